// REL_EST_PARM_CU_UTILS: start parameters for relaxing a point onto a
// composite, PE or SP-curve.
//
// Composite and PE curves carry trees of Bezier segments: an estimate walks
// the basic segments, projects the point onto each segment's control
// polygon, evaluates the curve at the parameter so found and keeps the
// nearest. SP-curves are estimated on the chords of their chart. No
// estimator fails its caller: what it cannot estimate is null. Segment
// trees come from files: a walk descends at most `segment_depth_limit`
// levels and skips leaves too short for their order and dimension.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/facet/ren.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "REL";
constexpr const char* file_label = "REL_EST_PARM_CU_UTILS";
constexpr int segment_depth_limit = 64;

double squared_distance(vector a, vector b)
{
    const vector d = a - b;
    return dot(d, d);
}

// One basic segment with its parameter interval.
struct segment_leaf {
    const BASIC_SEGMENT_s* segment;
    double low;
    double high;
};

// The basic segments of a tree in parameter order; a super segment splits
// its interval at its split value. Branches deeper than the limit, and
// nodes of other types, are left out.
void collect_leaves(std::vector<segment_leaf>& leaves, const node* tree, double low, double high, int depth)
{
    if (tree == nullptr || depth > segment_depth_limit) return;
    const int type = DS_node_type(tree);
    if (type == BASIC_SEGMENT_nt) {
        leaves.push_back({reinterpret_cast<const BASIC_SEGMENT_s*>(tree), low, high});
    } else if (type == SUPER_SEGMENT_nt) {
        const auto* super = reinterpret_cast<const SUPER_SEGMENT_s*>(tree);
        collect_leaves(leaves, super->first, low, super->split, depth + 1);
        collect_leaves(leaves, super->last, super->split, high, depth + 1);
    }
}

// The Cartesian control points of a leaf into `points`; false for a leaf
// shorter than its order and dimension.
bool control_points(std::vector<vector>& points, const BASIC_SEGMENT_s* segment, int order, int dim)
{
    if (order < 1 || dim < 3 || dim > 4 || DS_variable_length(segment) < order * dim) return false;
    points.resize(static_cast<std::size_t>(order));
    REN_points_from_homogeneous(&points[0].x, segment->bezier_vertices, order, dim);
    return true;
}

// The running best of a walk.
struct best_estimate {
    double t = NULL_DOUBLE;
    double distance2 = 0.0;
    bool found() const { return t != NULL_DOUBLE; }
    void offer(double parameter, double d2)
    {
        if (!found() || d2 < distance2) {
            t = parameter;
            distance2 = d2;
        }
    }
};

// Estimates on one leaf: the polygon parameter mapped to [low, high] (plus
// the tree offset) and the curve's distance there. False when evaluation
// failed.
bool estimate_on_leaf(double* t, double* d2, const segment_leaf& leaf, const std::vector<vector>& polygon,
                      node* curve, vector point, double offset)
{
    const double u = REL_polygon_parm(point, polygon.data(), static_cast<int>(polygon.size()));
    *t = leaf.low + u * (leaf.high - leaf.low) + offset;
    cvec at;
    if (QCU_cvec_at_parm(&at, nullptr, 0, *t, curve) == 4) return false;
    *d2 = squared_distance(at.pvec, point);
    return true;
}

// The walk of segment tree k of a composite curve; `stopped` when a leaf
// hit the point exactly.
best_estimate walk_cpc_tree(vector point, node* curve, const BEZIER_CURVE_s* bezier, int k)
{
    best_estimate best;
    if (bezier == nullptr || k < 0 || k >= bezier->segment_count || k >= DS_variable_length(bezier)) return best;
    std::vector<segment_leaf> leaves;
    collect_leaves(leaves, bezier->segment[k], 0.0, 1.0, 0);
    std::vector<vector> polygon;
    for (int pass = 0; pass < 2 && !best.found(); ++pass) {
        for (const segment_leaf& leaf : leaves) {
            auto* segment = const_cast<BASIC_SEGMENT_s*>(leaf.segment);
            if (pass == 0) {
                const HULL_s* hull = CNS_ensure_seg_hull(segment, bezier->order, bezier->vertex_dimension);
                if (hull == nullptr || !CNS_pvec_in_hull(point, hull)) continue;
            }
            if (!control_points(polygon, leaf.segment, bezier->order, bezier->vertex_dimension)) continue;
            double t, d2;
            if (!estimate_on_leaf(&t, &d2, leaf, polygon, curve, point, k)) continue;
            if (d2 == 0.0) {
                best.t = t;
                best.distance2 = 0.0;
                return best;
            }
            best.offer(t, d2);
        }
    }
    return best;
}

