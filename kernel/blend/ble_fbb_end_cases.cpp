// End cases of face boundary blocks by vertex type: the end against an
// unblended neighbouring edge, whose curve is lengthened beyond the vertex
// when it stops short (`BLE__end_10`, `extend_edge_10`), and the test of
// whether a blend that cannot end there would run on round the vertex
// (`blend_meets_next_face`); the end beside a blended neighbouring edge,
// where the two blend boundaries on the face meet (`BLE__end_3`), with the
// special arrangements of equal rolling balls; and the ends at the
// remaining vertex types (1, 19 and 21, 22 and 23, 26, 27) with the carry
// of a partner's point across the blend (`carry_partner_end`) and the
// touching point of a ball and a face (`sphere_face_point`); the ends
// settled on both sides of an edge whose blends meet other blends (types
// 24, 25 and 28), an end on one side carried across by a cross curve and
// checked against the other's. Reports carry the file label of the fbb
// start.
//
// Kept true: a neighbouring edge curve that is a permanent node is never
// lengthened, only a temporary copy of it; a segment's face halfedge that
// a search swaps is put back on every way out, an unwind included; every
// walk round a vertex or a loop is bounded by the number of nodes in the
// store; an end point is written only by a search that found one; a trial
// overflow works on a copy of the segment pair, never on the live pair.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FBB_START";

// A null node reads as type 0, so callers compare the type without testing the pointer first.
// BLE__end_24, for one, leaves its blend surface null for a variable blend with no range of its
// own and still asks whether its type is SPHERE_nt.
int type_of(const node* n) { return n != nullptr ? DS_node_type(n) : 0; }

// Null passes straight through, so a caller can look up a face and then its surface in one
// expression and test once, on the surface.
node* face_surface(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }

// The box comes in by value and the caller's own stays as it was. An x range of 0 to 10 grown by 2
// becomes -2 to 12, and a negative d would shrink it instead.
box grown(box b, double d)
{
    b.x.low -= d;
    b.x.high += d;
    b.y.low -= d;
    b.y.high += d;
    b.z.low -= d;
    b.z.high += d;
    return b;
}

// The segment's tolerance in end searches: `fallback` when it is unset or
// negligible against the session precision.
double seg_search_tolerance(const BLE_segment* seg, double fallback)
{
    // The unset test has to come first, because NULL_DOUBLE is a marker and not a length, and
    // halving it would hand the precision test a meaningless number.
    const double t = seg->tolerance;
    if (t == NULL_DOUBLE || RES_is_within_half_precision(0.5 * t)) return fallback;
    return t;
}

// The record held in the segment's eph wins over the one looked up from the halfedge. The walks
// round the vertex begin at this record, so the choice decides which neighbour an end is met
// against.
BLE_he_data* own_record(HALFEDGE_s* he, BLE_segment* seg)
{
    return seg->eph != nullptr ? seg->eph : BLE_get_he_data(he);
}

// The segment's bound surface, made for a blend of fixed section when it
// is still missing; null when it cannot be had (a variable blend's is only
// the one it holds).
node* bound_of(HALFEDGE_s* he, BLE_segment* seg, int blend_type)
{
    // Only status 1 yields a bound here. A degenerate bound, which fetch_partner_bound tells apart
    // as status 2, comes back as null just like a failure, so a caller that must treat the two
    // differently cannot rely on this function.
    if (seg->bound != nullptr || blend_type == BLE_var_rad) return seg->bound;
    node* bound = nullptr;
    return BLE_get_seg_bound(&bound, he, seg) == 1 ? bound : nullptr;
}

// The record next to rec in the walk round the vertex at this end
// (backward at the start, forward at the end), or against it.
BLE_he_data* walk_step(BLE_he_data* rec, bool at_start)
{
    if (rec == nullptr) return nullptr;
    return at_start ? BLE_he_data_backward(rec) : BLE_he_data_forward(rec);
}
// The same as walk_step with the flag turned round. The other side of an edge needs that:
// he->other runs the opposite way, so the start of he is the end of its other, and callers can
// pass he's own flag when they look for the partner's neighbour.
BLE_he_data* walk_back(BLE_he_data* rec, bool at_start)
{
    if (rec == nullptr) return nullptr;
    return at_start ? BLE_he_data_forward(rec) : BLE_he_data_backward(rec);
}

// Holds a segment's face halfedge swapped for one search and puts it back.
struct face_he_swap {
    BLE_segment* seg;
    HALFEDGE_s* saved;
    // The initialisers run before the body, so the old halfedge is already saved when the new one
    // is written over it.
    face_he_swap(BLE_segment* s, HALFEDGE_s* he) : seg(s), saved(s->face_he) { seg->face_he = he; }
    ~face_he_swap() { seg->face_he = saved; }
    // Copying is forbidden because each copy would put the saved halfedge back in its own
    // destructor, the later one possibly over a newer value.
    face_he_swap(const face_he_swap&) = delete;
    face_he_swap& operator=(const face_he_swap&) = delete;
};

