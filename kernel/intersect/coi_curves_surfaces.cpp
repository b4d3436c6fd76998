// Coincidence of a whole curve with a surface: the table of the pair of
// node types. Each entry is a closed form, a comparison of definitions, a
// fixed answer, or the general sampling test (which can only refute; with
// `quick` it is not run and the answer is 2).
//
// Invariants: the partial flag is cleared on entry and set only by a case
// whose 0 holds for part of the curve; the tolerance handed to every case
// is the thread's `RES_linear`; no node is changed (copies, projections
// and extracted curves are temporary and freed before the case returns);
// the chain of definitions the cases follow (bases, defining surfaces,
// internal geometry) is bounded by the geometry depth limit, beyond which
// the answer is 4.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcs.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_CURVES_SURFACES";

// A null node answers 1 instead of being dereferenced, so callers can switch on or compare the
// type of an optional node, such as a blend's underlying surface or a profile, without testing it
// first.
int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// The 2 means undecided, not refuted: callers must not read it as a miss.
int general(node* curve, node* surface, bool quick) { return quick ? 2 : COI__gen_curve_surface(curve, surface); }

double squared(vector v) { return dot(v, v); }

// Compares the squared sine of the angle with the squared angular tolerance, scaled by both
// lengths, so neither vector has to be unit and no root is taken. Opposite directions count as
// parallel. A zero vector is parallel to everything, because both sides are then 0.
bool parallel(vector a, vector b)
{
    const double angular = RES_angular();
    return squared(cross(a, b)) <= angular * angular * squared(a) * squared(b);
}

// A rolling-ball blend of blend type 'E' one of whose underlying surfaces
// is a blend of zero radius along a spine that is the tested line or
// circle: true for the first such spine that matches.
bool matches_zero_radius_spine(node* curve, node* surface, double t)
{
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
    for (node* under : blend->surface) {
        if (type_of(under) != BLENDED_EDGE_nt) continue;
        auto* inner = reinterpret_cast<BLENDED_EDGE_s*>(under);
        // Both ends of the range must vanish within t; a blend with one zero and one finite value
        // is passed over.
        if (std::fabs(inner->range[0]) > t || std::fabs(inner->range[1]) > t) continue;
        node* spine = inner->spine;
        // Equal types make the casts below valid. The callers hand in only lines and circles, so
        // the else branch can take the curve to be a circle.
        if (type_of(spine) != type_of(curve)) continue;
        if (type_of(curve) == LINE_nt) {
            const auto* a = reinterpret_cast<const LINE_s*>(curve);
            const auto* b = reinterpret_cast<const LINE_s*>(spine);
            // Two lines are the same when their directions agree and the step between their base
            // points runs along that direction. Coincident base points give a zero step, which
            // `parallel` accepts.
            if (parallel(a->direction, b->direction) && parallel(a->pvec - b->pvec, a->direction)) return true;
        } else {
            const auto* a = reinterpret_cast<const CIRCLE_s*>(curve);
            const auto* b = reinterpret_cast<const CIRCLE_s*>(spine);
            const vector d = a->centre - b->centre;
            if (parallel(a->normal, b->normal) && dot(d, d) <= t * t && std::fabs(a->radius - b->radius) <= t)
                return true;
        }
    }
    return false;
}

bool is_blend_family(int type) { return type == BLEND_OVERLAP_nt || type == BLEND_BOUND_nt; }

// `st` must be the type of `s`, since it alone decides which struct the node is read as.
int line_against(node* c, node* s, int st, bool quick, double t, unsigned char* partial)
{
    switch (st) {
    case PLANE_nt: return COI__line_plane(c, s, t);
    case CYLINDER_nt: return COI__line_cylinder(c, s, t);
    case CONE_nt: {
        const int r = COI__line_cone(c, s, t);
        // COI__line_cone works with the absolute value of the cone's radius at a given height, so
        // it does not tell the two sides of the apex apart. An unbounded line along a ruling runs
        // through the apex, and its 0 is therefore reported as holding for part of the line only.
        if (r == 0) *partial = 1;
        return r;
    }
    case SPHERE_nt:
    // Neither surface contains a straight line, so the answer needs no geometry.
    case TORUS_nt: return 3;
    case PIPE_nt: return 2;
    case BLENDED_EDGE_nt:
        if (reinterpret_cast<BLENDED_EDGE_s*>(s)->blend_type == 'E' && matches_zero_radius_spine(c, s, t)) return 0;
        return 3;
    case BLENDED_VERTEX_nt: return 3;
    case OFFSET_SURF_nt:
        if (type_of(reinterpret_cast<OFFSET_SURF_s*>(s)->surface) == SWEPT_SURF_nt)
            return COI__line_offset_swept(c, s, t);
        return general(c, s, quick);
    case SILH_SURF_nt: return general(c, reinterpret_cast<SILH_SURF_s*>(s)->surface, quick);
    case SWEPT_SURF_nt: return COI__line_swept(c, s, t);
    case SPUN_SURF_nt: return COI__line_spun(c, s, quick, t);
    case PE_SURF_nt: return 2;
    case B_SURFACE_nt: return general(c, s, quick);
    default: return is_blend_family(st) ? general(c, s, quick) : 2;
    }
}

