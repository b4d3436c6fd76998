// Curve checks: the two entries that dispatch on a curve's node type, the
// checks of lines, conics, offset, PE and trimmed curves, the continuity
// test of B-curves, and the checks of silhouette and intersection curves
// with their limits, hvecs and charts.
//
// Invariants:
//  - a check answers true when its curve passes; otherwise it reports its
//    sub-checks' faults first and its own last, and answers false. Steps run
//    in order while the earlier ones pass;
//  - a guarded test (one that evaluates geometry, which may run checks in
//    turn) passes at once while its guard is set, and holds the guard only
//    through its evaluation, through `GCH_guard_scope`, so every guard is
//    clear on every way out, an unwind included;
//  - counts read from a node (a limit's hvecs, `chart_count`, the extra
//    hvecs and their order) are checked against the node's length before
//    anything is read through them;
//  - a check changes nothing it checks: the ends of a trimmed curve are
//    worked out on a scratch copy, and the chart rebuilt to test misaligned
//    tangents is freed before the test reports;
//  - the extra hvecs of a chart are checked at the mild level: their faults
//    are printed and never fail the curve.
#include "kernel/check/gch.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "GCH";
constexpr const char* file_label = "GCH_CURVES";

constexpr int guard_silhouette_help = 2;
constexpr int guard_intersection = 3;
constexpr int guard_silhouette_tangent = 5;

// An hvec tangent must agree with the surfaces' tangent within this
// distance; it is expected to agree within `RES_linear`.
constexpr double tangent_tolerance = 1e-4;

const void* address(const void* p) { return p; }

bool is_null(double x) { return RES_equal_relative(x, NULL_DOUBLE); }

void mild_report(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
}

template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

hvec* hvecs_of(LIMIT_s* limit) { return GDS_hvecs(limit->hvec); }
hvec* hvecs_of(CHART_s* chart) { return GDS_hvecs(chart->hvec); }

// A limit holds its end hvec, and a second one for the letters that need it.
bool limit_holds(const LIMIT_s* limit, int count) { return DS_variable_length(limit) >= count; }

// ---------------------------------------------------------------------------
// PE curve attributes
// ---------------------------------------------------------------------------

bool GCH__pe_type(PE_CURVE_s* curve) { return GCH__pe_type_of(curve, curve->type); }

bool GCH__pe_data(PE_CURVE_s* curve) { return GCH__pe_data_of(curve, curve->type, curve->data); }

bool GCH__pe_key(PE_CURVE_s* curve) { return GCH__pe_key_of(curve, curve->type, curve->data); }

bool GCH__pe_approx(PE_CURVE_s* curve)
{
    if (curve->approx != nullptr) return true;
    GCH__report(58, "Invalid approx for node: $node", address(curve));
    return false;
}

// ---------------------------------------------------------------------------
// Offset curves
// ---------------------------------------------------------------------------

// Either the offset curve is temporary or both its parts are permanent.
bool parts_as_permanent(OFFSET_CURVE_s* offset)
{
    return DS_node_permanence(offset) == DS_temporary ||
           (DS_node_permanence(offset->curve) == DS_permanent && DS_node_permanence(offset->surface) == DS_permanent);
}

// The base curve is not found off the surface (3 or 4 of the coincidence
// test).
bool base_not_off_surface(OFFSET_CURVE_s* offset)
{
    unsigned char partial = 0;
    const int answer = COI_curve_surface(&partial, offset->curve, offset->surface, false);
    return answer != 3 && answer != 4;
}

// ---------------------------------------------------------------------------
// Trimmed curves
// ---------------------------------------------------------------------------