// The surface of the face beyond the neighbouring edge, or the bound on
// the far side of a neighbouring blend that rests on the neighbouring
// halfedge's face. `*replaced` tells which, `*far_range` the blend's range
// on the side of the bound.
node* surface_beyond(bool* replaced, double* far_range, HALFEDGE_s* nbr)
{
    *replaced = false;
    *far_range = NULL_DOUBLE;
    node* s = face_surface(BLE__he_face(nbr->other));
    // Anything but a blended edge surface is handed back as it is, null included, and the two
    // outputs keep their resting values of false and unset.
    if (s == nullptr || type_of(s) != BLENDED_EDGE_nt) return s;
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(s);
    node* own = face_surface(BLE__he_face(nbr));
    for (int i = 0; i < 2; ++i) {
        // The side that matches the neighbour's own face is the near one, so the bound and the
        // range are taken from the opposite index. If surface[0] is the own surface, the bound is
        // made for side 1 and far_range is range[1]. If neither side matches, the blend surface
        // itself is returned and replaced stays false.
        if (own == nullptr || blend->surface[i] != own) continue;
        *replaced = true;
        *far_range = blend->range[1 - i];
        return reinterpret_cast<node*>(GDS_create_blend_bound(s, static_cast<short>(1 - i), '+', DS_temporary));
    }
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// The neighbouring edge's curve carried on beyond the vertex
// ---------------------------------------------------------------------------

int extend_edge_10(cvec* ext_start, cvec* ext_end, cvec* b_start, cvec* b_end, bool* moved, double distance,
                   HALFEDGE_s* nbr, bool at_start)
{
    constexpr const char* routine = "extend_edge_10";
    *moved = false;
    if (nbr == nullptr || nbr->other == nullptr || b_start == nullptr || b_end == nullptr) return BLE_fbb_failure;
    // Both halfedges passed here end at the vertex. At the start of the blended halfedge the
    // neighbour runs into the vertex, while at its end the neighbour runs out of it and its other
    // runs in. Four of the end classes rule out any lengthening.
    const int cls = BLE_classify_he_end(at_start ? nbr : nbr->other);
    if (cls == 3 || cls == 4 || cls == 5 || cls == 8) return BLE_fbb_failure;

    // The box of the neighbouring edge's face, grown by the distance asked for, is what limits the
    // lengthened curve. Without a box there is nothing to stop an unbounded curve, so a face that
    // cannot be boxed ends the attempt.
    box face_box{};
    FACE_s* face = BLE__he_face(nbr);
    if (face == nullptr || BOX_topol_item(&face_box, reinterpret_cast<node*>(face), 0) != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to box he->backward->loop->face");
        return BLE_fbb_failure;
    }

    *moved = tangent_edge_curve(b_start, b_end, nbr);
    // The ordinary lengthening runs only when the tangent one did not apply. The flag goes back to
    // the caller and matters there: BLE__end_10 checks a point on a moved curve against both faces
    // of a tolerant edge, and spares it the final test that the neighbouring edge reaches the
    // partner point.
    if (!*moved) extend_edge_curve(b_start, b_end, nbr, !at_start);

    // The piece cut out by the box is the one belonging to this reference point. At the start that
    // is the far end of the neighbour, at the end the near side's opposite, and an end that knows
    // only its position is given a parameter before the cut.
    cvec reference = at_start ? *b_start : *b_end;
    if (reference.curve == nullptr) return BLE_fbb_failure;
    if (reference.t == NULL_DOUBLE) QCU_parameterise_cvec(&reference, 0);
    cvec s{}, e{};
    const int boxed = CNS_boxed_curve({&s, &e, reference.curve, grown(face_box, distance), &reference, 1});
    if (boxed != CNS_boxed_found && boxed != CNS_boxed_collapsed) return BLE_fbb_failure;
    // A collapsed result may come back without curves. Taking the reference for both ends gives a
    // piece of no length, which the later tests read as a piece whose ends meet.
    if (boxed == CNS_boxed_collapsed && (s.curve == nullptr || e.curve == nullptr)) s = e = reference;
    const bool boxed_ends_meet = BLE__coincide(s.pvec, e.pvec, RES_linear());
    if (boxed_ends_meet && QCU_classify_curve(reference.curve) == QCU_periodic) {
        // A closed curve: the lengthening runs right round it.
        s = reference;
        e = reference;
    }

    // The boxed piece comes in the curve's parameter order, which on a
    // copy flipped to run along the halfedge is against it: its end beyond
    // the vertex is the one on the far side from the other boundary end.
    const vector away_from = at_start ? b_start->pvec : b_end->pvec;
    // Take a neighbour lying from x = 0 to x = 10 with the vertex at 10, and a box reaching from
    // -2 to 12. At the start, distances are measured from x = 0, so the end at 12 beats the one at
    // -2 and the lengthening runs from 10 to 12. With a flipped curve the two ends swap names and
    // the outcome is the same. On equal distances e is taken.
    const cvec& beyond = BLE__snapped_length(s.pvec - away_from) > BLE__snapped_length(e.pvec - away_from) ? s : e;
    // Both cases keep the direction of the neighbouring halfedge. At the start the new piece
    // follows the neighbour's end, and at the end it comes before the neighbour's start, so the
    // vertex is first its beginning and then its finish.
    if (at_start) {
        *ext_start = *b_end;
        *ext_end = beyond;
    } else {
        *ext_start = beyond;
        *ext_end = *b_start;
    }
    // A lengthening of no length is refused, since a search along it could find nothing beyond the
    // vertex. The exception is a piece whose boxed ends meet, where equal ends can stand for a
    // full turn. The output ends are already written by now, even when failure is returned.
    if (!BLE__coincide(ext_start->pvec, ext_end->pvec, RES_linear())) return BLE_fbb_ok;
    return boxed_ends_meet ? BLE_fbb_ok : BLE_fbb_failure;
}

// ---------------------------------------------------------------------------
// Whether the blend runs on round the vertex onto the next face
// ---------------------------------------------------------------------------

bool blend_meets_next_face(BLE_parameters parameters, HALFEDGE_s* he, BLE_segment* seg, bool at_start)
{
    // The test builds a trial blend between the segment's own face and the face across the
    // neighbouring edge, then looks for a point shared by the real bound, the trial bound and the
    // segment's face. If there is one, the blend could carry on there. Whenever a surface, range
    // or bound is lacking the answer is false, so callers fall back to their ordinary failure
    // status.
    if (he == nullptr || seg == nullptr || he->other == nullptr) return false;
    BLE_he_data* N = walk_step(own_record(he, seg), at_start);
    HALFEDGE_s* across = N != nullptr && N->other != nullptr ? N->other->he : nullptr;
    node* across_surface = face_surface(BLE__he_face(across));
    node* own_surface = face_surface(BLE__he_face(he));
    node* bound = bound_of(he, seg, BLE_seg_blend_type(parameters.type, seg));
    if (bound == nullptr || across_surface == nullptr || own_surface == nullptr) return false;

    BLE_segment* partner = seg->other;
    const double r1 = BLE_he_side_range(&parameters, he, at_start, seg);
    // The partner is measured at the opposite end flag, because he->other runs the other way and
    // its end lies at the vertex where he starts.
    const double r2 = BLE_he_side_range(&parameters, he->other, !at_start, partner);
    if (r1 == NULL_DOUBLE || r2 == NULL_DOUBLE) return false;
    const FACE_s* partner_face = partner != nullptr ? BLE_seg_face(partner) : BLE__he_face(he->other);
    // The trial puts the face across the neighbour in the place of the partner's face while
    // keeping the partner's range r2. If those two faces are oriented differently the trial blend
    // has to be told so, or its bound would be built on the wrong side.
    const bool senses_differ = BLE_face_reversed(partner_face) != BLE_face_reversed(BLE__he_face(across));
    node* bound_1 = nullptr;
    node* trial_bound = nullptr;
    BLE_make_rb_blend_and_bounds(&bound_1, &trial_bound, own_surface, across_surface, r1, r2, false, senses_differ,
                                 DS_temporary);
    if (trial_bound == nullptr) return false;

    // The relaxation needs a starting point near the corner. It is worked out from the two
    // halfedges that meet at the vertex, given in loop order, and from the size of the partner's
    // range. Without a starting point the relaxation is not tried.
    vector help = null_vector;
    if (at_start)
        BLE__boundary_help(&help, he->backward, he, std::fabs(r2), nullptr);
    else
        BLE__boundary_help(&help, he, he->forward, std::fabs(r2), nullptr);
    if (vector_is_null(help)) return false;
    node* seg_surface = face_surface(BLE_seg_face(seg));
    if (seg_surface == nullptr) seg_surface = own_surface;
    // A return of 0 from the relaxation means that the three surfaces share a point, and it is the
    // only outcome read as the blend running on.
    return BLE__relax_to_3_sf(&help, seg_surface, bound, trial_bound, he, true) == 0;
}

// ---------------------------------------------------------------------------
// The end against an unblended neighbouring edge
// ---------------------------------------------------------------------------

int BLE__end_10(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, BLE_segment* seg, bool at_start, bool forced, bool end_26)
{
    *end_he = nullptr;
    if (he == nullptr || seg == nullptr || he->other == nullptr) return BLE_fbb_failure;
    // An upper bound on the steps of the walk further down. A walk that visits more records than
    // there are nodes cannot be making progress, so it is cut off as an illegal overlap.
    const int limit = DS_highest_tag() + 2;
    // at_start says which end of the segment is wanted and never changes, while W says which way
    // the current search is turned. W starts equal to it, is turned when the other side becomes a
    // surface, and is set back when a retry returns to the curve.
    bool W = at_start;

    // The neighbouring record: beside the segment's own in the walk round
    // the vertex, or turned to from its other where many records meet.
    const int blend_type = BLE_seg_blend_type(parameters.type, seg);
    FACE_s* seg_face = BLE_seg_face(seg);
    const bool on_other_face = seg_face != BLE__he_face(he);
    BLE_he_data* R = own_record(he, seg);
    if (R == nullptr) return BLE_fbb_failure;
    // Counting starts from the segment's own record. From four records up, the next record in the
    // walk is not used as the neighbour: it is reached by crossing to the other side first and
    // stepping back from there. Lengthening is then ruled out as well.
    const bool many = BLE_count_he_data_round_vertex(R, !at_start) >= 4;
    BLE_he_data* N = nullptr;
    if (!many)
        N = walk_step(R, at_start);
    else if (R->other != nullptr)
        N = walk_back(R->other, at_start);
    HALFEDGE_s* nbr = N != nullptr ? N->he : nullptr;
    if (nbr == nullptr || nbr->other == nullptr) return BLE_fbb_failure;
    bool lengthen = !many;

    // The neighbouring boundary's ends, on a private copy of a model curve.
    BLE_cvec bs{}, be{};
    const bool have_ends = BLE_he_bcurve_ends(&bs, &be, nbr) && bs.curve != nullptr;
    // Taken before the copy below replaces the curve in bs. The final check projects the end point
    // onto this curve, which must be the edge's own and not the lengthened copy, or a point far
    // beyond the edge's curve could pass.
    node* nbr_curve = have_ends ? bs.curve : nullptr;
    if (have_ends && DS_node_permanence(bs.curve) == DS_permanent) {
        // Both ends have to be switched to the one copy. If one still named the model's curve, the
        // pair would no longer describe a piece of a single curve, and lengthening could reach the
        // permanent node.
        node* copy = GDS_plagiarize(bs.curve, DS_temporary);
        bs.curve = copy;
        be.curve = copy;
    }

    FACE_s* nbr_face = BLE__he_face(nbr);
    FACE_s* across_face = seg->face_he != nullptr ? BLE__he_face(seg->face_he->other) : nullptr;
    // The neighbour must lie on the segment's face or on the face across the segment's face
    // halfedge. Otherwise the two boundaries have no face in common to meet on, and the caller
    // gets the overlap status rather than a plain failure.
    if (nbr_face != seg_face && nbr_face != across_face) return BLE_fbb_ovlp_loop;

    // The other boundary: the lengthened neighbouring curve, else the
    // surface beyond the neighbouring edge.
    VERTEX_s* vertex = BLE__vertex_at_end(he, at_start);
    FACE_s* beyond_face = BLE__he_face(nbr->other);
    node* beyond = face_surface(beyond_face);
    // Ranges carry a sign, but the distance to lengthen by is a length, so the magnitude is taken.
    // The second attempt doubles this same value.
    const double side_range = std::fabs(BLE_he_side_range(&parameters, he, at_start, seg));
    cvec xs{}, xe{};
    bool moved = false;
    BLE_end_side* other = nullptr;
    bool curve_side = false;
    // A lengthened curve is tried only when the segment lies on the halfedge's own face, fewer
    // than four records meet and the neighbour has usable ends. If the lengthening fails, the
    // surface beyond the neighbour is used instead, when there is one.
    if (!on_other_face && !many && have_ends &&
        extend_edge_10(&xs, &xe, &bs, &be, &moved, side_range, nbr, at_start) == BLE_fbb_ok) {
        other = make_end_side(nbr, nullptr, true, &xs, &xe, nullptr, false, vertex);
        curve_side = true;
    }
    bool replaced = false;
    double far_range = NULL_DOUBLE;
    auto surface_side = [&]() -> BLE_end_side* {
        node* s = surface_beyond(&replaced, &far_range, nbr);
        if (s == nullptr) return nullptr;
        return make_end_side(nbr, nullptr, false, nullptr, nullptr, s, true, vertex);
    };
    if (other == nullptr && beyond != nullptr) {
        other = surface_side();
        W = !at_start;
    }

    // Which side of the other boundary counts as beyond follows from the orientation of the face
    // there. When a blend's bound stands in for that face, it follows from whether the blend's far
    // range is positive. A convex segment turns the answer round: an unreversed face gives true
    // beside a concave blend and false beside a convex one.
    bool side_flag = !BLE_face_reversed(beyond_face);
    if (replaced && !on_other_face && !many) side_flag = far_range != NULL_DOUBLE && far_range > RES_linear();
    if (seg->convexity == BLE_convex) side_flag = !side_flag;

    const double seg_half = seg_search_tolerance(seg, 0.5 * RES_session_linear());
    const double seg_full = seg_search_tolerance(seg, RES_session_linear());
    // With an unset segment tolerance and session precision p, a curve side is searched within p/2
    // plus the neighbouring edge's own tolerance, and a surface side within p. A segment tolerance
    // of 0.01 that is not negligible replaces both p/2 and p.
    double t = curve_side ? seg_half + BLE__edge_test_tolerance(nbr) : seg_full;

    BLE_end_side* own = nullptr;
    // A variable blend without a bound can only be searched along its boundary curve. If that
    // curve is missing own stays null, no search is made, and control goes to the fallbacks with a
    // plain failure.
    if (blend_type == BLE_var_rad && seg->bound == nullptr) {
        if (var_curve != nullptr && var_curve->start != nullptr && var_curve->end != nullptr)
            own = make_end_side(he, seg, true, var_curve->start, var_curve->end, nullptr, false, nullptr);
    } else {
        own = make_end_side(he, seg, false, nullptr, nullptr, nullptr, false, nullptr);
    }

    int status = BLE_fbb_failure;
    vector partner = null_vector;
    if (other != nullptr && own != nullptr) {
        status = find_end_pt(P, tol, own, other, t, !W, vertex, false, false, side_flag);

        // The lengthening's follow-up runs whenever lengthening was allowed
        // on the segment's own face, the surface path included.
        if (lengthen && !on_other_face) {
            // The first extension can be filled in even though extend_edge_10 reported failure,
            // since it writes its results before its last test. That is why the curves are tested
            // here and not the earlier status, and why this retry can follow a search against the
            // surface.
            if (status != BLE_fbb_ok && xs.curve != nullptr && xe.curve != nullptr) {
                // Once more from the first extension's ends, twice as far.
                cvec ys{}, ye{};
                bool moved_again = false;
                // The neighbouring curve is lengthened at this end of the
                // segment, as the first time, whichever side was searched.
                const double d2 = 2 * side_range;
                if (extend_edge_10(&ys, &ye, &xs, &xe, &moved_again, d2, nbr, at_start) == BLE_fbb_ok) {
                    xs = ys;
                    xe = ye;
                    moved = moved || moved_again;
                    // When the failed search ran against the surface, the retry goes over to the
                    // lengthened curve. Side, direction and tolerance have to change together, as
                    // each was chosen for the surface.
                    if (!curve_side) {
                        other = make_end_side(nbr, nullptr, true, &xs, &xe, nullptr, false, vertex);
                        curve_side = true;
                        W = at_start;
                        t = seg_half + BLE__edge_test_tolerance(nbr);
                    }
                    status = find_end_pt(P, tol, own, other, t, !W, vertex, false, false, side_flag);
                }
            }
            if (status == BLE_fbb_ok && nbr->edge != nullptr && nbr->edge->tolerance != NULL_DOUBLE &&
                beyond != nullptr) {
                // A tolerant neighbouring edge: the point must lie on the
                // faces it joins.
                const double et = nbr->edge->tolerance;
                bool on_faces = false;
                // A point on a curve that was not moved is tested against the surface beyond only.
                // A moved curve may have left either face, so there the distance to both is
                // measured. With an edge tolerance of 0.02, a point 0.03 from one of them is
                // refused, as is one whose distance cannot be computed.
                if (!moved) {
                    svec on{};
                    on_faces = COI_pvec_surface_apprx(&on, *P, beyond, et, false);
                } else {
                    on_faces = true;
                    for (node* s : {face_surface(nbr_face), beyond}) {
                        char exact = 0;
                        double d = NULL_DOUBLE;
                        vector g = null_vector;
                        if (s == nullptr || QSU_distance(&exact, &d, &g, nullptr, s, *P, 0, NULL_DOUBLE) > 2 ||
                            d == NULL_DOUBLE || std::fabs(d) > et)
                            on_faces = false;
                    }
                }
                // A crossing off those faces is refused outright: the
                // surface beyond is tried only when no crossing was found.
                if (!on_faces) return BLE_fbb_failure;
            }
            // The last of up to three searches. It also runs when the first one was already
            // against the surface, and then differs from it in direction. Clearing lengthen here
            // keeps the test at the end of the function from asking whether the neighbouring edge
            // reaches the partner point.
            if (status != BLE_fbb_ok && beyond != nullptr) {
                // Against the surface beyond, the lengthening given up and
                // the search turned the other way from the last one.
                other = surface_side();
                if (other != nullptr) {
                    t = seg_full;
                    lengthen = false;
                    curve_side = false;
                    W = !W;
                    status = find_end_pt(P, tol, own, other, t, !W, vertex, false, false, side_flag);
                }
            }
            // The point found must lie on the neighbouring edge's own curve,
            // whose projection is the partner point.
            if (status == BLE_fbb_ok) {
                // A success can still be taken back here. A point that does not lie within the
                // tolerance on the neighbour's unlengthened curve, or a neighbour without a curve,
                // turns the status into failure, and the fallbacks below then run.
                cvec on{};
                if (nbr_curve != nullptr && COI_pvec_curve_apprx(&on, *P, nbr_curve, t, true))
                    partner = on.pvec;
                else
                    status = BLE_fbb_failure;
            }
        }
    }

    // A segment on another face takes its partner point from a search along
    // the boundary of its old face halfedge's other.
    if (on_other_face && status == BLE_fbb_ok && seg->face_he != nullptr && seg->face_he->other != nullptr) {
        BLE_cvec cs{}, ce{};
        // Fetched before the swap below, because during the swap the segment's face halfedge is he
        // and its other would be a different halfedge.
        HALFEDGE_s* old_other = seg->face_he->other;
        if (!BLE_he_bcurve_ends(&cs, &ce, old_other)) {
            status = BLE_fbb_failure;
        } else {
            // The swap covers both the making of the side and the search, so each sees he as the
            // segment's face halfedge. It is undone when this block ends, before the status is
            // looked at. The other side cannot be null here, since the status is ok only after a
            // search that used it.
            face_he_swap swap(seg, he);
            BLE_end_side* along = make_end_side(he, seg, true, &cs, &ce, nullptr, false, nullptr);
            vector Q = null_vector;
            double qt = NULL_DOUBLE;
            if (find_end_pt(&Q, &qt, along, other, t, W, vertex, false, false, side_flag) == BLE_fbb_ok)
                partner = Q;
            else
                status = BLE_fbb_failure;
        }
    }

    // Statuses other than ok and plain failure already say what kind of overlap or trouble was
    // met. They go straight back to the caller without any fallback.
    if (status != BLE_fbb_ok && status != BLE_fbb_failure) return status;
    if (status != BLE_fbb_ok) {
        *P = null_vector;
        *tol = NULL_DOUBLE;
        *end_he = nullptr;
        // Round the vertex, only past a neighbouring edge with nothing beyond.
        if (beyond == nullptr && !many) {
            // W still equals at_start here. It is turned only on paths that need a surface beyond
            // the neighbour, and this branch is entered only when there is none.
            status = BLE__end_2(P, end_he, tol, he, parameters, var_curve, no_bound, 2, seg, W, false, forced, false);
            if (status == BLE_fbb_ok && BLE__he_face(he) == seg_face) {
                int i = 0;
                // Checks the way to the halfedge on which the end was found. Each record passed
                // before it must see exactly two records round its vertex. A branching vertex on
                // the way, or a walk that never gets there, makes the end illegal.
                for (BLE_he_data* r = N; r != nullptr && r->he != *end_he; r = walk_step(r, W), ++i) {
                    if (i > limit || BLE_count_he_data_round_vertex(r, !W) != 2) return BLE_fbb_illegal_ovlp;
                }
            }
            if (status != BLE_fbb_failure) return status;
        }
        *P = null_vector;
        *tol = NULL_DOUBLE;
        *end_he = nullptr;
        // BLE__end_26 sets end_26, so it never receives the status that tells of the blend running
        // on round the vertex. It gets the illegal overlap instead and goes on to its own further
        // attempts.
        if (!end_26 && blend_meets_next_face(parameters, he, seg, W)) return 18;
        return BLE_fbb_illegal_ovlp;
    }

    // An end found without moving the curve is accepted only if the neighbouring edge really
    // reaches the partner point within the blend's range. The test is left out when lengthening
    // was not allowed or was given up, and when there is no partner point to ask about.
    if (lengthen && !moved && !vector_is_null(partner) &&
        !BLE_edge_reaches_point(nbr, partner, std::fabs(BLE_he_side_range(&parameters, he, W, seg)), !at_start,
                                at_start))
        return BLE_fbb_failure;
    return BLE_fbb_ok;
}

// ---------------------------------------------------------------------------
// The end beside a blended neighbouring edge
// ---------------------------------------------------------------------------

namespace {

// Half the precision per blend makes sums come out right: two unset tolerances add up to one full
// linear precision, and a blend of 0.02 beside an unset one gives 0.02 plus half the precision.
double half_res_if_unset(double t) { return t == NULL_DOUBLE ? 0.5 * RES_linear() : t; }

bool same_magnitude(double a, double b)
{
    // An unset range equals only another unset range, and it must be caught before the arithmetic.
    // Otherwise signs are ignored, so 3 and -3 are the same size.
    if (a == NULL_DOUBLE || b == NULL_DOUBLE) return a == b;
    return std::fabs(std::fabs(a) - std::fabs(b)) <= RES_linear();
}

// Whether the faces across two edges carry coincident surfaces of the same
// orientation.
bool faces_across_coincide(HALFEDGE_s* a, HALFEDGE_s* b)
{
    const FACE_s* fa = BLE__he_face(a->other);
    const FACE_s* fb = BLE__he_face(b->other);
    node* sa = face_surface(fa);
    node* sb = face_surface(fb);
    if (sa == nullptr || sb == nullptr) return false;
    const int c = COI_surface_surface(sa, sb);
    const bool same_reversal = BLE_face_reversed(fa) == BLE_face_reversed(fb);
    // Two agreements are combined. Surfaces that coincide with code 0 need faces with equal
    // reversal, and code 1 needs faces that differ in reversal, so that the two differences
    // cancel. Any other code means that the faces do not continue each other.
    return (c == 0 && same_reversal) || (c == 1 && !same_reversal);
}

bool is_sphere_blend(BLE_segment* s, node** surface)
{
    *surface = nullptr;
    bool concave = false;
    // The surface pointer may be set even when the answer is false, namely when the blend is not a
    // sphere. It should be read only after a true result.
    if (s == nullptr || !BLE__extract_blended_edge(surface, &concave, s, false) || *surface == nullptr) return false;
    return type_of(*surface) == SPHERE_nt;
}

}  // namespace

// The ways of ending are tried from the cheapest and most binding to the weakest: a setback's own
// curve, the end the neighbour has already settled, the search where both boundaries meet, and
// then the special arrangements that need such a search to have failed or that replace it. The
// last test only decides whether the failure is reported as a blend that runs on round the vertex.
int BLE__end_3(vector* P, HALFEDGE_s** end_he, double* tol, BLE_parameters parameters, HALFEDGE_s* he,
               BLE_segment* seg, int vertex_type, bounded_curve* var_curve, node* face_surf, bool no_bound,
               bool at_start, bool swap)
{
    constexpr const char* routine = "BLE__end_3";
    *end_he = nullptr;
    if (he == nullptr || seg == nullptr || he->other == nullptr) return BLE_fbb_failure;

    // The neighbouring blend on the face.
    BLE_he_data* R = own_record(he, seg);
    BLE_he_data* N = walk_step(R, at_start);
    HALFEDGE_s* nbr = N != nullptr ? N->he : nullptr;
    if (nbr == nullptr || nbr->other == nullptr) return BLE_fbb_failure;
    BLE_parameters np{};
    BLE_he_blend_parameters(&np, nbr);
    N = BLE_get_he_data(nbr);
    BLE_get_he_convexity(nbr, false);
    // The neighbour's segment touching the vertex is its last one at our start and its first one
    // at our end. If that segment has a range of its own, the next one further in is used instead,
    // provided there is one.
    BLE_segment* nseg = N != nullptr ? (at_start ? N->last : N->first) : nullptr;
    if (nseg != nullptr && nseg->range != NULL_DOUBLE) {
        BLE_segment* inner = at_start ? nseg->previous : nseg->next;
        if (inner != nullptr) nseg = inner;
    }
    const int bt = BLE_seg_blend_type(parameters.type, seg);
    const int nbt = BLE_seg_blend_type(np.type, nseg);
    // The two conditions cancel. Vertex type 12 without swap gives true, type 12 with swap gives
    // false, and any type other than 12 and 15 gives true only with swap.
    const bool side_flag = (vertex_type == 12 || vertex_type == 15) != swap;
    const bool have_var_curve = var_curve != nullptr && var_curve->start != nullptr && var_curve->end != nullptr;

    auto variable_curve_end = [&](double t) {
        *P = at_start ? var_curve->start->pvec : var_curve->end->pvec;
        *end_he = nullptr;
        *tol = t;
        return BLE_fbb_ok;
    };

    // A setback blend ends with its variable boundary curve.
    if (vertex_type == 29 && bt == BLE_setback && have_var_curve) return variable_curve_end(seg->tolerance);

    // The neighbour's fbb already ends here.
    if (vertex_type != 25 && vertex_type != 28 && nseg != nullptr && nseg->fbb != nullptr &&
        BLE_seg_on_he_faces(seg, he) && BLE_seg_on_he_faces(nseg, nbr)) {
        const BLE_interval* iv = at_start ? nseg->fbb->last : nseg->fbb->first;
        const BLE_seg_end* rec = at_start ? nseg->end : nseg->start;
        if (iv != nullptr) {
            *P = at_start ? iv->end.pvec : iv->start.pvec;
            *tol = rec != nullptr ? rec->tol : NULL_DOUBLE;
            return BLE_fbb_ok;
        }
    }

    // The two blend boundaries met on the face.
    int status = BLE_fbb_failure;
    BLE_end_side* side_1 = nullptr;
    if (bt == BLE_var_rad && seg->bound == nullptr && seg->range == NULL_DOUBLE) {
        if (have_var_curve)
            side_1 = make_end_side(he, seg, true, var_curve->start, var_curve->end, nullptr, false, nullptr);
    } else {
        side_1 = make_end_side(he, seg, false, nullptr, nullptr, nullptr, false, nullptr);
    }
    // The boundaries can be met only when both segments lie on one face. Otherwise the status
    // stays a plain failure and the special cases below get their turn.
    if (nseg != nullptr && BLE_seg_face(nseg) == BLE_seg_face(seg)) {
        BLE_end_side* side_2 = nullptr;
        bounded_curve nbr_curve{nullptr, nullptr};
        if (nbt == BLE_var_rad && nseg->bound == nullptr) {
            // A neighbour of variable radius without a bound is useless without its curve. This is
            // reported and ends the routine at once, with none of the arrangements below tried.
            if (!BLE__blend_edge_param_curve(&nbr_curve, nbr, nseg, false) || nbr_curve.start == nullptr ||
                nbr_curve.end == nullptr) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "failed to create boundary surface for $=node", reinterpret_cast<node*>(nbr));
                *P = null_vector;
                *tol = NULL_DOUBLE;
                return BLE_fbb_failure;
            }
            side_2 = make_end_side(nbr, nseg, true, nbr_curve.start, nbr_curve.end, nullptr, false, nullptr);
        } else {
            side_2 = make_end_side(nbr, nseg, false, nullptr, nullptr, nullptr, false, nullptr);
        }
        // Each blend contributes its own uncertainty, so the search tolerance is the sum of the
        // two and not the larger one.
        const double t = half_res_if_unset(seg->tolerance) + half_res_if_unset(nseg->tolerance);
        if (side_1 != nullptr)
            status = find_end_pt(P, tol, side_1, side_2, t, at_start, nullptr, true, false, side_flag);
    }
    if (status == BLE_fbb_ok) return status;
    *P = null_vector;
    *tol = NULL_DOUBLE;

    bool try_spheres = true;
    // A variable neighbour that ends at a vertex of type 28.
    if (vertex_type == 27 && status == BLE_fbb_failure) {
        if (nbt == BLE_var_rad) {
            // Stays -1 when the type cannot be found, which matches no vertex type tested here. At
            // our start the neighbour itself ends at the vertex, and at our end its other does.
            int nvt = -1;
            BLE__get_vx_type(&nvt, at_start ? nbr : nbr->other, false);
            if (nvt == 28) {
                if (bt == BLE_var_rad && have_var_curve)
                    return variable_curve_end(seg->tolerance != NULL_DOUBLE ? seg->tolerance : 0.0);
                if (bt != BLE_var_rad)
                    return BLE__end_2(P, end_he, tol, he, parameters, var_curve, no_bound, 27, seg, at_start, false,
                                      false, false);
            }
            try_spheres = false;
        }
    }
    // Two rolling balls of one radius whose faces across lie on one surface.
    node* bound = bt == BLE_exact_rb ? bound_of(he, seg, bt) : seg->bound;
    // With equal balls and continuous faces across, the two bounds can run into each other without
    // a clear crossing, so a point is relaxed instead of searched for. Its tolerance is 0 because
    // it is solved for directly. If this fails the sphere case is skipped.
    if (vertex_type == 29 && bound != nullptr &&
        same_magnitude(BLE_he_side_range(&parameters, he, at_start, seg),
                       BLE_he_side_range(&np, nbr, !at_start, nseg)) &&
        bt == BLE_exact_rb && nbt == BLE_exact_rb && faces_across_coincide(he, nbr)) {
        vector Q = null_vector;
        const int r = BLE_relaxed_end_point(&Q, parameters, he, seg, nbr, face_surf, bound, at_start);
        if (r != BLE_fbb_failure) {
            if (r == BLE_fbb_ok) {
                *P = Q;
                *tol = 0.0;
            }
            return r;
        }
        status = BLE_fbb_failure;
        try_spheres = false;
    }
    // Two rolling balls of one sphere.
    node* own_sphere = nullptr;
    node* nbr_sphere = nullptr;
    // Each test guards the next: the two spheres are compared only after both blends have proved
    // to be spheres. Here the surfaces must coincide with code 0, while faces_across_coincide can
    // also accept code 1.
    if (try_spheres && status == BLE_fbb_failure && bt == BLE_exact_rb && nbt == BLE_exact_rb &&
        is_sphere_blend(seg, &own_sphere) && is_sphere_blend(nseg, &nbr_sphere) &&
        COI_surface_surface(own_sphere, nbr_sphere) == 0 && bound != nullptr) {
        vector Q = null_vector;
        const int r = BLE_relaxed_end_point(&Q, parameters, he, seg, nbr, face_surf, bound, at_start);
        if (r != BLE_fbb_failure) {
            if (r == BLE_fbb_ok) {
                *P = Q;
                *tol = 0.0;
            }
            return r;
        }
    }

    // Blends of different sizes on both faces run on round the vertex.
    const double r1 = BLE_he_side_range(&parameters, he, at_start, nullptr);
    const double r2 = BLE_he_side_range(&np, nbr, !at_start, nullptr);
    // Sizes must differ on both faces. With 2 and 3 on this face and 2 and 2 across, the earlier
    // status is returned. With 2 and 3 here and 2 and 4 across, the blend is tested for running on
    // round the vertex, and 17 reports that it does.
    if (!same_magnitude(r1, r2)) {
        const double r1o = BLE_he_side_range(&parameters, he->other, !at_start, nullptr);
        const double r2o = BLE_he_side_range(&np, nbr->other, at_start, nullptr);
        if (!same_magnitude(r1o, r2o) && blend_meets_next_face(parameters, he, seg, at_start)) return 17;
    }
    return status;
}

