// Face sets of a list of faces with their halfedge sets and boundary
// circuits (file label "LOP_SUPPORT_FACESETS"), and the smaller services on
// face sets: vertex counts of set classes, the split of the inside set by
// face transform, the boxes of a set's faces, the growing box and the
// turning of inner loops of bare faces into faces.
//
// Invariants: every traversal mark is claimed through `DS_traverse_scope`,
// so the severe reports (which unwind mid-walk) leave no bit claimed; marks
// are cleared on the normal way out. A class-512 circuit is filled before
// its last element, so it runs opposite to its class-8 partner.
#include "kernel/local_ops/lop.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_SUPPORT_FACESETS";

// Drops the const because the DS, LOP and ERR calls below are handed plain node pointers; a const
// node can therefore still be marked or have elements moved through it.
node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }

// The bit is read from `DS_traverse_current_bit` at the moment of the call, so these three helpers
// agree with each other while one `DS_traverse_scope` is live. Open the scope before using the
// first of them.
bool marked(const void* n) { return DS_traverse_is_set(as_node(n), DS_traverse_current_bit); }
void mark(const void* n) { DS_traverse_set(as_node(n), DS_traverse_current_bit); }
void unmark(const void* n) { DS_traverse_unset(as_node(n), DS_traverse_current_bit); }

std::vector<FACE_s*> list_faces(LIST_s* list)
{
    std::vector<FACE_s*> out;
    for (int i = 1; i <= LIS_length(list); ++i) out.push_back(reinterpret_cast<FACE_s*>(LIS_pointer_at(list, i)));
    return out;
}

std::vector<HALFEDGE_s*> halfedges_of_face(const FACE_s* face)
{
    std::vector<HALFEDGE_s*> out;
    for (const LOOP_s* l = face->loop; l != nullptr; l = l->next)
        for (HALFEDGE_s* h : EUL__fins_of_loop(l)) out.push_back(h);
    return out;
}

// The members of a set's ring in ring order.
std::vector<SET_ELEMENT_TAG_s*> ring_of(SET_ELEMENT_TAG_s* first)
{
    std::vector<SET_ELEMENT_TAG_s*> out;
    // A null first element stands for an empty ring. The result is a snapshot:
    // LOP_split_inside_set_by_transform moves elements to another set while going through them,
    // which would derail a walk along `forward` itself.
    if (first == nullptr) return out;
    SET_ELEMENT_TAG_s* t = first;
    do {
        out.push_back(t);
        t = t->forward;
    } while (t != first);
    return out;
}

std::vector<FACE_s*> faces_of_set(const FACE_SET_s* set)
{
    std::vector<FACE_s*> out;
    for (SET_ELEMENT_TAG_s* t : ring_of(set->tag)) out.push_back(reinterpret_cast<FACE_s*>(t->node));
    return out;
}

