// FCT_MAKE_SPECIAL_NET: the grids of swept, spun and blend nets and the
// simple-plane net.
//
// A grid is a `rectangle_grid` of ascending parameter values per direction.
// Straight directions (the sweep) and turning directions (the spin, the
// blend's cross-section) are divided uniformly by closed-form step rules
// from the net tolerances; the profile of a swept or spun surface and the
// spine of a blend are marched with the curve marcher, one value recorded
// per accepted point.
//
// Invariants kept:
// - a direction holds at least two values, its first the window's low end
//   and its last the high end exactly;
// - a uniform direction of 5000 values or more is refused (nothing kept);
//   a grid with a direction above 1000 values is made but flagged (3);
// - a closed direction repeats its first value's point as its last;
// - a marched profile that bends more than `RES_linear` off its chord keeps
//   a value between its ends, even when the march skipped every point as
//   too near an end (a profile a few resolutions long).

#include "kernel/facet/fct.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/interface/gmu.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* label = "FCT_MAKE_SPECIAL_NET";
constexpr double tiny_component = 1e-18;
constexpr double two_pi = 6.283185307179586;
constexpr double first_spin_step = 2.0943951023931953;  // 2 pi / 3
constexpr int refused_count = 5000;
constexpr int flagged_count = 1000;
constexpr int made = 0;
constexpr int made_large = 3;
constexpr int failed = 4;

bool is_null(double x) { return x == NULL_DOUBLE; }
double length(const vector& v) { return std::sqrt(dot(v, v)); }

vector snapped(vector v)
{
    if (std::fabs(v.x) < tiny_component) v.x = 0;
    if (std::fabs(v.y) < tiny_component) v.y = 0;
    if (std::fabs(v.z) < tiny_component) v.z = 0;
    return v;
}

bool coincident(const vector& a, const vector& b)
{
    const vector d = snapped(a - b);
    return dot(d, d) <= RES_linear_squared();
}

// n values from a to b by repeated steps, the last exactly b; null when n
// is refused.
double* divide_uniformly(double a, double b, int n)
{
    if (n >= refused_count)
        ERR_report("FCT", label, "divide_uniformly", ERR_warning, 0,
                   "the face needs more than $d rows of facets across it at this tolerance, the most the faceter "
                   "makes: a coarser tolerance lets it through",
                   refused_count - 1);
    if (n >= refused_count || n < 2) return nullptr;
    auto* values = static_cast<double*>(DS_alloc(int(sizeof(double)) * n, 2, nullptr));
    const double s = (b - a) / (n - 1);
    values[0] = a;
    for (int i = 1; i < n - 1; ++i) values[i] = values[i - 1] + s;
    values[n - 1] = b;
    return values;
}

// The count of a direction of length `span` divided into steps of at most
// `step`: 2 when one step covers it.
int count_for_step(double span, double step)
{
    if (span <= step) return 2;
    const double n = std::ceil(span / step) + 1.0;
    return n >= refused_count ? refused_count : int(n);
}

void fill_common(fct_net* net, node* surface, interval u, interval v, fct_su_type kind)
{
    net->surface = surface;
    net->uu = u;
    net->vv = v;
    net->su_type = kind;
    FCT_surface_periods(&net->closed_uu, &net->closed_vv, &net->u_period, &net->v_period, surface);
}

// The step angle round a circle of radius r within the tolerances.
double turning_step(double r, const net_tolerances* t)
{
    double step = first_spin_step;
    if (t->angular != 0.0 && t->angular <= step) step = t->angular;
    if (t->distance != 0.0 && t->distance < r / 2) step = std::fmin(step, 2 * std::acos(1 - t->distance / r));
    if (t->chord_length != 0.0 && t->chord_length < r / 2)
        step = std::fmin(step, 2 * std::asin(t->chord_length / (2 * r)));
    return step;
}

// ---------------------------------------------------------------------------
// Profile marches
// ---------------------------------------------------------------------------

// The recorded values of a march: room for every step the marcher may take.
constexpr int value_capacity = MAR_step_cap + 2;

