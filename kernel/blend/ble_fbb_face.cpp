// Services of the face intersection of an fbb: the neighbouring interval of
// a boundary interval across the ends of its segment and of its blended
// halfedge, and whether a segment's blend record lies on the chain of
// records round its face halfedge's loop.
//
// Kept true: every walk is bounded (by the boundary's own list ends or by
// the number of halfedges the store can hold); the lookups change no
// boundary or segment; records met on the loop walk may be made, as the
// record chain always allows.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// The first (`first`) or last interval of the segment's fbb, or null.
BLE_interval* end_interval(const BLE_segment* seg, bool first)
{
    if (seg == nullptr || seg->fbb == nullptr) return nullptr;
    return first ? seg->fbb->first : seg->fbb->last;
}

}  // namespace

// Looks in three places in turn: the interval's own list, the adjacent segment of the same record,
// then the record of the halfedge beside `he`. The nearest interval of a following segment is its
// first and of a preceding one its last, so `after` also serves as the `first` argument of
// `end_interval`.
BLE_interval* neighbour_interval(HALFEDGE_s* he, BLE_segment* seg, BLE_interval* iv, bool after)
{
    if (iv == nullptr) return nullptr;
    if (BLE_interval* n = after ? iv->next : iv->previous) return n;
    if (seg == nullptr) return nullptr;
    // An adjacent segment settles the answer even when it has no fbb: the result is then null and
    // the halfedge beside `he` is not tried.
    if (BLE_segment* s = after ? seg->next : seg->previous) return end_interval(s, after);
    if (he == nullptr) return nullptr;
    HALFEDGE_s* beside = after ? BLE_next_he(he) : BLE_previous_he(he);
    // A loop of one halfedge leads back to `he` itself, which must not count as its own neighbour.
    if (beside == nullptr || beside == he || !BLE_he_is_blended(beside)) return nullptr;
    const BLE_he_data* rec = BLE__he_record(beside);
    if (rec == nullptr) return nullptr;
    return end_interval(after ? rec->first : rec->last, after);
}

