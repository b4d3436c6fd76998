// GDS: the geometry node constructors, the hvec, sense flips, the reversal
// of trimmed curves, the gate to the host's foreign geometry, the spline
// data of B-curves and B-surfaces, and the change notification that drops
// stale cached data of a geometry node.
//
// Every constructor takes the node store's permanence code `perm` (2 a
// permanent tagged node, 3 a temporary node in the current frame) and makes
// its sub-nodes with the same code; one handed existing NURBS data takes
// that data's permanence. Constructors copy what they are given and check
// nothing: a direction is not normalised, a radius not tested. A null
// vector is one whose first component is the null double.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// A point on an intersection curve: the point, u on the first and second
// surface, v on the first and second surface, the tangent (null while
// unknown) and the curve parameter t. Eleven doubles, the layout of an hvec
// field of a node.
struct hvec {
    vector pvec;
    double u[2];
    double v[2];
    vector tangent;
    double t;
};
static_assert(sizeof(hvec) == sizeof(DS_hvec_data), "an hvec is eleven doubles");

// An hvec of a point alone: no surface parameters, tangent or curve
// parameter.
inline hvec GDS_bare_hvec(vector p)
{
    hvec h{};
    h.pvec = p;
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = null_vector;
    h.t = NULL_DOUBLE;
    return h;
}

// The hvecs held by an hvec field of a node.
inline hvec* GDS_hvecs(DS_hvec_data* field) { return reinterpret_cast<hvec*>(field); }

// The view of a silhouette: the eye is a view direction when it lies at
// infinity, else a point.
struct GDS_view {
    bool from_infinity;
    vector eye;
};

// One side of a blended edge.
struct GDS_blend_side {
    node* surface;
    double range;
    double thumb_weight;
    char blend_type;
};

// ---------------------------------------------------------------------------
// Curves (file "GDS_CREATE")
// ---------------------------------------------------------------------------

LINE_s* GDS_create_line(vector pvec, vector direction, int perm);

// A null x axis becomes `MAT_perpendicular` of the normal.
CIRCLE_s* GDS_create_circle(vector centre, vector normal, double radius, int perm, vector x_axis);
ELLIPSE_s* GDS_create_ellipse(vector centre, vector normal, double major_radius, vector x_axis,
                              double minor_radius, int perm);
PARABOLA_s* GDS_create_parabola(vector origin, vector normal, vector x_axis, double focal_length, int perm);
HYPERBOLA_s* GDS_create_hyperbola(vector origin, vector normal, vector x_axis, double transverse_radius,
                                  double conjugate_radius, int perm);
PARACURVE_s* GDS_create_paracurve(CPC_s* cpc, short segment, int perm);
CPC_s* GDS_create_cpc(BEZIER_CURVE_s* bezier, BSPLINE_CURVE_s* bspline, int perm);
BEZIER_CURVE_s* GDS_create_bezier_curve(short vertex_dimension, int segment_count, short order,
                                        node* const* segments, char check, int perm);
// `segment_box` and `t_length` start null.
BASIC_SEGMENT_s* GDS_create_basic_segment(int vertex_dimension, int vertex_count, const double* vertices,
                                          int perm);
SUPER_SEGMENT_s* GDS_create_super_segment(node* first, node* last, double split, int perm);
// With a "KNOT_VECTOR" of order + count knots and the vertices copied.
BSPLINE_CURVE_s* GDS_create_bspline_curve(int vertex_dimension, int order, int vertex_count,
                                          const double* vertices, const double* knots, bool periodic, int perm);
// All vertices at `point` (weight 1 as fourth coordinate) when it is not
// null, else copied from `vertices`.
BSPLINE_CURVE_s* GDS_create_point_bspline_curve(int vertex_dimension, int order, int vertex_count, vector point,
                                                const double* vertices, const double* knots, bool periodic,
                                                int perm);
// With its "NURBS_CURVE" (vertices, knots, multiplicities stored as shorts,
// knot type 1 unclassified, curve form 1) and a new "CURVE_DATA".
B_CURVE_s* GDS_create_b_curve(int vertex_dim, int degree, int n_vertices, const double* vertices, int n_knots,
                              const double* knots, const int* multiplicities, bool periodic, bool closed,
                              bool rational, int perm);
