// Curves against a cylinder: a line in closed form; a circle or an ellipse
// reduced to a problem in a plane (the generators of the cylinder in the
// conic's plane, or the conic projected along the axis against the
// cylinder's cross-section); a B-curve by the general method.
//
// Invariants: the conic cases collect their points first and append them
// at the end in the order found; every temporary node they make (plane,
// projected curve, section circle, generator lines) is freed before they
// return, an unwind included. Items carry flags 0 and svecs with null
// parameters.
#include "kernel/intersect/ics_results.h"

#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "ICS";
constexpr const char* file_label = "ICS_CYLINDER";

constexpr double zero_parameter = 1.5987211554602254e-14;
constexpr double two_pi = 6.283185307179586476925;

// Below this ratio a projected ellipse is too thin to intersect.
constexpr double thin_ratio = 0.0002;

// The most points a conic case collects: two generators, two each.
constexpr int max_points = 8;

// Brings the result of atan2 from -pi..pi into the range from 0 up to, but not including, two_pi.
// Example: s = -1, c = 0 gives -pi/2, returned as 3*pi/2. Tiny angles of either sign become 0
// first, so that a rounding error just below zero does not turn into a parameter near two_pi.
double angle_parameter(double s, double c)
{
    double t = std::atan2(s, c);
    if (std::fabs(t) <= zero_parameter) return 0.0;
    if (t < 0) t += two_pi;
    if (t >= two_pi) t -= two_pi;
    return t;
}

// The points a conic case has found, appended together at its end.
struct collected_points {
    // The entries cvecs[i] and kinds[i] belong together, and only those below count are valid.
    // Besides add, ICS__project_and_process fills these arrays directly, with max_points as its
    // capacity.
    cvec* cvecs[max_points] = {};
    ICS_crossing_t kinds[max_points] = {};
    int count = 0;

    void add(cvec* c, ICS_crossing_t kind)
    {
        if (count >= max_points) return;
        cvecs[count] = c;
        kinds[count] = kind;
        ++count;
    }
    // The kinds turned to the senses: touching kinds swap for a cylinder
    // of sense '-', crossing kinds when the senses differ.
    void adjust_to_senses(char conic_sense, char cylinder_sense)
    {
        // The two changes act on different kinds, so their order does not matter. Example: a
        // circle of sense '+' on a cylinder of sense '-' has touch front turned to touch back and
        // front to back turned to back to front. With both senses '-', only the touching kinds
        // change.
        for (int i = 0; i < count; ++i) {
            ICS_crossing_t& k = kinds[i];
            if (cylinder_sense == '-') {
                if (k == ICS_touch_front)
                    k = ICS_touch_back;
                else if (k == ICS_touch_back)
                    k = ICS_touch_front;
            }
            if (conic_sense != cylinder_sense) {
                if (k == ICS_front_to_back)
                    k = ICS_back_to_front;
                else if (k == ICS_back_to_front)
                    k = ICS_front_to_back;
            }
        }
    }
    // Hands the collected cvecs to the results, each with a new svec at the same position. The
    // callers do not call free_all after this; it belongs to the ways out on which nothing is
    // appended.
    ICS_intersect_t append_to(ICS_results* results, node* cylinder)
    {
        ICS_result_writer writer = ICS__writer(results);
        for (int i = 0; i < count; ++i) {
            ICS_results* item = ICS__new_result(&writer);
            ICS__set_result(item, cvecs[i], QCU_new_svec(cylinder, cvecs[i]->pvec, NULL_DOUBLE, NULL_DOUBLE),
                            kinds[i], 0);
        }
        return writer.code;
    }
    void free_all()
    {
        for (int i = 0; i < count; ++i) DS_free(cvecs[i]);
        // With the count back at zero, a second call frees nothing.
        count = 0;
    }
};

// The temporary nodes of a conic case, freed on every way out.
struct conic_frame {
    // The scopes own the three nodes; the plain pointers below only refer to them and must not be
    // used once the frame is gone.
    DS_block_scope plane_scope, projected_scope, section_scope;
    node* plane = nullptr;
    node* projected = nullptr;
    node* section = nullptr;
    cvec section_start{}, section_end{};

