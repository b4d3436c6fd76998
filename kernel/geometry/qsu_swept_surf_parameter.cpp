// Swept surfaces: evaluation and parameterisation.
//
// A swept surface moves its section curve C along the constant sweep vector
// S: the point at (u, v) is C(u) + v S, u being the section's own parameter.
// S need not be of unit length; where it serves as a direction (the ray
// fired to parameterise a point) it is normalised, and v is always the
// multiple of S itself.
//
// Evaluation asks the section for its derivatives up to the u order wanted
// (a local buffer up to order 3, work memory beyond, freed on every exit)
// and writes D(i, 0) = C^(i), D(0, 1) = S and zero for every other entry.
// Nothing here unwinds on its own: failures are statuses and mild reports.
#include "kernel/geometry/qsu.h"

#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_SWEPT_SURF_PARAMETER";

const vector zero{0.0, 0.0, 0.0};

bool coincident(vector a, vector b)
{
    vector d = a - b;
    if (std::fabs(d.x) < 1e-18) d.x = 0.0;
    if (std::fabs(d.y) < 1e-18) d.y = 0.0;
    if (std::fabs(d.z) < 1e-18) d.z = 0.0;
    return dot(d, d) <= RES_linear_squared();
}

// The state of one ray firing at the section of a swept surface.
struct swept_ray_fire {
    double u;
    double v;
};

}  // namespace

int QSU__accept_swept_rayfire_hit(void* data, int kind, int, const cvec* crossings, const double* line_parameters)
{
    auto* fire = static_cast<swept_ray_fire*>(data);
    if (kind == 1 && fire->u == NULL_DOUBLE) {
        // The line runs along the sweep from P and meets the section at
        // C(u) = P + t sweep, so that P = C(u) + v sweep with v = -t.
        fire->u = crossings[0].t;
        fire->v = -line_parameters[0];
        return 0;
    }
    fire->u = NULL_DOUBLE;
    fire->v = NULL_DOUBLE;
    return 2;
}

vector* QSU__svec_at_parms_swept(vector* point, int* status, vector* derivatives, double* u, double* v, int n_u,
                                 int n_v, SWEPT_SURF_s* surface, bool triangular)
{
    *status = 0;
    QSU_curve_buffer buffer(n_u);
    cvec c{};
    const int result = QCU_cvec_at_parm(&c, buffer.entries, buffer.order, *u, surface->section);
    if (result == 4) {
        ERR_report(module_name, file_label, "QSU__svec_at_parms_swept", ERR_mild_internal, 0,
                   "QCU_cvec_at_parms failed => cannot compute the pvec");
        *point = null_vector;
        *status = 1;
        return point;
    }
    *point = c.pvec + *v * surface->sweep;
    if (result == 3) {
        *status = 2;
    } else {
        *u = c.t;
        if (result == 1 || result == 2) {
            *status = 3;
            return point;
        }
    }
    if (derivatives == nullptr || (n_u <= 0 && n_v <= 0)) return point;
    int place = 0;
    for (int j = 0; j <= n_v; ++j) {
        const int last_i = triangular ? n_u - j : n_u;
        for (int i = 0; i <= last_i; ++i, ++place) {
            if (i == 0 && j == 0)
                derivatives[place] = *point;
            else if (j == 0)
                derivatives[place] = buffer.entries[i];
            else if (i == 0 && j == 1)
                derivatives[place] = surface->sweep;
            else
                derivatives[place] = zero;
        }
    }
    return point;
}

namespace {

// Relaxes the svec's point onto the surface (with the guesses when both are
// given): true with u and v written.
bool relax_onto(svec* s, double u_guess, double v_guess, vector* relaxed)
{
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, s->surface, s->pvec, 0, NULL_DOUBLE);
    if (u_guess != NULL_DOUBLE && v_guess != NULL_DOUBLE) {
        estimate.parms[0] = u_guess;
        estimate.parms[1] = v_guess;
    }
    svec foot{};
    int status = 0;
    if (!REL_to_surface(&foot, &status, 0, &estimate)) return false;
    s->u = foot.u;
    s->v = foot.v;
    if (relaxed != nullptr) *relaxed = foot.pvec;
    return true;
}

}  // namespace

int QSU__parameterise_swept_surf(svec* s, double u_guess, double v_guess)
{
    auto* surface = reinterpret_cast<SWEPT_SURF_s*>(s->surface);
    const char* routine = "QSU__parameterise_swept_surf";
    if (surface->section != nullptr && DS_node_type(surface->section) == B_CURVE_nt) {
        s->u = NULL_DOUBLE;
        s->v = NULL_DOUBLE;
        swept_ray_fire fire{NULL_DOUBLE, NULL_DOUBLE};
        const REL_crossing_callback callback{QSU__accept_swept_rayfire_hit, &fire};
        const REL_ray ray{s->pvec, surface->sweep};
        const REL_ray_tolerance tolerance{RES_linear(), true};
        const int fired = REL_est_parm_on_b_curve(&callback, &ray, surface->section, &tolerance);
        if (fired == 0 && fire.u != NULL_DOUBLE) {
            s->u = fire.u;
            s->v = fire.v;
            return 0;
        }
        if (fired == 2)
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "Curve rayfire missed => svec NOT on surface ?\nTry REL instead ...");
        else if (fired == 1)
            ERR_report(module_name, file_label, routine, ERR_mild_interface, 0,
                       "Curve rayfire coincidence => surface degenerate ??\nTry REL instead ...");
        else
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "Unknown status `$QCU_fire' from curve rayfire.\nTry REL instead ...", fired);
        vector relaxed = null_vector;
        if (relax_onto(s, u_guess, v_guess, &relaxed)) {
            if (coincident(relaxed, s->pvec))
                ERR_report(module_name, file_label, routine, ERR_warning, 0, "... but REL disagrees with rayfire.");
            else
                ERR_report(module_name, file_label, routine, ERR_mild_interface, 0,
                           "... and REL agrees with rayfire: svec NOT on surface.\nCheck calling code.");
            return 0;
        }
    } else if (relax_onto(s, u_guess, v_guess, nullptr)) {
        return 0;
    }
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "REL failed to relax to swept surface");
    s->u = NULL_DOUBLE;
    s->v = NULL_DOUBLE;
    return 2;
}
