// Point and box clash tests and the coincidence of points with curves and
// surfaces: the bounds of the grown box, the segment, line and surface box
// tests, the feet and parameters of the closed-form curve tests, the implicit
// surfaces within and just beyond `RES_linear`, the approximate tests'
// refusals, and the thread's `RES_linear` after every call, an unwinding
// error included.
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/forced_failure.h"
#include "tests/kernel/geometry/geometry_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Runs the point, box and segment enquiries of `COI` on curves and surfaces built node by node,
// and compares the answers with values worked out from the geometry. The fixture's helpers fill a
// node's fields directly and hand it back as `node*`, the form the enquiries take. The box tests
// answer in codes: 2 excludes a clash, 1 leaves it possible, and 0 comes back for a line found to
// meet the box. Many offsets are written as multiples of `linear`, which puts a case on a known
// side of the tolerance. `RES_linear()` outlives a call, so some tests of the approximate
// enquiries read it again afterwards.
constexpr double pi = 3.141592653589793;
// A `NULL_DOUBLE` tolerance makes several enquiries fall back on `RES_linear()`; the cases below
// assume that it equals this default while they run.
constexpr double linear = RES_default_linear;

// The bounds 0 and 1 and a tolerance of 0.25 are exact in binary, so 1.25 lies precisely on the
// grown bound and can test whether the bound itself counts.
const box unit_box{{0, 1}, {0, 1}, {0, 1}};

class PointTests : public GeometryEnquiry {
protected:
    // The direction is stored as given, without normalising. Callers pass unit vectors, which
    // makes a parameter on the line the distance from `root`.
    node* line(vector root, vector direction)
    {
        auto* l = make<LINE_s>(LINE_nt);
        l->pvec = root;
        l->direction = direction;
        return reinterpret_cast<node*>(l);
    }
    // `normal` and `x_axis` must already be perpendicular unit vectors, since nothing here checks
    // or corrects them.
    node* circle(vector centre, vector normal, vector x_axis, double radius)
    {
        auto* c = make<CIRCLE_s>(CIRCLE_nt);
        c->centre = centre;
        c->normal = normal;
        c->x_axis = x_axis;
        c->radius = radius;
        return reinterpret_cast<node*>(c);
    }
    // The ellipse lies in the plane z = 3 about (1, 2, 3), so its point at angle theta is (1 + a
    // cos theta, 2 + b sin theta, 3). The centre away from the origin shows up a calculation that
    // forgets to subtract it.
    node* ellipse(double a, double b)
    {
        auto* e = make<ELLIPSE_s>(ELLIPSE_nt);
        e->centre = {1, 2, 3};
        e->normal = {0, 0, 1};
        e->x_axis = {1, 0, 0};
        e->major_radius = a;
        e->minor_radius = b;
        return reinterpret_cast<node*>(e);
    }
    // The x axis is fixed at (1, 0, 0), so a normal passed in must be perpendicular to it; the
    // callers here all use the z direction.
    node* plane(vector root, vector normal)
    {
        auto* p = make<PLANE_s>(PLANE_nt);
        p->pvec = root;
        p->normal = normal;
        p->x_axis = {1, 0, 0};
        return reinterpret_cast<node*>(p);
    }
    node* cylinder()
    {
        auto* c = make<CYLINDER_s>(CYLINDER_nt);
        c->pvec = {0, 0, 0};
        c->axis = {0, 0, 1};
        c->radius = 2;
        c->x_axis = {1, 0, 0};
        return reinterpret_cast<node*>(c);
    }
    // A cone of half angle `half_angle` with its apex at the origin, opening
    // along +z, radius 1 at z = 1 / tan(half angle).
    node* cone(double half_angle)
    {
        auto* c = make<CONE_s>(CONE_nt);
        c->sin_half_angle = std::sin(half_angle);
        c->cos_half_angle = std::cos(half_angle);
        c->axis = {0, 0, 1};
        c->radius = 1;
        // Reads the sine and cosine set above, so it must come after them, and a half angle of
        // zero would divide by zero. At 0.1 the root sits near z = 9.97, at pi / 4 it sits at z =
        // 1.
        c->pvec = {0, 0, c->cos_half_angle / c->sin_half_angle};
        c->x_axis = {1, 0, 0};
        return reinterpret_cast<node*>(c);
    }
    node* sphere()
    {
        // With radius 3 the sphere wholly contains `unit_box`, whose farthest corner is only
        // sqrt(3), about 1.73, from the centre.
        auto* s = make<SPHERE_s>(SPHERE_nt);
        s->centre = {0, 0, 0};
        s->radius = 3;
        s->axis = {0, 0, 1};
        s->x_axis = {1, 0, 0};
        return reinterpret_cast<node*>(s);
    }
    node* torus()
    {
        // The tube covers distances 4 to 6 from the z axis. The hole of radius 4 therefore has
        // room for `unit_box`, which reaches only sqrt(2) from that axis.
        auto* t = make<TORUS_s>(TORUS_nt);
        t->centre = {0, 0, 0};
        t->axis = {0, 0, 1};
        t->major_radius = 5;
        t->minor_radius = 1;
        t->x_axis = {1, 0, 0};
        return reinterpret_cast<node*>(t);
    }
};

