// LOP_SX_DELETE: the removal of one doomed face after a replacement. A
// face is never simply cut out: its wire and vertex loops are collapsed, its
// holes handed to a neighbour or joined to its outer loop, its spurs and
// bridges removed, and then it vanishes by Euler operators while its
// neighbours close over the gap: merged into them, collapsed down to two
// edges that are joined into one, its two loops zipped together, or split
// into two faces deleted in turn.
//
// Invariants:
//  - an edge survives when its self-intersection record's kind is not 0;
//    the surviving edges of a loop (at most two) are the ones the
//    neighbours close onto;
//  - a deletion that is refused (a rubber or unknown loop, three
//    surviving edges) answers false before it changes the body; only the
//    face's entry in the faces list is cleared;
//  - the face's entry in the faces list is null once it has gone.
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

// Takes one face off a body in stages, entered through delete_whole_face. That function sorts and
// strips the loops until one or two are left, then hands a single loop to delete_single_loop_face,
// or zips or splits a pair; a split calls delete_whole_face again for both halves. Which edges
// collapse is read from the records attached to the edges, and these must be classified before the
// first call. The face's own record must exist too, as its loop count and outer loop are updated
// along the way. Loops and halfedges are copied into vectors before the topology is edited,
// because the Euler operators relink the chains being walked.
constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_SX_DELETE";
// Bounds the chain walks and collapse loops, so that a chain which never closes ends the walk
// instead of hanging it. Reaching the bound raises no error; the walk just stops.
constexpr int walk_limit = 100000;

// Null selects QTP_loop_type. LOP__set_sx_loop_type_seam replaces it for all deletions that
// follow, as the pointer is shared by the whole program.
LOP_sx_loop_type_seam loop_type_seam = nullptr;

// The loop typing in the deletion goes through here and so obeys the seam; analyse_face calls
// QTP_loop_type directly and does not.
int loop_type(LOOP_s* loop) { return loop_type_seam != nullptr ? loop_type_seam(loop) : QTP_loop_type(loop, false); }

// The answer is a snapshot: callers kill, join and split loops while they go through it, which
// would break a walk along the next pointers. Loops made meanwhile are not in it.
std::vector<LOOP_s*> loops_of(const FACE_s* face)
{
    std::vector<LOOP_s*> out;
    for (LOOP_s* l = face->loop; l != nullptr && static_cast<int>(out.size()) < walk_limit; l = l->next)
        out.push_back(l);
    return out;
}

// Null when the halfedge has no partner or the partner lies in no loop. For an edge with the same
// face on both sides the answer is that face itself.
FACE_s* face_across(const HALFEDGE_s* h)
{
    return h->other != nullptr && h->other->loop != nullptr ? h->other->loop->face : nullptr;
}

// A ring is a closed edge without a vertex, such as a full circle, whose single halfedge follows
// itself. The edge test keeps out the halfedge of a lone vertex loop, which has no edge.
bool is_ring(const HALFEDGE_s* h) { return h->vertex == nullptr && h->forward == h && h->edge != nullptr; }

// The marker is set to 0 in place and stays attached; an entity without one is not given one, and
// a null entity is accepted.
void clear_smooth_marker(const void* entity)
{
    if (entity == nullptr) return;
    if (auto* mark = static_cast<unsigned char*>(DS_find_ephemeral(entity, LOP_eph_smoothness))) *mark = 0;
}

// The edge forgets its trial curve and its smoothness.
void forget_edge_trial(EDGE_s* edge)
{
    LOP_remove_trial_cu_on_ed(edge);
    clear_smooth_marker(edge);
}

// The record of the halfedge's edge; a missing one unwinds.
LOP_sx_edge_data* edge_record(const HALFEDGE_s* h, const char* routine)
{
    LOP_sx_edge_data* record = LOP_sx_edge_data_of(h->edge);
    if (record == nullptr) ERR_report(module_name, file_label, routine, ERR_severe, 0, "No edge data");
    return record;
}

