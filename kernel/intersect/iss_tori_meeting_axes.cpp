// Two tori whose axes meet with the centres apart. When the spine circles
// meet at a point of the plane of the axes and the tube radii agree, the
// tube circle there lies on both tori, which touch all along it. The circle
// is made with the singular points of either torus on it and the two
// tangent singularities where another branch crosses it; the branches
// leaving those go to the general method. The spine directions, the angle
// terms and the tangent singularities serve the pipe pairs as well.
//
// Invariants: the branch search runs only on two tangent singularities that
// were both made, and the record says its terminators are complete (state
// 3) only when that search recorded them all; a circle that is not stored
// is deleted; every record lives in the current work frame.
#include "kernel/intersect/iss_tori.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_TWO_TORI_INT_AXES";

// The sign of the dot product, 0 when its square is within the angular
// precision.
int dot_sign(vector a, vector b)
{
    const double p = dot(ISS__snapped(a), ISS__snapped(b));
    if (p * p <= RES_angular_squared()) return 0;
    return p > 0.0 ? 1 : -1;
}

bool within_linear_of(vector a, vector b) { return ISS__points_coincide(a, b, RES_linear()); }

// The entry whose T1 point lies at `point`, or -1.
int entry_at(const ISS_tori_terminators& entries, vector point)
{
    for (int i = 0; i < entries.count; ++i)
        if (within_linear_of(entries.svecs_1[i]->pvec, point)) return i;
    return -1;
}

// The singular points of either torus on the common circle C.
void singular_entries(ISS_tori_terminators* entries, node* torus_1, node* torus_2, node* circle, vector e1,
                      vector e2, vector p1)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    const int shape_1 = ISS__torus_shape(torus_1), shape_2 = ISS__torus_shape(torus_2);
    const vector p2 = t2.centre + std::fabs(t2.major) * e2;
    auto add = [&](vector at_1, vector at_2, int side) {
        ISS__add_tori_terminator_near(entries, torus_1, at_1, torus_2, at_2, side, circle);
    };
    auto add_horn_2 = [&] { add(p1 - t1.minor * e2, t2.centre, 2); };
    auto add_pole_2 = [&](vector pole) { add(p1 + t1.minor * MAT_normalise(pole - p1), pole, 2); };

    if (shape_1 == ISS_torus_ring) {
        if (shape_2 == ISS_torus_horn) add_horn_2();
        if (shape_2 == ISS_torus_spindle)
            for (int sign : {1, -1}) add_pole_2(ISS__torus_pole(t2, sign));
        return;
    }
    if (shape_1 == ISS_torus_horn) {
        add(t1.centre, p2 - t2.minor * e1, 1);
        if (shape_2 == ISS_torus_horn) add_horn_2();
        if (shape_2 == ISS_torus_spindle)
            for (int sign : {1, -1}) {
                const vector pole = ISS__torus_pole(t2, sign);
                if (within_linear_of(pole, t1.centre))
                    entries->sides[0] = 3;
                else
                    add_pole_2(pole);
            }
        return;
    }
    // A spindle T1: its poles that lie on T2.
    vector poles_1[2]{};
    for (int i = 0; i < 2; ++i) {
        poles_1[i] = ISS__torus_pole(t1, i == 0 ? 1 : -1);
        svec on_2{};
        if (COI_pvec_surface(&on_2, poles_1[i], torus_2)) add(poles_1[i], on_2.pvec, 1);
    }
    // The entry of T1's pole that `point` coincides with, else -1 (also when
    // that pole has no entry of its own).
    auto pole_entry = [&](vector point) {
        for (const vector& pole : poles_1)
            if (within_linear_of(point, pole)) {
                const int k = entry_at(*entries, pole);
                return k >= 0 ? k : -2;
            }
        return -1;
    };
    if (shape_2 == ISS_torus_horn) {
        const int k = pole_entry(t2.centre);
        if (k >= 0)
            entries->sides[k] = 3;
        else if (k == -1)
            add_horn_2();
        return;
    }
    if (shape_2 == ISS_torus_spindle)
        for (int sign : {1, -1}) {
            const vector pole = ISS__torus_pole(t2, sign);
            svec on_1{};
            if (!COI_pvec_surface(&on_1, pole, torus_1)) continue;
            const int k = pole_entry(pole);
            if (k >= 0)
                entries->sides[k] = 3;
            else if (k == -1)
                // On T1 the pole itself, on T2 the point found for it on T1
                // (the two lie within `RES_linear` of each other).
                ISS__add_tori_terminator_near(entries, torus_1, pole, torus_2, on_1.pvec, 2, circle);
        }
}

void delete_unstored(node* circle) { GDS_delete_node(circle); }
}  // namespace

void ISS__two_tori_spine_dirs(vector* e1, vector* e2, vector* n, double* sigma, node* torus_1, node* torus_2,
                              vector d)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    const int s1 = dot_sign(t1.axis, d), s2 = dot_sign(t2.axis, d);
    int k1 = 0, k2 = 0;
    if (s1 == -s2) {
        *sigma = -1.0;
        k1 = -s1;
        k2 = s2;
    } else {
        *sigma = 1.0;
        k1 = s1;
        k2 = -s2;
    }
    *n = cross(t1.axis, t2.axis);
    *e1 = k1 == 0 ? null_vector : double(k1) * MAT_normalise(cross(*n, t1.axis));
    *e2 = k2 == 0 ? null_vector : double(k2) * MAT_normalise(cross(t2.axis, *n));
}

