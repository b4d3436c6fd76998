// Shaking the tree of the general method: from every leaf that nothing has
// explained yet a start point is relaxed onto both surfaces, and a new
// relaxed point is pursued, which marks the leaves its curve passes.
//
// Invariants: every leaf is taken at most once (its mark goes from 0 to
// done or to 1); shaking stops once the relaxed-point pursuit has counted
// 14 fruitless starts; a tree whose root is done holds no leaf to shake.
#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
// Takes leaves off the tree one at a time, makes a parameter estimate on each surface from a point
// of the leaf, relaxes it onto both surfaces and hands a new point to the pursuit. With the
// context's pe flag set, the point comes from the leaf's parameter box on the control surface;
// without it, from the leaf's box in space. The context carries the shared state: the working box
// may grow here, the fruitless-start count is read here to stop the loop, and small_tree must be
// set before the first leaf is shaken.
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_GENERAL_SHAKE";
constexpr long chain_limit = 10000000;
constexpr int fruitless_start_limit = 14;

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// The length from the low corner to the high corner: a box with sides 1, 2 and 2 gives 3.
double diagonal(const box& b)
{
    return distance({b.x.low, b.y.low, b.z.low}, {b.x.high, b.y.high, b.z.high});
}

// The distance from the point to the farthest corner of the box.
double farthest_corner(vector p, const box& b)
{
    double best = 0.0;
    for (int k = 0; k < 8; ++k) {
        // The three bits of k pick low or high for x, y and z, so k = 5 (binary 101) is the corner
        // with x high, y low and z high.
        const vector c{(k & 1) ? b.x.high : b.x.low, (k & 2) ? b.y.high : b.y.low, (k & 4) ? b.z.high : b.z.low};
        best = std::max(best, distance(p, c));
    }
    return best;
}

// Status 4 (unstable) is no relaxed point to start from.
bool relaxed(int status) { return status != REL_two_su_unstable; }

class shaker {
public:
    shaker(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack)
        : general_(general), context_(context), stack_(stack)
    {
    }

    // Tries one leaf: estimate, relax, filter, pursue. A pursued point ends the work on the leaf;
    // otherwise a small tree gets further tries from other points of the same leaf.
    void shake_leaf(ISS_G_tree_node* leaf)
    {
        const box& b = leaf->b;
        // The radius of the second relaxation's sphere scales with the leaf, so a leaf with
        // diagonal 3 searches within 6.
        const double r = 2.0 * diagonal(b);
        REL_two_su_est_s estimate{};
        vector q = null_vector;
        svec control{};
        if (context_->pe) {
            if (!get_control_svec(&control, leaf, context_, 0)) {
                // Without a control point there is neither an estimate nor a start for the corner
                // tries, so the leaf is marked 1 and left.
                leaf->spent = 1;
                return;
            }
            q = control.pvec;
            estimates_from_control(&estimate, control);
        } else {
            ISS_G_leaf_start_point(&q, b, context_);
            REL_est_parms_on_surface(&estimate.first, context_->surface_1, q, 0, NULL_DOUBLE);
            REL_est_parms_on_surface(&estimate.second, context_->surface_2, q, 0, NULL_DOUBLE);
        }
        svec s1{}, s2{};
        int status = REL_two_su_fail;
        bool ok = REL_to_two_surfaces(&s1, &s2, &status, 3, &estimate) && relaxed(status);
        // The sphere-bounded relaxation runs when the free one fails or ends unstable. It
        // overwrites status, so the test further down judges the last attempt made.
        if (!ok) ok = REL_to_two_su_in_sphere(&s1, &s2, &status, 3, r, &estimate) && relaxed(status);
        if (ok) {
            const vector p = ISS_G_mid_point(&s1, &s2);
            bool go_on = true;
            if (!COI_pvec_in_box(p, context_->working_box, context_->linear)) {
                // A point outside the working box is dropped if it lies farther from the start
                // than the leaf's farthest corner plus linear. For a unit cube started at its
                // centre that limit is about 0.866 plus linear. A nearer point is accepted and the
                // working box grows to hold it.
                if (distance(p, q) > farthest_corner(q, b) + context_->linear)
                    go_on = false;
                else
                    MAT_box_add_point(context_->working_box, p);
            }
            if (go_on && pursue_if_new(leaf, &s1, &s2, p)) return;
        }
        if (status == REL_two_su_fail || status == REL_two_su_unstable) leaf->spent = 1;
        if (context_->small_tree) try_corners(leaf, q);
    }

private:
    // The svec's own parameters serve as the estimate on the control surface; the other surface
    // gets an estimate from the svec's position. The estimates must be filled in surface_1,
    // surface_2 order whichever of the two is the control surface.
    void estimates_from_control(REL_two_su_est_s* estimate, const svec& control)
    {
        const bool control_first = context_->control_surface == context_->surface_1;
        REL_su_est_s* on_control = control_first ? &estimate->first : &estimate->second;
        REL_su_est_s* on_other = control_first ? &estimate->second : &estimate->first;
        REL_est_parms_near_svec(on_control, &control, vector{0, 0, 0});
        REL_est_parms_on_surface(on_other, control_first ? context_->surface_2 : context_->surface_1, control.pvec,
                                 0, NULL_DOUBLE);
    }

