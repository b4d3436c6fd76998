// BLE_SINGLE_BLEND: a single-segment blend between vertices whose types the
// set-up has written. A blend on a short edge may be wider than the edge is
// long: the centres of its cross-sections at the two ends then lie in the
// wrong order along the edge. Such a blend is left as it is, dropped from
// its vertices (its records unlinked and joined, the neighbours' types
// reset), or turned over so that it runs between the neighbouring records
// on the other side of its vertices.
//
// Kept true:
// - a recursive call (on a neighbour) changes nothing but, when the
//   neighbour stays, the end records of its segment pair;
// - a face halfedge changed for a test is restored before the next step;
// - every walk along records or round a vertex is bounded; a walk that
//   does not close is a mild report and ends as the unmet condition.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_SINGLE_BLEND";

// These three pass null through, so a chain such as partner(bwd(Po)) needs one null test at its
// end instead of one at each step.
BLE_he_data* fwd(BLE_he_data* r) { return r != nullptr ? BLE_he_data_forward(r) : nullptr; }
BLE_he_data* bwd(BLE_he_data* r) { return r != nullptr ? BLE_he_data_backward(r) : nullptr; }
BLE_he_data* partner(BLE_he_data* r) { return r != nullptr ? r->other : nullptr; }
// A missing record, or one without a halfedge, counts as unblended, so callers that must tell a
// broken chain from an unblended edge test for null separately.
bool blended(const BLE_he_data* r) { return r != nullptr && r->he != nullptr && BLE_he_is_blended(r->he); }

void link(BLE_he_data* a, BLE_he_data* b)
{
    if (a != nullptr && b != nullptr) BLE_link_he_data(a, b);
}

// The type at a vertex is held by the last segment of the record that ends there. To set the type
// at a record's start, the caller therefore passes a record that runs into that vertex.
void set_type_at_end(BLE_he_data* r, int type)
{
    if (r != nullptr && r->last != nullptr) r->last->vxt = type;
}

bool one_of(int value, std::initializer_list<int> set)
{
    for (int v : set)
        if (v == value) return true;
    return false;
}

// The bound follows the highest tag in use and is not a fixed number, so a loop with many edges in
// a large model is not mistaken for a broken one.
int walk_limit() { return DS_highest_tag() + 2; }

void report_broken_walk(const char* routine)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "blend records do not close round a vertex");
}

node* face_surface(const BLE_segment* S)
{
    const FACE_s* face = S != nullptr ? BLE_seg_face(S) : nullptr;
    return face != nullptr ? face->surface : nullptr;
}

// p moved along the unit normal of S's face surface at p by d; p itself
// when the normal is not found.
vector along_face_normal(vector p, const BLE_segment* S, double d)
{
    node* surface = face_surface(S);
    svec on{};
    vector normal{};
    // The point has to be located on the surface first, because the normal is evaluated at the
    // surface parameters this gives. A negative d moves p against the normal.
    if (surface == nullptr || !COI_pvec_surface(&on, p, surface) || QSU_normal(&normal, &on, true) != 0) return p;
    return p + d * normal;
}

// The centre of the cross-section of S's blend (on h, parameters Pm) at p,
// at the end of the segment or at its start; taken on the other side, the
// flip and the side-range flags are exchanged. Without a cross curve, p
// moved along the face normal by `fallback_range`.
vector centre_of(vector p, HALFEDGE_s* h, BLE_segment* S, const BLE_parameters& Pm, bool at_end, bool other_side,
                 double fallback_range)
{
    // With at_end true, the near side gives flip true and near_flag false; the other side gives
    // flip false and near_flag true, which is what the near side gives at the start. S->other runs
    // the opposite way, so its range takes the negated flag.
    const bool flip = other_side ? !at_end : at_end;
    const bool near_flag = other_side ? at_end : !at_end;
    const double r1 = BLE_he_side_range(&Pm, h, near_flag, S);
    const double r2 = BLE_he_side_range(&Pm, h->other, !near_flag, S->other);
    node* curve = nullptr;
    vector far{};
    if (BLE_make_cross_curve(&curve, &far, BLE_seg_face(S), BLE_seg_face(S->other), p, flip, true, r1, r2, false, true,
                             BLE__ed_cliff_curve(S), BLE__ed_cliff_curve(S->other)) &&
        curve != nullptr) {
        // A curve that is neither circle nor line leaves the centre at p. The centre must be
        // copied out before the curve is deleted, as this function owns the node.
        vector centre = p;
        if (DS_node_type(curve) == CIRCLE_nt)
            centre = reinterpret_cast<CIRCLE_s*>(curve)->centre;
        else if (DS_node_type(curve) == LINE_nt)
            centre = reinterpret_cast<LINE_s*>(curve)->pvec;
        GDS_delete_node(curve);
        return centre;
    }
    return along_face_normal(p, S, fallback_range);
}

