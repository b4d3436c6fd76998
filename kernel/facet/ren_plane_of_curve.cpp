// The plane of a curve: whether a curve lies in a plane and which, from the
// curve's own data where its kind allows (lines, conics, the control points
// of B-curves and composite parametric curves, intersections with a plane,
// internal PE curves, isoparameter SP-curves) and point by point
// along the chart of an intersection curve.
//
// Results: 0 straight (the second output is the line's direction), 1 planar
// (a point and the unit normal, or a null normal for collinear chart
// points), 2 no plane found. Both outputs are null before anything else;
// nothing is reported.
#include "kernel/facet/ren.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }
vector snapped(vector v) { return {snapped(v.x), snapped(v.y), snapped(v.z)}; }
vector snapped_difference(vector a, vector b) { return snapped(a - b); }
vector snapped_cross(vector a, vector b) { return snapped(cross(a, b)); }
// Squared lengths are compared, so a vector of exactly the linear resolution does not count as
// longer.
bool longer_than_linear(vector v) { return dot(v, v) > RES_linear_squared(); }

// A point of the curve: the bounded curve's start, else any point of it.
vector point_of_curve(node* curve, const bounded_curve* piece)
{
    if (piece != nullptr && piece->start != nullptr) return piece->start->pvec;
    cvec any{};
    QCU_any_cvec(&any, curve);
    return any.pvec;
}

// The plane through an axis and a point of the curve; the point is the
// bounded curve's start unless that lies on the axis.
int plane_through_axis(vector* point, vector* normal, node* curve, const bounded_curve* piece, vector axis_point,
                       vector axis)
{
    vector p = point_of_curve(curve, piece);
    // With a unit axis the cross product's length is the point's distance from the axis; near zero
    // it gives no usable normal, as for a meridian starting at a pole. For the z axis and p = (2,
    // 0, 1) the product is (0, -2, 0): distance 2, normal (0, -1, 0).
    if (!longer_than_linear(snapped_cross(p - axis_point, axis))) {
        cvec any{};
        QCU_any_cvec(&any, curve);
        p = any.pvec;
    }
    *point = p;
    *normal = MAT_normalise(cross(p - axis_point, axis));
    return 1;
}

bool is_elementary(const node* surface)
{
    if (surface != nullptr && DS_node_type(surface) == OFFSET_SURF_nt)
        surface = reinterpret_cast<const OFFSET_SURF_s*>(surface)->surface;
    if (surface == nullptr) return false;
    const int type = DS_node_type(surface);
    // The range test relies on the elementary surface types being numbered together from PLANE_nt
    // to TORUS_nt; a type numbered between them would be accepted too.
    return type >= PLANE_nt && type <= TORUS_nt;
}

const node* underlying_of(const node* surface)
{
    if (surface != nullptr && DS_node_type(surface) == OFFSET_SURF_nt)
        return reinterpret_cast<const OFFSET_SURF_s*>(surface)->surface;
    return surface;
}

// Asked about the curves that cross a surface's straight lines. On a swept surface these repeat
// the profile, so they lie in planes across the sweep only when the sweep is normal to the
// profile.
bool straight_family_planar(const node* surface)
{
    if (is_elementary(surface)) return true;
    const node* s = underlying_of(surface);
    return s != nullptr && DS_node_type(s) == SWEPT_SURF_nt &&
           CNS_sweep_normal_to_profile(reinterpret_cast<const SWEPT_SURF_s*>(s));
}

int pe_curve_plane(vector* point, vector* normal, node* curve, const bounded_curve* piece)
{
    const auto* pe = reinterpret_cast<const PE_CURVE_s*>(curve);
    if (pe->type != 'I' || pe->data == nullptr || DS_node_type(pe->data) != INT_PE_DATA_nt) return 2;
    const auto* data = reinterpret_cast<const INT_PE_DATA_s*>(pe->data);
    if (data->geom_type == 2) {
        // The first three reals are the point and the next three the normal, both copied as held,
        // hence the check for six.
        const REAL_VALUES_s* reals = data->real_array;
        if (reals == nullptr || DS_variable_length(reals) < 6) return 2;
        *point = {reals->values[0], reals->values[1], reals->values[2]};
        *normal = {reals->values[3], reals->values[4], reals->values[5]};
        return 1;
    }
    if (data->geom_type != 4 || DS_variable_length(pe) < 1) return 2;
    // The first internal surface decides: a swept one gives a plane across its sweep, a spun one a
    // plane holding its axis.
    const node* surface = pe->internal_geom[0];
    if (surface == nullptr) return 2;
    if (DS_node_type(surface) == SWEPT_SURF_nt) {
        const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(surface);
        if (!CNS_sweep_normal_to_profile(swept)) return 2;
        *normal = swept->sweep;
        *point = point_of_curve(curve, piece);
        return 1;
    }
    if (DS_node_type(surface) == SPUN_SURF_nt) {
        const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
        if (!CNS_spun_has_x_axis(spun)) return 2;
        return plane_through_axis(point, normal, curve, piece, spun->base, spun->axis);
    }
    return 2;
}

