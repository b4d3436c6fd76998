// LOP_GROW: heals a wound by growing the faces round it over the hole.
// Where two segment surfaces meet, a new edge is laid along their
// intersection: it either cuts the rubber face into two smaller wounds
// (`add_edge_hole`) or cuts off a new face that takes one segment's surface
// and the segment out of the wound (`add_face_reduce_hole`). When one
// segment is left the rubber face takes its surface. A rubber face with two
// loops is grown between its loops (`LOP__grow_2_loops`).
//
// Invariants:
//  - a wound's segment count (its member tag's class) equals the number of
//    its segments after every step;
//  - the grow box only grows, within one call of
//    `LOP__grow_over_holes_on_body`: 1.5 times on entry, at most once more 5
//    times per wound;
//  - every face growing makes is entered into the operation's class-1 face
//    set (class 4); edges made or lengthened in the neighbouring faces carry
//    the grown-edge mark (class 47, one byte 1) for the face deletion to
//    collect;
//  - every wound face set is deleted once its wound is healed.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/qtp.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ass.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_GROW";
// Upper bound for the walks over rings and chains, so that a ring which never comes back to its
// start ends the loop instead of hanging it. It is a stop, not a size that real models are
// expected to reach.
constexpr int walk_limit = 100000;
constexpr int code_grow_parent = 50;
constexpr int code_grow_child = 52;


// Tags of a set form a ring through `forward`; a null link or a link to itself means one tag,
// hence one halfedge. Callers use this before treating the first halfedge as the whole segment.
bool single_halfedge(const HALFEDGE_SET_s* s) { return s->tag->forward == nullptr || s->tag->forward == s->tag; }

// Reads the count stored in the member tag and does not walk the ring, so it is right only while
// each step that adds, merges or moves segments refreshes it, for instance through `recount`. A
// wound without a tag counts as empty.
int segment_count(const FACE_SET_s* wound) { return wound->tag == nullptr ? 0 : wound->tag->class_; }
FACE_s* rubber_face_of(const FACE_SET_s* wound)
{
    return wound->tag == nullptr ? nullptr : reinterpret_cast<FACE_s*>(wound->tag->node);
}
HALFEDGE_SET_s* first_segment(const FACE_SET_s* wound) { return LOP_find_he_set_of_class(wound, LOP_set_segment); }

// Takes a snapshot of the segment ring, in ring order from the first segment. The ring may end in
// null or close on its first member. The pointers stay valid only until a step frees or merges one
// of the segments.
std::vector<HALFEDGE_SET_s*> segments_of(const FACE_SET_s* wound)
{
    std::vector<HALFEDGE_SET_s*> out;
    HALFEDGE_SET_s* first = first_segment(wound);
    for (HALFEDGE_SET_s* s = first; s != nullptr && out.size() < walk_limit;) {
        out.push_back(s);
        s = s->next;
        if (s == first) break;
    }
    return out;
}

// The twin is reached through the segment's partner set, so it can be asked for only while the
// wound still has a segment to start from. Null means the wound has no twin.
FACE_SET_s* twin_wound_of(const HALFEDGE_SET_s* segment)
{
    return segment->co_he_set == nullptr ? nullptr : segment->co_he_set->fa_set;
}

void fail_severe(const char* routine, int code, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_severe, code, message);
}

void require_circuit(const FACE_SET_s* wound, const char* routine)
{
    if (wound == nullptr || LOP_wound_circuit(wound) == nullptr) fail_severe(routine, 0, "Failed to find halfedge set");
}

// The class-1 face set of the operation, through the wound's circuit.
FACE_SET_s* operation_face_set(const FACE_SET_s* wound)
{
    HALFEDGE_SET_s* circuit = LOP_wound_circuit(wound);
    return circuit == nullptr ? nullptr : circuit->fa_set;
}

// Without a circuit there is no operation face set to enter the face into, and the call does
// nothing. The wound must therefore still hang on its circuit when a new face is entered.
void enter_grown_face(const FACE_SET_s* wound, FACE_s* face)
{
    FACE_SET_s* set = operation_face_set(wound);
    if (set != nullptr) LOP_add_to_fa_set(set, nullptr, nullptr, 4, LOP_as_node(face));
}

// A copy of the branch's curve attached to the edge, which is turned to run
// with it; the edge's tolerance cleared and its curve trimmed.
void attach_branch(EDGE_s* edge, const LOP_junction_record& rec, const char* routine)
{
    // The edge gets its own permanent copy, so the record's curve stays usable afterwards:
    // `add_edge_hole` and `add_face_reduce_hole` pass the same record on to the twin's cut.
    node* copy = GDS_copy_with_dependents(rec.start.curve, DS_permanent);
    if (edge->curve != nullptr) MOD_unattach_geometry(LOP_as_node(edge), true);
    if (copy == nullptr || MOD_attach_geometry(LOP_as_node(edge), copy, 1) != MOD_done)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Couldnt attach geometry $=node to $=node", copy,
                   edge);
    // The edge runs from its reference fin's partner's vertex to the
    // reference fin's vertex: turn it when the branch runs the other way.
    HALFEDGE_s* ref = edge->halfedge;
    VERTEX_s* end_vx = ref->vertex;
    VERTEX_s* start_vx = ref->other != nullptr ? ref->other->vertex : nullptr;
    if (start_vx != nullptr && end_vx != nullptr && start_vx->point != nullptr && end_vx->point != nullptr) {
        // Both pairings of the ends are summed and the smaller wins. For an edge from x=0 to x=10
        // and a branch from x=10 to x=0, `along` is 10+10=20 and `against` is 0, so the edge is
        // reversed. On a closed edge both ends share one vertex, the sums are equal and the strict
        // comparison leaves the direction alone.
        const double along = LOP_distance(start_vx->point->pvec, rec.start.pvec) + LOP_distance(end_vx->point->pvec, rec.end.pvec);
        const double against =
            LOP_distance(start_vx->point->pvec, rec.end.pvec) + LOP_distance(end_vx->point->pvec, rec.start.pvec);
        if (against < along) EUL_reverse_edge(edge);
    }
    if (edge->tolerance != NULL_DOUBLE) MOD_set_edge_tol(nullptr, edge, NULL_DOUBLE, false, false, false);
    // Trimming comes last, once the curve is attached, the edge's direction is settled and the old
    // tolerance is gone.
    LOP__trim_edge_curve(edge);
}

void attach_point(VERTEX_s* vertex, vector at, const char* routine)
{
    node* point = DS_alloc_node(POINT_nt, 0, DS_permanent, nullptr);
    if (point != nullptr) reinterpret_cast<POINT_s*>(point)->pvec = at;
    if (point == nullptr || MOD_attach_geometry(LOP_as_node(vertex), point, 1) != MOD_done)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Couldnt attach geometry $=node to $=node", point,
                   vertex);
}

// A grown face takes the segment's surface, sense "+", renewed fin curves
// and vertices at its surface's singular points.
void dress_grown_face(FACE_s* face, node* surface, char sense, bool copy, const char* routine)
{
    // With `copy` false the face takes the segment's own surface node; with true it gets a
    // permanent copy. Faces of a twin and the rubber face of a child wound ask for the copy, so
    // that they do not hold the same node as the wound's side.
    node* s = copy ? GDS_copy_with_dependents(surface, DS_permanent) : surface;
    if (face->surface != nullptr) MOD_unattach_geometry(LOP_as_node(face), true);
    if (s == nullptr || MOD_attach_geometry(LOP_as_node(face), s, 1) != MOD_done)
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to attach $=node to $=node", s, face);
    MOD_set_face_sense(face, sense);
    // Points recorded for the old shape of the face are purged before the singular vertices are
    // made, since those depend on the surface that has just been attached. The returned list
    // belongs to this function and is freed here.
    LOP__purge_sps(face);
    if (face->surface != nullptr) {
        LIST_s* made = LOP_fix_singular_vertices(face);
        if (made != nullptr) LIS_free(made);
    }
}

