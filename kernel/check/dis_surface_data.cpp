// DIS_SURFACE_DATA: the record of a surface measured over a parameter
// region, and the region itself: the natural parameter ranges with a code
// for each end telling the point-to-surface search how to treat it there.
#include "kernel/check/dis.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// The end code of a degenerate end of the surface: `at_low` of direction u
// (`in_u`) or v.
int degenerate_code(node* surface, bool in_u, bool at_low, const QSU_p_space_class& space)
{
    // Cones, spheres and tori are settled by type, without evaluating a point. Every other type
    // falls through to a singularity test at a sample point on the end.
    switch (DS_node_type(surface)) {
        case CONE_nt: return DIS_end_degenerate_1;
        case SPHERE_nt: return DIS_end_degenerate_2;
        case TORUS_nt: {
            const auto* t = reinterpret_cast<const TORUS_s*>(surface);
            // The two radii are compared within the linear precision. Radii 5 and 3 differ by 2
            // and give the first code; equal radii give the third.
            return std::fabs(t->major_radius - t->minor_radius) > RES_linear() ? DIS_end_degenerate_1
                                                                                : DIS_end_degenerate_3;
        }
        default: break;
    }
    const interval own = in_u ? space.u : space.v;
    const interval other = in_u ? space.v : space.u;
    const double end = at_low ? own.low : own.high;
    // The sample point needs a value in the other direction too. A range of [0, 4] gives its
    // middle, 2; one bounded below at 3 gives 4; one unbounded at both ends leaves 0.
    double across = 0.0;
    if (other.low != NULL_DOUBLE && other.high != NULL_DOUBLE)
        across = 0.5 * (other.low + other.high);
    else if (other.low != NULL_DOUBLE)
        across = other.low + 1.0;
    else if (other.high != NULL_DOUBLE)
        across = other.high + 1.0;
    // An unbounded end has no point to evaluate, so it is coded as bounded before the null value
    // can reach the evaluator.
    if (end == NULL_DOUBLE) return DIS_end_bounded;
    svec s{};
    const double u = in_u ? end : across, v = in_u ? across : end;
    if (QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false) > 2) return DIS_end_bounded;
    // The parameters are stored in the svec before the singularity test, so that it describes the
    // very point being asked about.
    s.u = u;
    s.v = v;
    switch (QSU_svec_is_singular(&s)) {
        case 1: return DIS_end_degenerate_1;
        case 2: return DIS_end_degenerate_2;
        case 4: return DIS_end_degenerate_3;
        default: return DIS_end_bounded;
    }
}

// Turns the class that the parameter space classification gives an end into a region code. Only a
// degenerate end needs the surface itself; the other classes map directly.
int end_code(int end_class, node* surface, bool in_u, bool at_low, const QSU_p_space_class& space)
{
    switch (end_class) {
        case QSU_periodic: return DIS_end_period;
        case QSU_bounded: return DIS_end_bounded;
        case QSU_degenerate: return degenerate_code(surface, in_u, at_low, space);
        default: return DIS_end_other;
    }
}

dis_region* new_region()
{
    // The region is allocated from DS and belongs to the surface data that holds it;
    // DIS_reset_surface_data releases it with DS_free.
    auto* region = static_cast<dis_region*>(DS_alloc(static_cast<int>(sizeof(dis_region)), 2, nullptr));
    *region = dis_region{{0, 0}, 0, 0, {0, 0}, 0, 0};
    return region;
}

// Fills the region with the natural ranges as they stand. Unbounded ends stay NULL_DOUBLE, and the
// narrowing relies on that to tell which direction is open.
void classified_region(dis_region* region, node* surface, const QSU_p_space_class& space)
{
    region->u = space.u;
    region->v = space.v;
    region->u_low_code = end_code(space.u_start, surface, true, true, space);
    region->u_high_code = end_code(space.u_end, surface, true, false, space);
    region->v_low_code = end_code(space.v_start, surface, false, true, space);
    region->v_high_code = end_code(space.v_end, surface, false, false, space);
}

