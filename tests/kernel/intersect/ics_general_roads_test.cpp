// The general curve/surface method on analytic surfaces and blends: its
// agreement with the closed forms, lines along axes of symmetry, apexes,
// touching points, dips between steps, coincidence, the blend roads and
// the bookkeeping of the temporary frame.
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ics_general.h"
#include "kernel/intersect/ics_results.h"

#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/blended_edge_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

class GeneralMethod : public BlendedEdge {
protected:
    struct piece {
        cvec start, end;
    };
    static piece piece_of(node* curve, double a, double b) { return {at(curve, a), at(curve, b)}; }

    static node* plane(vector p, vector n)
    {
        return as_node(GDS_create_plane(p, MAT_normalise(n), DS_temporary, null_vector));
    }
    static node* sphere(vector c, double r)
    {
        return as_node(GDS_create_sphere(c, r, '+', DS_temporary, null_vector, null_vector));
    }
    // A cone with its apex at `apex`, opening along +axis with the half
    // angle whose sine and cosine are given.
    static node* cone(vector apex, vector axis, double sine, double cosine)
    {
        const vector a = MAT_normalise(axis);
        const double radius = 1.0;
        const vector p = apex + (radius * cosine / sine) * a;
        return as_node(GDS_create_cone(p, a, radius, sine, cosine, '+', DS_temporary, null_vector));
    }
    static node* torus(vector c, vector axis, double major, double minor)
    {
        return as_node(GDS_create_torus(c, MAT_normalise(axis), major, minor, '+', DS_temporary, null_vector));
    }
    // The unit sphere about the origin as the semicircle from (0, 0, -1)
    // through (1, 0, 0) to (0, 0, 1) spun about z, its sense set so that it
    // faces outwards.
    static node* spun_sphere()
    {
        node* profile = circle(origin, {0, -1, 0}, 1.0, X);
        SPUN_SURF_s* spun = GDS_create_spun_surf(profile, origin, Z, -pi / 2, pi / 2, X, '+', DS_temporary);
        svec equator{};
        vector normal{};
        EXPECT_TRUE(COI_pvec_surface(&equator, X, as_node(spun)));
        EXPECT_EQ(QSU_normal(&normal, &equator, true), 0);
        if (dot(normal, X) < 0.0) spun->sense = '-';
        return as_node(spun);
    }

    static int general(ICS_results* first, piece& p, node* surface, int extend = 2)
    {
        return ICS_general(first, &p.start, &p.end, surface, null_box, extend, null_interval, null_interval, 1);
    }
    static int closed_form(ICS_results* first, piece& p, node* surface)
    {
        return ICS_intersect(first, &p.start, &p.end, surface, null_box, 0, 2, nullptr, nullptr, 1, nullptr);
    }

    static std::vector<ICS_results> items(const ICS_results& first)
    {
        std::vector<ICS_results> all;
        for (const ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next) all.push_back(*r);
        return all;
    }
    // x = t, z = 0.01 - 0.25 (t - 0.5)^2: an arch rising from below the
    // plane z = 0, on it at t = 0.3 and 0.7, above it between.
    static node* arch_over_the_ground()
    {
        const double h = 0.01;
        const vector p0{0, 0, h - 0.0625}, p1{0.5, 0, 2 * h + 0.0625 - h}, p2{1, 0, h - 0.0625};
        const vector q1 = (1.0 / 3.0) * (p0 + 2.0 * p1), q2 = (1.0 / 3.0) * (2.0 * p1 + p2);
        return b_curve(3, {p0.x, p0.y, p0.z, q1.x, q1.y, q1.z, q2.x, q2.y, q2.z, p2.x, p2.y, p2.z});
    }

    // Hands the step callback of a piece of the arch over the ground from
    // the first of `steps` to the last the arch's points there, one by one
    // as a march would, each with its unit tangent: the results, ordered,
    // with the callback's last answer and the writer's code.
    static std::vector<ICS_results> march_over_the_ground(const std::vector<double>& steps, int* answer, int* code)
    {
        node* curve = arch_over_the_ground();
        cvec start = at(curve, steps.front()), end = at(curve, steps.back());
        ICS_results first{};
        ICS_context context;
        ICS__build_context(&context, &first, &start, &end, plane(origin, Z), null_box, 2);
        ICS__reset_march(&context, &start, &end);
        EXPECT_EQ(raised_by([&] { *answer = feed_steps(&context, curve, steps); }), "");
        ICS__release_context(&context);
        *code = context.writer.code;
        return ordered(first);
    }

