// Curvature radii of swept and spun surfaces over an interval of u (the
// parameter of the section or profile), and the local scale of a swept
// surface at a point.
//
// The radii come from marching the section or profile: at each march point
// the principal curvatures give a signed pair of radii (positive convex,
// negative concave); each radius keeps a window of its last three samples,
// and a local minimum seen in a window is refined with a one-dimensional
// minimiser. A spun profile that meets the axis at an angle makes a cone
// point (radius 0); a straight profile is answered from its point nearest
// the axis.
//
// Invariants:
// - the flat radius, ten times the modelling size, stands for a side
//   without curvature; a curvature below its reciprocal counts as none;
// - a radius only ever falls during a scan, and its parameter goes with it;
// - a march that yields no sample at all is a failure (2), never a flat
//   answer;
// - the point buffer of the local swept scale is freed on every exit, an
//   unwinding report included.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_GENERATED_SU_SCALE";

// A null node answers 1 instead of being read, so the type tests below can be made without a null
// check of their own.
int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// The sense is found through the field table of the node's type, so any curve type can be asked. A
// type without such a field counts as '+'. Unlike `type_of`, this needs a node that is not null.
char curve_sense(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

// Components below `RES_small` become exact zeros, so rounding noise in a cross product or a
// difference does not reach the tolerance tests that follow.
vector snapped(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

double length(vector v) { return std::sqrt(dot(v, v)); }

// Compares squares, |a x b|^2 against |a|^2 |b|^2 times the squared angular precision, so neither
// vector has to be of unit length. A zero vector counts as parallel to everything, since both
// sides are then 0.
bool parallel(vector a, vector b)
{
    const vector c = snapped(cross(a, b));
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

bool coincident(vector a, vector b)
{
    const vector d = snapped(a - b);
    return dot(d, d) <= RES_linear_squared();
}

double flat() { return RES_ten_size(); }
double negligible() { return 1.0 / RES_ten_size(); }

// The sign of the curvature is kept: k = -4 gives -0.25. A negligible k gives the flat radius with
// a positive sign, which cannot lower a minimum that starts at `flat()`, because the comparisons
// are strict.
double radius_of(double k) { return std::fabs(k) >= negligible() ? 1.0 / k : flat(); }

// The signed radius pair at u: across the sweep (along the profile) first.
void gen_scales(double pair[2], double u, node* surface)
{
    constexpr const char* routine = "gen_scales";
    svec at{};
    // v is fixed at 0 because sweeping or spinning carries the curve along rigidly, so the
    // principal curvatures depend on u alone.
    QSU_svec_at_parms(&at, nullptr, 0, 0, u, 0.0, surface, false, false);
    vector d1{}, d2{};
    double k1 = NULL_DOUBLE, k2 = NULL_DOUBLE;
    switch (QSU_curvatures(&d1, &d2, &k1, &k2, &at, true)) {
    case 0:
    case 1: break;
    case 3:
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Finding curvatures at singularity on $=node",
                   surface);
        // Zero is the smallest radius there is, so a singular sample takes over the minimum of
        // whichever side it is counted on.
        pair[0] = pair[1] = 0.0;
        return;
    default:
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Failed to find curvatures on surface ($=node).",
                   surface);
        // The flat pair lets a scan go on past a failed sample without lowering either minimum.
        pair[0] = pair[1] = flat();
        return;
    }
    // Along the sweep direction the surface is straight, so the second radius is flat and `k2`
    // alone describes the bending of the section.
    if (type_of(surface) != SPUN_SURF_nt) {
        pair[0] = radius_of(k2);
        pair[1] = flat();
        return;
    }
    const auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
    // The cross product is the tangent of the circle that the point describes round the axis.
    // Whichever principal direction is parallel to it belongs to the spin, and the other curvature
    // is that of the profile, which goes first. The order of the pair must stay the same from
    // sample to sample, because each entry feeds its own window.
    const vector round_axis = snapped(cross(spun->base - at.pvec, spun->axis));
    const bool first_round_axis = parallel(snapped(d1), round_axis);
    pair[0] = radius_of(first_round_axis ? k2 : k1);
    pair[1] = radius_of(first_round_axis ? k1 : k2);
}

// State of one scan, handed as untyped data to both the march callback and the minimiser callback.
// `radii[i]` and `parms` hold the last three samples, oldest first, with radii as absolute values;
// `signs[i]` tells which side the samples of window i belong to. The best radii and their
// parameters are changed through `lower_best`.
struct gen_scale_scan_t {
    node* surface;
    double convex;
    double concave;
    double convex_parm;
    double concave_parm;
    int refine_index;
    bool quick;
    double parms[3];
    double radii[2][3];
    int signs[2];
    double third_u;
    double third_pair[2];
    int samples;
};

// The function handed to the minimiser: the absolute radius chosen by `refine_index`. It evaluates
// afresh and leaves windows and minima alone, so it can run in the middle of `update_and_check`.
void scale_of_parm(double* values, int* status, int, double u, void* data)
{
    auto* scan = static_cast<gen_scale_scan_t*>(data);
    double pair[2];
    gen_scales(pair, u, scan->surface);
    values[0] = std::fabs(pair[scan->refine_index]);
    *status = 0;
}

// The comparison is strict, so the first of several equal radii keeps its parameter, and a side
// that only meets the flat radius keeps a null one.
void lower_best(gen_scale_scan_t* scan, int sign, double value, double u)
{
    double& best = sign > 0 ? scan->convex : scan->concave;
    double& parm = sign > 0 ? scan->convex_parm : scan->concave_parm;
    if (value < best) {
        best = value;
        parm = u;
    }
}

// Pushes one sample into both windows, lowers the minima with it, then refines any local minimum
// the windows now show. `pair` comes in signed and leaves as absolute values, so a caller that
// needs the signs must copy them first.
void update_and_check(gen_scale_scan_t* scan, double u, double pair[2])
{
    for (int i = 0; i < 2; ++i) {
        double* window = scan->radii[i];
        const double r = pair[i];
        // A window may hold radii of one side only. When the sign changes, the older samples are
        // wiped, and refinement waits until three samples of the new sign have arrived. A radius
        // of 0 stays with the current sign.
        if (scan->signs[i] * r >= 0.0) {
            window[0] = window[1];
            window[1] = window[2];
        } else {
            scan->signs[i] = r < 0.0 ? -1 : 1;
            window[0] = window[1] = NULL_DOUBLE;
        }
        pair[i] = std::fabs(r);
        window[2] = pair[i];
    }
    scan->parms[0] = scan->parms[1];
    scan->parms[1] = scan->parms[2];
    scan->parms[2] = u;
    // The raw samples count before any refinement, so a quick scan, or one whose minimiser fails,
    // still has the smallest sampled radius.
    for (int i = 0; i < 2; ++i) lower_best(scan, scan->signs[i], pair[i], u);
    if (scan->quick) return;
    for (int i = 0; i < 2; ++i) {
        const double* window = scan->radii[i];
        // The middle must lie strictly below the older sample but may equal the newer one. Radii
        // 5, 3, 3, 5 are therefore refined once, at the window 5, 3, 3, and not again at 3, 3, 5.
        if (window[0] == NULL_DOUBLE || !(window[1] < window[0]) || window[1] > window[2]) continue;
        // A section of negative sense is marched towards falling parameters, so the bracket is put
        // into ascending order for the minimiser.
        double bracket[3] = {scan->parms[0], scan->parms[1], scan->parms[2]};
        std::sort(bracket, bracket + 3);
        scan->refine_index = i;
        double minimum = NULL_DOUBLE, at = NULL_DOUBLE;
        if (SOL_minimum_of_1d_fn(&minimum, &at, bracket, scale_of_parm, scan, nullptr, nullptr, nullptr) != 0) {
            ERR_report(module_name, file_label, "update_and_check", ERR_warning, 0,
                       "SOL_minimum_of_1d_fn has failed to find minimum scale.");
            continue;
        }
        // The minimiser saw absolute values, so the side has to come from the sign of the window.
        lower_best(scan, scan->signs[i], minimum, at);
    }
}

// March callback: samples the radii at the newest step and accepts it whatever they are, so the
// scan does not influence the stepping.
int scale_march_step(MAR_controls*, MAR_step** ring, void* data)
{
    auto* scan = static_cast<gen_scale_scan_t*>(data);
    const MAR_step* step = ring[0];
    const double u = step->cvec->t;
    double pair[2];
    gen_scales(pair, u, scan->surface);
    // The pair is kept here, before `update_and_check` strips its signs, for use at the seam of a
    // closed section.
    if (step->index == 2) {
        scan->third_u = u;
        scan->third_pair[0] = pair[0];
        scan->third_pair[1] = pair[1];
    }
    update_and_check(scan, u, pair);
    ++scan->samples;
    return MAR_accept;
}

// Marches the section or profile from start to end, lowering the four
// values in place; false when the march gave no sample at all.
bool generated_surf_reg_scales(double* convex, double* concave, double* convex_parm, double* concave_parm,
                               node* surface, cvec* start, cvec* end, bool quick)
{
    // The scan starts from the caller's values, so a cone point of radius 0 noted beforehand
    // survives the march together with its parameter.
    gen_scale_scan_t scan{};
    scan.surface = surface;
    scan.convex = *convex;
    scan.concave = *concave;
    scan.convex_parm = *convex_parm;
    scan.concave_parm = *concave_parm;
    scan.quick = quick;
    // Null entries hold back refinement until a window has three real samples.
    for (int k = 0; k < 3; ++k) scan.parms[k] = scan.radii[0][k] = scan.radii[1][k] = NULL_DOUBLE;
    scan.signs[0] = scan.signs[1] = 1;
    scan.third_u = NULL_DOUBLE;
    MAR_result result{};
    MAR_control(&result, start, end, nullptr, nullptr, nullptr, scale_march_step, &scan);
    // The sample count alone decides success. On failure the caller's four values are left
    // untouched.
    if (scan.samples == 0) return false;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double period = space.u.high - space.u.low;
    // On a closed periodic section the last sample is the first point again, so a minimum at the
    // seam would not become the middle of a window. Feeding an early sample once more, one period
    // on, gives the last one a neighbour on its far side. The repeated radii were counted before,
    // so they cannot lower a minimum by themselves.
    if (coincident(start->pvec, end->pvec) && space.u_start == QSU_periodic && scan.third_u != NULL_DOUBLE) {
        double pair[2] = {scan.third_pair[0], scan.third_pair[1]};
        update_and_check(&scan, scan.third_u + period, pair);
    }
    // Refinement across the seam can give a parameter beyond the range. With a range of 0 to 6, a
    // minimum found at 6.2 is given as 0.2, while one at 6 itself stays.
    for (double* parm : {&scan.convex_parm, &scan.concave_parm})
        if (*parm != NULL_DOUBLE && space.u.high != NULL_DOUBLE && *parm - space.u.high > RES_angular())
            *parm -= period;
    *convex = scan.convex;
    *concave = scan.concave;
    *convex_parm = scan.convex_parm;
    *concave_parm = scan.concave_parm;
    return true;
}

// Distance of a point from the spin axis.
bool on_axis(vector p, const SPUN_SURF_s* spun)
{
    // The foot is taken on the unbounded axis line, so a point counts wherever along the axis it
    // lies.
    const vector d = snapped(MAT_project_point_on_line(p, spun->base, spun->axis) - p);
    return dot(d, d) <= RES_linear_squared();
}

// The radii of a spun LINE without poles, from its point nearest the axis
// or, when that lies outside the interval, from its two ends.
void spun_line_radii(double* concave, double* convex, double* concave_parm, double* convex_parm, SPUN_SURF_s* spun,
                     double low, double high)
{
    constexpr const char* routine = "QSU__spun_surf_reg_scales";
    node* surface = reinterpret_cast<node*>(spun);
    const auto* line = reinterpret_cast<LINE_s*>(spun->profile);
    // A line parallel to the axis has no single nearest point, but all its points are equally far
    // away, so its own base point serves when the search gives none.
    vector nearest{}, on_axis_point{};
    if (!MAT_closest_points_on_lines(nearest, on_axis_point, line->pvec, line->direction, spun->base, spun->axis))
        nearest = line->pvec;
    cvec c{};
    // The parameter is left null so that it is worked out from the point. If it stays null, the
    // two ends are used instead.
    QCU_set_cvec(&c, spun->profile, nearest, NULL_DOUBLE);
    QCU_parameterise_cvec(&c, 0);
    const double t = c.t;
    const double g = negligible();
    vector d1{}, d2{};
    // A null bound means that side is open. The nearest point must lie strictly inside; there a
    // skew line has its waist, where the surface bends most, so one evaluation answers for the
    // whole interval. Away from the waist the bending weakens steadily, so otherwise an end is the
    // extreme.
    if (t != NULL_DOUBLE && !(low != NULL_DOUBLE && t <= low) && !(high != NULL_DOUBLE && t >= high)) {
        svec at{};
        QCU_set_svec(&at, surface, nearest, t, 0.0);
        double k1 = NULL_DOUBLE, k2 = NULL_DOUBLE;
        const int found = QSU_curvatures(&d1, &d2, &k1, &k2, &at, true);
        if (found == 2 || found == 3) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "QSU_curvatures failed.\nsvec: $svec",
                       &at);
            return;
        }
        // Each curvature sets the side of its sign, and a negligible one leaves the caller's flat
        // value. Curvatures 0.5 and 0 give a convex radius of 2 and a flat concave side.
        for (const double k : {k1, k2}) {
            if (std::fabs(k) < g) continue;
            if (k > 0.0) {
                *convex = 1.0 / k;
                *convex_parm = t;
            } else {
                *concave = 1.0 / std::fabs(k);
                *concave_parm = t;
            }
        }
        return;
    }
    // The radii of the two ends; their parameters stay null.
    double convex_k = g, concave_k = g;
    // The larger curvature of the two ends wins on each side, which is the smaller radius.
    // Starting both at `g` makes a side without bending come out flat. An end that is null or
    // cannot be evaluated is left out.
    for (const double end : {low, high}) {
        if (end == NULL_DOUBLE) continue;
        svec at{};
        const int evaluated = QSU_svec_at_parms(&at, nullptr, 0, 0, end, 0.0, surface, false, false);
        if (evaluated == 1 || evaluated == 2) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "QSU_svec_at_parms failed.\nu: $f\nv: $f\nSurface: $=node", end, 0.0, surface);
            continue;
        }
        double k1 = NULL_DOUBLE, k2 = NULL_DOUBLE;
        const int found = QSU_curvatures(&d1, &d2, &k1, &k2, &at, true);
        if (found == 2 || found == 3) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "QSU_curvatures failed.\nsvec: $svec",
                       &at);
            continue;
        }
        // A surface ruled by lines cannot have two curvatures of the same sign, so one serves each
        // side. With k1 = -0.2 and k2 = 0.1 the convex curvature is 0.1 and the concave one 0.2,
        // giving radii 10 and 5. A zero k1 takes the side that k2 does not need.
        const bool first_convex = k1 > 0.0 || (k1 == 0.0 && k2 < 0.0);
        convex_k = std::max(convex_k, std::fabs(first_convex ? k1 : k2));
        concave_k = std::max(concave_k, std::fabs(first_convex ? k2 : k1));
    }
    *convex = convex_k >= g ? 1.0 / convex_k : flat();
    *concave = concave_k >= g ? 1.0 / concave_k : flat();
}

}  // namespace

