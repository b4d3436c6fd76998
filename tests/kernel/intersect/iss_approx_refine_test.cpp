// Refinement of segment pairs: the work list and its order, splitting,
// recovery of stalled pairs, seam jumps, and interior vertex pairs.
#include "tests/kernel/intersect/iss_approx_fixture.h"

#include <numbers>

class ApproxRefinement : public ApproxIntersection {
protected:
    // The first pair of the quarter ellipse, sampled at its ends.
    ISS_sgmnt_pair* first_pair(ISS_SP_pair* chain)
    {
        a1 = at(cyl, {1, 0, 0.5});
        a2 = at(slope, {1, 0, 0.5});
        b1 = at(cyl, {0, 1, 0});
        b2 = at(slope, {0, 1, 0});
        ISS__init_approx_problem(&p, &a1, &a2, &b1, &b2, nullptr, nullptr, 1e-4, 1e-3);
        *chain = ISS_SP_pair{nullptr, nullptr, -1, {nullptr, nullptr}};
        if (!ISS__first_sgmnt_pair(chain, &p, info.info, &c)) return nullptr;
        return chain->first;
    }
    // A chain of n bare pairs with the given statuses.
    static ISS_sgmnt_pair* chain_of(std::initializer_list<int> statuses, std::vector<ISS_sgmnt_pair*>* pairs)
    {
        ISS_sgmnt_pair* previous = nullptr;
        for (int s : statuses) {
            ISS_sgmnt_pair* q = ISS__new_sgmnt_pair(3);
            q->status = s;
            q->previous = previous;
            if (previous != nullptr) previous->next = q;
            previous = q;
            pairs->push_back(q);
        }
        return pairs->front();
    }

    // A chain of n straight pairs along u on both surfaces, each without
    // control vertex, with end tangents along the chord.
    static void straight_run(int count, int status, std::vector<ISS_sgmnt_pair*>* q, double step = 0.1)
    {
        ISS_sgmnt_pair* previous = nullptr;
        for (int i = 0; i < count; ++i) {
            ISS_sgmnt_pair* pair = ISS__new_sgmnt_pair(3);
            pair->status = status;
            pair->previous = previous;
            if (previous != nullptr) previous->next = pair;
            previous = pair;
            q->push_back(pair);
        }
        for (std::size_t i = 0; i < q->size(); ++i) {
            ISS_sgmnt_pair* pair = (*q)[i];
            for (int k = 0; k < 2; ++k) {
                set_vrtx(pair->sgmnt[k]->start, step * i, 0, {double(i), 0, 0}, 1, 0, 1);
                set_vrtx(pair->sgmnt[k]->end, step * (i + 1), 0, {double(i + 1), 0, 0}, 1, 0, 1);
                if (i > 0) {
                    pair->sgmnt[k]->start = (*q)[i - 1]->sgmnt[k]->end;
                    pair->sgmnt[k]->start->starts = pair->sgmnt[k];
                }
            }
            if (i > 0) pair->start = (*q)[i - 1]->end;
            pair->start->uncertainty = pair->end->uncertainty = NULL_DOUBLE;
        }
    }

    infos info;
    ISS_approx_problem p{};
    ISS_approx_control c{nullptr, 3, 0.75, true, 0, 1};
    svec a1{}, a2{}, b1{}, b2{};
};

// The `info` member is made before the surfaces exist; each test fills it.
#define WITH_SURFACES()                                                                                \
    CNS_surface_info(&info.info[0], cyl);                                                              \
    CNS_surface_info(&info.info[1], slope)

TEST_F(ApproxRefinement, TheWorkListTakesPairsNextToValidOnesFirst)
{
    DS_temp_scope frame;
    std::vector<ISS_sgmnt_pair*> q;
    chain_of({ISS_pair_invalid, ISS_pair_invalid, ISS_pair_invalid, ISS_pair_valid, ISS_pair_invalid}, &q);
    ISS_sgmnt_pair* work = nullptr;
    for (int i : {0, 1, 2, 4}) work = ISS__insert_ordered(work, q[i], 0);
    work = ISS__insert_ordered(work, q[2], 0);
    int listed = 0;
    for (ISS_sgmnt_pair* w = work; w != nullptr; w = w->next_in_list) ++listed;
    EXPECT_EQ(listed, 4) << "a pair already listed is not added again";
    EXPECT_TRUE(work == q[2] || work == q[4]) << "a pair next to a valid one heads the list";
    ISS_sgmnt_pair* taken = ISS__next_pair_to_refine(&work, &c);
    EXPECT_TRUE(taken == q[2] || taken == q[4]);
    EXPECT_EQ(ISS__compare_nearness(q[2], q[0]), -1);
    EXPECT_EQ(ISS__compare_nearness(q[0], q[2]), 1);
}

