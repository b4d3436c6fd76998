// The fall-back of the special-pair handlers on the general method, and the
// routines shared by the handlers of surfaces of revolution and of swept
// surfaces: whether two axes coincide, two coaxial surfaces through the
// crossings of their meridians (each a circle about the axis), and two
// surfaces with parallel sweeps through the crossings of a section (each a
// line along the sweep).
//
// Invariants: the working curves and crossings of a meridian or section
// intersection live inside a temporary mark that is cleared on every way
// out, an unwind included; what the results need of them is copied out
// first, and result curves are made outside the mark with the caller's
// node class. A crossing that no closed form handles sends the pair to the
// fall-back, the curves made so far staying in the results.
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_crossings.h"
#include "kernel/maths/mat.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {
node* as_node(void* p) { return static_cast<node*>(p); }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// The unit normal of the surface at the point, oriented by its sense when
// asked; false when it cannot be found.
bool normal_at(vector* normal, node* surface, vector point, bool oriented)
{
    svec at{surface, point, NULL_DOUBLE, NULL_DOUBLE};
    return QSU_normal(normal, &at, oriented) == 0 && !vector_is_null(*normal);
}

node* touching_line(vector root, vector direction, int storage)
{
    node* line = as_node(GDS_create_line(root, direction, storage));
    ISS_attach_extra(1, 0, nullptr, line);
    return line;
}

// A line along the cross product of the two surfaces' normals at the
// point; null when a normal cannot be found or the normals are parallel.
node* crossing_line(vector point, node* surface_a, node* surface_b, int storage)
{
    vector na{}, nb{};
    if (!normal_at(&na, surface_a, point, true) || !normal_at(&nb, surface_b, point, true)) return nullptr;
    const vector along = cross(na, nb);
    if (ISS__directions_parallel(na, nb)) return nullptr;
    return as_node(GDS_create_line(point, MAT_normalise(along), storage));
}

bool normals_parallel(bool* parallel, node* surface_a, node* surface_b, vector point)
{
    vector na{}, nb{};
    if (!normal_at(&na, surface_a, point, false) || !normal_at(&nb, surface_b, point, false)) return false;
    *parallel = ISS__directions_parallel(na, nb);
    return true;
}
}  // namespace

int ISS__fall_back_to_general(ISS_lists* lists, ISS_stack* stack, node* surface_a, node* surface_b, box b,
                              int storage)
{
    if (DS_node_type(surface_a) == PE_SURF_nt) {
        const int code = ISS__pe_surface(lists, stack, surface_b, surface_a, b, storage);
        ISS_unswap_results(lists, stack);
        return code;
    }
    ISS_given_data* known = ISS__new_known_terminators(0, 4);
    ISS__process_sings(lists, known, stack, surface_a, surface_b, b, storage);
    return ISS__handlers_general(lists, stack, surface_a, surface_b, b, known, storage);
}

bool ISS__axes_coincide(vector point_1, vector direction_1, vector point_2, vector direction_2)
{
    if (!ISS__directions_parallel(direction_1, direction_2)) return false;
    const vector foot = MAT_project_point_on_line(point_1, point_2, direction_2);
    return ISS__points_coincide(point_1, foot, RES_linear());
}

bool ISS__isoparameter_through_svec(bounded_curve* out, svec* at, node* surface, int flag)
{
    at->surface = surface;
    if (at->u == NULL_DOUBLE || at->v == NULL_DOUBLE) QSU_parameterise_svec(at);
    const double held = flag ? at->v : at->u;
    if (held == NULL_DOUBLE) return false;
    return QCS_parameter_curve(out, surface, flag ? 1 : 0, held, NULL_DOUBLE, NULL_DOUBLE, DS_temporary, nullptr,
                               nullptr) == 0;
}

