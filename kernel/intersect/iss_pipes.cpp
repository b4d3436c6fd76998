// Pipes (surfaces at a constant distance from a spine curve) against each
// other and against planes, cylinders, spheres and tori. Two pipes of
// equal radius meet where their spines cross: a transversal crossing gives
// two terminators with four branches each, a tangent one a touching circle
// with the points where another branch leaves it; the curves themselves
// come from the general method, handed those terminators. A surface
// touching a pipe along a circle or ellipse gives that curve in closed
// form; a cylinder or torus of the pipe's radius is a second pipe.
//
// Invariants: the pipe operands live on the callers' stacks; temporary
// lines, circles and offsets made here are deleted on every way out (an
// unwind included) by scope guards; working crossings live inside a
// temporary mark cleared before results are made. A spine tangent that
// cannot be found leaves its crossing without terminators (a warning),
// never a circle about a null normal.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_crossings.h"
#include "kernel/intersect/iss_pipe_field.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* two_pipes_label = "ISS_TWO_PIPES";
constexpr const char* surface_pipe_label = "ISS_SURFACE_PIPE";

node* as_node(void* p) { return static_cast<node*>(p); }
double length_of(vector v) { return std::sqrt(dot(v, v)); }

// Only the x range is looked at, so a box with x set counts as set in y and z too.
bool box_is_set(const box& b) { return b.x.low != NULL_DOUBLE && b.x.high != NULL_DOUBLE; }

// Grows the box by the same amount on both sides of each axis: x from 0 to 10 widened by 2 becomes
// -2 to 12. An unset box goes back untouched, because arithmetic on its null marks could give
// values that box_is_set no longer recognises.
box widened(box b, double by)
{
    if (!box_is_set(b)) return b;
    b.x = {b.x.low - by, b.x.high + by};
    b.y = {b.y.low - by, b.y.high + by};
    b.z = {b.z.low - by, b.z.high + by};
    return b;
}

// The unit tangent of the curve at the cvec; false when none is found.
bool unit_tangent(vector* t, cvec* c)
{
    // The null and zero-length tests must come before the normalising, which would otherwise
    // divide by a zero length. On false the vector may have been written already, so callers must
    // not use it.
    if (QCU_tangent(t, c) != 0 || vector_is_null(*t) || length_of(*t) == 0.0) return false;
    *t = MAT_normalise(*t);
    return true;
}

// The far terminator of an intersection spine: its end LIMIT for sense
// '+', its start LIMIT for '-'.
bool at_far_terminator(const cvec* c)
{
    // Curves of other types answer false here, so tangent_spine_int leaves their tangents
    // unturned.
    if (c->curve == nullptr || DS_node_type(c->curve) != INTERSECTION_nt) return false;
    const auto* x = reinterpret_cast<INTERSECTION_s*>(c->curve);
    LIMIT_s* far_limit = x->sense == '-' ? x->start : x->end;
    if (far_limit == nullptr) return false;
    return ISS__points_coincide(c->pvec, GDS_hvecs(far_limit->hvec)[0].pvec, RES_linear());
}

// A between request's start and end points, or false for other requests.
bool request_ends(vector* start, vector* end, const ISS_stack* stack)
{
    // Both end pairs are needed, and one svec from each is enough, the first being preferred. The
    // outputs are written only once both points are known, so a false return leaves them as they
    // were.
    const ISS_frame* f = stack->top;
    if (f == nullptr || f->start_pair == nullptr || f->end_pair == nullptr) return false;
    const svec* s = f->start_pair->svec_1 != nullptr ? f->start_pair->svec_1 : f->start_pair->svec_2;
    const svec* e = f->end_pair->svec_1 != nullptr ? f->end_pair->svec_1 : f->end_pair->svec_2;
    if (s == nullptr || e == nullptr) return false;
    *start = s->pvec;
    *end = e->pvec;
    return true;
}

vector pair_middle(const ISS_pvec_pair* pair)
{
    // With both svecs this is the midpoint, with one it is that point, and with none it is
    // null_vector, which the caller must expect.
    if (pair == nullptr) return null_vector;
    if (pair->svec_1 != nullptr && pair->svec_2 != nullptr) return 0.5 * (pair->svec_1->pvec + pair->svec_2->pvec);
    if (pair->svec_1 != nullptr) return pair->svec_1->pvec;
    return pair->svec_2 != nullptr ? pair->svec_2->pvec : null_vector;
}

// Puts the point of the svec onto the surface: a point already on it
// within `RES_linear` stays where it is; a pipe takes it to the foot of its
// field, which is exact; other surfaces relax it.
bool relax_onto(svec* s, node* surface)
{
    svec out{};
    // The coincidence result in out is dropped on purpose: only the surface is set, and the svec
    // keeps its own point and parameters.
    if (COI_pvec_surface(&out, s->pvec, surface)) {
        s->surface = surface;
        return true;
    }
    if (DS_node_type(surface) == PIPE_nt) {
        double f = 0.0;
        vector g{};
        if (!ISS__pipe_field(&f, &g, surface, s->pvec)) return false;
        // The field is signed and the gradient points away from the spine, so one step lands on
        // the pipe. With radius 5 and a point 5.2 from the spine, f is 0.2 and the point moves 0.2
        // inwards; at 4.8, f is -0.2 and it moves outwards.
        s->pvec = s->pvec - f * g;
        // The old parameters belonged to the point before it moved, so they are set to null.
        s->u = s->v = NULL_DOUBLE;
        s->surface = surface;
        return true;
    }
    REL_su_est_s estimate{};
    int status = -1;
    if (REL_est_parms_on_surface(&estimate, surface, s->pvec, 0, NULL_DOUBLE) == nullptr) return false;
    REL_to_surface(&out, &status, 1, &estimate);
    if (status != 0 && status != 3) return false;
    *s = out;
    s->surface = surface;
    return true;
}

