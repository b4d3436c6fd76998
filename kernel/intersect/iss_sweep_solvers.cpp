// The solvers of the special step for surfaces that share an extrusion
// direction or an axis of revolution, and for a planar surface against a
// sphere. Both extrusions along one direction meet in lines along it, both
// revolutions about one axis in circles about it: a profile curve of one
// surface (S) is cut with the other (T, or a simpler form put in its
// place), and every crossing becomes a line or a circle (a point on the
// axis).
//
// Invariants: forms, profile curves and crossings live in a temporary
// frame that is cleared before any result is made; result lines and
// circles follow the request's storage; the code-only byte of the outcome
// is set only while the pieces go straight to the results, and is cleared
// on failure.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"

#include <cmath>
#include <numbers>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_SWEEP_SOLVERS";
constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr int given_point_kind = 14;

int type_of(node* n) { return n == nullptr ? -1 : DS_node_type(n); }

bool is_analytic_node(node* n)
{
    const int t = type_of(n);
    return t == PLANE_nt || t == CYLINDER_nt || t == CONE_nt || t == SPHERE_nt || t == TORUS_nt;
}

// Offsets answer for their base surface's kind.
node* base_of(node* surface)
{
    for (int depth = 0; depth < 8 && type_of(surface) == OFFSET_SURF_nt; ++depth)
        surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    return surface;
}

bool is_set(double x) { return x != NULL_DOUBLE; }

vector unit(vector v)
{
    const double length = std::sqrt(dot(v, v));
    return length > 0.0 ? (1.0 / length) * v : v;
}

// How a surface's profile can be taken.
struct profile_record {
    bool usable;
    bool closed;
    bool profile_u;  // the profiles are the curves of constant u
    interval profile_range;
    interval sweep_range;
};

profile_record make_record(ISS_stack* stack, node* surface, const ISS1_surface_shape& shape, bool revolution)
{
    profile_record r{};
    const int kind = revolution ? shape.symmetry_kind : shape.linearity_kind;
    r.usable = !shape.planar && (kind == 0 || kind == 1) && !(revolution && shape.point_symmetric);
    r.profile_u = kind == 0;
    interval u{}, v{};
    ISS2_surface_ranges(&u, &v, stack, surface);
    r.profile_range = r.profile_u ? v : u;
    r.sweep_range = r.profile_u ? u : v;
    if (!revolution) {
        const double far = RES_ten_size();
        if (!is_set(r.sweep_range.low)) r.sweep_range.low = -far;
        if (!is_set(r.sweep_range.high)) r.sweep_range.high = far;
    }
    if (type_of(base_of(surface)) == B_SURFACE_nt) {
        r.closed = false;
        if (r.usable) {
            QSU_p_space_class space{};
            QSU_classify_p_space(&space, surface);
            const int start = r.profile_u ? space.u_start : space.v_start;
            const int end = r.profile_u ? space.u_end : space.v_end;
            r.closed = start == QSU_unbounded && end == QSU_unbounded;
        }
    } else {
        r.closed = true;
    }
    return r;
}

// A point of the surface in the middle of its working ranges (v = 0 for a
// swept or spun surface whose v range holds 0), any point when a range end
// is null.
bool representative_svec(svec* out, ISS_stack* stack, node* surface)
{
    interval u{}, v{};
    ISS2_surface_ranges(&u, &v, stack, surface);
    if (!is_set(u.low) || !is_set(u.high) || !is_set(v.low) || !is_set(v.high)) return QSU_any_svec(out, surface) == 0;
    const double mid_u = 0.5 * (u.low + u.high);
    double mid_v = 0.5 * (v.low + v.high);
    const int t = type_of(surface);
    if ((t == SWEPT_SURF_nt || t == SPUN_SURF_nt) && v.low - RES_angular() <= 0.0 && 0.0 <= v.high + RES_angular())
        mid_v = 0.0;
    return QSU_svec_at_parms(out, nullptr, 0, 0, mid_u, mid_v, surface, false, false) == 0 ||
           QSU_any_svec(out, surface) == 0;
}

