// BLE_SPINE: blend faces whose surfaces no longer fit them after cutting,
// merging or moving. A "BLENDED_EDGE" face has its spine (an intersection
// curve) extended to cover the face with a margin, or its chart trimmed to
// the part the face needs, possibly with a new spine over that range; an
// over-large "B_SURFACE" face is given the region of its surface round the
// face.
//
// Kept true:
// - a new surface is attached to the body only after the offset check has
//   allowed it to replace the old one, so that a refused change leaves no
//   stray geometry in the part;
// - a face with a tolerant edge, or whose surface needs no change, is left
//   alone (result 1);
// - the working geometry of the spine check lives in a temporary frame
//   cleared on every return.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_SPINE";

// The bound exceeds the highest tag in use, so a loop list or halfedge ring whose links never
// close ends the walk instead of hanging it.
int walk_limit() { return DS_highest_tag() + 2; }

// Every halfedge of the face's loops, bounded.
std::vector<HALFEDGE_s*> halfedges_of(FACE_s* face)
{
    // Loops are followed through `next` and each ring through `forward`. The loop counter `n` and
    // the ring counter `m` are separate, so a long ring does not use up the allowance for loops. A
    // loop without a halfedge adds nothing, and a null `forward` ends its ring early.
    std::vector<HALFEDGE_s*> out;
    const int limit = walk_limit();
    int n = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && n < limit; loop = loop->next, ++n) {
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* h = first;
        int m = 0;
        // The test comes after the push because the walk starts on `first`; testing beforehand
        // would end every ring at once.
        do {
            if (h == nullptr) break;
            out.push_back(h);
            h = h->forward;
        } while (h != first && ++m < limit);
    }
    return out;
}

// An edge counts as tolerant when its tolerance differs from `NULL_DOUBLE`, the value for none
// set. Halfedges without an edge are passed over.
bool has_tolerant_edge(FACE_s* face)
{
    for (HALFEDGE_s* h : halfedges_of(face))
        if (h->edge != nullptr && h->edge->tolerance != NULL_DOUBLE) return true;
    return false;
}

// Deletes a new surface that was not put in (with its own new spine).
void drop_new_surface(node* surface)
{
    // The spine pointer is read before the surface is deleted, since it is stored in the surface.
    // The spine goes too, so a blended surface passed here must own a spine that no other surface
    // uses.
    node* spine = DS_node_type(surface) == BLENDED_EDGE_nt ? reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine
                                                            : nullptr;
    GDS_delete_node(surface);
    if (spine != nullptr) GDS_delete_node(spine);
}

// Puts the new surface in place of the old one once the offset check has
// allowed it: attach, then substitute everywhere. 1 done, 2 refused or
// failed (the new surface deleted, nothing attached).
int substitute_checked(FACE_s* face, node* old_surface, node* new_surface)
{
    node* body = face->shell != nullptr ? reinterpret_cast<node*>(face->shell->body) : nullptr;
    // The order matters: the offset check comes first, then the test for a body, and attaching
    // last. Each earlier failure therefore reaches the deletion with nothing attached to the body.
    if (!CNS_coi_substitute_allowed(old_surface, new_surface) || body == nullptr ||
        MOD_attach_geometry(body, new_surface, 1) != 1) {
        drop_new_surface(new_surface);
        return 2;
    }
    CNS_substitute_coi_surface(old_surface, new_surface);
    return 1;
}

// The cast is unchecked. Callers rely on `BLE__check_face_spine` having tested the node type
// first.
BLENDED_EDGE_s* blended_edge_of(FACE_s* face) { return reinterpret_cast<BLENDED_EDGE_s*>(face->surface); }

}  // namespace

box box_grown_by(box b, double g)
{
    for (interval* axis : {&b.x, &b.y, &b.z}) {
        axis->low -= g;
        axis->high += g;
    }
    return b;
}

