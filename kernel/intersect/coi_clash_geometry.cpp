// Clash tests of curves and surfaces: whether a bounded piece of a curve
// can meet a surface at all, decided cheaply for the pairs with a known
// conservative test (lines, circles and intersection curves against planes,
// cylinders, swept and spun surfaces and blends); every other pair may meet.
//
// Invariants: an answer of 2 is certain, 1 only says a meeting was not
// excluded; a test that cannot be made (a failed relaxation, a chart span,
// an isoparameter curve) answers 1, never an error. Temporary cylinders and
// isoparameter curves live in a frame of the test's own, cleared before it
// returns.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_CLASH_GEOMETRY";

double length(vector v) { return std::sqrt(dot(v, v)); }

bool parallel(vector a, vector b)
{
    a = MAT_snap_small_components(a);
    b = MAT_snap_small_components(b);
    const vector c = MAT_snap_small_components(cross(a, b));
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

bool on_surface(vector p, node* surface)
{
    svec found{};
    return COI_pvec_surface(&found, p, surface);
}

// The spun surface's profile when it is a line parallel to the axis (the
// surface is then a cylinder), else null.
const LINE_s* cylindrical_profile(const SPUN_SURF_s* spun)
{
    if (spun->profile == nullptr || DS_node_type(spun->profile) != LINE_nt) return nullptr;
    const auto* line = reinterpret_cast<const LINE_s*>(spun->profile);
    return parallel(spun->axis, line->direction) ? line : nullptr;
}

double distance_from_axis(vector p, vector base, vector axis) { return length(cross(p - base, axis)); }

int clash_line_blend(cvec* start, cvec*, node* blend, const interval* u_range)
{
    cvec spine_start{}, spine_end{};
    double width = 0;
    if (!coi_blend_spine_piece(&spine_start, &spine_end, &width, blend, u_range, "clash_line_blend")) return 1;
    coi_clash_record record = coi_new_clash_record();
    record.other_start = start;
    record.other_end = start;
    coi_walk_chart(&record, &spine_start, &spine_end, width, coi_chord_line_clash);
    return record.result;
}

int clash_intersection_blend(cvec* start, cvec* end, node* blend, const interval* u_range)
{
    cvec spine_start{}, spine_end{};
    double width = 0;
    if (!coi_blend_spine_piece(&spine_start, &spine_end, &width, blend, u_range, "clash_intersection_blend"))
        return 1;
    coi_clash_record record = coi_new_clash_record();
    record.other_start = &spine_start;
    record.other_end = &spine_end;
    record.width = width;
    coi_walk_chart(&record, start, end, 0.0, coi_chord_chart_clash);
    return record.result;
}

int coi_clash_line_swept(cvec* start, cvec* end, node* surface)
{
    const double t = RES_linear();
    const vector sweep = reinterpret_cast<SWEPT_SURF_s*>(surface)->sweep;
    // The sweep is a vector of any length: the projection needs its unit.
    if (dot(sweep, sweep) == 0.0) return 1;
    const vector s = MAT_normalise(sweep);
    const vector A = start->pvec, B = end->pvec;
    const vector M = 0.5 * (A + B);
    const vector A1 = A + dot(M - A, s) * s, B1 = B + dot(M - B, s) * s;
    const double w = length(A1 - B1);
    if (w <= t) return on_surface(0.5 * (A1 + B1), surface) ? 1 : 2;
    const auto relaxed = [&](vector* out, vector p) {
        REL_su_est_s estimate{};
        svec foot{};
        int status = 0;
        if (REL_est_parms_on_surface(&estimate, surface, p, 0, NULL_DOUBLE) == nullptr) return false;
        if (!REL_to_surface(&foot, &status, REL_orthogonal, &estimate) || status != 0) return false;
        *out = foot.pvec;
        return true;
    };
    vector PA{}, PB{};
    if (!relaxed(&PA, A1) || !relaxed(&PB, B1)) return 1;
    if (!(length(PA - A1) - w > t)) return 1;
    return length(PB - B1) - w > t ? 2 : 1;
}

int coi_clash_circle_cylinder(const CIRCLE_s* circle, const CYLINDER_s* cylinder)
{
    const double t = RES_linear();
    const vector C = circle->centre, n = circle->normal, O = cylinder->pvec, a = cylinder->axis;
    const double r = circle->radius, R = cylinder->radius;
    const vector F = MAT_project_point_on_line(C, O, a);
    const double b = length(F - C);
    if (b - (r + R) > t) return 2;
    if (b + r - R < -t) return 2;
    if (b + R - r * dot(a, n) < -t) return 2;
    const vector an = MAT_snap_small_components(a), nn = MAT_snap_small_components(n);
    const double along = dot(an, nn);
    if (along * along > dot(an, an) * dot(nn, nn) * RES_angular_squared()) return 1;
    return std::fabs(dot(O - C, n)) - R > t ? 2 : 1;
}

int coi_clash_line_on_spun(cvec* start, cvec* end, node* surface, const interval* u_range, const interval* v_range)
{
    const double t = RES_linear(), eps = RES_angular();
    int answer = 1;
    if (u_range != nullptr) {
        cvec s = *start, e = *end;
        const interval piece = QCU_parameterise_b_curve(&s, &e);
        svec low{}, high{};
        node* line = start->curve;
        const auto* l = reinterpret_cast<const LINE_s*>(line);
        if (piece.low != NULL_DOUBLE && piece.high != NULL_DOUBLE &&
            QSU_svec_at_parms(&low, nullptr, 0, 0, u_range->low, 0.0, surface, false, false) <= 2 &&
            QSU_svec_at_parms(&high, nullptr, 0, 0, u_range->high, 0.0, surface, false, false) <= 2) {
            const vector c0 = MAT_project_point_on_line(low.pvec, l->pvec, l->direction);
            const vector c1 = MAT_project_point_on_line(high.pvec, l->pvec, l->direction);
            const auto away = [&](vector c) { return length(c - s.pvec) > t && length(c - e.pvec) > t; };
            if (away(c0) && away(c1)) {
                cvec k0{line, c0, NULL_DOUBLE}, k1{line, c1, NULL_DOUBLE};
                QCU_parameterise_cvec(&k0, 1);
                QCU_parameterise_cvec(&k1, 1);
                const double t0 = k0.t, t1 = k1.t;
                if (t0 != NULL_DOUBLE && t1 != NULL_DOUBLE &&
                    ((t0 > piece.high + eps && t1 > piece.high + eps) ||
                     (t0 < piece.low - eps && t1 < piece.low - eps)))
                    answer = 2;
            }
        }
    }
    if (answer == 1 && v_range != nullptr) {
        const DS_temp_scope frame;
        bounded_curve iso{};
        cvec iso_start{}, iso_end{};
        if (QCS_parameter_curve(&iso, surface, 0, 0.0, v_range->low, v_range->high, DS_temporary, &iso_start,
                                &iso_end) != 0 ||
            iso.start == nullptr || iso.start->curve == nullptr || DS_node_type(iso.start->curve) != CIRCLE_nt)
            return 1;
        // The parallel at the profile's start over the v range: the line
        // (along the axis) meets its plane at the foot of its centre.
        const auto* line = reinterpret_cast<const LINE_s*>(start->curve);
        const vector centre = reinterpret_cast<const CIRCLE_s*>(iso.start->curve)->centre;
        const vector X = MAT_project_point_on_line(centre, line->pvec, line->direction);
        cvec on{};
        answer = COI_pvec_cvecs(&on, X, iso.start, iso.end, NULL_DOUBLE) ? 1 : 2;
    }
    return answer;
}

int coi_clash_line_spun(cvec* start, cvec* end, node* surface, const interval* u_range, const interval* v_range)
{
    const double t = RES_linear();
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
    const LINE_s* profile = cylindrical_profile(spun);
    if (profile == nullptr) return 1;
    const double R = distance_from_axis(profile->pvec, spun->base, spun->axis);
    const auto* line = reinterpret_cast<const LINE_s*>(start->curve);
    if (!parallel(line->direction, spun->axis)) {
        vector on_line{}, on_axis{};
        MAT_closest_points_on_lines(on_line, on_axis, line->pvec, line->direction, spun->base, spun->axis);
        return length(on_line - on_axis) - R > t ? 2 : 1;
    }
    const double e = distance_from_axis(line->pvec, spun->base, spun->axis) - R;
    if (std::fabs(e) > t) return 2;
    if (u_range == nullptr && v_range == nullptr) return 0;
    return coi_clash_line_on_spun(start, end, surface, u_range, v_range);
}

int coi_clash_circle_on_spun(const CIRCLE_s* circle, node* surface, const interval* u_range)
{
    const DS_temp_scope frame;
    bounded_curve iso{};
    cvec iso_start{}, iso_end{};
    if (QCS_parameter_curve(&iso, surface, 1, 0.0, u_range->low, u_range->high, DS_temporary, &iso_start,
                            &iso_end) != 0 ||
        iso.start == nullptr || iso.start->curve == nullptr || DS_node_type(iso.start->curve) != LINE_nt)
        return 1;
    const auto* profile = reinterpret_cast<const LINE_s*>(iso.start->curve);
    const vector foot = MAT_project_point_on_line(circle->centre, profile->pvec, profile->direction);
    cvec on{};
    return COI_pvec_cvecs(&on, foot, iso.start, iso.end, NULL_DOUBLE) ? 1 : 2;
}

int coi_clash_circle_spun(cvec* start, node* surface, const interval* u_range)
{
    const double t = RES_linear();
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
    const LINE_s* profile = cylindrical_profile(spun);
    if (profile == nullptr) return 1;
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(start->curve);
    const double R = distance_from_axis(profile->pvec, spun->base, spun->axis);
    int answer;
    {
        const DS_temp_scope frame;
        const CYLINDER_s* cylinder = GDS_create_cylinder(spun->base, spun->axis, R, '+', DS_temporary, null_vector);
        answer = coi_clash_circle_cylinder(circle, cylinder);
    }
    if (answer == 1 && parallel(circle->normal, spun->axis) && std::fabs(circle->radius - R) <= t &&
        u_range != nullptr && distance_from_axis(circle->centre, spun->base, spun->axis) <= t)
        answer = coi_clash_circle_on_spun(circle, surface, u_range);
    return answer;
}

}  // namespace

