// QCS_LOOP_RESOLVE_RESULTS: the answers of the inside-loop test.
//
// A test point is decided by the crossing of its ray nearest to it in
// parameter space: the point is inside when the loop passes there from its
// right to its left as seen along the ray (for a surface of sense '+'). The
// loop's class comes from its windings on periodic surfaces and otherwise
// from the outermost crossing of the loop-type ray. A crossing marked
// unreliable still writes its answer but leaves its ray unreliable, which
// sends the test into another pass.
#include "kernel/geometry/qcs.h"

#include "kernel/data/lis.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCS";
constexpr const char* file_label = "QCS_LOOP_RESOLVE_RESULTS";

// A null list counts as empty, so callers need no check of their own.
int count_of(LIST_s* list) { return list != nullptr ? list->list_length : 0; }

// List positions count from 1, which is why the loops over crossings run from 1 to n inclusive.
QCS__crossing* crossing_at(LIST_s* list, int i) { return reinterpret_cast<QCS__crossing*>(LIS_pointer_at(list, i)); }

// The winding that decides: u when u is periodic, else v.
int deciding_winding(const QCS__loop_data* data)
{
    return data->pspace.u_period != NULL_DOUBLE ? data->u_winding : data->v_winding;
}

}  // namespace

// Breaks a tie between two crossings at practically the same place, as when the ray passes through
// the corner shared by two chords. True means that `candidate` should replace `best`.
bool QCS__prefer_crossing(const QCS__crossing* best, const QCS__crossing* candidate, const QCS__ray* ray,
                          const QCS__pspace_info* info)
{
    const double ru = ray->direction[0], rv = ray->direction[1];
    const double au = best->chord.end.u - best->chord.start.u, av = best->chord.end.v - best->chord.start.v;
    const double bu = candidate->chord.end.u - candidate->chord.start.u;
    const double bv = candidate->chord.end.v - candidate->chord.start.v;
    // Goes on only when the two chords cross the ray in opposite directions. With ray (1,0) and
    // both chords (0,1) the factors are -1 and 1, so the product is -1 and `best` stays.
    if ((rv * bu - ru * bv) * (ru * av - rv * au) <= 0) return false;
    const double lr = std::hypot(ru, rv), la = std::hypot(au, av), lb = std::hypot(bu, bv);
    if (lr == 0 || la == 0 || lb == 0) return false;
    double cos_a = (rv * av + ru * au) / (lr * la);
    double cos_b = (rv * bv + ru * bu) / (lr * lb);
    // Turns both chords to point away from the shared corner. If `best` is not met at its end it
    // starts there, so the candidate is the one that arrives and is reversed; otherwise `best` is
    // reversed.
    if (std::fabs(best->x_point.u - best->chord.end.u) > info->u_res ||
        std::fabs(best->x_point.v - best->chord.end.v) > info->v_res)
        cos_b = -cos_b;
    else
        cos_a = -cos_a;
    // The chord leaning further back against the ray wins. For ray (1,0), a `best` of (1,1) ending
    // at the corner is at 135 degrees and a candidate (1,-1) leaving it is at 45, so `best` is
    // kept.
    return AGA_acos(cos_b) > AGA_acos(cos_a);
}

