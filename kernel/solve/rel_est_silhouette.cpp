// REL_EST_SILH: parameter estimates on silhouette curves.
//
// A silhouette carries the parameter of its surface's spine (the profile of
// a spun surface, the spine curve of a cylinder, torus, pipe or blended
// edge). A point's silhouette parameter is found by relaxing the point onto
// that spine or profile and bringing the result into the silhouette's
// parameter range; `REL_to_curve` then only evaluates the silhouette there.
//
// Invariants:
// - No estimate is an outcome: status 3 and the null double, never a fake
//   parameter.
// - A spine made for the call (the line of a cylinder, the circle of a
//   torus) is freed on every exit, an unwind included; the stored spine of a
//   pipe or blended edge belongs to its surface.
// - The end correction at a degenerate end divides only by a radius the
//   surface really has (a cylinder's or cone's radius, a torus's major
//   radius); elsewhere, or for a radius of 0, the end parameter stands.
// - On a lemon torus (negative major radius) the silhouette point at
//   parameter t lies over the spine circle's point half a turn away: the
//   spine parameter plus pi is the silhouette parameter, and back.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "REL";
constexpr const char* file_label = "REL_EST_SILH";

// Status of an estimate that could be made, and of one that could not.
constexpr int status_ordinary = 2;
constexpr int status_none = 3;

const hvec* limit_hvec(const LIMIT_s* limit)
{
    if (limit == nullptr || DS_variable_length(limit) < 1) return nullptr;
    return &GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[0];
}

bool limit_at(const LIMIT_s* limit, vector p)
{
    const hvec* h = limit_hvec(limit);
    if (h == nullptr) return false;
    const vector gap = MAT_snap_small_components(h->pvec - p);
    return dot(gap, gap) <= RES_linear_squared();
}

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;

bool is_lemon(node* surface)
{
    return DS_node_type(surface) == TORUS_nt && reinterpret_cast<const TORUS_s*>(surface)->major_radius < 0.0;
}

bool is_degenerate(const LIMIT_s* limit) { return limit != nullptr && limit->type == 'D'; }

// The spine made by `CNS_spine` for this call, freed with the scope; the
// stored spine of a pipe or blended edge is left to its surface.
class spine_scope {
public:
    explicit spine_scope(node* surface) : spine_(CNS_spine(surface))
    {
        const int type = DS_node_type(surface);
        owned_ = spine_ != nullptr && (type == TORUS_nt || type == CYLINDER_nt);
    }
    ~spine_scope()
    {
        if (owned_) DS_free(spine_);
    }
    spine_scope(const spine_scope&) = delete;
    spine_scope& operator=(const spine_scope&) = delete;
    node* get() const { return spine_; }

private:
    node* spine_;
    bool owned_ = false;
};

// The silhouette point at t, or false when it cannot be evaluated.
bool silhouette_point(vector* out, node* silhouette, double t)
{
    cvec c{};
    if (QCU_cvec_at_parm(&c, nullptr, 0, t, silhouette) >= 3) return false;
    *out = c.pvec;
    return true;
}

double squared_gap(vector a, vector b)
{
    const vector g = MAT_snap_small_components(a - b);
    return dot(g, g);
}

// The estimate record for relaxing P onto `base` (spine or profile): near
// the base point at the estimate's parameter when one is given, else from P'
// alone.
// `shift` is added to the estimate's parameter on the base.
void make_estimate(REL_cu_est_s* record, node* base, const cvec* estimate, vector P, vector P_base, double shift)
{
    if (estimate != nullptr && estimate->t != NULL_DOUBLE) {
        cvec known{};
        if (QCU_cvec_at_parm(&known, nullptr, 0, estimate->t + shift, base) < 3) {
            REL_est_parm_near_cvec(record, &known, P - estimate->pvec);
            return;
        }
    }
    REL_est_parm_on_curve(record, base, P_base);
}

// Relaxes the record's point onto its curve; the converged parameter, or
// null when the relaxation gave something else (its code in `code`).
double relax(int* code, REL_cu_est_s* record)
{
    cvec result{};
    *code = REL_cu_fail;
    if (!REL_to_curve(&result, code, 1, record, 0) || *code != REL_cu_converged_normally) return NULL_DOUBLE;
    if (result.t == NULL_DOUBLE) QCU_parameterise_cvec(&result, 0);
    return result.t;
}

// Step 5 of both estimates: the corrected "D" ends of a silhouette on which
// the relaxation found no unique answer; status 3 and null without one.
double degenerate_end_estimate(int* status, node* silhouette, vector P, const QCU_p_space_class* space, int code)
{
    const auto* curve = reinterpret_cast<const SILHOUETTE_s*>(silhouette);
    if (code == REL_cu_soln_not_unique && curve->start != nullptr) {
        const double low = space->range.low, high = space->range.high;
        const bool start_d = is_degenerate(curve->start), end_d = is_degenerate(curve->end);
        if (start_d && end_d) {
            const double t1 = low + rel__est_at_degenerate_end(silhouette, low, P, space);
            const double t2 = high + rel__est_at_degenerate_end(silhouette, high, P, space);
            vector p1{}, p2{};
            const bool have1 = silhouette_point(&p1, silhouette, t1);
            const bool have2 = silhouette_point(&p2, silhouette, t2);
            if (have1 && (!have2 || squared_gap(P, p1) < squared_gap(P, p2))) return t1;
            return t2;
        }
        if (start_d) return low + rel__est_at_degenerate_end(silhouette, low, P, space);
        if (end_d) return high + rel__est_at_degenerate_end(silhouette, high, P, space);
    }
    *status = status_none;
    return NULL_DOUBLE;
}

