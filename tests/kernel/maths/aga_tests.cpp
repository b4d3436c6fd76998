// Domain-guarded functions, their domain events, and interval enclosures.
#include "kernel/maths/aga.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks numeric functions that replace an argument outside their domain and report it, and
// interval functions that bound a result over ranges of input. A report goes first to an installed
// printer and then to a handler; the fixture installs one of each, which record into a list and a
// counter shared by the tests. Setup empties both, and teardown removes the hooks so that they do
// not stay set for later tests. The interval tests need no hooks and compare bounds with values
// worked out by hand.
struct domain_event_record {
    std::string format;
    std::vector<double> reals;
};

std::vector<domain_event_record>& printed()
{
    // A function-local static is built on first use, so the printer can add to it whenever it is
    // called, with no dependence on the order of static initialisation.
    static std::vector<domain_event_record> list;
    return list;
}
int handled = 0;

// Keeps the format text unexpanded and only the real arguments, so tests compare the template and
// its values separately. The format must not be null, since it goes straight into a std::string.
void capture_printer(const char* format, UTL_args args)
{
    domain_event_record r{format, {}};
    for (const UTL_arg& a : args) {
        if (a.kind == UTL_arg::type::real) r.reals.push_back(a.real);
    }
    printed().push_back(r);
}
void count_handler() { ++handled; }

class DomainGuards : public ::testing::Test {
protected:
    void SetUp() override
    {
        printed().clear();
        handled = 0;
        AGA_set_domain_printer(&capture_printer);
        // The setter's result tells whether a handler is now installed: true here, and false in
        // TearDown after null is passed.
        EXPECT_TRUE(AGA_set_domain_handler(&count_handler));
    }
    void TearDown() override
    {
        AGA_set_domain_printer(nullptr);
        EXPECT_FALSE(AGA_set_domain_handler(nullptr));
    }
};

// One call and its outcome. The quoted values are the reals passed to the printer: the argument,
// followed for acos and asin by the value used in its place.
struct guarded_case {
    const char* name;
    double (*function)(double);
    double argument;
    double expected;
    const char* event;  // null: no domain event
    std::vector<double> quoted;
};

TEST_F(DomainGuards, ScalarFunctionsAndTheirEvents)
{
    // Small overshoots are taken as rounding: -5e-7 under the root and 1 + 5e-7 in acos give the
    // boundary value without an event, while -2e-6 and 1.1 raise one. The 3e12 rows would come out
    // wrong if floor or ceil went through a 32-bit integer.
    const guarded_case cases[] = {
        {"sqrt of 4", AGA_sqrt, 4.0, 2.0, nullptr, {}},
        {"sqrt slightly negative is 0 silently", AGA_sqrt, -5e-7, 0.0, nullptr, {}},
        {"sqrt clearly negative is 0 with an event", AGA_sqrt, -2e-6, 0.0, "*** DOMAIN: sqrt(%f): using 0.0\n",
         {-2e-6}},
        {"acos slightly above 1", AGA_acos, 1.0 + 5e-7, 0.0, nullptr, {}},
        {"acos of 1.1", AGA_acos, 1.1, 0.0, "*** DOMAIN: acos(%f): using %f\n", {1.1, 1.0}},
        {"acos of -1.1", AGA_acos, -1.1, std::acos(-1.0), "*** DOMAIN: acos(%f): using %f\n", {-1.1, -1.0}},
        {"asin of -1.1", AGA_asin, -1.1, -std::asin(1.0), "*** DOMAIN: asin(%f): using %f\n", {-1.1, -1.0}},
        {"asin of 0.5", AGA_asin, 0.5, std::asin(0.5), nullptr, {}},
        {"floor of -2.5", AGA_floor, -2.5, -3.0, nullptr, {}},
        {"ceil of -2.5", AGA_ceil, -2.5, -2.0, nullptr, {}},
        {"floor of -3", AGA_floor, -3.0, -3.0, nullptr, {}},
        {"ceil of 2.25", AGA_ceil, 2.25, 3.0, nullptr, {}},
        {"floor beyond 32 bits", AGA_floor, 3e12, 3e12, nullptr, {}},
        {"ceil beyond 32 bits", AGA_ceil, 3e12 + 0.5, 3e12 + 1.0, nullptr, {}},
        {"floor of null", AGA_floor, NULL_DOUBLE, NULL_DOUBLE, "*** DOMAIN: floor(null)\n", {}},
        {"ceil of null", AGA_ceil, NULL_DOUBLE, NULL_DOUBLE, "*** DOMAIN: ceil(null)\n", {}},
    };
    for (const guarded_case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so each row has to clear what the row before it
        // recorded.
        printed().clear();
        handled = 0;
        EXPECT_DOUBLE_EQ(c.function(c.argument), c.expected);
        if (c.event == nullptr) {
            EXPECT_TRUE(printed().empty());
            EXPECT_EQ(handled, 0);
        } else {
            // This has to be an ASSERT: with an empty list, reading element 0 would be undefined.
            // A failure ends the test, so later rows are then not run.
            ASSERT_EQ(printed().size(), 1u);
            EXPECT_EQ(printed()[0].format, c.event);
            EXPECT_EQ(printed()[0].reals, c.quoted);
            EXPECT_EQ(handled, 1) << "the handler follows the printer";
        }
    }
}

