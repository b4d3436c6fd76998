// Two tori with perpendicular axes share a circle when the centre of one
// lies on the spine circle of the other, whose tube radius equals the inner
// or outer equator radius of the first: the tube circle there is then an
// equator of the first torus, and the two touch all along it. Either order
// of the tori is recognised; the circle comes with the singular points of
// the torus whose tube it is, the tangent singularities where other
// branches cross it, or a second common circle; the remaining branches go
// to the general method.
//
// Invariants: the configuration is taken only when the axis of the torus
// whose equator is used is perpendicular to the line of the centres;
// results of an exchanged call are put back in the caller's order; the
// record says its terminators are complete only when the branch search
// recorded them all.
#include "kernel/intersect/iss_tori.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
// Recognises a tube circle of one torus that is also an equator of the other, and builds it once
// for either order of the pair. ISS__two_tori_perp tests the centres and radii and calls the inner
// or outer equator routine, exchanging the tori and reversing d when the second one supplies the
// tube. In those routines T1 is always the torus with the tube and T2 the one with the equator.
// Each collects singular points first, then compares radii to choose between the circle alone, a
// second circle, or tangent points whose branches go to the general method through the known
// record.
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_TWO_TORI_PERP_AXES";

// Comparing squares makes the test the same for either sense of the axis.
bool across(vector d, vector axis)
{
    const double p = dot(ISS__snapped(d), ISS__snapped(axis));
    return p * p <= RES_angular_squared();
}

// The point relaxed onto the circle, or false.
bool relax_onto_circle(cvec* out, node* circle, vector point)
{
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, circle, point);
    int code = REL_cu_fail;
    // A result that did not converge normally counts as a failure, so out is to be used only after
    // true.
    return REL_to_curve(out, &code, REL_orthogonal, &estimate, 0) && code == REL_cu_converged_normally;
}

// The singular points of T1 on the common circle, the T2 point of each
// where the routine says.
template <class T2Point>
void singular_points_of_first(ISS_tori_terminators* entries, node* torus_1, node* torus_2, node* circle,
                              int shape_1, vector towards_centre, T2Point t2_point)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    const double r1 = t1.minor;
    if (shape_1 == ISS_torus_spindle) {
        for (int sign : {1, -1}) {
            const vector pole = ISS__torus_pole(t1, sign);
            // The poles are r1 from the centre of T2, because that centre lies on the spine of T1:
            // major 3 and minor 5 put the poles 4 up, and the root of 9 + 16 is 5. Normalising and
            // scaling by r1 removes what the tolerances leave.
            const vector w = MAT_normalise(pole - t2.centre);
            ISS__add_tori_terminator(entries, torus_1, pole, torus_2, t2_point(w), 1, circle, t2.centre + r1 * w);
        }
    } else if (shape_1 == ISS_torus_horn) {
        // For a horn, l equals both radii of T1, so going r1 from the centre of T2 towards that of
        // T1 ends at the singular centre itself. A ring adds no entry.
        ISS__add_tori_terminator(entries, torus_1, t1.centre, torus_2, t2_point(towards_centre), 1, circle,
                                 t2.centre + r1 * towards_centre);
    }
}
}  // namespace

