// The face boundary blocks (fbbs) of a blended edge and the extent of its
// blend. `BLE_get_he_fbb` hands out the fbb at one end of a halfedge's
// blend, building the fbbs of the whole edge on demand (`find_fbbs`):
// every segment is segmented, the fbbs are intersected with the faces
// (`ifa_fbbs`) until nothing changes, overflow runs are resolved, and the
// blend is carried on or joined at its two vertices. The extent helpers
// tell how far a segment's blend reaches on each side and whether a blend
// that failed is wider than a face can take. Where the blends of two edges
// meet at a vertex their fbbs are carried on until they meet and cut there
// (`meet_fbbs_at_vertex`); where a blend runs on into the next edge of its
// loop the two fbbs are joined (`join_fbbs_at_vertex`); a blend whose fbbs
// failed gets one more chance from its neighbour (`BLE__rescue_fbb`).
//
// Kept true: everything here edits only the temporary blend records of
// the current frame, never the model; a failure of `find_fbbs` leaves no
// fbb on either chain of the edge; a failed meeting or join attempt puts
// back the two segment pairs it worked on, and the vertex types a join
// sets to 24 are put back on every return, an unwinding one included (the
// rescue alone keeps its edits); every loop over the chains is bounded
// (sweeps and intersection rounds at 100 traversals, joins at 100 rounds,
// overflow checks at three passes, meeting rounds at six, carrying at five
// steps back and six on, chain walks by `max_chain`).
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"

#include <cmath>
#include <vector>

namespace {

// The vectors of field 3 of the edge's blend request (the radii of a
// variable-radius blend); empty without any.
std::vector<vector> radius_vectors(EDGE_s* edge)
{
    // An edge, attribute definition or attribute that is missing, or a field without entries,
    // gives an empty list here, so the loop in `BLE__seg_side_ranges` does nothing and the ranges
    // measured there stand.
    std::vector<vector> out;
    const ATTRIB_DEF_s* definition = ASS_find_attdef_by_type(BLE_blend_attrib_type);
    if (edge == nullptr || definition == nullptr) return out;
    const ATTRIBUTE_s* attribute = ASS_find_attrib(reinterpret_cast<node*>(edge), definition);
    if (attribute == nullptr) return out;
    const int n = ASS_field_length(attribute, 3);
    if (n <= 0) return out;
    // The field is read as a flat run of doubles, three to a vector: a field length of 2 needs six
    // doubles and gives two vectors, built from values 0 to 2 and 3 to 5.
    std::vector<double> values(static_cast<std::size_t>(3 * n));
    int count = 0;
    ASS_read_field(&count, attribute, 3, values.data());
    // The buffer holds 3 * n doubles, so a larger reported count is cut back to n; without this
    // the loop below would read past the end of `values`.
    if (count > n) count = n;
    for (int i = 0; i < count; ++i) out.push_back({values[3 * i], values[3 * i + 1], values[3 * i + 2]});
    return out;
}

// The first (concave side) and second (convex side) minimum radius of the
// face's surface; a radius the surface does not report counts as ten times
// the modelling size.
void min_radii(double* first, double* second, const FACE_s* face)
{
    const double none = 10 * RES_size();
    *first = *second = none;
    if (face == nullptr || face->surface == nullptr) return;
    const QSU_min_radii_t radii = QSU_min_radii(face->surface, 0, nullptr, 0);
    if (radii.concave_radius != NULL_DOUBLE) *first = radii.concave_radius;
    if (radii.convex_radius != NULL_DOUBLE) *second = radii.convex_radius;
}

// Whether a blend reaching `range` (signed) turns a face of these radii
// inside out.
bool turns_inside_out(double range, double first, double second)
{
    // The sign of the range picks the radius it is held against. A range of -3 against a second
    // radius of 5 leaves 2 and passes; against a second radius of 3 it leaves 0, below the linear
    // tolerance, and counts as turned. A range just as large as the radius is therefore refused
    // already, and a range of 0 passes.
    if (range < 0) return second - std::fabs(range) < RES_linear();
    if (range > 0) return first - range < RES_linear();
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Blend extent
// ---------------------------------------------------------------------------

void BLE__seg_side_ranges(double* r, double* d, HALFEDGE_s* he, BLE_segment* seg, const BLE_parameters* parameters)
{
    // The range is asked with the flag off and on, and the larger in size is kept with its sign:
    // -2 and 1.5 give -2. The sign must survive, because `turns_inside_out` chooses the radius by
    // it.
    const double r0 = BLE_he_side_range(parameters, he, false, nullptr);
    const double r1 = BLE_he_side_range(parameters, he, true, nullptr);
    *r = std::fabs(r1) > std::fabs(r0) ? r1 : r0;
    // The partner halfedge runs the other way along the edge, so the order is mirrored here: on
    // equal sizes `*r` keeps the value asked with the flag off and `*d` the one asked with it on.
    const double d1 = BLE_he_side_range(parameters, he->other, true, nullptr);
    const double d0 = BLE_he_side_range(parameters, he->other, false, nullptr);
    *d = std::fabs(d0) > std::fabs(d1) ? d0 : d1;
    // For other blend types, or without a segment to tell convexity and faces, the two ranges
    // found so far are the answer.
    if (parameters->type != BLE_var_rad || seg == nullptr) return;

    // The sizes start from the ranges already found, so the vectors of the request can widen a
    // range but not shrink it. The x components count for this side and the y components for the
    // partner side.
    double q = std::fabs(*r), p = std::fabs(*d);
    for (const vector& v : radius_vectors(he->edge)) {
        q = std::fmax(q, std::fabs(v.x));
        p = std::fmax(p, std::fabs(v.y));
    }
    const bool convex = seg->convexity == BLE_convex;
    const FACE_s* face = BLE_seg_face(seg);
    const FACE_s* partner_face = seg->other != nullptr ? BLE_seg_face(seg->other) : nullptr;
    // The widest sizes carry no sign, so it is worked out here: negative when exactly one of
    // "convex" and "face reversed" holds. A convex segment on a face that is not reversed gives
    // -q; a convex one on a reversed face keeps +q.
    if (convex != (face != nullptr && BLE_face_reversed(face))) q = -q;
    if (convex != (partner_face != nullptr && BLE_face_reversed(partner_face))) p = -p;
    // The widened pair is taken as a whole or not at all. With *r = 2 and q = -3 the product is
    // -6, the signs contradict each other, and both earlier ranges stay, even if the other side
    // agreed. A range near zero has no firm sign and doesn't block the change.
    if (!(q * *r < -RES_linear()) && !(p * *d < -RES_linear())) {
        *r = q;
        *d = p;
    }
}

// Called to explain a blend that has already failed, so it has no success answer: either the blend
// is wider than one of its two faces can take and that face is named, or the plain failure comes
// back with a null face. The own face is tested before the partner's and is the one named when
// both would turn.
int BLE__fbb_inside_out(node** face, HALFEDGE_s* he, BLE_segment* seg, BLE_parameters parameters)
{
    *face = nullptr;
    if (he == nullptr || seg == nullptr) return BLE_fbb_failure;
    double r = 0, d = 0;
    BLE__seg_side_ranges(&r, &d, he, seg, &parameters);
    FACE_s* own = BLE_seg_face(seg);
    FACE_s* partner = seg->other != nullptr ? BLE_seg_face(seg->other) : nullptr;
    double first = 0, second = 0;
    min_radii(&first, &second, own);
    if (own != nullptr && turns_inside_out(r, first, second)) {
        *face = reinterpret_cast<node*>(own);
        return BLE_fbb_inside_out;
    }
    // The two radii are filled anew for the partner's face; `min_radii` sets both before it looks
    // at the face, so nothing of the own face's radii carries over.
    min_radii(&first, &second, partner);
    if (partner != nullptr && turns_inside_out(d, first, second)) {
        *face = reinterpret_cast<node*>(partner);
        return BLE_fbb_inside_out;
    }
    return BLE_fbb_failure;
}

// ---------------------------------------------------------------------------
// The fbbs of a blended edge
// ---------------------------------------------------------------------------

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FBB";
// Loops that alternate between the two sides of an edge run to twice this number, which gives each
// side up to 100 walks.
constexpr int max_traversals = 100;
constexpr int max_join_rounds = 100;
// Guards walks along linked lists, so that links forming a ring can't hang the program. Most walks
// simply stop at the bound and report nothing about it.
constexpr int max_chain = 100000;

// A null pointer means that the real step runs. The pointers are shared by the whole file, so a
// replacement stays in force for every later call until nullptr is handed in again.
BLE_fbb_segment_fn segment_seam = nullptr;
BLE_fbb_intersect_fn intersect_seam = nullptr;
BLE_fbb_join_fn join_seam = nullptr;

// The mode goes through unchanged. Here the sweep and the settling of a join side ask with mode 1,
// carried and reset pairs mostly with mode 2, and ends at a meeting with mode 3.
int segment(node** failure, HALFEDGE_s* he, BLE_segment* seg, int mode)
{
    return segment_seam != nullptr ? segment_seam(failure, he, seg, mode) : BLE__segment_fbb(failure, he, seg, mode);
}

int intersect(node** failure, bool* changed, HALFEDGE_s* he, BLE_segment* seg, BLE_boundary* fbb)
{
    return intersect_seam != nullptr ? intersect_seam(failure, changed, he, seg, fbb)
                                     : BLE__intersect_fbb_intervals(failure, changed, he, seg, fbb);
}

// The answer is not a plain yes or no: 1 means the chains were changed and joined, 2 that there
// was nothing to join, 3 that no attempt worked, 4 that the partner ends don't agree after a join.
int join(node** failure, BLE_he_data* record, bool no_start, bool no_end, bool check)
{
    return join_seam != nullptr ? join_seam(failure, record, no_start, no_end, check)
                                : join_fbbs_at_vertex(failure, record, no_start, no_end, check);
}

BLE_fbb_meet_fn meet_seam = nullptr;

// The answers are those `settle_vertex` acts on: 1 when the fbbs were changed, 2 when there was
// nothing to do, 3 when no attempt made the two blends meet.
int meet(node** failure, HALFEDGE_s* ending, HALFEDGE_s* starting, int vertex_type)
{
    return meet_seam != nullptr ? meet_seam(failure, ending, starting, vertex_type)
                                : meet_fbbs_at_vertex(failure, ending, starting, vertex_type);
}

BLE_febb_boundary_fn cross_boundary_seam = nullptr;

// The cross boundaries of end caps and continuation joins.
int build_cross_boundary(BLE_boundary* boundary, LIST_s* scratch, BLE_interval** returned, vector P, FACE_s* face,
                         double tolerance, BLE_junction_end* end, int side, bool not_convex, node* surface,
                         bool surface_reversed, FACE_s* other_face, double end_tolerance, int mode, HALFEDGE_s* he,
                         double range)
{
    const auto build = cross_boundary_seam != nullptr ? cross_boundary_seam : BLE__febb_boundary;
    return build(boundary, scratch, returned, P, face, tolerance, end, side, not_convex, surface, surface_reversed,
                 other_face, end_tolerance, mode, he, range);
}

void name_failure(node** failure, node* entity)
{
    // The first entity named wins: a slot already filled is left alone, so the earliest cause
    // survives whatever fails after it. The entry points `BLE_get_he_fbb` and `BLE__rescue_fbb`
    // clear the slot first for that reason.
    if (failure != nullptr && *failure == nullptr) *failure = entity;
}

node* as_node(void* p) { return static_cast<node*>(p); }

// The halfedge that owns the chain holding seg.
HALFEDGE_s* chain_halfedge(const BLE_segment* seg, HALFEDGE_s* fallback)
{
    // A segment is worked on with the halfedge of the record it hangs on; the fallback serves for
    // a segment whose record is missing or has no halfedge.
    return seg->eph != nullptr && seg->eph->he != nullptr ? seg->eph->he : fallback;
}

BLE_segment* last_of_chain(BLE_segment* seg)
{
    // The next links are followed here and the record's own `last` field is not consulted; a null
    // segment gives null back.
    for (int n = 0; seg != nullptr && seg->next != nullptr && n < max_chain; ++n) seg = seg->next;
    return seg;
}

// Clears the fbb of every segment of the record's chain and of each partner.
void clear_fbbs(BLE_he_data* record)
{
    if (record == nullptr) return;
    int n = 0;
    // Walking one chain is enough, because each segment's partner is cleared through `other`.
    // After it neither side keeps an fbb that belongs to a half-finished edge.
    for (BLE_segment* s = record->first; s != nullptr && n < max_chain; s = s->next, ++n) {
        s->fbb = nullptr;
        if (s->other != nullptr) s->other->fbb = nullptr;
    }
}

int vertex_type_at_end(HALFEDGE_s* he)
{
    int type = BLE_vxt_unset;
    // An error reads the same as an unset type, and an unset type falls into the default branch of
    // `settle_vertex`, where nothing is done. The type at the start of a halfedge is asked by
    // passing its `other`, which ends there.
    if (BLE__get_vx_type(&type, he, false) != BLE_vxe_ok) return BLE_vxt_unset;
    return type;
}

bool all_overflow_from(const BLE_interval* iv, bool backward)
{
    // The interval handed in is tested too, and running off the end of the fbb counts as success,
    // so a null start answers true.
    for (int n = 0; iv != nullptr && n < max_chain; ++n) {
        if (iv->type != BLE_in_overflow) return false;
        iv = backward ? iv->previous : iv->next;
    }
    return true;
}

// The next interval along the fbbs of a chain: the next of its fbb, or the
// first of the next segment's fbb (none when that has no fbb).
bool advance(BLE_segment** seg, BLE_interval** iv)
{
    if ((*iv)->next != nullptr) {
        *iv = (*iv)->next;
        return true;
    }
    // When there is nowhere to go, both the segment and the interval are left where they stand, so
    // a caller may still use them after a false answer.
    BLE_segment* next = (*seg)->next;
    if (next == nullptr || next->fbb == nullptr || next->fbb->first == nullptr) return false;
    *seg = next;
    *iv = next->fbb->first;
    return true;
}

// The failure entity of an unresolved overflow run: the halfedge where
// the boundary leaves the face, else where it comes back; false when
// neither is known.
bool name_crossing(node** failure, HALFEDGE_s* G, BLE_interval* before, BLE_interval* after)
{
    // An entity named earlier counts as a known crossing, so `crossing_failure` then reports a
    // crossed edge even if neither end of this run has a halfedge.
    if (failure != nullptr && *failure != nullptr) return true;
    HALFEDGE_s* h = nullptr;
    if (before != nullptr && before->imp != nullptr && before->imp->upper != nullptr)
        h = BLE_interval_end_halfedge(before->imp, G, true);
    if (h == nullptr && after != nullptr && after->imp != nullptr && after->imp->lower != nullptr)
        h = BLE_interval_end_halfedge(after->imp, G, false);
    if (h == nullptr) return false;
    name_failure(failure, as_node(h));
    return true;
}

int crossing_failure(node** failure, HALFEDGE_s* G, BLE_interval* before, BLE_interval* after)
{
    // With a halfedge to point at, the caller learns that an edge is in the way; without one, all
    // that can be said is that the blend failed.
    return name_crossing(failure, G, before, after) ? BLE_fbb_x_edge : BLE_fbb_failure;
}

// One side's walk of an overflow pass.
int check_side(node** failure, HALFEDGE_s* G, int pass, bool* changed, bool* unresolved)
{
    // The walk remembers the last interval that did not overflow (`before`) and, when a run of
    // overflow ends at the next good one (`after`), classifies both ends of the run. Two ends of
    // class 2 are resolved by overlapping; other cases are accepted, noted as unresolved or
    // reported as a crossing.
    BLE_he_data* C = BLE__he_record(G);
    if (C == nullptr || C->first == nullptr) return BLE_fbb_ok;
    BLE_parameters parameters{};
    BLE_he_blend_parameters(&parameters, G);
    const int end_type = vertex_type_at_end(G);

    BLE_interval* before = nullptr;
    BLE_segment* before_seg = nullptr;
    bool run_open = false;
    // At an end of type 22 the chain is treated as running round into its own start. The last good
    // interval of the chain is then the one before the first, so a run that spans the joint is
    // seen with both its ends.
    if (end_type == 22) {
        BLE_segment* s = last_of_chain(C->first);
        BLE_interval* iv = s != nullptr && s->fbb != nullptr ? s->fbb->last : nullptr;
        run_open = iv != nullptr && iv->type == BLE_in_overflow;
        // Steps back from the chain's end over overflow, going into earlier segments when an fbb
        // is used up or missing. The segment found is kept with the interval, since the overlap
        // below needs both.
        for (int n = 0; s != nullptr && n < max_chain; ++n) {
            while (iv != nullptr && iv->type == BLE_in_overflow) iv = iv->previous;
            if (iv != nullptr) break;
            s = s->previous;
            iv = s != nullptr && s->fbb != nullptr ? s->fbb->last : nullptr;
        }
        // The whole chain overflows, so no good interval bounds the run and there is nothing to
        // resolve it with.
        if (iv == nullptr) return BLE_fbb_failure;
        before = iv;
        before_seg = s;
    }

    BLE_segment* cur = C->first;
    if (cur->fbb == nullptr || cur->fbb->first == nullptr) return BLE_fbb_ok;
    BLE_interval* iv = cur->fbb->first;
    BLE_interval* stop = nullptr;
    for (int steps = 0; steps < max_chain; ++steps) {
        if (iv == stop) break;
        if (iv->type == BLE_in_overflow) {
            run_open = true;
        } else if (run_open && before != nullptr) {
            // This branch needs a good interval before the run. A run at the very start of an open
            // chain has none and falls to the last branch, and a run at the chain's end has no
            // interval after it; such end runs are passed over here and left to the work at the
            // vertices.
            run_open = false;
            BLE_interval* after = iv;
            int X = 0, Y = 0;
            bool x_cross = false, y_cross = false;
            if (!classify_overflow_end(&X, &x_cross, before_seg, before, 0, &parameters, G) ||
                !classify_overflow_end(&Y, &y_cross, cur, after, 1, &parameters, G))
                return crossing_failure(failure, G, before, after);
            // The third pass changes nothing: it marks what is still open, and
            // `BLE__check_fbb_overflows` turns that mark into a failure.
            if (pass == 2) {
                *unresolved = true;
            } else if (X == 2 && Y == 2) {
                // A single segment that closes on itself is first turned so that its fbb starts at
                // `after`. From O1, A, B, O2 with A after the run, the splice gives A, B, O2, O1:
                // the two parts of the overflow now lie together at the end, where one overlap can
                // deal with them.
                bool closed = false;
                if (end_type == 22 && before_seg == cur && cur->previous == nullptr && cur->next == nullptr) {
                    closed = true;
                    BLE_boundary* fbb = cur->fbb;
                    if (after != fbb->first) {
                        // The list is joined into a ring before it is cut in front of `after`. The
                        // new last interval has to be read from `after->previous` before that link
                        // is cleared.
                        fbb->last->next = fbb->first;
                        fbb->first->previous = fbb->last;
                        fbb->last = after->previous;
                        fbb->last->next = nullptr;
                        after->previous = nullptr;
                        fbb->first = after;
                    }
                    // Both ends of the closed segment are put on the one point where `after`
                    // starts, with the halfedge there for the end and its other for the start. The
                    // tolerance of the intersection at that point replaces the segment's own when
                    // there is one.
                    HALFEDGE_s* h = after->imp != nullptr ? BLE_interval_end_halfedge(after->imp, G, false) : nullptr;
                    double tol = cur->tolerance;
                    if (after->imp != nullptr && after->imp->lower != nullptr) tol = after->imp->lower->tolerance;
                    const vector point = after->start.pvec;
                    BLE_set_seg_end(cur, h != nullptr ? h->other : nullptr, point, tol, true);
                    BLE_set_seg_end(cur, h, point, tol, false);
                    BLE_move_seg_ends_to_point(cur, point);
                }
                // Overlapping needs both ends of the run in the same segment and an intersection
                // record on each; a run that reaches across segments can't be resolved here.
                if (before_seg != cur || before->imp == nullptr || after->imp == nullptr) return BLE_fbb_failure;
                BLE_segment* next_seg = nullptr;
                BLE_interval* next_iv = nullptr;
                if (!BLE__overlap(&next_seg, &next_iv, failure, G, cur, before, after, before->imp, after->imp,
                                  closed) ||
                    next_seg == nullptr || next_iv == nullptr)
                    return crossing_failure(failure, G, before, after);
                // The overlap has changed the fbb, so the faces are intersected again on both
                // sides before another interval is read; the walk then goes on from the segment
                // and interval the overlap handed back.
                const int status = ifa_fbbs(failure, G);
                if (status != BLE_fbb_ok) return status;
                *changed = true;
                if (closed && stop == nullptr) stop = next_iv->previous;
                cur = next_seg;
                iv = next_iv;
                before = next_iv;
                before_seg = next_seg;
                if (!advance(&cur, &iv)) break;
                continue;
            } else if (X != 2) {
                // Ends of different class are acceptable just where the partner's boundary crosses
                // over at the end after the run. With classes 1 and 2 and no such crossing, the
                // edge where the fbb left its face is named as the fault.
                if (X != Y && !y_cross) return crossing_failure(failure, G, before, after);
                // Class 3 means that the partner overflows as well, all the way to the end of its
                // fbb, so the run counts as settled here. With class 1 the run stays open, and a
                // change made on either side in this pass may resolve it in the next.
                if (X != 3) *unresolved = true;
            } else {
                // Only a class-2 end can see the partner's boundary cross
                // over; here that is the end before the run.
                if (!x_cross) return crossing_failure(failure, G, before, after);
                *unresolved = true;
            }
            before = iv;
            before_seg = cur;
        } else {
            run_open = false;
            before = iv;
            before_seg = cur;
        }
        if (!advance(&cur, &iv)) break;
    }
    return BLE_fbb_ok;
}

// The other halfedge record reached by turning round the end vertex of
// rec's halfedge: its forward record, then that one's other.
BLE_he_data* turn_round_end(BLE_he_data* rec)
{
    // The forward record starts at the vertex where this one ends, and its other ends there again.
    // The result can therefore be fed back in to visit each edge round the vertex, until the start
    // is met again or the turn breaks off with null.
    if (rec == nullptr || rec->forward == nullptr) return nullptr;
    return rec->forward->other;
}

bool record_blended(const BLE_he_data* rec) { return rec != nullptr && rec->he != nullptr && BLE_he_is_blended(rec->he); }

}  // namespace

void BLE__set_fbb_meet_seam(BLE_fbb_meet_fn fn) { meet_seam = fn; }

// Passing nullptr for a step puts the real one back, so all three are replaced together on each
// call.
void BLE__set_fbb_seams(BLE_fbb_segment_fn segment_fn, BLE_fbb_intersect_fn intersect_fn, BLE_fbb_join_fn join_fn)
{
    segment_seam = segment_fn;
    intersect_seam = intersect_fn;
    join_seam = join_fn;
}

// Only the first segment is looked at to decide whether to build, because `find_fbbs` leaves the
// edge either finished or without fbbs. An edge whose single pair is unblended gives success with
// a null fbb, so the caller must test the pointer as well as the status.
int BLE_get_he_fbb(BLE_boundary** fbb, node** failure, HALFEDGE_s* he, bool at_start)
{
    if (failure != nullptr) *failure = nullptr;
    if (fbb != nullptr) *fbb = nullptr;
    BLE_he_data* record = BLE__he_record(he);
    if (record == nullptr || record->first == nullptr || record->first->fbb == nullptr) {
        const int status = find_fbbs(failure, he);
        if (status != BLE_fbb_ok) return status;
        // The record is looked up again, since `find_fbbs` may have been the one that caused it to
        // be made.
        record = BLE__he_record(he);
        if (record == nullptr || record->first == nullptr) return BLE_fbb_failure;
    }
    BLE_segment* seg = at_start ? record->first : last_of_chain(record->first);
    if (fbb != nullptr) *fbb = seg->fbb;
    return BLE_fbb_ok;
}

namespace {

// The sweep of step 3: every segment of both chains gets an fbb.
int segmentation_sweep(node** failure, HALFEDGE_s* H, BLE_he_data* R)
{
    // Both sides start as changed, so each chain is walked at least once. Segmenting can add
    // segments to either chain, and the sweep ends when the latest walk of each side found nothing
    // without an fbb: if no segments are added, that takes three walks, one that works and two
    // that find nothing.
    bool side_changed[2] = {true, true};
    bool traversal = false;
    int side = 0;
    BLE_segment* S = R->first;
    for (int walks = 0; walks < 2 * max_traversals; ++walks) {
        BLE_segment* last = S;
        for (int n = 0; S != nullptr && n < max_chain; ++n, S = S->next) {
            last = S;
            if (S->fbb != nullptr) continue;
            BLE_segment* P = S->other;
            if (P == nullptr) return BLE_fbb_failure;
            HALFEDGE_s* hS = chain_halfedge(S, side == 0 ? H : H->other);
            HALFEDGE_s* hP = chain_halfedge(P, hS->other);
            // Remembers a segment that is alone in its chain and still on the halfedge's own
            // faces. After a successful segmentation the note stays set just when the segment has
            // been moved off those faces, which is the case the reset further down can undo.
            bool note = S->previous == nullptr && S->next == nullptr && BLE_seg_on_he_faces(S, hS);
            traversal = true;
            int status = segment(failure, hS, S, 1);
            const bool first_failed = status != BLE_fbb_ok;
            if (!first_failed) note = note && !BLE_seg_on_he_faces(S, hS);
            else S->fbb = nullptr;
            status = segment(failure, hP, P, 1);
            // A side that failed on its own gets a second try once its partner has an fbb, since
            // the partner's result may supply what was missing the first time.
            if (first_failed && status == BLE_fbb_ok) status = segment(failure, hS, S, 1);
            // Ends the partner recorded while the vertices were typed were
            // met on a provisional bound of the bare face surfaces; once
            // this side is settled they are sought again on the real one.
            else if (!first_failed && status != BLE_fbb_ok) {
                P->fbb = nullptr;
                BLE_clear_seg_ends(P);
                status = segment(failure, hP, P, 1);
            }
            if (status != BLE_fbb_ok && note) {
                // The move to other faces left the partner without a solution, so the pair is put
                // back on the edge's own faces as the single pair of both chains, and the partner
                // is segmented with mode 2. This side's fbb is made on a later walk if the reset
                // removed it.
                BLE_reset_segment_pair(S, hS, nullptr);
                P->cliff = nullptr;
                P->face_he = hP;
                BLE_insert_segment_pair(S, P, BLE__he_record(hS), BLE__he_record(hP), nullptr, nullptr);
                status = segment(failure, hP, P, 2);
            }
            if (status != BLE_fbb_ok) {
                // Both fbbs of the pair are dropped together, so that no segment keeps an fbb
                // whose partner has none.
                S->fbb = nullptr;
                P->fbb = nullptr;
                return status;
            }
        }
        side_changed[side] = traversal;
        traversal = false;
        if (!side_changed[0] && !side_changed[1]) return BLE_fbb_ok;
        if (last == nullptr || last->other == nullptr) return BLE_fbb_failure;
        // The two chains run in opposite directions, so the partner of the last segment is the
        // first segment of the other chain, and the next walk can start from it.
        S = last->other;
        side = 1 - side;
    }
    return BLE_fbb_failure;
}

// The record found by turning round the end vertex of `from` (forward
// record, then its other) until a record with a blended edge is met or
// `stop` is reached: like `from`, it ends at the vertex, so that it can be
// the ending side of a junction there.
BLE_he_data* first_blended_round(BLE_he_data* from, BLE_he_data* stop)
{
    BLE_he_data* rec = from;
    for (int n = 0; rec != nullptr && n < max_chain; ++n) {
        rec = turn_round_end(rec);
        if (rec == nullptr) return nullptr;
        // A full turn gives `stop` back even when that record carries no blend, so a caller that
        // passes its own record for both gets itself back when it is alone at the vertex.
        if (rec == stop || record_blended(rec)) return rec;
    }
    return nullptr;
}

// After a successful junction or extension: the overflow checks of this
// edge and of every blended edge round the vertex.
int recheck(node** failure, HALFEDGE_s* H, BLE_he_data* round)
{
    int status = BLE__check_fbb_overflows(failure, H);
    if (status != BLE_fbb_ok) return status;
    return check_fbbs_round_vertex(failure, round);
}

// Steps 5 and 6 for one end; `*join_record` names the record whose
// continuation joins step 7 works on, if any.
int settle_vertex(node** failure, HALFEDGE_s* H, BLE_he_data* R, BLE_he_data* Q, int type, bool at_start,
                  BLE_he_data** join_record)
{
    *join_record = nullptr;
    // What happens at a vertex is expressed by a blend that ends there and one that starts there.
    // At the start of H it is the other side of the edge that ends at the vertex, so the two
    // records and their halfedges trade places.
    BLE_he_data* own = at_start ? Q : R;     // the record whose end lies at this vertex
    BLE_he_data* across = at_start ? R : Q;  // the record of the other side
    HALFEDGE_s* own_he = at_start ? H->other : H;
    HALFEDGE_s* across_he = at_start ? H : H->other;
    int result = 2;
    // Types without a case here need no work at this stage and leave the result at 2. Each case
    // that changes fbbs answers 1, which leads to the overflow checks at the bottom; 3 becomes a
    // failure on the spot.
    switch (type) {
    case 2:
    case 6:
    case 10:
    case 14: {
        // The segment wanted is the one whose end lies at the vertex. At the start of the edge
        // that is the partner of the first segment, because the partner chain runs the other way.
        BLE_segment* S = at_start ? (R->first != nullptr ? R->first->other : nullptr) : last_of_chain(R->first);
        if (S == nullptr) return BLE_fbb_failure;
        result = extend_fbb(failure, own_he, S, type);
        if (result == 3) return BLE_fbb_failure;
        break;
    }
    case 3:
    case 15:
    case 21: {
        // The blend that ends here belongs to the next edge round the vertex, and it is made to
        // meet the side of this edge that starts here. For type 21 the same record is also handed
        // on for the continuation joins.
        BLE_he_data* J = own->forward != nullptr ? own->forward->other : nullptr;
        if (J == nullptr || J->he == nullptr) return BLE_fbb_failure;
        result = meet(failure, J->he, across_he, vertex_type_at_end(J->he));
        if (result == 3) return BLE_fbb_failure;
        if (type == 21) *join_record = J;
        break;
    }
    case 4:
    case 12:
    case 19: {
        // The mirror of the case above: this edge's blend ends at the vertex and the blend of the
        // edge reached by turning the other way starts there. Type 19 hands this edge's own record
        // on for the joins.
        BLE_he_data* back = across->backward != nullptr ? across->backward->other : nullptr;
        if (back == nullptr || back->he == nullptr) return BLE_fbb_failure;
        result = meet(failure, own_he, back->he, vertex_type_at_end(own_he));
        if (result == 3) return BLE_fbb_failure;
        if (type == 19) *join_record = own;
        break;
    }
    case 23:
        *join_record = own;
        break;
    case 24:
    case 25: {
        // The search stops at this edge's own record, so at a vertex without another blend it
        // returns that record itself. Whether the neighbouring forward edge is blended then
        // decides which of the two blends plays the ending part in the meeting.
        BLE_he_data* found = first_blended_round(own, own);
        if (found == nullptr || found->he == nullptr) return BLE_fbb_failure;
        if (own->forward != nullptr && record_blended(own->forward)) {
            result = meet(failure, found->he, across_he, type);
        } else {
            if (found->other == nullptr || found->other->he == nullptr) return BLE_fbb_failure;
            result = meet(failure, own_he, found->other->he, type);
        }
        if (result == 3) return BLE_fbb_failure;
        break;
    }
    case 28: {
        BLE_segment* S = at_start ? (R->first != nullptr ? R->first->other : nullptr) : last_of_chain(R->first);
        if (S == nullptr) return BLE_fbb_failure;
        result = BLE__extend_small_fbb(failure, own_he, S) ? 1 : 3;
        if (result == 3) return BLE_fbb_failure;
        break;
    }
    default:
        break;
    }
    // A changed end can upset fbbs that were already checked, on this edge and on each blended one
    // round the vertex, so they are all checked again. An answer of 2 changed nothing and needs no
    // check.
    if (result == 1) return recheck(failure, H, own);
    return BLE_fbb_ok;
}

// Step 7 for one end: the continuation joins on K, at most 100 rounds. A
// join that still reports a change after the hundredth round leaves the
// fbbs as the last round made them and ends the joins at that end without
// failure.
int continuation_joins(node** failure, HALFEDGE_s* H, BLE_he_data* K, BLE_he_data* round, int type)
{
    // K ends at the vertex, and a join is asked for the record whose blend starts there, which is
    // K's other.
    BLE_he_data* target = K->other;
    bool extra_done = false;
    for (int rounds = 0; target != nullptr; ++rounds) {
        if (rounds >= max_join_rounds) return BLE_fbb_ok;
        const int result = join(failure, target, false, false, true);
        if (result == 3) return BLE_fbb_x_edge;
        if (result == 4) return BLE_fbb_failure;
        // A successful join may open the way for a further one at the same place, so the same
        // record is tried again after the checks, until the answer is 2.
        if (result == 1) {
            const int status = recheck(failure, H, round);
            if (status != BLE_fbb_ok) return status;
            continue;
        }
        // At a vertex of type 23 the join is made on both sides of the edge: when the first record
        // has nothing left to join, the forward record, which starts at the vertex too, gets its
        // turn once.
        if (type == 23 && !extra_done && K->forward != nullptr) {
            extra_done = true;
            target = K->forward;
            continue;
        }
        return BLE_fbb_ok;
    }
    return BLE_fbb_ok;
}

}  // namespace

// The order matters: every segment needs an fbb before vertices or overflows can be judged, both
// ends are settled before any continuation join is tried, and degenerate pairs go last. Each step
// runs on success of the ones before it, and a failure in any of them clears the fbbs of the whole
// edge.
int find_fbbs(node** failure, HALFEDGE_s* H)
{
    constexpr const char* routine = "find_fbbs";
    if (H == nullptr || H->other == nullptr) return BLE_fbb_failure;
    BLE_he_data* R = BLE__he_record(H);
    // Asking for the blend parameters is what gets an edge its record. If there is still none
    // afterwards, the status tells an edge without a blend from one whose record could not be
    // made.
    if (R == nullptr || R->first == nullptr) {
        BLE_parameters parameters{};
        const int status = BLE_he_blend_parameters(&parameters, H);
        R = BLE__he_record(H);
        if (R == nullptr || R->first == nullptr) return status == BLE_fp_no_blend ? BLE_fbb_unblended : BLE_fbb_failure;
    }
    const int convexity = BLE_get_he_convexity(H, false);
    // An edge whose single pair is unblended succeeds without any fbb. `BLE__rescue_fbb` relies on
    // this when it marks the rescued edge's pair that way.
    if (R->first->next == nullptr && R->first->type == BLE_unblended) return BLE_fbb_ok;
    // The later steps compare convexities with one another, so an edge that is neither clearly
    // convex nor clearly concave is refused before any work is done.
    if (convexity != BLE_convex && convexity != BLE_concave) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "Failed to get convexity of halfedge $BLE_convexity_enum", convexity);
        return BLE_fbb_failure;
    }

    int status = segmentation_sweep(failure, H, R);
    BLE_he_data* Q = R->other;
    // Both types are read once, after the sweep, and the same two values steer the settling, the
    // joins and the dropping of degenerate pairs below.
    const int start_type = vertex_type_at_end(H->other);
    const int end_type = vertex_type_at_end(H);
    // A closed edge has the same vertex at both ends, so an end of type 29 is resolved once there
    // and not a second time from the other side.
    if (status == BLE_fbb_ok && start_type == 29) status = BLE__resolve_vertex_fbbs(failure, H->other);
    if (status == BLE_fbb_ok && end_type == 29 && H->vertex != H->other->vertex)
        status = BLE__resolve_vertex_fbbs(failure, H);
    if (status == BLE_fbb_ok) status = BLE__check_fbb_overflows(failure, H);

    BLE_he_data* join_start = nullptr;
    BLE_he_data* join_end = nullptr;
    // The start is settled before the end, and each may name a record for the joins. The joins
    // wait until both ends are settled, since they work on the chains as the settling leaves them.
    if (status == BLE_fbb_ok && Q != nullptr) status = settle_vertex(failure, H, R, Q, start_type, true, &join_start);
    if (status == BLE_fbb_ok && Q != nullptr) status = settle_vertex(failure, H, R, Q, end_type, false, &join_end);
    if (status == BLE_fbb_ok && join_start != nullptr)
        status = continuation_joins(failure, H, join_start, Q, start_type);
    if (status == BLE_fbb_ok && join_end != nullptr) status = continuation_joins(failure, H, join_end, R, end_type);
    if (status == BLE_fbb_ok && (start_type == 1 || end_type == 1)) drop_degenerate_pairs(failure, H);

    // The next request finds the edge without fbbs and builds them afresh, so a partly worked edge
    // can't be mistaken for a finished one. The record is fetched again because it may have been
    // replaced on the way.
    if (status != BLE_fbb_ok) clear_fbbs(BLE__he_record(H));
    return status;
}

