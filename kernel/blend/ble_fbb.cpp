// The face boundary blocks (fbbs) of a blended edge and the extent of its
// blend. `BLE_get_he_fbb` hands out the fbb at one end of a halfedge's
// blend, building the fbbs of the whole edge on demand (`find_fbbs`):
// every segment is segmented, the fbbs are intersected with the faces
// (`ifa_fbbs`) until nothing changes, overflow runs are resolved, and the
// blend is carried on or joined at its two vertices. The extent helpers
// tell how far a segment's blend reaches on each side and whether a blend
// that failed is wider than a face can take.
//
// Kept true: everything here edits only the temporary blend records of
// the current frame, never the model; a failure of `find_fbbs` leaves no
// fbb on either chain of the edge; every loop over the chains is bounded
// (sweeps and intersection rounds at 100 traversals, joins at 100 rounds,
// overflow checks at three passes, chain walks by `max_chain`).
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
    std::vector<vector> out;
    const ATTRIB_DEF_s* definition = ASS_find_attdef_by_type(BLE_blend_attrib_type);
    if (edge == nullptr || definition == nullptr) return out;
    const ATTRIBUTE_s* attribute = ASS_find_attrib(reinterpret_cast<node*>(edge), definition);
    if (attribute == nullptr) return out;
    const int n = ASS_field_length(attribute, 3);
    if (n <= 0) return out;
    std::vector<double> values(static_cast<std::size_t>(3 * n));
    int count = 0;
    ASS_read_field(&count, attribute, 3, values.data());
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
    const double r0 = BLE_he_side_range(parameters, he, false, nullptr);
    const double r1 = BLE_he_side_range(parameters, he, true, nullptr);
    *r = std::fabs(r1) > std::fabs(r0) ? r1 : r0;
    const double d1 = BLE_he_side_range(parameters, he->other, true, nullptr);
    const double d0 = BLE_he_side_range(parameters, he->other, false, nullptr);
    *d = std::fabs(d0) > std::fabs(d1) ? d0 : d1;
    if (parameters->type != BLE_var_rad || seg == nullptr) return;

    double q = std::fabs(*r), p = std::fabs(*d);
    for (const vector& v : radius_vectors(he->edge)) {
        q = std::fmax(q, std::fabs(v.x));
        p = std::fmax(p, std::fabs(v.y));
    }
    const bool convex = seg->convexity == BLE_convex;
    const FACE_s* face = BLE_seg_face(seg);
    const FACE_s* partner_face = seg->other != nullptr ? BLE_seg_face(seg->other) : nullptr;
    if (convex != (face != nullptr && BLE_face_reversed(face))) q = -q;
    if (convex != (partner_face != nullptr && BLE_face_reversed(partner_face))) p = -p;
    if (!(q * *r < -RES_linear()) && !(p * *d < -RES_linear())) {
        *r = q;
        *d = p;
    }
}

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
constexpr int max_traversals = 100;
constexpr int max_join_rounds = 100;
constexpr int max_chain = 100000;

BLE_fbb_segment_fn segment_seam = nullptr;
BLE_fbb_intersect_fn intersect_seam = nullptr;
BLE_fbb_join_fn join_seam = nullptr;

int segment(node** failure, HALFEDGE_s* he, BLE_segment* seg, int mode)
{
    return segment_seam != nullptr ? segment_seam(failure, he, seg, mode) : BLE__segment_fbb(failure, he, seg, mode);
}

int intersect(node** failure, bool* changed, HALFEDGE_s* he, BLE_segment* seg, BLE_boundary* fbb)
{
    return intersect_seam != nullptr ? intersect_seam(failure, changed, he, seg, fbb)
                                     : BLE__intersect_fbb_intervals(failure, changed, he, seg, fbb);
}

int join(node** failure, BLE_he_data* record, bool no_start, bool no_end, bool check)
{
    return join_seam != nullptr ? join_seam(failure, record, no_start, no_end, check)
                                : join_fbbs_at_vertex(failure, record, no_start, no_end, check);
}

void name_failure(node** failure, node* entity)
{
    if (failure != nullptr && *failure == nullptr) *failure = entity;
}

node* as_node(void* p) { return static_cast<node*>(p); }

// The halfedge that owns the chain holding seg.
HALFEDGE_s* chain_halfedge(const BLE_segment* seg, HALFEDGE_s* fallback)
{
    return seg->eph != nullptr && seg->eph->he != nullptr ? seg->eph->he : fallback;
}