const BEZIER_CURVE_s* bezier_of(node* composite)
{
    if (DS_node_type(composite) != CPC_nt) return nullptr;
    return reinterpret_cast<const CPC_s*>(composite)->bezier;
}

// The PE curve's walk over the window [low, high] (null bounds: none).
// `bounded` selects the piece's rules: no end-point offers, and the
// estimate clamped into the window.
double walk_pe_tree(vector point, PE_CURVE_s* curve, double low, double high, bool bounded)
{
    QCU_p_space_class space;
    QCU_classify_p_space(&space, reinterpret_cast<node*>(curve));
    std::vector<segment_leaf> leaves;
    collect_leaves(leaves, curve->approx, space.range.low, space.range.high, 0);
    // A PE curve's approximation is cubic Bezier segments in three dimensions.
    constexpr int order = 4, dim = 3;
    std::vector<vector> polygon;
    best_estimate best;
    bool box_held = false;
    const double tolerance2 = RES_linear_squared();
    auto window_holds = [&](const segment_leaf& leaf) {
        if (!bounded) return true;
        return !(leaf.high < low || leaf.low > high);
    };
    auto estimate = [&](const segment_leaf& leaf) {
        if (!control_points(polygon, leaf.segment, order, dim)) return;
        const double u = REL_polygon_parm(point, polygon.data(), order);
        double t = leaf.low + u * (leaf.high - leaf.low);
        if (bounded) t = std::clamp(t, low, high);
        cvec at;
        if (QCU_cvec_at_parm(&at, nullptr, 0, t, reinterpret_cast<node*>(curve)) == 4) return;
        best.offer(t, squared_distance(at.pvec, point));
    };
    bool stopped = false;
    for (const segment_leaf& leaf : leaves) {
        if (!window_holds(leaf)) continue;
        if (COI_pvec_in_box(point, leaf.segment->segment_box, NULL_DOUBLE)) {
            box_held = true;
            estimate(leaf);
        } else if (!box_held && !bounded && control_points(polygon, leaf.segment, order, dim)) {
            // The nearer end of the polygon (the last on a tie).
            const double first = squared_distance(polygon.front(), point);
            const double last = squared_distance(polygon.back(), point);
            const bool take_last = last <= first;
            const double d2 = take_last ? last : first;
            if (!best.found() || d2 < best.distance2) best.offer(take_last ? leaf.high : leaf.low, d2);
        }
        if (best.found() && best.distance2 < tolerance2) {
            stopped = true;
            break;
        }
    }
    if (!stopped && !box_held) {
        for (const segment_leaf& leaf : leaves) {
            if (!window_holds(leaf)) continue;
            const double r = best.found() ? best.distance2 : NULL_DOUBLE;
            const bool near = bounded ? REL_point_near_box(leaf.segment->segment_box, r, point)
                                      : MAT_point_near_box(leaf.segment->segment_box,
                                                           r == NULL_DOUBLE ? NULL_DOUBLE : std::sqrt(r), point);
            if (near) estimate(leaf);
            if (best.found() && best.distance2 < tolerance2) break;
        }
    }
    return best.t;
}

