// GCH_SPUN_FRAME: whether the profile of a spun surface lies where its x
// axis says.
//
// A set x axis puts the zero of the spin in the half-plane that runs from
// the axis through the x axis, and the profile in that half-plane: the
// evaluators turn the profile from there, and the parameterisers turn a
// point back into it before they find it on the profile. A profile off that
// half-plane (in another plane through the axis, or across the axis from
// the x axis) makes a surface whose points parameterise wrongly, so that
// its facets fold over or collapse.
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Points of the used piece of the profile tested besides its ends.
constexpr int inner_samples = 7;

bool is_null(double x) { return x == NULL_DOUBLE; }

}  // namespace

bool GCH__profile_in_x_axis_half_plane(node* surface)
{
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
    if (!CNS_spun_has_x_axis(spun)) return true;
    cvec start{}, end{};
    CNS_spun_profile_bcurve(&start, &end, spun);
    if (!GCH_check_bounded_curve(start, end)) return true;  // its own fault is reported

    const vector axis = MAT_normalise(spun->axis);
    const vector x_axis = MAT_normalise(spun->x_axis);
    const vector normal = cross(axis, x_axis);
    const auto in_half_plane = [&](const vector& p) {
        const vector d = p - spun->base;
        return std::fabs(dot(d, normal)) <= RES_linear() && dot(d, x_axis) >= -RES_linear();
    };
    bool inside = in_half_plane(start.pvec) && in_half_plane(end.pvec);
    if (inside && !is_null(start.t) && !is_null(end.t)) {
        for (int k = 1; k <= inner_samples && inside; ++k) {
            const double t = start.t + (end.t - start.t) * k / (inner_samples + 1);
            cvec point{};
            if (QCU_cvec_at_parm(&point, nullptr, 0, t, start.curve) != 4) inside = in_half_plane(point.pvec);
        }
    }
    if (inside) return true;
    GCH__report(115, "Profile off the half-plane of the x axis on spun surface: $node",
                static_cast<const void*>(surface));
    return false;
}
