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
#include <vector>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_SINGULARITY_HELP";
constexpr const char* no_hvecs = "Failure to find hvecs near singularity";

constexpr int attempts_allowed = 12;
constexpr int ray_doublings = 20;

// Null stands for REL_to_two_surfaces. The choice is shared by the whole program: both relax_trial
// and test_conic read it through ISS_branch_relaxation each time they relax.
ISS_two_su_relax branch_relax = nullptr;

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// A zero vector comes back unchanged, which avoids a division by zero but means the result is not
// always of length one.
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

// Returns the routine that was in force, the default included, so a caller can put it back later
// by passing the answer in again. Passing null restores the default.
ISS_two_su_relax ISS_set_branch_relaxation(ISS_two_su_relax relax)
{
    const ISS_two_su_relax previous = ISS_branch_relaxation();
    branch_relax = relax;
    return previous;
}

ISS_two_su_relax ISS_branch_relaxation() { return branch_relax != nullptr ? branch_relax : REL_to_two_surfaces; }

// Relaxes the ray point onto each surface and compares the distance between the two answers with
// step_factor linear tolerances, so the root lies where the surfaces have parted by just that
// much. If either relaxation fails the gap counts as zero; the value is then negative, which sends
// the search farther out. The return code is 0 either way.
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

// Finds one point on each branch by stepping along the seed's ray until the surfaces part,
// stepping sideways along w by the angle whose cosine and sine are c and s, and relaxing the trial
// points onto both surfaces. An attempt that fails is repeated at a wider gap. The terminator is
// written only on success, and the seed's step_factor is left changed for the caller.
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
        // Looks for a far end with a positive gap, so that the root finder has a change of sign
        // between 0 and far. The first distance tried is 20 linear tolerances and the last 10 *
        // 2^20, about ten million. If none will do, the last one goes to the solver as it is.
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
            // The sideways step is d times the tangent of the angle: with d = 2, s = 0.6 and c =
            // 0.8 it is 1.5.
            const double h = d * s / c;
            int codes[2] = {REL_two_su_fail, REL_two_su_fail};
            for (int i = 0; i < count && attempt_ok; ++i) {
                const vector trial = i == 0 ? p + h * w : p - h * w;
                const int slot = i < 2 ? i : 1;
                int status = REL_two_su_fail;
                // The first two attempts start from the parameters of the given svecs. Later ones
                // lie farther out and look for fresh estimates on the surfaces.
                const bool relaxed = relax_trial(&relaxed_1[slot], &relaxed_2[slot], &status, trial, svec_1, svec_2,
                                                 attempt < 2);
                codes[slot] = status;
                attempt_ok = relaxed && (status == REL_two_su_converged_normally || status == REL_two_su_hit_boundary);
            }
            // Two trial points can relax onto the same branch, which would give one branch twice
            // and lose the other. The test is left out when both points stopped at a boundary.
            if (attempt_ok && count == 2 &&
                !(codes[0] == REL_two_su_hit_boundary && codes[1] == REL_two_su_hit_boundary)) {
                const vector m0 = 0.5 * (relaxed_1[0].pvec + relaxed_2[0].pvec);
                const vector m1 = 0.5 * (relaxed_1[1].pvec + relaxed_2[1].pvec);
                if (ISS__points_coincide(m0, m1, linear)) attempt_ok = false;  // both fell onto one branch
            }
        }
        if (attempt_ok) {
            // The second mark must be taken before the array is allocated, since the array has to
            // outlive the work memory released with the marks.
            marks.take_second();
            auto* hvecs = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * count, 2, nullptr));
            for (int i = 0; i < count; ++i) ISS__hvec_from_svecs(&hvecs[i], &relaxed_1[i], &relaxed_2[i]);
            *out = ISS_terminator{svec_1, svec_2, hvecs, count, nullptr};
            return 1;
        }
        // Each new attempt aims at a gap ten times as wide: from a factor of 1, the third attempt
        // looks for 100 linear tolerances.
        seed->step_factor *= 10.0;
    }
    ERR_report(module_name, file_label, "hvec_computer", ERR_mild_internal, 0, no_hvecs);
    return 2;
}