// The ends of the trimmed curve lie on the basis curve B in its sense and
// span no more than one period, meeting only where B closes. Reports nothing.
//
// The ends come from the trimmed-curve enquiries, which fill missing points
// and parameters and move the end parameter by whole periods so that it lies
// beyond the start; they run on a scratch copy so that the check leaves the
// curve as it found it. The span tested against the period is that of the
// stored parameters when both are stored: moved by periods, a span of more
// than one period or a closed span of almost none would pass unseen.
bool GCH__trimmed_curve_geometry(TRIMMED_CURVE_s* trimmed)
{
    if ((vector_is_null(trimmed->point_1) && is_null(trimmed->parm_1)) ||
        (vector_is_null(trimmed->point_2) && is_null(trimmed->parm_2)))
        return false;
    node* basis = trimmed->basis_curve;
    const bool forward = trimmed->sense != '-';
    const double stored_start = forward ? trimmed->parm_1 : trimmed->parm_2;
    const double stored_end = forward ? trimmed->parm_2 : trimmed->parm_1;

    DS_temp_scope frame;
    TRIMMED_CURVE_s* scratch = GDS_create_trimmed_curve(basis, trimmed->point_1, trimmed->point_2, trimmed->parm_1,
                                                        trimmed->parm_2, DS_temporary);
    if (scratch == nullptr) return false;
    scratch->sense = trimmed->sense;
    vector p1{}, p2{};
    QCU_trimmed_curve_start(&p1, scratch);
    QCU_trimmed_curve_end(&p2, scratch);
    const double t1 = QCU_trimmed_curve_start_t(scratch);
    const double t2 = QCU_trimmed_curve_end_t(scratch);
    if (vector_is_null(p1) || vector_is_null(p2) || is_null(t1) || is_null(t2)) return false;

    cvec at{};
    if (QCU_cvec_at_parm(&at, nullptr, 0, t1, basis) != 0 || !GCH__points_coincide(at.pvec, p1)) return false;
    if (QCU_cvec_at_parm(&at, nullptr, 0, t2, basis) != 0 || !GCH__points_coincide(at.pvec, p2)) return false;
    if (!GCH__bounded_length(p1, p2, basis) || !GCH_check_pvecs_in_order(p1, p2, t1, t2, basis)) return false;

    const bool basis_forward = reinterpret_cast<LINE_s*>(basis)->sense == '+';
    if (basis_forward ? !(t2 > t1) : !(t1 > t2)) return false;

    QCU_p_space_class space{};
    QCU_classify_p_space(&space, basis);
    if (space.start == QCU_periodic) {
        if (space.end != QCU_periodic) return true;
        const double period = space.range.high - space.range.low;
        const double span = std::fabs(is_null(stored_start) || is_null(stored_end) ? t2 - t1 : stored_end - stored_start);
        if (span < period / 2 && GCH__points_coincide(p1, p2)) return false;
        return span <= (1 + RES_angular()) * period;
    }
    const int closure = QCU_classify_curve(basis);
    if (closure != QCU_periodic && closure != QCU_closed) return true;
    if (!GCH__points_coincide(p1, p2)) return true;
    // The ends meet: only at the point where the curve closes.
    return QCU_cvec_at_parm(&at, nullptr, 0, space.range.low, basis) == 0 && GCH__points_coincide(p1, at.pvec) &&
           GCH__points_coincide(at.pvec, p2);
}

// Both forms of the trimmed-curve check: the basis by `GCH__curve`, or by
// `GCH_check_curve` with the caller's result vector and level.
bool trimmed_curve(node* curve, bool full, vector* result, int self_int)
{
    bool valid = GCH_check_node_type(curve, TRIMMED_CURVE_nt);
    if (valid) {
        auto* trimmed = as<TRIMMED_CURVE_s>(curve);
        node* basis = trimmed->basis_curve;
        valid = GCH_check_node_type(basis, CURVE_cl) && DS_node_type(basis) != TRIMMED_CURVE_nt &&
                (full ? GCH_check_curve(result, basis, self_int) : GCH__curve(basis)) &&
                GCH__trimmed_curve_geometry(trimmed);
    }
    if (valid) return true;
    GCH__report(46, "Invalid trimmed curve $node", address(curve));
    return false;
}

// ---------------------------------------------------------------------------
// Silhouette curves
// ---------------------------------------------------------------------------

bool GCH__silhouette_root(char root)
{
    if (root == '+' || root == '-') return true;
    GCH__report(36, "Invalid silhouette root $c", root);
    return false;
}

bool GCH__silhouette_surface(node* surface)
{
    const int type = DS_node_type(surface);
    if (type == TORUS_nt || type == PIPE_nt || type == BLENDED_EDGE_nt || type == SPUN_SURF_nt) return true;
    GCH__report(37, "Invalid silhouette underlying surface type $node_type", type);
    return false;
}

bool GCH__silhouette_limit_type(char letter)
{
    switch (letter) {
    case 'B':
    case 'D':
    case 'I':
    case 'L':
    case 'P':
    case 'T': return true;
    default: break;
    }
    GCH__report(38, "Invalid limit type for analytic silhouette $c", letter);
    return false;
}

// The point on the surface, its parameters (when given) matching it, and
// the second parameter pair null.
bool GCH__silhouette_hvec(node* surface, const hvec& h)
{
    const bool valid = GCH_check_pvec_on_surface(h.pvec, surface) &&
                       (is_null(h.v[0]) || GCH_check_svec_parms(surface, h.u[0], h.v[0], h.pvec)) &&
                       is_null(h.u[1]) && is_null(h.v[1]);
    if (valid) return true;
    GCH__report(40, "Invalid hvec in silhouette: $h", h);
    return false;
}

