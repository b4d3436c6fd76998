// Cubic curves through points the blend code has placed at known
// parameters: one Bezier span between each pair of neighbouring points,
// the inner control points chosen coordinate by coordinate so that no
// coordinate overshoots its neighbours.
//
// Kept true: control point 3k is input point k and the two control points
// about it lie on one line through it in every coordinate (the same slope
// on both sides), so the parametric derivative is continuous at every
// interior knot; a coordinate with an extremum or a flat step at a point
// has slope zero there. The parameters increase strictly and every input
// is finite before any work is done; all work memory is temporary and
// freed on every way out.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/coi.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

BLE_b_curve_maker_fn curve_maker_seam = nullptr;

int make_b_curve(B_CURVE_s** out, int n_vertices, const double* vertices, int n_knots, const double* knots,
                 const int* multiplicities, bool closed)
{
    if (curve_maker_seam != nullptr)
        return curve_maker_seam(out, 3, n_vertices, vertices, n_knots, knots, multiplicities, closed, closed);
    return CNS_b_curve(out, 3, n_vertices, vertices, n_knots, knots, multiplicities, false, 1, false, false, closed,
                       false, closed, false, 3, false, 1, DS_temporary);
}

// Whether the points and parameters can be the knots and points of a curve:
// at least two, all finite, parameters strictly increasing.
bool usable_points(int n, const vector* points, const double* parms)
{
    if (n < 2 || points == nullptr || parms == nullptr) return false;
    for (int k = 0; k < n; ++k) {
        if (!std::isfinite(parms[k]) || !std::isfinite(points[k].x) || !std::isfinite(points[k].y) ||
            !std::isfinite(points[k].z))
            return false;
        if (k > 0 && !(parms[k] > parms[k - 1])) return false;
    }
    return true;
}

double coordinate(const vector& p, int c) { return c == 0 ? p.x : c == 1 ? p.y : p.z; }

// One work entry: the point and its flat flag in each coordinate.
struct work_point {
    double p[3];
    unsigned char flat[3];
};

// The offset from point k towards k + 1 (forward) or from k - 1 to k
// (backward) in coordinate c.
double forward_offset(const work_point* w, int k, int c)
{
    if (w[k].flat[c]) return 0.0;
    return (w[k + 1].p[c] - w[k].p[c]) * (w[k + 1].flat[c] ? 0.5 : 1.0 / 3.0);
}

double backward_offset(const work_point* w, int k, int c)
{
    if (w[k].flat[c]) return 0.0;
    return (w[k].p[c] - w[k - 1].p[c]) * (w[k - 1].flat[c] ? 0.5 : 1.0 / 3.0);
}

}  // namespace

void BLE__set_b_curve_maker_seam(BLE_b_curve_maker_fn fn) { curve_maker_seam = fn; }

