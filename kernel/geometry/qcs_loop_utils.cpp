// QCS_LOOP_UTILS: the parameter-space tools of the inside-loop test.
//
// The pspace record says which directions of a surface's parameter space
// are periodic (a set period), what kind of space it is and along which
// direction the loop-type ray runs; its resolutions are the smallest
// parameter differences that mean anything: `RES_linear` over the
// direction's parameter scale, never below the angular precision (a scale
// that is not positive gives the angular precision itself). A crossing of a
// ray with a chord always keeps its (u, v); where the surface cannot be
// evaluated there it carries a null model point and is flagged unreliable,
// so that it never decides a ray.
#include "kernel/geometry/qcs.h"

#include "kernel/data/lis.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCS";
constexpr const char* file_label = "QCS_LOOP_UTILS";

// Tiny differences become exact zeros before they are squared.
double snapped(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

bool points_within(vector a, vector b, double tol)
{
    const double dx = snapped(a.x - b.x), dy = snapped(a.y - b.y), dz = snapped(a.z - b.z);
    return dx * dx + dy * dy + dz * dz <= tol * tol;
}

// The resolution of one direction from its scale.
double resolution_of(double scale)
{
    const double angular = RES_angular();
    // Written as a negated test so that a NaN scale also ends in the angular value; the null mark
    // is tested by itself, whatever its sign.
    if (!(scale > 0.0) || scale == NULL_DOUBLE) return angular;
    const double r = RES_linear() / scale;
    return r < angular ? angular : r;
}

bool points_equal(const svec& a, const svec& b) { return points_within(a.pvec, b.pvec, RES_linear()); }

}  // namespace

// Classifies the parameter space from which directions close and which limits are degenerate.
// Later steps depend on `kind`, `ray_direction`, the periods and the resolutions set here, so this
// must run before any ray is built or intersected.
void QCS__init_pspace_info(QCS__pspace_info* info, node* surface, bool want_ray_direction)
{
    *info = {true, null_interval, null_interval, NULL_DOUBLE, NULL_DOUBLE, 4, 6, NULL_DOUBLE, NULL_DOUBLE};
    QSU_p_space_info space{};
    space.u = null_interval;
    space.v = null_interval;
    QSU_p_space_data(&space, surface);
    info->u_range = space.u;
    info->v_range = space.v;
    // A direction that is merely closed is treated like a periodic one and also gets its range
    // width as period.
    const bool u_closed = space.u_start == QSU_periodic || space.u_closed;
    const bool v_closed = space.v_start == QSU_periodic || space.v_closed;
    if (u_closed) {
        info->open = false;
        info->u_period = space.u.high - space.u.low;
    }
    if (v_closed) {
        info->open = false;
        info->v_period = space.v.high - space.v.low;
    }
    // The scales start as null, so a direction left without one falls back to the angular
    // resolution.
    double u_scale = NULL_DOUBLE, v_scale = NULL_DOUBLE;
    QSU_parameter_scale(&u_scale, &v_scale, surface);
    info->u_res = resolution_of(u_scale);
    info->v_res = resolution_of(v_scale);

    const bool u_lo = space.u_start == QSU_degenerate, u_hi = space.u_end == QSU_degenerate;
    const bool v_lo = space.v_start == QSU_degenerate, v_hi = space.v_end == QSU_degenerate;
    if (!u_closed && !v_closed) {
        info->kind = 0;
        if (want_ray_direction) {
            int d = 0;
            // Picks a limit that is not degenerate, trying low u (0), then high u (1), then low v
            // (2). Only when both u limits and the low v limit are degenerate does it settle on
            // high v (3).
            if (u_lo) d = !u_hi ? 1 : (v_lo ? 3 : 2);
            info->ray_direction = d;
        }
        // Both u limits shrink to points here, so one sample from each is enough to compare them.
        // If they coincide in the model, the space becomes kind 7 and u is given a period although
        // the surface reports none.
        if (u_lo && u_hi) {
            // Any v will do on a degenerate limit; 0 stands in when the range has no low value.
            const double w = space.v.low == NULL_DOUBLE ? 0.0 : space.v.low;
            svec a{}, b{};
            const int sa = QSU_svec_at_parms(&a, nullptr, 0, 0, space.u.low, w, surface, false, false);
            const int sb = QSU_svec_at_parms(&b, nullptr, 0, 0, space.u.high, w, surface, false, false);
            // Status 3 is accepted as well, because only the position is used and it is checked
            // for null separately.
            if ((sa == 0 || sa == 3) && (sb == 0 || sb == 3) && !vector_is_null(a.pvec) && !vector_is_null(b.pvec) &&
                points_equal(a, b)) {
                info->kind = 7;
                info->u_period = space.u.high - space.u.low;
            }
        }
        if (v_lo && v_hi) {
            const double z = space.u.low == NULL_DOUBLE ? 0.0 : space.u.low;
            svec a{}, b{};
            const int sa = QSU_svec_at_parms(&a, nullptr, 0, 0, z, space.v.low, surface, false, false);
            const int sb = QSU_svec_at_parms(&b, nullptr, 0, 0, z, space.v.high, surface, false, false);
            if ((sa == 0 || sa == 3) && (sb == 0 || sb == 3) && !vector_is_null(a.pvec) && !vector_is_null(b.pvec) &&
                points_equal(a, b)) {
                info->kind = 7;
                info->v_period = space.v.high - space.v.low;
            }
        }
    } else if (u_closed && v_closed) {
        int count = 0;
        svec** points = QSU_singularities(&count, surface);
        int code4 = 0;
        for (int i = 0; i < count; ++i)
            if (points != nullptr && points[i] != nullptr && QSU_svec_is_singular(points[i]) == 4) ++code4;
        // With both directions closed, exactly one singularity of code 4 gives kind 2; none, or
        // several, gives kind 5.
        info->kind = code4 == 1 ? 2 : 5;
    } else {
        // With one direction closed, only the limits of the other one matter from here on.
        const bool lo = u_closed ? v_lo : u_lo;
        const bool hi = u_closed ? v_hi : u_hi;
        if (!lo && !hi) {
            info->kind = 3;
            // The ray runs along the direction that is not closed: v (2) when u closes, u (0) when
            // v closes.
            if (want_ray_direction) info->ray_direction = u_closed ? 2 : 0;
        } else if (lo && hi) {
            // No ray direction is chosen for kind 1, whose loop class is given without a ray.
            info->kind = 1;
        } else {
            info->kind = 4;
            // The ray heads for the limit that is not degenerate. With u closed and low v
            // degenerate that is high v, direction 3.
            if (want_ray_direction) info->ray_direction = u_closed ? (lo ? 3 : 2) : (lo ? 1 : 0);
        }
    }
}

