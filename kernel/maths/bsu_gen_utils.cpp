// Shared operations on "NURBS_SURF" data: the check of (u, v) against the
// valid ranges and side flags, the test for tangent continuity across the
// seams of a closed surface, the valid region with clamped ends, the copy
// that folds lone end knots into clamped ends, the B-curve of the surface at
// a constant parameter, and the test whether a B-curve is a boundary curve
// of the control net.
//
// Invariants:
// - Parameters and knots compare with `RES_angular`, points with
//   `RES_linear` (components below `RES_small` counting as 0).
// - A target's arrays are checked to hold what is written into them; a
//   short target is a severe error, never a write past its end.
// - Every store into permanent data is logged first; work memory taken here
//   is given back on every path.
#include "kernel/maths/bsu.h"

#include "kernel/base/err.h"
#include "kernel/construct/bsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BSU";
constexpr const char* file_label = "BSU_GEN_UTILS";

void log_before_write(void* n) { DS_log_if_old(static_cast<node*>(n)); }

// A null array counts as having no elements, so `require_room` turns it down whenever something
// has to be stored, and `DS_variable_length` is not called on null.
int elements_of(const void* array) { return array == nullptr ? 0 : DS_variable_length(array); }

// Gives no result for the caller to test: the stores that follow a call depend on a severe report
// not coming back here. So call it before work memory is taken and before the first store.
void require_room(bool fits, const char* routine)
{
    if (!fits) ERR_report(module_name, file_label, routine, ERR_severe, 0, "target data too small");
}

// One parameter direction of surface data.
struct direction {
    int degree;
    int n_vertices;
    // Counts distinct knots. Each has its multiplicity at the same index of `mult`, so
    // multiplicities 4, 1, 4 are three knots here but nine in the full knot vector.
    int n_knots;
    // Both arrays are borrowed from the surface, while the counts and flags are copies. A store
    // into the surface's knots shows through at once, which matters when a surface is rewritten in
    // place.
    const BGE_mult* mult;
    const double* knots;
    bool periodic;
    bool closed;
    int knot_type;
};

// The values are matched to the fields of `direction` by position. Several neighbours are plain
// ints, so a field moved there without the same move here and in `v_direction` would still compile
// and mix up the counts.
direction u_direction(const NURBS_SURF_s* s)
{
    return {s->u_degree, s->n_u_vertices, s->n_u_knots, s->u_knot_mult->mult, s->u_knots->knots,
            s->u_periodic, s->u_closed, s->u_knot_type};
}

direction v_direction(const NURBS_SURF_s* s)
{
    return {s->v_degree, s->n_v_vertices, s->n_v_knots, s->v_knot_mult->mult, s->v_knots->knots,
            s->v_periodic, s->v_closed, s->v_knot_type};
}

// A B-spline of degree p is fully defined only from the (p + 1)th knot, counted with multiplicity,
// to the (p + 1)th from the end. For degree 3 with multiplicities 1, 3, ... the range therefore
// starts at index 1, not at the first stored knot.
double low_end(const direction& d) { return d.knots[BGE_knot_index_from_start(d.degree + 1, d.n_knots, d.mult)]; }
double high_end(const direction& d) { return d.knots[BGE_knot_index_from_end(d.degree + 1, d.n_knots, d.mult)]; }

// Vertex (i, j) as a point, and its weight (1 when not rational).
vector point_of(const NURBS_SURF_s* s, int i, int j, double* weight = nullptr)
{
    const int dim = s->vertex_dim;
    // The v index runs fastest. With 5 v vertices of 4 values, vertex (2, 3) starts at (2 * 5 + 3)
    // * 4 = 52. The product is widened first so that a large net does not overflow an int.
    const double* p = s->bspline_vertices->vertices + (static_cast<long long>(i) * s->n_v_vertices + j) * dim;
    // Rational vertices store the coordinates already multiplied by the weight, with the weight
    // last: (8, 4, 0, 2) is the point (4, 2, 0) of weight 2. Coordinates that a lower dimension
    // lacks stay 0.
    const double w = s->rational ? p[dim - 1] : 1.0;
    const int values = s->rational ? dim - 1 : dim;
    double c[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < values && k < 3; ++k) c[k] = p[k] / w;
    if (weight != nullptr) *weight = w;
    return {c[0], c[1], c[2]};
}