int sp_curve_plane(vector* point, vector* normal, node* curve, const bounded_curve* piece)
{
    node* surface = reinterpret_cast<SP_CURVE_s*>(curve)->surface;
    if (surface != nullptr && DS_node_type(surface) == PLANE_nt) {
        const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
        *point = plane->pvec;
        *normal = plane->normal;
        return 1;
    }
    // These stand outside the block below because piece may point at whole until the final call.
    cvec start{}, end{};
    bounded_curve whole{};
    if (piece == nullptr) {
        whole = CNS_bound_whole_curve(&start, &end, curve);
        piece = &whole;
    }
    QCU_sp_iso_info iso{};
    // Other curves on a surface that is not a plane end here as 2, even if their shape happens to
    // be flat.
    if (!QCU_sp_curve_isoparameter(&iso, surface, piece->start, piece->end)) return 2;
    const ICC_parm_line line{iso.value, iso.constant_u != 0, iso.singular_ends, iso.same_direction != 0};
    return REN_plane_of_isoparameter(point, normal, curve, &line, piece);
}

}  // namespace

int REN_plane_of_curve(vector* point, vector* normal, node* curve, const bounded_curve* piece)
{
    *point = null_vector;
    *normal = null_vector;
    // A null curve gets type 0, which is meant to match no case and so ends as 2 with null
    // outputs.
    const int type = curve == nullptr ? 0 : DS_node_type(curve);
    int result = 2;
    switch (type) {
    case LINE_nt: {
        const auto* line = reinterpret_cast<const LINE_s*>(curve);
        *point = line->pvec;
        *normal = line->direction;
        return 0;
    }
    case CIRCLE_nt: {
        const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
        *point = circle->centre;
        *normal = circle->normal;
        return 1;
    }
    case ELLIPSE_nt: {
        const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
        *point = ellipse->centre;
        *normal = ellipse->normal;
        return 1;
    }
    case PARACURVE_nt:
    case CPC_nt: {
        vector direction = null_vector;
        result = QCU_parametric_curve_plane(&direction, curve);
        if (result != 0 && result != 1) {
            result = 2;
            break;
        }
        *point = point_of_curve(curve, piece);
        *normal = direction;
        return result;
    }
    case B_CURVE_nt: {
        vector direction = null_vector;
        result = QCU__b_curve_dimension(&direction, reinterpret_cast<B_CURVE_s*>(curve));
        if (result != 0 && result != 1) break;
        *point = point_of_curve(curve, piece);
        *normal = direction;
        return result;
    }
    case INTERSECTION_nt: {
        auto* intersection = reinterpret_cast<INTERSECTION_s*>(curve);
        // The first plane among the two surfaces settles it without a chart, and the answer is 1
        // even if the curve is straight.
        for (const node* surface : intersection->surface) {
            if (surface == nullptr || DS_node_type(surface) != PLANE_nt) continue;
            const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
            *point = plane->pvec;
            *normal = plane->normal;
            return 1;
        }
        if (REN_chart_is_planar(point, normal, intersection)) return 1;
        break;
    }
    case PE_CURVE_nt: result = pe_curve_plane(point, normal, curve, piece); break;
    case SP_CURVE_nt: result = sp_curve_plane(point, normal, curve, piece); break;
    default: break;
    }
    if (result == 2) {
        *point = null_vector;
        *normal = null_vector;
    }
    return result;
}

bool REN_curve_is_planar(vector* point, vector* normal, const bounded_curve* piece)
{
    // At least one end must be present, since the curve is taken from it.
    node* curve = piece->start != nullptr ? piece->start->curve : piece->end->curve;
    const int result = REN_plane_of_curve(point, normal, curve, piece);
    // For a straight curve the second output is its direction, which a caller could mistake for a
    // plane normal. It is cleared, so true with a null normal means that no single plane is fixed.
    if (result == 0) *normal = null_vector;
    return result != 2;
}

