// The vertex type at the end of a blended halfedge: how its blend ends at
// the vertex (runs out, meets the blends of the other edges there, carries
// on along a continuing edge, or cannot be made), as an integer 1 to 29
// with a `BLE_vxe_enum` status. The type is relative to the halfedge asked
// about; the classifiers by valence also write the matching types of the
// neighbours' last segments, and at a three-edge vertex where blends meet
// unequally they clear the end records the neighbouring blends no longer
// reach.
//
// Kept true: a type other than -1 in a halfedge's last segment is answered
// at once, without any check (callers reset it when they change a vertex);
// only a classification with status `BLE_vxe_ok` is stored. The one report
// is "ephemeral not found" (mild).
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_VERTEX";

// A walk round a vertex meets each halfedge there once; this bounds a walk
// over damaged links.
constexpr int walk_limit = 10000;

// An edge without a blend still counts as usable, because it takes part in the classification as
// an unblended neighbour. With a status outside these three, the classifiers by valence and
// BLE__find_vx_type give up with a refusal.
bool usable(int status) { return status == BLE_fp_ok || status == BLE_fp_no_blend || status == BLE_fp_variable; }

// Judges by the request, whereas edge_blended judges by the segment record. The four-edge,
// many-edge and alternating classifiers count neighbours with this one; the three-edge classifier
// builds its type number from edge_blended.
bool blended_status(int status) { return status == BLE_fp_ok || status == BLE_fp_variable; }

BLE_segment* last_of(const HALFEDGE_s* X)
{
    // Null for a null halfedge as well as for one with no record, so edge_blended, partner_of_last
    // and write_type need no test of their own before asking.
    const BLE_he_data* rec = X != nullptr ? BLE__he_record(X) : nullptr;
    return rec != nullptr ? rec->last : nullptr;
}

BLE_segment* partner_of_last(const HALFEDGE_s* X)
{
    BLE_segment* last = last_of(X);
    return last != nullptr ? last->other : nullptr;
}

// Blended here: the last segment of the halfedge's record has a type.
bool edge_blended(const HALFEDGE_s* X)
{
    const BLE_segment* last = last_of(X);
    return last != nullptr && last->type != BLE_unblended;
}

// The request of X's edge and its status; an unblended request has the type
// `BLE_unblended`.
int read_parameters(BLE_parameters* p, HALFEDGE_s* X)
{
    *p = BLE_parameters{};
    // The parameters are reset before the request, so nothing is left over from an earlier edge.
    // Forcing the type for an unblended edge keeps is_chamfer and is_cliff false for it in the
    // tests on pairs.
    const int status = BLE_he_blend_parameters(p, X);
    if (status == BLE_fp_no_blend) p->type = BLE_unblended;
    return status;
}

// Callers pair (X, 0) with (X->other, 1): X runs to the vertex and X->other leaves it, so the two
// calls give the ranges on the two faces of one edge at the same vertex.
double r(const BLE_parameters& p, HALFEDGE_s* X, int e) { return BLE_he_side_range(&p, X, e != 0, nullptr); }

// Signs are ignored, so -2 and 2 are equal; the magnitudes may differ by the linear resolution.
bool equal_ranges(double a, double b) { return std::fabs(std::fabs(a) - std::fabs(b)) <= RES_linear(); }

bool is_chamfer(const BLE_parameters& p) { return p.type == BLE_chamfer; }
bool is_cliff(const BLE_parameters& p) { return p.type == BLE_cliff_edge; }

// A null edge or the null tolerance means exact; an edge with a tolerance of its own is tolerant.
// The two-edge classifier lets a blend stop at an unblended neighbour only if that neighbour is
// tolerant.
bool is_exact(const HALFEDGE_s* X) { return X->edge == nullptr || X->edge->tolerance == NULL_DOUBLE; }

void clear_end(BLE_segment* seg, bool at_start)
{
    // The end is overwritten with null values rather than the segment being removed, so the
    // segment stays linked to its partner and its other end is untouched.
    if (seg != nullptr) BLE_set_seg_end(seg, nullptr, null_vector, NULL_DOUBLE, at_start);
}

void write_type(HALFEDGE_s* X, int type)
{
    // Overwrites whatever type is there. BLE__get_vx_type later answers with this value for X
    // without classifying, so it must be the type as seen from X, not from the halfedge first
    // asked about.
    if (BLE_segment* last = last_of(X); last != nullptr) last->vxt = type;
}

// The convexity of X at the vertex with the blends of the edge before it
// (in turning order) and the edge after it; the data of either is left out
// when its flag is clear.
int convexity_between(int* code, HALFEDGE_s* X, HALFEDGE_s* before, const BLE_parameters* p_before,
                      HALFEDGE_s* after, const BLE_parameters* p_after, bool flag, bool with_before = true,
                      bool with_after = true)
{
    // The two sides take their data from different segments. X->other->backward is `before`
    // itself, which runs to the vertex, so its last segment fits; X->forward is the opposite
    // halfedge of `after`, so the partner of that last segment is needed. The code written back is
    // 1 when X is tangent at the vertex, which is what the three-edge and four-edge classifiers
    // test for.
    return BLE__halfedge_convexity(code, X, X->other->backward, with_before ? last_of(before) : nullptr, X->forward,
                                   with_after ? partner_of_last(after) : nullptr, with_before ? p_before : nullptr,
                                   with_after ? p_after : nullptr, flag, null_vector);
}

