// Results of the curve/curve methods at the ends of the pieces: an end of
// one piece that lies on the other is merged into a result that already
// holds it (or the stretch leading to it), or becomes a result of its own.
//
// Invariants: records are unlinked and freed only after the first record
// that takes the end; the count given by the caller follows every record
// added or dropped.
#include "kernel/intersect/icc.h"

#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Whether the record already holds the end: its point on the end's own
// curve is the end, or the stretch from it to the end lies on the other
// curve.
bool record_holds_end(const ICC_result* record, const cvec* end, const cvec* other_start, bool is_start, bool on_first)
{
    const cvec* own = on_first ? record->cvec_1 : record->cvec_2;
    if (own == nullptr) return false;
    // Coincident points are the cheap test and settle the matter before the stretch between them
    // is examined.
    if (ICC__within_linear(own->pvec, end->pvec)) return true;
    // The order of the two points depends on which end is tried: a start is passed before the
    // record's point, a finishing end after it, so the stretch begins at the piece's start or
    // finishes at its end.
    const int code = is_start ? COI_cvecs_curve_apprx(end, own, other_start->curve)
                              : COI_cvecs_curve_apprx(own, end, other_start->curve);
    return code == 0 || code == 1;
}

}  // namespace

// Tries one end of a piece against the other piece. An end that does not lie there answers false
// and leaves the list and the count as they were. Otherwise the first record holding the end has
// its end code raised, later records holding it are dropped, and a new record is added when none
// holds it.
bool ICC__add_end_contact(int* count, ICC_result* results, const cvec* end, const cvec* other_start,
                          const cvec* other_end, bool is_start, bool on_first)
{
    cvec found{};
    if (!COI_pvec_cvecs(&found, end->pvec, other_start, other_end, NULL_DOUBLE)) return false;
    bool matched = false;
    ICC_result* previous = nullptr;
    // A head record without a first point stands for an empty list, so the walk is skipped and the
    // end goes straight to being a new result.
    ICC_result* record = results->cvec_1 != nullptr ? results : nullptr;
    while (record != nullptr) {
        // Read before the record can be freed below.
        ICC_result* next = record->next;
        if (record_holds_end(record, end, other_start, is_start, on_first)) {
            if (!matched) {
                matched = true;
                if (on_first) {
                    // The end code works as two bits, 1 for an end of the first curve and 2 for an
                    // end of the second. Here bit 1 is raised: 0 and 1 become 1, while 2 and 3
                    // become 3.
                    record->at_ends = record->at_ends == 2 || record->at_ends == 3 ? 3 : 1;
                } else {
                    // The same for the second curve's bit: 0 and 2 become 2, while 1 and 3 become
                    // 3.
                    record->at_ends = record->at_ends == 1 || record->at_ends == 3 ? 3 : 2;
                }
            } else if (previous != nullptr) {
                // This record holds an end that an earlier one has already taken, so it describes
                // the same contact. It is unlinked before its two points and the record itself are
                // freed, and `previous` stays put because its successor has changed.
                previous->next = next;
                DS_free(record->cvec_1);
                DS_free(record->cvec_2);
                DS_free(record);
                --*count;
                record = next;
                continue;
            }
        }
        previous = record;
        record = next;
    }
    if (matched) return true;
    // When the contact also falls at an end of the other piece the code is 3. Otherwise only the
    // curve that supplied the end gets its bit, 1 for the first and 2 for the second.
    const bool at_other_end = ICC__within_linear(found.pvec, other_start->pvec) || ICC__within_linear(found.pvec, other_end->pvec);
    const int at_ends = at_other_end ? 3 : on_first ? 1 : 2;
    // A result stores the first curve's point before the second's, so the end and the point found
    // swap places according to which curve supplied the end.
    if (on_first) {
        ICC_add_result(results, end, &found, at_ends, 4, 4, 4);
    } else {
        ICC_add_result(results, &found, end, at_ends, 4, 4, 4);
    }
    ++*count;
    return true;
}

