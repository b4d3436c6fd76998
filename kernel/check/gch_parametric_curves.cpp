// Checks of B-curves and of composite parametric curves ("CPC") with their
// Bezier and B-spline forms and single segments; the self-intersection test
// of a B-curve over its subdivision tree; the old parametric curve's check,
// which only warns. The SP-curve checks are in gch_sp_curve.cpp.
//
// Invariants:
//  - a check answers true when its geometry passes; otherwise it reports its
//    steps' faults first and its own last, and answers false. Steps run in
//    order while the earlier ones pass, except that every knot multiplicity
//    of a B-curve is tested and reported;
//  - every count read from a node is checked against the array it indexes
//    before anything is read through it (a missing array holds nothing): the
//    vertex count against the vertex array (84), knot counts against the
//    knot and multiplicity arrays (87), a segment count against the segment
//    array (65), a segment's order and dimension against its vertices (84);
//  - a descent through super segments goes at most
//    `QCU_segment_tree_depth_limit` deep;
//  - a check changes nothing it checks; the only lasting write is a
//    B-curve's `self_int` state, made by `GCH__check_curve_sx` alone after
//    its data node is logged: 3 after a finding, 2 after a walk in which
//    every tested pair was decided and none met (or without a walk, for a
//    curve whose control polygon leans along its chord, or a copy moved
//    elsewhere of a curve found free in the same verdict scope), nothing
//    otherwise, so that a curve never tested is never remembered as sound;
//  - temporary nodes and work memory made here are released on every way
//    out: each pair of leaves releases its storage before the next, and the
//    consistency test deletes its temporary composite curve.
#include "kernel/check/gch.h"

#include "kernel/construct/cns.h"
#include "kernel/construct/std.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr const char* module_name = "GCH";
constexpr const char* file_label = "GCH_PARAMETRIC_CURVES";

// Up to this many control points are converted in local storage.
constexpr int local_bspline_points = 12;
constexpr int local_segment_points = 6;
constexpr int local_piece_values = 24;

const void* address(const void* p) { return p; }

template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

template <class T>
const T* as(const node* n)
{
    return reinterpret_cast<const T*>(n);
}

void warn(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_warning, 0, message);
}

// The caller's result vector, or `scratch` when it gave none, set null.
vector& result_slot(vector* result, vector& scratch)
{
    vector& slot = result != nullptr ? *result : scratch;
    slot = null_vector;
    return slot;
}

// The number of values an array node holds; none when it is missing.
int values_held(const void* array) { return array == nullptr ? 0 : DS_variable_length(array); }

bool is_null(double x) { return RES_equal_relative(x, NULL_DOUBLE); }

// Control point k of an array of `dimension` values each, as a point
// (divided by its weight for dimension 4), with its weight (1 for 3).
vector control_point(const double* values, int k, int dimension, double* weight = nullptr)
{
    const double* at = values + static_cast<std::ptrdiff_t>(k) * dimension;
    vector p{};
    QCU__bezier_vertex_point(&p, at, dimension);
    if (weight != nullptr) *weight = dimension == 4 ? at[3] : 1.0;
    return p;
}

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// ---------------------------------------------------------------------------
// B-curves
// ---------------------------------------------------------------------------

const NURBS_CURVE_s& nurbs_of(const B_CURVE_s* curve) { return *curve->nurbs; }

// The vertex count is at least the order and the vertex array holds that
// many control points.
bool b_curve_vertex_count(const B_CURVE_s* curve)
{
    const NURBS_CURVE_s& n = nurbs_of(curve);
    if (!GCH__vertex_count(n.n_vertices, n.degree + 1)) return false;
    const long long needed = static_cast<long long>(n.n_vertices) * n.vertex_dim;
    const int held = values_held(n.bspline_vertices);
    if (needed <= held) return true;
    GCH__report(84, "Vertex count $d of dimension $d needs $d values, the vertex array holds $d",
                static_cast<int>(n.n_vertices), static_cast<int>(n.vertex_dim), static_cast<int>(needed), held);
    return false;
}

// The knots of a B-curve, in the terms the knot tests share with both
// directions of a B-surface.
GCH_knot_direction knot_direction(const NURBS_CURVE_s& n)
{
    return {n.knots, n.knot_mult, n.n_knots, n.degree, n.n_vertices, n.periodic != 0};
}

constexpr GCH_knot_messages curve_knot_messages{
    "Distinct knot count $d exceeds the $d knots or the $d multiplicities held",
    "Number of knots = $d should = vertex_count + order (= $d)",
    "Knot $f at position $d < knot $f at position $d",
    "Knot $d multiplicity $d, should be >= 1",
    "Knot $d multiplicity $d, should be <= $d",
    "Knot at position $d multiplicity $d, must be <= $d",
    "Knots $f and $f should be equal from period (= $f)",
};

bool GCH__b_curve_knot_count(const B_CURVE_s* curve)
{
    return GCH__knot_count(knot_direction(nurbs_of(curve)), curve_knot_messages);
}

bool GCH__b_curve_knots(const B_CURVE_s* curve)
{
    return GCH__knots(knot_direction(nurbs_of(curve)), curve_knot_messages);
}

