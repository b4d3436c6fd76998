// Where a neighbouring blend cuts a halfedge's blend boundary: the point,
// taken from the neighbour segment's end record when that record already
// names the halfedge, else found through the neighbour's blend-bound
// surface and (when asked) recorded; and that bound surface, made from
// the neighbour's blend request. Also the rolling-ball blend between two
// surfaces with its two bound surfaces.
//
// Kept true: an end record is written only when the caller asks; a
// halfedge joins a segment's end list only for a lone hit on a blend that
// is not variable. Everything made here is temporary; the cliff-edge bound
// returned is the segment's own and is never deleted here. Nothing reports.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

node* face_surface(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }

// The "BLENDED_EDGE" that stands for one side of a variable blend held by
// the cliff halfedge c: along c's curve, between the face across c (or a
// surface cutting `surface` along c) and `surface`. Null when no cutting
// surface is found.
node* cliff_side_surface(HALFEDGE_s* c, node* surface)
{
    bool sense = false;
    cvec start{}, end{};
    QTP_bcurve_of_halfedge(&sense, &start, &end, c, true);
    const int convexity = BLE_get_he_convexity(c, false);
    node* across = nullptr;
    if (convexity == BLE_convex || convexity == BLE_concave)
        across = face_surface(BLE__he_face(c->other));
    else
        across = CNS_intersecting_surface(surface, &start, &end, true);
    if (across == nullptr) return nullptr;
    return as_node(GDS_create_blended_edge({across, NULL_DOUBLE, NULL_DOUBLE, '_'},
                                           {surface, NULL_DOUBLE, NULL_DOUBLE, '_'}, start.curve, '_', nullptr,
                                           nullptr, '+', DS_temporary));
}

}  // namespace

double BLE__edge_tolerance_or_zero(const HALFEDGE_s* he)
{
    return he != nullptr && he->edge != nullptr && he->edge->tolerance != NULL_DOUBLE ? he->edge->tolerance : 0.0;
}

double BLE__edge_test_tolerance(const HALFEDGE_s* he)
{
    return he->edge != nullptr && he->edge->tolerance != NULL_DOUBLE ? he->edge->tolerance
                                                                     : 0.5 * RES_session_linear();
}

node* BLE_make_rb_blend_and_bounds(node** bound_1, node** bound_2, node* surface_1, node* surface_2, double range_1,
                                   double range_2, bool negate_1, bool negate_2, int owner)
{
    node* blend = as_node(GDS_create_blended_edge({surface_1, negate_1 ? -range_1 : range_1, 1.0, 'R'},
                                                  {surface_2, negate_2 ? -range_2 : range_2, 1.0, 'R'}, nullptr, '_',
                                                  nullptr, nullptr, '+', owner));
    int status = 0;
    *bound_1 = CNS_blend_bound(&status, blend, surface_1, surface_2, nullptr, owner);
    *bound_2 = CNS_blend_bound(&status, blend, surface_2, surface_1, nullptr, owner);
    return *bound_2;
}

node* BLE_he_blend_bound(BLE_parameters parameters, HALFEDGE_s* n, bool side, BLE_segment* S)
{
    const int type = BLE_seg_blend_type(parameters.type, S);
    BLE_segment* partner = S != nullptr ? S->other : nullptr;
    const FACE_s* F1 = S != nullptr ? BLE_seg_face(S) : BLE__he_face(n);
    const FACE_s* F2 = partner != nullptr ? BLE_seg_face(partner) : BLE__he_face(n->other);
    double r1 = BLE_he_side_range(&parameters, n, side, S);
    double r2 = BLE_he_side_range(&parameters, n->other, !side, partner);
    if (type == BLE_cliff_edge) {
        BLE_get_he_convexity(n, false);
        const BLE_he_data* record = BLE__he_record(n);
        if (record == nullptr) return nullptr;
        BLE_segment* seg = side ? record->first : record->last;
        if (seg == nullptr) return nullptr;
        node* bound = nullptr;
        BLE_get_seg_bound(&bound, n, seg);
        return bound;
    }
    node* s1 = face_surface(F1);
    node* s2 = face_surface(F2);
    if (type == BLE_var_rad && BLE_seg_is_cliff_blend(&parameters, S)) {
        if (S->cliff != nullptr) {
            s1 = cliff_side_surface(S->cliff, s1);
            if (s1 == nullptr) return nullptr;
            r1 = std::fabs(r1);
        }
        if (partner != nullptr && partner->cliff != nullptr) {
            s2 = cliff_side_surface(partner->cliff, s2);
            if (s2 == nullptr) return nullptr;
            r2 = std::fabs(r2);
        }
    }
    node* bound_1 = nullptr;
    node* bound_2 = nullptr;
    return BLE_make_rb_blend_and_bounds(&bound_1, &bound_2, s1, s2, r1, r2, false, false, DS_temporary);
}

bool BLE_he_end_point(vector* P, HALFEDGE_s* n, BLE_segment* S, HALFEDGE_s* h, bool at_start, bool record)
{
    *P = null_vector;
    const BLE_seg_end* R = S == nullptr ? nullptr : at_start ? S->start : S->end;
    if (R != nullptr && R->he == h && R->pvec.x != NULL_DOUBLE) {
        *P = R->pvec;
        return true;
    }
    if (BLE_he_is_blended(h)) return false;
    BLE_parameters parameters{};
    if (BLE_he_blend_parameters(&parameters, n) != BLE_fp_ok) return false;
    BLE_cvec start{}, end{};
    if (!BLE_he_bcurve_ends(&start, &end, h)) return false;
    node* K = BLE_he_blend_bound(parameters, n, at_start, S);
    BLE_segment* partner = S != nullptr ? S->other : nullptr;
    int code = 2;
    if ((S != nullptr && S->cliff != nullptr) || parameters.type == BLE_chamfer)
        code = 0;
    else if (partner != nullptr && partner->cliff != nullptr)
        code = 1;
    else if (BLE_he_side_range(&parameters, n->other, !at_start, partner) > RES_linear())
        code = 1;
    if (K == nullptr) return false;
    bool single = false;
    vector hit = null_vector;
    if (BLE_bcurve_meet_surface(&hit, &single, &start, &end, K, h, !at_start, BLE__edge_test_tolerance(h), false, nullptr, code) !=
        1)
        return false;
    *P = hit;
    if (record && S != nullptr) {
        BLE_set_seg_end(S, h, hit, BLE__edge_tolerance_or_zero(h), at_start);
        if (single && BLE_seg_blend_type(parameters.type, S) != BLE_var_rad) {
            if (S->part_edge_hes == nullptr) S->part_edge_hes = LIS_create(LIS_pointer_type, LIS_temporary);
            LIS_append_pointer(S->part_edge_hes, h);
        }
    }
    return true;
}
