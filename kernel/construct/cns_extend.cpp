// Extension of B-curves and B-surfaces in place: a B-curve grows at each
// requested end by one straight Bezier segment that continues the end
// tangent with the same parametric speed; a B-surface grows by rows of
// vertices that continue the first leg of the control net straight out
// across each requested edge. Swept and spun surfaces grow through their
// B-curve section or profile, offsets through the surface they offset.
//
// Invariants:
// - The node keeps its tag: only its `nurbs` and its cached data change,
//   and it is logged before its data pointer changes. New data takes the
//   node's permanence (moved into its frame when it is temporary).
// - The copy that builds the new data is deleted on every path, an unwind
//   included; so is the workspace of a long edge.
// - Data whose counts disagree with its arrays raises the corrupt-data
//   failure (class 8, `SPL_code_corrupt_data`) before anything is written.
// - No end is extended from a weight not above `zero_weight`: the legs are
//   scaled by weight ratios, and such an end is refused as a failed weight
//   test (1 for a curve, 3 for a surface) instead of writing infinite
//   vertices.
// - Status: 0 every requested end extended, 1 refused or failed, 2 some
//   ends extended, 3 nothing to do.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_EXTEND_B_GEOMETRY";

// A weight, product or parameter not above this counts as zero.
constexpr double zero_weight = 1.5987211554602254e-14;
// Coordinates below this are taken as zero before a squared length.
constexpr double tiny_coordinate = 1e-18;
// Edges up to this many points keep their work in local arrays.
constexpr int small_edge = 20;
// The largest vertex or knot count the data's short fields hold.
constexpr int count_limit = std::numeric_limits<std::int16_t>::max();

// The end class of a bounded curve end.
constexpr int curve_bounded_end = 1;

constexpr int status_all = 0;
constexpr int status_refused = 1;
constexpr int status_some = 2;
constexpr int status_nothing = 3;

node* as_node(void* p) { return static_cast<node*>(p); }

// ---------------------------------------------------------------------------
// Checks of the data read
// ---------------------------------------------------------------------------

// The faults that would make the copying read outside an array.
bool structural(int fault)
{
    return fault == BGE_nurbs_missing_array || fault == BGE_nurbs_bad_vertex_dim || fault == BGE_nurbs_bad_counts ||
           fault == BGE_nurbs_short_array || fault == BGE_nurbs_bad_multiplicity || fault == BGE_nurbs_bad_mult_sum;
}

[[noreturn]] void report_corrupt(const char* routine, const char* what)
{
    ERR_report(module_name, file_label, routine, ERR_exception, SPL_code_corrupt_data, "corrupt B-spline data: $s",
               what);
    __builtin_unreachable();  // class 8 always unwinds
}

void check_curve_data(const NURBS_CURVE_s* data)
{
    if (data == nullptr) report_corrupt("CNS_extend_b_curve", "B-curve without data");
    if (structural(BGE_check_nurbs_curve(data)))
        report_corrupt("CNS_extend_b_curve", "counts disagree with the arrays of a B-curve");
}

void check_surface_data(const NURBS_SURF_s* data)
{
    if (data == nullptr) report_corrupt("extend_b_surface", "B-surface without data");
    if (structural(BGE_check_nurbs_surf(data)))
        report_corrupt("extend_b_surface", "counts disagree with the arrays of a B-surface");
}

// ---------------------------------------------------------------------------
// Statuses and the ends of one direction
// ---------------------------------------------------------------------------

void invalid_status(int* status)
{
    ERR_report(module_name, file_label, "init_extend_data", ERR_mild_internal, 0, "invalid status $d", *status);
    *status = status_refused;
}

void end_extended(int* status)
{
    if (*status == status_refused) *status = status_some;
    else if (*status == status_nothing) *status = status_all;
    else if (*status != status_all && *status != status_some) invalid_status(status);
}

void end_refused(int* status)
{
    if (*status == status_all) *status = status_some;
    else if (*status == status_nothing) *status = status_refused;
    else if (*status != status_refused && *status != status_some) invalid_status(status);
}

