// BLE_XBB: the crossing boundary block (fxbb) that closes a blend's end
// across a neighbouring face at a blended vertex, chosen by the vertex type
// (10 and 14 along an unblended neighbouring edge, 17 against the vertex
// blend of two blended neighbours, 28 against a spherical end at a vertex of
// four edges), and the checked appending of blend intervals to a boundary.
//
// Kept true:
// - only the boundary handed in receives intervals; surfaces and copies
//   made on the way are temporary, and on a failure the caller drops the
//   boundary;
// - the crossed edge is set only together with the results 4, 8 and 12;
// - a boundary's chain stays consistent: `first` has no `previous`, `last`
//   no `next`, and every linked interval names the boundary as its owner;
// - walks over the intersector's pieces are bounded.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_XBB";
constexpr const char* routine = "BLE__find_fxbb";

// Bounds each counted walk over linked intervals and pieces, so a chain that loops back on itself
// ends after 1048576 steps instead of hanging. Reaching the limit is not reported.
constexpr int walk_limit = 1 << 20;

// NULL_DOUBLE is a marker that is assigned, not computed, so exact equality is the right test. Ask
// this before any arithmetic on a tolerance.
bool is_null(double t) { return t == NULL_DOUBLE; }

// Null or tiny tolerances count as half the session linear precision.
double effective(double t)
{
    // The null test comes first so that the marker does not reach the precision test. With a
    // session precision of 0.00001, both a null and a tiny tolerance become 0.000005, while 0.002
    // is returned unchanged.
    return is_null(t) || RES_is_within_half_precision(t) ? RES_session_linear() / 2.0 : t;
}

// An ecvec's tolerance, with the session linear precision itself standing in
// for a null or tiny one.
double ecvec_tolerance(const IFA_e* e)
{
    const double t = e != nullptr ? e->tolerance : NULL_DOUBLE;
    return is_null(t) || RES_is_within_half_precision(t) ? RES_session_linear() : t;
}

node* edge_of(const HALFEDGE_s* he)
{
    // A null result means that no edge is known. Callers test for it before they write the crossed
    // edge, so that an edge already found is not wiped out.
    return he != nullptr && he->edge != nullptr ? reinterpret_cast<node*>(he->edge) : nullptr;
}

node* face_surface(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }

// The point of the vertex of he with its tolerance (effective).
bool vertex_point(vector* P, double* t, const HALFEDGE_s* he)
{
    // On false neither output has been written, so callers must test the result before they use
    // the point. The type routines turn false into the result 10.
    if (he == nullptr || he->vertex == nullptr || he->vertex->point == nullptr) return false;
    *P = he->vertex->point->pvec;
    *t = effective(he->vertex->tolerance);
    return true;
}

// The sense a convexity gives on the faces: true for a convex edge, inverted
// once for each reversed face.
bool sense_from(int convexity, const FACE_s* a, const FACE_s* b)
{
    // A convex edge between two unreversed faces gives true, one reversed face makes it false, and
    // two reversed faces make it true again. Any convexity other than BLE_convex starts from
    // false, and a null face causes no inversion.
    bool sense = convexity == BLE_convex;
    if (a != nullptr && BLE_face_reversed(a)) sense = !sense;
    if (b != nullptr && BLE_face_reversed(b)) sense = !sense;
    return sense;
}

// Links the interval at the end of the boundary, setting the boundary's type
// when it is the first one.
void link_at_end(BLE_boundary* boundary, BLE_interval* interval, int bound_type)
{
    interval->owner = boundary;
    interval->next = nullptr;
    // `previous` has to be read from the boundary before `last` is moved at the end of this
    // function, otherwise the interval would point at itself.
    interval->previous = boundary->last;
    if (boundary->last != nullptr) {
        boundary->last->next = interval;
    } else {
        boundary->first = interval;
        // The bound type counts for the first interval of an empty boundary alone; for later
        // intervals the argument is ignored and the boundary keeps its type.
        boundary->type = bound_type;
    }
    boundary->last = interval;
}

// Links the chain starting at head (every interval up to the one without
// `next`) at the end of the boundary.
void link_chain_at_end(BLE_boundary* boundary, BLE_interval* head, int bound_type)
{
    int n = 0;
    for (BLE_interval* i = head; i != nullptr && n < walk_limit; ++n) {
        // The successor is saved first because link_at_end clears `next` on the interval it links,
        // which would end the walk after one step.
        BLE_interval* next = i->next;
        link_at_end(boundary, i, bound_type);
        i = next;
    }
}

// Cuts the boundary back so that `keep` is its last interval (empty and
// `BLE_no_bound` when keep is null).
void cut_back_to(BLE_boundary* boundary, BLE_interval* keep)
{
    // `keep` must be an interval of this boundary, or null. Intervals behind it are neither freed
    // nor altered, they are just no longer reached from the boundary. Resetting the type matters
    // because the next link_at_end then sees an empty boundary and sets it afresh.
    if (keep == nullptr) {
        boundary->first = nullptr;
        boundary->last = nullptr;
        boundary->type = BLE_no_bound;
        return;
    }
    keep->next = nullptr;
    boundary->last = keep;
}