// For two cones meeting at their apexes, with a and b their unit axes. The test below reads as
// sin(sum - angle) and sin(angle - difference), both above -eps. Half angles of 30 and 20 degrees
// with axes 40 degrees apart give sin 10 and sin 30 and pass; axes 60 degrees apart give sin(-10)
// and the answer 0, for no branches.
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
    // The ray runs between the two axes, and the trial points lie to either side of it along the
    // normal of the plane holding both axes.
    ISS_hvec_seed seed{ISS_G_mid_point(svec_1, svec_2), unit(a + b), 1.0, svec_1, svec_2};
    if (sa < 0.1 || sb < 0.1) {
        seed.step_factor = 10.0;
        cosines[1] = std::cos(0.1);
        sines[1] = std::sin(0.1);
    }
    return hvec_computer(out, svec_1, svec_2, ca, sa, unit(n), &seed, 2);
}

// With k and m of unit length, the first test compares the angle between them with the cone's half
// angle. For a half angle of 30 degrees and 70 degrees between k and m it gives -cos 100, about
// 0.17, and goes on; at 40 degrees it gives -cos 70, about -0.34, and the answer is 0.
int ISS_apex_branch_hvecs(ISS_terminator* terminator, svec* svec_1, svec* svec_2, double c, double s, vector k,
                          vector m)
{
    vector w = cross(k, m);
    if (!(length_of(w) * s - std::fabs(dot(k, m)) * c > -RES_angular())) return 0;
    w = unit(w);
    // Both vectors lie in the plane of k and m: e2 is the direction of k without its part along m,
    // and e1 that of m without its part along k.
    const vector e2 = unit(cross(m, w));
    const vector e1 = unit(cross(w, k));
    ISS_hvec_seed seed{ISS_G_mid_point(svec_1, svec_2), null_vector, 1.0, svec_1, svec_2};
    // Very narrow angles are widened to 0.1 radians to keep the trial points apart. This must
    // follow the test above, which needs the true angle.
    if (s < 0.1) {
        seed.step_factor = 10.0;
        s = std::sin(0.1);
        c = std::cos(0.1);
    }
    // Turns k by the half angle towards e1; the ray then halves the angle between that direction
    // and e2.
    const vector g = unit(s * e1 + c * k);
    seed.direction = unit(g + e2);
    return hvec_computer(terminator, svec_1, svec_2, c, s, w, &seed, 2);
}

// ---------------------------------------------------------------------------
// Degenerate parameter lines and PE corners: constant-parameter curves just
// off the line, intersected with the other surface.
// ---------------------------------------------------------------------------

namespace {
// Classifies the conic in which the surfaces meet near the point. The kind starts at 9, one of the
// rejected values, so a conic that cannot be found counts as a rejection.
bool conic_rejects(node* surface_1, node* surface_2, const hvec& point)
{
    QSU_conic conic{};
    QSU_conic_frame frame{};
    QSU_conic_values values{};
    const QSU_intersection_conic_args request{&conic, &frame, &values, surface_1, surface_2, point, {false, false}};
    int kind = 9;
    if (QSU_intersection_conic(request)) {
        int second_code = 0;
        kind = QSU_classify_conic(&second_code, &conic, 0);
    }
    return kind == 4 || kind == 7 || kind == 9 || kind == 10;
}

// The derivative (entry of a (1, 1) array) of the surface at (u, v); a
// failed evaluation is reported under the asking routine's name.
vector derivative_at(node* surface, double u, double v, int entry, const char* routine)
{
    svec at{};
    vector d[4]{};
    if (QSU_svec_at_parms(&at, d, 1, 1, u, v, surface, false, true) != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "QSU_svec_at_parms does not return success");
        // The zero vector makes a failed evaluation look like a vanishing derivative; callers that
        // divide by its length must test it first, as pe_surf_hvec_computer does.
        return vector{0, 0, 0};
    }
    return d[entry];
}

