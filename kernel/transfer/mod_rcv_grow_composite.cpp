// Growing the composite surfaces of older files (file label
// "MOD_CONVERT_B_GEOM"): a composite that an intersection curve runs off
// gains a column or row of Bezier patches at each open end of its natural
// box. The new patches continue the polynomials of the edge patches, so
// the grown composite at (u + 1, v) (after a first column is added) is the
// old composite at (u, v); the users of the composite follow: intersection
// side parameters are cleared and "PARASURF" column and row move on.
#include "kernel/transfer/mod.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"
#include "kernel/transfer/mod_rcv_walk.h"

using namespace mod_rcv;

namespace {

// The extension reaches this far past an open end, in composite parameters.
constexpr double growth = 0.1;

// One patch of the working grid: u_order x v_order points, u fastest.
using patch = std::vector<double>;

struct patch_grid {
    int columns = 0;
    int rows = 0;
    int u_order = 0;
    int v_order = 0;
    int dimension = 0;
    std::vector<patch> patches;  // index columns * row + column

    patch& at(int c, int r) { return patches[static_cast<std::size_t>(columns * r + c)]; }
};

// The part of the patch's polygons in u over `extension` ([a, b] of the
// old edge patch), split where the old patch boundary falls: the new part.
patch extended_part(const patch& old, int u_order, int v_order, int dimension, double a, double b, bool at_start)
{
    const std::size_t line = static_cast<std::size_t>(u_order) * dimension;
    patch fresh(old.size());
    std::vector<double> whole(line), first(line), second(line);
    // Over [a, b], the old boundary (0 at a start, 1 at an end) lies at
    // local parameter -a / (b - a) or (1 - a) / (b - a).
    const double x = at_start ? -a / (b - a) : (1.0 - a) / (b - a);
    for (int r = 0; r < v_order; ++r) {
        const double* in = old.data() + r * line;
        REN_bezier_subsegment(whole.data(), in, dimension, u_order, a, b);
        REN_bezier_split(first.data(), second.data(), whole.data(), dimension, u_order, x);
        const std::vector<double>& kept = at_start ? first : second;
        std::copy(kept.begin(), kept.end(), fresh.begin() + static_cast<std::ptrdiff_t>(r * line));
    }
    return fresh;
}

// A column before the first (`at_start`, u < 0) or after the last: each
// row's edge patch extended over [u, 1] or [0, q].
void add_column(patch_grid& g, double u, bool at_start)
{
    patch_grid out;
    out.columns = g.columns + 1;
    out.rows = g.rows;
    out.u_order = g.u_order;
    out.v_order = g.v_order;
    out.dimension = g.dimension;
    out.patches.resize(static_cast<std::size_t>(out.columns) * out.rows);
    const int shift = at_start ? 1 : 0;
    for (int r = 0; r < g.rows; ++r) {
        for (int c = 0; c < g.columns; ++c) out.at(c + shift, r) = g.at(c, r);
        if (at_start)
            out.at(0, r) = extended_part(g.at(0, r), g.u_order, g.v_order, g.dimension, u, 1.0, true);
        else
            out.at(out.columns - 1, r) = extended_part(g.at(g.columns - 1, r), g.u_order, g.v_order, g.dimension,
                                                       0.0, u - (g.columns - 1), false);
    }
    g = std::move(out);
}

// The grid with u and v exchanged, patch by patch.
patch_grid transposed(const patch_grid& g)
{
    patch_grid out;
    out.columns = g.rows;
    out.rows = g.columns;
    out.u_order = g.v_order;
    out.v_order = g.u_order;
    out.dimension = g.dimension;
    out.patches.resize(g.patches.size());
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c) {
            const patch& in = const_cast<patch_grid&>(g).at(c, r);
            patch& to = out.at(r, c);
            to.resize(in.size());
            REN_transpose_point_grid(to.data(), in.data(), g.dimension, g.u_order, g.v_order);
        }
    return out;
}

bool needs_growth(double p, int count, double scale)
{
    const double linear = RES_linear();
    if (!(std::fabs(p) * scale > linear) || !(std::fabs(count - p) * scale > linear)) return false;
    return p < 0 || p > count;
}

void grid_counts(CPS_s* cps, int* cols, int* rows)
{
    SPL_cps_ensure_bezier(cps);
    *cols = cps->bezier != nullptr ? cps->bezier->col_count : 0;
    *rows = cps->bezier != nullptr ? cps->bezier->row_count : 0;
}

// The side parameters of an intersection on `surface` cleared.
void clear_for(node* owner, node* surface)
{
    if (type_of(owner) != INTERSECTION_nt) return;
    auto* i = reinterpret_cast<INTERSECTION_s*>(owner);
    QCU_cache_block block(i);
    MOD__clear_side_parameters(i, surface);
}

}  // namespace

