// REL_GENERATED_SU_UTILS: start parameters (u, v) of a point on a swept or
// spun surface, worked out through the generating curve.
//
// A swept surface is C(u) + v S (S the `sweep`, of any length); a spun
// surface is C(u) turned by v about (`base`, unit `axis`). The point is
// carried back to the curve's own position, u is found there and v follows
// from the sweep offset or the turning angle. Straight sections, and
// straight or circular profiles of spun surfaces without `x_axis`, have
// closed forms; the rest (and any closed form that cannot answer) searches
// samples of the profile in planar coordinates that sweeping or spinning
// leave unchanged.
//
// Invariants:
// - every estimate clears the temporary frame it opened on every exit, an
//   unwind included; only the samples outlive it, in the outermost frame;
// - the samples of a surface are one block (the count, then the (a, b, t)
//   triples in marching order) attached as ephemeral class 59; they are made
//   once, under lock 37 while kernel threads run, and never changed in
//   place: a change of the surface frees them and the next estimate marches
//   again;
// - the search never reads beyond the samples it has, however few;
// - v of a spun surface lies in [0, 2 pi), except the parallel-line form,
//   which answers an angle in (-pi, pi].
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace {

constexpr const char* module_name = "REL";
constexpr const char* file_label = "REL_GENERATED_SU_UTILS";
constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double half_pi = 0.5 * std::numbers::pi;
// Lock 37 guards the lookup, building and attachment of the samples.
constexpr int estimate_lock = 37;
// The shortest march step asked for, metres.
constexpr double shortest_step = 1e-7;
// The cosine-like threshold of the meridian-plane test of a circle candidate.
constexpr double meridian_threshold = 0.99999993445;

double snap(double x) { return std::fabs(x) < RES_small ? 0.0 : x; }
vector snapped(vector v) { return {snap(v.x), snap(v.y), snap(v.z)}; }

// Whether the snapped vector is not longer than `RES_linear`.
bool within_linear(vector v)
{
    const vector s = snapped(v);
    return dot(s, s) <= RES_linear_squared();
}

double length(vector v) { return std::sqrt(dot(v, v)); }

double positive_angle(double angle) { return angle < 0.0 ? angle + two_pi : angle; }

char sense_of(const node* geometry)
{
    const int offset = DS_field_offset(DS_node_type(geometry), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(geometry) + offset);
}

SWEPT_SURF_s* swept_of(node* surface) { return reinterpret_cast<SWEPT_SURF_s*>(surface); }
SPUN_SURF_s* spun_of(node* surface) { return reinterpret_cast<SPUN_SURF_s*>(surface); }
bool is_spun(const node* surface) { return DS_node_type(surface) == SPUN_SURF_nt; }

node* profile_of(node* surface)
{
    return is_spun(surface) ? reinterpret_cast<node*>(spun_of(surface)->profile)
                            : reinterpret_cast<node*>(swept_of(surface)->section);
}

// The sweep as a unit direction (a zero sweep stays zero).
vector unit_sweep(const SWEPT_SURF_s* swept) { return MAT_normalise_scaled(swept->sweep); }

// ---------------------------------------------------------------- planar coordinates

// What the planar coordinates of a surface need: the axis of a spun
// surface, or the unit sweep S and E at right angles to it.
struct planar_frame {
    bool spun;
    vector base;
    vector axis;
    vector e;
    vector s_cross_e;
};

planar_frame frame_of(node* surface)
{
    planar_frame f{};
    f.spun = is_spun(surface);
    if (f.spun) {
        f.base = spun_of(surface)->base;
        f.axis = spun_of(surface)->axis;
    } else {
        const vector S = unit_sweep(swept_of(surface));
        f.e = MAT_perpendicular(S);
        f.s_cross_e = cross(S, f.e);
    }
    return f;
}

void planar_of(double* a, double* b, const planar_frame& f, vector x)
{
    if (f.spun) {
        const vector r = x - f.base;
        const double h = dot(r, f.axis);
        *a = length(r - h * f.axis);
        *b = h;
    } else {
        *a = dot(f.e, x);
        *b = dot(f.s_cross_e, x);
    }
}

double squared(double a, double b) { return a * a + b * b; }

// ---------------------------------------------------------------- the march

// The samples gathered during the march, in a block of the march's frame
// that doubles as it fills.
struct sample_list {
    node* surface;
    planar_frame frame;
    REL_profile_sample* samples;
    int count;
    int capacity;
};

void push_sample(sample_list* list, REL_profile_sample sample)
{
    if (list->count == list->capacity) {
        const int capacity = list->capacity == 0 ? 64 : 2 * list->capacity;
        auto* grown = static_cast<REL_profile_sample*>(
            DS_alloc(capacity * static_cast<int>(sizeof(REL_profile_sample)), 2, nullptr));
        if (list->count > 0) std::memcpy(grown, list->samples, list->count * sizeof(REL_profile_sample));
        if (list->samples != nullptr) DS_free(list->samples);
        list->samples = grown;
        list->capacity = capacity;
    }
    list->samples[list->count++] = sample;
}

// The step-control callback of the march: keeps each marched point as a
// sample and asks for the next step from the surface's curvature at (t, 0).
int profile_sample_step(MAR_controls* controls, MAR_step** ring, void* data)
{
    auto* list = static_cast<sample_list*>(data);
    const cvec* marched = ring[0]->cvec;
    REL_profile_sample sample{0.0, 0.0, marched->t};
    planar_of(&sample.a, &sample.b, list->frame, marched->pvec);
    push_sample(list, sample);
    if (controls == nullptr) return MAR_accept;

    double step = controls->max_step;
    svec at{};
    vector d[3] = {null_vector, null_vector, null_vector};
    const int evaluated = QSU_svec_at_parms(&at, d, 1, 1, marched->t, 0.0, list->surface, true, false);
    if (evaluated == 0 || evaluated == 2) {
        if (vector_is_null(at.pvec)) QCU_set_svec(&at, list->surface, d[0], marched->t, 0.0);
        vector D1 = null_vector, D2 = null_vector;
        double k1 = NULL_DOUBLE, k2 = NULL_DOUBLE;
        const int found = QSU_curvatures(&D1, &D2, &k1, &k2, &at, false);
        if (found == 0 || found == 1) {
            vector D = D2;
            double k = k2;
            if (list->frame.spun) {
                // A second direction along the parallel circle bends only
                // with the circle: take the meridian's direction instead.
                const vector w = snapped(cross(list->frame.base - at.pvec, list->frame.axis));
                const vector s2 = snapped(D2);
                const vector c = cross(w, s2);
                if (dot(c, c) <= dot(w, w) * dot(s2, s2) * RES_angular_squared()) {
                    D = D1;
                    k = k1;
                }
            }
            const vector Su = d[1];
            const double along = dot(D, Su);
            const double g = std::fabs(along) > RES_linear() ? 0.5 * length(Su) / along : 1.0;
            step = std::fabs(k) >= RES_ten_size_inverse() ? std::fabs(g / k) : RES_ten_size();
        } else if (found == 2 || found == 3) {
            step = 0.0;
        }
    }
    controls->changed = 1;
    if (step < shortest_step) step = shortest_step;
    controls->max_step = step;
    return MAR_accept;
}

// Marches the bounded profile and copies its samples into one block of the
// outermost frame.
profile_samples* march_profile(cvec* start, cvec* end, node* surface)
{
    sample_list list{surface, frame_of(surface), nullptr, 0, 0};
    MAR_result result{};
    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, RES_ten_size(), 0, 0};
    const MAR_step_request request{};
    MAR_control(&result, start, end, &controls, nullptr, &request, profile_sample_step, &list);
    // A march round a periodic profile folds its parameters back into the
    // period at the seam: unfold them so that each chord interpolates along
    // the arc it spans.
    QCU_p_space_class space{};
    space.range = null_interval;
    if (start->curve != nullptr) QCU_classify_p_space(&space, start->curve);
    if (space.start == 0 && space.range.low != NULL_DOUBLE && space.range.high > space.range.low) {
        const double period = space.range.high - space.range.low;
        for (int i = 1; i < list.count; ++i) {
            double& t = list.samples[i].t;
            const double before = list.samples[i - 1].t;
            for (int k = 0; k < 4 && t - before < -0.5 * period; ++k) t += period;
            for (int k = 0; k < 4 && t - before > 0.5 * period; ++k) t -= period;
        }
    }
    const int bytes = static_cast<int>(sizeof(profile_samples) + list.count * sizeof(REL_profile_sample));
    auto* samples = static_cast<profile_samples*>(DS_alloc(bytes, 0, nullptr));
    samples->count = list.count;
    samples->spare = 0;
    if (list.count > 0)
        std::memcpy(profile_samples_array(samples), list.samples, list.count * sizeof(REL_profile_sample));
    if (list.samples != nullptr) DS_free(list.samples);
    return samples;
}

