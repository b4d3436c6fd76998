// ISS_OLD_METHOD: the polyline method test of the plain road (whether a
// pair goes to the older special-pair search) and phase 2's special seeds.
//
// The special seeds serve pairs whose surfaces have kinds of symmetry (the
// shape flags of the outcome record: linear, planar, symmetric, point
// symmetric, blended edge). A finder cuts characteristic curves of one
// surface i (its rulings, a chord across its axis) or of a point-symmetric
// surface (its great circles) with the other surface; every hit is a seed,
// a point on the surface cut, with the curve's cvec. Each seed is relaxed
// onto both surfaces and appended as an undirected boundary point.
//
// Invariants:
// - the curves a finder makes are temporary and deleted before the call
//   returns; the seeds, svecs and boundary points are work memory of the
//   caller's frame;
// - a seed whose point cannot be given parameters on both surfaces is not
//   appended.
#include "kernel/intersect/iss.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/sil.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

// Answers of the seed search.
constexpr int seeds_found = 0;
constexpr int nothing_applies = 1;
constexpr int intersection_failed = 2;
constexpr int handled_completely = 3;

// Answers of the seed relaxation.
constexpr int seeds_appended = 7;
constexpr int solved_empty = 1;

// The kind of a special seed among boundary points.
constexpr int special_seed_type = 3;

// Bounds the walks along hit lists (received geometry can make long ones).
constexpr int seed_list_cap = 1 << 16;

vector snapped(vector v)
{
    auto s = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    return {s(v.x), s(v.y), s(v.z)};
}