// What one direction's extension adds: which ends grow, the vertices added
// before the old ones, where the old knots start in the new arrays, and
// the new vertex and knot counts.
struct extend_plan {
    bool start = false;
    bool end = false;
    int added_before = 0;
    int old_knot_start = 0;
    int n_vertices = 0;
    int n_knots = 0;
};

// Decides the ends of one direction; true when at least one end grows.
bool init_extend_data(int* status, double* low_delta, double* high_delta, int last_knot, const BGE_mult* mult,
                      int degree, bool start_bounded, bool end_bounded, double low_limit, double high_limit,
                      bool closed, interval natural, extend_plan* plan)
{
    const double eps = RES_angular();
    const double a = natural.low;
    const double b = natural.high;
    // Only a clamped end of a curved direction continues its end tangent:
    // any other end would give knots that do not match the vertices.
    const bool start_clamped = degree >= 1 && mult[0] == degree + 1;
    const bool end_clamped = degree >= 1 && mult[last_knot] == degree + 1;
    if (*low_delta < -eps) {
        if (!closed && start_bounded && start_clamped) {
            plan->start = true;
            plan->n_vertices += degree;
            plan->added_before = degree;
            if (mult[0] != 1) {
                plan->n_knots += 1;
                plan->old_knot_start = 1;
            }
            *low_delta = std::min(*low_delta, (a - b) * 0.01);
            if (low_limit != NULL_DOUBLE && *low_delta < low_limit - a) *low_delta = low_limit - a;
            end_extended(status);
        } else {
            *low_delta = 0.0;
            end_refused(status);
        }
    }
    if (*high_delta > eps) {
        if (!closed && end_bounded && end_clamped) {
            plan->end = true;
            plan->n_vertices += degree;
            if (mult[last_knot] != 1) plan->n_knots += 1;
            *high_delta = std::max(*high_delta, (b - a) * 0.01);
            if (high_limit != NULL_DOUBLE && *high_delta > high_limit - b) *high_delta = high_limit - b;
            end_extended(status);
        } else {
            *high_delta = 0.0;
            end_refused(status);
        }
    }
    return plan->start || plan->end;
}

// Fills the new knot array of one direction: the old knots from the
// recorded index on, then the new end knots with multiplicity degree + 1
// beside old end knots of multiplicity `degree`.
void set_extension_knots(double* knots, BGE_mult* mult, int n_knots, const double* old_knots,
                         const BGE_mult* old_mult, int n_old_knots, const extend_plan& plan, int degree, double low,
                         double high)
{
    std::memcpy(knots + plan.old_knot_start, old_knots, sizeof(double) * static_cast<std::size_t>(n_old_knots));
    std::memcpy(mult + plan.old_knot_start, old_mult, sizeof(BGE_mult) * static_cast<std::size_t>(n_old_knots));
    const auto order = static_cast<BGE_mult>(degree + 1);
    const auto inner = static_cast<BGE_mult>(degree);
    if (plan.start) {
        knots[0] = low;
        mult[0] = order;
        mult[1] = inner;
    }
    if (plan.end) {
        knots[n_knots - 1] = high;
        mult[n_knots - 1] = order;
        mult[n_knots - 2] = inner;
    }
}

// ---------------------------------------------------------------------------
// Legs and new vertices
// ---------------------------------------------------------------------------

// The Cartesian coordinates of a stored vertex (`c` of them) and its
// weight (1 when not rational).
double cartesian(double* out, const double* vertex, int c, bool rational)
{
    const double w = rational ? vertex[c] : 1.0;
    for (int k = 0; k < c; ++k) out[k] = rational ? vertex[k] / w : vertex[k];
    return w;
}

// Keeps the least squared length of the legs, small coordinates taken as
// zero.
void keep_min_length_squared(double* least, const double* leg, int c)
{
    double s = 0.0;
    for (int k = 0; k < c; ++k)
        if (std::fabs(leg[k]) >= tiny_coordinate) s += leg[k] * leg[k];
    *least = std::min(*least, s);
}

