// Clash tests of curves and surfaces: whether a bounded piece of a curve
// can meet a surface at all, decided cheaply for the pairs with a known
// conservative test (lines, circles and intersection curves against planes,
// cylinders, swept and spun surfaces and blends); every other pair may meet.
// Two surfaces go through the offset tests of blends, then the closed forms
// by pair of types (a blend's spine against a plane or cylinder, a
// B-surface's control net against a plane), then their facet
// approximations.
//
// Invariants: an answer of 2 is certain, 1 only says a meeting was not
// excluded; a test that cannot be made (a failed relaxation, a chart span,
// an isoparameter curve, an approximation or extraction that fails)
// answers 1, never an error. Temporary cylinders and isoparameter curves
// live in a frame of the test's own, cleared before it returns; facet
// approximations and extracted B-surface data are deleted before the
// surface test returns, on every way out.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/construct/bsu.h"
#include "kernel/construct/cns.h"
#include "kernel/facet/pwl.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_CLASH_GEOMETRY";

double length(vector v) { return std::sqrt(dot(v, v)); }

// The squared cross product is |a|²|b|² times the squared sine of the angle, so neither vector
// needs unit length and no square root is taken. A zero vector gives 0 <= 0 and counts as parallel
// to anything, so callers must bring real directions.
bool parallel(vector a, vector b)
{
    a = MAT_snap_small_components(a);
    b = MAT_snap_small_components(b);
    const vector c = MAT_snap_small_components(cross(a, b));
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

// Only the yes or no of the call is wanted; the surface point it fills in is dropped.
bool on_surface(vector p, node* surface)
{
    svec found{};
    return COI_pvec_surface(&found, p, surface);
}

// The spun surface's profile when it is a line parallel to the axis (the
// surface is then a cylinder), else null.
const LINE_s* cylindrical_profile(const SPUN_SURF_s* spun)
{
    if (spun->profile == nullptr || DS_node_type(spun->profile) != LINE_nt) return nullptr;
    const auto* line = reinterpret_cast<const LINE_s*>(spun->profile);
    return parallel(spun->axis, line->direction) ? line : nullptr;
}

// The length of the cross product equals the distance only while axis has unit length.
double distance_from_axis(vector p, vector base, vector axis) { return length(cross(p - base, axis)); }

// The spine is walked here and the line is the other curve. The end of the line is not used: both
// ends of the record point at its start, so a maintainer should not expect the line's bounds to
// narrow the answer.
int clash_line_blend(cvec* start, cvec*, node* blend, const interval* u_range)
{
    cvec spine_start{}, spine_end{};
    double width = 0;
    if (!coi_blend_spine_piece(&spine_start, &spine_end, &width, blend, u_range, "clash_line_blend")) return 1;
    coi_clash_record record = coi_new_clash_record();
    record.other_start = start;
    record.other_end = start;
    coi_walk_chart(&record, &spine_start, &spine_end, width, coi_chord_line_clash);
    return record.result;
}

// The roles are the reverse of clash_line_blend: the given intersection curve is walked and the
// spine is the other curve. The blend's width therefore travels in the record, and the walk itself
// gets a width of zero.
int clash_intersection_blend(cvec* start, cvec* end, node* blend, const interval* u_range)
{
    cvec spine_start{}, spine_end{};
    double width = 0;
    if (!coi_blend_spine_piece(&spine_start, &spine_end, &width, blend, u_range, "clash_intersection_blend"))
        return 1;
    coi_clash_record record = coi_new_clash_record();
    record.other_start = &spine_start;
    record.other_end = &spine_end;
    record.width = width;
    coi_walk_chart(&record, start, end, 0.0, coi_chord_chart_clash);
    return record.result;
}

// Sliding a point along the sweep does not change whether it lies on a surface swept without
// bounds, so the segment may be flattened across the sweep and tested there. The surface's ranges
// are not passed in, so a 2 holds for the whole swept surface.
int coi_clash_line_swept(cvec* start, cvec* end, node* surface)
{
    const double t = RES_linear();
    const vector sweep = reinterpret_cast<SWEPT_SURF_s*>(surface)->sweep;
    // The sweep is a vector of any length: the projection needs its unit.
    if (dot(sweep, sweep) == 0.0) return 1;
    const vector s = MAT_normalise(sweep);
    const vector A = start->pvec, B = end->pvec;
    // Both ends are slid along the sweep until level with the midpoint M. With s = (0,0,1), A =
    // (0,0,0) and B = (4,0,6), M is (2,0,3), A1 is (0,0,3), B1 is (4,0,3) and w is 4.
    const vector M = 0.5 * (A + B);
    const vector A1 = A + dot(M - A, s) * s, B1 = B + dot(M - B, s) * s;
    const double w = length(A1 - B1);
    // A line running along the sweep flattens to a single point, so it is either on the surface
    // along its whole length or off it, and one point decides.
    if (w <= t) return on_surface(0.5 * (A1 + B1), surface) ? 1 : 2;
    // Finds the foot of the perpendicular from p to the surface, starting from an estimate of its
    // parameters. False means no foot was found, which the caller must turn into 1, since a
    // missing foot proves nothing.
    const auto relaxed = [&](vector* out, vector p) {
        REL_su_est_s estimate{};
        svec foot{};
        int status = 0;
        if (REL_est_parms_on_surface(&estimate, surface, p, 0, NULL_DOUBLE) == nullptr) return false;
        if (!REL_to_surface(&foot, &status, REL_orthogonal, &estimate) || status != 0) return false;
        *out = foot.pvec;
        return true;
    };
    vector PA{}, PB{};
    if (!relaxed(&PA, A1) || !relaxed(&PB, B1)) return 1;
    // No point of the flattened segment is further than w from either end, so a surface lying more
    // than w away cannot touch it. With w = 4, a foot 3 away from A1 leaves the question open.
    // Both ends must pass, and the negated comparison also sends a distance that is not a number
    // to 1.
    if (!(length(PA - A1) - w > t)) return 1;
    return length(PB - B1) - w > t ? 2 : 1;
}

// Tests the full circle against the cylinder without bounds, by ruling out one arrangement after
// another; whatever is left answers 1. The distances hold only while the circle's normal and the
// cylinder's axis are unit vectors.
int coi_clash_circle_cylinder(const CIRCLE_s* circle, const CYLINDER_s* cylinder)
{
    const double t = RES_linear();
    const vector C = circle->centre, n = circle->normal, O = cylinder->pvec, a = cylinder->axis;
    const double r = circle->radius, R = cylinder->radius;
    const vector F = MAT_project_point_on_line(C, O, a);
    const double b = length(F - C);
    // The circle stays within r of its centre, which is b from the axis. With R = 10 and r = 3, b
    // = 20 gives 20 - 13 = 7, wholly outside; the next line takes b = 5, where 5 + 3 - 10 = -2,
    // wholly inside.
    if (b - (r + R) > t) return 2;
    if (b + r - R < -t) return 2;
    // Seen along the axis the circle is an ellipse whose smaller half-width is r times the cosine
    // between the normal and the axis. If that exceeds b + R, the cylinder passes through the
    // circle without touching it: with the directions equal, r = 10, R = 2 and b = 3 give -5.
    if (b + R - r * dot(a, n) < -t) return 2;
    const vector an = MAT_snap_small_components(a), nn = MAT_snap_small_components(n);
    const double along = dot(an, nn);
    // The last test needs the circle's plane to be parallel to the axis, that is, the normal to be
    // square to it. Only then is the distance from the axis to that plane the same everywhere, so
    // that more than R of it rules out a meeting.
    if (along * along > dot(an, an) * dot(nn, nn) * RES_angular_squared()) return 1;
    return std::fabs(dot(O - C, n)) - R > t ? 2 : 1;
}

// Precondition: the line already lies on the cylinder, as coi_clash_line_spun has checked. What is
// left is whether the segment and the bounded patch overlap, first along the axis by the u range
// and then around it by the v range. Either one can give 2; failing to decide leaves 1.
int coi_clash_line_on_spun(cvec* start, cvec* end, node* surface, const interval* u_range, const interval* v_range)
{
    const double t = RES_linear(), eps = RES_angular();
    int answer = 1;
    if (u_range != nullptr) {
        // Copies are parameterised, so the caller's ends are left as they were.
        cvec s = *start, e = *end;
        const interval piece = QCU_parameterise_b_curve(&s, &e);
        svec low{}, high{};
        node* line = start->curve;
        const auto* l = reinterpret_cast<const LINE_s*>(line);
        // Only an evaluated point (0, or 3: point valid) is projected; a
        // failed or out-of-range evaluation leaves the svec empty.
        const auto evaluated = [](int status) { return status == 0 || status == 3; };
        if (piece.low != NULL_DOUBLE && piece.high != NULL_DOUBLE &&
            evaluated(QSU_svec_at_parms(&low, nullptr, 0, 0, u_range->low, 0.0, surface, false, false)) &&
            evaluated(QSU_svec_at_parms(&high, nullptr, 0, 0, u_range->high, 0.0, surface, false, false))) {
            const vector c0 = MAT_project_point_on_line(low.pvec, l->pvec, l->direction);
            const vector c1 = MAT_project_point_on_line(high.pvec, l->pvec, l->direction);
            // A foot within the linear tolerance of an end of the segment counts as touching it,
            // so the u test then gives no verdict and the v test follows.
            const auto away = [&](vector c) { return length(c - s.pvec) > t && length(c - e.pvec) > t; };
            if (away(c0) && away(c1)) {
                // The feet are points with no parameter yet; they are given one on the same line
                // so that they can be compared with the segment's range. A parameter still null
                // after that means no verdict.
                cvec k0{line, c0, NULL_DOUBLE}, k1{line, c1, NULL_DOUBLE};
                QCU_parameterise_cvec(&k0, 1);
                QCU_parameterise_cvec(&k1, 1);
                const double t0 = k0.t, t1 = k1.t;
                // Both ends of the patch must lie beyond the same end of the segment. For a
                // segment from 0 to 5, feet at 7 and 9 give 2, while feet at -1 and 9 span the
                // segment and leave the answer at 1.
                if (t0 != NULL_DOUBLE && t1 != NULL_DOUBLE &&
                    ((t0 > piece.high + eps && t1 > piece.high + eps) ||
                     (t0 < piece.low - eps && t1 < piece.low - eps)))
                    answer = 2;
            }
        }
    }
    if (answer == 1 && v_range != nullptr) {
        // The arc made below is temporary and belongs to this frame, so it may be read only until
        // the block ends; the early return clears it too.
        const DS_temp_scope frame;
        bounded_curve iso{};
        cvec iso_start{}, iso_end{};
        if (QCS_parameter_curve(&iso, surface, 0, 0.0, v_range->low, v_range->high, DS_temporary, &iso_start,
                                &iso_end) != 0 ||
            iso.start == nullptr || iso.start->curve == nullptr || DS_node_type(iso.start->curve) != CIRCLE_nt)
            return 1;
        // The parallel at the profile's start over the v range: the line
        // (along the axis) meets its plane at the foot of its centre.
        const auto* line = reinterpret_cast<const LINE_s*>(start->curve);
        const vector centre = reinterpret_cast<const CIRCLE_s*>(iso.start->curve)->centre;
        const vector X = MAT_project_point_on_line(centre, line->pvec, line->direction);
        cvec on{};
        // The line crosses the plane of the arc at X alone, so the line is within the v range just
        // when X lies between the arc's ends.
        answer = COI_pvec_cvecs(&on, X, iso.start, iso.end, NULL_DOUBLE) ? 1 : 2;
    }
    return answer;
}

// Handles only a spun surface that is really a cylinder; any other profile answers 1. R is
// measured from the profile line to the axis, as the surface stores no radius.
int coi_clash_line_spun(cvec* start, cvec* end, node* surface, const interval* u_range, const interval* v_range)
{
    const double t = RES_linear();
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
    const LINE_s* profile = cylindrical_profile(spun);
    if (profile == nullptr) return 1;
    const double R = distance_from_axis(profile->pvec, spun->base, spun->axis);
    const auto* line = reinterpret_cast<const LINE_s*>(start->curve);
    // Lines not parallel to the axis are taken without their ends: if even the closest approach to
    // the axis is more than R away, the segment cannot meet the cylinder. A line that comes closer
    // may still be too short to reach it, hence 1.
    if (!parallel(line->direction, spun->axis)) {
        vector on_line{}, on_axis{};
        MAT_closest_points_on_lines(on_line, on_axis, line->pvec, line->direction, spun->base, spun->axis);
        return length(on_line - on_axis) - R > t ? 2 : 1;
    }
    const double e = distance_from_axis(line->pvec, spun->base, spun->axis) - R;
    if (std::fabs(e) > t) return 2;
    // The line lies on the surface and no range trims it, so this is more than a meeting that
    // could not be excluded, and it is answered with 0 instead of 1.
    if (u_range == nullptr && v_range == nullptr) return 0;
    return coi_clash_line_on_spun(start, end, surface, u_range, v_range);
}

// Precondition: the circle lies on the cylinder around the same axis, which coi_clash_circle_spun
// checks first. Its plane then crosses the profile at the foot of its centre, and the circle is
// within the u range just when that foot lies between the ends of the isoparameter line.
int coi_clash_circle_on_spun(const CIRCLE_s* circle, node* surface, const interval* u_range)
{
    const DS_temp_scope frame;
    bounded_curve iso{};
    cvec iso_start{}, iso_end{};
    if (QCS_parameter_curve(&iso, surface, 1, 0.0, u_range->low, u_range->high, DS_temporary, &iso_start,
                            &iso_end) != 0 ||
        iso.start == nullptr || iso.start->curve == nullptr || DS_node_type(iso.start->curve) != LINE_nt)
        return 1;
    const auto* profile = reinterpret_cast<const LINE_s*>(iso.start->curve);
    const vector foot = MAT_project_point_on_line(circle->centre, profile->pvec, profile->direction);
    cvec on{};
    return COI_pvec_cvecs(&on, foot, iso.start, iso.end, NULL_DOUBLE) ? 1 : 2;
}

// Replaces the spun surface by the cylinder it amounts to and reuses coi_clash_circle_cylinder.
// The end of the curve is not taken, so the full circle is tested even when the caller has only an
// arc.
int coi_clash_circle_spun(cvec* start, node* surface, const interval* u_range)
{
    const double t = RES_linear();
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
    const LINE_s* profile = cylindrical_profile(spun);
    if (profile == nullptr) return 1;
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(start->curve);
    const double R = distance_from_axis(profile->pvec, spun->base, spun->axis);
    int answer;
    {
        // The block ends the life of the temporary cylinder as soon as the answer is known, before
        // coi_clash_circle_on_spun opens a frame of its own.
        const DS_temp_scope frame;
        const CYLINDER_s* cylinder = GDS_create_cylinder(spun->base, spun->axis, R, '+', DS_temporary, null_vector);
        answer = coi_clash_circle_cylinder(circle, cylinder);
    }
    // The u range can add something only when the circle lies on the surface: same axis direction,
    // same radius and a centre on the axis. For other circles the answer 1 stands.
    if (answer == 1 && parallel(circle->normal, spun->axis) && std::fabs(circle->radius - R) <= t &&
        u_range != nullptr && distance_from_axis(circle->centre, spun->base, spun->axis) <= t)
        answer = coi_clash_circle_on_spun(circle, surface, u_range);
    return answer;
}

}  // namespace

