// The two forms of composite curves and surfaces: a Bezier form (segments
// or a patch grid, possibly subdivided into trees) and a B-spline form. The
// missing form is built from the other: Bezier chains become B-splines
// through `SPL_bezier_to_bspline` (a surface along v, then along u), and
// B-splines are split into Bezier pieces by raising every interior knot to
// multiplicity order - 1 (the ends of a clamped form to the order) in one
// insertion per direction. A CPS's Bezier form also keeps its whole patches
// in an `unsanitised` list beside the patch trees.
//
// Invariants:
// - a composite holding both forms is never changed here: the forms are
//   taken to agree;
// - new forms take the composite's permanence; the flattened copies used on
//   the way are temporary and deleted on every way out, an unwind included;
// - counts of a form that disagree with the arrays they index, or leaves
//   holding fewer values than their orders and dimension ask, raise the
//   corrupt-data failure (class 8) before anything is made, and so does a
//   form of an order above `SPL_largest_order`; a form of order below 2, a
//   tree that cannot be flattened, or a composite with neither form is not
//   completed (false);
// - the `unsanitised` list, once present, is never rebuilt.
#include "kernel/maths/spl.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char* module_name = "SPL";
constexpr const char* file_label = "SPL_CONVERT";

bool is_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

[[noreturn]] void report_corrupt(const char* routine, const char* what)
{
    CNS__report_corrupt_composite(module_name, file_label, routine, what);
}

void check_order(int order, const char* routine)
{
    if (order > SPL_largest_order) report_corrupt(routine, "order above 171, beyond what can be converted");
}

// The work arrays of one direction, freed on every way out. Knot insertion
// replaces the arrays, so they are owned here rather than by a block scope.
struct spline_arrays {
    SPL_vertex_array va;
    SPL_knot_array ka;
    int order = 0;
    ~spline_arrays()
    {
        if (va.vertices != nullptr) DS_free(va.vertices);
        if (ka.knots != nullptr) DS_free(ka.knots);
    }
};

// The top-level segments of a flattened Bezier form, each a basic segment
// of order x dimension values; false when one is not.
bool all_basic_segments(const BEZIER_CURVE_s* bezier)
{
    for (int i = 0; i < bezier->segment_count; ++i) {
        const node* s = bezier->segment[i];
        if (!is_type(s, BASIC_SEGMENT_nt)) return false;
        if (DS_variable_length(s) < bezier->order * bezier->vertex_dimension)
            report_corrupt("SPL_complete_cpc", "short segment");
    }
    return true;
}

void check_bezier_curve(const BEZIER_CURVE_s* bezier, const char* routine)
{
    if (bezier->segment_count < 1 || bezier->segment_count > DS_variable_length(bezier))
        report_corrupt(routine, "segment count disagrees with its array");
    if (bezier->vertex_dimension < 1) report_corrupt(routine, "vertex dimension below 1");
    check_order(bezier->order, routine);
}

void check_bezier_surf(const BEZIER_SURF_s* bezier, const char* routine)
{
    const long long count = static_cast<long long>(bezier->col_count) * bezier->row_count;
    if (bezier->col_count < 1 || bezier->row_count < 1 || count > DS_variable_length(bezier))
        report_corrupt(routine, "patch counts disagree with their array");
    if (bezier->unsanitised != nullptr && count > DS_variable_length(bezier->unsanitised))
        report_corrupt(routine, "patch counts disagree with the unsanitised list");
    if (bezier->vertex_dimension < 1) report_corrupt(routine, "vertex dimension below 1");
    check_order(bezier->u_order, routine);
    check_order(bezier->v_order, routine);
}

// The knots that bring every group in the valid range to its target
// multiplicity: o - 1 inside, o at the ends of a non-periodic array; the
// end group of a periodic array is its start group again and is skipped.
std::vector<double> knots_to_insert(const SPL_knot_array& ka, int o)
{
    const int n = ka.n_knots;
    const double* k = ka.knots;
    const double range = SPL_knot_range(o, k, n);
    std::vector<double> out;
    int total = 0;
    int forward = 0;
    for (int i = o - 1; i <= n - o; i += forward) {
        SPL_knot_multiplicity(&total, &forward, k, n, i, range);
        const bool first = i == o - 1;
        const bool last = !first && SPL_knots_equal(k[i], k[n - o], range);
        int target = o - 1;
        double value = k[i];
        if (ka.periodic) {
            if (last) break;
            value = SPL_snap_to_knot(&ka, o, value);
        } else if (first || last) {
            target = o;
        }
        const int present = first ? total : forward;
        for (int c = present; c < target; ++c) out.push_back(value);
    }
    return out;
}