// Lengthens an extension shorter than 20 x `RES_linear`: f and the delta
// are recomputed and the new end knot returned; NULL_DOUBLE when the
// extension is long enough (or the leg too short to measure).
double ensure_factor_ok(double* f, const double* old_knots, double* delta, int index, bool span_after, double s)
{
    const double m = 20.0 * RES_linear();
    const double length = std::sqrt(s);
    if (!(length > RES_linear() && s * *f * *f < m * m)) return NULL_DOUBLE;
    ERR_report(module_name, file_label, "ensure_factor_ok", ERR_warning, 0, "extension too small");
    *f = std::copysign(m / length, *f < 0.0 ? -1.0 : 1.0);
    const double k = old_knots[index];
    const double span = span_after ? old_knots[index + 1] - k : k - old_knots[index - 1];
    const double knot = k + *f * span;
    *delta = knot - k;
    *f = *delta / span;
    return knot;
}

// Writes `degree` vertices P + j D (j = 1 .. degree), the j-th at j places
// outward (stride `outward`, in vertices) from vertex `base`; rational ones
// carry the weight w.
void add_extension_vertices(double* vertices, int base, int outward, int degree, const double* p, const double* d,
                            double w, int dim, bool rational)
{
    const int c = rational ? dim - 1 : dim;
    for (int j = 1; j <= degree; ++j) {
        double* out = vertices + static_cast<std::ptrdiff_t>(base + j * outward) * dim;
        for (int k = 0; k < c; ++k) out[k] = (p[k] + j * d[k]) * (rational ? w : 1.0);
        if (rational) out[c] = w;
    }
}

// Work arrays of one edge: legs and base points (four doubles each) and
// weights; local for short edges, workspace for long ones.
class edge_work {
public:
    explicit edge_work(int n)
    {
        if (n > small_edge) {
            block_ = static_cast<double*>(BGE_alloc(n * 9 * static_cast<int>(sizeof(double))));
            legs_ = block_;
            bases_ = block_ + 4 * n;
            weights_ = block_ + 8 * n;
        }
    }
    ~edge_work()
    {
        if (block_ != nullptr) BGE_free(block_);
    }
    edge_work(const edge_work&) = delete;
    edge_work& operator=(const edge_work&) = delete;
    double* leg(int i) { return legs_ + 4 * i; }
    double* base(int i) { return bases_ + 4 * i; }
    double& weight(int i) { return weights_[i]; }

private:
    double local_legs_[4 * small_edge];
    double local_bases_[4 * small_edge];
    double local_weights_[small_edge];
    double* block_ = nullptr;
    double* legs_ = local_legs_;
    double* bases_ = local_bases_;
    double* weights_ = local_weights_;
};

// Whether the ratio of each edge vertex's weight to its inner neighbour's
// varies along the edge by no more than `RES_linear`; a weight not above
// `zero_weight` fails.
bool edge_weight_ratios_equal(const double* vertices, int first, int n_points, int along, int inward, int dim)
{
    double least = std::numeric_limits<double>::infinity();
    double greatest = -least;
    for (int t = 0; t < n_points; ++t) {
        const int at = first + t * along;
        const double wp = vertices[static_cast<std::ptrdiff_t>(at) * dim + dim - 1];
        const double wq = vertices[static_cast<std::ptrdiff_t>(at + inward) * dim + dim - 1];
        if (!(wp > zero_weight) || !(wq > zero_weight)) return false;
        const double r = wp / wq;
        least = std::min(least, r);
        greatest = std::max(greatest, r);
    }
    return greatest - least <= RES_linear();
}

// ---------------------------------------------------------------------------
// B-curves
// ---------------------------------------------------------------------------

