// PWL_APPROXIMATE_SURFACE: triangle approximations of surfaces over a
// parameter box. The method goes by the kind of surface: extrusions by
// their section's polyline, a plane by its four corners, the analytic
// surfaces by a fixed 11 x 11 grid measured afterwards, B-surfaces and
// offsets by a grid refined patch by patch from the surface's subdivision
// tree. Every grid shares one triangulation.
//
// Invariants:
// - The breakpoint pool of the patch grid is the calling thread's, sized
//   for the tree and freed on every way out, unwinding included.
// - Value and vertex arrays below 51 entries live on the stack.
// - A swept method deletes its section's approximation and curve on every
//   way out.
// - Results are stored by the cache rules of the housekeeping only.
#include "kernel/facet/pwl.h"

#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "PWL";
constexpr const char* file_label = "PWL_APPROXIMATE_SURFACE";
constexpr int stack_entries = 50;

double snapped(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

double snapped_length(vector v)
{
    const double x = snapped(v.x), y = snapped(v.y), z = snapped(v.z);
    return std::sqrt(x * x + y * y + z * z);
}

// An array of doubles or svecs on the stack when small, else a workspace
// block freed with the holder.
template <class T>
class scratch {
public:
    explicit scratch(int n)
    {
        if (n > stack_entries) block_ = data_ = static_cast<T*>(DS_alloc(DS_block_bytes(n, sizeof(T)), 2, nullptr));
    }
    ~scratch()
    {
        if (block_ != nullptr) DS_free(block_);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    T* get() { return data_; }

private:
    T local_[stack_entries]{};
    T* block_ = nullptr;
    T* data_ = local_;
};

// ---------------------------------------------------------------------------
// Breakpoint lists of the patch grid
// ---------------------------------------------------------------------------

struct breakpoint {
    double value;
    double step;  // spacing from here to the next breakpoint; null when none
    breakpoint* next;
    breakpoint* previous;
};

// The calling thread's pool: `size` breakpoints handed out in order, freed
// when the call ends.
struct breakpoint_pool {
    breakpoint* items = nullptr;
    int size = 0;
    int used = 0;
    explicit breakpoint_pool(int n) : items(static_cast<breakpoint*>(DS_alloc(DS_block_bytes(n, sizeof(breakpoint)), 2, nullptr))), size(n) {}
    ~breakpoint_pool() { DS_free(items); }
    breakpoint_pool(const breakpoint_pool&) = delete;
    breakpoint_pool& operator=(const breakpoint_pool&) = delete;
    // A new breakpoint; null when the pool is spent (a tree whose leaves
    // added more than they may).
    breakpoint* take(double value, double step)
    {
        if (used >= size) return nullptr;
        breakpoint* b = &items[used++];
        *b = {value, step, nullptr, nullptr};
        return b;
    }
};

void link_after(breakpoint* at, breakpoint* added)
{
    added->previous = at;
    added->next = at->next;
    if (at->next != nullptr) at->next->previous = added;
    at->next = added;
}

// The last breakpoint whose value is below `limit`; the first when none is.
breakpoint* last_below(breakpoint* first, double limit)
{
    breakpoint* found = first;
    for (breakpoint* b = first; b != nullptr && b->value < limit; b = b->next) found = b;
    return found;
}

// Inserts [lo, hi] with step h: finer steps win over the interval, and
// the old spacing resumes after it.
void insert_range(breakpoint_pool& pool, breakpoint* first, double lo, double hi, double h)
{
    const double eps = RES_angular();
    breakpoint* a = last_below(first, lo + eps);
    breakpoint* b = last_below(first, hi + eps);
    const double a_step = a->step;
    double remembered = a_step;
    breakpoint* from = a;
    bool resume_now = false;
    if (a->step == NULL_DOUBLE || h <= a->step - eps) {
        if (lo - a->value >= h) {
            breakpoint* added = pool.take(lo, h);
            if (added == nullptr) return;
            link_after(a, added);
            from = added;
            if (a == b) {
                b = added;
                resume_now = true;
            }
        } else {
            a->step = h;
        }
    }
    if (!resume_now) {
        // Every step over the interval, up to B's (which runs past hi),
        // becomes at most h; B's old step resumes after hi.
        for (breakpoint* p = from; p != nullptr; p = p->next) {
            const double before = p == a ? a_step : p->step;
            if (p->step != NULL_DOUBLE && h < p->step) p->step = h;
            remembered = before;
            if (p == b) break;
        }
    }
    if (b->next != nullptr && remembered != NULL_DOUBLE && std::fabs(b->value - hi) >= eps && b->next->value - hi >= h) {
        breakpoint* resume = pool.take(hi, remembered);
        if (resume != nullptr) link_after(b, resume);
    }
}

// The values of a breakpoint list into `out` (null: only counted), at most
// `room`; their count. A step not above the angular precision adds no
// values between breakpoints, so that a zero-width list ends.
int list_values(double* out, int room, breakpoint* first)
{
    const double eps = RES_angular();
    const double unbounded = 10.0 * RES_size();
    int n = 0;
    const auto emit = [&](double value) {
        if (n >= room) return;
        if (out != nullptr) out[n] = value;
        ++n;
    };
    double last = first->value;
    double h = first->step;
    emit(last);
    for (breakpoint* next = first->next; next != nullptr; next = next->next) {
        if (h != NULL_DOUBLE && h > eps)
            while (last + h < next->value + eps && n < room) {
                last += h;
                emit(last);
            }
        if (next->next == nullptr) {
            if (std::fabs(next->value - last) > eps) emit(next->value);
            break;
        }
        if (next->step != NULL_DOUBLE && next->step - eps < next->value - last) {
            last = next->value;
            emit(last);
        }
        if (next->step != NULL_DOUBLE && next->step < unbounded) h = next->step;
    }
    return n;
}

// Places a leaf's range against the box's, shifted by a period when that
// overlaps; false when it does not meet the box.
bool place_range(interval* range, interval box, double period)
{
    const double eps = RES_angular();
    const auto meets = [&](interval r) { return r.high - eps > box.low && box.high > r.low + eps; };
    if (meets(*range)) return true;
    if (period == NULL_DOUBLE) return false;
    for (const double shift : {period, -period}) {
        const interval moved{range->low + shift, range->high + shift};
        if (meets(moved)) {
            *range = moved;
            return true;
        }
    }
    return false;
}

// The first step of a list that no leaf refined.
void settle_first_step(breakpoint* first)
{
    if (first->step <= 10.0 * RES_size() || first->next == nullptr) return;
    first->step = first->next->step != NULL_DOUBLE ? first->next->step : first->next->value - first->value;
}

unsigned char patch_grid(pwl_approximation* record, node* surface, const uvbox& box)
{
    const CNS_tree_t handle = CNS_build_surface_tree(surface, 2);
    const CNS_tree* tree = handle != nullptr ? *handle : nullptr;
    if (tree == nullptr || tree->distance_error < 0.0 || tree->n_leaves <= 0) return 0;
    const int n_leaves = tree->n_leaves;
    const auto leaf_value = [&](const REAL_VALUES_s* values, int leaf) {
        return values != nullptr && leaf < DS_variable_length(values) ? values->values[leaf] : NULL_DOUBLE;
    };
    const auto leaf_count = [&](const SHORT_VALUES_s* counts, int leaf) {
        return counts != nullptr && leaf < DS_variable_length(counts) ? static_cast<int>(counts->values[leaf]) : 0;
    };
    breakpoint_pool pool(4 * n_leaves + 8);
    const double unbounded_step = 20.0 * RES_size();
    breakpoint* u_list = pool.take(box.u.low, unbounded_step);
    link_after(u_list, pool.take(box.u.high, NULL_DOUBLE));
    breakpoint* v_list = pool.take(box.v.low, unbounded_step);
    link_after(v_list, pool.take(box.v.high, NULL_DOUBLE));
    double dtol = 2.0 * std::max(tree->distance_error, 2.0 * RES_linear());
    if (n_leaves == 1) dtol *= 2.5;
    const pwl_surface_tail& s = record->surface;
    for (int leaf = 0; leaf < n_leaves; ++leaf) {
        interval u{leaf_value(tree->leaf_u_lo, leaf), leaf_value(tree->leaf_u_hi, leaf)};
        interval v{leaf_value(tree->leaf_v_lo, leaf), leaf_value(tree->leaf_v_hi, leaf)};
        if (u.low == NULL_DOUBLE || u.high == NULL_DOUBLE || v.low == NULL_DOUBLE || v.high == NULL_DOUBLE) continue;
        const int m = std::max(0, leaf_count(tree->leaf_u_splits, leaf));
        const int k = std::max(0, leaf_count(tree->leaf_v_splits, leaf));
        if (!place_range(&u, box.u, s.u_period) || !place_range(&v, box.v, s.v_period)) continue;
        insert_range(pool, u_list, u.low, u.high, (u.high - u.low) / (m + 1));
        insert_range(pool, v_list, v.low, v.high, (v.high - v.low) / (k + 1));
    }
    settle_first_step(u_list);
    settle_first_step(v_list);
    constexpr int most_values = 1000000;
    const int u_room = list_values(nullptr, most_values, u_list), v_room = list_values(nullptr, most_values, v_list);
    scratch<double> us(u_room), vs(v_room);
    const int nu = list_values(us.get(), u_room, u_list);
    const int nv = list_values(vs.get(), v_room, v_list);
    return PWL_grid_triangulate(record, surface, us.get(), nu, vs.get(), nv, dtol);
}

unsigned char analytic_grid(pwl_approximation* record, node* surface, const uvbox& box)
{
    double us[11], vs[11];
    for (int i = 0; i <= 10; ++i) {
        us[i] = ((10 - i) * box.u.low + i * box.u.high) * 0.1;
        vs[i] = ((10 - i) * box.v.low + i * box.v.high) * 0.1;
    }
    const double unknown = 10.0 * RES_size();
    if (!PWL_grid_triangulate(record, surface, us, 11, vs, 11, unknown)) return 0;
    if (record->dtol == unknown) record->dtol = 1.5 * PWL__verify_approximation(record);
    return 1;
}

unsigned char plane_method(pwl_approximation* record, const uvbox& box)
{
    PWL_alloc_arrays(record, 4, 2);
    record->dtol = RES_linear();
    const double corners[4][2] = {
        {box.u.low, box.v.high}, {box.u.high, box.v.high}, {box.u.low, box.v.low}, {box.u.high, box.v.low}};
    bool all = true;
    for (int i = 0; i < 4 && all; ++i) all = PWL_set_vertex(record, i, corners[i][0], corners[i][1]) == 1;
    record->surface.triangles[0] = {{0, 3, 1}, null_vector, null_vector, NULL_DOUBLE, 0};
    record->surface.triangles[1] = {{0, 2, 3}, null_vector, null_vector, NULL_DOUBLE, 0};
    return all ? 1 : 0;
}

bool has_unbounded_end(const QSU_p_space_class& c)
{
    return c.u_start == QSU_unbounded || c.u_end == QSU_unbounded || c.v_start == QSU_unbounded ||
           c.v_end == QSU_unbounded;
}

}  // namespace

bool PWL_grid_fits(long long rows, long long columns, long long vertex_bytes)
{
    constexpr long long most = DS_max_allocation_bytes;
    if (rows < 1 || columns < 1 || rows > most || columns > most || vertex_bytes < 1) return false;
    const long long triangles = 2 * (rows - 1) * (columns - 1);
    return rows * columns <= most / vertex_bytes && triangles <= most / static_cast<long long>(sizeof(pwl_triangle));
}

void PWL_alloc_arrays(pwl_approximation* record, int n_points, int n_triangles)
{
    pwl_surface_tail& s = record->surface;
    // A grid of one row or column has no triangles: its block still exists.
    const int point_bytes = DS_block_bytes(std::max(n_points, 1), sizeof(vector) + 2 * sizeof(double));
    s.points = static_cast<vector*>(DS_alloc(point_bytes, 2, nullptr));
    s.u_parms = reinterpret_cast<double*>(s.points + n_points);
    s.v_parms = s.u_parms + n_points;
    s.triangles = static_cast<pwl_triangle*>(
        DS_alloc(DS_block_bytes(std::max(n_triangles, 1), sizeof(pwl_triangle)), 2, nullptr));
    s.n_points = n_points;
    s.n_triangles = n_triangles;
}

unsigned char PWL_set_vertex(pwl_approximation* record, int index, double u, double v)
{
    svec at{};
    const int status = QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, record->geometry, false, false);
    if ((status != 0 && status != 3) || vector_is_null(at.pvec)) return 0;
    record->surface.points[index] = at.pvec;
    record->surface.u_parms[index] = u;
    record->surface.v_parms[index] = v;
    return 1;
}

