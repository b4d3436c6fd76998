// SIL_APPROX: the kernel-wide silhouette algorithm and the faceted
// approximations it calls for.
//
// The algorithm is one kernel-wide integer: 0 (no approximation) until the
// module's start sets 2 (facets); `SIL_control_algorithm` changes it and
// never lets it become the retired 1. Under algorithm 2 the approximation of
// a surface is a facet net whose facets are coloured "moonlight" (hidden)
// or "sunlight" (visible) by the rendering module; a point takes the side of
// the facet it lies in. Invariants:
// - an enquiry never changes the net; the visibility enquiry leaves the
//   caller's svec parameterised;
// - approximation data is freed with what it holds, whatever the algorithm.
#include "kernel/facet/sil.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/facet/fct.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcs.h"
#include "kernel/maths/gtr.h"
#include "kernel/solve/rel.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "SIL_APPROX";

// Bounds the walk round a vertex of a net that is not closed about it.
constexpr int vertex_ring_cap = 1 << 20;

int algorithm = 0;

// The colour a point takes from the facets it touches: "moonlight" and
// "sunlight" replace what was taken before, "twilight" is taken only first.
struct facet_colours {
    int taken = -1;

    void examine(const fct_facet* facet)
    {
        if (facet == nullptr) return;
        if (facet->colour == FCT_moonlight || facet->colour == FCT_sunlight) taken = facet->colour;
        else if (facet->colour == FCT_twilight && taken < 0) taken = facet->colour;
    }

    int visibility() const
    {
        if (taken == FCT_moonlight) return SIL_svec_hidden;
        if (taken == FCT_sunlight) return SIL_svec_visible;
        return SIL_svec_undecided;
    }
};

// Every facet round the head vertex of h: forward round the vertex from h,
// and, where the net has a border there, backward from h as well.
void examine_round_vertex(facet_colours* colours, fct_halfedge* h)
{
    fct_halfedge* g = h;
    int steps = 0;
    do {
        colours->examine(g->loop->facet);
        g = g->forward->other;
    } while (g != nullptr && g != h && ++steps < vertex_ring_cap);
    if (g != nullptr) return;
    for (g = h->other != nullptr ? h->other->backward : nullptr; g != nullptr && ++steps < vertex_ring_cap;
         g = g->other != nullptr ? g->other->backward : nullptr)
        colours->examine(g->loop->facet);
}

// The parameter brought into the box when it lies outside by more than the
// angular precision: by whole periods when the direction is periodic, else
// onto the nearer end. A net without a box leaves it alone.
double into_box(double parm, interval box, double period)
{
    if (interval_is_null(box)) return parm;
    const double tolerance = RES_angular();
    if (parm >= box.low - tolerance && parm <= box.high + tolerance) return parm;
    if (period != NULL_DOUBLE && period > 0.0) return FCT_parm_into_period(&parm, box.low, period);
    return parm < box.low ? box.low : box.high;
}

bool surface_is_approximated(int type)
{
    return type == BLENDED_EDGE_nt || type == OFFSET_SURF_nt || type == SPUN_SURF_nt || type == PE_SURF_nt ||
           type == B_SURFACE_nt;
}

}  // namespace

void SIL_control_algorithm(int requested)
{
    if (requested == SIL_retired_algorithm) {
        ERR_report("SIL", file_label, "SIL_control_algorithm", ERR_mild_interface, 0,
                   "V6.0 approximate method no longer supported: try V6.0 or V6.1");
        return;
    }
    algorithm = requested;
}

int SIL_approx_method_of_surface(node* surface)
{
    if (surface == nullptr || !surface_is_approximated(DS_node_type(surface))) return 0;
    return algorithm;
}

bool SIL_approx_tolerance(node* surface, double* tolerance)
{
    const int method = SIL_approx_method_of_surface(surface);
    if (method == SIL_facet_algorithm) {
        if (tolerance != nullptr) *tolerance = SIL_approx_chord_tolerance;
        return true;
    }
    if (method == 0 && tolerance != nullptr) *tolerance = 0.0;
    return false;
}