bool coi_blend_spine_piece(cvec* start, cvec* end, double* width, node* blend, const interval* u_range,
                           const char* routine)
{
    // False means just that the spine is null or not an intersection curve, so there is no chart
    // to walk; callers answer 1. In the other cases start, end and width have been set, with the
    // width taken from the size of the first range.
    auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    node* spine = edge->spine;
    if (spine == nullptr || DS_node_type(spine) != INTERSECTION_nt) return false;
    *width = std::fabs(edge->range[0]);
    if (u_range != nullptr) {
        cvec low{}, high{};
        if (QCU_cvec_at_parm(&low, nullptr, 0, u_range->low, spine) <= 2 &&
            QCU_cvec_at_parm(&high, nullptr, 0, u_range->high, spine) <= 2) {
            // The blend's u range is read as a range of spine parameters. On a spine of negative
            // sense the two ends change places.
            const bool forward = reinterpret_cast<INTERSECTION_s*>(spine)->sense != '-';
            *start = forward ? low : high;
            *end = forward ? high : low;
            return true;
        }
        // A failed evaluation is only warned about. The whole spine is then used in place of the
        // piece; it contains the piece, so a 2 found for it still holds.
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Failure from QCU_cvec_at_parm");
    }
    (void)CNS_bound_whole_curve(start, end, spine);
    return true;
}

