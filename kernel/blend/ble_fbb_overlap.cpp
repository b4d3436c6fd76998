// Forcing the overlap of a single-segment blend at a vertex: when the face
// intersection of its fbb fails, a blend of one segment pair whose end is
// free may be reseated on its own face halfedge and cliff and its fbbs
// segmented again in the forcing modes, at the end (vertex types 14 and 21)
// or the start (10 and 19). Also the test whether a notch cut from the end
// of a blend's boundary along the neighbouring edge reaches the face's
// boundary.
//
// Kept true: the segment pair is saved before anything changes and, on
// every failure after the reseat, restored from that copy and linked alone
// into the blend record again; an unclassified start vertex is a warning
// and its own answer, 3.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FBB_OVERLAP";

bool names_halfedge(const BLE_seg_end* end) { return end != nullptr && end->he != nullptr; }

// The halfedge's bounded curve ordered along its curve, with the cvec in
// place of its own start (`replace_start`) or end; false without curve.
bool halfedge_piece(cvec* a, cvec* b, HALFEDGE_s* h, const cvec* replacement, bool replace_start)
{
    bool sense = true;
    cvec s{}, e{};
    const bounded_curve piece = QTP_bcurve_of_halfedge(&sense, &s, &e, h, true);
    if (piece.start == nullptr || piece.end == nullptr) return false;
    *a = *piece.start;
    *b = *piece.end;
    if (replacement != nullptr) {
        cvec& own_start = sense ? *a : *b;
        cvec& own_end = sense ? *b : *a;
        (replace_start ? own_start : own_end) = *replacement;
    }
    return true;
}

}  // namespace

bool notch_reaches_edge(HALFEDGE_s* he, BLE_segment* seg, HALFEDGE_s* end_he, cvec* at, bool at_start)
{
    if ((at_start ? seg->previous : seg->next) != nullptr) return false;
    const FACE_s* face = BLE_seg_face(seg);
    if (face == nullptr || BLE__he_face(he) != face || seg->fbb == nullptr || end_he == nullptr) return false;
    const BLE_interval* iv = at_start ? seg->fbb->first : seg->fbb->last;
    if (iv == nullptr) return false;
    const vector boundary_end = at_start ? iv->start.pvec : iv->end.pvec;
    HALFEDGE_s* neighbour = at_start ? he->backward : he->forward;
    if (neighbour == nullptr) return false;
    double tol = seg->tolerance;
    if (tol == NULL_DOUBLE || tol <= RES_session_linear()) tol = RES_session_linear();

    bool sense = true;
    cvec ns{}, ne{};
    const bounded_curve along = QTP_bcurve_of_halfedge(&sense, &ns, &ne, neighbour, true);
    if (along.start == nullptr || along.end == nullptr || along.start->curve == nullptr) return false;
    cvec on{};
    if (!COI_pvec_curve_apprx(&on, boundary_end, along.start->curve, tol, true)) return false;
    // The notch runs away from the blend: to the neighbour's own start at
    // the blend's start, to its own end at the blend's end.
    const bool target_is_curve_start = at_start == sense;
    cvec notch[2] = {on, on};
    notch[target_is_curve_start ? 0 : 1] = target_is_curve_start ? *along.start : *along.end;

    const int limit = DS_highest_tag() + 2;
    HALFEDGE_s* x = end_he;
    for (int step = 0; x != nullptr && step < limit; ++step) {
        cvec a{}, b{};
        if (halfedge_piece(&a, &b, x, x == end_he ? at : nullptr, at_start)) {
            ICC_result hits{};
            const int found = ICC_intersect_bcurves(&hits, CNS_bcurve_of_cvecs(&notch[0], &notch[1]),
                                                    CNS_bcurve_of_cvecs(&a, &b), face->surface, null_box, nullptr);
            if (found == 1 || found == 2) return true;
        }
        x = at_start ? x->forward : x->backward;
        if (x == neighbour || x == end_he) break;
    }
    return false;
}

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
