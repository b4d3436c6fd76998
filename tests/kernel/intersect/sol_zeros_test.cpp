// Zeros of a vector B-spline function: isolated roots reported as points or
// through the squared norm, a run within the tolerance reported as an
// interval, the answers of the handler, a periodic function whose zero sits
// on its seam, refused data, and the work memory given back on every exit,
// a handler's failure included.
#include "kernel/intersect/sol.h"

#include "kernel/intersect/icc.h"

#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double eps = 1e-8;

struct report {
    int type;
    int kind;
    std::vector<double> parameters;
};

// Records every report and answers with `answer`; raises a severe failure
// instead when `raise` is set.
struct recorder {
    std::vector<report> reports;
    int answer = 0;
    bool raise = false;

    static int callback(void* data, int type, int kind, const double* parameters)
    {
        auto* self = static_cast<recorder*>(data);
        self->reports.push_back({type, kind, std::vector<double>(parameters, parameters + (kind == 3 ? 2 : 1))});
        if (self->raise) ERR_report("SOL", "SOL_ZEROS_TEST", "callback", ERR_severe, 0, "handler failed");
        return self->answer;
    }
    SOL_zero_handler handler() { return {&callback, this}; }
};

class Zeros : public NodeStore {
protected:
    static int live_blocks()
    {
        DS_statistics_t s;
        DS_statistics(&s);
        return s.temporary_blocks;
    }

    // Searches a clamped function of dimension 2 on the given knots (one
    // clamped span on [0, 1] by default) with its own copy of the values.
    int search(recorder& r, std::vector<double> values, int degree, bool points,
               std::vector<double> knots = {0, 1}, std::vector<BGE_mult> mults = {}, bool rational = false,
               bool periodic = false)
    {
        if (mults.empty()) mults = {static_cast<BGE_mult>(degree + 1), static_cast<BGE_mult>(degree + 1)};
        const int stride = 2 + (rational ? 1 : 0);
        const SOL_zero_handler h = r.handler();
        const SOL_zero_tolerance tol{eps, points};
        const int blocks = live_blocks();
        const int result = SOL_bspline_zeros(&h, values.data(), rational, 2, degree, static_cast<int>(knots.size()),
                                             knots.data(), mults.data(), static_cast<int>(values.size()) / stride,
                                             periodic, &tol);
        EXPECT_EQ(live_blocks(), blocks) << "work memory back after the search";
        EXPECT_EQ(h.callback, &recorder::callback) << "the caller's handler is unchanged";
        return result;
    }
};

TEST_F(Zeros, IsolatedRootsArePointReports)
{
    for (const bool points : {true, false}) {
        recorder r;
        EXPECT_EQ(search(r, {-0.3, 0.24, 0.2, -0.31, 0.7, 0.14}, 2, points), 0) << "points " << points;
        ASSERT_EQ(r.reports.size(), 1u) << "points " << points;
        EXPECT_EQ(r.reports[0].kind, 1);
        EXPECT_NEAR(r.reports[0].parameters[0], 0.3, 1e-7) << "points " << points;

        recorder two;
        EXPECT_EQ(search(two, {0.1875, 0, -0.3125, 0, 0.1875, 0}, 2, points), 0);
        ASSERT_EQ(two.reports.size(), 2u) << "points " << points;
        EXPECT_NEAR(two.reports[0].parameters[0], 0.25, 1e-7) << "points " << points;
        EXPECT_NEAR(two.reports[1].parameters[0], 0.75, 1e-7) << "points " << points;
    }
}

// The chord is 100 long: the band across it must be eps wide in F's units,
// or a curve passing within eps of the origin is clipped away.
TEST_F(Zeros, LongChordKeepsTheBandInTheFunctionsUnits)
{
    struct case_t {
        const char* name;
        std::vector<double> values;
    };
    const case_t cases[] = {
        {"parabola touching 5e-9 from the origin", {-50, 0.25 + 5e-9, 0, -0.25 + 5e-9, 50, 0.25 + 5e-9}},
        {"straight line passing 5e-9 from the origin", {-50, 5e-9, 0, 5e-9, 50, 5e-9}},
    };
    for (const case_t& c : cases)
        for (const bool points : {true, false}) {
            recorder r;
            EXPECT_EQ(search(r, c.values, 2, points), 0) << c.name << ", points " << points;
            ASSERT_EQ(r.reports.size(), 1u) << c.name << ", points " << points;
            EXPECT_NEAR(r.reports[0].parameters[0], 0.5, 1e-9) << c.name << ", points " << points;
        }
}