// The help hvec lies on the surface (a spun surface) or on its spine.
bool GCH__silhouette_help_hvec(node* surface, const hvec& h)
{
    bool valid = true;
    if (DS_node_type(surface) == SPUN_SURF_nt) {
        valid = GCH_check_pvec_on_surface(h.pvec, surface);
    } else if (!GCH_guard_is_set(guard_silhouette_help)) {
        DS_temp_scope frame;
        node* spine = nullptr;
        {
            GCH_guard_scope guard(guard_silhouette_help);
            spine = CNS_spine(surface);
        }
        valid = spine != nullptr && GCH_check_pvec_on_curve(h.pvec, spine);
    }
    if (valid) return true;
    GCH__report(42, "Invalid help hvec for silhouette: $h", h);
    return false;
}

bool GCH__silhouette_limit(node* surface, LIMIT_s* limit)
{
    bool valid = GCH_check_node_type(limit, LIMIT_nt) && GCH__silhouette_limit_type(limit->type);
    if (valid && limit->type != 'I') {
        const bool help_tested =
            (limit->type == 'T' || limit->type == 'P') && DS_node_type(surface) != SPUN_SURF_nt;
        valid = limit_holds(limit, help_tested ? 2 : 1) && GCH__silhouette_hvec(surface, hvecs_of(limit)[0]) &&
                (!help_tested || GCH__silhouette_help_hvec(surface, hvecs_of(limit)[1]));
    }
    if (valid) return true;
    GCH__report(43, "Invalid limit for silhouette: $node", address(limit));
    return false;
}

// The limit's tangent is the curve's unit tangent at its u value. An end
// limit not beyond the start limit is not tested; without a start limit
// there is nothing to compare it with, and the pairing test judges the
// curve.
bool GCH__silhouette_tangent(SILHOUETTE_s* curve, LIMIT_s* limit, bool is_start)
{
    if (limit->type == 'I' || GCH_guard_is_set(guard_silhouette_tangent)) return true;
    const hvec& h = hvecs_of(limit)[0];
    if (!is_start && curve->start != nullptr && limit_holds(curve->start, 1) &&
        !(h.u[0] > hvecs_of(curve->start)[0].u[0]))
        return true;
    if (is_null(h.u[0])) return true;
    bool valid = true;
    vector tangent = null_vector;
    {
        GCH_guard_scope guard(guard_silhouette_tangent);
        ERR_interrupt_check(-1);  // an interrupt (or a test's poll) may unwind the guarded evaluation
        cvec at{};
        vector derivatives[2];
        if (QCU_cvec_at_parm(&at, derivatives, 1, h.u[0], reinterpret_cast<node*>(curve)) == 0) {
            const vector d = MAT_snap_small_components(derivatives[1]);
            if (dot(d, d) > RES_linear_squared()) {
                tangent = MAT_normalise(d);
                valid = GCH__points_coincide(h.tangent, tangent);
            }
        }
    }
    if (valid) return true;
    GCH__report(40, "Tangent $v for hvec does not match with QCU value $v", h.tangent, tangent);
    return false;
}

bool GCH__silhouette_limits_set(LIMIT_s* start, LIMIT_s* end)
{
    if ((start == nullptr) == (end == nullptr)) return true;
    GCH__report(39, "Invalid silhouette limits one set, one null, start $p, end $p", address(start), address(end));
    return false;
}

// ---------------------------------------------------------------------------
// Intersection curves: limits, hvecs and tangents
// ---------------------------------------------------------------------------

bool GCH__intersection_limit_type(char letter)
{
    switch (letter) {
    case 'B':
    case 'H':
    case 'L':
    case 'O':
    case 'T': return true;
    default: break;
    }
    GCH__report(27, "Invalid limit type for intersection $c", letter);
    return false;
}

// The hvec lies on both surfaces: by its parameters on a surface where it
// has both, else by its point.
bool GCH__intersection_hvec(node* first, node* second, const hvec& h)
{
    bool valid = true;
    node* surfaces[2] = {first, second};
    for (int i = 0; i < 2 && valid; ++i) {
        if (!is_null(h.u[i]) && !is_null(h.v[i]))
            valid = GCH_check_svec_parms(surfaces[i], h.u[i], h.v[i], h.pvec);
        else
            valid = GCH_check_pvec_on_surface(h.pvec, surfaces[i]);
    }
    if (valid) return true;
    GCH__report(29, "Invalid hvec in intersection: $h", h);
    return false;
}

// The stored tangent agrees with the one the surfaces give within 1e-4;
// one that does not agree within `RES_linear` clears `aligned`.
bool GCH__hvec_tangent(bool& aligned, node* first, node* second, const hvec& h)
{
    if (GCH_guard_is_set(guard_intersection) || vector_is_null(h.tangent)) return true;
    bool valid = false;
    bool found = false;
    hvec computed = h;
    {
        GCH_guard_scope guard(guard_intersection);
        computed.tangent = null_vector;
        found = GDS_hvec_ensure_tangent(first, second, &computed) != 2 && !vector_is_null(computed.tangent);
        if (found) {
            const vector d = MAT_snap_small_components(h.tangent - computed.tangent);
            valid = std::sqrt(dot(d, d)) < tangent_tolerance;
            if (dot(d, d) > RES_linear_squared()) aligned = false;
        }
    }
    if (valid) return true;
    if (found)
        GCH__report(30, "Tangent $v in hvec does not match with value from surfaces $v", h.tangent,
                    computed.tangent);
    else
        GCH__report(30, "Tangent not found for hvec $h", h);
    return false;
}

