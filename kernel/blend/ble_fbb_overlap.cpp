// Forcing the overlap of a single-segment blend at a vertex: when the face
// intersection of its fbb fails, a blend of one segment pair whose end is
// free may be reseated on its own face halfedge and cliff and its fbbs
// segmented again in the forcing modes, at the end (vertex types 14 and 21)
// or the start (10 and 19).
//
// Kept true: the segment pair is saved before anything changes and, on
// every failure after the reseat, restored from that copy and linked alone
// into the blend record again; an unclassified start vertex is a warning
// and its own answer, 3.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FBB_OVERLAP";

bool names_halfedge(const BLE_seg_end* end) { return end != nullptr && end->he != nullptr; }

}  // namespace

int force_overlap(HALFEDGE_s* he, BLE_segment* seg, bool start_not_free, bool end_not_free)
{
    BLE_segment* saved = BLE_copy_segment_pair(nullptr, seg);
    BLE_segment* partner = seg->other;
    const bool unsuitable = seg->cliff != nullptr || partner == nullptr || partner->cliff != nullptr ||
                            BLE_seg_face(seg) != BLE__he_face(he) || BLE_seg_face(partner) != BLE__he_face(he->other);

    int start_type = BLE_vxt_unset;
    const int status = BLE__get_vx_type(&start_type, he->other, false);
    if (status != 1) {
        ERR_report(module_name, file_label, "force_overlap", ERR_warning, 0, "failed to classify vertex error code st $d",
                   status);
        return 3;
    }
    int end_type = BLE_vxt_unset;
    BLE__get_vx_type(&end_type, he, false);

    if (unsuitable || seg->previous != nullptr || seg->next != nullptr) return BLE_fbb_ovlp_loop;

    const bool at_end = names_halfedge(seg->start) && !end_not_free && (end_type == 14 || end_type == 21);
    const bool at_start =
        !at_end && names_halfedge(seg->end) && !start_not_free && (start_type == 10 || start_type == 19);
    if (!at_end && !at_start) return BLE_fbb_ovlp_loop;

    BLE__reseat_segment_pair(seg, seg->face_he, seg->cliff);
    node* failure = nullptr;
    int result = BLE__segment_fbb(&failure, he, seg, names_halfedge(seg->start) ? 4 : 5);
    if (result == 1) result = BLE__segment_fbb(&failure, he->other, seg->other, 3);
    if (result == 1) return 1;

    BLE_copy_segment_pair(seg, saved);
    BLE_he_data* rec = seg->eph != nullptr ? seg->eph : BLE__he_record(he);
    if (rec != nullptr && rec->other != nullptr) {
        rec->first = rec->last = nullptr;
        rec->other->first = rec->other->last = nullptr;
        BLE_insert_segment_pair(seg, seg->other, rec, rec->other, nullptr, nullptr);
    }
    return result;
}
