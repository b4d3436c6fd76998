// Isoparameter tests of bounded curves by surface type: whether a curve on
// a plane, cylinder, cone, sphere, torus, blend, swept, spun, offset,
// evaluator-defined or B-surface runs along a line of constant u or v, decided from the curve's kind and simple geometric
// relations, never by marching; and the enquiry that picks the test and
// settles undecided cases by the parameter extremes.
//
// Invariants:
// - The whole test runs under the session linear resolution; the thread's
//   own `RES_linear` is given back on every way out, unwinding included.
// - The analytic tests answer only 0 (a line, record complete) or 1 (not a
//   line); the others answer 0, 2 (undecided) or 3 (recognised, record not
//   completed).
#include "kernel/geometry/qcs.h"

#include "kernel/construct/cns.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCS";
constexpr const char* file_label = "QCS_ANALYTIC_ISOPARAMETER";

// Null counts as type 0, so a missing curve or surface falls into the default branch of the
// switches below instead of being dereferenced.
int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

vector snapped(vector a)
{
    // Components smaller than 1e-18 in size become exactly 0.0, so cancellation residue in a
    // difference does not feed the products formed from it.
    auto s = [](double c) { return std::fabs(c) < 1e-18 ? 0.0 : c; };
    return {s(a.x), s(a.y), s(a.z)};
}

double snapped_distance_squared(vector a, vector b)
{
    const vector d = snapped(a - b);
    return dot(d, d);
}

// The comparison is between squares and includes equality. It uses the thread's current linear
// resolution, so the answer depends on the resolution scope the caller has open.
bool same_point(vector a, vector b) { return snapped_distance_squared(a, b) <= RES_linear_squared(); }

vector cross_of(vector a, vector b)
{
    a = snapped(a);
    b = snapped(b);
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The cross product is not divided by the lengths, so its size is the sine of the angle only when
// both vectors are of unit length. Pass unit vectors here and use parallel_relative for the rest.
// Opposite directions also pass.
bool parallel_absolute(vector a, vector b)
{
    const vector c = cross_of(a, b);
    return dot(c, c) <= RES_angular_squared();
}

// Scaling the bound by both squared lengths makes this a test of angle for vectors of any length.
// A zero vector passes against everything, because the comparison becomes 0 <= 0; the cylinder
// test therefore excludes a zero chord before it asks.
bool parallel_relative(vector a, vector b)
{
    const vector c = cross_of(a, b);
    a = snapped(a);
    b = snapped(b);
    return dot(c, c) <= RES_angular_squared() * dot(a, a) * dot(b, b);
}

bool is_zero(vector v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

// The plane of the bounded curve: false when it cannot be had; a straight
// curve gives the null normal.
bool plane_of(vector* point, vector* normal, const QCS_isoparm_query* q)
{
    const bounded_curve piece{q->start, q->end};
    *point = null_vector;
    *normal = null_vector;
    return REN_curve_is_planar(point, normal, &piece);
}

// Meaningful only after plane_of has returned true. The callers test that result first, since on
// failure the normal may still be the initial null vector.
bool straight(vector normal) { return normal.x == NULL_DOUBLE; }

// Completion of an analytic test: 0, or 1 when it fails.
int complete_analytic(QCS_isoparm* r, const QCS_isoparm_query* q, bool mid) { return QCS__isoparameter_results(r, q, mid) ? 0 : 1; }

char curve_sense(node* curve)
{
    switch (type_of(curve)) {
    case LINE_nt: return reinterpret_cast<LINE_s*>(curve)->sense;
    case CIRCLE_nt: return reinterpret_cast<CIRCLE_s*>(curve)->sense;
    case B_CURVE_nt: return reinterpret_cast<B_CURVE_s*>(curve)->sense;
    default: {
        // Other curve types are searched for a field named "sense" by its offset. A null curve, or
        // a type for which the lookup gives a negative offset, is taken as running forwards.
        const int offset = curve == nullptr ? -1 : DS_field_offset(DS_node_type(curve), "sense");
        return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
    }
    }
}

// The parameters of both ends: false for either when it cannot be had.
bool end_parameters(svec* s, svec* e, const QCS_isoparm_query* q, const char* routine)
{
    // Both ends are attempted even when the first fails. A false result does not reject the curve:
    // the cylinder and cone tests then skip their comparison of u and decide from the chord alone.
    bool ok = true;
    if (QCS_svec_from_cvec(s, q->surface, q->start) == 2) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "QCS_svec_from_cvec failed.");
        ok = false;
    } else if (QSU_parameterise_svec(s) == 2) {
        ok = false;
    }
    if (QCS_svec_from_cvec(e, q->surface, q->end) == 2) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "QCS_svec_from_cvec failed.");
        ok = false;
    } else if (QSU_parameterise_svec(e) == 2) {
        ok = false;
    }
    return ok;
}