// Works through the test points in step with their rays: point i uses ray i and writes
// `results[i]`. A null `results` is allowed, and the ray statuses are then set all the same.
bool QCS__resolve_test_points(unsigned char* results, QCS__loop_data* data, char sense)
{
    bool ok = true;
    const QCS__pspace_info& info = data->pspace;
    const double tie = std::fmin(info.u_res, info.v_res);
    const bool periodic = info.u_period != NULL_DOUBLE || info.v_period != NULL_DOUBLE;
    for (int i = 0; i < data->n_test_svecs; ++i) {
        QCS__ray& ray = data->rays.rays[i];
        const svec* s = data->test_svecs[i];
        // Declared outside the branches because `chosen` may point to it until the side test at
        // the bottom of the loop body.
        QCS__crossing extra{};
        const QCS__crossing* chosen = nullptr;
        bool decided = false;
        const int n = count_of(ray.crossings);
        if (ok) {
            if (n == 0) {
                // A ray without crossings is tried against the extra chords, and the first one it
                // meets decides. If none is met, `ok` goes false.
                const int m = count_of(data->extra_chords);
                for (int k = 1; k <= m && chosen == nullptr; ++k) {
                    const auto* c = reinterpret_cast<const QCS__chord*>(LIS_pointer_at(data->extra_chords, k));
                    QCS__point hit{};
                    bool at_end = false, unevaluated = false;
                    if (QCS__find_intersection(&hit, &at_end, &unevaluated, &ray, &c->start, &c->end, data)) {
                        extra = {nullptr, NULL_DOUBLE, *c, hit, false, unevaluated};
                        chosen = &extra;
                    }
                }
                if (chosen == nullptr) ok = false;
            } else if (n == 1) {
                chosen = crossing_at(ray.crossings, 1);
            } else {
                // Refined before distances are compared, because the crossing positions decide
                // which one is nearest.
                QCS__refine_crossings(ray.crossings, &ray, data->surface, &info);
                double best_d = 0;
                for (int k = 1; k <= n; ++k) {
                    const QCS__crossing* x = crossing_at(ray.crossings, k);
                    const double d = std::hypot(x->x_point.u - s->u, x->x_point.v - s->v);
                    if (chosen == nullptr) {
                        chosen = x;
                        best_d = d;
                    } else if (std::fabs(d - best_d) > tie) {
                        if (d < best_d) {
                            chosen = x;
                            best_d = d;
                        }
                    } else if (QCS__prefer_crossing(chosen, x, &ray, &info)) {
                        chosen = x;
                        best_d = d;
                    }
                }
                if (chosen == nullptr) {
                    ERR_report(module_name, file_label, "QCS__resolve_test_points", ERR_mild_internal, 0,
                               "No extreme chord found");
                    ok = false;
                }
            }
        }
        if (chosen != nullptr && ok) {
            double du = chosen->chord.end.u - chosen->chord.start.u, dv = chosen->chord.end.v - chosen->chord.start.v;
            // A false `sense` means the chord is stored against the loop's direction, so it is
            // turned round before the side is taken.
            if (!chosen->chord.sense) {
                du = -du;
                dv = -dv;
            }
            // Positive when the loop passes from right to left. With the test point at (0,0), a
            // crossing at (2,0) and loop direction (0,1) this is 2, so the point is inside for '+'
            // and outside for '-'.
            const double side = (chosen->x_point.u - s->u) * dv - (chosen->x_point.v - s->v) * du;
            const bool inside = side >= 0 ? sense == '+' : sense == '-';
            if (results != nullptr) results[i] = inside ? 1 : 0;
            ray.status = chosen->unreliable ? QCS__ray_unreliable : QCS__ray_resolved;
            decided = true;
        }
        // Without any period, a flipped ray that still has no crossings is settled from
        // `rays.flip` alone: 1 for QCS_flip_negative, else 0.
        if (!decided && ray.flipped && count_of(ray.crossings) == 0 && !periodic) {
            ERR_report(module_name, file_label, "QCS__resolve_test_points", ERR_warning, 0,
                       "flipped ray - no crossings");
            if (results != nullptr) results[i] = data->rays.flip == QCS_flip_negative ? 1 : 0;
            ray.status = QCS__ray_resolved;
            ok = true;
        }
    }
    return ok;
}

// Uses windings only, no rays. For kind 5 either winding of size 2 or more is enough: u 0 and v -2
// give QCS_single_non_sep.
QCS_loop_class QCS__separability(const QCS__loop_data* data)
{
    const int w = deciding_winding(data);
    switch (data->pspace.kind) {
    case 5:
        if (std::abs(data->u_winding) >= 2) return QCS_single_non_sep;
        return std::abs(data->v_winding) < 2 ? QCS_separable : QCS_single_non_sep;
    case 2: return std::abs(w) == 2 ? QCS_non_manifold_wrap : QCS_separable;
    default: return QCS_separable;
    }
}