// One chord step of the SP-curve estimate: true when it replaced the best
// and lies within 10 angular precisions of the curve.
bool est_parm_on_sp_chord(best_estimate& best, vector* best_point, vector A, vector B, double ta, double tb,
                          node* curve, vector point)
{
    cvec end;
    if (vector_is_null(A)) {
        if (QCU_cvec_at_parm(&end, nullptr, 0, ta, curve) == 4) {
            ERR_report(module_name, file_label, "est_parm_on_sp_chord", ERR_warning, 0,
                       "Failure to evaluate cvec - chord start");
            return false;
        }
        A = end.pvec;
    }
    if (vector_is_null(B)) {
        if (QCU_cvec_at_parm(&end, nullptr, 0, tb, curve) == 4) {
            ERR_report(module_name, file_label, "est_parm_on_sp_chord", ERR_warning, 0,
                       "Failure to evaluate cvec - chord end");
            return false;
        }
        B = end.pvec;
    }
    double t;
    vector q;
    REL_est_parm_on_chord(&t, &q, A, B, ta, tb, curve, point, 0);
    if (t == NULL_DOUBLE || vector_is_null(q)) return false;
    const double d2 = squared_distance(point, q);
    if (best.found() && d2 >= best.distance2) return false;
    best.t = t;
    best.distance2 = d2;
    *best_point = q;
    return d2 < 100.0 * RES_angular_squared();
}

}  // namespace

double REL_polygon_parm(vector point, const vector* polygon, int n)
{
    // A one-point polygon (an order-1 segment from a file) has no leg.
    if (n < 2) return 0.0;
    double best_d2 = 0.0, best_position = 0.0;
    for (int k = 0; k + 1 < n; ++k) {
        const vector D = polygon[k + 1] - polygon[k];
        const vector w = point - polygon[k];
        const double DD = dot(D, D), wD = dot(w, D);
        double d2, position;
        if (DD <= RES_linear_squared() || wD <= 0.0) {
            d2 = dot(w, w);
            position = k;
        } else if (DD <= wD) {
            d2 = squared_distance(point, polygon[k + 1]);
            position = k + 1;
        } else {
            d2 = dot(w, w) - wD * wD / DD;
            position = k + wD / DD;
        }
        if (k == 0 || d2 < best_d2) {
            best_d2 = d2;
            best_position = position;
        }
    }
    return best_position / (n - 1);
}

bool REL_point_near_box(const box& b, double r, vector point)
{
    if (r == NULL_DOUBLE) return true;
    const double tolerance2 = RES_linear_squared();
    const double p[3] = {point.x, point.y, point.z};
    const interval axes[3] = {b.x, b.y, b.z};
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        double e = 0.0;
        if (p[i] < axes[i].low) e = axes[i].low - p[i];
        else if (p[i] > axes[i].high) e = p[i] - axes[i].high;
        if (e * e - r > tolerance2) return false;
        sum += e * e;
    }
    return sum - r <= tolerance2;
}

double REL_est_parm_on_cpc_tree(vector point, node* composite, int k)
{
    return walk_cpc_tree(point, composite, bezier_of(composite), k).t;
}

double REL_est_parm_on_cpc(vector point, CPC_s* curve)
{
    const BEZIER_CURVE_s* bezier = curve->bezier;
    if (bezier == nullptr) return NULL_DOUBLE;
    best_estimate best;
    const int trees = std::min(static_cast<int>(bezier->segment_count), DS_variable_length(bezier));
    for (int k = 0; k < trees; ++k) {
        const best_estimate on_tree = walk_cpc_tree(point, reinterpret_cast<node*>(curve), bezier, k);
        if (on_tree.found()) best.offer(on_tree.t, on_tree.distance2);
    }
    return best.t;
}

double REL_est_parm_on_pe_curve(vector point, PE_CURVE_s* curve)
{
    return walk_pe_tree(point, curve, NULL_DOUBLE, NULL_DOUBLE, false);
}

double REL_est_parm_on_bounded_pe_curve(vector point, const cvec* start, const cvec* end)
{
    const double low = std::min(start->t, end->t), high = std::max(start->t, end->t);
    return walk_pe_tree(point, reinterpret_cast<PE_CURVE_s*>(start->curve), low, high, true);
}

