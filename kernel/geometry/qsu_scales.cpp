// Global scales of surfaces and curves.
//
// The parameter scales of a surface (`QSU_parameter_scale`) estimate the
// largest model length per unit of u and of v over the whole surface; the
// global scale (`QSU_global_scale`, `QSU_curve_global_scale`) is a length
// that says how tightly the geometry bends, its smallest radius of
// curvature where the kind has one. Ten times the modelling size stands
// for geometry that does not bend at all, 0 for a point where a radius
// vanishes.
//
// Invariants:
// - a cached scale (OFFSET_SURF, SWEPT_SURF and SPUN_SURF `scale`,
//   SURFACE_DATA and CURVE_DATA `scale`, INTERSECTION `scale`) is written
//   only while null, and its node is logged for rollback before the write;
// - a cached scale is never recomputed while it is set.
#include "kernel/geometry/qsu.h"

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_SCALES";

// A null node gets the type number 1 and is never dereferenced, so the switches below can be
// entered with a null surface or curve.
int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// Writes a cached scale, logging the node first.
void store_scale(node* owner, double& field, double value)
{
    // The node is logged before its field changes, so a rollback finds the old value. Only the
    // owner is logged, so the field must be a member of that same node. Callers test the field for
    // null themselves; a null value may be stored, and then the next call computes the scale
    // again.
    DS_log_if_old(owner);
    field = value;
}

// The two ranges may carry signs, so their sizes are compared: -3 and 2 give 3.
double larger_range(const BLENDED_EDGE_s* blend) { return std::max(std::fabs(blend->range[0]), std::fabs(blend->range[1])); }

// Distance of a point from the spin axis.
double axis_distance(vector p, const SPUN_SURF_s* spun)
{
    // The length of the cross product is the distance only for an axis of unit length. With the
    // axis along z and an offset of (3, 4, 7) from the base, the product is (4, -3, 0) and the
    // distance 5; the height 7 drops out.
    const vector r = cross(p - spun->base, spun->axis);
    return std::sqrt(dot(r, r));
}

// Five times the largest distance from the axis of the bounded profile's
// ends and middle.
double spun_v_scale(SPUN_SURF_s* spun)
{
    cvec start{}, end{};
    // This supplies both bounds of the profile, which are also needed below to find the middle
    // point.
    CNS_spun_profile_bcurve(&start, &end, spun);
    double largest = std::max(axis_distance(start.pvec, spun), axis_distance(end.pvec, spun));
    cvec middle{};
    // The middle catches a profile that bulges away from the axis between its ends. It is
    // optional: on status 4 or a null position the ends alone decide. Distances of 2 and 3 at the
    // ends and 4 at the middle give a result of 20.
    if (QCU_mid_cvec(&middle, &start, &end, 2) != 4 && !vector_is_null(middle.pvec))
        largest = std::max(largest, axis_distance(middle.pvec, spun));
    return 5.0 * largest;
}

// The global scale under an offset, made usable as a divisor: null stays
// null (the factors are then 1), a zero scale is a warning and becomes 0.1.
double usable_scale(double s)
{
    // Null has to be caught before the size test, because it means that no scale is known, not
    // that the scale is a number to compare.
    if (s == NULL_DOUBLE) return s;
    if (std::fabs(s) <= RES_linear()) {
        ERR_report(module_name, file_label, "QSU_parameter_scale", ERR_warning, 0,
                   "Zero scale on underlying surface. Reset to 0.1");
        return 0.1;
    }
    return s;
}

// The growth in length when a surface of bending radius s is offset outwards by the given
// distance. An offset of 2 over a scale of 4 gives 2 / 4 + 1 = 1.5. The sign of the offset is
// dropped, so an inward offset also gets a factor of at least 1 for a positive s, which keeps the
// estimate on the large side. The divisor must already have passed through usable_scale.
double offset_factor(double offset, double s) { return s == NULL_DOUBLE ? 1.0 : std::fabs(offset) / s + 1.0; }