// The unit normal of the surface at the point, oriented by its sense.
bool normal_at(vector* n, node* surface, vector point)
{
    svec s{surface, point, NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_normal(n, &s, true) > 1) return false;
    if (dot(*n, *n) <= 0.0) return false;
    *n = unit(*n);
    return true;
}

// The simpler surface put in place of a surface whose profile cannot be
// taken: a plane, a sphere, or its profile swept along the direction or
// spun a full turn about the axis; it takes the surface's orientation.
node* make_form(ISS_stack* stack, node* surface, const ISS1_surface_shape& shape, bool revolution)
{
    svec at{};
    if (!representative_svec(&at, stack, surface)) return nullptr;
    node* form = nullptr;
    if (shape.planar) {
        form = ISS__node(GDS_create_plane(at.pvec, shape.symmetry_direction, DS_temporary, shape.direction));
    } else if (revolution && shape.point_symmetric) {
        const vector d = at.pvec - shape.symmetry_point;
        form = ISS__node(GDS_create_sphere(shape.symmetry_point, std::sqrt(dot(d, d)), '+', DS_temporary,
                                           null_vector, null_vector));
    } else {
        bounded_curve profile{};
        const int kind = revolution ? shape.symmetry_kind : shape.linearity_kind;
        if (!ISS__isoparameter_through_svec(&profile, &at, surface, kind == 0 ? 0 : 1)) return nullptr;
        if (revolution) {
            if (CNS_spun_surface(&form, profile.start, profile.end, shape.symmetry_point, shape.symmetry_direction, 0.0,
                                 1.0, CNS_spun_general, false, DS_temporary) != 6)
                return nullptr;
        } else {
            if (CNS_swept_surface(&form, profile.start, profile.end, shape.direction, 0, DS_temporary) != 4)
                return nullptr;
        }
    }
    if (form == nullptr) return nullptr;
    vector n_surface{}, n_form{};
    if (!normal_at(&n_surface, surface, at.pvec) || !normal_at(&n_form, form, at.pvec)) return form;
    if (!ISS__directions_parallel(n_surface, n_form) || dot(n_surface, n_form) < 0.0) {
        char& sense = ISS__sense(form);
        sense = sense == '-' ? '+' : '-';
    }
    return form;
}

// What is kept of one crossing once the temporary frame is cleared.
struct crossing_copy {
    vector point;
    int kind;
    bool in_region;
};

bool tangential(int kind)
{
    switch (kind) {
    case ICS_touch_front:
    case ICS_touch_back:
    case ICS_coi_begins_from_front:
    case ICS_coi_ends_to_front:
    case ICS_coi_begins_from_back:
    case ICS_coi_ends_to_back:
    case ICS_start_in_coi:
    case ICS_end_in_coi:
        return true;
    default:
        return false;
    }
}

// Whether the crossing's svec on T lies inside T's working range across the
// profile (a period shift allowed, a null end open), or within `RES_linear`
// of T's points at that range's ends. Along the sweep the crossing may lie
// anywhere: the new curve is cut to the sweep ranges afterwards. A T whose
// profile cannot be taken has both its ranges tested.
bool crossing_in_region(const svec* on_t, node* t, const profile_record& record, ISS_stack* stack)
{
    interval u{}, v{};
    ISS2_surface_ranges(&u, &v, stack, t);
    svec s = *on_t;
    s.surface = t;
    const bool has_parms = QSU_parameterise_svec(&s) != 2 && is_set(s.u) && is_set(s.v);
    // With profiles of constant u the parameter along a profile is v.
    const bool along_v = record.profile_u;
    // Without parameters the crossing can only be met at a range end; its
    // place along the sweep unknown, both ends of the sweep range are tried.
    const interval whole_sweep = along_v ? u : v;
    if (record.usable) {
        if (along_v) u = null_interval;
        else v = null_interval;
    }
    if (has_parms && ISS2_parms_in_ranges(s.u, s.v, u, v, t)) return true;
    const interval across = along_v ? v : u;
    if (!is_set(across.low) || !is_set(across.high)) return false;
    const double usable_sweep = along_v ? s.u : s.v;
    const double sweeps_whole[2] = {whole_sweep.low, whole_sweep.high};
    const bool whole = !record.usable || !has_parms;
    if (whole && (!is_set(whole_sweep.low) || !is_set(whole_sweep.high))) return false;
    for (const double e : {across.low, across.high}) {
        for (int k = 0; k < (whole ? 2 : 1); ++k) {
            const double w = whole ? sweeps_whole[k] : usable_sweep;
            svec end{};
            if (QSU_svec_at_parms(&end, nullptr, 0, 0, along_v ? w : e, along_v ? e : w, t, false, false) != 0)
                continue;
            if (ISS__points_coincide(end.pvec, on_t->pvec, RES_linear())) return true;
        }
    }
    return false;
}