vector centre_on_side(vector p, HALFEDGE_s* h, BLE_segment* S, const BLE_parameters& Pm, bool at_end)
{
    // The fallback distance is the range that centre_of uses for S on the near side, so both ways
    // of finding the centre offset by the same amount.
    return centre_of(p, h, S, Pm, at_end, false, BLE_he_side_range(&Pm, h, !at_end, S));
}

// X and Y both set, apart by more than `RES_linear`, and Y before X along
// the chord.
bool reversed(vector X, vector Y, vector chord)
{
    // A null centre means not found, and an unknown order counts as correct. With chord (10,0,0),
    // X at 7 and Y at 3 give d = (-4,0,0) and a dot product of -40, so they are reversed; X at 3
    // and Y at 7 give +40 and are not.
    if (vector_is_null(X) || vector_is_null(Y)) return false;
    const vector d = MAT_snap_small_components(Y - X);
    return BLE__snapped_length(d) > RES_linear() && dot(d, chord) < 0;
}

// Whether h's face radius is known and both side ranges of S on h lie
// within `RES_linear` of its negation.
bool wider_than_face(const BLE_parameters& Pm, HALFEDGE_s* h, BLE_segment* S)
{
    double r = 0;
    if (S == nullptr || !BLE_he_face_radius(&r, S->face_he)) return false;
    // Range and radius carry opposite signs in this test: a radius of 5 with ranges of -5 at both
    // ends sums to 0 and passes, while ranges of -5 and -4 fail.
    return std::fabs(BLE_he_side_range(&Pm, h, true, S) + r) <= RES_linear() &&
           std::fabs(BLE_he_side_range(&Pm, h, false, S) + r) <= RES_linear();
}

double vertex_tolerance(const VERTEX_s* v)
{
    return v == nullptr || v->tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : v->tolerance;
}