// ---------------------------------------------------------------------------
// Ends at the remaining vertex types
// ---------------------------------------------------------------------------

namespace {

// One pointer for the whole program, null in normal use. Every variable boundary curve fetched
// through variable_bound_curve depends on it, but the curve that BLE__end_3 makes for its
// neighbour does not.
BLE_variable_curve_fn variable_curve_seam = nullptr;

// The variable boundary curve of seg's blend on he (through the seam when
// a test has set one).
bool variable_bound_curve(bounded_curve* out, HALFEDGE_s* he, BLE_segment* seg, bool at_first)
{
    *out = {nullptr, nullptr};
    const bool made = variable_curve_seam != nullptr ? variable_curve_seam(out, he, seg, at_first)
                                                     : BLE__blend_edge_param_curve(out, he, seg, at_first);
    // A curve that was made but lacks an end counts as none, so callers can read both ends after a
    // true result.
    return made && out->start != nullptr && out->end != nullptr;
}

bool has_curve(const bounded_curve* c) { return c != nullptr && c->start != nullptr && c->end != nullptr; }

bool has_point(const BLE_seg_end* rec) { return rec != nullptr && !vector_is_null(rec->pvec); }

double raised(double t, double by)
{
    // The result is never below a tolerance already set. Raising 0.02 by 0.01 leaves 0.02, raising
    // an unset value by 0.01 gives 0.01, and raising 0.01 by an unset value leaves 0.01. Both
    // markers are tested before any comparison, so NULL_DOUBLE is never weighed as a length.
    if (by == NULL_DOUBLE) return t;
    return t == NULL_DOUBLE || by > t ? by : t;
}

// The variable curve end: the variable boundary curve's start (end) with
// the segment's tolerance (0 when unset) and no end halfedge.
int var_curve_end(vector* P, HALFEDGE_s** end_he, double* tol, const BLE_segment* seg, const bounded_curve* c,
                  bool at_start)
{
    *P = at_start ? c->start->pvec : c->end->pvec;
    *end_he = nullptr;
    *tol = seg->tolerance != NULL_DOUBLE ? seg->tolerance : 0.0;
    return BLE_fbb_ok;
}

// The segment's own side: its variable boundary curve for a variable blend
// without a bound, else its bound surface; null when the curve is missing.
BLE_end_side* own_side(HALFEDGE_s* he, BLE_segment* seg, int blend_type, const bounded_curve* var_curve)
{
    if (blend_type == BLE_var_rad && seg->bound == nullptr) {
        if (!has_curve(var_curve)) return nullptr;
        return make_end_side(he, seg, true, var_curve->start, var_curve->end, nullptr, false, nullptr);
    }
    return make_end_side(he, seg, false, nullptr, nullptr, nullptr, false, nullptr);
}

// The point of the blended edge's spine nearest P, relaxed onto the face
// surface; null when either relaxation fails.
vector spine_point_on_face(node* blended_edge, vector P, node* face_surf)
{
    // The cast is not checked here, so the caller must have made sure that the node is a blended
    // edge, as BLE__end_1 does. Two rounds of estimate and relaxation follow: P onto the spine,
    // then the spine point onto the face.
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(blended_edge);
    if (blend->spine == nullptr || face_surf == nullptr) return null_vector;
    REL_cu_est_s ce{};
    REL_est_parm_on_curve(&ce, blend->spine, P);
    cvec on_spine{};
    int code = 0;
    if (!REL_to_curve(&on_spine, &code, 0, &ce, 0)) return null_vector;
    REL_su_est_s se{};
    REL_est_parms_on_surface(&se, face_surf, on_spine.pvec, 0, NULL_DOUBLE);
    svec on_face{};
    int status = 0;
    if (!REL_to_surface(&on_face, &status, 0, &se)) return null_vector;
    return on_face.pvec;
}

// The near test of a candidate against the bcurve end E at vertex V.
bool near_vertex_end(vector E, vector C, double v_tol, double range)
{
    const double d = BLE__snapped_length(C - E);
    // Both limits must hold, so the smaller one decides. With a vertex tolerance of 0.01, a range
    // of 4 allows 0.05 from the vertex, while a range of 0.5 allows only 0.025. The second limit
    // keeps a loose vertex from swallowing a small blend.
    return d <= 5 * v_tol && d <= 0.05 * std::fabs(range);
}

// A search of side 1 along seg's own boundary curve (as a curve side, end
// flag `at_start`): the point found on the bcurve and farther than X from
// its start (`check_start`) or end, or null (`*too_near` when it lay
// within X of that end).
vector own_bcurve_point(BLE_end_side* side_1, HALFEDGE_s* he, BLE_segment* seg, double X, bool at_start,
                        bool check_start, bool* too_near)
{
    *too_near = false;
    if (side_1 == nullptr || seg->bcurve.start == nullptr || seg->bcurve.end == nullptr) return null_vector;
    BLE_end_side* along = make_end_side(he, seg, true, seg->bcurve.start, seg->bcurve.end, nullptr, false, nullptr);
    vector Q = null_vector;
    double qt = NULL_DOUBLE;
    if (find_end_pt(&Q, &qt, side_1, along, X, at_start, nullptr, false, false, false) != BLE_fbb_ok) return null_vector;
    cvec m{seg->bcurve.start->curve, Q, NULL_DOUBLE};
    // The search may find a crossing on the curve outside the piece the segment uses. The point is
    // given without a parameter, and anything but 0 from the test drops it without setting
    // too_near.
    if (QCU_cvec_outside_bcurve(&m, static_cast<const cvec*>(seg->bcurve.start),
                                static_cast<const cvec*>(seg->bcurve.end)) != 0)
        return null_vector;
    const vector end = check_start ? seg->bcurve.start->pvec : seg->bcurve.end->pvec;
    // A point this close to the curve's end cannot be told from that end at the tolerance used.
    // The flag lets the caller separate this from finding nothing: BLE__end_1 gives up at once
    // when it happens on the partner's curve.
    if (BLE__snapped_length(Q - end) <= X) {
        *too_near = true;
        return null_vector;
    }
    return Q;
}

}  // namespace

