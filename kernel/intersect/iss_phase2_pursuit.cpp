// The pursuit of phase 2's boundary points: every point gets its status,
// isolated points are recorded, touching curves followed, intersection
// curves marched forwards from entries and backwards from exits, interior
// terminators pursued, undirected points made into curves through them and
// touching points recorded, in that order.
//
// Invariants: every march is bounded by the box it is given and stops at
// the unresolved boundary points and unanalysed terminator branches; a
// point or branch that a march reaches is marked, so that nothing is
// pursued twice. The stop hvecs of each march are freed after it; a curve
// that cannot be completed is deleted.
#include "kernel/base/err.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_PHASE2_PURSUIT";

// Returns null for a missing limit as well as for one that holds no hvec, so a caller needs one
// test only. The pointer leads into the limit itself and lasts no longer than it does.
hvec* first_hvec(LIMIT_s* limit)
{
    return limit != nullptr && DS_variable_length(limit) >= 1 ? &GDS_hvecs(limit->hvec)[0] : nullptr;
}

// The extra data is looked up through the curve, so it has to be freed while the curve node still
// exists; deleting the node first would leave no way to reach it.
void delete_curve(node* curve)
{
    ISS_free_extra(static_cast<ISS_extra*>(DS_find_ephemeral(curve, ISS_extra_eph_class)));
    GDS_delete_node(curve);
}

vector mid_of(const ISS2_bdry_pvec* p) { return ISS_G_mid_point(p->svec_1, p->svec_2); }

// Whether the marches may stop at terminators: not when the given data
// holds a tangent curve found on a boundary, or is of kind 3.
bool terminators_allowed(const ISS_stack* stack)
{
    // A missing given_data counts as no objection, so terminators are then allowed.
    const ISS_given_data* g = stack->top->given_data;
    return !(g != nullptr && (g->flag != 0 || g->kind == 3));
}

// The point is already part of the results other than at the end of the
// piece it lies on, from where a march continues the piece; a march
// backwards may also start at the piece's start (it continues the piece
// backwards), and one that repeats the piece is caught as a duplicate.
bool known_elsewhere(const ISS_results* results, vector point, bool backward, double linear)
{
    cvec piece[2] = {};
    if (!ISS2_point_known(piece, results, point)) return false;
    // The array starts zeroed, so a null curve here means the point was matched without a piece.
    // There is then no end from which a march could continue, and the point counts as known.
    if (piece[0].curve == nullptr) return true;
    if (ISS__points_coincide(piece[1].pvec, point, linear)) return false;
    return !(backward && ISS__points_coincide(piece[0].pvec, point, linear));
}

struct march_outcome {
    bool made = false;
    vector start{};
    vector end{};
    bool end_at_terminator = false;
};

// The exit march of a piece that a known piece already covers: the known
// piece takes the new piece's two cvecs (flags cleared) and true comes back.
bool replace_duplicate(ISS_results* results, cvec* start, cvec* end)
{
    // Two pieces count as the same when the new start and the new middle lie on the known piece
    // and the known middle lies on the new one. On one curve, with a known piece from 0 to 10, a
    // new piece from 2 to 8 passes (2 and 5 lie inside, and 5 lies in 2 to 8). A new piece from 0
    // to 4 fails, because the known middle 5 is outside it.
    cvec mid_new{};
    if (QCU_mid_cvec(&mid_new, start, end, 0) == 4) return false;
    for (ISS_segment* s = &results->first; s != nullptr && s->start != nullptr; s = s->next) {
        if (s->end == nullptr) continue;
        cvec on{};
        if (!COI_pvec_cvecs(&on, start->pvec, s->start, s->end, NULL_DOUBLE)) continue;
        cvec mid_known{};
        if (QCU_mid_cvec(&mid_known, s->start, s->end, 0) == 4) continue;
        if (!COI_pvec_cvecs(&on, mid_new.pvec, s->start, s->end, NULL_DOUBLE)) continue;
        if (!COI_pvec_cvecs(&on, mid_known.pvec, start, end, NULL_DOUBLE)) continue;
        ERR_report(module_name, file_label, "do_simple_exit", ERR_warning, 0,
                   "Duplicate intersection about to be discarded");
        // The segment stays in its place in the list and only its ends change. The caller must not
        // add the two cvecs again, since they now belong to this segment.
        s->start = start;
        s->end = end;
        s->check_duplicates = 0;
        s->start_at_terminator = 0;
        s->end_at_terminator = 0;
        return true;
    }
    return false;
}

