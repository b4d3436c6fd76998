// PWL_IPP_CHORDS: the chords phase of the polyline intersection. Every
// chord of approximation 1 is tried against every chord of approximation 2
// that the boxes let through; a pair within 1.5 times its tolerance is
// pooled as a near miss, and one within the tolerance itself as a hit
// right after it.
//
// Invariants:
// - Only chords that touch the search box (grown by the near distance)
//   are paired; each pair passes an axis-by-axis box test before the
//   segment test.
// - Hits are pooled in the order found, chord of approximation 1 by chord
//   of approximation 2, their fractions turned into chord positions.
// - Working arrays of up to 64 entries live on the stack, longer ones in
//   workspace that is freed on every exit.
//
// View mode measures separation across the lines of sight: both polylines
// are projected onto two axes across the line of sight (the points
// themselves in a parallel view, their unit directions from the eye
// otherwise) and the segment test runs on the projections.
#include "kernel/facet/pwl.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int on_stack = 64;

struct chord_extent {
    vector low;
    vector high;
};

chord_extent extent_of(vector a, vector b)
{
    return {{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
            {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}};
}

// The strict overlap of a chord with a box on every axis.
bool chord_meets_box(const chord_extent& c, const box& b)
{
    return b.x.low < c.high.x && b.x.high > c.low.x && b.y.low < c.high.y && b.y.high > c.low.y &&
           b.z.low < c.high.z && b.z.high > c.low.z;
}

// On x, then y, then z: each chord reaches the other's low side within D.
bool chords_near_on_axes(const chord_extent& a, const chord_extent& b, double D)
{
    return a.high.x >= b.low.x - D && b.high.x >= a.low.x - D && a.high.y >= b.low.y - D &&
           b.high.y >= a.low.y - D && a.high.z >= b.low.z - D && b.high.z >= a.low.z - D;
}

// Across the line of sight (view mode, the projections' x and y): each
// chord's larger value exceeds the other's smaller value less D, strictly.
bool chords_near_across_sight(const chord_extent& a, const chord_extent& b, double D)
{
    return a.high.x > b.low.x - D && b.high.x > a.low.x - D && a.high.y > b.low.y - D && b.high.y > a.low.y - D;
}

// The pair's tolerance: the end tolerances replace the combined one at the
// end chords of each polyline.
double pair_tolerance(int i, int j, int n1, int n2, double tolerance, double e1, double e2)
{
    double t = tolerance;
    if (i == 0 || i == n1 - 1) t = e1;
    if ((j == 0 || j == n2 - 1) && e2 >= t) t = e2;
    return t;
}

pwl_ipp_hit hit_of(const ICS_approach& a)
{
    return {a.low_1, a.low_2, a.closest_1, a.closest_2, a.high_1, a.high_2, a.count, a.kind, nullptr};
}

// The pairing of one run of the phase: the two point arrays the segment
// test sees (the polylines' own points, or their view projections) and the
// tolerances.
struct pairing {
    const vector* p1;
    const vector* p2;
    int n1, n2;
    const unsigned char* marked1;
    const unsigned char* marked2;
    double tolerance, e1, e2, D;
    // View mode with `behind_only`: the depth order of each hit.
    bool view_depth;
    const pwl_ipp_control* control;
    const vector* depth_points_1;
    const vector* depth_points_2;
    const chord_extent* extents_2;  // of each chord of `p2`
    bool across_sight;              // view mode: the projections' own extent test
};

bool extents_near(const pairing& p, const chord_extent& c1, const chord_extent& c2)
{
    return p.across_sight ? chords_near_across_sight(c1, c2, p.D) : chords_near_on_axes(c1, c2, p.D);
}

chord_extent chord_1(const pairing& p, int i) { return extent_of(p.p1[i], p.p1[i + 1]); }

bool segment_test(ICS_approach* approach, const pairing& p, int i, int j, double tolerance)
{
    return ICS__segment_approach(approach, p.p1[i], p.p1[i + 1], p.p2[j], p.p2[j + 1], tolerance, nullptr);
}

// Whether the pair passes the box and near tests (the run of neighbours
// that `behind_only` passes over).
bool pair_is_near(const pairing& p, int i, int j)
{
    if (!p.marked2[j] || !extents_near(p, chord_1(p, i), p.extents_2[j])) return false;
    ICS_approach approach{};
    const double t = pair_tolerance(i, j, p.n1, p.n2, p.tolerance, p.e1, p.e2);
    return segment_test(&approach, p, i, j, 1.5 * t);
}

double depth_of(const pwl_ipp_control* control, vector point)
{
    const vector view = control->in_view.view;
    if (control->in_view.by_direction) return dot(point, view);
    const vector d = point - view;
    return std::sqrt(dot(d, d));
}

// The depth order at a hit: 0 approximation 1 nearer by more than the
// tolerance, 4 farther, 2 otherwise.
int depth_order(const pairing& p, const pwl_ipp_hit& h, int i, int j, double tolerance)
{
    const double f1 = h.s1 != NULL_DOUBLE ? h.s1 : 0.5 * (h.s1_start + h.s1_end);
    const double f2 = h.s2 != NULL_DOUBLE ? h.s2 : 0.5 * (h.s2_start + h.s2_end);
    const vector a = p.depth_points_1[i] + f1 * (p.depth_points_1[i + 1] - p.depth_points_1[i]);
    const vector b = p.depth_points_2[j] + f2 * (p.depth_points_2[j + 1] - p.depth_points_2[j]);
    const double d1 = depth_of(p.control, a), d2 = depth_of(p.control, b);
    if (d1 < d2 - tolerance) return 0;
    if (d1 > d2 + tolerance) return 4;
    return 2;
}

// Step 4 for one pair: near miss, then hit.
void test_pair(pwl_ipp_pool* pool, const pairing& p, const chord_extent& c1, int i, int j)
{
    if (!extents_near(p, c1, p.extents_2[j])) return;
    const double t = pair_tolerance(i, j, p.n1, p.n2, p.tolerance, p.e1, p.e2);
    ICS_approach approach{};
    if (!segment_test(&approach, p, i, j, 1.5 * t)) return;
    pwl_ipp_hit near = hit_of(approach);
    near.within = 0;
    if (p.view_depth) near.code = depth_order(p, near, i, j, t);
    PWL__ipp_add_hit(pool, &near, i, j);
    if (!segment_test(&approach, p, i, j, t)) return;
    pwl_ipp_hit hit = hit_of(approach);
    if (p.view_depth) hit.code = depth_order(p, hit, i, j, t);
    PWL__ipp_add_hit(pool, &hit, i, j);
}

void pair_all(pwl_ipp_pool* pool, const pairing& p, bool behind_only)
{
    for (int i = 0; i < p.n1; ++i) {
        if (!p.marked1[i]) continue;
        const chord_extent c1 = chord_1(p, i);
        if (!behind_only) {
            for (int j = 0; j < p.n2; ++j)
                if (p.marked2[j]) test_pair(pool, p, c1, i, j);
            continue;
        }
        // Chords i - 1 to i + 1 are the chord's own neighbourhood; so is
        // every further chord that stays near it without a break.
        int low = i - 2;
        while (low >= 0 && (low >= p.n2 || pair_is_near(p, i, low))) --low;
        for (int j = 0; j < low && j < p.n2; ++j)
            if (p.marked2[j]) test_pair(pool, p, c1, i, j);
        int high = i + 2;
        while (high < p.n2 && pair_is_near(p, i, high)) ++high;
        for (int j = high + 1; j < p.n2; ++j)
            if (p.marked2[j]) test_pair(pool, p, c1, i, j);
    }
}

// Marks the chords that meet the box, keeping each chord's extent.
void mark_chords(unsigned char* marked, chord_extent* extents, const vector* points, int n, const box& b)
{
    for (int i = 0; i < n; ++i) {
        extents[i] = extent_of(points[i], points[i + 1]);
        marked[i] = chord_meets_box(extents[i], b) ? 1 : 0;
    }
}

// The chords phase in view mode: the points projected across the line of
// sight, then paired as in the plain modes.
void pair_in_view(pwl_ipp_pool* pool, const pwl_approximation* a1, const pwl_approximation* a2,
                  const pwl_ipp_control* control, box search, double tolerance, double e1, double e2)
{
    const pwl_full_polyline& q1 = a1->curve.polyline;
    const pwl_full_polyline& q2 = a2->curve.polyline;
    const int n1 = q1.n, n2 = q2.n;
    const bool parallel = control->in_view.by_direction != 0;
    const vector eye = control->in_view.view;
    const vector sight = parallel ? eye : MAT_normalise_scaled(q1.points[0] - eye);
    const vector axis_1 = MAT_perpendicular(sight);
    const vector axis_2 = cross(sight, axis_1);

    double w = tolerance;
    if (e1 != NULL_DOUBLE) {
        w = std::max(e1, e2);
        if (!parallel) {
            // Across the line of sight from an eye point a tolerance is an
            // angle: divide by the nearest depth.
            double nearest = RES_size();
            for (const pwl_full_polyline* q : {&q1, &q2})
                for (int k = 0; k <= q->n; ++k) nearest = std::min(nearest, dot(q->points[k] - eye, sight));
            if (nearest > 0.0) w /= nearest;
        }
    }
    const double D = 1.5 * w;

    DS_scratch_array<vector, on_stack> projected_1(n1 + 1), projected_2(n2 + 1);
    const auto project = [&](vector p) {
        const vector d = parallel ? p : MAT_normalise_scaled(p - eye);
        return vector{dot(d, axis_1), dot(d, axis_2), 0.0};
    };
    for (int k = 0; k <= n1; ++k) projected_1.data()[k] = project(q1.points[k]);
    for (int k = 0; k <= n2; ++k) projected_2.data()[k] = project(q2.points[k]);

    DS_scratch_array<unsigned char, on_stack> marked_1(n1), marked_2(n2);
    DS_scratch_array<chord_extent, on_stack> extents_1(n1), extents_2(n2);
    if (parallel) {
        const auto flat = [&](const box& b) {
            const interval x = AGA_box_dot_vector(b, axis_1), y = AGA_box_dot_vector(b, axis_2);
            return box{x, y, {0.0, 0.0}};
        };
        const auto approximation_box = [&](const pwl_approximation* a) {
            box b = null_box;
            MAT_box_add_points(b, a->curve.polyline.points, a->curve.polyline.n + 1);
            const double grow = a->dtol + D;
            for (interval* axis : {&b.x, &b.y, &b.z}) axis->low -= grow, axis->high += grow;
            return flat(b);
        };
        box flat_search = flat(search), met{};
        if (!MAT_box_intersect(met, approximation_box(a1), flat_search) ||
            !MAT_box_intersect(met, approximation_box(a2), flat_search))
            return;
        for (interval* axis : {&flat_search.x, &flat_search.y}) axis->low -= D, axis->high += D;
        flat_search.z = {-1.0, 1.0};
        mark_chords(marked_1.data(), extents_1.data(), projected_1.data(), n1, flat_search);
        mark_chords(marked_2.data(), extents_2.data(), projected_2.data(), n2, flat_search);
    } else {
        const box everywhere{{-RES_huge, RES_huge}, {-RES_huge, RES_huge}, {-1.0, 1.0}};
        mark_chords(marked_1.data(), extents_1.data(), projected_1.data(), n1, everywhere);
        mark_chords(marked_2.data(), extents_2.data(), projected_2.data(), n2, everywhere);
    }
    const pairing p{projected_1.data(), projected_2.data(), n1, n2, marked_1.data(), marked_2.data(),
                    tolerance, e1, e2, D, control->behind_only != 0, control, q1.points, q2.points,
                    extents_2.data(), true};
    pair_all(pool, p, control->behind_only != 0);
}

}  // namespace

