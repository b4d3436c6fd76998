// Result pieces of the surface/surface intersector: the appending of
// bounded pieces without duplicates, the bounding of result curves into
// pieces, their cutting at given points and their orientation along the
// intersection, the bounding of a between request's curve and the settling
// of what the special step found.
//
// Invariants: a list's first piece lies in the caller's storage and is
// filled before any further piece is made; further pieces and all cvec
// copies live in work memory; a piece added without the duplicate check
// runs along N1 x N2 of the two surfaces (else it is on a reversed copy of
// its curve); a between request's curve that is not kept is unlinked from
// the lists before it is deleted.
#include "kernel/base/err.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"

#include <cmath>
#include <vector>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_RESULTS";

// The first piece lies in the caller's storage and cannot be absent, so a null start marks it as
// unused. The same test also stops a walk that has run off the end through a null next.
bool piece_empty(const ISS_segment* s) { return s == nullptr || s->start == nullptr; }

// Cutting a curve hands the same item to two neighbouring pieces, as the end of one and the start
// of the next. A copy for each piece keeps them from sharing one cvec.
cvec* copy_cvec(const cvec* c) { return QCU_new_cvec(c->curve, c->pvec, c->t); }

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

bool piece_holds(vector point, cvec* start, cvec* end)
{
    cvec on{};
    return COI_pvec_cvecs(&on, point, start, end, NULL_DOUBLE);
}

ISS_extra* extra_of(node* curve) { return static_cast<ISS_extra*>(DS_find_ephemeral(curve, ISS_extra_eph_class)); }

// Compares node pointers, not geometry: an equal curve held in another node, such as the reversed
// copy made by test_for_append, is not seen as listed.
bool curve_listed(const ISS_segment* list, const node* curve)
{
    for (const ISS_segment* p = list; !piece_empty(p); p = p->next)
        if (p->start->curve == curve) return true;
    return false;
}

// Whether the piece has a terminator flag set at an end within
// `RES_linear` of the point.
bool at_terminator_end(const ISS_segment* list, vector point)
{
    const double linear = RES_linear();
    for (const ISS_segment* p = list; !piece_empty(p); p = p->next) {
        if (p->start_at_terminator && ISS__points_coincide(p->start->pvec, point, linear)) return true;
        if (p->end_at_terminator && ISS__points_coincide(p->end->pvec, point, linear)) return true;
    }
    return false;
}

// The far end of a flat-cone line piece: it must lie on the cone.
bool flat_cone_line_holds(cvec* start, cvec* end, node* cone, int item_count, cvec* const* items)
{
    // The test needs exactly one item, since that item is the reference from which the near and
    // far ends are told apart. With none or several the line piece is rejected.
    if (item_count != 1 || items[0] == nullptr) return false;
    const vector item = items[0]->pvec;
    const bool end_is_far = distance(end->pvec, item) >= distance(start->pvec, item);
    const vector far = end_is_far ? end->pvec : start->pvec;
    const vector near = end_is_far ? start->pvec : end->pvec;
    const vector away = MAT_normalise(far - near);
    // A piece whose ends coincide gives no direction to probe along and is rejected.
    if (vector_is_null(away) || dot(away, away) == 0.0) return false;
    svec on{};
    // The probe lies 10 units beyond the far end, so the line has to stay on the cone outside the
    // piece too. With the item and start at (0,0,0) and the end at (5,0,0), away is (1,0,0) and
    // the point tested is (15,0,0).
    return COI_pvec_surface(&on, far + 10.0 * away, cone);
}

