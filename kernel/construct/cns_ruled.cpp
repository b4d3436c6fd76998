// Ruled surfaces fitted between two rails: the two rails a section
// callback gives together are fitted at once as two components of the
// curve fitter, so that they share one knot vector and become the two
// vertex rows of a ruled B-surface; the ruled blend takes its rails from
// the contacts of a ball running along a spine between two surfaces.
//
// Invariants:
// - the fit's sections and component contexts are freed before return;
// - the ruled blend's section plane and offset surfaces are temporary and
//   deleted on every way out; only the surface returned survives.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

namespace {

template <class T>
node* as_node(T* geometry)
{
    return reinterpret_cast<node*>(geometry);
}

double norm(vector v) { return std::sqrt(dot(v, v)); }

// The data of one ruled blend's sections.
struct ruled_section_data {
    double r[2];
    node* spine;
    double low, high;
    PLANE_s* plane;
    node* offset[2];
    vector tangent;
    double tolerance;
    vector normal[2];
    bool reversed;
};

// The spine's point and first derivative at t, without a report: an
// intersection curve through its chart (a parameter outside the curve's
// interval brought back by one period when the curve starts at a help
// point), any other curve by `QCU_cvec_at_parm`. False when it does not
// evaluate.
bool spine_at(vector* spine, node* curve, double t)
{
    vector d[2] = {null_vector, null_vector};
    vector point = null_vector;
    int status = 4;
    if (DS_node_type(curve) == INTERSECTION_nt) {
        auto* intersection = reinterpret_cast<INTERSECTION_s*>(curve);
        if (intersection->start != nullptr && intersection->start->type == 'H') {
            interval range = null_interval;
            QCU_intersection_interval(&range, NULL_INT, intersection);
            if (range.low != NULL_DOUBLE && range.high != NULL_DOUBLE) {
                if (t < range.low) t += range.high - range.low;
                else if (t > range.high) t -= range.high - range.low;
            }
        }
        svec first{}, second{};
        double parameter = NULL_DOUBLE;
        QCU_deparm_intersection(&point, &status, d, &parameter, 1, t, intersection, &first, &second);
        // Statuses 1 and 2 are finer answers that count as done.
        if (status > 2) return false;
    } else {
        cvec c{curve, null_vector, NULL_DOUBLE};
        status = QCU_cvec_at_parm(&c, d, 1, t, curve);
        if (status > 3) return false;
        point = d[0];
    }
    if (vector_is_null(point) || vector_is_null(d[1])) return false;
    spine[0] = point;
    spine[1] = d[1];
    return true;
}

// The two contact points at spine parameter t: the spine point moved back
// along each offset's unit normal by that side's distance.
void ruled_blend_contacts(int* failed, vector* points, ruled_section_data* data, double t)
{
    *failed = 1;
    vector spine[2];
    if (!spine_at(spine, data->spine, t)) return;
    const vector d = spine[1];
    const auto snap = [](double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; };
    const vector snapped{snap(d.x), snap(d.y), snap(d.z)};
    if (norm(snapped) <= RES_linear()) return;
    const vector unit = MAT_normalise_scaled(d);
    DS_log_if_old(as_node(data->plane));
    data->plane->pvec = spine[0];
    data->plane->normal = unit;
    for (int side = 0; side < 2; ++side) {
        svec s{data->offset[side], spine[0], NULL_DOUBLE, NULL_DOUBLE};
        vector n = null_vector;
        if (QSU_normal(&n, &s, true) != 0 || vector_is_null(n)) return;
        data->normal[side] = n;
    }
    points[0] = spine[0] - data->r[0] * data->normal[0];
    points[1] = spine[0] - data->r[1] * data->normal[1];
    data->tangent = d;
    *failed = 0;
}

// The section callback of the ruled blend (data: a sample context holding
// the section data): the two contacts at t and, when asked, their
// derivatives by quadratic differences, each held in its surface's
// tangent plane.
int ruled_blend_section(int* failed, vector* points, vector* derivatives, double t, int need_derivative, void* context)
{
    auto* data = static_cast<ruled_section_data*>(static_cast<CNS_crvfit_sample_context*>(context)->user_data);
    *failed = 1;
    if (data->reversed) t = data->low + data->high - t;
    ruled_blend_contacts(failed, points, data, t);
    if (*failed != 0 || need_derivative == 0) return 0;

    const vector normals[2] = {data->normal[0], data->normal[1]};
    const double s = data->tolerance / norm(data->tangent);
    const double angular = RES_angular();
    double r[3] = {t - s, t, t + s};
    int mode = 2;
    if (std::fabs(t - data->low) <= angular) {
        r[0] = t, r[1] = t + s, r[2] = t + 2 * s;
        mode = 1;
    } else if (std::fabs(t - data->high) <= angular) {
        r[0] = t - 2 * s, r[1] = t - s, r[2] = t;
        mode = 3;
    }
    vector samples[3][2];
    const int main_index = mode - 1;
    samples[main_index][0] = points[0];
    samples[main_index][1] = points[1];
    for (int j = 0; j < 3; ++j) {
        if (j == main_index) continue;
        ruled_blend_contacts(failed, samples[j], data, r[j]);
        if (*failed != 0) return 0;
    }
    for (int side = 0; side < 2; ++side) {
        const vector d = vrb_quadratic_derivative(samples[0][side], samples[1][side], samples[2][side], r[0], r[1],
                                                  r[2], mode);
        derivatives[side] = MAT_remove_component(d, normals[side]);
        // The parameter runs the other way along a reversed spine.
        if (data->reversed) derivatives[side] = -derivatives[side];
    }
    data->normal[0] = normals[0];
    data->normal[1] = normals[1];
    *failed = 0;
    return 0;
}

// The plane of a section at a single parameter: through contact 1,
// holding the chord and a rail's derivative. Null when none is found.
node* section_plane(ruled_section_data* data, int perm)
{
    CNS_crvfit_sample_context* context = CNS_crvfit_new_sample_context(data);
    DS_block_scope context_guard(context);
    int failed = 1;
    vector points[2], derivatives[2];
    ruled_blend_section(&failed, points, derivatives, data->low, 1, context);
    if (failed != 0) return nullptr;
    const vector chord = points[1] - points[0];
    if (norm(chord) <= RES_linear()) return nullptr;
    const vector unit_chord = MAT_normalise_scaled(chord);
    const double angular = RES_angular();
    for (const vector& d : derivatives) {
        const vector c = cross(chord, d);
        if (dot(d, d) == 0.0 || dot(c, c) <= angular * angular * dot(chord, chord) * dot(d, d)) continue;
        const vector normal = MAT_normalise_scaled(cross(unit_chord, MAT_normalise_scaled(d)));
        return as_node(GDS_create_plane(points[0], normal, perm, null_vector));
    }
    return nullptr;
}

}  // namespace

