// PWL_IPP_MERGE: the merge phase of the polyline intersection. The hits of
// the chords phase are sorted along approximation 1 and gathered into
// regions, each a stretch of approximation 1 with the stretch of
// approximation 2 that runs within tolerance of it; each region goes to
// the region analysis, which reports it to the caller.
//
// Invariants:
// - The sort is stable on `s1_start`: equal keys keep the order found.
// - Region intervals grow only by hits; the scan extents grow by near
//   misses too, and decide which later records join the region.
// - Each region search starts at the first record after the last region,
//   so the merge ends after at most one region per hit.
#include "kernel/facet/pwl.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "PWL";
constexpr const char* file_label = "PWL_IPP_MERGE";

// Three-way sign of a difference of chord positions within ptol.
int sign_within(double d, double ptol)
{
    if (std::fabs(d) <= ptol) return 0;
    return d > 0.0 ? 1 : -1;
}

// Whether [low, high] meets [a, b] within ptol.
bool meets(double low, double high, double a, double b, double ptol)
{
    return sign_within(high - a, ptol) >= 0 && sign_within(low - b, ptol) <= 0;
}

void take_in(interval& i, double low, double high)
{
    if (i.low == NULL_DOUBLE) {
        i = {low, high};
        return;
    }
    i.low = std::min(i.low, low);
    i.high = std::max(i.high, high);
}

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

vector snapped(vector v) { return {snapped(v.x), snapped(v.y), snapped(v.z)}; }

vector chord_direction(const pwl_full_polyline& q, double s)
{
    const int i = PWL__ipp_chord_of(&q, s);
    return snapped(q.points[i + 1] - q.points[i]);
}

// Distance from the eye point, or depth along the view direction.
double depth_of(const pwl_ipp_control* control, vector p)
{
    const vector view = control->in_view.view;
    if (control->in_view.by_direction) return dot(p, view);
    const vector d = p - view;
    return std::sqrt(dot(d, d));
}

// Sorts the list by `s1_start`, equal keys in their order; answers the
// new head.
pwl_ipp_hit* stable_sorted(pwl_ipp_hit* head)
{
    int n = 0;
    for (pwl_ipp_hit* h = head; h != nullptr; h = h->next) ++n;
    if (n < 2) return head;
    DS_scratch_array<pwl_ipp_hit*, 64> order(n);
    for (pwl_ipp_hit* h = head; h != nullptr; h = h->next) order.add(h);
    pwl_ipp_hit** first = order.data();
    std::stable_sort(first, first + n,
                     [](const pwl_ipp_hit* a, const pwl_ipp_hit* b) { return a->s1_start < b->s1_start; });
    for (int k = 0; k + 1 < n; ++k) first[k]->next = first[k + 1];
    first[n - 1]->next = nullptr;
    return first[0];
}

void snap_to_ends(interval& i, int n, double ptol)
{
    if (i.low < ptol) i.low = 0.0;
    if (i.high < ptol) i.high = 0.0;
    if (i.low > n - ptol) i.low = n;
    if (i.high > n - ptol) i.high = n;
}

}  // namespace

pwl_ipp_hit* PWL__ipp_next_region(interval* interval_1, interval* interval_2, double* scan_end_1, interval* scan_2,
                                  pwl_ipp_hit* from, const pwl_approximation* approximation_1,
                                  const pwl_approximation* approximation_2, const pwl_ipp_control* control,
                                  pwl_ipp_hit* head, double ptol)
{
    const pwl_full_polyline& q1 = approximation_1->curve.polyline;
    const pwl_full_polyline& q2 = approximation_2->curve.polyline;
    const int n2 = q2.n;
    const bool in_view = control->mode == PWL_ipp_in_view;
    *interval_1 = null_interval;
    *interval_2 = null_interval;

    if (in_view && control->behind_only) {
        pwl_ipp_hit* seed = from;
        while (seed != nullptr && !(seed->within != 0 && seed->code == 4)) seed = seed->next;
        if (seed == nullptr) return nullptr;
        *interval_1 = {seed->s1_start, seed->s1_end};
        *interval_2 = {seed->s2_start, seed->s2_end};
        *scan_end_1 = interval_1->high;
        *scan_2 = *interval_2;
        return seed;
    }

    const vector ends_apart = snapped(q2.points[n2] - q2.points[0]);
    const bool closed_2 = dot(ends_apart, ends_apart) <= RES_linear_squared();

    pwl_ipp_hit* first = from;
    while (first != nullptr && first->within == 0) first = first->next;
    if (first == nullptr) return nullptr;
    pwl_ipp_hit* seed = first;
    const double reach = from->s1_end;

    if (in_view) {
        // The region starts at the hit nearest the viewer among those that
        // lie apart on approximation 2.
        const auto depth_at = [&](const pwl_ipp_hit* h) {
            return depth_of(control, PWL__ipp_point_at(&q2, h->s2 != NULL_DOUBLE ? h->s2 : h->s2_start));
        };
        for (pwl_ipp_hit* h = first; h != nullptr && sign_within(h->s1_start - reach, ptol) <= 0; h = h->next)
            if (h->within != 0 && depth_at(h) < depth_at(seed) && std::fabs(h->s2_start - seed->s2_start) >= 2.0)
                seed = h;
    } else if (closed_2 && (seed->s2_start < 1.0 || seed->s2_end > n2 - 1)) {
        // Across the seam of a closed approximation 2: start where the two
        // run on in the same direction.
        const vector d1 = chord_direction(q1, seed->s1_start);
        const vector d2 = chord_direction(q2, seed->s2_start);
        const double along = dot(d1, d2);
        const bool agree = along > 0.0 && along * along > 1e-22 * dot(d1, d1) * dot(d2, d2);
        for (pwl_ipp_hit* h = seed; h != nullptr && sign_within(h->s1_start - reach, ptol) <= 0; h = h->next) {
            if (agree ? h->s2_start <= 1.0 + ptol : h->s2_end >= n2 - 1 - ptol) {
                seed = h;
                break;
            }
        }
    }

    *interval_1 = {seed->s1_start, seed->s1_end};
    *interval_2 = {seed->s2_start, seed->s2_end};

    // Grow backwards: any earlier hit that meets interval 2 joins, and the
    // walk starts again from the head. The seed moves strictly earlier in
    // the list each time, so the walks end.
    for (bool grew = true; grew;) {
        grew = false;
        for (pwl_ipp_hit* h = head; h != nullptr && h != seed; h = h->next) {
            if (h->within == 0 || !meets(h->s2_start, h->s2_end, interval_2->low, interval_2->high, ptol)) continue;
            take_in(*interval_2, h->s2_start, h->s2_end);
            if (meets(h->s1_start, h->s1_end, interval_1->low - 1.0, interval_1->high + 1.0, ptol))
                take_in(*interval_1, h->s1_start, h->s1_end);
            seed = h;
            grew = true;
            break;
        }
    }

    *scan_end_1 = interval_1->high;
    *scan_2 = *interval_2;
    for (pwl_ipp_hit* h = from; h != nullptr && h != first; h = h->next) {
        if (h->within != 0 || !(h->s1_end > interval_1->high) || !(h->s2_start < interval_2->high)) continue;
        *scan_end_1 = std::max(*scan_end_1, h->s1_end);
        scan_2->high = std::max(scan_2->high, h->s2_end);
    }
    return first;
}