// Checks one candidate piece and appends it in the direction of the
// intersection (on a reversed copy of its curve when it runs against it).
void test_for_append(ISS_segment* results, cvec* start, int start_at_terminator, cvec* end, int end_at_terminator,
                     int check_duplicates, node* surface_1, node* surface_2, const vector* required_point,
                     int item_count, cvec* const* items)
{
    cvec middle{};
    // The middle point stands for the whole piece: membership of both surfaces and the running
    // direction are judged there and nowhere else. If it cannot be found, the piece is dropped
    // after a mild report and the caller goes on with its next one.
    if (QCU_mid_cvec(&middle, start, end, 2) == 4) {
        ERR_report(module_name, file_label, "test_for_append", ERR_mild_internal, 0,
                   "Cvec on bit of bounded curve not found! -- no split");
        return;
    }
    svec on_1{}, on_2{};
    // Cutting points divide the curve without telling which parts belong to the intersection. A
    // part whose middle is off either surface is silently left out.
    if (!COI_pvec_surface(&on_1, middle.pvec, surface_1) || !COI_pvec_surface(&on_2, middle.pvec, surface_2)) return;
    node* curve = start->curve;
    if (DS_node_type(curve) == LINE_nt) {
        node* cone = ISS_flat_cone_and_plane(surface_1, surface_2)   ? surface_1
                     : ISS_flat_cone_and_plane(surface_2, surface_1) ? surface_2
                                                                     : nullptr;
        if (cone != nullptr && !flat_cone_line_holds(start, end, cone, item_count, items)) return;
    }
    // A piece that is to be compared with others keeps the curve's present sense. The orientation
    // steps below apply just to pieces added without the duplicate check.
    if (check_duplicates) {
        ISS_add_curve_segment(results, copy_cvec(start), copy_cvec(end), 1, start_at_terminator, end_at_terminator,
                              required_point);
        return;
    }
    vector n1{}, n2{}, tangent{};
    on_1.surface = surface_1;
    on_2.surface = surface_2;
    // A normal found at a singular point (status 1) is a normal; only 2 is
    // none.
    const bool normals = QSU_normal(&n1, &on_1, true) <= 1 && QSU_normal(&n2, &on_2, true) <= 1;
    const bool has_tangent = QCU_tangent(&tangent, &middle) == 0;
    if (normals && has_tangent) {
        const vector c = ISS__snapped(cross(ISS__snapped(n1), ISS__snapped(n2)));
        const double angular_sq = RES_angular_squared();
        // For unit normals the length of c is the sine of the angle between them, so squares are
        // compared and no root is needed. Where the surfaces touch, c is too short to give a
        // direction, and control falls through to the reversed copy below.
        if (dot(c, c) > angular_sq) {
            const double d = dot(ISS__snapped(tangent), MAT_normalise(c));
            // The tangent must have a clear component along the intersection direction. With d =
            // 0.8 the piece is added as it stands; with d = -0.8, or with d too close to zero to
            // decide, it goes on to the reversed copy.
            if (d * d > angular_sq && d > 0.0) {
                ISS_add_curve_segment(results, copy_cvec(start), copy_cvec(end), 0, start_at_terminator,
                                      end_at_terminator, required_point);
                return;
            }
        }
    }
    // The sense is flipped on a copy because other pieces may lie on the same curve node and would
    // turn round with it. Start and end change places, and the terminator flags must change places
    // with them; the parameters are carried over as they are.
    node* copy = GDS_plagiarize(curve, DS_node_permanence(curve));
    GDS_flip_sense(copy);
    ISS_add_curve_segment(results, QCU_new_cvec(copy, end->pvec, end->t), QCU_new_cvec(copy, start->pvec, start->t),
                          0, end_at_terminator, start_at_terminator, required_point);
}

void free_pair_list(ISS_svec_pair* pair, bool with_svecs)
{
    for (int guard = 0; pair != nullptr && guard < 1000000; ++guard) {
        // The successor is read before the pair is freed. The guard in the loop ends the walk
        // after a million pairs should the chain run in a circle.
        ISS_svec_pair* next = pair->next;
        if (with_svecs) {
            if (pair->svec_1 != nullptr) DS_free(pair->svec_1);
            if (pair->svec_2 != nullptr) DS_free(pair->svec_2);
        }
        DS_free(pair);
        pair = next;
    }
}

// Keeps the terminator points whose midpoint lies on some result piece.
void prune_terminator_points(ISS_lists* lists, ISS_segment* results)
{
    // Holding the address of the link rather than the pair lets the head be removed like any other
    // pair. After a removal the link stays where it is, because it already leads to the next pair
    // to be tested.
    ISS_svec_pair** link = &lists->terminator_points;
    while (*link != nullptr) {
        ISS_svec_pair* pair = *link;
        const vector mid = 0.5 * (pair->svec_1->pvec + pair->svec_2->pvec);
        bool on_piece = false;
        for (ISS_segment* p = results; !piece_empty(p) && !on_piece; p = p->next)
            on_piece = piece_holds(mid, p->start, p->end);
        if (on_piece) {
            link = &pair->next;
            continue;
        }
        *link = pair->next;
        // free_pair_list walks the chain it is given, so the pair is cut off first; otherwise the
        // pairs still to be tested would be freed with it.
        pair->next = nullptr;
        free_pair_list(pair, true);
    }
}

