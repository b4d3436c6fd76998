// The closed forms of the curve/surface intersector: lines, circles and
// ellipses against planes and cylinders, lines against spheres, cones and
// tori. Each row gives the hits in the order the case appends them, with
// their kinds, flags and whether the curve parameter is set.
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ics_results.h"

#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using closed_form = ICS_intersect_t (*)(ICS_results*, cvec*, cvec*, node*);

// One entry of the result list as a row expects it. When has_parameter is false, the hit's t must
// still be NULL_DOUBLE, so a form that began to fill it in would fail the row.
struct expected_hit {
    vector point;
    int kind;
    int flags;
    bool has_parameter;
};

// The curve and surface are held as functions, so their nodes are built only when check runs the
// row, under that row's trace. An empty hit list goes with the codes for no intersection and for
// coincidence.
struct closed_form_case {
    const char* name;
    std::function<node*()> curve;
    std::function<node*()> surface;
    closed_form intersect;
    int code;
    std::vector<expected_hit> hits;
};

// The half chord of a circle of radius 2 at distance 1 from its centre, sqrt(4 - 1). It is also
// the height at which the torus with R = 1 and r = 2 meets its axis.
const double s3 = std::sqrt(3.0);
const double r45 = std::sqrt(0.5);

class ClosedForms : public DerivedGeometry {
protected:
    // The sense is written into the node afterwards, since the create call is given none.
    // Reversing it swaps front and back, and with them the expected kinds.
    static node* plane(vector p, vector n, char sense = '+')
    {
        PLANE_s* s = GDS_create_plane(p, MAT_normalise(n), DS_temporary, null_vector);
        s->sense = sense;
        return as_node(s);
    }
    static node* cylinder(double radius, char sense = '+')
    {
        return as_node(GDS_create_cylinder(origin, Z, radius, sense, DS_temporary, null_vector));
    }
    static node* sphere(double radius, char sense = '+')
    {
        return as_node(GDS_create_sphere(origin, radius, sense, DS_temporary, null_vector, null_vector));
    }
    static node* torus(double major, double minor)
    {
        return as_node(GDS_create_torus(origin, Z, major, minor, '+', DS_temporary, null_vector));
    }
    // Sine and cosine of the half angle are equal, so the radius grows by 1 for each unit of z.
    // From radius 1 at z = 0 this puts the apex at (0, 0, -1).
    static node* cone_45()
    {
        return as_node(GDS_create_cone(origin, Z, 1.0, r45, r45, '+', DS_temporary, null_vector));
    }

    // Builds the row's nodes, runs its closed form on the curve and compares code, number of hits
    // and each hit in list order. A form that returned the right hits in another order would fail.
    static void check(const closed_form_case& c)
    {
        SCOPED_TRACE(c.name);
        node* curve = c.curve();
        node* surface = c.surface();
        cvec start{}, end{};
        (void)CNS_bound_whole_curve(&start, &end, curve);
        // A line has no natural ends, so it gets the piece from -10 to 10 in place of the bounds
        // found above. From a root at x = -5 that covers x from -15 to 5, enough for the hits in
        // the tables. Circles and ellipses keep their whole length.
        if (DS_node_type(curve) == LINE_nt) start = at(curve, -10), end = at(curve, 10);
        ICS_results first{};
        ASSERT_EQ(c.intersect(&first, &start, &end, surface), c.code);
        std::vector<const ICS_results*> got;
        // The first item is a local variable, so its address is never null. Without the test on
        // the code, a row with no intersection would count one hit that was not written.
        for (const ICS_results* r = &first; c.code == ICS_intersections && r != nullptr; r = r->next) got.push_back(r);
        // An assertion rather than an expectation, because the loop below indexes the expected
        // hits by the position in the list found.
        ASSERT_EQ(got.size(), c.hits.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("hit " + std::to_string(i));
            EXPECT_LT(gap(got[i]->cvec->pvec, c.hits[i].point), 1e-9);
            EXPECT_EQ(got[i]->kind, c.hits[i].kind);
            EXPECT_EQ(got[i]->flags, c.hits[i].flags);
            EXPECT_EQ(got[i]->cvec->t != NULL_DOUBLE, c.hits[i].has_parameter);
            // The closed forms name the surface in the svec but leave its u unset, so a caller
            // that needs surface parameters has to find them from the point.
            EXPECT_EQ(got[i]->svec->u, NULL_DOUBLE);
            EXPECT_EQ(got[i]->svec->surface, surface);
        }
    }
};

