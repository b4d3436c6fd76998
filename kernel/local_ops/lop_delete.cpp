// LOP_DELETE: deletes faces from a body and closes the holes they leave.
// The faces are taken out (`LOP__extract_faces`): whole shells go at once;
// other faces become rubber faces, grouped into face sets whose boundary
// circuits give the wounds (class 32 on a parent body, 64 on an offspring
// or copy). The wounds are healed by capping or growing, the circuit edges
// and vertices the healing left redundant are merged away, and each body is
// checked.
//
// Invariants:
//  - every face set, halfedge set and ephemeral of the operation lives in
//    its own temporary frame and is gone when it returns, a failure
//    included;
//  - a sheet body is in manifold form only inside the operation: the rubber
//    faces the conversion added are deleted again on every way out;
//  - after the extraction every wound has one member, its rubber face, and
//    one circuit hung on it (class 13) whose halfedges belong to the faces
//    that stay;
//  - a failure leaves the body as it was: `LOP_delete_faces` runs under the
//    local operations' restore point (lop_restore_point.h), which takes the
//    body back, and the caller's lists with it, on any answer but 8.
#include <algorithm>
#include <optional>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/qtp.h"
#include "kernel/data/ass.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/local_ops/eul.h"
#include "kernel/local_ops/lop.h"
#include "kernel/local_ops/lop_restore_point.h"
#include "kernel/local_ops/mdu.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"

namespace {

// Removes listed faces from one body, heals what they leave open and answers with a number, 8
// meaning success. Control enters at LOP_delete_faces, which runs delete_faces under the restore
// point; that checks the list, puts a sheet into manifold form, calls LOP__extract_faces, caps or
// grows the wounds, merges leftover edges and vertices and collects the statuses. The steps share
// the caller's list of bodies, which gets longer as shells or pieces split off, and the face sets
// of class 1 with their circuits of class 8 and 512. Refusals are raised as errors with a code,
// and one handler turns the code into the answer.
constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_DELETE";
// Bounds the chain walks, so that a chain linked back on itself ends in a truncated result and not
// in an endless loop.
constexpr int walk_limit = 1000000;

// These codes travel inside raised errors and are not the answers the caller sees: result_for_code
// maps them, for example 15 to 2 and 16 to 1. A code with no case there is signalled again, so a
// new constant needs a case as well.
constexpr int code_boundary_not_linked = 11;
constexpr int code_inner = 12;
constexpr int code_different_bodies = 15;
constexpr int code_all_faces = 16;
constexpr int code_wire_body = 17;
constexpr int code_more_than_one_shell = 41;
constexpr int code_grow_parent = 50;
constexpr int code_cap_parent = 51;
constexpr int code_grow_child = 52;

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }
BODY_s* body_at(LIST_s* list, int i) { return reinterpret_cast<BODY_s*>(LIS_pointer_at(list, i)); }

// The shells of a body region by region in chain order, passing over a
// shell that owns no face but has front faces.
std::vector<SHELL_s*> walked_shells(const BODY_s* body)
{
    // The result is a snapshot. Callers delete shells or move them to other bodies while looping
    // over it, which would break a walk along the live chain.
    std::vector<SHELL_s*> out;
    int n = 0;
    for (REGION_s* r = body->region; r != nullptr && n < walk_limit; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr && n < walk_limit; s = s->next, ++n)
            if (s->face != nullptr || s->front_face == nullptr) out.push_back(s);
    return out;
}

std::vector<FACE_s*> faces_of(const SHELL_s* shell)
{
    std::vector<FACE_s*> out;
    int n = 0;
    for (FACE_s* f = shell->face; f != nullptr && n < walk_limit; f = f->next, ++n) out.push_back(f);
    return out;
}

// The face across the first halfedge of a circuit.
FACE_s* face_across_first(const HALFEDGE_SET_s* circuit)
{
    // Wound circuits run along the faces that stay, so the partner of a member halfedge lies in
    // the rubber face. The first member is enough to find it; any missing link on the way gives
    // null, which the callers skip.
    if (circuit == nullptr || circuit->tag == nullptr) return nullptr;
    auto* h = reinterpret_cast<HALFEDGE_s*>(circuit->tag->node);
    if (h == nullptr || h->other == nullptr || h->other->loop == nullptr) return nullptr;
    return h->other->loop->face;
}

// Only the presence of the ephemeral counts; the contents of its block are not read here.
bool is_marked_copy(const BODY_s* body) { return DS_find_ephemeral(body, EUL_eph_tmp_marker) != nullptr; }

void mark_copy(BODY_s* body)
{
    auto* block = DS_alloc(sizeof(void*), 2, nullptr);
    DS_attach_ephemeral(body, block, EUL_eph_tmp_marker);
}

