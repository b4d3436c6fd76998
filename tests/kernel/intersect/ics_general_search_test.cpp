// The searches between steps of the general curve/surface method: the
// cubic model of the distance and its inflection, and the test whether a
// touching point may hide two crossings.
#include "kernel/intersect/ics_general.h"

#include "tests/kernel/construct/blended_edge_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(GeneralMethodSearch, InflectionOfTheDistanceModel)
{
    struct cubic_case {
        const char* name;
        double f0, g0, f1, g1;
        bool found;
        double s;
    };
    const cubic_case cases[] = {
        {"both steps on the surface, equal slopes: the middle", 0.0, 0.3, 0.0, 0.3, true, 0.5},
        {"a symmetric dip: a parabola, no inflection", 1e-3, -0.2, 1e-3, 0.2, false, 0.0},
        {"a distance changing linearly: none", 0.1, 0.5, 0.6, 0.5, false, 0.0},
        {"an S-shaped approach: the turning point", 1.0, 0.0, -1.0, 0.0, true, 0.5},
    };
    for (const cubic_case& c : cases) {
        SCOPED_TRACE(c.name);
        const ICS_cubic cubic = ICS__hermite_cubic(c.f0, c.g0, c.f1, c.g1);
        // The model matches the end values and slopes.
        EXPECT_NEAR(cubic.d, c.f0, 1e-15);
        EXPECT_NEAR(cubic.a + cubic.b + cubic.c + cubic.d, c.f1, 1e-15);
        EXPECT_NEAR(cubic.c, c.g0, 1e-15);
        EXPECT_NEAR(3 * cubic.a + 2 * cubic.b + cubic.c, c.g1, 1e-15);
        double s = -1.0;
        EXPECT_EQ(ICS__cubic_inflection(&s, cubic), c.found);
        if (c.found) {
            EXPECT_NEAR(s, c.s, 1e-15);
        }
    }
}

class SearchCallbacks : public DerivedGeometry {};

TEST_F(SearchCallbacks, CachedStepsAnswerWithoutEvaluatingAndStepAIsThenTheMostRecent)
{
    // Two cached steps on a line against no surface at all: asking for
    // either end's parameter must not evaluate anything.
    node* l = line(origin, X);
    ICS_context context{};
    context.tol = 1e-8;
    const auto step_at = [&](double t, double distance, vector gradient) {
        ICS_step s{};
        s.c = at(l, t);
        s.foot.surface = nullptr;
        s.tangent = X;
        s.gradient = gradient;
        s.distance = distance;
        s.cosine = dot(X, gradient);
        return s;
    };
    struct callback_case {
        const char* name;
        int (*callback)(double*, double, void*);
        double t;
        double value;
        double most_recent_t;
        double other_t;
    };
    const double r = std::sqrt(0.5);
    const callback_case cases[] = {
        {"distance at step A", ICS__distance_callback, 0.0, -0.5, 0.0, 2.0},
        {"distance at step B", ICS__distance_callback, 2.0, 0.25, 2.0, 0.0},
        {"slope at step A", ICS__slope_callback, 0.0, r, 0.0, 2.0},
        {"slope at step B", ICS__slope_callback, 2.0, -r, 2.0, 0.0},
    };
    for (const callback_case& c : cases) {
        SCOPED_TRACE(c.name);
        ICS_search search{};
        search.context = &context;
        search.a = step_at(0.0, -0.5, {r, 0, r});
        search.b = step_at(2.0, 0.25, {-r, 0, r});
        search.sign_a = -1;
        search.sign_b = 1;
        double value = NULL_DOUBLE;
        EXPECT_EQ(c.callback(&value, c.t, &search), 0);
        EXPECT_NEAR(value, c.value, 1e-15);
        EXPECT_EQ(search.status, 0);
        EXPECT_EQ(search.b.c.t, c.most_recent_t);
        EXPECT_EQ(search.a.c.t, c.other_t);
    }
}

TEST_F(SearchCallbacks, CandidatesBetweenStepsWhoseCosinesAreNotYetKnown)
{
    // Two steps on a line, both on the surface with equal slopes: the
    // model's inflection is the middle of their interval, whether or not
    // the cosines were worked out before.
    node* l = line(origin, X);
    ICS_context context{};
    context.tol = 1e-8;
    const double r = std::sqrt(0.5);
    struct cosine_case {
        const char* name;
        bool known;
        bool found;
    };
    const cosine_case cases[] = {
        {"cosines known", true, true},
        {"cosines null: taken from tangent and gradient", false, true},
    };
    for (const cosine_case& c : cases) {
        SCOPED_TRACE(c.name);
        ICS_step a{}, b{};
        for (ICS_step* s : {&a, &b}) {
            s->tangent = X;
            s->gradient = {r, 0, r};
            s->distance = 0.0;
            s->cosine = c.known ? r : NULL_DOUBLE;
        }
        a.c = at(l, 1.0);
        b.c = at(l, 3.0);
        int count = -1;
        double parameters[2] = {NULL_DOUBLE, NULL_DOUBLE};
        EXPECT_EQ(ICS__inflection_candidates(&count, parameters, &a, &b, &context, nullptr), c.found);
        ASSERT_EQ(count, 1);
        EXPECT_NEAR(parameters[0], 2.0, 1e-12);
        EXPECT_NEAR(a.cosine, r, 1e-15);
    }
}