bool MOD__grow_cps_at(CPS_s* cps, double u, double v)
{
    SPL_cps_ensure_patch_grid(cps);
    BEZIER_SURF_s* form = cps->bezier;
    if (form == nullptr || form->unsanitised == nullptr) return false;
    double u_scale = 0, v_scale = 0;
    QSU_parameter_scale(&u_scale, &v_scale, as_node(cps));
    patch_grid g;
    g.columns = form->col_count;
    g.rows = form->row_count;
    g.u_order = form->u_order;
    g.v_order = form->v_order;
    g.dimension = form->vertex_dimension;
    const long long count = static_cast<long long>(g.columns) * g.rows;
    if (g.columns < 1 || g.rows < 1 || g.u_order < 1 || g.v_order < 1 || (g.dimension != 3 && g.dimension != 4) ||
        DS_variable_length(form->unsanitised) < count)
        return false;
    const std::size_t size = static_cast<std::size_t>(g.u_order) * g.v_order * g.dimension;
    g.patches.resize(static_cast<std::size_t>(count));
    for (long long k = 0; k < count; ++k) {
        BASIC_PATCH_s* p = form->unsanitised->bad_patch[k];
        if (p == nullptr || static_cast<std::size_t>(DS_variable_length(p)) < size) return false;
        g.patches[static_cast<std::size_t>(k)].assign(p->bezier_vertices, p->bezier_vertices + size);
    }
    const bool column = needs_growth(u, g.columns, u_scale);
    const bool row = needs_growth(v, g.rows, v_scale);
    if (!column && !row) return true;
    if (column) add_column(g, u, u < 0);
    if (row) {
        g = transposed(g);
        add_column(g, v, v < 0);
        g = transposed(g);
    }
    std::vector<double> vertices;
    vertices.reserve(g.patches.size() * size);
    for (const patch& p : g.patches) vertices.insert(vertices.end(), p.begin(), p.end());
    CPS_s* grown = CNS_create_cps(g.dimension, g.columns, g.rows, g.u_order, g.v_order, vertices.data(), cps->sense,
                                  DS_permanent, true);
    if (grown == nullptr) return false;
    BEZIER_SURF_s* bezier = grown->bezier;
    BSPLINE_SURF_s* bspline = grown->bspline;
    grown->bezier = nullptr;
    grown->bspline = nullptr;
    GDS_delete_node(as_node(grown));
    GDS_replace_cps_forms(cps, bezier, bspline);
    logged(cps);
    if (cps->props != nullptr) {
        DS_free(cps->props);
        cps->props = nullptr;
    }
    // The parameter scales were those of the old grid.
    cps->u_parameter_scale = NULL_DOUBLE;
    cps->v_parameter_scale = NULL_DOUBLE;
    return true;
}

void MOD__grow_composite(CPS_s* cps)
{
    if (type_of(cps) != CPS_nt) return;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, as_node(cps));
    auto open = [](int end_class) { return end_class != QSU_periodic && end_class != QSU_degenerate; };
    const bool u_low_open = open(space.u_start), u_high_open = open(space.u_end);
    const bool v_low_open = open(space.v_start), v_high_open = open(space.v_end);
    const double u_low = u_low_open ? space.u.low - growth : space.u.low;
    const double v_low = v_low_open ? space.v.low - growth : space.v.low;
    double u_high = u_high_open ? space.u.high + growth : space.u.high;
    double v_high = v_high_open ? space.v.high + growth : space.v.high;
    // Whether a first column (row) was added: the patches after it are
    // numbered one on. Counted from the grid itself, so that an end too
    // short to grow moves no numbering.
    bool first_column = false, first_row = false;
    auto grow = [&](double u, double v) {
        int cols = 0, rows = 0;
        grid_counts(cps, &cols, &rows);
        if (!MOD__grow_cps_at(cps, u, v)) return;
        int grown_cols = 0, grown_rows = 0;
        grid_counts(cps, &grown_cols, &grown_rows);
        first_column = first_column || (u < 0 && grown_cols > cols);
        first_row = first_row || (v < 0 && grown_rows > rows);
    };
    if ((u_low_open && u_high_open) || (v_low_open && v_high_open)) {
        grow(u_low, v_low);
        if (first_column) u_high += 1.0;
        if (first_row) v_high += 1.0;
        grow(u_high, v_high);
    } else {
        grow(u_high_open ? u_high : u_low, v_high_open ? v_high : v_low);
    }
    // Each user is brought along once, however often a damaged ring names
    // it, and no ring record is walked twice.
    MOD_owner_walks walks;
    pointer_set<const void*> handled;
    for (GEOMETRIC_OWNER_s* o : walks.records(as_node(cps))) {
        node* x = o->owner;
        if (x == nullptr || !MOD__owner_depends_on(x, as_node(cps)) || !handled.insert(x).second) continue;
        switch (type_of(x)) {
        case INTERSECTION_nt: clear_for(x, as_node(cps)); break;
        case OFFSET_SURF_nt:
            GDS_change(x, GDS_change_curve_extended);  // kind 2
            for (GEOMETRIC_OWNER_s* oo : walks.records(x))
                if (MOD__owner_depends_on(oo->owner, x)) clear_for(oo->owner, x);
            break;
        case PARASURF_nt: {
            auto* p = reinterpret_cast<PARASURF_s*>(x);
            if (!first_column && !first_row) break;
            logged(p);
            if (first_column) p->col = static_cast<decltype(p->col)>(p->col + 1);
            if (first_row) p->row = static_cast<decltype(p->row)>(p->row + 1);
            break;
        }
        default: break;
        }
    }
}

long long MOD__owner_walk_steps = 0;

bool MOD__owner_depends_on(node* owner, node* geometry)
{
    if (owner == nullptr || geometry == nullptr) return false;
    const int t = type_of(owner);
    const int n = GDS_n_dependents(owner);
    for (int k = 1; k <= n; ++k)
        if (GDS_read_nth_dependent(owner, t, k) == geometry) return true;
    return false;
}

std::vector<GEOMETRIC_OWNER_s*> MOD_owner_walks::records(node* geometry)
{
    std::vector<GEOMETRIC_OWNER_s*> out;
    for (GEOMETRIC_OWNER_s* r = ring_of(geometry); r != nullptr; r = r->next) {
        ++MOD__owner_walk_steps;
        if (!met_.insert(r).second) break;
        out.push_back(r);
    }
    return out;
}
