// BLE_TRACE_MEETING: whether a boundary trace that meets the fbb it started
// beside has come round to it (a real end of the boundary) or only touches
// it.
//
// Kept true: the decision reads the work records, the traced boundary and
// the branch and changes none of them; every walk over chains of intervals
// and of work records is bounded; a geometric step that cannot be made
// accepts the meeting. Temporary curves and cvecs die with the frame.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <vector>

namespace {

constexpr int walk_limit = 1 << 16;

bool is_set(double t) { return t != NULL_DOUBLE; }

// The tolerance, or the session linear precision when it is null or not
// above it.
double at_least_session(double t)
{
    const double session = RES_session_linear();
    return is_set(t) && t > session ? t : session;
}

// Whether `target` is reached along the `next` links of work records from
// `from` on (bounded).
bool record_reached(BLE_vertex_work_record* from, const BLE_vertex_work_record* target)
{
    int n = 0;
    for (BLE_vertex_work_record* r = from; r != nullptr && n < walk_limit; r = r->next, ++n)
        if (r == target) return true;
    return false;
}

// Whether `target` is reached along the chain of next intervals from
// `from` on (bounded).
bool interval_reached(const BLE_interval* from, const BLE_interval* target)
{
    int n = 0;
    for (const BLE_interval* i = from; i != nullptr && n < walk_limit; i = i->next, ++n)
        if (i == target) return true;
    return false;
}

// A face-pair view of a corner's face record: the cliff of each side is the
// side halfedge the blend follows.
BLE_face_pair face_pair_view(const BLE_junction_faces* faces)
{
    BLE_face_pair fp{};
    if (faces == nullptr) return fp;
    fp.type = faces->type;
    for (int s = 0; s < 2; ++s) {
        fp.face[s] = faces->face[s];
        fp.sense[s] = faces->convex[s];
        fp.halfedge[s] = faces->cliff[s];
        fp.special[s] = faces->cliff[s] != nullptr ? 1 : 0;
    }
    fp.first_pair = faces->first_pair;
    return fp;
}

// The section across the first work record's blend through the point, into
// `section` (its ends in temporary memory); false when it cannot be had.
bool blend_section(bounded_curve* section, BLE_vertex_work_record* first, cvec* point, int index)
{
    node* blend = first->blend;
    const BLE_junction_faces* faces = first->faces;
    if (blend == nullptr || faces == nullptr) return false;
    if (faces->type == BLE_exact_rb) {
        const double pipe = CNS_pipe_radius(blend);
        if (!is_set(pipe)) return false;
        const double r = std::fabs(pipe);
        const auto signed_radius = [&](int side) {
            const bool reversed = BLE_face_reversed(faces->face[side]);
            return (faces->convex[side] != 0) != reversed ? -r : r;
        };
        BLE_face_pair fp = face_pair_view(faces);
        cvec ends[2];
        if (!BLE_blend_section_at_point(ends, nullptr, faces->face[index], faces->face[1 - index], point->pvec,
                                        signed_radius(index), signed_radius(1 - index),
                                        BLE__side_curve(&fp, index, blend), BLE__side_curve(&fp, 1 - index, blend)))
            return false;
        if (index == 0) {
            section->start = QCU_new_cvec(ends[0].curve, ends[0].pvec, ends[0].t);
            section->end = QCU_new_cvec(ends[1].curve, ends[1].pvec, ends[1].t);
            return true;
        }
        // From the contact point to the section point: the same arc on a
        // copy of the circle run the other way.
        node* back = GDS_plagiarize(ends[0].curve, DS_temporary);
        if (back == nullptr) return false;
        GDS_flip_sense(back);
        cvec* s = QCU_new_cvec(back, ends[1].pvec, NULL_DOUBLE);
        cvec* e = QCU_new_cvec(back, ends[0].pvec, NULL_DOUBLE);
        QCU_parameterise_cvec(s, 0);
        QCU_parameterise_cvec(e, 0);
        if (!is_set(s->t) || !is_set(e->t)) return false;
        section->start = s;
        section->end = e;
        return true;
    }
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, blend, point->pvec, 0, NULL_DOUBLE);
    svec on{};
    int status = 0;
    if (!REL_to_surface(&on, &status, 0, &estimate) || QSU_parameterise_svec(&on) != 0 || !is_set(on.v)) return false;
    bounded_curve iso{};
    if (QCS_parameter_curve(&iso, blend, 1, on.v, NULL_DOUBLE, NULL_DOUBLE, DS_temporary, nullptr, nullptr) != 0 ||
        iso.start == nullptr || iso.end == nullptr)
        return false;
    *section = iso;
    return true;
}

// The crossings of the piece with the section on the surface: the points on
// the piece in `points`; false when the intersection fails.
bool piece_crossings(std::vector<vector>* points, const cvec* start, const cvec* end, const bounded_curve& section,
                     node* surface, double record_tolerance, bool exact)
{
    ICC_result first{};
    int found = 0;
    if (exact) {
        found = ICC_intersect_bcurves(&first, CNS_bcurve_of_cvecs(start, end), section, surface, null_box, nullptr);
    } else {
        tol_cvec ends[4];
        const cvec* given[4] = {start, end, section.start, section.end};
        for (int i = 0; i < 4; ++i)
            QCU_set_tol_cvec(&ends[i], given[i]->curve, given[i]->pvec, given[i]->t, record_tolerance,
                             given[i]->pvec);
        found = ICC_intersect_tol_bcurves(&first, tol_bounded_curve{&ends[0], &ends[1], record_tolerance},
                                          tol_bounded_curve{&ends[2], &ends[3], record_tolerance}, surface, null_box,
                                          record_tolerance);
    }
    if (found == 4) return false;
    if (found != 1) return true;
    int n = 0;
    for (ICC_result* r = &first; r != nullptr && r->cvec_1 != nullptr && n < walk_limit; r = r->next, ++n)
        points->push_back(r->cvec_1->pvec);
    return true;
}

}  // namespace