bool finite_period(const QCU_p_space_class& space)
{
    return space.range.low != NULL_DOUBLE && space.range.high != NULL_DOUBLE &&
           std::isfinite(space.range.high - space.range.low);
}

}  // namespace

double REL_est_parm_on_silhouette(int* status, node* silhouette, const cvec* estimate, vector point)
{
    auto* curve = reinterpret_cast<SILHOUETTE_s*>(silhouette);
    const bool start_at = limit_at(curve->start, point);
    const bool end_at = limit_at(curve->end, point);
    *status = status_ordinary;
    if (curve->surface == nullptr) {
        *status = status_none;
        return NULL_DOUBLE;
    }
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, silhouette);
    if (start_at) return space.range.low;
    if (end_at) return space.range.high;
    if (DS_node_type(curve->surface) == SPUN_SURF_nt) return rel__est_from_profile(status, silhouette, estimate, point, &space);
    return rel__est_from_spine(status, silhouette, estimate, point, &space);
}

double rel__est_from_spine(int* status, node* silhouette, const cvec* estimate, vector point,
                           const QCU_p_space_class* space)
{
    auto* curve = reinterpret_cast<SILHOUETTE_s*>(silhouette);
    const spine_scope spine(curve->surface);
    node* S = spine.get();
    if (S == nullptr) {
        *status = status_none;
        return NULL_DOUBLE;
    }
    const bool lemon = is_lemon(curve->surface);
    REL_cu_est_s record{};
    make_estimate(&record, S, estimate, point, point, lemon ? pi : 0.0);
    int code = REL_cu_fail;
    double t = relax(&code, &record);
    if (code != REL_cu_converged_normally || t == NULL_DOUBLE)
        return degenerate_end_estimate(status, silhouette, point, space, code);
    if (lemon) t = (t + pi) - two_pi * std::floor((t + pi) / two_pi);
    if (space->start == 1 || space->start == 2) {
        const double angular = RES_angular();
        const auto shift = [&](double sign) {
            QCU_p_space_class spine_space{};
            QCU_classify_p_space(&spine_space, S);
            if (spine_space.start == 0 && finite_period(spine_space))
                t += sign * (spine_space.range.high - spine_space.range.low);
            else
                ERR_report(module_name, file_label, "rel__est_from_spine", ERR_mild_internal, 0,
                           "Inconsistent results - spine not periodic");
        };
        if (t < space->range.low - angular) shift(1.0);
        if (t > space->range.high + angular) shift(-1.0);
    }
    return t;
}

double rel__est_from_profile(int* status, node* silhouette, const cvec* estimate, vector point,
                             const QCU_p_space_class* space)
{
    auto* curve = reinterpret_cast<SILHOUETTE_s*>(silhouette);
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(curve->surface);
    node* C = spun->profile;
    if (C == nullptr) {
        *status = status_none;
        return NULL_DOUBLE;
    }
    const vector in_plane = MAT_rotate_into_half_plane(point, spun->base, spun->axis, cross(spun->x_axis, spun->axis));
    REL_cu_est_s record{};
    make_estimate(&record, C, estimate, point, in_plane, 0.0);
    int code = REL_cu_fail;
    const double t = relax(&code, &record);
    if (code != REL_cu_converged_normally || t == NULL_DOUBLE)
        return degenerate_end_estimate(status, silhouette, point, space, code);
    if (space->start != 1 || !(t < space->range.low)) return t;
    QCU_p_space_class profile_space{};
    QCU_classify_p_space(&profile_space, C);
    // A profile without ends has no range to add: the parameter stands.
    if (!finite_period(profile_space)) return t;
    return t + (profile_space.range.high - profile_space.range.low);
}

double rel__est_at_degenerate_end(node* silhouette, double t, vector point, const QCU_p_space_class* space)
{
    cvec c{};
    vector d[2] = {null_vector, null_vector};
    if (QCU_cvec_at_parm(&c, d, 1, t, silhouette) >= 3) return 0.0;
    const vector D = MAT_snap_small_components(d[1]);
    const double length_squared = dot(D, D);
    if (length_squared <= RES_linear_squared()) return 0.0;
    // Only a radius the surface really has divides the step.
    double radius = 0.0;
    node* surface = reinterpret_cast<SILHOUETTE_s*>(silhouette)->surface;
    switch (DS_node_type(surface)) {
    case CYLINDER_nt: radius = reinterpret_cast<const CYLINDER_s*>(surface)->radius; break;
    case CONE_nt: radius = reinterpret_cast<const CONE_s*>(surface)->radius; break;
    case TORUS_nt: radius = reinterpret_cast<const TORUS_s*>(surface)->major_radius; break;
    default: return 0.0;
    }
    radius = std::fabs(radius);
    if (radius == 0.0 || radius == std::fabs(NULL_DOUBLE)) return 0.0;
    const double correction = dot(point - c.pvec, D) / length_squared / radius;
    if (!std::isfinite(correction) || t + correction < space->range.low || t + correction > space->range.high)
        return 0.0;
    return correction;
}
