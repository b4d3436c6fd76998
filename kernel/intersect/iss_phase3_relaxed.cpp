// The relaxed points of phase 3's parameter tree and what is made of them.
// Leaf by leaf the tree of the control surface gives a point relaxed onto
// both surfaces; a point that nothing found so far explains is classified
// by conic analysis and pursued: through the terminators, marched both ways
// as an ordinary curve, recorded as an isolated point, or found on a
// tangent curve that runs along a parameter line of either surface.
//
// Leaf states: 0 unvisited; `ISS3_spent` visited or explained; 1 the
// relaxation failed there (loosely or singularly). A leaf leaves state 0
// only when it is taken, so every leaf gives at most one point. The
// explored box only grows, and only by points accepted near their leaf.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_PHASE3_RELAXED";

// The two-surface relaxation answers `REL_to_two_surfaces` codes: a slow
// convergence comes back as unstable, and a solution that leaves the
// bounding sphere as left-region.
constexpr int retry_status = REL_two_su_unstable;
constexpr int outside_sphere_status = REL_two_su_left_region;
constexpr int loose_failure_status = REL_two_su_loose_failed;
constexpr int singular_status = REL_two_su_singular;

// A leaf whose relaxation failed loosely or singularly.
constexpr int failed_leaf = 1;

// Chains read here come from this request's own lists; the cap only keeps
// a damaged chain from running on.
constexpr long chain_limit = 10000000;

bool is_set(double value) { return value != NULL_DOUBLE; }
bool box_is_set(const box& b) { return is_set(b.x.low); }

vector centre_of(const box& b)
{
    return {0.5 * (b.x.low + b.x.high), 0.5 * (b.y.low + b.y.high), 0.5 * (b.z.low + b.z.high)};
}

double half_diagonal(const box& b)
{
    const vector d{b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low};
    return 0.5 * std::sqrt(dot(d, d));
}

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

vector unit(vector v)
{
    const double l = std::sqrt(dot(v, v));
    return l > 0.0 ? (1.0 / l) * v : v;
}

bool take_unvisited_leaf(ISS3_tree_node* leaf, void*)
{
    if (leaf->state != 0) return false;
    leaf->state = ISS3_spent;
    return true;
}

// The surface evaluated (point only) at the middle of the leaf's parameter
// box, or at its three-quarter point; false when it cannot be evaluated.
bool svec_in_leaf(svec* out, const ISS3_tree_node* leaf, node* surface, bool three_quarter)
{
    const double u = three_quarter ? 0.75 * leaf->u_high + 0.25 * leaf->u_low : 0.5 * (leaf->u_low + leaf->u_high);
    const double v = three_quarter ? 0.75 * leaf->v_high + 0.25 * leaf->v_low : 0.5 * (leaf->v_low + leaf->v_high);
    const int status = QSU_svec_at_parms(out, nullptr, 0, 0, u, v, surface, false, false);
    return (status == 0 || status == 3) && !vector_is_null(out->pvec);
}

// Where the relaxation of one leaf's point got to.
struct leaf_relaxation {
    int status = loose_failure_status;  // of the latest relaxation in this call
    svec evaluated{};                   // the control surface's point in the leaf
    double radius = NULL_DOUBLE;        // R: the leaf's reach from that point
};

// The relaxation of a point of the leaf onto both surfaces, from its middle
// and, after a slow convergence (or a loose failure in a tree of one leaf),
// from its three-quarter point; then without the sphere. False when the
// leaf is to be given up.
bool relax_leaf_point(leaf_relaxation* r, svec* svec_1, svec* svec_2, const ISS3_tree_node* leaf,
                      const ISS3_tree_node* root, node* control, node* other, bool control_is_1, double linear)
{
    const vector centre = centre_of(leaf->b);
    const double reach = box_is_set(leaf->b) ? half_diagonal(leaf->b) + linear : NULL_DOUBLE;
    REL_two_su_est_s estimate{};
    auto relax_from = [&](bool three_quarter, bool keep_radius) {
        if (!svec_in_leaf(&r->evaluated, leaf, control, three_quarter)) return false;
        if (!keep_radius)
            r->radius = is_set(reach) ? distance(r->evaluated.pvec, centre) + reach : NULL_DOUBLE;
        REL_su_est_s on_control{}, on_other{};
        REL_est_parms_near_svec(&on_control, &r->evaluated, vector{0, 0, 0});
        REL_est_parms_on_surface(&on_other, other, r->evaluated.pvec, 0, NULL_DOUBLE);
        estimate.first = control_is_1 ? on_control : on_other;
        estimate.second = control_is_1 ? on_other : on_control;
        const double sphere = is_set(r->radius) ? 2.0 * r->radius : NULL_DOUBLE;
        return REL_to_two_su_in_sphere(svec_1, svec_2, &r->status, 0, sphere, &estimate);
    };
    bool relaxed = relax_from(false, false);
    const bool single_leaf = root->first_child == nullptr && root->second_child == nullptr;
    if (!relaxed && (r->status == retry_status || (r->status == loose_failure_status && single_leaf)))
        relaxed = relax_from(true, true);
    if (relaxed) return true;
    if (r->status == outside_sphere_status || vector_is_null(r->evaluated.pvec)) return false;
    relaxed = REL_to_two_surfaces(svec_1, svec_2, &r->status, 0, &estimate);
    return relaxed && r->status != singular_status;
}

