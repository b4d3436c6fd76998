// Recovery of a failing terminator hunt near the edges of the surfaces'
// parameter spaces. When the two surfaces touch or nearly touch near the
// estimate and the estimate lies close to an edge of a surface's parameter
// space, the terminator is looked for on that edge: at a degenerate edge
// point, or where the two surfaces become tangent along the edge. A point
// found there becomes a new start for the hunt, or, when its conic is
// degenerate, goes to the tangential analysis.
//
// Invariants:
// - at most one entry per parameter direction and surface (four in all);
// - the tangency search moves a failing segment end at most four times and
//   finds its root by the bounded two-point search;
// - the straight boundary SP-curves made for the crossing search are
//   temporary and deleted on every exit, an unwind included.
#include "kernel/solve/rel.h"

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// A tangency value of this size or less at a segment end is treated as having no reliable sign,
// and the segment is refused.
constexpr double tiny_value = 1.5987211554602254e-14;
// Two surfaces with two parameter directions each.
constexpr int max_entries = 4;

double length(vector v) { return std::sqrt(dot(v, v)); }

// The surface parameters of the entry at fraction s of its segment.
void parms_at(double out[2], const REL_boundary_entry& e, double s)
{
    out[0] = e.parms[0];
    out[1] = e.parms[1];
    // `fixed` is the index of the parameter held at the edge, 0 for u and 1 for v, so the other
    // one runs along the edge.
    const int free_parm = 1 - e.fixed;
    // With a segment from 2.0 to 2.4, s = 0.25 gives 2.1. At s = 0 and s = 1 the result depends on
    // that one end alone, up to rounding.
    out[free_parm] = e.segment[0] + s * (e.segment[1] - e.segment[0]);
}

// With u fixed the edge runs in v, so its direction is the v derivative, and the other way round.
// It is taken at the entry's own point and serves the whole segment as one reference direction.
vector along_boundary(const REL_boundary_entry& e) { return e.fixed == 0 ? e.sv : e.su; }

// The tangency function at s: the signed length of normal x other
// gradient, null on failure.
double boundary_tangency_function(const REL_boundary_entry& e, double s)
{
    double parms[2];
    parms_at(parms, e, s);
    svec at{};
    // The point is evaluated on the entry's own surface, and only the gradient comes from the
    // other one. A failure in either, or a gradient without length, makes the value null, which
    // the callers check before using it as a number.
    const int status = QSU_svec_at_parms(&at, nullptr, 0, 0, parms[0], parms[1], e.surface, false, false);
    if (status != 0 && status != 2) return NULL_DOUBLE;
    vector normal = null_vector;
    if (QSU_normal(&normal, &at, true) != 0 || vector_is_null(normal)) return NULL_DOUBLE;
    char exact = 0;
    double distance = NULL_DOUBLE;
    vector gradient = null_vector;
    if (QSU_distance(&exact, &distance, &gradient, nullptr, e.other, at.pvec, 1, NULL_DOUBLE) < 1 ||
        vector_is_null(gradient) || !(length(gradient) > 0.0))
        return NULL_DOUBLE;
    const vector c = cross(normal, MAT_normalise(gradient));
    const double value = length(c);
    // The length of the cross product vanishes where the normals are parallel or opposed, but it
    // never goes below zero, so a search for a sign change could not find that place. The sign
    // against the edge direction makes the value pass through zero instead: 0.5 on one side of the
    // tangency can become -0.5 on the other.
    return dot(c, along_boundary(e)) < 0.0 ? -value : value;
}

// Adapter for the two-point search; the nonzero return tells it that the value could not be
// computed.
int boundary_tangency_callback(double* value, double t, void* data)
{
    *value = boundary_tangency_function(*static_cast<const REL_boundary_entry*>(data), t);
    return *value == NULL_DOUBLE ? 1 : 0;
}

