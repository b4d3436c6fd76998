// Sections of hold-line blends: the tangent hold line, where the ball
// touches one side along its hold line and is tangent to the other side (or
// passes through its cliff curve), and the double hold line, where the ball
// centre is where the normals at the two hold points meet. Also the search
// for a centre on a line that lies on the ruled surface of a side's normals
// along a hold curve, which the G2 sections share.
//
// Invariants:
// - the hold side h is 0 when `hold_side` is set, else 1; o = 1 - h;
// - contact normals point from the contacts towards the centre;
// - `find_hold_centre` frees its two temporary planes and its region
//   record on every path, an unwind included;
// - the iteration callbacks answer only 3 (residual and gradient), 4
//   (residual only) or 8 (failure).
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

double norm(vector v) { return std::sqrt(dot(v, v)); }

double side_sign(const CNS_vrb_data* data, int side) { return data->reversed[side] ? -1.0 : 1.0; }

int hold_index(const CNS_vrb_data* data) { return data->hold_side ? 0 : 1; }

// The unit normal of the svec's surface, oriented by its sense; false when
// there is none.
bool normal_at(vector* normal, svec* s)
{
    // The side's reversal is not applied here, so callers that need it must negate the normal
    // themselves.
    const int result = QSU_normal(normal, s, true);
    return (result == 0 || result == 1) && !vector_is_null(*normal) && !vrb_short_vector(*normal);
}

// The oriented unit normal of the surface at a point known on it.
bool normal_at_point(vector* normal, node* surface, vector point)
{
    svec s{surface, point, NULL_DOUBLE, NULL_DOUBLE};
    // The parameters start as null and have to be found before the normal is evaluated.
    if (QSU_parameterise_svec(&s) == 2) return false;
    return normal_at(normal, &s);
}

// The context of the tangent-hold-line centre equation.
struct thl_context {
    vector Q;
    // The hold side's surface normal before any reversal; the sign is carried separately in a.
    vector N;
    node* surface;
    // When this is set it takes precedence over the surface.
    node* cliff;
    // The signs of the hold side and of the other side, each 1 or -1.
    double a;
    double b;
};

// Distance and gradient from the other side at x: its surface, or its
// cliff curve (negated when `negate`).
bool other_side_distance(double* d, vector* g, vector x, node* surface, node* cliff, bool negate)
{
    if (cliff == nullptr) return surf_distance(d, g, x, surface, 0.0);
    return cliff_distance(d, g, x, cliff, 0.0, negate);
}

// The context of `find_hold_centre` and its equations.
struct hold_context {
    vector P;
    vector D;
    // Rewritten by each completed evaluation, so after the solve it holds the contact of the last
    // one.
    cvec contact;
    node* X;
    node* Y;
    // Both planes contain the normal line through the hold point, so zero distance from both keeps
    // the centre on that line.
    node* planes[2];
    REL_cu_parm_data* region;
    int status;
};

}  // namespace

// The residual is the signed height of p above the tangent plane at Q less the signed distance
// from the other side; it vanishes where the ball reaches both. With a = b = 1, a height of 3 and
// a distance of 2 give 1, so p is still too far from the hold side.
REL_external thl_centre_equation(REL_iteration_data* iteration, double x, double y, double z, void* context)
{
    const auto* c = static_cast<const thl_context*>(context);
    const vector p{x, y, z};
    double d = NULL_DOUBLE;
    vector g = null_vector;
    // For a cliff curve the negation cancels b: a distance of 2 with b = -1 comes back as -2, and
    // b * d is 2 again.
    if (!other_side_distance(&d, &g, p, c->surface, c->cliff, c->b < 0.0)) return REL_fail;
    const double height = dot(p - c->Q, c->N);
    iteration->f_1 = c->a * height - c->b * d;
    iteration->G_1 = c->N;
    // The residual is still valid without a gradient, but no step can be taken from it, so the
    // solver is told it has the function only.
    if (vector_is_null(g)) {
        iteration->grad_1 = null_vector;
        return REL_function_only;
    }
    iteration->grad_1 = c->a * c->N - c->b * g;
    return REL_proceed_normally;
}