// Both tangents point along the chord from A to B.
bool GCH__hvec_chord(const hvec& a, const hvec& b)
{
    const vector chord = b.pvec - a.pvec;
    if ((vector_is_null(a.tangent) || dot(a.tangent, chord) > 0) &&
        (vector_is_null(b.tangent) || dot(b.tangent, chord) > 0))
        return true;
    GCH__report(30, "Tangents $v, $v in hvecs do not match with chord $v", a.tangent, b.tangent, chord);
    return false;
}

bool GCH__terminator_tangent(vector terminator, vector branch)
{
    if (vector_is_null(terminator) || vector_is_null(branch) || dot(terminator, branch) > 0) return true;
    GCH__report(31, "Terminator tangent $v opposes branch tangent $v", terminator, branch);
    return false;
}

// An ordinary limit is not a point where the surfaces touch that the
// surface intersector classifies as special.
bool limit_is_ordinary(node* first, node* second, LIMIT_s* limit)
{
    if (GCH_guard_is_set(guard_intersection)) return true;
    bool special = false;
    {
        GCH_guard_scope guard(guard_intersection);
        const vector point = hvecs_of(limit)[0].pvec;
        svec on_first{}, on_second{};
        QCU_set_svec(&on_first, first, point, NULL_DOUBLE, NULL_DOUBLE);
        QCU_set_svec(&on_second, second, point, NULL_DOUBLE, NULL_DOUBLE);
        vector n1{}, n2{};
        if (QSU_normal(&n1, &on_first, false) != 2 && QSU_normal(&n2, &on_second, false) != 2) {
            const vector c = cross(n1, n2);
            special = std::sqrt(dot(c, c)) < 10 * RES_linear() && ISS_classify_pvec(&on_first, &on_second) != 0;
        }
    }
    if (!special) return true;
    mild_report("limit_is_ordinary", "Ordinary limit is not ordinary according to ISS");
    return false;
}

bool GCH__intersection_limit(bool& aligned, node* first, node* second, LIMIT_s* limit, bool is_start)
{
    bool valid = limit != nullptr && GCH_check_node_type(limit, LIMIT_nt) &&
                 GCH__intersection_limit_type(limit->type);
    if (valid) {
        const char letter = limit->type;
        const bool branched = letter == 'O' || letter == 'T';
        valid = limit_holds(limit, branched ? 2 : 1);
        if (valid) {
            const hvec& end_hvec = hvecs_of(limit)[0];
            valid = GCH__intersection_hvec(first, second, end_hvec);
            if (valid && branched) {
                const hvec& branch = hvecs_of(limit)[1];
                valid = GCH__intersection_hvec(first, second, branch) &&
                        GCH__hvec_tangent(aligned, first, second, branch) &&
                        GCH__terminator_tangent(end_hvec.tangent, branch.tangent) &&
                        (is_start ? GCH__hvec_chord(end_hvec, branch) : GCH__hvec_chord(branch, end_hvec));
            } else if (valid) {
                valid = limit_is_ordinary(first, second, limit) && GCH__hvec_tangent(aligned, first, second, end_hvec);
            }
        }
    }
    if (valid) return true;
    GCH__report(32, "Invalid limit for intersection: $node", address(limit));
    return false;
}

// A closed-chart ('H') start pairs only with an 'H' end; distinct letters
// need distinct limits; a curve whose ends meet is closed and needs the
// same closing letter at both ends.
bool GCH__intersection_limit_pair(LIMIT_s* start, LIMIT_s* end)
{
    if ((start->type == 'H') != (end->type == 'H') || (start->type != 'H' && start == end)) {
        GCH__report(28, "Invalid intersection limit pointers, start $p end $p, start type $c", address(start),
                    address(end), start->type);
        return false;
    }
    if (!GCH__points_coincide(hvecs_of(start)[0].pvec, hvecs_of(end)[0].pvec)) return true;
    const char letter = start->type;
    if ((letter == 'H' || letter == 'O' || letter == 'T') && end->type == letter) return true;
    GCH__report(28, "Limit types start $c, end $c not suitable for closed intersection", letter, end->type);
    return false;
}

// The point of a limit that the chart's end must meet: a terminator's
// branch point, none for 'O' or a missing limit, else the end point.
vector chart_end_point(LIMIT_s* limit)
{
    if (limit == nullptr || limit->type == 'O') return null_vector;
    return limit->type == 'T' ? hvecs_of(limit)[1].pvec : hvecs_of(limit)[0].pvec;
}