// The curvature vector of a spine at the cvec; a straight spine has none
// to find and is not curved.
bool spine_curvature(vector* k, cvec* c)
{
    // A zero vector with a true return lets two_pipes_tan_circle tell a straight spine, whose
    // curvature length falls below its threshold, from a curvature that could not be found, which
    // is a failure there.
    if (c->curve != nullptr && DS_node_type(c->curve) == LINE_nt) {
        *k = vector{0.0, 0.0, 0.0};
        return true;
    }
    return QCU_curvature(k, c) == 0;
}

// The two points of the circle along `across` (unit), as svecs on each
// pipe and cvecs on the circle.
void ISS__circle_terminator_points(svec* on_a[2], svec* on_b[2], cvec* on_circle[2], node* pipe_a, node* pipe_b,
                                   vector across, node* circle)
{
    // Index 0 is the point on the positive side of across and index 1 the opposite one. The three
    // arrays share that index, and the caller depends on it when it pairs svecs and copies points
    // back to the circle. No parameters are worked out here.
    const auto* c = reinterpret_cast<CIRCLE_s*>(circle);
    for (int i = 0; i < 2; ++i) {
        const vector p = c->centre + ((i == 0 ? 1.0 : -1.0) * c->radius) * across;
        on_a[i] = QCU_new_svec(pipe_a, p, NULL_DOUBLE, NULL_DOUBLE);
        on_b[i] = QCU_new_svec(pipe_b, p, NULL_DOUBLE, NULL_DOUBLE);
        on_circle[i] = QCU_new_cvec(circle, p, NULL_DOUBLE);
    }
}

// The osculating torus of a spine at its point: the spine's curvature
// circle swept by the pipe's radius (temporary).
node* osculating_torus(vector point, vector k, vector direction, double radius)
{
    // The centre of curvature lies at k / |k|² from the point and the major radius is 1 / |k|. For
    // k = (0.1, 0, 0), kk is 0.01, so the centre is 10 along x and the major radius is 10. k must
    // not be zero and must not be parallel to direction; the caller keeps to this by calling only
    // for spines it has found curved.
    const double kk = dot(k, k);
    return as_node(GDS_create_torus(point + (1.0 / kk) * k, MAT_normalise(cross(k, direction)), 1.0 / std::sqrt(kk),
                                    radius, '+', DS_temporary, null_vector));
}

// The plane, cylinder, sphere and torus against a pipe.
int ISS__plane_pipe(ISS_lists* lists, ISS_stack* stack, node* plane, ISS_pipe_operand* pipe, box b, int storage)
{
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    const double r = pipe->radius;
    const double linear = RES_linear();
    // An elliptical spine lying parallel to the plane at a height equal to the radius touches it
    // along a copy of the spine. Every spine point is then one radius from the plane, so there is
    // no other contact to look for and the general method is not run.
    if (pipe->spine != nullptr && DS_node_type(pipe->spine) == ELLIPSE_nt) {
        const auto* e = reinterpret_cast<ELLIPSE_s*>(pipe->spine);
        // The cross product of the two unit normals has the sine of the angle between them as its
        // length, so a length within the linear resolution means parallel, whichever way the
        // normals point.
        const vector c = ISS__snapped(cross(e->normal, p->normal));
        const double height = dot(e->centre - p->pvec, p->normal);
        if (dot(c, c) <= linear * linear && std::fabs(std::fabs(height) - r) < linear) {
            // Height is signed, so this drops the centre onto the plane from either side. With
            // radius 3 and height -3 the centre moves by +3 along the plane normal.
            const vector centre = e->centre - height * p->normal;
            node* moved = as_node(
                GDS_create_ellipse(centre, e->normal, e->major_radius, e->x_axis, e->minor_radius, storage));
            ISS_append_results(lists, moved);
            return ISS_code_curves;
        }
    }
    const int caller = ISS__which_caller(stack);
    const bool point_request = caller == 1 || caller == 2 || caller == 4;
    // Outside the point requests, phase 1 is refused before any curve is appended, so the lists
    // are left as they came.
    if (!point_request && stack->top != nullptr && stack->top->phase == 1) return ISS_code_failure;

    std::vector<vector> crossings;
    bool searched = false;
    // A point request needs just the crossing near its own point. The given point is the middle of
    // the two svecs when both are there, and otherwise the middle of the start pair. Its foot on
    // the spine is used only if that foot lies in the plane.
    if (point_request && pipe->spine != nullptr) {
        const ISS_frame* f = stack->top;
        vector given = null_vector;
        bool have = false;
        if (f->svec_1 != nullptr && f->svec_2 != nullptr) {
            given = 0.5 * (f->svec_1->pvec + f->svec_2->pvec);
            have = true;
        } else if (f->start_pair != nullptr) {
            given = pair_middle(f->start_pair);
            have = true;
        }
        REL_cu_est_s estimate{};
        cvec on_spine{};
        int code = -1;
        svec on_plane{};
        if (have && REL_est_parm_on_curve(&estimate, pipe->spine, given) != nullptr &&
            REL_to_curve(&on_spine, &code, 0, &estimate, 0) && COI_pvec_surface(&on_plane, on_spine.pvec, plane)) {
            crossings.push_back(on_spine.pvec);
            searched = true;
        }
    }
    // Reached when there is no given point, or its foot on the spine is off the plane: the whole
    // spine is then intersected with the plane.
    if (!searched && pipe->spine != nullptr) {
        // The intersection results are made inside the temporary mark and go with it. The
        // crossings are therefore kept as plain points in a vector declared outside this block.
        DS_temp_scope mark;
        cvec s{}, e{};
        const bounded_curve whole = CNS_bound_whole_curve(&s, &e, pipe->spine);
        ICS_results first{};
        if (whole.start != nullptr) {
            cvec start = *whole.start, end = *whole.end;
            if (ICS_intersect(&first, &start, &end, plane, null_box, 2, 0, nullptr, nullptr, 0, nullptr) ==
                ICS_intersections)
                for (ICS_results* h = &first; h != nullptr && h->cvec != nullptr && crossings.size() < 100000;
                     h = h->next)
                    crossings.push_back(h->cvec->pvec);
        }
    }
    // A spine that meets the plane square on has a circular cross-section lying in the plane. A
    // crossing whose spine point or tangent cannot be had is passed over without failing the
    // request.
    for (const vector& x : crossings) {
        cvec on{};
        vector t{};
        if (!COI_pvec_curve(&on, x, pipe->spine, linear) || !unit_tangent(&t, &on)) continue;
        const vector across = cross(t, p->normal);
        // The radius times the sine of the angle between tangent and plane normal is how far the
        // rim of the circle rises from the plane. With radius 10 and a sine of 1e-6 the rim is off
        // by 1e-5, and that distance, not the angle, is what must be within resolution.
        if (r * length_of(across) <= linear)
            ISS_append_results(lists, as_node(GDS_create_circle(x, t, r, storage, null_vector)));
    }
    // The general method runs even when circles were found, since the plane can cut the pipe in
    // further curves.
    return ISS__handlers_general(lists, stack, plane, pipe->surface, b, nullptr, storage);
}