    // With pe set the leaves are found by parameters on the control surface, so the svec lying on
    // that surface must be chosen; otherwise the lookup is by position. The result may be null.
    ISS_G_tree_node* leaf_holding(svec* s1, svec* s2, vector p)
    {
        if (context_->pe) return ISS__tree_leaf_of_svec(context_->tree, context_->control_surface == s1->surface ? s1 : s2);
        return ISS__leaf_of_pvec(context_->tree, p);
    }

    // Pursues the relaxed point unless it is explained or lands in another
    // leaf already done; true when it was pursued.
    bool pursue_if_new(ISS_G_tree_node* leaf, svec* s1, svec* s2, vector p)
    {
        ISS_G_tree_node* holder = leaf_holding(s1, s2, p);
        // The leaf being shaken is let through whatever its mark, because it has already been
        // taken from the tree. A point that falls in no leaf is also open.
        const bool open = holder == nullptr || holder == leaf || holder->spent != ISS_G_leaf_done;
        if (!open || ISS_G_point_explained(context_->lists, p, context_->linear)) return false;
        ISS__pursue_relaxed_svecs(general_, context_, stack_, holder, s1, s2);
        return true;
    }

    // Step 4.5: the corners of a leaf of a small tree.
    void try_corners(ISS_G_tree_node* leaf, vector start)
    {
        const box& b = leaf->b;
        const int passes = context_->pe ? 2 : 3;
        vector q = start;
        // Without pe, q keeps the coordinates set in earlier passes. From the centre of a unit box
        // the tries are (0, .5, .5), (1, .5, .5), (1, 0, .5), (1, 1, .5), (1, 1, 0) and (1, 1, 1).
        // With pe, the two passes give choices 1 to 4, the four corners of the parameter box.
        for (int pass = 0; pass < passes; ++pass) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                REL_two_su_est_s estimate{};
                if (context_->pe) {
                    svec control{};
                    if (!get_control_svec(&control, leaf, context_, 1 + 2 * pass + attempt)) continue;
                    estimates_from_control(&estimate, control);
                } else {
                    const interval& i = pass == 0 ? b.x : (pass == 1 ? b.y : b.z);
                    double& coordinate = pass == 0 ? q.x : (pass == 1 ? q.y : q.z);
                    coordinate = attempt == 0 ? i.low : i.high;
                    REL_est_parms_on_surface(&estimate.first, context_->surface_1, q, 0, NULL_DOUBLE);
                    REL_est_parms_on_surface(&estimate.second, context_->surface_2, q, 0, NULL_DOUBLE);
                }
                svec s1{}, s2{};
                int status = REL_two_su_fail;
                if (!REL_to_two_surfaces(&s1, &s2, &status, 3, &estimate) || !relaxed(status)) continue;
                const vector p = ISS_G_mid_point(&s1, &s2);
                // Unlike the first try, a corner try never enlarges the working box: a point
                // outside it is skipped.
                if (!COI_pvec_in_box(p, context_->working_box, context_->linear)) continue;
                if (pursue_if_new(leaf, &s1, &s2, p)) return;
            }
        }
    }

    ISS_supp_data* general_;
    ISS_G_context* context_;
    ISS_stack* stack_;
};
}  // namespace