// Whether both svecs lie within their surfaces' working ranges. Only a
// point that cannot have parameters is refused outright: a surface without
// a parameteriser (a silhouette, a blend bound) has no ranges to leave.
bool pair_in_ranges(ISS_stack* stack, svec* svec_1, svec* svec_2)
{
    for (svec* s : {svec_1, svec_2}) {
        if (QSU_parameterise_svec(s) == 1) return false;
        interval u{}, v{};
        ISS2_surface_ranges(&u, &v, stack, s->surface);
        if (!ISS2_parms_in_ranges(s->u, s->v, u, v, s->surface)) return false;
    }
    return true;
}

bool pvec_on_flagged_piece(const ISS_results* results, vector point)
{
    long guard = 0;
    for (const ISS_segment* p = &results->first; p != nullptr && p->start != nullptr && guard < chain_limit;
         p = p->next, ++guard) {
        if (!p->check_duplicates || p->start->curve == nullptr) continue;
        cvec on{};
        if (COI_pvec_curve(&on, point, p->start->curve, NULL_DOUBLE)) return true;
    }
    return false;
}

bool pvec_is_listed_pair(const ISS_stack* stack, const ISS_pending_point* pending, vector point)
{
    long guard = 0;
    for (const ISS_pending_point* p = pending; p != nullptr && guard < chain_limit; p = p->next, ++guard) {
        if (!p->done || p->svec_1 == nullptr || p->svec_2 == nullptr) continue;
        if (ISS__points_coincide(point, ISS_G_mid_point(p->svec_1, p->svec_2), stack->linear)) return true;
    }
    return false;
}

// Along which parameter line of surface 1 the tangent curve runs: 0 along
// v (u constant), 1 along u (v constant), 2 neither or not known.
int tangent_curve_kind(svec* svec_1, vector direction)
{
    if (QSU_parameterise_svec(svec_1) != 0 || vector_is_null(direction)) return 2;
    svec at{};
    vector d[4]{};
    const int status = QSU_svec_at_parms(&at, d, 1, 1, svec_1->u, svec_1->v, svec_1->surface, false, true);
    if (status != 0 && status != 3) return 2;
    const vector t = unit(direction);
    if (std::fabs(dot(t, unit(d[2]))) > 0.99) return 0;
    if (std::fabs(dot(t, unit(d[1]))) > 0.99) return 1;
    return 2;
}

bool try_parameter_curve(bounded_curve* out, node* surface, int index, double value, interval range, int storage,
                         node* other)
{
    *out = bounded_curve{nullptr, nullptr};
    if (!is_set(value)) return false;
    if (QCS_parameter_curve(out, surface, index, value, range.low, range.high, storage, nullptr, nullptr) != 0) {
        *out = bounded_curve{nullptr, nullptr};
        return false;
    }
    return ISS__keep_curve_on_surface(out, other);
}

// Whether the list holds a piece starting at this cvec (the duplicate
// check of `ISS_add_curve_segment` may have refused it).
bool piece_listed(const ISS_segment* list, const cvec* start)
{
    long guard = 0;
    for (const ISS_segment* p = list; p != nullptr && p->start != nullptr && guard < chain_limit; p = p->next, ++guard)
        if (p->start == start) return true;
    return false;
}

