// The ends of a segment's face boundary block: where its blend boundary
// starts or stops on its face, the halfedge of the face it stops on and the
// tolerance of that point. An end is taken, in order, from the adjoining
// segment, the cliffs of the pair, the partner's fbb, and only then from
// the end case of the vertex type. The end cases share the meeting point
// of two end sides (`find_end_pt`), its start estimate and the overflow
// trial (`find_oflow_pt`).
//
// Kept true: the three outputs are cleared on entry and written together
// only with status 1 (an end case may have written them before failing);
// the only lasting changes of `find_end_pt` are to the met and missed lists
// of side 1's segment; end sides live in the current temporary frame; an
// overflow trial leaves the pair re-hung and its caller restores it.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <utility>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FBB_START";

// Null means the library routine. `make_cross` reads this pointer on each call, so a replacement
// takes effect at once for the cross curves built through it. The helpers that go through
// `BLE_seg_cross_curve` do not consult it here.
BLE_cross_curve_fn cross_curve_seam = nullptr;

bool make_cross(node** C, vector* Q, FACE_s* F1, FACE_s* F2, vector P, bool flip, bool make, double r1, double r2,
                bool chamfer, bool find, node* cliff1, node* cliff2)
{
    BLE_cross_curve_fn fn = cross_curve_seam != nullptr ? cross_curve_seam : &BLE_make_cross_curve;
    return fn(C, Q, F1, F2, P, flip, make, r1, r2, chamfer, find, cliff1, cliff2);
}

node* face_surface(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }

// The meeting routines take their pieces by plain pointers and only read
// them.
cvec* writable(const cvec* c) { return const_cast<cvec*>(c); }

}  // namespace

// The replacement stays in force until the next call, and passing null brings
// `BLE_make_cross_curve` back. Whoever installs one has to reset it, since the pointer is shared
// by all callers in the process.
void BLE__set_fbb_cross_curve_seam(BLE_cross_curve_fn fn) { cross_curve_seam = fn; }

// ---------------------------------------------------------------------------
// Vertices and tolerances at an end
// ---------------------------------------------------------------------------

VERTEX_s* BLE__far_vertex(const HALFEDGE_s* he)
{
    // Nothing is searched here: the edge's first halfedge is taken to be its '+' one, and a
    // halfedge's `vertex` to be where it ends. For a '+' halfedge the start is therefore where the
    // first one's other ends, and for a '-' halfedge it is where the first one itself ends. A
    // missing link gives null, which callers must expect.
    if (he == nullptr || he->edge == nullptr || he->edge->halfedge == nullptr) return nullptr;
    HALFEDGE_s* first = he->edge->halfedge;
    if (he->sense == '+') return first->other != nullptr ? first->other->vertex : nullptr;
    return first->vertex;
}

// A halfedge stores the vertex it runs to, so the end is read directly while the start has to be
// found across the edge.
VERTEX_s* BLE__vertex_at_end(const HALFEDGE_s* he, bool at_start)
{
    if (he == nullptr) return nullptr;
    return at_start ? BLE__far_vertex(he) : he->vertex;
}

double BLE__vertex_test_tolerance(const VERTEX_s* v)
{
    // The fallback is half the session's linear resolution, and it serves a null vertex as well as
    // one without its own tolerance. Callers can therefore pass a vertex they have not checked.
    return v != nullptr && v->tolerance != NULL_DOUBLE ? v->tolerance : 0.5 * RES_session_linear();
}

// ---------------------------------------------------------------------------
// Start and end of an fbb
// ---------------------------------------------------------------------------

