// Special pairs with a spun surface (its profile turned about the line
// through `base` along `axis`): surfaces of revolution about the same axis
// (meridian crossings give circles), a plane through the axis (two copies
// of the profile) or across it (circles through the profile's crossings),
// a sphere or torus clear of the spun surface or a sphere just touching it.
// All other configurations go to the fall-back.
//
// Invariants: working curves and crossings live inside a temporary mark
// cleared on every way out (what the results need is copied out first);
// result curves are made with the caller's node class, outside the mark;
// a profile found coincident with the other is deleted with its extra.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_crossings.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {
constexpr const char* module_name = "ISS";
constexpr double two_pi = 2.0 * std::numbers::pi;

node* as_node(void* p) { return static_cast<node*>(p); }
SPUN_SURF_s* spun_of(node* s) { return reinterpret_cast<SPUN_SURF_s*>(s); }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

bool normal_at(vector* normal, node* surface, vector point, bool oriented)
{
    svec at{surface, point, NULL_DOUBLE, NULL_DOUBLE};
    return QSU_normal(normal, &at, oriented) == 0 && !vector_is_null(*normal);
}

// The plane through the spun surface's axis at angle 0 (temporary).
node* meridian_plane_at_zero(node* spun)
{
    const SPUN_SURF_s* s = spun_of(spun);
    return as_node(GDS_create_plane(s->base, MAT_normalise(cross(s->x_axis, s->axis)), DS_temporary, null_vector));
}

// The angle of the direction about the spun surface's axis from its
// `x_axis`, in [0, 2 pi).
double angle_about_axis(vector direction, node* spun)
{
    const SPUN_SURF_s* s = spun_of(spun);
    double angle = std::atan2(dot(direction, cross(s->axis, s->x_axis)), dot(direction, s->x_axis));
    if (angle < 0.0) angle += two_pi;
    return angle;
}

// The constant-v curve of the spun surface at the angle, over the natural
// u range, made in `allocation`; null when it cannot be made.
node* profile_at(node* spun, double angle, int allocation)
{
    bounded_curve out{};
    if (QCS_parameter_curve(&out, spun, 1, angle, NULL_DOUBLE, NULL_DOUBLE, allocation, nullptr, nullptr) != 0 ||
        out.start == nullptr)
        return nullptr;
    return out.start->curve;
}

// Intersects the two meridians in their plane inside a temporary mark; the
// crossings copied out. 0 none, 1 crossings, 2 coincident, other unsolved.
int meridian_crossings(crossing_copies* copies, bounded_curve on_a, bounded_curve on_b, node* plane)
{
    if (on_a.start == nullptr || on_b.start == nullptr) return 4;
    ICC_result first{};
    const int found = ICC_intersect_bcurves(&first, on_a, on_b, plane, null_box, nullptr);
    if (found == 1) copy_crossings(copies, &first);
    return found;
}

// The circles about the spin axis through the meridian crossings of a
// surface A symmetric about it: kind 2 along `axis`, kind 3 against it,
// kinds 0 and 1 touching, kind 4 and above touching when the normals are
// parallel and otherwise unhandled. Circles of an offset surface A are kept
// only where its parameter boundaries cut them. 6 when a crossing was left
// unhandled.
int ISS__circles_about_spin_axis(bool* handled, ISS_lists* lists, ISS_stack* stack, ICC_result* crossings, node* a,
                                 node* spun, int storage);

// The offset surface's parameter boundaries cut the circle: the cut points
// become its bounds.
bool ISS__offset_circle_bounds(ISS_stack* stack, node* circle, node* offset, node* spun);

