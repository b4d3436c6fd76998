// Shared reading of torus records and the bookkeeping of the terminators
// that the torus pair routines collect on a result circle.
#pragma once

#include "kernel/intersect/iss.h"

// The defining data of a torus: centre, unit axis, x axis, y = axis x x,
// signed major radius and minor radius.
struct ISS_torus_data {
    vector centre;
    vector axis;
    vector x_axis;
    vector y_axis;
    double major;
    double minor;
};

ISS_torus_data ISS__torus_data(node* torus);

// The poles of a torus that meets its axis: centre +- sqrt(r^2 - R^2) axis.
vector ISS__torus_pole(const ISS_torus_data& t, int sign);

// The circle's point nearest to `toward`: its centre plus its radius along
// the unit vector from the centre to `toward`.
vector ISS__circle_point_toward(node* circle, vector toward);

// A new circle in the given storage (null x axis).
node* ISS__new_circle(vector centre, vector normal, double radius, int storage);

// Appends an entry: an svec (null parameters) on each torus, the side code
// and a cvec (null parameter) on the circle at `on_circle`. Entries beyond
// the arrays' room are a severe report.
void ISS__add_tori_terminator(ISS_tori_terminators* entries, node* torus_1, vector at_1, node* torus_2, vector at_2,
                              int side, node* circle, vector on_circle);

// The same with the cvec at the circle's point nearest to `at_1`.
void ISS__add_tori_terminator_near(ISS_tori_terminators* entries, node* torus_1, vector at_1, node* torus_2,
                                   vector at_2, int side, node* circle);

// Stores the entries as the lists' terminator points (when there are any),
// attaches the kind-1 extra with their cvecs to the circle and appends the
// circle to the result curves.
void ISS__store_tori_circle(ISS_lists* lists, ISS_stack* stack, const ISS_tori_terminators* entries, node* circle);

// The value used for pi by the tangent singularities of the torus pairs.
inline constexpr double ISS_tori_pi = 3.141592653589793;