// The number of chart hvecs that may be read: `chart_count`, or the whole
// array when the count is null. `check_chart` has refused a count beyond
// the array.
int chart_hvec_count(const CHART_s* chart)
{
    const int length = DS_variable_length(chart);
    return chart->chart_count == NULL_INT ? length : std::min<int>(chart->chart_count, length);
}

bool GCH__chart_ends(INTERSECTION_s* curve)
{
    CHART_s* chart = curve->chart;
    const int n = chart_hvec_count(chart);
    if (n < 1) return true;
    const vector first = hvecs_of(chart)[0].pvec;
    const vector last = hvecs_of(chart)[n - 1].pvec;
    const vector start = chart_end_point(curve->start);
    const vector end = chart_end_point(curve->end);
    if ((vector_is_null(start) || GCH__points_coincide(first, start)) &&
        (vector_is_null(end) || GCH__points_coincide(last, end)))
        return true;
    GCH__report(34, "Extreme chart pvecs $v, $v do not match limit pvecs $v, $v", first, last, start, end);
    return false;
}

// ---------------------------------------------------------------------------
// Intersection charts
// ---------------------------------------------------------------------------

bool non_negative_or_null(double x) { return is_null(x) || x >= 0; }

bool GCH__chart_tolerances(CHART_s* chart)
{
    if (!is_null(chart->base_parameter) && (chart->chart_count >= 1 || chart->chart_count == NULL_INT) &&
        non_negative_or_null(chart->chordal_error) && non_negative_or_null(chart->angular_error) &&
        non_negative_or_null(chart->parameter_error[0]) && non_negative_or_null(chart->parameter_error[1]))
        return true;
    GCH__report(26, "Chart tolerances $node", address(chart));
    return false;
}

// The extra hvecs and the merged order, bounds first: every position of
// the merged sequence must name a chart hvec or an extra hvec that exists.
// Runs at the mild level; answers whether all passed.
bool extra_hvecs_pass(node* first, node* second, CHART_s* chart)
{
    const int n = chart_hvec_count(chart);
    const int extra_count = chart->extended_chart_count - chart->chart_count;
    if (extra_count > DS_variable_length(chart->extra_hvecs)) return false;
    hvec* extras = GDS_hvecs(chart->extra_hvecs->hvec);
    bool aligned = true;
    for (int k = 0; k < extra_count; ++k) {
        if (!GCH__intersection_hvec(first, second, extras[k]) || !GCH__hvec_tangent(aligned, first, second, extras[k]))
            return false;
    }
    const int merged = QCU_e_chart_count(chart);
    if (merged < 2) return true;
    const HVEC_ORDERING_s* order = chart->extended_chart_order;
    if (order == nullptr || merged > DS_variable_length(order)) return false;
    const hvec* previous = nullptr;
    for (int position = 0; position < merged; ++position) {
        // Entry i >= 0 names chart hvec i, entry -k - 1 extra hvec k.
        const long long entry = order->order[position];
        if (entry >= n || -entry - 1 >= extra_count) return false;
        const hvec* current = entry >= 0 ? &hvecs_of(chart)[entry] : &extras[-entry - 1];
        if (previous != nullptr && !(current->t > previous->t && !RES_equal_relative(current->t, previous->t)))
            return false;
        previous = current;
    }
    return true;
}

bool check_chart(bool& aligned, node* first, node* second, CHART_s* chart)
{
    bool valid = GCH_check_node_type(chart, CHART_nt) && GCH__chart_tolerances(chart);
    // A count beyond the hvec array cannot be read.
    if (valid && chart->chart_count != NULL_INT && chart->chart_count > DS_variable_length(chart)) valid = false;
    if (valid && chart->extended_chart_count < chart->chart_count) {
        mild_report("check_chart", "Extended chart count is less than chart count");
        valid = false;
    }
    if (valid) {
        const int n = chart_hvec_count(chart);
        hvec* h = hvecs_of(chart);
        for (int i = 0; i < n && valid; ++i)
            valid = GCH__intersection_hvec(first, second, h[i]) && GCH__hvec_tangent(aligned, first, second, h[i]);
        for (int i = 0; i + 1 < n && valid; ++i) valid = GCH__hvec_chord(h[i], h[i + 1]);
    }
    if (!valid) {
        GCH__report(33, "Invalid intersection chart $node", address(chart));
        return false;
    }
    if (chart->extra_hvecs != nullptr) {
        bool extras_valid = false;
        {
            GCH_level_scope level(GCH_level_assert);
            if (level.pushed()) extras_valid = extra_hvecs_pass(first, second, chart);
        }
        if (!extras_valid)
            mild_report("check_chart", "*** Extra hvec checks failed ***\n*** This will not cause the checker to fail "
                                       "***\n*** but is a bad thing none the less ***");
    }
    return true;
}

