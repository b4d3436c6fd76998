// The geometry node constructors, the hvec's tangent, sense flips, the
// reversal of trimmed curves and the gate to the host's foreign geometry.
//
// Invariants: a constructor allocates its node and every sub-node it owns
// with one permanence (the caller's code, or that of the NURBS data it is
// handed); it stores only the fields its arguments name and the values that
// must start unset, and checks nothing; every other field keeps the node
// store's default. A permanent node is logged before each first store.
// An intersection whose end has no limit of its own shares its start
// "LIMIT" only for start type "H".
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/base/err.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "frustrum/fru.h"

#include <cstring>
#include <utility>

namespace {

// The cast to T is unchecked, so `type` must be the node type that T lays out. `n` is the number
// of entries in the node's trailing array: doubles for vertices and knots, hvecs for a limit,
// pointers for segments and patches, and 0 for a node made without one.
template <class T>
T* alloc(int type, int n, int perm)
{
    node* made = DS_alloc_node(type, n, perm, nullptr);
    // Logging here, before the pointer is handed back, covers the stores that follow, so the
    // constructors below do not log their new nodes themselves. A node made by another route would
    // need its own log call.
    DS_log_if_old(made);
    return reinterpret_cast<T*>(made);
}

// The counterpart of `alloc` for a node that already exists: call it before the first store into a
// node that this code did not just make.
template <class T>
void log_node(T* n)
{
    DS_log_if_old(reinterpret_cast<node*>(n));
}

// Whether a given x axis is really perpendicular to the normal is not looked at; it is stored as
// it comes. The fallback hands the normal to `MAT_perpendicular` unaltered.
vector axis_or_perpendicular(vector x_axis, vector normal)
{
    return vector_is_null(x_axis) ? MAT_perpendicular(normal) : x_axis;
}

// A "LIMIT" of the type holding `count` hvecs copied from `hvecs`.
LIMIT_s* make_limit(char type, const hvec* hvecs, int count, int perm)
{
    // The limit is sized to exactly `count` hvecs, so `hvecs` must point at that many or more. The
    // count functions below derive it from the type letter, and they differ between intersections
    // and silhouettes.
    auto* limit = alloc<LIMIT_s>(LIMIT_nt, count, perm);
    limit->type = type;
    // A plain byte copy between hvec and the node's field type holds because both are eleven
    // doubles, which the header asserts. Adding a member to hvec would break this copy.
    std::memcpy(limit->hvec, hvecs, sizeof(hvec) * static_cast<size_t>(count));
    return limit;
}

// Types that hold one hvec need no entry here, and that includes "_", for which this still answers
// 1. A caller must therefore test for "_" itself before making a limit.
int intersection_limit_count(char type) { return type == 'T' || type == 'O' ? 2 : 1; }
// Not interchangeable with the intersection rule: type "P" takes two hvecs here but one there, and
// type "O" takes two there but one here. Using the wrong function would copy too few hvecs or read
// past the caller's array.
int silhouette_limit_count(char type) { return type == 'T' || type == 'P' ? 2 : 1; }

// Holds the knots written out in full, as B-spline curves and surfaces use them, with the count
// and the periodic flag in the node. The count is stored in 16 bits and so must not exceed 32767.
KNOT_VECTOR_s* make_knot_vector(int count, const double* knots, bool periodic, int perm)
{
    auto* kv = alloc<KNOT_VECTOR_s>(KNOT_VECTOR_nt, count, perm);
    kv->periodic = periodic;
    kv->knot_count = static_cast<std::int16_t>(count);
    std::memcpy(kv->knots, knots, sizeof(double) * static_cast<size_t>(count));
    return kv;
}

// `count` is in doubles, not vertices: 4 vertices of dimension 3 are passed as 12. The node
// receives no dimension, so whoever reads it needs the vertex dimension held by the owning node.
BSPLINE_VERTICES_s* make_vertices(int count, const double* values, int perm)
{
    auto* v = alloc<BSPLINE_VERTICES_s>(BSPLINE_VERTICES_nt, count, perm);
    std::memcpy(v->vertices, values, sizeof(double) * static_cast<size_t>(count));
    return v;
}

// Unlike a knot vector, no count or periodic flag is stored here; the NURBS node that owns the set
// carries them. Entry i belongs with entry i of the matching multiplicity node.
KNOT_SET_s* make_knot_set(int count, const double* knots, int perm)
{
    auto* k = alloc<KNOT_SET_s>(KNOT_SET_nt, count, perm);
    std::memcpy(k->knots, knots, sizeof(double) * static_cast<size_t>(count));
    return k;
}

// The multiplicities are narrowed one by one because the node holds 16-bit values while the caller
// passes ints; a block copy would misplace them.
KNOT_MULT_s* make_knot_mult(int count, const int* mults, int perm)
{
    auto* m = alloc<KNOT_MULT_s>(KNOT_MULT_nt, count, perm);
    for (int i = 0; i < count; ++i) m->mult[i] = static_cast<std::int16_t>(mults[i]);
    return m;
}

// The value arrays of PE data, each flagged as owned data.
void attach_values(REAL_VALUES_s*& reals_out, INT_VALUES_s*& ints_out, int real_count, const double* reals,
                   int int_count, const int* ints, int perm)
{
    // The two outputs are references to fields of the owning node, so the new arrays are attached
    // as they are made. A count of zero or less makes no node, leaves the field at its default and
    // never reads the source array, which may then be null.
    if (real_count > 0) {
        reals_out = alloc<REAL_VALUES_s>(REAL_VALUES_nt, real_count, perm);
        std::memcpy(reals_out->values, reals, sizeof(double) * static_cast<size_t>(real_count));
        DS_set_type_flag(reinterpret_cast<node*>(reals_out), true);
    }
    if (int_count > 0) {
        ints_out = alloc<INT_VALUES_s>(INT_VALUES_nt, int_count, perm);
        std::memcpy(ints_out->values, ints, sizeof(int) * static_cast<size_t>(int_count));
        DS_set_type_flag(reinterpret_cast<node*>(ints_out), true);
    }
}

// The sense character of any curve or surface node.
char& sense_of(node* geometry)
{
    // The offset is looked up by field name for the node's type, so one routine serves geometry
    // types whose layouts differ. The type must have a field called "sense", since the offset is
    // used unchecked. The result is a live reference into the node: log the node before writing
    // through it.
    const int offset = DS_field_offset(DS_node_type(geometry), "sense");
    return *(reinterpret_cast<char*>(geometry) + offset);
}

}  // namespace