// The pair check between H and a blended neighbour Y across a tangent edge
// (types 19 and 21): 1 accepted, 6 refused.
int tangent_pair_check(int kind, HALFEDGE_s* H, const BLE_parameters& p0, HALFEDGE_s* H1, const BLE_parameters& p1,
                       HALFEDGE_s* H2, const BLE_parameters& p2)
{
    // Y is the blended neighbour: for 21 the tangent edge is H2 and Y is H1, for 19 the tangent
    // edge is H1 and Y is H2. Three kinds of pair can pass: two rolling blends with one equal
    // range, two chamfers with both ranges equal, or two cliff blends.
    HALFEDGE_s* Y = kind == 21 ? H1 : H2;
    const BLE_parameters& pY = kind == 21 ? p1 : p2;
    if (!is_chamfer(p0) && !is_cliff(p0) && !is_chamfer(pY) && !is_cliff(pY) && equal_ranges(r(p0, H, 0), r(pY, Y, 0)))
        return BLE_vxe_ok;
    // Both halfedges run to the vertex, so a chamfer that carries on from H to Y changes sides,
    // and the ranges are compared crosswise. If H has 2 on its own side and 3 on the other, Y must
    // have 3 on its own side and 2 on the other; 2 and 3 in the same order would be refused.
    if (is_chamfer(p0) && is_chamfer(pY) && equal_ranges(r(p0, H, 0), r(pY, Y->other, 1)) &&
        equal_ranges(r(p0, H->other, 1), r(pY, Y, 0)))
        return BLE_vxe_ok;
    if (!is_cliff(p0) || !is_cliff(pY)) return BLE_vxe_ip;
    // The ranges compared lie on the two faces that the tangent edge joins. For 21, H2 lies
    // between the face of H->other and the face of H1; for 19, H1 lies between the face of H and
    // the face of H2->other.
    const bool across_equal = kind == 21 ? std::fabs(r(p0, H->other, 1)) == std::fabs(r(p1, H1, 0))
                                         : std::fabs(r(p0, H, 0)) == std::fabs(r(p2, H2->other, 1));
    if (!across_equal) return BLE_vxe_ip;
    HALFEDGE_s* cliff_H = nullptr;
    HALFEDGE_s* cliff_Y = nullptr;
    bool on_other_H = false, on_other_Y = false;
    if (!BLE_find_seg_cliff(&cliff_H, &on_other_H, &p0, H, last_of(H))) return BLE_vxe_ip;
    if (!BLE_find_seg_cliff(&cliff_Y, &on_other_Y, &pY, Y, last_of(Y))) return BLE_vxe_ip;
    // The flag is turned over when the halfedge is not its edge's own one. The tests below can
    // then be written in terms of H and Y, whichever way their edges run.
    const bool sigma_H = H->edge->halfedge == H ? on_other_H : !on_other_H;
    const bool sigma_Y = Y->edge->halfedge == Y ? on_other_Y : !on_other_Y;
    const auto edge_of = [](const HALFEDGE_s* X) { return X != nullptr ? X->edge : nullptr; };
    if (kind == 21) {
        // Two arrangements pass for 21. Either both blends rest on the same cliff halfedge, or the
        // flags are the other way round and the cliffs are the two edges next to H2 at its far
        // end, one on each of its faces, with parallel tangents there. The second case compares
        // edges, not halfedges, since the cliff may be held from either side.
        if (!sigma_H && sigma_Y && cliff_H == cliff_Y) return BLE_vxe_ok;
        if (sigma_H && !sigma_Y && edge_of(H2->backward) == edge_of(cliff_H) &&
            edge_of(H2->other->forward) == edge_of(cliff_Y) &&
            BLE_he_tangents_parallel(H2->backward, H2->other->forward->other, r(p0, H, 0), false))
            return BLE_vxe_ok;
        return BLE_vxe_ip;
    }
    // The same two arrangements for 19, with H1 as the tangent edge and the flags exchanged,
    // because Y now lies on the other side of H.
    if (sigma_H && !sigma_Y && cliff_H == cliff_Y) return BLE_vxe_ok;
    if (!sigma_H && sigma_Y && edge_of(H1->backward) == edge_of(cliff_Y) &&
        edge_of(H1->other->forward) == edge_of(cliff_H) &&
        BLE_he_tangents_parallel(H1->backward, H1->other->forward->other, r(p0, H, 0), false))
        return BLE_vxe_ok;
    return BLE_vxe_ip;
}

// Three blends of one convexity meeting with H blended: 5 kept, refused, or
// the type of the ordering of unequal ranges.
int three_blends(int* type, HALFEDGE_s* H, const BLE_parameters& p0, HALFEDGE_s* H1, const BLE_parameters& p1,
                 HALFEDGE_s* H2, const BLE_parameters& p2, int status)
{
    // Three chamfers keep type 5 without a comparison of ranges. Three rolling blends keep it only
    // when the ranges of H1 and H2 both equal that of H.
    if (is_chamfer(p0) && is_chamfer(p1) && is_chamfer(p2)) return status;
    const bool any_chamfer = is_chamfer(p0) || is_chamfer(p1) || is_chamfer(p2);
    const bool any_cliff = is_cliff(p0) || is_cliff(p1) || is_cliff(p2);
    if (!any_chamfer && !any_cliff && equal_ranges(r(p0, H, 0), r(p1, H1, 0)) &&
        equal_ranges(r(p0, H, 0), r(p2, H2, 0)))
        return status;
    // What is left has unequal ranges or mixed kinds. A chamfer or a cliff blend among them is
    // refused, so the ordering below is applied to rolling blends only.
    if (any_chamfer || any_cliff) return BLE_vxe_ip;
    // Indexed by the answer of BLE__odd_range_of_three. Ranges 2, 5, 2 for H, H1, H2 give index 1
    // and type 13, where H1 is the odd one; 5, 2, 2 give index 3 and type 9, where H is the odd
    // one.
    static constexpr int by_order[5] = {28, 13, 17, 9, 27};
    *type = by_order[BLE__odd_range_of_three(H, &p0, H1, &p1, H2, &p2)];
    return status;
}

// Chamfers on both or neither of two edges of one convexity, and no chamfer
// on the odd edge when they are not chamfers.
bool odd_edge_blend_types_fit(const BLE_parameters& odd, const BLE_parameters& a, const BLE_parameters& b)
{
    if (is_chamfer(a) != is_chamfer(b)) return false;
    // When a and b are both chamfers the odd edge may have a blend of either kind.
    return is_chamfer(a) || !is_chamfer(odd);
}

// The face normals at the ends of X's blend boundary on its two faces.
double opening_angle(HALFEDGE_s* X)
{
    BLE_cvec start{}, end{}, other_start{}, other_end{};
    vector a{}, b{};
    // X ends at the vertex and X->other starts there, so the end of one boundary and the start of
    // the other are the two points at this vertex. A missing boundary or normal gives 0.0, the
    // same value as opposed normals.
    if (!BLE_he_bcurve_ends(&start, &end, X) || !BLE_he_bcurve_ends(&other_start, &other_end, X->other)) return 0.0;
    if (QTP_face_normal_at_pvec(&a, end.pvec, reinterpret_cast<node*>(BLE__he_face(X))) != 1 ||
        QTP_face_normal_at_pvec(&b, other_start.pvec, reinterpret_cast<node*>(BLE__he_face(X->other))) != 1)
        return 0.0;
    // The clamp keeps rounding from pushing the product outside the domain of acos, which would
    // give a NaN that compares false with everything in the ranking. Equal normals give pi/2,
    // perpendicular ones pi/4 and opposed ones 0, so a larger angle means a flatter edge.
    const double c = std::fmax(-1.0, std::fmin(1.0, dot(a, b)));
    return 0.5 * (std::numbers::pi - std::acos(c));
}

