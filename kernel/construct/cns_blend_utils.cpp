// Spines and radii of pipe-like surfaces: the surfaces swept by a sphere
// along a curve (a cylinder along a line, a torus along a circle, a "PIPE"
// and a rolling-ball "BLENDED_EDGE" along their stored spines), and the
// B-curve that stands in for a blend's intersection-curve spine.
//
// Invariants: the spine and radius enquiries change no node; the line or
// circle made for a cylinder or a torus is a temporary node of the current
// frame that the caller owns, while a pipe or blended edge hands back its
// own spine; a surface without a spine or a radius is reported (class 2)
// and answered with null or the null double, never unwound.
// The only node written here is a BLENDED_EDGE's approximation cache
// (`approx_spine`, `approx_spine_ctol`): a permanent blend is logged before
// the write, an approximation it replaces is deleted with its dependents,
// and a stored approximation has the blend's permanence. The cache write
// takes no lock.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/construct/std.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_BLEND_UTILS";

// A stored tolerance at or below this counts as none.
constexpr double vanishing_ctol = 1.5987211554602254e-14;

}  // namespace

node* CNS_spine(node* surface)
{
    switch (DS_node_type(surface)) {
    case CYLINDER_nt: {
        const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(surface);
        return reinterpret_cast<node*>(GDS_create_line(cylinder->pvec, cylinder->axis, DS_temporary));
    }
    case TORUS_nt: {
        // A negative major radius (a lemon or apple torus) puts the tube
        // centres on the far side of the axis: the circle turns the same
        // way from the opposite x axis.
        const auto* torus = reinterpret_cast<const TORUS_s*>(surface);
        const vector x_axis = torus->major_radius < 0.0 ? -torus->x_axis : torus->x_axis;
        return reinterpret_cast<node*>(
            GDS_create_circle(torus->centre, torus->axis, std::fabs(torus->major_radius), DS_temporary, x_axis));
    }
    case PIPE_nt: return reinterpret_cast<const PIPE_s*>(surface)->spine;
    case BLENDED_EDGE_nt: return reinterpret_cast<const BLENDED_EDGE_s*>(surface)->spine;
    default:
        ERR_report(module_name, file_label, "CNS_spine", ERR_mild_internal, 0, "Spine for surface is not defined");
        return nullptr;
    }
}

double CNS_pipe_radius(node* surface)
{
    switch (DS_node_type(surface)) {
    case CYLINDER_nt: return reinterpret_cast<const CYLINDER_s*>(surface)->radius;
    case SPHERE_nt: return reinterpret_cast<const SPHERE_s*>(surface)->radius;
    case TORUS_nt: return reinterpret_cast<const TORUS_s*>(surface)->minor_radius;
    case PIPE_nt: return reinterpret_cast<const PIPE_s*>(surface)->radius;
    case BLENDED_EDGE_nt: return std::fabs(reinterpret_cast<const BLENDED_EDGE_s*>(surface)->range[0]);
    default:
        ERR_report(module_name, file_label, "CNS_pipe_radius", ERR_mild_internal, 0,
                   "Pipe radius for surface is not defined");
        return NULL_DOUBLE;
    }
}

node* CNS_approx_spine(node* surface, double tolerance, double* ctol)
{
    node* spine = CNS_spine(surface);
    *ctol = NULL_DOUBLE;
    BLENDED_EDGE_s* blend =
        DS_node_type(surface) == BLENDED_EDGE_nt ? reinterpret_cast<BLENDED_EDGE_s*>(surface) : nullptr;

    if (tolerance == NULL_DOUBLE) {
        if (blend == nullptr) return nullptr;
        const double stored = blend->approx_spine_ctol;
        if (stored != NULL_DOUBLE && std::fabs(stored) > vanishing_ctol) *ctol = stored;
        return blend->approx_spine;
    }
    if (blend != nullptr && blend->approx_spine != nullptr && blend->approx_spine_ctol != NULL_DOUBLE &&
        blend->approx_spine_ctol <= tolerance + RES_linear()) {
        *ctol = blend->approx_spine_ctol;
        return blend->approx_spine;
    }
    if (spine == nullptr) return nullptr;
    if (blend == nullptr || DS_node_type(spine) != INTERSECTION_nt) {
        *ctol = RES_linear();
        return spine;
    }

    const auto failed = [&]() -> node* {
        ERR_report(module_name, file_label, "CNS_approx_spine", ERR_mild_internal, 0,
                   "Failure to approximate spine of $node", surface);
        *ctol = NULL_DOUBLE;
        return nullptr;
    };
    CHART_s* chart = QCU_ensure_chart(reinterpret_cast<INTERSECTION_s*>(spine));
    if (chart == nullptr) return failed();
    const bool store = QCU_chart_chordal_error(chart, true) - RES_linear() > tolerance;
    const int permanence = store && DS_node_permanence(surface) == DS_permanent ? DS_permanent : DS_temporary;

    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, spine);
    node* made = nullptr;
    double met = tolerance;
    const int code = STD_convert_curve(&made, &met, &start, &end, tolerance, true, true, permanence, true);
    if ((code != 1 && code != 2) || made == nullptr || met == NULL_DOUBLE) {
        if (made != nullptr) GDS_delete_node(made);
        return failed();
    }
    *ctol = met;
    if (!store) return made;

    DS_log_if_old(surface);
    if (blend->approx_spine != nullptr) {
        ERR_report(module_name, file_label, "CNS_approx_spine", ERR_warning, 0,
                   "Substituting $=node for $=node: \nExisting ctol was $f, need $f", blend->approx_spine, made,
                   blend->approx_spine_ctol, tolerance);
        GDS_delete_node(blend->approx_spine);
    }
    if (permanence != DS_permanent) {
        // A cache of a temporary blend lives as long as the blend, not the
        // caller's frame.
        DS_reincarnate(made, 2, surface);
        GDS_reincarnate_dependents(made);
    }
    blend->approx_spine = made;
    blend->approx_spine_ctol = met;
    return made;
}
