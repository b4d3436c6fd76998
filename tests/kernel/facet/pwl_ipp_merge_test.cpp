// The hit pool and the merge of hits into regions, from hand-made hit
// lists: block use of the pool, sorting, one region or two, the flag for
// a hit apart on approximation 2, snapping to the polyline ends, end codes
// by side and their order, and the callback's stop.
#include "tests/kernel/facet/pwl_ipp_fixture.h"

namespace {

// Drives the hit pool and the merge one level below PWL_ipp_intersect, with hits written by hand
// instead of found from chords. The hit helper builds them, linked chains them inside a vector,
// PWL__ipp_merge gathers the chain into regions, and region_log keeps what the callback is handed.
// The merge may rewrite both the links and the head pointer, so each merge gets a vector of hits
// of its own. In these hits, within is 0 for a near miss, 1 for a stretch and 2 for a crossing
// with its own position.
constexpr double dtol = 1e-8;
constexpr double tol = 3e-8;  // `RES_linear` plus both dtols

// A hit over [s1_start, s1_end] x [s2_start, s2_end]; `s1`, `s2` null for a
// parallel stretch.
pwl_ipp_hit hit(double s1_start, double s1_end, double s2_start, double s2_end, int within,
                double s1 = NULL_DOUBLE, double s2 = NULL_DOUBLE)
{
    // The struct holds both starts, then the position, then both ends, while the arguments of this
    // helper go polyline by polyline. The neighbouring fields are all doubles, so a wrong order
    // here would still compile.
    return {s1_start, s2_start, s1, s2, s1_end, s2_end, within, 5, nullptr};
}

// Links the hits in the order given; the head (null for none).
pwl_ipp_hit* linked(std::vector<pwl_ipp_hit>& hits)
{
    // The links point into the vector's own storage, so the vector must not grow afterwards.
    // Testing k + 1 < size() also keeps an empty vector out of the loop, where size() - 1 would
    // wrap round to a huge number.
    for (std::size_t k = 0; k + 1 < hits.size(); ++k) hits[k].next = &hits[k + 1];
    if (!hits.empty()) hits.back().next = nullptr;
    return hits.empty() ? nullptr : &hits[0];
}

}  // namespace

TEST_F(PolylineIntersection, ThePoolKeepsHitsInBlocksOf128AndReusesThem)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    pwl_ipp_pool pool{list, 0, nullptr, nullptr};
    const pwl_ipp_hit near = hit(0.25, 0.75, 0.5, 0.5, 0);
    const pwl_ipp_hit single = hit(0.25, 0.75, 0.5, 0.5, 2, 0.5, 0.5);
    // The last two arguments are chord numbers, added to the positions within a chord: hit 3 is
    // stored as 3.25 to 3.75 on the first polyline and at 6.5 on the second. Even hits have null
    // s1 and s2 and odd ones do not, so both kinds occur in every block.
    for (int k = 0; k < 300; ++k) PWL__ipp_add_hit(&pool, k % 2 == 0 ? &near : &single, k, 2 * k);
    EXPECT_EQ(pool.count, 300);
    // 300 = 128 + 128 + 44, so the third block is only partly filled.
    EXPECT_EQ(list->list_length, 3) << "300 hits take three blocks";
    int k = 0;
    for (const pwl_ipp_hit* h = pool.head; h != nullptr; h = h->next, ++k) {
        EXPECT_DOUBLE_EQ(h->s1_start, k + 0.25);
        EXPECT_DOUBLE_EQ(h->s2_end, 2 * k + 0.5);
        if (k % 2 == 0) {
            EXPECT_EQ(h->s1, NULL_DOUBLE) << "a null position stays null";
            EXPECT_EQ(h->within, 0);
        } else {
            EXPECT_DOUBLE_EQ(h->s1, k + 0.5);
            EXPECT_EQ(h->within, 2);
        }
    }
    EXPECT_EQ(k, 300) << "every hit is linked in the order added";

    // A second run writes into the same blocks from the start.
    pool.count = 0;
    // 130 hits are just more than one block holds, so the second run has to go on into the second
    // block that is already there. The length stays at 3: no block is added and none is given up.
    for (int j = 0; j < 130; ++j) PWL__ipp_add_hit(&pool, &single, j, j);
    EXPECT_EQ(list->list_length, 3);
    PWL_ipp_delete(list);
}

