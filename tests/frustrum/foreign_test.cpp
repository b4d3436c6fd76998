// Foreign-geometry evaluators and graphical output.
#include "frustrum/fru.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Exercises foreign curves and surfaces from lookup by name through evaluation to parameter
// ranges, then the graphics entries. A lookup turns a name and its reals into a cell, and the
// evaluation helpers take that cell together with the reals, which the caller has to supply again.
// Output buffers start out as NaN, so a test can tell a written value from an untouched one.
// Derivatives are checked against differences of the evaluator's own lower-order output, and a
// separate test pins a few absolute values.
constexpr double pi = std::numbers::pi;
// Marks output slots as not yet written. NaN compares unequal even to itself, so the tests have to
// ask std::isnan whether a slot was left alone.
const double unset = std::numeric_limits<double>::quiet_NaN();

struct lookup_result {
    FRU_evaluator_cell cell;
    int status;
};

// Calls the surface or the curve lookup through one argument list, since both take the same
// parameters. The name goes in as pointer and length, with no terminator promised.
lookup_result lookup(bool surface, std::string_view name, std::vector<double> reals)
{
    int length = static_cast<int>(name.size());
    int real_count = static_cast<int>(reals.size());
    int zero = 0;
    // The cell starts as a non-null address and the status as -1, so a null cell or a status code
    // seen by a test was put there by the lookup and is not a leftover.
    lookup_result result{reinterpret_cast<FRU_evaluator_cell>(&zero), -1};
    (surface ? FRU_lookup_surface : FRU_lookup_curve)(name.data(), &length, &zero, nullptr,
                                                      &real_count, reals.data(), &zero,
                                                      &result.cell, &result.status);
    return result;
}

// ----- lookup

TEST(frustrum_lookup, NamesMatchAsPrefixesWithoutRegardToCase)
{
    const lookup_result sine = lookup(false, "ZEL/sine", {1.0, 2.0});
    const lookup_result helix = lookup(false, "ZEL/helix", {});
    const lookup_result franke = lookup(true, "ZEL/franke", {});
    const lookup_result incline = lookup(true, "ZEL/incline", {});
    const lookup_result corrugated = lookup(true, "ZEL/corrugated", {1.0, 2.0, 3.0});
    // These five cells serve as the expected values in the table below, so they must be valid
    // first; otherwise two failed lookups could compare equal as null.
    for (const lookup_result& found : {sine, helix, franke, incline, corrugated}) {
        EXPECT_EQ(found.status, FRU_geom_ok);
        EXPECT_NE(found.cell, nullptr);
    }

    struct lookup_case {
        const char* label;
        bool surface;
        std::string name;
        std::vector<double> reals;
        FRU_evaluator_cell expected;
        int status;
    };
    // Successful rows expect the very cell the full name gave, failing rows expect null. A shorter
    // name matches as a prefix ("ZEL/si" finds "ZEL/sine"), a longer one such as "ZEL/helixes"
    // does not, and the empty name is unknown although it is a prefix of everything. Curves and
    // surfaces are searched apart, and a known name with unsuitable reals gives bad data, not
    // unknown.
    const lookup_case cases[] = {
        {"lower case", false, "zel/sine", {1.0, 2.0}, sine.cell, FRU_geom_ok},
        {"first six characters", false, "ZEL/si", {1.0, 2.0}, sine.cell, FRU_geom_ok},
        {"mixed case helix", false, "Zel/HELIX", {}, helix.cell, FRU_geom_ok},
        {"sine with zero period", false, "ZEL/sine", {1.0, 0.0}, nullptr, FRU_geom_bad_data},
        {"sine with three reals", false, "ZEL/sine", {1.0, 2.0, 3.0}, nullptr, FRU_geom_bad_data},
        {"empty name", false, "", {1.0, 2.0}, nullptr, FRU_geom_unknown},
        {"longer than the evaluator's name", false, "ZEL/helixes", {}, nullptr, FRU_geom_unknown},
        {"unknown curve", false, "ZEL/circle", {}, nullptr, FRU_geom_unknown},
        {"surface name among curves", false, "ZEL/franke", {}, nullptr, FRU_geom_unknown},
        {"lower case franke", true, "zel/franke", {}, franke.cell, FRU_geom_ok},
        {"incline prefix", true, "ZEL/inc", {}, incline.cell, FRU_geom_ok},
        {"corrugated with zero v range", true, "ZEL/corrugated", {1.0, 2.0, 0.0}, nullptr,
         FRU_geom_bad_data},
        {"corrugated without data", true, "ZEL/corrugated", {}, nullptr, FRU_geom_bad_data},
        {"empty surface name", true, "", {}, nullptr, FRU_geom_unknown},
        {"longer surface name", true, "ZEL/corrugated2", {1.0, 2.0, 3.0}, nullptr,
         FRU_geom_unknown},
        {"unknown surface", true, "ZEL/torus", {}, nullptr, FRU_geom_unknown},
    };
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(c.label);
        const lookup_result found = lookup(c.surface, c.name, c.reals);
        EXPECT_EQ(found.status, c.status);
        EXPECT_EQ(found.cell, c.expected);
    }
}