// The valid parameter range of one direction of a B-surface's data: from
// the first distinct knot where the multiplicities summed from the front
// exceed the degree to the last where those summed from the back do.
interval valid_range(const int16_t* mult, const double* knots, int n, int degree)
{
    // Both limits stay NULL_DOUBLE if the multiplicities never sum to more than the degree. For
    // degree 3 and knots 0 to 7, each of multiplicity 1, the front sum first exceeds 3 at knot 3
    // and the back sum at knot 4, giving [3, 4]. With multiplicities 4, 1, 4 the range is the
    // whole knot span.
    interval r{NULL_DOUBLE, NULL_DOUBLE};
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += mult[i];
        if (sum > degree) {
            r.low = knots[i];
            break;
        }
    }
    sum = 0;
    for (int i = n - 1; i >= 0; --i) {
        sum += mult[i];
        if (sum > degree) {
            r.high = knots[i];
            break;
        }
    }
    return r;
}

// Whether the curve's data equal a border row (u constant: vertices (a, *)
// at a = 0 or last) or column of the surface's control net. `u_constant`,
// `high_border` and the border's first and last points on success.
bool bcurve_is_boundary(bool* u_constant, bool* high_border, vector* p1, vector* p2, const NURBS_CURVE_s* c,
                        const NURBS_SURF_s* s)
{
    if (c == nullptr || s == nullptr || c->bspline_vertices == nullptr || s->bspline_vertices == nullptr) return false;
    // Vertices are compared component by component below, so a rational curve cannot be matched
    // with a polynomial surface, even where the two shapes agree.
    if (c->rational != s->rational || c->vertex_dim != s->vertex_dim) return false;
    const int dim = s->vertex_dim;
    const int nu = s->n_u_vertices, nv = s->n_v_vertices;
    const double* sv = s->bspline_vertices->vertices;
    const double* cv = c->bspline_vertices->vertices;
    const double tol2 = RES_linear_squared();
    // All stored components take part, so for rational data the weight must agree along with the
    // weighted coordinates. The bound is on the combined distance, not on each component.
    auto vertex_equal = [&](const double* a, const double* b) {
        double d2 = 0.0;
        for (int k = 0; k < dim; ++k) {
            const double d = std::fabs(a[k] - b[k]) < 1e-18 ? 0.0 : a[k] - b[k];
            d2 += d * d;
        }
        return d2 <= tol2;
    };
    // Knot type, count and multiplicities must match exactly, and knot values to within the
    // angular resolution with no shift or scaling. The curve's parameter can therefore be used
    // directly as the surface's running parameter, which the B-surface test relies on for a
    // partial span.
    auto knots_equal = [&](const KNOT_MULT_s* sm, const KNOT_SET_s* sk, int n_knots, int knot_type) {
        if (c->knot_type != knot_type || c->n_knots != n_knots || c->knot_mult == nullptr || c->knots == nullptr ||
            sm == nullptr || sk == nullptr)
            return false;
        for (int i = 0; i < n_knots; ++i) {
            if (c->knot_mult->mult[i] != sm->mult[i]) return false;
            if (std::fabs(c->knots->knots[i] - sk->knots[i]) > RES_angular()) return false;
        }
        return true;
    };
    // Rows of constant u run in v: n_v_vertices vertices, v's knots.
    if (c->degree == s->v_degree && c->n_vertices == nv &&
        knots_equal(s->v_knot_mult, s->v_knots, s->n_v_knots, s->v_knot_type)) {
        // The low border is tried before the high one, and rows before columns. If the surface is
        // closed and both borders hold the same vertices, the low one is reported.
        for (int border = 0; border < 2; ++border) {
            const int a = border == 0 ? 0 : nu - 1;
            bool equal = true;
            // Vertex (a, b) starts at (a * nv + b) * dim. With nu = 4, nv = 3 and dim = 3 the high
            // row has a = 3 and starts at double 27. Vertices are compared in storage order, so a
            // curve stored in the reverse order of the border does not match.
            for (int b = 0; b < nv && equal; ++b) equal = vertex_equal(cv + b * dim, sv + (a * nv + b) * dim);
            if (equal) {
                *u_constant = true;
                *high_border = border == 1;
                const double* f = sv + (a * nv) * dim;
                const double* l = sv + (a * nv + nv - 1) * dim;
                // Rational vertices are held multiplied by their weight, which is the last
                // component. Dividing by it gives true points that can be compared with the ends
                // of the bounded curve.
                const double wf = s->rational ? f[dim - 1] : 1.0, wl = s->rational ? l[dim - 1] : 1.0;
                *p1 = {f[0] / wf, f[1] / wf, f[2] / wf};
                *p2 = {l[0] / wl, l[1] / wl, l[2] / wl};
                return true;
            }
        }
    }
    if (c->degree == s->u_degree && c->n_vertices == nu &&
        knots_equal(s->u_knot_mult, s->u_knots, s->n_u_knots, s->u_knot_type)) {
        for (int border = 0; border < 2; ++border) {
            const int b = border == 0 ? 0 : nv - 1;
            bool equal = true;
            for (int a = 0; a < nu && equal; ++a) equal = vertex_equal(cv + a * dim, sv + (a * nv + b) * dim);
            if (equal) {
                *u_constant = false;
                *high_border = border == 1;
                // A column is not contiguous: its first vertex is at b * dim and each following
                // one lies nv * dim doubles further on.
                const double* f = sv + b * dim;
                const double* l = sv + ((nu - 1) * nv + b) * dim;
                const double wf = s->rational ? f[dim - 1] : 1.0, wl = s->rational ? l[dim - 1] : 1.0;
                *p1 = {f[0] / wf, f[1] / wf, f[2] / wf};
                *p2 = {l[0] / wl, l[1] / wl, l[2] / wl};
                return true;
            }
        }
    }
    return false;
}

}  // namespace