// ---------------------------------------------------------------------------
// Curves
// ---------------------------------------------------------------------------

LINE_s* GDS_create_line(vector pvec, vector direction, int perm)
{
    auto* c = alloc<LINE_s>(LINE_nt, 0, perm);
    c->pvec = pvec;
    c->direction = direction;
    return c;
}

CIRCLE_s* GDS_create_circle(vector centre, vector normal, double radius, int perm, vector x_axis)
{
    auto* c = alloc<CIRCLE_s>(CIRCLE_nt, 0, perm);
    c->centre = centre;
    c->normal = normal;
    c->radius = radius;
    // The axis is derived from the same normal that was just stored, so a circle made with a null
    // x axis still gets a defined zero direction for its parameter.
    c->x_axis = axis_or_perpendicular(x_axis, normal);
    return c;
}

ELLIPSE_s* GDS_create_ellipse(vector centre, vector normal, double major_radius, vector x_axis,
                              double minor_radius, int perm)
{
    auto* c = alloc<ELLIPSE_s>(ELLIPSE_nt, 0, perm);
    c->centre = centre;
    c->normal = normal;
    c->major_radius = major_radius;
    // Stored as given, even when null: the ellipse, parabola and hyperbola have no perpendicular
    // fallback such as the circle has. The caller must supply the axis.
    c->x_axis = x_axis;
    c->minor_radius = minor_radius;
    return c;
}

PARABOLA_s* GDS_create_parabola(vector origin, vector normal, vector x_axis, double focal_length, int perm)
{
    auto* c = alloc<PARABOLA_s>(PARABOLA_nt, 0, perm);
    c->origin = origin;
    c->normal = normal;
    c->x_axis = x_axis;
    c->focal_length = focal_length;
    return c;
}

HYPERBOLA_s* GDS_create_hyperbola(vector origin, vector normal, vector x_axis, double transverse_radius,
                                  double conjugate_radius, int perm)
{
    auto* c = alloc<HYPERBOLA_s>(HYPERBOLA_nt, 0, perm);
    c->origin = origin;
    c->normal = normal;
    c->x_axis = x_axis;
    c->transverse_radius = transverse_radius;
    c->conjugate_radius = conjugate_radius;
    return c;
}

PARACURVE_s* GDS_create_paracurve(CPC_s* cpc, short segment, int perm)
{
    auto* c = alloc<PARACURVE_s>(PARACURVE_nt, 0, perm);
    // The curve points at the caller's CPC and picks one segment of it; nothing is copied, and the
    // segment number is not compared with the segment count.
    c->cpc = cpc;
    c->seg = segment;
    return c;
}

CPC_s* GDS_create_cpc(BEZIER_CURVE_s* bezier, BSPLINE_CURVE_s* bspline, int perm)
{
    auto* c = alloc<CPC_s>(CPC_nt, 0, perm);
    // Both forms are taken over by pointer. `perm` applies to the new CPC alone, so the caller has
    // to have made the two forms with a permanence that suits it.
    c->bezier = bezier;
    c->bspline = bspline;
    return c;
}

BEZIER_CURVE_s* GDS_create_bezier_curve(short vertex_dimension, int segment_count, short order,
                                        node* const* segments, char check, int perm)
{
    // The segment pointers are copied into the node's trailing array, but the segments themselves
    // are not duplicated. `segment_count` both sizes that array and is stored in 16 bits, so the
    // two agree only up to 32767.
    auto* c = alloc<BEZIER_CURVE_s>(BEZIER_CURVE_nt, segment_count, perm);
    c->vertex_dimension = vertex_dimension;
    c->segment_count = static_cast<std::int16_t>(segment_count);
    c->order = order;
    c->check = check;
    for (int i = 0; i < segment_count; ++i) c->segment[i] = segments[i];
    return c;
}

BASIC_SEGMENT_s* GDS_create_basic_segment(int vertex_dimension, int vertex_count, const double* vertices, int perm)
{
    // The node is sized in doubles: a cubic segment in three dimensions has 4 vertices and takes 3
    // * 4 = 12. Neither factor is stored in the segment; a Bezier curve holds them as its vertex
    // dimension and order.
    const int n = vertex_dimension * vertex_count;
    auto* s = alloc<BASIC_SEGMENT_s>(BASIC_SEGMENT_nt, n, perm);
    std::memcpy(s->bezier_vertices, vertices, sizeof(double) * static_cast<size_t>(n));
    s->segment_box = null_box;
    s->t_length = NULL_DOUBLE;
    return s;
}

SUPER_SEGMENT_s* GDS_create_super_segment(node* first, node* last, double split, int perm)
{
    auto* s = alloc<SUPER_SEGMENT_s>(SUPER_SEGMENT_nt, 0, perm);
    // The two pieces are referred to, not copied, and the split value is stored without comparing
    // it with either of them. The length starts null, as in a basic segment.
    s->first = first;
    s->last = last;
    s->split = split;
    s->t_length = NULL_DOUBLE;
    return s;
}

