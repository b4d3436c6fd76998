// Rolling-ball blend surfaces: evaluation at (u, v) and the parameters of a
// point.
//
// A blended edge is swept by a ball rolling on two underlying surfaces; the
// ball's centre runs along the spine. u is the spine parameter and v the
// fraction of the cross-section arc from the contact on the first side
// (v = 0) to the contact on the second (v = 1). The first side is
// `surface[1]` for a spine of sense '+' and `surface[0]` otherwise.
//
// Invariants:
// - evaluation and parameterisation run with the calling thread's
//   `RES_linear` at the session precision and put the caller's value back
//   on every exit (the section-building entry `QSU_svec_at_parms_r_ball`
//   runs under the caller's own);
// - derivative entries are written in array order and the writing stops at
//   the first that cannot be had (status 3); later entries keep what the
//   caller left in them;
// - a failure leaves the null point (status 1) or null parameters
//   (result 2); the limit parameters stored in the LIMIT hvecs are logged
//   before they are written.
#include "kernel/geometry/qsu.h"

#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_BLENDED_EDGE";

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

char curve_sense(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

// The surface under any chain of offsets (bounded by the depth limit).
node* unwrapped(node* surface)
{
    for (int depth = 0; depth < QSU_geometry_depth_limit && type_of(surface) == OFFSET_SURF_nt; ++depth)
        surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    return surface;
}

// Which of the spine intersection's two surfaces carries each side: -1
// for a side that is not carried. Blends on one spine count as the same
// surface when `same_spine_blends`.
struct carried_sides {
    int of_side[2];
};

carried_sides find_carried(const BLENDED_EDGE_s* blend, bool same_spine_blends)
{
    carried_sides c{{-1, -1}};
    if (type_of(blend->spine) != INTERSECTION_nt) return c;
    const auto* spine = reinterpret_cast<INTERSECTION_s*>(blend->spine);
    for (int side = 0; side < 2; ++side) {
        node* mine = unwrapped(blend->surface[side]);
        for (int k = 0; k < 2; ++k) {
            node* theirs = unwrapped(spine->surface[k]);
            bool same = theirs != nullptr && theirs == mine;
            if (!same && same_spine_blends && type_of(theirs) == BLENDED_EDGE_nt && type_of(mine) == BLENDED_EDGE_nt)
                same = reinterpret_cast<BLENDED_EDGE_s*>(theirs)->spine == reinterpret_cast<BLENDED_EDGE_s*>(mine)->spine;
            if (same) {
                c.of_side[side] = k;
                break;
            }
        }
    }
    return c;
}

// Square or triangular place of entry (i, j).
int place(int i, int j, int n_u, bool triangular)
{
    return triangular ? j * (n_u + 1) - j * (j - 1) / 2 + i : j * (n_u + 1) + i;
}

// Distance data of one side at the spine point: the distance, gradient,
// second derivatives and the order reached (0 when unusable).
struct side_field {
    double distance;
    vector gradient;
    double second[9];
    int order;
};

// The distance from the spine point to an offset of the side's surface
// among the spine intersection's surfaces whose offset is the side's
// radius: order 1 on success, else 3.
int distance_through_offset(side_field& f, char& exact, node* spine, node* surface, double radius, vector centre,
                            int m)
{
    if (type_of(spine) != INTERSECTION_nt) return 3;
    auto* intersection = reinterpret_cast<INTERSECTION_s*>(spine);
    for (node* candidate : intersection->surface) {
        if (candidate == nullptr || type_of(candidate) != type_of(surface)) continue;
        double offset = NULL_DOUBLE;
        bool reversed = false;
        if (!QSU_surfaces_offset(&offset, &reversed, surface, candidate)) continue;
        if (std::fabs(offset - radius) > RES_linear()) continue;
        const int r = QSU_distance(&exact, &f.distance, &f.gradient, f.second, candidate, centre, m, NULL_DOUBLE);
        if (r != 1 && r != 2) return 3;
        f.distance += offset;
        if (reversed) f.gradient = -f.gradient;
        return 1;
    }
    return 3;
}

// Sub-steps of one side's distance: the carried route through the
// intersection's own parameters, then the general distance with the fold
// and offset corrections.
bool side_distance(side_field& f, svec* carried, node* spine, node* surface, double radius, vector centre, int m)
{
    f.order = 0;
    char exact = 1;
    int r = 3;
    bool done = false;
    if (carried != nullptr) {
        carried->surface = surface;
        if (QSU_para_svec_dist(&f.distance, &f.gradient, f.second, carried, m) == m) {
            r = m;
            done = true;
        }
    }
    if (!done) {
        r = QSU_distance(&exact, &f.distance, &f.gradient, f.second, surface, centre, m, NULL_DOUBLE);
        const double tol = RES_linear();
        if ((r == 1 || r == 2) && std::fabs(f.distance - radius) > tol)
            QSU_fold_offset_distance(&f.distance, &f.gradient, r == 2 ? f.second : nullptr, surface, radius, tol);
        if (r != 3 && std::fabs(f.distance - radius) > tol)
            r = distance_through_offset(f, exact, spine, surface, radius, centre, m);
    }
    f.order = r == 1 || r == 2 ? r : 0;
    return exact != 0 && f.order != 0;
}

vector failed(vector* point, int* status)
{
    *point = null_vector;
    *status = 1;
    return *point;
}

}  // namespace