TEST_F(ClosedForms, CurvesAgainstPlanes)
{
    // Kinds follow the direction of travel. The circle about Y with x axis X runs as (2 cos t, 0,
    // -2 sin t): at (s3, 0, 1) it is moving down through z = 1, front to back, and at (-s3, 0, 1)
    // it is moving up again. The line in the first row also moves up, but the '-' sense puts the
    // front below the plane. The resting ellipse has its major radius 2 along z about a centre at
    // z = 1, so its lowest point is at z = -1.
    const closed_form_case cases[] = {
        {"line along the normal of a plane of the other sense: front to back, with its parameter",
         [] { return line({0, 0, -1}, Z); }, [] { return plane(origin, Z, '-'); }, ICS__line_plane,
         ICS_intersections, {{origin, ICS_front_to_back, 0, true}}},
        {"line parallel to the plane: nothing", [] { return line({0, 0, 1}, X); }, [] { return plane(origin, Z); },
         ICS__line_plane, ICS_nointersection, {}},
        {"circle of radius 2 in y = 0 cut by z = 1: two hits, null parameters",
         [] { return circle(origin, Y, 2, X); }, [] { return plane({0, 0, 1}, Z); }, ICS__circle_plane,
         ICS_intersections, {{{s3, 0, 1}, ICS_front_to_back, 0, false}, {{-s3, 0, 1}, ICS_back_to_front, 0, false}}},
        {"circle resting on the plane from above: touches from the front",
         [] { return circle({0, 0, 2}, Y, 2, X); }, [] { return plane(origin, Z); }, ICS__circle_plane,
         ICS_intersections, {{origin, ICS_touch_front, 0, false}}},
        {"circle out of reach: nothing", [] { return circle({0, 0, 3}, Y, 2, X); }, [] { return plane(origin, Z); },
         ICS__circle_plane, ICS_nointersection, {}},
        {"ellipse whose lowest point rests on the plane: touches from the front",
         [] { return ellipse({0, 0, 1}, Y, 2, Z, 1); }, [] { return plane({0, 0, -1}, Z); }, ICS__ellipse_plane,
         ICS_intersections, {{{0, 0, -1}, ICS_touch_front, 0, false}}},
        {"ellipse lying in the plane: coincidence, nothing written", [] { return ellipse(origin, Z, 2, X, 1); },
         [] { return plane(origin, Z); }, ICS__ellipse_plane, ICS_coincidence, {}},
    };
    for (const closed_form_case& c : cases) check(c);
}

TEST_F(ClosedForms, EllipseCrossingAtParameterZeroGetsExactlyZero)
{
    node* e = ellipse(origin, Z, 2, X, 1);
    // The plane is x + y = 2. On the ellipse (2 cos t, sin t) it gives t = 0 and t = 2 atan(1/2),
    // about 0.927, which is the point (1.2, 0.8). One crossing therefore falls exactly on the seam
    // of the parameter range.
    node* p = plane({2, 0, 0}, {1, 1, 0});
    cvec start{}, end{};
    (void)CNS_bound_whole_curve(&start, &end, e);
    ICS_results first{};
    ASSERT_EQ(ICS__ellipse_plane(&first, &start, &end, p), ICS_intersections);
    ASSERT_NE(first.next, nullptr);
    const double a = first.cvec->t, b = first.next->cvec->t;
    // The comparison is exact on purpose, and either hit may be the one at zero because the order
    // is not part of this test.
    EXPECT_TRUE(a == 0.0 || b == 0.0) << a << " " << b;
    for (double t : {a, b}) {
        EXPECT_GE(t, 0.0);
        // An angle computed a rounding error below zero and brought into range would come out
        // close to a full turn. Ending the allowed range 1e-3 early catches that.
        EXPECT_LT(t, two_pi - 1e-3);
        EXPECT_LT(gap(point_of(e, t), t == a ? first.cvec->pvec : first.next->cvec->pvec), 1e-9);
    }
}

