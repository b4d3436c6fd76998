// Evaluation of obsolete SP-curves: a chain of 2-D Bezier segments of one
// order in a surface's (u, v), mapped through the surface. The parameter t
// runs over [0, `segment_count`], segment i over [i, i + 1].
//
// Invariants:
// - The control points are file data: they are read only after the count
//   and order are known to be at least 1 and the array to hold
//   `segment_count` (`order` - 1) + 1 points; otherwise the status is 4.
// - At most the first derivative is given; at a singular end of the chain
//   it is the unit direction between the surface points of the end's first
//   two control points, and status 1 when those points coincide.
#include "kernel/geometry/qcu.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_DEPARM";

// A work-memory copy of the segment's `order` control points.
double* QCU__obs_segment_vertices(const OBSOLETE_SP_CURVE_s* curve, int segment, int order)
{
    auto* copy = static_cast<double*>(DS_alloc(2 * order * static_cast<int>(sizeof(double)), 2, nullptr));
    const double* first = curve->bezier_vertices + 2 * segment * (order - 1);
    for (int k = 0; k < 2 * order; ++k) copy[k] = first[k];
    return copy;
}

vector QCU__surface_chain_rule(vector su, vector sv, double du, double dv) { return du * su + dv * sv; }

// The unit direction between the surface points of the segment's first two
// (first segment) or last two (otherwise) control points; null when they
// coincide.
vector QCU__obs_singular_end_tangent(const double* segment, node* surface, int order, bool first_segment)
{
    if (order < 2) return null_vector;
    const int a = first_segment ? 0 : order - 2, b = first_segment ? 1 : order - 1;
    svec p{}, q{};
    if (QSU_svec_at_parms(&p, nullptr, 0, 0, segment[2 * a], segment[2 * a + 1], surface, true, false) == 1 ||
        QSU_svec_at_parms(&q, nullptr, 0, 0, segment[2 * b], segment[2 * b + 1], surface, true, false) == 1)
        return null_vector;
    // Points that coincide give rounding noise, not a direction.
    const vector chord = q.pvec - p.pvec;
    if (dot(chord, chord) <= RES_linear_squared()) return null_vector;
    return MAT_normalise_scaled(chord);
}

}  // namespace

vector* QCU__deparm_obs_sp_curve(vector* point, int* status, vector* derivatives, double* parameter, int n, double t,
                                 OBSOLETE_SP_CURVE_s* curve)
{
    *status = 0;
    *parameter = t;
    if (n > 1) {
        n = 0;
        *status = 1;
    }
    const int count = curve->segment_count, order = curve->order;
    const long points = static_cast<long>(count) * (order - 1) + 1;
    if (count < 1 || order < 1 || 2 * points > DS_variable_length(reinterpret_cast<const node*>(curve))) {
        *status = 4;
        return point;
    }
    const bool in_range = t >= 0.0 && (t <= count || RES_equal_relative(t, count));
    if (!in_range) {
        *status = 3;
        return point;
    }
    int segment = static_cast<int>(std::floor(t));
    if (segment >= count) segment = count - 1;
    const double local = t - segment;
    const bool first_segment = segment == 0, last_segment = segment + 1 == count;
    double* vertices = QCU__obs_segment_vertices(curve, segment, order);
    DS_block_scope owned(vertices);
    double uv[4] = {0.0, 0.0, 0.0, 0.0};
    BGE_bezier_eval(uv, local, vertices, order, n, 2, nullptr);
    svec on{};
    vector d[3];
    const int evaluated = QSU_svec_at_parms(&on, d, n, n, uv[0], uv[1], curve->surface, true, false);
    if (evaluated == 1) {
        ERR_report(module_name, file_label, "QCU__deparm_obs_sp_curve", ERR_mild_internal, 0,
                   "QSU_svec_at_parms failed: Hence QCU_cvec_at_parm_failed");
        *status = 4;
        return point;
    }
    *point = on.pvec;
    if (derivatives != nullptr) derivatives[0] = on.pvec;
    if (n == 1) {
        svec at{curve->surface, on.pvec, uv[0], uv[1]};
        const int code = (first_segment || last_segment) ? QSU_svec_is_singular(&at) : 0;
        if (code != 0 && code != 3) {
            // End control points that meet on the singularity give no
            // direction: the point alone, not a null derivative passed as one.
            const vector tangent = QCU__obs_singular_end_tangent(vertices, curve->surface, order,
                                                                 first_segment);
            if (vector_is_null(tangent))
                *status = 1;
            else if (derivatives != nullptr)
                derivatives[1] = tangent;
        } else if (evaluated == 0) {
            if (derivatives != nullptr) derivatives[1] = QCU__surface_chain_rule(d[1], d[2], uv[2], uv[3]);
        } else {
            *status = 1;
        }
    }
    return point;
}
