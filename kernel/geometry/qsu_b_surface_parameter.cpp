// B-surface evaluation and parameterisation: the B_SURFACE kind of the
// surface evaluator.
//
// Inside the valid knot ranges the B-spline core evaluates the NURBS data;
// this module finds the ranges, reduces periodic parameters into their
// period, chooses the side from which a knot line is approached, and
// continues a non-periodic surface linearly (first-order Taylor in each
// extended direction) beyond its ranges. An extended evaluation whose work
// array fits the evaluator's fixed buffers uses the stack, otherwise work
// memory that is freed before returning.
//
// The parameteriser relaxes without the surface's own relaxation ranges
// (the "REL_range" ephemeral, whose working intervals would confine the
// search): they are hidden for the call and back in place on every exit,
// an unwinding failure included.
#include "kernel/geometry/qsu.h"

#include "kernel/base/pth.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_B_SURFACE_PARAMETER";
const vector zero{0.0, 0.0, 0.0};


// Where and from which side one direction is evaluated, and how far the
// surface is continued beyond its range.
struct direction_choice {
    double at;
    bool hand;
    bool extended;
    double delta;
};

direction_choice choose(double p, interval range, bool periodic, bool handed, bool hand)
{
    const double eps = RES_angular();
    const double low = range.low, high = range.high;
    direction_choice c{p, true, false, 0.0};
    if (periodic) {
        const double period = high - low;
        double q = p;
        if (period > 0.0) q = p - std::floor((p - low) / period) * period;
        if (!handed) {
            c.at = q;
            c.hand = std::fabs(q - high) > eps;
        } else {
            if (std::fabs(q - low) <= eps && !hand) q += period;
            else if (std::fabs(q - high) <= eps && hand) q -= period;
            c.at = q;
            c.hand = hand;
        }
        return c;
    }
    if (handed && std::fabs(p - high) <= eps) {
        c.at = high;
        c.hand = false;
        c.extended = hand;
        return c;
    }
    if (handed && std::fabs(p - low) <= eps) {
        c.at = low;
        c.hand = true;
        c.extended = !hand;
        return c;
    }
    if (p > high) {
        c.at = high;
        c.hand = false;
        c.delta = p - high;
        c.extended = handed || p - high > eps;
    } else if (p < low) {
        c.at = low;
        c.hand = true;
        c.delta = p - low;
        c.extended = handed || low - p > eps;
    } else if (handed) {
        c.hand = hand;
    } else {
        c.hand = std::fabs(p - high) > eps;
    }
    return c;
}

// Place of entry (i, j) in a request of orders (n_u, n_v), -1 when the
// layout does not hold it.
int place_of(int i, int j, int n_u, int n_v, bool triangular)
{
    if (triangular) return (i + j <= n_u) ? j * (n_u + 1) - j * (j - 1) / 2 + i : -1;
    return (i <= n_u && j <= n_v) ? j * (n_u + 1) + i : -1;
}

int entry_count(int n_u, int n_v, bool triangular)
{
    return triangular ? (n_u + 1) * (n_u + 2) / 2 : (n_u + 1) * (n_v + 1);
}

// The work array of an extended evaluation: on the stack when small.
class work_array {
public:
    work_array(int count, bool small)
    {
        if (!small) {
            heap_ = static_cast<vector*>(DS_alloc(count * static_cast<int>(sizeof(vector)), 2, nullptr));
        }
    }
    ~work_array()
    {
        if (heap_ != nullptr) DS_free(heap_);
    }
    work_array(const work_array&) = delete;
    work_array& operator=(const work_array&) = delete;
    vector* data() { return heap_ != nullptr ? heap_ : stack_; }

private:
    vector stack_[81];
    vector* heap_ = nullptr;
};

}  // namespace

bool QSU__b_surface_is_small(B_SURFACE_s* surface, int a, int b)
{
    return a * b <= 81 && BSU_small_evaluation(surface->nurbs, a, b);
}

