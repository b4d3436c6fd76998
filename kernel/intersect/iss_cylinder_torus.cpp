// A cylinder against a torus (cylinder first), sorted by the angle between
// their axes. Parallel axes give circles about a common axis or touching
// points; perpendicular axes give touching points, a shared tube circle
// when the cylinder's axis touches the spine circle and the cylinder has
// the tube's radius, or a touching point of the cylinder with a tube circle
// whose branches are worked out for the general method. Oblique axes and
// every configuration without a closed form go to the general method with
// the singular points of both surfaces.
//
// Invariants: the construction circles and plane of the touching analysis
// are temporary and deleted on every way out; the record says its
// terminators are complete only when the branch searches recorded them
// all; every record lives in the current work frame.
#include "kernel/intersect/iss_tori.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* perp_file_label = "ISS_CYLINDER_TORUS_PERP";

struct cylinder_data {
    vector root;
    vector axis;
    double radius;
};

cylinder_data cylinder_of(node* cylinder)
{
    const auto* c = reinterpret_cast<CYLINDER_s*>(cylinder);
    return {c->pvec, c->axis, c->radius};
}

double length_of(vector v) { return std::sqrt(dot(v, v)); }

int sign_within_linear(double x) { return ISS__tolerant_sign(x); }

// The fields start from their default values, so the branch searches fill a record with nothing
// left over from the allocation. The caller does not free it.
ISS_terminator* new_terminator()
{
    auto* t = static_cast<ISS_terminator*>(DS_alloc(int(sizeof(ISS_terminator)), 2, nullptr));
    *t = ISS_terminator{};
    return t;
}

// The conic of the intersection at the point is a point or nothing.
bool isolated_conic(svec* on_1, svec* on_2)
{
    hvec at{};
    ISS__hvec_from_svecs(&at, on_1, on_2);
    QSU_conic conic{};
    QSU_conic_frame frame{};
    QSU_conic_values values{};
    const QSU_intersection_conic_args request{&conic, &frame, &values, on_1->surface, on_2->surface, at,
                                              {false, false}};
    // A failed conic counts as "not isolated", so the caller goes on to search for branches
    // instead of dropping them.
    if (!QSU_intersection_conic(request)) return false;
    int second_code = 0;
    return QSU_classify_conic(&second_code, &conic, 0) == 4;
}

// A whole circle bounded by two new cvecs at its start.
bounded_curve whole_circle(node* circle)
{
    cvec* start = QCU_new_cvec(circle, null_vector, NULL_DOUBLE);
    cvec* end = QCU_new_cvec(circle, null_vector, NULL_DOUBLE);
    return CNS_bound_whole_curve(start, end, circle);
}
}  // namespace

// The two closest points set up every case: q lies on the torus's axis, p on the cylinder's, and d
// runs from q to p, so later directions n point away from the torus's axis. The sorting calls
// share these values, and swapping p and q would turn every touching point to the wrong side.
int ISS__cylinder_torus(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* torus, box b, int storage)
{
    const cylinder_data c = cylinder_of(cylinder);
    const ISS_torus_data t = ISS__torus_data(torus);
    vector q{}, p{};
    MAT_closest_points_on_lines(q, p, t.centre, t.axis, c.root, c.axis);
    const vector d = p - q;
    const double delta = length_of(d);
    const bool meet = delta <= RES_linear();
    // The cosine of the angle between the axes is multiplied by the radius, so the test is made on
    // a length: an axis counts as perpendicular when its lean moves a point one radius along it by
    // no more than the linear tolerance.
    if (ISS__within_linear(dot(c.axis, t.axis) * c.radius))
        return ISS__cylinder_torus_perp(lists, stack, cylinder, torus, b, storage, p, q, d, delta, meet);
    if (ISS__directions_parallel(c.axis, t.axis))
        return ISS__cylinder_torus_parallel(lists, stack, cylinder, torus, b, storage, meet, d, delta, p);
    return ISS__cylinder_torus_general(lists, stack, cylinder, torus, b, storage, false);
}