// ===========================================================================
// The curve/surface route of the general method: the curve/surface call,
// its answers, and its hits turned into results with their partners on the
// in-surface curve, their end codes and crossing classes; duplicates
// dropped, end contacts added, overlap recognised and results beyond a
// branch point folded back onto it.
// ===========================================================================

#include "kernel/base/err.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/ics_results.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "ICC";
constexpr const char* route_label = "ICC_VIA_ICS";

// A null node gives 0 instead of being dereferenced, so callers can test the type of an optional
// surface or curve directly.
int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }


double distance(vector a, vector b) { return ICC__length(a - b); }

// A null parameter marks the point as not yet parameterised, which is what the refinement tests
// before it evaluates a curve.
void clear_cvec(cvec* c) { *c = cvec{nullptr, null_vector, NULL_DOUBLE}; }

// Relaxes the point onto the piece, first orthogonally and, when that
// fails outright, loosely.
bool relax_onto(cvec* out, int* code, bounded_curve piece, vector point)
{
    if (REL_to_bounded_curve(out, code, piece.start, piece.end, point, REL_orthogonal, nullptr)) return true;
    // Other failure codes are final: the loose attempt is made only after an outright failure.
    if (*code != REL_b_cu_fail) return false;
    return REL_to_bounded_curve(out, code, piece.start, piece.end, point, REL_loose, nullptr);
}

// True when the relaxation stopped at an end of the piece, so the point is where the piece ends
// and not necessarily the foot of the target.
bool held_at_end(int code) { return code == REL_b_cu_soln_outside_bdry || code == REL_b_cu_hit_boundary; }

}  // namespace

// Answers 0 for a point away from both ends, 1 at the start, 2 at the end and 3 at both. The last
// arises when the ends lie within tolerance of one another, as on a closed piece.
int ICC__position_on(vector point, bounded_curve piece)
{
    return (ICC__within_linear(point, piece.start->pvec) ? 1 : 0) + (ICC__within_linear(point, piece.end->pvec) ? 2 : 0);
}

// Flags are only raised here, never cleared, so they gather over all the hits. Position 3 raises
// both flags of its curve.
void ICC__note_positions(ICC_end_flags* flags, int position_1, int position_2)
{
    flags->start_1 = flags->start_1 || position_1 == 1 || position_1 == 3;
    flags->end_1 = flags->end_1 || position_1 == 2 || position_1 == 3;
    flags->start_2 = flags->start_2 || position_2 == 1 || position_2 == 3;
    flags->end_2 = flags->end_2 || position_2 == 2 || position_2 == 3;
}

