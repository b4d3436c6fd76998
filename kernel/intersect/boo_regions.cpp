// Region and face colouring (module "BOO", file BOO_COLOUR): a seeded flood
// fill over the faces that never crosses an imprint halfedge, provisional
// slots merged by union-find, and one region record per root slot.
//
// All working records live in the current temporary frame; the traversal
// bit that marks faces waiting in the seed queue is released on every way
// out by its scope.
#include "kernel/intersect/boo.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/model/eul.h"

namespace {

constexpr const char* boo_file = "BOO_COLOUR";

// Shared by all contexts and null by default; when set, it is called with the context before any
// slot is seeded.
BOO_colouring_seam colouring_seam = nullptr;

// Raw storage for one record: no constructor runs. Callers leave fields unset (BOO__add_entry sets
// neither next nor removed), so they count on the storage being zeroed.
template <class T>
T* new_record()
{
    return static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)), 2, nullptr));
}

// Finds the working data attached to a face. With make false, null means that nothing has been
// attached to the face yet.
BOO_face* face_data(FACE_s* face, bool make)
{
    auto* data = static_cast<BOO_face*>(DS_find_ephemeral(face, BOO_face_ephemeral));
    if (data == nullptr && make) {
        data = new_record<BOO_face>();
        // Zero would not do as "no slot", because the first seeded slot has index 0.
        data->slot = BOO_null_slot;
        // Survival 2 stands for "not decided": make_region_record and BOO__update_face_data pass
        // over such faces.
        data->survival = 2;
        data->byte1 = 1;
        DS_attach_ephemeral(face, data, BOO_face_ephemeral);
    }
    return data;
}

// Shell data is looked up but not created here. Callers take null as "no counting for this shell".
BOO_shell* shell_data(SHELL_s* shell)
{
    return shell != nullptr ? static_cast<BOO_shell*>(DS_find_ephemeral(shell, BOO_shell_ephemeral)) : nullptr;
}

// Outside simple mode a face without a surface is neither seeded nor entered from a neighbour.
bool has_surface_or_simple(const BOO_colour_context* context, const FACE_s* face)
{
    return face->surface != nullptr || context->simple != 0;
}

// What the seeding walk carries: the slots allocated and the queue's
// traversal bit.
struct seeding {
    int count;
    int bit;
};

// Seeds a slot from the face of the entry's halfedge unless the face waits
// in the queue already or may not be seeded.
void seed_from_entry(BOO_colour_context* context, BOO_halfedge_entry* e, void* value)
{
    const auto* state = static_cast<const seeding*>(value);
    // The slot array was sized by a count taken beforehand, so this keeps the seeding inside it.
    if (context->n_slots >= state->count) return;
    FACE_s* face = BOO__face_of(e->halfedge);
    // Two entries may bound the same face. The first queues it and sets the bit, so the second
    // stops here and the face gets one slot.
    if (face == nullptr || DS_traverse_is_set(reinterpret_cast<node*>(face), state->bit)) return;
    if (!has_surface_or_simple(context, face)) return;
    const int s = context->n_slots++;
    BOO_region_slot& slot = context->slots[s];
    // States as used below: 1 open, 2 filled with nothing left to queue, 3 merged into another
    // slot, 4 final, meaning the last open slot of its shell.
    slot.state = 1;
    slot.pending = 0;
    slot.parent = BOO_null_slot;
    slot.shell = face->shell;
    slot.record = nullptr;
    slot.faces = LIS_create(LIS_pointer_type, LIS_temporary);
    // This must follow the reset of pending, which the push raises to 1.
    BOO__push_seed(context, s, face, state->bit);
    if (BOO_shell* sd = shell_data(face->shell)) {
        // Counts the slots of this shell still in state 1; colour_step makes a slot final when at
        // most one is left.
        ++sd->open_slots;
        sd->seeded = 1;
    }
}