TEST(frustrum_lookup, NameIsReadOnlyUpToItsLength)
{
    // A name that is longer than the evaluator's: the compare must not run
    // past either text. The heap copy makes an overread visible to the
    // sanitizer.
    std::vector<char> name{'Z', 'E', 'L', '/', 's', 'i', 'n', 'e', 'x'};
    // All nine characters, "ZEL/sinex", are one more than the evaluator's name. The same buffer
    // with length 8 reads as "ZEL/sine" and is found, so the length alone decides where the name
    // ends.
    int length = 9;
    int zero = 0;
    int real_count = 2;
    double reals[] = {1.0, 2.0};
    FRU_evaluator_cell cell = nullptr;
    int status = -1;
    FRU_lookup_curve(name.data(), &length, &zero, nullptr, &real_count, reals, &zero, &cell,
                     &status);
    EXPECT_EQ(status, FRU_geom_unknown);
    length = 8;
    FRU_lookup_curve(name.data(), &length, &zero, nullptr, &real_count, reals, &zero, &cell,
                     &status);
    EXPECT_EQ(status, FRU_geom_ok);
}

// ----- evaluation

// Position of derivative (i, j) in the output, in vectors.
int surface_index(int i, int j, int nu, int layout)
{
    // A rectangular row j holds nu + 1 entries. A triangular row holds nu + 1 - j, so the rows
    // before j are shorter by 0 + 1 + ... + (j - 1) = j(j - 1)/2 in total. With nu = 2, entry (0,
    // 2) is at 6 in the rectangular layout, but at 2 * 3 - 1 = 5 in the triangular one, whose rows
    // have 3, 2 and 1 entries.
    return layout == FRU_layout_rectangular ? j * (nu + 1) + i : j * (nu + 1) - j * (j - 1) / 2 + i;
}

struct evaluator_case {
    const char* name;
    bool surface;
    std::vector<double> reals;
};

// nu and nv are the highest derivative orders asked for in u and in v; layout decides which
// combinations are present and where they stand.
struct layout_case {
    const char* label;
    int nu, nv, layout;
};

std::vector<double> evaluate_curve(FRU_evaluator_cell cell, const std::vector<double>& reals,
                                   double t, int derivatives, int& status)
{
    // Room for eight vectors, while the tests ask for at most four (position and three
    // derivatives), so a write somewhat past the request lands in the buffer and shows up as a
    // value that is no longer NaN.
    std::vector<double> out(3 * 8, unset);
    FRU_evaluate_curve(nullptr, reals.data(), &cell, &t, &derivatives, out.data(), &status);
    return out;
}

std::vector<double> evaluate_surface(FRU_evaluator_cell cell, const std::vector<double>& reals,
                                     double u, double v, const layout_case& l, int& status)
{
    // Sixteen vectors hold even a full 3 by 3 rectangle, (3 + 1) * (3 + 1). The largest requests
    // made here need fewer: 9 for the 2 by 2 rectangle and 10 for the triangle of order 3.
    std::vector<double> out(3 * 16, unset);
    FRU_evaluate_surface(nullptr, reals.data(), &cell, &u, &v, &l.nu, &l.nv, &l.layout,
                         out.data(), &status);
    return out;
}