// Dispatches on the curve type first and the surface type second. A pair without a test of its
// own, or a null argument, answers 1.
int COI_clash_curve_surface(cvec* start, cvec* end, node* surface, const interval* u_range,
                            const interval* v_range)
{
    if (start == nullptr || end == nullptr || start->curve == nullptr || surface == nullptr) return 1;
    const auto set = [](const interval* i) { return i != nullptr && i->low != NULL_DOUBLE && i->high != NULL_DOUBLE; };
    // The ranges are used only as a complete pair. If one bound of the four is missing, both
    // ranges are dropped and the surface counts as unbounded, so the tests below see either two
    // usable ranges or two nulls.
    if (!set(u_range) || !set(v_range)) u_range = v_range = nullptr;

    const int surface_type = DS_node_type(surface);
    switch (DS_node_type(start->curve)) {
    case LINE_nt:
        if (surface_type == BLENDED_EDGE_nt) return clash_line_blend(start, end, surface, u_range);
        if (surface_type == SWEPT_SURF_nt) return coi_clash_line_swept(start, end, surface);
        if (surface_type == SPUN_SURF_nt) return coi_clash_line_spun(start, end, surface, u_range, v_range);
        return 1;
    case CIRCLE_nt:
        // Neither the ends of the arc nor the cylinder's ranges go into this test: it compares the
        // full circle with the whole cylinder.
        if (surface_type == CYLINDER_nt)
            return coi_clash_circle_cylinder(reinterpret_cast<CIRCLE_s*>(start->curve),
                                             reinterpret_cast<CYLINDER_s*>(surface));
        if (surface_type == SPUN_SURF_nt) return coi_clash_circle_spun(start, surface, u_range);
        return 1;
    case INTERSECTION_nt: {
        if (surface_type == BLENDED_EDGE_nt) return clash_intersection_blend(start, end, surface, u_range);
        coi_clash_record record = coi_new_clash_record();
        record.surface = surface;
        record.u_range = u_range;
        record.v_range = v_range;
        if (surface_type == PLANE_nt) {
            coi_walk_chart(&record, start, end, 0.0, coi_chord_plane_clash);
            return record.result;
        }
        if (surface_type == CYLINDER_nt) {
            coi_walk_chart(&record, start, end, 0.0, coi_chord_cylinder_clash);
            return record.result;
        }
        return 1;
    }
    default: return 1;
    }
}