struct profile_context {
    node* surface;
    int code;             // 0 the profile parameter is v, 1 it is u
    cvec* start;
    cvec* end;
    double low, high;
    double period;
    double deviation;     // null until the first step
    std::vector<double>* marched;  // the values recorded while marching
    int n_values;
    const char* routine;
    const char* message;
    cvec farthest_skipped;  // the skipped point farthest off the chord between the ends
    double off_chord;       // its distance off the chord (null before a point is skipped)
};

// Whether a marched step is the end, or one to skip (within 2 `RES_linear`
// of either end).
void classify_step(const MAR_step* step, const cvec* start, const cvec* end, bool* at_end, bool* skipped)
{
    *at_end = *skipped = false;
    if (step->index == 0) return;
    if (coincident(step->cvec->pvec, end->pvec)) {
        *at_end = true;
        return;
    }
    const double near = 2 * RES_linear();
    const vector ds = snapped(step->cvec->pvec - start->pvec);
    const vector de = snapped(step->cvec->pvec - end->pvec);
    *skipped = dot(ds, ds) <= near * near || dot(de, de) <= near * near;
}

// The profile parameter of a marched point, brought into the period that
// starts at the net's low end; false (reported) when the point cannot be
// parameterised on the surface.
bool profile_value(profile_context* c, cvec* point, double* value)
{
    svec s{};
    if (QCS_svec_from_cvec(&s, c->surface, point) == 2 || QSU_parameterise_svec(&s) == 2 || is_null(s.u)) {
        ERR_report("FCT", label, c->routine, ERR_mild_internal, 0, c->message, &s);
        return false;
    }
    *value = c->code == 0 ? s.v : s.u;
    FCT_parm_into_period(value, c->low, c->period);
    return true;
}

// The distance of p from the segment between a and b.
double distance_off_chord(const vector& p, const vector& a, const vector& b)
{
    const vector chord = b - a;
    const double squared = dot(chord, chord);
    double t = squared > 0.0 ? dot(p - a, chord) / squared : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return length(p - (a + t * chord));
}

// A profile no longer than a few `RES_linear` (a sphere of radius 1.2e-8 m
// under a resolution of 1e-8 m) has every marched point within 2
// `RES_linear` of one of its ends: all are skipped, and its two ends alone
// would make the net a grid of its chord, every facet of a sphere collapsed
// onto its axis. Of the skipped points, the one farthest off the chord is
// kept for that.
void keep_if_farthest_skipped(profile_context* c, const cvec& point)
{
    const double off = distance_off_chord(point.pvec, c->start->pvec, c->end->pvec);
    if (is_null(c->off_chord) || off > c->off_chord) {
        c->off_chord = off;
        c->farthest_skipped = point;
    }
}

// When nothing but the two ends was recorded though points were skipped,
// inserts between them the profile's middle point or the skipped point
// farthest off the chord, whichever lies farther off it, when that is more
// than `RES_linear` (a straight profile keeps its two ends). The middle
// point stands in for the marched ones when the profile bends no more than
// a few resolutions away: on a sphere of radius just above `RES_linear` the
// marched point nearest its equator may lie within `RES_linear` of the axis
// where the equator itself does not.
bool add_farthest_skipped(profile_context* c, std::vector<double>* marched)
{
    if (c->n_values != 2 || is_null(c->off_chord)) return true;
    cvec middle{};
    if (QCU_mid_cvec(&middle, c->start, c->end, 0) != 4) {
        const double off = distance_off_chord(middle.pvec, c->start->pvec, c->end->pvec);
        if (off > c->off_chord) {
            c->off_chord = off;
            c->farthest_skipped = middle;
        }
    }
    if (c->off_chord <= RES_linear()) return true;
    double value = NULL_DOUBLE;
    if (!profile_value(c, &c->farthest_skipped, &value)) return false;
    const double low = (*marched)[0], high = (*marched)[1];
    if ((value - low) * (high - value) <= 0.0) return true;
    marched->insert(marched->begin() + 1, value);
    ++c->n_values;
    return true;
}