vector QSU_svec_at_parms_r_ball(vector* point, int* status, vector* derivatives, cvec* spine_point,
                                QSU_r_ball_section* section, int n_u, int n_v, double u, double v, node* surface,
                                bool triangular)
{
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
    node* spine = blend->spine;
    if (spine == nullptr) return failed(point, status);
    const double eps = RES_angular();
    const double tol = RES_linear();
    const double pi = std::numbers::pi;

    // Orders: k spine derivatives; m = 2 when the gradient's derivative is
    // needed for the u derivatives.
    const int k = std::max(0, std::min(n_u, 2));
    const int m = n_u == 0 || (n_u == -1 && n_v == -1) ? 1 : 2;

    // Sides in the order of the spine's sense.
    const bool plus = curve_sense(spine) == '+';
    const int first = plus ? 1 : 0, second = plus ? 0 : 1;
    const carried_sides carried = find_carried(blend, false);

    vector spine_derivs[3] = {null_vector, null_vector, null_vector};
    int spine_status = 4;
    svec on_spine_surfaces[2] = {};
    if (carried.of_side[0] < 0 && carried.of_side[1] < 0) {
        spine_status = QCU_cvec_at_parm(spine_point, spine_derivs, k, u, spine);
    } else {
        for (svec& s : on_spine_surfaces) s = {nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE};
        vector c = null_vector;
        double t = u;
        QCU_deparm_intersection(&c, &spine_status, spine_derivs, &t, k, u, reinterpret_cast<INTERSECTION_s*>(spine),
                                &on_spine_surfaces[0], &on_spine_surfaces[1]);
        QCU_set_cvec(spine_point, spine, c, t);
        spine_derivs[0] = c;
    }
    if (spine_status < 0 || spine_status > 2 || vector_is_null(spine_point->pvec)) return failed(point, status);
    const vector C = spine_point->pvec;

    // Distance data of each side, first side then second.
    side_field field[2];
    const int side_of[2] = {first, second};
    for (int n = 0; n < 2; ++n) {
        const int side = side_of[n];
        svec* route = carried.of_side[side] >= 0 ? &on_spine_surfaces[carried.of_side[side]] : nullptr;
        if (!side_distance(field[n], route, spine, blend->surface[side], blend->range[side], C, m))
            return failed(point, status);
    }
    const double d1 = field[0].distance, d2 = field[1].distance;
    const vector a = -d1 * field[0].gradient;
    const vector b = -d2 * field[1].gradient;

    const vector axb = cross(a, b);
    const double cross_length = std::sqrt(dot(axb, axb));
    const double theta = std::fabs(d1) > tol || std::fabs(d2) > tol ? std::atan2(cross_length, dot(a, b)) : 0.0;
    const bool degenerate = std::fabs(theta) <= eps;
    const bool opposite = std::fabs(theta - pi) <= eps;

    double c = 1.0, s = 0.0, cos_t = 1.0, sin_t = 0.0, cot = 0.0, inv_sin = 0.0;
    vector P;
    if (degenerate) {
        P = C + a;
    } else if (opposite) {
        vector T = null_vector;
        if (QCU_handed_tangent(&T, spine_point, true) != 0 || vector_is_null(T)) {
            ERR_report(module_name, file_label, "QSU_svec_at_parms_r_ball", ERR_mild_internal, 0, "Tangent unavailable");
            return failed(point, status);
        }
        P = C + std::cos(pi * v) * a + std::sin(pi * v) * cross(T, a);
    } else {
        const double phi = theta * v;
        c = std::cos(phi);
        s = std::sin(phi);
        if (std::fabs(c) <= eps) c = 0.0;
        if (std::fabs(s) <= eps) s = 0.0;
        const double lengths = std::sqrt(dot(a, a)) * std::sqrt(dot(b, b));
        cos_t = dot(a, b) / lengths;
        if (std::fabs(cos_t) <= eps) cos_t = 0.0;
        sin_t = cross_length / lengths;
        cot = cos_t / sin_t;
        inv_sin = 1.0 / sin_t;
        P = C + (c - cot * s) * a + (s * inv_sin) * b;
    }
    *point = P;

    if (section != nullptr) {
        section->centre = C;
        section->start = a;
        section->end = b;
        section->u = u;
        section->theta = theta;
        section->inverse_sine = degenerate ? NULL_DOUBLE : inv_sin;
        section->cotangent = degenerate ? NULL_DOUBLE : cot;
    }

    if (field[0].order != m || field[1].order != m) {
        *status = 3;
        return P;
    }
    *status = 0;
    if ((n_u <= 0 && n_v <= 0) || derivatives == nullptr) return P;
    if (opposite) {
        *status = 3;
        return P;
    }

    const double alpha = c - cot * s, beta = s * inv_sin;
    vector a_u = null_vector, b_u = null_vector;
    double theta_u = 0.0;
    const vector zero{0.0, 0.0, 0.0};
    for (int j = 0; j <= n_v; ++j) {
        const int last_i = triangular ? n_u - j : n_u;
        for (int i = 0; i <= last_i; ++i) {
            vector& entry = derivatives[place(i, j, n_u, triangular)];
            // Entries of order 3 or more in either direction are not formed
            // here: they stay null for the numerical completion.
            switch (i <= 2 && j <= 2 ? j * 3 + i : -1) {
            case 0: entry = P; break;
            case 1: {
                if (spine_status == 1) {
                    *status = 3;
                    return P;
                }
                const vector C1 = spine_derivs[1];
                a_u = -d1 * MAT_matrix_times_vector(field[0].second, C1);
                b_u = -d2 * MAT_matrix_times_vector(field[1].second, C1);
                if (degenerate) {
                    entry = C1 + (1.0 - v) * a_u + v * b_u;
                    break;
                }
                const double r0 = blend->range[0];
                theta_u = -(dot(a_u, b) + dot(a, b_u)) / (r0 * r0 * sin_t);
                const double alpha_u = theta_u * ((inv_sin * inv_sin - v) * s - v * cot * c);
                const double beta_u = theta_u * inv_sin * (v * c - cot * s);
                entry = C1 + alpha_u * a + alpha * a_u + beta_u * b + beta * b_u;
                break;
            }
            case 2:
                if (spine_status != 0) {
                    *status = 3;
                    return P;
                }
                entry = spine_derivs[2];
                break;
            case 3:
                entry = degenerate ? zero : theta * ((-s - cot * c) * a + (c * inv_sin) * b);
                break;
            case 4: {
                if (degenerate) {
                    entry = b_u - a_u;
                    break;
                }
                const double A = -s - cot * c, B = c * inv_sin;
                const double A_u = theta * theta_u * (v * cot * s + c * inv_sin * inv_sin - v * c);
                const double B_u = -theta * theta_u * (v * s * inv_sin + cot * c * inv_sin);
                entry = A * (theta_u * a + theta * a_u) + A_u * a + B * (theta_u * b + theta * b_u) + B_u * b;
                break;
            }
            case 6:
                entry = degenerate ? zero : (theta * theta) * ((cot * s - c) * a - (s * inv_sin) * b);
                break;
            default: entry = null_vector; break;
            }
        }
    }
    return P;
}

