// The twist, clash and loop phases of the post-replace repair (file label
// "LOP_PRR_PHASES"): twists are removed and twist vertices repaired, faces
// that now pass through each other are cut along their intersection, and
// loops that no longer belong to their face become faces of their own.
// Edges left between faces of one family are merged away.
//
// Invariants: each phase works on a general body and gives the body back
// its type from the repair record on every way out, an unwind included
// (`LOP_general_body_scope`); lists of faces that may die in between hold
// tags and a dead tag is skipped; two faces that share an edge are never
// clashed; the twist-vertex records of the twist phase are freed before it
// returns.
#include <algorithm>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/qtp.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"

// Neither end of the scope remembers the type found on entry: the constructor always sets the
// general type and the destructor always sets the repair record's. Scopes therefore don't nest
// transparently. When an inner one closes, the body is back to its recorded type even though the
// outer one is still open.
LOP_general_body_scope::LOP_general_body_scope(LOP_prr_record* prr) : prr_(prr)
{
    if (prr_->body != nullptr) EUL_set_body_type(prr_->body, EUL_general_body);
}

LOP_general_body_scope::~LOP_general_body_scope()
{
    // The phase may have deleted the body, so the pointer is validated as a body before its type
    // is written.
    if (prr_->body != nullptr && DS_validate(reinterpret_cast<node*>(prr_->body), BODY_nt))
        EUL_set_body_type(prr_->body, prr_->body_type);
}

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_PRR_PHASES";



// Resolves the tags in list order and drops the dead ones. The pointers are a snapshot: once a
// caller changes topology they can go stale, so they have to be tested again or looked up anew by
// tag.
std::vector<FACE_s*> live_faces_of(LIST_s* tags)
{
    std::vector<FACE_s*> out;
    for (int t : LOP_tags_of(tags))
        if (FACE_s* f = LOP_live_face(t)) out.push_back(f);
    return out;
}

// Null when the halfedge has no partner or the partner has no loop. On an edge with the same face
// on both sides the answer is the halfedge's own face, which callers must expect.
FACE_s* face_across(const HALFEDGE_s* h)
{
    return h->other != nullptr && h->other->loop != nullptr ? h->other->loop->face : nullptr;
}

// Halfedges without an edge are left out, so callers may use the edge untested. An edge used twice
// by the face gives two entries; whoever wants distinct edges has to drop the duplicates.
std::vector<HALFEDGE_s*> halfedges_of(FACE_s* face)
{
    std::vector<HALFEDGE_s*> out;
    for (LOOP_s* l : QTP__face_loops(face))
        for (HALFEDGE_s* h : QTP__loop_ring(l))
            if (h->edge != nullptr) out.push_back(h);
    return out;
}

bool share_edge(FACE_s* f, FACE_s* g)
{
    // The chain of partners is followed until it comes back to the start or ends in null, so an
    // edge of a general body with more than two faces is covered: with f, a and g around one edge,
    // g is found on the second step.
    for (HALFEDGE_s* h : halfedges_of(f))
        for (HALFEDGE_s* o = h->other; o != nullptr && o != h; o = o->other)
            if (o->loop != nullptr && o->loop->face == g) return true;
    return false;
}

bool is_split_off(FACE_s* face)
{
    LOP_split_face* r = nullptr;
    // A record alone does not make a face split off. The root face may have a record too, naming
    // itself as root, and it must still count as an original face.
    return LOP__find_split_face(&r, LOP_as_node(face)) && r->root != DS_tag_of_node(face);
}

bool on_list(LIST_s* tags, const void* n)
{
    const int tag = DS_tag_of_node(n);
    for (int t : LOP_tags_of(tags))
        if (t == tag) return true;
    return false;
}

void merge_split_off_faces(LOP_prr_record* prr)
{
    // The faces are gathered before the first merge, and a merge may remove a face that comes
    // later in the loop, hence the liveness test before its split record is looked up.
    for (FACE_s* f : LOP_faces_of_body(prr->body))
        if (LOP_is_live_face(f) && is_split_off(f)) merge_face_edges(f);
}