int ISS__two_tori_perp(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage,
                       vector d, double l)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    const double inner_1 = t1.major - t1.minor, inner_2 = t2.major - t2.minor;
    const double outer_1 = t1.major + t1.minor, outer_2 = t2.major + t2.minor;
    const int shape_1 = ISS__torus_shape(torus_1), shape_2 = ISS__torus_shape(torus_2);
    const bool square_1 = across(d, t1.axis), square_2 = across(d, t2.axis);

    // The distance alone does not put the second centre on the spine circle; the line of centres
    // must also lie in the equatorial plane of T1.
    if (ISS__within_linear(l - t1.major) && square_1) {
        // The second centre lies on the spine circle of the first torus.
        if (!square_2) return ISS__two_tori_general(lists, stack, torus_1, torus_2, b, storage);
        // With r1 2, a T2 of major 4 and minor 2 has an inner equator of radius 2 and surrounds
        // the tube. Major 1.5 and minor 0.5 give an outer equator of radius 2, so that T2 fits
        // inside the tube.
        if (ISS__within_linear(t1.minor - inner_2))
            return ISS__two_tori_inner_equator(lists, stack, torus_1, torus_2, b, storage, d, l, inner_1, inner_2,
                                               shape_1, shape_2);
        if (ISS__within_linear(t1.minor - outer_2))
            return ISS__two_tori_outer_equator(lists, stack, torus_1, torus_2, b, storage, d, outer_1, outer_2,
                                               shape_1);
        return ISS__two_tori_general(lists, stack, torus_1, torus_2, b, storage);
    }
    if (ISS__within_linear(l - t2.major) && square_2) {
        if (!square_1) return ISS__two_tori_general(lists, stack, torus_1, torus_2, b, storage);
        // Stays negative when neither equator fits. The general method then gets the tori in the
        // caller's own order, so its results must not be unswapped.
        int code = -1;
        if (ISS__within_linear(t2.minor - inner_1))
            code = ISS__two_tori_inner_equator(lists, stack, torus_2, torus_1, b, storage, -1.0 * d, l, inner_2,
                                               inner_1, shape_2, shape_1);
        else if (ISS__within_linear(t2.minor - outer_1))
            code = ISS__two_tori_outer_equator(lists, stack, torus_2, torus_1, b, storage, -1.0 * d, outer_2,
                                               outer_1, shape_2);
        if (code < 0) return ISS__two_tori_general(lists, stack, torus_1, torus_2, b, storage);
        // Needed for all that the exchanged call produced, including what the general method added
        // from within it.
        ISS_unswap_results(lists, stack);
        return code;
    }
    return ISS__two_tori_general(lists, stack, torus_1, torus_2, b, storage);
}

int ISS__two_tori_inner_equator(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage,
                                vector d, double l, double inner_1, double inner_2, int shape_1, int)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    node* circle = ISS__new_circle(t2.centre, t2.axis, t1.minor, storage);
    ISS_tori_terminators entries{};
    singular_points_of_first(&entries, torus_1, torus_2, circle, shape_1, -1.0 * d,
                             [&](vector w) { return t2.centre + inner_2 * w; });

    const double e = l - t2.major;
    ISS_given_data* known = nullptr;
    // Majors 5 and 5 with l 5 and minors 2 and 3 give inner equators of 3 and 2, each equal to the
    // other torus's minor radius. The circles cross at c1 + 3d = c2 - 2d.
    if (ISS__within_linear(e)) {
        // The first centre lies on the spine of the second as well: the
        // inner equator of the first torus is a second common circle.
        node* second = ISS__new_circle(t1.centre, t1.axis, t2.minor, storage);
        const vector at_1 = t1.centre + inner_1 * d, at_2 = t2.centre - inner_2 * d;
        const vector middle = 0.5 * (at_1 + at_2);
        ISS__add_tori_terminator(&entries, torus_1, at_1, torus_2, at_2, 0, circle, middle);
        // The meeting point lies on both circles. The entry made above carries its place on the
        // first one, so the second needs a cvec of its own, attached before that circle is
        // appended.
        cvec* on_second = QCU_new_cvec(second, middle, NULL_DOUBLE);
        ISS_attach_extra(1, 1, &on_second, second);
        ISS__store_tori_circle(lists, stack, &entries, circle);
        ISS_append_results(lists, second);
        return ISS_code_curves;
    }
    // Other branches cross the circle only when the major radius of T2 exceeds l. Otherwise the
    // record stays null and the circle is the whole answer.
    if (e < 0.0) {
        known = ISS__new_known_terminators(0, 4);
        const int first = entries.count;
        // On failure the count is not raised, so half-made slots are ignored and the circle is
        // stored with its singular points alone. The general method still runs, with a record not
        // marked complete.
        if (ISS__two_tori_inner_tangents(known, entries.svecs_1, entries.svecs_2, entries.cvecs, first, torus_1,
                                         torus_2, circle)) {
            entries.sides[first] = entries.sides[first + 1] = 0;
            entries.count += 2;
        }
    }
    ISS__store_tori_circle(lists, stack, &entries, circle);
    if (known == nullptr) return ISS_code_curves;
    return ISS__handlers_general(lists, stack, torus_1, torus_2, b, known, storage);
}

