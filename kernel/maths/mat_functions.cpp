// Small dense linear algebra (vectors, lines, 3x3 matrices) and the box and
// parameter-box operations every geometric module builds its boxes from.
//
// Invariants:
// - no function here allocates or keeps state; tolerances are read from the
//   resolution module at the time of the call;
// - a box made null here has all six doubles null, and a null interval both;
//   a box operation decides nullness by the one double its header names;
// - a box grown, united or intersected here keeps low <= high on each axis;
//   only `MAT_box_enlarge` with a negative factor turns an axis over;
// - only `MAT_eigenvectors` reports; singular inputs answer false.
#include "kernel/maths/mat.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "MAT";
constexpr const char* file_label = "MAT_FUNCTIONS";

// Every 3x3 element access with a computed row and column goes through these two, so they fix the
// row-by-row layout; the const overload serves inputs.
double& at(double* m, int i, int j) { return m[3 * i + j]; }
double at(const double* m, int i, int j) { return m[3 * i + j]; }

vector row(const double* m, int i) { return {m[3 * i], m[3 * i + 1], m[3 * i + 2]}; }

// Index 0 is x, 1 is y and any other value gives z. `axis` must keep the same order, since loops
// pair a point's component i with a box's axis i.
double component(const vector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// Returns a reference into the box, so assigning through it changes the box itself.
interval& axis(box& b, int i) { return i == 0 ? b.x : i == 1 ? b.y : b.z; }
const interval& axis(const box& b, int i) { return i == 0 ? b.x : i == 1 ? b.y : b.z; }

// Looks at one double of the six, relying on a null box having all of them null.
bool box_is_null_by_high(const box& b) { return b.x.high == NULL_DOUBLE; }

// How far the coordinate lies outside the interval, 0 inside.
double excess(double c, const interval& i)
{
    // Needs low <= high: at most one of the two tests can then hold, and the result is never
    // negative. A coordinate exactly on a bound gives 0.
    if (c > i.high) return c - i.high;
    if (c < i.low) return i.low - c;
    return 0.0;
}

// Intersects one axis, snapping bounds crossed by at most `RES_linear()`
// together; false when the axis stays empty.
bool intersect_axis(interval& out, const interval& a, const interval& b)
{
    // Both bounds are computed before `out` is written, so `out` may be one of the inputs.
    double high = std::min(a.high, b.high);
    double low = std::max(a.low, b.low);
    // For [0, 1] and [1 + e, 2], with e no larger than the resolution, high is 1 and low is 1 + e;
    // both move to 1 + e/2, which lies in the gap rather than in either input.
    if (high < low && low - high <= RES_linear()) {
        const double middle = (low + high) * 0.5;
        low = middle;
        high = middle;
    }
    // Written even when the axis is empty, with low above high, so a caller that gets false must
    // overwrite the output.
    out = {low, high};
    return !(high < low);
}

// Parameter-box bounds: a null target bound takes the source's; two non-null
// bounds keep the extreme one.
void unite_low(double& target, double source)
{
    if (target == NULL_DOUBLE) {
        // If the source is null too, the target simply stays null.
        target = source;
    } else if (source != NULL_DOUBLE) {
        // The null marker is an ordinary comparable double, so it must be excluded before taking
        // the minimum or it could win as if it were a parameter.
        target = std::min(target, source);
    }
}

void unite_high(double& target, double source)
{
    if (target == NULL_DOUBLE) {
        target = source;
    } else if (source != NULL_DOUBLE) {
        target = std::max(target, source);
    }
}

void add_parm(interval& i, double p)
{
    // The two bounds are handled independently, so a half-null interval works: with low null and
    // high 5, adding 7 gives [7, 7], while adding 3 gives [3, 5].
    if (i.low == NULL_DOUBLE) {
        i.low = p;
    } else if (p != NULL_DOUBLE && p < i.low) {
        i.low = p;
    }
    if (i.high == NULL_DOUBLE) {
        i.high = p;
    } else if (p != NULL_DOUBLE && p > i.high) {
        i.high = p;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Vectors and lines
// ---------------------------------------------------------------------------

vector MAT_normalise(vector v)
{
    if (v.x == 0.0 && v.y == 0.0 && v.z == 0.0) return v;
    const double length = std::sqrt(v.z * v.z + v.y * v.y + v.x * v.x);
    // Non-zero components can still have squares that all underflow to 0, for example (1e-200, 0,
    // 0). Such a vector becomes the zero vector here instead of being divided by 0;
    // `MAT_normalise_scaled` gives (1, 0, 0) for it.
    if (length == 0.0) return {0.0, 0.0, 0.0};
    const double r = 1.0 / length;
    return {v.x * r, v.y * r, v.z * r};
}

vector MAT_normalise_scaled(vector v)
{
    const double largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (largest == 0.0) return v;
    const double s = 1.0 / largest;
    // The largest component of w is now about 1 in size, so the sum of squares lies between about
    // 1 and 3 and the root below cannot be 0.
    const vector w{v.x * s, v.y * s, v.z * s};
    const double r = 1.0 / std::sqrt(w.z * w.z + w.y * w.y + w.x * w.x);
    return {r * w.x, r * w.y, r * w.z};
}

vector MAT_perpendicular(vector v)
{
    const double ax = std::fabs(v.x);
    const double ay = std::fabs(v.y);
    const double az = std::fabs(v.z);
    vector p;
    // Dropping the smallest component keeps the two largest, so p vanishes only with v. For (1, 2,
    // 3) x is dropped and p is (0, -3, 2), whose product with v is -6 + 6 = 0. Ties are settled by
    // the strict comparisons: (0, 0, 1) reaches the last case and gives (1, 0, 0).
    if (ay > ax) {
        p = az < ax ? vector{-v.y, v.x, 0.0} : vector{0.0, -v.z, v.y};
    } else {
        p = ay > az ? vector{-v.y, v.x, 0.0} : vector{v.z, 0.0, -v.x};
    }
    return MAT_normalise(p);
}

void MAT_cross_length_and_dot(double& length, double& dot_out, vector u, vector v)
{
    const vector c = cross(u, v);
    length = std::sqrt(dot(c, c));
    dot_out = dot(u, v);
}

void MAT_outer_product(double* out, vector u, vector v)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) at(out, i, j) = component(u, i) * component(v, j);
    }
}