// One branch point found on a constant-parameter curve: the cvec on the
// curve and the svec on the other surface.
struct branch_point {
    vector on_curve;
    vector on_other;
    double other_u, other_v;
    double curve_t;
};

// How one attempt of a curve search ended.
enum class attempt_end { go_on, none, accepted, coincident };

// What the per-kind computers share: the two svecs, the singular surface's
// direction and the branch points of the accepted attempt.
struct curve_search {
    ISS_terminator* out;
    svec* other;
    svec* singular;
    int direction;  // 1 a line of constant u, 0 of constant v
    bool by_position;
    std::vector<branch_point> found;
};

// The constant-parameter curve of the singular surface at `x`, bounded
// over `[low, high]` of the running parameter (null: whole).
bool constant_curve(bounded_curve* curve, const curve_search& search, double x, double low, double high)
{
    // QCS numbers the directions the other way round from curve_search, so the value is swapped
    // here.
    const int qcs_direction = search.direction == 1 ? 0 : 1;
    return QCS_parameter_curve(curve, search.singular->surface, qcs_direction, x, low, high, DS_temporary, nullptr,
                               nullptr) == 0;
}

// The intersections of the curve with the other surface, each passing
// `accept`: go_on when one is rejected or the intersection fails.
template <class Accept>
attempt_end intersect_curve(curve_search& search, const bounded_curve& curve, bool* coincident, Accept accept)
{
    ICS_results hits{};
    const ICS_intersect_t code = ICS_intersect(&hits, const_cast<cvec*>(curve.start), const_cast<cvec*>(curve.end), search.other->surface, null_box, 0, 0,
                                               nullptr, nullptr, 0, nullptr);
    *coincident = code == ICS_coincidence;
    if (code == ICS_nointersection) return attempt_end::none;
    if (code != ICS_intersections) return attempt_end::go_on;
    search.found.clear();
    for (ICS_results* hit = &hits; hit != nullptr && hit->cvec != nullptr; hit = hit->next) {
        // One rejected hit throws away the whole attempt, since a partial set would lose a branch
        // without notice.
        if (!accept(hit)) {
            search.found.clear();
            return attempt_end::go_on;
        }
        // The values are copied out because the curve and the hits belong to this attempt alone.
        search.found.push_back({hit->cvec->pvec, hit->svec->pvec, hit->svec->u, hit->svec->v, hit->cvec->t});
    }
    return search.found.empty() ? attempt_end::none : attempt_end::accepted;
}

// The terminator of the accepted branch points (work memory taken after
// the second mark), surface 1 the other surface.
int fill_terminator(curve_search& search, SOL_work_marks& marks)
{
    const int n = int(search.found.size());
    std::vector<hvec> made(search.found.size());
    for (int i = 0; i < n; ++i) {
        const branch_point& p = search.found[size_t(i)];
        svec on_singular{};
        cvec c{nullptr, p.on_curve, p.curve_t};
        // A point that cannot be parameterised on the singular surface keeps null parameters and
        // does not make the terminator fail.
        double su = NULL_DOUBLE, sv = NULL_DOUBLE;
        if (QCS_svec_from_cvec(&on_singular, search.singular->surface, &c) != 2 &&
            QSU_parameterise_svec(&on_singular) == 0) {
            su = on_singular.u;
            sv = on_singular.v;
        }
        hvec& h = made[size_t(i)];
        // Halfway between the points on the two surfaces. Index 0 of the parameters belongs to the
        // other surface and index 1 to the singular one, matching the order of the svecs in the
        // terminator.
        h.pvec = 0.5 * (p.on_curve + p.on_other);
        h.u[0] = p.other_u;
        h.v[0] = p.other_v;
        h.u[1] = su;
        h.v[1] = sv;
        h.tangent = null_vector;
        h.t = NULL_DOUBLE;
    }
    marks.take_second();
    auto* hvecs = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * n, 2, nullptr));
    for (int i = 0; i < n; ++i) hvecs[i] = made[size_t(i)];
    *search.out = ISS_terminator{search.other, search.singular, hvecs, n, nullptr};
    return 1;
}