int ifa_fbbs(node** failure, HALFEDGE_s* H)
{
    constexpr const char* routine = "ifa_fbbs";
    if (H == nullptr || H->edge == nullptr) return BLE_fbb_failure;
    // The work starts from the edge's own first halfedge whichever half was passed in, so both
    // halves of an edge are handled in the same order and give the same result.
    HALFEDGE_s* E = H->edge->halfedge;
    BLE_he_data* record = BLE__he_record(E);
    if (record == nullptr || record->first == nullptr) return BLE_fbb_failure;
    // As in the sweep, both sides count as changed at first and the rounds end when the latest
    // walk of each side reported no change. An intersection on one side can change the other,
    // which is why one walk per side is not enough.
    bool side_changed[2] = {true, true};
    int side = 0;
    BLE_segment* S = record->first;
    for (int walks = 0; walks < 2 * max_traversals; ++walks) {
        bool traversal = false;
        BLE_segment* last = S;
        HALFEDGE_s* current = side == 0 ? E : E->other;
        for (int n = 0; S != nullptr && n < max_chain; ++n, S = S->next) {
            last = S;
            // Each segment must have been segmented before it gets here; a missing fbb is an error
            // of the call order and not a property of the model.
            if (S->fbb == nullptr) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Cannot find fbb");
                return BLE_fbb_failure;
            }
            int status = intersect(failure, &traversal, chain_halfedge(S, current), S, S->fbb);
            // A lone pair may fail at first just because its partner has not met its face yet.
            // While both sides still count as changed and the partner holds a face interval
            // without an intersection, the failure is read as a change, so the partner is worked
            // on and this side is tried again.
            if (status != BLE_fbb_ok && side == 0 && side_changed[0] && side_changed[1] && S->previous == nullptr &&
                S->next == nullptr && S->other != nullptr && S->other->fbb != nullptr) {
                for (BLE_interval* iv = S->other->fbb->first; iv != nullptr; iv = iv->next) {
                    if (iv->type == BLE_in_face && iv->imp == nullptr) {
                        status = BLE_fbb_ok;
                        traversal = true;
                        break;
                    }
                }
            }
            if (status != BLE_fbb_ok) return status;
        }
        side_changed[side] = traversal;
        if (!side_changed[0] && !side_changed[1]) return BLE_fbb_ok;
        if (last == nullptr || last->other == nullptr) return BLE_fbb_failure;
        S = last->other;
        side = 1 - side;
    }
    return BLE_fbb_failure;
}

// The faces are intersected first, because the overflow marks and crossing records that
// `check_side` reads must fit the present fbbs. Each pass looks at both sides of the edge.
int BLE__check_fbb_overflows(node** failure, HALFEDGE_s* H)
{
    int status = ifa_fbbs(failure, H);
    if (status != BLE_fbb_ok) return status;
    bool unresolved = false;
    bool changed = true;
    // The first two passes may resolve runs; another pass follows just when the one before changed
    // something. Because `unresolved` is cleared each time, the answer rests on the last pass
    // alone: a run left open in the first pass but resolved in the second does no harm.
    for (int pass = 0; pass < 3 && changed; ++pass) {
        changed = false;
        unresolved = false;
        for (HALFEDGE_s* G : {H, H->other}) {
            status = check_side(failure, G, pass, &changed, &unresolved);
            if (status != BLE_fbb_ok) return status;
        }
    }
    return unresolved ? BLE_fbb_failure : BLE_fbb_ok;
}

// Class 1 stands for an end that overflows itself or whose partner overflows at the same place,
// class 2 for a partner that is still on its face or can't be found, class 3 for a partner that
// overflows from there to the end of its fbb. A false answer means that the partner's boundary
// crosses over in the wrong direction.
bool classify_overflow_end(int* klass, bool* crossing, BLE_segment* seg, BLE_interval* interval, int side,
                           const BLE_parameters* parameters, HALFEDGE_s* he)
{
    *crossing = false;
    if (interval->type == BLE_in_overflow) {
        *klass = 1;
        return true;
    }
    *klass = 2;
    // Side 0 is the interval before the run, judged where it ends; side 1 is the one after the
    // run, judged where it starts. Both are the points that touch the overflow.
    const vector point = side == 0 ? interval->end.pvec : interval->start.pvec;
    vector across = null_vector;
    BLE_interval* A = nullptr;
    BLE_interval* B = nullptr;
    if (!BLE__partner_intervals(&across, &A, &B, he, seg, point, nullptr, parameters) || A == nullptr) return true;
    // A point inside a partner interval gives that one interval twice, so the crossing test below
    // can take place only at a joint between two.
    if (B == nullptr) B = A;
    const bool a_over = A->type == BLE_in_overflow;
    const bool b_over = B->type == BLE_in_overflow;
    // The point lies on a joint where the partner changes between overflow and face. Before a run
    // the partner's first interval must be the overflowing one, after a run its second; the other
    // order is refused. The class stays 2 in both cases.
    if (A != B && a_over != b_over) {
        *crossing = true;
        return !((side == 1 && a_over) || (side == 0 && !a_over));
    }
    if (!a_over) return true;
    *klass = 1;
    // The partner runs the opposite way, so going backward along it means going on towards the end
    // of this segment. The test is made just where no further segment follows on that side,
    // because otherwise the end of the fbb is not the end of the blend.
    if (seg->next == nullptr && all_overflow_from(A, true)) *klass = 3;
    if (seg->previous == nullptr && *klass == 1 && all_overflow_from(A, false)) *klass = 3;
    return true;
}

int check_fbbs_round_vertex(node** failure, BLE_he_data* K)
{
    // K itself is not checked: the callers have already checked its edge. Edges round the vertex
    // that have no fbbs yet are passed over, since their own build will check them.
    BLE_he_data* rec = turn_round_end(K);
    for (int n = 0; rec != nullptr && rec != K && n < max_chain; ++n) {
        if (record_blended(rec) && rec->first != nullptr && rec->first->fbb != nullptr) {
            const int status = BLE__check_fbb_overflows(failure, rec->he);
            if (status != BLE_fbb_ok) return status;
        }
        rec = turn_round_end(rec);
    }
    return BLE_fbb_ok;
}