// ---------------------------------------------------------------------------
// Whether two surfaces can meet
// ---------------------------------------------------------------------------

namespace {

// A value within the tolerance counts as zero: with a tolerance of 0.01, 0.005 gives 0, 0.5 gives
// 1 and -0.5 gives -1.
int sign_within(double value, double tolerance)
{
    return std::fabs(value) <= tolerance ? 0 : (value > 0.0 ? 1 : -1);
}

bool both_bounds_set(const interval* range)
{
    return range != nullptr && range->low != NULL_DOUBLE && range->high != NULL_DOUBLE;
}

// The blend's side surfaces against the other surface: 2 when the other
// surface is an offset of a side surface lying beyond the blend on that
// side, else 1.
//
// The offset relation is asked from the other surface to the side: the
// side then lies at delta along the other surface's normal, the spine at F
// from the side along the side's normal (F turned over when the normals
// oppose), so |F + delta| is the spine's distance from the other surface,
// and the ball of radius |F| cannot reach it when that is larger.
int blend_offset_test(node* blend, node* other, double t)
{
    auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    for (int i = 0; i < 2; ++i) {
        node* side = reinterpret_cast<node*>(edge->surface[i]);
        if (side == nullptr) continue;
        double delta = 0.0;
        bool reversed = false;
        if (!QSU_surfaces_offset(&delta, &reversed, other, side)) continue;
        const double F = reversed ? -edge->range[i] : edge->range[i];
        // When the two surfaces coincide the blend touches the other one. Skipping changes no
        // answer, as a delta within t cannot raise |F + delta| above |F| by more than t.
        if (std::fabs(delta) <= t) continue;
        // With F = 2, a delta of 3 gives 5 - 2 = 3 and a delta of -5 gives 3 - 2 = 1, both clear
        // of the ball. A delta of -3 gives 1 - 2 = -1: the other surface cuts through the ball and
        // nothing is excluded.
        if (std::fabs(F + delta) - std::fabs(F) > t) return 2;
    }
    return 1;
}

// Two blends whose side surfaces are offsets of each other; as above, the
// relation is asked from the second blend's side to the first's, so that
// O is the distance between the two spines across the sides' normals.
int blend_pair_test(node* first, node* second, double t)
{
    auto* b1 = reinterpret_cast<BLENDED_EDGE_s*>(first);
    auto* b2 = reinterpret_cast<BLENDED_EDGE_s*>(second);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            node* s1 = reinterpret_cast<node*>(b1->surface[i]);
            node* s2 = reinterpret_cast<node*>(b2->surface[j]);
            if (s1 == nullptr || s2 == nullptr) continue;
            double delta = 0.0;
            bool reversed = false;
            if (!QSU_surfaces_offset(&delta, &reversed, s2, s1)) continue;
            const double r1 = reversed ? -b1->range[i] : b1->range[i];
            const double r2 = b2->range[j];
            const double O = r1 + delta - r2;
            // Each blend stays within its own radius of its spine, so a gap larger than both radii
            // together keeps them apart. With r1 = -1, delta = 5 and r2 = 1, O is 3 and 3 - 1 - 1
            // = 1 gives 2.
            if (std::fabs(O) - std::fabs(r1) - std::fabs(r2) > t) return 2;
            if (sign_within(delta, t) == sign_within(r2, t) && sign_within(r1, t) != sign_within(r2, t) &&
                std::fabs(b1->range[1 - i] - b2->range[1 - j]) <= t && std::fabs(O) > t &&
                b1->surface[1 - i] == b2->surface[1 - j])
                return 2;
        }
    }
    return 1;
}