// The rubber halfedge ending at the vertex (a spur's outgoing fin).
HALFEDGE_s* halfedge_ending_at(VERTEX_s* vertex, LOOP_s* loop)
{
    // `EUL_make_edge_vertex` hands back the new vertex, not a halfedge, so callers come here for
    // the halfedge that runs to it. The test on the loop keeps out halfedges of other faces that
    // end at the same vertex.
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr; h = h->next_at_vx)
        if (h->vertex == vertex && h->loop == loop) return h;
    return nullptr;
}

void recount(FACE_SET_s* wound)
{
    // Walks the ring and stores its length in the tag, which `segment_count` and the driver's loop
    // read. It has to follow a merge or a move of segments, or the driver would choose its next
    // step by an old count.
    if (wound->tag != nullptr) wound->tag->class_ = static_cast<int>(segments_of(wound).size());
}

}  // namespace

// ---------------------------------------------------------------------------
// Marks, classes and small services
// ---------------------------------------------------------------------------

void mark_grown_edge(EDGE_s* edge)
{
    // Marking twice is harmless: an edge that already carries the mark is left as it is, so no
    // second byte is allocated. The branches of `add_face_reduce_hole` can therefore mark an edge
    // without asking whether an earlier step did.
    if (edge == nullptr || DS_find_ephemeral(edge, LOP_eph_coinc_mark) != nullptr) return;
    auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *byte = 1;
    DS_attach_ephemeral(edge, byte, LOP_eph_coinc_mark);
}

void drop_grown_mark(EDGE_s* edge)
{
    if (edge != nullptr) DS_free_any_ephemeral(edge, LOP_eph_coinc_mark);
}

void recount_segments(FACE_SET_s* wound) { recount(wound); }

// Answers 0 for a point inside the edge, 1 for a point at one of its vertices and 2 for anything
// else, within half the linear resolution. Callers depend on these numbers: 0 calls for a split, 1
// for using the existing vertex.
int point_on_edge_class(vector point, EDGE_s* edge)
{
    VERTEX_s* at = nullptr;
    switch (QTP_pvec_on_edge(&at, point, 0.5 * RES_linear(), edge)) {
    case QTP_on_edge_interior: return 0;
    case QTP_on_edge_vertex: return 1;
    default: return 2;
    }
}

// Answers 1 when the point is inside the side edge before the segment, 2 when it is inside the one
// after it, 3 when it is at an end of either or anywhere on another segment's side edge, and 0
// when it touches none. The edge before is asked first, so a point inside both gives 1. A missing
// side edge counts as not touched.
int meeting_point_on_side_edges(vector point, HALFEDGE_SET_s* segment)
{
    HALFEDGE_s* before = LOP_set_first_halfedge(segment)->backward;
    const int g = before != nullptr && before->edge != nullptr ? point_on_edge_class(point, before->edge) : 2;
    if (g == 0) return 1;
    if (g == 1) return 3;
    HALFEDGE_s* after = LOP_set_last_halfedge(segment)->forward;
    const int h = after != nullptr && after->edge != nullptr ? point_on_edge_class(point, after->edge) : 2;
    if (h == 0) return 2;
    if (h == 1) return 3;
    int n = 0;
    // The other segments are looked at once the two own side edges are ruled out. A hit here gives
    // 3 even inside an edge, because that edge is not one the caller can split to cut off this
    // segment.
    for (HALFEDGE_SET_s* s = segment->next; s != segment && n < walk_limit; s = s->next, ++n) {
        HALFEDGE_s* side = LOP_set_last_halfedge(s)->forward;
        if (side == nullptr || side->edge == nullptr) continue;
        const int c = point_on_edge_class(point, side->edge);
        if (c == 0 || c == 1) return 3;
    }
    return 0;
}

// Prefers a plane between planes. The segment itself being a plane scores 2 and each plane
// neighbour 1, so 4 is the highest score. For cylinder, plane, plane, cylinder the scan order is
// 1, 2, 3, 0 with scores 3, 3, 1, 1; the strict comparison keeps the earlier of equals and segment
// 1 is picked.
HALFEDGE_SET_s* pick_start_segment(FACE_SET_s* wound)
{
    const std::vector<HALFEDGE_SET_s*> segs = segments_of(wound);
    const int n = static_cast<int>(segs.size());
    if (n <= 0) return nullptr;
    // One segment has to be answered here, because the choice below starts from index 1.
    if (n == 1) return segs[0];
    auto is_plane = [](const HALFEDGE_SET_s* s) {
        node* surface = LOP_segment_surface(s);
        return surface != nullptr && DS_node_type(surface) == PLANE_nt;
    };
    HALFEDGE_SET_s* best = segs[1];
    // Starting below zero lets a wound without any plane still settle on the first segment tried,
    // which scores 0.
    int best_score = -1;
    for (int i = 0; i < n; ++i) {
        HALFEDGE_SET_s* r = segs[(1 + i) % n];
        const int score = (is_plane(r) ? 2 : 0) + (is_plane(r->previous) ? 1 : 0) + (is_plane(r->next) ? 1 : 0);
        if (score > best_score) {
            best_score = score;
            best = r;
        }
        if (score == 4) break;
    }
    return best;
}

// Widens a B-surface by its full parameter span at each end, except that an end of class 3 keeps
// its limit. A range of 0 to 2 becomes -2 to 4, or 0 to 4 when the start is of class 3. Other
// surface types answer false and are not touched.
bool extend_b_surface(node* surface)
{
    if (surface == nullptr || DS_node_type(surface) != B_SURFACE_nt) return false;
    QSU_p_space_class ps{};
    QSU_classify_extended_p_space(&ps, surface);
    auto widen = [](interval range, int start_class, int end_class, double* low, double* high) {
        *low = *high = NULL_DOUBLE;
        // A range without both limits has no span to add, so both outputs stay null.
        if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return;
        const double span = range.high - range.low;
        *low = start_class == 3 ? range.low : range.low - span;
        *high = end_class == 3 ? range.high : range.high + span;
    };
    double ul = 0, uh = 0, vl = 0, vh = 0;
    widen(ps.u, ps.u_start, ps.u_end, &ul, &uh);
    widen(ps.v, ps.v_start, ps.v_end, &vl, &vh);
    const int r = CNS_extend_b_surface_to_box(reinterpret_cast<B_SURFACE_s*>(surface), ul, uh, vl, vh);
    // Results 1 and 3 of the extension count as no success.
    return r != 1 && r != 3;
}

bool extend_hole_b_surfaces(BODY_s* body, FACE_SET_s* wound)
{
    bool extended = false;
    for (HALFEDGE_SET_s* s : segments_of(wound)) {
        node* surface = LOP_segment_surface(s);
        if (surface == nullptr || !DS_validate(surface, B_SURFACE_nt)) continue;
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
                for (FACE_s* f = sh->face; f != nullptr; f = f->next) {
                    // The segment's own surface node is skipped because it is extended by itself
                    // after the scan. A different node that compares 0 or 1 with it is extended as
                    // well, so that faces lying on equal surfaces grow together.
                    if (f->surface == nullptr || f->surface == surface) continue;
                    const int c = COI_surface_surface(f->surface, surface);
                    if (c == 0 || c == 1) extended = extend_b_surface(f->surface);
                }
        extended = extend_b_surface(surface);
    }
    return extended;
}

