// View-tangency points along a curve lying on a surface: the points where
// the surface's normal n stands at right angles to the viewing ray v (from
// an eye point, or a direction from infinity). The curve is marched; a
// change of sign of n.v between two marched points is pinned by a root
// finder, a point where n.v vanishes is recorded directly.
//
// Invariants: the session linear precision is `RES_linear` during the march
// and the caller's value is back on every way out; a point is recorded once
// (not again within `RES_linear`, nor while the march stays on the
// silhouette); a temporary cylinder standing in for a blended edge is freed
// before return; the march is bounded by the marcher's step cap.
#include "kernel/geometry/qcs.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {
double length_of(vector v) { return std::sqrt(dot(v, v)); }

vector unit(vector v)
{
    const double l = length_of(v);
    return l > 0.0 ? (1.0 / l) * v : v;
}

struct view_march {
    const ISS_view* view;
    node* surface;    // the caller's surface
    node* second;     // or null
    node* tested;     // the surface whose normal is watched
    bool reverse;
    node* curve;
    double min_step;
    char sense;
    vector end_point;
    bool periodic;
    double period;
    bool started;
    bool have_previous;
    double previous_t;
    vector previous_point;
    double previous_f;
    int count;
    bool on_silhouette;
    bool all_on_silhouette;
    bool end_reached;
    int last_answer;
    ISS_silh_point* head;
};

vector view_direction(const view_march& m, vector p)
{
    return m.view->from_infinity != 0 ? unit(m.view->eye) : unit(p - m.view->eye);
}

// The tested surface's normal at the svec (a pseudo normal at a singular
// point), reversed when the march says so; false when none can be had.
bool normal_at(vector* n, svec* at, const view_march& m)
{
    if (QSU_normal(n, at, false) != 0 && !QSU_pseudo_normal(n, at)) return false;
    if (m.reverse) *n = -1.0 * *n;
    return true;
}

bool svec_on_tested(svec* out, const view_march& m, cvec* c)
{
    return QCS_svec_from_cvec(out, m.tested, c) != 2;
}

int ISS__view_function(double* f, double t, view_march* m)
{
    cvec c{};
    if (QCU_cvec_at_parm(&c, nullptr, 0, t, m->curve) > 1) return 2;
    svec s{};
    vector n{};
    if (!svec_on_tested(&s, *m, &c) || !normal_at(&n, &s, *m)) return 2;
    *f = dot(n, view_direction(*m, c.pvec));
    return 0;
}

int view_function_callback(double* value, double t, void* data)
{
    return ISS__view_function(value, t, static_cast<view_march*>(data));
}

// The bracket from t0 to t1 in the march's direction, as a low/high pair.
interval ISS__root_interval(double t0, double t1, const view_march& m)
{
    if (m.periodic) {
        if (m.sense != '-' && t1 <= t0) t1 += m.period;
        if (m.sense == '-' && t1 > t0) t1 -= m.period;
    }
    return t0 <= t1 ? interval{t0, t1} : interval{t1, t0};
}

int ISS__record_tangency_point(view_march* m, double t)
{
    auto* c = static_cast<cvec*>(DS_alloc(int(sizeof(cvec)), 2, nullptr));
    if (QCU_cvec_at_parm(c, nullptr, 0, t, m->curve) > 1) return 2;
    if (m->on_silhouette) return 0;
    for (const ISS_silh_point* p = m->head; p != nullptr; p = p->next)
        if (ISS__points_coincide(p->cvec_at->pvec, c->pvec, RES_linear())) return 0;
    auto* at = static_cast<svec*>(DS_alloc(int(sizeof(svec)), 2, nullptr));
    if (QCS_svec_from_cvec(at, m->surface, c) == 2) return 2;
    vector n{};
    svec on_tested = *at;
    if (m->tested != m->surface && !svec_on_tested(&on_tested, *m, c)) return 2;
    if (!normal_at(&n, &on_tested, *m)) return 2;
    vector second_normal = null_vector;
    if (m->second != nullptr) {
        svec on_second{};
        if (QCS_svec_from_cvec(&on_second, m->second, c) != 2 && QSU_normal(&second_normal, &on_second, false) != 0)
            second_normal = null_vector;
    }
    vector tangent{};
    if (QCU_tangent(&tangent, c) != 0) tangent = null_vector;
    tangent = unit(tangent);
    if (m->sense == '-') tangent = -1.0 * tangent;
    auto* point = static_cast<ISS_silh_point*>(DS_alloc(int(sizeof(ISS_silh_point)), 2, nullptr));
    *point = ISS_silh_point{c, at, unit(n), second_normal, tangent, nullptr};
    ISS_silh_point** tail = &m->head;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = point;
    return 1;
}

