// The convexity of an edge along its curve: one piece when the faces keep
// one relation, several when the faces become tangent somewhere along it,
// and the hint that skips the tangency test and the search for tangencies.
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/geometry/face_fixture.h"

#include <cmath>
#include <vector>

namespace {

class EdgeConvexity : public FaceFixture {
protected:
    static node* plane(vector normal)
    {
        return as_node(GDS_create_plane({0, 0, 0}, MAT_normalise(normal), DS_temporary, null_vector));
    }
    // z = x^2 - y^2 over [-1, 1]^2 as a biquadratic B-surface: control
    // heights a_i - a_j with a = (1, -1, 1).
    static node* saddle()
    {
        const double a[] = {1, -1, 1};
        std::vector<double> vertices;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) vertices.insert(vertices.end(), {i - 1.0, j - 1.0, a[i] - a[j]});
        const double knots[] = {-1, 1};
        const int mults[] = {3, 3};
        return as_node(GDS_create_b_surface_of_data(2, 2, 3, 3, vertices.data(), 2, 2, knots, knots, mults, mults,
                                                    false, false, false, false, false, 3, '+', DS_temporary));
    }

    // The piece of a line from `from` to `to` (parameters from 0).
    void edge(vector from, vector to)
    {
        node* l = line(from, to);
        QCU_set_cvec(&start, l, from, 0.0);
        QCU_set_cvec(&end, l, to, length(to - from));
    }

    int convexity(node* s1, bool r1, node* s2, bool r2, const int* hint, bool full_search = false)
    {
        piece = {};
        start_tangent = end_tangent = false;
        return QCS_convexity(&start_tangent, &end_tangent, &piece, s1, r1, s2, r2, &start, &end, hint, NULL_DOUBLE,
                             full_search);
    }

    static std::vector<int> codes(const convexity_piece& first)
    {
        std::vector<int> out;
        for (const convexity_piece* p = &first; p != nullptr && out.size() < 100; p = p->next) out.push_back(p->code);
        return out;
    }

    cvec start{}, end{};
    convexity_piece piece{};
    bool start_tangent = false, end_tangent = false;
};

TEST_F(EdgeConvexity, AHintOfTangencyClassifiesOnePieceWithoutMarching)
{
    edge({0, -1, 0}, {0, 1, 0});
    node* floor = plane({0, 0, 1});
    node* below = as_node(GDS_create_cylinder({0, 0, -1}, {0, 1, 0}, 1, '+', DS_temporary, {1, 0, 0}));
    const int tangent[] = {0, 1};
    EXPECT_EQ(convexity(floor, false, below, false, tangent), QCU_smooth_convex);
    EXPECT_EQ(codes(piece), std::vector<int>{QCU_smooth_convex});
    EXPECT_EQ(piece.curve.start->pvec.y, -1.0);
    EXPECT_EQ(piece.curve.end->pvec.y, 1.0);
    EXPECT_FALSE(start_tangent || end_tangent);
}

TEST_F(EdgeConvexity, ABlockEdgeIsOnePiece)
{
    edge({0, -1, 0}, {0, 1, 0});
    node* floor = plane({0, 0, 1});
    node* wall = plane({1, 0, 0});
    const int not_tangent[] = {1, 1};
    for (bool full_search : {false, true}) {
        EXPECT_EQ(convexity(floor, false, wall, false, not_tangent, full_search), QCU_convex) << full_search;
        EXPECT_EQ(codes(piece), std::vector<int>{QCU_convex}) << full_search;
        EXPECT_EQ(convexity(floor, true, wall, false, not_tangent, full_search), QCU_concave) << full_search;
    }
}

TEST_F(EdgeConvexity, ABlockEdgeWithoutAHintAsksTheTangencyTest)
{
    edge({0, -1, 0}, {0, 1, 0});
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = convexity(plane({0, 0, 1}), false, plane({1, 0, 0}), false, nullptr); },
                   "ISS_classify_pvec");
    EXPECT_EQ(code, QCU_convex);
    EXPECT_EQ(codes(piece), std::vector<int>{QCU_convex});
}

