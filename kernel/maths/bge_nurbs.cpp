// "NURBS_CURVE" and "NURBS_SURF" data: creation, enlargement, freeing and
// making permanent of the data nodes with their array nodes, work memory of
// the B-spline core, and the checks that sound data passes.
//
// Invariants:
// - A data node owns its array nodes; they share its permanence and live
//   in its frame. Freeing data frees the arrays first, then the node.
// - New knots and vertex values hold NULL_DOUBLE, new multiplicities
//   NULL_INT; the optional multiplicity sums start null and are dropped on
//   every resize.
// - Every store into a permanent node is preceded by its rollback log.
// - Data that passes `BGE_check_nurbs_curve` / `BGE_check_nurbs_surf` can
//   be evaluated anywhere in (and, snapped, outside) its valid range without
//   reading outside its arrays. Data is checked where it enters a geometry
//   node (`GDS_set_b_curve_nurbs`, `GDS_set_b_surface_nurbs`) and where it is
//   received; the evaluators trust it. Sound rational data has every weight
//   positive and finite, so dividing by a weight is always safe.
#include "kernel/maths/bge.h"

#include "kernel/maths/bsu.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr int workspace_class = 2;

node* as_node(void* p) { return static_cast<node*>(p); }

void log_before_write(void* n)
{
    if (DS_header_kind(*DS_header_of(as_node(n))) == 0) DS__log(as_node(n));
}

template <class T>
T* alloc_array(int type, int n_elements, int permanence, void* owner)
{
    return reinterpret_cast<T*>(DS_alloc_node(type, n_elements, permanence, as_node(owner)));
}

void fill_doubles(double* values, int from, int to)
{
    for (int i = from; i < to; ++i) values[i] = NULL_DOUBLE;
}

void fill_mults(BGE_mult* values, int from, int to)
{
    for (int i = from; i < to; ++i) values[i] = static_cast<BGE_mult>(NULL_INT);
}

void free_if_present(void* n)
{
    if (n != nullptr) DS_free(n);
}

void make_permanent_if_present(void* n)
{
    if (n != nullptr) DS_make_permanent(as_node(n));
}

int elements_of(void* array) { return DS_variable_length(as_node(array)); }

// Every weight (the last value of each rational vertex) positive and
// finite: the evaluators, boxes and bounds divide by it.
int check_weights(bool rational, const BSPLINE_VERTICES_s* array, long long n_vertices, int vertex_dim)
{
    if (!rational) return BGE_nurbs_ok;
    for (long long i = 0; i < n_vertices; ++i) {
        const double w = array->vertices[(i + 1) * vertex_dim - 1];
        if (!(w > 0.0) || !std::isfinite(w)) return BGE_nurbs_bad_weight;
    }
    return BGE_nurbs_ok;
}

// Whether the knots (increasing) span a range and spans that parameter
// arithmetic resolves: the range a finite double no longer than
// `RES_large`, every span a finite double no shorter than `RES_small` nor
// than the relative resolution of the knots at its ends. Beyond that range
// the differences of knots overflow (or lose every digit), and below that
// span two knots are one to every evaluator and clip.
bool knots_resolved(int n_knots, const double* u)
{
    const double range = u[n_knots - 1] - u[0];
    if (!std::isfinite(range) || range > RES_large) return false;
    for (int i = 0; i + 1 < n_knots; ++i) {
        const double span = u[i + 1] - u[i];
        const double reach = RES_relative * std::fmax(std::fabs(u[i]), std::fabs(u[i + 1]));
        if (!std::isfinite(span) || span < RES_small || span < reach) return false;
    }
    return true;
}

bool range_usable(const KNOT_SET_s* set, int n_knots)
{
    if (set == nullptr || n_knots < 2 || elements_of(const_cast<KNOT_SET_s*>(set)) < n_knots) return true;
    const double range = set->knots[n_knots - 1] - set->knots[0];
    return !(range > 0.0) || (range >= BGE_usable_knot_range_low && range <= BGE_usable_knot_range_high);
}