// ---------------------------------------------------------------- the search

struct seek_state {
    node* surface;
    node* profile;
    planar_frame frame;
    vector point;
    double pa;
    double pb;
    double best;
    double best_u;
    double best_v;
    bool solved;
};

// The squared planar distance of the profile point at t from the point;
// false when the profile does not evaluate there.
bool profile_distance(double* d, const seek_state* state, double t)
{
    cvec c{};
    const int status = QCU_cvec_at_parm(&c, nullptr, 0, t, state->profile);
    if (status > 2 || vector_is_null(c.pvec)) return false;
    double a, b;
    planar_of(&a, &b, state->frame, c.pvec);
    *d = squared(a - state->pa, b - state->pb);
    return true;
}

void record_best(seek_state* state, double d, double u, double v)
{
    state->best = d;
    state->best_u = u;
    state->best_v = v;
}

// Relaxes onto the surface from the middle of [low, high], else scans the
// interval in ten steps for a fall and rise of the distance and refines
// around it: 0 when the point is reached (stop), 1 to go on.
int refine_estimate(seek_state* state, double low, double high, double bound, int depth)
{
    if (depth <= 0) return 1;
    REL_su_est_s request;
    REL_init_su_est(&request, state->surface, state->point, state->point, 0.5 * (low + high), 0.0, null_vector, false);
    svec relaxed{};
    int code = REL_su_fail;
    if (REL_to_surface(&relaxed, &code, REL_orthogonal, &request) && relaxed.u != NULL_DOUBLE &&
        !vector_is_null(relaxed.pvec)) {
        double a, b;
        planar_of(&a, &b, state->frame, relaxed.pvec);
        const double d = squared(a - state->pa, b - state->pb);
        if (d <= bound) {
            if (d < RES_linear_squared()) {
                record_best(state, d, relaxed.u, relaxed.v);
                state->solved = code == REL_su_converged_normally;
                return 0;
            }
            if (d < state->best) record_best(state, d, relaxed.u, relaxed.v);
            return 1;
        }
    }
    if (std::fabs(high - low) <= RES_angular()) return 1;
    const double step = (high - low) / 10.0;
    double previous = NULL_DOUBLE;
    for (int k = 0; k <= 10; ++k) {
        double d;
        if (!profile_distance(&d, state, low + k * step)) return 1;
        if (k > 0 && d > previous) {
            if (previous < state->best) record_best(state, previous, low + (k - 1) * step, NULL_DOUBLE);
            return refine_estimate(state, low + (k - 2) * step, low + k * step, previous, depth - 1);
        }
        previous = d;
    }
    return 1;
}