// The pointer stays set until it is changed, so whoever sets one must pass null afterwards to
// bring back the ordinary curve.
void BLE__set_end_variable_curve_seam(BLE_variable_curve_fn fn) { variable_curve_seam = fn; }

// The answer is a single touching point between a ball or cone and the face, found by intersecting
// the two surfaces inside a box that holds the relevant part. P is written only on success.
// BLE__end_22 uses this for a blend without a bound.
bool sphere_face_point(vector* P, node* blend_surface, node* face_surf)
{
    if (blend_surface == nullptr || face_surf == nullptr) return false;
    vector centre = null_vector;
    double half = 0;
    if (type_of(blend_surface) == SPHERE_nt) {
        auto* s = reinterpret_cast<SPHERE_s*>(blend_surface);
        centre = s->centre;
        half = s->radius;
    } else if (type_of(blend_surface) == CONE_nt) {
        // The box holds the reference circle and the apex.
        auto* c = reinterpret_cast<CONE_s*>(blend_surface);
        centre = c->pvec;
        half = c->radius;
        // The apex lies radius times cosine over sine from the reference circle. A radius of 3
        // with sine 0.6 and cosine 0.8 puts it 4 away, so the box reaches 4 each way and not 3. A
        // zero half angle has no apex, and the test also prevents the division by zero.
        if (c->sin_half_angle != 0) half = std::max(half, std::fabs(c->radius * c->cos_half_angle / c->sin_half_angle));
    } else {
        return false;
    }
    // Written as a negation so that a NaN is refused too, along with zero and negative sizes.
    if (!(half > 0)) return false;
    const box b{{centre.x - half, centre.x + half}, {centre.y - half, centre.y + half}, {centre.z - half, centre.z + half}};
    ISS_segment results{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    const int code = ISS_intersect(&results, &isolated, &terminators, blend_surface, face_surf, b, DS_temporary,
                                   nullptr, nullptr);
    if (code != ISS_code_points && code != ISS_code_curves_points) return false;
    // Exactly one isolated point is wanted. With two or more there is no telling which of them the
    // blend ends at, so none is chosen.
    if (isolated == nullptr || isolated->next != nullptr || isolated->svec_1 == nullptr) return false;
    *P = isolated->svec_1->pvec;
    return true;
}

// The partner's point is first taken across the blend by a cross curve, and that alone settles
// most of the callers' needs. Only a spherical blend has a second way, a fresh search whose
// direction depends on how the vertex types at both ends compare. The end halfedge is null on
// every way out.
int carry_partner_end(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg, vector Q,
                      BLE_parameters parameters, bool no_bound, bool at_start, bool forced)
{
    *end_he = nullptr;
    if (he == nullptr || seg == nullptr || he->other == nullptr || seg->other == nullptr) return BLE_fbb_failure;
    node* blended = nullptr;
    bool concave = false;
    BLE__extract_blended_edge(&blended, &concave, seg, true);

    node* C = nullptr;
    vector far = null_vector;
    // The cross curve starts on the partner's side, hence he->other, the partner and the inverted
    // flag. The tolerance is not touched on this path, so a caller must have put a value there
    // before the call, as BLE__end_19 and BLE__end_25 do.
    if (BLE_seg_cross_curve(&C, &far, he->other, seg->other, Q, parameters, !at_start, false, true, NULL_DOUBLE) &&
        !vector_is_null(far)) {
        *P = far;
        return BLE_fbb_ok;
    }

    if (type_of(blended) != SPHERE_nt) return BLE_fbb_failure;
    int t_own = -1;
    int t_other = -1;
    if (BLE__get_vx_type(&t_own, he, false) != BLE_vxe_ok || BLE__get_vx_type(&t_other, he->other, false) != BLE_vxe_ok)
        return BLE_fbb_failure;
    HALFEDGE_s* from = at_start ? he->other : he;
    // The halfedge looked for is the next blended one across the vertex. If one turn does not
    // reach a blended halfedge, two turns are taken and the result is used as it is.
    HALFEDGE_s* across = BLE_he_across_next(from);
    if (across == nullptr || !BLE_he_is_blended(across)) across = BLE_he_across_next_twice(from);
    HALFEDGE_s* neighbour = across != nullptr && !at_start ? across->other : across;
    bool matching = false;
    if (neighbour != nullptr && neighbour->other != nullptr) {
        BLE_he_data* rec = BLE__he_record(neighbour);
        int a = -1;
        int b = -1;
        // A neighbour matches when its blend is a single segment from end to end and the vertex
        // types at both its ends are the same, which makes it look alike from either side.
        matching = rec != nullptr && rec->first != nullptr && rec->first == rec->last &&
                   BLE__get_vx_type(&a, neighbour, false) == BLE_vxe_ok &&
                   BLE__get_vx_type(&b, neighbour->other, false) == BLE_vxe_ok && a == b;
    }
    int status = BLE_fbb_failure;
    // Equal types with a matching neighbour fail. Equal types without one search at the opposite
    // end with that type, and unequal types with a matching neighbour search at this end as type
    // 19. Unequal types without one fail.
    if (t_own == t_other) {
        if (matching) return BLE_fbb_failure;
        status = BLE__end_2(P, end_he, tol, he, parameters, nullptr, no_bound, t_other, seg, !at_start, false, forced,
                            false);
    } else {
        if (!matching) return BLE_fbb_failure;
        status = BLE__end_2(P, end_he, tol, he, parameters, nullptr, seg->bound == nullptr, 19, seg, at_start, true,
                            forced, false);
    }
    *end_he = nullptr;
    return status;
}

// The end of the segment's boundary curve is the answer from the start, and an exact vertex leaves
// it at that. Only a tolerant vertex goes through the rest: relaxation onto the surfaces, a
// reference point near the vertex, a walk round the vertex, a search along the boundary curve, and
// last a point carried over from the partner.
int BLE__end_1(vector* P, HALFEDGE_s** end_he, double* tol, BLE_parameters parameters, HALFEDGE_s* he,
               BLE_segment* seg, bounded_curve* var_curve, node* face_surf, bool no_bound, bool at_start)
{
    *end_he = nullptr;
    if (he == nullptr || seg == nullptr || he->other == nullptr) return BLE_fbb_failure;
    const BLE_cvec* own_end = at_start ? seg->bcurve.start : seg->bcurve.end;
    if (own_end == nullptr) return BLE_fbb_failure;
    VERTEX_s* V = BLE__vertex_at_end(he, at_start);
    BLE_he_data* R = own_record(he, seg);
    BLE_he_data* N = walk_step(R, at_start);

    // The bcurve end at the vertex the blend runs through.
    double base = V != nullptr ? V->tolerance : (he->edge != nullptr ? he->edge->tolerance : NULL_DOUBLE);
    if (base == NULL_DOUBLE) base = 0.5 * RES_session_linear();
    if (seg->tolerance != NULL_DOUBLE && seg->tolerance > base) base = seg->tolerance;
    *P = own_end->pvec;
    *end_he = N != nullptr ? N->he : nullptr;
    *tol = base;

    const int bt = BLE_seg_blend_type(parameters.type, seg);
    const bool var_rad = bt == BLE_var_rad;
    if (V == nullptr || V->tolerance == NULL_DOUBLE || V->point == nullptr) return BLE_fbb_ok;
    node* bound = bound_of(he, seg, bt);
    // A variable blend must have no bound here and any other blend must have one, because the
    // relaxation below picks its surfaces or curve by that. In any other combination the boundary
    // curve's end stands.
    if (var_rad != (bound == nullptr)) return BLE_fbb_ok;
    const double v_tol = V->tolerance;
    const vector v_point = V->point->pvec;

    // Onto the face and the bound (or the variable boundary curve).
    {
        // Relaxation works on a copy and may move it by up to twice the base tolerance. If it
        // fails, the point already placed in P is unharmed.
        vector Q = own_end->pvec;
        bool moved = false;
        const bool relaxed = var_rad ? has_curve(var_curve) && BLE_relax_to_2_sf(&Q, &moved, 2 * *tol, face_surf,
                                                                                  nullptr, var_curve->start->curve, true)
                                     : BLE_relax_to_2_sf(&Q, &moved, 2 * *tol, face_surf, bound, nullptr, false);
        if (relaxed) {
            *P = Q;
            return BLE_fbb_ok;
        }
    }

    // A reference point near the vertex.
    const vector E = own_end->pvec;
    *P = E;
    const double range = BLE_he_side_range(&parameters, he, at_start, seg);
    // The tolerance grows with the distance from the vertex less the vertex's own tolerance, and
    // never falls below the latter. At vertex tolerance 0.01, a point 0.05 away gets 0.04, and one
    // 0.015 away gets 0.01 and not 0.005.
    auto near_end = [&](vector C, HALFEDGE_s* C_he) {
        *P = C;
        *end_he = C_he;
        *tol = std::max(v_tol, BLE__snapped_length(C - v_point) - v_tol);
        return BLE_fbb_ok;
    };
    vector ref = null_vector;
    if (var_rad) {
        if (has_curve(var_curve)) ref = at_start ? var_curve->start->pvec : var_curve->end->pvec;
    } else {
        node* blended = nullptr;
        bool concave = false;
        if (BLE__extract_blended_edge(&blended, &concave, seg, false) && type_of(blended) == BLENDED_EDGE_nt)
            ref = spine_point_on_face(blended, E, face_surf);
    }
    if (!vector_is_null(ref) && near_vertex_end(E, ref, v_tol, range)) return near_end(ref, nullptr);

    auto failure = [&]() {
        *P = null_vector;
        *end_he = nullptr;
        *tol = NULL_DOUBLE;
        // When exactly two edges meet at the vertex the failure is reported as 18 and not as a
        // plain one. The halfedge asked about is the one that ends at the vertex.
        return BLE_n_edges_at_he_vertex(at_start ? he->other : he) == 2 ? 18 : BLE_fbb_failure;
    };

    // A candidate by walking round the vertex, else along the own bcurve.
    vector C = null_vector;
    HALFEDGE_s* C_he = nullptr;
    double C_tol = NULL_DOUBLE;
    bool moved = false;
    const bool tolerant_edge = he->edge != nullptr && he->edge->tolerance != NULL_DOUBLE;
    if (BLE__end_2(&C, &C_he, &C_tol, he, parameters, var_curve, no_bound, 1, seg, at_start, false, false, false) !=
        BLE_fbb_ok) {
        C = null_vector;
        C_he = nullptr;
        if (tolerant_edge) {
            const double X = he->edge->tolerance + half_res_if_unset(seg->tolerance);
            bool too_near = false;
            // This search is open only to a tolerant edge. Here a point too near the start or end
            // is simply no candidate and the partner is tried next, unlike the same search on the
            // partner's side further down.
            C = own_bcurve_point(own_side(he, seg, bt, var_curve), he, seg, X, at_start, at_start, &too_near);
            if (!vector_is_null(C)) {
                C_he = he;
                C_tol = X;
                moved = true;
            }
        }
    }

    // A candidate carried across from the partner.
    if (vector_is_null(C)) {
        BLE_segment* partner = seg->other;
        if (partner == nullptr) return failure();
        BLE_parameters pp{};
        BLE_he_blend_parameters(&pp, he->other);
        // The partner has no surface to relax onto in this case. The relaxation is skipped, and
        // the walk below is told that there is no bound.
        const bool I = partner->bound == nullptr && !var_rad;
        bounded_curve pvar{nullptr, nullptr};
        // Without the partner's variable curve nothing more can be tried:
        // the searches below would have no curve to follow.
        if (var_rad && !variable_bound_curve(&pvar, he->other, partner, !at_start)) return failure();
        const BLE_cvec* p_end = at_start ? partner->bcurve.end : partner->bcurve.start;
        vector Q = null_vector;
        HALFEDGE_s* Q_he = nullptr;
        double Q_tol = NULL_DOUBLE;
        if (!I && p_end != nullptr) {
            vector X = p_end->pvec;
            bool p_moved = false;
            node* p_face = face_surface(BLE_seg_face(partner));
            const bool relaxed = var_rad ? BLE_relax_to_2_sf(&X, &p_moved, 2 * *tol, p_face, nullptr,
                                                             pvar.start->curve, true)
                                         : BLE_relax_to_2_sf(&X, &p_moved, 2 * *tol, p_face, partner->bound, nullptr,
                                                             false);
            if (relaxed) {
                Q = X;
                // The neighbour on the partner's side lies against the walk, since he->other runs
                // the other way. Its halfedge goes along with the relaxed point, with null if
                // there is no neighbour.
                BLE_he_data* PN = walk_back(own_record(he->other, partner), at_start);
                Q_he = PN != nullptr ? PN->he : nullptr;
                Q_tol = *tol;
            }
        }
        if (vector_is_null(Q)) {
            if (BLE__end_2(&Q, &Q_he, &Q_tol, he->other, pp, var_rad ? &pvar : nullptr, I, 1, partner, !at_start,
                           false, false, false) != BLE_fbb_ok)
                Q = null_vector;
        }
        if (vector_is_null(Q) && tolerant_edge) {
            const double X = he->edge->tolerance + half_res_if_unset(partner->tolerance);
            bool too_near = false;
            const int pbt = BLE_seg_blend_type(pp.type, partner);
            // A point at the partner bcurve's far end (its start at the
            // start) fails the end.
            Q = own_bcurve_point(own_side(he->other, partner, pbt, var_rad ? &pvar : nullptr), he->other, partner, X,
                                 !at_start, at_start, &too_near);
            if (too_near) return failure();
            if (!vector_is_null(Q)) {
                Q_he = he->other;
                Q_tol = X;
                moved = true;
            }
        }
        if (vector_is_null(Q)) return failure();
        C_he = Q_he;
        C_tol = Q_tol;
        // The candidate takes over the partner's tolerance before the carry, because a cross curve
        // leaves the tolerance alone. The halfedge is cleared by the carry, so the end has none on
        // this side.
        if (carry_partner_end(&C, &C_he, &C_tol, he, seg, Q, parameters, no_bound, at_start, false) != BLE_fbb_ok)
            return failure();
    }

    if (near_vertex_end(E, C, v_tol, range)) return near_end(C, C_he);
    // A point found along a boundary curve, whether the segment's or the partner's, is believable
    // only close to the vertex. One that came from relaxation or from a walk is accepted at any
    // distance.
    if (moved) return failure();
    *P = C;
    *end_he = C_he;
    *tol = C_tol;
    return BLE_fbb_ok;
}

// What is already settled comes first: the neighbour's end, then a variable curve's end, then the
// end recorded on the segment. Otherwise the partner's end is found and carried across. Each later
// source is used only when the ones before it gave nothing.
int BLE__end_19(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, BLE_segment* seg, bool at_start, bool forced)
{
    *end_he = nullptr;
    if (he == nullptr || seg == nullptr || he->other == nullptr || seg->other == nullptr) return BLE_fbb_failure;
    BLE_segment* partner = seg->other;
    BLE_he_data* N = walk_step(own_record(he, seg), at_start);
    HALFEDGE_s* nbr = N != nullptr ? N->he : nullptr;
    if (N != nullptr && BLE__meet_neighbour_end(P, end_he, tol, N, seg, at_start)) return BLE_fbb_ok;
    *end_he = nullptr;

    const int bt = BLE_seg_blend_type(parameters.type, seg);
    const BLE_seg_end* partner_rec = at_start ? partner->end : partner->start;
    if (bt == BLE_var_rad && seg->bound == nullptr && has_curve(var_curve)) {
        var_curve_end(P, end_he, tol, seg, var_curve, at_start);
        if (partner_rec != nullptr && partner_rec->he != nullptr)
            *tol = raised(*tol, BLE_convexity_tolerance(partner_rec->he, nullptr, nullptr));
        return BLE_fbb_ok;
    }

    HALFEDGE_s* raise_he = nullptr;
    int status = BLE_fbb_failure;
    const BLE_seg_end* own_rec = at_start ? seg->start : seg->end;
    // Only a recorded end without a halfedge is taken over. One that names a halfedge is passed
    // by, and the end is derived again from the partner.
    if (has_point(own_rec) && own_rec->he == nullptr) {
        *P = own_rec->pvec;
        *end_he = nullptr;
        *tol = own_rec->tol;
        status = BLE_fbb_ok;
    } else {
        if (has_point(partner_rec) && partner_rec->he != nullptr) {
            *tol = partner_rec->tol;
            raise_he = partner_rec->he;
            status = carry_partner_end(P, end_he, tol, he, seg, partner_rec->pvec, parameters, no_bound, at_start,
                                       forced);
        }
        // Runs both when the partner has no usable recorded end and when carrying that end across
        // failed. The partner is then searched afresh at the opposite flag, and a point found
        // there goes through the same carry.
        if (status != BLE_fbb_ok) {
            BLE_parameters pp{};
            BLE_he_blend_parameters(&pp, he->other);
            vector Q = null_vector;
            HALFEDGE_s* Q_he = nullptr;
            double Q_tol = NULL_DOUBLE;
            status = BLE__end_2(&Q, &Q_he, &Q_tol, he->other, pp, nullptr, partner->bound == nullptr, 19, partner,
                                !at_start, true, false, false);
            if (status == BLE_fbb_ok) {
                *tol = Q_tol;
                raise_he = Q_he;
                status = carry_partner_end(P, end_he, tol, he, seg, Q, parameters, no_bound, at_start, forced);
            }
        }
    }
    if (status != BLE_fbb_ok) {
        *P = null_vector;
        *end_he = nullptr;
        *tol = NULL_DOUBLE;
        return status;
    }
    // The halfedge the partner's end lies on widens the tolerance according to its edge's
    // convexity with this one and the neighbour. Blends of variable radius keep the tolerance they
    // have.
    if (bt != BLE_var_rad) *tol = raised(*tol, BLE_convexity_tolerance(raise_he, he, nbr));
    return status;
}

// Unless the end is forced, an end that already exists is taken from the neighbour, the variable
// curve or the segment's record, in that order. Only if none of them settles it does a search
// round the vertex run. Either way the tolerance is raised at the end, except for a variable blend
// that has a bound.
int BLE__end_21(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, int vertex_type, bool no_bound, BLE_segment* seg, bool at_start, bool forced)
{
    *end_he = nullptr;
    if (he == nullptr || seg == nullptr || he->other == nullptr || seg->other == nullptr) return BLE_fbb_failure;
    BLE_segment* partner = seg->other;
    // The neighbour is found from the partner's side: a step against the walk from the partner's
    // record, then over to the other record. BLE__end_19 steps from the segment's own record
    // instead, which can reach a different halfedge where several edges meet.
    BLE_he_data* beside = walk_back(own_record(he->other, partner), at_start);
    BLE_he_data* N = beside != nullptr ? beside->other : nullptr;
    HALFEDGE_s* nbr = N != nullptr ? N->he : nullptr;
    const int bt = BLE_seg_blend_type(parameters.type, seg);
    const bool curve_end = bt == BLE_var_rad && seg->bound == nullptr;

    int status = BLE_fbb_failure;
    bool settled = false;
    if (!forced) {
        const BLE_seg_end* own_rec = at_start ? seg->start : seg->end;
        if (N != nullptr && BLE__meet_neighbour_end(P, end_he, tol, N, seg, at_start)) {
            settled = true;
        } else if (curve_end && has_curve(var_curve)) {
            var_curve_end(P, end_he, tol, seg, var_curve, at_start);
            *end_he = own_rec != nullptr ? own_rec->he : nullptr;
            const BLE_seg_end* partner_rec = at_start ? partner->end : partner->start;
            // The variable curve end carries no halfedge, so the recorded one is put in its place.
            // If there is none, the partner's recorded halfedge is still used to raise the
            // tolerance, but it is not handed out as the end halfedge.
            HALFEDGE_s* first_raise = *end_he != nullptr ? *end_he : (partner_rec != nullptr ? partner_rec->he : nullptr);
            if (first_raise != nullptr) *tol = raised(*tol, BLE_convexity_tolerance(first_raise, nullptr, nullptr));
            settled = true;
        } else if (has_point(own_rec) && own_rec->he != nullptr) {
            *P = own_rec->pvec;
            *end_he = own_rec->he;
            *tol = own_rec->tol;
            settled = true;
        }
        if (settled) status = BLE_fbb_ok;
    }
    if (!settled) {
        *end_he = nullptr;
        status = BLE__end_2(P, end_he, tol, he, parameters, var_curve, no_bound, vertex_type, seg, at_start, true,
                            forced, false);
    }
    if (status != BLE_fbb_ok) return status;
    if (!(bt == BLE_var_rad && seg->bound != nullptr)) {
        // An end without a halfedge still needs one to measure the tolerance by. The halfedge two
        // places on from he->other stands in at the start, and two places back at the end. The
        // caller's end halfedge stays null.
        HALFEDGE_s* h = *end_he;
        if (h == nullptr)
            h = at_start ? BLE_next_he(BLE_next_he(he->other)) : BLE_previous_he(BLE_previous_he(he->other));
        *tol = raised(*tol, BLE_convexity_tolerance(h, he, nbr));
    }
    return status;
}

// Handles closed edges and blends that shrink to a point as well as ordinary neighbours. The order
// matters: an end that already exists on the ring or the neighbour must be reused before anything
// is computed, or the two would not share one point.
int BLE__end_22(vector* P, HALFEDGE_s** end_he, double* tol, BLE_parameters parameters, HALFEDGE_s* he,
                BLE_segment* seg, bounded_curve* var_curve, node* face_surf, bool no_bound, bool at_start)
{
    *end_he = nullptr;
    if (he == nullptr || seg == nullptr || he->other == nullptr) return BLE_fbb_failure;
    BLE_he_data* N = walk_step(own_record(he, seg), at_start);
    HALFEDGE_s* nbr = N != nullptr ? N->he : nullptr;
    node* blended = nullptr;
    bool concave = false;
    BLE__extract_blended_edge(&blended, &concave, seg, false);
    if (nbr != nullptr) BLE_get_he_convexity(nbr, false);

    // A ring edge closes at its own fbb from the other end.
    BLE_segment* ring = N != nullptr ? (at_start ? N->last : N->first) : nullptr;
    // The neighbour being the halfedge itself means a closed edge with a single vertex. If the
    // boundary at the other end is already made, its last or first interval supplies the point, so
    // the ring closes exactly.
    if (nbr == he && ring != nullptr && ring->fbb != nullptr) {
        const BLE_interval* iv = at_start ? ring->fbb->last : ring->fbb->first;
        const BLE_seg_end* rec = at_start ? ring->end : ring->start;
        if (iv != nullptr) {
            *P = at_start ? iv->end.pvec : iv->start.pvec;
            *tol = rec != nullptr ? rec->tol : NULL_DOUBLE;
            return BLE_fbb_ok;
        }
    }
    if (N != nullptr && BLE__meet_neighbour_end(P, end_he, tol, N, seg, at_start)) return BLE_fbb_ok;
    *end_he = nullptr;

    // Without a bound there is no boundary to intersect, only the place where the blend surface
    // touches the face. A surface that does not give exactly one such point is a numerical
    // failure.
    if (no_bound) {
        if (!sphere_face_point(P, blended, face_surf)) {
            *P = null_vector;
            return BLE_fbb_numerical;
        }
        *tol = 0.0;
        return BLE_fbb_ok;
    }
    const int bt = BLE_seg_blend_type(parameters.type, seg);
    if (bt != BLE_var_rad || seg->bound != nullptr) {
        node* bound = bound_of(he, seg, bt);
        if (nbr == nullptr || bound == nullptr) return BLE_fbb_failure;
        const int status = BLE_relaxed_end_point(P, parameters, he, seg, nbr, face_surf, bound, at_start);
        *tol = 0.0;
        return status;
    }
    if (!has_curve(var_curve)) return BLE_fbb_failure;
    return var_curve_end(P, end_he, tol, seg, var_curve, at_start);
}

// Three methods follow each other: the lengthened neighbouring edge, a search round the vertex,
// and a cut by a plane. The vertex's convexity chooses among the last two. A concave vertex skips
// the search, a convex one stops after it, and a mixed one may use both.
int BLE__end_26(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, BLE_segment* seg, bool at_start, bool forced)
{
    *end_he = nullptr;
    if (he == nullptr || seg == nullptr || he->other == nullptr) return BLE_fbb_failure;
    const int vertex_convexity = BLE__vertex_convexity(at_start ? BLE_previous_he(he) : he);
    HALFEDGE_s* pf = seg->other != nullptr ? seg->other->face_he : nullptr;
    HALFEDGE_s* beside_partner = pf == nullptr ? nullptr : (at_start ? BLE_next_he(pf) : BLE_previous_he(pf));
    const int partner_convexity =
        beside_partner != nullptr ? BLE_get_he_convexity(beside_partner, false) : BLE_cvx_unknown;

    int status = BLE_fbb_failure;
    HALFEDGE_s* fh = seg->face_he;
    if (fh != nullptr && fh->other != nullptr) {
        HALFEDGE_s* a = at_start ? fh->other : fh;
        HALFEDGE_s* next = BLE_next_he(fh);
        HALFEDGE_s* b = at_start ? BLE_previous_he(fh) : (next != nullptr ? next->other : nullptr);
        // At either end a and b both run into the vertex, so their directions can be compared
        // there. Lengthening makes sense only when the face's two edges run on in line and the
        // partner's neighbour is neither tangent nor of the segment's own convexity.
        if (a != nullptr && b != nullptr && BLE_he_tangents_parallel(a, b, 0, false) &&
            partner_convexity != BLE_tangent && partner_convexity != seg->convexity)
            status = BLE__end_10(P, end_he, tol, he, parameters, var_curve, no_bound, seg, at_start, forced, true);
    }
    if (vertex_convexity != BLE_concave && status != BLE_fbb_ok)
        status = BLE__end_2(P, end_he, tol, he, parameters, var_curve, no_bound, 26, seg, at_start, false, forced,
                            false);
    if (vertex_convexity == BLE_convex || status == BLE_fbb_ok) return status;

    // On the plane normal to the halfedge's boundary at its end.
    *end_he = nullptr;
    BLE_cvec s{}, e{};
    if (!BLE_he_bcurve_ends(&s, &e, he)) return BLE_fbb_failure;
    cvec at = at_start ? s : e;
    vector T = null_vector;
    if (at.curve == nullptr || QCU_handed_tangent(&T, &at, at_start) != 0 || vector_is_null(T))
        return BLE_fbb_failure;
    // The plane passes through the end of the halfedge's boundary and is square to it, so the
    // blend is simply cut off level with the edge's end. Nothing round the vertex is consulted,
    // which is why no end halfedge is given.
    node* plane = reinterpret_cast<node*>(GDS_create_plane(at.pvec, T, DS_temporary, null_vector));
    BLE_end_side* side_1 = own_side(he, seg, BLE_seg_blend_type(parameters.type, seg), var_curve);
    if (side_1 == nullptr) return BLE_fbb_failure;
    BLE_end_side* side_2 = make_end_side(nullptr, nullptr, false, nullptr, nullptr, plane, false, nullptr);
    status = find_end_pt(P, tol, side_1, side_2, RES_linear(), at_start, nullptr, false, false, false);
    *end_he = nullptr;
    return status;
}

// A blended neighbour normally goes to BLE__end_3 and any other to a search round the vertex. When
// exactly four records meet and that fails, a relaxed point or the end of the variable curve is
// the last resort. With any other number of records the first failure is final.
int BLE__end_27(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, BLE_segment* seg, bool at_start)
{
    *end_he = nullptr;
    if (he == nullptr || seg == nullptr || he->other == nullptr) return BLE_fbb_failure;
    BLE_he_data* R = own_record(he, seg);
    BLE_he_data* N = walk_step(R, at_start);
    HALFEDGE_s* nbr = N != nullptr ? N->he : nullptr;
    if (nbr == nullptr) return BLE_fbb_failure;
    const int n_records = BLE_count_he_data_round_vertex(R, !at_start);
    const bool four = n_records == 4;
    const int bt = BLE_seg_blend_type(parameters.type, seg);
    node* face_surf = face_surface(BLE_seg_face(seg));

    int status = BLE_fbb_failure;
    bool own_case = true;
    if (BLE_he_is_blended(nbr)) {
        HALFEDGE_s* twice = BLE_he_across_next_twice(at_start ? he->other : he);
        // With four records, a neighbour whose convexity differs from that of the halfedge two
        // turns across is not treated as a blend meeting this one on the face. It is handled like
        // an unblended neighbour instead.
        const bool differ = four && twice != nullptr &&
                            BLE_get_he_convexity(at_start ? nbr : nbr->other, false) !=
                                BLE_get_he_convexity(twice, false);
        if (!differ) {
            status = BLE__end_3(P, end_he, tol, parameters, he, seg, 27, var_curve, face_surf, no_bound, at_start,
                                false);
            *end_he = nbr;
            own_case = false;
        }
    }
    if (own_case) {
        const BLE_seg_end* rec = at_start ? seg->start : seg->end;
        // With three records and the segment still on its own halfedge, the recorded point can be
        // reused. Its tolerance is replaced by that of the neighbouring edge, on which the end is
        // now said to lie.
        if (!(bt == BLE_var_rad && seg->bound == nullptr) && n_records == 3 && he == seg->face_he &&
            BLE_seg_on_he_faces(seg, he) && has_point(rec)) {
            *P = rec->pvec;
            *end_he = nbr;
            *tol = BLE__edge_test_tolerance(nbr);
            return BLE_fbb_ok;
        }
        status = BLE__end_2(P, end_he, tol, he, parameters, var_curve, no_bound, 27, seg, at_start, false, false,
                            false);
    }
    if (status == BLE_fbb_ok || !four) return status;

    *end_he = nullptr;
    if (node* bound = bound_of(he, seg, bt); bound != nullptr) {
        HALFEDGE_s* q = at_start ? BLE_previous_he(he) : BLE_next_he(he);
        status = BLE_relaxed_end_point(P, parameters, he, seg, q, face_surf, bound, at_start);
        *tol = 0.0;
        return status;
    }
    if (!has_curve(var_curve)) return status;
    return var_curve_end(P, end_he, tol, seg, var_curve, at_start);
}

// ---------------------------------------------------------------------------
// Ends where the blends of one edge's two sides meet other blends
// ---------------------------------------------------------------------------

namespace {

bool unit_normal_at(vector* n, node* surface, vector P)
{
    if (surface == nullptr) return false;
    // The surface parameters are left unset, so the normal is asked for by position alone. A
    // normal that comes back null counts as failure, sparing callers a cross product that means
    // nothing.
    svec s{surface, P, NULL_DOUBLE, NULL_DOUBLE};
    return QSU_normal(n, &s, true) == 0 && !vector_is_null(*n);
}

// A missing halfedge counts as unblended. The negated form is therefore true for null, and
// BLE__end_24 does search round the vertex for a partner that has no halfedge beside it.
bool blended_he(HALFEDGE_s* h) { return h != nullptr && BLE_he_is_blended(h); }

// The box of a face grown by d on every side; false when it cannot be had.
bool grown_face_box(box* out, FACE_s* face, double d)
{
    if (face == nullptr || BOX_topol_item(out, reinterpret_cast<node*>(face), 0) != 0) return false;
    *out = grown(*out, d);
    return true;
}

// The partner's bound for the end searches: 1 with `*no_bound` telling a
// degenerate one, else 9 after the report naming the routine.
int fetch_partner_bound(bool* no_bound, HALFEDGE_s* he, BLE_segment* partner, const char* routine)
{
    node* bound = nullptr;
    // Only the status is kept. Status 2 is a success of its own kind, passed on as no_bound so
    // that the search does without the surface.
    const int status = BLE_get_seg_bound(&bound, he->other, partner);
    *no_bound = status == 2;
    if (status == 1 || status == 2) return BLE_fbb_ok;
    if (status == 3)
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to create boundary surface for $=node",
                   reinterpret_cast<node*>(he->other));
    else
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "invalid return from BLE__get_blend_bound");
    return BLE_fbb_failure;
}

