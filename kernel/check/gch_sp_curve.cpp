// Checks of SP-curves: curves held as two-dimensional B-curves in the
// parameter space of a surface.
//
// Invariants:
//  - a check answers true when the curve passes; otherwise it reports its
//    steps' faults first and its own last ("Invalid sp_curve $node" for the
//    basic check, "Invalid SP_curve $node" for the full one), and answers
//    false. Steps run in order while the earlier ones pass;
//  - warnings (class 5) never stop a check;
//  - `RES_linear` of the calling thread is changed only around the calls of
//    the parameter-line intersector, through `RES_linear_scope`, so that an
//    unwind from the intersector puts it back as well;
//  - the lists the surface enquiries hand out, the intersector's records,
//    the work memory of long line arrays and the three-dimensional copy of
//    the B-curve are freed on every way out;
//  - periodic parameter lines are moved by whole periods in one step, never
//    period by period, and are repeated only over the curve's own box: a
//    curve without a box keeps its lines as listed;
//  - the only lasting write is the `self_int` state of the SP-curve's
//    B-curve (full check), written after its data node is logged, and not
//    at all when the self-intersection walk left a pair undecided.
#include "kernel/check/gch.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr const char* module_name = "GCH";
constexpr const char* file_label = "GCH_PARAMETRIC_CURVES";

const void* address(const void* p) { return p; }

template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

node* as_node(void* n) { return static_cast<node*>(n); }

bool is_null(double x) { return x == NULL_DOUBLE; }

void warn(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_warning, 0, message);
}

vector& result_slot(vector* result, vector& scratch)
{
    vector& slot = result != nullptr ? *result : scratch;
    slot = null_vector;
    return slot;
}

// The SP-curve evaluated at t, or false (cvec untouched) when it does not
// evaluate.
bool evaluate(cvec* out, node* curve, double t)
{
    if (is_null(t)) return false;
    return QCU_cvec_at_parm(out, nullptr, 0, t, curve) != 4;
}

// The parameter of an end, found when the cvec has none.
double parameter_of(const cvec* end)
{
    if (!is_null(end->t)) return end->t;
    cvec copy = *end;
    QCU_parameterise_cvec(&copy, 0);
    return copy.t;
}

// The surface's singular points, freed with the holder.
struct singular_points {
    explicit singular_points(node* surface) : points(QSU_singularities(&count, surface)) {}
    ~singular_points()
    {
        if (points == nullptr) return;
        for (int i = 0; i < count; ++i)
            if (points[i] != nullptr) DS_free(points[i]);
        DS_free(points);
    }
    singular_points(const singular_points&) = delete;
    singular_points& operator=(const singular_points&) = delete;
    int count = 0;
    svec** points;
};

// The intersector's chain after the caller's first record, freed with the
// holder.
struct crossing_chain {
    ICC_parm_line_result first{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 0, 0, 0, nullptr};
    crossing_chain() = default;
    crossing_chain(const crossing_chain&) = delete;
    crossing_chain& operator=(const crossing_chain&) = delete;
    ~crossing_chain()
    {
        ICC_parm_line_result* r = first.next;
        first.next = nullptr;
        while (r != nullptr) {
            ICC_parm_line_result* next = r->next;
            DS_free(r);
            r = next;
        }
    }
};

// The curve-side data of one check.
struct sp_check {
    node* curve;
    SP_CURVE_s* sp;
    node* surface;
    cvec start{};
    cvec end{};
    bool bounded = false;
    double u_lo = NULL_DOUBLE, u_hi = NULL_DOUBLE, v_lo = NULL_DOUBLE, v_hi = NULL_DOUBLE;
    double su = 0.0, sv = 0.0;
    QSU_p_space_class space{};
};

// Bounds the curve at the first step that needs it; false (fault reported)
// when it has no start point.
bool bound(sp_check& c)
{
    if (c.bounded) return true;
    c.start = cvec{nullptr, null_vector, NULL_DOUBLE};
    c.end = c.start;
    CNS_bound_whole_curve(&c.start, &c.end, c.curve);
    if (c.start.curve == nullptr || is_null(c.start.pvec.x)) {
        GCH__report(61, "Failed to bound sp-curve $node", address(c.curve));
        return false;
    }
    c.bounded = true;
    return true;
}

