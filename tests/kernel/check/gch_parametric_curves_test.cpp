// Parametric curve checks: the structure of B-curves (counts against their
// arrays, knots, multiplicities, periodicity, safe box), the full check's
// use of the remembered self-intersection state, the self-intersection walk
// over the curve's subdivision tree, and composite curves with their Bezier
// and B-spline forms and single segments. After every case the thread's
// check depth is 0 and every guard is clear.
#include "tests/kernel/check/check_fixture.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

node* as_node(void* n) { return static_cast<node*>(n); }

// A B-curve from plain tables: control points of `dim` values, distinct
// knots and their multiplicities.
struct b_curve_table {
    // Even the faulty tables in these tests keep the sum of the multiplicities equal to points +
    // degree + 1, so the fault a case names is not masked by a wrong knot total. The cubic Bezier
    // gives 4 + 4 = 4 + 3 + 1.
    int degree;
    // Flat storage, `dim` consecutive values to a point: value k of point i is at i * dim + k, an
    // index that tests use when they move one coordinate.
    std::vector<double> vertices;
    std::vector<double> knots;
    // Runs parallel to `knots` and must have its length, since only the length of `knots` is
    // passed on when the curve is made.
    std::vector<int> mults;
    // Kept after the table fields so that a braced table can leave out both this and `periodic`
    // and get an open 3-D curve.
    int dim = 3;
    bool periodic = false;
};

// Builds the curve straight from the table without checking it, so that faulty tables reach the
// checker. The `periodic` flag is handed over twice, in two neighbouring arguments. The default is
// a temporary curve; tests about rollback ask for a permanent one.
B_CURVE_s* make_b_curve(const b_curve_table& t, int perm = DS_temporary)
{
    // Whole-number division: the vertex table must be a multiple of `dim` long, or the values left
    // over are not counted as a point.
    const int n = static_cast<int>(t.vertices.size()) / t.dim;
    return GDS_create_b_curve(t.dim, t.degree, n, t.vertices.data(), static_cast<int>(t.knots.size()),
                              t.knots.data(), t.mults.data(), t.periodic, t.periodic, false, perm);
}

// A cubic Bezier B-curve through four points.
b_curve_table cubic_bezier(std::vector<double> vertices) { return {3, std::move(vertices), {0, 1}, {4, 4}}; }

// An open, gently curved cubic: every pair of its leaves is either
// neighbouring or boxed apart, so its walk converts nothing.
b_curve_table gentle_cubic() { return cubic_bezier({0, 0, 0, 1, 0.2, 0, 2, 0.2, 0, 3, 0, 0}); }

// A periodic cubic on a square of control points, close to a circle: four
// points and the first three again, uniform knots of multiplicity 1.
b_curve_table periodic_cubic()
{
    std::vector<double> square = {1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0};
    std::vector<double> vertices = square;
    // Nine values are the first three points, which makes seven points in all. The copy is taken
    // from `square` rather than from `vertices`, because inserting a vector's own range into
    // itself is not allowed.
    vertices.insert(vertices.end(), square.begin(), square.begin() + 9);
    std::vector<double> knots;
    // Eleven knots, 0 to 10, because seven points of degree 3 need 7 + 3 + 1.
    for (int i = 0; i < 11; ++i) knots.push_back(i);
    return {3, vertices, knots, std::vector<int>(11, 1), 3, true};
}

// Reads the remembered state. The tests show 1 for untested, 2 for found free and 3 for found
// crossing; 0 and 5 are refused by the full check. A curve with no data record gets one here, so
// even this read can change the curve.
int self_int_of(B_CURVE_s* curve)
{
    CURVE_DATA_s* data = curve->data != nullptr ? curve->data : QCU_b_curve_init_data(curve);
    return data->self_int;
}

// Puts a curve into a chosen state before a check, making the data record first if there is none.
void set_self_int(B_CURVE_s* curve, int state)
{
    CURVE_DATA_s* data = curve->data != nullptr ? curve->data : QCU_b_curve_init_data(curve);
    // The cast takes the field's own type, so a test can also store values that the check does not
    // accept, such as 0 and 5.
    data->self_int = static_cast<decltype(data->self_int)>(state);
}

double distance(vector a, vector b) { return length(a - b); }

class ParametricCurveChecks : public GeometryChecks {
protected:
    // The fault the trapped check answers, with the result vector it left.
    template <class Check>
    int trapped_with(vector& result, Check check)
    {
        // Cleared first so that a point found afterwards can only come from this run, and a check
        // that writes no point leaves a null vector to test for.
        result = null_vector;
        return trapped([&] { return check(&result); });
    }

    // The codes of the faults an assertion reported, in order.
    static std::vector<int> fault_codes()
    {
        // Keeps the order of reporting, in which a detail comes before the fault of the entity
        // that holds it. Warnings issued by other routines are filtered out. Reports pile up until
        // cleared, so clear them before the run to be examined.
        std::vector<int> codes;
        for (const seen_report& r : reports())
            if (r.routine == "GCH__report") codes.push_back(r.code);
        return codes;
    }

    // Finds the first report by its unexpanded message, `$d` and the like included; the values are
    // then read from its `integers`. The pointer refers into the report list and must not be used
    // after that list is cleared. Null means no such report.
    static const seen_report* report_with(const std::string& format)
    {
        for (const seen_report& r : reports())
            if (r.format == format) return &r;
        return nullptr;
    }

    // Class, routine and full message must all match, so the same text issued by another routine,
    // or as an error, does not count.
    static bool warned(const std::string& routine, const std::string& message)
    {
        for (const seen_report& r : reports())
            if (r.error_class == ERR_warning && r.routine == routine && r.format == message) return true;
        return false;
    }

    // Whether the walk could not decide its pairs: a failure unwound
    // through it (which fails the test as well), the curve intersector
    // answered that it could not intersect the pieces, or a walk without a
    // finding left the curve untested.
    bool walk_undecidable(int answer, B_CURVE_s* curve)
    {
        // Call this right after `walk`, while its reports are still held. Answer 1 with state 1 is
        // the quiet case: no crossing was found, yet the curve was not marked free. The warning
        // makes even a walk that found a crossing count as undecided.
        return answer == raised_failure || warned("check_leaf", "self intersection checker confused by ICC") ||
               (answer == 1 && self_int_of(curve) == 1);
    }

