// Boxes of surfaces: the model-space box of a whole surface (`QSU_box`) and
// of the part of it over a parameter rectangle (`QSU_reg_box`), with the
// region record that carries extracted B-surface pieces from one region box
// to the next, the parallelepiped frames of analytic regions, the sweeps of
// spun surfaces and the placement, splitting and extrapolation of
// B-surface regions against their natural ranges; and the finite parameter
// ranges that cover a model box (`QSU_finite_uv_range`), which follow an
// offset's underlying surfaces at most 16 deep.
//
// Invariants:
// - A status 0 or 1 comes with a finite box; status 2 with the null box
//   (region boxes answer 0 or 2 only).
// - The whole box of a B-surface over its natural ranges is cached in
//   `SURFACE_DATA.bx`; every store into that permanent node is logged for
//   rollback first. A box over extended ranges is never cached.
// - A region record's extraction key (surface, u, v) is written only after
//   a successful extraction into its data, and its data is large enough
//   for every region of the surface it is used on: a record that meets a
//   larger B-surface gets fresh data before extracting.
#include "kernel/geometry/qsu.h"

#include "kernel/base/pth.h"
#include "kernel/construct/bsu.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/pwl.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_BOX_PROPERTY";
constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;
constexpr double one_over_two_pi = 0.15915494309189535;
constexpr double one_over_pi = 0.3183098861837907;
constexpr double two_over_pi = 0.6366197723675814;
// Used by `relatively_equal`, which `QSU__b_surf_extension_box` uses to match its clamped ranges
// with the key of the record. The test of `QSU__region_holds` is absolute instead, within
// `RES_angular`.
constexpr double relative_equal = 1.5987211554602254e-14;
constexpr int pwl_approximation_eph = 91;

// A null node gives 0 instead of reaching `DS_node_type`, so a pointer that may be null, such as a
// section or profile passed to `line_of`, can be tested for its kind directly.
int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

// The two bound accessors return references, so loops over k can change a box in place, as `grow`
// and `offset_by_normals` do. Any k other than 0 or 1 means z.
double& axis_low(box& b, int k) { return k == 0 ? b.x.low : (k == 1 ? b.y.low : b.z.low); }
double& axis_high(box& b, int k) { return k == 0 ? b.x.high : (k == 1 ? b.y.high : b.z.high); }
double component(const vector& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }
void set_component(vector& v, int k, double value) { (k == 0 ? v.x : (k == 1 ? v.y : v.z)) = value; }

// Clears components smaller than `RES_small` in a difference of points, so that rounding noise
// does not enter the squared length which the callers then compare with a squared tolerance.
vector snapped(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

// Tests one bound alone, so code that clears a box has to assign the whole `null_box` and code
// that fills one has to set x.low.
bool box_is_null(const box& b) { return b.x.low == NULL_DOUBLE; }

// Lowers every low bound and raises every high bound by m (a null box stays
// null).
void grow(box& b, double m)
{
    // Without this test the null double itself would be shifted, and the box might no longer
    // compare as null.
    if (box_is_null(b)) return;
    for (int k = 0; k < 3; ++k) {
        axis_low(b, k) -= m;
        axis_high(b, k) += m;
    }
}

// Moves the box by the offset times a box of unit normals.
void offset_by_normals(box& b, double offset, box normals)
{
    // Adds the interval product of offset and normals to each axis. The min and max are needed
    // because a negative offset reverses the ends: offset -2 with z normals [0.5, 1] gives p = -1
    // and q = -2, so z.low moves by -2 and z.high by -1.
    for (int k = 0; k < 3; ++k) {
        const double p = offset * axis_low(normals, k);
        const double q = offset * axis_high(normals, k);
        axis_low(b, k) += std::min(p, q);
        axis_high(b, k) += std::max(p, q);
    }
}

// Holds every unit vector, so it stands for the normals when no closer bound has been worked out;
// the box then grows by the full size of the offset on all six sides.
constexpr box unit_cube{{-1.0, 1.0}, {-1.0, 1.0}, {-1.0, 1.0}};

// The list must not be empty, since its first value is read before the loop to seed both ends.
interval hull(std::initializer_list<double> values)
{
    interval out{values.begin()[0], values.begin()[0]};
    for (double v : values) {
        out.low = std::min(out.low, v);
        out.high = std::max(out.high, v);
    }
    return out;
}

// The hull puts the ends back in order when r is negative: -2 times [1, 3] gives [-6, -2].
interval scaled(double r, interval i) { return hull({r * i.low, r * i.high}); }

// ----------------------------------------------------------------- angle extremes

// The range of cos over the angle interval [a, b] (swapped when a > b).
interval cos_range(double a, double b)
{
    if (a > b) std::swap(a, b);
    const double ca = std::cos(a), cb = std::cos(b);
    interval out{std::min(ca, cb), std::max(ca, cb)};
    // The ends give the range unless a turning point lies between them. Cosine peaks at whole
    // turns, so a higher whole-turn count at b than at a means a peak was passed; the next line
    // counts the troughs, half a turn later. For [pi/2, 3pi/2] the trough counts are floor(0.25) =
    // 0 and floor(-0.25) = -1, so the low end becomes -1 while the high end stays near 0.
    if (AGA_floor(b * one_over_two_pi) > AGA_floor(a * one_over_two_pi)) out.high = 1.0;
    if (AGA_floor((b * one_over_pi - 1.0) / 2.0) > AGA_floor((a * one_over_pi - 1.0) / 2.0)) out.low = -1.0;
    return out;
}

// The range of sin over the angle interval [a, b] (swapped when a > b).
interval sin_range(double a, double b)
{
    if (a > b) std::swap(a, b);
    const double sa = std::sin(a), sb = std::sin(b);
    interval out{std::min(sa, sb), std::max(sa, sb)};
    // Works as in `cos_range`, but counted in quarter turns: sine peaks one quarter into each turn
    // and is lowest three quarters in. For [0, pi] the quarter counts are 0 and 2: the peak test
    // compares floor(0.25) = 0 with floor(-0.25) = -1 and sets 1, while the trough test has -1 on
    // both sides and leaves the low end near 0.
    if (AGA_floor((b * two_over_pi - 1.0) / 4.0) > AGA_floor((a * two_over_pi - 1.0) / 4.0)) out.high = 1.0;
    if (AGA_floor((b * two_over_pi - 3.0) / 4.0) > AGA_floor((a * two_over_pi - 3.0) / 4.0)) out.low = -1.0;
    return out;
}

// The angle extremes as the spun-surface sweep computes them (dividing by
// pi and 2 pi rather than multiplying by their reciprocals).
void spun_angle_ranges(interval* cos_out, interval* sin_out, double a, double b)
{
    if (a > b) std::swap(a, b);
    const double ca = std::cos(a), cb = std::cos(b), sa = std::sin(a), sb = std::sin(b);
    *cos_out = {std::min(ca, cb), std::max(ca, cb)};
    *sin_out = {std::min(sa, sb), std::max(sa, sb)};
    // These are the turning-point tests of `cos_range` and `sin_range`. Dividing can round
    // differently from multiplying by a reciprocal, so an end lying right on a turning point may
    // be decided differently here. A full turn [0, 2pi] passes all four tests and gives [-1, 1]
    // twice.
    if (AGA_floor(b / two_pi) > AGA_floor(a / two_pi)) cos_out->high = 1.0;
    if (AGA_floor((b / pi - 1.0) / 2.0) > AGA_floor((a / pi - 1.0) / 2.0)) cos_out->low = -1.0;
    if (AGA_floor((2.0 * b / pi - 1.0) / 4.0) > AGA_floor((2.0 * a / pi - 1.0) / 4.0)) sin_out->high = 1.0;
    if (AGA_floor((2.0 * b / pi - 3.0) / 4.0) > AGA_floor((2.0 * a / pi - 3.0) / 4.0)) sin_out->low = -1.0;
}

// The hull of (r0 or r1) times each end of the range.
interval radial(interval radii, interval range)
{
    // All four products are needed because either interval may hold negative values, as the radii
    // do beyond a cone's apex. Radii [-1, 2] times [0.5, 1] give -0.5, -1, 1 and 2, hence [-1, 2].
    return hull({radii.low * range.low, radii.low * range.high, radii.high * range.low, radii.high * range.high});
}

// ----------------------------------------------------------------- isoparameter curves

// Boxes the isoparameter curve of the surface at the constant value of u
// (`constant_u`) or of v, between low and high of the other parameter:
// true with the box.
bool isoparameter_curve_box(box* out, node* surface, bool constant_u, double value, double low, double high)
{
    cvec start{}, end{};
    bounded_curve piece{};
    // The curve is built as temporary data, and both callers, the special and the corner route of
    // the spun boxes, open a `DS_temp_scope` before coming here. A failure to build the curve or
    // to box it answers false, and the caller then tries its next method.
    if (QCS_parameter_curve(&piece, surface, constant_u ? 0 : 1, value, low, high, DS_temporary, &start, &end) != 0)
        return false;
    return QCU_box(out, &start, &end, false) == 0;
}

}  // namespace

// ===================================================================== region records and frames

QSU_region* QSU_init_region(QSU_region* region)
{
    // Overwrites the fields without reading them, so it can be run on raw memory, as
    // `QSU_create_region` does. A record that already owns data must go through `QSU_free_region`
    // first, or that data is lost.
    region->u = null_interval;
    region->v = null_interval;
    region->surface = nullptr;
    region->data = nullptr;
    region->n_vertex_doubles = 0;
    region->n_u_knots = 0;
    region->n_v_knots = 0;
    return region;
}

void QSU_free_region(QSU_region* region)
{
    // Can be called repeatedly. The key and the capacities stay as they were, but they have no
    // effect once `data` is null: `QSU__region_holds` tests the data first, and
    // `make_sure_of_extraction_data` clears the surface key before it makes new data.
    if (region->data == nullptr) return;
    BGE_free_nurbs_surf(region->data);
    region->data = nullptr;
}

QSU_region* QSU_create_region()
{
    auto* region = static_cast<QSU_region*>(DS_alloc(sizeof(QSU_region), 2, nullptr));
    return QSU_init_region(region);
}