bool ISS__two_tori_inner_tangents(ISS_given_data* known, svec** svecs_1, svec** svecs_2, cvec** cvecs, int first,
                                  node* torus_1, node* torus_2, node* circle)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    // Here the surfaces curve equally across the circle: cos(alpha) / (R1 + r1 cos(alpha)) = -1 /
    // r2, which gives cos(alpha) = -R1 / (r1 + r2). Since r1 + r2 is the major radius of T2 and
    // the caller has R1 below it, the argument stays above -1. Majors 5 and 8 give -5/8.
    const double alpha = AGA_acos(-t1.major / (t1.minor + t2.minor));
    const vector w = MAT_normalise(t2.centre - t1.centre);
    // The angle about the axis of T1 at which its tube circle is the common one.
    const double u1 = std::atan2(dot(t1.y_axis, w), dot(t1.x_axis, w));
    for (int i = 0; i < 2; ++i) {
        const int k = first + i;
        svecs_1[k] = QCU_new_svec(torus_1, null_vector, NULL_DOUBLE, NULL_DOUBLE);
        svecs_2[k] = QCU_new_svec(torus_2, null_vector, NULL_DOUBLE, NULL_DOUBLE);
        bool made = QSU_svec_at_parms(svecs_1[k], nullptr, 0, 0, u1, i == 0 ? alpha : -alpha, torus_1, false,
                                      false) == 0;
        if (made) {
            const vector wp = MAT_normalise(svecs_1[k]->pvec - t2.centre);
            const double u2 = std::atan2(dot(t2.y_axis, wp), dot(t2.x_axis, wp));
            // A tube angle of pi is the inner equator of T2, so only the angle about its axis has
            // to be found from the T1 point.
            made = QSU_svec_at_parms(svecs_2[k], nullptr, 0, 0, u2, ISS_tori_pi, torus_2, false, false) == 0;
        }
        if (!made) {
            ERR_report(module_name, file_label, "ISS__two_tori_inner_tangents", ERR_warning, 0,
                       "Failure getting tangent singularities on torus");
            return false;
        }
        cvecs[k] = QCU_new_cvec(circle, 0.5 * (svecs_1[k]->pvec + svecs_2[k]->pvec), NULL_DOUBLE);
    }
    // The points are valid even when the search does not record every branch, so true is returned
    // either way and only the completeness mark depends on it.
    if (ISS__tangent_hvecs(&known->known_terminators, t2.axis, NULL_DOUBLE, t1.major, &svecs_1[first],
                           &svecs_2[first], 2, 2) == 0)
        known->kind = 3;
    return true;
}

int ISS__two_tori_outer_equator(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage,
                                vector d, double outer_1, double, int shape_1)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    const double r1 = t1.minor, r2 = t2.minor;
    node* circle = ISS__new_circle(t2.centre, t2.axis, r1, storage);
    ISS_tori_terminators entries{};
    singular_points_of_first(&entries, torus_1, torus_2, circle, shape_1, MAT_normalise(t1.centre - t2.centre),
                             [&](vector w) { return t2.centre + r1 * w; });

    // A T2 with a positive major radius has a minor radius below r1 and curves more sharply than
    // T1 all along the circle, so nothing else crosses it. A lemon has a minor radius above r1 and
    // may be flat enough to cross.
    if (t2.major < 0.0) {
        // With R1 5 and r1 2 the outer equator of T1 has radius 7. A T2 of major -5 and minor 7
        // gives e = 0, and one of major -8 and minor 10 gives e = 3; both have an outer equator of
        // 2.
        const double e = r2 - outer_1;
        if (ISS__within_linear(e)) {
            // The outer equator of the first torus is a second common circle.
            node* second = ISS__new_circle(t1.centre, t1.axis, r2, storage);
            cvec* on_second[3]{};
            for (int i = 0; i < 2; ++i) {
                const vector pole = ISS__torus_pole(t2, i == 0 ? 1 : -1);
                // The poles of T2 bound its part of the second circle. In the example they are the
                // root of 24 from its centre, so their distance from c1 is the root of 25 + 24,
                // which is 7.
                const vector x = t1.centre + r2 * MAT_normalise(pole - t1.centre);
                ISS__add_tori_terminator(&entries, torus_1, x, torus_2, pole, 2, second, x);
                on_second[i] = entries.cvecs[entries.count - 1];
                // This cvec lies on the second circle. Clearing it keeps it out of the list
                // gathered for the first circle below, while the pair of svecs stays in the
                // entries.
                entries.cvecs[entries.count - 1] = nullptr;
            }
            ISS__add_tori_terminator(&entries, torus_1, t1.centre + outer_1 * d, torus_2,
                                     t2.centre + (t2.major + r2) * d, 0, circle, t2.centre + r1 * d);
            on_second[2] = QCU_new_cvec(second, t1.centre + r2 * d, NULL_DOUBLE);
            // The circle's own cvecs: the singular points of T1 and the
            // meeting point.
            cvec* on_first[ISS_tori_terminator_room]{};
            int k = 0;
            for (int i = 0; i < entries.count; ++i)
                if (entries.cvecs[i] != nullptr) on_first[k++] = entries.cvecs[i];
            // The pairs are appended once for both circles, and each circle then gets its own
            // cvecs: three for the second, two poles and the meeting point.
            ISS__append_pairs(&lists->terminator_points,
                              ISS_make_svec_pair_list(stack, entries.count, entries.svecs_1, entries.svecs_2,
                                                      entries.sides));
            ISS_attach_extra(1, k, on_first, circle);
            ISS_attach_extra(1, 3, on_second, second);
            ISS_append_results(lists, circle);
            ISS_append_results(lists, second);
            return ISS_code_curves;
        }
        if (e > 0.0) {
            ISS_given_data* known = ISS__new_known_terminators(0, 4);
            get_lemon_tang(known, entries.svecs_1, entries.svecs_2, entries.cvecs, entries.sides, &entries.count,
                           torus_1, torus_2, circle, d);
            if (entries.count > 0)
                ISS__append_pairs(&lists->terminator_points,
                                  ISS_make_svec_pair_list(stack, entries.count, entries.svecs_1, entries.svecs_2,
                                                          entries.sides));
            // The cvecs were attached inside get_lemon_tang, so only the pairs and the circle
            // itself remain to be handed over.
            ISS_append_results(lists, circle);
            return ISS__handlers_general(lists, stack, torus_1, torus_2, b, known, storage);
        }
    }
    ISS__store_tori_circle(lists, stack, &entries, circle);
    return ISS_code_curves;
}