    static int feed_steps(ICS_context* context, node* curve, const std::vector<double>& steps)
    {
        int answer = -1;
        for (size_t i = 0; i < steps.size(); ++i) {
            cvec c{};
            vector d[2] = {};
            EXPECT_LT(QCU_cvec_at_parm(&c, d, 1, steps[i], curve), 3);
            MAR_step step{};
            step.cvec = &c;
            step.index = static_cast<int>(i);
            step.tangent = MAT_normalise(d[1]);
            MAR_step* ring[] = {&step};
            MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 0};
            answer = ICS__step_external(&controls, ring, context);
        }
        return answer;
    }

    // Items ordered along the line or curve by their points' parameters.
    static std::vector<ICS_results> ordered(const ICS_results& first)
    {
        std::vector<ICS_results> all = items(first);
        for (ICS_results& r : all) QCU_parameterise_cvec(r.cvec, 1);
        std::sort(all.begin(), all.end(), [](const ICS_results& a, const ICS_results& b) { return a.cvec->t < b.cvec->t; });
        return all;
    }
    // Blocks a list holds in the frame: each item's cvec and svec, and every
    // item after the caller's first.
    static int blocks_of(const ICS_results& first)
    {
        int n = 0;
        for (const ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next) {
            n += 2 + (r != &first ? 1 : 0);
            for (const ICS_results* a = r->alternatives; a != nullptr; a = a->next) n += 3;
        }
        return n;
    }
};

TEST_F(GeneralMethod, AgreesWithTheClosedForms)
{
    struct agreement_case {
        const char* name;
        node* curve;
        double t0, t1;
        node* surface;
        int expected_count;
    };
    const agreement_case cases[] = {
        {"a line across a plane", line({0, 0, -1}, {1, 1, 2}), 0.0, 3.0, plane({0, 0, 0.2}, Z), 1},
        {"a line through a sphere's centre", line({-2, 0, 0}, X), 0.0, 4.0, sphere(origin, 1.0), 2},
        {"a circle crossing a plane", circle(origin, Y, 1.0, X), 0.1, 6.0, plane({0, 0, 0.3}, Z), 2},
        {"a line crossing a torus four times", line({-3, 0, 0.1}, X), 0.0, 6.0, torus(origin, Z, 2.0, 0.5), 4},
        {"a whole circle starting on a plane it crosses", circle(origin, Y, 1.0, X), 0.0, 2 * pi, plane(origin, Z), 2},
    };
    for (const agreement_case& c : cases) {
        SCOPED_TRACE(c.name);
        piece p = piece_of(c.curve, c.t0, c.t1);
        ICS_results expected{}, got{};
        int expected_code = -1, code = -1;
        ASSERT_EQ(raised_by([&] { expected_code = closed_form(&expected, p, c.surface); }), "");
        ASSERT_EQ(raised_by([&] { code = general(&got, p, c.surface); }), "");
        EXPECT_EQ(expected_code, ICS_intersections);
        EXPECT_EQ(code, expected_code);
        const std::vector<ICS_results> want = items(expected), have = items(got);
        EXPECT_EQ(static_cast<int>(want.size()), c.expected_count);
        ASSERT_EQ(have.size(), want.size());
        // Each closed-form hit has its match (a ring's seam may carry either
        // end parameter).
        for (size_t i = 0; i < want.size(); ++i) {
            const auto match = std::min_element(have.begin(), have.end(), [&](const ICS_results& a, const ICS_results& b) {
                return gap(a.cvec->pvec, want[i].cvec->pvec) < gap(b.cvec->pvec, want[i].cvec->pvec);
            });
            EXPECT_LE(gap(match->cvec->pvec, want[i].cvec->pvec), RES_linear()) << "hit " << i;
            EXPECT_EQ(match->kind, want[i].kind) << "hit " << i;
            ASSERT_NE(match->svec, nullptr);
            EXPECT_EQ(match->svec->surface, c.surface);
        }
    }
}