void QSU_delete_region(QSU_region* region)
{
    // The extraction data is a separate allocation owned by the record, so it has to go before the
    // record that points to it.
    QSU_free_region(region);
    DS_free(region);
}

// A plane needs two axes, so kind is 2 and the third axis and range are left unset;
// `QSU__region_frame_box` looks at the kind before it reads them. The frame's ranges are u and v
// themselves.
void QSU_plane_region_frame(QSU_region_frame* frame, const PLANE_s* plane, interval u, interval v)
{
    frame->axis[0] = plane->x_axis;
    frame->axis[1] = cross(plane->normal, plane->x_axis);
    frame->range[0] = u;
    frame->range[1] = v;
    frame->origin = plane->pvec;
    frame->kind = 2;
}

// The frame's first slot runs along the cylinder axis and holds v; the other two hold r cos u and
// r sin u. The frame therefore encloses the arc by a rectangle: radius 2 with u in [0, pi/2] gives
// [0, 2] in both cross directions.
void QSU_cylinder_region_frame(QSU_region_frame* frame, const CYLINDER_s* cylinder, interval u, interval v)
{
    frame->axis[0] = cylinder->axis;
    frame->axis[1] = cylinder->x_axis;
    frame->axis[2] = cross(cylinder->axis, cylinder->x_axis);
    frame->range[0] = v;
    frame->range[1] = scaled(cylinder->radius, cos_range(u.low, u.high));
    frame->range[2] = scaled(cylinder->radius, sin_range(u.low, u.high));
    frame->origin = cylinder->pvec;
    frame->kind = 3;
}

void QSU_cone_region_frame(QSU_region_frame* frame, const CONE_s* cone, interval u, interval v)
{
    // The radius changes by the tangent of the half angle per unit of v along the axis. A v beyond
    // the apex gives a negative radius: radius 1 and slope 1 over v in [-3, 1] give radii from -2
    // to 2. `radial` copes with this, so the range is not clipped at the apex.
    const double slope = cone->sin_half_angle / cone->cos_half_angle;
    const interval radii{cone->radius + slope * v.low, cone->radius + slope * v.high};
    frame->axis[0] = cone->axis;
    frame->axis[1] = cone->x_axis;
    frame->axis[2] = cross(cone->axis, cone->x_axis);
    frame->range[0] = v;
    frame->range[1] = radial(radii, cos_range(u.low, u.high));
    frame->range[2] = radial(radii, sin_range(u.low, u.high));
    frame->origin = cone->pvec;
    frame->kind = 3;
}

void QSU_sphere_region_frame(QSU_region_frame* frame, const SPHERE_s* sphere, interval u, interval v)
{
    // Here v is the latitude: r cos v is the distance from the axis, which then scales the u
    // ranges, and r sin v is the height along the axis. Both cross ranges use the extreme
    // distances, so the frame encloses the region and need not fit it tightly.
    const interval radii = scaled(sphere->radius, cos_range(v.low, v.high));
    frame->axis[0] = sphere->axis;
    frame->axis[1] = sphere->x_axis;
    frame->axis[2] = cross(sphere->axis, sphere->x_axis);
    frame->range[0] = scaled(sphere->radius, sin_range(v.low, v.high));
    frame->range[1] = radial(radii, cos_range(u.low, u.high));
    frame->range[2] = radial(radii, sin_range(u.low, u.high));
    frame->origin = sphere->centre;
    frame->kind = 3;
}

void QSU_torus_region_frame(QSU_region_frame* frame, const TORUS_s* torus, interval u, interval v)
{
    // The distance from the axis is the major radius plus the minor radius times cos v. When the
    // major radius is negative that distance can take either sign, which the four products in
    // `radial` allow for.
    const interval tube = cos_range(v.low, v.high);
    const interval radii{torus->major_radius + torus->minor_radius * tube.low,
                         torus->major_radius + torus->minor_radius * tube.high};
    frame->axis[0] = torus->axis;
    frame->axis[1] = torus->x_axis;
    frame->axis[2] = cross(torus->axis, torus->x_axis);
    frame->range[0] = scaled(torus->minor_radius, sin_range(v.low, v.high));
    frame->range[1] = radial(radii, cos_range(u.low, u.high));
    frame->range[2] = radial(radii, sin_range(u.low, u.high));
    frame->origin = torus->centre;
    frame->kind = 3;
}

box QSU__region_frame_box(const QSU_region_frame* frame)
{
    // Eight corners is the largest case, a frame of kind 3; kind 2 fills four. The range pointers
    // read an interval as two consecutive doubles, index 0 the low end and 1 the high, so this
    // loop depends on `interval` keeping its ends next to each other in that order.
    vector corners[8];
    int count = 0;
    const double* r0 = &frame->range[0].low;
    const double* r1 = &frame->range[1].low;
    const double* r2 = &frame->range[2].low;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const vector flat = frame->origin + r0[i] * frame->axis[0] + r1[j] * frame->axis[1];
            if (frame->kind == 2) {
                corners[count++] = flat;
                continue;
            }
            for (int k = 0; k < 2; ++k) corners[count++] = flat + r2[k] * frame->axis[2];
        }
    box out = null_box;
    MAT_box_add_points(out, corners, count);
    return out;
}

// ===================================================================== spun surfaces

void QSU__box_corner_points(vector* points, int* count, const box& b)
{
    // Reduces the box to the fewest points that span it, treating a direction no longer than the
    // linear precision as flat. The caller's array must have room for eight points. Fewer points
    // matter because `QSU__revolve_points_box` does the full arc work for each one.
    const double tol = RES_linear();
    const bool open[3] = {std::fabs(b.x.high - b.x.low) > tol, std::fabs(b.y.high - b.y.low) > tol,
                          std::fabs(b.z.high - b.z.low) > tol};
    const int n_open = int(open[0]) + int(open[1]) + int(open[2]);
    const vector low{b.x.low, b.y.low, b.z.low}, high{b.x.high, b.y.high, b.z.high};
    switch (n_open) {
    case 0: {
        const vector d = snapped(high - low);
        // Three flat directions can still add up to a diagonal beyond the tolerance: extents of
        // 0.8 tol each give about 1.39 tol. The two end corners are then kept; otherwise the
        // midpoint stands for the whole box.
        if (dot(d, d) > tol * tol) {
            points[0] = low;
            points[1] = high;
            *count = 2;
        } else {
            points[0] = 0.5 * (low + high);
            *count = 1;
        }
        return;
    }
    case 1:
        points[0] = low;
        points[1] = high;
        *count = 2;
        return;
    case 2:
        points[0] = low;
        points[1] = high;
        // Low and high are opposite corners of the flat rectangle, and these are the other two.
        // With z flat they differ in x and y. Otherwise z is open and is paired with whichever of
        // x and y is open too, the flat one changing by no more than the tolerance.
        if (!open[2]) {
            points[2] = {b.x.high, b.y.low, b.z.low};
            points[3] = {b.x.low, b.y.high, b.z.high};
        } else {
            points[2] = {b.x.low, b.y.low, b.z.high};
            points[3] = {b.x.high, b.y.high, b.z.low};
        }
        *count = 4;
        return;
    default:
        *count = 0;
        for (double x : {b.x.low, b.x.high})
            for (double y : {b.y.low, b.y.high})
                for (double z : {b.z.low, b.z.high}) points[(*count)++] = {x, y, z};
        return;
    }
}

void QSU__arc_extremes_box(box* out, const double* axis_squares, double rho, double w, vector centre, vector e1,
                           vector e2, vector start)
{
    const double angular = RES_angular();
    // Both points begin at the arc's start and have single coordinates replaced by extremes, so
    // they may mix coordinates of different arc points and need not lie on the arc. That is sound
    // because a box takes each coordinate by itself, and an axis with no extreme inside the arc
    // keeps the start's value.
    vector high_point = start, low_point = start;
    bool high_set = false, low_set = false;
    const auto arc_point = [&](double t) { return centre + rho * (std::cos(t) * e1 + std::sin(t) * e2); };
    for (int k = 0; k < 3; ++k) {
        // This is the squared part of the unit axis outside direction k. When it is practically
        // zero the rotation axis runs along k, coordinate k does not change during the turn, and
        // the angle below would be taken from two near-zero numbers.
        const double others = axis_squares[(k + 1) % 3] + axis_squares[(k + 2) % 3];
        if (others <= 1e-22) continue;
        // Coordinate k along the arc is greatest at t1 and least half a turn later. `atan2`
        // answers in (-pi, pi], so t2 is formed before t1 is shifted, which leaves both within one
        // turn from the start. With t1 = -pi/2, t2 is pi/2 and t1 becomes 3pi/2; an arc with w =
        // pi then reaches the least point but not the greatest.
        double t1 = std::atan2(component(e2, k), component(e1, k));
        const double t2 = t1 + pi;
        if (t1 < -angular) t1 += two_pi;
        const vector q1 = arc_point(t1), q2 = arc_point(t2);
        const bool t1_in = t1 - w <= angular, t2_in = t2 - w <= angular;
        if (component(q2, k) <= component(q1, k)) {
            if (t1_in) set_component(high_point, k, component(q1, k)), high_set = true;
            if (t2_in) set_component(low_point, k, component(q2, k)), low_set = true;
        } else {
            // Rounding made the point meant to be least the greater one: the
            // two swap roles.
            if (t1_in) set_component(low_point, k, component(q1, k)), low_set = true;
            if (t2_in) set_component(high_point, k, component(q2, k)), high_set = true;
        }
    }
    if (low_set) MAT_box_add_point(*out, low_point);
    if (high_set) MAT_box_add_point(*out, high_point);
}

void QSU__revolve_points_box(box* out, const vector* points, int count, vector root, vector axis, double w)
{
    const double squares[3] = {axis.x * axis.x, axis.y * axis.y, axis.z * axis.z};
    for (int i = 0; i < count; ++i) {
        // Each point turns on a circle about its foot on the axis, from angle 0 at the point
        // itself to w, in the right-handed sense given by e2 = axis x e1. The end point and the
        // extremes in between are added, but not the start points, so the box must already hold
        // them.
        const vector foot = MAT_project_point_on_line(points[i], root, axis);
        const vector d = points[i] - foot;
        const double rho = std::sqrt(dot(d, d));
        // A point on the axis does not move, and dividing by its tiny distance would give a
        // meaningless direction.
        if (rho <= RES_linear()) continue;
        const vector e1 = (1.0 / rho) * d;
        const vector e2 = MAT_normalise(cross(axis, e1));
        MAT_box_add_point(*out, foot + rho * (std::cos(w) * e1 + std::sin(w) * e2));
        QSU__arc_extremes_box(out, squares, rho, w, foot, e1, e2, points[i]);
    }
}

