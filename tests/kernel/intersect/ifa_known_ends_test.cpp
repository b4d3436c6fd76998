// Edge tests of face/curve intersection: halfedges on which the curve is
// known to start or end, and SP-curves on the face's surface met by the
// straight parameter line standing in for a parameter-line edge.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/ifa.h"
#include "tests/kernel/geometry/face_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Builds a unit square in a plane and asks IFA_face_x_curve where a bounded curve meets it. SetUp
// makes the square and picks out its bottom halfedge, which the known-end tests hand to the call
// as the place where the curve starts. The tests differ in the curve: one rising from the bottom
// edge, one lying along it, and an SP-curve crossing the whole square. Each test starts with a
// null interval pointer and reads the answer as a list linked by next, so a null next on the first
// interval means the curve meets the face in one piece.
class IfaEdgeTests : public FaceLoops {
protected:
    FACE_s* square = nullptr;
    node* surface = nullptr;
    HALFEDGE_s* bottom = nullptr;  // from (0,0) to (1,0)

    void SetUp() override
    {
        FaceLoops::SetUp();
        surface = plane();
        square = face(surface);
        LOOP_s* loop = polygon_loop(square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        HALFEDGE_s* h = loop->halfedge;
        for (int k = 0; k < 4; ++k, h = h->forward) {
            // A halfedge runs from the vertex of its other to its own vertex, so a is where h
            // starts and b where it ends.
            const vector a = h->other->vertex->point->pvec;
            const vector b = h->vertex->point->pvec;
            // Exact comparison is enough because the corners were given as literal coordinates.
            // Only the bottom edge has y = 0 at both ends; the right and left edges each have one
            // end at y = 1.
            if (a.y == 0 && b.y == 0) bottom = h;
        }
    }

    static cvec at(node* line, vector a, vector p) { return {line, p, dot(p - a, vector{1, 0, 0})}; }

    static bool near(vector a, vector b, double tol = 1e-7)
    {
        // Compares squared lengths, so no root is needed: points 5e-8 apart give 2.5e-15, within
        // the default 1e-14.
        const vector d = a - b;
        return dot(d, d) <= tol * tol;
    }
};

// Both rows stop at a point inside the square, so the upper end has no boundary to lie on and
// stays IFA_unusable. Only the lower end gets an edge or a vertex.
TEST_F(IfaEdgeTests, curve_known_to_start_on_an_edge_enters_there)
{
    ASSERT_NE(bottom, nullptr);
    struct row {
        const char* name;
        vector a, b;
        int lower_type;
        vector lower_point;
        // At a corner the test asks only that the end carries a vertex. Away from corners it also
        // fixes the end's type, halfedge and curve position.
        bool lower_at_vertex;
    };
    const std::vector<row> rows = {
        {"from the middle of the edge upwards", {0.5, 0, 0}, {0.5, 0.5, 0}, IFA_enter, {0.5, 0, 0}, false},
        {"from the edge's vertex upwards", {0, 0, 0}, {0.5, 0.5, 0}, IFA_enter, {0, 0, 0}, true},
    };
    for (const row& r : rows) {
        const vector d0 = r.b - r.a;
        // A unit direction makes the line's parameter a length, so the upper end's parameter is
        // the distance from a to b, about 0.707 in the second row.
        const vector d = (1.0 / std::sqrt(dot(d0, d0))) * d0;
        node* line = as_node(GDS_create_line(r.a, d, DS_temporary));
        cvec s{line, r.a, 0.0}, e{line, r.b, std::sqrt(dot(d0, d0))};
        IFA_known_end entry{nullptr, bottom};
        // The record points to entry and is passed through a byte pointer, so the compiler does
        // not check its type. Both locals have to live until the call returns.
        IFA_known_ends known{IFA_known_ends_kind, &entry};
        IFA_i* out = nullptr;
        ASSERT_EQ(IFA_face_x_curve(&out, square, &s, &e, IFA_no_singular_points, nullptr, 0.0, nullptr,
                                   reinterpret_cast<const unsigned char*>(&known), true, NULL_DOUBLE, NULL_DOUBLE),
                  IFA_normal)
            << r.name;
        ASSERT_NE(out, nullptr) << r.name;
        EXPECT_EQ(out->next, nullptr) << r.name;
        EXPECT_EQ(out->type, IFA_in_face) << r.name;
        EXPECT_TRUE(near(out->lower->curve_cvec.pvec, r.lower_point)) << r.name;
        EXPECT_TRUE(near(out->upper->curve_cvec.pvec, r.b)) << r.name;
        EXPECT_EQ(out->upper->type, IFA_unusable) << r.name;
        if (!r.lower_at_vertex) {
            EXPECT_EQ(out->lower->type, r.lower_type) << r.name;
            EXPECT_EQ(out->lower->halfedge, bottom) << r.name;
            EXPECT_EQ(out->lower->curve_position, IFA_start_curve) << r.name;
        } else {
            EXPECT_NE(out->lower->vertex, nullptr) << r.name;
        }
    }
}

TEST_F(IfaEdgeTests, piece_known_on_an_edge_but_running_along_it_is_tested_as_usual)
{
    node* line = as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    cvec s{line, {0.25, 0, 0}, 0.25}, e{line, {0.75, 0, 0}, 0.75};
    IFA_known_end entry{nullptr, bottom};
    IFA_known_ends known{IFA_known_ends_kind, &entry};
    // The same piece is tested without and with the record. It lies along the edge instead of
    // leaving it, so naming the edge as its start must not change the answer.
    for (const bool with_record : {false, true}) {
        IFA_i* out = nullptr;
        ASSERT_EQ(IFA_face_x_curve(&out, square, &s, &e, IFA_no_singular_points, nullptr, 0.0, nullptr,
                                   with_record ? reinterpret_cast<const unsigned char*>(&known) : nullptr, true,
                                   NULL_DOUBLE, NULL_DOUBLE),
                  IFA_normal)
            << with_record;
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->type, IFA_on_edge) << with_record;
        EXPECT_EQ(out->next, nullptr);
    }
}

