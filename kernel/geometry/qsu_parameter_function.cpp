// The surface evaluator and parameteriser: the one entry through which the
// kernel evaluates any surface at (u, v), its handed variant for one-sided
// evaluation at parameter lines, and the entry that finds the parameters of
// a point on a surface.
//
// Both switch on the surface's node type and leave the kind's work to the
// kind's evaluator or parameteriser. The evaluator fixes the derivative
// layout shared with every kind, turns the kind's answer into the common
// status, and keeps the svec either filled (statuses 0, 3) or emptied (1,
// 2). It allocates nothing and registers no handler: a kind's unwinding
// failure passes through unchanged.
#include "kernel/geometry/qsu.h"

#include "kernel/geometry/qcu.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/res.h"

#include <algorithm>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_PARAMETER_FUNCTION";

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

void empty_svec(svec* s)
{
    s->surface = nullptr;
    s->pvec = null_vector;
    s->u = NULL_DOUBLE;
    s->v = NULL_DOUBLE;
}

// Steps common to both evaluators: false (status 1, nothing written) for a
// null parameter; unwinds on an unequal triangular request; the point-only
// request becomes -1, -1.
bool check_request(const char* routine, int& n_u, int& n_v, double u, double v, bool triangular)
{
    if (u == NULL_DOUBLE || v == NULL_DOUBLE) {
        ERR_report(module_name, file_label, routine, ERR_mild_interface, 0, "null parameters: $f $f", u, v);
        return false;
    }
    if (triangular && n_u != n_v)
        ERR_report(module_name, file_label, routine, ERR_severe, 0,
                   "cannot request triangular derivative matrix of unequal sides($d,$d)", n_u, n_v);
    if (n_u == 0 && n_v == 0) n_u = n_v = -1;
    return true;
}

// True when an entry of order up to 2 in each direction is the null vector.
bool has_missing_entries(const vector* derivatives, int n_u, int n_v, bool triangular)
{
    int place = 0;
    for (int j = 0; j <= n_v; ++j) {
        const int last_i = triangular ? n_u - j : n_u;
        for (int i = 0; i <= last_i; ++i, ++place)
            if (i <= 2 && j <= 2 && vector_is_null(derivatives[place])) return true;
    }
    return false;
}


// Dispatches to the kind's evaluator; u and v are updated where the kind
// normalises them. Status 1 for kinds without an evaluator.
vector dispatch(int& status, vector* derivatives, int n_u, int n_v, double& u, double& v, node* surface,
                bool triangular, bool handed, bool hand_u, bool hand_v)
{
    vector point = null_vector;
    status = 1;
    switch (type_of(surface)) {
    case PLANE_nt:
        QSU__svec_at_parms_plane(&point, &status, derivatives, u, v, n_u, n_v,
                                 reinterpret_cast<PLANE_s*>(surface), triangular);
        break;
    case CYLINDER_nt:
        QSU__svec_at_parms_cylinder(&point, &status, derivatives, &u, &v, n_u, n_v,
                                    reinterpret_cast<CYLINDER_s*>(surface), triangular);
        break;
    case CONE_nt:
        QSU__svec_at_parms_cone(&point, &status, derivatives, &u, &v, n_u, n_v, reinterpret_cast<CONE_s*>(surface),
                                triangular);
        break;
    case SPHERE_nt:
        QSU__svec_at_parms_sphere(&point, &status, derivatives, &u, &v, n_u, n_v,
                                  reinterpret_cast<SPHERE_s*>(surface), triangular);
        break;
    case TORUS_nt:
        QSU__svec_at_parms_torus(&point, &status, derivatives, &u, &v, n_u, n_v,
                                 reinterpret_cast<TORUS_s*>(surface), triangular);
        break;
    case B_SURFACE_nt:
        QSU__svec_at_parms_b_surface(&point, &status, derivatives, n_u, n_v, u, v,
                                     reinterpret_cast<B_SURFACE_s*>(surface), triangular, handed, hand_u, hand_v);
        break;
    case BLENDED_EDGE_nt: {
        if (!QSU_pull_parms_into_range(&u, &v, surface)) break;
        cvec spine_point{};
        QSU__svec_at_parms_blded_edge(&point, &status, derivatives, &spine_point, n_u, n_v, u, v, surface,
                                      triangular);
        break;
    }
    case OFFSET_SURF_nt: {
        auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
        const int under = type_of(offset->surface);
        if ((under == SWEPT_SURF_nt || under == SPUN_SURF_nt || under == CPS_nt) &&
            !QSU_pull_parms_into_range(&u, &v, surface))
            break;
        QSU__svec_at_parms_offset(&point, &status, derivatives, n_u, n_v, u, v, offset, triangular);
        break;
    }
    case PARASURF_nt:
        QSU__svec_at_parms_cps(&point, &status, derivatives, n_u, n_v, u, v, surface, triangular, true, true);
        break;
    case CPS_nt:
        if (!QSU_pull_parms_into_range(&u, &v, surface)) break;
        QSU__svec_at_parms_cps(&point, &status, derivatives, n_u, n_v, u, v, surface, triangular, true, true);
        break;
    case SWEPT_SURF_nt:
        QSU__svec_at_parms_swept(&point, &status, derivatives, &u, &v, n_u, n_v,
                                 reinterpret_cast<SWEPT_SURF_s*>(surface), triangular);
        break;
    case SPUN_SURF_nt:
        QSU__svec_at_parms_spun(&point, &status, derivatives, &u, &v, n_u, n_v,
                                reinterpret_cast<SPUN_SURF_s*>(surface), triangular);
        break;
    case PE_SURF_nt:
        QSU__svec_at_parms_pe(&point, &status, derivatives, n_u, n_v, u, v, reinterpret_cast<PE_SURF_s*>(surface),
                              triangular);
        break;
    default: break;
    }
    return point;
}