void strip_fin_curves(FACE_s* face)
{
    for (LOOP_s* l = face->loop; l != nullptr; l = l->next)
        for (HALFEDGE_s* h : EUL__fins_of_loop(l))
            if (h->curve != nullptr) MOD_release_geometry(LOP_as_node(h), true);
}

namespace {

// A tolerant bounded curve of the edge of `h` and of the piece.
bool edge_bcurve(tol_cvec* s, tol_cvec* e, tol_bounded_curve* out, HALFEDGE_s* h)
{
    bool sense = true;
    return QTP_tol_bcurve_of_edge(out, &sense, s, e, h->edge, true) != nullptr;
}

// Tells whether a vertex of the edge lies away from both ends of the piece. Both ends are tried
// because the piece may run either way along the edge. One such vertex is enough for true; a
// vertex without a point is passed over.
bool ends_differ(HALFEDGE_s* h, const LOP_junction_record& piece)
{
    const double half = 0.5 * RES_session_linear();
    HALFEDGE_s* ref = h->edge->halfedge;
    // An edge runs from the vertex of its reference halfedge's partner to the vertex of the
    // reference halfedge, so the end that `h` does not reach is found from whichever of the two
    // `h` is.
    VERTEX_s* other = h == ref ? (ref->other != nullptr ? ref->other->vertex : nullptr) : ref->vertex;
    for (VERTEX_s* v : {h->vertex, other}) {
        if (v == nullptr || v->point == nullptr) continue;
        const double tol = LOP_half_session_if_null(v->tolerance) + half;
        if (LOP_distance(v->point->pvec, piece.start.pvec) > tol && LOP_distance(v->point->pvec, piece.end.pvec) > tol)
            return true;
    }
    return false;
}

bool lies_on(HALFEDGE_s* h, const LOP_junction_record& piece, bool* differ, bool reversed)
{
    *differ = false;
    if (h == nullptr || h->edge == nullptr || !piece.has_curve) return false;
    // The piece's two ends are given as tolerant points without a tolerance of their own. `pc`
    // only points at `ps` and `pe`, so they must live as long as the comparison.
    tol_cvec ps{piece.start.curve, piece.start.pvec, piece.start.t, NULL_DOUBLE, piece.start.pvec};
    tol_cvec pe{piece.end.curve, piece.end.pvec, piece.end.t, NULL_DOUBLE, piece.end.pvec};
    tol_bounded_curve pc{&ps, &pe, NULL_DOUBLE};
    tol_cvec es{}, ee{};
    tol_bounded_curve ec{};
    if (!edge_bcurve(&es, &ee, &ec, h)) return false;
    // `reversed` swaps which curve is compared against which; it does not turn a curve round.
    // Results 0 and 1 both count as lying on, and `differ` is worked out only then.
    const int r = reversed ? COI_bcurve_bcurve_apprx(&ec, &pc) : COI_bcurve_bcurve_apprx(&pc, &ec);
    if (r != 0 && r != 1) return false;
    *differ = ends_differ(h, piece);
    return true;
}

}  // namespace

bool edge_lies_on_bcurve(bool* differ, HALFEDGE_s* h, const LOP_junction_record& piece)
{
    return lies_on(h, piece, differ, false);
}

bool edge_lies_on_bcurve_reversed(bool* differ, HALFEDGE_s* h, const LOP_junction_record& piece)
{
    return lies_on(h, piece, differ, true);
}

// Looks for an edge at the end vertex of `h` that already runs along the piece, and answers that
// edge's halfedge in the same face as `h`. The first hit wins. `reversed_only` tells that the
// plain comparison failed and the swapped one succeeded, which callers trust less when the ends
// differ too.
HALFEDGE_s* find_face_edge_on_curve(bool* differ, bool* reversed_only, HALFEDGE_s* h,
                                    const LOP_junction_record& piece)
{
    *differ = *reversed_only = false;
    if (h == nullptr || h->vertex == nullptr || h->loop == nullptr) return nullptr;
    FACE_s* face = h->loop->face;
    int n = 0;
    for (HALFEDGE_s* at = h->vertex->halfedge; at != nullptr && n < walk_limit; at = at->next_at_vx, ++n) {
        if (at->edge == nullptr) continue;
        // The chain at the vertex may give a halfedge on the other side of the edge, so the edge's
        // whole ring is searched for the one in the wanted face.
        for (HALFEDGE_s* g : EUL__ring_of(at->edge)) {
            if (g->loop == nullptr || g->loop->face != face) continue;
            bool d = false;
            if (edge_lies_on_bcurve(&d, g, piece)) {
                *differ = d;
                return g;
            }
            if (edge_lies_on_bcurve_reversed(&d, g, piece)) {
                *differ = d;
                *reversed_only = true;
                return g;
            }
        }
    }
    return nullptr;
}

bool relax_point_onto_edge_curve(cvec* out, vector point, EDGE_s* edge)
{
    bool sense = true;
    node* curve = QTP_unbounded_curve_of_edge(&sense, edge);
    if (curve == nullptr) return false;
    // An edge without a tolerance takes the point unchanged, with a null parameter. A tolerant
    // edge needs the point brought onto its curve, within the edge's tolerance, and this can fail;
    // the output is then not to be used.
    if (edge->tolerance == NULL_DOUBLE) {
        *out = cvec{curve, point, NULL_DOUBLE};
        return true;
    }
    return COI_pvec_curve_apprx(out, point, curve, LOP_half_session_if_null(edge->tolerance), true);
}

// Removes the edge of `h`, joining the faces on its two sides, then clears away the following
// edges that have the joined loop on both sides, up to the edge of `last`. `add_face_reduce_hole`
// uses it to melt the piece cut from a neighbouring face into the rubber face.
bool kill_new_edge_face(HALFEDGE_s* h, HALFEDGE_s* last)
{
    // Mark, curve and tags must go before the edge is killed, because afterwards `h` and its edge
    // can no longer be reached. For the same reason `next` and `at_last` are read beforehand.
    drop_grown_mark(h->edge);
    if (h->edge->curve != nullptr) MOD_release_geometry(LOP_as_node(h->edge), true);
    LOP_kill_he_tags(LOP_as_node(h));
    if (h->other != nullptr) LOP_kill_he_tags(LOP_as_node(h->other));
    HALFEDGE_s* next = h->forward;
    const bool at_last = h == last;
    EUL_kill_edge_face(h);
    if (at_last) return true;
    int n = 0;
    for (HALFEDGE_s* g = next; g != nullptr && n < walk_limit; ++n) {
        // An edge with two different loops, or with no partner, is a real boundary again, and the
        // clearing ends there.
        if (g->other == nullptr || g->other->loop != g->loop) break;
        // At the tip of a spur the next halfedge is the partner of `g`, on the very edge about to
        // be merged away. The walk then steps on from the partner, so that `after` outlives the
        // merge.
        HALFEDGE_s* after = g->forward == g->other ? g->other->forward : g->forward;
        // The end test is made before the merge for the same reason: `g` and its partner are gone
        // afterwards.
        const bool stop = g == last || g->other == last;
        LOP_kill_he_tags(LOP_as_node(g));
        LOP_kill_he_tags(LOP_as_node(g->other));
        drop_grown_mark(g->edge);
        LOP_merge_edge(g->edge);
        if (stop) break;
        g = after;
    }
    return true;
}

