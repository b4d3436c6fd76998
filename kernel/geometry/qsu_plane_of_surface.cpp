// QSU_PLANE_OF_SURFACE: planar and ruled directions of surfaces.
//
// Says whether a surface is planar, or whether one family of its parameter
// lines is straight and parallel to one direction. Analytic and generated
// surfaces answer from their fields, composite surfaces from their control
// nets (every basic patch of the tree, one accumulator carried through the
// walk), B-surfaces from their recognised form. A PARASURF whose `col` or
// `row` lies outside its CPS (file data) answers kind 3: no index into the
// patch array is used unchecked; nor does a tree with a damaged patch.
#include "kernel/geometry/qsu.h"

#include "kernel/construct/bsu.h"
#include "kernel/maths/spl.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Sorts a surface by its node type and gives the answer twice: as a kind (0 the u lines are
// straight and parallel, 1 the v lines are, 2 both, 3 neither) with up to two directions, and as a
// result code that follows from the kind. For control nets, a tree walk hands each patch to a
// callback that shares this accumulator. The directions are references taken from the chords met
// first, and the flags start true and are only ever cleared, so one deviating patch settles its
// family for the whole tree. Offset surfaces recurse to the surface they are built on.
struct lines_accumulator {
    bool rows_parallel = true;
    bool columns_parallel = true;
    vector row_direction = null_vector;
    vector column_direction = null_vector;
};

vector snapped(vector v)
{
    for (double* c : {&v.x, &v.y, &v.z})
        if (std::fabs(*c) < 1e-18) *c = 0.0;
    return v;
}

bool degenerate(vector d)
{
    d = snapped(d);
    return dot(d, d) <= RES_linear_squared();
}

// Compares squared sines, |r x d|^2 against |r|^2 |d|^2 times the squared angular resolution, so
// neither vector needs unit length. Opposite vectors count as parallel: (2,0,0) and (-3,0,0) have
// a zero cross product.
bool parallel(vector reference, vector d)
{
    reference = snapped(reference);
    d = snapped(d);
    const vector x = snapped(cross(reference, d));
    return dot(x, x) <= dot(reference, reference) * dot(d, d) * RES_angular_squared();
}

// Planar (kind 2) becomes 1, nothing found (kind 3) becomes 2, and a single straight family (kind
// 0 or 1) becomes 0.
int kind_to_result(int kind) { return kind == 2 ? 1 : kind == 3 ? 2 : 0; }

}  // namespace