// The spine itself is the hold line here, so its point at t is the contact of side h and only the
// centre has to be solved for. Failures before the apex weight set data->status to 1 and return 1.
int eval_thl_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1, unsigned char*,
                    CNS_vrb_data* data, double t)
{
    const int h = hold_index(data), o = 1 - h;
    const auto fail = [data]() {
        data->status = 1;
        return 1;
    };

    if (data->spine == nullptr || data->surface[h] == nullptr ||
        (data->surface[o] == nullptr && data->cliff_edge[o] == nullptr))
        return fail();
    cvec q{};
    vector qd[2] = {null_vector, null_vector};
    const int evaluated = QCU_cvec_at_parm(&q, qd, 1, t, data->spine);
    if ((evaluated != 0 && evaluated != 3) || vector_is_null(qd[1])) return fail();
    svec on_hold{};
    if (QCS_svec_from_cvec(&on_hold, data->surface[h], &q) == 2) return fail();
    vector N = null_vector;
    if (!normal_at(&N, &on_hold)) return fail();

    thl_context context{q.pvec, N, data->surface[o], data->cliff_edge[o], side_sign(data, h), side_sign(data, o)};
    REL_iteration_data iteration;
    REL_init_iteration_data(&iteration);
    vector C = null_vector;
    // Only a converged iteration gives the centre: an early stop (result 2)
    // leaves a point whose residual had no gradient to step by.
    const int iterated = REL_iterate_with_halving(&C, &iteration, q.pvec, thl_centre_equation, &context);
    if (iterated != 0 || vector_is_null(C)) return fail();

    // The iteration hands back only the centre, so distance and gradient are evaluated again
    // there. This time a cliff distance is not negated, because the plain value is needed to step
    // back to the contact.
    double d = NULL_DOUBLE;
    vector g = null_vector;
    if (!other_side_distance(&d, &g, C, data->surface[o], data->cliff_edge[o], false) || vector_is_null(g))
        return fail();

    *spine_tangent = vrb_sense_negative(data->spine) ? -qd[1] : qd[1];
    vector normals[2];
    normals[h] = context.a * N;
    // The surface gradient needs the side's sign to point at the centre. The cliff gradient
    // already points away from the curve, towards the centre, and takes no sign.
    normals[o] = data->cliff_edge[o] == nullptr ? context.b * g : g;
    *normal_0 = normals[0];
    *normal_1 = normals[1];
    points[h] = q.pvec;
    // Stepping back along the gradient works for either sign of d. With C = (0,0,2) and g =
    // (0,0,1), d = 2 gives (0,0,0) and d = -2 gives (0,0,4).
    points[o] = C - d * g;
    points[2] = C;

    if (section_collapsed(points, *spine_tangent, t, data)) return fail();
    // Kind 3 needs only the contacts, centre and normals, so points[3] and points[4] are not
    // written here.
    if (data->section_kind == 3) return 0;
    return calculate_apex_weight(&points[3], &points[4], points[0], points[1], C, *normal_0, *normal_1, data);
}