// A periodic curve between the same ends can run either way round, and the wrong choice makes the
// face's loops faulty. The function tries turning the first curve, then the second, then both, and
// keeps the first setting that cures the check. If none does, the curves end as they began.
void orient_closed_junction_curves(node* c1, node* c2, EDGE_s* e1, EDGE_s* e2, FACE_s* face)
{
    node* on1 = e1 != nullptr ? e1->curve : nullptr;
    node* on2 = e2 != nullptr ? e2->curve : nullptr;
    auto periodic = [](node* c) { return c != nullptr && QCU_classify_curve(LOP_basis_curve(c)) == QCU_periodic; };
    const bool p1 = periodic(c1 != nullptr ? c1 : on1);
    const bool p2 = periodic(c2 != nullptr ? c2 : on2);
    if (!p1 && !p2) return;
    // Only the fourth test is switched on; its result 14 is the one fault looked for. The face
    // must already have its surface and the edges their curves, which is why the caller comes here
    // after dressing the face.
    const QTP_check_tests loops{0, 0, 0, 1, 0};
    auto faulty = [&] { return QTP_check_face(nullptr, face, false, loops, nullptr) == 14; };
    if (!faulty()) return;
    // A junction curve and its copy on the edge turn together (one junction
    // curve serving both edges turns once).
    auto turn = [&](bool f1, bool f2) {
        // Each distinct node has to be turned once per call, as a second turn would cancel the
        // first. With `c1` equal to `c2` and both flags set, the last line is held back; with only
        // the second flag set it does the turning.
        if (f1 && on1 != nullptr) LOP_log_curve_change(on1);
        if (f2 && on2 != nullptr && on2 != on1) LOP_log_curve_change(on2);
        if (f1 && c1 != nullptr && c1 != on1) LOP_log_curve_change(c1);
        if (f2 && c2 != nullptr && c2 != on2 && !(f1 && c2 == c1)) LOP_log_curve_change(c2);
    };
    const std::vector<std::pair<bool, bool>> tries = {{true, false}, {false, true}, {true, true}};
    for (auto [f1, f2] : tries) {
        if ((f1 && !p1) || (f2 && !p2)) continue;
        turn(f1, f2);
        if (!faulty()) return;
        // The same call again undoes the trial, so the next attempt starts from the original
        // directions.
        turn(f1, f2);
    }
}

// ---------------------------------------------------------------------------
// Cutting the rubber face
// ---------------------------------------------------------------------------

namespace {

// Whether the edge of the segment's single halfedge coincides with the
// junction curve, under `RES_linear` set to its half plus the edge
// tolerance; a refused setting counts as no.
bool edge_coincides(HALFEDGE_s* h, const LOP_junction_record& rec)
{
    if (h->edge == nullptr || !rec.has_curve) return false;
    bool sense = true;
    cvec s{}, e{};
    const bounded_curve bc = QTP_bcurve_of_edge(&sense, &s, &e, h->edge, true);
    if (bc.start == nullptr || bc.end == nullptr) return false;
    // The edge's own tolerance is added to half the resolution for the comparison, so a tolerant
    // edge is matched as loosely as it is defined.
    RES_linear_scope scope(0.5 * RES_linear() + LOP_half_session_if_null(h->edge->tolerance));
    if (!scope.accepted()) return false;
    const int r = COI_cvecs_cvecs_apprx(bc.start, bc.end, &rec.start, &rec.end);
    return r == 0 || r == 1;
}

// The twin side's cut of `add_edge_hole`: an edge between the partners of
// the last halfedges of C's twin and A's twin carrying the curve flipped.
FACE_s* cut_twin(HALFEDGE_SET_s* A, HALFEDGE_SET_s* C, const LOP_junction_record& rec, int code)
{
    HALFEDGE_SET_s* tc = C->co_he_set;
    HALFEDGE_SET_s* ta = A->co_he_set;
    if (tc == nullptr || ta == nullptr) return nullptr;
    // The twin's loop runs the opposite way, so the cut that the wound makes between first
    // halfedges is made here between the partners of last halfedges.
    HALFEDGE_s* p = EUL_make_edge_face(LOP_set_last_halfedge(tc)->other, LOP_set_last_halfedge(ta)->other);
    FACE_s* face = p->other->loop->face;
    LOP__purge_sps(face);
    if (code == 2) {
        EUL_collapse_edge(p);
        return face;
    }
    LOP_junction_record flipped = rec;
    // The curve is reversed into a temporary copy and the two ends are swapped to go with it.
    // `attach_branch` then makes its own permanent copy, so nothing in the model refers to the
    // temporary one.
    flipped.start.curve = GDS_reverse(rec.start.curve, true, DS_temporary);
    flipped.end.curve = flipped.start.curve;
    std::swap(flipped.start, flipped.end);
    attach_branch(p->edge, flipped, "add_edge_hole");
    return face;
}

}  // namespace