int QCS__plane_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query)
{
    auto* plane = reinterpret_cast<PLANE_s*>(query->surface);
    node* curve = query->start->curve;
    vector d = null_vector;
    if (type_of(curve) == LINE_nt) {
        d = reinterpret_cast<LINE_s*>(curve)->direction;
        // The stored direction is turned to the way the curve really runs, because the sense
        // recorded below comes from the sign of its dot product with the plane's axes.
        if (curve_sense(curve) != '+') d = -d;
    } else if (type_of(curve) == PARACURVE_nt) {
        if (QCU_parametric_curve_plane(&d, curve) != 0) return 1;
    } else {
        return 1;
    }
    // v is measured along normal x x_axis. With normal (0, 0, 1) and x_axis (1, 0, 0) this is (0,
    // 1, 0); a forward line of direction (0, -2, 0) is then a line of constant u, and its dot
    // product of -2 gives sense 1.
    const vector y = cross_of(plane->normal, plane->x_axis);
    if (parallel_relative(d, plane->x_axis)) {
        // The code is 0 for constant u and 1 for constant v. A line along the x axis changes u, so
        // it is v that stays constant.
        record->u_or_v = 1;
        // degenerate_ends is 0 for the start, 1 for the end, 2 for both and 3 for neither. A plane
        // has no singular points, hence 3.
        record->degenerate_ends = 3;
        record->sense = dot(d, plane->x_axis) > 0.0 ? 0 : 1;
        return complete_analytic(record, query, false);
    }
    if (parallel_relative(d, y)) {
        record->u_or_v = 0;
        record->degenerate_ends = 3;
        record->sense = dot(d, y) > 0.0 ? 0 : 1;
        return complete_analytic(record, query, false);
    }
    return 1;
}

int QCS__cylinder_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query)
{
    auto* cylinder = reinterpret_cast<CYLINDER_s*>(query->surface);
    vector point{}, normal{};
    if (!plane_of(&point, &normal, query)) return 1;
    if (!straight(normal)) {
        // A planar curve on a cylinder has constant v only if its plane is square to the axis. An
        // oblique section has an inclined normal and is rejected.
        if (!parallel_absolute(cylinder->axis, normal)) return 1;
        record->u_or_v = 1;
        record->degenerate_ends = 3;
        return complete_analytic(record, query, false);
    }
    const vector d = MAT_normalise_scaled(query->end->pvec - query->start->pvec);
    int sign = 0;
    // The null and zero checks must come first, because a zero chord would pass parallel_relative
    // and be taken for a ruling.
    if (d.x != NULL_DOUBLE && !is_zero(d) && parallel_relative(d, cylinder->axis))
        sign = dot(d, cylinder->axis) > 0.0 ? 1 : -1;
    svec s{}, e{};
    // A second check on the ruling: its two ends must have the same u. It applies only when both
    // ends could be parameterised.
    if (end_parameters(&s, &e, query, "QCS__cylinder_isoparameter") && std::fabs(s.u - e.u) > RES_angular()) return 1;
    if (sign == 0) return 1;
    record->u_or_v = 0;
    record->degenerate_ends = 3;
    record->sense = sign == -1 ? 1 : 0;
    return complete_analytic(record, query, true);
}