// Anything but LOP_sx_edge_goes counts as surviving, so an edge still unclassified does too. A
// halfedge without an edge answers false before the record is asked for, which would otherwise
// unwind.
bool survives(const HALFEDGE_s* h, const char* routine)
{
    return h->edge != nullptr && edge_record(h, routine)->kind != LOP_sx_edge_goes;
}

void give_edge_record(EDGE_s* edge, int kind)
{
    // An edge that already has a record keeps it unchanged, whatever its kind; the kind passed in
    // is then ignored.
    if (LOP_sx_edge_data_of(edge) != nullptr) return;
    auto* record = static_cast<LOP_sx_edge_data*>(DS_alloc(sizeof(LOP_sx_edge_data), 2, nullptr));
    record->kind = kind;
    record->radius = 10 * RES_size();
    DS_attach_ephemeral(edge, record, LOP_eph_sx_data);
}

// Clears the face's entry in the list; false when the list does not hold it.
bool clear_list_entry(LIST_s* faces, const FACE_s* face)
{
    if (faces == nullptr) return false;
    const int at = LIS_find_entry(faces, 1, &face);
    if (at == NULL_INT) return false;
    // Null is written over the entry instead of removing it, so the list keeps its length and the
    // positions of the other faces stay as they were.
    const void* none = nullptr;
    LIS_put_entries(faces, &none, at, 1, 2);
    return true;
}

double tolerance_of(const VERTEX_s* v)
{
    // A vertex without a tolerance of its own counts as half the session's linear precision, so
    // that exact and tolerant vertices can be compared as numbers.
    return v->tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : v->tolerance;
}

// Whether collapsing the edge by tolerance keeps the end of its halfedge:
// the partner's end is kept unless the halfedge's end has the larger
// tolerance by more than `RES_linear`.
bool keeps_halfedge_end(const EDGE_s* edge)
{
    return tolerance_of(edge->halfedge->vertex) - tolerance_of(edge->halfedge->other->vertex) > RES_linear();
}

// Collapses the edge keeping the end chosen; answers the vertex kept.
VERTEX_s* collapse_keeping(EDGE_s* edge, bool keep_first)
{
    // Both ends are read before the collapse, since the edge and one of its vertices are gone
    // afterwards. The edge needs a vertex at each end, so a ring must not come here.
    VERTEX_s* first = edge->halfedge->vertex;
    VERTEX_s* second = edge->halfedge->other->vertex;
    EUL_g_collapse_edge(edge, !keep_first);
    return keep_first ? first : second;
}

VERTEX_s* collapse_by_tolerance(EDGE_s* edge) { return collapse_keeping(edge, keeps_halfedge_end(edge)); }

// Counts halfedges, not edges: a closed edge on one vertex adds two, which the last step of
// delete_single_loop_face depends on.
int halfedges_at(const VERTEX_s* v)
{
    int n = 0;
    for (const HALFEDGE_s* h = v->halfedge; h != nullptr && n < walk_limit; h = h->next_at_vx) ++n;
    return n;
}

// Whether a hole on a spun or conical surface holds one of the surface's
// degenerate points, which the hole must keep.
bool hole_holds_degeneracy(LOOP_s* hole, node* surface)
{
    if (surface == nullptr) return false;
    const int type = DS_node_type(surface);
    // Other surface types are turned away before any point is computed, so their holes can be
    // moved or joined freely.
    if (type != SPUN_SURF_nt && type != CONE_nt) return false;
    int count = 0, direction = 0;
    svec* points = QSU_surface_degeneracies(&count, &direction, surface);
    if (points == nullptr || count <= 0) return false;
    std::vector<int> results(static_cast<std::size_t>(count), 0);
    std::vector<node*> topology(static_cast<std::size_t>(count), nullptr);
    QTP_svecs_in_loop(results.data(), topology.data(), points, count, hole, nullptr);
    // Just the value 2 counts as held. The results start at 0, so a point that the query leaves
    // unset does not hold the hole back.
    for (int r : results)
        if (r == 2) return true;
    return false;
}

