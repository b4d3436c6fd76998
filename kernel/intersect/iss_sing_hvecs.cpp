// Branch hvecs at singular points of an intersection: a cone's apex, a
// point of a degenerate parameter line, a corner of a PE surface. No
// tangent says where the branches go there, so one point a short way off
// is found on each branch and handed back as the branch hvecs of an
// `ISS_terminator`. Two methods: trial points placed across a ray from the
// point and relaxed onto both surfaces (`hvec_computer`), and the
// constant-parameter curve just off a degenerate line intersected with the
// other surface (the computers behind `ISS__p_sings_hvecs`).
//
// Invariants: every computer answers 1 with the terminator filled, or 0 or
// 2 without it; the working memory of the attempts lies between two
// temporary marks and is released on every way out, the branch hvec array
// alone staying in the caller's frame; every search is bounded (twelve
// attempts, twenty ray distances, six corner curves).
#include "kernel/base/err.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_SINGULARITY_HELP";
constexpr const char* no_hvecs = "Failure to find hvecs near singularity";

constexpr int attempts_allowed = 12;
constexpr int ray_doublings = 20;

ISS_two_su_relax branch_relax = nullptr;

double length_of(vector v) { return std::sqrt(dot(v, v)); }

vector unit(vector v)
{
    const double l = length_of(v);
    return l > 0.0 ? (1.0 / l) * v : v;
}

// One relaxation of the ray point onto a surface, from an estimate near
// the seed's svec on it.
bool relax_onto(svec* out, const svec* near, vector point)
{
    REL_su_est_s estimate{};
    REL_est_parms_near_svec(&estimate, near, point - near->pvec);
    int status = REL_su_fail;
    return REL_to_surface(out, &status, 0, &estimate);
}

int ray_gap_callback(double* value, double t, void* data)
{
    return ISS__ray_branch_gap(value, t, static_cast<ISS_hvec_seed*>(data));
}

// The trial point relaxed onto both surfaces, from estimates near the
// given svecs (early attempts) or from scratch.
bool relax_trial(svec* on_1, svec* on_2, int* status, vector trial, const svec* svec_1, const svec* svec_2,
                 bool near_given)
{
    REL_two_su_est_s estimate{};
    if (near_given) {
        REL_est_parms_near_svec(&estimate.first, svec_1, trial - svec_1->pvec);
        REL_est_parms_near_svec(&estimate.second, svec_2, trial - svec_2->pvec);
    } else {
        REL_est_parms_on_surface(&estimate.first, svec_1->surface, trial, 0, NULL_DOUBLE);
        REL_est_parms_on_surface(&estimate.second, svec_2->surface, trial, 0, NULL_DOUBLE);
    }
    *on_1 = svec{svec_1->surface, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    *on_2 = svec{svec_2->surface, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    *status = REL_two_su_fail;
    return ISS_branch_relaxation()(on_1, on_2, status, 0, &estimate);
}
}  // namespace

ISS_two_su_relax ISS_set_branch_relaxation(ISS_two_su_relax relax)
{
    const ISS_two_su_relax previous = ISS_branch_relaxation();
    branch_relax = relax;
    return previous;
}

ISS_two_su_relax ISS_branch_relaxation() { return branch_relax != nullptr ? branch_relax : REL_to_two_surfaces; }

int ISS__ray_branch_gap(double* value, double d, ISS_hvec_seed* seed)
{
    const vector x = seed->start + d * seed->direction;
    svec on_1{}, on_2{};
    if (!relax_onto(&on_1, seed->svec_1, x) || !relax_onto(&on_2, seed->svec_2, x)) {
        *value = -RES_linear() * seed->step_factor;
        return 0;
    }
    *value = length_of(on_1.pvec - on_2.pvec) - RES_linear() * seed->step_factor;
    return 0;
}

int hvec_computer(ISS_terminator* out, svec* svec_1, svec* svec_2, double c, double s, vector w, ISS_hvec_seed* seed,
                  int n)
{
    const double linear = RES_linear();
    const int count = n < 2 ? 1 : 2;  // every caller asks for two
    SOL_work_marks marks;
    svec relaxed_1[2]{}, relaxed_2[2]{};
    for (int attempt = 0; attempt < attempts_allowed; ++attempt) {
        // The distance along the ray at which the surfaces have parted.
        double far = 10.0 * linear;
        for (int k = 0; k < ray_doublings; ++k) {
            far *= 2.0;
            double gap = 0.0;
            ISS__ray_branch_gap(&gap, far, seed);
            if (gap > 0.0 && std::fabs(gap) > linear) break;
        }
        double d = 0.0;
        bool attempt_ok = REL_two_point(&d, 0.0, far, 1.0, NULL_DOUBLE, ray_gap_callback, nullptr, nullptr, true,
                                        seed) == 0;
        if (attempt_ok) {
            const vector p = seed->start + d * seed->direction;
            const double h = d * s / c;
            int codes[2] = {REL_two_su_fail, REL_two_su_fail};
            for (int i = 0; i < count && attempt_ok; ++i) {
                const vector trial = i == 0 ? p + h * w : p - h * w;
                const int slot = i < 2 ? i : 1;
                int status = REL_two_su_fail;
                const bool relaxed = relax_trial(&relaxed_1[slot], &relaxed_2[slot], &status, trial, svec_1, svec_2,
                                                 attempt < 2);
                codes[slot] = status;
                attempt_ok = relaxed && (status == REL_two_su_converged_normally || status == REL_two_su_hit_boundary);
            }
            if (attempt_ok && count == 2 &&
                !(codes[0] == REL_two_su_hit_boundary && codes[1] == REL_two_su_hit_boundary)) {
                const vector m0 = 0.5 * (relaxed_1[0].pvec + relaxed_2[0].pvec);
                const vector m1 = 0.5 * (relaxed_1[1].pvec + relaxed_2[1].pvec);
                if (ISS__points_coincide(m0, m1, linear)) attempt_ok = false;  // both fell onto one branch
            }
        }
        if (attempt_ok) {
            marks.take_second();
            auto* hvecs = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * count, 2, nullptr));
            for (int i = 0; i < count; ++i) ISS__hvec_from_svecs(&hvecs[i], &relaxed_1[i], &relaxed_2[i]);
            *out = ISS_terminator{svec_1, svec_2, hvecs, count, nullptr};
            return 1;
        }
        seed->step_factor *= 10.0;
    }
    ERR_report(module_name, file_label, "hvec_computer", ERR_mild_internal, 0, no_hvecs);
    return 2;
}

