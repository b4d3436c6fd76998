// Uniting the two marched halves of an intersection curve: the forward half
// F and the backward half B (marched from the same start with the surfaces
// exchanged) become one curve. Closed and degenerate halves are copied,
// halves that met or ran onto each other are joined, otherwise the shorter
// half is reversed, charted again and its chart joined to the longer one.
// When charting fails, the whole curve is charted from scratch, reversed,
// cut short of a fold of an offset B-surface, or rebuilt from a point found
// by walking back along a half.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

using namespace iss_march;

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_G_UNITE_CHARTS";
constexpr int chart_capacity = 32767;  // a chart's count is a 16-bit field

vector start_point(const INTERSECTION_s* c) { return first_hvec(c->start)->pvec; }

bool has_point(const LIMIT_s* limit) { return limit != nullptr && DS_variable_length(limit) >= 1; }

// The hvec converted into the other surface order.
hvec converted(hvec h)
{
    ISS_reverse_hvec(&h);
    h.t = NULL_DOUBLE;
    return h;
}

// Whether the half is degenerate: no chart, or an "L" or "B" end back at its
// start.
bool degenerate(const INTERSECTION_s* c, double linear)
{
    if (c->chart == nullptr) return true;
    const char e = limit_type(c->end);
    if (e != 'B' && e != 'L') return false;
    if (!has_point(c->start) || !has_point(c->end)) return true;
    return ISS__points_coincide(first_hvec(c->start)->pvec, first_hvec(c->end)->pvec, linear);
}

bool ends_meet(const INTERSECTION_s* a, const INTERSECTION_s* b, double linear)
{
    if (limit_type(a->end) == 'T' || limit_type(b->end) == 'T') return false;
    if (!has_point(a->end) || !has_point(b->end)) return false;
    return ISS__points_coincide(first_hvec(a->end)->pvec, first_hvec(b->end)->pvec, linear);
}

INTERSECTION_s* copy_of(INTERSECTION_s* c, int storage)
{
    return reinterpret_cast<INTERSECTION_s*>(GDS_plagiarize(ISS__node(c), storage));
}

// The limit's hvecs (one, or two for "T" and "O"), converted when asked.
int limit_hvecs(hvec out[2], LIMIT_s* limit, bool convert)
{
    const int n = limit->type == 'T' || limit->type == 'O' ? 2 : 1;
    for (int i = 0; i < n && i < DS_variable_length(limit); ++i)
        out[i] = convert ? converted(GDS_hvecs(limit->hvec)[i]) : GDS_hvecs(limit->hvec)[i];
    if (DS_variable_length(limit) < n) out[1] = out[0];
    return n;
}

// A curve on the surfaces from the start limit's hvecs to the end limit's;
// closed (an "H" start, no end) when `closed`.
INTERSECTION_s* make_curve(node* s1, node* s2, LIMIT_s* from, bool convert_from, LIMIT_s* to, bool convert_to,
                           bool closed, int storage)
{
    hvec a[2]{};
    hvec b[2]{};
    limit_hvecs(a, from, convert_from);
    if (closed) {
        INTERSECTION_s* k = GDS_create_intersection(s1, s2, 'H', a, '_', nullptr, storage);
        ISS__clear_limit_parms(k->start);
        return k;
    }
    limit_hvecs(b, to, convert_to);
    const char start_type = from->type == '_' ? 'L' : from->type;
    INTERSECTION_s* k = GDS_create_intersection(s1, s2, start_type, a, to->type, b, storage);
    ISS__clear_limit_parms(k->start);
    ISS__clear_limit_parms(k->end);
    return k;
}

INTERSECTION_s* reversed(INTERSECTION_s* c, int storage)
{
    if (!has_point(c->start)) return nullptr;
    LIMIT_s* old_end = c->end != nullptr ? c->end : c->start;
    hvec a[2]{};
    hvec b[2]{};
    limit_hvecs(a, old_end, true);
    limit_hvecs(b, c->start, true);
    const char start_type = old_end->type == '_' ? 'L' : old_end->type;
    INTERSECTION_s* r = nullptr;
    if (old_end == c->start)
        r = GDS_create_intersection(c->surface[1], c->surface[0], start_type, a, '_', nullptr, storage);
    else
        r = GDS_create_intersection(c->surface[1], c->surface[0], start_type, a, c->start->type, b, storage);
    if (c->sense == '+') GDS_flip_sense(ISS__node(r));
    return r;
}

