// Sampling of vertex pairs of the approximation: a point on the
// intersection carried into the parameter space of each surface, with the
// 3-space vertex between them and its uncertainty, and the relaxation of a
// point onto one surface for recovery.
//
// Invariants: the outputs are fresh records before anything is sampled, so
// a failed sample leaves them fresh; a failed relaxation is a status, never
// a report.
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/intersect/iss_approx.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_APPROX_SAMPLE_UTILS";

vector snapped(vector v)
{
    auto s = [](double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; };
    return {s(v.x), s(v.y), s(v.z)};
}

// The point of the first neighbour vertex that has one.
vector neighbour_point(ISS_vrtx* const* neighbours)
{
    if (neighbours == nullptr) return null_vector;
    for (int k = 0; k < 2; ++k)
        if (neighbours[k] != nullptr && ISS__vector_complete(neighbours[k]->point)) return neighbours[k]->point;
    return null_vector;
}

// Moves the vertex by whole periods to within half a period of its
// neighbour, so that the curve stays continuous in parameter space across
// a seam; the SP-curve maker splits it there.
void keep_period_of_neighbour(ISS_vrtx* v, const ISS_vrtx* neighbour, const CNS_sp_surface_info* info)
{
    if (neighbour == nullptr || v->u == NULL_DOUBLE || v->v == NULL_DOUBLE || neighbour->u == NULL_DOUBLE ||
        neighbour->v == NULL_DOUBLE)
        return;
    auto shift = [](double x, double reference, bool periodic, double period) {
        if (!periodic || period == NULL_DOUBLE || !(period > 0.0)) return x;
        const double turns = std::round((reference - x) / period);
        // Far from the neighbour whatever the period: a sample that is not
        // its neighbour's, left where it is.
        if (std::fabs(turns) > 1e6) return x;
        return x + turns * period;
    };
    v->u = shift(v->u, neighbour->u, info->u_periodic, info->u_period);
    v->v = shift(v->v, neighbour->v, info->v_periodic, info->v_period);
}

bool unit_normal_at(vector* n, svec s)
{
    return QSU_normal(n, &s, false) <= 1 && ISS__vector_complete(*n);
}
}  // namespace

double ISS__intersection_uncertainty(vector n1, vector n2, double tol)
{
    n1 = snapped(n1);
    n2 = snapped(n2);
    const vector x = snapped(cross(n1, n2));
    const double x2 = dot(x, x);
    if (x2 <= RES_angular_squared()) return 10.0 * RES_size();
    return tol * (1.0 + std::fabs(dot(n1, n2))) / std::sqrt(x2);
}

bool ISS__nearly_tangent(vector n1, vector n2, double tol) { return ISS__intersection_uncertainty(n1, n2, tol) > 100.0 * tol; }

double ISS__vrtx_uncertainty(const ISS_three_space_vrtx* t, double tol)
{
    if (t == nullptr || t->uncertainty == NULL_DOUBLE) return NULL_DOUBLE;
    return t->uncertainty * tol * 1e4;
}

bool ISS__vrtx_nearly_tangent(const ISS_three_space_vrtx* t, double tol)
{
    const double u = ISS__vrtx_uncertainty(t, tol);
    return u != NULL_DOUBLE && u > 100.0 * tol;
}

int ISS__sample_code_to_cns(int code) { return code >= 1 && code <= 4 ? code - 1 : -1; }
int ISS__sample_code_from_cns(int code) { return code >= 0 && code <= 3 ? code + 1 : -1; }

pspace_point ISS__vrtx_to_sample_hint(const ISS_vrtx* v)
{
    pspace_point s = CNS_empty_pspace_point();
    s.point = v->point;
    s.u = v->u;
    s.v = v->v;
    s.du = v->du;
    s.dv = v->dv;
    s.su_length = v->u_scale;
    s.sv_length = v->v_scale;
    s.point_status = ISS__sample_code_to_cns(v->sample_code);
    return s;
}

void ISS__sample_to_vrtx(ISS_vrtx* v, const pspace_point* s)
{
    v->point = s->point;
    v->u = s->u;
    v->v = s->v;
    v->du = s->du;
    v->dv = s->dv;
    // The sampler's directions follow the curve; the approximation keeps
    // unit parameter-space tangents.
    if (v->du != NULL_DOUBLE && v->dv != NULL_DOUBLE) {
        const ISS_v2 t = ISS__unit_2d({v->du, v->dv});
        if (t.u == 0.0 && t.v == 0.0) v->du = v->dv = NULL_DOUBLE;
        else v->du = t.u, v->dv = t.v;
    } else {
        v->du = v->dv = NULL_DOUBLE;
    }
    v->u_scale = s->su_length;
    v->v_scale = s->sv_length;
    v->sample_code = ISS__sample_code_from_cns(s->point_status);
}