BLE_segment* last_of_chain(BLE_segment* seg)
{
    for (int n = 0; seg != nullptr && seg->next != nullptr && n < max_chain; ++n) seg = seg->next;
    return seg;
}

// Clears the fbb of every segment of the record's chain and of each partner.
void clear_fbbs(BLE_he_data* record)
{
    if (record == nullptr) return;
    int n = 0;
    for (BLE_segment* s = record->first; s != nullptr && n < max_chain; s = s->next, ++n) {
        s->fbb = nullptr;
        if (s->other != nullptr) s->other->fbb = nullptr;
    }
}

int vertex_type_at_end(HALFEDGE_s* he)
{
    int type = BLE_vxt_unset;
    if (BLE__get_vx_type(&type, he, false) != BLE_vxe_ok) return BLE_vxt_unset;
    return type;
}

bool all_overflow_from(const BLE_interval* iv, bool backward)
{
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
    return name_crossing(failure, G, before, after) ? BLE_fbb_x_edge : BLE_fbb_failure;
}

// One side's walk of an overflow pass.
int check_side(node** failure, HALFEDGE_s* G, int pass, bool* changed, bool* unresolved)
{
    BLE_he_data* C = BLE__he_record(G);
    if (C == nullptr || C->first == nullptr) return BLE_fbb_ok;
    BLE_parameters parameters{};
    BLE_he_blend_parameters(&parameters, G);
    const int end_type = vertex_type_at_end(G);

    BLE_interval* before = nullptr;
    BLE_segment* before_seg = nullptr;
    bool run_open = false;
    if (end_type == 22) {
        BLE_segment* s = last_of_chain(C->first);
        BLE_interval* iv = s != nullptr && s->fbb != nullptr ? s->fbb->last : nullptr;
        run_open = iv != nullptr && iv->type == BLE_in_overflow;
        for (int n = 0; s != nullptr && n < max_chain; ++n) {
            while (iv != nullptr && iv->type == BLE_in_overflow) iv = iv->previous;
            if (iv != nullptr) break;
            s = s->previous;
            iv = s != nullptr && s->fbb != nullptr ? s->fbb->last : nullptr;
        }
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
            run_open = false;
            BLE_interval* after = iv;
            int X = 0, Y = 0;
            bool x_cross = false, y_cross = false;
            if (!classify_overflow_end(&X, &x_cross, before_seg, before, 0, &parameters, G) ||
                !classify_overflow_end(&Y, &y_cross, cur, after, 1, &parameters, G))
                return crossing_failure(failure, G, before, after);
            if (pass == 2) {
                *unresolved = true;
            } else if (X == 2 && Y == 2) {
                bool closed = false;
                if (end_type == 22 && before_seg == cur && cur->previous == nullptr && cur->next == nullptr) {
                    closed = true;
                    BLE_boundary* fbb = cur->fbb;
                    if (after != fbb->first) {
                        fbb->last->next = fbb->first;
                        fbb->first->previous = fbb->last;
                        fbb->last = after->previous;
                        fbb->last->next = nullptr;
                        after->previous = nullptr;
                        fbb->first = after;
                    }
                    HALFEDGE_s* h = after->imp != nullptr ? BLE_interval_end_halfedge(after->imp, G, false) : nullptr;
                    double tol = cur->tolerance;
                    if (after->imp != nullptr && after->imp->lower != nullptr) tol = after->imp->lower->tolerance;
                    const vector point = after->start.pvec;
                    BLE_set_seg_end(cur, h != nullptr ? h->other : nullptr, point, tol, true);
                    BLE_set_seg_end(cur, h, point, tol, false);
                    BLE_move_seg_ends_to_point(cur, point);
                }
                if (before_seg != cur || before->imp == nullptr || after->imp == nullptr) return BLE_fbb_failure;
                BLE_segment* next_seg = nullptr;
                BLE_interval* next_iv = nullptr;
                if (!BLE__overlap(&next_seg, &next_iv, failure, G, cur, before, after, before->imp, after->imp,
                                  closed) ||
                    next_seg == nullptr || next_iv == nullptr)
                    return crossing_failure(failure, G, before, after);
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
                if (X != Y && !y_cross) return crossing_failure(failure, G, before, after);
                if (X != 3) *unresolved = true;
            } else {
                if (!y_cross) return crossing_failure(failure, G, before, after);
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
    if (rec == nullptr || rec->forward == nullptr) return nullptr;
    return rec->forward->other;
}

bool record_blended(const BLE_he_data* rec) { return rec != nullptr && rec->he != nullptr && BLE_he_is_blended(rec->he); }

}  // namespace

void BLE__set_fbb_seams(BLE_fbb_segment_fn segment_fn, BLE_fbb_intersect_fn intersect_fn, BLE_fbb_join_fn join_fn)
{
    segment_seam = segment_fn;
    intersect_seam = intersect_fn;
    join_seam = join_fn;
}

int BLE_get_he_fbb(BLE_boundary** fbb, node** failure, HALFEDGE_s* he, bool at_start)
{
    if (failure != nullptr) *failure = nullptr;
    if (fbb != nullptr) *fbb = nullptr;
    BLE_he_data* record = BLE__he_record(he);
    if (record == nullptr || record->first == nullptr || record->first->fbb == nullptr) {
        const int status = find_fbbs(failure, he);
        if (status != BLE_fbb_ok) return status;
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
            bool note = S->previous == nullptr && S->next == nullptr && BLE_seg_on_he_faces(S, hS);
            traversal = true;
            int status = segment(failure, hS, S, 1);
            const bool first_failed = status != BLE_fbb_ok;
            if (!first_failed) note = note && !BLE_seg_on_he_faces(S, hS);
            else S->fbb = nullptr;
            status = segment(failure, hP, P, 1);
            if (first_failed && status == BLE_fbb_ok) status = segment(failure, hS, S, 1);
            if (status != BLE_fbb_ok && note) {
                BLE_reset_segment_pair(S, hS, nullptr);
                P->cliff = nullptr;
                P->face_he = hP;
                BLE_insert_segment_pair(S, P, BLE__he_record(hS), BLE__he_record(hP), nullptr, nullptr);
                status = segment(failure, hP, P, 2);
            }
            if (status != BLE_fbb_ok) {
                S->fbb = nullptr;
                P->fbb = nullptr;
                return status;
            }
        }
        side_changed[side] = traversal;
        traversal = false;
        if (!side_changed[0] && !side_changed[1]) return BLE_fbb_ok;
        if (last == nullptr || last->other == nullptr) return BLE_fbb_failure;
        S = last->other;
        side = 1 - side;
    }
    return BLE_fbb_failure;
}