// Zips the two loops of the face into one edge.
bool zip_loops(FACE_s* face, LOOP_s* first, LOOP_s* second)
{
    constexpr const char* routine = "delete_whole_face";
    HALFEDGE_s* h1 = first->halfedge;
    HALFEDGE_s* h2 = second->halfedge;
    // Two rings have no vertices to match up, so their edges are joined directly, once the second
    // has lost its trial curve.
    if (is_ring(h1) && is_ring(h2)) {
        forget_edge_trial(h2->edge);
        MOD_g_unslit_edge(h1, h2);
        return true;
    }
    if (is_ring(h1) || is_ring(h2)) {
        HALFEDGE_s* a = is_ring(h1) ? h1 : h2;
        HALFEDGE_s* b = is_ring(h1) ? h2 : h1;
        // A lone ring has no vertex to fasten the other loop to. It is given one, and the edge
        // that joins the two loops is collapsed at once, so that ring and loop meet at a vertex
        // and form one loop.
        EUL_make_vertex_on_ring(a);
        HALFEDGE_s* joining = EUL_add_edge_kill_loop(a, b);
        EUL_collapse_edge(joining->other);
        int guard = 0;
        // Works backward along the other loop, splitting a piece off the ring for each edge and
        // zipping the two together, until the ring's remaining piece comes directly before b. With
        // three edges, starting from the last, that is two splits; the third edge is joined by the
        // final unslit. The previous halfedge is read first because closing the zip changes the
        // links.
        while (b->backward != a && guard++ < walk_limit) {
            HALFEDGE_s* before = b->backward;
            EUL_split_edge(a);
            a = a->forward;
            forget_edge_trial(b->edge);
            EUL_close_zip(b, false);
            b = before;
        }
        forget_edge_trial(b->edge);
        MOD_g_unslit_edge(a, b);
        return true;
    }
    // With vertices on both loops, each is first collapsed to a single closed edge, so that the
    // zip has just one pair of edges to join.
    for (LOOP_s* l : {first, second}) {
        int guard = 0;
        while (l->halfedge->forward != l->halfedge && guard++ < walk_limit)
            EUL_g_collapse_edge(l->halfedge->edge, true);
    }
    HALFEDGE_s* joining = EUL_add_edge_kill_loop(first->halfedge, second->halfedge);
    if (joining->other->vertex != nullptr && joining->other->vertex->point == nullptr)
        EUL_collapse_edge(joining->other);
    else
        EUL_collapse_edge(joining);
    // Joining the loops and collapsing the joining edge must leave the face with two loops again.
    // Both are dereferenced just below, so a face with fewer is reported and refused here.
    if (face->loop == nullptr || face->loop->next == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "Zipped loops left no second loop in $=node", face);
        return false;
    }
    HALFEDGE_s* k1 = face->loop->halfedge;
    HALFEDGE_s* k2 = face->loop->next->halfedge;
    forget_edge_trial(k2->edge);
    MOD_g_unslit_edge(k2, k1);
    return true;
}

}  // namespace

// The former seam is returned so that a caller can put it back; passing null brings back
// QTP_loop_type.
LOP_sx_loop_type_seam LOP__set_sx_loop_type_seam(LOP_sx_loop_type_seam seam)
{
    LOP_sx_loop_type_seam old = loop_type_seam;
    loop_type_seam = seam;
    return old;
}

void trim_edges_at_vertex(VERTEX_s* vertex)
{
    // The halfedges are gathered before the first trim, so the walk round the vertex does not
    // depend on what trimming does to the chain.
    std::vector<HALFEDGE_s*> around;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && static_cast<int>(around.size()) < walk_limit;
         h = h->next_at_vx)
        around.push_back(h);
    for (HALFEDGE_s* h : around)
        if (h->edge != nullptr) LOP__trim_edge(h);
}

