// BLE_FEBB_BOUNDARY: a cross boundary run from a point over a face towards
// another blend end or boundary, for the caps of overflowing ends and the
// crossing blocks beside them. The run is a boundary trace of the junction
// end record's blend (or of the surface standing in for it): forward from
// the point at side 0, backward (each interval at the head) at side 1; mode
// 1 or 2 lets it stop at the record's start or end cap, mode 0 only at the
// other face.
//
// Kept true: the intervals made stay in the boundary whatever the result;
// the side intervals keep in their imprint field the halfedge they run
// along; the interval at which the run stopped is handed back (the last at
// side 0, the first at side 1).
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"

int BLE__febb_boundary(BLE_boundary* boundary, LIST_s* scratch, BLE_interval** returned, vector P, FACE_s* face,
                       double tolerance, BLE_junction_end* end, int side, bool not_convex, node* surface,
                       bool surface_reversed, FACE_s* other_face, double end_tolerance, int mode, HALFEDGE_s* he,
                       double range)
{
    *returned = nullptr;
    if (boundary == nullptr || end == nullptr || face == nullptr || mode < 0 || mode > 2) return 3;
    BLE_boundary* b = boundary;
    BLE_interval* met = nullptr;
    BLE_trace_request q{};
    q.boundary = &b;
    q.visited = scratch;
    q.met = &met;
    q.start_point = P;
    q.start_face = face;
    q.tolerance = tolerance;
    q.record = end;
    q.forward = side == 0;
    q.blend = surface;
    q.orientation = not_convex != surface_reversed ? 1 : 0;
    q.target_face = other_face;
    q.end_point = null_vector;
    q.end_tolerance = end_tolerance;
    q.corner_side = mode;
    q.start_he = he;
    q.largest_tolerance = tolerance;
    q.box_margin = range == NULL_DOUBLE ? NULL_DOUBLE : 2.0 * std::fabs(range);
    q.start_direction = null_vector;
    q.keep_imprint = true;
    const int result = BLE__trace_boundary(&q);
    *returned = side == 0 ? boundary->last : boundary->first;
    switch (result) {
    case 1:
    case 3:
    case 4:
    case 5: return result;
    default: return 3;  // failed, met a side boundary of its own, or ran off an open edge
    }
}
