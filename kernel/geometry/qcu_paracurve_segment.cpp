// The box and the parameter scale of a PARACURVE's Bezier segment.
//
// Both come from the segment tree `seg` of the curve's CPC: the box is the
// union of the basic segments' boxes, the scale the bound on the length of
// the first derivative. Boxes and bounds are cached on the segment nodes by
// construction (logged before the first write), so a second request reads
// the cache. A CPC without its Bezier form is given one first.
#include "kernel/geometry/qcu.h"

#include "kernel/construct/cns.h"
#include "kernel/maths/spl.h"

namespace {

// Makes sure the curve's CPC has its Bezier form.
void ensure_bezier_form(PARACURVE_s* curve)
{
    if (curve == nullptr || curve->cpc == nullptr) return;
    if (DS_node_type(reinterpret_cast<node*>(curve->cpc)) != CPC_nt) return;
    if (curve->cpc->bezier == nullptr) SPL_cpc_ensure_bezier(curve->cpc);
}

}  // namespace

void QCU__paracurve_segment_box(box* out, PARACURVE_s* curve)
{
    ensure_bezier_form(curve);
    CNS_paracurve_box(out, curve);
}

double QCU__paracurve_segment_scale(PARACURVE_s* curve)
{
    ensure_bezier_form(curve);
    return CNS_paracurve_deriv_bound(curve);
}
