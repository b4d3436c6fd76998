// End cases of face boundary blocks on the imported 10 mm cube, its edge
// E1 {x = 10 mm, y = 10 mm} blended as an exact rolling ball of 2 mm (the
// proportions of a unit cube with blends of 0.2): the end against the
// unblended neighbouring edge, lengthened on a private copy of its curve.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <string>

namespace {

constexpr double cube_side = 0.01;   // metres
constexpr double ball_range = 0.002;

node* as_node_ptr(void* p) { return static_cast<node*>(p); }
int type_of_node(const node* n) { return n != nullptr ? DS_node_type(n) : 0; }

class FbbEndCases : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(side_edge_with_ball(&E1, &H, ball_range));
        ASSERT_EQ(E1, edge_along({cube_side, cube_side, 0}, {cube_side, cube_side, cube_side}));
        ASSERT_NO_FATAL_FAILURE(first_segment_of(&seg, H, &parameters));
    }

    // The edge between the two corners (either way round), or null.
    EDGE_s* edge_along(vector a, vector b) const
    {
        for (EDGE_s* e : edges) {
            const vector p = e->halfedge->vertex->point->pvec;
            const vector q = e->halfedge->other->vertex->point->pvec;
            if ((BLE__coincide(p, a, 0) && BLE__coincide(q, b, 0)) || (BLE__coincide(p, b, 0) && BLE__coincide(q, a, 0)))
                return e;
        }
        return nullptr;
    }

    // The halfedge of the face x = 10 mm along the top edge {z = 10 mm}.
    HALFEDGE_s* top_of_face() const
    {
        for (HALFEDGE_s* h = H->forward; h != H; h = h->forward) {
            const vector a = h->vertex->point->pvec;
            const vector b = h->other->vertex->point->pvec;
            if (a.z == cube_side && b.z == cube_side) return h;
        }
        return nullptr;
    }

    // Puts a permanent linear B-curve over [0, 1] on the edge in place of
    // its line, running the way the line ran.
    static B_CURVE_s* put_linear_b_curve(EDGE_s* edge)
    {
        HALFEDGE_s* first = edge->halfedge;
        vector a = first->other->vertex->point->pvec;
        vector b = first->vertex->point->pvec;
        if (first->sense != '+') std::swap(a, b);
        const double vertices[] = {a.x, a.y, a.z, b.x, b.y, b.z};
        const double knots[] = {0, 1};
        const int mults[] = {2, 2};
        B_CURVE_s* curve = GDS_create_b_curve(3, 1, 2, vertices, 2, knots, mults, false, false, false, DS_permanent);
        EXPECT_EQ(MOD_release_geometry(as_node_ptr(edge), false), 1);
        EXPECT_EQ(MOD_attach_geometry(as_node_ptr(edge), as_node_ptr(curve), 1), 1);
        return curve;
    }

    int end_10(vector* P, HALFEDGE_s** end_he, double* tol, bool at_start)
    {
        return BLE__end_10(P, end_he, tol, H, parameters, nullptr, false, seg, at_start, false, false);
    }

    EDGE_s* E1 = nullptr;
    HALFEDGE_s* H = nullptr;
    BLE_segment* seg = nullptr;
    BLE_parameters parameters{};
};

// ---------------------------------------------------------------------------
// The end against an unblended neighbouring edge
// ---------------------------------------------------------------------------

