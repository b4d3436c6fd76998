// Overlaps at the end of an sbb: whether the sbb's interval, where it
// crosses the edge after the blended halfedge, runs into the boundary of
// the blend on the next halfedge round the loop (that halfedge is handed
// back) or into the blend on the far side of the crossed edge (an illegal
// overlap).
//
// Kept true: nothing is changed; a neighbouring blend whose fbb cannot be
// found is a class-2 report and `BLE_sbb_failure`; the out halfedge is
// cleared on entry and set only to a blended neighbour.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_SBB_END";

}  // namespace

bool BLE__sbb_piece_from_crossing(cvec piece[2], HALFEDGE_s* f, const cvec& p, const VERTEX_s* near_vertex)
{
    bool sense = true;
    cvec s{}, e{};
    const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &s, &e, f, true);
    if (bc.start == nullptr || bc.end == nullptr) return false;
    piece[0] = *bc.start;
    piece[1] = *bc.end;
    // The far end gives way to the crossing point: the piece runs from the
    // vertex shared with the blended halfedge to the crossing, the stretch
    // of f that the sbb's boundary passes before it leaves the face. A
    // neighbouring boundary that ends there has been run into; one that
    // ends beyond the crossing leaves unblended land between the two.
    bool replace_start = !sense;
    if (near_vertex != nullptr && near_vertex->point != nullptr) {
        const vector v = near_vertex->point->pvec;
        const vector ds = piece[0].pvec - v;
        const vector de = piece[1].pvec - v;
        replace_start = dot(ds, ds) > dot(de, de);
    }
    piece[replace_start ? 0 : 1] = p;
    return true;
}

int BLE__sbb_neighbour_fbb(BLE_boundary** fbb, HALFEDGE_s* h, bool at_start, const char* file, const char* routine)
{
    *fbb = nullptr;
    node* failure = nullptr;
    const int status = BLE_get_he_fbb(fbb, &failure, h, at_start);
    if (status == BLE_fbb_ok && *fbb != nullptr) return BLE_sbb_ok;
    ERR_report(module_name, file, routine, ERR_mild_internal, 0, "Cannot find fbb $BLE_fbb_enum of $node", status,
               reinterpret_cast<node*>(h));
    return BLE_sbb_failure;
}

bool BLE__sbb_point_on_piece(vector point, const cvec piece[2], vector crossing)
{
    cvec at{};
    return COI_pvec_cvecs(&at, point, &piece[0], &piece[1], NULL_DOUBLE) &&
           !BLE__coincide(point, crossing, RES_linear());
}

int spot_end_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb)
{
    HALFEDGE_s* f = he->forward;
    HALFEDGE_s* q = f != nullptr ? f->forward : nullptr;
    if (f == nullptr || q == nullptr || q == he) return BLE_sbb_ok;
    if (sbb == nullptr || sbb->imp == nullptr || sbb->imp->upper == nullptr) return BLE_sbb_ok;
    const cvec p = sbb->imp->upper->edge_cvec;
    cvec piece[2];
    if (!BLE__sbb_piece_from_crossing(piece, f, p, he->vertex)) return BLE_sbb_ok;

    if (BLE_he_is_blended(q)) {
        BLE_boundary* fbb = nullptr;
        if (BLE__sbb_neighbour_fbb(&fbb, q, true, file_label, "spot_end_overlap") != BLE_sbb_ok)
            return BLE_sbb_failure;
        if (fbb->first != nullptr && BLE__sbb_point_on_piece(fbb->first->start.pvec, piece, p.pvec)) *out = q;
    }
    if (f->other == nullptr || BLE_he_face_has_no_surface(f->other)) return BLE_sbb_ok;
    HALFEDGE_s* g = f->other->backward;
    if (g != nullptr && BLE_he_is_blended(g)) {
        BLE_boundary* fbb = nullptr;
        if (BLE__sbb_neighbour_fbb(&fbb, g, false, file_label, "spot_end_overlap") != BLE_sbb_ok)
            return BLE_sbb_failure;
        if (fbb->last != nullptr && BLE__sbb_point_on_piece(fbb->last->end.pvec, piece, p.pvec))
            return BLE_sbb_illegal_ovlp;
    }
    return BLE_sbb_ok;
}

int BLE__sbb_end_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb)
{
    *out = nullptr;
    int type = BLE_vxt_unset;
    BLE__get_vx_type(&type, he, false);
    switch (type) {
    case 2: case 4: case 6: case 10: case 12: case 18: case 20: case 25: case 26: {
        const BLE_he_data* rec = BLE__he_record(he);
        const BLE_segment* last = rec != nullptr ? rec->last : nullptr;
        if (last != nullptr && last->start != nullptr && last->start->he != nullptr)
            return spot_end_overlap(out, he, sbb);
        return BLE_sbb_ok;
    }
    default:
        return BLE_sbb_ok;
    }
}