// The parameter-space data: scales, bounds, widened on B-surfaces, blended
// edges and offsets of B-surfaces at every end that is not degenerate.
void classify(sp_check& c)
{
    QSU_classify_extended_p_space(&c.space, c.surface);
    QSU_parameter_scale(&c.su, &c.sv, c.surface);
    if (!(std::fabs(c.su) > RES_linear())) c.su = RES_linear();
    if (!(std::fabs(c.sv) > RES_linear())) c.sv = RES_linear();
    if (c.space.u_start != QSU_periodic) c.u_lo = c.space.u.low, c.u_hi = c.space.u.high;
    if (c.space.v_start != QSU_periodic) c.v_lo = c.space.v.low, c.v_hi = c.space.v.high;

    const int type = DS_node_type(c.surface);
    bool widen = type == B_SURFACE_nt || type == BLENDED_EDGE_nt;
    if (type == OFFSET_SURF_nt) {
        node* base = as<OFFSET_SURF_s>(c.surface)->surface;
        widen = base != nullptr && DS_node_type(base) == B_SURFACE_nt;
    }
    if (!widen) return;
    if (type != BLENDED_EDGE_nt && !is_null(c.u_lo) && !is_null(c.u_hi)) {
        const double margin = 0.1 * (c.u_hi - c.u_lo);
        if (c.space.u_start != QSU_degenerate) c.u_lo -= margin;
        if (c.space.u_end != QSU_degenerate) c.u_hi += margin;
    }
    if (!is_null(c.v_lo) && !is_null(c.v_hi)) {
        const double margin = 0.1 * (c.v_hi - c.v_lo);
        if (c.space.v_start != QSU_degenerate) c.v_lo -= margin;
        if (c.space.v_end != QSU_degenerate) c.v_hi += margin;
    }
}

// The crossings of the bounded curve with constant-u and constant-v lines,
// with `RES_linear` at the session's precision for the call only. False
// when nothing was found or the precision was refused.
bool cross_lines(crossing_chain& chain, const sp_check& c, const std::vector<double>& us,
                 const std::vector<double>& vs)
{
    if (us.empty() && vs.empty()) return false;
    const RES_linear_scope session(RES_session_linear());
    if (!session.accepted()) return false;
    unsigned char isoparameter = 0;
    return ICC_sp_curve_parm_lines(&chain.first, &isoparameter, 0, &c.start, &c.end, static_cast<int>(us.size()),
                                   static_cast<int>(vs.size()), us.data(), vs.data());
}

// Whether a record holds a meeting (the first record of an empty list does
// not).
bool holds_meeting(const ICC_parm_line_result* r)
{
    return !(is_null(r->u) && is_null(r->v) && is_null(r->t)) || r->runs_along != 0;
}

// Step 6: the curve against the boundary lines, else its middle against
// the bounds.
bool boundary_test(sp_check& c)
{
    if (is_null(c.u_lo) && is_null(c.u_hi) && is_null(c.v_lo) && is_null(c.v_hi)) return true;
    if (!bound(c)) return false;
    std::vector<double> us, vs;
    for (double u : {c.u_lo, c.u_hi})
        if (!is_null(u)) us.push_back(u);
    for (double v : {c.v_lo, c.v_hi})
        if (!is_null(v)) vs.push_back(v);

    crossing_chain chain;
    const bool found = cross_lines(chain, c, us, vs);
    bool along = false, crossed = false;
    if (found) {
        for (const ICC_parm_line_result* r = &chain.first; r != nullptr; r = r->next) {
            if (!holds_meeting(r)) continue;
            if (r->runs_along != 0) {
                along = true;
                continue;
            }
            if (r->at_end == 1) continue;
            crossed = true;
            bool fine = false;
            if (r->u_line != 0) {
                const bool low = !is_null(c.u_lo) && std::fabs(r->u - c.u_lo) < RES_linear() / c.su;
                fine = low ? (r->behaviour == 3 || r->behaviour == ICC_behaviour_along)
                           : (r->behaviour == 2 || r->behaviour == ICC_behaviour_along);
                fine = fine && GCH__parm_within_range(r->v, c.v_lo, c.v_hi, c.sv);
            } else {
                const bool low = !is_null(c.v_lo) && std::fabs(r->v - c.v_lo) < RES_linear() / c.sv;
                fine = low ? (r->behaviour == 7 || r->behaviour == ICC_behaviour_along)
                           : (r->behaviour == 6 || r->behaviour == ICC_behaviour_along);
                fine = fine && GCH__parm_within_range(r->u, c.u_lo, c.u_hi, c.su);
            }
            if (!fine) {
                GCH__report(61, "sp-curve $node crosses outside surface boundary", address(c.curve));
                return false;
            }
        }
    }
    if (along || crossed) return true;

    cvec start = c.start, end = c.end;
    cvec mid{};
    if (QCU_mid_cvec(&mid, &start, &end, 0) == 4) {
        GCH__report(61, "Failed to get safe mid cvec on sp-curve $node", address(c.curve));
        return false;
    }
    svec at{};
    if (QCS_svec_from_cvec(&at, c.surface, &mid) != 0) {
        GCH__report(61, "Failed to get svec from mid cvec on sp-curve $node", address(c.curve));
        return false;
    }
    const double e = RES_angular();
    const bool inside = (is_null(c.u_lo) || at.u >= c.u_lo - e) && (is_null(c.u_hi) || at.u <= c.u_hi + e) &&
                        (is_null(c.v_lo) || at.v >= c.v_lo - e) && (is_null(c.v_hi) || at.v <= c.v_hi + e);
    if (inside) return true;
    GCH__report(61, "sp-curve $node exists totally outside surface boundary", address(c.curve));
    return false;
}

