// Region enquiry and identification (module "BOO", files BOO_REGION and
// BOO_IDENTIFY_REG_NO_TOOL), and the boolean error record (BOO_ERR_UTILS).
// Both enquiries colour in simple mode under a handler of their own and turn
// the colouring's failures into return codes; working memory lives in a
// temporary frame cleared on every way out.
#include "kernel/intersect/boo.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/model/eul.h"

#include <optional>

namespace {

constexpr const char* region_file = "BOO_REGION";
constexpr const char* identify_file = "BOO_IDENTIFY_REG_NO_TOOL";

template <class T>
T* new_record()
{
    // No constructor runs on this memory, so T has to be a plain record and each caller sets by
    // hand the fields it depends on.
    return static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)), 2, nullptr));
}

// A shell's colouring data, made when missing. A record left by an earlier
// run has its counts of that run cleared, so that they cannot steer this one.
void give_shell_data(SHELL_s* shell)
{
    if (shell == nullptr) return;
    if (auto* old = static_cast<BOO_shell*>(DS_find_ephemeral(shell, BOO_shell_ephemeral))) {
        // The cleared seeded count matters after colouring too: collect_region_faces lists a shell
        // whole only while seeded is 0, so a count left from an earlier run would make it pass
        // over a shell that this run never touched.
        old->open_slots = 0;
        old->final_slot = BOO_null_slot;
        old->seeded = 0;
        return;
    }
    BOO__shell_data(shell);
}

// Gives a face its colouring record once; later halfedges of the same face find the record and
// leave it alone. The null slot set here is what collect_region_faces later reads as "no region
// reached this face".
void give_face_data(FACE_s* face)
{
    if (face == nullptr || DS_find_ephemeral(face, BOO_face_ephemeral) != nullptr) return;
    auto* data = new_record<BOO_face>();
    data->slot = BOO_null_slot;
    data->survival = 2;
    data->byte1 = 1;
    data->location_class = BOO__outside;
    DS_attach_ephemeral(face, data, BOO_face_ephemeral);
}

// Entries for a halfedge and its partner, each given an imprint record.
void add_entry_pair(BOO_colour_context* context, HALFEDGE_s* h, int bit)
{
    // The mark makes repeats harmless. If a list holds both h and its partner, the first call
    // enters and marks the two, and the second call returns here without adding anything.
    if (h == nullptr || DS_traverse_is_set(reinterpret_cast<node*>(h), bit)) return;
    // A halfedge without a partner, or one that names itself as partner, yields a single entry
    // with a null partner instead of being entered twice.
    HALFEDGE_s* partner = h->other != nullptr && h->other != h ? h->other : nullptr;
    DS_traverse_set(reinterpret_cast<node*>(h), bit);
    auto* rh = new_record<BOO_halfedge>();
    rh->kind = 1;
    DS_attach_ephemeral(h, rh, BOO_halfedge_ephemeral);
    BOO__add_entry(context, h, partner, rh);
    give_face_data(BOO__face_of(h));
    if (partner == nullptr) return;
    DS_traverse_set(reinterpret_cast<node*>(partner), bit);
    auto* rp = new_record<BOO_halfedge>();
    rp->kind = 1;
    DS_attach_ephemeral(partner, rp, BOO_halfedge_ephemeral);
    BOO__add_entry(context, partner, h, rp);
    give_face_data(BOO__face_of(partner));
}

// Clears the marks by walking the entries and not the input list, because add_entry_pair also
// marks partners that the input list need not contain.
void unmark_entries(const BOO_colour_context* context, int bit)
{
    for (BOO_halfedge_entry* e = context->entries; e != nullptr; e = e->next)
        DS_traverse_unset(reinterpret_cast<node*>(e->halfedge), bit);
}

void entries_from_halfedges(BOO_colour_context* context, LIST_s* halfedges)
{
    DS_traverse_scope traversal;
    const int n = halfedges->list_length;
    for (int i = 1; i <= n; ++i)
        add_entry_pair(context, reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(halfedges, i)), traversal.bit());
    unmark_entries(context, traversal.bit());
}