TEST_F(ApproxRefinement, TheDeviationOrdersRankByStatusThenDeviation)
{
    DS_temp_scope frame;
    // An unshapeable pair, two invalid ones and a valid one, inserted in
    // this order.
    std::vector<ISS_sgmnt_pair*> q;
    chain_of({ISS_pair_unshapeable, ISS_pair_invalid, ISS_pair_invalid, ISS_pair_valid}, &q);
    q[1]->deviation = 0.5;
    q[2]->deviation = 0.1;
    q[3]->deviation = 0.9;
    struct Case {
        int order;
        std::vector<int> expected;
    };
    const Case cases[] = {
        // Low deviation first: higher status before lower, then smaller deviation.
        {1, {3, 2, 1, 0}},
        // High deviation first: lower status first, then among checked pairs
        // the larger deviation, whatever their statuses.
        {2, {0, 3, 1, 2}},
    };
    for (const Case& k : cases) {
        for (ISS_sgmnt_pair* x : q) x->next_in_list = nullptr;
        ISS_sgmnt_pair* work = nullptr;
        for (ISS_sgmnt_pair* x : q) work = ISS__insert_ordered(work, x, k.order);
        std::vector<int> got;
        for (ISS_sgmnt_pair* w = work; w != nullptr && got.size() < 8; w = w->next_in_list)
            for (int i = 0; i < int(q.size()); ++i)
                if (q[i] == w) got.push_back(i);
        EXPECT_EQ(got, k.expected) << "order " << k.order;
    }
}

TEST_F(ApproxRefinement, ALoneInvalidPairIsSplitNeverRecovered)
{
    WITH_SURFACES();
    DS_temp_scope frame;
    ISS_SP_pair chain{};
    ISS_sgmnt_pair* pair = first_pair(&chain);
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(ISS__sgmnt_pair_validity(pair, &p, info.info, &c), ISS_pair_invalid)
        << "the chord of a quarter ellipse is far from it";
    pair->stall = 5;
    EXPECT_FALSE(ISS__needs_recovery(pair, &p, &c)) << "even stalled, a lone pair goes to splitting";
    ISS_sgmnt_pair* work = nullptr;
    ISS_sgmnt_pair* done = nullptr;
    ASSERT_TRUE(ISS__refine_sgmnt_pair(&work, &done, pair, &p, info.info, &c));
    ASSERT_NE(pair->next, nullptr) << "split in two";
    EXPECT_EQ(pair->next->previous, pair);
    EXPECT_EQ(pair->end, pair->next->start) << "the halves share the new 3-space vertex";
    EXPECT_EQ(pair->sgmnt[0]->end, pair->next->sgmnt[0]->start);
    EXPECT_EQ(pair->sgmnt[1]->end, pair->next->sgmnt[1]->start);
    const ISS_vrtx* v1 = pair->sgmnt[0]->end;
    const ISS_vrtx* v2 = pair->sgmnt[1]->end;
    EXPECT_LE(gap(v1->point, v2->point), 0.75 * p.tolerance + 1e-8) << "the new vertex pair is good";
    EXPECT_LT(off_cylinder(v1->point), 1e-9);
    EXPECT_LT(off_plane(v2->point), 1e-9);
}