int drop_degenerate_pairs(node**, HALFEDGE_s* H)
{
    if (H == nullptr || H->edge == nullptr) return BLE_fbb_ok;
    BLE_he_data* own = BLE__he_record(H->edge->halfedge);
    if (own == nullptr || own->other == nullptr) return BLE_fbb_ok;
    BLE_he_data* other = own->other;
    // An fbb without intervals does not qualify, because the test below reads the end points of
    // its first and last interval.
    auto degenerate = [](const BLE_boundary* b) {
        return b != nullptr && b->type == BLE_degen_bound && b->first != nullptr && b->last != nullptr;
    };
    BLE_segment* S = own->first;
    for (int n = 0; S != nullptr && n < max_chain; ++n) {
        BLE_segment* next = S->next;
        BLE_segment* P = S->other;
        // The links are read afresh for each pair, so once all others are gone the last one counts
        // as the only pair and is kept: a chain doesn't become empty here.
        const bool only = S->previous == nullptr && S->next == nullptr;
        // The pair has no width when the two sides share their end points. As the partner runs the
        // other way, the end of S is held against the start of P and the start of S against the
        // end of P.
        if (!only && P != nullptr && degenerate(S->fbb) && degenerate(P->fbb) &&
            BLE__coincide(S->fbb->last->end.pvec, P->fbb->first->start.pvec, RES_linear()) &&
            BLE__coincide(S->fbb->first->start.pvec, P->fbb->last->end.pvec, RES_linear())) {
            if (S->previous != nullptr) S->previous->next = S->next;
            if (S->next != nullptr) S->next->previous = S->previous;
            if (P->previous != nullptr) P->previous->next = P->next;
            if (P->next != nullptr) P->next->previous = P->previous;
            // A vertex type is kept on the last segment of a chain. When that segment is dropped,
            // its type is passed to the new last one, or the type of the vertex would be lost; the
            // partner chain loses its first segment at the same time.
            if (own->last == S) {
                own->last = S->previous;
                other->first = P->next;
                if (own->last != nullptr) own->last->vxt = S->vxt;
            }
            // The same at the other end of the edge: this chain loses its first segment, the
            // partner chain its last, and the type there moves along the partner chain.
            if (own->first == S) {
                own->first = S->next;
                other->last = P->previous;
                if (other->last != nullptr) other->last->vxt = P->vxt;
            }
        }
        S = next;
    }
    return BLE_fbb_ok;
}

// K's own blend is not looked at, so the answer concerns the other edges at the vertex. A turn
// that breaks off because a record is missing also answers true.
bool sole_blend_at_end(BLE_he_data* K)
{
    BLE_he_data* rec = turn_round_end(K);
    for (int n = 0; rec != nullptr && rec != K && n < max_chain; ++n) {
        if (record_blended(rec)) return false;
        rec = turn_round_end(rec);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Carrying a blend on along the face loop
// ---------------------------------------------------------------------------

namespace {

// Whether the options allow carrying on: option 1, or options 4 and 7.
bool carry_allowed(const bool options[9]) { return options[1] || (options[4] && options[7]); }

bool ask_options(bool options[9], HALFEDGE_s* first, HALFEDGE_s* current, cvec* start, cvec* end, BLE_segment* seg,
                 HALFEDGE_s* he)
{
    // All nine flags are cleared first, so nothing from an earlier question remains if the call
    // fills in just some of them.
    for (int i = 0; i < 9; ++i) options[i] = false;
    return BLE__end_options(options, first, current, start, end, seg, he, false, false, false) &&
           carry_allowed(options);
}

// Cuts the chain of seg's record beyond seg (after it at side 0, before it
// at side 1), the partner chain likewise.
void cut_beyond(BLE_segment* seg, int side)
{
    // In the partner chain "beyond" lies before the partner and not after it, as that chain runs
    // the other way. The ends kept in both records are moved along, so that last and first name
    // the pair that is left.
    BLE_segment* P = seg->other;
    if (side == 0) {
        seg->next = nullptr;
        if (P != nullptr) P->previous = nullptr;
        if (seg->eph != nullptr) seg->eph->last = seg;
        if (P != nullptr && P->eph != nullptr) P->eph->first = P;
    } else {
        seg->previous = nullptr;
        if (P != nullptr) P->next = nullptr;
        if (seg->eph != nullptr) seg->eph->first = seg;
        if (P != nullptr && P->eph != nullptr) P->eph->last = P;
    }
}

void relink(BLE_segment* seg)
{
    // The pair is linked in anew between its present neighbours, so a neighbour cut off before the
    // call stays out of the chain.
    if (seg->eph == nullptr || seg->other == nullptr || seg->other->eph == nullptr) return;
    BLE_insert_segment_pair(seg, seg->other, seg->eph, seg->other->eph, seg->previous, seg->next);
}

// The halfedge reached from `current` by stepping to the next record in
// the direction of the walk, passing over vertices with exactly two
// records round them but never past `stop`, the halfedge just beyond the
// last one carried over.
HALFEDGE_s* step_along(HALFEDGE_s* current, HALFEDGE_s* stop, bool backward)
{
    BLE_he_data* rec = BLE__he_record(current);
    for (int n = 0; rec != nullptr && n < max_chain; ++n) {
        BLE_he_data* next = backward ? rec->backward : rec->forward;
        if (next == nullptr) return nullptr;
        rec = next;
        // A vertex with two records merely continues the same line, so it is no place to stop. The
        // walk ends at the first vertex with any other number, at `stop`, or with null where the
        // records run out.
        if (rec->he == stop || BLE_count_he_data_round_vertex(rec, !backward) != 2) return rec->he;
    }
    return nullptr;
}

// The walk of `extend_fbb` from F towards the limit: the last halfedge L
// whose run from F the options allow (null when none), with the options
// as asked for it.
HALFEDGE_s* allowed_run(bool options[9], HALFEDGE_s* F, HALFEDGE_s* limit, bool backward, cvec* point,
                        BLE_segment* seg, HALFEDGE_s* he)
{
    HALFEDGE_s* G = F;
    HALFEDGE_s* passed = nullptr;
    for (int n = 0; G != nullptr && G != limit && n < max_chain; ++n) {
        const bool ok = backward ? ask_options(options, F, G, nullptr, point, seg, he)
                                 : ask_options(options, G, F, point, nullptr, seg, he);
        if (!ok) {
            // If even the first halfedge is refused, it is handed back all the same with the
            // options of that refusal. The result alone is thus no permission: callers have to ask
            // `carry_allowed` on the options before they carry on.
            if (G == F) return G;
            break;
        }
        passed = G;
        G = backward ? G->backward : G->forward;
    }
    if (passed == nullptr) return nullptr;
    // The last question concerned a run one step too long and left its options behind, so the run
    // that was accepted is asked about again to get the options that belong to it.
    if (backward) ask_options(options, F, passed, nullptr, point, seg, he);
    else ask_options(options, passed, F, point, nullptr, seg, he);
    return passed;
}

}  // namespace

// Works in two stages: first a pair is added for each halfedge from F to L, then the new pairs are
// segmented in the same order. The return value is the last segment that was segmented, or S
// itself when nothing took; `*extended` tells the two apart. The chain ends at the returned
// segment in the cases where a step failed.
BLE_segment* BLE__extend_segment_pair(bool* extended, node** failure, HALFEDGE_s* H, BLE_segment* S, HALFEDGE_s* F,
                                      HALFEDGE_s* L, bool option_1, int side, BLE_he_data* neighbour,
                                      BLE_seg_end* end_record)
{
    *extended = false;
    // The copy is taken before anything is added, because adding a pair also changes S at the end
    // where it is carried on.
    BLE_segment* saved = BLE_copy_segment_pair(nullptr, S);
    const bool backward = side == 0;
    // The walk is stopped by the halfedge after L, so that L itself is still carried over.
    HALFEDGE_s* beyond_L = backward ? L->backward : L->forward;
    BLE_segment* added[max_traversals * 10];
    int n_added = 0;
    BLE_segment* C = S;
    HALFEDGE_s* current = F;
    bool made_all = true;
    for (int n = 0; current != nullptr && n < max_traversals * 10; ++n) {
        // The first step leaves from the end of an fbb that exists, so its last or first interval,
        // point and tolerance are passed on. Later steps start from segments that have no fbb yet
        // and pass nulls instead.
        const bool first = C == S;
        BLE_interval* last_iv = first && side == 0 && C->fbb != nullptr ? C->fbb->last : nullptr;
        BLE_interval* first_iv = first && side == 1 && C->fbb != nullptr ? C->fbb->first : nullptr;
        vector end_point = last_iv != nullptr ? last_iv->end.pvec : null_vector;
        vector start_point = first_iv != nullptr ? first_iv->start.pvec : null_vector;
        const double end_tol = last_iv != nullptr && C->end != nullptr ? C->end->tol : NULL_DOUBLE;
        const double start_tol = first_iv != nullptr && C->start != nullptr ? C->start->tol : NULL_DOUBLE;
        // With option 1 the blend moves onto the face beyond the halfedge; without it the face
        // stays the same and the blend runs along the halfedge itself.
        HALFEDGE_s* face_he = option_1 ? current->other : C->face_he;
        HALFEDGE_s* edge_he = option_1 ? nullptr : current;
        const bool ok = BLE__add_segment_on_halfedge(failure, side == 0 ? C : nullptr, side == 1 ? C : nullptr,
                                                     current, last_iv, first_iv, end_point, end_tol, start_point,
                                                     start_tol, face_he, edge_he);
        BLE_segment* fresh = ok ? (side == 0 ? C->next : C->previous) : nullptr;
        if (fresh == nullptr) {
            // When the first step fails, S gets its old contents back; a later failure cuts the
            // chain after the last pair made. Pairs made before the failure stay and are still
            // segmented below.
            if (C == S) BLE_copy_segment_pair(S, saved);
            else cut_beyond(C, side);
            relink(C);
            made_all = false;
            break;
        }
        added[n_added++] = fresh;
        C = fresh;
        // L is carried over too; the chain end is finished on reaching the
        // halfedge beyond it.
        current = step_along(current, beyond_L, backward);
        if (current == nullptr || current == beyond_L) {
            // The end of the last pair is fitted to the neighbouring blend on both sides. The
            // partner's record lies at its opposite end, which is why the flags are turned round
            // for it.
            if (neighbour != nullptr) {
                vector P = null_vector;
                HALFEDGE_s* h = nullptr;
                double tol = NULL_DOUBLE;
                if (BLE__meet_neighbour_end(&P, &h, &tol, neighbour, C, side == 0))
                    BLE_set_seg_end(C, h, P, tol, side == 1);
                if (neighbour->other != nullptr && C->other != nullptr &&
                    BLE__meet_neighbour_end(&P, &h, &tol, neighbour->other, C->other, side == 1))
                    BLE_set_seg_end(C->other, h, P, tol, side == 0);
            }
            // An end record given by the caller is stored last and therefore replaces what the
            // neighbour may have supplied for the same end.
            if (end_record != nullptr) BLE_set_seg_end(C, end_record->he, end_record->pvec, end_record->tol, side == 1);
            break;
        }
    }
    (void)made_all;

    BLE_segment* reached = S;
    // The first pair that can't be segmented ends the chain before it. If the third of three
    // fails, the second is returned and the chain is cut behind it; if the first fails, S is put
    // back from the copy and nothing counts as extended.
    for (int i = 0; i < n_added; ++i) {
        if (segment(failure, H, added[i], 2) != BLE_fbb_ok) {
            if (i == 0) {
                BLE_copy_segment_pair(S, saved);
                cut_beyond(S, side);
                relink(S);
            } else {
                cut_beyond(added[i - 1], side);
                relink(added[i - 1]);
            }
            break;
        }
        *extended = true;
        reached = added[i];
    }
    return reached;
}

// Answers 1 when either side was carried on, 2 when nothing had to be done and 3 when an fbb is
// missing or the ends don't meet as the vertex type needs. The end of S is treated first, then the
// start of its partner at the same vertex, with directions mirrored.
int extend_fbb(node** failure, HALFEDGE_s* H, BLE_segment* S, int vertex_type)
{
    constexpr const char* routine = "extend_fbb";
    BLE_segment* P = S != nullptr ? S->other : nullptr;
    if (S == nullptr || P == nullptr || S->fbb == nullptr || P->fbb == nullptr) return 3;
    bool replaced = false;
    bool options[9] = {};

    // The end of S.
    HALFEDGE_s* A = S->end != nullptr ? S->end->he : nullptr;
    // An end that lies on the next halfedge of the loop is where an ordinary blend stops, so there
    // is nothing to carry. An interval without a curve offers no line to go on along.
    if (A != nullptr && A != H->forward && S->fbb->last != nullptr && S->fbb->last->start.curve != nullptr) {
        HALFEDGE_s* limit = H;
        {
            BLE_he_data* rec = BLE__he_record(H);
            // Finds how far the carrying may go: forward from H over vertices with two records, up
            // to a real corner, the halfedge where the fbb ends, or H again on a closed run.
            for (int n = 0; rec != nullptr && n < max_chain; ++n) {
                BLE_he_data* f = rec->forward;
                if (f == nullptr) break;
                rec = f;
                if (rec->he == H || rec->he == A || BLE_count_he_data_round_vertex(rec, true) != 2) break;
            }
            if (rec != nullptr) limit = rec->he;
        }
        const bool on_own_face = BLE_seg_face(S) == BLE__he_face(H);
        // If the segment has already moved to another face, the walk can't start from the end
        // halfedge. It starts from the edge reached across the one before it, and that is accepted
        // just when it lies on H's own face.
        HALFEDGE_s* Fh = on_own_face ? A : (A->backward != nullptr ? A->backward->other : nullptr);
        cvec end_point{};
        cvec* point = nullptr;
        if (on_own_face) {
            end_point = S->fbb->last->end;
            point = &end_point;
        }
        if (Fh != nullptr && (on_own_face || BLE__he_face(Fh) == BLE__he_face(H)) && Fh != limit) {
            HALFEDGE_s* L = allowed_run(options, Fh, limit, true, point, S, H);
            if (L != nullptr) {
                // In this case the first halfedge was already crossed and served for the question
                // alone. The carrying begins one step further on; if the allowed run was that
                // single halfedge, option 1 no longer holds, and option 4 is dropped in any case.
                if (!on_own_face) {
                    if (Fh == L) options[1] = false;
                    Fh = Fh->backward;
                    options[4] = false;
                }
                if (Fh != nullptr && carry_allowed(options)) {
                    bool extended = false;
                    BLE_segment* reached =
                        BLE__extend_segment_pair(&extended, failure, H, S, Fh, L, options[1], 0, nullptr, nullptr);
                    // A carried chain ends in a new segment, so both S and its partner are read
                    // anew. The second half has to work on the partner that now lies at the
                    // vertex.
                    if (reached != S) replaced = true;
                    S = reached;
                    P = S->other;
                }
            }
        }
    }

    // The start of P, on the other side of the edge.
    HALFEDGE_s* Ho = H->other;
    HALFEDGE_s* B = P != nullptr && P->start != nullptr ? P->start->he : nullptr;
    if (P != nullptr && P->fbb != nullptr && B != nullptr && B != Ho->backward && P->fbb->first != nullptr &&
        P->fbb->first->start.curve != nullptr) {
        HALFEDGE_s* limit = Ho;
        {
            // The same search as for the end of S, but backward, since the partner side starts at
            // the vertex.
            BLE_he_data* rec = BLE__he_record(Ho);
            for (int n = 0; rec != nullptr && n < max_chain; ++n) {
                BLE_he_data* b = rec->backward;
                if (b == nullptr) break;
                rec = b;
                if (rec->he == Ho || rec->he == B || BLE_count_he_data_round_vertex(rec, false) != 2) break;
            }
            if (rec != nullptr) limit = rec->he;
        }
        const bool on_own_face = BLE_seg_face(P) == BLE__he_face(Ho);
        HALFEDGE_s* Fh = on_own_face ? B : (B->forward != nullptr ? B->forward->other : nullptr);
        cvec start_point{};
        cvec* point = nullptr;
        if (on_own_face) {
            start_point = P->fbb->first->start;
            point = &start_point;
        }
        if (Fh != nullptr && (on_own_face || BLE__he_face(Fh) == BLE__he_face(Ho)) && Fh != limit) {
            HALFEDGE_s* L = allowed_run(options, Fh, limit, false, point, P, Ho);
            if (L != nullptr) {
                // The same correction as on the first side, stepping forward: the halfedge already
                // crossed is left behind and options 1 and 4 are adjusted to what remains.
                if (!on_own_face) {
                    if (Fh == L) options[1] = false;
                    Fh = Fh->forward;
                    options[4] = false;
                }
                if (Fh != nullptr && carry_allowed(options)) {
                    bool extended = false;
                    BLE_segment* reached =
                        BLE__extend_segment_pair(&extended, failure, Ho, P, Fh, L, options[1], 1, nullptr, nullptr);
                    // The partner side has been carried on, so S is taken from the new pair;
                    // otherwise the last test below would look at the old end.
                    if (reached != P) replaced = true;
                    P = reached;
                    S = P->other;
                }
            }
        }
    }

    // For these two types each side has to end on some halfedge. An end that floats on a face
    // means that the carrying did not close the blend, and it is reported.
    if ((vertex_type == 2 || vertex_type == 6) &&
        ((S != nullptr && (S->end == nullptr || S->end->he == nullptr)) ||
         (P != nullptr && (P->start == nullptr || P->start->he == nullptr)))) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "fbbs don't meet");
        return 3;
    }
    return replaced ? 1 : 2;
}

// ---------------------------------------------------------------------------
// Overflowing ends, end records and cross boundaries
// ---------------------------------------------------------------------------

void trim_overflow_end(BLE_interval** interval, HALFEDGE_s** crossing, cvec* crossing_point, HALFEDGE_s* he,
                       BLE_segment* seg, int side)
{
    *interval = nullptr;
    *crossing = nullptr;
    // The outputs are cleared before any test, so an early return leaves null for the interval and
    // the crossing, and callers can tell by those that nothing was cut.
    if (crossing_point != nullptr) *crossing_point = cvec{nullptr, null_vector, NULL_DOUBLE};
    BLE_boundary* fbb = seg != nullptr ? seg->fbb : nullptr;
    if (fbb == nullptr) return;
    BLE_interval* iv = side == 0 ? fbb->first : fbb->last;
    for (int n = 0; iv != nullptr && iv->type == BLE_in_overflow && n < max_chain; ++n)
        iv = side == 0 ? iv->next : iv->previous;
    // If everything overflows, or the first good interval has not met its face, there is no place
    // to cut, and the fbb stays as it was.
    if (iv == nullptr || iv->type == BLE_in_overflow || iv->imp == nullptr) return;

    // The overflow is unlinked from the fbb in place and not kept anywhere. A caller that wants
    // the earlier state back must have copied the pair before the call.
    if (side == 0) {
        fbb->first = iv;
        iv->previous = nullptr;
    } else {
        fbb->last = iv;
        iv->next = nullptr;
    }
    *interval = iv;
    // Going inward from the start, the fbb enters the face at the lower end of the intersection;
    // from the end it leaves at the upper one.
    IFA_e* end = side == 0 ? iv->imp->lower : iv->imp->upper;
    HALFEDGE_s* h = BLE_interval_end_halfedge(iv->imp, he, side == 1);
    *crossing = h;
    // The point handed back lies on the crossed edge, as the option questions need it, whereas the
    // segment's end record below takes the point on the fbb's own curve.
    if (end != nullptr && crossing_point != nullptr) *crossing_point = end->edge_cvec;
    if (h == nullptr || end == nullptr) return;
    BLE_seg_end* record = side == 0 ? seg->start : seg->end;
    double tol = record != nullptr ? record->tol : NULL_DOUBLE;
    // The larger of the old end's tolerance and the edge's is kept: 1e-5 at the end and 1e-3 on
    // the edge give 1e-3. A null on either side gives way to the other.
    if (h->edge != nullptr && h->edge->tolerance != NULL_DOUBLE && (tol == NULL_DOUBLE || h->edge->tolerance > tol))
        tol = h->edge->tolerance;
    BLE_set_seg_end(seg, h, end->curve_cvec.pvec, tol, side == 0);
}

namespace {

// A cap across the blend: one `BLE_in_blend` interval from `from` to `to`.
BLE_boundary* make_cap(vector from, vector to, FACE_s* face, double tolerance)
{
    BLE_boundary* cap = BLE_create_boundary();
    cap->type = BLE_normal_bound;
    const cvec a{nullptr, from, NULL_DOUBLE};
    const cvec b{nullptr, to, NULL_DOUBLE};
    BLE_add_interval(cap, &a, &b, nullptr, nullptr, BLE_in_blend, nullptr, face, tolerance, false);
    return cap;
}

}  // namespace

