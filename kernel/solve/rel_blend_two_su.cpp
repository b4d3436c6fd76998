// The blended-edge special cases of two-surface relaxation: a damped Newton
// iteration onto the intersection of two surfaces in which every blended
// edge on an intersection spine is evaluated through its pipe distance.
// Each case converges (code 0), fails definitely (5 hit boundary, 6 left
// the bounding sphere, 8 fail) or gives up with 9, after which the caller
// runs its general method.
//
// Invariants:
// - a result is handed back only when both foot points of every pipe have
//   converged at it;
// - the residue sum of accepted iterates never rises;
// - a pipe record is advanced after every evaluation of the current iterate
//   and every accepted step, never after a rejected trial.
#include "kernel/solve/rel.h"

#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// Every pass of the outer loop counts, including one spent only on evaluating the current iterate
// again with its feet wanted.
constexpr int iteration_limit = 20;
constexpr int reduction_limit = 4;
// Compared with the absolute dot product of the two gradients. For unit gradients 0.998 is an
// angle of about 3.6 degrees, so surfaces nearer to tangency than that qualify, whichever way
// their normals point.
constexpr double small_angle_cosine = 0.998;

// Here `gave_up` comes from an evaluation or a pipe set-up that could not be done, while `failed`
// comes from an iteration that ran but found no step, no reduction or no convergence in time.
enum code_t : int { converged = 0, hit_boundary = 5, left_region = 6, failed = 8, gave_up = 9 };

double length(vector v) { return std::sqrt(dot(v, v)); }

// One iterate: its point (and parameters on a parametric second surface),
// the implicit surfaces' distances, and the third equation's value.
struct iterate {
    // On a parametric second surface the point is derived from `uv` at each evaluation; for
    // implicit pairs it is the unknown itself.
    vector point;
    double uv[2];
    bool evaluated;
    double f[2];
    vector g[2];
    // The 3 by 3 second derivatives of each implicit distance. Only the orthogonal cases read
    // them, to differentiate their third equation.
    double H[2][9];
    // Whether the foot point behind each distance has converged. A false entry means that `f` and
    // `g` are good enough to step with but not to finish on.
    bool foot[2];
    double third;
    vector S[6];
};

// The problem being solved. Its fields stay fixed through the iteration, except `pipes`, which
// carry state from one evaluation to the next; evaluations must therefore not be reordered or
// repeated freely.
struct blend_case {
    REL_blend_case kind;
    node* surfaces[2];
    bool flagged[2];
    rel_1_step_data pipes[2];
    vector P, Q0, N;
    double sq_radius;
    int order;

    bool parametric() const { return kind == REL_blend_case::impl_parm_ortho || kind == REL_blend_case::impl_parm_in_plane; }
    bool orthogonal() const { return kind == REL_blend_case::impl_impl_ortho || kind == REL_blend_case::impl_parm_ortho; }
    // A parametric second surface has no implicit distance. Slot 1 of `f`, `g` and `H` is then
    // never filled, and the third equation takes the place of the second distance.
    int implicit_count() const { return parametric() ? 1 : 2; }
};

