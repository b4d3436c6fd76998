// Enclosures of Bezier control points: convex hulls ("HULL" nodes), boxes,
// first-derivative bounds and turning angles of control polygons.
//
// A hull's `vecs` hold its planes first, each a point on the plane and the
// plane's unit normal pointing into the hull, then its corners:
//   point     dimension 0, no planes, 1 corner;
//   segment   dimension 1, no planes, 2 corners (its ends);
//   triangle  dimension 2, 4 planes (its own plane, then one per edge), 3
//             corners;
//   box       dimension 3, 6 planes ((K0, e1), (K0, e2), (K0, e3), (K7, -e1),
//             (K7, -e2), (K7, -e3)), 8 corners K0 to K7, corner k lying at
//             the high extent along e1, e2, e3 where bit 0, 1, 2 of k is set.
// The axes e1, e2, e3 of a box are unit, mutually perpendicular and right
// handed (e1 x e2 = e3).
//
// Invariants:
// - Homogeneous control points are divided by their weight before any
//   geometry is taken from them; a dimension below 3 has no points to read.
// - Coordinates below 1e-18 in magnitude count as 0 before a length is
//   compared with `RES_linear` or the angular precision.
// - Every index into a list of points lies inside the list: nets whose
//   points coincided get the coordinate axes where their inner diagonals
//   would reach outside it.
// - Work memory taken for large nets is freed on every exit.
#include "kernel/solve/sol.h"

#include "kernel/base/err.h"
#include "kernel/facet/ren.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "SOL";
constexpr const char* file_label = "SOL_BEZIER_UTILS";

// Points of a net are converted on the stack up to this many.
constexpr int local_points = 36;

bool within_resolution(vector a, vector b)
{
    const vector d = MAT_snap_small_components(a - b);
    return dot(d, d) <= RES_linear_squared();
}

// Cartesian copies of control points: on the stack up to `local_points`,
// in workspace beyond, freed when the buffer goes out of scope.
class point_buffer {
public:
    explicit point_buffer(int count) : points_(local_)
    {
        if (count > local_points) {
            points_ = static_cast<vector*>(DS_alloc(count * static_cast<int>(sizeof(vector)), 2, nullptr));
            block_.reset(points_);
        }
    }
    vector* get() { return points_; }

private:
    vector local_[local_points];
    vector* points_;
    DS_block_scope block_;
};

// Control points of `dimension` doubles as 3-D points: dimension 3 copied,
// any higher dimension read as homogeneous points of four doubles.
void to_cartesian(vector* out, const double* points, int count, int dimension)
{
    REN_points_from_homogeneous(&out[0].x, points, count, dimension == 3 ? 3 : 4);
}

// True when d1 and d2 are parallel to the angular precision (a zero vector
// is parallel to everything).
bool parallel(vector d1, vector d2)
{
    d1 = MAT_snap_small_components(d1);
    d2 = MAT_snap_small_components(d2);
    const vector c = MAT_snap_small_components(cross(d1, d2));
    return dot(c, c) <= dot(d1, d1) * dot(d2, d2) * RES_angular_squared();
}

struct axes {
    vector e[3];
};