TEST_F(ApproxRefinement, AStalledPairIsAcceptedWithinTheMaximumOnly)
{
    WITH_SURFACES();
    DS_temp_scope frame;
    struct row {
        const char* name;
        double deviation;
        bool accepted;
    };
    const row rows[] = {
        {"a deviation within the maximum raises the tolerance to it", 5e-4, true},
        {"a deviation beyond the maximum fails", 5e-3, false},
        {"a deviation past the maximum by less than the resolution is adopted as it stands", 1e-3 + 0.5 * RES_linear(),
         true},
    };
    for (const row& w : rows) {
        ISS_SP_pair chain{};
        ISS_sgmnt_pair* pair = first_pair(&chain);
        ASSERT_NE(pair, nullptr);
        ISS_sgmnt_pair* neighbour = ISS__new_sgmnt_pair(3);
        pair->next = neighbour;
        neighbour->previous = pair;
        pair->status = ISS_pair_invalid;
        pair->deviation = w.deviation;
        ISS__note_stall(pair, w.deviation);
        ISS__note_stall(pair, w.deviation);
        ASSERT_TRUE(ISS__needs_recovery(pair, &p, &c)) << w.name;
        ISS_sgmnt_pair* done = nullptr;
        EXPECT_EQ(ISS__attempt_recovery(&done, pair, &p, info.info, &c), w.accepted) << w.name;
        if (w.accepted) {
            EXPECT_EQ(pair->status, ISS_pair_valid) << w.name;
            EXPECT_NEAR(p.tolerance, w.deviation, 1e-15) << w.name;
            EXPECT_EQ(done, pair) << w.name;
        }
        // Only the resolution slack lets the tolerance pass the maximum.
        EXPECT_LE(p.tolerance, p.max_tolerance + RES_linear()) << w.name;
    }
}

TEST_F(ApproxRefinement, ASegmentJumpingAPeriodicSeamFailsTheTreatment)
{
    WITH_SURFACES();
    DS_temp_scope frame;
    ISS_SP_pair chain{};
    ISS_sgmnt_pair* pair = first_pair(&chain);
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(info.info[0].u_periodic, 1);
    const double period = info.info[0].u_period;
    pair->sgmnt[0]->start->u = 0.1;
    pair->sgmnt[0]->end->u = period - 0.1;
    pair->sgmnt[0]->end->v = pair->sgmnt[0]->start->v;
    pair->status = ISS_pair_invalid;
    EXPECT_TRUE(ISS__sgmnt_pair_jumps_seam(pair, &p, info.info));
    ISS_sgmnt_pair* work = nullptr;
    ISS_sgmnt_pair* done = nullptr;
    EXPECT_FALSE(ISS__refine_sgmnt_pair(&work, &done, pair, &p, info.info, &c));

    pair->sgmnt[0]->end->u = 0.5;
    EXPECT_FALSE(ISS__sgmnt_pair_jumps_seam(pair, &p, info.info)) << "a short step is no jump";
}

TEST_F(ApproxRefinement, AnUnshapeablePairGetsTwoInteriorPairsAThirdInFromEachEnd)
{
    WITH_SURFACES();
    DS_temp_scope frame;
    ISS_SP_pair chain{};
    ISS_sgmnt_pair* pair = first_pair(&chain);
    ASSERT_NE(pair, nullptr);
    pair->status = ISS_pair_unshapeable;
    // A tolerance at which the first steps along the end tangents are good
    // already: tighter ones step nearer the ends.
    p.tolerance = p.max_tolerance = 0.2;
    ASSERT_TRUE(ISS__add_interior_vrtx_pairs(pair, &p, info.info, &c));
    EXPECT_EQ(pair->status, ISS_pair_shaped);
    for (int k = 0; k < 2; ++k) {
        const ISS_sgmnt* s = pair->sgmnt[k];
        ASSERT_EQ(ISS__interior_count(s), 2) << "surface " << k + 1;
        const ISS_vrtx* a = s->interior;
        const ISS_vrtx* b = a->next;
        EXPECT_EQ(a->interior, s);
        EXPECT_EQ(b->interior, s);
        // Chordal fractions of the inner vertices along the segment.
        const ISS_v2 chord{s->end->u - s->start->u, s->end->v - s->start->v};
        const double l2 = chord.u * chord.u + chord.v * chord.v;
        const double fa = ((a->u - s->start->u) * chord.u + (a->v - s->start->v) * chord.v) / l2;
        const double fb = ((b->u - s->start->u) * chord.u + (b->v - s->start->v) * chord.v) / l2;
        EXPECT_GT(fa, 0.1) << "surface " << k + 1;
        EXPECT_LT(fa, 0.4) << "surface " << k + 1;
        EXPECT_GT(fb, 0.6) << "surface " << k + 1;
        EXPECT_LT(fb, 0.9) << "surface " << k + 1;
    }
    EXPECT_LE(gap(pair->sgmnt[0]->interior->point, pair->sgmnt[1]->interior->point), 0.75 * 0.2 + 1e-8);

    // Densifying m = 2 interior pairs gives at least 2m - 1 = 3.
    ISS_sgmnt_pair* done = nullptr;
    pair->status = ISS_pair_invalid;
    ASSERT_TRUE(ISS__densify_interior_vrtxs(&done, pair, &p, info.info, &c));
    EXPECT_GE(ISS__interior_count(pair->sgmnt[0]), 3);
    EXPECT_EQ(ISS__interior_count(pair->sgmnt[0]), ISS__interior_count(pair->sgmnt[1]));
    EXPECT_EQ(pair->status, ISS_pair_shaped);
    EXPECT_EQ(done, pair);
}