bool QSU__sweep_box_about_axis(box* out, const SPUN_SURF_s* spun, double v_low, double v_high)
{
    // On entry the box must hold the profile at v_low; it is then swept by w. Turning the corners
    // is enough: at any angle a coordinate is a linear function over the box, so its extremes are
    // at corners. The corners are copied out first because the box grows while they are being
    // turned.
    const double w = std::fabs(v_high - v_low);
    vector corners[8];
    int count = 0;
    QSU__box_corner_points(corners, &count, *out);
    QSU__revolve_points_box(out, corners, count, spun->base, spun->axis, w);
    return true;
}

bool QSU__spun_reg_box_special(box* out, SPUN_SURF_s* spun, interval u, interval v)
{
    DS_temp_scope frame;
    *out = null_box;
    node* surface = reinterpret_cast<node*>(spun);
    const double angular = RES_angular();
    // The cases with a tight answer come first: a v range of no width is a single placement of the
    // profile, and a u range of no width a single circle. Both are boxed as curves.
    if (!interval_is_null(v) && std::fabs(v.high - v.low) <= angular)
        return isoparameter_curve_box(out, surface, false, v.low, u.low, u.high);
    if (std::fabs(u.high - u.low) <= angular) return isoparameter_curve_box(out, surface, true, u.low, v.low, v.high);
    if (type_of(spun->profile) != LINE_nt) return false;
    // A straight profile makes the surface a family of segments that join the circles at the two
    // ends of the u range. Each point then lies between two points of those circles, so the box of
    // both circles holds the whole piece.
    box first = null_box, second = null_box;
    if (!isoparameter_curve_box(&first, surface, true, u.low, v.low, v.high)) return false;
    if (!isoparameter_curve_box(&second, surface, true, u.high, v.low, v.high)) return false;
    const box both[2] = {first, second};
    MAT_box_of_boxes(*out, both, 2);
    return true;
}

bool QSU__spun_reg_box_by_corners(box* out, SPUN_SURF_s* spun, interval u, interval v)
{
    DS_temp_scope frame;
    *out = null_box;
    // The profile is taken at v.low, not at angle 0, so that the sweep by the width of v ends at
    // v.high.
    if (!isoparameter_curve_box(out, reinterpret_cast<node*>(spun), false, v.low, u.low, u.high)) return false;
    return QSU__sweep_box_about_axis(out, spun, v.low, v.high);
}

// The coarse bound: the sphere round the profile piece's box swept about
// the axis. False when the profile piece has no box.
static bool QSU__spun_sphere_sweep(box* out, const SPUN_SURF_s* spun, interval u, interval v)
{
    box profile = null_box;
    QCU_reg_box(&profile, spun->profile, u.low, u.high, false, nullptr);
    // A profile piece that could not be boxed has nothing to sweep.
    if (box_is_null(profile) || profile.x.high == NULL_DOUBLE) return false;
    const vector low{profile.x.low, profile.y.low, profile.z.low}, high{profile.x.high, profile.y.high, profile.z.high};
    const vector c = 0.5 * (low + high);
    const vector diagonal = high - low;
    const double r = 0.5 * std::sqrt(dot(diagonal, diagonal));
    const vector d = c - spun->base;
    // With a unit axis, axis x d is as long as the centre's distance from the axis and points
    // along the turn. When it vanishes, the centre is on the axis, the sphere turns into itself,
    // and its own box is the answer.
    const vector x = snapped(cross(spun->axis, d));
    if (dot(x, x) <= RES_linear() * RES_linear()) {
        *out = {{c.x - r, c.x + r}, {c.y - r, c.y + r}, {c.z - r, c.z + r}};
        return true;
    }
    // This is the part of d at right angles to the axis, so c - e1 is the foot of the centre on
    // the axis. The centre travels on c0 + cos v e1 + sin v x. The four combinations of extreme
    // cosine and sine enclose that path, and growing by r then takes in the sphere.
    const vector e1 = cross(x, spun->axis);
    const vector c0 = c - e1;
    interval cos_v{}, sin_v{};
    spun_angle_ranges(&cos_v, &sin_v, v.low, v.high);
    vector points[4];
    int n = 0;
    for (double cv : {cos_v.low, cos_v.high})
        for (double sv : {sin_v.low, sin_v.high}) points[n++] = c0 + cv * e1 + sv * x;
    MAT_box_add_points(*out, points, 4);
    grow(*out, r);
    return true;
}

int QSU__spun_reg_box(box* out, SPUN_SURF_s* spun, interval u, interval v)
{
    if (u.low == NULL_DOUBLE || u.high == NULL_DOUBLE) return 2;
    // The methods run from the tightest to the coarsest, each used when the one before answers
    // false. A failed attempt may have left something in the box, so it is made null again before
    // the sphere bound, which adds points to what it is given.
    if (QSU__spun_reg_box_special(out, spun, u, v)) return 0;
    if (QSU__spun_reg_box_by_corners(out, spun, u, v)) return 0;
    *out = null_box;
    return QSU__spun_sphere_sweep(out, spun, u, v) ? 0 : 2;
}

// ===================================================================== whole-surface boxes

namespace {

// What `QSU__pe_patch_box_cb` needs while the patches are visited: the region, whether each of its
// ranges is as short as the angular precision, and the box that gathers the patch boxes. `out`
// points at the caller's box, which must be null at the start.
struct patch_box_context {
    box* out;
    interval u;
    bool u_point;
    interval v;
    bool v_point;
};

box torus_box(const TORUS_s* torus)
{
    const vector a = torus->axis, x = torus->x_axis, y = cross(a, x);
    const double R = torus->major_radius, r = torus->minor_radius;
    box out{};
    double apex = NULL_DOUBLE;
    for (int k = 0; k < 3; ++k) {
        const double ak = component(a, k), in_plane = std::sqrt(component(x, k) * component(x, k) +
                                                                component(y, k) * component(y, k));
        double h;
        // For a positive major radius the torus is a ball of radius r carried round a circle, so
        // the half extent is the circle's extent plus r. Otherwise the surface is a spindle, and
        // its extreme in direction k is either an apex on the axis or a point on the rounded side.
        if (R > 0.0) {
            h = R * in_plane + r;
        } else if ((R / r) * (R / r) >= 1.0 - ak * ak) {
            if (apex == NULL_DOUBLE) apex = AGA_sqrt(r * r - R * R);
            h = std::fabs(ak * apex);
        } else {
            h = r - std::fabs(R) * in_plane;
        }
        axis_low(out, k) = component(torus->centre, k) - h;
        axis_high(out, k) = component(torus->centre, k) + h;
    }
    return out;
}

int blended_edge_box(box* out, BLENDED_EDGE_s* blend)
{
    *out = null_box;
    if (blend->spine == nullptr) return 2;
    const int kind = QCU_classify_curve(blend->spine);
    // An unbounded spine has no finite box, and an unrecognised one cannot be judged, so both
    // answer 2 before the spine is bounded at its ends.
    if (kind == QCU_unbounded || kind == QCU_unrecognised) return 2;
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, blend->spine);
    if (QCU_box(out, &start, &end, false) != 0) {
        *out = null_box;
        return 2;
    }
    // The spine's box is enlarged by the larger of the two ranges, taken without sign, on every
    // side. The bound does not look at the faces or the cross section, hence status 1 and not 0.
    grow(*out, std::max(std::fabs(blend->range[0]), std::fabs(blend->range[1])));
    return 1;
}

int offset_surface_box(box* out, OFFSET_SURF_s* offset)
{
    const int status = QSU_box(out, offset->surface);
    if (status == 2) return 2;
    const double e = std::min({std::fabs(out->x.high - out->x.low), std::fabs(out->y.high - out->y.low),
                               std::fabs(out->z.high - out->z.low)});
    box normals = unit_cube;
    // The bound on the normals is sought when the thinnest side of the box is at most ten times
    // the offset: for an offset of 2, a side of 20 or less. For a box larger than that, moving
    // each side by the full offset adds little in proportion. Offsets of spun surfaces keep the
    // unit cube at any size.
    if (e <= std::fabs(10.0 * offset->offset) && type_of(offset->surface) != SPUN_SURF_nt)
        QSU_normal_box(&normals, *out, offset->surface);
    offset_by_normals(*out, offset->offset, normals);
    return status;
}

int cps_box(box* out, CPS_s* cps)
{
    // One temporary PARASURF serves for the whole grid: it starts on patch (0, 0) and has its
    // column and row rewritten for the rest. Without a Bezier form both counts are 0, the loop
    // does not run, and the box from the first call stands.
    PARASURF_s* patch = GDS_create_parasurf(cps, 0, 0, cps->sense, 3);
    QSU_parasurf_box(out, patch);
    const BEZIER_SURF_s* bezier = cps->bezier;
    const int columns = bezier == nullptr ? 0 : bezier->col_count;
    const int rows = bezier == nullptr ? 0 : bezier->row_count;
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j) {
            // Patch (0, 0) was boxed before the loop.
            if (i == 0 && j == 0) continue;
            // The node is changed in place, so it is offered to the rollback log before its
            // indices are overwritten.
            DS_log_if_old(reinterpret_cast<node*>(patch));
            patch->col = i;
            patch->row = j;
            box boxes[2] = {*out, null_box};
            QSU_parasurf_box(&boxes[1], patch);
            MAT_box_of_boxes(*out, boxes, 2);
        }
    DS_free(patch);
    return 0;
}