void PWL__grid_triangles(pwl_approximation* record, int nu, int nv)
{
    pwl_surface_tail& s = record->surface;
    int made = 0;
    for (int i = 0; i + 1 < nu; ++i)
        for (int j = 0; j + 1 < nv; ++j) {
            const int a = i * nv + j, b = a + 1, c = a + nv, d = c + 1;
            const bool first_gone = (s.u_low_degenerate != NULL_DOUBLE && i == 0) ||
                                    (s.v_low_degenerate != NULL_DOUBLE && j == 0);
            const bool second_gone = (s.u_high_degenerate != NULL_DOUBLE && i == nu - 2) ||
                                     (s.v_high_degenerate != NULL_DOUBLE && j == nv - 2);
            if (!first_gone) s.triangles[made++] = {{b, a, c}, null_vector, null_vector, NULL_DOUBLE, 0};
            if (!second_gone) s.triangles[made++] = {{b, c, d}, null_vector, null_vector, NULL_DOUBLE, 0};
        }
    s.n_triangles = made;
    s.n_rows = nu;
    s.n_cols = nv;
}

unsigned char PWL_grid_triangulate(pwl_approximation* record, node* surface, const double* us, int nu,
                                   const double* vs, int nv, double dtol)
{
    // A grid too large to allocate is refused as any grid that cannot be
    // made; past this its counts fit an int.
    if (!PWL_grid_fits(nu, nv, std::max(sizeof(vector) + 2 * sizeof(double), sizeof(svec)))) return 0;
    const int n_points = nu * nv;
    const int n_cells = (nu - 1) * (nv - 1);
    PWL_alloc_arrays(record, n_points, 2 * n_cells);
    pwl_surface_tail& s = record->surface;
    record->dtol = dtol;
    s.n_rows = nu;
    s.n_cols = nv;
    bool ok = true;
    const int type = DS_node_type(surface);
    if (type == B_SURFACE_nt || type == OFFSET_SURF_nt) {
        // Points only: one vector of each grid point's block.
        scratch<svec> grid(n_points);
        scratch<vector> blocks(n_points);
        ok = QSU_svecs_at_grid_parms(grid.get(), blocks.get(), 0, 0, nu, us, nv, vs, surface, false) == 0;
        for (int i = 0; i < nu && ok; ++i)
            for (int j = 0; j < nv; ++j) {
                const int k = i * nv + j;
                s.points[k] = grid.get()[j * nu + i].pvec;
                s.u_parms[k] = us[i];
                s.v_parms[k] = vs[j];
            }
    } else {
        for (int i = 0; i < nu && ok; ++i)
            for (int j = 0; j < nv && ok; ++j) ok = PWL_set_vertex(record, i * nv + j, us[i], vs[j]) == 1;
    }
    if (!ok) {
        s.n_triangles = 0;
        return 0;
    }
    PWL__grid_triangles(record, nu, nv);
    return 1;
}