void fail(int code, const char* message)
{
    // Callers carry on as if the tested condition were settled: delete_faces uses the body right
    // after refusing a null one. The severe report therefore has to leave through the handler of
    // ERR_protect.
    ERR_report(module_name, file_label, "LOP_delete_faces", ERR_severe, code, message);
}

int count_faces(const BODY_s* body)
{
    int n = 0;
    for (REGION_s* r = body->region; r != nullptr && n < walk_limit; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr && n < walk_limit; s = s->next)
            for (FACE_s* f = s->face; f != nullptr && n < walk_limit; f = f->next) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Whole shells
// ---------------------------------------------------------------------------

struct extraction {
    // Mode 0 copies the faces into children, 2 moves them there, and 1 and 3 discard them. Modes 2
    // and 3 also split what remains into separate bodies. The children list is appended to in
    // modes 0 and 2 only, so the deletion, which uses 1 or 3, passes null.
    int mode;
    LIST_s* bodies;
    LIST_s* children;
    std::vector<FACE_s*> faces;  // the faces still to take out
    bool all_shells = false;
};

// A shell counts as outer when the front of its first face looks into the first region of the
// body. For a block with a cavity that holds for the block's outside, while the cavity's faces
// look into a region further down the chain. A body that is not solid has no outer shell by this
// test, so its shells are handled by remove_inner_shells.
bool is_outer(const SHELL_s* shell)
{
    BODY_s* body = shell->region->body;
    if (body->body_type != EUL_solid_body || shell->face == nullptr) return false;
    const SHELL_s* front = shell->face->front_shell;
    return front != nullptr && front->region == body->region;
}

bool is_whole(const SHELL_s* shell, const std::vector<FACE_s*>& faces)
{
    const std::vector<FACE_s*> own = faces_of(shell);
    // Without this a shell with no faces would pass the loop below untested and count as fully
    // named.
    if (own.empty()) return false;
    for (FACE_s* f : own)
        if (std::find(faces.begin(), faces.end(), f) == faces.end()) return false;
    return true;
}

// Has to run before the shell is deleted or moved, because it reads the shell's face chain to know
// which entries to drop.
void forget_faces(extraction& x, const SHELL_s* shell)
{
    for (FACE_s* f : faces_of(shell)) x.faces.erase(std::remove(x.faces.begin(), x.faces.end(), f), x.faces.end());
}

// Copy mode: the shell's faces copied into a new sheet (or solid) body,
// marked as needing no healing.
void copy_shell_to_child(extraction& x, SHELL_s* shell)
{
    BODY_s* source = shell->region->body;
    std::vector<node*> entities;
    for (FACE_s* f : faces_of(shell)) entities.push_back(as_node(f));
    REGION_s* region = EUL_copy_entities(nullptr, static_cast<int>(entities.size()), entities.data());
    BODY_s* copy = region->body;
    std::vector<SHELL_s*> shells = walked_shells(copy);
    if (!shells.empty()) MDU_sort_shell_regions(shells.data(), static_cast<int>(shells.size()));
    EUL_set_body_type(copy, EUL_sheet_body);
    if (source->body_type == EUL_solid_body) EUL_set_body_type(copy, EUL_solid_body);
    // The mark makes attach_rubber_faces and make_child_wounds pass over this body when the
    // children are walked later, since a complete shell brings no wound with it.
    mark_copy(copy);
    LIS_append_pointer(x.children, copy);
}

// Move mode: the shell goes into a new body of its own, unshared.
BODY_s* move_shell_to_new_body(SHELL_s* shell, LIST_s* into)
{
    // Read before the shell changes body; afterwards the same path leads to the new body and the
    // old one could not be put in the pair below.
    BODY_s* old = shell->region->body;
    LIST_s* shells = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(shells, shell);
    BODY_s* moved = EUL_make_body_from_shells(shells, nullptr);
    LIS_free(shells);
    LIST_s* pair = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(pair, old);
    LIS_append_pointer(pair, moved);
    MOD_unshare_geometry(moved, pair, false);
    LIS_free(pair);
    if (into != nullptr) LIS_append_pointer(into, moved);
    return moved;
}

// Takes out each fully named shell that is not outer and answers true only when no named face is
// left. With a cavity of 6 faces and a list naming those 6 and one outer face, the cavity goes,
// one face stays in x.faces and the answer is false, so that face goes on to the rubber face
// steps.
bool remove_inner_shells(extraction& x)
{
    if (x.faces.empty()) return true;
    BODY_s* body = EUL__body_of_face(x.faces.front());
    const std::vector<SHELL_s*> shells = walked_shells(body);
    // A body cannot give up its only shell, so a single shell is left to the later steps. Copying
    // takes nothing from the body, which is why mode 0 goes on.
    if (shells.size() <= 1 && x.mode != 0) return false;
    for (SHELL_s* s : shells) {
        if (is_outer(s) || !is_whole(s, x.faces)) continue;
        forget_faces(x, s);
        switch (x.mode) {
        case 0: copy_shell_to_child(x, s); break;
        case 2: move_shell_to_new_body(s, x.children); break;
        default: EUL_delete_shell(s); break;
        }
    }
    return x.faces.empty();
}

// Once the outer shell is gone, each cavity that stays becomes a solid of its own, turned inside
// out by EUL_reverse_body. With cavities A and B, B moves to a new body that is reversed and added
// to x.bodies, the outer shell goes, and the original body keeps A and is reversed too.
bool remove_outer_shell(extraction& x)
{
    if (x.faces.empty()) return true;
    BODY_s* body = EUL__body_of_face(x.faces.front());
    // Walked afresh, because remove_inner_shells may just have taken shells out of this body.
    const std::vector<SHELL_s*> shells = walked_shells(body);
    if (shells.size() <= 1 && x.mode != 0) return false;
    SHELL_s* outer = nullptr;
    for (SHELL_s* s : shells)
        if (outer == nullptr && is_outer(s) && is_whole(s, x.faces)) outer = s;
    if (outer == nullptr) return false;
    x.all_shells = true;
    forget_faces(x, outer);
    std::vector<SHELL_s*> others;
    for (SHELL_s* s : shells)
        if (s != outer) others.push_back(s);
    if (x.mode != 0) {
        // Starts at 1 because the first remaining shell keeps the original body, which the caller
        // already has in its list.
        for (std::size_t i = 1; i < others.size(); ++i) {
            BODY_s* moved = move_shell_to_new_body(others[i], nullptr);
            EUL_reverse_body(moved);
            EUL_make_shell_first(others[i]);
            LIS_append_pointer(x.bodies, moved);
        }
    }
    switch (x.mode) {
    // Copying leaves the source body as it is, so this case returns before the reversal below.
    case 0: copy_shell_to_child(x, outer); return x.faces.empty();
    case 2: move_shell_to_new_body(outer, x.children); break;
    default: EUL_delete_shell(outer); break;
    }
    EUL_reverse_body(body);
    if (!others.empty()) EUL_make_shell_first(others.front());
    return x.faces.empty();
}

bool remove_whole_shells(extraction& x)
{
    // Inner shells go first. Otherwise a cavity that is itself fully named would still be among
    // the others in remove_outer_shell and be turned into a solid of its own.
    if (remove_inner_shells(x)) return true;
    return remove_outer_shell(x);
}

// ---------------------------------------------------------------------------
// Rubber faces and wounds
// ---------------------------------------------------------------------------

void attach_rubber_faces(BODY_s* body)
{
    if (is_marked_copy(body)) return;
    // Sets with a boundary circuit are emptied first, so that in the last pass a set with a member
    // is one that has already received its rubber face.
    for (SHELL_s* shell : walked_shells(body))
        for (FACE_SET_s* set : LOP_fa_sets_of_class(as_node(shell), 1))
            if (!LOP_he_sets_of_class(set, 512).empty() || !LOP_he_sets_of_class(set, 8).empty()) LOP_empty_fa_set(set);
    for (int circuit_class : {8, 512})
        for (SHELL_s* shell : walked_shells(body))
            for (FACE_SET_s* set : LOP_fa_sets_of_class(as_node(shell), 1)) LOP_face_loops_to_faces(set, circuit_class);
    for (int circuit_class : {512, 8})
        for (SHELL_s* shell : walked_shells(body))
            for (FACE_SET_s* set : LOP_fa_sets_of_class(as_node(shell), 1))
                for (HALFEDGE_SET_s* circuit : LOP_he_sets_of_class(set, circuit_class)) {
                    FACE_s* face = face_across_first(circuit);
                    // A face that has a surface is a real one; only faces without surface are
                    // taken as rubber.
                    if (face == nullptr || face->surface != nullptr) continue;
                    const bool elsewhere = circuit_class == 512 && face->shell != shell;
                    // Keeps to one rubber face and one circuit per set. If a set has two class 8
                    // circuits, the first one's face goes into the set, and the second finds the
                    // tag filled, so its face and circuit get a new set in the face's own shell. A
                    // class 512 circuit also gets a new set when its face lies in another shell.
                    if (set->tag != nullptr || elsewhere) {
                        FACE_SET_s* own = LOP_create_fa_set(as_node(face->shell), nullptr, 1);
                        LOP_add_to_fa_set(own, nullptr, nullptr, 4, as_node(face));
                        LOP_move_he_set(own, circuit, nullptr);
                    } else {
                        LOP_add_to_fa_set(set, nullptr, nullptr, 4, as_node(face));
                    }
                }
}

void make_wound(FACE_s* rubber, HALFEDGE_SET_s* circuit, int wound_class)
{
    // The shell comes from the rubber face and not from the caller's loop, because the two can
    // differ.
    FACE_SET_s* wound = LOP_create_fa_set(as_node(rubber->shell), nullptr, wound_class);
    LOP_add_to_fa_set(wound, nullptr, nullptr, 0, as_node(rubber));
    LOP_hang_wound_circuit(wound, circuit);
}

void make_parent_wounds(BODY_s* body)
{
    for (SHELL_s* shell : walked_shells(body))
        for (FACE_SET_s* set : LOP_fa_sets_of_class(as_node(shell), 1)) {
            const std::vector<HALFEDGE_SET_s*> circuits = LOP_he_sets_of_class(set, 8);
            if (circuits.empty()) continue;
            HALFEDGE_SET_s* kept = circuits[0];
            if (circuits.size() > 1) {
                // The second circuit is kept only if the first is a single segment and the second
                // has more. Segment counts 1 and 3 keep the second; 3 and 1, or 1 and 1, keep the
                // first. The loser is deleted so that the wound is built from one circuit.
                const bool second = count_circuit_segments(circuits[0]) == 1 && count_circuit_segments(circuits[1]) > 1;
                kept = second ? circuits[1] : circuits[0];
                LOP_delete_he_set(second ? circuits[0] : circuits[1]);
            }
            FACE_s* rubber = face_across_first(kept);
            if (rubber != nullptr) make_wound(rubber, kept, LOP_set_parent_wound);
        }
}

void make_child_wounds(BODY_s* body)
{
    if (is_marked_copy(body)) return;
    for (SHELL_s* shell : walked_shells(body))
        for (FACE_SET_s* set : LOP_fa_sets_of_class(as_node(shell), 1)) {
            const std::vector<HALFEDGE_SET_s*> circuits = LOP_he_sets_of_class(set, 512);
            // Unlike the parent side, the first circuit is taken without comparing segments.
            if (circuits.empty()) continue;
            FACE_s* rubber = face_across_first(circuits[0]);
            if (rubber != nullptr) make_wound(rubber, circuits[0], LOP_set_child_wound);
        }
}

// The wound's face leaves its features and loses its attributes.
void clear_wound_faces(BODY_s* body, int wound_class)
{
    for (SHELL_s* shell : walked_shells(body))
        for (FACE_SET_s* wound : LOP_fa_sets_of_class(as_node(shell), wound_class)) {
            // A wound has a single member, so the first tag is the whole set. Clearing it keeps
            // features and attributes that belonged to a removed face from passing to the face
            // that healing builds here.
            node* face = wound->tag == nullptr ? nullptr : wound->tag->node;
            if (face == nullptr) continue;
            MOD_remove_from_features(face);
            ASS_delete_attribs_of_owner(face);
        }
}

// ---------------------------------------------------------------------------
// Clean-up after healing
// ---------------------------------------------------------------------------

void delete_boundary_vertices(const std::vector<VERTEX_s*>& vertices)
{
    // Merges away the vertices that have become redundant and tests the edges at those that stay.
    // A halfedge alone in its loop starts and ends at the same vertex, so its curve must be closed
    // or periodic: a circle passes, while a straight line or a missing curve raises code 52. That
    // code is answered with 7, also when the caller asked for capping.
    for (VERTEX_s* v : vertices) {
        if (v->halfedge == nullptr) continue;
        if (LOP_vertex_is_redundant(v, true, false)) {
            LOP__kill_vertex(v);
            continue;
        }
        for (HALFEDGE_s* at : EUL__vertex_chain(v, file_label, "delete_boundary_vertices")) {
            EDGE_s* e = at->edge;
            if (e == nullptr) continue;
            HALFEDGE_s* first_in_loop = nullptr;
            for (HALFEDGE_s* h : EUL__ring_of(e)) {
                if (h->loop == nullptr) continue;
                if (first_in_loop == nullptr) first_in_loop = h;
                if (h->sense != first_in_loop->sense) continue;
                const bool alone = h->forward == h || h->backward == h;
                if (!alone) continue;
                const int kind = e->curve == nullptr ? QCU_open : QCU_classify_curve(e->curve);
                if (kind != QCU_periodic && kind != QCU_closed)
                    ERR_report(module_name, file_label, "delete_boundary_vertices", ERR_severe, code_grow_child,
                               "Unable to grow from rubber faces");
            }
        }
    }
}

}  // namespace