int circle_against(node* c, node* s, int st, bool quick, double t, unsigned char* partial)
{
    switch (st) {
    case PLANE_nt: return COI__circle_plane(c, s, t);
    case CYLINDER_nt: return COI__circle_cylinder(c, s, t);
    case CONE_nt: return COI__circle_cone(c, s, t);
    case SPHERE_nt: return COI__circle_sphere(c, s, t);
    case TORUS_nt: return COI__circle_torus(c, s, t);
    case PIPE_nt: return 2;
    case BLENDED_EDGE_nt:
        if (reinterpret_cast<BLENDED_EDGE_s*>(s)->blend_type == 'E' && matches_zero_radius_spine(c, s, t)) return 0;
        return COI__circle_blended_edge(c, s, t);
    case BLENDED_VERTEX_nt: return general(c, s, quick);
    case OFFSET_SURF_nt:
        if (type_of(reinterpret_cast<OFFSET_SURF_s*>(s)->surface) == SPUN_SURF_nt)
            return COI__circle_offset_spun(c, s, t);
        return general(c, s, quick);
    case SILH_SURF_nt: return general(c, reinterpret_cast<SILH_SURF_s*>(s)->surface, quick);
    case SWEPT_SURF_nt: return COI__conic_swept(c, s, t);
    case SPUN_SURF_nt: return COI__circle_spun(c, s, quick, t);
    case PE_SURF_nt: return 2;
    case B_SURFACE_nt: {
        // A 2 from the closed form only says that it does not apply, so the sampling test gets its
        // turn. The routine sets the partial flag just before it returns 0, so a fall through to
        // `general` leaves the flag clear.
        const int r = COI__circle_b_surface(partial, c, s, t);
        return r == 2 ? general(c, s, quick) : r;
    }
    default: return is_blend_family(st) ? general(c, s, quick) : 2;
    }
}

int ellipse_against(node* c, node* s, int st, bool quick, double t)
{
    switch (st) {
    case PLANE_nt: return COI__ellipse_plane(c, s, t);
    case CYLINDER_nt: return COI__ellipse_cylinder(c, s, t);
    case CONE_nt: return COI__ellipse_cone(c, s, t);
    case PIPE_nt:
    case PE_SURF_nt: return 2;
    case SILH_SURF_nt: return general(c, s, quick);
    case SWEPT_SURF_nt: return COI__conic_swept(c, s, t);
    case SPUN_SURF_nt: return COI__ellipse_spun(c, s, quick, t);
    case SPHERE_nt:
    case TORUS_nt:
    case BLENDED_EDGE_nt:
    case BLENDED_VERTEX_nt:
    case OFFSET_SURF_nt:
    case B_SURFACE_nt: return general(c, s, quick);
    default: return is_blend_family(st) ? general(c, s, quick) : 2;
    }
}

// The gate for curve types that treat most surfaces alike: a type outside this list gets 2 without
// any test. A new surface type has to be added here as well as to the switches, or intersection,
// silhouette, offset and PE curves will leave it undecided.
bool is_listed_surface(int st)
{
    switch (st) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
    case PIPE_nt:
    case BLENDED_EDGE_nt:
    case BLENDED_VERTEX_nt:
    case BLEND_OVERLAP_nt:
    case BLEND_BOUND_nt:
    case OFFSET_SURF_nt:
    case SILH_SURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt: return true;
    default: return false;
    }
}

int intersection_against(node* c, node* s, int st, bool quick, double t)
{
    switch (st) {
    case PLANE_nt: return COI__int_plane(c, s, t);
    case SILH_SURF_nt: return COI__int_surface(c, reinterpret_cast<SILH_SURF_s*>(s)->surface, quick, t);
    case SWEPT_SURF_nt: return COI__int_swept(c, s, quick, t);
    case SPUN_SURF_nt: return COI__int_spun(c, s, quick, t);
    default: return is_listed_surface(st) ? COI__int_surface(c, s, quick, t) : 2;
    }
}

int silhouette_against(node* c, node* s, int st, bool quick, double t)
{
    switch (st) {
    case SILH_SURF_nt: return COI__silh_surface(c, reinterpret_cast<SILH_SURF_s*>(s)->surface, quick, t);
    case SPUN_SURF_nt:
    case B_SURFACE_nt: return general(c, s, quick);
    case PE_SURF_nt: return 2;
    default: return is_listed_surface(st) ? COI__silh_surface(c, s, quick, t) : 2;
    }
}

// The internal kind of a PE curve; 0 for an external curve or one whose
// data is not internal data.
int internal_kind(node* c)
{
    auto* pe = reinterpret_cast<PE_CURVE_s*>(c);
    // Both conditions are needed before the cast: the letter marks the curve as internal and the
    // node type confirms the layout of the data. The 0 returned otherwise matches none of the
    // kinds (2, 4 and 5) that callers look for.
    if (pe->type != 'I' || type_of(pe->data) != INT_PE_DATA_nt) return 0;
    return reinterpret_cast<INT_PE_DATA_s*>(pe->data)->geom_type;
}

int pe_curve_against(node* c, node* s, int st, double t)
{
    const int kind = internal_kind(c);
    switch (st) {
    case PLANE_nt: return kind == 4 ? COI__pe_kind4_plane(c, s, t) : COI__pe_approx_surface(c, s, t);
    case OFFSET_SURF_nt: return kind == 4 ? COI__pe_kind4_offset(c, s, t) : COI__pe_approx_surface(c, s, t);
    case SWEPT_SURF_nt: return COI__conic_swept(c, s, t);
    case PE_SURF_nt: return COI__pe_curve_pe_surf(c, s, t);
    default: return is_listed_surface(st) ? COI__pe_approx_surface(c, s, t) : 2;
    }
}

}  // namespace