// A candidate end with its halfedge, tolerance and whether it was taken
// only for lying near the vertex.
struct end_candidate {
    vector point = null_vector;
    HALFEDGE_s* he = nullptr;
    double tol = NULL_DOUBLE;
    bool near = false;
    // The point alone decides whether a candidate exists, not its halfedge or tolerance. Searches
    // therefore fill a local candidate and copy it over only on success, so nothing half written
    // can look like an end.
    bool exists() const { return !vector_is_null(point); }
    void drop() { *this = end_candidate{}; }
};

}  // namespace

// Decides whether a meeting point of two blends lies on the side where the blend goes on. It
// compares the direction in which the two bounds cross with the face's normal. Where the test
// cannot be made, for want of a neighbour, bound or normal or because the bounds are parallel, the
// answer is true and the point stands.
bool end_on_correct_side(BLE_segment* seg, vector P, bool at_start)
{
    if (seg == nullptr || seg->other == nullptr) return true;
    BLE_he_data* R = seg->eph != nullptr ? seg->eph : BLE__he_record(seg->face_he);
    BLE_he_data* NR = walk_step(R, at_start);
    BLE_segment* nseg = NR != nullptr ? (at_start ? NR->last : NR->first) : nullptr;
    if (nseg == nullptr || nseg->other == nullptr || seg->bound == nullptr || nseg->bound == nullptr) return true;
    vector nf = null_vector, nb = null_vector, nn = null_vector;
    if (!unit_normal_at(&nf, face_surface(BLE_seg_face(seg)), P) || !unit_normal_at(&nb, seg->bound, P) ||
        !unit_normal_at(&nn, nseg->bound, P))
        return true;
    const vector c = cross(nb, nn);
    const double len = BLE__snapped_length(c);
    if (!(len > 0)) return true;
    // The cross product of the two bound normals runs along the line where the bounds meet, and T
    // is its component along the face normal. Near zero that line lies in the face and its sign
    // would be noise, so the point is accepted.
    const double T = dot(nf, (1.0 / len) * c);
    if (std::fabs(T) <= RES_linear()) return true;
    const bool A = BLE_face_reversed(BLE_seg_face(seg));
    const bool D = BLE_face_reversed(BLE_seg_face(nseg->other));
    const bool F = BLE_face_reversed(BLE_seg_face(seg->other));
    const bool s = seg->convexity == nseg->convexity;
    const bool f = (!A) != (at_start == (T > 0));
    // For an unreversed face at the start, T above 0 makes f false and T below 0 makes it true.
    // That answer is turned round once if the two partner faces differ in orientation and once
    // more if the segments differ in convexity, so both differences together cancel out.
    if (D == F) return s ? f : !f;
    return f != s;
}