// The centre where nothing was found along the records: at the vertex (or
// the far vertex of an unblended neighbour), lifted off S's face by its
// range when the blend's own vertex is used. `*walked` tells, when every
// record passed was unblended, whether the rest of the face's loop, from
// the record E reached on round to rec, is blended.
vector centre_at_vertex(bool* walked, BLE_he_data* rec, BLE_he_data* E, bool I, HALFEDGE_s* h, BLE_segment* S,
                        const BLE_parameters& Pm, bool at_end)
{
    const bool at_start = !at_end;
    if (I) {
        *walked = true;
        const int limit = walk_limit();
        BLE_he_data* x = E;
        // The walk goes on in the direction in which the caller searched. One unblended record, a
        // null link or an overlong walk makes the answer false; if E is rec already, no record is
        // tested.
        for (int n = 0; x != nullptr && x != rec; ++n) {
            if (n > limit) {
                report_broken_walk("single_blend_end_point");
                *walked = false;
                break;
            }
            if (!blended(x)) {
                *walked = false;
                break;
            }
            x = at_start ? bwd(x) : fwd(x);
        }
        if (x == nullptr) *walked = false;
        // A face with a second loop does not qualify, since the walk has covered just the loop
        // that holds rec.
        const FACE_s* face = BLE__he_face(rec->he);
        *walked = *walked && face != nullptr && face->loop != nullptr && face->loop->next == nullptr;
    }
    BLE_he_data* neighbour = at_start ? bwd(rec) : fwd(rec);
    // An unblended neighbour supplies its far vertex; a blended or missing one leaves rec, and so
    // the blend's own vertex. At the start the vertex is read through he->other, because
    // he->vertex is the one a halfedge runs to.
    BLE_he_data* N = neighbour == nullptr || blended(neighbour) ? rec : neighbour;
    const VERTEX_s* X = at_start ? (N->he->other != nullptr ? N->he->other->vertex : nullptr) : N->he->vertex;
    if (X == nullptr || X->point == nullptr) return null_vector;
    vector R = X->point->pvec;
    if (N == rec) {
        node* surface = face_surface(S);
        svec on{};
        vector normal{};
        // The search distance allows for the vertex lying off the surface: without a vertex
        // tolerance it is 0.5 + 0.5 = 1 times the session's linear resolution. If a step fails,
        // the bare vertex point is returned.
        if (surface != nullptr &&
            COI_pvec_surface_apprx(&on, R, surface, vertex_tolerance(X) + 0.5 * RES_session_linear(), true) &&
            QSU_normal(&normal, &on, true) == 0)
            R = R + BLE_he_side_range(&Pm, h, at_start, S) * normal;
    }
    return R;
}

}  // namespace