int QCS__cone_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query)
{
    auto* cone = reinterpret_cast<CONE_s*>(query->surface);
    vector point{}, normal{};
    if (!plane_of(&point, &normal, query)) return 1;
    if (!straight(normal)) {
        if (!parallel_absolute(cone->axis, normal)) return 1;
        record->u_or_v = 1;
        record->degenerate_ends = 3;
        return complete_analytic(record, query, false);
    }
    // The apex lies radius / tan(half angle) behind pvec along the axis, the radius growing in the
    // axis direction. With radius 2 and a half angle of 45 degrees it is 2 units behind.
    const vector apex = cone->pvec - (cone->radius * cone->cos_half_angle / cone->sin_half_angle) * cone->axis;
    const vector d = MAT_normalise_scaled(query->end->pvec - query->start->pvec);
    int sign = 0;
    // No test of direction against the axis is needed as on the cylinder, since a straight line
    // lying on a cone is one of its rulings. The axial component of the chord is wanted just for
    // its sign, which gives the sense.
    if (d.x != NULL_DOUBLE && !is_zero(d) && std::fabs(dot(d, cone->axis)) > RES_linear())
        sign = dot(d, cone->axis) > 0.0 ? 1 : -1;
    // u is undetermined at the apex, so comparing the two values would be meaningless when either
    // end lies there. Such a curve is judged by the chord alone.
    if (!same_point(query->start->pvec, apex) && !same_point(query->end->pvec, apex)) {
        svec s{}, e{};
        if (end_parameters(&s, &e, query, "QCS__cone_isoparameter") && std::fabs(s.u - e.u) > RES_angular()) return 1;
    }
    if (sign == 0) return 1;
    // degenerate_ends is not written on this path, unlike in the circular case, because a ruling
    // may end at the apex.
    record->u_or_v = 0;
    record->sense = sign == -1 ? 1 : 0;
    return complete_analytic(record, query, true);
}

int QCS__sphere_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query)
{
    auto* sphere = reinterpret_cast<SPHERE_s*>(query->surface);
    vector point{}, normal{};
    // A sphere contains no straight line, so a straight result is rejected along with a failure to
    // find the plane.
    if (!plane_of(&point, &normal, query) || straight(normal)) return 1;
    if (parallel_absolute(sphere->axis, normal)) {
        record->u_or_v = 1;
        record->degenerate_ends = 3;
        return complete_analytic(record, query, false);
    }
    // A meridian lies in a plane that contains the axis: its normal is square to the axis and the
    // plane passes through the centre. The second part compares the returned point with the centre
    // itself, so it relies on REN_curve_is_planar giving the centre as the point for a great
    // circle.
    const double along = dot(snapped(normal), snapped(sphere->axis));
    if (along * along > RES_angular_squared() || !same_point(point, sphere->centre)) return 1;
    const vector poles[2] = {sphere->centre + sphere->radius * sphere->axis,
                             sphere->centre - sphere->radius * sphere->axis};
    bool start_pole = false, end_pole = false;
    for (const vector& pole : poles) {
        const bool at_start = same_point(pole, query->start->pvec), at_end = same_point(pole, query->end->pvec);
        start_pole = start_pole || at_start;
        end_pole = end_pole || at_end;
        // An arc with a pole strictly inside it crosses to the opposite meridian there, u jumping
        // by half a turn, so it is not one line of constant u. A pole at an end is allowed and
        // recorded as degenerate.
        cvec on{};
        if (!at_start && !at_end && COI_pvec_cvecs(&on, pole, query->start, query->end, NULL_DOUBLE)) return 1;
    }
    record->degenerate_ends = start_pole && end_pole ? 2 : start_pole ? 0 : end_pole ? 1 : 3;
    record->u_or_v = 0;
    return complete_analytic(record, query, true);
}

bool QCS__axis_in_bc_plane(vector point, vector axis, const cvec* start, const cvec* end, vector normal)
{
    // This function can be called from outside the main test, so it sets up the session resolution
    // for itself.
    const RES_linear_scope session(RES_session_linear());
    if (!session.accepted()) return false;
    cvec middle{};
    // The midpoint routine is given copies, which keeps the caller's ends unchanged.
    cvec s = *start, e = *end;
    if (QCU_mid_cvec(&middle, &s, &e, 2) == 4) {
        ERR_report(module_name, "QCS_ISOPARAMETER_UTILS", "QCS__axis_in_bc_plane", ERR_warning, 0,
                   "QCU_mid_cvec FAILED !!");
        return false;
    }
    vector taken = middle.pvec;
    const double near = 10.0 * RES_linear();
    // Near the reference point the vector from it is too short to give a reliable cross product,
    // so the start of the curve is used within ten linear resolutions of it.
    if (snapped_distance_squared(taken, point) < near * near) taken = start->pvec;
    // This is the normal of the plane through the axis and a point of the curve. As the curve's
    // own plane shares that point, parallel normals mean the planes coincide. With point at the
    // origin, axis (0, 0, 1) and a curve point (3, 0, 1) the product is (0, -3, 0), normalised to
    // (0, -1, 0), which matches a curve of normal (0, 1, 0).
    const vector m = MAT_normalise_scaled(cross_of(taken - point, axis));
    // A curve point on the axis itself fixes no plane, and the answer is then false.
    if (m.x == NULL_DOUBLE) return false;
    return parallel_absolute(m, normal);
}

int QCS__torus_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query)
{
    auto* torus = reinterpret_cast<TORUS_s*>(query->surface);
    vector point{}, normal{};
    if (!plane_of(&point, &normal, query) || straight(normal)) return 1;
    // A circle around the axis has constant v, and a cross-section, whose plane contains the axis,
    // has constant u. The inclined circles that a torus also carries satisfy neither condition and
    // are rejected.
    if (parallel_absolute(torus->axis, normal)) {
        record->u_or_v = 1;
        return complete_analytic(record, query, false);
    }
    if (QCS__axis_in_bc_plane(torus->centre, torus->axis, query->start, query->end, normal)) {
        record->u_or_v = 0;
        return complete_analytic(record, query, true);
    }
    return 1;
}