namespace {

// The variable boundary curve's end serves when the segment is variable
// without a bound surface and the caller has the curve.
bool variable_curve_end_applies(int blend_type, const BLE_segment* seg, const bounded_curve* var_curve)
{
    return blend_type == BLE_var_rad && seg->bound == nullptr && var_curve != nullptr && var_curve->start != nullptr &&
           var_curve->end != nullptr;
}

// Call this only after `variable_curve_end_applies` has said yes, because the curve's ends are
// dereferenced unchecked. A segment without a tolerance gives 0.0 and not `NULL_DOUBLE`, so the
// result here is an actual number, unlike the ends copied from an fbb record that may be absent.
int variable_curve_end(vector* P, HALFEDGE_s** end_he, double* tol, const BLE_segment* seg,
                       const bounded_curve* var_curve, bool at_start)
{
    *P = at_start ? var_curve->start->pvec : var_curve->end->pvec;
    *end_he = nullptr;
    *tol = seg->tolerance != NULL_DOUBLE ? seg->tolerance : 0.0;
    return BLE_fbb_ok;
}

// The far end of the partner's cross curve through Q: 1 with P written, 9.
int partner_cross_end(vector* P, HALFEDGE_s* he, BLE_segment* partner, vector Q, const BLE_parameters& parameters,
                      bool side)
{
    // The false before the last true is the argument that `partner_far_end` calls `make`: here the
    // far point alone is wanted. The point goes into a local first, so a failed cross curve leaves
    // `*P` as it was.
    node* C = nullptr;
    vector far = null_vector;
    if (!BLE_seg_cross_curve(&C, &far, he->other, partner, Q, parameters, side, false, true, NULL_DOUBLE))
        return BLE_fbb_failure;
    *P = far;
    return BLE_fbb_ok;
}

// The adjoining segment, wrapping round the chain of a ring edge.
BLE_segment* adjoining_segment(HALFEDGE_s* he, BLE_segment* seg, int vertex_type, bool at_start)
{
    BLE_segment* adj = at_start ? seg->previous : seg->next;
    // Type 22 closes on itself. With a chain A, B, C the start of A has no previous segment and
    // gets C, and the end of C has no next one and gets A.
    if (adj != nullptr || vertex_type != 22) return adj;
    BLE_he_data* rec = seg->eph != nullptr ? seg->eph : BLE__he_record(he);
    // A ring of a single segment would adjoin itself, so it counts as having no neighbour and goes
    // on to the partner's fbb and the end cases.
    if (rec == nullptr || rec->first == nullptr || rec->first == rec->last) return nullptr;
    return at_start ? rec->last : rec->first;
}

// Steps 2.3 and 2.4: ends at a joint of two cliffs. -1 when neither
// applies, -3 when one applies but its cliff's boundary ends are not had,
// else the status.
int cliff_joint_end(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg, BLE_segment* adj,
                    const BLE_parameters& parameters, bool at_start)
{
    HALFEDGE_s* c = seg->cliff;
    HALFEDGE_s* ac = adj->cliff;
    // The cliffs run against the segment. At the start `c` comes just before `ac`, so the joint is
    // where `c` ends (`e` and `c->vertex`); at the end `c` comes just after `ac`, and the joint is
    // where `c` starts. The point, the tolerance and this test have to be switched together.
    if (c != nullptr && ac != nullptr && c != ac && c == (at_start ? ac->backward : ac->forward)) {
        BLE_cvec s{}, e{};
        if (BLE_he_bcurve_ends(&s, &e, c)) {
            *end_he = ac;
            *P = at_start ? e.pvec : s.pvec;
            *tol = BLE__vertex_test_tolerance(at_start ? c->vertex : BLE__far_vertex(c));
            return BLE_fbb_ok;
        }
        return -3;
    }
    BLE_segment* partner = seg->other;
    BLE_segment* adj_partner = adj->other;
    if (partner == nullptr || adj_partner == nullptr) return -1;
    HALFEDGE_s* pc = partner->cliff;
    HALFEDGE_s* apc = adj_partner->cliff;
    // On the partner's side the order is the reverse of the one above: at the start `pc` follows
    // `apc`, so the joint is the start of `pc`. The point lies on the partner's boundary and still
    // has to be carried across the blend, which is why no halfedge is reported for it.
    if (pc == nullptr || apc == nullptr || pc == apc || pc != (at_start ? apc->forward : apc->backward)) return -1;
    BLE_cvec s{}, e{};
    if (!BLE_he_bcurve_ends(&s, &e, pc)) return -3;
    vector Q = null_vector;
    const int status = partner_cross_end(&Q, he, partner, at_start ? s.pvec : e.pvec, parameters, true);
    if (status != BLE_fbb_ok) return status;
    *P = Q;
    *end_he = nullptr;
    *tol = BLE__vertex_test_tolerance(at_start ? BLE__far_vertex(pc) : pc->vertex);
    return BLE_fbb_ok;
}

// Step 2 with an adjoining segment: -1 to go on to step 3, -2 to go on to
// the dispatch with vertex type 2, else the status.
int adjoining_end(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg, BLE_segment* adj,
                  const BLE_parameters& parameters, bool no_bound, bool at_start, const char* label,
                  const char* routine)
{
    // Several segments along a degenerate bound cannot be joined here, so the failure is final:
    // status 9 is not negative, and `BLE__fbb_settle_end` returns it without trying the partner or
    // the dispatch.
    if (no_bound) {
        ERR_report(module_name, label, routine, ERR_mild_internal, 0,
                   "Cannot have multiple interval degenerate ( boundary sf ) fbb");
        return BLE_fbb_failure;
    }
    // When both segments still lie on the halfedge's own faces, the joint is simply the end of
    // this segment's own boundary curve, and the edge's tolerance applies. Setback segments are
    // kept out of this shortcut and must find their joint by the steps below.
    if (BLE_seg_blend_type(parameters.type, seg) != BLE_setback) {
        const bool on_faces = at_start ? BLE_seg_on_he_faces(adj, he) && BLE_seg_on_he_faces(seg, he)
                                       : BLE_seg_on_he_faces(seg, he) && BLE_seg_on_he_faces(adj, he);
        const BLE_cvec* own = at_start ? seg->bcurve.start : seg->bcurve.end;
        if (on_faces && own != nullptr) {
            *P = own->pvec;
            *end_he = nullptr;
            *tol = BLE__edge_test_tolerance(he);
            return BLE_fbb_ok;
        }
    }
    const int cliff_status = cliff_joint_end(P, end_he, tol, he, seg, adj, parameters, at_start);
    // A cliff joint without boundary ends skips the neighbour's fbb and goes to the partner step
    // with the vertex type unchanged. A plain -1 from the cliff step is different: it falls
    // through to the neighbour's fbb below.
    if (cliff_status == -3) return -1;
    if (cliff_status >= 0) return cliff_status;

    const BLE_boundary* fbb = adj->fbb;
    // The previous segment stops where this one starts, so the start reads the last interval of
    // its fbb and the end reads the first interval of the next segment's. Copying the stored point
    // makes the two blocks meet exactly, with no second computation that could differ by a
    // rounding error.
    const BLE_interval* iv = fbb != nullptr ? (at_start ? fbb->last : fbb->first) : nullptr;
    if (iv != nullptr) {
        // The neighbour may have stopped on a halfedge; this segment gets that halfedge's other,
        // the same edge seen from across. Without a record the status is still 1, with a null
        // halfedge and `NULL_DOUBLE` as tolerance, so callers must handle an unset tolerance.
        const BLE_seg_end* rec = at_start ? adj->end : adj->start;
        *P = at_start ? iv->end.pvec : iv->start.pvec;
        *end_he = rec != nullptr && rec->he != nullptr ? rec->he->other : nullptr;
        *tol = rec != nullptr ? rec->tol : NULL_DOUBLE;
        return BLE_fbb_ok;
    }

    BLE_segment* partner = seg->other;
    const BLE_boundary* pfbb = partner != nullptr ? partner->fbb : nullptr;
    const BLE_interval* piv = pfbb != nullptr ? (at_start ? pfbb->last : pfbb->first) : nullptr;
    // The partner runs the opposite way along the edge, hence its last interval for this segment's
    // start. The interval counts only while it lies on the partner's own face, because the cross
    // curve is built from a point on that face.
    if (piv != nullptr && piv->face != nullptr && piv->face == BLE_seg_face(partner)) {
        vector Q = null_vector;
        const int status =
            partner_cross_end(&Q, he, partner, at_start ? piv->end.pvec : piv->start.pvec, parameters, !at_start);
        if (status != BLE_fbb_ok) return status;
        const BLE_seg_end* rec = at_start ? partner->end : partner->start;
        *P = Q;
        *end_he = nullptr;
        *tol = rec != nullptr ? rec->tol : NULL_DOUBLE;
        return BLE_fbb_ok;
    }
    // Neither the neighbour nor the partner has an fbb that can be used, so the end cannot be
    // copied and has to be computed by the end case for type 2, whatever type the vertex had.
    return -2;
}

// Step 3: the end of a two-edge vertex or ring settled from the partner's
// fbb; -1 when it does not apply.
int two_edge_partner_end(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg,
                         int vertex_type, const BLE_parameters& parameters, bool at_start)
{
    if (vertex_type != 22 && vertex_type != 23) return -1;
    BLE_segment* partner = seg->other;
    if (partner == nullptr || partner->fbb == nullptr) return -1;
    const int blend_type = BLE_seg_blend_type(parameters.type, seg);
    // The two halves are not mirror images. The start turns away variable radius segments and
    // degenerate partner blocks and builds its cross curve through `make_cross`; the end admits
    // just exact rolling ball and variable radius segments and goes through `partner_cross_end`. A
    // change to one half does not carry over to the other unexamined.
    if (at_start) {
        const BLE_interval* iv = partner->fbb->last;
        if (blend_type == BLE_var_rad || partner->fbb->type == BLE_degen_bound || iv == nullptr ||
            iv->face == nullptr || iv->face != BLE_seg_face(partner))
            return -1;
        // Each range is read at the same physical end: the start of this segment is the end of the
        // partner, hence true for one and false for the other. The curve runs from the partner's
        // face to this one, so faces, ranges and cliffs are all passed partner first.
        const double r = BLE_he_side_range(&parameters, he, true, seg);
        const double r_partner = BLE_he_side_range(&parameters, he->other, false, partner);
        node* C = nullptr;
        vector Q = null_vector;
        if (!make_cross(&C, &Q, BLE_seg_face(partner), BLE_seg_face(seg), iv->end.pvec, false, false, r_partner, r,
                        false, true, BLE__ed_cliff_curve(partner), BLE__ed_cliff_curve(seg)))
            return BLE_fbb_failure;
        *P = Q;
        *end_he = nullptr;
        *tol = partner->end != nullptr ? partner->end->tol : NULL_DOUBLE;
        return BLE_fbb_ok;
    }
    const BLE_interval* iv = partner->fbb->first;
    if ((blend_type != BLE_exact_rb && blend_type != BLE_var_rad) || iv == nullptr || iv->face == nullptr ||
        iv->face != BLE_seg_face(partner))
        return -1;
    vector Q = null_vector;
    const int status = partner_cross_end(&Q, he, partner, iv->start.pvec, parameters, true);
    if (status != BLE_fbb_ok) return status;
    *P = Q;
    *end_he = nullptr;
    *tol = partner->start != nullptr ? partner->start->tol : NULL_DOUBLE;
    return BLE_fbb_ok;
}

// The partner end transfer (start type 13, end type 17): the partner's
// opposite end carried across the blend by a cross curve.
int partner_end_transfer(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg,
                         int vertex_type, const BLE_parameters& parameters, bounded_curve* var_curve, bool at_start)
{
    *end_he = nullptr;
    const int blend_type = BLE_seg_blend_type(parameters.type, seg);
    if (variable_curve_end_applies(blend_type, seg, var_curve))
        return variable_curve_end(P, end_he, tol, seg, var_curve, at_start);
    BLE_segment* partner = seg->other;
    if (partner == nullptr) return BLE_fbb_failure;
    node* bound = nullptr;
    // A status of 3 ends the transfer. With other statuses a bound left null is not an error in
    // itself; it becomes the `no_bound` argument of the partner's end case below.
    if (BLE_get_seg_bound(&bound, he->other, partner) == 3) return BLE_fbb_failure;
    vector Q = null_vector;
    // The end case is solved for the partner at its opposite end, so `Q` lies on the partner's
    // boundary and a halfedge written to `end_he` belongs to that side. That is why `end_he` is
    // cleared again once the point has been carried across.
    const int status = BLE__end_3(&Q, end_he, tol, parameters, he->other, partner, vertex_type, var_curve,
                                  face_surface(BLE__he_face(he->other)), bound == nullptr, !at_start, false);
    if (status != BLE_fbb_ok) return status;
    node* C = nullptr;
    vector far = null_vector;
    const double r_partner = BLE_he_side_range(&parameters, he->other, !at_start, partner);
    const double r = BLE_he_side_range(&parameters, he, at_start, seg);
    // A cross curve that is not made leaves no end point: a failure, never an
    // fbb from an unset point.
    if (!make_cross(&C, &far, BLE_seg_face(partner), BLE_seg_face(seg), Q, true, false, r_partner, r, false, true,
                    BLE__ed_cliff_curve(partner), BLE__ed_cliff_curve(seg)))
        return BLE_fbb_failure;
    *P = far;
    *end_he = nullptr;
    return status;
}

// The start end through the backward neighbour (types 5 and 17).
int backward_neighbour_end(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg,
                           int vertex_type, const BLE_parameters& parameters, bounded_curve* var_curve, bool no_bound)
{
    BLE_he_data* rec = seg->eph != nullptr ? seg->eph : BLE__he_record(he);
    // The record before this one round the face, linked or not yet linked.
    BLE_he_data* back = rec != nullptr ? BLE_he_data_backward(rec) : nullptr;
    // The block before this one round the face ends where this one starts, so the last interval of
    // its last segment settles the point. If that segment has no fbb yet, the order of work
    // decides the outcome: the end then comes from the variable curve or from `BLE__end_3`.
    BLE_segment* last = back != nullptr ? back->last : nullptr;
    if (last != nullptr && last->fbb != nullptr && last->fbb->last != nullptr) {
        *P = last->fbb->last->end.pvec;
        *end_he = nullptr;
        *tol = last->end != nullptr ? last->end->tol : NULL_DOUBLE;
        return BLE_fbb_ok;
    }
    if (variable_curve_end_applies(BLE_seg_blend_type(parameters.type, seg), seg, var_curve))
        return variable_curve_end(P, end_he, tol, seg, var_curve, true);
    return BLE__end_3(P, end_he, tol, parameters, he, seg, vertex_type, var_curve,
                      face_surface(BLE_seg_face(seg)), no_bound, true, false);
}

// The end cases of the dispatch.
enum class end_case { fail, end_1, end_2, end_3, end_3_or_curve, backward, transfer, end_10, end_19, end_21,
                      end_22, end_24, end_25, end_26, end_27 };

// The tables for the two ends mirror each other in the pairs 3 and 4, 10 and 14, 12 and 15, 19 and
// 21: type 10 at the start is handled like type 14 at the end. Types 13 and 17 swap the transfer,
// but their other halves differ, the start using the backward neighbour. Change both tables
// together.
end_case case_at_start(int t)
{
    switch (t) {
    case 1: return end_case::end_1;
    case 2: case 6: case 18: case 20: case 30: case 3: case 14: case 15: return end_case::end_2;
    case 4: case 9: case 29: case 12: return end_case::end_3;
    case 5: case 17: return end_case::backward;
    case 10: return end_case::end_10;
    case 13: return end_case::transfer;
    case 19: return end_case::end_19;
    case 21: return end_case::end_21;
    case 22: case 23: return end_case::end_22;
    case 24: case 28: return end_case::end_24;
    case 25: return end_case::end_25;
    case 26: return end_case::end_26;
    case 27: return end_case::end_27;
    default: return end_case::fail;
    }
}

// Type 22 has no case at this end. A ring's end must be settled earlier, by the adjoining segment
// or the partner's fbb, or changed to type 2; if it arrives here as 22 the result is a failure.
// Types 7, 8, 11 and 16 fail at both ends.
end_case case_at_end(int t)
{
    switch (t) {
    case 1: return end_case::end_1;
    case 2: case 6: case 18: case 20: case 30: case 4: case 10: case 12: return end_case::end_2;
    case 3: case 9: case 29: case 15: return end_case::end_3;
    case 5: case 13: return end_case::end_3_or_curve;
    case 14: return end_case::end_10;
    case 17: return end_case::transfer;
    case 19: return end_case::end_21;
    case 21: return end_case::end_19;
    case 23: return end_case::end_22;
    case 24: case 28: return end_case::end_24;
    case 25: return end_case::end_25;
    case 26: return end_case::end_26;
    case 27: return end_case::end_27;
    default: return end_case::fail;
    }
}

}  // namespace