int sign_of(double x) { return std::fabs(x) <= RES_linear() ? 0 : x > 0.0 ? 1 : -1; }

}  // namespace

int BLE__get_vx_type(int* type, HALFEDGE_s* he, bool flag)
{
    if (const BLE_segment* last = last_of(he); last != nullptr && last->vxt != BLE_vxt_unset) {
        *type = last->vxt;
        return BLE_vxe_ok;
    }
    BLE_get_he_convexity(he, flag);
    int found = BLE_vxt_unset;
    const int status = BLE__find_vx_type(&found, he, flag);
    *type = found;
    // The type has already been handed out, so a caller can receive one together with a refusal;
    // what a refusal prevents is the storing.
    if (status != BLE_vxe_ok) return status;
    BLE_segment* last = last_of(he);
    // An ok status does not prove that a record exists: the many-edge classifier can answer 29
    // from the neighbours' blends alone. Hence the test before the type is stored.
    if (last == nullptr) {
        ERR_report(module_name, file_label, "BLE__get_vx_type", ERR_mild_internal, 0, "ephemeral not found");
        return BLE_vxe_failure;
    }
    last->vxt = found;
    return BLE_vxe_ok;
}

// The checks run from the halfedge outwards: its own request, the class of its end, a variable
// radius that runs down to zero, and last the number of edges. An earlier answer keeps the later
// checks from running, so their order is part of the result.
int BLE__find_vx_type(int* type, HALFEDGE_s* H, bool flag)
{
    const bool blended = edge_blended(H);
    // The status when nothing speaks against the type found. An unblended H can still get a type,
    // but with BLE_vxe_no_blend, which keeps BLE__get_vx_type from storing it.
    const int result = blended ? BLE_vxe_ok : BLE_vxe_no_blend;
    BLE_parameters p0{};
    const int s0 = read_parameters(&p0, H);
    if (s0 == BLE_fp_rubber) {
        *type = BLE_vxt_unset;
        return BLE_vxe_ed_rubber;
    }
    if (!usable(s0)) {
        *type = BLE_vxt_unset;
        return BLE_vxe_failure;
    }
    const int end_class = BLE_he_end_class(H);
    // The type is not written on this path. BLE__get_vx_type has set its variable to BLE_vxt_unset
    // beforehand; a direct caller must do the same to tell this case apart.
    if (end_class < 1 || end_class > 8) return result;
    if (end_class == 2) {
        *type = BLE_vxt_convexity_joint;
        if (!blended) return result;
        // The blend has to be symmetric at this joint: the ranges on its two faces must agree in
        // magnitude, and a cliff blend is refused outright. The type stays set beside the refusal.
        if (is_cliff(p0) || !equal_ranges(r(p0, H, 0), r(p0, H->other, 1))) return BLE_vxe_ip;
        return result;
    }
    if (blended) {
        int status = BLE_vxe_ok;
        // Tested ahead of the valence, because a blend that has shrunk to nothing at the vertex
        // ends in the same way whatever the number of edges there.
        if (BLE__zero_var_rad_end(&status, &p0, H)) {
            *type = BLE_vxt_convexity_joint;
            return status;
        }
    }
    // A count of one goes to the many-edge classifier along with five and more. The four-edge
    // classifier also hands over to it when a neighbour or a face surface is missing, or when no
    // other edge is blended.
    switch (BLE_n_edges_at_he_vertex(H)) {
    case 0: *type = 22; return result;
    case 2: return BLE__vx_type_two_edges(type, &p0, H, blended, flag);
    case 3: return BLE__vx_type_three_edges(type, &p0, H, blended, flag);
    case 4: return BLE__vx_type_four_edges(type, &p0, H, blended, flag);
    default: return BLE__vx_type_many_edges(type, &p0, H, blended, flag);
    }
}

// The return value says whether this case applies at all, and the status is meaningful only when
// it is true. The status then tells whether the other blends at the vertex vanish there as well.
bool BLE__zero_var_rad_end(int* status, const BLE_parameters* p0, HALFEDGE_s* H)
{
    *status = BLE_vxe_ok;
    if (p0->type != BLE_var_rad) return false;
    // The two ranges at the vertex: 3 and 2 seen from the edge's own
    // halfedge, 1 and 4 from the other.
    const auto vanishes = [](const BLE_parameters& p, const HALFEDGE_s* X) {
        // The ranges to read depend on the direction. With ranges {4, 0, 0, 4} the edge's own
        // halfedge reads 0 and 0 and so vanishes at its end, while the opposite halfedge reads 4
        // and 4 at the other end and does not.
        const bool own = X->edge != nullptr && X->edge->halfedge == X;
        const double a = own ? p.ranges[2] : p.ranges[0];
        const double b = own ? p.ranges[1] : p.ranges[3];
        return std::fabs(a) <= RES_linear() && std::fabs(b) <= RES_linear();
    };
    if (!vanishes(*p0, H)) return false;
    if (H->vertex == nullptr) {
        *status = BLE_vxe_tme;
        return true;
    }
    HALFEDGE_s* X = BLE_he_across_next(H);
    for (int n = 0; X != nullptr && X != H && *status != BLE_vxe_tme && n < walk_limit; ++n) {
        // Unblended neighbours are passed over. One blended neighbour that is not of variable
        // radius, or does not reach zero here, is enough to refuse, and the walk stops at it.
        if (BLE_he_is_blended(X)) {
            BLE_parameters px{};
            const int sx = read_parameters(&px, X);
            if (!blended_status(sx) || px.type != BLE_var_rad || !vanishes(px, X)) *status = BLE_vxe_tme;
        }
        X = BLE_he_across_next(X);
    }
    return true;
}

int BLE__vx_type_two_edges(int* type, const BLE_parameters* p0, HALFEDGE_s* H, bool blended, bool flag)
{
    const int result = blended ? BLE_vxe_ok : BLE_vxe_no_blend;
    // The halfedge follows itself, so the edge closes on its own at this vertex; it gets the same
    // type as a vertex with no edges to count.
    if (BLE_next_he(H) == H) {
        *type = 22;
        return result;
    }
    *type = BLE_vxt_joint;
    HALFEDGE_s* H1 = BLE_he_across_next(H);
    if (H1 == nullptr) return BLE_vxe_failure;
    BLE_parameters p1{};
    const int s1 = read_parameters(&p1, H1);
    if (!usable(s1)) return BLE_vxe_failure;
    // The neighbour's request is read before this return, so an unusable neighbour gives a failure
    // even when H has no blend.
    if (!blended) return result;
    // The blend would stop where the edge carries on unblended. That is accepted only at a
    // tolerant neighbour with the flag clear; an exact one, or a set flag, gives BLE_vxe_ic.
    if (s1 == BLE_fp_no_blend) {
        if (flag || is_exact(H1)) return BLE_vxe_ic;
        *type = BLE_vxt_convexity_joint;
        return result;
    }
    // Chamfers need both ranges equal, taken crosswise since both halfedges run to the vertex.
    // Rolling blends need one comparison, and mixed kinds and cliff blends are refused between the
    // two.
    if (is_chamfer(*p0) && is_chamfer(p1)) {
        return equal_ranges(r(*p0, H, 0), r(p1, H1->other, 1)) && equal_ranges(r(*p0, H->other, 1), r(p1, H1, 0))
                   ? BLE_vxe_ok
                   : BLE_vxe_ip;
    }
    if (is_chamfer(*p0) || is_chamfer(p1) || is_cliff(*p0) || is_cliff(p1)) return BLE_vxe_ip;
    return equal_ranges(r(*p0, H, 0), r(p1, H1, 0)) ? BLE_vxe_ok : BLE_vxe_ip;
}