// The types listed here are those DIS__narrow_region_to_box has a case for, and the two switches
// must agree. A spun surface qualifies only with a straight profile, because narrow_spun_line
// casts the profile to a line without checking it.
bool narrowed_to_box(node* surface)
{
    switch (DS_node_type(surface)) {
        case PLANE_nt:
        case CYLINDER_nt:
        case CONE_nt:
        case SWEPT_SURF_nt: return true;
        case SPUN_SURF_nt: {
            node* profile = reinterpret_cast<const SPUN_SURF_s*>(surface)->profile;
            return profile != nullptr && DS_node_type(profile) == LINE_nt;
        }
        default: return false;
    }
}

// A direction of the caller's region: a whole period codes 3, 3; otherwise
// 0 at each end, save a degenerate natural end.
void given_direction(interval given, int start_class, int end_class, interval natural, node* surface, bool in_u,
                     const QSU_p_space_class& space, int* low, int* high)
{
    const double angular = RES_angular();
    // The test compares lengths, not positions: with a natural range of [0, 6.28], a given range
    // of [1, 7.28] is still a whole period. Both natural ends must be finite for the subtraction
    // to mean anything.
    if (start_class == QSU_periodic && natural.low != NULL_DOUBLE && natural.high != NULL_DOUBLE &&
        std::fabs((given.high - given.low) - (natural.high - natural.low)) <= angular) {
        *low = *high = DIS_end_period;
        return;
    }
    *low = *high = DIS_end_bounded;
    // A given end takes the degenerate code only if it lies on the natural end within the angular
    // precision. A range that stops short of the pole or apex keeps the plain bounded code.
    if (start_class == QSU_degenerate && natural.low != NULL_DOUBLE && std::fabs(given.low - natural.low) <= angular)
        *low = degenerate_code(surface, in_u, true, space);
    if (end_class == QSU_degenerate && natural.high != NULL_DOUBLE &&
        std::fabs(given.high - natural.high) <= angular)
        *high = degenerate_code(surface, in_u, false, space);
}

}  // namespace

void DIS_init_surface_data(dis_surface_data* data, node* surface, const box* surface_box, bool endless, int mode,
                           svec* estimate)
{
    data->surface = surface;
    // A region pointer already in the record is overwritten, not freed, so a record in use has to
    // go through DIS_reset_surface_data first.
    data->region = nullptr;
    data->region_given = false;
    // The box is copied, while the estimate is kept as a pointer and must outlive its use through
    // the record. A null box here means that DIS_surface_data_box works one out on first request.
    data->box = surface_box != nullptr ? *surface_box : null_box;
    data->endless = endless;
    data->mode = mode;
    data->estimate = estimate;
}

void DIS_reset_surface_data(dis_surface_data* data)
{
    // Pointers handed out earlier by DIS_surface_data_region are dead after this call.
    if (data->region != nullptr) DS_free(data->region);
    data->surface = nullptr;
    data->region = nullptr;
    data->region_given = false;
    data->box = null_box;
    data->endless = true;
    data->mode = DIS_all_minima_mode;
    data->estimate = nullptr;
}

// Stores the caller's ranges unchanged and derives the codes by comparing them with the natural
// ranges. Once set, the region is what DIS_surface_data_region returns, with no narrowing to the
// box.
bool DIS_set_surface_region(dis_surface_data* data, interval u, interval v, bool given)
{
    // An existing region is refilled in place, so pointers already handed out stay valid and see
    // the new values.
    if (data->region == nullptr) data->region = new_region();
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, data->surface);
    dis_region* r = data->region;
    r->u = u;
    r->v = v;
    given_direction(u, space.u_start, space.u_end, space.u, data->surface, true, space, &r->u_low_code,
                    &r->u_high_code);
    given_direction(v, space.v_start, space.v_end, space.v, data->surface, false, space, &r->v_low_code,
                    &r->v_high_code);
    data->region_given = given;
    return given;
}

