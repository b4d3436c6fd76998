// Overflow options on the imported 10 mm cube, its edge {x = 10 mm,
// y = 10 mm} blended at 2 mm: the refusals (no blend request, a stretch
// across two loops), a blended halfedge met in the stretch, forcing, the
// cliff kept only for rolling-ball types; and the rolling test of a ball
// along straight and circular edges, with its relaxation failing.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "kernel/model/ass.h"
#include "kernel/data/gds_copy.h"
#include "kernel/model/mod.h"
#include "kernel/model/eul.h"
#include "kernel/solve/rel.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <cmath>
#include <string>

namespace {

constexpr double options_cube_side = 0.01;
constexpr double options_range = 0.002;

class OverflowOptions : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(side_edge_with_ball(&E1, &H, 0));
        ASSERT_NO_FATAL_FAILURE(first_segment_of(&seg, H));
        for (HALFEDGE_s* h = H->forward; h != H; h = h->forward) {
            const vector a = h->vertex->point->pvec;
            const vector b = h->other->vertex->point->pvec;
            if (a.z == options_cube_side && b.z == options_cube_side) top = h;
        }
        ASSERT_NE(top, nullptr);
    }

    static void write_request(EDGE_s* edge, int type, int flags)
    {
        BLE_remove_blend_attrib(edge);
        ASSERT_NO_FATAL_FAILURE(BlendCube::write_request(edge, type, options_range, flags));
    }

    bool options_for(HALFEDGE_s* first, HALFEDGE_s* last, bool force = false)
    {
        for (bool& o : options) o = true;
        return BLE__overflow_options(options, first, last, nullptr, nullptr, seg, H, force, false, false);
    }

    EDGE_s* E1 = nullptr;
    HALFEDGE_s* H = nullptr;
    HALFEDGE_s* top = nullptr;
    BLE_segment* seg = nullptr;
    bool options[9] = {};
    BLE_cvec ends[2] = {};
};

TEST_F(OverflowOptions, AnEdgeWithoutRequestIsRefusedWithEveryOptionButTheFirstCleared)
{
    BLE_remove_blend_attrib(E1);
    EXPECT_FALSE(options_for(top, top));
    EXPECT_FALSE(options[BLE_opt_blend_met]) << "its default";
    for (int i = 1; i < 9; ++i) EXPECT_FALSE(options[i]) << "option " << i;
}

TEST_F(OverflowOptions, AStretchAcrossTwoLoopsIsRefused)
{
    EXPECT_FALSE(options_for(top, top->other));
    for (int i = 1; i < 9; ++i) EXPECT_FALSE(options[i]) << "option " << i;
    EXPECT_FALSE(options_for(nullptr, top));
}

TEST_F(OverflowOptions, ABlendedHalfedgeInTheStretchClearsRollingAndCliff)
{
    write_request(top->edge, BLE_exact_rb, 0);
    ASSERT_TRUE(options_for(top, top));
    EXPECT_TRUE(options[BLE_opt_blend_met]);
    EXPECT_FALSE(options[BLE_opt_roll]);
    EXPECT_FALSE(options[BLE_opt_roll_allowed]);
    EXPECT_FALSE(options[BLE_opt_cliff]);
    EXPECT_FALSE(options[BLE_opt_cliff_allowed]);
}

TEST_F(OverflowOptions, ForcingSetsTheSameConvexityOptions)
{
    ASSERT_TRUE(options_for(top, top, true));
    EXPECT_TRUE(options[BLE_opt_roll_same_convexity]);
    EXPECT_TRUE(options[BLE_opt_cliff_same_convexity]);
    EXPECT_FALSE(options[BLE_opt_blend_met]);
    ASSERT_TRUE(options_for(top, top, false));
    EXPECT_FALSE(options[BLE_opt_roll_same_convexity]);
    EXPECT_FALSE(options[BLE_opt_cliff_same_convexity]);
}

TEST_F(OverflowOptions, TheCliffIsKeptOnlyForRollingBallTypes)
{
    for (int type : {BLE_chamfer, BLE_offset, BLE_approx_rb}) {
        write_request(E1, type, 0);
        seg->type = type;
        ASSERT_TRUE(options_for(top, top));
        EXPECT_FALSE(options[BLE_opt_cliff]) << type;
        EXPECT_FALSE(options[BLE_opt_cliff_allowed]) << type;
    }
}