// The shells of a body that local operations visit: with a face, or with
// neither a face nor a front face, regions and shells in order.
std::vector<SHELL_s*> visited_shells(const BODY_s* body)
{
    std::vector<SHELL_s*> out;
    if (body == nullptr) return out;
    for (const REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            if (s->face != nullptr || s->front_face == nullptr) out.push_back(s);
    return out;
}

// The face sets of the shell's ring with every bit of `bits`, in ring order.
std::vector<FACE_SET_s*> face_sets_on(const SHELL_s* shell, int bits)
{
    std::vector<FACE_SET_s*> out;
    // The shell carries one member of a circular ring, so the walk ends on coming back to that
    // member, not on null. All of `bits` must be present: with bits 5, class 7 passes and class 4
    // does not.
    auto* head = static_cast<FACE_SET_s*>(DS_find_ephemeral(shell, LOP_eph_face_sets));
    if (head == nullptr) return out;
    FACE_SET_s* s = head;
    do {
        if ((s->class_ & bits) == bits) out.push_back(s);
        s = s->next;
    } while (s != head);
    return out;
}

// Whether a halfedge ending at H's end vertex (from the `other` of H's
// `forward`, each step the `other` of the last one's `forward`, until back
// at H) lies in a loop of `g`.
bool meets_face_at_end(const HALFEDGE_s* h, const FACE_s* g)
{
    // Each step turns to the next face round the vertex. A missing `forward` or `other` ends the
    // walk with false, and the guard ends it if the links never lead back to h.
    const HALFEDGE_s* k = h->forward != nullptr ? h->forward->other : nullptr;
    for (int guard = 0; k != nullptr && k != h && guard < 100000; ++guard) {
        if (k->loop != nullptr && k->loop->face == g) return true;
        k = k->forward != nullptr ? k->forward->other : nullptr;
    }
    return false;
}

// A common vertex is enough, since the walk at a halfedge's end passes through the faces round it.
// Of four faces meeting at one vertex, the diagonally opposite ones touch too.
bool faces_touch(const FACE_s* face, const FACE_s* g)
{
    for (const HALFEDGE_s* h : halfedges_of_face(face))
        if (h->other != nullptr && meets_face_at_end(h, g)) return true;
    return false;
}

// Depth-first growth from `face`. The recursion restarts at index 0 because a neighbour of g may
// stand earlier in the list than g. With A, C, B where A touches B and B touches C but A does not
// touch C, the scan from A passes C by, takes B, and the scan from B then picks up C.
void grow_face_set(const std::vector<FACE_s*>& faces, std::size_t start, const FACE_s* face, FACE_SET_s* set)
{
    for (std::size_t i = start; i < faces.size(); ++i) {
        FACE_s* g = faces[i];
        if (marked(g) || !faces_touch(face, g)) continue;
        // Marking before the recursion keeps a face reached by two ways from being added twice,
        // and is what makes the recursion end.
        mark(g);
        LOP_add_to_fa_set(set, nullptr, nullptr, 4, as_node(g));
        grow_face_set(faces, 0, g, set);
    }
}

void make_face_sets(const std::vector<FACE_s*>& faces)
{
    DS_traverse_scope scope;
    std::map<SHELL_s*, FACE_SET_s*> last_on_shell;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        FACE_s* face = faces[i];
        // Already grown into an earlier set, or listed twice.
        if (marked(face)) continue;
        mark(face);
        // A reference into the map, null for a shell not seen before. Writing the new set back
        // through it makes the next set on the same shell follow this one.
        FACE_SET_s*& last = last_on_shell[face->shell];
        last = LOP_create_fa_set(as_node(face->shell), last, 1);
        LOP_add_to_fa_set(last, nullptr, nullptr, 4, as_node(face));
        grow_face_set(faces, i + 1, face, last);
    }
    for (FACE_s* f : faces) unmark(f);
}

// A severe report unwinds and does not return, so the callers go on to use the checked pointer
// without a branch of their own.
void severe(const char* routine, int code, const char* text, const void* argument = nullptr)
{
    if (argument != nullptr)
        ERR_report(module_name, file_label, routine, ERR_severe, code, text, as_node(argument));
    else
        ERR_report(module_name, file_label, routine, ERR_severe, code, text);
}

HALFEDGE_s* halfedge_of(const SET_ELEMENT_TAG_s* t) { return reinterpret_cast<HALFEDGE_s*>(t->node); }

// A new pair of circuit sets, each the other's `co_he_set`.
void new_circuit_pair(FACE_SET_s* set, HALFEDGE_SET_s** c8, HALFEDGE_SET_s** c512)
{
    *c8 = LOP_create_he_set(set, nullptr, 8, nullptr);
    *c512 = LOP_create_he_set(set, nullptr, 512, *c8);
    (*c8)->co_he_set = *c512;
}

