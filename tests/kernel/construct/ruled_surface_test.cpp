// Ruled surfaces between two rails: a constant section, the ruled blend of
// a ball between two walls along its spine (either way round), and the
// plane of a single section.
#include "tests/kernel/construct/vrb_section_fixture.h"

namespace {

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// Rails fixed at (0, 0, 0) and (1, 0, 0).
int constant_section(int* failed, vector* points, vector* derivatives, double, int need, void*)
{
    *failed = 0;
    points[0] = {0, 0, 0};
    points[1] = {1, 0, 0};
    if (need != 0) derivatives[0] = derivatives[1] = {0, 0, 0};
    return 0;
}

}  // namespace

class RuledSurface : public VrbSection {
protected:
    static const NURBS_SURF_s* nurbs_of(node* surface) { return reinterpret_cast<B_SURFACE_s*>(surface)->nurbs; }
    // The ball's centre runs along the line x = y = 1 (made before any
    // count of what the blend leaves behind).
    node* ball_blend(int* status, double start, double end)
    {
        if (centre_line == nullptr) centre_line = line({1, 1, 0}, Z);
        const double tolerances[2] = {1e-6, 0.0};
        return CNS_ruled_blend(status, wall_x, wall_y, centre_line, 1.0, 1.0, start, end, DS_temporary, tolerances,
                               true);
    }
    node* centre_line = nullptr;
};

TEST_F(RuledSurface, ConstantSectionGivesOneBezierSpan)
{
    const double tolerances[2] = {1e-6, 0.0};
    int status = -1;
    node* surface = CNS_fit_ruled_surface(&status, constant_section, nullptr, 0.0, 1.0, 2, DS_temporary, tolerances,
                                          true);
    ASSERT_EQ(status, 0);
    ASSERT_NE(surface, nullptr);
    const NURBS_SURF_s* nurbs = nurbs_of(surface);
    EXPECT_EQ(nurbs->u_degree, 1);
    EXPECT_EQ(nurbs->v_degree, 3);
    EXPECT_EQ(nurbs->n_u_vertices, 2);
    EXPECT_EQ(nurbs->n_v_vertices, 4) << "one Bezier span along";
    EXPECT_FALSE(nurbs->rational);
    EXPECT_LT(length_of(surface_point(surface, 0.5, 0.3) - vector{0.5, 0, 0}), 1e-12);
}

TEST_F(RuledSurface, BallBetweenWallsRulesBetweenItsContactLines)
{
    struct case_t {
        const char* name;
        double start, end;
        double z_at_v0;  // where the fitted surface starts
    } const cases[] = {
        {"spine given low to high", 0.0, 3.0, 0.0},
        {"spine given high to low: mirrored parameters", 3.0, 0.0, 3.0},
    };
    centre_line = line({1, 1, 0}, Z);
    for (const case_t& c : cases) {
        int status = -1;
        const int left = left_behind([&] {
            node* surface = ball_blend(&status, c.start, c.end);
            EXPECT_EQ(status, 0) << c.name;
            if (surface == nullptr) return std::vector<node*>{};
            EXPECT_EQ(DS_node_type(surface), B_SURFACE_nt) << c.name;
            for (int j = 0; j <= 6; ++j) {
                const double v = 0.5 * j;
                const double z = c.z_at_v0 == 0.0 ? v : 3.0 - v;
                EXPECT_LT(length_of(surface_point(surface, 0.0, v) - vector{0, 1, z}), 1e-6) << c.name << " " << v;
                EXPECT_LT(length_of(surface_point(surface, 1.0, v) - vector{1, 0, z}), 1e-6) << c.name << " " << v;
                EXPECT_LT(length_of(surface_point(surface, 0.5, v) - vector{0.5, 0.5, z}), 1e-6) << c.name;
            }
            return std::vector<node*>{surface};
        });
        EXPECT_EQ(left, 0) << c.name << ": the section plane and offsets go";
    }
}