bool beyond_both(const hvec& a, const hvec& b, const QSU_p_space_class& c1, const QSU_p_space_class& c2)
{
    return (parms_beyond_bounded_end(a.u[0], a.v[0], c1) && parms_beyond_bounded_end(b.u[0], b.v[0], c1)) ||
           (parms_beyond_bounded_end(a.u[1], a.v[1], c2) && parms_beyond_bounded_end(b.u[1], b.v[1], c2));
}

// Charts the curve: 0 when charted and accepted, else the charting code
// with the chart freed.
int chart_and_accept(INTERSECTION_s* k, vector m)
{
    const hvec before = has_point(k->end) ? *first_hvec(k->end) : *first_hvec(k->start);
    const int code = MAR_chart(k, 0);
    if (code == 0) return 0;
    if (code == 2 && k->chart != nullptr && chart_count(k->chart) > 0) {
        const hvec after = chart_hvecs(k->chart)[chart_count(k->chart) - 1];
        QSU_p_space_class c1{};
        QSU_p_space_class c2{};
        QSU_classify_p_space(&c1, k->surface[0]);
        QSU_classify_p_space(&c2, k->surface[1]);
        cvec on{};
        if (beyond_both(before, after, c1, c2) && COI_pvec_curve(&on, m, ISS__node(k), NULL_DOUBLE)) return 0;
    }
    free_chart(k);
    return code;
}

// Charts the curve, or else its reversal (which replaces it).
bool salvage(INTERSECTION_s** k, vector m, int storage)
{
    if (chart_and_accept(*k, m) == 0) return true;
    // The reversal becomes the result: it is made in the result's class,
    // not as a temporary that would go with the frame.
    INTERSECTION_s* r = reversed(*k, storage);
    if (r != nullptr) {
        delete_curve(ISS__node(*k));
        *k = r;
        if (chart_and_accept(*k, m) == 0) return true;
    }
    ERR_report(module_name, file_label, "salvage", ERR_warning, 0, "Salvage Unable To Obtain Chart");
    return false;
}

bool offset_of_b_surface(node* s)
{
    if (s == nullptr || DS_node_type(s) != OFFSET_SURF_nt) return false;
    node* base = reinterpret_cast<OFFSET_SURF_s*>(s)->surface;
    return base != nullptr && DS_node_type(base) == B_SURFACE_nt;
}

// Whether the half folds between the two hvecs on either of its surfaces
// that is an offset of a B-surface.
bool folds_between(INTERSECTION_s* half, const hvec& a, const hvec& b)
{
    for (int k = 0; k < 2; ++k)
        if (offset_of_b_surface(half->surface[k]) && check_for_self_int(a, b, half->surface[k], k)) return true;
    return false;
}

// A fold of the half on one of its offset B-surfaces: the index of the first
// hvec of the first chart pair between which the surface folds, else -1.
int fold_index(INTERSECTION_s* half)
{
    const bool o1 = offset_of_b_surface(half->surface[0]);
    const bool o2 = offset_of_b_surface(half->surface[1]);
    if ((!o1 && !o2) || half->chart == nullptr) return -1;
    const int n = chart_count(half->chart);
    hvec* h = chart_hvecs(half->chart);
    for (int i = 0; i + 1 < n; ++i)
        if (folds_between(half, h[i], h[i + 1])) return i;
    return -1;
}

using fold = ISS_half_fold;

// Relaxes the middle of the fold pair onto both surfaces.
fold find_fold(INTERSECTION_s* half)
{
    fold f;
    f.index = fold_index(half);
    if (f.index < 0) return f;
    hvec* h = chart_hvecs(half->chart);
    f.fold_hvec = h[f.index];
    const vector mid = 0.5 * (h[f.index].pvec + h[f.index + 1].pvec);
    REL_two_su_est_s est{};
    REL_est_parms_on_surface(&est.first, half->surface[0], mid, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&est.second, half->surface[1], mid, 0, NULL_DOUBLE);
    svec s1{half->surface[0], mid, NULL_DOUBLE, NULL_DOUBLE};
    svec s2{half->surface[1], mid, NULL_DOUBLE, NULL_DOUBLE};
    int status = 0;
    if (!REL_to_two_surfaces(&s1, &s2, &status, 1, &est)) return f;
    f.cut = true;
    hvec c = GDS_bare_hvec(0.5 * (s1.pvec + s2.pvec));
    c.u[0] = s1.u;
    c.v[0] = s1.v;
    c.u[1] = s2.u;
    c.v[1] = s2.v;
    f.cut_hvec = c;
    // Cured only when neither surface folds short of the cut point.
    f.cured = !folds_between(half, h[f.index], c);
    return f;
}

