// Marking explained leaves of the phase-3 tree: a found curve is walked in
// the control surface's parameter space, step by step between chart
// points, and every open leaf a step meets is marked explained; periodic
// seams and degenerate sides of the parameter space turn a step into
// point items, which mark only the leaves holding them.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"
#include "kernel/solve/mar.h"

namespace {
bool is_set(double value) { return value != NULL_DOUBLE; }

struct walker {
    int n_points = 0;
    double step_u[2]{NULL_DOUBLE, NULL_DOUBLE};
    double step_v[2]{NULL_DOUBLE, NULL_DOUBLE};
    double point_u[2]{NULL_DOUBLE, NULL_DOUBLE};
    double point_v[2]{NULL_DOUBLE, NULL_DOUBLE};
    QSU_p_space_class space{};
    node* control = nullptr;
    interval u_range = null_interval;
    interval v_range = null_interval;
    ISS3_tree_node* tree = nullptr;
};

void set_up_walker(walker* w, ISS_stack* stack, node* control, ISS3_tree_node* tree)
{
    QSU_classify_p_space(&w->space, control);
    w->control = control;
    ISS2_surface_ranges(&w->u_range, &w->v_range, stack, control);
    w->tree = tree;
}

bool explained(const ISS3_tree_node* tree) { return tree == nullptr || tree->state != 0; }

// Parameters of the point on the control surface, from the given ones
// where set; false when it cannot be parameterised.
bool parameters_of(double* u, double* v, node* control, vector point, double u_given, double v_given)
{
    svec s{control, point, u_given, v_given};
    if (QSU_parameterise_svec(&s) != 0 || !is_set(s.u) || !is_set(s.v)) return false;
    *u = s.u;
    *v = s.v;
    return true;
}

void set_step_end(walker* w, int end, vector point, double u_given, double v_given)
{
    double u = 0.0, v = 0.0;
    if (!parameters_of(&u, &v, w->control, point, u_given, v_given)) return;
    w->step_u[end] = u;
    w->step_v[end] = v;
}

void set_walker_step(walker* w, const hvec& first, const hvec& second, int index)
{
    set_step_end(w, 0, first.pvec, first.u[index], first.v[index]);
    set_step_end(w, 1, second.pvec, second.u[index], second.v[index]);
}

// An end of the step at a point of a marched curve: its svec on the
// control surface, read from what the curve carries where it can (an
// SP-curve's own parameters, say, which a bare point at a pole or an apex
// has not), then parameterised; a failure leaves the end null.
void set_step_end_from_cvec(walker* w, int end, cvec* point)
{
    w->step_u[end] = w->step_v[end] = NULL_DOUBLE;
    svec s{w->control, point->pvec, NULL_DOUBLE, NULL_DOUBLE};
    if (QCS_svec_from_cvec(&s, w->control, point) == 2) return;
    set_step_end(w, end, s.pvec, s.u, s.v);
}

void set_walker_step_from_cvec(walker* w, cvec* previous, cvec* point)
{
    if (is_set(w->step_u[1])) {
        w->step_u[0] = w->step_u[1];
        w->step_v[0] = w->step_v[1];
    } else {
        set_step_end_from_cvec(w, 0, previous);
    }
    set_step_end_from_cvec(w, 1, point);
}

void add_point(walker* w, double u, double v)
{
    if (w->n_points >= 2) return;
    w->point_u[w->n_points] = u;
    w->point_v[w->n_points] = v;
    ++w->n_points;
}

bool split_step_at_seams(walker* w)
{
    const double angular = RES_angular();
    w->n_points = 0;
    // Degenerate sides: the first side an end of the step lies on makes
    // the step's one point item, which keeps that end's other parameter.
    struct side {
        int cls;
        double value;
        bool in_u;
    };
    const side sides[4] = {{w->space.u_start, w->space.u.low, true},
                           {w->space.u_end, w->space.u.high, true},
                           {w->space.v_start, w->space.v.low, false},
                           {w->space.v_end, w->space.v.high, false}};
    for (const side& s : sides) {
        if (s.cls != QSU_degenerate || !is_set(s.value)) continue;
        const double* along = s.in_u ? w->step_u : w->step_v;
        const double* across = s.in_u ? w->step_v : w->step_u;
        for (int end = 0; end < 2; ++end) {
            if (!is_set(along[end]) || std::fabs(along[end] - s.value) > angular) continue;
            const double other = across[end];
            if (s.in_u)
                add_point(w, s.value, other);
            else
                add_point(w, other, s.value);
            return true;
        }
    }
    if (!is_set(w->step_u[0]) || !is_set(w->step_u[1]) || !is_set(w->step_v[0]) || !is_set(w->step_v[1]))
        return true;
    // Periodic directions: bring the step into the working range.
    const double u_period = w->space.u.high - w->space.u.low;
    const double v_period = w->space.v.high - w->space.v.low;
    const bool u_periodic = w->space.u_start == QSU_periodic && is_set(w->u_range.low) && u_period > 0.0;
    const bool v_periodic = w->space.v_start == QSU_periodic && is_set(w->v_range.low) && v_period > 0.0;
    if (u_periodic && ISS3_shift_into_period(&w->step_u[0], &w->step_u[1], w->u_range.low, w->u_range.high, u_period))
        return true;
    if (v_periodic && ISS3_shift_into_period(&w->step_v[0], &w->step_v[1], w->v_range.low, w->v_range.high, v_period))
        return true;
    // Seams: a range one whole period wide meets itself; an end on one end
    // of it also lies on the other.
    const bool u_seam = u_periodic && std::fabs((w->u_range.high - w->u_range.low) - u_period) <= angular;
    const bool v_seam = v_periodic && std::fabs((w->v_range.high - w->v_range.low) - v_period) <= angular;
    auto twin = [angular](double x, interval r, bool* moved) {
        if (std::fabs(x - r.low) <= angular) {
            *moved = true;
            return r.high;
        }
        if (std::fabs(x - r.high) <= angular) {
            *moved = true;
            return r.low;
        }
        return x;
    };
    for (int end = 0; end < 2; ++end) {
        bool moved = false;
        const double u = u_seam ? twin(w->step_u[end], w->u_range, &moved) : w->step_u[end];
        const double v = v_seam ? twin(w->step_v[end], w->v_range, &moved) : w->step_v[end];
        if (moved) add_point(w, u, v);
    }
    return false;
}

// The tests of the tree searches. A node looked at in this pass and
// rejected carries the pass number; one accepted with children the pass
// number minus 1 (its children are searched without testing it again).
template <class Test>
bool pass_test(ISS3_tree_node* n, int mark, Test&& test)
{
    if (n->state != 0 || n->pass == mark) return false;
    if (n->pass == mark - 1) return true;
    if (!test(n)) return false;
    if (n->first_child != nullptr || n->second_child != nullptr) n->pass = mark - 1;
    return true;
}

bool leaf_crossed_by_step(ISS3_tree_node* n, void* value, int mark)
{
    const auto* w = static_cast<const walker*>(value);
    return pass_test(n, mark, [w](const ISS3_tree_node* t) {
        const double first[2] = {w->step_u[0], w->step_v[0]};
        const double second[2] = {w->step_u[1], w->step_v[1]};
        return ISS3_segment_meets_box(first, second, t->u_low, t->u_high, t->v_low, t->v_high);
    });
}

bool leaf_holds_point(ISS3_tree_node* n, void* value, int mark)
{
    const auto* w = static_cast<const walker*>(value);
    return pass_test(n, mark, [w](const ISS3_tree_node* t) {
        for (int i = 0; i < w->n_points; ++i)
            if (ISS2_parms_in_ranges(w->point_u[i], w->point_v[i], {t->u_low, t->u_high}, {t->v_low, t->v_high},
                                     w->control))
                return true;
        return false;
    });
}

// Marks explained every open leaf the test accepts, in one pass.
void mark_leaves(walker* w, ISS3_marked_test test)
{
    // Each search is a pass of its own, numbered from the root's stamp at
    // its start; every leaf found is spent at once and never found again.
    while (!explained(w->tree)) {
        ISS3_tree_node* leaf = ISS__find_marked_leaf(w->tree, test, w, w->tree->pass + 3, 0);
        if (leaf == nullptr) return;
        leaf->state = ISS3_spent;
        ISS__propagate_tree_mark(leaf, ISS3_exhausted);
    }
}

void mark_leaves_of_step(walker* w)
{
    if (!split_step_at_seams(w)) mark_leaves(w, leaf_crossed_by_step);
    if (w->n_points > 0) mark_leaves(w, leaf_holds_point);
}

node* control_of(ISS_stack* stack, bool control_is_1)
{
    return control_is_1 ? stack->top->surface_1 : stack->top->surface_2;
}

void mark_limit_step(walker* w, LIMIT_s* limit, int index)
{
    if (iss_march::limit_type(limit) != 'T') return;
    const hvec* first = iss_march::first_hvec(limit);
    const hvec* second = iss_march::second_hvec(limit);
    if (first == nullptr || second == nullptr) return;
    set_walker_step(w, *first, *second, index);
    mark_leaves_of_step(w);
}

void mark_by_march(walker* w, cvec* start, cvec* end)
{
    MAR_result result{};
    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 0};
    MAR_buffer_request request{};
    request.parameters = 1;
    double* parameters = nullptr;
    vector* points = MAR_buffer_control(&result, start, end, &controls, &request, &parameters);
    if (points == nullptr) return;
    struct Freed {
        vector* points;
        ~Freed() { DS_free(points); }
    } freed{points};
    auto at = [&](int i) {
        return cvec{start->curve, points[i], parameters != nullptr ? parameters[i] : NULL_DOUBLE};
    };
    for (int i = 1; i <= result.n_steps && !explained(w->tree); ++i) {
        cvec previous = at(i - 1), point = at(i);
        set_walker_step_from_cvec(w, &previous, &point);
        mark_leaves_of_step(w);
    }
}
}  // namespace