// Keeps the whole u range of the surface but cuts v to the face's range plus a fifth of its width
// at each end. With the face at v 2..4 on a surface of 0..10, w is 2 and the region covers
// 1.6..4.4. A periodic u start, a missing parameter box or a failed extraction leaves the face as
// it is, with result 1.
int extend_b_surface_face(FACE_s* face)
{
    if (has_tolerant_edge(face)) return 1;
    node* surface = face->surface;
    QSU_p_space_info space{};
    QSU_p_space_data(&space, surface);
    if (space.u_start == QCU_periodic) return 1;
    interval u{}, v{};
    if (QTP_parameter_box(&u, &v, reinterpret_cast<node*>(face), 0, nullptr) != 1) return 1;
    const double w = v.high - v.low;
    interval widened{v.low - 0.2 * w, v.high + 0.2 * w};
    const double angular = RES_angular();
    bool inside = false;
    // An end that passes the surface's own end, or comes within angular resolution of it, is
    // snapped to it, which avoids cutting off a sliver. `inside` records that at least one end
    // really shortens the surface.
    if (widened.low <= space.v.low || widened.low - space.v.low <= angular) {
        widened.low = space.v.low;
    } else {
        inside = true;
    }
    if (widened.high >= space.v.high || space.v.high - widened.high <= angular) {
        widened.high = space.v.high;
    } else {
        inside = true;
    }
    // Both ends were snapped, so the region would span the full v range and replacing the surface
    // would gain nothing. A face at 0.1..9.9 on 0..10 ends here.
    if (!inside) return 1;
    int flag = 1;  // the region clamped to its new range
    node* region = CNS_extract_surface_region(surface, space.u, widened, &flag, DS_permanent, 0);
    if (region == nullptr) return 1;
    return substitute_checked(face, surface, region);
}

// Compares the charts of the old and new spines over low..high. If the new chart repeats the old
// points there, the surface is substituted directly; otherwise `BLE__replace_face_surf` does the
// replacement. Both surfaces must be blended edges with intersection spines, as the casts are
// unchecked. True means that the new surface was put in.
bool replace_spine_surface(FACE_s* face, node* new_surface, double low, double high)
{
    BLENDED_EDGE_s* old_blend = blended_edge_of(face);
    auto* O = reinterpret_cast<INTERSECTION_s*>(old_blend->spine);
    auto* N = reinterpret_cast<INTERSECTION_s*>(reinterpret_cast<BLENDED_EDGE_s*>(new_surface)->spine);
    if (O == nullptr || N == nullptr || O->chart == nullptr || N->chart == nullptr) return false;
    CHART_s* oc = O->chart;
    CHART_s* nc = N->chart;
    // Chart counts are read from the nodes: hold them to the hvecs stored.
    const int o_count = std::min<int>(oc->chart_count, DS_variable_length(oc));
    const int n_count = std::min<int>(nc->chart_count, DS_variable_length(nc));
    const double angular = RES_angular();
    double offset = 0.0;
    int i = QCU_chart_parameter_to_index(&offset, low, oc);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, reinterpret_cast<node*>(O));
    // On a periodic spine a range may run over the seam, so `high` is brought back by one period.
    // With a range of 0..6 and a high of 7 it becomes 1, and `j` may then be smaller than `i`.
    if (space.start == QCU_periodic && high > space.range.high) high -= space.range.high - space.range.low;
    int j = QCU_chart_parameter_to_index(&offset, high, oc);
    // Moves `j` up to the next chart point when `high` falls beyond point `j`, so that the
    // compared stretch covers the whole range. The last point has no successor here and is kept.
    if (j < o_count - 1 && offset > angular) ++j;
    bool reproduced = false;
    if (i >= 0 && j >= 0 && i < o_count && j < o_count) {
        const double t = QCU_chart_index_to_parameter(i, oc);
        double n_offset = 0.0;
        int k = QCU_chart_parameter_to_index(&n_offset, t, nc);
        // The comparison can start only if the new chart has a point at the same parameter as old
        // point `i`; a parameter between two new points leaves `reproduced` false.
        if (k >= 0 && k < n_count && std::fabs(n_offset) <= angular) {
            for (int steps = 0; steps <= o_count + n_count; ++steps) {
                const hvec& a = reinterpret_cast<const hvec*>(oc->hvec)[i];
                const hvec& b = reinterpret_cast<const hvec*>(nc->hvec)[k];
                // Position and parameter must both agree, because a curve through the same points
                // with another parameterisation would shift the surface's u values.
                if (!BLE__coincide(a.pvec, b.pvec, RES_linear()) || std::fabs(a.t - b.t) > angular) break;
                // Tested after the comparison, so that point `j` itself is checked before success
                // is declared.
                if (i == j) {
                    reproduced = true;
                    break;
                }
                // Both indices wrap to 0, which carries the walk over the seam. With six old
                // points, i = 4 and j = 1, it visits 4, 5, 0, 1. The step bound ends a walk that
                // never meets `j`.
                i = i + 1 < o_count ? i + 1 : 0;
                k = k + 1 < n_count ? k + 1 : 0;
            }
        }
    } else {
        return false;
    }
    if (reproduced) return substitute_checked(face, face->surface, new_surface) == 1;
    return BLE__replace_face_surf(face, new_surface, false, false, true) == 1;
}