node* CNS_fit_ruled_surface(int* status, CNS_crvfit_evaluator section, void* data, double low, double high,
                            int closure, int perm, const double* tolerances, bool use_tangents)
{
    *status = 1;
    const CNS_crvfit_tolerances fit_tolerances{tolerances[0], tolerances[1], -1.0};
    CNS_crvfit_component components[2];
    CNS_crvfit_init_component(&components[0], 0, section, data, 1, 1, false);
    DS_block_scope context_guard(components[0].data);
    CNS_crvfit_init_component(&components[1], 1, nullptr, nullptr, 1, 1, false);

    CNS_crvfit_section* first = nullptr;
    unsigned char closed = 0;
    *status = CNS_crvfit(&first, &closed, nullptr, 2, components, low, high, 0, nullptr, &fit_tolerances, nullptr,
                         nullptr, use_tangents, closure, false, true, true, 400, false);
    struct sections_guard {
        CNS_crvfit_section* first;
        ~sections_guard() { CNS_crvfit_free_sections(first); }
    } free_sections{first};
    if (*status != 0) return nullptr;

    int n = 0, n_knots = 0, r = 0;
    vector** vertices = nullptr;
    double* knots = nullptr;
    CNS_crvfit_bspline_form(&n, &vertices, &n_knots, &knots, &r, nullptr, first, closed != 0, 2);
    struct form_guard {
        vector** vertices;
        double* knots;
        ~form_guard()
        {
            DS_free(vertices[0]);
            DS_free(vertices[1]);
            DS_free(vertices);
            DS_free(knots);
        }
    } free_form{vertices, knots};

    std::vector<double> distinct;
    std::vector<int> multiplicity;
    for (int j = 0; j < n_knots; ++j) {
        if (!distinct.empty() && std::fabs(knots[j] - distinct.back()) <= RES_angular()) {
            ++multiplicity.back();
            // An interior knot of the cubic repeated four times breaks the rails.
            if (multiplicity.back() > 3 && j > 4 && j < n_knots - 1) {
                *status = 1;
                return nullptr;
            }
        } else {
            distinct.push_back(knots[j]);
            multiplicity.push_back(1);
        }
    }

    std::vector<double> net;
    net.reserve(static_cast<std::size_t>(6 * n));
    for (int row = 0; row < 2; ++row)
        for (int j = 0; j < n; ++j) {
            net.push_back(vertices[row][j].x);
            net.push_back(vertices[row][j].y);
            net.push_back(vertices[row][j].z);
        }
    const double u_knots[2] = {0.0, 1.0};
    const int u_mults[2] = {2, 2};
    B_SURFACE_s* surface = nullptr;
    const CNS_b_surface_result_t made = CNS_b_surface(
        &surface, 1, 3, 2, n, net.data(), 2, static_cast<int>(distinct.size()), u_knots, distinct.data(), u_mults,
        multiplicity.data(), true, 0, 0, true, false, false, closed != 0, true, false, closed != 0, false, 3, false, 0,
        false, 0, '+', perm);
    if (made != CNS_b_surface_made) {
        if (surface != nullptr) GDS_delete_node(as_node(surface));
        *status = 1;
        return nullptr;
    }
    return as_node(surface);
}