// Compares the distance between the points, not each coordinate, and accepts a distance equal to
// `within`.
bool same(vector a, vector b, double within) { return length(a - b) <= within; }
bool is_null_cvec(const cvec& c) { return c.curve == nullptr && vector_is_null(c.pvec) && c.t == NULL_DOUBLE; }
bool is_null_svec(const svec& s)
{
    return s.surface == nullptr && vector_is_null(s.pvec) && s.u == NULL_DOUBLE && s.v == NULL_DOUBLE;
}

TEST_F(PointTests, PointInBoxIncludesExactlyTheToleranceAndNothingMore)
{
    // A box shrunk to the origin, because `linear` added to a bound at 0 is exact, while added to
    // a bound at 1 it could be rounded and blur the test of the limit.
    const box at_origin{{0, 0}, {0, 0}, {0, 0}};
    struct {
        const char* name;
        vector point;
        box b;
        double tolerance;
        bool inside;
    } cases[] = {
        {"a quarter beyond the high x bound, tolerance a quarter", {1.25, 0.5, 0.5}, unit_box, 0.25, true},
        {"just more than a quarter beyond it", {1.2500001, 0.5, 0.5}, unit_box, 0.25, false},
        {"a quarter short of the low y bound", {0.5, -0.25, 0.5}, unit_box, 0.25, true},
        {"just more short of it", {0.5, -0.2500001, 0.5}, unit_box, 0.25, false},
        {"beyond in z only", {0.5, 0.5, 2}, unit_box, 0.25, false},
        {"null tolerance: RES_linear beyond a bound at 0", {0, 0, linear}, at_origin, NULL_DOUBLE, true},
        {"null tolerance: twice RES_linear beyond it", {0, 0, 2 * linear}, at_origin, NULL_DOUBLE, false},
        {"a null box holds nothing", {0, 0, 0}, null_box, 1e6, false},
    };
    // The null box is tried with a tolerance of 1e6, so growing it by the tolerance must not turn
    // it into a box that holds points.
    for (const auto& c : cases) EXPECT_EQ(COI_pvec_in_box(c.point, c.b, c.tolerance), c.inside) << c.name;
}

