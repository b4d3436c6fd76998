// BLE_SBB: the side and end blocks that close a blend's sheet. The sbb of a
// segment is its fbb reworked in place: every stretch where the fbb runs
// through another blend is replaced by the curve where the two blend
// surfaces meet, stretches along another blend's own boundary are marked as
// lying in that blend, and two closed blends that coincide are merged into
// one ring. The ebb of a segment is its febb with the vertex marks of
// neighbouring intervals made to agree, its in-face intervals intersected
// with their faces, and an end that would run on into a face continuing the
// blend rerouted along the edge.
//
// Kept true:
// - a segment's sbb (ebb), once set, is answered unchanged; it is stored in
//   the segment only on success, but edits made before a failure stay;
// - every interval of a reworked sbb is owned by it; an interval that is
//   cut, moved into another blend or replaced has no face intersection;
// - an sbb is `BLE_degen_bound` exactly when it holds one `BLE_pnt_face`
//   interval; a failed split is `BLE_sbb_failure`, never a walk on with a
//   missing piece;
// - the failure entity is set only while it is still empty;
// - crossing records are work data of the caller's frame; every walk over a
//   chain, a list or a loop is bounded.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <initializer_list>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_SBB";
// Caps the chain, list and loop walks at 1,048,576 steps, so a chain that has become circular ends
// the loop instead of hanging it. Reaching the cap raises no error of its own; the walk just stops
// there.
constexpr int walk_limit = 1 << 20;

// Holds a replacement splitter for the whole module. While it is null, cuts go to
// `BLE_split_interval`.
BLE_sbb_split_fn split_seam = nullptr;

// The callers rely on one contract, which a replacement must keep too: the interval passed in
// keeps the stretch up to the point, the returned one is the stretch after it, and null means the
// cut failed.
BLE_interval* split(BLE_interval* interval, vector point, double tolerance)
{
    if (split_seam != nullptr) return split_seam(interval, point, tolerance);
    return BLE_split_interval(interval, point, tolerance);
}

// The first culprit wins: once the caller's entity is set, later failures leave it alone, so it
// names the earliest problem. A null `failure` means the caller does not want one.
void note_failure(node** failure, node* n)
{
    if (failure != nullptr && *failure == nullptr) *failure = n;
}

node* edge_node(const HALFEDGE_s* he)
{
    return he != nullptr ? reinterpret_cast<node*>(he->edge) : nullptr;
}

// `NULL_DOUBLE` marks an unset value and must not enter a sum or comparison as a number, so an
// unset tolerance counts as 0.
double zero_if_null(double t) { return t == NULL_DOUBLE ? 0.0 : t; }

// `BLE_tan_in_ovlp` answers true to both tests, because the boundary touches the edge of an
// overlap there and stays inside. For crossings enter, tan-in, leave, the tan-in closes a first
// run and at once opens a second one that the leave closes.
bool is_leaving(int type) { return type == BLE_leave_ovlp || type == BLE_tan_in_ovlp; }
bool is_entering(int type) { return type == BLE_enter_ovlp || type == BLE_tan_in_ovlp; }
bool is_coincidence(int type) { return type == BLE_enter_coi || type == BLE_leave_coi; }

// A crossing without a position is near nothing, so it is never grouped with its neighbours.
bool near_points(const BLE_x_pnt* a, const BLE_x_pnt* b)
{
    if (a->at == nullptr || b->at == nullptr) return false;
    return BLE__coincide(a->at->pvec, b->at->pvec, RES_linear());
}

// Halfedges next to each other in a loop count as one blend here, not just identical ones. Two
// nulls match each other, and a null never matches a real halfedge.
bool same_blend(const HALFEDGE_s* a, const HALFEDGE_s* b)
{
    if (a == nullptr || b == nullptr) return a == b;
    return a == b || a == b->forward || a == b->backward;
}

int interval_count(const BLE_boundary* b)
{
    int n = 0;
    for (const BLE_interval* i = b->first; i != nullptr && n < walk_limit; i = i->next) ++n;
    return n;
}

// Degenerate when one point interval on a face is all the block holds.
void set_bound_type(BLE_boundary* F)
{
    const bool lone_point = F->first != nullptr && F->first == F->last && F->first->type == BLE_pnt_face;
    F->type = lone_point ? BLE_degen_bound : BLE_normal_bound;
}

// Removes x from the list held by `head`; answers the crossing that
// followed it.
BLE_x_pnt* remove_crossing(BLE_x_pnt** head, BLE_x_pnt* x)
{
    // The successor is read before `x` is freed, since the caller carries on from it.
    BLE_x_pnt* following = x->next;
    if (*head == x) {
        *head = following;
    } else {
        // The list is linked one way only, so the predecessor has to be searched for from the
        // head.
        int n = 0;
        for (BLE_x_pnt* p = *head; p != nullptr && n < walk_limit; p = p->next, ++n) {
            if (p->next != x) continue;
            p->next = following;
            break;
        }
    }
    DS_free(x);
    return following;
}

// Exchanges what two crossings say while each node keeps its place in the list. The whole struct
// is copied, links included, so both `next` pointers are saved first and put back afterwards.
// Without that, swapping neighbours a and b would leave b pointing at itself.
void swap_payloads(BLE_x_pnt* a, BLE_x_pnt* b)
{
    BLE_x_pnt* const a_next = a->next;
    BLE_x_pnt* const b_next = b->next;
    const BLE_x_pnt keep = *a;
    *a = *b;
    *b = keep;
    a->next = a_next;
    b->next = b_next;
}

// Links `piece` straight after the anchor (first in F without one); the
// intervals that stood between them leave the block.
void link_after_anchor(BLE_boundary* F, BLE_interval* anchor, BLE_interval* piece)
{
    // Only the front link and the back pointer are set. `piece` keeps its own `next`, and
    // `F->last` is not touched, so a caller whose piece ends the block has to see to that itself.
    if (anchor != nullptr) anchor->next = piece;
    else F->first = piece;
    piece->previous = anchor;
}

// A new in-face interval of F on `like`'s face and curve from a to b.
BLE_interval* in_face_piece(BLE_boundary* F, const BLE_interval* like, const BLE_cvec& a, const BLE_cvec& b)
{
    // The piece is owned by F but not yet linked; the caller sets its neighbours and, where
    // needed, `F->first` or `F->last`. It gets no face intersection from `like`, whose own one
    // describes a different extent.
    BLE_interval* piece = BLE_create_interval();
    piece->type = BLE_in_face;
    piece->face = like->face;
    piece->tolerance = like->tolerance;
    piece->owner = F;
    piece->start = a;
    piece->end = b;
    return piece;
}

}  // namespace

