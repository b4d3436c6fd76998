// The branches of a found terminator: each branch point of the
// terminator's conic relaxed into a point on the intersection near the
// terminator, with its parameters and tangent; and, at blend boundaries,
// the repair of two branch hvecs that came out on the same branch.
//
// Invariants:
// - at most 10 attempts per branch point, 20 after a hit-boundary answer;
//   the retry along the preferred direction happens at most once a call;
// - the branch array is a temporary block owned by the caller; the
//   duplicate marks live in a block freed on every exit.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "REL";
constexpr const char* file_label = "REL_TERMINATOR_HUNTER";
constexpr int branch_attempts = 10;

double length(vector v) { return std::sqrt(dot(v, v)); }

bool relaxed_well(bool ok, int status)
{
    return ok && (status == REL_two_su_converged_normally || status == REL_two_su_hit_boundary);
}

// The start estimates of a point at `distance` along the unit `direction`
// from the terminator.
void branch_estimates(REL_two_su_est_s* estimates, const hvec& terminator, node* surface_1, node* surface_2,
                      bool on_both, double distance, vector direction)
{
    if (on_both) {
        REL_su_est_from_hvec(estimates, &terminator, surface_1, surface_2, distance, direction);
        return;
    }
    const vector p = terminator.pvec + distance * direction;
    REL_est_parms_on_surface(&estimates->first, surface_1, p, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates->second, surface_2, p, 0, NULL_DOUBLE);
    estimates->first.plane_normal = direction;
    estimates->second.plane_normal = direction;
}

// The branch hvec of two relaxed surface points: false when its tangent
// cannot be found.
bool branch_from(hvec* branch, const svec& first, const svec& second, node* surface_1, node* surface_2)
{
    *branch = hvec{0.5 * (first.pvec + second.pvec),
                   {first.u, second.u},
                   {first.v, second.v},
                   null_vector,
                   NULL_DOUBLE};
    return GDS_hvec_ensure_tangent(surface_1, surface_2, branch) == 0;
}

double direction_threshold(REL_branch_variant variant) { return variant == REL_branch_variant::final ? 0.99 : 0.9; }

}  // namespace

bool REL_relax_branches(REL_terminator_s* result, const hvec& terminator, const vector* points, int n_points,
                        node* surface_1, node* surface_2, bool on_both, vector direction, int step_code,
                        REL_branch_variant variant, bool* along_direction, REL_two_su_relax_fn relax)
{
    const int n = n_points < 0 ? 0 : (n_points > 4 ? 4 : n_points);
    // Each relaxation of a terminator's branches starts afresh: a branch
    // along the preferred direction found by an earlier analysis of the
    // same hunt says nothing about these branch points.
    *along_direction = vector_is_null(direction);
    result->n_branches = 0;
    result->branches = nullptr;
    if (n == 0) return false;
    auto* branches = static_cast<hvec*>(DS_alloc(static_cast<int>(sizeof(hvec)) * n, 2, nullptr));
    vector point[4];
    for (int i = 0; i < n; ++i) point[i] = points[i];
    const vector C = terminator.pvec;
    const bool duplicate_check = variant != REL_branch_variant::cycle;
    bool failed_branch = false;
    bool redone = false;
    int stored = 0;
    int to_try = n;
    for (int i = 0; i < to_try; ++i) {
        const vector d = point[i] - C;
        const double d_length = length(d);
        if (!(d_length > 0.0)) continue;
        const vector u = (1.0 / d_length) * d;
        vector o = d;
        int limit = branch_attempts;
        bool doubled = false;
        bool success = false;
        hvec B{};
        for (int k = 1; k <= limit; ++k) {
            REL_two_su_est_s estimates{};
            branch_estimates(&estimates, terminator, surface_1, surface_2, on_both, length(o), u);
            svec first{}, second{};
            int status = -1;
            const bool ok = relax(&first, &second, &status, REL_in_plane, &estimates);
            if (relaxed_well(ok, status)) {
                if (branch_from(&B, first, second, surface_1, surface_2)) {
                    success = true;
                    break;
                }
            } else {
                o = o + d;
            }
            if (!doubled && status == REL_two_su_hit_boundary) {
                doubled = true;
                limit *= 2;
            }
        }
        if (success && duplicate_check) {
            const vector w = MAT_normalise(B.pvec - C);
            bool keep = *along_direction || vector_is_null(direction) || dot(w, direction) >= direction_threshold(variant);
            if (keep) {
                *along_direction = true;
            } else {
                bool duplicate = false;
                for (int j = 0; j < stored && !duplicate; ++j)
                    duplicate = dot(w, MAT_normalise(branches[j].pvec - C)) > 0.9999;
                if (duplicate && !redone) {
                    // Retry once along the preferred direction at the same
                    // distance; this does not count as an attempt.
                    point[i] = C + d_length * direction;
                    *along_direction = true;
                    redone = true;
                    --i;
                    continue;
                }
            }
        }
        if (!success) {
            if (variant != REL_branch_variant::cycle && step_code == 2) {
                --to_try;
                continue;
            }
            ERR_report(module_name, file_label, "REL_terminator_hunter", ERR_warning, 0,
                       "Failed to relax estimate of branch $v!!!", C + 0.5 * d);
            B = hvec{C + d, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, u, NULL_DOUBLE};
            failed_branch = true;
        }
        branches[stored++] = B;
    }
    result->n_branches = stored;
    result->branches = stored == 0 ? nullptr : branches;
    return failed_branch;
}