int ISS__circles_about_spin_axis(bool* handled, ISS_lists* lists, ISS_stack* stack, ICC_result* crossings, node* a,
                                 node* spun, int storage)
{
    const SPUN_SURF_s* s = spun_of(spun);
    bool points = false, curves = false;
    *handled = true;
    for (ICC_result* c = crossings; c != nullptr && c->cvec_1 != nullptr; c = c->next) {
        const vector p = c->cvec_1->pvec;
        const vector foot = MAT_project_point_on_line(p, s->base, s->axis);
        const double d = length_of(p - foot);
        if (d <= RES_linear()) {
            ISS_add_pvec_to_list(&lists->isolated_points, ISS__point_pair(stack, a, foot, spun, foot, 5));
            points = true;
            continue;
        }
        vector normal = s->axis;
        bool touching = c->crossing == 0 || c->crossing == 1;
        if (c->crossing == 3) normal = -s->axis;
        if (c->crossing >= 4) {
            vector na{}, nb{};
            if (!normal_at(&na, a, p, false) || !normal_at(&nb, spun, p, false) || !ISS__directions_parallel(na, nb)) {
                *handled = false;
                continue;
            }
            touching = true;
        }
        node* circle = as_node(GDS_create_circle(foot, normal, d, storage, null_vector));
        if (touching) ISS_attach_extra(1, 0, nullptr, circle);
        if (DS_node_type(a) == OFFSET_SURF_nt && !ISS__offset_circle_bounds(stack, circle, a, spun)) {
            ISS_free_extra(static_cast<ISS_extra*>(DS_find_ephemeral(circle, ISS_extra_eph_class)));
            GDS_delete_node(circle);
            continue;
        }
        ISS_append_results(lists, circle);
        curves = true;
    }
    if (!*handled) return ISS_code_failure;
    if (points && curves) return ISS_code_curves_points;
    if (points) return ISS_code_points;
    if (curves) return ISS_code_curves;
    return ISS_code_none;
}

// The end points of the basic segments of a boundary curve's segment tree
// that lie on the circle, added to `out`.
struct segment_points_on_circle {
    node* circle;
    std::vector<vector>* out;
};

int add_segment_ends_on_circle(node* segment, double, double, int, int, void* data)
{
    if (segment == nullptr || DS_node_type(segment) != BASIC_SEGMENT_nt) return 1;
    auto* record = static_cast<segment_points_on_circle*>(data);
    const double* v = reinterpret_cast<BASIC_SEGMENT_s*>(segment)->bezier_vertices;
    if (v == nullptr) return 1;
    // Cubic segments in three dimensions: the first and last control points
    // lie on the curve.
    for (const int i : {0, 3}) {
        const vector p{v[3 * i], v[3 * i + 1], v[3 * i + 2]};
        cvec at{};
        if (COI_pvec_curve(&at, p, record->circle, RES_linear())) record->out->push_back(p);
    }
    return 1;
}

void add_segment_tree_points(std::vector<vector>* out, node* curves, node* circle)
{
    segment_points_on_circle record{circle, out};
    long guard = 0;
    for (node* c = curves; c != nullptr && guard < 100000; c = ISS__next_curve(c), ++guard) {
        if (DS_node_type(c) != PE_CURVE_nt) continue;
        node* tree = reinterpret_cast<PE_CURVE_s*>(c)->approx;
        if (tree != nullptr) QCU_all_basic_segs_do(tree, 4, 3, 0.0, 1.0, add_segment_ends_on_circle, &record);
    }
}