int COI_curve_surface(unsigned char* partial, node* curve, node* surface, bool quick)
{
    *partial = 0;
    // The guard is a named local so that it lives through every case called below; the cases
    // compare bases and defining surfaces, which can lead back into this module. Refusal is
    // reported as 4, distinct from the undecided 2.
    const QSU_depth_guard depth;
    if (!depth.entered) return 4;
    const double t = RES_linear();
    const int ct = type_of(curve), st = type_of(surface);
    if (ct == PARACURVE_nt || ct == CPC_nt || st == PARASURF_nt || st == CPS_nt)
        ERR_report(module_name, file_label, "COI_curve_surface", ERR_mild_internal, 0,
                   "Old style parametric geometry code deleted");
    // Kind 5 is taken out before the switch, so its routine handles it whatever the surface type,
    // including planes and offset surfaces that `pe_curve_against` would route by kind.
    if (ct == PE_CURVE_nt && internal_kind(curve) == 5) return COI__pe_kind5_surface(curve, surface, t);
    switch (ct) {
    case LINE_nt: return line_against(curve, surface, st, quick, t, partial);
    case CIRCLE_nt: return circle_against(curve, surface, st, quick, t, partial);
    case ELLIPSE_nt: return ellipse_against(curve, surface, st, quick, t);
    case INTERSECTION_nt: return intersection_against(curve, surface, st, quick, t);
    case SILHOUETTE_nt: return silhouette_against(curve, surface, st, quick, t);
    case OFFSET_CURVE_nt:
        // Offset and PE surfaces are also in the list tested two lines further down, so these two
        // returns have to come first or both types would go to the sampling test.
        if (st == OFFSET_SURF_nt) return COI__offset_offset_surf(curve, surface, quick, t);
        if (st == PE_SURF_nt) return 2;
        return is_listed_surface(st) ? general(curve, surface, quick) : 2;
    case PE_CURVE_nt: return pe_curve_against(curve, surface, st, t);
    case B_CURVE_nt:
        if (st == PLANE_nt) return COI__b_curve_plane(curve, surface, t);
        if (st == B_SURFACE_nt) return COI__b_curve_b_surface(curve, surface, quick, t);
        // Unlike the offset curve case, this does not consult the list of surface types: whatever
        // is neither a plane nor a B-surface goes to the general test.
        return general(curve, surface, quick);
    case SP_CURVE_nt: return COI__sp_curve_surface(curve, surface, t);
    default: return 2;
    }
}

// ===========================================================================
// The case routines (closed forms, comparisons of definitions)
// ===========================================================================

namespace {

// NULL_DOUBLE means that no tolerance was given. COI_curve_surface passes a real one to every
// case, so the substitution matters for callers that enter a case routine directly.
double tolerance_or_linear(double t) { return t == NULL_DOUBLE ? RES_linear() : t; }

// Rounding noise becomes an exact 0, which lets later code test lengths with `> 0.0` or `== 0.0`
// before dividing by them.
double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

double squared_length(vector v)
{
    const double x = snapped(v.x), y = snapped(v.y), z = snapped(v.z);
    return x * x + y * y + z * z;
}

double length_of(vector v) { return std::sqrt(squared_length(v)); }

bool on_surface(vector p, node* surface)
{
    svec found{};
    return COI_pvec_surface(&found, p, surface);
}

// Codes 0 and 1 both count as coincident throughout these routines; 2, 3 and 4 do not.
bool coincident_code(int code) { return code == 0 || code == 1; }

// Two surfaces compared, a node with itself counting as the same surface.
int surfaces_compared(node* a, node* b) { return a == b ? 0 : COI_surface_surface(a, b); }

// Null never coincides with anything, and the null tests must stay on the left so that a missing
// surface does not reach the comparison. A node compared with itself succeeds without any
// geometry.
bool surfaces_coincide(node* a, node* b) { return a != nullptr && b != nullptr && coincident_code(surfaces_compared(a, b)); }

// Whether either defining surface of the intersection curve coincides with
// the surface: the nodes themselves first, then the comparison.
bool defining_surface_coincides(node* curve, node* surface)
{
    node* const* defining = reinterpret_cast<INTERSECTION_s*>(curve)->surface;
    // Without this test a null defining surface would equal a null `surface` on the next line and
    // be taken for a match.
    if (surface == nullptr) return false;
    if (defining[0] == surface || defining[1] == surface) return true;
    // Identity has already been accepted, so only the geometric comparison costs a level of depth.
    // At the limit the answer is false, meaning "not shown to coincide", and the caller carries on
    // with its other tests.
    QSU_depth_guard depth;
    if (!depth.entered) return false;
    return surfaces_coincide(defining[0], surface) || surfaces_coincide(defining[1], surface);
}

// The foot of the point on the line through `base` along the unit `axis`.
vector foot_on_axis(vector p, vector base, vector axis) { return base + dot(p - base, axis) * axis; }

// A representative point of the curve; false when it has none.
bool any_point(vector* out, node* curve)
{
    cvec any{};
    // A null curve in the result marks failure; `out` is then left as the caller had it.
    QCU_any_cvec(&any, curve);
    if (any.curve == nullptr) return false;
    *out = any.pvec;
    return true;
}

// The sense is read through the plane's layout whatever the surface type, so this depends on every
// surface node keeping its sense at the same place as a plane does.
char sense_of(const node* surface) { return reinterpret_cast<const PLANE_s*>(surface)->sense; }

bool x_axis_set(vector x) { return x.x != NULL_DOUBLE && x.y != NULL_DOUBLE && x.z != NULL_DOUBLE; }

// ---------------------------------------------------------------- torus

// Whether the point lies on the torus's tube within t: its distance from
// the point of the core circle beside it is the minor radius. `side` is the
// radial direction taken for a point on the axis.
bool on_tube(vector p, const TORUS_s* torus, vector side, double t)
{
    const vector z = torus->axis;
    const vector radial = p - foot_on_axis(p, torus->centre, z);
    const double g = length_of(radial);
    // On the axis the radial direction vanishes and every point of the core circle is equally far
    // away, so any unit direction across the axis serves as `side`.
    const vector w = g > 0.0 ? (1.0 / g) * radial : side;
    const vector q = p - (torus->centre + torus->major_radius * w);
    const double rho = torus->minor_radius;
    // The difference of squares is (|q| - rho)(|q| + rho), close to 2 rho times the distance from
    // the tube, so this bounds that distance by t without a root. With rho = 2 and t = 0.01 the
    // limit is 0.04: |q| = 1.99 gives 0.0399 and passes, |q| = 2.01 gives 0.0401 and fails.
    return std::fabs(squared_length(q) - rho * rho) <= 2.0 * t * rho;
}

// The unit projection of v into the plane of unit normal m, or some unit
// vector in that plane when the projection vanishes.
vector in_plane_direction(vector v, vector m)
{
    // `m` must be unit for this to be a projection. The result is the direction in the plane that
    // climbs most steeply along v, which is why the torus test uses it to find the extreme points
    // of a circle.
    const vector w = v - dot(v, m) * m;
    const double length = length_of(w);
    return length > 0.0 ? (1.0 / length) * w : MAT_perpendicular(m);
}

// ---------------------------------------------------------------- B-surfaces

interval knot_range(const KNOT_MULT_s* mults, const KNOT_SET_s* knots, int count, int degree)
{
    // The usable range starts at the knot where the multiplicities summed from the left first
    // exceed the degree, and ends likewise from the right. Degree 3 with multiplicities 4, 1, 4
    // gives the first and last knots; eight simple knots give knots[3] and knots[4]. Missing
    // arrays, a count beyond their length or too few knots leave an end at NULL_DOUBLE, which
    // `range_known` reports.
    interval r{NULL_DOUBLE, NULL_DOUBLE};
    if (mults == nullptr || knots == nullptr || count < 1 || DS_variable_length(mults) < count ||
        DS_variable_length(knots) < count)
        return r;
    int sum = 0;
    // The bound itself ends the loop: once it is set the condition fails, so the first knot to
    // pass the degree is kept.
    for (int i = 0; i < count && r.low == NULL_DOUBLE; ++i)
        if ((sum += mults->mult[i]) > degree) r.low = knots->knots[i];
    sum = 0;
    for (int i = count - 1; i >= 0 && r.high == NULL_DOUBLE; --i)
        if ((sum += mults->mult[i]) > degree) r.high = knots->knots[i];
    return r;
}

bool range_known(interval r) { return r.low != NULL_DOUBLE && r.high != NULL_DOUBLE; }

// The constant-parameter curve of the surface (direction 0: constant u)
// compared with the curve: true when they coincide.
bool parameter_line_matches(node* surface, int direction, double parameter, node* curve)
{
    node* extracted = CNS_extracted_curve(surface, direction, parameter, false, false, DS_temporary);
    // Ties the temporary curve to this scope, so it is released after the comparison on the return
    // line has been evaluated and on every way out.
    CNS_temporary_geometry freed(extracted);
    return extracted != nullptr && coincident_code(COI_curve_curve(extracted, curve, NULL_DOUBLE));
}

// An unset parameter agrees with nothing, not even another unset one.
bool same_parameter(double a, double b) { return a != NULL_DOUBLE && b != NULL_DOUBLE && std::fabs(a - b) <= RES_angular(); }

}  // namespace