void expect_close(const double* exact, const double* estimate, const std::string& what)
{
    for (int k = 0; k < 3; ++k) {
        // Relative for large values and absolute for small ones: an estimate of 40 allows 0.004,
        // while one of 0.01 still allows 0.0001. Without the floor of 1, derivatives near zero
        // would fail on rounding alone.
        const double tolerance = 1e-4 * std::max(1.0, std::fabs(estimate[k]));
        EXPECT_NEAR(exact[k], estimate[k], tolerance) << what << " component " << k;
    }
}

// Each derivative is compared with the central difference of the entry one order below it, so
// second derivatives rest on first ones and first ones on the position. A constant error in the
// position itself would cancel out here.
TEST(frustrum_evaluate, DerivativesAgreeWithCentralDifferences)
{
    const evaluator_case evaluators[] = {
        {"ZEL/sine", false, {1.5, 2.0}},
        {"ZEL/helix", false, {}},
        {"ZEL/franke", true, {}},
        {"ZEL/incline", true, {}},
        {"ZEL/corrugated", true, {1.5, 2.0, 3.0}},
    };
    const layout_case layouts[] = {
        {"rectangular 1 by 1", 1, 1, FRU_layout_rectangular},
        {"rectangular 2 by 0", 2, 0, FRU_layout_rectangular},
        {"rectangular 0 by 2", 0, 2, FRU_layout_rectangular},
        {"rectangular 2 by 2, orders above 2 left", 2, 2, FRU_layout_rectangular},
        {"triangular 2", 2, 2, FRU_layout_triangular},
        {"triangular 1", 1, 1, FRU_layout_triangular},
    };
    const double points[][2] = {{0.13, 0.61}, {0.3, 0.6}, {0.72, 0.21}, {0.5, 0.93}};
    // The truncation error of a central difference shrinks with h squared, about 1e-10 here, while
    // rounding grows as 1/h. This step keeps both well under the 1e-4 tolerance for values of
    // moderate size.
    const double h = 1e-5;

    for (const evaluator_case& e : evaluators) {
        SCOPED_TRACE(e.name);
        const lookup_result found = lookup(e.surface, e.name, e.reals);
        // Fatal, because the evaluations below need a valid cell.
        ASSERT_EQ(found.status, FRU_geom_ok);
        for (const auto& point : points) {
            const double u = point[0], v = point[1];
            SCOPED_TRACE("at " + std::to_string(u) + ", " + std::to_string(v));
            if (!e.surface) {
                int status = -1;
                auto at = evaluate_curve(found.cell, e.reals, u, 2, status);
                EXPECT_EQ(status, FRU_geom_ok);
                auto plus = evaluate_curve(found.cell, e.reals, u + h, 2, status);
                auto minus = evaluate_curve(found.cell, e.reals, u - h, 2, status);
                for (int order = 1; order <= 2; ++order) {
                    double estimate[3];
                    for (int k = 0; k < 3; ++k)
                        estimate[k] = (plus[3 * (order - 1) + k] - minus[3 * (order - 1) + k]) / (2 * h);
                    // Vector number `order` starts at 3 * order. For order 2 the estimate comes
                    // from elements 3 to 5 of the shifted results, the first derivative, and is
                    // compared with elements 6 to 8.
                    expect_close(&at[3 * order], estimate, "derivative " + std::to_string(order));
                }
                // Position and two derivatives fill elements 0 to 8, so element 9 is the first
                // that must stay untouched.
                EXPECT_TRUE(std::isnan(at[9])) << "nothing past the second derivative";
                continue;
            }
            for (const layout_case& l : layouts) {
                SCOPED_TRACE(l.label);
                int status = -1;
                const auto at = evaluate_surface(found.cell, e.reals, u, v, l, status);
                // Evaluators supply total order 2 at most. A rectangle reaches order nu + nv in
                // its far corner, so 2 by 2 asks for order 4 and is incomplete; a triangle stops
                // at order nu, so 2 with 2 is complete.
                const bool complete = l.layout == FRU_layout_rectangular ? l.nu + l.nv <= 2
                                                                        : l.nu <= 2 && l.nv <= 2;
                EXPECT_EQ(status, complete ? FRU_geom_ok : FRU_geom_derivatives_missing);
                int written = 0;
                const auto u_plus = evaluate_surface(found.cell, e.reals, u + h, v, l, status);
                const auto u_minus = evaluate_surface(found.cell, e.reals, u - h, v, l, status);
                const auto v_plus = evaluate_surface(found.cell, e.reals, u, v + h, l, status);
                const auto v_minus = evaluate_surface(found.cell, e.reals, u, v - h, l, status);
                for (int j = 0; j <= l.nv; ++j) {
                    for (int i = 0; i <= l.nu; ++i) {
                        // The triangular layout has no slot for these combinations, and
                        // surface_index would give the position of some other entry.
                        if (l.layout != FRU_layout_rectangular && i + j > l.nu)
                            continue;
                        const int index = surface_index(i, j, l.nu, l.layout);
                        const std::string what = "entry (" + std::to_string(i) + ", " + std::to_string(j) + ")";
                        if (i + j > 2) {
                            // The slot of a missing derivative is kept and left unwritten instead
                            // of being closed up. In the 2 by 2 rectangle these are entries 5, 7
                            // and 8, while entry 6, which is (0, 2), is still filled.
                            EXPECT_TRUE(std::isnan(at[3 * index])) << what << " is above order 2";
                            continue;
                        }
                        // Counts the entries of order 2 or less. It equals the length of the
                        // written part only when the layout has no gaps, which is why the check
                        // after the loops is limited to complete requests.
                        ++written;
                        double estimate[3];
                        if (i > 0 || j > 0) {
                            // From the entry one order lower, differenced in u or v.
                            const bool in_u = i > 0;
                            // Lowers the u order when there is one, else the v order: (1, 1) is
                            // checked from (0, 1) shifted in u, and (0, 2) from (0, 1) shifted in
                            // v. The lower entry has order 1 at most, so it is present in the same
                            // layout.
                            const int lower = surface_index(in_u ? i - 1 : i, in_u ? j : j - 1, l.nu, l.layout);
                            const auto& plus = in_u ? u_plus : v_plus;
                            const auto& minus = in_u ? u_minus : v_minus;
                            for (int k = 0; k < 3; ++k)
                                estimate[k] = (plus[3 * lower + k] - minus[3 * lower + k]) / (2 * h);
                            expect_close(&at[3 * index], estimate, what);
                        }
                    }
                }
                // Nothing is written past the entries the layout holds.
                if (complete) {
                    for (std::size_t k = 3 * static_cast<std::size_t>(written); k < at.size(); ++k) {
                        EXPECT_TRUE(std::isnan(at[k])) << "value " << k << " beyond the layout";
                    }
                }
            }
        }
    }
}