int SIL_approx_svec_visibility(svec* point, fct_net* approximation)
{
    if (algorithm != SIL_facet_algorithm) {
        ERR_report("SIL", file_label, "SIL_approx_svec_visibility", ERR_mild_internal, 0,
                   "Shouldn't be in here with current algorithm selection");
        return SIL_svec_undecided;
    }
    // The caller's svec keeps the parameters found, as any parameterised svec.
    QSU_parameterise_svec(point);
    // Both parameters are needed to place the point among the facets.
    if (point->u == NULL_DOUBLE || point->v == NULL_DOUBLE) {
        ERR_report("SIL", file_label, "SIL_approx_svec_visibility", ERR_warning, 0,
                   "Failed to parameterise svec on underlying surface");
        return SIL_svec_undecided;
    }
    const double u = into_box(point->u, approximation->uu, approximation->u_period);
    const double v = into_box(point->v, approximation->vv, approximation->v_period);

    fct_fvec at = FCT_null_fvec();
    if (!FCT_fvec_at_parms(&at, u, v, approximation->surface, false)) return SIL_svec_undecided;
    void* what = nullptr;
    const fct_where where = FCT__pspace_point_in_net(&what, &at, approximation, nullptr);
    facet_colours colours;
    switch (where) {
    case FCT_inside_facet:
        colours.examine(static_cast<fct_facet*>(what));
        break;
    case FCT_on_edge: {
        auto* h = static_cast<fct_halfedge*>(what);
        colours.examine(h->loop->facet);
        if (h->other != nullptr) colours.examine(h->other->loop->facet);
        break;
    }
    case FCT_at_vertex:
        examine_round_vertex(&colours, static_cast<fct_halfedge*>(what));
        break;
    default:
        ERR_report("SIL", file_label, "SIL_approx_svec_visibility", ERR_mild_internal, 0,
                   "Wasn't expecting fvec to be $fct_where", static_cast<int>(where));
        break;
    }
    return colours.visibility();
}

void SIL_delete_approx_surf_data(SIL_approx_surf_data* data)
{
    if (data == nullptr) return;
    if (algorithm == SIL_retired_algorithm) {
        if (data->surface != nullptr && DS_node_permanence(data->surface) == DS_temporary)
            GDS_delete_node(data->surface);
    } else if (algorithm == SIL_facet_algorithm) {
        if (data->net != nullptr) FCT_free_net(nullptr, data->net);
    } else {
        ERR_report("SIL", file_label, "SIL_delete_approx_surf_data", ERR_mild_internal, 0,
                   "Shouldn't be in here with current algorithm selection");
    }
    DS_free(data);
}

void SIL_svec_of_ren_cvec(svec* out, const ren_cvec* point, node* surface, node* transform)
{
    const auto* frame = reinterpret_cast<const TRANSFORM_s*>(transform);
    const int type = DS_node_type(surface);
    const bool simple_surface = type >= PLANE_nt && type <= TORUS_nt;
    node* curve = point->curve->start.curve;
    bool silhouette_on_pipe = false;
    if (DS_node_type(curve) == SILHOUETTE_nt) {
        const node* carrier = reinterpret_cast<const SILHOUETTE_s*>(curve)->surface;
        silhouette_on_pipe = carrier != nullptr && DS_node_type(carrier) == PIPE_nt;
    }

    vector p = point->pvec;
    if (frame != nullptr) MAT_inverse_transform_point(p, frame);
    if (!simple_surface && !silhouette_on_pipe) {
        cvec exact{};
        REN_exact_cvec(&exact, point, -1);
        if (point->curve->transform == nullptr && frame != nullptr) MAT_inverse_transform_point(exact.pvec, frame);
        if (QCS_svec_from_cvec(out, surface, &exact) != 2) return;
    } else {
        REL_su_est_s estimate{};
        int status = 0;
        if (REL_est_parms_on_surface(&estimate, surface, p, 0, NULL_DOUBLE) != nullptr &&
            REL_to_surface(out, &status, REL_orthogonal, &estimate))
            return;
    }
    *out = svec{surface, p, NULL_DOUBLE, NULL_DOUBLE};
}