int COI__b_curve_b_surface(node* curve, node* surface, bool quick, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const NURBS_CURVE_s* cd = reinterpret_cast<B_CURVE_s*>(curve)->nurbs;
    const NURBS_SURF_s* sd = reinterpret_cast<B_SURFACE_s*>(surface)->nurbs;
    if (cd == nullptr || sd == nullptr) return 2;
    const int degree = cd->degree;
    // A constant-u line has the surface's v degree and a constant-v line its u degree. A curve
    // whose degree is neither cannot be matched with a parameter line by definition, so only the
    // general test is left.
    if (degree != sd->u_degree && degree != sd->v_degree) return general(curve, surface, quick);
    const interval cr = knot_range(cd->knot_mult, cd->knots, cd->n_knots, cd->degree);
    const interval ur = knot_range(sd->u_knot_mult, sd->u_knots, sd->n_u_knots, sd->u_degree);
    const interval vr = knot_range(sd->v_knot_mult, sd->v_knots, sd->n_v_knots, sd->v_degree);
    if (!range_known(cr) || !range_known(ur) || !range_known(vr)) return 2;

    cvec ends[2]{};
    if (QCU_cvec_at_parm(&ends[0], nullptr, 0, cr.low, curve) != 0 ||
        QCU_cvec_at_parm(&ends[1], nullptr, 0, cr.high, curve) != 0)
        return 2;
    svec corner[2][2]{};  // [u end][v end]
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            if (QSU_svec_at_parms(&corner[i][j], nullptr, 0, 0, i == 0 ? ur.low : ur.high, j == 0 ? vr.low : vr.high,
                                  surface, false, false) != 0)
                return 2;
    auto within = [t](vector a, vector b) { return squared_length(a - b) <= t * t; };
    // The curve may run either way along the boundary, so both pairings of its ends with the two
    // corners are tried.
    auto joins_ends = [&](const svec& a, const svec& b) {
        return (within(a.pvec, ends[0].pvec) && within(b.pvec, ends[1].pvec)) ||
               (within(a.pvec, ends[1].pvec) && within(b.pvec, ends[0].pvec));
    };
    // The corners are held by reference into `corner`, so a `boundary` must not outlive that
    // array.
    struct boundary {
        bool wanted;
        int direction;
        double parameter;
        const svec& a;
        const svec& b;
    };
    // The names give the direction in which the candidate line runs: holding u constant leaves a
    // line along v, hence the v degree. If the two surface degrees are equal, both may be true.
    const bool along_v = degree == sd->v_degree, along_u = degree == sd->u_degree;
    const boundary boundaries[] = {{along_v, 0, ur.low, corner[0][0], corner[0][1]},
                                   {along_v, 0, ur.high, corner[1][0], corner[1][1]},
                                   {along_u, 1, vr.low, corner[0][0], corner[1][0]},
                                   {along_u, 1, vr.high, corner[0][1], corner[1][1]}};
    // The comparison of end points is cheap and is made before a curve is extracted. A failure
    // here refutes nothing, since the curve may still lie inside the patch; the loop just moves
    // on.
    for (const boundary& b : boundaries)
        if (b.wanted && joins_ends(b.a, b.b) && parameter_line_matches(surface, b.direction, b.parameter, curve))
            return 0;

    svec on[3]{};
    // Both ends and the middle of the range, for example 2, 4 and 6 for a range from 2 to 6. One
    // point off the surface is enough to refute coincidence, while a failed evaluation is only
    // undecided.
    const double parameters[3] = {cr.low, 0.5 * (cr.low + cr.high), cr.high};
    for (int i = 0; i < 3; ++i) {
        cvec c{};
        if (QCU_cvec_at_parm(&c, nullptr, 0, parameters[i], curve) != 0) return 2;
        if (!COI_pvec_surface(&on[i], c.pvec, surface)) return 3;
        // The point test may leave the parameters unset, and the comparisons below need them.
        if (on[i].u == NULL_DOUBLE || on[i].v == NULL_DOUBLE) QSU_parameterise_svec(&on[i]);
    }
    // At a degenerate end of one direction the other parameter is not
    // fixed by the point, so its comparison is waived there.
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const bool v_waived = space.u_start == QSU_degenerate || space.u_end == QSU_degenerate;
    const bool u_waived = space.v_start == QSU_degenerate || space.v_end == QSU_degenerate;
    auto agrees = [](double end, double mid, bool waived) { return waived || same_parameter(end, mid); };
    // The middle point supplies the candidate parameter, because an end may sit on a degenerate
    // side where its own value means nothing. Three agreeing samples do not prove a match, so the
    // extracted line is still compared with the whole curve.
    if (along_u && on[1].v != NULL_DOUBLE && agrees(on[0].v, on[1].v, v_waived) &&
        agrees(on[2].v, on[1].v, v_waived) && parameter_line_matches(surface, 1, on[1].v, curve))
        return 0;
    if (along_v && on[1].u != NULL_DOUBLE && agrees(on[0].u, on[1].u, u_waived) &&
        agrees(on[2].u, on[1].u, u_waived) && parameter_line_matches(surface, 0, on[1].u, curve))
        return 0;
    return COI__gen_curve_surface(curve, surface);
}