// Inserts the knots of `knots_to_insert` and answers the number of Bezier
// pieces the vertices then make.
int split_into_bezier_pieces(spline_arrays& s)
{
    const int o = s.order;
    const std::vector<double> extra = knots_to_insert(s.ka, o);
    if (!extra.empty()) SPL_insert_knots(&s.va, &s.ka, o, extra.data(), static_cast<int>(extra.size()));
    return (s.va.n_vertices + o - 2) / (o - 1) - 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Curves
// ---------------------------------------------------------------------------

namespace {

bool bezier_to_bspline_curve(CPC_s* cpc)
{
    CPC_s* flat = CNS_flat_cpc_copy(cpc, DS_temporary);
    CNS_temporary_geometry flat_guard(flat);
    const BEZIER_CURVE_s* bezier = flat->bezier;
    check_bezier_curve(bezier, "SPL_complete_cpc");
    const int o = bezier->order;
    const int dim = bezier->vertex_dimension;
    if (o < 2 || !all_basic_segments(bezier)) return false;
    const int count = bezier->segment_count;
    const int permanence = DS_node_permanence(cpc);
    BSPLINE_CURVE_s* bspline = nullptr;
    if (count == 1) {
        std::vector<double> knots(static_cast<std::size_t>(2 * o), 0.0);
        std::fill(knots.begin() + o, knots.end(), 1.0);
        const auto* segment = reinterpret_cast<const BASIC_SEGMENT_s*>(bezier->segment[0]);
        bspline = GDS_create_bspline_curve(dim, o, o, segment->bezier_vertices, knots.data(), false, permanence);
    } else {
        const int values = o * dim;
        std::vector<double> chain_values(static_cast<std::size_t>(count) * values);
        for (int i = 0; i < count; ++i)
            std::memcpy(chain_values.data() + static_cast<std::size_t>(i) * values,
                        reinterpret_cast<const BASIC_SEGMENT_s*>(bezier->segment[i])->bezier_vertices,
                        sizeof(double) * static_cast<std::size_t>(values));
        const SPL_vertex_array chain{chain_values.data(), count * o, dim};
        spline_arrays s;
        SPL_bezier_to_bspline(&s.va, &s.ka, &chain, o, false);
        bspline = GDS_create_bspline_curve(dim, o, s.va.n_vertices, s.va.vertices, s.ka.knots, s.ka.periodic,
                                           permanence);
    }
    GDS_replace_bspline_curve(cpc, bspline);
    return true;
}

bool bspline_to_bezier_curve(CPC_s* cpc)
{
    constexpr const char* routine = "SPL_complete_cpc";
    spline_arrays s;
    SPL_unpack_bspline(&s.va, &s.ka, &s.order, reinterpret_cast<node*>(cpc));
    const int o = s.order;
    if (o < 2) return false;
    check_order(o, routine);
    const int dim = s.va.dim;
    const int count = split_into_bezier_pieces(s);
    if (count < 1 || count > 32767 || count * (o - 1) + 1 > s.va.n_vertices)
        report_corrupt(routine, "B-spline form without whole Bezier pieces");
    const int permanence = DS_node_permanence(cpc);
    std::vector<node*> segments(static_cast<std::size_t>(count), nullptr);
    for (int i = 0; i < count; ++i)
        segments[static_cast<std::size_t>(i)] = reinterpret_cast<node*>(GDS_create_basic_segment(
            dim, o, s.va.vertices + static_cast<std::size_t>(i) * (o - 1) * dim, permanence));
    BEZIER_CURVE_s* bezier = GDS_create_bezier_curve(static_cast<short>(dim), count, static_cast<short>(o),
                                                     segments.data(), 'U', permanence);
    GDS_replace_bezier_curve(cpc, bezier);
    return true;
}

}  // namespace

bool SPL_complete_cpc(CPC_s* cpc)
{
    if (cpc->bezier != nullptr && cpc->bspline != nullptr) return true;
    if (cpc->bezier != nullptr) return bezier_to_bspline_curve(cpc);
    if (cpc->bspline != nullptr) return bspline_to_bezier_curve(cpc);
    return false;
}

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------

BASIC_PATCH_s* SPL_make_grid_patch(double* buffer, const double* grid, int c, int r, int u_order, int v_order,
                                   int stride, int row_values, int dimension, int permanence)
{
    const double* start = grid + static_cast<std::size_t>(r) * (v_order - 1) * stride +
                          static_cast<std::size_t>(c) * (u_order - 1) * dimension;
    for (int k = 0; k < v_order; ++k)
        std::memcpy(buffer + static_cast<std::size_t>(k) * row_values, start + static_cast<std::size_t>(k) * stride,
                    sizeof(double) * static_cast<std::size_t>(row_values));
    return GDS_create_basic_patch(dimension, u_order, v_order, buffer, permanence);
}

BASIC_PATCH_s** SPL_cps_bspline_to_patches(int* columns, int* rows, CPS_s* cps)
{
    constexpr const char* routine = "SPL_cps_bspline_to_patches";
    *columns = 0;
    *rows = 0;
    spline_arrays along_v;
    SPL_unpack_bspline_surf(&along_v.va, &along_v.ka, &along_v.order, reinterpret_cast<node*>(cps), 1);
    spline_arrays along_u;
    SPL_unpack_bspline_surf(&along_u.va, &along_u.ka, &along_u.order, reinterpret_cast<node*>(cps), 0);
    DS_free(along_u.va.vertices);
    along_u.va.vertices = nullptr;
    const int dim = cps->bspline->vertex_dimension;
    const int uo = along_u.order;
    const int vo = along_v.order;
    if (uo < 2 || vo < 2) report_corrupt(routine, "order below 2");
    check_order(uo, routine);
    check_order(vo, routine);

    // Along v with whole rows as vertices, then along u with whole columns.
    const int row_count = split_into_bezier_pieces(along_v);
    along_u.va = along_v.va;
    along_v.va = SPL_vertex_array{};
    SPL_transpose_vertices(&along_u.va, dim);
    const int col_count = split_into_bezier_pieces(along_u);
    SPL_transpose_vertices(&along_u.va, dim);
    const int grid_rows = along_u.va.n_vertices;
    const int grid_columns = along_u.va.dim / dim;
    if (row_count < 1 || col_count < 1 || static_cast<long long>(row_count) * col_count > 32767 ||
        row_count * (vo - 1) + 1 > grid_rows || col_count * (uo - 1) + 1 > grid_columns)
        report_corrupt(routine, "B-spline form without whole Bezier patches");

    const int permanence = DS_node_permanence(cps);
    const int count = row_count * col_count;
    auto** patches = static_cast<BASIC_PATCH_s**>(
        DS_alloc(static_cast<int>(sizeof(BASIC_PATCH_s*)) * count, 2, nullptr));
    DS_scratch_array<double, 288> buffer(uo * vo * dim);
    for (int r = 0; r < row_count; ++r)
        for (int c = 0; c < col_count; ++c)
            patches[r * col_count + c] = SPL_make_grid_patch(buffer.data(), along_u.va.vertices, c, r, uo, vo,
                                                             grid_columns * dim, uo * dim, dim, permanence);
    *columns = col_count;
    *rows = row_count;
    return patches;
}

namespace {

bool bezier_to_bspline_surf(CPS_s* cps)
{
    SPL_cps_ensure_patch_grid(cps);
    const BEZIER_SURF_s* bezier = cps->bezier;
    check_bezier_surf(bezier, "SPL_complete_cps");
    if (bezier->unsanitised == nullptr) return false;
    const int uo = bezier->u_order;
    const int vo = bezier->v_order;
    const int dim = bezier->vertex_dimension;
    const int cols = bezier->col_count;
    const int rows = bezier->row_count;
    if (uo < 2 || vo < 2) return false;
    const int patch_values = uo * vo * dim;
    const UNSANITISED_s* whole = bezier->unsanitised;
    for (int i = 0; i < cols * rows; ++i)
        if (!is_type(reinterpret_cast<const node*>(whole->bad_patch[i]), BASIC_PATCH_nt) ||
            DS_variable_length(whole->bad_patch[i]) < patch_values)
            report_corrupt("SPL_complete_cps", "unsanitised list without whole patches");
    const int permanence = DS_node_permanence(cps);
    BSPLINE_SURF_s* bspline = nullptr;
    if (cols == 1 && rows == 1) {
        std::vector<double> u_knots(static_cast<std::size_t>(2 * uo), 0.0);
        std::fill(u_knots.begin() + uo, u_knots.end(), 1.0);
        std::vector<double> v_knots(static_cast<std::size_t>(2 * vo), 0.0);
        std::fill(v_knots.begin() + vo, v_knots.end(), 1.0);
        bspline = GDS_create_bspline_surf(dim, uo, vo, uo, vo, whole->bad_patch[0]->bezier_vertices, u_knots.data(),
                                          false, v_knots.data(), false, permanence);
    } else {
        // Grid row r x vo + k holds, patch column by patch column, row k of
        // the patches of patch row r.
        const int row_values = uo * dim;
        const int grid_row = cols * row_values;
        std::vector<double> grid(static_cast<std::size_t>(rows) * vo * grid_row);
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < vo; ++k)
                for (int c = 0; c < cols; ++c)
                    std::memcpy(grid.data() + (static_cast<std::size_t>(r) * vo + k) * grid_row +
                                    static_cast<std::size_t>(c) * row_values,
                                whole->bad_patch[r * cols + c]->bezier_vertices + static_cast<std::size_t>(k) * row_values,
                                sizeof(double) * static_cast<std::size_t>(row_values));
        const SPL_vertex_array by_rows{grid.data(), rows * vo, grid_row};
        spline_arrays v;
        SPL_bezier_to_bspline(&v.va, &v.ka, &by_rows, vo, false);
        SPL_transpose_vertices(&v.va, dim);
        spline_arrays u;
        SPL_bezier_to_bspline(&u.va, &u.ka, &v.va, uo, false);
        SPL_transpose_vertices(&u.va, dim);
        const int n_v = u.va.n_vertices;
        const int n_u = u.va.dim / dim;
        bspline = GDS_create_bspline_surf(dim, n_u, n_v, uo, vo, u.va.vertices, u.ka.knots, u.ka.periodic,
                                          v.ka.knots, v.ka.periodic, permanence);
    }
    GDS_replace_bspline_surf(cps, bspline);
    return true;
}

bool bspline_to_bezier_surf(CPS_s* cps)
{
    int cols = 0;
    int rows = 0;
    auto** patches = SPL_cps_bspline_to_patches(&cols, &rows, cps);
    DS_block_scope patches_block(patches);
    const int count = cols * rows;
    const int permanence = DS_node_permanence(cps);
    std::vector<node*> copies(static_cast<std::size_t>(count), nullptr);
    for (int i = 0; i < count; ++i)
        copies[static_cast<std::size_t>(i)] = GDS__copy_patch_tree(reinterpret_cast<node*>(patches[i]), permanence);
    const BSPLINE_SURF_s* b = cps->bspline;
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(b->vertex_dimension, cols, rows, b->u_order, b->v_order,
                                                   copies.data(), patches, 'U', permanence);
    GDS_replace_bezier_surf(cps, bezier);
    return true;
}

}  // namespace