// Remakes K from a copy of Y with the given ends; true when accepted. The
// copy owns copies of Y's limits, so a limit it replaces is freed.
bool remake(INTERSECTION_s** k, INTERSECTION_s* y, const hvec* start_from_x, const hvec* end_in_y, vector m,
            int storage)
{
    INTERSECTION_s* r = copy_of(y, storage);
    if (start_from_x != nullptr) set_start(r, new_limit('L', storage, converted(*start_from_x)));
    if (end_in_y != nullptr) {
        hvec e = *end_in_y;
        e.t = NULL_DOUBLE;
        set_end(r, new_limit('L', storage, e));
    }
    free_chart(r);
    ISS__clear_limit_parms(r->end);
    if (chart_and_accept(r, m) == 0) {
        if (*k != nullptr) delete_curve(ISS__node(*k));
        *k = r;
        return true;
    }
    delete_curve(ISS__node(r));
    return false;
}

bool salvage_part_of_inter(INTERSECTION_s** k, INTERSECTION_s* x, INTERSECTION_s* y, int storage, bool flip,
                           vector m)
{
    // Folds.
    const fold fx = find_fold(x);
    const fold fy = find_fold(y);
    bool done = false;
    if (fx.index >= 0 || fy.index >= 0) {
        const hvec* x_fold = fx.index >= 0 ? &fx.fold_hvec : nullptr;
        const hvec* y_fold = fy.index >= 0 ? &fy.fold_hvec : nullptr;
        if (fx.cured && fy.cured) done = remake(k, y, &fx.cut_hvec, &fy.cut_hvec, m, storage);
        if (!done && fy.cured) done = remake(k, y, x_fold, &fy.cut_hvec, m, storage);
        if (!done && fx.cured) done = remake(k, y, &fx.cut_hvec, y_fold, m, storage);
        if (!done) done = remake(k, y, x_fold, y_fold, m, storage);
    }
    // Walking back along X to a point from which the rest can be charted.
    if (!done && x->chart != nullptr) {
        const int n = chart_count(x->chart);
        hvec* h = chart_hvecs(x->chart);
        const int from = fx.index >= 0 ? fx.index + 1 - 2 : n - 2;
        for (int d = from; d >= 1 && !done; --d) {
            const hvec& here = h[d];
            const hvec& before = h[d - 1];
            const vector back = -here.tangent;
            REL_two_su_est_s est{};
            REL_su_est_from_hvec(&est, &here, x->surface[0], x->surface[1], dot(before.pvec - here.pvec, back), back);
            svec s1{x->surface[0], null_vector, NULL_DOUBLE, NULL_DOUBLE};
            svec s2{x->surface[1], null_vector, NULL_DOUBLE, NULL_DOUBLE};
            int status = 0;
            if (!REL_to_two_surfaces(&s1, &s2, &status, 2, &est)) continue;
            if (!ISS__points_coincide(0.5 * (s1.pvec + s2.pvec), before.pvec, RES_linear())) continue;
            const hvec start = converted(here);
            hvec start_pair[2] = {start, start};
            INTERSECTION_s* whole = GDS_create_intersection(x->surface[1], x->surface[0], 'L', start_pair,
                                                            limit_type(y->end) == '_' ? 'L' : y->end->type,
                                                            y->end != nullptr ? GDS_hvecs(y->end->hvec) : start_pair,
                                                            storage);
            hvec to[2]{};
            limit_hvecs(to, y->start, false);
            INTERSECTION_s* piece = GDS_create_intersection(x->surface[1], x->surface[0], 'L', start_pair,
                                                            y->start->type, to, storage);
            if (MAR_chart(piece, 0) == 0 && piece->chart != nullptr && y->chart != nullptr) {
                CHART_s* joined = ISS__join_charts(piece->chart, y->chart, storage);
                if (joined != nullptr) {
                    whole->chart = joined;
                    if (*k != nullptr) delete_curve(ISS__node(*k));
                    *k = whole;
                    done = true;
                }
            }
            delete_curve(ISS__node(piece));
            if (!done) delete_curve(ISS__node(whole));
        }
    }
    if (done) {
        if (flip) GDS_flip_sense(ISS__node(*k));
        return true;
    }
    ERR_report(module_name, file_label, "salvage_part_of_inter", ERR_mild_internal, 0,
               "Last Ditch Salvage Unable To Obtain Chart");
    return false;
}
}  // namespace