// Walks the samples for the nearest, using the feet on their chords, and
// refines where the distance falls and rises again, or at an end.
void search_profile_samples(seek_state* state, profile_samples* record)
{
    const int n = record->count;
    const REL_profile_sample* s = profile_samples_array(record);
    double previous = -1.0;
    bool descending = false, at_first = false, at_last = false, stop = false;
    for (int i = 0; i < n && !stop; ++i) {
        double d = squared(s[i].a - state->pa, s[i].b - state->pb);
        double candidate = s[i].t;
        if (i < n - 1) {
            double fa, fb, ft;
            if (foot_on_chord(&fa, &fb, &ft, &s[i], &s[i + 1], state->pa, state->pb) == 0 &&
                squared(fa - state->pa, fb - state->pb) < state->best) {
                double on_profile;
                if (profile_distance(&on_profile, state, ft) && on_profile < state->best) {
                    d = on_profile;
                    candidate = ft;
                }
            }
        }
        if (d < RES_linear_squared()) {
            record_best(state, d, candidate, NULL_DOUBLE);
            stop = true;
            continue;
        }
        if (d < state->best) {
            record_best(state, d, candidate, NULL_DOUBLE);
            at_first = i == 0;
            at_last = i == n - 1;
        }
        if (descending) {
            if (!(d < previous)) {
                descending = false;
                if (refine_estimate(state, s[i - 2].t, s[i].t, previous, 2) == 0) stop = true;
            }
        } else if (i > 0 && d < previous) {
            descending = true;
        }
        previous = d;
    }
    // One sample has no chord to refine on.
    if (stop || n < 2) return;
    if (at_first)
        refine_estimate(state, s[0].t, s[1].t, squared(s[0].a - state->pa, s[0].b - state->pb), 1);
    else if (at_last)
        refine_estimate(state, s[n - 2].t, s[n - 1].t, squared(s[n - 1].a - state->pa, s[n - 1].b - state->pb), 1);
}

// ---------------------------------------------------------------- spun profiles

// The bounded profile of a spun surface, its ends at `start_param` and
// `end_param` where these are set.
void bound_spun_profile(cvec* start, cvec* end, SPUN_SURF_s* spun)
{
    CNS_spun_profile_bcurve(start, end, spun);
    if (spun->start_param != NULL_DOUBLE) start->t = spun->start_param;
    if (spun->end_param != NULL_DOUBLE) end->t = spun->end_param;
}

// The sign of x with a dead band of the angular precision on 0.001 x.
int banded_sign(double x)
{
    if (0.001 * x > RES_angular()) return 1;
    if (0.001 * x < -RES_angular()) return -1;
    return 0;
}

