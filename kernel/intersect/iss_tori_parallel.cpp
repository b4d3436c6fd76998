// Two tori with parallel, distinct axes. Only tori with one equatorial
// plane have closed forms: their outer equators touch at a point, they
// miss each other, or, with equal tube radii and spine circles that touch,
// they share a whole tube circle along which they touch. Other branches
// cross that circle at the singular points of the tori and at its top and
// bottom points (tangent singularities), and, in one inside configuration,
// at a point where four branches meet; those branches go to the general
// method.
//
// Invariants: the common circle is centred where the spine circles touch
// (for a lemon, the candidate centre whose circle is checked on both tori);
// the record says its terminators are complete only when every branch
// search recorded them; a circle that is not stored is deleted.
#include "kernel/intersect/iss_tori.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"

#include <algorithm>
#include <cmath>

namespace {
// Sorts the pair by the distance between the centres and either answers at once or builds the
// shared tube circle. ISS__two_tori_parallel makes that choice. ISS__tori_spines_touch_outside and
// tangent_circle2 then fill a circle_case with the circle and the singular points on it, and
// finish_circle adds the two tangent points and stores the circle. The record it returns carries
// the branch starts on to the general method, while null ends the work with the circle alone.
// Throughout, d runs from the first centre to the second and a negative major radius marks a
// lemon.
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_TWO_TORI_PARALLEL";

bool is_lemon(const ISS_torus_data& t) { return t.major < 0.0; }

// For a lemon T1: the one of c1 +- |R1| d that lies on the spine circle of
// T2 and whose circle (radius r2 in the plane of d and the axis) lies on
// both tori at four points. False when neither does.
bool lemon_circle_centre(vector* centre, node* torus_1, node* torus_2, vector d)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    for (double sign : {1.0, -1.0}) {
        const vector p = t1.centre + (sign * std::fabs(t1.major)) * d;
        // The candidate must lie |R2| from the centre of T2 before the surface checks are worth
        // making. The + side is tried first and wins if both fit; on false the caller's centre is
        // left untouched.
        if (!ISS__within_linear(std::sqrt(dot(p - t2.centre, p - t2.centre)) - std::fabs(t2.major))) continue;
        const vector along[4] = {d, t2.axis, -1.0 * d, -1.0 * t2.axis};
        bool on_both = true;
        for (const vector& w : along) {
            svec on{};
            const vector x = p + t2.minor * w;
            if (!COI_pvec_surface(&on, x, torus_1) || !COI_pvec_surface(&on, x, torus_2)) on_both = false;
        }
        if (on_both) {
            *centre = p;
            return true;
        }
    }
    return false;
}

// What the two circle builders share: the pair, its data, the common circle and the points found
// so far. The circle must be set before a point is added, since it goes into each entry. Side 1
// marks a singular point of T1, 2 one of T2, 3 one of both and 0 a point singular on neither.
struct circle_case {
    node* torus_1;
    node* torus_2;
    ISS_torus_data t1;
    ISS_torus_data t2;
    node* circle;
    vector p;
    vector d;
    ISS_tori_terminators entries;

    void add(vector at_1, vector at_2, int side, vector on_circle)
    {
        ISS__add_tori_terminator(&entries, torus_1, at_1, torus_2, at_2, side, circle, on_circle);
    }
    void add_near(vector at_1, vector at_2, int side)
    {
        ISS__add_tori_terminator_near(&entries, torus_1, at_1, torus_2, at_2, side, circle);
    }
    void poles_1(int side = 1)
    {
        for (int sign : {1, -1}) add_near(ISS__torus_pole(t1, sign), ISS__torus_pole(t1, sign), side);
    }
    void poles_2()
    {
        for (int sign : {1, -1}) add_near(ISS__torus_pole(t2, sign), ISS__torus_pole(t2, sign), 2);
    }
    void all_poles()
    {
        poles_1();
        poles_2();
    }
};

