// Boundary points from boundary data: the makers of boundary data are run
// for each surface's region, the isolated points they found join the
// results, the boundary points of the two surfaces are merged into one
// list, and the boundary pieces lying in the other surface are settled as
// result pieces, cut at the points found on them.
//
// Invariants: a point found on both surfaces' boundaries is pursued once;
// a boundary piece becomes a result piece at most once (a coinciding piece
// of the other surface is marked processed); every list walk is bounded by
// the list it walks.
#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss_boundary.h"

#include <cmath>

namespace {

// A point on a piece: the layout of a boundary point whose first part
// holds a cvec on the piece.
struct piece_point {
    cvec at;
    int kind;
    int number;
    piece_point* next;
};

constexpr int kind_first_end = 3;
constexpr int kind_second_end = 4;
constexpr int kind_entry_and_exit = 5;
constexpr int kind_isolated = 6;
constexpr int kind_other = 7;

// Compares only the first svec's position of a listed pair, so a pair counts as a match whatever
// its second svec holds. An empty list gives false.
bool point_listed(const ISS_svec_pair* list, vector p, double linear)
{
    for (; list != nullptr; list = list->next)
        if (ISS__points_coincide(list->svec_1->pvec, p, linear)) return true;
    return false;
}

bool on_result_pieces(const ISS_results* results, vector p)
{
    // The first segment is embedded in the results rather than pointed to, so an empty result
    // shows as a null start and not as a null pointer. The loop has to test both.
    for (const ISS_segment* s = &results->first; s != nullptr && s->start != nullptr; s = s->next) {
        cvec foot{};
        if (COI_pvec_cvecs(&foot, p, s->start, s->end, NULL_DOUBLE)) return true;
    }
    return false;
}

ISS_svec_pair* copy_pair(const ISS_svec_pair* pair)
{
    auto* copy = static_cast<ISS_svec_pair*>(DS_alloc(int(sizeof(ISS_svec_pair)), 2, nullptr));
    *copy = *pair;
    // The source pair is still linked in its own list, so the copy's link is cleared before it
    // goes onto another. The copy is shallow: both pairs go on pointing to the same svecs.
    copy->next = nullptr;
    return copy;
}

bool blend_with_spine(node* surface, const ISS_outcome_surface& part, interval v, double linear)
{
    // The null tests come before the arithmetic, so that the NULL_DOUBLE marker is never compared
    // as if it were a real bound. The v range has to be 0 to 1 within `linear`: a range of 0 to 1
    // passes, while 0 to 0.5 fails and the surface is then not handled as a blend with a spine.
    return DS_node_type(surface) == BLENDED_EDGE_nt && part.spine_start != nullptr && v.low != NULL_DOUBLE &&
           v.high != NULL_DOUBLE && std::fabs(v.low) <= linear && std::fabs(v.high - 1.0) <= linear;
}

bool all_flags(const ISS_outcome_surface& part)
{
    return part.boundary_flags[0] && part.boundary_flags[1] && part.boundary_flags[2] && part.boundary_flags[3];
}

// Whether a boundary point must be dropped against the other surface's
// region: its point cannot have parameters there or lies outside, or it is
// known. A surface without a parameteriser (a silhouette or a blend bound,
// result 2) has no region of its own: its points are kept.
bool drop_point(svec* on_other, node* other, ISS_stack* stack, const ISS_results* results)
{
    // This call comes first because the range test below reads the u and v of `on_other`. The two
    // searches for known points come last, once the point is known to lie in the region.
    if (QSU_parameterise_svec(on_other) == 1) return true;
    interval u{}, v{};
    ISS2_surface_ranges(&u, &v, stack, other);
    if (!ISS2_parms_in_ranges(on_other->u, on_other->v, u, v, other)) return true;
    if (point_listed(results->isolated_points, on_other->pvec, stack->linear)) return true;
    return on_result_pieces(results, on_other->pvec);
}

// Prepends, so the list runs from the newest point to the oldest, and cut_bdry_curve must sort it
// along the piece. The cvec is copied into the node, which lets callers pass a local that goes out
// of scope.
piece_point* push_point(piece_point** list, const cvec* head, int kind, int number)
{
    auto* p = static_cast<piece_point*>(DS_alloc(int(sizeof(piece_point)), 2, nullptr));
    p->at = *head;
    p->kind = kind;
    p->number = number;
    p->next = *list;
    *list = p;
    return p;
}

void free_points(piece_point* list)
{
    while (list != nullptr) {
        // The link is read before the node is freed, since it lives in that node.
        piece_point* next = list->next;
        DS_free(list);
        list = next;
    }
}

// Tells only whether p lies on the bounded piece; the foot is thrown away. Callers that must leave
// out the piece's ends compare against them separately.
bool on_piece(vector p, const ISS2_bdry_curve* piece)
{
    cvec foot{};
    return COI_pvec_cvecs(&foot, p, piece->first, piece->second, NULL_DOUBLE);
}

bool on_result_piece(const ISS_results* results, const cvec* start, const cvec* end)
{
    for (const ISS_segment* s = &results->first; s != nullptr && s->start != nullptr; s = s->next) {
        // Both 0 and 1 count as already present here, whereas settle_bdry_curve takes 1 as
        // coinciding only when the piece is tangent.
        const int c = COI_cvecs_cvecs_apprx(start, end, s->start, s->end);
        if (c == 0 || c == 1) return true;
    }
    return false;
}

bool svec_in_ranges(svec* s, interval u, interval v)
{
    // With neither range set there is no region to be outside of, so the point is accepted before
    // its parameters are worked out.
    if (u.low == NULL_DOUBLE && v.low == NULL_DOUBLE) return true;
    if (QSU_parameterise_svec(s) == 2) return true;
    return ISS2_parms_in_ranges(s->u, s->v, u, v, s->surface);
}

// Whether the sub-piece from `from` to `to` lies in the other surface's
// region (by its middle); `*degenerate` when its ends meet.
bool sub_piece_valid(bool* degenerate, cvec* from, cvec* to, node* other, interval u, interval v,
                     bool allow_degenerate, double linear)
{
    *degenerate = false;
    // A sub-piece whose ends meet normally has no length and is refused. The exception is a closed
    // piece cut only at its seam, where the ends meet although the sub-piece is the whole loop;
    // the caller allows that case, and the middle is then tested as usual.
    if (ISS__points_coincide(from->pvec, to->pvec, linear)) {
        *degenerate = true;
        if (!allow_degenerate) return false;
    }
    cvec mid{};
    // Result 4 gives no middle to test, and the sub-piece is then kept without looking at the
    // region.
    if (QCU_mid_cvec(&mid, from, to, 0) == 4) return true;
    svec on_other{};
    if (!COI_pvec_surface(&on_other, mid.pvec, other)) return false;
    return svec_in_ranges(&on_other, u, v);
}

void add_sub_piece(ISS_results* results, const cvec* from, const cvec* to, bool duplicate_check, bool start_flag,
                   bool end_flag)
{
    // Checked before the curve is copied, so a stretch that is already a result costs no new node.
    if (on_result_piece(results, from, to)) return;
    // The result gets its own copy of the curve, with the permanence of the original, and both new
    // ends are placed on that copy. The sub-pieces of one boundary piece therefore do not share a
    // curve node with it or with each other.
    node* copy = GDS_plagiarize(from->curve, DS_node_permanence(from->curve));
    cvec* a = QCU_new_cvec(copy, from->pvec, NULL_DOUBLE);
    cvec* b = QCU_new_cvec(copy, to->pvec, NULL_DOUBLE);
    ISS_add_curve_segment(&results->first, a, b, duplicate_check, start_flag, end_flag, nullptr);
}

// Makes a result pair from one position: p must lie on `other` and in its ranges, or nothing is
// added. The svec on `other` takes the parameters found there, while the one on this surface
// starts with null parameters and is parameterised afterwards.
void add_isolated_point(ISS_results* results, ISS_stack* stack, vector p, node* other, interval u, interval v)
{
    svec on_other{};
    if (!COI_pvec_surface(&on_other, p, other) || !svec_in_ranges(&on_other, u, v)) return;
    const ISS_frame* frame = stack->top;
    node* this_surface = other == frame->surface_1 ? frame->surface_2 : frame->surface_1;
    svec* a = ISS2_new_svec(other, on_other.pvec, on_other.u, on_other.v);
    svec* b = ISS2_new_svec(this_surface, p, NULL_DOUBLE, NULL_DOUBLE);
    QSU_parameterise_svec(b);
    // The pair must be in frame order, whichever surface owned the piece. If `other` is surface_2,
    // the svec `b` on this surface goes into s1 and `a` into s2; if `other` is surface_1, they go
    // the other way round.
    svec* s1[1] = {other == frame->surface_1 ? a : b};
    svec* s2[1] = {other == frame->surface_1 ? b : a};
    const int side[1] = {4};
    ISS_svec_pair* pair = ISS_make_svec_pair_list(stack, 1, s1, s2, side);
    ISS_add_pvec_to_list(&results->isolated_points, pair);
}

// Cuts the piece at the points on it; the sub-pieces in the other
// surface's region become result pieces and points gathered between
// dropped sub-pieces isolated points.
void cut_bdry_curve(ISS_results* results, ISS_stack* stack, ISS2_bdry_curve* piece, piece_point* points, int count,
                    node* other)
{
    // Expects `count` to be the length of `points` and at least 1; settle_bdry_curve calls it only
    // with a list that is not empty. It sorts the points, tests the n + 1 sub-pieces between them,
    // and then looks for points whose neighbouring sub-pieces were both dropped.
    const double linear = stack->linear;
    interval u{}, v{};
    ISS2_surface_ranges(&u, &v, stack, other);
    cvec* start = piece->first;
    cvec* end = piece->second;

    auto** raw = static_cast<cvec**>(DS_alloc(int(sizeof(cvec*)) * count, 2, nullptr));
    const DS_block_scope raw_scope(raw);
    int k = 0;
    for (piece_point* p = points; p != nullptr && k < count; p = p->next) {
        // Points taken from the ends of the other surface's pieces arrive carrying their own
        // curve. They are moved to this piece's curve so that the ordering works on a single
        // curve.
        p->at.curve = start->curve;
        // `raw` points into the list nodes, so the list has to stay allocated until this function
        // returns; the caller frees it afterwards.
        raw[k++] = &p->at;
    }
    int* order = static_cast<int*>(DS_alloc(int(sizeof(int)) * count, 2, nullptr));
    const DS_block_scope order_scope(order);
    int n = 0;
    // If the points cannot be ordered, or none are left, the piece is marked processed and yields
    // no result at all.
    if (QCU_cvecs_order_on_b_curve(&n, order, start, end, raw, k) != 0 || n <= 0) {
        piece->processed = 1;
        return;
    }
    auto** c = static_cast<cvec**>(DS_alloc(int(sizeof(cvec*)) * n, 2, nullptr));
    const DS_block_scope c_scope(c);
    // `order` holds indices into `raw`: an order of 2, 0, 1 makes c[0] = raw[2], c[1] = raw[0] and
    // c[2] = raw[1].
    for (int i = 0; i < n; ++i) c[i] = raw[order[i]];

    // Slot i is the sub-piece ending at c[i] (slot n ends at E).
    auto* added = static_cast<unsigned char*>(DS_alloc(n + 1, 2, nullptr));
    const DS_block_scope added_scope(added);
    // n points make n + 1 sub-pieces, hence the inclusive bound. With n = 2 the slots are start to
    // c[0], c[0] to c[1], and c[1] to end.
    for (int i = 0; i <= n; ++i) added[i] = 0;
    const bool tangent = piece->tangent != 0;
    const bool closed = ISS__points_coincide(start->pvec, end->pvec, linear);

    bool degenerate = false;
    bool all_degenerate = true;
    if (sub_piece_valid(&degenerate, start, c[0], other, u, v, false, linear)) {
        // Only a sub-piece that begins at the piece's own start may inherit its special flag; ends
        // made by a cut are passed as not special.
        add_sub_piece(results, start, c[0], tangent, piece->first_special, false);
        added[0] = 1;
    }
    // sub_piece_valid sets `degenerate` even when it returns false, so the flag can be read here
    // whether or not the sub-piece was added.
    all_degenerate = degenerate;
    for (int i = 1; i < n; ++i) {
        if (sub_piece_valid(&degenerate, c[i - 1], c[i], other, u, v, false, linear)) {
            add_sub_piece(results, c[i - 1], c[i], tangent, false, false);
            added[i] = 1;
        }
        all_degenerate = all_degenerate && degenerate;
    }
    // On a closed piece cut only at its seam, the stretches before the last have no length and the
    // last one runs right round the loop. Example: with one point at the seam, start to c[0] is
    // degenerate, while c[0] to end has meeting ends yet is the full loop, so meeting ends are
    // allowed here.
    if (sub_piece_valid(&degenerate, c[n - 1], end, other, u, v, closed && all_degenerate, linear)) {
        // If nothing before had any length, this sub-piece really begins at the piece's start and
        // takes over its special flag.
        add_sub_piece(results, c[n - 1], end, tangent, all_degenerate ? piece->first_special : false,
                      piece->second_special);
        added[n] = 1;
    }

    // Isolated points. Sub-piece j (0..n) runs from c[j-1] (S for j = 0)
    // to c[j] (E for j = n); -1 stands for none.
    auto together = [&](int i) { return ISS__points_coincide(c[i]->pvec, c[i + 1]->pvec, linear); };
    // Neighbouring points that coincide form a run and count as one place. With n = 4 and only
    // c[0] and c[1] together, first_run_end is 1 and last_run_start is 3.
    int first_run_end = 0;
    while (first_run_end + 1 < n && together(first_run_end)) ++first_run_end;
    int last_run_start = n - 1;
    while (last_run_start > 0 && together(last_run_start - 1)) --last_run_start;
    const bool one_run = first_run_end == n - 1;
    const bool c1_at_s = ISS__points_coincide(c[0]->pvec, start->pvec, linear);
    const bool cn_at_e = ISS__points_coincide(c[n - 1]->pvec, end->pvec, linear);
    // Returns false for slot -1 too, so callers also test that the slot is not negative; otherwise
    // a sub-piece that does not exist would pass for a dropped one.
    auto was_added = [&](int slot) { return slot >= 0 && added[slot]; };
    // The sub-piece leaving the run that begins at c[0], and the one
    // entering the run that ends at c[n-1].
    const int leaving_first_run = one_run ? (cn_at_e ? -1 : n) : first_run_end + 1;
    // Example for both values: with n = 3 and only c[0] and c[1] together, the first run is left
    // by slot 2 and the last run is entered by slot 2, the same stretch from c[1] to c[2].
    const int entering_last_run = one_run ? (c1_at_s ? -1 : 0) : last_run_start;

    if (c1_at_s) {
        const int after = leaving_first_run;
        int before = -1;
        // On a closed piece the start is also the end, so the sub-piece arriving at the seam
        // matters too. That is slot n, unless the last run already sits at the end; slot n then
        // has no length and the one entering that run is used. On an open piece nothing arrives.
        if (closed) before = all_degenerate || !cn_at_e ? n : entering_last_run;
        const bool sides_ok = after >= 0 && !was_added(after) && (!closed || (before >= 0 && !was_added(before)));
        if (sides_ok) add_isolated_point(results, stack, start->pvec, other, u, v);
    }
    for (int a = 0; a < n;) {
        int b = a;
        while (b + 1 < n && together(b)) ++b;
        // Slot a enters the run and slot b + 1 leaves it, and both must have been dropped. The
        // runs at either end of the piece are left to the blocks before and after this loop.
        // Example: with n = 6 and c[2] and c[3] together, slots 2 and 4 are checked and c[3] is
        // added.
        if (b > a && a > 0 && b < n - 1 && !was_added(a) && !was_added(b + 1)) {
            for (int i = a + 1; i <= b; ++i) add_isolated_point(results, stack, c[i]->pvec, other, u, v);
        }
        a = b + 1;
    }
    // When all cuts of a closed piece lie at its seam, the start block has already judged that
    // point, so it is not looked at again here.
    if (cn_at_e && !(closed && all_degenerate)) {
        const int before = entering_last_run;
        int after = -1;
        // Mirror of the start block: on a closed piece, slot 0 leaves the seam unless the first
        // run sits there, in which case the sub-piece leaving that run is used. If all points are
        // in that one run there is no such sub-piece.
        if (closed) after = !c1_at_s ? 0 : (one_run ? -1 : first_run_end + 1);
        const bool sides_ok = before >= 0 && !was_added(before) && (!closed || (after >= 0 && !was_added(after)));
        if (sides_ok) add_isolated_point(results, stack, end->pvec, other, u, v);
    }
    piece->processed = 1;
}

// Gathers what lies on the piece in two lists and decides from them. With both empty, the whole
// piece becomes a result. If known isolated points lie strictly inside it, a tangent piece is
// still taken whole and no cutting takes place. Otherwise it is cut at the boundary points in
// b_list.
void settle_bdry_curve(ISS_results* results, ISS2_bdry_curve* piece, ISS2_bdry_pvec* merged,
                       ISS2_bdry_curve* others, bool* shared, ISS_stack* stack, node* other)
{
    const double linear = stack->linear;
    piece_point* a_list = nullptr;
    piece_point* b_list = nullptr;
    int a_count = 0, b_count = 0, number = 0;

    for (ISS_svec_pair* p = results->isolated_points; p != nullptr; p = p->next) {
        const vector q = p->svec_1->pvec;
        if (on_piece(q, piece) && !ISS__points_coincide(q, piece->first->pvec, linear) &&
            !ISS__points_coincide(q, piece->second->pvec, linear)) {
            cvec at{piece->curve, q, NULL_DOUBLE};
            push_point(&a_list, &at, kind_isolated, number++);
            ++a_count;
        }
    }
    bool coincident = false;
    for (ISS2_bdry_curve* q = others; q != nullptr; q = q->next) {
        const bool first_on = on_piece(q->first->pvec, piece);
        const bool second_on = on_piece(q->second->pvec, piece);
        if (first_on && second_on) {
            const int c = COI_cvecs_cvecs_apprx(piece->first, piece->second, q->first, q->second);
            // The coinciding piece is marked processed so that the later pass over the other
            // surface's pieces skips it and the same stretch is not added twice.
            if (c == 0 || (c == 1 && piece->tangent)) {
                coincident = true;
                q->processed = 1;
            }
        }
        // Once a coinciding piece is found, no more ends are gathered, but the loop still runs on
        // so that further coinciding pieces are marked too.
        if (coincident) continue;
        if (first_on && !q->first_special) {
            push_point(&b_list, q->first, kind_first_end, number++);
            ++b_count;
        }
        if (second_on && !q->second_special) {
            push_point(&b_list, q->second, kind_second_end, number++);
            ++b_count;
        }
    }
    for (ISS2_bdry_pvec* p = merged; p != nullptr; p = p->next) {
        // Points dropped or paired off in ISS2_merge_bdry_pvecs stay in the list with `done` set,
        // so this test is what keeps them from becoming cuts.
        if (p->done || !on_piece(p->svec_1->pvec, piece)) continue;
        // An undirected point, or one at an end of the piece, would not divide it. It is used up
        // here without a cut.
        if (p->type == ISS2_bdry_undirected || ISS__points_coincide(p->svec_1->pvec, piece->first->pvec, linear) ||
            ISS__points_coincide(p->svec_1->pvec, piece->second->pvec, linear)) {
            p->done = 1;
            continue;
        }
        const int kind = p->type == ISS2_bdry_entry       ? kind_first_end
                         : p->type == ISS2_bdry_exit      ? kind_second_end
                         : p->type == ISS2_bdry_entry_and_exit ? kind_entry_and_exit
                                                               : kind_other;
        cvec at{piece->curve, p->svec_1->pvec, NULL_DOUBLE};
        push_point(&b_list, &at, kind, number++);
        ++b_count;
        // a_list is already complete at this point. If it holds anything and the piece is not
        // tangent, the point is left open so that a later piece can still use it.
        if (piece->tangent || a_list == nullptr) p->done = 1;
    }
    if (!coincident) ISS2_dirty(stack);

    if (a_list == nullptr && b_list == nullptr) {
        piece->processed = 1;
        // `shared` is set once some piece has been cut, and from then on a whole piece may repeat
        // a stretch that is already a result. Until then the comparison is skipped.
        if (!(*shared && on_result_piece(results, piece->first, piece->second)))
            ISS_add_curve_segment(&results->first, piece->first, piece->second, piece->tangent, piece->first_special,
                                  piece->second_special, nullptr);
    } else if (a_list != nullptr) {
        if (piece->tangent) {
            piece->processed = 1;
            ISS_add_curve_segment(&results->first, piece->first, piece->second, piece->tangent, piece->first_special,
                                  piece->second_special, nullptr);
        }
    } else {
        *shared = true;
        cut_bdry_curve(results, stack, piece, b_list, b_count, other);
    }
    (void)a_count;
    // Freed only now because cut_bdry_curve works with pointers into these nodes.
    free_points(a_list);
    free_points(b_list);
}
}  // namespace