// Moves the halfedge's element into C8 after the last one there, and the
// element of its `other` in B512 into C512 before the last one moved there.
void move_pair(const HALFEDGE_s* h, HALFEDGE_SET_s* b512, HALFEDGE_SET_s* c8, HALFEDGE_SET_s* c512,
               SET_ELEMENT_TAG_s* h_tag, SET_ELEMENT_TAG_s** last8, SET_ELEMENT_TAG_s** last512)
{
    // Appending to C8 and inserting ahead in C512 is what turns the two rings opposite ways.
    // Moving a, b, c gives C8 the order a, b, c; their partners a', b', c' end in a ring that
    // reads a', c', b' from a'.
    LOP_move_tag_to_set(h_tag, as_node(c8), *last8, true);
    *last8 = h_tag;
    // A halfedge without an `other`, or whose `other` is not in B512, adds nothing to C512, and
    // the next insertion still goes before the last partner moved.
    if (SET_ELEMENT_TAG_s* o = h->other != nullptr ? LOP_find_he_tag(as_node(h->other), b512) : nullptr) {
        LOP_move_tag_to_set(o, as_node(c512), *last512, false);
        *last512 = o;
    }
}

void check_manifold(HALFEDGE_SET_s* c8, HALFEDGE_SET_s* c512, const char* routine)
{
    if (!LOP_circuit_is_manifold(c8) || !LOP_circuit_is_manifold(c512))
        severe(routine, 11, "non-manifold boundary circuit");
}

// Breaks the unordered class-8 set and its class-512 partner into pairs of ordered circuits. The
// strict form allows no choice of next element at a vertex; the lenient form takes the one it is
// given and decides by LOP_circuit_closes_here when the circuit is complete.
void relink(FACE_SET_s* set, bool lenient)
{
    const char* routine = lenient ? "lenient_relink_boundary_circuits" : "LOP__relink_boundary_circuits";
    // Looked up before any circuit exists, because the circuits are class 8 as well and belong to
    // the same face set.
    HALFEDGE_SET_s* b8 = LOP_find_he_set_of_class(set, 8);
    if (b8 == nullptr) severe(routine, 0, "$=node has no boundary set", set);
    HALFEDGE_SET_s* b512 = b8->co_he_set;
    // One circuit is taken out per pass. The head of B8 is moved each time, so the set shrinks and
    // the loop ends.
    while (b8->tag != nullptr) {
        HALFEDGE_SET_s *c8 = nullptr, *c512 = nullptr;
        new_circuit_pair(set, &c8, &c512);
        SET_ELEMENT_TAG_s* s = b8->tag;
        // The head of B512 is taken as the partner of B8's head without being looked up, so the
        // two sets must hold their pairs in matching order.
        SET_ELEMENT_TAG_s* first512 = b512 != nullptr ? b512->tag : nullptr;
        LOP_move_tag_to_set(s, as_node(c8), nullptr, true);
        SET_ELEMENT_TAG_s* last8 = s;
        SET_ELEMENT_TAG_s* last512 = first512;
        if (first512 != nullptr) LOP_move_tag_to_set(first512, as_node(c512), nullptr, true);
        const HALFEDGE_s* h0 = halfedge_of(s);
        if (!lenient) {
            int count = 0;
            // The search runs over what is left in B8. Elements already moved to C8 are no longer
            // candidates, so coming round to the start finds nothing and ends the walk. A chain
            // that stops short ends the same way and is caught by check_manifold.
            SET_ELEMENT_TAG_s* next = LOP_find_he_tag_at_vertex(&count, s, b8);
            while (true) {
                if (count > 1) severe(routine, 11, "non-manifold boundary circuit");
                if (next == nullptr) break;
                move_pair(halfedge_of(next), b512, c8, c512, next, &last8, &last512);
                SET_ELEMENT_TAG_s* from = next;
                next = LOP_find_he_tag_at_vertex(&count, from, b8);
            }
        } else if (h0->other != nullptr && h0->other->vertex != nullptr) {
            // The vertex the walk must come back to. When h0 has no `other`, or that has no
            // vertex, no walk is made and the circuit stays a single element.
            const VERTEX_s* z = h0->other->vertex;
            const VERTEX_s* a = h0->vertex;
            const HALFEDGE_s* c = h0;
            // Reaching z is not enough by itself: a boundary may pass through z more than once,
            // and the circuit must go on while elements that belong to it remain there.
            while (a != z || !LOP_circuit_closes_here(h0, c, b8, true)) {
                int count = 0;
                // The count is ignored here, so several candidates at the vertex are accepted.
                // Finding none before the circuit has closed is an error.
                SET_ELEMENT_TAG_s* d = LOP_find_he_tag_at_vertex(&count, last8, b8);
                if (d == nullptr) severe(routine, 11, "non-manifold boundary circuit");
                move_pair(halfedge_of(d), b512, c8, c512, d, &last8, &last512);
                c = halfedge_of(d);
                a = c->vertex;
            }
        }
        check_manifold(c8, c512, routine);
    }
    // The loop has emptied B8, and its elements now live in the circuits. With both old sets gone,
    // a later lookup by class finds circuits and not an empty leftover.
    LOP_delete_he_set(b8);
    if (b512 != nullptr) LOP_delete_he_set(b512);
}

