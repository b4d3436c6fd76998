// The exact rolling-ball blend of varying radius between two planes: a
// rational B-surface quadratic across (each section a circular arc) and
// cubic along, on the knots of a spine in cubic Bezier form.
//
// Invariants:
// - break values strictly inside the spine become triple knots of the
//   spine, so that it stays in Bezier form (the caller's spine changes,
//   logged);
// - every vertex row is computed before the spine's weights are scaled, so
//   that a law failing at any knot unwinds with the spine's vertices as
//   they came;
// - scaling the spine's homogeneous vertices by the arc's middle weight
//   leaves the same curve.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/bcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_EXACT_VRB";
constexpr int dim = 4;

vector normal_of(const PLANE_s* plane) { return plane->sense == '-' ? -plane->normal : plane->normal; }

template <class T>
node* as_node(T* geometry)
{
    return reinterpret_cast<node*>(geometry);
}

double sign_of(double x) { return x < 0.0 ? -1.0 : 1.0; }

double clamped_acos(double c) { return std::acos(std::clamp(c, -1.0, 1.0)); }

vector unit(vector v) { return MAT_normalise(v); }

// The unit direction T x N along `plane`, turned so that it points to the
// side of the other plane that the other plane's sense gives.
vector along_plane(vector T, vector N, const PLANE_s* other)
{
    const vector d = unit(cross(T, N));
    const bool against_other = dot(d, other->normal) < 0.0;
    return against_other == (other->sense == '-') ? d : -d;
}

// The spine as this construction reads it: a cubic of homogeneous vertices
// of dimension 4 in Bezier form, vertex j belonging to knot (j + 1) / 3.
bool is_bezier_spine(const NURBS_CURVE_s* c)
{
    return c != nullptr && c->degree == 3 && c->vertex_dim == dim && c->n_knots >= 2 &&
           c->n_vertices == 3 * (c->n_knots - 1) + 1;
}

// The break values sorted into those before the spine and those that
// count; the ones strictly inside become triple knots of the spine.
struct break_list {
    int first;  // index of the first value not before the spine
    int count;  // values from `first` up to this index lie within the spine's ends
};

break_list place_breaks(B_CURVE_s* spine, int n_breaks, const double* breaks)
{
    const NURBS_CURVE_s* c = spine->nurbs;
    const double start = c->knots->knots[0], end = c->knots->knots[c->n_knots - 1];
    const double tol = RES_linear();
    break_list list{0, std::max(n_breaks, 0)};
    for (int k = 0; k < n_breaks; ++k) {
        const double b = breaks[k];
        if (b < start - tol) {
            ++list.first;
        } else if (b > end + tol) {
            list.count = std::min(list.count, k);
        } else if (b > start + tol && b < end - tol) {
            for (int copy = 0; copy < 3; ++copy)
                if (!BCU_insert_knot_in_place(spine, b)) break;
        }
    }
    list.first = std::min(list.first, list.count);
    return list;
}

// The law's point and first derivative at t; a law that cannot give them
// unwinds.
void law_at(vector* L, vector* dL, node* law, double t)
{
    cvec c{};
    vector derivs[2] = {null_vector, null_vector};
    const int status = QCU_cvec_at_parm(&c, derivs, 1, t, law);
    if (status == 1 || status == 4 || vector_is_null(derivs[0]) || vector_is_null(derivs[1]))
        ERR_report(module_name, file_label, "CNS_exact_vrb", ERR_severe, 0, "could not get radius from law curve");
    *L = derivs[0];
    *dL = derivs[1];
}

}  // namespace

void vrb_setback_factor(double* factor_1, double* factor_2, const PLANE_s* plane_1, const PLANE_s* plane_2, double r2,
                        double r1)
{
    // The angle between r2 N1 and r1 N2 depends only on the radii's signs;
    // taking them apart keeps a zero radius from dividing by zero.
    const double c = sign_of(r2) * sign_of(r1) * dot(normal_of(plane_1), normal_of(plane_2));
    const double factor = std::fabs(std::tan(clamped_acos(c) / 2.0));
    *factor_1 = factor;
    *factor_2 = factor;
}

