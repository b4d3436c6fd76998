// Applying rotations and "TRANSFORM" nodes to points, vectors, directions,
// boxes and cached hulls; the largest stretch of a transform; and the
// consistency checks of a transform node.
//
// Invariants: a step of a transform is applied only when its flag bit is
// set (a clear bit means an exact identity part); the inverse of a general
// affine R is its true inverse, of any other R its transpose; a node is
// logged before its first store (hulls and `max_scale`); nothing else here
// writes a node.
#include "kernel/check/gch.h"
#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "GTR";
constexpr const char* file_label = "GTR_APPLY";

bool has(const TRANSFORM_s* t, int bit) { return (t->flag & bit) != 0; }

// Scales both bounds of an interval, keeping them in order.
void scale_interval(interval& i, double s)
{
    // A negative factor reverses the bounds, so both products are taken before either is stored.
    // With [1, 3] and s = -2 they are -2 and -6, and the swap stores [-6, -2].
    const double low = i.low * s;
    const double high = i.high * s;
    if (high <= low) {
        i = {high, low};
    } else {
        i = {low, high};
    }
}

// Undoes scale_interval by true division and sorts the bounds the same way for a negative s. The
// divisor must not be zero.
void divide_interval(interval& i, double s)
{
    const double low = i.low / s;
    const double high = i.high / s;
    if (high <= low) {
        i = {high, low};
    } else {
        i = {low, high};
    }
}

// Adding the same amount to both bounds of an axis keeps their order, so no sorting is needed
// here.
void shift_box(box& b, vector t)
{
    b.x.low += t.x;
    b.x.high += t.x;
    b.y.low += t.y;
    b.y.high += t.y;
    b.z.low += t.z;
    b.z.high += t.z;
}