// Each step returns a status or a negative number, and the first status that is not negative is
// final, even a failure. The later steps therefore run when the earlier ones did not apply, not
// when they applied and went wrong. An output written by a failed step is left in place, so
// callers must look at the status first.
int BLE__fbb_settle_end(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg,
                        int vertex_type, BLE_parameters parameters, bounded_curve* var_curve, bool no_bound, bool forced,
                        bool at_start)
{
    *P = null_vector;
    *end_he = nullptr;
    *tol = NULL_DOUBLE;
    const char* label = at_start ? "BLE_FBB_START" : "BLE_FBB_END";
    const char* routine = at_start ? "BLE__fbb_start" : "BLE__fbb_end";

    int type = vertex_type;
    bool try_partner = true;
    if (BLE_segment* adj = adjoining_segment(he, seg, vertex_type, at_start); adj != nullptr) {
        const int status =
            adjoining_end(P, end_he, tol, he, seg, adj, parameters, no_bound, at_start, label, routine);
        if (status >= 0) return status;
        // Example: a type 23 vertex whose neighbour and partner have no fbb gives -2. It is then
        // dispatched as type 2 to `BLE__end_2`, and the partner step is skipped because it would
        // only find the same missing block.
        if (status == -2) {
            type = 2;
            try_partner = false;
        }
    }
    if (try_partner) {
        const int status = two_edge_partner_end(P, end_he, tol, he, seg, type, parameters, at_start);
        if (status >= 0) return status;
    }

    const int blend_type = BLE_seg_blend_type(parameters.type, seg);
    node* surface = face_surface(BLE_seg_face(seg));
    // The dispatch uses `type`, which may have become 2 above, and not `vertex_type`. The end
    // cases that take a type receive the changed value as well, apart from `BLE__end_21`, which
    // gets a fixed number.
    switch (at_start ? case_at_start(type) : case_at_end(type)) {
    case end_case::fail: return BLE_fbb_failure;
    case end_case::end_1:
        return BLE__end_1(P, end_he, tol, parameters, he, seg, var_curve, surface, no_bound, at_start);
    case end_case::end_2:
        return BLE__end_2(P, end_he, tol, he, parameters, var_curve, no_bound, type, seg, at_start, false, forced,
                          false);
    case end_case::end_3:
        return BLE__end_3(P, end_he, tol, parameters, he, seg, type, var_curve, surface, no_bound, at_start, false);
    case end_case::end_3_or_curve:
        if (variable_curve_end_applies(blend_type, seg, var_curve))
            return variable_curve_end(P, end_he, tol, seg, var_curve, at_start);
        return BLE__end_3(P, end_he, tol, parameters, he, seg, type, var_curve, surface, no_bound, at_start, false);
    case end_case::backward:
        return backward_neighbour_end(P, end_he, tol, he, seg, type, parameters, var_curve, no_bound);
    case end_case::transfer:
        return partner_end_transfer(P, end_he, tol, he, seg, type, parameters, var_curve, at_start);
    case end_case::end_10:
        return BLE__end_10(P, end_he, tol, he, parameters, var_curve, no_bound, seg, at_start, forced, false);
    case end_case::end_19:
        return BLE__end_19(P, end_he, tol, he, parameters, var_curve, no_bound, seg, at_start, forced);
    case end_case::end_21:
        return BLE__end_21(P, end_he, tol, he, parameters, var_curve, 19, no_bound, seg, at_start, forced);
    case end_case::end_22:
        return BLE__end_22(P, end_he, tol, parameters, he, seg, var_curve, surface, no_bound, at_start);
    case end_case::end_24:
        return BLE__end_24(P, end_he, tol, he, parameters, seg, type, var_curve, no_bound, at_start, forced);
    case end_case::end_25:
        return BLE__end_25(P, end_he, tol, he, parameters, var_curve, no_bound, type, seg, at_start, surface, forced);
    case end_case::end_26:
        return BLE__end_26(P, end_he, tol, he, parameters, var_curve, no_bound, seg, at_start, forced);
    case end_case::end_27:
        return BLE__end_27(P, end_he, tol, he, parameters, var_curve, no_bound, seg, at_start);
    }
    // Each enumerator returns inside the switch. This return gives the function a defined result
    // should a new enumerator be added without a case.
    return BLE_fbb_failure;
}

