// Elementary geometry checks: single values (lengths, offsets, radii, unit
// vectors, perpendicular pairs, angles, positions, boxes, weights, convex
// hulls, indices, counts, orders, selector characters and node types)
// tested against the kernel's resolution.
//
// Invariants: each check answers true when its values pass; otherwise it
// reports one fault of its own through `GCH__report` and answers false. A
// check that runs sub-checks lets their reports go first and reports its own
// after them, so under `GCH_check_handler` the sub-check's fault is the one
// answered. The resolution values are read afresh at every call (a kernel
// thread may change its `RES_linear` between calls). A hull's `vecs` are
// read only after its counts are known to fit the array.
#include "kernel/check/gch.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// Radians to degrees, as the angle messages print them.
constexpr double degrees_per_radian = 57.29577951308232;
constexpr double two_pi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

// A component or coordinate difference below `RES_small` counts as zero.
double zero_if_tiny(double value)
{
    // The comparison is strict and is false for a NaN, so a NaN passes through unchanged instead
    // of being turned into zero.
    return std::fabs(value) < RES_small ? 0.0 : value;
}

vector zero_tiny_components(vector v)
{
    return {zero_if_tiny(v.x), zero_if_tiny(v.y), zero_if_tiny(v.z)};
}

// Subtracting two nearly equal coordinates leaves rounding residue; flushing it here gives the
// squared lengths and plane distances built from the result exact zeros on the axes where the
// points agree.
vector difference(vector a, vector b)
{
    return zero_tiny_components({a.x - b.x, a.y - b.y, a.z - b.z});
}

}  // namespace

// ---------------------------------------------------------------------------
// Reals
// ---------------------------------------------------------------------------

bool GCH_check_length(double length)
{
    // The bound itself fails, and so do negative lengths and NaN, since the comparison is false
    // for them.
    if (length > RES_linear()) return true;
    GCH__report(3, "Length < RES_linear : $f", length);
    return false;
}

bool GCH_check_offset(double offset)
{
    const double magnitude = std::fabs(offset);
    // The sign of an offset is free, so only its magnitude is tested. Both limits are accepted
    // here, whereas lengths and radii must lie strictly inside theirs.
    if (magnitude >= RES_linear() && magnitude <= RES_size()) return true;
    GCH__report(15, "Offset < RES_linear : $f", offset);
    return false;
}

bool GCH_check_radius(double radius)
{
    if (radius > RES_linear() && radius < RES_ten_size()) return true;
    GCH__report(14, "Radius outside valid range: $f", radius);
    return false;
}

bool GCH_check_whole_angle(double angle)
{
    // The range is half-open and compared without tolerance: a full turn passes as `two_pi` but
    // not as `-two_pi`. The angle is in radians and is converted only for the message.
    if (angle > -two_pi && angle <= two_pi) return true;
    GCH__report(7, "$f (degrees) is not a valid angle", angle * degrees_per_radian);
    return false;
}

bool GCH_check_half_angle(double angle)
{
    // `pi` and `-pi` describe the same direction, and the half-open range accepts only the
    // positive form.
    if (angle > -pi && angle <= pi) return true;
    GCH__report(8, "$f (degrees) is not a valid half angle", angle * degrees_per_radian);
    return false;
}

bool GCH_check_cone_angle(double sine, double cosine)
{
    const double angular = RES_angular();
    // Both values above the angular resolution keep the half angle strictly between 0 and 90
    // degrees, and the unit test shows that they belong to one angle. Sine 0.6 with cosine 0.8
    // passes; 0.6 with 0.6 reports 4 and then 91. A sine or cosine that is too small skips the
    // unit test, so only 91 is reported.
    if (sine > angular && cosine > angular && GCH_check_unit_vector(sine, cosine, 0.0)) return true;
    GCH__report(91, "Invalid cone half angle: sin $f, cos $f", sine, cosine);
    return false;
}