// Besides making the record this can change the segments: a side without an fbb is given an empty
// one, so that the record has something to hold on both sides. Caps that exist already are reused,
// and missing ones are built just for the ends asked for.
BLE_junction_end* make_end_record(HALFEDGE_s* H, BLE_segment* S, bool end_cap, bool start_cap)
{
    BLE_segment* P = S->other;
    BLE_junction_end* X = BLE__new_vertex_work_record();
    X->faces = BLE__new_face_pair_record(BLE_seg_face(S), P != nullptr ? BLE_seg_face(P) : nullptr);
    int type = BLE_he_blend_type(H);
    // The work on junctions knows fewer types, so a chamfer is recorded as a variable-radius blend
    // and a cliff-edge blend as an exact one.
    if (type == BLE_chamfer) type = BLE_var_rad;
    if (type == BLE_cliff_edge) type = BLE_exact_rb;
    X->faces->type = type;
    BLE_segment* sides[2] = {S, P};
    for (int i = 0; i < 2; ++i) {
        BLE_segment* s = sides[i];
        if (s == nullptr) continue;
        X->faces->cliff[i] = s->cliff;
        X->faces->cliff_flag[i] = s->cliff != nullptr;
        // Both sides take the convexity of S, since it is a property of the edge they share.
        X->faces->convex[i] = S->convexity == BLE_convex;
        X->bound[i] = s->bound;
        if (s->fbb == nullptr) {
            s->fbb = BLE_create_boundary();
            s->fbb->type = BLE_normal_bound;
            s->fbb->segment = s;
        }
        X->side[i] = s->fbb;
    }
    X->blend = S->blend != nullptr ? S->blend : (P != nullptr ? P->blend : nullptr);
    if (S->tolerance != NULL_DOUBLE) X->tolerance = S->tolerance;

    BLE_parameters parameters{};
    BLE_he_blend_parameters(&parameters, H);
    X->cap[0] = P != nullptr ? P->febb : nullptr;
    if (end_cap && X->cap[0] == nullptr && P != nullptr && P->fbb != nullptr && P->fbb->last != nullptr) {
        // The partner's end lies at the start of S, so this cap closes the near end of the blend.
        // It runs from the partner side across to this one; without a point across the blend no
        // cap is made and the record's entry stays null.
        const vector end = P->fbb->last->end.pvec;
        vector across = null_vector;
        if (BLE_seg_cross_curve(nullptr, &across, H->other, P, end, parameters, false, false, true, NULL_DOUBLE) &&
            !vector_is_null(across))
            X->cap[0] = make_cap(end, across, nullptr, X->tolerance);
    }
    X->cap[1] = S->febb;
    if (start_cap && X->cap[1] == nullptr && P != nullptr && P->fbb != nullptr && P->fbb->first != nullptr) {
        // The cap at the other end runs the opposite way, from the point found across the blend to
        // the partner's start, so that the two caps and the two sides follow one another round the
        // blend.
        const vector start = P->fbb->first->start.pvec;
        vector across = null_vector;
        if (BLE_seg_cross_curve(nullptr, &across, H->other, P, start, parameters, false, false, true, NULL_DOUBLE) &&
            !vector_is_null(across))
            X->cap[1] = make_cap(across, start, nullptr, X->tolerance);
    }
    return X;
}

// Turns extension intervals into side extensions and gives each joint between two of them the
// vertex they share. The imprints serve as the source of those vertices and are removed at the
// end.
void BLE__relabel_cross_boundary(BLE_boundary* cross)
{
    if (cross == nullptr) return;
    BLE_interval* previous = nullptr;
    int n = 0;
    for (BLE_interval* iv = cross->first; iv != nullptr && n < max_chain; iv = iv->next, ++n) {
        if (iv->type == BLE_in_face_ext) iv->type = BLE_side_face_ext;
        // A joint gets a vertex only where the imprint changes: two neighbouring intervals over
        // the same halfedge have none between them. The vertex is the one at the end of the
        // earlier halfedge, or, if there is none, the one at the start of the later.
        if (previous != nullptr && previous->type == BLE_side_face_ext && iv->type == BLE_side_face_ext &&
            previous->imprint != iv->imprint) {
            node* vertex = nullptr;
            if (previous->imprint != nullptr) {
                vertex = reinterpret_cast<node*>(reinterpret_cast<HALFEDGE_s*>(previous->imprint)->vertex);
            } else if (iv->imprint != nullptr) {
                HALFEDGE_s* h = reinterpret_cast<HALFEDGE_s*>(iv->imprint);
                vertex = h->other != nullptr ? reinterpret_cast<node*>(h->other->vertex) : nullptr;
            }
            previous->end_vertex = vertex;
            iv->start_vertex = vertex;
        }
        previous = iv;
    }
    int m = 0;
    // The clearing needs its own pass: done in the first loop, it would wipe the imprint that the
    // next interval is compared with.
    for (BLE_interval* iv = cross->first; iv != nullptr && m < max_chain; iv = iv->next, ++m) iv->imprint = nullptr;
}

// ---------------------------------------------------------------------------
// Capping an overflowing blend end
// ---------------------------------------------------------------------------

namespace {

FACE_s* face_of(const HALFEDGE_s* he) { return he != nullptr ? BLE__he_face(he) : nullptr; }
node* surface_of(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }

// Takes every interval of `from` into `owner`.
void adopt_intervals(BLE_boundary* from, BLE_boundary* owner)
{
    int n = 0;
    // Intervals that are spliced into another fbb must name it as their owner, or they would still
    // point to the boundary they were built in.
    for (BLE_interval* iv = from->first; iv != nullptr && n < max_chain; iv = iv->next, ++n) iv->owner = owner;
}

// The failed cap: S's pair as it was after the trim, C's edge at fault.
int cap_not_made(node** failure, BLE_segment* S, BLE_segment* saved, HALFEDGE_s* C)
{
    // The copy was made after the overflow had been trimmed, so a failed cap leaves the trimmed
    // segment and doesn't bring the overflow back.
    BLE_copy_segment_pair(S, saved);
    relink(S);
    name_failure(failure, as_node(C->edge));
    return 3;
}

}  // namespace

