// Self-intersection of spun and offset surfaces: the tests the full surface
// checks run when their caller asks for one (a nonzero level).
//
// A spun surface meets itself when its profile, seen in the half-plane of
// the axis as (distance from the axis, height along it), crosses itself.
// The profile is marched into a polyline there; pairs of segments whose
// boxes meet and that are not certainly apart get an exact test: the other
// piece is intersected with the surface spun from one piece.
//
// An offset surface keeps the verdict of its full check in its `check`
// byte: 'V' valid, 'I' invalid, anything else untested.
//
// Invariants:
//  - a profile that cannot be marched fails with fault 1 (the spun test
//    could not be run); a discontinuity search that cannot answer fails
//    nothing, the other tests of the offset still decide;
//  - `check` is written only by a full check at a nonzero level, after the
//    node is logged for rollback when it is permanent;
//  - the polyline, the profile copies and the made surfaces are freed before
//    the test answers; a report that unwinds leaves the temporary ones to
//    the trap's frame.
#include "kernel/check/gch.h"

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "GCH";
constexpr const char* file_label = "GCH_SURFACES";

// The march of a profile: its longest step as a fraction of the modelling
// size.
constexpr double profile_step_fraction = 0.18181818181818182;

const void* address(const void* p) { return p; }

template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

bool is_null(double x) { return RES_equal_relative(x, NULL_DOUBLE); }

void store(vector* result, vector point)
{
    if (result != nullptr) *result = point;
}

// The sign of x with a dead zone of `RES_linear`.
int dead_sign(double x)
{
    if (std::fabs(x) <= RES_linear()) return 0;
    return x > 0.0 ? 1 : -1;
}

// ---------------------------------------------------------------------------
// Spun surfaces
// ---------------------------------------------------------------------------

// The profile marched into points (r, h, 0) of the axis half-plane with
// their profile parameters, in one work block, freed on every way out.
struct profile_polyline {
    profile_polyline() = default;
    profile_polyline(const profile_polyline&) = delete;
    profile_polyline& operator=(const profile_polyline&) = delete;
    ~profile_polyline() { free(); }
    void free()
    {
        if (block != nullptr) DS_free(block);
        block = nullptr;
    }
    int n = -1;  // index of the last point; -1 when the profile was not marched
    vector* points = nullptr;
    double* parameters = nullptr;
    void* block = nullptr;
};

// Marches the used piece of the profile and turns each point Q into
// (r, h, 0): h the height of Q − `base` along `axis`, r its distance from
// the axis. A march that does not reach the end of the piece gives none.
void GCH__profile_polyline(profile_polyline* out, SPUN_SURF_s* spun)
{
    cvec start{}, end{};
    CNS_spun_profile_bcurve(&start, &end, spun);
    if (start.curve == nullptr || end.curve == nullptr) return;
    MAR_result marched{};
    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, RES_size() * profile_step_fraction, 1, 0};
    static constexpr MAR_buffer_request request{0, 0, 0, {0, 0}, 1};
    double* parameters = nullptr;
    vector* points = MAR_buffer_control(&marched, &start, &end, &controls, &request, &parameters);
    out->block = points;
    if (points == nullptr || parameters == nullptr || marched.status != MAR_stopped_at_end || marched.n_steps < 1)
        return;
    for (int i = 0; i <= marched.n_steps; ++i) {
        const vector d = points[i] - spun->base;
        const double h = dot(d, spun->axis);
        const vector across = d - h * spun->axis;
        points[i] = {std::sqrt(dot(across, across)), h, 0.0};
    }
    out->n = marched.n_steps;
    out->points = points;
    out->parameters = parameters;
}