// A pseudo twist-vertex record asking for the two faces to be cut.
bool clash_through_pseudo_record(LOP_prr_record* prr, FACE_s* f, FACE_s* g, bool* imprinted)
{
    // The record lives on the stack with all but its face list zeroed. That list belongs to this
    // function and is freed on the normal way out and when the clash unwinds.
    LOP_twist_vertex pseudo{};
    pseudo.faces = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(pseudo.faces, f);
    LIS_append_pointer(pseudo.faces, g);
    bool ok = false;
    try {
        ok = LOP__clash_four_face_vertex(prr, &pseudo, imprinted);
    } catch (...) {
        LIS_free(pseudo.faces);
        throw;
    }
    LIS_free(pseudo.faces);
    return ok;
}

// The loop of the face that a hole test may clash across: a hole whose
// far side is a face with sound loops. `unusable` set when another kind
// of loop borders such a face.
LOOP_s* hole_to_clash_across(FACE_s* face, LIST_s* invalid_faces, bool* unusable)
{
    *unusable = false;
    LOOP_s* found = nullptr;
    int candidates = 0;
    for (LOOP_s* l : QTP__face_loops(face)) {
        bool borders = false;
        for (HALFEDGE_s* h : QTP__loop_ring(l)) {
            // One halfedge with a sound face across is enough for the loop to count as bordering.
            // A hole that touches both an invalid and a sound face therefore still qualifies.
            if (h->edge == nullptr || h->other == nullptr || h->other == h || h->other->loop == nullptr) continue;
            FACE_s* across = face_across(h);
            if (across != nullptr && !on_list(invalid_faces, across)) borders = true;
        }
        if (!borders) continue;
        const LOP_loop_data* d = LOP_find_loop_data(l);
        // A bordering loop with no loop data is treated like one of the wrong type and makes the
        // face unusable.
        if (d != nullptr && d->loop_type == QTP_loop_simple_negative) {
            found = l;
            ++candidates;
        } else {
            *unusable = true;
        }
    }
    // Two or more candidate holes give null, just as none does, because there would be no single
    // hole to go across.
    return candidates == 1 ? found : nullptr;
}

int count_faces(BODY_s* body) { return static_cast<int>(LOP_faces_of_body(body).size()); }

}  // namespace

// Cuts the two faces directly when their boxes meet. If that imprints nothing and both survive, it
// tries the faces on the far side of a hole in one of them. False means that a clash call failed;
// finding nothing to cut is still true.
bool clash_two_faces(LOP_prr_record* prr, FACE_s* f, FACE_s* g)
{
    box bf = null_box, bg = null_box;
    bool imprinted = false;
    // The comparisons are strict, so boxes that just touch are clashed: with one x range ending at
    // 2 and the other starting at 2, 2 < 2 is false and the pair stays in. If a box cannot be had,
    // the direct clash is skipped but the hole step below still runs.
    if (BOX_topol_item(&bf, LOP_as_node(f), 0) == 0 && BOX_topol_item(&bg, LOP_as_node(g), 0) == 0 &&
        !(bf.x.high < bg.x.low || bg.x.high < bf.x.low || bf.y.high < bg.y.low || bg.y.high < bf.y.low ||
          bf.z.high < bg.z.low || bg.z.high < bf.z.low)) {
        if (!clash_through_pseudo_record(prr, f, g, &imprinted)) return false;
    }
    if (imprinted || !LOP_is_live_face(f) || !LOP_is_live_face(g)) return true;
    bool unusable_f = false, unusable_g = false;
    LOOP_s* hole_f = hole_to_clash_across(f, prr->invalid_loop_faces, &unusable_f);
    LOOP_s* hole_g = hole_to_clash_across(g, prr->invalid_loop_faces, &unusable_g);
    // Exactly one of the faces must supply a hole. With none there is nothing to go across, and
    // with one on each side it would be undecided which face to clash; both cases end as a success
    // without a cut.
    if (unusable_f || unusable_g || (hole_f == nullptr) == (hole_g == nullptr)) return true;
    LOOP_s* hole = hole_f != nullptr ? hole_f : hole_g;
    FACE_s* other = hole_f != nullptr ? g : f;
    // Each far face is noted once, so a hole with four edges against the same face leads to one
    // clash. Tags are kept because a clash can remove faces still waiting in the list.
    std::vector<int> across;
    for (HALFEDGE_s* h : QTP__loop_ring(hole))
        if (FACE_s* a = face_across(h)) {
            const int t = DS_tag_of_node(a);
            if (std::find(across.begin(), across.end(), t) == across.end()) across.push_back(t);
        }
    for (int t : across) {
        FACE_s* a = LOP_live_face(t);
        // The other face is tested on every pass as well, since an earlier clash may have removed
        // it.
        if (a == nullptr || !LOP_is_live_face(other) || a == other) continue;
        bool dummy = false;
        if (!clash_through_pseudo_record(prr, other, a, &dummy)) return false;
    }
    return true;
}