vector pair_midpoint(const ISS_pvec_pair* pair)
{
    return 0.5 * (pair->svec_1->pvec + pair->svec_2->pvec);
}
}  // namespace

// Filters first and then appends: a piece that misses the required point, or repeats a checked
// one, leaves the list unchanged. The list stores the two cvec pointers themselves, so a caller
// that still needs its own must pass copies, as test_for_append does.
void ISS_add_curve_segment(ISS_segment* list, cvec* start, cvec* end, int check_duplicates, int start_at_terminator,
                           int end_at_terminator, const vector* required_point)
{
    if (required_point != nullptr && !piece_holds(*required_point, start, end)) return;
    if (check_duplicates) {
        for (const ISS_segment* p = list; !piece_empty(p); p = p->next) {
            // Comparison is mutual: a piece added without the check is passed over here even when
            // the new one asks for it. Two such pieces can therefore cover the same stretch of
            // curve.
            if (!p->check_duplicates) continue;
            const int same = COI_cvecs_cvecs_apprx(p->start, p->end, start, end);
            if (same == 0 || same == 1) return;
        }
    }
    // The walk ends at the last piece, or at the first one if that is unused. In the latter case
    // it is filled in place and its next is not written, so the caller must supply it with a null
    // next.
    ISS_segment* slot = list;
    while (!piece_empty(slot) && slot->next != nullptr) slot = slot->next;
    if (!piece_empty(slot)) {
        auto* added = static_cast<ISS_segment*>(DS_alloc(int(sizeof(ISS_segment)), 2, nullptr));
        added->next = nullptr;
        slot->next = added;
        slot = added;
    }
    slot->start = start;
    slot->end = end;
    slot->check_duplicates = static_cast<unsigned char>(check_duplicates != 0);
    slot->start_at_terminator = static_cast<unsigned char>(start_at_terminator != 0);
    slot->end_at_terminator = static_cast<unsigned char>(end_at_terminator != 0);
}

// Unlinks a piece without freeing its cvecs or its curve. A piece that is not in the list changes
// nothing.
void ISS_remove_curve_segment(ISS_segment* list, ISS_segment* piece)
{
    if (piece == list) {
        ISS_segment* second = list->next;
        // The first piece cannot be freed, so the last one left is emptied by its null start and
        // end, which is what piece_empty looks for.
        if (second == nullptr) {
            list->start = nullptr;
            list->end = nullptr;
            return;
        }
        // The second piece moves into the first one's storage and its own node is freed. Removing
        // A from A, B, C leaves B in A's place followed by C, so a pointer held to the old B node
        // is no longer valid, while one to A now shows B.
        list->start = second->start;
        list->end = second->end;
        list->check_duplicates = second->check_duplicates;
        list->start_at_terminator = second->start_at_terminator;
        list->end_at_terminator = second->end_at_terminator;
        list->next = second->next;
        DS_free(second);
        return;
    }
    for (ISS_segment* p = list; p != nullptr && p->next != nullptr; p = p->next) {
        if (p->next == piece) {
            p->next = piece->next;
            DS_free(piece);
            return;
        }
    }
}

// Primary curves go first, with the duplicate check left to each curve's own kind; secondary
// curves follow with the check forced on. The incoming code is changed just when both chains leave
// no piece.
int ISS_bound_results(ISS_segment* results, ISS_stack* stack, ISS_lists* lists, box b, int code, node* surface_1,
                      node* surface_2, const vector* required_point, bool prune)
{
    ISS_bound_curves(results, stack, lists->result_curves, b, code, surface_1, surface_2, required_point, false);
    ISS_bound_curves(results, stack, lists->secondary_curves, b, code, surface_1, surface_2, required_point, true);
    if (piece_empty(results)) {
        // The code was given before bounding and may promise curves that have all fallen outside
        // the box or missed the required point. It is lowered to the matching answer without
        // curves: 7 becomes none, 9 becomes points. A code not listed stays as it is.
        switch (code) {
        case 0:
        case 7:
        case 8: code = ISS_code_none; break;
        case 2:
        case 9:
        case 10: code = ISS_code_points; break;
        case 12: code = ISS_code_gave_up; break;
        case 14: code = ISS_code_gave_up_points; break;
        default: break;
        }
        if (prune) {
            free_pair_list(lists->terminator_points, false);
            lists->terminator_points = nullptr;
        }
    } else if (prune) {
        prune_terminator_points(lists, results);
    }
    return code;
}