dis_region* DIS_surface_data_region(dis_surface_data* data)
{
    // The region is worked out once and kept. A later change to the record's box would not alter
    // it.
    if (data->region != nullptr) return data->region;
    node* surface = data->surface;
    // An offset surface is replaced by the surface beneath it, one level down, for classification
    // and narrowing. The box used below is still that of the record's own surface, the offset
    // included.
    if (surface != nullptr && DS_node_type(surface) == OFFSET_SURF_nt)
        surface = reinterpret_cast<const OFFSET_SURF_s*>(surface)->surface;
    data->region = new_region();
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    if (!narrowed_to_box(surface)) {
        classified_region(data->region, surface, space);
        return data->region;
    }
    box b = null_box;
    // With no box to be had, the box of the modelling size stands in, so the narrowing still has
    // finite extents to work from.
    if (!DIS_surface_data_box(&b, data)) b = RES_size_box();
    dis_region classified{};
    classified_region(&classified, surface, space);
    // The narrowing works on a copy, which keeps the classified ranges intact for the fallback
    // below.
    dis_region narrowed = classified;
    if (DIS__narrow_region_to_box(&narrowed, surface, b)) {
        *data->region = narrowed;
        return data->region;
    }
    // The narrowing gave up: the classified region with every unbounded
    // end cut at the modelling size.
    const double size = RES_size();
    // Finite ends keep both their value and their code. For example, v from 0 to unbounded becomes
    // 0 to the modelling size, and only its high end is recoded.
    if (classified.u.low == NULL_DOUBLE) classified.u.low = -size, classified.u_low_code = DIS_end_other;
    if (classified.u.high == NULL_DOUBLE) classified.u.high = size, classified.u_high_code = DIS_end_other;
    if (classified.v.low == NULL_DOUBLE) classified.v.low = -size, classified.v_low_code = DIS_end_other;
    if (classified.v.high == NULL_DOUBLE) classified.v.high = size, classified.v_high_code = DIS_end_other;
    *data->region = classified;
    return data->region;
}

// Gives the record's box, computing and caching it when absent. On failure nothing is cached, the
// output is the null box and the next call tries again.
bool DIS_surface_data_box(box* out, dis_surface_data* data)
{
    // The low end of x alone marks the whole box as absent, so a box supplied by a caller must
    // have it set.
    if (data->box.x.low == NULL_DOUBLE) {
        box b = null_box;
        if (data->surface == nullptr || QSU_box(&b, data->surface) == 2) {
            *out = null_box;
            return false;
        }
        data->box = b;
    }
    *out = data->box;
    return true;
}

node* DIS_surface_data_surface(const dis_surface_data* data) { return data->surface; }
bool DIS_surface_data_endless(const dis_surface_data* data) { return data->endless; }
int DIS_surface_data_mode(const dis_surface_data* data) { return data->mode; }
svec* DIS_surface_data_estimate(const dis_surface_data* data) { return data->estimate; }

bool DIS_svec_in_surface_box(dis_surface_data* data, const svec* s)
{
    box b = null_box;
    // Without a box nothing can rule the point out, so it counts as inside.
    if (!DIS_surface_data_box(&b, data)) return true;
    // The box widened by the linear precision on every side: each
    // coordinate within its own range so widened.
    const double linear = RES_linear();
    const auto within = [linear](double t, interval range) {
        return t >= range.low - linear && t <= range.high + linear;
    };
    return within(s->pvec.x, b.x) && within(s->pvec.y, b.y) && within(s->pvec.z, b.z);
}

// Packs one direction of the region with its two end codes: 0 selects u and any other value
// selects v.
dis_section_interval* DIS_region_range(dis_section_interval* out, const dis_region* region, int which)
{
    if (which == 0)
        *out = {region->u, region->u_low_code, region->u_high_code};
    else
        *out = {region->v, region->v_low_code, region->v_high_code};
    return out;
}

