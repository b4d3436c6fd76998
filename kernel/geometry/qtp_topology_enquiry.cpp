// Topology enquiries that are not built yet: each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/qtp.h"

#include "kernel/base/err.h"

void QTP_bcurve_of_edge(bool* sense, cvec* start, cvec* end, EDGE_s* edge, int flag)
{
    ERR_not_available_yet("QTP_bcurve_of_edge");
}

int QTP_point_in_shell(node** out, double x, double y, double z, SHELL_s* shell, int mode, bool quick_test)
{
    ERR_not_available_yet("QTP_point_in_shell");
}

int QTP_check_face(FACE_s*) { ERR_not_available_yet("QTP_check_face"); }

int QTP_parameter_box(interval*, interval*, FACE_s*, int) { ERR_not_available_yet("QTP_parameter_box"); }

QTP_tol_bcurve* QTP_tol_bcurve_of_halfedge(HALFEDGE_s*, int) { ERR_not_available_yet("QTP_tol_bcurve_of_halfedge"); }

bool QTP_pull_in_tol_bcurve_end(QTP_tol_bcurve*, int, HALFEDGE_s*) { ERR_not_available_yet("QTP_pull_in_tol_bcurve_end"); }
