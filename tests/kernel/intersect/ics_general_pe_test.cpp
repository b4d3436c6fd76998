// The general curve/surface method on a PE surface, patch by patch: a line
// through the inclined sheet z = x, lines running onto it, and a box that
// no patch meets.
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ics_results.h"

#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class GeneralMethodOnPeSurfaces : public DerivedGeometry {
protected:
    static node* incline(int* status)
    {
        const char* key = "ZEL/incline";
        return as_node(CNS_ext_pe_surf(status, static_cast<int>(std::strlen(key)), key, 1, 0, nullptr, 0, nullptr,
                                       nullptr, DS_temporary));
    }
};

TEST_F(GeneralMethodOnPeSurfaces, PatchByPatch)
{
    int status = -1;
    node* sheet = incline(&status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(sheet, nullptr);
    node* l = line({0.5, 0.5, -1.0}, Z);
    cvec start = at(l, 0.0), end = at(l, 3.0);
    struct box_case {
        const char* name;
        box region;
        int code;
    };
    const box_case cases[] = {
        {"a box round the crossing: the crossing", {{0.4, 0.6}, {0.4, 0.6}, {-1.0, 2.0}}, ICS_intersections},
        {"a box no patch meets: nothing, without marching", {{3.0, 4.0}, {3.0, 4.0}, {-1.0, 2.0}},
         ICS_nointersection},
    };
    for (const box_case& c : cases) {
        SCOPED_TRACE(c.name);
        ICS_results first{};
        int code = -1;
        RUN_FAILING_ON_RAISE(
            [&] {
                code = ICS__general(&first, &start, &end, sheet, c.region, 2, null_interval, null_interval, 1,
                                    nullptr);
            },
            "ISS__general");
        EXPECT_EQ(code, c.code);
        if (c.code != ICS_intersections) {
            EXPECT_EQ(first.cvec, nullptr);
            continue;
        }
        ASSERT_NE(first.cvec, nullptr);
        EXPECT_EQ(first.next, nullptr);
        EXPECT_LE(gap(first.cvec->pvec, {0.5, 0.5, 0.5}), 1e-6);
        ASSERT_NE(first.svec, nullptr);
        EXPECT_EQ(first.svec->surface, sheet);
        // The patch's parameters mapped back into the sheet's.
        EXPECT_NEAR(first.svec->u, 0.5, 1e-6);
        EXPECT_NEAR(first.svec->v, 0.5, 1e-6);
    }
}

TEST_F(GeneralMethodOnPeSurfaces, ALineRunningOntoThePatchToTheEndIsACoincidence)
{
    // A PE surface may have tangent discontinuities, so a run of steps on
    // it that did not begin with the march may still make the piece
    // coincident: here lines in the sheet z = x that start beyond the
    // patch's edge and lie on the patch from there to their end.
    int status = -1;
    node* sheet = incline(&status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(sheet, nullptr);
    struct onto_case {
        const char* name;
        vector root, direction;
        double t0, t1;
    };
    const onto_case cases[] = {
        {"across the edge x = 0", {0.0, 0.3, 0.0}, {1, 0, 1}, -1.0, 0.7},
        {"across the edge y = 0", {0.4, 0.0, 0.4}, {0, 1, 0}, -0.5, 0.5},
    };
    const box region{{-2, 2}, {-2, 2}, {-2, 2}};
    for (const onto_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* l = line(c.root, c.direction);
        cvec start = at(l, c.t0), end = at(l, c.t1);
        ICS_results first{};
        int code = -1;
        RUN_FAILING_ON_RAISE(
            [&] { code = ICS__general(&first, &start, &end, sheet, region, 2, null_interval, null_interval, 1, nullptr); },
            "ISS__general");
        EXPECT_EQ(code, ICS_coincidence);
        EXPECT_EQ(first.cvec, nullptr);
    }
}

TEST_F(GeneralMethodOnPeSurfaces, PatchesNotYetBoxedAreBoxedBeforeMarching)
{
    int status = -1;
    node* sheet = incline(&status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(sheet, nullptr);
    node* tree = reinterpret_cast<PE_SURF_s*>(sheet)->approx;
    ASSERT_NE(tree, nullptr);
    // Every patch's kept box dropped, then counted back.
    struct patch_walk {
        bool clear;
        int boxed;
        int patches;
    };
    const auto visit = [](node* leaf, double, double, double, double, int, int, int, void* data) {
        auto* walk = static_cast<patch_walk*>(data);
        if (leaf == nullptr || DS_node_type(leaf) != BASIC_PATCH_nt) return 1;
        auto* patch = reinterpret_cast<BASIC_PATCH_s*>(leaf);
        ++walk->patches;
        if (walk->clear) patch->patch_box = null_box;
        if (patch->patch_box.x.low != NULL_DOUBLE) ++walk->boxed;
        return 1;
    };
    patch_walk dropped{true, 0, 0};
    QSU_all_basic_patches_do(tree, 0, 0, 0, 0.0, 1.0, 0.0, 1.0, visit, &dropped);
    ASSERT_GT(dropped.patches, 0);
    ASSERT_EQ(dropped.boxed, 0);

    node* l = line({0.5, 0.5, -1.0}, Z);
    cvec start = at(l, 0.0), end = at(l, 3.0);
    const box far_off{{3.0, 4.0}, {3.0, 4.0}, {-1.0, 2.0}};
    ICS_results first{};
    int code = -1;
    RUN_FAILING_ON_RAISE(
        [&] { code = ICS__general(&first, &start, &end, sheet, far_off, 2, null_interval, null_interval, 1, nullptr); },
        "ISS__general");
    EXPECT_EQ(code, ICS_nointersection);
    // Each patch was boxed for the test against the box of interest.
    patch_walk counted{false, 0, 0};
    QSU_all_basic_patches_do(tree, 0, 0, 0, 0.0, 1.0, 0.0, 1.0, visit, &counted);
    EXPECT_EQ(counted.boxed, counted.patches);
}

}  // namespace