bool check_for_self_int(const hvec& a, const hvec& b, node* surface, int index)
{
    if (!offset_of_b_surface(surface)) return false;
    svec sa{surface, a.pvec, a.u[index], a.v[index]};
    svec sb{surface, b.pvec, b.u[index], b.v[index]};
    if (QSU_parameterise_svec(&sa) == 2 || QSU_parameterise_svec(&sb) == 2) return true;
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
    const interval u{std::min(sa.u, sb.u), std::max(sa.u, sb.u)};
    const interval v{std::min(sa.v, sb.v), std::max(sa.v, sb.v)};
    QSU_min_radii_t radii{};
    if (QSU_reg_min_radii(&radii, nullptr, offset->surface, u, v, false) != 0) {
        ERR_report(module_name, file_label, "check_for_self_int", ERR_warning, 0, "Failed to find minimum radii");
        return true;
    }
    // A positive offset moves towards the centres of concave curvature and
    // folds once it passes the smallest of them; a negative one likewise on
    // the convex side.
    const double d = offset->offset;
    const double r = d > 0 ? radii.concave_radius : radii.convex_radius;
    if (r == NULL_DOUBLE) return false;
    const double l = d > 0 ? r - d : d + r;
    return l < -RES_linear();
}

INTERSECTION_s* ISS__reversed_curve(INTERSECTION_s* curve) { return reversed(curve, DS_temporary); }

ISS_half_fold ISS__find_fold(INTERSECTION_s* half) { return find_fold(half); }

CHART_s* ISS__join_charts(const CHART_s* a, const CHART_s* b, int storage)
{
    const int na = chart_count(a);
    const int nb = chart_count(b);
    if (na < 1 || nb < 1 || na + nb - 1 > chart_capacity) return nullptr;
    const double errors[2] = {std::max(a->parameter_error[0], b->parameter_error[0]),
                              std::max(a->parameter_error[1], b->parameter_error[1])};
    CHART_s* c = GDS_create_chart(na + nb - 1, std::max(a->chordal_error, b->chordal_error),
                                  std::max(a->angular_error, b->angular_error), errors, 0.0, 1.0, storage);
    hvec* out = chart_hvecs(c);
    const hvec* ha = GDS_hvecs(const_cast<CHART_s*>(a)->hvec);
    const hvec* hb = GDS_hvecs(const_cast<CHART_s*>(b)->hvec);
    for (int i = 0; i < na; ++i) out[i] = ha[i];
    for (int i = 1; i < nb; ++i) out[na + i - 1] = hb[i];
    for (int i = 0; i < na + nb - 1; ++i) out[i].t = NULL_DOUBLE;
    return c;
}

void ISS__clear_limit_parms(LIMIT_s* limit)
{
    if (limit == nullptr || limit->type == '_' || DS_variable_length(limit) < 1) return;
    DS_log_if_old(ISS__node(limit));
    GDS_hvecs(limit->hvec)[0].t = NULL_DOUBLE;
    if ((limit->type == 'T' || limit->type == 'O') && DS_variable_length(limit) >= 2)
        GDS_hvecs(limit->hvec)[1].t = NULL_DOUBLE;
}