// A relaxed parameter of a closed bounded profile moved by one period onto
// the side of `start_param` and `end_param` that the profile runs.
double period_corrected(double u, const SPUN_SURF_s* spun, node* profile)
{
    QCU_p_space_class space{};
    space.range = null_interval;
    QCU_classify_p_space(&space, profile);
    if (space.range.low == NULL_DOUBLE || space.range.high == NULL_DOUBLE) return u;
    const double period = space.range.high - space.range.low;
    const int s = sense_of(profile) == '+' ? 1 : -1;
    if (spun->start_param != NULL_DOUBLE && banded_sign(spun->start_param - u) == s) return u + s * period;
    if (spun->end_param != NULL_DOUBLE && banded_sign(u - spun->end_param) == s) return u - s * period;
    return u;
}

double squared_gap(vector a, vector b)
{
    const vector d = snapped(a - b);
    return dot(d, d);
}

// Step 5 of the spun estimate: Q relaxed onto the profile, whole or bounded.
int relax_onto_profile(double* u, SPUN_SURF_s* spun, vector P, vector Q, bool on_axis)
{
    node* profile = reinterpret_cast<node*>(spun->profile);
    if (spun->start_param == NULL_DOUBLE && spun->end_param == NULL_DOUBLE) {
        REL_cu_est_s record;
        REL_est_parm_on_curve(&record, profile, Q);
        cvec relaxed{};
        int code = REL_cu_fail;
        if (!REL_to_curve(&relaxed, &code, REL_orthogonal, &record, 0)) {
            *u = record.parm;
            return REL_gen_est_ordinary;
        }
        QCU_parameterise_cvec(&relaxed, 1);
        *u = relaxed.t;
        switch (code) {
        case REL_cu_converged_normally: return on_axis ? REL_gen_est_on_axis : REL_gen_est_ordinary;
        case REL_cu_soln_not_unique: return REL_gen_est_on_axis;
        case REL_cu_singular: return REL_gen_est_at_pole;
        case REL_cu_unstable: return REL_gen_est_unstable;
        case REL_cu_hit_boundary: return REL_gen_est_hit_boundary;
        default: return REL_gen_est_ordinary;
        }
    }

    cvec start{}, end{};
    bound_spun_profile(&start, &end, spun);
    cvec relaxed{nullptr, null_vector, NULL_DOUBLE};
    int code = REL_b_cu_fail;
    const bool found = REL_to_bounded_curve(&relaxed, &code, &start, &end, Q, REL_orthogonal, nullptr);
    if (!found && code != REL_b_cu_singular && code != REL_b_cu_unstable) {
        *u = NULL_DOUBLE;
        ERR_report(module_name, file_label, "REL__parms_for_pvec_by_spun", ERR_mild_internal, 0,
                   "odd status:  Failed to relax to profile curve of spun surface from $v", Q);
        return REL_gen_est_none;
    }
    const bool have_point = !vector_is_null(relaxed.pvec);
    if (have_point && relaxed.t == NULL_DOUBLE) {
        relaxed.curve = profile;
        QCU_parameterise_cvec(&relaxed, 1);
    }
    switch (code) {
    case REL_b_cu_converged_normally:
    case REL_b_cu_soln_not_unique:
        *u = period_corrected(relaxed.t, spun, profile);
        if (squared_gap(P, start.pvec) <= RES_linear_squared() || squared_gap(P, end.pvec) <= RES_linear_squared())
            return REL_gen_est_at_pole;
        if (on_axis) return REL_gen_est_on_axis;
        return code == REL_b_cu_converged_normally ? REL_gen_est_ordinary : REL_gen_est_on_axis;
    case REL_b_cu_singular:
    case REL_b_cu_hit_boundary: {
        const vector from = have_point ? relaxed.pvec : Q;
        *u = squared_gap(from, end.pvec) < squared_gap(from, start.pvec) ? end.t : start.t;
        return REL_gen_est_at_pole;
    }
    case REL_b_cu_unstable: {
        const bool end_nearer = squared_gap(Q, end.pvec) <= squared_gap(Q, start.pvec);
        const cvec& E = end_nearer ? end : start;
        cvec on{};
        if (!have_point || !COI_pvec_curve(&on, relaxed.pvec, profile, NULL_DOUBLE) ||
            squared_gap(relaxed.pvec, Q) > squared_gap(E.pvec, Q) || relaxed.t == NULL_DOUBLE) {
            *u = E.t;
            return REL_gen_est_ordinary;
        }
        *u = period_corrected(relaxed.t, spun, profile);
        return REL_gen_est_unstable;
    }
    default:
        return REL_gen_est_ordinary;
    }
}