int b_surface_box(box* out, B_SURFACE_s* b)
{
    // A B-surface without its spline data has nothing to box.
    if (b->nurbs == nullptr) return 2;
    node* surface = reinterpret_cast<node*>(b);
    const bool extended = QSU_b_surface_intervals(b);
    SURFACE_DATA_s* data = QSU_b_surf_init_data(b);
    *out = data->bx;
    // An extended surface is boxed over its extended ranges, and a success returns at the test
    // below without storing anything. On failure the cached box is put back, and if that is null
    // the ordinary box is worked out as for a surface without extension.
    if (extended && !interval_is_null(data->uint) && !interval_is_null(data->vint)) {
        if (QSU_reg_box(out, nullptr, surface, data->extended_uint, data->extended_vint, 0) != 0) {
            ERR_report(module_name, file_label, "QSU_box", ERR_warning, 0,
                       "QSU_reg_box fails for implicitly extended bsurf. Using non-extended box");
            *out = data->bx;
        }
    }
    if (out->x.low != NULL_DOUBLE) return 0;
    if (BSU_box(out, b->nurbs, NULL_INT, NULL_INT, NULL_INT, NULL_INT) != 0) {
        *out = null_box;
        return 2;
    }
    DS_log_if_old(reinterpret_cast<node*>(data));
    data->bx = *out;
    return 0;
}

}  // namespace

int QSU__pe_patch_box_cb(node* patch, double a, double b, double c, double d, int, int, int, void* data)
{
    auto* context = static_cast<patch_box_context*>(data);
    const double angular = RES_angular();
    // Patches that merely share an edge with the region do not count, which keeps neighbours from
    // enlarging the box. A region of no width needs the second test: at 0.5 neither [0, 0.5] nor
    // [0.5, 1] overlaps it strictly, yet both touch it and both are taken.
    const auto meets = [angular](double lo, double hi, interval region, bool point) {
        if (lo < region.high && hi > region.low) return true;
        return point && (std::fabs(region.low - lo) <= angular || std::fabs(region.high - hi) <= angular);
    };
    if (meets(a, b, context->u, context->u_point) && meets(c, d, context->v, context->v_point)) {
        const box boxes[2] = {reinterpret_cast<BASIC_PATCH_s*>(patch)->patch_box, *context->out};
        MAT_box_of_boxes(*context->out, boxes, 2);
    }
    return 1;
}

namespace {

int pe_surface_box(box* out, PE_SURF_s* pe, interval u, interval v)
{
    const double angular = RES_angular();
    *out = null_box;
    // Boxes the patches of the approximation held in `pe->approx`, not the evaluator itself. A
    // region that meets no patch leaves the box null with answer 0, which `QSU_reg_box` turns into
    // status 2.
    patch_box_context context{out, u, std::fabs(u.high - u.low) <= angular, v, std::fabs(v.high - v.low) <= angular};
    if (QSU_all_basic_patches_do(pe->approx, 4, 4, 3, u.low, u.high, v.low, v.high, QSU__pe_patch_box_cb,
                                 &context) == 2) {
        *out = null_box;
        return 2;
    }
    return 0;
}

}  // namespace