    // Takes the order, which is degree + 1, and a knot vector written out with repeats, unlike the
    // B-curve tables above. No knot length is passed, so `knots` must hold points + order values:
    // 4 + 4 = 8 for a cubic of one span.
    node* bspline(int dim, int order, const std::vector<double>& vertices, const std::vector<double>& knots,
                  bool periodic = false)
    {
        const int count = static_cast<int>(vertices.size()) / dim;
        return as_node(GDS_create_bspline_curve(dim, order, count, vertices.data(), knots.data(), periodic,
                                                DS_temporary));
    }

    // With `dim` 4 each point is stored already multiplied by its weight, as (wx, wy, wz, w). The
    // stored values (-1, -1, 0, -1) are therefore the point (1, 1, 0) with weight -1.
    node* segment(int dim, const std::vector<double>& vertices)
    {
        return as_node(GDS_create_basic_segment(dim, static_cast<int>(vertices.size()) / dim, vertices.data(),
                                                DS_temporary));
    }

    // `dim` and `order` must be those of the segments passed in. The check flag can be overridden
    // to give the form a flag that the checker refuses.
    node* bezier(int dim, int order, const std::vector<node*>& segments, char check = 'U')
    {
        return as_node(GDS_create_bezier_curve(static_cast<short>(dim), static_cast<int>(segments.size()),
                                               static_cast<short>(order), segments.data(), check, DS_temporary));
    }
};

// ---------------------------------------------------------------------------
// B-curves
// ---------------------------------------------------------------------------

TEST_F(ParametricCurveChecks, BCurveStructureFaults)
{
    const std::vector<double> four = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0};
    const std::vector<double> six = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 1, 0, 5, 0, 0};
    std::vector<double> eight = six;
    eight.insert(eight.end(), {6, 1, 0, 7, 0, 0});
    std::vector<double> moved_periodic = periodic_cubic().vertices;
    moved_periodic[moved_periodic.size() - 2] += 2e-8;  // y of the last point, a copy of the third
    std::vector<double> far = four;
    // Index 9 is x of the fourth point, moved from 3 to 5001. Together with the passing case at
    // 4999 it places the limit of the safe box between the two.
    far[9] = 5001;

    struct b_curve_case {
        const char* name;
        b_curve_table table;
        bool two_dimensional;
        // Zero means the check passes. Otherwise this is the fault the trapped run stops at.
        int fault;
        const char* message;  // the fault's own message, checked by an assertion run
    };
    // For a cubic the multiplicity limits are 1 to 4 at an end knot and 1 to 3 inside, so a
    // multiplicity of 4 passes at an end and is fault 86 at 0.5. Knots 1e-12 apart are in
    // ascending order but too close to count as distinct, hence fault 88.
    const b_curve_case cases[] = {
        {"a cubic Bezier, its end knots of multiplicity degree + 1, passes", cubic_bezier(four), false, 0, nullptr},
        {"a cubic with 3 control points", {3, {0, 0, 0, 1, 1, 0, 2, 0, 0}, {0, 1}, {4, 3}}, false, 84,
         "Vertex count $d is less than order $d"},
        {"distinct knots 0, 0.5, 0.5 + 1e-12, 1", {3, six, {0, 0.5, 0.5 + 1e-12, 1}, {4, 1, 1, 4}}, false, 88,
         "Knot $f at position $d < knot $f at position $d"},
        {"an interior knot of multiplicity degree + 1", {3, eight, {0, 0.5, 1}, {4, 4, 4}}, false, 86,
         "Knot at position $d multiplicity $d, must be <= $d"},
        {"an end knot of multiplicity degree + 2", {3, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 0, 0}, {0, 1}, {5, 4}},
         false, 86, "Knot $d multiplicity $d, should be <= $d"},
        {"a knot of multiplicity 0", {3, four, {0, 0.5, 1}, {4, 0, 4}}, false, 86,
         "Knot $d multiplicity $d, should be >= 1"},
        {"a parameter-space curve of dimension 2 with the flag",
         {3, {0, 0, 1, 1, 2, 1, 3, 0}, {0, 1}, {4, 4}, 2}, true, 0, nullptr},
        {"a curve of dimension 2 as a 3-D curve", {3, {0, 0, 1, 1, 2, 1, 3, 0}, {0, 1}, {4, 4}, 2}, false, 63,
         "Invalid parametric dimension $d"},
        {"a control point at x = 4999", cubic_bezier({0, 0, 0, 1, 1, 0, 2, 1, 0, 4999, 0, 0}), false, 0, nullptr},
        {"a control point at x = 5001", cubic_bezier(far), false, 12, "B-spline vertex outside safe box: $v"},
        {"a cubic whose first two control points coincide stops at its start",
         cubic_bezier({0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0}), false, 76, "Degenerate b_curve: curve degeneracy at $v"},
        {"a periodic cubic", periodic_cubic(), false, 0, nullptr},
        {"a periodic cubic whose last point is 2e-8 off the third",
         {3, moved_periodic, periodic_cubic().knots, periodic_cubic().mults, 3, true}, false, 85,
         "Vertices $v and $v not equal, should be if periodic"},
    };
    for (const b_curve_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* curve = as_node(make_b_curve(c.table));
        vector result{};
        const int fault = trapped_with(result, [&](vector* r) { return GCH__b_curve(r, curve, c.two_dimensional); });
        if (fault == raised_failure) {
            // A raised failure is not a fault code, so the comparisons below would mean nothing.
            // The loop goes on, and the other cases still run.
            ADD_FAILURE() << "the check raised a failure";
            continue;
        }
        EXPECT_EQ(fault, c.fault);
        if (c.fault == 12) {
            // Compared exactly, because the reported point is a stored control point and no
            // arithmetic has touched it.
            EXPECT_EQ(result, (vector{5001, 0, 0})) << "the point outside";
        }
        if (c.fault == 76) {
            // Only near to zero: the point is tested against a tolerance, unlike the stored points
            // in the two other cases, which are compared exactly.
            EXPECT_LT(length(result), 1e-6) << "the degenerate point";
        }
        if (c.fault == 85) {
            // The third point is (-1, 0, 0) and its copy, the seventh, is (-1, 2e-8, 0). The y
            // value tells which of the two was handed back.
            EXPECT_EQ(result, (vector{-1, 2e-8, 0})) << "the later of the two points";
        }
        // The trapped run has left reports too. Without this, the message tests below could be met
        // by that run instead of the assertion run.
        reports().clear();
        // The two runs answer in opposite senses: a trapped run gives 0 for a pass, while an
        // assertion run gives 1. The null result pointer also shows that the check works when no
        // point is wanted.
        EXPECT_EQ(asserted([&] { return GCH__b_curve(nullptr, curve, c.two_dimensional); }), c.fault == 0 ? 1 : 0);
        if (c.message == nullptr) continue;
        EXPECT_TRUE(was_reported(c.message));
        EXPECT_TRUE(was_reported("Invalid B_curve $node")) << "the curve's own fault follows";
    }
}