int COI__circle_b_surface(unsigned char* partial, node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    vector point{}, direction{};
    int around = 3;
    if (QCS_surface_symmetry(&point, &direction, &around, surface) != 0) return 2;
    // From here to the point test each failure means only that the rotational argument does not
    // apply, so the answer is 2 and `circle_against` goes on to the general test.
    if (!parallel(circle->normal, direction)) return 2;
    if (squared_length(circle->centre - foot_on_axis(circle->centre, point, direction)) > t * t) return 2;
    svec any{};
    if (QSU_any_svec(&any, surface) != 0) return 2;
    // Circle and surface share an axis, so a single point decides for the whole circle. It is
    // sought beside a point known to be on the surface, because a surface that goes only part of
    // the way round could miss an arbitrary point of the circle.
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, any.pvec);
    cvec on_circle{};
    int code = REL_cu_fail;
    if (!REL_to_curve(&on_circle, &code, 1, &estimate, 0)) return 2;
    if (!on_surface(on_circle.pvec, surface)) return 3;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const bool round_u = around == 0 || around == 2, round_v = around == 1 || around == 2;
    // `around` is 0 when the turn is in u, 1 when it is in v and 2 when it is in both. If such a
    // direction is not periodic the surface does not close on itself, and only part of the circle
    // is covered.
    if ((round_u && space.u_start != QSU_periodic) || (round_v && space.v_start != QSU_periodic)) *partial = 1;
    return 0;
}

int COI__line_cone(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const double a = RES_angular(), size = RES_size();
    const auto* line = reinterpret_cast<const LINE_s*>(curve);
    const auto* cone = reinterpret_cast<const CONE_s*>(surface);
    const double sn = cone->sin_half_angle, cs = cone->cos_half_angle;
    const vector d = line->direction, axis = cone->axis;
    // For unit vectors this is |sin(theta - alpha)|, theta being the angle between line and axis
    // and alpha the half angle. It is 0 for a line at the slope of a ruling, in either sense.
    const double v = std::fabs(length_of(cross(d, axis)) * cs - sn * std::fabs(dot(d, axis)));
    if (v > a) return 3;
    const vector offset = line->pvec - cone->pvec;
    const double g = dot(axis, offset);
    const vector radial = offset - g * axis;
    const double k = length_of(radial);
    // The distance of the base point from the cone, measured square to a ruling. With radius 1, a
    // half angle of 45 degrees, height g = 1 and k = 2, both terms are 1.414 and the distance is
    // 0.
    const double m = std::fabs(cs * k - std::fabs(cs * cone->radius + sn * g));
    if (m > t) return 3;
    double o = 0.0;
    // The right slope and one point on the cone still admit a line that passes beside the axis.
    // This checks that the line also leans along the radial direction at its base point. Within t
    // of the axis that direction is meaningless, so the check is skipped and `o` stays 0.
    if (k > t) {
        const vector unit = (1.0 / k) * radial;
        o = std::fabs(cs * std::fabs(dot(d, unit)) - sn * length_of(cross(d, unit))) / k;
        if (o > a) return 3;
    }
    // The errors in position and angle are added up over the model size. A line that passes each
    // test alone but could drift beyond t far away is undecided, not coincident.
    return t < m + (v + o) * size ? 2 : 0;
}

int COI__circle_cone(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    const auto* cone = reinterpret_cast<const CONE_s*>(surface);
    const double d2 = squared_length(circle->centre - foot_on_axis(circle->centre, cone->pvec, cone->axis));
    if (d2 > t * t) return 3;
    const double r = circle->radius;
    // The squared rise of the rim caused by tilt: the radius times the sine of the angle between
    // the normal and the axis.
    const double e2 = r * r * squared_length(cross(cone->axis, circle->normal));
    if (e2 > t * t) return 3;
    // The cone's radius at the height of the centre, less the circle's. Radius 1, a half angle of
    // 45 degrees and a centre 2 above the base point give 2 + 1 - r, which is 0 for r = 3.
    const double u = dot(cone->axis, circle->centre - cone->pvec) * (cone->sin_half_angle / cone->cos_half_angle) +
                     cone->radius - r;
    if (cone->cos_half_angle * std::fabs(u) > t) return 3;
    // `u` is the gap measured across the axis and cos times `u` the true distance from the
    // surface. On a wide cone the first can exceed t while the second does not: at 60 degrees a
    // gap of 1.5 t is only 0.75 t away, which is left undecided.
    if (std::fabs(u) > t) return 2;
    return std::sqrt(d2) + std::sqrt(e2) + std::fabs(u) <= t ? 0 : 2;
}