// The point where the two surfaces are tangent along the entry's segment.
bool tangency_on_boundary(svec* out, REL_boundary_entry e)
{
    // `e` is a copy, so moving the segment ends here leaves the caller's entry as it was.
    const int free_parm = 1 - e.fixed;
    const double own = e.parms[free_parm];
    double f[2];
    for (int end = 0; end < 2; ++end) {
        f[end] = boundary_tangency_function(e, static_cast<double>(end));
        for (int k = 0; k < 4 && f[end] == NULL_DOUBLE; ++k) {
            // Each retry keeps a tenth of the distance to the entry's own parameter. With that at
            // 5 and an end at 6, the tries after the first are at 5.1, 5.01, 5.001 and 5.0001.
            // Moving one end does not disturb the value found at the other.
            e.segment[end] = 0.1 * e.segment[end] + 0.9 * own;
            f[end] = boundary_tangency_function(e, static_cast<double>(end));
        }
    }
    // The search needs a root bracketed by two values of strictly opposite sign. A collapsed
    // segment has the same value at both ends and is turned away here too.
    if (f[0] == NULL_DOUBLE || f[1] == NULL_DOUBLE || std::fabs(f[0]) <= tiny_value ||
        std::fabs(f[1]) <= tiny_value || !(f[0] * f[1] < 0.0))
        return false;
    double root = NULL_DOUBLE;
    // The search runs in the segment fraction from 0 to 1 and is handed both end values already
    // computed, so `e` must not change between computing them and this call.
    if (REL_two_point(&root, 0.0, 1.0, 1.0, 0.5 * RES_angular(), boundary_tangency_callback, &f[0], &f[1], true,
                      &e) != 0)
        return false;
    double parms[2];
    parms_at(parms, e, root);
    const int status = QSU_svec_at_parms(out, nullptr, 0, 0, parms[0], parms[1], e.surface, false, false);
    return status == 0 || status == 2;
}

// The straight SP-curve of the entry's segment in its surface's parameter
// space (temporary), deleted with its owner object.
class boundary_sp_curve {
public:
    // Degree 1 with two vertices of dimension 2 and double knots at 0 and 1 is a straight line in
    // (u, v), so the curve's parameter equals the segment fraction used by `parms_at`. On failure
    // `curve_` stays null, and the user must check `curve()`.
    explicit boundary_sp_curve(const REL_boundary_entry& e)
    {
        double a[2], b[2];
        parms_at(a, e, 0.0);
        parms_at(b, e, 1.0);
        const double vertices[] = {a[0], a[1], b[0], b[1]};
        const double knots[] = {0.0, 1.0};
        const int mults[] = {2, 2};
        B_CURVE_s* line = nullptr;
        if (CNS_b_curve(&line, 1, 2, vertices, 2, knots, mults, true, 1, true, false, false, true, false, false, 2,
                        false, 1, DS_temporary) != CNS_b_curve_made) {
            // A failed construction may still have handed back a node; no owner exists for it yet,
            // so it is deleted here.
            if (line != nullptr) GDS_delete_node(reinterpret_cast<node*>(line));
            return;
        }
        curve_ = reinterpret_cast<node*>(GDS_create_sp_curve(line, e.surface, DS_temporary));
    }
    ~boundary_sp_curve()
    {
        if (curve_ != nullptr) GDS_delete_node(curve_);
    }
    // Two copies would both delete the same node.
    boundary_sp_curve(const boundary_sp_curve&) = delete;
    boundary_sp_curve& operator=(const boundary_sp_curve&) = delete;
    node* curve() const { return curve_; }

private:
    node* curve_ = nullptr;
};

// Accepts code 5 as well as code 0, and fills `out` with the relaxed point, whose parameter then
// starts the solver.
bool relaxed_onto_curve(cvec* out, node* curve, vector start)
{
    REL_cu_est_s record{};
    REL_est_parm_on_curve(&record, curve, start);
    int code = -1;
    return REL_to_curve(out, &code, REL_orthogonal, &record, 1) && (code == 0 || code == 5);
}