TEST_F(ParametricCurveChecks, EveryBadMultiplicityIsReportedWithItsPosition)
{
    // Cubic, knots 0 0.5 1 with multiplicities 5 4 5: both ends and the
    // interior knot are over their limits.
    std::vector<double> vertices;
    // Ten points to match 5 + 4 + 5 = 14 = 10 + 3 + 1. The y values alternate between 0 and 1, so
    // neighbouring points are distinct and the multiplicities are the only fault.
    for (int i = 0; i < 10; ++i) vertices.insert(vertices.end(), {double(i), double(i % 2), 0});
    node* curve = as_node(make_b_curve({3, vertices, {0, 0.5, 1}, {5, 4, 5}}));
    EXPECT_EQ(asserted([&] { return GCH__b_curve(nullptr, curve, false); }), 0);
    // An assertion run carries on past a fault, so all three knots are reported before the curve's
    // own 74. A trapped run would have ended at the first 86.
    EXPECT_EQ(fault_codes(), (std::vector<int>{86, 86, 86, 74}));
    std::vector<std::vector<long long>> arguments;
    for (const seen_report& r : reports())
        if (r.code == 86) arguments.push_back(r.integers);
    // Each triple is position, multiplicity found and limit. The limit is 4 at the two ends and 3
    // at the interior knot.
    EXPECT_EQ(arguments, (std::vector<std::vector<long long>>{{0, 5, 4}, {1, 4, 3}, {2, 5, 4}}));
}

TEST_F(ParametricCurveChecks, BCurveCountsBeyondTheirArraysAreFaultsNotReads)
{
    // The curves are made sound and only their counts are edited afterwards, so the arrays keep
    // their true lengths: 12 values for four points. A check that trusted the count of 40 would
    // read 120.
    B_CURVE_s* many_vertices = make_b_curve(gentle_cubic());
    many_vertices->nurbs->n_vertices = 40;
    B_CURVE_s* many_knots = make_b_curve(gentle_cubic());
    many_knots->nurbs->n_knots = 30;
    B_CURVE_s* no_vertices = make_b_curve(gentle_cubic());
    no_vertices->nurbs->bspline_vertices = nullptr;

    EXPECT_EQ(trapped([&] { return GCH__b_curve(nullptr, as_node(many_vertices), false); }), 84);
    EXPECT_EQ(trapped([&] { return GCH__b_curve(nullptr, as_node(many_knots), false); }), 87);
    EXPECT_EQ(trapped([&] { return GCH__b_curve(nullptr, as_node(no_vertices), false); }), 84);
    EXPECT_EQ(asserted([&] { return GCH__b_curve(nullptr, as_node(many_vertices), false); }), 0);
    const seen_report* r = report_with("Vertex count $d of dimension $d needs $d values, the vertex array holds $d");
    ASSERT_NE(r, nullptr);
    // The integers are count, dimension, values needed and values held: 40 * 3 = 120 against 12.
    EXPECT_EQ(r->integers, (std::vector<long long>{40, 3, 120, 12})) << "the message names the array's length";
}

// ---------------------------------------------------------------------------
// The full B-curve check and the remembered self-intersection state
// ---------------------------------------------------------------------------

TEST_F(ParametricCurveChecks, FullCheckTestsOnlyWhenTheStateAndLevelAskForIt)
{
    struct state_case {
        const char* name;
        int state;
        int level;
        // Fault 74 here comes from the stored state, not from the shape: the curve used is the
        // same sound one in each case.
        int fault;
        int state_after;
    };
    // Level 1 tests state 1 and accepts 2 and 4 as they stand, level 2 also tests state 4, and
    // level 3 tests even a curve remembered free. A state that moves to 2 shows the walk ran; for
    // state 2 at level 3 the result looks the same either way. States 0 and 5 are refused and left
    // unchanged.
    const state_case cases[] = {
        {"level 0 never tests", 1, 0, 0, 1},
        {"level 1 with state 4 passes untested", 4, 1, 0, 4},
        {"level 1 with state 2 passes untested", 2, 1, 0, 2},
        {"level 2 with state 4 tests and remembers the curve free", 4, 2, 0, 2},
        {"level 1 with state 1 tests", 1, 1, 0, 2},
        {"level 3 tests whatever the state", 2, 3, 0, 2},
        {"level 1 with state 0", 0, 1, 74, 0},
        {"level 1 with state 5", 5, 1, 74, 5},
        {"level 2 with state 0", 0, 2, 74, 0},
    };
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new curve for each case, since a check may rewrite the state. This one does not cross
        // itself, so a test that runs ends in state 2 with no fault.
        B_CURVE_s* curve = make_b_curve(gentle_cubic());
        set_self_int(curve, c.state);
        reports().clear();
        const int fault = trapped([&] { return GCH__full_b_curve(nullptr, as_node(curve), c.level); });
        if (fault == raised_failure) {
            ADD_FAILURE() << "the check raised a failure";
            continue;
        }
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(self_int_of(curve), c.state_after);
        // Checked in both directions: the warning must appear for the refused states and must be
        // absent for the others.
        EXPECT_EQ(warned("GCH__full_b_curve", "unexpected enum for curve self intersection"), c.fault != 0);
    }
}

// ---------------------------------------------------------------------------
// Self-intersection over the subdivision tree
// ---------------------------------------------------------------------------

