// Stages the face roads and facet output call whose modules are not built
// yet (nets, threads, imprinting, crimping, triangulation and graphical
// output of faces): each raises the kernel's "not available yet" failure
// until its module provides it.
#include "kernel/facet/fct.h"

#include "kernel/base/err.h"

void FCT__go_output_face(node*, node*, int, fct_net*) { ERR_not_available_yet("FCT__go_output_face"); }
void output_error_segment(node*, node*, int, bool) { ERR_not_available_yet("output_error_segment"); }
void output_swept_face(node*, node*, int, fct_net*) { ERR_not_available_yet("output_swept_face"); }
void output_spun_face(node*, node*, int, fct_net*) { ERR_not_available_yet("output_spun_face"); }
void output_blend_face(node*, node*, int, fct_net*) { ERR_not_available_yet("output_blend_face"); }
void output_cell_face(node*, node*, int, fct_net*, bool) { ERR_not_available_yet("output_cell_face"); }
