// The error-topology list of local operations (file label
// "LOP_OFFSET_UTILS"): the tags of the caller's faces, edges and vertices (or
// of entry lists of faces) at which an operation failed.
//
// Invariants: `state` is written first on every offer; the error list is a
// permanent tag list in no partition; an entry list is a permanent tag list
// in the current partition and is entered at most once (a duplicate is
// deleted again); nothing here unwinds.
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_OFFSET_UTILS";

node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }

void warn(const char* routine, const char* text) { ERR_report(module_name, file_label, routine, ERR_warning, 0, text); }

// Returns 0 for an entity without a stored tag, and the callers in this file read 0 as "new".
int stored_tag_of(const void* entity)
{
    const auto* tag = static_cast<const int*>(DS_find_ephemeral(entity, LOP_eph_stored_tag));
    return tag == nullptr ? 0 : *tag;
}

void append_tag(LIST_s* list, int tag) { LIS_insert_entries(list, &tag, NULL_INT, 1, LIS_insert_mode); }

int tag_at(LIST_s* list, int i)
{
    int tag = 0;
    LIS_read_entries(&tag, list, i, 1);
    return tag;
}

// A new permanent tag list held by the current partition.
LIST_s* partition_list()
{
    LIST_s* list = LIS_create(LIS_tag_type, LIS_permanent);
    MOD_attach_to_partition(as_node(list), DS_roll_data()->current_partition);
    return list;
}

void free_partition_list(LIST_s* list)
{
    MOD_detach_from_partition(as_node(list));
    LIS_free(list);
}

// Appends the face's stored tag, or warns that the face is new.
void append_face(LIST_s* list, const FACE_s* face, const char* routine)
{
    if (const int tag = stored_tag_of(face); tag != 0)
        append_tag(list, tag);
    else
        warn(routine, "Face is new - no tag added");
}

// The faces of a vertex: for each halfedge at it, its own loop's face when it
// has no edge, else the faces of the halfedges of the edge's ring that have
// a loop and the halfedge's sense.
std::vector<FACE_s*> faces_round_vertex(const VERTEX_s* vertex)
{
    // Out of an edge's ring only halfedges running the same way as h are taken. Repeats are not
    // removed, so a face met through two edges is listed twice.
    std::vector<FACE_s*> faces;
    for (const HALFEDGE_s* h = vertex->halfedge; h != nullptr; h = h->next_at_vx) {
        if (h->edge == nullptr) {
            if (h->loop != nullptr) faces.push_back(h->loop->face);
            continue;
        }
        const bool plus = h->sense == '+';
        for (const HALFEDGE_s* g : EUL__ring_of(h->edge))
            if (g->loop != nullptr && (g->sense == '+') == plus) faces.push_back(g->loop->face);
    }
    return faces;
}

// A candidate entry: its tag (0 for none) and the entry list made for it.
struct candidate {
    // With tag 0 nothing is entered. A list held here is already attached to the partition, and
    // enter frees it if it proves to be a duplicate.
    int tag = 0;
    LIST_s* list = nullptr;
};

// Keeps the entry list when it holds something; else frees it.
candidate list_candidate(LIST_s* list)
{
    // The list is attached only once it is known to be kept, so an empty one needs no detaching
    // before it is freed.
    if (LIS_length(list) == 0) {
        LIS_free(list);
        return {};
    }
    MOD_attach_to_partition(as_node(list), DS_roll_data()->current_partition);
    return {DS_tag_of_node(list), list};
}