// The extension covers only the part beyond the corner, which the
// boundary does not reach on a cube; the end is then met on the surface of
// the face beyond the neighbouring edge.
TEST_F(FbbEndCases, TheEndMeetsTheNeighbouringEdgeOrTheFaceBeyond)
{
    struct {
        const char* name;
        bool at_start;
        vector expected;
    } cases[] = {
        {"at the end, the top edge", false, {cube_side, cube_side - ball_range, cube_side}},
        {"at the start, the bottom edge", true, {cube_side, cube_side - ball_range, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vector P = null_vector;
        HALFEDGE_s* end_he = H;
        double tol = 0;
        ASSERT_EQ(end_10(&P, &end_he, &tol, c.at_start), BLE_fbb_ok);
        EXPECT_TRUE(BLE__coincide(P, c.expected, 1e-9)) << P.x << ", " << P.y << ", " << P.z;
        EXPECT_EQ(end_he, nullptr) << "an end on the lengthened curve names no halfedge";
        EXPECT_NEAR(tol, 1e-8, 1e-15) << "the segment's 5e-9 and the edge's 5e-9";
    }
}

TEST_F(FbbEndCases, APermanentNeighbouringCurveIsLengthenedOnlyAsACopy)
{
    HALFEDGE_s* top = top_of_face();
    ASSERT_NE(top, nullptr);
    B_CURVE_s* curve = put_linear_b_curve(top->edge);
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    ASSERT_EQ(end_10(&P, &end_he, &tol, false), BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, {cube_side, cube_side - ball_range, cube_side}, 1e-9));

    EXPECT_EQ(top->edge->curve, as_node_ptr(curve));
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, as_node_ptr(curve));
    EXPECT_NEAR(space.range.low, 0.0, 1e-12);
    EXPECT_NEAR(space.range.high, 1.0, 1e-12) << "the model's curve keeps its range";

    // The extension itself runs on a temporary curve beyond the corner.
    BLE_cvec bs{}, be{};
    ASSERT_TRUE(BLE_he_bcurve_ends(&bs, &be, top));
    node* copy = GDS_plagiarize(bs.curve, DS_temporary);
    bs.curve = be.curve = copy;
    cvec xs{}, xe{};
    bool moved = true;
    ASSERT_EQ(extend_edge_10(&xs, &xe, &bs, &be, &moved, ball_range, top, false), BLE_fbb_ok);
    EXPECT_FALSE(moved) << "an exact edge is not moved onto an isoparameter curve";
    EXPECT_EQ(DS_node_permanence(xs.curve), DS_temporary);
    EXPECT_EQ(DS_node_permanence(xe.curve), DS_temporary);
    const vector corner = H->vertex->point->pvec;
    EXPECT_TRUE(BLE__coincide(xe.pvec, corner, 1e-12)) << "the extension ends at the corner";
    // A B-curve is cut by marching out of the face's box grown by the range.
    EXPECT_GE(xs.pvec.y, cube_side + ball_range - 1e-9) << "and comes from beyond the grown face box";
    EXPECT_NEAR(xs.pvec.x, cube_side, 1e-12);
    EXPECT_NEAR(xs.pvec.z, cube_side, 1e-12);
}

