// The edge/face clash check: wire edges against the square [-1, 1]² in the
// plane z = 0, ending on it, piercing it, meeting it as a closed curve,
// lying in it, and an edge whose box misses the face although one of its
// vertices is the face's; nothing of the check may be left behind.
#include "kernel/check/qtp.h"

#include "kernel/data/mod_services.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "tests/kernel/check/face_pair_fixture.h"

#include <cmath>
#include <string>

namespace {

class EdgeFaceCheck : public FacePairModels {
protected:
    void SetUp() override
    {
        FacePairModels::SetUp();
        m = new_model(EUL_general_body);
        corners = {vertex(m, {-1, -1, 0}), vertex(m, {1, -1, 0}), vertex(m, {1, 1, 0}), vertex(m, {-1, 1, 0})};
        square = polygon(m, plane({0, 0, 0}, {0, 0, 1}), corners);
    }

    // The check's answer with the fault point in `at`; -2 when a failure
    // unwound through it (which fails the test as well).
    int ef(EDGE_s* e, vector* at)
    {
        chain_vertices(m);
        std::string raised_in;
        const int answer = run([&] { return QTP_check_edge_face(at, e, square, true); }, &raised_in);
        return raised_in.empty() ? answer : -2;
    }

    model m;
    std::vector<int> corners;
    FACE_s* square = nullptr;
};

TEST_F(EdgeFaceCheck, WireEdgesAgainstTheSquare)
{
    struct row {
        const char* name;
        vector from, to;
        bool from_corner;  // the edge starts at the square's corner (1, 1, 0)
        int answer;
        bool fault_at_origin;
    };
    const row rows[] = {
        {"ending at a vertex of the face", {1, 1, 0}, {2, 2, 1}, true, 1, false},
        {"piercing the face's interior", {0, 0, -1}, {0, 0, 1}, false, 2, true},
        {"lying in the face away from its edges", {-0.5, 0, 0}, {0.5, 0, 0}, false, 3, true},
        {"lying in the face's surface across its edge", {0, 0.5, 0}, {2, 0.5, 0}, false, 2, false},
        {"passing beside the face", {2, 0, -1}, {2, 0, 1}, false, 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const int from = r.from_corner ? corners[2] : vertex(m, r.from);
        EDGE_s* e = wire_edge(m, from, vertex(m, r.to));
        vector at = {7, 7, 7};
        const int answer = ef(e, &at);
        ASSERT_NE(answer, -2) << "the check raised a failure";
        EXPECT_EQ(answer, r.answer) << all_formats();
        if (r.fault_at_origin) {
            EXPECT_NEAR(at.x, 0.0, 1e-8);
            EXPECT_NEAR(at.y, 0.0, 1e-8);
            EXPECT_NEAR(at.z, 0.0, 1e-8);
        } else if (r.answer == 1) {
            EXPECT_EQ(at.x, NULL_DOUBLE) << "the fault point is null without a clash";
        }
        if (r.answer == 2 && !r.fault_at_origin) {
            EXPECT_NEAR(at.x, 1.0, 1e-8) << "the crossing of the face's edge x = 1";
            EXPECT_NEAR(at.y, 0.5, 1e-8);
        }
        EXPECT_FALSE(reported("Edge $=node and face $=node do not touch but should. But it doesn't matter"))
            << all_formats();
    }
}

TEST_F(EdgeFaceCheck, AClosedWireEdgeMeetingTheFaceClashes)
{
    // The circle of radius 1 about (0, 0, 0.5) in the plane x = 0 crosses
    // the square at y = ±sqrt(0.75).
    node* circle = as_node(GDS_create_circle({0, 0, 0.5}, {1, 0, 0}, 1.0, DS_temporary, {0, 1, 0}));
    EDGE_s* ring = wire_edge(m, -1, -1, circle);
    vector at = null_vector;
    const int answer = ef(ring, &at);
    ASSERT_NE(answer, -2) << "the check raised a failure";
    EXPECT_EQ(answer, 2) << all_formats();
    EXPECT_NEAR(at.z, 0.0, 1e-8);
    EXPECT_NEAR(std::fabs(at.y), std::sqrt(0.75), 1e-8);
    EXPECT_TRUE(reported("Edge $=node and face $=node intersect at $v")) << all_formats();
}

TEST_F(EdgeFaceCheck, BoxesApartWhileAVertexIsOnTheFaceWarnThatTheyShouldTouch)
{
    EDGE_s* e = wire_edge(m, corners[2], vertex(m, {2, 2, 1}));
    // The edge's cached box lies far from the face.
    MOD_set_box(as_node(e), box{{10, 11}, {10, 11}, {10, 11}}, 'T');
    vector at = null_vector;
    const int answer = ef(e, &at);
    ASSERT_NE(answer, -2) << "the check raised a failure";
    EXPECT_EQ(answer, 1) << all_formats();
    EXPECT_TRUE(reported("Edge $=node and face $=node do not touch but should. But it doesn't matter"))
        << all_formats();
}

// A point of the edge on the face that cannot be classified might be a
// clash: the check answers that it could not complete, never "no clash".
TEST_F(EdgeFaceCheck, AnIntersectionPointThatCannotBeClassifiedFailsTheCheck)
{
    EDGE_s* e = wire_edge(m, vertex(m, {0, 0, -1}), vertex(m, {0, 0, 1}));
    // The face's loop loses a vertex point: its boundary cannot be used.
    m.vertices[corners[1]]->point = nullptr;
    int where = 0;
    std::string raised_in;
    run(
        [&] {
            svec origin{square->surface, {0, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
            node* on = nullptr;
            QTP_point_in_face(&where, &on, &origin, 1, square, nullptr);
            return 0;
        },
        &raised_in);
    ASSERT_EQ(raised_in, "") << "the check raised a failure";
    ASSERT_TRUE(where < 1 || where > 3) << "the origin cannot be classified, class " << where;
    vector at = null_vector;
    const int answer = ef(e, &at);
    ASSERT_NE(answer, -2) << "the check raised a failure";
    EXPECT_EQ(answer, 0) << all_formats();
    EXPECT_EQ(at.x, NULL_DOUBLE);
    EXPECT_FALSE(reported("ICS failed on $bounded_curve and $surface")) << all_formats();
}

}  // namespace
