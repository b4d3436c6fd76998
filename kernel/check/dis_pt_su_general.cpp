// DIS_PT_SU_GENERAL: the local minima of the distance from a point to a
// surface over a parameter region, by BFGS minimisation of the squared
// distance from the caller's estimate (mode 0) or from the best samples of
// a grid of patches (other modes).
//
// A minimisation that stops on the region's boundary is classified: across
// a seam or a degenerate edge of the third kind it jumps to the other end,
// off a cone's apex or a sphere's pole it moves the paired parameter to
// where the distance falls fastest into the region, and at any other end
// it is final and kept only where the distance is stationary or the region
// is the entity's own boundary.
//
// Invariants: the tried-starts table of the calling kernel thread is
// cleared at the start of every search and holds at most 40 starts; a
// start whose surface point is already in it is not minimised again, and
// in the all-minima mode a minimum that a second start runs into (the same
// surface point within `RES_linear`) is not recorded again. The
// patches and samples of a search are freed on every exit, an unwind
// included; a failed surface evaluation is caught here and answered as a
// failure (3), so that the dispatch can try its last relaxation.
#include "kernel/check/dis.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "DIS";
constexpr const char* file_label = "DIS_PT_SU_GENERAL";
constexpr int max_passes = 20;
constexpr int off_edge_tries = 9;

// Answers of a minimisation from one start.
constexpr int start_found = 0;
constexpr int start_rejected = 1;
constexpr int start_failed = 2;

struct tried_start {
    double u;
    double v;
    vector point;
};

struct tried_table {
    int count;
    tried_start starts[DIS_tried_start_capacity];
};

tried_table tried_tables[PTH_thread_count];

tried_table& tried() { return tried_tables[PTH_self()]; }

// The surface point at (u, v); false when it does not evaluate.
bool point_at(vector* out, node* surface, double u, double v)
{
    svec s{};
    if (local_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false) != 0) return false;
    *out = s.pvec;
    return true;
}

bool same_point(vector a, vector b) { return DIS__points_coincide(a, b, RES_linear()); }

struct search {
    dis_list* list;
    vector P;
    dis_surface_data* data;
    dis_request request;  // the caller's, its bound lowered by the patch search
    node* surface;
    dis_region region;
    bool started;  // a minimisation has been started
};

int end_code(const dis_region& r, int parameter, int side)
{
    if (parameter == 0) return side == 1 ? r.u_low_code : r.u_high_code;
    return side == 1 ? r.v_low_code : r.v_high_code;
}

interval range_of(const dis_region& r, int parameter) { return parameter == 0 ? r.u : r.v; }

bool degenerate(int code) { return code >= DIS_end_degenerate_1 && code <= DIS_end_degenerate_3; }

// Whether the list already holds a solution on this surface at the same
// point: two starts that run into one minimum give it one record.
bool recorded_already(const search& s, vector point)
{
    for (const dis_data* r = s.list->head; r != nullptr; r = r->next) {
        const svec* on = r->side1.kind == DIS_surface_side ? r->side1.surface_point : nullptr;
        if (on != nullptr && on->surface == s.surface && same_point(on->pvec, point)) return true;
    }
    return false;
}

// The solution step: the point at (u, v) is recorded unless it is a
// non-stationary boundary point of an endless region or lies beyond the
// bound. `boundary[i]` is 1 or 2 when parameter i is on its low or high end.
int solution(search& s, double u, double v, const int boundary[2])
{
    svec at{};
    vector d[3] = {};
    if (local_svec_at_parms(&at, d, 1, 1, u, v, s.surface, true) != 0) return start_failed;
    at.surface = s.surface;
    at.u = u;
    at.v = v;
    const vector offset = at.pvec - s.P;
    bool stationary = true;
    for (int i = 0; i < 2; ++i)
        if (boundary[i] != 0 && !DIS_vectors_perpendicular(offset, d[1 + i])) stationary = false;
    if (!stationary && DIS_surface_data_endless(s.data)) return start_rejected;
    if (DIS_beyond_bound(&s.request, std::sqrt(dot(offset, offset)))) return start_rejected;
    const bool all_minima = DIS_surface_data_mode(s.data) == DIS_all_minima_mode;
    if (all_minima && recorded_already(s, at.pvec)) return start_found;
    dis_side point_side{}, surface_side{};
    DIS_init_point_side(&point_side, s.P);
    DIS_init_surface_side(&surface_side, &at, 0, stationary ? 1 : 0);
    if (all_minima)
        DIS_add_entity_data(s.list, point_side, surface_side, NULL_DOUBLE);
    else
        DIS_keep_nearest_entity_data(s.list, point_side, surface_side, NULL_DOUBLE);
    return start_found;
}

