// Seeds of a seeded request: pieces cut from result curves between the
// seeds on them, the analysis of interior seeds, and the seeds taken as
// phase 2's boundary points.
#include "tests/kernel/intersect/iss_fixture.h"

#include <utility>
#include <vector>

namespace {

class Phase2Seeds : public IntersectorFrame {
protected:
    void SetUp() override
    {
        IntersectorFrame::SetUp();
        if (HasFatalFailure()) return;
        s1 = plane({0, 0, 0}, z_dir);
        s2 = plane({0, 0, 0}, y_dir);
        axis = line({0, 0, 0}, x_dir);
        push(s1, s2, ISS_caller_seeded);
    }
    void TearDown() override
    {
        if (stack.top != nullptr) ISS_clear_stack(&stack);
        IntersectorFrame::TearDown();
    }

    // A seed at (x, 0, 0) on the x axis, where the two planes meet.
    ISS_seed* seed(double x, int kind, ISS_seed_data* data = nullptr)
    {
        auto* s = static_cast<ISS_seed*>(DS_alloc(int(sizeof(ISS_seed)), 2, nullptr));
        const vector p{x, 0, 0};
        *s = ISS_seed{p, at(s1, p), at(s2, p), kind, 0, data, nullptr};
        return s;
    }

    // Pieces between the seeds (in order along the x axis) on the line.
    bool cut(std::vector<ISS_seed*> seeds, bool check = false)
    {
        std::vector<int> order(seeds.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
        return ISS__process_seeds_on_curve(&results, seeds.data(), order.data(), int(seeds.size()), axis, check,
                                           DS_temporary);
    }

    static ISS_seeds seed_set(ISS_seed* boundary, ISS_seed* interior = nullptr)
    {
        ISS_seeds set{};
        set.boundary_seeds = boundary;
        set.interior_seeds = interior;
        return set;
    }

    node* s1 = nullptr;
    node* s2 = nullptr;
    node* axis = nullptr;
    ISS_results results{};
};

// The piece between two seeds, by their kinds: made or not, in the curve's
// direction or against it, with the terminator flags at the ends they
// describe, and the kinds the seeds take afterwards.
TEST_F(Phase2Seeds, OnePieceByTheKindsOfItsTwoSeeds)
{
    struct row {
        int a, b;
        bool check;
        int pieces;      // 0 or 1
        double start_x;  // where the piece starts (seed A at 0, B at 1)
        int start_flag, end_flag;
        int new_a, new_b;
    };
    const row rows[] = {
        {ISS_seed_entry, ISS_seed_entry, false, 0, 0, 0, 0, 0, 0},
        {ISS_seed_entry, ISS_seed_entry, true, 1, 0, 0, 0, 0, 0},
        {ISS_seed_exit, ISS_seed_entry, false, 1, 1, 0, 0, 1, 0},
        {ISS_seed_entry, ISS_seed_entry_and_exit, false, 1, 0, 0, 0, 0, 0},
        {ISS_seed_entry_and_exit, ISS_seed_exit, false, 1, 0, 0, 0, 1, 1},
        {ISS_seed_entry_and_exit, ISS_seed_entry, false, 1, 1, 0, 0, 0, 0},
        {ISS_seed_exit, ISS_seed_undirected, false, 1, 1, 0, 0, 1, 1},
        {ISS_seed_exit, ISS_seed_terminator_1, false, 1, 1, 1, 0, 1, ISS_seed_terminator_1},
        {ISS_seed_terminator_2, ISS_seed_entry, false, 1, 1, 0, 1, ISS_seed_terminator_2, 0},
        {ISS_seed_terminator_1, ISS_seed_terminator_2, false, 1, 0, 1, 1, ISS_seed_terminator_1,
         ISS_seed_terminator_2},
        {ISS_seed_entry_and_exit, ISS_seed_terminator_1, false, 0, 0, 0, 0, 2, ISS_seed_terminator_1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "A " << r.a << ", B " << r.b << (r.check ? ", checked" : ""));
        results = ISS_results{};
        ISS_seed* a = seed(0, r.a);
        ISS_seed* b = seed(1, r.b);
        ASSERT_TRUE(process_curve_segment(&results, a, b, axis, r.check, DS_temporary));
        ASSERT_EQ(pieces(results.first), r.pieces);
        EXPECT_EQ(a->kind, r.new_a);
        EXPECT_EQ(b->kind, r.new_b);
        if (r.pieces == 0) continue;
        const ISS_segment& piece = results.first;
        EXPECT_NEAR(piece.start->pvec.x, r.start_x, 1e-12);
        EXPECT_NEAR(piece.end->pvec.x, 1 - r.start_x, 1e-12);
        EXPECT_EQ(piece.start_at_terminator, r.start_flag);
        EXPECT_EQ(piece.end_at_terminator, r.end_flag);
        // Running from its start to its end, the piece's curve goes the way
        // the piece does.
        const node* curve = piece.start->curve;
        const double along = DS_node_type(const_cast<node*>(curve)) == LINE_nt &&
                                     reinterpret_cast<const LINE_s*>(curve)->sense == '-'
                                 ? -1.0
                                 : 1.0;
        EXPECT_GT(along * (piece.end->pvec.x - piece.start->pvec.x), 0);
        EXPECT_EQ(a->used, r.a == ISS_seed_entry || r.a == ISS_seed_exit);
        EXPECT_EQ(b->used, r.b == ISS_seed_entry || r.b == ISS_seed_exit);
    }
}

TEST_F(Phase2Seeds, AnIsolatedSeedOrAnUnknownKindFailsThePair)
{
    for (int kind : {ISS_seed_isolated_point, 9}) {
        report_capture reports;
        results = ISS_results{};
        EXPECT_FALSE(
            process_curve_segment(&results, seed(0, ISS_seed_entry), seed(1, kind), axis, false, DS_temporary));
        EXPECT_EQ(pieces(results.first), 0);
        EXPECT_EQ(count_of(reports, kind == 9 ? "Unknown enum" : "curve found through isolated seed - ignore"), 1);
    }
}

TEST_F(Phase2Seeds, EntryThenEntryAndExitThenExitGiveTwoPiecesWithTheMiddleAnEntry)
{
    ISS_seed* middle = seed(1, ISS_seed_entry_and_exit);
    ASSERT_TRUE(cut({seed(0, ISS_seed_entry), middle, seed(2, ISS_seed_exit)}));
    ASSERT_EQ(pieces(results.first), 2);
    EXPECT_NEAR(results.first.start->pvec.x, 0, 1e-12);
    EXPECT_NEAR(results.first.end->pvec.x, 1, 1e-12);
    EXPECT_NEAR(results.first.next->start->pvec.x, 1, 1e-12);
    EXPECT_NEAR(results.first.next->end->pvec.x, 2, 1e-12);
    EXPECT_EQ(middle->kind, ISS_seed_entry);
}

TEST_F(Phase2Seeds, ASingleSeedOnACurve)
{
    node* loop = circle({0, 0, 0}, z_dir, 1);
    struct row {
        int kind;
        bool answer;
        int pieces;
        const char* warning;
    };
    const row rows[] = {
        {ISS_seed_entry_and_exit, true, 1, nullptr},
        {ISS_seed_undirected, true, 1, nullptr},
        {ISS_seed_terminator_1, true, 0, nullptr},
        {ISS_seed_isolated_point, false, 0, "curve found through isolated point"},
        {ISS_seed_entry, false, 0, "something wrong here $ISS_seed_type"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.kind);
        report_capture reports;
        results = ISS_results{};
        ISS_seed* s = seed(0, r.kind);
        s->point = {1, 0, 0};
        const int order = 0;
        EXPECT_EQ(ISS__process_seeds_on_curve(&results, &s, &order, 1, loop, false, DS_temporary), r.answer);
        ASSERT_EQ(pieces(results.first), r.pieces);
        if (r.pieces == 1) {
            // The whole circle: its two ends at one point, the seed used.
            EXPECT_NEAR(results.first.start->pvec.x, results.first.end->pvec.x, 1e-12);
            EXPECT_NE(results.first.start->curve, loop);
            EXPECT_EQ(s->used, 1);
        }
        if (r.warning != nullptr) {
            EXPECT_EQ(count_of(reports, r.warning), 1);
        }
    }
}

TEST_F(Phase2Seeds, AfterAFailedCurveLaterCurvesGiveNothing)
{
    // The first curve carries one entry seed (a failure); the second, a line
    // along y in z = 0 at x = 5, carries an entry and an exit.
    node* second = line({5, 0, 0}, y_dir);
    ISS__next_curve(axis) = second;
    ISS_seed* lone = seed(-3, ISS_seed_entry);
    ISS_seed* entry = seed(0, ISS_seed_entry);
    entry->point = {5, 1, 0};
    ISS_seed* exit = seed(0, ISS_seed_exit);
    exit->point = {5, 2, 0};
    lone->next = entry;
    entry->next = exit;
    ISS_seeds set = seed_set(lone);
    report_capture reports;
    EXPECT_FALSE(ISS1__postprocess_seeds(&results, &stack, axis, &set));
    EXPECT_EQ(pieces(results.first), 0);
    EXPECT_EQ(entry->used, 0);
    ISS__next_curve(axis) = nullptr;

    EXPECT_FALSE(ISS1__postprocess_seeds(&results, &stack, axis, nullptr));
    EXPECT_EQ(count_of(reports, "ISS__postprocess_seeds called with null seeds"), 1);
}

TEST_F(Phase2Seeds, SeedsOnTheResultCurvesAreCutIntoPiecesInCurveOrder)
{
    // Given out of order along the curve: exit at 3, entry at 1.
    ISS_seed* exit = seed(3, ISS_seed_exit);
    ISS_seed* entry = seed(1, ISS_seed_entry);
    ISS_seed* off = seed(0, ISS_seed_entry);
    off->point = {0, 4, 0};  // on neither curve
    exit->next = entry;
    entry->next = off;
    ISS_seeds set = seed_set(exit);
    ASSERT_TRUE(ISS1__postprocess_seeds(&results, &stack, axis, &set));
    ASSERT_EQ(pieces(results.first), 1);
    EXPECT_NEAR(results.first.start->pvec.x, 1, 1e-12);
    EXPECT_NEAR(results.first.end->pvec.x, 3, 1e-12);
    EXPECT_EQ(entry->used, 1);
    EXPECT_EQ(exit->used, 1);
    EXPECT_EQ(off->used, 0);
}

TEST_F(Phase2Seeds, InteriorSeedsAreAnalysed)
{
    ISS_given_data given{};
    ISS_supp_data supp{nullptr, nullptr, s1, s2};
    ISS_seeds set = seed_set(nullptr);

    ISS_seed* isolated = seed(0, ISS_seed_isolated_point);
    ISS__analyse_seed(&results, &set, &supp, &given, &stack, isolated);
    ASSERT_NE(results.isolated_points, nullptr);
    EXPECT_EQ(isolated->used, 1);

    // A tangent terminator without tangent data, or without branches,
    // leaves only its point.
    ISS_seed_data no_branches{};
    no_branches.tangent_valid = 1;
    no_branches.tangent = x_dir;
    for (ISS_seed_data* data : {static_cast<ISS_seed_data*>(nullptr), &no_branches}) {
        results.terminator_points = nullptr;
        ISS_seed* t = seed(2, ISS_seed_terminator_2, data);
        ISS__analyse_seed(&results, &set, &supp, &given, &stack, t);
        ASSERT_NE(results.terminator_points, nullptr);
        EXPECT_EQ(results.terminator_points->next, nullptr);
        EXPECT_EQ(given.known_terminators, nullptr);
        EXPECT_EQ(t->used, 0);
    }

    report_capture reports;
    ISS_seed* odd = seed(3, 11);
    ISS__analyse_seed(&results, &set, &supp, &given, &stack, odd);
    EXPECT_EQ(count_of(reports, "unknown seed type $ISS_seed_type"), 1);
}

// The seed kind's printer names each kind, and a kind without a name prints
// as unknown with its value, so that the reports above read in full.
TEST_F(Phase2Seeds, SeedKindsPrintByName)
{
    ISS_register_print_escapes();
    const std::pair<int, const char*> rows[] = {
        {ISS_seed_entry, "unknown seed type ISS_seed_entry"},
        {ISS_seed_entry_and_exit, "unknown seed type ISS_seed_entry_and_exit"},
        {ISS_seed_terminator_2, "unknown seed type ISS_seed_terminator_2"},
        {11, "unknown seed type Unknown enum 11"},
        {-1, "unknown seed type Unknown enum -1"},
    };
    for (const auto& [kind, printed] : rows) {
        char out[128] = {};
        UTL_sprintf(out, "unknown seed type $ISS_seed_type", kind);
        EXPECT_STREQ(out, printed);
    }
}

TEST_F(Phase2Seeds, BoundarySeedsBecomeBoundaryPointsInTheFramesOrder)
{
    ISS_seed* entry = seed(0, ISS_seed_entry);
    ISS_seed* turned = seed(1, ISS_seed_entry);
    std::swap(turned->svec_1, turned->svec_2);  // its first svec on the second surface
    ISS_seed* used = seed(2, ISS_seed_exit);
    used->used = 1;
    ISS_seed* undirected = seed(3, ISS_seed_undirected);
    entry->next = turned;
    turned->next = used;
    used->next = undirected;
    ISS_seeds set = seed_set(entry);
    report_capture reports;
    ISS2_bdry_pvec* points = ISS2_seed_bdry_pvecs(&set, &stack);
    EXPECT_EQ(count_of(reports, "Svecs' surfaces wrong way round?"), 1);
    const int expected_types[] = {ISS2_bdry_entry, ISS2_bdry_exit, ISS2_bdry_undirected};
    int k = 0;
    for (ISS2_bdry_pvec* p = points; p != nullptr; p = p->next, ++k) {
        ASSERT_LT(k, 3);
        EXPECT_EQ(p->type, expected_types[k]);
        EXPECT_EQ(p->svec_1->surface, s1);
        EXPECT_EQ(p->svec_2->surface, s2);
        EXPECT_EQ(p->done, 0);
    }
    EXPECT_EQ(k, 3);

    // An interior kind among the boundary seeds is a severe failure.
    ISS_seed* wrong = seed(4, ISS_seed_terminator_1);
    ISS_seeds bad = seed_set(wrong);
    EXPECT_EQ(raised_by([&] { ISS2_seed_bdry_pvecs(&bad, &stack); }), "class 1 ISS__phase2");
}

}  // namespace