// Passing null brings back `BLE_split_interval`. The setting is shared, so it holds for later sbbs
// of any segment until it is changed again.
void BLE__set_sbb_split_seam(BLE_sbb_split_fn fn) { split_seam = fn; }

// ---------------------------------------------------------------------------
// Crossings
// ---------------------------------------------------------------------------

void tidy_crossings(BLE_x_pnt** list)
{
    // Reduces each group of crossings at one point to what the sbb walk can read. Within one
    // blend, a coincidence crossing outranks an overlap crossing, and two overlap crossings of
    // different type become one `BLE_tan_out_ovlp`: entering and leaving at the same point is only
    // a touch. Crossings of unrelated blends are both kept. The head may be removed, so it is
    // written back at the end.
    BLE_x_pnt* head = *list;
    BLE_x_pnt* c = head;
    int steps = 0;
    while (c != nullptr && steps++ < walk_limit) {
        // The last crossing has no follower to be compared with and stays as it is, even when
        // unclassified; `find_non_degen_sbb` then fails on it.
        if (c->next == nullptr) break;
        if (!near_points(c, c->next)) {
            c = c->next;
            continue;
        }
        // A mere touch or an unclassified crossing adds nothing when another crossing lies at the
        // same point, so it gives way to that one.
        if (c->type == BLE_tan_out_ovlp || c->type == BLE_unclassified) {
            c = remove_crossing(&head, c);
            continue;
        }
        BLE_x_pnt* q = c->next;
        while (q != nullptr && steps++ < walk_limit && near_points(q, c)) {
            // Leaving one coincidence and entering the next at the same point must be listed in
            // that order, because the sbb walk skips a leave-then-enter pair as having no stretch
            // between them. The swap does not move nodes, so `c->next` is the next crossing to
            // look at, now carrying the entering data when the two were adjacent.
            if (c->type == BLE_enter_coi && q->type == BLE_leave_coi) {
                // The leaving crossing takes c's place; the scan resumes
                // with what now follows it.
                swap_payloads(c, q);
                q = c->next;
                continue;
            }
            if (!same_blend(c->he, q->he)) {
                q = q->next;
                continue;
            }
            const bool c_coi = is_coincidence(c->type);
            const bool q_coi = is_coincidence(q->type);
            if (!q_coi) {
                // Example: c enters and q leaves the same blend at one point, so c becomes
                // `BLE_tan_out_ovlp` and q is removed. Two entering crossings simply become one.
                // If c is a coincidence crossing, it keeps its type and q goes.
                if (!c_coi && c->type != q->type && q->type != BLE_unclassified) c->type = BLE_tan_out_ovlp;
                q = remove_crossing(&head, q);
            } else if (!c_coi) {
                // Here q is the coincidence crossing and c is not, so c is the one to go. The
                // successor of q is taken first, because after the removal c may be q itself and
                // must not be compared with itself.
                BLE_x_pnt* const after_q = q->next;
                c = remove_crossing(&head, c);
                q = after_q;
                if (c == nullptr) break;
            } else {
                q = q->next;
            }
        }
        if (c == nullptr) break;
        c = c->next;
    }
    *list = head;
}

// ---------------------------------------------------------------------------
// Overlap runs
// ---------------------------------------------------------------------------

BLE_segment* segment_holding_interval(HALFEDGE_s* K, BLE_interval* J)
{
    // Finds the segment by the identity of the interval, not by position, looking through the fbb
    // of each segment in K's record. Null means J is in none of them, which the overlap code
    // treats as an illegal overlap.
    const BLE_he_data* rec = K != nullptr ? BLE__he_record(K) : nullptr;
    if (rec == nullptr || J == nullptr) return nullptr;
    int n = 0;
    for (BLE_segment* s = rec->first; s != nullptr && n < walk_limit; s = s->next, ++n) {
        if (s->fbb == nullptr) continue;
        int m = 0;
        for (const BLE_interval* i = s->fbb->first; i != nullptr && m < walk_limit; i = i->next, ++m)
            if (i == J) return s;
    }
    return nullptr;
}

int close_overlap_run(BLE_boundary*, HALFEDGE_s* H, BLE_segment* S, BLE_interval* I, BLE_x_pnt* xs, BLE_x_pnt* xe)
{
    if (I == nullptr || xs == nullptr || xe == nullptr) return BLE_sbb_illegal_ovlp;
    HALFEDGE_s* K = xs->he;
    BLE_segment* held = segment_holding_interval(K, xs->other);
    // Both blends contribute to the tolerance: 0.01 here and 0.02 there give 0.03, and an unset
    // one adds 0. `held` may still be null at this point and is rejected further down.
    const double T = zero_if_null(S->tolerance) + (held != nullptr ? zero_if_null(held->tolerance) : 0.0);

    if (!is_entering(xs->type) || !is_leaving(xe->type) || K == nullptr || xe->he != K) return BLE_sbb_illegal_ovlp;
    // The two blends must have the same convexity, both crossings must lie in one and the same
    // segment of K, and K must not be next to H in its loop.
    if (BLE_get_he_convexity(K, false) != BLE_get_he_convexity(H, false)) return BLE_sbb_illegal_ovlp;
    if (held == nullptr || segment_holding_interval(K, xe->other) != held) return BLE_sbb_illegal_ovlp;
    if (K == H->forward || K == H->backward) return BLE_sbb_illegal_ovlp;
    node* own = nullptr;
    node* theirs = nullptr;
    bool concave = false;
    bool their_concave = false;
    if (!BLE__extract_blended_edge(&own, &concave, S, true)) return BLE_sbb_illegal_ovlp;
    if (!BLE__extract_blended_edge(&theirs, &their_concave, held, true)) return BLE_sbb_illegal_ovlp;
    if (xs->at == nullptr || xe->at == nullptr) return BLE_sbb_illegal_ovlp;

    BLE_cvec* start = nullptr;
    BLE_cvec* end = nullptr;
    if (BLE__create_b_curve(&start, &end, own, theirs, xs->at->pvec, xe->at->pvec, !concave, T, T, false, true) != 1 ||
        start == nullptr || end == nullptr)
        return BLE_sbb_illegal_ovlp;
    // The old ends and face intersection belong to the replaced stretch, so the ends are
    // overwritten and `imp` is cleared. `other` must name K, since the final scan of the sbb
    // rejects a `BLE_in_blend` interval without it.
    I->start = *start;
    I->end = *end;
    I->imp = nullptr;
    I->other = reinterpret_cast<node*>(K);
    I->type = BLE_in_blend;
    return BLE_sbb_ok;
}

// ---------------------------------------------------------------------------
// Intervals along edges
// ---------------------------------------------------------------------------