class SelfIntersection : public ParametricCurveChecks {
protected:
    // The directory is changed before the base set-up so that files the kernel writes to the
    // current directory land in one of this test's own.
    void SetUp() override
    {
        old_dir_ = std::filesystem::current_path();
        // A writable array, because `mkdtemp` replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/gravolith-check-sx-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::filesystem::current_path(dir_);  // the roll file goes here
        ParametricCurveChecks::SetUp();
    }
    void TearDown() override
    {
        // The reverse of the set-up: the base fixture finishes while the directory still exists,
        // then the process leaves it, and only then is it removed.
        ParametricCurveChecks::TearDown();
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }

    // The walk's answer (0 or 1) and its two points, or `raised_failure`.
    int walk(vector& first, vector& second, B_CURVE_s* curve)
    {
        // Both points are nulled so that a caller can tell whether this walk wrote them. The
        // reports are cleared so that `walk_undecidable` judges this walk alone.
        first = second = null_vector;
        reports().clear();
        int answer = -1;
        // The walk's answer is captured on the side and the lambda returns true, so finding a
        // crossing is not taken for a failed check. What `trapped` adds here is notice of a raised
        // failure.
        const int fault = trapped([&] {
            answer = GCH__check_curve_sx(&first, &second, as_node(curve)) ? 1 : 0;
            return true;
        });
        return fault == raised_failure ? raised_failure : answer;
    }

private:
    std::filesystem::path old_dir_;
    std::filesystem::path dir_;
};

TEST_F(SelfIntersection, CurvesWhoseLeavesNeverMeetAreRememberedFree)
{
    // These curves reach the verdict by different routes. The gentle cubic leans along its chord,
    // while the ring closes on itself and has neighbouring leaves where its ends meet.
    const struct {
        const char* name;
        b_curve_table table;
    } cases[] = {
        {"a gently curved open cubic", gentle_cubic()},
        {"an arch with a double control point", cubic_bezier({0, 0, 0, 0.5, 1, 0, 0.5, 1, 0, 1, 0, 0})},
        {"a periodic cubic close to a circle: its seam leaves are not compared", periodic_cubic()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        B_CURVE_s* curve = make_b_curve(c.table);
        vector first{}, second{};
        const int answer = walk(first, second, curve);
        if (walk_undecidable(answer, curve)) {
            ADD_FAILURE() << "a pair was left undecided";
            continue;
        }
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(self_int_of(curve), 2);
        EXPECT_TRUE(vector_is_null(first) && vector_is_null(second)) << "the points are written only on a finding";
    }
}

TEST_F(SelfIntersection, PermanentCurveDataIsLoggedBeforeTheStateIsWritten)
{
    // Permanent, because this test is about the rollback log. The other free-curve tests use
    // temporary curves.
    B_CURVE_s* curve = make_b_curve(gentle_cubic(), DS_permanent);
    CNS_build_curve_tree(as_node(curve), CNS_tree_curve_alias);  // the cached tree is stored before the mark
    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    int mark = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&mark), 0);
    // A precondition for the last test: the data must be unmodified since the mark, or the change
    // of kind seen after the walk could not be put down to the walk.
    ASSERT_EQ(kind_of(curve->data), DS_kind_old);
    vector first{}, second{};
    const int answer = walk(first, second, curve);
    ASSERT_FALSE(walk_undecidable(answer, curve)) << "every pair decided";
    EXPECT_EQ(answer, 1);
    // Read directly instead of through `self_int_of`, which could make a data record and so hide a
    // missing one.
    EXPECT_EQ(curve->data->self_int, 2);
    EXPECT_EQ(kind_of(curve->data), DS_kind_mod) << "logged for rollback before the write";
}

TEST_F(SelfIntersection, FigureOfEightCrossesItselfOnce)
{
    // Crosses itself at (0.5, 0.3, 0), at t = 0.5 -+ sqrt(15) / 10.
    B_CURVE_s* curve = make_b_curve(cubic_bezier({0, 0, 0, 2, 1, 0, -1, 1, 0, 1, 0, 0}), DS_permanent);
    // The tree is stored before the mark here too, so the change of kind tested below comes from
    // writing the verdict.
    CNS_build_curve_tree(as_node(curve), CNS_tree_curve_alias);
    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    int mark = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&mark), 0);
    vector first{}, second{};
    const int answer = walk(first, second, curve);
    ASSERT_FALSE(walk_undecidable(answer, curve)) << "every pair decided";
    // On this curve y = 3t(1 - t), which is 0.3 at t of about 0.113 and 0.887, and x = 6t - 15t^2
    // + 10t^3 is 0.5 at both.
    const vector crossing{0.5, 0.3, 0};
    EXPECT_EQ(answer, 0);
    EXPECT_LT(distance(first, crossing), 1e-6);
    EXPECT_LT(distance(second, crossing), 1e-6);
    EXPECT_EQ(curve->data->self_int, 3);
    EXPECT_EQ(kind_of(curve->data), DS_kind_mod) << "logged for rollback before the write";

    // The walk has left the state at 3. Setting it back to 1 makes the level 1 check run the walk
    // itself, so the 129 and its point come from a new test.
    set_self_int(curve, 1);
    vector result{};
    EXPECT_EQ(trapped_with(result, [&](vector* r) { return GCH__full_b_curve(r, as_node(curve), 1); }), 129);
    EXPECT_LT(distance(result, crossing), 1e-6);
}

TEST_F(SelfIntersection, CurveDoublingBackOverAStretchOverlapsItself)
{
    // Degree 1 from (0, 0, 0) to (2, 0, 0), up to (2, 1, 0), down again and
    // back along the first piece to (1, 0, 0): the first and the last leaves
    // run over the same stretch.
    B_CURVE_s* curve =
        make_b_curve({1, {0, 0, 0, 2, 0, 0, 2, 1, 0, 2, 0, 0, 1, 0, 0}, {0, 1, 2, 3, 4}, {2, 1, 1, 1, 2}});
    vector first{}, second{};
    const int answer = walk(first, second, curve);
    // A finding decides the walk, whatever the other pairs gave.
    EXPECT_EQ(answer, 0);
    // An overlap names the middle of the outer leaf on both branches; a
    // crossing of two of the pairs' pieces names its point on each.
    EXPECT_LT(distance(first, second), 1e-6) << "the two branches meet there";
    // The shared stretch is y = 0 with x from 1 to 2. The pieces up and down at x = 2 also cover
    // each other, but they are neighbours joined at (2, 1, 0); requiring y = 0 ties the finding to
    // the first and last pieces.
    for (const vector& p : {first, second}) {
        EXPECT_NEAR(p.y, 0.0, 1e-12);
        EXPECT_GE(p.x, 1.0 - 1e-9) << "on the stretch run twice";
        EXPECT_LE(p.x, 2.0 + 1e-9) << "on the stretch run twice";
    }
    // An overlap is remembered with the same state as a single crossing.
    EXPECT_EQ(self_int_of(curve), 3);
}