int eval_double_hold_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1,
                            unsigned char*, CNS_vrb_data* data, double t)
{
    const int h = hold_index(data), o = 1 - h;
    // Clears the five points and both normals so that no partial section is left behind. It does
    // not set data->status, which changes only once the centre search has run.
    const auto fail = [&]() {
        for (int i = 0; i < 5; ++i) points[i] = null_vector;
        *normal_0 = *normal_1 = null_vector;
        return 1;
    };
    if (data->spine == nullptr || data->hold_curve[o] == nullptr || data->surface[0] == nullptr ||
        data->surface[1] == nullptr)
        return fail();

    cvec q{};
    vector qd[2] = {null_vector, null_vector};
    const int evaluated = QCU_cvec_at_parm(&q, qd, 1, t, data->spine);
    if ((evaluated != 0 && evaluated != 3) || vector_is_null(qd[1])) return fail();
    svec on_hold{};
    vector normals[2] = {null_vector, null_vector};
    if (QCS_svec_from_cvec(&on_hold, data->surface[h], &q) == 2 || !normal_at(&normals[h], &on_hold)) return fail();
    // The normal must be reversed before the start is chosen, since the test below takes its
    // positive direction as the way to the centre.
    if (data->reversed[h]) normals[h] = -normals[h];

    cvec across{};
    // The nearest point on the other hold curve serves only to seed the search; the real contact
    // comes from find_hold_centre.
    if (!vrb_relax_to_curve(&across, data->hold_curve[o], q.pvec)) return fail();
    vector start = MAT_project_point_on_line(across.pvec, q.pvec, normals[h]);
    const vector offset = start - q.pvec;
    // A foot behind the hold point is mirrored to the front: one that lies 3 behind becomes a
    // start 3 ahead.
    if (dot(MAT_normalise(offset), normals[h]) < -RES_linear()) start = q.pvec + norm(offset) * normals[h];

    // The start lies on the normal line through q, so it fixes the same line as q would while also
    // being the first guess.
    data->status = find_hold_centre(&points[o], &points[2], start, normals[h], data->hold_curve[o], data->surface[o]);
    if (data->status != 2) return fail();
    if (!normal_at_point(&normals[o], data->surface[o], points[o])) return fail();
    if (data->reversed[o]) normals[o] = -normals[o];

    *spine_tangent = vrb_sense_negative(data->spine) ? -qd[1] : qd[1];
    points[h] = q.pvec;
    *normal_0 = normals[0];
    *normal_1 = normals[1];
    // Unlike the failures above, a collapsed section returns 1 with its points and normals still
    // filled in.
    if (section_collapsed(points, *spine_tangent, t, data)) {
        data->status = 1;
        return 1;
    }
    if (data->section_kind == 3) return 0;
    return calculate_apex_weight(&points[3], &points[4], points[0], points[1], points[2], *normal_0, *normal_1,
                                 data);
}

// Three residuals pin the centre: the distances from two planes that meet in the hold normal line,
// and the signed distance from the ruled surface swept by the normals of Y along X. Every one
// needs a gradient, so any missing piece fails the evaluation.
REL_external hold_centre_equations(REL_iteration_data* iteration, double x, double y, double z, void* context)
{
    auto* c = static_cast<hold_context*>(context);
    const vector p{x, y, z};
    double* values[2] = {&iteration->f_1, &iteration->f_2};
    vector* gradients[2] = {&iteration->grad_1, &iteration->grad_2};
    for (int k = 0; k < 2; ++k) {
        char exact = 0;
        if (QSU_distance(&exact, values[k], gradients[k], nullptr, c->planes[k], p, 1, NULL_DOUBLE) != 1)
            return REL_fail;
    }

    // The estimate is made afresh from p at each evaluation, so the foot follows the iterate
    // instead of depending on earlier steps.
    REL_su_est_s estimate{};
    bool on_surface = false;
    if (!hold_ruled_estimate(&estimate, &on_surface, c->X, c->Y, p)) return REL_fail;
    cvec curve_point{};
    svec surface_point{};
    double parms[2] = {estimate.parms[0], estimate.parms[1]};
    if (!relax_to_hold_ruled(&curve_point, &surface_point, parms, &estimate, c->region, c->X, c->Y))
        return REL_fail;
    vector N = null_vector;
    if (!normal_at(&N, &surface_point)) return REL_fail;
    // The foot of p on the ruled surface: from the curve point, parms[1] along the unreversed
    // normal. That length is negative when the centre lies on the other side of the surface.
    const vector F = curve_point.pvec + parms[1] * N;
    const vector g = hold_ruled_gradient(p, parms, c->X, c->Y);
    if (vector_is_null(g)) return REL_fail;
    const double side = dot(p - F, g);
    // The gradient gives the distance its sign, so the residual changes sign across the ruled
    // surface. A foot 0.3 away against g gives -0.3; an offset along g within linear tolerance
    // counts as zero.
    const double sigma = std::fabs(side) <= RES_linear() ? 0.0 : (side > 0.0 ? 1.0 : -1.0);
    iteration->f_3 = sigma * norm(p - F);
    iteration->grad_3 = g;
    c->contact = curve_point;
    return REL_proceed_normally;
}