// The march of `do_simple_entry` (forwards) and `do_simple_exit`
// (backwards, on the surfaces exchanged with the sense reversed).
bool march_from(ISS2_bdry_pvec* point, ISS_results* results, ISS_supp_data* terminators, ISS2_bdry_pvec* points,
                ISS_stack* stack, box b, bool allowed, bool append_new, bool backward)
{
    // Marches from one boundary point and records the resulting piece, always oriented as
    // surface_1 with surface_2 whichever way it was marched. False comes back only when the march
    // fails and recovery fails too; the point is then still not done, so ISS2_all_pursued reports
    // the pursuit as incomplete.
    const ISS_frame& frame = *stack->top;
    const double linear = stack->linear;
    const vector P = mid_of(point);
    if (known_elsewhere(results, P, backward, linear)) {
        ERR_report(module_name, file_label, backward ? "do_simple_exit" : "do_simple_entry", ERR_warning, 0,
                   backward ? "Exit pvec unexpectedly matches previous result"
                            : "Entry pvec unexpectedly matches previous result");
        return true;
    }
    // Exchanging the surfaces turns the direction of the intersection round, so the same forward
    // march walks back from an exit. The start hvec takes its svecs in the exchanged order too,
    // and collect_stop_hvecs reverses the stops for direction 1, so that everything handed to the
    // march agrees.
    node* first = backward ? frame.surface_2 : frame.surface_1;
    node* second = backward ? frame.surface_1 : frame.surface_2;
    hvec start{};
    ISS__hvec_from_svecs(&start, backward ? point->svec_2 : point->svec_1, backward ? point->svec_1 : point->svec_2);
    int n_stops = 0;
    hvec* stops = collect_stop_hvecs(&n_stops, points, terminators, backward ? 1 : 0);
    // Frees the stops on every return below, the early ones included.
    DS_block_scope free_stops(stops);

    cvec circle[2] = {};
    // Tries the exact circle first, which saves a march. The surfaces go in frame order even for
    // an exit, because the function works out the sense and the order of the ends itself from the
    // direction.
    if (ISS2_plane_blend_circle(circle, stack, b, n_stops, stops, frame.surface_1, frame.surface_2, &start, point,
                                points, backward ? 1 : 0)) {
        // The two circle cvecs are locals, so the segment gets copies made by QCU_new_cvec.
        ISS_add_curve_segment(&results->first, QCU_new_cvec(circle[0].curve, circle[0].pvec, circle[0].t),
                              QCU_new_cvec(circle[1].curve, circle[1].pvec, circle[1].t), 0, 0, 0, nullptr);
        return true;
    }

    const int storage = frame.result_storage == DS_permanent ? DS_permanent : DS_temporary;
    INTERSECTION_s* curve = GDS_create_intersection(first, second, 'L', &start, '_', nullptr, storage);
    // Makes up for the exchanged surfaces: the stored curve again runs in the direction of
    // surface_1 with surface_2.
    if (backward) curve->sense = '-';
    explore_output out{};
    explore_args args{};
    args.output = &out;
    args.curve = curve;
    args.b = b;
    args.n_stops = n_stops;
    args.stops = stops;
    args.return_terminator = append_new ? 1 : 0;
    args.conic_analysis = allowed ? 1 : 0;
    args.length_budget = NULL_DOUBLE;
    int result = ISS__general_explore(args);
    // Guards the branches returned by the march until a terminator takes them over; see the
    // release below.
    DS_block_scope free_branches(out.branches);

    const int far_type = backward ? ISS2_bdry_exit : ISS2_bdry_entry;
    // A point that is both entry and exit serves two marches. The first uses up one half and
    // leaves the other: after a forward march it becomes a plain exit, still not done, and the
    // exit loop of ISS2_pursue_bdry_data picks it up. A point of another type is finished.
    auto settle_start = [&] {
        if (point->type == ISS2_bdry_entry_and_exit)
            point->type = backward ? ISS2_bdry_entry : ISS2_bdry_exit;
        else
            point->done = 1;
    };

    if (result == MAR_explore_closed) {
        // Set before the lookup, which skips points that are done; otherwise the search could
        // return this very point instead of another one at the same place.
        point->done = 1;
        if (ISS2_bdry_pvec* m = ISS2_match_bdry_pvec(points, stack, nullptr, start.pvec); m != nullptr && !m->done)
            m->type = ISS2_bdry_entry;
        // A closed curve has one cvec serving as both start and end of its segment.
        cvec* at = QCU_new_cvec(ISS__node(curve), start.pvec, NULL_DOUBLE);
        ISS_add_curve_segment(&results->first, at, at, 0, 0, 0, nullptr);
        return true;
    }
    bool far_terminator = false;
    vector far{};
    switch (result) {
    case MAR_explore_left_box:
    case MAR_explore_at_boundary:
    case MAR_explore_left_region:
    case MAR_explore_at_stop:
    case MAR_explore_at_terminator:
        break;
    default:
        // Reached for an outcome other than the five above. The start point has not been settled
        // yet, so giving up here leaves it open.
        if (!ISS__mar_recovery(stack, curve, terminators)) {
            delete_curve(ISS__node(curve));
            ERR_report(module_name, file_label, backward ? "do_simple_exit" : "do_simple_entry", ERR_warning, 0,
                       "Failure to complete definition of a curve; MAR_failure");
            return false;
        }
        // A recovered curve is treated as one that simply ran out of the box, so neither the stop
        // handling nor the terminator handling below applies to it.
        result = MAR_explore_left_box;
        break;
    }
    const hvec* end_hvec = first_hvec(curve->end);
    // Without an end limit the far end falls back to the start point.
    far = end_hvec != nullptr ? end_hvec->pvec : start.pvec;
    // Settled before the far end is matched, so that a finished start point cannot be taken for
    // the point reached.
    settle_start();
    if (result == MAR_explore_at_stop) {
        int index = NULL_INT;
        // The stops mix boundary points and terminator branches, so the point reached is looked up
        // among the branches first. A hit marks that branch as used, which keeps do_interior_terms
        // from pursuing it again.
        ISS_supp_terminator* t = ISS_terminator_with_branch_point(&index, terminators, far);
        if (t != nullptr) {
            ISS__mark_branch(t, index);
            cvec at_end{};
            ISS_end_at_terminator(&at_end, curve, stack, &t->point);
        }
        // Passing the terminator as owner also matches a boundary point that belongs to it but
        // lies slightly away from the place reached.
        ISS2_bdry_pvec* m = ISS2_match_bdry_pvec(points, stack, t, far);
        // Still open after the match only if the point is both entry and exit. A forward march
        // arrives at it as an exit, so the entry half remains, and the reverse holds for a
        // backward march.
        if (m != nullptr && !m->done) m->type = far_type;
        if (t != nullptr) {
            // The end is moved onto the stored point of the terminator, or below onto the midpoint
            // of the boundary point, so that pieces meeting there share the same position and not
            // merely a close one.
            far = t->point.pvec;
            far_terminator = true;
        } else if (m != nullptr) {
            far = mid_of(m);
        }
    } else if (result == MAR_explore_at_terminator && append_new && out.n_branches > 0) {
        // The end limit's second hvec is the branch by which the curve
        // arrived: that branch of the terminator is the one analysed.
        const hvec* arrival = iss_march::second_hvec(curve->end);
        // Its point, kept before the terminator is appended.
        const vector arrived_by = arrival != nullptr ? arrival->pvec : null_vector;
        const vector met = out.end.pvec;
        ISS__append_terminator(terminators, out.end, 0, out.n_branches, out.branches, nullptr, backward);
        // The branch array now belongs to the terminator list. Both the pointer and the guard let
        // go of it, or it would be freed on return while the list still uses it.
        out.branches = nullptr;
        free_branches.release();
        if (arrival != nullptr) {
            // The branch of the terminator met (appended, or merged into the
            // one listed there), not another terminator's at the same point.
            int index = NULL_INT;
            if (ISS_supp_terminator* t = ISS_terminator_branch_at(&index, terminators, met, arrived_by))
                ISS__mark_branch(t, index);
        }
        far_terminator = true;
    }
    // NULL_DOUBLE leaves the curve parameter unset at both ends; only the positions are given.
    cvec* near_cvec = QCU_new_cvec(ISS__node(curve), P, NULL_DOUBLE);
    cvec* far_cvec = QCU_new_cvec(ISS__node(curve), far, NULL_DOUBLE);
    if (backward) {
        // An exit march that stopped at a boundary point may have retraced a piece found from the
        // other end. In that case the known segment takes over these cvecs and nothing is added.
        if (result == MAR_explore_at_stop && !far_terminator && replace_duplicate(results, far_cvec, near_cvec))
            return true;
        // Marched backwards, the far point is where the piece starts, so the cvecs are swapped and
        // the terminator flag goes with the start instead of the end.
        ISS_add_curve_segment(&results->first, far_cvec, near_cvec, 0, far_terminator, 0, nullptr);
    } else {
        ISS_add_curve_segment(&results->first, near_cvec, far_cvec, 0, 0, far_terminator, nullptr);
    }
    return true;
}

}  // namespace