// An open curve whose control polygon leans along its chord, every leg by
// at least a tenth of its length, cannot come back to meet itself: it is
// remembered free without its subdivision tree being made. A polygon with
// a leg across its chord goes to the walk over the tree, which still finds
// a crossing where there is one.
TEST_F(SelfIntersection, APolygonLeaningAlongItsChordIsFreeWithoutATree)
{
    // The zig-zag sits just inside the limit: a leg (0.105, 1, 0) is about 1.0055 long, so 0.105 /
    // 1.0055 is about 0.104 of it along the chord, above a tenth. The arch's first leg (0, 1, 0)
    // gives 0, and the middle leg of the figure of eight runs back by 3.
    const struct {
        const char* name;
        b_curve_table table;
        int answer;
        bool tree_made;
    } cases[] = {
        {"a cubic over three spans winding about its chord in space",
         {3, {0, 0, 0, 1, 0.8, 0.3, 2, -0.7, 0.5, 3, 0.6, -0.4, 4, -0.5, 0.2, 5, 0, 0}, {0, 1, 2, 3}, {4, 1, 1, 4}},
         1, false},
        {"a steep zig-zag of degree 1, each leg 84 degrees off its chord",
         {1, {0, 0, 0, 0.105, 1, 0, 0.21, 0, 0, 0.315, 1, 0, 0.42, 0, 0}, {0, 1, 2, 3, 4}, {2, 1, 1, 1, 2}}, 1, false},
        {"an arch with a leg at right angles to its chord", cubic_bezier({0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}), 1,
         true},
        {"the figure of eight, its legs back and forth along its chord",
         cubic_bezier({0, 0, 0, 2, 1, 0, -1, 1, 0, 1, 0, 0}), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made new for each case, so a tree found afterwards was made by this walk.
        B_CURVE_s* curve = make_b_curve(c.table);
        vector first{}, second{};
        const int answer = walk(first, second, curve);
        ASSERT_FALSE(walk_undecidable(answer, curve)) << "every pair decided";
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(self_int_of(curve), c.answer == 1 ? 2 : 3);
        // The stored tree is the evidence of which route was taken; the answer and the state would
        // be the same for a free curve on either route.
        EXPECT_EQ(DS_find_ephemeral(curve, CNS_tree_ephemeral) != nullptr, c.tree_made);
    }
}

// While a verdict scope is open, a curve that is a curve already found
// free moved elsewhere takes that verdict without a tree of its own; a
// curve that differs from it in more than its place, a copy of a curve
// that crosses itself, or any copy once the scope has closed, is walked.
TEST_F(SelfIntersection, ACopyOfAFreeCurveMovedElsewhereTakesItsVerdictWithinAScope)
{
    // Returns a shifted copy and leaves the caller's table alone, since `t` is taken by value. It
    // steps in threes, so it suits 3-D tables only. `bent` picks one point to lift by a further
    // 1e-3 in z; the default -1 matches no point.
    const auto moved = [](b_curve_table t, vector by, int bent = -1) {
        for (std::size_t i = 0; i + 2 < t.vertices.size(); i += 3) {
            t.vertices[i] += by.x;
            t.vertices[i + 1] += by.y;
            t.vertices[i + 2] += by.z + (static_cast<int>(i / 3) == bent ? 1e-3 : 0.0);
        }
        return t;
    };
    const auto tree_made = [](B_CURVE_s* c) { return DS_find_ephemeral(c, CNS_tree_ephemeral) != nullptr; };
    // The ring is used because its walk needs a tree. With a curve that leans along its chord no
    // tree is made even without a remembered verdict, and the tests on the copies would show
    // nothing.
    const b_curve_table ring = periodic_cubic();
    const b_curve_table eight = cubic_bezier({0, 0, 0, 2, 1, 0, -1, 1, 0, 1, 0, 0});
    vector first{}, second{};
    {
        // The verdicts live as long as this object, so the inner braces decide where sharing ends.
        // The last curve is made outside them on purpose.
        const GCH_curve_verdict_scope scope;
        B_CURVE_s* original = make_b_curve(ring);
        ASSERT_EQ(walk(first, second, original), 1);
        // The first ring has nothing to take a verdict from, so it has to be walked; this also
        // proves that a missing tree on the copy means something.
        EXPECT_TRUE(tree_made(original));

        B_CURVE_s* copy = make_b_curve(moved(ring, {0, 0, 0.03}));
        EXPECT_EQ(walk(first, second, copy), 1);
        EXPECT_EQ(self_int_of(copy), 2);
        EXPECT_FALSE(tree_made(copy)) << "the copy takes the verdict";

        // Shifted like the copy, except that the third point is at z = 0.031 instead of 0.03. The
        // curve is still free, so the answer stays 1 and only the tree shows that it was walked.
        B_CURVE_s* bent = make_b_curve(moved(ring, {0, 0, 0.03}, 2));
        EXPECT_EQ(walk(first, second, bent), 1);
        EXPECT_TRUE(tree_made(bent)) << "a point 1 mm out of place: walked";

        ASSERT_EQ(walk(first, second, make_b_curve(eight)), 0);
        // An exact shift of the crossing curve. If its verdict were taken as free, the answer
        // would be 1; it is walked and found to cross on its own account.
        B_CURVE_s* eight_copy = make_b_curve(moved(eight, {5, 0, 0}));
        EXPECT_EQ(walk(first, second, eight_copy), 0) << "a crossing is never remembered";
        EXPECT_EQ(self_int_of(eight_copy), 3);
    }
    B_CURVE_s* late_copy = make_b_curve(moved(ring, {0, 0, -0.03}));
    EXPECT_EQ(walk(first, second, late_copy), 1);
    EXPECT_TRUE(tree_made(late_copy)) << "the scope has closed: walked";
}

// A pair the intersector cannot decide counts as free for the walk, but the
// curve is not remembered as tested: its state stays 1, and the full check
// answers "not checked" (fault 1) rather than a pass, at every level that
// runs the walk.
TEST_F(SelfIntersection, UndecidedPairLeavesTheCurveUntested)
{
    // Sets the test switch that makes the intersector give up, and resets it on leaving the block,
    // so the decided check at the end runs with a working intersector.
    struct confused_intersector {
        confused_intersector() { GCH__curve_sx_faults().intersector_confused = true; }
        ~confused_intersector() { GCH__curve_sx_faults().intersector_confused = false; }
    };
    // The figure of eight really does cross itself, so the answer 1 below can only come from pairs
    // left undecided.
    B_CURVE_s* curve = make_b_curve(cubic_bezier({0, 0, 0, 2, 1, 0, -1, 1, 0, 1, 0, 0}));
    {
        const confused_intersector confused;
        vector first{}, second{};
        EXPECT_EQ(walk(first, second, curve), 1);
        EXPECT_TRUE(warned("check_leaf", "self intersection checker confused by ICC"));
        EXPECT_EQ(self_int_of(curve), 1);
        // Level 1 tests because the state is still 1, level 3 whatever the state. Going through
        // both in turn also shows that the first check did not change the state.
        for (const int level : {1, 3}) {
            SCOPED_TRACE(level);
            reports().clear();
            vector result{};
            EXPECT_EQ(trapped_with(result, [&](vector* r) { return GCH__full_b_curve(r, as_node(curve), level); }), 1);
            EXPECT_TRUE(vector_is_null(result)) << "no point is handed back";
            EXPECT_EQ(self_int_of(curve), 1);
        }
    }
    // Decided, the same curve is found to cross itself.
    EXPECT_EQ(trapped([&] { return GCH__full_b_curve(nullptr, as_node(curve), 1); }), 129);
    // The undecided runs left nothing behind that stops a later check from reaching and storing
    // the true verdict.
    EXPECT_EQ(self_int_of(curve), 3);
}

// ---------------------------------------------------------------------------
// Composite curves
// ---------------------------------------------------------------------------

TEST_F(ParametricCurveChecks, CompositeFormsAndSegments)
{
    const std::vector<double> cubic = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0};
    const std::vector<double> rational_cubic = {0, 0, 0, 1, 1, 1, 0, 1, 2, 1, 0, 1, 3, 0, 0, 1};
    // Scales the joining point's coordinates and weight together, so 3w / w is still x = 3 while
    // the stored weights differ by 1e-10.
    const double w = 1 + 1e-10;
    node* negative_weight = segment(4, {0, 0, 0, 1, -1, -1, 0, -1, 2, 1, 0, 1, 3, 0, 0, 1});
    const vector polygon[] = {{0, 0, 0}, {0, 0, 0}, {2, 1, 0}, {3, 0, 0}};
    node* self_looped = as_node(GDS_create_super_segment(segment(3, cubic), segment(3, cubic), 0.5, DS_temporary));
    // The segment becomes its own last child, so a descent along `last` would not end by itself.
    // The check has to limit its depth, and reports 16.
    reinterpret_cast<SUPER_SEGMENT_s*>(self_looped)->last = self_looped;

    struct composite_case {
        const char* name;
        // Run twice for each case, first with a result vector and then with null. Most cases make
        // their nodes inside the lambda, so each run gets new ones; `negative_weight` and
        // `self_looped` are shared by both runs.
        std::function<bool(vector*)> check;
        std::vector<int> faults;  // reported by the assertion run; the first is the trapped fault
        vector result;            // null: not checked
    };
    // In the pairs of codes the first names the detail and the second the entity around it: a
    // negative weight is 17 and the segment holding it then adds 70. An empty list means the check
    // passes.
    const composite_case cases[] = {
        {"a CPC with neither form",
         [&](vector* r) { return GCH__cpc(r, as_node(GDS_create_cpc(nullptr, nullptr, DS_temporary))); },
         {},
         null_vector},
        {"a Bezier form with check flag 'X'",
         [&](vector* r) { return GCH__bezier_curve(r, bezier(3, 4, {segment(3, cubic)}, 'X')); },
         {20, 79},
         null_vector},
        {"expanded knots 0 0 0 0 1 1 1 1 with 4 vertices",
         [&](vector* r) { return GCH__bspline_curve(r, bspline(3, 4, cubic, {0, 0, 0, 0, 1, 1, 1, 1})); },
         {},
         null_vector},
        {"expanded knots 0 0 0 0 0 1 1 1 1 with 5 vertices",
         [&](vector* r) {
             // Five points of order 4 need nine knots, which this vector has. What is wrong is its
             // first value, present five times where an end knot may have four.
             std::vector<double> five = cubic;
             five.insert(five.end(), {4, 1, 0});
             return GCH__bspline_curve(r, bspline(3, 4, five, {0, 0, 0, 0, 0, 1, 1, 1, 1}));
         },
         {86, 90},
         null_vector},
        {"a periodic knot vector of start multiplicity 1 and end multiplicity 2",
         [&](vector* r) {
             // The parameter range runs from knots[3] = 3, which appears once, to knots[5] = 5,
             // which appears twice. The fifth point repeats the first, so that the multiplicities
             // are what the case tests.
             std::vector<double> five = cubic;
             five.insert(five.end(), {0, 0, 0});
             return GCH__bspline_curve(r, bspline(3, 4, five, {0, 1, 2, 3, 4, 5, 5, 7, 8}, true));
         },
         {86, 90},
         null_vector},
        {"segments whose joining points differ by 2e-8",
         [&](vector* r) {
             // The first segment ends at (3, 0, 0) and the second starts at (3, 2e-8, 0). The
             // expected result is the start of the second.
             return GCH__full_bezier_curve(
                 r, bezier(3, 4, {segment(3, cubic), segment(3, {3, 2e-8, 0, 4, 1, 0, 5, 1, 0, 6, 0, 0})}), 0);
         },
         {69, 80},
         {3, 2e-8, 0}},
        {"rational segments with equal joining points of weights 1 and 1 + 1e-10",
         [&](vector* r) {
             // Both segments meet at the point (3, 0, 0) in space, so a comparison of positions
             // alone would accept the join. The weights have to agree as well.
             node* next = segment(4, {3 * w, 0, 0, w, 4, 1, 0, 1, 5, 1, 0, 1, 6, 0, 0, 1});
             return GCH__full_bezier_curve(r, bezier(4, 4, {segment(4, rational_cubic), next}), 0);
         },
         {69, 80},
         {3, 0, 0}},
        {"a segment with a negative weight",
         [&](vector* r) { return GCH__basic_segment(r, negative_weight, 4, 4); },
         {17, 70},
         {1, 1, 0}},
        {"a segment holding fewer values than its order asks",
         [&](vector* r) { return GCH__basic_segment(r, segment(3, cubic), 5, 3); },
         {84, 70},
         null_vector},
        {"a basic segment outside the safe box",
         [&](vector* r) { return GCH__basic_segment(r, segment(3, {0, 0, 0, 1, 1, 0, 2, 1, 6000, 3, 0, 0}), 4, 3); },
         {12, 70},
         {2, 1, 6000}},
        {"a polygon whose first two points coincide",
         [&](vector* r) { return GCH__end_chords(r, polygon, 4, 1); },
         {62},
         {0, 0, 0}},
        {"a basic segment whose first chord is null",
         [&](vector* r) { return GCH__full_basic_segment(r, segment(3, {0, 0, 0, 0, 0, 0, 2, 1, 0, 3, 0, 0}), 4, 3); },
         {62},
         {0, 0, 0}},
        {"a super segment whose split is a whole number",
         [&](vector* r) {
             // A split of 1.0 is refused with 66, while the looped segment above uses 0.5 and
             // draws no such fault.
             return GCH__super_segment(
                 r, as_node(GDS_create_super_segment(segment(3, cubic), segment(3, cubic), 1.0, DS_temporary)));
         },
         {66, 71},
         null_vector},
        {"a super segment tree that loops is followed only so deep",
         [&](vector* r) { return GCH__segments_continuous(r, self_looped, segment(3, cubic), 4, 3); },
         {16, 69},
         null_vector},
    };
    for (const composite_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector result{};
        const int fault = trapped_with(result, c.check);
        // Ends the whole test, unlike the B-curve cases, where a raised failure skips to the next
        // case.
        ASSERT_NE(fault, raised_failure);
        EXPECT_EQ(fault, c.faults.empty() ? 0 : c.faults.front());
        if (!vector_is_null(c.result)) {
            // Within a tolerance, since a rational point is divided by its weight first. At 1e-12
            // the test still tells a y of 2e-8 from 0.
            EXPECT_NEAR(result.x, c.result.x, 1e-12);
            EXPECT_NEAR(result.y, c.result.y, 1e-12);
            EXPECT_NEAR(result.z, c.result.z, 1e-12);
        }
        reports().clear();
        EXPECT_EQ(asserted([&] { return c.check(nullptr); }), c.faults.empty() ? 1 : 0);
        // The whole list must match in order, so an extra fault fails the case just as a missing
        // one does.
        EXPECT_EQ(fault_codes(), c.faults);
    }
}