// The surface point and unit normal at (u, v); false unless both are sound.
bool point_and_normal(vector* point, vector* normal, node* surface, double u, double v)
{
    int evaluated = 1, normal_status = 2;
    svec at{};
    if (!QSU_normal_derivatives(&evaluated, &at, nullptr, &normal_status, normal, 0, 0, u, v, surface, false, false))
        return false;
    if ((evaluated != 0 && evaluated != 2) || normal_status != 0 || vector_is_null(at.pvec) ||
        vector_is_null(*normal))
        return false;
    *point = at.pvec;
    return true;
}

// A straight profile through the axis at C spins a double cone with its
// apex at C, where the meridian equation degenerates. In the plane through
// the axis and the point (distance rho from the axis, height h above C) the
// line's two halves make a V: the half on the profile's own side of the
// axis, and the half beyond the axis, which the turn by pi brings to the
// point's side. The nearer of the point's feet on the two halves is the
// estimate; a tie keeps the profile's own side.
int parms_by_spun_crossing(double* u, double* v, const SPUN_SURF_s* spun, vector C, vector d, double h)
{
    const auto* line = reinterpret_cast<const LINE_s*>(spun->profile);
    const vector D = line->direction, A = spun->axis;
    const double gamma = dot(D, A);
    const vector radial = D - gamma * A;
    const double sigma = length(radial);
    const double rho = length(d);
    const double own_t = std::max(0.0, rho * sigma + h * gamma);
    const double beyond_t = std::min(0.0, h * gamma - rho * sigma);
    const double own_gap = squared(own_t * sigma - rho, own_t * gamma - h);
    const double beyond_gap = squared(-beyond_t * sigma - rho, beyond_t * gamma - h);
    const double t = beyond_gap < own_gap ? beyond_t : own_t;
    *u = dot(C - line->pvec, D) + t;
    const vector e = t < 0.0 ? -1.0 * radial : radial;
    *v = positive_angle(std::atan2(dot(cross(A, e), d), dot(e, d)));
    return REL_gen_est_ordinary;
}

}  // namespace

// ------------------------------------------------------------------ swept surfaces

int REL__parms_for_pvec_by_swept(double* u, double* v, node* surface, vector point)
{
    DS_temp_scope frame;
    SWEPT_SURF_s* swept = swept_of(surface);
    node* section = reinterpret_cast<node*>(swept->section);
    const vector S = swept->sweep;
    const double SS = dot(S, S);
    // A straight section is at right angles to the sweep when their
    // directions are: no need to bound the unbounded line for that.
    const bool straight = DS_node_type(section) == LINE_nt;
    const vector D = straight ? reinterpret_cast<const LINE_s*>(section)->direction : null_vector;
    const bool normal = straight ? dot(D, S) * dot(D, S) <= RES_angular_squared() * dot(D, D) * SS
                                 : CNS_sweep_normal_to_profile(swept);
    if (!normal) {
        if (!straight) return seek_estimate(u, v, point, surface);
        // A straight section sweeps a plane.
        const vector L = reinterpret_cast<const LINE_s*>(section)->pvec;
        const vector DxS = cross(D, S);
        if (dot(DxS, DxS) <= RES_angular_squared() * SS * dot(D, D)) {
            // Swept along itself: the surface is the line, v has no meaning.
            *u = NULL_DOUBLE;
            *v = NULL_DOUBLE;
            return REL_gen_est_none;
        }
        const vector N = MAT_normalise_scaled(DxS);
        const vector in_plane = point - dot(point - L, N) * N;
        const vector R = in_plane - MAT_project_point_on_line(in_plane, L, D);
        double k = 0.0;
        if (!within_linear(R)) k = dot(R, R) / dot(R, S);
        *u = dot(in_plane - k * S - L, D);
        *v = k;
        return REL_gen_est_ordinary;
    }
    // The sweep is along the normal of a planar section: v is the offset of
    // the point from the section's plane.
    cvec any{};
    QCU_any_cvec(&any, section);
    const vector F = MAT_project_point_on_line(any.pvec, point, unit_sweep(swept));
    *v = SS > 0.0 ? dot(point - F, S) / SS : 0.0;
    REL_cu_est_s record;
    REL_est_parm_on_curve(&record, section, F);
    cvec relaxed{};
    int code = REL_cu_fail;
    if (REL_to_curve(&relaxed, &code, REL_orthogonal, &record, 0)) {
        QCU_parameterise_cvec(&relaxed, 1);
        *u = relaxed.t;
    } else {
        *u = record.parm;
    }
    return REL_gen_est_ordinary;
}

// ------------------------------------------------------------------ spun surfaces