TEST_F(Zeros, RunWithinTheToleranceIsReportedAsAnInterval)
{
    recorder r;
    EXPECT_EQ(search(r, {1, 0, 0, 0, 0, 0, 1, 0}, 1, false, {0, 1, 2, 3}, {2, 1, 1, 2}), 0);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].kind, 3);
    EXPECT_EQ(r.reports[0].type, 2);
    EXPECT_EQ(r.reports[0].parameters, (std::vector<double>{1, 2}));
}

TEST_F(Zeros, HandlerAnswersAndQuickDecisions)
{
    struct case_t {
        const char* name;
        std::vector<double> values;
        int answer;
        int result;
        std::size_t reports;
    };
    const case_t cases[] = {
        {"first coordinate clear of the band", {1, -5, 2, 0, 3, 5}, 0, 2, 0},
        {"every control value within eps", {1e-9, 0, -1e-9, 5e-9, 0, 0}, 0, 1, 0},
        {"rejected root", {-0.3, 0.24, 0.2, -0.31, 0.7, 0.14}, 1, 2, 1},
        {"stop", {-0.3, 0.24, 0.2, -0.31, 0.7, 0.14}, 7, 3, 1},
        {"both roots rejected", {0.1875, 0, -0.3125, 0, 0.1875, 0}, 1, 2, 2},
    };
    for (const case_t& c : cases) {
        recorder r;
        r.answer = c.answer;
        EXPECT_EQ(search(r, c.values, 2, true), c.result) << c.name;
        EXPECT_EQ(r.reports.size(), c.reports) << c.name;
    }
}

TEST_F(Zeros, DataThatCannotBeSearchedIsRefusedWithoutAReport)
{
    struct case_t {
        const char* name;
        std::vector<double> values;
        int degree;
        std::vector<double> knots;
        std::vector<BGE_mult> mults;
        bool rational;
    };
    const case_t cases[] = {
        {"degree 0", {-1, 0, 1, 0}, 0, {0, 1, 2}, {1, 1, 1}, false},
        {"a zero weight", {-1, 0, 1, 0, 0, 0, 1, 0, 1}, 2, {0, 1}, {3, 3}, true},
        {"a negative weight", {-1, 0, 1, 0, 0, -1, 1, 0, 1}, 2, {0, 1}, {3, 3}, true},
        {"interior multiplicity above the degree", {-1, 0, 0, 0, 1, 0, 2, 0}, 1, {0, 1, 2}, {2, 2, 2}, false},
        {"too few values for the knots", {-1, 0, 1, 0}, 2, {0, 1}, {3, 3}, false},
    };
    for (const case_t& c : cases) {
        recorder r;
        EXPECT_EQ(search(r, c.values, c.degree, true, c.knots, c.mults, c.rational), 3) << c.name;
        EXPECT_TRUE(r.reports.empty()) << c.name;
    }
}

TEST_F(Zeros, RationalFunctionsAreDividedByTheirWeights)
{
    // The numerator is the first root example, so F is zero at 0.3 whatever
    // the weights; the weights 2, 1, 3 move F everywhere else.
    for (const bool points : {true, false}) {
        recorder r;
        EXPECT_EQ(search(r, {-0.3, 0.24, 2, 0.2, -0.31, 1, 0.7, 0.14, 3}, 2, points, {0, 1}, {}, true), 0);
        ASSERT_EQ(r.reports.size(), 1u) << "points " << points;
        EXPECT_NEAR(r.reports[0].parameters[0], 0.3, 1e-7) << "points " << points;
    }
    // Clear of zero only after the division: x / w stays above eps.
    recorder r;
    EXPECT_EQ(search(r, {4, 0, 2, 2, 1, 1, 6, -1, 3}, 2, true, {0, 1}, {}, true), 2);
    EXPECT_TRUE(r.reports.empty());
}