int genuine_fbb_meeting(BLE_vertex_work_record* first, vector start_point, double trace_tolerance,
                        BLE_vertex_work_record* current, BLE_interval* met, int index, bool forward,
                        LIST_s* visited, BLE_boundary* boundary, cvec* branch_start, cvec* branch_end)
{
    if (first == nullptr || current == nullptr || met == nullptr || (index != 0 && index != 1) ||
        branch_start == nullptr || branch_end == nullptr)
        return 1;
    const double tt = at_least_session(trace_tolerance);
    const double rt = at_least_session(current->tolerance);
    const vector far_end = forward ? branch_end->pvec : branch_start->pvec;
    const auto leading = [&](const BLE_interval* i) { return forward ? i->end.pvec : i->start.pvec; };

    // The interval of the starting fbb whose leading end is the start point.
    BLE_interval* found = nullptr;
    if (first->side[index] != nullptr) {
        int n = 0;
        for (BLE_interval* i = first->side[index]->first; i != nullptr && n < walk_limit; i = i->next, ++n)
            if (BLE__coincide(leading(i), start_point, tt)) {
                found = i;
                break;
            }
    }
    if (found == nullptr) return 1;

    // A meeting at the met interval's leading end belongs to the interval
    // that follows it there.
    if (BLE__coincide(far_end, leading(met), rt)) {
        if (forward) {
            if (met->next == nullptr && current->next == current && current->side[index] != nullptr &&
                current->side[index]->first != nullptr)
                met = current->side[index]->first;
        } else if (met->previous != nullptr) {
            met = met->previous;
        }
    }

    cvec start_c{}, far_c{};
    if (found->start.curve == nullptr || met->start.curve == nullptr) return 1;
    if (!COI_pvec_curve_apprx(&start_c, start_point, found->start.curve, tt, true)) return 1;
    if (!COI_pvec_curve_apprx(&far_c, far_end, met->start.curve, rt, true)) return 1;

    // The piece of the found interval between its start and the start
    // point (forwards) or between the start point and its end.
    const auto far_outside_piece = [&]() {
        cvec s = forward ? found->start : start_c;
        cvec e = forward ? start_c : found->end;
        return QCU_cvec_outside_bcurve(&far_c, &s, &e) == 1;
    };
    const bool same_interval = found == met;
    const bool B = forward == (index == 0);
    const bool ring = record_reached(first->next, first);

    if (!ring) {
        if (current == first) {
            if (same_interval) return far_outside_piece() ? 1 : 0;
            const bool reached = interval_reached(found->next, met);
            return reached == forward ? 1 : 0;
        }
        const bool A = !record_reached(first->next, current);
        return A != B ? 1 : 0;
    }

    // The walk back over the visited records.
    BLE_vertex_work_record* G = current;
    const int n_visited = LIS_length(visited);
    if (n_visited > 0) {
        std::vector<BLE_vertex_work_record*> entries(static_cast<size_t>(n_visited), nullptr);
        const int read = LIS_read_entries(entries.data(), visited, 1, n_visited);
        const BLE_vertex_work_record* before = current;
        for (int k = read - 1; k >= 0; --k) {
            BLE_vertex_work_record* e = entries[static_cast<size_t>(k)];
            if (before == G && e != nullptr && e == (B ? G->previous : G->next)) G = e;
            before = e;
        }
    }
    if (current != first) return G == first ? 1 : 0;

    if (first->previous != first) {
        const bool H = same_interval ? !far_outside_piece() : !interval_reached(found->next, met);
        const bool W = G == current;
        return H == W ? 0 : 1;
    }

    // A ring of one record: a section across the blend decides by the
    // number of times it crosses the traced boundary and the branch.
    cvec section_point{};
    {
        cvec s = found->start, e = found->end;
        if (same_interval && QCU_cvec_outside_bcurve(&far_c, &s, &e) != 1) {
            cvec a = forward ? far_c : found->start;
            cvec b = forward ? found->end : far_c;
            if (QCU_mid_cvec(&section_point, &a, &b, 0) == 4) return 1;
        } else if (QCU_mid_cvec(&section_point, &s, &e, 0) == 4) {
            return 1;
        }
    }
    bounded_curve section{};
    if (!blend_section(&section, first, &section_point, index)) return 1;

    struct piece {
        const cvec* start;
        const cvec* end;
    };
    std::vector<piece> pieces;
    if (!forward) pieces.push_back({branch_start, branch_end});
    if (boundary != nullptr) {
        int n = 0;
        for (const BLE_interval* i = boundary->first; i != nullptr && n < walk_limit; i = i->next, ++n)
            if (i->type != BLE_pnt_face) pieces.push_back({&i->start, &i->end});
    }
    if (forward) pieces.push_back({branch_start, branch_end});

    const bool exact = !is_set(current->tolerance) || current->tolerance < RES_linear();
    int count = 0;
    bool previous_at_end = false;
    for (const piece& p : pieces) {
        if (p.start->curve == nullptr) {
            previous_at_end = false;
            continue;
        }
        std::vector<vector> points;
        if (!piece_crossings(&points, p.start, p.end, section, first->blend, rt, exact)) return 1;
        bool at_end = false;
        for (const vector& x : points) {
            const bool at_start = BLE__coincide(x, p.start->pvec, rt);
            if (!(at_start && previous_at_end)) ++count;
            if (BLE__coincide(x, p.end->pvec, rt)) at_end = true;
        }
        previous_at_end = at_end;
    }
    return count % 2 == 1 ? 0 : 1;
}