void get_lemon_tang(ISS_given_data* known, svec** svecs_1, svec** svecs_2, cvec** cvecs, int* sides, int* count,
                    node* torus_1, node* torus_2, node* circle, vector d)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    // Equal curvature across the circle gives cos(alpha) = R1 / (r2 - r1), and r2 - r1 is -R2
    // because r1 is the outer equator of the lemon. The caller's e > 0 means -R2 is greater than
    // R1, which keeps the argument below 1: majors 5 and -8 give 5/8.
    const double alpha = AGA_acos(-t1.major / t2.major);
    const double beta = std::atan2(dot(t1.y_axis, d), dot(t1.x_axis, d));
    const int start = *count;
    for (int i = 0; i < 2; ++i) {
        const int k = *count;
        const char* failure =
            i == 0 ? "Failure getting tangent singularities on lemon" : "Failure getting tangent singularities";
        svecs_1[k] = QCU_new_svec(torus_1, null_vector, NULL_DOUBLE, NULL_DOUBLE);
        svecs_2[k] = QCU_new_svec(torus_2, null_vector, NULL_DOUBLE, NULL_DOUBLE);
        bool made = QSU_svec_at_parms(svecs_1[k], nullptr, 0, 0, beta, i == 0 ? alpha : -alpha, torus_1, false,
                                      false) == 0;
        if (made) {
            REL_su_est_s estimate{};
            // The T2 point is found by relaxing the T1 point onto the lemon, not from angles.
            REL_est_parms_on_surface(&estimate, torus_2, svecs_1[k]->pvec, 0, NULL_DOUBLE);
            int status = -1;
            made = REL_to_surface(svecs_2[k], &status, REL_orthogonal, &estimate) && status == 0;
        }
        if (!made) {
            ERR_report(module_name, file_label, "get_lemon_tang", ERR_severe, 0, failure);
            // The count has not moved, so the next pass reuses this slot and can still make its
            // own point.
            continue;
        }
        sides[k] = 0;
        cvec on_circle{};
        if (!relax_onto_circle(&on_circle, circle, svecs_1[k]->pvec)) {
            ERR_report(module_name, file_label, "get_lemon_tang", ERR_severe, 0,
                       "Failure getting tangent singularities on circle");
            continue;
        }
        cvecs[k] = QCU_new_cvec(circle, on_circle.pvec, on_circle.t);
        *count = k + 1;
    }
    // The search takes a pair, so it runs only when both points were made. With one or none the
    // record is not marked complete.
    if (*count == start + 2 && ISS__tangent_hvecs(&known->known_terminators, t2.axis, NULL_DOUBLE, t2.minor,
                                                   &svecs_1[start], &svecs_2[start], 2, 2) == 0)
        known->kind = 3;
    // Covers all entries from slot 0, so singular points the caller had already collected are
    // attached along with the new ones.
    ISS_attach_extra(1, *count, cvecs, circle);
}