int REL__parms_for_pvec_by_spun(double* u, double* v, node* surface, vector point, double offset)
{
    DS_temp_scope frame;
    SPUN_SURF_s* spun = spun_of(surface);
    const vector B = spun->base, A = spun->axis;
    *u = 0.0;
    *v = 0.0;
    const vector F = MAT_project_point_on_line(point, B, A);
    const vector d = point - F;
    const bool on_axis = within_linear(d);
    vector Q = point;
    if (!on_axis) {
        if (!CNS_spun_has_x_axis(spun)) {
            node* profile = reinterpret_cast<node*>(spun->profile);
            switch (DS_node_type(profile)) {
            case LINE_nt: {
                // A line at right angles to the axis, or one ending on it,
                // has no closed form: the samples answer instead.
                const int code = parms_by_spun_line(u, v, surface, point, offset);
                if (code != REL_gen_est_none) return code;
                break;
            }
            case CIRCLE_nt: {
                bool handled = false;
                const int code = parms_by_spun_circle(&handled, u, v, surface, point);
                if (handled) return code;
                break;
            }
            default: break;
            }
            return seek_estimate(u, v, point, surface);
        }
        const vector X = spun->x_axis;
        Q = MAT_rotate_into_half_plane(point, B, A, cross(X, A));
        *v = length(d) <= RES_linear() ? 0.0 : positive_angle(std::atan2(dot(d, cross(A, X)), dot(d, X)));
    }
    return relax_onto_profile(u, spun, point, Q, on_axis);
}

// ------------------------------------------------------------------ profile samples

profile_samples* get_ephemeral(node* surface, int)
{
    PTH_lock_scope held(estimate_lock, module_name, "get_ephemeral");
    if (void* found = DS_find_ephemeral(surface, REL_estimate_ephemeral))
        return static_cast<profile_samples*>(found);
    DS_temp_scope frame;
    cvec start{}, end{};
    if (is_spun(surface))
        bound_spun_profile(&start, &end, spun_of(surface));
    else
        CNS_bound_whole_curve(&start, &end, profile_of(surface));
    profile_samples* samples = march_profile(&start, &end, surface);
    DS_attach_ephemeral(surface, samples, REL_estimate_ephemeral);
    return samples;
}

int seek_estimate(double* u, double* v, vector point, node* surface)
{
    DS_temp_scope frame;
    profile_samples* samples = get_ephemeral(surface, PTH_self());
    const double ten_size = RES_ten_size();
    seek_state state{surface, profile_of(surface), frame_of(surface), point, 0.0, 0.0,
                     ten_size * ten_size * ten_size, NULL_DOUBLE, NULL_DOUBLE, false};
    planar_of(&state.pa, &state.pb, state.frame, point);
    search_profile_samples(&state, samples);
    if (state.best_u == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "seek_estimate", ERR_mild_internal, 0,
                   "Marching has not found estimates for spun surface.");
        return REL_gen_est_none;
    }
    *u = state.best_u;
    *v = state.best_v != NULL_DOUBLE ? state.best_v : v_parm_for_pvec(point, state.best_u, surface);
    return state.solved ? REL_gen_est_solution : REL_gen_est_ordinary;
}

double v_parm_for_pvec(vector point, double u, node* surface)
{
    cvec q{};
    const int status = QCU_cvec_at_parm(&q, nullptr, 0, u, profile_of(surface));
    if (status > 2 || vector_is_null(q.pvec)) return 0.0;
    if (!is_spun(surface)) {
        const vector S = swept_of(surface)->sweep;
        const double SS = dot(S, S);
        return SS > 0.0 ? dot(point - q.pvec, S) / SS : 0.0;
    }
    const SPUN_SURF_s* spun = spun_of(surface);
    const vector dP = point - MAT_project_point_on_line(point, spun->base, spun->axis);
    const vector dQ = q.pvec - MAT_project_point_on_line(q.pvec, spun->base, spun->axis);
    if (within_linear(dQ)) return 0.0;
    return positive_angle(std::atan2(dot(cross(spun->axis, dQ), dP), dot(dQ, dP)));
}

int foot_on_chord(double* a, double* b, double* t, const REL_profile_sample* first, const REL_profile_sample* second,
                  double pa, double pb)
{
    const double da = second->a - first->a, db = second->b - first->b;
    const double L = std::sqrt(squared(da, db));
    *a = first->a;
    *b = first->b;
    *t = first->t;
    if (L <= RES_linear()) return -1;
    const double s = ((pa - first->a) * da + (pb - first->b) * db) / L;
    if (std::fabs(s) <= RES_linear() || s <= 0.0) return -1;
    if (s < L - RES_linear()) {
        *a = first->a + s * da / L;
        *b = first->b + s * db / L;
        *t = first->t + (second->t - first->t) * s / L;
        return 0;
    }
    *a = second->a;
    *b = second->b;
    *t = second->t;
    return 1;
}

// ------------------------------------------------------------------ straight and circular profiles