// The zero sits on the seam of a closed function: the seam moves to a
// split point and the zero comes back pulled into [0, 4).
TEST_F(Zeros, PeriodicZeroOnTheSeamIsReportedInsideThePeriod)
{
    recorder r;
    EXPECT_EQ(search(r, {0, 0, 1, 1, 2, 0, 1, -1, 0, 0}, 1, true, {0, 1, 2, 3, 4}, {2, 1, 1, 1, 2}, false, true), 0);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].kind, 1);
    EXPECT_GE(r.reports[0].parameters[0], 0.0);
    EXPECT_LT(r.reports[0].parameters[0], 4.0);
    EXPECT_NEAR(r.reports[0].parameters[0], 0.0, 1e-7);
}

// A clamped periodic span is of Bezier form: the search settles it instead
// of looking for ever for a split it cannot make.
TEST_F(Zeros, ClampedPeriodicSpanEndsWithOnePointReport)
{
    std::vector<double> values{1.02e-8, 0, 0, 0, 0, 0, 0, 0};
    const double knots[2] = {0, 1};
    const BGE_mult mults[2] = {4, 4};
    SOL_bspline_piece f{};
    SOL_bspline_piece_init(&f, nullptr, false, 2, 3, 2, knots, mults, 4, values.data(), false, eps, false);
    f.knots.start_code = BGE_end_periodic;
    f.knots.end_code = BGE_end_split;
    recorder r;
    const SOL_zero_handler h = r.handler();
    EXPECT_EQ(SOL_bspline_zero_search(&h, &f), 0);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].kind, 1);
    EXPECT_NEAR(r.reports[0].parameters[0], 0.5, 1e-12);
    SOL_bspline_piece_free(&f);
}

TEST_F(Zeros, RangeCollapsedToAPointStops)
{
    std::vector<double> values{-1, 0, 1, 0};
    const double knots[2] = {1, 1 + 1e-15};
    const BGE_mult mults[2] = {2, 2};
    SOL_bspline_piece f{};
    SOL_bspline_piece_init(&f, nullptr, false, 2, 1, 2, knots, mults, 2, values.data(), false, eps, true);
    recorder r;
    const SOL_zero_handler h = r.handler();
    EXPECT_EQ(SOL_bspline_zero_search(&h, &f), 3);
    EXPECT_TRUE(r.reports.empty());
    SOL_bspline_piece_free(&f);
}

// A handler that fails unwinds through the search, which gives back its
// scratch pieces and work arrays on the way.
TEST_F(Zeros, WorkMemoryIsReleasedWhenTheHandlerUnwinds)
{
    std::vector<double> values;
    std::vector<double> knots;
    std::vector<BGE_mult> mults;
    for (int i = 0; i <= 40; ++i) {
        values.insert(values.end(), {i - 20.5, 2 * (i - 20.5)});
        knots.push_back(i);
        mults.push_back(i == 0 || i == 40 ? 2 : 1);
    }
    recorder r;
    r.raise = true;
    const SOL_zero_handler h = r.handler();
    const SOL_zero_tolerance tol{eps, true};
    const int blocks = live_blocks();
    const int code = ERR_protect(
        [&] {
            SOL_bspline_zeros(&h, values.data(), false, 2, 1, 41, knots.data(), mults.data(), 41, false, &tol);
            return -1;
        },
        [](const ERR_record& record) { return record.error_class; });
    EXPECT_EQ(code, ERR_severe);
    EXPECT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(live_blocks(), blocks);
}

TEST_F(Zeros, PointReportTypeAndParameter)
{
    const int table[4][4] = {{0, 1, 3, 2}, {1, 2, 1, 2}, {2, 2, 2, 2}, {3, 3, 2, 2}};
    for (int region = 0; region < 4; ++region)
        for (int clip = 0; clip < 4; ++clip)
            EXPECT_EQ(SOL_point_report_type(region, clip), table[region][clip]) << region << ", " << clip;
    EXPECT_EQ(SOL_point_report_parm(1, 2, 4), 2);
    EXPECT_EQ(SOL_point_report_parm(3, 2, 4), 4);
    EXPECT_EQ(SOL_point_report_parm(2, 2, 4), 3);
    EXPECT_EQ(SOL_point_report_parm(0, 2, 4), 3);
}

