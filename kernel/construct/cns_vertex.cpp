// Vertex points from curve ends, and two curve utilities of SP-curve
// joining: the B-curve of a parameter interval and the same-direction test
// of two vectors.
//
// Vertex fitting is not built yet: it raises the kernel's "not available
// yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/construct/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

int CNS_fit_vertex_keep_old(VERTEX_s*) { ERR_not_available_yet("CNS_fit_vertex_keep_old"); }

B_CURVE_s* b_curve_of_interval(B_CURVE_s* curve, double t_low, double t_high)
{
    const NURBS_CURVE_s* source = curve->nurbs;
    int n_reals = 0, n_knots = 0;
    BCU_extract_size(&n_reals, &n_knots, source, t_low, t_high, true);
    NURBS_CURVE_s* piece = BGE_create_nurbs_curve(n_reals, n_knots);
    if (BCU_extract_interval(piece, source, t_low, t_high, true, nullptr, 0, 0) != 0) {
        BGE_free_nurbs_curve(piece);
        return nullptr;
    }
    BGE_make_nurbs_curve_permanent(piece);
    return GDS_create_b_curve_of_nurbs(piece);
}

bool same_direction(vector a, vector b)
{
    const vector ua = MAT_normalise_scaled(a), ub = MAT_normalise_scaled(b);
    if (std::sqrt(dot(ua, ua)) <= RES_relative || std::sqrt(dot(ub, ub)) <= RES_relative) return false;
    const double L = RES_linear();
    const double H = std::max({std::sqrt(dot(a, a)), std::sqrt(dot(b, b)), 100 * L});
    const vector d = H * ua - H * ub;
    return std::sqrt(dot(d, d)) <= L;
}