vector zero_tiny(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

// The limit itself still counts as small. A NaN length fails the comparison, so points that cannot
// be compared come out as different rather than equal.
bool is_small(vector v)
{
    v = zero_tiny(v);
    return std::sqrt(dot(v, v)) <= RES_linear();
}

// One direction's range check; true when accepted.
bool direction_in_range(double t, bool on_right, const direction& d, const char* const messages[4])
{
    const double tolerance = RES_angular();
    const double lo = low_end(d);
    const double hi = high_end(d);
    const char* message = nullptr;
    // For a range 0 to 1, t = 1 passes only with `on_right` false and t = 0 only with it true,
    // since there is no span on the other side. Values outside by no more than the tolerance are
    // treated as the end itself, so the side flag decides for them too.
    if (t < lo - tolerance)
        message = messages[0];
    else if (on_right && std::fabs(t - hi) <= tolerance)
        message = messages[1];
    else if (!on_right && std::fabs(t - lo) <= tolerance)
        message = messages[2];
    else if (t > hi + tolerance)
        message = messages[3];
    if (message == nullptr) return true;
    ERR_report(module_name, file_label, "BSU__check_in_range", ERR_warning, 0, message);
    return false;
}

// The order is fixed by the indices used in `direction_in_range`: too low, high end from the
// right, low end from the left, too high.
constexpr const char* u_messages[4] = {"u parm too low", "u on high end with u_on_right true",
                                       "u on low end with u_on_right false", "u parm too high"};
constexpr const char* v_messages[4] = {"v parm too low", "v on high end with v_on_right true",
                                       "v on low end with v_on_right false", "v parm too high"};

// Whether the seam across the u ends (in_u) or the v ends is G1, column by
// column (rows for v): the end derivatives agree in direction, with one
// ratio of lengths for the whole seam.
bool seam_is_g1(const NURBS_SURF_s* s, bool in_u)
{
    const direction d = in_u ? u_direction(s) : v_direction(s);
    const int p = d.degree;
    const int n = d.n_vertices;
    // The end derivative is taken as p / width * (P1 - P0), which holds only where the end knots
    // are clamped. Callers must pass such a surface; `BSU_G1_seams` extracts the valid region
    // first when the ends are not. For degree 3 and an end span of 0.5 the factor is 6.
    const double start_width = d.knots[1] - d.knots[0];
    const double end_width = d.knots[d.n_knots - 1] - d.knots[d.n_knots - 2];
    const int lines = in_u ? s->n_v_vertices : s->n_u_vertices;
    // `along` steps across the seam and `line` picks the position on it, so one loop serves both
    // directions.
    auto vertex = [&](int along, int line, double* w) { return in_u ? point_of(s, along, line, w) : point_of(s, line, along, w); };
    // NULL_DOUBLE means that no line has fixed the ratio yet.
    double ratio = NULL_DOUBLE;
    for (int j = 0; j < lines; ++j) {
        double w0 = 1.0, w1 = 1.0, wl1 = 1.0, wl = 1.0;
        const vector p0 = vertex(0, j, &w0);
        const vector p1 = vertex(1, j, &w1);
        const vector pl1 = vertex(n - 2, j, &wl1);
        const vector pl = vertex(n - 1, j, &wl);
        vector d0 = (p / start_width) * (p1 - p0);
        vector d1 = (p / end_width) * (pl - pl1);
        // For a rational end the derivative of the projected point carries the factor w1 / w0
        // (inner weight over end weight). It differs from line to line, so it cannot be left to
        // the common ratio.
        if (s->rational) {
            d0 = (w1 / w0) * d0;
            d1 = (wl1 / wl) * d1;
        }
        d0 = zero_tiny(d0);
        d1 = zero_tiny(d1);
        if (ratio == NULL_DOUBLE) {
            // Where both derivatives vanish, as at a pole, the line tells nothing about the ratio
            // and is passed over. If only one vanishes there is no common tangent and the seam
            // fails. A seam on which all lines vanish is accepted.
            if (is_small(d1)) {
                if (!is_small(d0)) return false;
                continue;
            }
            if (is_small(d0)) return false;
            ratio = std::sqrt(dot(d0, d0)) / std::sqrt(dot(d1, d1));
        }
        // The ratio is a quotient of lengths and so positive: derivatives of opposite direction
        // leave a difference and fail. With a ratio of 2 from the first line, a later pair (0, 3,
        // 0) and (0, 1, 0) leaves a length of 1 and fails, although the two are parallel.
        if (!is_small(d0 - ratio * d1)) return false;
    }
    return true;
}

// Copies one direction's knots into `out_knots` and `out_mult`, folding a
// lone end knot beside a knot of multiplicity p into a clamped end. The
// source may be the target: the copy runs forwards and never reads behind
// what it wrote. Returns the new knot count.
int copy_folding_ends(double* out_knots, BGE_mult* out_mult, const direction& d)
{
    const int n = d.n_knots;
    const int p = d.degree;
    // Both folds are decided before the copy, because an in-place copy overwrites the
    // multiplicities tested here. For degree 3, multiplicities 1, 3, 1, 3, 1 become 4, 1, 4: the
    // total stays 9, so the vertex count still fits. The outermost knot has no influence inside
    // the valid range, so its value can be dropped.
    const bool fold_start = !d.periodic && n > 2 && d.mult[0] == 1 && d.mult[1] == p;
    const bool fold_end = !d.periodic && n > 2 && d.mult[n - 1] == 1 && d.mult[n - 2] == p;
    const int skip = fold_start ? 1 : 0;
    const int count = n - skip - (fold_end ? 1 : 0);
    for (int j = 0; j < count; ++j) {
        out_knots[j] = d.knots[j + skip];
        out_mult[j] = d.mult[j + skip];
    }
    // Must follow the loop, which has just stored the unfolded multiplicity p in this place.
    if (fold_start) out_mult[0] = static_cast<BGE_mult>(p + 1);
    if (fold_end) out_mult[count - 1] = static_cast<BGE_mult>(p + 1);
    return count;
}

// The sums belong to the knots that were replaced. The pointers are cleared after the free so that
// nothing reads or frees the old arrays again; the surface node must have been logged before.
void free_sums(NURBS_SURF_s* s)
{
    if (s->u_knot_mult_sum != nullptr) DS_free(s->u_knot_mult_sum);
    if (s->v_knot_mult_sum != nullptr) DS_free(s->v_knot_mult_sum);
    s->u_knot_mult_sum = nullptr;
    s->v_knot_mult_sum = nullptr;
}

// Whether the `count` curve vertices match the surface's vertices along a
// row (constant u index `fixed`) or a column.
bool vertices_match(const NURBS_CURVE_s* curve, const NURBS_SURF_s* s, bool row, int fixed)
{
    // The surface's dimension is also used as the stride of the curve's vertices.
    // `BSU_curve_is_boundary` makes sure beforehand that dimension, rationality and vertex count
    // agree.
    const int dim = s->vertex_dim;
    for (int k = 0; k < curve->n_vertices; ++k) {
        const double* c = curve->bspline_vertices->vertices + static_cast<long long>(k) * dim;
        double ws = 1.0;
        const vector ps = row ? point_of(s, fixed, k, &ws) : point_of(s, k, fixed, &ws);
        double wc = 1.0;
        if (s->rational) {
            wc = c[dim - 1];
            // Written as negated comparisons so that a NaN weight is rejected, and placed before
            // the division by `wc`. Weights are compared as stored: a curve with all weights
            // doubled does not match, even though its shape is the same.
            if (!(std::fabs(ws) > RES_angular()) || !(std::fabs(wc - ws) < RES_angular())) return false;
        }
        const int values = s->rational ? dim - 1 : dim;
        double pc[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < values && i < 3; ++i) pc[i] = c[i] / wc;
        if (!is_small(vector{pc[0], pc[1], pc[2]} - ps)) return false;
    }
    return true;
}

// Whether the curve has the knots and counts of the surface direction.
bool same_direction(const NURBS_CURVE_s* curve, const direction& d)
{
    // Equal knot counts are established here before the loop indexes both arrays with one bound.
    // The match is on the parametrisation as well as the shape: knots 0 to 1 do not match knots 1
    // to 2, and a reversed curve is not tried.
    if (curve->degree != d.degree || curve->n_vertices != d.n_vertices || curve->knot_type != d.knot_type ||
        curve->n_knots != d.n_knots || curve->periodic != d.periodic || curve->closed != d.closed)
        return false;
    for (int i = 0; i < d.n_knots; ++i) {
        if (curve->knot_mult->mult[i] != d.mult[i]) return false;
        if (std::fabs(curve->knots->knots[i] - d.knots[i]) > RES_angular()) return false;
    }
    return true;
}

// Returns a control vertex. It is a point of the curve only at the ends of a clamped curve, which
// is how `BSU_curve_is_boundary` uses it.
vector curve_point(const NURBS_CURVE_s* curve, int k)
{
    const int dim = curve->vertex_dim;
    const double* c = curve->bspline_vertices->vertices + static_cast<long long>(k) * dim;
    const double w = curve->rational ? c[dim - 1] : 1.0;
    const int values = curve->rational ? dim - 1 : dim;
    double p[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < values && i < 3; ++i) p[i] = c[i] / w;
    return {p[0], p[1], p[2]};
}

}  // namespace

