// Appending intersection curves (file "CNS_APPEND_EXTEND"): when an old
// curve is the same geometry as an open new one, the new curve takes over
// the old curve's hvecs before, after or around its own so that it covers
// both; a closed old curve that overlaps both ends closes the new one.
//
// Invariants:
//  - nothing of the new curve changes until its merged chart and limits
//    are wholly built: on every failure its chart and limits are as given;
//  - the merged chart is installed with the curve's point cache blocked
//    (`QCU_cache_block`), the cache deleted and the old chart freed; the
//    curve and its limits are logged before they change, and a temporary
//    curve's new chart and limits live in its frame;
//  - temporary curves marched for the pieces between the two curves are
//    deleted on every way out, an unwinding failure included;
//  - every hvec index taken from a parameter or a file count is checked
//    against its chart before use; a range outside it fails the merge (2).
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_APPEND_EXTEND";
// A parameter further than this past a chart point lies between points.
constexpr double between_points = 1.6e-14;

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

hvec* hvecs_of(CHART_s* chart) { return GDS_hvecs(chart->hvec); }
hvec* limit_hvecs(LIMIT_s* limit) { return GDS_hvecs(limit->hvec); }

double distance_between(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

bool is_null(double x) { return x == NULL_DOUBLE; }

double larger_or_null(double a, double b) { return is_null(a) || is_null(b) ? NULL_DOUBLE : std::max(a, b); }

struct intersection_match {
    double new_start_on_old = NULL_DOUBLE;
    double new_end_on_old = NULL_DOUBLE;
    double old_start_on_new = NULL_DOUBLE;
    double old_end_on_new = NULL_DOUBLE;
    int sense = 1;
    bool reversed = false;
    bool straight = true;
    bool first_same = false;
    bool second_same = false;
    bool closing = false;
    bool old_closed = false;
};

// The two curves and their charts, with the match between them.
struct merge_state {
    INTERSECTION_s* new_curve;
    INTERSECTION_s* old_curve;
    CHART_s* new_chart;
    CHART_s* old_chart;
    int new_count;
    int old_count;
    intersection_match match;
};

// Temporary intersection curves of one merge, deleted on every way out.
class temporary_curves {
public:
    temporary_curves() = default;
    temporary_curves(const temporary_curves&) = delete;
    temporary_curves& operator=(const temporary_curves&) = delete;
    ~temporary_curves()
    {
        for (INTERSECTION_s* c : held_)
            if (c != nullptr) GDS_delete_node(as_node(c));
    }
    INTERSECTION_s* hold(INTERSECTION_s* c)
    {
        held_.push_back(c);
        return c;
    }

private:
    std::vector<INTERSECTION_s*> held_;
};

bool coincident(int code) { return code == 0 || code == 1; }

// The parameter on the curve of the point, or null when the point is not on
// it.
double parameter_on(node* curve, vector point)
{
    cvec on{};
    if (!COI_pvec_curve(&on, point, curve, NULL_DOUBLE)) return NULL_DOUBLE;
    if (is_null(on.t)) {
        on.curve = curve;
        QCU_parameterise_cvec(&on, 0);
    }
    return on.t;
}

bool set_intersection_data(merge_state* m)
{
    INTERSECTION_s* nc = m->new_curve;
    INTERSECTION_s* oc = m->old_curve;
    intersection_match& d = m->match;
    int first = COI_surface_surface(nc->surface[0], oc->surface[0]);
    node* first_partner = oc->surface[0];
    node* second_partner = oc->surface[1];
    d.straight = coincident(first);
    if (!d.straight) {
        first = COI_surface_surface(nc->surface[0], oc->surface[1]);
        if (!coincident(first)) return false;
        std::swap(first_partner, second_partner);
    }
    const int second = COI_surface_surface(nc->surface[1], second_partner);
    if (!coincident(second)) return false;
    d.reversed = first == second ? !d.straight : d.straight;
    d.first_same = nc->surface[0] == first_partner;
    d.second_same = nc->surface[1] == second_partner;
    d.sense = nc->sense == '+' ? 1 : -1;

    m->old_chart = QCU_ensure_chart(oc);
    if (m->old_chart == nullptr)
        ERR_report(module_name, file_label, "set_intersection_data", ERR_severe, 0,
                   "Failed to get chart of received old curve: $p", static_cast<void*>(oc));
    m->new_chart = QCU_ensure_chart(nc);
    if (m->new_chart == nullptr)
        ERR_report(module_name, file_label, "set_intersection_data", ERR_severe, 0,
                   "Failed to get chart of received new curve: $p", static_cast<void*>(nc));
    m->new_count = CNS__checked_chart_count(m->new_chart);
    m->old_count = CNS__checked_chart_count(m->old_chart);
    if (m->new_count < 1 || m->old_count < 1) return false;
    // The new chart's own parameters are fixed before any hvec is copied.
    QCU_chart_index_to_parameter(m->new_count - 1, m->new_chart);
    QCU_chart_index_to_parameter(m->old_count - 1, m->old_chart);

    const hvec* nh = hvecs_of(m->new_chart);
    const hvec* oh = hvecs_of(m->old_chart);
    d.new_start_on_old = parameter_on(as_node(oc), nh[0].pvec);
    d.new_end_on_old = parameter_on(as_node(oc), nh[m->new_count - 1].pvec);
    d.old_start_on_new = parameter_on(as_node(nc), oh[0].pvec);
    d.old_end_on_new = parameter_on(as_node(nc), oh[m->old_count - 1].pvec);

    const int old_class = QCU_classify_curve(as_node(oc));
    const bool periodic = old_class == QCU_periodic;
    const bool both_old_ends_on_new = !is_null(d.old_start_on_new) && !is_null(d.old_end_on_new);
    const bool start_t = oc->start != nullptr && oc->start->type == 'T';
    const bool end_t = oc->end != nullptr && oc->end->type == 'T';
    d.closing = periodic;
    const bool in_order = d.reversed ? d.old_end_on_new <= d.old_start_on_new : d.old_end_on_new >= d.old_start_on_new;
    if (both_old_ends_on_new && !start_t && !end_t) d.closing = !(!periodic && in_order);
    d.old_closed = old_class == QCU_closed;
    if (!d.closing && both_old_ends_on_new && !(start_t && end_t)) {
        const bool wrong_order =
            d.reversed ? d.old_end_on_new > d.old_start_on_new : d.old_end_on_new < d.old_start_on_new;
        d.old_closed = d.old_closed || wrong_order;
    }
    return true;
}

// The hvec carried onto the new curve: point and tangent kept, t null,
// surface parameters exchanged for a crosswise match and null on a surface
// that is not the very same node.
hvec transfer_hvec(const hvec& source, const intersection_match* match)
{
    hvec h = source;
    h.t = NULL_DOUBLE;
    if (match == nullptr) return h;
    if (!match->straight) {
        std::swap(h.u[0], h.u[1]);
        std::swap(h.v[0], h.v[1]);
    }
    if (!match->first_same) h.u[0] = h.v[0] = NULL_DOUBLE;
    if (!match->second_same) h.u[1] = h.v[1] = NULL_DOUBLE;
    return h;
}

// A chart for the new curve of the given hvecs, with the new chart's base
// parameter and scale and the larger errors of the two charts.
CHART_s* merged_chart(const merge_state& m, CHART_s* other, const std::vector<hvec>& hvecs,
                      const intersection_match* match)
{
    CHART_s* nc = m.new_chart;
    double parameter_error[2];
    const bool straight = match == nullptr || match->straight;
    for (int k = 0; k < 2; ++k) {
        const double mine = nc->parameter_error[k];
        // A straight match carries the other chart's error of a surface only
        // when both curves hold that very node: the parameters of a
        // coinciding copy are not this surface's. Charts made here on the new
        // curve's own surfaces (no match) share both.
        const bool same_node = match == nullptr || (k == 0 ? match->first_same : match->second_same);
        const bool carried = other != nullptr && (!straight || same_node);
        const double theirs = carried ? other->parameter_error[straight ? k : 1 - k] : NULL_DOUBLE;
        parameter_error[k] = is_null(mine) ? NULL_DOUBLE : is_null(theirs) ? mine : std::max(mine, theirs);
    }
    const double chordal = other != nullptr ? larger_or_null(nc->chordal_error, other->chordal_error) : nc->chordal_error;
    const double angular = other != nullptr ? larger_or_null(nc->angular_error, other->angular_error) : nc->angular_error;
    CHART_s* chart = CNS__new_curve_chart(m.new_curve, static_cast<int>(hvecs.size()), chordal, angular,
                                          parameter_error, nc->base_parameter, nc->base_scale);
    std::copy(hvecs.begin(), hvecs.end(), hvecs_of(chart));
    return chart;
}

// Appends old hvecs first to last (inclusive), transferred with the match;
// false when the range does not lie within the old chart.
bool append_old(std::vector<hvec>* out, const merge_state& m, int first, int last)
{
    if (first > last) return true;
    if (first < 0 || last > m.old_count - 1) return false;
    const hvec* oh = hvecs_of(m.old_chart);
    for (int i = first; i <= last; ++i) out->push_back(transfer_hvec(oh[i], &m.match));
    return true;
}

void append_new(std::vector<hvec>* out, const merge_state& m)
{
    const hvec* nh = hvecs_of(m.new_chart);
    out->insert(out->end(), nh, nh + m.new_count);
}

// The old chart index of t, one further when t lies between chart points
// (`past`), or -1 when t is null or the index falls outside the chart.
int old_index(const merge_state& m, double t, bool past)
{
    if (is_null(t)) return -1;
    double offset = 0.0;
    int i = QCU_chart_parameter_to_index(&offset, t, m.old_chart);
    if (is_null(offset) || i < 0 || i > m.old_count - 1) return -1;
    if (past && offset > between_points) ++i;
    return i;
}

// A temporary intersection on the new curve's surfaces between the two
// limits' hvecs, its limits reset and its chart marched; null (the curve
// deleted) when no chart could be made.
INTERSECTION_s* marched_portion(temporary_curves* temps, INTERSECTION_s* on, char start_type, const hvec* start,
                                char end_type, const hvec* end)
{
    INTERSECTION_s* portion = temps->hold(
        GDS_create_intersection(on->surface[0], on->surface[1], start_type, start, end_type, end, DS_temporary));
    QCU_reset_limit(portion->start);
    QCU_reset_limit(portion->end);
    CHART_s* chart = QCU_ensure_chart(portion);
    return CNS__checked_chart_count(chart) >= 1 ? portion : nullptr;
}

// The limit's hvecs (two for "T" and "O", else one), as many as it holds.
std::vector<hvec> limit_hvec_list(LIMIT_s* limit)
{
    std::vector<hvec> out;
    if (limit == nullptr) return out;
    const int wanted = limit->type == 'T' || limit->type == 'O' ? 2 : 1;
    for (int k = 0; k < wanted && k < DS_variable_length(limit); ++k) out.push_back(limit_hvecs(limit)[k]);
    return out;
}

// Takes a limit of a temporary portion over to the new curve: detached from
// the portion, its parameters reset, made permanent for a permanent curve
// or moved into a temporary curve's frame.
LIMIT_s* adopt_limit(INTERSECTION_s* curve, INTERSECTION_s* portion, bool start)
{
    LIMIT_s* limit = start ? portion->start : portion->end;
    if (portion->start == portion->end) portion->start = portion->end = nullptr;
    else (start ? portion->start : portion->end) = nullptr;
    QCU_reset_limit(limit);
    if (DS_node_permanence(curve) == DS_permanent) DS_make_permanent(as_node(limit));
    else DS_reincarnate(limit, 2, as_node(curve));
    return limit;
}

// Installs the merged chart and the new limits (null: keep) on the new
// curve under its blocked cache; replaced limits are freed.
void install(INTERSECTION_s* curve, CHART_s* chart, LIMIT_s* start, LIMIT_s* end)
{
    QCU_cache_block blocked(curve);
    DS_log_if_old(as_node(curve));
    for (auto [slot, fresh] : {std::pair{&curve->start, start}, std::pair{&curve->end, end}}) {
        if (fresh == nullptr || fresh == *slot) continue;
        LIMIT_s* old = *slot;
        *slot = fresh;
        if (old != nullptr && old != curve->start && old != curve->end) DS_free(old);
    }
    CNS__install_chart(curve, chart);
}

// The new curve's first hvec closing a loop: its parameter is the loop's
// end, found from the chords, not the start's.
hvec closing_hvec(const merge_state& m)
{
    hvec h = hvecs_of(m.new_chart)[0];
    h.t = NULL_DOUBLE;
    return h;
}

int update_closed_intersection(merge_state& m)
{
    INTERSECTION_s* nc = m.new_curve;
    const intersection_match& d = m.match;
    std::vector<hvec> hvecs;
    temporary_curves temps;
    CHART_s* other = m.old_chart;
    if (d.reversed) {
        const std::vector<hvec> from = limit_hvec_list(nc->end);
        const std::vector<hvec> to = limit_hvec_list(nc->start);
        if (from.empty() || to.empty()) return 2;
        INTERSECTION_s* portion = marched_portion(&temps, nc, nc->end->type, from.data(), nc->start->type, to.data());
        if (portion == nullptr) {
            ERR_report(module_name, file_label, "update_closed_intersection", ERR_mild_internal, 0,
                       "Failed to rechart temporary portion of received new curve.\n( Overlap with closed old "
                       "curve. )\n$node",
                       as_node(nc));
            return 2;
        }
        other = portion->chart;
        const int n = CNS__checked_chart_count(other);
        append_new(&hvecs, m);
        for (int i = 1; i < n - 1; ++i) hvecs.push_back(transfer_hvec(hvecs_of(other)[i], nullptr));
        hvecs.push_back(closing_hvec(m));
    } else {
        int i0 = old_index(m, d.new_start_on_old, true);
        const int end_index = old_index(m, d.new_end_on_old, false);
        if (i0 < 0 || end_index < 0) return 2;
        const int i1 = end_index + 1;
        append_new(&hvecs, m);
        const int last = m.old_count - 1;
        if (is_null(d.old_start_on_new)) {
            if (!append_old(&hvecs, m, i1, last) || !append_old(&hvecs, m, 1, i0 - 1)) return 2;
        } else {
            if (i0 == 0) i0 = last;
            if (!append_old(&hvecs, m, i1, i0 - 1)) return 2;
        }
        hvecs.push_back(closing_hvec(m));
    }
    if (hvecs.size() < 2) return 2;
    CHART_s* chart = merged_chart(m, other, hvecs, d.reversed ? nullptr : &d);

    QCU_cache_block blocked(nc);
    DS_log_if_old(as_node(nc));
    LIMIT_s* start = nc->start;
    LIMIT_s* end = nc->end;
    DS_log_if_old(as_node(start));
    start->type = 'H';
    QCU_reset_limit(start);
    nc->end = start;
    if (end != nullptr && end != start) DS_free(end);
    CNS__install_chart(nc, chart);
    return 0;
}

// A portion's hvecs taken from an old limit, transferred with the match
// and their tangents negated; its type in `*type`.
std::vector<hvec> reversed_old_limit(LIMIT_s* limit, const intersection_match& d, char* type)
{
    std::vector<hvec> out;
    *type = limit != nullptr ? limit->type : 'L';
    for (const hvec& h : limit_hvec_list(limit)) {
        hvec t = transfer_hvec(h, &d);
        if (!vector_is_null(t.tangent)) t.tangent = -t.tangent;
        out.push_back(t);
    }
    return out;
}

int update_open_back_intersection(merge_state& m)
{
    INTERSECTION_s* nc = m.new_curve;
    INTERSECTION_s* oc = m.old_curve;
    const intersection_match& d = m.match;
    const double linear = RES_linear();
    const bool old_closed = d.old_closed;
    auto near = [&](LIMIT_s* a, LIMIT_s* b) {
        return a != nullptr && b != nullptr && DS_variable_length(a) >= 1 && DS_variable_length(b) >= 1 &&
               distance_between(limit_hvecs(a)[0].pvec, limit_hvecs(b)[0].pvec) <= linear;
    };
    const bool make_start = !(!is_null(d.old_end_on_new) && (!old_closed || near(nc->start, oc->end)));
    const bool make_end = !(!is_null(d.old_start_on_new) && (!old_closed || near(nc->end, oc->start)));
    temporary_curves temps;
    INTERSECTION_s* start_portion = nullptr;
    INTERSECTION_s* end_portion = nullptr;
    if (make_start) {
        char type = 'L';
        const std::vector<hvec> from = reversed_old_limit(oc->end, d, &type);
        const std::vector<hvec> to = limit_hvec_list(nc->start);
        if (from.empty() || to.empty()) return 2;
        start_portion = marched_portion(&temps, nc, type, from.data(), nc->start->type, to.data());
        if (start_portion == nullptr) {
            ERR_report(module_name, file_label, "update_open_back_intersection", ERR_mild_internal, 0,
                       "Failed to rechart start portion of received new curve.\n( End overlap of old reversed "
                       "curve. )\n$node",
                       as_node(nc));
            return 2;
        }
    }
    if (make_end) {
        char type = 'L';
        const std::vector<hvec> to = reversed_old_limit(oc->start, d, &type);
        const std::vector<hvec> from = limit_hvec_list(nc->end);
        if (from.empty() || to.empty()) return 2;
        end_portion = marched_portion(&temps, nc, nc->end->type, from.data(), type, to.data());
        if (end_portion == nullptr) {
            ERR_report(module_name, file_label, "update_open_back_intersection", ERR_mild_internal, 0,
                       "Failed to rechart end portion of received new curve.\n( Start overlap of old reversed "
                       "curve. )\n$node",
                       as_node(nc));
            return 2;
        }
    }
    if (start_portion != nullptr && end_portion != nullptr) {
        CHART_s* a = start_portion->chart;
        CHART_s* b = end_portion->chart;
        a->chordal_error = larger_or_null(a->chordal_error, b->chordal_error);
        a->angular_error = larger_or_null(a->angular_error, b->angular_error);
        for (int k = 0; k < 2; ++k) a->parameter_error[k] = larger_or_null(a->parameter_error[k], b->parameter_error[k]);
    }
    std::vector<hvec> hvecs;
    int lead = 0;
    if (start_portion != nullptr) {
        const int n = CNS__checked_chart_count(start_portion->chart);
        for (int i = 0; i < n - 1; ++i) hvecs.push_back(transfer_hvec(hvecs_of(start_portion->chart)[i], nullptr));
        lead = n - 1;
    }
    append_new(&hvecs, m);
    if (end_portion != nullptr) {
        const int n = CNS__checked_chart_count(end_portion->chart);
        for (int i = 1; i < n; ++i) hvecs.push_back(transfer_hvec(hvecs_of(end_portion->chart)[i], nullptr));
    }
    CHART_s* other = start_portion != nullptr ? start_portion->chart
                     : end_portion != nullptr  ? end_portion->chart
                                               : nullptr;
    CHART_s* chart = merged_chart(m, other, hvecs, nullptr);
    if (lead > 0) QCU_chart_parameterise_start(chart, lead);
    LIMIT_s* start = start_portion != nullptr ? adopt_limit(nc, start_portion, true) : nullptr;
    LIMIT_s* end = end_portion != nullptr ? adopt_limit(nc, end_portion, false) : nullptr;
    install(nc, chart, start, end);
    return 0;
}

// A new limit for the new curve of the old limit's type, its hvec(s)
// transferred with the match.
LIMIT_s* transferred_limit(INTERSECTION_s* curve, LIMIT_s* old, const intersection_match& d)
{
    const std::vector<hvec> from = limit_hvec_list(old);
    if (from.empty()) return nullptr;
    const char type = old->type == 'H' ? 'L' : old->type;
    LIMIT_s* limit = CNS__new_curve_limit(curve, type, static_cast<int>(from.size()));
    for (std::size_t k = 0; k < from.size(); ++k) limit_hvecs(limit)[k] = transfer_hvec(from[k], &d);
    return limit;
}

int update_open_match_intersection(merge_state& m)
{
    INTERSECTION_s* nc = m.new_curve;
    INTERSECTION_s* oc = m.old_curve;
    const intersection_match& d = m.match;
    const double linear = RES_linear();
    auto near = [&](LIMIT_s* a, LIMIT_s* b) {
        return a != nullptr && b != nullptr && DS_variable_length(a) >= 1 && DS_variable_length(b) >= 1 &&
               distance_between(limit_hvecs(a)[0].pvec, limit_hvecs(b)[0].pvec) <= linear;
    };
    const bool head = !(!is_null(d.old_start_on_new) && (!d.old_closed || near(nc->start, oc->start)));
    const bool tail = !(!is_null(d.old_end_on_new) && (!d.old_closed || near(nc->end, oc->end)));
    if (head && is_null(d.new_start_on_old)) {
        ERR_report(module_name, file_label, "update_open_match_intersection", ERR_warning, 0,
                   "Failed to delimit start portion of old curve, give up");
        return 2;
    }
    if (tail && is_null(d.new_end_on_old)) {
        ERR_report(module_name, file_label, "update_open_match_intersection", ERR_warning, 0,
                   "Failed to delimit end portion of old curve, give up");
        return 2;
    }
    const int h = head ? old_index(m, d.new_start_on_old, true) : 0;
    const int t = tail ? old_index(m, d.new_end_on_old, false) : m.old_count - 1;
    if (h < 0 || t < 0) return 2;
    std::vector<hvec> hvecs;
    if (!append_old(&hvecs, m, 0, h - 1)) return 2;
    append_new(&hvecs, m);
    if (!append_old(&hvecs, m, t + 1, m.old_count - 1)) return 2;
    if (!head && !tail) return 1;

    CHART_s* chart = merged_chart(m, m.old_chart, hvecs, &d);
    if (head && h > 0) QCU_chart_parameterise_start(chart, h);
    LIMIT_s* start = head ? transferred_limit(nc, oc->start, d) : nullptr;
    LIMIT_s* end = tail ? transferred_limit(nc, oc->end, d) : nullptr;
    if ((head && start == nullptr) || (tail && end == nullptr)) {
        QCU_delete_chart(chart);
        if (start != nullptr) DS_free(start);
        if (end != nullptr) DS_free(end);
        return 2;
    }
    install(nc, chart, start, end);
    return 0;
}

int merge_intersection_charts(INTERSECTION_s* new_curve, INTERSECTION_s* old_curve)
{
    merge_state m{new_curve, old_curve, nullptr, nullptr, 0, 0, {}};
    if (!set_intersection_data(&m)) return 2;
    const intersection_match& d = m.match;
    int result;
    if (d.closing) {
        result = update_closed_intersection(m);
    } else if (!is_null(d.old_start_on_new) && !is_null(d.old_end_on_new) && !d.old_closed) {
        return 1;
    } else {
        result = d.reversed ? update_open_back_intersection(m) : update_open_match_intersection(m);
    }
    if (result != 0) return result;
    DS_log_if_old(as_node(new_curve));
    new_curve->scale = NULL_DOUBLE;
    return 0;
}

// Two paracurves with equal fields.
bool same_paracurves(node* a, node* b)
{
    if (DS_node_type(a) != PARACURVE_nt || DS_node_type(b) != PARACURVE_nt) return false;
    auto* p = reinterpret_cast<PARACURVE_s*>(a);
    auto* q = reinterpret_cast<PARACURVE_s*>(b);
    return p->cpc == q->cpc && p->seg == q->seg && p->sense == q->sense;
}

}  // namespace

