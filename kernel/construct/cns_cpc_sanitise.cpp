// The sanitiser of composite curves: every Bezier segment whose control
// polygon has a null chord or turns through more than a right angle is split
// until its pieces are acceptable, and the outcome is kept in the Bezier
// form's `check`.
//
// Invariants:
// - `check` only moves 'U' -> 'S' -> 'V', or to 'I'; the form is logged
//   before every change of `check` or of its segments;
// - counts, order, dimension and every segment tree are checked against
//   their arrays before any segment is read (5 and 'I' otherwise);
// - a split piece is new; the segment it replaces is freed only once both
//   halves are sanitised, and a half-built tree is freed on an unwind, so
//   a failure leaves the old segments in place;
// - subdivision under one top-level segment stops at
//   `CNS_sanitise_depth_limit` levels (a failure of this module).
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/check/gch.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"
#include "kernel/solve/sol.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_set>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_CPC";
constexpr int polygon_on_stack = 6;
constexpr double near_zero = 1.5987211554602254e-14;

bool is_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

void set_result(vector* result, vector value)
{
    if (result != nullptr) *result = value;
}

void set_check(BEZIER_CURVE_s* form, char check)
{
    DS_log_if_old(reinterpret_cast<node*>(form));
    form->check = check;
}

bool tree_sound(node* n, int values, int depth, std::unordered_set<node*>& seen)
{
    if (n == nullptr || depth > QCU_segment_tree_depth_limit || !seen.insert(n).second) return false;
    if (is_type(n, BASIC_SEGMENT_nt)) return DS_variable_length(n) >= values;
    if (!is_type(n, SUPER_SEGMENT_nt)) return false;
    auto* s = reinterpret_cast<SUPER_SEGMENT_s*>(n);
    return tree_sound(s->first, values, depth + 1, seen) && tree_sound(s->last, values, depth + 1, seen);
}

// The counts, order and dimension of the form agree with its arrays.
bool form_sound(const BEZIER_CURVE_s* form)
{
    const int order = form->order, dimension = form->vertex_dimension, count = form->segment_count;
    if (order < 1 || (dimension != 3 && dimension != 4) || count < 1 || count > DS_variable_length(form))
        return false;
    std::unordered_set<node*> seen;
    for (int i = 0; i < count; ++i)
        if (!tree_sound(form->segment[i], order * dimension, 0, seen)) return false;
    return true;
}

// Frees a segment tree being built when an unwind passes, unless released.
class tree_guard {
public:
    explicit tree_guard(void* tree) : tree_(static_cast<node*>(tree)) {}
    ~tree_guard()
    {
        if (tree_ != nullptr) CNS_free_segment_tree(tree_);
    }
    tree_guard(const tree_guard&) = delete;
    tree_guard& operator=(const tree_guard&) = delete;
    void release() { tree_ = nullptr; }

private:
    node* tree_;
};

double turning_limit() { return 0.5 * std::numbers::pi + RES_angular(); }

}  // namespace

namespace {

struct turning_data {
    double* first;
    double* last;
    const double* vertices;
    int order;
    int dimension;
    double turning;
};

// The turning of the first half less that of the last half at t.
int CNS__turning_balance(double* value, double t, void* data)
{
    const auto* d = static_cast<const turning_data*>(data);
    const bool at_one = t == 1.0 || (t > 1.0 ? std::fabs(1.0 - 1.0 / t) : std::fabs(1.0 - t)) <= near_zero;
    if (std::fabs(t) <= near_zero) {
        *value = -d->turning;
    } else if (at_one) {
        *value = d->turning;
    } else {
        REN_bezier_split(d->first, d->last, d->vertices, d->dimension, d->order, t);
        *value = CNS__polygon_turning(d->first, d->order, d->dimension) -
                 CNS__polygon_turning(d->last, d->order, d->dimension);
    }
    return 0;
}

}  // namespace

double CNS__turning_balance_parm(const double* vertices, int count, int dimension, double turning, double scale)
{
    const int values = count * dimension;
    DS_scratch_array<double, 48> work(2 * values);
    turning_data data{work.data(), work.data() + values, vertices, count, dimension, turning};
    double root = 0.5;
    if (REL_two_point(&root, 0.0, 1.0, scale, NULL_DOUBLE, CNS__turning_balance, nullptr, nullptr, true, &data) != 0 ||
        !(root > 0.0 && root < 1.0))
        root = 0.5;
    return root;
}

bool CNS__null_chord(int* index, const double* vertices, int count, int dimension)
{
    if (count < 2) return false;
    DS_scratch_array<vector, polygon_on_stack> points(count);
    CNS__cartesian_points(points.data(), vertices, count, dimension);
    const vector* p = points.data();
    const auto null_chord = [&](int c) { return GCH__points_coincide(p[c], p[c + 1]); };
    int found = -1;
    if (null_chord(count - 2)) found = count - 2;
    for (int c = 0; found < 0 && c <= count - 4; ++c)
        if (null_chord(c)) found = c;
    // The last-but-one chord too, after the others, so that no chord of the
    // polygon escapes.
    if (found < 0 && count >= 3 && null_chord(count - 3)) found = count - 3;
    if (found < 0) return false;
    *index = found;
    return true;
}

double CNS__polygon_turning(const double* vertices, int count, int dimension)
{
    if (count < 3) return 0.0;
    DS_scratch_array<vector, polygon_on_stack> points(count);
    CNS__cartesian_points(points.data(), vertices, count, dimension);
    return SOL_polygon_turning_angle(points.data(), count, 1);
}