// One halfedge per edge is enough, since add_entry_pair brings in its partner. Edges may repeat in
// the list: an edge between two faces without surfaces is collected once from each side by
// identify, and the mark drops the second occurrence.
void entries_from_edges(BOO_colour_context* context, LIST_s* edges)
{
    DS_traverse_scope traversal;
    const int n = edges->list_length;
    for (int i = 1; i <= n; ++i) {
        auto* edge = reinterpret_cast<EDGE_s*>(LIS_pointer_at(edges, i));
        if (edge != nullptr) add_entry_pair(context, edge->halfedge, traversal.bit());
    }
    unmark_entries(context, traversal.bit());
}

// The caught failure turned into the enquiry's answer, or passed on.
int answer_failure(const BOO_colour_context& context, const ERR_record& record, const char* file,
                   const char* routine, int failed)
{
    // With status still 0 the colouring recorded no reason of its own, so the failure is reported
    // as an internal error whatever code the record carries.
    if (context.status == 0) {
        ERR_report("BOO", file, routine, ERR_mild_internal, BOO_report_code, "internal BOO error");
        return failed;
    }
    // Here a status is set. Under the module's own report code the status is the useful detail and
    // goes into the message; a foreign code is instead resignalled below under its own number.
    if (record.code == BOO_report_code) {
        ERR_report("BOO", file, routine, ERR_mild_internal, BOO_report_code, " unrecognised error code: $d ",
                   context.status);
        return failed;
    }
    ERR_report("BOO", file, routine, ERR_resignal, record.code, "");
    return failed;
}

// The region's body takes precedence, and the shell's direct body link is used only when the shell
// has no region or its region has no body.
BODY_s* body_of_shell(const SHELL_s* shell)
{
    if (shell == nullptr) return nullptr;
    if (shell->region != nullptr && shell->region->body != nullptr) return shell->region->body;
    return shell->body;
}

// Handles edges and vertices that hang directly from a shell or a body and have no face to ask.
// Any other owner type gives null, which identify then treats as a mismatch with the target body.
BODY_s* body_of_owner(node* owner)
{
    if (owner == nullptr) return nullptr;
    if (DS_node_type(owner) == SHELL_nt) return body_of_shell(reinterpret_cast<SHELL_s*>(owner));
    if (DS_node_type(owner) == BODY_nt) return reinterpret_cast<BODY_s*>(owner);
    return nullptr;
}

BODY_s* body_of_face(const FACE_s* face)
{
    return face != nullptr ? body_of_shell(face->shell) : nullptr;
}

// Tries the face of the edge's own halfedge, then the partner's face, and the owner link only when
// neither side has a face. The first face found settles the answer, even if its shell leads to no
// body.
BODY_s* body_of_edge(const EDGE_s* edge)
{
    const HALFEDGE_s* h = edge->halfedge;
    if (const FACE_s* f = BOO__face_of(h)) return body_of_face(f);
    if (h != nullptr && h->other != nullptr)
        if (const FACE_s* f = BOO__face_of(h->other)) return body_of_face(f);
    return body_of_owner(edge->owner);
}

BODY_s* body_of_vertex(const VERTEX_s* vertex)
{
    if (vertex->halfedge != nullptr)
        if (const FACE_s* f = BOO__face_of(vertex->halfedge)) return body_of_face(f);
    return body_of_owner(vertex->owner);
}

// Faces of the selection item, or null for another node type.
FACE_s* face_of_item(node* item, bool* bad_type)
{
    *bad_type = false;
    if (item == nullptr) return nullptr;
    switch (DS_node_type(item)) {
    case FACE_nt:
        return reinterpret_cast<FACE_s*>(item);
    case EDGE_nt:
        // An edge stands only for the face on its own halfedge. Selecting an edge between two
        // regions therefore picks the region on that side and not the one across it; a vertex
        // works the same way through its single halfedge.
        return BOO__face_of(reinterpret_cast<EDGE_s*>(item)->halfedge);
    case VERTEX_nt:
        return BOO__face_of(reinterpret_cast<VERTEX_s*>(item)->halfedge);
    default:
        *bad_type = true;
        return nullptr;
    }
}

// Accepts a shell that has faces, or one with neither faces nor front faces. The one kind turned
// away is a shell whose face list is empty while front_face is set.
bool qualifies(const SHELL_s* shell)
{
    return shell->face != nullptr || shell->front_face == nullptr;
}