// Starts a fresh record, lets ISS__process_sings add the singular points, then sets its kind. Kind
// 3 needs both a recorded terminator and the caller's keep; otherwise it is 4, even if terminators
// were found.
void ISS__cylinder_torus_sings(ISS_lists* lists, ISS_given_data** record, ISS_stack* stack, node* cylinder,
                               node* torus, box b, int storage, bool keep)
{
    ISS_given_data* known = ISS__new_known_terminators(0, 4);
    ISS__process_sings(lists, known, stack, cylinder, torus, b, storage);
    known->kind = known->known_terminators != nullptr && keep ? 3 : 4;
    *record = known;
}

// The common way into the general method. The oblique case and the perpendicular cases with
// meeting axes pass keep as false; the parallel case and the perpendicular cases with separate
// axes pass true.
int ISS__cylinder_torus_general(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* torus, box b, int storage,
                                bool keep)
{
    ISS_given_data* known = nullptr;
    ISS__cylinder_torus_sings(lists, &known, stack, cylinder, torus, b, storage, keep);
    return ISS__handlers_general(lists, stack, cylinder, torus, b, known, storage);
}

// With a common axis the problem reduces to comparing r with the torus's outer radius R + rho and
// inner radius R - rho. With separate axes, delta is added to the comparison and contact takes
// place along n.
int ISS__cylinder_torus_parallel(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* torus, box b,
                                 int storage, bool meet, vector d, double delta, vector p)
{
    const cylinder_data c = cylinder_of(cylinder);
    const ISS_torus_data t = ISS__torus_data(torus);
    const double r = c.radius, R = t.major, rho = t.minor;
    if (meet) {
        // With R = 5 and rho = 2 the torus spans radii 3 to 7: r = 7 or r = 3 touches it along one
        // circle, r = 8 encloses it, r = 2 passes through the hole, and anything between cuts two
        // circles.
        const double g = R + rho - r;
        bool tangent = ISS__within_linear(g);
        if (!tangent) {
            if (g < 0.0) return ISS_code_none;
            const double g2 = R - rho - r;
            tangent = ISS__within_linear(g2);
            if (!tangent) {
                if (g2 > 0.0) return ISS_code_none;
                // Both tangent radii have been ruled out by now, so r lies strictly between them
                // and the root's argument is positive. For R = 5, rho = 2, r = 4 it gives h =
                // sqrt(4 - 1), about 1.73. The two circles get opposite axes, the upper one
                // against the torus's axis.
                const double h = std::sqrt(rho * rho - (R - r) * (R - r));
                ISS_append_results(lists, ISS__new_circle(t.centre + h * t.axis, -1.0 * t.axis, r, storage));
                ISS_append_results(lists, ISS__new_circle(t.centre - h * t.axis, t.axis, r, storage));
                return ISS_code_curves;
            }
        }
        // Either tangent case ends here: the circle lies in the torus's mid-plane with the
        // cylinder's radius, and its extra record of kind 1 carries no marks.
        node* circle = ISS__new_circle(t.centre, c.axis, r, storage);
        ISS_attach_extra(1, 0, nullptr, circle);
        ISS_append_results(lists, circle);
        return ISS_code_curves;
    }
    const vector n = (1.0 / delta) * d;
    // Contact from outside happens at delta = r + R + rho. The point on the cylinder is p - r n,
    // on the side facing the torus, and it meets the torus's point only if p is level with the
    // torus's centre.
    const double g = delta - r - R - rho;
    if (ISS__within_linear(g)) {
        lists->isolated_points = ISS__point_pair(stack, cylinder, p - r * n, torus, t.centre + (R + rho) * n, 0);
        return ISS_code_points;
    }
    if (g > 0.0) return ISS_code_none;
    // Contact inside the hole happens when the far side of the cylinder reaches the inner radius,
    // delta + r = R - rho. With R = 10, rho = 2 and r = 3 this is delta = 5, as 5 + 3 = 8.
    const double g3 = delta + r - R + rho;
    if (ISS__within_linear(g3)) {
        lists->isolated_points = ISS__point_pair(stack, cylinder, p + r * n, torus, t.centre + (R - rho) * n, 0);
        return ISS_code_points;
    }
    // The cylinder reaches past the inner radius. A cylinder wide enough to surround the torus
    // also arrives here, and the general method decides.
    if (g3 > 0.0) return ISS__cylinder_torus_general(lists, stack, cylinder, torus, b, storage, true);
    return ISS_code_none;
}