// Where the two boundary curves cross (the second's entry surface giving
// the rulings of the solver's ruled surface): both points, or false.
bool boundary_curves_crossing(vector* first_point, vector* second_point, node* first, node* second,
                              node* second_surface, vector start)
{
    *first_point = *second_point = null_vector;
    // Both outputs stay null until every check has passed. The common start must relax onto each
    // curve, since the solver needs a parameter on both.
    cvec on_first{}, on_second{};
    if (!relaxed_onto_curve(&on_first, first, start) || !relaxed_onto_curve(&on_second, second, start)) return false;
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    REL_eval_set set{};
    REL_gen_header header{};
    REL_gen_setup_external(&set, &header, REL_rel_cu_su_ruled);
    // The order of the geometry is the order of the unknowns: the parameter on the first curve,
    // then on the second, then the ruling, which starts at zero. That is why the second curve is
    // evaluated at `unknowns[1]` below; a change in one must be made in both.
    node* geometry[REL_max_entities] = {first, second, second_surface};
    const double starts[3] = {on_first.t, on_second.t, 0.0};
    REL_cu_parm_data parms;
    REL_init_cu_parm_data(&parms, starts, nullptr, 0, 2, geometry, true, true);
    REL_cu_est_s record{};
    REL_init_cu_est(&record, first, nullptr, start, on_first.pvec, on_first.t, REL_no_chart_index, nullptr, 2,
                    false);
    double unknowns[REL_max_unknowns];
    int general = REL_gen_fail;
    cvec solved{};
    svec ruled{};
    if (!REL_general(&solved, &ruled, &general, unknowns, &ws, &header, starts, geometry, &parms, &record, &set,
                     REL_orthogonal, REL_iteration_cap, false))
        return false;
    cvec at_second{};
    vector d[2];
    const int status = QCU_cvec_at_parm(&at_second, d, 1, unknowns[1], second);
    vector t1 = null_vector;
    if (status > 2 || QCU_tangent(&t1, &solved) != 0 || vector_is_null(t1) || vector_is_null(d[1]) ||
        !(dot(d[1], d[1]) > 0.0))
        return false;
    const vector t2 = MAT_normalise(d[1]);
    // The solver meets a ruled surface through the second curve, so its solution may lie off the
    // curve itself; the two points must agree within linear tolerance. Tangents whose cosine
    // exceeds 0.99, about 8 degrees apart or less, are refused because nearly parallel curves do
    // not fix a crossing point.
    if (!REL_within_linear(solved.pvec, at_second.pvec) || std::fabs(dot(t1, t2)) > 0.99) return false;
    *first_point = solved.pvec;
    *second_point = at_second.pvec;
    return true;
}

// `p` has meaning only while `present` is set. `degenerate` records that the point came from a
// degenerate edge, which later makes it bypass the conic step.
struct recovery_point {
    vector p;
    bool degenerate;
    bool present;
};

// Keeps the offered point as the alternative start when its conic step is
// usable and it is closer to P than the one kept.
void consider_alternative_start(recovery_point* alternative, vector offered, vector P, node* surface_1,
                                node* surface_2)
{
    // The cheap distance test comes first, so a conic is built only for a point that could win. At
    // equal distance the earlier point stays.
    if (alternative->present && length(alternative->p - P) <= length(offered - P)) return;
    hvec at = REL_null_hvec();
    at.pvec = offered;
    hvec output{};
    vector raw = null_vector;
    bool hyperbola = false, stale_1 = false, stale_2 = false;
    const int code = conic_step(&output, &raw, &hyperbola, &stale_1, &stale_2, surface_1, surface_2, at);
    // Codes 0 to 3 give a centre to hunt from; 4 and 5 mean a degenerate conic and 6 an unusable
    // one.
    if (code >= 4) return;
    *alternative = {offered, false, true};
}