    // Everything is laid in the plane through the conic's centre perpendicular to the axis.
    // Example: a cylinder along z of radius 2 and a conic centred at (5, 0, 7) give the plane z =
    // 7 and a section circle of radius 2 about the axis at that height. Each node goes to its
    // scope as soon as it exists, so an unwind from a later step still frees it.
    conic_frame(node* conic, vector centre, const CYLINDER_s* cylinder)
    {
        plane = reinterpret_cast<node*>(GDS_create_plane(centre, cylinder->axis, DS_temporary, null_vector));
        plane_scope.reset(plane);
        projected = CNS_projected_curve(conic, centre, cylinder->axis, DS_temporary);
        projected_scope.reset(projected);
        const vector foot = MAT_project_point_on_line(centre, cylinder->pvec, cylinder->axis);
        section = reinterpret_cast<node*>(
            GDS_create_circle(foot, cylinder->axis, cylinder->radius, DS_temporary, null_vector));
        section_scope.reset(section);
        (void)CNS_bound_whole_curve(&section_start, &section_end, section);
    }
    // The value -1 for a missing projection matches no curve type, so the callers' switches take
    // their default branch and report a failure.
    int projected_type() const { return projected == nullptr ? -1 : DS_node_type(projected); }

    // Whether a projected ellipse is too thin to intersect.
    bool too_thin(const CYLINDER_s* cylinder) const
    {
        // The cast is unchecked: call this only when projected_type() has returned ELLIPSE_nt.
        const auto* e = reinterpret_cast<const ELLIPSE_s*>(projected);
        const vector foot = MAT_project_point_on_line(e->centre, cylinder->pvec, cylinder->axis);
        const double offset = dot(e->centre - foot, e->x_axis);
        return (e->minor_radius / cylinder->radius < thin_ratio && offset < thin_ratio) ||
               e->minor_radius / e->major_radius < thin_ratio;
    }

    // Turns the problem into two whole curves in one plane, the projected conic and the section
    // circle. The original conic and cylinder go along too, and the points and kinds come back in
    // the collected arrays. The kinds are used as they arrive: the callers apply adjust_to_senses
    // only after the generator cases.
    ICS_intersect_t project_and_process(collected_points* points, node* conic, node* cylinder)
    {
        cvec projected_start{}, projected_end{};
        const bounded_curve projected_piece = CNS_bound_whole_curve(&projected_start, &projected_end, projected);
        const bounded_curve section_piece = CNS_bcurve_of_cvecs(&section_start, &section_end);
        return ICS__project_and_process(points->cvecs, points->kinds, &points->count, max_points, projected_piece,
                                        section_piece, plane, cylinder, conic);
    }
};

// The generator of the cylinder through `through` along the axis touches
// the circle centred at `centre`: kind 5 when the circle lies inside the
// cylinder there, else 0 (before the senses are applied).
ICS_crossing_t touching_kind(vector through, vector centre, vector axis_point, vector u)
{
    // Points from the axis towards the generator, whichever side it is on, because the signed
    // distance multiplies u again. A circle centre on the inner side of the generator gives a
    // positive product and so touch back.
    const vector outward = dot(through - axis_point, u) * u;
    return dot(through - centre, outward) > 0 ? ICS_touch_back : ICS_touch_front;
}