// A comes before B in the ring and D after C; B and C may be one segment, and so may A and D.
// Answers 0 when the wound changed, 1 when this cut is not possible and 2 when a larger box might
// help. After a cut the wound keeps B to C and a new wound gets D to A.
int add_edge_hole(HALFEDGE_SET_s* A, HALFEDGE_SET_s* B, HALFEDGE_SET_s* C, HALFEDGE_SET_s* D, const box& b,
                  bool accept_whole_curve)
{
    constexpr const char* routine = "add_edge_hole";
    FACE_SET_s* wound = B->fa_set;
    require_circuit(wound, routine);
    FACE_SET_s* twin = twin_wound_of(B);
    if (twin != nullptr) require_circuit(twin, routine);

    LOP_junction_record rec{};
    find_edge_curve_between_junctions(&rec, B, C, b, accept_whole_curve);
    switch (rec.code) {
    case 1: return 2;
    case 0:
    case 3: return 1;
    case 4:
        // Code 4 asks for a merge instead of an edge, which makes sense only when the cut concerns
        // the single segment B and its neighbour D.
        if (B != C) return 1;
        LOP__merge_segments(C, D);
        recount(wound);
        return 0;
    default: break;
    }

    if (rec.code == 6 && B == C) {
        // A wound of two segments closed by one whole curve: the segment
        // that lies in one loop of one neighbouring face becomes one edge
        // carrying the curve.
        for (HALFEDGE_SET_s* seg : {B, D}) {
            HALFEDGE_s* first = LOP_set_first_halfedge(seg);
            HALFEDGE_s* last = LOP_set_last_halfedge(seg);
            if (last->loop == nullptr) continue;
            bool one_loop = true;
            int n = 0;
            // Walks the rubber side from the first to the last halfedge and looks across each
            // edge. The segment qualifies only if all its edges border the loop of its last
            // halfedge, since the joins below need one unbroken chain.
            for (HALFEDGE_s* h = first->other; h != nullptr && n < walk_limit; h = h->backward, ++n) {
                if (h->other == nullptr || h->other->loop != last->loop) {
                    one_loop = false;
                    break;
                }
                if (h == last->other) break;
            }
            if (!one_loop) continue;
            EDGE_s* e1 = first->edge;
            const bool is_ref = first == e1->halfedge;
            // The closed curve must run one way seen from B and the other way seen from D.
            // `attach_branch` cannot decide this from the end points of a closed edge, so the
            // direction is set here.
            if ((seg == B && !is_ref) || (seg == D && is_ref)) EUL_reverse_edge(e1);
            std::vector<node*> curves;
            int m = 0;
            // Joins from the last edge back towards the first, so that `first` survives and ends
            // up as the whole chain. Curve, point, tags and mark are taken off before each join,
            // because the join removes the edge and vertex that carry them.
            for (HALFEDGE_s* h = last; h != first && h != nullptr && m < walk_limit; ++m) {
                HALFEDGE_s* previous = h->backward;
                if (h->edge->curve != nullptr) {
                    curves.push_back(h->edge->curve);
                    MOD_detach_keep_geometry(LOP_as_node(h->edge), true);
                }
                VERTEX_s* between = previous->vertex;
                if (between != nullptr && between->point != nullptr) MOD_release_geometry(LOP_as_node(between), true);
                LOP_kill_he_tags(LOP_as_node(h));
                if (h->other != nullptr) LOP_kill_he_tags(LOP_as_node(h->other));
                drop_grown_mark(h->edge);
                EUL_join_edges(h);
                h = previous;
            }
            if (first->edge->curve != nullptr) {
                curves.push_back(first->edge->curve);
                MOD_detach_keep_geometry(LOP_as_node(first->edge), true);
            }
            attach_branch(first->edge, rec, routine);
            LOP_delete_he_set(seg);
            // One of the two segments has gone, so the count is known to be 1, and the driver's
            // loop over this wound ends.
            if (wound->tag != nullptr) wound->tag->class_ = 1;
            // The old curves are deleted only now that the new one is attached. The node is
            // checked for being a live curve before its owner is asked for, and a curve that
            // something else still holds is kept.
            for (node* c : curves)
                if (DS_validate(c, 1001) && LOP_curve_owner(c) == nullptr) MOD_delete_unowned_geom(c);
            return 0;
        }
    }

    // The general case: a new edge from the junction before B to the one
    // after C, unless an existing edge already lies along the curve.
    bool b_coincides = false, a_coincides = false;
    // A segment of one edge that already lies along the curve has no area left to fill: a new edge
    // would double it. The segment is then removed and no face is cut. Code 2 is left out, as no
    // curve is attached for it.
    if (B == C && single_halfedge(B) && rec.code != 2) b_coincides = edge_coincides(LOP_set_first_halfedge(B), rec);
    if (!b_coincides && A == D && single_halfedge(A) && rec.code != 2) a_coincides = edge_coincides(LOP_set_first_halfedge(A), rec);
    if (b_coincides) {
        LOP__remove_segment(B, LOP_set_first_halfedge(B)->other, nullptr);
        return 0;
    }
    if (a_coincides) {
        LOP__remove_segment(A, LOP_set_first_halfedge(A)->other, nullptr);
        return 0;
    }
    HALFEDGE_s* p = EUL_make_edge_face(LOP_set_first_halfedge(B)->other, LOP_set_first_halfedge(D)->other);
    // The new face is read before the edge may be collapsed below, after which `p` must not be
    // used.
    FACE_s* new_face = p->other->loop->face;
    LOP__purge_sps(new_face);
    if (rec.code == 2) {
        EUL_collapse_edge(p);
    } else {
        attach_branch(p->edge, rec, routine);
    }
    FACE_s* twin_face = twin != nullptr ? cut_twin(A, C, rec, rec.code) : nullptr;

    // B and D are freed by their merges: their twins are read first.
    HALFEDGE_SET_s* twin_a = A->co_he_set;
    HALFEDGE_SET_s* twin_b = B->co_he_set;
    HALFEDGE_SET_s* twin_c = C->co_he_set;
    HALFEDGE_SET_s* twin_d = D->co_he_set;
    FACE_SET_s* twin_split = nullptr;
    // The split-off part becomes a wound of the same class on its shell. That is how it gets
    // healed: the driver keeps asking the shell for a wound of this class until none is left.
    FACE_SET_s* split = LOP_create_fa_set(LOP_as_node(new_face->shell), nullptr, wound->class_);
    LOP_add_to_fa_set(split, nullptr, nullptr, 0, LOP_as_node(new_face));
    split->surfaces = wound->surfaces;
    if (twin != nullptr && twin_face != nullptr) {
        twin_split = LOP_create_fa_set(LOP_as_node(twin_face->shell), nullptr, twin->class_);
        LOP_add_to_fa_set(twin_split, nullptr, nullptr, 0, LOP_as_node(twin_face));
        twin_split->surfaces = twin->surfaces;
        HALFEDGE_SET_s* ta = twin_a;
        HALFEDGE_SET_s* td = twin_d;
        // The twin's ring runs the other way, so its share goes from D's twin forward to A's twin.
        // The list is complete before anything is moved, because moving a set changes the links
        // being followed.
        std::vector<HALFEDGE_SET_s*> moving{ta};
        int n = 0;
        for (HALFEDGE_SET_s* s = td; s != nullptr && s != ta && n < walk_limit; s = s->next, ++n)
            if (std::find(moving.begin(), moving.end(), s) == moving.end()) moving.push_back(s);
        for (HALFEDGE_SET_s* s : moving) LOP_move_he_set(twin_split, s, nullptr);
        LOP_hang_wound_circuit(twin_split, first_segment(twin_split));
    }
    std::vector<HALFEDGE_SET_s*> moving{A};
    int n = 0;
    // With classes 5, 7, 9, 7 the pair is B = second and C = fourth, while A and D are both the
    // first. The walk from C meets A at once, so only A moves: the split has one segment, and the
    // wound keeps three that the merge of B and C makes two.
    for (HALFEDGE_SET_s* s = C->next; s != B && s != A && n < walk_limit; s = s->next, ++n) moving.push_back(s);
    for (HALFEDGE_SET_s* s : moving) LOP_move_he_set(split, s, nullptr);
    LOP_hang_wound_circuit(split, first_segment(split));

    // The new edge brings C and B together in the old wound, and A and D in the new one. Each pair
    // lies on one surface, so it becomes one segment, and the stored counts are renewed after each
    // merge.
    LOP__merge_segments(C, B);
    recount(wound);
    LOP__merge_segments(A, D);
    recount(split);
    if (twin != nullptr) {
        if (twin_c != nullptr && twin_b != nullptr) LOP__merge_segments(twin_c, twin_b);
        recount(twin);
        if (twin_split != nullptr && twin_a != nullptr && twin_d != nullptr) {
            LOP__merge_segments(twin_a, twin_d);
            recount(twin_split);
        }
    }
    enter_grown_face(wound, new_face);
    if (twin_face != nullptr) enter_grown_face(twin, twin_face);
    return 0;
}

namespace {

// The face cut off from a neighbouring face by a new edge loses its
// attributes, feature memberships and fin curves.
void strip_cut_face(FACE_s* face)
{
    MOD_remove_from_features(LOP_as_node(face));
    ASS_delete_attribs_of_owner(LOP_as_node(face));
    strip_fin_curves(face);
}

LOP_junction_record reversed_record(const LOP_junction_record& r)
{
    LOP_junction_record out = r;
    cvec s = out.start, e = out.end;
    // The change is made through a pair of pointers and may exchange them, so the result is read
    // back through `pair` and not from `s` and `e` by name.
    void* pair[2] = {&s, &e};
    LOP_log_curve_pair_change(pair);
    out.start = *static_cast<cvec*>(pair[0]);
    out.end = *static_cast<cvec*>(pair[1]);
    return out;
}

// The twin wound cut like the wound: for a meeting at a junction an edge
// carrying the curve flipped, else a spur to a new vertex at X and a
// closing edge; the new face takes a copy of the segment surface, sense
// "-", and the twin segment goes.
void cut_twin_face(HALFEDGE_SET_s* S, HALFEDGE_SET_s* P, const LOP_junction_record* C, const LOP_junction_record& c1,
                   const LOP_junction_record& c2, vector X, node* surface, const char* routine)
{
    HALFEDGE_SET_s* ts = S->co_he_set;
    HALFEDGE_SET_s* tp = P->co_he_set;
    if (ts == nullptr || tp == nullptr) return;
    FACE_SET_s* twin = ts->fa_set;
    FACE_s* face = nullptr;
    HALFEDGE_s *start_side = nullptr, *end_side = nullptr;
    if (C != nullptr) {
        HALFEDGE_s* p = EUL_make_edge_face(LOP_set_last_halfedge(tp)->other, LOP_set_last_halfedge(ts)->other);
        face = p->other->loop->face;
        attach_branch(p->edge, reversed_record(*C), routine);
        start_side = p->other;
    } else {
        // The halfedge is fetched before the spur is made and its loop is used to find the spur,
        // because the new vertex is known only by its node.
        HALFEDGE_s* from = LOP_set_last_halfedge(ts)->other;
        VERTEX_s* w = EUL_make_edge_vertex(from);
        attach_point(w, X, routine);
        HALFEDGE_s* spur = halfedge_ending_at(w, from->loop);
        HALFEDGE_s* p = EUL_make_edge_face(LOP_set_last_halfedge(tp)->other, spur);
        face = p->other->loop->face;
        // Here the spur carries the second junction's curve and the closing edge the first. In the
        // wound itself it is the other way round, since the twin is walked in the opposite
        // direction.
        attach_branch(spur->edge, c2, routine);
        attach_branch(p->edge, c1, routine);
        start_side = p->other;
        end_side = spur->other;
    }
    dress_grown_face(face, surface, EUL_minus, true, routine);
    enter_grown_face(twin, face);
    // The twin segment goes last, as the new edges were placed from its halfedges. `end_side` is
    // null when the curves met at a junction, because there is then a single new edge.
    LOP__remove_segment(ts, start_side, end_side);
}

}  // namespace