// Returns 2 when a centre is found and 10 otherwise. Both outputs are nulled first, so a failure
// leaves them null.
int find_hold_centre(vector* contact, vector* centre, vector P, vector D, node* X, node* Y)
{
    *contact = null_vector;
    *centre = null_vector;
    const vector axis = MAT_normalise(D);
    const vector n1 = MAT_perpendicular(D);
    // n1 and n2 are perpendicular to D and to each other, so the planes through P cross exactly in
    // the line along D. For D = (0,0,1) and n1 = (1,0,0), n2 is (0,1,0).
    const vector n2 = MAT_normalise(cross(D, n1));
    const CNS_temporary_geometry plane_1(GDS_create_plane(P, n1, DS_temporary, axis));
    const CNS_temporary_geometry plane_2(GDS_create_plane(P, n2, DS_temporary, axis));
    auto* region = static_cast<REL_cu_parm_data*>(DS_alloc(static_cast<int>(sizeof(REL_cu_parm_data)), 2, nullptr));
    // The scope takes over the block before anything else can leave the function.
    const DS_block_scope region_scope(region);
    init_curve_region(region, X);

    // The contact starts with a null point, which lets the check after the solve catch a run in
    // which no evaluation completed.
    hold_context context{P, D, {X, null_vector, NULL_DOUBLE}, X, Y, {plane_1.get(), plane_2.get()}, region, 2};
    REL_iteration_data iteration;
    REL_init_iteration_data(&iteration);
    vector solution = null_vector;
    const int solved = REL_to_three_equations(&solution, &iteration, P, hold_centre_equations, &context);
    if (solved != 0 || vector_is_null(solution) || vector_is_null(context.contact.pvec)) return 10;
    *contact = context.contact.pvec;
    *centre = solution;
    return 2;
}

// Gets starting parameters for the ruled surface by dropping the point onto X and then onto the
// normal of Y there. With the curve point at the origin, normal (0,0,1) and point (1,0,5), the
// foot is (0,0,5), parms[1] is 5 and on_surface is false.
bool hold_ruled_estimate(REL_su_est_s* estimate, bool* on_surface, node* X, node* Y, vector point)
{
    *estimate = {};
    *on_surface = false;
    cvec c{};
    if (!vrb_relax_to_curve(&c, X, point)) return false;
    // The curve parameter becomes the first ruled parameter, so a point without one is no use as
    // an estimate.
    if (c.t == NULL_DOUBLE) QCU_parameterise_cvec(&c, 0);
    if (c.t == NULL_DOUBLE) return false;
    svec s{};
    if (QCS_svec_from_cvec(&s, Y, &c) == 2) return false;
    vector N = null_vector;
    if (!normal_at(&N, &s)) return false;
    const vector foot = MAT_project_point_on_line(point, c.pvec, N);
    const double d = dot(foot - c.pvec, N);
    // The ruled surface is defined by X and Y together, so the estimate carries the curve in its
    // surface field.
    estimate->surface = X;
    estimate->relax_pvec = point;
    estimate->estimate_pvec = c.pvec + d * N;
    estimate->parms[0] = c.t;
    estimate->parms[1] = d;
    estimate->plane_normal = null_vector;
    *on_surface = vrb_short_vector(point - foot);
    return true;
}

// Refines the estimate to the orthogonal foot on the ruled surface. The parms are updated only on
// success, so a failed call leaves the caller's values alone.
bool relax_to_hold_ruled(cvec* curve_point, svec* surface_point, double* parms, REL_su_est_s* estimate,
                         REL_cu_parm_data* region, node* X, node* Y)
{
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    REL_eval_set set{};
    REL_gen_header header{};
    if (!REL_gen_setup_external(&set, &header, REL_rel_su_ruled)) return false;
    node* geometry[REL_max_entities] = {X, Y, nullptr};
    const double starts[2] = {estimate->parms[0], estimate->parms[1]};
    // The region is shared by all evaluations of one search, so its starts must be reset to the
    // current estimate each time.
    region->parm[0].start = starts[0];
    region->parm[1].start = starts[1];
    // Only the first two unknowns matter here: the curve parameter and the length along the
    // normal.
    double unknowns[REL_max_unknowns] = {starts[0], starts[1], 0.0, 0.0, 0.0, 0.0};
    int general = REL_gen_fail;
    const bool found = REL_general(curve_point, surface_point, &general, unknowns, &ws, &header, starts, geometry,
                                   region, estimate, &set, REL_orthogonal, REL_iteration_cap, false);
    // Loose convergence is accepted as well as normal convergence.
    if (!found || (general != REL_gen_converged_normally && general != REL_gen_converged_loosely)) return false;
    parms[0] = unknowns[0];
    parms[1] = unknowns[1];
    return true;
}

