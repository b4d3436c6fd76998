// The face/face clash check on small models: the entry's refusals, the
// pre-tests that settle pairs before any surface intersection, and the
// judgement of crossings, coincidences and contacts, with the fault point
// and the messages; nothing of the check may be left behind.
#include "kernel/check/qtp.h"

#include "kernel/interface/gm_session.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "tests/kernel/check/face_pair_fixture.h"
#include "tests/kernel/transfer/cube_fixture.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

class FacePairCheck : public FacePairModels {
protected:
    // The check's answer, with the fault point in `at`; notes the routine
    // that raised a failure that unwound through it, which fails the test.
    int ff(FACE_s* a, FACE_s* b, vector* at = nullptr, bool report = true, bool no_pretest = false)
    {
        std::string raised_in;
        const int answer = run([&] { return QTP_check_face_face(at, a, b, report, no_pretest); }, &raised_in);
        if (!raised_in.empty()) stopped_in = raised_in;
        return answer;
    }

    // Four corners of a square in the plane.
    static std::vector<int> square(model& m, vector a, vector b, vector c, vector d)
    {
        return {vertex(m, a), vertex(m, b), vertex(m, c), vertex(m, d)};
    }

    // The sphere of radius 1 on the plane z = 0, touching it at the origin:
    // its half x >= 0 bounded by the great circle in x = 0, and a face of the
    // plane on x <= 0 whose edge x = 0 runs through the origin. With
    // `shared_vertex` both faces have one vertex there (the circle's edge
    // starts and ends at it).
    struct touching {
        FACE_s* flat;
        FACE_s* ball;
    };

    static touching touching_faces(model& m, bool shared_vertex)
    {
        const int a = vertex(m, {0, -1, 0}), b = vertex(m, {0, 1, 0});
        const int c = vertex(m, {-1, 1, 0}), d = vertex(m, {-1, -1, 0});
        std::vector<int> corners = {a, b, c, d};
        int v = -1;
        if (shared_vertex) {
            v = vertex(m, {0, 0, 0});
            corners = {a, v, b, c, d};
        }
        node* sphere = as_node(GDS_create_sphere({0, 0, 1}, 1.0, '+', DS_temporary, null_vector, null_vector));
        node* circle = as_node(GDS_create_circle({0, 0, 1}, {1, 0, 0}, 1.0, DS_temporary, {0, 0, -1}));
        touching t{};
        t.flat = polygon(m, plane({0, 0, 0}, {0, 0, 1}), corners);
        t.ball = face(m, sphere, {{{v, v, circle}}});
        chain_vertices(m);
        return t;
    }

    std::string stopped_in;
};

#define REQUIRE_RAN_THROUGH()                                                  \
    do {                                                                       \
        ASSERT_TRUE(stopped_in.empty()) << "stopped in " << stopped_in;        \
    } while (0)

// ---------------------------------------------------------------------------
// Entry
// ---------------------------------------------------------------------------

TEST_F(FacePairCheck, TheEntryRefusesWhatItCannotCheck)
{
    struct row {
        const char* name;
        int body_type;
        bool drop_surface;
        bool edge_as_face;
        int answer;
    };
    const row rows[] = {
        {"a face of a wire body", EUL_wire_body, false, false, 2},
        {"a face without surface", EUL_sheet_body, true, false, 3},
        {"an edge given as a face", EUL_sheet_body, false, true, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        model m = new_model(r.body_type);
        FACE_s* a = polygon(m, plane({0, 0, 0}, {0, 0, 1}),
                            square(m, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}));
        FACE_s* b = polygon(m, plane({0, 0, 0}, {1, 0, 0}),
                            square(m, {0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}));
        if (r.drop_surface) b->surface = nullptr;
        FACE_s* second = r.edge_as_face ? reinterpret_cast<FACE_s*>(m.edges.front()) : b;
        EXPECT_EQ(ff(a, second), r.answer) << all_formats();
        EXPECT_EQ(reported("Bad face: $=node $=node"), r.edge_as_face) << all_formats();
    }
}

// ---------------------------------------------------------------------------
// Pairs that must pass
// ---------------------------------------------------------------------------

TEST_F(FacePairCheck, FacesOfTheHandBuiltCubePass)
{
    const cube_nodes cube = build_cube(false);
    auto face = [&](int i) { return reinterpret_cast<FACE_s*>(cube.faces[i]); };
    // Faces 0 and 1 are the bottom and the top: their boxes are apart.
    EXPECT_EQ(ff(face(0), face(1)), 1) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_TRUE(capture.all().empty()) << "decided on the boxes alone\n" << all_formats();
    // Faces 0 and 2 (the bottom and the front) share the edge between
    // vertices 0 and 1.
    vector at = null_vector;
    EXPECT_EQ(ff(face(0), face(2), &at), 1) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_EQ(at.x, NULL_DOUBLE) << "no fault point for a pass";
}