int BLE__fbb_start(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg, int vertex_type,
                   BLE_parameters parameters, bounded_curve* var_curve, bool no_bound, bool forced)
{
    return BLE__fbb_settle_end(P, end_he, tol, he, seg, vertex_type, parameters, var_curve, no_bound, forced, true);
}

// ---------------------------------------------------------------------------
// End sides and their meeting point
// ---------------------------------------------------------------------------

BLE_end_side* make_end_side(HALFEDGE_s* he, BLE_segment* seg, bool curve, const cvec* curve_start, const cvec* curve_end,
                            node* surface, bool bound, VERTEX_s* vertex)
{
    // The storage comes raw, without a constructor, so a field added to `BLE_end_side` has to be
    // set here too. The curve ends are kept as pointers and not copied: the caller's points must
    // outlive the side, which matters when they are locals, as in `find_oflow_pt`.
    auto* side = static_cast<BLE_end_side*>(DS_alloc(static_cast<int>(sizeof(BLE_end_side)), 2, nullptr));
    side->he = he;
    side->segment = seg;
    side->curve = curve;
    side->curve_start = curve_start;
    side->curve_end = curve_end;
    side->surface = surface;
    side->bound = bound;
    side->vertex = vertex;
    return side;
}

namespace {

// The surface of a surface side as `find_end_pt` settles it.
struct side_surface {
    // For a degenerate side this holds the blended edge and not a bound; `BLE__ball_contact_point`
    // takes it to find the side's point.
    node* surface = nullptr;
    bool degenerate = false;
    bool replaced = false;     // the blended edge stands in for the bound
    node* retry = nullptr;     // the bound to try again with (class 8)
    vector point = null_vector;  // a degenerate side's own point
};

// The bound of a surface side without a given surface: 1 with `out` filled,
// else 9 after the report naming the side's halfedge.
int fetch_side_surface(side_surface* out, BLE_end_side* side, bool classify, bool other_is_curve, bool at_start)
{
    constexpr const char* routine = "find_end_pt";
    if (side->surface != nullptr) {
        out->surface = side->surface;
        return BLE_fbb_ok;
    }
    if (side->he == nullptr || side->segment == nullptr) return BLE_fbb_failure;
    node* bound = nullptr;
    const int status = BLE_get_seg_bound(&bound, side->he, side->segment);
    if (status == 1) {
        out->surface = bound;
        // Side 1 alone asks for classification, and the class matters only against a curve.
        // Classes 5 and 8 use the blended edge at both ends, class 3 only at the end and class 4
        // only at the start: class 3 at the start keeps its bound. If the blended edge cannot be
        // had, the bound stays and no retry is set up.
        if (classify && other_is_curve) {
            const int cls = BLE_classify_he_end(at_start ? side->he->other : side->he);
            if (cls == 8 || cls == 5 || (cls == 3 && !at_start) || (cls == 4 && at_start)) {
                node* blended = nullptr;
                bool concave = false;
                if (BLE__extract_blended_edge(&blended, &concave, side->segment, false) && blended != nullptr) {
                    out->surface = blended;
                    out->replaced = true;
                    if (cls == 8) out->retry = bound;
                }
            }
        }
        return BLE_fbb_ok;
    }
    // Status 2 is not a failure: the bound has shrunk to something without a surface of its own.
    // `find_end_pt` then looks for a single contact point in place of an intersection, and checks
    // it against the other side.
    if (status == 2) {
        node* blended = nullptr;
        bool concave = false;
        BLE__extract_blended_edge(&blended, &concave, side->segment, false);
        out->surface = blended;
        out->degenerate = true;
        return BLE_fbb_ok;
    }
    if (status == 3)
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to create boundary surface for $=node",
                   reinterpret_cast<node*>(side->he));
    else
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "invalid return from BLE__get_blend_bound");
    return BLE_fbb_failure;
}

// The vertex fallback: side 2's vertex, when its tolerance stands out from
// its edge's, projected onto side 1's curve or surface within it.
int vertex_fallback(vector* P, double* tol, const BLE_end_side* s1, node* s1_surface, const BLE_end_side* s2)
{
    if (s2->he == nullptr || s2->vertex == nullptr || s2->vertex->point == nullptr) return BLE_fbb_failure;
    const double vt = BLE__vertex_test_tolerance(s2->vertex);
    // The vertex has to be looser than its edge by more than `RES_linear`. With an edge tolerance
    // of 0.01, a vertex tolerance of exactly 0.01 plus `RES_linear` is still refused. Otherwise
    // each miss near an ordinary vertex would be turned into a hit on it.
    if (vt <= BLE__edge_test_tolerance(s2->he) + RES_linear()) return BLE_fbb_failure;
    const vector vp = s2->vertex->point->pvec;
    // The point handed back is the projection onto side 1 and not the vertex itself, so it lies on
    // the segment's own boundary. The vertex tolerance is returned with it, since the gap to the
    // vertex can be that large.
    if (s1->curve) {
        cvec on{};
        if (s1->curve_start == nullptr || s1->curve_end == nullptr ||
            !COI_pvec_cvecs_apprx(&on, vp, s1->curve_start, s1->curve_end, vt))
            return BLE_fbb_failure;
        *P = on.pvec;
    } else {
        svec on{};
        if (s1_surface == nullptr || !COI_pvec_surface_apprx(&on, vp, s1_surface, vt, true)) return BLE_fbb_failure;
        *P = on.pvec;
    }
    *tol = vt;
    return BLE_fbb_ok;
}

void append_to_list(LIST_s** list, HALFEDGE_s* he)
{
    // The list is made on first use and existing entries are kept. Nothing is checked for
    // duplicates, so a halfedge met in two calls is listed twice.
    if (*list == nullptr) *list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(*list, he);
}

}  // namespace

