// QCS_SYMMETRY: the rotational symmetry of a surface.
//
// Every surface kind answers a `QCS_symmetry_t` record: analytic, spun and
// offset surfaces from their fields, swept surfaces and blended edges when
// their generating curve is a circle, composite surfaces from the circular
// arcs of their rational control nets, B-surfaces from their recognised
// form. Nothing here reports: a surface that cannot be recognised simply
// has no symmetry. A PARASURF whose `col` or `row` lies outside its CPS
// (data from a file) has none either: no index is used unchecked.
#include "kernel/geometry/qcs.h"

#include "kernel/construct/bsu.h"
#include "kernel/maths/spl.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// The answer passed between all the functions below. A default record has kind 0, which is how "no
// symmetry" is expressed.
struct QCS_symmetry_t {
    // 0 is none, 1 a direction without a point (a plane), 2 a point without a direction (a
    // sphere), 3 a full axis with both.
    int kind = 0;
    // Which parameter runs around the axis: 0 for the first, 1 for the second, 2 for both, 3 for
    // neither or not known.
    int around = 3;
    // Meaningful for kinds 2 and 3 only; `direction` is meaningful for kinds 1 and 3 only. The
    // unused one stays null_vector.
    vector point = null_vector;
    vector direction = null_vector;
};

QCS_symmetry_t none() { return {}; }

// The direction is stored as given; QCS_surface_symmetry normalises it on the way out.
QCS_symmetry_t axis_record(vector point, vector direction, int around) { return {3, around, point, direction}; }

// Works on its own copy, so the caller's vector is unchanged. Components below 1e-18 in size
// become exactly 0: (1, 1e-19, 0) gives (1, 0, 0).
vector snapped(vector v)
{
    for (double* c : {&v.x, &v.y, &v.z})
        if (std::fabs(*c) < 1e-18) *c = 0.0;
    return v;
}

double snapped_length(vector v)
{
    v = snapped(v);
    return std::sqrt(dot(v, v));
}

// Turns a homogeneous point, stored as weighted coordinates followed by the weight, into a plain
// one: (2, 4, 6, 2) gives (1, 2, 3).
vector point_of(const double* h) { return {h[0] / h[3], h[1] / h[3], h[2] / h[3]}; }

// The basic patch of column `col`, row `row` of the CPS's Bezier patch
// array, or null when the index or the array does not hold it.
const BASIC_PATCH_s* patch_of(const BEZIER_SURF_s* b, long col, long row)
{
    if (b->unsanitised == nullptr || col < 0 || row < 0 || col >= b->col_count || row >= b->row_count) return nullptr;
    // Patches lie row after row: with `col_count` 3, column 2 of row 1 is entry 1 * 3 + 2 = 5. The
    // array's own length is tested as well, since the counts alone do not prove that the entry
    // exists.
    const long index = row * b->col_count + col;
    if (index >= DS_variable_length(b->unsanitised)) return nullptr;
    const BASIC_PATCH_s* patch = b->unsanitised->bad_patch[index];
    if (patch == nullptr || DS_node_type(patch) != BASIC_PATCH_nt) return nullptr;
    // Four values per vertex: a patch of orders 4 by 4 needs 64. The fold reads that many without
    // further tests, so a shorter one is turned away here.
    if (DS_variable_length(patch) < static_cast<long>(b->u_order) * b->v_order * 4) return nullptr;
    return patch;
}

// Gate for all net work: the folding code steps through vertices four values at a time and divides
// by the fourth, so only nets of dimension 4 may pass. A null CPS or one without a Bezier form
// gives false.
bool rational_bezier(const CPS_s* cps)
{
    const BEZIER_SURF_s* b = cps == nullptr ? nullptr : cps->bezier;
    return b != nullptr && b->vertex_dimension == 4 && b->u_order >= 2 && b->v_order >= 2 && b->col_count >= 1 &&
           b->row_count >= 1;
}

}  // namespace