// A square request of an offset that is to be completed: the offset is
// evaluated as a triangular request of the larger order (at most 3) and its
// entries spread into the square layout; the rest are null for the
// completion to fill.
vector offset_into_square(int& status, vector* derivatives, int n_u, int n_v, double& u, double& v, node* surface)
{
    const int n = std::min(std::max(n_u, n_v), 3);
    vector triangle[10];
    const vector point = dispatch(status, triangle, n, n, u, v, surface, true, false, true, true);
    if (status == 1) return point;
    for (int k = 0; k < (n_u + 1) * (n_v + 1); ++k) derivatives[k] = null_vector;
    int place = 0;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n - j; ++i, ++place)
            if (i <= n_u && j <= n_v) derivatives[j * (n_u + 1) + i] = triangle[place];
    return point;
}

}  // namespace

int QSU_svec_at_parms(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                      bool triangular, bool complete)
{
    if (!check_request("QSU_svec_at_parms", n_u, n_v, u, v, triangular)) return 1;
    int status = 1;
    vector point = null_vector;
    if (complete && !triangular && n_u + n_v > 3 && derivatives != nullptr && type_of(surface) == OFFSET_SURF_nt)
        point = offset_into_square(status, derivatives, n_u, n_v, u, v, surface);
    else
        point = dispatch(status, derivatives, n_u, n_v, u, v, surface, triangular, false, true, true);
    if (status == 0 || status == 3)
        QCU_set_svec(out, surface, point, u, v);
    else
        empty_svec(out);
    if (derivatives != nullptr && status != 1) derivatives[0] = point;
    if (status == 0 && complete && n_u > 0 && n_v > 0 && derivatives != nullptr &&
        has_missing_entries(derivatives, n_u, n_v, triangular))
        QSU_complete_derivs(derivatives, n_u, n_v, u, v, surface, triangular);
    return status;
}