// Seeds one slot per entry face not yet seeded, each halfedge once.
void seed_regions(BOO_colour_context* context, int selection, int bit)
{
    // The count is of distinct halfedges, which is an upper bound on the slots because several
    // halfedges can share a face. It must use the same record condition as the seeding walk below.
    const int count = BOO__count_entries(context, selection == 0);
    context->slots = static_cast<BOO_region_slot*>(
        DS_alloc(static_cast<int>(sizeof(BOO_region_slot)) * (count > 0 ? count : 1), 2, nullptr));
    context->n_slots = 0;
    context->queue_slots = LIS_create(LIS_integer_type, LIS_temporary);
    context->queue_faces = LIS_create(LIS_pointer_type, LIS_temporary);
    context->read_position = 0;
    seeding state{count, bit};
    BOO__for_each_entry_value(context, selection == 0, seed_from_entry, &state);
}

// Visits a face for root slot r: takes it into r and seeds or merges the
// faces across its non-imprint halfedges.
void visit_face(BOO_colour_context* context, FACE_s* face, int r, bool final_slot, int bit, int selection)
{
    // Blocking applies only with a non-zero selection, mode 1 and all four options zero; otherwise
    // the imprint halfedges alone bound the fill.
    const bool may_block = selection != 0 && context->mode == 1 && context->options[0] == 0 &&
                           context->options[1] == 0 && context->options[2] == 0 && context->options[3] == 0;
    BOO_face* fd = face_data(face, true);
    // The slot is set before the neighbours are examined, so a halfedge with this same face on
    // both sides finds root r again and merges nothing.
    fd->slot = r;
    fd->region = nullptr;
    LIS_append_pointer(context->slots[r].faces, face);
    for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) {
        HALFEDGE_s* h = loop->halfedge;
        if (h == nullptr) continue;
        // A loop's ring is bounded by a visited count as well as its start.
        int guard = 0;
        do {
            if (++guard > 10000000) {
                ERR_report("BOO", boo_file, "BOO__visit_face", ERR_severe, BOO_report_code, "corrupt loop");
            }
            HALFEDGE_s* partner = h->other;
            FACE_s* across = BOO__face_of(partner);
            // An attached BOO_halfedge_ephemeral marks an imprint halfedge, the border of the
            // fill. Halfedges without a distinct partner or without a face across have nowhere to
            // lead.
            if (DS_find_ephemeral(h, BOO_halfedge_ephemeral) == nullptr && partner != nullptr && partner != h &&
                across != nullptr) {
                bool blocked = false;
                if (may_block) {
                    const BOO_face* gd = face_data(across, false);
                    // The fill also stops between two faces of equal class 1 or equal class 2 when
                    // a live entry names this halfedge. For example, 1 against 1 is blocked but 1
                    // against 2 is not. The entry search is linear, so it comes last.
                    blocked = gd != nullptr && (fd->location_class == 1 || fd->location_class == 2) &&
                              fd->location_class == gd->location_class &&
                              BOO__entry_of_halfedge(context, h) != nullptr;
                }
                if (!blocked && has_surface_or_simple(context, across)) {
                    const BOO_face* gd = face_data(across, false);
                    if (gd != nullptr && gd->slot != BOO_null_slot) {
                        // The face across was already taken by another fill. A different root
                        // means that two fills have met and are one region; merging into r keeps r
                        // a root for the rest of the visit.
                        const int g = BOO__find_root(context, gd->slot);
                        if (g != r) {
                            if (context->slots[g].state == 1) {
                                // The absorbed slot no longer counts as open. Slots in state 2
                                // were taken off the count when they closed, so they must not be
                                // subtracted again.
                                if (BOO_shell* sd = shell_data(face->shell)) --sd->open_slots;
                            }
                            BOO__merge_slots(context, g, r);
                        }
                    } else if (!final_slot && !DS_traverse_is_set(reinterpret_cast<node*>(across), bit)) {
                        // A face already waiting for another slot is left alone: when it is
                        // popped, its own visit finds this face's slot and the two are merged
                        // then.
                        BOO__push_seed(context, r, across, bit);
                    }
                }
            }
            h = h->forward;
        } while (h != nullptr && h != loop->halfedge);
    }
}