bool merge_coincident_interval(bool* merged, BLE_boundary* F, BLE_interval** cursor, BLE_interval* K, HALFEDGE_s* h)
{
    // Cuts J at the ends of K that fall strictly inside it, then marks the pieces that coincide
    // with K as lying in h's blend. Example: J covers 0 to 10 and K covers 3 to 6. The start of K
    // gives pieces 0-3 and 3-10, the end of K cuts the second into 3-6 and 6-10, and only 3-6 is
    // marked. `merged` is only ever raised, so it adds up over many calls.
    BLE_interval* J = *cursor;
    // The neighbours are noted before any cut, since they mark the range that holds J's pieces. J
    // itself may stop being the first piece once a head is put in front of it.
    BLE_interval* const before = J->previous;
    BLE_interval* const after = J->next;
    const double linear = RES_linear();
    const vector ks = K->start.pvec;
    const vector ke = K->end.pvec;

    cvec c{};
    if (!BLE__coincide(ks, J->start.pvec, linear) && !BLE__coincide(ks, J->end.pvec, linear) &&
        COI_pvec_cvecs(&c, ks, &J->start, &J->end, NULL_DOUBLE)) {
        BLE_interval* head = in_face_piece(F, J, J->start, c);
        head->previous = before;
        head->next = J;
        if (before != nullptr) before->next = head;
        else F->first = head;
        J->previous = head;
        J->start = c;
        J->imp = nullptr;
    }

    BLE_interval* const first = before != nullptr ? before->next : F->first;
    int n = 0;
    // The end of K is looked for in both pieces, not just in J, because K may run the other way.
    // With K from 6 to 3, the first cut gives 0-6 and 6-10, and the point 3 lies in the first of
    // them.
    for (BLE_interval* piece = first; piece != nullptr && piece != after && n < walk_limit; piece = piece->next, ++n) {
        cvec c2{};
        if (BLE__coincide(ke, piece->start.pvec, linear) || BLE__coincide(ke, piece->end.pvec, linear) ||
            !COI_pvec_cvecs(&c2, ke, &piece->start, &piece->end, NULL_DOUBLE))
            continue;
        BLE_interval* tail = in_face_piece(F, piece, c2, piece->end);
        tail->previous = piece;
        tail->next = piece->next;
        if (piece->next != nullptr) piece->next->previous = tail;
        else F->last = tail;
        piece->next = tail;
        piece->end = c2;
        piece->imp = nullptr;
        break;
    }

    n = 0;
    // Answers 0 and 1 both count as coincident; anything else leaves the piece an ordinary in-face
    // stretch.
    for (BLE_interval* piece = first; piece != nullptr && piece != after && n < walk_limit; piece = piece->next, ++n) {
        const int code = COI_cvecs_cvecs_apprx(&piece->start, &piece->end, &K->start, &K->end);
        if (code != 0 && code != 1) continue;
        *merged = true;
        piece->type = BLE_in_blend;
        piece->other = reinterpret_cast<node*>(h);
        piece->imp = nullptr;
    }
    *cursor = first;
    return true;
}

// Looks across each edge that an sbb interval runs along. Blended halfedges of the face beyond are
// compared with the interval, and matching stretches are moved into their blends; after that the
// stretches of a wide enough interval are intersected with that face. It needs the intervals' face
// intersections to be in place, as these tell which ones run along an edge.
int check_sbb_edges(BLE_boundary* F, node** failure, HALFEDGE_s* H, BLE_segment* S)
{
    int status = BLE_sbb_ok;
    FACE_s* const own_face = BLE__he_face(H);
    // One step count is shared by the nested loops, so it limits the work of the whole scan and
    // not of a single loop.
    int steps = 0;
    BLE_interval* I = F->first;
    while (I != nullptr && status == BLE_sbb_ok && steps++ < walk_limit) {
        BLE_interval* const follow = I->next;
        HALFEDGE_s* E = I->imp != nullptr && I->imp->type == IFA_on_edge && I->imp->lower != nullptr
                            ? I->imp->lower->halfedge
                            : nullptr;
        if (E == nullptr || E->other == nullptr || E->other->loop == nullptr) {
            I = follow;
            continue;
        }
        FACE_s* const G = E->other->loop->face;
        // An edge without its own tolerance counts as having half the session's linear tolerance.
        const double edge_tol =
            E->edge != nullptr && E->edge->tolerance != NULL_DOUBLE ? E->edge->tolerance : 0.5 * RES_session_linear();
        // Compares twice the interval's tolerance with that of the edge. A tolerance of 0.01
        // against an edge tolerance of 0.005 leaves 0.015, which is then held against
        // `RES_linear()`. An unset interval tolerance counts as 0 and so does not make the
        // interval big.
        const bool big = 2.0 * zero_if_null(I->tolerance) - edge_tol > RES_linear();

        bool merged = false;
        for (LOOP_s* loop = G != nullptr ? G->loop : nullptr; loop != nullptr && steps < walk_limit; loop = loop->next) {
            HALFEDGE_s* const start = loop->halfedge;
            HALFEDGE_s* h = start;
            while (h != nullptr && steps++ < walk_limit) {
                if (h->edge != nullptr && BLE_he_is_blended(h) && BLE__he_face(h) != own_face) {
                    for (BLE_interval* J = I; J != nullptr && J != follow && steps++ < walk_limit; J = J->next) {
                        if (J->type != BLE_in_face) continue;
                        BLE_boundary* their_fbb = nullptr;
                        node* ignored = nullptr;
                        // The fbb is asked for so that h is known to have one; the boundary
                        // returned is only tested for null. The comparison below goes through the
                        // fbb of each segment in h's record and passes over degenerate ones.
                        if (BLE_get_he_fbb(&their_fbb, &ignored, h, true) != BLE_fbb_ok || their_fbb == nullptr)
                            continue;
                        const BLE_he_data* rec = BLE__he_record(h);
                        int n = 0;
                        for (BLE_segment* s = rec != nullptr ? rec->first : nullptr; s != nullptr && n < walk_limit;
                             s = s->next, ++n) {
                            if (s->fbb == nullptr || s->fbb->type != BLE_normal_bound) continue;
                            int m = 0;
                            for (BLE_interval* K = s->fbb->first; K != nullptr && m < walk_limit; K = K->next, ++m)
                                merge_coincident_interval(&merged, F, &J, K, h);
                        }
                    }
                }
                h = h->forward;
                if (h == start) break;
            }
        }
        if (merged) {
            // Cut or re-marked pieces have lost their face intersection, so this has to run before
            // the later test and before the walk moves on.
            node* at_fault = nullptr;
            status = BLE__intersect_new_intervals(&at_fault, F, H, S);
            note_failure(failure, at_fault);
        }
        if (status == BLE_sbb_ok && big && S->cliff == nullptr) {
            for (BLE_interval* J = I; J != nullptr && J != follow && steps++ < walk_limit; J = J->next) {
                IFA_i* results = nullptr;
                // Only a failed intersection decides anything here: it makes the status
                // `BLE_sbb_x_edge` and names the edge E as the culprit.
                if (IFA_face_x_curve(&results, G, &J->start, &J->end, IFA_no_singular_points, nullptr,
                                     2.0 * zero_if_null(J->tolerance), nullptr, nullptr, false, 0, 0) == IFA_failure) {
                    status = BLE_sbb_x_edge;
                    note_failure(failure, edge_node(E));
                    break;
                }
            }
        }
        I = follow;
    }
    return status;
}

