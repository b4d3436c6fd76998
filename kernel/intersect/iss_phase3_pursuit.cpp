// Pursuit of a terminator's branches in phase 3: every unanalysed branch
// whose point lies in the region is marched, away branches forwards from the
// terminator and approach branches backwards, stopping at the other
// terminators' branches and at the open ends of the pieces found so far.
// Each marched piece is recorded and the branches it accounts for are
// marked analysed, so that no branch is marched twice.
#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"
#include "kernel/solve/mar.h"

using namespace iss_march;

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_PHASE3_PURSUIT";

// What travels together through the pursuit of one terminator.
struct pursuit {
    ISS_results* results;
    ISS_supp_data* supp;
    ISS3_tree_node* tree;
    ISS_stack* stack;
    box b;
    bool hunting;
    bool control_is_1;
};

bool box_is_unbounded(const box& b) { return b.x.low == NULL_DOUBLE; }

// The point lies in the box, and on each surface the hvec's parameters
// there can be had and lie in that surface's working ranges. An unbounded
// request (null box) bounds nothing by the box.
bool pvec_in_region(ISS_stack* stack, const hvec& h, box b, node* surface_1, node* surface_2)
{
    if (!box_is_unbounded(b) && !COI_pvec_in_box(h.pvec, b, NULL_DOUBLE)) return false;
    node* surfaces[2] = {surface_1, surface_2};
    for (int i = 0; i < 2; ++i) {
        svec s{};
        s.surface = surfaces[i];
        s.pvec = h.pvec;
        s.u = h.u[i];
        s.v = h.v[i];
        if (QSU_parameterise_svec(&s) != 0) return false;
        interval u_range{};
        interval v_range{};
        ISS2_surface_ranges(&u_range, &v_range, stack, surfaces[i]);
        if (!ISS2_parms_in_ranges(s.u, s.v, u_range, v_range, surfaces[i])) return false;
    }
    return true;
}

// Marks analysed every unanalysed branch whose point lies on a result piece.
void mark_covered_branches(ISS_supp_terminator* t, ISS_results* results)
{
    for (ISS_segment* p = &results->first; p != nullptr && p->start != nullptr; p = p->next)
        for (int i = 0; i < t->branch_count && t->analysed < t->branch_count; ++i) {
            if (t->states[i] == ISS_branch_analysed) continue;
            cvec on{};
            if (COI_pvec_cvecs(&on, t->branches[i].pvec, p->start, p->end, NULL_DOUBLE)) ISS__mark_branch(t, i);
        }
}

// Marches one branch from the terminator. The curve starts with a "T" limit
// at the terminator and its branch; for an approach branch it is made on the
// exchanged surfaces with its sense reversed. False when the march failed
// and could not be saved (the curve is then deleted).
bool do_branch(const pursuit& p, INTERSECTION_s* curve, bool approach)
{
    const char* routine = approach ? "do_approach_branch" : "do_away_branch";
    const hvec start = *first_hvec(curve->start);

    int n_stops = 0;
    hvec* stops = ISS_stop_hvecs(&n_stops, p.supp, &p.results->first, approach ? 1 : 0);
    explore_output out{};
    explore_args args{};
    args.output = &out;
    args.curve = curve;
    args.b = p.b;
    args.n_stops = n_stops;
    args.stops = stops;
    args.return_terminator = p.hunting ? 1 : 0;
    args.conic_analysis = 1;
    args.length_budget = NULL_DOUBLE;
    int code = ISS__general_explore(args);
    if (stops != nullptr) DS_free(stops);

    bool arrived = false;
    bool saved = true;
    vector end_point = null_vector;
    bool have_end = false;
    switch (code) {
    case MAR_explore_left_box:
    case MAR_explore_at_boundary:
    case MAR_explore_left_region: break;
    case MAR_explore_closed:
        delete_curve(ISS__node(curve));
        ERR_report(module_name, file_label, routine, ERR_severe, 0,
                   "MAR_explore should not have come back to a branch pvec");
        return false;
    case MAR_explore_at_stop: {
        const hvec* end = first_hvec(curve->end);
        int index = NULL_INT;
        ISS_supp_terminator* t =
            end != nullptr ? ISS_terminator_with_branch_point(&index, p.supp, end->pvec) : nullptr;
        if (t != nullptr) {
            ISS__mark_branch(t, index);
            cvec at{};
            ISS_end_at_terminator(&at, curve, p.stack, &t->point);
            arrived = true;
            end_point = t->point.pvec;
            have_end = true;
        }
        break;
    }
    case MAR_explore_at_terminator: {
        const hvec* arrival = second_hvec(curve->end);
        const vector met = out.end.pvec;
        ISS__append_terminator(p.supp, out.end, 0, out.n_branches, out.branches, nullptr, approach);
        if (arrival != nullptr) {
            // The arrival branch is one of the met terminator's (appended,
            // or merged into the one listed there), not another's that
            // happens to lie at the same point.
            int index = NULL_INT;
            ISS_supp_terminator* t = ISS_terminator_branch_at(&index, p.supp, met, arrival->pvec);
            ISS__mark_branch(t, index);
        }
        arrived = true;
        break;
    }
    default:
        saved = ISS__mar_recovery(p.stack, curve, p.supp);
        if (!saved) {
            delete_curve(ISS__node(curve));
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "Failure to complete definition of a curve; MAR_failure");
            return false;
        }
        break;
    }
    if (!have_end) {
        const hvec* end = first_hvec(curve->end);
        if (end == nullptr) {
            // A march that leaves no end cannot bound a piece.
            delete_curve(ISS__node(curve));
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "Failure to complete definition of a curve; MAR_failure");
            return false;
        }
        end_point = end->pvec;
    }

    cvec* at_terminator = QCU_new_cvec(ISS__node(curve), start.pvec, NULL_DOUBLE);
    cvec* at_end = QCU_new_cvec(ISS__node(curve), end_point, NULL_DOUBLE);
    cvec* piece_start = approach ? at_end : at_terminator;
    cvec* piece_end = approach ? at_terminator : at_end;
    ISS_add_curve_segment(&p.results->first, piece_start, piece_end, 0, approach ? (arrived ? 1 : 0) : 1,
                          approach ? 1 : (arrived ? 1 : 0), nullptr);
    if (p.tree != nullptr)
        ISS__mark_tree_along_piece(p.tree, p.stack, piece_start, piece_end, p.control_is_1 ? 1 : 0);
    return saved;
}

