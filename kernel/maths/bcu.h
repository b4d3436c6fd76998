// BCU: B-curve evaluation from "NURBS_CURVE" data: the range check, the de
// Boor evaluator with derivatives and its fixed-layout fast paths, the
// point evaluator over a caller's work array, and the B-curve binomial
// table with its per-thread extension.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// Fills out[0] with the point and out[1..n] with the first n derivatives of
// the curve at t (missing coordinates 0). Rational curves get the true
// derivatives of every order, also above the degree; a non-rational curve's
// derivatives above the degree are zero. Returns 0, or 1 when
// `BCU__check_in_range` rejects t (out untouched).
int BCU_de_boor_eval(vector* out, const NURBS_CURVE_s* curve, double t, bool on_right, int n);

// 0 when t may be evaluated on the side `on_right` selects; 1, after a
// class-5 warning, when t is below low or above high, at low with
// `on_right` false or at high with `on_right` true (within `RES_angular`).
int BCU__check_in_range(double t, bool on_right, const NURBS_CURVE_s* curve);

// The point of the curve at t through one de Boor reduction in `work` of
// `work_size` doubles (work memory when that is under vertex_dim (p + 1) +
// 2p). 0 done; the range check's result when it rejects t.
int BCU_point_at_parm(vector* out, const NURBS_CURVE_s* curve, double t, double* work, int work_size);

// Lays out the per-thread row tables (module start).
void BCU_init_eval();

// Fills `pointers` with `count` pointers into `block`, 4 doubles apart.
void BCU_set_row_pointers(double** pointers, double* block, int count);

// Kinds of `BCU_binomial_table`.
inline constexpr int BCU_binomials_build = 0;
inline constexpr int BCU_binomials_release = 1;
inline constexpr int BCU_binomials_get = 2;

// Kind 2: a flat binomial table covering rows 0 to `rows` (row r from
// element r(r+1)/2): the static one up to row 24, else the calling thread's
// extension, built on first need. Kind 0 builds the static table and
// forgets every extension; kind 1 frees the calling thread's extension.
// Returns null for kinds 0 and 1.
const double* BCU_binomial_table(int kind, int rows);

// Forgets, without freeing, the extended tables of the worker threads.
void BCU_forget_thread_binomials();
