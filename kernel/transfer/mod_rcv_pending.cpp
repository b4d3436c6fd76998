// Interim bodies of the services declared in mod_rcv_pending.h. Each raises
// the kernel's "not available yet" failure, which unwinds to the receive
// driver; each goes when its module lands.
#include "kernel/transfer/mod_rcv_pending.h"
#include "kernel/transfer/mod.h"

#include "kernel/base/err.h"

// Calls to these services end in ERR_not_available_yet, which is given the service's own name so
// that the failure tells which one was reached. Arguments are neither read nor written, so output
// parameters keep whatever the caller put there. The bodies with a result type have no return
// statement and depend on that call never coming back. Parameter types must stay identical to the
// declarations, because a differing list would define a separate overload and leave the declared
// function without a body.
void CNS_regenerate_pe_curve(int*, PE_CURVE_s*) { ERR_not_available_yet("CNS_regenerate_pe_curve"); }
void CNS_regenerate_pe_surf(int*, PE_SURF_s*) { ERR_not_available_yet("CNS_regenerate_pe_surf"); }
int CNS_fit_vertex_keep_old(VERTEX_s*) { ERR_not_available_yet("CNS_fit_vertex_keep_old"); }
// No curve is made and *out is not set, so a caller that catches the failure must not read or free
// it.
int CNS_b_curve(B_CURVE_s**, int, int, const double*, int, const double*, const int*, bool, bool, int)
{
    ERR_not_available_yet("CNS_b_curve");
}
// Raising matters for a yes or no answer: a plain false would be taken to mean unevenly spaced
// knots.
bool CNS_knots_evenly_spaced(KNOT_VECTOR_s*, int) { ERR_not_available_yet("CNS_knots_evenly_spaced"); }
void CNS_trim_intersection_chart(INTERSECTION_s*, const cvec*, const cvec*, int)
{
    ERR_not_available_yet("CNS_trim_intersection_chart");
}
int CNS_extend_surface_uv(node*, interval, interval, int) { ERR_not_available_yet("CNS_extend_surface_uv"); }
node* CNS_extract_surface_region(node*, double, double, double, double, int, int)
{
    ERR_not_available_yet("CNS_extract_surface_region");
}
int CNS_extend_b_surface_to_box(B_SURFACE_s*, double, double, double, double)
{
    ERR_not_available_yet("CNS_extend_b_surface_to_box");
}
// The three parameter conversions also raise instead of handing the value back, since an
// unconverted parameter would look like a valid one on the B-spline form.
double SPL_cpc_parm_to_bspline(double, CPC_s*) { ERR_not_available_yet("SPL_cpc_parm_to_bspline"); }
double SPL_cps_u_parm_to_bspline(double, CPS_s*) { ERR_not_available_yet("SPL_cps_u_parm_to_bspline"); }
double SPL_cps_v_parm_to_bspline(double, CPS_s*) { ERR_not_available_yet("SPL_cps_v_parm_to_bspline"); }
int QCU_trimmed_curve_of_curve(TRIMMED_CURVE_s**, node*, int) { ERR_not_available_yet("QCU_trimmed_curve_of_curve"); }
void QCU_set_cvec(cvec*, node*, vector, double) { ERR_not_available_yet("QCU_set_cvec"); }
// No integer is free to stand for failure here, as 0 already means a periodic curve.
int QCU_classify_curve(node*) { ERR_not_available_yet("QCU_classify_curve"); }
// A void service has no status to test, so an empty body would let the caller carry on as if the
// cache had been blocked.
void QCU_block_cache(INTERSECTION_s*) { ERR_not_available_yet("QCU_block_cache"); }
void QCU_parametrise_intersection(INTERSECTION_s*) { ERR_not_available_yet("QCU_parametrise_intersection"); }
void QCU_intersection_interval(interval*, int, INTERSECTION_s*) { ERR_not_available_yet("QCU_intersection_interval"); }
void QCU_chart_chordal_error(CHART_s*, int) { ERR_not_available_yet("QCU_chart_chordal_error"); }
void QCU_reset_limit(LIMIT_s*) { ERR_not_available_yet("QCU_reset_limit"); }
bool QCU_sp_curve_uv_at_parm(SP_CURVE_s*, double, double*, double*) { ERR_not_available_yet("QCU_sp_curve_uv_at_parm"); }
// Results 1 to 3 mean that the face passed, so no result may be invented here.
int QTP_check_face(FACE_s*) { ERR_not_available_yet("QTP_check_face"); }
int QTP_parameter_box(interval*, interval*, FACE_s*, int) { ERR_not_available_yet("QTP_parameter_box"); }
bool COI_pvec_curve(vector, node*, double) { ERR_not_available_yet("COI_pvec_curve"); }
int ISS_classify_pvec(const svec*, const svec*) { ERR_not_available_yet("ISS_classify_pvec"); }
// The branch block is not allocated and *n_branches is not set, so there is no workspace to
// release after this failure.
int REL_terminator_hunter(double*, node*, node*, const double*, double**, int*)
{
    ERR_not_available_yet("REL_terminator_hunter");
}
void MOD_set_vertex_tol(VERTEX_s*, double) { ERR_not_available_yet("MOD_set_vertex_tol"); }
// Success is 7 for this service, not 0 or 1, which a real body has to keep to.
int MOD_set_edge_tol(node*, EDGE_s*, double, int, int, int, int) { ERR_not_available_yet("MOD_set_edge_tol"); }
void MOD_revert_manifold_body(BODY_s*) { ERR_not_available_yet("MOD_revert_manifold_body"); }
bool COI_pvec_surface_apprx(vector, node*, double) { ERR_not_available_yet("COI_pvec_surface_apprx"); }
// QTP_tol_bcurve is only forward declared, so this code can pass pointers to it but cannot create
// one or look inside.
QTP_tol_bcurve* QTP_tol_bcurve_of_halfedge(HALFEDGE_s*, int) { ERR_not_available_yet("QTP_tol_bcurve_of_halfedge"); }
bool COI_bcurve_surface_apprx(QTP_tol_bcurve*, node*, double, int) { ERR_not_available_yet("COI_bcurve_surface_apprx"); }
bool QTP_pull_in_tol_bcurve_end(QTP_tol_bcurve*, int, HALFEDGE_s*) { ERR_not_available_yet("QTP_pull_in_tol_bcurve_end"); }
void EUL_rcv_make_regions(BODY_s*) { ERR_not_available_yet("EUL_rcv_make_regions"); }
node* MOD__rcv_substitute_top_part(node*) { ERR_not_available_yet("MOD__rcv_substitute_top_part"); }
void MOD__rcv_sanitise_cps_chains(node*) { ERR_not_available_yet("MOD__rcv_sanitise_cps_chains"); }
void MOD__rcv_convert_offset_sense(node*) { ERR_not_available_yet("MOD__rcv_convert_offset_sense"); }
void MOD__rcv_convert_para_sense(node*) { ERR_not_available_yet("MOD__rcv_convert_para_sense"); }
// The body is untouched when the failure is raised, so changes already present in it come from
// conversions that ran earlier.
void MOD__rcv_convert_blend_limits(BODY_s*) { ERR_not_available_yet("MOD__rcv_convert_blend_limits"); }
void MOD__rcv_bound_intersections(node*, bool) { ERR_not_available_yet("MOD__rcv_bound_intersections"); }
bool MOD__convert_b_geom_part(node*) { ERR_not_available_yet("MOD__convert_b_geom_part"); }
void MOD__rcv_convert_blend_ranges(BODY_s*) { ERR_not_available_yet("MOD__rcv_convert_blend_ranges"); }
void MOD__convert_blend_attributes(BODY_s*, bool) { ERR_not_available_yet("MOD__convert_blend_attributes"); }
// *root is not written, so its value after the failure is the one the caller gave it.
int REC_part(node**, void*, const char*, int, bool) { ERR_not_available_yet("REC_part"); }

// This loader and the keyed receive below are not among the declarations of mod_rcv_pending.h, so
// a change to their signatures has to be matched elsewhere.
int MOD_load_part(node**, node*, int, bool) { ERR_not_available_yet("MOD_load_part"); }
int MOD_receive_keyed_part(node**, const char*, int, int, bool)
{
    ERR_not_available_yet("MOD_receive_keyed_part");
}