// Compares records by address while stepping forward from the face halfedge's record. The walk
// ends on a match, on a null record, on coming back to the start, or at the step limit, so a chain
// that closes on some record other than the start still terminates.
bool BLE__seg_eph_on_face_chain(BLE_segment* seg)
{
    if (seg == nullptr || seg->face_he == nullptr || seg->eph == nullptr) return false;
    BLE_he_data* start = BLE_get_he_data(seg->face_he);
    if (start == nullptr) return false;
    // Every halfedge belongs to an edge, and every edge has a tag.
    const int limit = 2 * DS_highest_tag() + 4;
    BLE_he_data* rec = start;
    for (int step = 0; rec != nullptr && step < limit; ++step) {
        if (rec == seg->eph) return true;
        rec = BLE_he_data_forward(rec);
        if (rec == start) break;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The face intersection of a segment's fbb
// ---------------------------------------------------------------------------

namespace {

// Passed to each `BLE__split_interval` call made through `split_or_fail`.
constexpr double snap = 0.0;

bool tol_is_set(double t) { return t != NULL_DOUBLE; }
// An unset tolerance is the NULL_DOUBLE marker, not a length, so it has to be turned into 0 before
// it is added or compared.
double tol_or_zero(double t) { return tol_is_set(t) ? t : 0.0; }
double half_res() { return 0.5 * RES_linear(); }
double half_session() { return 0.5 * RES_session_linear(); }
// A tolerance that is unset or within half the session precision becomes
// half of `RES_linear`.
double effective(double t) { return !tol_is_set(t) || t <= half_session() ? half_res() : t; }

// This and the three helpers below read the result's ends without a null test; the caller must
// hold a result whose `lower` and `upper` are both set.
vector lower_point(const IFA_i* r) { return r->lower->curve_cvec.pvec; }
vector upper_point(const IFA_i* r) { return r->upper->curve_cvec.pvec; }
double lower_tol(const IFA_i* r) { return tol_or_zero(r->lower->tolerance); }
double upper_tol(const IFA_i* r) { return tol_or_zero(r->upper->tolerance); }

EDGE_s* edge_of(HALFEDGE_s* h) { return h != nullptr ? h->edge : nullptr; }

// The type has to change along with the cleared `imp`: an interval of type BLE_in_face with a null
// `imp` would look untreated to the loop in `BLE__ifa_fbb` and be intersected again.
void make_overflow(BLE_interval* iv)
{
    iv->type = BLE_in_overflow;
    iv->imp = nullptr;
}

// Every interval from `from` up to (not including) `stop` becomes overflow.
void overflow_until(BLE_interval* from, const BLE_interval* stop, int limit)
{
    for (int n = 0; from != nullptr && from != stop && n < limit; from = from->next, ++n) make_overflow(from);
}

// Takes the interval out of the list and mends `first` and `last` when it stood at an end. The
// interval is not freed, and its own links are cleared, so a caller walking the list must read
// `next` and `previous` beforehand.
void unlink_interval(BLE_boundary* b, BLE_interval* iv)
{
    if (iv->previous != nullptr) iv->previous->next = iv->next;
    else b->first = iv->next;
    if (iv->next != nullptr) iv->next->previous = iv->previous;
    else b->last = iv->previous;
    iv->next = iv->previous = nullptr;
}

// The tolerance with which the boundary meets what lies beyond one end of
// the interval (0 when none counts).
double end_tolerance(HALFEDGE_s* he, const BLE_segment* seg, const BLE_interval* iv, int vxt, bool at_start)
{
    const BLE_interval* beyond = at_start ? iv->previous : iv->next;
    // With another interval beyond this end, the end is not an end of the boundary, so no outside
    // tolerance applies.
    if (beyond != nullptr) return 0.0;
    const BLE_segment* neighbour = at_start ? seg->previous : seg->next;
    const bool meets_partner = at_start ? (vxt == 19 || vxt == 22 || vxt == 24) : (vxt == 21 || vxt == 22 || vxt == 24);
    if (neighbour != nullptr || meets_partner) {
        const BLE_segment* partner = seg->other;
        // The partner segment runs the opposite way, so this segment's start is matched with the
        // partner's `end` record and its end with the partner's `start`.
        const BLE_seg_end* rec = partner != nullptr ? (at_start ? partner->end : partner->start) : nullptr;
        if (partner == nullptr || partner->fbb == nullptr || rec == nullptr || rec->he == nullptr) return 0.0;
        const EDGE_s* edge = rec->he->edge;
        // An edge without a tolerance of its own still counts here, with half the session
        // precision.
        return edge != nullptr && tol_is_set(edge->tolerance) ? edge->tolerance : half_session();
    }
    if (vxt != 1) return 0.0;
    // The vertex at the halfedge's end is its own; at its start, its partner's.
    const HALFEDGE_s* at = at_start ? he->other : he;
    const VERTEX_s* vertex = at != nullptr ? at->vertex : nullptr;
    if (vertex == nullptr || !tol_is_set(vertex->tolerance) || vertex->point == nullptr) return 0.0;
    double seg_tol = tol_or_zero(seg->tolerance);
    // Gives the coincidence test below a nonzero margin when the segment has no tolerance or a
    // tiny one.
    if (seg_tol <= half_session()) seg_tol = half_session();
    const vector p = at_start ? iv->start.pvec : iv->end.pvec;
    // An end already within reach of the vertex needs no widening. With a vertex tolerance of 0.01
    // and a negligible segment tolerance, an end 0.02 away fails this test, and an end record with
    // tolerance 0.05 then makes the result 0.05.
    if (BLE__coincide(p, vertex->point->pvec, seg_tol + vertex->tolerance)) return 0.0;
    const BLE_seg_end* rec = at_start ? seg->start : seg->end;
    if (rec == nullptr || !tol_is_set(rec->tol) || rec->tol <= half_session()) return 0.0;
    return rec->tol;
}

// Adds h and the halfedges met stepping from it (backward or forward round
// its loop) until `stop` to the list; bounded by `limit` steps.
void add_run(LIST_s* list, HALFEDGE_s* h, HALFEDGE_s* stop, bool backward, int limit)
{
    // The unique add lets runs overlap without duplicates. Besides `stop`, the walk ends on
    // returning to `h`, which covers a `stop` that is not on this loop.
    BLE_list_add_unique(list, h);
    HALFEDGE_s* x = backward ? BLE_previous_he(h) : BLE_next_he(h);
    for (int n = 0; x != nullptr && x != stop && x != h && n < limit; ++n) {
        BLE_list_add_unique(list, x);
        x = backward ? BLE_previous_he(x) : BLE_next_he(x);
    }
}

// Makes (when missing) and extends the segment's blend-chain halfedge list.
void blend_chain_list(HALFEDGE_s* he, BLE_segment* seg, int start_vxt, int end_vxt)
{
    const int limit = 2 * DS_highest_tag() + 4;
    // The list is kept on the segment, so it is started once and later calls for other intervals
    // of the same fbb extend it. Variable convexity prevents starting a list, but one that is
    // already there is still extended below.
    if (seg->whole_edge_hes == nullptr && !BLE__variable_convexity(he)) {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        BLE_list_add_unique(list, he);
        // For type 30 the halfedge directly beside `he` is skipped and the one two steps away is
        // added; the end below mirrors this.
        if (start_vxt == 30) {
            HALFEDGE_s* back = BLE_previous_he(he);
            if (back != nullptr && (back = BLE_previous_he(back)) != nullptr) BLE_list_add_unique(list, back);
        }
        if (end_vxt == 30) {
            HALFEDGE_s* ahead = BLE_next_he(he);
            if (ahead != nullptr && (ahead = BLE_next_he(ahead)) != nullptr) BLE_list_add_unique(list, ahead);
        }
        seg->whole_edge_hes = list;
    }
    LIST_s* list = seg->whole_edge_hes;
    if (list == nullptr || seg->eph == nullptr) return;
    // Walks the record chain both ways from the segment's record, stopping at the first halfedge
    // that is not blended or on returning to the start.
    for (const bool forward : {true, false}) {
        BLE_he_data* previous = seg->eph;
        for (int n = 0; n < limit; ++n) {
            BLE_he_data* rec = forward ? BLE_he_data_forward(previous) : BLE_he_data_backward(previous);
            if (rec == nullptr || rec == seg->eph || rec->he == nullptr || !BLE_he_is_blended(rec->he)) break;
            // The run goes against the direction of the chain: stepping forward to a record, it
            // goes backward round the loop from that record's halfedge to the previous one. This
            // picks up the halfedges lying between two consecutive blended ones.
            add_run(list, rec->he, previous->he, forward, limit);
            previous = rec;
        }
    }
}

// Whether the boundary already meets a neighbouring interval at an end.
bool meets_neighbour(HALFEDGE_s* he, BLE_segment* seg, BLE_interval* iv, int start_vxt, int end_vxt)
{
    if (start_vxt == 30 || end_vxt == 30) return true;
    const double seg_tol = tol_or_zero(seg->tolerance);
    for (const bool after : {false, true}) {
        const BLE_interval* n = neighbour_interval(he, seg, iv, after);
        if (n == nullptr || n->face != iv->face || n->imp == nullptr) continue;
        // A neighbour whose facing end lies on a halfedge is passed over. The facing end is the
        // lower one for the following interval and the upper one for the preceding one, hence
        // `!after`.
        if (BLE__ifa_end_halfedge(n->imp, he, !after) != nullptr) continue;
        // The widest of the neighbour's tolerance, the segment's tolerance and the session
        // precision decides whether the two ends meet.
        const double t = std::max({tol_or_zero(n->tolerance), seg_tol, RES_session_linear()});
        if (BLE__coincide(after ? n->start.pvec : n->end.pvec, after ? iv->end.pvec : iv->start.pvec, t)) return true;
    }
    return false;
}

// The class of a point interval against its face.
int point_class(const BLE_interval* iv)
{
    // The returned numbers go into the same switch as the classes of a curve: 2 is on the face,
    // with its boundary included, 0 misses it, and 3 ends as a failure. The start position alone
    // is tested, as it stands for the whole point interval.
    FACE_s* face = iv->face;
    if (face == nullptr || face->surface == nullptr) return 3;
    svec X{};
    QCU_set_svec(&X, face->surface, iv->start.pvec, NULL_DOUBLE, NULL_DOUBLE);
    int where = 0;
    node* topology = nullptr;
    QTP_point_in_face(&where, &topology, &X, 1, face, nullptr);
    if (where == QTP_point_inside || where == QTP_point_on_boundary) return 2;
    if (where == QTP_point_outside) return 0;
    return 3;
}

// A curve interval whose results are all points misses the face unless the
// points are exactly its ends.
bool points_only_miss(const BLE_interval* iv, const IFA_i* results)
{
    int n = 0;
    for (const IFA_i* r = results; r != nullptr && n < 3; r = r->next, ++n) {
        if (r->type != IFA_point) return false;
    }
    if (n == 0) return false;
    if (n == 3) return true;
    const auto at = [](const IFA_i* r, vector p) { return BLE__coincide(lower_point(r), p, half_res() + lower_tol(r)); };
    // One point can match both ends when the interval is closed or shorter than the tolerance; on
    // a longer interval it is a mere touch and counts as a miss.
    if (n == 1) return !(at(results, iv->start.pvec) && at(results, iv->end.pvec));
    // Two points must match in order, the first at the start and the second at the end.
    if (n == 2) return !(at(results, iv->start.pvec) && at(results->next, iv->end.pvec));
    return true;
}

// The crossed halfedge named by the first result: its lower end's halfedge
// when that end is at no vertex, else its upper end's, else none.
HALFEDGE_s* crossed_by(const IFA_i* first)
{
    if (first == nullptr) return nullptr;
    if (first->lower != nullptr && first->lower->vertex == nullptr) return first->lower->halfedge;
    if (first->upper != nullptr && first->upper->vertex == nullptr) return first->upper->halfedge;
    return nullptr;
}

// The walk over one fbb.
struct fbb_walk {
    // State carried from one interval to the next, since whether a gap can be settled depends on
    // what came before it and on what follows.
    HALFEDGE_s* he;
    BLE_segment* seg;
    node** error;
    bool* changed;
    int start_vxt;
    int end_vxt;
    int limit;
    int result = BLE_fbb_ok;
    // Starts true because no part of the boundary has been found on the face yet.
    bool off_face = true;
    // The last piece found on the face, kept while further intervals follow. If those turn out to
    // miss the face, its result tells where the boundary left. It is cleared once the boundary is
    // back on the face or the exit has been settled.
    BLE_interval* pending = nullptr;
    // Set when the boundary oversteps the face at this end, the end record names no halfedge and
    // the vertex test finds three edges. `BLE__ifa_fbb` reads both flags after a failed walk to
    // decide whether an overlap may be forced.
    bool start_free = false;
    bool end_free = false;
    bool closed_crossing = false;
    bool restart = false;  // the segment was reseated: go on from `restart_at`
    BLE_interval* restart_at = nullptr;
};

// On success `iv` keeps the part up to `point` and the part after it is returned. On null the
// failure is already recorded, so callers need only leave at once.
BLE_interval* split_or_fail(fbb_walk& w, BLE_interval* iv, vector point)
{
    BLE_interval* after = BLE__split_interval(iv, point, snap);
    if (after == nullptr) w.result = BLE_fbb_failure;
    return after;
}

// Moves an end of the interval onto the ecvec and records it in the
// segment's end record.
void end_on_ecvec(fbb_walk& w, BLE_interval* iv, IFA_i* r, bool at_start)
{
    IFA_e* e = at_start ? r->lower : r->upper;
    (at_start ? iv->start : iv->end) = e->curve_cvec;
    iv->imp = r;
    // The recorded tolerance covers both sources of error. With the segment's unset and the end's
    // 0.01, it is half of RES_linear plus 0.01.
    const double tol = effective(w.seg->tolerance) + effective(e->tolerance);
    BLE_set_seg_end(w.seg, BLE__ifa_end_halfedge(r, w.he, !at_start), e->curve_cvec.pvec, tol, at_start);
}

// A boundary leaving its face at one end of the blend: settled over the
// crossed edge; the interval the walk goes on from, null on failure.
BLE_interval* settle_at_end(fbb_walk& w, BLE_interval* iv, IFA_i* r, bool at_start)
{
    BLE_interval* out = nullptr;
    // The links are remembered because a change in them is how a segment added beside this one is
    // noticed; settling without such a change leaves the caller's flag alone.
    BLE_segment* next_before = w.seg->next;
    BLE_segment* previous_before = w.seg->previous;
    if (!overflow_at_end(&out, w.error, w.he, w.seg, iv, r, at_start)) {
        w.result = BLE_fbb_x_edge;
        return nullptr;
    }
    if (w.seg->next != next_before || w.seg->previous != previous_before) *w.changed = true;
    return out;
}

// Class 1 of a curve interval: the pieces on the face get their results;
// the last piece produced.
BLE_interval* crossing(fbb_walk& w, BLE_interval* iv, IFA_i* results, IFA_i* last)
{
    // Works in three stages: a closed boundary is collapsed, the start is settled if it lies
    // before the first result, then the results are laid along the interval in order, splitting it
    // at each joint.
    BLE_segment* seg = w.seg;
    const double closed_tol = tol_or_zero(seg->tolerance) != 0.0 ? seg->tolerance : RES_linear();
    // For a closed boundary both ends are moved to where the first result begins, so that the seam
    // lies on the crossing. The parameters are set to null since the old ones belong to the old
    // position, and the segment pair must follow or it would disagree with its own boundary.
    if (w.end_vxt == 22 && BLE__coincide(iv->start.pvec, iv->end.pvec, closed_tol)) {
        const vector p = lower_point(results);
        iv->start = cvec{iv->start.curve, p, NULL_DOUBLE};
        iv->end = cvec{iv->end.curve, p, NULL_DOUBLE};
        BLE_set_seg_end(seg, BLE__ifa_end_halfedge(results, w.he, false), seg->start->pvec, seg->start->tol, true);
        if (!BLE_collapse_segment_pair(seg, p)) {
            w.result = BLE_fbb_failure;
            return iv;
        }
        w.closed_crossing = true;
    }
    const bool three_edges = BLE_n_edges_at_he_vertex(w.he->other) == 3;
    if (!BLE__coincide(iv->end.pvec, upper_point(last), half_res() + upper_tol(last)))
        w.end_free = seg->end->he == nullptr && three_edges;

    BLE_interval* piece = iv;
    if (!BLE__coincide(iv->start.pvec, lower_point(results), half_res() + lower_tol(results))) {
        HALFEDGE_s* entry = BLE__ifa_end_halfedge(results, w.he, false);
        *w.error = reinterpret_cast<node*>(edge_of(entry));
        w.start_free = seg->start->he == nullptr && three_edges;
        // The entry can be settled at the blend's start in two cases: this interval is the first,
        // or the ones before it were off the face with no piece on it.
        const bool no_previous = iv->previous == nullptr;
        const bool off_clear = w.off_face && w.pending == nullptr;
        // The boundary left the face earlier and now returns, so the stretch up to the entry point
        // is the rest of that gap.
        if (w.off_face && w.pending != nullptr) {
            piece = split_or_fail(w, iv, lower_point(results));
            if (piece == nullptr) return iv;
            make_overflow(iv);
            w.pending = nullptr;
        } else if ((w.start_vxt == 10 || w.start_vxt == 21) && seg->previous == nullptr && seg->start->he == nullptr &&
                   (no_previous || off_clear)) {
            // The result is the interval to go on from, which may differ from `iv`; the results
            // below are laid on it.
            piece = settle_at_end(w, iv, results, true);
            if (piece == nullptr) return iv;
        } else if (w.start_vxt == 26 && no_previous && seg->start->he == nullptr && seg->previous == nullptr &&
                   BLE__vertex_convexity(BLE_previous_he(w.he)) != BLE_convex) {
            // No split is made here: the interval itself is shortened to begin at the entry point,
            // so no overflow piece is left in front of it.
            end_on_ecvec(w, iv, results, true);
        } else if ((w.start_vxt == 19 || w.start_vxt == 23) && seg->previous == nullptr && (no_previous || off_clear)) {
            piece = split_or_fail(w, iv, lower_point(results));
            if (piece == nullptr) return iv;
            make_overflow(iv);
        } else {
            *w.error = reinterpret_cast<node*>(edge_of(entry));
            w.result = BLE_fbb_x_edge;
            return iv;
        }
    }
    // From here the boundary is on the face, so an earlier exit must no longer influence later
    // intervals.
    w.off_face = false;
    w.pending = nullptr;

    int n = 0;
    // Suppose results A 0 to 2, B 2 to 5 and C 7 to 9 lie on an interval 0 to 9. A meets B, giving
    // a split at 2; B falls short of C, giving splits at 5 and 7 with the part between as
    // overflow; C reaches the end. The pieces are A, B, overflow, C.
    for (IFA_i* r = results; r != nullptr && n < w.limit; r = r->next, ++n) {
        IFA_i* following = r->next;
        const vector target = following != nullptr ? lower_point(following) : piece->end.pvec;
        const bool continues = BLE__coincide(upper_point(r), target, half_res() + upper_tol(r));
        if (continues) {
            piece->imp = r;
            if (following != nullptr) {
                piece = split_or_fail(w, piece, upper_point(r));
                if (piece == nullptr) return iv;
            } else if (piece->next != nullptr) {
                // Whether this is an exit is unknown until the next interval is intersected, so
                // the piece is kept for `missing` or a later entry to use.
                w.pending = piece;
            }
            continue;
        }
        // The boundary leaves the face after this result.
        if (following != nullptr) {
            BLE_interval* gap = split_or_fail(w, piece, upper_point(r));
            if (gap == nullptr) return piece;
            piece->imp = r;
            BLE_interval* back_on = split_or_fail(w, gap, lower_point(following));
            if (back_on == nullptr) return gap;
            make_overflow(gap);
            piece = back_on;
            continue;
        }
        // The last result stops short of the interval's end. In these cases the rest can simply
        // become overflow; the cases below need the crossed edge or a moved end.
        if (w.closed_crossing || piece->next != nullptr || w.end_vxt == 21 || w.end_vxt == 23) {
            const bool more = piece->next != nullptr && !w.closed_crossing;
            BLE_interval* off = split_or_fail(w, piece, upper_point(r));
            if (off == nullptr) return piece;
            piece->imp = r;
            make_overflow(off);
            // More intervals follow, so the exit stays open: a later one may return to the face,
            // or the last may have to settle it at this piece.
            if (more) {
                w.pending = piece;
                w.off_face = true;
            }
            return off;
        }
        if ((w.end_vxt == 14 || w.end_vxt == 19) && seg->end->he == nullptr) {
            piece->imp = r;
            BLE_interval* out = settle_at_end(w, piece, r, false);
            // A null from the settling comes with the result already set, so the piece returned
            // instead is just a placeholder and the walk stops.
            return out != nullptr ? out : piece;
        }
        if (w.end_vxt == 26 && seg->end->he == nullptr && BLE__vertex_convexity(w.he) != BLE_convex) {
            end_on_ecvec(w, piece, r, false);
            return piece;
        }
        *w.error = reinterpret_cast<node*>(edge_of(BLE__ifa_end_halfedge(r, w.he, true)));
        w.result = BLE_fbb_x_edge;
        return piece;
    }
    return piece;
}

// Class 0 of an interval: it misses the face. The interval the walk goes
// on from (null to restart at the segment's fbb after a reseat).
BLE_interval* missing(fbb_walk& w, BLE_interval* iv, IFA_i* results, const BLE_parameters& params)
{
    BLE_segment* seg = w.seg;
    const bool ends_named = seg->start->he != nullptr || seg->end->he != nullptr;
    const bool both_named = seg->start->he != nullptr && seg->end->he != nullptr;
    // Reseating gives the segment another fbb, so the walk cannot go on from the old interval's
    // links. `restart` tells `BLE__ifa_fbb` to continue from the interval handed out, or from the
    // first of the new fbb if there is none.
    const auto reseat = [&](HALFEDGE_s* crossed) -> BLE_interval* {
        BLE_interval* out = nullptr;
        w.result = reseat_missing_segment(&out, w.error, w.he, seg, iv, seg->bcurve.start, seg->bcurve.end, crossed);
        if (w.result == BLE_fbb_ok) {
            *w.changed = true;
            w.restart = true;
            w.restart_at = out;
        }
        return out;
    };
    // Nothing has been on the face so far. While intervals follow, this one is just overflow; if
    // the last one misses too, the segment is reseated, unless an end record names a halfedge, in
    // which case the tests further down decide.
    if (iv == seg->fbb->first || (w.off_face && w.pending == nullptr)) {
        if (iv->next != nullptr) {
            make_overflow(iv);
            return iv;
        }
        if (!ends_named) return reseat(crossed_by(results));
    }
    if (iv->next != nullptr) {
        // The boundary was on the face before this interval, so the gap is marked open and
        // `pending` is kept for whichever interval closes it.
        make_overflow(iv);
        w.off_face = true;
        return iv;
    }
    // The last interval also misses, so the boundary never came back: the exit is settled at the
    // pending piece, not at this interval.
    if (w.off_face && w.pending != nullptr) {
        BLE_interval* pending = w.pending;
        IFA_i* r = pending->imp;
        if (w.end_vxt == 21 || w.end_vxt == 23) {
            // The pending piece may already end at its exit point.
            BLE_interval* after = nullptr;
            // `crossing` may have split the pending piece at its exit already. Splitting again at
            // its very end is avoided by taking the next interval instead.
            if (r != nullptr && BLE__coincide(pending->end.pvec, upper_point(r), half_res() + upper_tol(r)))
                after = pending->next;
            else if (r != nullptr)
                after = split_or_fail(w, pending, upper_point(r));
            if (after == nullptr) {
                w.result = BLE_fbb_failure;
                return iv;
            }
            pending->imp = r;
            // Everything from the exit to the end of the list becomes overflow, including
            // intervals marked earlier. Returning the last interval then ends the walk.
            overflow_until(after, nullptr, w.limit);
            w.pending = nullptr;
            return seg->fbb->last;
        }
        if (w.end_vxt == 14) {
            // Settled as a crossing at the blend's end is: the changed flag
            // only when a piece was rolled or run as a cliff beyond the end.
            if (r == nullptr) {
                w.result = BLE_fbb_x_edge;
                return iv;
            }
            BLE_interval* out = settle_at_end(w, pending, r, false);
            if (w.result != BLE_fbb_ok) return iv;
            return out != nullptr ? out : seg->fbb->last;
        }
        if (w.end_vxt == 22) {
            make_overflow(iv);
            return iv;
        }
    }
    // What remains can be reseated only for a variable radius blend whose first interval has
    // results and whose segment has at least one unnamed end; otherwise it is reported as an
    // overlap with a loop.
    if (iv->previous != nullptr || results == nullptr || params.type != BLE_var_rad || both_named) {
        w.result = BLE_fbb_ovlp_loop;
        return iv;
    }
    HALFEDGE_s* crossed = crossed_by(results);
    if (crossed == nullptr) {
        // With both result ends at vertices no edge is crossed in its interior, so a loop
        // neighbour of a named end's halfedge stands in: the one before the start's halfedge or,
        // failing that, the one after the end's.
        const bool at_vertices = results->lower->vertex != nullptr && results->upper->vertex != nullptr;
        if (at_vertices && seg->start->he != nullptr) crossed = seg->start->he->backward;
        else if (seg->end->he != nullptr) crossed = seg->end->he->forward;
    }
    return reseat(crossed);
}

// Intersects one interval with its face and acts on the class; the last
// interval it produced (the walk goes on after it).
BLE_interval* treat_interval(fbb_walk& w, BLE_interval* iv, const BLE_parameters& params)
{
    BLE_segment* seg = w.seg;
    HALFEDGE_s* he = w.he;
    const double seg_tol = tol_or_zero(seg->tolerance);
    // Compares the sizes of the two side ranges without their signs: 2 and -2 are symmetric, while
    // 2 and -3 differ by 1 and are not. An asymmetric chamfer gets no blend chain list here and
    // has its own refusal below.
    const bool asymmetric_chamfer =
        params.type == BLE_chamfer && std::abs(std::abs(BLE_he_side_range(&params, he, false, seg)) -
                                               std::abs(BLE_he_side_range(&params, he, true, seg->other))) >
                                          RES_linear();
    if (!asymmetric_chamfer && BLE__seg_eph_on_face_chain(seg)) blend_chain_list(he, seg, w.start_vxt, w.end_vxt);
    const double start_tol = end_tolerance(he, seg, iv, w.start_vxt, true);
    const double end_tol = end_tolerance(he, seg, iv, w.end_vxt, false);

    // Stays 3, and so ends as a failure, if no face can be found to intersect.
    int kind = 3;
    IFA_i* results = nullptr;
    FACE_s* face = iv->face != nullptr ? iv->face : BLE_seg_face(seg);
    if (iv->type == BLE_pnt_face) {
        kind = point_class(iv);
    } else if (face != nullptr) {
        const bool closed = BLE__coincide(iv->start.pvec, iv->end.pvec, RES_linear());
        // A closed curve has its start position passed as a singular point, except for end type
        // 22, which `crossing` handles by collapsing the boundary.
        if (closed && w.end_vxt != 22) {
            const double at[3] = {iv->start.pvec.x, iv->start.pvec.y, iv->start.pvec.z};
            kind = IFA_face_x_curve_recover(&results, face, &iv->start, &iv->end, 1, at, 2 * seg_tol,
                                            seg->whole_edge_hes, seg->part_edge_hes, nullptr, true, false, nullptr,
                                            0, 0);
        } else {
            const bool meets = meets_neighbour(he, seg, iv, w.start_vxt, w.end_vxt);
            kind = IFA_face_x_curve_recover(&results, face, &iv->start, &iv->end, IFA_no_singular_points, nullptr,
                                            2 * seg_tol, seg->whole_edge_hes, seg->part_edge_hes, nullptr, true,
                                            meets, nullptr, 0, 0);
        }
        if (iv->type == BLE_in_face && results != nullptr) {
            IFA_i* last = results;
            for (int n = 0; last->next != nullptr && n < w.limit; ++n) last = last->next;
            IFA_e* lo = results->lower;
            // A tolerance is only ever raised, and only when the boundary's end lies within it.
            // With a start tolerance of 0.05, a result end 0.03 away and no tolerance of its own
            // takes 0.05, and `crossing` then finds the start on the result instead of looking for
            // an entry edge.
            if (start_tol > lower_tol(results) && BLE__coincide(iv->start.pvec, lo->curve_cvec.pvec, start_tol))
                lo->tolerance = start_tol;
            IFA_e* up = last->upper;
            if (end_tol > upper_tol(last) && BLE__coincide(iv->end.pvec, up->curve_cvec.pvec, end_tol))
                up->tolerance = end_tol;
        }
    }
    // An asymmetric chamfer is refused when a result begins on the very edge being blended; the
    // face is handed back as the error entity.
    if (asymmetric_chamfer && kind == IFA_normal) {
        for (const IFA_i* r = results; r != nullptr; r = r->next) {
            if (r->lower != nullptr && r->lower->halfedge != nullptr && r->lower->halfedge->edge == he->edge) {
                *w.error = reinterpret_cast<node*>(BLE__he_face(he));
                w.result = BLE_fbb_cant_chamfer;
                return iv;
            }
        }
    }
    // Overrides the returned class, so curves that merely touch the face go to `missing`. It must
    // come before the switch.
    if (iv->type == BLE_in_face && results != nullptr && points_only_miss(iv, results)) kind = IFA_no_intersection;

    switch (kind) {
    case IFA_no_intersection:
        return missing(w, iv, results, params);
    case IFA_normal:
        // A normal crossing makes no sense for a point or without results, so both leave the
        // switch and end as a failure.
        if (iv->type == BLE_pnt_face || results == nullptr) break;
        {
            IFA_i* last = results;
            for (int n = 0; last->next != nullptr && n < w.limit; ++n) last = last->next;
            BLE_interval* end = crossing(w, iv, results, last);
            if (w.result == BLE_fbb_ok) {
                // A stretch that only touches the face does not stay.
                BLE_boundary* fbb = seg->fbb;
                // The stopping interval is read before anything is removed, because `end` itself
                // may be unlinked in the loop.
                BLE_interval* stop = end != nullptr ? end->next : nullptr;
                int n = 0;
                for (BLE_interval* x = iv; x != nullptr && x != stop && n < w.limit; ++n) {
                    BLE_interval* following = x->next;
                    // A point result on a piece of real length is a touch. The last remaining
                    // interval is never removed, so the fbb does not become empty.
                    if (x->imp != nullptr && x->imp->type == IFA_point && fbb->first != fbb->last &&
                        !BLE__coincide(x->start.pvec, x->end.pvec, RES_linear())) {
                        // Must precede the unlinking, which clears `previous`; the walk goes on
                        // from the `next` of the interval returned.
                        if (x == end) end = x->previous;
                        unlink_interval(fbb, x);
                    }
                    x = following;
                }
            }
            return end;
        }
    case IFA_inside_face:
        if (iv->type == BLE_pnt_face) {
            iv->imp = nullptr;
            return iv;
        }
        {
            // With several results the interval is split where each one ends, so that each piece
            // carries one result. With none, it stays whole with a null `imp`.
            BLE_interval* piece = iv;
            int n = 0;
            for (IFA_i* r = results; r != nullptr && n < w.limit; r = r->next, ++n) {
                piece->imp = r;
                if (r->next == nullptr) break;
                piece = split_or_fail(w, piece, upper_point(r));
                if (piece == nullptr) return iv;
            }
            w.off_face = false;
            w.pending = nullptr;
            return piece;
        }
    default:
        break;
    }
    w.result = BLE_fbb_failure;
    return iv;
}

}  // namespace

// Points the neighbours, or the record's `first` and `last` where there is no neighbour, back at
// this segment. Needed after its contents are overwritten, since the links stored elsewhere do not
// change with them.
void BLE__relink_segment(BLE_segment* s)
{
    if (s->previous != nullptr) s->previous->next = s;
    else if (s->eph != nullptr) s->eph->first = s;
    if (s->next != nullptr) s->next->previous = s;
    else if (s->eph != nullptr) s->eph->last = s;
}

// Walks the segment's fbb, treating each interval that has no result yet. Everything is done in
// place, so a copy of the segment pair is taken first and put back if the walk fails; a failure
// with a free end then gets one more chance as a forced overlap.
int BLE__ifa_fbb(node** error, bool* changed, HALFEDGE_s* he, BLE_segment* seg, BLE_boundary* fbb)
{
    *error = nullptr;
    *changed = false;
    if (he == nullptr || seg == nullptr || seg->other == nullptr || fbb == nullptr) return BLE_fbb_failure;
    BLE_segment* saved = BLE_copy_segment_pair(nullptr, seg);
    BLE_parameters params{};
    BLE_he_blend_parameters(&params, he);
    // The constant leaves room for the intervals that splitting adds: a highest tag of 100 allows
    // 4198 steps.
    const int limit = DS_highest_tag() + 2 + 4096;
    int n = 0;
    for (BLE_interval* iv = fbb->first; iv != nullptr && n < limit; iv = iv->next, ++n) iv->owner = fbb;

    fbb_walk w{he, seg, error, changed, BLE_vxt_unset, BLE_vxt_unset, limit};
    BLE__get_vx_type(&w.end_vxt, he, false);
    // The start of `he` is looked up through its partner, whose own vertex is the one at that end.
    BLE__get_vx_type(&w.start_vxt, he->other, false);

    BLE_interval* iv = seg->fbb != nullptr ? seg->fbb->first : nullptr;
    for (n = 0; iv != nullptr && w.result == BLE_fbb_ok && n < limit; ++n) {
        // Overflow intervals and those that already carry a result are passed over, so earlier
        // results are kept.
        const bool treated = iv->imp == nullptr && (iv->type == BLE_in_face || iv->type == BLE_pnt_face);
        if (!treated) {
            iv = iv->next;
            continue;
        }
        BLE_interval* last = treat_interval(w, iv, params);
        if (w.result != BLE_fbb_ok) break;
        if (w.restart) {
            // The segment was reseated: its new fbb is walked from its first interval.
            w.restart = false;
            iv = w.restart_at != nullptr ? w.restart_at : (seg->fbb != nullptr ? seg->fbb->first : nullptr);
            continue;
        }
        // Goes on after the last piece produced, not after `iv`, so pieces made by splitting are
        // not intersected a second time.
        iv = last != nullptr ? last->next : nullptr;
    }
    // Running out of steps counts as a failure, so a list that never ends is not reported as
    // finished.
    if (w.result == BLE_fbb_ok && n >= limit) w.result = BLE_fbb_failure;
    if (w.result == BLE_fbb_ok) return BLE_fbb_ok;

    // Restoring the pair discards the splits, overflow marks and moved ends of the failed walk.
    // The outside links are mended afterwards because reseating or settling may have altered them.
    BLE_copy_segment_pair(seg, saved);
    BLE__relink_segment(seg);
    BLE__relink_segment(seg->other);
    *changed = false;
    if (w.start_free || w.end_free) {
        // The two flags are passed inverted: a free end gives false. If forcing does not succeed,
        // the result of the walk is returned, not that of the forcing.
        if (force_overlap(he, seg, !w.start_free, !w.end_free) == BLE_fbb_ok) {
            *changed = true;
            return BLE_fbb_ok;
        }
    }
    return w.result;
}