// Points found on one surface's boundary are tested against the other surface's region, so side 0
// reads svec_2 and side 1 reads svec_1. Points without parameters there, outside the ranges or
// already listed are passed over.
void ISS2_add_bdry_points(ISS_results* results, ISS_stack* stack, ISS_svec_pair* isolated_1,
                          ISS_svec_pair* isolated_2)
{
    const ISS_frame* frame = stack->top;
    for (int side = 0; side < 2; ++side) {
        node* other = side == 0 ? frame->surface_2 : frame->surface_1;
        interval u{}, v{};
        ISS2_surface_ranges(&u, &v, stack, other);
        for (ISS_svec_pair* p = side == 0 ? isolated_1 : isolated_2; p != nullptr; p = p->next) {
            svec* on_other = side == 0 ? p->svec_2 : p->svec_1;
            if (QSU_parameterise_svec(on_other) == 1) continue;
            if (!ISS2_parms_in_ranges(on_other->u, on_other->v, u, v, other)) continue;
            if (point_listed(results->isolated_points, on_other->pvec, stack->linear)) continue;
            // A copy is added because p is still linked in the list being walked, and its own
            // `next` is needed for the following step.
            ISS_add_pvec_to_list(&results->isolated_points, copy_pair(p));
        }
    }
}

// Pairs each kept point of list_1 with the first point of list_2 within tolerance and marks one of
// the two done. Nothing is unlinked, so readers of the returned list must check `done`. The lists
// are joined through list_1's last node, so list_1 afterwards runs on into list_2.
ISS2_bdry_pvec* ISS2_merge_bdry_pvecs(ISS2_bdry_pvec* list_1, ISS2_bdry_pvec* list_2, ISS_stack* stack,
                                      ISS_results* results)
{
    const ISS_frame* frame = stack->top;
    for (ISS2_bdry_pvec* p = list_1; p != nullptr; p = p->next) {
        if (drop_point(p->svec_2, frame->surface_2, stack, results)) {
            p->done = 1;
            continue;
        }
        ISS2_bdry_pvec* q = list_2;
        while (q != nullptr && !ISS2_within(stack, q->svec_1->pvec, p->svec_1->pvec)) q = q->next;
        if (q == nullptr) continue;
        // The less telling point of a pair gives way: undirected first, then entry-and-exit. An
        // entry p against an undirected q retires q and stays an entry; an undirected p against an
        // exit q retires p.
        if (q->type == ISS2_bdry_undirected) {
            q->done = 1;
        } else if (p->type == ISS2_bdry_undirected) {
            p->done = 1;
        } else if (q->type == ISS2_bdry_entry_and_exit) {
            q->done = 1;
        } else if (p->type == ISS2_bdry_entry_and_exit) {
            p->done = 1;
        } else {
            q->done = 1;
            // Equal directions keep their type. An entry on one surface meeting an exit on the
            // other becomes touching, and p stands for both.
            if (p->type != q->type) p->type = ISS2_bdry_touching;
        }
    }
    ISS2_bdry_pvec* head = list_1;
    if (head == nullptr) {
        head = list_2;
    } else {
        ISS2_bdry_pvec* tail = head;
        while (tail->next != nullptr) tail = tail->next;
        tail->next = list_2;
    }
    // Tested after the pairing, so a point of list_2 that won its pair can still be dropped
    // against surface_1's region.
    for (ISS2_bdry_pvec* p = list_2; p != nullptr; p = p->next)
        if (drop_point(p->svec_1, frame->surface_1, stack, results)) p->done = 1;
    return head;
}