bool clash_face_list(LOP_prr_record* prr, LIST_s* face_tags)
{
    // The tags are copied first, so faces created by the cuts do not join this round. Every
    // unordered pair comes up once: four tags give six pairs.
    const std::vector<int> tags = LOP_tags_of(face_tags);
    for (std::size_t i = 0; i < tags.size(); ++i)
        for (std::size_t j = i + 1; j < tags.size(); ++j) {
            // Both faces are looked up again for each pair because the clash of an earlier pair
            // may have removed either. Shared edges are tested at the same point, on the topology
            // as it is now.
            FACE_s* f = LOP_live_face(tags[i]);
            FACE_s* g = LOP_live_face(tags[j]);
            if (f == nullptr || g == nullptr || f == g || share_edge(f, g)) continue;
            if (!clash_two_faces(prr, f, g)) return false;
        }
    return true;
}

// Returns 1 when the edge was merged away, 2 when the merge was not attempted, and otherwise
// whatever the merge itself answered. After a merge that removes one of two faces, the survivor
// inherits the split family of the dead one.
int merge_edge_families(EDGE_s* edge)
{
    HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr || h->other == nullptr || h->loop == nullptr || h->other->loop == nullptr) return 2;
    FACE_s* f = h->loop->face;
    FACE_s* g = h->other->loop->face;
    if (f == nullptr || g == nullptr) return 2;
    if (f != g) {
        // Differing face types forbid the merge, but only when both faces carry one; a face
        // without a stored type does not block it.
        const auto* tf = static_cast<const int*>(DS_find_ephemeral(f, LOP_eph_face_type));
        const auto* tg = static_cast<const int*>(DS_find_ephemeral(g, LOP_eph_face_type));
        if (tf != nullptr && tg != nullptr && *tf != *tg) return 2;
    }
    // The families are read before the merge: a dying face's records go
    // with it.
    auto family_of = [](FACE_s* face) {
        LOP_split_face* r = nullptr;
        std::vector<int> out;
        if (LOP__find_split_face(&r, LOP_as_node(face)) && r->family != nullptr) out = LOP_tags_of(r->family);
        // A face with no split record or no family stands as a family of one, so its own tag is
        // still passed on if it dies.
        if (out.empty()) out.push_back(DS_tag_of_node(face));
        return out;
    };
    const std::vector<int> family_f = family_of(f);
    const std::vector<int> family_g = family_of(g);
    // Taken before the merge, since afterwards one of the face pointers may be dead and only its
    // tag can still be looked up.
    const int tag_f = DS_tag_of_node(f), tag_g = DS_tag_of_node(g);
    const int merged = LOP_merge_edge(edge);
    if (merged != 1) return merged;
    if (f != g) {
        // Families move only when exactly one face survived. If g had family {15, 18} and died,
        // both tags are recorded against f, so a later search from either can still reach the live
        // face.
        FACE_s* live_f = LOP_live_face(tag_f);
        FACE_s* live_g = LOP_live_face(tag_g);
        if (live_f != nullptr && live_g == nullptr)
            for (int t : family_g) LOP__add_to_split_face_list(t, nullptr, live_f);
        else if (live_g != nullptr && live_f == nullptr)
            for (int t : family_f) LOP__add_to_split_face_list(t, nullptr, live_g);
    }
    return 1;
}