// The end met on the face beyond after the lengthened curve missed must
// still lie on the neighbouring edge's own curve: with the top face's
// plane lifted 1 um off its edge (as a tolerant edge's face may lie), the
// crossing with the top face is off the edge's line; the end fails there
// and the blend is told to run on round the corner (18). The edge's own
// plane gives the crossing on the line.
TEST_F(FbbEndCases, AnEndOnTheFaceBeyondMustLieOnTheNeighbouringCurve)
{
    struct {
        const char* name;
        double lift;
        int status;
    } cases[] = {
        {"the top face through its edge", 0.0, BLE_fbb_ok},
        {"the top face lifted off its edge", 1e-6, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HALFEDGE_s* top = top_of_face();
        ASSERT_NE(top, nullptr);
        FACE_s* top_face = BLE__he_face(top->other);
        ASSERT_NE(top_face, nullptr);
        PLANE_s* plane = GDS_create_plane({0, 0, cube_side + c.lift}, {0, 0, 1}, DS_permanent, {1, 0, 0});
        ASSERT_EQ(MOD_release_geometry(as_node_ptr(top_face), false), 1);
        ASSERT_EQ(MOD_attach_geometry(as_node_ptr(top_face), as_node_ptr(plane), 1), 1);
        vector P{1, 2, 3};
        HALFEDGE_s* end_he = H;
        double tol = 0;
        EXPECT_EQ(end_10(&P, &end_he, &tol, false), c.status);
        if (c.status == BLE_fbb_ok)
            EXPECT_TRUE(BLE__coincide(P, {cube_side, cube_side - ball_range, cube_side}, 1e-9));
        else
            EXPECT_TRUE(vector_is_null(P)) << P.x << ", " << P.y << ", " << P.z;
        EXPECT_EQ(end_he, nullptr);
    }
}

TEST_F(FbbEndCases, ANeighbouringHalfedgeOnAThirdFaceGives12)
{
    // The segment moved onto the top face, along its edge with the face
    // y = 0: the face x = 10 mm is then neither its face nor the one across.
    HALFEDGE_s* top_far = nullptr;
    EDGE_s* e = edge_along({0, 0, cube_side}, {cube_side, 0, cube_side});
    ASSERT_NE(e, nullptr);
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
        if (BLE__he_face(h) != nullptr && BLE__he_face(h)->surface != nullptr) {
            // The halfedge on the face z = 10 mm: its loop's other edges lie at z = 10 mm.
            if (h->forward->vertex->point->pvec.z == cube_side) top_far = h;
        }
    ASSERT_NE(top_far, nullptr);
    HALFEDGE_s* saved = seg->face_he;
    seg->face_he = top_far;
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    EXPECT_EQ(end_10(&P, &end_he, &tol, false), BLE_fbb_ovlp_loop);
    EXPECT_EQ(end_he, nullptr);
    seg->face_he = saved;
}

// A segment carried onto the top face, along the neighbouring edge: its
// boundary does not meet the face beyond there, and the blend would not
// run on round the corner, so the end is refused (5); the segment keeps
// its face halfedge.
TEST_F(FbbEndCases, ASegmentOnAnotherFaceThatMissesIsRefused)
{
    HALFEDGE_s* top = top_of_face();
    ASSERT_NE(top, nullptr);
    HALFEDGE_s* saved = seg->face_he;
    seg->face_he = top->other;
    vector P{1, 2, 3};
    HALFEDGE_s* end_he = H;
    double tol = 0;
    EXPECT_EQ(end_10(&P, &end_he, &tol, false), BLE_fbb_illegal_ovlp);
    EXPECT_EQ(seg->face_he, top->other);
    EXPECT_TRUE(vector_is_null(P));
    EXPECT_EQ(end_he, nullptr);
    seg->face_he = saved;
}

// ---------------------------------------------------------------------------
// The end beside a blended neighbouring edge
// ---------------------------------------------------------------------------

// E2 {x = 10 mm, z = 10 mm} blended too: at the corner (10, 10, 10) mm the
// two blends on the face x = 10 mm meet.
class CornerOfTwoBlends : public FbbEndCases {
protected:
    void SetUp() override
    {
        FbbEndCases::SetUp();
        if (HasFatalFailure()) return;
        E2 = edge_along({cube_side, 0, cube_side}, {cube_side, cube_side, cube_side});
        ASSERT_NE(E2, nullptr);
        ASSERT_NO_FATAL_FAILURE(write_request(E2, BLE_exact_rb, ball_range));
        H2 = halfedge_in_x_face(E2, cube_side);
        ASSERT_NE(H2, nullptr);
        ASSERT_NO_FATAL_FAILURE(first_segment_of(&seg_2, H2, &parameters_2));
    }

    EDGE_s* E2 = nullptr;
    HALFEDGE_s* H2 = nullptr;
    BLE_segment* seg_2 = nullptr;
    BLE_parameters parameters_2{};
};

TEST_F(CornerOfTwoBlends, TheTwoBoundariesOnTheFaceMeetAtTheCorner)
{
    const vector meeting = {cube_side, cube_side - ball_range, cube_side - ball_range};
    int type = 0;
    ASSERT_EQ(BLE__get_vx_type(&type, H, false), BLE_vxe_ok);
    EXPECT_EQ(type, 3) << "E2 lies across the next edge";

    vector P = null_vector;
    HALFEDGE_s* end_he = H;
    double tol = 0;
    ASSERT_EQ(BLE__fbb_end(&P, &end_he, &tol, H, seg, type, parameters, nullptr, false, false), BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, meeting, 1e-9)) << P.x << ", " << P.y << ", " << P.z;
    EXPECT_EQ(end_he, nullptr);
    EXPECT_NEAR(tol, 1e-8, 1e-15) << "both segment tolerances, 5e-9 each";

    // The partner, on the face y = 10 mm, starts at the corner against the
    // unblended edge {y = 10 mm, z = 10 mm}.
    BLE_parameters other_parameters{};
    ASSERT_EQ(BLE_he_blend_parameters(&other_parameters, H->other), BLE_fp_ok);
    ASSERT_EQ(BLE__fbb_start(&P, &end_he, &tol, H->other, seg->other, 3, other_parameters, nullptr, false, false),
              BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, {cube_side - ball_range, cube_side, cube_side}, 1e-9))
        << P.x << ", " << P.y << ", " << P.z;

    // E2's segment on the face x = 10 mm starts at the corner with type 4
    // and meets E1's boundary at the same point.
    vector Q = null_vector;
    ASSERT_EQ(BLE__fbb_start(&Q, &end_he, &tol, H2, seg_2, 4, parameters_2, nullptr, false, false), BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(Q, meeting, 1e-9)) << Q.x << ", " << Q.y << ", " << Q.z;
}

