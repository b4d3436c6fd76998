// Splitting a bounded piece of a curve where its tangent turns parallel to
// a direction d. The march reports every point; at each, the tangent's two
// components across d (scaled by the caller's length, so that they compare
// with `RES_linear`) are watched for a change of sign, and each change is
// polished into a cut by a root search. The cut list runs in march order;
// its records are temporary memory that the caller frees one by one.
//
// At the end the list is closed: freed when the whole piece runs along d,
// joined into a ring on a closed periodic curve, otherwise given a final
// record whose kind tells how the curve ends there.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

// A step factor this small is none: the march keeps its own step control.
constexpr double zero_threshold = 1.5987211554602254e-14;

int sign_of(double c)
{
    if (c > RES_linear()) return 1;
    if (c < -RES_linear()) return -1;
    return 0;
}

bool both_zero(double c1, double c2) { return sign_of(c1) == 0 && sign_of(c2) == 0; }

struct split_march {
    unsigned char level;
    unsigned char closed;
    QCU_split_piece* head;
    QCU_split_piece* tail;
    double first_c1, first_c2;  // the first non-level components
    double last_c1, last_c2;    // the components at the last change
    double pending;             // null while the pending point is level
    vector e1, e2;
    const cvec* start;
    const cvec* end;
    node* curve;
    double r;
    QCU_split_point_fn callback;
    void* data;
    double x;
    vector d;
};

QCU_split_piece* new_piece(double t, int kind)
{
    auto* p = static_cast<QCU_split_piece*>(DS_alloc(static_cast<int>(sizeof(QCU_split_piece)), 2, nullptr));
    p->t = t;
    p->kind = kind;
    p->next = nullptr;
    return p;
}

void append(split_march* m, QCU_split_piece* p)
{
    if (m->tail != nullptr) m->tail->next = p;
    else m->head = p;
    m->tail = p;
}

void free_list(split_march* m)
{
    for (QCU_split_piece* p = m->head; p != nullptr;) {
        QCU_split_piece* next = p->next;
        DS_free(p);
        p = next;
    }
    m->head = m->tail = nullptr;
}

// The unit derivative of the curve at t; null when it does not evaluate.
vector unit_tangent(cvec* at, node* curve, double t)
{
    vector derivs[2] = {null_vector, null_vector};
    if (QCU_cvec_at_parm(at, derivs, 1, t, curve) > 2 || vector_is_null(derivs[1])) return null_vector;
    return MAT_normalise(derivs[1]);
}

struct slope_data {
    node* curve;
    vector direction;
    double r;
};

int QCU__split_slope(double* value, double t, void* data)
{
    const auto* s = static_cast<const slope_data*>(data);
    cvec at{};
    const vector u = unit_tangent(&at, s->curve, t);
    if (vector_is_null(u)) return 1;
    *value = s->r * dot(u, s->direction);
    return 0;
}

QCU_split_piece* QCU__split_at_root(split_march* m, double previous, double t, int component)
{
    const vector along = component == 0 ? m->e1 : m->e2;
    const vector other = component == 0 ? m->e2 : m->e1;
    slope_data s{m->curve, along, m->r};
    double root = NULL_DOUBLE;
    if (REL_two_point(&root, previous, t, 1.0, RES_angular(), QCU__split_slope, nullptr, nullptr, true, &s) != 0 ||
        root == NULL_DOUBLE)
        root = 0.5 * (previous + t);
    cvec at{};
    const vector u = unit_tangent(&at, m->curve, root);
    if (vector_is_null(u) || std::fabs(m->r * dot(u, other)) > RES_linear()) return m->tail;
    append(m, new_piece(root, QCU_split_parallel));
    if (std::fabs(root - previous) > RES_angular() && std::fabs(root - t) > RES_angular() && m->callback != nullptr)
        m->callback(&at, false, m->data);
    return m->tail;
}

void close_list(split_march* m, double t, double c1, double c2)
{
    if (both_zero(m->first_c1, m->first_c2)) {
        free_list(m);
        m->level = 1;
        return;
    }
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, m->curve);
    const vector gap = MAT_snap_small_components(m->start->pvec - m->end->pvec);
    if (space.start == QCU_periodic && dot(gap, gap) <= RES_linear_squared()) {
        m->closed = 1;
        if (m->head->next == nullptr && m->head->kind != QCU_split_parallel) {
            free_list(m);
            return;
        }
        if (m->head->kind != QCU_split_parallel) {
            QCU_split_piece* old = m->head;
            m->head = old->next;
            DS_free(old);
        }
        append(m, new_piece(m->head->t, m->head->kind));
        return;
    }
    const bool level_here = both_zero(c1, c2);
    int final_kind = level_here ? QCU_split_parallel : QCU_split_ordinary;
    switch (QCU_classify_curve(m->curve)) {
    case QCU_open:
        if (m->head->kind != QCU_split_parallel)
            m->head->kind = space.start == 1 ? QCU_split_curve_end : QCU_split_ordinary;
        if (!level_here && space.end == 1) final_kind = QCU_split_curve_end;
        break;
    case QCU_closed:
        if (m->head->kind != QCU_split_parallel) m->head->kind = QCU_split_curve_end;
        if (!level_here) final_kind = QCU_split_curve_end;
        break;
    default: break;
    }
    append(m, new_piece(t, final_kind));
}