void ISS2_settle_bdry_curves(ISS_results* results, ISS_stack* stack, ISS2_bdry_pvec* merged,
                             ISS2_bdry_curve* pieces_1, ISS2_bdry_curve* pieces_2, node* surface_1,
                             node* surface_2)
{
    // Shared by both passes, so a cut among surface_1's pieces also turns on the duplicate check
    // for those of surface_2.
    bool shared = false;
    for (ISS2_bdry_curve* p = pieces_1; p != nullptr; p = p->next)
        if (!p->processed) settle_bdry_curve(results, p, merged, pieces_2, &shared, stack, surface_2);
    for (ISS2_bdry_curve* p = pieces_2; p != nullptr; p = p->next)
        if (!p->processed) settle_bdry_curve(results, p, merged, pieces_1, &shared, stack, surface_1);
}

ISS2_bdry_pvec* ISS2_process_bdry_data(ISS_results* results, ISS2_bdry_pvec* points_1, ISS2_bdry_pvec* points_2,
                                       ISS_stack* stack, ISS2_bdry_curve* pieces_1, ISS2_bdry_curve* pieces_2,
                                       ISS_svec_pair* isolated_1, ISS_svec_pair* isolated_2, node* surface_1,
                                       node* surface_2)
{
    // The order matters: merging drops points that are already among the isolated ones, so those
    // must be in the results first, and settling relies on the `done` marks that merging leaves.
    ISS2_add_bdry_points(results, stack, isolated_1, isolated_2);
    ISS2_bdry_pvec* merged = ISS2_merge_bdry_pvecs(points_1, points_2, stack, results);
    ISS2_settle_bdry_curves(results, stack, merged, pieces_1, pieces_2, surface_1, surface_2);
    return merged;
}

