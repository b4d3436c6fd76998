// REL_SPECIAL_CU_SU: the meeting point of a curve and a surface. A surface
// with an implicit function reduces the problem to implicit equations in
// space (lines, conics and intersection curves of implicit surfaces) or to
// one unknown on the curve; any other surface is solved in the curve and
// surface parameters together.
//
// Invariants:
// - the outputs are filled only on a yes answer, except where the general
//   solver's checker fills them;
// - temporary geometry made here is deleted on every path, an unwind
//   included.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_SPECIAL_CU_SU";

// Judges by the node's own type alone. Unlike `REL_surface_is_implicit`, it does not look through
// an offset to the surface underneath, so the two tests can answer differently for the same node.
bool implicit_capable(node* surface)
{
    const int type = DS_node_type(surface);
    // The range test leans on the order of the node type enumeration: a type added between the two
    // ends counts as implicit from then on.
    return (type >= PLANE_nt && type <= BLEND_BOUND_nt) || type == SILH_SURF_nt;
}

// The code of an answer of the point solvers in space; false for a failure.
bool code_of_implicit(int* code, int implicit)
{
    // Singular, stopped and unstable endings still count as a yes, because the callers go on to
    // measure how well the equations are met at the point. The code written here stays even if
    // that later test turns the point down.
    switch (implicit) {
    case REL_impl_converged_normally: *code = REL_cu_su_converged_normally; return true;
    case REL_impl_singular:
    case REL_impl_stopped_by_ext: *code = REL_cu_su_singular; return true;
    case REL_impl_unstable: *code = REL_cu_su_unstable; return true;
    default: *code = REL_cu_su_fail; return false;
    }
}

int code_of_general(int general, const char* routine)
{
    // Several endings share one code: slow convergence, for instance, comes out as unstable. The
    // value is for reporting; whether the point is accepted is decided by each caller.
    switch (general) {
    case REL_gen_converged_normally: return REL_cu_su_converged_normally;
    case REL_gen_converged_loosely: return REL_cu_su_converged_loosely;
    case REL_gen_slow_convergence:
    case REL_gen_unstable: return REL_cu_su_unstable;
    case REL_gen_singular: return REL_cu_su_singular;
    case REL_gen_left_region: return REL_cu_su_left_region;
    case REL_gen_hit_boundary: return REL_cu_su_hit_boundary;
    case REL_gen_loose_failed: return REL_cu_su_loose_failed;
    case REL_gen_stopped_by_ext:
    case REL_gen_fail: return REL_cu_su_fail;
    default:
        ERR_report("REL", file_label, routine, ERR_mild_internal, 0, "invalid return $d", general);
        return REL_cu_su_fail;
    }
}

bool three_values_within(const REL_iteration_data& data)
{
    // The comparison is written as a negated "within", so a NaN value fails it; `fabs(f) >
    // tolerance` would let a NaN through.
    for (double f : {data.f_1, data.f_2, data.f_3})
        if (!(std::fabs(f) <= RES_linear())) return false;
    return true;
}

// The point of three equations solved in space put onto the intersection
// curve: yes when it lies on the curve with a parameter between the
// curve's terminators. The code stays that of the solve in space: the
// answer alone says that its point is not on the curve.
bool onto_intersection(cvec* on_curve, svec* on_surface, node* curve, node* surface, vector point)
{
    // Worked on locally, so that a refusal leaves the caller's outputs untouched.
    cvec found{};
    // The order matters: the parameter is tested for null before the terminator test, which would
    // otherwise be given a null parameter to place.
    if (!COI_pvec_curve(&found, point, curve, RES_linear()) || found.t == NULL_DOUBLE ||
        QCU_terminator_region(found.t, reinterpret_cast<INTERSECTION_s*>(curve)) != QCU_between)
        return false;
    *on_curve = found;
    // The surface gets the solved point itself, while the curve keeps the point and parameter that
    // `COI_pvec_curve` found, so the two need not be bit for bit equal. Surface parameters are
    // left null.
    QCU_set_svec(on_surface, surface, point, NULL_DOUBLE, NULL_DOUBLE);
    return true;
}