int profile_external(MAR_controls*, MAR_step** ring, void* data)
{
    auto* c = static_cast<profile_context*>(data);
    const MAR_step* step = ring[0];
    bool at_end = false, skipped = false;
    classify_step(step, c->start, c->end, &at_end, &skipped);
    if (step->index == 0 || is_null(c->deviation) ||
        (!is_null(step->chordal_dev) && step->chordal_dev > c->deviation))
        c->deviation = is_null(step->chordal_dev) ? (is_null(c->deviation) ? 0.0 : c->deviation) : step->chordal_dev;
    if (skipped) {
        keep_if_farthest_skipped(c, *step->cvec);
        return MAR_accept;
    }
    cvec point = at_end ? *c->end : *step->cvec;
    double value = NULL_DOUBLE;
    if (!profile_value(c, &point, &value)) return MAR_stop;
    if (step->index == 0)
        value = c->low;
    else if (at_end)
        value = c->high;
    if (c->n_values < value_capacity) {
        c->marched->push_back(value);
        ++c->n_values;
    }
    return MAR_accept;
}

// The marcher's last step is what remains of the profile, however short.
// A grid line a hair's breadth before the end leaves a strip of slivers
// there: at a sphere's pole, a ring a few hundredths of a millimetre round
// it. A last step shorter than this share of the step before it is evened
// out with that step: the grid line between them moves to their middle, so
// both halves are shorter than the step the tolerances allowed and the
// count of values stays the same.
constexpr double short_last_step_share = 0.25;

void even_out_short_last_step(double* values, int n)
{
    if (n < 3) return;
    const double last = values[n - 1] - values[n - 2];
    const double before = values[n - 2] - values[n - 3];
    if (last * before <= 0.0 || std::fabs(last) >= short_last_step_share * std::fabs(before)) return;
    values[n - 2] = values[n - 3] + (values[n - 1] - values[n - 3]) / 2;
}

// Marches the profile; the recorded values (null after a failed march). They
// are gathered in a buffer of the march's own and kept in a block of their
// count: a net of a short profile (a cylinder's line) keeps two values, not
// room for the marcher's every step, and a shell of many such faces holds
// all its nets at once.
double* march_profile(profile_context* c, const net_tolerances* t)
{
    std::vector<double> marched;
    marched.reserve(value_capacity);
    c->marched = &marched;
    c->n_values = 0;
    c->deviation = NULL_DOUBLE;
    c->off_chord = NULL_DOUBLE;
    MAR_controls controls{t->distance, t->angular, t->chord_length, 0, 0};
    const MAR_step_request request{1, 0, 0, {0, 0}, 0, 0, 0, 0};
    MAR_result result{};
    MAR_control(&result, c->start, c->end, &controls, nullptr, &request, profile_external, c);
    c->marched = nullptr;
    if (result.status != MAR_stopped_at_end || c->n_values < 2 || !add_farthest_skipped(c, &marched)) return nullptr;
    auto* values = static_cast<double*>(DS_alloc(int(sizeof(double)) * c->n_values, 2, nullptr));
    std::copy(marched.begin(), marched.end(), values);
    even_out_short_last_step(values, c->n_values);
    return values;
}

int attach_grid(fct_net* net, double* u_values, int u_count, bool closed_u, double* v_values, int v_count,
                bool closed_v, double v_deviation, double u_deviation)
{
    auto* g = static_cast<rectangle_grid*>(DS_alloc(sizeof(rectangle_grid), 2, nullptr));
    *g = {u_values, u_count, closed_u, v_values, v_count, closed_v, v_deviation, u_deviation};
    net->rectangle_data = g;
    return u_count > flagged_count || v_count > flagged_count ? made_large : made;
}

}  // namespace

