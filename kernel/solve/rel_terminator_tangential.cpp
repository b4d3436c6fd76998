// Terminators where the two surfaces touch: the estimate itself is the
// terminator when it lies on both surfaces with parallel normals, and its
// branches are searched for by stepping outwards along candidate
// directions (between the parameter lines of the two surfaces, or along a
// blend's spine). And the recovery of a failing hunt near the edges of the
// surfaces' parameter spaces, where the terminator is looked for along
// the edge at which the surfaces become tangent.
//
// Invariants:
// - the candidate directions and their branch slots are temporary blocks
//   freed before returning, an unwind included;
// - the growth and refinement searches make at most five tries each; the
//   tangency search moves a failing end at most four times.
#include "kernel/solve/rel.h"

#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Sort keys must differ by more than this before sort_directions_about_axis exchanges them, so
// directions whose keys differ only by rounding are not swapped back and forth.
constexpr double equal_keys = 1.5987211554602254e-14;

// A null node gives 0 instead of being dereferenced, which lets bound_with_spine pass on a blend
// pointer it has not tested.
int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }
double length(vector v) { return std::sqrt(dot(v, v)); }
// Vectors no longer than RES_linear become exactly zero rather than being scaled up into a
// meaningless direction. The exact comparison in is_zero depends on this.
vector unit_or_zero(vector v)
{
    const double l = length(v);
    return l > RES_linear() ? (1.0 / l) * v : vector{0.0, 0.0, 0.0};
}
bool is_zero(vector v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

// Compares squared sines, since |a x b|^2 = |a|^2 |b|^2 sin^2, so neither a root nor a division is
// needed. Opposite vectors count as parallel, and so does a zero vector with anything; callers
// that care about the sense test the dot product as well.
bool parallel(vector a, vector b)
{
    const vector c = cross(a, b);
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

// Normals on opposite sides would nearly cancel if added, so the first is then subtracted instead.
// Either way the result lies on the side of n2.
vector mean_normal(vector n1, vector n2)
{
    return dot(n1, n2) > 0.0 ? MAT_normalise(n1 + n2) : MAT_normalise(n2 - n1);
}

// The parameters and first partial derivatives of P on the surface.
bool surface_frame(svec* point, vector* su, vector* sv, node* surface, vector p)
{
    QCU_set_svec(point, surface, p, NULL_DOUBLE, NULL_DOUBLE);
    if (QSU_parameterise_svec(point) != 0 || point->u == NULL_DOUBLE || point->v == NULL_DOUBLE) return false;
    vector d[4];
    svec at{};
    const int status = QSU_svec_at_parms(&at, d, 1, 1, point->u, point->v, surface, false, false);
    if (status != 0 && status != 2) return false;
    *su = d[1];
    *sv = d[2];
    return !vector_is_null(*su) && !vector_is_null(*sv);
}

// A blend boundary whose blend is a blended edge with a spine: the only
// kind of surface whose spine gives branch directions.
bool bound_with_spine(node* surface)
{
    // The order of the tests matters: each cast is made only after the node type it needs has been
    // confirmed.
    if (type_of(surface) != BLEND_BOUND_nt) return false;
    node* blend = reinterpret_cast<BLEND_BOUND_s*>(surface)->blend;
    return type_of(blend) == BLENDED_EDGE_nt && reinterpret_cast<BLENDED_EDGE_s*>(blend)->spine != nullptr;
}

// Candidate directions along the spine of a blend boundary that has one;
// the count made.
int spine_directions(vector* out, node* blend_bound, node* other, vector p)
{
    // Neither pointer is tested here. The caller must pass a boundary for which bound_with_spine
    // was true.
    node* blend = reinterpret_cast<BLEND_BOUND_s*>(blend_bound)->blend;
    node* spine = reinterpret_cast<BLENDED_EDGE_s*>(blend)->spine;
    REL_cu_est_s record{};
    REL_est_parm_on_curve(&record, spine, p);
    cvec foot{};
    int code = -1;
    // The foot of p on the spine gives the parameter t from which the steps are taken; without it
    // there are no candidates.
    if (!REL_to_curve(&foot, &code, REL_orthogonal, &record, 0) || foot.t == NULL_DOUBLE) return 0;
    const double t = foot.t;
    QCU_p_space_class p_space{};
    QCU_classify_p_space(&p_space, spine);
    double step = NULL_DOUBLE;
    // On an intersection curve the step is the width of the chart interval around t. With five
    // chart points (last = 4) and i = 2, it is the parameter of point 3 less that of point 2.
    // Before the first or past the last chart point, the end of the parameter range stands in for
    // the missing neighbour.
    if (type_of(spine) == INTERSECTION_nt) {
        CHART_s* chart = reinterpret_cast<INTERSECTION_s*>(spine)->chart;
        if (chart == nullptr) return 0;
        double offset = 0.0;
        const int i = QCU_chart_parameter_to_index(&offset, t, chart);
        const int last = static_cast<int>(chart->chart_count) - 1;
        double low = p_space.range.low, high = p_space.range.high;
        if (i >= 0 && i < last) {
            low = QCU_chart_index_to_parameter(i, chart);
            high = QCU_chart_index_to_parameter(i + 1, chart);
        } else if (i >= last && last >= 0) {
            low = QCU_chart_index_to_parameter(last, chart);
        } else if (last >= 0) {
            high = QCU_chart_index_to_parameter(0, chart);
        }
        step = high - low;
        if (!(step > RES_angular())) return 0;
    } else if (type_of(spine) == ELLIPSE_nt) {
        step = 0.1 * std::fabs(reinterpret_cast<ELLIPSE_s*>(spine)->minor_radius);
    } else {
        return 0;
    }
    int n = 0;
    // One step each way along the spine, so at most two directions are written to out.
    for (const double sign : {1.0, -1.0}) {
        double t2 = t + sign * step;
        // A step past an end of class 1 is cut back to that end: with low = 0, t = 0.5 and step =
        // 2, t2 goes from -1.5 to 0.
        if (p_space.start == 1 && p_space.range.low != NULL_DOUBLE && t2 < p_space.range.low)
            t2 = p_space.range.low;
        if (p_space.end == 1 && p_space.range.high != NULL_DOUBLE && t2 > p_space.range.high)
            t2 = p_space.range.high;
        cvec at{};
        // When t already sits on the end, the cut-back step has no length and that side yields no
        // direction.
        if (!(std::fabs(t2 - t) > RES_angular()) || QCU_cvec_at_parm(&at, nullptr, 0, t2, spine) != 0) continue;
        REL_su_est_s estimate{};
        REL_est_parms_on_surface(&estimate, other, at.pvec, 0, NULL_DOUBLE);
        svec on{};
        int status = 0;
        // The direction runs from p to the stepped spine point's orthogonal image on the other
        // surface. If that projection fails, the chord of the spine itself is used.
        out[n++] = REL_to_surface(&on, &status, REL_orthogonal, &estimate) ? MAT_normalise(on.pvec - p)
                                                                          : MAT_normalise(at.pvec - foot.pvec);
    }
    return n;
}

// One candidate's branch: the growth and refinement searches.
bool search_branch(hvec* branch, double* limit, const hvec& estimate, node* surface_1, node* surface_2,
                   vector axis, vector direction, vector reference)
{
    const vector P = estimate.pvec;
    double s = 100.0 * RES_linear();
    bool found = false, previous_relaxed = false;
    // Growth multiplies the distance by 16 per try, and stops early at the limit, which
    // branch_search lowers as branches are found.
    for (int k = 0; k < 5 && s < *limit; ++k) {
        bool relaxed = false;
        if (branch_at_distance(branch, &relaxed, estimate, surface_1, surface_2, s, direction)) {
            found = true;
            break;
        }
        // The solver converged at the previous distance but not at this one, so a usable distance,
        // if there is one, is taken to lie between them and refinement starts without a full
        // success.
        if (previous_relaxed && !relaxed) {
            found = true;
            break;
        }
        previous_relaxed = relaxed;
        s *= 16.0;
    }
    if (!found) return false;
    // Refinement restarts at twice the distance tried before the last one and doubles from there.
    // If growth stopped at 1600 after trying 100, the tries are 200, 400, 800, 1600 and 3200, so
    // the nearest workable distance in that series is preferred.
    s /= 8.0;
    bool valid = false;
    for (int k = 0; k < 5; ++k) {
        bool relaxed = false;
        if (branch_at_distance(branch, &relaxed, estimate, surface_1, surface_2, s, direction)) {
            // The first distance that gives a branch decides the matter: if the branch is not
            // valid, larger distances are not tried.
            valid = branch_is_valid(surface_1, surface_2, axis, estimate, *branch);
            break;
        }
        s *= 2.0;
    }
    if (!valid) return false;
    const double d1 = length(branch->pvec - P), d2 = length(reference - P);
    // The branch falls short of the reference point, but one twice as far should pass it. With d1
    // = 3 and d2 = 5 the doubled distance is tried; with d2 = 7 it is not. A reference at P itself
    // is ignored.
    if (d2 > RES_linear() && d1 < d2 && d2 < 2.0 * d1) {
        // A separate hvec is needed because branch_at_distance may write its output and still
        // fail; the nearer branch then has to survive.
        hvec farther{};
        bool relaxed = false;
        if (branch_at_distance(&farther, &relaxed, estimate, surface_1, surface_2, 2.0 * s, direction) &&
            branch_is_valid(surface_1, surface_2, axis, estimate, farther))
            *branch = farther;
    }
    return true;
}

// The branch search over the candidate directions; the result's branches.
void branch_search(REL_terminator_s* result, const vector* directions, int n, const hvec& estimate,
                   node* surface_1, node* surface_2, vector axis, vector reference)
{
    // n is zero when no candidate was accepted, and at least one element is then still requested
    // so that the size is never zero.
    auto* slots = static_cast<hvec*>(DS_alloc(static_cast<int>(sizeof(hvec)) * (n > 0 ? n : 1), 2, nullptr));
    const DS_block_scope slots_owned(slots);
    auto* filled = static_cast<unsigned char*>(DS_alloc(n > 0 ? n : 1, 2, nullptr));
    const DS_block_scope filled_owned(filled);
    const vector P = estimate.pvec;
    double limit = RES_size();
    for (int i = 0; i < n; ++i) {
        filled[i] = 0;
        hvec branch{};
        if (!search_branch(&branch, &limit, estimate, surface_1, surface_2, axis, directions[i], reference))
            continue;
        bool duplicate = false;
        // Neighbouring candidates can lead to the same branch, so each new one is compared with
        // those already kept.
        for (int j = 0; j < i && !duplicate; ++j)
            duplicate = filled[j] && branch_hvecs_coincide(slots[j], branch, estimate);
        if (duplicate) continue;
        slots[i] = branch;
        filled[i] = 1;
        // Later candidates need not grow far beyond a known branch: one found at 0.01 from P holds
        // the growth below 5.12.
        limit = std::fmin(limit, 512.0 * length(branch.pvec - P));
    }
    double nearest = NULL_DOUBLE;
    for (int i = 0; i < n; ++i)
        if (filled[i] && (nearest == NULL_DOUBLE || length(slots[i].pvec - P) < nearest))
            nearest = length(slots[i].pvec - P);
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        // Branches much farther out than the nearest are dropped: with the nearest at 0.01, one at
        // 0.15 stays and one at 0.2 goes. If no slot is filled, nearest stays null but is never
        // used.
        if (filled[i] && length(slots[i].pvec - P) > 16.0 * nearest) filled[i] = 0;
        if (filled[i]) ++kept;
    }
    result->n_branches = kept;
    result->branches = nullptr;
    if (kept == 0) return;
    // Unlike the two working blocks, this one has no scope to free it, as it leaves with the
    // result.
    result->branches = static_cast<hvec*>(DS_alloc(static_cast<int>(sizeof(hvec)) * kept, 2, nullptr));
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (filled[i]) result->branches[k++] = slots[i];
}

// The inward direction at an end of a parameter direction, or zero.
vector inward_at_end(vector across, vector along, vector normal, bool low_end)
{
    // The normal crossed with the edge direction is perpendicular to the edge in the tangent
    // plane, but its sign is arbitrary. Inward means rising parameter at a low end and falling at
    // a high end. With across = x, along = y and normal = z the product is -x, which is turned to
    // +x at a low end and kept at a high end.
    vector in = unit_or_zero(cross(normal, along));
    const double towards = dot(in, across);
    // No usable inward direction; the zero vector makes the caller's outward test pass.
    if (std::fabs(towards) <= RES_linear()) return vector{0.0, 0.0, 0.0};
    if ((towards < 0.0) == low_end) in = -1.0 * in;
    return in;
}

}  // namespace