int boundary_length(const BLE_boundary* boundary)
{
    int n = 0;
    for (const BLE_interval* i = boundary->first; i != nullptr && n < walk_limit; i = i->next) ++n;
    return n;
}

int vertex_type_of(HALFEDGE_s* he)
{
    // A type that cannot be found comes back as -1, which matches neither 17 nor 26, so
    // BLE__add_face_interval then treats the vertex as one without special rules.
    int type = -1;
    if (BLE__get_vx_type(&type, he, false) != 1) return -1;
    return type;
}

BLE_segment* last_segment(const HALFEDGE_s* he)
{
    const BLE_he_data* rec = BLE__he_record(he);
    return rec != nullptr ? rec->last : nullptr;
}

// The halfedges of the forward and backward records (made when missing).
HALFEDGE_s* forward_he(BLE_he_data* rec)
{
    const BLE_he_data* f = rec != nullptr ? BLE_he_data_forward(rec) : nullptr;
    return f != nullptr ? f->he : nullptr;
}
HALFEDGE_s* backward_he(BLE_he_data* rec)
{
    const BLE_he_data* b = rec != nullptr ? BLE_he_data_backward(rec) : nullptr;
    return b != nullptr ? b->he : nullptr;
}

// Makes the interval and appends it on the face; failures of the making are
// reported as the routine's own.
int make_and_append(node** crossed, BLE_boundary* boundary, vector P0, vector P1, node* S1, node* S2, HALFEDGE_s* H,
                    double t0, double t1, bool sense, bool single_surface, HALFEDGE_s* edge_he, FACE_s* face)
{
    BLE_interval* interval = nullptr;
    // The interval is filled in only when the code is 1, so the code must be tested before its
    // tolerance is read below. Without an edge halfedge that tolerance is null, and the appending
    // then uses 0.0 for the face intersection.
    const int code = interval_between_points(&interval, P0, P1, S1, S2, H, BLE_in_face, nullptr, t0, t1, sense,
                                             single_surface, edge_he);
    if (code != 1) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find interval $BLE_febb_enum",
                   code);
        return code;
    }
    return BLE__add_face_interval(crossed, boundary, interval, face, interval->tolerance, H, BLE_normal_bound);
}

// Where the blend boundary along E meets the surface, with its tolerance.
bool meeting_along(vector* P, double* tP, HALFEDGE_s* E, node* surface, bool direction)
{
    // Only a null edge tolerance is replaced here. A tiny one is used as it stands, unlike in
    // effective().
    const double edge_tolerance = E->edge != nullptr ? E->edge->tolerance : NULL_DOUBLE;
    *tP = is_null(edge_tolerance) ? RES_session_linear() / 2.0 : edge_tolerance;
    BLE_cvec start{}, end{};
    BLE_he_bcurve_ends(&start, &end, E);
    bool flag = false;
    return BLE_bcurve_x_surface(P, &flag, &start, &end, surface, E, direction, *tP, 0) == 1;
}

// Where the fxbb meets face A at the segment's end: that end itself when
// the segment lies on A (`on_face`), else the meeting of the boundary with
// the face across the segment's face halfedge along it (start or end);
// false after the report that the case of two xbbs is not handled.
bool point_on_face(vector* P, double* tP, BLE_segment* seg, FACE_s* A, bool on_face, vector end, double t_end,
                   node* SM, bool at_start)
{
    // The tolerance handed back here may be null, so callers pass it through effective() before
    // they add it to another.
    if (on_face) {
        *P = end;
        *tP = t_end;
        return true;
    }
    HALFEDGE_s* E = seg->face_he;
    // The boundary along E can lead to A only if A is the face directly across E. If another face
    // lies between, more than one crossing would be needed, and that case is reported and given
    // up.
    if (E == nullptr || E->other == nullptr || A != BLE__he_face(E->other)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "double xbbs not implemented yet");
        return false;
    }
    // SM is null when the neighbouring face has no surface, and then there is nothing to meet the
    // boundary with. The on_face case above does not need SM and still succeeds.
    if (SM == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "xbb not implemented for rubber type 14");
        return false;
    }
    return meeting_along(P, tP, E, SM, at_start);
}

