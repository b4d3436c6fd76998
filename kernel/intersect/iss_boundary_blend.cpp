// Blended-edge boundary data: a rolling-ball blend whose region spans its
// cross range is bounded by its two contact lines and two cross sections.
// The cross sections are isoparameter boundaries; each contact line's hits
// are found from the blend's spine against a fake blend bound of the other
// surface and an offset of the supporting surface on that side.
//
// Invariants: the boundary curves and the fake nodes made here are deleted
// before return; supporting surfaces handed back for an offset by nothing
// are never deleted; hits of a contact line running against the spine have
// their start and end kinds exchanged before they are classified.
#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/iss_boundary.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_BOUNDARY_BLEND";

int exchanged_kind(int kind)
{
    switch (kind) {
    case ICS_start_to_front: return ICS_end_from_front;
    case ICS_end_from_front: return ICS_start_to_front;
    case ICS_start_to_back: return ICS_end_from_back;
    case ICS_end_from_back: return ICS_start_to_back;
    case ICS_start_in_coi: return ICS_end_in_coi;
    case ICS_end_in_coi: return ICS_start_in_coi;
    default: return kind;
    }
}

// Puts the hits of the spine on the contact line at v: their svecs on the
// other surface at the blend's point, their cvecs curve-less.
void fix_spine_hits(ICS_results* hits, node* blend, node* other, double v, bool exchange)
{
    for (ICS_results* hit = hits; hit != nullptr; hit = hit->next) {
        if (hit->cvec == nullptr) continue;
        QCU_parameterise_cvec(hit->cvec, 1);
        svec on_blend{};
        if (hit->cvec->t == NULL_DOUBLE ||
            QSU_svec_at_parms(&on_blend, nullptr, 0, 0, hit->cvec->t, v, blend, false, false) != 0) {
            // Its svec lies on the fake blend bound, which does not outlive
            // this call: the hit is dropped (a hit without svec is skipped).
            hit->svec = nullptr;
            continue;
        }
        if (hit->svec == nullptr) hit->svec = ISS2_new_svec(other, on_blend.pvec, NULL_DOUBLE, NULL_DOUBLE);
        *hit->svec = svec{other, on_blend.pvec, NULL_DOUBLE, NULL_DOUBLE};
        QSU_parameterise_svec(hit->svec);
        *hit->cvec = cvec{nullptr, on_blend.pvec, NULL_DOUBLE};
        if (exchange) hit->kind = exchanged_kind(hit->kind);
    }
}

struct fake_blend {
    BLENDED_EDGE_s* edge;
    node* bound;
    node* offsets[2];
};

// The contact line k (0 or 2) from the spine: false when it must fall back
// to an isoparameter curve.
bool process_v_boundary(const ISS2_sweep& sweep, int k, fake_blend& fake, BLENDED_EDGE_s* blend, cvec* spine_start,
                        cvec* spine_end, cvec* start, cvec* end, box region)
{
    const int q = k / 2;
    const bool positive = ISS__sense(spine_start->curve) != '-';
    const int index = positive ? q : 1 - q;
    const bool exchange = (positive && q == 1) || (!positive && q == 0);
    // Without the offset the fake bound cannot be built: the contact line is
    // then not found from the spine and falls back to its isoparameter curve.
    if (fake.offsets[1 - index] == nullptr) return false;
    fake.edge->surface[0] = fake.offsets[1 - index];
    fake.edge->range[0] = -blend->range[1 - index];
    ICS_results hits{};
    cvec s = *spine_start, e = *spine_end;
    const int code = ICS_intersect(&hits, &s, &e, fake.bound, region, 0, 2, nullptr, nullptr, 0, nullptr);
    if (code == ICS_intersections) {
        fix_spine_hits(&hits, ISS__node(blend), sweep.other, double(q), exchange);
        ISS2_process_bdry_hits(sweep, ICS_intersections, &hits, k, start, end);
        return true;
    }
    if (code == ICS_coincidence) {
        ERR_report(module_name, file_label, "process_v_boundary", ERR_warning, 0,
                   "ICS finds spine COI with fake blend bound, discard for now");
        return false;
    }
    return true;
}
}  // namespace

