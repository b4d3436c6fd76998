// Views of the rendering module: a view matrix taken from a view transform,
// its validation, the view record derived from it (parallel or perspective,
// eye, origin, direction, up), the record moved into another frame, image
// points and boxes, and line-of-sight questions.
//
// A view record's `matrix` always maps points of the frame the record is in
// to image space: moving the record by a transform composes the matrix with
// the inverse mapping, so image points of the new frame's geometry stay
// those of the caller's view.
#include "kernel/facet/ren.h"

#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// A view is held as a 4 x 4 homogeneous matrix split into rotation, translation, perspective and
// m33, and the code converts between that form, sixteen row-major entries and a view record. The
// record and the inverse matrix are both built on the relations that the validation tests, so a
// matrix has to satisfy them first. Moving a record changes its vectors and its matrix together.
// After that the sight questions read the eye or direction, while image points read the matrix
// alone. No state is kept between calls.
constexpr const char* file_label = "REN_VIEW";

vector row_of(const REN_view_matrix& m, int i) { return {m.rotation[i][0], m.rotation[i][1], m.rotation[i][2]}; }
vector column_of(const REN_view_matrix& m, int j) { return {m.rotation[0][j], m.rotation[1][j], m.rotation[2][j]}; }
double translation_entry(const REN_view_matrix& m, int i)
{
    return i == 0 ? m.translation.x : i == 1 ? m.translation.y : m.translation.z;
}

// The geometry checker's unit-vector test on bare values, without its
// fault report.
bool is_unit_vector(vector v)
{
    // A component this large already means a squared length of at least 1.21, so refusing it here
    // only spares squaring huge values.
    if (std::fabs(v.x) >= 1.1 || std::fabs(v.y) >= 1.1 || std::fabs(v.z) >= 1.1) return false;
    // For a length 1 + e this expression is close to e, so the length error itself is compared
    // with the resolution: length 1.001 gives about 0.001. A NaN fails the comparison.
    return std::fabs(dot(v, v) / 2.0 - 0.5) <= RES_angular();
}

// Fault 153 unless the three rows and the first two columns of the
// rotation are unit vectors.
bool check_rotation_unit_vectors(const REN_view_matrix& m)
{
    // The third column needs no test: unit rows make the nine squares sum to 3, and two unit
    // columns leave 1 for it.
    const bool unit = is_unit_vector(row_of(m, 0)) && is_unit_vector(row_of(m, 1)) && is_unit_vector(row_of(m, 2)) &&
                      is_unit_vector(column_of(m, 0)) && is_unit_vector(column_of(m, 1));
    if (!unit) GCH__report(153, "Rows and columns of matrix are not all unit vectors");
    return unit;
}

// R^T v for the view rotation.
vector transposed_times(const REN_view_matrix& m, vector v)
{
    // Summing rows weighted by v avoids building the transpose, which for a rotation is also the
    // inverse.
    return v.x * row_of(m, 0) + v.y * row_of(m, 1) + v.z * row_of(m, 2);
}

// The 4 x 4 form of x -> s (R x + t), or of its inverse.
void transform_entries(double out[16], const TRANSFORM_s* transform, bool inverse)
{
    const double s = transform->scale;
    const vector t = transform->translation_vector;
    double r[9];
    if (inverse) {
        GTR_inverse_rotation_matrix(r, transform, "REN_transform_view");
        const vector back = MAT_matrix_times_vector(r, t);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) out[4 * i + j] = r[3 * i + j] / s;
        }
        // The translation is not divided by s, since y = s (R x + t) gives x = R^-1 y / s - R^-1
        // t. With R the identity, s = 2 and t.x = 3, x = 1 goes to 8 and comes back as 8 / 2 - 3 =
        // 1.
        out[3] = -back.x;
        out[7] = -back.y;
        out[11] = -back.z;
    } else {
        for (int i = 0; i < 9; ++i) r[i] = transform->rotation_matrix[i];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) out[4 * i + j] = s * r[3 * i + j];
        }
        out[3] = s * t.x;
        out[7] = s * t.y;
        out[11] = s * t.z;
    }
    // The transform's own perspective vector is not read; the bottom row is that of a map without
    // perspective.
    out[12] = out[13] = out[14] = 0.0;
    out[15] = 1.0;
}