void MAT_add_scaled_outer_product(double* out, double k, vector w)
{
    for (int i = 0; i < 3; ++i) {
        // Adds to what `out` already holds, so the caller must initialise the matrix before the
        // first term of a sum.
        for (int j = 0; j < 3; ++j) at(out, i, j) += (component(w, i) * component(w, j)) * k;
    }
}

vector MAT_snap_small_components(vector v)
{
    // The comparison is strict: a component of exactly `RES_small` is kept.
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

// With `MAT_remove_component` this splits v into two parts that add up to v. The second part is
// perpendicular to d only when d has unit length, because the projection is not divided by |d|^2.
vector MAT_component_along(vector v, vector d) { return dot(v, d) * d; }

vector MAT_remove_component(vector v, vector d) { return v - dot(v, d) * d; }

vector MAT_project_point_on_line(vector p, vector r, vector d) { return r + dot(p - r, d) * d; }

// Same result as `MAT_project_point_on_line`; only the order of root and point differs, and since
// both are vectors the compiler cannot catch a swap.
vector MAT_line_foot_of_point(vector r, vector p, vector d) { return MAT_project_point_on_line(p, r, d); }

bool MAT_closest_points_on_lines(vector& point1, vector& point2, vector root1, vector direction1,
                                 vector root2, vector direction2)
{
    const vector normal = cross(direction1, direction2);
    // For unit directions this is the squared sine of the angle between the lines, which is why it
    // is compared with the squared angular resolution.
    const double c = dot(normal, normal);
    const vector w = root1 - root2;
    const double m = dot(direction2, w);
    if (c >= RES_angular_squared()) {
        const double s = (m * dot(direction2, direction1) - dot(direction1, w)) / c;
        point1 = root1 + s * direction1;
        point2 = root2 + dot(direction2, point1 - root2) * direction2;
        return true;
    }
    // Parallel within the angular precision.
    point1 = root1;
    point2 = root2 + m * direction2;
    return false;
}

bool MAT_closest_parms_on_lines(double& s, double& t, vector w, vector d1, vector d2)
{
    const double t1 = dot(d1, d1);
    const double t2 = dot(d2, d2);
    const double b = dot(d1, d2);
    // Determinant of the 2x2 system s t1 + t b = p, s b + t t2 = q, which makes the vector s d1 +
    // t d2 - w perpendicular to both directions. It grows with the squared lengths of both
    // directions, so the absolute test below depends on their scale as well as on their angle.
    const double c = t1 * t2 - b * b;
    if (std::fabs(c) <= RES_tiny) return false;
    const double p = dot(d1, w);
    const double q = dot(d2, w);
    // With w = (3, 4, 0), d1 = (1, 0, 0) and d2 = (0, 2, 0), c = 4, p = 3 and q = 8, so s = 12 / 4
    // = 3 and t = 8 / 4 = 2. Starting from r1 = 0, both r1 + 3 d1 and r2 - 2 d2 are (3, 0, 0).
    s = (p * t2 - q * b) / c;
    t = (q * t1 - p * b) / c;
    return true;
}

bool MAT_closest_parms_on_lines_or_null(double& s, double& t, vector w, vector d1, vector d2)
{
    // The nulls must be set before the call, which writes s and t only on success; after a false
    // answer both are therefore null.
    s = NULL_DOUBLE;
    t = NULL_DOUBLE;
    return MAT_closest_parms_on_lines(s, t, w, d1, d2);
}

vector MAT_rotate_into_half_plane(vector p, vector r, vector a, vector d)
{
    const vector offset = p - r;
    const double u = std::sqrt(dot(offset, offset));
    const double h = dot(offset, a);
    // Pythagoras: u is the distance from r and h the height along a, so rho is the distance from
    // the axis. With r = 0, a along z, d along x and p = (3, 4, 5), h = 5 and rho = 5, giving (0,
    // 5, 5).
    const double rho = AGA_sqrt(u * u - h * h);
    // The distance is preserved only if a x d has unit length, so d must be a unit vector
    // perpendicular to a.
    return r + h * a + rho * cross(a, d);
}

// ---------------------------------------------------------------------------
// 3x3 matrices
// ---------------------------------------------------------------------------

void MAT_add_matrices(double* out, const double* a, const double* b)
{
    for (int k = 0; k < 9; ++k) out[k] = a[k] + b[k];
}

void MAT_subtract_matrices(double* out, const double* a, const double* b)
{
    for (int k = 0; k < 9; ++k) out[k] = a[k] - b[k];
}

void MAT_scale_matrix(double* out, const double* a, double s)
{
    for (int k = 0; k < 9; ++k) out[k] = s * a[k];
}

void MAT_multiply_matrices(double* out, const double* a, const double* b)
{
    // Collected locally and copied at the end, because writing straight to `out` would overwrite
    // elements of a or b that later entries still need.
    double product[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            at(product, i, j) = at(a, i, 0) * at(b, 0, j) + at(a, i, 1) * at(b, 1, j) + at(a, i, 2) * at(b, 2, j);
        }
    }
    std::copy(product, product + 9, out);
}