TEST_F(PolylineIntersection, MergeGathersHitsIntoRegions)
{
    // A along x from 0 to 10; B along the same line, and C across it at
    // x = 5.5; each of 10 chords with parameters 0 to 10.
    auto pa = straight({0, 0, 0}, {10, 0, 0}, 10, 0, 10);
    // Ten chords over the parameters 0 to 10 make a hit's position along the polyline equal to the
    // parameter there, so the hits and the expected regions below can be compared number by
    // number.
    auto pb = straight({0, 0, 0}, {10, 0, 0}, 10, 0, 10);
    auto pc = straight({5.5, -5, 0}, {5.5, 5, 0}, 10, 0, 10);
    const pwl_approximation a = approximation_of(line({0, 0, 0}, X), pa, dtol);
    const pwl_approximation b = approximation_of(line({0, 0, 0}, X), pb, dtol);
    const pwl_approximation c = approximation_of(line({5.5, -5, 0}, Y), pc, dtol);
    struct region {
        unsigned char is_point;
        double t1_start, t1_end, t2_start, t2_end;
        // Set when hits that join on the first polyline are apart on the second. With 2 to 3 and 6
        // to 7 on the second, the region grows to 4 on the first, stays at 2 to 3 on the second
        // and carries the flag.
        unsigned char split_on_second;
    };
    struct row {
        const char* name;
        const pwl_approximation* second;
        // In the crossing row the near miss reaches 1.5e-9 each way and the crossing 1e-9; the
        // region has the narrower bounds, so a near miss does not widen it. In the joined row the
        // hits leave 3 to 3.5 open on the second polyline, less than one chord, and the region
        // runs through to 4.5.
        std::vector<pwl_ipp_hit> hits;
        int code;
        std::vector<region> regions;
    } rows[] = {
        {"no hits", &b, {}, PWL_ipp_none, {}},
        {"near misses only", &b, {hit(1, 2, 1, 2, 0), hit(4, 5, 4, 5, 0)}, PWL_ipp_none, {}},
        {"a crossing",
         &c,
         {hit(5.5 - 1.5e-9, 5.5 + 1.5e-9, 5 - 1.5e-9, 5 + 1.5e-9, 0),
          hit(5.5 - 1e-9, 5.5 + 1e-9, 5 - 1e-9, 5 + 1e-9, 2, 5.5, 5)},
         PWL_ipp_points,
         {{1, 5.5 - 1e-9, 5.5 + 1e-9, 5 - 1e-9, 5 + 1e-9, 0}}},
        {"stretches joined within a chord on the second",
         &b,
         {hit(3, 4, 3.5, 4.5, 1), hit(2, 3, 2, 3, 1)},
         PWL_ipp_stretches,
         {{0, 2, 4, 2, 4.5, 0}}},
        {"a hit apart on the second is taken on the first only",
         &b,
         {hit(2, 3, 2, 3, 1), hit(3, 4, 6, 7, 1)},
         PWL_ipp_stretches,
         {{0, 2, 4, 2, 3, 1}}},
        {"regions apart on the first",
         &b,
         {hit(1, 2, 1, 2, 1), hit(6, 7, 6, 7, 1)},
         PWL_ipp_stretches,
         {{0, 1, 2, 1, 2, 0}, {0, 6, 7, 6, 7, 0}}},
        {"bounds within ptol of the ends are the ends",
         &b,
         {hit(1e-13, 2, 1e-13, 2, 1), hit(8, 10 - 1e-13, 8, 10 - 1e-13, 1)},
         PWL_ipp_stretches,
         {{0, 0, 2, 0, 2, 0}, {0, 8, 10, 8, 10, 0}}},
    };
    // Not const, because linked writes the next pointers into the row's own hits.
    for (row& r : rows) {
        region_log log;
        // Starts as true, so the false expected below has to be written by the merge itself.
        bool dropped = true;
        pwl_ipp_hit* head = linked(r.hits);
        const pwl_ipp_control control = plain_control();
        const int code = PWL__ipp_merge(&log, &region_log::keep, &dropped, &head, &a, r.second, &control, tol,
                                        RES_size_box());
        EXPECT_EQ(code, r.code) << r.name;
        EXPECT_FALSE(dropped) << r.name;
        ASSERT_EQ(log.regions.size(), r.regions.size()) << r.name;
        for (std::size_t k = 0; k < r.regions.size(); ++k) {
            const pwl_ipp_result& got = log.regions[k];
            const region& want = r.regions[k];
            EXPECT_EQ(got.is_point, want.is_point) << r.name << " region " << k;
            // EXPECT_DOUBLE_EQ allows four units in the last place, far less than 1e-13, so the
            // row with bounds near the ends passes only if they were really replaced by 0 and 10.
            EXPECT_DOUBLE_EQ(got.t1_start, want.t1_start) << r.name << " region " << k;
            EXPECT_DOUBLE_EQ(got.t1_end, want.t1_end) << r.name << " region " << k;
            EXPECT_DOUBLE_EQ(got.t2_start, want.t2_start) << r.name << " region " << k;
            EXPECT_DOUBLE_EQ(got.t2_end, want.t2_end) << r.name << " region " << k;
            EXPECT_EQ(got.split_on_second, want.split_on_second) << r.name << " region " << k;
        }
    }
}