bool ISS3_segment_meets_box(const double first[2], const double second[2], double u_low, double u_high,
                            double v_low, double v_high)
{
    if ((first[0] < u_low && second[0] < u_low) || (first[0] > u_high && second[0] > u_high) ||
        (first[1] < v_low && second[1] < v_low) || (first[1] > v_high && second[1] > v_high))
        return false;
    const double angular = RES_angular();
    const double du = second[0] - first[0], dv = second[1] - first[1];
    if (std::fabs(du) <= angular || std::fabs(dv) <= angular) return true;
    auto v_at = [&](double u) { return first[1] + (u - first[0]) * dv / du; };
    auto u_at = [&](double v) { return first[0] + (v - first[1]) * du / dv; };
    auto within = [](double x, double low, double high) { return x >= low && x <= high; };
    return within(v_at(u_low), v_low, v_high) || within(v_at(u_high), v_low, v_high) ||
           within(u_at(v_low), u_low, u_high) || within(u_at(v_high), u_low, u_high);
}

bool ISS3_shift_into_period(double* first, double* second, double low, double high, double period)
{
    const double tol = RES_angular();
    const double half = 0.5 * period;
    auto outside = [&](double x) { return x < low - tol || x > high + tol; };
    auto at_end = [&](double x) { return std::fabs(x - low) <= tol || std::fabs(x - high) <= tol; };
    auto other_end = [&](double x) { return std::fabs(x - low) <= tol ? high : low; };
    for (double* x : {first, second})
        if (*x < low - tol && *x + period <= high + tol) *x += period;
    auto both_outside = [&] { return outside(*first) && outside(*second); };
    if (std::fabs(*first - *second) <= half) return both_outside();
    auto shorten = [&](double* anchor, double* moved) {
        if (!outside(*moved)) return false;
        // Within half a period of a range end, on either side of it.
        if (std::fabs(*anchor - low) <= half) {
            *moved -= period;
            return true;
        }
        if (std::fabs(high - *anchor) <= half) {
            *moved += period;
            return true;
        }
        return false;
    };
    if (shorten(first, second) || shorten(second, first)) return both_outside();
    if (at_end(*first)) {
        *first = other_end(*first);
        return both_outside();
    }
    if (at_end(*second)) {
        *second = other_end(*second);
        return both_outside();
    }
    return true;
}