int QCS__blend_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query)
{
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(query->surface);
    node* curve = query->start->curve;
    const auto complete = [&](bool mid) { return QCS__isoparameter_results(record, query, mid) ? 0 : 3; };
    // The spine of a degenerate inner blend that this one rounds over.
    if (blend->blend_type == 'E') {
        for (node* side : blend->surface) {
            if (type_of(side) != BLENDED_EDGE_nt) continue;
            auto* inner = reinterpret_cast<BLENDED_EDGE_s*>(side);
            if (!(std::fabs(inner->range[0]) < RES_linear())) continue;
            // A missing spine is treated as no match. Results 0 and 1 are both accepted as lying
            // on the spine.
            const int same = inner->spine == nullptr ? 2 : COI_curve_curve(curve, inner->spine, NULL_DOUBLE);
            if (same == 0 || same == 1) {
                record->u_or_v = 1;
                return complete(true);
            }
            // The search ends at the first inner blend of near-zero range, matched or not, and an
            // unmatched curve goes on to the tests by curve type.
            break;
        }
    }
    switch (type_of(curve)) {
    case INTERSECTION_nt: {
        // A boundary of the blend: the intersection with its blend bound.
        auto* intersection = reinterpret_cast<INTERSECTION_s*>(curve);
        for (node* side : intersection->surface) {
            if (type_of(side) != BLEND_BOUND_nt) continue;
            auto* bound = reinterpret_cast<BLEND_BOUND_s*>(side);
            // The bound must belong to this very blend; one that belongs to another blend says
            // nothing about this surface's parameters.
            if (bound->blend != query->surface) continue;
            const int boundary = bound->boundary;
            record->u_or_v = 1;
            // The boundary number serves as the constant v and is swapped when the spine is
            // reversed: boundary 0 on a '-' spine gives the value 1.
            record->value = curve_sense(blend->spine) == '-' ? 1 - boundary : boundary;
            return complete(false);
        }
        return 2;
    }
    case CIRCLE_nt: {
        // A cross-section: a circle about a point of the spine, in the plane
        // at right angles to it there.
        auto* circle = reinterpret_cast<CIRCLE_s*>(curve);
        if (blend->spine == nullptr) return 2;
        cvec on_spine{};
        // The circle's centre is located on the spine, and the spine parameter found there becomes
        // the constant u of the cross-section. Without a parameter or a tangent the curve stays
        // undecided.
        QCU_set_cvec(&on_spine, blend->spine, circle->centre, NULL_DOUBLE);
        QCU_parameterise_cvec(&on_spine, 1);
        vector tangent{};
        if (on_spine.t == NULL_DOUBLE || QCU_tangent(&tangent, &on_spine) != 0 || tangent.x == NULL_DOUBLE) return 2;
        const vector across = cross_of(tangent, circle->normal);
        if (std::sqrt(dot(across, across)) * blend->range[0] > RES_linear()) return 2;
        record->value = on_spine.t;
        record->u_or_v = 0;
        record->degenerate_ends = 3;
        const bool along = dot(tangent, circle->normal) > 0.0;
        // The sense is 1 when the normal's agreement with the tangent equals the agreement of the
        // two curve senses. With the normal along the tangent, a '+' circle and a '-' spine, the
        // two differ and the sense is 0.
        record->sense = along == (circle->sense == curve_sense(blend->spine)) ? 1 : 0;
        return complete(false);
    }
    default: return 2;
    }
}

