// Special pairs with a swept surface (its section moved along `sweep`): a
// surface that is itself an extrusion along the sweep (the crossings of a
// section give lines), a plane at right angles to the sweep (the section)
// or along it (lines), a sphere or torus clear of the swept surface, and a
// cone touching it along the generator that runs along the sweep. All
// other configurations go to the general method.
//
// Invariants: working curves and crossings live inside a temporary mark
// cleared on every way out; result curves are made outside it with the
// caller's node class. A "no intersection" answer rests on an exact
// distance, never on a field value that only has the right sign.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_crossings.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";

node* as_node(void* p) { return static_cast<node*>(p); }
SWEPT_SURF_s* swept_of(node* s) { return reinterpret_cast<SWEPT_SURF_s*>(s); }

vector unit_sweep(node* swept) { return MAT_normalise(swept_of(swept)->sweep); }

// The exact distance of the point from the surface; false when it cannot
// be had.
bool exact_distance(double* d, node* surface, vector point)
{
    char exact = 0;
    const int found = QSU_distance(&exact, d, nullptr, nullptr, surface, point, 0, NULL_DOUBLE);
    return found != 3 && exact != 0 && *d != NULL_DOUBLE;
}

bool sphere_clear_of_surface(node* sphere, node* other)
{
    const auto* s = reinterpret_cast<SPHERE_s*>(sphere);
    double d = 0.0;
    return exact_distance(&d, other, s->centre) && std::fabs(d) - s->radius > RES_linear();
}

bool torus_clear_of_surface(node* torus, node* other)
{
    const auto* t = reinterpret_cast<TORUS_s*>(torus);
    double d = 0.0;
    return exact_distance(&d, other, t->centre) &&
           std::fabs(d) - std::fabs(t->major_radius) - t->minor_radius > RES_linear();
}

bool normal_at(vector* normal, node* surface, vector point)
{
    svec at{surface, point, NULL_DOUBLE, NULL_DOUBLE};
    return QSU_normal(normal, &at, true) == 0 && !vector_is_null(*normal);
}

// The general method with a record of known terminators on the stack.
int general_with_record(ISS_lists* lists, ISS_stack* stack, node* a, node* b, box bx, int storage, int flag,
                        int state)
{
    ISS_given_data record{static_cast<unsigned char>(flag), state, nullptr, nullptr};
    return ISS__handlers_general(lists, stack, a, b, bx, &record, storage);
}

// A surface A extruded along `direction` against the swept surface.
int ISS__extrusion_swept(bool* handled, ISS_lists* lists, ISS_stack* stack, node* a, node* swept, vector direction,
                         int flag, box b, int storage)
{
    *handled = false;
    if (!ISS__directions_parallel(direction, swept_of(swept)->sweep)) {
        if (!ISS_side_of_sphere_or_torus(a, swept)) return ISS_code_not_found;
        *handled = true;
        return ISS_code_none;
    }
    *handled = true;
    return ISS__parallel_sweeps(lists, stack, a, swept, flag, b, storage);
}

// A planar surface against the swept surface: only a sphere or torus clear
// of it is solved here (never, since a planar surface is neither).
int planar_sf_with_swept(bool* handled, node* a, node* swept)
{
    *handled = false;
    vector normal{};
    if (DS_node_type(a) == PLANE_nt) {
        normal = reinterpret_cast<PLANE_s*>(a)->normal;
    } else {
        svec any{};
        if (QSU_any_svec(&any, a) != 0 || QSU_normal(&normal, &any, false) != 0) return ISS_code_failure;
    }
    if (CNS_sweep_normal_to_profile(swept_of(swept)))
        ERR_report(module_name, "ISS_SURFACE_SWEPT", "planar_sf_with_swept", ERR_warning, 0,
                   "Special case swept surf X planar (pe/swept) surf removed");
    if (ISS_side_of_sphere_or_torus(a, swept)) {
        *handled = true;
        return ISS_code_none;
    }
    return ISS_code_not_found;
}

// The section of the swept surface in the plane at right angles to its
// sweep.
int swept_sf_section_result(ISS_lists* lists, node* plane, node* swept, int storage)
{
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    const vector s = swept_of(swept)->sweep;
    const double s_length = std::sqrt(dot(s, s));
    cvec any{};
    QCU_any_cvec(&any, swept_of(swept)->section);
    const double v = dot(p->pvec - any.pvec, s) / (s_length * s_length);
    bounded_curve section{};
    if (QCS_parameter_curve(&section, swept, 1, v, NULL_DOUBLE, NULL_DOUBLE, storage, nullptr, nullptr) != 0 ||
        section.start == nullptr)
        return ISS_code_failure;
    node* curve = section.start->curve;
    if (dot(p->normal, s) <= 0.0) GDS_flip_sense(curve);
    if (ISS__sense(swept_of(swept)->section) == '-') {
        ERR_report(module_name, "ISS_PLANE_SWEPT_SF", "swept_sf_section_result", ERR_warning, 0,
                   "Section curve expected to be positive; force it to be so");
        GDS_flip_sense(curve);
    }
    ISS_append_results(lists, curve);
    return ISS_code_curves;
}