// Finds the centre of the cross-section of S's blend at one end by walking outwards from S's
// record until a halfedge yields an end point, and falls back on the vertex. `*second` receives
// the centre seen from the other side of the vertex, or null when there is none. A null result
// means the order of the ends cannot be judged here.
vector single_blend_end_point(bool* walked, vector* second, HALFEDGE_s* h, BLE_segment* S, BLE_parameters Pm,
                              bool at_end, bool type_23)
{
    *walked = false;
    *second = null_vector;
    const bool at_start = !at_end;
    BLE_he_data* rec = S->eph;
    BLE_he_data* E = at_end ? fwd(rec) : bwd(rec);
    BLE_he_data* G = at_end ? bwd(rec) : fwd(rec);
    if (E == nullptr || G == nullptr) return null_vector;
    BLE_he_data* const direct = E;
    BLE_he_data* F = E->other;
    HALFEDGE_s* hG = G->he;
    // K is the segment of G that touches rec: the last one when G comes before rec, the first one
    // when G follows it.
    BLE_segment* K = at_end ? G->last : G->first;
    bool I = !blended(E);

    if (type_23) {
        vector p{};
        node* bound = BLE_he_blend_bound(Pm, h, at_start, S);
        // At a joint the end point is sought on the blend's bound. Unlike centre_of, this branch
        // does not offset along the normal when no cross curve can be made; it goes on to the
        // vertex.
        if (bound != nullptr && face_surface(S) != nullptr &&
            BLE_relaxed_end_point(&p, Pm, h, S, E->he, face_surface(S), bound, at_start) == BLE_fbb_ok) {
            node* curve = nullptr;
            vector far{};
            const double r1 = BLE_he_side_range(&Pm, h, at_start, S);
            const double r2 = BLE_he_side_range(&Pm, h->other, at_end, S->other);
            if (BLE_make_cross_curve(&curve, &far, BLE_seg_face(S), BLE_seg_face(S->other), p, at_end, true, r1, r2,
                                     false, true, BLE__ed_cliff_curve(S), BLE__ed_cliff_curve(S->other)) &&
                curve != nullptr) {
                vector centre = p;
                if (DS_node_type(curve) == CIRCLE_nt)
                    centre = reinterpret_cast<CIRCLE_s*>(curve)->centre;
                else if (DS_node_type(curve) == LINE_nt)
                    centre = reinterpret_cast<LINE_s*>(curve)->pvec;
                GDS_delete_node(curve);
                return centre;
            }
        }
        if (!blended(E)) return null_vector;
        return centre_at_vertex(walked, rec, E, I, h, S, Pm, at_end);
    }

    vector R = null_vector;
    vector& Q = *second;
    const int limit = walk_limit();
    bool stepped = false;
    for (int steps = 0; vector_is_null(R); ++steps) {
        if (steps > limit || E == nullptr) {
            report_broken_walk("single_blend_end_point");
            return R;
        }
        if (blended(E)) return centre_at_vertex(walked, rec, E, I, h, S, Pm, at_end);
        // The point recorded at E's halfedge stands, a null one included.
        vector p = null_vector;
        const BLE_seg_end* end = at_start ? S->start : S->end;
        if (end != nullptr && end->he == E->he)
            p = end->pvec;
        else if (!BLE_he_end_point(&p, h, S, E->he, at_start, true))
            p = null_vector;

        if (!vector_is_null(p)) {
            R = centre_on_side(p, h, S, Pm, at_end);
            // Before the first step F is E->other, so this loop does not run and Q stays null.
            // After a step E and F have each moved along their own loop, and they are no longer
            // partners when further edges meet at the vertex passed; M then visits the records
            // between them.
            BLE_he_data* M = F;
            for (int n = 0; M != nullptr && M != E->other && vector_is_null(Q); ++n) {
                if (n > limit) {
                    report_broken_walk("single_blend_end_point");
                    break;
                }
                HALFEDGE_s* kept = S->face_he;
                BLE_he_data* beside = at_start ? bwd(M) : fwd(M);
                // The end point is wanted on the face beside M, so S is lent that halfedge. The
                // centre below is taken under the same loan, which is why the restoring line comes
                // after both branches.
                if (beside != nullptr) S->face_he = beside->he;
                vector p2{};
                if (BLE_he_end_point(&p2, h, S, M->he, at_end, false)) {
                    Q = centre_of(p2, h, S, Pm, at_end, true, BLE_he_side_range(&Pm, h, at_start, S));
                } else {
                    // A failure on the other side also takes back R, so the outer loop steps on or
                    // falls back on the vertex instead of returning this centre.
                    R = null_vector;
                    Q = null_vector;
                }
                S->face_he = kept;
                M = at_start ? fwd(partner(M)) : bwd(partner(M));
                if (M == F) M = nullptr;
            }
        }
        BLE_parameters PG{};
        // When E gives S no point, the blend on G is tried against the same E with its own
        // parameters. Once a step has been taken, E no longer adjoins rec and this is not
        // attempted.
        if (vector_is_null(p) && !stepped && hG != nullptr && K != nullptr &&
            BLE_he_blend_parameters(&PG, hG) == BLE_fp_ok) {
            vector pg{};
            if (BLE_he_end_point(&pg, hG, K, E->he, at_start, true))
                R = centre_of(pg, hG, K, PG, at_end, false, BLE_he_side_range(&PG, hG, at_start, K));
        }
        // Beyond the direct record the search passes a vertex just when two records meet there; at
        // a busier vertex it ends with what it has.
        if (E == direct || BLE_count_he_data_round_vertex(E, at_start) == 2) {
            BLE_he_data* beyond = at_start ? bwd(E) : fwd(E);
            I = I && (blended(beyond) || BLE_count_he_data_round_vertex(E, at_start) == 2);
            if (vector_is_null(R)) {
                stepped = true;
                E = beyond;
                // The two sides of an edge run in opposite directions, so F moves forward when E
                // moves backward.
                F = at_start ? fwd(F) : bwd(F);
            }
        } else {
            if (!vector_is_null(R)) return R;
            return centre_at_vertex(walked, rec, E, I, h, S, Pm, at_end);
        }
    }
    return R;
}

