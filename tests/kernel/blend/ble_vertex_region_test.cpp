// Boundary curves of a many-blend region: one curve per blend entry on its
// surface from its start point to its end point, parametrised from 0 to 1,
// leaving and arriving along the entry's directions; crossing entries keep
// empty slots; refusals for points off the surface and mixed surfaces.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <cmath>
#include <string>

namespace {

constexpr double region_r = 0.002;  // metres

class RegionCurves : public BlendCube {
protected:
    // A cylinder of radius region_r round the z axis, as a rolling ball
    // blend's surface at a corner would be.
    static node* region_cylinder()
    {
        return reinterpret_cast<node*>(
            GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, region_r, '+', DS_temporary, {1, 0, 0}));
    }
    static node* region_plane()
    {
        return reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    }
    static BLE_region_entry entry(node* s, vector a, vector da, vector b, vector db)
    {
        BLE_region_entry e{};
        e.start = svec{s, a, NULL_DOUBLE, NULL_DOUBLE};
        e.end = svec{s, b, NULL_DOUBLE, NULL_DOUBLE};
        e.start_direction = da;
        e.end_direction = db;
        return e;
    }
    static cvec region_at(node* curve, double t, vector* tangent = nullptr)
    {
        cvec c{};
        vector d[2] = {};
        EXPECT_NE(QCU_cvec_at_parm(&c, d, 1, t, curve), 4);
        if (tangent != nullptr) *tangent = d[1];
        return c;
    }
};