TEST_F(CornerOfTwoBlends, ANeighbourOnAnotherFaceLeavesOnlyTheSpecialCases)
{
    // E2's segment moved onto the face z = 10 mm: no second side, so the
    // search fails; the equal ranges on both faces keep the failure.
    HALFEDGE_s* saved = seg_2->face_he;
    seg_2->face_he = H2->other;
    vector P{1, 2, 3};
    HALFEDGE_s* end_he = H;
    double tol = 1;
    EXPECT_EQ(BLE__end_3(&P, &end_he, &tol, parameters, H, seg, 3, nullptr, BLE__he_face(H)->surface, false, false,
                         false),
              BLE_fbb_failure);
    EXPECT_TRUE(vector_is_null(P));
    EXPECT_EQ(end_he, nullptr);
    seg_2->face_he = saved;
}

// With E2's boundary on another face the boundaries cannot meet; the
// failure becomes 17 only where the two blends' ranges differ on both
// faces and E1's blend would run on round the corner.
TEST_F(CornerOfTwoBlends, BlendsOfDifferentSizesOnBothFacesRunOnRoundTheCorner)
{
    const double larger = 0.003;
    const bool h2_first = E2->halfedge == H2;
    struct {
        const char* name;
        double on_x;       // E2's range on the face x = 10 mm
        double elsewhere;  // and on the face z = 10 mm
        int status;
    } cases[] = {
        {"different on one face only", ball_range, larger, BLE_fbb_failure},
        {"different on both faces", larger, larger, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BLE_remove_blend_attrib(E2);
        ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
        const double first_side = h2_first ? c.on_x : c.elsewhere;
        const double other_side = h2_first ? c.elsewhere : c.on_x;
        const double reals[8] = {other_side, other_side, first_side, first_side, 0, 0, 1, 1};
        const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0};
        ASS_set_field(a, 0, 8, reals);
        ASS_set_field(a, 1, 5, integers);
        ASSERT_EQ(ASS_attach_attrib(as_node_ptr(E2), a), 1);

        HALFEDGE_s* saved = seg_2->face_he;
        seg_2->face_he = H2->other;
        vector P = null_vector;
        HALFEDGE_s* end_he = nullptr;
        double tol = 0;
        EXPECT_EQ(BLE__end_3(&P, &end_he, &tol, parameters, H, seg, 3, nullptr, BLE__he_face(H)->surface, false,
                             false, false),
                  c.status);
        EXPECT_TRUE(vector_is_null(P));
        seg_2->face_he = saved;
    }
}

// ---------------------------------------------------------------------------
// Ends at the remaining vertex types
// ---------------------------------------------------------------------------

TEST_F(FbbEndCases, AtAnExactVertexTheBlendRunsThroughItsOwnBcurveEnd)
{
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    ASSERT_EQ(BLE__end_1(&P, &end_he, &tol, parameters, H, seg, nullptr, BLE__he_face(H)->surface, false, false),
              BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, seg->bcurve.end->pvec, 0.0));
    EXPECT_EQ(end_he, top_of_face()) << "the neighbouring record's halfedge";
    EXPECT_NEAR(tol, 5e-9, 1e-18) << "half the session precision for an exact vertex";
}

// Across the blend: the partner's end found round its face y = 10 mm is
// carried over by its cross curve, or a stored end without halfedge is
// taken as it stands.
TEST_F(FbbEndCases, TheEndAcrossThePartnerIsCarriedOverTheBlend)
{
    vector P = null_vector;
    HALFEDGE_s* end_he = H;
    double tol = 0;
    ASSERT_EQ(BLE__end_19(&P, &end_he, &tol, H, parameters, nullptr, false, seg, false, false), BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, {cube_side, cube_side - ball_range, cube_side}, 1e-9))
        << P.x << ", " << P.y << ", " << P.z;
    EXPECT_EQ(end_he, nullptr);
    EXPECT_GE(tol, 1e-8 - 1e-18);

    const vector stored{cube_side, 0.007, cube_side};
    BLE_set_seg_end(seg, nullptr, stored, 3e-9, false);
    ASSERT_EQ(BLE__end_19(&P, &end_he, &tol, H, parameters, nullptr, false, seg, false, false), BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, stored, 0.0));
    EXPECT_EQ(end_he, nullptr);
    EXPECT_GE(tol, 3e-9);
}