int CNS_append_curve(node* new_curve, node* old_curve)
{
    if (new_curve == nullptr || old_curve == nullptr) return 2;
    if (same_paracurves(new_curve, old_curve)) {
        ERR_report(module_name, file_label, "CNS_append_curve", ERR_warning, 0, "Obsolescent paracurve case.");
        return 1;
    }
    if (!coincident(COI_curve_curve(new_curve, old_curve, NULL_DOUBLE))) return 2;
    if (DS_node_type(new_curve) != INTERSECTION_nt || DS_node_type(old_curve) != INTERSECTION_nt) return 1;
    const int kind = QCU_classify_curve(new_curve);
    if (kind == QCU_periodic || kind == QCU_closed) return 1;
    return merge_intersection_charts(reinterpret_cast<INTERSECTION_s*>(new_curve),
                                     reinterpret_cast<INTERSECTION_s*>(old_curve));
}

int CNS_append_blended_edges(node* blend, node* other_blend)
{
    if (DS_node_type(blend) != BLENDED_EDGE_nt || DS_node_type(other_blend) != BLENDED_EDGE_nt) return 1;
    return CNS_append_curve(reinterpret_cast<BLENDED_EDGE_s*>(blend)->spine,
                            reinterpret_cast<BLENDED_EDGE_s*>(other_blend)->spine);
}
