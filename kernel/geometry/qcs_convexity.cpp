// Convexity of an edge: how the two faces of an edge meet along a piece of
// its curve. When the faces are not tangent all along, the curve is marched
// to find the points where they become tangent (terms); the piece is cut at
// every term and each part is classified at its middle by `QCU_convexity`.
//
// Kept true: the term list is ordered along the edge (by parameter,
// ascending for a curve of sense '+'); the calling thread's `RES_linear`
// differs from the caller's only during the tangency test (a scoped guard);
// pieces and their cvecs are work memory of the caller's temporary frame,
// the terms are freed before `QCS_convexity` returns.
#include "kernel/geometry/qcs.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QCS";
constexpr const char* file_label = "QCS_CONVEXITY";
constexpr int temporary_memory = 2;

char sense_of(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

double zeroed(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

bool coincide(vector a, vector b, double tolerance)
{
    const vector d{zeroed(a.x - b.x), zeroed(a.y - b.y), zeroed(a.z - b.z)};
    return dot(d, d) <= tolerance * tolerance;
}

cvec* copy_cvec(const cvec* c)
{
    auto* out = static_cast<cvec*>(DS_alloc(sizeof(cvec), temporary_memory, nullptr));
    *out = *c;
    return out;
}

// A point where the two faces become tangent, on the edge curve.
struct convexity_term {
    vector on_curve;
    vector tangency;
    double t;
    convexity_term* next;
};

// What the march callback knows of one march point; unset reals are null.
struct point_record {
    double t = NULL_DOUBLE;
    vector normal2{};
    double tp = NULL_DOUBLE;
    double s = NULL_DOUBLE;
    bool sought = false;
};

struct march_context {
    bool descending = true;
    convexity_term* terms = nullptr;
    node* surface1;
    node* surface2;
    cvec* start;
    cvec* end;
    node* curve;
    double tolerance;
    bool full_search;
    bool periodic = false;
    double period_start = 0;
    double period = 0;
    point_record prev;
    point_record pp;
};

void free_terms(convexity_term* t)
{
    for (int guard = 0; t != nullptr && guard < 1 << 20; ++guard) {
        convexity_term* next = t->next;
        DS_free(t);
        t = next;
    }
}

// The term's parameter in the period that begins at the edge's first end.
double pulled(const march_context& m, double t)
{
    if (m.periodic && t != NULL_DOUBLE) RES_pull_parm_into_zeroth(t, m.period_start, m.period);
    return t;
}

// Inserts a term in edge order, before the first term of equal parameter.
void insert_term(march_context& m, vector on_curve, vector tangency, double t)
{
    t = pulled(m, t);
    const bool ascending = sense_of(m.curve) == '+';
    auto* term = static_cast<convexity_term*>(DS_alloc(sizeof(convexity_term), temporary_memory, nullptr));
    *term = {on_curve, tangency, t, nullptr};
    convexity_term** at = &m.terms;
    while (*at != nullptr && (ascending ? (*at)->t < t : (*at)->t > t)) at = &(*at)->next;
    term->next = *at;
    *at = term;
}

bool oriented_normals(vector* n1, vector* n2, march_context& m, cvec* c)
{
    svec a{}, b{};
    if (QCS_svec_from_cvec(&a, m.surface1, c) != 0 || QCS_svec_from_cvec(&b, m.surface2, c) != 0) return false;
    return QSU_normal(n1, &a, true) < 2 && QSU_normal(n2, &b, true) < 2;
}

// Seeks a tangency point of the two surfaces from `point`; true when a
// new term was added.
bool hunt_term(march_context& m, vector point, double tolerance)
{
    REL_terminator_s found{};
    const int state = REL_terminator_hunter(&found, m.surface1, m.surface2, GDS_bare_hvec(point), NULL_DOUBLE, false,
                                            null_vector, false);
    if (state != REL_hunt_found && state != REL_hunt_found_branch_failed) return false;
    const vector tangency = found.hvec.pvec;
    for (const convexity_term* t = m.terms; t != nullptr; t = t->next)
        if (coincide(t->tangency, tangency, RES_linear())) return false;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, m.curve, tangency);
    cvec on{};
    int code = 0;
    if (!REL_to_curve(&on, &code, 1, &estimate, 0)) return false;
    if (QCU_cvec_outside_bcurve(&on, m.start, m.end) != 0) return false;
    const vector d = on.pvec - tangency;
    if (std::sqrt(dot(d, d)) > tolerance) return false;
    QCU_parameterise_cvec(&on, 1);
    insert_term(m, on.pvec, tangency, on.t);
    return true;
}

// False when a term lies at t1 or t2 (within the angular precision) or
// strictly between them.
bool no_term_between(const march_context& m, double t1, double t2)
{
    const double lo = std::min(t1, t2), hi = std::max(t1, t2);
    for (const convexity_term* t = m.terms; t != nullptr; t = t->next) {
        if (std::fabs(t->t - t1) <= RES_angular() || std::fabs(t->t - t2) <= RES_angular()) return false;
        if (t->t > lo && t->t < hi) return false;
    }
    return true;
}

struct sine_data {
    march_context* m;
};

// |N1 x N2| signed by (N1 x N2) . T; 2 with ten times the modelling size
// when a step fails.
int signed_normal_sine(double* value, double t, void* data)
{
    march_context& m = *static_cast<sine_data*>(data)->m;
    cvec c{};
    vector d[2]{};
    vector n1{}, n2{};
    // The sign needs the first derivative: a point-only answer (1) fails.
    const int status = QCU_cvec_at_parm(&c, d, 1, t, m.curve);
    if ((status != 0 && status != 2) || !oriented_normals(&n1, &n2, m, &c)) {
        *value = RES_ten_size();
        return 2;
    }
    const vector x = cross(n1, n2);
    const double s = std::sqrt(dot(x, x));
    *value = dot(x, MAT_normalise_scaled(d[1])) < 0 ? -s : s;
    return 0;
}

void root_term(march_context& m, double t1, double t2)
{
    sine_data data{&m};
    double f1 = 0, f2 = 0;
    if (signed_normal_sine(&f1, t1, &data) != 0 || signed_normal_sine(&f2, t2, &data) != 0) return;
    if (std::fabs(f1) <= RES_angular() || std::fabs(f2) <= RES_angular() || (f1 > 0) == (f2 > 0)) return;
    double root = NULL_DOUBLE;
    if (REL_two_point(&root, t1, t2, RES_linear() / RES_angular(), RES_angular() / 2, signed_normal_sine, &f1, &f2,
                      true, &data) != 0)
        return;
    double f = 0;
    if (signed_normal_sine(&f, root, &data) != 0) return;
    cvec c{};
    if (QCU_cvec_at_parm(&c, nullptr, 0, root, m.curve) > 2) return;
    const double session = RES_session_linear();
    const double tolerance = m.tolerance <= session / 2 ? 2 * session : 2 * m.tolerance;
    if (hunt_term(m, c.pvec, tolerance)) return;
    if (QCU_cvec_outside_bcurve(&c, m.start, m.end) == 0 && std::fabs(f) <= RES_angular())
        insert_term(m, c.pvec, c.pvec, root);
}

int sgn(double x) { return std::fabs(x) <= RES_angular() ? 0 : (x > 0 ? 1 : -1); }
bool strict_change(double a, double b) { return sgn(a) * sgn(b) == -1; }

void seek(march_context& m, point_record& at, vector point, double tolerance, bool use_flag)
{
    if (use_flag) {
        if (at.sought) return;
        at.sought = true;
    }
    hunt_term(m, point, tolerance);
}

int term_callback(MAR_controls*, MAR_step** ring, void* data)
{
    march_context& m = *static_cast<march_context*>(data);
    MAR_step* cur = ring[0];
    if (cur->index == 0) {
        m.descending = true;
        m.prev = {};
        m.pp = {};
    }
    const bool at_end = coincide(cur->cvec->pvec, m.end->pvec, RES_linear());
    if (cur->index == 1 && at_end && !coincide(cur->cvec->pvec, m.start->pvec, RES_linear())) return MAR_halve;

    point_record rec;
    rec.t = cur->cvec->t;
    vector n1{}, n2{};
    if (oriented_normals(&n1, &n2, m, cur->cvec)) {
        const vector x = cross(n1, n2);
        rec.normal2 = n2;
        rec.s = std::sqrt(dot(x, x));
        rec.tp = dot(x, cur->tangent);
    }
    const double step = cur->length == NULL_DOUBLE ? m.tolerance : cur->length;
    MAR_step* prev = cur->index > 0 ? ring[1] : nullptr;
    MAR_step* pp = cur->index > 1 && m.full_search ? ring[2] : nullptr;
    point_record& p = m.prev;

    if (cur->index > 0 && !m.full_search) {
        if (rec.s != NULL_DOUBLE && p.s != NULL_DOUBLE) {
            const bool search = prev->index == 0 || (m.descending && rec.s >= p.s) || at_end;
            if (search) {
                const bool found = hunt_term(m, cur->cvec->pvec, step);
                if (!found || (rec.tp > 0 && p.tp > 0) || (rec.tp < 0 && p.tp < 0))
                    hunt_term(m, prev->cvec->pvec, step);
                m.descending = false;
            } else if (rec.s < p.s) {
                m.descending = true;
            }
        }
    } else if (cur->index > 0) {
        const double t_prev = pulled(m, p.t), t_cur = pulled(m, rec.t);
        // Start of march.
        if (p.s != NULL_DOUBLE && prev->index == 0) {
            seek(m, p, prev->cvec->pvec, step, true);
            if (rec.s != NULL_DOUBLE && rec.s > p.s && !strict_change(rec.tp, p.tp))
                seek(m, rec, cur->cvec->pvec, step, true);
        }
        // End of march.
        if (rec.s != NULL_DOUBLE && at_end) {
            seek(m, rec, cur->cvec->pvec, step, true);
            if (p.s != NULL_DOUBLE && rec.s < p.s && !strict_change(rec.tp, p.tp))
                seek(m, p, prev->cvec->pvec, step, true);
        }
        // A zero of the triple product between the two points.
        if (rec.tp != NULL_DOUBLE && p.tp != NULL_DOUBLE && t_prev != NULL_DOUBLE && t_cur != NULL_DOUBLE &&
            ((rec.tp > 0 && p.tp < 0) || (rec.tp < 0 && p.tp > 0) || std::fabs(rec.tp) <= RES_angular() ||
             std::fabs(p.tp) <= RES_angular()) &&
            no_term_between(m, t_prev, t_cur)) {
            if (p.s < rec.s)
                seek(m, p, prev->cvec->pvec, step, true);
            else
                seek(m, rec, cur->cvec->pvec, step, true);
            if (no_term_between(m, t_prev, t_cur)) {
                seek(m, p, prev->cvec->pvec, step, true);
                seek(m, rec, cur->cvec->pvec, step, true);
            }
            if (no_term_between(m, t_prev, t_cur)) root_term(m, t_prev, t_cur);
        }
        // A minimum of the normal sine at prev.
        if (pp != nullptr && m.pp.s != NULL_DOUBLE && p.s != NULL_DOUBLE && rec.s != NULL_DOUBLE &&
            m.pp.s > p.s && p.s < rec.s) {
            const int a = sgn(m.pp.tp), b = sgn(p.tp), c = sgn(rec.tp);
            if ((a <= 0 && b <= 0 && c <= 0) || (a >= 0 && b >= 0 && c >= 0)) {
                seek(m, m.pp, pp->cvec->pvec, prev->length == NULL_DOUBLE ? step : prev->length, true);
                const double wider = std::max(prev->length == NULL_DOUBLE ? 0.0 : prev->length, step);
                seek(m, p, prev->cvec->pvec, wider, true);
                seek(m, rec, cur->cvec->pvec, step, true);
            }
        }
    }
    m.pp = m.prev;
    m.prev = rec;
    return MAR_accept;
}

// Removes a term at the end (setting the end flag) or else at the start.
void drop_end_terms(march_context& m, bool* start_tangent, bool* end_tangent)
{
    convexity_term** at = &m.terms;
    while (*at != nullptr) {
        convexity_term* t = *at;
        if (coincide(t->on_curve, m.end->pvec, m.tolerance)) {
            *end_tangent = true;
        } else if (coincide(t->on_curve, m.start->pvec, m.tolerance)) {
            *start_tangent = true;
        } else {
            at = &t->next;
            continue;
        }
        *at = t->next;
        DS_free(t);
    }
}

bool obtain_terms(convexity_term** terms, bool* start_tangent, bool* end_tangent, node* surface1, node* surface2,
                  cvec* start, cvec* end, double tolerance, bool full_search)
{
    march_context m;
    m.surface1 = surface1;
    m.surface2 = surface2;
    m.start = start;
    m.end = end;
    m.curve = start->curve;
    m.tolerance = tolerance;
    m.full_search = full_search;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, m.curve);
    if (space.start == 0 && space.range.low != NULL_DOUBLE && space.range.high != NULL_DOUBLE) {
        m.periodic = true;
        m.period = space.range.high - space.range.low;
        cvec& from = sense_of(m.curve) == '+' ? *start : *end;
        if (from.t == NULL_DOUBLE) QCU_parameterise_cvec(&from, 1);
        m.period_start = from.t == NULL_DOUBLE ? space.range.low : from.t;
    }

    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 0};
    MAR_step_request request{};
    request.tangent = 1;
    request.length = 1;
    request.history = full_search ? 2 : 1;
    MAR_result result{};
    // The terms found so far go back to the frame however the march ends.
    struct terms_guard {
        march_context& m;
        ~terms_guard() { free_terms(m.terms); }
    } guard{m};
    MAR_control(&result, start, end, &controls, nullptr, &request, term_callback, &m);
    if (result.status != MAR_stopped_at_end && result.status != MAR_stopped_by_external) {
        ERR_report(module_name, file_label, "obtain_terms", ERR_mild_internal, 0, "March aborted improperly ($d)",
                   result.status);
        *terms = nullptr;
        return false;
    }
    drop_end_terms(m, start_tangent, end_tangent);
    *terms = m.terms;
    m.terms = nullptr;
    return true;
}