// Vertex type 10: the fxbb on the face of H' along the edge of B.
int fxbb_type_10(BLE_boundary* boundary, node** crossed, HALFEDGE_s* H, BLE_he_data* rec, BLE_segment* s)
{
    HALFEDGE_s* Hp = H->other;
    // The work is done on the H' side: sp is the partner of s there, and the start of its fbb is
    // the point the fxbb has to reach.
    BLE_segment* sp = s->other;
    HALFEDGE_s* B = backward_he(rec->other);
    if (Hp == nullptr || sp == nullptr || B == nullptr) return 10;
    FACE_s* A = BLE__he_face(Hp);
    FACE_s* Ps = BLE_seg_face(sp);
    // M may stay null. The interval along B can still be made from the edge's own curve, since
    // only the fallback in interval_between_points needs a surface on both sides.
    FACE_s* M = B->other != nullptr && !BLE_he_face_has_no_surface(B->other) ? BLE__he_face(B->other) : nullptr;
    node* SM = face_surface(M);

    if (sp->fbb == nullptr || sp->fbb->first == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find fbb on $node", Hp);
        return 10;
    }
    // A start record that already names a halfedge needs no closing interval here, so the boundary
    // is left as it is and success is returned.
    if (sp->start != nullptr && sp->start->he != nullptr) return 1;
    const double t_start_s = s->start != nullptr ? s->start->tol : NULL_DOUBLE;

    vector P{};
    double tP = NULL_DOUBLE;
    if (!point_on_face(&P, &tP, sp, A, A == Ps, sp->fbb->first->start.pvec, t_start_s, SM, true)) return 10;

    vector near{};
    double t_near = NULL_DOUBLE;
    if (!vertex_point(&near, &t_near, B)) return 10;
    const bool sense = sense_from(s->convexity, A, M);
    // This interval runs from the vertex of B to P on face A, following B's edge. If the segment
    // itself lies on A, P is already the start of the fbb and the boundary is closed.
    int code = make_and_append(crossed, boundary, near, P, SM, face_surface(A), H, t_near, tP, sense, false, B, A);
    if (code != 1 || A == Ps) return code;

    const vector D = sp->fbb->first->start.pvec;
    // The fbb starts on Ps rather than on A, so a second interval from P to D is needed unless the
    // two points already meet. The tolerances are added: two null ones at a session precision of
    // 0.00001 allow 0.000005 + 0.000005 = 0.00001.
    if (BLE__coincide(P, D, effective(tP) + effective(t_start_s))) return 1;
    const bool sense_ps = sense_from(s->convexity, Ps, M);
    return make_and_append(crossed, boundary, P, D, SM, face_surface(Ps), H, tP, t_start_s, sense_ps, false, nullptr,
                           Ps);
}

// Vertex type 14: the mirror case on the face of H along the edge of F.
int fxbb_type_14(BLE_boundary* boundary, node** crossed, HALFEDGE_s* H, BLE_he_data* rec, BLE_segment* s)
{
    HALFEDGE_s* F = forward_he(rec);
    if (F == nullptr || F->other == nullptr) return 10;
    HALFEDGE_s* Fp = F->other;
    FACE_s* A = BLE__he_face(H);
    FACE_s* Fs = BLE_seg_face(s);
    FACE_s* M = !BLE_he_face_has_no_surface(Fp) ? BLE__he_face(Fp) : nullptr;
    node* SM = face_surface(M);

    if (s->fbb == nullptr || s->fbb->last == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find fbb on $node", H);
        return 10;
    }
    // As for type 10, but at the other end: an end record that already names a halfedge leaves
    // nothing to close.
    if (s->end != nullptr && s->end->he != nullptr) return 1;
    const double t_end_s = s->end != nullptr ? s->end->tol : NULL_DOUBLE;

    vector P{};
    double tP = NULL_DOUBLE;
    if (!point_on_face(&P, &tP, s, A, Fs == A, s->fbb->last->end.pvec, t_end_s, SM, false)) return 10;

    const int convexity_f = BLE_get_he_convexity(Fp, false);
    // The order is reversed against type 10. The stretch from the fbb's end D to P on Fs is
    // appended first and the one along F's edge to the vertex last, so that the intervals follow
    // one another from end to start.
    if (Fs != A) {
        const vector D = s->fbb->last->end.pvec;
        if (!BLE__coincide(D, P, effective(t_end_s) + effective(tP))) {
            const int code = make_and_append(crossed, boundary, D, P, SM, face_surface(Fs), H, t_end_s, tP,
                                             sense_from(convexity_f, Fs, M), false, nullptr, Fs);
            if (code != 1) return code;
        }
    }

    // The vertex of F' from the edge's halfedge and F's sense.
    HALFEDGE_s* edge_he = F->edge != nullptr ? F->edge->halfedge : nullptr;
    if (edge_he == nullptr) return 10;
    // This picks the halfedge at the far end of F, which is F' for either sense. The interval
    // below ends at that vertex, and along_edge likewise pairs its second point with the `other`
    // of the halfedge it is given.
    HALFEDGE_s* at = F->sense == '+' ? edge_he->other : edge_he;
    vector near{};
    double t_near = NULL_DOUBLE;
    if (!vertex_point(&near, &t_near, at)) return 10;
    return make_and_append(crossed, boundary, P, near, SM, face_surface(A), H, tP, t_near,
                           sense_from(convexity_f, A, M), false, F, A);
}

// The fbb of the first (`at_start`) or last segment of he's blend, reported
// on failure. The fxbb joins the two blends where they meet at the vertex:
// H's fbb is taken at its last segment and F's at its first, the ends that
// lie at the vertex however many segments either blend has.
bool he_fbb(BLE_boundary** fbb, HALFEDGE_s* he, bool at_start, bool with_on)
{
    node* second = nullptr;
    const int code = BLE_get_he_fbb(fbb, &second, he, at_start);
    // The needed end is tested here because callers go straight on to `first->start` or
    // `last->end` without a test of their own. The second surface that comes with the boundary is
    // not used.
    if (code == 1 && *fbb != nullptr && (at_start ? (*fbb)->first : (*fbb)->last) != nullptr) return true;
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
               with_on ? "failed to find fbb ($BLE_fbb_enum) on $node" : "failed to find fbb ($BLE_fbb_enum) $node",
               code, he);
    return false;
}