TEST_F(OverflowOptions, ACliffBlendRegainsItsCliffAtTheCliffsOwnBoundaryEnd)
{
    // The segment runs along C as a cliff. A stretch that starts right
    // after C (on C's backward halfedge) at C's boundary start, within the
    // tolerance of the vertex where C starts, gives the cliff back and
    // judges that vertex, a cube corner, which rules rolling out; likewise
    // a stretch that ends right before C (on C's forward halfedge) at C's
    // boundary end, within the tolerance of the vertex where C ends. The
    // other vertex of C keeps the session tolerance.
    HALFEDGE_s* C = top->forward;
    seg->cliff = C;
    ASSERT_TRUE(BLE_he_bcurve_ends(&ends[0], &ends[1], C));
    struct row {
        const char* what;
        bool at_start;
    };
    for (const row& r : {row{"after the cliff, at its start", true}, row{"before the cliff, at its end", false}}) {
        VERTEX_s* own = r.at_start ? C->other->vertex : C->vertex;
        VERTEX_s* far = r.at_start ? C->vertex : C->other->vertex;
        own->tolerance = 1e-4;
        far->tolerance = NULL_DOUBLE;
        const vector off{0, 0, 5e-5};
        cvec at{ends[r.at_start ? 0 : 1].curve, ends[r.at_start ? 0 : 1].pvec + off, NULL_DOUBLE};
        HALFEDGE_s* across = r.at_start ? C->backward : C->forward;
        for (bool& o : options) o = true;
        ASSERT_TRUE(BLE__overflow_options(options, across, across, r.at_start ? &at : nullptr,
                                          r.at_start ? nullptr : &at, seg, H, false, false, false))
            << r.what;
        EXPECT_FALSE(options[BLE_opt_roll_allowed]) << r.what << ": the vertex was judged";
        own->tolerance = NULL_DOUBLE;
        for (bool& o : options) o = true;
        ASSERT_TRUE(BLE__overflow_options(options, across, across, r.at_start ? &at : nullptr,
                                          r.at_start ? nullptr : &at, seg, H, false, false, false))
            << r.what;
        EXPECT_TRUE(options[BLE_opt_roll_allowed]) << r.what << ": out of the vertex tolerance, nothing judged";
    }
}

TEST_F(OverflowOptions, FlagBitsClearTheirOptions)
{
    write_request(E1, BLE_exact_rb, 0x80 | 0x100);
    ASSERT_TRUE(options_for(top, top));
    EXPECT_FALSE(options[BLE_opt_roll]);
    EXPECT_FALSE(options[BLE_opt_roll_allowed]);
    EXPECT_FALSE(options[BLE_opt_cliff]);
    EXPECT_FALSE(options[BLE_opt_cliff_allowed]);
}

TEST_F(OverflowOptions, ARubberEdgeInTheStretchClearsRollingAndCliff)
{
    ASSERT_TRUE(BLE_he_bcurve_ends(&ends[0], &ends[1], top));
    BLE_he_data* rec = BLE_get_he_data(top);
    ASSERT_NE(rec, nullptr);
    BLE_segment* rubber = BLE_create_segment(BLE_cvx_rubber, &ends[0], &ends[1]);
    rec->first = rec->last = rubber;
    ASSERT_TRUE(options_for(top, top, true));
    EXPECT_FALSE(options[BLE_opt_blend_met]) << "an unblended rubber edge";
    EXPECT_FALSE(options[BLE_opt_roll]);
    EXPECT_FALSE(options[BLE_opt_roll_allowed]);
    EXPECT_FALSE(options[BLE_opt_cliff]);
    EXPECT_FALSE(options[BLE_opt_cliff_allowed]);
    EXPECT_TRUE(options[BLE_opt_notch]);
}

TEST_F(OverflowOptions, ACubeCornerInsideTheStretchRulesOutRollingAndCliff)
{
    // The halfedge after the top one, then the top one: the corner between
    // them has a third, convex edge and tangents at a right angle.
    HALFEDGE_s* after = top->forward;
    ASSERT_NE(after, H);
    ASSERT_TRUE(options_for(after, top, true));
    EXPECT_FALSE(options[BLE_opt_roll]);
    EXPECT_FALSE(options[BLE_opt_roll_allowed]);
    EXPECT_FALSE(options[BLE_opt_cliff]);
    EXPECT_FALSE(options[BLE_opt_cliff_allowed]);
    EXPECT_TRUE(options[BLE_opt_notch]) << "three edges: the notch is left as it was";

    for (bool& o : options) o = true;
    vertex_overflow_options(options, after, true, options_range, BLE_convex);
    EXPECT_FALSE(options[BLE_opt_roll]);
    EXPECT_FALSE(options[BLE_opt_cliff]);
    EXPECT_TRUE(options[BLE_opt_notch]);
    EXPECT_TRUE(options[BLE_opt_roll_same_convexity]) << "not an option of the vertex";
}