// A plane or cylinder against a blend, by the blend's spine walked against
// the surface with the blend's width.
int clash_analytic_blend(node* surface, const interval* u_range, const interval* v_range, node* blend,
                         const interval* blend_u_range, const char* routine, coi_chord_test test)
{
    // Opened before the spine's ends are made, so that temporary nodes created while bounding or
    // walking the spine go when the function returns.
    const DS_temp_scope frame;
    cvec start{}, end{};
    double width = 0.0;
    if (!coi_blend_spine_piece(&start, &end, &width, blend, blend_u_range, routine)) return 1;
    coi_clash_record record = coi_new_clash_record();
    record.surface = surface;
    record.u_range = u_range;
    record.v_range = v_range;
    coi_walk_chart(&record, &start, &end, width, test);
    return record.result;
}

int clash_plane_blend(node* plane, const interval* u_range, const interval* v_range, node* blend,
                      const interval* blend_u_range, const interval*, double)
{
    return clash_analytic_blend(plane, u_range, v_range, blend, blend_u_range, "clash_plane_blend",
                                coi_chord_plane_clash);
}

// The cylinder's u range is left out and a null goes to the walk in its place, so the chord test
// knows the cylinder's extent only from the v range.
int clash_cylinder_blend(node* cylinder, const interval*, const interval* v_range, node* blend,
                         const interval* blend_u_range, const interval*, double)
{
    return clash_analytic_blend(cylinder, nullptr, v_range, blend, blend_u_range, "clash_cylinder_blend",
                                coi_chord_cylinder_clash);
}

// Declared ahead because the tests below call these two before their definitions.
bool coi_pwl_near_box(pwl_approximation* approximation, box b);
int coi_bsurf_side_of_plane(vector origin, vector normal, const NURBS_SURF_s* data);

// The ends of a direction's parameter domain: from the knot at which the
// running multiplicity first exceeds the degree to the matching knot from
// the end. False when the knot data cannot give them.
bool knot_domain(interval* out, int degree, int n_knots, const KNOT_SET_s* knots, const KNOT_MULT_s* mult)
{
    if (knots == nullptr || mult == nullptr || n_knots < 2 || degree < 0) return false;
    // The knot count is checked against the stored lengths before either array is read.
    if (n_knots > DS_variable_length(knots) || n_knots > DS_variable_length(mult)) return false;
    // The domain starts where degree + 1 knots have been counted. For a cubic with multiplicities
    // 4, 1, 4 that is the first knot, and from the other end the last; with single knots
    // throughout it is the fourth from each end.
    const int low = BGE_knot_index_from_start(degree + 1, n_knots, mult->mult);
    const int high = BGE_knot_index_from_end(degree + 1, n_knots, mult->mult);
    if (low < 0 || low >= n_knots || high < 0 || high >= n_knots) return false;
    *out = {knots->knots[low], knots->knots[high]};
    return true;
}

// Extracted B-surface data, freed on every way out.
struct extracted_data {
    NURBS_SURF_s* data = nullptr;
    extracted_data() = default;
    // The destructor frees the data, so a copy would free it a second time.
    extracted_data(const extracted_data&) = delete;
    extracted_data& operator=(const extracted_data&) = delete;
    ~extracted_data()
    {
        if (data != nullptr) BGE_free_nurbs_surf(data);
    }
};