bool tangent_contact(vector* normal_1, vector* normal_2, svec* point_1, svec* point_2, bool* same_sense, vector p,
                     node* surface_1, node* surface_2)
{
    *same_sense = false;
    svec* points[2] = {point_1, point_2};
    node* surfaces[2] = {surface_1, surface_2};
    for (int k = 0; k < 2; ++k) {
        QCU_set_svec(points[k], surfaces[k], p, NULL_DOUBLE, NULL_DOUBLE);
        // A blend boundary is checked by coincidence, and only the other surface types must yield
        // parameters at p.
        if (type_of(surfaces[k]) == BLEND_BOUND_nt) {
            svec on{};
            if (!COI_pvec_surface(&on, p, surfaces[k])) return false;
        } else if (QSU_parameterise_svec(points[k]) != 0) {
            return false;
        }
    }
    *normal_1 = *normal_2 = null_vector;
    const int r1 = QSU_normal(normal_1, point_1, true);
    const int r2 = QSU_normal(normal_2, point_2, true);
    // A blend boundary without a normal of its own borrows the other surface's. If both are null,
    // nothing can be borrowed and the test below refuses the contact.
    if (vector_is_null(*normal_1) && r1 == 1 && type_of(surface_1) == BLEND_BOUND_nt) *normal_1 = *normal_2;
    if (vector_is_null(*normal_2) && r2 == 1 && type_of(surface_2) == BLEND_BOUND_nt) *normal_2 = *normal_1;
    if (r1 == 2 || r2 == 2 || vector_is_null(*normal_1) || vector_is_null(*normal_2)) return false;
    const vector other = dot(*normal_1, *normal_2) > 0.0 ? *normal_2 : -1.0 * *normal_2;
    *same_sense = length(*normal_1 - other) <= RES_linear();
    return parallel(*normal_1, *normal_2);
}