TEST(frustrum_evaluate, KnownValuesAndIncompleteRequests)
{
    const lookup_result corrugated = lookup(true, "ZEL/corrugated", {2.0, 1.0, 1.0});
    const std::vector<double> reals{2.0, 1.0, 1.0};
    int status = -1;
    const layout_case two_by_zero{"", 2, 0, FRU_layout_rectangular};
    const auto out = evaluate_surface(corrugated.cell, reals, 0.25, 0.4, two_by_zero, status);
    EXPECT_EQ(status, FRU_geom_ok);
    // The expected numbers are those of 2 sin(2 pi u) at u = 0.25: the sine is 1, giving 2, and
    // the second derivative is -2 (2 pi)^2 = -8 pi^2. That derivative is the third component of
    // vector 2, hence element 3 * 2 + 2 = 8.
    EXPECT_DOUBLE_EQ(out[0], 0.25);
    EXPECT_DOUBLE_EQ(out[1], 0.4);
    EXPECT_DOUBLE_EQ(out[2], 2.0);
    EXPECT_NEAR(out[8], -8 * pi * pi, 1e-12);

    const lookup_result helix = lookup(false, "ZEL/helix", {});
    const auto three = evaluate_curve(helix.cell, {}, 0.125, 3, status);
    // Asking for too much is reported, yet the derivatives that exist are still delivered: element
    // 8 ends the second derivative, and element 9 would begin the third.
    EXPECT_EQ(status, FRU_geom_derivatives_missing);
    EXPECT_FALSE(std::isnan(three[8]));
    EXPECT_TRUE(std::isnan(three[9])) << "no third derivative";

    const lookup_result franke = lookup(true, "ZEL/franke", {});
    const layout_case triangular_three{"", 3, 3, FRU_layout_triangular};
    evaluate_surface(franke.cell, {}, 0.5, 0.5, triangular_three, status);
    EXPECT_EQ(status, FRU_geom_derivatives_missing);
}

