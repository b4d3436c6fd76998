// The curve between two points when terminators are known: marched leg by
// leg from the start along one branch, through each terminator that joins
// two branches onto its other branch, up to the destination terminator or
// point. With neither end usable the chain is marched both ways from the
// request's help point.
#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/mar.h"

using namespace iss_march;

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_PHASE3_CHAIN";
constexpr const char* driver_name = "ISS__phase3_curve_chain";

// The flags at, on_branch and ordinary exclude one another, and single is set only together with
// at. All false means the point was isolated. The branch index is filled for on_branch and single
// and otherwise stays NULL_INT.
struct chain_place {
    bool at = false;
    bool on_branch = false;
    bool ordinary = false;
    bool single = false;
    ISS_supp_terminator* terminator = nullptr;
    int branch = NULL_INT;
};

vector midpoint(const ISS_pvec_pair* pair) { return 0.5 * (pair->svec_1->pvec + pair->svec_2->pvec); }

bool valid_branch(const ISS_supp_terminator* t, int index)
{
    return t != nullptr && index != NULL_INT && index >= 0 && index < t->branch_count;
}

// A terminator at the point (at flag), else one with any branch through the
// point or a branch hvec at it (on-branch flag and index).
ISS_supp_terminator* locate_chain_terminator(ISS_supp_data* supp, chain_place* place, const ISS_pvec_pair* pair,
                                             vector point)
{
    // Tested first, so a point at the terminator is not tied to one of its branches by the lookups
    // that follow.
    if (ISS_supp_terminator* t = ISS_terminator_at_pvec(supp, point)) {
        place->at = true;
        place->terminator = t;
        return t;
    }
    int index = NULL_INT;
    // This lookup takes branches of either kind, so the state of the branch found still has to be
    // checked by whoever needs a direction; start_usable does so.
    ISS_supp_terminator* t = ISS_terminator_with_branch(&index, supp, pair, 2);
    if (t == nullptr) t = ISS_terminator_with_branch_point(&index, supp, point);
    if (t == nullptr) return nullptr;
    place->on_branch = true;
    place->terminator = t;
    place->branch = index;
    return t;
}

// The flag start chooses the kind of branch wanted at a terminator: leaving for the start,
// approaching for the end. An isolated outcome sets no flag but has already put the point into the
// results.
void place_end(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, chain_place* place,
               const ISS_pvec_pair* pair, bool start)
{
    const vector point = midpoint(pair);
    if (locate_chain_terminator(supp, place, pair, point) == nullptr) {
        const int kind = ISS3_conic_place_end(results, supp, stack, pair, driver_name, false, true);
        if (kind == ISS3_end_ordinary) place->ordinary = true;
        // The retry is more than a test: on success it fills in the place. It depends on what the
        // analysis has added to supp since the first lookup failed.
        if (kind == ISS3_end_terminator && locate_chain_terminator(supp, place, pair, point) == nullptr)
            ERR_report(module_name, file_label, driver_name, ERR_severe, 0,
                       "conic analysis says terminator, but not found in data");
    }
    // Comes after the retry, so a terminator found through the analysis gets its single branch
    // too.
    if (place->at) {
        int index = NULL_INT;
        // The index goes into a local first, because it is also written when several branches
        // match. The place then keeps NULL_INT unless the choice is unique.
        place->single = single_branch_of_kind(&index, place->terminator, start);
        if (place->single) place->branch = index;
    }
}

// An approaching branch leads into its terminator, so a forward chain cannot set out along it. At
// a terminator the start needs one unique leaving branch; with several the way out is open.
bool start_usable(const chain_place& p)
{
    return p.ordinary || (p.at && p.single) ||
           (p.on_branch && valid_branch(p.terminator, p.branch) &&
            p.terminator->states[p.branch] != ISS_branch_approaching);
}

// Asked only once the start has proved unusable, to decide whether the chain can be marched
// backwards from the end.
bool end_usable(const chain_place& p) { return p.ordinary || p.on_branch || (p.at && p.single); }