// Undoes the manifold conversion of a sheet body on every way out,
// an unwind included, before any error passes on.
class manifold_scope {
public:
    // The body type is tested once, before the conversion, and the outcome is kept in body_. The
    // destructor thus undoes exactly what the constructor did without asking for the type again;
    // for other bodies both are no-ops.
    explicit manifold_scope(BODY_s* body) : body_(body->body_type == EUL_sheet_body ? body : nullptr)
    {
        if (body_ != nullptr) EUL_make_body_manifold(body_);
    }
    ~manifold_scope()
    {
        if (body_ != nullptr) EUL_unfill_manifold_holes(body_);
    }
    // A copy would run the undo a second time on the same body, so copying is ruled out.
    manifold_scope(const manifold_scope&) = delete;
    manifold_scope& operator=(const manifold_scope&) = delete;

private:
    BODY_s* body_;
};

LIST_s* faces_of_shell(SHELL_s* shell)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    for (FACE_s* f = shell->face; f != nullptr; f = f->next) LIS_append_pointer(list, f);
    return list;
}

// The region face lists after colouring: each record's faces (a kind-1
// region also taking the faces of its shell no region reached), then one
// list for every qualifying shell in which nothing was seeded.
LIST_s* collect_region_faces(const BOO_colour_context& context, BODY_s* body)
{
    LIST_s* regions = LIS_create(LIS_pointer_type, LIS_temporary);
    for (BOO_region_record* r = context.regions; r != nullptr; r = r->next) {
        // Records without a face list contribute nothing, so the lists returned from this loop are
        // never null.
        if (r->faces == nullptr) continue;
        if (r->kind == 1 && r->shell != nullptr) {
            for (FACE_s* f = r->shell->face; f != nullptr; f = f->next) {
                const auto* fd = static_cast<BOO_face*>(DS_find_ephemeral(f, BOO_face_ephemeral));
                // Example: a shell has faces A, B and C, and the colouring gave slots to A and B
                // only. C has a null slot, or no record at all, and joins the kind-1 region's list
                // so that it is not lost from the answer.
                if (fd == nullptr || fd->slot == BOO_null_slot) LIS_append_pointer(r->faces, f);
            }
        }
        LIS_append_pointer(regions, r->faces);
    }
    for (REGION_s* region = body->region; region != nullptr; region = region->next)
        for (SHELL_s* shell = region->shell; shell != nullptr; shell = shell->next) {
            if (!qualifies(shell) || shell->face == nullptr) continue;
            const auto* sd = static_cast<BOO_shell*>(DS_find_ephemeral(shell, BOO_shell_ephemeral));
            // A seeded shell is already represented through the region records above; listing it
            // here as well would return its faces twice.
            if (sd == nullptr || sd->seeded == 0) LIS_append_pointer(regions, faces_of_shell(shell));
        }
    return regions;
}