int type_of(node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// ---------------------------------------------------------------- the old-method test

// Two cylinders go to the old method unless their axes are parallel the
// same way within the angular tolerance without being exactly parallel.
bool cylinders_use_old_method(node* first, node* second)
{
    const vector a1 = reinterpret_cast<const CYLINDER_s*>(first)->axis;
    const vector a2 = reinterpret_cast<const CYLINDER_s*>(second)->axis;
    if (std::fabs(1.0 - dot(a1, a2)) > RES_angular()) return true;
    // A fixed bound, whatever the session's angular precision.
    constexpr double parallel_cross_squared = 1e-22;
    const vector c = snapped(cross(a1, a2));
    return !(dot(c, c) > parallel_cross_squared * dot(a1, a1) * dot(a2, a2));
}

bool coincides_with_support(node* support, node* other)
{
    if (support == nullptr) return false;
    if (type_of(other) == CPS_nt) {
        int which = 0;
        return COI_cps_meshes_match(&which, other, support);
    }
    const int coincidence = COI_surface_surface(support, other);
    return coincidence == 0 || coincidence == 1;
}

// The offset test at one signed radius; the offset made is deleted.
bool offset_holds(ISS_stack* stack, node* other, double radius, node* blend, interval v_range)
{
    node* offset = nullptr;
    unsigned char reversed = 0;
    const bool holds = ISS2__offset_simple_surface(&offset, &reversed, stack, other, radius, blend, v_range);
    if (offset != nullptr && offset != other && DS_node_permanence(offset) == DS_temporary) GDS_delete_node(offset);
    return holds;
}

// The signed-distance enquiry of the surface at the point of an end of the
// blend's spine.
bool signed_distance_known(node* surface, LIMIT_s* limit)
{
    if (limit == nullptr || DS_variable_length(limit) < 1) return false;
    char exact = 0;
    double distance = 0.0;
    vector gradient{};
    const vector at = GDS_hvecs(limit->hvec)[0].pvec;
    return QSU_distance(&exact, &distance, &gradient, nullptr, surface, at, 1, NULL_DOUBLE) == 1;
}

// The verdict for the blended edge against the other surface; false also
// when the blend does not qualify.
bool blend_uses_old_method(ISS_stack* stack, node* blend_node, node* other, interval other_v)
{
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(blend_node);
    const double r = blend->range[0];
    const bool qualifies = coincides_with_support(blend->surface[0], other) ||
                           coincides_with_support(blend->surface[1], other) ||
                           (r != NULL_DOUBLE && offset_holds(stack, other, r, blend_node, other_v) &&
                            offset_holds(stack, other, -r, blend_node, other_v));
    if (!qualifies || blend->spine == nullptr) return false;
    switch (type_of(blend->spine)) {
    case ELLIPSE_nt: return true;
    case INTERSECTION_nt: {
        auto* spine = reinterpret_cast<INTERSECTION_s*>(blend->spine);
        return signed_distance_known(other, spine->start) && signed_distance_known(other, spine->end);
    }
    default: return false;
    }
}

// ---------------------------------------------------------------- seeds

// One hit of a characteristic curve with a surface: the svec on the
// surface cut and the cvec on the curve, which lies on (or runs beside)
// `curve_surface`.
struct special_seed {
    svec* hit;
    cvec* on_curve;
    node* curve_surface;
    special_seed* next;
};

// The symmetry vectors of one surface, as the enquiries give them.
struct surface_shape {
    node* surface;
    const ISS1_surface_shape* flags;
    vector direction;   // extrusion direction (linear), first plane direction (planar)
    vector normal;      // plane normal (planar)
    vector axis_point;  // a point of the axis, or the centre
    vector axis;        // axis direction (symmetric, not point symmetric)
    vector point;       // a representative point of the surface
};

bool linear(const surface_shape& s) { return s.flags->linear != 0; }
bool planar(const surface_shape& s) { return s.flags->planar != 0; }
bool symmetric(const surface_shape& s) { return s.flags->symmetric != 0; }
bool point_symmetric(const surface_shape& s) { return s.flags->point_symmetric != 0; }
bool blended_edge(const surface_shape& s) { return s.flags->blended_edge != 0; }

bool all_set(uvbox r)
{
    return r.u.low != NULL_DOUBLE && r.u.high != NULL_DOUBLE && r.v.low != NULL_DOUBLE && r.v.high != NULL_DOUBLE;
}

surface_shape shape_of(node* surface, const ISS1_surface_shape* flags, uvbox ranges)
{
    surface_shape s{surface, flags, null_vector, null_vector, null_vector, null_vector, null_vector};
    vector first{}, second{};
    int kind = 0;
    if (QSU_plane_of_surface(&first, &second, &kind, surface) != 2) {
        s.direction = first;
        if (!vector_is_null(second)) s.normal = MAT_normalise(cross(first, second));
    }
    vector point{}, direction{};
    int around = 0;
    const int symmetry = QCS_surface_symmetry(&point, &direction, &around, surface);
    if (symmetry == 0 || (symmetry == 1 && flags->point_symmetric)) s.axis_point = point;
    if (symmetry == 0) s.axis = direction;
    svec at{};
    bool found = false;
    if (all_set(ranges))
        found = QSU_svec_at_parms(&at, nullptr, 0, 0, 0.5 * (ranges.u.low + ranges.u.high),
                                  0.5 * (ranges.v.low + ranges.v.high), surface, false, false) == 0;
    if (!found) found = QSU_any_svec(&at, surface) == 0;
    if (found) s.point = at.pvec;
    return s;
}

// The curves of one search: made temporary, deleted together.
struct made_curves {
    node* curves[4] = {nullptr, nullptr, nullptr, nullptr};
    int count = 0;

    node* keep(node* curve)
    {
        if (curve != nullptr && count < 4) curves[count++] = curve;
        return curve;
    }
    ~made_curves()
    {
        for (int k = 0; k < count; ++k) GDS_delete_node(curves[k]);
    }
};

// Cuts the whole curve with the surface inside the box; the hits join the
// end of the seed list in the intersector's order, so that the seeds of
// several curves stand curve by curve. The intersector's code.
int cut(special_seed** seeds, node* curve, node* curve_surface, node* surface, box size_box)
{
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, curve);
    ICS_results first{};
    const int code = ICS_intersect(&first, &start, &end, surface, size_box, 0, 2, nullptr, nullptr, 1, nullptr);
    if (code != ICS_intersections) return code;
    special_seed** tail = seeds;
    while (*tail != nullptr) tail = &(*tail)->next;
    int n = 0;
    for (ICS_results* hit = &first; hit != nullptr && n < seed_list_cap; hit = hit->next, ++n) {
        if (hit->cvec == nullptr || hit->svec == nullptr) continue;
        auto* seed = static_cast<special_seed*>(DS_alloc(int(sizeof(special_seed)), 2, nullptr));
        *seed = {QCU_new_svec(surface, hit->svec->pvec, hit->svec->u, hit->svec->v),
                 QCU_new_cvec(curve, hit->cvec->pvec, hit->cvec->t), curve_surface, nullptr};
        *tail = seed;
        tail = &seed->next;
    }
    return code;
}