TEST_F(RegionCurves, EachBlendEntryGetsACurveOnItsSurfaceBetweenItsPoints)
{
    node* cyl = region_cylinder();
    node* plane = region_plane();
    const double r = region_r;
    struct Case {
        std::string name;
        BLE_region_entry e;
        vector start_towards;  // the curve leaves its start along this line
    } cases[] = {
        {"a quarter round the cylinder along its tangents",
         entry(cyl, {r, 0, 0}, {0, 1, 0}, {0, r, 0}, {-1, 0, 0}), {0, 1, 0}},
        {"directions given against the chord are turned along it",
         entry(cyl, {r, 0, 0}, {0, -1, 0}, {0, r, 0}, {1, 0, 0}), {0, 1, 0}},
        {"zero directions follow the chord",
         entry(plane, {0, 0, 0}, {0, 0, 0}, {r, r, 0}, {0, 0, 0}), {1, 1, 0}},
        {"a direction off the surface is laid in its tangent plane",
         entry(plane, {0, 0, 0}, {1, 0, 1}, {r, r, 0}, {0, 1, 0}), {1, 0, 0}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        node* curve = nullptr;
        ASSERT_TRUE(BLE_vertex_region_curves(&curve, 1, &c.e));
        ASSERT_NE(curve, nullptr);
        vector t0{};
        EXPECT_TRUE(BLE__coincide(region_at(curve, 0.0, &t0).pvec, c.e.start.pvec, 1e-9));
        EXPECT_TRUE(BLE__coincide(region_at(curve, 1.0).pvec, c.e.end.pvec, 1e-9));
        EXPECT_GT(dot(MAT_normalise(t0), MAT_normalise(c.start_towards)), 1.0 - 1e-9);
        for (double t : {0.25, 0.5, 0.75}) {
            const vector p = region_at(curve, t).pvec;
            if (c.e.start.surface == cyl)
                EXPECT_NEAR(std::hypot(p.x, p.y), r, 1e-12) << "on the cylinder at " << t;
            else
                EXPECT_NEAR(p.z, 0.0, 1e-15) << "on the plane at " << t;
            // No doubling back: the curve stays on the chord's side of both ends.
            const vector chord = c.e.end.pvec - c.e.start.pvec;
            EXPECT_GT(dot(p - c.e.start.pvec, chord), 0.0) << t;
            EXPECT_GT(dot(c.e.end.pvec - p, chord), 0.0) << t;
        }
    }
}

TEST_F(RegionCurves, CrossingEntriesKeepEmptySlotsBetweenBlendEntries)
{
    node* cyl = region_cylinder();
    const double r = region_r;
    BLE_region_entry entries[3] = {entry(cyl, {r, 0, 0}, {0, 1, 0}, {0, r, 0}, {-1, 0, 0}), {},
                                   entry(cyl, {0, r, 0}, {-1, 0, 0}, {-r, 0, 0}, {0, -1, 0})};
    entries[1].setback = true;
    node* sentinel = reinterpret_cast<node*>(cyl);
    node* curves[3] = {sentinel, sentinel, sentinel};
    ASSERT_TRUE(BLE_vertex_region_curves(curves, 3, entries));
    EXPECT_NE(curves[0], nullptr);
    EXPECT_EQ(curves[1], nullptr) << "a crossing's curve comes from its blend's interval";
    ASSERT_NE(curves[2], nullptr);
    EXPECT_TRUE(BLE__coincide(region_at(curves[2], 1.0).pvec, vector{-r, 0, 0}, 1e-9));
}

TEST_F(RegionCurves, EntriesThatCannotCarryACurveAreRefused)
{
    node* cyl = region_cylinder();
    node* plane = region_plane();
    const double r = region_r;
    struct Case {
        std::string name;
        BLE_region_entry e;
    } cases[] = {
        {"an end point off the surface", entry(cyl, {r, 0, 0}, {0, 1, 0}, {0, 2 * r, 0}, {-1, 0, 0})},
        {"start and end on different surfaces",
         [&] {
             BLE_region_entry e = entry(cyl, {r, 0, 0}, {0, 1, 0}, {0, r, 0}, {-1, 0, 0});
             e.end.surface = plane;
             return e;
         }()},
        {"start and end at one point", entry(plane, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0})},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good entry in front: a refusal leaves no curve behind in any slot.
        BLE_region_entry entries[2] = {entry(cyl, {r, 0, 0}, {0, 1, 0}, {0, r, 0}, {-1, 0, 0}), c.e};
        node* curves[2] = {};
        EXPECT_FALSE(BLE_vertex_region_curves(curves, 2, entries));
        EXPECT_EQ(curves[0], nullptr);
        EXPECT_EQ(curves[1], nullptr);
    }
    node* none = nullptr;
    EXPECT_FALSE(BLE_vertex_region_curves(&none, 0, nullptr));
}

TEST_F(RegionCurves, ASetBackEntryRunsStraightInParametersWhateverItsDirections)
{
    node* plane = region_plane();
    const double r = region_r;
    // Directions square to the chord: an ordinary entry bows out along them,
    // a set-back entry keeps to the side between its points.
    BLE_region_entry bowed = entry(plane, {0, 0, 0}, {0, 1, 0}, {r, 0, 0}, {0, -1, 0});
    BLE_region_entry set_back = bowed;
    set_back.setback = true;
    node* curves[2] = {};
    ASSERT_TRUE(BLE_vertex_region_curves(&curves[0], 1, &bowed));
    ASSERT_TRUE(BLE_vertex_region_curves(&curves[1], 1, &set_back));
    ASSERT_NE(curves[0], nullptr);
    ASSERT_NE(curves[1], nullptr);
    EXPECT_GT(std::fabs(region_at(curves[0], 0.5).pvec.y), 0.1 * r) << "the ordinary entry follows its directions";
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        vector tangent{};
        const vector p = region_at(curves[1], t, &tangent).pvec;
        EXPECT_NEAR(p.y, 0.0, 1e-15) << "on the chord at " << t;
        EXPECT_NEAR(p.x, t * r, 1e-12) << "evenly along it at " << t;
        EXPECT_GT(dot(MAT_normalise(tangent), vector{1, 0, 0}), 1.0 - 1e-9) << t;
    }
}

}  // namespace