// The branch hvecs of every terminator with unanalysed branches that stop a
// march in the direction (0 approach branches, 1 away branches), then the
// extra hvec; for direction 1 all in the exchanged order.
hvec* chain_stop_hvecs(int* count, ISS_supp_data* supp, const hvec* extra, int direction)
{
    // The list is built in two passes, one to count and one to fill. Both must apply the same
    // filters, or the second would write past the allocated array.
    const int wanted = direction == 0 ? ISS_branch_approaching : ISS_branch_leaving;
    int n = extra != nullptr ? 1 : 0;
    for (ISS_supp_terminator* t = supp->terminators; t != nullptr; t = t->next) {
        // A terminator with all its branches analysed, say 2 of 2, adds no stops; with 1 of 2 it
        // adds all its branches of the wanted kind, the analysed one included.
        if (t->analysed >= t->branch_count) continue;
        for (int i = 0; i < t->branch_count; ++i)
            if (t->states[i] == wanted) ++n;
    }
    *count = n;
    // With nothing to stop at, the result is null and the count is 0. Otherwise the caller owns
    // the array and frees it with DS_free.
    if (n == 0) return nullptr;
    auto* stops = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * n, 2, nullptr));
    int k = 0;
    for (ISS_supp_terminator* t = supp->terminators; t != nullptr; t = t->next) {
        if (t->analysed >= t->branch_count) continue;
        for (int i = 0; i < t->branch_count; ++i)
            if (t->states[i] == wanted) stops[k++] = t->branches[i];
    }
    if (extra != nullptr) stops[k++] = *extra;
    // The reversal is done on the copies in the array, extra hvec included, so the terminator data
    // in supp keeps the request's order.
    if (direction == 1)
        for (int i = 0; i < n; ++i) ISS_reverse_hvec(&stops[i]);
    return stops;
}

box box_of_two(vector a, vector b)
{
    return box{{std::min(a.x, b.x), std::max(a.x, b.x)},
               {std::min(a.y, b.y), std::max(a.y, b.y)},
               {std::min(a.z, b.z), std::max(a.z, b.z)}};
}

// The record has next set to null, which the forward case of chain::add needs to keep its list
// terminated. The two flags are stored as 0 or 1.
ISS_segment* new_piece(cvec* start, cvec* end, bool start_at_terminator, bool end_at_terminator)
{
    auto* p = static_cast<ISS_segment*>(DS_alloc(int(sizeof(ISS_segment)), 2, nullptr));
    *p = ISS_segment{start, end, 0, static_cast<unsigned char>(start_at_terminator ? 1 : 0),
                     static_cast<unsigned char>(end_at_terminator ? 1 : 0), nullptr};
    return p;
}

// The pieces of one chain march, in chain order (a backward march puts each
// new piece first).
struct chain {
    ISS_segment* head = nullptr;
    bool backward = false;

    // Legs marched backwards come in the order last to first. Adding A, B and C at the head gives
    // C, B, A, which again reads from the start of the curve to its end.
    void add(ISS_segment* p)
    {
        if (backward) {
            p->next = head;
            head = p;
            return;
        }
        ISS_segment** tail = &head;
        while (*tail != nullptr) tail = &(*tail)->next;
        *tail = p;
    }

    // Deletes every piece's curve and frees the records.
    void discard()
    {
        while (head != nullptr) {
            ISS_segment* next = head->next;
            // The curve is reached through the start cvec, so each piece must hold a curve of its
            // own; a shared one would be deleted twice.
            if (head->start != nullptr) delete_curve(head->start->curve);
            DS_free(head);
            head = next;
        }
    }
};

