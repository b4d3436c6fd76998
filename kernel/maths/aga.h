// AGA: domain-guarded elementary functions and interval arithmetic.
//
// A guarded function given an argument slightly outside its domain, or the
// null double, answers a usable value instead of a NaN. Each such domain
// event goes to the domain printer and then the domain handler, when they are
// set; every module start sets both, and by default neither is, so an event
// shows only in the value returned. Nothing here reports through ERR_report
// or unwinds.
#pragma once

#include "kernel/base/utl.h"
#include "kernel/maths/vec.h"

// ---------------------------------------------------------------------------
// Domain hooks
// ---------------------------------------------------------------------------

// A print routine taking a printf format and its typed arguments (the
// kernel's `UTL_vprintf` is one).
using AGA_domain_printer = void (*)(const char* format, UTL_args args);
// Called after each domain event.
using AGA_domain_handler = void (*)();

// Sets the domain printer; null clears it.
void AGA_set_domain_printer(AGA_domain_printer printer);

// Sets the domain handler; null clears it. Returns whether one is now set.
bool AGA_set_domain_handler(AGA_domain_handler handler);

// ---------------------------------------------------------------------------
// Guarded scalar functions
// ---------------------------------------------------------------------------

// Square root; 0 for x in [-1e-6, 0) silently, 0 with a domain event below.
double AGA_sqrt(double x);

// The plain square root.
double AGA_sqrt_unchecked(double x);

// Arc sine and arc cosine; outside [-1, 1] the argument is taken as +-1,
// with a domain event when it lies more than 1e-6 beyond.
double AGA_asin(double x);
double AGA_acos(double x);

// Ceiling and floor, exact for every double; a null argument is a domain
// event and is computed with as it is.
double AGA_ceil(double x);
double AGA_floor(double x);

// Remainder of x / y with the sign of x; 0 with a domain event when |y| is
// below 1e-15; a null argument is a domain event.
double AGA_fmod(double x, double y);

// base to a real power; a negative base is a domain event and is taken as 0.
double AGA_exponent(double base, double power);

// x to an integer power by repeated squaring; 0 to a negative power is 0.
double AGA_int_power(double x, int n);

double AGA_abs(double x);

// ---------------------------------------------------------------------------
// Interval and box enclosures
// ---------------------------------------------------------------------------

// Encloses x^n for every x in the interval; [1, 1] for n = 0. A negative n
// inverts the bounds without testing for an interval holding 0.
interval AGA_interval_int_power(interval x, int n);

// The lengths |p| of all points p of the box.
interval AGA_box_length(const box& b);

// v . p over every point p of the box (both argument orders).
interval AGA_vector_dot_box(const vector& v, const box& b);
interval AGA_box_dot_vector(const box& b, const vector& v);

// p . q over every p of P and q of Q.
interval AGA_box_dot_box(const box& p, const box& q);

// Encloses v x p, and p x v, over every point p of the box.
box AGA_vector_cross_box(const vector& v, const box& b);
box AGA_box_cross_vector(const box& b, const vector& v);