// Completes the list with contacts at ends no hit has reached, then turns count and flags into the
// answer: none, isolated points or overlap. The flags come by value, so what is raised here stays
// in this call.
int ICC__finish_results(ICC_result* results, int count, ICC_end_flags flags, bounded_curve first,
                        bounded_curve second, box region, bool ends_apart_rule)
{
    const bool closed_1 = ICC__piece_closed(first), closed_2 = ICC__piece_closed(second);
    // One end still to be tried. `flag` points into the local `flags`, so a contact found in the
    // loop is seen by the overlap tests below it.
    struct end_try {
        bool* flag;
        bool closed;
        const cvec* end;
        bounded_curve other;
        bool is_start;
        bool on_first;
    } ends[4] = {{&flags.start_1, closed_1, first.start, second, true, true},
                 {&flags.end_1, closed_1, first.end, second, false, true},
                 {&flags.start_2, closed_2, second.start, first, true, false},
                 {&flags.end_2, closed_2, second.end, first, false, false}};
    for (end_try& e : ends) {
        // An end already reached by a hit needs no second test, and a closed piece has no true
        // ends to try.
        if (*e.flag || e.closed) continue;
        // A null lower x bound means that no region was given, and then no end is rejected for its
        // place.
        if (region.x.low != NULL_DOUBLE && !COI_pvec_in_box(e.end->pvec, region, NULL_DOUBLE)) continue;
        if (ICC__add_end_contact(&count, results, e.end, e.other.start, e.other.end, e.is_start, e.on_first))
            *e.flag = true;
    }
    // One record that reaches both ends of an open piece means that the whole piece lies on the
    // other. For example, the start becomes a record, the end merges into it because the stretch
    // between them lies on the other curve, and the count stays 1 with both flags set. Closed
    // pieces are left out, as a single point there raises both flags.
    if (count == 1) {
        if ((!closed_1 && flags.start_1 && flags.end_1) || (!closed_2 && flags.start_2 && flags.end_2))
            return ICC_overlap;
        if (!ends_apart_rule) return ICC_isolated_points;
        // With one record, an end of each piece may be flagged although the two ends are apart.
        // Ends 3 tolerances apart exceed the limit of 2, so the record stands for a stretch
        // between them and the answer is overlap.
        const double apart = 2.0 * RES_linear();
        const auto far = [&](const cvec* p, const cvec* q) { return distance(p->pvec, q->pvec) > apart; };
        if ((flags.start_1 && flags.start_2 && far(first.start, second.start)) ||
            (flags.start_1 && flags.end_2 && far(first.start, second.end)) ||
            (flags.end_1 && flags.start_2 && far(first.end, second.start)) ||
            (flags.end_1 && flags.end_2 && far(first.end, second.end)))
            return ICC_overlap;
    }
    return count > 0 ? ICC_isolated_points : ICC_no_intersection;
}

// Compares points on the first curve only, and reports a warning when one matches. The walk stops
// at a record without a first point, so an empty head gives false.
bool duplicate_result(const ICC_result* results, vector point)
{
    for (const ICC_result* r = results; r != nullptr && r->cvec_1 != nullptr; r = r->next) {
        if (ICC__within_linear(r->cvec_1->pvec, point)) {
            ERR_report(module_name, route_label, "duplicate_result", ERR_warning, 0,
                       "Wasted time finding a duplicate intersection");
            return true;
        }
    }
    return false;
}