void offset_parameter_scales(double* u_scale, double* v_scale, OFFSET_SURF_s* offset)
{
    node* under = offset->surface;
    // The scales of the underlying surface are the starting values, and either may come back null.
    // A null is left alone below, since adding to it or multiplying it would turn it into an
    // ordinary number.
    QSU_parameter_scale(u_scale, v_scale, under);
    const double d = offset->offset;
    const int kind = type_of(under);
    double s;
    if (kind == SWEPT_SURF_nt) {
        // Here u runs along the section, so the bending of the section curve decides how much u
        // lengths grow, not the scale of the whole surface. The spun case uses its profile in the
        // same way.
        s = QSU_curve_global_scale(reinterpret_cast<SWEPT_SURF_s*>(under)->section);
    } else if (kind == SPUN_SURF_nt) {
        s = QSU_curve_global_scale(reinterpret_cast<SPUN_SURF_s*>(under)->profile);
        if (*v_scale != NULL_DOUBLE) *v_scale += std::fabs(d);
    } else {
        s = QSU_global_scale(under);
    }
    s = usable_scale(s);
    if (*u_scale != NULL_DOUBLE) *u_scale *= offset_factor(d, s);
    if (*v_scale == NULL_DOUBLE) return;
    if (kind == SPUN_SURF_nt)
        *v_scale += std::fabs(d);
    else if (kind != SWEPT_SURF_nt)
        *v_scale *= offset_factor(d, s);
}

// ------------------------------------------------------------ surface global scales

double swept_surf_global_scale(SWEPT_SURF_s* swept)
{
    // A straight section sweeps out a plane, which has no curvature.
    if (type_of(swept->section) == LINE_nt) return RES_ten_size();
    // When the sweep direction is normal to the section, the surface bends exactly as the section
    // does, so the curve's own scale answers and the search over the u range is avoided.
    if (CNS_sweep_normal_to_profile(swept)) return QSU_curve_global_scale(swept->section);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, reinterpret_cast<node*>(swept));
    // Both sides start at ten times the modelling size, so a side that is left at its starting
    // value cannot win the minimum below. The two parameter results are needed only for the call.
    double concave = RES_ten_size(), convex = RES_ten_size(), concave_parm = NULL_DOUBLE, convex_parm = NULL_DOUBLE;
    QSU__swept_surf_reg_scales(&concave, &convex, &concave_parm, &convex_parm, swept, space.u.low, space.u.high, false);
    return std::min(concave, convex);
}

// The distance along the x axis of a profile point from the base.
double x_axis_reach(vector p, const SPUN_SURF_s* spun) { return std::fabs(dot(p - spun->base, spun->x_axis)); }