class TouchingAlternatives : public DerivedGeometry {};

TEST_F(TouchingAlternatives, ADeepEnoughDipBetweenCloseStepsHidesTwoCrossings)
{
    // A unit circle whose lowest point lies `depth` below the plane z = 0,
    // touching from the front (the plane's normal is +z).
    const double depth = 1e-4;
    node* c = circle({0, 0, 1 - depth}, Y, 1.0, X);
    node* ground = as_node(GDS_create_plane(origin, Z, DS_temporary, null_vector));
    cvec lowest = at(c, pi / 2);
    ASSERT_LE(gap(lowest.pvec, {0, 0, -depth}), 1e-12);
    struct alternatives_case {
        const char* name;
        int kind;
        double distance;
        double length;
        node* curve;
        bool yes;
    };
    const alternatives_case cases[] = {
        {"close steps: the dip may hide two crossings", ICS_touch_front, -depth, 0.01, c, true},
        {"far steps: the dip cannot be told from a touch", ICS_touch_front, -depth, 0.1, c, false},
        {"the distance on the touching side", ICS_touch_front, depth, 0.01, c, false},
        {"no distance at all", ICS_touch_front, 0.0, 0.01, c, false},
    };
    for (const alternatives_case& k : cases) {
        SCOPED_TRACE(k.name);
        svec foot{ground, {0, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
        cvec at_point = lowest;
        EXPECT_EQ(ICS__seek_alternatives(&at_point, &foot, k.kind, k.distance, X, Z, k.length), k.yes);
    }
}

class SearchExtremumOnABlendBoundary : public BlendedEdge {};

TEST_F(SearchExtremumOnABlendBoundary, AStepWithinTheToleranceIsItsOwnFoot)
{
    // A blend of the ground z = 0 and the unit cylinder about z, of radius
    // 0.25: its boundary on the cylinder's side has the ground as support,
    // so its field along a level line y = c is least at x = 0. The line
    // passes just outside the boundary, within the method's tolerance.
    const double r = 0.25, tol = 1e-3, c = 1.0 + r + 0.4 * tol;
    node* ground = plane(origin, Z);
    node* wall = cylinder(origin, Z, 1.0);
    node* spine = circle({0, 0, r}, Z, 1.0 + r, X);
    node* blend = as_node(GDS_create_blended_edge(side(ground, r), side(wall, r), spine, '_', nullptr, nullptr, '+',
                                                  DS_temporary));
    node* bound = as_node(GDS_create_blend_bound(blend, 1, '+', DS_temporary));
    node* l = line({-1, c, 0.1}, X);
    ICS_context context{};
    context.piece = bound;
    context.piece_type = BLEND_BOUND_nt;
    context.surface = bound;
    context.surface_type = BLEND_BOUND_nt;
    context.tol = tol;
    context.curve_parameter_scale = 1.0;
    context.curve_sense = '+';
    context.start = at(l, 0.0);
    context.end = at(l, 2.0);

    ICS_step a{}, b{}, found{};
    ICS_step_class code = ICS_unclassified;
    int status = -1;
    bool sought = false;
    RUN_FAILING_ON_RAISE(
        [&] {
            ASSERT_TRUE(ICS__step_at(&a, 0.0, &context));
            ASSERT_TRUE(ICS__step_at(&b, 2.0, &context));
            ASSERT_EQ(ICS__measure_step(&a, &context, true), 1);
            ASSERT_EQ(ICS__measure_step(&b, &context, true), 1);
            sought = ICS__seek_extremum(&status, &found, &code, &a, &b, &context);
        },
        BLEND_ROUTINES);
    // Both ends lie well outside the boundary, on one side.
    ASSERT_GT(a.distance * b.distance, 0.0);
    ASSERT_GT(std::fabs(a.distance), 10 * tol);
    ASSERT_TRUE(sought);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(found.c.pvec.x, 0.0, 1e-3);
    ASSERT_NE(found.distance, NULL_DOUBLE);
    ASSERT_LE(std::fabs(found.distance), tol);
    ASSERT_GT(std::fabs(found.distance), 0.1 * tol);
    // The foot is the step's own point on the boundary, without parameters.
    EXPECT_EQ(found.foot.surface, bound);
    EXPECT_EQ(found.foot.pvec.x, found.c.pvec.x);
    EXPECT_EQ(found.foot.pvec.y, found.c.pvec.y);
    EXPECT_EQ(found.foot.pvec.z, found.c.pvec.z);
    EXPECT_EQ(found.foot.u, NULL_DOUBLE);
    EXPECT_EQ(found.foot.v, NULL_DOUBLE);
}

}  // namespace