// The curve at t; a failure warns and leaves `at` as the caller set it.
cvec point_at(node* curve, double t)
{
    cvec at{curve, null_vector, t};
    if (!evaluate(&at, curve, t)) warn("GCH__sp_curve", "Failed to deparameterise sp-cu");
    return at;
}

// Step 7: breaks of the B-curve only where the image stands still.
bool break_test(sp_check& c)
{
    if (!bound(c)) return false;
    node* b = as_node(c.sp->b_curve);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, b);
    QCU_discontinuity_list list{nullptr, 0};
    const int status = QCU_reg_discontinuities(&list, b, 0, 1, space.range.low, space.range.high, false);
    struct freer {
        QCU_discontinuity_list* l;
        ~freer() { QCU_free_discontinuities(l); }
    } free_list{&list};
    if (status != 0 && status != 1) return true;
    int seen = 0;
    for (const QCU_discontinuity* d = list.head; d != nullptr && seen < list.count; d = d->next, ++seen) {
        const cvec at = point_at(c.curve, d->parameter);
        if (GCH__sp_break_at_parm(&c.start, &c.end, &at)) {
            GCH__report(61, "sp-cu $node is non-G1 at t = $f", address(c.curve), d->parameter);
            return false;
        }
    }
    return true;
}

// The three tests of a special point of the surface (steps 8 and 9).
bool special_point_test(sp_check& c, const svec* point, int kind, const char* between_message)
{
    const bool at_start = GCH__points_coincide(point->pvec, c.start.pvec);
    const bool at_end = GCH__points_coincide(point->pvec, c.end.pvec);
    if (at_start && GCH__sp_end_degenerate(point, kind, &c.start, &c.end, true)) {
        GCH__report(61, "SP-curve $node is partially degenerate at start", address(c.curve));
        return false;
    }
    if (at_end && GCH__sp_end_degenerate(point, kind, &c.start, &c.end, false)) {
        GCH__report(61, "SP-curve $node is partially degenerate at end", address(c.curve));
        return false;
    }
    if (at_start || at_end) return true;
    cvec on{};
    if (!COI_pvec_cvecs(&on, point->pvec, &c.start, &c.end, NULL_DOUBLE)) return true;
    GCH__report(61, between_message, address(c.surface), address(c.curve));
    return false;
}

bool singularity_test(sp_check& c)
{
    if (!bound(c)) return false;
    const singular_points singular(c.surface);
    for (int i = 0; singular.points != nullptr && i < singular.count; ++i) {
        if (singular.points[i] == nullptr) continue;
        if (!special_point_test(c, singular.points[i], 2,
                                "Physical degeneracy of surface $node is on sp-curve$node but not at an end"))
            return false;
    }
    int count = 0, kind = 2;
    svec* degenerate = QSU_surface_degeneracies(&count, &kind, c.surface);
    const DS_block_scope free_degenerate(degenerate);
    for (int i = 0; degenerate != nullptr && i < count; ++i) {
        if (!special_point_test(c, &degenerate[i], kind,
                                "Parametric degeneracy of surface $node is on sp-curve $node but not at an end"))
            return false;
    }
    return true;
}