// The derivative of the squared distance along parameter `along` into the
// region from its end `side`, at (x[0], x[1]); false when it does not
// evaluate.
bool slope_into_region(double* slope, search& s, const double x[2], int along, int side)
{
    svec at{};
    vector d[3] = {};
    if (local_svec_at_parms(&at, d, 1, 1, x[0], x[1], s.surface, true) != 0) return false;
    const double g = 2.0 * dot(at.pvec - s.P, d[1 + along]);
    *slope = side == 1 ? g : -g;
    return true;
}

// Minimises from (u0, v0): 0 a solution recorded, 1 rejected or already
// tried, 2 failure.
int minimise_from(search& s, double u0, double v0)
{
    vector start_point{};
    if (!point_at(&start_point, s.surface, u0, v0)) return start_failed;
    tried_table& table = tried();
    for (int i = 0; i < table.count; ++i)
        if (same_point(table.starts[i].point, start_point)) return start_rejected;
    if (table.count < DIS_tried_start_capacity) table.starts[table.count++] = {u0, v0, start_point};
    s.started = true;

    dis_point_on_surface evaluator_data{s.P, s.surface};
    const double tolerance = RES_linear_squared();
    double x[2] = {u0, v0};
    vector current = start_point;
    bool moved_history[3] = {true, true, true};
    int comparisons = 0;
    int boundary[2] = {0, 0};
    for (int pass = 0; pass < max_passes; ++pass) {
        interval bounds[2] = {s.region.u, s.region.v};
        for (int i = 0; i < 2; ++i) {
            if (end_code(s.region, i, 1) != DIS_end_period) continue;
            const double half = 0.5 * (bounds[i].high - bounds[i].low);
            bounds[i] = {x[i] - half, x[i] + half};
        }
        double value = 0.0;
        double next[2] = {x[0], x[1]};
        const int answer = ICS_minimise_with_restarts(&value, next, 2, bounds, x, pt_su_dist_sqrd_evaluator,
                                                      &evaluator_data, tolerance, true);
        if (answer < 0 || answer > 3) return start_failed;
        x[0] = next[0];
        x[1] = next[1];
        boundary[0] = boundary[1] = 0;
        if (answer == 0 || answer == 3) break;

        vector reached{};
        if (!point_at(&reached, s.surface, x[0], x[1])) return start_failed;
        moved_history[comparisons % 3] = !same_point(reached, current);
        ++comparisons;
        current = reached;
        for (int i = 0; i < 2; ++i) {
            const interval r = bounds[i];
            const double tenth = 0.1 * (r.high - r.low);
            for (int side = 1; side <= 2 && boundary[i] == 0; ++side) {
                const double end = side == 1 ? r.low : r.high;
                if (std::fabs(x[i] - end) > tenth) continue;
                double y[2] = {x[0], x[1]};
                y[i] = end;
                vector there{};
                if (point_at(&there, s.surface, y[0], y[1]) && same_point(there, reached)) boundary[i] = side;
            }
        }
        for (int i = 0; i < 2; ++i)
            if (boundary[i] != 0 && degenerate(end_code(s.region, i, boundary[i]))) boundary[1 - i] = 0;
        if (boundary[0] == 0 && boundary[1] == 0) break;

        bool go_on = false;
        for (int i = 0; i < 2; ++i) {
            if (boundary[i] == 0) continue;
            const int code = end_code(s.region, i, boundary[i]);
            if (code == DIS_end_seam || code == DIS_end_degenerate_3) {
                const interval r = range_of(s.region, i);
                x[i] = boundary[i] == 1 ? r.high : r.low;
                go_on = true;
            } else if (code == DIS_end_period) {
                go_on = true;
            } else if (code == DIS_end_degenerate_1 || code == DIS_end_degenerate_2) {
                // Off the edge: the paired parameter where the distance
                // falls fastest into the region.
                const int other = 1 - i;
                const interval r = range_of(s.region, other);
                double best_slope = 0.0, best_value = x[other];
                for (int k = 0; k < off_edge_tries; ++k) {
                    double y[2] = {x[0], x[1]};
                    y[other] = r.low + (r.high - r.low) * k / (off_edge_tries - 1);
                    double slope = 0.0;
                    if (slope_into_region(&slope, s, y, i, boundary[i]) && slope < best_slope)
                        best_slope = slope, best_value = y[other];
                }
                if (best_slope < 0.0) {
                    x[other] = best_value;
                    go_on = true;
                }
            }
        }
        const bool still = comparisons >= 3 && !moved_history[0] && !moved_history[1] && !moved_history[2];
        if (!go_on || still) break;
        if (pass == max_passes - 1) return start_failed;
    }
    for (int i = 0; i < 2; ++i) {
        if (end_code(s.region, i, 1) != DIS_end_period) continue;
        const interval r = range_of(s.region, i);
        RES_pull_parm_into_zeroth(x[i], r.low, r.high - r.low);
    }
    const int answer = solution(s, x[0], x[1], boundary);
    return answer == start_found || answer == start_rejected ? answer : start_failed;
}