// Half the model-space length of edge to search. It is the smallest of twice the radius and the
// scale at each point: radius 3 with scales 4 and 10 gives 4.
double step_length(node* surface_1, node* surface_2, const svec* on_1, const svec* on_2, double radius)
{
    double h = radius == NULL_DOUBLE ? 2.0 * RES_ten_size() : 2.0 * radius;
    const svec* points[2] = {on_1, on_2};
    for (const svec* on : points) {
        double scale = 0.0;
        if (on != nullptr) {
            svec copy = *on;
            if (QSU_scale_at_svec(&scale, &copy) != 0) scale = 0.0;
        }
        // A point that is absent or whose scale fails counts as scale 0, which brings the result
        // down to the floor of linear tolerance rather than leaving it unlimited.
        h = std::fmin(h, scale);
    }
    (void)surface_1;
    (void)surface_2;
    return std::fmax(RES_linear(), h);
}

}  // namespace

// Appends to `entries` and advances `n`, so it can be called for each surface in turn. An estimate
// near a corner gives two entries for one surface. The return value tells only whether this call
// added something.
bool collect_p_space_boundaries(REL_boundary_entry* entries, int* n, node* surface, const double parms[2],
                                node* other)
{
    QSU_p_space_class p_space{};
    QSU_classify_p_space(&p_space, surface);
    const int before = *n;
    struct direction {
        int start_class;
        int end_class;
        interval range;
    };
    const direction directions[2] = {{p_space.u_start, p_space.u_end, p_space.u},
                                     {p_space.v_start, p_space.v_end, p_space.v}};
    for (int k = 0; k < 2 && *n < max_entries; ++k) {
        const direction& d = directions[k];
        // Both ends must be of class 1 or 3, and class 3 marks the edge as degenerate further
        // down. Both are needed because nearness is measured against the whole range.
        const bool bounded = (d.start_class == 1 || d.start_class == 3) && (d.end_class == 1 || d.end_class == 3);
        if (!bounded || d.range.low == NULL_DOUBLE || d.range.high == NULL_DOUBLE || parms[k] == NULL_DOUBLE)
            continue;
        // Near means within 2 per cent of the range. For a range from 0 to 10 the margin is 0.2,
        // so 0.15 counts as the low edge, 9.9 as the high edge and 9.5 as neither.
        const double near = 0.02 * (d.range.high - d.range.low);
        int at_end = -1;
        if (std::fabs(parms[k] - d.range.low) < near) at_end = 0;
        else if (std::fabs(d.range.high - parms[k]) < near) at_end = 1;
        if (at_end < 0) continue;
        REL_boundary_entry e{};
        e.parms[0] = parms[0];
        e.parms[1] = parms[1];
        // The near parameter is moved exactly onto the edge, while the other one keeps its value
        // from the estimate.
        e.parms[k] = at_end == 0 ? d.range.low : d.range.high;
        e.fixed = k;
        e.surface = surface;
        e.other = other;
        e.degenerate = (at_end == 0 ? d.start_class : d.end_class) == 3;
        e.invalid = false;
        entries[(*n)++] = e;
    }
    return *n > before;
}