bool GCH__b_curve_vertices(const B_CURVE_s* curve, vector& result, bool two_dimensional)
{
    result = null_vector;
    const NURBS_CURVE_s& n = nurbs_of(curve);
    const int count = n.n_vertices;
    if (!two_dimensional) {
        for (int i = 0; i < count; ++i) {
            const vector p = QCU_b_curve_control_point(curve, i);
            if (GCH__in_safe_box(p)) continue;
            result = p;
            GCH__report(12, "B-spline vertex outside safe box: $v", p);
            return false;
        }
    }
    if (!n.periodic) return true;
    const int a = GCH__knot_past_degree(knot_direction(n), true);
    if (a < 0) return true;
    int wrapped = n.degree - n.knot_mult->mult[a] + 1;
    if (wrapped == 0) wrapped = 1;
    wrapped = std::min(wrapped, count);
    for (int i = 0; i < wrapped; ++i) {
        const vector p = QCU_b_curve_control_point(curve, i);
        const vector q = QCU_b_curve_control_point(curve, count - wrapped + i);
        if (GCH__points_coincide(p, q)) continue;
        result = q;
        GCH__report(85, "Vertices $v and $v not equal, should be if periodic", p, q);
        return false;
    }
    return true;
}

bool GCH__b_curve_degeneracy(B_CURVE_s* curve, vector& result)
{
    result = null_vector;
    node* as_curve = reinterpret_cast<node*>(curve);
    QCU_degeneracy_list list{nullptr, 0};
    const int status = QCU_reg_degeneracies(&list, as_curve, QCU_b_curve_start_parm(curve),
                                            QCU_b_curve_end_parm(curve), 0, nullptr);
    const bool found = status == 0 && list.count > 0 && list.head != nullptr;
    const double t = found ? list.head->range.low : NULL_DOUBLE;
    QCU_free_degeneracies(&list);
    if (!found) return true;
    cvec at{};
    if (QCU_cvec_at_parm(&at, nullptr, 0, t, as_curve) <= 2) result = at.pvec;
    GCH__report(76, "Degenerate b_curve: curve degeneracy at $v", result);
    return false;
}

// The curve's "CURVE_DATA", made on first use.
CURVE_DATA_s* data_of(B_CURVE_s* curve) { return curve->data != nullptr ? curve->data : QCU_b_curve_init_data(curve); }

// ---------------------------------------------------------------------------
// Self-intersection over the subdivision tree
// ---------------------------------------------------------------------------

// A leaf of the curve's tree: its parameter interval and its box.
struct tree_leaf {
    interval range;
    box bounds;
};

// The walk over every pair of leaves, with the caller's two result vectors.
struct walk_context {
    node* curve;
    bool forward;       // the curve's sense is '+'
    interval natural;   // the natural parameter interval
    bool closed;        // periodic or closed: leaves meet across the seam
    vector* first;
    vector* second;
    bool free = true;        // the verdict: no self-intersection found
    bool undecided = false;  // some pair could not be decided
};

// The leaves a curve tree can be read for: its leaf count, no more than each
// leaf array holds.
int leaves_held(const CNS_tree& tree)
{
    return std::min({static_cast<int>(tree.n_leaves), values_held(tree.leaf_u_lo), values_held(tree.leaf_u_hi),
                     values_held(tree.leaf_boxes)});
}

tree_leaf leaf_of(const CNS_tree& tree, int k)
{
    return {{tree.leaf_u_lo->values[k], tree.leaf_u_hi->values[k]}, tree.leaf_boxes->values[k]};
}

// Releases the temporary storage a pair made, from the mark taken at
// construction, on every way out.
class pair_storage {
public:
    pair_storage() : mark_(DS_temp_mark()) {}
    ~pair_storage() { DS_temp_clear_between(mark_, nullptr, 1, nullptr, NULL_INT); }
    pair_storage(const pair_storage&) = delete;
    pair_storage& operator=(const pair_storage&) = delete;

private:
    node* mark_;
};

// The ends of the curve's piece over `range`, running along the curve's
// sense; false when either cannot be evaluated.
bool piece_ends(cvec& start, cvec& end, const walk_context& w, interval range)
{
    const double from = w.forward ? range.low : range.high;
    const double to = w.forward ? range.high : range.low;
    return QCU_cvec_at_parm(&start, nullptr, 0, from, w.curve) <= 2 &&
           QCU_cvec_at_parm(&end, nullptr, 0, to, w.curve) <= 2;
}

// The piece between two cvecs as a B-curve of its own in temporary storage,
// bounded whole; false when it cannot be converted or bounded.
bool converted_piece(bounded_curve& whole, cvec& start_store, cvec& end_store, const cvec& start, const cvec& end)
{
    node* converted = nullptr;
    double error = NULL_DOUBLE;
    const int status =
        STD_convert_curve(&converted, &error, &start, &end, RES_linear(), false, false, DS_temporary, true);
    if (status == 3 || status == 5 || converted == nullptr) return false;
    start_store = cvec{nullptr, null_vector, NULL_DOUBLE};
    end_store = start_store;
    whole = CNS_bound_whole_curve(&start_store, &end_store, converted);
    return !vector_is_null(start_store.pvec) && !vector_is_null(end_store.pvec);
}

