// The entries of surfaces defined from others: offsets settled against
// their base and against parallel offsets, blended edges routed to their
// boundary routine or treated as pipes, silhouettes handing the caller's
// known points to the general method; and the PE proofs of separation:
// the fold of patch-pair hull codes, hulls of hand-made patch trees, boxes
// apart, and a plane with every control point on one side.
#include "tests/kernel/geometry/pe_surface_fixture.h"
#include "tests/kernel/intersect/iss_special_fixture.h"
#include "kernel/intersect/coi.h"

#include <vector>

namespace {

// The helpers build PE surfaces from hand-made control nets, so a test chooses exactly which proof
// of separation can succeed. Whether a pair was settled early or passed on is read from
// general_calls(), which is empty when the entry decided by itself.
class IssDerivedEntries : public SpecialPairs {
protected:
    // A flat 4 by 4 patch over [x0, x0 + 1] x [0, 1] at height z, tilted by
    // `slope` along x.
    static node* patch(double x0, double z, double slope = 0.0)
    {
        // The rows run along x inside a loop over y, and heights rise linearly: a slope of 0.5
        // gives z, z + 1/6, z + 1/3 and z + 0.5. The net is therefore flat, and since the patch is
        // 1 long in x the slope is also its total rise.
        std::vector<double> v;
        for (int l = 0; l < 4; ++l)
            for (int k = 0; k < 4; ++k) v.insert(v.end(), {x0 + k / 3.0, l / 3.0, z + slope * k / 3.0});
        BASIC_PATCH_s* p = GDS_create_basic_patch(3, 4, 4, v.data(), DS_temporary);
        // The box is filled in by hand because the box tests read it. A negative slope turns the
        // ends round, hence min and max: z = 0.5 with slope -0.5 gives the range 0 to 0.5.
        p->patch_box = box{{x0, x0 + 1}, {0, 1}, {std::min(z, z + slope), std::max(z, z + slope)}};
        return n(p);
    }
    // A PE surface whose patch tree is the given tree (null: none).
    static node* pe(node* tree)
    {
        const double reals[] = {0};
        EXT_PE_DATA_s* data = GDS_create_ext_pe_data("surf", 4, 1, 0, nullptr, 1, reals, DS_temporary);
        return n(GDS_create_pe_surf(n(data), 'E', nullptr, tree, 0, nullptr, '+', DS_temporary));
    }
    static node* offset(node* base, double d) { return n(GDS_create_offset_surf(base, d, '+', DS_temporary)); }
};

TEST_F(IssDerivedEntries, OffsetsAgainstTheirBaseAndEachOther)
{
    node* base = plane(origin, z_dir);
    node* flipped = plane(origin, -z_dir);
    // Offsets go along the surface normal. The plane by 1 is z = 1; its reverse by 1 is z = -1, 2
    // away, but by -1 it is z = 1 again and coincides. Distances of 1 and 1 + 5e-9 differ by less
    // than RES_linear and count as equal.
    const struct {
        const char* name;
        node* a;
        node* b;
        int code;
    } cases[] = {
        {"a surface against its own offset", base, offset(base, 1.0), ISS_code_none},
        {"offsets of one plane by 1 and 1 + 5e-9", offset(base, 1.0), offset(base, 1.0 + 5e-9), ISS_code_coincident},
        {"offsets of one plane by 1 and 2", offset(base, 1.0), offset(base, 2.0), ISS_code_none},
        {"offsets by 1 of a plane and of its reverse lie apart", offset(base, 1.0), offset(flipped, 1.0),
         ISS_code_none},
        {"offsets by 1 and -1 of a plane and of its reverse coincide", offset(base, 1.0), offset(flipped, -1.0),
         ISS_code_coincident},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.a, c.b);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__offset_surface(&lists, &stack, c.a, c.b, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        // Coincidence is told by the code alone: even then nothing is stored and the general
        // method is not called.
        EXPECT_TRUE(nothing_stored());
        EXPECT_TRUE(general_calls().empty());
    }
}

TEST_F(IssDerivedEntries, BlendedEdgeSupportsGoToTheBoundaryRoutineOthersToThePipe)
{
    // The two supports z = 0 and y = 0 meet in the x axis, so a plane of constant x cuts the
    // blend's spine at right angles.
    node* floor = plane(origin, z_dir);
    node* wall = plane(origin, y_dir);
    node* blend = blended_edge(floor, wall, 0.5);
    {
        SCOPED_TRACE("a support plane");
        start(floor, blend);
        // The boundary routine hands the general method the plane against
        // the blend's boundary surface, never the blend as a pipe.
        EXPECT_EQ(raised_by([&] { ISS__blended_edge_surface(&lists, &stack, floor, blend, null_box, DS_temporary); }),
                  "");
        // Without this check an empty list of calls would let the loop below pass with nothing
        // examined.
        ASSERT_FALSE(general_calls().empty());
        for (const auto& call : general_calls()) {
            EXPECT_EQ(call.surface_1, floor);
            EXPECT_EQ(DS_node_type(call.surface_2), BLEND_BOUND_nt);
        }
        EXPECT_TRUE(curves().empty()) << "no pipe circle";
    }
    {
        SCOPED_TRACE("a plane across the spine");
        node* across = plane({2, 0, 0}, x_dir);
        start(across, blend);
        int code = -1;
        ASSERT_EQ(raised_by([&] {
                      code = ISS__blended_edge_surface(&lists, &stack, across, blend, null_box, DS_temporary);
                  }),
                  "");
        // The entry returns what the general method answered, although it has also stored a circle
        // of its own.
        EXPECT_EQ(code, general_answer);
        // Both things happen for this pair: the circle is stored as a result curve, and the blend
        // is still passed on for whatever else the intersection holds.
        ASSERT_EQ(general_calls().size(), 1u);
        EXPECT_EQ(general_calls()[0].surface_2, blend) << "the general method gets the blend itself";
        ASSERT_EQ(curves().size(), 1u) << "the pipe's circle where the plane crosses the spine at right angles";
        EXPECT_NEAR(radius_of(curves()[0]), 0.5, 1e-12);
        EXPECT_TRUE(near(centre_of(curves()[0]), {2, 0, 0}));
    }
}

TEST_F(IssDerivedEntries, SilhouetteKnownPointsBecomeGivenPairs)
{
    node* s = sphere(origin, 1.0);
    node* silhouette = n(GDS_create_silh_surf(s, GDS_view{true, z_dir}, '+', DS_temporary));
    node* other = plane(origin, x_dir);
    {
        SCOPED_TRACE("no known points: no record");
        start(other, silhouette);
        int code = -1;
        ASSERT_EQ(raised_by([&] {
                      code = ISS__silhouette_surface(&lists, &stack, other, silhouette, null_box, DS_temporary, nullptr);
                  }),
                  "");
        EXPECT_EQ(code, general_answer);
        ASSERT_EQ(general_calls().size(), 1u);
        EXPECT_FALSE(general_calls()[0].has_record);
    }
    {
        SCOPED_TRACE("three known points");
        // The seeds are linked in the order 0, 1, 2 and stay in the test's frame; the pairs made
        // from them point back into these objects, so the seeds have to outlive the use of the
        // record.
        ISS_seed seeds[3]{};
        // The three kinds become directions 0, 1 and 2 in this order, which the check below reads
        // in reverse.
        const int kinds[3] = {ISS_seed_entry, ISS_seed_exit, ISS_seed_terminator_1};
        for (int i = 0; i < 3; ++i) {
            seeds[i].kind = kinds[i];
            seeds[i].next = i < 2 ? &seeds[i + 1] : nullptr;
        }
        start(other, silhouette);
        ISS_given_data* seen = nullptr;
        // The handler below captures nothing, so it can reach the local variable only through
        // something static. The pointer is good while this block runs.
        static ISS_given_data** out;
        out = &seen;
        // This handler replaces the one in place, so the record is taken from seen here and not
        // from general_calls().
        ISS_set_handlers_general([](ISS_lists*, ISS_stack*, node*, node*, box, ISS_given_data* known, int) {
            *out = known;
            return general_answer;
        });
        ASSERT_EQ(raised_by([&] {
                      ISS__silhouette_surface(&lists, &stack, other, silhouette, null_box, DS_temporary, seeds);
                  }),
                  "");
        ASSERT_NE(seen, nullptr);
        // The record is read after the entry has returned, so it and its pairs must not live in
        // the entry's own frame.
        EXPECT_EQ(seen->kind, 0);
        std::vector<int> directions;
        for (const ISS_given_pair* p = seen->given_pairs; p != nullptr; p = p->next) {
            directions.push_back(p->direction);
            EXPECT_EQ(p->accounted, 0);
        }
        // Pushed at the head: the last seed first.
        EXPECT_EQ(directions, (std::vector<int>{2, 1, 0}));
        // The addresses are compared, not the values: the pair refers to the third seed's svec
        // itself.
        EXPECT_EQ(seen->given_pairs->svec_1, &seeds[2].svec_1);
    }
}

TEST_F(IssDerivedEntries, FoldOfPatchPairHullCodes)
{
    // Code 2 leaves the running answer alone, a first 3 makes it 3, and a second touch makes it 4,
    // which a later 2 does not undo: {2, 4, 2} goes 2, 4, 4. Codes 0 and 1 replace the answer and
    // stop the walk, as {3, 0} goes 3, 0. A code outside the known ones gives 4, stops and is
    // reported.
    const struct {
        const char* name;
        std::vector<int> codes;
        int result;
        bool stopped;
        int reports;
    } cases[] = {
        {"all apart", {2, 2, 2}, 2, false, 0},
        {"one corner touch among apart pairs", {2, 2, 3}, 3, false, 0},
        {"two corner touches", {3, 3}, 4, false, 0},
        {"several touches on a face", {2, 4, 2}, 4, false, 0},
        {"a clash stops the walk", {2, 1}, 1, true, 0},
        {"one hull inside the other stops it", {3, 0}, 0, true, 0},
        {"an unknown code proves nothing", {2, 9}, 4, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        report_capture reports;
        // The walk starts from apart, the answer that holds until some pair contradicts it.
        int running = 2;
        bool stopped = false;
        for (int code : c.codes) {
            // A stop is accepted on the last code of a case but not before it; this check runs
            // ahead of each further code.
            ASSERT_FALSE(stopped) << "the walk went on after a stop";
            stopped = COI_fold_hull_contact(&running, code);
        }
        EXPECT_EQ(running, c.result);
        EXPECT_EQ(stopped, c.stopped);
        EXPECT_EQ(count_of(reports, "Unrecognised COI hulls return enum"), c.reports);
    }
}

TEST_F(IssDerivedEntries, ContactOfTwoPatchHulls)
{
    // A bilinear patch over [x0, x0 + 1] x [y0, y0 + 1] in z = 0 with its four
    // inner control points lifted by 0.25, so that its hull is solid.
    const auto bump = [](double x0, double y0, double z = 0.0) {
        std::vector<double> v;
        for (int l = 0; l < 4; ++l)
            for (int k = 0; k < 4; ++k) {
                const bool inner = k > 0 && k < 3 && l > 0 && l < 3;
                v.insert(v.end(), {x0 + k / 3.0, y0 + l / 3.0, z + (inner ? 0.25 : 0.0)});
            }
        BASIC_PATCH_s* p = GDS_create_basic_patch(3, 4, 4, v.data(), DS_temporary);
        // The box spans the lifted control points too, hence the extra 0.25 in z.
        p->patch_box = box{{x0, x0 + 1}, {y0, y0 + 1}, {z, z + 0.25}};
        return n(p);
    };
    node* first = bump(0, 0);
    // The first hull fills heights 0 to 0.25. The second patch at (1, 1) shares the single point
    // (1, 1, 0) with it, whereas at (1, 0) they share the whole side x = 1; that gives 0, one of
    // the two codes that stop the fold.
    const struct {
        const char* name;
        node* other;
        int code;
    } cases[] = {
        {"a patch above is apart", bump(0, 0, 2.0), 2},
        {"a patch meeting at one corner only", bump(1, 1), 3},
        {"a patch sharing a side meets it", bump(1, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = COI_patch_hull_contact(first, 4, 4, 3, c.other, 4, 4, 3); }), "");
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(IssDerivedEntries, HullsOfTwoPeSurfaces)
{
    node* low = pe(patch(0, 0));
    // The answer is folded over pairs of patches, so a tree of two sheets is apart only if both
    // are. The sheet through the first rises from -0.5 to 0.5 and cuts z = 0 at x = 0.5.
    const struct {
        const char* name;
        node* other;
        int result;
    } cases[] = {
        {"a sheet 1 above: apart", pe(patch(0, 1)), 2},
        {"a tree of two sheets, both above", pe(n(GDS_create_super_patch(patch(0, 1), patch(1, 2), 0.5, 'U',
                                                                           DS_temporary))), 2},
        {"a sheet through the first", pe(patch(0, -0.5, 1.0)), 1},
        {"no patch tree proves nothing", pe(nullptr), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        ASSERT_EQ(raised_by([&] { result = COI_pe_surf_hulls(low, c.other); }), "");
        // An expected 1 in the table stands for either stopping code, since both say that the
        // hulls meet and the difference does not matter here.
        if (c.result == 1) {
            EXPECT_TRUE(result == 0 || result == 1) << result;
        } else {
            EXPECT_EQ(result, c.result);
        }
    }
}

TEST_F(IssDerivedEntries, PeSurfacesWhoseBoxesAreApart)
{
    const struct {
        const char* name;
        double gap;
        bool apart;
    } cases[] = {
        {"1e-6 apart in z", 1e-6, true},
        {"5e-9 apart in z", 5e-9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second net crosses the first, so that only the boxes (as the
        // patch trees hold them) can tell the pair apart.
        node* a = pe(patch(0, 0, 0.5));
        node* crossing = patch(0, 0.5, -0.5);
        // The control points are left as they are and the box alone is moved, its bottom to 0.5 +
        // gap against the first box's top of 0.5. A gap of 1e-6 separates them; 5e-9 is within
        // tolerance and does not.
        reinterpret_cast<BASIC_PATCH_s*>(crossing)->patch_box.z = {0.5 + c.gap, 1.0};
        node* b = pe(crossing);
        start(a, b);
        int code = -1;
        const std::string raised =
            raised_by([&] { code = ISS__two_pe_surfaces(&lists, &stack, a, b, null_box, DS_temporary); });
        if (c.apart) {
            EXPECT_EQ(raised, "");
            EXPECT_EQ(code, ISS_code_none);
            EXPECT_TRUE(general_calls().empty());
        } else {
            // Past the boxes and the hulls the pair goes on to its boundary
            // terminators, whose first evaluation of these hand-made
            // surfaces (they have no evaluator) fails.
            EXPECT_EQ(raised, "class 1 QSU_pe_shape");
        }
    }
    {
        SCOPED_TRACE("a sphere whose box is clear of a PE surface's");
        // The sphere reaches down to z = 3 - 1 = 2 and the sheet lies at z = 0, so the boxes are 2
        // apart.
        node* s = sphere({0.5, 0.5, 3}, 1.0);
        node* sheet = pe(patch(0, 0));
        start(s, sheet);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__pe_surface(&lists, &stack, s, sheet, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, ISS_code_none);
        EXPECT_TRUE(general_calls().empty());
    }
}

TEST_F(IssDerivedEntries, PlaneAgainstTheControlNetOfAPeSurface)
{
    node* sheet = pe(patch(0, 0, 0.6));
    // A true answer means that nothing was proved and the caller must go on. The net has heights
    // 0, 0.2, 0.4 and 0.6, so z = 0.3 has points on both sides. The plane at 5e-9 lies above the
    // lowest points by less than RES_linear, which still counts as one side; a net wholly in the
    // plane has no side and proves nothing.
    const struct {
        const char* name;
        node* plane;
        node* surface;
        bool goes_on;
    } cases[] = {
        {"a plane 1 below every control point", plane({0, 0, -1}, z_dir), sheet, false},
        {"a plane touching the net within RES_linear", plane({0, 0, 0.5e-8}, z_dir), sheet, false},
        {"a plane cutting the net", plane({0, 0, 0.3}, z_dir), sheet, true},
        {"a plane in which the whole net lies", plane(origin, z_dir), pe(patch(0, 0)), true},
        {"a surface without a patch tree", plane({0, 0, -1}, z_dir), pe(nullptr), true},
        {"a cylinder is not a plane", cylinder(origin, z_dir, 9), sheet, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The routine is called directly and needs just the lists, so they are emptied here
        // without a call to start().
        lists = ISS_lists{};
        int code = -1;
        bool goes_on = false;
        ASSERT_EQ(raised_by([&] { goes_on = ISS__plane_pe_separation(&code, c.plane, c.surface, &lists); }), "");
        EXPECT_EQ(goes_on, c.goes_on);
        // The code is checked only when the routine settles the pair; when it returns true the
        // code is not relied on.
        if (!c.goes_on) {
            EXPECT_EQ(code, ISS_code_none) << "nothing held: no intersection";
        }
    }
    {
        SCOPED_TRACE("the answer follows the lists already held");
        lists = ISS_lists{};
        // The plane is as clear of the net as before, but one isolated point is already held, so
        // the code becomes points instead of none.
        ISS_svec_pair held{};
        lists.isolated_points = &held;
        int code = -1;
        EXPECT_FALSE(ISS__plane_pe_separation(&code, plane({0, 0, -1}, z_dir), sheet, &lists));
        EXPECT_EQ(code, ISS_code_points);
    }
    {
        SCOPED_TRACE("through the entry");
        // The evaluator's plane z = x over the unit square, with its own net
        // as patch tree: the boundaries meet nothing, then the net decides.
        PE_SURF_s* incline = foreign_surface("ZEL/incline");
        // A slope of 1 from height 0 gives z = x, so the net agrees with the evaluator. Unlike the
        // surfaces made by pe(), this one can be evaluated, which lets the entry get through the
        // boundary step and reach the net test.
        incline->approx = patch(0, 0, 1.0);
        node* below = plane({0, 0, -1}, z_dir);
        start(below, n(incline));
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__pe_surface(&lists, &stack, below, n(incline), null_box, DS_temporary); }),
                  "");
        EXPECT_EQ(code, ISS_code_none);
        EXPECT_TRUE(general_calls().empty());
    }
}

}  // namespace