// Fills the iterate at its point or parameters. `evaluated` is cleared first and set last, so an
// iterate left half filled by a failure never passes for a usable one.
bool evaluate(blend_case* c, iterate* it, bool want_feet, bool recheck_small_angle)
{
    it->evaluated = false;
    if (c->parametric()) {
        if (!REL__blend_svec_at_parms(it->S, c->surfaces[1], it->uv, c->order)) return false;
        it->point = it->S[0];
    }
    // Starting from true lets a parametric second surface, which is not visited by the loop below,
    // count as settled.
    it->foot[0] = it->foot[1] = true;
    const int n = c->implicit_count();
    for (int i = 0; i < n; ++i) {
        unsigned char status = 0;
        if (!rel_1_step_distance(&status, &it->foot[i], &it->f[i], &it->g[i], it->H[i], c->surfaces[i], it->point,
                                 c->flagged[i], c->order, &c->pipes[i], want_feet))
            return false;
    }
    // Near tangency the two gradients almost coincide and the Newton system is close to singular,
    // so small errors in them matter. Distances whose feet have not converged are computed again
    // with the feet wanted. The loose case is left out, and `relax` asks for this only on the
    // current iterate, not on trials.
    if (recheck_small_angle && n == 2 && c->kind != REL_blend_case::impl_impl_loose && !(it->foot[0] && it->foot[1]) &&
        std::fabs(dot(it->g[0], it->g[1])) > small_angle_cosine) {
        for (int i = 0; i < n; ++i) {
            if (it->foot[i]) continue;
            unsigned char status = 0;
            if (!rel_1_step_distance(&status, &it->foot[i], &it->f[i], &it->g[i], it->H[i], c->surfaces[i],
                                     it->point, c->flagged[i], c->order, &c->pipes[i], true))
                return false;
        }
    }
    switch (c->kind) {
    // Zero when the line from the point to P is perpendicular to both surfaces' common tangent
    // direction, which makes the point a foot of the perpendicular from P onto the intersection
    // curve.
    case REL_blend_case::impl_impl_ortho: it->third = dot(c->P - it->point, cross(it->g[0], it->g[1])); break;
    case REL_blend_case::impl_parm_ortho:
        it->third = dot(it->point - c->P, cross(REL__blend_normal(it->S), it->g[0]));
        break;
    case REL_blend_case::impl_parm_in_plane: it->third = dot(c->N, it->point - c->P); break;
    default: it->third = 0.0; break;
    }
    it->evaluated = true;
    return true;
}

void advance_pipes(blend_case* c)
{
    for (int i = 0; i < 2; ++i)
        if (c->flagged[i]) rel_1_step_advance(&c->pipes[i]);
}

// The merit value that decides whether a trial is accepted. It sums two squares, or three for the
// orthogonal implicit pair; with a parametric surface the second is that of the third equation.
double residue_sum(const blend_case* c, const iterate* it)
{
    const double values[3] = {it->f[0], c->parametric() ? it->third : it->f[1], it->third};
    const int n = c->kind == REL_blend_case::impl_impl_ortho ? 3 : 2;
    return REL__sum_of_squares(values, n);
}

// The tests are written as negated "less than", so a residue that is not a number fails them. In
// the other two implicit cases the third equation only steers the step and has no residue to test.
bool meets_residue_tests(const blend_case* c, const iterate* it)
{
    const double linear = RES_linear();
    if (!(std::fabs(it->f[0]) < linear)) return false;
    if (!c->parametric() && !(std::fabs(it->f[1]) < linear)) return false;
    if (c->orthogonal() && !(std::fabs(it->third) < RES_angular())) return false;
    if (c->kind == REL_blend_case::impl_parm_in_plane && !(std::fabs(it->third) < linear)) return false;
    return true;
}