int make_swept_net(fct_net* net, swept_description* d, interval u, interval v, const net_tolerances* t)
{
    fill_common(net, d->surface, u, v, FCT_net_su_swept);
    net->su_data = d;
    const bool rows = d->code == 0;
    const interval straight = rows ? u : v;
    const interval profile = rows ? v : u;
    double u_scale = NULL_DOUBLE, v_scale = NULL_DOUBLE;
    QSU_parameter_scale(&u_scale, &v_scale, d->surface);
    const double scale = rows ? u_scale : v_scale;
    const double length = (straight.high - straight.low) * (is_null(scale) ? 1.0 : scale);
    const int n = t->chord_length == 0.0 || length <= t->chord_length
                      ? 2
                      : count_for_step(length, t->chord_length);
    double* straight_values = divide_uniformly(straight.low, straight.high, n);
    if (straight_values == nullptr) return failed;

    const interval closed = rows ? net->closed_vv : net->closed_uu;
    profile_context c{};
    c.surface = d->surface;
    c.code = rows ? 0 : 1;
    c.start = d->start;
    c.end = d->end;
    c.low = profile.low;
    c.high = profile.high;
    c.period = !is_null(closed.low) ? closed.high - closed.low : (rows ? net->v_period : net->u_period);
    c.routine = "swept_surface_external";
    c.message = "svec $svec could not be paramaterised";
    const bool profile_closed = coincident(d->start->pvec, d->end->pvec);
    double* marched = march_profile(&c, t);
    if (marched == nullptr) {
        DS_free(straight_values);
        return failed;
    }
    const double deviation = is_null(c.deviation) ? 0.0 : c.deviation;
    if (rows) return attach_grid(net, straight_values, n, false, marched, c.n_values, profile_closed, deviation, 0.0);
    return attach_grid(net, marched, c.n_values, profile_closed, straight_values, n, false, 0.0, deviation);
}

double max_profile_radius(node* surface, cvec* start, cvec* end, vector axis_point, vector axis_direction)
{
    const vector axis = MAT_normalise(axis_direction);
    const auto radial = [&](const vector& p) {
        const vector d = p - axis_point;
        return d - dot(d, axis) * axis;
    };
    const int type = DS_node_type(surface);
    double r = 0.0;
    if (type == CYLINDER_nt) {
        r = reinterpret_cast<CYLINDER_s*>(surface)->radius;
    } else {
        r = std::fmax(length(radial(start->pvec)), length(radial(end->pvec)));
    }
    if (type != CYLINDER_nt && type != CONE_nt) {
        vector direction = snapped(radial(start->pvec));
        if (dot(direction, direction) <= RES_linear_squared()) direction = snapped(radial(end->pvec));
        if (dot(direction, direction) <= RES_linear_squared()) {
            cvec middle{};
            if (QCU_mid_cvec(&middle, start, end, 0) == 0) direction = snapped(radial(middle.pvec));
        }
        if (dot(direction, direction) > RES_linear_squared()) {
            cvec** list = nullptr;
            int n = 0;
            if (QCU_extreme_cvec(&list, &n, start, end, direction.x, direction.y, direction.z, false) == 0 &&
                list != nullptr) {
                if (n > 0) r = std::fmax(r, length(radial(list[0]->pvec)));
                // The search hands over its points and their array.
                for (int i = 0; i < n; ++i)
                    if (list[i] != nullptr) DS_free(list[i]);
                DS_free(list);
            }
        }
    }
    if (r > RES_size()) {
        ERR_report("FCT", label, "max_profile_radius", ERR_warning, 0, "Profile radius looks dangerously big");
        return RES_size();
    }
    return r;
}