int BLE__vx_type_three_edges(int* type, const BLE_parameters* p0_in, HALFEDGE_s* H, bool blended, bool flag)
{
    const BLE_parameters& p0 = *p0_in;
    int status = blended ? BLE_vxe_ok : BLE_vxe_no_blend;
    HALFEDGE_s* H1 = BLE_he_across_next(H);
    HALFEDGE_s* H2 = BLE_he_across_next_twice(H);
    if (H1 == nullptr || H2 == nullptr) {
        *type = BLE_vxt_unset;
        return BLE_vxe_failure;
    }
    BLE_parameters p1{}, p2{};
    const int s1 = read_parameters(&p1, H1);
    const int s2 = read_parameters(&p2, H2);
    if (!usable(s1) || !usable(s2)) {
        *type = BLE_vxt_unset;
        return BLE_vxe_failure;
    }
    for (HALFEDGE_s* X : {H, H1, H2}) BLE_get_he_convexity(X, flag);
    const bool b1 = edge_blended(H1);
    const bool b2 = edge_blended(H2);
    int t0 = 0, t1 = 0, t2 = 0;
    // Each convexity is read between the blends on both sides of the edge, so it can differ from
    // the convexity of the bare edge. The order follows the turning order H, H1, H2 and back to H.
    const int c2 = convexity_between(&t2, H2, H1, &p1, H, &p0, flag);
    const int c1 = convexity_between(&t1, H1, H, &p0, H2, &p2, flag);
    const int c0 = convexity_between(&t0, H, H2, &p2, H1, &p1, flag);

    if (t1 != 1 && t2 != 1) {
        // The low two bits of the type number: 1 for a blend on H1 and 2 for one on H2. H's own
        // blend is not in the number; it shows in the status.
        const int blends = (b1 ? 1 : 0) + (b2 ? 2 : 0);
        if (c0 == c1 && c1 == c2) {
            *type = 2 + blends;
            if (*type == 5 && blended) status = three_blends(type, H, p0, H1, p1, H2, p2, status);
        } else if (c0 == c1 || c0 == c2 || c1 == c2) {
            // Groups of four: 2 to 5 when the convexities agree, 6 to 9 when H is the odd edge, 10
            // to 13 for H1 and 14 to 17 for H2. With H1 odd and both neighbours blended, the sum
            // is 2 + 8 + 3 = 13.
            const int odd = c1 == c2 ? 1 : c0 == c2 ? 2 : 3;
            *type = 2 + 4 * odd + blends;
            // In 7 and 8 H is the odd edge and just one neighbour is blended; in 11 and 16 the
            // single blended neighbour is the odd edge itself. By contrast 12 and 15, where the
            // blended neighbour has H's convexity, go through.
            if (*type == 7 || *type == 8 || *type == 11 || *type == 16) return BLE_vxe_ic;
            // The odd edge is passed first: H for 9, H1 for 13, H2 for 17. Type 9 is checked even
            // when H is unblended, since the blends of H1 and H2 still have to fit each other.
            if (*type == 9 || ((*type == 13 || *type == 17) && blended)) {
                const bool fits = *type == 9    ? odd_edge_blend_types_fit(p0, p1, p2)
                                  : *type == 13 ? odd_edge_blend_types_fit(p1, p0, p2)
                                                : odd_edge_blend_types_fit(p2, p0, p1);
                if (is_cliff(p0) || is_cliff(p1) || is_cliff(p2) || !fits) status = BLE_vxe_ip;
            }
        } else {
            *type = BLE_vxt_unset;
            // Three different convexities have no number in the scheme above.
            return BLE_vxe_failure;
        }
    } else if (t1 != 1) {
        // H2 is tangent at the vertex.
        if (s1 == BLE_fp_no_blend) {
            if (c0 == c1) {
                *type = 20;
                // The code t2 can report H2 as tangent at the vertex while c2 still reads convex
                // or concave. If that convexity also differs from H's, the blend is refused.
                if (c0 != c2 && blended && (c2 == BLE_convex || c2 == BLE_concave)) status = BLE_vxe_ic;
            } else {
                *type = BLE__vertex_convexity(H1) == BLE_concave ? 6 : 10;
            }
        } else {
            *type = 21;
            if (blended) {
                if (c0 == c1) {
                    if (tangent_pair_check(21, H, p0, H1, p1, H2, p2) != BLE_vxe_ok) status = BLE_vxe_ip;
                } else if (BLE__vertex_convexity(H1) == BLE_concave) {
                    *type = 27;
                    // The records at stake are those on the two faces that tangent H2 joins. Type
                    // 27 leaves H's record and clears the neighbour's; type 28 clears H's own,
                    // which there lies on the partner segment. A halfedge running to the vertex
                    // has its last segment end here and the partner start here, hence the two
                    // values of the flag.
                    clear_end(last_of(H1), false);
                } else {
                    clear_end(partner_of_last(H), true);
                    *type = 28;
                }
            }
        }
    } else {
        // H1 is tangent at the vertex.
        if (s2 == BLE_fp_no_blend) {
            // The mirror of the branch above, with H1 and H2 exchanged. Here H2 may be tangent as
            // well; if the convexities of H and H2 still differ, the vertex is treated as type 2,
            // with neither a blended neighbour nor an odd edge.
            if (c0 == c2) {
                *type = 18;
                if (c0 != c1 && blended && (c1 == BLE_convex || c1 == BLE_concave)) status = BLE_vxe_ic;
            } else if (t2 == 1) {
                *type = 2;
            } else {
                *type = BLE__vertex_convexity(H) == BLE_concave ? 14 : 6;
            }
        } else {
            *type = 19;
            if (blended) {
                if (c0 == c2) {
                    if (tangent_pair_check(19, H, p0, H1, p1, H2, p2) != BLE_vxe_ok) status = BLE_vxe_ip;
                } else if (BLE__vertex_convexity(H) == BLE_concave) {
                    *type = 28;
                    // As for type 21, 28 clears H's record and 27 the neighbour's. The faces
                    // joined by H1 are those of H and H2->other, so now H's last segment or the
                    // partner of H2's is the one concerned.
                    clear_end(last_of(H), false);
                } else {
                    clear_end(partner_of_last(H2), true);
                    *type = 27;
                }
            }
        }
    }
    if (status == BLE_vxe_ok) {
        // The same vertex has another number when seen from a neighbour. If H finds 13, the odd
        // edge H1 sees itself as odd and gets 9, while H2 finds H1 two steps on and gets 17. An
        // unblended H has a status other than ok, so the neighbours are then left alone.
        switch (*type) {
        case 5: write_type(H1, 5), write_type(H2, 5); break;
        case 13: write_type(H1, 9), write_type(H2, 17); break;
        case 9: write_type(H1, 17), write_type(H2, 13); break;
        case 17: write_type(H1, 13), write_type(H2, 9); break;
        default: break;
        }
    }
    return status;
}