int spun_line_angle_function(double* value, double t, void* data)
{
    const double* ab = static_cast<const double*>(data);
    const double s = std::sin(t), c = std::cos(t);
    *value = s * c + ab[0] * s + ab[1] * c;
    return 0;
}

double spun_line_angle(double rho, double h, double delta, double k)
{
    double ab[2] = {-(k * k + 1.0) * delta / rho, h * k / rho};
    double low, high;
    if (ab[0] > -1.0 && std::fabs(h) <= RES_relative) {
        low = AGA_acos(AGA_exponent(-ab[0], 1.0 / 3.0));
        high = half_pi;
    } else if (h <= 0.0) {
        low = -half_pi;
        high = 0.0;
    } else {
        low = 0.0;
        high = half_pi;
    }
    double theta = NULL_DOUBLE;
    if (REL_two_point(&theta, low, high, rho, NULL_DOUBLE, spun_line_angle_function, nullptr, nullptr, true, ab) != 0)
        return NULL_DOUBLE;
    return theta;
}

int parms_by_spun_line(double* u, double* v, node* surface, vector point, double required_distance)
{
    const SPUN_SURF_s* spun = spun_of(surface);
    const auto* line = reinterpret_cast<const LINE_s*>(spun->profile);
    const vector R = line->pvec, D = line->direction;
    const vector B = spun->base, A = spun->axis;
    const vector F = MAT_project_point_on_line(point, B, A);
    const vector d = point - F;
    const double rho = length(d);
    if (rho <= RES_linear()) {
        *v = 0.0;
        *u = dot(MAT_project_point_on_line(point, R, D) - R, D);
        return REL_gen_est_on_axis;
    }
    vector C1{}, C2{};
    MAT_closest_points_on_lines(C1, C2, R, D, B, A);
    const vector w = C1 - C2;
    const double delta = length(w);
    const double h = dot(point - C2, A);
    const double gamma = dot(D, A);
    const vector N = cross(A, D);
    const double sigma = length(N);
    const double s1 = gamma > 0.0 ? 1.0 : -1.0;
    const double v0 = std::atan2(dot(cross(A, w), d), dot(w, d));
    if (sigma < 1e-6) {
        *v = v0;
        *u = h * s1 + dot(C1 - R, D);
        return REL_gen_est_ordinary;
    }
    // At right angles to the axis (a flat annulus) the meridian equation has
    // no usable root; through it (a cone) it degenerates, and the two halves
    // of the whole line answer instead. A profile bounded where it meets the
    // axis is left to the samples.
    if (std::fabs(gamma) <= RES_angular() * sigma) return REL_gen_est_none;
    if (delta <= RES_linear()) {
        if (spun->start_param != NULL_DOUBLE || spun->end_param != NULL_DOUBLE) return REL_gen_est_none;
        return parms_by_spun_crossing(u, v, spun, C2, d, h);
    }
    bool other_nappe = false;
    if (required_distance != NULL_DOUBLE) {
        other_nappe = required_distance > RES_linear();
        if (gamma > 0.0) other_nappe = !other_nappe;
        if (spun->sense == '-') other_nappe = !other_nappe;
    }
    const double theta = spun_line_angle(rho, h, delta, std::fabs(gamma) / sigma);
    if (theta == NULL_DOUBLE) return REL_gen_est_none;
    const double s2 = dot(N, w) > 0.0 ? 1.0 : -1.0;
    double estimate_v = v0 + s1 * s2 * theta;
    if (estimate_v < -RES_relative) estimate_v += two_pi;
    const double s3 = h > 0.0 ? 1.0 : -1.0;
    const double estimate_u = s3 * s1 * delta * std::fabs(std::tan(theta)) / sigma + dot(C1 - R, D);
    *u = estimate_u;
    *v = estimate_v;
    if (!other_nappe) return REL_gen_est_ordinary;

    // The mirror of the estimate in the plane through C2 at right angles to
    // the axis may lie on the nappe whose offset point is nearer.
    const double m = dot(C2 - (R + estimate_u * D), A);
    if (std::fabs(m) - std::fabs(required_distance) * sigma >= -RES_linear()) return REL_gen_est_ordinary;
    vector X1, n1;
    if (!point_and_normal(&X1, &n1, surface, estimate_u, estimate_v)) return REL_gen_est_ordinary;
    const vector X2 = X1 + 2.0 * m * A;
    double u2 = NULL_DOUBLE, v2 = NULL_DOUBLE;
    if (parms_by_spun_line(&u2, &v2, surface, X2, NULL_DOUBLE) != REL_gen_est_ordinary) return REL_gen_est_ordinary;
    vector X2_on, n2;
    if (!point_and_normal(&X2_on, &n2, surface, u2, v2)) return REL_gen_est_ordinary;
    const double s = required_distance;
    if (length(point - (X1 + s * n1)) - length(point - (X2_on + s * n2)) > RES_linear()) {
        *u = u2;
        *v = v2;
    }
    return REL_gen_est_ordinary;
}

