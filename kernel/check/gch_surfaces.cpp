// Surface checks: the two entries that dispatch on a surface's node type,
// the checks of planes, cylinders, cones, spheres and tori (and of the bare
// values cones and tori are made from), of pipes, offset, silhouette, PE,
// swept and spun surfaces; and the surface point checks, whether an svec's
// parameters give its point and whether a bare point lies on a surface.
//
// Invariants:
//  - a check answers true when its surface passes; otherwise it reports its
//    sub-checks' faults first and its own last, and answers false. Steps run
//    in order while the earlier ones pass, except the two ends of a spun
//    surface, which are both tested;
//  - a basic check descends into dependent geometry (an offset's surface, a
//    swept section, a spun profile) through `check_dependent`, at most
//    `CNS_offset_nesting_limit` levels on the thread, so that a cyclic chain
//    read from a file fails instead of recursing without end; the depth is
//    restored on every way out, an unwind included;
//  - a check changes nothing it checks; the temporary curves it makes are
//    deleted before it answers, or left to the trap's frame when a report
//    unwinds;
//  - points coincide within the calling thread's `RES_linear`, differences
//    below `RES_small` counting as zero; parametric kinds are judged by
//    parameterising and evaluating, every other kind by the coincidence
//    test; guards 4, 12 and 13 are held only while their evaluation runs
//    (through `GCH_guard_scope`, so they are clear on every way out), and a
//    check entered while its guard is set passes untested.
#include "kernel/check/gch.h"

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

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

// ---------------------------------------------------------------------------
// Shared steps of the surface checks
// ---------------------------------------------------------------------------

const void* address(const void* p) { return p; }

template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

// Every surface record keeps its sense in the same place.
char sense_of(node* surface) { return as<PLANE_s>(surface)->sense; }

void store(vector* result, vector point)
{
    if (result != nullptr) *result = point;
}

// The level handed to the check of a swept section or spun profile: the
// surface's own test covers the curve when it runs.
int curve_level(int level) { return level == 0 ? 1 : 0; }

// How deep the calling thread's surface checks have descended into
// dependent geometry.
thread_local int dependent_depth = 0;

// Runs the check of a dependent one level deeper; false, without a report,
// when the chain is already `CNS_offset_nesting_limit` deep, so that the
// caller fails with its own fault.
template <class Check>
bool check_dependent(Check&& check)
{
    if (dependent_depth >= CNS_offset_nesting_limit) return false;
    struct deeper {
        deeper() { ++dependent_depth; }
        ~deeper() { --dependent_depth; }
        deeper(const deeper&) = delete;
        deeper& operator=(const deeper&) = delete;
    } level;
    return check();
}

// The surface is temporary data or its dependent a permanent node. A
// missing dependent is no permanent node: under a permanent surface it fails
// here; under a temporary one it is left to the check of the dependent.
bool part_as_permanent(node* surface, node* part)
{
    return DS_node_permanence(surface) == DS_temporary || DS_node_permanence(part) == DS_permanent;
}

// A cone's reference point may lie at its apex: a radius from 0 to
// `RES_linear` is taken as it is.
bool cone_radius(double radius)
{
    if (radius >= 0.0 && radius <= RES_linear()) return true;
    return GCH_check_radius(radius);
}

bool torus_radii(double major_radius, double minor_radius)
{
    return GCH_check_radius(minor_radius) && GCH_check_radius(std::fabs(major_radius)) &&
           GCH_check_length(major_radius + minor_radius);
}

// ---------------------------------------------------------------------------
// PE surface attributes
// ---------------------------------------------------------------------------

bool GCH__pe_surf_type(PE_SURF_s* surface) { return GCH__pe_type_of(surface, surface->type); }

bool GCH__pe_surf_data(PE_SURF_s* surface) { return GCH__pe_data_of(surface, surface->type, surface->data); }

bool GCH__pe_surf_key(PE_SURF_s* surface) { return GCH__pe_key_of(surface, surface->type, surface->data); }

// ---------------------------------------------------------------------------
// Swept and spun surfaces
// ---------------------------------------------------------------------------