double point_box_farthest(vector P, const box& b)
{
    const box shifted{{b.x.low - P.x, b.x.high - P.x}, {b.y.low - P.y, b.y.high - P.y}, {b.z.low - P.z, b.z.high - P.z}};
    return AGA_box_length(shifted).high;
}

// Drops the patches in play whose box lies beyond the bound.
void prune(dis_patch_set* set, const search& s)
{
    const double bound = DIS_request_bound(&s.request);
    if (bound == NULL_DOUBLE) return;
    int kept = 0;
    for (int k = 0; k < set->n_in_play; ++k) {
        const dis_patch& p = set->patches[set->in_play[k]];
        if (!interval_is_null(p.box.x) && MAT_point_box_distance(s.P, p.box) > bound + RES_linear()) continue;
        set->in_play[kept++] = set->in_play[k];
    }
    set->n_in_play = kept;
}

void lower_bound_to(search& s, dis_patch_set* set, double upper)
{
    if (upper == NULL_DOUBLE) return;
    const double bound = DIS_request_bound(&s.request);
    if (bound != NULL_DOUBLE && upper >= bound) return;
    s.request.bound = upper;
    prune(set, s);
}

struct start_candidate {
    bool set = false;
    double f = 0.0;
    double u = 0.0;
    double v = 0.0;
};

double clamp_into(double t, interval r) { return std::min(std::max(t, r.low), r.high); }

