// QCU (maths part): the point of an intersection curve on one of its two
// surfaces.
//
// The curve enquiries themselves are in kernel/geometry/qcu.h.
// kernel/README.md maps every prefix.
#pragma once

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

// Fills the svec (its surface set) with the record's point and the (u, v)
// pair on that surface: true when the record's curve is an "INTERSECTION",
// the svec's surface is one of its two and that pair is not null; false,
// with the svec untouched, otherwise.
bool QCU_intersection_svec(const intersection_point* record, svec* s);

// ---------------------------------------------------------------------------
// SP-curve chart spans (qcu_sp_chart_spans.cpp)
// ---------------------------------------------------------------------------

// The index of the span of the SP-curve's chart (built first when missing)
// that holds t, span i running from chart point i to i + 1; `*offset` gets
// t less the parameter of that point. A t within the angular precision of a
// chart parameter belongs to the span starting there; t before the chart
// gives 0 and after it the last point's index, each with its overshoot. The
// null integer, offset null, when the curve has no chart.
int QCU_sp_chart_span(double* offset, double t, SP_CURVE_s* curve);
