// A knot inserted into the B-spline form of a composite parametric curve:
// the form is unpacked into work copies, the knot inserted there, and a new
// "BSPLINE_CURVE" of the curve's permanence put in place of the old one.
// The curve's shape does not change; the work copies are freed on every way
// out, an unwind included.
#include "kernel/facet/cpc.h"

#include "kernel/maths/gds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/spl.h"

namespace {

struct work_copies {
    SPL_vertex_array va;
    SPL_knot_array ka;
    int order = 0;
    ~work_copies()
    {
        if (va.vertices != nullptr) DS_free(va.vertices);
        if (ka.knots != nullptr) DS_free(ka.knots);
    }
};

}  // namespace

bool CPC_insert_knot(CPC_s* composite, double parameter, bool is_knot_value)
{
    SPL_cpc_ensure_bspline(composite);
    work_copies w;
    SPL_unpack_bspline(&w.va, &w.ka, &w.order, reinterpret_cast<node*>(composite));
    double t = is_knot_value ? parameter : SPL_knot_at_fraction(parameter, w.order, w.ka.knots, w.ka.n_knots);
    if (w.ka.periodic) t = SPL_snap_to_knot(&w.ka, w.order, t);
    SPL_insert_knot(&w.va, &w.ka, w.order, t);
    BSPLINE_CURVE_s* form = GDS_create_bspline_curve(w.va.dim, w.order, w.va.n_vertices, w.va.vertices, w.ka.knots,
                                                     w.ka.periodic, DS_node_permanence(composite));
    GDS_replace_bspline_curve(composite, form);
    GDS_change(reinterpret_cast<node*>(composite), GDS_change_rebuilt);
    return true;
}