void MAT_multiply_4x4(double* out, const double* a, const double* b)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * b[4 * k + j];
            // Stored directly, without a temporary, so an `out` shared with a or b would feed
            // finished entries back into later sums.
            out[4 * i + j] = sum;
        }
    }
}

vector MAT_matrix_times_vector(const double* m, vector v) { return {dot(row(m, 0), v), dot(row(m, 1), v), dot(row(m, 2), v)}; }

void MAT_transpose_matrix(double* out, const double* a)
{
    double t[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) at(t, j, i) = at(a, i, j);
    }
    std::copy(t, t + 9, out);
}

double MAT_determinant(const double* a)
{
    // Expansion along the first row; the minus sign of the middle term is absorbed by swapping the
    // two products in its bracket.
    return at(a, 0, 0) * (at(a, 1, 1) * at(a, 2, 2) - at(a, 2, 1) * at(a, 1, 2)) +
           at(a, 0, 1) * (at(a, 2, 0) * at(a, 1, 2) - at(a, 1, 0) * at(a, 2, 2)) +
           at(a, 0, 2) * (at(a, 1, 0) * at(a, 2, 1) - at(a, 2, 0) * at(a, 1, 1));
}

double MAT_cofactor(const double* a, int i, int j)
{
    // r0 < r1 are the two rows other than i, and c0 < c1 the two columns other than j; for i = 1
    // the rows are 0 and 2. The ascending order matters, as a swap would flip the sign.
    const int r0 = i == 0 ? 1 : 0;
    const int r1 = i == 2 ? 1 : 2;
    const int c0 = j == 0 ? 1 : 0;
    const int c1 = j == 2 ? 1 : 2;
    const double minor = at(a, r0, c0) * at(a, r1, c1) - at(a, r0, c1) * at(a, r1, c0);
    return (i + j) % 2 == 0 ? minor : -minor;
}