int BSU__check_in_range(double u, bool u_on_right, bool check_u, double v, bool v_on_right, bool check_v,
                        const NURBS_SURF_s* surf)
{
    // Both directions are tested even if the first fails, so each bad parameter gets its own
    // warning. A parameter whose check flag is false is not looked at.
    bool accepted = true;
    if (check_u && !direction_in_range(u, u_on_right, u_direction(surf), u_messages)) accepted = false;
    if (check_v && !direction_in_range(v, v_on_right, v_direction(surf), v_messages)) accepted = false;
    return accepted ? 0 : 1;
}

int BSU_G1_seams(const NURBS_SURF_s* surf, int request)
{
    auto kind_of = [](int stored, const direction& d) {
        // The classification is used for this call only; the stored knot type is left as it was.
        return stored == BGE_knots_unclassified ? BGE_classify_knots(d.degree, d.n_knots, d.knots, d.mult) : stored;
    };
    const int u_kind = kind_of(surf->u_knot_type, u_direction(surf));
    const int v_kind = kind_of(surf->v_knot_type, v_direction(surf));
    const bool unclamped = u_kind == BGE_knots_general || u_kind == BGE_knots_uniform || v_kind == BGE_knots_general ||
                           v_kind == BGE_knots_uniform;
    NURBS_SURF_s* region = nullptr;
    if (unclamped) {
        region = BSU_extract_valid_region(surf);
        if (region == nullptr) return 8;
    }
    const NURBS_SURF_s* tested = region != nullptr ? region : surf;
    int code = 8;
    switch (request) {
    case BSU_check_both_seams:
        // The sum tells the cases apart: 0 when both seams are G1, 2 when only v fails, 5 when
        // only u fails, 7 when both fail. The single requests use other values, and 8 means that
        // no test was made.
        code = 2 * (seam_is_g1(tested, false) ? 0 : 1) + 5 * (seam_is_g1(tested, true) ? 0 : 1);
        break;
    case BSU_check_u_seam: code = seam_is_g1(tested, true) ? 1 : 3; break;
    case BSU_check_v_seam: code = seam_is_g1(tested, false) ? 4 : 6; break;
    default:
        ERR_report(module_name, file_label, "BSU_G1_seams", ERR_mild_internal, 0, "invalid BSU_check_seams_t $d",
                   request);
        break;
    }
    // The extracted region belongs to this function, so every case of the switch, the invalid
    // request included, has to reach this line.
    if (region != nullptr) BGE_free_nurbs_surf(region);
    return code;
}