// The circle against the generators of the cylinder in its plane.
void circle_generators(collected_points* points, CIRCLE_s* circle, const CYLINDER_s* cylinder)
{
    node* curve = reinterpret_cast<node*>(circle);
    const double L = RES_linear(), r = circle->radius, R = cylinder->radius;
    const vector Cc = circle->centre, nc = circle->normal, a = cylinder->axis, A0 = cylinder->pvec;
    // The distance from the axis to the circle's plane decides how many generators lie in it: none
    // when h exceeds R, one when they agree within tolerance, otherwise two.
    const double h = std::fabs(dot(A0 - Cc, nc));
    const double M = h - R;
    // The direction in the circle's plane across the generators. All distances between the
    // generators and the circle's centre are measured along it.
    const vector u = MAT_normalise(cross(a, nc));
    const auto add_point = [&](vector p, double t, ICS_crossing_t kind) { points->add(QCU_new_cvec(curve, p, t), kind); };

    // The plane touches the cylinder along a single generator. The circle then stays on one side
    // of the surface, so even where it cuts that generator the hits are touches. Example: r = 5
    // and k = 3 give two touches, 4 to either side of F.
    if (std::fabs(M) <= L) {
        const double k = dot(u, A0 - Cc);
        const vector F = Cc + k * u;
        const double e = std::fabs(k) - r;
        if (std::fabs(e) <= L) {
            add_point(F, NULL_DOUBLE, ICS_touch_front);
        } else if (e < 0) {
            const double b = AGA_sqrt(r * r - k * k);
            add_point(F + b * a, NULL_DOUBLE, ICS_touch_front);
            add_point(F - b * a, NULL_DOUBLE, ICS_touch_front);
        }
        return;
    }
    if (M > L) return;

    const vector G = Cc + dot(u, A0 - Cc) * u;
    // Half the distance between the two generators. Example: R = 5 and h = 3 give s = 4; if G lies
    // 1 from the circle's centre, the generators are at distances 5 and 3, and the swap makes the
    // one at 3 near.
    const double s = AGA_sqrt(R * R - h * h);
    vector near = G + s * u, far = G - s * u;
    double d_near = std::fabs(dot(near - Cc, u)), d_far = std::fabs(dot(far - Cc, u));
    // The order matters below: once the near generator misses the circle, the far one needs no
    // test.
    if (d_far < d_near) std::swap(near, far), std::swap(d_near, d_far);

    const auto touches = [&](double d) { return std::fabs(d - r) <= L; };
    // If the near generator only touches the circle, the far one is at least as distant, so it can
    // touch too but cannot cut.
    if (touches(d_near)) {
        add_point(near, NULL_DOUBLE, touching_kind(near, Cc, A0, u));
        if (touches(d_far)) add_point(far, NULL_DOUBLE, touching_kind(far, Cc, A0, u));
        return;
    }
    if (d_near - r > L) return;

    const vector x = circle->x_axis, y = cross(nc, x);
    // Half the chord the near generator cuts from the circle. With r = 5 and d_near = 3 it is 4.
    const double b = AGA_sqrt(r * r - d_near * d_near);
    const vector P1 = near - b * a, P2 = near + b * a;
    const auto angle_of = [&](vector p) { return angle_parameter(dot(p - Cc, y), dot(p - Cc, x)); };
    const double t1 = angle_of(P1), t2 = angle_of(P2);
    // The circle's tangent at P1 in the direction of growing parameter. Compared with o, the
    // outward direction of the cylinder at this generator, it tells whether the circle goes in or
    // out there.
    const vector T = MAT_normalise(MAT_snap_small_components(-std::sin(t1) * x + std::cos(t1) * y));
    const vector o = MAT_normalise(MAT_snap_small_components(dot(near - A0, u) * u));
    const double to = dot(T, o);
    // A tangent at right angles to o within the angular tolerance counts as entering, so rounding
    // noise in the sign of a tiny product does not decide the kind.
    const bool enters = to * to <= RES_angular_squared() || to <= 0;
    const ICS_crossing_t kind_1 = enters ? ICS_front_to_back : ICS_back_to_front;
    // P1 and P2 mirror each other across u, so the tangent's component along u has opposite signs
    // at them: if the circle enters at one, it leaves at the other.
    const ICS_crossing_t kind_2 = enters ? ICS_back_to_front : ICS_front_to_back;
    add_point(P1, t1, kind_1);
    add_point(P2, t2, kind_2);

    if (touches(d_far)) {
        add_point(far, NULL_DOUBLE, touching_kind(far, Cc, A0, u));
    } else if (d_far - r < -L) {
        const double b_far = AGA_sqrt(r * r - d_far * d_far);
        // The signs of b_far are the reverse of those at the near generator. The outward direction
        // is opposite here, and so is the tangent's component along u at the opposite end of the
        // chord; the two reversals cancel and the point on the +a side takes kind_1.
        add_point(far + b_far * a, NULL_DOUBLE, kind_1);
        add_point(far - b_far * a, NULL_DOUBLE, kind_2);
    }
}