bool MAT_invert_matrix(double* out, const double* a)
{
    const double det = MAT_determinant(a);
    // The limit is absolute, and scaling a 3x3 matrix by s scales its determinant by s^3, so the
    // answer depends on the size of the elements as well as on how close to singular the matrix
    // is.
    if (std::fabs(det) <= RES_linear()) return false;
    double inverse[9];
    for (int i = 0; i < 3; ++i) {
        // The indices are exchanged on the left because the inverse is the transposed cofactor
        // matrix over the determinant. The local copy lets `out` be the same storage as a.
        for (int j = 0; j < 3; ++j) at(inverse, j, i) = MAT_cofactor(a, i, j) / det;
    }
    std::copy(inverse, inverse + 9, out);
    return true;
}

void MAT_identity_matrix(double* out)
{
    MAT_zero_matrix(out);
    out[0] = out[4] = out[8] = 1.0;
}

void MAT_zero_matrix(double* out) { std::fill(out, out + 9, 0.0); }

int MAT_eigenvalues(MAT_eigen_record& out, const double* a)
{
    const double trace = at(a, 0, 0) + at(a, 1, 1) + at(a, 2, 2);
    // The sum of the principal 2x2 minors.
    const double m = (at(a, 1, 1) + at(a, 0, 0)) * at(a, 2, 2) + at(a, 1, 1) * at(a, 0, 0) -
                     at(a, 2, 1) * at(a, 1, 2) - at(a, 1, 0) * at(a, 0, 1) - at(a, 2, 0) * at(a, 0, 2);
    double roots[3];
    // The characteristic cubic is x^3 - trace x^2 + m x - det, hence the two minus signs. For
    // diag(1, 2, 3) the coefficients are -6, 11 and -6, with roots 1, 2 and 3.
    out.count = MAT_cubic_roots(roots, -trace, m, -MAT_determinant(a));
    // Entries of `values` from `count` on are not written, so callers must read no further than
    // `count`.
    for (int k = 0; k < out.count; ++k) out.values[k] = roots[k];
    for (vector& v : out.vectors) v = null_vector;
    return out.count == 0 ? 3 : 0;
}