// Splits on whether the axes meet. If they do, the gap is measured along the torus's axis from its
// centre; if not, it is measured along n, the common perpendicular, which lies in the torus's
// mid-plane.
int ISS__cylinder_torus_perp(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* torus, box b, int storage,
                             vector p, vector q, vector d, double delta, bool meet)
{
    const cylinder_data c = cylinder_of(cylinder);
    const ISS_torus_data t = ISS__torus_data(torus);
    const double r = c.radius, R = t.major, rho = t.minor;
    const vector o = t.centre;
    if (meet) {
        const double dist = length_of(o - p);
        // If the axes cross at the torus's centre, p - o has no direction. That does no harm,
        // since n is used only once a gap test has shown dist to be about rho + r or h + r.
        const vector n = MAT_normalise(p - o);
        const double g = dist - rho - r;
        if (g > RES_linear()) return ISS_code_none;
        if (ISS__within_linear(g)) {
            if (rho < 0.0) return ISS_code_none;
            // A ring torus is highest along a circle of radius R at height rho. A cylinder resting
            // on it crosses that circle at two opposite places, R along the cylinder's axis either
            // way, hence two pairs.
            lists->isolated_points =
                ISS__point_pair(stack, cylinder, p + R * c.axis - r * n, torus, o + R * c.axis + rho * n, 0);
            ISS__append_pairs(&lists->isolated_points, ISS__point_pair(stack, cylinder, p - R * c.axis - r * n, torus,
                                                                       o - R * c.axis + rho * n, 0));
            return ISS_code_points;
        }
        if (R >= 0.0) return ISS__cylinder_torus_general(lists, stack, cylinder, torus, b, storage, false);
        // For negative R the surface ends in poles on its axis at height h. With R = -3 and rho =
        // 5, h is 4, so a cylinder of radius 2 touches the pole when dist is 6.
        const double h = std::sqrt(rho * rho - R * R);
        const double g2 = dist - h - r;
        if (ISS__within_linear(g2)) {
            // The pair is marked 2 because the torus's point is a pole; ordinary surface points
            // are marked 0 throughout.
            lists->isolated_points = ISS__point_pair(stack, cylinder, p - r * n, torus, o + h * n, 2);
            return ISS_code_points;
        }
        if (g2 > 0.0) return ISS_code_none;
        return ISS__cylinder_torus_general(lists, stack, cylinder, torus, b, storage, false);
    }
    const vector n = (1.0 / delta) * d;
    const vector centre_gap = ISS__snapped(o - q);
    const double across = dot(ISS__snapped(n), ISS__snapped(c.axis));
    const double g = delta - R - rho - r;
    if (dot(centre_gap, centre_gap) <= RES_linear_squared() && across * across <= RES_angular_squared()) {
        // The cylinder's axis lies in the torus's mid-plane.
        if (g > RES_linear()) return ISS_code_none;
        if (ISS__within_linear(g)) {
            lists->isolated_points = ISS__point_pair(stack, cylinder, p - r * n, torus, o + (R + rho) * n, 0);
            return ISS_code_points;
        }
        // The tube circle is shared only if both equalities hold. The absolute value lets a torus
        // with negative R qualify too.
        if (ISS__within_linear(delta - std::fabs(R)) && ISS__within_linear(rho - r))
            return ISS__cylinder_on_torus_spine(lists, stack, cylinder, torus, b, storage, p, n);
        return ISS__cylinder_torus_general(lists, stack, cylinder, torus, b, storage, true);
    }
    // Away from the mid-plane, g > 0 still proves separation: no point of the cylinder is nearer
    // to the torus's axis than delta - r, and the torus reaches no farther than R + rho.
    if (g > RES_linear()) return ISS_code_none;
    // Here the cylinder's section lies between the two tube circles, clear of both, so there is no
    // touching point to look for. With R = 10, rho = 2, r = 3 and delta = 4, 1 is left over.
    if (R - rho - delta - r > RES_linear())
        return ISS__cylinder_torus_general(lists, stack, cylinder, torus, b, storage, true);
    return tangent_intersection(lists, stack, cylinder, torus, p, n, b, storage);
}