NURBS_SURF_s* BSU_extract_valid_region(const NURBS_SURF_s* surf)
{
    const direction u = u_direction(surf);
    const direction v = v_direction(surf);
    // Leaves room for p extra vertices at each end of both directions, and below for one extra
    // distinct knot at each end. A net of 4 by 4 vertices, degree 3 and dimension 3, gets 10 * 10
    // * 3 = 300 values.
    const int n_reals = (surf->n_v_vertices + 2 * surf->v_degree) * (surf->n_u_vertices + 2 * surf->u_degree) *
                        surf->vertex_dim;
    NURBS_SURF_s* region = BGE_create_nurbs_surf(n_reals, surf->n_u_knots + 2, surf->n_v_knots + 2);
    int status = 1;
    try {
        status = BSU_extract_region(region, surf, low_end(u), high_end(u), low_end(v), high_end(v), true, nullptr, 0,
                                    0, 0);
    } catch (...) {
        // Until it is returned, the region has no other owner, so it is freed here before the
        // exception goes on, and again below for a non-zero status.
        BGE_free_nurbs_surf(region);
        throw;
    }
    if (status != 0) {
        BGE_free_nurbs_surf(region);
        return nullptr;
    }
    // Done only after success. The result takes on the permanence of its source, and the caller
    // owns it and must free it.
    if (DS_node_permanence(surf) == DS_permanent) BGE_make_nurbs_surf_permanent(region);
    return region;
}