// Adds one for each break between neighbouring members in list order, so members lying in segments
// A A B B count 2. One member counts 1 and an empty circuit 0.
int count_circuit_segments(HALFEDGE_SET_s* circuit)
{
    const std::vector<SET_ELEMENT_TAG_s*> members = LOP_set_members(circuit);
    const int n = static_cast<int>(members.size());
    if (n == 0) return 0;
    int count = 1;
    FACE_s* representative = nullptr;
    for (int i = 1; i < n; ++i) {
        auto* before = reinterpret_cast<HALFEDGE_s*>(members[i - 1]->node);
        auto* here = reinterpret_cast<HALFEDGE_s*>(members[i]->node);
        if (!halfedges_in_same_segment(&representative, before, here)) {
            ++count;
            // The representative belongs to the segment just ended; it is cleared so that the next
            // comparison starts a new one.
            representative = nullptr;
        }
    }
    return count;
}

void LOP__kill_circuit_edges(LIST_s* face_lists, HALFEDGE_SET_s* circuit, bool if_redundant)
{
    // Everything needed from the sets is read before they go: the set is emptied, the members are
    // copied to plain halfedge pointers, and only then is the circuit deleted together with its
    // tags.
    FACE_SET_s* set = circuit->fa_set;
    if (set != nullptr) LOP_empty_fa_set(set);
    std::vector<SET_ELEMENT_TAG_s*> members = LOP_set_members(circuit);
    // The first member is visited last.
    if (!members.empty()) std::rotate(members.begin(), members.begin() + 1, members.end());
    std::vector<HALFEDGE_s*> halfedges;
    for (SET_ELEMENT_TAG_s* t : members) halfedges.push_back(reinterpret_cast<HALFEDGE_s*>(t->node));
    LOP_delete_he_set(circuit);
    std::vector<VERTEX_s*> vertices;
    for (HALFEDGE_s* h : halfedges) {
        if (h == nullptr || h->edge == nullptr) continue;
        // A circuit pinched at a vertex passes it twice: the vertex goes on
        // the list once, since merging it away frees it.
        if (h->vertex != nullptr && std::find(vertices.begin(), vertices.end(), h->vertex) == vertices.end())
            vertices.push_back(h->vertex);
        HALFEDGE_s* other = h->other;
        // Tags on both halfedges and on the faces either side are removed before the edge, so that
        // no set keeps an entry for something the kill frees.
        LOP_kill_he_tags(as_node(h));
        if (other != nullptr) LOP_kill_he_tags(as_node(other));
        if (h->loop != nullptr) LOP_kill_first_face_tag(as_node(h->loop->face));
        if (other != nullptr && other->loop != nullptr) LOP_kill_first_face_tag(as_node(other->loop->face));
        if (!if_redundant || LOP_edge_is_redundant(h, false, true)) LOP_kill_redundant_edge(h, face_lists, false);
    }
    // Vertices wait until the whole circuit has been worked through, because whether one is
    // redundant depends on the edges that still meet there.
    delete_boundary_vertices(vertices);
}