int parms_by_spun_circle(bool* handled, double* u, double* v, node* surface, vector point)
{
    *handled = false;
    DS_temp_scope frame;
    SPUN_SURF_s* spun = spun_of(surface);
    node* profile = reinterpret_cast<node*>(spun->profile);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(profile);
    const vector B = spun->base, A = spun->axis;
    const vector K = circle->centre, M0 = circle->normal;
    const double r = circle->radius;
    cvec start{}, end{};
    bound_spun_profile(&start, &end, spun);
    const vector F = MAT_project_point_on_line(point, B, A);
    const vector d = point - F;
    const double rho = length(d);

    cvec chosen{profile, null_vector, NULL_DOUBLE};
    if (!vector_is_null(spun->start) && squared_gap(point, spun->start) <= RES_linear_squared()) {
        chosen = {profile, spun->start, spun->start_param};
        *handled = true;
    } else if (!vector_is_null(spun->end) && squared_gap(point, spun->end) <= RES_linear_squared()) {
        chosen = {profile, spun->end, spun->end_param};
        *handled = true;
    } else {
        const vector M = cross(M0, A);
        const double sigma = length(M);
        // A circle in a plane at right angles to the axis (a flat ring) has
        // no candidates at the point's height.
        if (sigma <= RES_angular()) return REL_gen_est_none;
        double eta = dot(K - F, A) / sigma;
        vector O{0.0, 0.0, 0.0};
        int n = 1;
        if (std::fabs(eta) - r >= -RES_linear()) {
            eta = eta > 0.0 ? r : -r;
        } else {
            O = (std::sqrt(r * r - eta * eta) / sigma) * M;
            n = 2;
        }
        const vector W = MAT_remove_component(A, M0);
        const vector Q0 = K - (eta / sigma) * W;
        cvec* candidates[2] = {QCU_new_cvec(profile, Q0 + O, NULL_DOUBLE),
                               n == 2 ? QCU_new_cvec(profile, Q0 - O, NULL_DOUBLE) : nullptr};
        cvec* kept[2] = {nullptr, nullptr};
        int n_kept = 0;
        for (cvec* c : candidates) {
            if (c == nullptr) continue;
            QCU_parameterise_cvec(c, 1);
            if (c->t == NULL_DOUBLE || QCU_cvec_outside_bcurve(c, &start, &end) != 0) continue;
            if (!vector_is_null(spun->start)) {
                double low = spun->start_param, high = spun->end_param;
                if (sense_of(profile) == '-') std::swap(low, high);
                // An end without a parameter bounds nothing: compared as a
                // number it would take a period off every candidate.
                if (low != NULL_DOUBLE && c->t < low) c->t += two_pi;
                else if (high != NULL_DOUBLE && c->t > high) c->t -= two_pi;
            }
            kept[n_kept++] = c;
        }
        if (n_kept == 0) return REL_gen_est_none;
        const cvec* pick = kept[0];
        if (n_kept == 2) {
            // Compared at the session precision: equally near candidates
            // give the second.
            RES_linear_scope precision(RES_session_linear() > 0.0 ? RES_session_linear() : RES_linear());
            const double e1 = std::fabs(length(kept[0]->pvec - F) - rho);
            const double e2 = std::fabs(length(kept[1]->pvec - F) - rho);
            pick = e1 - e2 < -RES_linear() ? kept[0] : kept[1];
        }
        chosen = *pick;
        const vector X = chosen.pvec;
        *handled = std::fabs(length(X - F) - rho) <= RES_linear();
        if (!*handled) {
            // Accept the candidate nearest to G, the point at P's height and
            // distance from the axis on the side that M gives, when the
            // circle lies in a plane through the axis.
            const vector G = F + (rho / sigma) * M;
            const double GK = length(G - K);
            if (GK > 0.0 && r > 0.0) {
                const double q = std::fabs(dot(G - K, X - K)) / (GK * r);
                const vector H = MAT_normalise_scaled(MAT_remove_component(K - B, A));
                const double hm = dot(H, M0), ma = dot(M0, A);
                *handled = (1.0 - (hm * hm + ma * ma)) * q > meridian_threshold;
            }
        }
    }
    *u = chosen.t;
    if (within_linear(d)) return REL_gen_est_on_axis;
    const vector X = chosen.pvec;
    const vector e = X - MAT_project_point_on_line(X, B, A);
    *v = within_linear(e) ? 0.0 : positive_angle(std::atan2(dot(cross(A, e), d), dot(e, d)));
    return REL_gen_est_ordinary;
}