// A blend without a bound ends where its ball touches the face; a blend
// surface that is no ball cannot.
TEST_F(FbbEndCases, ABoundlessBlendThatIsNoBallCannotEndAtATwoEdgeVertex)
{
    vector P{1, 2, 3};
    HALFEDGE_s* end_he = H;
    double tol = 1;
    EXPECT_EQ(BLE__end_22(&P, &end_he, &tol, parameters, H, seg, nullptr, BLE__he_face(H)->surface, true, false),
              BLE_fbb_numerical);
    EXPECT_EQ(end_he, nullptr);
    EXPECT_TRUE(vector_is_null(P));
}

TEST(SphereFacePoint, ABallOrAConeTouchingThePlaneGivesItsSinglePoint)
{
    ASSERT_NO_FATAL_FAILURE(start_session_with_cylinder());
    node* plane = as_node_ptr(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    const double s = 1 / std::sqrt(5.0);
    struct {
        const char* name;
        node* surface;
        bool found;
    } cases[] = {
        {"the unit sphere about (0, 0, 1)",
         as_node_ptr(GDS_create_sphere({0, 0, 1}, 1.0, '+', DS_temporary, null_vector, null_vector)), true},
        {"a cone with its apex at the origin",
         as_node_ptr(GDS_create_cone({0, 0, 2}, {0, 0, 1}, 1.0, s, 2 * s, '+', DS_temporary, null_vector)), true},
        {"a cylinder", as_node_ptr(GDS_create_cylinder({0, 0, 1}, {1, 0, 0}, 1.0, '+', DS_temporary, null_vector)),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vector P = null_vector;
        EXPECT_EQ(sphere_face_point(&P, c.surface, plane), c.found);
        if (c.found) {
            EXPECT_TRUE(BLE__coincide(P, {0, 0, 0}, 1e-9)) << P.x << ", " << P.y << ", " << P.z;
        }
    }
    EXPECT_EQ(GM_session_stop(), 0);
}

// A circular edge without vertices: its lengthening runs right round the
// circle back to the boundary's start.
TEST(ClosedNeighbouringCurve, IsLengthenedRoundItselfBackToItsStart)
{
    ASSERT_NO_FATAL_FAILURE(start_session_with_cylinder());
    EDGE_s* edge = first_edge_in_store();
    ASSERT_NE(edge, nullptr);
    ASSERT_EQ(type_of_node(edge->curve), CIRCLE_nt);
    for (bool at_start : {false, true}) {
        SCOPED_TRACE(at_start ? "at the start" : "at the end");
        HALFEDGE_s* he = edge->halfedge;
        BLE_cvec bs{}, be{};
        ASSERT_TRUE(BLE_he_bcurve_ends(&bs, &be, he));
        cvec xs{}, xe{};
        bool moved = true;
        ASSERT_EQ(extend_edge_10(&xs, &xe, &bs, &be, &moved, 0.001, he, at_start), BLE_fbb_ok);
        EXPECT_FALSE(moved);
        const vector from = at_start ? be.pvec : bs.pvec;
        EXPECT_TRUE(BLE__coincide(xs.pvec, from, 1e-9));
        EXPECT_TRUE(BLE__coincide(xe.pvec, from, 1e-9));
    }
    EXPECT_EQ(GM_session_stop(), 0);
}

int variable_curve_asks = 0;
bool no_variable_curve(bounded_curve* out, HALFEDGE_s*, BLE_segment*, bool)
{
    ++variable_curve_asks;
    *out = {nullptr, nullptr};
    return false;
}

class NoPartnerCurve : public FbbEndCases {
protected:
    void TearDown() override
    {
        BLE__set_end_variable_curve_seam(nullptr);
        FbbEndCases::TearDown();
    }
};

// A variable blend at a vertex of its own tolerance whose partner's
// variable boundary curve cannot be made fails without following any
// curve: 9 at the cube's corner of three edges.
TEST_F(NoPartnerCurve, AVariableBlendWithoutThePartnersCurveFails)
{
    BLE__set_end_variable_curve_seam(&no_variable_curve);
    variable_curve_asks = 0;
    seg->type = BLE_var_rad;
    seg->bound = nullptr;
    H->vertex->tolerance = 1e-6;
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    EXPECT_EQ(BLE__end_1(&P, &end_he, &tol, parameters, H, seg, nullptr, BLE__he_face(H)->surface, false, false),
              BLE_fbb_failure);
    EXPECT_EQ(variable_curve_asks, 1);
    EXPECT_TRUE(vector_is_null(P));
    EXPECT_EQ(end_he, nullptr);
}

// E1 split at mid-height into two edges, both blended: their common vertex
// has two edges.
class SplitEdgeJoin : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        split_edge_halves halves;
        ASSERT_NO_FATAL_FAILURE(split_blended_edge(&halves, ball_range));
        middle = halves.middle;
        lower = halves.lower;
        upper = halves.upper;
        ASSERT_TRUE(loop_at_x(lower, cube_side));
        ASSERT_TRUE(loop_at_x(upper, cube_side));
        ASSERT_EQ(BLE_he_blend_parameters(&parameters, lower), BLE_fp_ok);
        BLE_parameters upper_parameters{};
        ASSERT_EQ(BLE_he_blend_parameters(&upper_parameters, upper), BLE_fp_ok);
        ASSERT_NE(record_of(lower), nullptr);
        seg = record_of(lower)->first;
        ASSERT_NE(seg, nullptr);
    }

    void TearDown() override
    {
        BLE__set_end_variable_curve_seam(nullptr);
        BlendCube::TearDown();
    }

    VERTEX_s* middle = nullptr;
    HALFEDGE_s* lower = nullptr;
    HALFEDGE_s* upper = nullptr;
    BLE_segment* seg = nullptr;
    BLE_parameters parameters{};
};