// Adds the shared tube circle to the results, with terminators where other branches meet it, and
// then leaves the remaining curves to the general method.
int ISS__cylinder_on_torus_spine(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* torus, box b,
                                 int storage, vector p, vector n)
{
    const cylinder_data c = cylinder_of(cylinder);
    const ISS_torus_data t = ISS__torus_data(torus);
    const double r = c.radius, R = t.major, rho = t.minor;
    node* circle = ISS__new_circle(p, c.axis, rho, storage);
    svec* on_cylinder[4]{};
    svec* on_torus[4]{};
    int sides[4]{};
    cvec* marks[4]{};
    int count = 0;
    // Keeps the four arrays in step, one entry per call. Four places are enough: at most two poles
    // and two crossing points are added.
    auto add = [&](vector at_cylinder, vector at_torus, int side, vector mark) {
        on_cylinder[count] = QCU_new_svec(cylinder, at_cylinder, NULL_DOUBLE, NULL_DOUBLE);
        on_torus[count] = QCU_new_svec(torus, at_torus, NULL_DOUBLE, NULL_DOUBLE);
        sides[count] = side;
        marks[count] = QCU_new_cvec(circle, mark, NULL_DOUBLE);
        ++count;
    };
    const double k = R - rho;
    const bool lemon_ends = k < -RES_linear() && R <= 0.0;
    if (ISS__within_linear(k)) {
        // With R equal to rho the two poles fall together at the torus's centre, which is p - r n
        // because delta, R and r all agree here.
        const vector x0 = p - r * n;
        add(x0, x0, 2, x0);
    } else if (k < -RES_linear()) {
        for (int sign : {1, -1}) {
            const vector z = ISS__torus_pole(t, sign);
            // The pole lies on the tube circle. For R = 3 and rho = 5 it is 4 above the centre and
            // 3 across from p, so 5 away. The cylinder's point is taken in the same direction at
            // distance r.
            const vector x = p + r * MAT_normalise(z - p);
            add(x, z, 2, x);
        }
    }
    ISS_given_data* known = nullptr;
    if (!lemon_ends) {
        // Where the tube circle crosses the rest of the intersection.
        const int first = count;
        for (int sign : {1, -1}) {
            const vector at_cylinder = p + (sign * r) * t.axis, at_torus = p + (sign * rho) * t.axis;
            // r and rho agree only within tolerance, so the mark on the circle is placed halfway
            // between the two surface points.
            add(at_cylinder, at_torus, 0, 0.5 * (at_cylinder + at_torus));
        }
        known = ISS__new_known_terminators(0, 4);
        // Kind 3 is set only when the search for both points returns 0; otherwise the record keeps
        // kind 4 and the terminators are not taken as complete.
        if (ISS__tangent_hvecs(&known->known_terminators, c.axis, NULL_DOUBLE, R, &on_cylinder[first],
                               &on_torus[first], 2, 2) == 0)
            known->kind = 3;
    }
    ISS__append_pairs(&lists->terminator_points, ISS_make_svec_pair_list(stack, count, on_cylinder, on_torus, sides));
    ISS_attach_extra(1, count, marks, circle);
    ISS_append_results(lists, circle);
    // No record was made for a torus with R not above zero: the circle is then the whole answer
    // and the general method is not run.
    if (known == nullptr) return ISS_code_curves;
    return ISS__handlers_general(lists, stack, cylinder, torus, b, known, storage);
}