// The chain march: forwards (`march_forward`) or, with the svecs given
// exchanged, backwards (`march_backwards`). The list of pieces, or none.
ISS_segment* march_chain(ISS_supp_data* supp, ISS_stack* stack, svec* svec_1, svec* svec_2,
                         ISS_supp_terminator* start_terminator, int start_branch, hvec stop,
                         ISS_supp_terminator* stop_terminator, box b, bool backward)
{
    const char* routine = backward ? "march_backwards" : "march_forward";
    const double linear = RES_linear();
    const int storage = stack->top->result_storage;
    int n_stops = 0;
    // The end point itself is a stop only when no stop terminator is known. With one, the march
    // halts at branch hvecs, and the end point is dealt with once that terminator is reached.
    hvec* stops = chain_stop_hvecs(&n_stops, supp, stop_terminator == nullptr ? &stop : nullptr, backward ? 1 : 0);
    // The visited points: room for as many as there are stops.
    auto* visited = n_stops > 0 ? static_cast<vector*>(DS_alloc(int(sizeof(vector)) * n_stops, 2, nullptr)) : nullptr;
    int n_visited = 0;
    // The destination is the requested end point, which the stop hvec holds:
    // an end on a branch beyond the stop terminator is reached by the final
    // leg from it. Only without that point does the terminator's own point
    // stand in for it.
    const vector destination =
        !vector_is_null(stop.pvec) || stop_terminator == nullptr ? stop.pvec : stop_terminator->point.pvec;

    chain pieces;
    pieces.backward = backward;
    // A null t_cur makes the first leg start from the svec pair. Later legs always leave from the
    // terminator the previous one arrived at.
    ISS_supp_terminator* t_cur = valid_branch(start_terminator, start_branch) ? start_terminator : nullptr;
    int branch = start_branch;
    svec* s1 = svec_1;
    svec* s2 = svec_2;
    INTERSECTION_s* leg = nullptr;
    bool failed = false;
    bool final_leg = false;
    ISS_supp_terminator* at_final = nullptr;
    int final_branch = NULL_INT;
    box final_box = b;
    // The severe report unwinds, so it is only noted here and raised at the end, after the stops,
    // the visited points and the pieces have been released.
    bool severe_after = false;

    // Reads s1 and s2 by reference, so a call uses the svecs as they are at that moment. The curve
    // belongs to the caller until it is recorded in a piece.
    auto make_leg = [&](ISS_supp_terminator* t, int index, vector* leg_start) {
        hvec start[2]{};
        char type = 'L';
        if (t != nullptr) {
            type = 'T';
            start[0] = t->point;
            start[1] = t->branches[index];
            *leg_start = start[1].pvec;
            if (backward) {
                ISS_reverse_hvec(&start[0]);
                ISS_reverse_hvec(&start[1]);
            }
        } else {
            ISS_hvec_of_svec_pair(&start[0], s1, s2);
            *leg_start = s1->pvec;
        }
        INTERSECTION_s* c = GDS_create_intersection(s1->surface, s2->surface, type, start, '_', nullptr, storage);
        if (backward) GDS_flip_sense(ISS__node(c));
        return c;
    };
    // The stops are the same for every leg. The box is a parameter because the final leg runs in a
    // much tighter one.
    auto explore_leg = [&](INTERSECTION_s* c, box in) {
        explore_args args{};
        args.curve = c;
        args.b = in;
        args.n_stops = n_stops;
        args.stops = stops;
        args.return_terminator = 0;
        args.conic_analysis = 1;
        args.length_budget = NULL_DOUBLE;
        return ISS__general_explore(args);
    };
    // Once recorded, the curve belongs to its piece. Callers set leg to null right afterwards, or
    // the cleanup at the end would delete the curve a second time.
    auto record = [&](INTERSECTION_s* c, vector leg_start, vector end, bool started_at_t, bool ended_at_t) {
        cvec* from = QCU_new_cvec(ISS__node(c), leg_start, NULL_DOUBLE);
        cvec* to = QCU_new_cvec(ISS__node(c), end, NULL_DOUBLE);
        // A backward piece runs from the leg's end to its start: its flags
        // follow its own ends.
        pieces.add(backward ? new_piece(to, from, ended_at_t, started_at_t)
                            : new_piece(from, to, started_at_t, ended_at_t));
    };

    // Every leg ends at a stop, so a chain has at most one leg more than
    // there are stops.
    for (int legs = 0;; ++legs) {
        // With 3 stops, legs 0 to 3 may run, which is four; a fifth attempt is given up as a loop.
        // No leg is pending here, so the cleanup has just the pieces to delete.
        if (legs > n_stops) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "unexpected loop");
            failed = true;
            break;
        }
        vector leg_start = null_vector;
        const bool from_terminator = t_cur != nullptr;
        leg = make_leg(t_cur, branch, &leg_start);
        const int code = explore_leg(leg, b);
        if (code == MAR_explore_closed) {
            const hvec* end = first_hvec(leg->end);
            if (end != nullptr && ISS__points_coincide(end->pvec, leg_start, linear)) {
                // The leg ends where it began, so one position and one flag serve for both ends.
                record(leg, leg_start, leg_start, from_terminator, from_terminator);
                leg = nullptr;
            } else {
                ERR_report(module_name, file_label, routine, ERR_warning, 0,
                           "Stopped at start $v, not at given stop hvec $h\nabout to fail", leg_start, stop);
                failed = true;
            }
            break;
        }
        // Leaving the box is a failure here too: each leg in this loop has to arrive at one of the
        // stops.
        if (code != MAR_explore_at_stop) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "unexpected return from MAR, about to fail");
            failed = true;
            break;
        }
        const hvec* end = first_hvec(leg->end);
        vector e = end != nullptr ? end->pvec : null_vector;
        int arrival = NULL_INT;
        // The halt position tells which stop was met. A branch hvec gives its terminator and the
        // branch of arrival; anything else has to be the destination point.
        ISS_supp_terminator* t = ISS_terminator_with_branch_point(&arrival, supp, e);
        bool last = false;
        if (t == nullptr) {
            if (!ISS__points_coincide(e, destination, linear)) {
                ERR_report(module_name, file_label, routine, ERR_warning, 0, "stopped at unexpected pvec $v \nabout to fail",
                           e);
                failed = true;
                severe_after = true;
                break;
            }
            last = true;
        } else {
            cvec at{};
            // The leg halted on the branch and is now taken on to the terminator. From here e is
            // the terminator point, so the piece, the next svecs and the visited list all use that
            // position.
            ISS_end_at_terminator(&at, leg, stack, &t->point);
            e = t->point.pvec;
            // Reaching the stop terminator need not finish the chain: the requested point can lie
            // at it, on the branch just marched, or beyond it on the other side.
            if (t == stop_terminator) {
                chain_place dest;
                // These svecs carry a position without parameters and live on the stack, since
                // they serve the one lookup below.
                svec d1 = svec{s1->surface, destination, NULL_DOUBLE, NULL_DOUBLE};
                svec d2 = svec{s2->surface, destination, NULL_DOUBLE, NULL_DOUBLE};
                // In a backward march s1 and s2 are exchanged, so the pair is put back into the
                // request's order before it is compared with the terminator data.
                ISS_pvec_pair dest_pair{backward ? &d2 : &d1, backward ? &d1 : &d2};
                if (locate_chain_terminator(supp, &dest, &dest_pair, destination) != t) {
                    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                               backward ? "Terminator found not corresponding to startterminator within the branch "
                                          "radius of the start terminator!"
                                        : "Terminator found not corresponding to endterminator within the branch "
                                          "radius of theend terminator!");
                    failed = true;
                    break;
                }
                // For a forward chain, a destination on a leaving branch lies past the terminator.
                // Arriving on branch 0 with the destination on leaving branch 1, the chain records
                // this leg and then needs a short final one along branch 1.
                const int beyond = backward ? ISS_branch_approaching : ISS_branch_leaving;
                if (dest.on_branch && valid_branch(t, dest.branch) && t->states[dest.branch] == beyond) {
                    final_leg = true;
                    final_branch = dest.branch;
                } else {
                    last = true;
                }
            }
        }
        record(leg, leg_start, e, from_terminator, t != nullptr);
        leg = nullptr;
        // A leg that ended at the destination point has a null terminator and always leaves the
        // loop here, so the code below can use t freely.
        if (last) break;

        // The next leg sets out from the joint, with the surfaces kept in the marching order and
        // the parameters unset.
        s1 = QCU_new_svec(s1->surface, e, NULL_DOUBLE, NULL_DOUBLE);
        s2 = QCU_new_svec(s2->surface, e, NULL_DOUBLE, NULL_DOUBLE);
        bool seen = false;
        // Coming to the same terminator point twice would repeat the legs between, so the chain is
        // given up. The leg just recorded is discarded with the other pieces.
        for (int i = 0; i < n_visited && !seen; ++i) seen = ISS__points_coincide(visited[i], e, linear);
        if (seen) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "unexpected loop");
            failed = true;
            break;
        }
        // The bound matches the size of the allocation, which has one entry for each stop.
        if (n_visited < n_stops) visited[n_visited++] = e;
        // Passing through is clear only with two branches, one in and one out. With one there is
        // no way on, and with three the choice would be open.
        if (t->branch_count != 2) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "found stray terminator, about to fail");
            failed = true;
            break;
        }
        // Arrival on branch 0 continues on 1, and arrival on 1 continues on 0; this relies on the
        // test for two branches just above.
        const int next = arrival == 0 ? 1 : 0;
        if (final_leg) {
            at_final = t;
            // The box spans the terminator point and the hvec of the destination's branch, then is
            // enlarged. It keeps the last leg from running on towards a further terminator.
            final_box = box_of_two(t->point.pvec, t->branches[final_branch].pvec);
            MAT_box_enlarge(final_box, 3.0);
            branch = next;
            break;
        }
        t_cur = t;
        branch = next;
    }

    if (final_leg && !failed) {
        vector leg_start = null_vector;
        leg = make_leg(at_final, branch, &leg_start);
        // Unlike the legs in the loop, the final one is meant to run out of its small box, so
        // meeting a stop or closing counts as failure.
        if (explore_leg(leg, final_box) != MAR_explore_left_box) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "unexpected return from MAR, about to fail");
            failed = true;
        } else {
            const hvec* end = first_hvec(leg->end);
            cvec* from = QCU_new_cvec(ISS__node(leg), at_final->point.pvec, NULL_DOUBLE);
            cvec* to = QCU_new_cvec(ISS__node(leg), end != nullptr ? end->pvec : null_vector, NULL_DOUBLE);
            cvec on{};
            // The piece first spans the terminator to the point where the march ended. The
            // destination has to lie between the two, and the end is then pulled back to it.
            if (end != nullptr && COI_pvec_cvecs(&on, destination, from, to, NULL_DOUBLE)) {
                *to = on;
                // Only the end at the terminator is flagged. Backwards the piece runs from the
                // destination to the terminator, so the cvecs and the flags change places
                // together.
                pieces.add(backward ? new_piece(to, from, false, true) : new_piece(from, to, true, false));
                leg = nullptr;
            } else {
                ERR_report(module_name, file_label, routine, ERR_warning, 0,
                           "destination pvec does not lie on curve chain, about to fail");
                failed = true;
            }
        }
    }

    // Both arrays are released before the success return and before the severe report, so each way
    // out is covered.
    if (stops != nullptr) DS_free(stops);
    if (visited != nullptr) DS_free(visited);
    if (!failed) return pieces.head;
    // A leg still set here was never recorded, so no piece would delete its curve.
    if (leg != nullptr) delete_curve(ISS__node(leg));
    pieces.discard();
    if (severe_after)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "stopped unexpectedly at non-end non-terminator");
    return nullptr;
}