// The start-record tolerance of the first segment of he's blend and the
// end-record tolerance of its last.
double first_start_tolerance(const HALFEDGE_s* he)
{
    const BLE_he_data* rec = BLE__he_record(he);
    const BLE_segment* first = rec != nullptr ? rec->first : nullptr;
    // Null when the record, its first segment or the start record is missing;
    // BLE_end_point_tolerances is then handed the null.
    return first != nullptr && first->start != nullptr ? first->start->tol : NULL_DOUBLE;
}

// Vertex type 17: the fxbb on the face of s against the vertex blend.
int fxbb_type_17(BLE_boundary* boundary, node** crossed, HALFEDGE_s* H, BLE_he_data* rec, BLE_segment* s)
{
    HALFEDGE_s* F = forward_he(rec);
    HALFEDGE_s* B = backward_he(rec->other);
    if (F == nullptr || F->other == nullptr || B == nullptr || B->edge == nullptr) return 10;
    FACE_s* M = BLE_seg_face(s);
    node* SM = face_surface(M);
    if (SM == nullptr) return 10;

    node* SB = nullptr;
    bool fB = false;
    if (BLE__get_blended_edge(&SB, &fB, B, last_segment(B)) != 1 || SB == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to get blend surface for $=node", B);
        return 10;
    }
    // The blend surface of B is extended to cover a box around both the face M and B's edge. This
    // has to happen before SB is used below, both for relaxing the point Q and for making the
    // bounding surface.
    box boxes[2]{};
    if (BOX_topol_item(&boxes[0], reinterpret_cast<node*>(M), 0) != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to box $node", M);
        return 10;
    }
    if (BOX_topol_item(&boxes[1], reinterpret_cast<node*>(B->edge), 0) != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to box $node", B->edge);
        return 10;
    }
    box both{};
    MAT_box_of_boxes(both, boxes, 2);
    CNS_extend_blend_spine(SB, both);

    node* SV = nullptr;
    bool fV = false;
    if (!BLE__get_3d_blend(&SV, &fV, H) || SV == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to get 3d vertex blend for $=node",
                   H);
        return 10;
    }

    BLE_parameters pH{}, pF{};
    BLE_he_blend_parameters(&pH, H);
    BLE_he_blend_parameters(&pF, F->other);
    const bool chamfer = pH.type == BLE_chamfer;
    const bool chamfer_patch = chamfer && DS_node_type(SV) == B_SURFACE_nt;
    // The comparison is between H and F', not F, so that the sides of the two blends are taken in
    // matching order.
    const bool unequal = BLE_blend_ranges_differ(&pH, H, &pF, F->other);

    BLE_boundary* fbb_H = nullptr;
    if (!he_fbb(&fbb_H, H, false, true)) return 10;

    vector Q = null_vector;
    // A chamfer whose vertex blend is not a B-surface needs a starting point on both SM and SB.
    // The end of H's fbb serves as the estimate on each surface and is relaxed onto the two. In
    // the other cases Q stays null.
    if (chamfer && !chamfer_patch) {
        const vector at = fbb_H->last->end.pvec;
        REL_two_su_est_s estimate{};
        REL_est_parms_on_surface(&estimate.first, SM, at, 0, NULL_DOUBLE);
        REL_est_parms_on_surface(&estimate.second, SB, at, 0, NULL_DOUBLE);
        svec on_m{}, on_b{};
        int status = 0;
        // The first attempt counts only with status 0. The second, with the option set to 0, is
        // accepted on its return value alone. If both fail the result is 9 with a warning, not the
        // 10 of the other failures.
        bool relaxed = REL_to_two_surfaces(&on_m, &on_b, &status, 1, &estimate) && status == 0;
        if (!relaxed) relaxed = REL_to_two_surfaces(&on_m, &on_b, &status, 0, &estimate);
        if (!relaxed) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "failed to relax to pseudo edge $REL_to_two_surfaces", status);
            return 9;
        }
        Q = on_m.pvec;
    }

    const double r0 = BLE_he_side_range(&pH, H, false, s);
    const double r1 = BLE_he_side_range(&pH, H->other, true, s->other);
    node* S2 = nullptr;
    if (chamfer_patch) {
        // The copy is made because the sense is flipped next, and flipping SV itself would change
        // the vertex blend. Being temporary, the copy does not become part of the model.
        S2 = GDS_plagiarize(SV, DS_temporary);
        if (S2 != nullptr) GTR_flip_sense(S2);
    } else if (unequal) {
        // With unequal ranges the copy of the vertex blend is used alone: `unequal` is passed on
        // as single_surface, so the interval becomes an iso curve of S2 and not its intersection
        // with SM.
        S2 = GDS_plagiarize(SV, DS_temporary);
    } else {
        int status = 0;
        S2 = CNS_blend_bound(&status, SV, SB, SM, &Q, DS_temporary, r0, r1);
    }
    if (S2 == nullptr) return 10;

    BLE_boundary* fbb_F = nullptr;
    if (!he_fbb(&fbb_F, F, true, false)) return 10;

    double t = NULL_DOUBLE, t0 = NULL_DOUBLE, t1 = NULL_DOUBLE;
    const double end_s = s->end != nullptr ? s->end->tol : NULL_DOUBLE;
    // The three results are the tolerance of the whole interval and those of its start and end.
    // The start belongs to F's blend and the end to H's, matching the order of the points passed
    // below.
    BLE_end_point_tolerances(&t, &t0, &t1, reinterpret_cast<node*>(B->vertex), nullptr, F->other, H,
                             first_start_tolerance(F), end_s);
    bool sense = BLE_face_reversed(M);
    // Equal senses of the two blends invert the sense taken from M. With M not reversed and fV and
    // fB both true the result is true; with fV true and fB false it stays false.
    if (fV == fB) sense = !sense;

    BLE_interval* interval = nullptr;
    const int code = interval_between_points(&interval, fbb_F->first->start.pvec, fbb_H->last->end.pvec, SM, S2, H,
                                             BLE_in_face, nullptr, t0, t1, sense, unequal, nullptr);
    if (code != 1) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find interval $BLE_febb_enum",
                   code);
        return code;
    }
    // t is passed rather than interval->tolerance, which is null here because the interval was
    // made without an edge.
    return BLE__add_face_interval(crossed, boundary, interval, M, t, H, BLE_normal_bound);
}