int QCS__b_surface_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query)
{
    node* curve = query->start->curve;
    if (type_of(curve) != B_CURVE_nt) return 2;
    const NURBS_SURF_s* s = reinterpret_cast<B_SURFACE_s*>(query->surface)->nurbs;
    const NURBS_CURVE_s* c = reinterpret_cast<B_CURVE_s*>(curve)->nurbs;
    if (s == nullptr || c == nullptr || s->u_knot_mult == nullptr || s->u_knots == nullptr ||
        s->v_knot_mult == nullptr || s->v_knots == nullptr)
        return 2;
    const interval u = valid_range(s->u_knot_mult->mult, s->u_knots->knots, s->n_u_knots, s->u_degree);
    const interval v = valid_range(s->v_knot_mult->mult, s->v_knots->knots, s->n_v_knots, s->v_degree);
    bool u_constant = false, high = false;
    vector p1{}, p2{};
    // Only the four borders of the control net are recognised. An interior parameter line gives 2
    // here and is left to the parameter extremes.
    if (!bcurve_is_boundary(&u_constant, &high, &p1, &p2, c, s)) return 2;
    const interval constant = u_constant ? u : v;
    const interval running = u_constant ? v : u;
    // The constant value is an end of the valid knot range, matching the border whose vertices
    // agreed.
    record->value = high ? constant.high : constant.low;
    record->u_or_v = u_constant ? 0 : 1;
    if (query->want_span) {
        const vector a = query->start->pvec, b = query->end->pvec;
        // If the curve's ends are those of the border, in either order, the span is the full
        // running range and the curve need not be parameterised.
        if ((same_point(a, p1) && same_point(b, p2)) || (same_point(a, p2) && same_point(b, p1))) {
            record->span = running;
        } else {
            cvec s0 = *query->start, e0 = *query->end;
            const interval own = QCU_parameterise_b_curve(&s0, &e0);
            // The border was recognised but its span could not be found, so the answer is 3 rather
            // than 2, which would start the search by extremes.
            if (own.low == NULL_DOUBLE || own.high == NULL_DOUBLE) return 3;
            // The ends may come back in descending order for a curve that runs against its
            // parameter, while a span is stored low to high.
            record->span = {std::min(own.low, own.high), std::max(own.low, own.high)};
        }
    }
    if (query->want_sense) record->sense = curve_sense(curve) != '+' ? 1 : 0;
    if (query->want_ends) record->degenerate_ends = QCS__isoparm_degenerate_ends(query->surface, query->start, query->end);
    return 0;
}

namespace {

// Completion of the other tests: 0, or 3 when it fails.
int complete_other(QCS_isoparm* r, const QCS_isoparm_query* q, bool mid) { return QCS__isoparameter_results(r, q, mid) ? 0 : 3; }

// The internal evaluator data of a PE curve, or null for any other curve.
const INT_PE_DATA_s* internal_pe_data(node* curve)
{
    if (type_of(curve) != PE_CURVE_nt) return nullptr;
    const auto* pe = reinterpret_cast<const PE_CURVE_s*>(curve);
    // Both the type letter and the node type of the data are checked before the cast, because the
    // layout read afterwards depends on them.
    if (pe->type != 'I' || type_of(pe->data) != INT_PE_DATA_nt) return nullptr;
    return reinterpret_cast<const INT_PE_DATA_s*>(pe->data);
}

// The first surface the internal PE curve is defined on, or null.
node* first_internal_geometry(node* curve)
{
    // The cast is unchecked, so the curve must already be known to be a PE curve. Both callers
    // make sure of it by getting non-null data from internal_pe_data first.
    auto* pe = reinterpret_cast<PE_CURVE_s*>(curve);
    return DS_variable_length(pe) < 1 ? nullptr : pe->internal_geom[0];
}

// The first real and first integer of internal PE data: false when either
// array is missing or empty.
bool first_values(double* real, int* integer, const INT_PE_DATA_s* data)
{
    // The arrays have variable length, so each must be shown to hold an element before its first
    // one is read. On failure the outputs are left untouched.
    if (data->real_array == nullptr || data->int_array == nullptr || DS_variable_length(data->real_array) < 1 ||
        DS_variable_length(data->int_array) < 1)
        return false;
    *real = data->real_array->values[0];
    *integer = data->int_array->values[0];
    return true;
}

// The degenerate ends of a running direction from its two end kinds.
int degenerate_ends_of(char start, char end)
{
    // The kind 'D' marks a degenerate end, and the result uses the same codes as the record: ('D',
    // 'D') gives 2, 'D' at the start alone 0, at the end alone 1.
    if (start == 'D' && end == 'D') return 2;
    if (start == 'D') return 0;
    if (end == 'D') return 1;
    return 3;
}

}  // namespace

int QCS__swept_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query)
{
    auto* swept = reinterpret_cast<SWEPT_SURF_s*>(query->surface);
    vector point{}, normal{};
    if (!plane_of(&point, &normal, query)) return 2;
    if (!straight(normal)) {
        // A copy of the section: planar and parallel to it.
        if (swept->section == nullptr) return 2;
        cvec s{}, e{};
        // The planarity enquiry works on a bounded curve, so the whole section is bounded first. A
        // straight section has no normal to compare and leaves the curve undecided.
        const bounded_curve whole = CNS_bound_whole_curve(&s, &e, swept->section);
        vector section_point{}, section_normal{};
        if (!REN_curve_is_planar(&section_point, &section_normal, &whole) || straight(section_normal) ||
            !parallel_absolute(section_normal, normal))
            return 2;
        record->u_or_v = 1;
        record->degenerate_ends = 3;
    } else {
        // A line of the sweep: its chord along the sweep direction.
        const vector c = query->end->pvec - query->start->pvec;
        const vector across = cross_of(c, swept->sweep);
        const double off = std::sqrt(dot(across, across));
        // The first bound limits how far the chord strays sideways, the second the angle. A tiny
        // chord square to the sweep could pass the first, but its sideways distance equals its
        // length and the second rejects it. The strict comparison also rejects a zero chord.
        if (!(off < RES_linear() && off < 0.01 * std::sqrt(dot(c, c)))) return 2;
        record->degenerate_ends = 3;
        record->u_or_v = 0;
        record->sense = dot(c, swept->sweep) > 0.0 ? 0 : 1;
    }
    return complete_other(record, query, false);
}