void MAT_eigenvectors_in_plane(double& lambda1, vector& dir1, double& lambda2, vector& dir2,
                               const double* q, vector n)
{
    // e1, e2 and n form a right-handed orthonormal frame as long as n is a unit vector.
    const vector e1 = MAT_perpendicular(n);
    const vector e2 = cross(n, e1);

    // P = Q - n (n^T Q): the form restricted to the plane.
    double p[9];
    for (int j = 0; j < 3; ++j) {
        const double along = n.x * at(q, 0, j) + n.y * at(q, 1, j) + n.z * at(q, 2, j);
        for (int i = 0; i < 3; ++i) at(p, i, j) = at(q, i, j) - component(n, i) * along;
    }
    // P has n as a left null vector, so one eigenvalue is 0 and the other two solve lambda^2 + 2 h
    // lambda + m = 0, where -2h is the trace of P and m the sum of its principal 2x2 minors.
    const double h = -(p[0] + p[4] + p[8]) / 2.0;
    const double m = (at(p, 2, 2) + at(p, 1, 1)) * at(p, 0, 0) + at(p, 2, 2) * at(p, 1, 1) -
                     at(p, 2, 1) * at(p, 1, 2) - at(p, 1, 0) * at(p, 0, 1) - at(p, 2, 0) * at(p, 0, 2);
    const double disc = h * h - m;
    // Written as a negation so that a NaN also lands here, along with a repeated value and a
    // discriminant that rounding has made negative.
    if (!(disc > 0.0)) {
        dir1 = e1;
        dir2 = e2;
        lambda1 = lambda2 = -h;
        return;
    }
    // The root of lambda^2 + 2 h lambda + m of larger magnitude, then the
    // other from the product of the roots.
    const double d = AGA_sqrt(disc);
    // Both terms have the same sign in either case, so nothing cancels, and lambda1 is not 0 when
    // the division follows. For q = diag(2, 5, 7) and n along z, h = -3.5, m = 10 and d = 1.5, so
    // lambda1 = 5 and lambda2 = 10 / 5 = 2.
    lambda1 = h > 0.0 ? -d - h : d - h;
    lambda2 = m / lambda1;

    // Subtracting lambda1 on the whole diagonal also changes the n direction, but that has no
    // effect below, since the form is then evaluated only on e1 and e2.
    for (int i = 0; i < 3; ++i) at(p, i, i) -= lambda1;
    double hh = 0.0;
    double g = 0.0;
    double f = 0.0;
    for (int i = 0; i < 3; ++i) {
        // For a symmetric q, hh, g and f are the entries (e1, e1), (e2, e1) and (e2, e2) of the
        // shifted form, and dir1 is the in-plane vector it sends to 0. In the diag(2, 5, 7) case
        // hh = -3 and f = g = 0, so the last branch gives dir1 = e2 for the value 5 and dir2 = e1
        // for 2.
        const vector r = row(p, i);
        hh += component(e1, i) * dot(r, e1);
        g += component(e2, i) * dot(r, e1);
        f += component(e2, i) * dot(r, e2);
    }
    if (f == 0.0 && hh == 0.0) {
        // No direction stands out in the shifted form: keep the plane's axes.
        dir1 = e1;
        dir2 = e2;
        return;
    }
    // Dividing by the larger diagonal entry avoids a zero divisor and keeps k moderate: the
    // shifted form is singular, so g^2 = f hh and |k| is at most about 1.
    if (std::fabs(f) > std::fabs(hh)) {
        const double k = g / f;
        const double c = 1.0 / AGA_sqrt(k * k + 1.0);
        // Here dir1 x dir2 is n; in the other branch it is -n. A caller that needs a right-handed
        // frame has to check the orientation.
        dir1 = c * (e1 - k * e2);
        dir2 = c * (e2 + k * e1);
    } else {
        const double k = g / hh;
        const double c = 1.0 / AGA_sqrt(k * k + 1.0);
        dir1 = c * (e2 - k * e1);
        dir2 = c * (e1 + k * e2);
    }
}

int MAT_eigenvectors()
{
    ERR_report(module_name, file_label, "MAT_eigenvectors", ERR_mild_internal, 0, "Function not implemented yet");
    return 0;
}

// ---------------------------------------------------------------------------
// Boxes
// ---------------------------------------------------------------------------

bool MAT_box_add_point(box& b, vector point)
{
    if (box_is_null_by_high(b)) {
        b = {{point.x, point.x}, {point.y, point.y}, {point.z, point.z}};
        return true;
    }
    for (int i = 0; i < 3; ++i) {
        interval& bounds = axis(b, i);
        const double c = component(point, i);
        if (c > bounds.high) bounds.high = c;
        if (c < bounds.low) bounds.low = c;
    }
    return true;
}

bool MAT_box_add_points(box& b, const vector* points, int count)
{
    // The first point seeds a null box inside `MAT_box_add_point`, so no special case is needed
    // here, and a count of 0 or less leaves the box as it was.
    for (int k = 0; k < count; ++k) MAT_box_add_point(b, points[k]);
    return true;
}

void MAT_box_unite(box& a, const box& b)
{
    // Null boxes must be dealt with before the loop, since min and max would treat the null marker
    // as a real bound.
    if (b.x.low == NULL_DOUBLE) return;
    if (a.x.low == NULL_DOUBLE) {
        a = b;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        interval& target = axis(a, i);
        const interval& source = axis(b, i);
        target.high = std::max(target.high, source.high);
        target.low = std::min(target.low, source.low);
    }
}