node* CNS_ruled_blend(int* status, node* surface_1, node* surface_2, node* spine, double r1, double r2, double start,
                      double end, int perm, const double* tolerances, bool use_tangents)
{
    *status = 1;
    ruled_section_data data{};
    data.reversed = start > end + RES_angular();
    data.low = data.reversed ? end : start;
    data.high = data.reversed ? start : end;
    data.r[0] = r1;
    data.r[1] = r2;
    data.spine = spine;
    data.tolerance = tolerances[0];
    data.tangent = data.normal[0] = data.normal[1] = null_vector;

    const vector zero{0, 0, 0};
    data.plane = GDS_create_plane(zero, zero, DS_temporary, null_vector);
    CNS_temporary_geometry plane_guard(data.plane);
    node* const surfaces[2] = {surface_1, surface_2};
    CNS_temporary_geometry offset_guard[2];
    for (int side = 0; side < 2; ++side) {
        node* base = surfaces[side];
        double distance = data.r[side];
        char sense = '+';
        if (DS_node_type(base) == OFFSET_SURF_nt) {
            auto* offset = reinterpret_cast<OFFSET_SURF_s*>(base);
            sense = offset->sense;
            distance += offset->offset;
            base = offset->surface;
        } else {
            const int field = DS_field_offset(DS_node_type(base), "sense");
            if (field >= 0) sense = *(reinterpret_cast<const char*>(base) + field);
        }
        data.offset[side] = as_node(GDS_create_offset_surf(base, distance, sense, DS_temporary));
        offset_guard[side].reset(data.offset[side]);
    }

    int closure = 0;
    if (QCU_classify_curve(spine) == QCU_periodic) {
        cvec a{}, b{};
        const bool both = QCU_cvec_at_parm(&a, nullptr, 0, data.low, spine) <= 2 &&
                          QCU_cvec_at_parm(&b, nullptr, 0, data.high, spine) <= 2;
        closure = both && norm(a.pvec - b.pvec) <= RES_linear() ? 1 : 2;
    }

    if (data.high - data.low > RES_angular())
        return CNS_fit_ruled_surface(status, ruled_blend_section, &data, data.low, data.high, closure, perm,
                                     tolerances, use_tangents);
    node* plane = section_plane(&data, perm);
    *status = plane != nullptr ? 0 : 1;
    return plane;
}