// A plane running along the sweep: lines along the sweep through the
// crossings of its trace with the section.
int ISS__plane_along_sweep(ISS_lists* lists, ISS_stack* stack, node* plane, node* swept, box b, int storage)
{
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    const vector s = unit_sweep(swept);
    crossing_copies copies;
    const int answer = [&] {
        DS_temp_scope mark;
        cvec any{};
        QCU_any_cvec(&any, swept_of(swept)->section);
        // The foot of the section point on the plane's line along the
        // sweep: in the plane, and level with the section.
        const vector foot = MAT_line_foot_of_point(p->pvec, any.pvec, s);
        node* trace = as_node(GDS_create_line(foot, MAT_normalise(cross(p->normal, s)), DS_temporary));
        node* holder = as_node(GDS_create_plane(foot, s, DS_temporary, null_vector));
        cvec ts{}, te{}, ss{}, se{};
        const bounded_curve on_trace = CNS_bound_whole_curve(&ts, &te, trace);
        const bounded_curve on_section = CNS_bound_whole_curve(&ss, &se, swept_of(swept)->section);
        if (on_trace.start == nullptr || on_section.start == nullptr) return 4;
        ICC_result first{};
        const int found = ICC_intersect_bcurves(&first, on_trace, on_section, holder, null_box, nullptr);
        if (found == 1) copy_crossings(&copies, &first);
        return found;
    }();
    if (answer == 0) return ISS_code_none;
    if (answer == 2) return ISS_code_coincident;
    if (answer == 1) {
        bool handled = true;
        const int code = ISS__lines_from_section_points(&handled, lists, copies.list(), s, plane, swept, storage);
        if (handled) return code;
    }
    return general_with_record(lists, stack, plane, swept, b, storage, 1, 0);
}

// Q lies on the generator of the cone through the apex along the sweep and
// on the swept surface, where both normals are parallel: the cone touches
// the swept surface along that generator.
int deal_with_tangent_cu_case(bool* handled, ISS_lists* lists, ISS_stack* stack, node* cone, node* swept, box b,
                              int storage)
{
    *handled = false;
    const auto* c = reinterpret_cast<CONE_s*>(cone);
    const vector a = c->axis, s = unit_sweep(swept);
    const double sin_a = c->sin_half_angle, cos_a = c->cos_half_angle;
    if (std::fabs(sin_a) <= RES_small) return ISS_code_not_found;
    const double t = cos_a / sin_a;
    const vector apex = c->pvec - (c->radius * t) * a;
    double rho = c->radius;
    if (std::fabs(rho) <= RES_linear()) rho = c->radius + 1.0 / t;

    const double across = std::sqrt(dot(cross(a, s), cross(a, s)));
    const double along = std::fabs(dot(a, s));
    if (std::fabs(across * cos_a - along * sin_a) >= RES_angular()) return ISS_code_not_found;

    const vector q = apex + (rho * t * dot(a, s)) * s;
    svec on_b{};
    if (!COI_pvec_surface(&on_b, q, swept)) return ISS_code_not_found;
    vector na{}, nb{};
    if (!normal_at(&na, cone, q) || !normal_at(&nb, swept, q) || !ISS__directions_parallel(na, nb))
        return ISS_code_not_found;
    const double sigma = dot(na, nb) > 0.0 ? 1.0 : -1.0;

    const double size = RES_size();
    const bool apex_inside = std::fabs(apex.x) <= size && std::fabs(apex.y) <= size && std::fabs(apex.z) <= size;
    node* touching = as_node(GDS_create_line(apex_inside ? apex : q, s, storage));

    svec* on_cone[2]{};
    svec* on_swept[2]{};
    cvec* bounds[2]{};
    int sides[2]{};
    int n = 0;
    if (apex_inside) {
        on_cone[n] = QCU_new_svec(cone, apex, NULL_DOUBLE, NULL_DOUBLE);
        on_swept[n] = QCU_new_svec(swept, apex, NULL_DOUBLE, NULL_DOUBLE);
        bounds[n] = QCU_new_cvec(touching, apex, NULL_DOUBLE);
        sides[n++] = 1;
    }
    ISS_given_data* record = ISS__new_known_terminators(0, 4);
    const vector cross_dir = MAT_normalise(cross(na, s));
    double ka = NULL_DOUBLE, kb = NULL_DOUBLE;
    svec qa{cone, q, NULL_DOUBLE, NULL_DOUBLE}, qb{swept, q, NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_normal_curvature(&ka, &qa, cross_dir) == 0 && QSU_normal_curvature(&kb, &qb, cross_dir) == 0 &&
        ka != NULL_DOUBLE && kb != NULL_DOUBLE && sigma * ka * kb > 0.0) {
        const vector x = apex + (sigma * ka / kb) * (q - apex);
        svec* xa = QCU_new_svec(cone, x, NULL_DOUBLE, NULL_DOUBLE);
        svec* xb = QCU_new_svec(swept, x, NULL_DOUBLE, NULL_DOUBLE);
        double scale = 0.0;
        const bool scaled = QSU_scale_at_svec(&scale, xa) == 0 || QSU_scale_at_svec(&scale, xb) == 0;
        vector nx{};
        if (scaled && normal_at(&nx, cone, x)) {
            on_cone[n] = xa;
            on_swept[n] = xb;
            bounds[n] = QCU_new_cvec(touching, x, NULL_DOUBLE);
            sides[n++] = 0;
            const int hvecs =
                ISS__tangent_hvecs(&record->known_terminators, MAT_normalise(cross(nx, s)), NULL_DOUBLE, scale, &xa,
                                   &xb, 1, 2);
            if (hvecs == 2)
                ERR_report(module_name, "ISS_CONE_SWEPT_SF", "deal_with_tangent_cu_case", hvecs, 0,
                           "ISS_tangent_hvecs failed");
        }
    }
    ISS_attach_extra(1, n, bounds, touching);
    ISS_append_results(lists, touching);
    if (n > 0) ISS__append_pairs(&lists->terminator_points, ISS_make_svec_pair_list(stack, n, on_cone, on_swept, sides));
    record->flag = 0;
    record->kind = 4;
    *handled = true;
    return ISS__handlers_general(lists, stack, cone, swept, b, record, storage);
}
}  // namespace