// Runs the shaking stage. A single known point is pursued directly and no leaf is shaken;
// otherwise leaves are taken until none is left, the fruitless-start limit is reached or the guard
// runs out.
void ISS_G_shake_the_tree(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, ISS_G_tree_node* tree)
{
    context->check_closure = 0;
    context->one_way = 0;
    ISS_svec_pair* single = context->single_pair;
    if (context->single_point && single != nullptr && single->svec_1 != nullptr) {
        ISS_G_tree_node* leaf = nullptr;
        if (context->pe)
            leaf = ISS__tree_leaf_of_svec(tree, context->control_surface == single->svec_1->surface ? single->svec_1
                                                                                                 : single->svec_2);
        else
            leaf = ISS__leaf_of_pvec(tree, ISS_G_mid_point(single->svec_1, single->svec_2));
        context->note_pending = 0;
        ISS__pursue_relaxed_svecs(general, context, stack, leaf, single->svec_1, single->svec_2);
        return;
    }
    // One or two leaves count as a small tree, which turns on the corner tries.
    context->small_tree = context->leaf_count < 3 ? 1 : 0;
    // A tree whose root is done (the local one-leaf tree among them) has no
    // leaf left to shake.
    if (tree == nullptr || tree->spent == ISS_G_leaf_done) return;
    shaker s(general, context, stack);
    // The count is read afresh on each round because the pursuit called from shake_leaf can change
    // it.
    for (long guard = 0; context->fruitless_starts < fruitless_start_limit && guard < chain_limit; ++guard) {
        ISS_G_tree_node* leaf = ISS__next_unspent_leaf(tree, ISS__take_unspent_leaf, nullptr);
        if (leaf == nullptr) return;
        s.shake_leaf(leaf);
    }
}

// Evaluates the control surface at a chosen point of the leaf's parameter box: choice 0 is the
// middle, 1 to 4 the corners. With u from 0 to 4 and v from 1 to 3, choice 0 gives (2, 2) and
// choice 2 gives (0, 3). Returns 0 after reporting an unknown choice or a failed evaluation.
unsigned char get_control_svec(svec* out, const ISS_G_tree_node* leaf, const ISS_G_context* context, int choice)
{
    const interval& u = leaf->parms.u;
    const interval& v = leaf->parms.v;
    double pu = 0.0, pv = 0.0;
    switch (choice) {
    case 0:
        pu = 0.5 * (u.low + u.high);
        pv = 0.5 * (v.low + v.high);
        break;
    case 1: pu = u.low, pv = v.low; break;
    case 2: pu = u.low, pv = v.high; break;
    case 3: pu = u.high, pv = v.low; break;
    case 4: pu = u.high, pv = v.high; break;
    default:
        ERR_report(module_name, file_label, "get_control_svec", ERR_warning, 0,
                   "Function not implemented for this choice");
        return 0;
    }
    if (QSU_svec_at_parms(out, nullptr, 0, 0, pu, pv, context->control_surface, false, false) != 0) {
        ERR_report(module_name, file_label, "get_control_svec", ERR_mild_internal, 0,
                   "Failure to QSU_svec_at_parms at parametric estimate");
        return 0;
    }
    return 1;
}

// Starts at the box centre and moves while a surface function does not return 1. Each move goes
// halfway to a corner of the box, so the point stays inside. In a unit box, a move for surface_1
// gives (.75, .75, .75) and a following one for surface_2 gives (.875, .375, .875). After ten
// rounds the last point is used as it is.
vector* ISS_G_leaf_start_point(vector* out, const box& b, const ISS_G_context* context)
{
    vector p{0.5 * (b.x.low + b.x.high), 0.5 * (b.y.low + b.y.high), 0.5 * (b.z.low + b.z.high)};
    const vector toward_1{b.x.high, b.y.high, b.z.high};
    const vector toward_2{b.x.high, b.y.low, b.z.high};
    for (int pass = 0; pass < 10; ++pass) {
        double value = 0.0;
        vector gradient{};
        if (QSU_function(&value, &gradient, nullptr, context->surface_1, p, 1, NULL_DOUBLE) != 1)
            p = 0.5 * (p + toward_1);
        if (QSU_function(&value, &gradient, nullptr, context->surface_2, p, 1, NULL_DOUBLE) == 1) break;
        p = 0.5 * (p + toward_2);
    }
    *out = p;
    return out;
}

// Looks for the point among the isolated points, the terminators and then the result curves. The
// linear tolerance applies to the two point lists; the curve test gets a null tolerance. One guard
// count runs through all three loops.
unsigned char ISS_G_point_explained(const ISS_lists* lists, vector point, double linear)
{
    long guard = 0;
    for (const ISS_svec_pair* p = lists->isolated_points; p != nullptr && guard < chain_limit; p = p->next, ++guard)
        if (p->svec_1 != nullptr && ISS__points_coincide(point, p->svec_1->pvec, linear)) return 1;
    for (const ISS_svec_pair* p = lists->terminator_points; p != nullptr && guard < chain_limit; p = p->next, ++guard)
        if (p->svec_1 != nullptr && ISS__points_coincide(point, p->svec_1->pvec, linear)) return 1;
    for (node* c = lists->result_curves; c != nullptr && guard < chain_limit; c = ISS__next_curve(c), ++guard) {
        cvec found{};
        if (COI_pvec_curve(&found, point, c, NULL_DOUBLE)) return 1;
    }
    return 0;
}