int QSU_box(box* out, node* surface)
{
    *out = null_box;
    // Planes, cylinders, cones and swept surfaces answer 2 without being examined, since they have
    // no box when taken whole; `QSU_reg_box` over a finite rectangle is the way to box them. A
    // null surface has type 0 and ends in the report at the bottom.
    switch (type_of(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SWEPT_SURF_nt: return 2;
    case SPHERE_nt: {
        const auto* sphere = reinterpret_cast<const SPHERE_s*>(surface);
        const vector c = sphere->centre;
        const double r = sphere->radius;
        *out = {{c.x - r, c.x + r}, {c.y - r, c.y + r}, {c.z - r, c.z + r}};
        return 1;
    }
    case TORUS_nt: *out = torus_box(reinterpret_cast<const TORUS_s*>(surface)); return 1;
    case BLENDED_EDGE_nt: return blended_edge_box(out, reinterpret_cast<BLENDED_EDGE_s*>(surface));
    case OFFSET_SURF_nt: return offset_surface_box(out, reinterpret_cast<OFFSET_SURF_s*>(surface));
    case PARASURF_nt: QSU_parasurf_box(out, reinterpret_cast<PARASURF_s*>(surface)); return 0;
    case SPUN_SURF_nt: {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        // The natural ranges go to the region routine, which answers 2 when an end of u is null. A
        // box found this way is reported as 1.
        return QSU__spun_reg_box(out, reinterpret_cast<SPUN_SURF_s*>(surface), space.u, space.v) == 0 ? 1 : 2;
    }
    case CPS_nt: return cps_box(out, reinterpret_cast<CPS_s*>(surface));
    case PE_SURF_nt:
        return pe_surface_box(out, reinterpret_cast<PE_SURF_s*>(surface), {0.0, 1.0}, {0.0, 1.0}) == 2 ? 2 : 1;
    case B_SURFACE_nt: return b_surface_box(out, reinterpret_cast<B_SURFACE_s*>(surface));
    default:
        ERR_report(module_name, file_label, "QSU_box", ERR_mild_internal, 0, "received unknown surface;- $node\n",
                   surface);
        return 2;
    }
}

// ===================================================================== B-surface regions

namespace {

// sgn within the angular precision.
int side_sign(double x, double t) { return std::fabs(x) <= t ? 0 : (x > 0.0 ? 1 : -1); }

// Places [a, b] against one direction's natural range [L, H]; periodic when
// `periodic`. Writes the two sides and moves the ends.
void place_direction(int sides[2], interval* range, interval natural, bool periodic)
{
    // Each side is -1 below the natural range, 1 above it and 0 inside. With natural range [0, 1],
    // the range [0.5, 1.5] gives sides 0 and 1, so it crosses the high boundary. [1, 2] gives 1
    // and 1: it only touches the boundary, and its low end counts as beyond, which marks the whole
    // range as outside.
    const double t = RES_angular();
    const double L = natural.low, H = natural.high;
    if (range->low == NULL_DOUBLE) *range = natural;
    double a = range->low, b = range->high;
    if (!periodic) {
        if (std::fabs(b - a) > t) {
            int low = side_sign(a - L, t);
            if (low == 1) {
                const int s = side_sign(a - H, t);
                low = s == 0 ? 1 : (s == -1 ? 0 : s);
            }
            int high = side_sign(b - H, t);
            if (high == -1) {
                const int s = side_sign(b - L, t);
                high = s == 0 ? -1 : (s == 1 ? 0 : s);
            }
            sides[0] = low;
            sides[1] = high;
        } else {
            // A range of no width has one place, so both sides agree. Unlike the low end of a
            // longer range, a point on the high boundary counts as inside and is evaluated as an
            // ordinary point of the surface.
            int low = side_sign(a - L, t);
            if (low == 1) {
                const int s = side_sign(a - H, t);
                low = s == -1 ? 0 : s;
            }
            sides[0] = sides[1] = low;
        }
    } else {
        const double P = H - L;
        // A range as long as the period covers everything, so its starting position does not
        // matter and the natural range replaces it.
        if ((b - a) - P >= -t) {
            a = L;
            b = H;
            sides[0] = sides[1] = 0;
        } else {
            // Moves the range by whole periods until its low end lies in the natural range. With
            // natural range [0, 4], [9, 11] is shifted by 8 to [1, 3], and [-1, 1] by 4 to [3, 5].
            // The second keeps high side 1, and `b_surface_boxing` later splits it at the seam.
            if (a > H) {
                const double shift = P * AGA_floor((a - L) / P);
                a -= shift;
                b -= shift;
            } else if (a < L) {
                const double shift = P * (AGA_floor((L - a) / P) + 1.0);
                a += shift;
                b += shift;
            }
            // A low end on the seam would leave nothing before it, so the range restarts at the
            // low boundary. This also picks up a low end that lay a whole number of periods below:
            // -4 is moved by 8 to 4, and from there to 0.
            if (std::fabs(H - a) <= t) {
                a = L;
                b -= P;
            }
            sides[0] = 0;
            const int s = side_sign(b - H, t);
            sides[1] = s == -1 ? 0 : s;
        }
    }
    // Ends within the angular precision of a boundary are put exactly on it, so the extraction and
    // the comparison of keys do not see tiny overshoots.
    if (std::fabs(L - a) <= t) a = L;
    if (std::fabs(H - b) <= t) b = H;
    *range = {a, b};
}

// Whether two numbers agree within the relative tolerance.
bool relatively_equal(double a, double b)
{
    // The larger magnitude becomes the divisor. Equal magnitudes are settled before the division,
    // so two zeros agree without dividing by zero, and x does not agree with -x.
    if (std::fabs(a) < std::fabs(b)) std::swap(a, b);
    if (std::fabs(a) == std::fabs(b)) return a == b;
    return std::fabs(1.0 - b / a) <= relative_equal;
}

// The extraction capacities a record needs for any region of the data.
struct capacities {
    int vertex_doubles, u_knots, v_knots;
};

capacities capacities_for(const NURBS_SURF_s* nurbs)
{
    // Room is left for twice the degree in extra vertices in each direction and for two extra
    // knots. A bicubic net of 4 by 4 vertices in dimension 3 asks for (4 + 6) * (4 + 6) * 3 = 300
    // doubles.
    return {(nurbs->n_u_vertices + 2 * nurbs->u_degree) * (nurbs->n_v_vertices + 2 * nurbs->v_degree) *
                nurbs->vertex_dim,
            nurbs->n_u_knots + 2, nurbs->n_v_knots + 2};
}

// Gives the record extraction data large enough for the surface: data made
// for a smaller surface is freed and made again.
void make_sure_of_extraction_data(QSU_region* region, const NURBS_SURF_s* nurbs)
{
    const capacities need = capacities_for(nurbs);
    // All three capacities have to suffice, since a surface may need fewer vertices but more knots
    // than the last one. Data that is large enough is kept together with its key, so an earlier
    // extraction can still be used.
    if (region->data != nullptr && region->n_vertex_doubles >= need.vertex_doubles &&
        region->n_u_knots >= need.u_knots && region->n_v_knots >= need.v_knots)
        return;
    QSU_free_region(region);
    // The new data holds no extraction yet; clearing the surface stops the old key from matching
    // it.
    region->surface = nullptr;
    region->data = BGE_create_nurbs_surf(need.vertex_doubles, need.u_knots, need.v_knots);
    region->n_vertex_doubles = need.vertex_doubles;
    region->n_u_knots = need.u_knots;
    region->n_v_knots = need.v_knots;
}

// Extracts the region into the record's data and keys it: false when the
// extraction gave nothing.
bool extract_into(QSU_region* region, B_SURFACE_s* b, interval u, interval v)
{
    if (BSU_extract_region(region->data, b->nurbs, u.low, u.high, v.low, v.high, true, region->data,
                           region->n_vertex_doubles, region->n_u_knots, region->n_v_knots) == 1)
        return false;
    region->u = u;
    region->v = v;
    region->surface = reinterpret_cast<node*>(b);
    return true;
}

// The knot index at or below the low end (`low`) or the first at or above the
// high end.
int knot_index(const NURBS_SURF_s* nurbs, bool in_u, double t, bool low)
{
    const KNOT_SET_s* knots = in_u ? nurbs->u_knots : nurbs->v_knots;
    const int count = in_u ? nurbs->n_u_knots : nurbs->n_v_knots;
    int index = 0;
    const bool on_knot = BGE_locate_knot(&index, knots->knots, count, t);
    // A value between two knots is located at the knot above it, which already suits the high end.
    // The low end steps back by one, so that the spans chosen cover the range on both sides.
    if (low && !on_knot) --index;
    return index;
}

}  // namespace

void QSU__vertex_point_weight(vector* point, double* weight, const double* vertex, int dimension, bool rational)
{
    // Without weights the missing coordinates are 0 and the weight is 1, so callers can use one
    // set of formulas for both kinds of surface.
    if (!rational) {
        *point = {dimension > 0 ? vertex[0] : 0.0, dimension > 1 ? vertex[1] : 0.0, dimension > 2 ? vertex[2] : 0.0};
        *weight = 1.0;
        return;
    }
    // The last of the `dimension` numbers is the weight and the others are coordinates multiplied
    // by it, so the weight must not be zero. The vertex (2, 4, 6, 2) in dimension 4 gives the
    // point (1, 2, 3) with weight 2.
    const double w = vertex[dimension - 1];
    *weight = w;
    if (dimension == 2)
        *point = {vertex[0] / w, 0.0, 0.0};
    else if (dimension == 3)
        *point = {vertex[0] / w, vertex[1] / w, 0.0};
    else
        *point = {vertex[0] / w, vertex[1] / w, vertex[2] / w};
}

bool QSU_b_surf_region_sides(int u_sides[2], int v_sides[2], interval* u, interval* v, const QSU_p_space_class* space)
{
    // Changes the caller's ranges as well as judging them: they come back filled in, moved by
    // whole periods and put on boundaries. Later steps must use these ranges and not the ones
    // first asked for.
    place_direction(u_sides, u, space->u, space->u_start == QSU_periodic);
    place_direction(v_sides, v, space->v, space->v_start == QSU_periodic);
    return u_sides[0] == 0 && u_sides[1] == 0 && v_sides[0] == 0 && v_sides[1] == 0;
}

bool QSU__region_holds(const QSU_region* region, node* surface, interval u, interval v)
{
    // The four ends are compared within the angular precision, so slightly different requests for
    // the same piece share one extraction.
    const double t = RES_angular();
    return region->data != nullptr && region->surface == surface && std::fabs(region->u.low - u.low) <= t &&
           std::fabs(region->u.high - u.high) <= t && std::fabs(region->v.low - v.low) <= t &&
           std::fabs(region->v.high - v.high) <= t;
}

bool QSU__region_extract(QSU_region* region, B_SURFACE_s* surface, interval u, interval v)
{
    // The sizes must be settled before extracting, because `BSU_extract_region` is given the
    // record's data as its storage along with the recorded capacities.
    make_sure_of_extraction_data(region, surface->nurbs);
    return extract_into(region, surface, u, v);
}

void QSU__b_surf_span_range(int* first, int* last, const NURBS_SURF_s* nurbs, bool in_u, interval range)
{
    *first = knot_index(nurbs, in_u, range.low, true);
    *last = knot_index(nurbs, in_u, range.high, false);
}

int QSU__b_surf_reg_box(box* out, QSU_region* region, B_SURFACE_s* b, interval u, interval v, int span_flag)
{
    const double t = RES_angular();
    node* surface = reinterpret_cast<node*>(b);
    const NURBS_SURF_s* nurbs = b->nurbs;
    // An extraction already in the record is preferred even to the whole-span route, since it
    // costs nothing more and fits the region itself.
    const bool hit = QSU__region_holds(region, surface, u, v);
    if (!hit && span_flag == 1) {
        int u0 = 0, u1 = 0, v0 = 0, v1 = 0;
        QSU__b_surf_span_range(&u0, &u1, nurbs, true, u);
        QSU__b_surf_span_range(&v0, &v1, nurbs, false, v);
        // Boxes whole knot spans, which is wider than the region but saves the extraction. It is
        // taken when the covering knots are at least two spans apart in both directions; in a
        // smaller region the surplus would be large in proportion.
        if (u1 - u0 >= 2 && v1 - v0 >= 2) return BSU_box(out, nurbs, u0, u1, v0, v1) == 1 ? 2 : 0;
    }
    const bool u_point = std::fabs(u.high - u.low) <= t, v_point = std::fabs(v.high - v.low) <= t;
    // Ranges too short to extract are treated as points: two of them make a single evaluation, one
    // of them an isoparameter curve boxed over the other range. The midpoint is used as the fixed
    // parameter.
    if (u_point && v_point) {
        svec at{};
        // Statuses 1 and 2 leave the svec empty; 3 only lacks derivatives,
        // of which none are asked.
        const int status = QSU_svec_at_parms(&at, nullptr, 0, 0, 0.5 * (u.low + u.high), 0.5 * (v.low + v.high),
                                             surface, false, false);
        if (status == 1 || status == 2) return 2;
        *out = {{at.pvec.x, at.pvec.x}, {at.pvec.y, at.pvec.y}, {at.pvec.z, at.pvec.z}};
        return 0;
    }
    if (u_point || v_point) {
        node* curve = u_point ? CNS_extracted_curve(surface, 0, 0.5 * (u.low + u.high), false, false, 3)
                              : CNS_extracted_curve(surface, 1, 0.5 * (v.low + v.high), false, false, 3);
        if (curve == nullptr) return 2;
        const interval along = u_point ? v : u;
        const int status = QCU_reg_box(out, curve, along.low, along.high, false, nullptr);
        // The curve is removed after its status has been taken, so a failure to box it does not
        // leave the node behind.
        GDS_delete_node(curve);
        return status == 0 ? 0 : 2;
    }
    // After a hit this keeps the data, because extraction into it for the same surface already
    // required these capacities.
    make_sure_of_extraction_data(region, nurbs);
    if (!hit && !extract_into(region, b, u, v)) return 2;
    return BSU_box(out, region->data, NULL_INT, NULL_INT, NULL_INT, NULL_INT) == 1 ? 2 : 0;
}

int QSU__b_surf_extension_box(box* out, QSU_region* region, B_SURFACE_s* b, interval u, interval v,
                              const int u_sides[2], const int v_sides[2], const QSU_p_space_class* space)
{
    const interval natural_u = space->u, natural_v = space->v;
    const interval region_u = u, region_v = v;
    interval cu = u, cv = v;
    // Each end beyond the range is pulled back to the natural boundary on its side, for the
    // extraction. When both ends lie beyond the same boundary, this yields the whole natural
    // range. The original ends are kept in `region_u` and `region_v` to measure how far out the
    // region goes.
    if (u_sides[0] != 0) cu.low = natural_u.low;
    if (u_sides[1] != 0) cu.high = natural_u.high;
    if (v_sides[0] != 0) cv.low = natural_v.low;
    if (v_sides[1] != 0) cv.high = natural_v.high;

    make_sure_of_extraction_data(region, b->nurbs);
    const bool hit = region->surface == reinterpret_cast<node*>(b) && relatively_equal(region->u.low, cu.low) &&
                     relatively_equal(region->u.high, cu.high) && relatively_equal(region->v.low, cv.low) &&
                     relatively_equal(region->v.high, cv.high);
    // The surface key was cleared if the data had to be made again, so the match has to come after
    // that step. A record already holding the clamped piece is used as it is.
    if (!hit && !extract_into(region, b, cu, cv)) return 2;

    const NURBS_SURF_s* piece = region->data;
    const int nu = piece->n_u_vertices, nv = piece->n_v_vertices, dim = piece->vertex_dim;
    const bool rational = piece->rational;
    std::vector<vector> points(std::size_t(nu) * nv);
    std::vector<double> weights(points.size());
    const double* vertices = piece->bspline_vertices->vertices;
    for (int i = 0; i < nu * nv; ++i)
        QSU__vertex_point_weight(&points[i], &weights[i], vertices + std::size_t(i) * dim, dim, rational);
    // The net is stored with v running fastest: point (i, j) sits at i * nv + j.
    const auto at = [&](int i, int j) { return std::size_t(i) * nv + j; };

    // Factor of a region end beyond the range (0 for an end inside).
    const auto factor = [](double end, int side, const KNOT_SET_s* knots, int n, int p, interval natural) {
        // Turns a distance beyond the range into a multiple of the last net leg: the end
        // derivative of a B-spline is that leg times degree over the end knot span. With a
        // boundary at 1, an end at 1.2, degree 3 and an end span of 0.5, the factor is 0.2 * 3 /
        // 0.5 = 1.2.
        if (side == 0) return 0.0;
        const double* k = knots->knots;
        if (side > 0) return std::fabs((end - natural.high) * p / (k[n - 1] - k[n - 2]));
        return std::fabs((natural.low - end) * p / (k[0] - k[1]));
    };
    const double fu[2] = {factor(region_u.low, u_sides[0], piece->u_knots, piece->n_u_knots, piece->u_degree,
                                 natural_u),
                          factor(region_u.high, u_sides[1], piece->u_knots, piece->n_u_knots, piece->u_degree,
                                 natural_u)};
    const double fv[2] = {factor(region_v.low, v_sides[0], piece->v_knots, piece->n_v_knots, piece->v_degree,
                                 natural_v),
                          factor(region_v.high, v_sides[1], piece->v_knots, piece->n_v_knots, piece->v_degree,
                                 natural_v)};

    // The extrapolated corner point of the net at corner (ci, cj), stepping
    // inwards by (di, dj), with the factors (f, g) of the two ends.
    const auto corner_point = [&](int ci, int cj, int di, int dj, double f, double g) {
        const std::size_t k00 = at(ci, cj), k10 = at(ci + di, cj), k01 = at(ci, cj + dj), k11 = at(ci + di, cj + dj);
        const vector V00 = points[k00], V10 = points[k10], V01 = points[k01], V11 = points[k11];
        const double w00 = weights[k00], w10 = weights[k10], w01 = weights[k01], w11 = weights[k11];
        // The first two terms continue the two net legs that meet at the corner, and the third is
        // the mixed one. With equal weights it reduces to V00 - V10 - V01 + V11 times f g, a
        // bilinear continuation. A zero factor removes its leg, so (0, 0) gives the corner itself.
        return V00 + f * (w10 / w00) * (V00 - V10) + g * (w01 / w00) * (V00 - V01) +
               f * g * ((w10 * w01 / (w00 * w00)) * (2.0 * V00 - V10 - V01) + (w11 / w00) * (V11 - V00));
    };

    const bool u_beyond = u_sides[0] == u_sides[1] && u_sides[0] != 0;
    const bool v_beyond = v_sides[0] == v_sides[1] && v_sides[0] != 0;
    // The continuation needs an inward neighbour in both directions, so a net with a single row or
    // column fails here.
    if (nu < 2 || nv < 2) return 2;
    // Beyond a corner in both directions the region depends on the four net points there alone.
    // Its own corners, one for each pair of end factors, are what goes into the box.
    if (u_beyond && v_beyond) {
        const int ci = u_sides[0] > 0 ? nu - 1 : 0, cj = v_sides[0] > 0 ? nv - 1 : 0;
        const int di = u_sides[0] > 0 ? -1 : 1, dj = v_sides[0] > 0 ? -1 : 1;
        for (double f : fu)
            for (double g : fv) MAT_box_add_point(*out, corner_point(ci, cj, di, dj, f, g));
        return 0;
    }

    // Each end beyond the range: the boundary row (u) or column (v) on the
    // side it lies pushed out by its factor. In the order u low, v low, u
    // high, v high.
    const auto push_row = [&](int i, int inward, double f) {
        // Each boundary point is carried on, away from its inward neighbour, by the factor times
        // the ratio of weights. With equal weights, coordinates 5 on the boundary and 3 inside and
        // a factor of 1.2 give 5 + 1.2 * 2 = 7.4.
        for (int j = 0; j < nv; ++j) {
            const std::size_t k = at(i, j), w = at(i + inward, j);
            MAT_box_add_point(*out, points[k] + f * (weights[w] / weights[k]) * (points[k] - points[w]));
        }
    };
    const auto push_column = [&](int j, int inward, double f) {
        for (int i = 0; i < nu; ++i) {
            const std::size_t k = at(i, j), w = at(i, j + inward);
            MAT_box_add_point(*out, points[k] + f * (weights[w] / weights[k]) * (points[k] - points[w]));
        }
    };
    const auto push_u_end = [&](int side, double f) {
        if (side != 0) push_row(side > 0 ? nu - 1 : 0, side > 0 ? -1 : 1, f);
    };
    const auto push_v_end = [&](int side, double f) {
        if (side != 0) push_column(side > 0 ? nv - 1 : 0, side > 0 ? -1 : 1, f);
    };
    push_u_end(u_sides[0], fu[0]);
    push_v_end(v_sides[0], fv[0]);
    push_u_end(u_sides[1], fu[1]);
    push_v_end(v_sides[1], fv[1]);

    // A region wholly beyond one boundary that also leaves the range across
    // the other direction: the sides alone do not reach the part beyond
    // both boundaries, so the corners of the net on those sides are pushed
    // out as well, by the factors of both ends (0 for an end inside).
    if (u_beyond != v_beyond) {
        // With u wholly above (sides 1, 1) and v crossing its high end (0, 1), the pairs used are
        // the low and the high u end, each with the high v end. The v end inside has side 0 and is
        // skipped.
        for (int su = 0; su < 2; ++su)
            for (int sv = 0; sv < 2; ++sv) {
                const int u_side = u_sides[su], v_side = v_sides[sv];
                if (u_side == 0 || v_side == 0) continue;
                const int ci = u_side > 0 ? nu - 1 : 0, cj = v_side > 0 ? nv - 1 : 0;
                MAT_box_add_point(*out, corner_point(ci, cj, u_side > 0 ? -1 : 1, v_side > 0 ? -1 : 1, fu[su], fv[sv]));
            }
    }
    return 0;
}

int b_surface_boxing(box* out, QSU_region* region, B_SURFACE_s* b, interval u, interval v, int span_flag)
{
    *out = null_box;
    node* surface = reinterpret_cast<node*>(b);
    QSU_p_space_class space{};
    // The region is first placed against the natural ranges. If it lies inside it goes to the
    // ordinary box, and if wholly beyond a boundary in u or v to the extension box. A region that
    // crosses a boundary is cut in two there, and each half comes back through `QSU_reg_box`.
    QSU_classify_p_space(&space, surface);
    int u_sides[2] = {0, 0}, v_sides[2] = {0, 0};
    if (QSU_b_surf_region_sides(u_sides, v_sides, &u, &v, &space))
        return QSU__b_surf_reg_box(out, region, b, u, v, span_flag);

    const bool u_outside = u_sides[0] == u_sides[1] && u_sides[1] != 0;
    const bool v_outside = v_sides[0] == v_sides[1] && v_sides[1] != 0;
    if (u_outside || v_outside)
        return QSU__b_surf_extension_box(out, region, b, u, v, u_sides, v_sides, &space);

    // Splits one crossing direction at the boundary it crosses: false when
    // no rule applies.
    const auto split = [](interval* first, interval* second, interval range, const int sides[2], interval natural,
                          bool periodic) {
        // The periodic case has to be tested first: what passes the seam reappears at the low
        // boundary and is not an extension. With natural range [0, 4], [3, 5] becomes [3, 4] and
        // [0, 1]. Without a period, [-1, 5] is cut at 0 into [-1, 0] and [0, 5], and the second
        // half is cut again at 4 when it comes back.
        const double L = natural.low, H = natural.high;
        if (periodic && sides[1] == 1) {
            *first = {range.low, H};
            *second = {L, L + (range.high - H)};
        } else if (sides[0] == -1) {
            *first = {range.low, L};
            *second = {L, range.high};
        } else if (sides[1] == 1) {
            *first = {range.low, H};
            *second = {H, range.high};
        } else {
            return false;
        }
        return true;
    };
    interval u1 = u, u2 = u, v1 = v, v2 = v;
    // One direction is cut at a time, u first. If v crosses a boundary too, it stays whole in both
    // halves and is cut when they come back.
    if (u_sides[0] != 0 || u_sides[1] != 0) {
        if (!split(&u1, &u2, u, u_sides, space.u, b->nurbs->u_periodic)) {
            ERR_report(module_name, file_label, "b_surface_boxing", ERR_mild_internal, 0, "Unexpected u interval");
            return 2;
        }
    } else if (v_sides[0] == 0 && v_sides[1] == 0) {
        ERR_report(module_name, file_label, "b_surface_boxing", ERR_mild_internal, 0, "Unexpected interval");
        return 2;
    } else if (!split(&v1, &v2, v, v_sides, space.v, b->nurbs->v_periodic)) {
        ERR_report(module_name, file_label, "b_surface_boxing", ERR_mild_internal, 0, "Unexpected v interval");
        return 2;
    }
    const int first = QSU_reg_box(out, region, surface, u1, v1, span_flag);
    // One half alone would be too small a box for the region, so a failure of either half fails
    // the whole and leaves the null box.
    if (first != 0) return first;
    box second_box = null_box;
    const int second = QSU_reg_box(&second_box, region, surface, u2, v2, span_flag);
    if (second != 0) {
        *out = null_box;
        return second;
    }
    MAT_box_unite(*out, second_box);
    return 0;
}

// ===================================================================== region boxes

namespace {

int blended_edge_reg_box(box* out, BLENDED_EDGE_s* blend, interval u)
{
    node* spine = blend->spine;
    if (spine == nullptr) return 2;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, spine);
    const bool periodic = space.start == 0;
    // On a periodic spine, ends that coincide mean either a tiny piece or a whole circuit. The
    // piece counts as tiny when it is less than half the spine's range: for a range of 2pi, a
    // width of 0.001 is boxed as a point, while a width of 2pi is boxed as a curve.
    const bool short_piece = periodic && (space.range.high - space.range.low) > 2.0 * (u.high - u.low);
    cvec low{}, high{};
    for (const auto& [c, t] : {std::pair{&low, u.low}, std::pair{&high, u.high}}) {
        if (QCU_cvec_at_parm(c, nullptr, 0, t, spine) > 2) {
            ERR_report(module_name, file_label, "QSU_reg_box", ERR_warning, 0,
                       "QCU_cvec_at_parm_failure on spine=$node at t=$f", spine, t);
            *out = null_box;
            return 2;
        }
    }
    const vector d = snapped(high.pvec - low.pvec);
    if (dot(d, d) <= RES_linear() * RES_linear() && (!periodic || short_piece)) {
        const vector p = low.pvec;
        *out = {{p.x, p.x}, {p.y, p.y}, {p.z, p.z}};
    } else {
        // The ends are given to `QCU_box` in the order of the curve's own sense, so they are
        // exchanged for a reversed spine. The sense is read through the LINE layout whatever the
        // kind of spine, which relies on curve nodes keeping that field in the same place.
        const bool forward = reinterpret_cast<const LINE_s*>(spine)->sense == '+';
        cvec* first = forward ? &low : &high;
        cvec* last = forward ? &high : &low;
        if (QCU_box(out, first, last, false) != 0) {
            *out = null_box;
            return 2;
        }
    }
    // The v range plays no part: growing by the larger blend range covers the blend's whole cross
    // section along this piece of spine.
    grow(*out, std::max(std::fabs(blend->range[0]), std::fabs(blend->range[1])));
    return 0;
}

// Whether the calling thread's cached approximation of a surface (in the
// node's cache array) was made over a parameter rectangle that holds the
// region, each end within the angular precision. Over a region reaching
// beyond it the approximation's grid would box only the part it covers.
bool approximation_covers(void* approximation, interval u, interval v)
{
    if (approximation == nullptr) return false;
    // The cache holds one slot for each thread, so the calling thread reads its own entry. It may
    // be empty, without geometry, or made for a curve, and none of these can box a surface region.
    const pwl_approximation* mine = static_cast<pwl_approximation* const*>(approximation)[PTH_self()];
    if (mine == nullptr || mine->geometry == nullptr || PWL_is_curve_approximation(mine)) return false;
    const uvbox& made = mine->surface.parameter_box;
    if (interval_is_null(made.u) || interval_is_null(made.v) || made.u.high == NULL_DOUBLE ||
        made.v.high == NULL_DOUBLE)
        return false;
    const double t = RES_angular();
    return made.u.low <= u.low + t && u.high <= made.u.high + t && made.v.low <= v.low + t &&
           v.high <= made.v.high + t;
}

int offset_reg_box(box* out, QSU_region* region, OFFSET_SURF_s* offset, interval u, interval v, int span_flag)
{
    if (QSU_reg_box(out, region, offset->surface, u, v, span_flag) == 2) {
        *out = null_box;
        return 2;
    }
    const double e = std::max({out->x.high - out->x.low, out->y.high - out->y.low, out->z.high - out->z.low});
    box normals = unit_cube;
    // The largest side decides here, while the whole-surface box looks at the smallest. For an
    // offset of 0.5, the normals are bounded when no side of the region's box exceeds 5. If that
    // bound fails the region fails too, instead of falling back on the unit cube.
    if (e <= std::fabs(10.0 * offset->offset)) {
        if (QSU_reg_normal_bound(&normals, region, offset->surface, u, v, span_flag) == 2) {
            *out = null_box;
            return 2;
        }
    }
    offset_by_normals(*out, offset->offset, normals);
    void* approximation = DS_find_ephemeral(offset, pwl_approximation_eph);
    // The approximation serves to tighten the box found above and is not needed for an answer. The
    // cover test must come first: intersecting with the box of a part of the region would cut off
    // the rest.
    if (approximation_covers(approximation, u, v)) {
        box tighter = null_box;
        if (PWL_surface_region_box(&tighter, approximation, u, v)) MAT_box_intersect(*out, *out, tighter);
    }
    return 0;
}

int swept_reg_box(box* out, SWEPT_SURF_s* swept, interval u, interval v)
{
    box section = null_box;
    QCU_reg_box(&section, swept->section, u.low, u.high, false, nullptr);
    // A section piece that could not be boxed has no corners to sweep.
    if (box_is_null(section) || section.x.high == NULL_DOUBLE) return 2;
    vector corners[8];
    int n = 0;
    for (double x : {section.x.low, section.x.high})
        for (double y : {section.y.low, section.y.high})
            for (double z : {section.z.low, section.z.high}) corners[n++] = {x, y, z};
    // Moving the section's box to both ends of the v range is enough, as every point in between
    // lies on a straight segment along the sweep. The points are added to the box passed in, which
    // `QSU_reg_box` has made null.
    for (double t : {v.low, v.high}) {
        vector moved[8];
        for (int i = 0; i < 8; ++i) moved[i] = corners[i] + t * swept->sweep;
        MAT_box_add_points(*out, moved, 8);
    }
    return 0;
}

// Fills a null end of a B-surface's extended intervals as the whole box
// does; false when the surface has no extended range set.
bool extended_region(interval* u, interval* v, B_SURFACE_s* b)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(b);
    if (data->extended_uint.low == NULL_DOUBLE && data->extended_uint.high == NULL_DOUBLE) return false;
    // Fills in the null ends, so it has to run before the intervals are read. Both ranges are then
    // replaced, even if the caller left just one of them null.
    QSU_b_surface_intervals(b);
    *u = data->extended_uint;
    *v = data->extended_vint;
    return true;
}

}  // namespace