// A ball of radius 1 rolling round the outside of the cylinder of radius 2
// about the z axis on the plane z = -1: its centre runs along the circle of
// radius 3 in z = 0, its contacts along the circle of radius 2 (on the
// cylinder) and the circle of radius 3 in z = -1. The fitted rails start
// and end along the surfaces they lie on, and fit alike whichever way the
// spine is given.
TEST_F(RuledSurface, RailEndTangentsLieInTheirSurfacesTangentPlanes)
{
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 2.0, '+', DS_temporary, X));
    node* floor = as_node(GDS_create_plane({0, 0, -1}, Z, DS_temporary, X));
    node* ring = circle(origin, Z, 3.0, X);
    struct case_t {
        const char* name;
        double start, end;
        double angle_at_v0;  // the spine parameter where the rails start
    } const cases[] = {
        {"spine given low to high", 0.0, 1.0, 0.0},
        {"spine given high to low", 1.0, 0.0, 1.0},
    };
    std::vector<int> vertex_counts;
    for (const case_t& c : cases) {
        const double tolerances[2] = {1e-5, 0.0};
        int status = -1;
        node* surface =
            CNS_ruled_blend(&status, cylinder, floor, ring, 1.0, 1.0, c.start, c.end, DS_temporary, tolerances, true);
        ASSERT_EQ(status, 0) << c.name;
        ASSERT_NE(surface, nullptr) << c.name;
        const NURBS_SURF_s* nurbs = nurbs_of(surface);
        const int n = nurbs->n_v_vertices;
        ASSERT_GE(n, 4) << c.name;
        vertex_counts.push_back(n);
        const double* net = nurbs->bspline_vertices->vertices;
        const auto vertex = [&](int row, int j) {
            const double* p = net + 3 * (row * n + j);
            return vector{p[0], p[1], p[2]};
        };
        struct end_t {
            int first, second;  // the end vertex and its neighbour along v
            double angle;
        } const ends[] = {{0, 1, c.angle_at_v0}, {n - 1, n - 2, 1.0 - c.angle_at_v0}};
        for (const end_t& e : ends) {
            const vector radial{std::cos(e.angle), std::sin(e.angle), 0};
            expect_near(vertex(0, e.first), 2.0 * radial, 1e-6);
            expect_near(vertex(1, e.first), 3.0 * radial - Z, 1e-6);
            const vector along_cylinder = MAT_normalise(vertex(0, e.second) - vertex(0, e.first));
            EXPECT_NEAR(dot(along_cylinder, radial), 0.0, 1e-9) << c.name << ": rail 1 at " << e.angle;
            const vector along_floor = MAT_normalise(vertex(1, e.second) - vertex(1, e.first));
            EXPECT_NEAR(dot(along_floor, Z), 0.0, 1e-9) << c.name << ": rail 2 at " << e.angle;
        }
        EXPECT_LT(length_of(surface_point(surface, 0.0, 0.5) - 2.0 * vector{std::cos(0.5), std::sin(0.5), 0}), 1e-4)
            << c.name;
    }
    ASSERT_EQ(vertex_counts.size(), 2u);
    EXPECT_EQ(vertex_counts[1], vertex_counts[0]) << "the rails of a reversed spine fit as closely as the forward ones";
}

TEST_F(RuledSurface, SingleParameterGivesThePlaneOfTheSection)
{
    int status = -1;
    node* plane = ball_blend(&status, 1.0, 1.0);
    ASSERT_EQ(status, 0);
    ASSERT_NE(plane, nullptr);
    ASSERT_EQ(DS_node_type(plane), PLANE_nt);
    const PLANE_s* p = reinterpret_cast<PLANE_s*>(plane);
    expect_near(p->pvec, {0, 1, 1});
    EXPECT_NEAR(dot(p->normal, vector{1, -1, 0}), 0, 1e-8) << "holds the chord";
    EXPECT_NEAR(dot(p->normal, Z), 0, 1e-8) << "holds the rails' direction (by differences)";
}


// A spine whose derivative vanishes at its start gives no contacts there:
// the blend fails with status 1 and reports nothing of its own.
TEST_F(RuledSurface, ASpineWithoutTangentFailsWithoutAReport)
{
    // The centre line x = y = 1, its first two control points equal.
    node* stalled = b_curve(3, {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 2});
    const double tolerances[2] = {1e-6, 0.0};
    report_capture capture;
    int status = -1;
    node* plane =
        CNS_ruled_blend(&status, wall_x, wall_y, stalled, 1.0, 1.0, 0.0, 0.0, DS_temporary, tolerances, true);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(plane, nullptr);
    for (const captured_report& r : capture.all()) ADD_FAILURE() << "reported: " << r.format;
}