void colour_step(BOO_colour_context* context, int bit, int selection)
{
    int slot = 0;
    FACE_s* face = nullptr;
    if (!BOO__pop_seed(context, &slot, &face, bit)) return;
    // The slot was noted when the face was queued and may have been merged since, so work
    // continues on its root.
    const int r = BOO__find_root(context, slot);
    BOO_region_slot& root = context->slots[r];
    BOO_shell* sd = shell_data(face->shell);
    bool final_slot = root.state == 4;
    // With at most one open slot left in the shell, whatever the other slots did not reach belongs
    // to this one. It becomes final and queues no more neighbours, so its face list may lack faces
    // of the region. A face whose shell has no data makes its slot final at once.
    if (!final_slot && (sd == nullptr || sd->open_slots <= 1)) {
        root.state = 4;
        final_slot = true;
        if (sd != nullptr) {
            sd->open_slots = 0;
            sd->final_slot = r;
        }
    }
    visit_face(context, face, r, final_slot, bit, selection);
    // Tested after the visit, which may have queued neighbours or taken over another slot's
    // pending seeds. An open slot with nothing pending is fully enclosed by borders, so it closes
    // as state 2 and leaves the shell's count.
    BOO_region_slot& after = context->slots[BOO__find_root(context, r)];
    if (!final_slot && after.pending == 0 && after.state == 1) {
        after.state = 2;
        if (sd != nullptr) --sd->open_slots;
    }
}

// Of a sheet being enclosed: 1 when a face of the region lies in the first
// enclose face list, 2 when in the second, 0 when in neither.
int enclose_flag(const BOO_colour_context* context, LIST_s* faces)
{
    // The first list is searched completely before the second, so a region with faces in both
    // gives 1.
    for (int which = 0; which < 2; ++which) {
        LIST_s* list = context->enclose[which];
        if (list == nullptr) continue;
        for (int i = 1; i <= faces->list_length; ++i)
            if (LIS_holds_pointer(list, LIS_pointer_at(faces, i))) return which + 1;
    }
    return 0;
}

BOO_region_record* make_region_record(BOO_colour_context* context, BOO_region_slot& slot)
{
    auto* record = new_record<BOO_region_record>();
    record->index = ++context->n_regions;
    // Kind 1 is the region of a final slot, which can supply a destination shell later; all others
    // are kind 2.
    record->kind = slot.state == 4 ? 1 : 2;
    record->shell = slot.shell;
    record->body_type = slot.shell != nullptr && slot.shell->body != nullptr ? slot.shell->body->body_type : 0;
    record->faces = slot.faces;
    // The face list now belongs to the record.
    slot.faces = nullptr;
    if (context->last_region != nullptr)
        context->last_region->next = record;
    else
        context->regions = record;
    context->last_region = record;
    // In simple mode the records carry no decision, no flag and no twin.
    if (context->simple != 0) return record;

    const int n = record->faces->list_length;
    // One face speaks for the whole region: the first with a usable class and a decided survival
    // sets the fields, and the loop ends there. BOO__update_face_data checks later that the other
    // faces agree.
    for (int i = 1; i <= n; ++i) {
        auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(record->faces, i));
        const BOO_face* fd = face != nullptr ? face_data(face, false) : nullptr;
        if (fd == nullptr || fd->location_class == BOO__unclassified || fd->location_class == BOO__backface ||
            fd->survival == 2)
            continue;
        record->decided = fd->decided == 3 ? 1 : fd->decided;
        // Survival 1 gives flag 3, which keeps the region from starting or joining a group through
        // its own entries. Otherwise the flag is 1 when options[0] is zero; when it is set, a
        // sheet takes its flag from the enclose lists and other bodies get 0.
        if (fd->survival == 1)
            record->flag = 3;
        else if (context->options[0] == 0)
            record->flag = 1;
        else
            record->flag = record->body_type == EUL_sheet_body ? enclose_flag(context, record->faces) : 0;
        // A face decided as 3 needs two records: this one carries decision 1 and its twin carries
        // 3. With the record at index 5, the twin gets 6 and follows it in the chain.
        if (fd->decided == 3) {
            auto* twin = new_record<BOO_region_record>();
            *twin = *record;
            twin->index = ++context->n_regions;
            twin->decided = 3;
            twin->kind = 2;
            twin->flag = 1;
            // Without faces the twin is skipped by BOO__update_face_data, so the faces keep
            // pointing to the first record.
            twin->faces = nullptr;
            twin->next = nullptr;
            twin->twin = record;
            record->twin = twin;
            // Set after the copy, so the twin keeps flag 1 while the record gets 2.
            if (context->options[0] != 0) record->flag = 2;
            context->last_region->next = twin;
            context->last_region = twin;
        }
        break;
    }
    return record;
}