// Leaves further[1] as it was, so a matrix copied from an existing view keeps the scale stored
// there.
void matrix_from_entries(REN_view_matrix& m, const double e[16])
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m.rotation[i][j] = e[4 * i + j];
    }
    m.translation = {e[3], e[7], e[11]};
    m.perspective = {e[12], e[13], e[14]};
    m.further[0] = e[15];
}

vector line_of_sight(vector point, const REN_view_record& view)
{
    return view.parallel ? view.direction : MAT_normalise(point - view.eye);
}

}  // namespace

void REN_view_parts(const TRANSFORM_s* view_transf, REN_view_matrix* parts)
{
    *parts = REN_view_matrix{};
    // No view transform stands for the identity view, with m33 and scale both 1.
    if (view_transf == nullptr) {
        for (int i = 0; i < 3; ++i) parts->rotation[i][i] = 1.0;
        parts->further[0] = 1.0;
        parts->further[1] = 1.0;
        return;
    }
    const double s = view_transf->scale;
    parts->translation = (1.0 / s) * view_transf->translation_vector;
    const vector& q = view_transf->perspective_vector;
    // A null perspective vector becomes zeros, so that later dot products see a parallel view
    // rather than null values.
    parts->perspective = vector_is_null(q) ? vector{0.0, 0.0, 0.0} : (1.0 / s) * q;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) parts->rotation[i][j] = view_transf->rotation_matrix[3 * i + j];
    }
    // m33 of the matrix whose translation and perspective are taken per
    // unit of scale; the scale itself is kept beside it.
    parts->further[0] = 1.0;
    parts->further[1] = s;
}

void REN_view_matrix_entries(const REN_view_matrix& matrix, double out[16])
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[4 * i + j] = matrix.rotation[i][j];
        out[4 * i + 3] = translation_entry(matrix, i);
    }
    out[12] = matrix.perspective.x;
    out[13] = matrix.perspective.y;
    out[14] = matrix.perspective.z;
    // Only m33 goes into the entries; the scale in further[1] is left out and so has no effect on
    // image points.
    out[15] = matrix.further[0];
}

bool REN_validate_view_matrix(const REN_view_matrix& matrix)
{
    // The verdict comes from the fault number the handler returns; the lambda's own bool is not
    // seen here.
    const int fault = GCH_check_handler("REN", "REN_validate_view_matrix",
                                        [&matrix] { return check_rotation_unit_vectors(matrix); });
    if (fault != 0) return false;
    double r[9];
    for (int i = 0; i < 9; ++i) r[i] = matrix.rotation[i / 3][i % 3];
    // Unit rows and columns also admit a mirror, such as diagonal 1, 1, -1 with determinant -1,
    // which would reverse the image.
    if (MAT_determinant(r) < 0.0) return false;

    const vector n = row_of(matrix, 2);
    const vector q = matrix.perspective;
    const double qn = dot(q, n);
    // The part of the perspective at right angles to the third row, which must vanish: the eye is
    // derived from q . n alone, so a sideways part would be lost.
    const vector across = qn * n - q;
    if (dot(across, across) > RES_linear_squared()) return false;

    // With q = (q . n) n the divisor w is 1 at the view origin only if m33 = 1 + t.z (q . n): t.z
    // = 2 and q . n = -0.1 need m33 = 0.8.
    return std::fabs(1.0 + matrix.translation.z * qn - matrix.further[0]) < RES_angular();
}

void REN_decompose_view_matrix(const REN_view_matrix& matrix, double out[21])
{
    double e[16];
    REN_view_matrix_entries(matrix, e);
    // Two overlapping 3 x 3 blocks, then the translation: out[0..8] is rows 0 to 2, out[9..17]
    // rows 1 to 3, so out[15..17] holds the perspective. m33 is not handed back.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[3 * i + j] = e[4 * i + j];
            out[9 + 3 * i + j] = e[4 * (i + 1) + j];
        }
        out[18 + i] = e[4 * i + 3];
    }
}