bool end_weights_usable(const NURBS_CURVE_s* data, const extend_plan& plan)
{
    if (!data->rational) return true;
    const double* v = data->bspline_vertices->vertices;
    const int dim = data->vertex_dim;
    const int n = data->n_vertices;
    const auto weight = [&](int i) { return v[static_cast<std::ptrdiff_t>(i) * dim + dim - 1]; };
    if (plan.start && !(weight(0) > zero_weight && weight(1) > zero_weight)) return false;
    if (plan.end && !(weight(n - 1) > zero_weight && weight(n - 2) > zero_weight)) return false;
    return true;
}

// Extends one end of the new curve data from the old end vertices.
void extend_curve_end(NURBS_CURVE_s* fresh, const NURBS_CURVE_s* old, const extend_plan& plan, bool at_start,
                      double* delta)
{
    const int dim = old->vertex_dim;
    const bool rational = old->rational;
    const int c = rational ? dim - 1 : dim;
    const double* v = old->bspline_vertices->vertices;
    const int n = old->n_vertices;
    const int end_vertex = at_start ? 0 : n - 1;
    const int inner_vertex = at_start ? 1 : n - 2;
    double p[4];
    double q[4];
    const double wp = cartesian(p, v + static_cast<std::ptrdiff_t>(end_vertex) * dim, c, rational);
    const double wq = cartesian(q, v + static_cast<std::ptrdiff_t>(inner_vertex) * dim, c, rational);
    double d[4];
    for (int k = 0; k < c; ++k) d[k] = (at_start ? q[k] - p[k] : p[k] - q[k]) * (rational ? wq / wp : 1.0);

    const double* old_knots = old->knots->knots;
    const int index = at_start ? 0 : old->n_knots - 1;
    const double span = at_start ? old_knots[1] - old_knots[0] : old_knots[index] - old_knots[index - 1];
    double f = *delta / span;
    double s = std::numeric_limits<double>::infinity();
    keep_min_length_squared(&s, d, c);
    const double knot = ensure_factor_ok(&f, old_knots, delta, index, at_start, s);
    if (knot != NULL_DOUBLE) fresh->knots->knots[at_start ? 0 : fresh->n_knots - 1] = knot;

    for (int k = 0; k < c; ++k) d[k] *= f;
    const int base = at_start ? plan.added_before : plan.added_before + n - 1;
    add_extension_vertices(fresh->bspline_vertices->vertices, base, at_start ? -1 : 1, old->degree, p, d, wp, dim,
                           rational);
}

// ---------------------------------------------------------------------------
// B-surfaces
// ---------------------------------------------------------------------------

// One edge of the new grid: where it starts, how many points, the strides
// along it and outward (in vertices), and its degenerate corners.
struct surface_edge {
    int first;
    int n_points;
    int along;
    int outward;
    bool degenerate_first;
    bool degenerate_last;
};

// Extends one edge of the new data; false (nothing written) when the
// weight test refuses it.
bool extend_b_surface_edge(NURBS_SURF_s* fresh, double* new_knots, int end_knot, double* delta,
                           const double* old_knots, int old_end, bool at_start, const surface_edge& edge, int degree)
{
    const int dim = fresh->vertex_dim;
    const bool rational = fresh->rational;
    const int c = rational ? dim - 1 : dim;
    double* vertices = fresh->bspline_vertices->vertices;
    if (rational && !edge_weight_ratios_equal(vertices, edge.first, edge.n_points, edge.along, -edge.outward, dim))
        return false;

    const double span = at_start ? old_knots[old_end + 1] - old_knots[old_end] : old_knots[old_end] - old_knots[old_end - 1];
    double f = *delta / span;
    edge_work work(edge.n_points);
    const double ten_size = RES_ten_size();
    double least = ten_size * ten_size;
    for (int t = 0; t < edge.n_points; ++t) {
        const int at = edge.first + t * edge.along;
        double* p = work.base(t);
        double q[4];
        work.weight(t) = cartesian(p, vertices + static_cast<std::ptrdiff_t>(at) * dim, c, rational);
        const double wq = cartesian(q, vertices + static_cast<std::ptrdiff_t>(at - edge.outward) * dim, c, rational);
        double* d = work.leg(t);
        const bool degenerate = (t == 0 && edge.degenerate_first) || (t == edge.n_points - 1 && edge.degenerate_last);
        if (degenerate) {
            for (int k = 0; k < c; ++k) d[k] = 0.0;
            continue;
        }
        const double ratio = rational ? wq / work.weight(t) : 1.0;
        for (int k = 0; k < c; ++k) d[k] = (at_start ? q[k] - p[k] : p[k] - q[k]) * ratio;
        keep_min_length_squared(&least, d, c);
    }
    const double knot = ensure_factor_ok(&f, old_knots, delta, old_end, at_start, least);
    if (knot != NULL_DOUBLE) new_knots[end_knot] = knot;

    for (int t = 0; t < edge.n_points; ++t) {
        double* d = work.leg(t);
        for (int k = 0; k < c; ++k) d[k] *= f;
        add_extension_vertices(vertices, edge.first + t * edge.along, edge.outward, degree, work.base(t), d,
                               work.weight(t), dim, rational);
    }
    return true;
}