// A B-surface with positive weights lies within the convex hull of its control points, so a net
// strictly on one side of the plane keeps the surface there too. The plane's own ranges are
// ignored, which makes a 2 hold for the whole plane.
int clash_plane_b_surface(node* plane_node, const interval*, const interval*, node* b_surface,
                          const interval* u_range, const interval* v_range)
{
    const auto* plane = reinterpret_cast<const PLANE_s*>(plane_node);
    const NURBS_SURF_s* nurbs = reinterpret_cast<const B_SURFACE_s*>(b_surface)->nurbs;
    if (nurbs == nullptr) return 1;
    const double angular = RES_angular();
    extracted_data extracted;
    if (u_range != nullptr && v_range != nullptr) {
        interval u_domain{}, v_domain{};
        if (!knot_domain(&u_domain, nurbs->u_degree, nurbs->n_u_knots, nurbs->u_knots, nurbs->u_knot_mult) ||
            !knot_domain(&v_domain, nurbs->v_degree, nurbs->n_v_knots, nurbs->v_knots, nurbs->v_knot_mult))
            return 1;
        const interval u = *u_range, v = *v_range;
        // A range reaching beyond the surface: nothing the net says holds
        // there.
        if (u.low < u_domain.low - angular || u.high > u_domain.high + angular || v.low < v_domain.low - angular ||
            v.high > v_domain.high + angular)
            return 1;
        const auto same = [&](double a, double b) { return std::fabs(a - b) <= angular; };
        const bool whole = same(u.low, u_domain.low) && same(u.high, u_domain.high) && same(v.low, v_domain.low) &&
                           same(v.high, v_domain.high);
        if (!whole) {
            // Extracting the piece gives a tighter net, which can clear a plane that the full net
            // straddles. A range no wider than the angular precision is not extracted.
            if (u.high - u.low > angular && v.high - v.low > angular) extracted.data = BSU_extract_new_region(nurbs, u, v, true);
            if (extracted.data == nullptr)
                ERR_report(module_name, file_label, "clash_plane_b_surface", ERR_warning, 0,
                           "Failed to extract region of bsurf");
        }
    }
    // Without an extracted piece the full net is tested. It bounds more than was asked for, so a 2
    // from it still holds for the piece.
    const NURBS_SURF_s* tested = extracted.data != nullptr ? extracted.data : nurbs;
    return coi_bsurf_side_of_plane(plane->pvec, plane->normal, tested) != 0 ? 2 : 1;
}

bool is_parametric_kind(int type)
{
    return type == PARASURF_nt || type == SWEPT_SURF_nt || type == SPUN_SURF_nt || type == CPS_nt ||
           type == B_SURFACE_nt;
}