// The answer of a finder that cut several curves.
int several_cuts(std::initializer_list<int> codes)
{
    for (int code : codes)
        if (code == ICS_failure) return intersection_failed;
    return seeds_found;
}

node* line_through(vector point, vector direction)
{
    return reinterpret_cast<node*>(GDS_create_line(point, MAT_normalise(direction), DS_temporary));
}

node* circle_about(vector centre, vector normal, double radius)
{
    return reinterpret_cast<node*>(GDS_create_circle(centre, MAT_normalise(normal), radius, DS_temporary, null_vector));
}

// The point across the axis of a symmetric surface from `point`.
vector across_axis(const surface_shape& s, vector point)
{
    const vector foot = MAT_project_point_on_line(point, s.axis_point, MAT_normalise(s.axis));
    return 2.0 * foot - point;
}

bool has(vector v) { return !vector_is_null(v); }

bool usable_length(vector v) { return has(v) && dot(v, v) > RES_linear_squared(); }

// Two rulings of a linear, symmetric surface i, on either side of its
// axis, cut with j.
int two_line_finder(special_seed** seeds, made_curves& curves, const surface_shape& i, const surface_shape& j,
                    box size_box)
{
    if (!has(i.direction) || !has(i.point) || !has(i.axis_point) || !usable_length(i.axis)) return nothing_applies;
    node* first = curves.keep(line_through(i.point, i.direction));
    node* second = curves.keep(line_through(across_axis(i, i.point), i.direction));
    return several_cuts({cut(seeds, first, i.surface, j.surface, size_box),
                         cut(seeds, second, i.surface, j.surface, size_box)});
}

// The ruling of a linear surface i through its representative point, cut
// with the planar j.
int line_finder(special_seed** seeds, made_curves& curves, const surface_shape& i, const surface_shape& j,
                box size_box)
{
    if (!has(i.direction) || !has(i.point)) return nothing_applies;
    node* line = curves.keep(line_through(i.point, i.direction));
    return cut(seeds, line, i.surface, j.surface, size_box) == ICS_intersections ? seeds_found : nothing_applies;
}

// The chord of a symmetric surface i across its axis through its
// representative point (along the plane's normal when the point lies on
// the axis), cut with the planar j.
int two_point_line_finder(special_seed** seeds, made_curves& curves, const surface_shape& i,
                          const surface_shape& j, box size_box)
{
    if (!has(i.point) || !has(i.axis_point) || !usable_length(i.axis)) return nothing_applies;
    vector direction = across_axis(i, i.point) - i.point;
    if (!usable_length(direction)) direction = j.normal;
    if (!usable_length(direction)) return nothing_applies;
    node* line = curves.keep(line_through(i.point, direction));
    return several_cuts({cut(seeds, line, i.surface, j.surface, size_box)});
}

// The great circle of the point-symmetric j through its representative
// point about `normal`; null when j has no usable radius.
node* great_circle(made_curves& curves, const surface_shape& j, vector normal)
{
    if (!has(j.axis_point) || !has(j.point) || !usable_length(normal)) return nullptr;
    const vector radius = j.point - j.axis_point;
    if (!usable_length(radius)) return nullptr;
    return curves.keep(circle_about(j.axis_point, normal, std::sqrt(dot(radius, radius))));
}

// A ruling of the linear i cut with the point-symmetric j, and j's great
// circle square to i's direction cut with i.
int circle_and_line_finder(special_seed** seeds, made_curves& curves, const surface_shape& i,
                           const surface_shape& j, box size_box)
{
    if (!has(i.direction) || !has(i.point)) return nothing_applies;
    node* line = curves.keep(line_through(i.point, i.direction));
    node* circle = great_circle(curves, j, i.direction);
    const int line_code = cut(seeds, line, i.surface, j.surface, size_box);
    const int circle_code = circle == nullptr ? ICS_nointersection : cut(seeds, circle, j.surface, i.surface, size_box);
    return several_cuts({line_code, circle_code});
}