// The tangent singularities (unless a lemon is involved), then the stored
// circle; the record for the general method, or null for a lemon.
ISS_given_data* finish_circle(ISS_lists* lists, ISS_stack* stack, circle_case* c)
{
    // Stays null when either torus is a lemon, which the callers read as having nothing to pass to
    // the general method.
    ISS_given_data* known = nullptr;
    if (!is_lemon(c->t1) && !is_lemon(c->t2)) {
        known = ISS__new_known_terminators(0, 4);
        // Two slots are claimed first because ISS__two_tori_tangent_points fills the last two
        // below the count it is given. With two poles already entered the count goes from 2 to 4,
        // and slots 2 and 3 are filled.
        c->entries.count += 2;
        ISS_tori_terminators& e = c->entries;
        if (ISS__two_tori_tangent_points(known, e.svecs_1, e.svecs_2, e.sides, e.cvecs, c->torus_1, c->torus_2,
                                         e.count, c->circle) == 0)
            known->kind = 3;
    }
    ISS__store_tori_circle(lists, stack, &c->entries, c->circle);
    return known;
}

void warn(const char* message) { ERR_report(module_name, file_label, "tangent_circle2", ERR_warning, 0, message); }
}  // namespace

// With majors 5 and 3 and both minors 1, a distance l of 10 gives touching outer equators, more
// than 10 gives nothing, 8 gives spine circles touching from outside and 2 gives one touching the
// other from inside. Any other overlap goes to the general method.
int ISS__two_tori_parallel(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage,
                           vector d, double l)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    // When d leans out of the equatorial plane of T1, the equators are not coplanar and the
    // distance tests below mean nothing. The axes are parallel, so testing one is enough.
    const double across = dot(ISS__snapped(t1.axis), ISS__snapped(d));
    if (across * across > RES_angular_squared())
        return ISS__two_tori_general(lists, stack, torus_1, torus_2, b, storage);
    // The major radius of a lemon is negative, so major -1 and minor 3 give an outer equator of
    // radius 2.
    const double outer_1 = t1.major + t1.minor, outer_2 = t2.major + t2.minor;
    const double e = l - outer_1 - outer_2;
    if (ISS__within_linear(e)) {
        lists->isolated_points =
            ISS__point_pair(stack, torus_1, t1.centre + outer_1 * d, torus_2, t2.centre - outer_2 * d, 0);
        return ISS_code_points;
    }
    if (e > 0.0) return ISS_code_none;
    if (ISS__within_linear(t1.minor - t2.minor)) {
        if (ISS__within_linear(l - (std::fabs(t1.major) + std::fabs(t2.major))))
            return ISS__tori_spines_touch_outside(lists, stack, torus_1, torus_2, b, storage, d);
        if (ISS__within_linear(l - std::fabs(std::fabs(t1.major) - std::fabs(t2.major))))
            return tangent_circle2(lists, stack, torus_1, torus_2, b, storage, d);
    }
    return ISS__two_tori_general(lists, stack, torus_1, torus_2, b, storage);
}