TEST_F(GeneralMethod, LinesAlongAnAxisOfSymmetry)
{
    struct pole {
        vector point;
        int kind;
    };
    struct axis_case {
        const char* name;
        node* surface;
        std::vector<pole> poles;
    };
    const double s45 = std::sqrt(0.5);
    const axis_case cases[] = {
        {"a cone: its apex", cone(origin, Z, s45, s45), {{origin, -1}}},
        {"a cylinder: nothing", as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, null_vector)), {}},
        // The poles of a spun surface are smooth points where the profile
        // meets the axis, not singular points.
        {"a spun semicircle: both poles",
         spun_sphere(),
         {{{0, 0, -1}, ICS_front_to_back}, {{0, 0, 1}, ICS_back_to_front}}},
    };
    for (const axis_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.surface, nullptr);
        node* l = line({0, 0, -2}, Z);
        piece p = piece_of(l, 0.0, 4.5);
        ICS_results first{};
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = general(&first, p, c.surface); }), "");
        const std::vector<ICS_results> got = items(first);
        EXPECT_EQ(code, c.poles.empty() ? ICS_nointersection : ICS_intersections);
        ASSERT_EQ(got.size(), c.poles.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_LE(gap(got[i].cvec->pvec, c.poles[i].point), RES_linear()) << "pole " << i;
            EXPECT_EQ(got[i].flags, ICS_flag_singular) << "pole " << i;
            if (c.poles[i].kind >= 0) {
                EXPECT_EQ(got[i].kind, c.poles[i].kind) << "pole " << i;
            }
        }
    }
}

TEST_F(GeneralMethod, ALineThroughAConeApexMeetsItThereOnly)
{
    const double s45 = std::sqrt(0.5);
    node* surface = cone(origin, Z, s45, s45);
    // Steeper than the cone's generators below and above: only the apex.
    node* l = line({-2, 0, -0.4}, {1, 0, 0.2});
    piece p = piece_of(l, 0.0, 4.0 * std::sqrt(1.04));
    ICS_results first{};
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = general(&first, p, surface); }), "");
    EXPECT_EQ(code, ICS_intersections);
    const std::vector<ICS_results> got = items(first);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_LE(gap(got[0].cvec->pvec, origin), 1e-6);
    EXPECT_EQ(got[0].flags & ICS_flag_singular, ICS_flag_singular);
}

TEST_F(GeneralMethod, TouchingPointsAndHiddenCrossings)
{
    {
        SCOPED_TRACE("a circle tangent to a plane: one touching point, no alternatives");
        // z = 1 - sin t: the circle touches z = 0 at t = pi / 2.
        node* c = circle({0, 0, 1}, Y, 1.0, X);
        piece p = piece_of(c, 0.3, 3.0);
        ICS_results first{};
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = general(&first, p, plane(origin, Z)); }), "");
        EXPECT_EQ(code, ICS_intersections);
        const std::vector<ICS_results> got = items(first);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0].kind == ICS_touch_front || got[0].kind == ICS_touch_back) << got[0].kind;
        EXPECT_EQ(got[0].alternatives, nullptr);
        EXPECT_LE(gap(got[0].cvec->pvec, origin), 1e-3);
    }
    {
        SCOPED_TRACE("a line tangent to a sphere: one touching point from the front");
        node* l = line({-2, 1, 0}, X);
        piece p = piece_of(l, 0.0, 4.0);
        ICS_results first{};
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = general(&first, p, sphere(origin, 1.0)); }), "");
        EXPECT_EQ(code, ICS_intersections);
        const std::vector<ICS_results> got = items(first);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].kind, ICS_touch_front);
        EXPECT_LE(gap(got[0].cvec->pvec, {0, 1, 0}), 1e-3);
    }
    {
        SCOPED_TRACE("a cubic dipping 1e-5 below a plane over 1e-3: two crossings through the extremum");
        // The parabola z = 40 (x - 0.5)^2 - 1e-5 as a cubic: below z = 0
        // for |x - 0.5| < 5e-4 only.
        const double h = 1e-5;
        const vector p0{0, 0, 10 - h}, p1{0.5, 0, -10 - h}, p2{1, 0, 10 - h};
        const vector q1 = (1.0 / 3.0) * (p0 + 2.0 * p1), q2 = (1.0 / 3.0) * (2.0 * p1 + p2);
        node* dip = b_curve(3, {p0.x, p0.y, p0.z, q1.x, q1.y, q1.z, q2.x, q2.y, q2.z, p2.x, p2.y, p2.z});
        piece p = piece_of(dip, 0.0, 1.0);
        ICS_results first{};
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = general(&first, p, plane(origin, Z)); }), "");
        EXPECT_EQ(code, ICS_intersections);
        const std::vector<ICS_results> got = ordered(first);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].kind, ICS_front_to_back);
        EXPECT_EQ(got[1].kind, ICS_back_to_front);
        const double half_width = std::sqrt(h / 40.0);
        EXPECT_NEAR(got[0].cvec->pvec.x, 0.5 - half_width, 1e-6);
        EXPECT_NEAR(got[1].cvec->pvec.x, 0.5 + half_width, 1e-6);
        for (const ICS_results& r : got) EXPECT_LE(std::fabs(r.cvec->pvec.z), RES_linear());
    }
}

