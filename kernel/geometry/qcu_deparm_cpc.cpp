// Evaluators of composite parametric curves (CPC and PARACURVE) through
// their Bezier or B-spline forms, of a PCURVE's B-spline, and the descent
// of a Bezier segment tree to the leaf holding a parameter.
//
// The forms are file data: before any array is read the counts are checked
// against each other and against the arrays' lengths (vertex dimension 3 or
// 4, order at least 2 and, in a composite's forms, at most `SPL_largest_order`,
// segments within the segment array, every reached leaf a BASIC_SEGMENT
// holding order x dimension values, knots and vertices within their
// arrays); a form that fails gives status 4. Segment trees are
// descended at most `segment_tree_depth_limit` levels.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"
#include "kernel/maths/spl.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// Two forms of a curve are evaluated here by separate routes that meet in shared helpers. A Bezier
// request picks a segment, descends its tree to a leaf, evaluates there and rescales from the
// leaf's width to the segment's own 0 to 1 parameter. A B-spline request finds a knot span and
// evaluates that span directly, falling back on the end Bezier segment when a composite's
// parameter lies outside the range. Both routes set status 4 first and change it only once a
// result exists, so an early return reports failure.
constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_DEPARM";
// Also ends the descent if a damaged tree loops back on itself.
constexpr int segment_tree_depth_limit = 64;

void check_parameter(double t, const char* routine)
{
    if (t == NULL_DOUBLE) ERR_report(module_name, file_label, routine, ERR_exception, 0, "null parameter supplied");
}

// Work memory freed on every exit.
struct work_array {
    void* block = nullptr;
    // Call at most once per object: a second call would overwrite `block` and the first allocation
    // would never be freed.
    double* doubles(int count)
    {
        block = DS_alloc(static_cast<int>(sizeof(double)) * count, 2, nullptr);
        return static_cast<double*>(block);
    }
    ~work_array()
    {
        if (block != nullptr) DS_free(block);
    }
};

bool bezier_form_ok(const BEZIER_CURVE_s* bezier)
{
    return bezier != nullptr && (bezier->vertex_dimension == 3 || bezier->vertex_dimension == 4) &&
           bezier->order >= 2 && bezier->order <= SPL_largest_order && bezier->segment_count >= 1 &&
           bezier->segment_count <= DS_variable_length(bezier);
}

bool bspline_form_ok(const BSPLINE_CURVE_s* bspline)
{
    if (bspline == nullptr || bspline->knot_vector == nullptr || bspline->bspline_vertices == nullptr) return false;
    const int dim = bspline->vertex_dimension, order = bspline->order;
    const int knot_count = bspline->knot_vector->knot_count;
    // Two full orders of knots keep the low end, knots[order - 1], before the high end,
    // knots[knot_count - order]: with order 4 and 8 knots these are entries 3 and 4.
    if ((dim != 3 && dim != 4) || order < 2 || knot_count < 2 * order) return false;
    if (knot_count > DS_variable_length(bspline->knot_vector)) return false;
    // Each vertex index a span can reach lies below this: order 4 with 10 knots needs 6 vertices,
    // so 24 doubles at dimension 4.
    const int needed = knot_count - order;
    return bspline->vertex_count >= needed && DS_variable_length(bspline->bspline_vertices) >= needed * dim;
}

// Point and n derivatives of one span of a B-spline form, derivatives
// scaled by `scale` to the power k; 4-value vertices divided out.
void span_derivs(vector* out, int n, double t, const BSPLINE_CURVE_s* bspline, int first_knot, int first_vertex,
                 double scale)
{
    const int dim = bspline->vertex_dimension, order = bspline->order;
    const double* knots = bspline->knot_vector->knots + first_knot;
    const double* vertices = bspline->bspline_vertices->vertices + first_vertex * dim;
    work_array work;
    double* rows = work.doubles(dim * (n + 1));
    BCU_span_eval(rows, t, knots, vertices, order, dim, n);
    // Row 0 is the point and stays unscaled. Scaling before the division by the weight is sound
    // because the weight's derivatives are scaled by the same powers.
    if (scale != 1.0 && n >= 1) BCU_scale_by_powers(rows + dim, scale, dim, n);
    if (dim == 4) {
        QCU__rational_derivs(out, rows, n);
        return;
    }
    for (int k = 0; k <= n; ++k) out[k] = {rows[3 * k], rows[3 * k + 1], rows[3 * k + 2]};
}

} // namespace