// The solver's state for one call.
struct solver {
    ISS_results* results;
    ISS_lists* lists;
    ISS_special_outcome* outcome;
    ISS_stack* stack;
    node* surface[2];
    int storage;
    bool revolution;
    profile_record record[2];
    bool doubt;
    vector direction;   // extrusion direction or axis direction
    vector axis_point;  // revolutions
};

// A parameter stretch on the new curve, [low, high] relative to the
// crossing at 0 (lines: distance along the direction; circles: angle about
// the normal from the crossing).
struct stretch {
    double low;
    double high;
};

// The curve's natural parameter of a point, relative to the crossing (at 0).
double relative_parameter(node* curve, vector point, vector crossing)
{
    if (type_of(curve) == LINE_nt) return dot(point - crossing, reinterpret_cast<LINE_s*>(curve)->direction);
    const auto* c = reinterpret_cast<CIRCLE_s*>(curve);
    const vector y = cross(c->normal, c->x_axis);
    const vector d = point - c->centre;
    return std::atan2(dot(d, y), dot(d, c->x_axis));
}

// How the surface's sweep range limits the new curve.
enum class stretch_found { held, failed };

// The stretch of the curve that the surface's sweep range covers: `failed`
// when the range's end points on the curve cannot be found. `*point` is set
// when the range is no wider than `RES_linear` and its two ends meet.
stretch_found region_stretch(stretch* out, bool* point, const solver& s, int k, node* curve, vector crossing)
{
    node* surface = s.surface[k];
    const profile_record& r = s.record[k];
    *point = false;
    if (!is_set(r.sweep_range.low) || !is_set(r.sweep_range.high)) return stretch_found::failed;
    svec at{surface, crossing, NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_parameterise_svec(&at) == 2 || !is_set(at.u) || !is_set(at.v)) return stretch_found::failed;
    auto point_at = [&](double sweep, vector* p) {
        svec e{};
        const double u = r.profile_u ? sweep : at.u;
        const double v = r.profile_u ? at.v : sweep;
        if (QSU_svec_at_parms(&e, nullptr, 0, 0, u, v, surface, false, false) != 0) return false;
        *p = e.pvec;
        return true;
    };
    vector p_low{}, p_high{}, p_mid{};
    const double low = r.sweep_range.low, high = r.sweep_range.high;
    if (!point_at(low, &p_low) || !point_at(high, &p_high) || !point_at(0.5 * (low + high), &p_mid))
        return stretch_found::failed;
    const double linear = RES_linear();
    if (high - low <= linear && ISS__points_coincide(p_low, p_high, linear)) {
        *point = true;
        out->low = out->high = relative_parameter(curve, p_low, crossing);
        return stretch_found::held;
    }
    double a = relative_parameter(curve, p_low, crossing);
    double b = relative_parameter(curve, p_high, crossing);
    const double m = relative_parameter(curve, p_mid, crossing);
    // The stretch is where the surface's sweep range lies on the curve; the
    // crossing (on the other surface's profile) may lie outside it, since
    // the crossing is tested across T's profile only.
    if (type_of(curve) == LINE_nt) {
        if (a > b) std::swap(a, b);
        *out = {a, b};
        return stretch_found::held;
    }
    // Round the circle: the sweep runs from a to b one way or the other,
    // through the middle point; the width is the angle swept. The arc
    // starts in [0, 2 pi).
    const double width = std::fmin(high - low, two_pi);
    auto wrap = [](double x) { return x - two_pi * std::floor(x / two_pi); };
    const bool forward = std::fabs(wrap(m - a) - 0.5 * width) <= std::fabs(wrap(a - m) - 0.5 * width);
    const double start = wrap(forward ? a : b);
    *out = {start, start + width};
    return stretch_found::held;
}