TEST_F(ParametricCurveChecks, KnotFaultsOfTheBSplineFormNameTheirPositions)
{
    std::vector<double> five = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 1, 0};
    node* end_knot = bspline(3, 4, five, {0, 0, 0, 0, 0, 1, 1, 1, 1});
    EXPECT_EQ(asserted([&] { return GCH__bspline_curve(nullptr, end_knot); }), 0);
    const seen_report* end = report_with("Knot at position $d multiplicity $d, should be <= $d");
    ASSERT_NE(end, nullptr);
    // Position 3 is the last knot before the second span of the range, counted from 0; the zero
    // there has multiplicity 5 against a limit of 4.
    EXPECT_EQ(end->integers, (std::vector<long long>{3, 5, 4}));

    // `end` points into this list and is not used again after the clear.
    reports().clear();
    five[12] = 0;  // the fifth point back on the first, as the periodic vector asks
    five[13] = 0;
    node* periodic = bspline(3, 4, five, {0, 1, 2, 3, 4, 5, 5, 7, 8}, true);
    EXPECT_EQ(asserted([&] { return GCH__bspline_curve(nullptr, periodic); }), 0);
    const seen_report* start = report_with("Start multiplicity $d not equal to end multiplicity $d");
    ASSERT_NE(start, nullptr);
    // Start multiplicity first: the knot 3 appears once and the knot 5 twice.
    EXPECT_EQ(start->integers, (std::vector<long long>{1, 2}));

    // Uniform periodic cubic: four points and the first three again.
    const std::vector<double> square = periodic_cubic().vertices;
    std::vector<double> knots;
    // Eleven uniform knots for seven points of order 4. This vector passes, so the fault after the
    // edit below is due to that one knot.
    for (int i = 0; i < 11; ++i) knots.push_back(i);
    EXPECT_EQ(trapped([&] { return GCH__bspline_curve(nullptr, bspline(3, 4, square, knots, true)); }), 0);
    // The last gap becomes 1.5, while the gap one period of 4 earlier, from 5 to 6, is 1. A
    // periodic vector must repeat its spacing.
    knots[10] = 10.5;
    EXPECT_EQ(trapped([&] { return GCH__bspline_curve(nullptr, bspline(3, 4, square, knots, true)); }), 89);
}

