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
// Marching a bounded curve point by point (not built yet)
// ---------------------------------------------------------------------------

// The outcome of a march: its status (0 reached the end, 1 stopped by the
// step callback, 6 failed) and whether it failed.
struct MAR_control_result {
    int status;
    bool failed;
};

// Step limits of a march: chordal tolerance, angular step and longest step
// (each null or 0 for none), a flag byte and a count.
struct MAR_step_control {
    double chordal;
    double angular;
    double max_step;
    unsigned char flag;
    int count;
};

// Which measures the march computes at each point: seven flag bytes and
// two integers.
struct MAR_options {
    unsigned char flags[7];
    int first;
    int second;
};

// A marched point: its cvec, unit tangent in the march's direction, the
// chord height, parameter step and chord length of the step that reached
// it, and the number of points accepted before it.
struct MAR_point {
    cvec point;
    vector tangent;
    double chord_height;
    double parameter_step;
    double chord_length;
    int step;
};

// The step callback: 1 accept and go on, 2 halve the step and retry, 0 stop.
using MAR_step_fn = int (*)(const MAR_step_control* control, const MAR_point* point, void* data);

// Marches the curve from start to end in its direction, calling `step` at
// every marched point; the result's status (6 and the failure flag on
// failure) is also returned.
int MAR_control(MAR_control_result* result, const cvec* start, const cvec* end, MAR_step_control* control,
                const MAR_options* options, MAR_step_fn step, void* data);