TEST_F(FacePairCheck, EveryPairOfFacesOfReceivedSoundSolidsPasses)
{
    for (const char* file : {"cube.xmt_txt", "cylinder.xmt_txt", "cone.xmt_txt", "spun_capsule.xmt_txt",
                             "spun_ring.xmt_txt", "bspline_solid.xmt_txt", "d_prism.xmt_txt", "torus.xmt_txt",
                             "pipe_tee.xmt_txt", "oblique_elliptic_prism.xmt_txt", "spun_hemisphere.xmt_txt"}) {
        SCOPED_TRACE(file);
        const std::string key = std::string(GRAVOLITH_TEST_DATA) + "/transfer/" + file;
        int n_parts = 0;
        int* tags = nullptr;
        ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
        ASSERT_GE(n_parts, 1);
        auto* body = reinterpret_cast<BODY_s*>(DS_node_of_tag(tags[0]));
        std::free(tags);
        std::vector<FACE_s*> faces;
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) faces.push_back(f);
        ASSERT_GE(faces.size(), 1u);
        for (std::size_t i = 0; i < faces.size(); ++i)
            for (std::size_t j = i + 1; j < faces.size(); ++j) {
                EXPECT_EQ(ff(faces[i], faces[j]), 1) << "faces " << i << " and " << j << "\n" << all_formats();
                REQUIRE_RAN_THROUGH();
            }
    }
}