// The two `curve` flags choose the method: two surfaces are relaxed together with the face, two
// curves are met on the face, and a curve with a surface is intersected. `t` is the search
// tolerance and in most cases the one returned; the vertex shortcuts return the vertex's tolerance
// instead. `*P` and `*tol` are not cleared here, and `*tol` can be written on a failure.
int find_end_pt(vector* P, double* tol, BLE_end_side* side_1, BLE_end_side* side_2, double t, bool at_start,
                VERTEX_s* vertex, bool estimate, bool partner_ends, bool end_choice)
{
    constexpr const char* routine = "find_end_pt";
    if (side_1 == nullptr || side_2 == nullptr) return BLE_fbb_failure;
    BLE_end_side* s1 = side_1;
    BLE_end_side* s2 = side_2;
    int status = BLE_fbb_failure;
    // Set only when a curve was really met by the other side. A point from the vertex fallback or
    // a contact point gives status 1 with this still false, which keeps it out of the met list at
    // the bottom.
    bool hit = false;
    node* face_surf = face_surface(BLE_seg_face(s1->segment));

    BLE_parameters p1{}, p2{};
    if (s1->he != nullptr) {
        // A segment's own convexity overrides what the halfedge alone would give. Sides without a
        // halfedge keep the zeroed parameters from the declaration above.
        if (s1->segment != nullptr)
            BLE_he_blend_parameters_with_convexity(&p1, s1->he, s1->segment->convexity);
        else
            BLE_he_blend_parameters(&p1, s1->he);
    }
    if (s2->he != nullptr) {
        if (s2->segment != nullptr)
            BLE_he_blend_parameters_with_convexity(&p2, s2->he, s2->segment->convexity);
        else
            BLE_he_blend_parameters(&p2, s2->he);
    }

    side_surface f1, f2;
    if (!s1->curve) {
        if (s1->surface == nullptr && s1->he == nullptr) return BLE_fbb_failure;
        if (fetch_side_surface(&f1, s1, true, s2->curve, at_start) != BLE_fbb_ok) return BLE_fbb_failure;
    }
    if (!s2->curve) {
        // This must be read before the bound is fetched, because making the bound can set the
        // segment's tolerance. Example: with `t` at 0.01 and a tolerance of 0.002 set by the
        // fetch, the search runs at 0.012; a tolerance that was there before adds nothing, as it
        // is left to the caller's `t`.
        const bool tol_unset = s2->segment != nullptr && s2->segment->tolerance == NULL_DOUBLE;
        if (fetch_side_surface(&f2, s2, false, s1->curve, at_start) != BLE_fbb_ok) return BLE_fbb_failure;
        // A tolerance that the bound's making gave side 2's segment widens
        // the search.
        if (tol_unset && s2->segment->tolerance != NULL_DOUBLE) t += s2->segment->tolerance;
    }

    if (!s1->curve && !s2->curve) {
        // A degenerate side's own point; both must be found for a status 1.
        int degen_status = BLE_fbb_ok;
        // The first status that is not 1 is kept, so a later success cannot hide it. With no
        // degenerate side the loop does nothing and the status stays 1 until one of the branches
        // below sets it.
        for (auto [side, f] : {std::pair{s1, &f1}, std::pair{s2, &f2}}) {
            if (!f->degenerate) continue;
            const int st = BLE__ball_contact_point(&f->point, f->surface, face_surf, side->he, side->segment,
                                                   nullptr, !at_start);
            if (degen_status == BLE_fbb_ok) degen_status = st;
        }
        status = degen_status;
        const int coincidence = COI_surface_surface(f1.surface, f2.surface);
        BLE_segment* g1 = s1->segment;
        BLE_segment* g2 = s2->segment;
        HALFEDGE_s* c1 = g1 != nullptr ? g1->cliff : nullptr;
        HALFEDGE_s* c2 = g2 != nullptr ? g2->cliff : nullptr;
        // Two cliffs that follow each other share a vertex, and that vertex is the answer without
        // any relaxation. At the start `c2` comes after `c1`, so it is the end of `c1`; at the end
        // `c2` comes before, so it is the end of `c2`. This wins even over a contact point that
        // failed above.
        if (c1 != nullptr && c2 != nullptr && c2 == (at_start ? BLE_next_he(c1) : BLE_previous_he(c1)) &&
            c1->vertex != nullptr) {
            VERTEX_s* V = at_start ? c1->vertex : c2->vertex;
            if (V != nullptr && V->point != nullptr) {
                *P = V->point->pvec;
                *tol = BLE__vertex_test_tolerance(V);
                return BLE_fbb_ok;
            }
        }
        // With one degenerate side there is no surface to intersect: its contact point is the
        // answer, provided it lies on the other side's surface. The exclusive test leaves the case
        // of two degenerate sides to the next branch.
        if (f1.degenerate != f2.degenerate) {
            const side_surface& d = f1.degenerate ? f1 : f2;
            const side_surface& o = f1.degenerate ? f2 : f1;
            svec on{};
            if (status == BLE_fbb_ok && o.surface != nullptr && COI_pvec_surface(&on, d.point, o.surface))
                *P = d.point;
            else
                status = BLE_fbb_failure;
            *tol = t;
        } else if (f1.degenerate) {
            // Two contact points must agree within `RES_linear`, not within the wider `t`, before
            // their mean is taken.
            if (status == BLE_fbb_ok && BLE__coincide(f1.point, f2.point, RES_linear()))
                *P = 0.5 * (f1.point + f2.point);
            else
                status = BLE_fbb_failure;
            *tol = t;
        } else if (coincidence != 0 && coincidence != 1) {
            vector E = null_vector;
            estimate_end_pt(&E, at_start, s1->segment, s2->segment, s1->he, s2->he, &p1, &p2, partner_ends);
            // A null estimate would give the relaxation no place to start, so it is treated like
            // result 1 and reported as a failed relaxation.
            const int r = vector_is_null(E)
                              ? 1
                              : BLE__relax_to_3_sf(&E, f1.surface, f2.surface, face_surf, s1->he, true);
            if (r == 0) {
                *P = E;
                *tol = t;
                status = BLE_fbb_ok;
            } else if (r == 2) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to parm relax to start of fbb");
                // This status differs from the ordinary failure on purpose of the lists below: it
                // counts neither as a hit nor as a miss, so no halfedge is put on the missed list
                // for it. A caller comparing with `BLE_fbb_failure` alone would overlook it.
                status = BLE_fbb_parm_failure;
            } else {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to relax to start of fbb");
                status = BLE_fbb_failure;
            }
        } else {
            status = BLE_fbb_failure;
        }
    } else if (s1->curve && s2->curve) {
        vector E = null_vector;
        if (estimate) estimate_end_pt(&E, at_start, s1->segment, s2->segment, s1->he, s2->he, &p1, &p2, partner_ends);
        vector Q = null_vector;
        bool single = false;
        // Starting from 2 makes missing curve ends behave like curves that do not meet: both go to
        // the vertex fallback, which checks side 1's curve ends again before using them.
        int r = 2;
        if (s1->curve_start != nullptr && s1->curve_end != nullptr && s2->curve_start != nullptr &&
            s2->curve_end != nullptr)
            r = BLE_bcurve_meet_bcurve(&Q, &single, writable(s1->curve_start), writable(s1->curve_end),
                                       writable(s2->curve_start), writable(s2->curve_end),
                                       face_surf, t, !at_start, estimate, at_start, E);
        if (r == 1) {
            *P = Q;
            *tol = t;
            status = BLE_fbb_ok;
            hit = true;
        } else {
            status = vertex_fallback(P, tol, s1, nullptr, s2);
        }
    } else {
        BLE_end_side* cs = s1->curve ? s1 : s2;
        BLE_end_side* ss = s1->curve ? s2 : s1;
        const side_surface& fs = s1->curve ? f2 : f1;
        const BLE_parameters& ps = s1->curve ? p2 : p1;
        HALFEDGE_s* meet_he = cs->he != nullptr ? cs->he : ss->he;
        // The flag that picks the partner's side range below.
        const bool flag = s1->curve ? !at_start : at_start;
        // The curve is searched from the end that faces the segment's end:
        // the segment's own boundary curve from this end of the segment,
        // the curve of a halfedge met round the face from its end on the
        // segment's side (its end at the start, its start at the end). The
        // end code refuses crossings as seen from there: the side range's
        // sign and the bound's orientation make that the crossing out of
        // the blend's own side, whatever the halfedge's sense.
        const bool from_start = !flag;

        int choice = end_choice ? 2 : 1;
        if (BLE_segment* g = ss->segment; g != nullptr) {
            // Chamfers, cliffs and a blended edge standing in for the bound are met with choice 0,
            // whatever `end_choice` says. When only the partner has a cliff, neither branch
            // applies and the choice set above stays.
            if (BLE_seg_blend_type(ps.type, g) == BLE_chamfer || g->cliff != nullptr || fs.replaced) {
                choice = 0;
            } else if (g->other == nullptr || g->other->cliff == nullptr) {
                // The sign of the partner's range turns the choice round. With `end_choice` false
                // a range of 5 gives 1 and a range of -5 gives 2; with `end_choice` true the same
                // ranges give 2 and 1. A range not above `RES_linear` counts with the negative
                // ones.
                double range = g->other != nullptr ? g->other->range : NULL_DOUBLE;
                if (range == NULL_DOUBLE && ss->he != nullptr)
                    range = BLE_he_side_range(&ps, ss->he->other, !flag, g->other);
                choice = end_choice == (range > RES_linear()) ? 2 : 1;
            }
        }

        if (cs->curve_start == nullptr || cs->curve_end == nullptr) {
            status = BLE_fbb_failure;
        } else if (fs.degenerate) {
            vector D = null_vector;
            status = BLE__ball_contact_point(&D, fs.surface, face_surf, ss->he, ss->segment, nullptr, !at_start);
            *tol = t;
            if (status == BLE_fbb_ok) {
                cvec on{};
                // The contact point is an end only if the curve actually passes through it. `*P`
                // is written after that test, while `*tol` is set either way.
                if (COI_pvec_cvecs(&on, D, cs->curve_start, cs->curve_end, NULL_DOUBLE))
                    *P = D;
                else
                    status = BLE_fbb_failure;
            }
        } else {
            vector Q = null_vector;
            bool single = false;
            const int r = BLE_bcurve_meet_surface(&Q, &single, writable(cs->curve_start), writable(cs->curve_end),
                                                  fs.surface, meet_he,
                                                  from_start, t, ss->bound, vertex, choice);
            if (r == 1) {
                *P = Q;
                *tol = t;
                status = BLE_fbb_ok;
                hit = true;
            } else if (r == 2) {
                status = BLE_fbb_failure;
                // The fallback needs a curve on side 2, whose vertex it projects onto side 1's
                // surface. It is tried before the retry, so a loose vertex near the blended edge
                // wins over a crossing with the original bound.
                if (!s1->curve) status = vertex_fallback(P, tol, s1, f1.surface, s2);
                // Only side 1 of class 8 has a second surface. The first try used the blended
                // edge; this one uses the bound it replaced, with the same search end and with
                // choice 0, since that was fixed while the blended edge stood in.
                if (status != BLE_fbb_ok && fs.retry != nullptr) {
                    const int r2 = BLE_bcurve_meet_surface(&Q, &single, writable(cs->curve_start),
                                                           writable(cs->curve_end), fs.retry,
                                                           meet_he, from_start, t, ss->bound, vertex, choice);
                    if (r2 == 1) {
                        *P = Q;
                        *tol = t;
                        status = BLE_fbb_ok;
                        hit = true;
                    }
                }
            } else {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Returned unknown enum");
                status = BLE_fbb_failure;
            }
        }
    }

    // Bare edge curves met or missed by the segment's boundary.
    if (s2->he != nullptr && s2->segment == nullptr && s1->segment != nullptr &&
        s1->curve == (BLE_seg_blend_type(p1.type, s1->segment) == BLE_var_rad)) {
        // Three outcomes: a real meeting lists the edge as partly covered, a failure lists it as
        // missed, and a point found without a meeting, or a parameter failure, lists it nowhere.
        if (status == BLE_fbb_ok && hit)
            append_to_list(&s1->segment->part_edge_hes, s2->he);
        else if (status == BLE_fbb_failure)
            append_to_list(&s1->segment->whole_edge_hes, s2->he);
    }
    return status;
}