void MAT_box_of_boxes(box& out, const box* boxes, int count)
{
    // `out` is cleared before the array is read, so it must not be one of the boxes: that entry
    // would then be skipped as null.
    out = null_box;
    bool started = false;
    for (int k = 0; k < count; ++k) {
        if (box_is_null_by_high(boxes[k])) continue;
        if (!started) {
            out = boxes[k];
            started = true;
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            axis(out, i).high = std::max(axis(out, i).high, axis(boxes[k], i).high);
            axis(out, i).low = std::min(axis(out, i).low, axis(boxes[k], i).low);
        }
    }
}

bool MAT_box_intersect(box& out, box a, box b)
{
    const bool a_null = box_is_null_by_high(a);
    const bool b_null = box_is_null_by_high(b);
    if (a_null && b_null) {
        out = null_box;
        return false;
    }
    if (a_null || b_null) {
        out = a_null ? b : a;
        return true;
    }
    for (int i = 0; i < 3; ++i) {
        // Since a and b are copies, `out` may be either of the caller's input boxes. Axes already
        // written before a failure are wiped by the null box below.
        if (!intersect_axis(axis(out, i), axis(a, i), axis(b, i))) {
            out = null_box;
            return false;
        }
    }
    return true;
}

bool MAT_boxes_clash(const box& a, const box& b)
{
    const bool a_null = box_is_null_by_high(a);
    const bool b_null = box_is_null_by_high(b);
    // Must come before the gap tests, which would otherwise do arithmetic on null markers.
    if (a_null || b_null) return a_null != b_null;
    const double tol = RES_linear();
    for (int i = 0; i < 3; ++i) {
        // Each axis is judged alone, so boxes separated diagonally by a gap within the resolution
        // on all three axes still clash, though their true distance can be larger than the
        // resolution. A gap of exactly the resolution counts as a clash.
        if (axis(b, i).low - axis(a, i).high > tol) return false;
        if (axis(a, i).low - axis(b, i).high > tol) return false;
    }
    return true;
}

bool MAT_box_enlarge(box& b, double factor)
{
    const double cap = RES_size();
    for (int i = 0; i < 3; ++i) {
        interval& bounds = axis(b, i);
        // [2, 6] with factor 1.5 has width 6 about centre 4 and becomes [1, 7]; factor -1 gives
        // width -4 and [6, 2]. The cap limits positive widths only. Nullness is not tested, so the
        // caller must pass a non-null box.
        const double width = std::min((bounds.high - bounds.low) * factor, cap);
        const double centre = (bounds.high + bounds.low) * 0.5;
        bounds.low = centre - width * 0.5;
        bounds.high = centre + width * 0.5;
    }
    return true;
}

double MAT_point_box_distance(vector point, const box& b)
{
    int outside = 0;
    double single = 0.0;
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double e = excess(component(point, i), axis(b, i));
        if (e == 0.0) continue;
        ++outside;
        single = e;
        sum += e * e;
    }
    if (outside == 0) return 0.0;
    // With one axis outside, the excess is already the distance, and returning it avoids the
    // rounding of a square and a root. For the unit cube and the point (4, 5, 0.5) the excesses 3
    // and 4 give 5.
    if (outside == 1) return single;
    return AGA_sqrt(sum);
}

bool MAT_point_near_box(const box& b, double tolerance, vector point)
{
    if (tolerance == NULL_DOUBLE) return true;
    const double tol = RES_linear();
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double e = excess(component(point, i), axis(b, i));
        // Quick rejection: one axis too far away is enough, whatever the others hold.
        if (e - tolerance > tol) return false;
        sum += e * e;
    }
    // Compares squares, so no root is needed, and rounds off the corners of the grown box: with
    // tolerance 1 and excesses (0.8, 0.8, 0) each axis passes above, but 1.28 - 1 = 0.28 is
    // rejected for a small linear resolution.
    return sum - tolerance * tolerance <= RES_linear_squared();
}