int ISS__cone_point_hvecs(ISS_terminator* out, svec* svec_1, svec* svec_2, double* cosines, double* sines, vector a,
                          vector b)
{
    const double eps = RES_angular();
    const vector n = cross(a, b);
    const double n_len = length_of(n);
    const double ab = dot(a, b);
    const double ca = cosines[0], cb = cosines[1], sa = sines[0], sb = sines[1];
    // The angle between the axes lies between the difference and the sum
    // of the half angles.
    if (!(ab * (sa * cb + ca * sb) - n_len * (ca * cb - sa * sb) > -eps &&
          n_len * (ca * cb + sa * sb) - ab * std::fabs(sa * cb - ca * sb) > -eps))
        return 0;
    ISS_hvec_seed seed{ISS_G_mid_point(svec_1, svec_2), unit(a + b), 1.0, svec_1, svec_2};
    if (sa < 0.1 || sb < 0.1) {
        seed.step_factor = 10.0;
        cosines[1] = std::cos(0.1);
        sines[1] = std::sin(0.1);
    }
    return hvec_computer(out, svec_1, svec_2, ca, sa, unit(n), &seed, 2);
}

int ISS_apex_branch_hvecs(ISS_terminator* terminator, svec* svec_1, svec* svec_2, double c, double s, vector k,
                          vector m)
{
    vector w = cross(k, m);
    if (!(length_of(w) * s - std::fabs(dot(k, m)) * c > -RES_angular())) return 0;
    w = unit(w);
    const vector e2 = unit(cross(m, w));
    const vector e1 = unit(cross(w, k));
    ISS_hvec_seed seed{ISS_G_mid_point(svec_1, svec_2), null_vector, 1.0, svec_1, svec_2};
    if (s < 0.1) {
        seed.step_factor = 10.0;
        s = std::sin(0.1);
        c = std::cos(0.1);
    }
    const vector g = unit(s * e1 + c * k);
    seed.direction = unit(g + e2);
    return hvec_computer(terminator, svec_1, svec_2, c, s, w, &seed, 2);
}