TEST_F(PointTests, SegmentsLinesAndCurvesAgainstABox)
{
    const double r = 0.1;
    // Segments by their own box.
    EXPECT_EQ(COI_boxes_clash({-2, 0.5, 0.5}, {-1, 0.5, 0.5}, r, unit_box, NULL_DOUBLE), 2)
        << "wholly below the box in x, overlapping it in y and z";
    // The segment overlaps the box in x and z, but y = 3 is past the grown bound of 1.1; one
    // separating axis is enough for 2.
    EXPECT_EQ(COI_boxes_clash({-1, 3, 0.5}, {2, 3, 0.5}, r, unit_box, NULL_DOUBLE), 2)
        << "across the x range but beyond the box in y";
    EXPECT_EQ(COI_boxes_clash({-1, 0.5, 0.5}, {2, 0.5, 0.5}, r, unit_box, NULL_DOUBLE), 1) << "through the box";
    // With a zero tolerance the box grows by `r` alone, to a low x bound of -0.1, exactly where
    // this end lies. Exchanging the ends, as the next check does, turns the answer from 2 to 1, so
    // callers can't treat the ends as interchangeable at a bound.
    EXPECT_EQ(COI_boxes_clash({-r, 0.5, 0.5}, {-2, 0.5, 0.5}, r, unit_box, 0.0), 2)
        << "the first end exactly on the grown low bound counts as outside";
    EXPECT_EQ(COI_boxes_clash({-2, 0.5, 0.5}, {-r, 0.5, 0.5}, r, unit_box, 0.0), 1)
        << "the second end only when it lies beyond it";

    // Infinite lines.
    EXPECT_EQ(COI_line_box_clash({-5, 0.5, 0.5}, {1, 0, 0}, 0, unit_box), 0) << "through the centre";
    EXPECT_EQ(COI_line_box_clash({0, 1.2, 0.5}, {1, 0, 0}, 0.1, unit_box), 2) << "parallel to x beyond y";
    // A unit direction at 45 degrees. The line from (1.05, 0) passes the box edge at x = 1, y = 0
    // at a distance of 0.05 / sqrt(2), about 0.035, inside the radius 0.1; from (1.3, 0) it is 0.3
    // / sqrt(2), about 0.21, and misses.
    const vector diagonal = {std::sqrt(0.5), std::sqrt(0.5), 0};
    EXPECT_EQ(COI_line_box_clash({1.05, 0, 0.5}, diagonal, 0.1, unit_box), 0)
        << "grazes the corner edge within the radius (face test)";
    EXPECT_EQ(COI_line_box_clash({1.3, 0, 0.5}, diagonal, 0.1, unit_box), 2) << "misses the corner edge";

    // Segments by line and box.
    EXPECT_EQ(COI_segment_box_clash({-5, 0.5, 0.5}, {-1, 0.5, 0.5}, 0.1, unit_box, 0.1), 2)
        << "on the line through the centre, ending before the box";
    // The second end is the centre of the box, so the segment meets it even with radius 0.
    EXPECT_EQ(COI_segment_box_clash({-5, 0.5, 0.5}, {0.5, 0.5, 0.5}, 0, unit_box, NULL_DOUBLE), 1);
    EXPECT_EQ(COI_segment_box_clash({-5, 3, 0.5}, {5, 3, 0.5}, 0, unit_box, NULL_DOUBLE), 2) << "its line misses";

    // A line gets a definite 0 or 2, whereas the circle below gets 1 although it passes through
    // (0.5, 0, 0) on the box. A null curve is answered with 1 as well.
    EXPECT_EQ(COI_curve_box_clash(line({-5, 0.5, 0.5}, {1, 0, 0}), unit_box, 1.0), 0);
    EXPECT_EQ(COI_curve_box_clash(line({-5, 5, 0.5}, {1, 0, 0}), unit_box, 1.0), 2);
    EXPECT_EQ(COI_curve_box_clash(circle({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0.5), unit_box, 1.0), 1)
        << "a circle is not decided";
    EXPECT_EQ(COI_curve_box_clash(nullptr, unit_box, 1.0), 1);
}

TEST_F(PointTests, SurfaceAgainstABox)
{
    EXPECT_EQ(COI_surface_box(plane({0, 0, 0.5}, {0, 0, 1}), unit_box, NULL_DOUBLE), 1);
    EXPECT_EQ(COI_surface_box(plane({0, 0, 1 + 2 * linear}, {0, 0, 1}), unit_box, NULL_DOUBLE), 2);
    EXPECT_EQ(COI_surface_box(plane({0, 0, 1 + linear / 2}, {0, 0, 1}), unit_box, NULL_DOUBLE), 1)
        << "within RES_linear of the box";
    EXPECT_EQ(COI_surface_box(sphere(), unit_box, NULL_DOUBLE), 2) << "the box lies inside the sphere";
    EXPECT_EQ(COI_surface_box(torus(), unit_box, NULL_DOUBLE), 2) << "the box lies in the torus' hole";
    // This box straddles the outermost circle of the torus at x = 6, so the tube passes through
    // it.
    EXPECT_EQ(COI_surface_box(torus(), {{5.5, 6.5}, {-0.5, 0.5}, {-0.5, 0.5}}, NULL_DOUBLE), 1);
    // A PARASURF node with nothing filled in gets 5, a code distinct from both "may meet" and
    // "clear".
    EXPECT_EQ(COI_surface_box(make<node>(PARASURF_nt), unit_box, NULL_DOUBLE), 5);

    // The offset is 0.5 from a plane at z = -0.3, so the surface itself is at z = 0.2. Growing the
    // box by 0.5 takes its low z to -0.5, below the underlying plane, hence 1.
    auto* offset = make<OFFSET_SURF_s>(OFFSET_SURF_nt);
    offset->surface = plane({0, 0, -0.3}, {0, 0, 1});
    offset->offset = 0.5;
    EXPECT_EQ(COI_surface_box(reinterpret_cast<node*>(offset), unit_box, NULL_DOUBLE), 1)
        << "the box grown by the offset meets the underlying plane";
    // Now the underlying plane is at z = -0.9, still 0.4 below the grown box's low bound of -0.5,
    // so the pair is excluded.
    offset->offset = -0.5;
    offset->surface = plane({0, 0, -0.9}, {0, 0, 1});
    EXPECT_EQ(COI_surface_box(reinterpret_cast<node*>(offset), unit_box, NULL_DOUBLE), 2);

    // A box well inside a cone, away from its surface, cannot meet it.
    const box inside{{-0.1, 0.1}, {-0.1, 0.1}, {9.5, 10}};
    // Between z = 9.5 and 10 the cone's radius is about 0.95 to 1.0 for a half angle of 0.1, and
    // 6.5 to 6.8 for 0.6. A half width of 8 spans both, while `inside` reaches only 0.14 from the
    // axis.
    const box across{{-8, 8}, {-8, 8}, {9.5, 10}};
    for (const double half_angle : {0.1, 0.6}) {
        EXPECT_EQ(COI_surface_box(cone(half_angle), inside, NULL_DOUBLE), 2) << "half angle " << half_angle;
        EXPECT_EQ(COI_surface_box(cone(half_angle), across, NULL_DOUBLE), 1) << "half angle " << half_angle;
    }
}

TEST_F(PointTests, PeSurfaceAgainstABoxExcludesOnlyByPatchesItReached)
{
    // A flat bicubic patch over [0, 1] x [0, 1] at height `lift`.
    const auto patch = [](double lift) {
        // Sixteen control points, x running fastest. Their even spacing by thirds makes x and y
        // linear in the parameters, so the patch is exactly the unit square at height `lift`.
        std::vector<double> v;
        for (int l = 0; l < 4; ++l)
            for (int k = 0; k < 4; ++k) v.insert(v.end(), {k / 3.0, l / 3.0, lift});
        BASIC_PATCH_s* p = GDS_create_basic_patch(3, 4, 4, v.data(), DS_temporary);
        // The box is written by hand and must enclose the control points, since the walk may
        // exclude a clash by it.
        p->patch_box = box{{0, 1}, {0, 1}, {lift, lift}};
        return reinterpret_cast<node*>(p);
    };
    const auto pe_surface = [](node* tree) {
        // `tree` becomes the surface's approximation, and passing null gives a surface with
        // nothing to walk.
        const double reals[] = {0};
        EXT_PE_DATA_s* data = GDS_create_ext_pe_data("surf", 4, 1, 0, nullptr, 1, reals, DS_temporary);
        return reinterpret_cast<node*>(
            GDS_create_pe_surf(reinterpret_cast<node*>(data), 'E', nullptr, tree, 0, nullptr, '+', DS_temporary));
    };
    // Super patches nested deeper than a walk follows, first links first,
    // every leaf far above the box.
    node* deep = patch(10);
    // Runs `QSU_patch_tree_depth_limit` + 2 times and puts the growing tree in the first link, so
    // a walk meets the limit on its first descent. Since the leaves are all at height 10, an
    // answer of 2 would be geometrically true; the expected 1 shows that unreached patches exclude
    // nothing.
    for (int i = 0; i <= QSU_patch_tree_depth_limit + 1; ++i)
        deep = reinterpret_cast<node*>(GDS_create_super_patch(deep, patch(10), 0.5, 'U', DS_temporary));
    struct {
        const char* name;
        node* tree;
        int expected;
    } cases[] = {
        {"one patch far above the box", patch(10), 2},
        {"one patch through the box", patch(0.5), 1},
        {"no approximation to walk", nullptr, 1},
        {"a tree too deep to walk", deep, 1},
    };
    for (const auto& k : cases) {
        report_capture reports;
        EXPECT_EQ(COI_surface_box(pe_surface(k.tree), unit_box, NULL_DOUBLE), k.expected) << k.name;
    }
}

TEST_F(PointTests, ClosedFormCurvesGiveFeetAndParameters)
{
    // Reused by all the calls below, so a refusal has to clear the previous answer before
    // `is_null_cvec` can hold.
    cvec out{};
    // Line: the foot of the perpendicular and its parameter.
    node* l = line({1, 1, 0}, {0, 1, 0});
    // The point is half a tolerance off in x. The foot drops that offset, and 3.5 - 1 along the
    // unit direction gives the parameter 2.5.
    ASSERT_TRUE(COI_pvec_curve(&out, {1 + linear / 2, 3.5, 0}, l, NULL_DOUBLE));
    EXPECT_EQ(out.curve, l);
    EXPECT_TRUE(same(out.pvec, {1, 3.5, 0}, 1e-15));
    EXPECT_DOUBLE_EQ(out.t, 2.5);
    EXPECT_TRUE(COI_pvec_curve(&out, {1.25, 3.5, 0}, l, 0.25)) << "exactly the tolerance off the line";
    EXPECT_FALSE(COI_pvec_curve(&out, {1.2500001, 3.5, 0}, l, 0.25));
    EXPECT_TRUE(is_null_cvec(out)) << "false gives the null cvec";
    // The point is exactly on the line, so only the zero tolerance can cause the refusal.
    EXPECT_FALSE(COI_pvec_curve(&out, {1, 3.5, 0}, l, 0.0)) << "a zero tolerance is refused";
    EXPECT_TRUE(is_null_cvec(out));

    // Circle: the foot, with a null parameter.
    node* c = circle({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2);
    // Half a tolerance off both radially and in z makes a distance of about 0.71 `linear`, which
    // is still accepted.
    ASSERT_TRUE(COI_pvec_curve(&out, {0, 2 + linear / 2, linear / 2}, c, NULL_DOUBLE));
    EXPECT_TRUE(same(out.pvec, {0, 2, 0}, 1e-15));
    EXPECT_EQ(out.t, NULL_DOUBLE);
    EXPECT_FALSE(COI_pvec_curve(&out, {0, 2 + 2 * linear, 0}, c, NULL_DOUBLE));
    EXPECT_TRUE(is_null_cvec(out));
    EXPECT_FALSE(COI_pvec_curve(&out, {0, 0, 0}, c, NULL_DOUBLE)) << "the centre is refused by the radius test";

    // Ellipse: the foot and its angle in [0, 2 pi).
    node* e = ellipse(3, 1);
    // The angles include one in the fourth quadrant: 5.0 would come out of a plain `atan2` as
    // about -1.28 and must be brought into [0, 2 pi).
    for (const double theta : {0.0, 0.4, 2.0, 5.0}) {
        const vector on{1 + 3 * std::cos(theta), 2 + std::sin(theta), 3};
        ASSERT_TRUE(COI_pvec_curve(&out, on, e, NULL_DOUBLE)) << theta;
        EXPECT_NEAR(out.t, theta, 1e-12) << theta;
        EXPECT_TRUE(out.t >= 0 && out.t < 2 * pi);
        EXPECT_TRUE(same(out.pvec, on, 1e-12));
    }
    // The sine of 5.0 is negative, so lowering y moves outward, almost along the normal there; the
    // gap of nearly 2 `linear` is well beyond the tolerance of half of one.
    const vector outward{1 + 3 * std::cos(5.0), 2 + std::sin(5.0) - 2 * linear, 3};
    EXPECT_FALSE(COI_pvec_curve(&out, outward, e, 0.5 * linear));
    EXPECT_TRUE(is_null_cvec(out));
    EXPECT_FALSE(COI_pvec_curve(&out, {1, 2.2, 3}, e, NULL_DOUBLE)) << "inside the minor circle";

    // A point just off the ellipse takes its parameter from the coincidence
    // test.
    cvec near{e, {1 + 3 * std::cos(2.0), 2 + std::sin(2.0) + 0.5 * linear, 3}, NULL_DOUBLE};
    QCU_parameterise_cvec(&near, 0);
    // The bound is looser than the 1e-12 above because the point itself is half a tolerance off
    // the ellipse, which can move the foot's angle slightly.
    EXPECT_NEAR(near.t, 2.0, 1e-7);
}

TEST_F(PointTests, ValidRegionOfElementarySurfacesNeedsNoWork)
{
    svec on_plane{plane({0, 0, 0}, {0, 0, 1}), {1, 2, 0}, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_TRUE(COI_svec_valid_region(&on_plane));
    EXPECT_EQ(on_plane.u, NULL_DOUBLE) << "no parameters were worked out";
}

TEST_F(PointTests, PieceOfCurveAnswersEndsAndKeepsTheFootOutsideIt)
{
    node* l = line({0, 0, 0}, {1, 0, 0});
    const cvec start{l, {0, 0, 0}, 0.0};
    const cvec end{l, {1, 0, 0}, 1.0};
    cvec out{};
    // The point is half a tolerance from the end, and the answer takes the whole end cvec,
    // parameter included.
    ASSERT_TRUE(COI_pvec_cvecs(&out, {1, linear / 2, 0}, &start, &end, NULL_DOUBLE));
    EXPECT_EQ(out.curve, end.curve);
    EXPECT_EQ(out.pvec, end.pvec) << "an exact copy of the end cvec";
    EXPECT_EQ(out.t, end.t);

    EXPECT_FALSE(not_available([&] {
        // x = 2 is on the line but past the end at 1. Unlike `COI_pvec_curve`, a refusal here
        // leaves the foot in `out`, so callers must go by the returned value and not by a null
        // curve.
        EXPECT_FALSE(COI_pvec_cvecs(&out, {2, 0, 0}, &start, &end, NULL_DOUBLE));
        EXPECT_EQ(out.curve, l);
        EXPECT_EQ(out.t, 2.0) << "the foot found on the whole curve is kept";
    })) << "the piece test of curve enquiries runs";
}

TEST_F(PointTests, ApproximatePieceTestTakesANullToleranceAsRESLinear)
{
    node* l = line({0, 0, 0}, {1, 0, 0});
    const cvec start{l, {0, 0, 0}, 0.0};
    const cvec end{l, {1, 0, 0}, 1.0};
    cvec out{};
    // The point is on the line and inside the piece, yet its own position is replaced by the
    // start's, because the ends win within the tolerance.
    EXPECT_TRUE(COI_pvec_cvecs_apprx(&out, {linear / 2, 0, 0}, &start, &end, NULL_DOUBLE));
    EXPECT_EQ(out.pvec, start.pvec) << "within RES_linear of the start: a copy of the start cvec";
    EXPECT_FALSE(COI_pvec_cvecs_apprx(&out, {0.5, 3, 0}, &start, &end, NULL_DOUBLE)) << "three units off the line";
}

TEST_F(PointTests, ImplicitSurfacesWithinAndJustBeyondRESLinear)
{
    struct {
        const char* name;
        node* surface;
        vector on;       // a point of the surface
        vector outward;  // its unit normal there
    } cases[] = {
        {"plane", plane({0, 0, 1}, {0, 0, 1}), {3, 4, 1}, {0, 0, 1}},
        {"cylinder", cylinder(), {0, 2, 7}, {0, 1, 0}},
        {"cone", cone(pi / 4), {1, 0, 1}, {std::sqrt(0.5), 0, -std::sqrt(0.5)}},
        {"sphere", sphere(), {0, 0, 3}, {0, 0, 1}},
        {"torus", torus(), {6, 0, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        svec out{};
        // Half a tolerance along the unit normal is accepted with the original point as foot, and
        // one and a half is refused. `outward` must have unit length for these distances to hold.
        ASSERT_TRUE(COI_pvec_surface(&out, c.on + (0.5 * linear) * c.outward, c.surface)) << c.name;
        EXPECT_EQ(out.surface, c.surface) << c.name;
        EXPECT_TRUE(same(out.pvec, c.on, 1e-14)) << c.name << ": the foot";
        EXPECT_EQ(out.u, NULL_DOUBLE) << c.name;
        EXPECT_FALSE(COI_pvec_surface(&out, c.on + (1.5 * linear) * c.outward, c.surface)) << c.name;
        EXPECT_TRUE(is_null_svec(out)) << c.name;
    }

    // A pipe has no signed distance yet: it answers false with the null svec
    // rather than true with an unwritten svec.
    auto* pipe = make<PIPE_s>(PIPE_nt);
    pipe->spine = line({0, 0, 0}, {0, 0, 1});
    pipe->radius = 1;
    svec out{reinterpret_cast<node*>(pipe), {1, 0, 0}, 0.0, 0.0};
    EXPECT_FALSE(COI_pvec_surface(&out, {1, 0, 0}, reinterpret_cast<node*>(pipe)));
    EXPECT_TRUE(is_null_svec(out));
}

TEST_F(PointTests, ApproximateSurfaceTestRefusesToleranceThatIsNotPositive)
{
    node* p = plane({0, 0, 0}, {0, 0, 1});
    // Recognisable values show that a refused tolerance leaves the svec alone, where the exact
    // surface test would clear it.
    const svec before{p, {9, 9, 9}, 7.0, 8.0};
    // A null tolerance is refused here and not read as `RES_linear`, in contrast to
    // `COI_pvec_cvecs_apprx`.
    for (const double tolerance : {0.0, -1e-3, NULL_DOUBLE}) {
        svec out = before;
        EXPECT_FALSE(COI_pvec_surface_apprx(&out, {0, 0, 0}, p, tolerance, false)) << tolerance;
        EXPECT_EQ(out.pvec, before.pvec) << "the svec is left as it was";
        EXPECT_EQ(out.u, before.u);
        EXPECT_EQ(RES_linear(), linear);
    }
    svec out{};
    // 1e-4 is far more than `RES_linear`, so only the tolerance passed in can accept it.
    EXPECT_TRUE(COI_pvec_surface_apprx(&out, {0, 0, 1e-4}, p, 1e-3, false)) << "within the chosen tolerance";
    EXPECT_FALSE(COI_pvec_surface_apprx(&out, {0, 0, 2e-3}, p, 1e-3, false));
    cvec on_curve{};
    EXPECT_TRUE(COI_pvec_curve_apprx(&on_curve, {0.5, 1e-4, 0}, line({0, 0, 0}, {1, 0, 0}), 1e-3, true));
    EXPECT_TRUE(same(on_curve.pvec, {0.5, 0, 0}, 1e-15)) << "coerced onto the line at its parameter";
    EXPECT_EQ(RES_linear(), linear);
}

TEST_F(PointTests, RESLinearIsGivenBackWhenAnErrorUnwindsThroughATest)
{
    // A failure of another module, forced while the approximate surface
    // test runs at its own tolerance (on a bicubic B-surface over [0, 3]^2
    // lifted in its middle), unwinds through it; the caller's resolution
    // must be back all the same.
    const double ends[] = {0, 1};
    // Four equal knots at each end, eight in all, match four vertices of a cubic in each
    // direction, so the net is a single Bezier patch.
    const int mults[] = {4, 4};
    double grid[48];
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            // Vertices are packed three doubles apiece with `b` running fastest: a = 2, b = 1
            // starts at 3 * 9 = 27, and the last vertex fills 45 to 47.
            double* v = grid + 3 * (4 * a + b);
            v[0] = a;
            v[1] = b;
            v[2] = (a == 1 || a == 2) && (b == 1 || b == 2) ? 0.5 : 0.0;
        }
    node* surface = reinterpret_cast<node*>(GDS_create_b_surface_of_data(
        3, 3, 4, 4, grid, 2, 2, ends, ends, mults, mults, false, false, false, false, false, 3, '+', DS_temporary));
    svec s{};
    // The condition holds only while another resolution is set, so the failure can't strike before
    // the approximate test has installed its own tolerance.
    const forced_failure failure([&] { return RES_linear() != linear; }, "QSU");
    EXPECT_EQ(failure_code([&] { COI_pvec_surface_apprx(&s, {1.5, 1.5, 0.2}, surface, 1e-3, true); }),
              forced_failure::code);
    // Without this check the last one could pass with no error having unwound at all.
    EXPECT_TRUE(forced_failure::raised()) << "raised while the test's own tolerance held";
    EXPECT_EQ(RES_linear(), linear);
}

}  // namespace