B_CURVE_s* GDS_create_b_curve_of_nurbs(NURBS_CURVE_s* nurbs);
SP_CURVE_s* GDS_create_sp_curve(B_CURVE_s* b_curve, node* surface, int perm);
PCURVE_s* GDS_create_pcurve(node* surface, BSPLINE_CURVE_s* bspline, bool bsp_parms, int perm);

// A start "LIMIT" always (one hvec, two for types "T" and "O"); an end
// "LIMIT" of its own unless the end type is "_", when the end is the start
// "LIMIT" itself for start type "H" and null otherwise.
INTERSECTION_s* GDS_create_intersection(node* first_surface, node* second_surface, char start_type,
                                        const hvec* start_hvecs, char end_type, const hvec* end_hvecs, int perm);
// A chart of `hvec_count` hvecs for the caller to fill.
CHART_s* GDS_create_chart(int hvec_count, double chordal_error, double angular_error,
                          const double* parameter_error, double base_parameter, double base_scale, int perm);
// Limits of two hvecs for types "T" and "P", one otherwise, none for "_".
SILHOUETTE_s* GDS_create_silhouette(node* surface, GDS_view view, char analytic_root, char start_type,
                                    const hvec* start_hvecs, char end_type, const hvec* end_hvecs, int perm);
OFFSET_CURVE_s* GDS_create_offset_curve(node* surface, node* curve, double offset, int perm);
TRIMMED_CURVE_s* GDS_create_trimmed_curve(node* basis_curve, vector point_1, vector point_2, double parm_1,
                                          double parm_2, int perm);
PE_CURVE_s* GDS_create_pe_curve(node* data, char type, TRANSFORM_s* tf, node* approx, int count,
                                node* const* internal_geom, char sense, int perm);

// ---------------------------------------------------------------------------
// Surfaces (file "GDS_CREATE")
// ---------------------------------------------------------------------------

// A null x axis becomes `MAT_perpendicular` of the normal or axis.
PLANE_s* GDS_create_plane(vector pvec, vector normal, int perm, vector x_axis);
CYLINDER_s* GDS_create_cylinder(vector pvec, vector axis, double radius, char sense, int perm, vector x_axis);
CONE_s* GDS_create_cone(vector pvec, vector axis, double radius, double sin_half_angle, double cos_half_angle,
                        char sense, int perm, vector x_axis);
// `axis` and `x_axis` as given when both are set, else (0, 0, 1) and (1, 0, 0).
SPHERE_s* GDS_create_sphere(vector centre, double radius, char sense, int perm, vector axis, vector x_axis);
TORUS_s* GDS_create_torus(vector centre, vector axis, double major_radius, double minor_radius, char sense,
                          int perm, vector x_axis);
PIPE_s* GDS_create_pipe(node* spine, double radius, char sense, int perm);
// Unless the limit type is "_", a start and an end "LIMIT" of one hvec each.
BLENDED_EDGE_s* GDS_create_blended_edge(GDS_blend_side first, GDS_blend_side second, node* spine,
                                        char limit_type, const hvec* start_hvec, const hvec* end_hvec, char sense,
                                        int perm);
BLEND_BOUND_s* GDS_create_blend_bound(node* blend, short boundary, char sense, int perm);
OFFSET_SURF_s* GDS_create_offset_surf(node* surface, double offset, char sense, int perm);
SILH_SURF_s* GDS_create_silh_surf(node* surface, GDS_view view, char sense, int perm);
SWEPT_SURF_s* GDS_create_swept_surf(node* section, vector sweep, char sense, int perm);
// `start` and `end` are the profile's points at the parameters (null for a
// null parameter). Null, with nothing made, when the profile cannot be
// evaluated at one of them.
SPUN_SURF_s* GDS_create_spun_surf(node* profile, vector base, vector axis, double start_param, double end_param,
                                  vector x_axis, char sense, int perm);
PARASURF_s* GDS_create_parasurf(CPS_s* cps, short column, short row, char sense, int perm);
CPS_s* GDS_create_cps(BEZIER_SURF_s* bezier, BSPLINE_SURF_s* bspline, char sense, int perm);
// `unsanitised` may be null; else its col_count x row_count entries are
// copied into a new "UNSANITISED" node.
BEZIER_SURF_s* GDS_create_bezier_surf(short vertex_dimension, int col_count, int row_count, short u_order,
                                      short v_order, node* const* patches, BASIC_PATCH_s* const* unsanitised,
                                      char check, int perm);
BASIC_PATCH_s* GDS_create_basic_patch(int vertex_dimension, int first_order, int second_order,
                                      const double* vertices, int perm);