// Narrows the running record by one more centre `c`, keeping `around`. The answer can move from a
// point to an axis, or from an axis to none, but never back to something looser.
static QCS_symmetry_t QCS__merge_symmetry(vector c, const QCS_symmetry_t& record)
{
    const double R = RES_linear();
    switch (record.kind) {
        case 1:
            return axis_record(c, record.direction, record.around);
        case 2: {
            // Two poles at one place remain a point. Two distinct ones fix an axis through both:
            // `c` (0, 0, 2) with point (0, 0, 0) gives the midpoint (0, 0, 1) and direction (0, 0,
            // -1). The distance test comes first, so that coincident points are never normalised
            // into a direction.
            const vector mid = 0.5 * (c + record.point);
            if (snapped_length(c - record.point) <= R) return {2, record.around, mid, null_vector};
            return axis_record(mid, MAT_normalise(record.point - c), record.around);
        }
        case 3: {
            // Only the offset across the axis counts, so centres may lie anywhere along it. For an
            // axis along z through the origin, a centre (0, 0, 5) agrees and (1, 0, 5) ends the
            // symmetry.
            const vector off = MAT_remove_component(c - record.point, record.direction);
            if (snapped_length(off) <= R) return axis_record(0.5 * (c + record.point), record.direction, record.around);
            return none();
        }
        default:
            return none();
    }
}

namespace {

// Folds one polygon of `order` homogeneous points (stride `stride` values)
// into the record. `pole` rows give their first point; others must be
// circular arcs. False when the record has become kind 0.
bool fold_polygon(QCS_symmetry_t* record, bool* started, const double* first, int order, int stride, bool pole)
{
    vector centre = null_vector, axis = null_vector;
    if (pole) {
        centre = point_of(first);
    } else {
        // Room for four points, which suffices because net_symmetry lets only orders 3 and 4 come
        // this far. Another order must not be admitted there without enlarging this.
        double points[4 * 4];
        // Packs the points together for the circle test; in a column they lie a whole row apart.
        for (int k = 0; k < order; ++k)
            for (int c = 0; c < 4; ++c) points[4 * k + c] = first[k * stride + c];
        double radius = 0.0;
        if (BGE_circle_of_span(&centre, &axis, &radius, order, points) != 0) {
            *record = none();
            return false;
        }
    }
    // The first polygon has nothing to agree with and sets the record: a pole gives a bare point,
    // an arc a full axis. `around` stays 3 until `combine` knows which pass succeeded.
    if (!*started) {
        *started = true;
        *record = pole ? QCS_symmetry_t{2, 3, centre, null_vector} : axis_record(centre, axis, 3);
        return true;
    }
    *record = QCS__merge_symmetry(centre, *record);
    return record->kind != 0;
}

// The row (`rows` true) or column record of one patch folded into `record`.
void fold_patch(QCS_symmetry_t* record, bool* started, const BASIC_PATCH_s* patch, int u_order, int v_order,
                bool rows)
{
    // Vertices are stored row by row. With `u_order` 4, row 2 starts at value 32 and runs in steps
    // of 4, while column 1 starts at value 4 and runs in steps of 16.
    const double* h = patch->bezier_vertices;
    const QSU_side_flags sides = QSU_patch_degenerate_sides(h, u_order, v_order, 4);
    if (rows) {
        for (int j = 0; j < v_order; ++j) {
            // A side that has shrunk to a point has no circle to find, so it is folded as a pole.
            // Sides 2 and 3 are the first and last rows; sides 0 and 1, used below, are the first
            // and last columns.
            const bool pole = (j == 0 && sides.side[2]) || (j == v_order - 1 && sides.side[3]);
            if (!fold_polygon(record, started, h + 4 * u_order * j, u_order, 4, pole)) return;
        }
    } else {
        for (int i = 0; i < u_order; ++i) {
            const bool pole = (i == 0 && sides.side[0]) || (i == u_order - 1 && sides.side[1]);
            if (!fold_polygon(record, started, h + 4 * i, v_order, 4 * u_order, pole)) return;
        }
    }
}

// Circles in both directions mean symmetry about a point, placed midway between the two results.
// If only one pass succeeded, its record is kept and marked with the parameter that runs along its
// polygons: 0 for rows, 1 for columns.
QCS_symmetry_t combine(const QCS_symmetry_t& rows, const QCS_symmetry_t& columns)
{
    if (rows.kind != 0 && columns.kind != 0) return {2, 2, 0.5 * (rows.point + columns.point), null_vector};
    if (rows.kind != 0) return {rows.kind, 0, rows.point, rows.direction};
    if (columns.kind != 0) return {columns.kind, 1, columns.point, columns.direction};
    return none();
}

// Runs the row pass and the column pass over the listed patches (all of
// the CPS when `only` is null).
QCS_symmetry_t net_symmetry(const BEZIER_SURF_s* b, const BASIC_PATCH_s* only)
{
    const int u_order = b->u_order, v_order = b->v_order;
    QCS_symmetry_t passes[2];
    for (int pass = 0; pass < 2; ++pass) {
        const bool rows = pass == 0;
        const int order = rows ? u_order : v_order;
        // The order is that of the polygons being tested, so the passes are independent: a net of
        // orders 3 by 2 has its rows tested and its columns skipped, and a skipped pass counts as
        // no symmetry.
        if (order != 3 && order != 4) continue;
        QCS_symmetry_t record;
        bool started = false, failed = false;
        if (only != nullptr) {
            fold_patch(&record, &started, only, u_order, v_order, rows);
            // A successful fold always leaves a non-zero kind, so kind 0 after folding means that
            // a polygon broke the symmetry.
            failed = record.kind == 0;
        } else {
            // One record is carried through all the patches, so every polygon of the surface must
            // agree with it, not just those within a patch. A patch that cannot be read fails the
            // pass, as its shape is unknown.
            for (long col = 0; col < b->col_count && !failed; ++col)
                for (long row = 0; row < b->row_count && !failed; ++row) {
                    const BASIC_PATCH_s* patch = patch_of(b, col, row);
                    if (patch == nullptr) {
                        failed = true;
                        break;
                    }
                    fold_patch(&record, &started, patch, u_order, v_order, rows);
                    failed = record.kind == 0;
                }
        }
        passes[pass] = failed || !started ? none() : record;
    }
    return combine(passes[0], passes[1]);
}

}  // namespace