TEST_F(ParametricCurveChecks, CompositeCountsBeyondTheirArraysAreFaultsNotReads)
{
    const std::vector<double> cubic = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0};
    const std::vector<double> knots = {0, 0, 0, 0, 1, 1, 1, 1};
    auto* many_segments = reinterpret_cast<BEZIER_CURVE_s*>(bezier(3, 4, {segment(3, cubic)}));
    many_segments->segment_count = 50;
    auto* many_vertices = reinterpret_cast<BSPLINE_CURVE_s*>(bspline(3, 4, cubic, knots));
    // Nine points need 27 values and 12 are held. The knot count is raised to 13 = 9 + 4 as well,
    // so the counts agree with each other and only the array's length gives them away.
    many_vertices->vertex_count = 9;
    many_vertices->knot_vector->knot_count = 13;
    // Eight control points but the knot vector of a four-point form.
    std::vector<double> eight = cubic;
    eight.insert(eight.end(), {4, 1, 0, 5, 1, 0, 6, 1, 0, 7, 0, 0});
    std::vector<double> twelve_knots = {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5};
    auto* short_knots = reinterpret_cast<BSPLINE_CURVE_s*>(bspline(3, 4, eight, twelve_knots));
    // The borrowed vector holds 8 knots. Its count is then set to 12, which is what eight points
    // of order 4 need, so comparing the counts would find nothing wrong.
    short_knots->knot_vector = reinterpret_cast<BSPLINE_CURVE_s*>(bspline(3, 4, cubic, knots))->knot_vector;
    short_knots->knot_vector->knot_count = 12;

    EXPECT_EQ(trapped([&] { return GCH__bezier_curve(nullptr, as_node(many_segments)); }), 65);
    EXPECT_EQ(trapped([&] { return GCH__full_bezier_curve(nullptr, as_node(many_segments), 0); }), 65);
    EXPECT_EQ(trapped([&] { return GCH__bspline_curve(nullptr, as_node(many_vertices)); }), 84);
    EXPECT_EQ(trapped([&] { return GCH__bspline_curve(nullptr, as_node(short_knots)); }), 87);
    // Both forms of this CPC claim more than they hold. The consistency check is called directly
    // and has to test the counts itself before it compares points; it stops at the segment count.
    node* cpc = as_node(GDS_create_cpc(many_segments, short_knots, DS_temporary));
    EXPECT_EQ(trapped([&] { return GCH__cpc_consistency(nullptr, cpc); }), 65) << "even without the forms' checks";

    EXPECT_EQ(asserted([&] { return GCH__bezier_curve(nullptr, as_node(many_segments)); }), 0);
    const seen_report* segments = report_with("Segment count $d exceeds the $d segments held");
    ASSERT_NE(segments, nullptr);
    EXPECT_EQ(segments->integers, (std::vector<long long>{50, 1}));
    EXPECT_EQ(asserted([&] { return GCH__bspline_curve(nullptr, as_node(short_knots)); }), 0);
    // The reports of the Bezier run are still in the list, which does no harm because the lookup
    // is by message.
    const seen_report* knot_count = report_with("Knot count $d exceeds the $d knots held");
    ASSERT_NE(knot_count, nullptr);
    EXPECT_EQ(knot_count->integers, (std::vector<long long>{12, 8}));
}