// Works in stages: check that all input belongs to the body, convert and prepare the body, colour
// it along the cutting edges, sort the regions by the selection, pick the boundary edges, and hand
// the lists over. The checks come before any change to the body, so a rejected call leaves it as
// it was.
int identify(LIST_s* selected, LIST_s* boundary_edges, LIST_s* unselected, BODY_s* body, LIST_s* cutting,
             LIST_s* selection)
{
    const char* routine = "BOO_identify_regions_no_tool";
    // A null cutting list counts as empty, and so does a null selection here. In sort_regions,
    // however, a null selection and an empty one mean different things.
    const int n_cutting = cutting != nullptr ? cutting->list_length : 0;
    for (int i = 1; i <= n_cutting; ++i) {
        node* item = LIS_pointer_at(cutting, i);
        // The type test has to come before the cast, because body_of_edge reads edge fields
        // straight away.
        if (item == nullptr || DS_node_type(item) != EDGE_nt || body_of_edge(reinterpret_cast<EDGE_s*>(item)) != body) {
            ERR_report("BOO", identify_file, routine, ERR_mild_interface, BOO_report_code,
                       "edge is not from target body: $node", static_cast<void*>(item));
            return BOO_c_topol_not_from_body;
        }
    }
    const int n_selection = selection != nullptr ? selection->list_length : 0;
    for (int i = 1; i <= n_selection; ++i) {
        node* item = LIS_pointer_at(selection, i);
        BODY_s* owner = nullptr;
        const int type = item != nullptr ? DS_node_type(item) : 0;
        if (type == FACE_nt)
            owner = body_of_face(reinterpret_cast<FACE_s*>(item));
        else if (type == EDGE_nt)
            owner = body_of_edge(reinterpret_cast<EDGE_s*>(item));
        else if (type == VERTEX_nt)
            owner = body_of_vertex(reinterpret_cast<VERTEX_s*>(item));
        else {
            ERR_report("BOO", identify_file, routine, ERR_mild_interface, BOO_report_code,
                       "topology is not face, edge or vertex");
            return BOO_c_user_error;
        }
        // An owner that could not be found is null and fails this test as well.
        if (owner != body) {
            ERR_report("BOO", identify_file, routine, ERR_mild_interface, BOO_report_code,
                       "item in topology is not from expected body");
            return BOO_c_topol_not_from_body;
        }
    }

    // Declared outside the protected call, so the sheet conversion lasts through colouring and
    // sorting and is undone only after the failure handler has finished.
    manifold_scope manifold(body);
    for (REGION_s* region = body->region; region != nullptr; region = region->next)
        for (SHELL_s* shell = region->shell; shell != nullptr; shell = shell->next)
            if (qualifies(shell)) give_shell_data(shell);

    // The context lives outside the protected call because the handler reads its status after the
    // work has been abandoned.
    BOO_colour_context context{};
    BOO__init_colour_context(&context, body);
    return ERR_protect(
        [&]() -> int {
            DS_temp_scope temporary;
            LIST_s* edges = LIS_create(LIS_pointer_type, LIS_temporary);
            for (REGION_s* region = body->region; region != nullptr; region = region->next)
                for (SHELL_s* shell = region->shell; shell != nullptr; shell = shell->next)
                    for (FACE_s* f = shell->face; f != nullptr; f = f->next) {
                        // Faces without a surface get all their loop edges added to the cuts,
                        // which lets the colouring separate them from the faces around them.
                        if (f->surface != nullptr) continue;
                        for (LOOP_s* loop = f->loop; loop != nullptr; loop = loop->next) {
                            HALFEDGE_s* h = loop->halfedge;
                            if (h == nullptr) continue;
                            do {
                                LIS_append_pointer(edges, h->edge);
                                h = h->forward;
                            } while (h != nullptr && h != loop->halfedge);
                        }
                    }
            for (int i = 1; i <= n_cutting; ++i) LIS_append_pointer(edges, LIS_pointer_at(cutting, i));

            LIST_s* regions = nullptr;
            // With nothing to cut along there is nothing to colour, so every shell with faces
            // becomes one region as a whole.
            if (edges->list_length == 0) {
                regions = LIS_create(LIS_pointer_type, LIS_temporary);
                for (REGION_s* region = body->region; region != nullptr; region = region->next)
                    for (SHELL_s* shell = region->shell; shell != nullptr; shell = shell->next)
                        if (qualifies(shell) && shell->face != nullptr)
                            LIS_append_pointer(regions, faces_of_shell(shell));
            } else {
                entries_from_edges(&context, edges);
                BOO__colouring_process(&context, 0);
                regions = collect_region_faces(context, body);
            }
            // Regions filed here are returned in neither result list. They matter only below,
            // where their presence is enough to make the boundary edges worth computing.
            LIST_s* surfaceless = LIS_create(LIS_pointer_type, LIS_temporary);
            LIST_s* chosen = LIS_create(LIS_pointer_type, LIS_temporary);
            LIST_s* others = LIS_create(LIS_pointer_type, LIS_temporary);
            sort_regions(chosen, others, surfaceless, regions, selection);

            // If every region was chosen there is no border between chosen and unchosen faces, and
            // boundary_edges stays untouched.
            if (n_cutting > 0 && (others->list_length > 0 || surfaceless->list_length > 0)) {
                auto in_selected = [&](const FACE_s* face) {
                    for (int i = 1; i <= chosen->list_length; ++i)
                        if (LIS_holds_pointer(reinterpret_cast<LIST_s*>(LIS_pointer_at(chosen, i)), face)) return true;
                    return false;
                };
                for (int i = 1; i <= n_cutting; ++i) {
                    auto* edge = reinterpret_cast<EDGE_s*>(LIS_pointer_at(cutting, i));
                    const HALFEDGE_s* h = edge->halfedge;
                    const FACE_s* b = BOO__face_of(h);
                    const FACE_s* w = h != nullptr ? BOO__face_of(h->other) : nullptr;
                    const bool bs = b != nullptr && in_selected(b);
                    const bool ws = w != nullptr && in_selected(w);
                    // An edge is a boundary when exactly one side is chosen, or when the same
                    // chosen face lies on both sides. With b chosen and w not, bs != ws holds and
                    // the edge is added; with two different chosen faces both flags are true and
                    // it is left out. A missing face counts as not chosen.
                    if ((b == w && bs) || (b != w && bs != ws)) LIS_append_pointer(boundary_edges, edge);
                }
            }
            // The face lists go to the caller's frame before this one is cleared.
            for (int i = 1; i <= chosen->list_length; ++i) {
                auto* list = reinterpret_cast<LIST_s*>(LIS_pointer_at(chosen, i));
                LIS_reincarnate(list, false, reinterpret_cast<node*>(selected));
                LIS_append_pointer(selected, list);
            }
            for (int i = 1; i <= others->list_length; ++i) {
                auto* list = reinterpret_cast<LIST_s*>(LIS_pointer_at(others, i));
                LIS_reincarnate(list, false, reinterpret_cast<node*>(unselected));
                LIS_append_pointer(unselected, list);
            }
            return BOO_c_no_errors;
        },
        [&](const ERR_record& record) {
            return answer_failure(context, record, identify_file, routine, BOO_c_inconsistent_facesets);
        });
}

}  // namespace

