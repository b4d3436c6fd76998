// Blend checks: the rolling-ball blended edge (its type, sides, ranges,
// spine on the offset sides and limits), its self-intersection search over
// the faces that carry it (the section of the blend at chart points and
// face ends of its spine, and the curvature of a B-surface under each
// boundary of the blend), and the blend bound.
//
// Invariants:
//  - a check answers true when the blend passes; otherwise it reports its
//    steps' faults first and its own last;
//  - blend guards 1 and 10 of the thread are held only while the spine test
//    makes offsets and tests coincidence, and are clear on every way out;
//  - offsets made here are temporary and deleted before the spine test
//    returns; hvec lists of a boundary walk longer than ten live in work
//    memory freed on every way out;
//  - walks over received rings (faces on the surface, loops, halfedges) are
//    bounded by a visited set, so a ring that never closes ends the walk;
//  - a search never says "free" of what it did not search: a blend on no
//    face, a face without a parameter box or a section that could not be
//    evaluated leaves the search untested, which the full check reports as
//    fault 1.
#include "kernel/check/gch.h"

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

namespace {

constexpr const char* module_name = "GCH";
constexpr const char* file_label = "GCH_BLENDS";

// Blend guards of the check control: the spine test passes at once while
// either is set on the thread.
constexpr int blend_guard = 1;
constexpr int blend_guard_nested = 10;

// Up to this many hvecs of a boundary walk are held in the frame.
constexpr int local_hvecs = 10;

const void* address(const void* p) { return p; }

template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

node* as_node(void* p) { return static_cast<node*>(p); }

int type_of(const void* n) { return n == nullptr ? 0 : DS_node_type(n); }

bool is_null(double x) { return RES_equal_relative(x, NULL_DOUBLE); }

void mild(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
}

char sense_of(node* surface)
{
    switch (type_of(surface)) {
    case CYLINDER_nt: return as<CYLINDER_s>(surface)->sense;
    case TORUS_nt: return as<TORUS_s>(surface)->sense;
    case BLENDED_EDGE_nt: return as<BLENDED_EDGE_s>(surface)->sense;
    default: return '+';
    }
}

// The radius of a side surface for its offset: a cylinder's radius, the
// magnitude of a torus's minor radius or of a blended edge's first range;
// null for other surfaces.
double side_radius(node* surface)
{
    switch (type_of(surface)) {
    case CYLINDER_nt: return as<CYLINDER_s>(surface)->radius;
    case TORUS_nt: return std::fabs(as<TORUS_s>(surface)->minor_radius);
    case BLENDED_EDGE_nt: return std::fabs(as<BLENDED_EDGE_s>(surface)->range[0]);
    default: return NULL_DOUBLE;
    }
}

// The distance side i is offset by for the ball centre: its range, or,
// when the offset of a circular side passes through its axis, the distance
// from the far side of the axis.
double offset_distance(const BLENDED_EDGE_s* blend, int i)
{
    const double range = blend->range[i];
    double rho = side_radius(blend->surface[i]);
    if (is_null(rho) || !(std::fabs(rho) > RES_linear())) return range;
    if (sense_of(blend->surface[i]) == '-') rho = -rho;
    const double h = range / rho + 1.0;
    if (std::fabs(h) > RES_linear() && h < 0.0) return -range - 2.0 * rho;
    return range;
}

// How the spine lies on one offset side.
enum class on_offset { lies, off, untold };

on_offset spine_on_offset_side(const BLENDED_EDGE_s* blend, int i)
{
    node* side = blend->surface[i];
    const double d = offset_distance(blend, i);
    node* offset = nullptr;
    if (CNS_offset_surface(&offset, side, d, DS_temporary, 0, 0) != CNS_offset_done || offset == nullptr)
        return on_offset::off;
    unsigned char partial = 0;
    const int coincidence = COI_curve_surface(&partial, blend->spine, offset, false);
    // A negligible distance gives the side itself, which is not ours.
    if (std::fabs(d) > RES_linear() && offset != side) GDS_delete_node(offset);
    if (coincidence == 0) return on_offset::lies;
    return coincidence == 2 ? on_offset::untold : on_offset::off;
}

// A limit: a LIMIT node whose hvec lies on the spine with its surface
// parameters and tangent null.
bool check_limit(node* limit, node* spine)
{
    bool valid = type_of(limit) == LIMIT_nt && DS_variable_length(limit) >= 1;
    if (valid) {
        const hvec& h = GDS_hvecs(as<LIMIT_s>(limit)->hvec)[0];
        valid = GCH_check_pvec_on_curve(h.pvec, spine) && is_null(h.u[0]) && is_null(h.v[0]) && is_null(h.u[1]) &&
                is_null(h.v[1]) && is_null(h.tangent.x);
    }
    if (!valid) mild("check_limit", "Invalid limit");
    return valid;
}

// ---------------------------------------------------------------------------
// Self-intersection search
// ---------------------------------------------------------------------------

// The state of one search: where a fault lies, and whether some part could
// not be searched.
struct search {
    node* blend;
    vector* result;
    bool found = false;
    bool untested = false;
};

// The section test of the blend at spine parameter t (chart index or the
// null integer): a fold is a finding, a section not evaluated untested.
void section_test(search& s, double t, int index)
{
    if (s.found) return;
    vector fold = null_vector;
    const int answer = QSU_blend_fold_check(&fold, s.blend, t, index, false, NULL_DOUBLE, NULL_DOUBLE);
    if (answer == 0) {
        s.found = true;
        *s.result = fold;
    } else if (answer != 1) {
        s.untested = true;
    }
}

// Section tests at the chart points of an intersection spine inside the
// face's u range, and at its ends where they lie between chart points.
void intersection_sections(search& s, INTERSECTION_s* spine, interval u)
{
    CHART_s* chart = QCU_ensure_chart(spine);
    if (chart == nullptr) {
        s.untested = true;
        return;
    }
    const int n = std::min(QCU_chart_count(chart), DS_variable_length(chart));
    if (n < 1) {
        s.untested = true;
        return;
    }
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, as_node(spine));
    const bool periodic = space.start == QCU_periodic && !is_null(space.range.low) && !is_null(space.range.high);
    const double period = periodic ? space.range.high - space.range.low : 0.0;
    const bool wraps = periodic && u.high > space.range.high;

