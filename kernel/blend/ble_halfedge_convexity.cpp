// The convexity of a blended halfedge refined at its end vertex, where its
// edge meets the neighbouring edges. A rubber edge takes its convexity from
// the neighbouring blend boundary; a tangent edge stays tangent unless the
// neighbouring blends decide otherwise; an edge whose neighbours' blends
// meet its blend boundaries at the two contact points of one rolling ball
// counts as tangent at this end; and an edge whose convexity at the end
// differs from its own has its last segment pair split, the second half
// taking the convexity found at the end.
//
// Kept true: end points found on the way are recorded into the neighbour
// segments' start and end records (with the edge's tolerance, 0.0 for an
// exact edge) and each halfedge is listed once in a segment's end list;
// the keep flag leaves every record alone; nothing unwinds, and only an
// unclassifiable plain convexity reports (mild).
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_HALFEDGE_CONVEXITY";

bool is_null(vector v) { return v.x == NULL_DOUBLE; }

bool is_exact(const HALFEDGE_s* h) { return h->edge == nullptr || h->edge->tolerance == NULL_DOUBLE; }

node* face_surface(const HALFEDGE_s* h)
{
    const FACE_s* face = h != nullptr ? BLE__he_face(h) : nullptr;
    return face != nullptr ? face->surface : nullptr;
}

node* seg_face_surface(const BLE_segment* seg)
{
    const FACE_s* face = seg != nullptr ? BLE_seg_face(seg) : nullptr;
    return face != nullptr ? face->surface : nullptr;
}

bool is_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

bool has_type(const BLE_parameters* p, int type) { return p != nullptr && p->type == type; }

bool lists(LIST_s* list, const HALFEDGE_s* h)
{
    return list != nullptr && LIS_find_entry(list, 0, &h) != NULL_INT;
}

// Makes sure the segment's end list exists and names h.
void list_once(BLE_segment* seg, HALFEDGE_s* h)
{
    if (seg->part_edge_hes == nullptr) seg->part_edge_hes = LIS_create(LIS_pointer_type, LIS_temporary);
    BLE_list_add_unique(seg->part_edge_hes, h);
}

// Whether the exact edge's intersection curve runs between a blend and
// the blend's own supporting surface: one of its surfaces is a bound of a
// blended edge that is the surface of one of the edge's faces, and the
// other is the blended edge's support on the far side of that bound and
// the surface of one of the faces.
bool is_blend_bound_edge(node* curve, const HALFEDGE_s* h)
{
    const auto* intersection = reinterpret_cast<const INTERSECTION_s*>(curve);
    node* faces[2] = {face_surface(h), face_surface(h->other)};
    const auto on_a_face = [&](const node* s) { return s != nullptr && (s == faces[0] || s == faces[1]); };
    for (int i = 0; i < 2; ++i) {
        node* s = intersection->surface[i];
        node* o = intersection->surface[1 - i];
        if (!is_type(s, BLEND_BOUND_nt)) continue;
        const auto* bound = reinterpret_cast<const BLEND_BOUND_s*>(s);
        if (!is_type(bound->blend, BLENDED_EDGE_nt)) continue;
        const auto* blend = reinterpret_cast<const BLENDED_EDGE_s*>(bound->blend);
        const node* far_support = bound->boundary == 0 ? blend->surface[1] : blend->surface[0];
        if (o == far_support && on_a_face(bound->blend) && on_a_face(o)) return true;
    }
    return false;
}

// The estimate of a point's parameter on the edge: near the vertex on the
// intersection curve when there is one, else on `curve`.
void estimate_on_edge(REL_cu_est_s* estimate, const cvec* on_intersection, node* curve, vector point)
{
    if (on_intersection != nullptr)
        REL_est_parm_near_cvec(estimate, on_intersection, vector{0, 0, 0});
    else
        REL_est_parm_on_curve(estimate, curve, point);
}