bool is_parametric(node* surface)
{
    const int type = DS_node_type(surface);
    if (is_parametric_kind(type)) return true;
    // An offset surface counts as parametric through the surface directly under it. Only one level
    // is looked at, so an offset of an offset does not count.
    if (type != OFFSET_SURF_nt) return false;
    node* under = reinterpret_cast<node*>(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
    return under != nullptr && is_parametric_kind(DS_node_type(under));
}

bool is_analytic(node* surface) { return QCS__surface_is_analytic(surface); }

// An approximation made here, deleted on every way out.
struct approximation_scope {
    // The record starts as an empty approximation because the destructor deletes it even when none
    // was made.
    pwl_approximation record = PWL_empty_surface_approximation();
    bool made = false;
    approximation_scope() = default;
    approximation_scope(const approximation_scope&) = delete;
    approximation_scope& operator=(const approximation_scope&) = delete;
    ~approximation_scope() { PWL_delete_approximation(&record); }
};

// Whether the approximation covers the requested box within the angular
// precision.
bool covers(const pwl_approximation& a, const uvbox& wanted)
{
    // An approximation that stops short of the wanted ranges could miss the very part that meets
    // the other surface, so it must not be used to answer 2. If it covers u from 0 to 1 and 0 to
    // 1.2 is wanted, it is refused.
    const double angular = RES_angular();
    const uvbox& have = a.surface.parameter_box;
    if (interval_is_null(have.u) || interval_is_null(have.v)) return false;
    return wanted.u.low >= have.u.low - angular && wanted.u.high <= have.u.high + angular &&
           wanted.v.low >= have.v.low - angular && wanted.v.high <= have.v.high + angular;
}

bool approximation_usable(const pwl_approximation* a)
{
    return a != nullptr && a->geometry != nullptr && !PWL_is_curve_approximation(a);
}

// The parametric surface's approximation against an analytic surface boxed
// over its ranges: 2 when no triangle comes near that box, 1 otherwise or
// when the analytic surface cannot be boxed.
int approximation_against_analytic(pwl_approximation* a, node* analytic, const uvbox& ranges, box region)
{
    box analytic_box = null_box;
    if (QSU_reg_box(&analytic_box, nullptr, analytic, ranges.u, ranges.v, 0) == 2) return 1;
    box both = null_box;
    // The analytic surface stays outside the box of interest: nothing of
    // it is left there to meet.
    if (!MAT_box_intersect(both, analytic_box, region)) return 2;
    // Only the part of the analytic surface's box inside the region matters, so the triangles are
    // tested against the common box, which stands in for the surface itself. A triangle near the
    // box proves no meeting, hence 1.
    return coi_pwl_near_box(a, both) ? 1 : 2;
}

// Returns 1 or -1 when the whole net lies on that side of the plane, and 0 when it straddles the
// plane, comes within the tolerance of it or cannot be read. The distances need a unit normal.
int coi_bsurf_side_of_plane(vector origin, vector normal, const NURBS_SURF_s* data)
{
    const double t = RES_linear();
    if (data == nullptr || data->bspline_vertices == nullptr) return 0;
    const int dim = data->vertex_dim;
    const int n_u = data->n_u_vertices, n_v = data->n_v_vertices;
    if (dim < 3 || n_u < 1 || n_v < 1) return 0;
    // The product is formed in 64 bits so that a large net cannot overflow an int, and it is
    // checked against the stored length before a vertex is read.
    const long long needed = static_cast<long long>(n_u) * n_v * dim;
    if (needed > DS_variable_length(data->bspline_vertices)) return 0;
    const double* values = data->bspline_vertices->vertices;
    const auto side_of = [&](long long k) {
        const double* p = values + k * dim;
        vector v{p[0], p[1], p[2]};
        if (data->rational) {
            // Rational vertices are stored multiplied by their weight, which is the last value, so
            // (4, 2, 6, 2) stands for the point (2, 1, 3). A zero weight gives no finite point and
            // counts as undecided.
            const double w = p[dim - 1];
            if (w == 0.0) return 0;
            v = (1.0 / w) * v;
        }
        return sign_within(dot(v - origin, normal), t);
    };
    const long long count = static_cast<long long>(n_u) * n_v;
    const int side = side_of(0);
    // Opposite corners of the net are compared first, as a surface crossing the plane often shows
    // it there and the full scan is then spared.
    if (side == 0 || side_of(count - 1) != side) return 0;
    for (long long k = 0; k < count; ++k)
        if (side_of(k) != side) return 0;
    return side;
}

// False also comes back when the approximation cannot be used, and callers read false as nothing
// near. They must therefore establish that the approximation is good before they ask.
bool coi_pwl_near_box(pwl_approximation* approximation, box b)
{
    if (!approximation_usable(approximation)) return false;
    pwl_surface_tail& s = approximation->surface;
    if (s.triangles == nullptr || s.points == nullptr) return false;
    for (int k = 0; k < s.n_triangles; ++k)
        if (ICS__triangle_near_box(&s.triangles[k], approximation, b, approximation->dtol)) return true;
    return false;
}

// Goes from cheap to costly: the two overall boxes, the region, the triangles of each against the
// box of the other, and last the cells of the first against the triangles of the second. True
// means a meeting was not excluded.
bool coi_pwl_pair_clash(pwl_approximation* first, pwl_approximation* second, box region)
{
    if (!approximation_usable(first)) return true;
    const box first_box = PWL_box_of_approximation(first);
    const box second_box = PWL_box_of_approximation(second);
    const bool clash = MAT_boxes_clash(first_box, second_box);
    if (!clash) return false;
    if (!interval_is_null(region.x)) {
        box overlap = null_box;
        if (!MAT_box_intersect(overlap, first_box, second_box) || !MAT_boxes_clash(overlap, region)) return false;
    }
    // Both directions are needed: overall boxes can overlap in a corner where one of the surfaces
    // has no triangle at all.
    if (!coi_pwl_near_box(first, second_box) || !coi_pwl_near_box(second, first_box)) return false;

    const pwl_surface_tail& s = first->surface;
    const double grow = first->dtol;
    // The box of a cell is widened by the first approximation's dtol, while coi_pwl_near_box
    // brings in the second's, so both tolerances count. Without the widening, a near miss between
    // facets could be taken for a miss between the surfaces.
    const auto near_points = [&](const int* indices, int count) {
        box cell = null_box;
        for (int i = 0; i < count; ++i) MAT_box_add_point(cell, s.points[indices[i]]);
        cell.x.low -= grow;
        cell.x.high += grow;
        cell.y.low -= grow;
        cell.y.high += grow;
        cell.z.low -= grow;
        cell.z.high += grow;
        return coi_pwl_near_box(second, cell);
    };
    const int rows = s.n_rows, columns = s.n_cols;
    const bool grid = rows != NULL_INT && columns != NULL_INT && rows >= 1 && columns >= 1 &&
                      static_cast<long long>(rows) * columns <= s.n_points;
    if (grid) {
        for (int i = 0; i + 1 < rows; ++i) {
            for (int j = 0; j + 1 < columns; ++j) {
                // Points are stored row by row. With 3 rows and 4 columns there are 2 by 3 cells,
                // and the cell at i = 1, j = 2 has the corners 6, 7, 10 and 11.
                const int corners[4] = {i * columns + j, i * columns + j + 1, (i + 1) * columns + j,
                                        (i + 1) * columns + j + 1};
                if (near_points(corners, 4)) return true;
            }
        }
        return false;
    }
    // Vertices that are not a grid: each triangle stands for a cell.
    for (int k = 0; k < s.n_triangles; ++k)
        if (near_points(s.triangles[k].vertices, 3)) return true;
    return false;
}

// The last resort for every pair the closed forms did not exclude. The parametric surfaces are
// faceted over their ranges, and the facets are compared with each other or with the box of an
// analytic partner.
int coi_clash_pwl_surfaces(node* first, const interval* u_1, const interval* v_1, node* second,
                           const interval* u_2, const interval* v_2, box region)
{
    if (DS_node_type(first) == PE_SURF_nt || DS_node_type(second) == PE_SURF_nt) return 1;
    const box fitting = interval_is_null(region.x) ? RES_size_box() : region;
    const auto ranges_of = [&](node* surface, const interval* u, const interval* v) {
        // The two ranges are replaced together: when one is absent, the other is not kept, and
        // both are fitted to the region, or to the size box when there is no region.
        if (u == nullptr || v == nullptr || u->low == NULL_DOUBLE || v->low == NULL_DOUBLE) {
            uvbox fitted{};
            QSU_finite_uv_range(&fitted, surface, fitting);
            return fitted;
        }
        return uvbox{*u, *v};
    };
    const uvbox r1 = ranges_of(first, u_1, v_1);
    const uvbox r2 = ranges_of(second, u_2, v_2);

    const bool parametric_1 = is_parametric(first);
    const bool parametric_2 = is_parametric(second);
    approximation_scope a1, a2;
    if (parametric_1) a1.made = PWL_approximate_surface(&a1.record, first, &r1) == 1;
    if (parametric_2) a2.made = PWL_approximate_surface(&a2.record, second, &r2) == 1;
    const bool usable_1 = a1.made && covers(a1.record, r1);
    const bool usable_2 = a2.made && covers(a2.record, r2);

    if (parametric_1 && parametric_2) {
        // Two parametric surfaces need both approximations; with one of them missing or too small
        // nothing can be excluded.
        if (usable_1 && usable_2) return coi_pwl_pair_clash(&a1.record, &a2.record, region) ? 1 : 2;
        return 1;
    }
    if (usable_1 && is_analytic(second)) return approximation_against_analytic(&a1.record, second, r2, region);
    if (usable_2 && is_analytic(first)) return approximation_against_analytic(&a2.record, first, r1, region);
    // Pairs with no usable approximation end here, two planes for example.
    return 1;
}

}  // namespace