// The squared distances and gradients of a sampled patch's grid, the
// candidates of each cell, and a minimisation from each: 0 a solution, 1
// none, 2 failure.
int search_patch(search& s, const dis_patch& patch, start_candidate* fallback)
{
    const int nu = patch.u_cells, nv = patch.v_cells, row = nu + 1;
    constexpr int most_samples = 17 * 17;
    double f[most_samples];
    double gu[most_samples];
    double gv[most_samples];
    if (patch.n_samples > most_samples) return start_failed;
    for (int k = 0; k < patch.n_samples; ++k) {
        const dis_patch_sample& sample = patch.samples[k];
        const vector d = sample.point.pvec - s.P;
        f[k] = dot(d, d);
        gu[k] = 2.0 * dot(d, sample.su);
        gv[k] = 2.0 * dot(d, sample.sv);
    }
    const double m_factor = 2.0 * RES_linear();
    const int u_low = patch.u_range.low_code, u_high = patch.u_range.high_code;
    const int v_low = patch.v_range.low_code, v_high = patch.v_range.high_code;
    auto boundary_end = [](int code) { return code != DIS_end_period && code != DIS_section_cut; };
    int result = start_rejected;
    for (int ci = 0; ci < nu; ++ci)
        for (int cj = 0; cj < nv; ++cj) {
            // Corners with the u bit lowest.
            const int index[4] = {cj * row + ci, cj * row + ci + 1, (cj + 1) * row + ci, (cj + 1) * row + ci + 1};
            bool candidate[4] = {true, true, true, true};
            auto test = [&](int self, int other, double sense, int direction, bool relaxed) {
                const double fs = f[index[self]], fo = f[index[other]];
                const double m = m_factor * fo;
                const double g = direction == 0 ? gu[index[self]] : gv[index[self]];
                const double h = direction == 0 ? patch.u_step : patch.v_step;
                const bool lower = fs <= fo + m;
                if (relaxed) return lower || sense * g >= 0.0 || std::fabs(g * h) <= m;
                return lower && (sense * g <= 0.0 || std::fabs(g * h) <= m);
            };
            for (int direction = 0; direction < 2; ++direction) {
                const int pairs[2][2] = {{0, direction == 0 ? 1 : 2}, {direction == 0 ? 2 : 1, 3}};
                const bool first_cell = direction == 0 ? ci == 0 : cj == 0;
                const bool last_cell = direction == 0 ? ci == nu - 1 : cj == nv - 1;
                const bool low_end = boundary_end(direction == 0 ? u_low : v_low);
                const bool high_end = boundary_end(direction == 0 ? u_high : v_high);
                for (const auto& pair : pairs) {
                    const int earlier = pair[0], later = pair[1];
                    if (candidate[earlier])
                        candidate[earlier] = test(earlier, later, 1.0, direction, first_cell && low_end);
                    if (candidate[later])
                        candidate[later] = test(later, earlier, -1.0, direction, last_cell && high_end);
                }
            }
            // Degenerate edges: of the two corners on the edge, only the one
            // with the lower paired parameter may stay.
            auto reduce = [&](int keep, int drop) {
                candidate[keep] = candidate[keep] && candidate[drop];
                candidate[drop] = false;
            };
            if (ci == 0 && degenerate(u_low)) reduce(0, 2);
            if (ci == nu - 1 && degenerate(u_high)) reduce(1, 3);
            if (cj == 0 && degenerate(v_low)) reduce(0, 1);
            if (cj == nv - 1 && degenerate(v_high)) reduce(2, 3);
            for (int c = 0; c < 4; ++c) {
                if (s.started || candidate[c]) continue;
                const double fc = f[index[c]];
                if (!fallback->set || fc < fallback->f) {
                    const svec& at = patch.samples[index[c]].point;
                    *fallback = {true, fc, at.u, at.v};
                }
            }
            for (int c = 0; c < 4; ++c) {
                if (!candidate[c]) continue;
                const svec& at = patch.samples[index[c]].point;
                const int answer =
                    minimise_from(s, clamp_into(at.u, s.region.u), clamp_into(at.v, s.region.v));
                if (answer == start_failed) return start_failed;
                if (answer == start_found) result = start_found;
            }
        }
    return result;
}

struct patch_set_guard {
    dis_patch_set* set = nullptr;
    ~patch_set_guard() { DIS__free_patch_set(set); }
};