// Tests the outer leaf i against leaf j: pairs are taken once, neighbours in
// parameter and leaves meeting across the seam of a closed curve are not
// compared, nor leaves whose boxes are apart.
void check_leaf(walk_context& w, int i, const tree_leaf& outer, int j, const tree_leaf& inner)
{
    if (i >= j) return;
    const double epsilon = RES_angular();
    const interval a = outer.range;
    const interval b = inner.range;
    if (a.high >= b.low - epsilon && b.high >= a.low - epsilon) return;
    if (w.closed) {
        const auto near = [&](double x, double y) { return std::fabs(x - y) <= epsilon; };
        if ((near(a.low, w.natural.low) && near(b.high, w.natural.high)) ||
            (near(b.low, w.natural.low) && near(a.high, w.natural.high)))
            return;
    }
    box common{};
    if (!MAT_box_intersect(common, outer.bounds, inner.bounds)) return;

    pair_storage storage;
    cvec start_1{}, end_1{}, start_2{}, end_2{};
    bounded_curve whole_1{}, whole_2{};
    cvec whole_start_1{}, whole_end_1{}, whole_start_2{}, whole_end_2{};
    if (!piece_ends(start_1, end_1, w, a) || !piece_ends(start_2, end_2, w, b) ||
        !converted_piece(whole_1, whole_start_1, whole_end_1, start_1, end_1) ||
        !converted_piece(whole_2, whole_start_2, whole_end_2, start_2, end_2)) {
        w.undecided = true;
        return;
    }
    ICC_result results{};
    const int status = GCH__curve_sx_faults().intersector_confused
                           ? -1
                           : ICC_intersect_bcurves(&results, whole_1, whole_2, nullptr, common, nullptr);
    switch (status) {
    case ICC_no_intersection: break;
    case ICC_isolated_points:
        w.free = false;
        if (results.cvec_1 != nullptr && results.cvec_2 != nullptr) {
            *w.first = results.cvec_1->pvec;
            *w.second = results.cvec_2->pvec;
        }
        break;
    case ICC_overlap: {
        w.free = false;
        cvec middle{};
        const vector at = QCU_cvec_at_parm(&middle, nullptr, 0, (a.low + a.high) / 2.0, w.curve) <= 2
                              ? middle.pvec
                              : null_vector;
        *w.first = at;
        *w.second = at;
        break;
    }
    default:
        warn("check_leaf", "self intersection checker confused by ICC");
        w.undecided = true;
        break;
    }
}

// Stores the self-intersection state in the B-curve's data, logged first.
void store_self_int(node* curve, int state)
{
    if (DS_node_type(curve) != B_CURVE_nt) return;
    CURVE_DATA_s* data = data_of(as<B_CURVE_s>(curve));
    DS_log_if_old(reinterpret_cast<node*>(data));
    data->self_int = static_cast<decltype(data->self_int)>(state);
}

// ---------------------------------------------------------------------------
// Composite curves: knots and control points of the B-spline form
// ---------------------------------------------------------------------------

// The vertex array holds `vertex_count` control points.
bool bspline_vertices_held(const BSPLINE_CURVE_s* form)
{
    const long long needed = static_cast<long long>(form->vertex_count) * form->vertex_dimension;
    const int held = values_held(form->bspline_vertices);
    if (needed <= held) return true;
    GCH__report(84, "Vertex count $d of dimension $d needs $d values, the vertex array holds $d",
                static_cast<int>(form->vertex_count), static_cast<int>(form->vertex_dimension),
                static_cast<int>(needed), held);
    return false;
}

// The knot count is the vertex count plus the order and the knot vector
// holds that many knots.
bool bspline_knot_count(const BSPLINE_CURVE_s* form)
{
    const KNOT_VECTOR_s* knots = form->knot_vector;
    const int count = knots != nullptr ? knots->knot_count : 0;
    const int expected = form->vertex_count + form->order;
    if (count != expected) {
        GCH__report(87, "Number of knots = $d should = vertex_count + order (= $d)", count, expected);
        return false;
    }
    const int held = values_held(knots);
    if (count <= held) return true;
    GCH__report(87, "Knot count $d exceeds the $d knots held", count, held);
    return false;
}

// The expanded knots of a B-spline form of order o (degree d = o - 1): in
// order, each distinct knot of the valid range [d, n - o] of no more than
// its allowed multiplicity, and for a periodic vector equal multiplicities
// at both ends and knots repeating with the period beyond them.
bool bspline_knots_valid(const double* k, int n, bool periodic, int o)
{
    const int d = o - 1;
    const int b = d;
    const int c = n - o;
    const double range = SPL_knot_range(o, k, n);
    const auto equal = [&](double x, double y) { return SPL_knots_equal(x, y, range); };

    for (int i = 1; i < n; ++i) {
        if (k[i] >= k[i - 1] || equal(k[i], k[i - 1])) continue;
        GCH__report(88, "Knot $f at position $d < knot $f at position $d", k[i], i, k[i - 1], i - 1);
        return false;
    }

    int start_mult = 1;
    int forward = 1;
    if (periodic) {
        int end_mult = 1;
        CNS_knot_multiplicity(&start_mult, &forward, o, k, n, b);
        CNS_knot_multiplicity(&end_mult, &forward, o, k, n, c);
        if (start_mult != end_mult) {
            GCH__report(86, "Start multiplicity $d not equal to end multiplicity $d", start_mult, end_mult);
            return false;
        }
    }
    for (int i = b; i <= c; i += forward) {
        int g = 1;
        CNS_knot_multiplicity(&g, &forward, o, k, n, i);
        const bool at_end = i == b || c < i + forward;
        if (periodic ? g <= d || (at_end && g == o) : g <= (at_end ? o : d)) continue;
        if (!periodic && at_end)
            GCH__report(86, "Knot at position $d multiplicity $d, should be <= $d", i, g, o);
        else
            GCH__report(86, "Knot at position $d multiplicity $d, must be <= $d", i, g, d);
        return false;
    }
    if (!periodic) return true;

    const double period = k[c] - k[o - 1];
    for (int j = 0; j <= 2 * o - start_mult - 1; ++j) {
        const int later = n - 2 * o + start_mult + j;
        if (later < 0 || later >= n) break;
        if (equal(k[later], k[j] + period)) continue;
        GCH__report(89, "Knots $f and $f should be equal from period (= $f)", k[later], k[j], period);
        return false;
    }
    return true;
}