// Vertex type 28: four edges with a spherical end.
int fxbb_type_28(BLE_boundary* boundary, node** crossed, HALFEDGE_s* H, BLE_he_data* rec, BLE_segment* s)
{
    node* sphere = s->blend != nullptr ? s->blend : s->other != nullptr ? s->other->blend : nullptr;
    // Unless the vertex has exactly four edges and a spherical blend, and the end record names no
    // halfedge, nothing is appended and the result is still 1.
    if (BLE_n_edges_at_he_vertex(H) != 4 || sphere == nullptr || DS_node_type(sphere) != SPHERE_nt ||
        (s->end != nullptr && s->end->he != nullptr))
        return 1;
    HALFEDGE_s* F = forward_he(rec);
    if (F == nullptr || F->other == nullptr || H->other == nullptr) return 10;
    // E is the face across the edge that follows F'. The fxbb lies on D, and its second surface is
    // built between D and E.
    HALFEDGE_s* after = BLE_next_he(F->other);
    FACE_s* D = BLE__he_face(H);
    FACE_s* E = after != nullptr ? BLE__he_face(after->other) : nullptr;
    if (face_surface(D) == nullptr || face_surface(E) == nullptr) return 10;

    BLE_parameters pH{};
    BLE_he_blend_parameters(&pH, H);
    const double r0 = BLE_he_side_range(&pH, H, false, s);
    double r1 = BLE_he_side_range(&pH, H->other, true, s->other);
    // r1 was measured on the face of H' but is applied to E, so its sign is turned when the two
    // are oriented differently: 2.0 becomes -2.0 if just one of them is reversed.
    if (BLE_face_reversed(BLE__he_face(H->other)) != BLE_face_reversed(E)) r1 = -r1;

    BLE_boundary* fbb_F = nullptr;
    if (!he_fbb(&fbb_F, F, true, false)) return 10;
    if (s->fbb == nullptr || s->fbb->last == nullptr) return 10;

    node* SV = nullptr;
    bool fV = false;
    if (!BLE__get_3d_blend(&SV, &fV, H) || SV == nullptr) return 10;
    vector at{};
    double t_at = NULL_DOUBLE;
    if (!vertex_point(&at, &t_at, H)) return 10;
    int status = 0;
    node* S2 = CNS_blend_bound(&status, SV, face_surface(E), face_surface(D), &at, DS_temporary, r0, r1);
    // The status 3 is accepted along with 0; with any other status the surface is not used even if
    // one was returned.
    if (S2 == nullptr || (status != 0 && status != 3)) return 10;

    double t = NULL_DOUBLE, t0 = NULL_DOUBLE, t1 = NULL_DOUBLE;
    const double end_s = s->end != nullptr ? s->end->tol : NULL_DOUBLE;
    BLE_end_point_tolerances(&t, &t0, &t1, reinterpret_cast<node*>(H->vertex), nullptr, F->other, H,
                             first_start_tolerance(F), end_s);
    // D and E both unreversed, or both reversed, give true, and fV then inverts it: equal
    // orientation with fV true ends as false.
    bool sense = BLE_face_reversed(D) == BLE_face_reversed(E);
    if (fV) sense = !sense;

    BLE_interval* interval = nullptr;
    const int code = interval_between_points(&interval, fbb_F->first->start.pvec, s->fbb->last->end.pvec,
                                             face_surface(D), S2, H, BLE_in_face, nullptr, t0, t1, sense, false,
                                             nullptr);
    if (code != 1) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find interval $BLE_febb_enum",
                   code);
        return code;
    }
    return BLE__add_face_interval(crossed, boundary, interval, D, t, H, BLE_normal_bound);
}