int ISS__cylinder_pipe(ISS_lists* lists, ISS_stack* stack, node* cylinder, ISS_pipe_operand* pipe, box b,
                       int storage)
{
    const auto* c = reinterpret_cast<CYLINDER_s*>(cylinder);
    if (!ISS__within_linear(c->radius - pipe->radius))
        return ISS__fall_back_to_general(lists, stack, cylinder, pipe->surface, b, storage);
    // The axis stands in as the spine, while the operand keeps the cylinder itself as its surface,
    // so svecs and results name the cylinder. The guard has to live until ISS__two_pipes returns,
    // because the operand points at this line.
    node* axis = as_node(GDS_create_line(c->pvec, c->axis, DS_temporary));
    CNS_temporary_geometry guard(axis);
    ISS_pipe_operand as_pipe{cylinder, axis, c->radius};
    return ISS__two_pipes(lists, stack, &as_pipe, pipe, b, storage);
}

int iss_sphere_pipe(ISS_lists* lists, ISS_stack* stack, node* sphere, ISS_pipe_operand* pipe, box b, int storage)
{
    const auto* s = reinterpret_cast<SPHERE_s*>(sphere);
    cvec on{};
    // A sphere of the pipe's radius centred on the spine touches the pipe along the great circle
    // square to the spine, and that circle is the whole answer. If the centre is off the spine or
    // the radii differ, the general method takes over.
    if (pipe->spine != nullptr && COI_pvec_curve(&on, s->centre, pipe->spine, RES_linear()) &&
        ISS__within_linear(s->radius - pipe->radius)) {
        vector t{};
        if (!unit_tangent(&t, &on)) {
            ERR_report(module_name, surface_pipe_label, "iss_sphere_pipe", ERR_mild_internal, 0,
                       "Cannot get pipe spine tangent");
            return ISS_code_failure;
        }
        node* circle = as_node(GDS_create_circle(s->centre, t, s->radius, storage, null_vector));
        ISS_attach_extra(1, 0, nullptr, circle);
        ISS_append_results(lists, circle);
        return ISS_code_curves;
    }
    return ISS__handlers_general(lists, stack, sphere, pipe->surface, b, nullptr, storage);
}

// The equator of a torus centred on the spine touches the pipe when the
// spine runs along the torus axis there.
int ISS__torus_equator_pipe(ISS_lists* lists, ISS_stack* stack, node* torus, ISS_pipe_operand* pipe, bool outer, box b,
                            int storage)
{
    const auto* t = reinterpret_cast<TORUS_s*>(torus);
    cvec on{};
    vector tangent{};
    if (COI_pvec_curve(&on, t->centre, pipe->spine, RES_linear()) && unit_tangent(&tangent, &on) &&
        ISS__directions_parallel(tangent, t->axis)) {
        node* circle = as_node(GDS_create_circle(t->centre, tangent, pipe->radius, storage, null_vector));
        ISS_attach_extra(1, 0, nullptr, circle);
        ISS_append_results(lists, circle);
        // The outer equator is returned as the complete answer. After the inner one the general
        // method still runs, adding what it finds to the circle already in the list.
        if (outer) return ISS_code_curves;
    }
    return ISS__handlers_general(lists, stack, torus, pipe->surface, b, nullptr, storage);
}

int ISS__torus_pipe(ISS_lists* lists, ISS_stack* stack, node* torus, ISS_pipe_operand* pipe, box b, int storage)
{
    const auto* t = reinterpret_cast<TORUS_s*>(torus);
    cvec on{};
    // This case is taken before the test of the minor radius, so a torus centred on the spine is
    // not treated as a second pipe. With major radius 10, minor 3 and a pipe of radius 7 the inner
    // equator fits (10 - 3); with a pipe of radius 13 the outer one does (10 + 3). Other radii go
    // to the general method.
    if (pipe->spine != nullptr && COI_pvec_curve(&on, t->centre, pipe->spine, RES_linear())) {
        if (ISS__within_linear(t->major_radius - t->minor_radius - pipe->radius))
            return ISS__torus_equator_pipe(lists, stack, torus, pipe, false, b, storage);
        if (ISS__within_linear(t->major_radius + t->minor_radius - pipe->radius))
            return ISS__torus_equator_pipe(lists, stack, torus, pipe, true, b, storage);
        return ISS__fall_back_to_general(lists, stack, torus, pipe->surface, b, storage);
    }
    if (ISS__within_linear(t->minor_radius - pipe->radius)) {
        // The torus is the pipe about its centre circle. The absolute value is taken because a
        // circle needs a positive radius. The circle is temporary and must outlast the call that
        // uses the operand.
        node* spine = as_node(GDS_create_circle(t->centre, t->axis, std::fabs(t->major_radius), DS_temporary,
                                                null_vector));
        CNS_temporary_geometry guard(spine);
        ISS_pipe_operand as_pipe{torus, spine, t->minor_radius};
        return ISS__two_pipes(lists, stack, &as_pipe, pipe, b, storage);
    }
    return ISS__fall_back_to_general(lists, stack, torus, pipe->surface, b, storage);
}
}  // namespace