// Least concave and convex radius of a swept surface for u in [low, high]. Gives 0 on success and
// 2 when the section cannot be evaluated or marched; the outputs are then flat with null
// parameters. A straight section sweeps out a plane and keeps the flat values with result 0.
int QSU__swept_surf_reg_scales(double* concave, double* convex, double* concave_parm, double* convex_parm,
                               SWEPT_SURF_s* surface, double low, double high, bool quick)
{
    *concave = *convex = flat();
    *concave_parm = *convex_parm = NULL_DOUBLE;
    node* section = surface->section;
    if (type_of(section) == LINE_nt) return 0;
    // A section of negative sense runs from its high parameter to its low one, so the ends are
    // exchanged to march along the curve's own direction.
    const bool forward = curve_sense(section) != '-';
    cvec start{}, end{};
    if (QCU_cvec_at_parm(&start, nullptr, 0, forward ? low : high, section) == 4 ||
        QCU_cvec_at_parm(&end, nullptr, 0, forward ? high : low, section) == 4) {
        ERR_report(module_name, file_label, "QSU__swept_surf_reg_scales", ERR_warning, 0, "Failed to find reg scale");
        return 2;
    }
    // Mind the order of the arguments: the marching helper takes convex before concave, the
    // reverse of this function.
    const bounded_curve piece = CNS_bcurve_of_cvecs(&start, &end);
    if (!generated_surf_reg_scales(convex, concave, convex_parm, concave_parm, reinterpret_cast<node*>(surface),
                                   const_cast<cvec*>(piece.start), const_cast<cvec*>(piece.end), quick)) {
        *concave = *convex = flat();
        *concave_parm = *convex_parm = NULL_DOUBLE;
        return 2;
    }
    return 0;
}