// The common parts of two arcs of a circle (each [start, start + width]
// with its start in [0, 2 pi)): none, one or two arcs.
int common_arcs(stretch* out, const stretch& first, const stretch& second)
{
    const double angular = RES_angular();
    if (second.high - second.low >= two_pi - angular) {
        out[0] = first;
        return 1;
    }
    if (first.high - first.low >= two_pi - angular) {
        out[0] = second;
        return 1;
    }
    int n = 0;
    for (const double shift : {-two_pi, 0.0, two_pi}) {
        const double low = std::fmax(first.low, second.low + shift);
        const double high = std::fmin(first.high, second.high + shift);
        if (high >= low && n < 2) out[n++] = {low, high};
    }
    return n;
}

cvec* cvec_at(node* curve, vector crossing, double relative)
{
    if (type_of(curve) == LINE_nt) {
        const auto* l = reinterpret_cast<LINE_s*>(curve);
        const vector p = crossing + relative * l->direction;
        return QCU_new_cvec(curve, p, dot(p - l->pvec, l->direction));
    }
    const auto* c = reinterpret_cast<CIRCLE_s*>(curve);
    const vector y = cross(c->normal, c->x_axis);
    const vector p = c->centre + (c->radius * std::cos(relative)) * c->x_axis + (c->radius * std::sin(relative)) * y;
    double t = relative - two_pi * std::floor(relative / two_pi);
    return QCU_new_cvec(curve, p, t);
}

void add_isolated(solver& s, vector point, int side)
{
    svec* on_1 = QCU_new_svec(s.surface[0], point, NULL_DOUBLE, NULL_DOUBLE);
    svec* on_2 = QCU_new_svec(s.surface[1], point, NULL_DOUBLE, NULL_DOUBLE);
    ISS_add_pvec_to_list(&s.results->isolated_points, ISS_make_svec_pair_list(s.stack, 1, &on_1, &on_2, &side));
}

// Adds the curve to the results limited to the sweep ranges of the usable
// surfaces: the number of pieces added, or -1 when a surface's stretch
// cannot be found (the solver then fails).
int bound_to_regions(solver& s, node* curve, vector crossing, bool marked)
{
    const bool line = type_of(curve) == LINE_nt;
    const double linear = RES_linear();
    // The length on the curve of a relative parameter step.
    const double scale = line ? 1.0 : reinterpret_cast<CIRCLE_s*>(curve)->radius;
    stretch kept[2]{};
    int kept_count = 0;
    for (int k = 0; k < 2; ++k) {
        if (!s.record[k].usable) continue;
        stretch st{};
        bool point = false;
        if (region_stretch(&st, &point, s, k, curve, crossing) == stretch_found::failed) return -1;
        if (point) {
            add_isolated(s, cvec_at(curve, crossing, st.low)->pvec, 4);
            return 0;
        }
        if (kept_count == 0) {
            kept[0] = st;
            kept_count = 1;
            continue;
        }
        // The common part of the two stretches: on a circle two arcs may
        // share two pieces.
        stretch common[2]{};
        int n = 0;
        if (line) {
            common[0] = {std::fmax(kept[0].low, st.low), std::fmin(kept[0].high, st.high)};
            n = common[0].high >= common[0].low - linear ? 1 : 0;
        } else {
            n = common_arcs(common, kept[0], st);
        }
        kept_count = 0;
        for (int i = 0; i < n; ++i) {
            if ((common[i].high - common[i].low) * scale <= linear) {
                add_isolated(s, cvec_at(curve, crossing, 0.5 * (common[i].low + common[i].high))->pvec, 4);
                continue;
            }
            kept[kept_count++] = common[i];
        }
        if (kept_count == 0) return 0;
    }
    if (kept_count == 0) {
        if (line) {
            const double far = RES_ten_size();
            kept[0] = {-far, far};
        } else {
            kept[0] = {0.0, two_pi};
        }
        kept_count = 1;
    }
    for (int i = 0; i < kept_count; ++i) {
        cvec* start = cvec_at(curve, crossing, kept[i].low);
        cvec* end = cvec_at(curve, crossing, kept[i].high);
        if (ISS__sense(curve) == '-') std::swap(start, end);
        ISS_add_curve_segment(&s.results->first, start, end, marked ? 1 : 0, 0, 0, nullptr);
    }
    return kept_count;
}