// ---------------------------------------------------------------------------
// The start estimate of a three-surface relaxation
// ---------------------------------------------------------------------------

namespace {

// A record whose point is the null vector counts as no record, so the estimate treats an unset end
// and a missing partner alike.
bool has_point(const BLE_seg_end* rec) { return rec != nullptr && !vector_is_null(rec->pvec); }

// The end of he's blend boundary at this end (its start at the start).
vector boundary_end(HALFEDGE_s* he, bool at_start)
{
    if (he == nullptr) return null_vector;
    BLE_cvec s{}, e{};
    if (!BLE_he_bcurve_ends(&s, &e, he)) return null_vector;
    return at_start ? s.pvec : e.pvec;
}

// The point where the blend boundary of `rec_he`'s other meets the bound.
vector meet_partner_bound(HALFEDGE_s* rec_he, node* bound, HALFEDGE_s* he, bool flag)
{
    BLE_cvec s{}, e{};
    if (rec_he == nullptr || rec_he->other == nullptr || !BLE_he_bcurve_ends(&s, &e, rec_he->other))
        return null_vector;
    vector Q = null_vector;
    bool single = false;
    // The intersection uses the tolerance of the record's own edge and no vertex. Both a miss and
    // an unknown result come back as the null vector, which the callers use as their sign to try
    // the next source.
    if (BLE_bcurve_meet_surface(&Q, &single, &s, &e, bound, he, flag, BLE__edge_test_tolerance(rec_he), false,
                                nullptr, 0) != 1)
        return null_vector;
    return Q;
}

// The point relaxed onto the surface; null when that fails.
vector relaxed_onto(vector point, node* surface)
{
    if (vector_is_null(point) || surface == nullptr) return null_vector;
    // The point itself supplies the starting parameters, so this works for points already near the
    // surface. A null point is passed through as null, which lets the caller chain estimates
    // without testing each one.
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE);
    svec out{};
    int status = 0;
    if (!REL_to_surface(&out, &status, 0, &estimate)) return null_vector;
    return out.pvec;
}

// The far end of the partner's cross curve through Q (null when not made);
// the curve itself into `*C` when made.
vector partner_far_end(node** C, BLE_segment* partner, HALFEDGE_s* he, vector Q, const BLE_parameters* p, bool side,
                       bool make)
{
    // All inputs may be missing, and each gap ends in a null vector. `he` is a halfedge of the
    // blended segment; its other is taken here, so pass the segment's own side and not the
    // partner's.
    if (partner == nullptr || he == nullptr || p == nullptr || vector_is_null(Q)) return null_vector;
    vector far = null_vector;
    if (!BLE_seg_cross_curve(C, &far, he->other, partner, Q, *p, side, make, true, NULL_DOUBLE)) return null_vector;
    return far;
}

double blend_tolerance(const BLE_parameters* p)
{
    const double t = p != nullptr ? p->tolerance : NULL_DOUBLE;
    // A tolerance that is unset or below `RES_linear` becomes half of `RES_linear`. A stored value
    // of 0.8 times the resolution is thus replaced by 0.5 times, while one equal to it is kept.
    return t == NULL_DOUBLE || t < RES_linear() ? 0.5 * RES_linear() : t;
}

// This test must come before the casts to `CIRCLE_s` below, which reinterpret the node and would
// otherwise read the fields of another curve type.
bool is_circle(const node* c) { return c != nullptr && DS_node_type(c) == CIRCLE_nt; }

}  // namespace

