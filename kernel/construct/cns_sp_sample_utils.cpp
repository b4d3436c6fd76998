// The sampler of SP-curve generation: one curve point carried into a
// surface's parameter space (`project_into_parameter_space`), and one curve
// parameter turned into a usable sample (`parameter_space_sample`), retaken
// at nearby parameters where the curve fails to evaluate, leaves the box,
// meets a degeneracy or lies on a seam.
//
// Invariants: every routine starts from the empty sample and returns its
// records by value; nothing is allocated. A sample's v and dv are set and
// cleared together with its u and du. Warnings are class 5 and evaluation
// failures class 2: none unwinds. The retake search is bounded: at most 99
// attempts for the first usable sample and 100 counts in all.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SP_SAMPLE_UTILS";

// The retake bounds: phase 1 runs while the count is below this, and so do
// all counts together.
constexpr int retake_count_limit = 100;

// An exact comparison, so only the null marker itself is recognised; values meant as null must be
// stored unaltered.
bool is_null(double x) { return x == NULL_DOUBLE; }
bool has_null_component(const vector& p) { return is_null(p.x) || is_null(p.y) || is_null(p.z); }
double length(const vector& p) { return std::sqrt(dot(p, p)); }

// One component is enough for the test, since u and v are set and cleared together, as are du and
// dv. Code that clears only one of a pair would break both of these tests.
bool has_position(const pspace_sample& s) { return !is_null(s.u); }
bool has_tangent(const pspace_sample& s) { return !is_null(s.du); }

// |a - b| with coordinate differences too small to matter taken as 0.
double snapped_distance(const vector& a, const vector& b) { return length(MAT_snap_small_components(a - b)); }

// Keeps the surface but has no point or parameters, which `CNS__check_sample_position` answers
// with code 6.
svec null_svec(node* surface) { return svec{surface, null_vector, NULL_DOUBLE, NULL_DOUBLE}; }

// The curve derivative oriented by the sample's sense (a null one stays null).
vector oriented(const vector& d, int sense) { return has_null_component(d) ? d : static_cast<double>(sense) * d; }

// The multiplier of the base retake step at count L.
double retake_multiplier(int count) { return count < 25 ? 1.0 : count < 50 ? 10.0 : 100.0; }

bool is_periodic(const CNS_sp_surface_info* info, int k) { return (k == 0 ? info->u_periodic : info->v_periodic) != 0; }
const interval& natural_range(const CNS_sp_surface_info* info, int k) { return k == 0 ? info->uv_box.u : info->uv_box.v; }

// x moved onto an end of the range when within the angular precision of it.
double snapped_to_range_end(double x, const interval& range)
{
    // The low end is tried first. A null value or a null bound is passed over, as a difference
    // from the null marker has no meaning.
    if (is_null(x)) return x;
    if (!is_null(range.low) && std::fabs(x - range.low) <= RES_angular()) return range.low;
    if (!is_null(range.high) && std::fabs(x - range.high) <= RES_angular()) return range.high;
    return x;
}

// The surface at (u, v) with dS/du and dS/dv (entries 1 and 2).
int surface_with_first_derivatives(svec* out, vector derivs[4], double u, double v, node* surface)
{
    return QSU_svec_at_parms(out, derivs, 1, 1, u, v, surface, false, false);
}

bool is_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

// The curve point converted on another surface of its own curve, handed
// over to the target surface.
bool converted_on_own_surface(svec* out, node* own_surface, const cvec* point, const CNS_sp_surface_info* info)
{
    // False means that this surface is not the target and another may be tried. True means the
    // matter is decided, even when the result in `out` is null.
    if (own_surface == nullptr || !CNS__same_surface_any_sense(own_surface, info->surface)) return false;
    cvec c = *point;
    svec s{};
    // A status above 1 counts as a failed conversion. The caller then stops looking, as the null
    // result is already its answer.
    if (QCS_svec_from_cvec(&s, own_surface, &c) > 1) {
        *out = null_svec(info->surface);
        return true;
    }
    QSU_parameterise_svec(&s);
    // The surfaces were found to be duplicates, so point and parameters are kept and only the
    // surface reference is exchanged.
    s.surface = info->surface;
    *out = s;
    return true;
}

}  // namespace