bool ISS2_pursue_bdry_data(ISS_results* results, ISS_supp_data* terminators, ISS2_bdry_pvec** points,
                           ISS_stack* stack, box b)
{
    const bool allowed = terminators_allowed(stack);
    const bool append_new = stack->top->seed_flag != 0;
    // Skipped only for a seeded caller whose seed_flag is zero; the points then keep the statuses
    // they came with.
    if (!(stack->top->caller == ISS_caller_seeded && !append_new))
        ISS2_bdry_data_analysis(*points, terminators, stack);
    ISS2_bdry_pvec* list = *points;
    for (ISS2_bdry_pvec* p = list; p != nullptr; p = p->next) {
        if (p->status != ISS_conic_isolated) continue;
        svec* s1[1] = {p->svec_1};
        svec* s2[1] = {p->svec_2};
        const int side = 0;
        ISS_add_pvec_to_list(&results->isolated_points, ISS_make_svec_pair_list(stack, 1, s1, s2, &side));
        p->done = 1;
    }
    // Status 0 or 1 only, so points that belong to a terminator and points whose analysis failed
    // are not marched. It is tested afresh at each point, because an earlier march in the same
    // loop may have finished it.
    auto pursuable = [](const ISS2_bdry_pvec* p) { return !p->done && (p->status == 0 || p->status == 1); };
    for (ISS2_bdry_pvec* p = list; p != nullptr; p = p->next)
        if (!p->done && p->status == ISS_conic_tangent_curve) seek_simple_tangent(p, results, terminators, list, stack);
    for (ISS2_bdry_pvec* p = list; p != nullptr; p = p->next)
        if (pursuable(p) && (p->type == ISS2_bdry_entry || p->type == ISS2_bdry_entry_and_exit))
            do_simple_entry(p, results, terminators, list, stack, b, allowed, append_new);
    // Runs after the entries, so an exit that a forward march has reached is already done, and a
    // point that was both entry and exit is now a plain exit.
    for (ISS2_bdry_pvec* p = list; p != nullptr; p = p->next)
        if (pursuable(p) && (p->type == ISS2_bdry_exit || p->type == ISS2_bdry_entry_and_exit))
            do_simple_exit(p, results, terminators, list, stack, b, allowed, append_new);
    do_interior_terms(results, terminators, list, stack, b, allowed);
    for (ISS2_bdry_pvec* p = list; p != nullptr; p = p->next)
        if (pursuable(p) && p->type == ISS2_bdry_undirected)
            ISS2_pursue_undirected(p, results, terminators, stack, b, allowed);
    // Repeated because the undirected pursuit is handed the terminator list as well. Terminators
    // whose branches are all analysed are passed over, so nothing is done twice.
    do_interior_terms(results, terminators, list, stack, b, allowed);
    // Last, so that a touching point lying on a piece found by now is not recorded as an isolated
    // point too.
    for (ISS2_bdry_pvec* p = list; p != nullptr; p = p->next)
        if (pursuable(p) && p->type == ISS2_bdry_touching) ISS2_record_touching_point(p, results, stack);
    return ISS2_all_pursued(list, terminators);
}