// The same point is returned and written to `*out`; null means that no estimate was found, and
// `find_end_pt` must not relax from it. The result is only a place to start from. The sources are
// tried by what is known: the partners' ends, then two sides without a range, then a first side
// without one, then the boundaries alone.
vector estimate_end_pt(vector* out, bool at_start, BLE_segment* seg_1, BLE_segment* seg_2, HALFEDGE_s* he_1,
                       HALFEDGE_s* he_2, const BLE_parameters* parameters_1, const BLE_parameters* parameters_2,
                       bool partner_ends)
{
    *out = null_vector;
    BLE_segment* pa1 = seg_1 != nullptr ? seg_1->other : nullptr;
    BLE_segment* pa2 = seg_2 != nullptr ? seg_2->other : nullptr;
    // Partners run against their segments, and side 2 meets side 1 with its opposite end. At the
    // start of side 1 this means the end of partner 1 and the start of partner 2.
    const BLE_seg_end* rec1 = pa1 != nullptr ? (at_start ? pa1->end : pa1->start) : nullptr;
    const BLE_seg_end* rec2 = pa2 != nullptr ? (at_start ? pa2->start : pa2->end) : nullptr;

    if (partner_ends) {
        vector P1 = has_point(rec1) ? rec1->pvec : null_vector;
        vector P2 = has_point(rec2) ? rec2->pvec : null_vector;
        // A missing partner end is rebuilt from the other partner's record: the boundary across
        // the halfedge on which that one stopped is met with this partner's bound.
        if (vector_is_null(P1) && pa1 != nullptr && pa1->bound != nullptr && rec2 != nullptr && rec2->he != nullptr &&
            he_1 != nullptr)
            P1 = meet_partner_bound(rec2->he, pa1->bound, he_1->other, at_start);
        if (vector_is_null(P2) && pa2 != nullptr && pa2->bound != nullptr && rec1 != nullptr && rec1->he != nullptr &&
            he_2 != nullptr)
            P2 = meet_partner_bound(rec1->he, pa2->bound, he_2->other, !at_start);
        // The order matters little for the result but the pair is needed: whichever point is
        // missing is dropped from the other one onto its own bound. If both are missing, both
        // calls return null and the estimate falls back to the boundary end of `he_1`.
        if (vector_is_null(P1) && pa1 != nullptr) P1 = relaxed_onto(P2, pa1->bound);
        if (vector_is_null(P2) && pa2 != nullptr) P2 = relaxed_onto(P1, pa2->bound);
        node* C1 = nullptr;
        node* C2 = nullptr;
        const vector E1 = partner_far_end(&C1, pa1, he_1, P1, parameters_1, !at_start, false);
        const vector E2 = vector_is_null(E1) ? null_vector
                                             : partner_far_end(&C2, pa2, he_2, P2, parameters_2, at_start, false);
        *out = !vector_is_null(E1) && !vector_is_null(E2) ? 0.5 * (E1 + E2) : boundary_end(he_1, at_start);
        return *out;
    }

    const bool no_range_1 = seg_1 == nullptr || seg_1->range == NULL_DOUBLE;
    const bool no_range_2 = seg_2 == nullptr || seg_2->range == NULL_DOUBLE;
    if (he_1 != nullptr && he_2 != nullptr && no_range_1 && no_range_2 && parameters_1 != nullptr &&
        parameters_2 != nullptr) {
        // An unblended side has no range: the help point's distance is the
        // mean of the ranges that are known (none: at the vertex).
        const double r1 = BLE_he_side_range(parameters_1, he_1->other, !at_start, nullptr);
        const double r2 = BLE_he_side_range(parameters_2, he_2->other, at_start, nullptr);
        const int known = (r1 != NULL_DOUBLE) + (r2 != NULL_DOUBLE);
        // Signs are dropped before averaging. Ranges of -4 and 6 give 5, and -4 with an unknown
        // gives 4 because the divisor is the number of known ranges. The test for none comes first
        // and avoids a division by zero.
        const double rb = known == 0 ? 0.0
                                     : ((r1 != NULL_DOUBLE ? std::fabs(r1) : 0.0) +
                                        (r2 != NULL_DOUBLE ? std::fabs(r2) : 0.0)) / known;
        vector B = null_vector;
        // The help point is stored in `*out` straight away, so each early return below hands back
        // a usable estimate. What follows can only replace it by the midpoint of the two cross
        // curve ends.
        BLE__boundary_help(&B, at_start ? he_1 : he_2, at_start ? he_2 : he_1, rb, nullptr);
        *out = B;
        const vector P1 = has_point(rec1) ? rec1->pvec : null_vector;
        const vector P2 = has_point(rec2) ? rec2->pvec : null_vector;
        if (vector_is_null(P1) || vector_is_null(P2)) return *out;
        node* C1 = nullptr;
        node* C2 = nullptr;
        // Here the curves themselves are asked for and not just their far ends, because the tests
        // below compare them as circles.
        const vector E1 = partner_far_end(&C1, pa1, he_1, P1, parameters_1, !at_start, true);
        if (vector_is_null(E1)) return *out;
        const vector E2 = partner_far_end(&C2, pa2, he_2, P2, parameters_2, at_start, true);
        if (vector_is_null(E2)) return *out;

        // The size by which all the gaps below are judged: the mean magnitude of side 1's range at
        // its two ends, 5 for ranges of -4 and 6.
        const double m = 0.5 * (std::fabs(BLE_he_side_range(parameters_1, he_1, false, seg_1)) +
                                std::fabs(BLE_he_side_range(parameters_1, he_1, true, seg_1)));
        const double d = BLE__snapped_length(E1 - E2);
        const double t = blend_tolerance(parameters_1) + blend_tolerance(parameters_2);
        const double res = RES_linear();
        const bool circles = is_circle(C1) && is_circle(C2);
        const CIRCLE_s* k1 = circles ? reinterpret_cast<const CIRCLE_s*>(C1) : nullptr;
        const CIRCLE_s* k2 = circles ? reinterpret_cast<const CIRCLE_s*>(C2) : nullptr;
        const bool equal_radii = circles && std::fabs(k1->radius - k2->radius) <= res;

        // The two ends are close enough for their midpoint to stand for both. With `m` at 5 and
        // `t` at 0.001 the limits are 1 and 0.05, so a gap of 0.03 passes and one of 0.06 does
        // not, unless the circle tests below let it through.
        bool mid = (1000.0 * t > d && 0.01 * m > d) || BLE__coincide(E1, E2, t);
        // For two near-identical circles the allowed gap grows to a twentieth of `m`, 0.25 in the
        // example above, but the partner ends and the centres must be that close too and the radii
        // equal within `RES_linear`.
        if (!mid && d < 0.05 * m && BLE__snapped_length(P1 - P2) < 0.05 * m && circles &&
            BLE__snapped_length(k1->centre - k2->centre) < 0.05 * m && equal_radii)
            mid = true;
        // The records can be dereferenced here because their points were found non-null earlier.
        // This last chance is for partners that stopped on opposite halfedges of one edge, with
        // the help point further than `t + m` from both ends.
        if (!mid && circles && equal_radii && rec1->he != nullptr && rec2->he != nullptr && rec1->he != rec2->he &&
            rec1->he->edge != nullptr && rec1->he->edge == rec2->he->edge &&
            BLE__snapped_length(B - E1) > t + m && BLE__snapped_length(B - E2) > t + m) {
            // B near the segment E1 E2 (either end allowed `RES_linear` of
            // overshoot) rules the circles out.
            const vector axis = E2 - E1;
            const double len = BLE__snapped_length(axis);
            bool near_segment = false;
            // Coinciding ends have no direction to project onto, so the division is skipped and
            // the help point counts as not near.
            if (len > 0) {
                const vector u = (1.0 / len) * axis;
                const double s = dot(B - E1, u);
                const vector foot = E1 + s * u;
                near_segment = BLE__snapped_length(B - foot) <= 2 * res + t + m && s >= -res && s <= len + res;
            }
            const bool same_convexity =
                at_start ? BLE_get_he_convexity(he_2, false) == BLE_get_he_convexity(he_1->other, false)
                         : BLE_get_he_convexity(he_2->other, false) == BLE_get_he_convexity(he_1, false);
            // The circles must face opposite ways to within 45 degrees: directly opposed normals
            // give 1, above the limit of about 0.707, while perpendicular ones give 0 and leave
            // the help point in place.
            if (!near_segment && same_convexity && -dot(k1->normal, k2->normal) > std::cos(M_PI / 4)) mid = true;
        }
        if (mid) *out = 0.5 * (E1 + E2);
        return *out;
    }

    if (seg_1 == nullptr || seg_1->range == NULL_DOUBLE) {
        vector Q = boundary_end(he_1, at_start);
        if (seg_1 != nullptr && he_1 != nullptr && !vector_is_null(Q) && parameters_1 != nullptr) {
            const int cls = BLE_classify_he_end(at_start ? he_1->other : he_1);
            // These are the classes for which `fetch_side_surface` can put the blended edge in
            // place of the bound, but here 3 and 4 count at both ends.
            if (cls == 3 || cls == 4 || cls == 5 || cls == 8) {
                BLE_distance_gradient g{};
                g.point = Q;
                g.surface = face_surface(BLE_seg_face(seg_1->other));
                // The boundary end is pushed off by a quarter of the partner's range along the
                // unit gradient of distance from the partner's face: a range of 8 moves it by 2,
                // and a negative range moves it the other way. Without a gradient the boundary end
                // is used as it is.
                if (g.surface != nullptr && BLE_unit_distance_gradient(&g) == 1)
                    Q = Q + 0.25 * BLE_he_side_range(parameters_1, he_1->other, !at_start, seg_1->other) * g.gradient;
            }
        }
        *out = Q;
        return *out;
    }

    const BLE_segment* beside = at_start ? seg_1->next : seg_1->previous;
    const BLE_interval* iv =
        beside != nullptr && beside->fbb != nullptr ? (at_start ? beside->fbb->first : beside->fbb->last) : nullptr;
    if (iv != nullptr)
        *out = at_start ? iv->start.pvec : iv->end.pvec;
    else
        *out = boundary_end(seg_1->face_he, at_start);
    return *out;
}