// Cuts the face for S along the curves at its two junctions: `c1` between P and S, `c2` between S
// and N. Answers 0 when the wound changed, 1 when S cannot be cut off now, 2 when the box looks
// too small and 3 when the case is left for a later pass. The checks before the first cut leave
// the wound as it was.
int add_face_reduce_hole(HALFEDGE_SET_s* S, const box& b, bool accept_whole_curve, bool final_pass)
{
    constexpr const char* routine = "add_face_reduce_hole";
    FACE_SET_s* wound = S->fa_set;
    require_circuit(wound, routine);
    HALFEDGE_SET_s* P = S->previous;
    HALFEDGE_SET_s* N = S->next;
    bool at_junction = false;
    LOP_junction_record c2{}, c1{};
    find_meeting_of_junction_curves(&at_junction, &c2, &c1, S, b, accept_whole_curve);

    // A code 4 means the two segments at that junction are to be merged, not separated by a curve.
    // The later junction is handled first; one merge ends the step, since it may free S or a
    // neighbour.
    if (c2.code == 4) {
        LOP__merge_segments(S, N);
        recount(wound);
        return 0;
    }
    if (c1.code == 4) {
        LOP__merge_segments(P, S);
        recount(wound);
        return 0;
    }
    if (c2.code == 0 || c2.code == 8) return 1;
    if (c2.code == 1 || c2.code == 7) return 2;
    if (c1.code == 0 || c1.code == 8) return 1;
    if (c1.code == 1 || c1.code == 7) return 2;
    if (c1.code == 2 && c2.code == 2) return 1;

    node* surface = LOP_segment_surface(S);
    const bool twin = S->co_he_set != nullptr;
    const bool whole = c1.code == 6 || c2.code == 6;
    HALFEDGE_s* side_j1 = LOP_set_first_halfedge(S)->backward;  // the side edge at J1, in the neighbouring face
    HALFEDGE_s* side_j2 = LOP_set_last_halfedge(S)->forward;    // the side edge at J2
    // This halfedge and the last one are kept in variables because S can no longer be asked for
    // them after `LOP__remove_segment`, while `kill_new_edge_face` still needs both.
    HALFEDGE_s* const first_h = LOP_set_first_halfedge(S);
    HALFEDGE_s* new_j1 = nullptr;
    HALFEDGE_s* new_j2 = nullptr;

    if (at_junction) {
        // The curves meet at a junction, so one edge is enough. If only the first junction has a
        // curve it is turned round, which gives the code below one direction to deal with.
        const LOP_junction_record C = c2.has_curve ? c2 : reversed_record(c1);
        bool differ = false;
        if (single_halfedge(S) && edge_lies_on_bcurve(&differ, LOP_set_first_halfedge(S), C)) {
            LOP__remove_segment(S, nullptr, nullptr);
            return 0;
        }
        if (whole) {
            HALFEDGE_s* last = LOP_set_last_halfedge(S);
            // An edge can cut a face off only between two halfedges of the same loop, so a segment
            // whose side edge belongs to another loop is refused before anything is changed.
            if (side_j1 == nullptr || side_j1->loop != last->loop) return 1;
            HALFEDGE_s* p = EUL_make_edge_face(side_j1, last);
            FACE_s* cut = p->other->loop->face;
            strip_cut_face(cut);
            attach_branch(p->edge, C, routine);
            mark_grown_edge(p->edge);
            mark_grown_edge(last->edge);
            mark_grown_edge(side_j1->edge);
            if (twin) cut_twin_face(S, P, &C, c1, c2, vector{}, surface, routine);
            if (c2.has_curve)
                LOP__remove_segment(S, nullptr, p);
            else
                LOP__remove_segment(S, p, nullptr);
            // The part cut from the neighbouring face is joined to the rubber face by removing the
            // segment's old edges, from the last to the first. The new edge is then the boundary
            // between neighbour and wound.
            kill_new_edge_face(last->other, first_h->other);
            return 0;
        }
        HALFEDGE_s* p = EUL_make_edge_face(LOP_set_first_halfedge(N)->other, LOP_set_first_halfedge(S)->other);
        FACE_s* face = p->other->loop->face;
        attach_branch(p->edge, C, routine);
        // The new face takes the segment's own surface node, so it carries on the neighbouring
        // face. The twin's cut follows with a copy.
        dress_grown_face(face, surface, EUL_plus, false, routine);
        enter_grown_face(wound, face);
        if (twin) cut_twin_face(S, P, &C, c1, c2, vector{}, surface, routine);
        if (c2.has_curve)
            new_j2 = p->other;
        else
            new_j1 = p->other;
        LOP__remove_segment(S, new_j1, new_j2);
        return 0;
    }

    // X is where the two junction curves meet; the first curve runs from its junction to this
    // point.
    const vector X = c1.end.pvec;
    if (whole) {
        // The new edges go into the neighbouring face, which is then merged
        // into the rubber face as far as the new edges.
        int D = meeting_point_on_side_edges(X, S);
        bool put_off = false;
        // When exactly one of the curves has code 5 and X is clear of the side edges, the case is
        // treated as blocked and answered with 3, in the hope that another segment resolves it
        // first. The final pass skips this and lets D stay 0.
        if (D == 0 && !final_pass && (c1.code == 5) != (c2.code == 5)) {
            D = 3;
            put_off = true;
        }
        // With a twin no searches are made: D = 0 takes the spur path.
        if (twin && D == 3) return put_off ? 3 : 1;
        bool d1 = false, d2 = false, r1 = false, r2 = false;
        // Searches the neighbouring face for an edge already lying along the second curve,
        // starting at that junction. With X on one side edge only the curve of the opposite
        // junction is searched for; otherwise both are.
        HALFEDGE_s* found2 = !twin && (D == 1 || D == 0 || D == 3) ? find_face_edge_on_curve(&d2, &r2, LOP_set_last_halfedge(S), c2)
                                                                   : nullptr;
        HALFEDGE_s* found1 = !twin && (D == 2 || D == 0 || D == 3) && side_j1 != nullptr
                                 ? find_face_edge_on_curve(&d1, &r1, side_j1, reversed_record(c1))
                                 : nullptr;
        // An edge matched only by the swapped comparison, and with ends that do not fit, is too
        // weak a match to build on.
        if ((found1 != nullptr && r1 && d1) || (found2 != nullptr && r2 && d2)) return put_off ? 3 : 1;
        if (D == 3) {
            // A blocked case can still go ahead when the curve with code 6 is the one that already
            // has an edge and the other has none. It then continues as D = 0 and uses the found
            // edge.
            if ((c1.code == 6 && found2 != nullptr && found1 == nullptr) ||
                (c2.code == 6 && found1 != nullptr && found2 == nullptr))
                D = 0;
            else
                return put_off ? 3 : 1;
        }
        HALFEDGE_s* last = LOP_set_last_halfedge(S);
        if (D == 1 || D == 2) {
            // X lies on a side edge: that edge is split at X, its piece at
            // the junction carries that junction's curve and a new edge
            // from X to the other junction the other curve.
            HALFEDGE_s* side = D == 1 ? side_j1 : side_j2;
            if (side == nullptr || side_j1 == nullptr || side_j1->loop != last->loop) return 1;
            // After the split `side` ends at the new vertex, which is given X as its point on the
            // next line. `piece` is the part beyond it.
            HALFEDGE_s* piece = EUL_split_edge(side);
            attach_point(side->vertex, X, routine);
            HALFEDGE_s* p = D == 1 ? EUL_make_edge_face(side, last) : EUL_make_edge_face(side_j1, side);
            strip_cut_face(p->other->loop->face);
            // The part that reaches the junction is the second one on the edge before the segment,
            // but the first one on the edge after it.
            HALFEDGE_s* along = D == 1 ? piece : side;
            if (p->edge->halfedge != p) EUL_reverse_edge(p->edge);
            attach_branch(p->edge, D == 1 ? c2 : c1, routine);
            attach_branch(along->edge, D == 1 ? c1 : c2, routine);
            mark_grown_edge(p->edge);
            mark_grown_edge(along->edge);
            if (twin) cut_twin_face(S, P, nullptr, c1, c2, X, surface, routine);
            if (D == 1)
                LOP__remove_segment(S, piece->other, p);
            else
                LOP__remove_segment(S, p, side->other);
            kill_new_edge_face(last->other, first_h->other);
            return 0;
        }
        // If both curves already have edges there is nothing left to cut, and the step is refused.
        if (found1 != nullptr && found2 != nullptr) return 1;
        if (side_j1 == nullptr || side_j1->loop != last->loop) return 1;
        HALFEDGE_s* spur_from = side_j1;
        LOP_junction_record spur_curve = c1, close_curve = c2;
        if (found1 != nullptr || found2 != nullptr) {
            HALFEDGE_s* found = found1 != nullptr ? found1 : found2;
            cvec at{};
            if (!relax_point_onto_edge_curve(&at, X, found->edge)) return 1;
            EDGE_s* piece = nullptr;
            VERTEX_s* made = nullptr;
            // The found edge is split only when X is inside it. At one of its ends the existing
            // vertex serves.
            if (point_on_edge_class(X, found->edge) == 0)
                MOD_split_edge_at_point(&piece, &made, found->edge, found->sense == EUL_plus, at);
            mark_grown_edge(found->edge);
            if (found2 != nullptr) {
                // The new edge runs from the side edge at J1 along C1.
                spur_from = side_j1;
                close_curve = c1;
            } else {
                spur_from = found;
                close_curve = c2;
            }
            HALFEDGE_s* p = EUL_make_edge_face(spur_from, last);
            strip_cut_face(p->other->loop->face);
            attach_branch(p->edge, close_curve, routine);
            mark_grown_edge(p->edge);
            LOP__remove_segment(S, p, nullptr);
            kill_new_edge_face(last->other, first_h->other);
            return 0;
        }
        // With no edge to reuse, two are made: a spur from the first junction to a new vertex at
        // X, then an edge from there to the second junction, which closes the cut.
        VERTEX_s* w = EUL_make_edge_vertex(spur_from);
        attach_point(w, X, routine);
        HALFEDGE_s* spur = halfedge_ending_at(w, spur_from->loop);
        HALFEDGE_s* p = EUL_make_edge_face(spur, last);
        strip_cut_face(p->other->loop->face);
        attach_branch(spur->edge, spur_curve, routine);
        attach_branch(p->edge, close_curve, routine);
        mark_grown_edge(spur->edge);
        mark_grown_edge(p->edge);
        if (twin) cut_twin_face(S, P, nullptr, c1, c2, X, surface, routine);
        LOP__remove_segment(S, spur, p);
        kill_new_edge_face(last->other, first_h->other);
        return 0;
    }

    // Codes 5: the new edges go across the rubber face.
    if (!single_halfedge(S)) {
        int n = 0;
        // X may fall on a vertex inside the segment's own chain. The new edges then go to that
        // vertex and leave two faces, one on either side of it, so no new vertex is made.
        for (HALFEDGE_s* h = LOP_set_first_halfedge(S)->other; h != nullptr && h != LOP_set_last_halfedge(S)->other && n < walk_limit;
             h = h->backward, ++n) {
            if (h->edge == nullptr || point_on_edge_class(X, h->edge) != 1) continue;
            VERTEX_s* v = nullptr;
            QTP_pvec_on_edge(&v, X, 0.5 * RES_linear(), h->edge);
            if (v == nullptr) continue;
            // The new edge has to start from the halfedge that ends at the vertex; this is `h`
            // itself or the one before it in the loop.
            HALFEDGE_s* at_v = h->vertex == v ? h : h->backward;
            if (at_v == nullptr || at_v->vertex != v) continue;
            HALFEDGE_s* p1 = EUL_make_edge_face(LOP_set_first_halfedge(N)->other, at_v);
            FACE_s* f1 = p1->other->loop->face;
            HALFEDGE_s* p2 = EUL_make_edge_face(p1, LOP_set_first_halfedge(S)->other);
            FACE_s* f2 = p2->other->loop->face;
            attach_branch(p2->edge, c1, routine);
            attach_branch(p1->edge, c2, routine);
            for (FACE_s* f : {f1, f2}) {
                dress_grown_face(f, surface, EUL_plus, false, routine);
                enter_grown_face(wound, f);
            }
            LOP__remove_segment(S, p2->other, p1->other);
            return 0;
        }
    }
    {
        int n = 0;
        LOOP_s* loop = LOP_set_first_halfedge(S)->other->loop;
        for (HALFEDGE_s* h : EUL__fins_of_loop(loop)) {
            if (++n > walk_limit) break;
            // A spur to a point that already lies on the rubber face's loop would touch its
            // boundary, so the step is refused before any edge is made.
            if (h->edge != nullptr && point_on_edge_class(X, h->edge) != 2) return 1;
        }
    }
    HALFEDGE_s* from = LOP_set_first_halfedge(S)->other;
    VERTEX_s* w = EUL_make_edge_vertex(from);
    attach_point(w, X, routine);
    HALFEDGE_s* spur = halfedge_ending_at(w, from->loop);
    HALFEDGE_s* p = EUL_make_edge_face(LOP_set_first_halfedge(N)->other, spur);
    FACE_s* face = p->other->loop->face;
    attach_branch(spur->edge, c1, routine);
    attach_branch(p->edge, c2, routine);
    dress_grown_face(face, surface, EUL_plus, false, routine);
    // This comes after both curves and the surface are attached, because the loop check needs the
    // finished face.
    orient_closed_junction_curves(c1.start.curve, c2.start.curve, spur->edge, p->edge, face);
    enter_grown_face(wound, face);
    if (twin) cut_twin_face(S, P, nullptr, c1, c2, X, surface, routine);
    LOP__remove_segment(S, spur, p->other);
    return 0;
}