// The control points of the B-spline form in the safe box and, for a
// periodic knot vector, the last o - ms equal to the first.
bool bspline_vertices_valid(vector& result, const BSPLINE_CURVE_s* form)
{
    const int count = form->vertex_count;
    const int o = form->order;
    DS_scratch_array<double, 3 * local_bspline_points> points(3 * count);
    REN_points_from_homogeneous(points.data(), form->bspline_vertices->vertices, count, form->vertex_dimension);
    const auto point = [&](int i) { return control_point(points.data(), i, 3); };
    for (int i = 0; i < count; ++i) {
        const vector p = point(i);
        if (GCH__in_safe_box(p)) continue;
        result = p;
        GCH__report(12, "B-spline vertex outside safe box: $v", p);
        return false;
    }
    const KNOT_VECTOR_s* knots = form->knot_vector;
    if (!knots->periodic) return true;
    int start_mult = 1, forward = 1;
    CNS_knot_multiplicity(&start_mult, &forward, o, knots->knots, knots->knot_count, o - 1);
    const int wrapped = std::min(o - start_mult, count);
    for (int i = 0; i < wrapped; ++i) {
        const vector p = point(i);
        const vector q = point(i + count - wrapped);
        if (GCH__points_coincide(p, q)) continue;
        result = q;
        GCH__report(85, "Vertices $v and $v not equal, should be if periodic", p, q);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Composite curves: segments
// ---------------------------------------------------------------------------

// The Bezier form's segment array holds `segment_count` segments.
bool segments_held(const BEZIER_CURVE_s* form)
{
    const int held = DS_variable_length(form);
    if (form->segment_count <= held) return true;
    GCH__report(65, "Segment count $d exceeds the $d segments held", static_cast<int>(form->segment_count), held);
    return false;
}

// A basic segment holds `order` control points of `dimension` values.
bool segment_values_held(const node* segment, int order, int dimension)
{
    const long long needed = static_cast<long long>(order) * dimension;
    const int held = DS_variable_length(segment);
    if (needed <= held) return true;
    GCH__report(84, "Segment $node of order $d and dimension $d needs $d values, it holds $d", address(segment), order,
                dimension, static_cast<int>(needed), held);
    return false;
}

// The control points of the basic segment of a segment tree that holds the
// local parameter t; null after a report when the leaf is no basic segment
// holding `order` control points.
const double* leaf_vertices_at(node* tree, double t, int order, int dimension)
{
    double local = 0.0;
    interval range{};
    node* leaf = QCU_segment_at_parm(&local, &range, 0.0, 1.0, tree, t);
    if (!GCH_check_node_type(leaf, BASIC_SEGMENT_nt) || !segment_values_held(leaf, order, dimension)) return nullptr;
    return as<BASIC_SEGMENT_s>(leaf)->bezier_vertices;
}

bool segment_consistency(vector& result, node* stored, const BASIC_SEGMENT_s* built, int dimension, int order,
                         interval range, int depth)
{
    bool valid = true;
    if (DS_node_type(stored) == SUPER_SEGMENT_nt) {
        auto* super = as<SUPER_SEGMENT_s>(stored);
        if (depth >= QCU_segment_tree_depth_limit) {
            GCH__report(71, "Invalid super segment $node", address(stored));
            valid = false;
        } else {
            valid = segment_consistency(result, super->first, built, dimension, order, {range.low, super->split},
                                        depth + 1) &&
                    segment_consistency(result, super->last, built, dimension, order, {super->split, range.high},
                                        depth + 1);
        }
    } else {
        valid = GCH_check_node_type(stored, BASIC_SEGMENT_nt) && segment_values_held(stored, order, dimension);
        if (valid) {
            DS_scratch_array<double, local_piece_values> piece(order * dimension);
            REN_bezier_subsegment(piece.data(), built->bezier_vertices, dimension, order, range.low, range.high);
            const double* own = as<BASIC_SEGMENT_s>(stored)->bezier_vertices;
            const vector mid =
                0.5 * (control_point(piece.data(), 0, dimension) + control_point(piece.data(), order - 1, dimension));
            for (int k = 0; k < order && valid; ++k) {
                double w_t = 1.0, w_u = 1.0;
                const vector t = control_point(piece.data(), k, dimension, &w_t);
                const vector u = control_point(own, k, dimension, &w_u);
                valid = GCH__points_coincide(t, u) &&
                        std::fabs(length_of(w_t * (t - mid)) - length_of(w_u * (u - mid))) <= RES_linear();
                if (!valid) result = u;
            }
        }
    }
    if (valid) return true;
    GCH__report(81, "Inconsistent representations");
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// B-curves
// ---------------------------------------------------------------------------

bool GCH__in_safe_box(vector point)
{
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return false;
    const box size = RES_size_box();
    const double scale = RES_ten_size() / RES_size();
    const box safe{{size.x.low * scale, size.x.high * scale},
                   {size.y.low * scale, size.y.high * scale},
                   {size.z.low * scale, size.z.high * scale}};
    return COI_pvec_in_box(point, safe, NULL_DOUBLE);
}

bool GCH__vertex_count(int vertex_count, int order)
{
    if (vertex_count >= order) return true;
    GCH__report(84, "Vertex count $d is less than order $d", vertex_count, order);
    return false;
}

bool GCH__knot_count(const GCH_knot_direction& d, const GCH_knot_messages& messages)
{
    const int distinct = d.count;
    const int knots_held = values_held(d.knots);
    const int mults_held = values_held(d.mult);
    if (distinct < 0 || distinct > knots_held || distinct > mults_held) {
        GCH__report(87, messages.count_held, distinct, knots_held, mults_held);
        return false;
    }
    long long sum = 0;
    for (int i = 0; i < distinct; ++i) sum += d.mult->mult[i];
    const int expected = d.vertex_count + d.degree + 1;
    if (sum == expected) return true;
    GCH__report(87, messages.count_sum, static_cast<int>(sum), expected);
    return false;
}

int GCH__knot_past_degree(const GCH_knot_direction& d, bool from_front)
{
    const int m = d.count;
    int sum = 0;
    for (int step = 0; step < m; ++step) {
        const int i = from_front ? step : m - 1 - step;
        sum += d.mult->mult[i];
        if (sum > d.degree) return i;
    }
    return -1;
}

bool GCH__knots(const GCH_knot_direction& d, const GCH_knot_messages& messages)
{
    const int m = d.count;
    const int degree = d.degree;
    const double* k = d.knots->knots;
    const auto* mult = d.mult->mult;
    const double angular = RES_angular();

    for (int i = 1; i < m; ++i) {
        const double step = k[i] - k[i - 1];
        if (std::fabs(step) > angular && step > 0.0) continue;
        GCH__report(88, messages.sequence, k[i], i, k[i - 1], i - 1);
        return false;
    }

    bool valid = true;
    for (int i = 0; i < m; ++i) {
        const int g = mult[i];
        const bool at_end = i == 0 || i == m - 1;
        // A multiplicity below 1 would leave the knot walks of the enquiries
        // without a start or end knot.
        if (g < 1) {
            valid = false;
            GCH__report(86, messages.below_one, i, g);
        } else if (at_end && g > degree + 1) {
            valid = false;
            GCH__report(86, messages.end_multiplicity, i, g, degree + 1);
        } else if (!at_end && g > degree) {
            valid = false;
            GCH__report(86, messages.interior_multiplicity, i, g, degree);
        }
    }
    if (!valid || !d.periodic) return valid;

    // Once the counts and multiplicities passed, both knots exist and a <= c.
    const int a = GCH__knot_past_degree(d, true);
    const int c = GCH__knot_past_degree(d, false);
    if (a < 0 || c < a) return true;
    const double period = k[c] - k[a];
    for (int i = 0; i <= m + a - c - 1; ++i) {
        const double later = k[c - a + i];
        if (std::fabs(later - (k[i] + period)) <= angular) continue;
        GCH__report(89, messages.periodicity, later, k[i], period);
        return false;
    }
    return true;
}

bool GCH__b_curve(vector* result, node* curve, bool two_dimensional)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    bool valid = GCH_check_node_type(curve, B_CURVE_nt);
    if (valid) {
        auto* b = as<B_CURVE_s>(curve);
        valid = GCH_check_sense(b->sense) && GCH_check_node_type(b->nurbs, NURBS_CURVE_nt);
        if (valid) {
            const NURBS_CURVE_s& n = nurbs_of(b);
            valid = GCH_check_order(n.degree + 1) && GCH_check_dimension(n.vertex_dim + (two_dimensional ? 1 : 0)) &&
                    b_curve_vertex_count(b) && GCH__b_curve_knot_count(b) && GCH__b_curve_knots(b) &&
                    GCH__b_curve_vertices(b, out, two_dimensional) && GCH__b_curve_degeneracy(b, out);
        }
    }
    if (valid) return true;
    GCH__report(74, "Invalid B_curve $node", address(curve));
    return false;
}

namespace {
int curve_sx_verdict(vector* first, vector* second, node* curve);
}  // namespace

bool GCH__full_b_curve(vector* result, node* curve, int level)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    if (!GCH__b_curve(&out, curve, false)) {
        GCH__report(74, "Invalid B_curve $node", address(curve));
        return false;
    }
    const int state = data_of(as<B_CURVE_s>(curve))->self_int;
    if (level == 0) return true;
    if (level == 3 || state == 1 || state == 3 || (level == 2 && state == 4)) {
        vector first = null_vector, second = null_vector;
        switch (curve_sx_verdict(&first, &second, curve)) {
        case 1: return true;
        case 0:
            out = first;
            GCH__report(129, "Self intersecting B curve: $node", address(curve));
            return false;
        default:
            // A pair the intersector could not decide: the curve was not
            // tested, which is not a pass (its state stays as it was).
            out = null_vector;
            GCH__report(1, "Self-intersection of B curve $node not checked", address(curve));
            return false;
        }
    }
    if (state == 2 || (level == 1 && state == 4)) return true;
    warn("GCH__full_b_curve", "unexpected enum for curve self intersection");
    GCH__report(74, "Invalid B_curve $node", address(curve));
    return false;
}

namespace {

// Whether an open, polynomial B-curve is provably free of
// self-intersection by its control polygon alone: every leg of the polygon
// leans towards the chord from its first to its last control point by at
// least a fixed share of its length (cosine at least `monotone_share`).
// The curve's derivative is a positive combination of the legs, so its
// component along the chord is at least that share of its length: points
// t1 < t2 of the curve are at least that share of the arc between them
// apart, and two points within the linear resolution of each other are
// neighbours along the curve, never a crossing. A rational, periodic or
// closed curve, or one whose data does not hold its vertices, is left to
// the tree.
constexpr double monotone_share = 0.1;

bool b_curve_monotone(node* curve)
{
    const NURBS_CURVE_s* n = QTP__polynomial_curve(curve);
    if (n == nullptr || n->closed || n->degree < 1) return false;
    const int count = n->n_vertices;
    const double* v = n->bspline_vertices->vertices;
    const auto point = [v](int i) { return vector{v[3 * i], v[3 * i + 1], v[3 * i + 2]}; };
    const vector chord = point(count - 1) - point(0);
    const double chord_length = length_of(chord);
    if (!(chord_length > RES_linear()) || !std::isfinite(chord_length)) return false;
    for (int i = 0; i + 1 < count; ++i) {
        const vector leg = point(i + 1) - point(i);
        if (!(dot(leg, chord) >= monotone_share * length_of(leg) * chord_length)) return false;
    }
    return true;
}

// The shapes of the B-curves the walk last found free, kept by value (no
// node is referred to), so that a curve that is one of them moved
// elsewhere (the top and bottom rings of a prism) takes its verdict without
// a walk of its own. A curve is such a copy when its degree, counts, flags,
// knots, multiplicities and weights are the same to the bit and each
// control point, less its first, is within `copy_gap` of the other's: it
// then lies within that gap of the free curve moved by the difference of
// their first points, which meets itself nowhere. Kept per thread, the
// last `kept_shapes` of them, with the linear resolution they were found
// at, while a `GCH_curve_verdict_scope` is open.
struct curve_shape {
    int degree = 0;
    int vertex_dim = 0;
    bool periodic = false, closed = false, rational = false;
    double linear = 0.0;
    std::vector<double> knots, weights;
    std::vector<int> mults;
    std::vector<vector> offsets;  // each control point less the first
};

constexpr std::size_t kept_shapes = 8;
constexpr double copy_gap_share = 1e-4;  // of the linear resolution

thread_local std::vector<curve_shape> free_shapes;
thread_local int verdict_scopes = 0;  // scopes open on the thread

// The shape of a B-curve whose arrays hold what its counts say; false for
// any other curve.
bool shape_of(curve_shape* out, node* curve)
{
    if (DS_node_type(curve) != B_CURVE_nt) return false;
    const auto* b = as<B_CURVE_s>(curve);
    if (b->nurbs == nullptr) return false;
    const NURBS_CURVE_s& n = nurbs_of(b);
    const int dim = n.vertex_dim;
    if (dim != (n.rational ? 4 : 3) || n.n_vertices < 2 || n.n_knots < 2 || n.knots == nullptr ||
        n.knot_mult == nullptr || n.n_knots > values_held(n.knots) || n.n_knots > values_held(n.knot_mult) ||
        static_cast<long long>(n.n_vertices) * dim > values_held(n.bspline_vertices))
        return false;
    out->degree = n.degree;
    out->vertex_dim = dim;
    out->periodic = n.periodic;
    out->closed = n.closed;
    out->rational = n.rational;
    out->linear = RES_linear();
    out->knots.assign(n.knots->knots, n.knots->knots + n.n_knots);
    out->mults.assign(n.knot_mult->mult, n.knot_mult->mult + n.n_knots);
    out->weights.clear();
    out->offsets.clear();
    const double* v = n.bspline_vertices->vertices;
    vector origin{};
    for (int i = 0; i < n.n_vertices; ++i) {
        const double* p = v + static_cast<long long>(i) * dim;
        const double w = n.rational ? p[3] : 1.0;
        if (!(w > 0.0)) return false;
        if (n.rational) out->weights.push_back(w);
        const vector q{p[0] / w, p[1] / w, p[2] / w};
        if (i == 0) origin = q;
        out->offsets.push_back(q - origin);
    }
    return true;
}

bool same_shape(const curve_shape& a, const curve_shape& b)
{
    if (a.degree != b.degree || a.vertex_dim != b.vertex_dim || a.periodic != b.periodic || a.closed != b.closed ||
        a.rational != b.rational || a.linear != b.linear || a.knots != b.knots || a.mults != b.mults ||
        a.weights != b.weights || a.offsets.size() != b.offsets.size())
        return false;
    const double gap = copy_gap_share * a.linear;
    for (std::size_t i = 0; i < a.offsets.size(); ++i) {
        const vector d = a.offsets[i] - b.offsets[i];
        if (!(dot(d, d) <= gap * gap)) return false;
    }
    return true;
}

bool copy_of_a_free_curve(const curve_shape& shape)
{
    return verdict_scopes > 0 && std::any_of(free_shapes.begin(), free_shapes.end(),
                       [&](const curve_shape& known) { return same_shape(known, shape); });
}

void remember_free(curve_shape&& shape)
{
    if (verdict_scopes <= 0) return;
    if (free_shapes.size() >= kept_shapes) free_shapes.erase(free_shapes.begin());
    free_shapes.push_back(std::move(shape));
}

}  // namespace

GCH_curve_verdict_scope::GCH_curve_verdict_scope() { ++verdict_scopes; }

GCH_curve_verdict_scope::~GCH_curve_verdict_scope()
{
    if (--verdict_scopes <= 0) {
        verdict_scopes = 0;
        free_shapes.clear();
    }
}

namespace {

// The walk of `GCH__check_curve_sx`: 0 a self-intersection found, 1 none
// and every pair decided, 2 none found but some pair left undecided.
int curve_sx_verdict(vector* first, vector* second, node* curve)
{
    if (b_curve_monotone(curve)) {
        store_self_int(curve, 2);
        return 1;
    }
    // A shape is only looked for, or kept, within a verdict scope.
    curve_shape shape;
    const bool shaped = verdict_scopes > 0 && shape_of(&shape, curve);
    if (shaped && copy_of_a_free_curve(shape)) {
        store_self_int(curve, 2);
        return 1;
    }
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    const int closure = QCU_classify_curve(curve);
    vector first_scratch = null_vector, second_scratch = null_vector;
    const bool b_curve = DS_node_type(curve) == B_CURVE_nt;
    walk_context w{curve,
                   !b_curve || as<B_CURVE_s>(curve)->sense != '-',
                   space.range,
                   closure == QCU_periodic || closure == QCU_closed,
                   first != nullptr ? first : &first_scratch,
                   second != nullptr ? second : &second_scratch};

    CNS_tree_t tree = CNS_build_curve_tree(curve, CNS_tree_curve_alias);
    if (tree == nullptr || *tree == nullptr) {
        w.undecided = true;
    } else {
        const CNS_tree& t = **tree;
        const int leaves = leaves_held(t);
        for (int i = 0; i < leaves; ++i) {
            const tree_leaf outer = leaf_of(t, i);
            for (int j = i + 1; j < leaves; ++j) check_leaf(w, i, outer, j, leaf_of(t, j));
        }
    }
    if (!w.free) store_self_int(curve, 3);
    else if (!w.undecided) store_self_int(curve, 2);
    if (w.free && !w.undecided && shaped) remember_free(std::move(shape));
    return !w.free ? 0 : (w.undecided ? 2 : 1);
}

}  // namespace

bool GCH__check_curve_sx(vector* first, vector* second, node* curve)
{
    return curve_sx_verdict(first, second, curve) != 0;
}

int GCH__curve_sx_verdict(vector* first, vector* second, node* curve)
{
    return curve_sx_verdict(first, second, curve);
}

// ---------------------------------------------------------------------------
// Composite curves
// ---------------------------------------------------------------------------

bool GCH__cpc(vector* result, node* cpc)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    bool valid = GCH_check_node_type(cpc, CPC_nt);
    if (valid) {
        auto* c = as<CPC_s>(cpc);
        valid = GCH_check_sense(c->sense);
        if (valid && c->bezier != nullptr && !GCH__bezier_curve(&out, reinterpret_cast<node*>(c->bezier))) {
            GCH__report(77, "Invalid cpc $node", address(cpc));
            return false;
        }
        if (valid && c->bspline != nullptr) valid = GCH__bspline_curve(&out, reinterpret_cast<node*>(c->bspline));
    }
    if (valid) return true;
    GCH__report(77, "Invalid cpc $node", address(cpc));
    return false;
}