node* ISS__unite_charts(node* first, node* second, int storage)
{
    INTERSECTION_s* f = as_intersection(first);
    INTERSECTION_s* b = as_intersection(second);
    if (f == nullptr || b == nullptr || !has_point(f->start) || !has_point(b->start)) return nullptr;
    const double linear = RES_linear();
    const vector m = 0.5 * (start_point(f) + start_point(b));
    const bool f_degenerate = degenerate(f, linear);
    const bool b_degenerate = degenerate(b, linear);
    const int e = b_degenerate ? 1 : f_degenerate ? 0 : (chart_count(f->chart) >= chart_count(b->chart) ? 1 : 0);
    const bool usable = !(f_degenerate && b_degenerate);

    INTERSECTION_s* result = nullptr;
    if (limit_type(f->start) == 'H') {
        ERR_report(module_name, file_label, "ISS__unite_charts", ERR_warning, 0,
                   "Forward curve $=node is closed, so just copy it", first);
        result = copy_of(f, storage);
    } else if (usable && b_degenerate) {
        ERR_report(module_name, file_label, "ISS__unite_charts", ERR_warning, 0,
                   "Backward curve $=node is degen, so just copy forward", second);
        result = copy_of(f, storage);
    } else if (limit_type(b->start) == 'H' || (usable && f_degenerate)) {
        ERR_report(module_name, file_label, "ISS__unite_charts", ERR_warning, 0,
                   limit_type(b->start) == 'H' ? "Backward curve $=node is closed, so just copy and reverse it"
                                               : "Forward curve $=node is degen, so just copy backward",
                   second);
        result = copy_of(b, storage);
        GDS_flip_sense(ISS__node(result));
    } else {
        const bool met = ends_meet(f, b, linear);
        cvec on{};
        if (!met && has_point(b->end) && COI_pvec_curve(&on, first_hvec(b->end)->pvec, first, NULL_DOUBLE)) {
            if (CNS_append_curve(first, second) == 2) return nullptr;
            result = copy_of(f, storage);
        } else if (!usable) {
            // Two degenerate halves: the curve from B's end to F's end.
            if (!has_point(b->end) || (!met && !has_point(f->end))) return nullptr;
            INTERSECTION_s* k =
                make_curve(f->surface[0], f->surface[1], b->end, true, f->end, false, met, storage);
            if (!salvage(&k, m, storage)) {
                delete_curve(ISS__node(k));
                return nullptr;
            }
            result = k;
        } else {
            INTERSECTION_s* x = e == 1 ? b : f;
            INTERSECTION_s* y = e == 1 ? f : b;
            INTERSECTION_s* r = reversed(x, DS_temporary);
            if (r == nullptr || y->end == nullptr) {
                delete_curve(ISS__node(r));
                return nullptr;
            }
            const bool closed = ends_meet(x, y, linear);
            INTERSECTION_s* k = make_curve(e == 1 ? f->surface[0] : f->surface[1],
                                           e == 1 ? f->surface[1] : f->surface[0], r->start, false, y->end, false,
                                           closed, storage);
            int code = MAR_chart(r, 0);
            if (code == 2 && r->chart != nullptr && chart_count(r->chart) > 0) {
                const hvec start = *first_hvec(r->start);
                const hvec last = chart_hvecs(r->chart)[chart_count(r->chart) - 1];
                QSU_p_space_class c1{};
                QSU_p_space_class c2{};
                QSU_classify_p_space(&c1, r->surface[0]);
                QSU_classify_p_space(&c2, r->surface[1]);
                if (beyond_both(start, last, c1, c2)) {
                    hvec from[2] = {last, last};
                    from[0].t = NULL_DOUBLE;
                    hvec to[2]{};
                    limit_hvecs(to, y->start, false);
                    INTERSECTION_s* rest = GDS_create_intersection(r->surface[0], r->surface[1], 'L', from,
                                                                   y->start->type, to, DS_temporary);
                    if (MAR_chart(rest, 1) == 0 && rest->chart != nullptr) {
                        CHART_s* joined = ISS__join_charts(r->chart, rest->chart, DS_temporary);
                        if (joined != nullptr) {
                            free_chart(r);
                            r->chart = joined;
                            code = 0;
                        }
                    }
                    delete_curve(ISS__node(rest));
                }
            }
            CHART_s* joined = code == 0 && r->chart != nullptr && y->chart != nullptr
                                  ? ISS__join_charts(r->chart, y->chart, storage)
                                  : nullptr;
            if (joined != nullptr) {
                k->chart = joined;
                if (e == 0) GDS_flip_sense(ISS__node(k));
                result = k;
            } else {
                free_chart(r);
                if (salvage(&k, m, storage) || salvage_part_of_inter(&k, x, y, storage, e == 0, m)) {
                    result = k;
                } else {
                    delete_curve(ISS__node(k));
                }
            }
            delete_curve(ISS__node(r));
        }
    }
    if (result != nullptr) {
        DS_log_if_old(ISS__node(result));
        result->scale = NULL_DOUBLE;
    }
    return ISS__node(result);
}