// The ellipse's parameter at a point of it.
double ellipse_angle(const ELLIPSE_s* e, vector p)
{
    const vector y = cross(e->normal, e->x_axis);
    // Scaling each coordinate by the other radius leaves the common factor major*minor on sine and
    // cosine, which atan2 ignores, so nothing is divided. Example: radii 4 and 2 with the point
    // (2, 1.732) give atan2(6.93, 4), or 60 degrees, where the plain polar angle would be about
    // 41.
    return angle_parameter(e->major_radius * dot(p - e->centre, y), e->minor_radius * dot(p - e->centre, e->x_axis));
}

// The generator through `root` against the ellipse piece: the ICC code,
// its points collected with `kind_of` giving each one's kind.
template <class KindOf>
int generator_against_ellipse(collected_points* points, vector root, const CYLINDER_s* cylinder, cvec* start,
                              cvec* end, node* ellipse_plane, KindOf&& kind_of)
{
    // The curve of start must be an ellipse lying in ellipse_plane, and root must lie in that
    // plane with the axis parallel to it, since the intersection is done in the plane.
    auto* ellipse = reinterpret_cast<ELLIPSE_s*>(start->curve);
    node* generator = reinterpret_cast<node*>(GDS_create_line(root, cylinder->axis, DS_temporary));
    DS_block_scope generator_scope(generator);
    cvec g0{}, g1{};
    const bounded_curve generator_piece = CNS_bound_whole_curve(&g0, &g1, generator);
    ICC_result found{};
    const int code = ICC_intersect_bcurves(&found, generator_piece, CNS_bcurve_of_cvecs(start, end), ellipse_plane,
                                           null_box, nullptr);
    if (code == ICC_isolated_points) {
        // The test for a null cvec_1 also ends the walk at an unfilled first item. Each point gets
        // a new cvec on the ellipse with its parameter, so the ICC results can be freed
        // afterwards.
        for (ICC_result* r = &found; r != nullptr && r->cvec_1 != nullptr; r = r->next) {
            const vector p = r->cvec_1->pvec;
            points->add(QCU_new_cvec(start->curve, p, ellipse_angle(ellipse, p)), kind_of(*r, p));
        }
    }
    ICC_free_results(&found);
    return code;
}

// The ellipse against the generators of the cylinder in its plane.
ICS_intersect_t ellipse_generators(collected_points* points, cvec* start, cvec* end, const CYLINDER_s* cylinder)
{
    auto* ellipse = reinterpret_cast<ELLIPSE_s*>(start->curve);
    const double L = RES_linear(), R = cylinder->radius;
    const vector Ec = ellipse->centre, ne = ellipse->normal, a = cylinder->axis, A0 = cylinder->pvec;
    const double h = std::fabs(dot(A0 - Ec, ne));
    const double M = h - R;
    const vector u = MAT_normalise(cross(a, ne));
    if (M > L) return ICS_nointersection;

    node* ellipse_plane = reinterpret_cast<node*>(GDS_create_plane(Ec, ne, DS_temporary, null_vector));
    // Both generator calls use this plane; the scope frees it on each return below.
    DS_block_scope plane_scope(ellipse_plane);
    if (std::fabs(M) <= L) {
        const vector foot = Ec + dot(u, A0 - Ec) * u;
        const int code = generator_against_ellipse(points, foot, cylinder, start, end, ellipse_plane,
                                                   [](const ICC_result&, vector) { return ICS_touch_front; });
        if (code == ICC_no_intersection) return ICS_nointersection;
        return code == ICC_isolated_points ? ICS_intersections : ICS_failure;
    }

    const vector G = Ec + dot(u, A0 - Ec) * u;
    const double s = AGA_sqrt(R * R - h * h);
    vector near = G + s * u, far = G - s * u;
    if (std::fabs(dot(far - Ec, u)) < std::fabs(dot(near - Ec, u))) std::swap(near, far);
    const vector x = ellipse->x_axis, y = cross(ne, x);
    for (int which = 0; which < 2; ++which) {
        const vector through = which == 0 ? near : far;
        const vector o = MAT_normalise(MAT_snap_small_components(dot(through - A0, u) * u));
        const auto kind_of = [&](const ICC_result& r, vector p) {
            // Results with crossing 0 or 1 take a touching kind from the side the centre lies on.
            // For the others the tangent, the derivative of the ellipse at t, is compared with the
            // outward direction: a product of zero or less means going in.
            if (r.crossing == 0 || r.crossing == 1) return touching_kind(through, Ec, A0, u);
            const double t = ellipse_angle(ellipse, p);
            const vector tangent = -ellipse->major_radius * std::sin(t) * x + ellipse->minor_radius * std::cos(t) * y;
            return dot(tangent, o) <= 0 ? ICS_front_to_back : ICS_back_to_front;
        };
        const int code = generator_against_ellipse(points, through, cylinder, start, end, ellipse_plane, kind_of);
        if (which == 0 && code == ICC_no_intersection) return ICS_nointersection;
        if (which == 0 && code != ICC_isolated_points) return ICS_failure;
    }
    return points->count > 0 ? ICS_intersections : ICS_nointersection;
}

