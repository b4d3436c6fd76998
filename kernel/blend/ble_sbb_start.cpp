// Overlaps at the start of an sbb: the mirror image of the end check (the
// blend on the previous halfedge round the loop, the blend on the far side
// of the crossed edge), and, where the blend's start vertex is of type 22,
// a blended ring edge on the face's other loop whose boundary the section
// from the blend's boundary to the sbb crosses.
//
// Kept true: nothing is changed; the out halfedge is cleared on entry and
// set only to a blended neighbour or ring halfedge; a neighbouring blend
// whose fbb cannot be found is a class-2 report and `BLE_sbb_failure`.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* file_label = "BLE_SBB_START";

bool single_segment(const BLE_he_data* rec) { return rec != nullptr && rec->first != nullptr && rec->first == rec->last; }

}  // namespace

int spot_start_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb)
{
    HALFEDGE_s* f = he->backward;
    HALFEDGE_s* q = f != nullptr ? f->backward : nullptr;
    if (f == nullptr || q == nullptr || q == he) return BLE_sbb_ok;
    if (sbb == nullptr || sbb->imp == nullptr || sbb->imp->lower == nullptr) return BLE_sbb_ok;
    const cvec p = sbb->imp->lower->edge_cvec;
    cvec piece[2];
    // F ends at the blended halfedge's start, the vertex of its `other`.
    if (!BLE__sbb_piece_from_crossing(piece, f, p, he->other != nullptr ? he->other->vertex : f->vertex))
        return BLE_sbb_ok;

    if (BLE_he_is_blended(q)) {
        BLE_boundary* fbb = nullptr;
        if (BLE__sbb_neighbour_fbb(&fbb, q, false, file_label, "spot_start_overlap") != BLE_sbb_ok)
            return BLE_sbb_failure;
        if (fbb->last != nullptr && BLE__sbb_point_on_piece(fbb->last->end.pvec, piece, p.pvec)) *out = q;
    }
    if (f->other == nullptr || BLE_he_face_has_no_surface(f->other)) return BLE_sbb_ok;
    HALFEDGE_s* g = f->other->forward;
    if (g != nullptr && BLE_he_is_blended(g)) {
        BLE_boundary* fbb = nullptr;
        if (BLE__sbb_neighbour_fbb(&fbb, g, true, file_label, "spot_start_overlap") != BLE_sbb_ok)
            return BLE_sbb_failure;
        if (fbb->first != nullptr && BLE__sbb_point_on_piece(fbb->first->start.pvec, piece, p.pvec))
            return BLE_sbb_illegal_ovlp;
    }
    return BLE_sbb_ok;
}

bool blended_ring_of_other_loop(HALFEDGE_s** out, HALFEDGE_s* he)
{
    *out = nullptr;
    const FACE_s* face = BLE__he_face(he);
    if (face == nullptr || face->loop == nullptr) return false;
    LOOP_s* own = he->loop;
    LOOP_s* other = nullptr;
    int n = 0;
    for (LOOP_s* l = face->loop; l != nullptr && n < 3; l = l->next, ++n) {
        if (l != own) other = l;
    }
    if (n != 2 || other == nullptr) return false;
    HALFEDGE_s* ring = other->halfedge;
    if (ring == nullptr || ring->forward != ring || ring->edge == nullptr || !BLE_he_is_blended(ring)) return false;
    *out = ring;
    return true;
}

bool ring_boundaries_cross(BLE_segment* seg, BLE_interval* sbb, BLE_interval* ring)
{
    // The section starts at the blend boundary along the face halfedge: the
    // segment's own fbb is not needed.
    if (seg == nullptr || sbb == nullptr || ring == nullptr) return false;
    const FACE_s* face = BLE_seg_face(seg);
    if (face == nullptr || ring->start.curve == nullptr) return false;
    bounded_curve section{};
    if (!BLE__face_section_curve(&section, seg, sbb, false, false) || section.start == nullptr ||
        section.end == nullptr)
        return false;
    ICC_result hits{};
    const int found = ICC_intersect_bcurves(&hits, section, CNS_bcurve_of_cvecs(&ring->start, &ring->end),
                                            face->surface, null_box, nullptr);
    if (found != 1 || hits.cvec_1 == nullptr) return false;
    return !BLE__coincide(hits.cvec_1->pvec, section.end->pvec, RES_linear());
}

int BLE__sbb_start_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb)
{
    *out = nullptr;
    int type = BLE_vxt_unset;
    BLE__get_vx_type(&type, he->other, false);
    switch (type) {
    case 2: case 3: case 6: case 14: case 15: case 18: case 20: case 25: case 26: {
        const BLE_he_data* rec = BLE__he_record(he);
        const BLE_segment* first = rec != nullptr ? rec->first : nullptr;
        if (first != nullptr && first->start != nullptr && first->start->he != nullptr)
            return spot_start_overlap(out, he, sbb);
        return BLE_sbb_ok;
    }
    case 22: {
        HALFEDGE_s* ring = nullptr;
        BLE_he_data* rec = BLE__he_record(he);
        const bool found = blended_ring_of_other_loop(&ring, he) && single_segment(rec) && sbb != nullptr &&
                           sbb->next == nullptr && sbb->previous == nullptr && single_segment(BLE__he_record(ring));
        if (!found) return BLE_sbb_ok;
        BLE_boundary* fbb = nullptr;
        node* failure = nullptr;
        if (BLE_get_he_fbb(&fbb, &failure, ring, true) != BLE_fbb_ok || fbb == nullptr || fbb->first == nullptr ||
            fbb->first != fbb->last)
            return BLE_sbb_ok;
        if (ring_boundaries_cross(rec->first, sbb, fbb->first)) *out = ring;
        return BLE_sbb_ok;
    }
    default:
        return BLE_sbb_ok;
    }
}