TEST_F(ClosedForms, CurvesAgainstCylinders)
{
    // The offset row is placed in units of the linear resolution: a parallel line at exactly the
    // radius is a coincidence, while one twice the resolution outside it must count as a miss.
    const double L = RES_linear();
    // The tangent circle lies in the plane y = 1, which touches the cylinder along the generator
    // through (0, 1, 0). Its centre is one radius from that generator, so it touches there and is
    // outside the cylinder elsewhere. This is a touch from the front, or from the back when the
    // cylinder's sense is '-'.
    const closed_form_case cases[] = {
        {"line across the axis: enters then leaves", [] { return line({-5, 0, 0}, X); }, [] { return cylinder(1); },
         ICS__line_cylinder, ICS_intersections,
         {{{-1, 0, 0}, ICS_front_to_back, 0, false}, {{1, 0, 0}, ICS_back_to_front, 0, false}}},
        {"line across the axis of a cylinder of sense '-'", [] { return line({-5, 0, 0}, X); },
         [] { return cylinder(1, '-'); }, ICS__line_cylinder, ICS_intersections,
         {{{-1, 0, 0}, ICS_back_to_front, 0, false}, {{1, 0, 0}, ICS_front_to_back, 0, false}}},
        {"line tangent to the cylinder: touches from the front", [] { return line({-5, 1, 0}, X); },
         [] { return cylinder(1); }, ICS__line_cylinder, ICS_intersections,
         {{{0, 1, 0}, ICS_touch_front, 0, false}}},
        {"line along the axis at the radius: coincidence", [] { return line({1, 0, 0}, Z); },
         [] { return cylinder(1); }, ICS__line_cylinder, ICS_coincidence, {}},
        {"line along the axis 2e-8 beyond the radius: nothing", [L] { return line({1 + 2 * L, 0, 0}, Z); },
         [] { return cylinder(1); }, ICS__line_cylinder, ICS_nointersection, {}},
        {"circle coaxial inside the cylinder cut by nothing", [] { return circle({0, 0, 0}, Z, 0.5, X); },
         [] { return cylinder(1); }, ICS__circle_cylinder, ICS_nointersection, {}},
        {"circle in the plane tangent along a generator, touching that generator",
         [] { return circle({1, 1, 0}, Y, 1, X); }, [] { return cylinder(1); }, ICS__circle_cylinder,
         ICS_intersections, {{{0, 1, 0}, ICS_touch_front, 0, false}}},
        {"the same circle against a cylinder of sense '-'", [] { return circle({1, 1, 0}, Y, 1, X); },
         [] { return cylinder(1, '-'); }, ICS__circle_cylinder, ICS_intersections,
         {{{0, 1, 0}, ICS_touch_back, 0, false}}},
    };
    for (const closed_form_case& c : cases) check(c);
}

TEST_F(ClosedForms, CircleInAPlaneCuttingTheCylinderCrossesBothGenerators)
{
    // The plane y = 0.5 cuts the unit cylinder about z in the generators
    // x = +-sqrt(0.75); the circle of radius 2 about the axis's foot
    // crosses each twice.
    node* c = circle({0, 0.5, 0}, Y, 2, X);
    cvec start{}, end{};
    (void)CNS_bound_whole_curve(&start, &end, c);
    ICS_results first{};
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = ICS__circle_cylinder(&first, &start, &end, cylinder(1)); },
                         "CNS_projected_curve");
    ASSERT_EQ(code, ICS_intersections);
    std::vector<const ICS_results*> hits;
    for (const ICS_results* r = &first; r != nullptr; r = r->next) hits.push_back(r);
    ASSERT_EQ(hits.size(), 4u);
    // Half a unit from the axis the generators lie at x = +-sqrt(1 - 0.25), and on them the circle
    // of radius 2 is at z = +-sqrt(4 - 0.75). The signs are dropped in the checks below, so the
    // order of the generators is left open.
    const double g = std::sqrt(0.75), b = std::sqrt(4 - 0.75);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("hit " + std::to_string(i));
        const vector p = hits[i]->cvec->pvec;
        EXPECT_NEAR(std::fabs(p.x), g, 1e-9);
        EXPECT_NEAR(std::fabs(p.z), b, 1e-9);
        EXPECT_NEAR(p.y, 0.5, 1e-12);
        // Only the first two hits carry a curve parameter, and the other two keep NULL_DOUBLE.
        // Callers cannot take t as set for every hit of one call.
        EXPECT_EQ(hits[i]->cvec->t != NULL_DOUBLE, i < 2);
        if (i < 2) {
            EXPECT_LT(gap(point_of(c, hits[i]->cvec->t), p), 1e-9);
        }
    }
    // On each generator the circle crosses out of the cylinder and back.
    EXPECT_NE(hits[0]->kind, hits[1]->kind);
    // The kinds alternate through the list, so each hit of the second pair matches the hit in the
    // same place of the first pair.
    EXPECT_EQ(hits[2]->kind, hits[0]->kind);
    EXPECT_EQ(hits[3]->kind, hits[1]->kind);
    for (const ICS_results* h : hits) EXPECT_TRUE(h->kind == ICS_front_to_back || h->kind == ICS_back_to_front);
}