void ISS__meridian_profiles(bounded_curve* on_a, bounded_curve* on_b, svec* at_a, node* spun_b,
                            int symmetry_parameter)
{
    *on_a = {nullptr, nullptr};
    *on_b = {nullptr, nullptr};
    if (!ISS__isoparameter_through_svec(on_a, at_a, at_a->surface, symmetry_parameter != 0)) *on_a = {nullptr, nullptr};

    const auto* spun = reinterpret_cast<SPUN_SURF_s*>(spun_b);
    const vector axis = spun->axis;
    const vector radial = MAT_remove_component(at_a->pvec - spun->base, axis);
    const vector y_axis = cross(axis, spun->x_axis);
    double angle = std::atan2(dot(radial, y_axis), dot(radial, spun->x_axis));
    if (angle < 0.0) angle += 2.0 * std::numbers::pi;
    if (QCS_parameter_curve(on_b, spun_b, 1, angle, NULL_DOUBLE, NULL_DOUBLE, DS_temporary, nullptr, nullptr) != 0)
        *on_b = {nullptr, nullptr};
}

int ISS__circles_from_profile_points(bool* handled, ISS_lists* lists, ISS_stack* stack, ICC_result* crossings,
                                     node* surface_a, node* spun_b, int storage)
{
    const auto* spun = reinterpret_cast<SPUN_SURF_s*>(spun_b);
    const vector base = spun->base, axis = spun->axis;
    bool points = false, curves = false;
    *handled = true;
    for (ICC_result* c = crossings; c != nullptr && c->cvec_1 != nullptr; c = c->next) {
        const vector p = c->cvec_1->pvec;
        const vector foot = MAT_project_point_on_line(p, base, axis);
        const double d = length_of(p - foot);
        if (d <= RES_linear()) {
            ISS_svec_pair* pair = ISS__point_pair(stack, surface_a, foot, spun_b, foot, 5);
            ISS_add_pvec_to_list(&lists->isolated_points, pair);
            points = true;
            continue;
        }
        bool touching = c->crossing == 0 || c->crossing == 1;
        if (c->crossing >= 4) {
            bool parallel = false;
            if (!normals_parallel(&parallel, surface_a, spun_b, p)) {
                *handled = false;
                continue;
            }
            touching = parallel;
        }
        node* circle = nullptr;
        if (touching) {
            circle = as_node(GDS_create_circle(foot, axis, d, storage, null_vector));
            ISS_attach_extra(1, 0, nullptr, circle);
        } else {
            vector na{}, nb{};
            if (!normal_at(&na, surface_a, p, true) || !normal_at(&nb, spun_b, p, true)) {
                *handled = false;
                continue;
            }
            const vector normal = cross(p - foot, cross(na, nb));
            if (dot(normal, normal) == 0.0) {
                *handled = false;
                continue;
            }
            circle = as_node(GDS_create_circle(foot, MAT_normalise(normal), d, storage, null_vector));
        }
        ISS_append_results(lists, circle);
        curves = true;
    }
    if (points && curves) return ISS_code_curves_points;
    if (points) return ISS_code_points;
    if (curves) return ISS_code_curves;
    return ISS_code_none;
}

int ISS__coaxial_surfaces(ISS_lists* lists, ISS_stack* stack, node* surface_a, node* spun_b, box b, int storage)
{
    vector point{}, direction{};
    int around = 3;
    if (QCS_surface_symmetry(&point, &direction, &around, surface_a) != 0 || around == 2)
        return ISS__fall_back_to_general(lists, stack, surface_a, spun_b, b, storage);

    const auto* spun = reinterpret_cast<SPUN_SURF_s*>(spun_b);
    crossing_copies copies;
    // The meridian crossings, worked out inside a mark: 0 none, 1 points,
    // 2 the meridians coincide, anything else unsolved.
    const int answer = [&] {
        DS_temp_scope mark;
        svec at_a{};
        if (QSU_any_svec(&at_a, surface_a) != 0) return 4;
        // The plane of the meridians through the point; a point on the axis
        // gives it no normal.
        const vector across = cross(at_a.pvec - spun->base, spun->axis);
        if (ISS__within_linear(length_of(across))) return 4;
        node* plane = as_node(GDS_create_plane(spun->base, MAT_normalise(across), DS_temporary, null_vector));
        bounded_curve on_a{}, on_b{};
        ISS__meridian_profiles(&on_a, &on_b, &at_a, spun_b, around);
        if (on_a.start == nullptr || on_b.start == nullptr) return 4;
        ICC_result first{};
        const int found = ICC_intersect_bcurves(&first, on_a, on_b, plane, null_box, nullptr);
        if (found == 1) copy_crossings(&copies, &first);
        return found;
    }();
    if (answer == 0) return ISS_code_none;
    if (answer == 2) return ISS_code_coincident;
    if (answer == 1) {
        bool handled = true;
        const int code =
            ISS__circles_from_profile_points(&handled, lists, stack, copies.list(), surface_a, spun_b, storage);
        if (handled) return code;
    }
    return ISS__fall_back_to_general(lists, stack, surface_a, spun_b, b, storage);
}