// The great circle of the point-symmetric j in the plane of the symmetric
// i's axis through j's centre (about any direction square to the axis when
// the centre lies on it), cut with i.
int second_circle_finder(special_seed** seeds, made_curves& curves, const surface_shape& i,
                         const surface_shape& j, box size_box)
{
    if (!has(i.axis_point) || !usable_length(i.axis) || !has(j.axis_point)) return nothing_applies;
    vector normal = cross(i.axis, j.axis_point - i.axis_point);
    if (!usable_length(normal)) normal = MAT_perpendicular(i.axis);
    node* circle = great_circle(curves, j, normal);
    if (circle == nullptr) return nothing_applies;
    return several_cuts({cut(seeds, circle, j.surface, i.surface, size_box)});
}

// The silhouette points of the spun surface, seen as its silhouette
// surface sees it, appended as boundary points.
int spun_silhouette_zeros(ISS2_bdry_pvec** found, ISS_special_outcome* outcome, ISS_stack* stack, node* spun,
                          node* silhouette, box size_box)
{
    const auto* silh = reinterpret_cast<const SILH_SURF_s*>(silhouette);
    SIL_svec_cell* cells = SIL_spun_surf_zero_svecs(spun, size_box, silh->from_infinity != 0, silh->eye);
    for (int n = 0; cells != nullptr && n < seed_list_cap; ++n) {
        svec* on_silhouette = QCU_new_svec(silhouette, cells->svec->pvec, NULL_DOUBLE, NULL_DOUBLE);
        ISS2_append_bdry_pvec(found, stack, cells->svec, on_silhouette, special_seed_type);
        SIL_svec_cell* next = cells->next;
        DS_free(cells);
        cells = next;
    }
    outcome->kind = 5;
    return handled_completely;
}

int find_special_seeds(special_seed** seeds, ISS2_bdry_pvec** found, made_curves& curves,
                       ISS_special_outcome* outcome, uvbox ranges_1, uvbox ranges_2, ISS_stack* stack,
                       node* surface_1, node* surface_2, box size_box)
{
    const surface_shape shapes[2] = {shape_of(surface_1, &outcome->surface[0].shape, ranges_1),
                                     shape_of(surface_2, &outcome->surface[1].shape, ranges_2)};
    const uvbox ranges[2] = {ranges_1, ranges_2};

    for (int i = 0; i < 2; ++i) {
        if (!blended_edge(shapes[i])) continue;
        const int j = 1 - i;
        interval blend_u = ranges[i].u, blend_v = ranges[i].v;
        return ISS2__find_pvecs_be_surf(found, &blend_u, &blend_v, ranges[j].u, ranges[j].v, outcome, stack,
                                        shapes[i].surface, shapes[j].surface, &outcome->surface[i],
                                        &outcome->surface[j]);
    }
    const bool neither_planar = !planar(shapes[0]) && !planar(shapes[1]);
    const bool neither_point = !point_symmetric(shapes[0]) && !point_symmetric(shapes[1]);
    if (neither_planar && neither_point) {
        for (int i = 0; i < 2; ++i)
            if (linear(shapes[i]) && symmetric(shapes[i]) && linear(shapes[1 - i]))
                return two_line_finder(seeds, curves, shapes[i], shapes[1 - i], size_box);
        for (int i = 0; i < 2; ++i)
            if (type_of(shapes[i].surface) == SPUN_SURF_nt && type_of(shapes[1 - i].surface) == SILH_SURF_nt)
                return spun_silhouette_zeros(found, outcome, stack, shapes[i].surface, shapes[1 - i].surface,
                                             size_box);
    }
    if (neither_planar) {
        for (int i = 0; i < 2; ++i)
            if (point_symmetric(shapes[1 - i]) && linear(shapes[i]))
                return circle_and_line_finder(seeds, curves, shapes[i], shapes[1 - i], size_box);
        for (int i = 0; i < 2; ++i)
            if (point_symmetric(shapes[1 - i]) && symmetric(shapes[i]))
                return second_circle_finder(seeds, curves, shapes[i], shapes[1 - i], size_box);
    }
    for (int i = 0; i < 2; ++i)
        if (planar(shapes[1 - i]) && linear(shapes[i]))
            return line_finder(seeds, curves, shapes[i], shapes[1 - i], size_box);
    for (int i = 0; i < 2; ++i)
        if (planar(shapes[1 - i]) && symmetric(shapes[i]))
            return two_point_line_finder(seeds, curves, shapes[i], shapes[1 - i], size_box);
    return nothing_applies;
}