int ISS_bound_curves(ISS_segment* results, ISS_stack* stack, node* chain, box b, int code, node* surface_1,
                     node* surface_2, const vector* required_point, bool check_duplicates)
{
    (void)stack;
    for (node* curve = chain; curve != nullptr; curve = ISS__next_curve(curve)) {
        ISS_extra* extra = extra_of(curve);
        // A curve with a nonzero kind is checked for duplicates even in the primary chain, and
        // test_for_append then leaves its sense alone.
        const int duplicates = check_duplicates || (extra != nullptr && extra->kind != 0);
        const bool has_items = extra != nullptr && extra->count > 0 && extra->items != nullptr;
        const int closure = QCU_classify_curve(curve);
        cvec* start = QCU_new_cvec(curve, null_vector, NULL_DOUBLE);
        cvec* end = QCU_new_cvec(curve, null_vector, NULL_DOUBLE);
        // A periodic curve has no natural ends, so it is opened at its first item. Opened
        // elsewhere, it would be cut at a place that is no singular point.
        if (closure == QCU_periodic && has_items) {
            *start = *extra->items[0];
            *end = *extra->items[0];
        } else if (DS_node_type(curve) == LINE_nt) {
            // A line is unbounded and needs a box to give it ends. When the given box is null the
            // whole size box is used instead, and a line that misses the box gives no piece.
            const box cut = interval_is_null(b.x) ? RES_size_box() : b;
            if (CNS_boxed_curve({start, end, curve, cut, nullptr, 0}) != CNS_boxed_found) {
                ISS_free_extra(extra);
                continue;
            }
        } else {
            CNS_bound_whole_curve(start, end, curve);
        }
        int start_flag = 0, end_flag = 0;
        if (DS_node_type(curve) == INTERSECTION_nt) {
            // An intersection curve that already has a piece in the results is not bounded again.
            // The test sits before the split, so the several pieces one curve yields below do not
            // exclude each other.
            if (curve_listed(results, curve)) {
                ISS_free_extra(extra);
                continue;
            }
            auto* x = reinterpret_cast<INTERSECTION_s*>(curve);
            QCU_ensure_chart(x);
            // Limits are stored in the curve's own direction, while start and end here follow its
            // sense. With sense '-' a 'T' limit at x->start therefore flags the end of the piece.
            const bool plus = x->sense != '-';
            if (x->start != nullptr && x->start->type == 'T') (plus ? start_flag : end_flag) = 1;
            if (x->end != nullptr && x->end->type == 'T') (plus ? end_flag : start_flag) = 1;
        }
        if (!has_items) {
            ISS_add_curve_segment(results, start, end, duplicates, start_flag, end_flag, required_point);
        } else if (closure == QCU_periodic && extra->count == 1) {
            // One item on a periodic curve makes no cut: the whole loop is a single piece from the
            // item back to itself, with a terminator at both ends.
            ISS_add_curve_segment(results, start, end, duplicates, 1, 1, required_point);
        } else {
            ISS_split_curve_segment(results, start, end, extra, surface_1, surface_2, required_point,
                                    closure == QCU_periodic, start_flag, end_flag);
        }
        ISS_free_extra(extra);
    }
    return code;
}