// x equals 1 within `RES_relative`.
bool equals_one(double x)
{
    // The relative error is taken against the larger of x and 1, so x and 1 / x are judged alike:
    // 4 and 0.25 both differ by 0.75. Zero and negative values fail, and so does a NaN, for which
    // every comparison is false.
    const double ax = std::fabs(x);
    if (ax < 1.0) return std::fabs(1.0 - x) <= RES_relative;
    if (ax > 1.0) return std::fabs(1.0 - 1.0 / x) <= RES_relative;
    return x == 1.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rotations
// ---------------------------------------------------------------------------

void MAT_rotation_matrix(double* out, vector a, double sn, double cs)
{
    // The axis must already be of unit length; nothing here normalises it. For the z axis with sn
    // = 1 and cs = 0 the rows become (0, -1, 0), (1, 0, 0), (0, 0, 1), a quarter turn that carries
    // x to y.
    const double c1 = 1.0 - cs;
    out[0] = cs + c1 * a.x * a.x;
    out[1] = c1 * a.x * a.y - sn * a.z;
    out[2] = c1 * a.x * a.z + sn * a.y;
    out[3] = c1 * a.x * a.y + sn * a.z;
    out[4] = cs + c1 * a.y * a.y;
    out[5] = c1 * a.y * a.z - sn * a.x;
    out[6] = c1 * a.x * a.z - sn * a.y;
    out[7] = c1 * a.y * a.z + sn * a.x;
    out[8] = cs + c1 * a.z * a.z;
}

vector MAT_rotation_offset(vector q, vector a, double sn, double cs)
{
    // Expands q - R q without building the matrix: the part of q along the axis cancels, and the
    // sine term changes sign by swapping the cross product to q x a. For q = (1, 0, 0) and a
    // quarter turn about z this gives (1, -1, 0); adding R q = (0, 1, 0) returns q, as a fixed
    // point must.
    return (1.0 - cs) * (q - dot(q, a) * a) + sn * cross(q, a);
}

void MAT_rotate_vector(vector& v, vector axis, double sn, double cs)
{
    double r[9];
    MAT_rotation_matrix(r, axis, sn, cs);
    v = MAT_matrix_times_vector(r, v);
}

void MAT_rotate_point_about_line(vector& p, vector q, vector axis, double sn, double cs)
{
    double r[9];
    MAT_rotation_matrix(r, axis, sn, cs);
    p = MAT_matrix_times_vector(r, p) + MAT_rotation_offset(q, axis, sn, cs);
}

void GTR_rotate_box(box& b, vector q, vector axis, double sn, double cs)
{
    double r[9];
    MAT_rotation_matrix(r, axis, sn, cs);
    // The result is built in its own box because b is still being read. It is aligned to the
    // coordinate axes, so it can be larger than the turned box: a unit square turned by 45 degrees
    // gets sides of about 1.414, and turning back does not shrink it again.
    box rotated;
    MAT_matrix_times_box(rotated, r, b);
    shift_box(rotated, MAT_rotation_offset(q, axis, sn, cs));
    b = rotated;
}

// ---------------------------------------------------------------------------
// Points, vectors and directions
// ---------------------------------------------------------------------------

void GTR_inverse_rotation_matrix(double* out, const TRANSFORM_s* transform, const char* routine)
{
    // An orthogonal matrix has its transpose as inverse, which cannot fail. Only a general affine
    // matrix needs the real inversion and its singular case.
    if (!has(transform, GTR_general_bit)) {
        MAT_transpose_matrix(out, transform->rotation_matrix);
        return;
    }
    if (!MAT_invert_matrix(out, transform->rotation_matrix)) {
        // Callers use the output without testing for failure, so they depend on this severe report
        // not returning.
        ERR_report(module_name, file_label, routine, ERR_severe, 0,
                   "General affine transform has a singular matrix: $f", MAT_determinant(transform->rotation_matrix));
    }
}

void MAT_transform_point(vector& p, const TRANSFORM_s* transform)
{
    // The order matters because the scale also multiplies the translation. With R the identity, t
    // = (1, 0, 0) and s = 2, the point (1, 0, 0) goes to (2, 0, 0) and then to (4, 0, 0).
    if (has(transform, GTR_rotation_bit)) p = MAT_matrix_times_vector(transform->rotation_matrix, p);
    if (has(transform, GTR_translation_bit)) p = p + transform->translation_vector;
    if (has(transform, GTR_scale_bit)) p = transform->scale * p;
}

void MAT_transform_vector(vector& v, const TRANSFORM_s* transform)
{
    if (has(transform, GTR_rotation_bit)) v = MAT_matrix_times_vector(transform->rotation_matrix, v);
    if (has(transform, GTR_scale_bit)) v = transform->scale * v;
}

void MAT_transform_direction(vector& d, const TRANSFORM_s* transform)
{
    if (has(transform, GTR_rotation_bit)) d = MAT_matrix_times_vector(transform->rotation_matrix, d);
    // A general affine matrix can change lengths, so the unit length has to be restored; other
    // matrices are orthogonal and keep it.
    if (has(transform, GTR_general_bit)) d = MAT_normalise(d);
}

void MAT_inverse_transform_point(vector& p, const TRANSFORM_s* transform)
{
    // The steps of MAT_transform_point are undone last first. For s = 2 and t = (1, 0, 0), (4, 0,
    // 0) becomes (2, 0, 0) and then (1, 0, 0).
    if (has(transform, GTR_scale_bit)) {
        // Divided, not multiplied by the reciprocal: p / s is the exact
        // quotient, p * (1 / s) may differ in the last bit.
        const double s = transform->scale;
        p = {p.x / s, p.y / s, p.z / s};
    }
    if (has(transform, GTR_translation_bit)) p = p - transform->translation_vector;
    if (has(transform, GTR_rotation_bit)) {
        double inverse[9];
        GTR_inverse_rotation_matrix(inverse, transform, "MAT_inverse_transform_point");
        p = MAT_matrix_times_vector(inverse, p);
    }
}

void MAT_inverse_transform_direction(vector& d, const TRANSFORM_s* transform)
{
    // Translation and scale are left out of directions, so without a rotation there is nothing to
    // undo.
    if (!has(transform, GTR_rotation_bit)) return;
    double inverse[9];
    GTR_inverse_rotation_matrix(inverse, transform, "MAT_inverse_transform_direction");
    d = MAT_matrix_times_vector(inverse, d);
    if (has(transform, GTR_general_bit)) d = MAT_normalise(d);
}

// ---------------------------------------------------------------------------
// Boxes and hulls
// ---------------------------------------------------------------------------

void GTR_transform_box(box& b, const TRANSFORM_s* transform)
{
    if (has(transform, GTR_rotation_bit)) {
        box rotated;
        MAT_matrix_times_box(rotated, transform->rotation_matrix, b);
        b = rotated;
    }
    if (has(transform, GTR_translation_bit)) shift_box(b, transform->translation_vector);
    // The scale comes after the shift, as for points, so it also acts on the translation. Sorting
    // the bounds keeps the box valid for a negative scale.
    if (has(transform, GTR_scale_bit)) {
        scale_interval(b.x, transform->scale);
        scale_interval(b.y, transform->scale);
        scale_interval(b.z, transform->scale);
    }
}

void GTR_inverse_transform_box(box& b, const TRANSFORM_s* transform)
{
    if (has(transform, GTR_scale_bit)) {
        divide_interval(b.x, transform->scale);
        divide_interval(b.y, transform->scale);
        divide_interval(b.z, transform->scale);
    }
    if (has(transform, GTR_translation_bit)) shift_box(b, -transform->translation_vector);
    // Rotating back encloses the box afresh, so after a forward and an inverse call the box can be
    // larger than it was at the start.
    if (has(transform, GTR_rotation_bit)) {
        double inverse[9];
        GTR_inverse_rotation_matrix(inverse, transform, "GTR_inverse_transform_box");
        box rotated;
        MAT_matrix_times_box(rotated, inverse, b);
        b = rotated;
    }
}

// Takes the parts of a transform separately instead of a node, so a caller can map a hull without
// having one. The matrix is read only when the rotation bit is set.
void GTR_transform_hull(HULL_s* hull, int flag, const double* r, vector t, double s)
{
    DS_log_if_old(reinterpret_cast<node*>(hull));
    // Same order of steps as MAT_transform_point, so the hull stays in step with points mapped by
    // the same transform.
    const auto map_point = [&](vector& p) {
        if ((flag & GTR_rotation_bit) != 0) p = MAT_matrix_times_vector(r, p);
        if ((flag & GTR_translation_bit) != 0) p = p + t;
        if ((flag & GTR_scale_bit) != 0) p = s * p;
    };
    // The vectors hold a point and normal pair for each plane, then the corners. With 6 planes and
    // 8 corners the pairs fill entries 0 to 11 and the corners 12 to 19.
    for (int i = 0; i < hull->plane_count; ++i) {
        vector& point = hull->vecs[2 * i];
        vector& normal = hull->vecs[2 * i + 1];
        if ((flag & GTR_rotation_bit) != 0) normal = MAT_matrix_times_vector(r, normal);
        map_point(point);
    }
    for (int j = 0; j < hull->corner_count; ++j) map_point(hull->vecs[2 * hull->plane_count + j]);
}

// ---------------------------------------------------------------------------
// The largest stretch
// ---------------------------------------------------------------------------

double MAT_max_transform_scale(TRANSFORM_s* transform)
{
    // A cached value returns before the node is logged, so repeated calls leave the node
    // untouched. Code that changes R or s must reset the field to null, or a stale value comes
    // back here.
    if (transform->max_scale != NULL_DOUBLE) return transform->max_scale;
    double transposed[9];
    double product[9];
    MAT_transpose_matrix(transposed, transform->rotation_matrix);
    // The eigenvalues of R times its transpose are the squares of the stretches of R along its
    // principal directions. For R = diag(3, 1, 1) and s = 2 they are 9, 1 and 1, and the result is
    // 3 * 2 = 6.
    MAT_multiply_matrices(product, transform->rotation_matrix, transposed);
    MAT_eigen_record eigen{};
    MAT_eigenvalues(eigen, product);
    DS_log_if_old(reinterpret_cast<node*>(transform));
    if (eigen.count >= 1) {
        // Starting from zero keeps an eigenvalue that rounding made slightly negative out of the
        // square root.
        double largest = 0.0;
        for (int i = 0; i < eigen.count; ++i) largest = std::max(largest, eigen.values[i]);
        transform->max_scale = AGA_sqrt(largest) * transform->scale;
        return transform->max_scale;
    }
    // The field stays null, so the next call tries the computation again.
    transform->max_scale = NULL_DOUBLE;
    ERR_report("MAT", file_label, "MAT_max_transform_scale", ERR_mild_internal, 0, "Can't find max_scale");
    return NULL_DOUBLE;
}

// ---------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------

namespace {

bool check_flag_range(const TRANSFORM_s* t)
{
    // The unsigned cast turns a negative flag into a huge number, so one comparison rejects both
    // ends. The limit 31 is the sum of the five flag bits.
    if (static_cast<unsigned>(t->flag) <= 31u) return true;
    GCH__report(152, " Transform flag is not in correct range, flag: $d ", t->flag);
    return false;
}

bool check_orthonormal(const double* r)
{
    // The third column needs no test of its own: three unit rows make the squares of all entries
    // sum to 3, and two unit columns leave 1 for the last.
    const bool unit = GCH_check_unit_vector(r[0], r[1], r[2]) && GCH_check_unit_vector(r[3], r[4], r[5]) &&
                      GCH_check_unit_vector(r[6], r[7], r[8]) && GCH_check_unit_vector(r[0], r[3], r[6]) &&
                      GCH_check_unit_vector(r[1], r[4], r[7]);
    if (unit) return true;
    GCH__report(153, "Rows and columns of matrix are not all unit vectors");
    return false;
}

bool check_zero_translation(vector t)
{
    if (std::fabs(t.x) <= RES_relative && std::fabs(t.y) <= RES_relative && std::fabs(t.z) <= RES_relative)
        return true;
    GCH__report(155, "Elements of vector are non zero : $v", t);
    return false;
}

bool check_identity(const double* r)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double e = r[3 * i + j];
            // Diagonal entries are compared with 1 by relative error, the others with 0 by
            // absolute size, since a relative test against zero has no meaning.
            const bool fine = i == j ? equals_one(e) : std::fabs(e) <= RES_relative;
            if (!fine) {
                GCH__report(154, "Matrix is not the identity");
                return false;
            }
        }
    }
    return true;
}