// Works in a fixed order: find the ends that lie on the axis, step off them while noting cone
// points, settle intervals with nothing left to march, then march the profile or treat it as a
// line. Result 2 means an end could not be evaluated or the march gave no sample; trouble at a
// pole still gives 0.
int QSU__spun_surf_reg_scales(double* concave, double* convex, double* concave_parm, double* convex_parm,
                              SPUN_SURF_s* surface, double low, double high, bool quick)
{
    constexpr const char* routine = "QSU__spun_surf_reg_scales";
    *concave = *convex = flat();
    *concave_parm = *convex_parm = NULL_DOUBLE;
    node* profile = surface->profile;
    const bool forward = curve_sense(profile) != '-';
    const double s = surface->sense == '-' ? -1.0 : 1.0;
    double ts = forward ? low : high, te = forward ? high : low;
    // Signed, negative for a reversed profile, and taken before the pole steps move the ends.
    const double L = te - ts;
    const vector A = surface->axis;
    bool failed = false;
    cvec start{}, end{};
    // The short circuit keeps `start.pvec` from being read when its evaluation failed.
    const bool start_ok = QCU_cvec_at_parm(&start, nullptr, 0, ts, profile) != 4;
    const bool first_pole = start_ok && surface->start_param != NULL_DOUBLE && on_axis(start.pvec, surface);
    if (QCU_cvec_at_parm(&end, nullptr, 0, te, profile) == 4) return 2;
    const bool second_pole = surface->end_param != NULL_DOUBLE && on_axis(end.pvec, surface);
    if (!start_ok) return 2;

    // Steps a pole end about five `RES_linear` off the axis, noting a cone
    // point where the profile meets the axis at an angle.
    auto leave_pole = [&](double& t, cvec& at, double inward, const char* message) {
        cvec with_derivative{};
        vector derivatives[2] = {null_vector, null_vector};
        vector D = null_vector;
        if (QCU_cvec_at_parm(&with_derivative, derivatives, 1, t, profile) != 4) D = derivatives[1];
        if (vector_is_null(D)) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
            failed = true;
            return;
        }
        D = snapped(D);
        const double along = dot(D, A);
        // A tangent perpendicular to the axis, as at the pole of a sphere, has `along` = 0 and
        // makes no cone point. A profile meeting the axis at 45 degrees does. The side follows
        // from the direction of the tangent along the axis and the surface sense, and t is
        // recorded before it is moved.
        if (along * along > dot(D, D) * dot(A, A) * RES_angular_squared()) {
            if (along * s <= 0.0) {
                *convex = 0.0;
                *convex_parm = t;
            } else {
                *concave = 0.0;
                *concave_parm = t;
            }
        }
        // This is the speed at which the profile leaves the axis. With a unit axis and c = 2, a
        // step of 2.5 `RES_linear` in t moves the point 5 `RES_linear` away. When c is small the
        // quotient would grow too large, so a twentieth of the interval is used; L carries the
        // direction there, and the sense factor does so in the other branch.
        const double c = length(cross(D, A));
        if (c >= 100.0 * RES_linear())
            t += inward * (forward ? 1.0 : -1.0) * 5.0 * RES_linear() / c;
        else
            t += inward * 0.05 * L;
        if (QCU_cvec_at_parm(&at, nullptr, 0, t, profile) == 4) failed = true;
    };
    if (first_pole) leave_pole(ts, start, 1.0, "Failed to find derivative at start of spun surface");
    if (second_pole) leave_pole(te, end, -1.0, "Failed to find derivative at end of spun surface");

    // With both stepped-off ends at the same point there is no profile left between them, so both
    // radii become 0 and any cone point parameter is dropped.
    if (!failed && first_pole && second_pole && coincident(start.pvec, end.pvec)) {
        *concave = *convex = 0.0;
        *concave_parm = *convex_parm = NULL_DOUBLE;
        return 0;
    }
    const double span = te - ts;
    // Catches an interval that is empty or runs backwards, also after the pole steps. With poles
    // at both ends of [0, 0.04] and steps of 0.05, the ends become 0.05 and -0.01 and have
    // crossed. The cone points noted so far are then the answer; without poles one sample in the
    // middle is.
    if (std::fabs(span) <= RES_angular() || (span > 0.0 && !forward) || (span <= 0.0 && forward)) {
        if (first_pole || second_pole) return 0;
        const double middle = 0.5 * (ts + te);
        double pair[2];
        gen_scales(pair, middle, reinterpret_cast<node*>(surface));
        for (const double x : pair) {
            double& best = x > 0.0 ? *convex : *concave;
            double& parm = x > 0.0 ? *convex_parm : *concave_parm;
            const double value = x > 0.0 ? x : -x;
            if (value < best) {
                best = value;
                parm = middle;
            }
        }
        return 0;
    }
    // A pole that could not be left is no failure to the caller: the outputs hold the flat radii
    // or the cone points already noted.
    if (failed) return 0;
    if (type_of(profile) != LINE_nt) {
        const bounded_curve piece = CNS_bcurve_of_cvecs(&start, &end);
        // The march runs between the stepped-off ends, clear of the singular poles, and starts
        // from the cone points already in the outputs.
        if (!generated_surf_reg_scales(convex, concave, convex_parm, concave_parm, reinterpret_cast<node*>(surface),
                                       const_cast<cvec*>(piece.start), const_cast<cvec*>(piece.end), quick)) {
            *concave = *convex = flat();
            *concave_parm = *convex_parm = NULL_DOUBLE;
            return 2;
        }
        return 0;
    }
    // A line through the axis is a cone (its apex the only radius) or a
    // plane: nothing more.
    if (first_pole || second_pole) return 0;
    spun_line_radii(concave, convex, concave_parm, convex_parm, surface, low, high);
    return 0;
}