BSPLINE_CURVE_s* GDS_create_bspline_curve(int vertex_dimension, int order, int vertex_count,
                                          const double* vertices, const double* knots, bool periodic, int perm)
{
    auto* c = alloc<BSPLINE_CURVE_s>(BSPLINE_CURVE_nt, 0, perm);
    // Reads order + vertex_count knots from the caller: order 4 with 7 vertices takes 11. The
    // periodic flag is recorded but does not change that number, so a periodic curve must supply
    // the same full count.
    c->knot_vector = make_knot_vector(order + vertex_count, knots, periodic, perm);
    c->bspline_vertices = make_vertices(vertex_dimension * vertex_count, vertices, perm);
    c->vertex_dimension = static_cast<std::int16_t>(vertex_dimension);
    c->vertex_count = static_cast<std::int16_t>(vertex_count);
    c->order = static_cast<std::int16_t>(order);
    return c;
}

BSPLINE_CURVE_s* GDS_create_point_bspline_curve(int vertex_dimension, int order, int vertex_count, vector point,
                                                const double* vertices, const double* knots, bool periodic,
                                                int perm)
{
    // Only the first component decides whether there is a point. When there is one, `vertices` is
    // never read and may be null; otherwise it must hold all the coordinates.
    if (vector_is_null(point)) {
        return GDS_create_bspline_curve(vertex_dimension, order, vertex_count, vertices, knots, periodic, perm);
    }
    const int n = vertex_dimension * vertex_count;
    // A scratch block in the layout the ordinary constructor expects, so that the degenerate curve
    // takes the same path as any other.
    auto* block = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * n, 2, nullptr));
    const double coordinates[4] = {point.x, point.y, point.z, 1.0};
    for (int i = 0; i < vertex_count; ++i) {
        // Dimension 3 yields x, y, z for each vertex and dimension 4 yields x, y, z, 1. The index
        // is held at 3, so a fifth or later coordinate would also be 1 instead of reading past the
        // four values.
        for (int j = 0; j < vertex_dimension; ++j) block[i * vertex_dimension + j] = coordinates[j < 4 ? j : 3];
    }
    BSPLINE_CURVE_s* c = GDS_create_bspline_curve(vertex_dimension, order, vertex_count, block, knots, periodic, perm);
    // The constructor has copied the coordinates into its own vertex node, so the scratch block
    // can go at once; the curve keeps no pointer to it.
    DS_free(block);
    return c;
}

B_CURVE_s* GDS_create_b_curve(int vertex_dim, int degree, int n_vertices, const double* vertices, int n_knots,
                              const double* knots, const int* multiplicities, bool periodic, bool closed,
                              bool rational, int perm)
{
    // The NURBS data is built directly and attached without the NURBS check that
    // `GDS_set_b_curve_nurbs` applies, so unsound arguments give an unsound curve here with no
    // error.
    auto* nurbs = alloc<NURBS_CURVE_s>(NURBS_CURVE_nt, 0, perm);
    nurbs->degree = static_cast<std::int16_t>(degree);
    nurbs->n_vertices = static_cast<std::int16_t>(n_vertices);
    nurbs->vertex_dim = static_cast<std::int16_t>(vertex_dim);
    nurbs->n_knots = static_cast<std::int16_t>(n_knots);
    nurbs->knot_type = 1;
    nurbs->periodic = periodic;
    nurbs->closed = closed;
    nurbs->rational = rational;
    nurbs->curve_form = 1;
    nurbs->bspline_vertices = make_vertices(vertex_dim * n_vertices, vertices, perm);
    nurbs->knots = make_knot_set(n_knots, knots, perm);
    // Knots and multiplicities run in parallel, `n_knots` entries each. A clamped cubic with 4
    // vertices can have the knots 0 and 1 with multiplicities 4 and 4, which sum to 8 = 4 vertices
    // + degree 3 + 1. That sum is the caller's duty.
    nurbs->knot_mult = make_knot_mult(n_knots, multiplicities, perm);
    // No running sums are made here; the field starts null, so a reader has to work from the
    // multiplicities until it is filled.
    nurbs->knot_mult_sum = nullptr;
    auto* c = alloc<B_CURVE_s>(B_CURVE_nt, 0, perm);
    c->nurbs = nurbs;
    // The data node keeps the node store's defaults, since nothing about the curve has been worked
    // out yet. `GDS_change` resets these same cached values when the curve's shape changes.
    c->data = alloc<CURVE_DATA_s>(CURVE_DATA_nt, 0, perm);
    return c;
}

B_CURVE_s* GDS_create_b_curve_of_nurbs(NURBS_CURVE_s* nurbs)
{
    // Reading the permanence from the data keeps the curve, its NURBS and its cached data alike,
    // so a permanent curve cannot end up pointing at temporary NURBS. The NURBS node is adopted,
    // not copied, so the caller should no longer treat it as its own.
    const int perm = DS_node_permanence(nurbs);
    auto* c = alloc<B_CURVE_s>(B_CURVE_nt, 0, perm);
    c->nurbs = nurbs;
    c->data = alloc<CURVE_DATA_s>(CURVE_DATA_nt, 0, perm);
    return c;
}

SP_CURVE_s* GDS_create_sp_curve(B_CURVE_s* b_curve, node* surface, int perm)
{
    auto* c = alloc<SP_CURVE_s>(SP_CURVE_nt, 0, perm);
    c->b_curve = b_curve;
    c->surface = surface;
    c->scale = NULL_DOUBLE;
    c->parameter_scale = NULL_DOUBLE;
    c->periodic = 0;
    c->class_ = 0;
    // Must start null: `GDS_change` frees whatever non-null chart it finds here when the curve is
    // rebuilt, changes shape or is about to be deleted.
    c->chart = nullptr;
    c->original = nullptr;
    return c;
}

