// Two tori: the choice among the configurations of their axes (one axis,
// parallel axes, axes meeting with the centres apart, perpendicular axes),
// the fall-back on the general method with the singular points of both
// tori, and the bookkeeping shared by the torus routines.
//
// Invariants: axes and differences are snapped before each test; the
// configurations exclude each other in the order tested; every record
// lives in the current work frame.
#include "kernel/intersect/iss_tori.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_TWO_TORI";
}  // namespace

ISS_torus_data ISS__torus_data(node* torus)
{
    const auto* t = reinterpret_cast<TORUS_s*>(torus);
    return {t->centre, t->axis, t->x_axis, cross(t->axis, t->x_axis), t->major_radius, t->minor_radius};
}

// The sign of R - r within tolerance: 1 when the tube stays clear of the axis, 0 when it just
// touches it, -1 when it reaches across. Radii 5 and 2 give 1, radii 1 and 3 give -1.
int ISS__torus_shape(node* torus)
{
    const ISS_torus_data t = ISS__torus_data(torus);
    return ISS__tolerant_sign(t.major - t.minor);
}

vector ISS__torus_pole(const ISS_torus_data& t, int sign)
{
    // Needs a minor radius at least as large as the major one in size. For R = 3 and r = 5 the
    // poles lie 4 from the centre, and `sign` picks the side.
    const double h = AGA_sqrt(t.minor * t.minor - t.major * t.major);
    return t.centre + (sign * h) * t.axis;
}

vector ISS__circle_point_toward(node* circle, vector toward)
{
    const auto* c = reinterpret_cast<CIRCLE_s*>(circle);
    // `toward` must differ from the centre and lie in the circle's plane; it is not projected, so
    // an offset along the normal would carry the result off the circle.
    return c->centre + c->radius * MAT_normalise(toward - c->centre);
}

node* ISS__new_circle(vector centre, vector normal, double radius, int storage)
{
    return reinterpret_cast<node*>(GDS_create_circle(centre, normal, radius, storage, null_vector));
}

void ISS__add_tori_terminator(ISS_tori_terminators* entries, node* torus_1, vector at_1, node* torus_2, vector at_2,
                              int side, node* circle, vector on_circle)
{
    // The arrays have fixed room, so a surplus entry is reported and dropped, leaving the stored
    // ones untouched.
    if (entries->count >= ISS_tori_terminator_room) {
        ERR_report(module_name, file_label, "ISS__add_tori_terminator", ERR_severe, 0,
                   "Too many terminators on torus circle");
        return;
    }
    // One index serves all four arrays, which keeps svecs, side and cvec of an entry together.
    const int k = entries->count++;
    entries->svecs_1[k] = QCU_new_svec(torus_1, at_1, NULL_DOUBLE, NULL_DOUBLE);
    entries->svecs_2[k] = QCU_new_svec(torus_2, at_2, NULL_DOUBLE, NULL_DOUBLE);
    entries->sides[k] = side;
    entries->cvecs[k] = QCU_new_cvec(circle, on_circle, NULL_DOUBLE);
}

void ISS__add_tori_terminator_near(ISS_tori_terminators* entries, node* torus_1, vector at_1, node* torus_2,
                                   vector at_2, int side, node* circle)
{
    ISS__add_tori_terminator(entries, torus_1, at_1, torus_2, at_2, side, circle,
                             ISS__circle_point_toward(circle, at_1));
}

void ISS__store_tori_circle(ISS_lists* lists, ISS_stack* stack, const ISS_tori_terminators* entries, node* circle)
{
    if (entries->count > 0)
        ISS__append_pairs(&lists->terminator_points,
                          ISS_make_svec_pair_list(stack, entries->count, entries->svecs_1, entries->svecs_2,
                                                  entries->sides));
    // The extra is attached even with no entries, with a count of 0.
    ISS_attach_extra(1, entries->count, entries->cvecs, circle);
    ISS_append_results(lists, circle);
}

// Measures how the axes and centres lie, then hands over to the routine for that configuration and
// returns its code.
int ISS__two_tori(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    const vector a1 = ISS__snapped(t1.axis), a2 = ISS__snapped(t2.axis);
    const double eps2 = RES_angular_squared();
    const double along = dot(a1, a2);
    const bool perpendicular = along * along <= eps2;
    bool parallel = false;
    // Perpendicular axes cannot be parallel, so the cross product is skipped for them. Otherwise
    // its squared length is the squared sine of the angle between the axes, and opposite axes
    // count as parallel too.
    if (!perpendicular) {
        const vector c = ISS__snapped(cross(a1, a2));
        parallel = dot(c, c) <= eps2;
    }
    vector on_1{}, on_2{};
    MAT_closest_points_on_lines(on_1, on_2, t1.centre, t1.axis, t2.centre, t2.axis);
    const vector gap = ISS__snapped(on_1 - on_2);
    const bool meet = dot(gap, gap) <= RES_linear_squared();
    const vector offset = t2.centre - t1.centre;
    const double l = AGA_sqrt_unchecked(dot(offset, offset));
    // Coinciding centres have no direction between them; the null vector avoids dividing by a
    // vanishing length.
    const vector d = l > RES_linear() ? (1.0 / l) * offset : null_vector;

    // The order matters from here on. For parallel axes, `meet` means that they are one line, so
    // this case must be taken before the other parallel ones and before the meeting axes below.
    if (parallel && meet) return ISS__two_tori_coaxial(lists, stack, torus_1, torus_2, storage, d, l);
    if (parallel) return ISS__two_tori_parallel(lists, stack, torus_1, torus_2, b, storage, d, l);
    // Takes perpendicular axes too when they meet away from a common centre. Axes z through the
    // origin and x through (3,0,0) meet with l = 3 and go here; with both centres at the origin
    // they go to the next case.
    if (meet && l > RES_linear()) return ISS__two_tori_int_axes(lists, stack, torus_1, torus_2, b, storage, d);
    if (perpendicular) return ISS__two_tori_perp(lists, stack, torus_1, torus_2, b, storage, d, l);
    // Left over are oblique axes that either miss each other or belong to tori with a common
    // centre.
    return ISS__two_tori_general(lists, stack, torus_1, torus_2, b, storage);
}

int ISS__two_tori_general(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage)
{
    ISS_given_data* known = ISS__new_known_terminators(0, 4);
    // The singular points must be processed before the general method runs, because `known` is
    // passed on to it as its list of known terminators.
    ISS__process_sings(lists, known, stack, torus_1, torus_2, b, storage);
    return ISS__handlers_general(lists, stack, torus_1, torus_2, b, known, storage);
}