// One parameter direction: degree, vertex count, knots and their kind.
int check_direction(int p, int n_vertices, int n_knots, int knot_type, KNOT_MULT_s* mult_node,
                    KNOT_SET_s* knots_node)
{
    if (mult_node == nullptr || knots_node == nullptr) return BGE_nurbs_missing_array;
    if (p < 0 || n_vertices < p + 1 || n_knots < 2) return BGE_nurbs_bad_counts;
    if (elements_of(mult_node) < n_knots || elements_of(knots_node) < n_knots)
        return BGE_nurbs_short_array;

    const BGE_mult* m = mult_node->mult;
    const double* u = knots_node->knots;
    long sum = 0;
    for (int i = 0; i < n_knots; ++i) {
        if (m[i] < 1) return BGE_nurbs_bad_multiplicity;
        sum += m[i];
    }
    if (sum != n_vertices + p + 1) return BGE_nurbs_bad_mult_sum;
    for (int i = 0; i + 1 < n_knots; ++i)
        if (!(u[i + 1] > u[i])) return BGE_nurbs_knots_not_increasing;
    if (!knots_resolved(n_knots, u)) return BGE_nurbs_bad_knot_range;
    if (BGE_knot_index_from_start(p + 1, n_knots, m) >= BGE_knot_index_from_end(p + 1, n_knots, m))
        return BGE_nurbs_empty_range;

    if (knot_type < BGE_knots_unclassified || knot_type > BGE_knots_clamped) return BGE_nurbs_bad_knot_type;
    // The end shortcuts of the evaluators trust a clamped kind.
    if (BGE_knot_type_is_clamped(knot_type) &&
        !BGE_knot_type_is_clamped(BGE_classify_knots(p, n_knots, u, m)))
        return BGE_nurbs_bad_knot_type;
    return BGE_nurbs_ok;
}