bool GCH__swept_basic(node* surface)
{
    if (!GCH_check_node_type(surface, SWEPT_SURF_nt)) return false;
    auto* swept = as<SWEPT_SURF_s>(surface);
    return GCH_check_sense(swept->sense) && GCH_check_unit_vector(swept->sweep) &&
           part_as_permanent(surface, swept->section) &&
           (swept->section == nullptr || DS_node_type(swept->section) != SILHOUETTE_nt);
}

// The section is not swept within its own plane: its projection along the
// sweep is a valid curve, and no line made of a circle or ellipse. On
// failure a point of the section is in `result`.
bool section_leaves_its_plane(vector* result, SWEPT_SURF_s* swept, int level)
{
    cvec any{};
    QCU_any_cvec(&any, swept->section);
    node* projection = CNS_projected_curve(swept->section, any.pvec, swept->sweep, DS_temporary);
    if (projection == nullptr) {
        store(result, any.pvec);
        return false;
    }
    const int section_type = DS_node_type(swept->section);
    if (DS_node_type(projection) == LINE_nt && (section_type == CIRCLE_nt || section_type == ELLIPSE_nt)) {
        store(result, any.pvec);
        GDS_delete_node(projection);
        return false;
    }
    const bool valid = GCH_check_curve(result, projection, curve_level(level));
    GDS_delete_node(projection);
    return valid;
}

bool GCH__spun_basic(node* surface)
{
    if (!GCH_check_node_type(surface, SPUN_SURF_nt)) return false;
    auto* spun = as<SPUN_SURF_s>(surface);
    const int profile_type = spun->profile == nullptr ? 1 : DS_node_type(spun->profile);
    return GCH_check_sense(spun->sense) && profile_type != SILHOUETTE_nt && profile_type != INTERSECTION_nt &&
           part_as_permanent(surface, spun->profile);
}

struct spun_end_messages {
    const char* one_set;
    const char* invalid;
    const char* inconsistent;
};

// A pole and its parameter are set together and agree.
bool spun_end(SPUN_SURF_s* spun, vector pole, double parameter, const spun_end_messages& messages)
{
    if (vector_is_null(pole) != is_null(parameter)) {
        GCH__report(115, messages.one_set);
        return false;
    }
    if (is_null(parameter)) return true;
    cvec at{};
    const int status = QCU_cvec_at_parm(&at, nullptr, 0, parameter, spun->profile);
    if (status == 3 || status == 4) {
        GCH__report(115, messages.invalid, parameter, address(spun->profile));
        return false;
    }
    if (status == 0 && !coincide(at.pvec, pole)) {
        GCH__report(115, messages.inconsistent);
        return false;
    }
    return true;
}

// Answer 1 of the profile/axis intersection: the meetings lie only at the
// ends of the profile piece from `start` to `end`.
bool meetings_only_at_ends(SPUN_SURF_s* spun, ICC_result* results, const cvec& start, const cvec& end)
{
    std::vector<cvec*> meetings;
    for (ICC_result* r = results; r != nullptr; r = r->next)
        if (r->cvec_1 != nullptr) meetings.push_back(r->cvec_1);
    const int n = static_cast<int>(meetings.size());
    if (n == 0) return is_null(spun->start_param) && is_null(spun->end_param);
    std::vector<int> order(meetings.size());
    if (QCU_cvecs_order(order.data(), meetings.data(), n) != 0) return false;
    if (coincide(start.pvec, end.pvec))
        return n == 1 && !is_null(spun->start_param) && !is_null(spun->end_param) &&
               coincide(meetings[0]->pvec, start.pvec);
    int at_start = -1;
    int at_end = n;
    for (int p = n - 1; p >= 0; --p) {
        if (coincide(meetings[order[p]]->pvec, start.pvec)) at_start = p;
        if (coincide(meetings[order[p]]->pvec, end.pvec)) at_end = p;
    }
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, spun->profile);
    int next = at_start + 1;
    if (space.start == QCU_periodic) next %= n;
    return at_end == next;
}