bool branch_hvecs_coincide(hvec first, hvec second, hvec terminator)
{
    if (dot(first.tangent, second.tangent) <= 0.99) return false;
    const vector C = terminator.pvec;
    return length(first.pvec - second.pvec) < 0.5 * (length(first.pvec - C) + length(second.pvec - C));
}

bool check_branch_hvecs(hvec* branches, int n, hvec terminator, node* surface_1, node* surface_2, bool on_both)
{
    if (branches == nullptr || n < 2) return false;
    const vector C = terminator.pvec;
    auto* marked = static_cast<unsigned char*>(DS_alloc(n, 2, nullptr));
    const DS_block_scope marks_owned(marked);
    int n_marked = 0;
    double radius_sum = 0.0;
    for (int i = 0; i < n; ++i) {
        marked[i] = 0;
        radius_sum += length(branches[i].pvec - C);
        for (int j = i + 1; j < n; ++j)
            if (branch_hvecs_coincide(branches[i], branches[j], terminator)) {
                marked[i] = 1;
                ++n_marked;
                break;
            }
    }
    if (n_marked == 0) return true;
    const double r = radius_sum / n;

    svec on_1{surface_1, C, terminator.u[0], terminator.v[0]};
    svec on_2{surface_2, C, terminator.u[1], terminator.v[1]};
    vector N1 = null_vector, N2 = null_vector;
    if (QSU_normal(&N1, &on_1, true) != 0 || QSU_normal(&N2, &on_2, true) != 0 || vector_is_null(N1) ||
        vector_is_null(N2)) {
        ERR_report(module_name, file_label, "check_branch_hvecs", ERR_warning, 0, "cant find normal ");
        return false;
    }
    const vector m = MAT_normalise(0.5 * (N1 + N2));
    const vector d0 = MAT_normalise(branches[0].pvec - C);
    const vector c = cross(d0, m);
    const vector e = MAT_normalise(cross(c, m));
    constexpr double half_root_2 = 0.7071067811865476;
    const vector A = half_root_2 * (e + c), B = half_root_2 * (c - e);
    const vector directions[4] = {A, -1.0 * A, B, -1.0 * B};

    // The largest tangent agreement of an hvec with the unmarked branches.
    const auto score_of = [&](const hvec& h) {
        double best = NULL_DOUBLE;
        for (int i = 0; i < n; ++i)
            if (!marked[i]) {
                const double s = dot(h.tangent, branches[i].tangent);
                if (best == NULL_DOUBLE || s > best) best = s;
            }
        return best;
    };
    hvec candidate[4];
    double score[4];
    bool valid[4];
    for (int k = 0; k < 4; ++k) {
        REL_two_su_est_s estimates{};
        branch_estimates(&estimates, terminator, surface_1, surface_2, on_both, r, directions[k]);
        svec first{}, second{};
        int status = -1;
        // The status is read only after the relaxation has set it.
        const bool relaxed = REL_to_two_surfaces(&first, &second, &status, REL_in_plane, &estimates);
        valid[k] = relaxed_well(relaxed, status) && branch_from(&candidate[k], first, second, surface_1, surface_2);
        score[k] = valid[k] ? score_of(candidate[k]) : NULL_DOUBLE;
    }
    bool replaced = true;
    while (n_marked > 0 && replaced) {
        replaced = false;
        int chosen = -1;
        for (int k = 0; k < 4; ++k)
            if (valid[k] && (chosen < 0 || (score[k] != NULL_DOUBLE &&
                                            (score[chosen] == NULL_DOUBLE || score[k] < score[chosen]))))
                chosen = k;
        if (chosen < 0) break;
        for (int i = 0; i < n && !replaced; ++i) {
            if (!marked[i]) continue;
            const double own = score_of(branches[i]);
            if (own == NULL_DOUBLE || (score[chosen] != NULL_DOUBLE && own <= score[chosen])) continue;
            branches[i] = candidate[chosen];
            valid[chosen] = false;
            marked[i] = 0;
            --n_marked;
            for (int k = 0; k < 4; ++k) {
                if (!valid[k]) continue;
                const double s = dot(candidate[k].tangent, branches[i].tangent);
                if (score[k] == NULL_DOUBLE || s > score[k]) score[k] = s;
            }
            replaced = true;
        }
    }
    return true;
}