// Copies the old grid into the new one, shifted by the rows and columns
// added at the starts.
void copy_vertex_grid(NURBS_SURF_s* fresh, const NURBS_SURF_s* old, int rows_before, int columns_before)
{
    const int dim = old->vertex_dim;
    const int n_v_new = fresh->n_v_vertices;
    const int n_v_old = old->n_v_vertices;
    const double* from = old->bspline_vertices->vertices;
    double* to = fresh->bspline_vertices->vertices;
    for (int i = 0; i < old->n_u_vertices; ++i)
        std::memcpy(to + static_cast<std::ptrdiff_t>((i + rows_before) * n_v_new + columns_before) * dim,
                    from + static_cast<std::ptrdiff_t>(i * n_v_old) * dim,
                    sizeof(double) * static_cast<std::size_t>(n_v_old * dim));
}

// The extended range and end letters a surface's cached data records
// before the extension.
struct recorded_range {
    interval u;
    interval v;
    char letter[4];
};

char letter_of(char extended, char natural) { return extended != '?' ? extended : natural; }

recorded_range read_recorded_range(B_SURFACE_s* surface, const QSU_p_space_info& space)
{
    const SURFACE_DATA_s* data = QSU_b_surf_init_data(surface);
    recorded_range r{};
    r.u = !interval_is_null(data->extended_uint) ? data->extended_uint
          : !interval_is_null(data->uint)        ? data->uint
                                                 : space.u;
    r.v = !interval_is_null(data->extended_vint) ? data->extended_vint
          : !interval_is_null(data->vint)        ? data->vint
                                                 : space.v;
    r.letter[0] = letter_of(data->extended_u_start, data->u_start);
    r.letter[1] = letter_of(data->extended_u_end, data->u_end);
    r.letter[2] = letter_of(data->extended_v_start, data->v_start);
    r.letter[3] = letter_of(data->extended_v_end, data->v_end);
    return r;
}

// Records the extension in the surface's cached data: every end moved
// outward by its delta becomes a bounded end of the extended range, which
// reaches at least the natural end moved by the delta.
void record_extension(B_SURFACE_s* surface, recorded_range r, const QSU_p_space_info& space, const double delta[4])
{
    const double eps = RES_angular();
    const double natural[4] = {space.u.low, space.u.high, space.v.low, space.v.high};
    double* ends[4] = {&r.u.low, &r.u.high, &r.v.low, &r.v.high};
    for (int k = 0; k < 4; ++k) {
        const bool low = k % 2 == 0;
        if (low ? !(delta[k] < -eps) : !(delta[k] > eps)) continue;
        r.letter[k] = 'B';
        const double moved = natural[k] + delta[k];
        *ends[k] = low ? std::min(*ends[k], moved) : std::max(*ends[k], moved);
    }
    SURFACE_DATA_s* data = QSU_b_surf_init_data(surface);
    DS_log_if_old(as_node(data));
    data->extended_uint = r.u;
    data->extended_vint = r.v;
    data->extended_u_start = r.letter[0];
    data->extended_u_end = r.letter[1];
    data->extended_v_start = r.letter[2];
    data->extended_v_end = r.letter[3];
}