bool CNS__null_chord_split_parm(double* t, const BASIC_SEGMENT_s* segment, int order, int dimension)
{
    int chord = 0;
    if (!CNS__null_chord(&chord, segment->bezier_vertices, order, dimension)) return false;
    *t = (chord + 0.5) / (order - 1);
    return true;
}

bool CNS__turning_split_parm(double* t, BASIC_SEGMENT_s* segment, int order, int dimension)
{
    const double turning = CNS__polygon_turning(segment->bezier_vertices, order, dimension);
    if (!(turning > turning_limit())) return false;
    const double scale = CNS_ensure_seg_deriv_bound(segment, order, dimension);
    const double root = CNS__turning_balance_parm(segment->bezier_vertices, order, dimension, turning, scale);
    *t = root;
    return true;
}

SUPER_SEGMENT_s* CNS__split_segment(vector* result, const BASIC_SEGMENT_s* segment, int order, int dimension,
                                    double t, double start, double end, int permanence)
{
    const int values = order * dimension;
    DS_scratch_array<double, 48> halves(2 * values);
    double* left = halves.data();
    double* right = left + values;
    REN_bezier_split(left, right, segment->bezier_vertices, dimension, order, t);
    BASIC_SEGMENT_s* first = GDS_create_basic_segment(dimension, order, left, permanence);
    tree_guard first_guard(first);
    BASIC_SEGMENT_s* last = GDS_create_basic_segment(dimension, order, right, permanence);
    tree_guard last_guard(last);
    CNS__cpc_error_checker(result, first, order, dimension);
    CNS__cpc_error_checker(result, last, order, dimension);
    SUPER_SEGMENT_s* super = GDS_create_super_segment(reinterpret_cast<node*>(first), reinterpret_cast<node*>(last),
                                                      start + (end - start) * t, permanence);
    first_guard.release();
    last_guard.release();
    return super;
}

node* CNS__sanitise_segment(vector* result, node* segment, int order, int dimension, double start, double end,
                            int permanence, int depth)
{
    if (!is_type(segment, BASIC_SEGMENT_nt)) return segment;
    auto* basic = reinterpret_cast<BASIC_SEGMENT_s*>(segment);
    double t = 0.0;
    if (!CNS__null_chord_split_parm(&t, basic, order, dimension) &&
        !CNS__turning_split_parm(&t, basic, order, dimension))
        return segment;
    if (depth >= CNS_sanitise_depth_limit)
        ERR_report(module_name, file_label, "CNS__sanitise_segment", ERR_exception, CNS_code_bad_segment,
                   "Segment still needs splitting $d levels down", depth);
    SUPER_SEGMENT_s* super = CNS__split_segment(result, basic, order, dimension, t, start, end, permanence);
    tree_guard guard(super);
    node* as_node = reinterpret_cast<node*>(super);
    const double split = super->split;
    node* first = CNS__sanitise_segment(result, super->first, order, dimension, start, split, permanence, depth + 1);
    DS_log_if_old(as_node);
    super->first = first;
    node* last = CNS__sanitise_segment(result, super->last, order, dimension, split, end, permanence, depth + 1);
    DS_log_if_old(as_node);
    super->last = last;
    guard.release();
    CNS_free_segment_tree(segment);
    return as_node;
}

int CNS_sanitise_cpc(vector* result, CPC_s* cpc, int self_intersection, int validate)
{
    constexpr const char* routine = "CNS_sanitise_cpc";
    set_result(result, null_vector);
    BEZIER_CURVE_s* form = cpc->bezier;
    if (form == nullptr) return 5;
    if (form->check == 'V') return 0;
    if (form->check == 'I') return 5;
    if (!form_sound(form)) {
        set_check(form, 'I');
        return 5;
    }
    const DS_temp_scope frame;
    const int permanence = DS_node_permanence(cpc);
    const int order = form->order, dimension = form->vertex_dimension, count = form->segment_count;

    if (form->check != 'S') {
        for (int i = 0; i < count; ++i) {
            vector place = null_vector;
            node* segment = form->segment[i];
            const int fault = GCH_run_check(
                module_name, routine,
                [&](vector* where) { return GCH__full_basic_segment(where, segment, order, dimension); }, &place);
            if (fault == 0) continue;
            set_check(form, 'I');
            if (fault == 17) return 1;
            if (fault == 62) {
                set_result(result, place);
                return 2;
            }
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "Surprising return from GCH");
            return 5;
        }
    }

    ERR_handler_scope handler;
    try {
        if (form->check != 'S') {
            for (int i = 0; i < count; ++i) {
                node* top = form->segment[i];
                node* done = CNS__sanitise_segment(result, top, order, dimension, 0.0, 1.0, permanence, 0);
                if (done == top) continue;
                DS_log_if_old(reinterpret_cast<node*>(form));
                form->segment[i] = done;
            }
            if (permanence != DS_permanent) GDS_reincarnate_dependents(reinterpret_cast<node*>(cpc));
            set_check(form, 'S');
        }
        vector place = null_vector;
        const int fault = GCH_run_check(
            module_name, routine,
            [&](vector* where) { return GCH__full_cpc(where, reinterpret_cast<node*>(cpc), self_intersection); },
            &place);
        if (fault != 0) {
            set_result(result, place);
            set_check(form, 'I');
            return 4;
        }
        set_check(form, self_intersection != 0 || validate != 0 ? 'V' : 'S');
        return 0;
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
    }
    // Trees stored before the failure must outlive the frame.
    if (permanence != DS_permanent) GDS_reincarnate_dependents(reinterpret_cast<node*>(cpc));
    set_check(form, 'I');
    ERR_record last{};
    ERR_last_error(&last);
    if (std::strcmp(last.module, module_name) != 0)
        ERR_report(module_name, file_label, routine, ERR_resignal, 0, "");
    return 3;
}
