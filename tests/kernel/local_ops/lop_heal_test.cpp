// Capping on the fixture cube: the top face made a rubber face is capped by
// the plane its own SP-curves lie on, or by a plane fitted to its exact
// edges; own SP-curves on two surfaces refuse the cap; fixing a face caps it
// afresh and, when capping fails, gives the face its old surface back.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/local_ops/lop.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

constexpr int top = 1;

class Capping : public LopFixture {
protected:
    FACE_s* top_face() const { return face(top); }

    // The top face without its surface (kept aside, not deleted).
    node* make_rubber(FACE_s* f)
    {
        node* s = f->surface;
        EXPECT_EQ(MOD_detach_keep_geometry(n(f), false), 1);
        EXPECT_EQ(f->surface, nullptr);
        return s;
    }

    // Makes the edges of the face tolerant, with SP-curves on their fins.
    void make_edges_tolerant(FACE_s* f)
    {
        for (HALFEDGE_s* h : EUL__fins_of_loop(f->loop))
            ASSERT_EQ(MOD_set_edge_tol(nullptr, h->edge, 1e-5, true, true, false), 7);
    }

    // Whether the face lies on the plane z = side with its normal along +z
    // once its sense is applied.
    static bool faces_up_at_top(const FACE_s* f)
    {
        if (f->surface == nullptr || DS_node_type(f->surface) != PLANE_nt) return false;
        const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
        const double up = p->normal.z * (f->sense == '-' ? -1.0 : 1.0);
        return std::abs(p->pvec.z - side) < 1e-9 && std::abs(up - 1.0) < 1e-9;
    }
};

TEST_F(Capping, ARubberFaceOfExactEdgesIsCappedByAFittedPlaneFacingOut)
{
    make_rubber(top_face());
    const int result = cap_face(top_face());
    EXPECT_GE(result, 1);
    EXPECT_LE(result, 3);
    EXPECT_TRUE(faces_up_at_top(top_face()));
}

TEST_F(Capping, ARubberFaceWhoseOwnSpCurvesLieOnOnePlaneIsCappedByIt)
{
    make_edges_tolerant(top_face());
    make_rubber(top_face());
    auto* sp = reinterpret_cast<SP_CURVE_s*>(LOP_basis_curve(top_face()->loop->halfedge->curve));
    ASSERT_EQ(DS_node_type(sp), SP_CURVE_nt);
    EXPECT_EQ(cap_face(top_face()), 1);
    EXPECT_EQ(top_face()->surface, sp->surface) << "the SP-curves' own surface";
    EXPECT_TRUE(faces_up_at_top(top_face()));
}

TEST_F(Capping, OwnSpCurvesOnTwoSurfacesAreNotCapped)
{
    make_edges_tolerant(top_face());
    make_rubber(top_face());
    // One fin of the top takes the SP-curve of the side face across it.
    HALFEDGE_s* fin = top_face()->loop->halfedge;
    ASSERT_NE(fin->other->curve, nullptr);
    node* across = GDS_copy_with_dependents(fin->other->curve, DS_permanent);
    ASSERT_EQ(MOD_unattach_geometry(n(fin), false), 1);
    ASSERT_EQ(MOD_attach_geometry(n(fin), across, 0), 1);
    EXPECT_EQ(cap_face(top_face()), 0);
    EXPECT_EQ(top_face()->surface, nullptr);
}

TEST_F(Capping, AFaceWithNoCurveToFitIsNotCapped)
{
    make_rubber(top_face());
    for (HALFEDGE_s* h : EUL__fins_of_loop(top_face()->loop)) ASSERT_EQ(MOD_unattach_geometry(n(h->edge), false), 1);
    EXPECT_EQ(cap_face(top_face()), 0);
    EXPECT_EQ(top_face()->surface, nullptr);
}

TEST_F(Capping, FixingAFaceCapsItAfresh)
{
    node* old = top_face()->surface;
    int status = -1;
    int result = -1;
    const int code = unwound_code([&] { result = LOP_fix_face(&status, top_face(), true); });
    ASSERT_NE(top_face()->surface, nullptr);
    EXPECT_NE(top_face()->surface, old) << "the old surface is discarded";
    EXPECT_TRUE(faces_up_at_top(top_face()));
    ASSERT_FALSE(code == ERR_code_not_available) << "the healed-face checker failed: it raised code " << code;
    EXPECT_EQ(code, -1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(status, 0);
}

TEST_F(Capping, AFailedCapGivesTheFaceItsOldSurfaceBack)
{
    // Without edge curves there is nothing to cap with.
    for (HALFEDGE_s* h : EUL__fins_of_loop(top_face()->loop)) ASSERT_EQ(MOD_unattach_geometry(n(h->edge), false), 1);
    node* old = top_face()->surface;
    int status = -1;
    EXPECT_EQ(LOP_fix_face(&status, top_face(), true), 0);
    EXPECT_EQ(top_face()->surface, old);
    EXPECT_EQ(status, -1) << "no status is written for a face that was not capped";
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(old)->owner, n(top_face()));
}

// The level a fix asks for is set before capping and stays set when the
// call returns, whether the cap held or not.
TEST_F(Capping, FixingAFaceLeavesTheCheckLevelItAskedForSet)
{
    struct level_case {
        const char* name;
        bool no_curves;  // nothing to cap with: the cap fails
        bool check;
        int caller, after, result;
    };
    for (const level_case& c : {level_case{"light check from level 2", false, false, 2, 1, 1},
                                level_case{"full check from level 3", false, true, 3, 0, 1},
                                level_case{"failed cap from level 2", true, false, 2, 1, 0}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.no_curves) {
            for (HALFEDGE_s* h : EUL__fins_of_loop(top_face()->loop))
                ASSERT_EQ(MOD_unattach_geometry(n(h->edge), false), 1);
        }
        LOP__set_check_level(c.caller);
        int status = -1;
        int result = -1;
        EXPECT_EQ(unwound_code([&] { result = LOP_fix_face(&status, top_face(), c.check); }), -1);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(LOP_check_level(), c.after);
        LOP__set_check_level(0);
    }
}

TEST_F(Capping, PurgingARubberFacesFinsGivesThemReversedCopiesOfTheSpCurvesAcross)
{
    make_edges_tolerant(top_face());
    make_rubber(top_face());
    LOP__purge_sps(top_face());
    for (HALFEDGE_s* h : EUL__fins_of_loop(top_face()->loop)) {
        SCOPED_TRACE("a fin of the top");
        ASSERT_NE(h->curve, nullptr);
        ASSERT_NE(h->other->curve, nullptr);
        EXPECT_NE(h->curve, h->other->curve) << "a copy";
        auto* mine = reinterpret_cast<SP_CURVE_s*>(LOP_basis_curve(h->curve));
        auto* across = reinterpret_cast<SP_CURVE_s*>(LOP_basis_curve(h->other->curve));
        ASSERT_EQ(DS_node_type(mine), SP_CURVE_nt);
        EXPECT_EQ(mine->surface, across->surface) << "on the surface across";
    }
}

}  // namespace