    double beyond = 0.0;
    int first = QCU_chart_parameter_to_index(&beyond, u.low, chart);
    bool test_low = false;
    if (beyond > RES_linear()) {
        ++first;
        test_low = true;
    }
    // The high end is tested whenever it lies past its chart point, even
    // within the linear resolution of it (unlike the low end).
    int last = QCU_chart_parameter_to_index(&beyond, wraps ? u.high - period : u.high, chart);
    const bool test_high = beyond > 0.0 && last < n - 1;
    // On a periodic chart hvec n - 1 is hvec 0 again: index k beyond it
    // stands for k - n + 1.
    if (wraps) last += n - 1;
    first = std::max(first, 0);
    last = std::min(last, 2 * (n - 1));
    for (int k = first; k <= last && !s.found; ++k) {
        const int index = k > n - 1 ? k - n + 1 : k;
        section_test(s, QCU_chart_index_to_parameter(index, chart), index);
    }
    if (test_low) section_test(s, u.low, NULL_INT);
    if (test_high) section_test(s, u.high, NULL_INT);
}

// Whether x lies in the interval, within the angular precision.
bool contains(interval u, double x) { return x >= u.low - RES_angular() && x <= u.high + RES_angular(); }

void circle_sections(search& s, interval u)
{
    constexpr double pi = std::numbers::pi;
    if (contains(u, 0.0) || contains(u, 2.0 * pi)) section_test(s, 0.0, NULL_INT);
    if (contains(u, pi) || contains(u, 3.0 * pi)) section_test(s, pi, NULL_INT);
    section_test(s, u.low, NULL_INT);
    section_test(s, u.high, NULL_INT);
}