bool coincide(vector p, vector q) { return GCH__points_coincide(p, q); }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// Whether the foot c of the closest approach lies on the segment p0 p1,
// judged along the coordinate in which the segment extends more.
bool within_segment(vector c, vector p0, vector p1)
{
    const vector d = p1 - p0;
    const bool along_x = std::fabs(d.x) > std::fabs(d.y);
    const double a = along_x ? p0.x : p0.y, b = along_x ? p1.x : p1.y, x = along_x ? c.x : c.y;
    return x >= std::min(a, b) && x <= std::max(a, b);
}

bool boxes_meet(vector a0, vector a1, vector b0, vector b1)
{
    return std::max(a0.x, a1.x) >= std::min(b0.x, b1.x) && std::max(b0.x, b1.x) >= std::min(a0.x, a1.x) &&
           std::max(a0.y, a1.y) >= std::min(b0.y, b1.y) && std::max(b0.y, b1.y) >= std::min(a0.y, a1.y);
}

// Whether a point of a made surface lies within the bounded ends of its
// parameter space. A u outside answers no; a v outside is unexpected and
// reported (class 2) as well.
bool soln_in_range(svec* at)
{
    if (QSU_parameterise_svec(at) == 2) return true;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, at->surface);
    if ((space.u_start == QSU_bounded && dead_sign(at->u - space.u.low) == -1) ||
        (space.u_end == QSU_bounded && dead_sign(at->u - space.u.high) == 1))
        return false;
    if ((space.v_start == QSU_bounded && dead_sign(at->v - space.v.low) == -1) ||
        (space.v_end == QSU_bounded && dead_sign(at->v - space.v.high) == 1)) {
        ERR_report(module_name, file_label, "soln_in_range", ERR_mild_internal, 0,
                   "Unexpected solution out of range in v");
        return false;
    }
    return true;
}

// The exact test of a pair in doubt: the piece of the profile from tb0 to
// tb1 meets the surface spun from the piece from ta0 to ta1. Works on
// temporary copies of the profile, which are deleted with the made surface.
bool GCH__pieces_intersect(double ta0, double ta1, double tb0, double tb1, SPUN_SURF_s* spun)
{
    node* first_copy = GDS_copy_with_dependents(spun->profile, DS_temporary);
    node* second_copy = GDS_copy_with_dependents(spun->profile, DS_temporary);
    node* made = nullptr;
    const auto crossing = [&] {
        if (first_copy == nullptr || second_copy == nullptr) return false;
        cvec b0{}, b1{}, a0{}, a1{};
        if (QCU_cvec_at_parm(&b0, nullptr, 0, tb0, first_copy) != 0 ||
            QCU_cvec_at_parm(&b1, nullptr, 0, tb1, first_copy) != 0 ||
            QCU_cvec_at_parm(&a0, nullptr, 0, ta0, second_copy) != 0 ||
            QCU_cvec_at_parm(&a1, nullptr, 0, ta1, second_copy) != 0)
            return false;
        if (CNS_spun_surface(&made, &a0, &a1, spun->base, spun->axis, 0.0, 1.0, CNS_spun_b_surface, false,
                             DS_temporary) != 6 ||
            made == nullptr || DS_node_type(made) == SPUN_SURF_nt)
            return false;
        ICS_results hits{};
        if (ICS_intersect(&hits, &b0, &b1, made, null_box, 0, 2, nullptr, nullptr, 1, nullptr) != ICS_intersections)
            return false;
        for (ICS_results* hit = &hits; hit != nullptr; hit = hit->next)
            if (hit->svec != nullptr && soln_in_range(hit->svec)) return true;
        return false;
    };
    const bool found = crossing();
    if (made != nullptr) GDS_delete_node(made);
    if (second_copy != nullptr) GDS_delete_node(second_copy);
    if (first_copy != nullptr) GDS_delete_node(first_copy);
    return found;
}

// ---------------------------------------------------------------------------
// Offset surfaces
// ---------------------------------------------------------------------------

// Whether the value lies at or beyond either end of the range: a crease
// where a face of the offset ends does not fold the offset inside it.
bool at_an_end(double value, interval range)
{
    const double eps = RES_angular();
    return value <= range.low + eps || value >= range.high - eps;
}