bool coincides_with_found(const solver& s, node* curve)
{
    for (node* chain : {s.lists->result_curves, s.lists->secondary_curves}) {
        int guard = 0;
        for (node* c = chain; c != nullptr && guard < 100000; c = ISS__next_curve(c), ++guard)
            if (c != curve && COI_curve_curve(c, curve, NULL_DOUBLE) == 0) return true;
    }
    return false;
}

// The line or circle through one crossing; false when the solver fails.
bool curve_from_crossing(solver& s, const crossing_copy& x, int* tangential_count, int* other_count)
{
    if (s.outcome->code_only && s.record[0].usable && !x.in_region) return true;
    node* curve = nullptr;
    if (!s.revolution) {
        curve = ISS__node(GDS_create_line(x.point, s.direction, s.storage));
    } else {
        const vector foot = MAT_line_foot_of_point(s.axis_point, x.point, s.direction);
        const vector d = x.point - foot;
        const double r = std::sqrt(dot(d, d));
        if (r <= RES_linear()) {
            switch (x.kind) {
            case ICS_coi_begins_from_front:
            case ICS_coi_ends_to_front:
            case ICS_coi_begins_from_back:
            case ICS_coi_ends_to_back:
                ERR_report(module_name, file_label, "get_circle_or_point", ERR_mild_internal, 0,
                           "Illegal partial coincidence on the axis");
                return true;
            case ICS_start_in_coi:
            case ICS_end_in_coi:
                return true;
            default:
                add_isolated(s, foot, 5);
                return true;
            }
        }
        curve = ISS__node(GDS_create_circle(foot, s.direction, r, s.storage, (1.0 / r) * d));
    }
    if (curve == nullptr) return false;
    vector n1{}, n2{};
    if (!normal_at(&n1, s.surface[0], x.point) || !normal_at(&n2, s.surface[1], x.point)) {
        DS_free(curve);
        return false;
    }
    const bool marked =
        x.kind == ICS_touch_front || x.kind == ICS_touch_back || ISS__directions_parallel(n1, n2);
    if (marked) {
        ISS_attach_extra(1, 0, nullptr, curve);
    } else {
        cvec at{};
        QCU_set_cvec(&at, curve, x.point, NULL_DOUBLE);
        vector t{};
        if (QCU_tangent(&t, &at) != 0) {
            DS_free(curve);
            return false;
        }
        if (dot(cross(n1, n2), t) < 0.0) ISS__sense(curve) = '-';
        if (s.doubt) {
            DS_free(curve);
            return false;
        }
    }
    const bool touching = tangential(x.kind);
    int added = 0;
    if (s.outcome->code_only) {
        added = bound_to_regions(s, curve, x.point, marked);
        if (added < 0) {
            ISS__delete_curves(curve);
            return false;
        }
    } else if (coincides_with_found(s, curve)) {
        ISS__delete_curves(curve);
    } else {
        if (touching)
            ISS_append_secondary(s.lists, curve);
        else
            ISS_append_results(s.lists, curve);
        added = 1;
    }
    (touching ? *tangential_count : *other_count) += added;
    return true;
}