// A try that is recorded but not good is tried once more at the same step
// before the step halves: 20 tries reach ten halvings, no further. With a
// working tolerance that no try meets, the pair is the last recorded try,
// a third of the chord halved nine times in from each end.
TEST_F(ApproxRefinement, ATryNotYetGoodCostsTwoTriesBeforeTheStepHalves)
{
    WITH_SURFACES();
    DS_temp_scope frame;
    ISS_SP_pair chain{};
    ISS_sgmnt_pair* pair = first_pair(&chain);
    ASSERT_NE(pair, nullptr);
    pair->status = ISS_pair_unshapeable;
    p.tolerance = 1e-14;
    p.max_tolerance = 0.2;
    p.tolerance_is_resolution = true;
    for (const bool near_start : {true, false}) {
        SCOPED_TRACE(near_start ? "near the start" : "near the end");
        ISS_vrtx_pair* made = ISS__interior_vrtx_pair_near_end(pair, near_start, &p, info.info, &c);
        ASSERT_NE(made, nullptr);
        for (int k = 0; k < 2; ++k) {
            const ISS_sgmnt* s = pair->sgmnt[k];
            const ISS_vrtx* e = near_start ? s->start : s->end;
            const ISS_v2 chord{s->end->u - s->start->u, s->end->v - s->start->v};
            const double l = std::sqrt(chord.u * chord.u + chord.v * chord.v);
            const double du = made->v[k].u - e->u, dv = made->v[k].v - e->v;
            const double fraction = std::sqrt(du * du + dv * dv) / l;
            EXPECT_GT(fraction, (1.0 / 3.0) / 2048.0) << "surface " << k + 1;
            EXPECT_LT(fraction, (1.0 / 3.0) / 128.0) << "surface " << k + 1;
        }
    }
}