// Marches along each edge of the face and relaxes the points onto the offsets of the blend's two
// surfaces. A point passes if the relaxed point lies on the spine or, failing that, if the edge
// point lies on the face's surface. Returns 1 when all points pass, and 2 at the first that does
// not or when the geometry cannot be built.
int check_limited_spine(FACE_s* face, node* spine)
{
    DS_temp_scope frame;
    BLENDED_EDGE_s* blend = blended_edge_of(face);
    node* offsets[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k)
        if (CNS_offset_surface(&offsets[k], blend->surface[k], blend->range[k], DS_temporary, 0, 0) != 0 ||
            offsets[k] == nullptr)
            return 2;
    cvec spine_start{}, spine_end{};
    CNS_bound_whole_curve(&spine_start, &spine_end, spine);

    for (HALFEDGE_s* h : halfedges_of(face)) {
        if (h->edge == nullptr) continue;
        bool sense = true;
        cvec es{}, ee{};
        const bounded_curve curve = QTP_bcurve_of_edge(&sense, &es, &ee, h->edge, true);
        if (curve.start == nullptr || curve.start->curve == nullptr) return 2;
        MAR_result marched{};
        MAR_buffer_request request{};
        vector* points = MAR_buffer_control(&marched, &es, &ee, nullptr, &request, nullptr);
        DS_block_scope own(points);
        if (points == nullptr || marched.status == MAR_failure) return 2;
        // If the edge curve lies on one of the blend's surfaces, its points are at minus the range
        // from that surface's offset, and this distance becomes the hint. A range of 3 gives -3;
        // otherwise the hint stays null.
        double hint[2] = {NULL_DOUBLE, NULL_DOUBLE};
        node* edge_curve = curve.start->curve;
        if (DS_node_type(edge_curve) == INTERSECTION_nt) {
            auto* x = reinterpret_cast<INTERSECTION_s*>(edge_curve);
            for (int k = 0; k < 2; ++k)
                if (x->surface[0] == blend->surface[k] || x->surface[1] == blend->surface[k]) hint[k] = -blend->range[k];
        }
        bool relaxed_before = false;
        svec last[2]{};
        // The bound is inclusive: `n_steps` steps have `n_steps` + 1 points, and the end of the
        // edge must be checked too.
        for (int p = 0; p <= marched.n_steps; ++p) {
            REL_two_su_est_s estimate{};
            REL_su_est_s* e[2] = {&estimate.first, &estimate.second};
            for (int k = 0; k < 2; ++k) {
                // After a clean relaxation the next estimate starts from the previous solution and
                // the step to the new point. The first point, and any point after a failure, is
                // estimated afresh with the hint.
                if (relaxed_before) REL_est_parms_near_svec(e[k], &last[k], points[p] - last[k].pvec);
                else REL_est_parms_on_surface(e[k], offsets[k], points[p], 0, hint[k]);
            }
            svec a{}, b{};
            int status = 0;
            const bool relaxed = REL_to_two_surfaces(&a, &b, &status, 0, &estimate);
            cvec on{};
            const bool on_spine = relaxed && status == 0 && COI_pvec_cvecs(&on, a.pvec, &spine_start, &spine_end,
                                                                           NULL_DOUBLE);
            relaxed_before = relaxed && status == 0;
            if (relaxed_before) {
                last[0] = a;
                last[1] = b;
            }
            if (!on_spine) {
                svec at{};
                if (!COI_pvec_surface(&at, points[p], face->surface)) return 2;
            }
        }
    }
    return 1;
}