bool ISS__offset_circle_bounds(ISS_stack* stack, node* circle, node* offset, node* spun)
{
    // Only an evaluator-defined surface has the square of parameters whose
    // boundaries are cut here; any other offset has no boundary the circle
    // could cross here, and the circle is kept whole.
    if (DS_node_type(offset) != PE_SURF_nt) return true;
    // The boundary points are found in a temporary mark; the bounds kept
    // are new cvecs on the circle made after it is cleared.
    std::vector<vector> on_circle;
    {
        DS_temp_scope mark;
        ISS_lists found{};
        ISS_given_data* record = ISS__new_known_terminators(0, 4);
        ISS_corner_buffer corners{};
        ISS__test_boundaries(&found, record, &corners, stack, spun, offset, null_box, 0, true);
        const auto keep = [&](vector p) {
            cvec at{};
            if (COI_pvec_curve(&at, p, circle, RES_linear())) on_circle.push_back(p);
        };
        long guard = 0;
        for (ISS_given_pair* pair = record->given_pairs; pair != nullptr && guard < 100000; pair = pair->next, ++guard)
            keep(pair->svec_1->pvec);
        for (ISS_svec_pair* pair = found.terminator_points; pair != nullptr && guard < 200000; pair = pair->next, ++guard)
            keep(pair->svec_1->pvec);
        // Boundary curves lying in the spun surface meet the circle without
        // a crossing of their own: their segment trees give those points.
        add_segment_tree_points(&on_circle, found.result_curves, circle);
    }
    // One bound for each point.
    std::vector<vector> distinct;
    for (const vector& p : on_circle)
        if (std::none_of(distinct.begin(), distinct.end(),
                         [&](const vector& q) { return ISS__points_coincide(p, q, RES_linear()); }))
            distinct.push_back(p);
    if (distinct.empty()) return false;
    std::vector<cvec*> bounds;
    for (const vector& p : distinct) bounds.push_back(QCU_new_cvec(circle, p, NULL_DOUBLE));
    ISS_attach_extra(0, int(bounds.size()), bounds.data(), circle);
    return true;
}
// The profile pair of a plane through the spin axis: the constant-v curves
// at the plane normal's angle plus and minus a right angle, oriented so
// that they run along (normal of the spun surface) x (plane normal); the
// second deleted when it coincides with the first. `poles` 0 makes the
// pole pairs from the profile limits (side code 5 where the profile meets
// the axis at right angles, else 2), any other value from the spun
// surface's singular points (side code 2). Fills `profiles`; false (after
// a report) when the u range is bad.
bool make_profiles(std::vector<node*>* profiles, ISS_lists* lists, ISS_stack* stack, node* plane, node* spun,
                   int storage, int poles, const char* routine)
{
    const SPUN_SURF_s* s = spun_of(spun);
    const vector n = reinterpret_cast<PLANE_s*>(plane)->normal;
    const double theta = angle_about_axis(n, spun);
    double angles[2] = {theta + std::numbers::pi / 2.0, theta - std::numbers::pi / 2.0};
    if (angles[0] >= two_pi) angles[0] -= two_pi;
    if (angles[1] < 0.0) angles[1] += two_pi;
    for (double& angle : angles)
        if (std::fabs(angle) <= RES_relative) angle = 0.0;

    QSU_p_space_class space{};
    QSU_classify_p_space(&space, spun);
    if (space.u.low == NULL_DOUBLE || space.u.high == NULL_DOUBLE || !(space.u.low < space.u.high)) {
        ERR_report(module_name, "ISS_PLANE_SPUN_SF", routine, ERR_mild_internal, 0, "$=node: bad U-range $i", spun,
                   space.u);
        return false;
    }
    node* first = profile_at(spun, angles[0], storage);
    node* second = profile_at(spun, angles[1], storage);
    if (first == nullptr || second == nullptr) {
        ISS__delete_curves(first);
        ISS__delete_curves(second);
        ERR_report(module_name, "ISS_PLANE_SPUN_SF", routine, ERR_mild_internal, 0, "$=node: bad U-range $i", spun,
                   space.u);
        return false;
    }
    if ((DS_node_type(first) == ELLIPSE_nt || DS_node_type(second) == CIRCLE_nt) &&
        (COI_curve_curve(first, second, NULL_DOUBLE) == 0 || COI_curve_curve(first, second, NULL_DOUBLE) == 1)) {
        GDS_delete_node(second);
        second = nullptr;
    }

    // Orientation at the middle of the profile.
    const double u_mid = 0.5 * (space.u.low + space.u.high);
    svec mid{};
    vector derivatives[3]{};
    if (QSU_svec_at_parms(&mid, derivatives, 1, 1, u_mid, angles[0], spun, true, false) == 0) {
        const vector m = cross(derivatives[1], derivatives[2]);
        const vector w = cross(m, n);
        cvec on_first{};
        vector tangent[2]{};
        if (QCU_cvec_at_parm(&on_first, tangent, 1, u_mid, first) != 4) {
            vector t = tangent[1];
            if (ISS__sense(first) == '-') t = -t;
            if (ISS__directions_parallel(w, t) && dot(w, t) <= 0.0)
                GDS_flip_sense(first);
            else if (second != nullptr)
                GDS_flip_sense(second);
        }
    }

    // Poles of the spun surface on the profiles.
    std::vector<vector> pole_points;
    std::vector<int> pole_sides;
    std::vector<svec*> pole_svecs;  // the singular point's own svec, else null
    if (poles == 0) {
        for (const double at : {s->start_param, s->end_param}) {
            if (at == NULL_DOUBLE) continue;
            cvec c{};
            vector d[2]{};
            if (QCU_cvec_at_parm(&c, d, 1, at, s->profile) == 4) continue;
            vector t{};
            cvec cc = c;
            const bool tangent = QCU_tangent(&t, &cc) == 0 && !vector_is_null(t);
            const double ta = tangent ? dot(MAT_normalise(t), s->axis) : 1.0;
            pole_points.push_back(c.pvec);
            pole_sides.push_back(tangent && ta * ta <= RES_angular_squared() ? 5 : 2);
            pole_svecs.push_back(nullptr);
        }
    } else {
        int count = 0;
        svec** singular = QSU_singularities(&count, spun);
        for (int i = 0; i < count && i < 64 && singular != nullptr; ++i) {
            pole_points.push_back(singular[i]->pvec);
            pole_sides.push_back(2);
            pole_svecs.push_back(singular[i]);
        }
    }
    std::vector<cvec*> bounds_first, bounds_second;
    for (std::size_t i = 0; i < pole_points.size(); ++i) {
        const vector p = pole_points[i];
        ISS_svec_pair* pair = nullptr;
        if (pole_svecs[i] != nullptr) {
            // The spun surface's svec keeps the parameters its singular
            // point was found at.
            svec* on_plane = QCU_new_svec(plane, p, NULL_DOUBLE, NULL_DOUBLE);
            svec* on_spun = pole_svecs[i];
            pair = ISS_make_svec_pair_list(stack, 1, &on_plane, &on_spun, &pole_sides[i]);
        } else {
            pair = ISS__point_pair(stack, plane, p, spun, p, pole_sides[i]);
        }
        // A pole already listed is not listed again, but every profile is
        // still bounded there.
        if (poles == 0) {
            ISS_add_pvec_to_list(&lists->terminator_points, pair);
        } else {
            ISS__append_pairs(&lists->terminator_points, pair);
        }
        bounds_first.push_back(QCU_new_cvec(first, p, NULL_DOUBLE));
        if (second != nullptr) bounds_second.push_back(QCU_new_cvec(second, p, NULL_DOUBLE));
    }
    if (!bounds_first.empty()) ISS_attach_extra(0, int(bounds_first.size()), bounds_first.data(), first);
    if (second != nullptr && !bounds_second.empty())
        ISS_attach_extra(0, int(bounds_second.size()), bounds_second.data(), second);
    profiles->push_back(first);
    if (second != nullptr) profiles->push_back(second);
    return true;
}

