// Edge recomputation after face replacement (file label
// "LOP_OFFSET_EDGES"): every edge of a face that received a new (trial)
// surface gets a new curve lying on the new surfaces of its two faces and
// running between its vertices' new points. `LOP__modify_edge` tells the
// kinds of edge apart and hands each to its handler; the plain handler
// tries special forms first, then the intersection driver `iss` with its
// fixed series of passes, then a tolerant retry.
//
// States of an edge: marked (class-67 byte) -> finished (trial curve on the
// edge or on both halfedges, mark detached) or failed (mark kept, edge
// entered in the error topology with state 5). A handler that splits the
// edge or makes it tolerant recomputes it through a nested call; a nested
// call that leaves it unfinished sets `stop_on_failure`.
//
// Invariants: the new curve is only ever hung on the edge as trial
// geometry, never installed here; every successful path recomputes the end
// vertices; reports of this module never unwind except those of the
// orientation step.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_OFFSET_EDGES";

node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }

// Snaps components below 1e-18 to an exact zero, so 3e-19 becomes 0 while 2e-18 is kept; rounding
// noise then cannot give a null vector a direction.
double clean(double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; }

vector cleaned(vector v) { return {clean(v.x), clean(v.y), clean(v.z)}; }

double distance(vector a, vector b)
{
    const vector d = cleaned(a - b);
    return std::sqrt(dot(d, d));
}

// States 0 and 15 let the work go on whatever the flag says. With another state the work ends only
// once `stop_on_failure` is set: state 5 with the flag at 0 goes on, with the flag at 1 it stops.
// Setting the flag while the state is 0 therefore has no effect yet.
bool going_on(const replace_data* rd) { return rd->state == 0 || rd->state == 15 || !rd->stop_on_failure; }

// The presence of this byte is the mark itself and its value says whether the edge is smooth, so a
// null result and a zero byte mean different things: null is "not marked", zero is "marked, not
// smooth". For vertices only the presence is looked at here.
const unsigned char* smoothness_of(const void* n)
{
    return static_cast<const unsigned char*>(DS_find_ephemeral(n, LOP_eph_smoothness));
}

node* trial_geometry(const void* entity)
{
    const LOP_trial_record* r = LOP_get_trial_data(as_node(entity));
    return r != nullptr ? r->geometry : nullptr;
}

// Tests for the block itself, not for geometry in it, so it can be true where `trial_geometry`
// gives null.
bool has_trial_block(const void* entity) { return DS_find_ephemeral(entity, LOP_eph_trial_geometry) != nullptr; }

// Null stands for a missing vertex, a vertex without trial geometry and trial geometry that is no
// point. A non-null result thus also proves that the vertex exists, which the passes of `iss` rely
// on when they use v1 and v2 after testing only d1 and d2.
const POINT_s* trial_point(const VERTEX_s* vx)
{
    if (vx == nullptr) return nullptr;
    node* g = trial_geometry(vx);
    return g != nullptr && DS_node_type(g) == POINT_nt ? reinterpret_cast<const POINT_s*>(g) : nullptr;
}

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

// The face's trial surface, else its present surface.
node* new_surface_of(const FACE_s* f)
{
    if (f == nullptr) return nullptr;
    node* t = trial_geometry(f);
    return t != nullptr ? t : f->surface;
}

// A face without an offset record gives 0.0, the same as a recorded offset of zero; `has_offset`
// is what tells the two apart.
double face_offset(const FACE_s* f)
{
    if (f == nullptr) return 0.0;
    const auto* o = static_cast<const LOP_surf_offset*>(DS_find_ephemeral(f, LOP_eph_surf_offset));
    return o != nullptr ? o->distance : 0.0;
}

bool has_offset(const FACE_s* f) { return f != nullptr && DS_find_ephemeral(f, LOP_eph_surf_offset) != nullptr; }

// The vertex at the other end of the halfedge's edge.
VERTEX_s* far_vertex(const HALFEDGE_s* he)
{
    const HALFEDGE_s* first = he->edge->halfedge;
    // The ends are read from the edge's first halfedge and its partner, so the answer depends on
    // the sense of `he` and not on whether `he` is the first one. A '+' halfedge without a partner
    // gives null.
    if (he->sense == '+') return first->other != nullptr ? first->other->vertex : nullptr;
    return first->vertex;
}

// A ring edge without a vertex gives false here; callers that care test the vertex separately.
bool is_closed_edge(const HALFEDGE_s* he) { return he->vertex != nullptr && he->vertex == far_vertex(he); }

// Losing the mark is what finishes an edge, so after a nested call this is the test of success,
// not the returned code.
bool edge_done(const EDGE_s* e) { return smoothness_of(e) == nullptr; }

void enter_edge(replace_data* rd, EDGE_s* e) { LOP__add_err_topol(rd, as_node(e), 5); }

// A tolerant retry after a split or a tolerance change: the edge counts
// as done once it lost its mark; a nested call that leaves it unfinished
// stops the operation.
int rerun(replace_data* rd, bool* done, HALFEDGE_s* he, bool only_if_first)
{
    const int result = LOP__modify_edge(rd, he, only_if_first);
    // The nested call may leave the halfedge without an edge, so the pointer is tested again; that
    // case counts as unfinished.
    if (he->edge != nullptr && edge_done(he->edge))
        *done = true;
    else
        rd->stop_on_failure = 1;
    return result;
}

bool is_blend_bound_of_blend(node* s)
{
    if (s == nullptr || DS_node_type(s) != BLEND_BOUND_nt) return false;
    node* blend = reinterpret_cast<BLEND_BOUND_s*>(s)->blend;
    return blend != nullptr && DS_node_type(blend) == BLENDED_EDGE_nt;
}

// Whether a smooth edge between a blend and its support keeps off the
// smooth-edge extension: a new blend surface, and an old intersection
// curve along a blend boundary whose blend duplicates a present surface.
bool along_blend_boundary(node* t1, node* t2, node* old_curve, node* s1, node* s2)
{
    // One new blend surface on either side is enough; the old curve then has to confirm that the
    // edge ran along a blend boundary.
    const bool new_blend = (t1 != nullptr && DS_node_type(t1) == BLENDED_EDGE_nt) ||
                           (t2 != nullptr && DS_node_type(t2) == BLENDED_EDGE_nt);
    if (!new_blend || old_curve == nullptr || DS_node_type(old_curve) != INTERSECTION_nt) return false;
    auto* ic = reinterpret_cast<INTERSECTION_s*>(old_curve);
    for (node* s : {ic->surface[0], ic->surface[1]}) {
        if (!is_blend_bound_of_blend(s)) continue;
        node* blend = reinterpret_cast<BLEND_BOUND_s*>(s)->blend;
        // The first blend bound found decides. The second surface of the intersection is looked at
        // only when the first is not a bound of a blended edge.
        return COI_duplicate_surface(blend, s1, NULL_DOUBLE) || COI_duplicate_surface(blend, s2, NULL_DOUBLE);
    }
    return false;
}

}  // namespace

