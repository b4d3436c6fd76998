// Services that the conversions of received parts call and that no header of
// their module declares yet: curve, surface and topology enquiries,
// construction, coincidence, relaxation and intersection, tolerant topology,
// and the conversions of the oldest file versions. Declarations only; until
// their modules are built, each body (mod_rcv_pending.cpp) raises the
// kernel's "not available yet" failure, which fails the receive that needs
// it cleanly. Each declaration moves to its module's header when that module
// lands.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

// CNS: regenerate the derived data of a PE curve or surface; status 0
// success, 1 the evaluator is not available, others failure.
void CNS_regenerate_pe_curve(int* status, PE_CURVE_s* curve);
void CNS_regenerate_pe_surf(int* status, PE_SURF_s* surface);
// CNS: gives a vertex a point from its edges' curve ends; non-zero on failure.
int CNS_fit_vertex_keep_old(VERTEX_s* vertex);
// CNS: makes a "B_CURVE" of NURBS data given by parts; 0 on success.
int CNS_b_curve(B_CURVE_s** out, int degree, int n_vertices, const double* vertices, int n_knots,
                const double* knots, const int* multiplicities, bool periodic, bool rational,
                int vertex_dimension);
// CNS: true when the gaps between successive distinct knots are equal.
bool CNS_knots_evenly_spaced(KNOT_VECTOR_s* knots, int order);
// CNS: cuts an intersection's chart to the hvecs between two cvecs.
void CNS_trim_intersection_chart(INTERSECTION_s* curve, const cvec* start, const cvec* end, int flag);
// CNS: extends a surface's parameter range; 1 on success.
int CNS_extend_surface_uv(node* surface, interval u, interval v, int flag);
// CNS: a new surface restricted to a box, or null; and a B-surface extended
// to cover a box (0 on success).
node* CNS_extract_surface_region(node* surface, double u_low, double u_high, double v_low,
                                 double v_high, int flag, int permanence);
int CNS_extend_b_surface_to_box(B_SURFACE_s* surface, double u_low, double u_high, double v_low,
                                double v_high);

// SPL: a composite parameter as a parameter of the composite's B-spline form.
double SPL_cpc_parm_to_bspline(double t, CPC_s* composite);
double SPL_cps_u_parm_to_bspline(double u, CPS_s* composite);
double SPL_cps_v_parm_to_bspline(double v, CPS_s* composite);

// QCU: a new "TRIMMED_CURVE" over the curve's natural range (0 on success).
int QCU_trimmed_curve_of_curve(TRIMMED_CURVE_s** out, node* curve, int permanence);
// QCU: fills a cvec of the curve at the point with the parameter given
// (null for unknown).
void QCU_set_cvec(cvec* out, node* curve, vector point, double t);
// QCU: 0 periodic, 2 open, 3 closed; other codes unbounded or unknown.
int QCU_classify_curve(node* curve);
// QCU: intersection-curve caches and charts.
void QCU_block_cache(INTERSECTION_s* curve);
void QCU_parametrise_intersection(INTERSECTION_s* curve);
void QCU_intersection_interval(interval* out, int flag, INTERSECTION_s* curve);
void QCU_chart_chordal_error(CHART_s* chart, int flag);
void QCU_reset_limit(LIMIT_s* limit);
// QCU: the surface parameters of an SP-curve at a parameter; false on
// failure.
bool QCU_sp_curve_uv_at_parm(SP_CURVE_s* curve, double t, double* u, double* v);


// QTP: checks one face; 1 to 3 for a face that passes.
int QTP_check_face(FACE_s* face);
// QTP: the face's parameter box; 1 on success.
int QTP_parameter_box(interval* u, interval* v, FACE_s* face, int flag);

// COI: whether a point lies on a curve (a null tolerance means `RES_linear`).
bool COI_pvec_curve(vector point, node* curve, double tolerance);

// ISS: class of a point on the intersection of two surfaces (1 terminator).
int ISS_classify_pvec(const svec* first, const svec* second);
// REL: hunts a terminator near a point; 0 found, 1 keep the old help point.
// The branch hvecs come back in `branches` (a workspace block), `*n_branches`
// of them.
int REL_terminator_hunter(double terminator[11], node* first, node* second, const double hvec[11],
                          double** branches, int* n_branches);

// MOD (tolerant topology): sets a vertex's tolerance again; sets an edge's
// tolerance (7 on success).
void MOD_set_vertex_tol(VERTEX_s* vertex, double tolerance);
int MOD_set_edge_tol(node* unused, EDGE_s* edge, double tolerance, int a, int b, int c, int d);
// MOD: removes the faces without surface of a wire or sheet body's manifold
// form.
void MOD_revert_manifold_body(BODY_s* body);
// COI: whether a point lies on a surface within a tolerance.
bool COI_pvec_surface_apprx(vector point, node* surface, double tolerance);
// QTP and COI: the tolerant bounded curve of a fin (work memory), whether it
// lies on a surface within a tolerance, and the pull of one of its ends
// (0 start, 1 end) along the curve by the vertex tolerance (true when it
// moved).
struct QTP_tol_bcurve;
QTP_tol_bcurve* QTP_tol_bcurve_of_halfedge(HALFEDGE_s* fin, int flag);
bool COI_bcurve_surface_apprx(QTP_tol_bcurve* curve, node* surface, double tolerance, int flag);
bool QTP_pull_in_tol_bcurve_end(QTP_tol_bcurve* curve, int end, HALFEDGE_s* fin);
// EUL: gives a body of an old file its region structure.
void EUL_rcv_make_regions(BODY_s* body);

// Conversions of the oldest file versions: obsolete composite geometry,
// composite sanitising, offset and parametric senses, blend limits and
// ranges, blend attributes, bounding of intersections, B-geometry, and the
// tolerance fix of files older than version 10.
node* MOD__rcv_substitute_top_part(node* part);
void MOD__rcv_sanitise_cps_chains(node* part);
void MOD__rcv_convert_offset_sense(node* part);
void MOD__rcv_convert_para_sense(node* part);
void MOD__rcv_convert_blend_limits(BODY_s* body);
void MOD__rcv_bound_intersections(node* part, bool all_good);
bool MOD__convert_b_geom_part(node* part);
void MOD__rcv_convert_blend_ranges(BODY_s* body);
void MOD__convert_blend_attributes(BODY_s* body, bool flag);
// REC: the earlier modeller's reader; see the receive driver for its
// results.
int REC_part(node** root, void* options, const char* key, int key_length, bool binary);