// A surface of revolution A (plane, sphere or other) about the spun
// surface's axis: its meridian crossings with the spun surface's give the
// circles. `symmetry` 2 is a plane across the axis or a sphere centred on
// it, worked in the meridian plane at angle 0.
int ISS__coaxial_spun_meridians(bool* handled, ISS_lists* lists, ISS_stack* stack, node* a, node* spun,
                                int symmetry, int storage)
{
    const SPUN_SURF_s* s = spun_of(spun);
    *handled = false;
    crossing_copies copies;
    const int answer = [&] {
        DS_temp_scope mark;
        node* plane = nullptr;
        bounded_curve on_a{}, on_b{};
        cvec as{}, ae{};
        if (symmetry == 2) {
            plane = meridian_plane_at_zero(spun);
            node* meridian = nullptr;
            if (DS_node_type(a) == PLANE_nt) {
                const auto* p = reinterpret_cast<PLANE_s*>(a);
                const double sign = !ISS__directions_parallel(p->normal, s->axis) ? 0.0
                                    : dot(p->normal, s->axis) > 0.0        ? 1.0
                                                                           : -1.0;
                const vector foot = MAT_project_point_on_line(p->pvec, s->base, s->axis);
                // A plane along the axis has no meridian line across it.
                if (sign == 0.0) return 4;
                meridian = as_node(GDS_create_line(foot, -sign * s->x_axis, DS_temporary));
            } else if (DS_node_type(a) == SPHERE_nt) {
                const auto* sp = reinterpret_cast<SPHERE_s*>(a);
                meridian = as_node(GDS_create_circle(sp->centre, MAT_normalise(cross(s->x_axis, s->axis)),
                                                     sp->radius, DS_temporary, null_vector));
            } else {
                return 4;
            }
            on_a = CNS_bound_whole_curve(&as, &ae, meridian);
            if (QCS_parameter_curve(&on_b, spun, 1, 0.0, NULL_DOUBLE, NULL_DOUBLE, DS_temporary, nullptr, nullptr) != 0)
                return 4;
        } else {
            svec at_a{};
            if (QSU_any_svec(&at_a, a) != 0) return 4;
            const vector across = cross(at_a.pvec - s->base, s->axis);
            if (ISS__within_linear(length_of(across))) return 4;
            plane = as_node(GDS_create_plane(s->base, MAT_normalise(across), DS_temporary, null_vector));
            ISS__meridian_profiles(&on_a, &on_b, &at_a, spun, symmetry);
        }
        return meridian_crossings(&copies, on_a, on_b, plane);
    }();
    if (answer == 0) {
        *handled = true;
        return ISS_code_none;
    }
    if (answer == 2) {
        *handled = true;
        return ISS_code_coincident;
    }
    if (answer != 1) return ISS_code_not_found;
    const int code = ISS__circles_about_spin_axis(handled, lists, stack, copies.list(), a, spun, storage);
    *handled = true;
    return code;
}