static QCS_symmetry_t QCS__parasurf_symmetry(PARASURF_s* surface)
{
    CPS_s* cps = surface->cps;
    if (cps == nullptr || DS_node_type(cps) != CPS_nt || !rational_bezier(cps)) return none();
    // Must come before patch_of, which reads the patch array and gives null when there is none.
    SPL_cps_ensure_patch_grid(cps);
    const BASIC_PATCH_s* patch = patch_of(cps->bezier, surface->col, surface->row);
    if (patch == nullptr) return none();
    // Only this one patch is tested, so the answer may be an axis even when the rest of the CPS
    // has no symmetry.
    return net_symmetry(cps->bezier, patch);
}

static QCS_symmetry_t QCS__cps_symmetry(CPS_s* cps)
{
    if (!rational_bezier(cps)) return none();
    SPL_cps_ensure_patch_grid(cps);
    return net_symmetry(cps->bezier, nullptr);
}

static QCS_symmetry_t QCS__b_surface_symmetry(B_SURFACE_s* surface)
{
    NURBS_SURF_s* nurbs = surface->nurbs;
    // A net without weights is answered at once, before any attempt to recognise its form.
    if (nurbs == nullptr || !nurbs->rational) return none();
    unsigned char form = 0;
    int indicator = 3;
    vector first = null_vector, second = null_vector;
    double real = NULL_DOUBLE;
    if (BSU_find_form(&form, &indicator, &first, &second, &real, nurbs, true) != 0) return none();
    // Translates the indicator into `around`. The arguments are the answers for indicators 0 and
    // 1, and form 4 passes them swapped: indicator 0 gives 1 there but 0 for form 7. Indicator 2
    // gives 2, anything else 3.
    const auto around_of = [indicator](int i0, int i1) {
        return indicator == 0 ? i0 : indicator == 1 ? i1 : indicator == 2 ? 2 : 3;
    };
    // For the forms handled here, `first` holds the direction and `second` the point, the reverse
    // of the argument order of axis_record.
    switch (form) {
        case 3:
            return {1, 3, null_vector, first};
        case 4:
            return axis_record(second, first, around_of(1, 0));
        case 5:
        case 7:
        case 8:
            return axis_record(second, first, around_of(0, 1));
        case 6:
            return {2, around_of(0, 1), second, null_vector};
        default:
            return none();
    }
}