int patch_search(search& s)
{
    patch_set_guard patches;
    patches.set = DIS__surface_patches(s.data, s.P);
    if (patches.set == nullptr) return DIS_failed;
    dis_patch_set* set = patches.set;
    prune(set, s);
    const bool nearest_only = DIS_surface_data_mode(s.data) == DIS_nearest_mode;
    const bool use_upper_bounds = nearest_only && !DIS_surface_data_endless(s.data);
    if (use_upper_bounds) {
        double upper = NULL_DOUBLE;
        for (int k = 0; k < set->n_in_play; ++k) {
            const dis_patch& p = set->patches[set->in_play[k]];
            if (interval_is_null(p.box.x)) continue;
            const double far = point_box_farthest(s.P, p.box);
            if (upper == NULL_DOUBLE || far < upper) upper = far;
        }
        lower_bound_to(s, set, upper);
    }
    for (int k = 0; k < set->n_in_play; ++k)
        if (!DIS__sample_patch(&set->patches[set->in_play[k]], 1, 1)) return DIS_failed;
    set->sampled = true;
    start_candidate lowest;
    if (use_upper_bounds) {
        double upper = NULL_DOUBLE;
        for (int k = 0; k < set->n_in_play; ++k) {
            const dis_patch& p = set->patches[set->in_play[k]];
            for (int i = 0; i < p.n_samples; ++i) {
                const vector d = p.samples[i].point.pvec - s.P;
                const double distance = std::sqrt(dot(d, d));
                if (upper != NULL_DOUBLE && distance >= upper) continue;
                upper = distance;
                lowest = {true, distance, p.samples[i].point.u, p.samples[i].point.v};
            }
        }
        const double before = DIS_request_bound(&s.request);
        lower_bound_to(s, set, upper);
        if (DIS_request_bound(&s.request) == before) lowest.set = false;
    }
    tried().count = 0;
    start_candidate fallback;
    bool found = false;
    for (int k = 0; k < set->n_in_play; ++k) {
        const int answer = search_patch(s, set->patches[set->in_play[k]], &fallback);
        if (answer == start_failed) return DIS_failed;
        if (answer == start_found) found = true;
    }
    if (!found && !s.started && fallback.set) {
        const int answer = minimise_from(s, fallback.u, fallback.v);
        if (answer == start_failed) return DIS_failed;
        found = answer == start_found;
    }
    // The bound was lowered to the nearest sample, so every minimum found
    // may have been a farther one: the descent from that sample cannot end
    // beyond it.
    if (!found && lowest.set) {
        const int answer = minimise_from(s, lowest.u, lowest.v);
        if (answer == start_failed) return DIS_failed;
        found = answer == start_found;
    }
    return found ? DIS_found : DIS_none_within_bound;
}

int local_search(search& s)
{
    svec* estimate = DIS_surface_data_estimate(s.data);
    if (estimate == nullptr) return DIS_no_answer;
    svec start = *estimate;
    if (start.surface == nullptr) start.surface = s.surface;
    if (QSU_parameterise_svec(&start) != 0 || start.u == NULL_DOUBLE || start.v == NULL_DOUBLE)
        return DIS_failed;
    tried().count = 0;
    switch (minimise_from(s, start.u, start.v)) {
        case start_found: return DIS_found;
        case start_rejected: return DIS_none_within_bound;
        case start_failed: return DIS_failed;
        default: return DIS_no_answer;
    }
}

}  // namespace

int DIS__tried_start_count() { return tried().count; }

int local_svec_at_parms(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                        bool triangular)
{
    return DIS__svec_at_parms_with_differences(out, derivatives, n_u, n_v, u, v, surface, triangular, file_label,
                                               "local_svec_at_parms");
}

bool pt_su_dist_sqrd_evaluator(double* values, void* data, const double* x, bool with_gradient)
{
    const auto* d = static_cast<const dis_point_on_surface*>(data);
    svec at{};
    vector derivatives[3] = {};
    const int status = local_svec_at_parms(&at, derivatives, 1, 1, x[0], x[1], d->surface, true);
    if (status == 1)
        ERR_report(module_name, file_label, "pt_su_dist_sqrd_evaluator", ERR_severe, 0,
                   "svec at parms has failed - no option but to fail.");
    // Answer 3 is the point without its derivatives: enough for the value,
    // not for the gradient.
    if (status != 0 && !(status == 3 && !with_gradient)) return false;
    const vector offset = at.pvec - d->point;
    values[0] = dot(offset, offset);
    if (with_gradient) {
        values[1] = 2.0 * dot(offset, derivatives[1]);
        values[2] = 2.0 * dot(offset, derivatives[2]);
    }
    return true;
}

int DIS_pvec_surface_general(dis_list* list, vector point, dis_surface_data* data, const dis_request* request)
{
    search s{list, point, data, *request, DIS_surface_data_surface(data), {}, false};
    const dis_region* region = DIS_surface_data_region(data);
    if (s.surface == nullptr || region == nullptr) return DIS_failed;
    s.region = *region;
    ERR_handler_scope handler;
    try {
        return DIS_surface_data_mode(data) == DIS_local_mode ? local_search(s) : patch_search(s);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        return DIS_failed;
    }
}