// A surface symmetric about the spun surface's axis.
bool ISS__coaxial_with_spun(int* code, bool* handled, ISS_lists* lists, ISS_stack* stack, node* a, node* spun,
                            int storage)
{
    const SPUN_SURF_s* s = spun_of(spun);
    vector point{}, direction{};
    int around = 3;
    const int symmetry = QCS_surface_symmetry(&point, &direction, &around, a);
    if (symmetry == 2) return false;
    if (symmetry == 1) {
        if (DS_node_type(a) == PLANE_nt) {
            const auto* p = reinterpret_cast<PLANE_s*>(a);
            point = MAT_project_point_on_line(p->pvec, s->base, s->axis);
            direction = p->normal;
        } else {
            point = DS_node_type(a) == SPHERE_nt ? reinterpret_cast<SPHERE_s*>(a)->centre : point;
            direction = s->axis;
        }
        around = 2;
    }
    if (!ISS__axes_coincide(point, MAT_normalise(direction), s->base, s->axis)) return false;
    *code = ISS__coaxial_spun_meridians(handled, lists, stack, a, spun, around, storage);
    return *handled;
}

// Circles through the crossings of the profile (at v = 0) with a plane
// across the spin axis: touching kinds 0 and 5 and transversal kinds 1, 4,
// 8, 9, 11 and 12; any other kind clears `*handled`.
int ISS__circles_from_plane_points(bool* handled, ISS_lists* lists, ICS_results* crossings, node* plane, node* spun,
                                   int storage)
{
    const SPUN_SURF_s* s = spun_of(spun);
    bool made = false;
    *handled = true;
    for (ICS_results* c = crossings; c != nullptr && c->cvec != nullptr; c = c->next) {
        const vector x = c->cvec->pvec;
        const vector foot = MAT_project_point_on_line(x, s->base, s->axis);
        const double d = length_of(x - foot);
        node* circle = nullptr;
        switch (c->kind) {
        case 0: case 5:
            circle = as_node(GDS_create_circle(foot, s->axis, d, storage, null_vector));
            ISS_attach_extra(1, 0, nullptr, circle);
            break;
        case 1: case 4: case 8: case 9: case 11: case 12: {
            vector np{}, ns{};
            if (!normal_at(&np, plane, x, true) || !normal_at(&ns, spun, x, true)) break;
            const vector run = cross(np, ns);
            // The circle about `axis` runs along axis x (x - foot).
            const double along = dot(cross(s->axis, x - foot), run);
            circle = as_node(GDS_create_circle(foot, along < 0.0 ? -s->axis : s->axis, d, storage, null_vector));
            break;
        }
        default: break;
        }
        if (circle == nullptr) {
            *handled = false;
            continue;
        }
        ISS_append_results(lists, circle);
        made = true;
    }
    return made ? ISS_code_curves : ISS_code_none;
}