bool ISS__pipe_field(double* value, vector* gradient, node* surface, vector p)
{
    if (surface == nullptr) return false;
    if (DS_node_type(surface) != PIPE_nt) {
        char exact = 0;
        const int got = QSU_distance(&exact, value, gradient, nullptr, surface, p, 1, NULL_DOUBLE);
        // Only return codes 1 and 2 count as success. A null or zero gradient is refused too,
        // because the Newton step and relax_onto both rely on a usable direction.
        return (got == 1 || got == 2) && !vector_is_null(*gradient) && length_of(*gradient) > 0.0;
    }
    const auto* pipe = reinterpret_cast<PIPE_s*>(surface);
    if (pipe->spine == nullptr) return false;
    REL_cu_est_s estimate{};
    cvec foot{};
    int code = -1;
    if (REL_est_parm_on_curve(&estimate, pipe->spine, p) == nullptr || !REL_to_curve(&foot, &code, 0, &estimate, 0))
        return false;
    // The vector from the foot to p gives both answers. With p 4 from the spine and radius 3 the
    // value is 1; at 2 from the spine it is -1, so the inside of the pipe is negative. Dividing by
    // the length makes the gradient a unit vector.
    const vector out = p - foot.pvec;
    const double l = length_of(out);
    // On the spine the pipe has no normal.
    if (!(l > RES_linear())) return false;
    *value = l - pipe->radius;
    *gradient = (1.0 / l) * out;
    return true;
}