ISS2_bdry_pvec* ISS2_make_bdry_pvecs(ISS_results* results, ISS_supp_data* terminators, ISS_stack* stack,
                                     ISS_special_outcome* outcome, node* surface_1, node* surface_2,
                                     uvbox ranges_1, uvbox ranges_2, box b)
{
    ISS2_bdry_pvec* points[2] = {nullptr, nullptr};
    ISS2_bdry_curve* pieces[2] = {nullptr, nullptr};
    ISS_svec_pair* isolated[2] = {nullptr, nullptr};
    node* surfaces[2] = {surface_1, surface_2};
    const uvbox ranges[2] = {ranges_1, ranges_2};
    const double linear = RES_linear();
    auto parametric = [&](int i) {
        const uvbox& r = ranges[i];
        const uvbox& o = ranges[1 - i];
        points[i] = ISS2_parm_bdry_data(&pieces[i], &isolated[i], terminators, stack, surfaces[i], r.u.low, r.u.high,
                                        r.v.low, r.v.high, surfaces[1 - i], &o.u, &o.v, b);
    };
    auto blended = [&](int i) {
        const ISS_outcome_surface& part = outcome->surface[i];
        const uvbox& r = ranges[i];
        points[i] = ISS2_blend_bdry_data(&pieces[i], &isolated[i], terminators, stack, outcome, surfaces[i],
                                         part.spine_start, part.spine_end, r.u.low, r.u.high, r.v.low, r.v.high,
                                         surfaces[1 - i], part.boundary_flags, b);
    };
    auto wants_parametric = [&](int i) {
        if (ISS2_no_parm_region(surfaces[i])) return false;
        // An outcome of kind 6 with all four boundary flags set also rules out the parametric
        // maker. This is asked only beside a blend; the last branch below looks at the parameter
        // region alone.
        return !(outcome != nullptr && outcome->kind == 6 && all_flags(outcome->surface[i]));
    };

    if (DS_node_type(surface_2) == SILH_SURF_nt) {
        points[0] = ISS2_silh_bdry_data(&pieces[0], &isolated[0], terminators, stack, surface_1, ranges_1.u.low,
                                        ranges_1.u.high, ranges_1.v.low, ranges_1.v.high, surface_2, b);
    } else if (DS_node_type(surface_1) == SILH_SURF_nt) {
        points[1] = ISS2_silh_bdry_data(&pieces[1], &isolated[1], terminators, stack, surface_2, ranges_2.u.low,
                                        ranges_2.u.high, ranges_2.v.low, ranges_2.v.high, surface_1, b);
    } else if (outcome != nullptr && blend_with_spine(surface_1, outcome->surface[0], ranges_1.v, linear)) {
        blended(0);
        if (wants_parametric(1)) parametric(1);
    } else if (outcome != nullptr && blend_with_spine(surface_2, outcome->surface[1], ranges_2.v, linear)) {
        blended(1);
        if (wants_parametric(0)) parametric(0);
    } else {
        for (int i = 0; i < 2; ++i)
            if (!ISS2_no_parm_region(surfaces[i])) parametric(i);
    }
    // A side for which no maker ran still has its null lists, which the processing treats as
    // empty.
    return ISS2_process_bdry_data(results, points[0], points[1], stack, pieces[0], pieces[1], isolated[0],
                                  isolated[1], surface_1, surface_2);
}