// Puts the directions in clockwise order about the axis, the reference coming last. The key is 1 +
// cosine, negated on the negative side of the reference. For reference x and axis z, the
// directions -y, -x, y and x get keys -1, 0, 1 and 2. Zero vectors get key 1 and may land between
// real directions, so the caller must skip them.
void sort_directions_about_axis(vector directions[8], vector axis)
{
    int reference = -1;
    for (int i = 0; i < 8 && reference < 0; ++i)
        if (length(directions[i]) > RES_linear()) reference = i;
    if (reference < 0) return;
    const vector r = directions[reference];
    double key[8];
    for (int i = 0; i < 8; ++i) {
        key[i] = 1.0 + dot(r, directions[i]);
        if (dot(cross(r, directions[i]), axis) < 0.0) key[i] = -key[i];
    }
    for (const int gap : {4, 2, 1})
        for (int i = gap; i < 8; ++i)
            for (int j = i; j >= gap && key[j - gap] > key[j] + equal_keys; j -= gap) {
                std::swap(key[j], key[j - gap]);
                std::swap(directions[j], directions[j - gap]);
            }
}

// Judges only the last candidate, against the earlier ones and the surface edges. The caller
// stores it at candidates[n], passes n + 1, and raises n only on success, so a refused one is
// overwritten.
bool branch_direction_ok(const vector* candidates, int n, const svec points[2], const vector su[2],
                         const vector sv[2])
{
    const vector c = candidates[n - 1];
    // Only a candidate of the same sense is a repeat; the opposite direction may carry a branch of
    // its own.
    for (int i = 0; i < n - 1; ++i)
        if (parallel(c, candidates[i]) && dot(c, candidates[i]) > 0.0) return false;
    for (int k = 0; k < 2; ++k) {
        QSU_p_space_class p_space{};
        QSU_classify_p_space(&p_space, points[k].surface);
        const vector normal = cross(su[k], sv[k]);
        struct end_test {
            int end_class;
            double end;
            double parameter;
            vector across;
            vector along;
            bool low;
        };
        const end_test ends[4] = {
            {p_space.u_start, p_space.u.low, points[k].u, su[k], sv[k], true},
            {p_space.u_end, p_space.u.high, points[k].u, su[k], sv[k], false},
            {p_space.v_start, p_space.v.low, points[k].v, sv[k], su[k], true},
            {p_space.v_end, p_space.v.high, points[k].v, sv[k], su[k], false},
        };
        for (const end_test& e : ends) {
            if ((e.end_class != 1 && e.end_class != 3) || e.end == NULL_DOUBLE) continue;
            const double across_length = length(e.across);
            if (!(across_length > RES_linear())) continue;
            // The parameter gap times the length of the partial derivative approximates a distance
            // in space: a gap of 0.002 with a length of 5 is 0.01. The edge matters only when the
            // point lies on it within RES_linear.
            if (std::fabs(e.parameter - e.end) * across_length > RES_linear()) continue;
            const vector in = inward_at_end(e.across, e.along, normal, e.low);
            // Running along the edge or inwards is allowed; pointing off the surface is not.
            if (dot(c, in) < -RES_linear()) return false;
        }
    }
    return true;
}