vector QSU__svec_at_parms_blded_edge(vector* point, int* result, vector* derivatives, cvec* spine_point, int n_u,
                                     int n_v, double u, double v, node* surface, bool triangular)
{
    if (reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine == nullptr) return failed(point, result);
    const RES_linear_scope precision(RES_session_linear());
    if (!precision.accepted()) return failed(point, result);
    return QSU_svec_at_parms_r_ball(point, result, derivatives, spine_point, nullptr, n_u, n_v, u, v, surface,
                                    triangular);
}

// ---------------------------------------------------------------------------
// Parameterisation
// ---------------------------------------------------------------------------

namespace {

// g++ 12 takes the declared bound 0 of a limit's variable hvec array for
// the real one and warns of an access that the receive's length check (every
// limit holds hvec 0) keeps within the node.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
vector limit_point(const LIMIT_s* limit) { return {limit->hvec[0][0], limit->hvec[0][1], limit->hvec[0][2]}; }
#pragma GCC diagnostic pop

bool within(vector p, vector q, double tolerance)
{
    vector d = p - q;
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return dot(d, d) <= tolerance * tolerance;
}

vector trimmed(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

int fail_parameters(svec* s)
{
    s->u = NULL_DOUBLE;
    s->v = NULL_DOUBLE;
    return 2;
}

// Relaxes the point onto the curve: true when it converged, with the cvec.
bool relax_onto(cvec* out, node* curve, vector p)
{
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, p);
    int code = REL_cu_fail;
    const bool found = REL_to_curve(out, &code, 1, &estimate, 0);
    if (found && out->t == NULL_DOUBLE) QCU_parameterise_cvec(out, 1);
    return found;
}

// The degenerate side blend lying along its own spine: where this blend's
// spine crosses the plane at right angles to that spine through the foot
// of the point.
bool spine_across_degenerate_blend(cvec* centre, BLENDED_EDGE_s* side, node* spine, vector p)
{
    cvec foot{};
    if (!relax_onto(&foot, side->spine, p)) return false;
    vector tangent = null_vector;
    if (QCU_tangent(&tangent, &foot) != 0 || vector_is_null(tangent)) return false;
    // The plane is temporary and freed on every exit, an unwind included.
    struct plane_guard {
        PLANE_s* plane;
        ~plane_guard()
        {
            if (plane != nullptr) GDS_delete_node(reinterpret_cast<node*>(plane));
        }
    } guard{GDS_create_plane(foot.pvec, tangent, DS_temporary, null_vector)};
    REL_cu_est_s on_spine{};
    REL_est_parm_on_curve(&on_spine, spine, foot.pvec);
    REL_su_est_s on_plane{};
    REL_est_parms_on_surface(&on_plane, reinterpret_cast<node*>(guard.plane), foot.pvec, 0, NULL_DOUBLE);
    svec crossing{};
    int code = REL_cu_su_fail;
    const bool found = REL_to_curve_and_surface(centre, &crossing, &code, &on_spine, &on_plane, 0) &&
                       code == REL_cu_su_converged_normally;
    return found;
}

// Contact vector of side i from the spine point C; false on failure.
bool contact_vector(vector* out, BLENDED_EDGE_s* blend, int i, svec* carried, vector C, double delta)
{
    const double radius = blend->range[i];
    if (std::fabs(radius) <= delta) {
        *out = {0.0, 0.0, 0.0};
        return true;
    }
    node* surface = blend->surface[i];
    if (carried == nullptr) {
        char exact = 1;
        side_field f{};
        const int r = QSU_blend_underlying_distance(&exact, &f.distance, &f.gradient, nullptr,
                                                    reinterpret_cast<node*>(blend), i, C, 1, NULL_DOUBLE);
        if (r == 1 && std::fabs(f.distance - radius) > delta) {
            if (distance_through_offset(f, exact, blend->spine, surface, radius, C, 1) != 1) return false;
        } else if (r != 1) {
            return false;
        }
        *out = -f.distance * f.gradient;
        return true;
    }
    carried->surface = surface;
    if (QSU_parameterise_svec(carried) == 2 || carried->u == NULL_DOUBLE || carried->v == NULL_DOUBLE) return false;
    if (type_of(surface) == BLENDED_EDGE_nt) {
        auto* other = reinterpret_cast<BLENDED_EDGE_s*>(surface);
        cvec on_other{};
        if (QCU_cvec_at_parm(&on_other, nullptr, 0, carried->u, other->spine) > 2) return false;
        const vector D = C - on_other.pvec;
        double distance = std::sqrt(dot(D, D)) - std::fabs(other->range[0]);
        vector direction = MAT_normalise(D);
        if (other->sense == '-') {
            distance = -distance;
            direction = -direction;
        }
        QSU_fold_offset_distance(&distance, &direction, nullptr, surface, radius, delta);
        *out = -distance * direction;
        return true;
    }
    // Only the point is asked for: it is had at status 0 and at status 3
    // (the point given, the derivatives not, as where an offset collapses).
    svec on_side{};
    const int status = QSU_svec_at_parms(&on_side, nullptr, 0, 0, carried->u, carried->v, surface, false, false);
    if (status != 0 && status != 3) return false;
    *out = on_side.pvec - C;
    return true;
}

}  // namespace