bool pursue_tangent_curve(ISS_results* results, ISS_supp_data* supp, ISS3_tree_node* tree, ISS_stack* stack,
                          svec* svec_1, svec* svec_2, int kind, bool control_is_1)
{
    QSU_parameterise_svec(svec_1);
    QSU_parameterise_svec(svec_2);
    interval u_1{}, v_1{}, u_2{}, v_2{};
    ISS2_surface_ranges(&u_1, &v_1, stack, svec_1->surface);
    ISS2_surface_ranges(&u_2, &v_2, stack, svec_2->surface);
    struct attempt {
        svec* on;
        node* other;
        int index;  // 0 u fixed, 1 v fixed
        interval range;
    };
    const attempt u_on_1{svec_1, svec_2->surface, 0, v_1}, v_on_1{svec_1, svec_2->surface, 1, u_1};
    const attempt u_on_2{svec_2, svec_1->surface, 0, v_2}, v_on_2{svec_2, svec_1->surface, 1, u_2};
    const attempt along_v[] = {u_on_1, u_on_2};
    const attempt along_u[] = {v_on_1, v_on_2};
    const attempt any[] = {u_on_1, v_on_1, u_on_2, v_on_2};
    const attempt* tries = kind == 0 ? along_v : kind == 1 ? along_u : any;
    const int n = kind == 0 || kind == 1 ? 2 : 4;

    const int storage = stack->top->result_storage;
    bounded_curve found{nullptr, nullptr};
    bool lies = false;
    for (int i = 0; i < n && !lies; ++i) {
        const attempt& a = tries[i];
        const double value = a.index == 0 ? a.on->u : a.on->v;
        lies = try_parameter_curve(&found, a.on->surface, a.index, value, a.range, storage, a.other);
    }
    if (!lies) return false;

    auto* start = const_cast<cvec*>(found.start);
    auto* end = const_cast<cvec*>(found.end);
    int count = 0;
    cvec** sings = ISS_get_tangent_sings(&count, start, end, stack->top->surface_1, stack->top->surface_2);
    if (count > 0 && sings != nullptr)
        ISS2_tangent_sing_terminators(supp, stack, sings, count, stack->top->surface_1, file_label,
                                      "pursue_tangent_curve");

    ISS_add_curve_segment(&results->first, start, end, 1, 0, 0, nullptr);
    // The isolated points on the curve go and the leaves along it are
    // explained, whether the piece is new or a copy of one already listed.
    ISS2_remove_pieces_on_curve(&results->isolated_points, start, end);
    if (tree != nullptr) ISS__mark_tree_along_piece(tree, stack, start, end, control_is_1 ? 1 : 0);
    // The duplicate check refused it: a piece already listed is this curve,
    // which must not stay behind unreferenced.
    if (!piece_listed(&results->first, start)) ISS__discard_bounded_curve(&found);
    return true;
}

void add_isolated_point(ISS_results* results, ISS_stack* stack, const svec* svec_1, const svec* svec_2)
{
    svec* s1 = QCU_new_svec(svec_1->surface, svec_1->pvec, svec_1->u, svec_1->v);
    svec* s2 = QCU_new_svec(svec_2->surface, svec_2->pvec, svec_2->u, svec_2->v);
    const int side = 0;
    ISS_svec_pair* pair = ISS_make_svec_pair_list(stack, 1, &s1, &s2, &side);
    if (ISS_add_pvec_to_list(&results->isolated_points, pair)) {
        DS_free(s1);
        DS_free(s2);
        DS_free(pair);
    }
}

bool has_unanalysed_branches(const ISS_supp_terminator* t) { return t != nullptr && t->analysed < t->branch_count; }
}  // namespace