// The box of the piece, or the size box after a warning.
box piece_box_or_size(box region, cvec* start, cvec* end, const char* routine)
{
    // A null low x marks a box that was not given. The circle case passes null_box on purpose to
    // have the piece's own box computed.
    if (region.x.low != NULL_DOUBLE) return region;
    box b = RES_size_box();
    if (QCU_box(&b, start, end, false) != 0) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Boxing was unsuccessful. ");
        // Set afresh, so that nothing the failed call may have written into b is used.
        b = RES_size_box();
    }
    return b;
}

}  // namespace

// Works from the closest points of the line and the axis: Pl lies midway between the two hits. The
// end of the piece is not used, so hits are found on the whole line and are not limited to the
// piece.
ICS_intersect_t ICS__line_cylinder(ICS_results* results, cvec* start, cvec*, node* cylinder_node)
{
    auto* line = reinterpret_cast<LINE_s*>(start->curve);
    auto* cylinder = reinterpret_cast<CYLINDER_s*>(cylinder_node);
    const double L = RES_linear(), R = cylinder->radius;
    vector Pl{}, Pa{};
    const bool crossing =
        MAT_closest_points_on_lines(Pl, Pa, line->pvec, line->direction, cylinder->pvec, cylinder->axis);
    const vector gap = Pl - Pa;
    const double between = std::sqrt(dot(gap, gap));
    const double e = between - R;
    ICS_result_writer writer = ICS__writer(results);
    if (std::fabs(e) <= L) {
        // A line parallel to the axis at distance R lies in the surface. A parallel line at
        // another distance falls through to no intersection.
        if (!crossing) return ICS_coincidence;
        ICS__append_point(&writer, start->curve, cylinder_node, Pl, NULL_DOUBLE,
                          cylinder->sense == '+' ? ICS_touch_front : ICS_touch_back, 0);
        return writer.code;
    }
    if (e < -L && crossing) {
        double s = 0, ignored = 0;
        MAT_cross_length_and_dot(s, ignored, cylinder->axis, line->direction);
        // In the cross-section half the chord is the root of R*R - between*between; dividing by
        // the sine of the angle between line and axis stretches it to a length along the line.
        // Example: R = 5, between = 3 and a sine of 0.5 give 4 / 0.5 = 8. The sine is not zero
        // here because parallel lines were excluded by crossing.
        const double h = AGA_sqrt(R * R - between * between) / s;
        const bool same = line->sense == cylinder->sense;
        // The hits are appended in order along the line's direction, the one going into the
        // cylinder first. With equal senses that is front to back; with unequal senses the kinds
        // swap.
        ICS__append_point(&writer, start->curve, cylinder_node, Pl - h * line->direction, NULL_DOUBLE,
                          same ? ICS_front_to_back : ICS_back_to_front, 0);
        ICS__append_point(&writer, start->curve, cylinder_node, Pl + h * line->direction, NULL_DOUBLE,
                          same ? ICS_back_to_front : ICS_front_to_back, 0);
        return writer.code;
    }
    return ICS_nointersection;
}

