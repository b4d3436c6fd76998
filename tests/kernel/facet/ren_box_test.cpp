// Rendering boxes and ray lines: the size box standing in for entities
// that cannot be boxed, the region test of topology to facet, rays with
// ends at infinity (and the ray that has neither a direction nor two
// points), and the surface point of a rendering point on a silhouette.

#include "tests/kernel/geometry/face_loop_fixture.h"

#include "kernel/facet/ren.h"
#include "kernel/facet/sil.h"
#include "kernel/geometry/box.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"

#include <cmath>

namespace {

// Checks how rendering code boxes entities, tests them against a region, turns ray data into a
// bounded line, and finds the surface point under a rendering point. The region tests pass an
// entity, an optional instance transform and a cube-shaped region, and compare the yes or no
// answer with the class code. The ray tests reuse one line that the call rewrites, so each later
// check reads the state left by the call before it.
constexpr vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1}, O{0, 0, 0};

class RenderingBoxes : public FaceLoops {
protected:
    void SetUp() override
    {
        // The base fixture is set up first; the options are then put back to their defaults so
        // that settings from another test cannot change the results.
        FaceLoops::SetUp();
        REN_set_options(REN_options{});
    }

    static BOX_sided_nabx region_box(double low, double high)
    {
        // One interval serves all three axes, so region_box(100, 101) is a unit cube far along the
        // diagonal from the origin.
        BOX_sided_nabx n{};
        BOX_box_to_nabx(&n, low, high, low, high, low, high);
        return n;
    }
};

TEST_F(RenderingBoxes, EntitiesWithoutABoxTakeTheSizeBoxAndCountAsInTheRegion)
{
    node* line = as_node(GDS_create_line(O, X, DS_temporary));
    const box size = RES_size_box();
    const box b = REN_box_of_entity(line);
    EXPECT_EQ(b.x.low, size.x.low);
    EXPECT_EQ(b.z.high, size.z.high);
    EXPECT_TRUE(REN_item_in_region(line, nullptr, region_box(100, 101), false));
    EXPECT_EQ(REN_item_region_class(line, nullptr, region_box(100, 101), false), 1);

    EDGE_s* e = edge(as_node(GDS_create_circle(O, Z, 1.0, DS_temporary, X)), nullptr, nullptr);
    EXPECT_TRUE(REN_item_in_region(reinterpret_cast<node*>(e), nullptr, region_box(100, 101), true))
        << "faces only: an edge is kept without a box test";
    EXPECT_EQ(REN_item_region_class(reinterpret_cast<node*>(e), nullptr, region_box(100, 101), true), 2);
    EXPECT_FALSE(REN_item_in_region(reinterpret_cast<node*>(e), nullptr, region_box(100, 101), false))
        << "the unit circle's edge is far from the region";
    EXPECT_TRUE(REN_item_in_region(reinterpret_cast<node*>(e), nullptr, region_box(-2, 2), false));
    // The circle spans -1 to 1 in x and y at z = 0; shifted by 100.5 it spans 99.5 to 101.5 at z =
    // 100.5, which meets the cube from 100 to 101.
    TRANSFORM_s* shift = GTR_create_translation({100.5, 100.5, 100.5}, DS_temporary);
    EXPECT_TRUE(REN_item_in_region(reinterpret_cast<node*>(e), shift, region_box(100, 101), false))
        << "moved into the region by its instance transform";
}

TEST_F(RenderingBoxes, BoxesOfBoundedCurves)
{
    node* circle = as_node(GDS_create_circle(O, Z, 1.0, DS_temporary, X));
    cvec s{}, e{};
    QCU_cvec_at_parm(&s, nullptr, 0, 0.0, circle);
    // A quarter turn from (1, 0, 0) to (0, 1, 0): x stays between 0 and 1, whereas a box of the
    // whole circle would have x.low at -1.
    QCU_cvec_at_parm(&e, nullptr, 0, std::acos(-1.0) / 2, circle);
    const box b = REN_box_of_cvecs(&s, &e);
    EXPECT_NEAR(b.x.low, 0.0, 1e-9);
    EXPECT_NEAR(b.y.high, 1.0, 1e-9);
}