static int QSU__patch_lines_callback(node* patch_node, double, double, double, double, int u_order, int v_order,
                                     int dimension, void* data)
{
    auto* acc = static_cast<lines_accumulator*>(data);
    // A leaf that is no patch, or holds fewer values than its orders ask,
    // proves nothing straight: the walk stops with both flags cleared.
    const bool damaged = patch_node == nullptr || DS_node_type(patch_node) != BASIC_PATCH_nt ||
                         DS_variable_length(patch_node) < static_cast<long>(u_order) * v_order * dimension;
    if (damaged) {
        acc->rows_parallel = acc->columns_parallel = false;
        return 0;
    }
    const auto* patch = reinterpret_cast<const BASIC_PATCH_s*>(patch_node);
    const double* h = patch->bezier_vertices;
    // The u index runs fastest: with u_order 4 and dimension 3, P(1, 2) starts at value (1 + 4 *
    // 2) * 3 = 27. Four-valued vertices are homogeneous and must be divided by their weight before
    // differences between them mean anything.
    const auto P = [&](int i, int j) {
        const double* p = h + static_cast<long>(i + u_order * j) * dimension;
        return dimension == 4 ? vector{p[0] / p[3], p[1] / p[3], p[2] / p[3]} : vector{p[0], p[1], p[2]};
    };
    // The reference is the end-to-end chord of the first row that does not collapse to a point. It
    // is set only while still null, so later patches are measured against the same direction
    // rather than one of their own.
    if (vector_is_null(acc->row_direction))
        for (int j = 0; j < v_order; ++j) {
            acc->row_direction = P(u_order - 1, j) - P(0, j);
            if (!degenerate(acc->row_direction)) break;
        }
    if (vector_is_null(acc->column_direction))
        for (int i = 0; i < u_order; ++i) {
            acc->column_direction = P(i, v_order - 1) - P(i, 0);
            if (!degenerate(acc->column_direction)) break;
        }
    // A collapsed chord has no direction and so cannot disprove anything. The returned flag ends
    // the calling loop at the first failure.
    const auto keeps = [](bool* flag, vector reference, vector d) {
        if (!degenerate(d) && !parallel(reference, d)) *flag = false;
        return *flag;
    };
    if (acc->rows_parallel)
        for (int j = 1; j < v_order && keeps(&acc->rows_parallel, acc->row_direction, P(u_order - 1, j) - P(0, j));
             ++j) {
        }
    if (acc->columns_parallel)
        for (int i = 1;
             i < u_order && keeps(&acc->columns_parallel, acc->column_direction, P(i, v_order - 1) - P(i, 0)); ++i) {
        }
    // Matching end chords do not make a row straight: (0,0), (1,1), (2,0) has the chord (2,0), but
    // its last span (1,-1) turns away and clears the flag. Hence the spans between neighbouring
    // vertices are tested too.
    if (acc->rows_parallel)
        for (int j = 0; j < v_order && acc->rows_parallel; ++j)
            for (int i = 1; i + 1 < u_order && keeps(&acc->rows_parallel, acc->row_direction, P(i + 1, j) - P(i, j));
                 ++i) {
            }
    if (acc->columns_parallel)
        for (int i = 0; i < u_order && acc->columns_parallel; ++i)
            for (int j = 1;
                 j + 1 < v_order && keeps(&acc->columns_parallel, acc->column_direction, P(i, j + 1) - P(i, j));
                 ++j) {
            }
    return acc->rows_parallel || acc->columns_parallel ? 1 : 0;
}

static int QSU__cps_patch_directions(vector* d1, vector* d2, CPS_s* cps, long col, long row)
{
    *d1 = null_vector;
    *d2 = null_vector;
    if (cps == nullptr || DS_node_type(cps) != CPS_nt) return 3;
    const BEZIER_SURF_s* b = cps->bezier;
    if (b == nullptr || (b->vertex_dimension != 3 && b->vertex_dimension != 4) || b->u_order < 2 || b->v_order < 2)
        return 3;
    if (col < 0 || row < 0 || col >= b->col_count || row >= b->row_count) return 3;
    // Patches are stored row by row: with 3 columns, column 1 of row 2 is index 2 * 3 + 1 = 7. The
    // counts are data as well, so the index is also held against the real length of the array.
    const long index = row * b->col_count + col;
    if (index >= DS_variable_length(b)) return 3;
    node* tree = b->patch[index];
    if (tree == nullptr) return 3;
    lines_accumulator acc;
    // The walk stops early only when both flags are cleared; one stopped by
    // a corrupt tree has not seen every patch.
    if (QSU_all_basic_patches_do(tree, b->u_order, b->v_order, b->vertex_dimension, 0.0, 1.0, 0.0, 1.0,
                                 QSU__patch_lines_callback, &acc) == 0)
        return 3;
    if (acc.rows_parallel && acc.columns_parallel) {
        *d1 = MAT_normalise(acc.row_direction);
        *d2 = MAT_normalise(acc.column_direction);
        return 2;
    }
    if (acc.rows_parallel) {
        *d1 = MAT_normalise(acc.row_direction);
        return 0;
    }
    if (acc.columns_parallel) {
        *d1 = MAT_normalise(acc.column_direction);
        return 1;
    }
    return 3;
}