bool GCH_check_parameter(double t)
{
    // The unit interval is widened by `RES_relative` at both ends, so rounding just past 0 or 1 is
    // tolerated.
    if (t >= -RES_relative && t <= 1.0 + RES_relative) return true;
    GCH__report(9, "$f is not a valid parameter", t);
    return false;
}

bool GCH_check_between(double a, double b)
{
    // `b` is tested as a length first, so a tiny or negative `b` reports 3 before 10. `a` must
    // then exceed `b` by more than the linear resolution; equal values fail.
    if (GCH_check_length(b) && b + RES_linear() < a) return true;
    GCH__report(10, " 0 < $f < $f fails", b, a);
    return false;
}

bool GCH_check_not_greater(double a, double b)
{
    if (a <= b) return true;
    GCH__report(11, "$f strictly greater than $f", a, b);
    return false;
}

bool GCH_check_weight(double weight)
{
    if (weight >= RES_angular()) return true;
    GCH__report(17, "Weight $f should be strictly positive", weight);
    return false;
}

bool GCH_check_split_parm(double parameter)
{
    const double angular = RES_angular();
    // The parameter must stay clear of the whole numbers on both sides. 2.25 is 0.25 above 2 and
    // 0.75 below 3, so it passes; 3.0 has both distances zero and fails. The ceiling test catches
    // values just below a whole number, which the floor test alone would let through.
    if (std::fabs(parameter - std::floor(parameter)) > angular &&
        std::fabs(std::ceil(parameter) - parameter) > angular)
        return true;
    GCH__report(66, "Invalid split parameter $f", parameter);
    return false;
}

// ---------------------------------------------------------------------------
// Vectors and positions
// ---------------------------------------------------------------------------

bool GCH_check_unit_vector(double x, double y, double z)
{
    // Halving the squared length makes the error comparable with the error of the length itself: a
    // length of 1.001 gives 1.002001 / 2 - 0.5, about 0.001. The component limits come first, so
    // grossly wrong vectors are refused before anything is squared.
    if (std::fabs(x) < 1.1 && std::fabs(y) < 1.1 && std::fabs(z) < 1.1 &&
        std::fabs((x * x + y * y + z * z) / 2.0 - 0.5) <= RES_angular())
        return true;
    GCH__report(4, "Not a unit vector $v", vector{x, y, z});
    return false;
}

bool GCH_check_unit_vector(vector v)
{
    return GCH_check_unit_vector(v.x, v.y, v.z);
}

bool GCH_check_perpendicular(vector a, vector b)
{
    // Both vectors are tested, so outside a trap each may report.
    const bool a_unit = GCH_check_unit_vector(a);
    const bool b_unit = GCH_check_unit_vector(b);
    if (a_unit && b_unit) {
        // The dot product is a cosine only because both vectors have just passed as unit vectors,
        // hence the enclosing condition.
        const double cosine = dot(zero_tiny_components(a), zero_tiny_components(b));
        const double angular = RES_angular();
        // Comparing squares accepts a cosine of either sign up to the angular resolution.
        if (cosine * cosine <= angular * angular) return true;
    }
    GCH__report(6, "Vectors $v and $v are not perpendicular", a, b);
    return false;
}

bool GCH_check_in_size_box(vector position)
{
    // The size box is centred on the origin, so each coordinate may reach half its side in either
    // direction.
    const double half = RES_size() / 2.0;
    const auto inside = [half](double c) {
        const double magnitude = std::fabs(c);
        // The relative comparison admits a coordinate that rounding has put just beyond the face.
        return magnitude <= half || RES_equal_relative(magnitude, half);
    };
    if (inside(position.x) && inside(position.y) && inside(position.z)) return true;
    GCH__report(12, "Position vector outside size box: $v", position);
    return false;
}

bool GCH_check_chord(vector& result, vector a, vector b)
{
    const vector d = difference(a, b);
    if (dot(d, d) > RES_linear_squared()) return true;
    // `result` is written only on failure, and before the report, so the position is already in
    // place if the report does not return here.
    result = a;
    GCH__report(62, "Zero length chord in curve hull $v, $v", a, b);
    return false;
}

