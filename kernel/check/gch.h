// GCH: the geometry checker's elementary checks, its fault report and the
// handlers that run checks for other modules.
//
// A check answers true when the value passed. Inside `GCH_check_handler` a
// failing check's fault report unwinds to the handler, which answers the
// fault number; `GCH_assert_handler` runs a check as an assertion with mild
// faults.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"

#include <functional>

// Reports geometry fault `fault` with a message with `$` escapes: inside a
// check handler it unwinds to the handler (class 8, the fault as the code).
int GCH__vreport(int fault, const char* format, UTL_args args);

template <class... Args>
int GCH__report(int fault, const char* format, const Args&... args)
{
    const auto list = UTL_make_args(args...);
    return GCH__vreport(fault, format, list);
}

// Runs `check` under a jump handler and a temporary mark (cleared
// afterwards): 0 when it passed, else the fault number its report unwound
// with. A failure that is not a geometry fault is passed on (class 6).
int GCH_check_handler(const char* module, const char* routine, const std::function<bool()>& check);

// Runs `check` as an assertion for `module` and `routine`: true without
// running it while another geometry check runs on the calling thread;
// otherwise the check's faults are mild, a failure reports class 5
// "*** GCH checking was invoked by module $s routine $s ***", and the answer
// is whether the value passed.
bool GCH_assert_handler(const char* module, const char* routine, const std::function<bool()>& check);

// Node type check (fault 16).
bool GCH_check_node_type(const void* n, int node_type);

// Unit-vector check (fault 4): each component's absolute value below 1.1
// and |(x² + y² + z²)/2 − 1/2| not above the angular precision.
bool GCH_check_unit_vector(double x, double y, double z);

// Perpendicularity check (fault 6) of two unit vectors.
bool GCH_check_perpendicular(vector a, vector b);

// Box check for dimension type 0 (fault 5): every value set with no axis's
// high below its low by more than `RES_linear`, or every value null.
bool GCH__box(const box& b, int dimension_type);

// Transform checks (faults 152 to 158).
bool GCH_check_transform(const TRANSFORM_s* transform);
bool GCH_check_perspective_transform(const TRANSFORM_s* transform);