// Moves two estimates towards a common point of the pieces. Each round intersects the tangents
// approximately, relaxes the midpoint of their closest points onto both pieces, and keeps the new
// pair if it is closer together. The outputs are written only on success, when both parameters are
// known and the points are within the linear tolerance.
bool refine_common_point(cvec* out_a, cvec* out_b, const cvec* estimate_a, const cvec* estimate_b, bounded_curve a_piece,
                         bounded_curve b_piece)
{
    const double tau = 0.1 * RES_angular();
    cvec a = *estimate_a, b = *estimate_b;
    QCU_parameterise_cvec(&a, 0);
    QCU_parameterise_cvec(&b, 0);
    bool going = true;
    // Counts the rounds that may begin with the points already within the linear tolerance: two
    // such rounds polish the pair, then the loop ends.
    int stalls = 2;
    double step = 1.0;
    for (int iteration = 0; iteration < 10 && going && stalls >= 1; ++iteration) {
        if (a.t == NULL_DOUBLE) QCU_parameterise_cvec(&a, 0);
        if (b.t == NULL_DOUBLE) QCU_parameterise_cvec(&b, 0);
        if (iteration == 0) {
            cvec moved{};
            int code = 0;
            // On the first round the second point is dropped onto the first piece, and the result
            // replaces the first estimate only if it is closer. If that already meets `tau`, the
            // current round is still carried out but no other follows.
            if (REL_to_bounded_curve(&moved, &code, a_piece.start, a_piece.end, b.pvec, REL_orthogonal, nullptr) &&
                moved.t != NULL_DOUBLE && distance(moved.pvec, b.pvec) < distance(a.pvec, b.pvec)) {
                a = moved;
                if (distance(a.pvec, b.pvec) < tau) going = false;
            }
        }
        if (a.t == NULL_DOUBLE || b.t == NULL_DOUBLE) break;
        cvec ea{}, eb{};
        vector da[2]{}, db[2]{};
        if (QCU_cvec_at_parm(&ea, da, 1, a.t, a.curve) == 4 || QCU_cvec_at_parm(&eb, db, 1, b.t, b.curve) == 4) break;
        // A vanishing derivative gives no tangent direction to normalise, so the step cannot be
        // formed.
        if (ICC__length(da[1]) <= RES_angular() || ICC__length(db[1]) <= RES_angular()) break;
        vector pa{}, pb{};
        // Parallel tangents have no single pair of closest points, so the estimates reached so far
        // are judged as they stand.
        if (!MAT_closest_points_on_lines(pa, pb, ea.pvec, MAT_normalise(da[1]), eb.pvec, MAT_normalise(db[1]))) break;
        const double s = distance(a.pvec, b.pvec);
        vector delta = 0.5 * (pa + pb) - 0.5 * (ea.pvec + eb.pvec);
        const double moved_by = ICC__length(delta);
        // Nearly parallel tangents meet far away, so the move is limited to 100 times the present
        // gap. With a gap of 1e-6 and a move of 0.5, the move is scaled down to 1e-4.
        if (moved_by > RES_angular() && moved_by > 100.0 * s) delta = (100.0 * s / moved_by) * delta;
        const vector target = 0.5 * (ea.pvec + eb.pvec) + step * delta;
        cvec na{}, nb{};
        int code_a = 0, code_b = 0;
        if (!REL_to_bounded_curve(&na, &code_a, a_piece.start, a_piece.end, target, REL_orthogonal, nullptr) ||
            !REL_to_bounded_curve(&nb, &code_b, b_piece.start, b_piece.end, target, REL_orthogonal, nullptr)) {
            // The target could not be relaxed onto both pieces. The points stay and half the step
            // is tried, at the cost of one of the ten rounds.
            step *= 0.5;
            continue;
        }
        const bool held_a = held_at_end(code_a), held_b = held_at_end(code_b);
        bool last = false;
        // A replacement of the held curve's point, or both curves held,
        // ends the loop after this iteration.
        if (held_a && !held_b) {
            // The first curve is stuck at its end while the second moved freely, so the first
            // point is taken again as the foot of the second's new point.
            cvec again{};
            int code = 0;
            if (REL_to_bounded_curve(&again, &code, a_piece.start, a_piece.end, nb.pvec, REL_orthogonal, nullptr)) {
                na = again;
                last = true;
            }
        } else if (held_b && !held_a) {
            cvec again{};
            int code = 0;
            if (REL_to_bounded_curve(&again, &code, b_piece.start, b_piece.end, na.pvec, REL_orthogonal, nullptr)) {
                nb = again;
                last = true;
            }
        } else if (held_a && held_b) {
            last = true;
        }
        const double s_new = distance(na.pvec, nb.pvec);
        if (s < RES_linear()) --stalls;
        const double movement = std::max(distance(na.pvec, a.pvec), distance(nb.pvec, b.pvec));
        // A pair that is no closer is refused, except when the old gap is under about 1.6e-14,
        // where comparing the two gaps would only compare rounding.
        if (s_new < s || s < 72.0 * 0x1p-52) {
            a = na;
            b = nb;
            step = 1.0;
        } else if (going) {
            // The step shrinks at least by half, and further when the gap grew a lot: a gap going
            // from 1e-3 to 4e-3 gives a factor of 0.25, while 1e-3 to 1.25e-3 gives 0.5 and not
            // 0.8. The new gap is at least the old one here, so it is not zero.
            step *= std::min(s / s_new, 0.5);
        }
        if (last) break;
        if (movement < RES_angular() || s_new < tau) break;
    }
    if (a.t == NULL_DOUBLE) QCU_parameterise_cvec(&a, 0);
    if (b.t == NULL_DOUBLE) QCU_parameterise_cvec(&b, 0);
    if (a.t == NULL_DOUBLE || b.t == NULL_DOUBLE || distance(a.pvec, b.pvec) >= RES_linear()) return false;
    *out_a = a;
    *out_b = b;
    return true;
}