int make_spun_net(fct_net* net, spun_description* d, interval u, interval v, const net_tolerances* t)
{
    fill_common(net, d->surface, u, v, FCT_net_su_spun);
    net->su_data = d;
    const bool rows = d->code == 0;
    const interval spin = rows ? u : v;
    const interval profile = rows ? v : u;
    const double r = max_profile_radius(d->surface, d->start, d->end, d->axis_point, d->axis_direction);
    const double step = turning_step(r, t);
    const double span = spin.high - spin.low;
    const int n = count_for_step(span, step);
    double* spin_values = divide_uniformly(spin.low, spin.high, n);
    if (spin_values == nullptr) return failed;
    const bool spin_closed = std::fabs(span - two_pi) <= RES_angular();
    const double spin_deviation = (1 - std::cos(step / 2)) * r;

    profile_context c{};
    c.surface = d->surface;
    c.code = rows ? 0 : 1;
    c.start = d->start;
    c.end = d->end;
    c.low = profile.low;
    c.high = profile.high;
    QCU_p_space_class curve_space{};
    QCU_classify_p_space(&curve_space, d->start->curve);
    c.period = curve_space.start == QCU_periodic ? curve_space.range.high - curve_space.range.low : NULL_DOUBLE;
    c.routine = "spun_surface_external";
    c.message = "svec $svec could not be parameterised";
    const bool profile_closed = coincident(d->start->pvec, d->end->pvec);
    double* marched = march_profile(&c, t);
    if (marched == nullptr) {
        DS_free(spin_values);
        return failed;
    }
    const double deviation = is_null(c.deviation) ? 0.0 : c.deviation;
    if (rows)
        return attach_grid(net, spin_values, n, spin_closed, marched, c.n_values, profile_closed, deviation,
                           spin_deviation);
    return attach_grid(net, marched, c.n_values, profile_closed, spin_values, n, spin_closed, spin_deviation,
                       deviation);
}

bool make_simple_plane_net(fct_net* net, node* surface, interval u, interval v)
{
    net->surface = surface;
    net->uu = u;
    net->vv = v;
    net->su_type = FCT_net_su_simple;
    net->u_period = net->v_period = NULL_DOUBLE;
    net->closed_uu = net->closed_vv = null_interval;
    net->su_data = nullptr;
    net->rectangle_data = nullptr;
    return true;
}

// ---------------------------------------------------------------------------
// Blend nets
// ---------------------------------------------------------------------------

