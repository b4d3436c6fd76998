// The work record of a variable-radius blend: its defaults, the edges that
// become cliff edges or guide curves, the spine and law by blend type, the
// geometry the record owns and releases, the constant-radius check that
// fixes the offsets, and the concave-side and radius-orientation rules.
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Matched against the format of each captured report, so rewording the message in the set-up code
// drops the count in the zero-radius test to 0.
constexpr const char* zero_radius_message = "We appear to have been asked for a zero radius constant radius vrb";

// Both walls are planes through the origin, with normals along X and Y. Offsetting them by r1 and
// r2 gives x = r1 and y = r2, so a spine along z lies on both offsets exactly when it passes
// through (r1, r2). The cases below rest on this.
class VrbRecord : public DerivedGeometry {
protected:
    void SetUp() override
    {
        DerivedGeometry::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // tested here before any planes are created.
        if (HasFatalFailure()) return;
        wall_x = as_node(GDS_create_plane({0, 0, 0}, X, DS_temporary, null_vector));
        wall_y = as_node(GDS_create_plane({0, 0, 0}, Y, DS_temporary, null_vector));
    }

    // The degree-1 B-curve law with both ends at (r1, r2, z).
    static node* constant_law(double r1, double r2, double z = 0.0)
    {
        // Six numbers make two vertices of three coordinates. As the vertices are equal, the radii
        // are the same at every parameter: constant_law(3, 3) runs from (3, 3, 0) to (3, 3, 0).
        return b_curve(1, {r1, r2, z, r1, r2, z});
    }
    // A spine along z through (a, a, 0), or through (x, y, 0).
    static node* spine_at(double a) { return line({a, a, 0}, Z); }
    static node* spine_through(double x, double y) { return line({x, y, 0}, Z); }

    // A type-1 record between the two walls with offsets (variant 0),
    // section kind 1, no edges.
    CNS_vrb_data* law_record(node* spine, node* law, bool reversed_1 = false, bool reversed_2 = false)
    {
        // This array ends with the function while the record lives on, so the record can rely on
        // the two nodes but not on the array holding them.
        node* const curves[2] = {spine, law};
        // The caller owns the result and must hand it to CNS_free_vrb_data, as the tests do at the
        // end of each case.
        return CNS_init_vrb_data(1, wall_x, wall_y, reversed_1, reversed_2, false, curves, 1, 0, nullptr, nullptr,
                                 nullptr, 0, false, NULL_INT);
    }

    static double offset_distance(const CNS_vrb_data* data, int side)
    {
        // The cast checks nothing. Call this only for a record whose offsets are offset surfaces,
        // such as type 1 with variant 0; disc records hold null or a cylinder here.
        return reinterpret_cast<const OFFSET_SURF_s*>(data->offset[side])->offset;
    }

    node* wall_x = nullptr;
    node* wall_y = nullptr;
};