REL_cu_est_s* REL_est_parm_basic_seg(REL_cu_est_s* record, node* curve, BASIC_SEGMENT_s* segment, vector point,
                                     double t0, double t1)
{
    if (DS_node_type(curve) != PE_CURVE_nt) {
        ERR_report(module_name, file_label, "REL_est_parm_basic_seg", ERR_mild_internal, 0,
                   "Unexpected curve type $node", curve);
        REL_init_cu_est(record, nullptr, nullptr, null_vector, null_vector, NULL_DOUBLE, REL_no_chart_index, nullptr,
                        REL_no_chart_index, false);
        return record;
    }
    std::vector<vector> polygon;
    double parm = NULL_DOUBLE;
    if (control_points(polygon, segment, 4, 3)) parm = t0 + REL_polygon_parm(point, polygon.data(), 4) * (t1 - t0);
    return REL_init_cu_est(record, curve, nullptr, point, point, parm, REL_no_chart_index, nullptr, 2, false);
}

REL_cu_est_s* REL_est_parm_on_sp_curve(REL_cu_est_s* record, vector point, vector estimate, SP_CURVE_s* curve,
                                       int level)
{
    CNS_sp_ensure_chart(curve);
    node* c = reinterpret_cast<node*>(curve);
    REL_init_cu_est(record, c, nullptr, point, estimate, NULL_DOUBLE, REL_no_chart_index, nullptr, 2, false);
    const SP_CHART_s* chart = curve->chart;
    if (chart == nullptr) return record;
    const int n = std::min(chart->chart_count, DS_variable_length(chart));
    if (n < 2) return record;
    const hvec* points = GDS_hvecs(const_cast<DS_hvec_data*>(chart->hvec));
    best_estimate best;
    vector best_point = null_vector;
    const int parts = level <= 0 ? 1 : 10 * level;
    auto try_chord = [&](int k) {
        const hvec& a = points[k];
        const hvec& b = points[k + 1];
        vector from = a.pvec;
        double t_from = a.t;
        for (int part = 1; part <= parts; ++part) {
            vector to = b.pvec;
            double t_to = b.t;
            if (part < parts) {
                t_to = a.t + (b.t - a.t) * part / parts;
                cvec inner;
                to = QCU_cvec_at_parm(&inner, nullptr, 0, t_to, c) == 4 ? null_vector : inner.pvec;
            }
            if (est_parm_on_sp_chord(best, &best_point, from, to, t_from, t_to, c, point)) return true;
            from = to;
            t_from = t_to;
        }
        return false;
    };
    bool success = try_chord(n - 2);
    for (int k = 0; !success && k < n - 2; ++k) success = try_chord(k);
    record->parm = best.t;
    if (success) record->estimate_pvec = best_point;
    return record;
}

void REL_est_parm_on_chord(double* t, vector* q, vector A, vector B, double ta, double tb, node* curve,
                           vector point, int depth)
{
    const double tolerance = RES_linear();
    const vector chord = B - A;
    const double L = std::sqrt(dot(chord, chord));
    if (L <= tolerance) {
        *t = ta;
        *q = A;
        return;
    }
    const double s = dot(point - A, chord) / L;
    if (std::fabs(s) <= tolerance || s <= 0.0) {
        *t = ta;
        *q = A;
        return;
    }
    if (std::fabs(s - L) <= tolerance || s > L) {
        *t = tb;
        *q = B;
        return;
    }
    const double tm = ta + (tb - ta) * s / L;
    cvec at;
    const vector Q = QCU_cvec_at_parm(&at, nullptr, 0, tm, curve) == 4 ? null_vector : at.pvec;
    if (depth == 0 && !vector_is_null(Q)) {
        const double s2 = dot(Q - A, chord) / L;
        const double U = std::fabs(s - s2);
        if (U > L / 8.0 || U > s / 2.0 || U > (L - s) / 2.0) {
            if (s <= s2)
                REL_est_parm_on_chord(t, q, A, Q, ta, tm, curve, point, 1);
            else
                REL_est_parm_on_chord(t, q, Q, B, tm, tb, curve, point, 1);
            return;
        }
    }
    *t = tm;
    *q = Q;
}