// Creates the set on first need, so a class without halfedges gets no empty set. The slot is
// filled as well, which lets the caller use its own pointer directly for the second halfedge of an
// edge.
HALFEDGE_SET_s* he_set_of(FACE_SET_s* set, HALFEDGE_SET_s** slot, int set_class)
{
    if (*slot == nullptr) *slot = LOP_create_he_set(set, nullptr, set_class, nullptr);
    return *slot;
}

// Sorts the halfedges of the set's faces by how the face across the edge relates to the set. The
// elements come out in the order the faces are walked, not as circuits; relinking does that
// afterwards.
void make_he_sets(FACE_SET_s* set)
{
    DS_traverse_scope scope;
    HALFEDGE_SET_s *inside = nullptr, *outside = nullptr, *boundary = nullptr, *transformed = nullptr;
    std::vector<EDGE_s*> met;
    for (FACE_s* face : faces_of_set(set))
        for (HALFEDGE_s* h : halfedges_of_face(face)) {
            // With no edge there is nothing to classify or mark. The halfedge joins the class-4
            // set, but its element carries class 132 so that the vertex counts can tell it apart.
            if (h->edge == nullptr) {
                LOP_add_to_he_set(he_set_of(set, &inside, 4), nullptr, nullptr, 132, as_node(h));
                continue;
            }
            // An edge between two faces of the set is met from both sides. The mark lets the first
            // meeting deal with it, which is why both halfedges are added at once below.
            if (marked(h->edge)) continue;
            mark(h->edge);
            met.push_back(h->edge);
            HALFEDGE_s* o = h->other;
            const FACE_s* far = o != nullptr && o->loop != nullptr ? o->loop->face : nullptr;
            switch (LOP_classify_fa_in_set(face, far, set)) {
            case 8:
                if (outside == nullptr) {
                    // The class-512 set is made first so that it can be handed over as the partner
                    // of the class-8 set; its own link back has to be filled in by hand.
                    boundary = LOP_create_he_set(set, nullptr, 512, nullptr);
                    outside = LOP_create_he_set(set, nullptr, 8, boundary);
                    boundary->co_he_set = outside;
                }
                // The halfedge in the set's own face goes to class 512 and the one in the face
                // across to class 8, so the class-8 circuits run along the neighbouring faces.
                LOP_add_to_he_set(boundary, nullptr, nullptr, 512, as_node(h));
                if (o != nullptr) LOP_add_to_he_set(outside, nullptr, nullptr, 8, as_node(o));
                break;
            case 1024:
                LOP_add_to_he_set(he_set_of(set, &transformed, 1024), nullptr, nullptr, 1024, as_node(h));
                LOP_add_to_he_set(transformed, nullptr, nullptr, 1024, as_node(o));
                break;
            default:
                LOP_add_to_he_set(he_set_of(set, &inside, 4), nullptr, nullptr, 4, as_node(h));
                LOP_add_to_he_set(inside, nullptr, nullptr, 4, as_node(o));
            }
        }
    for (EDGE_s* e : met) unmark(e);
}