int code_of(int tangential_count, int other_count, bool points)
{
    if (tangential_count == 0 && other_count == 0) return points ? ISS_code_points : ISS_code_none;
    if (tangential_count == 0) return points ? ISS_code_curves_points : ISS_code_curves;
    if (other_count == 0) return points ? ISS_code_points_secondary : ISS_code_secondary;
    return points ? ISS_code_curves_points_secondary : ISS_code_curves_secondary;
}

int solve(ISS_results* results, ISS_lists* lists, ISS_special_outcome* outcome, ISS_stack* stack, node* surface_1,
          node* surface_2, box b, int storage, bool revolution)
{
    solver s{results, lists, outcome, stack, {surface_1, surface_2}, storage, revolution, {}, false, {}, {}};
    const ISS1_surface_shape* shapes[2] = {&outcome->surface[0].shape, &outcome->surface[1].shape};
    for (int k = 0; k < 2; ++k) s.record[k] = make_record(stack, s.surface[k], *shapes[k], revolution);
    const ISS_frame* frame = stack->top;
    const int caller = frame->caller;
    outcome->code_only = caller == ISS_caller_whole ? 1 : 0;

    auto plain = [&](int k) {
        const int t = type_of(s.surface[k]);
        return s.record[k].usable || t == PLANE_nt || (revolution && t == SPHERE_nt);
    };
    s.doubt = !plain(0) || !plain(1);
    const bool at_point = caller == ISS_caller_at_pvec || caller == ISS_caller_between_pvecs ||
                          caller == ISS_caller_between_svecs;
    if (revolution && at_point && (!s.record[0].closed || !s.record[1].closed)) s.doubt = true;

    // The given point that stands for the crossings of a request through a
    // point.
    const svec* given_1 = nullptr;
    const svec* given_2 = nullptr;
    if (caller == ISS_caller_at_pvec) {
        given_1 = frame->svec_1;
        given_2 = frame->svec_2;
    } else if (caller == ISS_caller_between_pvecs || caller == ISS_caller_between_svecs) {
        const ISS_pvec_pair* pair = frame->via_pair != nullptr && frame->via_pair->svec_1 != nullptr
                                        ? frame->via_pair
                                        : frame->start_pair;
        if (pair != nullptr) {
            given_1 = pair->svec_1;
            given_2 = pair->svec_2;
        }
    }
    const bool given = given_1 != nullptr && given_2 != nullptr;

    const int count_room = 64;
    DS_scratch_array<crossing_copy, 8> crossings(count_room);
    bool failed = false;
    int answer = ICS_failure;
    {
        DS_temp_scope temporaries;
        // The target T and the profile surface S.
        int target = -1;  // index of the given surface used as T, -1 a form
        node* t = nullptr;
        node* profile_surface = nullptr;
        if (is_analytic_node(surface_1) && s.record[1].usable) {
            target = 0;
        } else if (is_analytic_node(surface_2) && s.record[0].usable) {
            target = 1;
        } else if (s.record[0].closed && s.record[1].usable) {
            target = 0;
        } else if (s.record[1].closed && s.record[0].usable) {
            target = 1;
        }
        if (target >= 0) {
            t = s.surface[target];
            profile_surface = s.surface[1 - target];
        } else if (!s.record[1].usable) {
            t = make_form(stack, surface_2, *shapes[1], revolution);
            profile_surface = surface_1;
        } else {
            t = make_form(stack, surface_1, *shapes[0], revolution);
            profile_surface = surface_2;
            if (t == nullptr && s.record[0].usable) {
                t = make_form(stack, surface_2, *shapes[1], revolution);
                profile_surface = surface_1;
            }
        }
        if (t == nullptr && !given) failed = true;
        const int profile_index = profile_surface == surface_1 ? 0 : 1;
        const ISS1_surface_shape& profile_shape = *shapes[profile_index];
        s.direction = revolution ? profile_shape.symmetry_direction : profile_shape.direction;
        s.axis_point = profile_shape.symmetry_point;
        outcome->direction = s.direction;
        outcome->axis_point = s.axis_point;

        if (failed) {
            // nothing more to find
        } else if (given) {
            crossings.add({given_1->pvec, given_point_kind, true});
            answer = ICS_intersections;
        } else {
            svec at{};
            bounded_curve profile{};
            const profile_record& pr = s.record[profile_index];
            if (!representative_svec(&at, stack, profile_surface) ||
                !ISS__isoparameter_through_svec(&profile, &at, profile_surface, pr.profile_u ? 0 : 1)) {
                failed = true;
            } else {
                ICS_results first{};
                cvec start = *profile.start, end = *profile.end;
                answer = ICS_intersect(&first, &start, &end, t, b, 0, 0, nullptr, nullptr, 0, nullptr);
                if (answer == ICS_intersections) {
                    int guard = 0;
                    for (ICS_results* hit = &first; hit != nullptr && hit->svec != nullptr && guard < 10000;
                         hit = hit->next, ++guard) {
                        if (crossings.size() >= count_room) {
                            failed = true;
                            break;
                        }
                        const bool in_region =
                            !(outcome->code_only && s.record[0].usable) || target < 0 ||
                            crossing_in_region(hit->svec, t, s.record[target], stack);
                        crossings.add({hit->svec->pvec, hit->kind, in_region});
                    }
                }
            }
        }
    }
    auto failure = [&] {
        outcome->code_only = 0;
        return ISS_code_failure;
    };
    if (failed) return failure();
    if (answer == ICS_nointersection) return ISS_code_none;
    if (answer == ICS_coincidence) return ISS_code_coincident;
    if (answer != ICS_intersections) return failure();

    int tangential_count = 0, other_count = 0;
    for (const crossing_copy& x : crossings)
        if (!curve_from_crossing(s, x, &tangential_count, &other_count)) return failure();
    return code_of(tangential_count, other_count, results->isolated_points != nullptr);
}