// The point where the neighbour's blend, remade between `near_surface` and
// the surface of its partner's face, meets the edge: relaxed onto the
// edge's curve and the remade bound, else (with `meet_from` given) the
// meeting of the boundary piece with the bound. Null when neither is found.
vector remade_blend_meets_edge(REL_cu_est_s* estimate, node* near_surface, const BLE_segment* seg, double range,
                               double partner_range, bool negate, vector from, const BLE_bcurve* meet_piece,
                               bool meet_from_start, HALFEDGE_s* h)
{
    node* bound_1 = nullptr;
    node* S = nullptr;
    BLE_make_rb_blend_and_bounds(&bound_1, &S, near_surface, seg_face_surface(seg->other), range, partner_range,
                                 negate, false, DS_temporary);
    if (S == nullptr) return null_vector;
    REL_su_est_s on_bound{};
    REL_est_parms_on_surface(&on_bound, S, from, 0, NULL_DOUBLE);
    cvec on_curve{};
    svec on_surface{};
    int code = 0;
    if (REL_to_curve_and_surface(&on_curve, &on_surface, &code, estimate, &on_bound, 0) && code == 0)
        return on_curve.pvec;
    if (meet_piece == nullptr) return null_vector;
    vector hit = null_vector;
    bool single = false;
    if (BLE_bcurve_meet_surface(&hit, &single, meet_piece->start, meet_piece->end, S, h, meet_from_start,
                                BLE__edge_test_tolerance(h), false, nullptr, 0) != 1)
        return null_vector;
    return hit;
}

}  // namespace