// The first word of a face's class-44 record (its placing transform), or
// null.
const void* face_transform(const FACE_s* face)
{
    // The record is read as an array of pointers of which the first is taken. Null therefore means
    // either no record or a record with a null first word.
    const auto* record = static_cast<void* const*>(DS_find_ephemeral(face, LOP_eph_face_integer));
    return record == nullptr ? nullptr : *record;
}

// The union of the faces' boxes as a cube on the box's centre, within the
// size box.
void cube_in_size_box(box& out, box b)
{
    // A null x interval stands for a null box, and must be caught before the arithmetic below.
    if (interval_is_null(b.x)) {
        out = null_box;
        return;
    }
    // The longest extent becomes the side on all axes. A box 4 by 2 by 1 becomes 4 by 4 by 4, and
    // a y range of 0 to 2 becomes -1 to 3. Clipping may shorten some sides again.
    const double side = std::max({b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low});
    for (interval* axis : {&b.x, &b.y, &b.z}) {
        const double centre = 0.5 * (axis->low + axis->high);
        *axis = {centre - 0.5 * side, centre + 0.5 * side};
    }
    MAT_box_intersect(out, b, RES_size_box());
}

void unite_face_boxes(box& out, SET_ELEMENT_TAG_s* ring, bool transformed)
{
    box all = null_box;
    for (SET_ELEMENT_TAG_s* t : ring_of(ring)) {
        box b = null_box;
        auto* face = reinterpret_cast<FACE_s*>(t->node);
        // A face whose box cannot be had is left out of the union. If that happens to all of them
        // the result is the null box.
        if (face == nullptr || BOX_topol_item(&b, as_node(face), 0) != 0) continue;
        if (transformed)
            if (const void* transform = face_transform(face))
                GTR_transform_box(b, static_cast<const TRANSFORM_s*>(transform));
        MAT_box_unite(all, b);
    }
    cube_in_size_box(out, all);
}

bool extents_equal(interval a, interval b) { return RES_equal_relative(a.high - a.low, b.high - b.low); }

// Compares the lengths of the sides, not where the box lies.
bool is_size_box(const box& b)
{
    const box size = RES_size_box();
    return extents_equal(b.x, size.x) && extents_equal(b.y, size.y) && extents_equal(b.z, size.z);
}

}  // namespace

void LOP__make_face_sets(LIST_s* faces, bool lenient)
{
    const std::vector<FACE_s*> listed = list_faces(faces);
    // The first face is needed below to find the body, and its shells are the ones visited, so the
    // listed faces should belong to one body.
    if (listed.empty()) return;
    make_face_sets(listed);
    for (SHELL_s* shell : visited_shells(EUL__body_of_face(listed.front())))
        for (FACE_SET_s* set : face_sets_on(shell, 1)) {
            make_he_sets(set);
            // A set that covers a whole shell is left as it is, since relinking reports a severe
            // error when it finds no class-8 set.
            if (LOP__face_set_complete_shell(set)) continue;
            if (lenient)
                LOP_lenient_relink_boundary_circuits(set);
            else
                LOP__relink_boundary_circuits(set);
        }
}

void LOP_make_he_sets(FACE_SET_s* set) { make_he_sets(set); }

// True when some visited shell has all its faces in the set; the set may hold further faces
// besides. An empty set is never complete.
bool LOP__face_set_complete_shell(FACE_SET_s* set)
{
    const std::vector<FACE_s*> faces = faces_of_set(set);
    if (faces.empty()) return false;
    DS_traverse_scope scope;
    for (FACE_s* f : faces) {
        // A repeated face is noted and the test goes on, because a second mark does not change the
        // outcome.
        if (marked(f))
            ERR_report(module_name, file_label, "LOP__face_set_complete_shell", ERR_mild_internal, 0,
                       "Note: fa %d occurs more than once in set %d.", DS_tag_of_node(f), DS_tag_of_node(set));
        mark(f);
    }
    bool complete = false;
    for (SHELL_s* shell : visited_shells(EUL__body_of_face(faces.front()))) {
        // Without this a shell that has no faces would leave `all` true and pass as complete.
        if (shell->face == nullptr) continue;
        bool all = true;
        for (const FACE_s* f = shell->face; f != nullptr && all; f = f->next) all = marked(f);
        if (all) {
            complete = true;
            break;
        }
    }
    for (FACE_s* f : faces) unmark(f);
    return complete;
}