// Deletes the temporary plane and cutting surface of a conic's meeting
// point, however the solve ends.
struct temporary_nodes {
    // The holder owns both nodes from the moment they are assigned. It must not be copied, as each
    // copy would delete the same nodes again.
    node* plane = nullptr;
    node* cutting = nullptr;
    // Deletes in the reverse order of making, since the cutting surface is built from the plane.
    // The null tests cover a return before either node exists.
    ~temporary_nodes()
    {
        if (cutting != nullptr) GDS_delete_node(cutting);
        if (plane != nullptr) GDS_delete_node(plane);
    }
};

}  // namespace

bool REL_line_impl_meet(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                        REL_su_est_s* surface_estimate)
{
    node* line_node = curve_estimate->curve;
    const auto* line = reinterpret_cast<const LINE_s*>(line_node);
    node* surface = surface_estimate->surface;
    // The iteration starts from the foot of the relaxation point on the line, so the first point
    // tried already lies on the curve.
    const vector start = MAT_project_point_on_line(curve_estimate->relax_pvec, line->pvec, line->direction);
    REL_line_impl_data data{surface, line->direction};
    REL_iteration_data work;
    REL_init_iteration_data(&work);
    vector point = null_vector;
    const int answer = REL_iterate_with_halving(&point, &work, start, REL_line_impl_point, &data);
    if (!code_of_implicit(code, answer)) return false;
    // A passable code is not enough: the surface equation must also hold within linear precision.
    // When it does not, the answer is no although the code may say converged, so callers must go
    // by the answer.
    if (!(std::fabs(work.f_1) <= RES_linear())) return false;
    QCU_set_cvec(on_curve, line_node, point, NULL_DOUBLE);
    QCU_set_svec(on_surface, surface, point, NULL_DOUBLE, NULL_DOUBLE);
    return true;
}

// Treats the conic as the meeting of its own plane with a temporary cutting surface, which gives
// two equations in space; the given surface supplies the third. No curve parameter is needed, and
// none is returned.
bool REL_conic_impl_meet(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                         REL_su_est_s* surface_estimate)
{
    node* conic = curve_estimate->curve;
    node* surface = surface_estimate->surface;
    *code = REL_cu_su_fail;
    vector centre = null_vector;
    vector normal = null_vector;
    // Parabolas and hyperbolas pass their origin where circles and ellipses pass a centre. Here
    // the point serves to place the conic's plane together with the normal.
    switch (DS_node_type(conic)) {
    case CIRCLE_nt:
        centre = reinterpret_cast<const CIRCLE_s*>(conic)->centre;
        normal = reinterpret_cast<const CIRCLE_s*>(conic)->normal;
        break;
    case ELLIPSE_nt:
        centre = reinterpret_cast<const ELLIPSE_s*>(conic)->centre;
        normal = reinterpret_cast<const ELLIPSE_s*>(conic)->normal;
        break;
    case PARABOLA_nt:
        centre = reinterpret_cast<const PARABOLA_s*>(conic)->origin;
        normal = reinterpret_cast<const PARABOLA_s*>(conic)->normal;
        break;
    case HYPERBOLA_nt:
        centre = reinterpret_cast<const HYPERBOLA_s*>(conic)->origin;
        normal = reinterpret_cast<const HYPERBOLA_s*>(conic)->normal;
        break;
    default: return false;
    }
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, conic);
    // Declared before either node is made, so its destructor also runs if making the cutting
    // surface or solving unwinds.
    temporary_nodes temporary;
    temporary.plane = reinterpret_cast<node*>(GDS_create_plane(centre, normal, DS_temporary, null_vector));
    temporary.cutting = CNS_intersecting_surface(temporary.plane, &start, &end, true);
    if (temporary.cutting == nullptr) return false;

    node* surfaces[3] = {temporary.plane, temporary.cutting, surface};
    REL_iteration_data work;
    REL_init_iteration_data(&work);
    vector point = null_vector;
    const int answer = REL_to_three_equations(&point, &work, curve_estimate->relax_pvec, REL_three_impl_evals, surfaces);
    if (!code_of_implicit(code, answer)) return false;
    if (!three_values_within(work)) return false;
    // The results refer to the conic and the given surface, never to the temporary nodes, which
    // are deleted as this function returns.
    QCU_set_cvec(on_curve, conic, point, NULL_DOUBLE);
    QCU_set_svec(on_surface, surface, point, NULL_DOUBLE, NULL_DOUBLE);
    return true;
}