// The two sides get different surfaces, senses and tolerances, so a mix-up of sides shows. Section
// kind 2 keeps the constant-radius check from running, which leaves the offsets as first created.
TEST_F(VrbRecord, FreshRecordHoldsTheSetUpDefaults)
{
    node* const curves[2] = {spine_at(3), line({0, 0, 0}, X)};
    const double tolerances[2] = {1e-4, 2e-3};
    CNS_vrb_data* data = CNS_init_vrb_data(1, wall_x, wall_y, false, true, true, curves, 2, 0, tolerances, nullptr,
                                           nullptr, 0, false, 1);
    EXPECT_EQ(data->status, 2);
    EXPECT_EQ(CNS_vrb_status(data), 2);
    EXPECT_EQ(data->vrb_type, 1);
    EXPECT_EQ(data->surface[0], wall_x);
    EXPECT_EQ(data->surface[1], wall_y);
    EXPECT_FALSE(data->reversed[0]);
    EXPECT_TRUE(data->reversed[1]);
    EXPECT_TRUE(data->swap_law);
    EXPECT_EQ(data->spine, curves[0]);
    EXPECT_EQ(data->law, curves[1]);
    EXPECT_EQ(data->evaluator, &eval_vrb);
    // Parameters, ranges and radii not yet worked out hold NULL_DOUBLE, not 0, since 0 is a
    // legitimate parameter. The fields further down that start at 0 or -1 are exceptions to this.
    EXPECT_EQ(data->start_parm, NULL_DOUBLE);
    EXPECT_EQ(data->end_parm, NULL_DOUBLE);
    EXPECT_EQ(data->mid_parm, NULL_DOUBLE);
    EXPECT_EQ(data->law_range.low, NULL_DOUBLE);
    EXPECT_EQ(data->law_end_z[1], NULL_DOUBLE);
    EXPECT_EQ(data->radius[0], NULL_DOUBLE);
    EXPECT_EQ(data->law_z, NULL_DOUBLE);
    EXPECT_TRUE(vector_is_null(data->plane_normal[2]));
    EXPECT_TRUE(vector_is_null(data->zero_grads[3]));
    EXPECT_EQ(gap(data->centre_offset[1], {0, 0, 0}), 0.0);
    // Evaluation only raises this length, so it has to start at the bottom: a section of length 1
    // lifts 0 to 1 but leaves a stored 5 alone.
    EXPECT_EQ(data->g2_length, 0.0);
    EXPECT_EQ(data->spare_double, -1.0);
    EXPECT_EQ(data->fit_tolerance[0], 1e-4);
    EXPECT_EQ(data->fit_tolerance[1], 2e-3);
    EXPECT_EQ(data->section_kind, 2);
    EXPECT_EQ(data->iso_direction, 1);
    EXPECT_EQ(data->cliff_type, 0);
    // The plane exists from the start, but its zero normal gives it no direction until an
    // evaluation places it, so it can't be used as a plane before then.
    ASSERT_NE(data->rib_plane, nullptr);
    EXPECT_EQ(gap(data->rib_plane->normal, {0, 0, 0}), 0.0);
    // Variant 0: an offset of each side, at distance 0 with its sense.
    for (int side = 0; side < 2; ++side) {
        ASSERT_NE(data->offset[side], nullptr);
        EXPECT_EQ(DS_node_type(data->offset[side]), OFFSET_SURF_nt);
        EXPECT_EQ(offset_distance(data, side), 0.0);
        EXPECT_EQ(reinterpret_cast<OFFSET_SURF_s*>(data->offset[side])->surface, data->surface[side]);
    }
    CNS_free_vrb_data(data);
}