// ---------------------------------------------------------------------------
// The sbb
// ---------------------------------------------------------------------------

namespace {

// The state held across the intervals of one sbb walk: an open overlap run
// (its entering crossing and the interval before it) and the leaving
// crossing at which a boundary that begins inside an overlap begins.
struct overlap_run {
    // `start` waits for a leaving crossing on this or a later interval. `anchor` is the interval
    // in front of the run, null when the run starts the boundary. `end` is the opposite case: the
    // boundary starts inside an overlap, and this crossing is kept until the walk comes round to
    // the matching entering one.
    BLE_x_pnt* start = nullptr;
    BLE_interval* anchor = nullptr;
    BLE_x_pnt* end = nullptr;
    bool open() const { return start != nullptr; }
};

// Whether I and O are the same closed curve.
bool same_closed_curve(const BLE_interval* I, const BLE_interval* O)
{
    if (I == nullptr || O == nullptr || I->start.curve == nullptr || O->start.curve == nullptr) return false;
    const double linear = RES_linear();
    // Both curves must be periodic and both intervals must go all the way round, starting where
    // they end. Once either has been cut the answer is false, so the test has to come before the
    // split.
    return COI_curve_curve(I->start.curve, O->start.curve, NULL_DOUBLE) == 0 &&
           QCU_classify_curve(I->start.curve) == QCU_periodic && QCU_classify_curve(O->start.curve) == QCU_periodic &&
           BLE__coincide(I->start.pvec, I->end.pvec, linear) && BLE__coincide(O->start.pvec, O->end.pvec, linear);
}

// Each BLEND_BOUND surface of the intersection curve of the first interval
// of seg's fbb takes seg's blend surface (its partner's without one).
void rebind_bound_surfaces(BLE_segment* seg)
{
    if (seg == nullptr || seg->fbb == nullptr || seg->fbb->first == nullptr) return;
    node* curve = seg->fbb->first->start.curve;
    if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) return;
    node* blend = seg->blend != nullptr ? seg->blend : seg->other != nullptr ? seg->other->blend : nullptr;
    // Only surfaces of type `BLEND_BOUND_nt` are changed, and `DS_log_if_old` is called on each
    // before its field is written. If neither segment nor partner has a blend surface, null is
    // stored.
    for (node* surface : reinterpret_cast<INTERSECTION_s*>(curve)->surface) {
        if (surface == nullptr || DS_node_type(surface) != BLEND_BOUND_nt) continue;
        DS_log_if_old(surface);
        reinterpret_cast<BLEND_BOUND_s*>(surface)->blend = blend;
    }
}

// Two closed blends, H's and K's, lying on one ring: the sbb F of S keeps
// its first interval, the fbb holding J takes its last, the records are
// linked into one ring and the partners' fbbs and all four febbs are made
// again. 1 or `BLE_sbb_failure`.
int merge_closed_blends(BLE_boundary* F, HALFEDGE_s* H, BLE_segment* S, const BLE_parameters& params, BLE_interval* J,
                        HALFEDGE_s* K)
{
    // Runs in two phases. The tests down to the check of `Q1` change nothing; after that both
    // boundaries, the ring links and the febbs are rewritten, and a failure then leaves these
    // edits in place. F must already have been cut in two, which is why the sbb walk calls this
    // only after handling the crossings of the interval.
    BLE_segment* P = S->other;
    BLE_he_data* R1 = BLE__he_record(H);
    BLE_he_data* R2 = K != nullptr ? BLE__he_record(K) : nullptr;
    BLE_boundary* O = J != nullptr ? J->owner : nullptr;
    if (P == nullptr || R1 == nullptr || R2 == nullptr || O == nullptr || R1->other == nullptr ||
        R2->other == nullptr)
        return BLE_sbb_failure;
    BLE_segment* S2 = R2->last;
    BLE_boundary* F1 = P->fbb;
    BLE_boundary* F2 = S2 != nullptr && S2->other != nullptr ? S2->other->fbb : nullptr;
    int type_H = BLE_vxt_unset;
    int type_K = BLE_vxt_unset;
    BLE__get_vx_type(&type_H, H, false);
    BLE__get_vx_type(&type_K, K, false);
    // Each record must hold a single segment, and the partner's fbb a single interval. A non-null
    // `F2` also proves that `S2` and its partner exist, so they are used without a further test
    // below.
    if (interval_count(F) != 2 || R1->first != R1->last || R2->first != R2->last || type_H != 22 || type_K != 22 ||
        F1 == nullptr || F1->first == nullptr || F1->first != F1->last || F2 == nullptr)
        return BLE_sbb_failure;

    // Carries both ends of F's first interval across the blend to the partner's side. `Q1` must be
    // where the partner's fbb starts, and `Q2` is where that fbb is cut.
    vector Q1{};
    vector Q2{};
    node* unmade = nullptr;
    if (!BLE_seg_cross_curve(&unmade, &Q1, H, S, F->first->start.pvec, params, false, false, true, S->tolerance) ||
        !BLE_seg_cross_curve(&unmade, &Q2, H, S, F->first->end.pvec, params, true, false, true, S->tolerance))
        return BLE_sbb_failure;
    if (!BLE__coincide(Q1, F1->first->start.pvec, RES_linear())) return BLE_sbb_failure;

    // F keeps the stretch before the cut, and the stretch after it becomes the only interval of
    // the other blend's boundary. The owner changes with it, since owners are how a boundary is
    // found from one of its intervals.
    BLE_interval* kept = F->first;
    BLE_interval* handed = F->last;
    kept->next = nullptr;
    F->last = kept;
    handed->previous = handed->next = nullptr;
    handed->owner = O;
    O->first = O->last = handed;

    // The records of H and K are joined in both directions, so each follows the other. The
    // partners are joined with the arguments turned round, as their side is run in the opposite
    // direction.
    BLE_link_he_data(R1, R2);
    BLE_link_he_data(R2->other, R1->other);
    BLE_link_he_data(R2, R1);
    BLE_link_he_data(R1->other, R2->other);
    for (BLE_he_data* r : {R1, R2, R1->other, R2->other})
        if (r->last != nullptr) r->last->vxt = BLE_vxt_joint;

    BLE_interval* across = F1->first;
    across->imp = nullptr;
    // `across` keeps the part up to `Q2` and goes to the other blend's partner, while the rest
    // stays with this one. This is the reverse of S's side, where the first part stays.
    BLE_interval* rest = split(across, Q2, zero_if_null(S->tolerance));
    if (rest == nullptr) return BLE_sbb_failure;
    across->next = nullptr;
    across->owner = F2;
    F2->first = F2->last = across;
    rest->previous = rest->next = nullptr;
    rest->owner = F1;
    F1->first = F1->last = rest;

    rebind_bound_surfaces(S2);
    rebind_bound_surfaces(S2->other);

    for (BLE_segment* s : {S, P, S2, S2->other}) s->febb = nullptr;
    const struct {
        HALFEDGE_s* he;
        BLE_segment* seg;
    } ends[] = {{H, S}, {H->other, P}, {K, S2}, {K->other, S2->other}};
    for (const auto& e : ends) {
        BLE_boundary* febb = nullptr;
        node* ignored = nullptr;
        if (BLE_get_seg_febb(&febb, &ignored, e.he, e.seg) != BLE_febb_ok) return BLE_sbb_failure;
    }
    return BLE_sbb_ok;
}