// The planar surface's plane: through any point of it, along its shape's
// normal, reversed for a surface of negative sense.
PLANE_s* plane_in_place_of(node* surface, const ISS1_surface_shape& shape)
{
    svec at{};
    if (QSU_any_svec(&at, surface) != 0) return nullptr;
    vector normal = shape.symmetry_direction;
    if (ISS__sense(surface) == '-') normal = -normal;
    return GDS_create_plane(at.pvec, normal, DS_temporary, shape.direction);
}

bool on_both(vector point, node* surface_1, node* surface_2)
{
    svec s1{}, s2{};
    return COI_pvec_surface(&s1, point, surface_1) && COI_pvec_surface(&s2, point, surface_2);
}

}  // namespace

void ISS1_keep_solution(ISS_results* results, ISS_lists* lists, ISS_stack* stack, node* curve, bool as_segment,
                        vector at_start, vector at_end, const vector* point, node* surface_1, node* surface_2)
{
    if (curve != nullptr) {
        if (as_segment) {
            cvec* start = QCU_new_cvec(curve, at_start, NULL_DOUBLE);
            cvec* end = QCU_new_cvec(curve, at_end, NULL_DOUBLE);
            QCU_parameterise_cvec(start, 0);
            QCU_parameterise_cvec(end, 0);
            ISS_add_curve_segment(&results->first, start, end, 0, 0, 0, nullptr);
        } else {
            ISS_append_results(lists, curve);
        }
    } else if (point != nullptr) {
        svec* on_1 = QCU_new_svec(surface_1, *point, NULL_DOUBLE, NULL_DOUBLE);
        svec* on_2 = QCU_new_svec(surface_2, *point, NULL_DOUBLE, NULL_DOUBLE);
        int side = 4;
        ISS_add_pvec_to_list(&results->isolated_points, ISS_make_svec_pair_list(stack, 1, &on_1, &on_2, &side));
    }
}