bool SPL_complete_cps(CPS_s* cps)
{
    if (cps->bezier != nullptr && cps->bspline != nullptr) return true;
    if (cps->bezier != nullptr) return bezier_to_bspline_surf(cps);
    if (cps->bspline != nullptr) {
        const BSPLINE_SURF_s* b = cps->bspline;
        if (b->u_order < 2 || b->v_order < 2) return false;
        check_order(b->u_order, "SPL_complete_cps");
        check_order(b->v_order, "SPL_complete_cps");
        return bspline_to_bezier_surf(cps);
    }
    return false;
}

void SPL_cps_ensure_patch_grid(CPS_s* cps)
{
    constexpr const char* routine = "SPL_cps_ensure_patch_grid";
    if (cps->bezier == nullptr) {
        SPL_complete_cps(cps);
        return;
    }
    BEZIER_SURF_s* bezier = cps->bezier;
    check_bezier_surf(bezier, routine);
    if (bezier->unsanitised != nullptr) return;
    const int count = bezier->col_count * bezier->row_count;
    const int permanence = DS_node_permanence(cps);
    auto* list = reinterpret_cast<UNSANITISED_s*>(DS_alloc_node(UNSANITISED_nt, count, permanence, nullptr));
    DS_block_scope list_block(list);
    if (cps->bspline != nullptr) {
        int cols = 0;
        int rows = 0;
        auto** patches = SPL_cps_bspline_to_patches(&cols, &rows, cps);
        DS_block_scope patches_block(patches);
        if (cols != bezier->col_count || rows != bezier->row_count) {
            for (int i = 0; i < cols * rows; ++i) DS_free(patches[i]);
            report_corrupt(routine, "the two forms disagree in their patch counts");
        }
        for (int i = 0; i < count; ++i) list->bad_patch[i] = patches[i];
    } else {
        CPS_s* flat = CNS_flat_cps_copy(cps, DS_temporary);
        CNS_temporary_geometry flat_guard(flat);
        // A grid that cannot be flattened whole has no list of whole patches.
        for (int i = 0; i < count; ++i)
            if (!is_type(flat->bezier->patch[i], BASIC_PATCH_nt)) return;
        for (int i = 0; i < count; ++i)
            list->bad_patch[i] =
                reinterpret_cast<BASIC_PATCH_s*>(GDS__copy_patch_tree(flat->bezier->patch[i], permanence));
    }
    list_block.release();
    DS_log_if_old(reinterpret_cast<node*>(bezier));
    bezier->unsanitised = list;
    if (permanence != DS_permanent) GDS_reincarnate_dependents(reinterpret_cast<node*>(cps));
}

// ---------------------------------------------------------------------------
// Ensure operations
// ---------------------------------------------------------------------------

void SPL_cpc_ensure_bezier(CPC_s* composite) { CNS_cpc_ensure_bezier(composite); }

void SPL_cpc_ensure_bspline(CPC_s* composite) { CNS_cpc_ensure_bspline(composite); }

void SPL_cps_ensure_bezier(CPS_s* composite) { CNS_cps_ensure_bezier(composite); }

void SPL_cps_ensure_bspline(CPS_s* composite) { CNS_cps_ensure_bspline(composite); }