void ISS__two_tori_axis_terms(double* a_term, double* b_term, node* torus_1, node* torus_2, vector n, vector e1,
                              double sigma)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    const vector w = MAT_normalise(cross(t1.axis, e1));
    *a_term = sigma * dot(w, n);
    *b_term = sigma * dot(t1.axis, t2.axis);
}

void ISS__two_tori_svecs(svec** svecs_1, svec** svecs_2, cvec** cvecs, int* sides, int* count, node* torus_1,
                         node* torus_2, node* circle, double a_term, double b_term, vector e1, vector e2,
                         double sigma)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    const double phi = std::atan2(b_term * t1.major - t2.major, a_term * t1.major);
    const double u1 = std::atan2(dot(t1.y_axis, e1), dot(t1.x_axis, e1));
    const double u2 = std::atan2(dot(t2.y_axis, e2), dot(t2.x_axis, e2));
    const double theta_2 = (std::atan2(a_term, b_term) + phi) * sigma;
    // Tube angles within one turn of 0: a horn torus is evaluated only for
    // angles up to a half turn either way.
    auto turn = [](double angle) { return std::remainder(angle, 2.0 * ISS_tori_pi); };
    const double angles[2][2] = {{turn(phi), turn(theta_2)},
                                 {turn(phi + ISS_tori_pi), turn(theta_2 + ISS_tori_pi)}};
    for (const auto& angle : angles) {
        const int k = *count;
        svecs_1[k] = QCU_new_svec(torus_1, null_vector, NULL_DOUBLE, NULL_DOUBLE);
        svecs_2[k] = QCU_new_svec(torus_2, null_vector, NULL_DOUBLE, NULL_DOUBLE);
        const bool on_1 = QSU_svec_at_parms(svecs_1[k], nullptr, 0, 0, u1, angle[0], torus_1, false, false) == 0;
        const bool on_2 =
            on_1 && QSU_svec_at_parms(svecs_2[k], nullptr, 0, 0, u2, angle[1], torus_2, false, false) == 0;
        if (!on_2) {
            ERR_report(module_name, file_label, "ISS__two_tori_svecs", ERR_warning, 0,
                       "Failure getting tangent singularities on torus");
            continue;
        }
        sides[k] = 0;
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, circle, svecs_1[k]->pvec);
        cvec relaxed{};
        int code = REL_cu_fail;
        if (!REL_to_curve(&relaxed, &code, REL_orthogonal, &estimate, 0) || code != REL_cu_converged_normally) {
            ERR_report(module_name, file_label, "ISS__two_tori_svecs", ERR_severe, 0,
                       "Failure getting tangent singularities on circle");
            continue;
        }
        cvecs[k] = QCU_new_cvec(circle, relaxed.pvec, relaxed.t);
        *count = k + 1;
    }
}

int ISS__two_tori_int_axes(ISS_lists* lists, ISS_stack* stack, node* torus_1, node* torus_2, box b, int storage,
                           vector d)
{
    const ISS_torus_data t1 = ISS__torus_data(torus_1), t2 = ISS__torus_data(torus_2);
    vector e1{}, e2{}, n{};
    double sigma = 1.0;
    ISS__two_tori_spine_dirs(&e1, &e2, &n, &sigma, torus_1, torus_2, d);
    const vector p1 = t1.centre + std::fabs(t1.major) * e1;
    const vector p2 = t2.centre + std::fabs(t2.major) * e2;
    if (!within_linear_of(p1, p2) || !ISS__within_linear(t1.minor - t2.minor))
        return ISS__two_tori_general(lists, stack, torus_1, torus_2, b, storage);

    double a_term = 0.0, b_term = 0.0;
    ISS__two_tori_axis_terms(&a_term, &b_term, torus_1, torus_2, n, e1, sigma);
    const vector n_hat = MAT_normalise(n);
    node* circle = ISS__new_circle(0.5 * (p1 + p2), n_hat, 0.5 * (t1.minor + t2.minor), storage);

    ISS_tori_terminators entries{};
    singular_entries(&entries, torus_1, torus_2, circle, e1, e2, p1);

    if (t1.major <= 0.0 || t2.major <= 0.0) {
        // A lemon: its poles are the only other points of the circle.
        switch (entries.count) {
        case 0:
            delete_unstored(circle);
            return ISS_code_none;
        case 1:
            lists->isolated_points =
                ISS_make_svec_pair_list(stack, 1, entries.svecs_1, entries.svecs_2, entries.sides);
            delete_unstored(circle);
            return ISS_code_points;
        case 2:
            ISS__store_tori_circle(lists, stack, &entries, circle);
            return ISS_code_curves;
        default:
            // Three or four singular points on the circle: no closed form.
            delete_unstored(circle);
            return ISS__two_tori_general(lists, stack, torus_1, torus_2, b, storage);
        }
    }

    const int before = entries.count;
    ISS__two_tori_svecs(entries.svecs_1, entries.svecs_2, entries.cvecs, entries.sides, &entries.count, torus_1,
                        torus_2, circle, a_term, b_term, e1, e2, sigma);
    ISS_given_data* known = ISS__new_known_terminators(0, 4);
    if (entries.count == before + 2) {
        const int first = entries.count - 2;
        const int found = ISS__tangent_hvecs(&known->known_terminators, n_hat, NULL_DOUBLE,
                                             std::min(t1.major, t2.major), &entries.svecs_1[first],
                                             &entries.svecs_2[first], 2, 2);
        if (found == 0) known->kind = 3;
    }
    ISS__store_tori_circle(lists, stack, &entries, circle);
    return ISS__handlers_general(lists, stack, torus_1, torus_2, b, known, storage);
}