unsigned char triangulate_swept(pwl_approximation* record, node* surface, const uvbox* box, vector sweep, vector,
                                int sweep_parameter)
{
    node* base = surface;
    double offset = NULL_DOUBLE;
    if (DS_node_type(surface) == OFFSET_SURF_nt) {
        auto* o = reinterpret_cast<OFFSET_SURF_s*>(surface);
        base = o->surface;
        offset = std::fabs(o->offset);
    }
    const bool v_along = sweep_parameter != 0;
    bounded_curve section{};
    cvec start{}, end{};
    const int made = v_along ? QCS_parameter_curve(&section, base, 1, box->v.low, box->u.low, box->u.high, 3, &start, &end)
                             : QCS_parameter_curve(&section, base, 0, box->u.low, box->v.low, box->v.high, 3, &start, &end);
    if (made != 0 || section.start == nullptr || section.start->curve == nullptr) {
        ERR_report(module_name, file_label, "triangulate_swept", ERR_mild_internal, 0, "Failed to extract section");
        return 0;
    }
    // The section curve and its approximation go on every way out.
    struct section_holder {
        node* curve;
        pwl_approximation approximation;
        ~section_holder()
        {
            PWL_delete_approximation(&approximation);
            GDS_delete_node(curve);
        }
    } held{section.start->curve, PWL_empty_curve_approximation()};
    if (PWL_approximate_curve(&held.approximation, nullptr, nullptr, section.start, section.end, NULL_DOUBLE,
                              NULL_DOUBLE, NULL_DOUBLE, 1) != PWL_curve_made) {
        ERR_report(module_name, file_label, "triangulate_swept", ERR_mild_internal, 0,
                   "Failed to approximate section of swept surface");
        return 0;
    }
    const pwl_full_polyline& polyline = held.approximation.curve.polyline;
    if (polyline.parameters == nullptr || polyline.n < 1) return 0;
    double dtol = held.approximation.dtol;
    if (offset != NULL_DOUBLE && polyline.n >= 2) {
        const double section_dtol = dtol;
        for (int i = 0; i <= polyline.n - 2; ++i) {
            vector kappa{};
            PWL_polyline_curvature_at_pvec(&kappa, &polyline, i, sweep);
            const double k = snapped_length(kappa);
            const double rho = k > RES_linear() ? 1.0 / k : 10.0 * RES_size();
            dtol = std::max(dtol, (rho + offset) * section_dtol / rho);
        }
    }
    // The section's own parameters may start elsewhere than the surface's
    // (an analytic section keeps its own x axis): they are moved to begin
    // at the box's value.
    const int n = polyline.n + 1;
    scratch<double> across(n);
    const double shift = (v_along ? box->u.low : box->v.low) - held.approximation.curve.range.low;
    for (int i = 0; i < n; ++i) across.get()[i] = polyline.parameters[i] + shift;
    const double ends_u[2] = {box->u.low, box->u.high}, ends_v[2] = {box->v.low, box->v.high};
    return v_along ? PWL_grid_triangulate(record, surface, across.get(), n, ends_v, 2, dtol)
                   : PWL_grid_triangulate(record, surface, ends_u, 2, across.get(), n, dtol);
}