// ---------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------

namespace {

// Calls `step`; a result 2 (the grow box too small) is retried once per
// wound with the box enlarged five times, when it could still grow.
template <class Step>
int with_retry(int* retries, box* b, Step&& step)
{
    int r = step();
    // The counter belongs to the wound, so a second step that finds the box too small does not
    // enlarge it again. The box is changed in place, and later steps and later wounds go on with
    // the larger one.
    if (r == 2 && *retries == 0 && !LOP__enlarge_grow_box(b, 5.0)) {
        ++*retries;
        r = step();
    }
    return r;
}

// One pass over the wound; answers whether the wound changed at all.
void grow_pass(BODY_s* body, FACE_SET_s* wound, box* b, int* retries, bool* put_off, bool* extended,
               bool accept_whole_curve, bool final_pass, bool may_extend)
{
    bool done = false;
    int guard = 0;
    // Three segments meeting in one point show the usual course: one is cut off with a face of its
    // own, leaving two, and `add_edge_hole` then parts those into two wounds of one segment. This
    // wound's loop ends at 1, and the driver finds the other one later.
    while (segment_count(wound) > 1 && !done && guard++ < walk_limit) {
        const int n = segment_count(wound);
        int r = 1;
        if (n == 2) {
            HALFEDGE_SET_s* s = first_segment(wound);
            HALFEDGE_SET_s* other = s->previous;
            r = with_retry(retries, b, [&] { return add_edge_hole(other, s, s, other, *b, accept_whole_curve); });
        } else {
            HALFEDGE_SET_s* start = accept_whole_curve ? pick_start_segment(wound) : first_segment(wound);
            HALFEDGE_SET_s* s = start;
            int k = 0;
            do {
                // Read before the step, while the segment is still known to be in the ring.
                HALFEDGE_SET_s* next = s->next;
                r = with_retry(retries, b,
                               [&] { return add_face_reduce_hole(s, *b, accept_whole_curve, final_pass); });
                if (r == 3) *put_off = true;
                if (r == 0) break;
                s = next;
            } while (s != start && ++k < n);
            // When no single segment can be cut off, pairs of segments are tried for an edge
            // straight across the wound.
            if (r != 0) {
                const std::vector<HALFEDGE_SET_s*> segs = segments_of(wound);
                const int m = static_cast<int>(segs.size());
                for (int i = 0; i < m - 1 && r != 0; ++i)
                    for (int k2 = i + 1; k2 < m && r != 0; ++k2) {
                        HALFEDGE_SET_s* si = segs[i];
                        HALFEDGE_SET_s* sk = segs[k2];
                        // The edge lies on the intersection of two surfaces, so the segments at
                        // either end of each part must share a surface class. That is also what
                        // allows them to be merged after the cut.
                        if (si->tag->class_ != sk->tag->class_) continue;
                        if (si->previous->tag->class_ != sk->next->tag->class_) continue;
                        r = with_retry(retries, b, [&] {
                            return add_edge_hole(si->previous, si, sk, sk->next, *b, accept_whole_curve);
                        });
                    }
            }
        }
        if (r == 0) continue;
        done = true;
        // Surfaces are extended at most once per wound, and only in a pass that allows it. When
        // this succeeds the loop tries the same segments again; otherwise the pass ends with the
        // wound unfinished.
        if (may_extend && !*extended) {
            *extended = true;
            if (extend_hole_b_surfaces(body, wound)) done = false;
        }
    }
}

// The rubber face takes the surface of the last segment (a copy on a child
// body), and the twin's rubber face a copy with sense "-".
void close_wound(FACE_SET_s* wound, int class_bits)
{
    constexpr const char* routine = "LOP__grow_over_holes_on_body";
    HALFEDGE_SET_s* first = first_segment(wound);
    FACE_s* rubber = rubber_face_of(wound);
    if (first == nullptr || rubber == nullptr) return;
    node* surface = LOP_segment_surface(first);
    if (surface == nullptr) return;
    // A child wound takes a copy and other wounds the segment's own surface node; the twin below
    // gets a copy in either case.
    dress_grown_face(rubber, surface, EUL_plus, class_bits == LOP_set_child_wound, routine);
    FACE_SET_s* twin = twin_wound_of(first);
    if (twin != nullptr && rubber_face_of(twin) != nullptr)
        dress_grown_face(rubber_face_of(twin), surface, EUL_minus, true, routine);
}

void delete_wound(FACE_SET_s* wound)
{
    // The twin can be found only through the wound's first segment, so it is looked up and deleted
    // before the wound itself. The shell is read from the rubber face before the set that leads to
    // it goes.
    HALFEDGE_SET_s* first = first_segment(wound);
    FACE_SET_s* twin = first != nullptr ? twin_wound_of(first) : nullptr;
    if (twin != nullptr) {
        DS_free_any_ephemeral(twin, LOP_eph_he_set);
        FACE_s* face = rubber_face_of(twin);
        LOP_delete_fa_set(twin, face != nullptr ? LOP_as_node(face->shell) : nullptr);
    }
    DS_free_any_ephemeral(wound, LOP_eph_he_set);
    FACE_s* face = rubber_face_of(wound);
    LOP_delete_fa_set(wound, face != nullptr ? LOP_as_node(face->shell) : nullptr);
}

void heal_wound(BODY_s* body, FACE_SET_s* wound, int class_bits, box* b, int heal)
{
    FACE_s* rubber = rubber_face_of(wound);
    if (rubber != nullptr && rubber->loop != nullptr && rubber->loop->next != nullptr) {
        LOP__grow_2_loops(wound, *b, heal);
        return;
    }
    // Mode 4 makes three passes: the first accepts whole curves, the second does not but may
    // extend surfaces, and the third accepts them again with `final_pass` set if something was put
    // off. Other modes make one plain pass that may extend.
    const int passes = heal == 4 ? 3 : 1;
    int retries = 0;
    bool put_off = false, extended = false;
    for (int j = 1; j <= passes && segment_count(wound) > 1; ++j) {
        bool accept = heal == 4 && j == 1;
        bool final_pass = false;
        const bool may_extend = passes == 1 || j == passes - 1;
        if (j == passes && put_off) accept = final_pass = true;
        grow_pass(body, wound, b, &retries, &put_off, &extended, accept, final_pass, may_extend);
    }
    if (segment_count(wound) > 1)
        ERR_report(module_name, file_label, "LOP__grow_over_holes_on_body", ERR_severe,
                   class_bits == LOP_set_parent_wound ? code_grow_parent : code_grow_child,
                   "failed to heal hole by growing");
    close_wound(wound, class_bits);
}

}  // namespace