// Gives the next attempt another ray direction. Kinds other than 0 and 3 keep the one they have,
// and so does 4, the mark for no direction.
void QCS__next_ray_direction(QCS__loop_data* data)
{
    QCS__pspace_info& info = data->pspace;
    const int d = info.ray_direction;
    if (d == 4) return;
    if (info.kind == 0) {
        QSU_p_space_class c{};
        // The space record does not keep which limits are degenerate, so the surface is classified
        // again.
        QSU_classify_p_space(&c, data->surface);
        const bool u_lo = c.u_start == QSU_degenerate, u_hi = c.u_end == QSU_degenerate;
        const bool v_lo = c.v_start == QSU_degenerate, v_hi = c.v_end == QSU_degenerate;
        switch (d) {
        // Changes to the other axis if it has a limit that is not degenerate, else turns round on
        // the same axis. From 0, a degenerate low v gives 3, and if high v is degenerate too it
        // gives 1.
        case 0: info.ray_direction = !v_lo ? 2 : (v_hi ? 1 : 3); break;
        case 1: info.ray_direction = !v_lo ? 2 : (v_hi ? 0 : 3); break;
        case 2: info.ray_direction = !u_lo ? 0 : (u_hi ? 3 : 1); break;
        default: info.ray_direction = !u_lo ? 0 : (u_hi ? 2 : 1); break;
        }
    } else if (info.kind == 3) {
        // Flipping the lowest bit reverses the ray on its own axis: 0 with 1, 2 with 3. The closed
        // direction is never taken.
        info.ray_direction = d ^ 1;
    }
}

void QCS__swap_ray_axis(QCS__loop_data* data)
{
    int& d = data->pspace.ray_direction;
    // Flipping bit 2 changes axis but keeps the low or high side: 0 with 2, 1 with 3. The mark 4
    // is left alone.
    if (d >= 0 && d <= 3) d ^= 2;
}

bool QCS__chords_parallel(double du1, double dv1, double du2, double dv2, double u_res, double v_res, double angle)
{
    const double lin = RES_linear();
    // Dividing by the resolutions brings u and v to comparable lengths, so the angle is not
    // distorted when the two directions are scaled differently.
    const double a1 = lin * (du1 / u_res), b1 = lin * (dv1 / v_res);
    const double a2 = lin * (du2 / u_res), b2 = lin * (dv2 / v_res);
    const double c = a1 * b2 - b1 * a2;
    // Tests sine squared against `angle` squared without a root or division. A zero-length vector
    // makes both sides 0 and so counts as parallel, which lets the intersection routine drop empty
    // chords.
    return angle * angle * (a1 * a1 + b1 * b1) * (a2 * a2 + b2 * b2) >= c * c;
}