int QSU_reg_box(box* out, QSU_region* region, node* surface, interval u, interval v, int span_flag)
{
    if (type_of(surface) == B_SURFACE_nt && reinterpret_cast<B_SURFACE_s*>(surface)->nurbs == nullptr) {
        // A B-surface without its spline data has nothing to box.
        *out = null_box;
        return 2;
    }
    if ((interval_is_null(u) || interval_is_null(v)) && type_of(surface) == B_SURFACE_nt)
        extended_region(&u, &v, reinterpret_cast<B_SURFACE_s*>(surface));
    // A range still null asks for the whole surface. Region boxes do not tell the two kinds of
    // success apart, so status 1 becomes 0 here.
    if (interval_is_null(u) || interval_is_null(v)) return QSU_box(out, surface) == 2 ? 2 : 0;

    *out = null_box;
    QSU_region local{};
    const bool own_record = region == nullptr;
    if (own_record) region = QSU_init_region(&local);
    // Frees the data of a record made here on every way out of the function. A record supplied by
    // the caller keeps its extraction, so the next box of the same piece, or the second half of a
    // split, can make use of it.
    struct release {
        QSU_region* record;
        bool own;
        ~release()
        {
            if (own) QSU_free_region(record);
        }
    } release_local{region, own_record};

    int status = 2;
    QSU_region_frame frame{};
    switch (type_of(surface)) {
    case PLANE_nt:
        QSU_plane_region_frame(&frame, reinterpret_cast<PLANE_s*>(surface), u, v);
        *out = QSU__region_frame_box(&frame);
        status = 0;
        break;
    case CYLINDER_nt:
        QSU_cylinder_region_frame(&frame, reinterpret_cast<CYLINDER_s*>(surface), u, v);
        *out = QSU__region_frame_box(&frame);
        status = 0;
        break;
    case CONE_nt:
        QSU_cone_region_frame(&frame, reinterpret_cast<CONE_s*>(surface), u, v);
        *out = QSU__region_frame_box(&frame);
        status = 0;
        break;
    case SPHERE_nt:
        QSU_sphere_region_frame(&frame, reinterpret_cast<SPHERE_s*>(surface), u, v);
        *out = QSU__region_frame_box(&frame);
        status = 0;
        break;
    case TORUS_nt:
        QSU_torus_region_frame(&frame, reinterpret_cast<TORUS_s*>(surface), u, v);
        *out = QSU__region_frame_box(&frame);
        status = 0;
        break;
    case BLENDED_EDGE_nt: status = blended_edge_reg_box(out, reinterpret_cast<BLENDED_EDGE_s*>(surface), u); break;
    case OFFSET_SURF_nt:
        status = offset_reg_box(out, region, reinterpret_cast<OFFSET_SURF_s*>(surface), u, v, span_flag);
        break;
    case PARASURF_nt:
    case CPS_nt: status = 2; break;
    case SWEPT_SURF_nt: status = swept_reg_box(out, reinterpret_cast<SWEPT_SURF_s*>(surface), u, v); break;
    case SPUN_SURF_nt: status = QSU__spun_reg_box(out, reinterpret_cast<SPUN_SURF_s*>(surface), u, v); break;
    case PE_SURF_nt: status = pe_surface_box(out, reinterpret_cast<PE_SURF_s*>(surface), u, v); break;
    case B_SURFACE_nt:
        status = b_surface_boxing(out, region, reinterpret_cast<B_SURFACE_s*>(surface), u, v, span_flag);
        break;
    default:
        ERR_report(module_name, file_label, "QSU_reg_box", ERR_mild_internal, 0,
                   "received unknown surface;- $node\n", surface);
        status = 2;
        break;
    }
    // Brings the answers of all kinds into one form: a success whose box stayed null becomes 2,
    // and a failure that left part of a box behind has it cleared. Callers can therefore rely on
    // the status and the box agreeing.
    if (status != 2 && out->x.low == NULL_DOUBLE) status = 2;
    if (status == 2) *out = null_box;
    return status;
}