// Chooses between four cases: a bounded profile, a profile measured along the x axis, a general
// profile, and a straight line. A result of 0 is a real answer: it is cached like any other, and
// QSU_scale_in_box reacts to it by looking at the surface near the box instead.
double spun_surf_global_scale(SPUN_SURF_s* spun)
{
    const double ten_size = RES_ten_size();
    // One set bound is enough to give 0, before the profile is examined at all.
    if (spun->start_param != NULL_DOUBLE || spun->end_param != NULL_DOUBLE) return 0.0;
    if (!vector_is_null(spun->x_axis)) {
        cvec start{}, end{};
        CNS_bound_whole_curve(&start, &end, spun->profile);
        cvec** extremes = nullptr;
        int count = 0;
        double r = 0.0;
        // Searching against the x axis finds the profile point lying least far along it. For a
        // profile on the positive side this is the point nearest the spin axis, where the circle
        // of revolution is smallest.
        const vector d = -spun->x_axis;
        switch (QCU_extreme_cvec(&extremes, &count, &start, &end, d.x, d.y, d.z, false)) {
        case 0:
            // An empty result counts as a reach of 0 and so ends in a global scale of 0. The reach
            // is read before the array is freed, because it comes from the array's first entry.
            r = count > 0 && extremes != nullptr ? x_axis_reach(extremes[0]->pvec, spun) : 0.0;
            if (extremes != nullptr) DS_free(extremes);
            break;
        // No extreme point is returned here, so an arbitrary point of the profile supplies the
        // reach.
        case 1: {
            cvec any{};
            QCU_any_cvec(&any, spun->profile);
            r = x_axis_reach(any.pvec, spun);
            break;
        }
        // With this value the reach does not limit the result below ten times the modelling size,
        // and the profile's own scale can decide.
        case 2: r = ten_size; break;
        default:
            ERR_report(module_name, file_label, "spun_surf_global_scale", ERR_mild_internal, 0,
                       "QCU_extreme_cvec FAILED returning setting v_scale = 0.0");
            return 0.0;
        }
        // Zero reach means the profile comes to the axis, where the circle of revolution shrinks
        // to a point, so the profile's own bending no longer matters.
        if (r == 0.0) return 0.0;
        // The tighter of the two bends wins. For a circle of radius 2 centred 10 from the axis the
        // reach is 8 and the result 2; with radius 6 the reach is 4 and the result 4.
        return std::min(r, QSU_curve_global_scale(spun->profile));
    }
    // This part is reached only without an x axis. A general profile needs the search over u,
    // while a straight line is settled from one point, the one closest to the axis.
    if (type_of(spun->profile) != LINE_nt) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, reinterpret_cast<node*>(spun));
        double concave = ten_size, convex = ten_size, concave_parm = NULL_DOUBLE, convex_parm = NULL_DOUBLE;
        QSU__spun_surf_reg_scales(&concave, &convex, &concave_parm, &convex_parm, spun, space.u.low, space.u.high,
                                  false);
        return std::min(concave, convex);
    }
    const auto* line = reinterpret_cast<LINE_s*>(spun->profile);
    vector on_line{}, on_axis{};
    // The closest approach of the line to the axis is the neck of the surface of revolution, the
    // place where its circle is smallest.
    MAT_closest_points_on_lines(on_line, on_axis, line->pvec, line->direction, spun->base, spun->axis);
    const vector gap = on_line - on_axis;
    // The squared gap is compared with the squared tolerance. A line that meets the axis makes a
    // cone, whose apex has no radius, so the result is 0.
    if (dot(gap, gap) <= RES_linear_squared()) return 0.0;
    // Only the position on the surface is known, so both parameters are passed as null.
    svec neck{reinterpret_cast<node*>(spun), on_line, NULL_DOUBLE, NULL_DOUBLE};
    vector first_direction{}, second_direction{};
    double first = 1.0 / ten_size, second = 1.0 / ten_size;
    switch (QSU_curvatures(&first_direction, &second_direction, &first, &second, &neck, true)) {
    case 0:
    // Zero curvature must be caught before the reciprocal is taken. A curvature of -0.25 gives a
    // scale of 4.
    case 1: return second == 0.0 ? ten_size : 1.0 / std::fabs(second);
    case 2:
    case 3:
        ERR_report(module_name, file_label, "spun_surf_global_scale", ERR_mild_internal, 0,
                   "QSU_curvatures failed on spun line:\n$node", reinterpret_cast<node*>(spun));
        return 0.0;
    default: return 0.0;
    }
}

double offset_spun_global_scale(OFFSET_SURF_s* offset)
{
    const QSU_min_radii_t radii = QSU_min_radii(reinterpret_cast<node*>(offset), 0, nullptr, 0);
    // A null radius marks a side without a value, so it is kept out of the minimum and the other
    // side is used alone. The radii can be signed, hence the absolute values.
    if (radii.concave_radius == NULL_DOUBLE) return std::fabs(radii.convex_radius);
    if (radii.convex_radius == NULL_DOUBLE) return std::fabs(radii.concave_radius);
    return std::min(std::fabs(radii.concave_radius), std::fabs(radii.convex_radius));
}