// Relaxes the end vertex of the edge onto the trial surfaces of the two faces beside it and
// measures how far it would travel. The limit is five times the offset: with a distance of 2, a
// move of 12 is far and one of 9 is not, while with a distance of 0 a move of any length is far.
// Missing faces, trial data or a failed solve answer false, and the caller then keeps the edge.
bool vertex_moves_far(EDGE_s* edge, double distance)
{
    HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr || h->other == nullptr || h->vertex == nullptr || h->vertex->point == nullptr) return false;
    // Going across from the partner leads back to the halfedge's own face, so f1 is the near side
    // of the edge and f2 the far side.
    FACE_s* f1 = face_across(h->other);
    FACE_s* f2 = face_across(h);
    if (f1 == nullptr || f2 == nullptr) return false;
    const LOP_trial_record* t1 = LOP_get_trial_data(LOP_as_node(f1));
    const LOP_trial_record* t2 = LOP_get_trial_data(LOP_as_node(f2));
    if (t1 == nullptr || t2 == nullptr || t1->geometry == nullptr || t2->geometry == nullptr) return false;
    const vector at = h->vertex->point->pvec;
    REL_two_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate.first, t1->geometry, at, 0, NULL_DOUBLE) == nullptr ||
        REL_est_parms_on_surface(&estimate.second, t2->geometry, at, 0, NULL_DOUBLE) == nullptr)
        return false;
    svec a{}, b{};
    int status = 0;
    if (!REL_to_two_surfaces(&a, &b, &status, 0, &estimate)) return false;
    return LOP_distance(a.pvec, at) > 5 * std::fabs(distance);
}

// Looks for the first two surviving edges and asks whether the faces beyond them lie on the same
// surface, so that they can become one face. The search stops at the second survivor, so a third
// goes unnoticed; the caller has refused three beforehand. The outputs may be set even when the
// answer is false, so they mean something only on true.
bool face_is_mergeable(HALFEDGE_s** first, HALFEDGE_s** second, LOOP_s* loop)
{
    constexpr const char* routine = "face_is_mergeable";
    *first = *second = nullptr;
    for (HALFEDGE_s* h : EUL__fins_of_loop(loop)) {
        if (!survives(h, routine)) continue;
        (*first == nullptr ? *first : *second) = h;
        if (*second != nullptr) break;
    }
    if (*second == nullptr) return false;
    const FACE_s* a = face_across(*first);
    const FACE_s* b = face_across(*second);
    // A neighbour with a face record takes part in the repair itself, so nothing is merged into
    // it.
    if (a == nullptr || b == nullptr || LOP_sx_face_data_of(a) != nullptr || LOP_sx_face_data_of(b) != nullptr)
        return false;
    if (a->surface == nullptr || b->surface == nullptr || DS_node_type(a->surface) != DS_node_type(b->surface))
        return false;
    if (a->sense == b->sense && COI_duplicate_surface(a->surface, b->surface, NULL_DOUBLE)) return true;
    const int c = COI_surface_surface(a->surface, b->surface);
    return (c == 1 && a->sense != b->sense) || (c == 0 && a->sense == b->sense);
}

// Spreads from face to face, starting across the first loop, and answers false as soon as it meets
// the second loop. True means that the two sides hang together just through the face being
// deleted. A face enters the queue once, so the search ends even where faces surround each other.
bool loops_separated(LOOP_s* first, LOOP_s* second)
{
    std::vector<FACE_s*> seen, queue;
    const auto see = [&](FACE_s* f) {
        if (f == nullptr) return;
        for (FACE_s* s : seen)
            if (s == f) return;
        seen.push_back(f);
        queue.push_back(f);
    };
    for (HALFEDGE_s* h : EUL__fins_of_loop(first))
        if (h->edge != nullptr) see(face_across(h));
    for (std::size_t next = 0; next < queue.size() && next < static_cast<std::size_t>(walk_limit); ++next) {
        for (LOOP_s* l : loops_of(queue[next])) {
            const std::vector<HALFEDGE_s*> fins = EUL__fins_of_loop(l);
            if (fins.empty() || fins.front()->edge == nullptr) continue;
            // An edge of a hole is still tested against the second loop, but the search does not
            // go on through it to the face beyond.
            const bool hole = loop_type(l) == QTP_loop_simple_negative;
            for (HALFEDGE_s* h : fins) {
                if (h->edge == nullptr || h->other == nullptr) continue;
                LOOP_s* across = h->other->loop;
                if (across == second) return false;
                // The first loop is not crossed, since behind it lies the face being deleted, and
                // passing through that would connect the two sides every time.
                if (across != nullptr && across != first && !hole) see(across->face);
            }
        }
    }
    return true;
}