node* BLE_curve_through_points(int n, const vector* points, const double* parms, bool closed, bool flat_start,
                               bool flat_end)
{
    if (!usable_points(n, points, parms)) return nullptr;
    const int n_vertices = 3 * n - 2;
    auto* work = static_cast<work_point*>(DS_alloc(static_cast<int>(sizeof(work_point)) * n, 2, nullptr));
    const DS_block_scope work_freed(work);
    auto* mults = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * n, 2, nullptr));
    const DS_block_scope mults_freed(mults);
    auto* vertices = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * 3 * n_vertices, 2, nullptr));
    const DS_block_scope vertices_freed(vertices);

    for (int k = 0; k < n; ++k)
        for (int c = 0; c < 3; ++c) work[k].p[c] = coordinate(points[k], c);

    for (int c = 0; c < 3; ++c) {
        // Flags: the ends from the caller, interior points where the
        // coordinate turns or stands still.
        work[0].flat[c] = flat_start;
        work[n - 1].flat[c] = flat_end;
        for (int k = 1; k <= n - 2; ++k)
            work[k].flat[c] = (work[k].p[c] - work[k - 1].p[c]) * (work[k + 1].p[c] - work[k].p[c]) <= 0.0;
        if (closed) {
            const bool flat =
                (work[n - 1].p[c] - work[n - 2].p[c]) * (work[1].p[c] - work[0].p[c]) <= 0.0;
            work[0].flat[c] = flat;
            work[n - 1].flat[c] = flat;
        }

        // End control points.
        vertices[c] = work[0].p[c];
        vertices[3 * (n_vertices - 1) + c] = work[n - 1].p[c];
        if (!closed) {
            vertices[3 + c] = work[0].p[c] + forward_offset(work, 0, c);
            vertices[3 * (n_vertices - 2) + c] = work[n - 1].p[c] - backward_offset(work, n - 1, c);
        } else {
            double h = 0.0;
            if (!work[0].flat[c]) {
                const double forward = forward_offset(work, 0, c);
                const double backward = backward_offset(work, n - 1, c);
                h = std::fabs(forward) <= std::fabs(backward) ? forward : backward;
            }
            vertices[3 + c] = work[0].p[c] + h;
            vertices[3 * (n_vertices - 2) + c] = work[n - 1].p[c] - h;
        }

        // Interior control points: one slope on both sides of each point.
        for (int k = 1; k <= n - 2; ++k) {
            const double d_minus = parms[k] - parms[k - 1];
            const double d_plus = parms[k + 1] - parms[k];
            double s = 0.0;
            if (!work[k].flat[c]) {
                const double forward = forward_offset(work, k, c) / d_plus;
                const double backward = backward_offset(work, k, c) / d_minus;
                s = std::fabs(forward) < std::fabs(backward) ? forward : backward;
            }
            vertices[3 * (3 * k - 1) + c] = work[k].p[c] - s * d_minus;
            vertices[3 * (3 * k) + c] = work[k].p[c];
            vertices[3 * (3 * k + 1) + c] = work[k].p[c] + s * d_plus;
        }
    }

    for (int k = 0; k < n; ++k) mults[k] = k == 0 || k == n - 1 ? 4 : 3;
    B_CURVE_s* curve = nullptr;
    const int made = make_b_curve(&curve, n_vertices, vertices, n, parms, mults, closed);
    if (made != CNS_b_curve_made) {
        if (curve != nullptr) GDS_delete_node(reinterpret_cast<node*>(curve));
        return nullptr;
    }
    return reinterpret_cast<node*>(curve);
}

node* curve_through_list_points(LIST_s* list_a, LIST_s* list_b, vector first, vector last, node* curve,
                                bool flat_start, bool flat_end)
{
    constexpr int held = 20;
    const bool closed = BLE__coincide(first, last, RES_linear());
    const int m = LIS_length(list_b) / 3;
    vector held_points[held];
    double held_parms[held];
    vector* points = held_points;
    double* parms = held_parms;
    DS_block_scope points_freed, parms_freed;
    if (m > held) {
        points = static_cast<vector*>(DS_alloc(static_cast<int>(sizeof(vector)) * m, 2, nullptr));
        points_freed.reset(points);
        parms = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * m, 2, nullptr));
        parms_freed.reset(parms);
    }
    for (int i = 0; i < m; ++i) {
        double a[3] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
        double b[3] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
        if (LIS_get_reals(a, list_a, 3 * i + 1, 3) != 3 || LIS_get_reals(b, list_b, 3 * i + 1, 3) != 3)
            return nullptr;
        cvec on_curve{};
        if (!COI_pvec_curve(&on_curve, vector{a[0], a[1], a[2]}, curve, NULL_DOUBLE)) return nullptr;
        QCU_parameterise_cvec(&on_curve, 0);
        if (on_curve.t == NULL_DOUBLE) return nullptr;
        parms[i] = on_curve.t;
        points[i] = vector{b[0], b[1], b[2]};
    }
    return BLE_curve_through_points(m, points, parms, closed, flat_start, flat_end);
}