// The record halfedge found by turning round a vertex from `from` until a
// record with a blended edge is met or `stop` is reached.
BLE_he_data* first_blended_round(BLE_he_data* from, BLE_he_data* stop)
{
    BLE_he_data* rec = from;
    for (int n = 0; rec != nullptr && n < max_chain; ++n) {
        BLE_he_data* f = rec->forward;
        if (f == nullptr) return nullptr;
        if (f == stop || record_blended(f)) return f;
        rec = f->other;
        if (rec == stop) return rec;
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
    BLE_he_data* own = at_start ? Q : R;     // the record whose end lies at this vertex
    BLE_he_data* across = at_start ? R : Q;  // the record of the other side
    HALFEDGE_s* own_he = at_start ? H->other : H;
    HALFEDGE_s* across_he = at_start ? H : H->other;
    int result = 2;
    switch (type) {
    case 2:
    case 6:
    case 10:
    case 14: {
        BLE_segment* S = at_start ? (R->first != nullptr ? R->first->other : nullptr) : last_of_chain(R->first);
        if (S == nullptr) return BLE_fbb_failure;
        result = extend_fbb(failure, own_he, S, type);
        if (result == 3) return BLE_fbb_failure;
        break;
    }
    case 3:
    case 15:
    case 21: {
        BLE_he_data* J = own->forward != nullptr ? own->forward->other : nullptr;
        if (J == nullptr || J->he == nullptr) return BLE_fbb_failure;
        result = meet_fbbs_at_vertex(failure, J->he, across_he, vertex_type_at_end(J->he));
        if (result == 3) return BLE_fbb_failure;
        if (type == 21) *join_record = J;
        break;
    }
    case 4:
    case 12:
    case 19: {
        BLE_he_data* back = across->backward != nullptr ? across->backward->other : nullptr;
        if (back == nullptr || back->he == nullptr) return BLE_fbb_failure;
        result = meet_fbbs_at_vertex(failure, own_he, back->he, vertex_type_at_end(own_he));
        if (result == 3) return BLE_fbb_failure;
        if (type == 19) *join_record = own;
        break;
    }
    case 23:
        *join_record = own;
        break;
    case 24:
    case 25: {
        BLE_he_data* found = first_blended_round(own, own);
        if (found == nullptr || found->he == nullptr) return BLE_fbb_failure;
        if (own->forward != nullptr && record_blended(own->forward)) {
            result = meet_fbbs_at_vertex(failure, found->he, across_he, type);
        } else {
            if (found->other == nullptr || found->other->he == nullptr) return BLE_fbb_failure;
            result = meet_fbbs_at_vertex(failure, own_he, found->other->he, type);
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
    if (result == 1) return recheck(failure, H, own);
    return BLE_fbb_ok;
}

// Step 7 for one end: the continuation joins on K, at most 100 rounds.
int continuation_joins(node** failure, HALFEDGE_s* H, BLE_he_data* K, BLE_he_data* round, int type)
{
    BLE_he_data* target = K->other;
    bool extra_done = false;
    for (int rounds = 0; target != nullptr; ++rounds) {
        if (rounds >= max_join_rounds) return BLE_fbb_failure;
        const int result = join(failure, target, false, false, true);
        if (result == 3) return BLE_fbb_x_edge;
        if (result == 4) return BLE_fbb_failure;
        if (result == 1) {
            const int status = recheck(failure, H, round);
            if (status != BLE_fbb_ok) return status;
            continue;
        }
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

int find_fbbs(node** failure, HALFEDGE_s* H)
{
    constexpr const char* routine = "find_fbbs";
    if (H == nullptr || H->other == nullptr) return BLE_fbb_failure;
    BLE_he_data* R = BLE__he_record(H);
    if (R == nullptr || R->first == nullptr) {
        BLE_parameters parameters{};
        const int status = BLE_he_blend_parameters(&parameters, H);
        R = BLE__he_record(H);
        if (R == nullptr || R->first == nullptr) return status == BLE_fp_no_blend ? BLE_fbb_unblended : BLE_fbb_failure;
    }
    const int convexity = BLE_get_he_convexity(H, false);
    if (R->first->next == nullptr && R->first->type == BLE_unblended) return BLE_fbb_ok;
    if (convexity != BLE_convex && convexity != BLE_concave) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "Failed to get convexity of halfedge $BLE_convexity_enum", convexity);
        return BLE_fbb_failure;
    }

    int status = segmentation_sweep(failure, H, R);
    BLE_he_data* Q = R->other;
    const int start_type = vertex_type_at_end(H->other);
    const int end_type = vertex_type_at_end(H);
    if (status == BLE_fbb_ok && start_type == 29) status = BLE__resolve_vertex_fbbs(failure, H->other);
    if (status == BLE_fbb_ok && end_type == 29 && H->vertex != H->other->vertex)
        status = BLE__resolve_vertex_fbbs(failure, H);
    if (status == BLE_fbb_ok) status = BLE__check_fbb_overflows(failure, H);

    BLE_he_data* join_start = nullptr;
    BLE_he_data* join_end = nullptr;
    if (status == BLE_fbb_ok && Q != nullptr) status = settle_vertex(failure, H, R, Q, start_type, true, &join_start);
    if (status == BLE_fbb_ok && Q != nullptr) status = settle_vertex(failure, H, R, Q, end_type, false, &join_end);
    if (status == BLE_fbb_ok && join_start != nullptr)
        status = continuation_joins(failure, H, join_start, Q, start_type);
    if (status == BLE_fbb_ok && join_end != nullptr) status = continuation_joins(failure, H, join_end, R, end_type);
    if (status == BLE_fbb_ok && (start_type == 1 || end_type == 1)) drop_degenerate_pairs(failure, H);

    if (status != BLE_fbb_ok) clear_fbbs(BLE__he_record(H));
    return status;
}

int ifa_fbbs(node** failure, HALFEDGE_s* H)
{
    constexpr const char* routine = "ifa_fbbs";
    if (H == nullptr || H->edge == nullptr) return BLE_fbb_failure;
    HALFEDGE_s* E = H->edge->halfedge;
    BLE_he_data* record = BLE__he_record(E);
    if (record == nullptr || record->first == nullptr) return BLE_fbb_failure;
    bool side_changed[2] = {true, true};
    int side = 0;
    BLE_segment* S = record->first;
    for (int walks = 0; walks < 2 * max_traversals; ++walks) {
        bool traversal = false;
        BLE_segment* last = S;
        HALFEDGE_s* current = side == 0 ? E : E->other;
        for (int n = 0; S != nullptr && n < max_chain; ++n, S = S->next) {
            last = S;
            if (S->fbb == nullptr) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Cannot find fbb");
                return BLE_fbb_failure;
            }
            int status = intersect(failure, &traversal, chain_halfedge(S, current), S, S->fbb);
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

int BLE__check_fbb_overflows(node** failure, HALFEDGE_s* H)
{
    int status = ifa_fbbs(failure, H);
    if (status != BLE_fbb_ok) return status;
    bool unresolved = false;
    bool changed = true;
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

bool classify_overflow_end(int* klass, bool* crossing, BLE_segment* seg, BLE_interval* interval, int side,
                           const BLE_parameters* parameters, HALFEDGE_s* he)
{
    *crossing = false;
    if (interval->type == BLE_in_overflow) {
        *klass = 1;
        return true;
    }
    *klass = 2;
    const vector point = side == 0 ? interval->end.pvec : interval->start.pvec;
    vector across = null_vector;
    BLE_interval* A = nullptr;
    BLE_interval* B = nullptr;
    if (!BLE__partner_intervals(&across, &A, &B, he, seg, point, nullptr, parameters) || A == nullptr) return true;
    if (B == nullptr) B = A;
    const bool a_over = A->type == BLE_in_overflow;
    const bool b_over = B->type == BLE_in_overflow;
    if (A != B && a_over != b_over) {
        *crossing = true;
        return !((side == 1 && a_over) || (side == 0 && !a_over));
    }
    if (!a_over) return true;
    *klass = 1;
    if (seg->next == nullptr && all_overflow_from(A, true)) *klass = 3;
    if (seg->previous == nullptr && *klass == 1 && all_overflow_from(A, false)) *klass = 3;
    return true;
}

int check_fbbs_round_vertex(node** failure, BLE_he_data* K)
{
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
    auto degenerate = [](const BLE_boundary* b) {
        return b != nullptr && b->type == BLE_degen_bound && b->first != nullptr && b->last != nullptr;
    };
    BLE_segment* S = own->first;
    for (int n = 0; S != nullptr && n < max_chain; ++n) {
        BLE_segment* next = S->next;
        BLE_segment* P = S->other;
        const bool only = S->previous == nullptr && S->next == nullptr;
        if (!only && P != nullptr && degenerate(S->fbb) && degenerate(P->fbb) &&
            BLE__coincide(S->fbb->last->end.pvec, P->fbb->first->start.pvec, RES_linear()) &&
            BLE__coincide(S->fbb->first->start.pvec, P->fbb->last->end.pvec, RES_linear())) {
            if (S->previous != nullptr) S->previous->next = S->next;
            if (S->next != nullptr) S->next->previous = S->previous;
            if (P->previous != nullptr) P->previous->next = P->next;
            if (P->next != nullptr) P->next->previous = P->previous;
            if (own->last == S) {
                own->last = S->previous;
                other->first = P->next;
                if (own->last != nullptr) own->last->vxt = S->vxt;
            }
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
    for (int i = 0; i < 9; ++i) options[i] = false;
    return BLE__end_options(options, first, current, start, end, seg, he, false, false, false) &&
           carry_allowed(options);
}

// Cuts the chain of seg's record beyond seg (after it at side 0, before it
// at side 1), the partner chain likewise.
void cut_beyond(BLE_segment* seg, int side)
{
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
    if (seg->eph == nullptr || seg->other == nullptr || seg->other->eph == nullptr) return;
    BLE_insert_segment_pair(seg, seg->other, seg->eph, seg->other->eph, seg->previous, seg->next);
}

// The halfedge reached from `current` by stepping to the next record in
// the direction of the walk, passing over vertices with exactly two
// records round them but not past `limit`.
HALFEDGE_s* step_along(HALFEDGE_s* current, HALFEDGE_s* limit, bool backward)
{
    BLE_he_data* rec = BLE__he_record(current);
    for (int n = 0; rec != nullptr && n < max_chain; ++n) {
        BLE_he_data* next = backward ? rec->backward : rec->forward;
        if (next == nullptr) return nullptr;
        rec = next;
        if (rec->he == limit || BLE_count_he_data_round_vertex(rec, !backward) != 2) return rec->he;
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
            if (G == F) return G;
            break;
        }
        passed = G;
        G = backward ? G->backward : G->forward;
    }
    if (passed == nullptr) return nullptr;
    if (backward) ask_options(options, F, passed, nullptr, point, seg, he);
    else ask_options(options, passed, F, point, nullptr, seg, he);
    return passed;
}

}  // namespace

BLE_segment* BLE__extend_segment_pair(bool* extended, node** failure, HALFEDGE_s* H, BLE_segment* S, HALFEDGE_s* F,
                                      HALFEDGE_s* L, bool option_1, int side, BLE_he_data* neighbour,
                                      BLE_seg_end* end_record)
{
    *extended = false;
    BLE_segment* saved = BLE_copy_segment_pair(nullptr, S);
    const bool backward = side == 0;
    HALFEDGE_s* beyond_L = backward ? L->backward : L->forward;
    BLE_segment* added[max_traversals * 10];
    int n_added = 0;
    BLE_segment* C = S;
    HALFEDGE_s* current = F;
    bool made_all = true;
    for (int n = 0; current != nullptr && n < max_traversals * 10; ++n) {
        const bool first = C == S;
        BLE_interval* last_iv = first && side == 0 && C->fbb != nullptr ? C->fbb->last : nullptr;
        BLE_interval* first_iv = first && side == 1 && C->fbb != nullptr ? C->fbb->first : nullptr;
        vector end_point = last_iv != nullptr ? last_iv->end.pvec : null_vector;
        vector start_point = first_iv != nullptr ? first_iv->start.pvec : null_vector;
        const double end_tol = last_iv != nullptr && C->end != nullptr ? C->end->tol : NULL_DOUBLE;
        const double start_tol = first_iv != nullptr && C->start != nullptr ? C->start->tol : NULL_DOUBLE;
        HALFEDGE_s* face_he = option_1 ? current->other : C->face_he;
        HALFEDGE_s* edge_he = option_1 ? nullptr : current;
        const bool ok = BLE__add_segment_on_halfedge(failure, side == 0 ? C : nullptr, side == 1 ? C : nullptr,
                                                     current, last_iv, first_iv, end_point, end_tol, start_point,
                                                     start_tol, face_he, edge_he);
        BLE_segment* fresh = ok ? (side == 0 ? C->next : C->previous) : nullptr;
        if (fresh == nullptr) {
            if (C == S) BLE_copy_segment_pair(S, saved);
            else cut_beyond(C, side);
            relink(C);
            made_all = false;
            break;
        }
        added[n_added++] = fresh;
        C = fresh;
        current = step_along(current, L, backward);
        if (current == nullptr || current == beyond_L || current == L) {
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
            if (end_record != nullptr) BLE_set_seg_end(C, end_record->he, end_record->pvec, end_record->tol, side == 1);
            break;
        }
    }
    (void)made_all;

    BLE_segment* reached = S;
    for (int i = 0; i < n_added; ++i) {
        if (BLE__segment_fbb(failure, H, added[i], 2) != BLE_fbb_ok) {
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

int extend_fbb(node** failure, HALFEDGE_s* H, BLE_segment* S, int vertex_type)
{
    constexpr const char* routine = "extend_fbb";
    BLE_segment* P = S != nullptr ? S->other : nullptr;
    if (S == nullptr || P == nullptr || S->fbb == nullptr || P->fbb == nullptr) return 3;
    bool replaced = false;
    bool options[9] = {};

    // The end of S.
    HALFEDGE_s* A = S->end != nullptr ? S->end->he : nullptr;
    if (A != nullptr && A != H->forward && S->fbb->last != nullptr && S->fbb->last->start.curve != nullptr) {
        HALFEDGE_s* limit = H;
        {
            BLE_he_data* rec = BLE__he_record(H);
            for (int n = 0; rec != nullptr && n < max_chain; ++n) {
                BLE_he_data* f = rec->forward;
                if (f == nullptr) break;
                rec = f;
                if (rec->he == H || rec->he == A || BLE_count_he_data_round_vertex(rec, true) != 2) break;
            }
            if (rec != nullptr) limit = rec->he;
        }
        const bool on_own_face = BLE_seg_face(S) == BLE__he_face(H);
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
                if (!on_own_face) {
                    if (Fh == L) options[1] = false;
                    Fh = Fh->backward;
                    options[4] = false;
                }
                if (Fh != nullptr && carry_allowed(options)) {
                    bool extended = false;
                    BLE_segment* reached =
                        BLE__extend_segment_pair(&extended, failure, H, S, Fh, L, options[1], 0, nullptr, nullptr);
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
                if (!on_own_face) {
                    if (Fh == L) options[1] = false;
                    Fh = Fh->forward;
                    options[4] = false;
                }
                if (Fh != nullptr && carry_allowed(options)) {
                    bool extended = false;
                    BLE_segment* reached =
                        BLE__extend_segment_pair(&extended, failure, Ho, P, Fh, L, options[1], 1, nullptr, nullptr);
                    if (reached != P) replaced = true;
                    P = reached;
                    S = P->other;
                }
            }
        }
    }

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
    if (crossing_point != nullptr) *crossing_point = cvec{nullptr, null_vector, NULL_DOUBLE};
    BLE_boundary* fbb = seg != nullptr ? seg->fbb : nullptr;
    if (fbb == nullptr) return;
    BLE_interval* iv = side == 0 ? fbb->first : fbb->last;
    for (int n = 0; iv != nullptr && iv->type == BLE_in_overflow && n < max_chain; ++n)
        iv = side == 0 ? iv->next : iv->previous;
    if (iv == nullptr || iv->type == BLE_in_overflow || iv->imp == nullptr) return;

    if (side == 0) {
        fbb->first = iv;
        iv->previous = nullptr;
    } else {
        fbb->last = iv;
        iv->next = nullptr;
    }
    *interval = iv;
    IFA_e* end = side == 0 ? iv->imp->lower : iv->imp->upper;
    HALFEDGE_s* h = BLE_interval_end_halfedge(iv->imp, he, side == 1);
    *crossing = h;
    if (end != nullptr && crossing_point != nullptr) *crossing_point = end->edge_cvec;
    if (h == nullptr || end == nullptr) return;
    BLE_seg_end* record = side == 0 ? seg->start : seg->end;
    double tol = record != nullptr ? record->tol : NULL_DOUBLE;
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

BLE_junction_end* make_end_record(HALFEDGE_s* H, BLE_segment* S, bool end_cap, bool start_cap)
{
    BLE_segment* P = S->other;
    BLE_junction_end* X = BLE__new_vertex_work_record();
    X->faces = BLE__new_face_pair_record(BLE_seg_face(S), P != nullptr ? BLE_seg_face(P) : nullptr);
    int type = BLE_he_blend_type(H);
    if (type == BLE_chamfer) type = BLE_var_rad;
    if (type == BLE_cliff_edge) type = BLE_exact_rb;
    X->faces->type = type;
    BLE_segment* sides[2] = {S, P};
    for (int i = 0; i < 2; ++i) {
        BLE_segment* s = sides[i];
        if (s == nullptr) continue;
        X->faces->cliff[i] = s->cliff;
        X->faces->cliff_flag[i] = s->cliff != nullptr;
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
        const vector end = P->fbb->last->end.pvec;
        vector across = null_vector;
        if (BLE_seg_cross_curve(nullptr, &across, H->other, P, end, parameters, false, false, true, NULL_DOUBLE) &&
            !vector_is_null(across))
            X->cap[0] = make_cap(end, across, nullptr, X->tolerance);
    }
    X->cap[1] = S->febb;
    if (start_cap && X->cap[1] == nullptr && P != nullptr && P->fbb != nullptr && P->fbb->first != nullptr) {
        const vector start = P->fbb->first->start.pvec;
        vector across = null_vector;
        if (BLE_seg_cross_curve(nullptr, &across, H->other, P, start, parameters, false, false, true, NULL_DOUBLE) &&
            !vector_is_null(across))
            X->cap[1] = make_cap(across, start, nullptr, X->tolerance);
    }
    return X;
}

void BLE__relabel_cross_boundary(BLE_boundary* cross)
{
    if (cross == nullptr) return;
    BLE_interval* previous = nullptr;
    int n = 0;
    for (BLE_interval* iv = cross->first; iv != nullptr && n < max_chain; iv = iv->next, ++n) {
        if (iv->type == BLE_in_face_ext) iv->type = BLE_side_face_ext;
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
    for (BLE_interval* iv = cross->first; iv != nullptr && m < max_chain; iv = iv->next, ++m) iv->imprint = nullptr;
}

// ---------------------------------------------------------------------------
// Capping an overflowing blend end
// ---------------------------------------------------------------------------

namespace {

FACE_s* face_of(const HALFEDGE_s* he) { return he != nullptr ? BLE__he_face(he) : nullptr; }
node* surface_of(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }
bool face_reversed(const FACE_s* face) { return face != nullptr && BLE_face_reversed(face); }

// Takes every interval of `from` into `owner`.
void adopt_intervals(BLE_boundary* from, BLE_boundary* owner)
{
    int n = 0;
    for (BLE_interval* iv = from->first; iv != nullptr && n < max_chain; iv = iv->next, ++n) iv->owner = owner;
}

// The failed cap: S's pair as it was after the trim, C's edge at fault.
int cap_not_made(node** failure, BLE_segment* S, BLE_segment* saved, HALFEDGE_s* C)
{
    BLE_copy_segment_pair(S, saved);
    relink(S);
    name_failure(failure, as_node(C->edge));
    return 3;
}

}  // namespace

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
    if (!allowed || !options[3] || C->other == nullptr || surface_of(face_of(C->other)) == nullptr) {
        name_failure(failure, as_node(C->edge));
        return 3;
    }

    // 4. Prepare.
    BLE_junction_end* X = make_end_record(H, S, true, false);
    BLE_junction_link* link = BLE__new_link_record();
    link->first = link->second = X;
    BLE_boundary* cross = BLE_create_boundary();
    LIST_s* scratch = LIS_create(LIS_pointer_type, LIS_temporary);
    BLE_segment* saved = BLE_copy_segment_pair(nullptr, S);
    BLE_parameters parameters{};
    BLE_he_blend_parameters(&parameters, H);
    double r = 0, d = 0;
    BLE__seg_side_ranges(&r, &d, H, S, &parameters);
    const double range = std::fmax(std::fabs(r), std::fabs(d));
    double tol = X->tolerance;
    if (C->edge != nullptr && C->edge->tolerance != NULL_DOUBLE && (tol == NULL_DOUBLE || C->edge->tolerance > tol))
        tol = C->edge->tolerance;
    const vector P = side == 0 ? S->fbb->first->start.pvec : S->fbb->last->end.pvec;
    const int c_convexity = BLE_get_he_convexity(C, false);
    HALFEDGE_s* turn = c_convexity != S->convexity && c_convexity != BLE_tangent ? C->other : nullptr;
    const bool not_convex = S->convexity != BLE_convex;

    // 5. The cross boundary over the face beyond C.
    BLE_interval* returned = nullptr;
    const int status = BLE__febb_boundary(cross, scratch, &returned, P, face_of(C->other), tol, X, side, not_convex,
                                          nullptr, false, nullptr, X->tolerance, side == 0 ? 2 : 1, turn, range);
    const bool built = returned != nullptr && cross->first != nullptr &&
                       ((side == 0 && status == 4 && returned->next == nullptr) ||
                        (side == 1 && status == 5 && returned->previous == nullptr));
    if (!built) return cap_not_made(failure, S, saved, C);

    tol = returned->tolerance;
    BLE__relabel_cross_boundary(cross);
    adopt_intervals(cross, S->fbb);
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
    const double on_tol = RES_is_within_half_precision(0.5 * tol) ? RES_session_linear() : tol;
    cvec moved{};
    if (returned->start.curve == nullptr || !COI_pvec_curve_apprx(&moved, new_end, returned->start.curve, on_tol, false))
        return cap_not_made(failure, S, saved, C);
    moved.t = NULL_DOUBLE;
    QCU_parameterise_cvec(&moved, 0);
    if (side == 0) returned->end = moved;
    else returned->start = moved;

    // The xbb from the vertex at this end over the face of H's loop.
    BLE_boundary* xbb = BLE_create_boundary();
    const VERTEX_s* V = side == 0 ? BLE__far_vertex(H) : H->vertex;
    if (V == nullptr || V->point == nullptr) return cap_not_made(failure, S, saved, C);
    const double v_tol = V->tolerance != NULL_DOUBLE ? V->tolerance : 0.5 * RES_session_linear();
    BLE_interval* s_end = side == 0 ? S->fbb->first : S->fbb->last;
    FACE_s* returned_face = returned->face;
    BLE_interval* x_returned = nullptr;
    if (BLE__febb_boundary(xbb, scratch, &x_returned, V->point->pvec, face_of(H), v_tol, X, side == 0 ? 1 : 0,
                           not_convex, surface_of(returned_face), face_reversed(returned_face), s_end->face,
                           X->tolerance, 0, turn, range) != 1 ||
        xbb->first == nullptr)
        return cap_not_made(failure, S, saved, C);

    // Close the xbb against S's fbb.
    bool swap = face_reversed(returned_face) != face_reversed(s_end->face);
    if ((S->convexity == BLE_concave && turn != nullptr) || (S->convexity != BLE_concave && turn == nullptr))
        swap = !swap;
    BLE_cvec* cs = nullptr;
    BLE_cvec* ce = nullptr;
    int made;
    if (side == 0) {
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
    if (made == 1) {
        const int type = s_end->type == BLE_side_face_ext ? BLE_in_face_ext : s_end->type;
        BLE_add_interval(xbb, cs, ce, nullptr, nullptr, type, nullptr, s_end->face, X->tolerance, side == 1);
    }
    int n = 0;
    for (BLE_interval* iv = xbb->first; iv != nullptr && n < max_chain; iv = iv->next, ++n) {
        iv->imprint = nullptr;
        iv->owner = xbb;
    }
    if (side == 0) {
        if (S->other != nullptr) S->other->xbb = xbb;
    } else {
        S->xbb = xbb;
    }
    return 1;
}