// Tries three ways in order: the entity's own tag if it carries LOP_eph_sx_data, then its stored
// tag, then, for a new edge or vertex, a list of the stored tags of the faces around it. A new
// face gives no entry.
candidate entity_candidate(node* topol, const char* routine)
{
    if (DS_find_ephemeral(topol, LOP_eph_sx_data) != nullptr) return {DS_tag_of_node(topol), nullptr};
    if (const int stored = stored_tag_of(topol); stored != 0) {
        node* original = DS_node_of_tag(stored);
        if (original == nullptr || !DS_validate(original, 1001)) {
            warn(routine, "Not implemented for this topology, no tag added");
            return {};
        }
        // The entry names the original, so the original is given the tag of the present entity,
        // which leads back from the entry to the place of failure.
        auto* recovery = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
        *recovery = DS_tag_of_node(topol);
        DS_attach_ephemeral(original, recovery, LOP_eph_recovery_tag);
        return {stored, nullptr};
    }
    switch (DS_node_type(topol)) {
    case FACE_nt:
        warn(routine, "Topology is new face - not yet implemented, no tag added");
        return {};
    case EDGE_nt: {
        LIST_s* list = LIS_create(LIS_tag_type, LIS_permanent);
        const HALFEDGE_s* h = reinterpret_cast<EDGE_s*>(topol)->halfedge;
        const HALFEDGE_s* pair[2] = {h, h != nullptr ? h->other : nullptr};
        for (const HALFEDGE_s* g : pair)
            if (g != nullptr && g->loop != nullptr) append_face(list, g->loop->face, routine);
        return list_candidate(list);
    }
    // The caller passes only faces, edges and vertices, so what arrives here is a vertex.
    default: {
        LIST_s* list = LIS_create(LIS_tag_type, LIS_permanent);
        for (const FACE_s* f : faces_round_vertex(reinterpret_cast<VERTEX_s*>(topol))) append_face(list, f, routine);
        return list_candidate(list);
    }
    }
}

// The tag of a face, or 0.
int face_tag(const node* face) { return face == nullptr ? 0 : DS_tag_of_node(face); }

candidate face_pair_candidate(LIST_s* pair, const char* routine)
{
    if (LIS_length(pair) < 2) {
        warn(routine, "Not implemented for this topology, no tag added");
        return {};
    }
    LIST_s* list = partition_list();
    const char* texts[2] = {"fa1 is new face - not yet implemented, no tag added",
                            "fa2 is new face - not yet implemented, no tag added"};
    for (int i = 1; i <= 2; ++i) {
        // A new face still takes its place, as tag 0, so that the entry keeps two places in pair
        // order: a face with stored tag 17 and a new one give 17, 0.
        const int tag = stored_tag_of(LIS_pointer_at(pair, i));
        if (tag == 0) warn(routine, texts[i - 1]);
        append_tag(list, tag);
    }
    return {DS_tag_of_node(list), list};
}

// Order counts: 3, 7 and 7, 3 are different entries. Two empty lists do not count as equal.
bool lists_equal(LIST_s* a, LIST_s* b)
{
    const int n = LIS_length(a);
    if (n == 0 || n != LIS_length(b)) return false;
    for (int i = 1; i <= n; ++i)
        if (tag_at(a, i) != tag_at(b, i)) return false;
    return true;
}

// Enters the candidate into `*list` (made when none) unless an entry
// duplicates it; a duplicate entry list is deleted again.
void enter(LIST_s** list, candidate c)
{
    if (*list == nullptr) *list = LIS_create(LIS_tag_type, LIS_permanent);
    bool duplicate = false;
    // A fresh entry list has a tag of its own, so comparing tags would never find its double;
    // lists are compared by content and single entities by tag. The LIST_nt check is needed
    // because an entry may also name a face, edge or vertex.
    for (int i = 1; i <= LIS_length(*list) && !duplicate; ++i) {
        const int entry = tag_at(*list, i);
        if (c.list != nullptr) {
            node* other = DS_node_of_tag(entry);
            duplicate = other != nullptr && DS_validate(other, LIST_nt) &&
                        lists_equal(c.list, reinterpret_cast<LIST_s*>(other));
        } else {
            duplicate = entry == c.tag;
        }
    }
    if (duplicate) {
        if (c.list != nullptr) free_partition_list(c.list);
        return;
    }
    if (c.tag != 0) append_tag(*list, c.tag);
}

}  // namespace

// Accepts just the two states that going_on treats as no failure; with another one the state and
// the list stay as they were. stop_on_failure is not touched.
void LOP__reset_err_topol(replace_data* rd, int state)
{
    if (state != 0 && state != 15) {
        warn("LOP__reset_err_topol", "Illegal state - not resetting replace_data");
        return;
    }
    rd->state = state;
    if (rd->err_topol != nullptr) LIS_free(rd->err_topol);
    rd->err_topol = nullptr;
}