// Tries the windings first and looks at ray crossings only for kinds 0, 3, 4 and 7 when the
// deciding winding is not 2 or -2.
QCS_loop_class QCS__resolve_loop_type(QCS__loop_data* data, char sense)
{
    QCS__rays& rays = data->rays;
    QCS__ray* ray = rays.loop_type != NULL_INT ? &rays.rays[rays.loop_type] : nullptr;
    // Marked resolved in advance, because several cases below return a class without looking at
    // any crossing.
    if (ray != nullptr) ray->status = QCS__ray_resolved;
    const int w = deciding_winding(data);
    const int d = data->pspace.ray_direction;
    const bool plus = sense == '+';
    switch (data->pspace.kind) {
    case 0:
    case 4:
    case 7:
        if (std::abs(w) == 2) {
            // Directions 0 and 3 read the winding's sign one way, 1 and 2 the other. With '+' and
            // winding 2, direction 3 gives QCS_simple_negative and direction 1
            // QCS_simple_positive.
            const bool cond = (d == 0 || d == 3) ? w >= 0 : w < 0;
            return (cond == plus) ? QCS_simple_negative : QCS_simple_positive;
        }
        break;
    case 1: return QCS_simple_unsigned;
    case 2: return std::abs(w) == 2 ? QCS_non_manifold_wrap : QCS_simple_unsigned;
    case 3:
        if (std::abs(w) == 2) {
            if (w <= 0) return plus ? QCS_winding_negative : QCS_winding_positive;
            return plus ? QCS_winding_positive : QCS_winding_negative;
        }
        break;
    case 5:
        if (std::abs(data->u_winding) > 1) return QCS_single_non_sep;
        return std::abs(data->v_winding) <= 1 ? QCS_simple_unsigned : QCS_single_non_sep;
    default:
        ERR_report(module_name, file_label, "QCS__resolve_loop_type", ERR_mild_internal, 0, "Unknown surface type");
        return QCS_error;
    }
    if (ray == nullptr) return QCS_intn_failed;
    // From here a crossing is required, so the ray counts as failed until one has been chosen.
    ray->status = QCS__ray_failure;
    const int n = count_of(ray->crossings);
    if (n > 1) QCS__refine_crossings(ray->crossings, ray, data->surface, &data->pspace);
    const QCS__pspace_info& info = data->pspace;
    const QCS__crossing* best = nullptr;
    for (int k = 1; k <= n; ++k) {
        const QCS__crossing* x = crossing_at(ray->crossings, k);
        if (best == nullptr) {
            best = x;
            continue;
        }
        const bool along_u = d == 0 || d == 1;
        const double a = along_u ? best->x_point.u : best->x_point.v;
        const double b = along_u ? x->x_point.u : x->x_point.v;
        const double r = along_u ? info.u_res : info.v_res;
        if (std::fabs(a - b) > r) {
            // The outermost crossing is the smallest coordinate for directions 0 and 2 and the
            // largest for 1 and 3. Crossings at u 0.2 and 0.7 with direction 1 leave 0.7.
            const bool smaller_wins = d == 0 || d == 2;
            if (smaller_wins ? b < a : b > a) best = x;
        } else if (QCS__prefer_crossing(best, x, ray, &info)) {
            best = x;
        }
    }
    if (best == nullptr) return QCS_intn_failed;
    ray->status = best->unreliable ? QCS__ray_unreliable : QCS__ray_resolved;
    const QCS__chord& c = best->chord;
    bool anticlockwise = false;
    // At the outermost crossing the chord's direction gives the loop's turn. An anticlockwise unit
    // square runs down its left side from (0,1) to (0,0), so for direction 0 a falling v means
    // anticlockwise; the other three sides follow in the same way.
    switch (d) {
    case 0: anticlockwise = c.end.v < c.start.v; break;
    case 1: anticlockwise = c.start.v < c.end.v; break;
    case 2: anticlockwise = c.start.u < c.end.u; break;
    default: anticlockwise = c.start.u > c.end.u; break;
    }
    if (!c.sense) anticlockwise = !anticlockwise;
    // Sense '-' reverses the reading: a clockwise loop is then the positive one.
    return anticlockwise == plus ? QCS_simple_positive : QCS_simple_negative;
}
