// Hit records: the pool's blocks, shifted copies, their order, periodic
// unions of parameter intervals, chains merged across a seam or split by a
// gap, the candidate a chain becomes (curve parameters, parameter box, side
// marks, nearest point), and the handler's stop.
#include "kernel/intersect/ics.h"

#include "kernel/data/lis.h"
#include "kernel/maths/res.h"

#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/intersect/ics_pwl_records.h"

#include <string>
#include <vector>

namespace {

using pwl_records::flat;

class HitRecords : public Evaluation {};

// Uses one interval for both the range and the inner range; tests that need them to differ set the
// inner range afterwards. The initialiser is positional and follows the field order of the record,
// ending with triangle 0, not merged and no successor.
ICS_hit hit(interval range, interval u, interval v, double side = 1.0)
{
    return {range, range, side, u, v, 0, false, nullptr};
}

// Collects the candidates handed over and answers `answer`.
struct collector {
    std::vector<ICS_pwl_candidate> candidates;
    // Zero lets a merge go on to the next chain; a non-zero answer stops it.
    int answer = 0;
    // Static so that it can serve as a plain function pointer, with the collector passed as the
    // context. The candidate is copied, so it can be examined after the call that produced it.
    static int take(void* context, const ICS_pwl_candidate* candidate)
    {
        auto* self = static_cast<collector*>(context);
        self->candidates.push_back(*candidate);
        return self->answer;
    }
};

TEST_F(HitRecords, The129thRecordOpensASecondBlock)
{
    ICS_hit_pool pool = ICS__new_hit_pool();
    ICS_hit* head = nullptr;
    ICS_hit* previous = nullptr;
    const ICS_hit source = hit({0, 0.5}, {0, 1}, {0, 1});
    // The index doubles as the shift, so record i starts at parameter i. That lets the walk below
    // verify the order of the links as well as their number.
    for (int i = 0; i < 128; ++i) previous = ICS__add_hit(&head, &pool, &source, i, previous);
    EXPECT_EQ(pool.count, 128);
    EXPECT_EQ(pool.blocks->list_length, 1);
    // List positions count from 1, while the records within a block count from 0.
    auto* first_block = reinterpret_cast<ICS_hit*>(LIS_pointer_at(pool.blocks, 1));
    EXPECT_EQ(previous, &first_block[127]) << "record 127 fills the first block";
    previous = ICS__add_hit(&head, &pool, &source, 128, previous);
    EXPECT_EQ(pool.count, 129);
    ASSERT_EQ(pool.blocks->list_length, 2);
    EXPECT_EQ(previous, reinterpret_cast<ICS_hit*>(LIS_pointer_at(pool.blocks, 2))) << "record 128 opens block 2";
    int n = 0;
    double expected_low = 0;
    for (const ICS_hit* h = head; h != nullptr; h = h->next, ++n, expected_low += 1)
        EXPECT_EQ(h->range.low, expected_low);
    EXPECT_EQ(n, 129) << "every record linked after the previous";
    // The records live in the pool's blocks, so the list from `head` may not be walked after this.
    ICS__free_hit_pool(&pool);
}

TEST_F(HitRecords, AddedRecordsAreShiftedAndKeepNullEnds)
{
    ICS_hit_pool pool = ICS__new_hit_pool();
    ICS_hit* head = nullptr;
    ICS_hit source = hit({0.2, 0.4}, {0, 1}, {2, 3}, -0.5);
    // A null end must come through the shift of 4 exactly as null, while the other end moves from
    // 0.3 to 4.3.
    source.inner_range = {NULL_DOUBLE, 0.3};
    // The merged flag and the self link are set to show that neither is copied. A copied link
    // would chain the new record to the source, which never ends.
    source.merged = true;
    source.next = &source;
    ICS_hit* r = ICS__add_hit(&head, &pool, &source, 4, nullptr);
    EXPECT_EQ(head, r) << "the first record becomes the head";
    EXPECT_DOUBLE_EQ(r->range.low, 4.2);
    EXPECT_DOUBLE_EQ(r->range.high, 4.4);
    EXPECT_EQ(r->inner_range.low, NULL_DOUBLE);
    EXPECT_DOUBLE_EQ(r->inner_range.high, 4.3);
    EXPECT_EQ(r->side, -0.5);
    EXPECT_EQ(r->v_interval.high, 3);
    EXPECT_FALSE(r->merged);
    EXPECT_EQ(r->next, nullptr);
    ICS__free_hit_pool(&pool);
}

TEST_F(HitRecords, SortIsAscendingByLowAndKeepsTiesInOrder)
{
    ICS_hit_pool pool = ICS__new_hit_pool();
    ICS_hit* head = nullptr;
    ICS_hit* previous = nullptr;
    const double lows[] = {3, 1, 2, 1, 0};
    for (int i = 0; i < 5; ++i) {
        ICS_hit h = hit({lows[i], lows[i] + 0.1}, {0, 1}, {0, 1});
        // Tags each record with its position of insertion, the only thing that tells the two
        // records with low 1 apart.
        h.triangle = i;
        previous = ICS__add_hit(&head, &pool, &h, 0, previous);
    }
    ICS__sort_hits(&head);
    std::vector<int> order;
    for (const ICS_hit* h = head; h != nullptr; h = h->next) order.push_back(h->triangle);
    // The lows now read 0, 1, 1, 2, 3. Tags 1 and 3 share the low 1 and keep their order of
    // insertion.
    EXPECT_EQ(order, (std::vector<int>{4, 1, 3, 2, 0}));
    ICS__free_hit_pool(&pool);
}

// Where `joins` is false, the result repeats the start, because a refused union must leave the
// range unchanged.
struct union_case {
    std::string name;
    interval start;
    interval joining;
    double period;
    bool joins;
    interval result;
};

TEST_F(HitRecords, PeriodicUnion)
{
    const double p = two_pi;
    const double a = RES_angular();
    // The range being grown keeps its place and the joining one moves by a period. [6.0, 2 pi]
    // takes [0, 0.2] as [2 pi, 2 pi + 0.2], while [0, 0.2] takes [6.0, 2 pi] as [6.0 - 2 pi, 0].
    // The result may therefore reach outside [0, 2 pi].
    const std::vector<union_case> cases = {
        {"overlapping", {0, 1}, {0.5, 2}, NULL_DOUBLE, true, {0, 2}},
        {"touching within the angular precision", {0, 1}, {1 + 0.5 * a, 2}, NULL_DOUBLE, true, {0, 2}},
        {"apart without a period", {0, 1}, {1.5, 2}, NULL_DOUBLE, false, {0, 1}},
        {"across the seam, shifted up", {6.0, p}, {0, 0.2}, p, true, {6.0, p + 0.2}},
        {"across the seam, shifted down", {0, 0.2}, {6.0, p}, p, true, {6.0 - p, 0.2}},
        {"apart with a period", {1, 2}, {3, 4}, p, false, {1, 2}},
    };
    for (const auto& c : cases) {
        // Works on a copy because the union is written back into its first argument.
        interval range = c.start;
        EXPECT_EQ(ICS__periodic_union(&range, c.joining.low, c.joining.high, c.period), c.joins) << c.name;
        EXPECT_NEAR(range.low, c.result.low, 1e-12) << c.name;
        EXPECT_NEAR(range.high, c.result.high, 1e-12) << c.name;
    }
}

// Each entry of `from_sides` belongs to the chain at the same index, so both vectors need the same
// length.
struct chain_case {
    std::string name;
    std::vector<ICS_hit> hits;
    std::vector<interval> chains;  // the candidates' curve parameter ranges, in order
    std::vector<double> from_sides;
};

TEST_F(HitRecords, MergingIntoChains)
{
    // A polyline of ten unit segments along x (parameters 0 to 10) over the
    // plane, the triangulation periodic in u with period 2 pi.
    std::vector<vector> points;
    for (int i = 0; i <= 10; ++i) points.push_back({static_cast<double>(i), 0.5, 1});
    pwl_approximation curve = pwl_records::polyline(points);
    pwl_approximation surface = pwl_records::grid(flat, {0, two_pi}, {0, 1}, 8, 3, 0.0, '+', two_pi);
    const double seam = two_pi;
    // Hit ranges count in segments. A chain ending at 0.6 reaches up to 1.6, so a hit from 1.5
    // joins and one from 1.7 starts a new chain. The parameter boxes must meet as well: in the
    // three-record case u [1.0, 1.5] misses [0, 0.5] at first and joins once [0.5, 1.0] has
    // widened the chain to [0, 1.0]. A side of 2 marks grazing, reached by mixed signs or by a
    // value such as 0.3.
    const std::vector<chain_case> cases = {
        {"consecutive segments touching across the u seam",
         {hit({1.6, 2.0}, {6.0, seam}, {0, 1}), hit({2.0, 2.3}, {0, 0.2}, {0, 1})}, {{1.6, 2.3}}, {1}},
        {"a hit more than one segment after the chain's end",
         {hit({0.4, 0.6}, {0, 1}, {0, 1}), hit({1.7, 1.8}, {0, 1}, {0, 1})}, {{0.4, 0.6}, {1.7, 1.8}}, {1, 1}},
        {"a hit within one segment of the chain's end", {hit({0.4, 0.6}, {0, 1}, {0, 1}), hit({1.5, 1.6}, {0, 1}, {0, 1})},
         {{0.4, 1.6}}, {1}},
        {"overlapping ranges on parameter boxes apart",
         {hit({0.4, 0.6}, {0, 0.5}, {0, 1}), hit({0.5, 0.7}, {3, 3.5}, {0, 1})}, {{0.4, 0.6}, {0.5, 0.7}}, {1, 1}},
        {"a record left by the first scan joins once the chain has grown",
         {hit({0.0, 0.2}, {0, 0.5}, {0, 1}), hit({0.1, 0.3}, {1.0, 1.5}, {0, 1}), hit({0.2, 0.4}, {0.5, 1.0}, {0, 1})},
         {{0.0, 0.4}}, {1}},
        {"opposite sides make a grazing chain",
         {hit({0.4, 0.6}, {0, 1}, {0, 1}, 0.9), hit({0.5, 0.7}, {0, 1}, {0, 1}, -0.9)}, {{0.4, 0.7}}, {2}},
        {"one side keeps the value nearer grazing",
         {hit({0.4, 0.6}, {0, 1}, {0, 1}, 0.9), hit({0.5, 0.7}, {0, 1}, {0, 1}, 0.3)}, {{0.4, 0.7}}, {2}},
    };
    for (const auto& c : cases) {
        ICS_hit_pool pool = ICS__new_hit_pool();
        ICS_hit* head = nullptr;
        ICS_hit* previous = nullptr;
        for (const ICS_hit& h : c.hits) previous = ICS__add_hit(&head, &pool, &h, 0, previous);
        collector got;
        // The result is 1 when the handler let each chain pass, whether there were one or two of
        // them.
        EXPECT_EQ(ICS__merge_hits(&got, &collector::take, &head, &curve, &surface), 1) << c.name;
        ASSERT_EQ(got.candidates.size(), c.chains.size()) << c.name;
        for (std::size_t i = 0; i < c.chains.size(); ++i) {
            EXPECT_NEAR(got.candidates[i].t_range.low, c.chains[i].low, 1e-12) << c.name << " chain " << i;
            EXPECT_NEAR(got.candidates[i].t_range.high, c.chains[i].high, 1e-12) << c.name << " chain " << i;
            // The side is a small whole number, so it is compared exactly, unlike the parameters.
            EXPECT_EQ(got.candidates[i].from_side, c.from_sides[i]) << c.name << " chain " << i;
        }
        // Each record must have gone into some chain; one left unmarked would be a hit lost from
        // the result.
        for (const ICS_hit* h = head; h != nullptr; h = h->next) EXPECT_TRUE(h->merged) << c.name;
        ICS__free_hit_pool(&pool);
    }
    // The two approximations serve all the cases and are freed once after the loop, whereas each
    // case has a record pool of its own.
    PWL_delete_approximation(&curve);
    PWL_delete_approximation(&surface);
}

TEST_F(HitRecords, MergeWithoutRecordsOrWithAStoppingHandler)
{
    pwl_approximation curve = pwl_records::polyline({{0, 0.5, 1}, {1, 0.5, 1}, {2, 0.5, 1}});
    pwl_approximation surface = pwl_records::grid(flat, {0, 2}, {0, 1}, 3, 2);
    ICS_hit* head = nullptr;
    collector got;
    EXPECT_EQ(ICS__merge_hits(&got, &collector::take, &head, &curve, &surface), 0) << "no records, no chain";
    EXPECT_TRUE(got.candidates.empty());

    ICS_hit_pool pool = ICS__new_hit_pool();
    ICS_hit* previous = nullptr;
    // The second hit starts at 1.8, more than one segment after 0.2, so the two cannot join. Two
    // chains are available, and a single candidate proves that the merge stopped.
    for (const ICS_hit& h : {hit({0.1, 0.2}, {0, 1}, {0, 1}), hit({1.8, 1.9}, {1, 2}, {0, 1})})
        previous = ICS__add_hit(&head, &pool, &h, 0, previous);
    got.answer = 1;
    // The merge reports its own code 2 for a stop, not the handler's answer 1. The three results
    // are thus 0 for no records, 1 for completion and 2 for a stop.
    EXPECT_EQ(ICS__merge_hits(&got, &collector::take, &head, &curve, &surface), 2);
    EXPECT_EQ(got.candidates.size(), 1u) << "the first chain's answer stops the merge";
    ICS__free_hit_pool(&pool);
    PWL_delete_approximation(&curve);
    PWL_delete_approximation(&surface);
}

struct side_case {
    std::string name;
    double side;
    char sense;
    int from, to;
};

TEST_F(HitRecords, ChainCandidate)
{
    // A polyline 1 above the plane along y = 0.5, its parameters running in
    // steps of 0.5; the triangulation has tolerance 0.01, the polyline 0.02.
    pwl_approximation curve = pwl_records::polyline({{0, 0.5, 1}, {1, 0.5, 1}, {2, 0.5, 1}, {3, 0.5, 1}}, 0.02, 0.5);
    // The sign of the side gives the direction of crossing, and a surface of sense '-' swaps the
    // two marks. Values of small magnitude, such as 0.4 or -0.3, give 2 on both sides whatever the
    // sense, and so does a null side.
    const std::vector<side_case> sides = {
        {"a steep chain on a surface of sense +", 0.9, '+', 1, 0},
        {"the same against a surface of sense -", 0.9, '-', 0, 1},
        {"a steep chain the other way", -0.9, '+', 0, 1},
        {"the other way against sense -", -0.9, '-', 1, 0},
        {"a grazing chain", 0.4, '+', 2, 2},
        {"a grazing chain the other way", -0.3, '-', 2, 2},
        {"an unknown side", NULL_DOUBLE, '+', 2, 2},
    };
    for (const auto& c : sides) {
        // The sense belongs to the triangulation, so each case builds and frees its own, while the
        // curve is kept for the checks after the loop.
        pwl_approximation surface = pwl_records::grid(flat, {0, 3}, {0, 1}, 4, 2, 0.01, c.sense);
        collector got;
        // A distinctive answer shows that the handler's return value is passed back unchanged,
        // unlike in the merge.
        got.answer = 7;
        EXPECT_EQ(ICS__hit_chain_candidate(&got, &collector::take, {1, 2}, {0, 1}, {1.25, 1.75}, {1.4, 1.6}, c.side,
                                           &curve, &surface),
                  7)
            << c.name;
        ASSERT_EQ(got.candidates.size(), 1u) << c.name;
        const ICS_pwl_candidate& k = got.candidates[0];
        EXPECT_EQ(k.from_side, c.from) << c.name;
        EXPECT_EQ(k.to_side, c.to) << c.name;
        PWL_delete_approximation(&surface);
    }

    pwl_approximation surface = pwl_records::grid(flat, {0, 3}, {0, 1}, 4, 2, 0.01);
    collector got;
    // The v interval [-1, 5] is wider than the triangulation's [0, 1] and is expected to come back
    // cut to it.
    ASSERT_EQ(ICS__hit_chain_candidate(&got, &collector::take, {1, 2}, {-1, 5}, {1.25, 1.75}, {1.4, 1.6}, 0.9, &curve,
                                       &surface),
              0);
    ASSERT_EQ(got.candidates.size(), 1u);
    const ICS_pwl_candidate& k = got.candidates[0];
    // Each segment covers 0.5 of the curve's parameter, so 1.25 segments become 0.625 and 1.75
    // become 0.875. The ends come from the interval [1.25, 1.75], not from the narrower [1.4,
    // 1.6].
    EXPECT_DOUBLE_EQ(k.t_range.low, 0.625) << "curve parameters interpolated within the segment";
    EXPECT_DOUBLE_EQ(k.t_range.high, 0.875);
    EXPECT_DOUBLE_EQ(k.t, 0.75) << "the estimate at the middle";
    EXPECT_EQ(k.u_range.low, 1);
    EXPECT_EQ(k.u_range.high, 2);
    EXPECT_EQ(k.v_range.low, 0) << "a v interval as wide as the triangulation's takes its range";
    EXPECT_EQ(k.v_range.high, 1);
    // The middle of the stretch is 1.5 segments along, at (1.5, 0.5, 1). The point handed on lies
    // on the surface, straight below at z = 0, and u and v are its surface parameters.
    EXPECT_NEAR(k.point.x, 1.5, 1e-12) << "the nearest point below the middle";
    EXPECT_NEAR(k.point.y, 0.5, 1e-12);
    EXPECT_NEAR(k.point.z, 0.0, 1e-12);
    EXPECT_NEAR(k.u, 1.5, 1e-12);
    EXPECT_NEAR(k.v, 0.5, 1e-12);
    // The polyline advances 1 in x per segment, so the stretch covers x from 1.25 to 1.75. The
    // margin 0.03 is the sum of 0.01 for the triangulation and 0.02 for the polyline.
    EXPECT_NEAR(k.uncertainty.x.low, 1.25 - 0.03, 1e-12) << "the stretch's box grown by both tolerances";
    EXPECT_NEAR(k.uncertainty.x.high, 1.75 + 0.03, 1e-12);
    EXPECT_NEAR(k.uncertainty.z.low, 1 - 0.03, 1e-12);

    // The collector still holds the previous candidate, which would make the check for an empty
    // list fail.
    got.candidates.clear();
    // The result 0 is also what this handler answers, so only the empty list shows that it was not
    // called.
    EXPECT_EQ(ICS__hit_chain_candidate(&got, &collector::take, {1, 2}, {0, 1}, null_interval, null_interval, 0.9,
                                       &curve, &surface),
              0);
    EXPECT_TRUE(got.candidates.empty()) << "a chain without a range is not handed on";
    PWL_delete_approximation(&surface);
    PWL_delete_approximation(&curve);
}

}  // namespace