namespace {

// Shared by all surface data and kept until changed through DIS__fail_region_narrowing. While set,
// narrowing is refused and DIS_surface_data_region takes its fallback of cutting at the modelling
// size.
bool narrowing_fails = false;

// Parameters of a point of the surface; false when it has none.
bool parameters_of(double* u, double* v, node* surface, vector p)
{
    // The parameters start as null so that one left unset can be recognised afterwards. The
    // outputs are not touched on failure.
    svec s{surface, p, NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_parameterise_svec(&s) != 0 || s.u == NULL_DOUBLE || s.v == NULL_DOUBLE) return false;
    *u = s.u;
    *v = s.v;
    return true;
}

// The parameter box of the box's eight corners dropped onto the plane
// through `root` with unit `normal`, all four codes 1.
bool corners_on_plane(dis_region* region, node* surface, const box& b, vector root, vector normal)
{
    // NULL_DOUBLE stands for no value yet, so the first corner sets both ends. Corners are enough
    // because the box is convex and a plane's parameters vary linearly across it.
    interval u{NULL_DOUBLE, NULL_DOUBLE}, v{NULL_DOUBLE, NULL_DOUBLE};
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the corner: i = 5, binary 101, takes high x, low y and
        // high z.
        const vector c{(i & 1) ? b.x.high : b.x.low, (i & 2) ? b.y.high : b.y.low, (i & 4) ? b.z.high : b.z.low};
        // Removes the corner's height above the plane, which needs a unit normal. With the root at
        // the origin and normal (0, 0, 1), corner (1, 2, 5) drops to (1, 2, 0).
        const vector on = c - dot(c - root, normal) * normal;
        double pu = 0.0, pv = 0.0;
        if (!parameters_of(&pu, &pv, surface, on)) return false;
        if (u.low == NULL_DOUBLE || pu < u.low) u.low = pu;
        if (u.high == NULL_DOUBLE || pu > u.high) u.high = pu;
        if (v.low == NULL_DOUBLE || pv < v.low) v.low = pv;
        if (v.high == NULL_DOUBLE || pv > v.high) v.high = pv;
    }
    // The region is written only after all eight corners have parameters, so a failure leaves it
    // as it was.
    region->u = u;
    region->v = v;
    region->u_low_code = region->u_high_code = region->v_low_code = region->v_high_code = DIS_end_other;
    return true;
}

vector unit_of(vector d)
{
    const double l = std::sqrt(dot(d, d));
    // A zero vector is returned unchanged rather than divided by its length.
    return l > 0.0 ? (1.0 / l) * d : d;
}

// The parameters of the one nearest point of the cone to P; false unless
// the closed form gives exactly one.
bool nearest_cone_parameters(double* u, double* v, node* cone, vector P)
{
    DS_temp_scope frame;
    QSU_analytic_list minima{}, singular{};
    if (QSU_analytic_distance(&minima, nullptr, &singular, nullptr, P, cone) != 0) return false;
    // The count runs over both lists together, so a single result may be an ordinary minimum or a
    // singular point, and the next line takes it from whichever list holds it.
    if (minima.count + singular.count != 1) return false;
    const svec* found = minima.count == 1 ? minima.entries[0] : singular.entries[0];
    return parameters_of(u, v, cone, found->pvec);
}

// A cone: the apex end of the generator range moves to the nearest cone
// point of the axis point at the box's least axial position (code 1), the
// open end to the most extreme nearest point of the corners.
bool narrow_cone(dis_region* region, node* surface, const box& b)
{
    const auto* c = reinterpret_cast<const CONE_s*>(surface);
    // The generator direction is recognised by its open end. If u is finite at both ends, v is
    // taken, and the references below let the same code serve either direction.
    const bool in_u = region->u.low == NULL_DOUBLE || region->u.high == NULL_DOUBLE;
    interval& range = in_u ? region->u : region->v;
    int& low_code = in_u ? region->u_low_code : region->v_low_code;
    int& high_code = in_u ? region->u_high_code : region->v_high_code;
    const bool open_high = range.high == NULL_DOUBLE;
    // Exactly one end must be open. A range finite at both ends or open at both is refused.
    if (open_high == (range.low == NULL_DOUBLE)) return false;
    const vector A = c->axis;
    const interval along = AGA_box_dot_vector(b, A);
    // Slides the cone's base point along its axis to the box's least axial position. If the base
    // point sits at 2 and the box starts at -3, it moves by -5.
    const vector axis_point = c->pvec + (along.low - dot(c->pvec, A)) * A;
    double u = 0.0, v = 0.0;
    if (!nearest_cone_parameters(&u, &v, surface, axis_point)) return false;
    const double apex_end = in_u ? u : v;
    double open_end = NULL_DOUBLE;
    for (int i = 0; i < 8; ++i) {
        const vector corner{(i & 1) ? b.x.high : b.x.low, (i & 2) ? b.y.high : b.y.low,
                            (i & 4) ? b.z.high : b.z.low};
        // A corner without a single nearest point is skipped rather than failing the narrowing,
        // which gives up only if no corner yields a parameter.
        if (!nearest_cone_parameters(&u, &v, surface, corner)) continue;
        const double t = in_u ? u : v;
        // Takes the greatest parameter when the range is open above and the least when it is open
        // below.
        if (open_end == NULL_DOUBLE || (open_high ? t > open_end : t < open_end)) open_end = t;
    }
    if (open_end == NULL_DOUBLE || open_end == apex_end) return false;
    // Ends that agree within the relative precision would leave an empty range. The test against 0
    // guards the division.
    if (apex_end != 0.0 && std::fabs(open_end / apex_end - 1.0) <= RES_relative) return false;
    // Only the end that was finite is recoded, since it has moved off its natural place. The open
    // end gains a value and keeps its code.
    if (open_high) {
        range = {apex_end, open_end};
        low_code = DIS_end_other;
    } else {
        range = {open_end, apex_end};
        high_code = DIS_end_other;
    }
    return true;
}