int QSU_reg_non_aligned_box(nabx* out, node* surface, interval u, interval v)
{
    switch (type_of(surface)) {
    case PLANE_nt: return QSU__reg_nabx_plane(out, surface, u, v);
    case CYLINDER_nt: return QSU__reg_nabx_cylinder(out, surface, u, v);
    case CONE_nt: return QSU__reg_nabx_cone(out, surface, u, v);
    case SPHERE_nt: return QSU__reg_nabx_sphere(out, surface, u, v);
    case TORUS_nt: return QSU__reg_nabx_torus(out, surface, u, v);
    case BLENDED_EDGE_nt: return QSU__reg_nabx_blend(out, surface, u, v);
    case OFFSET_SURF_nt: return QSU__reg_nabx_offset(out, surface, u, v);
    case SWEPT_SURF_nt: return QSU__reg_nabx_swept(out, surface, u, v);
    case SPUN_SURF_nt: return QSU__reg_nabx_spun(out, surface, u, v);
    case PE_SURF_nt: return QSU__reg_nabx_pe(out, surface, u, v);
    case B_SURFACE_nt: {
        QSU__bsurf_nabx_axes(out, surface, u, v);
        return QSU_reg_nabx_bsurf(out, surface, u, v);
    }
    case PARASURF_nt: {
        box ignored = null_box;
        return QSU_reg_box(&ignored, nullptr, surface, u, v, 0);
    }
    default:
        // The output is cleared before the report, so an unknown kind does not leave the caller's
        // earlier axes and lengths in place.
        out->kind = 0;
        out->centre = null_vector;
        for (int k = 0; k < 3; ++k) {
            out->axis[k] = null_vector;
            out->half_length[k] = NULL_DOUBLE;
        }
        ERR_report(module_name, file_label, "QSU_reg_non_aligned_box", ERR_mild_internal, 0,
                   "received unknown surface;- $node\n", surface);
        return 2;
    }
}

// ===========================================================================
// Finite parameter ranges: every unbounded end of a surface's natural
// ranges replaced by one far enough out that the surface over the rectangle
// covers a model box.
// ===========================================================================

