// QSU: surface evaluation, parameterisation and enquiries.
//
// `QSU_svec_at_parms` evaluates any surface at (u, v) and `QSU_parameterise_svec`
// finds the parameters of a point on one; both dispatch on the node type to
// the evaluator of that kind. `QSU_classify_p_space` says how each direction
// of a surface's parameter box ends. The B-surface field accessors are in
// kernel/maths/qsu.h; kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/vec.h"
#include "kernel/construct/bge.h"

// A point on a surface: the surface node, the point and its parameters.
// An empty record has every field null; a null u or v is still to be found.
struct svec {
    node* surface;
    vector pvec;
    double u;
    double v;
};

// Surface end classes of a parameter direction.
inline constexpr int QSU_periodic = 0;
inline constexpr int QSU_bounded = 1;
inline constexpr int QSU_unbounded = 2;
inline constexpr int QSU_degenerate = 3;
inline constexpr int QSU_no_parameterisation = 4;

// The parameter space of a surface, u then v: the class of each end, the
// natural interval (a bound null where the direction does not end that
// way) and whether the direction's parameterisation is in closed form.
struct QSU_p_space_class {
    int u_start;
    int u_end;
    interval u;
    bool u_closed_form;
    int v_start;
    int v_end;
    interval v;
    bool v_closed_form;
};

// The parameter space with, per direction, whether its two ends meet.
struct QSU_p_space_info {
    int u_start;
    int u_end;
    interval u;
    bool u_closed_form;
    bool u_closed;
    int v_start;
    int v_end;
    interval v;
    bool v_closed_form;
    bool v_closed;
};

// Callback of the patch-tree walks: called with a patch and its parameter
// box (u low, u high, v low, v high), the walk's three integers and data;
// answers 0 stop (failure or no), 1 go on, 2 stop (found or done), 3 go on
// without this patch's children.
using QSU_patch_fn = int (*)(node* patch, double u_low, double u_high, double v_low, double v_high, int int1,
                             int int2, int int3, void* data);

// The declarations stand in 5 part headers, in this order.
#include "kernel/geometry/qsu_evaluation.h"
#include "kernel/geometry/qsu_bounds.h"
#include "kernel/geometry/qsu_enquiries.h"
#include "kernel/geometry/qsu_properties.h"
#include "kernel/geometry/qsu_rays.h"