TEST_F(RenderingBoxes, RaysWithEndsAtInfinity)
{
    auto* line = GDS_create_line({9, 9, 9}, Z, DS_temporary);
    // The start carries the line that the call rewrites, while the end comes in blank. The root
    // (9, 9, 9) matches no expected answer, so a call that wrote nothing would be caught.
    cvec start{as_node(line), null_vector, NULL_DOUBLE}, end{};

    // The direction is left null and follows from the points: (1, 2, 7) - (1, 2, 3) = (0, 0, 4),
    // which normalises to Z.
    EXPECT_EQ(REN_bcurve_for_ray(&start, &end, {1, 2, 3}, {1, 2, 7}, null_vector), 0);
    EXPECT_EQ(line->pvec, (vector{1, 2, 3})) << "both points given: the root is A";
    EXPECT_EQ(line->direction, Z);
    EXPECT_EQ(start.pvec, (vector{1, 2, 3}));
    EXPECT_EQ(end.pvec, (vector{1, 2, 7}));
    EXPECT_EQ(start.t, NULL_DOUBLE);

    EXPECT_EQ(REN_bcurve_for_ray(&start, &end, {1, 2, 3}, null_vector, X), 0);
    EXPECT_EQ(line->pvec, (vector{0, 2, 3})) << "the foot of the origin on the line";
    EXPECT_EQ(line->direction, X);
    EXPECT_EQ(start.pvec, (vector{1, 2, 3}));
    cvec whole_start{}, whole_end{};
    // Must come after the ray call, because the bounds are those of the line as just rewritten.
    CNS_bound_whole_curve(&whole_start, &whole_end, as_node(line));
    EXPECT_EQ(end.pvec, whole_end.pvec) << "B at infinity: the whole line's end";

    struct row {
        const char* name;
        vector a, b, d;
    } refused[] = {
        {"no direction and no end", {1, 2, 3}, null_vector, null_vector},
        {"no direction and no start", null_vector, {1, 2, 3}, null_vector},
        {"no point at all", null_vector, null_vector, Y},
        {"two points in one place", {1, 1, 1}, {1, 1, 1}, null_vector},
        {"a direction that is no unit vector", {1, 2, 3}, null_vector, {0, 3, 0}},
    };
    for (const row& r : refused) {
        // Reset on every pass, so that a refused call which still wrote to the line shows up in
        // its own row.
        line->pvec = {5, 5, 5};
        line->direction = Y;
        EXPECT_EQ(REN_bcurve_for_ray(&start, &end, r.a, r.b, r.d), 1) << r.name;
        EXPECT_EQ(line->pvec, (vector{5, 5, 5})) << r.name << ": the line is left as it was";
        EXPECT_EQ(line->direction, Y) << r.name;
    }
}

TEST_F(RenderingBoxes, SilhouettePointsOfRenderingPoints)
{
    // A line on the plane z = 1 and a rendering point just off it: the
    // plane point is found by relaxation onto the plane.
    node* plane = as_node(GDS_create_plane({0, 0, 1}, Z, DS_temporary, X));
    node* line = as_node(GDS_create_line({0, 0, 1}, X, DS_temporary));
    cvec a{}, b{};
    QCU_cvec_at_parm(&a, nullptr, 0, 0.0, line);
    QCU_cvec_at_parm(&b, nullptr, 0, 4.0, line);
    ren_curve* c = REN_make_curve(a, b, nullptr, nullptr, 1e-3, nullptr, -1, nullptr);
    // The point sits 0.0005 above the plane at x = 2; the relaxation must remove the height and
    // keep x.
    ren_cvec p{c, true, {2, 0, 1.0005}, 2.0};
    svec out{};
    SIL_svec_of_ren_cvec(&out, &p, plane, nullptr);
    EXPECT_EQ(out.surface, plane);
    EXPECT_NEAR(out.pvec.x, 2.0, 1e-12);
    EXPECT_NEAR(out.pvec.z, 1.0, 1e-12) << "moved onto the plane";

    // With an instance transform the point is taken back through it first.
    TRANSFORM_s* shift = GTR_create_translation({0, 0, 3}, DS_temporary);
    // Taking the shift off gives z = 4.0005 - 3 = 1.0005, the same small offset as before, which
    // then relaxes to 1.
    ren_cvec moved{c, true, {2, 0, 4.0005}, 2.0};
    SIL_svec_of_ren_cvec(&out, &moved, plane, reinterpret_cast<node*>(shift));
    EXPECT_NEAR(out.pvec.z, 1.0, 1e-12);
}

}  // namespace