int BLE__odd_range_of_three(HALFEDGE_s* H, const BLE_parameters* p0, HALFEDGE_s* H1, const BLE_parameters* p1,
                            HALFEDGE_s* H2, const BLE_parameters* p2)
{
    const double a = std::fabs(r(*p0, H, 0));
    const double b = std::fabs(r(*p1, H1, 0));
    const double c = std::fabs(r(*p2, H2, 0));
    // Differences within the linear resolution count as equal, so the comparisons work on three
    // signs instead of raw values.
    const int f = sign_of(a - b), g = sign_of(a - c), h = sign_of(b - c);
    if (f < 0 && g < 0) return 0;
    if (f < 0 && g == 0) return 1;
    if (f == 0 && g < 0) return 2;
    if (f > 0 && g > 0 && h == 0) return 3;
    // Takes the orderings left over: 5, 2, 7 with H in the middle, 5, 5, 2 with H sharing the
    // largest, or 5, 3, 2 with all three different.
    return 4;
}

namespace {

// The ends of the blends of H and H2 facing each other across a four-edge
// vertex, on their forward and backward sides.
struct facing_ends {
    // A point is to be used only while its flag in `found` is set; the refinement in blend_ends
    // clears flags but leaves the points in place.
    vector point[2][2];  // [blend: H, H2][side: forward, backward]
    bool found[2][2];
};

// The point and direction of a cross curve: a circle's centre and normal,
// a line's point and direction.
bool cross_section(vector* point, vector* direction, node* curve)
{
    if (curve == nullptr) return false;
    if (DS_node_type(curve) == CIRCLE_nt) {
        const auto* c = reinterpret_cast<const CIRCLE_s*>(curve);
        *point = c->centre;
        *direction = c->normal;
        return true;
    }
    if (DS_node_type(curve) == LINE_nt) {
        const auto* l = reinterpret_cast<const LINE_s*>(curve);
        *point = l->pvec;
        *direction = l->direction;
        return true;
    }
    return false;
}

// The ends of B's blend at the vertex on its forward side (on B.forward)
// and backward side (on B.other.backward), refined by the cross sections
// through them when both are found.
void blend_ends(facing_ends* ends, int i, HALFEDGE_s* B, const BLE_parameters& p, double Z, bool H_convex)
{
    BLE_segment* L = last_of(B);
    ends->found[i][0] = ends->found[i][1] = false;
    if (L == nullptr || L->other == nullptr) return;
    ends->found[i][0] = BLE_he_end_point(&ends->point[i][0], B, L, B->forward, false, true);
    ends->found[i][1] = BLE_he_end_point(&ends->point[i][1], B->other, L->other, B->other->backward, true, true);
    // With a single end found there is nothing to compare, so its flag stands as it is. This is
    // how an end on one side alone reaches the forward_only and backward_only cases.
    if (!ends->found[i][0] || !ends->found[i][1]) return;
    node* first = nullptr;
    node* second = nullptr;
    vector Q1 = null_vector, Q2 = null_vector;
    const double r_L = BLE_he_side_range(&p, B, false, L);
    const double r_P = BLE_he_side_range(&p, B->other, true, L->other);
    const bool chamfer = is_chamfer(p);
    const bool made_1 =
        BLE_make_cross_curve(&first, &Q1, BLE_seg_face(L), BLE_seg_face(L->other), ends->point[i][0], false, true, r_L,
                             r_P, chamfer, true, BLE__ed_cliff_curve(L), BLE__ed_cliff_curve(L->other));
    // Made from the opposite side, so faces, ranges and cliff curves are all exchanged together;
    // exchanging some of them would pair a range with the wrong face.
    const bool made_2 = BLE_make_cross_curve(&second, &Q2, BLE_seg_face(L->other), BLE_seg_face(L), ends->point[i][1],
                                             false, true, r_P, r_L, chamfer, true, BLE__ed_cliff_curve(L->other),
                                             BLE__ed_cliff_curve(L));
    vector c1{}, n1{}, c2{}, n2{};
    const bool has_1 = made_1 && cross_section(&c1, &n1, first);
    const bool has_2 = made_2 && cross_section(&c2, &n2, second);
    if (!has_1) ends->found[i][0] = false;
    if (!has_2) ends->found[i][1] = false;
    if (has_1 && has_2) {
        // How far the first section lies from the second along its direction, with the sign turned
        // over for a concave H. With Z at 0.01, an offset of 0.5 drops the forward end, -0.5 drops
        // the backward one, and 0.005 keeps both.
        const double offset = (H_convex ? 1.0 : -1.0) * dot(c1 - c2, n2);
        if (offset > Z) ends->found[i][0] = false;
        if (offset < -Z) ends->found[i][1] = false;
    }
}

// A side edge's convexity re-read at its two facing ends when its own is
// not tangent there.
int side_convexity_at_ends(HALFEDGE_s* side, int own, vector on_side, vector on_other)
{
    const int at_side = BLE_convexity_at_point(own, on_side, side, true);
    const int at_other = BLE_convexity_at_point(own, on_other, side->other, true);
    // The new reading is taken only when both ends agree on it and the edge's blend request allows
    // it. A tangent reading fails in BLE__convexity_acceptable, so the edge's own convexity then
    // stays.
    if (at_side == at_other && at_side != own && BLE__convexity_acceptable(side, at_side)) return at_side;
    return own;
}

}  // namespace