// Mind the sense of the result: true means failure. The whole natural range of u is scanned with
// refinement, and the parameters of the minima are dropped.
bool QSU__swept_surf_min_radii(double* concave, double* convex, SWEPT_SURF_s* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, reinterpret_cast<node*>(surface));
    double concave_parm = NULL_DOUBLE, convex_parm = NULL_DOUBLE;
    return QSU__swept_surf_reg_scales(concave, convex, &concave_parm, &convex_parm, surface, space.u.low,
                                      space.u.high, false) == 2;
}

// As for the swept surface, true means failure. Cone points at the poles count here too, so a
// radius may be 0.
bool QSU__spun_surf_min_radii(double* concave, double* convex, SPUN_SURF_s* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, reinterpret_cast<node*>(surface));
    double concave_parm = NULL_DOUBLE, convex_parm = NULL_DOUBLE;
    return QSU__spun_surf_reg_scales(concave, convex, &concave_parm, &convex_parm, surface, space.u.low,
                                     space.u.high, false) == 2;
}

// ------------------------------------------------------------ local scale of a swept surface

namespace {

// Lowers s to the tightest bend found near the origin. The points must already be relative to the
// surface point and flattened across the sweep. Fewer than three points leave s as it is.
double polyline_scale_at_origin(const vector* points, int n, double s, vector sweep)
{
    const double linear = RES_linear();
    for (int i = 1; i + 1 < n; ++i) {
        const vector A = points[i - 1], B = points[i], C = points[i + 1];
        // s shrinks as the loop goes on, so later triples are tested against the reduced
        // neighbourhood.
        if (!(length(B) < s)) continue;
        const vector d1 = MAT_normalise_scaled(cross(B - A, sweep));
        const vector d2 = MAT_normalise_scaled(cross(C - B, sweep));
        vector X1{}, X2{};
        // The centre of the circle through A, B and C is where the perpendicular bisectors of AB
        // and BC meet. Points in a straight line have parallel bisectors and set no limit.
        if (!MAT_closest_points_on_lines(X1, X2, 0.5 * (A + B), d1, 0.5 * (B + C), d2)) continue;
        if (!coincident(X1, X2)) continue;
        const double rho = length(X1 - A);
        if (rho < flat() && std::fabs(rho - length(X2 - B)) > linear)
            ERR_report(module_name, file_label, "polyline_scale_at_origin", ERR_severe, 0,
                       "Construction of circle went wrong");
        // A bend limits the scale no closer than the nearest of its three points. With s = 10,
        // radius 2 and distances 3, 4 and 5, s becomes max(2, 3) = 3. As B lies closer than s, the
        // new value is smaller than the old one.
        if (rho < s - linear) s = std::max(rho, std::min({length(A), length(B), length(C)}));
    }
    return s;
}

}  // namespace