pspace_sample CNS_empty_sample()
{
    const vector null_point{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    return pspace_sample{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 1.0, 1.0, 1.0,
                         null_point,  null_point,  0};
}

// ---------------------------------------------------------------------------
// Classes, clamps and small helpers
// ---------------------------------------------------------------------------

int CNS__parm_class(double value, double low, double high)
{
    // The classes are -1 null, 0 below, 1 at the low end, 2 inside, 3 at the high end and 5 above.
    // A null bound cannot put a value outside. The high end is tested before the low, so it wins
    // when the range is narrower than the tolerance.
    if (is_null(value)) return -1;
    const double tolerance = RES_angular();
    if (!is_null(high) && value > high + tolerance) return 5;
    if (!is_null(low) && value < low - tolerance) return 0;
    if (!is_null(high) && std::fabs(value - high) <= tolerance) return 3;
    if (!is_null(low) && std::fabs(value - low) <= tolerance) return 1;
    return 2;
}

int CNS__parm_class_with_margin(double value, double low, double high, double margin)
{
    if (is_null(value)) return -1;
    // The margin is a share of the width: 0 to 10 with margin 0.1 is judged as -1 to 11, so 10.5
    // is class 2. With one bound null there is no width, and the range stays unwidened.
    if (!is_null(low) && !is_null(high)) {
        const double widening = margin * (high - low);
        low -= widening;
        high += widening;
    }
    return CNS__parm_class(value, low, high);
}

void CNS__uv_box_classes(int classes[2], double u, double v, const CNS_sp_surface_info* info, double margin)
{
    // A periodic direction has no outside, so it reads as inside whatever the value.
    classes[0] = info->u_periodic ? 2
                                  : CNS__parm_class_with_margin(u, info->uv_box.u.low, info->uv_box.u.high, margin);
    classes[1] = info->v_periodic ? 2
                                  : CNS__parm_class_with_margin(v, info->uv_box.v.low, info->uv_box.v.high, margin);
}

double CNS__clamp_parm_with_margin(double value, double low, double high, double margin)
{
    // With a null bound the range has no width to take a share of, so the other bound is applied
    // without margin.
    if (is_null(low)) return !is_null(high) && high <= value ? high : value;
    if (is_null(high)) return std::max(low, value);
    // For 0 to 10 and margin 0.1, a value of 12 comes back as 11 and -3 as -1.
    const double widening = (high - low) * margin;
    if (value > high + widening) return high + widening;
    return std::max(value, low - widening);
}

CNS_uv CNS__clamp_uv_with_margin(double u, double v, const CNS_sp_surface_info* info, double margin)
{
    return CNS_uv{CNS__clamp_parm_with_margin(u, info->uv_box.u.low, info->uv_box.u.high, margin),
                  CNS__clamp_parm_with_margin(v, info->uv_box.v.low, info->uv_box.v.high, margin)};
}

CNS_uv CNS__clip_pspace_tangent(double du, double dv, const int classes[2], bool leading,
                                const CNS_sp_surface_info* info)
{
    // A tangent that is not leading comes into the sample from the box side, so one pointing
    // outwards is acceptable and is returned as it is.
    if (!leading) return CNS_uv{du, dv};
    const double tolerance = RES_angular();
    double* component[2] = {&du, &dv};
    for (int k = 0; k < 2; ++k) {
        double& c = *component[k];
        if (is_periodic(info, k) || is_null(c)) continue;
        // A component is removed only if the sample is at or beyond that end and the motion goes
        // further out. At the high end of u, (0.5, 0.2) becomes (0, 0.2), which slides along the
        // edge. Periodic and null components are left alone.
        const bool out_below = (classes[k] == 0 || classes[k] == 1) && c < -tolerance;
        const bool out_above = (classes[k] == 3 || classes[k] == 5) && c > tolerance;
        if (out_below || out_above) c = 0.0;
    }
    return CNS_uv{du, dv};
}

double CNS__point_surface_distance(const svec* s, vector point, bool across_only, const vector* normal)
{
    const vector d = point - s->pvec;
    // Otherwise only the part of the offset at right angles to the normal counts, which suits a
    // projected curve that may stand off the surface. Offset (3, 0, 4) with normal (0, 0, 1) gives
    // 3.
    if (!across_only) return length(d);
    vector n = null_vector;
    if (normal != nullptr && !has_null_component(*normal) &&
        length(MAT_snap_small_components(*normal)) > RES_linear()) {
        n = *normal;
    } else {
        svec at = *s;
        // Without a usable normal the full distance is returned, which is the stricter measure as
        // it is never the shorter one.
        if (QSU_normal(&n, &at, false) == 2 || has_null_component(n)) return length(d);
    }
    return length(cross(MAT_normalise(n), d));
}

// Code 1, outside the box, is the only one for which the mode's action applies; every other code
// gives 0.
int CNS__outside_action(int code, const sample_modes* modes) { return code == 1 ? modes->outside_action : 0; }

sample_modes CNS__sample_modes(int sample_mode)
{
    if (sample_mode == 0 || sample_mode == 2) return sample_modes{2, 0};
    if (sample_mode == 4) return sample_modes{0, 1};
    return sample_modes{1, 2};
}

char CNS__flip_surface_sense(node* surface)
{
    const char sense = GTR_flip_sense(surface);
    // An offset is measured along the normal of the base surface. Flipping the base turns that
    // normal round, so the distance changes sign, for instance 2 to -2, and the offset surface
    // keeps its place.
    if (is_type(surface, OFFSET_SURF_nt)) {
        auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
        GTR_flip_sense(offset->surface);
        DS_log_if_old(surface);
        offset->offset = -offset->offset;
    }
    return sense;
}

bool CNS__same_surface_any_sense(node* a, node* b)
{
    if (coi__dup_sense(a) == coi__dup_sense(b)) return COI_duplicate_surface(a, b, NULL_DOUBLE);
    // The surfaces are compared in equal sense by flipping `b` for a moment, so `b` is modified
    // while this runs. The result is held in a variable so that the second flip, which restores
    // sense and offset, comes before the return.
    CNS__flip_surface_sense(b);
    const bool same = COI_duplicate_surface(a, b, NULL_DOUBLE);
    CNS__flip_surface_sense(b);
    return same;
}

double CNS__geometric_mean(double a, double b) { return AGA_sqrt(a * b); }

// ---------------------------------------------------------------------------
// Projection of one curve point
// ---------------------------------------------------------------------------

int derivatives_degenerating(vector su, vector sv, double target)
{
    // Lengths below a hundredth of `target` count as vanished: 6 if both, 4 for su alone and 5 for
    // sv alone. Code 3 means that both have length but hardly span a plane, and 0 that they are
    // usable.
    const double a = length(su), b = length(sv);
    const double m = std::max(a, b), g = std::sqrt(a * b);
    const double too_short = 0.01 * target;
    if (a < too_short) return b < too_short ? 6 : 4;
    if (b < too_short) return 5;
    // The sine of the angle between the derivatives; below 0.02, a little over one degree, they
    // count as parallel.
    const double s = length(cross(MAT_normalise_scaled(su), MAT_normalise_scaled(sv)));
    if (s < 0.02) return 3;
    if (std::fabs(std::max(g, target) * s * 0.1) <= RES_linear()) return 3;
    const double area = s * a * b;
    // Catches derivatives that are both slanted and very unequal. Lengths 1 and 0.01 with s = 0.05
    // give an area of 0.0005, under the limit of 0.001.
    if (s < 0.1 && area < 0.001 * m * m) {
        ERR_report(module_name, file_label, "derivatives_degenerating", ERR_warning, 0,
                   "Degenerating through small area capture\nArea was $f out of target $f", area, g * g);
        return 3;
    }
    return 0;
}

svec CNS__surface_point_of_cvec(const cvec* point, const CNS_sp_surface_info* info, bool curve_on_surface,
                                double tolerance, const svec* start)
{
    // A curve off the surface has no exact point there, so a nearby one is sought by relaxation,
    // from `start` as the first guess. A failure becomes a null point.
    if (!curve_on_surface) {
        const CNS_rel_surface_answer relaxed = CNS__rel_to_surface_from(point->pvec, info->surface, true, start);
        return relaxed.status != REL_su_fail ? relaxed.point : null_svec(info->surface);
    }
    cvec c = *point;
    svec s{};
    if (QCS_svec_from_cvec(&s, info->surface, &c) < 2) {
        QSU_parameterise_svec(&s);
        // The conversion is accepted only if its point lies within tolerance of the curve point;
        // otherwise the surfaces on which the curve itself is defined are tried.
        if (!is_null(s.u) && !has_null_component(s.pvec) && snapped_distance(s.pvec, point->pvec) <= tolerance)
            return s;
    }
    node* curve = point->curve;
    svec converted{};
    if (is_type(curve, SP_CURVE_nt)) {
        if (converted_on_own_surface(&converted, reinterpret_cast<SP_CURVE_s*>(curve)->surface, point, info))
            return converted;
    } else if (is_type(curve, INTERSECTION_nt)) {
        auto* intersection = reinterpret_cast<INTERSECTION_s*>(curve);
        // The first of the curve's surfaces that duplicates the target decides, even if the
        // conversion on it fails.
        for (node* own : intersection->surface)
            if (converted_on_own_surface(&converted, own, point, info)) return converted;
    }
    return null_svec(info->surface);
}

int CNS__check_sample_position(int classes[2], const svec* s, const cvec* point, const CNS_sp_surface_info* info,
                               double tolerance, bool project_curve, const sample_modes* modes)
{
    // The codes are 6 for no position, 1 for outside the box, 2 for too far from the curve and 0
    // for good. The classes are preset to inside, so they are defined even when code 6 returns
    // early.
    classes[0] = classes[1] = 2;
    if (has_null_component(s->pvec) || is_null(s->u)) return 6;
    CNS__uv_box_classes(classes, s->u, s->v, info, modes->box_mode == 1 ? 0.1 : 0.0);
    // Box mode 2 leaves out the box test, although the classes have been filled in by then. The
    // box is tested before the distance, so a point that fails both gets code 1.
    if (modes->box_mode != 2) {
        const bool u_out = !info->u_periodic && (classes[0] == 0 || classes[0] == 5);
        const bool v_out = !info->v_periodic && (classes[1] == 0 || classes[1] == 5);
        if (u_out || v_out) return 1;
    }
    // A projected curve is expected to stand off the surface, so its distance is not tested.
    if (project_curve) return 0;
    return length(s->pvec - point->pvec) > tolerance ? 2 : 0;
}

int project_into_parameter_space(pspace_sample* out, int classes[2], const cvec* point, const vector derivs[2],
                                 double t, double target_parm, const CNS_sp_surface_info* info,
                                 bool curve_on_surface, double tolerance, bool project_curve,
                                 const sample_modes* modes, bool leading, const svec* start)
{
    pspace_sample s = CNS_empty_sample();
    const svec at = CNS__surface_point_of_cvec(point, info, curve_on_surface, tolerance, start);
    s.t = t;
    s.target_parm = target_parm;
    s.curve_point = point->pvec;
    s.surface_point = at.pvec;
    s.u = at.u;
    s.v = at.v;
    int code = CNS__check_sample_position(classes, &at, point, info, tolerance, project_curve, modes);
    *out = s;
    // Codes 2 and 6 end here with the position stored but no tangent. Code 1 goes on, because the
    // outside action needs a direction to clip.
    if (code != 0 && code != 1) return code;

    vector tangent = derivs[1];
    // Without a curve derivative the sample keeps its position and has no tangent, which is how a
    // caller asks for a position alone.
    if (has_null_component(tangent)) return code;
    s.tangent_length = length(tangent);

    svec evaluated{};
    vector d[4] = {null_vector, null_vector, null_vector, null_vector};
    const int evaluation = surface_with_first_derivatives(&evaluated, d, s.u, s.v, info->surface);
    // Statuses 0 and 2 are accepted. Any other costs the sample its tangent but not its position,
    // and is reported as a warning.
    if (evaluation != 0 && evaluation != 2) {
        ERR_report(module_name, file_label, "project_into_parameter_space", ERR_warning, 0,
                   "Failed to get surface tangent space information for projection");
        *out = s;
        return code;
    }
    const vector su = d[1], sv = d[2];
    s.su_length = has_null_component(su) ? 1.0 : length(su);
    s.sv_length = has_null_component(sv) ? 1.0 : length(sv);

    // Missing derivatives are treated like two vanished ones.
    const int degenerate = has_null_component(su) || has_null_component(sv) ? 6
                                                                             : derivatives_degenerating(su, sv, tolerance);
    // The degeneracy code takes the place of the position code. The sample returns with a position
    // but no tangent, which later prompts `parameter_space_sample` to look for a degeneracy.
    if (degenerate != 0) {
        *out = s;
        return degenerate;
    }
    // A curve off the surface may have a tangent leaving the tangent plane. Its part along the
    // normal is removed, as no combination of su and sv could produce it.
    if (!curve_on_surface) tangent = MAT_remove_component(tangent, MAT_normalise(cross(su, sv)));
    double a = NULL_DOUBLE, b = NULL_DOUBLE;
    // Finds du and dv so that du·su + dv·sv matches the tangent. With su (2, 0, 0), sv (0, 1, 0)
    // and tangent (1, 3, 0) this gives 0.5 and 3.
    MAT_closest_parms_on_lines_or_null(a, b, tangent, su, sv);
    s.du = a;
    s.dv = b;
    if (code == 1 && modes->outside_action == 1 && has_tangent(s)) {
        const CNS_uv clipped = CNS__clip_pspace_tangent(s.du, s.dv, classes, leading, info);
        s.du = clipped.u;
        s.dv = clipped.v;
    }
    *out = s;
    return code;
}

// ---------------------------------------------------------------------------
// The steps of sampling a curve parameter
// ---------------------------------------------------------------------------

int CNS__apply_outside_action(pspace_sample* sample, int* code, int classes[2], const CNS_sp_surface_info* info,
                              double tolerance, bool project_curve, const sample_modes* modes, bool leading)
{
    if (*code != 1) return 0;
    // Only action 1 moves the sample. The others go back to the caller as they are: 0 keeps the
    // sample, 2 and 3 ask for a retake in one walking direction or the other.
    if (modes->outside_action != 1) return modes->outside_action;

    const double margin = modes->box_mode == 0 ? 0.0 : 0.1;
    const CNS_uv clamped = CNS__clamp_uv_with_margin(sample->u, sample->v, info, margin);
    // The classes are taken anew from the clamped position, since the clipping that follows
    // depends on which edge the sample now lies on.
    CNS__uv_box_classes(classes, clamped.u, clamped.v, info, margin);
    const CNS_uv direction = CNS__clip_pspace_tangent(sample->du, sample->dv, classes, leading, info);

    svec evaluated{};
    vector d[4] = {null_vector, null_vector, null_vector, null_vector};
    const int evaluation = surface_with_first_derivatives(&evaluated, d, clamped.u, clamped.v, info->surface);
    if (evaluation != 0 && evaluation != 2 && evaluation != 3) {
        *code = 6;
        return 2;
    }
    // Outside the defined region the evaluator leaves its point in the
    // array only.
    evaluated.surface = info->surface;
    if (evaluation == 2) evaluated.pvec = d[0];
    if (has_null_component(evaluated.pvec)) {
        *code = 6;
        return 2;
    }
    // Position and direction are replaced only after the surface has given a point at the clamped
    // parameters; before that the sample is unchanged.
    sample->u = clamped.u;
    sample->v = clamped.v;
    sample->du = direction.u;
    sample->dv = direction.v;
    sample->surface_point = evaluated.pvec;
    vector normal = null_vector;
    // The derivatives are used for status 0 alone. Otherwise the normal stays null, and the
    // distance routine obtains its own.
    if (evaluation == 0) {
        sample->su_length = length(d[1]);
        sample->sv_length = length(d[2]);
        normal = cross(d[1], d[2]);
    }
    evaluated.u = clamped.u;
    evaluated.v = clamped.v;
    // Clamping may carry the point away from the curve. If it is then beyond tolerance the sample
    // is given up and a retake is asked for.
    if (CNS__point_surface_distance(&evaluated, sample->curve_point, project_curve, &normal) > tolerance) {
        *code = 2;
        return 2;
    }
    // If clipping has removed both components, the curve leads straight out of the box from here
    // and the sample gives no way to go on.
    if (std::fabs(sample->du) <= RES_linear() && std::fabs(sample->dv) <= RES_linear()) {
        *code = 6;
        return 2;
    }
    *code = 0;
    return 0;
}

bool CNS__resolve_seam(bool* on_seam, pspace_sample* sample, const CNS_sp_surface_info* info, int k,
                       bool has_tangent, bool leading)
{
    *on_seam = false;
    // The result says whether the side of the seam is still undecided, while `on_seam` says
    // whether the sample lies on it. A direction that is not periodic has no seam, and both are
    // false.
    if (!is_periodic(info, k)) return false;
    double& x = k == 0 ? sample->u : sample->v;
    const double s = k == 0 ? sample->su_length : sample->sv_length;
    const interval& range = natural_range(info, k);
    if (is_null(x) || is_null(range.low) || is_null(range.high)) return false;

    // The parameter gap times the derivative length is about the distance on the surface, which is
    // then measured against the linear precision.
    bool seam = !(std::fabs((x - range.low) * s) > RES_linear() && std::fabs((x - range.high) * s) > RES_linear());
    // With a tiny derivative that product is small across the whole range and everything would
    // look like seam. Nearness is then required in the parameter itself: within 0.2 of an end for
    // a range of 0 to 10.
    if (seam && s <= 0.0001) {
        const double window = 0.02 * (range.high - range.low);
        seam = std::fabs(x - range.low) <= window || std::fabs(x - range.high) <= window;
    }
    if (!seam) return false;
    *on_seam = true;
    // On the seam without a tangent there is nothing to choose an end by, so the question stays
    // open.
    if (!has_tangent) return true;

    const double angular = RES_angular();
    const double across = (k == 0 ? sample->du : sample->dv) * (leading ? 1.0 : -1.0);
    // A curve crossing towards higher values starts from the low end, one towards lower values
    // from the high end. For a sample that is not leading the sign was turned above, as the curve
    // arrives there instead of leaving.
    if (std::fabs(across) > angular) {
        x = across > 0 ? range.low : range.high;
        return false;
    }
    // Travelling along the seam, the surface lies to the left of the
    // direction of travel.
    const double along = k == 0 ? sample->dv : sample->du;
    if (std::fabs(along) <= angular) return true;
    // Going up in v, the left side is towards lower u, so the sample belongs to the high end of u.
    // Going up in u, the left side is towards higher v, so it belongs to the low end of v.
    if (k == 0)
        x = along > 0 ? range.high : range.low;
    else
        x = along > 0 ? range.low : range.high;
    return false;
}

bool CNS__resolve_seams(bool* on_seam, pspace_sample* sample, const CNS_sp_surface_info* info, bool has_tangent,
                        bool leading)
{
    bool on_u = false, on_v = false;
    // Both directions are handled before the answers are joined, so an undecided u seam does not
    // keep v from being settled.
    const bool open_u = CNS__resolve_seam(&on_u, sample, info, 0, has_tangent, leading);
    const bool open_v = CNS__resolve_seam(&on_v, sample, info, 1, has_tangent, leading);
    if (on_seam != nullptr) *on_seam = on_u || on_v;
    return open_u || open_v;
}

pspace_sample CNS__resolve_seams_by_chord(const pspace_sample* neighbour, const CNS_sp_surface_info* info,
                                          const pspace_sample* p, bool has_tangent, bool leading)
{
    if (has_tangent) {
        // The sample's own tangent decides: it keeps the side moved to.
        pspace_sample own = *p;
        if (!CNS__resolve_seams(nullptr, &own, info, true, leading)) return own;
    }
    if (!has_position(*p) || !has_position(*neighbour)) return CNS_empty_sample();
    // The chord runs to the neighbour's nearer image across a periodic
    // range: the raw difference from a sample on the wrong end of the range
    // would span the whole period and keep the sample on that end.
    double to[2] = {neighbour->u - p->u, neighbour->v - p->v};
    for (int k = 0; k < 2; ++k) {
        const double period = k == 0 ? info->u_period : info->v_period;
        if (!is_periodic(info, k) || is_null(period) || !(period > 0.0)) continue;
        // With period 10, a sample at 10 and a neighbour at 0.5 differ by -9.5, which becomes 0.5.
        // The chord then runs upwards and the sample is moved to the low end.
        if (to[k] > 0.5 * period) to[k] -= period;
        else if (to[k] < -0.5 * period) to[k] += period;
    }
    pspace_sample chord = *p;
    // The chord takes the tangent's place for the seam test. For a sample that is not leading, the
    // neighbour lies before it in travel, so the chord is reversed.
    chord.du = leading ? to[0] : -to[0];
    chord.dv = leading ? to[1] : -to[1];
    if (CNS__resolve_seams(nullptr, &chord, info, true, leading)) return CNS_empty_sample();
    // The chord served only to choose the side, so the sample's own tangent is put back.
    if (has_tangent) {
        chord.du = p->du;
        chord.dv = p->dv;
    }
    return chord;
}

pspace_sample CNS__sample_at_degeneracy(const pspace_sample* c, const CNS_sp_surface_info* info, bool leading)
{
    if (!has_position(*c) || info->degeneracies == nullptr) return CNS_empty_sample();
    CNS_uv at{NULL_DOUBLE, NULL_DOUBLE};
    const QSU_degeneracy_t* nearest = CNS__degeneracy_nearest_box(&at, c->u, c->v, info);
    if (nearest == nullptr) return CNS_empty_sample();
    svec evaluated{};
    const int evaluation = QSU_svec_at_parms(&evaluated, nullptr, 0, 0, at.u, at.v, info->surface, false, false);
    // Statuses 0 and 3 are accepted; any other gives the empty sample, and the caller falls back
    // on the position it has.
    if (evaluation != 0 && evaluation != 3) return CNS_empty_sample();

    // Starts from a copy, so the curve parameter, target parameter and curve point remain those of
    // `c`, while position and direction are those of the degeneracy.
    pspace_sample s = *c;
    s.u = at.u;
    s.v = at.v;
    s.surface_point = evaluated.pvec;
    // At a degeneracy the projected tangent is of no use, so the direction leads from there into
    // the surface, reversed for a sample that is not leading.
    const CNS_uv inward = CNS__degeneracy_inward_direction(nearest, info);
    const double sign = leading ? 1.0 : -1.0;
    s.du = sign * inward.u;
    s.dv = sign * inward.v;
    // The lengths mark which parameter leaves the degeneracy.
    s.su_length = s.du != 0.0 ? 1.0 : 0.0;
    s.sv_length = s.du != 0.0 ? 0.0 : 1.0;
    return s;
}

CNS_uv CNS__direction_from_samples(const pspace_sample* c, const pspace_sample* p, int p_code,
                                   const CNS_sp_surface_info* info, const QSU_degeneracy_t* degeneracy, bool leading,
                                   double tolerance)
{
    const double f = leading ? 1.0 : -1.0;
    const bool degenerate = degeneracy != nullptr && degeneracy->type != -1;
    if (!degenerate) {
        double shift[2] = {0.0, 0.0};
        for (int k = 0; k < 2; ++k) {
            if (!is_periodic(info, k)) continue;
            const double from = k == 0 ? p->u : p->v, to = k == 0 ? c->u : c->v;
            const double period = k == 0 ? info->u_period : info->v_period;
            const int step_class = CNS__seam_step_class(info, from, to, tolerance, k);
            // A step that passes the seam is unrolled by one period. From 9.8 to 0.1 with period
            // 10 and step class 1, the difference is 0.1 + 10 - 9.8 = 0.3 instead of -9.7.
            shift[k] = step_class == 1 ? period : step_class == 2 ? -period : 0.0;
        }
        const double du = c->u + shift[0] - p->u, dv = c->v + shift[1] - p->v;
        // A chord this short has no dependable direction. The null answer lets the search try
        // again from further along the curve.
        if (std::hypot(du, dv) <= 100.0 * RES_session_linear()) return CNS_uv{NULL_DOUBLE, NULL_DOUBLE};
        const CNS_uv unit = CNS_uv_normalise(du, dv);
        return CNS_uv{f * unit.u, f * unit.v};
    }
    // Codes 4 and 5 mean that one surface derivative vanished at `p`, so the direction leading
    // inwards replaces the chord.
    if (p_code == 4 || p_code == 5) {
        const CNS_uv inward = CNS__degeneracy_inward_direction(degeneracy, info);
        return CNS_uv{f * inward.u, f * inward.v};
    }
    return CNS_uv{f * (c->u - p->u), f * (c->v - p->v)};
}

CNS_uv CNS__snap_pspace_direction(double du, double dv)
{
    if (is_null(du) || is_null(dv)) return CNS_uv{du, dv};
    const double size = std::hypot(du, dv);
    if (size <= RES_linear()) return CNS_uv{du, dv};
    const double share_limit = 10.0 * RES_angular();
    // Only the smaller component can be dropped, and only when its share of the length is below
    // the limit, so a nearly axis-parallel direction becomes exactly so. The length is not
    // restored afterwards.
    if (std::fabs(du) < std::fabs(dv)) {
        if (std::fabs(du) / size < share_limit) du = 0.0;
    } else if (std::fabs(dv) / size < share_limit) {
        dv = 0.0;
    }
    return CNS_uv{du, dv};
}

// ---------------------------------------------------------------------------
// Sampling a curve parameter
// ---------------------------------------------------------------------------

namespace {

// The state of one `parameter_space_sample` search.
struct sample_search {
    const CNS_sp_surface_info* info;
    bool curve_on_surface;
    node* curve;
    // Used as a factor on the curve derivative, so it has to be 1 or -1.
    int sense;
    double tolerance;
    bool project_curve;
    const sample_modes* modes;
    // Says whether the curve's sense agrees with the stepping sense; it governs how tangents are
    // clipped at the box.
    bool leading;
    bool orient;
    const svec* start;
    double target_parm;
};

// Evaluates the curve at t (with its oriented first derivative when
// `with_tangent`) and projects it into c. False when the curve did not
// evaluate (reported, class 2).
bool project_curve_parameter(pspace_sample* c, int* code, int classes[2], const sample_search& search, double t,
                             bool with_tangent, bool phase_one)
{
    cvec point{};
    vector d[2] = {null_vector, null_vector};
    const int evaluated = QCU_cvec_at_parm(&point, d, with_tangent ? 1 : 0, t, search.curve);
    // Statuses 0, 1 and 3 are usable. For the others the sample is emptied, and both search phases
    // simply go on to the next parameter.
    if (evaluated != 0 && evaluated != 1 && evaluated != 3) {
        *c = CNS_empty_sample();
        if (phase_one)
            ERR_report(module_name, file_label, "parameter_space_sample", ERR_mild_internal, 0,
                       "Failed to get any curve information for sample at $f", t);
        else
            ERR_report(module_name, file_label, "parameter_space_sample", ERR_mild_internal, 0,
                       "Failed to get any curve information for sample");
        return false;
    }
    // A null derivative makes the projection stop at the position, which saves the surface
    // derivatives once the direction is known.
    if (!with_tangent)
        d[1] = null_vector;
    else if (evaluated == 0 || evaluated == 3)
        d[1] = oriented(d[1], search.sense);
    d[0] = point.pvec;
    *code = project_into_parameter_space(c, classes, &point, d, t, search.target_parm, search.info,
                                         search.curve_on_surface, search.tolerance, search.project_curve,
                                         search.modes, search.leading, search.start);
    return true;
}

// Takes only the position, so a direction and lengths already found for the sample survive.
void take_position(pspace_sample* s0, const pspace_sample& from)
{
    s0->u = from.u;
    s0->v = from.v;
    s0->surface_point = from.surface_point;
}

}  // namespace

pspace_sample parameter_space_sample(const CNS_sp_surface_info* info, bool curve_on_surface, node* curve, double t,
                                     double target_parm, int sense, int step_sense, double tolerance,
                                     bool project_curve, const sample_modes* modes, bool orient_by_travel,
                                     const svec* start)
{
    const bool leading = sense == step_sense;
    const sample_search search{info,    curve_on_surface, curve,   sense, tolerance, project_curve,
                               modes,   leading,          orient_by_travel ? leading : true, start, target_parm};

    // A curve without a usable parameter scale is stepped as if its
    // parameter were a length: the step must stay finite and non-zero.
    double scale = QCU_parameter_scale(curve);
    if (is_null(scale) || !(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
    // The step is a length, the larger of a tenth of the tolerance and ten times the linear
    // precision, divided by the scale to become a parameter step. Tolerance 0.01 and scale 2 give
    // 0.001 / 2 = 0.0005 when the tolerance term is the larger. Its sign follows `step_sense`.
    const double step = std::max(0.1 * tolerance, 10.0 * RES_linear()) * step_sense / scale;

    pspace_sample s0 = CNS_empty_sample();
    s0.t = t;
    s0.target_parm = target_parm;
    int s0_code = 6;
    // Keeps the first projection as it was before any clamping; the finished sample is measured
    // against it at the end.
    pspace_sample first = CNS_empty_sample();
    bool projected = false;
    QSU_degeneracy_t degeneracy{};
    degeneracy.type = -1;
    // `settled` means that the position is final and `directed` that the direction is.
    // `degenerate` and `seam_open` record why a position is still open.
    bool degenerate = false, seam_open = false, settled = false, directed = false;
    // The walking direction of the retakes: 1 goes on in the step sense, -1 goes back, as the
    // outside action demands.
    double w = 1.0;
    int classes[2] = {2, 2};

    // Phase 1: the first usable sample.
    int count = 1;
    bool accepted = false;
    for (; count < retake_count_limit; ++count) {
        pspace_sample c{};
        int code = 6;
        if (project_curve_parameter(&c, &code, classes, search, t, true, true)) {
            if (!projected) {
                first = c;
                projected = true;
            }
            const int action =
                CNS__apply_outside_action(&c, &code, classes, info, tolerance, project_curve, modes, leading);
            if (action == 2)
                w = 1.0;
            else if (action == 3)
                w = -1.0;
            // Actions 0 and 1 accept the sample, and that includes codes other than 1. A sample
            // can thus be accepted without a position, which phase 2 then supplies.
            if (action == 0 || action == 1) {
                const int kind = has_position(c) ? (has_tangent(c) ? 1 : 0) : -1;
                // A sample without position is near no degeneracy.
                if (kind == 0) {
                    // Only a sample with a position but no tangent is checked, since a projection
                    // that meets a degeneracy leaves just that.
                    degeneracy = CNS__nearest_degeneracy(c.u, c.v, info, tolerance, 1.0, 1.0, 0.02);
                    degenerate = degeneracy.type != -1;
                }
                if (!degenerate) seam_open = CNS__resolve_seams(nullptr, &c, info, kind > 0, search.orient);
                settled = kind >= 0 && !seam_open && !degenerate;
                s0 = c;
                s0_code = code;
                // On a curve that lies on the surface the projected tangent is relied on. For
                // other curves phase 2 looks for the direction as a chord to a second sample.
                directed = curve_on_surface;
                accepted = true;
                break;
            }
        }
        // The walk adds up and quickens: 24 single steps, then 25 of ten, then 50 of a hundred,
        // 5274 base steps if all attempts fail and the direction does not change.
        t += retake_multiplier(count) * step * w;
    }

    // Phase 2: the direction, and the position where phase 1 left it open.
    for (count = accepted ? count + 2 : retake_count_limit; count < retake_count_limit && !(settled && directed);
         ++count) {
        // Moves on from the parameter phase 1 accepted, so `c` is a second sample further along
        // the curve. If phase 1 accepted nothing, the count starts at the limit and this loop does
        // not run.
        t += retake_multiplier(count) * step * w;
        pspace_sample c{};
        int code = 6;
        // The tangent is asked for only while the direction is still missing.
        if (!project_curve_parameter(&c, &code, classes, search, t, !directed, false)) continue;
        const int action = CNS__apply_outside_action(&c, &code, classes, info, tolerance, project_curve, modes, leading);
        if (action == 2) w = 1.0;
        if (action == 3) w = -1.0;
        if (action >= 2) continue;
        if (!has_position(c)) continue;

        // A chord from a sample without position means nothing: S0 then
        // keeps no direction until it has a position.
        if (has_tangent(c) && !directed && has_position(s0)) {
            const CNS_uv d = CNS__direction_from_samples(&c, &s0, s0_code, info, degenerate ? &degeneracy : nullptr,
                                                         leading, tolerance);
            // The lengths come from `c` as well, so that they belong to the place where the
            // tangent could be evaluated.
            if (!is_null(d.u) && !is_null(d.v)) {
                s0.du = d.u;
                s0.dv = d.v;
                s0.su_length = c.su_length;
                s0.sv_length = c.sv_length;
                s0.tangent_length = c.tangent_length;
                directed = true;
            } else if (!has_tangent(s0)) {
                // The chord was too short, so the tangent of `c` is kept for the time being.
                // `directed` stays false, and a later, longer chord can still replace it.
                s0.du = c.du;
                s0.dv = c.dv;
            }
        }
        if (settled) continue;
        if (degenerate) {
            // A degenerate position waits until the direction has been found, since both are
            // needed for a usable sample.
            if (!directed) continue;
            pspace_sample g = CNS__sample_at_degeneracy(&c, info, leading);
            const bool g_full = has_position(g) && has_tangent(g);
            // The sample placed at the degeneracy may itself lie on a seam. If its own direction
            // does not settle the side, the chord to `s0` is tried.
            const pspace_sample r = CNS__resolve_seams(nullptr, &g, info, g_full, search.orient)
                                        ? CNS__resolve_seams_by_chord(&g, info, &s0, has_tangent(g), leading)
                                        : g;
            take_position(&s0, has_position(r) ? r : c);
        } else if (seam_open) {
            // Here `s0` is the sample to be moved and `c` its neighbour, so `s0` goes to the end
            // of the range from which the curve continues. If that fails, the position of `c` is
            // used.
            const pspace_sample r = CNS__resolve_seams_by_chord(&c, info, &s0, directed, leading);
            take_position(&s0, has_position(r) ? r : c);
        } else {
            // Neither seam nor degeneracy was the reason, so `s0` had no position at all and takes
            // that of `c`.
            take_position(&s0, c);
        }
        settled = true;
    }

    if (settled) {
        // Only a final position is moved onto the range ends, so that samples on an edge carry
        // exactly the edge's value.
        s0.u = snapped_to_range_end(s0.u, info->uv_box.u);
        s0.v = snapped_to_range_end(s0.v, info->uv_box.v);
    }
    if (has_position(s0) && has_tangent(s0)) {
        const CNS_uv snapped = CNS__snap_pspace_direction(s0.du, s0.dv);
        s0.du = snapped.u;
        s0.dv = snapped.v;
    }
    // Retakes may have wandered along the curve. A sample further than the tolerance from the
    // first projection is discarded whole; for a projected curve the surface point is the measure,
    // as the curve itself may stand off. With no projection at all the reference is null and the
    // test is skipped.
    const vector reference = project_curve ? first.surface_point : first.curve_point;
    if (!has_null_component(reference) && !has_null_component(s0.surface_point) &&
        length(s0.surface_point - reference) > tolerance)
        return CNS_empty_sample();
    // An undecided position must not be used, so u, v and the direction are cleared together,
    // while the parameters and points in the sample stay.
    if (!settled) s0.u = s0.v = s0.du = s0.dv = NULL_DOUBLE;
    return s0;
}