// The unit normal of F(u,v) = C(u) + v N(u), found as the cross product of its two partial
// derivatives. Null is returned wherever that normal is undefined, and the caller treats it as
// failure.
vector hold_ruled_gradient(vector, const double* parms, node* X, node* Y)
{
    cvec c{};
    vector C[2] = {null_vector, null_vector};
    const int evaluated = QCU_cvec_at_parm(&c, C, 1, parms[0], X);
    if ((evaluated != 0 && evaluated != 3) || vector_is_null(C[1])) return null_vector;
    char exact = 0;
    double distance = NULL_DOUBLE;
    vector N = null_vector;
    double H[9];
    // On the surface the gradient of the distance is the normal and H is the derivative of that
    // gradient, so H times the curve tangent tells how the normal turns along X. Second
    // derivatives are essential, hence the demand for an answer of 2.
    if (QSU_distance(&exact, &distance, &N, H, Y, c.pvec, 2, NULL_DOUBLE) != 2) return null_vector;
    N = MAT_normalise_scaled(N);
    const vector dN = MAT_matrix_times_vector(H, C[1]);
    // With C' = (1,0,0), dN = (0.1,0,0) and v = 10, dF is (2,0,0), and crossing it with N =
    // (0,0,1) gives (0,-1,0) after normalising. At v = -10 dF vanishes, and there is no normal.
    const vector dF = C[1] + parms[1] * dN;
    const vector n = cross(dF, N);
    if (vrb_short_vector(n)) return null_vector;
    return MAT_normalise(n);
}

// Sets the limits of the curve parameter only; the length along the normal keeps what
// REL_init_cu_parm_data gave it.
void init_curve_region(REL_cu_parm_data* region, node* X)
{
    node* curves[1] = {X};
    REL_init_cu_parm_data(region, nullptr, nullptr, 0, 1, curves, true, true);
    REL_parm_entry& e = region->parm[0];
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, X);
    const double low = space.range.low, high = space.range.high;
    const bool bounded = low != NULL_DOUBLE && high != NULL_DOUBLE;
    const double span = bounded ? std::fabs(high - low) : NULL_DOUBLE;

    // Cleared first so that an end whose code matches no case below stays without a limit.
    e.boundary = null_interval;
    e.periodic = false;
    e.step_limit = NULL_DOUBLE;
    if (space.start == 0 && bounded) {
        e.periodic = true;
        e.step_limit = span;
    } else if (space.start == 1 && bounded) {
        // The parameter may run four spans past this end. For a range of 2 to 5 the boundary is
        // -10, and the step limit of 15 is the whole way from there to 5.
        e.boundary.low = low - 4.0 * span;
        e.step_limit = 5.0 * span;
    } else if (space.start == 2 && bounded) {
        e.boundary.low = low;
        e.step_limit = span;
    }
    // A periodic parameter has no ends, so the end code is ignored for it.
    if (!e.periodic) {
        if (space.end == 1 && bounded) {
            e.boundary.high = high + 4.0 * span;
            e.step_limit = 5.0 * span;
        } else if (space.end == 2 && bounded) {
            e.boundary.high = high;
            // The end's step limit replaces the one set by the start. With a span of 3, start code
            // 1 sets 15 and end code 2 then cuts it to 3.
            e.step_limit = span;
        }
    }
    // The flags are derived from the null values, so they must be set after both ends have been
    // handled.
    e.boundary_given = e.boundary.low != NULL_DOUBLE || e.boundary.high != NULL_DOUBLE;
    e.step_limited = e.step_limit != NULL_DOUBLE;
    e.scale = QCU_parameter_scale(X);
    e.closed = e.periodic || QCU_classify_curve(X) == 3;
}