// Whether the cvec's point lies on the curve within the tolerance (filling
// the cvec with the point on it).
bool on_curve(cvec* out, vector P, node* curve, double t)
{
    if (curve == nullptr) return false;
    // A tolerance wider than the session precision goes to the approximate test with that
    // tolerance. A null or finer one is replaced by RES_linear() in the ordinary test.
    if (!is_null(t) && t > RES_session_linear()) return COI_pvec_curve_apprx(out, P, curve, t, false);
    return COI_pvec_curve(out, P, curve, RES_linear());
}

// Whether P lies within t of the surface (a missing surface passes).
bool near_surface(node* surface, vector P, double t)
{
    if (surface == nullptr) return true;
    char exact = 0;
    double distance = 0.0;
    vector gradient{};
    // A distance that cannot be found counts as not near, so the point is refused.
    if (QSU_distance(&exact, &distance, &gradient, nullptr, surface, P, 0, 0.0) != 0) return false;
    // The distance may carry a sign for the side of the surface, so its size is compared.
    return std::fabs(distance) <= t;
}

// The edge road: the two points on E's edge curve.
bool along_edge(cvec* c0, cvec* c1, vector P0, vector P1, double t0, double t1, HALFEDGE_s* E)
{
    BLE_cvec s{}, e{};
    BLE_he_bcurve_ends(&s, &e, E);
    // The edge's own curve is tried first and needs no further test. If just the first point fits,
    // c0 has been written although the attempt failed, so the outputs mean something only when
    // this function returns true.
    if (on_curve(c0, P0, s.curve, t0) && on_curve(c1, P1, s.curve, t1)) return true;
    if (!BLE_tolerant_he_ends(&s, &e, E)) return false;
    if (!on_curve(c0, P0, s.curve, t0) || !on_curve(c1, P1, s.curve, t1)) return false;
    // Lying on the curve of a tolerant edge is not enough, so each point must also lie within its
    // tolerance of the surfaces on both sides of E.
    node* S_a = face_surface(BLE__he_face(E));
    node* S_b = E->other != nullptr ? face_surface(BLE__he_face(E->other)) : nullptr;
    // P0 is paired with the vertex of E and P1 with that of E->other, so callers must give the
    // points in that order along E.
    const struct {
        vector P;
        double t;
        const HALFEDGE_s* at;
    } ends[2] = {{P0, t0, E}, {P1, t1, E->other}};
    for (const auto& end : ends) {
        vector V{};
        double tV = 0.0;
        // A point that coincides with its vertex is accepted without the surface test.
        if (vertex_point(&V, &tV, end.at) && BLE__coincide(end.P, V, RES_linear())) continue;
        const double t = is_null(end.t) ? RES_linear() : end.t;
        if (!near_surface(S_a, end.P, t) || !near_surface(S_b, end.P, t)) return false;
    }
    return true;
}

}  // namespace

// Makes an unlinked interval from P0 to P1, first along the edge of E if one is given, and
// otherwise from S1 and S2, or from S2 alone as an iso curve. On any result but 1 `*out` is null.
// Face, owner and links are left for BLE__add_face_interval to set.
int interval_between_points(BLE_interval** out, vector P0, vector P1, node* S1, node* S2, HALFEDGE_s* H, int type,
                            node* other, double t0, double t1, bool sense, bool single_surface, HALFEDGE_s* E)
{
    (void)H;
    *out = nullptr;
    cvec start{}, end{};
    double tolerance = NULL_DOUBLE;
    bool made = false;
    if (E != nullptr) {
        const double edge_tolerance = E->edge != nullptr ? E->edge->tolerance : NULL_DOUBLE;
        // The edge's tolerance is kept for the interval even if the attempt along the edge fails
        // and the curve is made from the surfaces. Without E it stays null.
        tolerance = is_null(edge_tolerance) ? RES_session_linear() / 2.0 : edge_tolerance;
        made = along_edge(&start, &end, P0, P1, t0, t1, E);
    }
    if (!made) {
        BLE_cvec* cs = nullptr;
        BLE_cvec* ce = nullptr;
        int code = 10;
        if (single_surface) {
            if (S2 == nullptr) return 10;
            code = BLE__create_iso_curve(&cs, &ce, S2, P0, P1, t0, t1, sense);
        } else {
            if (S1 == nullptr || S2 == nullptr) return 10;
            code = BLE__create_b_curve(&cs, &ce, S1, S2, P0, P1, sense, t0, t1, false, false);
        }
        // The code 9 from making the curve is turned into 10, so callers do not see a 9 from here;
        // other failures are passed on unchanged.
        if (code == 9) return 10;
        if (code != 1) return code;
        if (cs == nullptr || ce == nullptr) return 10;
        start = *cs;
        end = *ce;
    }
    BLE_interval* interval = BLE_create_interval();
    interval->type = type;
    interval->tolerance = tolerance;
    interval->other = other;
    interval->start = start;
    interval->end = end;
    *out = interval;
    return 1;
}

