// The silhouette of a pipe-like surface (a circle of radius rho swept along
// a spine: cylinder, torus, pipe, blended edge), parameterised by the spine
// parameter. Each point is where the line of sight touches the spine's
// normal circle; at a terminator the limit's stored point and tangent are
// used. A finite eye inside the pipe, or on its spine, has no such point:
// status 4 with a null point.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double inverse_two_pi = 0.15915494309189535;

double len(vector v) { return std::sqrt(dot(v, v)); }

const hvec* limit_point(const LIMIT_s* limit, int i)
{
    if (limit == nullptr || DS_variable_length(limit) <= i) return nullptr;
    return &GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[i];
}

bool within_linear(vector a, vector b)
{
    const vector gap = MAT_snap_small_components(a - b);
    return dot(gap, gap) <= RES_linear_squared();
}

// Whether the limit is a terminator whose spine point (hvec 1) is S.
bool terminator_at(const LIMIT_s* limit, vector S)
{
    const hvec* h = limit_point(limit, 1);
    return h != nullptr && limit->type == 'T' && within_linear(S, h->pvec);
}

}  // namespace

void QCU__silhouette_spine_data(QCU_silhouette_spine* out, int* status, int k, double t, SILHOUETTE_s* curve)
{
    *status = 0;
    out->point = out->first = out->second = null_vector;
    out->radius = out->parameter = NULL_DOUBLE;
    node* surface = curve->surface;
    if (surface != nullptr && DS_node_type(surface) == TORUS_nt) {
        const auto* torus = reinterpret_cast<const TORUS_s*>(surface);
        // Brings t into one turn from 0: t = 7 gives 0.717 and t = -1 gives 5.283.
        const double theta = t - std::floor(t * inverse_two_pi) * two_pi;
        const vector X = torus->x_axis;
        const vector Y = cross(torus->axis, X);
        const double R = torus->major_radius;
        out->point = torus->centre + R * (std::cos(theta) * X + std::sin(theta) * Y);
        out->first = R * (-std::sin(theta) * X + std::cos(theta) * Y);
        // A circle's second derivative by its angle is minus the radius vector, so it runs from
        // the point back to the centre.
        out->second = torus->centre - out->point;
        out->radius = torus->minor_radius;
        out->parameter = theta;
        return;
    }
    node* spine = surface != nullptr ? CNS_spine(surface) : nullptr;
    const double radius = surface != nullptr && spine != nullptr ? CNS_pipe_radius(surface) : NULL_DOUBLE;
    if (spine == nullptr || radius == NULL_DOUBLE) {
        *status = 4;
        return;
    }
    vector derivs[3] = {null_vector, null_vector, null_vector};
    cvec at{};
    // The derivatives land in a local array, so a cylinder's line can be freed straight after this
    // call and before the result is judged, which covers the failing path too.
    const int result = QCU_cvec_at_parm(&at, derivs, k, t, spine);
    // A cylinder's spine is a line made for this call.
    if (DS_node_type(surface) == CYLINDER_nt) DS_free(spine);
    // A spine point without its derivatives cannot place the silhouette.
    if (result != 0 || vector_is_null(derivs[1]) || (k == 2 && vector_is_null(derivs[2]))) {
        *status = result == 3 ? 3 : 4;
        return;
    }
    out->point = derivs[0];
    out->first = derivs[1];
    out->second = k == 2 ? derivs[2] : null_vector;
    out->radius = radius;
    out->parameter = at.t;
}