bool ISS3_next_relaxed_svecs(svec* svec_1, svec* svec_2, box* explored, ISS3_tree_node* tree, ISS_stack* stack,
                             ISS_results* results, bool control_is_1)
{
    if (tree == nullptr) return false;
    node* control = control_is_1 ? stack->top->surface_1 : stack->top->surface_2;
    node* other = control_is_1 ? stack->top->surface_2 : stack->top->surface_1;
    const double linear = stack->linear;
    int status = loose_failure_status;
    // Every round takes one leaf out of state 0 for good.
    for (;;) {
        ISS3_tree_node* leaf = ISS__find_leaf(tree, take_unvisited_leaf, nullptr, 0);
        if (leaf == nullptr) return false;

        const bool from_build = leaf->svec_1 != nullptr && leaf->svec_2 != nullptr;
        double radius = NULL_DOUBLE;
        vector evaluated = null_vector;
        bool usable = true;
        if (from_build) {
            *svec_1 = *leaf->svec_1;
            *svec_2 = *leaf->svec_2;
            if (box_is_set(leaf->b))
                radius = distance(svec_1->pvec, centre_of(leaf->b)) + half_diagonal(leaf->b) + linear;
        } else {
            leaf_relaxation r;
            r.status = status;
            usable = relax_leaf_point(&r, svec_1, svec_2, leaf, tree, control, other, control_is_1, linear);
            status = r.status;
            radius = r.radius;
            evaluated = r.evaluated.pvec;
        }

        ISS3_tree_node* holder = nullptr;
        bool accepted = false;
        if (usable) {
            const vector q = ISS_G_mid_point(svec_1, svec_2);
            if (box_is_set(*explored) && !COI_pvec_in_box(q, *explored, NULL_DOUBLE)) {
                const bool too_far = !from_build && is_set(radius) && distance(q, evaluated) >= radius;
                if (too_far)
                    usable = false;
                else
                    MAT_box_add_point(*explored, q);
            }
            if (usable) {
                svec* on_control = control_is_1 ? svec_1 : svec_2;
                holder = ISS__leaf_of_svec(tree, on_control);
                accepted = !(holder != nullptr && holder != leaf && holder->state == ISS3_spent) &&
                           pair_in_ranges(stack, svec_1, svec_2) && !ISS2_point_known(nullptr, results, q);
            }
        }
        if (!accepted && (status == loose_failure_status || status == singular_status)) leaf->state = failed_leaf;
        if (holder != nullptr && holder != leaf && holder->state != ISS3_spent && leaf->state != failed_leaf) {
            holder->state = ISS3_spent;
            ISS__propagate_tree_mark(holder, ISS3_exhausted);
        }
        if (accepted) return true;
    }
}

void ISS3_pursue_relaxed_svecs(ISS_results* results, ISS_supp_data* supp, ISS3_tree_node* tree, ISS_stack* stack,
                               svec* svec_1, svec* svec_2, box b, bool hunting, bool control_is_1)
{
    const vector q = ISS_G_mid_point(svec_1, svec_2);
    if (pvec_is_listed_pair(stack, supp->pending_points, q)) return;

    vector out = null_vector;
    const int conic = ISS3_conic_analysis(&out, supp, stack, svec_1, svec_2, NULL_DOUBLE, true, false);
    node* surface_1 = stack->top->surface_1;
    node* surface_2 = stack->top->surface_2;
    switch (conic) {
    case 0:
    case 1: {
        ISS_supp_terminator* first = supp->terminators;
        if (has_unanalysed_branches(first)) {
            ISS3_pursue_terminator(results, supp, tree, first, stack, surface_1, surface_2, b, hunting, control_is_1,
                                   false);
            if (ISS2_point_known(nullptr, results, q)) return;
        }
        ISS__march_whole_branch(results, supp, tree, stack, svec_1, svec_2, 0, nullptr, b, hunting ? 1 : 0,
                                control_is_1 ? 1 : 0);
        return;
    }
    case ISS_conic_terminator:
        if (supp->terminators != nullptr)
            ISS3_pursue_terminator(results, supp, tree, supp->terminators, stack, surface_1, surface_2, b, hunting,
                                   control_is_1, false);
        return;
    case ISS_conic_isolated: add_isolated_point(results, stack, svec_1, svec_2); return;
    case ISS_conic_tangent_curve: {
        if (pvec_on_flagged_piece(results, q)) return;
        const int kind = tangent_curve_kind(svec_1, out);
        if (!pursue_tangent_curve(results, supp, tree, stack, svec_1, svec_2, kind, control_is_1))
            ERR_report(module_name, file_label, "ISS3_pursue_relaxed_svecs", ERR_mild_internal, 0,
                       "Pvec $v found to lie on UNIDENTIFIED tangent curve", q);
        return;
    }
    case ISS_conic_indistinct:
        if (pvec_on_flagged_piece(results, q)) return;
        results->code = ISS_code_secondary;
        ERR_report(module_name, file_label, "ISS3_pursue_relaxed_svecs", ERR_mild_internal, 0,
                   "Surfaces indistinguishable at pvec $v", q);
        return;
    default: return;
    }
}
