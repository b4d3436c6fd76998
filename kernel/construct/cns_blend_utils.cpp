// Spines and radii of pipe-like surfaces: the surfaces swept by a sphere
// along a curve (a cylinder along a line, a torus along a circle, a "PIPE"
// and a rolling-ball "BLENDED_EDGE" along their stored spines).
//
// Invariants: no node is changed here; the line or circle made for a
// cylinder or a torus is a temporary node of the current frame that the
// caller owns, while a pipe or blended edge hands back its own spine; a
// surface without a spine or a radius is reported (class 2) and answered
// with null or the null double, never unwound.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/maths/gds.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_BLEND_UTILS";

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