bool inside(double value, interval range)
{
    const double eps = RES_angular();
    return value > range.low + eps && value < range.high - eps;
}

// The knots of one direction of a B-surface that bound its inner spans:
// `first` one past the start of the valid range, `last` one before its end.
// False when the counts do not fit the knot arrays.
bool inner_knots(int* first, int* last, const NURBS_SURF_s* nurbs, bool in_u)
{
    const KNOT_SET_s* knots = in_u ? nurbs->u_knots : nurbs->v_knots;
    const KNOT_MULT_s* mults = in_u ? nurbs->u_knot_mult : nurbs->v_knot_mult;
    const int n = in_u ? nurbs->n_u_knots : nurbs->n_v_knots;
    const int degree = in_u ? nurbs->u_degree : nurbs->v_degree;
    if (knots == nullptr || mults == nullptr || n < 1 || n > DS_variable_length(knots) ||
        n > DS_variable_length(mults))
        return false;
    *first = BGE_knot_index_from_start(degree + 1, n, mults->mult) + 1;
    *last = BGE_knot_index_from_end(degree + 1, n, mults->mult) - 1;
    return true;
}

// The B-surface's derivatives do not degenerate where its inner knots cross
// inside the offset's range.
bool knot_corners_regular(B_SURFACE_s* under, interval u_range, interval v_range)
{
    const NURBS_SURF_s* nurbs = under->nurbs;
    if (nurbs == nullptr || nurbs->u_periodic || nurbs->v_periodic) return true;
    int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    if (!inner_knots(&i0, &i1, nurbs, true) || !inner_knots(&j0, &j1, nurbs, false)) return false;
    if (i1 <= i0 || j1 <= j0) return true;
    const double eps_squared = RES_angular_squared();
    for (const int i : {i0, i1})
        for (const int j : {j0, j1}) {
            const double u = nurbs->u_knots->knots[i], v = nurbs->v_knots->knots[j];
            if (!inside(u, u_range) || !inside(v, v_range)) continue;
            svec at{};
            vector derivatives[4];
            const int status = QSU_svec_at_parms(&at, derivatives, 1, 1, u, v, reinterpret_cast<node*>(under),
                                                 false, false);
            if (status != 0) continue;
            const vector su = MAT_snap_small_components(derivatives[1]);
            const vector sv = MAT_snap_small_components(derivatives[2]);
            const vector normal = cross(su, sv);
            if (dot(normal, normal) <= dot(su, su) * dot(sv, sv) * eps_squared) return false;
        }
    return true;
}

// No sample of the offset of a CPS lies closer to the CPS, on the offset's
// side, than the offset; the first that does is stored in `result`.
bool GCH__cps_offset_samples(vector* result, OFFSET_SURF_s* offset)
{
    node* cps = offset->surface;
    const BEZIER_SURF_s* bezier = as<CPS_s>(cps)->bezier;
    if (bezier == nullptr || bezier->u_order < 1 || bezier->v_order < 1) return true;
    const int u_order = bezier->u_order, v_order = bezier->v_order;
    const int u_samples = u_order * bezier->col_count, v_samples = v_order * bezier->row_count;
    const int side = dead_sign(offset->offset);
    for (int i = 0; i <= u_samples; ++i)
        for (int j = 0; j <= v_samples; ++j) {
            svec at{};
            const int status = QSU_svec_at_parms(&at, nullptr, 0, 0, static_cast<double>(i) / u_order,
                                                 static_cast<double>(j) / v_order,
                                                 reinterpret_cast<node*>(offset), false, false);
            if (status == 1 || status == 2 || vector_is_null(at.pvec)) continue;
            char exact = 0;
            double d = 0.0;
            if (QSU_distance(&exact, &d, nullptr, nullptr, cps, at.pvec, 0, NULL_DOUBLE) == 3) continue;
            if (dead_sign(d) == side && std::fabs(d - offset->offset) > RES_linear()) {
                store(result, at.pvec);
                return false;
            }
        }
    return true;
}