ICS_intersect_t ICS__circle_cylinder(ICS_results* results, cvec* start, cvec* end, node* cylinder_node)
{
    constexpr const char* routine = "ICS__circle_cylinder";
    auto* circle = reinterpret_cast<CIRCLE_s*>(start->curve);
    auto* cylinder = reinterpret_cast<CYLINDER_s*>(cylinder_node);
    collected_points points;
    ICS_intersect_t code;
    {
        // The projection sorts the cases: a circle square to the axis stays a circle, one whose
        // plane holds the axis direction becomes a line, and a tilted one becomes an ellipse. The
        // block ends the frame's life, so its nodes are freed before the general method or the
        // appending starts.
        conic_frame frame(start->curve, circle->centre, cylinder);
        switch (frame.projected_type()) {
        case LINE_nt:
            circle_generators(&points, circle, cylinder);
            points.adjust_to_senses(circle->sense, cylinder->sense);
            code = points.count > 0 ? ICS_intersections : ICS_nointersection;
            break;
        case CIRCLE_nt: code = frame.project_and_process(&points, start->curve, cylinder_node); break;
        case ELLIPSE_nt:
            code = frame.too_thin(cylinder) ? ICS_failure
                                            : frame.project_and_process(&points, start->curve, cylinder_node);
            break;
        default: code = ICS_failure; break;
        }
    }
    if (code == ICS_failure) {
        // Points collected before the failure are dropped, because the general method finds the
        // hits anew and writes them to results itself; keeping both could report a hit twice.
        points.free_all();
        const box b = piece_box_or_size(null_box, start, end, routine);
        return ICS__general(results, start, end, cylinder_node, b, 2, null_interval, null_interval, 1, nullptr);
    }
    if (code != ICS_intersections) {
        points.free_all();
        return code;
    }
    return points.append_to(results, cylinder_node);
}

ICS_intersect_t ICS__ellipse_cylinder(ICS_results* results, cvec* start, cvec* end, node* cylinder_node)
{
    auto* ellipse = reinterpret_cast<ELLIPSE_s*>(start->curve);
    auto* cylinder = reinterpret_cast<CYLINDER_s*>(cylinder_node);
    collected_points points;
    ICS_intersect_t code;
    {
        conic_frame frame(start->curve, ellipse->centre, cylinder);
        // The same cases as for a circle, except that a failure is returned to the caller instead
        // of being passed on to the general method here.
        switch (frame.projected_type()) {
        case LINE_nt:
            code = ellipse_generators(&points, start, end, cylinder);
            points.adjust_to_senses(ellipse->sense, cylinder->sense);
            break;
        case CIRCLE_nt: code = frame.project_and_process(&points, start->curve, cylinder_node); break;
        case ELLIPSE_nt:
            code = frame.too_thin(cylinder) ? ICS_failure
                                            : frame.project_and_process(&points, start->curve, cylinder_node);
            break;
        default: code = ICS_failure; break;
        }
    }
    // Intersections reported without a collected point become no intersection, so the caller is
    // not told of hits that the list does not hold.
    if (code != ICS_intersections || points.count == 0) {
        points.free_all();
        return code == ICS_intersections ? ICS_nointersection : code;
    }
    return points.append_to(results, cylinder_node);
}

ICS_intersect_t ICS__b_curve_cylinder(ICS_results* results, cvec* start, cvec* end, node* cylinder, box region,
                                      unsigned char partial_check)
{
    const box b = piece_box_or_size(region, start, end, "ICS__b_curve_cylinder");
    // A cheap test before the general method: a curve whose box is clear of the cylinder cannot
    // meet it.
    if (COI_surface_box(cylinder, b, NULL_DOUBLE) == 2) return ICS_nointersection;
    const ICS_intersect_t code =
        ICS__general(results, start, end, cylinder, b, 2, null_interval, null_interval, 1, nullptr);
    // Runs only on request and only when there are hits to look at. It receives the results, while
    // the returned code stays as the general method gave it.
    if (partial_check != 0 && code == ICS_intersections)
        ICS__partial_coi_check(results, start, end, cylinder, file_label);
    return code;
}