bool GCH__full_cpc(vector* result, node* cpc, int level)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    bool valid = GCH__cpc(&out, cpc);
    if (valid) {
        auto* c = as<CPC_s>(cpc);
        if (c->bezier != nullptr) valid = GCH__full_bezier_curve(&out, reinterpret_cast<node*>(c->bezier), level);
        if (valid && c->bezier != nullptr && c->bspline != nullptr) valid = GCH__cpc_consistency(&out, cpc);
    }
    if (valid) return true;
    GCH__report(78, "Invalid cpc $node", address(cpc));
    return false;
}

bool GCH__bezier_curve(vector* result, node* form)
{
    vector scratch{};
    result_slot(result, scratch);
    bool valid = GCH_check_node_type(form, BEZIER_CURVE_nt);
    if (valid) {
        const auto* b = as<BEZIER_CURVE_s>(form);
        valid = GCH_check_count(b->segment_count) && segments_held(b) && GCH_check_order(b->order) &&
                GCH_check_dimension(b->vertex_dimension) && GCH_check_flag(b->check);
    }
    if (valid) return true;
    GCH__report(79, "Invalid bezier curve $node", address(form));
    return false;
}

bool GCH__full_bezier_curve(vector* result, node* form, int level)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    bool valid = GCH__bezier_curve(&out, form);
    if (valid) {
        auto* b = as<BEZIER_CURVE_s>(form);
        for (int i = 1; i < b->segment_count && valid; ++i)
            valid = GCH__segments_continuous(&out, b->segment[i - 1], b->segment[i], b->order, b->vertex_dimension);
    }
    if (valid) {
        if (level != 0)
            warn("GCH__full_bezier_curve", "Old style parametric geometry: can't do SX checking any more");
        return true;
    }
    GCH__report(80, "Invalid bezier curve $node", address(form));
    return false;
}