int ISS__tori_spines_touch_outside(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b,
                                   int storage, vector d)
{
    circle_case c{torus_1, torus_2, ISS__torus_data(torus_1), ISS__torus_data(torus_2), nullptr, {}, d, {}};
    // Two lemons whose spines touch overlap each other without a common
    // circle of this kind: no closed form.
    if (is_lemon(c.t1) && is_lemon(c.t2)) return ISS__two_tori_general(lists, stack, torus_1, torus_2, b, storage);
    // With a negative major radius this point falls on the side away from T2, so for a lemon T1
    // both sides are tried instead.
    c.p = c.t1.centre + c.t1.major * d;
    if (is_lemon(c.t1) && !lemon_circle_centre(&c.p, torus_1, torus_2, d))
        return ISS__two_tori_general(lists, stack, torus_1, torus_2, b, storage);
    c.circle = ISS__new_circle(c.p, MAT_normalise(cross(c.t2.axis, d)), c.t2.minor, storage);

    const double outer_1 = c.t1.major + c.t1.minor, outer_2 = c.t2.major + c.t2.minor;
    const double r2 = c.t2.minor;
    // The centre of a horn T1 is the point of the circle farthest from T2. With r 2, R1 2 and R2
    // 5, l is 7: p is c1 + 2d, so p - 2d is c1, and c2 - 7d is c1 as well. horn_2 is the mirror
    // image.
    auto horn_1 = [&] { c.add(c.t1.centre, c.t2.centre - outer_2 * d, 1, c.p - r2 * d); };
    auto horn_2 = [&] { c.add(c.t1.centre + outer_1 * d, c.t2.centre, 2, c.p + r2 * d); };
    const int shape_1 = ISS__torus_shape(torus_1), shape_2 = ISS__torus_shape(torus_2);
    if (shape_1 == ISS_torus_ring) {
        if (shape_2 == ISS_torus_horn) horn_2();
        if (shape_2 == ISS_torus_spindle) c.poles_2();
    } else if (shape_1 == ISS_torus_horn) {
        if (shape_2 == ISS_torus_horn) {
            horn_1();
            horn_2();
        }
        if (shape_2 == ISS_torus_ring) horn_1();
        if (shape_2 == ISS_torus_spindle) {
            c.poles_2();
            // The centre of the horn is not on a lemon T2. With r 2 and R2 -1, l is 3 but the
            // outer equator of T2 has radius 1, so it stops 2 short of c1.
            if (!is_lemon(c.t2)) horn_1();
        }
    } else {
        if (shape_2 == ISS_torus_ring) c.poles_1();
        if (shape_2 == ISS_torus_horn) {
            c.poles_1();
            if (!is_lemon(c.t1)) horn_2();
        }
        if (shape_2 == ISS_torus_spindle) {
            // Two lemons have left already, so at least one pair of poles is entered. With one
            // lemon, its poles alone bound the shared arc; with none, both pairs do.
            if (!is_lemon(c.t2)) c.poles_1();
            if (!is_lemon(c.t1)) c.poles_2();
        }
    }
    ISS_given_data* known = finish_circle(lists, stack, &c);
    if (known == nullptr) return ISS_code_curves;
    return ISS__handlers_general(lists, stack, torus_1, torus_2, b, known, storage);
}