// ---------------------------------------------------------------------------
// Overflow trial
// ---------------------------------------------------------------------------

namespace {

LIST_s* list_holding(HALFEDGE_s* he)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(list, he);
    return list;
}

}  // namespace

// One trial of letting the blend run over `new_he`: the pair is re-hung on it, the neighbouring
// edge `U` is found, and the segment's boundary is met with the boundary of `U`. False does not
// mean that nothing was touched, since the pair, its lists and a variable bound may have changed
// by then.
bool find_oflow_pt(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                   bounded_curve* var_curve, BLE_segment* seg, bool at_start, HALFEDGE_s* new_he, bool cliff,
                   bool boundary)
{
    const int blend_type = BLE_seg_blend_type(parameters.type, seg);
    // Read before the pair is re-hung, and used to the end in place of a fresh look at
    // `seg->bound`, which is made anew further down and could then give a different answer.
    const bool var_bound = blend_type == BLE_var_rad && seg->bound != nullptr;
    if (new_he == nullptr) {
        ERR_report(module_name, file_label, "find_oflow_pt", ERR_mild_internal, 0, "no new he for blend data");
        return false;
    }
    // A cliff trial keeps the face halfedge and makes `new_he` the cliff. Otherwise the segment
    // moves to the face across `new_he` and keeps the cliff it had.
    if (cliff)
        BLE__reseat_segment_pair(seg, seg->face_he, new_he);
    else
        BLE__reseat_segment_pair(seg, new_he->other, seg->cliff);
    // Both lists are replaced, not extended, so entries from an earlier position do not carry
    // over. The halfedges are read after the re-hanging because that is what changes them.
    seg->whole_edge_hes = list_holding(seg->face_he);
    if (seg->other != nullptr) seg->other->whole_edge_hes = list_holding(seg->other->face_he);

    node* blended = nullptr;
    if (!var_bound) {
        bool concave = false;
        if (BLE__get_blended_edge(&blended, &concave, he, seg) != 1) return false;
    }

    BLE_he_data* rec = BLE_get_he_data(new_he);
    BLE_he_data* next_rec = nullptr;
    // The walk goes the opposite way in the two cases. A cliff trial stays on the face of
    // `new_he`, while the other one has crossed to the far face, where the direction round the
    // edge is reversed.
    if (cliff)
        next_rec = at_start ? BLE_he_data_forward(rec) : BLE_he_data_backward(rec);
    else if (rec->other != nullptr)
        next_rec = at_start ? BLE_he_data_backward(rec->other) : BLE_he_data_forward(rec->other);
    HALFEDGE_s* U = next_rec != nullptr ? next_rec->he : nullptr;
    if (U == nullptr) return false;
    // Both the blend and the edge it is met with are inexact, so their tolerances add up: 0.002
    // for the segment and 0.01 for the edge give 0.012.
    const double t = (seg->tolerance != NULL_DOUBLE ? seg->tolerance : 0.5 * RES_linear()) + BLE__edge_test_tolerance(U);

    bounded_curve new_curve{nullptr, nullptr};
    bool new_curve_made = false;
    if (blend_type == BLE_var_rad) {
        // The bound belongs to the faces the segment hung on before, so it is rebuilt for the new
        // ones. Without a bound it is the boundary curve that is remade for the new position.
        if (var_bound)
            seg->bound = BLE_he_blend_bound(parameters, he, at_start, seg);
        else
            new_curve_made = BLE__blend_edge_param_curve(&new_curve, he, seg, false);
    }

    BLE_end_side* side_1 = nullptr;
    if (blend_type == BLE_var_rad && !var_bound) {
        // If no curve or bound could be made, `side_1` stays null. `find_end_pt` answers that with
        // a failure, so a cliff trial can still go on to the vertex below.
        if (new_curve_made)
            side_1 = make_end_side(he, seg, true, new_curve.start, new_curve.end, nullptr, false, nullptr);
    } else if (!var_bound || seg->bound != nullptr) {
        side_1 = make_end_side(he, seg, false, nullptr, nullptr, nullptr, false, nullptr);
    }
    BLE_cvec us{}, ue{};
    BLE_he_bcurve_ends(&us, &ue, U);
    // Side 2 has a halfedge but no segment, which is the form that makes `find_end_pt` list `U` as
    // met or missed. Its vertex is given so that the vertex fallback can serve.
    BLE_end_side* side_2 = make_end_side(U, nullptr, true, &us, &ue, nullptr, false, BLE__vertex_at_end(U, at_start));

    bool found = false;
    // When the neighbour is the face halfedge itself there is nothing to meet it with, and the
    // cliff's vertex is tried directly.
    if (!(cliff && U == seg->face_he)) {
        if (find_end_pt(P, tol, side_1, side_2, t, at_start, nullptr, false, false, boundary) == BLE_fbb_ok) {
            // The caller's curve is overwritten only once the trial has found its point, so a miss
            // leaves the old curve in use.
            if (blend_type == BLE_var_rad && !var_bound && var_curve != nullptr) *var_curve = new_curve;
            *end_he = U;
            found = true;
        } else if (!cliff) {
            return false;
        }
    }
    if (cliff && !found && seg->cliff != nullptr) {
        // The cliff runs against the segment, so its end vertex lies at the segment's start.
        VERTEX_s* V = at_start ? seg->cliff->vertex : BLE__far_vertex(seg->cliff);
        if (V != nullptr && V->point != nullptr) {
            *P = V->point->pvec;
            *tol = V->tolerance != NULL_DOUBLE ? V->tolerance : 0.0;
            const double test_tol = V->tolerance != NULL_DOUBLE ? V->tolerance : RES_session_linear();
            svec on{};
            // A vertex is accepted only with a bound present. For a variable radius segment that
            // is enough; for the others the vertex must also lie on the bound within `test_tol`,
            // which is the session resolution when the vertex has no tolerance, although 0.0 is
            // what gets reported.
            if (seg->bound != nullptr &&
                (blend_type == BLE_var_rad || COI_pvec_surface_apprx(&on, *P, seg->bound, test_tol, false))) {
                *end_he = U;
                found = true;
            } else {
                *P = null_vector;
            }
        }
    }
    // A cliff point must also fit the segment's face, the new edge and the blended edge together.
    // Variable segments with a bound are left out because `blended` was never fetched for them.
    if (cliff && !var_bound && found)
        return BLE__edge_triple_within_tolerance(BLE_seg_face(seg), new_he, blended, *P);
    return found;
}