int COI__ellipse_cone(node* curve, node* surface, double)
{
    const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
    const auto* cone = reinterpret_cast<const CONE_s*>(surface);
    const vector m = ellipse->normal, x = ellipse->x_axis, c = ellipse->centre;
    const vector y = cross(m, x);
    // The left side is the sine of the angle between the ellipse's plane and the axis. If it is
    // smaller than the sine of the half angle, the plane cuts the cone in an open curve, so no
    // ellipse can lie there.
    if (std::fabs(dot(m, cone->axis)) < cone->sin_half_angle) return 3;
    const double major = ellipse->major_radius, minor = ellipse->minor_radius;
    for (const vector& v : {c + major * x, c - major * x, c + minor * y, c - minor * y})
        if (!on_surface(v, surface)) return 3;
    const double tilt = dot(y, cone->axis);
    // The minor axis of a plane section lies square to the cone's axis. Four vertices on the
    // surface without that property are not taken as proof.
    return tilt * tilt > RES_angular_squared() ? 2 : 0;
}

int COI__circle_sphere(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    const auto* sphere = reinterpret_cast<const SPHERE_s*>(surface);
    const double rs = sphere->radius, r = circle->radius;
    const vector offset = circle->centre - sphere->centre;
    // Dividing the difference of squares by twice the sphere's radius turns it into a distance, to
    // first order. A sphere of radius 5 holds a circle of radius 4 whose centre is 3 away: 9 + 16
    // - 25 = 0.
    const double e = std::fabs((squared_length(offset) + r * r - rs * rs) / (2.0 * rs));
    if (e > t) return 3;
    const vector in_plane = offset - dot(offset, circle->normal) * circle->normal;
    // An offset of the centre within the circle's own plane brings one side of the rim nearer to
    // the sphere's centre and takes the other further away. `w` is that swing, so the sum tested
    // below is the error at the worst point.
    const double w = r * length_of(in_plane) / rs;
    return e + w <= t ? 0 : 3;
}

int COI__circle_torus(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    const auto* torus = reinterpret_cast<const TORUS_s*>(surface);
    const vector c = circle->centre, m = circle->normal, z = torus->axis;
    const double r = circle->radius, major = torus->major_radius, minor = torus->minor_radius;
    const double h = dot(z, c - torus->centre);
    if (std::fabs(h) > t + minor) return 3;
    const vector radial = c - foot_on_axis(c, torus->centre, z);
    const double g = length_of(radial);
    if (g > t + std::fabs(major)) return 3;
    const vector side = g > 0.0 ? (1.0 / g) * radial : MAT_perpendicular(z);
    auto both_on_tube = [&](vector w) { return on_tube(c + r * w, torus, side, t) && on_tube(c - r * w, torus, side, t); };

    // Together with `h` this gives the distance of the centre from the core circle; the absolute
    // value lets a negative major radius work too.
    const double off_core = g - std::fabs(major);
    if (off_core * off_core + h * h <= t * t) {
        // A circle of the tube: its plane holds the axis direction and the
        // radial direction at its centre.
        if (minor - r > t) return 3;
        // cross(z, side) is the tangent of the core circle. A true tube circle has its normal
        // along it, so the projection vanishes and any diameter will do; for a tilted circle this
        // picks the diameter leaning furthest along the core, where the error is greatest.
        const vector w = in_plane_direction(cross(z, side), m);
        return both_on_tube(w) ? 0 : 3;
    }
    if (g > t) {
        if (r * length_of(cross(m, z)) > t) return 3;
        const vector u = side;
        return on_tube(c + r * u, torus, side, t) && on_tube(c - r * u, torus, side, t) &&
                       on_tube(c + r * cross(u, m), torus, side, t)
                   ? 0
                   : 3;
    }
    // A parallel about the axis: its steepest two points on the tube and at
    // one height above the mid-plane (a tilt whose rise stays within t
    // still lies in the surface).
    const vector w = in_plane_direction(z, m);
    if (!both_on_tube(w)) return 3;
    const double rise = dot(z, c + r * w - torus->centre) - dot(z, c - r * w - torus->centre);
    return std::fabs(rise) <= t ? 0 : 3;
}

int COI__circle_blended_edge(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    const auto* blend = reinterpret_cast<const BLENDED_EDGE_s*>(surface);
    const double range = std::fabs(blend->range[0]);
    const double f = std::fabs(circle->radius - range);
    if (f > t) return 3;
    if (blend->spine == nullptr) return 2;
    cvec foot{};
    if (!COI_pvec_curve(&foot, circle->centre, blend->spine, t)) return 3;
    if (foot.t == NULL_DOUBLE) QCU_parameterise_cvec(&foot, 0);
    if (foot.t == NULL_DOUBLE) return 2;
    cvec at{};
    vector derivatives[2]{};
    if (QCU_cvec_at_parm(&at, derivatives, 1, foot.t, blend->spine) >= 3) return 2;
    const double speed = length_of(derivatives[1]);
    if (speed == 0.0) return 2;
    // The circle's normal must follow the spine's tangent at the foot of its centre. A zero
    // derivative gives no tangent, which is why the speed is tested before this division.
    const double y = range * (1.0 - std::fabs(dot((1.0 / speed) * derivatives[1], circle->normal)));
    if (y > t) return 3;
    return t < length_of(circle->centre - at.pvec) + f ? 2 : 0;
}