bool in_vertex_types(int type, std::initializer_list<int> types)
{
    for (int t : types)
        if (t == type) return true;
    return false;
}

// Whether the blend's start (end) meets its vertex away from where the
// face intersection of the boundary's first (last) interval begins (ends).
bool end_touched(HALFEDGE_s* H, BLE_segment* S, BLE_interval* I, bool at_start)
{
    // Callers must make sure that `I->imp` is set, as it is read here without a test. The start is
    // judged by the vertex type at `H->other` and the end by the one at H. A segment end that
    // already names a halfedge, or an interval that ends where its face intersection does, counts
    // as untouched.
    BLE_segment* P = S->other;
    int type = BLE_vxt_unset;
    BLE__get_vx_type(&type, at_start ? H->other : H, false);
    const BLE_seg_end* end = at_start ? S->start : S->end;
    if (end != nullptr && end->he != nullptr) return false;
    const IFA_e* e = at_start ? I->imp->lower : I->imp->upper;
    if (e == nullptr) return false;
    const vector point = at_start ? I->start.pvec : I->end.pvec;
    if (BLE__coincide(point, e->curve_cvec.pvec, RES_linear())) return false;
    if (at_start) {
        if (!in_vertex_types(type, {3, 15, 25, 27})) return false;
        // Types 3, 25 and 27 are enough by themselves. Type 15 also needs the partner's febb to
        // end in a `BLE_in_blend` interval, so a missing febb gives false. At the other end, type
        // 12 has the same extra condition on the first interval of S's own febb.
        return type != 15 ||
               (P != nullptr && P->febb != nullptr && P->febb->last != nullptr && P->febb->last->type == BLE_in_blend);
    }
    if (!in_vertex_types(type, {4, 12, 25, 27})) return false;
    return type != 12 || (S->febb != nullptr && S->febb->first != nullptr && S->febb->first->type == BLE_in_blend);
}

void report(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
}

// Crossings still held by the open run are spared, since they are needed when a later interval
// closes it. The other nodes of their list are freed, so the `next` link of a spared crossing must
// not be followed afterwards.
void free_crossings(BLE_x_pnt* list, BLE_x_pnt* start_overlap, BLE_x_pnt* end_overlap, const overlap_run& run)
{
    for (BLE_x_pnt* marker : {start_overlap, end_overlap})
        if (marker != nullptr && marker != run.start && marker != run.end) DS_free(marker);
    int n = 0;
    while (list != nullptr && n++ < walk_limit) {
        BLE_x_pnt* next = list->next;
        if (list != run.start && list != run.end) DS_free(list);
        list = next;
    }
}