int ISS1__parallel_extrusions(ISS_results* results, ISS_lists* lists, ISS_special_outcome* outcome, ISS_stack* stack,
                              node* surface_1, node* surface_2, box b, int storage)
{
    return solve(results, lists, outcome, stack, surface_1, surface_2, b, storage, false);
}

int ISS1__coaxial_revolutions(ISS_results* results, ISS_lists* lists, ISS_special_outcome* outcome, ISS_stack* stack,
                              node* surface_1, node* surface_2, box b, int storage)
{
    return solve(results, lists, outcome, stack, surface_1, surface_2, b, storage, true);
}

int ISS1__plane_sphere(ISS_results* results, ISS_lists* lists, ISS_special_outcome* outcome, ISS_stack* stack,
                       node* surface_1, node* surface_2, box b, int storage)
{
    const bool whole = stack->top->caller == ISS_caller_whole;
    outcome->code_only = whole ? 1 : 0;
    const bool sphere_first = type_of(surface_1) == SPHERE_nt;
    node* planar = sphere_first ? surface_2 : surface_1;
    const ISS1_surface_shape& shape = outcome->surface[sphere_first ? 1 : 0].shape;

    // What survives the temporary frame: the circle's data or the point.
    bool circle = false, point = false;
    vector centre{}, normal{}, x_axis{}, at_start{}, at_end{}, the_point{};
    double radius = 0.0;
    char sense = '+';
    int code = ISS_code_failure;
    {
        DS_temp_scope temporaries;
        PLANE_s* plane = plane_in_place_of(planar, shape);
        if (plane != nullptr) {
            node* p = ISS__node(plane);
            ISS_segment pieces{};
            ISS_svec_pair* isolated = nullptr;
            ISS_svec_pair* terminators = nullptr;
            const box region = b.x.low == NULL_DOUBLE ? RES_size_box() : b;
            // A circle or point that fails its test on the given surfaces is
            // not kept, and the answer is then a failure (6): a curves or
            // points code with nothing kept would report a success.
            const int found = ISS_intersect(&pieces, &isolated, &terminators, sphere_first ? surface_1 : p,
                                            sphere_first ? p : surface_2, region, DS_temporary, nullptr, nullptr);
            if (found == ISS_code_curves && pieces.start != nullptr && pieces.next == nullptr &&
                type_of(pieces.start->curve) == CIRCLE_nt && on_both(pieces.start->pvec, surface_1, surface_2) &&
                on_both(pieces.end->pvec, surface_1, surface_2)) {
                const auto* c = reinterpret_cast<CIRCLE_s*>(pieces.start->curve);
                circle = true;
                centre = c->centre;
                normal = c->normal;
                x_axis = c->x_axis;
                radius = c->radius;
                sense = c->sense;
                at_start = pieces.start->pvec;
                at_end = pieces.end->pvec;
                code = ISS_code_curves;
            } else if (found == ISS_code_points) {
                if (whole && isolated != nullptr && isolated->next == nullptr) {
                    const vector mid = 0.5 * (isolated->svec_1->pvec + isolated->svec_2->pvec);
                    if (on_both(mid, surface_1, surface_2)) {
                        point = true;
                        the_point = mid;
                        code = ISS_code_points;
                    }
                }
            } else if (found == ISS_code_none) {
                code = ISS_code_none;
            }
        }
    }
    node* curve = nullptr;
    if (circle) {
        auto* c = GDS_create_circle(centre, normal, radius, storage, x_axis);
        c->sense = sense;
        curve = ISS__node(c);
    }
    ISS1_keep_solution(results, lists, stack, curve, outcome->code_only != 0, at_start, at_end,
                       point ? &the_point : nullptr, surface_1, surface_2);
    if (code == ISS_code_failure) outcome->code_only = 0;
    return code;
}