// Two kinds of result are gathered: a candidate, where the surfaces were found in tangent contact,
// and an alternative, a nearby point that merely has a usable conic. The candidate is preferred,
// and the alternative is used only when there is none or it leads nowhere. On true, either `start`
// holds a new point to hunt from, or `state` and `result` have been filled by the tangential
// analysis.
bool retry_terminator_search(hvec* start, int* state, REL_terminator_s* result, node* surface_1, node* surface_2,
                             hvec estimate, bool want_branches, double radius, bool relax_1, bool relax_2)
{
    *start = REL_null_hvec();
    const vector P = estimate.pvec;
    recovery_point alternative{null_vector, false, false};
    // Every route that gives up goes through here, so an alternative found earlier is still
    // offered. Only its position is set; the parameters stay null and must be found again.
    const auto finish = [&] {
        if (!alternative.present) return false;
        *start = REL_null_hvec();
        start->pvec = alternative.p;
        return true;
    };
    char exact = 0;
    double d1 = NULL_DOUBLE, d2 = NULL_DOUBLE;
    vector g1 = null_vector, g2 = null_vector;
    const int r1 = QSU_distance(&exact, &d1, &g1, nullptr, surface_1, P, 1, NULL_DOUBLE);
    const int r2 = QSU_distance(&exact, &d2, &g2, nullptr, surface_2, P, 1, NULL_DOUBLE);
    // The cosine limit 0.99995 corresponds to about 0.01 radian between the gradients; the
    // absolute value lets opposed normals count as well. Failing this, a zero result of the
    // distance call on either surface also lets the recovery go on.
    const bool near_tangent = r1 == 1 && r2 == 1 && length(g1) > 0.0 && length(g2) > 0.0 &&
                              std::fabs(dot(MAT_normalise(g1), MAT_normalise(g2))) > 0.99995;
    if (!(r1 == 0 || r2 == 0 || near_tangent)) return finish();

    node* surfaces[2] = {surface_1, surface_2};
    const bool relax[2] = {relax_1, relax_2};
    svec on[2]{};
    bool have[2] = {false, false};
    REL_boundary_entry entries[max_entries];
    int n = 0;
    for (int k = 0; k < 2; ++k) {
        if (relax[k]) {
            REL_su_est_s est{};
            REL_est_parms_on_surface(&est, surfaces[k], P, 0, NULL_DOUBLE);
            int status = 0;
            if (!REL_to_surface(&on[k], &status, REL_orthogonal, &est)) continue;
        } else {
            // Without a request to relax, the estimate's position and its parameters on this
            // surface are taken as they stand.
            on[k] = svec{surfaces[k], P, estimate.u[k], estimate.v[k]};
        }
        // A surface whose parameters cannot be found contributes no entries, and its `have` flag
        // stays false. That rules out the crossing search, but the edges of the other surface are
        // still tried.
        if (QSU_parameterise_svec(&on[k]) != 0 || on[k].u == NULL_DOUBLE || on[k].v == NULL_DOUBLE) continue;
        have[k] = true;
        const double parms[2] = {on[k].u, on[k].v};
        collect_p_space_boundaries(entries, &n, surfaces[k], parms, surfaces[1 - k]);
    }
    if (n == 0) return finish();

    const double h = step_length(surface_1, surface_2, have[0] ? &on[0] : nullptr, have[1] ? &on[1] : nullptr,
                                 radius);
    for (int i = 0; i < n; ++i) {
        REL_boundary_entry& e = entries[i];
        vector d[4];
        const int status = QSU_svec_at_parms(&e.point, d, 1, 1, e.parms[0], e.parms[1], e.surface, false, false);
        if (status == 1 || vector_is_null(d[1]) || vector_is_null(d[2])) {
            e.invalid = true;
            continue;
        }
        e.su = d[1];
        e.sv = d[2];
        // A degenerate edge is exempt because a derivative may vanish there. On any other edge
        // both derivatives must have real length, since one of them is divided by below and gives
        // the tangency its sign.
        if (!e.degenerate && !(length(e.su) > RES_linear() && length(e.sv) > RES_linear())) {
            e.invalid = true;
            continue;
        }
        const int free_parm = 1 - e.fixed;
        const double along = length(free_parm == 0 ? e.su : e.sv);
        const double value = e.parms[free_parm];
        // Turns the model length h into a parameter width by the speed along the edge: h = 2 at
        // speed 4 gives 0.5, so a value of 3 yields the segment from 2.5 to 3.5. The width is zero
        // only on degenerate entries, whose segments are never searched.
        const double half = along > RES_linear() ? h / along : 0.0;
        e.segment[0] = value - half;
        e.segment[1] = value + half;
    }

    recovery_point candidate{null_vector, false, false};
    bool crossing_taken = false;
    if (have[0] && have[1]) {
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                const REL_boundary_entry& a = entries[i];
                const REL_boundary_entry& b = entries[j];
                // Only edges of different surfaces are paired; two edges of one surface have the
                // same `other` and are passed over.
                if (a.invalid || b.invalid || a.degenerate || b.degenerate || a.surface != b.other ||
                    b.surface != a.other)
                    continue;
                // Both curves live for this pass of the loop only, so each `continue` below
                // deletes them. The points taken from them are plain vectors and outlast them.
                const boundary_sp_curve first(a), second(b);
                if (first.curve() == nullptr || second.curve() == nullptr) continue;
                vector p1 = null_vector, p2 = null_vector;
                if (!boundary_curves_crossing(&p1, &p2, first.curve(), second.curve(), b.surface,
                                              0.5 * (a.point.pvec + b.point.pvec)))
                    continue;
                const vector crossing = 0.5 * (p1 + p2);
                vector n1{}, n2{};
                svec q1{}, q2{};
                bool same_sense = false;
                if (tangent_contact(&n1, &n2, &q1, &q2, &same_sense, crossing, surface_1, surface_2)) {
                    // Among several contacts the one nearest to the estimate wins.
                    if (!candidate.present || length(crossing - P) < length(candidate.p - P)) {
                        candidate = {crossing, false, true};
                        crossing_taken = true;
                    }
                } else if (same_sense) {
                    // Without contact, but with `same_sense` set, the two separate curve points
                    // are offered rather than their midpoint.
                    consider_alternative_start(&alternative, p1, P, surface_1, surface_2);
                    consider_alternative_start(&alternative, p2, P, surface_1, surface_2);
                }
            }
    }
    for (int i = 0; i < n; ++i) {
        const REL_boundary_entry& e = entries[i];
        if (e.invalid) continue;
        vector point = e.point.pvec;
        if (!e.degenerate) {
            svec tangency{};
            // On an ordinary edge the entry's own point is not good enough; the place of tangency
            // along the segment replaces it. A degenerate edge is a single point in space and is
            // used directly.
            if (!tangency_on_boundary(&tangency, e)) continue;
            point = tangency.pvec;
        }
        vector n1{}, n2{};
        svec p1{}, p2{};
        bool same_sense = false;
        // Once a crossing is the candidate, a point from a single edge cannot displace it, however
        // near, and can only serve as the alternative. Degenerate points are never offered as
        // alternatives.
        if (crossing_taken) {
            if (!e.degenerate) consider_alternative_start(&alternative, point, P, surface_1, surface_2);
        } else if (tangent_contact(&n1, &n2, &p1, &p2, &same_sense, point, surface_1, surface_2)) {
            if (!candidate.present || length(point - P) < length(candidate.p - P))
                candidate = {point, e.degenerate, true};
        } else if (!e.degenerate) {
            consider_alternative_start(&alternative, point, P, surface_1, surface_2);
        }
    }
    if (!candidate.present) return finish();
    *start = REL_null_hvec();
    start->pvec = candidate.p;
    // A candidate from a degenerate edge skips the conic step and goes straight to the tangential
    // analysis. For the others, codes 0 to 3 accept the point as a new start and leave `state`
    // untouched, 6 falls back on the alternative, and 4 and 5, the degenerate conics, go on to the
    // analysis below.
    if (!candidate.degenerate) {
        hvec output{};
        vector raw = null_vector;
        bool hyperbola = false, stale_1 = false, stale_2 = false;
        const int code = conic_step(&output, &raw, &hyperbola, &stale_1, &stale_2, surface_1, surface_2, *start);
        if (code <= 3) return true;
        if (code == 6) return finish();
    }
    // A null radius sets no limit. Otherwise a candidate farther from the estimate than the radius
    // is not analysed, and the alternative gets its turn.
    if (radius == NULL_DOUBLE || length(candidate.p - P) <= radius) {
        *state = tangential_terminator(result, surface_1, surface_2, *start, want_branches, P);
        return true;
    }
    return finish();
}