bool ISS__relax_onto_pipes(svec* first, svec* second, int* status, int mode, const REL_two_su_est_s* estimate)
{
    node* s1 = estimate->first.surface;
    node* s2 = estimate->second.surface;
    const bool pipes = (s1 != nullptr && DS_node_type(s1) == PIPE_nt) || (s2 != nullptr && DS_node_type(s2) == PIPE_nt);
    // Passing other pairs on lets this function be given as the relaxation callback whatever the
    // two surfaces are.
    if (!pipes) return ISS_branch_relaxation()(first, second, status, mode, estimate);
    *status = REL_two_su_fail;
    const vector start = estimate->first.relax_pvec;
    const vector plane = estimate->first.plane_normal;
    // The plane is used only when the mode asks for it and a real normal was supplied; with a null
    // normal the steps fall back to being square to the intersection.
    const bool in_plane = mode == REL_in_plane && !vector_is_null(plane) && length_of(plane) > 0.0;
    const double linear = RES_linear();
    vector p = start;
    bool converged = false;
    constexpr int iterations_allowed = 60;
    for (int i = 0; i < iterations_allowed && !converged; ++i) {
        double f1 = 0.0, f2 = 0.0;
        vector g1{}, g2{};
        if (!ISS__pipe_field(&f1, &g1, s1, p) || !ISS__pipe_field(&f2, &g2, s2, p)) return false;
        // The third row keeps the point in the estimate's plane, or moves it
        // square to the intersection.
        const vector t = in_plane ? plane : cross(g1, g2);
        // This is the distance the point has drifted out of the plane through the start, scaled by
        // the normal's length. It is zero on the first pass, when p is still the start. Without a
        // plane, zero means no movement along the intersection.
        const double r3 = in_plane ? dot(t, start - p) : 0.0;
        // These are the cofactor vectors of the three by three system with rows g1, g2 and t, so
        // the step can be written out directly by Cramer's rule.
        const vector c23 = cross(g2, t), c31 = cross(t, g1), c12 = cross(g1, g2);
        const double det = dot(g1, c23);
        // With t = g1 × g2 the determinant is |t|², so the test fails once the gradients are
        // parallel to about 1e-14. It also fails when the plane holds the intersection's
        // direction. Writing it as a negated comparison makes a not-a-number determinant count as
        // singular as well.
        if (!(std::fabs(det) > 1e-14 * length_of(t))) {
            *status = REL_two_su_singular;
            return false;
        }
        // The step solves g1·step = -f1, g2·step = -f2 and t·step = r3. For g1 along x, g2 along
        // y, f1 = 0.2 and f2 = -0.1, t is along z, the determinant is 1 and the step is (-0.2,
        // 0.1, 0), which brings both fields to zero.
        const vector step = (1.0 / det) * (-f1 * c23 - f2 * c31 + r3 * c12);
        p = p + step;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        // Convergence is judged by the length of the last step, a thousandth of the resolution,
        // and not by the fields, which were measured before that step.
        converged = length_of(step) <= 1e-3 * linear;
    }
    double f1 = 0.0, f2 = 0.0;
    vector g1{}, g2{};
    // The fields are taken again at the final point, since a short step alone does not show that
    // the point is on both surfaces. Up to here the output svecs are untouched, so a failed call
    // leaves them as they were.
    if (!converged || !ISS__pipe_field(&f1, &g1, s1, p) || !ISS__pipe_field(&f2, &g2, s2, p) ||
        std::fabs(f1) > linear || std::fabs(f2) > linear)
        return false;
    QCU_set_svec(first, s1, p, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(second, s2, p, NULL_DOUBLE, NULL_DOUBLE);
    // Only surfaces other than pipes are given parameters.
    if (DS_node_type(s1) != PIPE_nt) QSU_parameterise_svec(first);
    if (DS_node_type(s2) != PIPE_nt) QSU_parameterise_svec(second);
    *status = REL_two_su_converged_normally;
    return true;
}

// Sorts a spine crossing into one of three outcomes. True means tangent, with the direction and
// number of branches filled in. False with a count of 0 means transversal, to be given two
// terminators. False with -1 means tangent but without a usable direction, and ISS__equal_pipes
// then skips the crossing.
bool tangent_spine_int(int* branch_count, vector* direction, const ICC_result* crossing, double radius,
                       bool closed_1, bool closed_2)
{
    *branch_count = 0;
    *direction = null_vector;
    vector t1{}, t2{};
    const bool got_1 = unit_tangent(&t1, crossing->cvec_1);
    const bool got_2 = unit_tangent(&t2, crossing->cvec_2);
    bool tangent = crossing->crossing == 0 || crossing->crossing == 1;
    // Code 4 is settled here by measuring: the radius times the sine of the angle between the
    // spines must be within the linear resolution. If either tangent is missing, the crossing is
    // treated as transversal.
    if (crossing->crossing == 4 && got_1 && got_2) {
        const double s = radius * length_of(cross(t1, t2));
        tangent = s * s <= RES_linear() * RES_linear();
    }
    if (!tangent) return false;
    // The end code is 0 for an inner crossing, 1 for an end of spine 1, 2 for an end of spine 2
    // and 3 for both. A closed spine has no real end, so its part is removed: with both closed, 3
    // becomes 2 and then 0. The order of the two lines matters, as the second works on the result
    // of the first.
    int ends = crossing->at_ends;
    if (closed_1) ends = ends == 1 ? 0 : ends == 3 ? 2 : ends;
    if (closed_2) ends = ends == 2 ? 0 : ends == 3 ? 1 : ends;
    // Only the tangents that the end code will use have to exist; a failure of the other one does
    // not matter.
    const bool need_1 = ends != 2, need_2 = ends == 2 || ends == 3;
    if ((need_1 && !got_1) || (need_2 && !got_2)) {
        // Without the tangent the crossing has no direction: it is left
        // alone, as a transversal crossing whose tangents fail is.
        ERR_report(module_name, two_pipes_label, "tangent_spine_int", ERR_warning, 0, "QCU_tangent failed");
        *branch_count = -1;
        return false;
    }
    // At an end of a spine the branch leaves inwards: against the spine's
    // tangent at its far terminator. A crossing that a closed spine makes
    // inner (end code 0) keeps the tangent as it is.
    if (ends != 0 && at_far_terminator(crossing->cvec_1)) t1 = -t1;
    if (ends != 0 && at_far_terminator(crossing->cvec_2)) t2 = -t2;
    switch (ends) {
    // Inside both spines the branch runs both ways along the common tangent, hence two branches;
    // at an end of one spine it can leave only inwards, hence one.
    case 0:
        *branch_count = 2;
        *direction = t1;
        break;
    case 1:
        *branch_count = 1;
        *direction = t1;
        break;
    case 2:
        *branch_count = 1;
        *direction = t2;
        break;
    default:
        // Both spines end here and both tangents now point inwards. If they agree, the spines run
        // on together and one branch follows their mean. If they oppose, the spines part and no
        // branch leaves. The difference is then used because the sum would cancel: for (1,0,0) and
        // (-1,0,0) half the difference is (1,0,0).
        if (dot(t1, t2) > 0.0) {
            *branch_count = 1;
            *direction = 0.5 * (t1 + t2);
        } else {
            *branch_count = 0;
            *direction = 0.5 * (t1 - t2);
        }
        break;
    }
    return true;
}

// Stops at the first point that cannot be relaxed, leaving earlier ones moved; the caller drops
// the circle in that case.
bool ISS__relax_terminator_points(svec* const* on_a, svec* const* on_b, node* pipe_a, node* pipe_b)
{
    for (int i = 0; i < 2; ++i)
        if (!relax_onto(on_a[i], pipe_a) || !relax_onto(on_b[i], pipe_b)) return false;
    return true;
}

// Adds the touching circle and, where branches leave it, the two points they leave from. False
// means failure, with the circle deleted. Setting done tells ISS__equal_pipes that the request is
// fully answered and no more crossings need looking at.
bool two_pipes_tan_circle(ISS_lists* lists, ISS_terminator** list, ISS_stack* stack, ISS_pipe_operand* pipe_1,
                          ISS_pipe_operand* pipe_2, cvec* on_1, cvec* on_2, vector direction, int branch_count,
                          bool* done, int storage)
{
    const vector centre = 0.5 * (on_1->pvec + on_2->pvec);
    const vector normal = MAT_normalise(direction);
    node* circle =
        as_node(GDS_create_circle(centre, normal, 0.5 * (pipe_1->radius + pipe_2->radius), storage, null_vector));
    if (branch_count == 0) {
        ISS_attach_extra(1, 0, nullptr, circle);
        ISS_append_results(lists, circle);
        return true;
    }
    vector k1{}, k2{};
    if (!spine_curvature(&k1, on_1) || !spine_curvature(&k2, on_2)) {
        ERR_report(module_name, two_pipes_label, "two_pipes_tan_circle", ERR_mild_internal, 0,
                   "Cannot get curvature of spines");
        // The circle is made in the caller's storage and no guard holds it, so each failing exit
        // after its creation has to delete it by hand.
        GDS_delete_node(circle);
        return false;
    }
    // A spine whose radius of curvature exceeds the size limit is taken as straight. This also
    // keeps a zero curvature out of osculating_torus and out of the reciprocals below.
    const double least = RES_ten_size_inverse();
    const bool curved_1 = length_of(k1) >= least, curved_2 = length_of(k2) >= least;
    svec* on_a[2]{};
    svec* on_b[2]{};
    cvec* on_circle[2]{};
    double radius = RES_ten_size();
    bool found = true;
    // Near the contact each curved pipe is replaced by its osculating torus, and the points where
    // branches leave the circle are taken from the solution for two tori. Exactly two points must
    // come back for the result to be used.
    if (curved_1 && curved_2) {
        node* torus_1 = osculating_torus(on_1->pvec, k1, normal, pipe_1->radius);
        node* torus_2 = osculating_torus(on_2->pvec, k2, normal, pipe_2->radius);
        CNS_temporary_geometry guard_1(torus_1), guard_2(torus_2);
        const vector c1 = reinterpret_cast<TORUS_s*>(torus_1)->centre, c2 = reinterpret_cast<TORUS_s*>(torus_2)->centre;
        vector e1{}, e2{}, n{};
        double sigma = 1.0, a = 0.0, b = 0.0;
        ISS__two_tori_spine_dirs(&e1, &e2, &n, &sigma, torus_1, torus_2, MAT_normalise(c2 - c1));
        ISS__two_tori_axis_terms(&a, &b, torus_1, torus_2, n, e1, sigma);
        int sides[2]{};
        int count = 0;
        ISS__two_tori_svecs(on_a, on_b, on_circle, sides, &count, torus_1, torus_2, circle, a, b, e1, e2, sigma);
        found = count == 2;
        // The tighter bend sets the scale for the branches: curvatures of 0.1 and 0.05 give radii
        // of 10 and 20, and 10 is kept.
        radius = std::min(1.0 / length_of(k1), 1.0 / length_of(k2));
        for (int i = 0; i < count && i < 2; ++i) {
            // The svecs were made on the tori, which the guards delete at the end of this block.
            // They must be moved to the pipes' own surfaces before then.
            on_a[i]->surface = pipe_1->surface;
            on_b[i]->surface = pipe_2->surface;
        }
    } else if (curved_1) {
        // With one spine straight, the points lie along the direction square to both the bend and
        // the spine. There the curved pipe bends neither towards nor away from the point, so along
        // the spine it has the same zero curvature as the straight pipe.
        ISS__circle_terminator_points(on_a, on_b, on_circle, pipe_1->surface, pipe_2->surface,
                                      MAT_normalise(cross(k1, normal)), circle);
        radius = 1.0 / length_of(k1);
    } else if (curved_2) {
        ISS__circle_terminator_points(on_a, on_b, on_circle, pipe_1->surface, pipe_2->surface,
                                      MAT_normalise(cross(k2, normal)), circle);
        radius = 1.0 / length_of(k2);
    }
    // The found test comes before the relaxation on purpose: with fewer than two points some of
    // the svec pointers are still null.
    const bool relaxed = (curved_1 || curved_2) && found &&
                         ISS__relax_terminator_points(on_a, on_b, pipe_1->surface, pipe_2->surface);
    // Two straight spines touching: no branch leaves the circle.
    if (!relaxed && (curved_1 || curved_2)) {
        GDS_delete_node(circle);
        return false;
    }
    if (relaxed) {
        int sides[2] = {0, 0};
        ISS__append_pairs(&lists->terminator_points, ISS_make_svec_pair_list(stack, 2, on_a, on_b, sides));
        // Relaxing may have moved the svecs off the points first placed on the circle, so the
        // circle's own points are brought into line with them before being attached.
        for (int i = 0; i < 2; ++i) on_circle[i]->pvec = on_a[i]->pvec;
        ISS_attach_extra(1, 2, on_circle, circle);
        radius = std::min(radius, RES_ten_size());
        ISS__tangent_hvecs(list, normal, NULL_DOUBLE, radius, on_a, on_b, 2, branch_count, ISS__relax_onto_pipes);
    } else {
        ISS_attach_extra(1, 0, nullptr, circle);
    }
    vector start{}, end{};
    cvec at{};
    // For a request between two points that both lie on this circle, the circle is the curve asked
    // for, so the search can stop.
    if (ISS__which_caller(stack) == 4 && request_ends(&start, &end, stack) &&
        COI_pvec_curve(&at, start, circle, RES_linear()) && COI_pvec_curve(&at, end, circle, RES_linear()))
        *done = true;
    ISS_append_results(lists, circle);
    return true;
}

// At a transversal crossing the common perpendicular of the two spines meets both pipes at one
// radius either way, giving the two terminators. With tangents along x and y they are at (0, 0, r)
// and (0, 0, -r) from the crossing.
void two_pipes_two_terminators(ISS_lists* lists, ISS_terminator** list, ISS_stack* stack, ISS_pipe_operand* pipe_1,
                               ISS_pipe_operand* pipe_2, cvec* on_1, cvec* on_2, box b)
{
    vector t1{}, t2{};
    if (!unit_tangent(&t1, on_1) || !unit_tangent(&t2, on_2)) {
        ERR_report(module_name, two_pipes_label, "two_pipes_two_terminators", ERR_warning, 0, "QCU_tangent failed");
        return;
    }
    const vector across = cross(t1, t2);
    if (length_of(across) == 0.0) return;
    const vector n = MAT_normalise(across);
    const double r = pipe_1->radius;
    // The tangents are unit vectors, so their sum and difference are the two bisectors. The
    // branches leave each terminator along these: for x and y tangents, along (1,1,0) and (1,-1,0)
    // normalised.
    const vector d1 = MAT_normalise(t1 + t2), d2 = MAT_normalise(t1 - t2);
    const int caller = ISS__which_caller(stack);
    for (const double side : {1.0, -1.0}) {
        // Each svec starts from its own spine's point, as the two can differ within tolerance; the
        // tests below use the middle of the pair.
        svec* a = QCU_new_svec(pipe_1->surface, on_1->pvec + (side * r) * n, NULL_DOUBLE, NULL_DOUBLE);
        svec* c = QCU_new_svec(pipe_2->surface, on_2->pvec + (side * r) * n, NULL_DOUBLE, NULL_DOUBLE);
        int code = 0;
        ISS__append_pairs(&lists->terminator_points, ISS_make_svec_pair_list(stack, 1, &a, &c, &code));
        const vector middle = 0.5 * (a->pvec + c->pvec);
        bool wanted = false;
        // Caller 2 wants only a terminator that coincides with its start or end pair; the other
        // callers are filtered by the region. Either way both point pairs have been appended to
        // the lists by now.
        if (caller == 2 && stack->top != nullptr) {
            const ISS_frame* f = stack->top;
            wanted = (f->start_pair != nullptr && ISS__points_coincide(middle, pair_middle(f->start_pair), RES_linear())) ||
                     (f->end_pair != nullptr && ISS__points_coincide(middle, pair_middle(f->end_pair), RES_linear()));
        } else {
            // An unset region box bounds nothing: every terminator lies in
            // it (the box test refuses a null box, which would leave the
            // record saying the pipe terminators are in over none).
            wanted = !box_is_set(b) || COI_pvec_in_box(middle, b, RES_linear());
        }
        if (!wanted) continue;
        ISS_terminator* first = nullptr;
        ISS_terminator* second = nullptr;
        // Each call gives two branches along one bisector, and both are needed for the four. If
        // either fails, the terminator is left out altogether instead of being recorded with half
        // its branches.
        if (ISS__tangent_hvecs(&first, d1, NULL_DOUBLE, r, &a, &c, 1, 2, ISS__relax_onto_pipes) != 0 || first == nullptr) continue;
        if (ISS__tangent_hvecs(&second, d2, NULL_DOUBLE, r, &a, &c, 1, 2, ISS__relax_onto_pipes) != 0 || second == nullptr) continue;
        ISS_add_terminator_to_list(list, ISS_merge_terminator_hvecs(first, first, second));
    }
}

// Looks for an offset of one of the blend's support surfaces that contains the other spine, to be
// handed to the curve intersection as a surface common to both spines. The result is temporary and
// belongs to the caller; null means there is no such surface or the pipe is not a blended edge.
node* ISS__common_offset_of_blend(ISS_pipe_operand* pipe, node* other_spine)
{
    if (pipe->surface == nullptr || DS_node_type(pipe->surface) != BLENDED_EDGE_nt || other_spine == nullptr)
        return nullptr;
    auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(pipe->surface);
    for (int i = 0; i < 2; ++i) {
        node* offset = nullptr;
        if (edge->surface[i] == nullptr ||
            CNS_offset_surface(&offset, edge->surface[i], edge->range[i], DS_temporary, 0, 1) != 0 ||
            offset == nullptr)
            continue;
        unsigned char partial = 0;
        const int on = COI_curve_surface(&partial, other_spine, offset, false);
        bool holds = on == 0 || on == 1;
        // Code 2 leaves the matter open, so the whole spine is intersected with the offset and
        // only a report of coincidence is accepted. The offset was made before the mark, so
        // clearing the mark does not take it away.
        if (on == 2) {
            DS_temp_scope mark;
            cvec s{}, e{};
            const bounded_curve whole = CNS_bound_whole_curve(&s, &e, other_spine);
            ICS_results first{};
            if (whole.start != nullptr) {
                cvec start = *whole.start, end = *whole.end;
                holds = ICS_intersect(&first, &start, &end, offset, null_box, 2, 0, nullptr, nullptr, 0, nullptr) ==
                        ICS_coincidence;
            }
        }
        if (holds) return offset;
        GDS_delete_node(offset);
    }
    return nullptr;
}

int ISS__equal_pipes(ISS_lists* lists, ISS_stack* stack, ISS_pipe_operand* pipe_1, ISS_pipe_operand* pipe_2,
                     node* common, box b, int storage)
{
    ISS_given_data* record = ISS__new_known_terminators(0, 4);
    bool closed_1 = false, closed_2 = false;
    // Crossings are found on the spines, but the curves lie up to a radius away from them, so the
    // region is widened by both radii: 2 and 2 add 4 on each side. An unset box stays unset.
    const box region = widened(b, pipe_1->radius + pipe_2->radius);
    crossing_copies copies;
    // The work is done in a lambda so that the mark is cleared on every return from it. The
    // crossings have to be copied before that, while the originals still exist.
    const int answer = [&] {
        DS_temp_scope mark;
        cvec s1{}, e1{}, s2{}, e2{};
        const bounded_curve whole_1 = CNS_bound_whole_curve(&s1, &e1, pipe_1->spine);
        const bounded_curve whole_2 = CNS_bound_whole_curve(&s2, &e2, pipe_2->spine);
        // A spine that cannot be bounded gives no crossings but does not end the request: the
        // general method still runs, with an empty list of terminators.
        if (whole_1.start == nullptr || whole_2.start == nullptr) return 4;
        closed_1 = ISS__points_coincide(whole_1.start->pvec, whole_1.end->pvec, RES_linear());
        closed_2 = ISS__points_coincide(whole_2.start->pvec, whole_2.end->pvec, RES_linear());
        ICC_result first{};
        const int found = ICC_intersect_bcurves(&first, whole_1, whole_2, common, null_box, nullptr);
        if (found == 1) copy_crossings(&copies, &first);
        return found;
    }();
    if (answer == 2) return ISS_code_coincident;
    ICC_result* crossings = copies.list();
    // The copies keep their points and parameters; the spines outlive the
    // mark, so the cvecs can name them again.
    for (ICC_result* c = crossings; c != nullptr; c = c->next) {
        c->cvec_1->curve = pipe_1->spine;
        c->cvec_2->curve = pipe_2->spine;
    }
    bool done = false, failed = false;
    for (ICC_result* c = crossings; c != nullptr && !done && !failed; c = c->next) {
        int branch_count = 0;
        vector direction{};
        if (tangent_spine_int(&branch_count, &direction, c, pipe_1->radius, closed_1, closed_2)) {
            failed = !two_pipes_tan_circle(lists, &record->known_terminators, stack, pipe_1, pipe_2, c->cvec_1,
                                           c->cvec_2, direction, branch_count, &done, storage);
        } else if (branch_count == 0) {
            // Only a count of 0 comes here. A count of -1 matches neither branch, so a tangent
            // crossing without a direction is passed over.
            two_pipes_two_terminators(lists, &record->known_terminators, stack, pipe_1, pipe_2, c->cvec_1, c->cvec_2,
                                      region);
        }
    }
    record->flag = 1;
    if (done) return ISS_code_curves;
    if (failed) return ISS_code_failure;
    // Circles found above are already in the lists; the general method gets the terminators
    // collected in the record and traces the remaining curves from them.
    return ISS__handlers_general(lists, stack, pipe_1->surface, pipe_2->surface, region, record, storage);
}

int ISS__two_pipes(ISS_lists* lists, ISS_stack* stack, ISS_pipe_operand* pipe_1, ISS_pipe_operand* pipe_2, box b,
                   int storage)
{
    const bool equal = ISS__within_linear(pipe_1->radius - pipe_2->radius);
    const int spines = COI_curve_curve(pipe_1->spine, pipe_2->spine, NULL_DOUBLE);
    // Codes 0 and 1 mean the pipes share a spine. Equal radii then make them the same surface, and
    // unequal ones keep them a constant distance apart, so there is nothing to intersect. This has
    // to be settled before unequal radii are sent to the general method.
    if (spines == 0 || spines == 1) return equal ? ISS_code_coincident : ISS_code_none;
    if (!equal) return ISS__fall_back_to_general(lists, stack, pipe_1->surface, pipe_2->surface, b, storage);
    // Only the second pipe is examined as a blend, so the order of the operands decides whether a
    // common surface can be found. The guard below deletes it once ISS__equal_pipes has returned.
    node* common = ISS__common_offset_of_blend(pipe_2, pipe_1->spine);
    CNS_temporary_geometry guard(common);
    return ISS__equal_pipes(lists, stack, pipe_1, pipe_2, common, b, storage);
}

// A blend that lies on a support of the other one is treated as a blend against its own face
// surface. The two blends are treated as pipes only when neither supports the other.
int ISS__two_blended_edges(ISS_lists* lists, ISS_stack* stack, node* blend_a, node* blend_b, box b, int storage)
{
    const auto* ea = reinterpret_cast<BLENDED_EDGE_s*>(blend_a);
    const auto* eb = reinterpret_cast<BLENDED_EDGE_s*>(blend_b);
    const auto supports = [](node* surface, node* support) {
        if (support == nullptr) return false;
        const int c = COI_surface_surface(surface, support);
        int which = 0;
        return c == 0 || c == 1 || (DS_node_type(surface) == CPS_nt && COI_cps_meshes_match(&which, surface, support));
    };
    // The number passed is the index of the opposite support: a match on support 0 passes 1 and a
    // match on support 1 passes 0.
    if (supports(blend_a, eb->surface[0])) return ISS__b_edge_face_surf(lists, stack, blend_a, blend_b, b, 1, storage);
    if (supports(blend_a, eb->surface[1])) return ISS__b_edge_face_surf(lists, stack, blend_a, blend_b, b, 0, storage);
    for (int i = 0; i < 2; ++i)
        if (supports(blend_b, ea->surface[i])) {
            // The operands go in swapped here because blend_a is the one being supported, so the
            // results must be swapped back before the caller sees them in its own order.
            const int code = ISS__b_edge_face_surf(lists, stack, blend_b, blend_a, b, 1 - i, storage);
            ISS_unswap_results(lists, stack);
            return code;
        }
    // The radius is the size of the first range; the sign is dropped because a pipe's radius is
    // positive.
    ISS_pipe_operand pipe_a{blend_a, ea->spine, std::fabs(ea->range[0])};
    ISS_pipe_operand pipe_b{blend_b, eb->spine, std::fabs(eb->range[0])};
    return ISS__two_pipes(lists, stack, &pipe_a, &pipe_b, b, storage);
}

int ISS__surface_pipe(ISS_lists* lists, ISS_stack* stack, node* surface, ISS_pipe_operand* pipe, box b, int storage)
{
    // Surface types without a case of their own go to the general method. In each case the surface
    // stays the first operand and the pipe the second, so no results need swapping.
    switch (DS_node_type(surface)) {
    case PLANE_nt: return ISS__plane_pipe(lists, stack, surface, pipe, b, storage);
    case CYLINDER_nt: return ISS__cylinder_pipe(lists, stack, surface, pipe, b, storage);
    case SPHERE_nt: return iss_sphere_pipe(lists, stack, surface, pipe, b, storage);
    case TORUS_nt: return ISS__torus_pipe(lists, stack, surface, pipe, b, storage);
    default: return ISS__fall_back_to_general(lists, stack, surface, pipe->surface, b, storage);
    }
}