// Halves the range at each split until a leaf is reached, then gives t as a fraction of the leaf's
// range. With splits 0.5 and then 0.75, t = 0.6 ends in [0.5, 0.75] with local 0.4. A t outside
// the starting range is not clamped: it reaches an end leaf with local below 0 or above 1, which
// extrapolates. On hitting the depth limit, `local` and `range` are left unwritten.
node* QCU_segment_at_parm(double* local, interval* range, double t_low, double t_high, node* tree, double t)
{
    node* at = tree;
    for (int depth = 0; at != nullptr && DS_node_type(at) == SUPER_SEGMENT_nt; ++depth) {
        if (depth >= segment_tree_depth_limit) return nullptr;
        const auto* super = reinterpret_cast<const SUPER_SEGMENT_s*>(at);
        // A t equal to the split belongs to the upper child.
        if (t >= super->split) {
            t_low = super->split;
            at = super->last;
        } else {
            t_high = super->split;
            at = super->first;
        }
    }
    *local = (t - t_low) / (t_high - t_low);
    *range = {t_low, t_high};
    return at;
}

// Evaluates one segment at u in its own 0 to 1 parameter, with derivatives per unit of u. It
// checks the form and the segment index itself, so callers may pass an index straight from file
// data.
vector QCU__deparm_cpc_segment(vector* derivatives, int n, const BEZIER_CURVE_s* bezier, int segment, double u,
                               int* status)
{
    *status = 4;
    if (!bezier_form_ok(bezier) || segment < 0 || segment >= bezier->segment_count) return null_vector;
    double local = 0;
    interval range;
    node* leaf = QCU_segment_at_parm(&local, &range, 0.0, 1.0, bezier->segment[segment], u);
    const int dim = bezier->vertex_dimension, order = bezier->order;
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_SEGMENT_nt || DS_variable_length(leaf) < order * dim)
        return null_vector;
    const double* vertices = reinterpret_cast<const BASIC_SEGMENT_s*>(leaf)->bezier_vertices;
    if (derivatives == nullptr) n = 0;
    // The leaf is evaluated in its local parameter, so derivative k needs this factor to the power
    // k: a leaf of width 0.25 gives 4 for the first and 16 for the second.
    const double inverse_width = 1.0 / (range.high - range.low);
    // Room for three derivatives at dimension 4 or four at dimension 3 without allocating.
    double small[16];
    work_array work;
    double* rows = dim * (n + 1) <= 16 ? small : work.doubles(dim * (n + 1));
    BGE_bezier_eval(rows, local, vertices, order, n, dim, nullptr);
    if (n >= 1) BCU_scale_by_powers(rows + dim, inverse_width, dim, n);
    vector point;
    if (dim == 3) {
        for (int k = 0; k <= n; ++k)
            if (derivatives != nullptr) derivatives[k] = {rows[3 * k], rows[3 * k + 1], rows[3 * k + 2]};
        point = {rows[0], rows[1], rows[2]};
    } else if (n == 0) {
        // Divides directly, since `derivatives` may be null here; the branch below runs with an
        // array present.
        point = {rows[0] / rows[3], rows[1] / rows[3], rows[2] / rows[3]};
        if (derivatives != nullptr) derivatives[0] = point;
    } else {
        QCU__rational_derivs(derivatives, rows, n);
        point = derivatives[0];
    }
    *status = 0;
    return point;
}

vector QCU__deparm_bezier(vector* derivatives, int n, double t, node* curve, double* t_out, bool on_right,
                          int* status)
{
    check_parameter(t, "QCU__deparm_bezier");
    *status = 4;
    *t_out = t;
    const BEZIER_CURVE_s* bezier;
    int segment;
    double u, upper;
    bool periodic = false;
    if (DS_node_type(curve) == PARACURVE_nt) {
        const auto* para = reinterpret_cast<const PARACURVE_s*>(curve);
        if (para->cpc == nullptr) return null_vector;
        bezier = para->cpc->bezier;
        // Neither the form nor this index is checked here; `QCU__deparm_cpc_segment` rejects bad
        // ones.
        segment = para->seg;
        u = t;
        upper = 1.0;
    } else {
        auto* cpc = reinterpret_cast<CPC_s*>(curve);
        // The periodic flag is read from the B-spline's knot vector, so that form must exist even
        // though the evaluation uses the Bezier one.
        SPL_cpc_ensure_bspline(cpc);
        bezier = cpc->bezier;
        if (!bezier_form_ok(bezier) || cpc->bspline == nullptr || cpc->bspline->knot_vector == nullptr)
            return null_vector;
        periodic = cpc->bspline->knot_vector->periodic;
        const int m = bezier->segment_count;
        upper = m;
        if (periodic) {
            const double v = std::floor(t);
            // The remainder is taken in double before the cast, so a huge t cannot overflow the
            // int. With 4 segments, t = -0.25 gives v = -1, remainder -1, hence segment 3 and u =
            // 0.75.
            segment = static_cast<int>(std::fmod(v, static_cast<double>(m)));
            if (segment < 0) segment += m;
            u = t - v;
        } else {
            // Beyond an open end the end segment is kept and u leaves 0 to 1: with 4 segments, t =
            // 4.5 gives segment 3 and u = 1.5.
            segment = t >= m ? m - 1 : t < 0 ? 0 : static_cast<int>(std::floor(t));
            u = t - segment;
        }
        if (!on_right && u == 0.0) {
            // At an interior join the left side is the end of the previous segment: t = 2 becomes
            // segment 1 at u = 1.
            if (0 < t && t < m) {
                segment -= 1;
                u = 1.0;
            } else if (periodic) {
                segment = m - 1;
                u = 1.0;
            }
        }
    }
    int result = 4;
    const vector point = QCU__deparm_cpc_segment(derivatives, n, bezier, segment, u, &result);
    if (result != 0) return null_vector;
    // The upper end has a relative tolerance; the lower end has none.
    const bool outside = t < 0 || (t > upper && !RES_equal_relative(t, upper));
    *status = outside && !periodic ? 3 : 0;
    return point;
}