// The line values of an array.
std::vector<double> values_of(const GCH_parm_lines& lines)
{
    std::vector<double> values;
    values.reserve(static_cast<size_t>(lines.count));
    for (int i = 0; i < lines.count; ++i) values.push_back(lines.lines[i].value);
    return values;
}

// One walk of step 10e over the lines of one G1 kind.
bool crease_walk(sp_check& c, const crossing_chain& chain, const GCH_parm_lines& u_lines,
                 const GCH_parm_lines& v_lines, bool creases)
{
    for (const ICC_parm_line_result* r = &chain.first; r != nullptr; r = r->next) {
        if (!holds_meeting(r) || r->runs_along != 0 || r->at_end == 1) continue;
        const GCH_parm_lines& lines = r->u_line != 0 ? u_lines : v_lines;
        const double value = r->u_line != 0 ? r->u : r->v;
        const double reach = RES_linear() / (r->u_line != 0 ? c.su : c.sv);
        for (int i = 0; i < lines.count; ++i) {
            const GCH_parm_line& line = lines.lines[i];
            if ((line.not_g1 != 0) != creases || !(std::fabs(line.value - value) < reach)) continue;
            const cvec at = point_at(c.curve, r->t);
            if (!GCH__sp_break_at_parm(&c.start, &c.end, &at)) continue;
            if (creases) {
                GCH__report(61, "sp-cu $node crosses non-G1 constant parameter line of $node", address(c.curve),
                            address(c.surface));
                return false;
            }
            if (!QCU_sp_curve_g1_at_parm(c.sp, r->t)) {
                GCH__report(61, "sp-cu $node crosses non-C1 constant parameter line of $node", address(c.curve),
                            address(c.surface));
                return false;
            }
        }
    }
    return true;
}

// Step 10: parameter lines along which the surface is not smooth.
bool crease_test(sp_check& c)
{
    if (!bound(c)) return false;
    QCU_sp_iso_info info{};
    const bool iso = QCU_sp_curve_isoparameter(&info, c.surface, &c.start, &c.end);
    QSU_discontinuity_list found{nullptr, 0};
    QSU_reg_discontinuities(&found, c.surface, iso ? 0 : 2, 1, c.space.u, c.space.v, 1.0, 0);
    GCH_parm_lines u_lines, v_lines;
    {
        struct freer {
            QSU_discontinuity_list l;
            ~freer() { QSU_free_discontinuities(l); }
        } free_found{found};
        int seen = 0;
        for (const QSU_discontinuity_t* d = found.head; d != nullptr && seen < found.count; d = d->next, ++seen) {
            // Lines found by evaluating are creases of the shape; those read
            // from control points may still be tangent-continuous.
            if (d->direction == 1) GCH__add_parm_line(&u_lines, d->start_u, d->kind == 0);
            if (d->direction == 2) GCH__add_parm_line(&v_lines, d->start_v, d->kind == 0);
        }
    }
    if (u_lines.count == 0 && v_lines.count == 0) return true;

    interval u_box = null_interval, v_box = null_interval;
    if (!QCU_sp_curve_uv_box(&u_box, &v_box, &c.start, &c.end, false)) {
        warn("GCH__sp_curve", "Failed to uv box sp-curve");
        u_box = v_box = null_interval;
    }
    if (c.space.u_start == QSU_periodic) {
        const double period = c.space.u.high - c.space.u.low;
        pull_parm_lines_into_uv_box(&u_lines, u_box, period);
        GCH__repeat_periodic_lines(&u_lines, true, u_box, period);
    }
    if (c.space.v_start == QSU_periodic) {
        const double period = c.space.v.high - c.space.v.low;
        pull_parm_lines_into_uv_box(&v_lines, v_box, period);
        GCH__repeat_periodic_lines(&v_lines, true, v_box, period);
    }
    GCH__sort_parm_lines(u_lines.lines, u_lines.count);
    GCH__sort_parm_lines(v_lines.lines, v_lines.count);

    crossing_chain chain;
    if (!cross_lines(chain, c, values_of(u_lines), values_of(v_lines))) return true;
    return crease_walk(c, chain, u_lines, v_lines, true) && crease_walk(c, chain, u_lines, v_lines, false);
}