vector* QCU__deparm_pipe_silhouette(vector* point, int* status, vector* derivatives, double* parameter, int n,
                                    double t, SILHOUETTE_s* curve)
{
    *point = null_vector;
    QCU_silhouette_spine spine{};
    // One derivative more than the caller asks for: the point needs the spine's tangent, and the
    // silhouette's tangent needs the spine's second derivative.
    QCU__silhouette_spine_data(&spine, status, n + 1, t, curve);
    if (*status != 0) {
        *parameter = NULL_DOUBLE;
        return point;
    }
    *parameter = curve->end != nullptr ? t : spine.parameter;
    const double s = curve->analytic_root == '+' ? 1.0 : -1.0;
    const vector S = spine.point;
    const vector S1 = spine.first;
    const vector S2 = spine.second;
    const double rho = spine.radius;
    const LIMIT_s* chosen = nullptr;
    vector at{};
    vector tangent{};
    if (curve->from_infinity) {
        const vector E = curve->eye;
        const bool start_at = terminator_at(curve->start, S);
        bool end_at = terminator_at(curve->end, S);
        bool first_at = start_at;
        // Both terminators can sit at one spine point, as on a closed spine. The end of the
        // spine's range nearer to t then decides: with range [0, 10], t = 9 takes the end limit.
        // On a torus the start limit wins.
        if (start_at && end_at && DS_node_type(curve->surface) != TORUS_nt) {
            node* spine_curve = CNS_spine(curve->surface);
            QCU_p_space_class space{};
            if (spine_curve != nullptr) QCU_classify_p_space(&space, spine_curve);
            if (spine_curve != nullptr && DS_node_type(curve->surface) == CYLINDER_nt) DS_free(spine_curve);
            const bool nearer_end = std::fabs(t - space.range.low) >= std::fabs(t - space.range.high);
            first_at = !nearer_end;
            end_at = nearer_end;
        }
        if (first_at) chosen = curve->start;
        else if (end_at) chosen = curve->end;
        const vector SxE = cross(S1, E);
        const vector m = MAT_normalise(SxE);
        if (chosen != nullptr) {
            // terminator_at found hvec 1, so hvec 0 exists and needs no test.
            at = limit_point(chosen, 0)->pvec;
            tangent = limit_point(chosen, 0)->tangent;
        } else {
            // m is at right angles to both the spine and the line of sight. With S1 = (0, 0, 1), E
            // = (1, 0, 0), rho = 2 and s = 1 the point is S + (0, 2, 0).
            at = S + s * rho * m;
            if (n == 1) {
                // Where the spine runs along the line of sight the cross product vanishes, and the
                // spine's tangent is returned rather than dividing by that length.
                tangent = len(m) <= RES_linear() ? S1
                                                 : S1 + (s * rho * dot(m, S2) / len(SxE)) * cross(m, E);
            }
        }
    } else {
        const vector V = S - curve->eye;
        const double speed = len(S1);
        const vector T = (1.0 / speed) * S1;
        const vector m = MAT_normalise(cross(S1, V));
        const vector q = cross(T, m);
        const double tv = dot(T, V);
        // Squared distance from the eye to the spine's tangent line at S. In the normal plane d is
        // the hypotenuse of a right triangle with legs rho and h: d = 5 and rho = 3 give h = 4,
        // and the point S + 1.8 q + 2.4 s m, which is 3 from S.
        const double d2 = dot(V, V) - tv * tv;
        const double d = std::sqrt(std::fmax(d2, 0.0));
        const double h = std::sqrt(std::fabs(d2 - rho * rho));
        // Close to the surface this is nearly |d - rho|: d = 3.01 and rho = 3 give about 0.01.
        const bool on_surface = std::fabs(d2 - rho * rho) / (2 * rho) <= RES_linear();
        if (on_surface) {
            const LIMIT_s* ends[2] = {curve->start, curve->end};
            bool usable[2];
            for (int i = 0; i < 2; ++i)
                usable[i] = limit_point(ends[i], 1) != nullptr && (ends[i]->type == 'T' || ends[i]->type == 'P');
            if (usable[0] != usable[1]) {
                chosen = usable[0] ? ends[0] : ends[1];
            } else if (usable[0]) {
                // Both limits are usable: those with a common spine point are told apart by
                // whether t is below one full turn, others by which is nearer to S.
                const vector a = limit_point(ends[0], 1)->pvec;
                const vector b = limit_point(ends[1], 1)->pvec;
                const bool start =
                    within_linear(a, b) ? t < two_pi : dot(S - a, S - a) < dot(S - b, S - b);
                chosen = start ? ends[0] : ends[1];
            }
        }
        // A chosen limit passes over this test, because its stored point needs neither d nor h.
        // The test on d also guards the division by d below.
        if (chosen == nullptr && ((!on_surface && d2 < rho * rho) || d <= RES_linear())) {
            // The eye inside the pipe, or on its spine: no line of sight
            // touches the normal circle.
            *status = 4;
            *parameter = NULL_DOUBLE;
            return point;
        }
        if (chosen != nullptr) {
            at = limit_point(chosen, 0)->pvec;
            tangent = limit_point(chosen, 0)->tangent;
        } else {
            at = S + (1.0 / d) * (rho * rho * q + s * rho * h * m);
            if (n == 1) {
                // The offset o keeps length rho and stays across the spine, so its change has a
                // part -c along T and a part along the circle. A straight spine has S2 = 0, hence
                // c = 0 and tangent S1.
                const vector o = at - S;
                // When h d is nearly zero the part along the circle is dropped instead of divided.
                const double v = h * d > RES_relative ? s * tv / (h * d) : 0.0;
                const double c = dot(o, S2) / speed;
                tangent = S1 - c * (T - v * (rho * m - s * h * q));
            }
        }
    }
    *point = at;
    if (n == 1 && derivatives != nullptr) {
        derivatives[0] = at;
        derivatives[1] = tangent;
    }
    return point;
}