// Checks the interval against the fbb and the face, cuts it at the face's pieces and links the
// result to the boundary. Returns 1 when all is well, 4 when the curve leaves the face, 8 or 12
// when it meets an fbb, and 10 on failure. Intervals may already be linked when 4 or 10 comes
// back, so the caller cannot go on using the boundary then.
int BLE__add_face_interval(node** crossed, BLE_boundary* boundary, BLE_interval* interval, FACE_s* face,
                           double tolerance, HALFEDGE_s* H, int bound_type)
{
    // The copy is taken before any splitting, because a split shortens the interval and a bridged
    // gap later needs the whole stretch in one piece.
    BLE_interval* copy = BLE_create_interval();
    *copy = *interval;
    // Must be remembered before anything is linked, as it marks the place to which cut_back_to
    // returns.
    BLE_interval* last_before = boundary->last;
    interval->face = face;
    interval->tolerance = tolerance;
    interval->next = nullptr;
    interval->previous = nullptr;
    interval->owner = nullptr;
    const double face_tolerance = is_null(tolerance) ? 0.0 : tolerance;
    const int vertex_type = vertex_type_of(H);
    int result = 1;
    bool bridged = false;

    if (interval->type == BLE_in_face) {
        node* hit = nullptr;
        const int x = BLE__ebb_intv_x_fbb(&hit, H, interval, face);
        // Here nothing is linked yet, so the boundary is still as it was handed in. A hit of kind
        // 2 becomes the result 8 and one of kind 4 becomes 12, both with the edge that was hit;
        // anything else becomes 10.
        if (x != 1) {
            if (x == 2 || x == 4) *crossed = hit;
            return x == 2 ? 8 : x == 4 ? 12 : 10;
        }

        IFA_i* pieces = nullptr;
        const IFA_result_t kind = IFA_face_x_curve(&pieces, face, &interval->start, &interval->end,
                                                   IFA_no_singular_points, nullptr, face_tolerance, nullptr, nullptr,
                                                   false, 0, 0);
        if ((kind != IFA_normal && kind != IFA_inside_face) || pieces == nullptr) return 10;

        // If the first piece does not begin where the interval does, the curve starts outside the
        // face. The result 4 is only noted here: the pieces are still walked, and the intervals
        // may be linked before it is returned. The crossed edge stays null if the piece names no
        // halfedge, so a caller has to allow for 4 without an edge.
        if (!BLE__coincide(interval->start.pvec, pieces->lower->curve_cvec.pvec, ecvec_tolerance(pieces->lower))) {
            result = 4;
            if (node* e = edge_of(pieces->lower->halfedge)) *crossed = e;
        }

        BLE_interval* part = interval;
        IFA_i* piece = pieces;
        if (pieces->next != nullptr) {
            const BLE_segment* last = last_segment(H);
            // The halfedge at which a gap may be bridged: the face halfedge of H's last segment if
            // that segment has a range, else H itself. The one directly after it counts as well.
            HALFEDGE_s* reference = last != nullptr && !is_null(last->range) ? last->face_he : H;
            HALFEDGE_s* reference_forward = reference != nullptr ? reference->forward : nullptr;
            auto at_reference = [&](const HALFEDGE_s* he) {
                return he != nullptr && (he == reference || he == reference_forward);
            };
            int n = 0;
            // `part` is the stretch of curve not yet matched to a piece. Each step cuts off the
            // front for the current piece and carries on with the rest, so the last part is left
            // for the last piece after the loop.
            for (; piece->next != nullptr && n < walk_limit; piece = piece->next, ++n) {
                const IFA_e* before = piece->upper;
                const IFA_e* after = piece->next->lower;
                const vector gap_start = before->curve_cvec.pvec;
                const vector gap_end = after->curve_cvec.pvec;
                // The pieces merely touch, so one cut is enough. Pieces 0 to 2 and 2 to 5 split a
                // part 0 to 5 into 0 to 2, which gets the first piece, and 2 to 5, which goes on.
                if (BLE__coincide(gap_start, gap_end, RES_linear())) {
                    BLE_interval* rest = BLE__split_interval(part, gap_start, part->tolerance);
                    if (rest == nullptr) {
                        result = 4;
                        if (node* e = edge_of(before->halfedge)) *crossed = e;
                        break;
                    }
                    part->imp = piece;
                    part->type = BLE_in_face;
                    rest->imp = nullptr;
                    part = rest;
                } else if (vertex_type == 17 && at_reference(before->halfedge) && at_reference(after->halfedge)) {
                    BLE_interval* middle = BLE__split_interval(part, gap_start, part->tolerance);
                    BLE_interval* rest =
                        middle != nullptr ? BLE__split_interval(middle, gap_end, middle->tolerance) : nullptr;
                    if (rest == nullptr) {
                        result = 4;
                        if (node* e = edge_of(before->halfedge)) *crossed = e;
                        break;
                    }
                    part->imp = piece;
                    part->type = BLE_in_face;
                    middle->imp = nullptr;
                    middle->type = BLE_in_face_ext;
                    rest->imp = nullptr;
                    part = rest;
                    bridged = true;
                } else {
                    // Any other gap means that the curve really leaves the face. The edge is taken
                    // from where it leaves or, if none is known there, from where it comes back.
                    result = 4;
                    node* e = edge_of(before->halfedge);
                    if (e == nullptr) e = edge_of(after->halfedge);
                    *crossed = e;
                    break;
                }
            }
            if (piece->next != nullptr) {
                // The walk stopped at a gap: nothing of it is linked.
                if (bridged) {
                    // If an earlier gap was bridged, the whole uncut interval is still linked as
                    // an extended one; otherwise the boundary stays untouched.
                    copy->face = face;
                    copy->tolerance = tolerance;
                    copy->type = BLE_in_face_ext;
                    copy->imp = nullptr;
                    link_at_end(boundary, copy, bound_type);
                }
                return result;
            }
        }
        // With a single piece, `part` is still the whole interval and `piece` the only piece, so
        // this serves both cases.
        part->imp = piece;
        part->type = BLE_in_face;
        link_chain_at_end(boundary, interval, bound_type);

        // The end is tested only if nothing was crossed before, so that the first crossing found
        // keeps its edge.
        if (result == 1 && !BLE__coincide(part->end.pvec, piece->upper->curve_cvec.pvec,
                                          ecvec_tolerance(piece->upper))) {
            result = 4;
            if (node* e = edge_of(piece->upper->halfedge)) *crossed = e;
        }
        if (bridged) {
            // After a bridge the split parts are taken off again and replaced by the uncut copy,
            // so the boundary gains one interval instead of several. If it was empty before, the
            // cut also clears its type, which linking the copy sets again.
            cut_back_to(boundary, last_before);
            copy->face = face;
            copy->tolerance = tolerance;
            copy->type = BLE_in_face_ext;
            copy->imp = nullptr;
            link_at_end(boundary, copy, bound_type);
        }
        if (result != 1) return result;
    } else {
        // Intervals of other types are linked as they are, without any test against the face or
        // the fbb.
        link_at_end(boundary, interval, bound_type);
    }

    // At a type 26 vertex the boundary may hold one interval at most. The count is made after
    // linking, so the surplus interval is already in the boundary when 10 is returned.
    if (vertex_type == 26 && boundary_length(boundary) > 1) return 10;
    return 1;
}