bool fits(const extend_plan& u, const extend_plan& v, int dim)
{
    return u.n_vertices <= count_limit && v.n_vertices <= count_limit && u.n_knots <= count_limit &&
           v.n_knots <= count_limit &&
           static_cast<long long>(u.n_vertices) * v.n_vertices * dim <= std::numeric_limits<int>::max() / 8;
}

// Serves both surface entries; `request` holds the four requested values
// and the four limits (NULL_DOUBLE where none).
int extend_b_surface(B_SURFACE_s* surface, const double request[8])
{
    check_surface_data(surface->nurbs);
    clamp_b_surface_knots(surface);
    QSU_p_space_info space{};
    QSU_p_space_data(&space, as_node(surface));
    const NURBS_SURF_s* old = surface->nurbs;

    double delta[4] = {request[0] - space.u.low, request[1] - space.u.high, request[2] - space.v.low,
                       request[3] - space.v.high};
    int status = status_nothing;
    extend_plan u{};
    extend_plan v{};
    u.n_vertices = old->n_u_vertices;
    u.n_knots = old->n_u_knots;
    v.n_vertices = old->n_v_vertices;
    v.n_knots = old->n_v_knots;
    bool grows = false;
    if (space.u_start != QSU_periodic)
        grows |= init_extend_data(&status, &delta[0], &delta[1], old->n_u_knots - 1, old->u_knot_mult->mult,
                                  old->u_degree, space.u_start == QSU_bounded, space.u_end == QSU_bounded, request[4],
                                  request[5], space.u_closed, space.u, &u);
    if (space.v_start != QSU_periodic)
        grows |= init_extend_data(&status, &delta[2], &delta[3], old->n_v_knots - 1, old->v_knot_mult->mult,
                                  old->v_degree, space.v_start == QSU_bounded, space.v_end == QSU_bounded, request[6],
                                  request[7], space.v_closed, space.v, &v);
    if (!grows) return status;
    if (!fits(u, v, old->vertex_dim)) return status_refused;

    const recorded_range before = read_recorded_range(surface, space);
    node* copy_node = GDS_copy_with_dependents(as_node(surface), DS_temporary);
    const CNS_temporary_geometry owned(copy_node);
    auto* copy = reinterpret_cast<B_SURFACE_s*>(copy_node);
    renew_b_surface_nurbs(copy, u.n_vertices, v.n_vertices, u.n_knots, v.n_knots);
    NURBS_SURF_s* fresh = copy->nurbs;
    copy_vertex_grid(fresh, old, u.added_before, v.added_before);
    double* u_knots = fresh->u_knots->knots;
    double* v_knots = fresh->v_knots->knots;
    set_extension_knots(u_knots, fresh->u_knot_mult->mult, u.n_knots, old->u_knots->knots, old->u_knot_mult->mult,
                        old->n_u_knots, u, old->u_degree, space.u.low + delta[0], space.u.high + delta[1]);
    set_extension_knots(v_knots, fresh->v_knot_mult->mult, v.n_knots, old->v_knots->knots, old->v_knot_mult->mult,
                        old->n_v_knots, v, old->v_degree, space.v.low + delta[2], space.v.high + delta[3]);

    // The v edges run along the old u rows; the u edges along every column
    // of the enlarged grid, so that they also extend the new v rows.
    const int n_v = v.n_vertices;
    const int row0 = u.added_before;
    const int col0 = v.added_before;
    const int last_row = row0 + old->n_u_vertices - 1;
    const int last_col = col0 + old->n_v_vertices - 1;
    const bool u_start_degenerate = space.u_start == QSU_degenerate;
    const bool u_end_degenerate = space.u_end == QSU_degenerate;
    const bool v_start_degenerate = space.v_start == QSU_degenerate;
    const bool v_end_degenerate = space.v_end == QSU_degenerate;
    bool ok = true;
    if (ok && v.start)
        ok = extend_b_surface_edge(fresh, v_knots, 0, &delta[2], old->v_knots->knots, 0, true,
                                   {row0 * n_v + col0, old->n_u_vertices, n_v, -1, u_start_degenerate, u_end_degenerate},
                                   old->v_degree);
    if (ok && v.end)
        ok = extend_b_surface_edge(fresh, v_knots, v.n_knots - 1, &delta[3], old->v_knots->knots, old->n_v_knots - 1,
                                   false,
                                   {row0 * n_v + last_col, old->n_u_vertices, n_v, 1, u_start_degenerate,
                                    u_end_degenerate},
                                   old->v_degree);
    if (ok && u.start)
        ok = extend_b_surface_edge(fresh, u_knots, 0, &delta[0], old->u_knots->knots, 0, true,
                                   {row0 * n_v, n_v, 1, -n_v, v_start_degenerate, v_end_degenerate}, old->u_degree);
    if (ok && u.end)
        ok = extend_b_surface_edge(fresh, u_knots, u.n_knots - 1, &delta[1], old->u_knots->knots, old->n_u_knots - 1,
                                   false, {last_row * n_v, n_v, 1, n_v, v_start_degenerate, v_end_degenerate},
                                   old->u_degree);

    if (ok) {
        fresh->u_knot_type = BGE_classify_knots(fresh->u_degree, fresh->n_u_knots, u_knots, fresh->u_knot_mult->mult);
        fresh->v_knot_type = BGE_classify_knots(fresh->v_degree, fresh->n_v_knots, v_knots, fresh->v_knot_mult->mult);
        copy->nurbs = nullptr;  // the copy is temporary: nothing to log
        GDS_set_b_surface_nurbs(surface, fresh);
        GDS_change(as_node(surface), GDS_change_curve_extended);
    } else {
        GDS_change(as_node(surface), GDS_change_surface_extended);
        ERR_report(module_name, file_label, "extend_b_surface", ERR_warning, 0,
                   "Rational B-surface only implicitly extended.\n$=node", static_cast<void*>(surface));
        status = status_nothing;
    }
    record_extension(surface, before, space, delta);
    return status;
}