// Relaxes each seed onto both surfaces and appends it as a boundary point.
int relax_special_seeds(special_seed* seeds, ISS2_bdry_pvec** found, ISS_special_outcome* outcome,
                        ISS_stack* stack)
{
    if (seeds == nullptr) {
        if (outcome->kind == 5) {
            outcome->code = 5;
            return solved_empty;
        }
        return seeds_appended;
    }
    int n = 0;
    for (special_seed* seed = seeds; seed != nullptr && n < seed_list_cap; seed = seed->next, ++n) {
        auto* on_curve_surface = static_cast<svec*>(DS_alloc(int(sizeof(svec)), 2, nullptr));
        svec* hit = seed->hit;
        if (QCS_svec_from_cvec(on_curve_surface, seed->curve_surface, seed->on_curve) == 2 ||
            on_curve_surface->surface == nullptr || QSU_parameterise_svec(on_curve_surface) >= 2 ||
            QSU_parameterise_svec(hit) >= 2) {
            DS_free(on_curve_surface);
            continue;
        }
        const vector middle = 0.5 * (on_curve_surface->pvec + hit->pvec);
        REL_two_su_est_s estimate{};
        REL_est_parms_on_surface(&estimate.first, hit->surface, middle, 0, NULL_DOUBLE);
        REL_est_parms_on_surface(&estimate.second, on_curve_surface->surface, middle, 0, NULL_DOUBLE);
        svec relaxed_hit{}, relaxed_other{};
        int status = REL_two_su_fail;
        if (REL_to_two_surfaces(&relaxed_hit, &relaxed_other, &status, 1, &estimate) &&
            status != REL_two_su_unstable) {
            *hit = relaxed_hit;
            *on_curve_surface = relaxed_other;
            // The relaxation may hand back points without parameters.
            QSU_parameterise_svec(hit);
            QSU_parameterise_svec(on_curve_surface);
        }
        ISS2_append_bdry_pvec(found, stack, hit, on_curve_surface, special_seed_type);
    }
    return seeds_appended;
}

}  // namespace

bool ISS__old_method_pair(ISS_stack* stack, node* surface_1, node* surface_2, uvbox ranges_1, uvbox ranges_2)
{
    const int type_1 = type_of(surface_1);
    const int type_2 = type_of(surface_2);
    if (ISS__which_caller(stack) == 5 && type_1 == BLENDED_EDGE_nt && type_2 == SILH_SURF_nt) return true;
    if (type_2 == BLENDED_EDGE_nt && type_1 == SILH_SURF_nt) return true;
    if (type_1 == CYLINDER_nt && type_2 == CYLINDER_nt) return cylinders_use_old_method(surface_1, surface_2);
    if (type_1 == BLENDED_EDGE_nt && blend_uses_old_method(stack, surface_1, surface_2, ranges_2.v)) return true;
    if (type_2 == BLENDED_EDGE_nt && blend_uses_old_method(stack, surface_2, surface_1, ranges_1.v)) return true;
    return false;
}

ISS2_bdry_pvec* ISS__phase2_special_seeds(ISS_special_outcome* outcome, uvbox ranges_1, uvbox ranges_2,
                                          ISS_stack* stack, node* surface_1, node* surface_2, box size_box)
{
    ISS2_bdry_pvec* found = nullptr;
    special_seed* seeds = nullptr;
    made_curves curves;
    const int code =
        find_special_seeds(&seeds, &found, curves, outcome, ranges_1, ranges_2, stack, surface_1, surface_2, size_box);
    if (code == seeds_found)
        outcome->kind = relax_special_seeds(seeds, &found, outcome, stack);
    else if (code == nothing_applies)
        outcome->kind = 0;
    else if (code != handled_completely)
        outcome->kind = 4;
    return found;
}