void REN_view_of_matrix(const REN_view_matrix& matrix, REN_view_record* view)
{
    const vector n = row_of(matrix, 2);
    // For a valid matrix w = 1 - k z, z being the depth after rotation and translation, so w
    // vanishes at z = 1 / k, the eye. Identity rotation, no translation and perspective (0, 0,
    // -0.1) give k = 0.1, eye (0, 0, 10), direction (0, 0, -1) and distance 10.
    const double k = -dot(matrix.perspective, n);
    view->matrix = matrix;
    view->parallel = std::fabs(k) < RES_angular_squared() / RES_linear();
    view->direction = -n;
    view->up = row_of(matrix, 1);
    // The point that rotation and translation take to zero, hence the one imaged at (0, 0, 0).
    view->origin = -transposed_times(matrix, matrix.translation);
    if (view->parallel) {
        // A parallel view has no true eye, so a finite point far back against the direction is
        // recorded, and the distance stays null.
        view->eye = view->origin - (2.0 * RES_size()) * view->direction;
        view->distance = NULL_DOUBLE;
    } else {
        view->eye = view->origin - (1.0 / k) * view->direction;
        view->distance = 1.0 / k;
    }
}

// Relies on the relations REN_validate_view_matrix tests and never reads m33. The perspective
// factor is undone first, then the rigid motion, which is why column 2 picks up -k s. Continuing
// the k = 0.1 view, image point (2, 0, 10) gets divisor 1 + 0.1 * 10 = 2 and returns to (1, 0, 5).
void REN_invert_view_matrix(const REN_view_matrix& matrix, double out[16])
{
    const vector s = transposed_times(matrix, matrix.translation);
    const double k = -dot(matrix.perspective, row_of(matrix, 2));
    const double si[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[4 * i + j] = matrix.rotation[j][i];
        out[4 * i + 2] -= k * si[i];
        out[4 * i + 3] = -si[i];
    }
    out[12] = 0.0;
    out[13] = 0.0;
    out[14] = k;
    out[15] = 1.0;
}

REN_view_record REN_transform_view(const REN_view_record& view, const TRANSFORM_s* transform, bool inverse)
{
    REN_view_record out = view;
    if (transform == nullptr) return out;
    if (inverse) {
        MAT_inverse_transform_point(out.eye, transform);
        MAT_inverse_transform_point(out.origin, transform);
        MAT_inverse_transform_direction(out.up, transform);
        if (view.parallel) MAT_inverse_transform_direction(out.direction, transform);
    } else {
        MAT_transform_point(out.eye, transform);
        MAT_transform_point(out.origin, transform);
        MAT_transform_direction(out.up, transform);
        if (view.parallel) MAT_transform_direction(out.direction, transform);
    }
    // In perspective the direction follows from the moved eye and origin, which keeps the three
    // consistent.
    if (!view.parallel) out.direction = MAT_normalise(out.origin - out.eye);

    // A point of the new frame is mapped back to the old one, then imaged.
    double m[16], back[16], composed[16];
    REN_view_matrix_entries(view.matrix, m);
    // The flag is negated because the matrix needs the mapping opposite to the geometry's: if
    // points move by +5 in x, a new x of 6 must go back to 1 before imaging. A scale other than 1
    // ends up in the rotation block, whose rows are then no longer unit vectors.
    transform_entries(back, transform, !inverse);
    MAT_multiply_4x4(composed, m, back);
    matrix_from_entries(out.matrix, composed);
    return out;
}

bool REN_sight_source(vector* source, const REN_view_record& view)
{
    *source = view.parallel ? view.direction : view.eye;
    // Tells the caller how to read the vector: true for a direction, false for an eye point, the
    // same convention REN_line_in_view takes.
    return view.parallel;
}