int COI_clash_surface_surface(node* surface_1, const interval* u_range_1, const interval* v_range_1,
                              node* surface_2, const interval* u_range_2, const interval* v_range_2, box b)
{
    if (surface_1 == nullptr || surface_2 == nullptr) return 1;
    const double t = RES_linear();
    // The closed forms use a surface's ranges only when all four bounds are
    // set; the facet test fits missing ones to the box itself.
    const bool ranged_1 = both_bounds_set(u_range_1) && both_bounds_set(v_range_1);
    const bool ranged_2 = both_bounds_set(u_range_2) && both_bounds_set(v_range_2);
    const interval* u1 = ranged_1 ? u_range_1 : nullptr;
    const interval* v1 = ranged_1 ? v_range_1 : nullptr;
    const interval* u2 = ranged_2 ? u_range_2 : nullptr;
    const interval* v2 = ranged_2 ? v_range_2 : nullptr;

    const int type_1 = DS_node_type(surface_1);
    const int type_2 = DS_node_type(surface_2);
    // A blend is tried against the other surface's offsets whatever type that is, and a pair of
    // blends is tried both ways round. No ranges are needed, as the tests compare whole surfaces.
    if (type_1 == BLENDED_EDGE_nt && blend_offset_test(surface_1, surface_2, t) == 2) return 2;
    if (type_2 == BLENDED_EDGE_nt && blend_offset_test(surface_2, surface_1, t) == 2) return 2;

    int answer = 1;
    // The mixed tests are written for one order of types. For the other order the surfaces change
    // places, and their ranges must move with them.
    if (type_1 == PLANE_nt && type_2 == BLENDED_EDGE_nt)
        answer = clash_plane_blend(surface_1, u1, v1, surface_2, u2, v2, t);
    else if (type_1 == PLANE_nt && type_2 == B_SURFACE_nt)
        answer = clash_plane_b_surface(surface_1, u1, v1, surface_2, u2, v2);
    else if (type_1 == CYLINDER_nt && type_2 == BLENDED_EDGE_nt)
        answer = clash_cylinder_blend(surface_1, u1, v1, surface_2, u2, v2, t);
    else if (type_1 == BLENDED_EDGE_nt && type_2 == PLANE_nt)
        answer = clash_plane_blend(surface_2, u2, v2, surface_1, u1, v1, t);
    else if (type_1 == BLENDED_EDGE_nt && type_2 == CYLINDER_nt)
        answer = clash_cylinder_blend(surface_2, u2, v2, surface_1, u1, v1, t);
    else if (type_1 == BLENDED_EDGE_nt && type_2 == BLENDED_EDGE_nt)
        answer = blend_pair_test(surface_1, surface_2, t);
    else if (type_1 == B_SURFACE_nt && type_2 == PLANE_nt)
        answer = clash_plane_b_surface(surface_2, u2, v2, surface_1, u1, v1);
    // Only a 2 ends the matter here; any other answer still goes to the facets, which may exclude
    // what the closed form could not.
    if (answer == 2) return 2;

    // The ranges go on as the caller gave them, not the filtered copies.
    return coi_clash_pwl_surfaces(surface_1, u_range_1, v_range_1, surface_2, u_range_2, v_range_2, b);
}
