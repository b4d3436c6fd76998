// BSU_FORM: recognition of the simple forms of B-surface data.
//
// The form (planar, cylindrical, spun, ruled, swept or general) is read
// off the control net alone, except for one confirming evaluation of the
// spin test, and kept in the data's `surface_form`: recognition runs once,
// and the byte moves only from 1 (not yet known) to the recognised code,
// the data logged before the write when it is permanent. A direction whose
// knots turn out Bezier-structured has its knot type set to 5 on the way,
// logged likewise.
//
// A net is addressed as lines of points: the u-rows (the vertices (i, j)
// for one j) or the v-columns (for one i). Vertex (i, j) starts at value
// (i n_v + j) vertex_dim; rational points are divided by their weight.
#include "kernel/construct/bsu.h"

#include "kernel/base/err.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr unsigned char knot_type_bezier = 5;

// The lines of one direction of the net: `line_count` lines of
// `point_count` points each.
struct net_lines {
    const double* values;
    int dim;
    int n_v;
    bool along_u;  // lines are u-rows (points run in i)
    int line_count;
    int point_count;

    // The result is the stored, undivided data, weight included. With n_v = 4 and dim = 4, point 3
    // of u-row 2 is vertex (3, 2) and starts at value (3 * 4 + 2) * 4 = 56.
    const double* raw(int line, int k) const
    {
        const long i = along_u ? k : line, j = along_u ? line : k;
        return values + (i * n_v + j) * dim;
    }
    vector point(int line, int k) const
    {
        const double* p = raw(line, k);
        if (dim == 4) return {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
        return {p[0], p[1], p[2]};
    }
    double weight(int line, int k) const { return dim == 4 ? raw(line, k)[3] : 1.0; }
};

// Components below 1e-18 in size count as exactly zero, so rounding residue does not enter the
// lengths and cross products built on the result.
vector snapped(vector v)
{
    for (double* c : {&v.x, &v.y, &v.z})
        if (std::fabs(*c) < 1e-18) *c = 0.0;
    return v;
}

double length(vector v)
{
    v = snapped(v);
    return std::sqrt(dot(v, v));
}

// |a x b|^2 equals |a|^2 |b|^2 sin^2, so the squared sine is compared with the squared angular
// tolerance without a root or a division. Opposite vectors count as parallel, and so does a null
// vector with anything; callers that need a real direction must rule out null first.
bool parallel(vector a, vector b)
{
    const vector x = snapped(cross(a, b));
    return dot(x, x) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

// The flags are nested: `swept` is set only after `straight`, and `direction` is filled only with
// `swept`.
struct swept_result {
    bool straight = false;
    bool swept = false;
    vector direction = null_vector;
};

// Tests whether the lines are all straight with the same relative spacing of points (and of
// weights when rational), then whether their end-to-end chords are one and the same vector. A
// return before `straight` is set means neither holds; after it, only the sweep can still fail.
swept_result straight_and_swept(const net_lines& net, int degree)
{
    const double tol = RES_linear();
    swept_result out;
    const int L = net.line_count, N = net.point_count;
    if (L < 1 || N < 2) return out;
    bool equally_long = true;
    // Two points of degree 1 cannot bend, so the spacing and weight tests are skipped and the
    // chord comparison at the end alone decides the sweep.
    if (degree == 1 && N == 2) {
        out.straight = true;
    } else {
        std::vector<double> chord(L);
        int reference = 0;
        double running_max = 0.0;
        for (int j = 0; j < L; ++j) {
            chord[j] = length(net.point(j, N - 1) - net.point(j, 0));
            if (j > 0 && (chord[j] < running_max - tol || chord[j] > running_max + tol)) equally_long = false;
            running_max = std::max(running_max, chord[j]);
            if (chord[j] > chord[reference]) reference = j;
        }
        // When every line has coinciding ends there is no chord to divide by, so the function
        // stops before the profile is formed.
        if (chord[reference] <= tol) return out;
        // The profile holds each leg as a fraction of the chord. Reference points at 0, 1 and 4
        // along a line give 0.25 and 0.75, so a line with chord 8 must have legs 2 and 6.
        std::vector<double> profile(N, 0.0), weights(N, 1.0);
        for (int k = 1; k < N; ++k)
            profile[k] = length(net.point(reference, k) - net.point(reference, k - 1)) / chord[reference];
        // Dividing by the weight at one fixed index removes a common factor per line: 1, 2, 1 and
        // 3, 6, 3 both become 0.5, 1, 0.5. The heaviest point of the reference line gives that
        // index for all lines.
        int heaviest = 0;
        if (net.dim == 4) {
            for (int k = 1; k < N; ++k)
                if (net.weight(reference, k) > net.weight(reference, heaviest)) heaviest = k;
            for (int k = 0; k < N; ++k) weights[k] = net.weight(reference, k) / net.weight(reference, heaviest);
        }
        for (int j = 0; j < L; ++j) {
            if (net.dim == 4) {
                const double* a = net.raw(j, 0);
                const double* b = net.raw(j, N - 1);
                // This compares the undivided coordinates, not the points; a line whose undivided
                // ends coincide is excused from the weight pattern.
                if (length({b[0] - a[0], b[1] - a[1], b[2] - a[2]}) > tol)
                    for (int k = 0; k < N; ++k)
                        if (std::fabs(net.weight(j, k) / net.weight(j, heaviest) - weights[k]) > tol) return out;
            }
            // A line with coinciding ends, such as one collapsed to a point, has no chord to scale
            // by and is passed over.
            if (chord[j] <= tol) continue;
            const vector first_leg = net.point(j, 1) - net.point(j, 0);
            if (std::fabs(length(first_leg) / chord[j] - profile[1]) > tol) return out;
            vector previous = first_leg;
            for (int k = 2; k < N; ++k) {
                const vector leg = net.point(j, k) - net.point(j, k - 1);
                const double leg_length = length(leg);
                if (leg_length > tol) {
                    // After a repeated point the previous leg is null and would pass the parallel
                    // test with anything, so the first leg stands in for it.
                    const vector against = length(previous) > tol ? previous : first_leg;
                    if (!parallel(snapped(leg), snapped(against))) return out;
                    if (j != reference && std::fabs(leg_length / chord[j] - profile[k]) > tol) return out;
                }
                previous = leg;
            }
        }
        out.straight = true;
    }
    if (!equally_long) return out;
    const vector first = net.point(0, N - 1) - net.point(0, 0);
    // Equal lengths do not make equal vectors: chords (1, 0, 0) and (0, 1, 0) get past
    // `equally_long` and are turned down here.
    for (int j = 1; j < L; ++j)
        if (length(net.point(j, N - 1) - net.point(j, 0) - first) > tol) return out;
    out.swept = true;
    out.direction = MAT_normalise_scaled(first);
    return out;
}

struct spun_result {
    bool spun = false;
    bool one_centre = false;
    vector axis_point = null_vector;
    vector axis_direction = null_vector;
    double radius = NULL_DOUBLE;
};

// The knot of expanded index n of a direction, or null when the data does
// not reach it.
double expanded_knot(const KNOT_SET_s* knots, const KNOT_MULT_s* mults, int count, int n)
{
    if (knots == nullptr || mults == nullptr || n < 0) return NULL_DOUBLE;
    // The count is cut to the shorter of the two arrays, so a wrong count yields a null knot and
    // not a read past the end.
    count = std::min<long>({static_cast<long>(count), DS_variable_length(knots), DS_variable_length(mults)});
    int seen = 0;
    // The index is 0-based and counts repetitions. Knots 0, 1, 2 with multiplicities 3, 2, 3 give
    // 0 for n = 2, 1 for n = 3 and 4, and 2 for n = 5.
    for (int k = 0; k < count; ++k) {
        if (mults->mult[k] < 1) return NULL_DOUBLE;
        seen += mults->mult[k];
        if (n < seen) return knots->knots[k];
    }
    return NULL_DOUBLE;
}

// The natural interval of a direction: knots of expanded index degree and
// n_vertices.
interval natural_range(const NURBS_SURF_s* s, bool in_u)
{
    const KNOT_SET_s* knots = in_u ? s->u_knots : s->v_knots;
    const KNOT_MULT_s* mults = in_u ? s->u_knot_mult : s->v_knot_mult;
    const int count = in_u ? s->n_u_knots : s->n_v_knots;
    const int degree = in_u ? s->u_degree : s->v_degree;
    const int n = in_u ? s->n_u_vertices : s->n_v_vertices;
    // For those same knots at degree 2 there are 8 - 3 = 5 vertices, so indices 2 and 5 give the
    // interval 0 to 2. Either end can be null, which the users of the interval have to check.
    return {expanded_knot(knots, mults, count, degree), expanded_knot(knots, mults, count, n)};
}

bool evaluate(vector* point, const NURBS_SURF_s* s, double u, double v)
{
    // Null parameters come from `expanded_knot` running out of data; `point` is then left unset.
    if (u == NULL_DOUBLE || v == NULL_DOUBLE) return false;
    double result[4] = {};
    BSU_lee_pt_and_deriv(result, s, u, v, 0, 0, false, false, false);
    *point = {result[0], result[1], result[2]};
    return true;
}

// Accepts a net whose lines are each a circular arc or a single point (a pole), with centres on
// one axis, planes square to it and the same sine of the arc angle. Results gather in locals and
// reach `out` only at the end, so every early return hands back an empty result. The knot check
// may write the direction's knot type.
spun_result spun_test(NURBS_SURF_s* s, const net_lines& net, bool in_u)
{
    const double tol = RES_linear();
    spun_result out;
    const int degree = in_u ? s->u_degree : s->v_degree;
    // A polynomial curve cannot be an exact circular arc, so only rational data can qualify.
    if (!s->rational || net.dim != 4) return out;
    if (degree != 2 && degree != 3) return out;
    // With Bezier knots each run of degree + 1 points is the control polygon of one span, which
    // the circle fit below depends on.
    if (!check_bezier_knots(s, in_u)) return out;
    const int L = net.line_count, N = net.point_count;
    if (L < 1 || N < degree + 1) return out;
    bool one_centre = true;
    double radius = NULL_DOUBLE, ref_s = NULL_DOUBLE, ref_r = NULL_DOUBLE;
    vector axis_point = null_vector, axis = null_vector;
    for (int j = 0; j < L; ++j) {
        bool pole = true;
        for (int k = 1; k < N && pole; ++k) pole = length(net.point(j, k) - net.point(j, 0)) <= tol;
        vector centre = net.point(j, 0), normal = null_vector;
        double row_s = NULL_DOUBLE, row_r = NULL_DOUBLE;
        if (pole) {
            radius = NULL_DOUBLE;
        } else {
            // Neighbouring spans share their end point, hence the step of `degree`. At degree 2,
            // nine points give spans at 0, 2, 4 and 6; with eight, the span at 6 would need point
            // 8 and the net is refused.
            for (int start = 0; start < N - 1; start += degree) {
                if (start + degree >= N) return out;
                double points[4 * 4];
                for (int k = 0; k <= degree; ++k)
                    for (int c = 0; c < 4; ++c) points[4 * k + c] = net.raw(j, start + k)[c];
                vector c, n;
                double r;
                if (BGE_circle_of_span(&c, &n, &r, degree + 1, points) != 0) return out;
                // The first span fixes the line's centre and normal, and later spans must agree,
                // so a line joined from arcs of different circles is refused.
                if (start == 0) {
                    centre = c;
                    normal = n;
                    if (j == 0) radius = r;
                } else if (length(c - centre) > tol || !parallel(snapped(n), snapped(normal))) {
                    return out;
                }
            }
            const vector d1 = net.point(j, 0) - centre, d2 = net.point(j, N - 1) - centre;
            row_r = std::sqrt(dot(d1, d1));
            // This is the sine of the angle between the radii to the line's first and last points:
            // 1 for a quarter turn, 0 for a half or full one.
            row_s = std::sqrt(dot(cross(d1, d2), cross(d1, d2))) / (row_r * std::sqrt(dot(d2, d2)));
        }
        if (j == 0) {
            axis_point = centre;
            // A pole has a position but no plane, so the axis stays null until a later line
            // supplies it.
            if (!pole) axis = MAT_normalise_scaled(normal);
            ref_s = row_s;
            ref_r = row_r;
            continue;
        }
        // When the lines so far were all poles, the first real arc becomes the reference for the
        // angle test.
        if (ref_s == NULL_DOUBLE) {
            ref_s = row_s;
            ref_r = row_r;
        }
        const vector D = centre - axis_point;
        // A centre away from the first must be displaced along the axis; if there is no axis yet,
        // the displacement defines it. A coinciding centre leaves the normal to define or confirm
        // the axis.
        if (length(D) > tol) {
            one_centre = false;
            if (vector_is_null(axis))
                axis = MAT_normalise_scaled(D);
            else if (length(D - dot(D, axis) * axis) > tol)
                return out;
        } else if (!vector_is_null(normal)) {
            if (vector_is_null(axis))
                axis = MAT_normalise_scaled(normal);
            else if (!parallel(snapped(normal), snapped(axis)))
                return out;
        }
        // The displaced-centre branch above looks only at positions. This catches circles whose
        // centres line up but whose planes are tilted to the axis.
        if (!one_centre && !vector_is_null(axis) && !vector_is_null(normal) && !parallel(snapped(normal), snapped(axis)))
            return out;
        if (!pole && ref_s != NULL_DOUBLE) {
            // Scaling by the smaller radius turns the difference of sines into a length that the
            // linear tolerance fits: radii 2 and 10 with sines 0.50 and 0.51 differ by 0.02.
            const double m = std::min(row_r, ref_r);
            if (std::fabs(m * row_s - m * ref_s) > tol) return out;
        }
    }
    if (vector_is_null(axis)) return out;
    // One pair of evaluated points across the axis confirms the net.
    const interval running = natural_range(s, in_u), other = natural_range(s, !in_u);
    if (interval_is_null(running) || other.high == NULL_DOUBLE) return out;
    // On a running interval 0 to 1 these are 0.33 and 0.66. Both points use the same middle
    // parameter across, so on a spun surface they lie on one circle about the axis.
    const double a = 0.67 * running.low + 0.33 * running.high, b = 0.34 * running.low + 0.66 * running.high;
    const double mid = 0.5 * (other.low + other.high);
    vector p1, p2;
    const bool evaluated = in_u ? evaluate(&p1, s, a, mid) && evaluate(&p2, s, b, mid)
                                : evaluate(&p1, s, mid, a) && evaluate(&p2, s, mid, b);
    // A failed evaluation is treated like a failed test: a warning, then the empty result, and the
    // caller goes on with the other forms.
    if (!evaluated || length(p2 - MAT_line_foot_of_point(p2, p1, axis)) > tol) {
        ERR_report("BSU", "BSU_FORM", "deal_with_spun", ERR_warning, 0,
                   in_u ? "Not spun in u after all" : "Not spun in v after all");
        return out;
    }
    out.spun = true;
    out.one_centre = one_centre;
    out.axis_point = axis_point;
    out.axis_direction = axis;
    out.radius = radius;
    return out;
}

// The net of a sound surface, or false when its counts disagree with its
// vertex array.
bool net_of(const NURBS_SURF_s* s, net_lines* rows, net_lines* columns)
{
    const BSPLINE_VERTICES_s* v = s->bspline_vertices;
    const int dim = s->vertex_dim;
    if (v == nullptr || s->n_u_vertices < 1 || s->n_v_vertices < 1 || dim < 3 || dim > 4) return false;
    // The product is formed in long so that large counts do not overflow int. Spare values at the
    // end of the array are accepted.
    if (static_cast<long>(s->n_u_vertices) * s->n_v_vertices * dim > DS_variable_length(v)) return false;
    *rows = {v->vertices, dim, s->n_v_vertices, true, s->n_v_vertices, s->n_u_vertices};
    *columns = {v->vertices, dim, s->n_v_vertices, false, s->n_u_vertices, s->n_v_vertices};
    return true;
}

}  // namespace

// End multiplicities must be 1 or degree + 1 and inner ones exactly the degree: at degree 3, 4 3 4
// and 1 3 1 pass while 4 2 4 fails. A yes is stored in the knot type and answers the next call at
// once; a no leaves the type alone and is worked out again.
bool check_bezier_knots(NURBS_SURF_s* nurbs, bool in_u)
{
    unsigned char& type = in_u ? nurbs->u_knot_type : nurbs->v_knot_type;
    if (type == knot_type_bezier) return true;
    const KNOT_MULT_s* mults = in_u ? nurbs->u_knot_mult : nurbs->v_knot_mult;
    const int degree = in_u ? nurbs->u_degree : nurbs->v_degree;
    // Missing multiplicities count as zero knots, which the next test refuses.
    const int count = std::min<long>(in_u ? nurbs->n_u_knots : nurbs->n_v_knots,
                                     mults == nullptr ? 0 : DS_variable_length(mults));
    if (count < 2) return false;
    const auto end_ok = [degree](int m) { return m == 1 || m == degree + 1; };
    if (!end_ok(mults->mult[0]) || !end_ok(mults->mult[count - 1])) return false;
    for (int k = 1; k < count - 1; ++k)
        if (mults->mult[k] != degree) return false;
    DS_log_if_old(reinterpret_cast<node*>(nurbs));
    type = knot_type_bezier;
    return true;
}

// Returns 0 on success and 1 when the net is unsound or does not bear out the form. `direction` is
// 0 for u, 1 for v, 2 for both and 3 for neither or not determined. What `first`, `second` and
// `real` hold depends on the form, and they stay null where it has nothing to give. On a return of
// 1 some outputs may already be set.
int BSU_find_form(unsigned char* form, int* direction, vector* first, vector* second, double* real,
                  NURBS_SURF_s* nurbs, bool details)
{
    *form = nurbs->surface_form;
    *direction = 3;
    *first = null_vector;
    *second = null_vector;
    *real = NULL_DOUBLE;
    const unsigned char known = nurbs->surface_form;
    // A recorded form is answered from the byte alone unless details are wanted, and `direction`
    // then stays 3. Recorded codes outside the list below end the same way even with details.
    if (known != 1) {
        if (!details) return 0;
        if (known != 3 && known != 4 && known != 5 && known != 6 && known != 8 && known != 11) return 0;
    }
    net_lines rows{}, columns{};
    // This comes before any write, so unsound data keeps its byte at 1 and is looked at again on
    // the next call.
    if (!net_of(nurbs, &rows, &columns)) return 1;
    const spun_result SU = spun_test(nurbs, rows, true), SV = spun_test(nurbs, columns, false);
    const swept_result U = straight_and_swept(rows, nurbs->u_degree), V = straight_and_swept(columns, nurbs->v_degree);
    // Swept implies straight here, so a true TU or TV comes with a true RU or RV.
    const bool TU = U.swept, TV = V.swept, RU = U.straight, RV = V.straight;

    if (known == 1) {
        // The more special combinations are tested first. A net swept in u and spun in v would
        // also meet the conditions for 8 and for the later 11, so 4 has to come before both; 9
        // comes last because every swept net is straight too. Codes 3, 5 and 6 do not arise here
        // and are met only as values already recorded. A net that fits nothing is stored as 2, so
        // the tests are not repeated for it.
        unsigned char code = 2;
        if (TU && TV)
            code = 11;
        else if ((TU && SV.spun) || (TV && SU.spun))
            code = 4;
        else if (SU.spun || SV.spun)
            code = 8;
        else if (TU || TV)
            code = 11;
        else if (RU || RV)
            code = 9;
        DS_log_if_old(reinterpret_cast<node*>(nurbs));
        nurbs->surface_form = code;
        *form = code;
    }
    // The arguments are the u and v flags: (true, true) gives 2, (true, false) 0, (false, true) 1
    // and (false, false) 3.
    const auto both_one_neither = [](bool a, bool b) { return a && b ? 2 : a ? 0 : b ? 1 : 3; };
    switch (*form) {
        // Here, unlike for 9 and 11, a net swept in neither direction is no failure and just gives
        // 3.
        case 3:
            *direction = both_one_neither(TU, TV);
            break;
        // The direction reported is the swept one, with the circles running in the other.
        case 4:
            if (TU && SV.spun)
                *direction = 0;
            else if (TV && SU.spun)
                *direction = 1;
            else
                return 1;
            break;
        case 5:
        case 6:
        case 8:
            // Here it is the spun direction; u wins when both are spun, and the details below
            // choose in the same order.
            if (SU.spun)
                *direction = 0;
            else if (SV.spun)
                *direction = 1;
            else
                return 1;
            break;
        case 9:
            if (!RU && !RV) return 1;
            *direction = both_one_neither(RU, RV);
            break;
        case 11:
            if (!TU && !TV) return 1;
            *direction = both_one_neither(TU, TV);
            break;
        case 2:
            *direction = 3;
            break;
        default:
            return 1;
    }
    if (!details) return 0;
    switch (*form) {
        case 3: {
            // The details need both sweep directions, since their cross product gives the normal;
            // one alone was enough for `direction` above.
            if (!(TU && TV)) return 1;
            *direction = 2;
            *first = MAT_normalise(cross(U.direction, V.direction));
            // The point returned is the surface corner at the low ends of both natural intervals;
            // a null knot makes the evaluation fail and the call return 1.
            const interval u = natural_range(nurbs, true), v = natural_range(nurbs, false);
            if (!evaluate(second, nurbs, u.low, v.low)) return 1;
            return 0;
        }
        case 4: {
            // The same order of preference as for `direction`, so the axis belongs to the circles
            // that cross the reported sweep.
            const spun_result& spin = TU && SV.spun ? SV : SU;
            if (!((TU && SV.spun) || (TV && SU.spun))) return 1;
            *first = spin.axis_direction;
            *second = spin.axis_point;
            *real = spin.radius;
            return 0;
        }
        case 5:
        case 8: {
            // No radius is handed back for these forms; `real` stays null.
            const spun_result& spin = SU.spun ? SU : SV;
            *first = spin.axis_direction;
            *second = spin.axis_point;
            return 0;
        }
        case 6: {
            if (!SV.spun || !SV.one_centre) return 1;
            *second = SV.axis_point;
            if (SU.spun)
                *real = SU.radius;
            else if (SV.spun)
                *real = SV.radius;
            else
                return 1;
            return 0;
        }
        case 9:
            return RU || RV ? 0 : 1;
        case 11:
            // A single sweep direction goes into `first` whichever parameter it belongs to;
            // `second` is filled only when both are swept, with u in `first` and v in `second`.
            if (TU) *first = U.direction;
            if (TU && TV) *second = V.direction;
            if (!TU && TV) *first = V.direction;
            return 0;
        default:
            return 0;
    }
}