// The t fields of the limits and chart hvecs agree with the curve's
// interval and increase along the chart. Reports mild errors only.
bool coarse_parameter_fields(INTERSECTION_s* curve)
{
    CHART_s* chart = curve->chart;
    if (chart == nullptr) return true;
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, curve);
    // Without an end limit the curve has no interval: its bounds are open.
    const bool bounded = !interval_is_null(range);
    const char* routine = "coarse_parameter_fields";
    const int n = chart_hvec_count(chart);
    hvec* h = hvecs_of(chart);

    LIMIT_s* start = curve->start;
    if (bounded && !is_null(hvecs_of(start)[0].t) && hvecs_of(start)[0].t != range.low) {
        mild_report(routine, "Invalid parameter in start limit");
        return false;
    }
    if (start->type == 'T' && !is_null(hvecs_of(start)[1].t) && hvecs_of(start)[1].t != chart->base_parameter)
        mild_report(routine, "Bad parameter in branch hvec of start terminator");

    LIMIT_s* end = curve->end;
    if (end != nullptr) {
        if (bounded && !is_null(hvecs_of(end)[0].t) && hvecs_of(end)[0].t != range.high) {
            mild_report(routine, "Invalid parameter in end limit");
            return false;
        }
        if (end->type == 'T' && !is_null(hvecs_of(end)[1].t) && n > 0 && !is_null(h[n - 1].t) &&
            h[n - 1].t != hvecs_of(end)[1].t)
            mild_report(routine, "Bad parameter in branch hvec of end terminator");
    }

    double previous = bounded ? range.low - 100 : -RES_huge;
    for (int i = 0; i < n; ++i) {
        const double t = h[i].t;
        if (is_null(t)) continue;
        if (bounded && ((t < range.low && !RES_equal_relative(t, range.low)) ||
                        (t > range.high && !RES_equal_relative(t, range.high)))) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "Out of range parameter $f for chart hvec [$d]", t, i);
            return false;
        }
        if (!(t > previous)) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Invalid t field in hvec[$d] = $h", i,
                       h[i]);
            return false;
        }
        previous = t;
    }
    return true;
}

// For every chart hvec, the two charts give the same curve parameter
// within `RES_linear`.
bool GCH__chart_parameters_agree(CHART_s* old_chart, CHART_s* new_chart, int count)
{
    for (int i = 0; i < count; ++i) {
        const double a = QCU_chart_index_to_parameter(i, old_chart);
        const double b = QCU_chart_index_to_parameter(i, new_chart);
        if (!(std::fabs(a - b) <= RES_linear())) return false;
    }
    return true;
}

