// The pieces of the blended-edge constructor (`CNS_blended_edge`, cns.h):
// the general construction, chamfers, coaxial and degenerate blends, shared
// by their source files (file "CNS_BLENDED_EDGE").
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"

// The offsets of a blend's sides: side 0, side 1, companion 0, companion 1,
// each with its `CNS_offset_surface` status (null and 0 where none).
struct CNS_blend_offsets {
    node* surface[4];
    int status[4];
};

// The general construction (cns_blended_edge_general.cpp): the spine is the
// intersection of the two side offsets, between the relaxed start and end
// vectors when both are given and relax, else the branch through the help
// point within `*within` (extended to the spine point; a null box for
// none). Answers a cylinder or torus for a line or circle spine, a chamfer
// surface for side 0 of type "C", else a "BLENDED_EDGE" on the spine.
// `*status` 0 made, 1 failed (null), 6 a chamfer made only as a temporary
// construction "BLENDED_EDGE"; `*relaxed` is set when a relaxation of the
// end vectors needed the fall-back modes.
node* make_blended_edge(int* status, unsigned char* relaxed, CNS_blend_offsets* offsets, CNS_blend_sides* sides,
                        vector help_point, box* within, int permanence, vector start, vector end);

// Relaxes the point onto the intersection of the two surfaces (first the
// orthogonal mode, then the quadratic and the loose modes, which set
// `*flag`): true with the svecs on each surface.
bool relax_to_offsets(unsigned char* flag, svec* on_first, svec* on_second, node* first, node* second,
                      vector point);

// The pipe of `radius` about a LINE (a cylinder) or CIRCLE (a torus) spine,
// of `permanence`, sense "+": 0 with `*surface` and `*status` 0; 1 for any
// other spine (nothing made, `*status` untouched).
int pipe_of_spine(node** surface, int* status, double radius, node* spine, int permanence);

// The terminator limit parameters of a closed spine of period `period`
// whose ranges run `forward` (sense "+"): the end parameter (else the
// start) is raised by the whole number of periods that puts it above the
// other by more than the angular precision. False, nothing changed, when
// the period is not above the angular precision or a parameter is null.
bool raise_limit_parameters(double* start_t, double* end_t, double period, bool forward);

// Chamfers (cns_chamfer.cpp). The exact chamfer through the two contact
// curves found from the spine's svecs on the offsets: `*status` 0 made, 1
// failed before the contact curves were found, 6 the contact curves give no
// plane, cylinder or cone (null). `*sign_changed` is set when a chamfer
// distance has the opposite sign to its side's range. The side records are
// not changed.
node* chamfer_surface(int* status, bool* sign_changed, const GDS_blend_side* side_0, const GDS_blend_side* side_1,
                      node* offset_0, node* offset_1, node* spine, vector help_point, svec* on_offset_0,
                      svec* on_offset_1, int permanence);
// The contact curve of a chamfer on the side's surface: the branch of its
// intersection with the other side's offset through the help point, within
// `distance_sum` of the relaxed point; null when none.
node* chamfer_contact_curve(const GDS_blend_side* side, node* other_offset, vector help_point, double distance_sum,
                            int permanence);
// The plane, cylinder or cone through two parallel lines or two coaxial
// circles: `*status` 0 made, else 6 and null.
node* chamfer_of_contact_curves(int* status, node* contact_0, node* contact_1, int permanence);

// The blend of two surfaces of revolution about one axis
// (cns_blended_edge_coaxial.cpp): a torus or, when the ball's centre lies
// on the axis, a sphere. `*status` 0 made, 2 not applicable or not made
// (null).
node* coaxial_blend(int* status, CNS_blend_sides* sides, vector help_point, int permanence);

// Blends whose side offset collapsed to the side's spine
// (cns_blended_edge_degenerate.cpp): a sphere about the pinning point, or
// for a chamfer a cone there with its apex on the other side. `*status` 0
// made, 1 no pinning point, 2 a chamfer without a valid apex (null).
node* degenerate_blend(int* status, const int offset_status[2], CNS_blend_offsets* offsets, CNS_blend_sides* sides,
                       vector help_point, int permanence);
// Where the two curves meet nearest the help point; the null vector when
// they do not, or when two meeting points are equally near.
vector spines_meeting_point(node* curve_a, node* curve_b, vector help_point);
// Where the curve meets the surface nearest the help point (the help point
// itself when there is no meeting but it lies on both); the null vector
// otherwise, or when two meeting points are equally near.
vector spine_surface_meeting_point(node* curve, node* surface, vector help_point);