// Whether the used piece of the profile meets the axis only at its ends;
// a piece that is no valid bounded curve passes here after its own report.
bool profile_meets_axis_at_ends(SPUN_SURF_s* spun)
{
    cvec start{}, end{};
    CNS_spun_profile_bcurve(&start, &end, spun);
    if (!GCH_check_bounded_curve(start, end)) return true;

    DS_temp_scope frame;
    node* axis = reinterpret_cast<node*>(GDS_create_line(spun->base, spun->axis, DS_temporary));
    cvec axis_start{}, axis_end{};
    CNS_bound_whole_curve(&axis_start, &axis_end, axis);
    box profile_box = null_box, axis_box = null_box, region = null_box;
    bool apart = false;
    if (QCU_box(&profile_box, &start, &end, false) == 0 && QCU_box(&axis_box, &axis_start, &axis_end, false) == 0 &&
        profile_box.x.low != NULL_DOUBLE && axis_box.x.low != NULL_DOUBLE) {
        if (MAT_box_intersect(region, profile_box, axis_box)) {
            const double grow = RES_linear();
            for (interval* side : {&region.x, &region.y, &region.z}) {
                side->low -= grow;
                side->high += grow;
            }
        } else {
            apart = true;
        }
    }
    int answer = 0;
    ICC_result results{};
    if (!apart)
        answer = ICC_intersect_bcurves(&results, CNS_bcurve_of_cvecs(&start, &end),
                                       CNS_bcurve_of_cvecs(&axis_start, &axis_end), nullptr, region, nullptr);
    switch (answer) {
    case 0: return is_null(spun->start_param) && is_null(spun->end_param);
    case 1: return meetings_only_at_ends(spun, &results, start, end);
    case 2:
    case 4: return false;
    default: return true;
    }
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

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

bool GCH_check_surface(vector* result, node* surface, int level)
{
    if (!GCH_check_node_type(surface, SURFACE_cl)) return false;
    switch (DS_node_type(surface)) {
    case BLENDED_EDGE_nt: return GCH_full_check_blended_edge(result, surface, level);
    case OFFSET_SURF_nt: return GCH__full_offset_surf(result, surface, level);
    case SWEPT_SURF_nt: return GCH__full_swept_surf(result, surface, level);
    case SPUN_SURF_nt: return GCH__full_spun_surf(result, surface, level);
    case B_SURFACE_nt: return GCH__full_b_surface(result, surface, level);
    default: return GCH__surface(surface);
    }
}

bool GCH__surface(node* surface)
{
    switch (DS_node_type(surface)) {
    case PLANE_nt: return GCH__plane(surface);
    case CYLINDER_nt: return GCH__cylinder(surface);
    case CONE_nt: return GCH__cone(surface);
    case SPHERE_nt: return GCH__sphere(surface);
    case TORUS_nt: return GCH__torus(surface);
    case PIPE_nt: return GCH__pipe(surface);
    case BLENDED_EDGE_nt: return GCH_check_blended_edge(surface);
    case BLEND_BOUND_nt: return GCH_check_blend_bound(surface);
    case OFFSET_SURF_nt: return GCH__offset_surf(surface);
    case SILH_SURF_nt: return GCH__silh_surf(surface);
    case SWEPT_SURF_nt: return GCH__swept_surf(surface);
    case SPUN_SURF_nt: return GCH__spun_surf(surface);
    case PE_SURF_nt: return GCH__pe_surf(surface);
    case B_SURFACE_nt: {
        vector scratch = null_vector;
        return GCH__b_surface(&scratch, surface);
    }
    default: return GCH_check_node_type(surface, SURFACE_cl);
    }
}

// ---------------------------------------------------------------------------
// Analytic surfaces
// ---------------------------------------------------------------------------

bool GCH__plane(node* surface)
{
    bool valid = GCH_check_node_type(surface, PLANE_nt);
    if (valid) {
        const auto* plane = as<PLANE_s>(surface);
        valid = GCH_check_sense(plane->sense) && GCH_check_perpendicular(plane->normal, plane->x_axis);
    }
    if (valid) return true;
    GCH__report(109, "Invalid plane: $node", address(surface));
    return false;
}

bool GCH__cylinder(node* surface)
{
    bool valid = GCH_check_node_type(surface, CYLINDER_nt);
    if (valid) {
        const auto* cylinder = as<CYLINDER_s>(surface);
        valid = GCH_check_sense(cylinder->sense) && GCH_check_radius(cylinder->radius) &&
                GCH_check_perpendicular(cylinder->axis, cylinder->x_axis);
    }
    if (valid) return true;
    GCH__report(110, "Invalid cylinder: $node", address(surface));
    return false;
}

bool GCH__cone(node* surface)
{
    bool valid = GCH_check_node_type(surface, CONE_nt);
    if (valid) {
        const auto* cone = as<CONE_s>(surface);
        valid = GCH_check_sense(cone->sense) && cone_radius(cone->radius) &&
                GCH_check_perpendicular(cone->axis, cone->x_axis) &&
                GCH_check_cone_angle(cone->sin_half_angle, cone->cos_half_angle);
    }
    if (valid) return true;
    GCH__report(111, "Invalid cone: $node", address(surface));
    return false;
}

bool GCH_check_cone_args(double radius, double half_angle)
{
    if (cone_radius(radius) && GCH_check_cone_angle(std::sin(half_angle), std::cos(half_angle))) return true;
    GCH__report(111, "Invalid cone arguments");
    return false;
}

bool GCH__sphere(node* surface)
{
    bool valid = GCH_check_node_type(surface, SPHERE_nt);
    if (valid) {
        const auto* sphere = as<SPHERE_s>(surface);
        valid = GCH_check_sense(sphere->sense) && GCH_check_radius(sphere->radius) &&
                GCH_check_perpendicular(sphere->axis, sphere->x_axis);
    }
    if (valid) return true;
    GCH__report(112, "Invalid sphere: $node", address(surface));
    return false;
}

bool GCH__torus(node* surface)
{
    bool valid = GCH_check_node_type(surface, TORUS_nt);
    if (valid) {
        const auto* torus = as<TORUS_s>(surface);
        valid = GCH_check_sense(torus->sense) && torus_radii(torus->major_radius, torus->minor_radius) &&
                GCH_check_perpendicular(torus->axis, torus->x_axis);
    }
    if (valid) return true;
    GCH__report(113, "Invalid torus: $node", address(surface));
    return false;
}

bool GCH_check_torus_args(double major_radius, double minor_radius)
{
    if (torus_radii(major_radius, minor_radius)) return true;
    GCH__report(113, "Invalid torus arguments");
    return false;
}

// ---------------------------------------------------------------------------
// Pipes, offset, silhouette and PE surfaces
// ---------------------------------------------------------------------------

bool GCH__pipe(node* surface)
{
    bool valid = GCH_check_node_type(surface, PIPE_nt);
    if (valid) {
        const auto* pipe = as<PIPE_s>(surface);
        valid = GCH_check_sense(pipe->sense) && GCH_check_radius(pipe->radius) &&
                GCH_check_node_type(pipe->spine, CURVE_cl);
    }
    if (valid) return true;
    GCH__report(116, "Invalid pipe: $node", address(surface));
    return false;
}

bool GCH__offset_surf(node* surface)
{
    bool valid = GCH_check_node_type(surface, OFFSET_SURF_nt);
    if (valid) {
        auto* offset = as<OFFSET_SURF_s>(surface);
        node* under = offset->surface;
        valid = GCH_check_node_type(under, SURFACE_cl) && GCH_check_sense(offset->sense) &&
                offset->sense == sense_of(under) && GCH_check_offset(offset->offset) &&
                check_dependent([&] { return GCH__surface(under); });
    }
    if (valid) return true;
    GCH__report(121, "Invalid offset surface: $node", address(surface));
    return false;
}

bool GCH__silh_surf(node* surface)
{
    bool valid = GCH_check_node_type(surface, SILH_SURF_nt);
    if (valid) {
        const auto* silhouette = as<SILH_SURF_s>(surface);
        valid = GCH_check_node_type(silhouette->surface, SURFACE_cl) &&
                (!silhouette->from_infinity || GCH_check_unit_vector(silhouette->eye));
    }
    if (valid) return true;
    GCH__report(122, "Invalid silhouette surface: $node", address(surface));
    return false;
}

bool GCH__pe_surf(node* surface)
{
    bool valid = GCH_check_node_type(surface, PE_SURF_nt);
    if (valid) {
        auto* pe = as<PE_SURF_s>(surface);
        valid = GCH__pe_surf_type(pe) && GCH__pe_surf_data(pe) && GCH__pe_surf_key(pe) &&
                (pe->approx == nullptr || GCH__pe_coi_hulls(surface));
    }
    if (valid) return true;
    GCH__report(123, "Invalid pe_surf: $node", address(surface));
    return false;
}

// ---------------------------------------------------------------------------
// Swept and spun surfaces
// ---------------------------------------------------------------------------

bool GCH__swept_surf(node* surface)
{
    const bool valid = GCH__swept_basic(surface) &&
                       check_dependent([&] { return GCH__curve(as<SWEPT_SURF_s>(surface)->section); });
    if (valid) return true;
    GCH__report(114, "Invalid swept surface: $node", address(surface));
    return false;
}

bool GCH__full_swept_surf(vector* result, node* surface, int level)
{
    bool valid = GCH__swept_basic(surface);
    if (valid) {
        auto* swept = as<SWEPT_SURF_s>(surface);
        valid = check_dependent([&] { return GCH_check_curve(result, swept->section, curve_level(level)); }) &&
                (level == 0 || CNS_sweep_normal_to_profile(swept) || section_leaves_its_plane(result, swept, level));
    }
    if (valid) return true;
    GCH__report(114, "Invalid swept surface: $node", address(surface));
    return false;
}

bool GCH__spun_surf(node* surface)
{
    const bool valid = GCH__spun_basic(surface) &&
                       check_dependent([&] { return GCH__curve(as<SPUN_SURF_s>(surface)->profile); }) &&
                       GCH__spun_ends(surface) && GCH__spun_axis(surface);
    if (valid) return true;
    GCH__report(115, "Invalid spun surface: $node", address(surface));
    return false;
}

bool GCH__full_spun_surf(vector* result, node* surface, int level)
{
    bool valid = GCH__spun_basic(surface);
    if (valid) {
        auto* spun = as<SPUN_SURF_s>(surface);
        valid = check_dependent([&] { return GCH_check_curve(result, spun->profile, curve_level(level)); }) &&
                GCH__spun_ends(surface) && GCH__spun_axis(surface) &&
                (level == 0 || CNS_spun_has_x_axis(spun) || GCH__spun_self_intersection(result, surface));
    }
    if (valid) return true;
    GCH__report(115, "Invalid spun surface: $node", address(surface));
    return false;
}

bool GCH__spun_ends(node* surface)
{
    auto* spun = as<SPUN_SURF_s>(surface);
    static constexpr spun_end_messages start_messages{"Only one of start and start_param is set.",
                                                      "start_param: $f is invalid on profile: $node",
                                                      "start and start_param are inconsistent."};
    static constexpr spun_end_messages end_messages{"Only one of end and end_param is set.",
                                                    "end_param: $f is invalid on profile: $node",
                                                    "end and end_param are inconsistent."};
    const bool start_valid = spun_end(spun, spun->start, spun->start_param, start_messages);
    const bool end_valid = spun_end(spun, spun->end, spun->end_param, end_messages);
    return start_valid && end_valid;
}

bool GCH__spun_axis(node* surface)
{
    const auto* spun = as<SPUN_SURF_s>(surface);
    if (!CNS_spun_has_x_axis(spun)) return GCH__profile_cuts_axis(surface);
    return GCH_check_perpendicular(spun->axis, spun->x_axis) && GCH__profile_cuts_axis(surface) &&
           GCH__profile_in_x_axis_half_plane(surface);
}

bool GCH__profile_cuts_axis(node* surface)
{
    if (profile_meets_axis_at_ends(as<SPUN_SURF_s>(surface))) return true;
    GCH__report(115, "Profile cuts axis badly on spun surface: $node", address(surface));
    return false;
}