// Settles the end from both sides of the blend. Ends that exist already and ends of variable
// curves are returned early. Otherwise a candidate is sought on each side, each is carried across
// by a cross curve, and the two are compared to see which one cuts the blend shorter. If just one
// side has a candidate, it decides alone.
int BLE__end_24(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                BLE_segment* seg, int vertex_type, bounded_curve* var_curve, bool no_bound, bool at_start, bool forced)
{
    constexpr const char* routine = "BLE__end_24";
    *end_he = nullptr;
    if (he == nullptr || seg == nullptr || he->other == nullptr || seg->other == nullptr) return BLE_fbb_failure;
    BLE_segment* partner = seg->other;
    bool flag = at_start;

    // Neighbours on both sides and, at type 24, the third blended halfedge.
    BLE_he_data* R = own_record(he, seg);
    BLE_he_data* N = walk_step(R, flag);
    BLE_he_data* PN = walk_back(own_record(he->other, partner), flag);
    HALFEDGE_s* nbr = N != nullptr ? N->he : nullptr;
    HALFEDGE_s* pnbr = PN != nullptr ? PN->he : nullptr;
    if (nbr == nullptr || nbr->other == nullptr) return BLE_fbb_failure;
    const bool nbr_elsewhere = BLE__he_face(nbr) != BLE_seg_face(seg);
    const bool pnbr_elsewhere = pnbr == nullptr || BLE__he_face(pnbr) != BLE_seg_face(partner);
    HALFEDGE_s* third = nullptr;
    if (vertex_type == 24) {
        // Each turn goes forward and over to the other record: at the start
        // the record found ends at the vertex, at the end its other starts
        // there.
        BLE_he_data* r = flag ? R->other : R;
        // Three turns at most, so the walk ends even where the records form a ring. If no blended
        // halfedge turns up, third stays null and the routine goes on as it does for other types.
        for (int i = 0; i < 3 && r != nullptr; ++i) {
            BLE_he_data* f = BLE_he_data_forward(r);
            r = f != nullptr ? f->other : nullptr;
            if (r == nullptr) break;
            if (blended_he(r->he)) {
                third = flag ? r->he : (r->other != nullptr ? r->other->he : nullptr);
                break;
            }
        }
    }
    const int bt = BLE_seg_blend_type(parameters.type, seg);
    node* blended = nullptr;
    if (!(bt == BLE_var_rad && seg->range == NULL_DOUBLE)) {
        bool concave = false;
        BLE__extract_blended_edge(&blended, &concave, seg, false);
    }
    node* face_surf = face_surface(BLE_seg_face(seg));

    // A partial segment that lies on the neighbour is seen from the opposite end. The neighbouring
    // records above were found with the unturned flag and stay as they are, and only the steps
    // from here on use the turned one.
    if (vertex_type == 28 && seg->range != NULL_DOUBLE && seg->face_he == nbr) flag = !flag;
    if (vertex_type == 24 && third != nullptr) {
        BLE_he_data* TR = BLE_get_he_data(third);
        // An end met on the third blend is refused when that blend is the ordinary neighbour and
        // the end names a halfedge. Whatever the attempt wrote is then cleared before the search
        // goes on.
        if (TR != nullptr && BLE__meet_neighbour_end(P, end_he, tol, TR, seg, flag) && (TR != N || *end_he == nullptr))
            return BLE_fbb_ok;
        *P = null_vector;
        *end_he = nullptr;
        *tol = NULL_DOUBLE;
    }

    if (no_bound) {
        HALFEDGE_s* q = flag ? BLE_previous_he(nbr->other) : BLE_next_he(nbr->other);
        const int status = BLE_degenerate_end_point(P, blended, face_surf, he, seg, q, !flag);
        *tol = 0.0;
        return status;
    }

    if (bt == BLE_var_rad && seg->bound == nullptr) {
        if (!has_curve(var_curve)) return BLE_fbb_failure;
        var_curve_end(P, end_he, tol, seg, var_curve, flag);
        if (vertex_type == 28) {
            // The end stays where the variable curve stops. BLE__end_3 is asked only whether the
            // blends meet at that very point: if so, the halfedge beside the face halfedge is
            // named as the end halfedge, and otherwise there is none.
            vector L = null_vector;
            HALFEDGE_s* L_he = nullptr;
            double L_tol = NULL_DOUBLE;
            if (BLE__end_3(&L, &L_he, &L_tol, parameters, he, seg, 28, var_curve, face_surf, no_bound, flag, false) !=
                BLE_fbb_ok) {
                *end_he = nullptr;
                return BLE_fbb_ok;
            }
            const double f = seg_search_tolerance(seg, RES_session_linear());
            *end_he = BLE__coincide(*P, L, f) ? (flag ? BLE_previous_he(seg->face_he) : BLE_next_he(seg->face_he))
                                              : nullptr;
            *tol = f;
            return BLE_fbb_ok;
        }
        const BLE_seg_end* rec = flag ? seg->start : seg->end;
        if (rec != nullptr && rec->he != nullptr) {
            BLE_cvec cs{}, ce{};
            cvec on{};
            if (BLE_he_bcurve_ends(&cs, &ce, rec->he) && COI_pvec_cvecs(&on, *P, &cs, &ce, NULL_DOUBLE))
                *end_he = rec->he;
        } else if (!BLE_seg_on_he_faces(seg, he)) {
            // The point may lie on another face's loop, so the halfedge carrying it is looked for
            // by position. The walk starts at the neighbour when both halfedges share a loop, and
            // at the segment's face halfedge otherwise. It stops after testing a blended halfedge,
            // on coming full circle, or at the node count.
            const bool shared_loop = seg->face_he != nullptr && he->loop == seg->face_he->loop;
            BLE_he_data* start = shared_loop ? N : BLE_get_he_data(seg->face_he);
            BLE_he_data* r = start;
            for (int i = 0; r != nullptr && i <= DS_highest_tag(); ++i) {
                BLE_cvec cs{}, ce{};
                cvec on{};
                if (BLE_he_bcurve_ends(&cs, &ce, r->he) && COI_pvec_cvecs(&on, *P, &cs, &ce, NULL_DOUBLE)) {
                    *end_he = r->he;
                    break;
                }
                if (blended_he(r->he)) break;
                r = walk_step(r, flag);
                if (r == start) break;
            }
        }
        HALFEDGE_s* raise_he = *end_he;
        if (raise_he == nullptr) {
            const BLE_seg_end* prec = flag ? partner->end : partner->start;
            raise_he = prec != nullptr ? prec->he : nullptr;
        }
        *tol = raised(*tol, BLE_convexity_tolerance(raise_he, he, third));
        return BLE_fbb_ok;
    }

    // Ends on both sides of the blend, near the vertex.
    const int passed_type = vertex_type == 28 ? 27 : 24;
    const double r_own = BLE_he_side_range(&parameters, he, flag, seg);
    const double r_partner = BLE_he_side_range(&parameters, he->other, !flag, partner);
    box b1{}, b2{}, both{};
    // Both faces' boxes, each grown by its blend range, must overlap, and candidates have to lie
    // near that overlap. For an overlap from 0 to 10 and a range of 2, a point is accepted from
    // -2.2 to 12.2. Without an overlap the candidates tested by it are all refused.
    const bool boxed = grown_face_box(&b1, BLE_seg_face(seg), std::fabs(r_own)) &&
                       grown_face_box(&b2, BLE_seg_face(partner), std::fabs(r_partner)) &&
                       MAT_box_intersect(both, b1, b2);
    auto near_own = [&](vector X) { return boxed && COI_pvec_in_box(X, grown(both, 1.1 * std::fabs(r_own)), NULL_DOUBLE); };
    auto near_partner = [&](vector X) {
        return boxed && COI_pvec_in_box(X, grown(both, 1.1 * std::fabs(r_partner)), NULL_DOUBLE);
    };

    end_candidate own;
    bool no_own = false;
    if (vertex_type == 24 && third != nullptr) {
        BLE_he_data* TR = BLE_get_he_data(third);
        BLE_segment* ts = TR != nullptr ? (flag ? TR->last : TR->first) : nullptr;
        const BLE_seg_end* trec = ts != nullptr ? (flag ? ts->end : ts->start) : nullptr;
        // If the third blend already ends on the halfedge across from the segment's face halfedge,
        // no end is sought on this side and the partner's side has to supply one.
        no_own = trec != nullptr && seg->face_he != nullptr && trec->he != nullptr && trec->he == seg->face_he->other;
    }
    if (!no_own) {
        if (vertex_type == 28 && blended_he(nbr)) {
            end_candidate c;
            if (BLE__end_3(&c.point, &c.he, &c.tol, parameters, he, seg, 28, var_curve, face_surf, no_bound, flag,
                           false) == BLE_fbb_ok &&
                end_on_correct_side(seg, c.point, flag)) {
                c.he = flag ? BLE_previous_he(seg->face_he) : BLE_next_he(seg->face_he);
                own = c;
            }
        } else if (!blended_he(nbr) || nbr_elsewhere) {
            end_candidate c;
            if (BLE__end_2(&c.point, &c.he, &c.tol, he, parameters, var_curve, false, passed_type, seg, flag, false,
                           forced, false) == BLE_fbb_ok &&
                near_own(c.point))
                own = c;
        } else if (seg->cliff != nullptr) {
            VERTEX_s* cv = flag ? seg->cliff->vertex : BLE__far_vertex(seg->cliff);
            if (cv != nullptr && cv->point != nullptr && near_own(cv->point->pvec)) {
                own.point = cv->point->pvec;
                own.he = flag ? BLE_next_he(seg->cliff) : BLE_previous_he(seg->cliff);
                own.tol = cv->tolerance != NULL_DOUBLE ? cv->tolerance : 0.0;
                own.near = true;
            }
        }
    }

    end_candidate other_end;
    // On a spherical blend no partner end is sought, so only an end on this side can settle it.
    if (type_of(blended) != SPHERE_nt) {
        if (blended_he(pnbr) && !pnbr_elsewhere && vertex_type != 28) {
            HALFEDGE_s* pc = partner->cliff;
            VERTEX_s* pv = pc == nullptr ? nullptr : (flag ? BLE__far_vertex(pc) : pc->vertex);
            if (pv != nullptr && pv->point != nullptr && near_partner(pv->point->pvec)) {
                other_end.point = pv->point->pvec;
                other_end.he = flag ? BLE_previous_he(pc) : BLE_next_he(pc);
                other_end.tol = pv->tolerance != NULL_DOUBLE ? pv->tolerance : 0.0;
                other_end.near = true;
            }
        } else {
            bool partner_no_bound = false;
            if (fetch_partner_bound(&partner_no_bound, he, partner, routine) != BLE_fbb_ok) return BLE_fbb_failure;
            BLE_parameters pp{};
            BLE_he_blend_parameters(&pp, he->other);
            HALFEDGE_s* pfh = partner->face_he;
            HALFEDGE_s* beside = pfh == nullptr ? nullptr : (flag ? BLE_next_he(pfh) : BLE_previous_he(pfh));
            end_candidate c;
            if (vertex_type == 28 && blended_he(beside)) {
                if (BLE__end_3(&c.point, &c.he, &c.tol, pp, he->other, partner, 28, nullptr,
                               face_surface(BLE_seg_face(partner)), partner_no_bound, !flag, false) == BLE_fbb_ok &&
                    end_on_correct_side(partner, c.point, !flag)) {
                    c.he = beside;
                    other_end = c;
                }
            } else if (!blended_he(beside)) {
                // A partner end must name the halfedge it lies on, since that halfedge later
                // raises the tolerance of the result. The search on the segment's own side makes
                // no such demand.
                if (BLE__end_2(&c.point, &c.he, &c.tol, he->other, pp, nullptr, partner_no_bound, passed_type, partner,
                               !flag, false, forced, false) == BLE_fbb_ok &&
                    c.he != nullptr && near_partner(c.point))
                    other_end = c;
            }
        }
    }

    // Both carried across the blend by cross curves; the shared second
    // point is what the last one leaves.
    int status = BLE_fbb_ok;
    if (!own.exists() && !other_end.exists()) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "could not get either fbb end");
        return BLE_fbb_failure;
    }
    vector second = null_vector;
    node* C1 = nullptr;
    node* C2 = nullptr;
    if (own.exists() && other_end.exists()) {
        // With both ends present, this curve serves the comparison of the two circles below and
        // checks that the own end can be carried across. If it cannot, a point taken only for
        // being near is dropped and the partner's end decides alone, while a searched point fails
        // the routine.
        if (!BLE_make_cross_curve(&C1, &second, BLE_seg_face(seg), BLE_seg_face(partner), own.point, !flag, true,
                                  r_own, r_partner, false, true, BLE__ed_cliff_curve(seg),
                                  BLE__ed_cliff_curve(partner))) {
            if (own.near)
                own.drop();
            else
                status = BLE_fbb_failure;
        }
    }
    if (other_end.exists()) {
        // Must come second. It overwrites the shared point, which then holds the partner's end
        // carried over to this side. That is the point used if the partner's end wins.
        if (!BLE_make_cross_curve(&C2, &second, BLE_seg_face(partner), BLE_seg_face(seg), other_end.point, flag, true,
                                  r_partner, r_own, false, true, BLE__ed_cliff_curve(partner),
                                  BLE__ed_cliff_curve(seg))) {
            if (other_end.near)
                other_end.drop();
            else
                status = BLE_fbb_failure;
        }
    }
    const vector candidate = second;

    auto finish = [&](const end_candidate& e) {
        *P = e.point;
        *end_he = e.he;
        *tol = e.tol;
    };
    if (status == BLE_fbb_ok && own.exists() && other_end.exists() && !vector_is_null(candidate)) {
        const double t = raised(own.tol, BLE_convexity_tolerance(other_end.he, he, third));
        const double sigma = BLE_get_he_convexity(he->other, false) == BLE_convex ? 1.0 : -1.0;
        double Rv = 0.0;
        if (type_of(C1) == CIRCLE_nt && type_of(C2) == CIRCLE_nt) {
            auto* k1 = reinterpret_cast<CIRCLE_s*>(C1);
            auto* k2 = reinterpret_cast<CIRCLE_s*>(C2);
            // The signed distance between the two cross circles along the second one's axis,
            // turned so that a positive value means the partner's end comes first. If either curve
            // is not a circle it stays 0 and the own end is kept.
            Rv = sigma * dot(k1->centre - k2->centre, k2->normal);
        }
        const double S = vertex_type == 24 ? t : RES_linear();
        HALFEDGE_s* beside_other = flag ? BLE_next_he(he->other) : BLE_previous_he(he->other);
        if (BLE__coincide(own.point, other_end.point, RES_linear()) && beside_other == partner->cliff) {
            finish(own);
            *end_he = nullptr;
        } else if (Rv > S) {
            *P = candidate;
            *end_he = nullptr;
            *tol = other_end.tol;
        } else {
            finish(own);
            if (Rv >= -S && vertex_type == 24) *tol = t;
        }
    } else if (status == BLE_fbb_ok && own.exists()) {
        finish(own);
    } else if (status == BLE_fbb_ok && other_end.exists() && !vector_is_null(candidate)) {
        *P = candidate;
        *end_he = nullptr;
        *tol = other_end.tol;
    } else {
        status = BLE_fbb_failure;
    }
    if (status != BLE_fbb_ok) {
        *P = null_vector;
        *end_he = nullptr;
        *tol = NULL_DOUBLE;
        return status;
    }
    // When the chosen end has no halfedge, the one on the partner's side stands in for the purpose
    // of raising the tolerance.
    if (bt != BLE_var_rad)
        *tol = raised(*tol, BLE_convexity_tolerance(*end_he != nullptr ? *end_he : other_end.he, he, third));
    return status;
}