int QSU_handed_svec_at_parms(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                             bool triangular, bool hand_u, bool hand_v)
{
    if (!check_request("QSU_handed_svec_at_parms", n_u, n_v, u, v, triangular)) return 1;
    int status = 1;
    vector point = null_vector;
    switch (type_of(surface)) {
    case PARASURF_nt:
    case CPS_nt:
        QSU__svec_at_parms_cps(&point, &status, derivatives, n_u, n_v, u, v, surface, triangular, hand_u, hand_v);
        break;
    case B_SURFACE_nt: {
        double eu = u, ev = v;
        point = dispatch(status, derivatives, n_u, n_v, eu, ev, surface, triangular, true, hand_u, hand_v);
        break;
    }
    default: {
        svec inner{};
        const int m_u = n_u < 0 ? 0 : n_u;
        const int m_v = n_v < 0 ? 0 : n_v;
        status = QSU_svec_at_parms(&inner, derivatives, m_u, m_v, u, v, surface, triangular, false);
        point = (status == 0 || status == 3) ? inner.pvec
                : (derivatives != nullptr && status == 2) ? derivatives[0]
                                                           : null_vector;
        break;
    }
    }
    if (status == 0 || status == 3)
        QCU_set_svec(out, surface, point, u, v);
    else
        empty_svec(out);
    if (derivatives != nullptr && status != 1) derivatives[0] = point;
    return status;
}

bool QSU_pull_parms_into_range(double* u, double* v, node* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    if (u != nullptr && space.u_start == QSU_periodic &&
        !RES_pull_parm_into_zeroth(*u, space.u.low, space.u.high - space.u.low))
        return false;
    if (v != nullptr && space.v_start == QSU_periodic &&
        !RES_pull_parm_into_zeroth(*v, space.v.low, space.v.high - space.v.low))
        return false;
    return true;
}

namespace {

// p within [low - eps, high + eps]; a null bound is open on its side.
bool within(double p, interval range)
{
    const double eps = RES_angular();
    if (range.high != NULL_DOUBLE && p > range.high + eps) return false;
    if (range.low != NULL_DOUBLE && p < range.low - eps) return false;
    return true;
}

}  // namespace

bool QSU_parms_within_range(double u, double v, node* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    if (space.u_start != QSU_periodic && !within(u, space.u)) return false;
    if (space.v_start != QSU_periodic && !within(v, space.v)) return false;
    return true;
}

bool QSU_is_simple_surface(node* surface, int n_u, int n_v)
{
    switch (type_of(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt: return true;
    case B_SURFACE_nt: {
        if (n_u * n_v > 81) return false;
        const auto* b = reinterpret_cast<const B_SURFACE_s*>(surface);
        return b->nurbs != nullptr && BSU_small_evaluation(b->nurbs, n_u, n_v);
    }
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// Parameterisation
// ---------------------------------------------------------------------------

int QSU_parameterise_svec(svec* s)
{
    if (s->u == NULL_DOUBLE || s->v == NULL_DOUBLE) return QSU__parameterise_svec_by_type(s, NULL_DOUBLE, NULL_DOUBLE);
    if (type_of(s->surface) == BLENDED_EDGE_nt) return QSU__check_blend_parms(s);
    return 0;
}

int QSU_parameterise_svec_near(svec* s, double u_guess, double v_guess)
{
    if (s->u == NULL_DOUBLE || s->v == NULL_DOUBLE) return QSU__parameterise_svec_by_type(s, u_guess, v_guess);
    if (type_of(s->surface) == BLENDED_EDGE_nt) return QSU__check_blend_parms(s);
    return 0;
}

int QSU__parameterise_svec_by_type(svec* s, double u_guess, double v_guess)
{
    switch (type_of(s->surface)) {
    case PLANE_nt: return QSU__parameterise_plane(s);
    case CYLINDER_nt: return QSU__parameterise_cylinder(s);
    case CONE_nt: return QSU__parameterise_cone(s);
    case SPHERE_nt: return QSU__parameterise_sphere(s);
    case TORUS_nt: return QSU__parameterise_torus(s);
    case B_SURFACE_nt: return QSU__parameterise_b_surface(s, u_guess, v_guess);
    case BLENDED_EDGE_nt: return QSU__parameterise_blded_edge(s);
    case OFFSET_SURF_nt: return QSU__parameterise_offset(s, u_guess, v_guess);
    case PARASURF_nt:
    case CPS_nt: return QSU__parameterise_cps(s);
    case SWEPT_SURF_nt: return QSU__parameterise_swept_surf(s, u_guess, v_guess);
    case SPUN_SURF_nt: return QSU__parameterise_spun_surf(s, u_guess, v_guess);
    case PE_SURF_nt: return QSU__parameterise_pe(s);
    default: return 2;
    }
}