// A plane at right angles to the spin axis: circles through the crossings
// of the profile with it.
int ISS__plane_across_spin_axis(ISS_lists* lists, ISS_stack* stack, node* plane, node* spun, box b, int storage)
{
    hit_copies copies;
    int answer = ICS_failure;
    {
        DS_temp_scope mark;
        bounded_curve profile{};
        if (QCS_parameter_curve(&profile, spun, 1, 0.0, NULL_DOUBLE, NULL_DOUBLE, DS_temporary, nullptr, nullptr) ==
                0 &&
            profile.start != nullptr) {
            box region{};
            if (QSU_box(&region, spun) == 2) region = RES_size_box();
            ICS_results first{};
            cvec start = *profile.start, end = *profile.end;
            answer = ICS_intersect(&first, &start, &end, plane, region, 2, 0, nullptr, nullptr, 0, nullptr);
            if (answer == ICS_intersections) copy_hits(&copies, &first, plane);
        }
    }
    if (answer == ICS_nointersection) return ISS_code_none;
    if (answer == ICS_coincidence) return ISS_code_coincident;
    if (answer == ICS_intersections) {
        bool handled = true;
        const int code = ISS__circles_from_plane_points(&handled, lists, copies.list(), plane, spun, storage);
        if (handled) return code;
    }
    return ISS__fall_back_to_general(lists, stack, plane, spun, b, storage);
}

bool no_intersect_or_pnt_res(int* code, ISS_lists* lists, ISS_stack* stack, node* sphere, node* spun)
{
    const auto* sp = reinterpret_cast<SPHERE_s*>(sphere);
    char exact = 0;
    double d = NULL_DOUBLE;
    if (QSU_distance(&exact, &d, nullptr, nullptr, spun, sp->centre, 0, NULL_DOUBLE) == 3 || exact == 0 ||
        d == NULL_DOUBLE)
        return false;
    const double excess = std::fabs(d) - sp->radius;
    if (excess > RES_linear()) {
        *code = ISS_code_none;
        return true;
    }
    if (std::fabs(excess) > RES_linear()) return false;
    REL_su_est_s estimate{};
    svec on_spun{};
    int status = -1;
    svec on_sphere{};
    if (REL_est_parms_on_surface(&estimate, spun, sp->centre, 0, NULL_DOUBLE) != nullptr &&
        REL_to_surface(&on_spun, &status, 1, &estimate) && COI_pvec_surface(&on_sphere, on_spun.pvec, sphere)) {
        svec* a = QCU_new_svec(sphere, on_spun.pvec, NULL_DOUBLE, NULL_DOUBLE);
        svec* b = QCU_new_svec(spun, on_spun.pvec, on_spun.u, on_spun.v);
        int side = 0;
        ISS_add_pvec_to_list(&lists->isolated_points, ISS_make_svec_pair_list(stack, 1, &a, &b, &side));
        *code = ISS_code_points;
        return true;
    }
    ERR_report(module_name, "ISS_SPHERE_SPUN_SF", "no_intersect_or_pnt_res", ERR_mild_internal, 0,
               "REL failed to relax to surface contact points");
    return false;
}