int QCU__split_march_step(MAR_controls* controls, MAR_step** ring, void* data)
{
    auto* m = static_cast<split_march*>(data);
    const MAR_step* step = ring[0];
    cvec* point = step->cvec;
    const double t = point->t;
    vector T = step->tangent;
    if (vector_is_null(T)) {
        cvec at{};
        T = unit_tangent(&at, m->curve, t);
    } else {
        T = MAT_normalise(T);
    }
    if (vector_is_null(T)) return MAR_accept;
    const double c1 = m->r * dot(T, m->e1);
    const double c2 = m->r * dot(T, m->e2);
    const bool first = step->index == 0;
    if (first) {
        m->head = m->tail = nullptr;
        append(m, new_piece(t, both_zero(c1, c2) ? QCU_split_parallel : QCU_split_ordinary));
        m->first_c1 = m->last_c1 = c1;
        m->first_c2 = m->last_c2 = c2;
        m->pending = both_zero(c1, c2) ? NULL_DOUBLE : t;
    } else {
        if (!both_zero(c1, c2)) {
            if (both_zero(m->first_c1, m->first_c2)) {
                m->first_c1 = m->last_c1 = c1;
                m->first_c2 = m->last_c2 = c2;
                m->pending = t;
            } else {
                const int which = QCU__split_sign_change(m->last_c1, m->last_c2, c1, c2);
                if (which != 2 && m->pending != NULL_DOUBLE) QCU__split_at_root(m, m->pending, t, which);
                m->last_c1 = c1;
                m->last_c2 = c2;
                m->pending = t;
            }
        }
        const vector gap = MAT_snap_small_components(point->pvec - m->end->pvec);
        if (dot(gap, gap) <= RES_linear_squared() && m->head != nullptr) close_list(m, t, c1, c2);
    }
    if (m->callback != nullptr) m->callback(point, first, m->data);
    if (std::fabs(m->x) > zero_threshold && controls != nullptr) {
        const double step_length = m->x * std::sqrt(dot(cross(T, m->d), cross(T, m->d)));
        controls->max_step = std::fmin(std::fmax(step_length, 0.2 * m->x), 0.05 * RES_size());
        controls->changed = 1;
    }
    return MAR_accept;
}

}  // namespace

int QCU__split_sign_change(double a, double b, double c, double d)
{
    const int sa = sign_of(a), sb = sign_of(b), sc = sign_of(c), sd = sign_of(d);
    if ((sa != 0 && sa == sc) || (sb != 0 && sb == sd)) return 2;
    const bool first_flipped = sa != 0 && sc == -sa;
    const bool second_flipped = sb != 0 && sd == -sb;
    if (first_flipped && !second_flipped) return 0;
    if (second_flipped && !first_flipped) return 1;
    return std::fabs(a - c) <= std::fabs(b - d) ? 1 : 0;
}

QCU_split_piece* QCU_split_along_direction(unsigned char* level, unsigned char* closed, node* curve, double r,
                                           vector direction, QCU_split_point_fn callback, void* data,
                                           const cvec* start, const cvec* end, double x)
{
    *level = 0;
    *closed = 0;
    cvec whole_start{}, whole_end{};
    if (start == nullptr) {
        CNS_bound_whole_curve(&whole_start, &whole_end, curve);
        start = &whole_start;
        end = &whole_end;
    }
    cvec from = *start;
    cvec to = *end;
    split_march m{};
    m.e1 = MAT_perpendicular(direction);
    m.e2 = cross(direction, m.e1);
    m.start = &from;
    m.end = &to;
    m.curve = curve;
    m.r = r;
    m.callback = callback;
    m.data = data;
    m.x = x;
    m.d = direction;
    m.pending = NULL_DOUBLE;
    MAR_controls controls{std::fabs(x) <= zero_threshold ? 0.0 : NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 0};
    const MAR_step_request request{0, 0, 0, {0, 0}, 1, 0, 0, 0};
    MAR_result result{};
    MAR_control(&result, &from, &to, &controls, nullptr, &request, QCU__split_march_step, &m);
    *level = m.level;
    *closed = m.closed;
    return m.head;
}