bool ISS__bracket_tangency(view_march* m, double t0, vector p0, double f0, double t1, vector p1, double f1)
{
    const interval range = ISS__root_interval(t0, t1, *m);
    const double gap = range.high - range.low;
    const double chord = length_of(p1 - p0);
    const double factor = chord / (gap > RES_linear() ? gap : RES_linear());
    const bool swapped = range.low != t0;
    const double fa = swapped ? f1 : f0, fb = swapped ? f0 : f1;
    double root = 0.0;
    if (REL_two_point(&root, range.low, range.high, factor, NULL_DOUBLE, view_function_callback, &fa, &fb, true, m) !=
        0)
        return false;
    return ISS__record_tangency_point(m, root) != 2;
}

int ISS__view_step(MAR_controls* controls, MAR_step** ring, void* data)
{
    auto* m = static_cast<view_march*>(data);
    const MAR_step* step = ring[0];
    cvec* c = step->cvec;
    auto answer = [&](int a) {
        m->last_answer = a;
        return a == 1 ? MAR_accept : MAR_stop;
    };
    svec s{};
    vector n{};
    if (!svec_on_tested(&s, *m, c) || !normal_at(&n, &s, *m)) return answer(0);
    const double f = dot(n, view_direction(*m, c->pvec));
    ++m->count;
    if (std::fabs(f) > RES_linear()) {
        if (m->have_previous && (f > 0.0) != (m->previous_f > 0.0) && std::fabs(m->previous_f) > RES_linear() &&
            !ISS__bracket_tangency(m, m->previous_t, m->previous_point, m->previous_f, c->t, c->pvec, f))
            return answer(0);
        m->on_silhouette = false;
        m->all_on_silhouette = false;
    } else {
        if (ISS__record_tangency_point(m, c->t) == 2) return answer(0);
        m->on_silhouette = true;
    }
    m->have_previous = true;
    m->previous_t = c->t;
    m->previous_point = c->pvec;
    m->previous_f = f;

    // The next step: a fraction of the surface's radius of curvature on a
    // closed curve, of its parameter scale otherwise.
    double factor = 0.3, length = m->min_step;
    if (m->periodic) {
        vector d1{}, d2{};
        double k1 = 0.0, k2 = 0.0;
        const int code = QSU_curvatures(&d1, &d2, &k1, &k2, &s, false);
        if (code == 0 || code == 1) {
            const double k = std::max(std::fabs(k1), std::fabs(k2));
            factor = 0.8;
            length = k <= RES_ten_size_inverse() ? RES_ten_size() : 1.0 / k;
            length = std::max(length, m->min_step);
        }
    } else {
        double scale = 0.0;
        if (QSU_scale_at_svec(&scale, &s) == 0) {
            factor = 0.8;
            length = std::max(scale, m->min_step);
        }
    }
    if (controls != nullptr) {
        controls->max_step = factor * length;
        controls->changed = 1;
    }
    if (m->all_on_silhouette && !m->end_reached && step->index > 0 &&
        ISS__points_coincide(c->pvec, m->end_point, RES_linear())) {
        m->end_reached = true;
        return answer(2);
    }
    return answer(1);
}
}  // namespace