int ISS__sphere_on_spin_axis(bool* handled, ISS_lists* lists, ISS_stack* stack, node* sphere, node* spun,
                             int storage)
{
    const auto* sp = reinterpret_cast<SPHERE_s*>(sphere);
    const SPUN_SURF_s* s = spun_of(spun);
    *handled = false;
    crossing_copies copies;
    const int answer = [&] {
        DS_temp_scope mark;
        node* meridian = as_node(GDS_create_circle(sp->centre, MAT_normalise(cross(s->x_axis, s->axis)), sp->radius,
                                                   DS_temporary, null_vector));
        cvec ms{}, me{};
        const bounded_curve on_a = CNS_bound_whole_curve(&ms, &me, meridian);
        bounded_curve on_b{};
        if (QCS_parameter_curve(&on_b, spun, 1, 0.0, NULL_DOUBLE, NULL_DOUBLE, DS_temporary, nullptr, nullptr) != 0)
            return 4;
        return meridian_crossings(&copies, on_a, on_b, meridian_plane_at_zero(spun));
    }();
    if (answer == 0 || answer == 2) {
        *handled = true;
        return answer == 0 ? ISS_code_none : ISS_code_coincident;
    }
    if (answer != 1) return ISS_code_not_found;
    const int code = ISS__circles_from_profile_points(handled, lists, stack, copies.list(), sphere, spun, storage);
    return code;
}
}  // namespace

bool ISS__singularity_on_surface(node* s, node* t)
{
    int count = 0;
    svec** singular = QSU_singularities(&count, s);
    for (int i = 0; i < count && i < 64 && singular != nullptr; ++i) {
        svec on_t{};
        if (COI_pvec_surface(&on_t, singular[i]->pvec, t)) return true;
    }
    return false;
}

int ISS__surface_spun_cases(bool* handled, ISS_lists* lists, ISS_stack* stack, node* surface, node* spun, box b,
                            int storage)
{
    (void)b;
    *handled = false;
    if (ISS_side_of_sphere_or_torus(surface, spun)) {
        *handled = true;
        return ISS_code_none;
    }
    int code = ISS_code_failure;
    if (ISS__coaxial_with_spun(&code, handled, lists, stack, surface, spun, storage)) return code;
    *handled = false;
    const SPUN_SURF_s* s = spun_of(spun);
    if (DS_node_type(surface) == PLANE_nt) {
        const double na = dot(reinterpret_cast<PLANE_s*>(surface)->normal, s->axis);
        svec on{};
        if (na * na <= RES_angular_squared() && COI_pvec_surface(&on, s->base, surface)) {
            std::vector<node*> profiles;
            if (!make_profiles(&profiles, lists, stack, surface, spun, storage, 0, "ISS__plane_spun_profiles"))
                return ISS_code_failure;
            for (node* p : profiles) ISS_append_results(lists, p);
            *handled = true;
            return ISS_code_curves;
        }
    }
    return ISS_code_not_found;
}

int ISS__surface_spun(ISS_lists* lists, ISS_stack* stack, node* surface, node* spun, box b, int storage)
{
    bool handled = false;
    const int code = ISS__surface_spun_cases(&handled, lists, stack, surface, spun, b, storage);
    if (handled) return code;
    if (DS_node_type(surface) == SWEPT_SURF_nt) {
        ERR_report(module_name, "ISS_SURFACE_SPUN", "ISS__surface_spun", ERR_mild_internal, 0,
                   "SHOULD HAVE CALLED DIFFERENT FN");
        return ISS_code_failure;
    }
    if (ISS__singularity_on_surface(spun, surface))
        return ISS__fall_back_to_general(lists, stack, surface, spun, b, storage);
    // Exchanged, the results come back in (spun, surface) order: whatever
    // the code (the general method's flagged codes hold curves and points
    // too), they are put back.
    const int exchanged = ISS__fall_back_to_general(lists, stack, spun, surface, b, storage);
    ISS_unswap_results(lists, stack);
    return exchanged;
}