int ISS__lines_along_sweep(bool* handled, ISS_lists* lists, ICS_results* crossings, vector direction,
                           node* surface_a, node* surface_b, int storage)
{
    bool made = false;
    *handled = true;
    for (ICS_results* c = crossings; c != nullptr && c->cvec != nullptr; c = c->next) {
        const vector p = c->cvec->pvec;
        node* line = nullptr;
        switch (c->kind) {
        case 0: case 5:
            line = touching_line(p, direction, storage);
            break;
        case 1: case 4: case 8: case 9: case 11: case 12:
            line = crossing_line(p, surface_a, surface_b, storage);
            break;
        default:
            break;
        }
        if (line == nullptr) {
            *handled = false;
            continue;
        }
        ISS_append_results(lists, line);
        made = true;
    }
    return made ? ISS_code_curves : ISS_code_none;
}

int ISS__lines_from_section_points(bool* handled, ISS_lists* lists, ICC_result* crossings, vector direction,
                                   node* surface_a, node* swept_b, int storage)
{
    bool made = false;
    *handled = true;
    for (ICC_result* c = crossings; c != nullptr && c->cvec_1 != nullptr; c = c->next) {
        const vector p = c->cvec_1->pvec;
        node* line = nullptr;
        // An unclassified crossing is a touching line when the normals are
        // parallel there; one that crosses is left to the general method.
        bool parallel = false;
        if (c->crossing == 0 || c->crossing == 1)
            line = touching_line(p, direction, storage);
        else if (c->crossing == 2 || c->crossing == 3)
            line = crossing_line(p, surface_a, swept_b, storage);
        else if (normals_parallel(&parallel, surface_a, swept_b, p) && parallel)
            line = touching_line(p, direction, storage);
        if (line == nullptr) {
            *handled = false;
            continue;
        }
        ISS_append_results(lists, line);
        made = true;
    }
    return made ? ISS_code_curves : ISS_code_none;
}

int ISS__parallel_sweeps(ISS_lists* lists, ISS_stack* stack, node* surface_a, node* swept_b, int flag, box b,
                         int storage)
{
    hit_copies copies;
    int answer = ICS_failure;
    {
        DS_temp_scope mark;
        svec at_a{};
        bounded_curve section{};
        if (QSU_any_svec(&at_a, surface_a) == 0 && ISS__isoparameter_through_svec(&section, &at_a, surface_a, flag)) {
            ICS_results first{};
            cvec start = *section.start, end = *section.end;
            answer = ICS_intersect(&first, &start, &end, swept_b, null_box, 2, 0, nullptr, nullptr, 0, nullptr);
            if (answer == ICS_intersections) copy_hits(&copies, &first, swept_b);
        }
    }
    if (answer == ICS_nointersection) return ISS_code_none;
    if (answer == ICS_coincidence) return ISS_code_coincident;
    if (answer == ICS_intersections) {
        bool handled = true;
        const vector sweep = reinterpret_cast<SWEPT_SURF_s*>(swept_b)->sweep;
        const int code = ISS__lines_along_sweep(&handled, lists, copies.list(), sweep, surface_a, swept_b, storage);
        if (handled) return code;
    }
    return ISS__fall_back_to_general(lists, stack, surface_a, swept_b, b, storage);
}
