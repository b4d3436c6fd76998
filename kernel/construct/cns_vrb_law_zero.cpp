// Directions of law-radius sections whose radius has fallen to zero at an
// end of the spine range. A section of zero radius cannot give the
// directions from its contacts to its centre, so they are taken from the
// nearest section that can still be evaluated: the spine point where both
// law radii are 2 x `RES_linear`.
//
// Invariants:
// - the directions are cached per end of the range in `zero_grads` (two
//   vectors per end); a search that was tried leaves zero vectors there, so
//   that it is not repeated;
// - the nested section is evaluated on a copy of the record with copies of
//   its own geometry, so that the evaluation in progress keeps its state;
//   the copies are freed on every path, an unwind included;
// - nesting is one deep: the nested section has radii of 2 x `RES_linear`
//   and never comes back here, and a call while one is in progress fails.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_VRB";

double norm(vector v) { return std::sqrt(dot(v, v)); }

// What the search keeps of its last evaluation.
struct zero_search {
    CNS_vrb_data* data;
    int end;          // 0 the start of the range, 1 its end
    vector law;       // the law's value at the foot
    double foot;      // the foot's spine parameter
};

// The nesting depth of `calc_zero_grads` on this thread.
thread_local int zero_search_depth = 0;

class zero_search_scope {
public:
    zero_search_scope() { ++zero_search_depth; }
    ~zero_search_scope() { --zero_search_depth; }
    zero_search_scope(const zero_search_scope&) = delete;
    zero_search_scope& operator=(const zero_search_scope&) = delete;
};

// A copy of the record with copies of the geometry it owns; the copies and
// the record are freed when the scope ends.
class record_copy {
public:
    explicit record_copy(const CNS_vrb_data* data)
        : copy_(static_cast<CNS_vrb_data*>(DS_alloc(static_cast<int>(sizeof(CNS_vrb_data)), 2, nullptr)))
    {
        std::memcpy(static_cast<void*>(copy_), data, sizeof(CNS_vrb_data));
        copy_->offset[0] = copy_->offset[1] = nullptr;
        copy_->rib_plane = nullptr;
        for (int side = 0; side < 2; ++side)
            if (data->offset[side] != nullptr) copy_->offset[side] = GDS_plagiarize(data->offset[side], DS_temporary);
        if (data->rib_plane != nullptr)
            copy_->rib_plane = reinterpret_cast<PLANE_s*>(
                GDS_plagiarize(reinterpret_cast<node*>(data->rib_plane), DS_temporary));
    }
    ~record_copy()
    {
        for (node* offset : copy_->offset)
            if (offset != nullptr) GDS_delete_node(offset);
        if (copy_->rib_plane != nullptr) GDS_delete_node(reinterpret_cast<node*>(copy_->rib_plane));
        DS_free(copy_);
    }
    record_copy(const record_copy&) = delete;
    record_copy& operator=(const record_copy&) = delete;
    CNS_vrb_data* get() const { return copy_; }

private:
    CNS_vrb_data* copy_;
};

// The spine point and derivative at t; false when it cannot be evaluated.
bool spine_at(vector* derivatives, double t, node* spine)
{
    cvec c{};
    const int result = QCU_cvec_at_parm(&c, derivatives, 1, t, spine);
    return (result == 0 || result == 3) && !vector_is_null(derivatives[0]) && !vector_is_null(derivatives[1]);
}

// The law's value and first derivative at t (reports as `eval_law` does).
bool law_at(vector* derivatives, double t, node* law)
{
    cvec c{};
    const int result = QCU_cvec_at_parm(&c, derivatives, 1, t, law);
    if (result != 0 && result != 3) {
        ERR_report(module_name, file_label, "res_lin_law_ext", ERR_mild_internal, 0, "QCU_cvec_at_parm_failure:$d",
                   result);
        return false;
    }
    if (vector_is_null(derivatives[0])) {
        ERR_report(module_name, file_label, "res_lin_law_ext", ERR_mild_internal, 0,
                   "QCU_cvec_at_parm on law gives nullvector at $f", t);
        return false;
    }
    return !vector_is_null(derivatives[1]);
}

// The largest magnitudes of the law's x and y over the whole law curve.
bool law_bounds(double* x, double* y, node* law)
{
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, law);
    box b{};
    if (QCU_box(&b, &start, &end, false) != 0) return false;
    *x = std::fmax(std::fabs(b.x.low), std::fabs(b.x.high));
    *y = std::fmax(std::fabs(b.y.low), std::fabs(b.y.high));
    return true;
}

