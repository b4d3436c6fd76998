// Isoparameter-rib sections of law-radius blends (`variant` 2): the contact
// on the driving surface (side 1 under `swap_law`, else side 0) runs along
// the constant-u or constant-v curve of that surface through the spine
// point, and the ball of the law's radii rolls on that curve and touches
// the other side.
//
// Invariants:
// - point d is the driving contact, point 1 - d the other contact, point 2
//   the centre; each direction output is its side's unit normal;
// - failures before the solve leave `status` 3, later ones `status` 1;
// - the isoparameter curve is temporary and deleted on every path;
// - `rib_plane`'s normal is logged before it is rewritten.
#include "kernel/construct/cns.h"

#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

bool normal_at(vector* normal, svec* s)
{
    const int result = QSU_normal(normal, s, true);
    return (result == 0 || result == 1) && !vector_is_null(*normal) && !vrb_short_vector(*normal);
}

// The spine point on the driving surface, with its parameters.
bool point_on_surface(svec* out, vector point, node* surface, bool test_first, double tolerance)
{
    bool on = test_first && COI_pvec_surface_apprx(out, point, surface, tolerance, true);
    if (!on) {
        REL_su_est_s estimate{};
        REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE);
        int status = REL_su_fail;
        on = REL_to_surface(out, &status, 0, &estimate) && status == REL_su_converged_normally;
    }
    return on && QSU_parameterise_svec(out) != 2 && out->u != NULL_DOUBLE && out->v != NULL_DOUBLE;
}

}  // namespace

int vrb_iso_rib_points(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, double,
                       const vector* spine)
{
    const int d = data->swap_law ? 1 : 0, o = 1 - d;
    const bool known_direction = data->iso_direction == 0 || data->iso_direction == 1;
    const int direction = data->iso_direction == 0 ? 0 : 1;
    const double lin = RES_linear();
    const double tolerance =
        std::fabs(data->fit_tolerance[0]) > lin ? std::fabs(data->fit_tolerance[0]) : RES_session_linear();
    const auto fail = [data](int status) {
        data->status = status;
        return 1;
    };
    node* driving = data->surface[d];
    node* other = data->surface[o];
    if (driving == nullptr || other == nullptr) return fail(3);

    // The isoparameter curve through the spine point, with its tangent there.
    svec P{};
    if (!point_on_surface(&P, spine[0], driving, known_direction, tolerance)) return fail(3);
    CNS_temporary_geometry iso;
    cvec start{}, end{};
    bounded_curve bounded{};
    const double fixed = direction == 0 ? P.u : P.v, running = direction == 0 ? P.v : P.u;
    if (QCS_parameter_curve(&bounded, driving, direction, fixed, NULL_DOUBLE, NULL_DOUBLE, DS_temporary, &start,
                            &end) != 0 ||
        start.curve == nullptr)
        return fail(3);
    iso.reset(start.curve);
    node* curve = iso.get();
    cvec c{};
    vector derivatives[2];
    if (QCU_cvec_at_parm(&c, derivatives, 1, running, curve) == 4) return fail(3);
    // A curve not parameterised as its surface: the point's own parameter.
    if (!vrb_short_vector(c.pvec - P.pvec)) {
        QCU_set_cvec(&c, curve, P.pvec, NULL_DOUBLE);
        QCU_parameterise_cvec(&c, 0);
        if (c.t == NULL_DOUBLE || QCU_cvec_at_parm(&c, derivatives, 1, c.t, curve) == 4) return fail(3);
    }
    vector n = null_vector;
    if (!normal_at(&n, &P)) return fail(3);
    if (dot(cross(n, derivatives[1]), spine[1]) < -lin) GDS_flip_sense(curve);

    // The ball of the driving radius on the curve that touches the other side.
    REL_eval_set set{};
    REL_gen_header header{};
    if (!REL_gen_setup_external(&set, &header, REL_rel_cu_iso_blend)) return fail(1);
    node* geometry[REL_max_entities] = {curve, driving, other};
    const double starts[REL_max_unknowns] = {c.t, 0.0, 0.0, 0.0, 0.0, 0.0};
    REL_cu_parm_data parms;
    node* curves[1] = {curve};
    REL_init_cu_parm_data(&parms, starts, nullptr, 0, 1, curves, true, true);
    REL_cu_iso_blend_data relation{spine[0], data->radius[d], data->radius[o], 0.0, null_vector, null_vector};
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    double unknowns[REL_max_unknowns] = {c.t, 0.0, 0.0, 0.0, 0.0, 0.0};
    cvec solved{};
    int general = REL_gen_fail;
    const bool found = REL_general(&solved, nullptr, &general, unknowns, &ws, &header, starts, geometry, &parms,
                                   &relation, &set, 0, REL_iteration_cap, false);
    if (!found || (general != REL_gen_converged_normally && general != REL_gen_converged_loosely)) return fail(1);

    svec contact{}, touching{};
    vector normals[2];
    if (QCS_svec_from_cvec(&contact, driving, &solved) == 2 || !normal_at(&normals[d], &contact)) return fail(1);
    QCU_set_svec(&touching, other, relation.second_point, NULL_DOUBLE, NULL_DOUBLE);
    if (!normal_at(&normals[o], &touching)) return fail(1);
    cvec along{};
    vector tangent[2];
    const int evaluated = QCU_cvec_at_parm(&along, tangent, 1, unknowns[0], curve);
    if (evaluated == 4) return fail(1);

    points[d] = solved.pvec;
    points[o] = relation.second_point;
    points[2] = relation.centre;
    *normal_0 = normals[0];
    *normal_1 = normals[1];

    DS_log_if_old(reinterpret_cast<node*>(data->rib_plane));
    data->rib_plane->normal = MAT_normalise_scaled(cross(normals[d], tangent[1]));
    if (!known_direction) return fail(1);
    return 0;
}