TEST_F(ClosedForms, ConicCasesLeaveOnlyTheirHitsInTheFrame)
{
    struct frame_case {
        const char* name;
        node* conic;
        int left;  // a cvec and an svec per hit, and every item but the first
    };
    // The first result item is the caller's own variable, so n hits leave 2n + (n - 1) nodes: 2
    // for one hit and 8 + 3 = 11 for four. Anything above that is scratch data the form did not
    // give back.
    const frame_case cases[] = {
        {"tangent circle, by the generators: one hit", circle({1, 1, 0}, Y, 1, X), 2},
        {"circle crossing both generators: four hits", circle({0, 0.5, 0}, Y, 2, X), 11},
        {"coaxial circle inside, by the projection: nothing", circle(origin, Z, 0.5, X), 0},
    };
    // Created before the loop, as the conics are in the table, so that neither is counted after
    // the mark nor lost when the frame is cleared.
    node* c1 = cylinder(1);
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.name);
        cvec start{}, end{};
        (void)CNS_bound_whole_curve(&start, &end, c.conic);
        // Taken as late as possible, after the curve has been bounded, so that only what the
        // closed form itself creates is counted.
        node* mark = DS_temp_mark();
        ICS_results first{};
        ICS__circle_cylinder(&first, &start, &end, c1);
        EXPECT_EQ(left_after(mark), c.left);
        DS_temp_clear(mark);
    }
}

TEST_F(ClosedForms, LinesAgainstSpheresConesAndTori)
{
    // The order of hits differs by form: the sphere row lists the exit before the entry, while the
    // cone row and the line across the tube follow the line. With R = 2 and r = 1 the torus comes
    // no nearer to its axis than 1, so a line along the axis misses it. With R = 1 and r = 2 it
    // meets the axis at z = +-sqrt(4 - 1). Such points, like the apex of a cone, carry the
    // singular flag.
    const closed_form_case cases[] = {
        {"line through the centre of a unit sphere: the exit first", [] { return line({-5, 0, 0}, X); },
         [] { return sphere(1); }, ICS__line_sphere, ICS_intersections,
         {{{1, 0, 0}, ICS_back_to_front, 0, false}, {{-1, 0, 0}, ICS_front_to_back, 0, false}}},
        {"line tangent to the sphere: one touching hit", [] { return line({-5, 1, 0}, X); },
         [] { return sphere(1); }, ICS__line_sphere, ICS_intersections, {{{0, 1, 0}, ICS_touch_front, 0, false}}},
        {"line missing the sphere", [] { return line({-5, 2, 0}, X); }, [] { return sphere(1); }, ICS__line_sphere,
         ICS_nointersection, {}},
        {"line up the axis of a cone: its apex, flagged", [] { return line({0, 0, -5}, Z); }, [] { return cone_45(); },
         ICS__line_cone, ICS_intersections, {{{0, 0, -1}, ICS_front_to_back, ICS_flag_singular, false}}},
        {"line across a cone at the height of its radius", [] { return line({-5, 0, 0}, X); },
         [] { return cone_45(); }, ICS__line_cone, ICS_intersections,
         {{{-1, 0, 0}, ICS_front_to_back, 0, false}, {{1, 0, 0}, ICS_back_to_front, 0, false}}},
        {"along the axis of a torus R = 2, r = 1: through the hole", [] { return line({0, 0, -5}, Z); },
         [] { return torus(2, 1); }, ICS__line_torus, ICS_nointersection, {}},
        {"along the axis of a torus R = 1, r = 2: where it meets its axis, flagged",
         [] { return line({0, 0, -5}, Z); }, [] { return torus(1, 2); }, ICS__line_torus, ICS_intersections,
         {{{0, 0, s3}, ICS_back_to_front, ICS_flag_singular, false},
          {{0, 0, -s3}, ICS_front_to_back, ICS_flag_singular, false}}},
        {"parallel to the axis at the major radius: r either side of the foot", [] { return line({2, 0, -5}, Z); },
         [] { return torus(2, 1); }, ICS__line_torus, ICS_intersections,
         {{{2, 0, 1}, ICS_back_to_front, 0, false}, {{2, 0, -1}, ICS_front_to_back, 0, false}}},
        {"across the tube twice in the torus's plane", [] { return line({-5, 0, 0}, X); },
         [] { return torus(2, 1); }, ICS__line_torus, ICS_intersections,
         {{{-3, 0, 0}, ICS_front_to_back, 0, false},
          {{-1, 0, 0}, ICS_back_to_front, 0, false},
          {{1, 0, 0}, ICS_front_to_back, 0, false},
          {{3, 0, 0}, ICS_back_to_front, 0, false}}},
    };
    for (const closed_form_case& c : cases) check(c);
}