TEST_F(ParametricCurveChecks, BothFormsMustAgree)
{
    // Two Bezier pieces: knots 0 0 0 0 0.5 1 1 1 1.
    const std::vector<double> five = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 1, 0};
    // Starts with the B-spline form alone; the Bezier form is filled in from it by the next call,
    // so the two agree to begin with.
    auto* cpc = GDS_create_cpc(nullptr, reinterpret_cast<BSPLINE_CURVE_s*>(
                                            bspline(3, 4, five, {0, 0, 0, 0, 0.5, 1, 1, 1, 1})),
                               DS_temporary);
    // Asserted rather than expected, because the lines after it go through `cpc->bezier`, which
    // was null until now.
    ASSERT_TRUE(SPL_complete_cpc(cpc));
    ASSERT_EQ(cpc->bezier->segment_count, 2);
    vector result{};
    EXPECT_EQ(trapped_with(result, [&](vector* r) { return GCH__full_cpc(r, as_node(cpc), 0); }), 0);
    EXPECT_TRUE(vector_is_null(result));

    // The B-spline form edited after the Bezier form was built: only the
    // last point of the second piece follows the last control point.
    cpc->bspline->bspline_vertices->vertices[13] = 1.1;
    // Index 13 is y of the fifth point, 4 * 3 + 1, so the B-spline form now ends at (4, 1.1, 0)
    // while the Bezier form still ends at (4, 1, 0).
    EXPECT_EQ(trapped_with(result, [&](vector* r) { return GCH__full_cpc(r, as_node(cpc), 0); }), 81);
    // The point handed back has y = 1, so it is the one stored in the Bezier form, not the edited
    // B-spline point.
    EXPECT_EQ(result, (vector{4, 1, 0})) << "the first stored control point that disagrees";
    reports().clear();
    EXPECT_EQ(asserted([&] { return GCH__full_cpc(nullptr, as_node(cpc), 0); }), 0);
    EXPECT_EQ(fault_codes(), (std::vector<int>{81, 81, 78}));
    // An exact comparison: the check must not bring the forms back into agreement by rewriting
    // either of them.
    EXPECT_EQ(cpc->bspline->bspline_vertices->vertices[13], 1.1) << "the check leaves both forms as they were";
    EXPECT_EQ(cpc->bezier->segment_count, 2);
}

TEST_F(ParametricCurveChecks, FullBezierCheckWarnsThatItMakesNoSelfIntersectionTest)
{
    node* form = bezier(3, 4, {segment(3, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0})});
    const char* message = "Old style parametric geometry: can't do SX checking any more";
    EXPECT_EQ(trapped([&] { return GCH__full_bezier_curve(nullptr, form, 0); }), 0);
    // Tested before the level 2 call without clearing in between, so the warning found afterwards
    // must come from that call.
    EXPECT_FALSE(warned("GCH__full_bezier_curve", message)) << "level 0 is silent";
    EXPECT_EQ(trapped([&] { return GCH__full_bezier_curve(nullptr, form, 2); }), 0);
    EXPECT_TRUE(warned("GCH__full_bezier_curve", message));

    reports().clear();
    // A bare node carrying little more than its type. The check passes it and issues a warning, so
    // a caller looking at the fault code alone would not learn that the curve was not examined.
    node* paracurve = make<node>(PARACURVE_nt);
    EXPECT_EQ(trapped([&] { return GCH__curve(paracurve); }), 0);
    EXPECT_TRUE(warned("GCH__paracurve", "Old style parametric geometry code deleted from checker"));
}

}  // namespace