// Finds the point of the in-surface curve that belongs to a curve/surface hit. Ends are tried
// first, then a relaxed point, which is taken, refined or refused according to its distance from
// the hit. On false the hit yields no result.
bool find_partner_cvec(cvec* hit_out, cvec* partner, bounded_curve ics_piece, bounded_curve in_surface,
                       const ICS_results* hit)
{
    clear_cvec(hit_out);
    clear_cvec(partner);
    const vector point = hit->cvec->pvec;
    // Ends go first so that a hit within tolerance of one gets the exact end point, and the
    // position codes then recognise it.
    for (const cvec* end : {in_surface.start, in_surface.end}) {
        if (ICC__within_linear(point, end->pvec)) {
            *partner = *end;
            *hit_out = *hit->cvec;
            return true;
        }
    }
    cvec relaxed{};
    int code = 0;
    if (!relax_onto(&relaxed, &code, in_surface, point)) return false;
    const double d = distance(point, relaxed.pvec);
    const double tau = 0.1 * RES_angular();
    if (d <= tau) {
        *partner = relaxed;
        *hit_out = *hit->cvec;
        return true;
    }
    // Too far apart for refinement to be tried.
    if (d > 0.1) return false;
    // A circle against a cylinder is refined up to ten tolerances, other pairs up to two. A gap of
    // 5 tolerances is thus refined at once for the circle, while for others it depends on the kind
    // of hit and the angle test below.
    const double f =
        type_of(hit->cvec->curve) == CIRCLE_nt && hit->svec != nullptr && type_of(hit->svec->surface) == CYLINDER_nt
            ? 10.0
            : 2.0;
    const double linear = RES_linear();
    bool refine = hit->kind == ICS_touch_front || hit->kind == ICS_touch_back || (linear < d && d < f * linear);
    if (!refine && hit->svec != nullptr) {
        cvec at = *hit->cvec;
        svec on = *hit->svec;
        vector tangent{}, normal{};
        if (QCU_tangent(&tangent, &at) == 0 && QSU_normal(&normal, &on, true) == 0) {
            const double c = std::fabs(dot(tangent, normal));
            // `c` is the sine of the angle between curve and surface. Below 0.1, under about 6
            // degrees, the hit is poorly placed along the curve. At steeper angles a gap `d` can
            // shift it by about d / c: half a tolerance with c = 0.2 gives 2.5 tolerances, so it
            // is refined.
            refine = c < 0.1 || (d <= linear && c > 0.0 && d / c > linear);
        }
    }
    if (refine) return refine_common_point(hit_out, partner, hit->cvec, &relaxed, ics_piece, in_surface);
    if (d > linear) return false;
    *partner = relaxed;
    *hit_out = *hit->cvec;
    return true;
}

// Answers whether a touch happens at a terminator, in which case the caller does not classify it
// as touching. Without the hit's own flag, the partner must be at an end of its piece and have a
// curve to be classified against.
bool touching_at_terminator(const ICS_results* hit, const cvec* in_surface_point, bool at_piece_end)
{
    if ((hit->flags & ICS_flag_terminator) != 0) return true;
    if (!at_piece_end || in_surface_point == nullptr || in_surface_point->curve == nullptr) return false;
    return QCU_classify_pvec_at_ends(in_surface_point->pvec, in_surface_point->curve) == 0;
}