bool GCH__bspline_curve(vector* result, node* form)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    bool valid = GCH_check_node_type(form, BSPLINE_CURVE_nt);
    if (valid) {
        const auto* b = as<BSPLINE_CURVE_s>(form);
        valid = GCH_check_order(b->order) && GCH_check_dimension(b->vertex_dimension) &&
                GCH__vertex_count(b->vertex_count, b->order) && bspline_vertices_held(b) && bspline_knot_count(b) &&
                bspline_knots_valid(b->knot_vector->knots, b->knot_vector->knot_count, b->knot_vector->periodic,
                                    b->order) &&
                bspline_vertices_valid(out, b);
    }
    if (valid) return true;
    GCH__report(90, "Invalid bspline curve $node", address(form));
    return false;
}

bool GCH__cpc_consistency(vector* result, node* cpc)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    auto* c = as<CPC_s>(cpc);
    const BEZIER_CURVE_s* stored = c->bezier;
    const BSPLINE_CURVE_s* form = c->bspline;
    // Both forms are read through their counts: those must fit their arrays
    // even when the forms' own checks were not run first.
    bool valid = stored != nullptr && form != nullptr && form->knot_vector != nullptr &&
                 segments_held(stored) && bspline_vertices_held(form) && bspline_knot_count(form);
    if (valid) {
        BSPLINE_CURVE_s* copy = GDS_create_bspline_curve(form->vertex_dimension, form->order, form->vertex_count,
                                                         form->bspline_vertices->vertices, form->knot_vector->knots,
                                                         form->knot_vector->periodic, DS_temporary);
        CPC_s* work = GDS_create_cpc(nullptr, copy, DS_temporary);
        CNS_temporary_geometry work_guard(work);
        valid = SPL_complete_cpc(work) && work->bezier != nullptr;
        const BEZIER_CURVE_s* built = work->bezier;
        valid = valid && built->vertex_dimension == stored->vertex_dimension &&
                built->segment_count == stored->segment_count && built->order == stored->order;
        for (int i = 0; i < stored->segment_count && valid; ++i)
            valid = GCH__segment_consistency(&out, stored->segment[i], as<BASIC_SEGMENT_s>(built->segment[i]),
                                             stored->vertex_dimension, stored->order, {0.0, 1.0});
    }
    if (valid) return true;
    GCH__report(81, "Inconsistent representations");
    return false;
}