// A search round the vertex comes first, and its status is what most later dead ends return. After
// it come the variable curve's end, a degenerate end, the partner's end carried across, a meeting
// with the neighbouring blend, and finally a trial in which the partner overflows onto the next
// face.
int BLE__end_25(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, int vertex_type, BLE_segment* seg, bool at_start,
                node* face_surf, bool forced)
{
    constexpr const char* routine = "BLE__end_25";
    *end_he = nullptr;
    if (he == nullptr || seg == nullptr || he->other == nullptr || seg->other == nullptr) return BLE_fbb_failure;
    BLE_segment* partner = seg->other;
    const int first = BLE__end_2(P, end_he, tol, he, parameters, var_curve, no_bound, vertex_type, seg, at_start, false,
                                 forced, false);
    if (first == BLE_fbb_ok) return first;
    *P = null_vector;
    *end_he = nullptr;
    *tol = NULL_DOUBLE;

    const int bt = BLE_seg_blend_type(parameters.type, seg);
    if (bt == BLE_var_rad && seg->bound == nullptr && has_curve(var_curve))
        return var_curve_end(P, end_he, tol, seg, var_curve, at_start);

    BLE_he_data* R = own_record(he, seg);
    BLE_he_data* N = walk_step(R, at_start);
    if (no_bound) {
        node* blended = nullptr;
        bool concave = false;
        if (N == nullptr || N->he == nullptr || N->he->other == nullptr ||
            !BLE__extract_blended_edge(&blended, &concave, seg, false) || blended == nullptr)
            return first;
        HALFEDGE_s* q = at_start ? BLE_previous_he(N->he->other) : BLE_next_he(N->he->other);
        const int status = BLE_degenerate_end_point(P, blended, face_surf, he, seg, q, !at_start);
        *tol = 0.0;
        *end_he = nullptr;
        return status;
    }

    bool partner_no_bound = false;
    if (fetch_partner_bound(&partner_no_bound, he, partner, routine) != BLE_fbb_ok) return BLE_fbb_failure;
    HALFEDGE_s* pfh = partner->face_he;
    HALFEDGE_s* beside = pfh == nullptr ? nullptr : (at_start ? BLE_next_he(pfh) : BLE_previous_he(pfh));
    if (blended_he(beside)) return first;

    // The partner's own end.
    BLE_parameters pp{};
    BLE_he_blend_parameters(&pp, he->other);
    vector Q = null_vector;
    HALFEDGE_s* Q_he = nullptr;
    double Q_tol = NULL_DOUBLE;
    // The halfedge of the partner's end and its other are both needed from here on, for the
    // overflow test, the face comparison and the trial pair. A point without them is no help.
    if (BLE__end_2(&Q, &Q_he, &Q_tol, he->other, pp, nullptr, partner_no_bound, vertex_type, partner, !at_start, false,
                   false, false) != BLE_fbb_ok ||
        Q_he == nullptr || Q_he->other == nullptr)
        return first;

    // Carried across when the blend may overflow there.
    bool sense = false;
    cvec qs{}, qe{};
    QTP_bcurve_of_halfedge(&sense, &qs, &qe, Q_he, true);
    cvec at{qs.curve, Q, NULL_DOUBLE};
    bool options[9] = {};
    // The partner's point is passed as a position on the curve of its end halfedge, as start or as
    // end depending on the side. Of the nine answers only the one in slot 1 is read.
    if (BLE__overflow_options(options, Q_he, Q_he, at_start ? &at : nullptr, at_start ? nullptr : &at, partner,
                              he->other, true, bt == BLE_exact_rb, false) &&
        options[1]) {
        *tol = Q_tol;
        return carry_partner_end(P, end_he, tol, he, seg, Q, parameters, no_bound, at_start, forced);
    }

    // Beside a blend on this face whose partner is on the partner end's face.
    BLE_segment* nseg = N != nullptr ? (at_start ? N->last : N->first) : nullptr;
    // The two blends can be met on this face only if they also belong together across: the
    // neighbour's partner must lie on the face beyond the partner's end halfedge. Then the end is
    // the ordinary meeting of two blended neighbours.
    if (N != nullptr && blended_he(N->he) && nseg != nullptr && nseg->other != nullptr &&
        BLE_seg_face(nseg) == BLE_seg_face(seg) && BLE_seg_face(nseg->other) == BLE__he_face(Q_he->other))
        return BLE__end_3(P, end_he, tol, parameters, he, seg, vertex_type, var_curve, face_surf, false, at_start,
                          false);

    // A trial overflow of the partner on a copy of the pair.
    BLE_segment* copy = BLE_copy_segment_pair(nullptr, seg);
    if (copy == nullptr || copy->other == nullptr) return BLE_fbb_failure;
    // The copied partner is moved onto the halfedge across from its end before either bound is
    // made, so that both bounds belong to the overflowed pair and not to the present one.
    BLE_reset_segment_pair(copy->other, Q_he->other, copy->other->cliff);
    copy->bound = BLE_he_blend_bound(parameters, he, at_start, copy);
    copy->other->bound = BLE_he_blend_bound(parameters, he->other, !at_start, copy->other);
    // The first side is the live segment with its present bound, the second the copy with its
    // trial bound. Their crossing is where the blend would change over from one to the other, and
    // that is where this end is placed.
    BLE_end_side* side_1 = make_end_side(he, seg, false, nullptr, nullptr, nullptr, false, nullptr);
    BLE_end_side* side_2 = make_end_side(he, copy, false, nullptr, nullptr, nullptr, false, nullptr);
    const double t = half_res_if_unset(seg->tolerance);
    *end_he = nullptr;
    return find_end_pt(P, tol, side_1, side_2, t, at_start, nullptr, true, true, false);
}
