// MAR_VERTEX_MEET: a cheap proof that two bounded curves sharing an end
// point meet nowhere else, by their tangent cones and the planes of closed
// curves. A false answer leaves the question to the general intersector;
// every missing input (no cone, no plane, no shared end) answers false
// without a report.
#include "kernel/solve/mar.h"

#include "kernel/construct/cns.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double cone_margin = 0.1;  // radians added to the half-angles

bool coincide(vector a, vector b)
{
    const vector d = MAT_snap_small_components(a - b);
    return dot(d, d) <= RES_linear_squared();
}

// One curve's end at the shared point, its other end and whether the
// shared end is the start.
struct shared_end {
    const cvec* at;
    const cvec* other;
    bool is_start;
    bool closed;
};

// The tangent cone of the piece; false when it has none.
bool cone_of_piece(direction_cone* cone, const cvec* start, const cvec* end)
{
    cvec s = *start, e = *end;
    const interval range = QCU_parameterise_b_curve(&s, &e);
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return false;
    if (QCU_reg_derivative_bound(nullptr, cone, s.curve, 1, range.low, range.high, false, nullptr) > 1) return false;
    return !vector_is_null(cone->axis) && cone->cosine != NULL_DOUBLE;
}

// The normal of the plane of a planar, non-straight piece; false otherwise.
bool plane_normal_of(vector* normal, const cvec* start, const cvec* end)
{
    const bounded_curve piece = CNS_bcurve_of_cvecs(start, end);
    vector point{};
    if (!REN_curve_is_planar(&point, normal, &piece)) return false;
    return !vector_is_null(*normal) && dot(*normal, *normal) > 0.0;
}

// Whether the cone keeps away from the plane through v with normal n by
// more than the margin.
bool cone_clear_of_plane(vector v, vector n, const direction_cone& cone)
{
    const vector foot = MAT_line_foot_of_point(v + cone.axis, v, MAT_normalise_scaled(n));
    const vector d = MAT_normalise_scaled(foot - v);
    double e = dot(d, cone.axis);
    if (e > 1.0) return false;
    if (e <= -RES_angular()) return false;
    if (e < 0.0) e = 0.0;
    return AGA_acos(e) - AGA_acos(cone.cosine) > cone_margin;
}

// Whether two tangent cones at the shared point keep the pieces apart.
bool cones_separate(const shared_end ends[2], const direction_cone cones[2])
{
    const double h1 = AGA_acos(cones[0].cosine), h2 = AGA_acos(cones[1].cosine);
    const double theta = AGA_acos(dot(cones[0].axis, cones[1].axis));
    const double theta_min = std::min(theta, std::numbers::pi - theta);
    const double theta_max = std::max(theta, std::numbers::pi - theta);
    const double s = h1 + h2 + cone_margin;
    if (theta_min > s && theta_min > RES_angular()) return true;
    if (2.5 * h1 >= std::numbers::pi || 2.5 * h2 >= std::numbers::pi) return false;
    int side[2];
    for (int k = 0; k < 2; ++k) {
        const vector d = MAT_normalise_scaled(ends[k].other->pvec - ends[k].at->pvec);
        const double along = dot(d, cones[k].axis);
        side[k] = std::fabs(along) > RES_linear() ? (along > 0.0 ? 1 : -1) : 0;
    }
    if (theta_max <= s) return false;
    const double a = dot(cones[0].axis, cones[1].axis);
    if (std::fabs(a) <= RES_linear()) return false;
    return (a <= 0.0 && side[0] == 1 && side[1] == 1) || (a > 0.0 && side[0] * side[1] == -1);
}

// The end code of a curve at the shared point: 1 its start, 2 its end, 3
// its start on a closed piece.
int end_code(const shared_end& e) { return e.is_start ? (e.closed ? 3 : 1) : 2; }

void record(ICC_result* result, node* surface, vector v, const shared_end ends[2])
{
    ICC__reset_results(result);
    int crossing = 4;
    svec on{};
    vector normal{};
    if (surface != nullptr && COI_pvec_surface(&on, v, surface) && QSU_normal(&normal, &on, true) == 0)
        crossing = ICC_classify_crossing(normal, *ends[0].at, *ends[1].at, false, false);
    ICC_add_result(result, ends[0].at, ends[1].at, 3, crossing, end_code(ends[0]), end_code(ends[1]));
}

// The line's end at v: false when neither end is there.
bool line_end_at(shared_end* out, vector v, const cvec* start, const cvec* end)
{
    if (coincide(start->pvec, v)) *out = {start, end, true, false};
    else if (coincide(end->pvec, v)) *out = {end, start, false, false};
    else return false;
    return true;
}

}  // namespace

bool curves_meet_only_at_vertex(vector vertex, const cvec* a_start, const cvec* a_end, const cvec* b_start,
                                const cvec* b_end, node* surface, ICC_result* result)
{
    if (a_start == nullptr || a_end == nullptr || b_start == nullptr || b_end == nullptr) return false;
    shared_end ends[2];
    const bool lines = DS_node_type(a_start->curve) == LINE_nt && DS_node_type(b_start->curve) == LINE_nt;
    if (lines) {
        if (COI_curve_curve(a_start->curve, b_start->curve, NULL_DOUBLE) != 3) return false;
        if (!line_end_at(&ends[0], vertex, a_start, a_end) || !line_end_at(&ends[1], vertex, b_start, b_end))
            return false;
    } else {
        const cvec* a_ends[2] = {a_start, a_end};
        const cvec* b_ends[2] = {b_start, b_end};
        bool found = false;
        for (int i = 0; i < 2 && !found; ++i)
            for (int j = 0; j < 2 && !found; ++j)
                if (coincide(a_ends[i]->pvec, b_ends[j]->pvec)) {
                    ends[0] = {a_ends[i], a_ends[1 - i], i == 0, false};
                    ends[1] = {b_ends[j], b_ends[1 - j], j == 0, false};
                    found = true;
                }
        ends[0].closed = coincide(a_start->pvec, a_end->pvec);
        ends[1].closed = coincide(b_start->pvec, b_end->pvec);
        // The two shared ends may each lie within the resolution of the
        // other and still not both at the vertex.
        if (!found || (ends[0].closed && ends[1].closed) || !coincide(ends[0].at->pvec, vertex) ||
            !coincide(ends[1].at->pvec, vertex))
            return false;

        const cvec* starts[2] = {a_start, b_start};
        const cvec* finishes[2] = {a_end, b_end};
        bool met = false;
        if (!ends[0].closed && !ends[1].closed) {
            direction_cone cones[2];
            for (int k = 0; k < 2; ++k)
                if (!cone_of_piece(&cones[k], starts[k], finishes[k])) return false;
            if (cones[0].cosine > 0.0 && cones[1].cosine > 0.0 && cones_separate(ends, cones)) met = true;
            for (int k = 0; k < 2 && !met; ++k) {
                vector normal{};
                if (cones[k].cosine > 0.0 && plane_normal_of(&normal, starts[1 - k], finishes[1 - k]) &&
                    cone_clear_of_plane(vertex, normal, cones[k]))
                    met = true;
            }
        } else {
            const int closed = ends[0].closed ? 0 : 1;
            const int open = 1 - closed;
            vector normal{};
            direction_cone cone{};
            met = plane_normal_of(&normal, starts[closed], finishes[closed]) &&
                  cone_of_piece(&cone, starts[open], finishes[open]) && cone.cosine > 0.0 &&
                  cone_clear_of_plane(vertex, normal, cone);
        }
        if (!met) return false;
    }
    if (result != nullptr) record(result, surface, vertex, ends);
    return true;
}