bool GCH__segment_consistency(vector* result, node* stored, const BASIC_SEGMENT_s* built, int dimension, int order,
                              interval range)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    if (!GCH_check_order(order) || !GCH_check_dimension(dimension) ||
        !segment_values_held(reinterpret_cast<const node*>(built), order, dimension)) {
        GCH__report(81, "Inconsistent representations");
        return false;
    }
    return segment_consistency(out, stored, built, dimension, order, range, 0);
}

bool GCH__segments_continuous(vector* result, node* segment, node* next, int order, int dimension)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    bool valid = GCH_check_order(order) && GCH_check_dimension(dimension);
    const double* last = valid ? leaf_vertices_at(segment, 1.0, order, dimension) : nullptr;
    const double* first = last != nullptr ? leaf_vertices_at(next, 0.0, order, dimension) : nullptr;
    valid = first != nullptr;
    if (valid) {
        double w_p = 1.0, w_q = 1.0;
        const vector p = control_point(last, order - 1, dimension, &w_p);
        const vector q = control_point(first, 0, dimension, &w_q);
        valid = GCH__points_coincide(p, q) && (dimension == 3 || std::fabs(w_p - w_q) <= RES_angular());
        if (!valid) out = q;
    }
    if (valid) return true;
    GCH__report(69, "Discontinuous segments $node and $node", address(segment), address(next));
    return false;
}