TEST_F(FacePairCheck, APlaneAndACylinderTangentAlongTheirCommonEdgePassTheTangencyPreTest)
{
    // The plane y = 0 (x <= 0) and the cylinder of radius 1 about the line
    // x = 0, y = 1, which touches the plane along the z axis.
    model m = new_model(EUL_sheet_body);
    const int o = vertex(m, {0, 0, 0}), top = vertex(m, {0, 0, 1});
    const int p1 = vertex(m, {-1, 0, 1}), p0 = vertex(m, {-1, 0, 0});
    const int c1 = vertex(m, {1, 1, 1}), c0 = vertex(m, {1, 1, 0});
    FACE_s* flat = polygon(m, plane({0, 0, 0}, {0, -1, 0}), {o, top, p1, p0});
    node* cylinder = as_node(GDS_create_cylinder({0, 1, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
    node* upper = as_node(GDS_create_circle({0, 1, 1}, {0, 0, -1}, 1.0, DS_temporary, {1, 0, 0}));
    node* lower = as_node(GDS_create_circle({0, 1, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
    FACE_s* round = face(m, cylinder, {{{top, o}, {o, c0, lower}, {c0, c1}, {c1, top, upper}}});
    chain_vertices(m);
    EXPECT_EQ(ff(flat, round), 1) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_TRUE(capture.all().empty()) << "no surface intersection was needed\n" << all_formats();
}

TEST_F(FacePairCheck, ACommonBoxWithinACommonVertexsNeighbourhoodPasses)
{
    // Two triangles meeting only at the vertex at the origin; their boxes
    // overlap over 1e-6 in x.
    model m = new_model(EUL_sheet_body);
    const int v = vertex(m, {0, 0, 0}, 1e-6);
    FACE_s* a = polygon(m, plane({0, 0, 0}, {0, 0, 1}), {v, vertex(m, {1, 0, 0}), vertex(m, {1, 1, 0})});
    FACE_s* b = polygon(m, plane({0, 0, 0}, {1, 1e-6, 0}), {v, vertex(m, {1e-6, -1, 1}), vertex(m, {1e-6, -1, 0})});
    chain_vertices(m);
    EXPECT_EQ(ff(a, b), 1) << all_formats();
    REQUIRE_RAN_THROUGH();
}

// ---------------------------------------------------------------------------
// Clashes
// ---------------------------------------------------------------------------

TEST_F(FacePairCheck, SquaresCrossingThroughTheirInteriorsClashOnTheirCommonLine)
{
    model m = new_model(EUL_sheet_body);
    FACE_s* flat = polygon(m, plane({0, 0, 0}, {0, 0, 1}), square(m, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}));
    FACE_s* upright = polygon(m, plane({0, 0, 0}, {1, 0, 0}), square(m, {0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}));
    vector at = null_vector;
    EXPECT_EQ(ff(flat, upright, &at, true), 4) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_NEAR(at.x, 0.0, 1e-8);
    EXPECT_NEAR(at.z, 0.0, 1e-8);
    EXPECT_LE(std::fabs(at.y), 1.0 + 1e-8);
    EXPECT_TRUE(reported("**** QTP_check_face_face failed on $node and $node\n**** Details follow:")) << all_formats();
    EXPECT_TRUE(reported("Segment \n$IFA_s\n is not along an edge")) << all_formats();

    // Without the report flag the answer is the same and nothing is said.
    EXPECT_EQ(ff(flat, upright, &at, false), 4) << all_formats();
    EXPECT_FALSE(reported("Segment \n$IFA_s\n is not along an edge")) << all_formats();
    EXPECT_FALSE(reported("**** QTP_check_face_face failed on $node and $node\n**** Details follow:"))
        << all_formats();
}

TEST_F(FacePairCheck, OverlappingCoplanarSquaresWithoutACommonEdgeClashInsideBoth)
{
    model m = new_model(EUL_sheet_body);
    FACE_s* a = polygon(m, plane({0, 0, 0}, {0, 0, 1}), square(m, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}));
    FACE_s* b =
        polygon(m, plane({0, 0, 0}, {0, 0, 1}), square(m, {0.5, 0, 0}, {1.5, 0, 0}, {1.5, 1, 0}, {0.5, 1, 0}));
    vector at = null_vector;
    EXPECT_EQ(ff(a, b, &at), 4) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_GT(at.x, 0.5);
    EXPECT_LT(at.x, 1.0);
    EXPECT_GT(at.y, 0.0);
    EXPECT_LT(at.y, 1.0);
    EXPECT_NEAR(at.z, 0.0, 1e-8);
}

TEST_F(FacePairCheck, ASheetFoldedFlatOntoItselfIsAKnifeEdge)
{
    // The square [0, 1]² facing +z and, folded back over it across the edge
    // x = 0, the rectangle [0, 0.5] x [0, 1] facing -z.
    model m = new_model(EUL_sheet_body);
    const std::vector<int> c = square(m, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    const int b0 = vertex(m, {0.5, 0, 0}), b1 = vertex(m, {0.5, 1, 0});
    FACE_s* lower = polygon(m, plane({0, 0, 0}, {0, 0, 1}), c);
    FACE_s* folded = polygon(m, plane({0, 0, 0}, {0, 0, -1}), {c[0], c[3], b1, b0});
    chain_vertices(m);
    vector at = null_vector;
    EXPECT_EQ(ff(lower, folded, &at), 4) << all_formats();
    REQUIRE_RAN_THROUGH();
    EXPECT_TRUE(reported("knife-edge at $=node")) << all_formats();
    const bool at_an_end = (at.x == 0.0 && at.y == 0.0 && at.z == 0.0) || (at.x == 0.0 && at.y == 1.0 && at.z == 0.0);
    EXPECT_TRUE(at_an_end) << at.x << " " << at.y << " " << at.z;

    // Unfolded (the second face on the other side, facing +z) it passes.
    model flat = new_model(EUL_sheet_body);
    const std::vector<int> d = square(flat, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    const int e0 = vertex(flat, {-0.5, 0, 0}), e1 = vertex(flat, {-0.5, 1, 0});
    FACE_s* right = polygon(flat, plane({0, 0, 0}, {0, 0, 1}), d);
    FACE_s* left = polygon(flat, plane({0, 0, 0}, {0, 0, 1}), {d[0], d[3], e1, e0});
    chain_vertices(flat);
    EXPECT_EQ(ff(right, left), 1) << all_formats();
}

// ---------------------------------------------------------------------------
// Contacts
// ---------------------------------------------------------------------------

TEST_F(FacePairCheck, FacesTouchingAtAVertexOfBothPassButAtTwoUnrelatedEdgesAreAContactFault)
{
    struct row {
        const char* name;
        bool shared_vertex;
        int answer;
    };
    for (const row r : {row{"at a vertex of both", true, 1}, row{"on an edge of each", false, 7}}) {
        SCOPED_TRACE(r.name);
        model m = new_model(EUL_sheet_body);
        const touching t = touching_faces(m, r.shared_vertex);
        vector at = null_vector;
        EXPECT_EQ(ff(t.flat, t.ball, &at), r.answer) << all_formats();
        REQUIRE_RAN_THROUGH();
        if (r.answer == 7) {
            EXPECT_NEAR(at.x, 0.0, 1e-6);
            EXPECT_NEAR(at.y, 0.0, 1e-6);
            EXPECT_NEAR(at.z, 0.0, 1e-6);
        }
    }
}

}  // namespace