// The minimum radii of curvature of S between two hvecs of a boundary,
// against the ball radius x: false with the point where S curves tighter
// than the ball on the side it rolls on.
bool underlying_surface_check(search& s, const hvec& a, const hvec& b, node* surface, int side, double x,
                              const QSU_p_space_class& space)
{
    svec at_a{surface, a.pvec, a.u[side], a.v[side]};
    svec at_b{surface, b.pvec, b.u[side], b.v[side]};
    if (QSU_parameterise_svec(&at_a) != 0 || QSU_parameterise_svec(&at_b) != 0) {
        mild("underlying_surface_check", "Failed to parameterise svecs");
        return false;
    }
    const auto period = [](bool periodic, interval range) {
        return periodic && !is_null(range.low) && !is_null(range.high) ? range.high - range.low : NULL_DOUBLE;
    };
    const interval u = GCH_parameter_span(at_a.u, at_b.u, period(space.u_start == QSU_periodic, space.u));
    const interval v = GCH_parameter_span(at_a.v, at_b.v, period(space.v_start == QSU_periodic, space.v));
    QSU_min_radii_t radii{};
    if (QSU_reg_min_radii(&radii, nullptr, surface, u, v, false) != 0) {
        // Radii that could not be found are no finding.
        s.untested = true;
        return true;
    }
    const double linear = RES_linear();
    if (x > 0.0) {
        if (!is_null(radii.concave_radius) && radii.concave_radius < x - linear) {
            *s.result = radii.concave_pvec;
            return false;
        }
    } else if (!is_null(radii.convex_radius) && radii.convex_radius + x < -linear) {
        *s.result = radii.convex_pvec;
        return false;
    }
    return true;
}

// The hvec of a piece end: the chart hvec at its index, unless the end lies
// beyond that hvec, when the end itself (its point and parameter).
hvec end_hvec(const cvec& end, CHART_s* chart, int index, bool beyond)
{
    if (beyond) {
        hvec h{end.pvec, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, null_vector, end.t};
        return h;
    }
    return GDS_hvecs(chart->hvec)[index];
}

// The boundary piece from `first` to `last` along the curve, in hvecs,
// each consecutive pair tested on the B-surface S.
bool blend_boundary_walk(search& s, const cvec& first, const cvec& last, node* surface, int side, double x)
{
    auto* curve = as<INTERSECTION_s>(first.curve);
    CHART_s* chart = QCU_ensure_chart(curve);
    if (chart == nullptr) {
        s.untested = true;
        return true;
    }
    const int n = std::min(QCU_chart_count(chart), DS_variable_length(chart));
    if (n < 1) {
        s.untested = true;
        return true;
    }
    double offset_first = 0.0, offset_last = 0.0;
    const int i_first = std::clamp(QCU_chart_parameter_to_index(&offset_first, first.t, chart), 0, n - 1);
    const int i_last = std::clamp(QCU_chart_parameter_to_index(&offset_last, last.t, chart), 0, n - 1);
    const bool first_beyond = offset_first > RES_linear();
    const bool last_beyond = offset_last > RES_linear();
    int stop = last_beyond ? i_last : i_last - 1;
    if (last.t < first.t) stop += n;  // one more turn round the chart
    const int between = std::max(0, stop - i_first);

    DS_scratch_array<hvec, local_hvecs> list(between + 2);
    list.add(end_hvec(first, chart, i_first, first_beyond));
    for (int k = i_first + 1; k <= stop; ++k) list.add(GDS_hvecs(chart->hvec)[k % n]);
    list.add(end_hvec(last, chart, i_last, last_beyond));

    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const hvec* h = list.data();
    for (int k = 0; k + 1 < list.size(); ++k) {
        if (underlying_surface_check(s, h[k], h[k + 1], surface, side, x, space)) continue;
        if (!vector_is_null(*s.result)) {
            cvec relaxed{};
            int code = 0;
            if (REL_to_bounded_curve(&relaxed, &code, &first, &last, *s.result, 0, nullptr)) *s.result = relaxed.pvec;
        }
        return false;
    }
    return true;
}

