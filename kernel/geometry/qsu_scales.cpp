// Global and regional scales of surfaces and curves: not built yet; each
// raises the kernel's "not available yet" failure until the module
// provides it.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"

double QSU_global_scale(node* surface) { ERR_not_available_yet("QSU_global_scale"); }

double QSU_curve_global_scale(node* curve) { ERR_not_available_yet("QSU_curve_global_scale"); }

int QSU_scale_in_box(double* scale, node* surface, const box& region) { ERR_not_available_yet("QSU_scale_in_box"); }
