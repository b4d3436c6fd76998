// How two faces meet at one point of the curve they share: convex or
// concave across a transverse crossing, or, where they are tangent, which
// way the two surfaces curve away from each other.
//
// The decision reads the triple product l = (N1 x N2) . T of the two
// oriented unit normals and the curve's unit tangent, their agreement
// N1 . N2 and, for tangent joins, the normal curvatures across the curve.
// Only planes, cylinders and cones count as flat; nothing is written to
// the arguments.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_CONVEXITY";

// The curvature below which a plane, cylinder or cone counts as flat:
// 1 / (10 x modelling size), read afresh so that it follows the precisions.
double flatness_curvature() { return RES_ten_size_inverse(); }

bool may_be_flat(const svec* s)
{
    if (s->surface == nullptr) return false;
    const int type = DS_node_type(s->surface);
    return type == PLANE_nt || type == CYLINDER_nt || type == CONE_nt;
}

bool within_linear(vector a, vector b)
{
    auto zeroed = [](double d) { return std::fabs(d) < RES_small ? 0.0 : d; };
    const vector d{zeroed(a.x - b.x), zeroed(a.y - b.y), zeroed(a.z - b.z)};
    return dot(d, d) <= RES_linear_squared();
}

int transverse(double l) { return l > 0 ? QCU_convex : QCU_concave; }

// The codes 2 to 10 of a tangent join, from the normal curvatures across
// the curve (B = N1 x T, in surface 1's tangent plane).
int curvature_analysis(svec* s1, bool reversed1, svec* s2, bool reversed2, vector n1, vector t, double agreement)
{
    const vector across = cross(n1, t);
    double k1 = NULL_DOUBLE, k2 = NULL_DOUBLE;
    if (QSU_normal_curvature(&k1, s1, across) != 0 || QSU_normal_curvature(&k2, s2, across) != 0)
        return QCU_convexity_failed;
    if (reversed1) k1 = -k1;
    if (reversed2) k2 = -k2;
    const double u = flatness_curvature();
    const bool f1 = std::fabs(k1) <= u && may_be_flat(s1);
    const bool f2 = std::fabs(k2) <= u && may_be_flat(s2);
    if (agreement > 0) {
        if (f1 && f2) return QCU_smooth_flat;
        if ((k1 > u || f1) && (k2 > u || f2)) return QCU_smooth_convex;
        if ((k1 >= -u && !f1) || (k2 >= -u && !f2)) return QCU_smooth_undecided;
        return QCU_smooth_concave;
    }
    if (f1 && f2) return QCU_knife_flat;
    const double k = k1 + k2;
    if (std::fabs(k) > u) return k > 0 ? QCU_knife_concave : QCU_knife_convex;
    return QCU_knife_undecided;
}

}  // namespace

int QCU_convexity(svec* svec1, bool reversed1, svec* svec2, bool reversed2, cvec* c, int mode, double x)
{
    const bool x_given = x != NULL_DOUBLE;
    bool tangent_known;
    if (mode == 0)
        tangent_known = true;
    else if (mode == 1 || x_given)
        tangent_known = false;
    else
        tangent_known = ISS_classify_pvec(svec1, svec2) != 0;

    vector t{}, n1{}, n2{};
    if (QCU_tangent(&t, c) != 0) return QCU_convexity_failed;
    if (QSU_normal(&n1, svec1, true) != 0 || QSU_normal(&n2, svec2, true) != 0) return QCU_convexity_failed;
    if (reversed1) n1 = -n1;
    if (reversed2) n2 = -n2;
    const double l = dot(cross(n1, n2), t);
    const double s = dot(n1, n2);

    if (x_given) {
        const double magnitude = std::fabs(l);
        if (magnitude > 10 * x) return transverse(l);
        const int tangent_code = s > 0 ? QCU_smooth_undecided : QCU_knife_undecided;
        if (magnitude < x) return tangent_code;
        if (within_linear(svec1->pvec, svec2->pvec)) {
            const int c_class = ISS_classify_pvec(svec1, svec2);
            if (c_class != 0 && c_class != 10) return tangent_code;
        }
        return transverse(l);
    }

    if (!tangent_known) {
        if (std::fabs(l) > RES_angular()) return transverse(l);
        ERR_report(module_name, file_label, "QCU_convexity", ERR_warning, 0,
                   "Triple product $f looks tangent, but ISS failed to spot it", l);
    }
    return curvature_analysis(svec1, reversed1, svec2, reversed2, n1, t, s);
}