// A piece of the blend's boundary: an intersection of a blend bound with a
// B-surface S is walked against the blend's radius on S's side.
bool blend_boundary_piece(search& s, const cvec& start, const cvec& end)
{
    auto* curve = as<INTERSECTION_s>(start.curve);
    const bool bound_first = type_of(curve->surface[0]) == BLEND_BOUND_nt;
    auto* bound = as<BLEND_BOUND_s>(curve->surface[bound_first ? 0 : 1]);
    node* other = curve->surface[bound_first ? 1 : 0];
    if (type_of(other) != B_SURFACE_nt) return true;
    if (type_of(bound->blend) != BLENDED_EDGE_nt) return true;
    const auto* blend = as<BLENDED_EDGE_s>(bound->blend);
    const double radius = other == blend->surface[0] ? blend->range[0] : blend->range[1];
    const int side = bound_first ? 1 : 0;
    const bool forward = curve->sense != '-';
    return blend_boundary_walk(s, forward ? start : end, forward ? end : start, other, side, radius);
}

// The boundary pieces of one face: each halfedge whose curve is an
// intersection with a blend bound.
void face_boundaries(search& s, FACE_s* face)
{
    std::unordered_set<const void*> seen;
    for (LOOP_s* loop = face->loop; loop != nullptr && !s.found && seen.insert(loop).second; loop = loop->next) {
        for (HALFEDGE_s* he = loop->halfedge; he != nullptr && !s.found && seen.insert(he).second; he = he->forward) {
            bool sense = true;
            cvec start{}, end{};
            QTP_bcurve_of_halfedge(&sense, &start, &end, he, true);
            node* curve = start.curve;
            if (type_of(curve) != INTERSECTION_nt) continue;
            const auto* c = as<INTERSECTION_s>(curve);
            if (type_of(c->surface[0]) != BLEND_BOUND_nt && type_of(c->surface[1]) != BLEND_BOUND_nt) continue;
            if (!blend_boundary_piece(s, start, end)) s.found = true;
        }
    }
}

void search_face(search& s, FACE_s* face)
{
    const auto* blend = as<BLENDED_EDGE_s>(s.blend);
    interval u{}, v{};
    if (QTP_parameter_box(&u, &v, as_node(face), 0, nullptr) != 1) {
        s.untested = true;
    } else if (blend->spine != nullptr) {
        switch (type_of(blend->spine)) {
        case INTERSECTION_nt: intersection_sections(s, as<INTERSECTION_s>(blend->spine), u); break;
        case CIRCLE_nt: circle_sections(s, u); break;
        default: break;
        }
    }
    if (!s.found) face_boundaries(s, face);
}

}  // namespace

bool GCH_check_blend_ranges(double r0, double r1)
{
    if (std::fabs(std::fabs(r0) - std::fabs(r1)) <= RES_linear()) return true;
    GCH__report(94, "Blend ranges dont match $f $f", r0, r1);
    return false;
}

bool GCH_check_blend_spine(node* surface)
{
    const auto* blend = as<BLENDED_EDGE_s>(surface);
    if (blend->spine == nullptr) {
        GCH__report(98, "blended edge with no spine;- $node", address(surface));
        return false;
    }
    if (GCH_guard_is_set(blend_guard) || GCH_guard_is_set(blend_guard_nested)) return true;
    if (type_of(blend->spine) == INTERSECTION_nt) return true;
    on_offset lies = on_offset::lies;
    {
        GCH_guard_scope held(blend_guard);
        GCH_guard_scope held_nested(blend_guard_nested);
        for (int i = 0; i < 2 && lies == on_offset::lies; ++i) lies = spine_on_offset_side(blend, i);
    }
    if (lies == on_offset::lies) return true;
    if (lies == on_offset::untold)
        GCH__report(1, "Spine of $node not tested on its offset surfaces", address(surface));
    else
        GCH__report(98, "Spine does not lie on offset surface $node", address(blend->spine));
    return false;
}

