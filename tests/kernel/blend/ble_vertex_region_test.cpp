// Boundary curves of a many-blend region: one curve per blend entry on its
// surface from its start point to its end point, parametrised from 0 to 1,
// leaving into the region and arriving from it at every meeting point of a
// ring; crossing entries keep empty slots; set-back entries follow their
// chords; refusals for points off the surface and mixed surfaces.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <cmath>
#include <string>
#include <utility>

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
    // Three rolling ball blends round a convex corner at region_corner: entry
    // k runs on the cylinder round region_ring_axes[k] from one meeting point
    // to the next, and the start of each entry is the end of the one after
    // it in the ring; its directions point into the region.
    static constexpr vector region_corner{0.008, 0.008, 0.008};
    static constexpr vector region_ring_axes[3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    static void region_corner_ring(BLE_region_entry ring[3])
    {
        const double r = region_r;
        const vector c = region_corner;
        const vector x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
        auto cylinder = [&](vector axis, vector ref) {
            return reinterpret_cast<node*>(GDS_create_cylinder(c, axis, r, '+', DS_temporary, ref));
        };
        ring[0] = entry(cylinder(z, x), c + r * x, y, c + r * y, -1.0 * x);
        ring[1] = entry(cylinder(y, z), c + r * z, x, c + r * x, -1.0 * z);
        ring[2] = entry(cylinder(x, y), c + r * y, z, c + r * z, -1.0 * y);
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
    const double r = region_r;
    const vector c = region_corner;
    BLE_region_entry entries[3];
    region_corner_ring(entries);
    node* curves[3] = {};
    ASSERT_TRUE(BLE_vertex_region_curves(curves, 3, entries));
    vector leaving[3] = {}, arriving[3] = {};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const BLE_region_entry& e = entries[k];
        ASSERT_NE(curves[k], nullptr);
        EXPECT_TRUE(BLE__coincide(region_at(curves[k], 0.0, &leaving[k]).pvec, e.start.pvec, 1e-9));
        EXPECT_TRUE(BLE__coincide(region_at(curves[k], 1.0, &arriving[k]).pvec, e.end.pvec, 1e-9));
        EXPECT_GT(dot(leaving[k], e.start_direction), 0.0) << "leaves into the region";
        EXPECT_GT(dot(arriving[k], e.end_direction), 0.0) << "arrives from the region";
        const vector chord = e.end.pvec - e.start.pvec;
        for (double t : {0.25, 0.5, 0.75}) {
            const vector m = region_at(curves[k], t).pvec - c;
            const vector across = m - dot(m, region_ring_axes[k]) * region_ring_axes[k];
            EXPECT_NEAR(std::sqrt(dot(across, across)), r, 1e-12) << "on the cylinder at " << t;
            // No doubling back: the curve stays on the chord's side of both ends.
            const vector p = m + c;
            EXPECT_GT(dot(p - e.start.pvec, chord), 0.0) << t;
            EXPECT_GT(dot(e.end.pvec - p, chord), 0.0) << t;
        }
    }
    // At each meeting point the curve leaving and the one arriving turn
    // about the mean normal the same way round the region, never folding
    // onto one another.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const int j = (k + 1) % 3;
        const vector t1 = MAT_normalise(leaving[k]), t2 = MAT_normalise(arriving[j]);
        const vector N = MAT_normalise(entries[k].start.pvec - c);
        EXPECT_LT(dot(cross(t1, t2), N), 0.0);
        EXPECT_LE(dot(t1, t2), 0.88);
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

    // Directions that do not lead into the region at the meeting points
    // leave no pair of end tangents that turns round it.
    struct RingCase {
        std::string name;
        void (*spoil)(BLE_region_entry& e);
    } rings[] = {
        {"directions pointing out of the region",
         [](BLE_region_entry& e) {
             e.start_direction = -1.0 * e.start_direction;
             e.end_direction = -1.0 * e.end_direction;
         }},
        {"each direction given to the other end",
         [](BLE_region_entry& e) { std::swap(e.start_direction, e.end_direction); }},
    };
    for (const RingCase& c : rings) {
        SCOPED_TRACE(c.name);
        BLE_region_entry ring[3];
        region_corner_ring(ring);
        for (BLE_region_entry& e : ring) c.spoil(e);
        node* curves[3] = {};
        EXPECT_FALSE(BLE_vertex_region_curves(curves, 3, ring));
        for (node* curve : curves) EXPECT_EQ(curve, nullptr);
    }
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
