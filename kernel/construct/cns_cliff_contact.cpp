// The cliff contact of a blend section: where a double-chamfer or
// curvature-continuous side of a blend is held on a bounding curve rather
// than rolling on its face, the section of the blend meets that curve, and
// its ball of the side's range passes through the curve point and touches
// the face there.
//
// Invariants:
// - Nothing is written to the model; the outputs are set only on success.
// - The section plane is the plane through the given point at right angles
//   to the given direction; its meeting with the curve is found by Newton
//   steps from the curve point nearest the given point, at most
//   `step_limit` of them.
#include "kernel/construct/cns.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr int step_limit = 50;

bool finite(vector v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The curve point nearest `point`, with its parameter; false when none.
bool nearest_on_curve(cvec* out, node* curve, vector point)
{
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, point);
    int code = 0;
    if (!REL_to_curve(out, &code, 0, &estimate, 0)) return false;
    if (out->t == NULL_DOUBLE) QCU_parameterise_cvec(out, 0);
    return out->t != NULL_DOUBLE;
}

// The point of the curve in the plane through `point` normal to the unit
// `d`, from the nearest curve point on.
bool curve_in_plane(vector* out, node* curve, vector point, vector d)
{
    cvec on{};
    if (!nearest_on_curve(&on, curve, point)) return false;
    double t = on.t;
    vector p = on.pvec;
    for (int step = 0; step <= step_limit; ++step) {
        vector derivatives[2]{};
        cvec at{};
        if (QCU_cvec_at_parm(&at, derivatives, 1, t, curve) > 2) return false;
        p = derivatives[0];
        const double off = dot(p - point, d);
        if (std::fabs(off) <= RES_linear()) {
            if (!finite(p)) return false;
            *out = p;
            return true;
        }
        const double rate = dot(derivatives[1], d);
        // A curve running along the plane (or a stalled step) has no
        // meeting to find from here.
        if (!(std::fabs(rate) > RES_small) || !std::isfinite(off / rate)) return false;
        t -= off / rate;
    }
    return false;
}

}  // namespace

int CNS_vrb_cliff_contact(vector* out_point, vector* out_centre, vector point, vector direction, node* curve,
                          node* surface, double range)
{
    constexpr int not_found = 10;
    if (curve == nullptr || surface == nullptr || vector_is_null(point) || vector_is_null(direction) ||
        range == NULL_DOUBLE || !finite(point) || !finite(direction) || !std::isfinite(range))
        return not_found;
    if (!(dot(direction, direction) > 0.0)) return not_found;
    const vector d = MAT_normalise_scaled(direction);
    if (vector_is_null(d)) return not_found;
    vector meet{};
    if (!curve_in_plane(&meet, curve, point, d)) return not_found;
    // The face's normal at the curve point, turned into the section plane:
    // the ball of the section touches the face where its radius along that
    // normal ends.
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, meet, 0, NULL_DOUBLE);
    svec on{};
    int status = 0;
    if (!REL_to_surface(&on, &status, 0, &estimate)) return not_found;
    vector n{};
    if (QSU_normal(&n, &on, false) != 0 || vector_is_null(n) || !finite(n)) return not_found;
    const vector in_section = MAT_snap_small_components(n - dot(n, d) * d);
    if (!(dot(in_section, in_section) > RES_angular_squared())) return not_found;
    const vector m = MAT_normalise_scaled(in_section);
    if (vector_is_null(m)) return not_found;
    *out_point = meet;
    *out_centre = meet + range * m;
    return 2;
}