unsigned char PWL_approximate_surface(pwl_approximation* result, node* surface, const uvbox* box)
{
    *result = PWL_empty_surface_approximation();
    if (surface == nullptr || box == nullptr) return 0;
    if (PWL__cached_surface(result, surface, *box)) return 1;
    *result = PWL_empty_surface_approximation();
    result->geometry = surface;
    pwl_surface_tail& s = result->surface;
    s.parameter_box = *box;

    QSU_p_space_class space{};
    space.u = space.v = null_interval;
    QSU_classify_p_space(&space, surface);
    const double eps = RES_angular();
    if (space.u_start == QSU_periodic && !interval_is_null(space.u) && space.u.high != NULL_DOUBLE)
        s.u_period = space.u.high - space.u.low;
    if (space.v_start == QSU_periodic && !interval_is_null(space.v) && space.v.high != NULL_DOUBLE)
        s.v_period = space.v.high - space.v.low;
    const auto degenerate = [&](int end_class, double value, double natural) {
        return end_class == QSU_degenerate && natural != NULL_DOUBLE && value != NULL_DOUBLE &&
                       std::fabs(value - natural) <= eps
                   ? natural
                   : NULL_DOUBLE;
    };
    s.u_low_degenerate = degenerate(space.u_start, box->u.low, space.u.low);
    s.u_high_degenerate = degenerate(space.u_end, box->u.high, space.u.high);
    s.v_low_degenerate = degenerate(space.v_start, box->v.low, space.v.low);
    s.v_high_degenerate = degenerate(space.v_end, box->v.high, space.v.high);

    unsigned char made = 0;
    bool analytic = false;
    bool swept = false;
    vector along{}, second{};
    int kind = 0;
    if (QSU_plane_of_surface(&along, &second, &kind, surface) == 0) {
        swept = triangulate_swept(result, surface, box, along, second, kind) == 1;
        if (!swept) {
            // A failed attempt leaves nothing for the choice by kind.
            PWL_delete_approximation(result);
            const pwl_approximation fresh = PWL_empty_surface_approximation();
            const pwl_surface_tail kept = s;
            *result = fresh;
            result->geometry = surface;
            result->surface.parameter_box = kept.parameter_box;
            result->surface.u_period = kept.u_period;
            result->surface.v_period = kept.v_period;
            result->surface.u_low_degenerate = kept.u_low_degenerate;
            result->surface.u_high_degenerate = kept.u_high_degenerate;
            result->surface.v_low_degenerate = kept.v_low_degenerate;
            result->surface.v_high_degenerate = kept.v_high_degenerate;
        }
    }
    if (swept) {
        made = 1;
    } else {
        switch (DS_node_type(surface)) {
        case PLANE_nt: made = plane_method(result, *box); break;
        case BLENDED_EDGE_nt: made = PWL_approximate_blended_edge(result, surface, box); break;
        case OFFSET_SURF_nt: {
            auto* o = reinterpret_cast<OFFSET_SURF_s*>(surface);
            if (DS_node_type(o->surface) == SPUN_SURF_nt && std::fabs(o->offset) <= 1.0) {
                if (box->u.low == NULL_DOUBLE || box->u.high == NULL_DOUBLE) break;
                made = PWL_triangulate_offset_spun(result, surface, box);
                break;
            }
            if (!has_unbounded_end(space)) made = patch_grid(result, surface, *box);
            break;
        }
        case B_SURFACE_nt:
            if (!has_unbounded_end(space)) made = patch_grid(result, surface, *box);
            break;
        case SPUN_SURF_nt: made = triangulate_spun(result, surface, box); break;
        case CYLINDER_nt:
        case CONE_nt:
        case SPHERE_nt:
        case TORUS_nt:
            made = analytic_grid(result, surface, *box);
            analytic = true;
            break;
        default: break;
        }
    }
    if (made == 1 && (analytic || DS_find_ephemeral(surface, PWL_n_cachers_eph) != nullptr))
        PWL__cache_surface(result);
    return made;
}