// Relaxed reports that the two-surface solve converged, even when a later test refuses the point,
// and search_branch relies on that difference. The branch may already be overwritten when false is
// returned.
bool branch_at_distance(hvec* branch, bool* relaxed, hvec estimate, node* surface_1, node* surface_2,
                        double distance, vector direction)
{
    *relaxed = false;
    REL_two_su_est_s estimates{};
    REL_su_est_from_hvec(&estimates, &estimate, surface_1, surface_2, distance, direction);
    svec first{}, second{};
    int status = -1;
    if (!REL_to_two_surfaces(&first, &second, &status, REL_in_plane, &estimates) ||
        (status != REL_two_su_converged_normally && status != REL_two_su_hit_boundary))
        return false;
    *relaxed = true;
    const vector P = estimate.pvec;
    // A solution that has slid back to P is the terminator again, not a branch.
    if (REL_within_linear(first.pvec, P) || REL_within_linear(second.pvec, P)) return false;
    *branch = hvec{0.5 * (first.pvec + second.pvec), {first.u, second.u}, {first.v, second.v}, null_vector,
                   NULL_DOUBLE};
    REL_conic_picture picture{};
    if (!REL_represent_conic(&picture, surface_1, surface_2, *branch, false, false, 0)) return false;
    if (picture.kind == 4 || picture.kind == 7 || picture.kind == 9 || picture.kind == 10) return false;
    vector n1 = null_vector, n2 = null_vector;
    QSU_normal(&n1, &first, true);
    QSU_normal(&n2, &second, true);
    if (vector_is_null(n1) || vector_is_null(n2) || parallel(n1, n2)) return false;
    // Also demands a clear angle between the normals, as near zero the cosine is about 1 - angle^2
    // / 2. Were RES_linear 1e-8, the angle would have to exceed about 1.4e-4.
    if (!(std::fabs(dot(n1, n2)) < (1.0 - RES_linear()) * length(n1) * length(n2))) return false;
    return GDS_hvec_ensure_tangent(surface_1, surface_2, branch) == 0;
}