void sort_regions(LIST_s* selected, LIST_s* unselected, LIST_s* surfaceless, LIST_s* region_faces,
                  LIST_s* selection)
{
    // A null selection leaves faces null, and every region with a surface is selected. An empty
    // selection gives an empty faces list, which no region can match, so those regions all go to
    // unselected.
    LIST_s* faces = nullptr;
    if (selection != nullptr) {
        faces = LIS_create(LIS_pointer_type, LIS_temporary);
        for (int i = 1; i <= selection->list_length; ++i) {
            bool bad_type = false;
            FACE_s* face = face_of_item(LIS_pointer_at(selection, i), &bad_type);
            if (bad_type) {
                ERR_report("BOO", identify_file, "sort_regions", ERR_mild_interface, BOO_report_code,
                           "topology is not face, edge or vertex");
            }
            // A null face is stored as it comes; the matching loop below steps over it.
            LIS_append_pointer(faces, face);
        }
    }
    for (int i = 1; i <= region_faces->list_length; ++i) {
        auto* region = reinterpret_cast<LIST_s*>(LIS_pointer_at(region_faces, i));
        // The first face speaks for the whole region. Identify supports this by putting the loop
        // edges of surfaceless faces among the cuts before it colours.
        const auto* first = region != nullptr ? reinterpret_cast<FACE_s*>(LIS_pointer_at(region, 1)) : nullptr;
        if (first == nullptr || first->surface == nullptr) {
            LIS_append_pointer(surfaceless, region);
            continue;
        }
        bool chosen = faces == nullptr;
        if (faces != nullptr)
            for (int k = 1; k <= faces->list_length && !chosen; ++k) {
                node* face = LIS_pointer_at(faces, k);
                chosen = face != nullptr && LIS_holds_pointer(region, face);
            }
        LIS_append_pointer(chosen ? selected : unselected, region);
    }
    if (faces != nullptr) LIS_free(faces);
}

// The three result lists must already exist: regions and edges are appended to whatever they hold,
// and the face lists are moved into the frame of the list that receives them. The body must not be
// null.
int BOO_identify_regions_no_tool(LIST_s* selected, LIST_s* boundary_edges, LIST_s* unselected, BODY_s* body,
                                 LIST_s* cutting_edges, LIST_s* selection)
{
    return identify(selected, boundary_edges, unselected, body, cutting_edges, selection);
}