// Answers 1 when the end was capped, 2 when there is nothing to cap, and 3 when a cap is not
// allowed or could not be made, with the crossed edge named. The capped fbb continues over the
// face beyond the crossing, and a further boundary from the vertex closes the gap beside it.
int BLE__cap_fbb_overflow(node** failure, HALFEDGE_s* H, int side)
{
    BLE_he_data* record = BLE__he_record(H);
    if (record == nullptr || record->first == nullptr) return 2;
    BLE_segment* S = side == 0 ? record->first : last_of_chain(record->first);
    if (S == nullptr || S->fbb == nullptr) return 2;
    BLE_interval* end_interval = side == 0 ? S->fbb->first : S->fbb->last;
    if (end_interval == nullptr || end_interval->type != BLE_in_overflow) return 2;

    // 2. Cut the overflow off.
    BLE_interval* kept = nullptr;
    HALFEDGE_s* C = nullptr;
    cvec crossing{};
    trim_overflow_end(&kept, &C, &crossing, H, S, side);
    if (C == nullptr) return 2;

    // 3. May the blend be capped over the face beyond?
    bool options[9] = {};
    const bool allowed = BLE__end_options(options, C, C, side == 0 ? &crossing : nullptr,
                                          side == 1 ? &crossing : nullptr, S, H, false, false, false);
    // Capping needs option 3 as well as a surface on the far side of the crossed edge, because the
    // cross boundary is built on that surface.
    if (!allowed || !options[3] || C->other == nullptr || surface_of(face_of(C->other)) == nullptr) {
        name_failure(failure, as_node(C->edge));
        return 3;
    }

    // 4. Prepare.
    BLE_junction_end* X = make_end_record(H, S, true, false);
    BLE_junction_link* link = BLE__new_link_record();
    // A single end takes part here, so the link names the same record twice; a join between two
    // blends gives it two different ones.
    link->first = link->second = X;
    BLE_boundary* cross = BLE_create_boundary();
    LIST_s* scratch = LIS_create(LIS_pointer_type, LIS_temporary);
    BLE_segment* saved = BLE_copy_segment_pair(nullptr, S);
    BLE_parameters parameters{};
    BLE_he_blend_parameters(&parameters, H);
    double r = 0, d = 0;
    BLE__seg_side_ranges(&r, &d, H, S, &parameters);
    // The cross boundary has to span the blend from either side, so the larger of the two reaches
    // is taken, without its sign.
    const double range = std::fmax(std::fabs(r), std::fabs(d));
    double tol = X->tolerance;
    if (C->edge != nullptr && C->edge->tolerance != NULL_DOUBLE && (tol == NULL_DOUBLE || C->edge->tolerance > tol))
        tol = C->edge->tolerance;
    const vector P = side == 0 ? S->fbb->first->start.pvec : S->fbb->last->end.pvec;
    const int c_convexity = BLE_get_he_convexity(C, false);
    // The boundary turns at the crossed edge when that edge is bent the opposite way to the blend.
    // At a tangent edge, or one of the same convexity, it runs on without a turn.
    HALFEDGE_s* turn = c_convexity != S->convexity && c_convexity != BLE_tangent ? C->other : nullptr;
    const bool not_convex = S->convexity != BLE_convex;

    // 5. The cross boundary over the face beyond C.
    BLE_interval* returned = nullptr;
    const int status = build_cross_boundary(cross, scratch, &returned, P, face_of(C->other), tol, X, side, not_convex,
                                          nullptr, false, nullptr, X->tolerance, side == 0 ? 2 : 1, turn, range);
    // The status alone is not enough: the interval returned must be the outermost one on the side
    // where the cross boundary is attached, the last one for side 0 and the first one for side 1.
    // Otherwise the splice below would join the wrong ends.
    const bool built = returned != nullptr && cross->first != nullptr &&
                       ((side == 0 && status == 4 && returned->next == nullptr) ||
                        (side == 1 && status == 5 && returned->previous == nullptr));
    if (!built) return cap_not_made(failure, S, saved, C);

    tol = returned->tolerance;
    BLE__relabel_cross_boundary(cross);
    adopt_intervals(cross, S->fbb);
    // The cross boundary goes in front of the fbb at side 0 and behind it at side 1. The segment's
    // end no longer lies on the crossed edge, so the halfedge is taken out of its record.
    if (side == 0) {
        cross->last->next = S->fbb->first;
        S->fbb->first->previous = cross->last;
        S->fbb->first = cross->first;
        S->start->he = nullptr;
    } else {
        S->fbb->last->next = cross->first;
        cross->first->previous = S->fbb->last;
        S->fbb->last = cross->last;
        S->end->he = nullptr;
    }
    const vector new_end = side == 0 ? S->fbb->first->start.pvec : S->fbb->last->end.pvec;
    // A tolerance whose half is no more than numerical noise is replaced by the session's linear
    // tolerance, as the search for a point on the curve needs a real width to succeed.
    const double on_tol = RES_is_within_half_precision(0.5 * tol) ? RES_session_linear() : tol;
    cvec moved{};
    if (returned->start.curve == nullptr || !COI_pvec_curve_apprx(&moved, new_end, returned->start.curve, on_tol, false))
        return cap_not_made(failure, S, saved, C);
    // The old parameter doesn't belong to the new point; clearing it makes the next call work it
    // out afresh on the curve.
    moved.t = NULL_DOUBLE;
    QCU_parameterise_cvec(&moved, 0);
    if (side == 0) returned->end = moved;
    else returned->start = moved;

    // The xbb from the vertex at this end over the face of H's loop; it
    // turns at no halfedge (the crossing's other lies on the face beyond).
    BLE_boundary* xbb = BLE_create_boundary();
    const VERTEX_s* V = side == 0 ? BLE__far_vertex(H) : H->vertex;
    if (V == nullptr || V->point == nullptr) return cap_not_made(failure, S, saved, C);
    // A vertex without a tolerance of its own counts with half the session's linear tolerance.
    const double v_tol = V->tolerance != NULL_DOUBLE ? V->tolerance : 0.5 * RES_session_linear();
    BLE_interval* s_end = side == 0 ? S->fbb->first : S->fbb->last;
    FACE_s* returned_face = returned->face;
    BLE_interval* x_returned = nullptr;
    if (build_cross_boundary(xbb, scratch, &x_returned, V->point->pvec, face_of(H), v_tol, X, side == 0 ? 1 : 0,
                           not_convex, surface_of(returned_face), BLE_face_reversed(returned_face), s_end->face,
                           X->tolerance, 0, nullptr, range) != 1 ||
        xbb->first == nullptr)
        return cap_not_made(failure, S, saved, C);

    // Close the xbb against S's fbb.
    bool swap = BLE_face_reversed(returned_face) != BLE_face_reversed(s_end->face);
    if ((S->convexity == BLE_concave && turn != nullptr) || (S->convexity != BLE_concave && turn == nullptr))
        swap = !swap;
    BLE_cvec* cs = nullptr;
    BLE_cvec* ce = nullptr;
    int made;
    if (side == 0) {
        // The gap to close lies between the boundary from the vertex and the new end of the fbb.
        // At side 0 the curve runs from the former to the latter, at side 1 the other way, and the
        // two tolerances change places with the points.
        const IFA_e* up = xbb->last->imp != nullptr ? xbb->last->imp->upper : nullptr;
        made = BLE__create_b_curve(&cs, &ce, surface_of(returned_face), surface_of(s_end->face), xbb->last->end.pvec,
                                   S->fbb->first->start.pvec, swap, up != nullptr ? up->tolerance : NULL_DOUBLE,
                                   X->tolerance, false, false);
    } else {
        const IFA_e* low = xbb->first->imp != nullptr ? xbb->first->imp->lower : nullptr;
        made = BLE__create_b_curve(&cs, &ce, surface_of(returned_face), surface_of(s_end->face),
                                   S->fbb->last->end.pvec, xbb->first->start.pvec, swap, X->tolerance,
                                   low != nullptr ? low->tolerance : NULL_DOUBLE, false, false);
    }
    // If no curve comes out, the boundary is left without a closing interval and the cap still
    // counts as made. The relabelled type of a side extension is turned back here, as the new
    // interval lies on the face's extension itself.
    if (made == 1) {
        const int type = s_end->type == BLE_side_face_ext ? BLE_in_face_ext : s_end->type;
        BLE_add_interval(xbb, cs, ce, nullptr, nullptr, type, nullptr, s_end->face, X->tolerance, side == 1);
    }
    int n = 0;
    for (BLE_interval* iv = xbb->first; iv != nullptr && n < max_chain; iv = iv->next, ++n) {
        iv->imprint = nullptr;
        iv->owner = xbb;
    }
    // The boundary is kept on the segment whose end lies at the capped vertex, which at the start
    // of the blend is the partner.
    if (side == 0) {
        if (S->other != nullptr) S->other->xbb = xbb;
    } else {
        S->xbb = xbb;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Meeting blends at a vertex
// ---------------------------------------------------------------------------
//
// H1's blend ends at the vertex (record Q1, last segment U), H2's starts
// there (record Q2, first segment W). Each attempt at a meeting works on
// the live chains and, when it fails, puts back both segment pairs (U last
// of Q1's chain, W first of Q2's) and both vertex types it set
// provisionally; a success leaves the carried segments, the cut fbbs and
// the new vertex types.

namespace {

constexpr int max_meeting_rounds = 6;

HALFEDGE_s* seg_end_he(const BLE_segment* s, bool at_start)
{
    // No segment, no record and a record off any halfedge all give the same null, and the tests
    // built on this read each of them as a free end.
    if (s == nullptr) return nullptr;
    const BLE_seg_end* r = at_start ? s->start : s->end;
    return r != nullptr ? r->he : nullptr;
}

double seg_end_tol(const BLE_segment* s, bool at_start)
{
    if (s == nullptr) return NULL_DOUBLE;
    const BLE_seg_end* r = at_start ? s->start : s->end;
    return r != nullptr ? r->tol : NULL_DOUBLE;
}

vector seg_end_point(const BLE_segment* s, bool at_start)
{
    if (s == nullptr) return null_vector;
    const BLE_seg_end* r = at_start ? s->start : s->end;
    return r != nullptr ? r->pvec : null_vector;
}

// NULL_DOUBLE is a marker and not a measure; in a sum or a maximum it would spoil the result, so
// an absent tolerance counts as 0.
double zero_if_null(double t) { return t == NULL_DOUBLE ? 0.0 : t; }

// Whether a lies in b's loop.
bool in_loop_of(const HALFEDGE_s* a, const HALFEDGE_s* b)
{
    return a != nullptr && b != nullptr && a->loop != nullptr && a->loop == b->loop;
}

void store_end_type(BLE_he_data* rec, int type)
{
    // The type of a vertex sits on the last segment of the chain that ends there. To set the type
    // at the start of a halfedge the partner record must therefore be passed.
    if (rec != nullptr && rec->last != nullptr) rec->last->vxt = type;
}

bool parameters_valid(BLE_parameters* p, HALFEDGE_s* h)
{
    if (h == nullptr) return false;
    const int status = BLE_he_blend_parameters(p, h);
    return status == BLE_fp_ok || status == BLE_fp_variable;
}

// Puts a saved pair back and links it as the last segment of its chain
// (`as_last`) or the first.
void restore_pair(BLE_segment* seg, BLE_segment* saved, BLE_he_data* rec, bool as_last)
{
    // Contents are copied back into the same segment objects, so pointers to them held elsewhere
    // stay good. Linking the pair in as the outermost one drops whatever was carried on beyond it
    // during the attempt.
    if (seg == nullptr || saved == nullptr || rec == nullptr || rec->other == nullptr || seg->other == nullptr) return;
    BLE_copy_segment_pair(seg, saved);
    if (as_last) BLE_insert_segment_pair(seg, seg->other, rec, rec->other, seg->previous, nullptr);
    else BLE_insert_segment_pair(seg, seg->other, rec, rec->other, nullptr, seg->next);
}

// The record reached from rec by stepping backward (or forward) over
// records whose vertex has exactly two blend records round it, stopping
// at `stop_a`, `stop_b` or a record without halfedge.
BLE_he_data* walk_two_record_vertices(BLE_he_data* rec, bool backward, const HALFEDGE_s* stop_a,
                                      const HALFEDGE_s* stop_b)
{
    for (int n = 0; rec != nullptr && n < max_chain; ++n) {
        BLE_he_data* next = backward ? rec->backward : rec->forward;
        // Where the records run out the last one reached is returned, not null, so callers get a
        // usable record unless they started without one.
        if (next == nullptr || next->he == nullptr) return rec;
        rec = next;
        if (rec->he == stop_a || (stop_b != nullptr && rec->he == stop_b) ||
            BLE_count_he_data_round_vertex(rec, !backward) != 2)
            return rec;
    }
    return rec;
}

double side_range_size(HALFEDGE_s* he, const BLE_segment* seg)
{
    BLE_parameters p{};
    // The size serves as the length for comparing tangents, so a missing halfedge falls back to
    // the linear tolerance and not to zero.
    if (he == nullptr) return RES_linear();
    BLE_he_blend_parameters(&p, he);
    return std::fabs(BLE_he_side_range(&p, he, false, seg));
}

// Faces that, met by the two ends of a carried pair, stop the carrying.
struct face_lists {
    int n = 0;
    FACE_s* a[2] = {};
    FACE_s* b[2] = {};
    void add(FACE_s* fa, FACE_s* fb)
    {
        // At most two pairs are held and a third is silently ignored. Null stands for "any face"
        // on that side, as the test in `advance_to_meeting` reads it.
        if (n < 2) {
            a[n] = fa;
            b[n] = fb;
            ++n;
        }
    }
};

// Whether the point `at` of one side maps onto the other side's fbb (or
// its end point) across the blend.
bool side_maps(HALFEDGE_s* he, BLE_segment* from, BLE_segment* onto, vector at, vector onto_point, double tol)
{
    if (he == nullptr || from == nullptr || onto == nullptr || vector_is_null(at)) return false;
    BLE_parameters p{};
    BLE_he_blend_parameters(&p, he);
    vector across = null_vector;
    if (!BLE_seg_cross_curve(nullptr, &across, he, from, at, p, false, false, true, NULL_DOUBLE) ||
        vector_is_null(across))
        return false;
    // The opposite fbb is tried first because it covers the whole boundary; the stored end point
    // is a weaker substitute that still serves when there is no fbb or the point misses it.
    if (onto->fbb != nullptr) {
        BLE_interval* first = nullptr;
        BLE_interval* last = nullptr;
        cvec fc{}, lc{};
        if (BLE__intervals_at_point(&first, &last, &fc, &lc, onto, across, tol) && first != nullptr) return true;
    }
    return !vector_is_null(onto_point) && BLE__coincide(across, onto_point, tol);
}

}  // namespace

// Fills the options for one end of S and for the partner's end at the same place. An end that may
// not move keeps all its flags false, which `advance_to_meeting` reads as standing still.
void meeting_end_options(bool end_options[9], bool partner_options[9], HALFEDGE_s* G, BLE_segment* S, int side,
                         bool fixed, bool corner, BLE_segment* other)
{
    for (int i = 0; i < 9; ++i) end_options[i] = partner_options[i] = false;
    if (G == nullptr || S == nullptr || S->other == nullptr) return;
    BLE_segment* P = S->other;
    const bool at_start = side == 1;
    HALFEDGE_s* E = seg_end_he(S, at_start);
    HALFEDGE_s* F = seg_end_he(P, !at_start);
    BLE_parameters p{};
    const bool exact = parameters_valid(&p, G) && S->type == BLE_exact_rb;

    bool use_E = E != nullptr;
    bool use_F = F != nullptr;
    // If both sides end on a halfedge, the blend can properly end at only one of them. When just
    // one end point maps across onto the other side, that end stays in use and the other is
    // dropped; if both map or neither does, both stay.
    if (E != nullptr && F != nullptr) {
        double tol = S->tolerance;
        if (tol == NULL_DOUBLE || RES_is_within_half_precision(tol)) tol = RES_linear();
        tol = std::fmax(tol, std::fmax(zero_if_null(seg_end_tol(S, at_start)), zero_if_null(seg_end_tol(P, !at_start))));
        const vector s_point = seg_end_point(S, at_start);
        const vector p_point = seg_end_point(P, !at_start);
        const bool s_maps = P->fbb != nullptr && side_maps(G, S, P, s_point, p_point, tol);
        const bool p_maps = side_maps(G->other, P, S, p_point, s_point, tol);
        if (p_maps && !s_maps) use_E = false;
        if (s_maps && !p_maps) use_F = false;
    }

    // The flag for lying on a face holds at a corner in any case, and otherwise when the face
    // beyond the end halfedge is the one the other blend runs on.
    bool on_face_end = corner;
    bool on_face_partner = corner;
    if (other != nullptr) {
        if (E != nullptr && E->other != nullptr && BLE__he_face(E->other) != nullptr &&
            BLE__he_face(E->other) == BLE_seg_face(other))
            on_face_end = true;
        if (F != nullptr && F->other != nullptr && other->other != nullptr && BLE__he_face(F->other) != nullptr &&
            BLE__he_face(F->other) == BLE_seg_face(other->other))
            on_face_partner = true;
    }

    if (use_E) {
        // At a joint that is fixed beforehand nothing is asked: the end gets options 1 and 2, the
        // partner 0, 1 and 2, so both ends count as able to move onto the next face.
        if (fixed) {
            end_options[1] = end_options[2] = true;
        } else if (S->fbb != nullptr && S->fbb->first != nullptr) {
            cvec point = at_start ? S->fbb->first->start : S->fbb->last->end;
            BLE__end_options(end_options, E, E, at_start ? &point : nullptr, at_start ? nullptr : &point, S, G,
                             on_face_end, exact, false);
        }
    }
    if (use_F) {
        if (fixed) {
            partner_options[0] = partner_options[1] = partner_options[2] = true;
        } else if (P->fbb != nullptr && P->fbb->first != nullptr) {
            cvec point = at_start ? P->fbb->last->end : P->fbb->first->start;
            BLE__end_options(partner_options, F, F, at_start ? nullptr : &point, at_start ? &point : nullptr, P,
                             G->other, on_face_partner, exact, false);
        }
    }
}

// Class 1 means that the two ends see each other, each edge bordering the other's face, or that
// both meet the same vertex; 2 that this holds one way round; 3 that both blends end at the vertex
// itself; 4 that both ends float on one face; 5 that nothing connects them.
int classify_end_pair(HALFEDGE_s** he, HALFEDGE_s* H1, HALFEDGE_s* H2, BLE_segment* ending, BLE_segment* starting)
{
    *he = nullptr;
    if (ending == nullptr || starting == nullptr) return 5;
    HALFEDGE_s* P = seg_end_he(ending, false);
    HALFEDGE_s* Q = seg_end_he(starting, true);
    int klass = 5;
    if (P != nullptr && Q != nullptr) {
        if (in_loop_of(P->other, Q)) {
            if (in_loop_of(Q->other, P)) {
                klass = 1;
                *he = Q;
            } else {
                klass = 2;
                *he = P->other;
            }
        } else if (in_loop_of(Q->other, P)) {
            klass = 2;
            *he = Q;
        } else {
            // Neither edge borders the other's face, but both fbbs may still have run into the
            // same vertex. That counts as seeing each other.
            const BLE_interval* a = ending->fbb != nullptr ? ending->fbb->last : nullptr;
            const BLE_interval* b = starting->fbb != nullptr ? starting->fbb->first : nullptr;
            const VERTEX_s* va = a != nullptr && a->imp != nullptr && a->imp->upper != nullptr ? a->imp->upper->vertex
                                                                                                 : nullptr;
            const VERTEX_s* vb = b != nullptr && b->imp != nullptr && b->imp->lower != nullptr ? b->imp->lower->vertex
                                                                                                 : nullptr;
            if (va != nullptr && va == vb) {
                klass = 1;
                *he = va == Q->vertex ? Q : P->other;
            }
        }
    } else if (P == nullptr && Q == nullptr) {
        const FACE_s* fa = BLE_seg_face(ending);
        klass = fa != nullptr && fa == BLE_seg_face(starting) ? 4 : 5;
    }
    // This test comes last and overrides the class found so far: blends that both stop on their
    // neighbouring edges at the vertex have met there, whatever their faces. It suffices that one
    // side of each blend ends that way.
    const bool ending_at_vertex = P == H1 || (H1 != nullptr && seg_end_he(ending->other, true) == H1->other);
    const bool starting_at_vertex = Q == H2 || (H2 != nullptr && seg_end_he(starting->other, false) == H2->other);
    if (ending_at_vertex && starting_at_vertex) klass = 3;
    return klass;
}

// Combines the classes of the two sides. The two flags tell `meet_fbbs_at_vertex` what to make of
// a false answer: the first keeps it from the attempt along edges, the second turns a final
// failure into "nothing to do".
bool ends_meet(bool* first_flag, bool* second_flag, HALFEDGE_s* H1, HALFEDGE_s* H2, BLE_he_data* Q1, BLE_he_data* Q2,
               int vertex_type, bool straight)
{
    *first_flag = *second_flag = false;
    BLE_segment* U = Q1 != nullptr ? Q1->last : nullptr;
    BLE_segment* W = Q2 != nullptr ? Q2->first : nullptr;
    if (U == nullptr || W == nullptr || U->other == nullptr || W->other == nullptr) return false;
    HALFEDGE_s* x = nullptr;
    const int b = classify_end_pair(&x, H1, H2, U, W);
    // On the partner side the roles change, since those chains run the other way: the partner of
    // the starting blend is the one that ends here.
    const int c = classify_end_pair(&x, H2->other, H1->other, W->other, U->other);
    if (b == 5 || c == 5) return false;
    // Both sides at the vertex is a meeting, one side alone is not. One side seeing the other
    // while the opposite side floats on a shared face is a meeting too, but two floating sides
    // leave the place undetermined.
    if (b == 3 && c == 3) return true;
    if (b == 3 || c == 3) return false;
    if ((b == 1 && c == 4) || (b == 4 && c == 1)) return true;
    if (b == 4 && c == 4) return false;
    if (!straight) {
        *first_flag = *second_flag = true;
        // Two sides of class 1 are accepted at type 25 alone, and the mixture of 2 and 4 at any
        // other type except 25: the corner where both blends share edges and the one where a
        // single edge separates them.
        if (b != 4 && c != 4) return b == c && vertex_type == 25 && b == 1;
        return vertex_type != 25 && ((b == 2 && c == 4) || (b == 4 && c == 2));
    }
    return b == 1 && c == 1 && vertex_type == 24;
}

// The straight variants stand for a blend that runs on: 3 and 15 become 21, 4 and 12 become 19,
// and 25 becomes 24, while other types stay. Without `straight` the type is 25 whatever it was.
// `merge_meeting_fbbs` puts the old types back if the attempt fails.
int set_meeting_vertex_type(int type, BLE_he_data* record, bool straight)
{
    int mapped = 25;
    if (straight) {
        switch (type) {
        case 3:
        case 15: mapped = 21; break;
        case 4:
        case 12: mapped = 19; break;
        case 25: mapped = 24; break;
        default: mapped = type; break;
        }
    }
    store_end_type(record, mapped);
    return mapped;
}

bool cut_fbb_at_point(BLE_segment** out, vector point, double tolerance, HALFEDGE_s* he, BLE_segment* S,
                      BLE_interval* I, BLE_he_data* record, int side)
{
    *out = S;
    if (S == nullptr || S->fbb == nullptr || I == nullptr || record == nullptr || record->other == nullptr ||
        S->other == nullptr)
        return false;
    BLE_boundary* fbb = S->fbb;
    if (side == 1) {
        fbb->first = I;
        I->previous = nullptr;
    } else {
        fbb->last = I;
        I->next = nullptr;
    }
    bool moved_ok = true;
    // An interval that is a mere point has no end to move. Otherwise the point is brought onto the
    // interval's curve; if that fails, the old end stays and the function answers false after the
    // links have been made.
    if (I->type != BLE_pnt_face) {
        cvec& c = side == 1 ? I->start : I->end;
        if (c.curve != nullptr) {
            cvec moved{};
            moved_ok = COI_pvec_curve_apprx(&moved, point, c.curve, tolerance, false);
            if (moved_ok) {
                moved.t = NULL_DOUBLE;
                QCU_parameterise_cvec(&moved, 0);
                c = moved;
            }
        } else {
            c.pvec = point;
        }
    }
    // The stored intersection covers the interval as it was before the cut, so it is dropped and
    // has to be found again.
    I->imp = nullptr;
    BLE_set_seg_end(S, he, point, tolerance, side == 1);
    if (side == 1) BLE_insert_segment_pair(S, S->other, record, record->other, nullptr, S->next);
    else BLE_insert_segment_pair(S, S->other, record, record->other, S->previous, nullptr);

    BLE_segment* P = S->other;
    // A partner that ends on a halfedge has a firm end and is kept. A floating one was determined
    // by the old end of this side, so its fbb and end record are cleared and it is segmented anew
    // to fit.
    if (seg_end_he(P, side == 0) != nullptr) return moved_ok;
    P->fbb = nullptr;
    BLE_set_seg_end(P, nullptr, null_vector, NULL_DOUBLE, side == 0);
    if (!moved_ok) return false;
    node* failure = nullptr;
    return segment(&failure, record->other->he, P, 3) == BLE_fbb_ok;
}

namespace {

// Clears the fbb of seg and its record at the meeting and segments it
// again; whether that gave 1.
bool resegment_at_meeting(node** failure, BLE_segment* seg, BLE_he_data* record, bool at_start)
{
    if (seg == nullptr || record == nullptr) return false;
    // The fbb and the end record are cleared together; an end point left over from before would
    // otherwise hold the new fbb to the old place.
    seg->fbb = nullptr;
    BLE_set_seg_end(seg, nullptr, null_vector, NULL_DOUBLE, at_start);
    return segment(failure, record->he, seg, 3) == BLE_fbb_ok;
}

vector fbb_end_point(const BLE_segment* s, bool at_start)
{
    if (s == nullptr || s->fbb == nullptr || s->fbb->first == nullptr) return seg_end_point(s, at_start);
    return at_start ? s->fbb->first->start.pvec : s->fbb->last->end.pvec;
}

double meeting_tolerance(const BLE_segment* U, const BLE_segment* W)
{
    // Each end may be off by its own tolerance, so the two add up: 0.001 and 0.002 let the ends
    // lie 0.003 apart. A sum that is just numerical noise gives way to the linear tolerance.
    const double sum = zero_if_null(seg_end_tol(U, false)) + zero_if_null(seg_end_tol(W, true));
    return RES_is_within_half_precision(sum) ? RES_linear() : sum;
}

}  // namespace

// Brings the ends of U and W to one point, by cutting their fbbs or by segmenting them again. The
// segments that finally lie at the meeting come back through the outputs and can differ from those
// passed in, so a caller must go on with them.
bool reconcile_meeting(BLE_segment** U_out, BLE_segment** W_out, BLE_segment* U0, BLE_segment* U, BLE_segment* W,
                       BLE_segment* W0, BLE_he_data* Q1, BLE_he_data* Q2, vector vertex_point, bool met, bool u_flag,
                       bool w_flag)
{
    *U_out = U;
    *W_out = W;
    if (U == nullptr || W == nullptr || Q1 == nullptr || Q2 == nullptr || U->other == nullptr || W->other == nullptr)
        return false;
    node* failure = nullptr;
    const double tol = meeting_tolerance(U, W);
    if (BLE__coincide(seg_end_point(U, false), seg_end_point(W, true), tol)) return true;

    bool good = true;
    if (met || u_flag || w_flag) {
        vector target = null_vector;
        double t = 0;
        // An end marked by a flag is taken as firm and the other is moved to it, with U's taking
        // precedence when both are marked.
        if (u_flag) {
            target = seg_end_point(U, false);
            t = zero_if_null(seg_end_tol(U, false));
        } else if (w_flag) {
            target = seg_end_point(W, true);
            t = zero_if_null(seg_end_tol(W, true));
        } else {
            HALFEDGE_s* a = seg_end_he(U->other, true);
            HALFEDGE_s* b = seg_end_he(W->other, false);
            // With neither end firm, the point is derived from the partner sides. That works only
            // if they end on the same edge and both blends run on one face here.
            if (a == nullptr || b == nullptr || a->edge != b->edge || BLE_seg_face(U) == nullptr ||
                BLE_seg_face(U) != BLE_seg_face(W) || Q1->other == nullptr || Q2->other == nullptr)
                return false;
            t = BLE_convexity_tolerance(a, Q2->other->he, Q1->other->he);
            BLE_parameters pa{}, pb{};
            BLE_he_blend_parameters(&pa, Q1->other->he);
            BLE_he_blend_parameters(&pb, Q2->other->he);
            vector oa = null_vector, ob = null_vector;
            if (!BLE_seg_cross_curve(nullptr, &oa, Q1->other->he, U->other, seg_end_point(U->other, true), pa, false,
                                     false, true, NULL_DOUBLE) ||
                !BLE_seg_cross_curve(nullptr, &ob, Q2->other->he, W->other, seg_end_point(W->other, false), pb, false,
                                     false, true, NULL_DOUBLE) ||
                vector_is_null(oa) || vector_is_null(ob) || !BLE__coincide(oa, ob, t))
                return false;
            // The points across the two blends agree within the tolerance but need not be equal,
            // so their midpoint is used and neither blend is favoured.
            target = 0.5 * (oa + ob);
        }
        struct end_case {
            BLE_segment* seg;
            BLE_segment** out;
            BLE_he_data* record;
            bool at_start;
        };
        for (const end_case c : {end_case{U, U_out, Q1, false}, end_case{W, W_out, Q2, true}}) {
            if (BLE__coincide(seg_end_point(c.seg, c.at_start), target, t)) continue;
            BLE_interval* first = nullptr;
            BLE_interval* last = nullptr;
            cvec fc{}, lc{};
            if (c.seg->fbb != nullptr && BLE__intervals_at_point(&first, &last, &fc, &lc, c.seg, target, t) &&
                first != nullptr) {
                // At a joint two intervals contain the point. The last one is kept for the start
                // and the first one for the end, so that no interval without length remains. The
                // result of the cut is not read here, as the comparison at the bottom decides.
                cut_fbb_at_point(c.out, target, t, nullptr, c.seg, c.at_start ? (last != nullptr ? last : first) : first,
                                 c.record, c.at_start ? 1 : 0);
            } else if (!resegment_at_meeting(&failure, c.seg, c.record, c.at_start)) {
                good = false;
            }
        }
    } else {
        vector point = null_vector;
        double t = 0;
        HALFEDGE_s* ha = nullptr;
        HALFEDGE_s* hb = nullptr;
        BLE_segment* sa = nullptr;
        BLE_segment* sb = nullptr;
        BLE_interval* ia = nullptr;
        BLE_interval* ib = nullptr;
        // The blends meet at an angle, so the meeting point is where their fbbs cross, searched
        // over everything from the first segment to the last carried one on both sides.
        if (BLE__fbbs_cross(&point, &t, &ha, &hb, &sa, &sb, &ia, &ib, U0, U, W, W0, vertex_point) && sa != nullptr &&
            sb != nullptr && ia != nullptr && ib != nullptr) {
            cut_fbb_at_point(U_out, point, t, ha, sa, ia, Q1, 0);
            cut_fbb_at_point(W_out, point, t, hb, sb, ib, Q2, 1);
        } else {
            // Both sides are segmented again even if the first fails, because the second call
            // comes before the earlier result in the expression.
            good = resegment_at_meeting(&failure, U, Q1, false);
            good = resegment_at_meeting(&failure, W, Q2, true) && good;
        }
    }
    if (!good) return false;
    // Whatever was done above, success depends on the two fbbs really ending at one place,
    // measured with the tolerances the ends have now.
    const double sum = meeting_tolerance(*U_out, *W_out);
    return BLE__coincide(fbb_end_point(*U_out, false), fbb_end_point(*W_out, true), sum);
}

// Carries one blend on by a halfedge per round. It answers 1 when no end wants to move, 2 when a
// step extended nothing, 3 when the listed faces are reached, 4 when a stop halfedge is reached,
// and 5 when the state is contradictory or six rounds were not enough. `*out` names the segment
// reached.
int advance_to_meeting(node** failure, BLE_segment** out, BLE_segment* S, HALFEDGE_s* G, BLE_he_data* R,
                       bool end_options[9], bool start_options[9], const FACE_s* const list_a[2],
                       const FACE_s* const list_b[2], int n_listed, HALFEDGE_s* end_stop_he,
                       HALFEDGE_s* start_stop_he, BLE_he_data* neighbour, bool end_stop, bool start_stop,
                       BLE_segment* other)
{
    *out = S;
    if (S == nullptr || G == nullptr || R == nullptr || R->other == nullptr) return 5;
    for (int round = 0; round < max_meeting_rounds; ++round) {
        BLE_segment* saved = BLE_copy_segment_pair(nullptr, S);
        // The first round uses the options passed in; after a step the ends are new and have to be
        // asked about again, in the caller's own arrays.
        if (round > 0) meeting_end_options(end_options, start_options, G, S, 0, false, false, other);
        BLE_segment* P = S->other;
        HALFEDGE_s* E = seg_end_he(S, false);
        HALFEDGE_s* F = seg_end_he(P, true);

        if (n_listed > 0) {
            const FACE_s* end_face = BLE_seg_face(S);
            const FACE_s* start_face = BLE_seg_face(P);
            // An end with option 1 is about to cross its halfedge, so the face compared is the one
            // beyond and not the present one. The carrying thus stops before the step that would
            // enter the other blend's face.
            if (end_options[1]) {
                if (E == nullptr || E->other == nullptr || E->other->loop == nullptr) return 5;
                end_face = BLE__he_face(E->other);
            }
            if (start_options[1]) {
                if (F == nullptr || F->other == nullptr || F->other->loop == nullptr) return 5;
                start_face = BLE__he_face(F->other);
            }
            for (int i = 0; i < n_listed && i < 2; ++i)
                if ((list_a[i] == nullptr || list_a[i] == end_face) && (list_b[i] == nullptr || list_b[i] == start_face))
                    return 3;
        }

        // If one side runs along edges and the other can go along edges but not across a face, the
        // other joins that mode. Either side can draw the other in, so both directions are tested.
        if (end_stop && start_options[4] && !start_options[1]) start_stop = true;
        if (start_stop && end_options[4] && !end_options[1]) end_stop = true;
        if ((end_stop && E != nullptr && E == end_stop_he) || (start_stop && F != nullptr && F == start_stop_he))
            return 4;

        const bool end_moves = end_options[1] || (end_options[4] && end_stop);
        const bool start_moves = start_options[1] || (start_options[4] && start_stop);
        // A round moves one side. If both want to move, there is no rule for which goes first, and
        // the attempt ends with 5.
        if (end_moves && start_moves) return 5;
        if (!end_moves && !start_moves) return 1;
        bool extended = false;
        if (end_moves) {
            if (E == nullptr) return 5;
            BLE_seg_end record{};
            BLE_seg_end* end_record = nullptr;
            BLE_cvec cs{}, ce{};
            // Running along an edge, the place where the step ends is known beforehand: the edge's
            // own end at its far vertex. It is passed as a ready end record, unless the next
            // halfedge is the stop.
            if (end_stop && E->backward != nullptr && E->backward != end_stop_he && BLE_he_bcurve_ends(&cs, &ce, E) &&
                !vector_is_null(cs.pvec)) {
                const VERTEX_s* v = BLE__far_vertex(E);
                record = BLE_seg_end{E->backward, cs.pvec,
                                     v != nullptr && v->tolerance != NULL_DOUBLE ? v->tolerance
                                                                                 : 0.5 * RES_session_linear()};
                end_record = &record;
            }
            BLE_segment* reached =
                BLE__extend_segment_pair(&extended, failure, G, S, E, E, !end_stop, 0, neighbour, end_record);
            if (reached == S) {
                // Nothing was added, so the pair returns to its state at the start of this round.
                // Steps of earlier rounds stay in the chain, and undoing those is left to the
                // caller.
                restore_pair(S, saved, R, true);
                return 2;
            }
            S = reached;
        } else {
            if (F == nullptr) return 5;
            BLE_seg_end record{};
            BLE_seg_end* end_record = nullptr;
            BLE_cvec cs{}, ce{};
            if (start_stop && F->forward != nullptr && F->forward != start_stop_he &&
                BLE_he_bcurve_ends(&cs, &ce, F) && !vector_is_null(ce.pvec)) {
                const VERTEX_s* v = F->vertex;
                record = BLE_seg_end{F->forward, ce.pvec,
                                     v != nullptr && v->tolerance != NULL_DOUBLE ? v->tolerance
                                                                                 : 0.5 * RES_session_linear()};
                end_record = &record;
            }
            // The other side is carried through the partner halfedge and the partner of the
            // neighbour, with the start as the moving end. The result is a segment of the partner
            // chain, so its `other` is the one to continue with.
            BLE_segment* reached = BLE__extend_segment_pair(&extended, failure, G->other, P, F, F, !start_stop, 1,
                                                            neighbour != nullptr ? neighbour->other : nullptr,
                                                            end_record);
            if (reached == P) {
                restore_pair(P, saved->other, R->other, false);
                return 2;
            }
            S = reached->other;
        }
        *out = S;
    }
    return 5;
}

namespace {

// The stop halfedge at the end of a carried side in cliff mode: none when
// the neighbouring edge is blended, the blend's own halfedge when the
// tangent of `tangent_he` (null: not asked) runs on into the neighbour's,
// else the halfedge reached over two-record vertices.
HALFEDGE_s* cliff_stop(BLE_he_data* neighbour, HALFEDGE_s* own, HALFEDGE_s* tangent_he, double size,
                       BLE_he_data* walk_from, bool backward, HALFEDGE_s* stop_b)
{
    if (neighbour == nullptr || neighbour->he == nullptr || record_blended(neighbour)) return nullptr;
    // An edge that runs on tangentially is as good as the blend's own, so the carried side may
    // stop right at its own halfedge.
    if (tangent_he != nullptr && BLE_he_tangents_parallel(tangent_he, neighbour->he, size, true)) return own;
    BLE_he_data* reached = walk_two_record_vertices(walk_from, backward, own, stop_b);
    return reached != nullptr ? reached->he : nullptr;
}

// Whether two cliffs agree: neither present, or both, with the tangents of
// a and b parallel in opposite directions.
bool cliffs_agree(HALFEDGE_s* a_cliff, HALFEDGE_s* b_cliff, HALFEDGE_s* a, HALFEDGE_s* b, bool valid, double size)
{
    if (a_cliff == nullptr && b_cliff == nullptr) return true;
    if (a_cliff == nullptr || b_cliff == nullptr || !valid || a == nullptr || b == nullptr) return false;
    return BLE_he_tangents_parallel(a, b, size, false);
}

}  // namespace

// One attempt at making two blends meet: carry U on, carry W on, classify the ends, bring them
// together if needed, and store the vertex types that result. Attempt 0 goes across faces, attempt
// 1 may also run along edges. Every failure after the copies are made goes through `fail`.
bool merge_meeting_fbbs(node** failure, HALFEDGE_s* H1, HALFEDGE_s* H2, BLE_segment* U, BLE_segment* W,
                        BLE_he_data* Q1, BLE_he_data* Q2, meeting_option_records* options, bool straight, int attempt)
{
    if (H1 == nullptr || H2 == nullptr || U == nullptr || W == nullptr || Q1 == nullptr || Q2 == nullptr ||
        Q1->other == nullptr || Q2->other == nullptr || U->other == nullptr || W->other == nullptr)
        return false;
    BLE_segment* saved_U = BLE_copy_segment_pair(nullptr, U);
    BLE_segment* saved_W = BLE_copy_segment_pair(nullptr, W);
    const int T1 = vertex_type_at_end(H1);
    const int T2 = vertex_type_at_end(H2->other);
    set_meeting_vertex_type(T1, Q1, straight);
    set_meeting_vertex_type(T2, Q2->other, straight);
    const bool corner = T1 == 24 || T1 == 25;
    // The pairs go back before the types do. A type is written to the last segment of its chain,
    // so U and W's partner have to be the outermost ones again, or the types would land on
    // segments that are dropped.
    const auto fail = [&] {
        restore_pair(U, saved_U, Q1, true);
        restore_pair(W, saved_W, Q2, false);
        store_end_type(Q1, T1);
        store_end_type(Q2->other, T2);
        return false;
    };

    // 2. Cliff modes.
    const bool u_cliff = attempt == 1 && (options->u_end[4] || options->u_start[4] || U->cliff != nullptr ||
                                          U->other->cliff != nullptr);
    const bool w_cliff = attempt == 1 && (options->w_start[4] || options->w_end[4] || W->cliff != nullptr ||
                                          W->other->cliff != nullptr);
    const double size = side_range_size(H1, U);

    // 3. Faces that stop U's carrying.
    face_lists ab;
    // In this mode U is carried until it would enter the faces on which W's blend runs. Along
    // edges there is no such face, and the stop halfedges below take over.
    if (!u_cliff) {
        ab.add(BLE_seg_face(W), BLE_seg_face(W->other));
        // For a blend running straight on, the face just beyond the far end of W's run is a second
        // place to stop. The side left null accepts any face, so here the face on one side alone
        // decides.
        if (attempt == 0 && straight) {
            HALFEDGE_s* ue = seg_end_he(U, false);
            HALFEDGE_s* ws = seg_end_he(W, true);
            if (ue != nullptr && ws != nullptr && ue->other != nullptr && ws->other != nullptr &&
                !in_loop_of(ue, ws->other) && !in_loop_of(ws, ue->other)) {
                BLE_he_data* reached = walk_two_record_vertices(Q2, true, H2, nullptr);
                BLE_he_data* before = reached != nullptr ? reached->backward : nullptr;
                ab.add(before != nullptr && before->he != nullptr ? BLE__he_face(before->he->other) : nullptr, nullptr);
            } else {
                BLE_he_data* reached = walk_two_record_vertices(Q2->other, false, H2->other, nullptr);
                BLE_he_data* after = reached != nullptr ? reached->forward : nullptr;
                ab.add(nullptr, after != nullptr && after->he != nullptr ? BLE__he_face(after->he->other) : nullptr);
            }
        }
    }

    // 4. U's stop halfedges.
    HALFEDGE_s* u_end_stop = nullptr;
    HALFEDGE_s* u_start_stop = nullptr;
    bool u_end_flag = false;
    bool u_start_flag = false;
    if (u_cliff) {
        BLE_he_data* ahead = Q1->forward != nullptr ? Q1->forward->other : nullptr;
        u_end_stop = cliff_stop(ahead, H1, corner ? H1 : nullptr, size, Q1, false, seg_end_he(U, false));
        u_start_stop = cliff_stop(Q1->other->backward, H1->other, H1, size, Q1->other, true, seg_end_he(U, true));
        u_end_flag = options->u_end[4] || U->cliff != nullptr;
        u_start_flag = options->u_start[4] || U->other->cliff != nullptr;
    }

    // 5. Carry U on.
    BLE_segment* U1 = U;
    const int ru = advance_to_meeting(failure, &U1, U, H1, Q1, options->u_end, options->u_start, ab.a, ab.b, ab.n,
                                      u_end_stop, u_start_stop, straight ? Q2 : nullptr, u_end_flag, u_start_flag, W);
    // Each mode has one way to succeed: along edges the stop must be reached, going straight the
    // listed faces must be. At an angle, standing still, stalling or reaching the faces are all
    // good enough, since the reconciling below can still bring the ends together.
    if (u_cliff ? ru != 4 : (straight ? ru != 3 : (ru < 1 || ru > 3))) return fail();

    // 6. Carry W's partner on.
    HALFEDGE_s* w_end_stop = nullptr;
    HALFEDGE_s* w_start_stop = nullptr;
    bool w_end_flag = false;
    bool w_start_flag = false;
    face_lists dc;
    if (w_cliff) {
        w_start_stop = cliff_stop(Q2->backward, H2, corner ? H2->other : nullptr, size, Q2, true, seg_end_he(W, true));
        BLE_he_data* ahead = Q2->other->forward != nullptr ? Q2->other->forward->other : nullptr;
        w_end_stop = cliff_stop(ahead, H2->other, H2->other, size, Q2->other, false, seg_end_he(W, false));
        w_end_flag = options->w_end[4] || W->other->cliff != nullptr;
        w_start_flag = options->w_start[4] || W->cliff != nullptr;
    } else {
        // W's goal is the pair of faces on which U came to rest, so U has to be carried first.
        dc.add(BLE_seg_face(U1->other), BLE_seg_face(U1));
    }
    // `advance_to_meeting` moves the end of a blend, but W starts at the vertex. Its partner ends
    // there, so the partner is carried instead, and the result is turned back to W's side through
    // `other`.
    BLE_segment* W1p = W->other;
    const int rw = advance_to_meeting(failure, &W1p, W->other, H2->other, Q2->other, options->w_end, options->w_start,
                                      dc.a, dc.b, dc.n, w_end_stop, w_start_stop, straight ? Q1->other : nullptr,
                                      w_end_flag, w_start_flag, U->other);
    if (w_cliff ? rw != 4 : (straight ? rw != 3 : (rw < 1 || rw > 3))) return fail();
    BLE_segment* W1 = W1p != nullptr ? W1p->other : nullptr;
    if (W1 == nullptr || U1 == nullptr) return fail();

    // 7. Parameters.
    BLE_parameters p1{}, p2{};
    const bool valid = parameters_valid(&p1, H1) && parameters_valid(&p2, H2);
    const bool exact = valid && U1->type == BLE_exact_rb && W1->type == BLE_exact_rb;

    // 8. Met flag.
    bool met = false;
    if (attempt == 0) {
        // Across faces, a straight meeting counts as met because both sides had to reach the
        // listed faces to get here; at an angle, both must have stopped for that reason.
        met = straight || (ru == 3 && rw == 3);
    } else {
        const double range = std::fabs(BLE_he_side_range(&p1, H1, false, U1));
        const bool own = cliffs_agree(U1->cliff, W1->cliff, U1->cliff != nullptr ? U1->cliff->other : nullptr,
                                      W1->cliff, valid, range);
        const bool partners =
            own && cliffs_agree(U1->other->cliff, W1->other->cliff, U1->other->cliff,
                                W1->other->cliff != nullptr ? W1->other->cliff->other : nullptr, valid, range);
        met = own && partners;
    }

    // 9, 10. Classify and reconcile.
    HALFEDGE_s* X = nullptr;
    HALFEDGE_s* Y = nullptr;
    int D1 = classify_end_pair(&X, H1, H2, U1, W1);
    int D2 = classify_end_pair(&Y, H2->other, H1->other, W1->other, U1->other);
    if (!straight && valid) {
        const vector vertex_point =
            H1->vertex != nullptr && H1->vertex->point != nullptr ? H1->vertex->point->pvec : null_vector;
        if (met) {
            set_meeting_vertex_type(T1, Q1, true);
            set_meeting_vertex_type(T2, Q2->other, true);
        }
        // A firm end is one of an exact blend that was carried and then stood still by itself
        // while one side of the meeting floats on a shared face. The reconciling then moves the
        // other blend to it.
        const bool any_4 = D1 == 4 || D2 == 4;
        const bool u_flag = exact && ru == 1 && U1 != U && any_4;
        const bool w_flag = exact && rw == 1 && W1 != W && any_4;
        // One side of the junction has to be settled already, so that the other can be fitted to
        // it. If both are open, there is nothing to measure by.
        if (D1 == 4 || D1 == 5) {
            if (D2 == 4 || D2 == 5) return fail();
            if (!reconcile_meeting(&U1, &W1, U, U1, W1, W, Q1, Q2, vertex_point, met, u_flag, w_flag)) return fail();
        } else if (D2 == 4 || D2 == 5) {
            BLE_segment* a = nullptr;
            BLE_segment* b = nullptr;
            // The same work seen from the partner side: the blends trade roles, the flags trade
            // places with them, and what comes back are partner segments that are turned round
            // below.
            if (!reconcile_meeting(&a, &b, W->other, W1->other, U1->other, U->other, Q2->other, Q1->other,
                                   vertex_point, met, w_flag, u_flag))
                return fail();
            W1 = a != nullptr ? a->other : W1;
            U1 = b != nullptr ? b->other : U1;
        }
        if (U1 == nullptr || W1 == nullptr) return fail();
    }

    // 11. The final pair.
    D1 = classify_end_pair(&X, H1, H2, U1, W1);
    D2 = classify_end_pair(&Y, H2->other, H1->other, W1->other, U1->other);
    if (!valid) return fail();
    if (D1 == 3) return D2 == 3 && corner ? true : fail();
    if (D2 == 3) return fail();
    if (met) {
        if ((D1 != 1 && D1 != 4) || (D2 != 1 && D2 != 4)) return fail();
        if (straight) return true;
        // Two blends that met at an angle but are to count as running on need the same reach at
        // the joint: sizes 2.0 and 2.0 pass, 2.0 and 2.5 leave a step and fail.
        const double r1 = std::fabs(BLE_he_side_range(&p1, H1, false, U1));
        const double r2 = std::fabs(BLE_he_side_range(&p2, H2, true, W1));
        return std::fabs(r1 - r2) <= RES_linear() ? true : fail();
    }
    if (!straight && D1 != 5 && D2 != 5) {
        if (corner) {
            store_end_type(Q1, 25);
            store_end_type(Q2->other, 25);
            return true;
        }
        // Exactly one side must have a halfedge between the blends. It tells on which side of the
        // junction the meeting lies, and with none or two of them that can't be said.
        if ((X != nullptr) == (Y != nullptr)) return fail();
        if (X != nullptr) {
            // If the separating edge is bent like the blends, the types are 4 and 3, otherwise 12
            // and 15. When the edge was found on the partner side, the two ends exchange their
            // types.
            const bool same = BLE_get_he_convexity(X, false) == U1->convexity;
            store_end_type(Q1, same ? 4 : 12);
            store_end_type(Q2->other, same ? 3 : 15);
        } else {
            const bool same = BLE_get_he_convexity(Y, false) == U1->convexity;
            store_end_type(Q1, same ? 3 : 15);
            store_end_type(Q2->other, same ? 4 : 12);
        }
        return true;
    }
    return fail();
}

namespace {

// Whether the end of a segment has no halfedge or has the given one.
bool free_or_at(const BLE_segment* s, bool at_start, const BLE_he_data* neighbour)
{
    HALFEDGE_s* h = seg_end_he(s, at_start);
    return h == nullptr || (neighbour != nullptr && h == neighbour->he);
}

bool starts_with_overflow(const BLE_segment* s)
{
    return s != nullptr && s->fbb != nullptr && s->fbb->first != nullptr && s->fbb->first->type == BLE_in_overflow;
}

bool ends_with_overflow(const BLE_segment* s)
{
    return s != nullptr && s->fbb != nullptr && s->fbb->last != nullptr && s->fbb->last->type == BLE_in_overflow;
}

}  // namespace

// Answers 1 when the fbbs were changed so that the blends meet, 2 when nothing is to be done and 3
// when no attempt worked. H1's blend must end at the vertex and H2's start there; U and W are the
// segments on either side of the junction.
int meet_fbbs_at_vertex(node** failure, HALFEDGE_s* H1, HALFEDGE_s* H2, int vertex_type)
{
    if (H1 == nullptr || H2 == nullptr || H1->other == nullptr || H2->other == nullptr) return 2;
    BLE_he_data* Q1 = BLE__he_record(H1);
    BLE_he_data* Q2 = BLE__he_record(H2);
    if (Q1 == nullptr || Q2 == nullptr || Q1->other == nullptr || Q2->other == nullptr) return 2;
    BLE_segment* U = Q1->last;
    BLE_segment* W = Q2->first;
    const bool straight = vertex_type == 19 || vertex_type == 21 || vertex_type == 24;
    bool first_flag = false, second_flag = false;
    if (U == nullptr || W == nullptr || U->fbb == nullptr || W->fbb == nullptr || U->other == nullptr ||
        W->other == nullptr || ends_meet(&first_flag, &second_flag, H1, H2, Q1, Q2, vertex_type, straight))
        return 2;

    // 2. Overflowing ends are joined first.
    bool joined = false;
    // True means that the result is final. After a join that worked but left the ends apart it
    // answers false, with U and W read anew from the records, because the join may have carried
    // the chains on.
    const auto join_and_check = [&](BLE_he_data* record, int* result) {
        *result = join(failure, record, false, false, false);
        if (*result != 1) return true;
        joined = true;
        U = Q1->last;
        W = Q2->first;
        if (ends_meet(&first_flag, &second_flag, H1, H2, Q1, Q2, vertex_type, straight)) {
            *result = 1;
            return true;
        }
        return false;
    };
    int result = 0;
    // A join is asked for the record that starts at the vertex: H2's when this side overflows, the
    // partner of H1's when the overflow is on the opposite side.
    if (ends_with_overflow(U) || starts_with_overflow(W)) {
        if (join_and_check(Q2, &result)) return result;
    } else if (U->other->fbb != nullptr && W->other->fbb != nullptr &&
               (starts_with_overflow(U->other) || ends_with_overflow(W->other))) {
        if (join_and_check(Q1->other, &result)) return result;
    }
    if (U == nullptr || W == nullptr || U->other == nullptr || W->other == nullptr) return 3;

    // 3. The joint flag at a vertex of type 24.
    bool joint = false;
    if (vertex_type == 24) {
        BLE_he_data* Qo = Q1->other;
        BLE_he_data* Q2o = Q2->other;
        const bool ends_free = free_or_at(U, false, Q1->forward) && free_or_at(U->other, true, Qo->backward) &&
                               free_or_at(W, true, Q2->backward) && free_or_at(W->other, false, Q2o->forward);
        HALFEDGE_s* J = Q1->forward != nullptr && Q1->forward->he != nullptr ? Q1->forward->he->other : nullptr;
        HALFEDGE_s* K = Qo->backward != nullptr ? Qo->backward->he : nullptr;
        const double size = side_range_size(H1, U);
        // The two neighbouring edges are compared with the blended ones in both possible pairings.
        // If either pairing runs on tangentially, the blends have a natural way to continue and
        // the joint is not fixed.
        const bool pairing_1 = BLE_he_tangents_parallel(H1, J, size, true) &&
                               BLE_he_tangents_parallel(H2->other, K, size, true);
        const bool pairing_2 = BLE_he_tangents_parallel(H1, K, size, true) &&
                               BLE_he_tangents_parallel(H2->other, J, size, true);
        joint = ends_free && J != nullptr && K != nullptr && !pairing_1 && !pairing_2;
    }

    // 4. Options of the four ends.
    meeting_option_records options{};
    meeting_end_options(options.u_end, options.u_start, H1, U, 0, joint, vertex_type == 24, W);
    meeting_end_options(options.w_start, options.w_end, H2, W, 1, joint, vertex_type == 24, U);

    // 5. The attempts.
    const bool u_1 = options.u_end[1] || options.u_start[1];
    const bool w_1 = options.w_start[1] || options.w_end[1];
    const bool some_1 = u_1 || w_1;
    const bool some_4 = options.u_end[4] || options.u_start[4] || options.w_start[4] || options.w_end[4];
    // A straight meeting needs an end that can cross a face on both blends, while at an angle one
    // such end will do. The outermost segments are read from the records each time, as an earlier
    // attempt may have touched the chains.
    if ((u_1 && w_1) || (some_1 && !straight)) {
        if (merge_meeting_fbbs(failure, H1, H2, Q1->last, Q2->first, Q1, Q2, &options, straight, 0)) return 1;
    }
    // The join above has already changed the fbbs, so even without a full meeting the answer is 1,
    // which makes the caller check the overflows again.
    if (joined) return 1;
    if (!first_flag && some_4) {
        if (merge_meeting_fbbs(failure, H1, H2, Q1->last, Q2->first, Q1, Q2, &options, straight, 1)) return 1;
    }
    // If the blends can't be made to run on, they are tried once more as two blends that meet at
    // an angle.
    if (straight && some_1) {
        if (merge_meeting_fbbs(failure, H1, H2, Q1->last, Q2->first, Q1, Q2, &options, false, 0)) return 1;
    }
    return second_flag ? 2 : 3;
}

// ---------------------------------------------------------------------------
// Continuation joins
// ---------------------------------------------------------------------------
//
// P's blend starts (first segment W, halfedge V) where the blend of the
// record B before it ends (last segment U, halfedge N). The two vertex
// types at the junction read 24 only while `join_fbbs_at_vertex` runs:
// a guard puts them back on every return, an unwinding report included.
// Every attempt that fails puts back both segment pairs (W first of P's
// chain, U last of B's).

namespace {

constexpr int max_start_steps = 5;
constexpr int max_end_steps = 6;

BLE_join_segments_fn join_segments_seam = nullptr;
BLE_link_cross_boundary_fn join_link_seam = nullptr;

bool join_segments(node** failure, BLE_he_data* P, BLE_he_data* B, HALFEDGE_s* S, cvec* start_point, HALFEDGE_s* E,
                   cvec* end_point, bool end_open, bool start_open, bool start_option_7, bool end_option_7,
                   bool second)
{
    return join_segments_seam != nullptr
               ? join_segments_seam(failure, P, B, S, start_point, E, end_point, end_open, start_open,
                                    start_option_7, end_option_7, second)
               : join_segments_at_vertex(failure, P, B, S, start_point, E, end_point, end_open, start_open,
                                         start_option_7, end_option_7, second);
}

// Puts the vertex types at the end of two blends back when it goes out of
// scope.
class vertex_types_kept {
public:
    // The types are read in the constructor, so the guard has to be set up before the join writes
    // its 24.
    vertex_types_kept(BLE_he_data* a, BLE_he_data* b)
        : a_(a), b_(b), type_a_(end_type_of(a)), type_b_(end_type_of(b))
    {
    }
    // The types are written to whichever segment is last by then, so they arrive at the right
    // place after the chains have been carried on or cut back too. Types the join stores at the
    // far ends of the two blends belong to other records and stay.
    ~vertex_types_kept()
    {
        store_end_type(a_, type_a_);
        store_end_type(b_, type_b_);
    }
    // A copy would write the old types back a second time when it ends, perhaps in the middle of
    // the join, so copying is ruled out.
    vertex_types_kept(const vertex_types_kept&) = delete;
    vertex_types_kept& operator=(const vertex_types_kept&) = delete;

private:
    static int end_type_of(BLE_he_data* rec)
    {
        return rec != nullptr && rec->he != nullptr ? vertex_type_at_end(rec->he) : BLE_vxt_unset;
    }
    BLE_he_data* a_;
    BLE_he_data* b_;
    int type_a_;
    int type_b_;
};

double edge_tol_or(const HALFEDGE_s* h, double fallback)
{
    return h != nullptr && h->edge != nullptr && h->edge->tolerance != NULL_DOUBLE ? h->edge->tolerance : fallback;
}

bool has_surface_across(const HALFEDGE_s* h)
{
    return h != nullptr && h->other != nullptr && surface_of(face_of(h->other)) != nullptr;
}

// Moves the record at one end of seg onto the crossing halfedge and its
// partner's opposite record off any halfedge, when the point across the
// blend from seg's end misses the partner's end.
bool adjust_end_to_crossing(BLE_segment* seg, HALFEDGE_s* he, HALFEDGE_s* crossing, bool at_start)
{
    BLE_parameters p{};
    if (BLE_he_blend_parameters(&p, he) != BLE_fp_ok) return false;
    const vector point = seg_end_point(seg, at_start);
    const double tol = zero_if_null(seg_end_tol(seg, at_start));
    vector across = null_vector;
    if (!BLE_seg_cross_curve(nullptr, &across, he, seg, point, p, false, false, true, NULL_DOUBLE) ||
        vector_is_null(across))
        return false;
    // The two ends already face each other across the blend, so nothing has to move and the answer
    // is still true.
    if (BLE__coincide(across, seg_end_point(seg->other, !at_start), tol)) return true;
    const double t = std::fmax(zero_if_null(seg->tolerance), edge_tol_or(crossing, 0.0));
    // The partner's end is put on the point found across the blend and off any halfedge, which
    // leaves this side's crossing as the place where the blend is carried on.
    BLE_set_seg_end(seg->other, nullptr, across, t, !at_start);
    BLE_set_seg_end(seg, crossing, point, t, at_start);
    return true;
}

// Resets seg's pair for settling one side of the join, segments both
// sides again and checks the overflows: whether it all gave 1 and the
// side's far end is open.
bool settle_side(node** failure, BLE_segment* seg, HALFEDGE_s* he, HALFEDGE_s* target, bool refused,
                 HALFEDGE_s* face_he_first, bool second, bool at_start)
{
    // The face is changed just when the neighbour's face or cliff fits this segment and it still
    // lies in its own loop. Without `second` it takes over the neighbour's face halfedge, with it
    // the neighbour's edge as its cliff.
    if (target != nullptr && !refused && BLE__he_face(target) != nullptr && BLE__he_face(target) == BLE_seg_face(seg) &&
        BLE_seg_face_in_own_loop(seg)) {
        if (!second) BLE_reset_segment_pair(seg, face_he_first, nullptr);
        else BLE_reset_segment_pair(seg, seg->face_he, target);
    }
    BLE_segment* partner = seg->other;
    if (partner == nullptr) return false;
    HALFEDGE_s* partner_face_he = BLE_seg_face_in_own_loop(partner)
                                      ? partner->face_he
                                      : (partner->eph != nullptr ? partner->eph->he : partner->face_he);
    BLE_reset_segment_pair(partner, partner_face_he, partner->cliff);
    // This side first, since the partner is fitted to it, and then the overflow check over the
    // whole edge. Only after that do the end records show whether the far side has become open.
    if (segment(failure, he, seg, 1) != BLE_fbb_ok) return false;
    if (segment(failure, he->other, seg->other, 1) != BLE_fbb_ok) return false;
    if (BLE__check_fbb_overflows(failure, he) != BLE_fbb_ok) return false;
    return seg_end_he(seg->other, !at_start) != nullptr || seg_end_he(seg, at_start) == nullptr;
}

// Carries one side of the join on from the crossing halfedge, at most
// `steps` steps; `*stalled` when its last test failed or its last step
// extended nothing, `*opened` when the side became open, `*open_without_step`
// when it became open in a step that extended nothing.
BLE_segment* carry_side(node** failure, bool* stalled, bool* opened, bool* open_without_step, BLE_segment* seg,
                        HALFEDGE_s* he, HALFEDGE_s* crossing, BLE_he_data* neighbour, bool second, int steps,
                        bool at_start)
{
    *stalled = *opened = *open_without_step = false;
    HALFEDGE_s* C = crossing;
    const double size = side_range_size(he, seg);
    for (int step = 0; step < steps && C != nullptr; ++step) {
        // The first step needs no question, as the caller passes a crossing whose option has been
        // asked. Each later crossing has to earn its step: by option 1 across faces, or by
        // tangents that run on along edges.
        if (step > 0) {
            bool test = false;
            if (!second) {
                bool options[9] = {};
                cvec point = at_start ? seg->fbb->first->start : seg->fbb->last->end;
                test = BLE__end_options(options, C, C, at_start ? &point : nullptr, at_start ? nullptr : &point, seg,
                                        he, false, false, false) &&
                       options[1];
            } else {
                HALFEDGE_s* a = at_start ? C->backward : C;
                HALFEDGE_s* b = at_start ? C->other : (C->forward != nullptr ? C->forward->other : nullptr);
                test = a != nullptr && b != nullptr && BLE_he_tangents_parallel(a, b, size, false);
            }
            if (!test) {
                *stalled = true;
                return seg;
            }
        }
        bool extended = false;
        seg = BLE__extend_segment_pair(&extended, failure, he, seg, C, C, !second, at_start ? 1 : 0, neighbour,
                                       nullptr);
        // The side is open when its partner has an end halfedge or this side has none left. The
        // carrying has then done its work, even if the step itself extended nothing, which is
        // reported separately.
        if (seg_end_he(seg->other, !at_start) != nullptr || seg_end_he(seg, at_start) == nullptr) {
            *opened = true;
            *stalled = !extended;
            *open_without_step = !extended;
            return seg;
        }
        if (!extended) {
            *stalled = true;
            return seg;
        }
        // The next halfedge to cross is the one on which the new segment ended.
        C = seg_end_he(seg, at_start);
        if (seg->fbb == nullptr || seg->fbb->first == nullptr) {
            *stalled = true;
            return seg;
        }
    }
    return seg;
}

// The cross boundary of a join: built over the face beyond the end
// crossing (from U's end) or else beyond the start crossing (from W's
// start), linked into the junction's two end records, and the new fbbs
// intersected with their faces. False with both pairs put back.
bool join_by_cross_boundary(node** failure, BLE_he_data* P, HALFEDGE_s* S, HALFEDGE_s* E)
{
    BLE_he_data* B = P->backward;
    BLE_segment* W = P->first;
    BLE_segment* U = B->last;
    HALFEDGE_s* V = P->he;
    HALFEDGE_s* N = B->he;
    BLE_segment* saved_W = BLE_copy_segment_pair(nullptr, W);
    BLE_segment* saved_U = BLE_copy_segment_pair(nullptr, U);
    // Both pairs are restored by copying into the same objects, so W, U and the records stay
    // usable for the second way of building.
    const auto put_back = [&] {
        restore_pair(W, saved_W, P, false);
        restore_pair(U, saved_U, B, true);
    };
    BLE_junction_end* X = nullptr;
    BLE_junction_end* Y = nullptr;
    BLE_junction_link* link = nullptr;
    // The end records hold the segments' fbbs. Once the pairs are put back those fbbs have
    // changed, so the records and the link must be made again before another try.
    const auto make_records = [&] {
        X = make_end_record(N, U, false, true);
        Y = make_end_record(V, W, true, false);
        X->next = Y;
        Y->previous = X;
        link = BLE__new_link_record();
        link->first = X;
        link->second = Y;
    };
    make_records();
    LIST_s* scratch = LIS_create(LIS_pointer_type, LIS_temporary);

    // A crossing without a surface beyond it is dropped; its side starts
    // afresh.
    const auto drop_crossing = [](HALFEDGE_s** crossing, BLE_segment* seg, BLE_junction_end* record) {
        if (*crossing == nullptr || has_surface_across(*crossing)) return;
        *crossing = nullptr;
        // The empty fbb is put into the segment and into its end record at once, so the two still
        // name the same boundary.
        seg->fbb = BLE_create_boundary();
        seg->fbb->type = BLE_normal_bound;
        seg->fbb->segment = seg;
        record->side[0] = seg->fbb;
    };
    drop_crossing(&S, W, Y);
    drop_crossing(&E, U, X);

    BLE_parameters pv{}, pn{};
    BLE_he_blend_parameters(&pv, V);
    BLE_he_blend_parameters(&pn, N);
    double r1 = 0, d1 = 0, r2 = 0, d2 = 0;
    BLE__seg_side_ranges(&r1, &d1, V, W, &pv);
    BLE__seg_side_ranges(&r2, &d2, N, U, &pn);
    // The boundary must span the wider of the two blends, so the largest of all four reaches is
    // used.
    const double range = std::fmax(std::fmax(std::fabs(r1), std::fabs(d1)), std::fmax(std::fabs(r2), std::fabs(d2)));
    const double end_tol = std::fmax(zero_if_null(X->tolerance), edge_tol_or(E, 0.0));
    const double start_tol = std::fmax(zero_if_null(Y->tolerance), edge_tol_or(S, 0.0));
    const bool not_convex = U->convexity != BLE_convex;
    const auto turn_at = [&](HALFEDGE_s* h) -> HALFEDGE_s* {
        const int c = BLE_get_he_convexity(h, false);
        return c != U->convexity && c != BLE_tangent ? h->other : nullptr;
    };
    const auto intersect_both = [&] {
        node* err = nullptr;
        return BLE__intersect_new_intervals(&err, W->fbb, V, W) == 1 &&
               BLE__intersect_new_intervals(&err, W->other->fbb, V->other, W->other) == 1;
    };
    const auto linked = [&](BLE_interval* x_side, BLE_interval* y_side, BLE_boundary* cross) {
        BLE_relink_request request{};
        BLE_vertex_work_record* duplicate = nullptr;
        request.duplicate = &duplicate;
        request.link = link;
        request.record[0] = X;
        request.record[1] = Y;
        request.interval[0] = x_side;
        request.interval[1] = y_side;
        request.end_boundary = cross;
        const int status =
            join_link_seam != nullptr ? join_link_seam(&request) : BLE__link_cross_boundary(&request);
        // A status of success is not enough: the link has to name two different records still, one
        // for each blend.
        return status == 1 && link->first != link->second;
    };

    bool joined = false;
    bool end_built = false;
    if (E != nullptr && U->fbb != nullptr && U->fbb->last != nullptr) {
        BLE_boundary* cross = BLE_create_boundary();
        BLE_interval* returned = nullptr;
        const int status = build_cross_boundary(cross, scratch, &returned, U->fbb->last->end.pvec, face_of(E->other),
                                              end_tol, X, 1, not_convex, nullptr, false, nullptr, start_tol, 1,
                                              turn_at(E), range);
        bool taken = status == 1;
        // A boundary stopped on a face extension is taken where it lies on
        // the face beyond the halfedge after V, whose start (V's vertex, the
        // far end of the blend) has three edges.
        if (status == 3 && sole_blend_at_end(P) && cross->last != nullptr) {
            const HALFEDGE_s* ahead = P->forward != nullptr ? P->forward->he : nullptr;
            taken = cross->last->type != BLE_in_face_ext ||
                    (ahead != nullptr && cross->last->face == face_of(ahead->other) &&
                     BLE_n_edges_at_he_vertex(V) == 3);
        }
        if (taken && returned != nullptr) {
            BLE__relabel_cross_boundary(cross);
            if (status == 3 && cross->last->type == BLE_side_face_ext) cross->last->type = BLE_in_face_ext;
            // A refused link may have changed the segments already, so they are put back and the
            // records remade, which leaves a clean start for the attempt from the other side.
            if (!linked(X->side[0] != nullptr ? X->side[0]->last : nullptr, returned, cross)) {
                put_back();
                make_records();
            } else {
                end_built = true;
                if (status == 3) {
                    W->febb = Y->cap[1];
                    // A cap that is just a point means that the blend runs out there. The far
                    // vertex then becomes type 1 and gets an empty boundary of its own.
                    if (W->febb != nullptr && W->febb->first != nullptr && W->febb->first->type == BLE_pnt_face) {
                        store_end_type(P, 1);
                        W->xbb = BLE_create_boundary();
                    }
                }
                joined = intersect_both();
            }
        }
    }
    // The way from W's start is tried if the first did not succeed, and requires that no other
    // blend ends at the far vertex of B. A boundary linked in by the first way but not intersected
    // is taken out beforehand.
    if (!joined && S != nullptr && sole_blend_at_end(B->other) && W->fbb != nullptr && W->fbb->first != nullptr) {
        if (end_built) {
            put_back();
            make_records();
        }
        BLE_boundary* cross = BLE_create_boundary();
        BLE_interval* returned = nullptr;
        const int status = build_cross_boundary(cross, scratch, &returned, W->fbb->first->start.pvec,
                                              face_of(S->other), start_tol, Y, 0, not_convex, nullptr, false, nullptr,
                                              end_tol, 2, turn_at(S), range);
        bool taken = status == 3 && returned != nullptr && cross->first != nullptr;
        if (taken && cross->first->type == BLE_in_face_ext) {
            const BLE_he_data* ahead = B->other->forward;
            taken = ahead != nullptr && ahead->he != nullptr && cross->first->face == face_of(ahead->he->other) &&
                    BLE_n_edges_at_he_vertex(N->other) == 3;
        }
        if (taken) {
            BLE__relabel_cross_boundary(cross);
            if (cross->first->type == BLE_side_face_ext) cross->first->type = BLE_in_face_ext;
            if (linked(returned, Y->side[0] != nullptr ? Y->side[0]->first : nullptr, cross)) {
                U->other->febb = X->cap[0];
                if (U->other->febb != nullptr && U->other->febb->first != nullptr &&
                    U->other->febb->first->type == BLE_pnt_face) {
                    store_end_type(B->other, 1);
                    U->other->xbb = BLE_create_boundary();
                }
                joined = intersect_both();
            }
        }
    }
    if (!joined) {
        put_back();
        return false;
    }
    (void)failure;
    // The caps from the two records close both blends at the junction, and each one's first
    // interval names the halfedge on the other side of it. The empty boundaries at the joint say
    // that no gap is left to close there.
    U->febb = X->cap[1];
    if (U->febb != nullptr && U->febb->first != nullptr) U->febb->first->other = as_node(V->other);
    W->other->febb = Y->cap[0];
    if (W->other->febb != nullptr && W->other->febb->first != nullptr) W->other->febb->first->other = as_node(N);
    U->xbb = BLE_create_boundary();
    W->other->xbb = BLE_create_boundary();
    return true;
}

}  // namespace

void BLE__set_join_segments_seam(BLE_join_segments_fn fn) { join_segments_seam = fn; }
void BLE__set_cross_boundary_seam(BLE_febb_boundary_fn fn) { cross_boundary_seam = fn; }
void BLE__set_join_link_seam(BLE_link_cross_boundary_fn fn) { join_link_seam = fn; }

// Tries to make the two chains run into one another by carrying them on from their crossings; a
// side that can't be carried is settled instead, which means fitted to the neighbour's face or
// cliff and segmented again. With `second` the way leads along edges, otherwise across faces.
bool join_segments_at_vertex(node** failure, BLE_he_data* P, BLE_he_data* B, HALFEDGE_s* S, cvec* start_point,
                             HALFEDGE_s* E, cvec* end_point, bool end_open, bool start_open, bool start_option_7,
                             bool end_option_7, bool second)
{
    (void)start_point;
    (void)end_point;
    if (P == nullptr || B == nullptr || P->first == nullptr || B->last == nullptr || P->he == nullptr ||
        B->he == nullptr || P->other == nullptr || B->other == nullptr)
        return false;
    BLE_segment* W = P->first;
    BLE_segment* U = B->last;
    if (W->other == nullptr || U->other == nullptr) return false;
    HALFEDGE_s* V = P->he;
    HALFEDGE_s* N = B->he;
    BLE_segment* saved_W = BLE_copy_segment_pair(nullptr, W);
    BLE_segment* saved_U = BLE_copy_segment_pair(nullptr, U);
    const auto fail = [&] {
        restore_pair(W, saved_W, P, false);
        restore_pair(U, saved_U, B, true);
        return false;
    };

    // 2, 3. Ends moved onto the crossings.
    if (S != nullptr && !adjust_end_to_crossing(W, V, S, true)) return fail();
    if (E != nullptr && !adjust_end_to_crossing(U, N, E, false)) return fail();

    // 4. Carry the start back.
    bool start_stalled = false, start_opened = false, start_idle_open = false;
    if (S != nullptr) {
        W = carry_side(failure, &start_stalled, &start_opened, &start_idle_open, W, V, S, B, second, max_start_steps,
                       true);
        if (start_opened) start_open = true;
    }
    // 5. Carry the end on.
    bool end_stalled = false, end_opened = false, end_idle_open = false;
    if (E != nullptr) {
        U = carry_side(failure, &end_stalled, &end_opened, &end_idle_open, U, N, E, P, second, max_end_steps, false);
        if (end_opened) end_open = true;
    }
    // Carrying can add pairs at the junction, so the outermost segments are read again from the
    // records here and after each later change.
    W = P->first;
    U = B->last;

    bool settle_end = false;
    bool start_given_up = false;
    if (E != nullptr && end_stalled) {
        // 6.
        if (start_stalled || end_idle_open) return fail();
        restore_pair(U, saved_U, B, true);
        settle_end = true;
    } else {
        // 7.
        if (start_stalled) {
            // A start that stalled can be put back and settled later, but not once it counts as
            // open, because then there is nothing left to fit it to. The crossing is forgotten, so
            // that step 9 takes the start up.
            if (start_open) return fail();
            restore_pair(W, saved_W, P, false);
            S = nullptr;
            start_given_up = true;
        }
        if (E == nullptr && !end_open) settle_end = true;
    }
    W = P->first;
    U = B->last;

    const double size_N = side_range_size(N, U);
    // 8. Settling the end.
    if (settle_end) {
        // The target comes from the neighbour: its cliff when going along edges, otherwise the
        // other side of the halfedge that gives its face.
        HALFEDGE_s* T = second ? W->cliff : (W->face_he != nullptr ? W->face_he->other : nullptr);
        bool refused = false;
        // A cliff on the edge just before this one would make the blend double back on it. That is
        // allowed only with option 7 and tangents that run on; the far vertex then becomes type 1.
        if (second && T != nullptr && T == N->backward)
            refused = !(end_option_7 && N->other != nullptr && BLE_he_tangents_parallel(T, N->other, size_N, true));
        const bool resets = T != nullptr && !refused && BLE__he_face(T) == BLE_seg_face(U) && BLE_seg_face_in_own_loop(U);
        if (!settle_side(failure, U, N, T, refused, W->face_he, second, false)) return fail();
        if (resets && second && T == N->backward) store_end_type(B->other, 1);
    }
    W = P->first;
    U = B->last;

    // 9. Settling the start.
    if (start_stalled && !start_given_up) return fail();
    // The start is settled when it isn't open and has no crossing, be it because there was none or
    // because step 7 gave it up. The tests mirror those for the end, with the edge after V in the
    // place of the one before N.
    if (!start_open && S == nullptr) {
        HALFEDGE_s* T = second ? U->cliff : (U->face_he != nullptr ? U->face_he->other : nullptr);
        bool refused = false;
        if (second && T != nullptr && T == V->forward)
            refused = !(start_option_7 && T->other != nullptr &&
                        BLE_he_tangents_parallel(V, T->other, side_range_size(V, W), true));
        const bool resets = T != nullptr && !refused && BLE__he_face(T) == BLE_seg_face(W) && BLE_seg_face_in_own_loop(W);
        if (!settle_side(failure, W, V, T, refused, U->face_he, second, true)) return fail();
        if (resets && second && T == V->forward) store_end_type(P, 1);
    }
    return true;
}

// Answers 1 when the chains were joined, 2 when there is nothing to join, 3 when every allowed
// attempt failed and 4 when the partner ends don't fit afterwards. The attempts go from the
// mildest to the strongest: across faces, along edges, with a cross boundary, and last along edges
// with option 7 taken as given.
int join_fbbs_at_vertex(node** failure, BLE_he_data* P, bool no_start, bool no_end, bool check)
{
    if (P == nullptr || P->backward == nullptr || P->he == nullptr || P->other == nullptr) return 2;
    BLE_he_data* B = P->backward;
    BLE_segment* U = B->last;
    BLE_segment* W = P->first;
    HALFEDGE_s* V = P->he;
    HALFEDGE_s* N = B->he;
    if (U == nullptr || W == nullptr || N == nullptr || B->other == nullptr || U->other == nullptr ||
        W->other == nullptr)
        return 2;
    // 1, 16. The two vertex types at the junction are put back on every return.
    vertex_types_kept kept(P->other, B);

    // 2. Nothing to join.
    if (W->fbb == nullptr && !no_start) return 2;
    const auto overflow_at = [](const BLE_segment* s, bool at_start) {
        const BLE_interval* iv = s->fbb == nullptr ? nullptr : (at_start ? s->fbb->first : s->fbb->last);
        return iv != nullptr && iv->type == BLE_in_overflow;
    };
    if (!no_end) {
        if (U->fbb == nullptr) return 2;
        // No overflow on either side, the same face and the same cliff: the blends already run
        // into one another.
        if (!no_start && !overflow_at(U, false) && !overflow_at(W, true) && BLE_seg_face(U) == BLE_seg_face(W) &&
            U->cliff == W->cliff)
            return 2;
    }

    // 3, 4. Open ends.
    bool end_open = !no_end && !overflow_at(U, false);
    bool start_open = !no_start && W->fbb != nullptr && !overflow_at(W, true);
    // The intersection ends at no halfedge, so the fbb merely stops on the face. It is thrown away
    // and the side treated as one that has still to be built.
    if (start_open && W->fbb->first != nullptr && W->fbb->first->imp != nullptr && BLE_seg_face_in_own_loop(W) &&
        W->cliff == nullptr && BLE_interval_end_halfedge(W->fbb->first->imp, W->face_he, false) == nullptr) {
        W->fbb = nullptr;
        no_start = true;
        start_open = false;
    }
    if (end_open && U->fbb != nullptr && U->fbb->last != nullptr && U->fbb->last->imp != nullptr &&
        BLE_seg_face_in_own_loop(U) && U->cliff == nullptr &&
        BLE_interval_end_halfedge(U->fbb->last->imp, U->face_he, true) == nullptr) {
        U->fbb = nullptr;
        no_end = true;
        end_open = false;
    }
    // 5.
    if (start_open && end_open) return 2;

    // 6. Overflowing ends cut back to their crossings.
    HALFEDGE_s* end_crossing = nullptr;
    HALFEDGE_s* start_crossing = nullptr;
    cvec end_point{nullptr, null_vector, NULL_DOUBLE};
    cvec start_point{nullptr, null_vector, NULL_DOUBLE};
    BLE_interval* kept_interval = nullptr;
    // The trimming can't be asked for again later, so the crossings and their points are kept for
    // all the attempts below.
    if (!end_open && !no_end && overflow_at(U, false))
        trim_overflow_end(&kept_interval, &end_crossing, &end_point, N, U, 1);
    if (!start_open && !no_start && overflow_at(W, true))
        trim_overflow_end(&kept_interval, &start_crossing, &start_point, V, W, 0);

    // 7, 8. Options of both ends.
    bool so[9] = {};
    bool eo[9] = {};
    const bool same_face = BLE_seg_face(U) == BLE_seg_face(W);
    if (start_crossing != nullptr)
        BLE__end_options(so, start_crossing, start_crossing, &start_point, nullptr, W, V, false, false, false);
    else
        BLE_read_blend_flags(so, V);
    // An open end with the same face fixes the way for the start: with a cliff it may not go
    // across faces, without one it may not go along edges. The open start limits the end likewise
    // further down.
    if (end_open && same_face) {
        if (U->cliff != nullptr) so[1] = false;
        else so[4] = false;
    }
    if (end_crossing != nullptr)
        BLE__end_options(eo, end_crossing, end_crossing, nullptr, &end_point, U, N, false, false, false);
    else
        BLE_read_blend_flags(eo, N);
    if (start_open) {
        if (same_face) {
            if (W->cliff != nullptr) eo[1] = false;
        } else {
            eo[4] = false;
        }
    }

    // 9. The junction reads 24 while the join runs.
    store_end_type(P->other, 24);
    store_end_type(B, 24);

    // 10, 11. Carrying the chains on.
    bool joined = false;
    // A side whose option is off is passed without a crossing, so it is not carried on and may be
    // settled instead.
    if (so[1] || eo[1])
        joined = join_segments(failure, P, B, so[1] ? start_crossing : nullptr, &start_point,
                               eo[1] ? end_crossing : nullptr, &end_point, end_open, start_open, so[7], eo[7], false);
    if (!joined && (so[4] || eo[4]))
        joined = join_segments(failure, P, B, so[4] ? start_crossing : nullptr, &start_point,
                               eo[4] ? end_crossing : nullptr, &end_point, end_open, start_open, so[7], eo[7], true);

    // 12. A cross boundary between the two ends.
    if (check && !joined && so[3] && eo[3] && (has_surface_across(start_crossing) || has_surface_across(end_crossing)))
        joined = join_by_cross_boundary(failure, P, start_crossing, end_crossing);

    // 13. The last attempt.
    if (check && !joined && so[4] && eo[4]) {
        // The last attempt drops the demand for option 7. It is limited to a side that still has
        // to be built, whose option was off, and at whose far vertex no other blend ends.
        if ((!so[7] && sole_blend_at_end(P) && no_start) || (!eo[7] && sole_blend_at_end(B->other) && no_end))
            joined = join_segments(failure, P, B, start_crossing, &start_point, end_crossing, &end_point, end_open,
                                   start_open, true, true, true);
    }

    // 14.
    if (!joined) {
        // The start crossing is preferred as the edge to blame; without any crossing the failure
        // stays unnamed.
        HALFEDGE_s* at_fault = start_crossing != nullptr ? start_crossing : end_crossing;
        if (at_fault != nullptr) name_failure(failure, as_node(at_fault->edge));
        return 3;
    }

    // 15. The partner ends must meet.
    W = P->first;
    U = B->last;
    if (W == nullptr || U == nullptr || W->other == nullptr || U->other == nullptr) return 4;
    // The two partner chains touch at the junction as well, so their ends have to lie on the two
    // halves of one edge. Without `check` a different pair is let through, but an end on an edge
    // facing a free one is not.
    HALFEDGE_s* A = seg_end_he(W->other, false);
    HALFEDGE_s* C = seg_end_he(U->other, true);
    if (A != nullptr) {
        if (C == nullptr) return 4;
        if (C != A->other && check) return 4;
    } else {
        HALFEDGE_s* ws = seg_end_he(W, true);
        HALFEDGE_s* ue = seg_end_he(U, false);
        // If both partner ends are free, this side must close the junction: at least one end free
        // as well, or the two on opposite halves of the same edge.
        const bool allowed = C == nullptr && (ws == nullptr || ue == nullptr || ue == ws->other);
        if (!allowed) return 4;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Rescue of a blend whose fbbs failed, by its neighbouring blend
// ---------------------------------------------------------------------------
//
// The rescue cuts the blend of H back to its first segment pair and
// rebuilds it as a continuation of the neighbour, or merges the two; it
// edits the temporary chains for good, and only its result is judged.

namespace {

bool has_no_point(const BLE_seg_end* r) { return r == nullptr || vector_is_null(r->pvec); }

bool blend_request_on(const HALFEDGE_s* h)
{
    const ATTRIB_DEF_s* definition = BLE_blend_attdef();
    return h != nullptr && h->edge != nullptr && definition != nullptr &&
           ASS_find_attrib(reinterpret_cast<node*>(h->edge), definition) != nullptr;
}

// Makes seg's pair the only pair of its two chains.
void keep_only_pair(BLE_segment* seg, BLE_he_data* rec)
{
    if (seg == nullptr || seg->other == nullptr || rec == nullptr || rec->other == nullptr) return;
    // Linking the pair in without neighbours on either side drops all the others from both chains.
    BLE_insert_segment_pair(seg, seg->other, rec, rec->other, nullptr, nullptr);
}

// Whether every face interval of seg's fbb that has met its face runs
// along an edge of it.
bool face_intervals_on_edges(const BLE_segment* seg)
{
    // Without an fbb there is nothing that could lie off an edge, so the answer is true. Intervals
    // that have not met their face are not held against it either.
    if (seg == nullptr || seg->fbb == nullptr) return true;
    int n = 0;
    for (const BLE_interval* iv = seg->fbb->first; iv != nullptr && n < max_chain; iv = iv->next, ++n)
        if (iv->type == BLE_in_face && iv->imp != nullptr && iv->imp->type != IFA_on_edge) return false;
    return true;
}

// The overflow checks of G's edge, then the cliff test of the rescued
// segment: a cliff blend must run along edges wherever it met its face.
int checked_result(node** failure, HALFEDGE_s* G, const BLE_segment* S)
{
    const int status = BLE__check_fbb_overflows(failure, G);
    if (status != BLE_fbb_ok) return status;
    if (S->cliff == nullptr) return BLE_fbb_ok;
    return face_intervals_on_edges(S) ? BLE_fbb_ok : BLE_fbb_failure;
}

}  // namespace

// Goes from tests that leave the chains alone, through cutting back to one pair, to ever stronger
// ways of continuing the neighbour. From the cut-back on the records stay changed even on failure,
// so after a refusal the edge's chains are not what they were.
int BLE__rescue_fbb(node** failure, HALFEDGE_s* H)
{
    if (failure != nullptr) *failure = nullptr;
    if (H == nullptr || H->other == nullptr) return BLE_fbb_failure;
    BLE_he_data* R = BLE__he_record(H);
    if (R == nullptr || R->first == nullptr || R->other == nullptr || R->last == nullptr) return BLE_fbb_failure;
    BLE_he_data* Q = R->other;
    BLE_segment* W = R->first;
    if (W->other == nullptr || Q->first == nullptr || Q->last == nullptr) return BLE_fbb_failure;

    // 2. Cliffs running into the neighbouring edges unset the vertex types.
    const bool cliff_edge = BLE_drawn_blend_type(H) == BLE_cliff_edge;
    if (!cliff_edge) {
        BLE_segment* L = R->last;
        if ((L->cliff != nullptr && L->cliff == H->forward) ||
            (L->other != nullptr && L->other->cliff != nullptr && L->other->cliff == H->other->backward))
            L->vxt = BLE_vxt_unset;
        if ((W->cliff != nullptr && W->cliff == H->backward) ||
            (W->other->cliff != nullptr && W->other->cliff == H->other->forward))
            Q->last->vxt = BLE_vxt_unset;
    }

    // 3, 4. Which blends are rescued.
    if (BLE__variable_convexity(H) || cliff_edge || W->fbb != nullptr) return BLE_fbb_failure;
    // Exactly one end of the edge must have another blend: that one is the rescuer. With none
    // there is nobody to continue, and with two the choice would be open.
    if (sole_blend_at_end(Q) == sole_blend_at_end(R)) return BLE_fbb_failure;
    int T1 = BLE_vxt_unset, T2 = BLE_vxt_unset;
    if (BLE__get_vx_type(&T1, H->other, false) != BLE_vxe_ok || BLE__get_vx_type(&T2, H, false) != BLE_vxe_ok)
        return BLE_fbb_failure;
    if (T1 == 1 || T2 == 1) return BLE_fbb_failure;

    // 5. Usable ends.
    const bool start_usable = !(has_no_point(W->start) || (W->start->he == nullptr && T1 != 19) ||
                                has_no_point(Q->last->end) || (Q->last->end->he == nullptr && T1 != 21));
    const bool end_usable = !(has_no_point(R->last->end) || (R->last->end->he == nullptr && T2 != 21) ||
                              has_no_point(Q->first->start) || (Q->first->start->he == nullptr && T2 != 19));

    // 6. Cut back to W.
    keep_only_pair(W, R);
    W->cliff = nullptr;
    W->other->cliff = nullptr;
    W->face_he = H;
    W->other->face_he = H->other;
    // With the cliffs gone and both faces back on the edge's own, the pair is as it was before any
    // carrying, and the rescue starts from there.
    BLE_reset_segment_pair(W, H, nullptr);

    // 7. The neighbour.
    const auto continues = [](int t) { return t == 19 || t == 21 || t == 23; };
    const auto mirrored = [](int t) { return t == 3 || t == 4 || t == 12 || t == 15; };
    BLE_he_data* N = nullptr;
    bool forward = false;
    bool at_start = false;
    // Types 19, 21 and 23 mark a blend that runs on, which names the neighbour directly. Without
    // one, the fallback takes the end of type 3, 4, 12 or 15. In both cases exactly one end has to
    // qualify.
    const bool fallback = !continues(T1) && !continues(T2);
    if (continues(T1) && continues(T2)) return BLE_fbb_failure;
    if (!fallback) {
        at_start = continues(T1);
        const int t = at_start ? T1 : T2;
        // The type tells on which side of the vertex the neighbour lies. With 19 at the start, for
        // example, `forward` is false, the neighbour is the record before R, its last segment lies
        // at the junction, and the near side is W itself.
        forward = t != 19;
        N = at_start ? (forward ? Q->forward : R->backward) : (forward ? R->forward : Q->backward);
    } else {
        if (mirrored(T1) == mirrored(T2)) return BLE_fbb_failure;
        at_start = mirrored(T1);
        const int t = at_start ? T1 : T2;
        forward = t == 3 || t == 15;
        N = at_start ? (forward ? Q->forward : R->backward) : (forward ? R->forward : Q->backward);
    }
    if (N == nullptr || N->he == nullptr || N->first == nullptr || N->other == nullptr) return BLE_fbb_failure;
    HALFEDGE_s* NH = N->he;
    BLE_segment* NS = forward ? N->first : N->last;
    // The neighbour continues one of the two sides of this edge. If the direction and the end
    // agree it is the partner side, and S and G are chosen so that the rest can speak of the near
    // side without further cases.
    const bool near_partner = forward == at_start;
    HALFEDGE_s* G = near_partner ? H->other : H;
    BLE_segment* S = near_partner ? W->other : W;

    // 8. Merging through a vertex of two edges.
    if (T1 == 23 || T2 == 23) {
        // A neighbour with a single pair may have been moved to another face, which is kept; one
        // with several pairs is cut back to its own halfedge.
        HALFEDGE_s* NH_reset = N->first == N->last && NS->face_he != nullptr ? NS->face_he : NH;
        // The edge is about to leave the loop, so the type of its far vertex passes to the
        // neighbour that will end there afterwards.
        if (T1 == 23) store_end_type(R->backward, T2);
        if (T2 == 23) store_end_type(Q->backward, T1);
        // The records before and after this edge are linked directly on both sides, and its own
        // two are then closed on each other. The neighbour's single pair is segmented over the
        // combined run.
        if (R->backward != nullptr && R->forward != nullptr) BLE_link_he_data(R->backward, R->forward);
        if (Q->backward != nullptr && Q->forward != nullptr) BLE_link_he_data(Q->backward, Q->forward);
        keep_only_pair(NS, N);
        BLE_reset_segment_pair(NS, NH_reset, nullptr);
        BLE_join_he_data(R, Q);
        if (segment(failure, NH, NS, 2) != BLE_fbb_ok) return BLE_fbb_failure;
        return BLE__check_fbb_overflows(failure, NH);
    }

    // 9. The neighbour's fbb at the shared end.
    BLE_boundary* neighbour_fbb = nullptr;
    node* ignored = nullptr;
    if (BLE_get_he_fbb(&neighbour_fbb, &ignored, NH, forward) != BLE_fbb_ok || neighbour_fbb == nullptr)
        return BLE_fbb_failure;
    NS = forward ? N->first : N->last;
    // The neighbour can be continued only if its end here is free. An end on a halfedge shows that
    // it has already stopped at an edge.
    if (NS == nullptr || seg_end_he(NS, forward) != nullptr) return BLE_fbb_failure;
    BLE_interval* I = forward ? neighbour_fbb->first : neighbour_fbb->last;
    if (I == nullptr) return BLE_fbb_failure;

    int status = BLE_fbb_failure;
    bool resegment = false;
    if (I->type == BLE_in_overflow) {
        // 10. An overflowing neighbour is joined.
        if (segment(failure, G->other, S->other, 1) != BLE_fbb_ok) {
            S->other->fbb = nullptr;
        } else {
            // A join takes the record that starts at the junction and reaches the other through
            // `backward`: going forward that is the neighbour's, otherwise the near side's own.
            // The flags name the side that has no fbb yet.
            status = join(failure, forward ? N : S->eph, !forward, forward, true);
            if (status == 1) status = BLE__check_fbb_overflows(failure, H);
            if (status == BLE_fbb_ok) status = check_fbbs_round_vertex(failure, forward ? Q : R);
            if (status == BLE_fbb_ok) {
                if (S->cliff == nullptr || face_intervals_on_edges(S)) return BLE_fbb_ok;
                // A cliff side that met its face off its edges is no
                // rescue; the last resort is tried as after any failure.
                status = BLE_fbb_failure;
            }
        }
    } else {
        // 11. A neighbour on a face.
        bool try_partner = false;
        const FACE_s* s_face = BLE_seg_face(S);
        const FACE_s* n_face = BLE_seg_face(NS);
        // The neighbour's face is bounded by an edge whose other side is this segment's face, so
        // the near side can move over that edge and continue on the same face as the neighbour.
        if (s_face != n_face && NS->face_he != nullptr && BLE__he_face(NS->face_he->other) == s_face) {
            S->face_he = NS->face_he;
            resegment = true;
        } else if (s_face == n_face && NS->cliff != nullptr && blend_request_on(G)) {
            HALFEDGE_s* C = NS->cliff;
            bool options[9] = {};
            const bool option_7 = BLE_read_blend_flags(options, G) && options[BLE_opt_extra];
            const double size = side_range_size(G, S);
            // The records trade places when the neighbour is H itself.
            BLE_he_data* ahead_type = NH == H ? R : Q;
            BLE_he_data* behind_type = NH == H ? Q : R;
            bool refused = false;
            // A cliff on the next edge of the same loop is taken over only with option 7 and
            // tangents that run on; the blend then runs out at the far vertex, which becomes type
            // 1. Any other cliff is accepted without these tests.
            if (C == G->forward) {
                refused = !(BLE_he_tangents_parallel(G, C->other, size, true) && option_7);
                if (!refused) store_end_type(ahead_type, 1);
            } else if (C == G->backward) {
                refused = !(BLE_he_tangents_parallel(G->other, C, size, true) && option_7);
                if (!refused) store_end_type(behind_type, 1);
            }
            if (!refused) {
                S->cliff = C;
                resegment = true;
            } else if (fallback) {
                S->cliff = nullptr;
                resegment = true;
            } else {
                try_partner = true;
            }
        } else if (s_face == n_face && fallback && NS->cliff != nullptr) {
            S->cliff = nullptr;
            resegment = true;
        } else {
            try_partner = true;
        }
        // The near side offers nothing, so the far side is tried: if the neighbour's partner may
        // go on over its end edge, the far side moves to the face reached there, provided that it
        // borders the face it has now.
        if (try_partner) {
            BLE_segment* NP = NS->other;
            HALFEDGE_s* K = seg_end_he(NP, !forward);
            if (NP != nullptr && NP->fbb != nullptr && NP->fbb->first != nullptr && K != nullptr) {
                bool options[9] = {};
                cvec point = forward ? NP->fbb->last->end : NP->fbb->first->start;
                BLE__end_options(options, K, K, forward ? nullptr : &point, forward ? &point : nullptr, NP, NH->other,
                                 true, true, false);
                BLE_he_data* k_rec = K->other != nullptr ? BLE__he_record(K->other) : nullptr;
                BLE_he_data* next_rec = k_rec == nullptr ? nullptr : (forward ? k_rec->forward : k_rec->backward);
                HALFEDGE_s* L = next_rec != nullptr ? next_rec->he : nullptr;
                if (options[1] && L != nullptr && has_surface_across(L) &&
                    BLE__he_face(L->other) == BLE_seg_face(S->other)) {
                    S->other->face_he = L;
                    status = segment(failure, G->other, S->other, 2);
                    if (status == BLE_fbb_ok) {
                        status = BLE__check_fbb_overflows(failure, G);
                        if (status == BLE_fbb_ok) return BLE_fbb_ok;
                    }
                }
            }
        }
    }
    // 12. The near side segmented again.
    if (resegment) {
        status = segment(failure, G, S, 2);
        if (status == BLE_fbb_ok) {
            status = checked_result(failure, G, S);
            if (status == BLE_fbb_ok) return BLE_fbb_ok;
        }
    }

    // 13. The last resort.
    BLE_he_data* N_other = N->other;
    BLE_he_data* beyond = forward ? N_other->forward : N_other->backward;
    HALFEDGE_s* beyond_he = beyond != nullptr ? beyond->he : nullptr;
    // The last resort changes the neighbour too, so it is held back where that blend already ends
    // properly and this one had usable ends, where its convexity varies, and in the fallback case.
    // The status found so far is returned.
    if (BLE__variable_convexity(NH) || fallback ||
        (seg_end_he(NS->other, !forward) == beyond_he && beyond_he != nullptr && start_usable && end_usable))
        return status;
    // The neighbour doesn't run over this edge, so it takes over the junction alone. Both blends
    // go back to their first pair, and this edge's pair is marked unblended, which `find_fbbs`
    // accepts as an edge without fbbs.
    if (NS->face_he == nullptr || NS->face_he->edge != H->edge) {
        const int junction_type = T1 == 23 ? T2 : (T2 == 23 ? T1 : 2);
        store_end_type(forward ? N_other : N, junction_type);
        HALFEDGE_s* reset_he = N->first != N->last ? NH : NS->face_he;
        keep_only_pair(W, R);
        BLE_segment* first = N->first;
        keep_only_pair(first, N);
        BLE_reset_segment_pair(W, H, nullptr);
        BLE_reset_segment_pair(first, reset_he, nullptr);
        W->type = W->other->type = BLE_unblended;
        if (segment(failure, NH, N->first, 2) != BLE_fbb_ok) return status;
        return BLE__check_fbb_overflows(failure, NH);
    }
    // The records round the neighbour are collected before the links change, because afterwards
    // they can't be reached from it any more.
    BLE_he_data* around[4] = {N->forward, N->backward, N_other->forward, N_other->backward};
    if (N->backward != nullptr && N->forward != nullptr) BLE_link_he_data(N->backward, N->forward);
    if (N_other->backward != nullptr && N_other->forward != nullptr) BLE_link_he_data(N_other->backward, N_other->forward);
    for (int i = 0; i < 4; ++i) {
        BLE_he_data* rec = around[i];
        if (rec == nullptr || !record_blended(rec)) continue;
        // The type has to be stored on the record that ends at the vertex: a backward record does
        // so itself, a forward one through its other.
        const bool is_forward = i == 0 || i == 2;
        store_end_type(is_forward ? rec->other : rec, 24);
    }
    // The neighbour's edge already lies under this blend, so its records are closed on each other
    // as the other edge's were in step 8. The near side then carries the whole blend, with its far
    // side moved to the edge beyond.
    BLE_join_he_data(N, N_other);
    store_end_type(at_start ? Q : R, 24);
    keep_only_pair(S, S->eph);
    BLE_reset_segment_pair(S, G, nullptr);
    if (beyond_he != nullptr) BLE_reset_segment_pair(S->other, beyond_he, S->other->cliff);
    if (segment(failure, G, S, 2) != BLE_fbb_ok) return status;
    return BLE__check_fbb_overflows(failure, G);
}