int BLE__vx_type_four_edges(int* type, const BLE_parameters* p0_in, HALFEDGE_s* H, bool blended, bool flag)
{
    const BLE_parameters& p0 = *p0_in;
    int status = blended ? BLE_vxe_ok : BLE_vxe_no_blend;
    const int c0 = BLE_get_he_convexity(H, flag);
    HALFEDGE_s* H1 = BLE_he_across_next(H);
    HALFEDGE_s* H2 = BLE_he_across_next_twice(H);
    HALFEDGE_s* H3 = BLE_previous_he_of_other(H);
    if (H1 == nullptr || H2 == nullptr || H3 == nullptr) return BLE__vx_type_many_edges(type, p0_in, H, blended, flag);
    const int c1 = BLE_get_he_convexity(H1, flag);
    const int c2 = BLE_get_he_convexity(H2, flag);
    const int c3 = BLE_get_he_convexity(H3, flag);
    for (HALFEDGE_s* X : {H, H1, H2, H3})
        if (BLE_he_face_has_no_surface(X)) return BLE__vx_type_many_edges(type, p0_in, H, blended, flag);
    BLE_parameters p1{}, p2{}, p3{};
    const int s1 = read_parameters(&p1, H1);
    const int s2 = read_parameters(&p2, H2);
    const int s3 = read_parameters(&p3, H3);
    if (!usable(s1) || !usable(s2) || !usable(s3)) {
        *type = BLE_vxt_unset;
        return BLE_vxe_failure;
    }
    // Counts the blended edges at the vertex, with H as one whether or not it is blended. A
    // neighbour that is H->other also counts, as the same edge coming back to the vertex. X and P
    // name the single other blend and mean something only when W is 2.
    int W = 1;
    HALFEDGE_s* X = nullptr;
    const BLE_parameters* P = nullptr;
    if (blended_status(s2)) W = 2, X = H2, P = &p2;
    if (blended_status(s1) || H1 == H->other) ++W, X = H1, P = &p1;
    if (blended_status(s3) || H3 == H->other) ++W, X = H3, P = &p3;

    if (W == 2) {
        int ka = 0, kb = 0, ta = 3, tb = 3;
        const auto parameters_of = [&](const HALFEDGE_s* Y) -> const BLE_parameters* {
            return Y == H ? &p0 : Y == H1 ? &p1 : Y == H2 ? &p2 : &p3;
        };
        if (X != H2) {
            // The two unblended edges: H2 and the side edge that is not X.
            HALFEDGE_s* order[4] = {H, H1, H2, H3};
            HALFEDGE_s* side = X == H1 ? H3 : H1;
            // An unblended neighbour must not bring its data into the convexity, so the flags let
            // through only H and X.
            const auto with_data = [&](HALFEDGE_s* Y) { return Y == H || Y == X; };
            int* k_out[2] = {&ka, &kb};
            int* t_out[2] = {&ta, &tb};
            HALFEDGE_s* asked[2] = {H2, side};
            for (int j = 0; j < 2; ++j) {
                // The position in turning order, from which the neighbours follow modulo 4. With X
                // at H1 the side edge is H3 at position 3: before it comes H2, without data, and
                // after it H, with data.
                const int at = asked[j] == H2 ? 2 : side == H1 ? 1 : 3;
                HALFEDGE_s* before = order[(at + 3) % 4];
                HALFEDGE_s* after = order[(at + 1) % 4];
                *k_out[j] = convexity_between(t_out[j], asked[j], before, parameters_of(before), after,
                                              parameters_of(after), flag, with_data(before), with_data(after));
            }
        } else {
            // The two blends face each other across the vertex.
            const double Z = std::fmax(BLE_convexity_tolerance(H1, H2->other, H), BLE_convexity_tolerance(H3, H->other, H2));
            facing_ends ends{};
            blend_ends(&ends, 0, H, p0, Z, c0 == BLE_convex);
            blend_ends(&ends, 1, H2, p2, Z, c0 == BLE_convex);
            // H's forward side faces H1 and H2's forward side faces H3. The two blends then have
            // their found ends on opposite sides of the vertex, and the side edges are read again
            // with both blends taken into account.
            const bool forward_only = ends.found[0][0] && !ends.found[0][1] && ends.found[1][0] && !ends.found[1][1];
            const bool backward_only = !ends.found[0][0] && ends.found[0][1] && !ends.found[1][0] && ends.found[1][1];
            const bool both_sides = ends.found[0][0] && ends.found[0][1] && ends.found[1][0] && ends.found[1][1];
            if (forward_only || backward_only) {
                ka = BLE__halfedge_convexity(&ta, H1, H1->other->backward, last_of(H), H1->forward, partner_of_last(H2),
                                             &p0, &p2, flag, null_vector);
                kb = BLE__halfedge_convexity(&tb, H3, H3->other->backward, last_of(H2), H3->forward, partner_of_last(H),
                                             &p2, &p0, flag, null_vector);
            } else {
                // Ends not found on the H1 side (H forward, H2 backward) or
                // the H3 side (H2 forward, H backward) come from the side
                // edge's own boundary where its faces meet there.
                const auto from_side = [&](HALFEDGE_s* side, int blend_a, int side_a, int blend_b, int side_b) {
                    // Fills a side only when neither blend has an end there; one end already found
                    // is left alone, and the pair stays incomplete.
                    if (ends.found[blend_a][side_a] || ends.found[blend_b][side_b]) return;
                    const int cls = BLE_he_end_class(side);
                    const BLE_segment* L = last_of(side);
                    if ((cls != 1 && cls != 7) || L == nullptr || L->other == nullptr) return;
                    ends.point[blend_a][side_a] = L->other->bcurve.start->pvec;
                    ends.point[blend_b][side_b] = L->bcurve.end->pvec;
                    ends.found[blend_a][side_a] = ends.found[blend_b][side_b] = true;
                };
                from_side(H1, 0, 0, 1, 1);
                from_side(H3, 1, 0, 0, 1);
                // Counted again after the side edges have filled their gaps, while both_sides
                // keeps the state before that. The difference matters below: a tangent side edge
                // gets code 1 only when some ends were not found on the blends themselves.
                const bool all_four = ends.found[0][0] && ends.found[0][1] && ends.found[1][0] && ends.found[1][1];
                HALFEDGE_s* const blends[2] = {H, H2};
                HALFEDGE_s* const sides[2] = {H1, H3};
                const vector E[2] = {ends.point[0][0], ends.point[1][0]};
                const vector F[2] = {ends.point[0][1], ends.point[1][1]};
                const BLE_parameters pair[2] = {p0, p2};
                if (all_four && !flag && BLE_he_pair_circle_test(blends, sides, E, F, pair)) {
                    ka = kb = BLE_tangent;
                    ta = tb = 1;
                } else {
                    ka = c1;
                    kb = c3;
                    ta = both_sides || ka != BLE_tangent ? 3 : 1;
                    tb = both_sides || kb != BLE_tangent ? 3 : 1;
                    if (ta == 3 && ends.found[0][0] && ends.found[1][1])
                        ka = side_convexity_at_ends(H1, ka, ends.point[1][1], ends.point[0][0]);
                    if (tb == 3 && ends.found[1][0] && ends.found[0][1])
                        kb = side_convexity_at_ends(H3, kb, ends.point[0][1], ends.point[1][0]);
                }
            }
        }
        // H must be clearly convex or concave, and a blended side edge must share its convexity. A
        // blend facing H across the vertex is not compared here.
        if ((c0 != BLE_convex && c0 != BLE_concave) || (X != H2 && BLE_get_he_convexity(X, flag) != c0)) {
            *type = BLE_vxt_unset;
            return BLE_vxe_tme;
        }
        const auto parallel = [](HALFEDGE_s* a, HALFEDGE_s* b) { return BLE_he_tangents_parallel(a, b, 0.0, true); };
        // Either both unblended edges read as tangent, or the four edges fall into two pairs with
        // parallel tangents, each made of one blended and one unblended edge. For X at H1 the
        // pairs are H with H3 and H1 with H2.
        const bool carries_on = (ta == 1 && tb == 1) || (X == H1 && parallel(H, H3) && parallel(X, H2)) ||
                                (X == H3 && parallel(H, H1) && parallel(X, H2)) ||
                                (X == H2 && ((parallel(H, H1) && parallel(X, H3)) || (parallel(H, H3) && parallel(X, H1))));
        // Type 25 is open only to blends facing each other, with side edges of one convexity or at
        // least one of them tangent. A convex and a concave side edge together are refused.
        const auto plain = [](int k) { return k == BLE_convex || k == BLE_concave || k == BLE_tangent; };
        if (carries_on) {
            *type = 24;
        } else if (X == H2 && plain(ka) && plain(kb) && (ka == kb || ka == BLE_tangent || kb == BLE_tangent)) {
            *type = 25;
        } else {
            *type = BLE_vxt_unset;
            return BLE_vxe_tme;
        }
        // Only type 24 joins the two blends into one, so only there must the kinds and ranges
        // match; type 25 is not tested for them.
        if (*type == 24 && blended) {
            const bool chamfers = is_chamfer(p0) && is_chamfer(*P) && equal_ranges(r(p0, H, 0), r(*P, X->other, 1)) &&
                                  equal_ranges(r(p0, H->other, 1), r(*P, X, 0));
            const bool rolling = !is_chamfer(p0) && !is_chamfer(*P) && !is_cliff(p0) && !is_cliff(*P) &&
                                 equal_ranges(r(p0, H, 0), r(*P, X, 0));
            if (!chamfers && !rolling) status = BLE_vxe_ip;
        }
        // Both blends see the same arrangement, so the number is written to X unchanged, unlike
        // the renumbering at three edges.
        if (status == BLE_vxe_ok && blended) write_type(X, *type);
        return status;
    }
    if (W == 1) return BLE__vx_type_many_edges(type, p0_in, H, blended, flag);

    int n_same = 1, n_tan = 0, n_diff = 0;
    for (int c : {c1, c2, c3}) {
        if (c == c0)
            ++n_same;
        else if (c == BLE_tangent)
            ++n_tan;
        else
            ++n_diff;
    }
    // W is 3 or 4 from here on. Going on requires the unblended and tangent edges to balance, with
    // W and n_tan adding up to 4, and a tangent edge to be accompanied by one of opposite
    // convexity. Three blends with no tangent edge get 28 and BLE_vxe_ic; the rest get no type.
    if (n_tan + W != 4 || (n_diff == 0 && n_tan > 0)) {
        if (n_tan + W == 3) {
            *type = 28;
            status = BLE_vxe_ic;
        } else {
            *type = BLE_vxt_unset;
            status = BLE_vxe_tme;
        }
    } else if (n_same == 1) {
        *type = 27;
    } else {
        const HALFEDGE_s* neighbours[3] = {H1, H2, H3};
        const BLE_parameters* params[3] = {&p1, &p2, &p3};
        const int convexities[3] = {c1, c2, c3};
        for (int j = 0; j < 3; ++j) {
            // Only blends of H's own convexity are compared with H; those of another convexity may
            // have other ranges.
            if (convexities[j] != c0) continue;
            const BLE_parameters& q = *params[j];
            HALFEDGE_s* Y = const_cast<HALFEDGE_s*>(neighbours[j]);
            const bool chamfers = is_chamfer(p0) && is_chamfer(q) && equal_ranges(r(p0, H, 0), r(q, Y->other, 1)) &&
                                  equal_ranges(r(p0, H->other, 1), r(q, Y, 0));
            const bool rolling = !is_chamfer(p0) && !is_chamfer(q) && !is_cliff(p0) && !is_cliff(q) &&
                                 equal_ranges(r(p0, H, 0), r(q, Y, 0));
            if (!chamfers && !rolling) status = BLE_vxe_ip;
        }
        // The convexities alternate round the vertex, as in convex, concave, convex, concave, so
        // counting them cannot tell which pair goes first; sizes and angles have to decide.
        if (c2 == c0 && n_diff == 2) {
            const int alternating = BLE__vx_type_alternating(type, H, flag);
            if (alternating != BLE_vxe_ok && W != 4) return alternating;
            status = alternating;
        } else if (c2 == c0) {
            *type = 28;
        } else if (n_tan > 0) {
            *type = BLE_vxt_unset;
            status = BLE_vxe_tme;
        } else if (n_diff == 1) {
            *type = 27;
        } else {
            *type = BLE_vxt_unset;
            status = BLE_vxe_tme;
        }
    }
    // Four blends do not end in a refusal: a status other than ok becomes type 29 with ok. Convex,
    // convex, concave, concave has n_diff at 2 and H2 unlike H, gets BLE_vxe_tme above and leaves
    // here as 29. With three blends the refusal stands.
    if (W == 4 && status != BLE_vxe_ok) {
        *type = 29;
        status = BLE_vxe_ok;
    }
    return status;
}