int BLE__halfedge_convexity(int* status, HALFEDGE_s* h, HALFEDGE_s* across, BLE_segment* across_seg,
                            HALFEDGE_s* own, BLE_segment* own_seg, const BLE_parameters* across_params,
                            const BLE_parameters* own_params, bool keep, vector end_point)
{
    bool ends_done = false, far_apart = false, ok = true;
    // A neighbour's segment means nothing without the neighbour.
    if (across == nullptr) across_seg = nullptr;
    if (own == nullptr) own_seg = nullptr;
    int c = BLE_get_he_convexity(h, keep);
    if (c == BLE_cvx_rubber) {
        if (!BLE__get_rubber_convexity(&c, status, h)) return c;
        if (c != BLE_tangent) return c;
        return BLE__tangent_rubber_convexity(h, BLE_he_face_has_no_surface(h));
    }
    if (c != BLE_convex && c != BLE_concave && c != BLE_tangent) {
        ERR_report(module_name, file_label, "BLE__halfedge_convexity", ERR_mild_internal, 0,
                   "failed to find convexity of edge, $=node", reinterpret_cast<node*>(h->edge));
        *status = 3;
        return c;
    }

    // The ranges of the neighbouring blends on the faces of this edge.
    const bool own_blended = own_seg != nullptr && own_params != nullptr && own_params->type != BLE_unblended;
    const bool across_blended =
        across_seg != nullptr && across_params != nullptr && across_params->type != BLE_unblended;
    double own_range = own_blended ? BLE_he_side_range(own_params, own, true, own_seg) : 0.0;
    double across_range = across_blended ? BLE_he_side_range(across_params, across, false, across_seg) : 0.0;
    const bool senses_differ = BLE_face_reversed(BLE__he_face(h)) != BLE_face_reversed(BLE__he_face(h->other));
    const bool convexities_differ =
        own_seg != nullptr && across_seg != nullptr && own_seg->convexity != across_seg->convexity;
    if (own_seg == nullptr) own_range = senses_differ ? -across_range : across_range;
    if (across_seg == nullptr) across_range = senses_differ ? -own_range : own_range;

    *status = c == BLE_tangent ? 1 : 3;

    vector A = null_vector, B = null_vector;
    BLE_he_data* record = BLE__he_record(h);
    BLE_segment* L = nullptr;
    BLE_segment* P = nullptr;
    BLE_bcurve L_piece{}, P_piece{};
    int which = 0;
    bool tangent = false;
    bool blend_bound_edge = false;
    const cvec* on_intersection = nullptr;
    int kind = 0;
    double t = 0.0;

    if (keep || BLE_he_is_blended(h) || has_type(across_params, BLE_unblended) ||
        has_type(own_params, BLE_unblended))
        goto return_convexity;
    if (across_params != nullptr && own_params != nullptr) {
        if (across == nullptr || own == nullptr) goto return_convexity;
        const double far_own = BLE_he_side_range(own_params, own->other, false, own_seg);
        const double far_across = BLE_he_side_range(across_params, across->other, true, across_seg);
        if (std::fabs(std::fabs(own_range) - std::fabs(across_range)) > RES_linear() ||
            std::fabs(std::fabs(far_own) - std::fabs(far_across)) > RES_linear())
            goto return_convexity;
    }

    // Set-up.
    if (record == nullptr || record->last == nullptr || record->last->other == nullptr) goto return_convexity;
    L = record->last;
    P = L->other;
    L_piece = L->bcurve;
    P_piece = P->bcurve;
    which = across_seg == nullptr ? 0 : own_seg == nullptr ? 1 : -1;
    tangent = c == BLE_tangent;
    kind = BLE_classify_he_end(h);
    if (is_exact(h) && P_piece.start != nullptr && is_type(P_piece.start->curve, INTERSECTION_nt)) {
        blend_bound_edge = is_blend_bound_edge(P_piece.start->curve, h);
        on_intersection = P_piece.start;
    }
    ends_done = true;
    t = BLE_convexity_tolerance(h, own, across);

    // The across side: where the across neighbour's blend cuts this edge's
    // boundary on the other face, and the matching point on this face.
    if (which != 0) {
        if (!is_null(end_point)) {
            B = end_point;
        } else if (!BLE_he_end_point(&B, across, across_seg, h->other, false, true)) {
            ends_done = ok = false;
            goto own_side;
        }
        if (blend_bound_edge && tangent) {
            A = B;
            which = 1;
            goto own_side;
        }
        if (!(which == 1 || tangent)) goto own_side;
        if (has_type(across_params, BLE_cliff_edge) || has_type(own_params, BLE_cliff_edge)) goto own_side;
        if (across_params == nullptr) goto own_side;
        REL_cu_est_s estimate{};
        estimate_on_edge(&estimate, on_intersection, L_piece.start->curve, B);
        A = remade_blend_meets_edge(&estimate, face_surface(h), across_seg, across_range,
                                    BLE_he_side_range(across_params, across->other, true, across_seg->other),
                                    senses_differ, B, which == 1 ? &L_piece : nullptr, false, h);
        if (is_null(A) && which == 1) {
            ends_done = false;
            goto no_points;
        }
    }

own_side:
    if (!is_null(A)) {
        if (own_seg != nullptr) {
            BLE_set_seg_end(own_seg, h, A, BLE__edge_tolerance_or_zero(h), true);
            if (lists(across_seg->part_edge_hes, h->other)) list_once(own_seg, h);
        }
    } else {
        if (which == 1) goto compare;
        if (!ok && !convexities_differ) goto no_points;
        const bool B_was_null = is_null(B);
        if (!is_null(end_point)) {
            A = end_point;
        } else if (own == nullptr || own_seg == nullptr || !BLE_he_end_point(&A, own, own_seg, h, true, true)) {
            ends_done = ok = false;
            goto record_B;
        }
        if (blend_bound_edge && tangent) {
            B = A;
        } else if (which == 0 && own_params != nullptr && !has_type(own_params, BLE_cliff_edge)) {
            REL_cu_est_s estimate{};
            estimate_on_edge(&estimate, on_intersection, P_piece.start->curve, A);
            B = remade_blend_meets_edge(&estimate, face_surface(h->other), own_seg, own_range,
                                        BLE_he_side_range(own_params, own->other, false, own_seg->other),
                                        senses_differ, A, &P_piece, true, h);
            if (is_null(B)) ends_done = ok = false;
        }
    record_B:
        if (B_was_null && !is_null(B) && across_seg != nullptr) {
            BLE_set_seg_end(across_seg, h->other, B, BLE__edge_tolerance_or_zero(h), false);
            if (own_seg != nullptr && lists(own_seg->part_edge_hes, h)) list_once(across_seg, h->other);
        }
    }

compare:
    if (!ok) goto no_points;
    // A missing point counts as far from the other.
    far_apart = is_null(A) || is_null(B) || BLE__snapped_length(B - A) > t;
    if (far_apart) goto variable_convexity;
    goto circle;

no_points:
    if (kind != 1 && kind != 7) goto variable_convexity;
    A = L_piece.end->pvec;
    B = P_piece.start->pvec;

circle:
    if (circle_test(A, B, face_surface(h), face_surface(h->other), own_range, across_range, t)) {
        *status = 1;
        c = BLE_tangent;
        goto tangent_end;
    }
    goto return_convexity;

variable_convexity:
    if (!ends_done) goto return_convexity;
    if (c == BLE_tangent && !far_apart) goto tangent_end;
    if (c == BLE_tangent && BLE_n_edges_at_he_vertex(h) != 3) goto return_convexity;
    *status = 3;
    {
        // A point that was not found gives the edge's own convexity.
        const int c_B = is_null(B) ? c : BLE_convexity_at_point(c, B, h->other, true);
        const int c_A = is_null(A) ? c : BLE_convexity_at_point(c, A, h, true);
        if (c_A == c_B && c_A != c && BLE_split_last_segment(h, c_A)) c = c_A;
    }

return_convexity:
    if (c != BLE_tangent) return c;

tangent_end:
    {
        HALFEDGE_s* end_he = own != nullptr && BLE_he_is_blended(own) ? h : h->other;
        *status = 1;
        if (far_apart) {
            *status = 3;
            return c;
        }
        if (!ends_done && !keep) return BLE_tangent_edge_convexity(end_he, nullptr, nullptr, NULL_DOUBLE);
        return BLE_tangent;
    }
}