// The Newton step at the iterate: a point step (implicit pairs) or a
// parameter step; false when there is none.
bool newton_step(const blend_case* c, const iterate* it, double* step)
{
    if (!c->parametric()) {
        const vector ga = it->g[0], gb = it->g[1];
        vector third{};
        double rhs = 0.0;
        switch (c->kind) {
        case REL_blend_case::impl_impl_ortho: {
            const vector w = c->P - it->point;
            // The gradient of w . (ga x gb), where w = P - point: the first term comes from w
            // moving with the point, the other two from each gradient turning at the rate its
            // matrix gives.
            third = -cross(ga, gb) + MAT_matrix_times_vector(it->H[0], cross(gb, w)) +
                    MAT_matrix_times_vector(it->H[1], cross(w, ga));
            rhs = it->third;
            break;
        }
        // With a right side of 0 the step has no component along N, so every iterate stays in the
        // plane through the starting point Q0. Q0 must therefore already lie in the wanted plane.
        case REL_blend_case::impl_impl_in_plane: third = c->N; break;
        // The third row is the tangent direction of the intersection. With a right side of 0 the
        // step does not slide along the curve, and the point moves straight towards it.
        default: third = cross(MAT_normalise(ga), MAT_normalise(gb)); break;
        }
        const vector rows[3] = {ga, gb, third};
        const double F[3] = {it->f[0], it->f[1], rhs};
        vector correction{};
        if (!REL__cramer_correction(&correction, rows, F)) return false;
        step[0] = correction.x, step[1] = correction.y, step[2] = correction.z;
        return true;
    }
    const vector* S = it->S;
    const vector ga = it->g[0];
    // Row by row: the u and v derivatives of the first surface's distance, then those of the third
    // equation. The chain rule through S[1] and S[2] turns space derivatives into parameter ones.
    double J[4];
    J[0] = dot(ga, S[1]);
    J[1] = dot(ga, S[2]);
    if (c->kind == REL_blend_case::impl_parm_ortho) {
        const vector Nb = REL__blend_normal(S);
        const vector T = cross(Nb, ga);
        const vector w = S[0] - c->P;
        J[2] = dot(S[1], T) + dot(w, cross(REL__blend_normal_rate(S, 1, 0), ga) +
                                     cross(Nb, MAT_matrix_times_vector(it->H[0], S[1])));
        J[3] = dot(S[2], T) + dot(w, cross(REL__blend_normal_rate(S, 0, 1), ga) +
                                     cross(Nb, MAT_matrix_times_vector(it->H[0], S[2])));
    } else {
        J[2] = dot(c->N, S[1]);
        J[3] = dot(c->N, S[2]);
    }
    const double F[2] = {it->f[0], it->third};
    double x[2];
    if (!MAT_solve_linear_system(x, J, F, 2, 1)) return false;
    // The system is solved for J x = F, so the step that cancels F is -x. The implicit branch
    // above uses its correction unchanged.
    step[0] = -x[0], step[1] = -x[1];
    return true;
}

// The step is always measured from the current iterate, so a shorter lambda retries along the same
// direction instead of adding to the rejected trial.
void place_trial(const blend_case* c, const iterate* current, iterate* trial, const double* step, double lambda)
{
    trial->evaluated = false;
    if (c->parametric()) {
        trial->uv[0] = current->uv[0] + lambda * step[0];
        trial->uv[1] = current->uv[1] + lambda * step[1];
    } else {
        trial->point = current->point + lambda * vector{step[0], step[1], step[2]};
    }
}

// Only the loose case is bounded, by a sphere about P given by its squared radius; NULL_DOUBLE
// means no bound.
bool outside_sphere(const blend_case* c, vector point)
{
    if (c->kind != REL_blend_case::impl_impl_loose || c->sq_radius == NULL_DOUBLE) return false;
    const vector d = point - c->P;
    return dot(d, d) > c->sq_radius;
}

void store_results(const blend_case* c, const iterate* it, svec* a_out, svec* b_out)
{
    QCU_set_svec(a_out, c->surfaces[0], it->point, NULL_DOUBLE, NULL_DOUBLE);
    if (c->parametric()) {
        // The iteration lets u and v run freely, so they are brought into the surface's range only
        // here, on local copies.
        double u = it->uv[0], v = it->uv[1];
        QSU_pull_parm_into_range(&u, true, c->surfaces[1]);
        QSU_pull_parm_into_range(&v, false, c->surfaces[1]);
        QCU_set_svec(b_out, c->surfaces[1], it->point, u, v);
    } else {
        QCU_set_svec(b_out, c->surfaces[1], it->point, NULL_DOUBLE, NULL_DOUBLE);
    }
}