// Returns 1 with the region lists in *regions, or 2 with *regions null, which also covers a null
// or empty halfedge list.
int BOO_enquire_regions(LIST_s** regions, LIST_s* halfedges)
{
    *regions = nullptr;
    if (halfedges == nullptr || halfedges->list_length == 0) return 2;
    auto* first = reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(halfedges, 1));
    if (FACE_s* face = BOO__face_of(first)) give_shell_data(face->shell);
    // Created before the temporary frame opens, so that it outlasts the clearing of that frame.
    // The face lists are moved next to it for the same reason.
    LIST_s* out = LIS_create(LIS_pointer_type, LIS_temporary);
    BOO_colour_context context{};
    BOO__init_colour_context(&context, nullptr);
    const int result = ERR_protect(
        [&]() -> int {
            DS_temp_scope temporary;
            entries_from_halfedges(&context, halfedges);
            BOO__colouring_process(&context, 0);
            const BOO_region_record* head = nullptr;
            // Finds the first kind-1 region that has faces, so that it can lead the answer. With
            // records A (another kind), B and C (both kind 1), the caller receives B, A, C.
            for (const BOO_region_record* r = context.regions; r != nullptr && head == nullptr; r = r->next)
                if (r->kind == 1 && r->faces != nullptr) head = r;
            auto give = [&](LIST_s* faces) {
                LIS_reincarnate(faces, false, reinterpret_cast<node*>(out));
                LIS_append_pointer(out, faces);
            };
            if (head != nullptr) give(head->faces);
            for (const BOO_region_record* r = context.regions; r != nullptr; r = r->next)
                if (r != head && r->faces != nullptr) give(r->faces);
            return 1;
        },
        [&](const ERR_record& record) {
            return answer_failure(context, record, region_file, "BOO_enquire_regions", 2);
        });
    // On failure out may be partly filled, so it is freed and the caller's pointer stays null.
    if (result == 1)
        *regions = out;
    else
        LIS_free(out);
    return result;
}

void BOO__add_error_entity(BOO_error_record* record, void* entity, int code, int value)
{
    if (record == nullptr) return;
    // The lock is held until the function returns, covering the creation of the list as well as
    // the additions to it.
    PTH_lock_scope lock(3, "BOO", "BOO__add_error_entity");
    if (record->entities == nullptr) record->entities = LIS_create(LIS_pointer_type, LIS_temporary);
    if (entity != nullptr && DS_node_type(entity) == LIST_nt) {
        // The caller's list is copied, so joining it to the record does not consume it. The copy
        // is moved to the frame of the record's list before the two are joined, and the joined
        // list is taken from the return value.
        LIST_s* copy = LIS_copy(static_cast<LIST_s*>(entity), LIS_temporary);
        LIS_reincarnate(copy, false, reinterpret_cast<node*>(record->entities));
        record->entities = LIS_append_list(record->entities, copy);
    } else if (entity != nullptr && !LIS_holds_pointer(record->entities, entity)) {
        LIS_append_pointer(record->entities, entity);
    }
    // A list with fewer than two entries cannot hold a repeat and skips the check.
    if (record->entities->list_length > 1) LIS_contains_duplicates(record->entities, 2);
    // Code 0 adds an entity without disturbing an earlier error. After a call with code 5 and
    // value 7, a call with code 0 and value 9 still leaves 5 and 7; a later non-zero code replaces
    // both.
    if (code != 0) {
        record->code = code;
        record->value = value;
    }
}

// Empties the record but does not free the record itself, which can be used again:
// BOO__add_error_entity makes a new list when it finds none.
void BOO__free_error_record(BOO_error_record* record)
{
    if (record == nullptr) return;
    record->code = 0;
    record->value = 0;
    if (record->entities == nullptr) return;
    const int n = LIS_length(record->entities);
    for (int i = 1; i <= n; ++i) {  // lists count from 1
        node* entry = LIS_pointer_at(record->entities, i);
        // Nested lists are freed before the list that refers to them. Entries of other types are
        // only referred to by the record and are left alone.
        if (entry != nullptr && DS_node_type(entry) == LIST_nt) LIS_free(reinterpret_cast<LIST_s*>(entry));
    }
    LIS_free(record->entities);
    // With the pointer cleared, a second call returns early instead of freeing the same list
    // again.
    record->entities = nullptr;
}
