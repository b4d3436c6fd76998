// "TRANSFORM" nodes: creation, classification of a matrix into the flag
// bits, composition, inversion, the 4 by 4 homogeneous form, and the
// transformation of one transform by another.
//
// Invariants kept by every operation here:
//  - a part whose flag bit is clear holds its exact identity value (R the
//    identity, t zero, s 1.0);
//  - bit 16 (general affine) comes only with bit 2, and a general-affine R
//    made here has |det R| above `RES_linear`, so it can be inverted;
//  - `max_scale` is null or the value for the present R and s: operations
//    that change R or s set it to null for `MAT_max_transform_scale` to
//    work out again;
//  - a permanent node is logged before its first store.
#include "kernel/check/gch.h"
#include "kernel/data/gds_copy.h"
#include "kernel/base/err.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>

namespace {

// Builds and combines transforms that take x to s(Rx + t), so the translation is stored before
// scaling; most of the formulas below follow from that. Creators either declare the flag bits they
// need or, in `GTR_create_general`, have `classify` derive them from the numbers. In-place
// operations read the old flags and scale while computing, and update them last. Perspective is
// handled only by the 4 by 4 route, where both transforms become matrices, are multiplied, and are
// turned back into a checked node.
constexpr const char* module_name = "GTR";
constexpr const char* file_label = "GTR_TRANSFORMS";

bool has(const TRANSFORM_s* t, int bit) { return (t->flag & bit) != 0; }

void log_node(TRANSFORM_s* t) { DS_log_if_old(reinterpret_cast<node*>(t)); }

bool equals_one(double x) { return RES_equal_relative(x, 1.0); }

// The flag bits of R, t and s.
int classify(const double* matrix, vector translation, double scale)
{
    double r[9];
    std::memcpy(r, matrix, sizeof r);
    const double d = MAT_determinant(r);
    int code = 0;
    // Gives 0 for the identity, 2 for a rotation or mirror, and 18 (16 + 2) for a general matrix.
    // The determinant alone is not enough: diag(2, 0.5, 1) has determinant 1, but its first column
    // has length 2, so it is general.
    const auto rotation_code = [&]() -> int {
        if (std::fabs(std::fabs(d) - 1.0) > RES_angular()) return 18;
        for (int j = 0; j < 3; ++j) {
            const double length = std::sqrt(r[j] * r[j] + r[3 + j] * r[3 + j] + r[6 + j] * r[6 + j]);
            if (std::fabs(length - 1.0) > RES_linear()) return 18;
        }
        // Only the local copy is tidied; the caller's matrix keeps its values.
        for (double& e : r) {
            if (std::fabs(e) < RES_small) e = 0.0;
        }
        const auto column_dot = [&](int a, int b) { return r[a] * r[b] + r[3 + a] * r[3 + b] + r[6 + a] * r[6 + b]; };
        const double limit = RES_angular() * RES_angular();
        const double d01 = column_dot(0, 1);
        const double d12 = column_dot(1, 2);
        const double d20 = column_dot(2, 0);
        if (d01 * d01 > limit || d12 * d12 > limit || d20 * d20 > limit) return 18;
        // A mirror has determinant -1 and so returns 2 here even when its off-diagonal entries are
        // zero, as with diag(1, 1, -1). That keeps the rotation bit set whenever the reflection
        // bit is.
        if (!equals_one(d)) return 2;
        // In the row-by-row layout indices 0, 4 and 8 are the diagonal, hence the test on i % 4.
        for (int i = 0; i < 9; ++i) {
            if (i % 4 != 0 && std::fabs(r[i]) > RES_angular()) return 2;
        }
        for (int i = 0; i < 9; i += 4) {
            if (!equals_one(r[i])) return 2;
        }
        return 0;
    };
    code = rotation_code();
    if (d < 0.0) code += GTR_reflection_bit;
    vector t = translation;
    if (std::fabs(t.x) < RES_small) t.x = 0.0;
    if (std::fabs(t.y) < RES_small) t.y = 0.0;
    if (std::fabs(t.z) < RES_small) t.z = 0.0;
    if (dot(t, t) > RES_linear_squared()) code += GTR_translation_bit;
    if (!equals_one(scale)) code += GTR_scale_bit;
    return code;
}

// The flag of T after a composition with U: the union, with the reflection
// bit cleared when both reflect.
int composed_flag(int a, int b) { return (a | b) ^ (a & b & GTR_reflection_bit); }

// The state every in-place change leaves behind: no perspective, and a
// largest stretch to be worked out again.
void after_change(TRANSFORM_s* t)
{
    t->perspective_vector = null_vector;
    t->max_scale = NULL_DOUBLE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

TRANSFORM_s* GTR_create_transform(int flag, int perm)
{
    auto* t = reinterpret_cast<TRANSFORM_s*>(DS_alloc_node(TRANSFORM_nt, 0, perm, nullptr));
    log_node(t);
    t->node_id = 0;
    t->max_scale = NULL_DOUBLE;
    t->perspective_vector = null_vector;
    // The flag must be set before the reset, which reads it to choose the parts to fill. A part
    // whose bit is set is not filled here, so the caller has to store it.
    t->flag = flag;
    GTR_reset_unflagged_parts(t);
    return t;
}

void GTR_reset_unflagged_parts(TRANSFORM_s* t)
{
    log_node(t);
    if (!has(t, GTR_rotation_bit)) MAT_identity_matrix(t->rotation_matrix);
    if (!has(t, GTR_translation_bit)) t->translation_vector = {0.0, 0.0, 0.0};
    if (!has(t, GTR_scale_bit)) t->scale = 1.0;
}

TRANSFORM_s* GTR_create_identity(int perm) { return GTR_create_transform(0, perm); }

TRANSFORM_s* GTR_create_translation(vector translation, int perm)
{
    TRANSFORM_s* t = GTR_create_transform(GTR_translation_bit, perm);
    t->translation_vector = translation;
    return t;
}

// The bits are declared, not tested, so a zero angle still carries the rotation bit. `axis` is
// expected to be a unit vector.
TRANSFORM_s* GTR_create_rotation(vector point, vector axis, double sn, double cs, int perm)
{
    TRANSFORM_s* t = GTR_create_transform(GTR_translation_bit | GTR_rotation_bit, perm);
    MAT_rotation_matrix(t->rotation_matrix, axis, sn, cs);
    t->translation_vector = MAT_rotation_offset(point, axis, sn, cs);
    return t;
}

TRANSFORM_s* GTR_create_scaling(double factor, vector centre, int perm)
{
    TRANSFORM_s* t = GTR_create_transform(GTR_translation_bit | GTR_scale_bit, perm);
    t->scale = factor;
    // Chosen so that the centre stays fixed: s(c + (1/s - 1)c) = c. With factor 2 and centre
    // (1,0,0) the translation is (-0.5,0,0), and the centre goes to 2(1 - 0.5) = 1. The factor
    // must not be zero.
    t->translation_vector = (1.0 / factor - 1.0) * centre;
    return t;
}

TRANSFORM_s* GTR_create_reflection(vector point, vector n, int perm)
{
    TRANSFORM_s* t = GTR_create_transform(GTR_translation_bit | GTR_rotation_bit | GTR_reflection_bit, perm);
    MAT_outer_product(t->rotation_matrix, n, n);
    // R = I - 2nnᵀ and t = 2(n·p)n, which need n to be a unit vector. For n = (0,0,1) and p =
    // (0,0,3), t is (0,0,6), and z = 5 goes to -5 + 6 = 1, as far below the plane as it was above.
    for (int i = 0; i < 9; ++i) t->rotation_matrix[i] = (i % 4 == 0 ? 1.0 : 0.0) - 2.0 * t->rotation_matrix[i];
    t->translation_vector = 2.0 * dot(n, point) * n;
    return t;
}

// Turns direction a onto b about p, then moves p to q. Both directions must be unit vectors,
// because the lengths of their cross and dot products are used as sine and cosine.
TRANSFORM_s* GTR_create_alignment(vector p, vector a, vector q, vector b, int perm)
{
    const vector c = cross(a, b);
    const double sn = std::sqrt(dot(c, c));
    const double cs = dot(a, b);
    TRANSFORM_s* t = nullptr;
    // Near-parallel directions give no usable cross product for an axis. If they agree no turn is
    // needed; if they are opposed, a half turn about any perpendicular to a will do.
    if (sn > RES_relative) {
        t = GTR_create_rotation(p, (1.0 / sn) * c, sn, cs, perm);
    } else if (cs > 0.0) {
        t = GTR_create_identity(perm);
    } else {
        t = GTR_create_rotation(p, MAT_perpendicular(a), 0.0, -1.0, perm);
    }
    // No division by the scale is needed, as none of the three branches sets one.
    t->translation_vector = t->translation_vector + (q - p);
    t->flag |= GTR_translation_bit;
    return t;
}

TRANSFORM_s* GTR_create_general(vector translation, const double* matrix, double scale, int perm,
                                vector perspective, double max_scale)
{
    const int flag = classify(matrix, translation, scale);
    // A general-affine matrix that cannot be inverted would leave every
    // inverse of the transform undefined.
    if ((flag & GTR_general_bit) != 0 && !(std::fabs(MAT_determinant(matrix)) > RES_linear())) return nullptr;
    auto* t = reinterpret_cast<TRANSFORM_s*>(DS_alloc_node(TRANSFORM_nt, 0, perm, nullptr));
    log_node(t);
    t->node_id = 0;
    t->translation_vector = translation;
    std::memcpy(t->rotation_matrix, matrix, sizeof t->rotation_matrix);
    t->scale = scale;
    t->perspective_vector = perspective;
    t->max_scale = max_scale;
    t->flag = flag;
    // Parts judged to be identity are overwritten with exact values, so a translation shorter than
    // the linear resolution becomes exactly zero.
    GTR_reset_unflagged_parts(t);
    return t;
}

int GTR_classify_transform(const TRANSFORM_s* t)
{
    return classify(t->rotation_matrix, t->translation_vector, t->scale);
}

// ---------------------------------------------------------------------------
// Changes in place
// ---------------------------------------------------------------------------

void GTR_compose_transforms(TRANSFORM_s* t, const TRANSFORM_s* u)
{
    log_node(t);
    if (has(u, GTR_rotation_bit)) {
        // The product is written over one of its own factors, so this relies on
        // `MAT_multiply_matrices` allowing that.
        MAT_multiply_matrices(t->rotation_matrix, u->rotation_matrix, t->rotation_matrix);
        if (has(t, GTR_translation_bit))
            t->translation_vector = MAT_matrix_times_vector(u->rotation_matrix, t->translation_vector);
    }
    if (has(u, GTR_translation_bit)) {
        // u's translation must be divided by t's old scale, because t's scale will multiply it
        // again. With t->scale = 2, a move by 4 is stored as 2. Updating the scale first would
        // break this.
        t->translation_vector = t->translation_vector +
                                (has(t, GTR_scale_bit) ? (1.0 / t->scale) * u->translation_vector : u->translation_vector);
    }
    if (has(u, GTR_scale_bit)) t->scale = u->scale * t->scale;
    // Taking the union never clears the rotation or scale bit, so a turn followed by its opposite
    // keeps bit 2. `GTR_classify_transform` gives the bits that the numbers themselves bear out.
    t->flag = composed_flag(t->flag, u->flag);
    after_change(t);
}

// Applies t, then the inverse of u, without building that inverse. The result has rotation
// R_u⁻¹R_t, scale s_t/s_u and translation R_u⁻¹(t_t - (s_u/s_t)t_u).
void GTR_compose_inverse(TRANSFORM_s* t, const TRANSFORM_s* u)
{
    log_node(t);
    double q[9];
    if (has(u, GTR_rotation_bit)) {
        GTR_inverse_rotation_matrix(q, u, "GTR_compose_inverse");
        MAT_multiply_matrices(t->rotation_matrix, q, t->rotation_matrix);
    }
    if (has(u, GTR_translation_bit)) {
        vector d = -u->translation_vector;
        if (has(u, GTR_scale_bit)) d = u->scale * d;
        if (has(t, GTR_scale_bit)) d = (1.0 / t->scale) * d;
        t->translation_vector = has(t, GTR_translation_bit) ? t->translation_vector + d : d;
    }
    // Tests both flags because t's own bit is still clear when its translation has just come from
    // u. `q` is filled only when u has the rotation bit, which this condition also requires.
    if (has(u, GTR_rotation_bit) && (has(t, GTR_translation_bit) || has(u, GTR_translation_bit)))
        t->translation_vector = MAT_matrix_times_vector(q, t->translation_vector);
    if (has(u, GTR_scale_bit)) t->scale = t->scale / u->scale;
    t->flag = composed_flag(t->flag, u->flag);
    after_change(t);
}

// From y = s(Rx + t), the inverse has R⁻¹, 1/s and translation -sR⁻¹t. With no rotation, s = 2 and
// t = 3, x = 1 goes to 8; the inverse has s = 0.5 and t = -6, and returns 0.5(8 - 6) = 1. The flag
// needs no change.
void GTR_invert_transform(TRANSFORM_s* t)
{
    log_node(t);
    if (has(t, GTR_rotation_bit)) {
        double inverse[9];
        GTR_inverse_rotation_matrix(inverse, t, "GTR_invert_transform");
        std::memcpy(t->rotation_matrix, inverse, sizeof inverse);
        if (has(t, GTR_translation_bit))
            t->translation_vector = MAT_matrix_times_vector(t->rotation_matrix, t->translation_vector);
    }
    // Uses the old scale, so it has to come before the scale is inverted.
    if (has(t, GTR_translation_bit))
        t->translation_vector = has(t, GTR_scale_bit) ? -t->scale * t->translation_vector : -t->translation_vector;
    if (has(t, GTR_scale_bit)) t->scale = 1.0 / t->scale;
    after_change(t);
}

void GTR_rotate_transform(TRANSFORM_s* t, vector point, vector axis, double sn, double cs)
{
    log_node(t);
    double q[9];
    MAT_rotation_matrix(q, axis, sn, cs);
    const vector offset = MAT_rotation_offset(point, axis, sn, cs);
    if (has(t, GTR_rotation_bit)) {
        MAT_multiply_matrices(t->rotation_matrix, q, t->rotation_matrix);
    } else {
        std::memcpy(t->rotation_matrix, q, sizeof q);
    }
    if (has(t, GTR_translation_bit)) t->translation_vector = MAT_matrix_times_vector(q, t->translation_vector);
    // The offset is wanted after scaling, so it is divided by the scale first, as in
    // `GTR_compose_transforms`.
    t->translation_vector = t->translation_vector + (has(t, GTR_scale_bit) ? (1.0 / t->scale) * offset : offset);
    t->flag |= GTR_translation_bit | GTR_rotation_bit;
    after_change(t);
}

void GTR_move_transform(TRANSFORM_s* t, vector v)
{
    log_node(t);
    t->translation_vector = t->translation_vector + (has(t, GTR_scale_bit) ? (1.0 / t->scale) * v : v);
    t->flag |= GTR_translation_bit;
    // `max_scale` is kept, since a move changes neither R nor s; that is why `after_change` is not
    // used here.
    t->perspective_vector = null_vector;
}

// ---------------------------------------------------------------------------
// Homogeneous matrices
// ---------------------------------------------------------------------------

void GTR_transform_to_4x4(double* m, const TRANSFORM_s* t)
{
    const double* r = t->rotation_matrix;
    const double tv[3] = {t->translation_vector.x, t->translation_vector.y, t->translation_vector.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[4 * i + j] = r[3 * i + j];
        m[4 * i + 3] = tv[i];
    }
    const vector p = vector_is_null(t->perspective_vector) ? vector{0.0, 0.0, 0.0} : t->perspective_vector;
    m[12] = p.x;
    m[13] = p.y;
    m[14] = p.z;
    // The last entry is the reciprocal of the scale, so dividing by the fourth coordinate
    // multiplies by s. A null scale is written as 0, and `GTR_4x4_to_transform` reads it back as
    // null when there is perspective.
    m[15] = t->scale == NULL_DOUBLE ? 0.0 : 1.0 / t->scale;
}

int GTR_4x4_to_transform(TRANSFORM_s*& holder, const double* m)
{
    double r[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r[3 * i + j] = m[4 * i + j];
    }
    const vector t{m[3], m[7], m[11]};
    vector p = null_vector;
    double s = NULL_DOUBLE;
    if (std::fabs(m[12]) > RES_relative || std::fabs(m[13]) > RES_relative || std::fabs(m[14]) > RES_relative) {
        p = {m[12], m[13], m[14]};
        if (std::fabs(m[15]) > RES_relative) s = 1.0 / m[15];
    } else {
        // Without perspective the last entry has to be positive, since its reciprocal is the
        // scale: 0.5 gives s = 2. With perspective it may be zero, and the scale then stays null.
        if (!(m[15] > RES_relative)) return GTR_4x4_not_representable;
        s = 1.0 / m[15];
    }
    TRANSFORM_s* made = GTR_create_general(t, r, s, DS_temporary, p, NULL_DOUBLE);
    if (made == nullptr) return GTR_4x4_determinant_fault;
    // The holder is switched before the check, so after a failed check it names the new temporary
    // node. It keeps its old value only when the function returns earlier than this. A caller must
    // go by the return code, not by the holder.
    holder = made;
    const int fault = GCH_check_handler(module_name, "GTR_4x4_to_transform",
                                        [made] { return GCH_check_perspective_transform(made); });
    switch (fault) {
    case 0:
        DS_make_permanent(reinterpret_cast<node*>(made));
        return GTR_4x4_made;
    case 158:
        return GTR_4x4_invalid;
    case 157:
        return GTR_4x4_determinant_fault;
    case 3:
        return GTR_4x4_not_representable;
    default:
        ERR_report(module_name, file_label, "GTR_4x4_to_transform", ERR_severe, 0,
                   "Unknown return from GCH_check_perspective_transform");
        return GTR_4x4_invalid;
    }
}

int GTR_compose_by_matrices(TRANSFORM_s*& holder, const TRANSFORM_s* second)
{
    double first_m[16];
    double second_m[16];
    double product[16];
    GTR_transform_to_4x4(first_m, holder);
    GTR_transform_to_4x4(second_m, second);
    // Points are columns, so the transform applied first stands on the right.
    MAT_multiply_4x4(product, second_m, first_m);
    return GTR_4x4_to_transform(holder, product);
}

void GTR_transform_transform(TRANSFORM_s*& holder, const TRANSFORM_s* second, int perm, bool copy)
{
    if (!copy) {
        GTR_compose_transforms(holder, second);
        return;
    }
    // The composition formulas have no perspective term, so a copy involving perspective goes
    // through 4 by 4 matrices. The test is for null, so a perspective of explicit zeros takes that
    // route too.
    const bool perspective = !vector_is_null(holder->perspective_vector) || !vector_is_null(second->perspective_vector);
    if (!perspective) {
        holder = reinterpret_cast<TRANSFORM_s*>(GDS_copy_transformed(
            reinterpret_cast<node*>(holder), const_cast<TRANSFORM_s*>(second), perm));
        log_node(holder);
        holder->perspective_vector = null_vector;
        return;
    }
    // A failed product sets the holder to null, so a rejected temporary node is not passed on as a
    // result.
    if (GTR_compose_by_matrices(holder, second) != GTR_4x4_made) holder = nullptr;
}
