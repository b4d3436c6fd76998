// Surface parameters of a point by short lines fired through it: found on
// a B-surface (by the second direction where the first lies in the
// surface), on a swept surface only along its sweep, never off the surface
// or on other surfaces; and the line-and-box test.
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <cmath>

namespace {

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// A bilinear B-surface in the plane x = y: (u, u, v) over [0, 1]^2.
node* diagonal_sheet()
{
    // The four vertices run with v fastest: (0,0,0), (0,0,1), (1,1,0), (1,1,1). The blend is
    // linear in both parameters, so a point's x and y both equal u and its z equals v.
    const double v[] = {0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1};
    const double k[] = {0, 1};
    const int m[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, k, k, m, m, false, false, false, false, false, 3,
                                                '+', DS_temporary));
}

// A cubic B-curve in the plane z = 0, swept along `sweep`.
node* swept_cubic(vector sweep)
{
    // The x ordinates are evenly spaced, so x equals the curve parameter t, and the y ordinates
    // give y = t^3 - t: at t = 1.5 that is 3.375 - 1.5 = 1.875, the last vertex.
    const double v[] = {-1.5, -1.875, 0, -0.5, 3.875, 0, 0.5, -3.875, 0, 1.5, 1.875, 0};
    const double knots[] = {-1.5, 1.5};
    // Multiplicity 4 at both ends clamps the cubic to its end vertices; 4 + 4 knots match 4
    // vertices plus degree 3 plus 1.
    const int mults[] = {4, 4};
    node* section = as_node(GDS_create_b_curve(3, 3, 4, v, 2, knots, mults, false, false, false, DS_temporary));
    return as_node(GDS_create_swept_surf(section, sweep, '+', DS_temporary));
}

svec point_at(node* surface, double u, double v)
{
    svec s{};
    // A nonzero status is recorded as a failure but does not stop the test, so the svec is
    // returned either way.
    EXPECT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false), 0);
    return s;
}

// The svec of the point with parameters still to find (sentinels that a
// miss must leave alone).
svec unknown(node* surface, vector p) { return {surface, p, 7.0, 8.0}; }

class SurfaceInBox : public Evaluation {};

TEST_F(SurfaceInBox, APointOnABSurfaceIsFoundByTheFirstDirectionNotInTheSurface)
{
    node* sheet = diagonal_sheet();
    // On this sheet the point's parameters can be read off its coordinates: u = x = 0.3 and v = z
    // = 0.7.
    svec s = unknown(sheet, {0.3, 0.3, 0.7});
    ASSERT_EQ(REL_to_surface_in_box(&s), 0);
    EXPECT_NEAR(s.u, 0.3, 1e-8);
    EXPECT_NEAR(s.v, 0.7, 1e-8);
    EXPECT_EQ(s.pvec.x, 0.3) << "the point is left as given";

    // The first direction, (1, 1, 1), lies in the plane x = y: its firing
    // accepts nothing, the second's does.
    const double half = 100.0 * RES_linear();
    // The box is a cube centred on the point, and its half-width is also the half-length of the
    // lines fired below.
    QSU_ray_options box{};
    box.region = {{0.3 - half, 0.3 + half}, {0.3 - half, 0.3 + half}, {0.7 - half, 0.7 + half}};
    box.tolerance = 2.0 * RES_linear();
    box.box_tolerance = box.start_tolerance = box.end_tolerance = RES_linear();
    box.ignore_touching = box.nonconverging_miss = box.unsplittable_miss = box.ignore_at_start = box.allow_at_end = true;
    // Both directions have unit length, so line parameters are distances. Against the sheet's
    // normal (1, -1, 0)/sqrt 2, the first direction has dot product 0 and the second -1/2.
    const double r3 = 1.0 / std::sqrt(3.0), r2 = 1.0 / std::sqrt(2.0);
    const struct {
        const char* name;
        vector direction;
        bool accepted;
    } lines[] = {{"(1, 1, 1) in the surface", {r3, r3, r3}, false}, {"(-1, 0, 1) across it", {-r2, 0, r2}, true}};
    for (const auto& line : lines) {
        SCOPED_TRACE(line.name);
        // The parameters start null, so a u that is no longer null shows that the callback
        // accepted a hit.
        svec hit{nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE};
        const QSU_ray_hit_callback callback{REL_accept_near_hit, &hit};
        const QSU_ray_record ray{{0.3, 0.3, 0.7}, line.direction, -half, half};
        const int answer = REL_to_surface_fallback(&callback, &ray, sheet, &box);
        // Here 2 goes with an accepted hit, whereas REL_to_surface_in_box answers 2 when it finds
        // nothing.
        EXPECT_EQ(answer == 2, line.accepted);
        EXPECT_EQ(hit.u != NULL_DOUBLE, line.accepted);
    }
}