// Wraps a position as an hvec for ends where just the place matters; march_chain reads its
// destination from the pvec.
hvec point_only(vector p) { return GDS_bare_hvec(p); }

ISS_segment* last_piece(ISS_segment* list)
{
    while (list != nullptr && list->next != nullptr) list = list->next;
    return list;
}

// Marches the chain both ways from the help point and joins the two pieces
// that meet there.
ISS_segment* march_both(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, svec* via_1, svec* via_2,
                        ISS_supp_terminator* start_terminator, ISS_supp_terminator* end_terminator, box b,
                        hvec start_stop, hvec end_stop)
{
    // Neither march is given a start terminator or branch, so both set out from the help point.
    // The svecs are exchanged for the backward one, as march_chain expects.
    ISS_segment* forward = march_chain(supp, stack, via_1, via_2, nullptr, NULL_INT, end_stop, end_terminator, b, false);
    ISS_segment* backward =
        march_chain(supp, stack, via_2, via_1, nullptr, NULL_INT, start_stop, start_terminator, b, true);
    if (forward != nullptr && backward != nullptr) {
        // The backward list runs from the start to the help point and the forward list from there
        // on, so the last piece of one meets the first of the other. With [B2, B1] and [F1, F2]
        // the result is [B2, B1 joined to F1, F2].
        ISS_segment* tail = last_piece(backward);
        node* first_curve = tail->start->curve;
        node* second_curve = forward->start->curve;
        node* whole = ISS__unite_charts(first_curve, second_curve, stack->top->result_storage);
        cvec* from = QCU_new_cvec(whole, tail->start->pvec, NULL_DOUBLE);
        cvec* to = QCU_new_cvec(whole, forward->end->pvec, NULL_DOUBLE);
        // The flag and the rest of the list are read before the forward record is freed. The start
        // flag of the tail stays valid, because its start point does not change.
        const unsigned char end_flag = forward->end_at_terminator;
        ISS_segment* rest = forward->next;
        DS_free(tail->start);
        DS_free(tail->end);
        DS_free(forward->start);
        DS_free(forward->end);
        DS_free(forward);
        // The united curve can be one of the two given, so each is deleted only if it is a
        // different node.
        if (whole != first_curve) delete_curve(first_curve);
        if (whole != second_curve) delete_curve(second_curve);
        tail->start = from;
        tail->end = to;
        tail->end_at_terminator = end_flag;
        tail->next = rest;
        return backward;
    }
    if (forward != nullptr) return forward;
    if (backward != nullptr) return backward;
    ERR_report(module_name, file_label, "march_both", ERR_warning, 0,
               "couldn't march either direction, assume isolated singularity");
    svec* s1 = QCU_new_svec(via_1->surface, via_1->pvec, via_1->u, via_1->v);
    svec* s2 = QCU_new_svec(via_2->surface, via_2->pvec, via_2->u, via_2->v);
    const int side = 0;
    ISS_svec_pair* isolated = ISS_make_svec_pair_list(stack, 1, &s1, &s2, &side);
    if (ISS_add_pvec_to_list(&results->isolated_points, isolated)) DS_free(isolated);
    return nullptr;
}
}  // namespace

