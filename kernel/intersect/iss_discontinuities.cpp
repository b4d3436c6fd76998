// Whether a surface may carry parameter lines along which its normal jumps
// (tangent discontinuities), asked before a test that samples a surface
// and would be misled by a kink.
//
// Invariants: reads the nodes only; the walk through offset and blend
// bound bases is bounded by the geometry depth limit, beyond which the
// answer is the cautious true.
#include "kernel/intersect/iss.h"

#include "kernel/geometry/qcu.h"

namespace {

// A profile whose parameter space ends at its second end may end in a
// corner against the next piece of the model; periodic and unbounded
// profiles do not.
bool profile_ends(node* profile)
{
    if (profile == nullptr) return true;
    QCU_p_space_class space{-1, -1, {NULL_DOUBLE, NULL_DOUBLE}, false};
    QCU_classify_p_space(&space, profile);
    return space.end == 1 || space.end == 2;
}

}  // namespace

bool ISS_may_be_discontinuous(node* surface)
{
    if (surface == nullptr) return false;
    switch (DS_node_type(surface)) {
    case PARASURF_nt:
    case PE_SURF_nt: return true;
    case SWEPT_SURF_nt: return profile_ends(reinterpret_cast<SWEPT_SURF_s*>(surface)->section);
    case SPUN_SURF_nt: {
        auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
        if (spun->start_param != NULL_DOUBLE && spun->end_param != NULL_DOUBLE) return false;
        return profile_ends(spun->profile);
    }
    case BLEND_BOUND_nt:
    case OFFSET_SURF_nt: {
        QSU_depth_guard depth;
        if (!depth.entered) return true;
        node* base = DS_node_type(surface) == OFFSET_SURF_nt ? reinterpret_cast<OFFSET_SURF_s*>(surface)->surface
                                                               : reinterpret_cast<BLEND_BOUND_s*>(surface)->blend;
        return ISS_may_be_discontinuous(base);
    }
    case BLENDED_EDGE_nt: {
        node* spine = reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine;
        return spine == nullptr || QCU_classify_curve(spine) == QCU_open;
    }
    case CPS_nt: {
        const QSU_cps_closure closure = QSU_patch_corner_normal(reinterpret_cast<CPS_s*>(surface));
        return !(closure.closed_u && closure.closed_v);
    }
    default: return false;
    }
}