// Fills the request's limits from the surface's extension limits at every
// end asked to move outward and cuts the requested values back to them;
// true when a value was cut.
bool clip_request(double request[8], node* surface)
{
    const double eps = RES_angular();
    interval u{};
    interval v{};
    QSU_extended_p_range(&u, &v, surface);
    const double current[4] = {u.low, u.high, v.low, v.high};
    bool clipped = false;
    for (int k = 0; k < 4; ++k) {
        request[4 + k] = NULL_DOUBLE;
        const bool low = k % 2 == 0;
        if (current[k] == NULL_DOUBLE || request[k] == NULL_DOUBLE) continue;
        if (low ? !(request[k] < current[k] - eps) : !(request[k] > current[k] + eps)) continue;
        double limit = NULL_DOUBLE;
        const int code = surface_extension_limit(&limit, surface, k / 2, k % 2, false);
        if (code == 5 || limit == NULL_DOUBLE) continue;
        request[4 + k] = limit;
        if (low ? request[k] < limit - eps : request[k] > limit + eps) {
            request[k] = limit;
            clipped = true;
        }
    }
    return clipped;
}

int after_clipping(bool clipped, int result)
{
    if (!clipped || result == status_refused) return result;
    return result == status_nothing ? status_refused : status_some;
}

}  // namespace