int check_vertex_dim(int vertex_dim, bool rational)
{
    if (vertex_dim < 1 || vertex_dim > 4 || (rational && vertex_dim < 2)) return BGE_nurbs_bad_vertex_dim;
    return BGE_nurbs_ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation, resizing, freeing, permanence
// ---------------------------------------------------------------------------

NURBS_CURVE_s* BGE_create_nurbs_curve(int n_vertex_doubles, int n_knots)
{
    auto* curve = reinterpret_cast<NURBS_CURVE_s*>(DS_alloc_node(NURBS_CURVE_nt, 0, DS_temporary, nullptr));
    curve->bspline_vertices = alloc_array<BSPLINE_VERTICES_s>(BSPLINE_VERTICES_nt, n_vertex_doubles, DS_temporary, curve);
    curve->knot_mult = alloc_array<KNOT_MULT_s>(KNOT_MULT_nt, n_knots, DS_temporary, curve);
    curve->knots = alloc_array<KNOT_SET_s>(KNOT_SET_nt, n_knots, DS_temporary, curve);
    curve->knot_mult_sum = nullptr;
    fill_doubles(curve->bspline_vertices->vertices, 0, n_vertex_doubles);
    fill_doubles(curve->knots->knots, 0, n_knots);
    fill_mults(curve->knot_mult->mult, 0, n_knots);
    return curve;
}

NURBS_SURF_s* BGE_create_nurbs_surf(int n_vertex_doubles, int n_u_knots, int n_v_knots)
{
    auto* surf = reinterpret_cast<NURBS_SURF_s*>(DS_alloc_node(NURBS_SURF_nt, 0, DS_temporary, nullptr));
    surf->bspline_vertices = alloc_array<BSPLINE_VERTICES_s>(BSPLINE_VERTICES_nt, n_vertex_doubles, DS_temporary, surf);
    surf->u_knots = alloc_array<KNOT_SET_s>(KNOT_SET_nt, n_u_knots, DS_temporary, surf);
    surf->u_knot_mult = alloc_array<KNOT_MULT_s>(KNOT_MULT_nt, n_u_knots, DS_temporary, surf);
    surf->v_knots = alloc_array<KNOT_SET_s>(KNOT_SET_nt, n_v_knots, DS_temporary, surf);
    surf->v_knot_mult = alloc_array<KNOT_MULT_s>(KNOT_MULT_nt, n_v_knots, DS_temporary, surf);
    surf->u_knot_mult_sum = nullptr;
    surf->v_knot_mult_sum = nullptr;
    fill_doubles(surf->bspline_vertices->vertices, 0, n_vertex_doubles);
    fill_doubles(surf->u_knots->knots, 0, n_u_knots);
    fill_doubles(surf->v_knots->knots, 0, n_v_knots);
    fill_mults(surf->u_knot_mult->mult, 0, n_u_knots);
    fill_mults(surf->v_knot_mult->mult, 0, n_v_knots);
    return surf;
}

void BGE_resize_nurbs_curve(NURBS_CURVE_s* curve, int n_vertex_doubles, int n_knots)
{
    const int permanence = DS_node_permanence(curve);

    const int old_vertex_doubles = curve->n_vertices * curve->vertex_dim;
    if (n_vertex_doubles != NULL_INT && n_vertex_doubles > old_vertex_doubles) {
        BSPLINE_VERTICES_s* old = curve->bspline_vertices;
        auto* grown = alloc_array<BSPLINE_VERTICES_s>(BSPLINE_VERTICES_nt, n_vertex_doubles, permanence, curve);
        log_before_write(curve);
        curve->bspline_vertices = grown;
        for (int i = 0; i < old_vertex_doubles; ++i) grown->vertices[i] = old->vertices[i];
        fill_doubles(grown->vertices, old_vertex_doubles, n_vertex_doubles);
        DS_free(old);
    }

    const int old_knots = curve->n_knots;
    if (n_knots != NULL_INT && n_knots > old_knots) {
        KNOT_SET_s* old_set = curve->knots;
        KNOT_MULT_s* old_mult = curve->knot_mult;
        auto* knots = alloc_array<KNOT_SET_s>(KNOT_SET_nt, n_knots, permanence, curve);
        auto* mult = alloc_array<KNOT_MULT_s>(KNOT_MULT_nt, n_knots, permanence, curve);
        log_before_write(curve);
        curve->knots = knots;
        curve->knot_mult = mult;
        for (int i = 0; i < old_knots; ++i) {
            knots->knots[i] = old_set->knots[i];
            mult->mult[i] = old_mult->mult[i];
        }
        fill_doubles(knots->knots, old_knots, n_knots);
        fill_mults(mult->mult, old_knots, n_knots);
        DS_free(old_set);
        DS_free(old_mult);
    }

    if (curve->knot_mult_sum != nullptr) {
        KNOT_MULT_SUM_s* sums = curve->knot_mult_sum;
        log_before_write(curve);
        curve->knot_mult_sum = nullptr;
        DS_free(sums);
    }
}

void BGE_free_nurbs_curve(NURBS_CURVE_s* curve)
{
    free_if_present(curve->bspline_vertices);
    free_if_present(curve->knots);
    free_if_present(curve->knot_mult);
    free_if_present(curve->knot_mult_sum);
    DS_free(curve);
}

void BGE_free_nurbs_surf(NURBS_SURF_s* surf)
{
    // The span cache names the node by its tag, which a later node may get.
    BSU_invalidate_eval_cache(as_node(surf));
    free_if_present(surf->bspline_vertices);
    free_if_present(surf->u_knots);
    free_if_present(surf->u_knot_mult);
    free_if_present(surf->v_knots);
    free_if_present(surf->v_knot_mult);
    free_if_present(surf->u_knot_mult_sum);
    free_if_present(surf->v_knot_mult_sum);
    DS_free(surf);
}

void BGE_make_nurbs_curve_permanent(NURBS_CURVE_s* curve)
{
    make_permanent_if_present(curve->bspline_vertices);
    make_permanent_if_present(curve->knots);
    make_permanent_if_present(curve->knot_mult);
    make_permanent_if_present(curve->knot_mult_sum);
    DS_make_permanent(as_node(curve));
}

void BGE_make_nurbs_surf_permanent(NURBS_SURF_s* surf)
{
    make_permanent_if_present(surf->bspline_vertices);
    make_permanent_if_present(surf->u_knots);
    make_permanent_if_present(surf->u_knot_mult);
    make_permanent_if_present(surf->v_knots);
    make_permanent_if_present(surf->v_knot_mult);
    make_permanent_if_present(surf->u_knot_mult_sum);
    make_permanent_if_present(surf->v_knot_mult_sum);
    DS_make_permanent(as_node(surf));
    // The new tag may be one the cache still names.
    BSU_invalidate_eval_cache(as_node(surf));
}

void* BGE_alloc(int n_bytes) { return DS_alloc(n_bytes, workspace_class, nullptr); }

void BGE_free(void* block) { DS_free(block); }

// ---------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------

const char* BGE_nurbs_fault_text(int fault)
{
    switch (fault) {
    case BGE_nurbs_missing_array: return "NURBS data without its vertex, knot or multiplicity array";
    case BGE_nurbs_bad_vertex_dim: return "NURBS vertices of a dimension other than 1 to 4 (or rational of 1)";
    case BGE_nurbs_bad_counts:
        return "NURBS data with a negative degree, too few vertices for its degree or fewer than two knots";
    case BGE_nurbs_short_array: return "a NURBS array that holds fewer values than its counts need";
    case BGE_nurbs_bad_multiplicity: return "a NURBS knot of multiplicity below 1";
    case BGE_nurbs_bad_mult_sum: return "NURBS knot multiplicities that do not add up to the vertices and the order";
    case BGE_nurbs_knots_not_increasing: return "NURBS knots that do not increase";
    case BGE_nurbs_empty_range: return "NURBS knots whose valid range holds no span";
    case BGE_nurbs_bad_knot_type: return "a NURBS knot type that is not known or does not fit its knots";
    case BGE_nurbs_bad_weight: return "a NURBS weight that is not a positive finite number";
    case BGE_nurbs_bad_knot_range: return "a NURBS knot range or span beyond what doubles resolve";
    default: return "NURBS data of no known fault";
    }
}

int BGE_check_nurbs_curve(const NURBS_CURVE_s* curve)
{
    if (curve->bspline_vertices == nullptr) return BGE_nurbs_missing_array;
    if (const int fault = check_vertex_dim(curve->vertex_dim, curve->rational)) return fault;
    if (const int fault = check_direction(curve->degree, curve->n_vertices, curve->n_knots, curve->knot_type,
                                          curve->knot_mult, curve->knots))
        return fault;
    if (elements_of(curve->bspline_vertices) < static_cast<long long>(curve->n_vertices) * curve->vertex_dim)
        return BGE_nurbs_short_array;
    return check_weights(curve->rational, curve->bspline_vertices, curve->n_vertices, curve->vertex_dim);
}

int BGE_check_nurbs_surf(const NURBS_SURF_s* surf)
{
    if (surf->bspline_vertices == nullptr) return BGE_nurbs_missing_array;
    if (const int fault = check_vertex_dim(surf->vertex_dim, surf->rational)) return fault;
    if (const int fault = check_direction(surf->u_degree, surf->n_u_vertices, surf->n_u_knots,
                                          surf->u_knot_type, surf->u_knot_mult, surf->u_knots))
        return fault;
    if (const int fault = check_direction(surf->v_degree, surf->n_v_vertices, surf->n_v_knots,
                                          surf->v_knot_type, surf->v_knot_mult, surf->v_knots))
        return fault;
    if (elements_of(surf->bspline_vertices) <
        static_cast<long long>(surf->n_u_vertices) * surf->n_v_vertices * surf->vertex_dim)
        return BGE_nurbs_short_array;
    return check_weights(surf->rational, surf->bspline_vertices,
                         static_cast<long long>(surf->n_u_vertices) * surf->n_v_vertices, surf->vertex_dim);
}

bool BGE_nurbs_curve_range_usable(const NURBS_CURVE_s* curve)
{
    return curve == nullptr || range_usable(curve->knots, curve->n_knots);
}

bool BGE_nurbs_surf_range_usable(const NURBS_SURF_s* surf)
{
    return surf == nullptr ||
           (range_usable(surf->u_knots, surf->n_u_knots) && range_usable(surf->v_knots, surf->n_v_knots));
}