int ISS__surface_swept_cases(bool* handled, ISS_lists* lists, ISS_stack* stack, node* surface, node* swept, box b,
                             int storage)
{
    *handled = false;
    vector first{}, second{};
    int kind = 3;
    switch (QSU_plane_of_surface(&first, &second, &kind, surface)) {
    case 0: return ISS__extrusion_swept(handled, lists, stack, surface, swept, first, kind == 1 ? 1 : 0, b, storage);
    case 1: return planar_sf_with_swept(handled, surface, swept);
    case 2:
        if (ISS_side_of_sphere_or_torus(surface, swept)) {
            *handled = true;
            return ISS_code_none;
        }
        return ISS_code_not_found;
    default: return ISS_code_not_found;
    }
}

int ISS__surface_swept(ISS_lists* lists, ISS_stack* stack, node* surface, node* swept, box b, int storage)
{
    bool handled = false;
    const int code = ISS__surface_swept_cases(&handled, lists, stack, surface, swept, b, storage);
    if (handled) return code;
    return ISS__fall_back_to_general(lists, stack, surface, swept, b, storage);
}

int ISS__sphere_swept(ISS_lists* lists, ISS_stack* stack, node* sphere, node* swept, box b, int storage)
{
    if (sphere_clear_of_surface(sphere, swept)) return ISS_code_none;
    return ISS__fall_back_to_general(lists, stack, sphere, swept, b, storage);
}

int ISS__torus_swept(ISS_lists* lists, ISS_stack* stack, node* torus, node* swept, box b, int storage)
{
    if (torus_clear_of_surface(torus, swept)) return ISS_code_none;
    return ISS__fall_back_to_general(lists, stack, torus, swept, b, storage);
}

int ISS__cone_swept(ISS_lists* lists, ISS_stack* stack, node* cone, node* swept, box b, int storage)
{
    bool handled = false;
    const int code = deal_with_tangent_cu_case(&handled, lists, stack, cone, swept, b, storage);
    if (handled) return code;
    return ISS__fall_back_to_general(lists, stack, cone, swept, b, storage);
}

int ISS__cylinder_swept(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* swept, box b, int storage)
{
    if (ISS__directions_parallel(reinterpret_cast<CYLINDER_s*>(cylinder)->axis, swept_of(swept)->sweep))
        return ISS__parallel_sweeps(lists, stack, cylinder, swept, 1, b, storage);
    return ISS__fall_back_to_general(lists, stack, cylinder, swept, b, storage);
}

int ISS__plane_swept(ISS_lists* lists, ISS_stack* stack, node* plane, node* swept, box b, int storage)
{
    const vector n = reinterpret_cast<PLANE_s*>(plane)->normal;
    const vector s = swept_of(swept)->sweep;
    if (CNS_sweep_normal_to_profile(swept_of(swept))) {
        if (ISS__directions_parallel(n, s)) return swept_sf_section_result(lists, plane, swept, storage);
        const double ns = dot(n, MAT_normalise(s));
        if (ns * ns <= RES_angular_squared()) return ISS__plane_along_sweep(lists, stack, plane, swept, b, storage);
    }
    return general_with_record(lists, stack, plane, swept, b, storage, 1, 1);
}

// Names of the sphere and torus tests shared with the spun pairs.
bool ISS__sphere_clear_of_surface(node* sphere, node* other) { return sphere_clear_of_surface(sphere, other); }
bool ISS__torus_clear_of_surface(node* torus, node* other) { return torus_clear_of_surface(torus, other); }