int process_ics_results(ICC_result* results, const ICS_results* hits, bool ics_is_first, bounded_curve first,
                        bounded_curve second, node* surface, bool found, box region)
{
    ICC_end_flags flags{};
    int count = 0;
    if (hits == nullptr) {
        // Without a hit list, the records already in `results` are counted instead.
        if (found)
            for (const ICC_result* r = results; r != nullptr && r->cvec_1 != nullptr; r = r->next) ++count;
    }
    const bounded_curve ics_piece = ics_is_first ? first : second;
    const bounded_curve in_surface = ics_is_first ? second : first;
    for (const ICS_results* hit = hits; hit != nullptr && hit->cvec != nullptr; hit = hit->next) {
        cvec on_ics{}, partner{};
        if (!find_partner_cvec(&on_ics, &partner, ics_piece, in_surface, hit)) continue;
        const cvec& on_1 = ics_is_first ? on_ics : partner;
        const cvec& on_2 = ics_is_first ? partner : on_ics;
        const int position_1 = ICC__position_on(on_1.pvec, first);
        const int position_2 = ICC__position_on(on_2.pvec, second);
        // Any non-zero position sets the curve's bit: position 2 on the first curve and 0 on the
        // second give 1, and ends on both give 3.
        const int at_ends = (position_1 != 0 ? 1 : 0) + (position_2 != 0 ? 2 : 0);
        // Class 4 remains when there is no surface, when the first curve's point has moved away
        // from the hit, or when no normal is found there.
        int crossing = 4;
        if (surface != nullptr && ICC__within_linear(hit->cvec->pvec, on_1.pvec)) {
            svec at{};
            vector normal{};
            if (COI_pvec_surface(&at, on_1.pvec, surface) && QSU_normal(&normal, &at, true) == 0) {
                const bool partner_at_end = ics_is_first ? (at_ends & 2) != 0 : (at_ends & 1) != 0;
                const bool touching = (hit->kind == ICS_touch_front || hit->kind == ICS_touch_back) &&
                                      !touching_at_terminator(hit, &partner, partner_at_end);
                crossing = ICC_classify_crossing(normal, on_1, on_2, touching, false);
            }
        }
        if (!duplicate_result(results, on_1.pvec))
            ICC_add_result(results, &on_1, &on_2, at_ends, crossing, position_1, position_2);
        ICC__note_positions(&flags, position_1, position_2);
        ++count;
    }
    return ICC__finish_results(results, count, flags, first, second, region);
}

namespace {

// Frees a record that is not the head, after unlinking it.
void free_record(ICC_result* previous, ICC_result* record)
{
    previous->next = record->next;
    DS_free(record->cvec_1);
    DS_free(record->cvec_2);
    DS_free(record);
}

// The discarded record C gives way to the survivor R. Answers the record
// the walk goes on from (the predecessor of the one freed).
ICC_result* discard_result(ICC_result* head, ICC_result* survivor, ICC_result* discarded)
{
    ERR_report(module_name, route_label, "discard_result", ERR_warning, 0, "Fudging ICC results over branch");
    survivor->crossing = discarded->crossing;
    // The caller holds a pointer to the head, so the head record cannot be freed. The points are
    // swapped instead, and the survivor's record leaves with the discarded pair.
    if (discarded == head) {
        // The survivor's point moves into the head, which keeps its end
        // codes and class; the survivor's own record goes.
        ICC_result* previous = head;
        while (previous->next != survivor) previous = previous->next;
        std::swap(head->cvec_1, survivor->cvec_1);
        std::swap(head->cvec_2, survivor->cvec_2);
        // The end code goes with the points it describes. The class is in effect the head's own,
        // since it was copied to the survivor above.
        head->at_ends = survivor->at_ends;
        head->crossing = survivor->crossing;
        free_record(previous, survivor);
        return previous;
    }
    ICC_result* previous = head;
    while (previous->next != discarded) previous = previous->next;
    free_record(previous, discarded);
    return previous;
}

// For each limit of type 'T' of an intersection curve, looks for a result at the limit's point and
// discards the other results whose parameters lie in that limit's region. Other curve types are
// left alone.
void fold_over(ICC_result* head, bool on_first)
{
    const auto point_of = [on_first](ICC_result* r) { return on_first ? r->cvec_1 : r->cvec_2; };
    node* curve = point_of(head) != nullptr ? point_of(head)->curve : nullptr;
    if (type_of(curve) != INTERSECTION_nt) return;
    auto* c = reinterpret_cast<INTERSECTION_s*>(curve);
    // The order matters: index 0 for the start and 1 for the end is compared with the answer of
    // `QCU_terminator_region`.
    LIMIT_s* limits[2] = {c->start, c->end};
    for (int which = 0; which < 2; ++which) {
        LIMIT_s* limit = limits[which];
        if (limit == nullptr || limit->type != 'T') continue;
        const vector limit_point = GDS_hvecs(limit->hvec)[0].pvec;
        for (ICC_result* r = head; r != nullptr && r->cvec_1 != nullptr; r = r->next) {
            if (!ICC__within_linear(point_of(r)->pvec, limit_point)) continue;
            for (ICC_result* other = head; other != nullptr && other->cvec_1 != nullptr;) {
                ICC_result* next = other->next;
                if (other != r) {
                    cvec* at = point_of(other);
                    QCU_parameterise_cvec(at, 0);
                    if (at->t != NULL_DOUBLE && QCU_terminator_region(at->t, c) == which) {
                        // Noted before the call, which may free `other`.
                        const bool head_goes = other == head;
                        ICC_result* from = discard_result(head, r, other);
                        if (head_goes) {
                            // The survivor now lives in the head.
                            r = head;
                            next = from->next;
                        } else {
                            // The successor saved earlier may be out of date after a record has
                            // been unlinked, so it is read again from the record before the gap.
                            next = from->next;
                        }
                    }
                }
                other = next;
            }
        }
    }
}

}  // namespace

