// QCS_REFINE_CROSSINGS: crossings of one ray that lie close together.
//
// Chords stand for their curves within `ctol`; where two crossings of one
// ray are closer than that, the chords cannot order them, so each is moved
// onto its curve. Crossings that stay ambiguous (distinct but within the
// curves' tolerances, or meeting at a point without passing the ray to
// opposite sides) are marked unreliable, and the mark spreads to the
// crossings that coincide with them. No crossing is ever added or removed,
// and a refined crossing is never refined again.
#include "kernel/geometry/qcs.h"

#include "kernel/data/lis.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCS";
constexpr const char* file_label = "QCS_REFINE_CROSSINGS";

double snapped(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

double distance(vector a, vector b)
{
    const double dx = snapped(a.x - b.x), dy = snapped(a.y - b.y), dz = snapped(a.z - b.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

QCS__crossing* at(LIST_s* list, int i) { return reinterpret_cast<QCS__crossing*>(LIS_pointer_at(list, i)); }

bool exact(const QCS__crossing* x) { return std::fabs(x->chord.ctol) <= RES_linear(); }

double side_of(const QCS__ray* ray, double u, double v)
{
    return (u - ray->start[0]) * ray->direction[1] - (v - ray->start[1]) * ray->direction[0];
}

struct side_data {
    node* curve;
    node* surface;
    const QCS__ray* ray;
    QCS__point reference;
    const QCS__pspace_info* info;
};

int side_function(double* value, double t, void* user)
{
    auto* d = static_cast<side_data*>(user);
    QCS__point p{};
    if (!QCS__point_at_parm(&p, d->curve, d->surface, t)) return 1;
    QCS__shift_point_by_period(&p, &d->reference, d->info);
    *value = side_of(d->ray, p.u, p.v);
    return 0;
}

// Moves the crossing onto its curve.
void pspace_ray_x_curve(QCS__crossing* x, const QCS__ray* ray, node* surface, const QCS__pspace_info* info)
{
    cvec s{x->curve, x->chord.start.pvec, x->chord.start.t}, e{x->curve, x->chord.end.pvec, x->chord.end.t};
    const interval range = QCU_parameterise_b_curve(&s, &e);
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "pspace_ray_x_curve", ERR_warning, 0, "QCU_parameterise_b_curve failure");
        x->refined = true;
        return;
    }
    vector d[2]{};
    cvec c{};
    double scale = NULL_DOUBLE;
    if (QCU_cvec_at_parm(&c, d, 1, s.t, x->curve) <= 2) scale = std::sqrt(dot(d[1], d[1]));
    else if (QCU_cvec_at_parm(&c, d, 1, e.t, x->curve) <= 2) scale = std::sqrt(dot(d[1], d[1]));
    side_data data{x->curve, surface, ray, x->x_point, info};
    double root = NULL_DOUBLE;
    // The solver works over the piece's own interval, which is ordered by
    // the curve's sense and runs on past the seam of a periodic curve; the
    // raw end parameters could bracket the far side of a closed curve.
    const double a = range.low, b = range.high;
    if (scale == NULL_DOUBLE || REL_two_point(&root, a, b, scale, RES_linear(), side_function, nullptr, nullptr, true,
                                              &data) != 0) {
        ERR_report(module_name, file_label, "pspace_ray_x_curve", ERR_warning, 0, "REL_two_point failure");
        x->refined = true;
        return;
    }
    QCS__point p{};
    if (QCS__point_at_parm(&p, x->curve, surface, root)) {
        const double periods[2] = {info->u_period, info->v_period};
        double* parms[2] = {&p.u, &p.v};
        const double starts[2] = {x->chord.start.u, x->chord.start.v};
        for (int k = 0; k < 2; ++k) {
            if (periods[k] == NULL_DOUBLE) continue;
            const double diff = *parms[k] - starts[k];
            if (std::fabs(diff) > periods[k] / 2) *parms[k] += diff > 0 ? -periods[k] : periods[k];
        }
        x->x_point = p;
    }
    x->refined = true;
}

void QCS__refine_close_crossings(LIST_s* list, const QCS__ray* ray, node* surface, const QCS__pspace_info* info)
{
    const int n = list->list_length;
    if (n < 2) return;
    const double lin = RES_linear();
    // Each sweep refines at least one crossing or ends, so n + 1 sweeps bound it.
    for (int sweep = 0; sweep <= n; ++sweep) {
        bool again = false;
        for (int i = 1; i <= n; ++i)
            for (int j = i + 1; j <= n; ++j) {
                QCS__crossing* a = at(list, i);
                QCS__crossing* b = at(list, j);
                if (a->curve == nullptr || b->curve == nullptr) continue;
                const double d = distance(a->x_point.pvec, b->x_point.pvec);
                if (d > lin && !(exact(a) && exact(b)) && d < a->chord.ctol + b->chord.ctol) {
                    for (QCS__crossing* x : {a, b})
                        if (!x->refined && !exact(x)) {
                            pspace_ray_x_curve(x, ray, surface, info);
                            again = true;
                        }
                } else if (n == 2 && d <= lin && a->curve != b->curve) {
                    auto off_ends = [&](const QCS__crossing* x) {
                        return distance(x->x_point.pvec, x->chord.start.pvec) > lin &&
                               distance(x->x_point.pvec, x->chord.end.pvec) > lin;
                    };
                    if (off_ends(a) && off_ends(b)) {
                        pspace_ray_x_curve(a, ray, surface, info);
                        pspace_ray_x_curve(b, ray, surface, info);
                    }
                }
            }
        if (!again) break;
    }
}

double far_side(const QCS__crossing* x, const QCS__ray* ray)
{
    const double lin = RES_linear();
    if (distance(x->x_point.pvec, x->chord.start.pvec) <= lin) return side_of(ray, x->chord.end.u, x->chord.end.v);
    if (distance(x->x_point.pvec, x->chord.end.pvec) <= lin) return side_of(ray, x->chord.start.u, x->chord.start.v);
    return 0.0;
}

void QCS__mark_unreliable_pairs(LIST_s* list, const QCS__ray* ray)
{
    const int n = list->list_length;
    const double lin = RES_linear();
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) {
            QCS__crossing* a = at(list, i);
            QCS__crossing* b = at(list, j);
            if (a->curve == nullptr || b->curve == nullptr || (a->unreliable && b->unreliable)) continue;
            const double d = distance(a->x_point.pvec, b->x_point.pvec);
            if (d > lin) {
                if (a->tolerance == NULL_DOUBLE || d > a->tolerance + b->tolerance) continue;
            } else {
                if (a->curve == b->curve) continue;
                const double fa = far_side(a, ray), fb = far_side(b, ray);
                if (fa != 0 && fb != 0 && (fa > 0) != (fb > 0)) continue;
            }
            a->unreliable = b->unreliable = true;
        }
}

void QCS__spread_unreliable(LIST_s* list)
{
    const int n = list->list_length;
    const double lin = RES_linear();
    for (int i = 1; i < n; ++i) {
        const QCS__crossing* source = at(list, i);
        if (source->curve == nullptr || !source->unreliable) continue;
        for (int j = 1; j <= n; ++j) {
            QCS__crossing* x = at(list, j);
            if (j == i || x->curve == nullptr || x->unreliable) continue;
            if (distance(x->x_point.pvec, source->x_point.pvec) <= lin) x->unreliable = true;
        }
    }
}

}  // namespace

void QCS__refine_crossings(LIST_s* crossings, const QCS__ray* ray, node* surface, const QCS__pspace_info* info)
{
    if (crossings == nullptr) return;
    QCS__refine_close_crossings(crossings, ray, surface, info);
    QCS__mark_unreliable_pairs(crossings, ray);
    QCS__spread_unreliable(crossings);
}