// The evaluation of `res_lin_law_ext` proper; false on any failure.
bool law_residual(REL_iteration_data* iteration, vector x, zero_search* search)
{
    CNS_vrb_data* data = search->data;
    cvec foot{};
    if (!vrb_relax_to_curve(&foot, data->spine, x)) return false;
    if (foot.t == NULL_DOUBLE) QCU_parameterise_cvec(&foot, 0);
    double t = foot.t;
    if (t == NULL_DOUBLE) return false;
    const double found = t;

    // Into the range, away from the end being approached.
    const double direction = search->end == 1 ? -1.0 : 1.0;
    vector spine[2];
    if (!spine_at(spine, t, data->spine)) return false;
    if (vrb_short_vector(spine[1])) {
        t += direction * 1e-5 * std::fabs(data->end_parm - data->start_parm);
        if (!spine_at(spine, t, data->spine) || vrb_short_vector(spine[1])) return false;
    }
    const vector D = spine[1];
    vector law[2];
    if (!law_at(law, t, data->law)) return false;
    if (vrb_short_vector(law[1])) {
        t += direction * 1e-5 / norm(D);
        if (!law_at(law, t, data->law) || vrb_short_vector(law[1])) return false;
    }

    const double target = 2.0 * RES_linear();
    const vector L = law[0], dL = law[1];
    const vector r{std::fabs(L.x) - target, std::fabs(L.y) - target, 0.0};
    // The derivative of (|x|, |y|) along the spine parameter.
    const vector dr{L.x < 0.0 ? -dL.x : dL.x, L.y < 0.0 ? -dL.y : dL.y, 0.0};
    const double residue = norm(r);
    iteration->f_1 = residue;
    iteration->G_1 = MAT_normalise(D);
    iteration->grad_1 = residue > 0.0 ? (dot(dr, r) / residue / dot(D, D)) * D : vector{0.0, 0.0, 0.0};
    search->law = L;
    search->foot = found;
    return true;
}

}  // namespace

REL_external res_lin_law_ext(REL_iteration_data* iteration, double x, double y, double z, void* context)
{
    auto* search = static_cast<zero_search*>(context);
    const vector point{x, y, z};
    if (law_residual(iteration, point, search)) return REL_proceed_normally;
    ERR_report(module_name, file_label, "res_lin_law_ext", ERR_warning, 0, "Failed to evaluate law curve from $v",
               point);
    return REL_fail;
}

int calc_zero_grads(vector* direction_0, vector* direction_1, CNS_vrb_data* data, unsigned char* flag, void* rib,
                    double rib_position, vector centre_estimate, vector spine_point, double t)
{
    *direction_0 = *direction_1 = null_vector;
    const auto fail = [data] {
        data->status = 1;
        return 1;
    };
    if (zero_search_depth > 0 || data->spine == nullptr || data->law == nullptr) return fail();

    int end = 0;
    const double start_parm = data->start_parm, end_parm = data->end_parm;
    if (start_parm != NULL_DOUBLE && end_parm != NULL_DOUBLE) {
        const double from_start = std::fabs(t - start_parm), from_end = std::fabs(t - end_parm);
        if (RES_equal_relative(from_start, from_end)) {
            ERR_report(module_name, file_label, "calc_zero_grads", ERR_warning, 0,
                       "Radius zero at mid parameter of the spine!");
        } else if (from_end < from_start) {
            end = 1;
        }
    }
    vector* cached = &data->zero_grads[2 * end];
    if (!vector_is_null(cached[0]) && !vector_is_null(cached[1])) {
        *direction_0 = cached[0];
        *direction_1 = cached[1];
        return 0;
    }

    zero_search_scope scope;
    zero_search search{data, end, null_vector, NULL_DOUBLE};
    REL_iteration_data iteration;
    REL_init_iteration_data(&iteration);
    vector X = null_vector;
    const int iterated = REL_iterate_with_halving(&X, &iteration, spine_point, res_lin_law_ext, &search);
    if (iterated != 0 || vector_is_null(X)) return fail();
    // The search may end on a trial it did not keep: read the kept point again.
    if (res_lin_law_ext(&iteration, X.x, X.y, X.z, &search) != REL_proceed_normally || search.foot == NULL_DOUBLE)
        return fail();
    const double t_near = search.foot;

    cached[0] = cached[1] = vector{0.0, 0.0, 0.0};
    vector estimate = centre_estimate;
    double d[2];
    vector g[2];
    double R[2];
    if (surf_distance(&d[0], &g[0], X, data->surface[0], 0.0) && surf_distance(&d[1], &g[1], X, data->surface[1], 0.0) &&
        !vector_is_null(g[0]) && !vector_is_null(g[1]) && law_bounds(&R[0], &R[1], data->law)) {
        vrb_orient_radii(&R[0], &R[1], data);
        estimate = X + R[0] * g[0] + R[1] * g[1];
    }

    record_copy copy(data);
    vector points[CNS_vrb_n_section_points];
    vector tangent = null_vector, n0 = null_vector, n1 = null_vector;
    if (CNS_eval_vrb_points(points, &tangent, &n0, &n1, flag, copy.get(), t_near, rib, rib_position, estimate) !=
        0) {
        // The failure's reason is the nearby section's.
        data->status = copy.get()->status != 2 ? copy.get()->status : 1;
        return 1;
    }
    *direction_0 = MAT_normalise(points[2] - points[0]);
    *direction_1 = MAT_normalise(points[2] - points[1]);
    cached[0] = *direction_0;
    cached[1] = *direction_1;
    return 0;
}