double offset_swept_global_scale(OFFSET_SURF_s* offset)
{
    const auto* swept = reinterpret_cast<SWEPT_SURF_s*>(offset->surface);
    if (type_of(swept->section) == ELLIPSE_nt) {
        const QSU_min_radii_t radii = QSU_min_radii(reinterpret_cast<node*>(offset), 0, nullptr, 0);
        return std::fabs(radii.concave_radius != NULL_DOUBLE ? radii.concave_radius : radii.convex_radius);
    }
    // For sections other than ellipses, a temporary curve is extracted from the offset surface
    // itself, so its bending already includes the offset distance. This function owns the curve
    // and deletes it once the scale has been read.
    node* curve = CNS_extracted_curve(reinterpret_cast<node*>(offset), 1, 0.0, false, false, DS_temporary);
    // Null is passed back to the caller, whose cached field then stays null, so a later call tries
    // the extraction again.
    if (curve == nullptr) return NULL_DOUBLE;
    const double scale = QSU_curve_global_scale(curve);
    GDS_delete_node(curve);
    return scale;
}

// ------------------------------------------------------------ curve global scales

struct control_leg_walk {
    // Null until the first usable segment has been seen, which lets the caller tell an empty walk
    // from a measured length.
    double result;
};

// The shortest leg between consecutive control points of one Bezier
// segment (the weight divided out of rational points), kept as the running
// minimum.
int QSU__min_control_leg_cb(node* segment, double, double, int order, int dimension, void* data)
{
    auto* walk = static_cast<control_leg_walk*>(data);
    // Nodes of another type, and points with fewer than three coordinates, are passed over without
    // touching the running minimum.
    if (segment == nullptr || DS_node_type(segment) != BASIC_SEGMENT_nt || dimension < 3) return 1;
    const auto* basic = reinterpret_cast<BASIC_SEGMENT_s*>(segment);
    // The order is cut down to the number of points the array really holds: order 4 and dimension
    // 4 with 12 stored numbers give 3 points, so no read goes past the end.
    const int n = std::min(order, DS_variable_length(basic) / dimension);
    auto point = [&](int k) {
        const double* p = basic->bezier_vertices + k * dimension;
        // A fourth coordinate is the weight, and legs must be measured between real positions: (2,
        // 4, 6, 2) stands for the point (1, 2, 3).
        const double w = dimension > 3 ? p[3] : 1.0;
        return vector{p[0] / w, p[1] / w, p[2] / w};
    };
    // Starting at the modelling size caps the result, and it is also what a segment with fewer
    // than two points contributes.
    double shortest = RES_size();
    for (int k = 1; k < n; ++k) {
        const vector leg = point(k) - point(k - 1);
        shortest = std::min(shortest, std::sqrt(dot(leg, leg)));
    }
    // The first segment replaces the null; later ones can only lower the value.
    walk->result = walk->result == NULL_DOUBLE ? shortest : std::min(walk->result, shortest);
    return 1;
}

int usable_segments(const BEZIER_CURVE_s* bezier)
{
    if (bezier == nullptr) return 0;
    // The stored count is not relied on alone: a count of 5 over an array of 3 gives 3, and a
    // negative count gives 0.
    return std::max(0, std::min<int>(bezier->segment_count, DS_variable_length(bezier)));
}

double QSU__paracurve_global_scale(PARACURVE_s* curve)
{
    control_leg_walk walk{NULL_DOUBLE};
    const BEZIER_CURVE_s* bezier = curve->cpc == nullptr ? nullptr : curve->cpc->bezier;
    // This test also covers a missing CPC or Bezier node, since those have 0 usable segments and
    // no index passes. It must come before the next statement, which dereferences the Bezier node.
    if (curve->seg < 0 || curve->seg >= usable_segments(bezier)) return NULL_DOUBLE;
    QCU_all_basic_segs_do(bezier->segment[curve->seg], bezier->order, bezier->vertex_dimension, 0.0, 1.0,
                          QSU__min_control_leg_cb, &walk);
    return walk.result;
}

double QSU__cpc_global_scale(CPC_s* curve)
{
    control_leg_walk walk{NULL_DOUBLE};
    const BEZIER_CURVE_s* bezier = curve->bezier;
    const int n = usable_segments(bezier);
    // With no Bezier node the count is 0, so the pointer is never dereferenced and the result
    // stays null. Otherwise all segments share one walk, and the shortest leg of the whole curve
    // remains.
    for (int i = 0; i < n; ++i)
        QCU_all_basic_segs_do(bezier->segment[i], bezier->order, bezier->vertex_dimension, 0.0, 1.0,
                              QSU__min_control_leg_cb, &walk);
    return walk.result;
}