TEST_F(SurfaceInBox, PointsNotFoundLeaveTheSvecAlone)
{
    // Adding this to x and taking it from y moves the point along the sheet's normal, by off *
    // sqrt 2 = 1e-6 in all.
    const double off = 1e-6 / std::sqrt(2.0);
    const struct {
        const char* name;
        node* surface;
        vector point;
    } cases[] = {
        {"1e-6 off the B-surface", diagonal_sheet(), {0.3 + off, 0.3 - off, 0.7}},
        {"on a surface swept along z", nullptr, {}},
        {"on a plane", as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector)), {0.2, 0.4, 0}},
        {"on a sphere", as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, null_vector, null_vector)),
         {0, 0, 1}},
    };
    // The case is copied because the swept entry, marked by a null surface, is filled in inside
    // the loop.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        if (c.surface == nullptr) {
            c.surface = swept_cubic({0, 0, 2});
            // This point does lie on the surface, as do those on the plane and the sphere, so the
            // miss comes from the kind of surface or its sweep direction and not from distance.
            c.point = point_at(c.surface, 0.4, 0.5).pvec;
        }
        svec s = unknown(c.surface, c.point);
        EXPECT_EQ(REL_to_surface_in_box(&s), 2);
        EXPECT_EQ(s.u, 7.0);
        EXPECT_EQ(s.v, 8.0);
    }
}

TEST_F(SurfaceInBox, APointOnASurfaceSweptAlongTheFirstDirectionIsFound)
{
    // The sweep is parallel to (1, 1, 1), the first direction fired.
    node* swept = swept_cubic({1, 1, 1});
    const svec on = point_at(swept, 0.4, 0.5);
    svec s = unknown(swept, on.pvec);
    ASSERT_EQ(REL_to_surface_in_box(&s), 0);
    // The answer is judged by evaluating the surface again at the parameters found, so it is the
    // position that must agree, not the values 0.4 and 0.5.
    const svec back = point_at(swept, s.u, s.v);
    EXPECT_NEAR(back.pvec.x, on.pvec.x, 1e-8);
    EXPECT_NEAR(back.pvec.y, on.pvec.y, 1e-8);
    EXPECT_NEAR(back.pvec.z, on.pvec.z, 1e-8);
}

TEST_F(SurfaceInBox, LinesMeetTheBoxGrownByTheResolution)
{
    const double r = RES_linear();
    const double r3 = 1.0 / std::sqrt(3.0);
    const box unit{{0, 1}, {0, 1}, {0, 1}};
    const struct {
        const char* name;
        QSU_ray_record line;
        bool meets;
    } cases[] = {
        {"along z through the box", {{0.5, 0.5, -1}, {0, 0, 1}, 0, 3}, true},
        {"along z, 2 resolutions outside", {{1 + 2 * r, 0.5, -1}, {0, 0, 1}, 0, 3}, false},
        {"along z, half a resolution outside", {{1 + 0.5 * r, 0.5, -1}, {0, 0, 1}, 0, 3}, true},
        {"along z, ending below the box", {{0.5, 0.5, -1}, {0, 0, 1}, 0, 0.5}, false},
        {"along (1, 1, 1) through the corner (1, 0, 0)", {{1, 0, 0}, {r3, r3, r3}, -1, 1}, true},
        {"along (1, 1, 1) past that corner", {{1 + 2 * r, -2 * r, 0}, {r3, r3, r3}, -1, 1}, false},
        {"along (1, 1, 1) through the box's diagonal", {{-1, -1, -1}, {r3, r3, r3}, 0, 5}, true},
    };
    // The cases at 0.5 and 2 resolutions bracket the growth of the box. For the line past the
    // corner, x - y stays at 1 + 4r, while a box grown by r reaches only 1 + 2r, so they cannot
    // meet.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(REL_line_meets_box(&c.line, unit), c.meets);
    }
}

}  // namespace