bool do_simple_entry(ISS2_bdry_pvec* point, ISS_results* results, ISS_supp_data* terminators,
                     ISS2_bdry_pvec* points, ISS_stack* stack, box b, bool terminators_allowed, bool append_new)
{
    return march_from(point, results, terminators, points, stack, b, terminators_allowed, append_new, false);
}

bool do_simple_exit(ISS2_bdry_pvec* point, ISS_results* results, ISS_supp_data* terminators, ISS2_bdry_pvec* points,
                    ISS_stack* stack, box b, bool terminators_allowed, bool append_new)
{
    return march_from(point, results, terminators, points, stack, b, terminators_allowed, append_new, true);
}

// Tries a parameter line of surface_1 as the touching curve and keeps the parts that also lie on
// surface_2. One call settles the open tangent points found on that line, so the caller's loop
// skips them later. On false the point stays open.
bool seek_simple_tangent(ISS2_bdry_pvec* point, ISS_results* results, ISS_supp_data*, ISS2_bdry_pvec* points,
                         ISS_stack* stack)
{
    const double linear = stack->linear;
    const vector P = mid_of(point);
    if (known_elsewhere(results, P, false, linear)) return false;
    node* surface_1 = stack->top->surface_1;
    node* surface_2 = stack->top->surface_2;
    // The parameters u and v of svec_1 are read below, so they have to be filled in first.
    if (QSU_parameterise_svec(point->svec_1) != 0) return false;
    svec at{};
    vector d[4] = {};
    if (QSU_svec_at_parms(&at, d, 1, 1, point->svec_1->u, point->svec_1->v, surface_1, false, false) != 0)
        return false;
    // The surface's v direction at the point. For a unit direction, the 0.99 below means within
    // about 8 degrees of v; then the line of constant u is taken, otherwise the line of constant
    // v.
    const vector sv = MAT_normalise(d[2]);
    // Along v the line holds u (direction 0); along u it holds v.
    const bool along_v = std::fabs(dot(point->direction, sv)) > 0.99;
    interval u_range{}, v_range{};
    ISS2_surface_ranges(&u_range, &v_range, stack, surface_1);
    const interval running = along_v ? v_range : u_range;
    bounded_curve line{};
    const int made = QCS_parameter_curve(&line, surface_1, along_v ? 0 : 1,
                                         along_v ? point->svec_1->u : point->svec_1->v, running.low, running.high,
                                         stack->top->result_storage, nullptr, nullptr);
    if (made != 0 || line.start == nullptr) return false;
    cvec* line_start = const_cast<cvec*>(line.start);
    cvec* line_end = const_cast<cvec*>(line.end);
    int sings = 0;
    cvec** found = ISS_get_tangent_sings(&sings, line_start, line_end, surface_1, surface_2);
    // A singular point on the line rules out one simple curve, so the line is given up together
    // with the array of singularities.
    if (sings > 0) {
        ERR_report(module_name, file_label, "seek_simple_tangent", ERR_mild_internal, 0,
                   "Tangent Singularity ontangent curve of intersection");
        DS_free(found);
        delete_curve(line_start->curve);
        return false;
    }
    // Counts the open tangent points, the given one included, to size the arrays below.
    int n = 0;
    for (const ISS2_bdry_pvec* p = points; p != nullptr; p = p->next)
        if (!p->done && p->status == ISS_conic_tangent_curve) ++n;
    DS_scratch_array<cvec, 8> on(n);
    DS_scratch_array<cvec*, 8> on_pointers(n);
    DS_scratch_array<int, 8> order(n);
    int k = 0;
    for (ISS2_bdry_pvec* p = points; p != nullptr && k < n; p = p->next) {
        if (p->done || p->status != ISS_conic_tangent_curve) continue;
        // On the line by the geometry checker's point-on-curve test.
        const vector m = mid_of(p);
        node* line_curve = line_start->curve;
        if (GCH_check_handler(module_name, "seek_simple_tangent",
                              [&] { return GCH_check_pvec_on_curve(m, line_curve); }) != 0)
            continue;
        cvec c{};
        if (!COI_pvec_curve(&c, m, line_curve, linear)) continue;
        on.data()[k] = c;
        on_pointers.data()[k] = &on.data()[k];
        ++k;
        // Marked as soon as it is found on the line, whether or not a piece is later kept through
        // it.
        p->done = 1;
    }
    // Fewer than two points give no piece between points, so the whole line across the surface's
    // range is tested instead.
    if (k < 2) {
        if (COI_cvecs_surface_apprx(line_start, line_end, surface_2))
            ISS_add_curve_segment(&results->first, line_start, line_end, 1, 0, 0, nullptr);
        else
            delete_curve(line_start->curve);
    } else if (QCU_cvecs_order(order.data(), on_pointers.data(), k) == 0) {
        // Neighbours in curve order bound one candidate each: three points give two pieces, first
        // to second and second to third. Each is tested alone, since the surfaces may touch along
        // one and not the next.
        for (int i = 0; i + 1 < k; ++i) {
            cvec* a = QCU_new_cvec(line_start->curve, on.data()[order.data()[i]].pvec, on.data()[order.data()[i]].t);
            cvec* c = QCU_new_cvec(line_start->curve, on.data()[order.data()[i + 1]].pvec,
                                   on.data()[order.data()[i + 1]].t);
            if (COI_cvecs_surface_apprx(a, c, surface_2))
                ISS_add_curve_segment(&results->first, a, c, 1, 0, 0, nullptr);
        }
    }
    point->done = 1;
    return true;
}