// Only an unshapeable pair is given interior vertex pairs by a merge; a
// pair of any other status is refused as it stands.
TEST_F(ApproxRefinement, AMergeRefusesEndsThatAreNotUnshapeable)
{
    WITH_SURFACES();
    DS_temp_scope frame;
    p.tolerance = 1e-4;
    p.max_tolerance = 10.0;
    const struct {
        const char* name;
        int first_status;
        int last_status;
        bool one_pair;
    } cases[] = {
        {"a single pair out of tolerance", ISS_pair_invalid, ISS_pair_invalid, true},
        {"a single pair not yet shaped", ISS_pair_unshaped, ISS_pair_unshaped, true},
        {"a first pair out of tolerance", ISS_pair_invalid, ISS_pair_unshapeable, false},
        {"a last pair out of tolerance", ISS_pair_unshapeable, ISS_pair_invalid, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<ISS_sgmnt_pair*> q;
        straight_run(3, ISS_pair_unshapeable, &q);
        ISS_sgmnt_pair* first = row.one_pair ? q[1] : q[0];
        ISS_sgmnt_pair* last = row.one_pair ? q[1] : q[2];
        first->status = row.first_status;
        last->status = row.last_status;
        EXPECT_FALSE(ISS__merge_sgmnt_pairs(first, last, &p, info.info, &c));
        EXPECT_EQ(last->status, row.last_status);
        EXPECT_EQ(q[0]->next, q[1]) << "the chain is left as it was";
        EXPECT_EQ(q[1]->next, q[2]) << "the chain is left as it was";
    }
}

// Every pair a merge takes out of the chain leaves the work list, however
// long the run.
TEST_F(ApproxRefinement, AMergedRunOfThousandsLeavesNoPairOnTheWorkList)
{
    WITH_SURFACES();
    DS_temp_scope frame;
    p.tolerance = 1e-4;
    p.max_tolerance = 10.0;
    std::vector<ISS_sgmnt_pair*> q;
    straight_run(5000, ISS_pair_unshapeable, &q, 1e-4);
    ISS_sgmnt_pair* work = q[0];
    for (std::size_t i = 0; i + 1 < q.size(); ++i) q[i]->next_in_list = q[i + 1];
    ISS_sgmnt_pair* done = nullptr;
    ASSERT_TRUE(ISS__merge_unshapeable_run(&work, &done, q[2500], &p, info.info, &c));
    EXPECT_EQ(q[0]->next, nullptr) << "the whole chain is one pair";
    EXPECT_EQ(done, q[0]);
    EXPECT_EQ(done->next_in_list, nullptr);
    long left = 0;
    for (ISS_sgmnt_pair* x = work; x != nullptr && left < 10000; x = x->next_in_list) ++left;
    EXPECT_EQ(left, 0) << "pairs merged away are still waiting for work";
}

// Densifying has no bound of its own on the interior pairs it starts from:
// a pair densified again and again keeps growing past a few thousand of them.
TEST_F(ApproxRefinement, DensifyingAgainKeepsGrowingPastThousandsOfInteriorPairs)
{
    WITH_SURFACES();
    DS_temp_scope frame;
    ISS_SP_pair chain{};
    ISS_sgmnt_pair* pair = first_pair(&chain);
    ASSERT_NE(pair, nullptr);
    pair->status = ISS_pair_unshapeable;
    p.tolerance = p.max_tolerance = 0.2;
    ASSERT_TRUE(ISS__add_interior_vrtx_pairs(pair, &p, info.info, &c));
    int before = ISS__interior_count(pair->sgmnt[0]);
    for (int round = 0; round < 12 && before <= 3000; ++round) {
        SCOPED_TRACE(before);
        ISS_sgmnt_pair* done = nullptr;
        ASSERT_TRUE(ISS__densify_interior_vrtxs(&done, pair, &p, info.info, &c));
        const int after = ISS__interior_count(pair->sgmnt[0]);
        EXPECT_GE(after, 2 * before - 1);
        EXPECT_EQ(ISS__interior_count(pair->sgmnt[1]), after);
        before = after;
    }
    EXPECT_GT(before, 3000);
}

TEST_F(ApproxRefinement, ALongRunOfStraightUnshapeablePairsMergesIntoOne)
{
    WITH_SURFACES();
    DS_temp_scope frame;
    // Seven straight pairs along u on both surfaces, each without control
    // vertex, with end tangents along the chord.
    std::vector<ISS_sgmnt_pair*> q;
    chain_of({1, 1, 1, 1, 1, 1, 1}, &q);
    for (std::size_t i = 0; i < q.size(); ++i) {
        for (int k = 0; k < 2; ++k) {
            set_vrtx(q[i]->sgmnt[k]->start, 0.1 * i, 0, {double(i), 0, 0}, 1, 0, 1);
            set_vrtx(q[i]->sgmnt[k]->end, 0.1 * (i + 1), 0, {double(i + 1), 0, 0}, 1, 0, 1);
            if (i > 0) {
                q[i]->sgmnt[k]->start = q[i - 1]->sgmnt[k]->end;
                q[i]->sgmnt[k]->start->starts = q[i]->sgmnt[k];
            }
        }
        if (i > 0) q[i]->start = q[i - 1]->end;
        q[i]->start->uncertainty = q[i]->end->uncertainty = NULL_DOUBLE;
    }
    EXPECT_TRUE(ISS__sgmnt_pair_mergeable(q[3], &p, 2));
    EXPECT_TRUE(ISS__long_unshapeable_run(q[3], &p));
    ISS_sgmnt_pair* work = nullptr;
    for (ISS_sgmnt_pair* x : q) work = ISS__insert_ordered(work, x, 1);
    // Interior pairs are sampled near both ends of the run; on these flat
    // stand-ins the surfaces do not meet, so give a generous maximum.
    p.tolerance = 1e-4;
    p.max_tolerance = 10.0;
    ASSERT_TRUE(ISS__merge_sgmnt_pairs(q[1], q[5], &p, info.info, &c));
    EXPECT_EQ(q[1]->next, q[6]);
    EXPECT_EQ(q[6]->previous, q[1]);
    EXPECT_EQ(q[1]->status, ISS_pair_shaped);
    EXPECT_NEAR(q[1]->sgmnt[0]->end->u, 0.6, 1e-15) << "the merged pair ends where the run ended";
    // The run's inner boundary vertices are interior vertices now.
    EXPECT_GE(ISS__interior_count(q[1]->sgmnt[0]), 4 + 4);
}