// Edge tags are collected before any merge because merging rewrites the loops and may remove the
// face, which is not touched again after that. The answer follows the last live edge tried:
// results 2 then 1 give true, 1 then 2 give false, and a face with no live edge gives true.
bool merge_face_edges(FACE_s* face)
{
    std::vector<int> edges;
    for (HALFEDGE_s* h : halfedges_of(face)) {
        const int t = DS_tag_of_node(h->edge);
        if (std::find(edges.begin(), edges.end(), t) == edges.end()) edges.push_back(t);
    }
    bool any = false;
    int last = 1;
    for (int t : edges) {
        node* n = DS_node_of_tag(t);
        if (n == nullptr || DS_node_type(n) != EDGE_nt) continue;
        any = true;
        last = merge_edge_families(reinterpret_cast<EDGE_s*>(n));
    }
    return !any || last == 1;
}

void make_face_from_loop(FACE_s** new_face, LOOP_s* loop)
{
    // Read before the loop is moved, so that sense and surface come from the face the loop leaves.
    // Both faces then lie on the same surface; an old face without one leaves the new face without
    // one too.
    FACE_s* old_face = loop->face;
    FACE_s* made = EUL_add_face_kill_loop(loop);
    made->sense = old_face->sense;
    if (old_face->surface != nullptr) MOD_attach_geometry(LOP_as_node(made), old_face->surface, 1);
    *new_face = made;
}

// ---------------------------------------------------------------------------
// The twist phase
// ---------------------------------------------------------------------------

namespace {

void free_twist_vertices(LOP_twist_vertex* first)
{
    // Bounds the walk to 999,999 records, so a chain that closes on itself cannot loop forever.
    int guard = 0;
    while (first != nullptr && ++guard < 1000000) {
        // The link is read before the record is freed. A record attached to a node is detached
        // first, so the node keeps no pointer to freed memory, and its face list goes with it.
        LOP_twist_vertex* next = first->next;
        if (DS_owner_of_ephemeral(first) != nullptr) DS_detach_ephemeral(first);
        if (first->faces != nullptr) LIS_free(first->faces);
        DS_free(first);
        first = next;
    }
}

VERTEX_s* live_vertex(int tag)
{
    node* n = tag != 0 ? DS_node_of_tag(tag) : nullptr;
    // Tag 0 stands for no vertex. A tag that now names another kind of node also gives null.
    return n != nullptr && DS_node_type(n) == VERTEX_nt ? reinterpret_cast<VERTEX_s*>(n) : nullptr;
}

}  // namespace

// Collapses short edges, lets the consistency repair of each face build the twist-vertex list,
// then works through that list, clashes the glued faces and deletes regions. After a failure the
// later steps are skipped, but the loop check still runs if the repair changed anything.
bool LOP__prr_repair_twists(LOP_prr_record* prr)
{
    LOP_general_body_scope general(prr);
    LOP_twist_vertex* twist_vertices = nullptr;
    // Holds the address of the list head, not its value, because the head is still null here and
    // is filled in later. Being declared after the body scope, it is destroyed first: the records
    // are gone before the body type is restored, also on an unwind.
    struct twist_list_release {
        LOP_twist_vertex** head;
        ~twist_list_release() { free_twist_vertices(*head); }
    } release{&twist_vertices};

    bool ok = true;
    if (prr->faces != nullptr) {
        const int n = LIS_length(prr->faces);
        std::vector<FACE_s*> faces;
        // The list is copied before the first collapse, so the loop does not depend on the
        // repair's list staying unchanged; faces that died meanwhile fail the test below.
        for (int i = 1; i <= n; ++i) faces.push_back(reinterpret_cast<FACE_s*>(LIS_pointer_at(prr->faces, i)));
        for (FACE_s* f : faces)
            if (LOP_is_live_face(f) && f->surface != nullptr) {
                bool killed = false;
                LOP__collapse_short_edges(&killed, f, prr);
            }
    }
    for (int t : LOP_tags_of(prr->face_tags)) {
        FACE_s* f = LOP_live_face(t);
        if (f == nullptr) continue;
        if (!LOP__repair_face_consistency(prr, &twist_vertices, f)) {
            // The first face that cannot be repaired ends the loop and is reported only if it is
            // still alive, since the error has to be tied to a live node.
            if (prr->operation != nullptr && LOP_is_live_face(f)) LOP__add_err_topol(prr->operation, LOP_as_node(f), 17);
            ok = false;
            break;
        }
    }
    if (prr->changed) LOP__prr_check_loops(prr, false);
    int guard = 0;
    // A vertex noted while one face was repaired may be gone after a later repair; its record is
    // marked done.
    for (LOP_twist_vertex* r = twist_vertices; r != nullptr && ++guard < 1000000; r = r->next)
        if (live_vertex(r->vertex) == nullptr) r->done = 1;
    if (ok) {
        if (twist_vertices != nullptr) ok = LOP__process_twist_vertices(prr, twist_vertices);
        if (ok && prr->glued_faces != nullptr && LIS_length(prr->glued_faces) > 1)
            ok = clash_face_list(prr, prr->glued_faces);
        if (ok) ok = LOP__delete_regions(prr, true);
    }
    if (ok) merge_split_off_faces(prr);
    return ok;
}