int find_non_degen_sbb(BLE_boundary** sbb, node** failure, BLE_boundary* F, HALFEDGE_s* H, BLE_segment* S)
{
    constexpr const char* routine = "find_non_degen_sbb";
    FACE_s* const own_face = BLE__he_face(H);
    const double split_tol = zero_if_null(S->tolerance);

    // The tolerances at the two ends are saved now, because the walk clears the face intersections
    // that hold them. They are put back, if larger, once new intersections exist.
    double tS = F->first != nullptr && F->first->imp != nullptr && F->first->imp->lower != nullptr
                    ? F->first->imp->lower->tolerance
                    : NULL_DOUBLE;
    double tE = F->last != nullptr && F->last->imp != nullptr && F->last->imp->upper != nullptr
                    ? F->last->imp->upper->tolerance
                    : NULL_DOUBLE;
    BLE_parameters params{};
    BLE_he_blend_parameters(&params, H);
    *sbb = F;
    int n = 0;
    // Ownership must be set before any crossing is handled: `merge_closed_blends` finds the other
    // blend's boundary through the owner of its interval.
    for (BLE_interval* i = F->first; i != nullptr && n < walk_limit; i = i->next, ++n) i->owner = F;

    overlap_run run;
    int status = BLE_sbb_ok;
    const bool first_segment = S->previous == nullptr;
    const bool last_segment = S->next == nullptr;
    int steps = 0;
    BLE_interval* I = F->first;
    while (I != nullptr && status == BLE_sbb_ok && steps++ < walk_limit) {
        BLE_x_pnt* list = nullptr;
        BLE_x_pnt* start_overlap = nullptr;
        BLE_x_pnt* end_overlap = nullptr;
        bool start_flag = false;
        bool end_flag = false;
        bool touched = false;

        if (I == F->first && first_segment && I->imp != nullptr && end_touched(H, S, I, true)) {
            touched = true;
            // With 0 instead of the saved value, the comparison at the end can never hold, so a
            // touched end does not pass on its old tolerance.
            tS = 0;
        }
        if (I == F->last && last_segment && I->imp != nullptr && end_touched(H, S, I, false)) {
            touched = true;
            tE = 0;
        }
        // When the blend's end touches the only interval and its ends coincide, it shrinks to a
        // point type. It is then not searched for crossings, and `set_bound_type` can make the
        // block degenerate.
        if (touched && I == F->first && I == F->last) {
            double t = I->tolerance;
            if (t == NULL_DOUBLE || RES_is_within_half_precision(t)) t = RES_linear();
            if (BLE__coincide(I->start.pvec, I->end.pvec, t)) {
                if (I->type == BLE_in_face) I->type = BLE_pnt_face;
                else if (I->type == BLE_in_face_ext) I->type = BLE_pnt_face_ext;
            }
        }

        if (I->face != nullptr && I->type != BLE_pnt_face && I->type != BLE_pnt_face_ext) {
            node* crossed = nullptr;
            const int found = BLE__fbb_intv_x_fbb(&list, &start_overlap, &end_overlap, &crossed, H, S, I, I->face);
            note_failure(failure, crossed);
            if (found == 4) return BLE_sbb_bad_ed_blend;
            if (found != 1) return BLE_sbb_failure;
        }
        // Tidying has to come before the test for unclassified crossings: one that shares its
        // point with a following crossing is dropped, and only those that remain are a failure.
        tidy_crossings(&list);
        n = 0;
        for (const BLE_x_pnt* x = list; x != nullptr && n < walk_limit; x = x->next, ++n)
            if (x->type == BLE_unclassified) return BLE_sbb_failure;

        if (I == F->first && first_segment) {
            HALFEDGE_s* found = nullptr;
            const int st = BLE_sbb_start_overlap(&found, H, I);
            start_flag = found != nullptr;
            if (st != BLE_sbb_ok) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "failed to find start of sbb $BLE_sbb_enum", st);
                return st;
            }
        }
        if (I == F->last && last_segment) {
            HALFEDGE_s* found = nullptr;
            const int st = BLE_sbb_end_overlap(&found, H, I);
            end_flag = found != nullptr;
            // `start_flag` is reset for each interval, so it counts here only when the boundary
            // consists of a single interval. An overlap found at either end is illegal, whatever
            // status the search gave.
            status = start_flag || end_flag ? BLE_sbb_illegal_ovlp : st;
            if (status != BLE_sbb_ok) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "failed to find end of sbb $BLE_sbb_enum", status);
                return status;
            }
        }

        BLE_interval* coincident = nullptr;
        if (list == nullptr) {
            // An interval without crossings while a run is open lies wholly inside the overlap.
            // Nothing is done with it now; it drops out of the chain when the run closes and the
            // closing piece is linked to the anchor.
            if (run.open()) {
                if (run.end != nullptr && I == F->last) {
                    // The run closes round the end of the boundary.
                    link_after_anchor(F, run.anchor, I);
                    F->last = I;
                    status = close_overlap_run(F, H, S, I, run.start, run.end);
                    I->imp = nullptr;
                    run = overlap_run{};
                }
            } else if (start_flag) {
                report(routine, "overlaps stopped by blend type");
                status = BLE_sbb_illegal_ovlp;
            } else if ((start_overlap == nullptr) != (end_overlap == nullptr)) {
                // Without crossings, an interval lies along another blend for its whole length or
                // not at all, so a marker at just one end is a contradiction. Markers naming two
                // different halfedges are refused for the same reason.
                status = BLE_sbb_failure;
            } else {
                if (start_overlap != nullptr && start_overlap->he != end_overlap->he) {
                    status = BLE_sbb_failure;
                } else {
                    if (start_overlap != nullptr && I->face != own_face) return BLE_sbb_illegal_ovlp;
                    if (touched || start_overlap != nullptr) I->imp = nullptr;
                    if (start_overlap != nullptr) {
                        I->type = BLE_in_blend;
                        I->other = reinterpret_cast<node*>(start_overlap->he);
                    }
                }
            }
        } else {
            // Cleared before any cut, because the old intersection describes the whole interval
            // and would be wrong for either part.
            I->imp = nullptr;
            BLE_x_pnt* c = list;
            if (is_leaving(c->type)) {
                if (!run.open()) {
                    // A boundary may begin inside an overlap only when H is the sole halfedge of
                    // its loop, so that the end of the boundary meets its start. Example: on a
                    // boundary from 0 to 10, leaving at 2 and entering at 8, the start moves to 2,
                    // and the last stretch later becomes one meeting curve from 8 round to 2.
                    if (I != F->first || H->forward != H) return BLE_sbb_illegal_ovlp;
                    if (c->at != nullptr) {
                        I->start.pvec = c->at->pvec;
                        I->start.t = c->at->t;
                    }
                    run.end = c;
                } else {
                    // Closes a run opened on an earlier interval. Say A was cut at the entering
                    // crossing into A1 and A2, B follows, and the leaving crossing cuts C into C1
                    // and C2. A1 is the anchor, C1 is linked straight after it and becomes the
                    // meeting curve, A2 and B leave the chain, and the walk goes on with C2.
                    BLE_interval* rest = c->at != nullptr ? split(I, c->at->pvec, split_tol) : nullptr;
                    if (rest == nullptr) return BLE_sbb_failure;
                    link_after_anchor(F, run.anchor, I);
                    status = close_overlap_run(F, H, S, I, run.start, c);
                    // Only these two fields are reset. `run.end` may still be waiting for the end
                    // of the boundary and must survive.
                    run.start = nullptr;
                    run.anchor = nullptr;
                    I = rest;
                }
            } else {
                if (run.open()) return BLE_sbb_illegal_ovlp;
                if (start_overlap != nullptr && same_closed_curve(I, start_overlap->other))
                    coincident = start_overlap->other;
                BLE_interval* rest = c->at != nullptr ? split(I, c->at->pvec, split_tol) : nullptr;
                if (rest == nullptr) return BLE_sbb_failure;
                if (start_overlap != nullptr) {
                    if (c->type != BLE_leave_coi && c->type != BLE_tan_out_ovlp) return BLE_sbb_illegal_ovlp;
                    if (I->face != own_face) {
                        report(routine, "overlapping intervals may not coincide");
                        return BLE_sbb_illegal_ovlp;
                    }
                    // Two identical closed curves are not marked as one lying in the other; the
                    // whole pair is merged further down.
                    if (coincident == nullptr) {
                        I->type = BLE_in_blend;
                        I->other = reinterpret_cast<node*>(start_overlap->he);
                    }
                }
                I = rest;
            }

            for (BLE_x_pnt* y = c->next; y != nullptr && status == BLE_sbb_ok && steps++ < walk_limit; y = y->next) {
                // No stretch lies between these two, so c moves on without a cut. `tidy_crossings`
                // has put such a pair in this order.
                if (c->type == BLE_leave_coi && y->type == BLE_enter_coi && near_points(c, y)) {
                    c = y;
                    continue;
                }
                switch (c->type) {
                case BLE_leave_ovlp:
                case BLE_tan_out_ovlp:
                case BLE_leave_coi: {
                    // The stretch after a leaving or touching crossing is outside the other
                    // blends, so it is cut off and otherwise stays as it was.
                    BLE_interval* rest = y->at != nullptr ? split(I, y->at->pvec, split_tol) : nullptr;
                    if (rest == nullptr) return BLE_sbb_failure;
                    I = rest;
                    break;
                }
                case BLE_enter_coi: {
                    // A coincident stretch must end where the same halfedge's blend is left, and
                    // it must lie on H's own face.
                    if (y->type != BLE_leave_coi || y->he != c->he || I->face != own_face) {
                        status = BLE_sbb_illegal_ovlp;
                        break;
                    }
                    BLE_interval* rest = y->at != nullptr ? split(I, y->at->pvec, split_tol) : nullptr;
                    if (rest == nullptr) return BLE_sbb_failure;
                    I->type = BLE_in_blend;
                    I->other = reinterpret_cast<node*>(c->he);
                    I = rest;
                    break;
                }
                case BLE_enter_ovlp:
                case BLE_tan_in_ovlp: {
                    // The cut comes first because `close_overlap_run` replaces the ends of I. Both
                    // crossings lie in this one interval, so no anchor is needed.
                    BLE_interval* rest = y->at != nullptr ? split(I, y->at->pvec, split_tol) : nullptr;
                    if (rest == nullptr) return BLE_sbb_failure;
                    status = close_overlap_run(F, H, S, I, c, y);
                    I = rest;
                    break;
                }
                default:
                    break;
                }
                c = y;
            }

            if (status == BLE_sbb_ok) {
                // The last crossing decides about the stretch up to the interval's end. An
                // entering one on the final interval is legal only if the boundary also began
                // inside an overlap; on an earlier interval it opens a run that a later one has to
                // close.
                BLE_x_pnt* z = c;
                if (is_entering(z->type)) {
                    if (run.end == nullptr && I == F->last) {
                        report(routine, "overlaps stopped by blend type");
                        return BLE_sbb_illegal_ovlp;
                    }
                    if (run.end != nullptr && I == F->last) {
                        status = close_overlap_run(F, H, S, I, z, run.end);
                        run.end = nullptr;
                    } else {
                        // After the split, the previous interval is the part in front of the
                        // entering crossing, and it stays in the sbb when the run closes.
                        run.anchor = I->previous;
                        run.start = z;
                    }
                } else if (end_overlap != nullptr) {
                    if (I->face != own_face) {
                        report(routine, "overlapping ints may not coincide");
                        return BLE_sbb_illegal_ovlp;
                    }
                    if (coincident == nullptr) {
                        I->type = BLE_in_blend;
                        I->other = reinterpret_cast<node*>(z->he);
                    }
                }
            }
            // Waits until the interval has been cut, since the merge demands exactly two intervals
            // in F. It also has to come before the markers are freed, as it reads the halfedge
            // from one of them.
            if (status == BLE_sbb_ok && coincident != nullptr)
                status = merge_closed_blends(F, H, S, params, coincident, start_overlap->he);
        }

        free_crossings(list, start_overlap, end_overlap, run);
        if (status == BLE_sbb_ok) set_bound_type(F);
        I = I->next;
    }
    if (status != BLE_sbb_ok) return status;

    n = 0;
    for (const BLE_interval* i = F->first; i != nullptr && n < walk_limit; i = i->next, ++n)
        if (i->type == BLE_in_blend && i->other == nullptr) return BLE_sbb_illegal_ovlp;
    // A run still open here entered an overlap that was never left, or began in one that was never
    // entered, so the boundary is refused.
    if (run.open() || run.end != nullptr) return BLE_sbb_illegal_ovlp;

    node* at_fault = nullptr;
    status = BLE__intersect_new_intervals(&at_fault, F, H, S);
    note_failure(failure, at_fault);
    if (status != BLE_sbb_ok) return status;
    BLE_interval* first = F->first;
    BLE_interval* last = F->last;
    // Raises the new end tolerance to the old one but never lowers it: old 0.02 and new 0.001 give
    // 0.02, while new 0.05 stays.
    if (tS != NULL_DOUBLE && first != nullptr && first->type == BLE_in_face && first->imp != nullptr &&
        first->imp->lower != nullptr && zero_if_null(first->imp->lower->tolerance) < tS)
        first->imp->lower->tolerance = tS;
    if (tE != NULL_DOUBLE && last != nullptr && last->type == BLE_in_face && last->imp != nullptr &&
        last->imp->upper != nullptr && zero_if_null(last->imp->upper->tolerance) < tE)
        last->imp->upper->tolerance = tE;
    return check_sbb_edges(F, failure, H, S);
}