SUPER_PATCH_s* GDS_create_super_patch(node* first, node* last, double split, char split_dir, int perm);
BSPLINE_SURF_s* GDS_create_bspline_surf(int vertex_dimension, int col_count, int row_count, int u_order,
                                        int v_order, const double* vertices, const double* row_knots,
                                        bool row_periodic, const double* col_knots, bool col_periodic, int perm);
B_SURFACE_s* GDS_create_b_surface_of_data(int u_degree, int v_degree, int n_u_vertices, int n_v_vertices,
                                          const double* vertices, int n_u_knots, int n_v_knots,
                                          const double* u_knots, const double* v_knots, const int* u_mults,
                                          const int* v_mults, bool u_periodic, bool v_periodic, bool u_closed,
                                          bool v_closed, bool rational, int vertex_dim, char sense, int perm);
B_SURFACE_s* GDS_create_b_surface(NURBS_SURF_s* nurbs);
PE_SURF_s* GDS_create_pe_surf(node* data, char type, TRANSFORM_s* tf, node* approx, int count,
                              node* const* internal_geom, char sense, int perm);
INT_PE_DATA_s* GDS_create_int_pe_data(int geom_type, int real_count, const double* reals, int int_count,
                                      const int* ints, int perm);
EXT_PE_DATA_s* GDS_create_ext_pe_data(const char* key, int key_length, int data_count, int int_count,
                                      const int* ints, int real_count, const double* reals, int perm);

// ---------------------------------------------------------------------------
// hvecs, senses and foreign geometry (file "GDS_CREATE")
// ---------------------------------------------------------------------------

// Makes sure the hvec has its tangent: 0 when it had one or got one; 1 or 2
// (tangent left null) when the surfaces' intersection tangent cannot be
// found there.
int GDS_hvec_ensure_tangent(node* first_surface, node* second_surface, hvec* h);

// Turns the node's sense "+" into "-" and anything else into "+" (logged);
// returns the new sense.
char GDS_flip_sense(node* geometry);

// `pair` holds two pointers to cvec or svec records, each starting with its
// geometry node: flips the first one's node and exchanges the pointers.
// Returns the record that was first.
void* GDS_flip_and_swap(void* pair[2]);

// Reverses a trimmed curve: flips its basis curve in place, exchanges its
// ends and keeps a periodic basis's parameters in step.
void GDS_reverse_trimmed_curve(TRIMMED_CURVE_s* trimmed);

// The gate to the host's foreign geometry: kind 1 asks for a foreign curve
// evaluator, kind 2 a surface evaluator (stored at the head of `data`, with
// `status` 0 on acceptance); other kinds set `status` 0 and ask nothing.
void GDS_foreign_geometry_call(int kind, int& key_length, const char* key, int& int_count, int* ints,
                               int& real_count, double* reals, int& data_count, double* data, int& status);

// ---------------------------------------------------------------------------
// Spline data of B-curves and B-surfaces (file "GDS_DATA")
// ---------------------------------------------------------------------------

// Attaches sound NURBS data to a B-curve (B-surface), freeing the data it
// replaces unless that is the new data. Data that fails its NURBS check is
// a severe internal error. The data takes the curve's permanence: made
// permanent on a permanent curve, moved into the curve's frame on a
// temporary one.
void GDS_set_b_curve_nurbs(B_CURVE_s* curve, NURBS_CURVE_s* data);
void GDS_set_b_surface_nurbs(B_SURFACE_s* surface, NURBS_SURF_s* data);

// Moves the sub-nodes owned by a temporary geometry node into the node's
// own temporary frame.
void GDS_reincarnate_dependents(node* geometry);

// ---------------------------------------------------------------------------
// Change notification (file "GDS_CHANGE")
// ---------------------------------------------------------------------------

// Change kinds of `GDS_change`.
inline constexpr int GDS_change_none = 0;
inline constexpr int GDS_change_rebuilt = 1;
inline constexpr int GDS_change_curve_extended = 2;
inline constexpr int GDS_change_surface_extended = 3;
inline constexpr int GDS_change_kind_4 = 4;
inline constexpr int GDS_change_shape = 5;
inline constexpr int GDS_change_deleting = 6;
inline constexpr int GDS_change_transformed = 7;

// Drops the cached values of the node that a change of this kind makes
// stale and, for every kind but 0, tells the node's polyline caches.
void GDS_change(node* geometry, int kind);