// Whether the branch is to be marched in this pass.
bool branch_wanted(const pursuit& p, ISS_supp_terminator* t, int i, int state, bool forced, node* surface_1,
                   node* surface_2)
{
    if (t->states[i] != state) return false;
    return forced || pvec_in_region(p.stack, t->branches[i], p.b, surface_1, surface_2);
}
}  // namespace

bool ISS3_pursue_terminator(ISS_results* results, ISS_supp_data* supp, ISS3_tree_node* tree,
                            ISS_supp_terminator* terminator, ISS_stack* stack, node* surface_1, node* surface_2,
                            box b, bool hunting, bool control_is_1, bool forced)
{
    const pursuit p{results, supp, tree, stack, b, hunting, control_is_1};
    bool inside = forced || pvec_in_region(stack, terminator->point, b, surface_1, surface_2);
    for (int i = 0; !inside && i < terminator->branch_count; ++i)
        inside = pvec_in_region(stack, terminator->branches[i], b, surface_1, surface_2);

    if (inside) {
        mark_covered_branches(terminator, results);
    } else {
        terminator->analysed = terminator->branch_count;
        return false;
    }

    const int storage = stack->top->result_storage;
    for (int i = 0; i < terminator->branch_count && terminator->analysed < terminator->branch_count; ++i) {
        if (!branch_wanted(p, terminator, i, ISS_branch_leaving, forced, surface_1, surface_2)) continue;
        const hvec start[2] = {terminator->point, terminator->branches[i]};
        INTERSECTION_s* curve = GDS_create_intersection(surface_1, surface_2, 'T', start, '_', nullptr, storage);
        if (do_branch(p, curve, false)) {
            ISS__mark_branch(terminator, i);
            mark_covered_branches(terminator, results);
        }
    }
    for (int i = 0; i < terminator->branch_count && terminator->analysed < terminator->branch_count; ++i) {
        if (!branch_wanted(p, terminator, i, ISS_branch_approaching, forced, surface_1, surface_2)) continue;
        hvec start[2] = {terminator->point, terminator->branches[i]};
        ISS_reverse_hvec(&start[0]);
        ISS_reverse_hvec(&start[1]);
        INTERSECTION_s* curve = GDS_create_intersection(surface_2, surface_1, 'T', start, '_', nullptr, storage);
        GDS_flip_sense(ISS__node(curve));
        if (do_branch(p, curve, true)) {
            ISS__mark_branch(terminator, i);
            mark_covered_branches(terminator, results);
        }
    }

    svec* s1 = QCU_new_svec(surface_1, terminator->point.pvec, terminator->point.u[0], terminator->point.v[0]);
    svec* s2 = QCU_new_svec(surface_2, terminator->point.pvec, terminator->point.u[1], terminator->point.v[1]);
    const int side = 0;
    ISS_svec_pair* pair = ISS_make_svec_pair_list(stack, 1, &s1, &s2, &side);
    const bool listed = ISS_add_pvec_to_list(&results->terminator_points, pair);
    if (listed) DS_free(pair);
    return listed;
}