constexpr axes coordinate_axes{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// Axes along a segment from `first` to `last`.
axes segment_axes(vector first, vector last)
{
    axes a;
    a.e[0] = MAT_normalise(last - first);
    a.e[1] = MAT_perpendicular(a.e[0]);
    a.e[2] = MAT_normalise(cross(a.e[0], a.e[1]));
    return a;
}

// Axes from two diagonals that are not parallel: e3 across both, e2 along
// their sum, e1 completing the right-handed frame.
axes diagonal_axes(vector d1, vector d2)
{
    axes a;
    a.e[2] = MAT_normalise(cross(d1, d2));
    a.e[1] = MAT_normalise(d1 + d2);
    a.e[0] = MAT_normalise(cross(a.e[1], a.e[2]));
    return a;
}

// Axes of a net of n points left of a x b (a per row): the main diagonals,
// then the inner ones when the main pair is parallel and both inner
// diagonals lie inside the list, else the coordinate axes.
axes net_axes(const vector* p, int n, int a)
{
    vector d1 = p[n - 1] - p[0];
    vector d2 = p[n - a] - p[a - 1];
    if (!parallel(d1, d2)) return diagonal_axes(d1, d2);
    // The inner pair reads p[n - a - 2], p[a + 1], p[n - 2a + 1] and
    // p[2a - 2]; once coincident points are gone the list may be too short
    // for the last two.
    if (n - 1 < 4 || n - a < 4 || n < 2 * a - 1) return coordinate_axes;
    d1 = p[n - a - 2] - p[a + 1];
    d2 = p[n - 2 * a + 1] - p[2 * a - 2];
    if (!parallel(d1, d2)) return diagonal_axes(d1, d2);
    return coordinate_axes;
}

HULL_s* new_hull(int dimension, int plane_count, int corner_count, int permanence)
{
    node* n = DS_alloc_node(HULL_nt, 2 * plane_count + corner_count, permanence, nullptr);
    auto* hull = reinterpret_cast<HULL_s*>(n);
    if (hull == nullptr) return nullptr;
    hull->dimension = static_cast<short>(dimension);
    hull->plane_count = static_cast<short>(plane_count);
    hull->corner_count = static_cast<short>(corner_count);
    return hull;
}

HULL_s* point_hull(vector p, int permanence)
{
    HULL_s* hull = new_hull(0, 0, 1, permanence);
    if (hull != nullptr) hull->vecs[0] = p;
    return hull;
}

HULL_s* line_hull(vector p0, vector p1, int permanence)
{
    HULL_s* hull = new_hull(1, 0, 2, permanence);
    if (hull != nullptr) {
        hull->vecs[0] = p0;
        hull->vecs[1] = p1;
    }
    return hull;
}

// The triangle p0 p1 p2 with unit e along p0 p1 and unit normal n.
HULL_s* triangle_hull(const vector* p, vector e, vector n, int permanence)
{
    HULL_s* hull = new_hull(2, 4, 3, permanence);
    if (hull == nullptr) return nullptr;
    const vector planes[8] = {p[0], n,
                              p[0], cross(e, n),
                              p[1], cross(MAT_normalise(p[2] - p[1]), n),
                              p[2], cross(MAT_normalise(p[0] - p[2]), n)};
    std::copy(planes, planes + 8, hull->vecs);
    std::copy(p, p + 3, hull->vecs + 8);
    return hull;
}

// The box of the points along the axes, each extent widened by
// `expansion` on both sides.
HULL_s* box_hull(const vector* p, int n, const axes& a, double expansion, int permanence)
{
    vector c{0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i) c = c + p[i];
    c = (1.0 / n) * c;
    double low[3], high[3];
    for (int k = 0; k < 3; ++k) {
        low[k] = high[k] = dot(p[0] - c, a.e[k]);
        for (int i = 1; i < n; ++i) {
            const double x = dot(p[i] - c, a.e[k]);
            low[k] = std::min(low[k], x);
            high[k] = std::max(high[k], x);
        }
        low[k] -= expansion;
        high[k] += expansion;
    }
    HULL_s* hull = new_hull(3, 6, 8, permanence);
    if (hull == nullptr) return nullptr;
    vector* corner = hull->vecs + 12;
    for (int k = 0; k < 8; ++k) {
        corner[k] = c;
        for (int axis = 0; axis < 3; ++axis)
            corner[k] = corner[k] + ((k >> axis & 1) != 0 ? high[axis] : low[axis]) * a.e[axis];
    }
    for (int axis = 0; axis < 3; ++axis) {
        hull->vecs[2 * axis] = corner[0];
        hull->vecs[2 * axis + 1] = a.e[axis];
        hull->vecs[6 + 2 * axis] = corner[7];
        hull->vecs[6 + 2 * axis + 1] = -a.e[axis];
    }
    return hull;
}

// Drops every point within `RES_linear` of an earlier one, moving the last
// point into its place; the count left.
int remove_coincident(vector* p, int n)
{
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n;) {
            if (within_resolution(p[i], p[j])) {
                p[j] = p[n - 1];
                --n;
            } else {
                ++j;
            }
        }
    }
    return n;
}

}  // namespace