void LOP__relink_boundary_circuits(FACE_SET_s* set) { relink(set, false); }

void LOP_lenient_relink_boundary_circuits(FACE_SET_s* set) { relink(set, true); }

// Tells whether the walk that began at `start` is complete at `current`. An element of the set
// found while turning from the start's `other` towards `current` settles it; otherwise the answer
// depends on how many elements still leave the vertex.
bool LOP_circuit_closes_here(const HALFEDGE_s* start, const HALFEDGE_s* current, const HALFEDGE_SET_s* set,
                             bool lenient)
{
    if (!lenient && !LOP_is_in_he_set(as_node(start), set)) return false;
    const HALFEDGE_s* k = start->other;
    for (int guard = 0; k != nullptr && k != current && guard < 100000; ++guard) {
        if (LOP_is_in_he_set(as_node(k), set)) return true;
        k = k->forward != nullptr ? k->forward->other : nullptr;
        if (k == start->other) break;
    }
    int count = 0;
    if (current->vertex != nullptr)
        for (const HALFEDGE_s* h = current->vertex->halfedge; h != nullptr; h = h->next_at_vx)
            if (h->other != nullptr && LOP_is_in_he_set(as_node(h->other), set)) ++count;
    // In the strict case the start is still in the set and is itself the one counted. In the
    // lenient case relink has already moved it out, so none may be left.
    return lenient ? count == 0 : count == 1;
}

bool LOP_circuit_is_manifold(HALFEDGE_SET_s* set)
{
    if (set->tag == nullptr) return true;
    const HALFEDGE_s* first = halfedge_of(set->tag);
    // A halfedge without a vertex closes on itself and has no neighbour to look for.
    if (first->vertex == nullptr) return true;
    if (first->edge == nullptr) return false;
    for (SET_ELEMENT_TAG_s* t : ring_of(set->tag)) {
        int count = 0;
        // The search is made within the circuit itself. A count of 0 means an open end, and 2
        // means the circuit passes through the vertex twice; just 1 is accepted.
        LOP_find_he_tag_at_vertex(&count, t, set);
        if (count != 1) return false;
    }
    return true;
}

void LOP_count_vertex_set_classes(VERTEX_s* vx)
{
    // Slot 0 is the total, slot 1 counts classes 8 and 512, slot 2 class 1024, slot 3 class 4, and
    // slot 4 the rest, including halfedges without an element.
    int counts[5] = {0, 0, 0, 0, 0};
    auto count = [&](const HALFEDGE_s* h) {
        ++counts[0];
        const auto* t = static_cast<const SET_ELEMENT_TAG_s*>(DS_find_ephemeral(h, LOP_eph_set_tags));
        const int c = t == nullptr ? 0 : t->class_;
        if (c == 4)
            ++counts[3];
        else if (c == 8 || c == 512)
            ++counts[1];
        else if (c == 1024)
            ++counts[2];
        else
            ++counts[4];
        // Class 132 has already gone into slot 4, and here it puts the total back to 0. A vertex
        // whose only halfedge is of that class ends with 0, 0, 0, 0, 1.
        if (c == 132) counts[0] = 0;
    };
    for (const HALFEDGE_s* h = vx->halfedge; h != nullptr; h = h->next_at_vx) {
        if (h->edge == nullptr) {
            count(h);
            continue;
        }
        // Halfedges of the edge with the same sense as h run the same way and so belong to the
        // same vertex; those of the opposite sense are left to the other end.
        for (const HALFEDGE_s* g : EUL__ring_of(h->edge))
            if (g->loop != nullptr && (g->sense == '+') == (h->sense == '+')) count(g);
    }
    // The old record is dropped first so that a recount replaces it.
    DS_free_any_ephemeral(vx, LOP_eph_edges_at_vx);
    auto* record = static_cast<int*>(DS_alloc(sizeof counts, 2, nullptr));
    std::copy(counts, counts + 5, record);
    DS_attach_ephemeral(vx, record, LOP_eph_edges_at_vx);
}