// The damped Newton iteration; the code it ends with.
int relax(blend_case* c, iterate its[2], iterate** solution)
{
    iterate* current = &its[0];
    iterate* trial = &its[1];
    double lambda = 1.0;
    bool want_feet = false;
    for (int iteration = 0; iteration < iteration_limit; ++iteration) {
        // After an accepted step the current iterate is already evaluated as the former trial. It
        // is evaluated again only when its feet are now wanted and at least one has not converged.
        if (!current->evaluated || (want_feet && !(current->foot[0] && current->foot[1]))) {
            if (!evaluate(c, current, want_feet, true)) return gave_up;
            advance_pipes(c);
        }
        double step[3] = {};
        if (!newton_step(c, current, step)) return failed;
        // The sphere is tested on the iterates a step is taken from and to:
        // a current iterate without a Newton step fails as any other.
        if (outside_sphere(c, current->point)) return left_region;

        for (int reductions = 0;;) {
            place_trial(c, current, trial, step, lambda);
            // Tested before the evaluation, since an implicit trial already has its point; a
            // parametric one gets its point only by being evaluated.
            if (!c->parametric() && outside_sphere(c, trial->point)) return left_region;
            if (!evaluate(c, trial, want_feet, false)) return gave_up;
            const bool small = length(trial->point - current->point) < RES_angular();
            const double Rc = residue_sum(c, current), Rt = residue_sum(c, trial);
            const bool converged_now = small && Rt <= Rc && meets_residue_tests(c, trial);
            const bool settled = current->foot[0] && current->foot[1] && trial->foot[0] && trial->foot[1];
            if (settled && converged_now) {
                *solution = trial;
                return converged;
            }
            // The numbers pass but some foot has not converged. The trial is dropped, and the next
            // pass repeats the step from the same iterate with the feet wanted.
            if (converged_now) {
                want_feet = true;
                break;
            }
            if (Rt <= Rc) {
                // Swapping pointers makes the trial current without copying. The pipes are
                // advanced along with it, as their latest evaluation belongs to the accepted
                // point; the next step starts undamped and without wanting feet.
                std::swap(current, trial);
                advance_pipes(c);
                lambda = 1.0;
                want_feet = false;
                break;
            }
            want_feet = true;
            // A rise in the residue may come from unconverged feet and not from too long a step,
            // so the feet are obtained before lambda is cut.
            if (!settled) break;
            // The step is too short to matter and brings no gain, so the current iterate, if it
            // meets the tests, is the answer.
            if (small && meets_residue_tests(c, current)) {
                *solution = current;
                return converged;
            }
            if (reductions > reduction_limit) return failed;
            ++reductions;
            const double r = Rc / Rt;
            // The cut follows the residue ratio, held between 0.1 and 0.5. With Rc = 1, Rt = 4
            // gives r = 0.25 and lambda 1 becomes 0.25; Rt = 1.25 gives 0.8, cut to 0.5; Rt = 100
            // gives 0.01, raised to 0.1.
            lambda *= r < 0.1 ? 0.1 : std::min(r, 0.5);
        }
    }
    return failed;
}

bool at_spine_end(const rel_1_step_data* pipe)
{
    // Both slots are examined because a failure can follow a rejected trial, after which the pipe
    // was not advanced.
    for (int slot : {pipe->source, pipe->result}) {
        const rel_1_step_region_t region = pipe->slots[slot].region;
        if (region == rel_1_step_region_t::before_start || region == rel_1_step_region_t::beyond_end) return true;
    }
    return false;
}

}  // namespace