bool sp_curve_steps(vector& result, node* curve)
{
    const int type = curve == nullptr ? NULL_INT : DS_node_type(curve);
    if (type == OBSOLETE_SP_CURVE_nt) return GCH_check_sense(as<OBSOLETE_SP_CURVE_s>(curve)->sense);
    if (type != SP_CURVE_nt) {
        GCH__report(61, "Not an SP_Curve $node", address(curve));
        return false;
    }
    sp_check c{curve, as<SP_CURVE_s>(curve), nullptr};
    c.surface = c.sp->surface;
    node* b = as_node(c.sp->b_curve);
    if (!GCH_check_sense(c.sp->sense) || !GCH__b_curve(&result, b, true)) return false;
    const NURBS_CURVE_s& n = *c.sp->b_curve->nurbs;
    if (!(n.vertex_dim == 2 || (n.vertex_dim == 3 && n.rational))) {
        GCH__report(61, "B_curve has invalid dimension $node", address(b));
        return false;
    }
    if (n.degree == 1 && n.n_vertices != 2) {
        GCH__report(61, "Linear B_curve but not single segment $node", address(b));
        return false;
    }
    if (c.surface == nullptr) {
        GCH__report(61, "Not an SP_Curve $node", address(curve));
        return false;
    }
    classify(c);
    return boundary_test(c) && break_test(c) && singularity_test(c) && crease_test(c);
}

