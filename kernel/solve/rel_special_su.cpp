// REL_SPECIAL_SU: moving a point onto a surface, and sorting surfaces by
// how they are relaxed.
//
// `REL_to_surface` answers planes, cylinders, cones and spheres in closed
// form, tori from the stationary points of the distance, implicit and
// generated surfaces through their special relaxations and every other
// surface (B-surfaces first among them) through the general solver on the
// two surface parameters. Invariants:
// - a false answer always comes with a failure code written;
// - a B-surface result keeps its point; its parameters are pulled onto the
//   extended parameter box only where the surface still passes through the
//   point there (within the session's precision);
// - the torus candidates are work memory, freed on every path.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_SPECIAL_SU";

bool implicit_type(int type) { return (type >= PLANE_nt && type <= BLEND_BOUND_nt) || type == SILH_SURF_nt; }

bool generated_type(int type) { return type == SWEPT_SURF_nt || type == SPUN_SURF_nt; }

node* underlying_of(node* offset) { return reinterpret_cast<node*>(reinterpret_cast<OFFSET_SURF_s*>(offset)->surface); }

double gap_squared(vector a, vector b)
{
    vector d = a - b;
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return dot(d, d);
}

// Moves a parameter that lies beyond the interval by more than the angular
// precision onto the end it passed; whether it moved.
bool pulled_onto(double* value, interval range)
{
    if (!(range.high == NULL_DOUBLE) && *value > range.high + RES_angular()) {
        *value = range.high;
        return true;
    }
    if (!(range.low == NULL_DOUBLE) && *value < range.low - RES_angular()) {
        *value = range.low;
        return true;
    }
    return false;
}

void pull_onto_extended_range(svec* result)
{
    interval u_range, v_range;
    QSU_extended_p_range(&u_range, &v_range, result->surface);
    double u = result->u, v = result->v;
    if ((u == NULL_DOUBLE) || (v == NULL_DOUBLE)) return;
    const bool moved_u = pulled_onto(&u, u_range);
    const bool moved_v = pulled_onto(&v, v_range);
    if (!moved_u && !moved_v) return;
    svec there{};
    if (QSU_svec_at_parms(&there, nullptr, 0, 0, u, v, result->surface, false, false) != 0) return;
    const double session = RES_session_linear();
    if (gap_squared(there.pvec, result->pvec) > session * session) return;
    result->u = u;
    result->v = v;
}

// The nearest of the torus' minima and singular minima.
bool choose_on_torus(svec* result, int* code, const REL_su_est_s* record)
{
    QSU_analytic_list minima{}, singular{};
    QSU_analytic_distance(&minima, nullptr, &singular, nullptr, record->relax_pvec, record->surface);
    struct candidate_list {
        QSU_analytic_list* list;
        bool second;
    } lists[] = {{&minima, false}, {&singular, true}};

    double best = NULL_DOUBLE;
    int count = 0;
    const svec* chosen = nullptr;
    int chosen_tag = 0;
    const double tolerance = RES_linear();
    for (const auto& l : lists) {
        bool taken_from_this_list = false;
        for (int i = 0; i < l.list->count && i < 2; ++i) {
            const svec* s = l.list->entries[i];
            if (s == nullptr) continue;
            const vector d = record->relax_pvec - s->pvec;
            const double distance = std::sqrt(dot(d, d));
            if (chosen == nullptr) {
                best = distance, count = 1, chosen = s, chosen_tag = l.list->tags[i];
                taken_from_this_list = true;
                continue;
            }
            if (l.second && !taken_from_this_list && std::fabs(distance - best) <= tolerance) {
                ++count;
                continue;
            }
            if (distance < best) {
                count = best - distance > tolerance ? 1 : count + 1;
                best = distance, chosen = s, chosen_tag = l.list->tags[i];
                taken_from_this_list = true;
            }
        }
    }
    bool found = false;
    if (chosen == nullptr) {
        *code = REL_su_fail;
    } else {
        *result = *chosen;
        result->surface = record->surface;
        *code = count == 1 && chosen_tag == 0 ? REL_su_converged_normally : REL_su_soln_not_unique;
        found = true;
    }
    for (const auto& l : lists)
        for (int i = 0; i < l.list->count && i < 2; ++i)
            if (l.list->entries[i] != nullptr) DS_free(l.list->entries[i]);
    return found;
}

}  // namespace

bool REL_surface_is_implicit(node* surface)
{
    if (surface == nullptr) return false;
    const int type = DS_node_type(surface);
    if (type == OFFSET_SURF_nt) {
        node* under = underlying_of(surface);
        return under != nullptr && implicit_type(DS_node_type(under));
    }
    return implicit_type(type);
}

bool REL_surface_is_generated(node* surface)
{
    if (surface == nullptr) return false;
    const int type = DS_node_type(surface);
    if (type == OFFSET_SURF_nt) {
        node* under = underlying_of(surface);
        return under != nullptr && generated_type(DS_node_type(under));
    }
    return generated_type(type);
}

bool REL_to_surface(svec* out, int* code, int control, REL_su_est_s* record)
{
    if (record == nullptr) {
        ERR_report("REL", file_label, "REL_to_surface", ERR_mild_internal, 0, "trying to get estimates from stack");
        *code = REL_su_fail;
        return false;
    }
    node* surface = record->surface;
    bool found = false;
    if (record->solution) {
        QCU_set_svec(out, surface, record->estimate_pvec, record->parms[0], record->parms[1]);
        *code = REL_su_converged_normally;
        found = true;
    } else {
        const vector p = record->relax_pvec;
        switch (surface == nullptr ? 1 : DS_node_type(surface)) {
        case PLANE_nt: {
            const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
            QCU_set_svec(out, surface, MAT_line_foot_of_point(p, plane->pvec, plane->normal), NULL_DOUBLE,
                         NULL_DOUBLE);
            *code = REL_su_converged_normally;
            return true;
        }
        case CYLINDER_nt:
        case CONE_nt:
        case SPHERE_nt: {
            vector point = null_vector;
            const int type = DS_node_type(surface);
            if (type == CYLINDER_nt)
                REL__cl_pvec_on_cylinder(&point, code, p, reinterpret_cast<const CYLINDER_s*>(surface), RES_linear());
            else if (type == CONE_nt)
                REL__cl_pvec_on_cone(&point, code, p, reinterpret_cast<const CONE_s*>(surface), RES_linear());
            else
                REL__cl_pvec_on_sphere(&point, code, p, reinterpret_cast<const SPHERE_s*>(surface), RES_linear());
            QCU_set_svec(out, surface, point, NULL_DOUBLE, NULL_DOUBLE);
            return true;
        }
        case TORUS_nt: return choose_on_torus(out, code, record);
        case B_SURFACE_nt: found = REL__gen_su(out, code, control, nullptr, record); break;
        default:
            if (REL_surface_is_implicit(surface))
                return REL__to_implicit_surf(out, code, surface, p, control);
            if (REL_surface_is_generated(surface))
                return REL__to_gen_surf(out, code, surface, p, record->parms[0], record->parms[1], control);
            return REL__gen_su(out, code, control, nullptr, record);
        }
    }
    if (found && surface != nullptr && DS_node_type(surface) == B_SURFACE_nt) pull_onto_extended_range(out);
    return found;
}
