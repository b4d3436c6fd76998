// MAR: marching along curves into charts (not built yet: each function
// raises the kernel's "not available yet" failure).
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// Marches the intersection curve between its limits and stores the chart.
void MAR_chart(INTERSECTION_s* curve, int flag);

// Marches the intersection curve's chart within the box: 0 done.
int MAR_explore(void* result, INTERSECTION_s* curve, box b);

// MAR: marching along curves into point buffers.
//
// The marching subsystem is not built yet: each function below raises the
// kernel's "not available yet" failure until its module provides it.
#pragma once

#include "kernel/geometry/qcu.h"

// What a march into a point buffer reports: bounds of the chordal and the
// angular error of the polyline, the number n of march intervals (n + 1
// points) and a status that is 0 on success.
struct MAR_buffer_result {
    double chordal_error;
    double angular_error;
    int n;
    int status;
};

// Marches the bounded curve from start to end into a buffer of n + 1 points
// in work memory (the caller frees it with `DS_free`) under the six control
// bytes.
vector* MAR_buffer_control(MAR_buffer_result* result, const cvec* start, const cvec* end, int flag,
                           const unsigned char* control);

// The same with a loose tolerance; `first` and `second` are in/out counts
// (0 and NULL_INT on entry).
vector* MAR_loose_buffer(MAR_buffer_result* result, int* first, int* second, const cvec* start, const cvec* end,
                         int flag, const unsigned char* control);

// ---------------------------------------------------------------------------
// Marching along a bounded curve (interim body in mar_control.cpp until
// the marching module provides it).
// ---------------------------------------------------------------------------

// Step controls of a march: a chordal tolerance, an angular step in
// radians and a largest step length; 0 or null means none.
struct MAR_step_controls {
    double chordal;
    double angular;
    double max_step;
};

// A marched point: its cvec and the number of points accepted before it.
struct MAR_marched_point {
    cvec point;
    int accepted;
};

// The outcome of a march: 0 it reached the end, 1 the callback stopped it,
// 5 too many steps, other values refused controls.
struct MAR_control_result {
    int status;
};

// Called at each marched point: 1 accept and go on, 2 halve the step and
// retry, 0 stop.
using MAR_step_fn = int (*)(MAR_step_controls* controls, const MAR_marched_point* point, void* data);

// Marches along the bounded curve from start to end, calling `step` at
// each marched point; the outcome in `result`.
void MAR_control(MAR_control_result* result, const cvec* start, const cvec* end, MAR_step_controls* controls,
                 void* result_options, void* point_options, MAR_step_fn step, void* data);