int COI__line_swept(node* curve, node* surface, double)
{
    const auto* line = reinterpret_cast<const LINE_s*>(curve);
    auto* swept = reinterpret_cast<SWEPT_SURF_s*>(surface);
    const vector w = swept->sweep, d = line->direction;
    // The surface is made of lines along the sweep, so a line in that direction lies in it as soon
    // as one of its points does.
    if (parallel(d, w)) return on_surface(line->pvec, surface) ? 0 : 3;
    node* profile = swept->section;
    const vector across = cross(w, d);
    switch (type_of(profile)) {
    case LINE_nt:
        if (!parallel(cross(w, reinterpret_cast<LINE_s*>(profile)->direction), across)) return 3;
        break;
    case CIRCLE_nt:
    case ELLIPSE_nt: return 3;
    default: {
        if (profile == nullptr) return 2;
        cvec start{}, end{};
        const bounded_curve whole = CNS_bound_whole_curve(&start, &end, profile);
        vector point{}, n{};
        if (!REN_curve_is_planar(&point, &n, &whole)) return 3;
        // A straight profile spans a plane with the sweep.
        if (n.x == NULL_DOUBLE || squared_length(n) == 0.0) n = cross(w, end.pvec - start.pvec);
        const double a = RES_angular();
        // A line across the sweep needs a flat surface: the profile's plane must hold the sweep
        // direction, and that plane must be parallel to the one spanned by the sweep and the line.
        // The point test at the end then settles the position.
        if (dot(n, w) * dot(n, w) > a * a * dot(n, n) * dot(w, w) || !parallel(n, across)) return 3;
        break;
    }
    }
    return on_surface(line->pvec, surface) ? 0 : 3;
}

int COI__conic_swept(node* curve, node* surface, double)
{
    auto* swept = reinterpret_cast<SWEPT_SURF_s*>(surface);
    node* profile = swept->section;
    if (profile == nullptr) return 2;
    auto folded = [](int code) { return code == 1 ? 0 : code; };
    if (type_of(curve) == PE_CURVE_nt) {
        if (type_of(profile) != PE_CURVE_nt || internal_kind(profile) != 2) return 2;
        node* inner = DS_variable_length(profile) >= 1 ? reinterpret_cast<PE_CURVE_s*>(profile)->internal_geom[0] : nullptr;
        if (inner == nullptr) return 2;
        return folded(COI_curve_curve(inner, curve, NULL_DOUBLE));
    }
    const double sweep_length = length_of(swept->sweep);
    vector point{};
    if (sweep_length == 0.0 || !any_point(&point, profile)) return 2;
    const vector normal = (1.0 / sweep_length) * swept->sweep;
    // Moving along the sweep does not leave the surface, so the curve is compared after flattening
    // it along the sweep onto a plane through a point of the profile. Its height above the profile
    // then has no effect.
    node* projected = CNS_projected_curve(curve, point, normal, DS_temporary);
    CNS_temporary_geometry projected_freed(projected);
    if (projected == nullptr) return 2;
    // A profile square to the sweep already lies in the projection plane and can be compared as it
    // is; otherwise it is flattened in the same way first.
    if (CNS_sweep_normal_to_profile(swept)) return folded(COI_curve_curve(projected, profile, NULL_DOUBLE));
    node* projected_profile = CNS_projected_curve(profile, point, normal, DS_temporary);
    CNS_temporary_geometry profile_freed(projected_profile);
    if (projected_profile == nullptr) return 2;
    return folded(COI_curve_curve(projected, projected_profile, NULL_DOUBLE));
}

int COI__int_swept(node* curve, node* surface, bool quick, double)
{
    if (defining_surface_coincides(curve, surface)) return 0;
    return general(curve, surface, quick);
}

int COI__line_spun(node* curve, node* surface, bool quick, double)
{
    // Only the very same node is recognised here; an equal line held in another node takes the
    // general route.
    if (reinterpret_cast<SPUN_SURF_s*>(surface)->profile == curve) return 0;
    return general(curve, surface, quick);
}

int COI__circle_spun(node* curve, node* surface, bool quick, double)
{
    const double linear = RES_linear();
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
    if (spun->profile == curve) return 0;
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    const vector axis = spun->axis, m = circle->normal, c = circle->centre;
    const vector foot = foot_on_axis(c, spun->base, axis);
    const bool centred = squared_length(c - spun->base) <= linear * linear || squared_length(c - foot) <= linear * linear;
    vector point{};
    // All points of a circle centred on the axis and square to it share one radius and height, so
    // one point on the spun surface carries the whole circle.
    if (parallel(m, axis) && centred) return any_point(&point, curve) && on_surface(point, surface) ? 0 : 3;
    if (!x_axis_set(spun->x_axis) || std::fabs(dot(m, axis)) > RES_angular()) return general(curve, surface, quick);

    if (!any_point(&point, curve) || !on_surface(point, surface)) return 3;
    vector d = c - foot;
    // With its centre on the axis the circle has no radial direction of its own, so the direction
    // in its plane square to the axis is used instead.
    if (squared_length(d) <= linear * linear) d = cross(axis, m);
    d = MAT_normalise(d);
    node* copy = GDS_plagiarize(curve, DS_temporary);
    CNS_temporary_geometry copy_freed(copy);
    // The sine and cosine turn the copy back by the angle from the x axis to `d`, bringing its
    // plane onto the profile's. With the axis along z, x = (1,0,0) and d = (0,1,0) they are -1 and
    // 0, a quarter turn backwards. The copy is turned because the tested curve must not change.
    GTR_rotate_curve(copy, spun->base, axis, -dot(cross(axis, spun->x_axis), d), dot(d, spun->x_axis));
    const int code = COI_curve_curve(copy, spun->profile, NULL_DOUBLE);
    if (coincident_code(code)) return 0;
    // Differing from the profile does not prove that the circle is off the surface, one of whose
    // points is already known to lie on it, so a 3 is softened to 2.
    return code == 3 ? 2 : code;
}