bool REN_chart_is_planar(vector* point, vector* normal, INTERSECTION_s* curve)
{
    *point = null_vector;
    *normal = null_vector;
    // The chart the curve holds, else the one made for it.
    CHART_s* chart = curve->chart != nullptr ? curve->chart : QCU_ensure_chart(curve);
    if (chart == nullptr) return false;
    // A received count is trusted only as far as the chart holds hvecs.
    const int count = std::clamp<int>(chart->chart_count, 0, DS_variable_length(chart));
    if (count < 3) return false;
    const hvec* h = GDS_hvecs(chart->hvec);
    const vector p0 = h[0].pvec;
    const vector first = snapped_difference(h[1].pvec, p0);
    // The first two points must differ, as their difference gives the line that later points are
    // measured against.
    if (dot(first, first) == 0.0) return false;
    const vector d = MAT_normalise(first);
    vector n = null_vector;
    for (int i = 2; i < count; ++i) {
        const vector step = snapped_difference(h[i].pvec, h[i - 1].pvec);
        // Until a normal is known, each point is tested for leaving the first line, then its
        // tangent for turning away from the last step. With points (0, 0, 0), (1, 0, 0) and (2, 1,
        // 0), d is (1, 0, 0), off_line is (0, 0, -1), and that becomes the normal.
        if (vector_is_null(n)) {
            const vector off_line = snapped_cross(snapped_difference(h[i].pvec, p0), d);
            const vector turned = snapped_cross(h[i].tangent, step);
            if (longer_than_linear(off_line))
                n = MAT_normalise(off_line);
            else if (longer_than_linear(turned))
                n = MAT_normalise(turned);
            continue;
        }
        // Two tests against the plane through p0: the point's own height, and how far its tangent
        // would carry the curve out of the plane over a step of this length. A tangent with a
        // normal part of 0.01 and a step of length 2 gives a lift of 0.02.
        const double height = dot(snapped_difference(h[i].pvec, p0), n);
        const vector lift = dot(h[i].tangent, n) * step;
        if (height * height > RES_linear_squared() || longer_than_linear(snapped(lift))) return false;
    }
    *point = p0;
    *normal = n;
    return true;
}

int REN_plane_of_isoparameter(vector* point, vector* normal, node* curve, const ICC_parm_line* line,
                              const bounded_curve* piece)
{
    node* surface = reinterpret_cast<SP_CURVE_s*>(curve)->surface;
    vector d = null_vector, e = null_vector;
    // Starting from 3 means that none of the kind tests below holds unless the call sets another
    // value.
    int kind = 3;
    const int plane = QSU_plane_of_surface(&d, &e, &kind, surface);
    (void)plane;
    if (kind == 2) {
        *normal = MAT_normalise(cross(e, d));
        *point = point_of_curve(curve, piece);
        return 1;
    }
    if (kind == 1 || kind == 0) {
        // Kind 1: the lines of constant u run straight along D; kind 0 the
        // lines of constant v.
        const bool along_d = kind == 1 ? line->constant_u : !line->constant_u;
        // A line running along D is straight, so D is returned as its direction with 0. For kind 1
        // that is a line of constant u, for kind 0 one of constant v.
        if (along_d) {
            *point = point_of_curve(curve, piece);
            *normal = d;
            return 0;
        }
        // Here D serves as the plane's normal instead. If the crossing curves are not known to be
        // planar, the symmetry test below still gets its chance.
        if (straight_family_planar(surface)) {
            *point = point_of_curve(curve, piece);
            *normal = d;
            return 1;
        }
    }
    vector axis_point = null_vector, axis = null_vector;
    int symmetry = 2;
    if (QCS_surface_symmetry(&axis_point, &axis, &symmetry, surface) == 2) return 2;
    // These are the curves that go round the axis, so their plane is square to it and passes
    // through a point of the curve.
    if (symmetry == 3 || (symmetry == 1 && line->constant_u) || (symmetry == 0 && !line->constant_u)) {
        *point = point_of_curve(curve, piece);
        *normal = axis;
        return 1;
    }
    // What is left is the other family, symmetry 1 with constant v or 0 with constant u, whose
    // curves run along the axis. They are planar when the surface is elementary or its spun
    // profile lies in a plane with the axis, and that plane then holds the axis.
    if (symmetry == 1 || symmetry == 0) {
        const node* s = underlying_of(surface);
        const bool meridian_planar =
            is_elementary(surface) ||
            (s != nullptr && DS_node_type(s) == SPUN_SURF_nt &&
             CNS_spun_has_x_axis(reinterpret_cast<const SPUN_SURF_s*>(s)));
        if (!meridian_planar) return 2;
        return plane_through_axis(point, normal, curve, piece, axis_point, axis);
    }
    return 2;
}