int PWL__ipp_merge(void* data, PWL_ipp_callback callback, bool* dropped, pwl_ipp_hit** head,
                   const pwl_approximation* approximation_1, const pwl_approximation* approximation_2,
                   const pwl_ipp_control* control, double tolerance, box search_box)
{
    const double ptol = RES_angular() * tolerance / RES_linear();
    const int n1 = approximation_1->curve.polyline.n;
    const int n2 = approximation_2->curve.polyline.n;
    const bool in_view = control->mode == PWL_ipp_in_view;
    const bool behind_only = control->behind_only != 0;
    pwl_ipp_delivery delivery{data, callback, 0, 0, 0, 0, 0};

    *head = stable_sorted(*head);
    pwl_ipp_hit* from = *head;
    while (from != nullptr) {
        interval i1{}, i2{}, scan_2{};
        double scan_end_1 = 0.0;
        pwl_ipp_hit* start = PWL__ipp_next_region(&i1, &i2, &scan_end_1, &scan_2, from, approximation_1,
                                                  approximation_2, control, *head, ptol);
        if (start == nullptr) break;

        // Extend forwards through the records that start within the scan.
        bool split_on_second = false;
        pwl_ipp_hit* after = start->next;
        for (; after != nullptr; after = after->next) {
            pwl_ipp_hit* r = after;
            if (sign_within(r->s1_start - scan_end_1, ptol) > 0) break;
            if (behind_only && r->code != 4) continue;
            const bool on_scan = meets(r->s2_start, r->s2_end, scan_2.low - 1.0, scan_2.high + 1.0, ptol);
            if (on_scan || behind_only) {
                if (on_scan) take_in(scan_2, r->s2_start, r->s2_end);
                scan_end_1 = std::max(scan_end_1, r->s1_end);
                if (r->within != 0) {
                    i1.high = std::max(i1.high, r->s1_end);
                    take_in(i2, r->s2_start, r->s2_end);
                }
            } else if (in_view) {
                if (r->within == 0) continue;
                const pwl_full_polyline& q2 = approximation_2->curve.polyline;
                const double scan_depth = depth_of(control, PWL__ipp_point_at(&q2, scan_2.high));
                const double record_depth = depth_of(control, PWL__ipp_point_at(&q2, r->s2_start));
                if (record_depth > scan_depth + tolerance) {
                    after = r->next;
                    break;
                }
            } else if (r->within != 0 && !split_on_second) {
                scan_end_1 = std::max(scan_end_1, r->s1_end);
                i1.high = std::max(i1.high, r->s1_end);
                split_on_second = true;
            }
        }

        snap_to_ends(i1, n1, ptol);
        snap_to_ends(i2, n2, ptol);
        if (split_on_second) {
            split_on_second = false;
            for (pwl_ipp_hit* r = start; r != after; r = r->next)
                if (r->within != 0 && !meets(r->s2_start, r->s2_end, scan_2.low - 1.0, scan_2.high + 1.0, ptol))
                    split_on_second = true;
        }

        const int stop = PWL__ipp_analyse_region(&delivery, i1, i2, start, after, approximation_1, approximation_2,
                                                 control, tolerance, search_box, split_on_second, ptol);
        if (stop != 0 || delivery.callback_result != 0) break;
        from = after;
    }

    *dropped = delivery.n_dropped > 0;
    if (delivery.callback_result == 1) return PWL_ipp_callback_stopped;
    if (delivery.stop_reason == 1) return PWL_ipp_view_stop_1;
    if (delivery.stop_reason == 2) return PWL_ipp_view_stop_2;
    if (delivery.stop_reason == 0) {
        if (delivery.n_points > 0 && delivery.n_stretches > 0) return PWL_ipp_points_and_stretches;
        if (delivery.n_points > 0) return PWL_ipp_points;
        if (delivery.n_stretches > 0) return PWL_ipp_stretches;
        return PWL_ipp_none;
    }
    ERR_report(module_name, file_label, "PWL__ipp_merge", ERR_severe, 0, "Got confused over return status");
    return PWL_ipp_none;
}
