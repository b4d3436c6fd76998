// The vertex blend surface at the corner of the positive octant: chamfer
// planes close it with a plane, rolling balls with a sphere, a degenerate
// corner with the sphere its sphere blends share, and every call leaves
// nothing but its answer behind.
#include "tests/kernel/construct/blended_edge_fixture.h"

namespace {

// Blends the corner where the planes x = 0, y = 0 and z = 0 meet, with one radius throughout.
// SetUp fills the three side records, each test makes or alters the edge blends and sides it
// needs, and vertex_blend() passes them to CNS_blended_vertex in a fixed order. Unless a test
// collapses a side, the offsets meet at (r, r, r), so expected centres and contact points follow
// from r alone.
constexpr double corner_r = 0.002;

class BlendedVertex : public BlendedEdge {
protected:
    // The three faces at the corner of the positive octant, oriented so that
    // their offsets by r are the planes x = r, y = r and z = r.
    void SetUp() override
    {
        BlendedEdge::SetUp();
        face[0] = plane(origin, X);
        face[1] = plane(origin, Y);
        face[2] = plane(origin, Z);
        // The records are written out in full because the member array side hides the helper
        // function side() of the base class.
        for (int i = 0; i < 3; ++i) side[i] = GDS_blend_side{face[i], corner_r, 1.0, 'R'};
    }
    static node* sphere(vector centre, double radius)
    {
        return as_node(GDS_create_sphere(centre, radius, '+', DS_temporary, null_vector, null_vector));
    }
    node* vertex_blend(int* status, node* b1, node* b2, node* b3)
    {
        // Blends and sides are passed as separate lists. The records go by pointer, so a test
        // changes the call by changing side[] first.
        return CNS_blended_vertex(status, b1, b2, b3, &side[0], &side[1], &side[2], estimate, DS_temporary);
    }
    // The cylinders rolled along the three edges of the corner.
    node* ball_edge(int axis) const
    {
        const vector axes[3] = {X, Y, Z};
        // A ball rolling along an edge stays at distance r from the two faces that meet there. For
        // the x edge that is the line y = r, z = r.
        const vector on_axis[3] = {{0, corner_r, corner_r}, {corner_r, 0, corner_r}, {corner_r, corner_r, 0}};
        return cylinder(on_axis[axis], axes[axis], corner_r);
    }
    static vector oriented_normal(node* plane_node)
    {
        auto* p = reinterpret_cast<PLANE_s*>(plane_node);
        // A plane of sense '-' faces against its stored normal, so tests on the facing must go
        // through here and not read the normal itself.
        return p->sense == '-' ? -1.0 * p->normal : p->normal;
    }