TEST_F(ClosedForms, AHornTorusJustShortOfASpindleMeetsItsAxisAtTwoPoints)
{
    // r - R well within RES_linear, yet the surface meets its axis at
    // +-sqrt(r^2 - R^2) = +-1e-4 from the centre, far outside it. A slanting
    // line through the upper point has it as a flagged hit.
    const double h = 1e-4;
    const double minor = 1.0, major = std::sqrt(minor * minor - h * h);
    // Confirms that the radii differ by less than the resolution: the difference is about h * h /
    // 2 = 5e-9. Deciding from r - R alone would treat the two axis points as one.
    ASSERT_LT(minor - major, RES_linear());
    node* l = line({-1, 0, h - 1}, MAT_normalise({1, 0, 1}));
    // The slanting line reaches (0, 0, h) at t = sqrt(2), inside the piece from 0 to 3.
    cvec start = at(l, 0), end = at(l, 3);
    ICS_results first{};
    ASSERT_EQ(ICS__line_torus(&first, &start, &end, torus(major, minor)), ICS_intersections);
    int flagged_at_axis_point = 0;
    for (const ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next)
        if (r->flags == ICS_flag_singular && gap(r->cvec->pvec, {0, 0, h}) <= RES_linear()) ++flagged_at_axis_point;
    // Exactly one, so the test fails both when the axis point is missed or left unflagged and when
    // it is listed twice.
    EXPECT_EQ(flagged_at_axis_point, 1);
}

TEST_F(ClosedForms, ConeHitAtThePieceStartTakesTheStartKind)
{
    node* l = line({-5, 0, 0}, X);
    cvec start = at(l, 4), end = at(l, 5);  // from (-1, 0, 0) to the axis
    ICS_results first{};
    ASSERT_EQ(ICS__line_cone(&first, &start, &end, cone_45()), ICS_intersections);
    // The piece starts on the cone itself and goes inside, so there is no front side before the
    // hit and the kind names the start instead.
    EXPECT_EQ(first.kind, ICS_start_to_back);
    ASSERT_NE(first.next, nullptr);
    // The second crossing, at (1, 0, 0), is at t = 6, beyond the end of the piece at t = 5. The
    // closed form still returns it, since it works on the whole curve; cutting down to the piece
    // is left to ICS_intersect.
    EXPECT_EQ(first.next->kind, ICS_back_to_front);
}

TEST_F(ClosedForms, EntryKeepsOnlyThePieceOfTheWholeCurve)
{
    // The line crosses the sphere twice; the piece holds the exit only.
    node* l = line({-5, 0, 0}, X);
    // The piece runs from the centre of the sphere to x = 5. The entry at t = 4 comes before it
    // and the exit at t = 6 lies inside it.
    cvec start = at(l, 5), end = at(l, 10);
    ICS_results first{};
    ASSERT_EQ(ICS_intersect(&first, &start, &end, sphere(1), null_box, 0, 2, nullptr, nullptr, 1, nullptr),
              ICS_intersections);
    EXPECT_LT(gap(first.cvec->pvec, X), 1e-12);
    EXPECT_EQ(first.kind, ICS_back_to_front);
    EXPECT_EQ(first.next, nullptr);
}

}  // namespace