TEST_F(IfaEdgeTests, sp_curve_on_the_face_surface_crosses_the_square_as_its_line_does)
{
    node* line = as_node(GDS_create_line({-1, 0.5, 0}, {1, 0, 0}, DS_temporary));
    cvec s{line, {-1, 0.5, 0}, 0.0}, e{line, {2, 0.5, 0}, 3.0};
    CNS_sp_result made{};
    // A failed ASSERT_TRUE leaves only the lambda, not the test. Because made starts zeroed, the
    // check on made.count below then stops the test before a piece is read.
    std::string failed_in = unavailable_met(
        [&] { ASSERT_TRUE(IFA__generate_sp_curves(&made, &s, &e, surface, 1e-6, true, true)); });
    ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
    ASSERT_EQ(made.count, 1);
    node* sp = static_cast<node*>(static_cast<void*>(made.pieces[0]));
    cvec ss{}, se{};
    CNS_bound_whole_curve(&ss, &se, sp);
    ASSERT_NE(ss.curve, nullptr);
    IFA_i* out = nullptr;
    // Starting from IFA_failure keeps an answer that was never assigned from passing as a normal
    // one.
    IFA_result_t answer = IFA_failure;
    failed_in = unavailable_met([&] {
        answer = IFA_face_x_curve(&out, square, &ss, &se, IFA_no_singular_points, nullptr, 0.0, nullptr, nullptr, true,
                                  NULL_DOUBLE, NULL_DOUBLE);
    });
    ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
    // The assertion after this block would stop the test in any case. The block only gives a
    // clearer message when the reported routine is the general curve/curve method.
    if (answer == IFA_failure) {
        // Curve/curve intersection answers "no method" when the general
        // method it needs for an SP-curve fails.
        ERR_record r;
        ERR_ask_nth_error(&r, 0);
        ASSERT_FALSE(std::string(r.routine) == "ICC__general") << "the call failed: ICC__general raised a failure";
    }
    ASSERT_EQ(answer, IFA_normal);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->next, nullptr);
    EXPECT_EQ(out->type, IFA_in_face);
    EXPECT_EQ(out->lower->type, IFA_enter);
    EXPECT_EQ(out->upper->type, IFA_leave);
    // Uses the same 1e-6 that was passed when the SP-curve was generated, instead of the tighter
    // default of near.
    EXPECT_TRUE(near(out->lower->curve_cvec.pvec, {0, 0.5, 0}, 1e-6));
    EXPECT_TRUE(near(out->upper->curve_cvec.pvec, {1, 0.5, 0}, 1e-6));
    for (const IFA_e* end : {out->lower, out->upper}) {
        ASSERT_NE(end->halfedge, nullptr);
        EXPECT_EQ(end->edge_cvec.curve, end->halfedge->edge->curve) << "edge points lie on the edge's own curve";
    }
}

}  // namespace