TEST_F(OverflowOptions, AVertexOfFourEdgesIsTheOneBetweenTheTwoHalfedges)
{
    // A diagonal across a face that the blend does not touch gives two of
    // the cube's corners four edges. The vertex judged between a halfedge
    // and its backward halfedge is where the backward one ends: at four
    // edges of the blend's convexity (or tangent) round it the notch is
    // assigned, set even when it was clear; at three it is left alone.
    FACE_s* face = nullptr;
    for (FACE_s* f : faces)
        if (f != BLE__he_face(H) && f != BLE__he_face(H->other)) face = f;
    ASSERT_NE(face, nullptr);
    HALFEDGE_s* a = face->loop->halfedge;
    HALFEDGE_s* made = EUL_make_edge_face(a, a->forward->forward);
    ASSERT_NE(made, nullptr);
    const vector p = made->other->vertex->point->pvec;
    const vector q = made->vertex->point->pvec;
    ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(made->edge),
                                  reinterpret_cast<node*>(GDS_create_line(p, MAT_normalise(q - p), DS_permanent)), 0),
              1);
    FACE_s* fresh = made->loop->face == face ? made->other->loop->face : made->loop->face;
    ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(fresh), GDS_plagiarize(face->surface, DS_permanent), 0), 1);
    fresh->sense = face->sense;

    // Halfedges of cube edges (not the diagonal) with four edges at one end
    // and three at the other.
    HALFEDGE_s* four_behind = nullptr;  // its backward halfedge ends at four edges
    HALFEDGE_s* four_ahead = nullptr;   // it ends at four edges itself
    for (EDGE_s* e : edges)
        for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other}) {
            if (h->backward == nullptr || h->backward->edge == made->edge) continue;
            const int behind = BLE_n_edges_at_he_vertex(h->backward), ahead = BLE_n_edges_at_he_vertex(h);
            if (behind == 4 && ahead == 3) four_behind = h;
            if (behind == 3 && ahead == 4) four_ahead = h;
        }
    ASSERT_NE(four_behind, nullptr);
    ASSERT_NE(four_ahead, nullptr);
    struct row {
        const char* what;
        HALFEDGE_s* h;
        bool notch;
    };
    for (const row& r : {row{"four edges behind the halfedge", four_behind, true},
                         row{"four edges only at its far end", four_ahead, false}}) {
        for (bool& o : options) o = true;
        options[BLE_opt_notch] = false;
        vertex_overflow_options(options, r.h, true, options_range, BLE_convex);
        EXPECT_EQ(options[BLE_opt_notch], r.notch) << r.what;
        EXPECT_FALSE(options[BLE_opt_roll]) << r.what;
        EXPECT_FALSE(options[BLE_opt_roll_allowed]) << r.what;
    }
}

// The rolling test on bare geometry.
class CliffRolls : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options o;
        ASSERT_EQ(GM_session_start(&o), 0);
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
    }
    void TearDown() override
    {
        BLE__set_cliff_relax_seam(nullptr);
        EXPECT_EQ(GM_session_stop(), 0);
    }

    // A ball of radius 0.5 along a straight edge on the x axis, centres on
    // the plane y = 0.3.
    bool straight()
    {
        node* line = reinterpret_cast<node*>(GDS_create_line(vector{0, 0, 0}, vector{1, 0, 0}, 3));
        node* face = reinterpret_cast<node*>(GDS_create_plane(vector{0, 0, 0}, vector{0, 0, 1}, 3, null_vector));
        node* offset = reinterpret_cast<node*>(GDS_create_plane(vector{0, 0.3, 0}, vector{0, 1, 0}, 3, null_vector));
        cvec s{line, vector{0, 0, 0}, NULL_DOUBLE};
        cvec e{line, vector{1, 0, 0}, NULL_DOUBLE};
        return cliff_rolls_along_edge(&s, &e, false, true, 0.4, 0.5, offset, face);
    }

    // A ball along a quarter of the unit circle about z, its centres on the
    // plane z = 0.3 inside the bend; the face a sphere through the circle.
    static bool circular(double ball)
    {
        node* circle =
            reinterpret_cast<node*>(GDS_create_circle(vector{0, 0, 0}, vector{0, 0, 1}, 1.0, 3, vector{1, 0, 0}));
        node* face = reinterpret_cast<node*>(
            GDS_create_sphere(vector{0, 0, 1}, std::sqrt(2.0), '+', 3, vector{0, 0, 1}, vector{1, 0, 0}));
        node* offset = reinterpret_cast<node*>(GDS_create_plane(vector{0, 0, 0.3}, vector{0, 0, 1}, 3, null_vector));
        cvec s{circle, vector{1, 0, 0}, NULL_DOUBLE};
        cvec e{circle, vector{0, 1, 0}, NULL_DOUBLE};
        return cliff_rolls_along_edge(&s, &e, true, true, -0.3, ball, offset, face);
    }
};

TEST_F(CliffRolls, AlongAStraightEdge) { EXPECT_TRUE(straight()); }

TEST_F(CliffRolls, AlongACircularEdgeOnlyABallSmallerThanTheBend)
{
    EXPECT_TRUE(circular(0.5));
    EXPECT_FALSE(circular(2.0));
}

bool never_relaxes(svec*, svec*, svec*, int* status, const REL_su_est_s*, int)
{
    *status = REL_three_su_fail;
    return false;
}

TEST_F(CliffRolls, NoSampleJudgedAllowsNoCliff)
{
    BLE__set_cliff_relax_seam(never_relaxes);
    EXPECT_FALSE(straight());
}

}  // namespace
