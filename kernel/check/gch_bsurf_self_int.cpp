// Self-intersection of B-surfaces: whether a B-surface meets itself where
// its own parameterisation does not explain it (closed directions,
// collapsed sides). The test runs in stages, each only while the earlier
// ones found nothing: coincident corners of a boundary, a singular point
// where the first and last interior knot lines cross, then the search over
// the surface's subdivision tree and across its boundaries (not built yet:
// it fails with the not-available report).
//
// Invariants:
//  - the whole test runs with the calling thread's `RES_linear` at the
//    session linear precision, and the caller's value is back on every way
//    out, an unwind included;
//  - `self_int` is written 3, its data node logged first, whenever a
//    self-intersection is recorded; a test that could not run leaves it as
//    it was and answers "not checked", never "free".
#include "kernel/check/gch.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr int found_self_int = 0;
constexpr int no_self_int = 1;
constexpr int not_checked = 2;

// What the stages found so far.
struct self_int_search {
    B_SURFACE_s* surface;
    QSU_p_space_info space;
    bool found = false;
    bool untested = false;
    vector point = null_vector;
};

node* as_node(void* p) { return static_cast<node*>(p); }

void record_self_int(self_int_search& w, vector point)
{
    w.found = true;
    w.point = point;
    SURFACE_DATA_s* data = w.surface->data != nullptr ? w.surface->data : QSU_b_surf_init_data(w.surface);
    DS_log_if_old(as_node(data));
    data->self_int = 3;
}

// A boundary that is not collapsed but whose two end corners coincide.
void corner_stage(self_int_search& w)
{
    const QSU_p_space_info& s = w.space;
    vector corner[4];  // A (u_lo, v_lo), B (u_hi, v_lo), C (u_lo, v_hi), D (u_hi, v_hi)
    const double u[4] = {s.u.low, s.u.high, s.u.low, s.u.high};
    const double v[4] = {s.v.low, s.v.low, s.v.high, s.v.high};
    for (int k = 0; k < 4; ++k) {
        svec at{};
        if (QSU_svec_at_parms(&at, nullptr, 0, 0, u[k], v[k], as_node(w.surface), false, false) != 0) {
            w.untested = true;
            return;
        }
        corner[k] = at.pvec;
    }
    const struct {
        int end_class;
        int first, second;
    } boundaries[] = {{s.v_start, 0, 1}, {s.v_end, 2, 3}, {s.u_start, 0, 2}, {s.u_end, 1, 3}};
    for (const auto& b : boundaries) {
        if (b.end_class == QSU_degenerate) continue;
        // `RES_linear` is the session precision here.
        if (!GCH__points_coincide(corner[b.first], corner[b.second])) continue;
        record_self_int(w, corner[b.first]);
        return;
    }
}

// A singular point (the normal vanishes) where the first and last interior
// knot lines of each direction cross.
void knot_line_stage(self_int_search& w)
{
    const NURBS_SURF_s& n = *w.surface->nurbs;
    if (n.u_periodic || n.v_periodic) return;
    const int iu0 = BGE_knot_index_from_start(n.u_degree + 1, n.n_u_knots, n.u_knot_mult->mult) + 1;
    const int iu1 = BGE_knot_index_from_end(n.u_degree + 1, n.n_u_knots, n.u_knot_mult->mult) - 1;
    const int iv0 = BGE_knot_index_from_start(n.v_degree + 1, n.n_v_knots, n.v_knot_mult->mult) + 1;
    const int iv1 = BGE_knot_index_from_end(n.v_degree + 1, n.n_v_knots, n.v_knot_mult->mult) - 1;
    if (!(iu1 > iu0) || !(iv1 > iv0)) return;
    const double us[2] = {n.u_knots->knots[iu0], n.u_knots->knots[iu1]};
    const double vs[2] = {n.v_knots->knots[iv0], n.v_knots->knots[iv1]};
    for (const double u : us) {
        for (const double v : vs) {
            svec at{};
            vector derivatives[4];
            if (QSU_svec_at_parms(&at, derivatives, 1, 1, u, v, as_node(w.surface), false, false) != 0) {
                w.untested = true;
                continue;
            }
            vector d1{}, d2{};
            double k1 = 0.0, k2 = 0.0;
            if (QSU_curvatures(&d1, &d2, &k1, &k2, &at, false) != 3) continue;
            record_self_int(w, at.pvec);
            return;
        }
    }
}

// The search over the surface's subdivision tree and across its boundaries.
void subdivision_stage(self_int_search&) { ERR_not_available_yet("gch_bsurf_self_intersect"); }

}  // namespace

int GCH_check_bsurf_self_int(vector* point, node* surface)
{
    self_int_search w{reinterpret_cast<B_SURFACE_s*>(surface), {}};
    QSU_p_space_data(&w.space, surface);
    const RES_linear_scope session_precision(RES_session_linear());
    if (!session_precision.accepted()) return not_checked;

    if (!w.space.u_closed && !w.space.v_closed) corner_stage(w);
    if (!w.found) knot_line_stage(w);
    if (!w.found) subdivision_stage(w);

    if (point != nullptr) *point = w.point;
    if (w.found) return found_self_int;
    return w.untested ? not_checked : no_self_int;
}