void do_interior_terms(ISS_results* results, ISS_supp_data* terminators, ISS2_bdry_pvec* points, ISS_stack* stack,
                       box b, bool allowed)
{
    for (ISS_supp_terminator* t = terminators->terminators; t != nullptr; t = t->next) {
        if (t->analysed >= t->branch_count) continue;
        // Boundary points owned by this terminator are closed first, because pursuing its branches
        // covers them; whether there were any is passed on.
        const bool owned = ISS2_free_terminator_points(points, t);
        ISS3_pursue_terminator(results, terminators, nullptr, t, stack, stack->top->surface_1,
                               stack->top->surface_2, b, allowed, true, owned);
        // Only a warning: the loop goes on to the next terminator, and the branches left over make
        // ISS2_all_pursued return false.
        if (t->analysed < t->branch_count)
            ERR_report(module_name, file_label, "do_interior_terms", ERR_warning, 0,
                       "Could not pursue all branches of terminator $h", t->point);
    }
}

void ISS2_pursue_undirected(ISS2_bdry_pvec* point, ISS_results* results, ISS_supp_data* terminators,
                            ISS_stack* stack, box b, bool terminators_allowed)
{
    // Set before the test, so a point already covered by the results also counts as pursued.
    point->done = 1;
    if (ISS2_point_known(nullptr, results, mid_of(point))) return;
    // The curve through the point, marched both ways (or the point as an
    // isolated point when no curve results).
    ISS__march_whole_branch(results, terminators, nullptr, stack, point->svec_1, point->svec_2, 0, nullptr, b,
                            terminators_allowed ? 1 : 0, 0);
}