bool GCH__basic_segment(vector* result, node* segment, int vertex_count, int dimension)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    bool valid = GCH_check_node_type(segment, BASIC_SEGMENT_nt) && GCH_check_dimension(dimension);
    if (valid) {
        const auto* s = as<BASIC_SEGMENT_s>(segment);
        valid = GCH__box(s->segment_box, 0) && (is_null(s->t_length) || GCH_check_length(s->t_length)) &&
                segment_values_held(segment, vertex_count, dimension);
    }
    const double* values = valid ? as<BASIC_SEGMENT_s>(segment)->bezier_vertices : nullptr;
    if (valid && dimension == 4) {
        for (int k = 0; k < vertex_count && valid; ++k) {
            const double weight = values[4 * k + 3];
            // Set before the test: a trapped fault does not come back.
            out = std::fabs(weight) > RES_angular() ? control_point(values, k, 4) : null_vector;
            valid = GCH_check_weight(weight);
        }
        if (valid) out = null_vector;
    }
    if (valid) {
        for (int k = 0; k < vertex_count && valid; ++k) {
            const vector p = control_point(values, k, dimension);
            valid = GCH__in_safe_box(p);
            if (!valid) {
                out = p;
                GCH__report(12, "Bezier vertex outside safe box: $v", p);
            }
        }
    }
    if (valid) return true;
    GCH__report(70, "Invalid basic segment $node", address(segment));
    return false;
}

bool GCH__full_basic_segment(vector* result, node* segment, int vertex_count, int dimension)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    if (!GCH__basic_segment(&out, segment, vertex_count, dimension)) return false;
    DS_scratch_array<vector, local_segment_points> points(vertex_count);
    const double* values = as<BASIC_SEGMENT_s>(segment)->bezier_vertices;
    for (int k = 0; k < vertex_count; ++k) points.data()[k] = control_point(values, k, dimension);
    return GCH__end_chords(&out, points.data(), vertex_count, 1);
}

bool GCH__super_segment(vector* result, node* segment)
{
    vector scratch{};
    result_slot(result, scratch);
    bool valid = GCH_check_node_type(segment, SUPER_SEGMENT_nt);
    if (valid) {
        const auto* s = as<SUPER_SEGMENT_s>(segment);
        valid = DS_type_in_class(DS_node_type(s->first), SEGMENT_cl) &&
                DS_type_in_class(DS_node_type(s->last), SEGMENT_cl) && GCH_check_split_parm(s->split);
    }
    if (valid) return true;
    GCH__report(71, "Invalid super segment $node", address(segment));
    return false;
}

bool GCH__end_chords(vector* result, const vector* points, int count, int stride)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    if (count < 2) return true;
    return GCH_check_chord(out, points[0], points[stride]) &&
           GCH_check_chord(out, points[(count - 2) * stride], points[(count - 1) * stride]);
}

bool GCH__paracurve(node*)
{
    warn("GCH__paracurve", "Old style parametric geometry code deleted from checker");
    return true;
}

// ---------------------------------------------------------------------------
// Self-intersection state, shared with the SP-curve checks
// ---------------------------------------------------------------------------

void GCH__store_self_int(node* curve, int state) { store_self_int(curve, state); }

GCH_curve_sx_faults& GCH__curve_sx_faults()
{
    static GCH_curve_sx_faults faults;
    return faults;
}