// Answers true when whole shells accounted for every named face, in which case there are no wounds
// and the caller skips healing. The list of bodies must hold the body on entry and may come back
// longer.
bool LOP__extract_faces(bool* all_shells, LIST_s* bodies, LIST_s* children, LIST_s* faces, int mode)
{
    extraction x{mode, bodies, children, {}};
    for (int i = 1; i <= LIS_length(faces); ++i) {
        auto* f = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
        // Null entries and repeats are dropped here, so later steps meet each face once.
        if (f != nullptr && std::find(x.faces.begin(), x.faces.end(), f) == x.faces.end()) x.faces.push_back(f);
    }
    *all_shells = false;
    const bool whole = remove_whole_shells(x);
    *all_shells = x.all_shells;
    if (!whole) {
        // Read after the whole shells are out, so bodies that remove_outer_shell split off are
        // searched for remaining faces too.
        const int n_bodies = LIS_length(bodies);
        for (int b = 1; b <= n_bodies; ++b) {
            BODY_s* body = body_at(bodies, b);
            LIST_s* own = LIS_create(LIS_pointer_type, LIS_temporary);
            for (FACE_s* f : x.faces)
                if (EUL__body_of_face(f) == body) LIS_append_pointer(own, f);
            if (LIS_length(own) == 0) {
                LIS_free(own);
                continue;
            }
            // Each connected patch becomes one rubber face (the list keeps it).
            if (mode == 1 || mode == 3) LOP_strip_face_geometry(own);
            LOP__make_face_sets(own, false);
            LIS_free(own);
        }
        for (int b = 1; b <= LIS_length(bodies); ++b)
            for (SHELL_s* shell : walked_shells(body_at(bodies, b)))
                for (FACE_SET_s* set : LOP_fa_sets_of_class(as_node(shell), 1))
                    for (HALFEDGE_SET_s* inside : LOP_he_sets_of_class(set, 4)) LOP_delete_he_set(inside);
        if (mode == 0)
            for (int b = 1; b <= LIS_length(bodies); ++b) copy_face_sets(children, body_at(bodies, b));
        if (mode == 2)
            for (int b = 1; b <= LIS_length(bodies); ++b) LOP__fragment_children(children, body_at(bodies, b));
        if (mode == 1 || mode == 3)
            for (int b = 1; b <= LIS_length(bodies); ++b)
                for (SHELL_s* shell : walked_shells(body_at(bodies, b)))
                    for (FACE_SET_s* set : LOP_fa_sets_of_class(as_node(shell), 1)) {
                        // With no children the class 512 circuits have no use. The links are
                        // cleared first so that no class 8 circuit is left pointing at one that
                        // has been deleted.
                        for (HALFEDGE_SET_s* c : LOP_he_sets_of_class(set, 8)) c->co_he_set = nullptr;
                        for (HALFEDGE_SET_s* c : LOP_he_sets_of_class(set, 512)) LOP_delete_he_set(c);
                    }
        if (mode == 0)
            for (int b = 1; b <= LIS_length(children); ++b) attach_rubber_faces(body_at(children, b));
        if (mode == 2 || mode == 3) {
            for (int b = 1; b <= LIS_length(bodies); ++b) attach_rubber_faces(body_at(bodies, b));
            // The loop below appends to bodies, so it runs over a copy; otherwise it would
            // fragment the new pieces as well.
            std::vector<BODY_s*> copy;
            for (int b = 1; b <= LIS_length(bodies); ++b) copy.push_back(body_at(bodies, b));
            for (BODY_s* body : copy) {
                LIST_s* pieces = LIS_create(LIS_pointer_type, LIS_temporary);
                LIS_append_pointer(pieces, body);
                LOP__fragment_parent(pieces);
                // Entry 1 is the body itself, which is already listed. If A splits into A and C,
                // the list A, B becomes A, B, C.
                for (int i = 2; i <= LIS_length(pieces); ++i) LIS_append_pointer(bodies, LIS_pointer_at(pieces, i));
                LIS_free(pieces);
            }
            // A body listed twice would be walked twice when the wounds are made. The first
            // occurrence keeps its place, and the caller's list object is refilled, not replaced.
            LIST_s* purged = LIS_create(LIS_pointer_type, LIS_temporary);
            for (int b = 1; b <= LIS_length(bodies); ++b)
                if (!LIS_holds_pointer(purged, LIS_pointer_at(bodies, b))) LIS_append_pointer(purged, LIS_pointer_at(bodies, b));
            LIS_clear(bodies);
            for (int b = 1; b <= LIS_length(purged); ++b) LIS_append_pointer(bodies, LIS_pointer_at(purged, b));
            LIS_free(purged);
        }
        if (mode != 0)
            for (int b = 1; b <= LIS_length(bodies); ++b) make_parent_wounds(body_at(bodies, b));
        if (mode == 0 || mode == 2)
            for (int b = 1; b <= LIS_length(children); ++b) make_child_wounds(body_at(children, b));
    }
    for (int b = 1; b <= LIS_length(bodies); ++b) clear_wound_faces(body_at(bodies, b), LOP_set_parent_wound);
    if (children != nullptr)
        for (int b = 1; b <= LIS_length(children); ++b) clear_wound_faces(body_at(children, b), LOP_set_child_wound);
    return whole;
}