// Works in the spine's parameter, which is the blend's u. It first finds the range L..H wanted,
// then extends or trims the existing spine in place, and last tries a new spine over the face's
// own range a..b. Without a parameter box, a, b and w are all 0, and only the extension and its
// check are run.
int extend_spine(FACE_s* face)
{
    constexpr const char* routine = "extend_spine";
    BLENDED_EDGE_s* blend = blended_edge_of(face);
    node* spine = blend->spine;
    interval u{}, v{};
    const bool have_box = QTP_parameter_box(&u, &v, reinterpret_cast<node*>(face), 0, nullptr) == 1;
    const double a = u.low, b = u.high, w = b - a;
    double L = a, H = b;
    int result = 1;
    bool extend = !have_box;
    bool trim = false;
    if (have_box) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, spine);
        for (HALFEDGE_s* h : halfedges_of(face)) {
            bool sense = true;
            cvec s{}, e{};
            const bounded_curve c = QTP_bcurve_of_halfedge(&sense, &s, &e, h, true);
            if (c.start == nullptr || c.start->curve == nullptr) continue;
            node* curve = c.start->curve;
            if (DS_node_type(curve) != INTERSECTION_nt) continue;
            auto* x = reinterpret_cast<INTERSECTION_s*>(curve);
            node* surface = face->surface;
            if (x->surface[0] != surface && x->surface[1] != surface) continue;
            cvec ws{}, we{};
            // The extremes are taken over the whole curve, not just the part used by the edge, so
            // L..H also covers the unused stretches of intersection curves lying on this surface.
            CNS_bound_whole_curve(&ws, &we, curve);
            interval cu{}, cv{};
            bool exact = false;
            svec point{};
            point.surface = surface;
            if (QCS_bcurve_extremes(&cu, &cv, &exact, &point, &ws, &we, false)) {
                L = std::min(L, cu.low);
                H = std::max(H, cu.high);
            }
        }
        // Leaves at least a tenth of the face's width at each end: a face at 2..4 gives L at most
        // 1.8 and H at least 4.2.
        L = std::min(L, a - 0.1 * w);
        H = std::max(H, b + 0.1 * w);
        if (space.start != QCU_periodic) {
            // The wanted range runs past an open spine's end, so it is clamped and extension is
            // asked for. With a spine of 0..4.1, H = 4.2 becomes 4.1.
            if (L < space.range.low || H > space.range.high) {
                L = std::max(L, space.range.low);
                H = std::min(H, space.range.high);
                extend = true;
            } else {
                trim = true;
            }
        } else if (H < space.range.high - RES_linear() && L > space.range.low + RES_linear()) {
            // A periodic spine is trimmed only when both ends are clear of the limits of its range
            // by more than linear resolution. Otherwise neither flag is set and the chart stays
            // whole.
            trim = true;
        }
    }

    if (extend) {
        std::vector<box> boxes;
        for (HALFEDGE_s* h : halfedges_of(face)) {
            if (h->edge == nullptr) continue;
            box eb{};
            if (BOX_topol_item(&eb, reinterpret_cast<node*>(h->edge), 0) != 0) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find box of $=node",
                           h->edge);
                return 2;
            }
            boxes.push_back(eb);
        }
        box all = null_box;
        MAT_box_of_boxes(all, boxes.data(), static_cast<int>(boxes.size()));
        // The spine lies off the face's edges, so their box is grown by the blend's ranges before
        // the spine is extended within it. Type 'R' takes the first range alone; other types add
        // both sizes, so 3 and -4 give 7.
        const double g = blend->blend_type == 'R' ? std::fabs(blend->range[0])
                                                  : std::fabs(blend->range[0]) + std::fabs(blend->range[1]);
        const int extended = MAR_extend_intersection(reinterpret_cast<INTERSECTION_s*>(spine), box_grown_by(all, g),
                                                      0, 0, nullptr, nullptr);
        if (!have_box) {
            if (extended >= 4 && extended <= 6) {
                // With no parameter box to judge by, an open spine must be checked against the
                // edges, while a closed one is accepted.
                const int closure = QCU_classify_curve(spine);
                if (closure > QCU_closed) return 2;
                if (closure == QCU_open) {
                    if (DS_node_type(spine) == INTERSECTION_nt) return check_limited_spine(face, spine);
                    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                               "limited spine should be an intersection, not $=node", spine);
                    return 2;
                }
            }
            return 1;
        }
        trim = true;
    }

    if (trim) {
        cvec low{}, high{};
        if (QCU_cvec_at_parm(&low, nullptr, 0, L, spine) != 0 || QCU_cvec_at_parm(&high, nullptr, 0, H, spine) != 0) {
            // Only a warning: the chart is left untrimmed and the attempt at a new spine still
            // goes ahead.
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "Failed to find new bounds");
        } else {
            CNS_trim_intersection_chart(reinterpret_cast<INTERSECTION_s*>(spine), &low, &high, 0);
        }
    }

    if (have_box && result == 1) {
        node* new_spine = nullptr;
        // The range is drawn in by 0.006 of the width at each end, so a face at 2..4 asks for
        // 2.012..3.988. If no spine can be made, the face keeps its surface and the result stays
        // 1.
        if (!CNS_blend_spine_range(&new_spine, face->surface, null_vector, a + 0.006 * w, b - 0.006 * w,
                                   DS_temporary) ||
            new_spine == nullptr)
            return result;
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, new_spine);
        const double m0 = space.range.low, m1 = space.range.high;
        const double angular = RES_angular();
        // An end is acceptable when the new spine stops short of the face
        // or its boundary isoparameter misses the face.
        auto end_clear = [&](double m, bool low_end) {
            // Passes when m is below a at the low end, or above b at the high end, by more than
            // angular resolution. For a face at 2..4, ends at 1.9 and 4.1 pass without an
            // intersection being computed.
            if ((low_end ? a - m : m - b) > angular) return true;
            bounded_curve iso{};
            if (QCS_parameter_curve(&iso, face->surface, 0, m, NULL_DOUBLE, NULL_DOUBLE, DS_temporary, nullptr,
                                    nullptr) != 0 ||
                iso.start == nullptr)
                return true;
            IFA_i* pieces = nullptr;
            const IFA_result_t hit = IFA_face_x_curve(&pieces, face, iso.start, iso.end, IFA_no_singular_points,
                                                      nullptr, 0.0, nullptr, nullptr, false, 0, 0);
            // Anything but a definite miss, including a failed intersection, counts as not clear.
            return hit == IFA_no_intersection;
        };
        if (!end_clear(m0, true) || !end_clear(m1, false)) return result;
        // The new spine is temporary, so the surface that may enter the part needs permanent
        // copies.
        node* copy = GDS_plagiarize(face->surface, DS_permanent);
        node* spine_copy = GDS_plagiarize(new_spine, DS_permanent);
        if (copy == nullptr || spine_copy == nullptr) return 2;
        // The copy must have its own spine before replacement is tried, because a refusal deletes
        // the new surface together with its spine.
        reinterpret_cast<BLENDED_EDGE_s*>(copy)->spine = spine_copy;
        if (!replace_spine_surface(face, copy, a, b)) result = 2;
    }
    return result;
}

// Chooses the treatment by surface type and then by the class of the spine. Result 1 covers both a
// completed change and nothing to do, 2 is a failure or refusal, and 3 is a blended edge without a
// spine.
int BLE__check_face_spine(FACE_s* face)
{
    if (face == nullptr || face->surface == nullptr) return 1;
    node* surface = face->surface;
    if (DS_node_type(surface) == B_SURFACE_nt) return extend_b_surface_face(face);
    if (DS_node_type(surface) != BLENDED_EDGE_nt) return 1;
    BLENDED_EDGE_s* blend = blended_edge_of(face);
    if (blend->blend_type == 'E') return 1;
    if (blend->spine == nullptr) return 3;
    switch (QCU_classify_curve(blend->spine)) {
    case QCU_unbounded: return 1;
    case QCU_unrecognised: return 2;
    default: break;
    }
    // Only an intersection spine has a chart to extend or trim; other bounded spines are left
    // alone.
    if (DS_node_type(blend->spine) == INTERSECTION_nt) return extend_spine(face);
    return 1;
}