double ISS__tangency_min_step(cvec* start, cvec* end, node* surface)
{
    vector first{}, second{};
    int kind = 0;
    const int type = DS_node_type(surface);
    double step = 0.0;
    const int plane = type == SPUN_SURF_nt ? 0 : QSU_plane_of_surface(&first, &second, &kind, surface);
    if (plane == 0 || plane == 1) {
        step = QSU_curve_global_scale(start->curve);
    } else {
        cvec middle{};
        double span = length_of(end->pvec - start->pvec);
        if (QCU_mid_cvec(&middle, start, end, 0) == 0)
            span = std::max({span, length_of(middle.pvec - start->pvec), length_of(middle.pvec - end->pvec)});
        step = 0.002 * span;
    }
    return std::max(step, 10.0 * RES_linear());
}

int ISS__view_tangency_points(ISS_silh_point** out, cvec* start, cvec* end, node* surface, node* second,
                              const ISS_view* view, int caller_flag)
{
    *out = nullptr;
    view_march m{};
    m.view = view;
    m.surface = surface;
    m.second = second;
    m.tested = surface;
    m.curve = start->curve;
    m.sense = ISS__sense(m.curve);
    m.end_point = end->pvec;
    m.all_on_silhouette = true;
    m.last_answer = 1;
    QCU_p_space_class p_space{};
    QCU_classify_p_space(&p_space, m.curve);
    m.periodic = p_space.start == 0;
    m.period = m.periodic ? p_space.range.high - p_space.range.low : 0.0;

    // A blended edge: the curve's other surface where the curve runs along
    // one of its bounds; a cylinder standing in for it around a circle
    // across its spine.
    struct freed_at_exit {
        node* n = nullptr;
        ~freed_at_exit()
        {
            if (n != nullptr) GDS_delete_node(n);
        }
    } stand_in_guard;
    node*& stand_in = stand_in_guard.n;
    if (DS_node_type(surface) == BLENDED_EDGE_nt) {
        auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
        if (DS_node_type(m.curve) == INTERSECTION_nt) {
            auto* x = reinterpret_cast<INTERSECTION_s*>(m.curve);
            for (int i = 0; i < 2; ++i) {
                node* s = x->surface[i];
                if (s == nullptr || DS_node_type(s) != BLEND_BOUND_nt) continue;
                auto* bound = reinterpret_cast<BLEND_BOUND_s*>(s);
                if (bound->blend != surface) continue;
                m.tested = x->surface[1 - i];
                const int side = bound->boundary == 1 ? 1 : 0;
                m.reverse = blend->range[side] > 0.0;
                break;
            }
        } else if (DS_node_type(m.curve) == CIRCLE_nt && blend->spine != nullptr) {
            const auto* circle = reinterpret_cast<CIRCLE_s*>(m.curve);
            cvec on_spine{};
            vector tangent{};
            if (COI_pvec_curve(&on_spine, circle->centre, blend->spine, NULL_DOUBLE) && QCU_tangent(&tangent, &on_spine) == 0) {
                const double radius = std::fabs(blend->range[0]);
                const vector across = cross(unit(tangent), circle->normal);
                if (length_of(across) * (radius > 0.0 ? radius : 1.0) <= RES_linear()) {
                    stand_in = static_cast<node*>(static_cast<void*>(GDS_create_cylinder(
                        circle->centre, circle->normal, circle->radius, '+', DS_temporary, null_vector)));
                    m.tested = stand_in;
                    m.reverse = true;
                }
            }
        }
    }
    m.min_step = ISS__tangency_min_step(start, end, surface);

    int result = caller_flag;
    {
        RES_linear_scope precision(RES_session_linear());
        if (precision.accepted()) {
            MAR_controls controls{0.0, 0.0, 0.8, 0, 0};
            MAR_step_request request{};
            MAR_result marched{};
            MAR_control(&marched, start, end, &controls, nullptr, &request, ISS__view_step, &m);
            if (m.last_answer == 0) result = 3;
            else if (m.all_on_silhouette && m.count > 0) result = 2;
            else result = m.head != nullptr ? 0 : 1;
        }
    }
    *out = result == 0 ? m.head : nullptr;
    return result;
}