// Reduces the loop step by step: two surviving edges between matching surfaces merge the
// neighbours, otherwise edges collapse until two are left, those two become one, and a loop of one
// edge goes with its face. The count m follows each collapse and steers the later stages; s stays
// as counted, since the reduction loop collapses no survivor.
bool delete_single_loop_face(LOOP_s* loop, LIST_s* faces, replace_data* rd)
{
    constexpr const char* routine = "delete_single_loop_face";
    FACE_s* face = loop->face;
    const int face_tag = DS_tag_of_node(face);
    double d = 0.0;
    // The offset matters just for operations of kind 0; otherwise, and for a face without an
    // offset record, d stays 0.
    if (rd->kind == 0)
        if (const auto* offset = static_cast<const LOP_surf_offset*>(DS_find_ephemeral(face, LOP_eph_surf_offset)))
            d = offset->distance;

    int m = 0, s = 0;
    for (HALFEDGE_s* h : EUL__fins_of_loop(loop)) {
        if (h->edge == nullptr) continue;
        ++m;
        if (survives(h, routine)) ++s;
    }
    if (s > 2) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Can't delete face - failing");
        return false;
    }

    HALFEDGE_s *a = nullptr, *b = nullptr;
    if (face_is_mergeable(&a, &b, loop)) {
        EDGE_s* second_edge = b->edge;
        // Killing the first edge can take the second with it. Its tag is noted beforehand and must
        // still name the same node, because the pointer alone cannot tell a live edge from a dead
        // one.
        const int second_tag = DS_tag_of_node(second_edge);
        for (HALFEDGE_s* h : {a, b}) {
            if (h == b && DS_node_of_tag(second_tag) != LOP_as_node(second_edge)) break;
            VERTEX_s* ends[2] = {h->vertex, h->other->vertex};
            const int end_tags[2] = {ends[0] != nullptr ? DS_tag_of_node(ends[0]) : 0,
                                     ends[1] != nullptr ? DS_tag_of_node(ends[1]) : 0};
            LOP_kill_redundant_edge(h->other, nullptr, false);
            // An end vertex may have died with the edge, so its tag is looked up before it is
            // touched. A live one is killed just when no longer needed, and tag 0 stands for an
            // end without a vertex.
            for (int k = 0; k < 2; ++k)
                if (end_tags[k] != 0 && DS_node_of_tag(end_tags[k]) == LOP_as_node(ends[k]) &&
                    LOP_vertex_is_redundant(ends[k], false, false))
                    LOP__kill_vertex(ends[k]);
            // The entry may have been cleared already, as delete_whole_face does; a face that is
            // not found is ignored here.
            if (LOP_live_face(face_tag) != face) clear_list_entry(faces, face);
        }
        return true;
    }

    if (m > 2) {
        // The first surviving halfedge from the loop's second on.
        HALFEDGE_s* p = nullptr;
        HALFEDGE_s* start = loop->halfedge->forward;
        HALFEDGE_s* h = start;
        for (int k = 0; k < m && p == nullptr; ++k, h = h->forward)
            if (survives(h, routine)) p = h;
        // The anchor p is never collapsed, as the walk starts after it and ends on reaching it.
        // With no survivor the loop's own first halfedge serves, so a loop of four doomed edges
        // loses two and stops at m = 2. Five edges with two survivors lose the three others.
        if (p == nullptr) p = loop->halfedge;
        h = p->forward;
        for (int k = 0; m > 2 && h != p && k < walk_limit; ++k) {
            // Taken before the collapse, which removes h from the loop.
            HALFEDGE_s* next = h->forward;
            if (!survives(h, routine)) {
                EDGE_s* edge = h->edge;
                // The end to keep is chosen by the tolerances the ends have
                // before both are given the operation's.
                const bool keep_first = keeps_halfedge_end(edge);
                VERTEX_s* v1 = edge->halfedge->vertex;
                VERTEX_s* v2 = edge->halfedge->other->vertex;
                if (v1->point != nullptr && v2->point != nullptr) {
                    // Both ends move to the middle; logged first, so that a
                    // rollback puts them back.
                    const vector mid = 0.5 * (v1->point->pvec + v2->point->pvec);
                    DS_log_if_old(LOP_as_node(v1->point));
                    DS_log_if_old(LOP_as_node(v2->point));
                    v1->point->pvec = mid;
                    v2->point->pvec = mid;
                }
                // A null, zero or negative tolerance leaves the vertices with the tolerances they
                // have.
                if (rd->tolerance != NULL_DOUBLE && rd->tolerance > 0) {
                    MOD_set_vertex_tol(v1, rd->tolerance);
                    MOD_set_vertex_tol(v2, rd->tolerance);
                }
                collapse_keeping(edge, keep_first);
                --m;
            }
            h = next;
        }
    }

    HALFEDGE_s* first = loop->halfedge;
    // With the same loop beyond both edges, joining them would leave an edge with that loop on
    // both sides. As neither survives, one is collapsed instead and the other goes as a single
    // closed edge.
    if (m == 2 && s == 0 && first->other->loop == first->forward->other->loop) {
        collapse_by_tolerance(first->forward->edge);
        m = 1;
    }
    if (m == 2) {
        HALFEDGE_s* p3 = loop->halfedge;
        HALFEDGE_s* p4 = p3->forward;
        EDGE_s* kept = p4->edge;
        VERTEX_s* ends[2] = {p4->vertex, p3->vertex};
        // Read before the unslit, together with the edge and its vertices, because p3, p4 and the
        // face are gone after it.
        const bool on_curve = edge_record(p4, routine)->on_curve != 0;
        forget_edge_trial(kept);
        for (VERTEX_s* v : ends) {
            LOP_remove_trial_pt_on_vx(v);
            clear_smooth_marker(v);
        }
        EUL_unslit_edge(p3);
        // The joined edge stays just when both edges survived and it lies on its curve, the
        // operation is not of kind 0, or its vertex stays near. In the other cases, one survivor
        // included, it collapses to a vertex. Edges are trimmed only round vertices that have a
        // tolerance.
        if (s > 1 && (on_curve || rd->kind != 0 || !vertex_moves_far(kept, d))) {
            for (VERTEX_s* v : ends)
                if (v->tolerance != NULL_DOUBLE) trim_edges_at_vertex(v);
            return true;
        }
        VERTEX_s* at = collapse_by_tolerance(kept);
        if (at->tolerance != NULL_DOUBLE) trim_edges_at_vertex(at);
        return true;
    }
    // Reached with m = 0, for instance, when the loop has no edge at all.
    if (m != 1) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Cannot delete face");
        return false;
    }

    HALFEDGE_s* only = loop->halfedge;
    if (only->vertex == nullptr) {
        EUL_kill_ring_face(only->other);
    } else if (halfedges_at(only->vertex) >= 3) {
        EUL_kill_edge_face(only->other);
    } else {
        EUL_kill_vertex_make_ring(only->vertex);
        EUL_kill_ring_face(only->other);
    }
    return true;
}