int tangent_circle2(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage, vector d)
{
    circle_case c{torus_1, torus_2, ISS__torus_data(torus_1), ISS__torus_data(torus_2), nullptr, {}, d, {}};
    const bool lemon_1 = is_lemon(c.t1), lemon_2 = is_lemon(c.t2);
    // Picks the side on which the spines touch. Majors 5 and 3 with l 2 give s = 1 and p = c1 + 5d
    // = c2 + 3d; majors 3 and 5 give s = -1 and p = c1 - 3d = c2 - 5d.
    const int s = ISS__tolerant_sign(c.t1.major - c.t2.major);
    c.p = c.t1.centre + (s * c.t1.major) * d;
    // Two lemons need no search: majors -4 and -3 with l 1 give s = -1 and p = c1 + 4d = c2 + 3d,
    // which is on both spines. With a lemon T1 alone the sign of its major radius spoils the
    // formula.
    if (lemon_1 && !lemon_2 && !lemon_circle_centre(&c.p, torus_1, torus_2, d))
        return ISS__two_tori_general(lists, stack, torus_1, torus_2, b, storage);
    c.circle = ISS__new_circle(c.p, MAT_normalise(cross(c.t2.axis, d)), c.t2.minor, storage);

    const double r2 = c.t2.minor;
    const double inner_1 = c.t1.major - c.t1.minor, inner_2 = c.t2.major - c.t2.minor;
    const double outer_1 = c.t1.major + c.t1.minor, outer_2 = c.t2.major + c.t2.minor;
    int unstored_code = -1;  // the code when the routine ends without a result
    bool should_coincide = false;
    const int shape_1 = ISS__torus_shape(torus_1), shape_2 = ISS__torus_shape(torus_2);
    if (shape_1 == ISS_torus_ring) {
        if (shape_2 == ISS_torus_horn) c.add(c.t1.centre + inner_1 * d, c.t2.centre, 2, c.p - r2 * d);
        if (shape_2 == ISS_torus_spindle) c.poles_2();
    } else if (shape_1 == ISS_torus_horn) {
        if (shape_2 == ISS_torus_horn) {
            // Two horns with equal minor radii have equal major radii too, so l would have to be
            // 0.
            warn("Coincident tori. Case should have been found previously");
            unstored_code = ISS_code_coincident;
        }
        if (shape_2 == ISS_torus_ring) c.add(c.t1.centre, c.t2.centre - inner_2 * d, 1, c.p + r2 * d);
        if (shape_2 == ISS_torus_spindle) {
            c.poles_2();
            if (lemon_2) c.add(c.t1.centre, c.t2.centre - outer_2 * d, 1, c.p - r2 * d);
        }
    } else if (shape_2 == ISS_torus_ring) {
        c.poles_1();
    } else if (shape_2 == ISS_torus_horn) {
        c.poles_1();
        if (lemon_1) c.add(c.t1.centre + outer_1 * d, c.t2.centre, 2, c.p + r2 * d);
    } else {
        // Half the distance between the poles: minor 5 and major 3 or -3 give 4, major 4 or -4
        // gives 3. The max keeps rounding from putting a negative number under the root when the
        // radii are nearly equal.
        const double h1 = std::sqrt(std::max(0.0, c.t1.minor * c.t1.minor - c.t1.major * c.t1.major));
        const double h2 = std::sqrt(std::max(0.0, c.t2.minor * c.t2.minor - c.t2.major * c.t2.major));
        auto paired_poles = [&] {
            for (int sign : {1, -1})
                c.add_near(ISS__torus_pole(c.t1, sign), ISS__torus_pole(c.t2, sign), 3);
        };
        if (!lemon_1 && !lemon_2) {
            // With r 5 and majors 4 and 3, h1 is 3 and h2 is 4, so the poles of T2 are taken. Its
            // axis passes nearer the centre of the circle and cuts the shared arc first.
            const double e = h1 - h2;
            if (ISS__within_linear(e)) {
                warn("Coincident tori - should been found previously");
                unstored_code = ISS_code_coincident;
            } else if (e < 0.0) {
                c.poles_2();
            } else {
                c.poles_1();
            }
        } else if (lemon_2 && !lemon_1) {
            const double e = h2 - h1;
            if (ISS__within_linear(e)) {
                warn("Should have coincident centres for this case");
                paired_poles();
                should_coincide = true;
            } else if (e < 0.0) {
                unstored_code = ISS_code_none;
            } else {
                // With r 5 and majors 4 and -3, e is 1. The shared part is then two arcs between
                // the axes, each ending at one pole of either torus, so all four are needed.
                c.all_poles();
            }
        } else if (lemon_1 && !lemon_2) {
            const double e = h1 - h2;
            if (ISS__within_linear(e)) {
                warn("Should have coincident centres!");
                paired_poles();
                should_coincide = true;
            } else if (e < 0.0) {
                unstored_code = ISS_code_none;
            } else {
                c.all_poles();
            }
        } else {
            // The choice is the reverse of that for two tori with positive majors, because a lemon
            // keeps the arc on the far side of its axis from the centre of the circle.
            const double e = h1 - h2;
            if (ISS__within_linear(e)) {
                warn("Coincident tori - should be handled elsewhere");
                unstored_code = ISS_code_coincident;
            } else if (e < 0.0) {
                c.poles_1();
            } else {
                c.poles_2();
            }
        }
    }
    // The circle was made before the shapes were compared, so a case without a result has to
    // delete it here.
    if (unstored_code >= 0) {
        GDS_delete_node(c.circle);
        return unstored_code;
    }
    ISS_given_data* known = finish_circle(lists, stack, &c);
    if (known == nullptr) return should_coincide ? ISS_code_points : ISS_code_curves;
    // With majors 5 and 3, minors 2 and l 2, the inner equator of T1 (radius 3) and the outer
    // equator of T2 (radius 5) meet at c1 - 3d = c2 - 5d, opposite the common circle.
    if (ISS__within_linear(std::fabs(c.t1.major - c.t2.major) - r2))
        ISS__two_tori_four_branch_point(lists, known, stack, torus_1, torus_2, s, d,
                                        reinterpret_cast<CIRCLE_s*>(c.circle)->normal);
    return ISS__handlers_general(lists, stack, torus_1, torus_2, b, known, storage);
}