// Starts from the curvature scale at the point, then marches the section about that far to either
// side and reduces the scale where it finds a tighter bend. Gives 0 on success, 1 at a singular
// point or where the section has no speed, and 2 on failure; the scale is 0 unless the result is
// 0.
int QSU__swept_surf_scale_at_svec(double* scale, svec* at)
{
    constexpr const char* routine = "QSU__swept_surf_scale_at_svec";
    *scale = 0.0;
    double S = 0.0;
    const int general = QSU__general_scale_at_svec(&S, at);
    if (general != 0) return general;
    // The parameters are worked out on a copy, so the caller's svec does not receive them.
    svec on = *at;
    if (QSU_parameterise_svec(&on) != 0) return 2;
    vector d[3] = {null_vector, null_vector, null_vector};  // status 3 may leave entries unwritten
    const int evaluated = QSU_svec_at_parms(&on, d, 1, 1, on.u, on.v, at->surface, true, false);
    if (evaluated != 0 && evaluated != 3) return 2;
    const vector along = snapped(d[1]);
    const double speed = length(along);
    // Without speed along the section a distance cannot be turned into a parameter step, and the
    // division below would fail.
    if (vector_is_null(d[1]) || speed <= RES_linear()) return 1;
    const auto* swept = reinterpret_cast<SWEPT_SURF_s*>(at->surface);
    node* section = swept->section;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, section);
    // To first order, the parameter step that covers the distance S: S = 6 at speed 3 gives 2.
    // Half the range caps it, so a range of width 3 makes it 1.5 and the window does not go round
    // a periodic section more than once.
    double dt = std::fabs(S) / speed;
    if (!interval_is_null(space.range) && space.range.high != NULL_DOUBLE)
        dt = std::min(dt, 0.5 * (space.range.high - space.range.low));
    double low = on.u - dt, high = on.u + dt;
    // A periodic section may be marched past the ends of its range; any other is clipped to them.
    if (space.start != QSU_periodic && !interval_is_null(space.range)) {
        if (space.range.low != NULL_DOUBLE) low = std::max(low, space.range.low);
        if (space.range.high != NULL_DOUBLE) high = std::min(high, space.range.high);
    }
    if (curve_sense(section) == '-') std::swap(low, high);
    cvec start{}, end{};
    MAR_result result{};
    vector* points = nullptr;
    if (QCU_cvec_at_parm(&start, nullptr, 0, low, section) != 4 &&
        QCU_cvec_at_parm(&end, nullptr, 0, high, section) != 4) {
        const bounded_curve piece = CNS_bcurve_of_cvecs(&start, &end);
        points = MAR_buffer_control(&result, const_cast<cvec*>(piece.start), const_cast<cvec*>(piece.end), nullptr,
                                    nullptr, nullptr);
    }
    // Stands before the test below because a march with a non-zero status may still have handed
    // over a buffer.
    const DS_block_scope release(points);
    if (points == nullptr || result.status != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to march section");
        return 2;
    }
    const int c = result.n_steps;
    const vector sweep_unit = MAT_normalise_scaled(swept->sweep);
    // Taking out the sweep component leaves the cross-section of the surface, with `at` as the
    // origin that `polyline_scale_at_origin` measures from.
    for (int k = 0; k < c; ++k) points[k] = MAT_remove_component(points[k] - at->pvec, sweep_unit);
    *scale = polyline_scale_at_origin(points, c, std::fabs(S), swept->sweep);
    return 0;
}
