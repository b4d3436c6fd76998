// Surface point checks: whether an svec's parameters give its point, and
// whether a bare point lies on a surface. The silhouette and intersection
// hvec checks call them directly; other modules run `GCH_check_svec` under
// the check trap.
//
// Invariants: points coincide within the calling thread's `RES_linear`,
// differences below `RES_small` counting as zero; parametric kinds are
// judged by parameterising and evaluating, every other kind by the
// coincidence test; guards 4, 12 and 13 are held only while their
// evaluation runs (through `GCH_guard_scope`, so they are clear on every way
// out), and a check entered while its guard is set passes untested.
#include "kernel/check/gch.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

namespace {

constexpr int guard_parameterise = 4;
constexpr int guard_coincidence = 12;
constexpr int guard_evaluate = 13;

bool is_null(double x) { return RES_equal_relative(x, NULL_DOUBLE); }

bool coincide(vector p, vector q)
{
    const vector d = MAT_snap_small_components(p - q);
    return dot(d, d) <= RES_linear_squared();
}

// The point evaluated at parameters found for it lies on it.
bool on_parametric_surface(vector point, node* surface)
{
    if (GCH_guard_is_set(guard_evaluate) || GCH_guard_is_set(guard_parameterise)) return true;
    GCH_guard_scope evaluating(guard_evaluate);
    GCH_guard_scope parameterising(guard_parameterise);
    svec at{};
    QCU_set_svec(&at, surface, point, NULL_DOUBLE, NULL_DOUBLE);
    if (QSU_parameterise_svec(&at) == 2) return false;
    svec evaluated{};
    if (QSU_svec_at_parms(&evaluated, nullptr, 0, 0, at.u, at.v, surface, false, false) == 1) return false;
    return coincide(evaluated.pvec, point);
}

bool on_other_surface(vector point, node* surface)
{
    if (GCH_guard_is_set(guard_coincidence)) return true;
    GCH_guard_scope guard(guard_coincidence);
    svec found{};
    return COI_pvec_surface(&found, point, surface);
}

}  // namespace

bool GCH_check_svec_parms(node* surface, double u, double v, vector point)
{
    const bool u_null = is_null(u), v_null = is_null(v);
    if (u_null && v_null) return true;
    if (u_null || v_null) {
        GCH__report(126, "Parameters $f, $f should be both null together on surface $p", u, v,
                    static_cast<const void*>(surface));
        return false;
    }
    if (GCH_guard_is_set(guard_evaluate)) return true;
    svec evaluated{};
    {
        GCH_guard_scope guard(guard_evaluate);
        QSU_svec_at_parms(&evaluated, nullptr, 0, 0, u, v, surface, false, false);
    }
    if (!vector_is_null(evaluated.pvec) && coincide(evaluated.pvec, point)) return true;
    GCH__report(126, "Parameters $f, $f do not correspond to pvec $v on surface $p", u, v, point,
                static_cast<const void*>(surface));
    return false;
}

bool GCH_check_pvec_on_surface(vector point, node* surface)
{
    const bool on_surface = QCU_hvec_surface_is_parametric(surface) ? on_parametric_surface(point, surface)
                                                                     : on_other_surface(point, surface);
    if (on_surface) return true;
    GCH__report(108, "Pvec $v does not lie on surface", point);
    return false;
}

bool GCH__svec(const svec* at)
{
    if (DS_node_type(at->surface) == SILH_SURF_nt) return true;
    if (is_null(at->u) && is_null(at->v)) return GCH_check_pvec_on_surface(at->pvec, at->surface);
    return GCH_check_svec_parms(at->surface, at->u, at->v, at->pvec);
}

bool GCH_check_svec(const svec* at)
{
    if (at != nullptr && GCH__svec(at)) return true;
    GCH__report(125, "Invalid svec $svec", static_cast<const void*>(at));
    return false;
}

bool GCH_check_svec_and_surface(const svec* at)
{
    if (at != nullptr && GCH__surface(at->surface) && GCH__svec(at)) return true;
    GCH__report(125, "Invalid svec $svec", static_cast<const void*>(at));
    return false;
}

bool GCH__surface(node*) { ERR_not_available_yet("GCH__surface"); }