void make_region_records(BOO_colour_context* context)
{
    for (int i = 0; i < context->n_slots; ++i) {
        BOO_region_slot& slot = context->slots[i];
        if (slot.record != nullptr) continue;
        // Merged slots share their root's record, whichever comes first in the array. With slots
        // 0, 1 and 2 and slot 1 merged into 0, slots 0 and 1 share one record and slot 2 has its
        // own.
        BOO_region_slot& root = context->slots[BOO__find_root(context, i)];
        if (root.record == nullptr) root.record = make_region_record(context, root);
        slot.record = root.record;
    }
}

}  // namespace

// Returns the previous hook so that a caller can put it back.
BOO_colouring_seam BOO__set_colouring_seam(BOO_colouring_seam seam)
{
    BOO_colouring_seam old = colouring_seam;
    colouring_seam = seam;
    return old;
}

// Clears the context and starts it in simple mode with status 1. A caller that needs flags and
// twins must set simple to 0 before colouring.
void BOO__init_colour_context(BOO_colour_context* context, BODY_s* body)
{
    *context = BOO_colour_context{};
    context->body = body;
    context->mode = 0;
    context->word2 = 2;
    context->status = 1;
    context->simple = 1;
    context->reals[0] = context->reals[1] = NULL_DOUBLE;
}

// The record may be null; such an entry is passed over by walks that need one. Finding the tail
// walks the whole chain, so each addition costs more as the chain grows.
BOO_halfedge_entry* BOO__add_entry(BOO_colour_context* context, HALFEDGE_s* halfedge, HALFEDGE_s* partner,
                                   BOO_halfedge* record)
{
    auto* entry = new_record<BOO_halfedge_entry>();
    entry->halfedge = halfedge;
    entry->partner = partner;
    entry->record = record;
    // Appended, so that seeding follows the order the entries were given.
    BOO_halfedge_entry** tail = &context->entries;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = entry;
    return entry;
}

// Removed entries do not count, and the first live match wins.
BOO_halfedge_entry* BOO__entry_of_halfedge(const BOO_colour_context* context, const HALFEDGE_s* halfedge)
{
    for (BOO_halfedge_entry* e = context->entries; e != nullptr; e = e->next)
        if (e->removed == 0 && e->halfedge == halfedge) return e;
    return nullptr;
}

namespace {

// The visit marks of one walk over the entries, cleared from every entry's
// halfedge however the walk ends.
class entry_visits {
public:
    explicit entry_visits(const BOO_colour_context* context) : context_(context) {}
    // Clears with the same limit as the walks, so a looping chain ends here too.
    ~entry_visits()
    {
        int k = 0;
        for (const BOO_halfedge_entry* e = context_->entries; e != nullptr && k < entry_limit; e = e->next, ++k)
            if (e->halfedge != nullptr) DS_free_any_ephemeral(e->halfedge, BOO_traverse_ephemeral);
    }
    // A copy would clear the marks when destroyed, while the first walk still relied on them.
    entry_visits(const entry_visits&) = delete;
    entry_visits& operator=(const entry_visits&) = delete;