// The squared cross product (components below 1e-18 counting as 0) not
// above the squared angular precision times the squared lengths.
bool parallel(vector a, vector b)
{
    // The squared length of the cross product is the product of the squared lengths times the
    // squared sine of the angle, so no root or division is needed. Opposite directions pass as
    // parallel, and so does a zero vector.
    vector c = cross(a, b);
    if (std::fabs(c.x) < 1e-18) c.x = 0.0;
    if (std::fabs(c.y) < 1e-18) c.y = 0.0;
    if (std::fabs(c.z) < 1e-18) c.z = 0.0;
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

// A spun straight line. Parallel to the axis: the u range of the two
// points of the profile at the box's least and greatest extent along the
// axis. Otherwise the profile parameters reaching the box: through the
// profile's axial rate from the box's extent along the axis, or, for a
// profile at right angles to the axis, within the largest distance of a box
// corner from the axis; [-1000, 1000] when a point has no parameters.
bool narrow_spun_line(dis_region* region, node* surface, const box& b)
{
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
    const auto* line = reinterpret_cast<const LINE_s*>(spun->profile);
    // With the axis and direction made unit vectors, the dot products below are true lengths, and
    // a step along the line is measured in distance.
    const vector A = unit_of(spun->axis), d = unit_of(line->direction), O = spun->base;
    const interval along = AGA_box_dot_vector(b, A);
    const double root_height = dot(line->pvec - O, A);
    const vector offset = (line->pvec - O) - root_height * A;  // from the axis to the root
    double u0 = 0.0, v0 = 0.0, u1 = 0.0, v1 = 0.0;
    if (parallel(d, A)) {
        const double base = dot(O, A);
        const vector F = O + root_height * A;
        const double r = std::sqrt(dot(offset, offset));
        // Both points end up at the box's axial limits, on the x axis side at the line's distance
        // from the axis. With base 2, root height 3 and a low limit of 10, F lies at height 5 and
        // moves up by 5.
        const vector X0 = F + (along.low - base - root_height) * A + r * spun->x_axis;
        const vector X1 = F + (along.high - base - root_height) * A + r * spun->x_axis;
        if (!parameters_of(&u0, &v0, surface, X0) || !parameters_of(&u1, &v1, surface, X1)) return false;
        // The parameter may run against the axis, hence the ordering. The v range and all four
        // codes stay as classified.
        region->u = {std::min(u0, u1), std::max(u0, u1)};
        return true;
    }
    // The height gained along the axis for each unit travelled along the profile. Near 0 it cannot
    // be divided by, so that case is bounded by distance from the axis instead.
    const double rate = dot(d, A);
    double s0 = 0.0, s1 = 0.0;
    if (std::fabs(rate) > RES_angular()) {
        const double base = dot(O, A);
        // With a rate of 0.5, base 2, root height 3 and a low limit of 10, the remaining height of
        // 5 takes 10 units of line.
        s0 = (along.low - base - root_height) / rate;
        s1 = (along.high - base - root_height) / rate;
    } else {
        double reach = 0.0;
        for (int i = 0; i < 8; ++i) {
            const vector c{(i & 1) ? b.x.high : b.x.low, (i & 2) ? b.y.high : b.y.low, (i & 4) ? b.z.high : b.z.low};
            // What is left after removing the axial part is the corner's offset from the axis, and
            // the largest such length is the reach.
            const vector q = (c - O) - dot(c - O, A) * A;
            reach = std::max(reach, std::sqrt(dot(q, q)));
        }
        // The step from the root to the line's nearest approach to the axis. With offset (3, 4, 0)
        // and direction (1, 0, 0) it is -3; a reach of 10 then gives steps -13 to 7, beyond which
        // the line is farther from the axis than any corner.
        const double middle = -dot(offset, d);
        s0 = middle - reach;
        s1 = middle + reach;
    }
    if (!parameters_of(&u0, &v0, surface, line->pvec + s0 * d) ||
        !parameters_of(&u1, &v1, surface, line->pvec + s1 * d)) {
        // This counts as success, so the caller keeps this range and does not fall back to the
        // modelling size.
        region->u = {-1000.0, 1000.0};
        return true;
    }
    region->u = {std::min(u0, u1), std::max(u0, u1)};
    return true;
}

}  // namespace