namespace {

struct blend_context {
    node* surface;
    cvec* start;
    cvec* end;
    bool track_deviation;
    blend_section* first;
    blend_section* last;
    int count;
    double low, high;
    double period;
    double deviation;
    double radius;
    const net_tolerances* tolerances;
    bool spine_reversed;
    // The point the march passed last and the spine's unit tangent there
    // (null before the first): the marcher keeps neither unless asked.
    vector previous_point;
    vector previous_tangent;
};

// The spine's unit tangent at a marched point: the marcher's when it gave
// one, else the curve's own (the spine marched always runs with its
// parameter); null when neither can be had.
vector unit_tangent_at(const MAR_step* step)
{
    vector t = step->tangent;
    if (vector_is_null(t) && (QCU_tangent(&t, step->cvec) != 0 || vector_is_null(t))) return null_vector;
    return dot(t, t) > 0.0 ? MAT_normalise(t) : null_vector;
}

// Whether the blend has both its underlying surfaces, which its sections
// are measured to.
bool has_both_sides(const blend_context* c)
{
    const auto* blend = reinterpret_cast<const BLENDED_EDGE_s*>(c->surface);
    return blend->surface[0] != nullptr && blend->surface[1] != nullptr;
}

// A cross-section at the spine point: the radial vectors to the two
// underlying surfaces. False when a distance could not be had. With
// `rolling_ball`, a spine point where the ball gives no cross-section keeps
// a section shrunk to its centre.
bool build_section(blend_section* s, blend_context* c, const cvec* point, double u, bool rolling_ball)
{
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(c->surface);
    node* used_first = c->spine_reversed ? blend->surface[0] : blend->surface[1];
    node* used_second = c->spine_reversed ? blend->surface[1] : blend->surface[0];
    if (used_first == nullptr || used_second == nullptr) return false;
    s->centre = point->pvec;
    s->u = u;
    if (rolling_ball) {
        vector position{};
        int status = 0;
        cvec spine_point{};
        QSU_r_ball_section section{};
        QSU_svec_at_parms_r_ball(&position, &status, nullptr, &spine_point, &section, 0, 0, u, 0.0, c->surface,
                                 false);
        if (status == 1) {
            s->A = s->B = {0, 0, 0};
            s->angle_factor = 0;
            s->coeff_A = s->coeff_B = NULL_DOUBLE;
            return true;
        }
    }
    char exact = 0;
    double da = NULL_DOUBLE, db = NULL_DOUBLE;
    vector na = null_vector, nb = null_vector;
    if (QSU_distance(&exact, &da, &na, nullptr, used_first, s->centre, 1, 0.0) > 2 ||
        QSU_distance(&exact, &db, &nb, nullptr, used_second, s->centre, 1, 0.0) > 2 || is_null(da) || is_null(db) ||
        vector_is_null(na) || vector_is_null(nb))
        return false;
    s->A = -da * MAT_normalise(na);
    s->B = -db * MAT_normalise(nb);
    const double sine = length(cross(s->A, s->B));
    s->angle_factor = std::atan2(sine, dot(s->A, s->B));
    if (s->angle_factor > RES_angular()) {
        s->coeff_A = dot(s->A, s->B) / sine;
        s->coeff_B = c->radius * c->radius / sine;
    } else {
        s->coeff_A = s->coeff_B = NULL_DOUBLE;
    }
    return true;
}

// The direction the viewer looks along at a point of the spine: a view of
// kind 0 holds it when parallel (its flag byte set) and the eye point
// otherwise; kinds 1 and 3 hold it. Null for other kinds, which define none.
vector view_direction_at(const GM_facet_view_record* view, const vector& point)
{
    if (view->direction == nullptr || vector_is_null(*view->direction)) return null_vector;
    const bool parallel = view->one == 1 || view->one == 3 || (view->one == 0 && view->byte_one != 0);
    if (parallel) return MAT_normalise(*view->direction);
    if (view->one != 0) return null_vector;
    const vector sight = point - *view->direction;
    return dot(sight, sight) > 0.0 ? MAT_normalise(sight) : null_vector;
}

// The step angle of a view-dependent run: the angular tolerance where the
// spine crosses the line of sight; the view's bound where the spine runs
// along it and bends off it by more than the minimum width; between them
// (kind 0) the sine of the spine's angle to the sight, kept between the
// bound and the angular tolerance.
void adapt_step_to_view(MAR_controls* controls, const MAR_step* step, const vector& T, const blend_context* c)
{
    const FCT_control* control = FCT_run_data()->control;
    if (control == nullptr || !control->view_callbacks_set || control->view_callbacks == nullptr) return;
    const GM_facet_view_record* view = control->view_callbacks;
    if (step->index == 0 && view->one != 0) return;
    if (vector_is_null(T)) return;
    const vector V = view_direction_at(view, step->cvec->pvec);
    if (vector_is_null(V)) return;
    const double c0 = controls->angular_tol;
    const double lower = view->view_angle;
    const double a = c->tolerances->angular;
    const double w = is_null(c->tolerances->min_width) ? 0.0 : c->tolerances->min_width;
    const double across = length(cross(T, V));
    const auto angle_of = [](double sine) { return std::asin(std::fmin(sine, 1.0)); };
    const auto bounded = [&] { return std::fmin(std::fmax(across, lower), a); };
    double angle = c0;
    if (step->index == 0) {
        angle = angle_of(across) >= a ? c0 : bounded();
    } else {
        if (vector_is_null(c->previous_point) || vector_is_null(c->previous_tangent)) return;
        const vector T0 = c->previous_tangent;
        const vector D = step->cvec->pvec - c->previous_point;
        const double chord = length(D);
        if (!(chord > 0.0)) return;
        const double h = 0.5 * std::atan2(length(cross(T0, T)), dot(T0, T));
        const double radius = std::fabs(h) <= RES_angular() ? RES_size() : chord / (2 * std::sin(h));
        if (angle_of(length(cross((1.0 / chord) * D, V))) >= a)
            angle = a;
        else if (length(cross(D, V)) > w && radius * (1 - dot(T, T0)) > w)
            angle = lower;
        else
            angle = view->one != 0 ? a : bounded();
    }
    controls->angular_tol = angle;
    controls->changed = controls->changed != 0 || std::fabs(angle - c0) > RES_angular() ? 1 : 0;
}

int blend_external(MAR_controls* controls, MAR_step** ring, void* data)
{
    auto* c = static_cast<blend_context*>(data);
    const MAR_step* step = ring[0];
    bool at_end = false, skipped = false;
    classify_step(step, c->start, c->end, &at_end, &skipped);
    if (c->track_deviation && !is_null(step->chordal_dev) &&
        (is_null(c->deviation) || step->chordal_dev > c->deviation))
        c->deviation = step->chordal_dev;
    if (!skipped) {
        auto* s = static_cast<blend_section*>(DS_alloc(sizeof(blend_section), 2, nullptr));
        if (s == nullptr) {
            ERR_report("FCT", label, "blend_external", ERR_warning, 0, "Failed to allocate memory!");
        } else {
            const cvec point = at_end ? *c->end : *step->cvec;
            double u = step->index == 0 ? c->low : (at_end ? c->high : point.t);
            if (step->index != 0 && !at_end) FCT_parm_into_period(&u, c->low, c->period);
            if (!has_both_sides(c)) {
                DS_free(s);
                return MAR_stop;
            }
            if (!build_section(s, c, &point, u, true)) {
                DS_free(s);
                if (step->index == 0 || at_end) {
                    ERR_report("FCT", label, "blend_external", ERR_mild_internal, 0,
                               "Failed to get section at start or end - give up");
                    return MAR_stop;
                }
            } else {
                s->previous = c->last;
                s->next = nullptr;
                if (c->last != nullptr) c->last->next = s; else c->first = s;
                c->last = s;
                ++c->count;
            }
        }
    }
    if (step->index == 0) c->previous_point = c->previous_tangent = null_vector;
    const vector T = unit_tangent_at(step);
    if (step->index > 0 && controls != nullptr) {
        const double d = c->tolerances->distance;
        if (!vector_is_null(c->previous_point) && !vector_is_null(T) && !vector_is_null(c->previous_tangent) &&
            d != 0.0) {
            const double h = 0.5 * std::atan2(length(cross(c->previous_tangent, T)), dot(c->previous_tangent, T));
            if (std::fabs(h) > RES_linear()) {
                const double g = length(step->cvec->pvec - c->previous_point) / (2 * std::sin(h));
                controls->chordal_tol = std::fmax(d * g / (g + c->radius), 5e-8);
                controls->changed = 1;
            }
        }
    }
    if (controls != nullptr) adapt_step_to_view(controls, step, T, c);
    c->previous_point = step->cvec->pvec;
    c->previous_tangent = T;
    return MAR_accept;
}

// A section at every point the view-dependent spine march reports: as
// `blend_external` builds them, without its skip test and its deviation
// tracking; a point whose section cannot be had is left out.
void blend_view_section(const cvec* point, bool first, void* data)
{
    auto* c = static_cast<blend_context*>(data);
    const bool at_end = !first && coincident(point->pvec, c->end->pvec);
    const cvec at = at_end ? *c->end : *point;
    double u = first ? c->low : (at_end ? c->high : at.t);
    if (!first && !at_end) FCT_parm_into_period(&u, c->low, c->period);
    auto* s = static_cast<blend_section*>(DS_alloc(sizeof(blend_section), 2, nullptr));
    if (s == nullptr) return;
    if (!build_section(s, c, &at, u, false)) {
        DS_free(s);
        return;
    }
    s->previous = c->last;
    s->next = nullptr;
    if (c->last != nullptr) c->last->next = s; else c->first = s;
    c->last = s;
    ++c->count;
}

}  // namespace