// The answer after the attempts: accepted 1; none 0; coincident 0 with
// the warning when no attempt met the surface, else the failure and 2.
int settle(curve_search& search, SOL_work_marks& marks, attempt_end end, bool any_intersections,
           const char* routine)
{
    switch (end) {
    case attempt_end::accepted: return fill_terminator(search, marks);
    case attempt_end::none: return 0;
    case attempt_end::coincident:
        // Only a search that never met a single hit may be called coincident; after a hit, even a
        // rejected one, it ends as a failure.
        if (!any_intersections) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "Surfaces locally coincident near singularity");
            return 0;
        }
        break;
    case attempt_end::go_on: break;
    }
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, no_hvecs);
    return 2;
}

// The acceptance rule of the line computers: expected parameters set from
// the curve's constant parameter where the hit says it matters.
bool hit_starts_branch(const ICS_results* hit, const curve_search& search, double x)
{
    // Where the parameter is expected, test_conic turns down a hit whose point on the singular
    // surface does not come back at the curve's own x. Elsewhere both values are null and that
    // comparison is left out.
    const bool expect = (hit->flags & ICS_flag_singular) != 0 || hit->kind == 0 || hit->kind == 5 ||
                        search.by_position;
    const double eu = expect && search.direction == 1 ? x : NULL_DOUBLE;
    const double ev = expect && search.direction == 0 ? x : NULL_DOUBLE;
    return test_conic(hit->svec, hit->cvec, search.singular->surface, eu, ev);
}
}  // namespace

// Tells from a first derivative a and a second derivative b whether the line hardly moves away
// from its end. If a is not small itself, t is where a + t * b is shortest, and both the speed
// there and the distance covered must be small. With a = 0.02 and b = -2 along one axis, t = 0.01,
// the speed is 0 and the distance 0.0001, so the line counts as degenerate if the linear tolerance
// is at least 0.00001.
bool ISS__end_line_degenerate(vector a, vector b)
{
    const double linear = RES_linear();
    if (0.1 * length_of(a) <= linear) return true;
    const double bb = dot(b, b);
    if (bb <= RES_relative) return false;
    const double t = -dot(a, b) / bb;
    return 0.1 * length_of(a + t * b) <= linear && 0.1 * length_of(t * a + (0.5 * t * t) * b) <= linear;
}

vector get_Pu(node* surface, double u, double v) { return derivative_at(surface, u, v, 1, "get_Pu"); }
vector get_Pv(node* surface, double u, double v) { return derivative_at(surface, u, v, 2, "get_Pv"); }
vector get_Puv(node* surface, double u, double v) { return derivative_at(surface, u, v, 3, "get_Puv"); }