void LOP_count_set_classes_at_vertices(LIST_s* faces)
{
    DS_traverse_scope scope;
    std::vector<VERTEX_s*> met;
    for (FACE_s* f : list_faces(faces))
        for (HALFEDGE_s* h : halfedges_of_face(f)) {
            if (h->vertex == nullptr || marked(h->vertex)) continue;
            mark(h->vertex);
            met.push_back(h->vertex);
            LOP_count_vertex_set_classes(h->vertex);
        }
    for (VERTEX_s* v : met) unmark(v);
}

void LOP_split_inside_set_by_transform(FACE_SET_s* set)
{
    // Fetched before the parts are made, since they are class 4 too and a lookup inside the loop
    // could return one of them.
    HALFEDGE_SET_s* old = LOP_find_he_set_of_class(set, 4);
    if (old == nullptr) return;
    auto transform_of = [](const SET_ELEMENT_TAG_s* t) {
        const auto* h = reinterpret_cast<const HALFEDGE_s*>(t->node);
        return h != nullptr && h->loop != nullptr ? face_transform(h->loop->face) : nullptr;
    };
    // Each pass takes the transform of the first element left and draws out all that share it.
    // Transforms are compared as pointers, and null forms a group of its own: P, Q, P, null gives
    // three sets holding elements 1 and 3, 2, and 4.
    while (old->tag != nullptr) {
        HALFEDGE_SET_s* part = LOP_create_he_set(set, nullptr, 4, nullptr);
        SET_ELEMENT_TAG_s* first = old->tag;
        const void* transform = transform_of(first);
        LOP_move_tag_to_set(first, as_node(part), nullptr, true);
        for (SET_ELEMENT_TAG_s* t : ring_of(old->tag))
            if (transform_of(t) == transform) LOP_move_tag_to_set(t, as_node(part), nullptr, true);
    }
    LOP_delete_he_set(old);
}

void LOP_box_of_faces(box* out, SET_ELEMENT_TAG_s* ring) { unite_face_boxes(*out, ring, false); }

void LOP_transformed_box_of_faces(box* out, SET_ELEMENT_TAG_s* ring) { unite_face_boxes(*out, ring, true); }

// True means the box was already at full size on entry and was left alone. The call that first
// reaches full size still returns false, so a caller looping until true gets to use the size box
// once.
bool LOP__enlarge_grow_box(box* b, double factor)
{
    if (is_size_box(*b)) return true;
    MAT_box_enlarge(*b, factor);
    if (is_size_box(*b)) *b = RES_size_box();
    return false;
}

void LOP_face_loops_to_faces(FACE_SET_s* set, int set_class)
{
    // The sets are gathered before any loop is turned into a face, so the ring is not being walked
    // while the model changes.
    std::vector<HALFEDGE_SET_s*> sets;
    if (HALFEDGE_SET_s* first = set->he_set) {
        HALFEDGE_SET_s* s = first;
        do {
            if ((s->class_ & set_class) == set_class) sets.push_back(s);
            s = s->next;
        } while (s != first);
    }
    for (HALFEDGE_SET_s* s : sets) {
        if (s->tag == nullptr) continue;
        const HALFEDGE_s* o = halfedge_of(s->tag)->other;
        if (o == nullptr || o->loop == nullptr) continue;
        FACE_s* face = o->loop->face;
        // Restricted to faces without a surface that have at least two loops, so the face keeps a
        // loop after this one is taken away. The loop is the one across from the set's first
        // element.
        if (face->surface == nullptr && face->loop != nullptr && face->loop->next != nullptr)
            EUL_add_face_kill_loop(o->loop);
    }
}
