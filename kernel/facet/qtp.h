// QTP (faceting side): the view-dependent property of a face, asked by the
// face road to drop the faces of solid bodies that the viewer cannot see.
//
// Other QTP headers: kernel/geometry/qtp.h (bounded curves, containment),
// kernel/check/qtp.h (checks) and kernel/intersect/qtp.h. kernel/README.md
// maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qsu.h"

// Codes of `QTP_view_property`.
inline constexpr int QTP_view_front = 0;     // the outward normal faces the viewer everywhere
inline constexpr int QTP_view_back = 1;      // it faces away everywhere
inline constexpr int QTP_view_edge_on = 3;   // perpendicular to the line of sight everywhere
inline constexpr int QTP_view_mixed = 4;     // both sides may be seen (undecided)
inline constexpr int QTP_view_no_surface = 5;

// How the face stands to the view (a direction, or an eye point).
int QTP_view_property(node* face, const QSU_view_t* view);

// Marks the loop as new (heritage 0): made by the imprint under way and
// holding nothing of an older loop. A block of the calling thread's current
// temporary frame is attached in front of the loop's ephemeral chain, with
// no look for an earlier mark; it lives until `QTP_mark_loop_part_old`
// frees it or the frame is cleared. A null or deleted loop is reported by
// the attachment as a severe internal error, which unwinds.
void QTP_mark_loop_new(LOOP_s* loop);