void vrb_section_directions(vector* d1, vector* d2, double* w, const PLANE_s* plane_1, const PLANE_s* plane_2,
                            node* spine, double t, const double* /*spine_vertex*/, vector law_point)
{
    if (!vector_is_null(*d1) && !vector_is_null(*d2) && *w != NULL_DOUBLE) return;
    cvec c{};
    if (QCU_cvec_at_parm(&c, nullptr, 0, t, spine) == 4) return;
    vector T = null_vector;
    if (QCU_tangent(&T, &c) != 0) return;
    if (vector_is_null(*d1)) *d1 = along_plane(T, plane_1->normal, plane_2);
    if (vector_is_null(*d2)) *d2 = along_plane(T, plane_2->normal, plane_1);
    if (*w == NULL_DOUBLE) {
        const double sx = sign_of(law_point.x), sy = sign_of(law_point.y);
        *w = std::sin(clamped_acos(dot(sy * *d1, sx * *d2)) / 2.0);
    }
}

bool CNS_exact_vrb(node** result, PLANE_s* plane_1, PLANE_s* plane_2, B_CURVE_s* spine, int n_breaks,
                   const double* breaks, bool start_flag, bool end_flag, node* law)
{
    *result = nullptr;
    if (!is_bezier_spine(spine->nurbs)) return false;
    const break_list pieces = place_breaks(spine, n_breaks, breaks);
    const bool has_breaks = pieces.count > pieces.first;
    const double first_break = has_breaks ? breaks[pieces.first] : NULL_DOUBLE;
    const double last_break = has_breaks ? breaks[pieces.count - 1] : NULL_DOUBLE;

    NURBS_CURVE_s* c = spine->nurbs;
    const int n = c->n_vertices, n_knots = c->n_knots;
    const double* knots = c->knots->knots;
    double* spine_vertices = c->bspline_vertices->vertices;
    std::vector<double> rows(static_cast<size_t>(3 * n * dim));
    std::vector<int> v_mult(c->knot_mult->mult, c->knot_mult->mult + n_knots);

    vector d1 = null_vector, d2 = null_vector;
    double w = NULL_DOUBLE;
    for (int j = 0; j < n; ++j) {
        const int i = (j + 1) / 3;
        const double t = knots[i];
        vector L, dL;
        law_at(&L, &dL, law, t);

        const bool in_first = !has_breaks || t < first_break;
        const bool in_last = !has_breaks || t >= last_break;

        vector radii = L;
        if (std::fabs(L.x) <= RES_linear()) {
            cvec any{};
            QCU_any_cvec(&any, law);
            radii = any.pvec;
        }
        double k = 0.0, k_unused = 0.0;
        vrb_setback_factor(&k, &k_unused, plane_1, plane_2, radii.x, radii.y);
        vrb_section_directions(&d1, &d2, &w, plane_1, plane_2, as_node(spine), t, spine_vertices + dim * j, radii);
        if (vector_is_null(d1) || vector_is_null(d2) || w == NULL_DOUBLE) return false;

        const double span_before = i > 0 ? t - knots[i - 1] : knots[1] - knots[0];
        const double span_after = i < n_knots - 1 ? knots[i + 1] - t : t - knots[i - 1];
        double h = 0.0;
        if (j == 3 * i - 1) h = -span_before / 3.0;
        if (j == 3 * i + 1) h = span_after / 3.0;
        if ((in_first && !start_flag) || (in_last && !end_flag)) {
            h = 0.0;
            dL = {0, 0, 0};
        }

        const double* v = spine_vertices + dim * j;
        const vector P{v[0], v[1], v[2]};
        const double omega = v[3];
        const vector row_0 = P + (omega * L.y * k + h * dL.y * k) * d1;
        const vector row_2 = P + (omega * L.x * k + h * dL.x * k) * d2;
        const vector row_1 = w * P;
        const double out[3][dim] = {{row_0.x, row_0.y, row_0.z, omega},
                                    {row_1.x, row_1.y, row_1.z, w * omega},
                                    {row_2.x, row_2.y, row_2.z, omega}};
        for (int r = 0; r < 3; ++r) std::copy(out[r], out[r] + dim, rows.begin() + (r * n + j) * dim);
    }

    // Every row stands: now the spine takes the middle weight, the same curve.
    DS_log_if_old(as_node(c->bspline_vertices));
    for (int j = 0; j < n * dim; ++j) spine_vertices[j] *= w;

    const double u_knots[2] = {0.0, 1.0};
    const int u_mult[2] = {3, 3};
    B_SURFACE_s* surface = nullptr;
    const CNS_b_surface_result_t made =
        CNS_b_surface(&surface, 2, 3, 3, n, rows.data(), 2, n_knots, u_knots, knots, u_mult, v_mult.data(), true, 0, 0,
                      true, false, false, false, false, false, false, true, dim, false, 0, false, 0, '+',
                      DS_temporary);
    if (made != CNS_b_surface_made) {
        if (surface != nullptr) GDS_delete_node(as_node(surface));
        return false;
    }
    *result = as_node(surface);
    return true;
}