void QSU__set_blend_limit_parms(BLENDED_EDGE_s* blend)
{
    if (blend->start == nullptr || blend->spine == nullptr) return;
    QSU__blend_limit_parms(blend);
}

// g++ 12 takes the declared bound 0 of a limit's variable hvec array for
// the real one and warns of an access that the receive's length check (every
// limit holds hvec 0) keeps within the node.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
int QSU__blend_u_in_limits(svec* s, const cvec* at, double tolerance)
{
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(s->surface);
    LIMIT_s* start = blend->start;
    LIMIT_s* end = blend->end != nullptr ? blend->end : blend->start;
    if (start->hvec[0][10] == NULL_DOUBLE || end->hvec[0][10] == NULL_DOUBLE) QSU__set_blend_limit_parms(blend);
    if (curve_sense(blend->spine) == '-') std::swap(start, end);
    const double t_start = start->hvec[0][10], t_end = end->hvec[0][10];
    if (t_start == NULL_DOUBLE || t_end == NULL_DOUBLE) return 1;
    const double mid = 0.5 * (t_start + t_end);
    if (at != nullptr) {
        if (within(at->pvec, limit_point(start), tolerance)) {
            s->u = t_start;
            return 0;
        }
        if (within(at->pvec, limit_point(end), tolerance)) {
            s->u = t_end;
            return 0;
        }
    }
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, blend->spine);
    if (space.range.low != NULL_DOUBLE && space.range.high != NULL_DOUBLE && s->u != NULL_DOUBLE) {
        const double L = space.range.high - space.range.low;
        if (s->u - mid > L / 2) s->u -= L;
        if (mid - s->u > L / 2) s->u += L;
    }
    return s->u < t_start - RES_relative || s->u > t_end + RES_relative ? 1 : 0;
}
#pragma GCC diagnostic pop