PCURVE_s* GDS_create_pcurve(node* surface, BSPLINE_CURVE_s* bspline, bool bsp_parms, int perm)
{
    auto* c = alloc<PCURVE_s>(PCURVE_nt, 0, perm);
    c->surface = surface;
    c->bspline = bspline;
    c->bsp_parms = bsp_parms;
    // There is no sense argument, so the forward sense is set here. Call `GDS_flip_sense`
    // afterwards for a reversed curve.
    c->sense = '+';
    return c;
}

INTERSECTION_s* GDS_create_intersection(node* first_surface, node* second_surface, char start_type,
                                        const hvec* start_hvecs, char end_type, const hvec* end_hvecs, int perm)
{
    auto* c = alloc<INTERSECTION_s>(INTERSECTION_nt, 0, perm);
    c->surface[0] = first_surface;
    c->surface[1] = second_surface;
    // Made for every start type, "_" included, so `start_hvecs` must hold at least one hvec, or
    // two for the types that need them.
    c->start = make_limit(start_type, start_hvecs, intersection_limit_count(start_type), perm);
    // `end_hvecs` is read only inside this branch and may be null when the end type is "_".
    if (end_type != '_') {
        c->end = make_limit(end_type, end_hvecs, intersection_limit_count(end_type), perm);
    } else {
        // For start type "H" both fields then hold one and the same node. Code that frees, copies
        // or edits the limits must compare the two pointers first, or it will handle that node
        // twice.
        c->end = start_type == 'H' ? c->start : nullptr;
    }
    c->chart = nullptr;
    c->scale = NULL_DOUBLE;
    return c;
}

CHART_s* GDS_create_chart(int hvec_count, double chordal_error, double angular_error,
                          const double* parameter_error, double base_parameter, double base_scale, int perm)
{
    // Room is reserved for the hvecs, but none is written here. Until the caller has filled all of
    // them, the chart must not be evaluated.
    auto* c = alloc<CHART_s>(CHART_nt, hvec_count, perm);
    c->chart_count = static_cast<std::int16_t>(hvec_count);
    // Both counts start equal because there are no extra hvecs yet, as the null `extra_hvecs` and
    // extended order below show. Code that adds extra hvecs has to keep these fields in step.
    c->extended_chart_count = static_cast<std::int16_t>(hvec_count);
    c->chordal_error = chordal_error;
    c->angular_error = angular_error;
    // Exactly two errors are copied by value. The argument is not optional, since it is read
    // without a null test.
    c->parameter_error[0] = parameter_error[0];
    c->parameter_error[1] = parameter_error[1];
    c->base_parameter = base_parameter;
    c->base_scale = base_scale;
    c->extra_hvecs = nullptr;
    c->extended_chart_order = nullptr;
    return c;
}

SILHOUETTE_s* GDS_create_silhouette(node* surface, GDS_view view, char analytic_root, char start_type,
                                    const hvec* start_hvecs, char end_type, const hvec* end_hvecs, int perm)
{
    auto* c = alloc<SILHOUETTE_s>(SILHOUETTE_nt, 0, perm);
    c->surface = surface;
    c->from_infinity = view.from_infinity;
    c->eye = view.eye;
    c->analytic_root = analytic_root;
    // Here "_" suppresses the start limit as well, whereas an intersection gets a start limit in
    // every case. The matching hvec pointer is not read for "_" and may be null.
    c->start = start_type == '_' ? nullptr : make_limit(start_type, start_hvecs, silhouette_limit_count(start_type), perm);
    c->end = end_type == '_' ? nullptr : make_limit(end_type, end_hvecs, silhouette_limit_count(end_type), perm);
    return c;
}

OFFSET_CURVE_s* GDS_create_offset_curve(node* surface, node* curve, double offset, int perm)
{
    auto* c = alloc<OFFSET_CURVE_s>(OFFSET_CURVE_nt, 0, perm);
    c->surface = surface;
    c->curve = curve;
    c->offset = offset;
    return c;
}

TRIMMED_CURVE_s* GDS_create_trimmed_curve(node* basis_curve, vector point_1, vector point_2, double parm_1,
                                          double parm_2, int perm)
{
    auto* c = alloc<TRIMMED_CURVE_s>(TRIMMED_CURVE_nt, 0, perm);
    // The ends are held twice, as points and as parameters of the basis curve, and nothing checks
    // that they agree. Any later change to one end has to update both, as
    // `GDS_reverse_trimmed_curve` does.
    c->basis_curve = basis_curve;
    c->point_1 = point_1;
    c->point_2 = point_2;
    c->parm_1 = parm_1;
    c->parm_2 = parm_2;
    return c;
}

PE_CURVE_s* GDS_create_pe_curve(node* data, char type, TRANSFORM_s* tf, node* approx, int count,
                                node* const* internal_geom, char sense, int perm)
{
    auto* c = alloc<PE_CURVE_s>(PE_CURVE_nt, count, perm);
    c->data = data;
    c->type = type;
    c->tf = tf;
    c->approx = approx;
    // Only the pointers are copied, in the caller's order. With a count of 0 the loop does not
    // run, and `internal_geom` may be null.
    for (int i = 0; i < count; ++i) c->internal_geom[i] = internal_geom[i];
    c->sense = sense;
    return c;
}

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------