// Decides whether a hit on the constant-parameter curve is a true branch point. The point is
// carried to the singular surface, compared with the expected parameters, averaged with the
// candidate and tested by its conic; last, the average is relaxed onto both surfaces and must stay
// where it is. A null expected value leaves out its comparison.
bool test_conic(svec* candidate, cvec* on_curve, node* singular, double expected_u, double expected_v)
{
    const double linear = RES_linear();
    svec on_singular{};
    // An answer of 2 means no svec could be made from the cvec. The point is then relaxed onto the
    // surface from scratch, and only if that fails too is the candidate turned down.
    if (QCS_svec_from_cvec(&on_singular, singular, on_curve) == 2) {
        ERR_report(module_name, file_label, "test_conic", ERR_warning, 0, "Svec from cvec failure");
        REL_su_est_s estimate{};
        REL_est_parms_on_surface(&estimate, singular, on_curve->pvec, 0, NULL_DOUBLE);
        int status = REL_su_fail;
        if (!REL_to_surface(&on_singular, &status, 0, &estimate) || status != 0) {
            ERR_report(module_name, file_label, "test_conic", ERR_warning, 0, "Failed to relax also");
            return false;
        }
    }
    // Without parameters there is nothing to compare, so the expected values are ignored and the
    // later tests decide.
    if (QSU_parameterise_svec(&on_singular) != 0) {
        on_singular.u = NULL_DOUBLE;
        on_singular.v = NULL_DOUBLE;
    } else {
        if (expected_u != NULL_DOUBLE && std::fabs(expected_u - on_singular.u) > linear) return false;
        if (expected_v != NULL_DOUBLE && std::fabs(expected_v - on_singular.v) > linear) return false;
    }
    hvec middle{};
    ISS__hvec_from_svecs(&middle, candidate, &on_singular);
    if (conic_rejects(candidate->surface, singular, middle)) return false;

    REL_two_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate.first, candidate->surface, middle.pvec, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimate.second, singular, middle.pvec, 0, NULL_DOUBLE);
    svec relaxed_1{candidate->surface, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    svec relaxed_2{singular, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    int status = REL_two_su_fail;
    // Stricter than hvec_computer: stopping at a boundary is not enough here.
    if (!ISS_branch_relaxation()(&relaxed_1, &relaxed_2, &status, 1, &estimate) ||
        status != REL_two_su_converged_normally)
        return false;
    return ISS__points_coincide(0.5 * (relaxed_1.pvec + relaxed_2.pvec), middle.pvec, linear);
}

// The candidate's parameters are written as a side effect, to null if it cannot be parameterised.
bool ISS__silh_branch_ok(svec* candidate, node* silhouette)
{
    if (QSU_parameterise_svec(candidate) != 0) {
        candidate->u = NULL_DOUBLE;
        candidate->v = NULL_DOUBLE;
    }
    hvec point = GDS_bare_hvec(candidate->pvec);
    point.u[0] = candidate->u;
    point.v[0] = candidate->v;
    return !conic_rejects(candidate->surface, silhouette, point);
}

// Walks off the degenerate line into the surface and intersects the constant-parameter curve there
// with the other surface. Every step is measured from the line itself and is twice the one before,
// so the twelfth is 2048 times the first. The walk ends at the first attempt that gives a full set
// of branches or no intersection.
int p_surf_hvec_computer(ISS_terminator* out, svec* other, svec* singular, double scale, int direction,
                         double parameter, int sign, bool by_position)
{
    const double linear = RES_linear();
    // Scale is the speed across the line, so this parameter step moves about ten linear tolerances
    // in space: a scale of 2 gives h = 5 tolerances. A speed too small to divide by gives 0.1.
    double h = scale > linear ? 10.0 * linear / scale : 0.1;
    curve_search search{out, other, singular, direction, by_position, {}};
    SOL_work_marks marks;
    bool any_intersections = false;
    attempt_end end = attempt_end::go_on;
    for (int attempt = 0; attempt < attempts_allowed && end == attempt_end::go_on; ++attempt, h *= 2.0) {
        const double x = parameter + sign * h;
        bounded_curve curve{};
        if (!constant_curve(&curve, search, x, NULL_DOUBLE, NULL_DOUBLE)) continue;
        bool coincident = false;
        end = intersect_curve(search, curve, &coincident, [&](const ICS_results* hit) {
            any_intersections = true;
            return hit_starts_branch(hit, search, x);
        });
        // Coincidence counts only on the last attempt, since surfaces that agree close to the line
        // may part farther out.
        if (coincident && attempt == attempts_allowed - 1) end = attempt_end::coincident;
    }
    return settle(search, marks, end, any_intersections, "p_surf_hvec_computer");
}

// Differs from p_surf_hvec_computer in its steps: each is worked out afresh where the last curve
// was taken and added to x, so the walk also moves on when a curve cannot be made.
int pe_surf_hvec_computer(ISS_terminator* out, svec* other, svec* singular, double scale, int direction,
                          double parameter, int sign, bool by_position)
{
    const double linear = RES_linear();
    node* pe = singular->surface;
    curve_search search{out, other, singular, direction, by_position, {}};
    SOL_work_marks marks;
    bool any_intersections = false;
    attempt_end end = attempt_end::go_on;
    double x = parameter;
    for (int attempt = 0; attempt < attempts_allowed && end == attempt_end::go_on; ++attempt) {
        // The step from the derivatives where the curve is taken: the
        // attempts walk away from the line step by step.
        const double u = direction == 1 ? x : 0.5, v = direction == 1 ? 0.5 : x;
        const double twist = length_of(get_Puv(pe, u, v));
        const double across = length_of(direction == 1 ? get_Pu(pe, u, v) : get_Pv(pe, u, v));
        // On a collapsed line the derivative along it is zero, and the twist is the rate at which
        // it grows on leaving. A step of 3 * linear / twist opens it to about three tolerances; a
        // twist of 6 gives half a tolerance. Without enough twist the speed across is used, and
        // without either the bare three tolerances.
        const double m = twist > linear ? 3.0 * linear / twist : across > linear ? 3.0 * linear / across : 3.0 * linear;
        x += sign * m;
        bounded_curve curve{};
        if (!constant_curve(&curve, search, x, NULL_DOUBLE, NULL_DOUBLE)) continue;
        bool coincident = false;
        end = intersect_curve(search, curve, &coincident, [&](const ICS_results* hit) {
            any_intersections = true;
            return hit_starts_branch(hit, search, x);
        });
        if (coincident && attempt == attempts_allowed - 1) end = attempt_end::coincident;
    }
    return settle(search, marks, end, any_intersections, "pe_surf_hvec_computer");
}

// Used when the other surface is a silhouette surface. Its branches are found without intersecting
// anything, as the points of the constant-parameter curve where the singular surface is tangent to
// the view. If one point fails ISS__silh_branch_ok, or none is found, the next attempt goes twice
// as far.
int silh_surf_hvec_computer(ISS_terminator* out, svec* other, svec* singular, double scale, int direction,
                            double parameter, int sign)
{
    const double linear = RES_linear();
    double h = scale > linear ? 10.0 * linear / scale : 0.1;
    // The cast holds because ISS__p_sings_hvecs has checked the node type before coming here; a
    // new caller must do the same.
    const auto* silhouette = reinterpret_cast<SILH_SURF_s*>(other->surface);
    const ISS_view view{static_cast<unsigned char>(silhouette->from_infinity ? 1 : 0), silhouette->eye};
    curve_search search{out, other, singular, direction, false, {}};
    SOL_work_marks marks;
    attempt_end end = attempt_end::go_on;
    for (int attempt = 0; attempt < attempts_allowed && end == attempt_end::go_on; ++attempt, h *= 2.0) {
        bounded_curve curve{};
        if (!constant_curve(&curve, search, parameter + sign * h, NULL_DOUBLE, NULL_DOUBLE)) continue;
        ISS_silh_point* points = nullptr;
        const int found = ISS__view_tangency_points(&points, const_cast<cvec*>(curve.start), const_cast<cvec*>(curve.end), singular->surface, nullptr,
                                                    &view, 0);
        // An answer of 1 ends the search with no branches, 0 brings points to test, and anything
        // else leads to another attempt.
        if (found == 1) {
            end = attempt_end::none;
        } else if (found == 0) {
            search.found.clear();
            bool all_pass = true;
            for (ISS_silh_point* p = points; p != nullptr && all_pass; p = p->next) {
                all_pass = ISS__silh_branch_ok(p->svec_at, other->surface);
                if (all_pass)
                    search.found.push_back({p->cvec_at->pvec, p->cvec_at->pvec, NULL_DOUBLE, NULL_DOUBLE,
                                            p->cvec_at->t});
            }
            if (all_pass && !search.found.empty()) end = attempt_end::accepted;
        }
    }
    if (end == attempt_end::go_on) {
        ERR_report(module_name, file_label, "silh_surf_hvec_computer", ERR_mild_internal, 0, no_hvecs);
        return 2;
    }
    return settle(search, marks, end, true, "silh_surf_hvec_computer");
}

// Finds which edge of the parameter range holds the singularity, then picks the computer for the
// kinds of surface. By parameters, the first class 3 edge at the point's own u or v is taken. By
// position, edges of class 1 or 3 count if the surface there comes back to the point. The singular
// svec gains parameters if it had none.
int ISS__p_sings_hvecs(ISS_terminator* out, svec* other, svec* singular, bool by_position)
{
    node* surface = singular->surface;
    const double eps = RES_angular();
    const double linear = RES_linear();
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    if (singular->u == NULL_DOUBLE || singular->v == NULL_DOUBLE) QSU_parameterise_svec(singular);
    // The four edges are numbered u low, u high, v low, v high throughout: a number below 2 is an
    // edge of constant u, and an odd one is a high end.
    const double ends[4] = {space.u.low, space.u.high, space.v.low, space.v.high};
    const int classes[4] = {space.u_start, space.u_end, space.v_start, space.v_end};
    auto middle = [](interval i) { return 0.5 * (i.low + i.high); };

    int chosen = -1;
    // The parameter along the degenerate line, where the scale across it is
    // taken: the middle of its range when matched by parameters, or when
    // both its ends matched by position; else the point's own.
    bool along_middle[2] = {true, true};
    if (!by_position) {
        for (int e = 0; e < 4 && chosen < 0; ++e) {
            const double own = e < 2 ? singular->u : singular->v;
            if (classes[e] == 3 && ends[e] != NULL_DOUBLE && own != NULL_DOUBLE && std::fabs(own - ends[e]) <= eps)
                chosen = e;
        }
        if (chosen < 0) {
            ERR_report(module_name, file_label, "ISS__p_sings_hvecs", ERR_severe, 0,
                       "Unexpected singularity on $=node.\nSurface is probably invalid.", surface);
            return 2;
        }
    } else {
        bool counts[4] = {false, false, false, false};
        // The edge is tried at the point's own value of the other parameter, and the edge counts
        // if that lands on the point.
        for (int e = 0; e < 4; ++e) {
            if ((classes[e] != 1 && classes[e] != 3) || ends[e] == NULL_DOUBLE) continue;
            const double u = e < 2 ? ends[e] : singular->u;
            const double v = e < 2 ? singular->v : ends[e];
            if (u == NULL_DOUBLE || v == NULL_DOUBLE) continue;
            svec at{};
            if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false) != 0) continue;
            counts[e] = ISS__points_coincide(at.pvec, singular->pvec, linear);
        }
        for (int d = 0; d < 2; ++d) {
            // If both ends of one parameter land on the point, the line along that parameter has
            // collapsed, so neither end is the edge sought. The middle of its range then serves
            // for measuring the scale.
            along_middle[d] = counts[2 * d] && counts[2 * d + 1];
            if (along_middle[d]) counts[2 * d] = counts[2 * d + 1] = false;
        }
        const bool u_counts = counts[0] || counts[1], v_counts = counts[2] || counts[3];
        if (u_counts && v_counts) {
            svec at{};
            vector d[9]{};
            // At a corner both a u edge and a v edge match. If moving along u hardly leaves the
            // point, the collapsed line is the one of constant v, so the u edges are dropped, and
            // the other way round. If one edge of each kind remains the case is undecided and the
            // answer is 2.
            if (QSU_svec_at_parms(&at, d, 2, 2, singular->u, singular->v, surface, false, true) == 0) {
                if (ISS__end_line_degenerate(d[1], d[2])) counts[0] = counts[1] = false;
                if (ISS__end_line_degenerate(d[3], d[6])) counts[2] = counts[3] = false;
            }
            if ((counts[0] || counts[1]) && (counts[2] || counts[3])) return 2;
        }
        for (int e = 0; e < 4 && chosen < 0; ++e)
            if (counts[e]) chosen = e;
        if (chosen < 0) return 2;
    }

    const int direction = chosen < 2 ? 1 : 0;  // 1: a line of constant u
    const double parameter = ends[chosen];
    // Leads into the range from the chosen edge. Edge 3, for instance, gives a line of constant v
    // at v high with the sign -1.
    const int sign = chosen % 2 == 0 ? 1 : -1;
    const double own_u = along_middle[0] || singular->u == NULL_DOUBLE ? middle(space.u) : singular->u;
    const double own_v = along_middle[1] || singular->v == NULL_DOUBLE ? middle(space.v) : singular->v;
    const double u = direction == 1 ? parameter : own_u;
    const double v = direction == 1 ? own_v : parameter;
    svec at{};
    vector d[4]{};
    if (QSU_svec_at_parms(&at, d, 1, 1, u, v, surface, false, true) != 0) {
        ERR_report(module_name, file_label, "ISS__p_sings_hvecs", ERR_severe, 0, "Failure in QSU");
        return 2;
    }
    const double scale = length_of(direction == 1 ? d[1] : d[2]);
    // The silhouette test comes first, so it decides even when the singular surface is a PE
    // surface.
    if (DS_node_type(other->surface) == SILH_SURF_nt)
        return silh_surf_hvec_computer(out, other, singular, scale, direction, parameter, sign);
    if (DS_node_type(surface) == PE_SURF_nt)
        return pe_surf_hvec_computer(out, other, singular, scale, direction, parameter, sign, by_position);
    return p_surf_hvec_computer(out, other, singular, scale, direction, parameter, sign, by_position);
}

