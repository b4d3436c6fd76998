// STD: conversion of curves and surfaces to B-spline form.
//
// The conversion module is not built yet: each function below raises the
// kernel's "not available yet" failure until it is provided.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/base/err.h"

// Converts the bounded piece of a curve to a B-curve within the tolerance,
// leaving it in `*result`: 1 and 2 are successes, other values failures.
inline int STD_convert_curve(node** result, double tolerance, const bounded_curve* piece, int perm)
{
    (void)result, (void)tolerance, (void)piece, (void)perm;
    ERR_not_available_yet("STD_convert_curve");
}

// Converts the parameter box of a surface to a B-surface within the
// tolerance, leaving it in `*result`: 1 and 2 are successes.
inline int STD_convert_surface(node** result, node* surface, interval u, interval v, double tolerance, int perm)
{
    (void)result, (void)surface, (void)u, (void)v, (void)tolerance, (void)perm;
    ERR_not_available_yet("STD_convert_surface");
}
