// REL_IMPL_SILH: a point onto the intersection of an implicit surface and
// its silhouette surface, iterating on the point with the silhouette
// callbacks. The quadratic control has no silhouette form and fails.
//
// Invariant: the code is preset to `REL_two_su_fail`; a result is handed
// back only when the point lies within `RES_linear` of both surfaces, even
// after an answer the iteration should not give (reported; the code stays).
#include "kernel/solve/rel.h"

#include "kernel/construct/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_IMPL_SILH";

// Whether the point lies on both surfaces: from the last evaluation when
// both values were formed, else measured afresh.
bool on_both(const REL_iteration_data* data, node* implicit_surface, node* silhouette, vector point)
{
    const double linear = RES_linear();
    if (data->status_1 >= 0 && data->status_2 >= 0)
        return std::fabs(data->f_1) <= linear && std::fabs(data->f_2) <= linear;
    char exact = 0;
    double d1 = 0.0, d2 = 0.0;
    vector g{};
    if (QSU_distance(&exact, &d1, &g, nullptr, implicit_surface, point, 1, NULL_DOUBLE) < 1) return false;
    if (QSU_silh_surf_distance(&d2, &g, nullptr, silhouette, point, 1, nullptr) != 1) return false;
    return std::fabs(d1) <= linear && std::fabs(d2) <= linear;
}

}  // namespace

bool REL__impl_silh_accept(int* code, int answer, const REL_iteration_data* data, node* implicit_surface,
                           node* silhouette, vector point)
{
    if (answer == REL_impl_fail) return false;
    const bool accepted = on_both(data, implicit_surface, silhouette, point);
    switch (answer) {
    case REL_impl_converged_normally: *code = REL_two_su_converged_normally; break;
    case REL_impl_unstable: *code = REL_two_su_unstable; break;
    case REL_impl_singular:
    case REL_impl_stopped_by_ext: *code = REL_two_su_singular; break;
    default:
        // Reported; the code stays, and the point is still taken when it
        // lies on both surfaces.
        ERR_report("REL", file_label, "REL__impl_silh", ERR_mild_internal, 0, "Unexpected enum $REL_implicit",
                   answer);
        break;
    }
    return accepted;
}

bool REL__impl_silh(svec* first, svec* second, int* code, node* implicit_surface, node* silhouette,
                    const REL_su_est_s* estimate, int control)
{
    *code = REL_two_su_fail;
    REL_impl_silh_data context{{implicit_surface, silhouette}, {null_vector, null_vector}};
    REL_point_eval_fn fn = REL_eval_impl_silh;
    switch (control) {
    case REL_loose:
    case REL_orthogonal: break;
    case REL_in_plane: {
        const vector N = estimate->plane_normal;
        const vector e1 = MAT_perpendicular(N);
        context.directions[0] = e1;
        context.directions[1] = cross(e1, N);
        fn = REL_eval_impl_silh_along;
        break;
    }
    case REL_quadratic: return false;
    default:
        ERR_report("REL", file_label, "REL__impl_silh", ERR_mild_internal, 0, "unrecognised enum $REL_control",
                   control);
        return false;
    }

    REL_iteration_data data;
    REL_init_iteration_data(&data);
    vector point = null_vector;
    const int answer = REL_iterate_two_with_halving(&point, &data, estimate->estimate_pvec, fn, &context);
    if (!REL__impl_silh_accept(code, answer, &data, implicit_surface, silhouette, point)) return false;
    QCU_set_svec(first, implicit_surface, point, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(second, silhouette, point, NULL_DOUBLE, NULL_DOUBLE);
    return true;
}