vector* QSU__svec_at_parms_b_surface(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                     double v, B_SURFACE_s* surface, bool triangular, bool handed, bool hand_u,
                                     bool hand_v)
{
    *status = 1;
    *point = null_vector;
    if (u == NULL_DOUBLE || v == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "QSU__svec_at_parms_b_surface", ERR_mild_interface, 0,
                   "null parameter: %lf %lf", u, v);
        return point;
    }
    const NURBS_SURF_s* data = surface->nurbs;
    if (data == nullptr) return point;
    if (n_u < 0) n_u = 0;
    if (n_v < 0) n_v = 0;
    if (triangular) n_v = n_u;
    vector local[1];
    if (derivatives == nullptr) {
        n_u = n_v = 0;
        derivatives = local;
    }
    const int count = entry_count(n_u, n_v, triangular);
    const interval u_range = QSU__b_surface_valid_range(data->u_degree, data->n_u_knots, data->u_knot_mult, data->u_knots);
    const interval v_range = QSU__b_surface_valid_range(data->v_degree, data->n_v_knots, data->v_knot_mult, data->v_knots);
    const direction_choice cu = choose(u, u_range, data->u_periodic, handed, hand_u);
    const direction_choice cv = choose(v, v_range, data->v_periodic, handed, hand_v);
    const int dim = data->rational ? data->vertex_dim - 1 : data->vertex_dim;
    if (dim != 3) return point;

    if (!cu.extended && !cv.extended) {
        if (BSU_lee_pt_and_deriv(&derivatives[0].x, data, cu.at, cv.at, n_u, n_v, triangular, cu.hand, cv.hand) !=
            0) {
            for (int k = 0; k < count; ++k) derivatives[k] = zero;
            return point;
        }
        *point = derivatives[0];
        *status = 0;
        return point;
    }

    for (int k = 0; k < count; ++k) derivatives[k] = zero;
    const int m_u = cu.extended ? 1 : (n_u > 1 ? n_u : 1);
    const int m_v = cv.extended ? 1 : (n_v > 1 ? n_v : 1);
    const int work_count = (m_u + 1) * (m_v + 1);
    work_array work(work_count, QSU__b_surface_is_small(surface, m_u + 1, m_v + 1));
    vector* S = work.data();
    if (BSU_lee_pt_and_deriv(&S[0].x, data, cu.at, cv.at, m_u, m_v, false, cu.hand, cv.hand) != 0) return point;
    auto s = [&](int i, int j) { return S[j * (m_u + 1) + i]; };
    auto put = [&](int i, int j, vector value) {
        const int k = place_of(i, j, n_u, n_v, triangular);
        if (k >= 0) derivatives[k] = value;
    };
    const double du = cu.delta, dv = cv.delta;
    *point = s(0, 0) + du * s(1, 0) + dv * s(0, 1) + (du * dv) * s(1, 1);
    derivatives[0] = *point;
    put(1, 0, s(1, 0) + dv * s(1, 1));
    put(0, 1, s(0, 1) + du * s(1, 1));
    put(1, 1, s(1, 1));
    if (!cu.extended) {
        const int top = data->u_degree < n_u ? data->u_degree : n_u;
        for (int i = 2; i <= top; ++i) {
            put(i, 0, s(i, 0) + dv * s(i, 1));
            put(i, 1, s(i, 1));
        }
    }
    if (!cv.extended) {
        const int top = data->v_degree < n_v ? data->v_degree : n_v;
        for (int j = 2; j <= top; ++j) {
            put(0, j, s(0, j) + du * s(1, j));
            put(1, j, s(1, j));
        }
    }
    *status = 0;
    return point;
}

int QSU__parameterise_b_surface(svec* s, double u_guess, double v_guess)
{
    const REL_hidden_range hidden(s->surface);
    REL_su_est_s estimate;
    REL_est_parms_on_surface(&estimate, s->surface, s->pvec, 0, NULL_DOUBLE);
    if (u_guess != NULL_DOUBLE && v_guess != NULL_DOUBLE) {
        estimate.parms[0] = u_guess;
        estimate.parms[1] = v_guess;
        estimate.solution = false;
    }
    svec foot{};
    int status = REL_su_fail;
    if (REL_to_surface(&foot, &status, REL_orthogonal, &estimate)) {
        vector d = foot.pvec - s->pvec;
        if (std::fabs(d.x) < RES_small) d.x = 0.0;
        if (std::fabs(d.y) < RES_small) d.y = 0.0;
        if (std::fabs(d.z) < RES_small) d.z = 0.0;
        if (dot(d, d) <= RES_linear_squared()) {
            s->u = foot.u;
            s->v = foot.v;
            return 0;
        }
    }
    const int found = REL_to_surface_in_box(s);
    if (found == 0) {
        ERR_report(module_name, file_label, "QSU__parameterise_b_surface", ERR_warning, 0,
                   "Sederberg succeeded where REL failed");
        return 0;
    }
    if (found == 2) s->u = s->v = NULL_DOUBLE;
    return found;
}

interval QSU__b_surface_valid_range(int degree, int n_knots, const KNOT_MULT_s* mult, const KNOT_SET_s* knots)
{
    int low = 0, sum = 0;
    for (; low < n_knots - 1; ++low) {
        sum += mult->mult[low];
        if (sum > degree) break;
    }
    int high = n_knots - 1;
    sum = 0;
    for (; high > 0; --high) {
        sum += mult->mult[high];
        if (sum > degree) break;
    }
    return {knots->knots[low], knots->knots[high]};
}