namespace {

// How many offset surfaces deep the ranges follow an offset's underlying
// surface; a deeper (possibly cyclic) chain read from a file has no rule.
constexpr int finite_range_depth_limit = 16;

void no_code_to_fix(const char* routine, const char* message, node* surface)
{
    ERR_report(module_name, file_label, routine, ERR_warning, 0, message, surface);
}

// The interval of w . (p - root) over the points p of the box.
interval range_over_box(const box& region, vector w, vector root)
{
    // The extremes of w . p over the box are shifted by w . root. Measuring from the root makes
    // the result a parameter of the surface whenever w picks out one parameter direction.
    const interval r = AGA_box_dot_vector(region, w);
    const double shift = dot(w, root);
    return {r.low - shift, r.high - shift};
}

// A negative divisor exchanges the ends, and the hull restores their order. The divisor must not
// be zero; both users test for a near-zero one first.
interval ordered_quotient(interval r, double divisor) { return hull({r.low / divisor, r.high / divisor}); }

interval whole_range()
{
    // Stands for an unbounded range where the geometry sets no limit, since the result has to be
    // finite.
    const double t = RES_ten_size();
    return {-t, t};
}

LINE_s* line_of(node* curve) { return type_of(curve) == LINE_nt ? reinterpret_cast<LINE_s*>(curve) : nullptr; }

// Widens each known end of the interval by d.
void widen_known_ends(interval* range, double d)
{
    if (range->low != NULL_DOUBLE) range->low -= d;
    if (range->high != NULL_DOUBLE) range->high += d;
}

// A swept line's range along one of its two directions: `along` minus its
// part along `other`, divided by 1 - c^2; the whole range when the line
// runs along the sweep.
interval swept_line_range(const box& region, const LINE_s* line, vector along, vector other, double c)
{
    if (std::fabs(std::fabs(c) - 1.0) <= RES_linear()) return whole_range();
    // A point is pvec + a along + b other, with unit directions and c their dot product. Its
    // product with along - c other is a (1 - c^2), because the terms in b cancel; dividing by 1 -
    // c^2 leaves a. For c = 0.6 the divisor is 0.64. It vanishes when the two directions are
    // parallel, hence the test above.
    return ordered_quotient(range_over_box(region, along - c * other, line->pvec), 1.0 - c * c);
}

void fixup_u_range(interval* range, node* surface, const box& region, int depth)
{
    constexpr const char* routine = "fixup_u_range";
    constexpr const char* message = "No code to fix u range for $=node";
    // On entry the range is the natural one, with at least one null end when it comes from
    // `QSU_finite_uv_range`. Kinds without a rule, and chains of offsets that are too deep, get a
    // warning and keep the range as it stands.
    if (depth > finite_range_depth_limit) return no_code_to_fix(routine, message, surface);
    switch (type_of(surface)) {
    case PLANE_nt: {
        const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
        *range = range_over_box(region, plane->x_axis, plane->pvec);
        return;
    }
    case OFFSET_SURF_nt: {
        const auto* offset = reinterpret_cast<const OFFSET_SURF_s*>(surface);
        // The underlying surface is solved on a copy, so the offset's own range stays as it was if
        // no answer comes back. A point of the offset is at most the offset distance from its
        // underlying point, hence the widening before the result is merged.
        interval under = *range;
        fixup_u_range(&under, offset->surface, region, depth + 1);
        // An underlying surface without a rule has warned already.
        if (under.low == NULL_DOUBLE || under.high == NULL_DOUBLE) return;
        widen_known_ends(&under, std::fabs(offset->offset));
        QSU__merge_fixed_range(range, under.low, under.high);
        return;
    }
    case SWEPT_SURF_nt: {
        const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(surface);
        const LINE_s* line = line_of(swept->section);
        if (line == nullptr) break;
        *range = swept_line_range(region, line, line->direction, swept->sweep, dot(swept->sweep, line->direction));
        return;
    }
    case SPUN_SURF_nt: {
        const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
        const LINE_s* line = line_of(spun->profile);
        if (line == nullptr) break;
        // Turning about the axis does not change the height along it, so for a straight profile
        // axis . (p - pvec) = u c. Dividing by c gives u. A profile at right angles to the axis
        // keeps one height, which says nothing about u, so the whole range is taken.
        const double c = dot(spun->axis, line->direction);
        const interval r = std::fabs(c) <= RES_linear()
                               ? whole_range()
                               : ordered_quotient(range_over_box(region, spun->axis, line->pvec), c);
        // Merged rather than assigned, because a spun surface may already have one known end, and
        // that end must be respected.
        QSU__merge_fixed_range(range, r.low, r.high);
        return;
    }
    default: break;
    }
    no_code_to_fix(routine, message, surface);
}

// The v range of a swept surface with a section of any kind: the sweep
// distances that carry the section's box over the given box. False when
// the section cannot be bounded or boxed.
bool swept_section_range(interval* range, const SWEPT_SURF_s* swept, const box& region)
{
    if (swept->section == nullptr) return false;
    // The ends start null so that a section which could not be bounded can be recognised
    // afterwards, whichever part was left unset.
    cvec start{nullptr, null_vector, NULL_DOUBLE}, end{nullptr, null_vector, NULL_DOUBLE};
    CNS_bound_whole_curve(&start, &end, swept->section);
    if (start.curve == nullptr || end.curve == nullptr || vector_is_null(start.pvec) || vector_is_null(end.pvec))
        return false;
    box section = null_box;
    if (QCU_box(&section, &start, &end, false) != 0 || box_is_null(section)) return false;
    const interval own = AGA_box_dot_vector(section, swept->sweep);
    const interval given = AGA_box_dot_vector(region, swept->sweep);
    *range = {given.low - own.high, given.high - own.low};
    return true;
}

void fixup_v_range(interval* range, node* surface, const box& region, int depth)
{
    constexpr const char* routine = "fixup_v_range";
    constexpr const char* message = "No code to fix v range for $=node";
    if (depth > finite_range_depth_limit) return no_code_to_fix(routine, message, surface);
    switch (type_of(surface)) {
    case PLANE_nt: {
        const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
        *range = range_over_box(region, cross(plane->normal, plane->x_axis), plane->pvec);
        return;
    }
    case CYLINDER_nt: {
        const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(surface);
        *range = range_over_box(region, cylinder->axis, cylinder->pvec);
        return;
    }
    case CONE_nt: {
        const auto* cone = reinterpret_cast<const CONE_s*>(surface);
        const interval r = range_over_box(region, cone->axis, cone->pvec);
        // A cone's range is trimmed as well as completed: the null end comes from the box, and the
        // known end moves inwards when the box stops short of it. A known low end of -2 with box
        // heights [0, 5] gives [0, 5].
        if (range->low == NULL_DOUBLE) {
            range->low = r.low;
            if (range->high != NULL_DOUBLE && r.high < range->high) range->high = r.high;
        } else {
            range->high = r.high;
            if (range->low < r.low) range->low = r.low;
        }
        return;
    }
    case OFFSET_SURF_nt: {
        const auto* offset = reinterpret_cast<const OFFSET_SURF_s*>(surface);
        // Unlike the u rule, this works on the caller's range directly and widens the ends
        // afterwards, the ones that were known at the start included. A low end still null means
        // that no rule was found, and the range is then left alone.
        fixup_v_range(range, offset->surface, region, depth + 1);
        if (range->low != NULL_DOUBLE) widen_known_ends(range, std::fabs(offset->offset));
        return;
    }
    case SWEPT_SURF_nt: {
        const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(surface);
        // The rule for u with the two directions exchanged: the sweep is now the direction sought,
        // and the line's share is what gets cancelled.
        if (const LINE_s* line = line_of(swept->section)) {
            *range = swept_line_range(region, line, swept->sweep, line->direction, dot(swept->sweep, line->direction));
            return;
        }
        if (swept_section_range(range, swept, region)) return;
        break;
    }
    default: break;
    }
    no_code_to_fix(routine, message, surface);
}

}  // namespace

void QSU__merge_fixed_range(interval* range, double low, double high)
{
    const double t = RES_angular();
    // Ends closer than the angular precision count as equal, so ranges that just touch still
    // merge.
    const auto sgn = [t](double x) { return std::fabs(x) <= t ? 0 : (x < 0.0 ? -1 : 1); };
    const bool low_known = range->low != NULL_DOUBLE;
    const bool high_known = range->high != NULL_DOUBLE;
    // The known end is kept unless the new range starts further in: [2, null] with [0, 5] gives
    // [2, 5], and with [3, 5] it gives [3, 5]. A new range that ends before the known one starts,
    // such as [0, 1], has nothing in common with it and gives the null interval. The last branch
    // is the mirror case, and two known ends are left as they are.
    if (low_known && !high_known) {
        if (sgn(range->low - high) < 1) {
            if (sgn(range->low - low) < 1) range->low = low;
            range->high = high;
        } else {
            *range = null_interval;
        }
    } else if (!low_known && !high_known) {
        const double limit = RES_ten_size();
        *range = {low, high};
        // With neither end known the new range is taken over, but each end is held within plus or
        // minus `RES_ten_size`. Dividing by a small slope can otherwise give ends far outside the
        // model.
        if (std::fabs(range->low) > limit) range->low = std::copysign(limit, range->low);
        if (std::fabs(range->high) > limit) range->high = std::copysign(limit, range->high);
    } else if (!low_known && high_known) {
        if (sgn(low - range->high) < 1) {
            range->low = low;
            if (sgn(high - range->high) < 1) range->high = high;
        } else {
            *range = null_interval;
        }
    }
}

void QSU_finite_uv_range(uvbox* out, node* surface, const box& region)
{
    QSU_p_space_class space{};
    space.u = space.v = null_interval;
    QSU_classify_p_space(&space, surface);
    out->u = space.u;
    out->v = space.v;
    // Ranges with both ends known pass through unchanged, even where they reach far beyond the
    // box. The rules run for each direction separately, and one that has no rule keeps its null
    // ends after a warning, so callers have to check for them.
    if (out->u.low == NULL_DOUBLE || out->u.high == NULL_DOUBLE) fixup_u_range(&out->u, surface, region, 0);
    if (out->v.low == NULL_DOUBLE || out->v.high == NULL_DOUBLE) fixup_v_range(&out->v, surface, region, 0);
}