static int QSU__b_surface_directions(vector* d1, vector* d2, B_SURFACE_s* surface)
{
    unsigned char form = 0;
    int kind = 3;
    double real = NULL_DOUBLE;
    *d1 = null_vector;
    *d2 = null_vector;
    if (surface->nurbs == nullptr || BSU_find_form(&form, &kind, d1, d2, &real, surface->nurbs, true) != 0) {
        *d1 = null_vector;
        *d2 = null_vector;
        return 3;
    }
    if (form == 11) {
        // With one straight family only the first direction is part of the answer.
        if (kind == 0 || kind == 1) *d2 = null_vector;
        if (kind != 0 && kind != 1 && kind != 2) {
            *d1 = null_vector;
            *d2 = null_vector;
            return 3;
        }
        return kind;
    }
    // Here the sign of the direction is settled by evaluating at the middle of both intervals.
    // Kind 0 asks for one u derivative and kind 1 for one v derivative, so derivs[1] runs along
    // the straight lines, and d1 is reversed if it points against it. If the evaluation fails, d1
    // keeps the sign it had.
    if (form == 4 && (kind == 0 || kind == 1)) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, reinterpret_cast<node*>(surface));
        svec s{};
        vector derivs[4] = {};
        const double u = 0.5 * (space.u.low + space.u.high), v = 0.5 * (space.v.low + space.v.high);
        const int n_u = kind == 0 ? 1 : 0, n_v = kind == 1 ? 1 : 0;
        if (QSU_svec_at_parms(&s, derivs, n_u, n_v, u, v, reinterpret_cast<node*>(surface), false, false) == 0 &&
            dot(derivs[1], *d1) < 0.0)
            *d1 = -*d1;
        *d2 = null_vector;
        return kind;
    }
    *d1 = null_vector;
    *d2 = null_vector;
    return 3;
}

namespace {

// The outputs are set to "nothing found" first, so every early return leaves them valid. The depth
// limit ends a chain of offsets that loops back on itself.
int plane_of_surface(vector* d1, vector* d2, int* kind, node* surface, int depth)
{
    *d1 = null_vector;
    *d2 = null_vector;
    *kind = 3;
    if (surface == nullptr || depth > 64) return 2;
    switch (DS_node_type(surface)) {
        case PLANE_nt: {
            const auto* s = reinterpret_cast<const PLANE_s*>(surface);
            *d1 = s->x_axis;
            *d2 = cross(s->normal, s->x_axis);
            *kind = 2;
            return 1;
        }
        case CYLINDER_nt:
            *d1 = reinterpret_cast<const CYLINDER_s*>(surface)->axis;
            *kind = 1;
            return 0;
        case SWEPT_SURF_nt:
            *d1 = reinterpret_cast<const SWEPT_SURF_s*>(surface)->sweep;
            *kind = 1;
            return 0;
        case BLENDED_EDGE_nt: {
            // The blend's u runs along its spine: a straight spine makes
            // its u lines straight and parallel.
            const node* spine = reinterpret_cast<const BLENDED_EDGE_s*>(surface)->spine;
            if (spine == nullptr || DS_node_type(spine) != LINE_nt) return 2;
            *d1 = reinterpret_cast<const LINE_s*>(spine)->direction;
            *kind = 0;
            return 0;
        }
        // The normal does not turn along a family of parallel straight lines, so offsetting shifts
        // those lines whole and the base surface's answer holds.
        case OFFSET_SURF_nt:
            return plane_of_surface(d1, d2, kind, reinterpret_cast<OFFSET_SURF_s*>(surface)->surface, depth + 1);
        case PARASURF_nt: {
            auto* s = reinterpret_cast<PARASURF_s*>(surface);
            *kind = QSU__cps_patch_directions(d1, d2, s->cps, s->col, s->row);
            return kind_to_result(*kind);
        }
        case CPS_nt: {
            auto* cps = reinterpret_cast<CPS_s*>(surface);
            const BEZIER_SURF_s* b = cps->bezier;
            // Only one patch is examined below, so a larger array gets no answer here.
            if (b == nullptr || b->col_count != 1 || b->row_count != 1) return 2;
            *kind = QSU__cps_patch_directions(d1, d2, cps, 0, 0);
            return kind_to_result(*kind);
        }
        case B_SURFACE_nt:
            *kind = QSU__b_surface_directions(d1, d2, reinterpret_cast<B_SURFACE_s*>(surface));
            return kind_to_result(*kind);
        default:
            return 2;
    }
}

}  // namespace

// Returns 1 for planar, 0 for one family of parallel straight lines and 2 for neither; kind tells
// which family it is.
int QSU_plane_of_surface(vector* first, vector* second, int* kind, node* surface)
{
    return plane_of_surface(first, second, kind, surface, 0);
}