// A crossing where the curve is tangent to the surface (an inflection):
// the distance along the curve is cubic there, so a point where it is
// merely small may lie far from the crossing; the root is located along the
// curve until the distance there vanishes.
TEST_F(GeneralMethod, ACrossingAtAnInflectionIsLocatedAlongTheCurve)
{
    // x = t, z = (t - 0.3)^3 as a cubic Bezier curve over [0, 1].
    node* inflecting = b_curve(3, {0, 0, -0.027, 1.0 / 3.0, 0, 0.063, 2.0 / 3.0, 0, -0.147, 1, 0, 0.343});
    piece p = piece_of(inflecting, 0.0, 1.0);
    ICS_results first{};
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = general(&first, p, plane(origin, Z)); }), "");
    EXPECT_EQ(code, ICS_intersections);
    const std::vector<ICS_results> got = items(first);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, ICS_back_to_front);
    EXPECT_NEAR(got[0].cvec->pvec.x, 0.3, 1e-5);
}

// Steps handed to the step callback one by one: an arch rising from below
// a plane, through it, over it and back down. Two steps land on the plane
// at its two crossings and make a run; the extremum between them lies
// above the plane, so the first crossing is sought from the step before the
// run to the extremum, which then takes that step's place, and the second
// from the extremum to the first step after the run: each crossing once.
TEST_F(GeneralMethod, AnExtremumInsideARunIsSoughtFromTheStepBeforeIt)
{
    // Below, on the plane (within the tolerance, just below it), on it, and
    // below again at the end.
    int answer = -1, code = -1;
    const std::vector<ICS_results> got = march_over_the_ground({0.1, 0.3 - 5e-8, 0.7, 0.9}, &answer, &code);
    EXPECT_EQ(answer, MAR_stop) << "the end of the piece";
    EXPECT_EQ(code, ICS_intersections);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, ICS_back_to_front);
    EXPECT_EQ(got[1].kind, ICS_front_to_back);
    EXPECT_NEAR(got[0].cvec->pvec.x, 0.3, 1e-6);
    EXPECT_NEAR(got[1].cvec->pvec.x, 0.7, 1e-6);
}

// The same arch from its first crossing: the piece starts on the plane, so
// the run begins at the first step, and the extremum inside it is sought
// from the piece's start. The start is met once, rising to the front, and
// the stretch from the extremum to the step after the run, which no longer
// starts the piece, gives the second crossing.
TEST_F(GeneralMethod, AnExtremumInsideARunBegunAtTheStartIsSoughtFromTheStart)
{
    // On the plane at the start and at the second crossing, below at the
    // end.
    int answer = -1, code = -1;
    const std::vector<ICS_results> got = march_over_the_ground({0.3, 0.7, 0.9}, &answer, &code);
    EXPECT_EQ(answer, MAR_stop) << "the end of the piece";
    EXPECT_EQ(code, ICS_intersections);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, ICS_start_to_front);
    EXPECT_EQ(got[1].kind, ICS_front_to_back);
    EXPECT_NEAR(got[0].cvec->pvec.x, 0.3, 1e-6);
    EXPECT_NEAR(got[1].cvec->pvec.x, 0.7, 1e-6);
}