// The one-valued variants: the interval report by region code and the
// periodic wrapper with its extra argument.
struct scalar_recorder {
    std::vector<std::vector<double>> calls;  // type, one, kind, parameters...
    int answer = 0;
    static int callback(void* data, int type, int one, int kind, const double* parameters)
    {
        auto* self = static_cast<scalar_recorder*>(data);
        std::vector<double> call{double(type), double(one), double(kind)};
        for (int i = 0; i < ICC_n_parms_of_kind(kind); ++i) call.push_back(parameters[i]);
        self->calls.push_back(call);
        return self->answer;
    }
};

TEST_F(Zeros, ScalarIntervalReportsAndPeriodicWrapper)
{
    std::vector<double> values{0, 0, 0, 0};
    const double knots[4] = {0, 1, 2, 3};
    const BGE_mult mults[4] = {2, 1, 1, 2};
    SOL_bspline_piece f{};
    SOL_bspline_piece_init(&f, nullptr, false, 1, 1, 4, knots, mults, 4, values.data(), false, eps, false);
    struct case_t {
        int start_code;
        int end_code;
        int answer;
        int result;
        int type;  // 0: no call
    };
    const case_t cases[] = {
        {1, 2, 0, 1, 0}, {4, 1, 0, 0, 3}, {1, 5, 0, 0, 1}, {5, 4, 0, 0, 2}, {5, 4, 1, 2, 2}, {5, 4, 7, 3, 2},
    };
    for (const case_t& c : cases) {
        f.knots.start_code = c.start_code;
        f.knots.end_code = c.end_code;
        scalar_recorder r;
        r.answer = c.answer;
        const SOL_scalar_zero_handler h{&scalar_recorder::callback, &r};
        EXPECT_EQ(SOL_report_zero_interval_scalar(&h, &f, 1, 2), c.result);
        if (c.type == 0) {
            EXPECT_TRUE(r.calls.empty());
        } else {
            ASSERT_EQ(r.calls.size(), 1u);
            EXPECT_EQ(r.calls[0], (std::vector<double>{double(c.type), 1, 3, 1, 2}));
        }
    }
    SOL_bspline_piece_free(&f);

    scalar_recorder r;
    r.answer = 5;
    SOL_scalar_periodic_data wrapper{{&scalar_recorder::callback, &r}, 1.0, 3.0};
    const double across_seam[2] = {2.75, 3.25};
    EXPECT_EQ(SOL_periodic_handler_scalar(&wrapper, 2, 1, 3, across_seam), 5);
    const double far[3] = {-3.5, 9.0, 1.0};
    SOL_periodic_handler_scalar(&wrapper, 1, 1, 2, far);
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0], (std::vector<double>{2, 1, 3, 2.75, 1.25}));
    EXPECT_EQ(r.calls[1], (std::vector<double>{1, 1, 2, 2.5, 1.0, 1.0}));
}

TEST_F(Zeros, EndValuesAndSeparation)
{
    // Dimension 1, rational: the value 2 of weight 2 is 1.
    std::vector<double> values{2e-9, 2, 2, 2, 4, 2};
    const double knots[2] = {0, 1};
    const BGE_mult mults[2] = {3, 3};
    SOL_bspline_piece f{};
    SOL_bspline_piece_init(&f, nullptr, true, 1, 2, 2, knots, mults, 3, values.data(), false, eps, false);
    EXPECT_TRUE(SOL_end_value_small(&f, 0));
    EXPECT_FALSE(SOL_end_value_small(&f, 1));
    EXPECT_EQ(SOL_control_abs(&f, 1), 1.0);
    EXPECT_EQ(SOL_control_norm_sq(&f, 2), 4.0);
    SOL_bspline_piece_free(&f);

    const double apart[] = {1, 5, 2, -5, 3, 0};
    EXPECT_TRUE(SOL_bspline_separated(false, 2, 3, apart, eps)) << "x keeps above eps";
    const double crossing[] = {1, 5, -2, -5, 3, 0};
    EXPECT_FALSE(SOL_bspline_separated(false, 2, 3, crossing, eps));
    const double below[] = {-2, 1, -4, 2};
    EXPECT_TRUE(SOL_bspline_separated(true, 1, 2, below, eps)) << "values -2 and -2 after the weights";
}

}  // namespace