// ---------------------------------------------------------------------------
// The clash phase
// ---------------------------------------------------------------------------

bool LOP__prr_clash_faces(LOP_prr_record* prr, bool keep_regions)
{
    LOP_general_body_scope general(prr);
    // Made outside the block below because the second clash round reads it again. It holds tags,
    // as both rounds can remove faces.
    LIST_s* neighbours = LIS_create(LIS_tag_type, LIS_temporary);
    struct list_release {
        LIST_s* list;
        ~list_release() { LIS_free(list); }
    } release{neighbours};

    const std::vector<FACE_s*> invalid = live_faces_of(prr->invalid_loop_faces);
    if (!invalid.empty()) {
        const int before = count_faces(prr->body);
        for (FACE_s* f : invalid)
            for (HALFEDGE_s* h : halfedges_of(f)) {
                FACE_s* a = face_across(h);
                // Neighbours must have a surface and sound loops of their own; another invalid
                // face is no use for cutting.
                if (a == nullptr || a == f || a->surface == nullptr || !face_loops_valid(a)) continue;
                const int t = DS_tag_of_node(a);
                LIS_add_unique(neighbours, &t);
            }
        bool ok = true;
        // A single neighbour has no partner to be clashed with.
        if (LIS_length(neighbours) != 1) ok = clash_face_list(prr, neighbours);
        if (ok && prr->glued_faces != nullptr && LIS_length(prr->glued_faces) > 1)
            ok = clash_face_list(prr, prr->glued_faces);
        // A higher face count shows that the clashes cut something. It is noted before the failure
        // return, so the repair record is right on that way out too.
        if (count_faces(prr->body) > before) prr->changed = 1;
        if (!ok) return false;
    }
    if (!LOP__delete_regions(prr, !keep_regions)) return false;
    // Renews the invalid-loop list that is read next. Without it, faces healed by the cuts would
    // still be listed and would start the second round for nothing.
    if (prr->changed) LOP__prr_check_loops(prr, false);

    const std::vector<FACE_s*> still_invalid = live_faces_of(prr->invalid_loop_faces);
    // Invalid faces that were split off do not count here; only an original face that is still
    // invalid calls for the wider round.
    const bool some_root = std::any_of(still_invalid.begin(), still_invalid.end(), [](FACE_s* f) { return !is_split_off(f); });
    if (some_root && LIS_length(neighbours) != 1) {
        const int before = count_faces(prr->body);
        for (int nt : LOP_tags_of(neighbours)) {
            FACE_s* nb = LOP_live_face(nt);
            // Only neighbours with trial data take part in this round, each against the sound,
            // surfaced faces of the repair that share no edge with it.
            if (nb == nullptr || LOP_get_trial_data(LOP_as_node(nb)) == nullptr) continue;
            for (int ft : LOP_tags_of(prr->face_tags)) {
                FACE_s* f = LOP_live_face(ft);
                // Looked up again for every partner, because the previous clash may have removed
                // the neighbour; if so, no pair is left for it.
                nb = LOP_live_face(nt);
                if (nb == nullptr) break;
                if (f == nullptr || f == nb || f->surface == nullptr || !face_loops_valid(f) || share_edge(nb, f))
                    continue;
                if (!clash_two_faces(prr, nb, f)) return false;
            }
        }
        if (count_faces(prr->body) > before) prr->changed = 1;
        if (!LOP__delete_regions(prr, !keep_regions)) return false;
    }
    merge_split_off_faces(prr);

    if (prr->collapsed_loop_faces != nullptr && LIS_length(prr->collapsed_loop_faces) > 0) {
        if (!LOP__prr_phase_3(prr, prr->collapsed_loop_faces, keep_regions)) return false;
        // Phase 3 has its own scope, and on leaving it the body went back to its recorded type. It
        // is made general again for the unslitting below.
        LOP_general_body_scope again(prr);
        std::vector<int> noted;
        for (FACE_s* f : live_faces_of(prr->collapsed_loop_faces)) {
            std::vector<LOOP_s*> loops = QTP__face_loops(f);
            // Two loops whose edges have no vertices: a band between two closed edges that has
            // collapsed. The two edges are joined into one.
            if (loops.size() == 2 && loops[0]->halfedge != nullptr && loops[1]->halfedge != nullptr &&
                loops[0]->halfedge->vertex == nullptr && loops[1]->halfedge->vertex == nullptr &&
                loops[0]->halfedge->edge != nullptr && loops[1]->halfedge->edge != nullptr) {
                MOD_g_unslit_edge(loops[0]->halfedge, loops[1]->halfedge);
                prr->changed = 1;
            } else if (loops.size() == 1 && loops[0]->halfedge != nullptr) {
                std::vector<HALFEDGE_s*> ring = QTP__loop_ring(loops[0]);
                // A single loop of exactly two edges is a sliver; joining them closes it. A loop
                // of any other length is left alone.
                if (ring.size() != 2 || ring[0]->edge == nullptr || ring[1]->edge == nullptr) continue;
                EDGE_s* survivor = ring[1]->edge;
                MOD_g_unslit_edge(ring[0], ring[1]);
                // The merge waits for the loop below. It can remove faces, and this loop walks
                // face pointers gathered before it began.
                noted.push_back(DS_tag_of_node(survivor));
                prr->changed = 1;
            }
        }
        for (int t : noted) {
            node* e = DS_node_of_tag(t);
            if (e != nullptr && DS_node_type(e) == EDGE_nt) merge_edge_families(reinterpret_cast<EDGE_s*>(e));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Phase 3
// ---------------------------------------------------------------------------

namespace {

// Whether the loop borders a face whose loops are invalid.
bool borders_invalid_face(LOOP_s* loop)
{
    for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
        // A face without face-loop data passes as valid, so only a face with a recorded bad
        // verdict makes this true.
        FACE_s* a = face_across(h);
        if (a != nullptr && !face_loops_valid(a)) return true;
    }
    return false;
}

// A slit loop next to a slit loop: across its edge, one step along the
// neighbouring loop and across again.
bool slit_next_to_slit(LOOP_s* loop)
{
    const LOP_loop_data* d = LOP_find_loop_data(loop);
    if (d == nullptr || !d->slit) return false;
    HALFEDGE_s* h = loop->halfedge;
    if (h == nullptr || h->other == nullptr || h->other->forward == nullptr) return false;
    HALFEDGE_s* beyond = h->other->forward->other;
    // Arriving back on the starting loop is not a neighbour; without this test a slit loop could
    // be matched with itself.
    if (beyond == nullptr || beyond->loop == nullptr || beyond->loop == loop) return false;
    const LOP_loop_data* e = LOP_find_loop_data(beyond->loop);
    return e != nullptr && e->slit;
}

bool outside_outer_loop(LOOP_s* loop, LOOP_s* outer)
{
    // With no outer loop, or no test point below, the answer is false, meaning "not known to be
    // outside". The caller then does not hold the loop back.
    if (outer == nullptr || outer == loop) return false;
    svec s{};
    if (QTP_loop_test_svec(&s, loop) == nullptr) return false;
    int result = 0;
    node* topology = nullptr;
    QTP_svecs_in_loop(&result, &topology, &s, 1, outer, nullptr);
    return result == QTP_point_outside;
}

}  // namespace

// Picks, for each original face on the list, the loops that must leave it, by the first of three
// cases that fits. Those loops become faces, regions are deleted, and edges of the new faces are
// merged where possible.
bool LOP__prr_phase_3(LOP_prr_record* prr, LIST_s* face_tags, bool keep_regions)
{
    LOP_general_body_scope general(prr);
    std::vector<int> made;
    for (FACE_s* face : live_faces_of(face_tags)) {
        if (!LOP_is_live_face(face) || is_split_off(face)) continue;
        // The last case below reads this record without a null test, so every face that gets here
        // needs one.
        LOP_face_loop_data* data = LOP_find_face_loop_data(face);
        if (data == nullptr) ERR_report(module_name, file_label, "LOP__prr_phase_3", ERR_severe, 0, "No face loop data");
        const std::vector<LOOP_s*> loops = QTP__face_loops(face);
        // Indexed directly by loop type, so the types used as indexes below must have values under
        // 5. Other types only set the flag.
        int counts[5] = {};
        int missing = 0;
        bool others = false;
        for (LOOP_s* l : loops) {
            const LOP_loop_data* d = LOP_find_loop_data(l);
            if (d == nullptr) ++missing;
            else if (d->loop_type >= 0 && d->loop_type < 5) ++counts[d->loop_type];
            else others = true;
        }
        const int n = static_cast<int>(loops.size());
        std::vector<LOOP_s*> to_faces;
        // Every loop is unsigned or has no data, with at least one unsigned: two unsigned and one
        // missing out of three loops give 2 + 1 == 3. The stored validity then decides which loops
        // leave.
        if (counts[QTP_loop_simple_unsigned] > 0 && counts[QTP_loop_simple_unsigned] + missing == n) {
            for (LOOP_s* l : loops) {
                const LOP_loop_data* d = LOP_find_loop_data(l);
                if (d == nullptr) {
                    ERR_report(module_name, file_label, "LOP__prr_phase_3", ERR_mild_internal, 0,
                               "$=node has no loop_data ephemeral", LOP_as_node(l));
                    continue;
                }
                if (!d->valid) to_faces.push_back(l);
            }
            prr->changed = 1;
        } else if (counts[QTP_loop_winding_positive] == 1 && counts[QTP_loop_winding_negative] == 1 &&
                   counts[QTP_loop_simple_positive] >= 1 && counts[QTP_loop_simple_unsigned] == 0 && !others &&
                   missing == 0) {
            // A face with one winding loop of each sign is already bounded by that pair, so simple
            // positive loops in it have to go. Holes stay. The data pointer needs no test, as this
            // case requires that none is missing.
            for (LOOP_s* l : loops)
                if (LOP_find_loop_data(l)->loop_type == QTP_loop_simple_positive) to_faces.push_back(l);
            prr->changed = 1;
        } else if (n >= 2 && ((data->invalid_loop && data->has_positive) || data->has_collapsed)) {
            for (LOOP_s* l : loops) {
                // A loop without an edge, such as an isolated vertex, cannot bound a face of its
                // own and stays.
                if (l->halfedge == nullptr || l->halfedge->edge == nullptr) continue;
                const LOP_loop_data* d = LOP_find_loop_data(l);
                // A loop leaves for one of two reasons: it is invalid, not the outer loop and
                // borders an invalid face, or it is a slit beside another slit. The second holds
                // even for a valid loop or the outer one.
                const bool stays = (d == nullptr || d->valid || l == data->outer_loop || !borders_invalid_face(l)) &&
                                   !slit_next_to_slit(l);
                if (stays) continue;
                // A hole found outside the outer loop is kept on the face, even though the test
                // above would let it go.
                if (d != nullptr && d->loop_type == QTP_loop_simple_negative && outside_outer_loop(l, data->outer_loop))
                    continue;
                to_faces.push_back(l);
            }
        }
        // The face keeps at least one loop.
        if (!to_faces.empty() && to_faces.size() == loops.size()) to_faces.erase(to_faces.begin());
        for (LOOP_s* l : to_faces) {
            FACE_s* new_face = nullptr;
            make_face_from_loop(&new_face, l);
            // Kept as a tag because the region deletion below may remove the new face before its
            // edges are merged.
            made.push_back(DS_tag_of_node(new_face));
            prr->changed = 1;
        }
    }
    if (!LOP__delete_regions(prr, !keep_regions)) return false;
    // A loop made a face of its own keeps edges that are real boundary
    // (nothing to merge, so the merge answers false): that is the usual
    // outcome, not a failure, and the phase does not fail on it.
    for (int t : made)
        if (FACE_s* f = LOP_live_face(t)) merge_face_edges(f);
    merge_split_off_faces(prr);
    return true;
}