    // Whether the entry is to be taken: live, with a record when one is
    // needed, and its halfedge not met before in this walk (it is marked).
    static bool take(const BOO_halfedge_entry* e, bool need_record)
    {
        if (e->removed != 0 || (need_record && e->record == nullptr) || e->halfedge == nullptr) return false;
        if (DS_find_ephemeral(e->halfedge, BOO_traverse_ephemeral) != nullptr) return false;
        // Only the presence of this byte matters; its content is not read.
        DS_attach_ephemeral(e->halfedge, DS_alloc(1, 2, nullptr), BOO_traverse_ephemeral);
        return true;
    }

    // More entries than this are a corrupt chain.
    static constexpr int entry_limit = 50000000;

private:
    const BOO_colour_context* context_;
};

}  // namespace

// Counts each halfedge once even if several entries name it. The marks are gone on return, so the
// next walk starts afresh.
int BOO__count_entries(const BOO_colour_context* context, bool need_record)
{
    entry_visits visits(context);
    int n = 0;
    int k = 0;
    for (const BOO_halfedge_entry* e = context->entries; e != nullptr && k < entry_visits::entry_limit;
         e = e->next, ++k)
        if (entry_visits::take(e, need_record)) ++n;
    return n;
}

// The callback must not start another walk over these entries: the inner walk would skip marked
// halfedges and then clear the marks of the outer one.
void BOO__for_each_entry_value(BOO_colour_context* context, bool need_record, BOO_entry_value_fn fn, void* value)
{
    entry_visits visits(context);
    int k = 0;
    for (BOO_halfedge_entry* e = context->entries; e != nullptr && k < entry_visits::entry_limit; e = e->next, ++k)
        if (entry_visits::take(e, need_record)) fn(context, e, value);
}

void BOO__for_each_entry(BOO_colour_context* context, bool need_record, BOO_entry_fn fn)
{
    BOO__for_each_entry_value(
        context, need_record,
        [](BOO_colour_context* c, BOO_halfedge_entry* e, void* f) { reinterpret_cast<BOO_entry_fn>(f)(c, e); },
        reinterpret_cast<void*>(fn));
}

// Follows the parents to the root, then points every slot on the path straight at it. With 3 under
// 2 and 2 under 0, the result is 0 and slot 3 then has parent 0.
int BOO__find_root(BOO_colour_context* context, int slot)
{
    int root = slot;
    int steps = 0;
    while (context->slots[root].parent != BOO_null_slot) {
        root = context->slots[root].parent;
        // A chain without a cycle cannot have more steps than there are slots.
        if (++steps > context->n_slots) {
            context->status = 0;
            ERR_report("BOO", boo_file, "BOO__find_root", ERR_severe, BOO_report_code, "slot parents form a cycle");
        }
    }
    while (slot != root) {
        const int next = context->slots[slot].parent;
        context->slots[slot].parent = root;
        slot = next;
    }
    return root;
}

// Both slots must be distinct roots; merging a slot into itself would make it its own parent. The
// shell's open count is left to the caller, which needs the old state before it becomes 3.
void BOO__merge_slots(BOO_colour_context* context, int from, int into)
{
    BOO_region_slot& g = context->slots[from];
    BOO_region_slot& r = context->slots[into];
    g.state = 3;
    g.parent = into;
    if (g.faces != nullptr) {
        r.faces = LIS_append_list(r.faces, g.faces);
        g.faces = nullptr;
    }
    // Seeds queued under the absorbed slot are still waiting, and BOO__pop_seed takes them off the
    // root's count.
    r.pending += g.pending;
    g.pending = 0;
}