// Cuts the piece at the items that lie on it and sends each part through test_for_append. Items at
// 0.7 and 0.2 on a piece from 0 to 1 give the order 1, 0 and the parts 0 to 0.2, 0.2 to 0.7 and
// 0.7 to 1. Ends at an item are flagged as terminators; the outer ends keep the flags passed in.
void ISS_split_curve_segment(ISS_segment* results, cvec* start, cvec* end, ISS_extra* extra, node* surface_1,
                             node* surface_2, const vector* required_point, bool closed, int start_at_terminator,
                             int end_at_terminator)
{
    const int count = extra->count;
    // At least one element is kept so that the array has storage even with no items.
    std::vector<int> order(count > 0 ? count : 1);
    int on_piece = 0;
    if (count > 0 && QCU_cvecs_order_on_b_curve(&on_piece, order.data(), start, end, extra->items, count) != 0)
        return;
    if (on_piece < 0 || on_piece > count) return;
    const int kind = extra->kind;
    auto pass_on = [&](cvec* from, int from_flag, cvec* to, int to_flag) {
        test_for_append(results, from, from_flag, to, to_flag, kind, surface_1, surface_2, required_point, count,
                        extra->items);
    };
    if (on_piece == 0) {
        pass_on(start, start_at_terminator, end, end_at_terminator);
        return;
    }
    const double linear = RES_linear();
    cvec* first = extra->items[order[0]];
    cvec* last = extra->items[order[on_piece - 1]];
    // When the piece already starts at its first item there is nothing between them, and a part of
    // no length is not passed on. The far end is treated likewise below.
    if (!ISS__points_coincide(start->pvec, first->pvec, linear)) pass_on(start, start_at_terminator, first, 1);
    for (int i = 0; i + 1 < on_piece; ++i) pass_on(extra->items[order[i]], 1, extra->items[order[i + 1]], 1);
    // On a closed curve the stretch from the last item round to the first completes the loop, in
    // place of a part running to the end.
    if (closed) {
        pass_on(last, 1, first, 1);
    } else if (!ISS__points_coincide(last->pvec, end->pvec, linear)) {
        pass_on(last, 1, end, end_at_terminator);
    }
}

bool ISS_flat_cone_and_plane(node* surface, node* other)
{
    if (DS_node_type(surface) != CONE_nt || DS_node_type(other) != PLANE_nt) return false;
    // A half angle of 90 degrees has a sine of 1, at which the cone has opened out flat. The
    // arguments are ordered, cone first, so test_for_append asks both ways round.
    return std::fabs(reinterpret_cast<const CONE_s*>(surface)->sin_half_angle - 1.0) <= RES_angular();
}

namespace {
// The line's tangent in its sense.
vector line_direction(node* line)
{
    const auto* l = reinterpret_cast<const LINE_s*>(line);
    return l->sense == '-' ? -l->direction : l->direction;
}

// (N1 x N2) . T at a given pair of the frame, 0 when it cannot be formed.
double triple_at(const ISS_pvec_pair* pair, vector tangent)
{
    if (pair == nullptr || pair->svec_1 == nullptr || pair->svec_2 == nullptr) return 0.0;
    svec a = *pair->svec_1, b = *pair->svec_2;
    vector n1{}, n2{};
    if (QSU_normal(&n1, &a, true) > 1 || QSU_normal(&n2, &b, true) > 1) return 0.0;
    return dot(cross(n1, n2), tangent);
}

bool gch_fault(int fault) { return fault != 0; }
}  // namespace