// The chart's parameters survive tangents recomputed from the surfaces.
bool GCH__misaligned_tangents(INTERSECTION_s* curve)
{
    if (GCH_guard_is_set(guard_intersection)) return true;
    CHART_s* chart = curve->chart;
    if (chart == nullptr) return true;
    const int n = chart_hvec_count(chart);
    if (QCU_chart_count(chart) < 1 || n < 1 || is_null(hvecs_of(chart)[0].t)) return true;
    bool valid = true;
    {
        GCH_guard_scope guard(guard_intersection);
        CHART_s* rebuilt = GDS_create_chart(n, chart->chordal_error, chart->angular_error, chart->parameter_error,
                                            chart->base_parameter, chart->base_scale, DS_temporary);
        DS_block_scope release(rebuilt);
        valid = rebuilt != nullptr;
        for (int i = 0; i < n && valid; ++i) {
            hvec copy = hvecs_of(chart)[i];
            copy.tangent = null_vector;
            copy.t = NULL_DOUBLE;
            valid = GDS_hvec_ensure_tangent(curve->surface[0], curve->surface[1], &copy) == 0 &&
                    !vector_is_null(copy.tangent);
            hvecs_of(rebuilt)[i] = copy;
        }
        valid = valid && GCH__chart_parameters_agree(chart, rebuilt, n);
    }
    if (valid) return true;
    GCH__report(30, "Misaligend tangents result in inconsistent parameterisation");
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// PE attributes, shared with PE surfaces
// ---------------------------------------------------------------------------

bool GCH__pe_type_of(const void* pe, char type)
{
    if (type == 'E' || type == 'I') return true;
    GCH__report(55, "Invalid type for node: $node", pe);
    return false;
}

// The data node must be the record of the letter: an external node's key
// and an internal curve's kind are read from it.
bool GCH__pe_data_of(const void* pe, char type, node* data)
{
    const int expected = type == 'E' ? EXT_PE_DATA_nt : INT_PE_DATA_nt;
    if (data != nullptr && DS_node_type(data) == expected) return true;
    GCH__report(56, "Invalid data for node: $node", pe);
    return false;
}

bool GCH__pe_key_of(const void* pe, char type, node* data)
{
    if (type != 'E' || reinterpret_cast<EXT_PE_DATA_s*>(data)->key != nullptr) return true;
    GCH__report(57, "Invalid key for node: $node", pe);
    return false;
}

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

bool GCH_check_curve(vector* result, node* curve, int self_int)
{
    if (!GCH_check_node_type(curve, CURVE_cl)) return false;
    switch (DS_node_type(curve)) {
    case CPC_nt: return GCH__full_cpc(result, curve, self_int);
    case TRIMMED_CURVE_nt: return GCH__full_trimmed_curve(result, curve, self_int);
    case B_CURVE_nt: return GCH__full_b_curve(result, curve, self_int);
    case SP_CURVE_nt: return GCH__full_sp_curve(result, curve, self_int);
    default: return GCH__curve(curve);
    }
}

bool GCH__curve(node* curve)
{
    switch (DS_node_type(curve)) {
    case LINE_nt: return GCH__line(curve);
    case CIRCLE_nt: return GCH__circle(curve);
    case ELLIPSE_nt: return GCH__ellipse(curve);
    case PARACURVE_nt: return GCH__paracurve(curve);
    case INTERSECTION_nt: return GCH__intersection(curve);
    case SILHOUETTE_nt: return GCH__silhouette(curve);
    case OFFSET_CURVE_nt: return GCH__offset_curve(curve);
    case CPC_nt: {
        vector scratch = null_vector;
        return GCH__cpc(&scratch, curve);
    }
    case OBSOLETE_SP_CURVE_nt:
    case SP_CURVE_nt: {
        vector scratch = null_vector;
        return GCH__sp_curve(&scratch, curve);
    }
    case PE_CURVE_nt: return GCH__pe_curve(curve);
    case TRIMMED_CURVE_nt: return GCH__trimmed_curve(curve);
    case B_CURVE_nt: {
        vector scratch = null_vector;
        return GCH__b_curve(&scratch, curve, false);
    }
    default: return GCH_check_node_type(curve, CURVE_cl);
    }
}

// ---------------------------------------------------------------------------
// Lines and conics
// ---------------------------------------------------------------------------

bool GCH__line(node* curve)
{
    bool valid = GCH_check_node_type(curve, LINE_nt);
    if (valid) {
        const auto* line = as<LINE_s>(curve);
        valid = GCH_check_sense(line->sense) && GCH_check_unit_vector(line->direction);
    }
    if (valid) return true;
    GCH__report(21, "Invalid line $node", address(curve));
    return false;
}

bool GCH__circle(node* curve)
{
    bool valid = GCH_check_node_type(curve, CIRCLE_nt);
    if (valid) {
        const auto* circle = as<CIRCLE_s>(curve);
        valid = GCH_check_sense(circle->sense) && GCH_check_radius(circle->radius) &&
                GCH_check_perpendicular(circle->normal, circle->x_axis);
    }
    if (valid) return true;
    GCH__report(22, "Invalid circle $node", address(curve));
    return false;
}

bool GCH__ellipse(node* curve)
{
    bool valid = GCH_check_node_type(curve, ELLIPSE_nt);
    if (valid) {
        const auto* ellipse = as<ELLIPSE_s>(curve);
        valid = GCH_check_sense(ellipse->sense) && GCH_check_radius(ellipse->major_radius) &&
                GCH_check_radius(ellipse->minor_radius) && GCH_check_perpendicular(ellipse->normal, ellipse->x_axis) &&
                GCH_check_not_greater(ellipse->minor_radius, ellipse->major_radius);
    }
    if (valid) return true;
    GCH__report(23, "Invalid ellipse $node", address(curve));
    return false;
}

bool GCH_check_ellipse_args(vector normal, vector x_axis, double major_radius, double minor_radius)
{
    if (GCH_check_radius(major_radius) && GCH_check_radius(minor_radius) && GCH_check_perpendicular(normal, x_axis) &&
        GCH_check_not_greater(minor_radius, major_radius))
        return true;
    GCH__report(23, "Invalid ellipse arguments");
    return false;
}

bool GCH__parabola(node* curve)
{
    GCH__report(24, "Invalid parabola $node", address(curve));
    return false;
}

bool GCH__hyperbola(node* curve)
{
    GCH__report(25, "Invalid hyperbola $node", address(curve));
    return false;
}

// ---------------------------------------------------------------------------
// Offset, PE and trimmed curves
// ---------------------------------------------------------------------------

bool GCH__offset_curve(node* curve)
{
    bool valid = GCH_check_node_type(curve, OFFSET_CURVE_nt);
    if (valid) {
        auto* offset = as<OFFSET_CURVE_s>(curve);
        const int base_type = DS_node_type(offset->curve);
        valid = GCH_check_node_type(offset->curve, CURVE_cl) && base_type != CPC_nt && base_type != SILHOUETTE_nt &&
                GCH_check_node_type(offset->surface, SURFACE_cl) && GCH_check_offset(offset->offset) &&
                GCH_check_sense(offset->sense) && parts_as_permanent(offset) && base_not_off_surface(offset);
    }
    if (valid) return true;
    GCH__report(45, "Invalid offset curve $node", address(curve));
    return false;
}

bool GCH__pe_curve(node* curve)
{
    bool valid = GCH_check_node_type(curve, PE_CURVE_nt);
    if (valid) {
        auto* pe = as<PE_CURVE_s>(curve);
        valid = GCH__pe_type(pe) && GCH__pe_data(pe) && GCH__pe_key(pe) && GCH__pe_approx(pe) &&
                GCH__pe_curve_geometry(curve);
    }
    if (valid) return true;
    GCH__report(60, "Invalid pe_curve: $node", address(curve));
    return false;
}

bool GCH__trimmed_curve(node* curve) { return trimmed_curve(curve, false, nullptr, 0); }

bool GCH__full_trimmed_curve(vector* result, node* curve, int self_int)
{
    return trimmed_curve(curve, true, result, self_int);
}

bool GCH_check_b_curve_continuity(node* curve)
{
    const int type = DS_node_type(curve);
    if (type == CPC_nt) return false;
    if (type != B_CURVE_nt) return true;
    const auto* b = as<B_CURVE_s>(curve);
    if (QCU_b_curve_is_closed(b) && !QCU_b_curve_is_periodic(b)) return false;
    const ROLL_DATA_s* options = DS_roll_data();
    if (options != nullptr && options->continuity_check != 0) return true;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    QCU_discontinuity_list breaks{};
    const int status = QCU_reg_discontinuities(&breaks, curve, 0, 1, space.range.low, space.range.high, false);
    const bool continuous = status == 0 && breaks.count == 0;
    QCU_free_discontinuities(&breaks);
    return continuous;
}

bool GCH_curve_attachable(node* curve)
{
    const ROLL_DATA_s* options = DS_roll_data();
    const int self_int = options != nullptr && options->self_int_check_on ? 1 : 0;
    if (!GCH_check_curve(nullptr, curve, self_int)) return false;
    if (options != nullptr && options->continuity_check != 0) return true;
    return GCH_check_b_curve_continuity(curve);
}

// ---------------------------------------------------------------------------
// Silhouette and intersection curves
// ---------------------------------------------------------------------------

bool GCH__silhouette(node* curve)
{
    bool valid = GCH_check_node_type(curve, SILHOUETTE_nt);
    if (valid) {
        auto* silhouette = as<SILHOUETTE_s>(curve);
        node* surface = silhouette->surface;
        valid = GCH_check_sense(silhouette->sense) &&
                (!silhouette->from_infinity || GCH_check_unit_vector(silhouette->eye)) &&
                GCH__silhouette_root(silhouette->analytic_root) && GCH__silhouette_surface(surface);
        if (valid && silhouette->start != nullptr)
            valid = GCH__silhouette_limit(surface, silhouette->start) &&
                    GCH__silhouette_tangent(silhouette, silhouette->start, true);
        if (valid && silhouette->end != nullptr)
            valid = GCH__silhouette_limit(surface, silhouette->end) &&
                    GCH__silhouette_tangent(silhouette, silhouette->end, false);
        valid = valid && GCH__silhouette_limits_set(silhouette->start, silhouette->end);
    }
    if (valid) return true;
    GCH__report(44, "Invalid silhouette $node", address(curve));
    return false;
}

bool GCH__intersection(node* curve)
{
    bool valid = GCH_check_node_type(curve, INTERSECTION_nt);
    bool aligned = true;
    if (valid) {
        auto* intersection = as<INTERSECTION_s>(curve);
        node* first = intersection->surface[0];
        node* second = intersection->surface[1];
        valid = GCH_check_node_type(first, SURFACE_cl) && GCH_check_node_type(second, SURFACE_cl) &&
                GCH_check_sense(intersection->sense) &&
                GCH__intersection_limit(aligned, first, second, intersection->start, true);
        if (valid && intersection->end != nullptr)
            valid = GCH__intersection_limit(aligned, first, second, intersection->end, false) &&
                    GCH__intersection_limit_pair(intersection->start, intersection->end);
        if (valid && intersection->chart != nullptr)
            valid = check_chart(aligned, first, second, intersection->chart) && GCH__chart_ends(intersection) &&
                    coarse_parameter_fields(intersection);
        if (valid && !aligned) {
            valid = GCH__misaligned_tangents(intersection);
            if (valid)
                ERR_report(module_name, file_label, "GCH__intersection", ERR_warning, 0,
                           "Curve ok except for misaligned tangents");
        }
    }
    if (valid) return true;
    GCH__report(35, "Invalid intersection $node", address(curve));
    return false;
}
