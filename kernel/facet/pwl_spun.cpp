// Spun surfaces, and offsets of spun surfaces, approximated by their
// profile's polyline turned about the axis: one grid row per profile point
// (in order of increasing profile parameter), at most 21 columns of turn.
//
// The profile's polyline is left to the temporary frame. When the surface
// has no x axis the profile's chords also stray off its meridian plane: the
// largest such distance is added to the bound (nothing when no chord is
// longer than the resolution, there being no meridian to stray from).
#include "kernel/facet/pwl.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "PWL";
constexpr const char* file_label = "PWL_APPROXIMATE_SURFACE";
constexpr int most_columns = 20;

double norm(vector v) { return std::sqrt(dot(v, v)); }

// The profile polyline of a spun surface over the box's u interval, with
// the facts the grid needs.
struct profile_polyline {
    pwl_approximation approximation = PWL_empty_curve_approximation();
    bool x_axis = false;
    vector centre{};
    vector axis{};
    bool reversed = false;
};

// Makes the profile polyline; `ctol_scale` and `ctol_floor` shape the
// proposed tolerance (1 and 0 for the surface itself).
bool make_profile(profile_polyline* out, SPUN_SURF_s* spun, const uvbox* box, double ctol_scale, double ctol_floor)
{
    node* profile = spun->profile;
    if (profile == nullptr) return false;
    cvec low{}, high{};
    if (QCU_cvec_at_parm(&low, nullptr, 0, box->u.low, profile) == 4 ||
        QCU_cvec_at_parm(&high, nullptr, 0, box->u.high, profile) == 4)
        return false;
    out->reversed = reinterpret_cast<LINE_s*>(profile)->sense == '-';
    const cvec& start = out->reversed ? high : low;
    const cvec& end = out->reversed ? low : high;
    double range[2] = {RES_linear(), RES_linear()};
    const double proposal = PWL_default_curve_ctol(range, &start, &end, 0);
    const double ctol = std::max(ctol_floor, ctol_scale * std::min(4.0 * proposal, range[1]));
    out->x_axis = CNS_spun_has_x_axis(spun);
    double third = 0.0;
    const double du = std::fabs(box->u.high - box->u.low);
    if (!out->x_axis) {
        if (DS_node_type(profile) == LINE_nt) third = 0.05 * du;
        else if (DS_node_type(profile) == CIRCLE_nt) third = 0.35 * reinterpret_cast<CIRCLE_s*>(profile)->radius * du;
    }
    int around = 0;
    if (QCS_surface_symmetry(&out->centre, &out->axis, &around, reinterpret_cast<node*>(spun)) != 0 ||
        vector_is_null(out->axis) || vector_is_null(out->centre)) {
        out->centre = spun->base;
        out->axis = MAT_normalise(spun->axis);
    }
    if (PWL_approximate_curve(&out->approximation, nullptr, nullptr, &start, &end, ctol, NULL_DOUBLE, third, 1) !=
        PWL_curve_made)
        return false;
    const pwl_full_polyline& p = out->approximation.curve.polyline;
    return p.parameters != nullptr && p.n >= 0;
}

// How far the chords of the points stray from the meridian half-plane of
// their middles; 0 when no chord is longer than the resolution.
double meridian_deviation(const vector* points, int n, vector centre, vector axis)
{
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        const vector m = 0.5 * (points[i] + points[i + 1]);
        const vector w = MAT_remove_component(m - centre, axis);
        if (norm(w) == 0.0) continue;
        const vector towards = cross(w, axis);
        const vector a = MAT_rotate_into_half_plane(points[i], centre, axis, towards);
        const vector b = MAT_rotate_into_half_plane(points[i + 1], centre, axis, towards);
        const double length = norm(b - a);
        if (length <= RES_linear()) continue;
        largest = std::max(largest, norm(cross((1.0 / length) * (b - a), m - a)));
    }
    return largest;
}