// Finds the vertex type at H and hands over to the routine for that type, which appends to the
// boundary. A result of 1 does not promise that anything was appended.
int BLE__find_fxbb(BLE_boundary* boundary, node** crossed, HALFEDGE_s* H)
{
    *crossed = nullptr;
    int type = -1;
    if (BLE__get_vx_type(&type, H, false) != 1) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "illegal configuration of blends at $=node", H);
        return 10;
    }
    // The other vertex types need no fxbb, which counts as success with the boundary unchanged.
    if (type != 10 && type != 14 && type != 17 && type != 28) return 1;
    BLE_he_data* rec = BLE__he_record(H);
    BLE_segment* s = rec != nullptr ? rec->last : nullptr;
    if (s == nullptr) return 10;

    int result = 10;
    switch (type) {
    case 10: result = fxbb_type_10(boundary, crossed, H, rec, s); break;
    case 14: result = fxbb_type_14(boundary, crossed, H, rec, s); break;
    case 17: result = fxbb_type_17(boundary, crossed, H, rec, s); break;
    case 28: result = fxbb_type_28(boundary, crossed, H, rec, s); break;
    default: break;
    }
    // Clearing the edge in this one place keeps the rule on crossed edges for every type routine,
    // whatever was written on the way.
    if (result != 4 && result != 8 && result != 12) *crossed = nullptr;
    return result;
}

// Tells whether two rolling ball blends have different ranges on either side. For type 17 this
// decides between the vertex blend's own surface and a newly built bounding surface. If either
// blend is of another type the answer is false without comparing.
bool BLE_blend_ranges_differ(const BLE_parameters* p0, HALFEDGE_s* h0, const BLE_parameters* p1, HALFEDGE_s* h1)
{
    const auto rolling_ball = [](int type) { return type == BLE_exact_rb || type == BLE_var_rad; };
    if (!rolling_ball(p0->type) || !rolling_ball(p1->type)) return false;
    const BLE_segment* s0 = last_segment(h0);
    const BLE_segment* s1 = last_segment(h1);
    // The first pass compares the near sides using the last segments, the second the far sides
    // using their partners. A missing segment is passed on as null.
    for (const bool second : {false, true}) {
        const double a = BLE_he_side_range(p0, h0, second, second && s0 != nullptr ? s0->other : s0);
        const double b = BLE_he_side_range(p1, h1, second, second && s1 != nullptr ? s1->other : s1);
        // Signs are dropped because a range may be negative on one side: 2.0 and -2.0 count as
        // equal, while 2.0 and 3.0 differ.
        if (std::fabs(std::fabs(a) - std::fabs(b)) > RES_linear()) return true;
    }
    return false;
}
