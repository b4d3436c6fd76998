// REL_EST_B_CURVE: where a line meets a B-curve.
//
// The curve's control points are projected into the plane across the line,
// with the line at the origin; the projected curve is a two-valued B-spline
// function (three-valued with the weight for a rational curve) whose zeros
// within the tolerance are the crossings. The zero finder reports them one
// at a time; each is turned into cvecs on the curve and line parameters
// before it reaches the caller's callback.
//
// A closed curve meets a line through its seam at both ends of its range:
// the finder reports the zero at its own start and again at its own end.
// That is one crossing, handed to the caller once: the report at the end
// whose point is the point of the report at the start gets the caller's
// answer to that report, without a second call.
//
// Only sound three-dimensional curve data is searched: the data check of the
// node store, a degree of at least 1 and vertices of 3 coordinates (4 with
// the weight); anything else answers 3 before a single value is read.
#include "kernel/solve/rel.h"

#include "kernel/geometry/qcu.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <utility>

namespace {

// Components of the in-plane chord below this are taken as zero.
constexpr double tiny_component = 1e-18;

// The projected control values fit on the stack up to this many doubles.
constexpr int local_values = 90;

struct firing {
    const REL_crossing_callback* callback;
    node* curve;
    vector origin;
    vector direction;
    double direction_squared;
    bool reversed;  // the curve's sense is '-'
    double tolerance;
    // The crossing reported at the curve's own start, and the caller's
    // answer to it, once there is one.
    bool start_met = false;
    vector start_point{0.0, 0.0, 0.0};
    int start_answer = 0;
};

// The finder's types of a point report at F's own start and at its own end.
constexpr int at_own_start = 1;
constexpr int at_own_end = 3;

// The zero finder's handler: the finding's parameters become cvecs and line
// parameters for the caller's callback.
int take_finding(void* data, int type, int kind, const double* parameters)
{
    auto* f = static_cast<firing*>(data);
    double t[3] = {0.0, 0.0, 0.0};
    int count = 0;
    switch (kind) {
    case 1:
        count = 1;
        t[0] = parameters[0];
        break;
    case 2:
        count = 3;
        t[0] = parameters[0];
        t[1] = parameters[f->reversed ? 2 : 1];
        t[2] = parameters[f->reversed ? 1 : 2];
        break;
    case 3:
        count = 2;
        t[0] = parameters[f->reversed ? 1 : 0];
        t[1] = parameters[f->reversed ? 0 : 1];
        break;
    default: return 2;
    }
    cvec crossings[3]{};
    double line_parameters[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < count; ++i) {
        const int status = QCU_cvec_at_parm(&crossings[i], nullptr, 0, t[i], f->curve);
        if (status < 0 || status > 2) return 2;
        line_parameters[i] = dot(crossings[i].pvec - f->origin, f->direction) / f->direction_squared;
    }
    if (kind == 1 && type == at_own_end && f->start_met) {
        const vector gap = crossings[0].pvec - f->start_point;
        if (dot(gap, gap) <= f->tolerance * f->tolerance) return f->start_answer;
    }
    const int answer = f->callback->fn(f->callback->data, kind, count, crossings, line_parameters);
    const int given = answer == 0 || answer == 1 ? answer : 2;
    if (kind == 1 && type == at_own_start) {
        f->start_met = true;
        f->start_point = crossings[0].pvec;
        f->start_answer = given;
    }
    return given;
}

// The curve's data when it can be searched, else null.
const NURBS_CURVE_s* searchable_data(node* curve)
{
    if (curve == nullptr || DS_node_type(curve) != B_CURVE_nt) return nullptr;
    const NURBS_CURVE_s* n = reinterpret_cast<B_CURVE_s*>(curve)->nurbs;
    if (n == nullptr || BGE_check_nurbs_curve(n) != BGE_nurbs_ok) return nullptr;
    if (n->degree < 1 || n->vertex_dim != (n->rational ? 4 : 3)) return nullptr;
    return n;
}

}  // namespace

int REL_est_parm_on_b_curve(const REL_crossing_callback* callback, const REL_ray* ray, node* curve,
                            const REL_ray_tolerance* tolerance)
{
    const NURBS_CURVE_s* n = searchable_data(curve);
    if (n == nullptr) return 3;
    const double length = std::sqrt(dot(ray->direction, ray->direction));
    if (!(length > 0.0) || !std::isfinite(length)) return 3;
    auto* b = reinterpret_cast<B_CURVE_s*>(curve);

    // The plane across the line: its first axis along the part of the chord
    // across the line, so that the projected polygon is spread along it.
    const vector d = (1.0 / length) * ray->direction;
    const vector c = QCU_b_curve_control_point(b, n->n_vertices - 1) - QCU_b_curve_control_point(b, 0);
    vector g = c - dot(c, d) * d;
    for (double* component : {&g.x, &g.y, &g.z})
        if (std::fabs(*component) < tiny_component) *component = 0.0;
    const vector e1 = std::sqrt(dot(g, g)) <= RES_linear() ? MAT_perpendicular(d) : MAT_normalise_scaled(g);
    const vector e2 = cross(d, e1);

    const int stride = n->rational ? 3 : 2;
    SOL_work_array<local_values> values(n->n_vertices * stride);
    const double* v = n->bspline_vertices->vertices;
    for (int i = 0; i < n->n_vertices; ++i) {
        const double* q = v + static_cast<std::ptrdiff_t>(i) * n->vertex_dim;
        const double w = n->rational ? q[3] : 1.0;
        const vector from_origin = vector{q[0], q[1], q[2]} - w * ray->point;
        double* out = values.get() + static_cast<std::ptrdiff_t>(i) * stride;
        out[0] = dot(from_origin, e1);
        out[1] = dot(from_origin, e2);
        if (n->rational) out[2] = w;
    }

    firing f{callback, curve, ray->point, ray->direction, length * length, b->sense == '-', tolerance->tolerance};
    const SOL_zero_handler handler{take_finding, &f};
    const int answer = SOL_bspline_zeros(&handler, values.get(), n->rational, 2, n->degree, n->n_knots,
                                         n->knots->knots, n->knot_mult->mult, n->n_vertices,
                                         QCU_b_curve_is_periodic(b), tolerance);
    return answer >= 0 && answer <= 2 ? answer : 3;
}