bool check_unit_scale(double s)
{
    if (equals_one(s)) return true;
    GCH__report(156, "Scale factor is not unity : $f", s);
    return false;
}

bool check_determinant(const TRANSFORM_s* t)
{
    const double det = MAT_determinant(t->rotation_matrix);
    const bool reflection = has(t, GTR_reflection_bit);
    const bool general = has(t, GTR_general_bit);
    const bool sign_fits = reflection ? det < 0.0 : det > 0.0;
    // Without the general bit the size must be 1 within the angular precision. Given unit rows,
    // that also forces them to be perpendicular, since the determinant of unit rows reaches size 1
    // only then. With the bit, any invertible size passes: diag(2, 1, 1) has determinant 2 and
    // needs it, while diag(1, 1, -1) has -1 and needs only the reflection bit.
    const bool size_fits = general ? std::fabs(det) > RES_linear() : std::fabs(std::fabs(det) - 1.0) <= RES_angular();
    if (sign_fits && size_fits) return true;
    GCH__report(157, "Matrix determinant is $f with reflection code $l and gen affine $l", det, reflection, general);
    return false;
}

// The node check shared by both transform checks, stopping at the first
// fault.
bool check_transform_node(const TRANSFORM_s* t)
{
    // The order counts: the node type is confirmed before any field is read, and the flag range
    // before its bits choose the remaining tests.
    if (!GCH_check_node_type(t, TRANSFORM_nt)) return false;
    if (!check_flag_range(t)) return false;
    if (!has(t, GTR_general_bit) && !check_orthonormal(t->rotation_matrix)) return false;
    if (!has(t, GTR_translation_bit) && !check_zero_translation(t->translation_vector)) return false;
    // A node with the general bit but no rotation bit skips the unit vector test, yet still has to
    // hold the identity here.
    if (!has(t, GTR_rotation_bit) && !check_identity(t->rotation_matrix)) return false;
    if (!has(t, GTR_scale_bit) && !check_unit_scale(t->scale)) return false;
    return check_determinant(t);
}

}  // namespace

bool GCH_check_transform(const TRANSFORM_s* transform)
{
    if (!check_transform_node(transform)) return false;
    // The ordinary check wants no perspective and a positive scale; a mirror must therefore be
    // carried by R and its reflection bit, not by a negative scale.
    if (vector_is_null(transform->perspective_vector) && transform->scale > RES_relative) return true;
    GCH__report(158, "Invalid transform: $node", transform);
    return false;
}

bool GCH_check_perspective_transform(const TRANSFORM_s* transform)
{
    if (!check_transform_node(transform)) return false;
    // A null scale is accepted only together with a perspective vector, the case where the last
    // entry of the homogeneous form is 0. With a positive scale the perspective vector may be null
    // or not.
    const bool projective = transform->scale == NULL_DOUBLE && !vector_is_null(transform->perspective_vector);
    if (projective || transform->scale > RES_relative) return true;
    GCH__report(158, "Invalid transform: $node", transform);
    return false;
}