TEST_F(GeneralMethod, ACurveLyingInTheSurfaceIsACoincidence)
{
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, null_vector));
    struct coincidence_case {
        const char* name;
        node* curve;
        double t0, t1;
    };
    const coincidence_case cases[] = {
        {"a whole parallel circle", circle({0, 0, 0.5}, Z, 1.0, X), 0.0, 2 * pi},
        {"an arc of one", circle({0, 0, -0.5}, Z, 1.0, X), 0.5, 2.0},
        {"a ruling line", line({1, 0, 0}, Z), -1.0, 1.0},
    };
    for (const coincidence_case& c : cases) {
        SCOPED_TRACE(c.name);
        piece p = piece_of(c.curve, c.t0, c.t1);
        ICS_results first{};
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = general(&first, p, cylinder); }), "");
        EXPECT_EQ(code, ICS_coincidence);
        EXPECT_EQ(first.cvec, nullptr);
    }
}

TEST_F(GeneralMethod, TheFrameHoldsOnlyTheResults)
{
    struct frame_case {
        const char* name;
        node* curve;
        node* surface;
    };
    const frame_case cases[] = {
        {"marched against a sphere", line({-2, 0.1, 0}, X), sphere(origin, 1.0)},
        {"along an axis", line({0, 0, -2}, Z), spun_sphere()},
        {"a B-curve dipping through a plane", b_curve(3, {0, 0, 1, 0.3, 0, -1, 0.6, 0, -1, 1, 0, 1}),
         plane(origin, Z)},
    };
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.name);
        int held = -1, left = -1;
        ASSERT_EQ(raised_by([&] {
                      left = left_behind([&] {
                          piece p = piece_of(c.curve, 0.0, DS_node_type(c.curve) == LINE_nt ? 4.0 : 1.0);
                          ICS_results first{};
                          general(&first, p, c.surface);
                          held = blocks_of(first);
                          return std::vector<node*>{};
                      });
                  }),
                  "");
        EXPECT_GT(held, 0);
        EXPECT_EQ(left, held);
    }
}

TEST_F(GeneralMethod, TheRunningDistanceIsTheTolerance)
{
    // A B-curve against a sphere has no closed form: the general road.
    node* curve = b_curve(3, {-2, 0, 0.1, -1, 0.2, 0.2, 1, -0.2, 0.1, 2, 0, 0.2});
    piece p = piece_of(curve, 0.0, 1.0);
    double distance = 7.0;
    ICS_results first{};
    int code = -1;
    ASSERT_EQ(raised_by([&] {
                  code = ICS_intersect(&first, &p.start, &p.end, sphere(origin, 1.0), null_box, 0, 2, nullptr, nullptr,
                                       1, &distance);
              }),
              "");
    EXPECT_EQ(code, ICS_intersections);
    EXPECT_EQ(items(first).size(), 2u);
    EXPECT_EQ(distance, RES_linear());
}

}  // namespace

namespace {

class GeneralMethodBlends : public GeneralMethod {
protected:
    // A rolling-ball blend of radius r along the given spine between two
    // supports.
    static node* blend_on(node* first, node* second, node* spine, double r)
    {
        return as_node(GDS_create_blended_edge(side(first, r), side(second, r), spine, '_', nullptr, nullptr, '+',
                                               DS_temporary));
    }
    static double distance_to_line(vector p, vector root, vector direction)
    {
        const vector d = MAT_normalise(direction);
        const vector w = p - root;
        return length(w - dot(w, d) * d);
    }
};

TEST_F(GeneralMethodBlends, ACurveCrossingABlendOnceIsRefinedOnALocalSurface)
{
    const double r = 0.25, R = 1.0;
    const double s45 = std::sqrt(0.5);
    struct blend_case {
        const char* name;
        node* blend;
        vector spine_point;    // where the line ends, on the spine
        vector from;           // where it starts, outside the pipe
        bool circular;
    };
    node* ground = plane(origin, Z);
    const blend_case cases[] = {
        {"a straight blend: a cylinder stands for it",
         blend_on(ground, plane(origin, Y), line({0, r, r}, X), r),
         {0, r, r},
         {0, r - 2 * r * s45, r - 2 * r * s45},
         false},
        {"a circular spine: a torus of the spine's radius stands for it",
         blend_on(ground, cylinder(origin, Z, R), circle({0, 0, r}, Z, R + r, X), r),
         {R + r, 0, r},
         {R + r - 2 * r * s45, 0, r - 2 * r * s45},
         true},
    };
    for (const blend_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.blend, nullptr);
        node* l = line(c.from, c.spine_point - c.from);
        piece p = piece_of(l, 0.0, length(c.spine_point - c.from));
        double distance = NULL_DOUBLE;
        ICS_results first{};
        int code = -1;
        RUN_FAILING_ON_RAISE(
            [&] {
                code = ICS_intersect(&first, &p.start, &p.end, c.blend, null_box, 0, 2, nullptr, nullptr, 1, &distance);
            },
            BLEND_ROUTINES);
        EXPECT_EQ(code, ICS_intersections);
        const std::vector<ICS_results> got = items(first);
        ASSERT_EQ(got.size(), 1u);
        // The hit lies on the pipe round the spine, a radius from it.
        const vector hit = got[0].cvec->pvec;
        const double from_spine = c.circular ? std::hypot(std::hypot(hit.x, hit.y) - (R + r), hit.z - r)
                                             : distance_to_line(hit, {0, r, r}, X);
        EXPECT_NEAR(from_spine, r, 1e-6);
        EXPECT_EQ(got[0].svec->surface, c.blend);
        EXPECT_GE(distance, RES_linear());
    }
}

}  // namespace