bool GCH__blend_limits(node* surface)
{
    const auto* blend = as<BLENDED_EDGE_s>(surface);
    node* start = as_node(blend->start);
    node* end = as_node(blend->end);
    if (start == nullptr && end == nullptr) return true;
    if (end == nullptr) {
        mild("GCH__blend_limits", "1st limit is set but 2nd limit is null.");
        return false;
    }
    if (start == nullptr) {
        mild("GCH__blend_limits", "2nd limit set whereas 1st is n't");
        return false;
    }
    return check_limit(start, blend->spine) && check_limit(end, blend->spine);
}

bool GCH_check_blended_edge(node* surface)
{
    bool valid = GCH_check_node_type(surface, BLENDED_EDGE_nt);
    if (valid) {
        const auto* blend = as<BLENDED_EDGE_s>(surface);
        valid = GCH_check_node_type(blend->surface[0], SURFACE_cl) &&
                GCH_check_node_type(blend->surface[1], SURFACE_cl) && GCH_check_sense(blend->sense) &&
                GCH_check_blend_ranges(std::fabs(blend->range[0]), std::fabs(blend->range[1])) &&
                GCH_check_blend_spine(surface) && GCH__blend_limits(surface);
    }
    if (valid) return true;
    GCH__report(117, "Invalid blended_edge: $node", address(surface));
    return false;
}

bool GCH_blend_self_intersection(vector* result, bool* untested, node* surface)
{
    vector scratch = null_vector;
    search s{surface, result != nullptr ? result : &scratch};
    *s.result = null_vector;
    node* owner = type_of(surface) == BLENDED_EDGE_nt ? as<BLENDED_EDGE_s>(surface)->owner : nullptr;
    if (type_of(owner) != FACE_nt) {
        s.untested = true;
    } else {
        auto* first = as<FACE_s>(owner);
        std::unordered_set<const FACE_s*> visited;
        for (FACE_s* face = first; face != nullptr && !s.found && visited.insert(face).second;
             face = face->next_on_surface)
            search_face(s, face);
    }
    if (untested != nullptr) *untested = !s.found && s.untested;
    return !s.found && !s.untested;
}

bool GCH_full_check_blended_edge(vector* result, node* surface, int full)
{
    vector scratch = null_vector;
    vector& out = result != nullptr ? *result : scratch;
    out = null_vector;
    const bool basic = GCH_check_blended_edge(surface);
    if (!full) return basic;
    bool untested = false;
    if (GCH_blend_self_intersection(&out, &untested, surface)) return basic;
    if (!untested) {
        GCH__report(129, "Self Intersecting Blended Edge: $node", address(surface));
    } else if (basic) {
        GCH__report(1, "Self-intersection of blended edge $node not searched", address(surface));
    }
    return false;
}

interval GCH_parameter_span(double a, double b, double period)
{
    if (is_null(period)) return {std::min(a, b), std::max(a, b)};
    const double d = b - a;
    if (d > 0.0) return period - d < d ? interval{b, a + period} : interval{a, b};
    return -d > d + period ? interval{a, b + period} : interval{b, a};
}

bool GCH_check_blend_bound(node* surface)
{
    bool valid = GCH_check_node_type(surface, BLEND_BOUND_nt);
    if (valid) {
        const auto* bound = as<BLEND_BOUND_s>(surface);
        valid = GCH_check_node_type(bound->blend, SURFACE_cl) && GCH_check_sense(bound->sense) &&
                GCH_check_node_type(bound->blend, BLENDED_EDGE_nt) && (bound->boundary == 0 || bound->boundary == 1);
    }
    if (valid) return true;
    GCH__report(120, "Invalid blend_bound: $node", address(surface));
    return false;
}