// True when the circle's centre lies on both spines within linear resolution and both spine
// tangents there are parallel to the circle's normal. Opposed directions pass too: tangents
// (0,0,1) and (0,0,-1) with normal (0,0,1) give three null cross products. A failed projection or
// a null tangent gives false.
bool circle_on_spines(node* spine1, node* spine2, const CIRCLE_s* circle)
{
    cvec on1{}, on2{};
    if (!COI_pvec_curve(&on1, circle->centre, spine1, RES_linear())) return false;
    if (!COI_pvec_curve(&on2, circle->centre, spine2, RES_linear())) return false;
    vector t1{}, t2{};
    if (QCU_tangent(&t1, &on1) != 0 || QCU_tangent(&t2, &on2) != 0 || vector_is_null(t1) || vector_is_null(t2))
        return false;
    const double l1 = std::sqrt(dot(t1, t1)), l2 = std::sqrt(dot(t2, t2));
    if (!(l1 > 0) || !(l2 > 0)) return false;
    t1 = cleaned((1 / l1) * t1);
    t2 = cleaned((1 / l2) * t2);
    const vector n = cleaned(circle->normal);
    // For unit vectors the squared length of the cross product is the squared sine of the angle,
    // so the angular resolution is squared too and no root is needed. The tangents were scaled to
    // unit length above; the normal is taken as it is stored.
    const double limit = RES_angular() * RES_angular();
    for (const vector c : {cross(t1, t2), cross(t1, n), cross(t2, n)}) {
        const vector x = cleaned(c);
        if (dot(x, x) > limit) return false;
    }
    return true;
}

// Tells whether the two surfaces must be given to the intersector in the other order, so that the
// result runs the right way. A rubber edge goes by the sense of its old curve and a smooth edge by
// whether the face senses differ. Other edges start from the same face answer, which the convexity
// may replace.
bool swap_surface_order(LOP_edge_bcurve* cache, HALFEDGE_s* he, bool smooth, bool rubber, node* old_curve,
                        FACE_s* f1, FACE_s* f2, node* s1, node* s2)
{
    if (rubber) return old_curve != nullptr && reinterpret_cast<LINE_s*>(old_curve)->sense == '-';
    bool answer = f1->sense != f2->sense;
    if (smooth) return answer;
    // Fills the cache with the edge's bounded curve; without a start there is nothing to measure
    // convexity along and the answer from the face senses stands.
    LOP_edge_bcurve_of(cache, he->edge);
    if (cache->curve.start == nullptr) return answer;
    // The convexity's reversal flag: the bounded curve runs against the
    // edge's curve.
    bool at_start = false, at_end = false;
    convexity_piece pieces{};
    const int c = QCS_convexity(&at_start, &at_end, &pieces, s1, f1->sense == '-', s2, f2->sense == '-',
                                cache->curve.start, cache->curve.end, nullptr, NULL_DOUBLE, false);
    // The head of the list lives on the stack and only the pieces chained behind it are freed. The
    // successor is read before the free, as the piece is gone afterwards.
    for (convexity_piece* p = pieces.next; p != nullptr;) {
        convexity_piece* next = p->next;
        DS_free(p);
        p = next;
    }
    // Only the results 1 and 7 hand the decision to the bounded curve's sense; with any other
    // convexity the comparison of face senses is kept.
    if (c == 1 || c == 7) answer = cache->sense;
    return answer;
}

// False means either a smooth edge or two faces offset alike whose edge already lies on an
// intersection curve. The result goes into the intersector call as its flag.
bool offset_mismatch(HALFEDGE_s* he, bool smooth, FACE_s* f1, FACE_s* f2)
{
    if (smooth) return false;
    if (!has_offset(f1) || !has_offset(f2)) return true;
    // Offsets are compared after being turned by the face sense: 2.0 on a '+' face and -2.0 on a
    // '-' face both come to 2.0 and match, while 2.0 on both of these faces would differ by 4.0.
    const double o1 = f1->sense == '+' ? face_offset(f1) : -face_offset(f1);
    const double o2 = f2->sense == '+' ? face_offset(f2) : -face_offset(f2);
    if (std::fabs(o1 - o2) > RES_linear()) return true;
    bool sense = true;
    node* c = QTP_unbounded_curve_of_halfedge(&sense, he);
    return !(c != nullptr && DS_node_type(c) == INTERSECTION_nt);
}

// Recomputes the marked vertices at the two ends of the edge. The flag pointers may be null, in
// which case locals take their place. With `skip_lookup` the caller's flags decide alone; without
// it they are cleared and the marks on the vertices decide.
int modify_edge_vertices(replace_data* rd, bool* first_flag, bool* second_flag, HALFEDGE_s* he, bool only_if_first,
                         bool vertex_arg, bool skip_lookup)
{
    if (he->edge == nullptr || he->vertex == nullptr) return 0;
    bool first_local = false, second_local = false;
    if (first_flag == nullptr) first_flag = &first_local;
    if (second_flag == nullptr) second_flag = &second_local;
    bool first_marked = false, second_marked = false;
    HALFEDGE_s* other = he->other;
    if (!skip_lookup) {
        *first_flag = false;
        *second_flag = false;
        // Both marks are read before either vertex is recomputed, so the first call cannot change
        // the decision about the second.
        first_marked = smoothness_of(he->vertex) != nullptr;
        second_marked = other != nullptr && other->vertex != nullptr && smoothness_of(other->vertex) != nullptr;
    }
    int result = 0;
    if (*first_flag || first_marked) result = LOP__modify_vertex(first_flag, rd, he, only_if_first, true, vertex_arg, false);
    // A closed edge has the same vertex at both ends, and going on would recompute it a second
    // time.
    if (other == nullptr || other->vertex == nullptr || is_closed_edge(he)) return result;
    // The second vertex is left alone when the first one failed or the operation is to stop, so
    // the first error code reaches the caller.
    if ((*second_flag || second_marked) && result == 0 && going_on(rd))
        result = LOP__modify_vertex(second_flag, rd, other, only_if_first, true, vertex_arg, false);
    return result;
}