TEST_F(PolylineIntersection, MergeSortsItsListAndStopsWhereTheCallbackSays)
{
    auto pa = straight({0, 0, 0}, {10, 0, 0}, 10, 0, 10);
    auto pb = straight({0, 0, 0}, {10, 0, 0}, 10, 0, 10);
    const pwl_approximation a = approximation_of(line({0, 0, 0}, X), pa, dtol);
    const pwl_approximation b = approximation_of(line({0, 0, 0}, X), pb, dtol);
    const pwl_ipp_control control = plain_control();
    // Both answers end the merge after the first region. They differ in the code returned: 1
    // forces PWL_ipp_callback_stopped, while 2 leaves the code to the kind of region delivered.
    for (const int answer : {1, 2}) {
        // Found last to first: the sort puts the region at 1 first.
        std::vector<pwl_ipp_hit> hits{hit(6, 7, 6, 7, 1), hit(1, 2, 1, 2, 1)};
        pwl_ipp_hit* head = linked(hits);
        region_log log;
        log.answers = {answer};
        bool dropped = false;
        // The head goes in by address because sorting can change which hit comes first: it enters
        // as hits[0], the stretch from 6 to 7, and leaves as hits[1].
        const int code = PWL__ipp_merge(&log, &region_log::keep, &dropped, &head, &a, &b, &control, tol,
                                        RES_size_box());
        EXPECT_EQ(code, answer == 1 ? PWL_ipp_callback_stopped : PWL_ipp_stretches) << answer;
        ASSERT_EQ(log.regions.size(), 1u) << answer;
        EXPECT_EQ(log.regions[0].t1_start, 1.0) << answer;
        EXPECT_EQ(head, &hits[1]) << "the list is relinked in order";
        EXPECT_EQ(hits[1].next, &hits[0]);
    }
}

TEST_F(PolylineIntersection, EndCodesComeFromTheSideAndFollowTheOrderAsked)
{
    // A runs 2e-8 beside B, on the side of +y.
    auto pa = straight({0, 2e-8, 0}, {10, 2e-8, 0}, 10, 0, 10);
    auto pb = straight({0, 0, 0}, {10, 0, 0}, 10, 0, 10);
    // The offset of 2e-8 is below tol, so the two lines count as meeting, and yet it gives A a
    // definite side of B for the view to classify.
    const pwl_approximation a = approximation_of(line({0, 2e-8, 0}, X), pa, dtol);
    const pwl_approximation b = approximation_of(line({0, 0, 0}, X), pb, dtol);
    pwl_ipp_control view = plain_control();
    view.mode = PWL_ipp_in_view;
    view.in_view.by_direction = 1;
    view.in_view.view = {0, 0, 1};
    struct row {
        const char* name;
        int mode;
        unsigned char keep_end_order;
        int end_code;
        // Only the end codes follow keep_end_order, changing from 1 to 0 when the sides are
        // exchanged; the view code is 2 in both view rows.
        int view_code;
    } rows[] = {
        {"plain: undecided", PWL_ipp_plain, 0, 5, 5},
        {"view, as classified", PWL_ipp_in_view, 1, 1, 2},
        {"view, sides exchanged", PWL_ipp_in_view, 0, 0, 2},
    };
    for (const row& r : rows) {
        pwl_ipp_control control = r.mode == PWL_ipp_in_view ? view : plain_control();
        control.keep_end_order = r.keep_end_order;
        // The stretch stops at 2 and 8, well inside both polylines, so the code 4 for a polyline's
        // end does not take the place of the side.
        std::vector<pwl_ipp_hit> hits{hit(2, 8, 2, 8, 1)};
        pwl_ipp_hit* head = linked(hits);
        region_log log;
        bool dropped = false;
        const int code = PWL__ipp_merge(&log, &region_log::keep, &dropped, &head, &a, &b, &control, tol,
                                        RES_size_box());
        EXPECT_EQ(code, PWL_ipp_stretches) << r.name;
        ASSERT_EQ(log.regions.size(), 1u) << r.name;
        EXPECT_EQ(log.regions[0].end_code_start, r.end_code) << r.name;
        EXPECT_EQ(log.regions[0].end_code_end, r.end_code) << r.name;
        EXPECT_EQ(log.regions[0].view_code, r.view_code) << r.name;
    }
}