// Bounds one curve between the two points in the caller's first piece. An answer of 0 means the
// piece stands and the curve is kept; with 2 (two ways round and no via point to choose) or not
// found, the curve is deleted and the first piece is emptied, ready for the next candidate.
int ISS__between_bound(ISS_segment* results, ISS_lists* lists, node* curve, vector start, vector end, vector via,
                       ISS_stack* stack)
{
    const double linear = RES_linear();
    cvec* s = QCU_new_cvec(curve, start, NULL_DOUBLE);
    cvec* e = QCU_new_cvec(curve, end, NULL_DOUBLE);
    const bool has_via = !vector_is_null(via);
    const int type = DS_node_type(curve);
    // The points that stand at a "T" limit of the curve's start or end in
    // its present sense.
    auto limit_flags = [&](int* at_start_flag, int* at_end_flag) {
        *at_start_flag = *at_end_flag = 0;
        if (type != INTERSECTION_nt) return;
        auto* x = reinterpret_cast<INTERSECTION_s*>(curve);
        LIMIT_s* at_start = x->sense == '-' ? x->end : x->start;
        LIMIT_s* at_end = x->sense == '-' ? x->start : x->end;
        auto terminator_at = [&](LIMIT_s* limit, vector p) {
            return limit != nullptr && limit->type == 'T' && DS_variable_length(limit) >= 1 &&
                   ISS__points_coincide(GDS_hvecs(limit->hvec)[0].pvec, p, linear);
        };
        *at_start_flag = terminator_at(at_start, start);
        *at_end_flag = terminator_at(at_end, end);
    };
    int start_flag = 0, end_flag = 0;
    limit_flags(&start_flag, &end_flag);
    // A line is turned to run along N1 x N2. Of the given pairs the one with the largest value
    // decides, as it is furthest from the tangent case: 0.01 at the start and -0.8 at the end flip
    // the line. If none gives a value the sense stays.
    if (type == LINE_nt) {
        const vector tangent = line_direction(curve);
        const ISS_frame* frame = stack->top;
        double best = 0.0;
        for (const ISS_pvec_pair* pair : {frame->start_pair, frame->end_pair, frame->via_pair}) {
            const double t = triple_at(pair, tangent);
            if (std::fabs(t) > std::fabs(best)) best = t;
        }
        if (best < 0.0) GDS_flip_sense(curve);
    }
    int answer = 0;
    ISS_extra* extra = extra_of(curve);
    results->start = s;
    results->end = e;
    results->check_duplicates = 0;
    if (extra != nullptr) {
        if (extra->kind != 0) {
            results->check_duplicates = 1;
            const int closure = QCU_classify_curve(curve);
            // On a loop both ways round join the start to the end, so the order of the two points
            // settles nothing and the via point has to choose the sense.
            if (closure == QCU_periodic || (closure == QCU_closed && (start_flag || end_flag))) {
                if (!has_via)
                    answer = 2;
                else if (!piece_holds(via, s, e))
                    GDS_flip_sense(curve);
            } else {
                // The order check below compares parameters, which were left null when the two
                // cvecs were made.
                QCU_parameterise_cvec(s, 0);
                QCU_parameterise_cvec(e, 0);
                const int fault = GCH_check_handler(module_name, "ISS__between_bound", [&] {
                    return GCH_check_pvecs_in_order(s->pvec, e->pvec, s->t, e->t, curve);
                });
                if (fault == 53) GDS_flip_sense(curve);
            }
        }
        if (extra->count > 0 && extra->items != nullptr && answer == 0) {
            std::vector<int> order(extra->count);
            // The items strictly inside the piece in the curve's present
            // sense. An item at an end makes that end a terminator; an end
            // at a "T" limit stays one whatever the items say.
            auto items_inside = [&](int* at_start, int* at_end) {
                // The limit flags are set afresh on each call because they depend on the curve's
                // sense, which may have been flipped since. This comes first, as it clears both
                // flags and the items can then add to them.
                limit_flags(at_start, at_end);
                int on_piece = 0;
                if (QCU_cvecs_order_on_b_curve(&on_piece, order.data(), s, e, extra->items, extra->count) != 0 ||
                    on_piece <= 0)
                    return 0;
                // Items at the ends are taken off the count, leaving those inside. Three items at
                // the start, the middle and the end give a count of 1.
                int counted = on_piece;
                const bool item_at_start = ISS__points_coincide(extra->items[order[0]]->pvec, start, linear);
                if (item_at_start) {
                    *at_start = 1;
                    --counted;
                }
                if (ISS__points_coincide(start, end, linear)) {
                    *at_end = *at_start;
                } else {
                    const bool item_at_end = ISS__points_coincide(extra->items[order[on_piece - 1]]->pvec, end, linear);
                    if (item_at_end) *at_end = 1;
                    // A lone item within tolerance of both ends has already been taken off as the
                    // start's. Without this condition the count would fall to -1.
                    if (item_at_end && (on_piece > 1 || !item_at_start)) --counted;
                }
                return counted;
            };
            // Parameters found in one sense are not carried into the other: all are cleared so
            // that the next ordering works from the points.
            auto forget_parameters = [&] {
                s->t = NULL_DOUBLE;
                e->t = NULL_DOUBLE;
                for (int i = 0; i < extra->count; ++i)
                    if (extra->items[i] != nullptr) extra->items[i]->t = NULL_DOUBLE;
            };
            int counted = items_inside(&start_flag, &end_flag);
            // A closed curve left in its own sense (kind 0) may run from the
            // start to the end the long way round, through a singular point
            // where the two surfaces touch, while the other way holds none:
            // the curve then takes the other sense.
            const int closure = QCU_classify_curve(curve);
            if (counted > 0 && extra->kind == 0 && (closure == QCU_periodic || closure == QCU_closed)) {
                GDS_flip_sense(curve);
                forget_parameters();
                int flipped_start = 0, flipped_end = 0;
                if (items_inside(&flipped_start, &flipped_end) == 0) {
                    counted = 0;
                    start_flag = flipped_start;
                    end_flag = flipped_end;
                } else {
                    // The other way round holds items too, so the curve goes back to its own
                    // sense. The count is then repeated, which also restores the flags that belong
                    // to that sense.
                    GDS_flip_sense(curve);
                    forget_parameters();
                    counted = items_inside(&start_flag, &end_flag);
                }
            }
            if (counted > 0) answer = ISS_code_not_found;
        }
        ISS_free_extra(extra);
    }
    results->start_at_terminator = static_cast<unsigned char>(start_flag);
    results->end_at_terminator = static_cast<unsigned char>(end_flag);
    // The checks run on every piece still standing, an open direction (2)
    // included: a fault makes it not found.
    if (answer != ISS_code_not_found) {
        const bool faulty =
            gch_fault(GCH_check_handler(module_name, "ISS__between_bound",
                                        [&] { return GCH_check_pvec_on_curve(s->pvec, curve); })) ||
            gch_fault(GCH_check_handler(module_name, "ISS__between_bound",
                                        [&] { return GCH_check_pvec_on_curve(e->pvec, curve); })) ||
            gch_fault(GCH_check_handler(module_name, "ISS__between_bound",
                                        [&] { return GCH__same_curve(s->curve, e->curve); })) ||
            gch_fault(GCH_check_handler(module_name, "ISS__between_bound", [&] {
                return GCH_check_pvecs_in_order(s->pvec, e->pvec, s->t, e->t, curve);
            }));
        if (faulty) answer = ISS_code_not_found;
    }
    // The via point is tested last, since the flips above decide which way round the piece runs.
    if (answer == 0 && has_via && !piece_holds(via, s, e)) answer = ISS_code_not_found;
    if (answer == 0) return 0;
    DS_free(s);
    DS_free(e);
    ISS_remove_result(lists, curve);
    GDS_delete_node(curve);
    results->start = nullptr;
    results->end = nullptr;
    return answer;
}