// Half the smallest local extreme of the distances between chart points
// (half the chord from first to last point when the distances never turn).
double QSU__intersection_global_scale(INTERSECTION_s* curve)
{
    if (curve->scale != NULL_DOUBLE) return curve->scale;
    CHART_s* chart = curve->chart;
    if (chart == nullptr) return NULL_DOUBLE;
    // The chart count is limited by the length of the point array, so the loops below cannot index
    // beyond it.
    const int n = std::max(0, std::min<int>(chart->chart_count, DS_variable_length(chart)));
    if (n < 1) return NULL_DOUBLE;
    const hvec* points = GDS_hvecs(chart->hvec);
    const double ten_size = RES_ten_size();
    double best = ten_size;
    // From each chart point the squared distances to the later points are followed, and the value
    // at every turn is a candidate. Around a circle the distance rises to the diameter and then
    // falls, so half of it gives the radius. Squared distances 1, 4, 9, 4 turn at 9, which gives
    // 0.5 * 3 = 1.5. The work grows with the square of the number of points.
    for (int i = 0; i + 1 < n; ++i) {
        double previous = 0.0;
        bool rising = true;
        for (int j = i + 1; j < n; ++j) {
            const vector d = points[j].pvec - points[i].pvec;
            const double dj = dot(d, d);
            // A fall after a rise makes the previous distance a local maximum. The flag then
            // flips, so that the next candidate is the following minimum. Equal distances change
            // nothing.
            if (rising && dj < previous) {
                best = std::min(best, previous);
                rising = false;
            } else if (!rising && dj > previous) {
                best = std::min(best, previous);
                rising = true;
            }
            previous = dj;
        }
    }
    double scale;
    if (best == ten_size) {
        // A chart of one point has a chord of zero length and so a scale of 0, which is stored as
        // a set value.
        const vector chord = points[n - 1].pvec - points[0].pvec;
        scale = 0.5 * std::sqrt(dot(chord, chord));
    } else {
        scale = 0.5 * std::sqrt(best);
    }
    store_scale(reinterpret_cast<node*>(curve), curve->scale, scale);
    return scale;
}

// The reciprocal of the largest curvature at the middles of the knot spans
// inside the curve's range; ten times the modelling size for a curve that
// does not bend, and also where no span middle gives a curvature.
double QSU__b_curve_global_scale(B_CURVE_s* curve)
{
    // The data node is created on demand and can still be null. In that case the scale is computed
    // on every call and not cached.
    CURVE_DATA_s* data = curve->data != nullptr ? curve->data : QCU_b_curve_init_data(curve);
    if (data != nullptr && data->scale != NULL_DOUBLE) return data->scale;
    const int n_knots = QCU_b_curve_n_knots(curve);
    const double start = QCU_b_curve_start_parm(curve), end = QCU_b_curve_end_parm(curve);
    double k = NULL_DOUBLE;
    for (int i = 0; i + 1 < n_knots; ++i) {
        const double a = QCU_b_curve_knot(curve, i), b = QCU_b_curve_knot(curve, i + 1);
        // Repeated knots enclose no span, so there is no middle to evaluate.
        if (a == b) continue;
        const double mid = 0.5 * (a + b);
        // Knot spans can lie beyond the curve's range, and their middles must not influence the
        // result.
        if (!(mid > start && mid < end)) continue;
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, mid, reinterpret_cast<node*>(curve)) > 2) continue;
        at.t = mid;
        vector kappa{};
        // A span without a usable curvature is skipped, so one failure does not spoil the whole
        // curve.
        if (QCU_curvature(&kappa, &at) != 0 || vector_is_null(kappa)) continue;
        const double magnitude = std::sqrt(dot(kappa, kappa));
        k = k == NULL_DOUBLE ? magnitude : std::max(k, magnitude);
    }
    // The largest curvature gives the smallest radius: span values 0.1 and 0.5 give a scale of 2.
    // Curvature within tolerance of zero counts as no bending, which also keeps the division away
    // from zero.
    const double scale = k != NULL_DOUBLE && std::fabs(k) > RES_linear() ? 1.0 / k : RES_ten_size();
    if (data != nullptr) store_scale(reinterpret_cast<node*>(data), data->scale, scale);
    return scale;
}

}  // namespace