namespace {

// The sheet's manifold form for the call, and the rubber faces it added.
class sheet_form {
public:
    explicit sheet_form(BODY_s* body) : body_(body)
    {
        if (body->body_type != EUL_sheet_body) return;
        // Rubber faces that were there before must be noted now, as after the conversion they look
        // the same as the added ones. If there were some, the difference is recorded; if there
        // were none, the new ones are merged first and the first that remains is recorded.
        const std::vector<FACE_s*> before = LOP_rubber_faces_of(body);
        EUL_make_body_manifold(body);
        if (!before.empty()) {
            for (FACE_s* f : LOP_rubber_faces_of(body))
                if (std::find(before.begin(), before.end(), f) == before.end()) added_.push_back(f);
        } else {
            LOP_merge_sheet_rubber_faces(body);
            const std::vector<FACE_s*> now = LOP_rubber_faces_of(body);
            if (!now.empty()) added_.push_back(now.front());
        }
        active_ = true;
    }

    // Deletes the rubber faces the conversion added (those still alive).
    void undo()
    {
        if (!active_) return;
        // Cleared before the deletion, so that if the deletion raises an error, the handler's
        // second call does nothing.
        active_ = false;
        LOP_delete_rubber_faces_among(body_, added_);
    }

private:
    BODY_s* body_;
    std::vector<FACE_s*> added_;
    bool active_ = false;
};

// A result of 0 or more is a final answer; -1 means the code is not one of this operation's own
// and must be passed on.
int result_for_code(int code)
{
    switch (code) {
    case code_boundary_not_linked: return 4;
    case code_inner: return 0;
    case code_different_bodies: return 2;
    case code_all_faces: return 1;
    case code_wire_body: return 5;
    case code_more_than_one_shell: return 3;
    case code_grow_parent:
    case code_grow_child: return 7;
    case code_cap_parent: return 6;
    default: return -1;
    }
}

// Results 0, 1 and 2 pass through unchanged and are no failure. Any other value is recorded as 2
// and sets the flag: a result of 5 gives status 2 and makes the whole call answer 6 or 7. The flag
// is not reset here, so one bad result decides.
int status_of(int check_result, bool* failed)
{
    if (check_result != 0 && check_result != 1 && check_result != 2) *failed = true;
    return check_result == 0 ? 0 : check_result == 1 ? 1 : 2;
}

// The deletion itself; `LOP_delete_faces` runs it under the answer contract.
int delete_faces(LIST_s* bodies, LIST_s* statuses, LIST_s* faces, int heal, const void* split, bool check)
{
    const DS_temp_scope frame;
    BODY_s* body = nullptr;
    // Declared outside the protected call so that the failure handler can reach it. It stays empty
    // until the checks on the list have passed.
    std::optional<sheet_form> sheet;
    return ERR_protect(
        [&]() -> int {
            // A null entry lies in no body: refused like a face of another.
            auto body_of = [](FACE_s* f) { return f == nullptr ? nullptr : EUL__body_of_face(f); };
            body = body_of(reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, 1)));
            if (body == nullptr) fail(code_different_bodies, "Faces in different bodies");
            const int n_entries = LIS_length(faces);
            std::vector<FACE_s*> distinct;
            for (int i = 1; i <= n_entries; ++i) {
                auto* f = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
                if (body_of(f) != body) fail(code_different_bodies, "Faces in different bodies");
                if (std::find(distinct.begin(), distinct.end(), f) == distinct.end()) distinct.push_back(f);
            }
            if (body->body_type == EUL_wire_body) fail(code_wire_body, "Wire bodies not allowed");
            // A list naming every face, also with repeats, would leave nothing.
            const int n_faces = count_faces(body);
            if (n_faces == n_entries || n_faces == static_cast<int>(distinct.size()))
                fail(code_all_faces, "Cannot delete all faces of body");

            sheet.emplace(body);

            // Growing is limited by the body's own box, measured while the named faces still have
            // their surfaces. If the measurement gives neither 0 nor 1, the size box stays in use.
            box b = RES_size_box();
            if (heal == 1 || heal == 4) {
                box found{};
                const int status = BOX_topol_item(&found, as_node(body), 0);
                if (status == 0 || status == 1) b = found;
            }
            LIST_s* results = LIS_create(LIS_integer_type, LIS_temporary);
            LIST_s* face_lists = LIS_create(LIS_pointer_type, LIS_temporary);
            LIS_append_pointer(bodies, body);
            // The level stays set when the call returns: the caller's later
            // local checks run at the level this deletion asked for.
            const int level = check ? 0 : 1;
            LOP__set_check_level(level);
            // Checking takes place at one of two times: with check false the healing is told to
            // check as it goes, with check true the face lists are checked after the merging
            // further down.
            const bool check_now = level == 1;
            std::vector<EDGE_s*> grown_edges;
            std::vector<VERTEX_s*> grown_vertices;

            bool all_shells = false;
            // Only whether split is null matters here: if given, the remaining body may fall into
            // several bodies.
            const bool whole = LOP__extract_faces(&all_shells, bodies, nullptr, faces, split != nullptr ? 3 : 1);
            if (!whole) {
                if (heal == 0) {
                    LOP__cap_bodies(results, face_lists, bodies, true, check_now, level);
                } else if (heal == 1 || heal == 4) {
                    LOP__grow_bodies(results, face_lists, bodies, b, heal, check_now, level);
                    for (int i = 1; i <= LIS_length(bodies); ++i)
                        for (EDGE_s* e = body_at(bodies, i)->edge; e != nullptr; e = e->next)
                            if (DS_free_any_ephemeral(e, LOP_eph_coinc_mark)) {
                                grown_edges.push_back(e);
                                for (HALFEDGE_s* h : EUL__ring_of(e))
                                    if (h->vertex != nullptr &&
                                        std::find(grown_vertices.begin(), grown_vertices.end(), h->vertex) ==
                                            grown_vertices.end())
                                        grown_vertices.push_back(h->vertex);
                            }
                }
                if (heal == 0 || heal == 1 || heal == 4)
                    for (int i = 1; i <= LIS_length(bodies); ++i)
                        for (SHELL_s* shell : walked_shells(body_at(bodies, i)))
                            for (FACE_SET_s* set : LOP_fa_sets_of_class(as_node(shell), 1))
                                for (HALFEDGE_SET_s* circuit : LOP_he_sets_of_class(set, 8))
                                    LOP__kill_circuit_edges(face_lists, circuit, true);
            }
            // The circuit clean-up may have freed some of the remembered edges and vertices, so
            // their pointers are only compared, not followed. The walk goes over what the body
            // still holds, copied first because each kill changes the chain.
            for (int i = 1; i <= LIS_length(bodies); ++i) {
                BODY_s* each = body_at(bodies, i);
                std::vector<EDGE_s*> edges;
                for (EDGE_s* e = each->edge; e != nullptr && edges.size() < walk_limit; e = e->next) edges.push_back(e);
                for (EDGE_s* e : edges)
                    if (std::find(grown_edges.begin(), grown_edges.end(), e) != grown_edges.end() &&
                        e->halfedge != nullptr && LOP_edge_is_redundant(e->halfedge, true, true))
                        LOP_kill_redundant_edge(e->halfedge, face_lists, false);
                // Collected after the edge pass, so vertices freed with an edge are not in the
                // list.
                std::vector<VERTEX_s*> vertices;
                for (VERTEX_s* v = each->vertex; v != nullptr && vertices.size() < walk_limit; v = v->next)
                    vertices.push_back(v);
                for (VERTEX_s* v : vertices)
                    if (std::find(grown_vertices.begin(), grown_vertices.end(), v) != grown_vertices.end() &&
                        LOP_vertex_is_redundant(v, true, true))
                        LOP__kill_vertex(v);
            }

            bool failed = false;
            const int n_bodies = LIS_length(bodies);
            // Nothing was healed, so the results list has no entries to read. If the outer shell
            // went, each remaining body gets status 1, so two leftover cavities give 1, 1; if only
            // inner shells went, a single 0 is written.
            if (whole) {
                if (all_shells)
                    for (int i = 1; i <= n_bodies; ++i) LIS_append_integer(statuses, 1);
                else
                    LIS_append_integer(statuses, 0);
            } else if (heal == 3) {
                for (int i = 1; i <= n_bodies; ++i) LIS_append_integer(statuses, 0);
            } else if (heal == 0 || heal == 1 || heal == 4) {
                if (check)
                    for (int i = 1; i <= LIS_length(face_lists); ++i) {
                        auto* list = reinterpret_cast<LIST_s*>(LIS_pointer_at(face_lists, i));
                        LOP_check_level_scope at_level(level);
                        // An empty face list has nothing to check and counts as 0. The outcomes
                        // join the results and are turned into statuses by the same loop.
                        LIS_append_integer(results, LIS_length(list) == 0 ? 0 : LOP_check_face_list(list, 0, 1, 1));
                    }
                for (int i = 1; i <= LIS_length(results); ++i) {
                    int value = 0;
                    LIS_get_entries(&value, results, i, 1);
                    LIS_append_integer(statuses, status_of(value, &failed));
                }
            }
            // Capping that failed its check answers 6 and growing 7. Either one makes the restore
            // point take the body back, though the statuses were already written.
            const int result = failed ? (heal == 0 ? 6 : 7) : 8;
            for (int i = 1; i <= LIS_length(face_lists); ++i) LIS_free(reinterpret_cast<LIST_s*>(LIS_pointer_at(face_lists, i)));
            LIS_free(face_lists);
            LIS_free(results);
            sheet->undo();
            return result;
        },
        [&](const ERR_record& failure) -> int {
            // Empty if the error came before the conversion was complete; then there is no
            // recorded rubber face to delete.
            if (sheet) sheet->undo();
            const int result = result_for_code(failure.code);
            if (result >= 0) return result;
            // Passed on with its code to the restore point's trap, which
            // answers it as an inner failure once the body is back.
            ERR_report(module_name, file_label, "LOP_delete_faces", ERR_resignal, failure.code, "");
            return 0;
        });
}

}  // namespace

int LOP_delete_faces(LIST_s* bodies, LIST_s* statuses, LIST_s* faces, int heal, const void* split, bool check,
                     LIST_s** err_topol)
{
    if (err_topol != nullptr) *err_topol = nullptr;
    // An empty list names no face and no body: there is nothing to do.
    if (faces == nullptr || LIS_length(faces) == 0) return 8;
    // The faces are noted by tag before anything changes. Null entries and nodes that are not
    // faces are passed over here, but a null one is still refused inside delete_faces with answer
    // 2.
    std::vector<int> named;
    for (int i = 1; i <= LIS_length(faces); ++i)
        if (node* f = LIS_pointer_at(faces, i); f != nullptr && DS_validate(f, FACE_nt)) named.push_back(DS_tag_of_node(f));
    // The two lists are handed over so that they can be put back with the body. 8 is the answer
    // that keeps the changes, and 0 the one given for an error without an answer of its own.
    return LOP_run_coded_entry(err_topol, named, {bodies, statuses}, 8, 0,
                               [&] { return delete_faces(bodies, statuses, faces, heal, split, check); });
}