// The check offsets each side by its signed radius and keeps the result only if the spine lies on
// both. With radii 3 and 3, a spine through (3, 4) meets x = 3 but misses y = 3, so both distances
// return to 0, including the one that matched.
TEST_F(VrbRecord, ConstantRadiusOffsetsStayOnlyWhenTheSpineLiesOnBoth)
{
    struct {
        const char* name;
        double x, y;  // the spine runs along z through (x, y)
        double r1, r2;
        // Reversing side 0 turns radius 3 into distance -3, moving its offset to x = -3. The spine
        // through (3, 3) then misses it, and the one through (-3, 3) meets it.
        bool reversed_1;
        int on_offsets;
        // Signed, so a reversed side that passes the check shows a negative distance.
        double distance[2];
    } cases[] = {
        {"the spine on both offsets at radius 3", 3, 3, 3, 3, false, 1, {3, 3}},
        {"a spine off the offsets puts them back", 2, 2, 3, 3, false, 0, {0, 0}},
        {"different radii meeting at the spine", 2, 5, 2, 5, false, 1, {2, 5}},
        {"a spine on one offset only", 3, 4, 3, 3, false, 0, {0, 0}},
        {"a reversed side offsets the other way", 3, 3, 3, 3, true, 0, {0, 0}},
        {"a reversed side meets a spine on its negative side", -3, 3, 3, 3, true, 1, {-3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data = law_record(spine_through(c.x, c.y), constant_law(c.r1, c.r2), c.reversed_1);
        EXPECT_EQ(data->spine_on_offsets, c.on_offsets);
        EXPECT_EQ(offset_distance(data, 0), c.distance[0]);
        EXPECT_EQ(offset_distance(data, 1), c.distance[1]);
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbRecord, ConstantRadiusCheckRunsOnlyForPlainLawBlends)
{
    // This spine and law would pass the check and give distances of 3. Distances of 0 below
    // therefore show that the check was not run, rather than that it ran and failed.
    node* const curves[2] = {spine_at(3), constant_law(3, 3)};
    node* const edges[2] = {line({0, 0, 1}, Z), nullptr};
    // Kind 1 makes side 0 a cliff. One cliff is enough to keep the check from running for both
    // sides.
    const int cliff_kinds[2] = {1, 0};
    struct {
        const char* name;
        int section_kind;
        int spine_on_offsets;
        bool with_cliff;
    } cases[] = {
        {"section kind 2", 2, 0, false},
        {"a given spine on offsets", 1, 1, false},
        {"a cliff edge", 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data =
            CNS_init_vrb_data(1, wall_x, wall_y, false, false, false, curves, c.section_kind, 0, nullptr,
                              c.with_cliff ? edges : nullptr, c.with_cliff ? cliff_kinds : nullptr,
                              c.spine_on_offsets, false, NULL_INT);
        // The flag comes out as it was passed in: a caller's 1 is kept without being verified, and
        // a 0 is not raised although the geometry would allow it.
        EXPECT_EQ(data->spine_on_offsets, c.spine_on_offsets);
        EXPECT_EQ(offset_distance(data, 0), 0.0);
        EXPECT_EQ(offset_distance(data, 1), 0.0);
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbRecord, ZeroConstantRadiusIsReportedForEachSideAndSetUpGoesOn)
{
    // Has to exist before the record is made, because the reports are issued during set-up.
    report_capture capture;
    CNS_vrb_data* data = law_record(spine_at(0), constant_law(0, 0));
    ASSERT_NE(data, nullptr);
    int reports = 0;
    for (const captured_report& r : capture.all()) {
        // Other reports are passed over, so the count covers this message alone: one for each
        // side, two in all.
        if (r.format != zero_radius_message) continue;
        ++reports;
        EXPECT_EQ(r.error_class, ERR_mild_internal);
        EXPECT_EQ(r.file, "CNS_VRB");
        EXPECT_EQ(r.routine, "CNS_init_vrb_data");
    }
    EXPECT_EQ(reports, 2);
    // The same status as an ordinary fresh record, so a caller can't detect a zero radius from the
    // status.
    EXPECT_EQ(data->status, 2);
    CNS_free_vrb_data(data);
}

TEST_F(VrbRecord, SetUpAndReleaseLeaveNothingBehind)
{
    // The candidates of the constant-radius check, the offsets and the rib
    // plane all go; the caller's geometry stays.
    struct {
        const char* name;
        double spine;
        int variant;
    } cases[] = {
        {"spine on the offsets", 3, 0},
        {"spine off the offsets", 2, 0},
        {"disc without cliffs owns only its rib plane", 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before the mark is taken, so the caller's curves don't count as leftovers.
        // Moving this below the mark would make the count nonzero.
        node* const curves[2] = {spine_at(c.spine), constant_law(3, 3)};
        node* mark = DS_temp_mark();
        CNS_vrb_data* data = CNS_init_vrb_data(1, wall_x, wall_y, false, false, false, curves, 1, c.variant, nullptr,
                                               nullptr, nullptr, 0, false, NULL_INT);
        if (c.variant == 1) {
            EXPECT_EQ(data->offset[0], nullptr);
            EXPECT_EQ(data->offset[1], nullptr);
        }
        CNS_free_vrb_data(data);
        // Has to be read before the temporaries are cleared, or leftovers would be gone before
        // they were counted.
        EXPECT_EQ(left_after(mark), 0);
        DS_temp_clear(mark);
        // Reading the node types after the release shows that freeing a record does not take the
        // caller's surfaces and curves with it.
        EXPECT_EQ(DS_node_type(wall_x), PLANE_nt);
        EXPECT_EQ(DS_node_type(curves[1]), B_CURVE_nt);
    }
}

// Kind 1 makes a cliff edge, while kinds 0 and 2 make guide curves. cliff_type adds 1 for a cliff
// on side 0 and 2 for one on side 1, so kinds {1, 1} give 3 and {2, 1} give 2. Kind 2 also sets
// hold_line, but not on a type-3 record.
TEST_F(VrbRecord, EdgeKindsMakeCliffEdgesOrGuideCurves)
{
    node* first = line({0, 0, 1}, Z);
    node* second = line({1, 1, 0}, Z);
    node* const curves[2] = {spine_at(3), constant_law(3, 3)};
    node* const edges[2] = {first, second};
    struct {
        const char* name;
        int vrb_type;
        int kinds[2];
        int cliff_type;
        node* cliff[2];
        node* hold[2];
        // True when the guide is on side 0. With guides on both sides, the second has the last
        // word and leaves it false.
        bool hold_side;
        bool hold_line;
    } cases[] = {
        {"both cliffs", 1, {1, 1}, 3, {first, second}, {nullptr, nullptr}, false, false},
        {"a cliff and a contact line", 1, {1, 2}, 1, {first, nullptr}, {nullptr, second}, false, true},
        {"a contact line and a cliff", 1, {2, 1}, 2, {nullptr, second}, {first, nullptr}, true, true},
        {"two guides, the second stored last", 1, {0, 0}, 0, {nullptr, nullptr}, {first, second}, false, false},
        {"a contact line on a G2 record holds no line", 3, {1, 2}, 1, {first, nullptr}, {nullptr, second}, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data = CNS_init_vrb_data(c.vrb_type, wall_x, wall_y, false, false, false, curves, 1, 2, nullptr,
                                               edges, c.kinds, 0, false, NULL_INT);
        EXPECT_EQ(data->cliff_type, c.cliff_type);
        EXPECT_EQ(data->cliff_edge[0], c.cliff[0]);
        EXPECT_EQ(data->cliff_edge[1], c.cliff[1]);
        EXPECT_EQ(data->hold_curve[0], c.hold[0]);
        EXPECT_EQ(data->hold_curve[1], c.hold[1]);
        // For type 3, the flag is covered by SpineAndLawFollowTheBlendType, where it equals the
        // argument passed in.
        if (c.vrb_type == 1) {
            EXPECT_EQ(data->hold_side, c.hold_side);
        }
        EXPECT_EQ(data->hold_line, c.hold_line);
        CNS_free_vrb_data(data);
    }
}

// cliff_type is worked out from the kinds alone, so kinds {0, 1} give 2 even with null edges. Code
// that reads cliff_type must still test cliff_edge for null.
TEST_F(VrbRecord, CliffKindsCountEvenWithoutTheirEdges)
{
    node* const curves[2] = {spine_at(3), constant_law(3, 3)};
    node* const edges[2] = {nullptr, nullptr};
    const int kinds[2] = {0, 1};
    CNS_vrb_data* data = CNS_init_vrb_data(1, wall_x, wall_y, false, false, false, curves, 1, 2, nullptr, edges, kinds,
                                           0, false, NULL_INT);
    EXPECT_EQ(data->cliff_type, 2);
    EXPECT_EQ(data->cliff_edge[1], nullptr);
    CNS_free_vrb_data(data);
}

TEST_F(VrbRecord, DiscRecordsGetPlaceholderCylindersOnTheirCliffSides)
{
    node* const curves[2] = {spine_at(3), constant_law(3, 3)};
    node* const edges[2] = {line({0, 0, 1}, Z), line({1, 1, 0}, Z)};
    // Only kind 1 earns a placeholder: side 0, a contact line, keeps a null offset, and side 1
    // gets the cylinder.
    const int kinds[2] = {2, 1};
    CNS_vrb_data* data = CNS_init_vrb_data(1, wall_x, wall_y, false, false, false, curves, 1, 1, nullptr, edges, kinds,
                                           0, false, NULL_INT);
    EXPECT_EQ(data->offset[0], nullptr);
    ASSERT_NE(data->offset[1], nullptr);
    ASSERT_EQ(DS_node_type(data->offset[1]), CYLINDER_nt);
    const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(data->offset[1]);
    // Zero radius and zero axis describe no real cylinder, so the node must be filled in before it
    // is used as a surface.
    EXPECT_EQ(cylinder->radius, 0.0);
    EXPECT_EQ(cylinder->sense, '+');
    EXPECT_EQ(gap(cylinder->axis, {0, 0, 0}), 0.0);
    CNS_free_vrb_data(data);
}

// Offsets are not stacked. Given a side that is itself an offset of wall_x, the record builds on
// wall_x directly and takes over the '-' sense.
TEST_F(VrbRecord, OffsetsOfOffsetSurfacesLieOnTheirBase)
{
    node* shifted = as_node(GDS_create_offset_surf(wall_x, 1.0, '-', DS_temporary));
    node* const curves[2] = {spine_at(7), line({0, 0, 0}, X)};
    CNS_vrb_data* data = CNS_init_vrb_data(1, shifted, wall_y, false, false, false, curves, 1, 0, nullptr, nullptr,
                                           nullptr, 0, false, NULL_INT);
    const auto* offset = reinterpret_cast<const OFFSET_SURF_s*>(data->offset[0]);
    EXPECT_EQ(offset->surface, wall_x);
    EXPECT_EQ(offset->sense, '-');
    CNS_free_vrb_data(data);
}

// Type 2 uses its first curve as spine if there is one, otherwise its second, and sets hold_side
// to match, whatever flag was passed. Type 3 with section kind 1 and variant 0 reads the curves as
// two hold lines and lets the flag choose the spine, leaving no law. In the remaining cases the
// curves are spine and law in that order.
TEST_F(VrbRecord, SpineAndLawFollowTheBlendType)
{
    node* a = line({0, 0, 0}, Z);
    node* b = line({1, 0, 0}, Z);
    struct {
        const char* name;
        int vrb_type, section_kind, variant;
        node* curves[2];
        bool given_hold_side;
        node* spine;
        node* law;
        bool hold_side;
    } cases[] = {
        {"type 2 without its first curve", 2, 1, 0, {nullptr, b}, true, b, nullptr, false},
        {"type 2 with its first curve", 2, 1, 0, {a, b}, false, a, nullptr, true},
        {"type 3 held on the first side", 3, 1, 0, {a, b}, true, a, nullptr, true},
        {"type 3 held on the second side", 3, 1, 0, {a, b}, false, b, nullptr, false},
        {"type 3 with curvature-continuous sections", 3, 3, 0, {a, b}, false, a, b, false},
        {"type 3, second evaluator", 3, 1, 1, {a, b}, true, a, b, true},
        {"an unknown type", 7, 1, 0, {a, b}, false, a, b, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data = CNS_init_vrb_data(c.vrb_type, wall_x, wall_y, false, false, false, c.curves,
                                               c.section_kind, c.variant, nullptr, nullptr, nullptr, 0,
                                               c.given_hold_side, NULL_INT);
        EXPECT_EQ(data->spine, c.spine);
        EXPECT_EQ(data->law, c.law);
        EXPECT_EQ(data->hold_side, c.hold_side);
        // Even variant 0 creates no offsets here, since none of these records is of type 1.
        EXPECT_EQ(data->offset[0], nullptr);
        EXPECT_EQ(data->offset[1], nullptr);
        CNS_free_vrb_data(data);
    }
}

// A cylinder or sphere is concave when its sense is '+' and the flag is set, or '-' and the flag
// is clear. Planes and null never are, and an offset surface is not looked through to the cylinder
// beneath it.
TEST_F(VrbRecord, ConcaveSideIsACurvedSurfaceWhoseSenseMatchesTheFlag)
{
    node* outward = as_node(GDS_create_cylinder({0, 0, 0}, Z, 2, '+', DS_temporary, X));
    node* inward = as_node(GDS_create_cylinder({0, 0, 0}, Z, 2, '-', DS_temporary, X));
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1, '+', DS_temporary, X, Z));
    node* offset = as_node(GDS_create_offset_surf(outward, 1.0, '+', DS_temporary));
    struct {
        const char* name;
        node* surface;
        bool flag;
        bool concave;
    } cases[] = {
        {"a cylinder of sense + with the flag", outward, true, true},
        {"a cylinder of sense + without it", outward, false, false},
        {"a cylinder of sense - without the flag", inward, false, true},
        {"a sphere of sense + with the flag", sphere, true, true},
        {"a plane", wall_x, true, false},
        {"an offset of a cylinder", offset, true, false},
        {"no surface", nullptr, true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(vrb_concave_side(c.surface, c.flag), c.concave) << c.name;

    // The record takes each side's concavity from its own flag.
    node* const curves[2] = {spine_at(3), line({0, 0, 0}, X)};
    // Both flags are true, so the differing senses alone decide: '+' gives a concave side 0, and
    // '-' a side 1 that is not.
    CNS_vrb_data* data = CNS_init_vrb_data(1, outward, inward, true, true, false, curves, 1, 2, nullptr, nullptr,
                                           nullptr, 0, false, NULL_INT);
    EXPECT_TRUE(data->concave[0]);
    EXPECT_FALSE(data->concave[1]);
    CNS_free_vrb_data(data);
}

// The order matters. With a swap and side 1 reversed, (1, 2) becomes (2, 1) and then (-2, 1);
// applying the sign first would end at (2, -1).
TEST_F(VrbRecord, RadiiAreSwappedThenSignedBySide)
{
    struct {
        const char* name;
        bool swap, reversed_1, reversed_2;
        double r1, r2;
    } cases[] = {
        {"as given", false, false, false, 1, 2},
        {"swapped", true, false, false, 2, 1},
        {"swapped, side 1 reversed", true, true, false, -2, 1},
        {"side 2 reversed", false, false, true, 1, -2},
    };
    for (const auto& c : cases) {
        // Zero-initialised on the stack with just the swap and the senses filled in. It did not
        // come from CNS_init_vrb_data, so it is not passed to CNS_free_vrb_data.
        CNS_vrb_data data{};
        data.swap_law = c.swap;
        data.reversed[0] = c.reversed_1;
        data.reversed[1] = c.reversed_2;
        // Set afresh for each case because the call overwrites both radii in place.
        double r1 = 1, r2 = 2;
        vrb_orient_radii(&r1, &r2, &data);
        EXPECT_EQ(r1, c.r1) << c.name;
        EXPECT_EQ(r2, c.r2) << c.name;
    }
}

}  // namespace