// Searches near the corner itself, along short curves of constant u that cover 0.01 of the v range
// beside it. The corner is the high one in a parameter that lies within tolerance of the high end,
// and the low one otherwise, including when the parameter is still null.
int ISS__pe_corner_hvecs(ISS_terminator* out, svec* other, svec* pe)
{
    const double linear = RES_linear();
    node* surface = pe->surface;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    if (pe->u == NULL_DOUBLE || pe->v == NULL_DOUBLE) QSU_parameterise_svec(pe);
    const bool high_u = pe->u != NULL_DOUBLE && std::fabs(pe->u - space.u.high) <= linear;
    const bool high_v = pe->v != NULL_DOUBLE && std::fabs(pe->v - space.v.high) <= linear;
    const double u_end = high_u ? space.u.high : space.u.low;
    const double v_low = high_v ? space.v.high - 0.01 : space.v.low;
    const double v_high = high_v ? space.v.high : space.v.low + 0.01;
    curve_search search{out, other, pe, 1, false, {}};
    SOL_work_marks marks;
    bool any_intersections = false;
    attempt_end end = attempt_end::go_on;
    constexpr int corner_attempts = 6;
    double step = linear;
    for (int attempt = 0; attempt < corner_attempts && end == attempt_end::go_on; ++attempt) {
        // The steps are measured from the corner's u and run from 10 linear tolerances up to a
        // million at the sixth attempt.
        step *= 10.0;
        const double u = high_u ? u_end - step : u_end + step;
        bounded_curve curve{};
        if (!constant_curve(&curve, search, u, v_low, v_high)) continue;
        bool coincident = false;
        bool normal_known = false;
        double normal_squared = 0.0;
        end = intersect_curve(search, curve, &coincident, [&](const ICS_results* hit) {
            any_intersections = true;
            // The surface normal is taken at the first hit and kept for the other hits on the same
            // curve. A failed evaluation leaves it zero, so the length test at the end rejects the
            // hit and the attempt.
            if (!normal_known) {
                svec at{};
                vector d[4]{};
                if (QSU_svec_at_parms(&at, d, 1, 1, u, hit->cvec->t, surface, false, true) != 0) {
                    ERR_report(module_name, file_label, "pe_corner_hvec_computer", ERR_warning, 0,
                               "QSU_svec_at_parms_failure");
                    d[1] = d[2] = vector{0, 0, 0};
                }
                const vector n = cross(d[1], d[2]);
                normal_squared = dot(n, n);
                normal_known = true;
            }
            if ((hit->flags & (ICS_flag_singular | ICS_flag_terminator)) != 0) return false;
            if (!test_conic(hit->svec, hit->cvec, surface, NULL_DOUBLE, NULL_DOUBLE)) return false;
            // The limit is on the squared length, so the normal itself must be longer than 0.01.
            return normal_squared > 0.0001;
        });
        if (coincident && attempt == corner_attempts - 1) end = attempt_end::coincident;
    }
    return settle(search, marks, end, any_intersections, "pe_corner_hvec_computer");
}