void write_verdict(OFFSET_SURF_s* offset, char verdict)
{
    node* n = reinterpret_cast<node*>(offset);
    if (DS_node_permanence(n) == DS_permanent) DS_log_if_old(n);
    offset->check = verdict;
}

// A radius that is null (the surface does not bend on that side) or zero.
bool collapsed_or_flat(double radius) { return is_null(radius) || std::fabs(radius) <= RES_relative; }

}  // namespace

bool GCH__segments_apart(vector* out, vector a0, vector a1, vector b0, vector b1)
{
    *out = null_vector;
    if (length_of(a1 - a0) <= RES_linear() || length_of(b1 - b0) <= RES_linear()) return false;
    const vector ua = MAT_normalise(a1 - a0), ub = MAT_normalise(b1 - b0);
    vector ca{}, cb{};
    if (MAT_closest_points_on_lines(ca, cb, a0, ua, b0, ub)) {
        if (within_segment(ca, a0, a1) || within_segment(cb, b0, b1)) {
            *out = ca;
            return false;
        }
    } else if (coincide(ca, cb)) {
        *out = ca;
        return false;
    }
    if (coincide(a0, MAT_project_point_on_line(a0, b0, ub))) return false;
    if (coincide(b0, MAT_project_point_on_line(b0, a0, ua))) return false;
    return true;
}

bool GCH__spun_self_intersection(vector* result, node* surface)
{
    auto* spun = as<SPUN_SURF_s>(surface);
    profile_polyline line;
    GCH__profile_polyline(&line, spun);
    if (line.n < 0) {
        ERR_report(module_name, file_label, "GCH__spun_self_intersection", ERR_warning, 0,
                   "Profile of $node not marched: self-intersection not tested", address(surface));
        GCH__report(1, "Profile of $node not marched: self-intersection not tested", address(surface));
        return false;
    }
    const int n = line.n;
    const vector* p = line.points;
    const double* t = line.parameters;
    const int last = coincide(p[0], p[n]) ? n - 1 : n;

    // Segment a against segment b (a < b): true when they cross.
    vector near = null_vector;
    int crossing_a = -1;
    const auto cross_at = [&](int a, int b) {
        if (!boxes_meet(p[a], p[a + 1], p[b], p[b + 1])) return false;
        vector out{};
        if (GCH__segments_apart(&out, p[a], p[a + 1], p[b], p[b + 1])) return false;
        if (!GCH__pieces_intersect(t[a], t[a + 1], t[b], t[b + 1], spun)) return false;
        near = out;
        crossing_a = a;
        return true;
    };
    bool crossed = false;
    for (int k = 2; k <= last - 1 && !crossed; ++k) crossed = cross_at(0, k);
    for (int i = 1; i <= n - 1 && !crossed; ++i)
        for (int j = i + 2; j <= n - 1 && !crossed; ++j) crossed = cross_at(i, j);
    if (!crossed) return true;

    // Where the segments came close, or else the middle of the first one,
    // turned back from the half-plane into space.
    if (vector_is_null(near)) near = 0.5 * (p[crossing_a] + p[crossing_a + 1]);
    store(result, spun->base + near.y * spun->axis + near.x * MAT_perpendicular(spun->axis));
    line.free();
    GCH__report(129, "Surface is self intersecting: $node", address(surface));
    return false;
}