// Returns true when the ray meets the chord within the resolutions, with the place in `out`.
// `at_end` tells that the model point coincides with an end of the chord. On false, `out` is the
// null point.
bool QCS__find_intersection(QCS__point* out, bool* at_end, bool* unreliable, const QCS__ray* ray,
                            const QCS__point* start, const QCS__point* end, const QCS__loop_data* data)
{
    *at_end = false;
    *unreliable = false;
    *out = QCS__null_point;
    const QCS__pspace_info& info = data->pspace;
    const double us = start->u, vs = start->v, ue = end->u, ve = end->v;
    const double cu = ue - us, cv = ve - vs;
    const double du = ray->direction[0], dv = ray->direction[1];
    if (QCS__chords_parallel(du, dv, cu, cv, info.u_res, info.v_res, RES_angular())) return false;
    // ray.start + l d = chord.start + s c
    const double det = cu * dv - cv * du;
    // Guards the two divisions below against an exact zero.
    if (det == 0.0) return false;
    const double wu = ray->start[0] - us, wv = ray->start[1] - vs;
    // `s` is the position along the chord and `lambda` the one along the ray. Ray start (0,0),
    // direction (1,0) and chord (2,-1) to (2,3) give det -4, s 0.25 and lambda 2, so they meet at
    // (2,0).
    const double s = (wu * dv - wv * du) / det;
    const double lambda = (wu * cv - wv * cu) / det;
    const double xu = us + s * cu, xv = vs + s * cv;
    // The chord's extent is tested in u and v with a margin of one resolution, so a hit just past
    // a corner is not lost between neighbours. A coordinate that hardly changes is skipped, but v
    // is still tested if both are short.
    const bool long_u = std::fabs(cu) >= info.u_res;
    const bool test_v = std::fabs(cv) >= info.v_res || !long_u;
    if (long_u) {
        const double lo = std::fmin(us, ue) - info.u_res, hi = std::fmax(us, ue) + info.u_res;
        if (xu < lo || xu > hi) return false;
    }
    if (test_v) {
        const double lo = std::fmin(vs, ve) - info.v_res, hi = std::fmax(vs, ve) + info.v_res;
        if (xv < lo || xv > hi) return false;
    }
    // Only a ray marked infinite may be met behind its start.
    if (!ray->infinite && lambda < 0.0) return false;
    svec at{};
    const int status = QSU_svec_at_parms(&at, nullptr, 0, 0, xu, xv, data->surface, false, false);
    // Written before the status is looked at, so that the unreliable case still carries its
    // parameters.
    out->u = xu;
    out->v = xv;
    if ((status != 0 && status != 3) || vector_is_null(at.pvec)) {
        // The crossing is real in (u, v) but has no model point: kept, and
        // never trusted to decide a ray.
        ERR_report(module_name, file_label, "QCS__find_intersection", ERR_warning, 0,
                   "Svec at parms failed - intersection ignored");
        *unreliable = true;
        return true;
    }
    out->pvec = at.pvec;
    const double tol = RES_linear();
    *at_end = (!vector_is_null(start->pvec) && points_within(at.pvec, start->pvec, tol)) ||
              (!vector_is_null(end->pvec) && points_within(at.pvec, end->pvec, tol));
    return true;
}

// Evaluates the curve at `t` and finds the matching (u, v) on `surface`. `out` is set to the null
// point first and filled only on success, so a false return leaves it null.
bool QCS__point_at_parm(QCS__point* out, node* curve, node* surface, double t)
{
    *out = QCS__null_point;
    svec s{};
    s.surface = surface;
    s.u = NULL_DOUBLE;
    s.v = NULL_DOUBLE;
    cvec c{};
    bool have_uv = false;
    if (DS_node_type(curve) == INTERSECTION_nt) {
        auto* ic = reinterpret_cast<INTERSECTION_s*>(curve);
        // An intersection curve that lies on `surface` by definition is evaluated together with
        // both its surfaces, which can supply u and v directly. If `surface` is neither of them,
        // `which` is -1 and the general route below is taken.
        const int which = ic->surface[0] == surface ? 0 : (ic->surface[1] == surface ? 1 : -1);
        if (which >= 0) {
            vector point{};
            int status = 4;
            double parameter = t;
            svec on[2]{};
            on[0].surface = ic->surface[0];
            on[1].surface = ic->surface[1];
            // Null parameters beforehand make it possible to tell whether the evaluation filled
            // them in.
            for (svec& x : on) x.u = x.v = NULL_DOUBLE;
            QCU_deparm_intersection(&point, &status, nullptr, &parameter, 0, t, ic, &on[0], &on[1]);
            if (status == 4) {
                ERR_report(module_name, file_label, "QCS__point_at_parm", ERR_warning, 0, "cvec at parm failure");
                return false;
            }
            c = {curve, point, t};
            s.pvec = point;
            if (on[which].u != NULL_DOUBLE && on[which].v != NULL_DOUBLE) {
                s.u = on[which].u;
                s.v = on[which].v;
                have_uv = true;
            }
        }
    }
    // A curve still null in `c` shows that the intersection route did not supply the point.
    if (c.curve == nullptr) {
        // Status 3 leaves the cvec as it was for every kind but a PE curve:
        // the evaluated point (null when there is none) is entry 0.
        vector evaluated[1] = {null_vector};
        const int status = QCU_cvec_at_parm(&c, evaluated, 0, t, curve);
        if (status == 4) {
            ERR_report(module_name, file_label, "QCS__point_at_parm", ERR_warning, 0, "cvec at parm failure");
            return false;
        }
        // Only a plain evaluation is taken: the finer answers 1 and 2 of
        // some kinds (a point whose derivatives fell short) are refused.
        if (status == 0) {
            if (QCS_svec_from_cvec(&s, surface, &c) == 2) return false;
        } else if (status == 3) {
            c = {curve, evaluated[0], t};
            s.pvec = evaluated[0];
        } else {
            return false;
        }
    }
    (void)have_uv;
    // Both routes end here, and a point missing either parameter is refused.
    if (QSU_parameterise_svec(&s) != 0 || s.u == NULL_DOUBLE || s.v == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "QCS__point_at_parm", ERR_warning, 0, "failed to parameterise $=svec",
                   static_cast<const void*>(&s));
        return false;
    }
    *out = {c.pvec, s.u, s.v, t};
    return true;
}