bool REL_int_impl_meet(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                       REL_su_est_s* surface_estimate)
{
    node* curve = curve_estimate->curve;
    const auto* intersection = reinterpret_cast<const INTERSECTION_s*>(curve);
    node* surface = surface_estimate->surface;
    // The curve's own two surfaces take the place of the plane and cutting surface used for a
    // conic. All three must have implicit functions, which `REL_to_curve_and_surface` checks
    // before calling.
    node* surfaces[3] = {intersection->surface[0], intersection->surface[1], surface};
    REL_iteration_data work;
    REL_init_iteration_data(&work);
    vector point = null_vector;
    const int answer = REL_to_three_equations(&point, &work, curve_estimate->relax_pvec, REL_three_impl_evals, surfaces);
    if (!code_of_implicit(code, answer)) return false;
    if (!three_values_within(work)) return false;
    // Meeting all three surfaces does not prove that the point is on this curve: two surfaces can
    // intersect in several branches, and the point may lie on another one or beyond a terminator.
    return onto_intersection(on_curve, on_surface, curve, surface, point);
}

bool REL_int_surface_meet(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                          REL_su_est_s* surface_estimate)
{
    node* curve = curve_estimate->curve;
    const auto* intersection = reinterpret_cast<const INTERSECTION_s*>(curve);
    const double* under = curve_estimate->underlying_parms;
    REL_su_est_s estimates[3];
    // The four underlying parameters are two pairs: surface 0 takes entries 0 and 1, surface 1
    // takes entries 2 and 3.
    for (int k = 0; k < 2; ++k)
        REL_init_su_est(&estimates[k], intersection->surface[k], curve_estimate->relax_pvec, null_vector,
                        under[2 * k], under[2 * k + 1], null_vector, false);
    // A copy of the record, so the three-surface solve works on its own array and not on the
    // caller's record.
    estimates[2] = *surface_estimate;
    svec on[3];
    int three = REL_three_su_fail;
    const bool found = REL_to_three_surfaces(&on[0], &on[1], &on[2], &three, estimates, 0);
    // Codes 0 to 6 of both enumerations mean the same. Any other code is a
    // failure, so a yes that came with it (the general solver never gives
    // a loose failure) is not taken as a meeting point.
    *code = three >= REL_three_su_converged_normally && three <= REL_three_su_left_region ? three : REL_cu_su_fail;
    if (!found || *code == REL_cu_su_fail) return false;
    // Just the point of the third result is handed on. The surface parameters found with it are
    // dropped, as `onto_intersection` writes them as null.
    return onto_intersection(on_curve, on_surface, curve, surface_estimate->surface, on[2].pvec);
}

bool relax_to_parm_impl(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                        REL_su_est_s* surface_estimate, int parm_data_flag)
{
    const char* routine = "relax_to_parm_impl";
    node* curve = curve_estimate->curve;
    node* surface = surface_estimate->surface;
    *code = REL_cu_su_fail;
    // The curve parameter is the one unknown, so there is nothing to start from without it. The
    // failure code has already been written.
    if (curve_estimate->parm == NULL_DOUBLE) {
        ERR_report("REL", file_label, routine, ERR_mild_internal, 0, "No curve estimate parameter");
        return false;
    }
    REL_eval_set set{};
    REL_init_externals(&set, REL_cu_su_parm_impl_evals, nullptr, nullptr, nullptr);
    REL_gen_header header{};
    REL_init_gen_header(&header, 1, 2, 1, NULL_DOUBLE);
    header.centres[0] = curve_estimate->relax_pvec;
    header.centres[1] = surface_estimate->relax_pvec;
    node* geometry[REL_max_entities] = {curve, surface, nullptr};
    const double starts[REL_max_unknowns] = {curve_estimate->parm};
    REL_cu_parm_data parms;
    REL_init_cu_parm_data(&parms, starts, nullptr, 0, 1, geometry, parm_data_flag != 0, true);
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    double unknowns[REL_max_unknowns] = {};
    int general = REL_gen_fail;
    // No outputs are passed to the solver, so the point and parameter are read back from the
    // workspace and `unknowns` below. Its yes or no is ignored; the general code decides.
    REL_general(nullptr, nullptr, &general, unknowns, &ws, &header, starts, geometry, &parms, nullptr, &set, 0, 5,
                false);
    *code = code_of_general(general, routine);
    // Stricter than the code suggests: a loosely converged or singular ending is reported in the
    // code but answered no, with the outputs unfilled.
    if (general != REL_gen_converged_normally && general != REL_gen_hit_boundary) return false;
    const vector point = ws.previous_points[0];
    QCU_set_cvec(on_curve, curve, point, unknowns[0]);
    QCU_set_svec(on_surface, surface, point, NULL_DOUBLE, NULL_DOUBLE);
    return true;
}