int COI__ellipse_spun(node* curve, node* surface, bool quick, double)
{
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
    if (spun->profile == curve) return 0;
    if (!x_axis_set(spun->x_axis)) return general(curve, surface, quick);
    const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
    const vector axis = spun->axis, m = ellipse->normal, c = ellipse->centre;
    // An ellipse whose plane does not hold the axis direction is no meridian:
    // with or without quick it goes to the general test, so that a tilted
    // ellipse lying in the surface (an equal-radii one on a spun sphere) is
    // never refused by comparison with the meridians.
    if (std::fabs(dot(m, axis)) > RES_angular()) return general(curve, surface, quick);
    const vector foot = foot_on_axis(c, spun->base, axis);
    vector d = c - foot;
    if (squared_length(d) > RES_linear() * RES_linear()) {
        // The plane must contain the axis itself and not merely its direction. A plane parallel to
        // the axis but beside it holds no meridian, so it goes to the general test.
        if (!parallel(m, cross(d, axis))) return general(curve, surface, quick);
    } else {
        d = cross(m, axis);
    }
    const vector x = spun->x_axis;
    // The signed angle from the x axis to `d` about the axis, moved into 0 to 2 pi. With the axis
    // along z, x = (1,0,0) and d = (0,-1,0), atan2 gives -pi/2, which becomes 3 pi/2.
    double angle = std::atan2(dot(cross(x, d), axis), dot(x, d));
    if (angle < 0.0) angle += 2.0 * std::numbers::pi;
    // The surface's u runs along the profile and its v round the axis: the
    // meridian at angle theta is its constant-v curve, the profile turned
    // by theta (the constant-u curves are the parallels).
    int codes[2] = {3, 3};
    // The plane through the axis holds two meridians half a turn apart, and the ellipse may belong
    // to either. An angle of 3 pi/2 is followed by 5 pi/2, which wraps to pi/2.
    for (int i = 0; i < 2; ++i) {
        const double theta = std::fmod(angle + i * std::numbers::pi, 2.0 * std::numbers::pi);
        node* line = CNS_extracted_curve(surface, 1, theta, false, false, DS_temporary);
        CNS_temporary_geometry line_freed(line);
        codes[i] = line != nullptr ? COI_curve_curve(line, curve, NULL_DOUBLE) : 2;
        if (coincident_code(codes[i])) return 0;
    }
    return codes[0] == 2 || codes[1] == 2 ? 2 : 3;
}

int COI__int_spun(node* curve, node* surface, bool quick, double)
{
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
    if (defining_surface_coincides(curve, surface)) return 0;
    // The profile lies in the surface it generates, so a curve that matches it lies there too.
    if (spun->profile != nullptr && coincident_code(COI_curve_curve(curve, spun->profile, NULL_DOUBLE))) return 0;
    return general(curve, surface, quick);
}

int COI__int_surface(node* curve, node* surface, bool quick, double)
{
    // A silhouette surface hands over its underlying surface unchecked, and the switch below reads
    // the node type without the null test that `type_of` makes.
    if (surface == nullptr) return 2;
    if (defining_surface_coincides(curve, surface)) return 0;
    node* const* defining = reinterpret_cast<INTERSECTION_s*>(curve)->surface;
    switch (DS_node_type(surface)) {
    case BLENDED_EDGE_nt:
    case BLENDED_VERTEX_nt:
    case BLEND_OVERLAP_nt:
    case BLEND_BOUND_nt:
        // A blend boundary among the defining surfaces names the blend it belongs to; if that
        // blend is the tested surface, the curve lies on it. For blends no sampling follows, so
        // anything else stays undecided.
        for (int i = 0; i < 2; ++i)
            if (type_of(defining[i]) == BLEND_BOUND_nt &&
                surfaces_coincide(reinterpret_cast<BLEND_BOUND_s*>(defining[i])->blend, surface))
                return 0;
        return 2;
    case PE_SURF_nt: return 2;
    default: return general(curve, surface, quick);
    }
}

int COI__silh_surface(node* curve, node* surface, bool quick, double)
{
    if (surfaces_coincide(reinterpret_cast<SILHOUETTE_s*>(curve)->surface, surface)) return 0;
    return general(curve, surface, quick);
}

int COI__offset_offset_surf(node* curve, node* surface, bool quick, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* offset_curve = reinterpret_cast<const OFFSET_CURVE_s*>(curve);
    const auto* offset_surface = reinterpret_cast<const OFFSET_SURF_s*>(surface);
    // Offsets are measured along the base's normal, so a base of sense '-' flips the sign. An
    // offset of 2 on a '+' base and one of -2 on a '-' base then compare as equal.
    auto signed_offset = [](double offset, const node* base) {
        return base != nullptr && sense_of(base) == '-' ? -offset : offset;
    };
    const double d1 = signed_offset(offset_curve->offset, offset_curve->surface);
    const double d2 = signed_offset(offset_surface->offset, offset_surface->surface);
    if (std::fabs(d1 - d2) > t) return general(curve, surface, quick);
    // Equal offsets reduce the question to the two bases. Bases not shown to coincide leave it
    // open, since the curve could still lie in both surfaces.
    return surfaces_coincide(offset_curve->surface, offset_surface->surface) ? 0 : 2;
}

int COI__line_offset_swept(node* curve, node* surface, double)
{
    const auto* line = reinterpret_cast<const LINE_s*>(curve);
    const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
    if (!parallel(line->direction, swept->sweep)) return 3;
    // Offsetting keeps the straight lines along the sweep, so one point decides for a line in that
    // direction.
    return on_surface(line->pvec, surface) ? 0 : 3;
}

int COI__circle_offset_spun(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
    const vector c = circle->centre;
    if (!parallel(circle->normal, spun->axis)) return 3;
    if (squared_length(c - spun->base) > t * t &&
        squared_length(c - foot_on_axis(c, spun->base, spun->axis)) > t * t)
        return 3;
    vector point{};
    // The circle is by now known to be centred on the axis and square to it, a symmetry the offset
    // surface shares, so any one of its points stands for all.
    return any_point(&point, curve) && on_surface(point, surface) ? 0 : 3;
}

int COI__sp_curve_surface(node* curve, node* surface, double)
{
    node* own = reinterpret_cast<SP_CURVE_s*>(curve)->surface;
    if (own == surface) return 0;
    // Surfaces of different types are not compared, and the answer is 2 because a curve on one
    // surface may also lie on another of a different kind.
    if (own == nullptr || surface == nullptr || DS_node_type(own) != DS_node_type(surface)) return 2;
    QSU_depth_guard depth;
    if (!depth.entered) return 4;
    const int code = COI_surface_surface(own, surface);
    // For the same reason a proven difference between the surfaces does not refute the curve, and
    // 3 becomes 2; the other codes pass through unchanged.
    return code == 3 ? 2 : code;
}