int QCS__spun_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query)
{
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(query->surface);
    node* curve = query->start->curve;
    if (type_of(curve) != CIRCLE_nt || !parallel_absolute(reinterpret_cast<CIRCLE_s*>(curve)->normal, spun->axis))
        return 2;
    // On a spun surface the circles about the axis are lines of constant u, the opposite of the
    // cylinder, cone, sphere and torus, where they have constant v.
    record->u_or_v = 0;
    record->degenerate_ends = 3;
    return complete_other(record, query, false);
}

int QCS__offset_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query)
{
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(query->surface);
    node* curve = query->start->curve;
    // A parameter line of the offset surface itself, held by evaluator data.
    if (const INT_PE_DATA_s* data = internal_pe_data(curve); data != nullptr && data->geom_type == 4) {
        node* on = first_internal_geometry(curve);
        double value = 0.0;
        int direction = 0;
        // The evaluator data count only if the curve's own surface coincides with the queried one.
        // If a check fails, control goes on to the tests on the underlying surface instead of
        // returning undecided.
        if (on != nullptr && COI_surface_surface(on, query->surface) == 0 && first_values(&value, &direction, data)) {
            record->value = value;
            record->u_or_v = direction != 0 ? 1 : 0;
            record->sense = curve_sense(curve) != '+' ? 1 : 0;
            record->degenerate_ends = 3;
            return complete_other(record, query, false);
        }
    }
    // Otherwise the lines of the underlying surface that stay lines of its
    // offset.
    node* under = offset->surface;
    vector point{}, normal{};
    switch (type_of(under)) {
    case SWEPT_SURF_nt: {
        auto* swept = reinterpret_cast<SWEPT_SURF_s*>(under);
        if (!plane_of(&point, &normal, query)) return 2;
        if (!straight(normal)) {
            // With the sweep square to the profile, the surface normals along a section lie in the
            // section's plane, so offsetting keeps the section in that plane. For an inclined
            // sweep this does not hold and the curve stays undecided.
            if (!CNS_sweep_normal_to_profile(swept) || !parallel_absolute(swept->sweep, normal)) return 2;
            record->u_or_v = 1;
            record->degenerate_ends = 3;
        } else {
            const vector d = MAT_normalise_scaled(query->end->pvec - query->start->pvec);
            if (d.x == NULL_DOUBLE || is_zero(d) || !parallel_relative(d, swept->sweep)) return 2;
            record->degenerate_ends = 3;
            record->u_or_v = 0;
            record->sense = dot(d, swept->sweep) > 0.0 ? 0 : 1;
        }
        break;
    }
    case SPUN_SURF_nt: {
        auto* spun = reinterpret_cast<SPUN_SURF_s*>(under);
        // Both spun cases need a plane normal, so a straight curve is left undecided here, even
        // where it could be an offset of a straight profile.
        if (!plane_of(&point, &normal, query) || straight(normal)) return 2;
        if (parallel_absolute(spun->axis, normal)) {
            record->degenerate_ends = 3;
            record->u_or_v = 0;
        } else if (CNS_spun_has_x_axis(spun) &&
                   QCS__axis_in_bc_plane(spun->base, spun->axis, query->start, query->end, normal)) {
            // The curve's plane contains the spin axis, so it follows the profile and v, the angle
            // about the axis, is constant.
            record->u_or_v = 1;
        } else {
            return 2;
        }
        break;
    }
    default: return 2;
    }
    return complete_other(record, query, false);
}

int QCS__pe_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query)
{
    auto* surface = reinterpret_cast<PE_SURF_s*>(query->surface);
    node* curve = query->start->curve;
    const INT_PE_DATA_s* data = internal_pe_data(curve);
    // The order of these checks matters: data must be known to be non-null before geom_type is
    // read and before the curve is cast to a PE curve. The surface must be the same node, not
    // merely a coincident one.
    if (data == nullptr || data->geom_type != 1 || first_internal_geometry(curve) != query->surface) return 2;
    double value = 0.0;
    int direction = 0;
    if (!first_values(&value, &direction, data)) return 2;
    record->value = value;
    record->u_or_v = direction == 0 ? 0 : 1;
    record->sense = curve_sense(curve) != '+' ? 1 : 0;
    // The value and direction are already in the record, so a failure to get the properties gives
    // 3, recognised but incomplete.
    if (!QSU_pe_param_props(surface) || surface->props == nullptr) return 3;
    const SU_PARAM_PROPS_s* props = surface->props;
    // The ends that matter are those of the running direction: a line of constant v runs in u and
    // takes the u kinds.
    record->degenerate_ends = record->u_or_v == 1 ? degenerate_ends_of(props->u_start, props->u_end)
                                                  : degenerate_ends_of(props->v_start, props->v_end);
    return complete_other(record, query, false);
}