int ISS__mark_tree_along_piece(ISS3_tree_node* tree, ISS_stack* stack, cvec* start, cvec* end, int flag)
{
    if (explained(tree) || start == nullptr || end == nullptr) return 0;
    walker w;
    node* control = control_of(stack, flag != 0);
    set_up_walker(&w, stack, control, tree);
    INTERSECTION_s* curve = iss_march::as_intersection(start->curve);
    int index = -1;
    if (curve != nullptr) {
        if (curve->surface[0] == control)
            index = 0;
        else if (curve->surface[1] == control)
            index = 1;
    }
    if (index < 0) {
        mark_by_march(&w, start, end);
        return 0;
    }
    CHART_s* chart = QCU_ensure_chart(curve);
    const int n = iss_march::chart_count(chart);
    const hvec* h = n > 0 ? GDS_hvecs(chart->hvec) : nullptr;
    for (int i = 1; i < n && !explained(tree); ++i) {
        set_walker_step(&w, h[i - 1], h[i], index);
        mark_leaves_of_step(&w);
    }
    mark_limit_step(&w, curve->start, index);
    mark_limit_step(&w, curve->end, index);
    return 0;
}

void ISS3_mark_leaves_of_results(ISS3_tree_node* tree, ISS_stack* stack, ISS_results* results, bool control_is_1)
{
    if (explained(tree)) return;
    for (ISS_segment* piece = &results->first; piece != nullptr && piece->start != nullptr; piece = piece->next)
        ISS__mark_tree_along_piece(tree, stack, piece->start, piece->end, control_is_1 ? 1 : 0);
    if (results->isolated_points == nullptr) return;
    walker w;
    set_up_walker(&w, stack, control_of(stack, control_is_1), tree);
    for (ISS_svec_pair* p = results->isolated_points; p != nullptr && !explained(tree); p = p->next) {
        svec* s = control_is_1 ? p->svec_1 : p->svec_2;
        if (s == nullptr) continue;
        double u = 0.0, v = 0.0;
        if (!parameters_of(&u, &v, w.control, s->pvec, s->u, s->v)) continue;
        w.n_points = 0;
        add_point(&w, u, v);
        mark_leaves(&w, leaf_holds_point);
    }
}