vector QCU__deparm_bspline(vector* derivatives, int n, double t, node* curve, double* t_out, int* status)
{
    check_parameter(t, "QCU__deparm_bspline");
    *status = 4;
    *t_out = t;
    auto* cpc = reinterpret_cast<CPC_s*>(curve);
    const BSPLINE_CURVE_s* bspline = cpc->bspline;
    if (!bspline_form_ok(bspline) || bspline->order > SPL_largest_order) return null_vector;
    QCU_p_space_class space;
    QCU_classify_p_space(&space, curve);
    const double low = space.range.low, high = space.range.high;
    const double eps = RES_angular() * std::fabs(high - low);
    if (derivatives == nullptr) n = 0;
    vector local[1];
    vector* out = derivatives != nullptr ? derivatives : local;
    // The tolerance grows with the length of the range, matching the one in `QCU__find_span`.
    if ((t > low || std::fabs(t - low) <= eps) && (t < high || std::fabs(t - high) <= eps)) {
        int first_knot = 0, first_vertex = 0;
        const int order = bspline->order;
        const double* knots = bspline->knot_vector->knots;
        const int h = QCU__find_span(t, order, low, high, knots, bspline->knot_vector->knot_count, true,
                                     &first_knot, &first_vertex);
        if (h < 0) return null_vector;
        // The span width turns derivatives per knot unit into derivatives per unit of segment
        // parameter, as the Bezier route gives: on a span from 2 to 5 the first is multiplied by 3
        // and the second by 9.
        span_derivs(out, n, t, bspline, first_knot, first_vertex, knots[h + 1] - knots[h]);
        *status = 0;
        return out[0];
    }
    SPL_cpc_ensure_bezier(cpc);
    // Read only after the call above, which may have just created it.
    const BEZIER_CURVE_s* bezier = cpc->bezier;
    if (!bezier_form_ok(bezier)) return null_vector;
    // Only parameters outside the range get here, so t >= low means beyond the high end.
    const int segment = t >= low ? bezier->segment_count - 1 : 0;
    const double u = SPL_cpc_parm_from_bspline(t, cpc) - segment;
    int result = 4;
    const vector point = QCU__deparm_cpc_segment(derivatives, n, bezier, segment, u, &result);
    if (result != 0) return null_vector;
    *status = 3;
    return point;
}

vector QCU__deparm_parametric(vector* derivatives, int n, double t, node* curve, double* t_out, bool on_right,
                              int* status)
{
    check_parameter(t, "QCU__deparm_parametric");
    // The B-spline route takes no side: `on_right` is dropped and an interior knot is evaluated
    // from the right.
    if (DS_node_type(curve) == CPC_nt && reinterpret_cast<CPC_s*>(curve)->bezier == nullptr)
        return QCU__deparm_bspline(derivatives, n, t, curve, t_out, status);
    return QCU__deparm_bezier(derivatives, n, t, curve, t_out, on_right, status);
}

vector QCU__deparm_pcurve_bspline(vector* derivatives, int n, double t, node* curve, bool on_right, int* status)
{
    check_parameter(t, "QCU__deparm_pcurve_bspline");
    *status = 4;
    const BSPLINE_CURVE_s* bspline = reinterpret_cast<PCURVE_s*>(curve)->bspline;
    if (!bspline_form_ok(bspline)) return null_vector;
    const int order = bspline->order, knot_count = bspline->knot_vector->knot_count;
    const double* knots = bspline->knot_vector->knots;
    // The usable range, outside the end knots: order 4 with 10 knots runs from entry 3 to entry 6.
    // A t beyond it by more than the tolerance finds no span and fails; nothing is extrapolated.
    const double low = knots[order - 1], high = knots[knot_count - order];
    int first_knot = 0, first_vertex = 0;
    if (QCU__find_span(t, order, low, high, knots, knot_count, on_right, &first_knot, &first_vertex) < 0)
        return null_vector;
    if (derivatives == nullptr) n = 0;
    vector local[1];
    vector* out = derivatives != nullptr ? derivatives : local;
    // Scale 1 leaves the derivatives per unit of knot parameter, unlike the composite evaluator.
    span_derivs(out, n, t, bspline, first_knot, first_vertex, 1.0);
    *status = 0;
    return out[0];
}