bool SOL_noncollinear_normal(vector* normal, vector a, vector e)
{
    const vector across = MAT_snap_small_components(a - dot(a, e) * e);
    if (dot(across, across) <= RES_linear_squared()) return false;
    *normal = MAT_normalise(cross(a, e));
    return true;
}

void SOL_collinear_extremes(vector* least, vector* greatest, const vector* points, int count)
{
    *least = *greatest = points[0];
    if (count < 2) return;
    const vector d = points[1] - points[0];
    double low = 0.0, high = 0.0;
    for (int i = 1; i < count; ++i) {
        const double x = dot(points[i] - points[0], d);
        if (x < low) {
            low = x;
            *least = points[i];
        }
        if (x > high) {
            high = x;
            *greatest = points[i];
        }
    }
}

HULL_s* SOL_bezier_hull(int per_row, int rows, int dimension, const double* points, int permanence)
{
    if (per_row < 1 || rows < 1 || dimension < 3 || points == nullptr) return nullptr;
    // Counts beyond what one allocation can hold cannot be real nets.
    if (static_cast<long long>(per_row) * rows > DS_max_allocation_bytes / static_cast<long long>(sizeof(vector)))
        return nullptr;
    const int total = per_row * rows;
    point_buffer buffer(total);
    vector* p = buffer.get();
    to_cartesian(p, points, total, dimension);
    const int n = remove_coincident(p, total);
    switch (n) {
    case 1: return point_hull(p[0], permanence);
    case 2: return line_hull(p[0], p[1], permanence);
    case 3: {
        const vector e = MAT_normalise(p[1] - p[0]);
        vector normal;
        if (SOL_noncollinear_normal(&normal, p[2] - p[0], e)) return triangle_hull(p, e, normal, permanence);
        vector least, greatest;
        SOL_collinear_extremes(&least, &greatest, p, 3);
        return line_hull(least, greatest, permanence);
    }
    default: break;
    }
    axes a = coordinate_axes;
    if (per_row == 1 || rows == 1)
        a = segment_axes(p[0], p[n - 1]);
    else if (n == total || (n - 1 > 0 && n - per_row > 0))
        a = net_axes(p, n, per_row);
    return box_hull(p, n, a, 10.0 * RES_linear(), permanence);
}

HULL_s* SOL_pe_hull(int count, int dimension, const double* points, double tolerance, int permanence)
{
    if (tolerance < -RES_linear()) {
        ERR_report(module_name, file_label, "SOL_pe_hull", ERR_mild_interface, 0,
                   "Negative tolerance not allowed? using zero");
        tolerance = 0.0;
    }
    bool usable = true;
    if (count < 1) {
        ERR_report(module_name, file_label, "SOL_pe_hull", ERR_mild_internal, 0, "Can't make a hull of $d vertices",
                   count);
        usable = false;
    }
    if (dimension != 3 && dimension != 4) {
        ERR_report(module_name, file_label, "SOL_pe_hull", ERR_mild_internal, 0,
                   "Dimension must be three or four not $d", dimension);
        usable = false;
    }
    // A count other than a cubic segment's or a bicubic patch's is reported
    // whether or not a hull can be made.
    if (count != 4 && count != 16)
        ERR_report(module_name, file_label, "SOL_pe_hull", ERR_warning, 0,
                   "PE patches/segments should have 16/4 vertices.If this has changed then this function should be "
                   "changed");
    // Without points, or with points of unknown layout, there is nothing to
    // enclose: no hull rather than one read from beyond the caller's array.
    if (!usable || points == nullptr) return nullptr;
    point_buffer buffer(count);
    vector* p = buffer.get();
    to_cartesian(p, points, count, dimension);
    axes a = coordinate_axes;
    if (count == 4) {
        a = segment_axes(p[0], p[3]);
    } else if (count == 16) {
        if (!parallel(p[15] - p[0], p[12] - p[3]))
            a = diagonal_axes(p[15] - p[0], p[12] - p[3]);
        else if (!parallel(p[10] - p[5], p[9] - p[6]))
            a = diagonal_axes(p[10] - p[5], p[9] - p[6]);
    }
    return box_hull(p, count, a, tolerance, permanence);
}