bool delete_whole_face(FACE_s* face, LIST_s* faces, replace_data* rd)
{
    constexpr const char* routine = "delete_whole_face";
    LOP_sx_face_data* record = LOP_sx_face_data_of(face);
    if (record == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "No face data");
        return false;
    }
    record->n_loops = static_cast<int>(loops_of(face).size());
    // A miss is just a warning and the deletion goes on. After a split both halves come through
    // here without an entry: the new face never had one and the old one's is already cleared.
    if (!clear_list_entry(faces, face))
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Face is not in falist");

    // The loops by type; a loop that cannot be deleted stops the deletion
    // before anything changes.
    std::vector<LOOP_s*> holes, vertex_loops, wire_loops;
    if (record->n_loops > 1) {
        // Reset so that a face without a simple positive loop does not go on with an outer loop
        // noted earlier.
        record->peripheral = nullptr;
        for (LOOP_s* l : loops_of(face)) {
            const int type = loop_type(l);
            if (type == QTP_loop_simple_positive) {
                record->peripheral = l;
            } else if (type == QTP_loop_simple_negative) {
                // A hole that must keep its degenerate point is not put in the list, so it stays
                // in the face and counts among the loops left at the end. Types from 0 to
                // QTP_loop_rubber that no branch names stay as well.
                if (!hole_holds_degeneracy(l, face->surface)) holes.push_back(l);
            } else if (type == QTP_loop_isolated_vr) {
                vertex_loops.push_back(l);
            } else if (type == QTP_loop_wire) {
                wire_loops.push_back(l);
            } else if (type == QTP_loop_rubber) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Rubber loop in face - failing");
                return false;
            } else if (type > QTP_loop_rubber || type < 0) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "Spurious return from QTP_loop_type - failing");
                return false;
            }
        }
    } else if (face->loop != nullptr) {
        // A single loop is the outer one whatever its type, so it is not classified.
        record->peripheral = face->loop;
    }

    // The wire shrinks edge by edge until its halfedge has no edge left; what remains is a lone
    // vertex, which the vertex loop operator can remove.
    for (LOOP_s* l : wire_loops) {
        int guard = 0;
        while (l->halfedge->edge != nullptr && guard++ < walk_limit) EUL_g_collapse_edge(l->halfedge->edge, true);
        EUL_kill_vertex_loop(l);
        --record->n_loops;
    }
    for (LOOP_s* l : vertex_loops) {
        EUL_kill_vertex_loop(l);
        --record->n_loops;
    }

    if (record->peripheral != nullptr && record->n_loops > 1) {
        FACE_s* receiving = nullptr;
        // The face beyond the surviving outer edge is the one that closes over the gap, so it
        // takes over the holes. Without a survivor there is none, and holes with a surfaced
        // neighbour stay where they are.
        if (EDGE_s* survivor = surviving_edge_of_loop(record->peripheral))
            for (HALFEDGE_s* h : EUL__fins_of_loop(record->peripheral))
                if (h->edge == survivor) receiving = face_across(h);
        for (LOOP_s* hole : holes) {
            const FACE_s* across = face_across(hole->halfedge);
            if (across != nullptr && across->surface != nullptr) {
                if (receiving == nullptr) continue;
                EUL_transfer_loop(hole, receiving);
                clear_loop_smooth_markers(hole);
                --record->n_loops;
                continue;
            }
            // A hole with no surfaced face beyond it is joined to the outer loop instead. Its
            // edges are marked to go first, so that they do not count as survivors of the combined
            // loop.
            for (HALFEDGE_s* h : EUL__fins_of_loop(hole)) {
                LOP_sx_edge_data* c = LOP_sx_edge_data_of(h->edge);
                if (c == nullptr) {
                    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "No edge data on periph edge");
                    return false;
                }
                c->kind = LOP_sx_edge_goes;
            }
            HALFEDGE_s* joined = EUL_add_edge_kill_loop(record->peripheral->halfedge, hole->halfedge);
            // The joining edge is new and has no record, and edge_record unwinds when one is
            // missing.
            give_edge_record(joined->edge, LOP_sx_edge_goes);
            --record->n_loops;
        }
    }

    // Spurs, then one bridge, in each loop with edges.
    for (LOOP_s* l : loops_of(face)) {
        if (l->halfedge == nullptr || l->halfedge->edge == nullptr) continue;
        // One spur goes per pass, because removing it can lay bare the next: a chain of three
        // edges takes three passes from its tip inward. The test on forward and backward leaves
        // out a loop of just one edge seen from both sides.
        for (int guard = 0; guard < walk_limit; ++guard) {
            HALFEDGE_s* spur = nullptr;
            for (HALFEDGE_s* h : EUL__fins_of_loop(l))
                if (h->edge != nullptr && h->other != nullptr && h->other->loop == l && h->other != h &&
                    (h->other == h->forward || h->other == h->backward) && h->forward != h->backward) {
                    spur = h;
                    break;
                }
            if (spur == nullptr) break;
            // The vertex killed is the free tip: when the partner follows the halfedge, the
            // halfedge ends there, otherwise the partner does.
            EUL_kill_edge_vertex(spur->other == spur->forward ? spur->vertex : spur->other->vertex);
        }
        // An edge with this loop on both sides that is no spur holds two parts of the loop
        // together, so killing it splits the loop. The search stops there because the list of
        // halfedges is then out of date.
        for (HALFEDGE_s* h : EUL__fins_of_loop(l))
            if (h->edge != nullptr && h->other != nullptr && h->other != h && h->other->loop == l) {
                EUL_kill_edge_make_loop(h);
                ++record->n_loops;
                break;
            }
    }

    const std::vector<LOOP_s*> left = loops_of(face);
    // Counted afresh from the face, which replaces the running count of the steps above.
    record->n_loops = static_cast<int>(left.size());
    if (left.size() == 1) return delete_single_loop_face(left[0], faces, rd);
    if (left.size() != 2) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Cannot delete face");
        return false;
    }
    bool split = true;
    if (record->piece != 0) {
        HALFEDGE_s* h1 = left[0]->halfedge;
        HALFEDGE_s* h2 = left[1]->halfedge;
        const FACE_s* a1 = face_across(h1);
        const FACE_s* a2 = face_across(h2);
        // Two rings whose neighbours both have face records are joined directly; other pairs of a
        // piece go on to the split.
        if (is_ring(h1) && is_ring(h2) && a1 != nullptr && a2 != nullptr && LOP_sx_face_data_of(a1) != nullptr &&
            LOP_sx_face_data_of(a2) != nullptr) {
            forget_edge_trial(h2->edge);
            MOD_g_unslit_edge(h1, h2);
            return true;
        }
    } else {
        const int t1 = loop_type(left[0]), t2 = loop_type(left[1]);
        // The loops must wind in opposite directions, like the two borders of a band round a
        // cylinder. Two unsigned or two non-separating loops are taken as well; other pairs are
        // refused.
        const bool winding = (t1 == QTP_loop_winding_positive && t2 == QTP_loop_winding_negative) ||
                             (t1 == QTP_loop_winding_negative && t2 == QTP_loop_winding_positive);
        const bool unsigned_pair = t1 == QTP_loop_simple_unsigned && t2 == QTP_loop_simple_unsigned;
        const bool non_sep = t1 == QTP_loop_single_non_sep && t2 == QTP_loop_single_non_sep;
        if (!winding && !unsigned_pair && !non_sep) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "Cannot delete face");
            return false;
        }
        // Sides that meet just through this face are zipped together; sides connected elsewhere
        // need the split.
        split = !loops_separated(left[0], left[1]);
        if (!split) return zip_loops(face, left[0], left[1]);
    }
    // Split: the first loop becomes a face of its own and each goes in turn.
    FACE_s* other = EUL_add_face_kill_loop(left[0]);
    record->n_loops = 1;
    // The second face needs a record of its own, since the nested call refuses a face without one.
    // It inherits the offset.
    attach_face_data(other, 1, record->offset);
    if (LOP_sx_face_data* own = LOP_sx_face_data_of(other)) {
        own->n_loops = 1;
        own->peripheral = other->loop;
    }
    // Both deletions run and are combined afterwards, so a failure of the first does not skip the
    // second.
    const bool first_gone = delete_whole_face(face, faces, rd);
    const bool second_gone = delete_whole_face(other, faces, rd);
    return first_gone && second_gone;
}