// Outputs are written only on convergence; otherwise just the code is set. For the parametric
// kinds b must be the parametric surface, and `us`, `vs` are its starting parameters.
// `spine_estimates` may be null, as may either entry.
bool REL__blend_two_su(svec* a_out, svec* b_out, int* code, REL_blend_case kind, node* a, node* b, vector P,
                       vector Q0, double us, double vs, vector N, double sq_radius,
                       const REL_cu_est_s* const spine_estimates[2])
{
    *code = failed;
    blend_case c{};
    c.kind = kind;
    c.surfaces[0] = a;
    c.surfaces[1] = b;
    c.P = P;
    c.Q0 = Q0;
    c.N = N;
    c.sq_radius = sq_radius;
    // The orthogonal cases differentiate surface normals in their Newton step and so need second
    // derivatives; the others need first derivatives only.
    c.order = kind == REL_blend_case::impl_impl_ortho || kind == REL_blend_case::impl_parm_ortho ? 2 : 1;
    for (int i = 0; i < c.implicit_count(); ++i) {
        c.flagged[i] = REL_blend_on_intersection_spine(c.surfaces[i]);
        if (!c.flagged[i]) continue;
        auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(c.surfaces[i]);
        REL_cu_est_s made{};
        const REL_cu_est_s* estimate = spine_estimates != nullptr ? spine_estimates[i] : nullptr;
        if (estimate == nullptr)
            estimate = REL_est_parm_on_curve(&made, reinterpret_cast<node*>(blend->spine), Q0);
        if (!rel_1_step_init(&c.pipes[i], estimate, std::fabs(blend->range[0]))) {
            *code = gave_up;
            return false;
        }
    }

    iterate its[2]{};
    // With a parametric surface this point is replaced at the first evaluation by the one at `us`,
    // `vs`; Q0 then serves only to estimate the spine parameter.
    its[0].point = Q0;
    its[0].uv[0] = us;
    its[0].uv[1] = vs;
    iterate* solution = nullptr;
    *code = relax(&c, its, &solution);
    if (*code == converged) {
        store_results(&c, solution, a_out, b_out);
        return true;
    }
    // Only a definite failure is refined: if a pipe ran past an end of its spine, that is reported
    // as the cause. The codes for giving up and for leaving the sphere stand.
    if (*code == failed)
        for (int i = 0; i < 2; ++i)
            if (c.flagged[i] && at_spine_end(&c.pipes[i])) *code = hit_boundary;
    return false;
}

bool REL_blend_impl_impl_ortho(svec* a_out, svec* b_out, int* code, node* a, node* b, vector P, vector Q0)
{
    return REL__blend_two_su(a_out, b_out, code, REL_blend_case::impl_impl_ortho, a, b, P, Q0, NULL_DOUBLE,
                             NULL_DOUBLE, null_vector, NULL_DOUBLE, nullptr);
}

bool REL_blend_impl_impl_in_plane(svec* a_out, svec* b_out, int* code, node* a, node* b, vector P, vector Q0,
                                  vector N)
{
    return REL__blend_two_su(a_out, b_out, code, REL_blend_case::impl_impl_in_plane, a, b, P, Q0, NULL_DOUBLE,
                             NULL_DOUBLE, N, NULL_DOUBLE, nullptr);
}

// P is only the centre of the bounding sphere here; it does not enter the equations.
bool REL_blend_impl_impl_loose(svec* a_out, svec* b_out, int* code, node* a, node* b, vector P, vector Q0,
                               double sq_radius)
{
    return REL__blend_two_su(a_out, b_out, code, REL_blend_case::impl_impl_loose, a, b, P, Q0, NULL_DOUBLE,
                             NULL_DOUBLE, null_vector, sq_radius, nullptr);
}

bool REL_blend_impl_parm_ortho(svec* a_out, svec* b_out, int* code, node* a, node* b, vector P, vector Q0, double us,
                               double vs)
{
    return REL__blend_two_su(a_out, b_out, code, REL_blend_case::impl_parm_ortho, a, b, P, Q0, us, vs, null_vector,
                             NULL_DOUBLE, nullptr);
}

// The plane passes through P with normal N and is solved for as an equation, so the start need not
// lie in it.
bool REL_blend_impl_parm_in_plane(svec* a_out, svec* b_out, int* code, node* a, node* b, vector P, vector Q0,
                                  double us, double vs, vector N)
{
    return REL__blend_two_su(a_out, b_out, code, REL_blend_case::impl_parm_in_plane, a, b, P, Q0, us, vs, N,
                             NULL_DOUBLE, nullptr);
}

// Accepts null and answers false. The node type is checked before each cast is relied on.
bool REL_blend_on_intersection_spine(node* surface)
{
    if (surface == nullptr || DS_node_type(surface) != BLENDED_EDGE_nt) return false;
    const node* spine = reinterpret_cast<const node*>(reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine);
    return spine != nullptr && DS_node_type(spine) == INTERSECTION_nt;
}