// The turned grid of the points (row i, increasing profile parameter) over
// the box's v interval, and its bound from the profile's `e0`.
unsigned char turn_points(pwl_approximation* record, const vector* points, const double* parameters, int n,
                          const profile_polyline& profile, const uvbox* box, double e0)
{
    const vector c = profile.centre, axis = profile.axis;
    if (!profile.x_axis) e0 += meridian_deviation(points, n, c, axis);
    double reach = 0.0;
    for (int i = 0; i <= n; ++i) reach = std::max(reach, norm(MAT_remove_component(points[i] - c, axis)));
    const double r = std::min(reach + e0, RES_size());
    const double dv = box->v.high - box->v.low;
    const double cosine = r > 0.0 ? std::clamp(1.0 - e0 / r, -1.0, 1.0) : 1.0;
    const double alpha = std::acos(cosine);
    double m_real = alpha > 0.0 ? std::floor(dv / (2.0 * alpha) + 1.0) : most_columns + 1.0;
    if (!(m_real >= 1.0)) m_real = 1.0;
    int m = m_real > most_columns ? most_columns + 1 : static_cast<int>(m_real);
    double h = dv / m;
    double e = e0;
    if (m > most_columns) {
        m = most_columns;
        h = 0.05 * dv;
        e = (1.0 - std::cos(0.025 * dv)) * r;
    }
    // One row a profile point: a grid too large to allocate is refused.
    const long long rows = static_cast<long long>(n) + 1;
    if (!PWL_grid_fits(rows, m + 1, sizeof(vector) + 2 * sizeof(double))) return 0;
    PWL_alloc_arrays(record, static_cast<int>(rows * (m + 1)), static_cast<int>((2 * rows - 2) * m));
    record->dtol = profile.x_axis ? e + e0 : 1.5 * (e + e0);
    double cosines[most_columns + 1], sines[most_columns + 1];
    for (int j = 0; j <= m; ++j) {
        const double vj = box->v.low + j * h;
        cosines[j] = std::cos(vj);
        sines[j] = std::sin(vj);
    }
    pwl_surface_tail& s = record->surface;
    const double shift = box->u.low - profile.approximation.curve.range.low;
    for (int row = 0; row <= n; ++row) {
        const int k = profile.reversed ? n - row : row;
        const vector p = points[k];
        const vector a = cross(axis, p - c);
        const vector b = cross(a, axis);
        for (int j = 0; j <= m; ++j) {
            const int index = row * (m + 1) + j;
            s.points[index] = p + (cosines[j] - 1.0) * b + sines[j] * a;
            s.u_parms[index] = parameters[k] + shift;
            s.v_parms[index] = box->v.low + j * h;
        }
    }
    PWL__grid_triangles(record, n + 1, m + 1);
    return 1;
}

bool box_has_null(const uvbox* box, const char* routine)
{
    if (box->u.low != NULL_DOUBLE && box->u.high != NULL_DOUBLE && box->v.low != NULL_DOUBLE &&
        box->v.high != NULL_DOUBLE)
        return false;
    ERR_report(module_name, file_label, routine, ERR_mild_interface, 0, "null p_range: $i X $i", box->u, box->v);
    return true;
}

}  // namespace

unsigned char triangulate_spun(pwl_approximation* record, node* surface, const uvbox* box)
{
    if (box_has_null(box, "triangulate_spun")) return 0;
    profile_polyline profile;
    if (!make_profile(&profile, reinterpret_cast<SPUN_SURF_s*>(surface), box, 1.0, 0.0)) return 0;
    const pwl_full_polyline& p = profile.approximation.curve.polyline;
    return turn_points(record, p.points, p.parameters, p.n, profile, box, profile.approximation.dtol);
}

unsigned char PWL_triangulate_offset_spun(pwl_approximation* record, node* surface, const uvbox* box)
{
    if (box_has_null(box, "triangulate_spun")) return 0;
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(offset->surface);
    profile_polyline profile;
    if (!make_profile(&profile, spun, box, 0.1, RES_linear())) return 0;
    const pwl_full_polyline& p = profile.approximation.curve.polyline;
    const int n = p.n;
    // The profile's points moved onto the offset, with their tangents.
    const long long count = static_cast<long long>(n) + 1;
    auto* moved = static_cast<hvec*>(DS_alloc(DS_block_bytes(count, sizeof(hvec)), 2, nullptr));
    const DS_block_scope moved_held(moved);
    auto* points = static_cast<vector*>(DS_alloc(DS_block_bytes(count, sizeof(vector)), 2, nullptr));
    const DS_block_scope points_held(points);
    bool all = true;
    for (int i = 0; i <= n; ++i) {
        svec at{};
        const int status = QSU_svec_at_parms(&at, nullptr, 0, 0, p.parameters[i], 0.0, surface, false, false);
        cvec c{spun->profile, p.points[i], p.parameters[i]};
        vector tangent{};
        const bool tangent_ok = QCU_tangent(&tangent, &c) == 0;
        if ((status != 0 && status != 3) || vector_is_null(at.pvec) || !tangent_ok) {
            all = false;
            continue;
        }
        moved[i] = GDS_bare_hvec(at.pvec);
        moved[i].tangent = tangent;
        points[i] = at.pvec;
    }
    if (!all) return 0;
    double e0 = profile.approximation.dtol;
    for (int i = 0; i < n; ++i) e0 = std::max(e0, 0.5 * QCU_hvec_chord_deviation(&moved[i], &moved[i + 1]));
    return turn_points(record, points, p.parameters, n, profile, box, e0);
}