int piece_convexity(convexity_piece* piece, node* surface1, bool reversed1, node* surface2, bool reversed2,
                    int mode)
{
    cvec s = *piece->curve.start, e = *piece->curve.end, middle{};
    if (QCU_mid_cvec(&middle, &s, &e, 2) == 4) return 11;
    svec a{}, b{};
    if (QCS_svec_from_cvec(&a, surface1, &middle) != 0 || QCS_svec_from_cvec(&b, surface2, &middle) != 0) return 11;
    const int used = mode == 0 ? 0 : mode == 1 ? 1 : 2;
    const int code = QCU_convexity(&a, reversed1, &b, reversed2, &middle, used, NULL_DOUBLE);
    return code >= 0 && code <= 9 ? code : 11;
}

}  // namespace

int QCS_convexity(bool* start_tangent, bool* end_tangent, convexity_piece* pieces, node* surface1, bool reversed1,
                  node* surface2, bool reversed2, const cvec* start, const cvec* end, const int* hint,
                  double tolerance, bool full_search)
{
    *start_tangent = *end_tangent = false;
    const double session = RES_session_linear();
    if (tolerance == NULL_DOUBLE || tolerance < session) tolerance = session;
    cvec s = *start, e = *end;

    int tangency = hint != nullptr ? hint[0] : 2;
    bool computed = false;
    if (hint == nullptr || tangency == 2) {
        computed = true;
        RES_linear_scope scale(tolerance);
        tangency = scale.accepted() ? QTP_surfaces_tangent_on_bcurve(surface1, surface2, &s, &e) : -1;
    }
    if (tangency != 0 && tangency != 1 && tangency != 3) {
        ERR_report(module_name, file_label, "QCS_convexity", ERR_mild_interface, 0, "Failed to determine tangency");
        return 11;
    }
    // Class 3 (not tangent, as found by bisection) marks the bisection
    // whether the test ran here or the caller passed its answer.
    const bool bisected = tangency == 3;

    // Terms split the edge, so none are sought, nor is the middle taken as
    // one, when the caller's hint says the edge may not be split.
    convexity_term* terms = nullptr;
    const int type = DS_node_type(start->curve);
    const bool may_split = type != INTERSECTION_nt && (hint == nullptr || hint[1] == 1);
    if (tangency != 0 && may_split) {
        obtain_terms(&terms, start_tangent, end_tangent, surface1, surface2, &s, &e, tolerance, full_search);
        if (terms == nullptr && bisected && (type == LINE_nt || type == CIRCLE_nt || type == ELLIPSE_nt)) {
            cvec middle{};
            svec a{}, b{};
            if (QCU_mid_cvec(&middle, &s, &e, 2) != 4 && QCS_svec_from_cvec(&a, surface1, &middle) == 0 &&
                QCS_svec_from_cvec(&b, surface2, &middle) == 0) {
                const int c = ISS_classify_pvec(&a, &b);
                if (c == 1 || c == 8) {
                    auto* term = static_cast<convexity_term*>(DS_alloc(sizeof(convexity_term), temporary_memory, nullptr));
                    *term = {middle.pvec, middle.pvec, middle.t, nullptr};
                    terms = term;
                }
            }
        }
    }

    int result;
    if (terms != nullptr) {
        result = 10;
        convexity_piece* piece = pieces;
        const cvec* from = copy_cvec(&s);
        for (convexity_term* t = terms; t != nullptr;) {
            cvec at{};
            QCU_set_cvec(&at, start->curve, t->on_curve, NULL_DOUBLE);
            const cvec* to = copy_cvec(&at);
            piece->curve = CNS_bcurve_of_cvecs(from, to);
            piece->code = piece_convexity(piece, surface1, reversed1, surface2, reversed2, 2);
            auto* next = static_cast<convexity_piece*>(DS_alloc(sizeof(convexity_piece), temporary_memory, nullptr));
            *next = {};
            piece->next = next;
            piece = next;
            from = to;
            convexity_term* used = t;
            t = t->next;
            DS_free(used);
        }
        piece->curve = CNS_bcurve_of_cvecs(from, copy_cvec(&e));
        piece->code = piece_convexity(piece, surface1, reversed1, surface2, reversed2, 2);
        piece->next = nullptr;
    } else {
        pieces->curve = CNS_bcurve_of_cvecs(copy_cvec(&s), copy_cvec(&e));
        pieces->next = nullptr;
        const int mode = tangency == 0 ? 0 : (computed ? 2 : tangency);
        pieces->code = piece_convexity(pieces, surface1, reversed1, surface2, reversed2, mode);
        result = pieces->code;
    }

    if (coincide(start->pvec, end->pvec, RES_linear()) && (*start_tangent || *end_tangent))
        *start_tangent = *end_tangent = true;
    return result;
}

bool QCS_terms_on_bounded_curve()
{
    ERR_report(module_name, file_label, "QCS_terms_on_bounded_curve", ERR_mild_internal, 0,
               "This function does nothing");
    return true;
}