// Decides what becomes of the blend on H and, unless recursive, carries it out. True from a
// top-level call means it was turned over; false covers both a blend left alone and one dropped. A
// recursive call returns the verdict on the order of the ends and makes no links.
bool settle_single_segment_blend(HALFEDGE_s* H, bool recursive)
{
    if (H == nullptr || H->other == nullptr) return false;
    BLE_he_data* P = BLE_get_he_data(H);
    BLE_get_he_convexity(H, false);
    if (P == nullptr || P->other == nullptr || P->first == nullptr) return false;
    BLE_segment* S = P->first;
    if (S->next != nullptr || S->fbb != nullptr) return false;
    BLE_parameters Pm{};
    if (BLE_he_blend_parameters(&Pm, H) != BLE_fp_ok || !BLE_he_is_blended(H)) return false;
    int ts = 0, te = 0;
    // A type is read at the vertex a halfedge runs to, so the type at H's start comes from
    // H->other.
    if (BLE__get_vx_type(&te, H, false) != BLE_vxe_ok || BLE__get_vx_type(&ts, H->other, false) != BLE_vxe_ok)
        return false;

    const std::initializer_list<int> usable = {3, 4, 12, 15, 19, 21, 23};
    if (!one_of(ts, usable) || !one_of(te, usable)) return false;
    const std::initializer_list<int> ending = {4, 12, 19};
    const std::initializer_list<int> starting = {3, 15, 21};
    // Without a 19 or 21 both ends must be joints. With one, the ends must not come from opposite
    // groups: 19 with 4 or with a joint goes on, 19 with 3 or 21 is left alone, and so is 4 with
    // 12.
    if (one_of(ts, {19, 21}) || one_of(te, {19, 21})) {
        if ((one_of(ts, ending) && one_of(te, starting)) || (one_of(te, ending) && one_of(ts, starting))) return false;
    } else if (ts != BLE_vxt_joint || te != BLE_vxt_joint) {
        return false;
    }

    BLE_segment* So = S->other;
    // Turning over points face_he at a neighbour's halfedge, so a blend already turned fails this
    // test and is left as it is.
    if (So == nullptr || S->face_he != H || So->face_he != H->other) return false;
    if (S->bcurve.start == nullptr || S->bcurve.end == nullptr) return false;

    // A joint does not tell the side, so the other end decides: ts = joint and te = 19 give t = 19
    // and first true. Two joints give first false.
    const int t = ts == BLE_vxt_joint ? te : ts;
    const bool first = one_of(t, {19, 4, 12});
    const vector chord = S->bcurve.end->pvec - S->bcurve.start->pvec;
    BLE_he_data* Po = P->other;
    BLE_he_data* N1 = partner(first ? bwd(Po) : fwd(Po));
    BLE_he_data* N2 = partner(first ? bwd(P) : fwd(P));
    // Po runs against P, so the record before Po ends at H's end and the one before P ends at H's
    // start. That is why the two neighbours change places with `first`.
    BLE_he_data* at_start_neighbour = first ? N2 : N1;
    BLE_he_data* at_end_neighbour = first ? N1 : N2;

    const bool wide = wider_than_face(Pm, H, S) || wider_than_face(Pm, H->other, So);
    // Joint ends are computed from the edge's first halfedge whichever side the caller passed, so
    // both calls get the same centre. Seen from H->other, H's start is an end, hence the exchanged
    // at_end flag.
    const bool H_first = H->edge != nullptr && H->edge->halfedge == H;
    const bool any_23 = ts == BLE_vxt_joint || te == BLE_vxt_joint;

    vector A = null_vector, B = null_vector, C = null_vector, D = null_vector;
    bool w1 = false, w2 = false;
    if (!(ts == BLE_vxt_joint && wide)) {
        if (ts == BLE_vxt_joint)
            A = H_first ? single_blend_end_point(&w1, &C, H, S, Pm, false, true)
                        : single_blend_end_point(&w1, &C, H->other, So, Pm, true, true);
        else
            A = first ? single_blend_end_point(&w1, &C, H->other, So, Pm, true, false)
                      : single_blend_end_point(&w1, &C, H, S, Pm, false, false);
    }
    if (!(te == BLE_vxt_joint && wide)) {
        if (te == BLE_vxt_joint)
            B = H_first ? single_blend_end_point(&w2, &D, H, S, Pm, true, true)
                        : single_blend_end_point(&w2, &D, H->other, So, Pm, false, true);
        else
            B = first ? single_blend_end_point(&w2, &D, H, S, Pm, true, false)
                      : single_blend_end_point(&w2, &D, H->other, So, Pm, false, false);
    }

    bool result = false;
    bool drop = false;
    if (any_23 && wide) {
        result = true;
        // A ring of blends closes round the face, so the neighbours are asked first, and this
        // blend gives way if each neighbour asked stays. Recursive calls skip this branch and
        // judge by the centres alone, which keeps the recursion one level deep.
        drop = true;
    } else if ((w1 || w2) && !recursive) {
        result = true;
        if (w1 && ts != BLE_vxt_joint)
            result = at_start_neighbour != nullptr && !settle_single_segment_blend(at_start_neighbour->he, true);
        if (w2 && te != BLE_vxt_joint) {
            if (!result) return false;
            if (at_end_neighbour == nullptr || settle_single_segment_blend(at_end_neighbour->he, true)) return false;
            result = true;
        }
        drop = result && any_23;
    } else {
        result = reversed(A, B, chord);
        if (vector_is_null(C) && vector_is_null(D)) {
            drop = false;
        } else {
            // A side found at one end alone borrows the main centre at the other. With A = 7, B =
            // 3 and D = 9 along the chord, C becomes 7: A to B is reversed but C to D is not, so
            // the sides disagree and the blend is dropped. Disagreement drops it even when A to B
            // is in order.
            if (vector_is_null(C)) C = A;
            if (vector_is_null(D)) D = B;
            drop = reversed(C, D, chord) != result;
        }
        // A reversed blend with a joint is dropped because a joint has no mirrored type to turn
        // over to.
        if (result && !drop) drop = any_23;
    }

    if (recursive) {
        if (!result) return false;
        if (!drop) {
            // Clearing makes the caller's later end point calls work without the ends stored for
            // the old order.
            BLE_clear_seg_ends(S);
            BLE_clear_seg_ends(So);
        }
        return result;
    }

    // The four neighbours must be read before any link changes, since the links below overwrite
    // what fwd and bwd return.
    BLE_he_data* Fp = fwd(P);
    BLE_he_data* Bp = bwd(P);
    BLE_he_data* Fo = fwd(Po);
    BLE_he_data* Bo = bwd(Po);

    if (drop) {
        link(Bp, Fp);
        link(Bo, Fo);
        BLE_join_he_data(P, Po);
        // Both N1 and N2 must end at H's vertices for set_type_at_end to reach the right place.
        // With `first` set they start there, so their partners are taken.
        if (first) {
            N1 = partner(N1);
            N2 = partner(N2);
        }
        if (!any_23) {
            // Types 19 and 21 at both ends give 24; a mix such as 19 with 4 gives 25.
            const int type = one_of(ts, {19, 21}) && one_of(te, {19, 21}) ? 24 : 25;
            set_type_at_end(N2, type);
            set_type_at_end(N1, type);
        } else {
            // The type of the end that is not a joint passes to whichever neighbour still ends in
            // a joint, N2 being tried first.
            const int u = ts == BLE_vxt_joint ? te : ts;
            if (N2 != nullptr && N2->last != nullptr && N2->last->vxt == BLE_vxt_joint)
                set_type_at_end(N2, u);
            else
                set_type_at_end(N1, u);
        }
        return false;
    }
    if (!result) return false;

    // Turn over.
    if (N1 == nullptr || N2 == nullptr || Fp == nullptr || Bp == nullptr || Fo == nullptr || Bo == nullptr)
        return false;
    // These records border the faces across H's two vertices, on which the turned blend will lie;
    // both faces need a surface. Up to here no record has been relinked, so returning leaves the
    // topology as it was.
    BLE_he_data* across_1 = partner(first ? Fp : Bp);
    BLE_he_data* across_2 = partner(first ? Fo : Bo);
    if (across_1 == nullptr || across_2 == nullptr || BLE_he_face_has_no_surface(across_1->he) ||
        BLE_he_face_has_no_surface(across_2->he))
        return false;
    if (first) {
        // The test holds when P's loop has just three records, Bp, P and Fp. The verdict is
        // ignored; the call is made for the clearing of the neighbour's ends.
        if (bwd(partner(N2)) == Fp) settle_single_segment_blend(N2->he, true);
        if (bwd(partner(N1)) == Fo) settle_single_segment_blend(N1->he, true);
    } else {
        if (fwd(partner(N2)) == Bp) settle_single_segment_blend(N2->he, true);
        if (fwd(partner(N1)) == Bo) settle_single_segment_blend(N1->he, true);
    }
    // The segment wanted is the one touching H's vertex: the first when the neighbour starts
    // there, the last when it ends there.
    BLE_segment* M1 = first ? N1->first : N1->last;
    BLE_segment* M2 = first ? N2->first : N2->last;
    if (M1 == nullptr || M2 == nullptr) return false;
    S->face_he = M1->face_he;
    So->face_he = M2->face_he;

    vector scratch{};
    HALFEDGE_s* k1 = S->face_he != nullptr ? (first ? BLE_previous_he(S->face_he) : BLE_next_he(S->face_he)) : nullptr;
    // The point itself is discarded; the call matters for its effect on the neighbour's segment.
    // It relies on face_he having been moved above.
    if (k1 != nullptr && k1->other != nullptr)
        BLE_he_end_point(&scratch, N2->he->other, M2->other, k1->other, !first, true);
    HALFEDGE_s* k2 =
        So->face_he != nullptr ? (first ? BLE_previous_he(So->face_he) : BLE_next_he(So->face_he)) : nullptr;
    if (k2 != nullptr && k2->other != nullptr)
        BLE_he_end_point(&scratch, N1->he->other, M1->other, k2->other, !first, true);

    // P and Po are first taken out of their old loops by joining the records on either side of
    // them.
    link(Bp, Fp);
    link(Bo, Fo);
    const auto mirrored = [first](int type) {
        // Each type goes to its counterpart in the other group, 19 to 21, 12 to 15 and 4 to 3, or
        // back. Joints do not get this far, so the last value in each line stands for 4 or 3
        // alone.
        if (first) return type == 19 ? 21 : type == 12 ? 15 : 3;
        return type == 21 ? 19 : type == 15 ? 12 : 4;
    };
    if (first) {
        // P goes into the loop across H's end, between the partners of Fp and Bo, and Po into the
        // one across H's start. In the other case below the two places are exchanged.
        link(partner(Fp), P);
        link(partner(Fo), Po);
        link(P, partner(Bo));
        link(Po, partner(Bp));
        set_type_at_end(P, mirrored(ts));
        set_type_at_end(Po, mirrored(te));
        // The neighbours take the unmirrored types crosswise: Bp ran into H's start, where ts
        // applied, and now takes te.
        set_type_at_end(Bp, te);
        set_type_at_end(Bo, ts);
    } else {
        link(partner(Fo), P);
        link(partner(Fp), Po);
        link(P, partner(Bp));
        link(Po, partner(Bo));
        set_type_at_end(P, mirrored(ts));
        set_type_at_end(Po, mirrored(te));
        set_type_at_end(partner(Fp), ts);
        set_type_at_end(partner(Fo), te);
    }
    BLE_clear_seg_ends(S);
    BLE_clear_seg_ends(So);

    // The ends are computed afresh on the new faces. This has to follow the clearing and the
    // relinking, or the results would be wiped or based on the old neighbours.
    HALFEDGE_s* k3 = S->face_he != nullptr ? (first ? BLE_previous_he(S->face_he) : BLE_next_he(S->face_he)) : nullptr;
    if (k3 != nullptr) BLE_he_end_point(&scratch, H, S, k3, first, true);
    HALFEDGE_s* k4 =
        So->face_he != nullptr ? (first ? BLE_previous_he(So->face_he) : BLE_next_he(So->face_he)) : nullptr;
    if (k4 != nullptr) BLE_he_end_point(&scratch, H->other, So, k4, first, true);
    return true;
}