TEST_F(DomainGuards, Remainder)
{
    // The sign follows the dividend: -7 by 2 gives -1, and 7 by -2 gives 1. A dividend of 1e-16
    // must come back as zero, because EXPECT_DOUBLE_EQ would not accept 1e-16 for 0.
    const struct {
        double x, y, expected;
    } cases[] = {{-7.0, 2.0, -1.0}, {7.0, -2.0, 1.0}, {7.5, 2.0, 1.5}, {1e-16, 3.0, 0.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(AGA_fmod(c.x, c.y), c.expected) << c.x << " mod " << c.y;
    EXPECT_TRUE(printed().empty());

    EXPECT_EQ(AGA_fmod(5.0, 1e-16), 0.0);
    ASSERT_EQ(printed().size(), 1u);
    EXPECT_EQ(printed()[0].format, "*** DOMAIN: fmod undefined: y (%g) is near zero\n");

    printed().clear();
    // Only the event is checked; the value returned for a null argument is left open.
    AGA_fmod(NULL_DOUBLE, 2.0);
    ASSERT_EQ(printed().size(), 1u);
    EXPECT_EQ(printed()[0].format, "*** DOMAIN: fmod(null): %lf %lf\n");
}

TEST_F(DomainGuards, PowersAndExponents)
{
    // A negative power is the reciprocal of the positive one, as in 2^-3 = 1/8. Zero to a negative
    // power gives 0, and the check for an empty list below shows that it does so without an event.
    const struct {
        double x;
        int n;
        double expected;
    } cases[] = {
        {2.0, -3, 0.125}, {0.5, -3, 8.0}, {0.0, -2, 0.0}, {3.0, 0, 1.0}, {-2.0, 3, -8.0}, {1.5, 2, 2.25},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(AGA_int_power(c.x, c.n), c.expected) << c.x << "^" << c.n;

    EXPECT_DOUBLE_EQ(AGA_exponent(8.0, 1.0 / 3.0), 2.0);
    EXPECT_TRUE(printed().empty());
    EXPECT_EQ(AGA_exponent(-8.0, 0.5), 0.0);
    ASSERT_EQ(printed().size(), 1u);
    EXPECT_EQ(printed()[0].format, "*** DOMAIN: AGA_exponent: negative argument: %lf");
}

TEST(DomainGuardsUnset, EventsWithoutHooksShowOnlyInTheValue)
{
    // This test is outside the fixture, so it clears the hooks itself and does not rely on which
    // test ran before.
    AGA_set_domain_printer(nullptr);
    AGA_set_domain_handler(nullptr);
    EXPECT_EQ(AGA_sqrt(-4.0), 0.0);
    EXPECT_EQ(AGA_acos(2.0), 0.0);
}

void expect_interval(const interval& got, double low, double high, const char* name)
{
    EXPECT_DOUBLE_EQ(got.low, low) << name;
    EXPECT_DOUBLE_EQ(got.high, high) << name;
}

TEST(IntervalArithmetic, IntegerPowers)
{
    // An even power of a range holding 0 starts at 0, not at the smaller end's square. The odd
    // power may be wider than the true range: the square [0, 4] times [-2, 1] gives [-8, 4],
    // although no cube there exceeds 1. For a reciprocal the ends change places, so [2, 4] becomes
    // [0.25, 0.5].
    const struct {
        const char* name;
        interval x;
        int n;
        interval expected;
    } cases[] = {
        {"even power of an interval holding 0", {-2.0, 1.0}, 2, {0.0, 4.0}},
        {"odd power encloses with independent factors", {-2.0, 1.0}, 3, {-8.0, 4.0}},
        {"reciprocal", {2.0, 4.0}, -1, {0.25, 0.5}},
        {"power 0", {-3.0, 5.0}, 0, {1.0, 1.0}},
        {"positive cube", {1.0, 2.0}, 3, {1.0, 8.0}},
        {"negative square", {-3.0, -1.0}, 2, {1.0, 9.0}},
    };
    for (const auto& c : cases) expect_interval(AGA_interval_int_power(c.x, c.n), c.expected.low, c.expected.high, c.name);
}

TEST(IntervalArithmetic, BoxLength)
{
    // The shortest length takes 0 for an axis whose range holds 0 and the nearer end otherwise,
    // here 1, 0, 0. The longest takes the farther end of each: 4 + 1 + 1 = 6 under the root.
    expect_interval(AGA_box_length({{1.0, 2.0}, {-1.0, 1.0}, {-1.0, 1.0}}), 1.0, std::sqrt(6.0),
                    "one axis away from 0");
    expect_interval(AGA_box_length({{-1.0, 2.0}, {-1.0, 1.0}, {-3.0, 1.0}}), 0.0, std::sqrt(14.0),
                    "holding the origin");
    // The nearer ends 3 and 4 give 5, and the farther ends give 16 + 25 = 41 under the root.
    expect_interval(AGA_box_length({{3.0, 4.0}, {-5.0, -4.0}, {0.0, 0.0}}), 5.0, std::sqrt(41.0),
                    "two axes away from 0");
}

TEST(IntervalArithmetic, DotProductsOverBoxes)
{
    const box b{{1.0, 2.0}, {-1.0, 3.0}, {0.0, 1.0}};
    const vector v{2.0, -1.0, 0.5};
    // x: [2, 4]; y: [-3, 1]; z: [0, 0.5].
    expect_interval(AGA_vector_dot_box(v, b), -1.0, 5.5, "vector . box");
    expect_interval(AGA_box_dot_vector(b, v), -1.0, 5.5, "box . vector");
    // With two ranges the bounds of each axis come from the four products of their ends. The lower
    // bounds add up to -2 - 2 + 0 = -4 and the upper ones to 2 + 6 + 2 = 10.
    const box q{{-1.0, 1.0}, {2.0, 2.0}, {1.0, 2.0}};
    // x: [-2, 2]; y: [-2, 6]; z: [0, 2].
    expect_interval(AGA_box_dot_box(b, q), -4.0, 10.0, "box . box");
}

TEST(IntervalArithmetic, CrossProductsEncloseEveryPoint)
{
    const box b{{1.0, 2.0}, {-1.0, 3.0}, {0.5, 1.0}};
    const vector v{2.0, -1.0, 0.5};
    const box vb = AGA_vector_cross_box(v, b);
    const box bv = AGA_box_cross_vector(b, v);
    // The slack of 1e-12 lets a point on the boundary pass when rounding puts it just outside.
    const auto inside = [](double c, const interval& i) { return i.low - 1e-12 <= c && c <= i.high + 1e-12; };
    // Each component of the product is linear in x, y and z, so its extremes lie at corners of the
    // box. The samples hold both ends of every axis and so reach them all.
    for (double x : {1.0, 1.5, 2.0}) {
        for (double y : {-1.0, 0.0, 3.0}) {
            for (double z : {0.5, 1.0}) {
                const vector p{x, y, z};
                const vector a = cross(v, p);
                const vector c = cross(p, v);
                EXPECT_TRUE(inside(a.x, vb.x) && inside(a.y, vb.y) && inside(a.z, vb.z));
                EXPECT_TRUE(inside(c.x, bv.x) && inside(c.y, bv.y) && inside(c.z, bv.z));
            }
        }
    }
    // (v x p).x = v.y p.z - v.z p.y = -p.z - 0.5 p.y: [-1 - 1.5, -0.5 + 0.5].
    expect_interval(vb.x, -2.5, 0.0, "v x box, x");
    // Swapping the factors negates the product, so [-2.5, 0] turns into [0, 2.5]. These exact
    // bounds are needed because the sampling above would also accept a box that is far too wide.
    expect_interval(bv.x, 0.0, 2.5, "box x v, x");
}

}  // namespace