// Turns the curves of the special step into the answer the caller asked for. True is returned just
// when a between request has found its curve; the other requests return false with their code
// already set in the results.
bool ISS_finish_special(ISS_results* results, ISS_lists* lists, ISS_stack* stack, int code, node* surface_1,
                        node* surface_2)
{
    ISS_frame* frame = stack->top;
    switch (frame->caller) {
    case ISS_caller_between_pvecs:
    case ISS_caller_between_svecs: {
        const vector start = pair_midpoint(frame->start_pair);
        const vector end = pair_midpoint(frame->end_pair);
        vector via = null_vector;
        if (frame->via_pair != nullptr && frame->via_pair->svec_1 != nullptr && frame->via_pair->svec_2 != nullptr)
            via = pair_midpoint(frame->via_pair);
        node* curve = lists->result_curves;
        for (long guard = 0; curve != nullptr && guard < 1000000; ++guard) {
            // The successor is taken before the attempt, because a curve that fails is unlinked
            // and deleted inside it.
            node* next = ISS__next_curve(curve);
            if (ISS__between_bound(&results->first, lists, curve, start, end, via, stack) == 0) {
                results->code = ISS_code_curves;
                return true;
            }
            curve = next;
        }
        // No candidate held, and the code in the results has not been touched.
        return false;
    }
    case ISS_caller_seeded:
        results->code = ISS1__postprocess_seeds(results, stack, lists->result_curves, frame->seeds)
                            ? ISS_code_curves
                            : ISS_code_failure;
        return false;
    case ISS_caller_at_pvec: {
        // The two points may differ slightly, so their midpoint serves as the required point:
        // pieces that do not pass through it are not added.
        const vector mid = 0.5 * (frame->svec_1->pvec + frame->svec_2->pvec);
        results->code =
            ISS_bound_results(&results->first, stack, lists, frame->b, code, surface_1, surface_2, &mid, true);
        // A piece through the point counts as a plain curve answer unless the point sits at a
        // flagged end; there the code from the bounding stands.
        if (!piece_empty(&results->first) && !at_terminator_end(&results->first, mid))
            results->code = ISS_code_curves;
        return false;
    }
    default:
        results->code =
            ISS_bound_results(&results->first, stack, lists, frame->b, code, surface_1, surface_2, nullptr, false);
        return false;
    }
}