    node* face[3]{};
    GDS_blend_side side[3]{};
    // Ten per cent off the true point in x and in y, which is 0.0002. Returning the estimate
    // unchanged would miss the 1e-9 tolerance on the centre.
    vector estimate{0.9 * corner_r, 1.1 * corner_r, corner_r};
};

TEST_F(BlendedVertex, ChamferPlanesGiveThePlaneThroughTheContactPointsFacingAwayFromTheCentre)
{
    const double r = corner_r;
    int status = -1;
    // The three chamfers are the planes x + y = r, y + z = r and x + z = r, each cutting off one
    // edge.
    node* made = vertex_blend(&status, plane({r, 0, 0}, {1, 1, 0}), plane({0, r, 0}, {0, 1, 1}),
                              plane({r, 0, 0}, {1, 0, 1}));
    ASSERT_EQ(status, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(DS_node_type(made), PLANE_nt);
    auto* p = reinterpret_cast<PLANE_s*>(made);
    // The ball about (r, r, r) touches the faces at these three points. They lie in the plane x +
    // y + z = 2r, which is therefore the expected surface.
    for (vector contact : {vector{0, r, r}, vector{r, 0, r}, vector{r, r, 0}})
        EXPECT_NEAR(dot(contact - p->pvec, p->normal), 0.0, 1e-12);
    const vector n = oriented_normal(made);
    const double k = -1.0 / std::sqrt(3.0);
    EXPECT_NEAR(n.x, k, 1e-9);
    EXPECT_NEAR(n.y, k, 1e-9);
    EXPECT_NEAR(n.z, k, 1e-9);
    // The centre has x + y + z = 3r, which is r / 1.732 behind the plane as seen along the outward
    // normal. The product must be negative, not just nonzero.
    EXPECT_LT(dot(vector{r, r, r} - p->pvec, n), 0.0);
}

TEST_F(BlendedVertex, RollingBallsGiveTheSphereAboutTheCommonOffsetPoint)
{
    int status = -1;
    node* made = vertex_blend(&status, ball_edge(0), ball_edge(1), ball_edge(2));
    ASSERT_EQ(status, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(DS_node_type(made), SPHERE_nt);
    auto* s = reinterpret_cast<SPHERE_s*>(made);
    EXPECT_NEAR(s->radius, corner_r, 1e-12);
    EXPECT_EQ(s->sense, '+');
    for (double c : {s->centre.x, s->centre.y, s->centre.z}) EXPECT_NEAR(c, corner_r, 1e-9);
}

TEST_F(BlendedVertex, AFirstSideThatIsNotARollingBallGivesNothing)
{
    // This changes the first record alone and keeps the blends of the test above, so the refusal
    // can come from the side's type and nothing else. SetUp restores the record for the next test.
    side[0].blend_type = 'C';
    int status = -1;
    EXPECT_EQ(vertex_blend(&status, ball_edge(0), ball_edge(1), ball_edge(2)), nullptr);
    EXPECT_EQ(status, 1);
}

// A sphere face offset by minus its radius collapses to its centre, which
// makes the corner degenerate.
struct degenerate_case {
    const char* name;
    bool sphere_blend[3];     // which edge blends are spheres about the corner centre
    bool third_far = false;   // the third sphere blend lies elsewhere
    int expected_status;
    // Separates two refusals that share status 1: too few sphere blends is reported as an
    // unexpected degeneracy, while spheres about different centres are refused without that
    // report.
    bool reports_degeneracy;
};

TEST_F(BlendedVertex, DegenerateCornerKeepsTheSphereItsBlendsShare)
{
    const double r = corner_r;
    const vector centre{r, r, r};
    // Two sphere blends about one centre are enough, whichever two they are, provided the
    // remaining blend agrees with them.
    const std::vector<degenerate_case> cases = {
        {"spheres 1 and 2 with the third blend's spine through the centre", {true, true, false}, false, 0, false},
        {"spheres 1 and 3", {true, false, true}, false, 0, false},
        {"spheres 2 and 3", {false, true, true}, false, 0, false},
        {"three spheres about one centre", {true, true, true}, false, 0, false},
        {"three spheres, the third about another centre", {true, true, true}, true, 1, false},
        {"a single sphere", {true, false, false}, false, 1, true},
        {"no sphere", {false, false, false}, false, 1, true},
    };
    for (const degenerate_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Range -r on a sphere of radius r leaves the point (r, r, r), so this side has no offset
        // surface to intersect.
        side[0] = GDS_blend_side{sphere(centre, r), -r, 1.0, 'R'};
        node* blends[3];
        for (int i = 0; i < 3; ++i) {
            const bool far = c.third_far && i == 2;
            // Blends that are not spheres are cylinders with their axis through the corner centre,
            // so they agree with the spheres. The far sphere is centred 2r away along x.
            blends[i] = c.sphere_blend[i] ? sphere(far ? vector{3 * r, r, r} : centre, r)
                                          : cylinder(centre, i == 0 ? X : Z, r);
        }
        // Made before the call so that it catches the report, and anew for each case so that an
        // earlier case's report cannot count.
        report_capture capture;
        int status = -1;
        node* made = vertex_blend(&status, blends[0], blends[1], blends[2]);
        EXPECT_EQ(status, c.expected_status);
        EXPECT_EQ(reported(capture, "unexpected degeneracy"), c.reports_degeneracy);
        if (c.expected_status != 0) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(DS_node_type(made), SPHERE_nt);
        auto* s = reinterpret_cast<SPHERE_s*>(made);
        EXPECT_NEAR(s->radius, r, 1e-12);
        EXPECT_NEAR(s->centre.x - centre.x, 0.0, 1e-12);
    }
}

TEST_F(BlendedVertex, TheNonSphereBlendMustCarryTheCentreOnItsSpine)
{
    const double r = corner_r;
    side[0] = GDS_blend_side{sphere({r, r, r}, r), -r, 1.0, 'R'};
    int status = -1;
    // The cylinder's axis is the z axis, which passes the corner centre at r * sqrt(2) = 0.0028.
    // Two good spheres do not outweigh a third blend that disagrees with them.
    node* made = vertex_blend(&status, sphere({r, r, r}, r), sphere({r, r, r}, r), cylinder({0, 0, 0}, Z, r));
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(status, 1);
}

TEST_F(BlendedVertex, OnlyTheAnswerIsLeftInTheFrame)
{
    const double r = corner_r;
    struct frame_case {
        const char* name;
        node* blends[3];
        GDS_blend_side first;
    };
    // Shared by the two degenerate cases. Its sphere is made before any measured call, as are the
    // blends in the table, so none of them can count as left behind.
    const GDS_blend_side collapsing{sphere({r, r, r}, r), -r, 1.0, 'R'};
    const std::vector<frame_case> cases = {
        {"chamfer plane", {plane({r, 0, 0}, {1, 1, 0}), plane({0, r, 0}, {0, 1, 1}), plane({r, 0, 0}, {1, 0, 1})},
         side[0]},
        {"rolling-ball sphere", {ball_edge(0), ball_edge(1), ball_edge(2)}, side[0]},
        {"refused side kind", {ball_edge(0), ball_edge(1), ball_edge(2)}, GDS_blend_side{face[0], r, 1.0, 'C'}},
        {"degenerate corner with a spine made for a cylinder",
         {sphere({r, r, r}, r), sphere({r, r, r}, r), cylinder({r, r, r}, Z, r)}, collapsing},
        {"degenerate corner refused", {sphere({r, r, r}, r), ball_edge(1), ball_edge(2)}, collapsing},
    };
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.name);
        side[0] = c.first;
        // The last case has a single sphere blend and so reports a degeneracy. The capture keeps
        // that report to itself.
        report_capture quiet;
        EXPECT_EQ(left_behind([&] {
                      int status = -1;
                      // The lambda returns the answer so that it can be told apart from leftovers.
                      // In the refused cases the list holds a null pointer, and the count must
                      // still be zero.
                      return std::vector<node*>{vertex_blend(&status, c.blends[0], c.blends[1], c.blends[2])};
                  }),
                  0);
    }
}

}  // namespace