namespace {

TEST_F(GeneralMethodBlends, TheConeRuleOfABlendBoundaryTakesALinePointAsItsFoot)
{
    // A blend of a plane and a cone; its boundary on the plane's side has
    // the cone as the other support. A line point has no foot found on the
    // cone: the point itself is the foot. On the cone's axis the normal
    // comes from the line's tangent (unit(unit(t x axis) x t)), the centre lies
    // the support's radius along it, and the value is that centre's
    // distance from the plane less the plane side's radius, with no
    // gradient; off the axis the boundary's own distance answers.
    const double s45 = std::sqrt(0.5), r = 0.5;
    node* ground = plane({0, 0, -1}, Z);
    node* support = cone(origin, Z, s45, s45);
    node* spine = circle({0, 0, -0.5}, Z, 1.0, X);
    node* blend = blend_on(ground, support, spine, r);
    node* bound = as_node(GDS_create_blend_bound(blend, 0, '+', DS_temporary));
    node* l = line({-1, 0, 2}, X);
    struct cone_rule_case {
        const char* name;
        double at;
        bool on_axis;
    };
    const cone_rule_case cases[] = {
        {"a line point on the cone's axis", 1.0, true},
        {"a line point off the cone's axis", 0.5, false},
    };
    for (const cone_rule_case& c : cases) {
        SCOPED_TRACE(c.name);
        cvec point = at(l, c.at);
        double value = NULL_DOUBLE, expected = NULL_DOUBLE;
        vector gradient{}, expected_gradient{};
        svec foot{};
        int answer = -1, expected_answer = -1;
        char exact = 0;
        RUN_FAILING_ON_RAISE(
            [&] {
                if (c.on_axis) {
                    // The tangent X and the axis Z give the normal Z.
                    const vector normal = MAT_normalise(cross(MAT_normalise(cross(X, Z)), X));
                    const auto* edge = reinterpret_cast<const BLENDED_EDGE_s*>(blend);
                    expected_answer = QSU_blend_underlying_distance(&exact, &expected, nullptr, nullptr, blend, 0,
                                                                    point.pvec + edge->range[1] * normal, 0,
                                                                    NULL_DOUBLE);
                    if (expected_answer == 0 || expected_answer == 1) {
                        expected -= edge->range[0];
                        expected_answer = 2;
                    } else {
                        expected_answer = 1;
                    }
                } else {
                    expected_answer = QSU_distance(&exact, &expected, &expected_gradient, nullptr, bound,
                                                   point.pvec, 1, NULL_DOUBLE);
                    expected_answer = expected_answer == 1 || expected_answer == 2 ? 3
                                      : expected_answer == 0                     ? 2
                                                                                 : 1;
                }
                answer = ICS__blend_bound_distance(&foot, &value, &gradient, bound, &point, true);
            },
            BLEND_ROUTINES);
        EXPECT_EQ(answer, expected_answer);
        if (answer != 1) {
            EXPECT_NEAR(value, expected, 1e-12);
        }
        if (answer == 3) {
            EXPECT_LE(gap(foot.pvec, point.pvec - value * MAT_normalise(gradient)), 1e-12);
        }
    }
}

}  // namespace