// The count n must already include the two slots filled here, so it is at least 2. The return
// value is that of the branch search, where 0 lets the caller mark the terminators complete.
int ISS__two_tori_tangent_points(ISS_given_data* known, svec** svecs_1, svec** svecs_2, int* sides, cvec** cvecs,
                                 node* torus_1, node* torus_2, int n, node* circle)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    const auto* c = reinterpret_cast<CIRCLE_s*>(circle);
    const vector p = c->centre;
    // Antiparallel axes would put the top of one torus at the bottom of the other. Turning the
    // sign for T2 makes both points of a pair coincide.
    const double k = dot(t1.axis, t2.axis) > 0.0 ? 1.0 : -1.0;
    for (int i = 0; i < 2; ++i) {
        const double sign = i == 0 ? 1.0 : -1.0;
        const vector at_1 = p + (sign * t1.minor) * t1.axis;
        const vector at_2 = p + (sign * k * t2.minor) * t2.axis;
        const int j = n - 2 + i;
        svecs_1[j] = QCU_new_svec(torus_1, at_1, NULL_DOUBLE, NULL_DOUBLE);
        svecs_2[j] = QCU_new_svec(torus_2, at_2, NULL_DOUBLE, NULL_DOUBLE);
        sides[j] = 0;
        cvecs[j] = QCU_new_cvec(circle, 0.5 * (at_1 + at_2), NULL_DOUBLE);
    }
    return ISS__tangent_hvecs(&known->known_terminators, c->normal, NULL_DOUBLE, std::min(t1.major, t2.major),
                              &svecs_1[n - 2], &svecs_2[n - 2], 2, 2);
}

void ISS__two_tori_four_branch_point(ISS_lists* lists, ISS_given_data* known, ISS_stack* stack, node* torus_1,
                                     node* torus_2, double s, vector d, vector n_hat)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    // The point is taken on the inner equator of the torus with the larger major radius, on the
    // side away from the common circle. It serves for both tori, as the caller has checked that
    // they meet there.
    const vector x = s == 1.0 ? t1.centre - (t1.major - t1.minor) * d : t2.centre - (s * (t2.major - t2.minor)) * d;
    svec* on_1 = QCU_new_svec(torus_1, x, NULL_DOUBLE, NULL_DOUBLE);
    svec* on_2 = QCU_new_svec(torus_2, x, NULL_DOUBLE, NULL_DOUBLE);
    const int side = 0;
    ISS_add_pvec_to_list(&lists->terminator_points, ISS_make_svec_pair_list(stack, 1, &on_1, &on_2, &side));
    ISS_terminator* along = nullptr;
    ISS_terminator* against = nullptr;
    // Both tori have d as their normal direction here, so the circle's normal and the axis span
    // the tangent plane. The two searches use directions halfway between them, one on either side
    // of the circle's normal.
    ISS__tangent_hvecs(&along, MAT_normalise(n_hat + t2.axis), NULL_DOUBLE, t2.minor, &on_1, &on_2, 1, 2);
    ISS__tangent_hvecs(&against, MAT_normalise(n_hat - t2.axis), NULL_DOUBLE, t2.minor, &on_1, &on_2, 1, 2);
    // Both results belong to one point, so they are merged into a single terminator before being
    // recorded. If one search finds nothing the other is recorded alone, and if both do, no
    // terminator is added.
    if (along != nullptr && against != nullptr) {
        auto* merged = static_cast<ISS_terminator*>(DS_alloc(int(sizeof(ISS_terminator)), 2, nullptr));
        *merged = ISS_terminator{};
        ISS_merge_terminator_hvecs(merged, along, against);
        ISS_add_terminator_to_list(&known->known_terminators, merged);
    } else if (along != nullptr || against != nullptr) {
        ISS_add_terminator_to_list(&known->known_terminators, along != nullptr ? along : against);
    }
}