TEST_F(EdgeConvexity, ASaddleEdgeIsSplitWhereTheFacesTouch)
{
    // Along x = y the saddle and the plane z = 0 cross, tangent only at the
    // origin, and the crossing turns over there.
    edge({-1, -1, 0}, {0.5, 0.5, 0});
    node* floor = plane({0, 0, 1});
    node* s = saddle();
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = convexity(floor, false, s, false, nullptr); }, "ISS_classify_pvec");
    ASSERT_EQ(code, 10);
    ASSERT_EQ(codes(piece), (std::vector<int>{QCU_convex, QCU_concave}));
    EXPECT_LE(length(piece.curve.end->pvec), RES_linear()) << "split at the origin";
    EXPECT_EQ(piece.curve.end->t, NULL_DOUBLE) << "an inner end has no parameter";
    EXPECT_EQ(piece.next->curve.start, piece.curve.end);
}

TEST_F(EdgeConvexity, TheSaddleSplitIsFoundWithAHintToo)
{
    edge({-1, -1, 0}, {0.5, 0.5, 0});
    const int one_piece[] = {1, 0};
    EXPECT_EQ(convexity(plane({0, 0, 1}), false, saddle(), false, one_piece), QCU_convex)
        << "not allowed to split: one piece, judged at its middle (x = y = -0.25)";
    EXPECT_EQ(piece.next, nullptr);

    const int may_split[] = {1, 1};
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = convexity(plane({0, 0, 1}), false, saddle(), false, may_split); },
                         "ISS_classify_pvec");
    ASSERT_EQ(code, 10);
    EXPECT_EQ(codes(piece), (std::vector<int>{QCU_convex, QCU_concave}));
    EXPECT_LE(length(piece.curve.end->pvec), RES_linear());
}

TEST_F(EdgeConvexity, TheRetiredTermEntryDoesNothing)
{
    report_capture capture;
    EXPECT_TRUE(QCS_terms_on_bounded_curve());
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.all()[0].format, "This function does nothing");
    EXPECT_EQ(capture.all()[0].error_class, ERR_mild_internal);
}

}  // namespace

namespace {

// A tangency class 3 (not tangent, found by bisection) marks a straight edge
// for a look at its middle, whether the class came from the tangency test
// or from the caller's hint: the diagonal of the saddle meets the plane
// z = 0 tangentially at the origin, its middle, which splits the edge. A
// hint whose second int is 0 says the edge may not be split: then neither
// the search nor the middle splits it.
TEST_F(EdgeConvexity, ABisectedTangencyClassLooksAtTheMiddleOfAStraightEdge)
{
    edge({-1, -1, 0}, {1, 1, 0});
    struct row {
        const char* name;
        int hint[2];
        int code;
    } rows[] = {
        {"class 3, may split: split at the touching middle", {3, 1}, 10},
        {"class 3, may not split: one piece", {3, 0}, QCU_smooth_undecided},
        {"class 1, may split: split where the search finds the touch", {1, 1}, 10},
        {"class 1, may not split: one piece, judged at its (touching) middle", {1, 0}, QCU_smooth_undecided},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        int code = -1;
        RUN_FAILING_ON_RAISE([&] { code = convexity(plane({0, 0, 1}), false, saddle(), false, r.hint); },
                             "ISS_classify_pvec");
        EXPECT_EQ(code, r.code);
        if (r.code != 10) {
            EXPECT_EQ(piece.next, nullptr);
            continue;
        }
        ASSERT_NE(piece.next, nullptr);
        EXPECT_EQ(piece.next->next, nullptr);
        EXPECT_LE(length(piece.curve.end->pvec), RES_linear()) << "split at the origin";
        EXPECT_EQ(piece.next->curve.start, piece.curve.end);
    }
}

}  // namespace