TEST_F(SplitEdgeJoin, TheLowerBlendEndsAcrossTheJoin)
{
    ASSERT_EQ(BLE_n_edges_at_he_vertex(lower), 2);
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    ASSERT_EQ(BLE__fbb_end(&P, &end_he, &tol, lower, seg, 23, parameters, nullptr, false, false), BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, {cube_side, cube_side - ball_range, cube_side / 2}, 1e-9))
        << P.x << ", " << P.y << ", " << P.z;
}

TEST_F(SplitEdgeJoin, AVariableBlendWithoutThePartnersCurveGives18)
{
    BLE__set_end_variable_curve_seam(&no_variable_curve);
    variable_curve_asks = 0;
    seg->type = BLE_var_rad;
    seg->bound = nullptr;
    middle->tolerance = 1e-6;
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    EXPECT_EQ(BLE__end_1(&P, &end_he, &tol, parameters, lower, seg, nullptr, BLE__he_face(lower)->surface, false,
                         false),
              18);
    EXPECT_EQ(variable_curve_asks, 1);
    EXPECT_TRUE(vector_is_null(P));
}

// ---------------------------------------------------------------------------
// Ends where the blends of one edge's two sides meet other blends
// ---------------------------------------------------------------------------

// The own end found round the face x = 10 mm and the partner's found round
// the face y = 10 mm lie on one cross-section of the ball: the own end is
// kept, with its halfedge.
TEST_F(FbbEndCases, OwnAndPartnerEndsThatAgreeKeepTheOwnEnd)
{
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    ASSERT_EQ(BLE__end_24(&P, &end_he, &tol, H, parameters, seg, 24, nullptr, false, false, false), BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, {cube_side, cube_side - ball_range, cube_side}, 1e-9))
        << P.x << ", " << P.y << ", " << P.z;
    EXPECT_EQ(end_he, top_of_face());
    EXPECT_GE(tol, 1e-8 - 1e-18);
    EXPECT_LT(tol, 1e-6);
}

TEST_F(FbbEndCases, WithoutBothBoundsTheSideCannotBeTold)
{
    seg->bound = nullptr;
    EXPECT_TRUE(end_on_correct_side(seg, {cube_side, cube_side - ball_range, cube_side}, false));
    EXPECT_TRUE(end_on_correct_side(seg, {cube_side, cube_side - ball_range, 0}, true));
}

}  // namespace