PLANE_s* GDS_create_plane(vector pvec, vector normal, int perm, vector x_axis)
{
    auto* s = alloc<PLANE_s>(PLANE_nt, 0, perm);
    s->pvec = pvec;
    s->normal = normal;
    s->x_axis = axis_or_perpendicular(x_axis, normal);
    // A plane takes no sense argument, unlike the surfaces that follow, and starts forward.
    // `GDS_flip_sense` turns it round.
    s->sense = '+';
    return s;
}

CYLINDER_s* GDS_create_cylinder(vector pvec, vector axis, double radius, char sense, int perm, vector x_axis)
{
    auto* s = alloc<CYLINDER_s>(CYLINDER_nt, 0, perm);
    s->pvec = pvec;
    s->axis = axis;
    s->radius = radius;
    s->sense = sense;
    s->x_axis = axis_or_perpendicular(x_axis, axis);
    return s;
}

CONE_s* GDS_create_cone(vector pvec, vector axis, double radius, double sin_half_angle, double cos_half_angle,
                        char sense, int perm, vector x_axis)
{
    auto* s = alloc<CONE_s>(CONE_nt, 0, perm);
    s->pvec = pvec;
    s->axis = axis;
    s->radius = radius;
    // The half angle is held as its sine and cosine, and the two must belong to the same angle: 30
    // degrees is 0.5 and about 0.866. A pair whose squares do not sum to 1 is stored without
    // complaint.
    s->sin_half_angle = sin_half_angle;
    s->cos_half_angle = cos_half_angle;
    s->sense = sense;
    s->x_axis = axis_or_perpendicular(x_axis, axis);
    return s;
}

SPHERE_s* GDS_create_sphere(vector centre, double radius, char sense, int perm, vector axis, vector x_axis)
{
    auto* s = alloc<SPHERE_s>(SPHERE_nt, 0, perm);
    s->centre = centre;
    s->radius = radius;
    s->sense = sense;
    // The axes are taken both together or not at all. Filling in one alone could break the frame:
    // a given axis of (1, 0, 0) beside the default x axis (1, 0, 0) would be parallel to it. So
    // one null vector discards the other too.
    if (!vector_is_null(axis) && !vector_is_null(x_axis)) {
        s->axis = axis;
        s->x_axis = x_axis;
    } else {
        s->axis = {0.0, 0.0, 1.0};
        s->x_axis = {1.0, 0.0, 0.0};
    }
    return s;
}

TORUS_s* GDS_create_torus(vector centre, vector axis, double major_radius, double minor_radius, char sense,
                          int perm, vector x_axis)
{
    auto* s = alloc<TORUS_s>(TORUS_nt, 0, perm);
    s->centre = centre;
    s->axis = axis;
    s->major_radius = major_radius;
    s->minor_radius = minor_radius;
    s->sense = sense;
    s->x_axis = axis_or_perpendicular(x_axis, axis);
    return s;
}

PIPE_s* GDS_create_pipe(node* spine, double radius, char sense, int perm)
{
    auto* s = alloc<PIPE_s>(PIPE_nt, 0, perm);
    s->spine = spine;
    s->radius = radius;
    s->sense = sense;
    return s;
}

BLENDED_EDGE_s* GDS_create_blended_edge(GDS_blend_side first, GDS_blend_side second, node* spine,
                                        char limit_type, const hvec* start_hvec, const hvec* end_hvec, char sense,
                                        int perm)
{
    auto* s = alloc<BLENDED_EDGE_s>(BLENDED_EDGE_nt, 0, perm);
    const GDS_blend_side sides[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        s->surface[i] = sides[i].surface;
        s->range[i] = sides[i].range;
        s->thumb_weight[i] = sides[i].thumb_weight;
        // The boundaries start null on both sides; this constructor neither takes nor makes any.
        s->boundary[i] = nullptr;
    }
    // The node has one blend type for both sides and it is read from the first; the second side's
    // letter is not used, while its surface, range and thumb weight are.
    s->blend_type = first.blend_type;
    s->spine = spine;
    s->sense = sense;
    // These two belong together: a null spine with a null tolerance means no approximation is
    // held. `GDS_change` deletes any non-null approximate spine and puts both back to this state.
    s->approx_spine = nullptr;
    s->approx_spine_ctol = NULL_DOUBLE;
    // One letter serves both ends, and each limit holds a single hvec whatever that letter is,
    // unlike those of intersections and silhouettes. For "_" neither hvec pointer is read and both
    // fields keep their defaults.
    if (limit_type != '_') {
        s->start = make_limit(limit_type, start_hvec, 1, perm);
        s->end = make_limit(limit_type, end_hvec, 1, perm);
    }
    return s;
}

BLEND_BOUND_s* GDS_create_blend_bound(node* blend, short boundary, char sense, int perm)
{
    auto* s = alloc<BLEND_BOUND_s>(BLEND_BOUND_nt, 0, perm);
    s->blend = blend;
    s->boundary = boundary;
    s->sense = sense;
    return s;
}

OFFSET_SURF_s* GDS_create_offset_surf(node* surface, double offset, char sense, int perm)
{
    auto* s = alloc<OFFSET_SURF_s>(OFFSET_SURF_nt, 0, perm);
    s->surface = surface;
    s->offset = offset;
    s->sense = sense;
    s->scale = NULL_DOUBLE;
    s->check = 'U';
    // The null intervals and the "?" letters are the same unset state that `GDS_change` restores
    // when the offset's base changes shape. If a cached range or end letter is added here, it
    // needs the same reset there.
    s->uint = null_interval;
    s->vint = null_interval;
    s->u_start = '?';
    s->u_end = '?';
    s->v_start = '?';
    s->v_end = '?';
    s->true_offset = false;
    s->tree = nullptr;
    return s;
}

