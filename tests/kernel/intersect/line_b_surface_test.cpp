// Lines against B-surfaces through the curve/surface entry: a crossing of
// a flat patch with its side, a crossing at the piece's start, a line
// beside the box, two crossings of a periodic rational cylinder, and the
// piece restricted to the thread's working box.
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ics_results.h"

#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The plane z = 0 over [0, 1]^2, u along x and v along y (normal +z).
node* bilinear(char sense = '+')
{
    // The poles are listed with v running fastest: (0,0), (0,1), (1,0), (1,1). With degree 1 both
    // ways the surface point is simply (u, v, 0), so tests can expect a hit at x = 0.3, y = 0.4 to
    // have those same values as u and v.
    const double v[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const double k[] = {0, 1};
    // A multiplicity of degree + 1 at both ends makes the patch reach its corner poles. The total
    // of 4 must equal the pole count 2 plus degree 1 plus 1.
    const int m[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, k, k, m, m, false, false, false, false, false, 3,
                                                sense, DS_temporary));
}

// A rational cylinder of radius 1 about z for z in [0, 1], u periodic round
// the axis (outward normal), v along it.
node* periodic_cylinder()
{
    // This is the cosine of 45 degrees, the weight a quarter arc needs at its middle pole. Halfway
    // from (1, 0) to (0, 1), x is (0.25 + 0.5h) / (0.5 + 0.5h) = 0.7071, which lies on the unit
    // circle.
    const double h = std::sqrt(0.5);
    // Each row holds x, y and weight. The last pole repeats the first to close the circle.
    const double c[9][3] = {{1, 0, 1}, {1, 1, h}, {0, 1, 1}, {-1, 1, h}, {-1, 0, 1},
                            {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
    std::vector<double> v;
    // Poles go in already multiplied by their weight, with the weight as fourth coordinate. The
    // corner (1, 1) at z = 1 becomes (h, h, h, h).
    for (const auto& p : c)
        for (double z : {0.0, 1.0}) v.insert(v.end(), {p[2] * p[0], p[2] * p[1], p[2] * z, p[2]});
    const double uk[] = {0, 1, 2, 3, 4}, vk[] = {0, 1};
    // The u multiplicities add up to 12, the 9 poles plus degree 2 plus 1. Each inner double knot
    // is a joint between two quarter arcs.
    const int um[] = {3, 2, 2, 2, 3}, vm[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(2, 1, 9, 2, v.data(), 5, 2, uk, vk, um, vm, true, false, true, false,
                                                true, 4, '+', DS_temporary));
}

class LineBSurface : public DerivedGeometry {
protected:
    // The line's piece from `from` to `to` against the surface.
    int intersect(std::vector<ICS_results>* items, vector from, vector to, node* surface)
    {
        // The two points must differ, since their difference gives the direction. The line's
        // parameter is distance, so the piece ends at the length of that difference.
        node* l = line(from, to - from);
        cvec start = at(l, 0.0);
        cvec end = at(l, std::sqrt(dot(to - from, to - from)));
        ICS_results first{};
        int code = -1;
        const std::string raised = raised_by([&] {
            code = ICS_intersect(&first, &start, &end, surface, null_box, 0, 2, nullptr, nullptr, 0, nullptr);
        });
        EXPECT_EQ(raised, "");
        // Results are appended and the vector is not cleared, so a caller that reuses it sees
        // earlier hits as well. With any other code the vector is left alone.
        if (code == ICS_intersections)
            for (const ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next) items->push_back(*r);
        return code;
    }
};

TEST_F(LineBSurface, LinesAgainstAFlatPatch)
{
    struct {
        const char* name;
        vector from, to;
        int code;
        std::vector<int> kinds;
    } cases[] = {
        {"down through the patch: front to back", {0.3, 0.4, 1}, {0.3, 0.4, -1}, ICS_intersections, {ICS_front_to_back}},
        {"up through the patch: back to front", {0.3, 0.4, -1}, {0.3, 0.4, 1}, ICS_intersections, {ICS_back_to_front}},
        {"from a start on the patch", {0.3, 0.4, 0}, {0.3, 0.4, -1}, ICS_intersections, {ICS_start_to_back}},
        {"beside the patch", {3, 3, 1}, {3, 3, -1}, ICS_nointersection, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ICS_results> items;
        EXPECT_EQ(intersect(&items, c.from, c.to, bilinear()), c.code);
        // This check stops the test on a mismatch because the loop indexes the expected kinds by
        // result.
        ASSERT_EQ(items.size(), c.kinds.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].kind, c.kinds[i]);
            // The expected values are fixed because each case that hits the patch does so at x =
            // 0.3, y = 0.4. A new case that hits elsewhere needs its own.
            EXPECT_NEAR(items[i].cvec->pvec.x, 0.3, 1e-9);
            EXPECT_NEAR(items[i].cvec->pvec.z, 0.0, 1e-9);
            EXPECT_NEAR(items[i].svec->u, 0.3, 1e-9);
            EXPECT_NEAR(items[i].svec->v, 0.4, 1e-9);
        }
    }
}

TEST_F(LineBSurface, ALineCrossingACylinderTwiceGivesBothCrossings)
{
    std::vector<ICS_results> items;
    ASSERT_EQ(intersect(&items, {-2, 0.3, 0.5}, {2, 0.3, 0.5}, periodic_cylinder()), ICS_intersections);
    ASSERT_EQ(items.size(), 2u);
    // Sorting by x keeps the checks free of the order in which crossings are reported.
    std::sort(items.begin(), items.end(), [](const ICS_results& a, const ICS_results& b) {
        return a.cvec->pvec.x < b.cvec->pvec.x;
    });
    // At y = 0.3 the unit circle has x = 0.9539 on either side. The line starts at x = -2, so its
    // first crossing is at parameter 2 - 0.9539 = 1.0461.
    const double x = std::sqrt(1 - 0.09);
    EXPECT_NEAR(items[0].cvec->pvec.x, -x, 1e-7);
    EXPECT_EQ(items[0].kind, ICS_front_to_back) << "entering the outward-facing cylinder";
    EXPECT_NEAR(items[1].cvec->pvec.x, x, 1e-7);
    EXPECT_EQ(items[1].kind, ICS_back_to_front);
    EXPECT_NEAR(items[0].cvec->t, 2 - x, 1e-7) << "the cvec's parameter is the line's";
}

TEST_F(LineBSurface, TheThreadsWorkingBoxRestrictsTheSurface)
{
    node* surface = bilinear();
    EXPECT_EQ(ICS__restricted_b_surface(surface), surface) << "no working box";
    auto* range = static_cast<REL_range_s*>(DS_alloc(sizeof(REL_range_s), 2, nullptr));
    // There is one slot per thread. All are set to null first, and then only the calling thread's
    // slot is filled.
    for (REL_range_slot& slot : range->slot) slot = {null_interval, null_interval, null_interval, null_interval};
    DS_attach_ephemeral(surface, range, REL_range_eph_class);
    REL_range_slot& mine = range->slot[PTH_self()];
    // The quarter must stay last: its box is still in the slot when the lines after the loop are
    // intersected, and those checks depend on it.
    struct {
        const char* name;
        interval u, v;
        bool restricted;
    } cases[] = {
        {"the whole range", {0, 1}, {0, 1}, false},
        {"beyond the range", {0, 1.5}, {0, 1}, false},
        {"an empty width", {0.5, 0.5}, {0, 1}, false},
        {"a quarter", {0, 0.5}, {0, 0.5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mine.u_extent = c.u;
        mine.v_extent = c.v;
        node* piece = ICS__restricted_b_surface(surface);
        // Getting the same node back means no restriction was made. Only a different node is a new
        // piece to delete; deleting the same one would destroy the surface that the later cases
        // use.
        EXPECT_EQ(piece != surface, c.restricted);
        if (piece != surface) GDS_delete_node(piece);
    }
    // A line through the part of the patch outside the quarter misses it.
    std::vector<ICS_results> items;
    EXPECT_EQ(intersect(&items, {0.8, 0.8, 1}, {0.8, 0.8, -1}, surface), ICS_nointersection);
    EXPECT_EQ(intersect(&items, {0.2, 0.2, 1}, {0.2, 0.2, -1}, surface), ICS_intersections);
    DS_detach_ephemeral(range);
}

}  // namespace