// The two lists run in step: entry i of one belongs to entry i of the other. The slot must be a
// root, since its own pending count is raised.
void BOO__push_seed(BOO_colour_context* context, int slot, FACE_s* face, int bit)
{
    LIS_append_integer(context->queue_slots, slot);
    LIS_append_pointer(context->queue_faces, face);
    ++context->slots[slot].pending;
    DS_traverse_set(reinterpret_cast<node*>(face), bit);
}

bool BOO__pop_seed(BOO_colour_context* context, int* slot, FACE_s** face, int bit)
{
    LIST_s* faces = context->queue_faces;
    if (context->read_position >= faces->list_length) return false;
    // Compacted only when the reading reaches the end of the first block.
    if (context->read_position == faces->block_length) {
        // Both lists lose the same entries to stay in step. If the block holds 16, entries 1 to 16
        // go after the sixteenth read, the old entry 17 becomes entry 1 and reading restarts from
        // 0. The length check above ensures that something is left.
        LIS_delete_entries(context->queue_slots, 1, context->read_position);
        LIS_delete_entries(faces, 1, context->read_position);
        context->read_position = 0;
    }
    // List positions start at 1, so the raised count is itself the position to read.
    const int i = ++context->read_position;
    LIS_read_entries(slot, context->queue_slots, i, 1);
    *face = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
    const int r = BOO__find_root(context, *slot);
    --context->slots[r].pending;
    // The face no longer waits; visit_face gives it a slot next, which keeps it from being queued
    // again.
    DS_traverse_unset(reinterpret_cast<node*>(*face), bit);
    return true;
}