SILH_SURF_s* GDS_create_silh_surf(node* surface, GDS_view view, char sense, int perm)
{
    auto* s = alloc<SILH_SURF_s>(SILH_SURF_nt, 0, perm);
    s->surface = surface;
    s->from_infinity = view.from_infinity;
    s->eye = view.eye;
    s->sense = sense;
    return s;
}

SWEPT_SURF_s* GDS_create_swept_surf(node* section, vector sweep, char sense, int perm)
{
    auto* s = alloc<SWEPT_SURF_s>(SWEPT_SURF_nt, 0, perm);
    s->section = section;
    s->sweep = sweep;
    s->sense = sense;
    s->scale = NULL_DOUBLE;
    return s;
}

SPUN_SURF_s* GDS_create_spun_surf(node* profile, vector base, vector axis, double start_param, double end_param,
                                  vector x_axis, char sense, int perm)
{
    // Both ends are evaluated before anything is made.
    vector ends[2] = {null_vector, null_vector};
    const double parms[2] = {start_param, end_param};
    for (int i = 0; i < 2; ++i) {
        // A null parameter is not a failure: that end is skipped and its point stays null. With
        // start 0 and a null end, for example, the surface gets the profile point at 0 as `start`
        // and the null vector as `end`.
        if (parms[i] == NULL_DOUBLE) continue;
        cvec at{};
        // Any non-zero answer gives up the whole surface. Because no node exists yet, there is
        // nothing to free on this path, so keep allocations below the loop.
        if (QCU_cvec_at_parm(&at, nullptr, 0, parms[i], profile) != 0) return nullptr;
        ends[i] = at.pvec;
    }
    auto* s = alloc<SPUN_SURF_s>(SPUN_SURF_nt, 0, perm);
    s->profile = profile;
    s->base = base;
    s->axis = axis;
    s->start_param = start_param;
    s->end_param = end_param;
    // Stored as given with no perpendicular fallback, so a null x axis stays null, unlike in the
    // cylinder, cone and torus.
    s->x_axis = x_axis;
    s->sense = sense;
    s->start = ends[0];
    s->end = ends[1];
    s->scale = NULL_DOUBLE;
    return s;
}

PARASURF_s* GDS_create_parasurf(CPS_s* cps, short column, short row, char sense, int perm)
{
    auto* s = alloc<PARASURF_s>(PARASURF_nt, 0, perm);
    s->cps = cps;
    // Column and row choose one patch of the CPS; neither is compared with the patch counts.
    s->col = column;
    s->row = row;
    s->sense = sense;
    return s;
}

CPS_s* GDS_create_cps(BEZIER_SURF_s* bezier, BSPLINE_SURF_s* bspline, char sense, int perm)
{
    auto* s = alloc<CPS_s>(CPS_nt, 0, perm);
    s->bezier = bezier;
    s->bspline = bspline;
    s->sense = sense;
    s->u_parameter_scale = NULL_DOUBLE;
    s->v_parameter_scale = NULL_DOUBLE;
    return s;
}

BEZIER_SURF_s* GDS_create_bezier_surf(short vertex_dimension, int col_count, int row_count, short u_order,
                                      short v_order, node* const* patches, BASIC_PATCH_s* const* unsanitised,
                                      char check, int perm)
{
    // One entry for each patch: 3 columns by 2 rows give 6. The caller's flat order is kept as it
    // stands, and `patches` must hold all n pointers.
    const int n = col_count * row_count;
    auto* s = alloc<BEZIER_SURF_s>(BEZIER_SURF_nt, n, perm);
    s->vertex_dimension = vertex_dimension;
    s->col_count = static_cast<std::int16_t>(col_count);
    s->row_count = static_cast<std::int16_t>(row_count);
    s->u_order = u_order;
    s->v_order = v_order;
    s->check = check;
    for (int i = 0; i < n; ++i) s->patch[i] = patches[i];
    if (unsanitised != nullptr) {
        // The same length and order as the patch array, so index i means the same patch in both.
        // When `unsanitised` is null no such node is made and the field keeps its default.
        auto* bad = alloc<UNSANITISED_s>(UNSANITISED_nt, n, perm);
        for (int i = 0; i < n; ++i) bad->bad_patch[i] = unsanitised[i];
        s->unsanitised = bad;
    }
    return s;
}

BASIC_PATCH_s* GDS_create_basic_patch(int vertex_dimension, int first_order, int second_order,
                                      const double* vertices, int perm)
{
    // The size in doubles: a bicubic patch in three dimensions takes 3 * 4 * 4 = 48. As with a
    // basic segment, dimension and orders are not stored in the patch and must come from the
    // surface that holds it.
    const int n = vertex_dimension * first_order * second_order;
    auto* p = alloc<BASIC_PATCH_s>(BASIC_PATCH_nt, n, perm);
    std::memcpy(p->bezier_vertices, vertices, sizeof(double) * static_cast<size_t>(n));
    // The box, lengths and scale are values derived from the vertices. They start null so that
    // they cannot be mistaken for computed ones.
    p->patch_box = null_box;
    p->u_length = NULL_DOUBLE;
    p->v_length = NULL_DOUBLE;
    p->scale = NULL_DOUBLE;
    p->hull = nullptr;
    return p;
}

SUPER_PATCH_s* GDS_create_super_patch(node* first, node* last, double split, char split_dir, int perm)
{
    auto* p = alloc<SUPER_PATCH_s>(SUPER_PATCH_nt, 0, perm);
    p->first = first;
    p->last = last;
    p->split = split;
    p->split_dir = split_dir;
    p->u_length = NULL_DOUBLE;
    p->v_length = NULL_DOUBLE;
    return p;
}