bool relax_general(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                   REL_su_est_s* surface_estimate, int parm_data_flag)
{
    const char* routine = "relax_general";
    node* curve = curve_estimate->curve;
    node* surface = surface_estimate->surface;
    *code = REL_cu_su_fail;
    if (curve_estimate->parm == NULL_DOUBLE) {
        ERR_report("REL", file_label, routine, ERR_mild_internal, 0, "No curve estimate parameter");
        return false;
    }
    if (surface_estimate->parms[0] == NULL_DOUBLE || surface_estimate->parms[1] == NULL_DOUBLE) {
        ERR_report("REL", file_label, routine, ERR_mild_internal, 0, "No surface estimate parameters");
        return false;
    }
    REL_eval_set set{};
    REL_gen_header header{};
    if (!REL_gen_setup_external(&set, &header, REL_rel_cu_su_ortho)) return false;
    header.centres[0] = curve_estimate->relax_pvec;
    header.centres[1] = surface_estimate->relax_pvec;
    node* geometry[REL_max_entities] = {curve, surface, nullptr};
    // The order of the unknowns is fixed: curve parameter at 0, surface parameters at 1 and 2. The
    // two parameter set-ups below repeat these positions and counts, so all three must change
    // together.
    const double starts[REL_max_unknowns] = {curve_estimate->parm, surface_estimate->parms[0],
                                             surface_estimate->parms[1]};
    REL_cu_parm_data parms;
    REL_init_cu_parm_data(&parms, starts, nullptr, 0, 1, geometry, parm_data_flag != 0, true);
    REL_init_su_parm_data(&parms, starts, nullptr, 1, 2, &geometry[1], false, false, false);
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    double unknowns[REL_max_unknowns] = {};
    int general = REL_gen_fail;
    // Here the solver fills the outputs and its own answer is returned unfiltered, unlike in
    // `relax_to_parm_impl`.
    const bool found = REL_general(on_curve, on_surface, &general, unknowns, &ws, &header, starts, geometry, &parms,
                                   curve_estimate, &set, 1, 5, false);
    *code = code_of_general(general, routine);
    return found;
}

bool REL_to_curve_and_surface(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                              REL_su_est_s* surface_estimate, int parm_data_flag)
{
    node* curve = curve_estimate->curve;
    node* surface = surface_estimate->surface;
    const int curve_type = DS_node_type(curve);
    if (!implicit_capable(surface)) {
        // Intersection curves are solved through their two surfaces and need no curve parameter;
        // any other curve needs estimates for the curve and both surface parameters.
        if (curve_type == INTERSECTION_nt)
            return REL_int_surface_meet(on_curve, on_surface, code, curve_estimate, surface_estimate);
        return relax_general(on_curve, on_surface, code, curve_estimate, surface_estimate, parm_data_flag);
    }
    switch (curve_type) {
    case LINE_nt: return REL_line_impl_meet(on_curve, on_surface, code, curve_estimate, surface_estimate);
    case CIRCLE_nt:
    case ELLIPSE_nt:
    case PARABOLA_nt:
    case HYPERBOLA_nt: return REL_conic_impl_meet(on_curve, on_surface, code, curve_estimate, surface_estimate);
    case INTERSECTION_nt: {
        const auto* intersection = reinterpret_cast<const INTERSECTION_s*>(curve);
        // One surface without an implicit function is enough to rule out the solve in space. Such
        // a curve against a plane leaves the switch and is solved on its parameter, which its
        // estimate must then hold.
        if (implicit_capable(intersection->surface[0]) && implicit_capable(intersection->surface[1]))
            return REL_int_impl_meet(on_curve, on_surface, code, curve_estimate, surface_estimate);
        break;
    }
    default: break;
    }
    return relax_to_parm_impl(on_curve, on_surface, code, curve_estimate, surface_estimate, parm_data_flag);
}