void QSU_parameter_scale(double* u_scale, double* v_scale, node* surface)
{
    const double size = RES_size();
    *u_scale = *v_scale = NULL_DOUBLE;
    // Both results are null before this switch, so a kind that cannot supply a scale leaves null
    // behind. The offset case depends on that when it calls back into this function for the
    // surface beneath it.
    switch (type_of(surface)) {
    case PLANE_nt: *u_scale = *v_scale = 1.0; return;
    case CYLINDER_nt:
        *u_scale = reinterpret_cast<CYLINDER_s*>(surface)->radius;
        *v_scale = 1.0;
        return;
    case CONE_nt: {
        // The radius grows by the sine of the half angle per unit of slant length, so the u value
        // is the radius reached after a slant of twice the modelling size. One unit of v along the
        // axis covers 1 / cosine of slant: a cosine of 0.8 gives 1.25.
        const auto* cone = reinterpret_cast<CONE_s*>(surface);
        *u_scale = cone->radius + 2.0 * size * cone->sin_half_angle;
        *v_scale = 1.0 / cone->cos_half_angle;
        return;
    }
    case SPHERE_nt: *u_scale = *v_scale = reinterpret_cast<SPHERE_s*>(surface)->radius; return;
    case TORUS_nt: {
        // The largest circle in u is the outer equator, hence the sum of the radii: 10 and 3 give
        // 13 for u and 3 for v.
        const auto* torus = reinterpret_cast<TORUS_s*>(surface);
        *u_scale = torus->major_radius + torus->minor_radius;
        *v_scale = torus->minor_radius;
        return;
    }
    case BLENDED_EDGE_nt: {
        const auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
        const double r = larger_range(blend);
        // Without a spine, or without a scale for it, u stays null, while v is still set from the
        // blend radius alone, as the length of a half circle.
        const double spine = blend->spine == nullptr ? NULL_DOUBLE : QCU_parameter_scale(blend->spine);
        *u_scale = spine == NULL_DOUBLE ? NULL_DOUBLE : spine + r;
        *v_scale = std::numbers::pi * r;
        return;
    }
    case PARASURF_nt: {
        auto* parasurf = reinterpret_cast<PARASURF_s*>(surface);
        *u_scale = QSU_parasurf_u_scale(parasurf);
        *v_scale = QSU_parasurf_v_scale(parasurf);
        return;
    }
    case SWEPT_SURF_nt:
        *u_scale = QCU_parameter_scale(reinterpret_cast<SWEPT_SURF_s*>(surface)->section);
        *v_scale = 1.0;
        return;
    case SPUN_SURF_nt: {
        auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
        *u_scale = QCU_parameter_scale(spun->profile);
        *v_scale = spun_v_scale(spun);
        return;
    }
    case CPS_nt: {
        auto* cps = reinterpret_cast<CPS_s*>(surface);
        // If either value is missing, the scales are computed first; the fields are read only
        // afterwards.
        if (cps->u_parameter_scale == NULL_DOUBLE || cps->v_parameter_scale == NULL_DOUBLE)
            QSU__cps_parameter_scales(cps);
        *u_scale = cps->u_parameter_scale;
        *v_scale = cps->v_parameter_scale;
        return;
    }
    case PE_SURF_nt: {
        const auto* pe = reinterpret_cast<PE_SURF_s*>(surface);
        *u_scale = pe->u_parameter_scale;
        *v_scale = pe->v_parameter_scale;
        return;
    }
    case B_SURFACE_nt: {
        auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
        *u_scale = QSU_b_surf_u_parameter_scale(b);
        *v_scale = QSU_b_surf_v_parameter_scale(b);
        return;
    }
    case OFFSET_SURF_nt: offset_parameter_scales(u_scale, v_scale, reinterpret_cast<OFFSET_SURF_s*>(surface)); return;
    // An unknown kind is reported but is not fatal: both scales remain null, and callers have to
    // test for that.
    default:
        ERR_report(module_name, file_label, "QSU_parameter_scale", ERR_mild_internal, 0, "Unrecognised surface type.");
        return;
    }
}