int QSU__check_blend_parms(svec* s)
{
    if (s->u == NULL_DOUBLE || s->v == NULL_DOUBLE || s->surface == nullptr || type_of(s->surface) != BLENDED_EDGE_nt)
        return 2;
    if (s->v < -RES_relative || s->v > 1.0 + RES_relative) return 1;
    if (reinterpret_cast<BLENDED_EDGE_s*>(s->surface)->start == nullptr) return 0;
    return QSU__blend_u_in_limits(s, nullptr, RES_linear());
}

int QSU__parameterise_blded_edge(svec* s)
{
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(s->surface);
    node* spine = blend->spine;
    if (spine == nullptr) return fail_parameters(s);
    const double delta = RES_session_linear();
    const RES_linear_scope precision(delta);
    if (!precision.accepted()) return fail_parameters(s);
    const double eps = RES_angular();
    const vector P = s->pvec;

    carried_sides carried = find_carried(blend, true);
    svec on_spine_surfaces[2] = {{nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE},
                                 {nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE}};

    // The centre of the ball through P: P relaxed onto the spine.
    cvec centre{spine, null_vector, NULL_DOUBLE};
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, spine, P);
    int code = REL_cu_fail;
    bool relaxed;
    if (carried.of_side[0] < 0 && carried.of_side[1] < 0) {
        relaxed = REL_to_curve(&centre, &code, 1, &estimate, 0);
    } else {
        relaxed = REL_to_intersection_curve(&centre, &code, &estimate, &on_spine_surfaces[0], &on_spine_surfaces[1], 1, 0);
        for (int side = 0; side < 2; ++side) {
            const int k = carried.of_side[side];
            if (k >= 0 && (!relaxed || on_spine_surfaces[k].surface == nullptr || on_spine_surfaces[k].u == NULL_DOUBLE))
                carried.of_side[side] = -1;
        }
    }
    int result = 0;
    bool fall_back = false;
    if (relaxed) {
        if (centre.t == NULL_DOUBLE) QCU_parameterise_cvec(&centre, 1);
        s->u = centre.t;
        if (blend->start != nullptr) QSU__blend_u_in_limits(s, &centre, delta);
        const vector d = P - centre.pvec;
        fall_back = std::fabs((std::sqrt(dot(d, d)) - std::fabs(blend->range[0])) * 0.1) > delta;
    } else {
        ERR_report(module_name, file_label, "QSU__parameterise_blded_edge", ERR_mild_internal, 0,
                   "failed to relax to spine $node from $v; no parameterisation\n", spine, P);
        result = fail_parameters(s);
        fall_back = true;
    }

    if (fall_back) {
        for (int k = 0; k < 2; ++k) {
            svec on_side{};
            if (!COI_pvec_surface(&on_side, P, blend->surface[k])) continue;
            // The natural normal: `range[k]` is signed against it, whatever
            // the side's sense.
            vector normal = null_vector;
            const int normal_code = QSU_normal(&normal, &on_side, false);
            cvec moved{spine, null_vector, NULL_DOUBLE};
            bool adopted = false;
            if ((normal_code == 0 || normal_code == 1) && !vector_is_null(normal)) {
                const vector Q = P + blend->range[k] * normal;
                if (relax_onto(&moved, spine, Q)) {
                    const vector d = P - moved.pvec;
                    adopted = std::fabs(std::sqrt(dot(d, d)) - std::fabs(blend->range[0])) <= delta;
                }
            } else if (type_of(blend->surface[k]) == BLENDED_EDGE_nt && blend->range[k] == 0.0) {
                adopted = spine_across_degenerate_blend(&moved, reinterpret_cast<BLENDED_EDGE_s*>(blend->surface[k]),
                                                        spine, P);
            }
            if (adopted) {
                if (moved.t == NULL_DOUBLE) QCU_parameterise_cvec(&moved, 1);
                centre = moved;
                s->u = moved.t;
                result = 0;
                carried.of_side[0] = carried.of_side[1] = -1;
            }
            break;
        }
    }
    if (result == 2) return fail_parameters(s);
    const vector C = centre.pvec;

    vector contact[2];
    for (int i = 0; i < 2; ++i) {
        svec* route = carried.of_side[i] >= 0 ? &on_spine_surfaces[carried.of_side[i]] : nullptr;
        if (!contact_vector(&contact[i], blend, i, route, C, delta)) return fail_parameters(s);
    }
    const vector a = contact[0], b = contact[1];
    const double delta2 = delta * delta;
    const vector ta = trimmed(a), tb = trimmed(b);
    double theta = 0.0;
    if (dot(ta, ta) > delta2 && dot(tb, tb) > delta2) {
        const vector axb = cross(a, b);
        theta = std::atan2(std::sqrt(dot(axb, axb)), dot(a, b));
    }

    const vector d = P - C;
    double v;
    if (std::fabs(theta) <= eps) {
        if (!within(b, d, delta)) return fail_parameters(s);
        v = 0.0;
        result = 0;
    } else {
        const vector dxb = cross(d, b);
        const double dxb_length = std::sqrt(dot(dxb, dxb));
        if (dxb_length <= RES_relative && std::fabs(dot(d, b)) <= RES_relative) {
            ERR_report(module_name, file_label, "QSU__parameterise_blded_edge", ERR_warning, 0,
                       "Can't calculate angle.  Parameterise fails");
            return fail_parameters(s);
        }
        v = std::atan2(dxb_length, dot(d, b)) / theta;
        const vector n1 = trimmed(cross(a, b)), n2 = trimmed(dxb);
        const double n12 = dot(n1, n2);
        if (n12 * n12 > dot(n1, n1) * dot(n2, n2) * eps * eps && n12 < 0.0) v = -v;
        const bool at_a = within(a, d, delta), at_b = within(b, d, delta);
        if (at_a || at_b) {
            v = std::fabs(v) < std::fabs(1.0 - v) ? 0.0 : 1.0;
            result = 0;
        } else if (v <= 0.0 || v >= 1.0) {
            result = 1;
        } else {
            const vector axb = cross(a, b);
            if (dot(axb, axb) > RES_tiny) {
                double sp = NULL_DOUBLE, tp = NULL_DOUBLE;
                MAT_closest_parms_on_lines_or_null(sp, tp, d, b, a);
                result = sp != NULL_DOUBLE && tp != NULL_DOUBLE && sp > 0.0 && tp > 0.0 ? 0 : 1;
            } else {
                result = 1;
            }
        }
    }
    if (curve_sense(spine) == '-') v = 1.0 - v;
    s->v = v;
    return result;
}