// The fbb must already be on the segment, as it is not made here. A degenerate one is answered
// unchanged, because a point has no stretch to cut.
int find_sbb(BLE_boundary** sbb, node** failure, HALFEDGE_s* H, BLE_segment* S)
{
    BLE_boundary* F = S->fbb;
    if (F == nullptr) {
        report("find_sbb", "failed to get fbb");
        if (failure != nullptr) *failure = nullptr;
        return BLE_sbb_failure;
    }
    if (F->type == BLE_degen_bound) {
        *sbb = F;
        return BLE_sbb_ok;
    }
    return find_non_degen_sbb(sbb, failure, F, H, S);
}

}  // namespace

int BLE_get_seg_sbb(BLE_boundary** sbb, node** failure, HALFEDGE_s* H, BLE_segment* S)
{
    if (S->sbb != nullptr) {
        *sbb = S->sbb;
        return BLE_sbb_ok;
    }
    // On failure the caller may still receive the partly reworked boundary, so the status and not
    // the pointer tells whether it can be used. Nothing is stored then, and a later call starts
    // from the fbb as the failed one left it.
    BLE_boundary* made = nullptr;
    const int status = find_sbb(&made, failure, H, S);
    if (status == BLE_sbb_ok) S->sbb = made;
    *sbb = made;
    return status;
}

// ---------------------------------------------------------------------------
// The ebb
// ---------------------------------------------------------------------------