ISS2_bdry_pvec* ISS2_blend_bdry_data(ISS2_bdry_curve** curves, ISS_svec_pair** points, ISS_supp_data* terminators,
                                     ISS_stack* stack, ISS_special_outcome* outcome, node* blend_node,
                                     cvec* spine_start, cvec* spine_end, double u_lo, double u_hi, double v_lo,
                                     double v_hi, node* other, const unsigned char* boundary_flags, box b)
{
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(blend_node);
    cvec cv[8]{};
    for (cvec& c : cv) c = cvec{nullptr, null_vector, NULL_DOUBLE};
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, blend_node);
    const double natural_u =
        space.u.low == NULL_DOUBLE || space.u.high == NULL_DOUBLE ? NULL_DOUBLE : space.u.high - space.u.low;
    const bool u_zero = ISS2_zero_width(u_lo, u_hi, natural_u);
    ISS2_corner_state corner{};
    ISS2_init_corner_state(&corner, blend_node, u_lo, u_hi, v_lo, v_hi);
    corner.u_zero_width = u_zero;

    ISS2_node_deleter made;
    bounded_curve boundary[4]{};
    for (int k = 0; k < 4; ++k) boundary[k] = bounded_curve{&cv[k], &cv[4 + k]};
    if (!boundary_flags[1]) {
        const bounded_curve c = ISS2_bdry_curve_const_u(stack, blend_node, u_hi, v_lo, v_hi, &cv[1], &cv[5]);
        if (c.start != nullptr) {
            boundary[1] = c;
            made.add(c.start->curve);
            cv[4].pvec = c.start->pvec;
            cv[2].pvec = c.end->pvec;
        }
    }
    if (!boundary_flags[0]) {
        const bounded_curve c = ISS2_reversed_bdry_curve_const_u(stack, blend_node, u_lo, v_lo, v_hi, &cv[3], &cv[7],
                                                                 corner.u_closed || u_zero);
        if (c.start != nullptr) {
            boundary[3] = c;
            made.add(c.start->curve);
            cv[6].pvec = c.start->pvec;
            cv[0].pvec = c.end->pvec;
        }
    }

    // The fake blend and the offsets of the two supports.
    fake_blend fake{};
    for (int i = 0; i < 2; ++i) {
        node* offset = nullptr;
        if (CNS_offset_surface(&offset, blend->surface[i], blend->range[i], DS_temporary, 0, 0) == CNS_offset_done) {
            fake.offsets[i] = offset;
            if (offset != blend->surface[i]) made.add(offset);
        }
    }
    const GDS_blend_side side_0{fake.offsets[0] != nullptr ? fake.offsets[0] : blend->surface[0], 0.0, 1.0, 'R'};
    const GDS_blend_side side_1{other, 0.0, 1.0, 'R'};
    fake.edge = GDS_create_blended_edge(side_0, side_1, nullptr, '_', nullptr, nullptr, '+', DS_temporary);
    made.add(ISS__node(fake.edge));
    fake.bound = ISS__node(GDS_create_blend_bound(ISS__node(fake.edge), 1, '+', DS_temporary));
    made.add(fake.bound);

    box spine_region = b;
    bool spine_clear = false;
    box spine_box{};
    if (QCU_box(&spine_box, spine_start, spine_end, false) == 0) {
        if (!interval_is_null(b.x))
            spine_clear = !MAT_box_intersect(spine_region, spine_box, b);
        else
            spine_region = spine_box;
    }

    ISS2_bdry_pvec* result = nullptr;
    const ISS2_sweep sweep{&result, curves, points, terminators, &corner, stack, blend_node, other, true,
                           interval{u_lo, u_hi}, interval{v_lo, v_hi}};
    for (int k = 0; k < 4; ++k) {
        auto* start = const_cast<cvec*>(boundary[k].start);
        auto* end = const_cast<cvec*>(boundary[k].end);
        if (k % 2 == 0) {
            if (boundary_flags[2 + k / 2] || spine_clear) continue;
            if (process_v_boundary(sweep, k, fake, blend, spine_start, spine_end, start, end, spine_region)) continue;
            const bounded_curve c =
                k == 0 ? ISS2_bdry_curve_const_v(stack, blend_node, u_lo, u_hi, v_lo, &cv[0], &cv[4])
                       : ISS2_reversed_bdry_curve_const_v(stack, blend_node, u_lo, u_hi, v_hi, &cv[2], &cv[6], false);
            if (c.start == nullptr) continue;
            made.add(c.start->curve);
            start = const_cast<cvec*>(c.start);
            end = const_cast<cvec*>(c.end);
        } else if (start == nullptr || start->curve == nullptr) {
            continue;
        }
        ICS_results hits{};
        const int code = ISS2_intersect_with_other(&hits, start, end, other, b, 2, nullptr, nullptr);
        ISS2_process_bdry_hits(sweep, code, &hits, k, start, end);
    }
    (void)outcome;
    return result;
}