// The state is set and the list exists afterwards even when no tag can be entered, so a failure
// without an entry still shows in rd->state.
replace_data* LOP__add_err_topol(replace_data* rd, node* topol, int state)
{
    constexpr const char* routine = "LOP__add_err_topol";
    if (rd->err_topol == nullptr) rd->err_topol = LIS_create(LIS_tag_type, LIS_permanent);
    rd->state = state;
    candidate c;
    if (topol == nullptr || !DS_validate(topol, 1001)) {
        warn(routine, "Not implemented for this topology, no tag added");
    } else {
        switch (DS_node_type(topol)) {
        case FACE_nt:
        case EDGE_nt:
        case VERTEX_nt:
            c = entity_candidate(topol, routine);
            break;
        case LIST_nt:
            c = face_pair_candidate(reinterpret_cast<LIST_s*>(topol), routine);
            break;
        default:
            warn(routine, "Not implemented for this topology, no tag added");
        }
    }
    enter(&rd->err_topol, c);
    // Counts entries, not calls. With max_failures 3, failures at 40, 41 and 41 again leave two
    // entries and do not set the flag; a further one at 42 makes three and does.
    if (LIS_length(rd->err_topol) == rd->max_failures) rd->stop_on_failure = 1;
    return rd;
}

void LOP__add_hollow_err_topol(hollow_data* hd, node* pair, int state, LIST_s* images, LIST_s* keys)
{
    if (hd->err_topol == nullptr) hd->err_topol = LIS_create(LIS_tag_type, LIS_permanent);
    hd->state = state;
    candidate c;
    auto* faces = reinterpret_cast<LIST_s*>(pair);
    if (pair == nullptr || !DS_validate(pair, LIST_nt) || LIS_length(faces) < 2) {
        warn("LOP__add_hollow_err_topol", "Not implemented for this topology, no tag added");
    } else {
        LIST_s* list = partition_list();
        for (int i = 1; i <= 2; ++i) {
            node* face = LIS_pointer_at(faces, i);
            // A face found among the keys is replaced by the image at the same index, otherwise it
            // stands for itself. With keys A, B and images P, Q, the pair B, C is entered as the
            // tags of Q and C. A null face gives tag 0.
            const int at = face == nullptr ? NULL_INT : LIS_index_of_entry(keys, 1, &face);
            if (at != NULL_INT && at >= 1) face = LIS_pointer_at(images, at);
            append_tag(list, face_tag(face));
        }
        c = {DS_tag_of_node(list), list};
    }
    enter(&hd->err_topol, c);
}

namespace {

std::vector<FACE_s*> faces_of_body(const BODY_s* body)
{
    std::vector<FACE_s*> faces;
    for (const REGION_s* r = body->region; r != nullptr; r = r->next)
        for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) faces.push_back(f);
    return faces;
}

// Overwrites a block already there, so repeated calls do not pile up blocks of one type on the
// node.
void set_int_ephemeral(node* n, int eph_type, int value)
{
    auto* block = static_cast<int*>(DS_find_ephemeral(n, eph_type));
    if (block == nullptr) {
        block = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
        DS_attach_ephemeral(n, block, eph_type);
    }
    *block = value;
}

}  // namespace

// Finds, for the listed faces, the partners named by their stored tags, and marks those partners
// with face_type. The list returned in *out is a new temporary one.
void LOP_map_faces_by_stored_tag(LIST_s** out, BODY_s* from, BODY_s* to, LIST_s* faces, int face_type)
{
    const std::vector<FACE_s*> from_faces = faces_of_body(from);
    // The links may run the other way, from `to` back to `from`. Then they are turned round first:
    // a face 90 of `to` that stores 12 makes face 12 store 90. Only the first face of `from` is
    // looked at to decide this.
    if (!from_faces.empty() && stored_tag_of(from_faces.front()) == 0)
        for (FACE_s* f : faces_of_body(to)) {
            const int stored = stored_tag_of(f);
            node* original = stored == 0 ? nullptr : DS_node_of_tag(stored);
            if (original == nullptr) continue;
            auto* back = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
            *back = DS_tag_of_node(f);
            DS_attach_ephemeral(original, back, LOP_eph_stored_tag);
        }
    LIST_s* partners = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_reincarnate(partners, false, nullptr);
    *out = partners;
    for (int i = 1; i <= LIS_length(faces); ++i) {
        node* face = LIS_pointer_at(faces, i);
        const int stored = stored_tag_of(face);
        // A face without a stored tag adds nothing, while one whose partner is no longer valid
        // adds a null. For faces a, b, c with b untagged and c's partner gone, the result is a's
        // partner and null, so positions need not match those in `faces`.
        if (stored == 0) continue;
        node* partner = DS_node_of_tag(stored);
        if (partner != nullptr && !DS_validate(partner, 1001)) partner = nullptr;
        LIS_append_pointer(partners, partner);
        if (partner != nullptr) set_int_ephemeral(partner, LOP_eph_face_type, face_type);
    }
}