namespace {

bool face_has_surface(const HALFEDGE_s* he)
{
    const FACE_s* f = BLE__he_face(he);
    return f != nullptr && f->surface != nullptr;
}

// The vertex at the end of the edge's own halfedge, seen from d (its other
// when d's sense is '+').
const VERTEX_s* own_end_vertex(const HALFEDGE_s* d)
{
    if (d == nullptr || d->edge == nullptr || d->edge->halfedge == nullptr) return nullptr;
    const HALFEDGE_s* own = d->edge->halfedge;
    if (d->sense == '+') own = own->other;
    return own != nullptr ? own->vertex : nullptr;
}

bool runs_along_edge(const BLE_interval* i)
{
    return i != nullptr && i->type == BLE_in_face && i->imp != nullptr && i->imp->type == IFA_on_edge;
}

// Runs the single end interval I along the edge where the two sbbs meet it,
// when their last and first stretches run along the edges round the
// vertex: true (and I rerouted) when that is possible.
bool reroute_along_edge(BLE_interval* I, BLE_segment* S)
{
    // Both segments' sbbs are read directly and not asked for, so rerouting is possible only if
    // both were made beforehand.
    BLE_segment* P = S->other;
    BLE_boundary* own = S->sbb;
    BLE_boundary* theirs = P != nullptr ? P->sbb : nullptr;
    if (own == nullptr || theirs == nullptr) return false;

    HALFEDGE_s* e = nullptr;
    BLE_interval* U1 = own->last;
    int n = 0;
    // Steps back from the end of S's sbb over the stretches that run along edges; the partner's
    // sbb is walked forward from its start in the same way. `e` and `d` are left as the last such
    // edges met, and `U1` and `U2` as the first stretches off the edges. If either side has no
    // edge stretch, its halfedge stays null and the reroute is refused.
    while (runs_along_edge(U1) && n++ < walk_limit) {
        e = U1->imp->upper != nullptr ? U1->imp->upper->halfedge : nullptr;
        U1 = U1->previous;
    }
    HALFEDGE_s* d = nullptr;
    BLE_interval* U2 = theirs->first;
    n = 0;
    while (runs_along_edge(U2) && n++ < walk_limit) {
        d = U2->imp->lower != nullptr ? U2->imp->lower->halfedge : nullptr;
        U2 = U2->next;
    }
    if (e == nullptr || d == nullptr || U1 == nullptr || U2 == nullptr || e->other == nullptr || d->other == nullptr)
        return false;
    // The two edges must be separated by exactly one halfedge in the loop on their far side. That
    // halfedge's edge carries the new end.
    HALFEDGE_s* turn = e->other->backward;
    if (turn == nullptr || turn != d->other->forward || turn->other == nullptr) return false;
    if (U1->type != BLE_in_face || U1->imp == nullptr || U1->imp->upper == nullptr || U2->type != BLE_in_face ||
        U2->imp == nullptr || U2->imp->lower == nullptr)
        return false;
    if (U1->imp->upper->vertex != e->vertex || U2->imp->lower->vertex != own_end_vertex(d)) return false;
    HALFEDGE_s* g = turn->other;
    if (!face_has_surface(e->other) || !face_has_surface(g)) return false;
    bool sense = true;
    cvec start{};
    cvec end{};
    const bounded_curve along = QTP_bcurve_of_halfedge(&sense, &start, &end, g, true);
    if (along.start == nullptr || along.end == nullptr || along.start->curve == nullptr) return false;

    U1->next = nullptr;
    own->last = U1;
    U2->previous = nullptr;
    theirs->first = U2;
    I->face = BLE__he_face(g);
    I->imp = nullptr;
    I->start = *along.start;
    I->end = *along.end;
    // If the curve runs against the wanted direction, a temporary copy is flipped instead of the
    // edge's own curve, which must stay as it is. The ends trade places, and their parameters are
    // left unset because the old ones belong to the unflipped curve.
    if (!sense) {
        node* copy = GDS_plagiarize(along.start->curve, DS_temporary);
        GDS_flip_sense(copy);
        I->start = BLE_cvec{copy, along.end->pvec, NULL_DOUBLE};
        I->end = BLE_cvec{copy, along.start->pvec, NULL_DOUBLE};
    }
    return true;
}

// Works in two passes over the febb: the first fills in vertex marks and missing face
// intersections, the second uses those intersections to find ends that run along an edge.
// `failure` must not be null here, unlike for the sbb, since it is cleared without a test.
int find_ebb(BLE_boundary** ebb, node** failure, HALFEDGE_s* H, BLE_segment* S)
{
    *failure = nullptr;
    BLE_boundary* E = S->febb;
    *ebb = E;
    if (E == nullptr) return BLE_ebb_failure;
    int status = BLE_ebb_ok;
    int steps = 0;

    if (E->type == BLE_normal_bound) {
        for (BLE_interval* I = E->first; I != nullptr && status == BLE_ebb_ok && steps++ < walk_limit; I = I->next) {
            // Marks are copied only into empty places, so an existing mark is never overwritten,
            // even if its neighbour disagrees.
            if (I->start_vertex != nullptr && I->previous != nullptr && I->previous->end_vertex == nullptr)
                I->previous->end_vertex = I->start_vertex;
            if (I->end_vertex != nullptr && I->next != nullptr && I->next->start_vertex == nullptr)
                I->next->start_vertex = I->end_vertex;
            if (I->type == BLE_in_face && I->imp == nullptr) {
                node* at_fault = nullptr;
                status = BLE_intersect_interval_with_face(&at_fault, H, S, I, nullptr, nullptr);
                note_failure(failure, at_fault);
            }
        }
    }

    steps = 0;
    for (BLE_interval* I = E->first; I != nullptr && status == BLE_ebb_ok && steps++ < walk_limit; I = I->next) {
        if (!runs_along_edge(I) || I->imp->lower == nullptr) continue;
        HALFEDGE_s* edge_he = I->imp->lower->halfedge;
        if (edge_he == nullptr || edge_he->other == nullptr || !face_has_surface(edge_he->other)) continue;
        FACE_s* beyond = BLE__he_face(edge_he->other);
        node* blend = S->blend != nullptr ? S->blend : S->other != nullptr ? S->other->blend : nullptr;
        // Answers 0 and 1 both mean that the blend and the face beyond share a surface; 0 is taken
        // as the same direction.
        const int code = COI_surface_surface(blend, beyond->surface);
        if (code != 0 && code != 1) continue;
        const bool same_way = code == 0;
        // Coincident surfaces matter only when they also face the right way. With the same
        // direction and a concave blend, an unreversed face counts as continuing the blend and a
        // reversed one is skipped; without concavity it is the other way round, and the opposite
        // direction swaps both cases.
        if (same_way == ((S->convexity == BLE_concave) == BLE_face_reversed(beyond))) continue;
        // The blend runs on into the face beyond the edge.
        note_failure(failure, edge_node(edge_he));
        status = BLE_ebb_x_edge;
        // Rerouting is tried only when this interval is the whole end. If it works, the culprit
        // just noted is wiped and the result of the new face intersection decides the status.
        if (E->first == I && E->last == I && reroute_along_edge(I, S)) {
            *failure = nullptr;
            status = BLE_intersect_interval_with_face(failure, H, S, I, nullptr, nullptr);
        }
    }
    return status;
}

}  // namespace

int BLE_get_seg_ebb(BLE_boundary** ebb, node** failure, HALFEDGE_s* H, BLE_segment* S)
{
    if (S->ebb != nullptr) {
        *ebb = S->ebb;
        return BLE_ebb_ok;
    }
    // As with the sbb, a failed attempt still hands back the febb with the edits made so far, and
    // only a success is stored on the segment.
    BLE_boundary* made = nullptr;
    const int status = find_ebb(&made, failure, H, S);
    if (status == BLE_ebb_ok) S->ebb = made;
    *ebb = made;
    return status;
}