int QCS__test_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query)
{
    const RES_linear_scope session(RES_session_linear());
    // If the session resolution did not take effect, the tolerances below would not be the
    // intended ones, so no test is tried and the result is undecided.
    if (RES_linear() != RES_session_linear()) return 2;
    node* surface = query->surface;
    if (same_point(query->start->pvec, query->end->pvec)) {
        // A closed curve can only run along a parameter line of a surface
        // that closes in some direction.
        QSU_p_space_info info{};
        // The fields are preset so that anything the enquiry leaves unfilled counts as not
        // periodic.
        info.u_start = info.u_end = info.v_start = info.v_end = QSU_no_parameterisation;
        QSU_p_space_data(&info, surface);
        const bool closes = info.u_closed || info.v_closed || info.u_start == QSU_periodic ||
                            info.v_start == QSU_periodic;
        if (!closes) return 1;
    }
    node* curve = query->start->curve;
    if (type_of(curve) == SP_CURVE_nt) {
        QCU_sp_iso_info info{};
        if (!QCU_sp_curve_isoparameter(&info, surface, query->start, query->end)) return 2;
        record->value = info.value;
        record->u_or_v = info.constant_u ? 0 : 1;
        record->sense = info.same_direction ? 0 : 1;
        // Codes 0 to 2 are passed on unchanged; every other value, such as -1, is recorded as 3,
        // no degenerate end.
        record->degenerate_ends = info.singular_ends >= 0 && info.singular_ends <= 2 ? info.singular_ends : 3;
        return QCS__isoparameter_results(record, query, false) ? 0 : 3;
    }
    // The surface tests and the completion of the record evaluate the
    // curve by its chart.
    if (type_of(curve) == INTERSECTION_nt) QCU_ensure_chart(reinterpret_cast<INTERSECTION_s*>(curve));
    switch (type_of(surface)) {
    case PLANE_nt: return QCS__plane_isoparameter(record, query);
    case CYLINDER_nt: return QCS__cylinder_isoparameter(record, query);
    case CONE_nt: return QCS__cone_isoparameter(record, query);
    case SPHERE_nt: return QCS__sphere_isoparameter(record, query);
    case TORUS_nt: return QCS__torus_isoparameter(record, query);
    case B_SURFACE_nt: return QCS__b_surface_isoparameter(record, query);
    case BLENDED_EDGE_nt: return QCS__blend_isoparameter(record, query);
    case OFFSET_SURF_nt: return QCS__offset_isoparameter(record, query);
    case SWEPT_SURF_nt: return QCS__swept_isoparameter(record, query);
    case SPUN_SURF_nt: return QCS__spun_isoparameter(record, query);
    case PE_SURF_nt: return QCS__pe_isoparameter(record, query);
    default: return 1;
    }
}

bool QCS_bcurve_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query)
{
    *record = QCS_isoparm{};
    const int result = QCS__test_isoparameter(record, query);
    if (result == 0) return true;
    // Results 1 and 3 are final failures. Only 2 goes on to the extremes, so returning 1 where the
    // answer is merely unknown would lose a valid line.
    if (result != 2) return false;
    interval u{NULL_DOUBLE, NULL_DOUBLE}, v{NULL_DOUBLE, NULL_DOUBLE};
    bool exact = true;
    svec point{};
    // The surface point at the curve's start is handed to the search for the extremes.
    QCU_set_svec(&point, query->surface, query->start->pvec, NULL_DOUBLE, NULL_DOUBLE);
    // Inexact extremes are refused, since the width of the box is the whole evidence for a
    // constant parameter.
    if (!QCS_bcurve_extremes(&u, &v, &exact, &point, query->start, query->end, false) || !exact) return false;
    // One direction must be no wider than the linear resolution. A box of u [0, 3] and v [2, 2]
    // gives constant v with value 2 and span [0, 3]. If both are that narrow, the curve is
    // reported as constant u.
    if (u.high - u.low > RES_linear()) {
        if (v.high - v.low > RES_linear()) return false;
        record->value = v.high;
        record->span = u;
        record->u_or_v = 1;
    } else {
        record->value = u.high;
        record->span = v;
        record->u_or_v = 0;
    }
    return QCS__isoparameter_results(record, query, false);
}

bool QCS_bcurve_uv_box(interval* u, interval* v, const QCS_isoparm_query* query)
{
    QCS_isoparm record{};
    if (!QCS_bcurve_isoparameter(&record, query)) return false;
    // The constant direction becomes an interval of zero width and the other takes the record's
    // span. The B-surface test fills the span only when want_span is set, so the query has to ask
    // for it. On failure neither output is written.
    if (record.u_or_v == 0) {
        *u = {record.value, record.value};
        *v = record.span;
    } else {
        *v = {record.value, record.value};
        *u = record.span;
    }
    return true;
}