GCH_smoothness GCH__offset_smooth(node* surface)
{
    // An offset of an offset has the creases of the surface at the bottom
    // of the chain, at the same parameters (folds are the radii test's):
    // that surface is searched. A chain deeper than the receive allows is
    // left untested.
    // A search that cannot answer (pipes, PE surfaces, CPS, a chain deeper
    // than the receive allows) fails nothing: the knot test still runs.
    node* under = as<OFFSET_SURF_s>(surface)->surface;
    bool searchable = true;
    for (int depth = 1; under != nullptr && DS_node_type(under) == OFFSET_SURF_nt; ++depth) {
        if (depth >= CNS_offset_nesting_limit) {
            searchable = false;
            break;
        }
        under = as<OFFSET_SURF_s>(under)->surface;
    }
    QSU_p_space_class space{};
    QSU_classify_extended_p_space(&space, surface);
    QSU_discontinuity_list creases{};
    if (!searchable || QSU_reg_discontinuities(&creases, under, 0, 1, space.u, space.v, 1.0, 0) != 0) {
        QSU_free_discontinuities(creases);
        creases = {};
    }
    bool smooth = true;
    int walked = 0;
    for (const QSU_discontinuity_t* line = creases.head; line != nullptr && walked < creases.count && smooth;
         line = line->next, ++walked)
        smooth = line->direction == 1 ? at_an_end(line->start_u, space.u) : at_an_end(line->start_v, space.v);
    QSU_free_discontinuities(creases);
    if (!smooth) return GCH_smoothness::creased;
    if (DS_node_type(under) == B_SURFACE_nt && !knot_corners_regular(as<B_SURFACE_s>(under), space.u, space.v))
        return GCH_smoothness::creased;
    return GCH_smoothness::smooth;
}

bool GCH__full_offset_surf(vector* result, node* surface, int level)
{
    auto* offset = surface != nullptr && DS_node_type(surface) == OFFSET_SURF_nt ? as<OFFSET_SURF_s>(surface) : nullptr;
    // The verdict 'I' says the offset is invalid but not why: at level 0
    // it answers at once; at a level that looks at the radii the check runs
    // again, so that a folded offset is named self-intersecting (129) as it
    // was the first time. The verdict is never overturned: when the new run
    // finds nothing, the offset is still invalid.
    const bool known_invalid = offset != nullptr && offset->check == 'I';
    if (known_invalid && level == 0) {
        GCH__report(121, "Invalid offset surface: $node", address(surface));
        return false;
    }
    if (offset != nullptr && offset->check == 'V') return true;

    const auto invalid = [&] {
        if (level != 0 && offset != nullptr) write_verdict(offset, 'I');
        GCH__report(121, "Invalid offset surface: $node", address(surface));
        return false;
    };
    if (!GCH__offset_surf(surface)) return invalid();
    switch (GCH__offset_smooth(surface)) {
    case GCH_smoothness::smooth: break;
    case GCH_smoothness::creased: return invalid();
    }
    if (level == 0) return true;

    const QSU_min_radii_t radii = QSU_min_radii(surface, 0, nullptr, 0);
    const double r1 = radii.concave_radius, r2 = radii.convex_radius;
    // Radii that are all zero: the minimum radii could not be found, or the
    // offset collapses wherever it bends.
    if (collapsed_or_flat(r1) && collapsed_or_flat(r2) && !(is_null(r1) && is_null(r2))) return invalid();
    bool self_intersecting = false;
    if (!is_null(r1) && r1 < -RES_linear()) {
        store(result, radii.concave_pvec);
        self_intersecting = true;
    }
    if (!is_null(r2) && r2 < -RES_linear()) {
        store(result, radii.convex_pvec);
        self_intersecting = true;
    }
    // The samples of an offset of a CPS run even after a folded radius; a
    // failing sample's point is the one left in the result vector.
    if (DS_node_type(offset->surface) == CPS_nt && !GCH__cps_offset_samples(result, offset))
        self_intersecting = true;
    if (!self_intersecting) {
        if (known_invalid) return invalid();
        write_verdict(offset, 'V');
        return true;
    }
    write_verdict(offset, 'I');
    GCH__report(129, "Self intersecting offset surface: $node", address(surface));
    return false;
}