int make_blend_net(fct_net* net, node* surface, interval u, interval v, const net_tolerances* t)
{
    fill_common(net, surface, u, v, FCT_net_su_blend);
    const FCT_control* control = FCT_run_data()->control;
    // A view record of kind 0 with its flag set and a view direction asks
    // for the spine to be marched for the view.
    const GM_facet_view_record* view =
        control != nullptr && control->view_callbacks_set && control->view_callbacks != nullptr &&
                control->view_callbacks->one == 0 && control->view_callbacks->byte_one != 0 &&
                control->view_callbacks->direction != nullptr
            ? control->view_callbacks
            : nullptr;
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
    node* spine = CNS_spine(surface);
    if (spine == nullptr) return failed;
    // The spine's own sense, not the blend's: the evaluator runs u along the
    // spine's parameter and takes its sides in the order of the spine's
    // sense, so a spine of sense '-' is marched on a copy turned '+' and its
    // sides are taken the other way round. (A blend of sense '-' only turns
    // its normals.)
    const int sense_at = DS_field_offset(DS_node_type(spine), "sense");
    const bool reversed = sense_at >= 0 && *(reinterpret_cast<const char*>(spine) + sense_at) == '-';
    if (reversed) {
        spine = GDS_plagiarize(spine, DS_temporary);
        GDS_flip_sense(spine);
    }
    cvec* start = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    cvec* end = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    vector derivatives[2];
    if (QCU_cvec_at_parm(start, derivatives, 0, u.low, spine) > 2 || QCU_cvec_at_parm(end, derivatives, 0, u.high, spine) > 2)
        CNS_bound_whole_curve(start, end, spine);
    const double R = std::fabs(blend->range[0]);
    const double d = t->distance;
    double chord = 0.0;
    if (d != 0.0) {
        vector curvature = null_vector;
        QCU_curvature(&curvature, start);
        const vector k = vector_is_null(curvature) ? vector{0, 0, 0} : snapped(curvature);
        if (dot(k, k) <= RES_linear_squared()) {
            chord = d;
        } else {
            const double rho = 1.0 / length(k);
            chord = std::fmax(d * rho / (rho + R), 5e-8);
        }
    }
    blend_context c{};
    c.surface = surface;
    c.start = start;
    c.end = end;
    c.track_deviation = true;
    c.low = u.low;
    c.high = u.high;
    QCU_p_space_class spine_space{};
    QCU_classify_p_space(&spine_space, spine);
    c.period = spine_space.start == QCU_periodic ? spine_space.range.high - spine_space.range.low : NULL_DOUBLE;
    c.deviation = NULL_DOUBLE;
    c.radius = R;
    c.tolerances = t;
    c.spine_reversed = reversed;
    c.previous_point = c.previous_tangent = null_vector;
    const bool closed = coincident(start->pvec, end->pvec);
    MAR_controls controls{chord, t->angular, t->chord_length, 0, 0};
    const MAR_step_request request{1, 0, 0, {0, 0}, d != 0.0 ? (unsigned char)1 : (unsigned char)0, 0,
                                   d != 0.0 ? 1 : 0, 0};
    if (view != nullptr) {
        unsigned char level = 0, closed_piece = 0;
        QCU_split_piece* pieces = QCU_split_along_direction(&level, &closed_piece, spine, CNS_pipe_radius(surface),
                                                            *view->direction, blend_view_section, &c, start, end,
                                                            view->view_angle);
        while (pieces != nullptr) {
            QCU_split_piece* next = pieces->next;
            DS_free(pieces);
            pieces = next;
        }
    } else {
        MAR_result result{};
        MAR_control(&result, start, end, &controls, nullptr, &request, blend_external, &c);
    }
    if (c.count < 2) return failed;

    auto* u_values = static_cast<double*>(DS_alloc(int(sizeof(double)) * c.count, 2, nullptr));
    double largest_factor = 0.0;
    int i = 0;
    for (blend_section* s = c.first; s != nullptr && i < c.count; s = s->next) {
        u_values[i++] = s->u;
        largest_factor = std::fmax(largest_factor, s->angle_factor);
    }
    double step = turning_step(R, t);
    // A minimum width of 0 (the interface passes a set width of 0 as it
    // stands) bounds nothing: the rule would give a step of 0 and refuse
    // the net for too many values.
    if (control != nullptr && control->view_callbacks_set && !is_null(t->min_width) && t->min_width > 0 &&
        t->min_width < 2 * R - RES_linear())
        step = std::fmin(step, 2 * std::asin(std::sqrt(t->min_width / (2 * R))));
    const double span = (v.high - v.low) * largest_factor;
    const int n = count_for_step(span, step);
    double* v_values = divide_uniformly(v.low, v.high, n);
    if (v_values == nullptr) return failed;
    net->su_data = c.first;
    const double deviation = is_null(c.deviation) ? 0.0 : c.deviation;
    return attach_grid(net, u_values, c.count, closed, v_values, n, false, (1 - std::cos(step / 2)) * R, deviation);
}