void DIS__fail_region_narrowing(bool fail) { narrowing_fails = fail; }

// The region must come in already classified, because the cone and swept cases look for its null
// ends to find the open direction. On false it is left unchanged.
bool DIS__narrow_region_to_box(dis_region* region, node* surface, const box& b)
{
    if (narrowing_fails) return false;
    switch (DS_node_type(surface)) {
        case PLANE_nt: {
            const auto* p = reinterpret_cast<const PLANE_s*>(surface);
            return corners_on_plane(region, surface, b, p->pvec, p->normal);
        }
        case CYLINDER_nt: {
            const auto* c = reinterpret_cast<const CYLINDER_s*>(surface);
            // The box's extent along the axis is turned into steps from the base point: with the
            // base at 4 and an extent of [1, 9] they are -3 and 5. Both points are put on the
            // surface at the x axis side before their parameters are taken.
            const interval along = AGA_box_dot_vector(b, c->axis);
            const double base = dot(c->pvec, c->axis);
            double u0 = 0.0, v0 = 0.0, u1 = 0.0, v1 = 0.0;
            if (!parameters_of(&u0, &v0, surface, c->pvec + (along.low - base) * c->axis + c->radius * c->x_axis) ||
                !parameters_of(&u1, &v1, surface, c->pvec + (along.high - base) * c->axis + c->radius * c->x_axis))
                return false;
            // Only v, the direction along the axis, is cut. The range around the cylinder and all
            // codes stay as classified.
            region->v = {std::min(v0, v1), std::max(v0, v1)};
            return true;
        }
        case SWEPT_SURF_nt: {
            const auto* w = reinterpret_cast<const SWEPT_SURF_s*>(surface);
            // A straight section swept along a line is a plane, so it is bounded by the corners
            // like one, with the normal taken from the line and sweep directions.
            if (w->section != nullptr && DS_node_type(w->section) == LINE_nt) {
                const auto* l = reinterpret_cast<const LINE_s*>(w->section);
                return corners_on_plane(region, surface, b, l->pvec, unit_of(cross(l->direction, w->sweep)));
            }
            // Along the sweep from a point of the section.
            cvec any{};
            // Cleared to null beforehand so that the check after the call can tell whether a point
            // was found.
            any.pvec = null_vector;
            QCU_any_cvec(&any, w->section);
            if (vector_is_null(any.pvec)) return false;
            const vector s = unit_of(w->sweep);
            const interval along = AGA_box_dot_vector(b, s);
            const double base = dot(any.pvec, s);
            double u0 = 0.0, v0 = 0.0, u1 = 0.0, v1 = 0.0;
            if (!parameters_of(&u0, &v0, surface, any.pvec + (along.low - base) * s) ||
                !parameters_of(&u1, &v1, surface, any.pvec + (along.high - base) * s))
                return false;
            // The sweep direction is the one with an open end, and it receives the new range; the
            // range along the section is left alone.
            const bool in_u = region->u.low == NULL_DOUBLE || region->u.high == NULL_DOUBLE;
            if (in_u)
                region->u = {std::min(u0, u1), std::max(u0, u1)};
            else
                region->v = {std::min(v0, v1), std::max(v0, v1)};
            return true;
        }
        case SPUN_SURF_nt: return narrow_spun_line(region, surface, b);
        case CONE_nt: return narrow_cone(region, surface, b);
        default: return false;
    }
}