BSPLINE_SURF_s* GDS_create_bspline_surf(int vertex_dimension, int col_count, int row_count, int u_order,
                                        int v_order, const double* vertices, const double* row_knots,
                                        bool row_periodic, const double* col_knots, bool col_periodic, int perm)
{
    auto* s = alloc<BSPLINE_SURF_s>(BSPLINE_SURF_nt, 0, perm);
    // The names cross over: a row is as long as there are columns, so the row knots go with the
    // column count and the u order. With 5 columns and u order 4 there are 9 row knots; with 3
    // rows and v order 3 there are 6 column knots. Swapping the two arrays would read the wrong
    // number of knots.
    s->row_knots = make_knot_vector(col_count + u_order, row_knots, row_periodic, perm);
    s->col_knots = make_knot_vector(row_count + v_order, col_knots, col_periodic, perm);
    s->bspline_vertices = make_vertices(vertex_dimension * col_count * row_count, vertices, perm);
    s->vertex_dimension = static_cast<std::int16_t>(vertex_dimension);
    s->col_count = static_cast<std::int16_t>(col_count);
    s->row_count = static_cast<std::int16_t>(row_count);
    s->u_order = static_cast<std::int16_t>(u_order);
    s->v_order = static_cast<std::int16_t>(v_order);
    return s;
}

B_SURFACE_s* GDS_create_b_surface_of_data(int u_degree, int v_degree, int n_u_vertices, int n_v_vertices,
                                          const double* vertices, int n_u_knots, int n_v_knots,
                                          const double* u_knots, const double* v_knots, const int* u_mults,
                                          const int* v_mults, bool u_periodic, bool v_periodic, bool u_closed,
                                          bool v_closed, bool rational, int vertex_dim, char sense, int perm)
{
    auto* nurbs = alloc<NURBS_SURF_s>(NURBS_SURF_nt, 0, perm);
    nurbs->u_periodic = u_periodic;
    nurbs->v_periodic = v_periodic;
    nurbs->u_degree = static_cast<std::int16_t>(u_degree);
    nurbs->v_degree = static_cast<std::int16_t>(v_degree);
    nurbs->n_u_vertices = static_cast<std::int16_t>(n_u_vertices);
    nurbs->n_v_vertices = static_cast<std::int16_t>(n_v_vertices);
    nurbs->u_knot_type = 1;
    nurbs->v_knot_type = 1;
    nurbs->n_u_knots = static_cast<std::int16_t>(n_u_knots);
    nurbs->n_v_knots = static_cast<std::int16_t>(n_v_knots);
    nurbs->rational = rational;
    nurbs->u_closed = u_closed;
    nurbs->v_closed = v_closed;
    nurbs->surface_form = 1;
    nurbs->vertex_dim = static_cast<std::int16_t>(vertex_dim);
    // A 4 by 4 net of dimension 4 is 64 doubles. They are copied in the caller's order, and the
    // sizes of the net are kept in the NURBS node, not with the vertices.
    nurbs->bspline_vertices = make_vertices(n_u_vertices * n_v_vertices * vertex_dim, vertices, perm);
    nurbs->u_knot_mult = make_knot_mult(n_u_knots, u_mults, perm);
    nurbs->v_knot_mult = make_knot_mult(n_v_knots, v_mults, perm);
    nurbs->u_knots = make_knot_set(n_u_knots, u_knots, perm);
    nurbs->v_knots = make_knot_set(n_v_knots, v_knots, perm);
    auto* s = alloc<B_SURFACE_s>(B_SURFACE_nt, 0, perm);
    s->nurbs = nurbs;
    // Made with the store's defaults for the surface's cached ranges, forms and scales, which
    // `GDS_change` later drops selectively. As with the B-curve, no NURBS check is run here.
    s->data = alloc<SURFACE_DATA_s>(SURFACE_DATA_nt, 0, perm);
    s->sense = sense;
    return s;
}

B_SURFACE_s* GDS_create_b_surface(NURBS_SURF_s* nurbs)
{
    // The surface adopts the NURBS node and takes its permanence from it, as the B-curve form
    // does. No sense is stored, so it keeps the node store's default; a caller that needs a
    // particular sense has to set it afterwards.
    const int perm = DS_node_permanence(nurbs);
    auto* s = alloc<B_SURFACE_s>(B_SURFACE_nt, 0, perm);
    s->nurbs = nurbs;
    s->data = alloc<SURFACE_DATA_s>(SURFACE_DATA_nt, 0, perm);
    return s;
}

PE_SURF_s* GDS_create_pe_surf(node* data, char type, TRANSFORM_s* tf, node* approx, int count,
                              node* const* internal_geom, char sense, int perm)
{
    auto* s = alloc<PE_SURF_s>(PE_SURF_nt, count, perm);
    s->data = data;
    s->type = type;
    s->tf = tf;
    s->approx = approx;
    for (int i = 0; i < count; ++i) s->internal_geom[i] = internal_geom[i];
    s->sense = sense;
    // The curvature radii and parameter scales start unset, and so do the tree and properties
    // below; none of them is derived from the arguments here.
    s->min_radii_curvature[0] = NULL_DOUBLE;
    s->min_radii_curvature[1] = NULL_DOUBLE;
    s->u_parameter_scale = NULL_DOUBLE;
    s->v_parameter_scale = NULL_DOUBLE;
    s->tree = nullptr;
    s->props = nullptr;
    return s;
}

INT_PE_DATA_s* GDS_create_int_pe_data(int geom_type, int real_count, const double* reals, int int_count,
                                      const int* ints, int perm)
{
    auto* d = alloc<INT_PE_DATA_s>(INT_PE_DATA_nt, 0, perm);
    d->geom_type = geom_type;
    // The node's own fields are passed by reference, so the arrays are attached directly. With
    // both counts zero the node holds just its geometry type.
    attach_values(d->real_array, d->int_array, real_count, reals, int_count, ints, perm);
    return d;
}