// The second pass works on the list as the first has thinned it. The head record stays in place
// throughout, so the caller's pointer remains valid.
void fudge_results_over_branch(ICC_result* results)
{
    if (results == nullptr || results->cvec_1 == nullptr) return;
    fold_over(results, true);
    fold_over(results, false);
}

// Answers whether an end of an intersection curve falls outside the parameter range of a
// B-surface. Only the two ends are tested, and one of them leaving in u or v is enough. Other
// curve and surface types answer false.
bool curve_outside_range(const cvec* start, const cvec* end, node* surface)
{
    if (type_of(start->curve) != INTERSECTION_nt || type_of(surface) != B_SURFACE_nt) return false;
    QSU_p_space_class space{};
    space.u = space.v = null_interval;
    QSU_classify_p_space(&space, surface);
    // Copies, because parameterising writes into the point.
    cvec ends[2] = {*start, *end};
    svec on[2]{};
    for (int i = 0; i < 2; ++i) {
        QCU_parameterise_cvec(&ends[i], 0);
        if (QCS_svec_from_cvec(&on[i], surface, &ends[i]) == 2 || on[i].u == NULL_DOUBLE || on[i].v == NULL_DOUBLE) {
            ERR_report(module_name, route_label, "curve_outside_range", ERR_warning, 0,
                       "failed to find svecs at ends of intersectionassuming intersection lies in range.");
            return false;
        }
    }
    const double slack = RES_angular();
    const auto inside = [slack](double x, interval range) {
        // A range with a null bound places no limit in that direction.
        if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return true;
        return (x > range.low && x < range.high) || std::fabs(x - range.low) <= slack ||
               std::fabs(x - range.high) <= slack;
    };
    const bool leaves_u = !inside(on[0].u, space.u) || !inside(on[1].u, space.u);
    const bool leaves_v = !inside(on[0].v, space.v) || !inside(on[1].v, space.v);
    return leaves_u || leaves_v;
}