// Brings a point to the copy nearest the reference, at most one period away per direction. With
// period 6, u 5.5 against a reference of 0.5 becomes -0.5. A difference of exactly half a period
// is left alone.
void QCS__shift_point_by_period(QCS__point* point, const QCS__point* reference, const QCS__pspace_info* info)
{
    if (info->u_period != NULL_DOUBLE && std::fabs(point->u - reference->u) > info->u_period / 2)
        point->u += point->u > reference->u ? -info->u_period : info->u_period;
    if (info->v_period != NULL_DOUBLE && std::fabs(point->v - reference->v) > info->v_period / 2)
        point->v += point->v > reference->v ? -info->v_period : info->v_period;
}

// Writes seven doubles per record: one record for each chord's start, one for the last chord's end
// and one for `end_point`. Three chords give 35 doubles, and an empty or null list gives 14. Only
// the last chord's end is stored, so each chord must begin where the one before it ended.
double* QCS__polyline_of_chords(int* count, LIST_s* chords, const QCS__point* end_point)
{
    const int n = chords != nullptr ? chords->list_length : 0;
    *count = 7 * n + 14;
    auto* out = static_cast<double*>(DS_alloc(*count * static_cast<int>(sizeof(double)), 2, nullptr));
    auto put = [](double* at, const QCS__point& p, double marker) {
        at[0] = p.pvec.x;
        at[1] = p.pvec.y;
        at[2] = p.pvec.z;
        at[3] = p.u;
        at[4] = p.v;
        at[5] = p.t;
        at[6] = marker;
    };
    QCS__point last = QCS__null_point;
    for (int i = 0; i < n; ++i) {
        const auto* c = reinterpret_cast<const QCS__chord*>(LIS_pointer_at(chords, i + 1));
        // The seventh number is the chord's tolerance. It must not be NULL_DOUBLE, as that value
        // marks the end of the chords for the reader.
        put(out + 7 * i, c->start, c->ctol);
        last = c->end;
    }
    // This record closes the last chord and ends the run through its null marker; the `end_point`
    // record comes after the marker and is not read back as a chord.
    put(out + 7 * n, last, NULL_DOUBLE);
    put(out + 7 * n + 7, end_point != nullptr ? *end_point : QCS__null_point, NULL_DOUBLE);
    return out;
}

// Rebuilds chords from the layout written above. Reading stops at the first null marker, so an
// array without one would be overrun, and a marker in the first record gives an empty list.
LIST_s* QCS__chords_of_polyline(const double* polyline)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    for (const double* p = polyline; p[6] != NULL_DOUBLE; p += 7) {
        auto* c = static_cast<QCS__chord*>(DS_alloc(static_cast<int>(sizeof(QCS__chord)), 2, nullptr));
        c->start = {{p[0], p[1], p[2]}, p[3], p[4], p[5]};
        // The end is taken from the following record, so the closing record has to hold a real
        // point even though it starts no chord.
        c->end = {{p[7], p[8], p[9]}, p[10], p[11], p[12]};
        c->ctol = p[6];
        // The array carries no sense, so each rebuilt chord is taken to run in array order.
        c->sense = true;
        LIS_append_pointer(list, c);
    }
    return list;
}