int ISS__spun_spun(ISS_lists* lists, ISS_stack* stack, node* spun_a, node* spun_b, box b, int storage)
{
    if (ISS__axes_coincide(spun_of(spun_a)->base, spun_of(spun_a)->axis, spun_of(spun_b)->base, spun_of(spun_b)->axis))
        return ISS__coaxial_surfaces(lists, stack, spun_a, spun_b, b, storage);
    return ISS__fall_back_to_general(lists, stack, spun_a, spun_b, b, storage);
}

int ISS__swept_spun(ISS_lists* lists, ISS_stack* stack, node* swept, node* spun, box b, int storage)
{
    // The fall-back takes the surfaces in the order received, so its
    // results are already in that order: putting them back once more would
    // hand the caller its pairs reversed and its curves turned round.
    return ISS__fall_back_to_general(lists, stack, swept, spun, b, storage);
}

int ISS__sphere_spun(ISS_lists* lists, ISS_stack* stack, node* sphere, node* spun, box b, int storage)
{
    const auto* sp = reinterpret_cast<SPHERE_s*>(sphere);
    const SPUN_SURF_s* s = spun_of(spun);
    const vector foot = MAT_project_point_on_line(sp->centre, s->base, s->axis);
    if (ISS__points_coincide(sp->centre, foot, RES_linear())) {
        bool handled = false;
        const int code = ISS__sphere_on_spin_axis(&handled, lists, stack, sphere, spun, storage);
        if (handled) return code;
    } else {
        int code = ISS_code_failure;
        if (no_intersect_or_pnt_res(&code, lists, stack, sphere, spun)) return code;
    }
    return ISS__fall_back_to_general(lists, stack, sphere, spun, b, storage);
}

int ISS__torus_spun(ISS_lists* lists, ISS_stack* stack, node* torus, node* spun, box b, int storage)
{
    const auto* t = reinterpret_cast<TORUS_s*>(torus);
    if (ISS__axes_coincide(t->centre, t->axis, spun_of(spun)->base, spun_of(spun)->axis))
        return ISS__coaxial_surfaces(lists, stack, torus, spun, b, storage);
    if (ISS__torus_clear_of_surface(torus, spun)) return ISS_code_none;
    return ISS__fall_back_to_general(lists, stack, torus, spun, b, storage);
}

int ISS__cone_spun(ISS_lists* lists, ISS_stack* stack, node* cone, node* spun, box b, int storage)
{
    const auto* c = reinterpret_cast<CONE_s*>(cone);
    if (ISS__axes_coincide(c->pvec, c->axis, spun_of(spun)->base, spun_of(spun)->axis))
        return ISS__coaxial_surfaces(lists, stack, cone, spun, b, storage);
    return ISS__fall_back_to_general(lists, stack, cone, spun, b, storage);
}

int ISS__cylinder_spun(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* spun, box b, int storage)
{
    const auto* c = reinterpret_cast<CYLINDER_s*>(cylinder);
    if (ISS__axes_coincide(c->pvec, c->axis, spun_of(spun)->base, spun_of(spun)->axis))
        return ISS__coaxial_surfaces(lists, stack, cylinder, spun, b, storage);
    return ISS__fall_back_to_general(lists, stack, cylinder, spun, b, storage);
}

int ISS__plane_spun(ISS_lists* lists, ISS_stack* stack, node* plane, node* spun, box b, int storage)
{
    const vector n = reinterpret_cast<PLANE_s*>(plane)->normal;
    const SPUN_SURF_s* s = spun_of(spun);
    if (ISS__directions_parallel(n, s->axis)) return ISS__plane_across_spin_axis(lists, stack, plane, spun, b, storage);
    const double na = dot(n, s->axis);
    svec on{};
    if (CNS_spun_has_x_axis(s) && na * na <= RES_angular_squared() && COI_pvec_surface(&on, s->base, plane)) {
        std::vector<node*> profiles;
        if (!make_profiles(&profiles, lists, stack, plane, spun, storage, 1, "spun_sf_profile_res"))
            return ISS_code_failure;
        for (node* p : profiles) ISS_append_results(lists, p);
        return ISS_code_curves;
    }
    return ISS__fall_back_to_general(lists, stack, plane, spun, b, storage);
}