namespace {

// ---------------------------------------------------------------- iss

// The setting of one `iss` call.
struct iss_call {
    replace_data* rd = nullptr;
    bool* done = nullptr;
    HALFEDGE_s* he = nullptr;
    bool only_if_first = false;
    bool smooth = false;
    bool rubber = false;
    node* old_curve = nullptr;
    EDGE_s* edge = nullptr;
    HALFEDGE_s* h1 = nullptr;
    HALFEDGE_s* h2 = nullptr;
    FACE_s* f1 = nullptr;
    FACE_s* f2 = nullptr;
    // s1 and s2 are the surfaces the faces have now; t1 and t2 are the trial surfaces, or the
    // present ones where a face has no trial surface.
    node* s1 = nullptr;
    node* s2 = nullptr;
    node* t1 = nullptr;
    node* t2 = nullptr;
    VERTEX_s* v1 = nullptr;
    VERTEX_s* v2 = nullptr;
    // Trial points of v1 and v2, null where a vertex has no new point yet. Which of them exist
    // decides which passes can run.
    const POINT_s* d1 = nullptr;
    const POINT_s* d2 = nullptr;
    double tol = 0;
    bool closed = false;
    // Filled on demand by the helpers that need the edge's bounded curve and kept for the later
    // passes.
    LOP_edge_bcurve cache{};
    bool coincident_tried = false;
    int swap_known = -1;  // -1 not yet worked out
    int result = 0;
};

// The gate before every pass: an earlier success, an error code or a stop each close it, so the
// passes behind it fall through without testing these themselves.
bool may_run(const iss_call& c) { return !*c.done && c.result == 0 && going_on(c.rd); }

// The coincident check, at most once per call and never for a rubber edge;
// true when it dealt with the edge.
bool coincident_check(iss_call& c, node* a, node* b)
{
    if (c.rubber || c.coincident_tried) return false;
    // Set before the test, so the one try is spent even when the surfaces turn out not to
    // coincide. The first pass to get here decides which pair is compared.
    c.coincident_tried = true;
    int result = 0;
    if (!coincident_surfaces(&result, c.rd, c.he, c.only_if_first, a, b)) return false;
    c.result = result;
    *c.done = true;
    return true;
}

bool swapped(iss_call& c)
{
    // The convexity test is worked out at most once per `iss` call; the sign tells "unknown" (-1)
    // from the known answers 0 and 1.
    if (c.swap_known < 0)
        c.swap_known = swap_surface_order(&c.cache, c.he, c.smooth, c.rubber, c.old_curve, c.f1, c.f2, c.s1, c.s2) ? 1 : 0;
    return c.swap_known == 1;
}

// Runs the checks that fit the operation's kind; kinds outside 0 to 5 get none. The closed-curve
// check covers all six, the vertex tangent check is for kind 1. For kind 0 the chord check is left
// out when the curve came from an attempt with exchanged surfaces.
void orientation_checks(iss_call& c, node* curve, bool exchanged, const POINT_s* new_point, const POINT_s* old_point,
                        VERTEX_s* other_vertex)
{
    const int kind = c.rd->kind;
    if (kind < 0 || kind > 5) return;
    check_closed_curve_sense(c.rd, c.he, curve, nullptr, 0);
    if (kind == 1) check_vertex_tangent(c.he, curve, new_point, old_point, other_vertex);
    if (kind == 0 && !exchanged) check_chord_direction(c.he, curve);
}

// Whether the intersection's limit at one end is a large terminator.
bool large_terminator(INTERSECTION_s* ic, int region)
{
    LIMIT_s* limit = region == 0 ? ic->start : ic->end;
    // Only a limit of type 'T' with at least two positions can qualify, since the gap between the
    // first two is measured next.
    if (limit == nullptr || limit->type != 'T' || DS_variable_length(limit) < 2) return false;
    const hvec* h = GDS_hvecs(limit->hvec);
    // Both conditions are needed: the positions must lie more than 1e-5 apart and the branch error
    // must exceed linear resolution. A gap of 5e-6 is never large, whatever the error.
    if (!(distance(h[0].pvec, h[1].pvec) > 1e-5)) return false;
    return QCU_branch_error(ic, region) > RES_linear();
}

// The help pairs of a pass, in two slots: H1 (on the old curve) first and
// H2 (between the ends) second, or H2 alone in the first slot.
struct help_pairs {
    // For one slot, `a` holds the point on the first surface and `b` the point on the second; they
    // must be exchanged together with the end pairs.
    svec a[2];
    svec b[2];
    bool present[2] = {false, false};
};

// Looks for up to two help pairs and packs them so that slot 0 is filled first. When neither is
// found both slots stay empty, and `between_attempts` then makes no call at all.
help_pairs find_help_pairs(iss_call& c, node* a, node* b, const svec& start, const svec& end, bool with_curve_help)
{
    help_pairs out{};
    svec h1a{}, h1b{}, h2a{}, h2b{};
    const bool have1 = with_curve_help && find_help_point(&h1a, &h1b, &c.cache, c.he, a, b, false, c.rubber,
                                                          c.old_curve, nullptr, nullptr, nullptr);
    // The second search is told where the first point is, through a pointer that is null when
    // there was none.
    const vector* reference = have1 ? &h1a.pvec : nullptr;
    const bool have2 = find_help_point(&h2a, &h2b, &c.cache, c.he, a, b, false, c.rubber, c.old_curve, &start.pvec,
                                       &end.pvec, reference);
    // When both points fall together within linear resolution a second pair would add nothing, so
    // the one between the ends is kept alone in slot 0 and the one on the old curve is dropped.
    if (!have1 || (have2 && distance(h1a.pvec, h2a.pvec) <= RES_linear())) {
        if (have2) {
            out.a[0] = h2a;
            out.b[0] = h2b;
            out.present[0] = true;
        }
        return out;
    }
    out.a[0] = h1a;
    out.b[0] = h1b;
    out.present[0] = true;
    if (have2) {
        out.a[1] = h2a;
        out.b[1] = h2b;
        out.present[1] = true;
    }
    return out;
}

// The intersector bounds the curve from the start pair to the end pair,
// which runs from the first halfedge's vertex and so against a '+'
// halfedge; the new curve is turned to run as the old one by their
// tangents at that vertex (old and new points), when both are found.
void run_as_old_curve(node* curve, node* old_curve, const VERTEX_s* vx, const POINT_s* new_point)
{
    // With any of these missing the curve keeps the direction the intersector gave it.
    if (old_curve == nullptr || vx == nullptr || vx->point == nullptr || new_point == nullptr) return;
    bool decided = false;
    align_tangents(&decided, vx->point->pvec, new_point->pvec, old_curve, curve);
}

// The four attempts of `ISS_intersect_between_pvecs`: help pairs 1 and 2,
// then both again with the surfaces exchanged. The first curve of a
// successful call, with `accept` deciding; the attempt index (1 to 4) in
// `attempt`.
template <class Accept>
node* between_attempts(int* attempt, svec start[2], svec end[2], help_pairs& helps, bool flag, Accept&& accept)
{
    for (int k = 1; k <= 4; ++k) {
        // The attempts 1, 2, 3, 4 use the slots 0, 1, 0, 1, the last two with the surfaces
        // exchanged. An empty slot is skipped, so a single help pair leads to attempts 1 and 3.
        const int slot = (k - 1) % 2;
        if (!helps.present[slot]) continue;
        const bool exchange = k > 2;
        // The call gets copies, so whatever it does to its arguments the next attempt starts from
        // the caller's pairs. The exchange is relative to the order the caller passed in, which
        // may already have been swapped.
        svec s0 = exchange ? start[1] : start[0], s1 = exchange ? start[0] : start[1];
        svec e0 = exchange ? end[1] : end[0], e1 = exchange ? end[0] : end[1];
        svec h0 = exchange ? helps.b[slot] : helps.a[slot], h1 = exchange ? helps.a[slot] : helps.b[slot];
        ISS_segment results{};
        if (ISS_intersect_between_pvecs(&results, &s0, &s1, &e0, &e1, &h0, &h1, flag ? 1 : 0, 3) != 0) continue;
        if (results.start == nullptr || results.start->curve == nullptr) continue;
        node* curve = results.start->curve;
        // A refused curve does not end the search; the next attempt follows. `accept` may also
        // turn the curve, so it has to finish its work on a curve it takes.
        if (!accept(curve, exchange)) continue;
        *attempt = k;
        return curve;
    }
    return nullptr;
}

// Ends and help pairs must change places together. Index 0 stands for the same surface throughout,
// and a mixed set would describe points on the wrong surfaces.
void exchange_pairs(svec start[2], svec end[2], help_pairs& helps)
{
    std::swap(start[0], start[1]);
    std::swap(end[0], end[1]);
    for (int i = 0; i < 2; ++i) std::swap(helps.a[i], helps.b[i]);
}

// Intersects the new surfaces between the new points of both vertices, and is called only when
// both points exist. A good curve is hung on the edge, a doubtful one is handed back in `delayed`,
// and with no curve at all the edge may be split and recomputed.
void between_vertices_pass(iss_call& c, node** delayed)
{
    node* a = c.t1;
    node* b = c.t2;
    node* na = nullptr;
    node* nb = nullptr;
    const bool substituted = substitute_blend_bound(&na, &nb, c.smooth, c.rubber, c.old_curve, c.t1, c.t2, c.s1, c.s2);
    if (substituted) {
        a = na;
        b = nb;
    }
    const bool sx = DS_find_ephemeral(c.edge, LOP_eph_sx_data) != nullptr;
    // With a substituted blend bound the coincident check is not made here, and since it is not
    // spent a later pass can still make it on its own surfaces.
    if (!substituted && coincident_check(c, a, b)) return;
    svec start[2]{}, end[2]{};
    if (!find_end_points(&start[0], &start[1], &end[0], &end[1], c.v1, c.d1, c.v2, c.d2, a, b, false)) return;
    // The help point on the old curve is not sought for a rubber edge or for one carrying sx data;
    // the point between the ends is sought in either case.
    help_pairs helps = find_help_pairs(c, a, b, start[0], end[0], !c.rubber && !sx);
    if (!c.rubber && swapped(c))
        exchange_pairs(start, end, helps);
    const bool flag = offset_mismatch(c.he, c.smooth, c.f1, c.f2);
    int attempt = 0;
    // Copied after the possible exchange; the test below uses only the positions, to see whether
    // the curve really reaches both ends.
    const svec start0 = start[0], end0 = end[0];
    node* curve = between_attempts(&attempt, start, end, helps, flag, [&](node* cu, bool exchanged) {
        cvec on{};
        // Both end points must lie on the curve within the tolerance, else the curve is refused
        // and the next attempt is tried.
        if (!COI_pvec_curve_apprx(&on, start0.pvec, LOP_basis_curve(cu), c.tol, false)) return false;
        if (!COI_pvec_curve_apprx(&on, end0.pvec, LOP_basis_curve(cu), c.tol, false)) return false;
        // Turning comes before the orientation checks, because those judge the direction in which
        // the curve will be hung.
        run_as_old_curve(cu, c.old_curve, c.v1, c.d1);
        orientation_checks(c, cu, exchanged, c.d1, c.v1->point, c.v2);
        return true;
    });
    if (curve != nullptr) {
        node* basis = LOP_basis_curve(curve);
        if (DS_node_type(basis) == INTERSECTION_nt) {
            auto* ic = reinterpret_cast<INTERSECTION_s*>(basis);
            if (large_terminator(ic, 0) || large_terminator(ic, 1)) {
                ERR_report(module_name, file_label, "iss", ERR_warning, 0, "Large terminator on curve - delay attaching");
                *delayed = curve;
                return;
            }
        }
        LOP_set_edge_trial_curve(c.edge, curve);
        *c.done = true;
        c.result = modify_edge_vertices(c.rd, nullptr, nullptr, c.he, c.only_if_first, false, false);
        return;
    }

    // No curve: split where the convexity changes along an equal offset.
    cvec* points = nullptr;
    unsigned char* flags = nullptr;
    int count = 0;
    // The split is tried only when convexity changes were found, and the edge is then recomputed
    // through `rerun`, which decides whether it counts as done.
    if (convexity_change_points(&points, &flags, &count, c.he, c.smooth, c.rubber, c.f1, c.f2, c.s1, c.s2) &&
        count > 0) {
        bool split = false;
        c.result = split_edge_at_points(c.rd, &split, c.he, points, flags, count, false);
        if (split && c.result == 0 && going_on(c.rd)) c.result = rerun(c.rd, c.done, c.he, c.only_if_first);
    }
    // The arrays are freed on every way through this part, also when no split was made.
    if (points != nullptr) DS_free(points);
    if (flags != nullptr) DS_free(flags);
}

// Builds two approximating curves, one for each halfedge, where no single curve was found for the
// edge. The surfaces are never exchanged here, so the first result belongs to h1's face and the
// second to h2's.
void approximate_pass(iss_call& c)
{
    node* a = c.t1;
    node* b = c.t2;
    if (coincident_check(c, a, b)) return;
    svec start[2]{}, end[2]{};
    if (!find_end_points(&start[0], &start[1], &end[0], &end[1], c.v1, c.d1, c.v2, c.d2, a, b, true)) return;
    help_pairs helps = find_help_pairs(c, a, b, start[0], end[0], !c.rubber);
    for (int k = 0; k < 2; ++k) {
        // An empty slot goes in as null, so unlike `between_attempts` this pass can also work
        // without a help point.
        const svec* m1 = helps.present[k] ? &helps.a[k] : nullptr;
        const svec* m2 = helps.present[k] ? &helps.b[k] : nullptr;
        ISS_approx_result result{};
        // The target is the tolerance and the looser bound is ten times it: 1e-6 gives a bound of
        // 1e-5. Code 1 is accepted too, with the accuracy the intersector says it reached.
        const int code = ISS_intersect_approx(&result, &start[0], &start[1], &end[0], &end[1], m1, m2, c.tol,
                                              10 * c.tol, 3, 2);
        if ((code != 0 && code != 1) || result.flags[0] != 0) continue;
        if (result.start_1 == nullptr || result.start_2 == nullptr) continue;
        node* sp1 = result.start_1->curve;
        node* sp2 = result.start_2->curve;
        if (sp1 == nullptr || sp2 == nullptr || DS_node_type(sp1) != SP_CURVE_nt || DS_node_type(sp2) != SP_CURVE_nt)
            continue;
        // A kink in either underlying B-curve makes the pair unusable, and the other help slot is
        // tried instead.
        if (!GCH_curve_is_smooth(as_node(reinterpret_cast<SP_CURVE_s*>(sp1)->b_curve)) ||
            !GCH_curve_is_smooth(as_node(reinterpret_cast<SP_CURVE_s*>(sp2)->b_curve)))
            continue;
        double accuracy = c.tol;
        if (code == 1) {
            accuracy = result.tolerance;
            ERR_report(module_name, file_label, "iss", ERR_warning, 0, "Only managed to calculate new edge to $f", accuracy);
        }
        TRIMMED_CURVE_s* piece1 = nullptr;
        TRIMMED_CURVE_s* piece2 = nullptr;
        // Both trimmed pieces are made before anything is hung, so a failure cannot leave a trial
        // curve on just one halfedge.
        if (QCU_make_trimmed_curve(&piece1, result.start_1, result.end_1, 3) != 0 || piece1 == nullptr) continue;
        if (QCU_make_trimmed_curve(&piece2, result.start_2, result.end_2, 3) != 0 || piece2 == nullptr) continue;
        // An edge without its own tolerance counts as having half the session's linear resolution.
        const double edge_tol = c.edge->tolerance != NULL_DOUBLE ? c.edge->tolerance : RES_session_linear() / 2;
        if (edge_tol < accuracy && MOD_set_edge_tol(nullptr, c.edge, c.tol, true, false, false) != MOD_tol_done) return;
        LOP_set_halfedge_trial_curve(c.h1, as_node(piece1));
        LOP_set_halfedge_trial_curve(c.h2, as_node(piece2));
        // The trial curves sit on the halfedges here, and the edge's mark is taken off explicitly;
        // as long as it is there the edge counts as unfinished.
        DS_free_any_ephemeral(c.edge, LOP_eph_smoothness);
        *c.done = true;
        return;
    }
}

// For an edge beside a blend, where one new vertex point is enough. The missing end is worked out
// from how the blend moved, given by one reference position on the old blend surface and one on
// the new.
void blend_end_pass(iss_call& c)
{
    node* sb = nullptr;
    node* tb = nullptr;
    // The present surface decides which side is the blend; if both are blends, the first is used.
    // Its new surface is taken from the same side so that the two references belong together.
    if (c.s1 != nullptr && DS_node_type(c.s1) == BLENDED_EDGE_nt) {
        sb = c.s1;
        tb = c.t1;
    } else if (c.s2 != nullptr && DS_node_type(c.s2) == BLENDED_EDGE_nt) {
        sb = c.s2;
        tb = c.t2;
    }
    if (sb == nullptr || tb == nullptr) return;
    svec old_ref{}, new_ref{};
    if (!surface_reference_svec(&old_ref, sb) || !surface_reference_svec(&new_ref, tb)) return;
    node* a = c.t1;
    node* b = c.t2;
    node* na = nullptr;
    node* nb = nullptr;
    if (substitute_blend_bound(&na, &nb, c.smooth, c.rubber, c.old_curve, c.t1, c.t2, c.s1, c.s2)) {
        a = na;
        b = nb;
    }
    if (coincident_check(c, a, b)) return;
    svec start[2]{}, end[2]{};
    if (!find_blend_end_points(&start[0], &start[1], &end[0], &end[1], old_ref.pvec, new_ref.pvec, c.edge, c.v1, c.d1,
                               c.v2, c.d2, a, b))
        return;
    help_pairs helps = find_help_pairs(c, a, b, start[0], end[0], !c.rubber);
    if (!c.rubber && swapped(c)) exchange_pairs(start, end, helps);
    const bool flag = offset_mismatch(c.he, c.smooth, c.f1, c.f2);
    int attempt = 0;
    node* curve = between_attempts(&attempt, start, end, helps, flag, [&](node* cu, bool) {
        // The old and new tangents are compared at an end that has a new point. The end v1 is
        // preferred, and v2 serves when only d2 exists.
        if (c.d1 != nullptr)
            run_as_old_curve(cu, c.old_curve, c.v1, c.d1);
        else
            run_as_old_curve(cu, c.old_curve, c.v2, c.d2);
        return true;
    });
    if (curve == nullptr) return;
    LOP_set_edge_trial_curve(c.edge, curve);
    *c.done = true;
    c.result = modify_edge_vertices(c.rd, nullptr, nullptr, c.he, c.only_if_first, false, false);
}

// The single-point pass; `start_found` is set when some try found a start
// pair (the vector-line fall-back starts from it).
void single_point_pass(iss_call& c, svec* first_start, bool* start_found)
{
    node* a = c.t1;
    node* b = c.t2;
    node* na = nullptr;
    node* nb = nullptr;
    if (substitute_blend_bound(&na, &nb, c.smooth, c.rubber, c.old_curve, c.t1, c.t2, c.s1, c.s2)) {
        a = na;
        b = nb;
    }
    // This check may compare substituted surfaces, and it is spent for the passes that follow.
    if (coincident_check(c, a, b)) return;
    // A closed edge with a new point first tries from that point and then once without it. Any
    // other edge has no start point to begin with, so its first try is also its last.
    for (int attempt = 0; attempt < 2 && may_run(c); ++attempt) {
        const vector* start_point = attempt == 0 && c.closed && c.d1 != nullptr ? &c.d1->pvec : nullptr;
        // The tries end after one without a start point.
        const bool last = start_point == nullptr;
        svec pa{}, pb{};
        if (!help_point_or_start(&pa, &pb, &c.cache, c.he, a, b, c.closed, c.rubber, c.old_curve, start_point, nullptr)) {
            if (last) break;
            continue;
        }
        // Keeps the pair from the first try that found one, before any exchange, so its `a` side
        // still belongs to the first surface when the vector-line fall-back uses it.
        if (!*start_found) {
            *first_start = pa;
            *start_found = true;
        }
        // A given start point that does not classify as 0 on the two surfaces is dropped in favour
        // of the try without one.
        if (start_point != nullptr && ISS_classify_pvec(&pa, &pb) != 0) continue;  // a start point was given
        if (!c.rubber && swapped(c)) std::swap(pa, pb);
        ISS_segment results{};
        ISS_svec_pair* isolated = nullptr;
        ISS_svec_pair* terminators = nullptr;
        const int code = ISS_intersect_at_pvec(&results, &isolated, &terminators, &pa, &pb, RES_size_box(), 3);
        if ((code != 0 && code != 2) || results.start == nullptr || results.start->curve == nullptr) {
            if (last) break;
            continue;
        }
        node* curve = results.start->curve;
        // Terminators mean that the curve cannot serve the edge in one piece: the edge is split
        // there and recomputed, and this curve is not hung on it.
        if (!c.rubber && terminators != nullptr) {
            VERTEX_s* made[2] = {nullptr, nullptr};
            vector points[2] = {null_vector, null_vector};
            bool retry = false;
            c.result = split_at_terminators(c.rd, &retry, made, points, c.he, terminators, pa.surface, pb.surface);
            for (int i = 0; i < 2 && c.result == 0; ++i) {
                const POINT_s* p = trial_point(made[i]);
                if (made[i] == nullptr || p == nullptr) continue;
                const double vt = made[i]->tolerance != NULL_DOUBLE ? made[i]->tolerance : RES_session_linear() / 2;
                // The wider of the vertex tolerance and the general tolerance counts: a vertex at
                // 1e-5 with a tolerance of 1e-6 is tested at 1e-5.
                const double w = std::max(vt, c.tol);
                cvec on{};
                // A made vertex needs no more work if its new point lies on the curve, or lies
                // close to the terminator it was made for. Failing both, the edge is split at that
                // vertex and intersected there.
                if (COI_pvec_curve_apprx(&on, p->pvec, LOP_basis_curve(curve), w, false)) continue;
                if (distance(p->pvec, points[i]) <= w) continue;
                split_and_intersect(c.rd, c.he, made[i], p->pvec, pa.surface, pb.surface);
            }
            if (retry && c.result == 0 && going_on(c.rd)) c.result = rerun(c.rd, c.done, c.he, c.only_if_first);
            return;
        }
        if (!going_on(c.rd)) return;
        // The sense is left as the intersector gave it when the vertex carries sx data; an edge
        // without a vertex always has it set.
        if (c.he->vertex == nullptr || DS_find_ephemeral(c.he->vertex, LOP_eph_sx_data) == nullptr) {
            cvec s{}, e{};
            const bounded_curve whole = CNS_bound_whole_curve(&s, &e, curve);
            if (whole.start != nullptr) set_curve_sense(c.rd, true, c.he, whole, nullptr, nullptr);
        }
        bool vertex_checked = false;
        const int kind = c.rd->kind;
        if (kind >= 0 && kind <= 5) {
            check_closed_curve_sense(c.rd, c.he, curve, nullptr, 0);
            if (kind == 1 && (c.d1 != nullptr || c.d2 != nullptr)) {
                const POINT_s* np = c.d1 != nullptr ? c.d1 : c.d2;
                // The opposite vertex is passed on only when both ends have new points.
                check_vertex_tangent(c.he, curve, np, nullptr, c.d1 != nullptr && c.d2 != nullptr ? c.v2 : nullptr);
                vertex_checked = true;
            }
            if (kind == 0) check_chord_direction(c.he, curve);
        }
        LOP_set_edge_trial_curve(c.edge, curve);
        *c.done = true;
        for (VERTEX_s* v : {c.v1, c.v2}) {
            // A marked end vertex without a new point gets one here, sought from its present
            // position. This precedes `modify_edge_vertices`, which visits the marked vertices
            // next; if no position is found, the vertex goes there without a point.
            if (v == nullptr || trial_point(v) != nullptr || smoothness_of(v) == nullptr) continue;
            vector at{};
            if (vertex_point_on_trial_curves(v, &at, v->point->pvec, c.tol))
                LOP_set_trial_geom(as_node(v), as_node(EUL_create_point(at, DS_temporary)));
        }
        c.result = modify_edge_vertices(c.rd, nullptr, nullptr, c.he, c.only_if_first, false, false);
        if (kind == 1 && !vertex_checked && ((c.d1 != nullptr) != (c.d2 != nullptr))) {
            const POINT_s* np = c.d1 != nullptr ? c.d1 : c.d2;
            HALFEDGE_s* at = c.d1 != nullptr ? c.h1 : c.h2;
            check_vertex_tangent(at, curve, np, nullptr, nullptr);
        }
        return;
    }
}

// Makes a straight line in the tangent plane of the first new surface, along the draft direction
// projected into that plane. If the point cannot be placed on the surface, the normal is missing
// or the direction runs along the normal, it returns and leaves the edge unfinished.
void vector_line_fallback(iss_call& c, svec start)
{
    svec on = start;
    on.surface = c.t1;
    if (QSU_parameterise_svec(&on) == 2) return;
    int eval = 0, normal_status = 0;
    svec at{};
    vector derivatives[3]{};
    vector n{};
    if (!QSU_normal_derivatives(&eval, &at, derivatives, &normal_status, &n, 0, 0, on.u, on.v, c.t1, false, false) ||
        normal_status != 0 || vector_is_null(n))
        return;
    const vector p = at.pvec;
    const vector q = p + c.rd->draft.direction;
    const double nn = dot(n, n);
    if (!(nn > 0)) return;
    // Projects q onto the tangent plane at p, so p - f is the draft direction's in-plane part,
    // reversed. With p = (0,0,0), direction (0,0,1) and normal (1,0,1), f is (-0.5,0,0.5) and d
    // becomes (0.5,0,-0.5) before scaling.
    const vector f = q + (dot(p - q, n) / nn) * n;
    vector d = p - f;
    const double length = std::sqrt(dot(d, d));
    if (!(length > 0)) return;
    d = (1 / length) * d;
    if (c.old_curve != nullptr) {
        vector tangent{};
        // The line is turned only when it clearly runs against the old curve; a tangent nearly at
        // right angles to it leaves the line as it is.
        if (tangent_at_point(&tangent, c.old_curve, p) && dot(d, tangent) < -RES_angular()) d = -1.0 * d;
    }
    LINE_s* line = GDS_create_line(p, d, DS_temporary);
    LOP_set_edge_trial_curve(c.edge, as_node(line));
    *c.done = true;
    c.result = modify_edge_vertices(c.rd, nullptr, nullptr, c.he, c.only_if_first, false, false);
}

bool analytic(node* s)
{
    if (s == nullptr) return false;
    switch (DS_node_type(s)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
        return true;
    default:
        return false;
    }
}

// Last resort for two simple surfaces: intersects them whole, without using the vertices, and
// takes the answer only if it leaves no choice.
void analytic_pass(iss_call& c)
{
    if (!analytic(c.t1) || !analytic(c.t2)) return;
    node* a = c.t1;
    node* b = c.t2;
    if (!c.rubber) {
        if (coincident_check(c, a, b)) return;
        if (swapped(c)) std::swap(a, b);
    }
    ISS_segment results{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    if (ISS_intersect(&results, &isolated, &terminators, a, b, RES_size_box(), 3, nullptr, nullptr) != 0) return;
    // One segment and nothing else is accepted. A plane cutting a cylinder along two parallel
    // lines, for instance, gives more than one segment, and nothing here could tell which one
    // belongs to the edge.
    if (isolated != nullptr || terminators != nullptr || results.next != nullptr) return;
    if (results.start == nullptr || results.start->curve == nullptr) return;
    node* curve = results.start->curve;
    const bounded_curve piece{results.start, results.end};
    set_curve_sense(c.rd, true, c.he, piece, nullptr, nullptr);
    LOP_set_edge_trial_curve(c.edge, curve);
    *c.done = true;
    c.result = modify_edge_vertices(c.rd, nullptr, nullptr, c.he, c.only_if_first, false, false);
}

}  // namespace

// Tries the passes from the most to the least constrained, each behind `may_run`, so the first
// success or error ends the series. If `done` stays false with a result of 0, no pass could make a
// curve and the caller must deal with the edge.
int iss(replace_data* rd, bool* done, HALFEDGE_s* he, bool only_if_first, bool smooth, bool rubber, node* old_curve)
{
    *done = false;
    EDGE_s* e = he->edge;
    iss_call c;
    c.rd = rd;
    c.done = done;
    c.he = he;
    c.only_if_first = only_if_first;
    c.smooth = smooth;
    c.rubber = rubber;
    c.old_curve = old_curve;
    c.edge = e;
    c.h1 = e->halfedge;
    c.h2 = c.h1->other;
    c.f1 = face_of(c.h1);
    c.f2 = face_of(c.h2);
    // Both faces are needed for an intersection; without one the edge is reported back as not
    // done.
    if (c.f1 == nullptr || c.f2 == nullptr) return 0;
    c.s1 = c.f1->surface;
    c.s2 = c.f2->surface;
    c.t1 = new_surface_of(c.f1);
    c.t2 = new_surface_of(c.f2);
    c.v1 = c.h1->vertex;
    c.v2 = c.h2->vertex;
    c.d1 = trial_point(c.v1);
    c.d2 = trial_point(c.v2);
    // Without a tolerance option the passes work to 1e-6.
    c.tol = LOP_tolerance_option(rd) != NULL_DOUBLE ? LOP_tolerance_option(rd) : 1e-6;
    c.closed = is_closed_edge(he);
    const bool with_vertices = he->vertex != nullptr;

    // An open edge with new points at both ends qualifies for the two passes that run from end to
    // end; a closed edge has no two distinct ends to run between.
    const bool between = with_vertices && !c.closed && c.v1 != nullptr && c.d1 != nullptr && c.d2 != nullptr;
    node* delayed = nullptr;
    if (between && may_run(c)) between_vertices_pass(c, &delayed);
    if (between && may_run(c)) approximate_pass(c);
    // The approximate pass has not finished the edge either, so the curve set aside for its large
    // terminator is hung after all.
    if (delayed != nullptr && may_run(c)) {
        ERR_report(module_name, file_label, "iss", ERR_warning, 0, "Attaching $node\nDespite the fact it has a large terminator",
                   delayed);
        LOP_set_edge_trial_curve(e, delayed);
        *done = true;
        c.result = modify_edge_vertices(rd, nullptr, nullptr, he, only_if_first, false, false);
    }
    // One new end point is enough here, so this also serves edges that the end-to-end passes had
    // to leave out.
    if (c.v1 != nullptr && (c.d1 != nullptr || c.d2 != nullptr) && !c.closed && may_run(c)) blend_end_pass(c);
    svec start{};
    bool start_found = false;
    if (may_run(c)) single_point_pass(c, &start, &start_found);
    // The fall-back needs a point to draw its line through, so it runs only if the single-point
    // pass found a start pair.
    if (rd->kind == 1 && start_found && may_run(c)) vector_line_fallback(c, start);
    if (may_run(c)) analytic_pass(c);
    return c.result;
}

namespace {

// The blend-circle case: two blend faces offset alike whose edge is a
// circle along both spines get the concentric circle.
bool blend_circle(replace_data* rd, int* result, HALFEDGE_s* he, bool only_if_first, FACE_s* f1, FACE_s* f2,
                  node* old_curve, double o1, double o2)
{
    node* t1 = new_surface_of(f1);
    node* t2 = new_surface_of(f2);
    node* s1 = f1->surface;
    node* s2 = f2->surface;
    // Old and new surfaces on both sides must all be blends, because the spines are read from the
    // old ones and the new circle is meant for the new ones.
    for (node* s : {t1, t2, s1, s2})
        if (s == nullptr || DS_node_type(s) != BLENDED_EDGE_nt) return false;
    if (old_curve == nullptr || DS_node_type(old_curve) != CIRCLE_nt) return false;
    auto* circle = reinterpret_cast<CIRCLE_s*>(old_curve);
    const double product = o1 * o2;
    const int sign = std::fabs(product) <= RES_linear() ? 0 : (product > 0 ? 1 : -1);
    if (std::fabs(std::fabs(o1) - std::fabs(o2)) > RES_linear()) return false;
    // With equal face senses the offsets must not have opposite signs, and with differing senses
    // they must not have the same sign. A product within linear resolution counts as 0 and passes
    // either way.
    if (f1->sense == f2->sense ? sign == -1 : sign == 1) return false;
    if (!circle_on_spines(reinterpret_cast<BLENDED_EDGE_s*>(s1)->spine, reinterpret_cast<BLENDED_EDGE_s*>(s2)->spine,
                          circle))
        return false;
    // The radius changes by the mean of the two offsets after turning each by its face sense.
    // Offsets 2 on a '+' face and -2 on a '-' face give d = 2; a radius of 5 becomes 7, or 3 if
    // the first face runs against its blend surface and d is reversed.
    double d = ((f1->sense == '-' ? -o1 : o1) + (f2->sense == '-' ? -o2 : o2)) / 2;
    if (f1->sense != reinterpret_cast<BLENDED_EDGE_s*>(s1)->sense) d = -d;
    const double r = circle->radius + d;
    CIRCLE_s* made = GDS_create_circle(circle->centre, circle->normal, std::fabs(r), DS_temporary, null_vector);
    if (made == nullptr) return false;
    // An offset larger than the radius turns the circle inside out: radius 1 with d = -3 gives r =
    // -2, made as a circle of radius 2 running the other way. With a positive r the sense follows
    // the old circle.
    if ((circle->sense == '+') != (r > 0)) GDS_flip_sense(as_node(made));
    LOP_set_edge_trial_curve(he->edge, as_node(made));
    *result = modify_edge_vertices(rd, nullptr, nullptr, he, only_if_first, false, false);
    return true;
}

}  // namespace

// Handles edges that need no tolerant smooth treatment, stopping at the first method that
// succeeds. Both faces and their surfaces must exist, which `LOP__modify_edge` checks before
// coming here. An edge that no method finishes is entered in the error topology.
int modify_plain_edge(replace_data* rd, HALFEDGE_s* he, bool only_if_first, bool smooth, bool rubber)
{
    EDGE_s* e = he->edge;
    HALFEDGE_s* h1 = e->halfedge;
    FACE_s* f1 = face_of(h1);
    FACE_s* f2 = face_of(h1->other);
    node* t1 = new_surface_of(f1);
    node* t2 = new_surface_of(f2);
    node* old_curve = nullptr;
    // The old curve guides directions and help points later on. Rubber and tolerant edges have
    // none to offer, so the methods must accept null.
    if (!rubber && e->tolerance == NULL_DOUBLE && e->curve != nullptr) old_curve = LOP_basis_curve(e->curve);
    double o1 = 0, o2 = 0;
    if (going_on(rd)) {
        o1 = face_offset(f1);
        o2 = face_offset(f2);
    }
    bool done = false;
    int result = 0;
    if (!rubber && going_on(rd) && e->tolerance == NULL_DOUBLE)
        done = blend_circle(rd, &result, he, only_if_first, f1, f2, old_curve, o1, o2);
    if (done) return result;
    if (!rubber && going_on(rd) && smooth) {
        // The iso-line form is kept away from blend boundaries, but the special-case form is still
        // tried on them.
        if (!along_blend_boundary(t1, t2, old_curve, f1->surface, f2->surface))
            result = smooth_edge_on_iso_line(rd, &done, he, only_if_first, t1, t2);
        if (!done && result == 0 && going_on(rd)) result = special_case_edge(rd, &done, he, only_if_first, t1, t2);
        if (done) return result;
    }
    if (going_on(rd) && result == 0) {
        result = iss(rd, &done, he, only_if_first, smooth, rubber, old_curve);
        if (done) return result;
    }
    const double option = LOP_tolerance_option(rd);
    // Only a smooth edge that failed without an error code gets the tolerant retry, and only if
    // the operation has a tolerance option.
    if (!rubber && smooth && result == 0 && going_on(rd) && option != NULL_DOUBLE && he->edge != nullptr) {
        if (MOD_set_edge_tol(nullptr, he->edge, option, true, true, false) == MOD_tol_done) {
            // With a tolerance set, a smooth edge is sent to `tol_smooth_ed` by the nested call
            // and not back to this function, so the retry does not repeat itself.
            result = LOP__modify_edge(rd, he, only_if_first);
            done = he->edge != nullptr && edge_done(he->edge);
            if (!done) rd->stop_on_failure = 1;
        }
    }
    if (!done && he->edge != nullptr) enter_edge(rd, he->edge);
    return result;
}

// Entry point for one edge, also used for nested calls. Unmarked edges need at most their vertices
// recomputed. For marked ones it first settles smooth blends at the end vertices, then picks the
// handler by sheet boundary, tolerance, smoothness and whether the edge is rubber.
int LOP__modify_edge(replace_data* rd, HALFEDGE_s* he, bool only_if_first)
{
    EDGE_s* e = he->edge;
    // With `only_if_first` the edge is handled through its first halfedge alone, so a walk over
    // the loops on both sides does not handle it twice.
    if (only_if_first && (e == nullptr || e->halfedge != he)) return 0;
    if (e == nullptr) return 0;
    const unsigned char* edge_mark = smoothness_of(e);
    if (edge_mark == nullptr) {
        // The trial curve may sit on the edge or on either halfedge, so all three places are
        // asked. With none of them there is nothing to recompute.
        const bool trial = has_trial_block(e) || has_trial_block(e->halfedge) ||
                           (e->halfedge->other != nullptr && has_trial_block(e->halfedge->other));
        if (!trial) return 0;
        return modify_edge_vertices(rd, nullptr, nullptr, he, only_if_first, false, false);
    }
    HALFEDGE_s* h1 = e->halfedge;
    HALFEDGE_s* h2 = h1->other;
    // Rubber means that neither the edge nor its halfedges have a curve; a tolerant edge with
    // curves on its halfedges is therefore not rubber.
    const bool rubber = e->curve == nullptr && h1->curve == nullptr && (h2 == nullptr || h2->curve == nullptr);
    FACE_s* f1 = face_of(h1);
    FACE_s* f2 = face_of(h2);
    const bool smooth = *edge_mark != 0;

    int result = 0;
    // A sharp edge waits for the smooth blend edges at its marked end vertices, so these are
    // recomputed first. Smooth edges skip this step.
    if (he->vertex != nullptr && !smooth && going_on(rd)) {
        for (VERTEX_s* v : {he->vertex, he->other != nullptr ? he->other->vertex : nullptr}) {
            if (v == nullptr || smoothness_of(v) == nullptr) continue;
            HALFEDGE_s* named = nullptr;
            node* surface = nullptr;
            BLEND_BOUND_s* bound = nullptr;
            // A nonzero return or an empty halfedge means there is no such blend edge at this
            // vertex, and the next vertex is looked at.
            if (LOP_find_smooth_blend_at_vertex(&named, &surface, &bound, v) || named == nullptr) continue;
            const auto* tag = static_cast<const SET_ELEMENT_TAG_s*>(DS_find_ephemeral(named, LOP_eph_set_tags));
            if (tag == nullptr) {
                ERR_report(module_name, file_label, "LOP__modify_edge", ERR_warning, 0,
                           "A null set element tag was not expected!");
                continue;
            }
            result = LOP__modify_edge(rd, named, (tag->class_ & 4) != 0);
            if (result != 0) return result;
        }
    }
    if (!going_on(rd)) return result;

    // Asked after the nested calls above, which can have given this edge its curve meanwhile. The
    // mark then comes off and only the vertices remain to be done, so a trial curve already in
    // place is not replaced.
    if (has_trial_block(e) || has_trial_block(h1) || (h2 != nullptr && has_trial_block(h2))) {
        DS_free_any_ephemeral(e, LOP_eph_smoothness);
        return modify_edge_vertices(rd, nullptr, nullptr, he, only_if_first, false, false);
    }
    if (f1 == nullptr || f2 == nullptr || f1->surface == nullptr || f2->surface == nullptr) {
        if (rubber) {
            ERR_report(module_name, file_label, "LOP__modify_edge", ERR_warning, 0,
                       "Can't modify rubber edge on sheet boundary");
            return result;
        }
        return ed_on_sheet_boundary(rd, he, only_if_first);
    }
    // Tolerance alone does not lead to the tolerant handler: a tolerant edge that is not smooth
    // still takes the plain way.
    if (e->tolerance == NULL_DOUBLE || !smooth) return modify_plain_edge(rd, he, only_if_first, smooth, rubber);
    if (rubber) {
        ERR_report(module_name, file_label, "LOP__modify_edge", ERR_warning, 0, "Tolerant smooth edge is rubber!!!");
        return result;
    }
    return tol_smooth_ed(rd, he, only_if_first);
}

// Recomputes the edges of one loop in order, stopping at the first error code or when the
// operation is to stop. A loop without halfedges returns 0.
int modify_edge_callback(replace_data* rd, LOOP_s* loop, bool only_if_first)
{
    HALFEDGE_s* first = loop->halfedge;
    if (first == nullptr) return 0;
    // The loop is walked once; a split inserts halfedges ahead, so the walk
    // is also capped.
    constexpr int walk_limit = 1 << 16;
    HALFEDGE_s* h = first;
    int result = 0;
    for (int steps = 0; steps < walk_limit; ++steps) {
        // Read before the edge is recomputed, since a split can change what follows h; the walk
        // goes on with the halfedge that came next beforehand.
        HALFEDGE_s* next = h->forward;
        rd->edge_pass = 0;
        result = LOP__modify_edge(rd, h, only_if_first);
        if (result != 0 || !going_on(rd)) break;
        h = next;
        if (h == nullptr || h == first) break;
    }
    return result;
}