bool branch_is_valid(node* surface_1, node* surface_2, vector, hvec estimate, const hvec& branch)
{
    INTERSECTION_s* curve = nullptr;
    return QCU_check_branch_valid(&curve, estimate, branch, surface_1, surface_2);
}

// Gives 2, with the result untouched, when the estimate is no tangential contact. Only
// branch_search writes n_branches and branches, so after 0 or 2 they still hold what the caller
// put there.
int tangential_terminator(REL_terminator_s* result, node* surface_1, node* surface_2, hvec estimate,
                          bool want_branches, vector reference)
{
    const vector P = estimate.pvec;
    vector n1{}, n2{};
    svec p1{}, p2{};
    bool same_sense = false;
    if (!tangent_contact(&n1, &n2, &p1, &p2, &same_sense, P, surface_1, surface_2)) return 2;
    const vector axis = mean_normal(n1, n2);
    result->hvec = estimate;
    if (!want_branches) return 0;

    // Eight is enough: each sorted direction adds at most one bisector, and a spine gives at most
    // two directions.
    auto* candidates = static_cast<vector*>(DS_alloc(static_cast<int>(sizeof(vector)) * 8, 2, nullptr));
    const DS_block_scope candidates_owned(candidates);
    int n = 0;
    const bool blend_1 = type_of(surface_1) == BLEND_BOUND_nt, blend_2 = type_of(surface_2) == BLEND_BOUND_nt;
    if (!blend_1 && !blend_2) {
        svec points[2];
        vector su[2], sv[2];
        if (!surface_frame(&points[0], &su[0], &sv[0], surface_1, P) ||
            !surface_frame(&points[1], &su[1], &sv[1], surface_2, P))
            return 0;
        vector sorted[8] = {unit_or_zero(su[0]), unit_or_zero(-1.0 * su[0]), unit_or_zero(sv[0]),
                            unit_or_zero(-1.0 * sv[0]), unit_or_zero(su[1]), unit_or_zero(-1.0 * su[1]),
                            unit_or_zero(sv[1]), unit_or_zero(-1.0 * sv[1])};
        sort_directions_about_axis(sorted, axis);
        bool rejected = false;
        for (int i = 0; i < 8; ++i) {
            const vector c = sorted[i];
            vector d{0.0, 0.0, 0.0};
            // Finds the next non-zero direction, wrapping round. At k = 8 it reaches entry i
            // itself, so a lone direction is paired with itself.
            for (int k = 1; k <= 8; ++k)
                if (!is_zero(sorted[(i + k) % 8])) {
                    d = sorted[(i + k) % 8];
                    break;
                }
            if (is_zero(c) || is_zero(d)) {
                rejected = true;
                continue;
            }
            vector bisector = MAT_normalise(c + d);
            // The order is clockwise, so a positive turn from c to d means the gap between them
            // exceeds half a circle and c + d points away from it. For c at 0 and d at 90 degrees
            // the sum points to 45, while the middle of the clockwise gap is at 225, its opposite.
            if (dot(cross(c, d), axis) > RES_linear()) bisector = -1.0 * bisector;
            candidates[n] = bisector;
            if (branch_direction_ok(candidates, n + 1, points, su, sv)) ++n;
            else rejected = true;
        }
        if (!rejected) return 1;
    } else {
        // Only one of the two may carry the spine: a blend boundary without
        // one counts as the other surface.
        const bool spine_1 = bound_with_spine(surface_1), spine_2 = bound_with_spine(surface_2);
        // Equal flags mean that neither surface has a spine or both do, and the hvec is then
        // returned without branches.
        if (spine_1 == spine_2) return 0;
        n = spine_directions(candidates, spine_1 ? surface_1 : surface_2, spine_1 ? surface_2 : surface_1, P);
        if (n == 0) return 0;
    }
    branch_search(result, candidates, n, estimate, surface_1, surface_2, axis, reference);
    return 1;
}