double QSU_global_scale(node* surface)
{
    switch (type_of(surface)) {
    case SWEPT_SURF_nt: {
        auto* swept = reinterpret_cast<SWEPT_SURF_s*>(surface);
        if (swept->scale == NULL_DOUBLE) store_scale(surface, swept->scale, swept_surf_global_scale(swept));
        return swept->scale;
    }
    case SPUN_SURF_nt: {
        auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
        if (spun->scale == NULL_DOUBLE) store_scale(surface, spun->scale, spun_surf_global_scale(spun));
        return spun->scale;
    }
    case OFFSET_SURF_nt: {
        auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
        const int under = type_of(offset->surface);
        // An offset has a scale of its own only over a swept or spun surface. The null for other
        // kinds is not cached and tells the caller to work from the underlying surface.
        if (under != SWEPT_SURF_nt && under != SPUN_SURF_nt) return NULL_DOUBLE;
        if (offset->scale == NULL_DOUBLE)
            store_scale(surface, offset->scale,
                        under == SWEPT_SURF_nt ? offset_swept_global_scale(offset) : offset_spun_global_scale(offset));
        return offset->scale;
    }
    case B_SURFACE_nt: {
        auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
        // The cache lives in the separate data node. Without that node the radii are found afresh
        // on each call, because there is nowhere to keep the result.
        if (b->data != nullptr && b->data->scale != NULL_DOUBLE) return b->data->scale;
        const QSU_min_radii_t radii = QSU_min_radii(surface, 0, nullptr, 0);
        // This value survives only when neither side has a radius, that is, for a surface that
        // does not bend. Radii of -3 and 8 give 3.
        double scale = RES_ten_size();
        if (radii.concave_radius != NULL_DOUBLE && radii.convex_radius != NULL_DOUBLE)
            scale = std::min(std::fabs(radii.concave_radius), std::fabs(radii.convex_radius));
        else if (radii.concave_radius != NULL_DOUBLE)
            scale = std::fabs(radii.concave_radius);
        else if (radii.convex_radius != NULL_DOUBLE)
            scale = std::fabs(radii.convex_radius);
        if (b->data != nullptr) store_scale(reinterpret_cast<node*>(b->data), b->data->scale, scale);
        return scale;
    }
    default: return NULL_DOUBLE;
    }
}

double QSU_curve_global_scale(node* curve)
{
    switch (type_of(curve)) {
    case LINE_nt: return RES_ten_size();
    case CIRCLE_nt: return reinterpret_cast<CIRCLE_s*>(curve)->radius;
    case ELLIPSE_nt: {
        const auto* e = reinterpret_cast<ELLIPSE_s*>(curve);
        // The smallest radius of curvature of an ellipse, found at the ends of its major axis:
        // radii 4 and 2 give 4 / 4 = 1.
        return e->minor_radius * e->minor_radius / e->major_radius;
    }
    case PARACURVE_nt: return QSU__paracurve_global_scale(reinterpret_cast<PARACURVE_s*>(curve));
    case INTERSECTION_nt: return QSU__intersection_global_scale(reinterpret_cast<INTERSECTION_s*>(curve));
    case CPC_nt: return QSU__cpc_global_scale(reinterpret_cast<CPC_s*>(curve));
    case PE_CURVE_nt: return reinterpret_cast<PE_CURVE_s*>(curve)->global_scale;
    case B_CURVE_nt: return QSU__b_curve_global_scale(reinterpret_cast<B_CURVE_s*>(curve));
    case SP_CURVE_nt: return QCU_sp_curve_scale(reinterpret_cast<SP_CURVE_s*>(curve));
    // Null, unlike 0 or ten times the modelling size, says that no scale is available for this
    // kind of curve.
    default: return NULL_DOUBLE;
    }
}