int BLE__vx_type_many_edges(int* type, const BLE_parameters*, HALFEDGE_s* H, bool blended, bool flag)
{
    const int result = blended ? BLE_vxe_ok : BLE_vxe_no_blend;
    // Asked before the walk: without a definite convexity at H, or at a vertex that is not plain,
    // the neighbours are not looked at.
    if (BLE_get_he_convexity(H, flag) == BLE_cvx_rubber || !BLE_he_vertex_is_plain(H)) {
        *type = BLE_vxt_unset;
        return BLE_vxe_fa_rubber;
    }
    int others_blended = 0;
    bool unblended_met = false, chamfer = false, alternating = true;
    HALFEDGE_s* next = BLE_next_he(H);
    HALFEDGE_s* X = next != nullptr ? next->other : nullptr;
    for (int n = 0; X != nullptr && BLE_next_he(X) != nullptr && X != H && n < walk_limit; ++n) {
        BLE_parameters px{};
        const int sx = read_parameters(&px, X);
        // The other edges must be all blended or all unblended. Blended, blended, unblended is
        // refused at the third edge, and a status that is neither kind is refused where it is met.
        if (blended_status(sx) && !unblended_met) {
            ++others_blended;
            if (is_chamfer(px)) chamfer = true;
        } else if (sx == BLE_fp_no_blend && others_blended == 0) {
            unblended_met = true;
        } else {
            *type = BLE_vxt_unset;
            return BLE_vxe_tme;
        }
        const int cx = BLE_get_he_convexity(X, flag);
        if (cx != BLE_convex && cx != BLE_concave && cx != BLE_tangent && cx != BLE_cvx_rubber) {
            *type = BLE_vxt_unset;
            return BLE_vxe_tme;
        }
        HALFEDGE_s* round = BLE_next_he(X)->other;
        // Each edge is compared with the next one round, and the last one with H itself; one equal
        // pair rules out the alternating case.
        if (round != nullptr && BLE_get_he_convexity(round, flag) == cx) alternating = false;
        X = round;
    }
    if (others_blended == 0) {
        *type = 26;
        return result;
    }
    // Six blends of alternating convexity: H's own among them.
    if (blended && others_blended == 5 && alternating) {
        const int status = BLE__vx_type_alternating(type, H, flag);
        // BLE_vxe_tme means the six blends could not be ordered by size, so they fall back to the
        // general answer below; another status is final together with its type.
        if (status != BLE_vxe_tme) return status;
    }
    if (unblended_met || chamfer) return BLE_vxe_tme;
    *type = 29;
    return BLE_vxe_ok;
}