EXT_PE_DATA_s* GDS_create_ext_pe_data(const char* key, int key_length, int data_count, int int_count,
                                      const int* ints, int real_count, const double* reals, int perm)
{
    auto* d = alloc<EXT_PE_DATA_s>(EXT_PE_DATA_nt, data_count, perm);
    // A foreign evaluator is stored at the head of `data` by `GDS_foreign_geometry_call`, so the
    // first double starts null and no evaluator appears to be there. The other entries keep their
    // defaults. With a data count of 0 there is no first entry to write, hence the test.
    if (data_count > 0) d->data[0] = NULL_DOUBLE;
    auto* k = alloc<KEY_s>(KEY_nt, key_length, perm);
    // Exactly `key_length` bytes are copied and no terminator is added, so the key must be read by
    // its length and not as a C string.
    std::memcpy(k->string, key, static_cast<size_t>(key_length));
    d->key = k;
    attach_values(d->real_array, d->int_array, real_count, reals, int_count, ints, perm);
    return d;
}

// ---------------------------------------------------------------------------
// hvecs, senses and foreign geometry
// ---------------------------------------------------------------------------

int GDS_hvec_ensure_tangent(node* first_surface, node* second_surface, hvec* h)
{
    if (!vector_is_null(h->tangent)) return 0;
    svec first{};
    svec second{};
    // Each surface is paired with its own parameters: index 0 of u and v for the first, index 1
    // for the second. Passing the surfaces in the other order would place the point at the wrong
    // parameters.
    QCU_set_svec(&first, first_surface, h->pvec, h->u[0], h->v[0]);
    QCU_set_svec(&second, second_surface, h->pvec, h->u[1], h->v[1]);
    // The answer goes to a local first, so that a failure leaves the hvec exactly as it was.
    vector tangent = null_vector;
    const int answer = QSU_intersection_derivs(&tangent, nullptr, &first, &second, 1);
    if (answer == 0) {
        h->tangent = tangent;
        return 0;
    }
    // Codes 1 and 2 pass through, and any other failure is folded into 2, so callers have to
    // handle only 0, 1 and 2.
    return answer == 1 || answer == 2 ? answer : 2;
}

char GDS_flip_sense(node* geometry)
{
    DS_log_if_old(geometry);
    char& sense = sense_of(geometry);
    // Two flips restore "+" or "-", but not another letter: "?" becomes "+", then "-". The change
    // is made in place and `GDS_change` is not called, so everything that shares the node sees the
    // new sense and no cache is told.
    sense = sense == '+' ? '-' : '+';
    return sense;
}

void* GDS_flip_and_swap(void* pair[2])
{
    void* first = pair[0];
    // The record is read as a pointer to its first member, so the geometry node must stay first in
    // both cvec and svec. Only the node is altered; the other values in the record are left as
    // they were. For a pair (A, B), A's node is flipped, the pair becomes (B, A) and A is
    // returned.
    GDS_flip_sense(*static_cast<node**>(first));
    pair[0] = pair[1];
    pair[1] = first;
    return first;
}

void GDS_reverse_trimmed_curve(TRIMMED_CURVE_s* trimmed)
{
    node* basis = trimmed->basis_curve;
    // The basis node itself changes, not a copy, so anything else that refers to it is reversed
    // too.
    GDS_flip_sense(basis);
    // `GDS_flip_sense` logged the basis only; the trimmed curve is a separate node and needs its
    // own log before the exchanges below.
    log_node(trimmed);
    std::swap(trimmed->point_1, trimmed->point_2);
    // Points and parameters are exchanged together so that point 1 still belongs to parameter 1.
    std::swap(trimmed->parm_1, trimmed->parm_2);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, basis);
    // Only a basis whose start class is 0, the periodic case, goes further. On other curves the
    // exchanged parameters stand as they are.
    if (space.start != 0) return;
    // Asked after the flip and the exchange, so it describes the new start. The matching end
    // enquiry comes last, once `parm_1` has settled, and its result is not used.
    const double start = QCU_trimmed_curve_start_t(trimmed);
    if (start < space.range.low || start > space.range.high) {
        const double period = space.range.high - space.range.low;
        log_node(trimmed);
        // Moves the start by one whole period, which names the same point on a periodic curve. The
        // direction follows the sense after the flip: with a period of 10, a `parm_1` of 12
        // becomes 2 for "-", and -3 becomes 7 for "+". `parm_2` is not touched here.
        trimmed->parm_1 += sense_of(basis) == '-' ? -period : period;
    }
    (void)QCU_trimmed_curve_end_t(trimmed);
}

void GDS_foreign_geometry_call(int kind, int& key_length, const char* key, int& int_count, int* ints,
                               int& real_count, double* reals, int& data_count, double* data, int& status)
{
    // The head of the caller's data array doubles as the evaluator cell, so the array must be
    // large enough to hold an `FRU_evaluator_cell`.
    auto* cell = reinterpret_cast<FRU_evaluator_cell*>(data);
    switch (kind) {
    case 1:
        // The lengths and counts are passed on by address together with the arrays, so a caller
        // should not pass variables whose values it relies on staying fixed.
        FRU_lookup_curve(key, &key_length, &int_count, ints, &real_count, reals, &data_count, cell, &status);
        return;
    case 2:
        FRU_lookup_surface(key, &key_length, &int_count, ints, &real_count, reals, &data_count, cell, &status);
        return;
    default:
        // Status 0 also stands for acceptance, so for an unknown kind it does not mean that an
        // evaluator was stored: `data` is untouched. Callers must go by the kind as well as the
        // status.
        status = 0;
        return;
    }
}