TEST(frustrum_evaluate, CellThatIsNotAnEvaluatorOfTheKindIsRefused)
{
    const lookup_result sine = lookup(false, "ZEL/sine", {1.0, 2.0});
    const lookup_result franke = lookup(true, "ZEL/franke", {});
    const std::vector<double> reals{1.0, 2.0, 3.0};
    const layout_case one{"", 1, 1, FRU_layout_rectangular};
    int status = -1;
    // A curve's cell handed to the surface entry must be recognised as the wrong kind before
    // anything is written, so the first output value is still NaN.
    const auto surface_out = evaluate_surface(sine.cell, reals, 0.5, 0.5, one, status);
    EXPECT_EQ(status, FRU_geom_unknown);
    EXPECT_TRUE(std::isnan(surface_out[0]));
    const auto curve_out = evaluate_curve(franke.cell, reals, 0.5, 1, status);
    EXPECT_EQ(status, FRU_geom_unknown);
    // A null cell, which is what a failed lookup returns, gets the same answer as a cell of the
    // wrong kind.
    evaluate_curve(nullptr, reals, 0.5, 1, status);
    EXPECT_EQ(status, FRU_geom_unknown);
}

TEST(frustrum_params, OnlySineAndCorrugatedHaveRanges)
{
    const std::vector<double> sine_reals{1.0, 2.5};
    const lookup_result sine = lookup(false, "ZEL/sine", sine_reals);
    // Starting at -1 shows that the lower bound 0 was really stored. The upper bound is the second
    // real, 2.5; the first real plays no part in the range.
    double interval[2] = {-1, -1};
    int flag = 0;
    int status = -1;
    FRU_curve_params(nullptr, sine_reals.data(), &sine.cell, interval, &flag, &status);
    EXPECT_EQ(status, FRU_geom_ok);
    EXPECT_EQ(interval[0], 0.0);
    EXPECT_EQ(interval[1], 2.5);
    EXPECT_EQ(flag, 1);

    const lookup_result helix = lookup(false, "ZEL/helix", {});
    FRU_curve_params(nullptr, nullptr, &helix.cell, interval, &flag, &status);
    EXPECT_EQ(status, FRU_geom_no_range);

    const std::vector<double> corrugated_reals{1.0, 2.0, 3.0};
    const lookup_result corrugated = lookup(true, "ZEL/corrugated", corrugated_reals);
    double intervals[4] = {-1, -1, -1, -1};
    int flags[2] = {0, 0};
    FRU_surface_params(nullptr, corrugated_reals.data(), &corrugated.cell, intervals, flags,
                       &status);
    EXPECT_EQ(status, FRU_geom_ok);
    // The bounds come as low and high for u, then low and high for v. With reals 1, 2, 3 the upper
    // bounds are the second and third, giving 0 to 2 and 0 to 3.
    EXPECT_EQ(std::vector<double>(intervals, intervals + 4), (std::vector<double>{0, 2, 0, 3}));
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);

    const lookup_result franke = lookup(true, "ZEL/franke", {});
    FRU_surface_params(nullptr, nullptr, &franke.cell, intervals, flags, &status);
    EXPECT_EQ(status, FRU_geom_no_range);
}

TEST(frustrum_graphics, EveryEntryReportsSuccess)
{
    int code = 2003, count = 0;
    int status = -1;
    GO_open_segment(&code, &count, nullptr, &count, nullptr, &count, nullptr, &status);
    EXPECT_EQ(status, 0);
    // Reset before each call, so a zero left by the previous entry cannot pass for success.
    status = -1;
    GO_output_segment(&code, &count, nullptr, &count, nullptr, &count, nullptr, &status);
    EXPECT_EQ(status, 0);
    status = -1;
    GO_close_segment(&code, &count, nullptr, &count, nullptr, &count, nullptr, &status);
    EXPECT_EQ(status, 0);
    for (auto entry : {GO_further_entry_1, GO_further_entry_2, GO_further_entry_3}) {
        status = -1;
        entry(nullptr, nullptr, nullptr, nullptr, &status);
        EXPECT_EQ(status, 0);
    }
}

} // namespace