void LOP__grow_over_holes_on_body(BODY_s* body, int class_bits, const box& given, int heal)
{
    // Works on its own copy, so the caller's box does not change. The copy is shared by all wounds
    // of the call: after 1.5 on entry, one retry brings it to 7.5 times the given box.
    box b = given;
    LOP__enlarge_grow_box(&b, 1.5);
    // The shells are listed before any healing changes the body. A shell that has front faces but
    // no faces of its own is left out.
    std::vector<SHELL_s*> shells;
    for (REGION_s* r = body->region; r != nullptr && shells.size() < walk_limit; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr && shells.size() < walk_limit; s = s->next)
            if (s->face != nullptr || s->front_face == nullptr) shells.push_back(s);
    for (SHELL_s* shell : shells) {
        int guard = 0;
        // The search starts afresh each time because healing may have added a split-off wound and
        // has just deleted this one. The deletion is what moves the loop forward; without it the
        // same wound would be found again.
        for (FACE_SET_s* wound = LOP_find_fa_set_of_class(LOP_as_node(shell), class_bits);
             wound != nullptr && guard < walk_limit;
             wound = LOP_find_fa_set_of_class(LOP_as_node(shell), class_bits), ++guard) {
            heal_wound(body, wound, class_bits, &b, heal);
            delete_wound(wound);
        }
    }
}