// Counts the tube circles that k0 touches and tells which. A side of 0 means both or neither, so
// it must be read together with the count. A result is meaningful only for a circle that was
// counted, since it may be partly filled when the test fails.
int ISS__touching_tube_circles(ICC_result* with_minus, ICC_result* with_plus, bounded_curve k0, bounded_curve k_plus,
                               bounded_curve k_minus, node* plane, int* side, node* torus)
{
    auto touched = [&](ICC_result* result, bounded_curve tube) {
        *result = ICC_result{};
        if (ICC_intersect_bcurves(result, k0, tube, plane, null_box, nullptr) != 1) return false;
        // Two or more contacts mean that the circles cross, which is not a touch.
        if (result->next != nullptr || result->cvec_1 == nullptr) return false;
        // When the torus crosses its own axis, part of a tube circle is not on the surface, so the
        // contact point is checked against the torus itself.
        svec on{};
        return COI_pvec_surface(&on, result->cvec_1->pvec, torus);
    };
    int count = 0;
    *side = 0;
    if (touched(with_minus, k_minus)) {
        *side = -1;
        count = 1;
    }
    if (touched(with_plus, k_plus)) {
        *side = count == 1 ? 0 : 1;
        ++count;
    }
    return count;
}

// Works in the plane through p square to the cylinder's axis, where the cylinder is a circle and
// the torus is two tube circles. A touch there becomes an isolated point or a terminator from
// which the general method starts.
int tangent_intersection(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* torus, vector p, vector n, box b,
                         int storage)
{
    const cylinder_data c = cylinder_of(cylinder);
    const ISS_torus_data t = ISS__torus_data(torus);
    const double r = c.radius, R = t.major, rho = t.minor;
    const double linear = RES_linear();
    // The meridian plane of the torus through P and its three circles:
    // construction geometry, temporary whatever the node class.
    const vector centre_plus = t.centre + R * n, centre_minus = t.centre - R * n;
    // These nodes must outlive both ICC results, whose cvecs lie on the circles. The points kept
    // later are new svecs on the cylinder and torus, so they do not depend on them.
    CNS_temporary_geometry k0_node(GDS_create_circle(p, c.axis, r, DS_temporary, null_vector));
    CNS_temporary_geometry plus_node(GDS_create_circle(centre_plus, c.axis, rho, DS_temporary, null_vector));
    CNS_temporary_geometry minus_node(GDS_create_circle(centre_minus, c.axis, rho, DS_temporary, null_vector));
    CNS_temporary_geometry plane_node(GDS_create_plane(p, c.axis, DS_temporary, null_vector));
    const bool ring = R - rho > linear;

    ICC_result with_minus{}, with_plus{};
    int side = 0;
    const int count =
        ISS__touching_tube_circles(&with_minus, &with_plus, whole_circle(k0_node.get()), whole_circle(plus_node.get()),
                                   whole_circle(minus_node.get()), plane_node.get(), &side, torus);
    if (count == 0) return ISS__cylinder_torus_general(lists, stack, cylinder, torus, b, storage, true);
    if (count > 2) {
        ERR_report(module_name, perp_file_label, "tangent_intersection", ERR_mild_internal, 0,
                   "unknown type for switch statement");
        return ISS_code_failure;
    }

    // The primary touching point: on the only touched circle, or on the
    // one whose centre lies farther from P (K- on a tie).
    bool primary_minus = side == -1;
    if (side == 0) primary_minus = length_of(centre_minus - p) >= length_of(centre_plus - p);
    const ICC_result& primary = primary_minus ? with_minus : with_plus;
    const ICC_result& secondary = primary_minus ? with_plus : with_minus;
    const vector primary_centre = primary_minus ? centre_minus : centre_plus;
    const vector other_centre = primary_minus ? centre_plus : centre_minus;
    const double dp = length_of(primary_centre - p), d_other = length_of(other_centre - p);
    // w runs along the line of the two tube centres. The signs cancel when p projects between the
    // centres: with R = 5 and delta = 2 they lie at 3 and -7 from it, while delta = 7 gives -2 and
    // -12, which makes apart true. The direction of w does not matter.
    const vector w = cross(c.axis, t.axis);
    const int sigma_p = sign_within_linear(dot(primary_centre - p, w));
    const int sigma_o = sign_within_linear(dot(other_centre - p, w));
    const bool apart = sigma_p + sigma_o != 0;
    // Tells outside contact from inside contact. With r = 2 and rho = 1, circles touching from
    // outside have centres 3 apart, more than the larger radius; touching from inside they are 1
    // apart.
    const bool far = dp - std::max(r, rho) > linear;
    bool isolated = false;
    bool second_point = false;
    if (count == 1)
        isolated = (far && dp < d_other && apart) || (!far && dp > d_other) || (-rho < R && R < 0.0 && rho < r);
    else
        second_point = !apart;

    // The first cvec lies on the cylinder's section and the second on the tube circle, following
    // the order of the curves given to the intersection, so each goes to its own surface.
    const vector at = primary.cvec_1->pvec;
    svec* on_cylinder = QCU_new_svec(cylinder, at, NULL_DOUBLE, NULL_DOUBLE);
    svec* on_torus = QCU_new_svec(torus, primary.cvec_2->pvec, NULL_DOUBLE, NULL_DOUBLE);
    const int ordinary = 0;
    ISS_svec_pair* pair = ISS_make_svec_pair_list(stack, 1, &on_cylinder, &on_torus, &ordinary);
    if (isolated) {
        lists->isolated_points = pair;
        return ISS_code_points;
    }
    ISS_given_data* known = ISS__new_known_terminators(0, 4);
    lists->terminator_points = pair;
    if (!far && dp + 2.0 * rho <= d_other && !apart)
        return ISS__handlers_general(lists, stack, cylinder, torus, b, known, storage);

    // A ring torus has no poles, so singular points are looked for only when R does not exceed rho
    // by more than the tolerance.
    if (!ring) ISS__process_sings(lists, known, stack, cylinder, torus, b, storage);
    if (!isolated_conic(on_cylinder, on_torus)) {
        // The cylinder is a cone of vanishing half angle along its axis,
        // both ways.
        const vector m = MAT_normalise(at - p);
        ISS_terminator* along = new_terminator();
        ISS_terminator* against = new_terminator();
        const int found_along = ISS_apex_branch_hvecs(along, on_cylinder, on_torus, 1.0, RES_angular(), c.axis, m);
        const int found_against =
            ISS_apex_branch_hvecs(against, on_cylinder, on_torus, 1.0, RES_angular(), -1.0 * c.axis, m);
        // Exactly one branch is needed each way along the cylinder's axis. Both are then merged
        // into one terminator at the touching point, and only then does the record get kind 3.
        if (found_along == 1 && found_against == 1) {
            ISS_add_terminator_to_list(&known->known_terminators, ISS_merge_terminator_hvecs(along, along, against));
            known->kind = 3;
        } else {
            ERR_report(module_name, perp_file_label, "tangent_intersection", ERR_mild_internal, 0,
                       "hvecs not converged\nhvec1 $d\nhvec2 $d", found_along, found_against);
            known->kind = 4;
        }
    }
    if (second_point && secondary.cvec_1 != nullptr) {
        svec* second_cylinder = QCU_new_svec(cylinder, secondary.cvec_1->pvec, NULL_DOUBLE, NULL_DOUBLE);
        svec* second_torus = QCU_new_svec(torus, secondary.cvec_2->pvec, NULL_DOUBLE, NULL_DOUBLE);
        ISS__append_pairs(&lists->terminator_points,
                          ISS_make_svec_pair_list(stack, 1, &second_cylinder, &second_torus, &ordinary));
        // No branches were searched at the second point, so the record goes back to kind 4 even if
        // the first point was fully worked out.
        known->kind = 4;
    }
    return ISS__handlers_general(lists, stack, cylinder, torus, b, known, storage);
}