void BOO__colouring_process(BOO_colour_context* context, int selection)
{
    if (colouring_seam != nullptr) colouring_seam(context);
    {
        DS_traverse_scope traversal;
        const int bit = traversal.bit();
        seed_regions(context, selection, bit);
        // No entry gave a slot, so no records are made; BOO__colour treats this as a failure.
        if (context->n_slots == 0) return;
        // Every pop reads one queued seed, and a face is queued only while
        // unmarked and unslotted, so the queue ends.
        while (context->read_position < context->queue_faces->list_length) colour_step(context, bit, selection);
        LIS_free(context->queue_slots);
        LIS_free(context->queue_faces);
        context->queue_slots = context->queue_faces = nullptr;
    }
    // Runs once the queue is empty, because only then are the merges complete and the roots
    // settled.
    make_region_records(context);
    if (context->regions == nullptr) {
        context->status = 0;
        ERR_report("BOO", boo_file, "BOO__colouring_process", ERR_severe, BOO_report_code, "no regions set up");
    }
    // The enclose lists are used up by the region records, so they are freed and cleared here; a
    // second colouring would need new ones.
    for (LIST_s*& list : context->enclose) {
        if (list != nullptr) LIS_free(list);
        list = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Dshells, destination shells and the face data
// ---------------------------------------------------------------------------

namespace {

// Gives null for a face the fill did not reach, for a backface and for a slot number outside this
// context's array.
BOO_region_record* region_of_face(BOO_colour_context* context, FACE_s* face)
{
    const BOO_face* fd = face != nullptr ? face_data(face, false) : nullptr;
    if (fd == nullptr || fd->location_class == BOO__backface || fd->slot == BOO_null_slot) return nullptr;
    if (fd->slot < 0 || fd->slot >= context->n_slots) return nullptr;
    return context->slots[fd->slot].record;
}

// The body of the shell's region comes before the shell's own body field.
BODY_s* body_of(const SHELL_s* shell)
{
    if (shell == nullptr) return nullptr;
    return shell->region != nullptr && shell->region->body != nullptr ? shell->region->body : shell->body;
}

}  // namespace

namespace {

// While grouping, a record's dshell field names its group (a list).
void join_group(BOO_region_record* r, LIST_s* group)
{
    LIS_append_pointer(group, r);
    r->dshell = group;
}

// Groups the region of the entry's face with the region across its
// matching halfedge (`groups`: the list of group lists).
void process_region_pair(BOO_colour_context* context, BOO_halfedge_entry* e, void* value)
{
    auto* groups = static_cast<LIST_s*>(value);
    BOO_region_record* r = region_of_face(context, BOO__face_of(e->halfedge));
    if (r == nullptr || r->flag == 3) return;
    // The walk runs with need_record set, so the record exists. A region with nothing matching
    // still needs a group, or it would get no dshell.
    if (e->record->matching == nullptr) {
        if (r->dshell == nullptr) {
            LIST_s* group = LIS_create(LIS_pointer_type, LIS_temporary);
            join_group(r, group);
            LIS_append_pointer(groups, group);
        }
        return;
    }
    BOO_region_record* r2 = region_of_face(context, BOO__face_of(e->record->matching));
    // A kind 3 record pairs with the twin of the region across, not with that region itself.
    if (r2 != nullptr && e->record->kind == 3) {
        r2 = r2->twin;
        if (r2 == nullptr) {
            context->status = 0;
            ERR_report("BOO", boo_file, "BOO__process_region_pair", ERR_exception, BOO_report_code,
                       "assoc region is null - possibly a bad imprint");
        }
    }
    // This entry then groups nothing; another entry may still place r.
    if (r2 == nullptr) return;
    auto* g1 = static_cast<LIST_s*>(r->dshell);
    auto* g2 = static_cast<LIST_s*>(r2->dshell);
    if (g1 == nullptr && g2 == nullptr) {
        LIST_s* group = LIS_create(LIS_pointer_type, LIS_temporary);
        join_group(r, group);
        // Both sides may lie in the same region, which must be listed only once.
        if (r2 != r) join_group(r2, group);
        LIS_append_pointer(groups, group);
    } else if (g1 == nullptr) {
        join_group(r, g2);
    } else if (g2 == nullptr) {
        join_group(r2, g1);
    } else if (g1 != g2) {
        // Two groups prove to be connected, so g2 is emptied into g1. It is taken out of the outer
        // list before being freed: groups A, B and C with B joined to A leave A and C.
        for (int i = 1; i <= g2->list_length; ++i)
            join_group(reinterpret_cast<BOO_region_record*>(LIS_pointer_at(g2, i)), g1);
        const int at = LIS_index_of_entry(groups, 1, &g2);
        if (at != NULL_INT) LIS_delete_entries(groups, at, 1);
        LIS_free(g2);
    }
}

}  // namespace

// Region pairs are first gathered into connected groups, then each group becomes one dshell. The
// groups must be complete first, because the second stage overwrites the dshell fields the
// grouping reads.
void BOO__make_dshells(BOO_colour_context* context)
{
    LIST_s* groups = LIS_create(LIS_pointer_type, LIS_temporary);
    BOO__for_each_entry_value(context, true, process_region_pair, groups);
    context->dshells = LIS_create(LIS_pointer_type, LIS_temporary);
    for (int i = 1; i <= groups->list_length; ++i) {
        auto* group = reinterpret_cast<LIST_s*>(LIS_pointer_at(groups, i));
        auto* dshell = new_record<BOO_dshell_record>();
        dshell->index = i;
        dshell->regions = group;
        dshell->kind = context->options[0] != 0 ? 2 : 0;
        bool kind_found = false;
        for (int k = 1; k <= group->list_length; ++k) {
            auto* r = reinterpret_cast<BOO_region_record*>(LIS_pointer_at(group, k));
            // The first region with flag 1 or 2 fixes the kind; later ones do not change it. If
            // there is none, the default from options[0] stays.
            if (!kind_found && (r->flag == 1 || r->flag == 2)) {
                dshell->kind = r->flag;
                kind_found = true;
            }
            if (r->kind == 1) ++dshell->n_kind1;
            r->dshell = dshell;
        }
        LIS_append_pointer(context->dshells, dshell);
        // Called after the region loop, since it depends on the finished n_kind1.
        BOO__determine_destn_shell(context, dshell);
    }
    // Only the outer list is freed; the group lists live on as the dshells' regions.
    LIS_free(groups);
}

// Chooses the shell of the kind 1 region with the most faces, preferring regions in the context's
// body: 3 faces there win over 5 faces elsewhere. Without a kind 1 region the destination stays
// null.
void BOO__determine_destn_shell(BOO_colour_context* context, BOO_dshell_record* dshell)
{
    dshell->destination = nullptr;
    if (dshell->n_kind1 == 0) return;
    BOO_region_record* best_in_body = nullptr;
    BOO_region_record* best = nullptr;
    auto size = [](const BOO_region_record* r) { return r->faces != nullptr ? r->faces->list_length : 0; };
    for (int k = 1; k <= dshell->regions->list_length; ++k) {
        auto* r = reinterpret_cast<BOO_region_record*>(LIS_pointer_at(dshell->regions, k));
        if (r->kind != 1) continue;
        if (r->shell == nullptr) {
            // Without a shell the region cannot give the destination.
            ERR_report("BOO", boo_file, "BOO__determine_destn_shell", ERR_warning, BOO_report_code, "EEK");
            continue;
        }
        // The comparison is strict, so on equal sizes the earlier region is kept.
        if (best == nullptr || size(r) > size(best)) best = r;
        if (body_of(r->shell) == context->body && (best_in_body == nullptr || size(r) > size(best_in_body)))
            best_in_body = r;
    }
    BOO_region_record* chosen = best_in_body != nullptr ? best_in_body : best;
    if (chosen == nullptr) return;
    // Only a region in the context's body is marked as chosen; one from another body gives just
    // its shell.
    if (chosen == best_in_body) chosen->chosen = 1;
    dshell->destination = chosen->shell;
}

// Points each listed face at its region and checks that all decided faces of a region agree on
// survival. With survivals 2, 1, 1 and 0, the 2 is skipped, the first 1 becomes the reference and
// the 0 is reported.
void BOO__update_face_data(BOO_colour_context* context)
{
    for (BOO_region_record* r = context->regions; r != nullptr; r = r->next) {
        if (r->faces == nullptr) continue;
        int reference = 2;
        for (int i = 1; i <= r->faces->list_length; ++i) {
            auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(r->faces, i));
            BOO_face* fd = face != nullptr ? face_data(face, false) : nullptr;
            if (fd == nullptr) continue;
            // Set before the survival tests, so undecided faces get their region too.
            fd->region = r;
            if (fd->survival == 2) continue;
            if (reference == 2) {
                reference = fd->survival;
                continue;
            }
            if (fd->survival == reference) continue;
            const bool enclose = context->options[3] != 0;
            // The status and the offending face are stored before the report, so the context
            // already holds them when it is raised.
            context->status = enclose ? 3 : 6;
            BOO__add_error_entity(context->error, face, 0, 0);
            ERR_report("BOO", boo_file, "BOO__update_face_data", ERR_exception, BOO_report_code,
                       enclose ? "face survival mis-match in region $d for enclose" : "face survival mis-match in region $d",
                       r->index);
        }
    }
}

// Runs the whole sequence on a prepared context: fill, dshells, face data. Dshells are built only
// from entries that have a record, so a non-zero selection can colour entries without one and
// still fail below for lack of dshells.
BOO_region_record* BOO__colour(BOO_colour_context* context, int selection)
{
    BOO__colouring_process(context, selection);
    if (context->n_slots == 0 || context->regions == nullptr) {
        context->status = 0;
        ERR_report("BOO", boo_file, "BOO__colour", ERR_severe, BOO_report_code, "colouring failed");
    }
    BOO__make_dshells(context);
    if (context->dshells == nullptr || context->dshells->list_length == 0) {
        context->status = 0;
        ERR_report("BOO", boo_file, "BOO__colour", ERR_severe, BOO_report_code, "no dshells set up");
    }
    BOO__update_face_data(context);
    return context->regions;
}