namespace {

QCS_symmetry_t symmetry_of_surface(node* surface, int depth)
{
    // Offsets of offsets are followed only as deep as any sound model goes.
    if (surface == nullptr || depth > 64) return none();
    switch (DS_node_type(surface)) {
        case PLANE_nt:
            // Any line along the normal is an axis of a plane, so no particular point is given.
            return {1, 3, null_vector, reinterpret_cast<PLANE_s*>(surface)->normal};
        case CYLINDER_nt: {
            auto* s = reinterpret_cast<CYLINDER_s*>(surface);
            return axis_record(s->pvec, s->axis, 0);
        }
        case CONE_nt: {
            auto* s = reinterpret_cast<CONE_s*>(surface);
            return axis_record(s->pvec, s->axis, 0);
        }
        case TORUS_nt: {
            auto* s = reinterpret_cast<TORUS_s*>(surface);
            return axis_record(s->centre, s->axis, 0);
        }
        case SPHERE_nt:
            return {2, 2, reinterpret_cast<SPHERE_s*>(surface)->centre, null_vector};
        case BLENDED_EDGE_nt: {
            node* spine = reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine;
            vector c, a;
            double r;
            // The type is tested before the circle is asked for; a spine of another type, or one
            // that is not a circle, gives no symmetry.
            if (spine != nullptr && DS_node_type(spine) == PARACURVE_nt && QCU_centre(&c, &a, &r, spine) == 0)
                return axis_record(c, a, 0);
            return none();
        }
        case OFFSET_SURF_nt:
            // An offset moves each point along the normal, which keeps the symmetry of the surface
            // beneath, so that surface's record is returned unchanged. The growing depth also ends
            // a chain that leads back to itself.
            return symmetry_of_surface(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface, depth + 1);
        case PARASURF_nt:
            return QCS__parasurf_symmetry(reinterpret_cast<PARASURF_s*>(surface));
        case SWEPT_SURF_nt: {
            auto* s = reinterpret_cast<SWEPT_SURF_s*>(surface);
            vector c, q;
            double r;
            if (s->section == nullptr || QCU_centre(&c, &q, &r, s->section) != 0) return none();
            // The cross product vanishes when the sweep runs along the circle's axis, in either
            // sense. A circle swept at a slant has no rotational symmetry even though its section
            // is round.
            const vector across = snapped(cross(snapped(q), snapped(s->sweep)));
            if (dot(across, across) <= RES_angular_squared()) return axis_record(c, q, 0);
            return none();
        }
        case SPUN_SURF_nt: {
            auto* s = reinterpret_cast<SPUN_SURF_s*>(surface);
            return axis_record(s->base, s->axis, 1);
        }
        case CPS_nt:
            return QCS__cps_symmetry(reinterpret_cast<CPS_s*>(surface));
        case B_SURFACE_nt:
            return QCS__b_surface_symmetry(reinterpret_cast<B_SURFACE_s*>(surface));
        default:
            return none();
    }
}

}  // namespace

static QCS_symmetry_t QCS__symmetry_of_surface(node* surface) { return symmetry_of_surface(surface, 0); }

// Returns 0 for a full axis, 1 when only a point or only a direction is fixed, and 2 for no
// symmetry. All three outputs are written in every case, so none of the pointers may be null.
int QCS_surface_symmetry(vector* point, vector* direction, int* around, node* surface)
{
    const QCS_symmetry_t record = QCS__symmetry_of_surface(surface);
    switch (record.kind) {
        // The symmetry leaves the point free, so the origin stands in for it.
        case 1:
            *point = {0, 0, 0};
            *direction = MAT_normalise(record.direction);
            *around = record.around;
            return 1;
        // Every direction through the point serves equally, so z is given as a definite choice.
        case 2:
            *point = record.point;
            *direction = {0, 0, 1};
            *around = record.around;
            return 1;
        case 3:
            *point = record.point;
            *direction = MAT_normalise(record.direction);
            *around = record.around;
            return 0;
        // Kind 0 still clears the outputs, so a caller never sees values left from an earlier
        // call.
        default:
            *point = null_vector;
            *direction = null_vector;
            *around = 3;
            return 2;
    }
}