void ISS2_record_touching_point(ISS2_bdry_pvec* point, ISS_results* results, ISS_stack* stack)
{
    point->done = 1;
    if (ISS2_point_known(nullptr, results, mid_of(point))) return;
    svec* s1[1] = {point->svec_1};
    svec* s2[1] = {point->svec_2};
    const int side = 4;
    ISS_add_pvec_to_list(&results->isolated_points, ISS_make_svec_pair_list(stack, 1, s1, s2, &side));
}

ISS2_bdry_pvec* ISS2_match_bdry_pvec(ISS2_bdry_pvec* points, ISS_stack* stack, void* owner, vector point)
{
    for (ISS2_bdry_pvec* p = points; p != nullptr; p = p->next) {
        if (p->done) continue;
        // The owner test needs a non-null owner; without that condition a null owner would match
        // every point that has none.
        if (ISS__points_coincide(mid_of(p), point, stack->linear) || (owner != nullptr && p->owner == owner)) {
            // A point that is both entry and exit comes back still open, and the caller has to set
            // which half remains.
            if (p->type != ISS2_bdry_entry_and_exit) p->done = 1;
            return p;
        }
    }
    return nullptr;
}

// Recognises the cut of a plane across a blend at right angles to its spine, which is a circle
// around the spine, and fills piece with its two ends in order of travel. On false, point and
// points are untouched and no circle is left behind, so the caller can march as usual.
bool ISS2_plane_blend_circle(cvec* piece, ISS_stack* stack, box, int count, const hvec* stops, node* surface_1,
                             node* surface_2, const hvec* start, ISS2_bdry_pvec* point, ISS2_bdry_pvec* points,
                             int direction)
{
    const bool plane_first = DS_node_type(surface_1) == PLANE_nt && DS_node_type(surface_2) == BLENDED_EDGE_nt;
    const bool plane_second = DS_node_type(surface_2) == PLANE_nt && DS_node_type(surface_1) == BLENDED_EDGE_nt;
    if (!plane_first && !plane_second) return false;
    auto* plane = reinterpret_cast<PLANE_s*>(plane_first ? surface_1 : surface_2);
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(plane_first ? surface_2 : surface_1);
    if (blend->spine == nullptr) return false;
    const double linear = stack->linear;
    REL_cu_est_s estimate{};
    // The spine point belonging to the start becomes the centre of the circle, and the spine
    // tangent there its axis.
    REL_est_parm_on_curve(&estimate, blend->spine, start->pvec);
    cvec on_spine{};
    int code = 0;
    if (!REL_to_curve(&on_spine, &code, 0, &estimate, 0)) return false;
    svec on_plane{};
    if (!COI_pvec_surface(&on_plane, on_spine.pvec, ISS__node(plane))) return false;
    vector T{};
    if (QCU_tangent(&T, &on_spine) != 0 || vector_is_null(T)) return false;
    T = MAT_normalise(T);
    const vector N = MAT_normalise(plane->normal);
    const double radius = std::fabs(blend->range[0]);
    const vector across = cross(T, N);
    // The length of the cross product is the sine of the tilt between spine and plane normal;
    // times the radius it is how far the circle leaves the plane. With a linear of 1e-5, a radius
    // of 10 permits a tilt of about 1e-6 radian, a radius of 100 only 1e-7.
    if (std::sqrt(dot(across, across)) * radius > linear) return false;
    // The circle is the result piece's curve: stored as the results are.
    const int storage = stack->top->result_storage == DS_permanent ? DS_permanent : DS_temporary;
    CIRCLE_s* circle = GDS_create_circle(on_spine.pvec, T, radius, storage, null_vector);
    // The sense depends on both the surface senses and their order: equal senses give '-' when the
    // plane is second, unequal ones when it is first.
    const bool same_sense = plane->sense == blend->sense;
    if ((plane_second && same_sense) || (plane_first && !same_sense)) circle->sense = '-';
    const vector P = start->pvec;
    bool found = false;
    vector far{};
    for (int i = 0; i < count; ++i) {
        // The start itself may be among the stops and cannot be the far end.
        if (ISS__points_coincide(stops[i].pvec, P, linear)) continue;
        cvec c{};
        if (!COI_pvec_curve(&c, stops[i].pvec, ISS__node(circle), linear)) continue;
        // Two different stops on the circle leave it open which one comes first, so the shortcut
        // is refused. Repeated stops at one place do no harm.
        if (found && !ISS__points_coincide(far, stops[i].pvec, linear)) {
            GDS_delete_node(ISS__node(circle));
            return false;
        }
        found = true;
        far = stops[i].pvec;
    }
    if (!found) {
        GDS_delete_node(ISS__node(circle));
        return false;
    }
    // Changed only once the circle is certain, and before the match below, which must not find a
    // finished start point.
    if (point->type == ISS2_bdry_entry_and_exit)
        point->type = direction == 1 ? ISS2_bdry_entry : ISS2_bdry_exit;
    else
        point->done = 1;
    if (ISS2_bdry_pvec* m = ISS2_match_bdry_pvec(points, stack, nullptr, far); m != nullptr) {
        if (!m->done) m->type = direction == 1 ? ISS2_bdry_exit : ISS2_bdry_entry;
        far = mid_of(m);
    }
    const cvec near_end{ISS__node(circle), P, NULL_DOUBLE};
    const cvec far_end{ISS__node(circle), far, NULL_DOUBLE};
    piece[0] = direction == 1 ? far_end : near_end;
    piece[1] = direction == 1 ? near_end : far_end;
    return true;
}

bool ISS2_free_terminator_points(ISS2_bdry_pvec* points, const ISS_supp_terminator* terminator)
{
    bool any = false;
    for (ISS2_bdry_pvec* p = points; p != nullptr; p = p->next)
        if (p->owner == terminator) {
            p->done = 1;
            any = true;
        }
    return any;
}

// True for empty lists, and a terminator without branches passes as 0 equals 0.
bool ISS2_all_pursued(const ISS2_bdry_pvec* points, const ISS_supp_data* terminators)
{
    for (const ISS2_bdry_pvec* p = points; p != nullptr; p = p->next)
        if (!p->done) return false;
    for (const ISS_supp_terminator* t = terminators->terminators; t != nullptr; t = t->next)
        if (t->analysed != t->branch_count) return false;
    return true;
}