// Deletes a temporary geometry node with the scope.
struct temporary_geometry {
    node* n;
    ~temporary_geometry()
    {
        if (n != nullptr) GDS_delete_node(n);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Supporting checks
// ---------------------------------------------------------------------------

bool GCH__parm_within_range(double value, double low, double high, double scale)
{
    const double reach = RES_linear() / scale;
    if (!is_null(low) && value < low && !(low - value < reach)) return false;
    if (!is_null(high) && value > high && !(value - high < reach)) return false;
    return true;
}

bool GCH__sp_break_at_parm(const cvec* start, const cvec* end, const cvec* at)
{
    node* curve = start->curve;
    const double t = at->t;
    if (GCH__points_coincide(at->pvec, start->pvec)) {
        const double ts = parameter_of(start);
        cvec half{};
        if (!is_null(ts) && evaluate(&half, curve, 0.5 * (ts + t)) && GCH__points_coincide(half.pvec, start->pvec))
            return false;
    }
    if (!GCH__points_coincide(at->pvec, end->pvec)) return true;
    const double te = parameter_of(end);
    cvec half{};
    if (is_null(te) || !evaluate(&half, curve, 0.5 * (te + t))) return true;
    return !GCH__points_coincide(half.pvec, end->pvec);
}

bool GCH__sp_end_degenerate(const svec* point, int kind, const cvec* start, const cvec* end, bool at_start)
{
    const double t = parameter_of(at_start ? start : end);
    if (is_null(t)) return false;
    node* curve = start->curve;
    cvec at{};
    vector d[3] = {null_vector, null_vector, null_vector};
    if (QCU_cvec_at_parm(&at, d, 2, t, curve) == 4) return false;
    const vector zero{0, 0, 0};
    if (!GCH__points_coincide(d[1], zero) || !GCH__points_coincide(d[2], zero)) return false;
    if (!GCH__points_coincide(start->pvec, end->pvec)) return true;
    QCU_sp_iso_info info{};
    return (kind == 0 || kind == 1) && !QCU_sp_curve_isoparameter(&info, point->surface, start, end);
}

void GCH__add_parm_line(GCH_parm_lines* lines, double value, bool not_g1)
{
    if (lines->count == lines->capacity) {
        const int capacity = 2 * lines->capacity;
        auto* grown = static_cast<GCH_parm_line*>(
            DS_alloc(static_cast<int>(sizeof(GCH_parm_line)) * capacity, 2, nullptr));
        std::memcpy(grown, lines->lines, sizeof(GCH_parm_line) * static_cast<size_t>(lines->count));
        lines->work.reset(grown);  // frees the former work block, if any
        lines->lines = grown;
        lines->capacity = capacity;
    }
    lines->lines[lines->count++] = {value, not_g1 ? 1 : 0};
}

void pull_parm_lines_into_uv_box(GCH_parm_lines* lines, interval box, double period)
{
    if (interval_is_null(box) || !(period > 0.0)) return;
    for (int i = 0; i < lines->count; ++i) {
        const double value = lines->lines[i].value;
        const double periods = std::floor((value - box.low) / period);
        const double moved = value - periods * period;
        // Beyond 2^52 periods a shift no longer keeps the line's place.
        if (!std::isfinite(value) || !std::isfinite(moved) || std::fabs(periods) > 4.5e15) {
            ERR_report(module_name, file_label, "pull_parm_lines_into_uv_box", ERR_warning, 0,
                       "Parameter $f invalid, should abort", value);
            continue;
        }
        lines->lines[i].value = moved;
    }
}

void GCH__repeat_periodic_lines(GCH_parm_lines* lines, bool periodic, interval box, double period)
{
    if (!periodic || interval_is_null(box) || !(period > 0.0)) return;
    const double e = RES_angular();
    const int listed = lines->count;
    for (int i = 0; i < listed; ++i) {
        const GCH_parm_line line = lines->lines[i];
        const double first = std::ceil((box.low - e - line.value) / period);
        const double last = std::floor((box.high + e - line.value) / period);
        if (!std::isfinite(first) || !std::isfinite(last)) continue;
        int added = 0;
        for (double k = first; k <= last; k += 1.0) {
            if (k == 0.0) continue;
            if (added == GCH_parm_line_copies) {
                warn("GCH__repeat_periodic_lines", "Too many periods in the box of the sp-curve");
                break;
            }
            GCH__add_parm_line(lines, line.value + k * period, line.not_g1 != 0);
            ++added;
        }
    }
}

void GCH__sort_parm_lines(GCH_parm_line* lines, int count)
{
    for (int gap = count / 2; gap > 0; gap /= 2)
        for (int i = gap; i < count; ++i)
            for (int j = i - gap; j >= 0 && lines[j].value - lines[j + gap].value > RES_relative; j -= gap) {
                const GCH_parm_line swap = lines[j];
                lines[j] = lines[j + gap];
                lines[j + gap] = swap;
            }
}

// ---------------------------------------------------------------------------
// The checks
// ---------------------------------------------------------------------------

bool GCH__sp_curve(vector* result, node* curve)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    if (sp_curve_steps(out, curve)) return true;
    GCH__report(61, "Invalid sp_curve $node", address(curve));
    return false;
}

bool GCH__full_sp_curve(vector* result, node* curve, int level)
{
    vector scratch{};
    vector& out = result_slot(result, scratch);
    if (!GCH__sp_curve(&out, curve)) {
        GCH__report(61, "Invalid SP_curve $node", address(curve));
        return false;
    }
    if (level == 0 || DS_node_type(curve) != SP_CURVE_nt) return true;
    auto* sp = as<SP_CURVE_s>(curve);
    node* b = as_node(sp->b_curve);
    const int state = sp->b_curve->data == nullptr ? 1 : sp->b_curve->data->self_int;
    if (!(level == 3 || state == 1 || state == 3 || (level == 2 && state == 4))) return true;

    const temporary_geometry copy{as_node(QCU_sp_curve_3d_b_curve(sp))};
    vector q1 = null_vector, q2 = null_vector;
    switch (GCH__curve_sx_verdict(&q1, &q2, copy.n)) {
    case 1: GCH__store_self_int(b, 2); return true;
    case 2:
        // A pair the intersector could not decide: the curve was not tested,
        // which is not a pass (its state stays as it was).
        out = null_vector;
        GCH__report(1, "Self-intersection of SP curve $node not checked", address(curve));
        return false;
    default: break;
    }
    svec p1{}, p2{};
    const auto evaluates = [&](svec* p, vector q) {
        const int status = QSU_svec_at_parms(p, nullptr, 0, 0, q.x, q.y, sp->surface, false, false);
        return status == 0 || status == 3;
    };
    const bool evaluated = evaluates(&p1, q1) && evaluates(&p2, q2);
    if (evaluated && GCH__points_coincide(p1.pvec, p2.pvec)) {
        out = p1.pvec;
        GCH__store_self_int(b, 3);
        GCH__report(129, "Self intersecting SP curve: $node", address(curve));
        return false;
    }
    // The crossing in the parameter plane is not one point of the surface.
    GCH__store_self_int(b, 2);
    return true;
}