void SOL_vertices_box(box* out, int count, int dimension, const double* points)
{
    *out = null_box;
    if (count < 1 || dimension < 3 || points == nullptr) return;
    const int stride = dimension == 3 ? 3 : 4;
    for (int i = 0; i < count; ++i) {
        vector p;
        REN_points_from_homogeneous(&p.x, points + static_cast<std::ptrdiff_t>(i) * stride, 1, stride);
        if (i == 0) {
            *out = {{p.x, p.x}, {p.y, p.y}, {p.z, p.z}};
            continue;
        }
        out->x = {std::min(out->x.low, p.x), std::max(out->x.high, p.x)};
        out->y = {std::min(out->y.low, p.y), std::max(out->y.high, p.y)};
        out->z = {std::min(out->z.low, p.z), std::max(out->z.high, p.z)};
    }
}

namespace {

// sqrt of the sum of the squared legs of a polynomial row of a points.
double polynomial_row(const double* row, int a)
{
    double sum = 0.0;
    for (int i = 0; i + 1 < a; ++i) {
        const vector leg{row[3 * (i + 1)] - row[3 * i], row[3 * (i + 1) + 1] - row[3 * i + 1],
                         row[3 * (i + 1) + 2] - row[3 * i + 2]};
        sum += dot(leg, leg);
    }
    return std::sqrt(sum);
}

// (W Q + D) / w_min of a rational row of a homogeneous points, measured
// about the mid-point of its ends; `RES_huge` for a weight not above 0.
double rational_row(const double* row, int a)
{
    double w_min = row[3];
    for (int i = 0; i < a; ++i) {
        const double w = row[4 * i + 3];
        if (!(w > 0.0)) return RES_huge;
        w_min = std::min(w_min, w);
    }
    const auto cartesian = [&](int i) {
        const double* p = row + 4 * i;
        return vector{p[0] / p[3], p[1] / p[3], p[2] / p[3]};
    };
    const vector m = 0.5 * (cartesian(0) + cartesian(a - 1));
    double W = 0.0, Q = 0.0, D = 0.0;
    for (int i = 0; i < a; ++i) {
        const vector q = cartesian(i) - m;
        Q = std::max(Q, std::sqrt(dot(q, q)));
        if (i + 1 == a) continue;
        const double w0 = row[4 * i + 3], w1 = row[4 * (i + 1) + 3];
        W = std::max(W, std::fabs(w1 - w0));
        const vector step = w1 * (cartesian(i + 1) - m) - w0 * q;
        D = std::max(D, std::sqrt(dot(step, step)));
    }
    return (W * Q + D) / w_min;
}

}  // namespace

double SOL_bezier_deriv_bound(int per_row, int rows, int dimension, const double* points)
{
    if (per_row < 2 || rows < 1 || points == nullptr || (dimension != 3 && dimension != 4)) return 0.0;
    double greatest = 0.0;
    for (int r = 0; r < rows; ++r) {
        const double* row = points + static_cast<std::ptrdiff_t>(r) * per_row * dimension;
        const double value = dimension == 3 ? polynomial_row(row, per_row) : rational_row(row, per_row);
        if (value == RES_huge) return RES_huge;
        greatest = std::max(greatest, value);
    }
    return (per_row - 1) * greatest;
}

double SOL_polygon_turning_angle(const vector* points, int count, int stride)
{
    if (count < 2 || stride < 1 || points == nullptr) return 0.0;
    const double limit = RES_linear_squared();
    const auto longer_than_resolution = [limit](vector v) {
        v = MAT_snap_small_components(v);
        return dot(v, v) > limit;
    };
    double total = 0.0;
    vector d = points[stride] - points[0];
    for (int k = 1; k + 1 < count; ++k) {
        const vector e = points[(k + 1) * stride] - points[k * stride];
        if (!longer_than_resolution(d)) {
            d = e;
        } else if (longer_than_resolution(e)) {
            const vector du = MAT_normalise(d), eu = MAT_normalise(e);
            const vector c = cross(du, eu);
            total += std::atan2(std::sqrt(dot(c, c)), dot(du, eu));
            d = e;
        }
    }
    return total;
}