void BSU__copy_clamping_ends(NURBS_SURF_s* out, const NURBS_SURF_s* source)
{
    const long long n_values = static_cast<long long>(source->n_u_vertices) * source->n_v_vertices * source->vertex_dim;
    // Room is asked for the unfolded knot counts, although folding can only shorten them. A target
    // cut to the folded size is therefore refused.
    require_room(elements_of(out->bspline_vertices) >= n_values && elements_of(out->u_knots) >= source->n_u_knots &&
                     elements_of(out->u_knot_mult) >= source->n_u_knots &&
                     elements_of(out->v_knots) >= source->n_v_knots && elements_of(out->v_knot_mult) >= source->n_v_knots,
                 "BSU__copy_clamping_ends");
    // Read the source's scalars before any store: out may be the source.
    const NURBS_SURF_s from = *source;
    const direction u = u_direction(source);
    const direction v = v_direction(source);
    for (void* array : {static_cast<void*>(out), static_cast<void*>(out->bspline_vertices),
                        static_cast<void*>(out->u_knots), static_cast<void*>(out->u_knot_mult),
                        static_cast<void*>(out->v_knots), static_cast<void*>(out->v_knot_mult)})
        log_before_write(array);
    // In place the vertices are already right and are skipped. The knots below still go through
    // the copy, because folding may shift them.
    if (out->bspline_vertices != source->bspline_vertices)
        for (long long i = 0; i < n_values; ++i) out->bspline_vertices->vertices[i] = source->bspline_vertices->vertices[i];
    const int n_u_knots = copy_folding_ends(out->u_knots->knots, out->u_knot_mult->mult, u);
    const int n_v_knots = copy_folding_ends(out->v_knots->knots, out->v_knot_mult->mult, v);
    out->u_periodic = from.u_periodic;
    out->v_periodic = from.v_periodic;
    out->u_degree = from.u_degree;
    out->v_degree = from.v_degree;
    out->n_u_vertices = from.n_u_vertices;
    out->n_v_vertices = from.n_v_vertices;
    out->u_knot_type = from.u_knot_type;
    out->v_knot_type = from.v_knot_type;
    out->n_u_knots = static_cast<std::int16_t>(n_u_knots);
    out->n_v_knots = static_cast<std::int16_t>(n_v_knots);
    out->rational = from.rational;
    out->u_closed = from.u_closed;
    out->v_closed = from.v_closed;
    out->surface_form = from.surface_form;
    out->vertex_dim = from.vertex_dim;
    free_sums(out);
}