int CNS_extend_b_curve(B_CURVE_s* curve, double t_low, double t_high)
{
    check_curve_data(curve->nurbs);
    clamp_b_curve_knots(curve);
    switch (QCU_classify_curve(as_node(curve))) {
    case QCU_open:
        break;
    case QCU_periodic:
    case QCU_unbounded:
    case QCU_closed:
        return status_nothing;
    case QCU_unrecognised:
        return status_refused;
    default:
        ERR_report(module_name, file_label, "CNS_extend_b_curve", ERR_mild_internal, 0,
                   "invalid return from QCU_classify_curve");
        return status_refused;
    }

    QCU_p_space_class space{};
    QCU_classify_p_space(&space, as_node(curve));
    const NURBS_CURVE_s* old = curve->nurbs;
    double low = t_low - space.range.low;
    double high = t_high - space.range.high;
    int status = status_nothing;
    extend_plan plan{};
    plan.n_vertices = old->n_vertices;
    plan.n_knots = old->n_knots;
    if (!init_extend_data(&status, &low, &high, old->n_knots - 1, old->knot_mult->mult, old->degree,
                          space.start == curve_bounded_end, space.end == curve_bounded_end, NULL_DOUBLE, NULL_DOUBLE, false,
                          space.range, &plan))
        return status;
    if (!end_weights_usable(old, plan)) return status_refused;
    if (plan.n_vertices > count_limit || plan.n_knots > count_limit) return status_refused;

    node* copy_node = GDS_copy_with_dependents(as_node(curve), DS_temporary);
    const CNS_temporary_geometry owned(copy_node);
    auto* copy = reinterpret_cast<B_CURVE_s*>(copy_node);
    renew_b_curve_nurbs(copy, plan.n_vertices, plan.n_knots);
    NURBS_CURVE_s* fresh = copy->nurbs;
    const int dim = old->vertex_dim;
    std::memcpy(fresh->bspline_vertices->vertices + static_cast<std::ptrdiff_t>(plan.added_before) * dim,
                old->bspline_vertices->vertices, sizeof(double) * static_cast<std::size_t>(old->n_vertices * dim));
    set_extension_knots(fresh->knots->knots, fresh->knot_mult->mult, plan.n_knots, old->knots->knots,
                        old->knot_mult->mult, old->n_knots, plan, old->degree, space.range.low + low,
                        space.range.high + high);
    fresh->knot_type = BGE_classify_knots(fresh->degree, fresh->n_knots, fresh->knots->knots, fresh->knot_mult->mult);
    if (plan.start) extend_curve_end(fresh, old, plan, true, &low);
    if (plan.end) extend_curve_end(fresh, old, plan, false, &high);

    copy->nurbs = nullptr;  // the copy is temporary: nothing to log
    GDS_set_b_curve_nurbs(curve, fresh);
    GDS_change(as_node(curve), GDS_change_curve_extended);
    return status;
}

int CNS_extend_b_surface_to_box(B_SURFACE_s* surface, double u_low, double u_high, double v_low, double v_high)
{
    double request[8] = {u_low, u_high, v_low, v_high};
    const bool clipped = clip_request(request, as_node(surface));
    return after_clipping(clipped, extend_b_surface(surface, request));
}

int CNS_extend_surface_uv(node* surface, double u_low, double u_high, double v_low, double v_high,
                          bool allow_clipped)
{
    double request[8] = {u_low, u_high, v_low, v_high};
    const bool clipped = clip_request(request, surface);
    if (clipped && !allow_clipped) return status_refused;

    int result = status_refused;
    switch (DS_node_type(surface)) {
    case OFFSET_SURF_nt:
        result = CNS_extend_surface_uv(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface, request[0], request[1],
                                       request[2], request[3], allow_clipped);
        break;
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt: {
        node* curve = DS_node_type(surface) == SWEPT_SURF_nt ? reinterpret_cast<SWEPT_SURF_s*>(surface)->section
                                                             : reinterpret_cast<SPUN_SURF_s*>(surface)->profile;
        if (curve != nullptr && DS_node_type(curve) == B_CURVE_nt)
            result = CNS_extend_b_curve(reinterpret_cast<B_CURVE_s*>(curve), request[0], request[1]);
        break;
    }
    case B_SURFACE_nt:
        result = extend_b_surface(reinterpret_cast<B_SURFACE_s*>(surface), request);
        break;
    default:
        ERR_report(module_name, file_label, "CNS_extend_surface_uv", ERR_warning, 0,
                   "Surface type not supported but should be");
        return status_refused;
    }
    return after_clipping(clipped, result);
}