bool coi_blend_spine_piece(cvec* start, cvec* end, double* width, node* blend, const interval* u_range,
                           const char* routine)
{
    auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    node* spine = edge->spine;
    if (spine == nullptr || DS_node_type(spine) != INTERSECTION_nt) return false;
    *width = std::fabs(edge->range[0]);
    if (u_range != nullptr) {
        cvec low{}, high{};
        if (QCU_cvec_at_parm(&low, nullptr, 0, u_range->low, spine) <= 2 &&
            QCU_cvec_at_parm(&high, nullptr, 0, u_range->high, spine) <= 2) {
            const bool forward = reinterpret_cast<INTERSECTION_s*>(spine)->sense != '-';
            *start = forward ? low : high;
            *end = forward ? high : low;
            return true;
        }
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Failure from QCU_cvec_at_parm");
    }
    (void)CNS_bound_whole_curve(start, end, spine);
    return true;
}

int COI_clash_curve_surface(cvec* start, cvec* end, node* surface, const interval* u_range,
                            const interval* v_range)
{
    if (start == nullptr || end == nullptr || start->curve == nullptr || surface == nullptr) return 1;
    const auto set = [](const interval* i) { return i != nullptr && i->low != NULL_DOUBLE && i->high != NULL_DOUBLE; };
    if (!set(u_range) || !set(v_range)) u_range = v_range = nullptr;

    const int surface_type = DS_node_type(surface);
    switch (DS_node_type(start->curve)) {
    case LINE_nt:
        if (surface_type == BLENDED_EDGE_nt) return clash_line_blend(start, end, surface, u_range);
        if (surface_type == SWEPT_SURF_nt) return coi_clash_line_swept(start, end, surface);
        if (surface_type == SPUN_SURF_nt) return coi_clash_line_spun(start, end, surface, u_range, v_range);
        return 1;
    case CIRCLE_nt:
        if (surface_type == CYLINDER_nt)
            return coi_clash_circle_cylinder(reinterpret_cast<CIRCLE_s*>(start->curve),
                                             reinterpret_cast<CYLINDER_s*>(surface));
        if (surface_type == SPUN_SURF_nt) return coi_clash_circle_spun(start, surface, u_range);
        return 1;
    case INTERSECTION_nt: {
        if (surface_type == BLENDED_EDGE_nt) return clash_intersection_blend(start, end, surface, u_range);
        coi_clash_record record = coi_new_clash_record();
        record.surface = surface;
        record.u_range = u_range;
        record.v_range = v_range;
        if (surface_type == PLANE_nt) {
            coi_walk_chart(&record, start, end, 0.0, coi_chord_plane_clash);
            return record.result;
        }
        if (surface_type == CYLINDER_nt) {
            coi_walk_chart(&record, start, end, 0.0, coi_chord_cylinder_clash);
            return record.result;
        }
        return 1;
    }
    default: return 1;
    }
}

int COI_clash_surface_surface(node*, const interval*, const interval*, node*, const interval*, const interval*, box)
{
    ERR_not_available_yet("COI_clash_surface_surface");
}