int BSU_isoparameter_curve(NURBS_CURVE_s* out, const NURBS_SURF_s* surf, int direction_code, double parameter,
                           double* work, int work_size)
{
    // Code 0 holds v fixed and lets the curve run in u; any other value holds u fixed.
    const bool fixed_v = direction_code == 0;
    const direction fixed = fixed_v ? v_direction(surf) : u_direction(surf);
    const direction running = fixed_v ? u_direction(surf) : v_direction(surf);
    const int q = fixed.degree;
    const int n = running.n_vertices;
    const int dim = surf->vertex_dim;
    // Holds q + 1 blocks of n vertices, plus 2q local knots in front of them. For n = 5, q = 3 and
    // dimension 4 that is 80 + 6 = 86 doubles.
    const long long needed = static_cast<long long>(n) * (q + 1) * dim + 2LL * q;

    // At the high end the span to the left has to be used, and the range check rejects that end
    // from the right. Everywhere else the span to the right is taken.
    const bool on_right = std::fabs(parameter - high_end(fixed)) > RES_angular();
    const int rejected = fixed_v ? BSU__check_in_range(0.0, true, false, parameter, on_right, true, surf)
                                 : BSU__check_in_range(parameter, on_right, true, 0.0, true, false, surf);
    if (rejected != 0) return 1;
    // Stands before the allocation, so a severe error here leaves no work block behind.
    require_room(elements_of(out->bspline_vertices) >= static_cast<long long>(n) * dim &&
                     elements_of(out->knots) >= running.n_knots && elements_of(out->knot_mult) >= running.n_knots,
                 "BSU_isoparameter_curve");

    // A work area that is too small is ignored rather than refused. The flag is kept because only
    // memory taken here may be freed at the end.
    const bool own_work = work == nullptr || work_size < needed;
    double* area = own_work ? static_cast<double*>(BGE_alloc(static_cast<int>(sizeof(double) * needed))) : work;
    double* local_knots = area;
    double* blocks = area + 2 * q;
    int span = 0;
    int left_mult = 0;
    int right_mult = 0;
    BGE_is_bezier_span(&span, local_knots, &left_mult, &right_mult, fixed.mult, fixed.knots, fixed.n_knots, q,
                       fixed.n_vertices, parameter, fixed.periodic, on_right);
    const double* vertices = surf->bspline_vertices->vertices;
    for (int j = 0; j <= q; ++j)
        for (int i = 0; i < n; ++i) {
            // Block j gathers the n vertices whose index in the fixed direction is span + j. The
            // copy also protects the surface, as the evaluation overwrites its input.
            const int u_index = fixed_v ? i : span + j;
            const int v_index = fixed_v ? span + j : i;
            const double* vertex = vertices + (static_cast<long long>(u_index) * surf->n_v_vertices + v_index) * dim;
            double* target = blocks + (static_cast<long long>(j) * n + i) * dim;
            for (int c = 0; c < dim; ++c) target[c] = vertex[c];
        }
    // Each block is treated as a single control point of n * dim numbers, so one evaluation yields
    // all n curve vertices, left in the first block. Weighted coordinates are combined as stored,
    // which keeps a rational result exact without any division.
    BGE_de_boor_in_place(blocks, n * dim, q, local_knots, parameter);

    log_before_write(out);
    log_before_write(out->bspline_vertices);
    log_before_write(out->knots);
    log_before_write(out->knot_mult);
    for (long long i = 0; i < static_cast<long long>(n) * dim; ++i) out->bspline_vertices->vertices[i] = blocks[i];
    for (int i = 0; i < running.n_knots; ++i) {
        out->knots->knots[i] = running.knots[i];
        out->knot_mult->mult[i] = running.mult[i];
    }
    out->degree = static_cast<std::int16_t>(running.degree);
    out->n_vertices = static_cast<std::int16_t>(n);
    out->knot_type = static_cast<unsigned char>(running.knot_type);
    out->n_knots = static_cast<std::int16_t>(running.n_knots);
    out->rational = surf->rational;
    out->vertex_dim = static_cast<std::int16_t>(dim);
    out->curve_form = 1;
    out->periodic = running.periodic;
    out->closed = running.closed;
    // The old sums do not fit the knots just stored.
    if (out->knot_mult_sum != nullptr) DS_free(out->knot_mult_sum);
    out->knot_mult_sum = nullptr;
    if (own_work) BGE_free(area);
    return 0;
}

bool BSU_curve_is_boundary(const NURBS_CURVE_s* curve, const NURBS_SURF_s* surf, bool* constant_u, bool* high_end_flag,
                           vector* start, vector* end)
{
    // The stored knot type is taken as it stands, so an unclassified curve is answered with false.
    // Clamped ends are needed because the start and end points are read from the first and last
    // control vertices.
    const bool clamped = curve->knot_type == BGE_knots_bezier || curve->knot_type == BGE_knots_clamped;
    const bool layout = curve->vertex_dim == 3 || (curve->vertex_dim == 4 && curve->rational);
    if (!clamped || curve->vertex_dim != surf->vertex_dim || curve->rational != surf->rational || !layout) return false;

    // A constant-u boundary runs in v, along a row of constant u index.
    for (const bool row : {true, false}) {
        const direction along = row ? v_direction(surf) : u_direction(surf);
        if (!same_direction(curve, along)) continue;
        const int last = row ? surf->n_u_vertices - 1 : surf->n_v_vertices - 1;
        // The first match wins, low end before high end. On a closed surface whose two seam rows
        // coincide, the curve is thus reported as the low boundary.
        for (const int fixed : {0, last}) {
            if (!vertices_match(curve, surf, row, fixed)) continue;
            *constant_u = row;
            *high_end_flag = fixed == last && fixed != 0;
            *start = curve_point(curve, 0);
            *end = curve_point(curve, curve->n_vertices - 1);
            return true;
        }
    }
    // The four outputs are written only on a match, so after false they still hold what the caller
    // put there.
    return false;
}