vector REN_image_point(vector point, const REN_view_matrix& matrix)
{
    double e[16];
    REN_view_matrix_entries(matrix, e);
    double h[4];
    for (int i = 0; i < 4; ++i) h[i] = e[4 * i] * point.x + e[4 * i + 1] * point.y + e[4 * i + 2] * point.z + e[4 * i + 3];
    const double w = std::fabs(h[3]);
    // Dividing by a w above 1 only shrinks the values, so overflow is possible only here. The test
    // multiplies instead of dividing, and its strict, negated form also catches w = 0, a point
    // level with the eye, and NaN coordinates.
    if (w <= 1.0) {
        const double limit = w * RES_huge;
        if (!(std::fabs(h[0]) < limit && std::fabs(h[1]) < limit && std::fabs(h[2]) < limit)) {
            ERR_report("REN", file_label, "REN_image_point", ERR_severe, 0, "Image point too large to represent");
        }
    }
    return {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
}

box REN_image_box(const box& b, const REN_view_matrix& matrix, const TRANSFORM_s* transform)
{
    box out = null_box;
    // Bits 0, 1 and 2 of the corner number choose the high end in x, y and z, so corner 5 is x
    // high, y low, z high. Eight corners are enough while w keeps one sign over the box, since
    // straight edges then stay straight.
    for (int corner = 0; corner < 8; ++corner) {
        vector p{(corner & 1) != 0 ? b.x.high : b.x.low, (corner & 2) != 0 ? b.y.high : b.y.low,
                 (corner & 4) != 0 ? b.z.high : b.z.low};
        if (transform != nullptr) MAT_transform_point(p, transform);
        MAT_box_add_point(out, REN_image_point(p, matrix));
    }
    const double r = RES_linear();
    out.x = {out.x.low - r, out.x.high + r};
    out.y = {out.y.low - r, out.y.high + r};
    out.z = {out.z.low - r, out.z.high + r};
    return out;
}

// Gives 2 when the normal points along the sight, 0 when it points against it and 1 when it is
// edge-on. Sight (0, 0, -1) with normal (0, 0, 1) gives 0.
int REN_side_of_sight(vector point, vector normal, const REN_view_record& view, double tolerance)
{
    const vector d = line_of_sight(point, view);
    if (tolerance != NULL_DOUBLE) {
        const double c = dot(d, normal);
        // The separate zero test matters for a tolerance of 0, where 0 > 0 would miss an exact
        // edge-on case. The normal is not normalised, so the tolerance scales with its length.
        if (tolerance * tolerance > c * c || c == 0.0) return 1;
        return c > 0.0 ? 2 : 0;
    }
    double c = dot(MAT_snap_small_components(d), MAT_snap_small_components(normal));
    if (std::fabs(c) < RES_small) c = 0.0;
    if (c * c <= RES_angular_squared()) return 1;
    return c > 0.0 ? 2 : 0;
}

// Both outputs are nulled first and stay null on every false return, and also on true for a planar
// curve that is not a line.
bool REN_line_in_view(const cvec& point, bool parallel, vector sight, vector* plane_point, vector* plane_normal)
{
    *plane_point = null_vector;
    *plane_normal = null_vector;
    const vector d = parallel ? sight : point.pvec - sight;
    if (dot(MAT_snap_small_components(d), MAT_snap_small_components(d)) <= RES_linear_squared()) {
        ERR_report("REN", file_label, "REN_line_in_view", ERR_mild_internal, 0, "Eye point on curve - return false");
        return false;
    }
    if (DS_node_type(point.curve) == LINE_nt) {
        const vector along = reinterpret_cast<const LINE_s*>(point.curve)->direction;
        const vector m = MAT_snap_small_components(cross(MAT_snap_small_components(d), along));
        // A line running along the sight is seen as a point and fixes no plane with it.
        if (dot(m, m) <= RES_angular_squared()) return false;
        *plane_point = point.pvec;
        *plane_normal = MAT_normalise(cross(d, along));
        return true;
    }
    cvec at = point;
    const bounded_curve piece{&at, &at};
    vector p = null_vector, n = null_vector;
    if (!REN_curve_is_planar(&p, &n, &piece) || vector_is_null(p) || vector_is_null(n)) return false;
    // Seen edge-on: the curve's plane holds the line of sight. Only a line
    // hands back the plane through it and the sight.
    const double along = dot(MAT_normalise(d), n);
    return along * along <= RES_angular_squared();
}

vector REN_apparent_tangent(const ren_cvec* point, const REN_view_record& view, bool hand)
{
    const vector sight = view.parallel ? view.direction : MAT_normalise_scaled(point->pvec - view.eye);
    const vector tangent = REN_cvec_tangent(point, hand);
    // A null tangent goes back untouched, so callers must test for it.
    if (vector_is_null(tangent)) return tangent;
    // The remainder is not scaled back to unit length here, so it shortens as the curve turns
    // towards the sight.
    return MAT_remove_component(tangent, sight);
}