bool GCH__points_coincide(vector p, vector q)
{
    const vector d = difference(p, q);
    // This is the exact complement of the test in `GCH_check_chord`: a distance equal to the
    // resolution counts as coincident here and as a zero chord there.
    return dot(d, d) <= RES_linear_squared();
}

// ---------------------------------------------------------------------------
// Boxes
// ---------------------------------------------------------------------------

bool GCH__box(const box& b, int dimension_type)
{
    const double bounds[6] = {b.x.low, b.x.high, b.y.low, b.y.high, b.z.low, b.z.high};
    int null_bounds = 0;
    for (double bound : bounds) null_bounds += bound == NULL_DOUBLE ? 1 : 0;
    if (null_bounds != 0 && null_bounds != 6) {
        ERR_report("GCH", "GCH_SIMPLE_CHECKS", "GCH__box", ERR_warning, 0,
                   "Box $b has some but not all of its fields set to null", b);
    }
    // A partly null box has had its warning and is now treated like a wholly null one, so null
    // bounds never reach the subtractions below.
    if (null_bounds != 0) {
        if (dimension_type == 0 || dimension_type == 1) return true;
        GCH__report(5, "Box $b has been set to null", b);
        return false;
    }

    const double linear = RES_linear();
    bool inverted = false;
    int extended = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const double d = bounds[2 * axis + 1] - bounds[2 * axis];
        if (d > linear) ++extended;
        // An axis inverted by no more than the resolution counts as flat, not as inverted.
        if (d < -linear) inverted = true;
    }
    bool fits = !inverted;
    // Types 1 to 4 demand exactly 0 to 3 extended axes: extents 5, 2 and 0 give two, which fits
    // type 3 only. With other types a box merely has to be free of inverted axes.
    if (fits && dimension_type >= 1 && dimension_type <= 4) fits = extended == dimension_type - 1;
    if (fits) return true;
    GCH__report(5, "Box $b not of dimension type $d", b, dimension_type);
    return false;
}

// ---------------------------------------------------------------------------
// Convex hulls
// ---------------------------------------------------------------------------

namespace {

// Whether the hull's planes (two vectors each) and corners lie within its
// `vecs`; reports 18 when they do not, so nothing past the array is read.
bool hull_counts_fit(const HULL_s* hull)
{
    // The sum is formed in `long long` so that huge counts cannot overflow it. Four planes and
    // four corners need 12 vectors.
    const long long needed = 2LL * hull->plane_count + hull->corner_count;
    if (hull->plane_count >= 0 && hull->corner_count >= 0 && needed <= DS_variable_length(hull)) return true;
    GCH__report(18, "Invalid convex hull structure");
    return false;
}

const vector* hull_corners(const HULL_s* hull)
{
    // The corners follow the plane pairs, so with four planes the first is `vecs[8]`. Call this
    // only after `hull_counts_fit` has passed.
    return hull->vecs + 2 * hull->plane_count;
}

bool hull_structure(const HULL_s* hull)
{
    // A null hull fails without a report here; the caller's fault 18 covers it.
    if (hull == nullptr || !GCH_check_index(hull->dimension, 0, 3)) return false;
    switch (hull->dimension) {
    case 0:
        return GCH_check_index(hull->plane_count, 0, 0) && GCH_check_index(hull->corner_count, 1, 1) &&
               hull_counts_fit(hull) && GCH_check_in_size_box(hull_corners(hull)[0]);
    case 1: {
        if (!GCH_check_index(hull->plane_count, 0, 0) || !GCH_check_index(hull->corner_count, 2, 2) ||
            !hull_counts_fit(hull))
            return false;
        const vector* corner = hull_corners(hull);
        if (!GCH_check_in_size_box(corner[0]) || !GCH_check_in_size_box(corner[1])) return false;
        const vector d = difference(corner[1], corner[0]);
        return GCH_check_length(std::sqrt(dot(d, d)));
    }
    default:  // planar and solid hulls
        // `NULL_INT` leaves the upper end open, so these are minimum counts only.
        if (!GCH_check_index(hull->plane_count, 4, NULL_INT) || !GCH_check_index(hull->corner_count, 3, NULL_INT) ||
            !hull_counts_fit(hull))
            return false;
        for (int p = 0; p < hull->plane_count; ++p) {
            // Each plane is stored as a point followed by its unit normal.
            if (!GCH_check_unit_vector(hull->vecs[2 * p + 1]) || !GCH_check_in_size_box(hull->vecs[2 * p]))
                return false;
        }
        return GCH_check_hull_corners(hull);
    }
}

}  // namespace