// Places both ends, then picks the march by what they allow: forwards from a usable start, else
// backwards from a usable end, else both ways from the help point. The resulting pieces become
// separate segments in the results.
int ISS__phase3_curve_chain(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack)
{
    const ISS_frame frame = *stack->top;
    ISS_pvec_pair* start_pair = frame.start_pair;
    ISS_pvec_pair* end_pair = frame.end_pair;
    if (start_pair == nullptr || end_pair == nullptr || start_pair->svec_1 == nullptr ||
        start_pair->svec_2 == nullptr || end_pair->svec_1 == nullptr || end_pair->svec_2 == nullptr)
        ERR_report(module_name, file_label, "ISS__phase3_curve_chain", ERR_severe, 0, "Between request without its given points");
    const bool has_via = frame.via_pair != nullptr && frame.via_pair->svec_1 != nullptr;

    chain_place start;
    chain_place end;
    place_end(results, supp, stack, &start, start_pair, true);
    place_end(results, supp, stack, &end, end_pair, false);

    ISS_segment* list = nullptr;
    if (start_usable(start)) {
        hvec stop{};
        // An ordinary end supplies a full hvec from its svec pair, otherwise just the position is
        // known. It is passed even when there is a stop terminator, because the requested point
        // may lie beyond that terminator.
        if (end.ordinary)
            ISS_hvec_of_svec_pair(&stop, end_pair->svec_1, end_pair->svec_2);
        else
            stop = point_only(midpoint(end_pair));
        list = march_chain(supp, stack, start_pair->svec_1, start_pair->svec_2, start.terminator, start.branch, stop,
                           end.terminator, frame.b, false);
    } else if (end_usable(end)) {
        // An ordinary start would have taken the forward road, so here a bare position is enough
        // as the stop.
        list = march_chain(supp, stack, end_pair->svec_2, end_pair->svec_1, end.terminator, end.branch,
                           point_only(midpoint(start_pair)), start.terminator, frame.b, true);
    } else if (has_via) {
        list = march_both(results, supp, stack, frame.via_pair->svec_1, frame.via_pair->svec_2, start.terminator,
                          end.terminator, frame.b, point_only(midpoint(start_pair)), point_only(midpoint(end_pair)));
    } else {
        ERR_report(module_name, file_label, driver_name, ERR_mild_internal, 0, "No help supplied when needed");
    }

    // The help point selects among possible curves, so one of the pieces has to pass through it
    // within linear tolerance. The search ends at the first that does.
    if (list != nullptr && has_via) {
        bool on = false;
        for (ISS_segment* p = list; p != nullptr && !on; p = p->next) {
            cvec at{};
            on = COI_pvec_curve(&at, frame.via_pair->svec_1->pvec, p->start->curve, RES_linear());
        }
        if (!on) {
            // A chain that misses the help point is not the one asked for.
            chain dropped{list, false};
            // The direction given to the temporary chain does not matter, since discard only walks
            // the list and deletes.
            dropped.discard();
            list = nullptr;
        }
    }
    for (ISS_segment* p = list; p != nullptr;) {
        // The link is read before the record is freed. The cvecs and their curves pass to the
        // results, and only the record of the piece is released here.
        ISS_segment* next = p->next;
        ISS_add_curve_segment(&results->first, p->start, p->end, 0, p->start_at_terminator, p->end_at_terminator,
                              nullptr);
        DS_free(p);
        p = next;
    }
    return ISS2_update_result_code(results);
}