bool ISS__sample_vrtxs(ISS_vrtx_pair* out, ISS_three_space_vrtx* t, const double point[3], const double direction[3],
                       const svec* const* svecs, bool sampler_flag, ISS_vrtx* const* first, ISS_vrtx* const* second,
                       const ISS_surface_infos& info, double tol, int tangent_mode)
{
    ISS__fresh_vrtx(&out->v[0]);
    ISS__fresh_vrtx(&out->v[1]);
    ISS__fresh_three_space_vrtx(t);
    const bool have_svecs = svecs != nullptr && svecs[0] != nullptr && svecs[1] != nullptr;
    vector p = point != nullptr ? vector{point[0], point[1], point[2]} : null_vector;
    vector dir = direction != nullptr ? vector{direction[0], direction[1], direction[2]} : null_vector;
    if (!ISS__vector_complete(p)) {
        if (!have_svecs) {
            ERR_report(module_name, file_label, "ISS__sample_vrtxs", ERR_warning, 0,
                       "No information provided about where sample to be taken!");
            return false;
        }
        p = 0.5 * (svecs[0]->pvec + svecs[1]->pvec);
    }
    if (have_svecs) {
        vector n1 = null_vector, n2 = null_vector;
        if (unit_normal_at(&n1, *svecs[0]) && unit_normal_at(&n2, *svecs[1]) && !ISS__nearly_tangent(n1, n2, tol))
            dir = MAT_normalise(cross(n1, n2));
    }
    // N1 x N2 has no sense of its own: the direction follows the curve
    // order the neighbours give (first towards the end, second towards the
    // start), so that sampled tangents run the way the segments do.
    if (ISS__vector_complete(dir)) {
        const vector ahead = neighbour_point(first), behind = neighbour_point(second);
        vector along = null_vector;
        if (ISS__vector_complete(ahead) && ISS__vector_complete(behind)) along = ahead - behind;
        else if (ISS__vector_complete(ahead)) along = ahead - p;
        else if (ISS__vector_complete(behind)) along = p - behind;
        if (ISS__vector_complete(along) && dot(along, dir) < 0.0) dir = -dir;
    }
    const bool has_direction = ISS__vector_complete(dir);
    for (int k = 0; k < 2; ++k) {
        ISS_vrtx* a = first != nullptr ? first[k] : nullptr;
        ISS_vrtx* b = second != nullptr ? second[k] : nullptr;
        const pspace_point next = a != nullptr ? ISS__vrtx_to_sample_hint(a) : CNS_empty_pspace_point();
        const pspace_point previous = b != nullptr ? ISS__vrtx_to_sample_hint(b) : CNS_empty_pspace_point();
        const pspace_point s = CNS_sample_pspace(b != nullptr ? &previous : nullptr, a != nullptr ? &next : nullptr, p,
                                                 has_direction ? dir : null_vector, sampler_flag, &info[k], tol);
        ISS_vrtx* v = &out->v[k];
        ISS__sample_to_vrtx(v, &s);
        keep_period_of_neighbour(v, b != nullptr ? b : a, &info[k]);
        const bool has_tangent = v->du != NULL_DOUBLE;
        if (tangent_mode == 2 || !has_tangent) {
            ISS_v2 tangent{};
            bool estimated = false;
            if (ISS__vrtx_tangent(&tangent, &estimated, v, a, b, tangent_mode)) {
                v->du = tangent.u;
                v->dv = tangent.v;
                v->tangent_status = 1;
                continue;
            }
        }
        v->tangent_status = v->du == NULL_DOUBLE ? -1 : has_direction ? 3 : 1;
    }
    t->point = p;
    t->tangent = dir;
    svec s1{info[0].surface, out->v[0].point, out->v[0].u, out->v[0].v};
    svec s2{info[1].surface, out->v[1].point, out->v[1].u, out->v[1].v};
    vector n1 = null_vector, n2 = null_vector;
    if (ISS__vector_complete(s1.pvec) && ISS__vector_complete(s2.pvec) && unit_normal_at(&n1, s1) &&
        unit_normal_at(&n2, s2))
        t->uncertainty = ISS__intersection_uncertainty(n1, n2, 0.0001);
    return true;
}

void ISS__relax_point_to_surface(ISS_relaxed_point* out, vector point, node* surface, const svec* previous,
                                 bool retry)
{
    out->point = svec{surface, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    out->status = 8;
    out->first_try = true;
    auto attempt = [&](int control) {
        REL_su_est_s estimate{};
        if (previous != nullptr) REL_est_parms_near_svec(&estimate, previous, point - previous->pvec);
        else REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE);
        svec s{};
        int status = 8;
        if (!REL_to_surface(&s, &status, control, &estimate)) return false;
        if (status != 0 && status != 3 && status != 5) return false;
        out->point = s;
        out->status = status;
        return true;
    };
    bool accepted = attempt(1);
    if (!accepted && retry) {
        accepted = attempt(0);
        out->first_try = false;
    }
    if (!accepted) {
        out->status = 8;
        return;
    }
    if (QSU_parameterise_svec(&out->point) > 1) {
        out->point.u = out->point.v = NULL_DOUBLE;
        out->status = 8;
    }
}