// Splits the edges into two sets, H's own at even positions and the others at odd ones, and
// decides which set goes first: 27 for H's, 28 for the other. Radii decide first, then flatness,
// then H's convexity.
int BLE__vx_type_alternating(int* type, HALFEDGE_s* H, bool flag)
{
    const int n = BLE_n_edges_at_he_vertex(H);
    const double tau = n == 6 ? 0.0872664626 : RES_session_linear();
    *type = BLE_vxt_unset;
    int status = BLE_vxe_ok;
    if (n <= 0) return BLE_vxe_failure;
    std::vector<double> radius(n, 0.0), angle(n, 0.0);
    std::vector<int> rank(n, 0), parity(n, 0);
    HALFEDGE_s* X = H;
    for (int i = 0; i < n && X != nullptr; ++i) {
        parity[i] = i % 2;
        BLE_parameters px{};
        const int sx = read_parameters(&px, X);
        radius[i] = blended_status(sx) ? std::fabs(r(px, X, 0)) : 0.0;
        angle[i] = opening_angle(X);
        for (int j = 0; j < i; ++j) {
            // A flatter edge gets a lower rank, and angles within tau share one. Angles 1.2, 0.6,
            // 1.2, 0.6 give ranks 0, 2, 0, 2: the second edge is pushed down once by the first and
            // once by the third, and the fourth takes over its rank.
            if (std::fabs(angle[i] - angle[j]) > tau) {
                if (angle[i] > angle[j])
                    ++rank[j];
                else
                    rank[i] = std::max(rank[i], rank[j] + 1);
            } else {
                rank[i] = rank[j];
            }
        }
        X = X->forward != nullptr ? X->forward->other : nullptr;
    }
    double largest[2] = {0.0, 0.0}, smallest[2] = {0.0, 0.0};
    bool seen[2] = {false, false};
    for (int i = 0; i < n; ++i) {
        const int p = parity[i];
        // The first value of each set replaces the initial zero; otherwise the smallest radius
        // would stay at 0 whatever the edges have.
        largest[p] = seen[p] ? std::max(largest[p], radius[i]) : radius[i];
        smallest[p] = seen[p] ? std::min(smallest[p], radius[i]) : radius[i];
        seen[p] = true;
    }
    // Within one set the radii must agree to the linear resolution. The type is still worked out
    // after a mismatch and returned beside BLE_vxe_tme.
    for (int p = 0; p < 2; ++p)
        if (largest[p] - smallest[p] > RES_linear() && largest[p] > 0.0) status = BLE_vxe_tme;
    // Unequal radii settle it without the angles: 3 on H's set against 2 on the other gives 27,
    // and the same vertex asked from a neighbour gives 28.
    if (std::fabs(largest[0] - largest[1]) > RES_linear()) {
        *type = largest[0] > largest[1] ? 27 : 28;
        return status;
    }
    int flattest_parity = -1;
    bool one_parity = true;
    int rank_sum[2] = {0, 0};
    for (int i = 0; i < n; ++i) {
        rank_sum[parity[i]] += rank[i];
        if (rank[i] != 0) continue;
        if (flattest_parity < 0)
            flattest_parity = parity[i];
        else if (flattest_parity != parity[i])
            one_parity = false;
    }
    // With ranks 0, 2, 0, 2 the flattest edges all belong to H's set, giving 27. If both sets have
    // an edge of rank 0, the lower rank sum wins; on a tie the convexity of H decides, so
    // neighbours of opposite convexity still get opposite types.
    if (flattest_parity >= 0 && one_parity)
        *type = flattest_parity == 0 ? 27 : 28;
    else if (rank_sum[0] != rank_sum[1])
        *type = rank_sum[0] < rank_sum[1] ? 27 : 28;
    else
        *type = BLE_get_he_convexity(H, flag) == BLE_convex ? 27 : 28;
    return status;
}

bool BLE__convexity_acceptable(HALFEDGE_s* he, int convexity)
{
    // Tangent and undefined readings are turned away before the request is asked for.
    if (convexity != BLE_convex && convexity != BLE_concave) return false;
    BLE_parameters p{};
    const int status = BLE_he_blend_parameters_with_convexity(&p, he, convexity);
    // The parameters are read as if the edge had this convexity and then dropped; only the status
    // counts. Statuses other than illegal and failure pass, including that of an edge with no
    // blend.
    return status != BLE_fp_illegal && status != BLE_fp_failure;
}
