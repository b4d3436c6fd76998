// Two numerical services of the tree method: the box of unit normals of a
// B-surface's Bezier control nets, and a point common to two surfaces
// inside a probe sphere.
//
// Invariants: the normal box stays null until a cross product of the nets
// exceeds `RES_linear`; a rational net is divided by its weights before
// its edges are formed; the sphere search iterates within the plane of the
// caller's two directions and never reports a point outside the sphere as
// found by iteration.
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr double tiny = 1e-18;

double snapped(double x) { return std::fabs(x) < tiny ? 0.0 : x; }

struct net_walk {
    int u_order;
    int v_order;
    int dimension;
    box b;
};

void widen(box& b, vector v)
{
    if (b.x.low == NULL_DOUBLE) {
        b = {{v.x, v.x}, {v.y, v.y}, {v.z, v.z}};
        return;
    }
    b.x.low = std::min(b.x.low, v.x);
    b.x.high = std::max(b.x.high, v.x);
    b.y.low = std::min(b.y.low, v.y);
    b.y.high = std::max(b.y.high, v.y);
    b.z.low = std::min(b.z.low, v.z);
    b.z.high = std::max(b.z.high, v.z);
}

int net_normal_box_cb(node* patch, double, double, double, double, int, int, int, void* data)
{
    auto* w = static_cast<net_walk*>(data);
    if (patch == nullptr || DS_node_type(patch) != BASIC_PATCH_nt) return 1;
    const int nu = w->u_order;
    const int nv = w->v_order;
    const int dim = w->dimension;
    if (nu < 2 || nv < 2 || dim < 3) return 1;
    const double* in = reinterpret_cast<BASIC_PATCH_s*>(patch)->bezier_vertices;
    std::vector<vector> p(nu * nv);
    for (int r = 0; r < nv; ++r)
        for (int c = 0; c < nu; ++c) {
            const double* q = in + (r * nu + c) * dim;
            const double weight = dim > 3 && q[3] != 0.0 ? q[3] : 1.0;
            p[r * nu + c] = {q[0] / weight, q[1] / weight, q[2] / weight};
        }
    auto at = [&](int r, int c) { return p[r * nu + c]; };
    const double linear = RES_linear();
    for (int r = 0; r < nv; ++r)
        for (int c = 0; c < nu; ++c)
            for (int du : {-1, 1})
                for (int dv : {-1, 1}) {
                    const int c2 = c + du;
                    const int r2 = r + dv;
                    if (c2 < 0 || c2 >= nu || r2 < 0 || r2 >= nv) continue;
                    // Both edges point the way of increasing parameter.
                    const vector eu = du > 0 ? at(r, c2) - at(r, c) : at(r, c) - at(r, c2);
                    const vector ev = dv > 0 ? at(r2, c) - at(r, c) : at(r, c) - at(r2, c);
                    const vector n = cross(eu, ev);
                    const vector s{snapped(n.x), snapped(n.y), snapped(n.z)};
                    if (std::sqrt(dot(s, s)) <= linear) continue;
                    widen(w->b, s);
                }
    return 1;
}

// What the in-sphere callback needs.
struct sphere_data {
    node* surface_1;
    node* surface_2;
    vector first;
    vector second;
    vector centre;
    double radius;
};

int in_sphere_eval_cb(CNS_iterate_record* record, vector point, void* data)
{
    const auto* s = static_cast<const sphere_data*>(data);
    const vector d = point - s->centre;
    if (std::sqrt(dot(d, d)) - s->radius > RES_linear()) return 7;
    node* surfaces[2] = {s->surface_1, s->surface_2};
    for (int k = 0; k < 2; ++k) {
        double value = 0.0;
        vector gradient{};
        if (QSU_function(&value, &gradient, nullptr, surfaces[k], point, 1, NULL_DOUBLE) != 1) return 8;
        record->residue[k] = value;
        record->gradient[k] = gradient;
    }
    record->n_equations = 2;
    record->n_directions = 2;
    record->direction[0] = s->first;
    record->direction[1] = s->second;
    return 3;
}

// Relaxes the point onto both surfaces (mode 3, then mode 0 when asked):
// true when either succeeds, with the status of the last attempt.
bool relax(svec* a, svec* b, int* status, node* surface_1, node* surface_2, vector point, bool fall_back)
{
    REL_two_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate.first, surface_1, point, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimate.second, surface_2, point, 0, NULL_DOUBLE);
    *status = REL_two_su_fail;
    if (REL_to_two_surfaces(a, b, status, 3, &estimate)) return true;
    return fall_back && REL_to_two_surfaces(a, b, status, 0, &estimate);
}
}  // namespace

box* ISS__patch_normal_box(box* out, node* surface, int u_order, int v_order, int dimension)
{
    net_walk w{u_order, v_order, dimension, null_box};
    *out = null_box;
    if (surface == nullptr) return out;
    QSU_all_basic_patches_do(surface, u_order, v_order, dimension, 0.0, 1.0, 0.0, 1.0, net_normal_box_cb, &w);
    if (w.b.x.low != NULL_DOUBLE) MAT_normalise_box(*out, w.b);
    return out;
}

bool ISS__relax_in_sphere(svec* svec_1, svec* svec_2, unsigned char* regular, unsigned char* boundary,
                          unsigned char* singular, node* surface_1, node* surface_2, vector first, vector second,
                          double radius, vector centre)
{
    *regular = *boundary = *singular = 0;
    sphere_data data{surface_1, surface_2, first, second, centre, radius};
    CNS_iterate_record record{};
    vector r1{};
    const int code = CNS__iterate_point(&r1, &record, centre, in_sphere_eval_cb, &data);
    int status = 0;
    switch (code) {
    case 0:
        if (!relax(svec_1, svec_2, &status, surface_1, surface_2, r1, true)) return false;
        if (status == REL_two_su_converged_normally) {
            *regular = 1;
            return true;
        }
        if (status == REL_q_two_su_tangent) *boundary = 1;
        return false;
    case 2:
        *singular = 1;
        return relax(svec_1, svec_2, &status, surface_1, surface_2, centre, false);
    case 3: {
        vector r2{};
        CNS_iterate_record again{};
        if (CNS__iterate_point(&r2, &again, r1, in_sphere_eval_cb, &data) == 0) {
            if (!relax(svec_1, svec_2, &status, surface_1, surface_2, r2, true)) return false;
            *regular = 1;
            if (status == REL_q_two_su_tangent) *boundary = 1;
            return true;
        }
        return relax(svec_1, svec_2, &status, surface_1, surface_2, r1, false);
    }
    default: return false;
    }
}