void MAT_normalise_box(box& out, box b)
{
    const interval squares[3] = {AGA_interval_int_power(b.x, 2), AGA_interval_int_power(b.y, 2),
                                 AGA_interval_int_power(b.z, 2)};
    for (int i = 0; i < 3; ++i) {
        const interval& s1 = squares[(i + 1) % 3];
        const interval& s2 = squares[(i + 2) % 3];
        const double low = axis(b, i).low;
        const double high = axis(b, i).high;
        // Each bound is extreme where the other two components are largest
        // (a positive bound) or smallest (a negative one).
        double out_low = 0.0;
        // Tests the square rather than the bound, so a bound whose square underflows also gives 0
        // and the division never becomes 0 / 0.
        if (low * low != 0.0) {
            // For x = [3, 3], y = [0, 4], z = [0, 0], the low x bound uses the largest other
            // squares, 3 / sqrt(9 + 16) = 0.6, and the high one the smallest, 3 / sqrt(9) = 1.
            const double others = low >= 0.0 ? s1.high + s2.high : s1.low + s2.low;
            out_low = low / AGA_sqrt(low * low + others);
        }
        double out_high = 0.0;
        if (high * high != 0.0) {
            const double others = high >= 0.0 ? s1.low + s2.low : s1.high + s2.high;
            out_high = high / AGA_sqrt(high * high + others);
        }
        axis(out, i) = {out_low, out_high};
    }
}

void MAT_matrix_times_box(box& out, const double* m, box b)
{
    for (int i = 0; i < 3; ++i) {
        double low = 0.0;
        double high = 0.0;
        for (int j = 0; j < 3; ++j) {
            // A negative element exchanges the roles of the two bounds, so both products are
            // formed and sorted. Row (1, -2, 0) with x in [0, 1] and y in [1, 3] gives low 0 - 6 =
            // -6 and high 1 - 2 = -1.
            const double at_low = at(m, i, j) * axis(b, j).low;
            const double at_high = at(m, i, j) * axis(b, j).high;
            low += std::min(at_low, at_high);
            high += std::max(at_low, at_high);
        }
        axis(out, i) = {low, high};
    }
}

void MAT_box_corners(vector* corners, box b)
{
    const double xl = b.x.low, xh = b.x.high, yl = b.y.low, yh = b.y.high, zl = b.z.low, zh = b.z.high;
    // The index is not a bit pattern of high bounds: corners are grouped by how many bounds are
    // high (one, three, three, one). Corners k and 7 - k are diagonally opposite.
    corners[0] = {xl, yl, zl};
    corners[1] = {xh, yl, zl};
    corners[2] = {xl, yh, zl};
    corners[3] = {xl, yl, zh};
    corners[4] = {xh, yh, zl};
    corners[5] = {xh, yl, zh};
    corners[6] = {xl, yh, zh};
    corners[7] = {xh, yh, zh};
}

// ---------------------------------------------------------------------------
// Parameter boxes
// ---------------------------------------------------------------------------

void MAT_uvbox_unite(interval& u, interval& v, interval source_u, interval source_v)
{
    // The four bounds are united independently, so a box with some null bounds is filled in bound
    // by bound.
    unite_low(u.low, source_u.low);
    unite_low(v.low, source_v.low);
    unite_high(u.high, source_u.high);
    unite_high(v.high, source_v.high);
}

bool MAT_uvbox_intersect(interval& u_out, interval& v_out, interval u_a, interval v_a, interval u_b,
                         interval v_b)
{
    const bool a_null = u_a.high == NULL_DOUBLE;
    const bool b_null = u_b.high == NULL_DOUBLE;
    if (a_null || b_null) return a_null != b_null;
    // The v axis is not computed once u is empty, and u may already be written when v fails;
    // nulling both outputs gives the same result either way.
    if (!intersect_axis(u_out, u_a, u_b) || !intersect_axis(v_out, v_a, v_b)) {
        u_out = null_interval;
        v_out = null_interval;
        return false;
    }
    return true;
}

void MAT_uvbox_add_parms(interval& u, interval& v, double pu, double pv)
{
    add_parm(u, pu);
    add_parm(v, pv);
}