bool GCH_check_hull(const HULL_s* hull)
{
    if (hull_structure(hull)) return true;
    GCH__report(18, "Invalid convex hull structure");
    return false;
}

bool GCH_check_hull_corners(const HULL_s* hull)
{
    if (hull->corner_count <= 0) return true;
    // The counts are tested again because this check can also be called directly, without
    // `hull_structure` before it.
    if (!hull_counts_fit(hull)) return false;
    const double linear = RES_linear();
    const vector* corners = hull_corners(hull);
    for (int c = 0; c < hull->corner_count; ++c) {
        int planes_on = 0;
        for (int p = 0; p < hull->plane_count && planes_on < 3; ++p) {
            // This is the corner's signed distance from the plane, positive on the inner side. For
            // a plane through the origin with normal (0, 0, 1), corner (2, 3, 0) lies on it, (2,
            // 3, 1) is inside and (2, 3, -1) ends the loop.
            const double s = dot(difference(corners[c], hull->vecs[2 * p]), zero_tiny_components(hull->vecs[2 * p + 1]));
            if (std::fabs(s) <= linear) {
                ++planes_on;
            } else if (s <= 0.0) {
                break;  // outside this plane
            }
        }
        // A corner needs three planes through it; leaving the loop early on an outside plane also
        // arrives here with fewer.
        if (planes_on < 3) {
            GCH__report(19, "hull corners[$d] is not a corner", c);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Integers
// ---------------------------------------------------------------------------

bool GCH_check_index(int value, int low, int high)
{
    // A null limit is replaced by one that the value cannot violate. With value 2, low 4 and a
    // null high, high becomes 4 and the value still fails against low. The message prints the
    // replaced limits.
    if (low == NULL_INT) low = std::min(high, value);
    if (high == NULL_INT) high = std::max(low, value);
    if (low <= value && value <= high) return true;
    GCH__report(2, "Integral index $d not in expected range [$d, $d] ", value, low, high);
    return false;
}

bool GCH_check_dimension(int dimension)
{
    if (dimension == 3 || dimension == 4) return true;
    GCH__report(63, "Invalid parametric dimension $d", dimension);
    return false;
}

bool GCH_check_order(int order)
{
    if (order >= 2) return true;
    GCH__report(64, "Invalid parametric order $d", order);
    return false;
}

bool GCH_check_count(int count)
{
    if (count >= 1) return true;
    GCH__report(65, "Invalid count $d", count);
    return false;
}

// ---------------------------------------------------------------------------
// Characters
// ---------------------------------------------------------------------------

bool GCH_check_sense(char sense)
{
    if (sense == '+' || sense == '-') return true;
    GCH__report(13, "Invalid surface or curve sense $c", sense);
    return false;
}

bool GCH_check_split_direction(char direction)
{
    if (direction == 'U' || direction == 'V') return true;
    GCH__report(136, "Invalid split direction $c", direction);
    return false;
}

bool GCH_check_flag(char flag)
{
    if (flag == 'I' || flag == 'S' || flag == 'U' || flag == 'V') return true;
    GCH__report(20, "Invalid check flag $c", flag);
    return false;
}

// ---------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------

bool GCH_check_node_type(const void* n, int type_or_class)
{
    const int actual = DS_node_type(n);  // 1 for a null node
    // One query serves both uses, since `type_or_class` may name a single node type or a class of
    // them.
    if (DS_type_in_class(actual, type_or_class)) return true;
    GCH__report(16, "$node_type is not a $node_type", actual, type_or_class);
    return false;
}