namespace {

// Handles a curve that lies wholly in the chosen surface, where single hits cannot be had. With no
// `surface` given, the two curves are intersected within the chosen one. Otherwise contacts at the
// ends are tried first, and the `icc_with_sps` route only when there are none and the pair needs
// it.
int curve_in_chosen_surface(const ICC_via_ics_args& args)
{
    if (args.no_coincidence) return ICC_failure;
    if (args.surface == nullptr)
        return ICC_intersect_bcurves(args.results, args.first, args.second, args.chosen, args.region, nullptr);
    const int code = ICC_end_contacts(args.results, args.first.start, args.first.end, args.second.start,
                                      args.second.end);
    if (code != ICC_no_intersection) return code;
    if (needs_icc_with_sps(args.first, args.second, args.method)) {
        int answer = ICC_no_intersection;
        ICS_intersect_t ics_code = ICS_nointersection;
        icc_with_sps(&answer, args.results, &ics_code, args.first, args.second, args.region);
        // Passed on only when intersections were found, so otherwise the caller keeps the
        // coincidence code stored earlier.
        if (args.ics_code != nullptr && ics_code == ICS_intersections) *args.ics_code = ics_code;
        return answer;
    }
    return ICC_no_intersection;
}

}  // namespace

// Intersects one curve with a surface holding the other, then turns the hits into curve/curve
// results. `method` decides which curve meets the surface. Coincidence goes to its own routine,
// and an empty answer may still yield contacts at the in-surface curve's ends.
int icc_via_ics(const ICC_via_ics_args& args)
{
    const bool ics_first = args.method == ICC_method_first_on_second;
    const bounded_curve ics_piece = ics_first ? args.first : args.second;
    const bounded_curve in_surface = ics_first ? args.second : args.first;
    const bool outside = curve_outside_range(in_surface.start, in_surface.end, args.chosen);
    // The hits are work of this call: freed however it ends.
    struct hits_scope {
        ICS_results hits{};
        // The first hit is a member of this object and not a separate allocation, so it is passed
        // both as the list and as the head.
        ~hits_scope() { ICS__free_results(&hits, &hits); }
    } found;
    ICS_results& hits = found.hits;
    cvec start = *ics_piece.start, end = *ics_piece.end;
    ICS_intersect_t code = ICS_failure;
    if (args.general_ics)
        code = ICS_general(&hits, &start, &end, args.chosen, args.region, outside ? 0 : 2, null_interval, null_interval,
                           args.use_pwl ? 1 : 0);
    else
        code = ICS_intersect(&hits, &start, &end, args.chosen, args.region, 0, outside ? 0 : 2, nullptr, nullptr,
                             args.use_pwl ? 1 : 0, nullptr);
    // Stored before the switch, so the caller gets the curve/surface code even when this route
    // then fails.
    if (args.ics_code != nullptr) *args.ics_code = code;
    switch (code) {
    case ICS_intersections: {
        const int answer = process_ics_results(args.results, &hits, ics_first, args.result_first,
                                               args.result_second, args.surface, true, args.region);
        // Only isolated points are folded back: an overlap is returned with its record untouched.
        if (answer == ICC_isolated_points) fudge_results_over_branch(args.results);
        return answer;
    }
    case ICS_coincidence: return curve_in_chosen_surface(args);
    case ICS_nointersection: {
        // The ends are tried only for a B-surface whose range holds the in-surface curve's ends.
        // In other cases the empty answer is accepted.
        if (type_of(args.chosen) != B_SURFACE_nt || outside) return ICC_no_intersection;
        int count = 0;
        bool recorded = false;
        for (const bool is_start : {true, false}) {
            const cvec* e = is_start ? in_surface.start : in_surface.end;
            if (args.region.x.low != NULL_DOUBLE && !COI_pvec_in_box(e->pvec, args.region, NULL_DOUBLE)) continue;
            // The end belongs to the in-surface curve, which is the second curve when the first
            // one met the surface, hence the negated flag.
            if (ICC__add_end_contact(&count, args.results, e, ics_piece.start, ics_piece.end, is_start, !ics_first))
                recorded = true;
        }
        if (!recorded) return ICC_no_intersection;
        fudge_results_over_branch(args.results);
        return ICC_isolated_points;
    }
    default: return ICC_failure;
    }
}