pwl_ipp_hit* PWL__ipp_intersect_all_chords(pwl_ipp_pool* pool, const pwl_approximation* approximation_1,
                                           const pwl_approximation* approximation_2, const pwl_ipp_control* control,
                                           box search_box, double tolerance, double end_tolerance_1,
                                           double end_tolerance_2)
{
    pool->count = 0;
    pool->head = nullptr;
    pool->last = nullptr;
    const pwl_full_polyline& q1 = approximation_1->curve.polyline;
    const pwl_full_polyline& q2 = approximation_2->curve.polyline;
    if (q1.n <= 0 || q2.n <= 0) return nullptr;

    if (control->mode == PWL_ipp_in_view) {
        pair_in_view(pool, approximation_1, approximation_2, control, search_box, tolerance, end_tolerance_1,
                     end_tolerance_2);
        return pool->head;
    }

    const double w = end_tolerance_1 == NULL_DOUBLE ? tolerance
                                                    : std::max({tolerance, end_tolerance_1, end_tolerance_2});
    const double D = 1.5 * w;
    box widened = search_box;
    for (interval* axis : {&widened.x, &widened.y, &widened.z}) axis->low -= D, axis->high += D;

    DS_scratch_array<unsigned char, on_stack> marked_1(q1.n), marked_2(q2.n);
    DS_scratch_array<chord_extent, on_stack> extents_1(q1.n), extents_2(q2.n);
    mark_chords(marked_1.data(), extents_1.data(), q1.points, q1.n, widened);
    mark_chords(marked_2.data(), extents_2.data(), q2.points, q2.n, widened);
    const pairing p{q1.points, q2.points, q1.n, q2.n, marked_1.data(), marked_2.data(),
                    tolerance, end_tolerance_1, end_tolerance_2, D, false, control, nullptr, nullptr,
                    extents_2.data(), false};
    pair_all(pool, p, control->behind_only != 0);
    return pool->head;
}
