// Simplified surfaces: B-surfaces of revolution of circles become tori and
// spheres facing the way the B-surface faces, one of a general profile
// stays unsimplified, constant weights are divided out, planes and the
// retired composite kinds give nothing, and the frame is left clean.
#include "tests/kernel/construct/derived_geometry_fixture.h"

namespace {

using SimplifiedSurfaces = DerivedGeometry;

// The weight of the corner between two arc ends a quarter turn apart, equal to cos 45 degrees.
constexpr double root_half = 0.70710678118654752440;

// A rational quadratic B-curve of circular arcs through the given points
// (every second one a corner of the control polygon, weight 1/sqrt 2),
// knots 0, 1, ... with double interior knots.
node* arcs(const std::vector<vector>& points)
{
    // The count must be odd: arc ends sit at even indices and corners at odd ones, and
    // neighbouring arcs share an end.
    const int n = static_cast<int>(points.size());
    std::vector<double> vertices;
    for (int i = 0; i < n; ++i) {
        const double w = i % 2 == 1 ? root_half : 1.0;
        // Stored in homogeneous form, so the coordinates are multiplied by the weight that follows
        // them.
        vertices.insert(vertices.end(), {points[i].x * w, points[i].y * w, points[i].z * w, w});
    }
    // Nine points give 4 spans with multiplicities 3, 2, 2, 2, 3, a total of 12 = 9 vertices +
    // degree 2 + 1. The half circle's five points give 2 spans and 3, 2, 3, a total of 8.
    const int spans = (n - 1) / 2;
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i <= spans; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == spans ? 3 : 2);
    }
    return as_node(GDS_create_b_curve(4, 2, n, vertices.data(), spans + 1, knots.data(), mults.data(), false, false,
                                      true, DS_temporary));
}

// The rational B-surface of revolution of the whole profile about the z
// axis, a full turn.
node* revolved(node* profile)
{
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, profile);
    node* surface = nullptr;
    // An EXPECT and not an ASSERT, since an ASSERT can't return from a function with a result.
    // Callers therefore check the surface for null themselves.
    EXPECT_EQ(CNS_spun_surface(&surface, &start, &end, origin, Z, 0.0, 1.0, CNS_spun_b_surface, false, DS_temporary),
              6);
    return surface;
}

// Gives the dot product of the two surfaces' normals at one shared point, carried in x with y and
// z zero. Near 1 means that they face the same way, near -1 that they face opposite ways.
vector normal_at_some_point(node* surface, node* other)
{
    svec on{};
    EXPECT_EQ(QSU_any_svec(&on, surface), 0);
    svec there{};
    // The point is placed on the other surface by position with null parameters, because the two
    // surfaces need not share a parametrisation.
    QCU_set_svec(&there, other, on.pvec, NULL_DOUBLE, NULL_DOUBLE);
    vector a{}, b{};
    EXPECT_EQ(QSU_normal(&a, &on, true), 0);
    EXPECT_EQ(QSU_normal(&b, &there, true), 0);
    return {dot(a, b), 0, 0};
}

}  // namespace

// The first profile is a circle of radius 1 about (3, 0, 0), so the torus has radii 3 and 1. The
// second is a half circle of radius 1 about the origin with both ends on the axis, which sweeps
// out the unit sphere.
TEST_F(SimplifiedSurfaces, RevolvedCirclesBecomeTorusAndSphereFacingLikeTheBSurface)
{
    struct {
        const char* name;
        std::vector<vector> profile;
        int type;
    } const cases[] = {
        {"a circle off the axis: a torus",
         {{4, 0, 0}, {4, 0, 1}, {3, 0, 1}, {2, 0, 1}, {2, 0, 0}, {2, 0, -1}, {3, 0, -1}, {4, 0, -1}, {4, 0, 0}},
         TORUS_nt},
        {"a half circle about the axis: a sphere", {{0, 0, -1}, {1, 0, -1}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, SPHERE_nt},
    };
    for (const auto& k : cases) {
        node* b = nullptr;
        ASSERT_EQ(raised_by([&] { b = revolved(arcs(k.profile)); }), "");
        ASSERT_NE(b, nullptr) << k.name;
        ASSERT_EQ(DS_node_type(b), B_SURFACE_nt) << k.name;
        for (const char sense : {'+', '-'}) {
            // The one B-surface is used for both senses by flipping its sign in place; the
            // simplified surface has to follow it, or a face on it would be turned inside out.
            reinterpret_cast<B_SURFACE_s*>(b)->sense = sense;
            node* simple = nullptr;
            ASSERT_EQ(raised_by([&] { simple = CNS_simplified_surface(b, DS_temporary); }), "");
            ASSERT_NE(simple, nullptr) << k.name << " sense " << sense;
            ASSERT_EQ(DS_node_type(simple), k.type) << k.name << " sense " << sense;
            if (k.type == TORUS_nt) {
                const auto* t = reinterpret_cast<TORUS_s*>(simple);
                EXPECT_NEAR(t->major_radius, 3.0, 1e-9) << k.name;
                EXPECT_NEAR(t->minor_radius, 1.0, 1e-9) << k.name;
            } else {
                EXPECT_NEAR(reinterpret_cast<SPHERE_s*>(simple)->radius, 1.0, 1e-9) << k.name;
            }
            // Unit normals at a common point of the same shape give about 1 or -1, so 0.5
            // separates the two with plenty of room for rounding.
            EXPECT_GT(normal_at_some_point(b, simple).x, 0.5) << k.name << " sense " << sense << ": faces alike";
        }
    }
}

TEST_F(SimplifiedSurfaces, RevolvedGeneralProfileIsNotSimplifiedAndLeavesNothing)
{
    node* b = nullptr;
    ASSERT_EQ(raised_by([&] { b = revolved(b_curve(3, {1, 0, 0, 2, 0, 1, 1.5, 0, 2, 3, 0, 3, 2, 0, 4})); }), "");
    ASSERT_NE(b, nullptr);
    // Deliberately neither null nor a node, so that the null checked below must have been written
    // by the call. The -1 in the next line does the same for the count.
    node* simple = reinterpret_cast<node*>(1);
    int left = -1;
    ASSERT_EQ(raised_by([&] {
        // The result is handed back as a list so that the helper knows which nodes the caller
        // keeps and can count what else remains.
        left = left_behind([&] {
            simple = CNS_simplified_surface(b, DS_temporary);
            return std::vector<node*>{simple};
        });
    }), "");
    EXPECT_EQ(simple, nullptr);
    EXPECT_EQ(left, 0);
}

TEST_F(SimplifiedSurfaces, ConstantWeightsAreDividedOutOfATwistedPatch)
{
    const double w = 2.0;
    // Divided by the weight 2, the corners are (0, 0, 0), (0, 1, 0), (1, 0, 0) and (1, 1, 1), the
    // patch z = uv. It is not flat, so the result has to stay a B-surface.
    const double vertices[] = {0, 0, 0, w, 0, w, 0, w, w, 0, 0, w, w, w, w, w};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    node* b = as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false,
                                                   false, false, false, true, 4, '+', DS_temporary));
    node* simple = nullptr;
    ASSERT_EQ(raised_by([&] { simple = CNS_simplified_surface(b, DS_temporary); }), "");
    ASSERT_NE(simple, nullptr);
    ASSERT_EQ(DS_node_type(simple), B_SURFACE_nt);
    EXPECT_FALSE(reinterpret_cast<B_SURFACE_s*>(simple)->nurbs->rational);
    // The division must work on a copy; the original is also evaluated below as the reference.
    EXPECT_TRUE(reinterpret_cast<B_SURFACE_s*>(b)->nurbs->rational) << "argument unchanged";
    for (const double u : {0.0, 0.3, 1.0})
        for (const double v : {0.0, 0.6, 1.0})
            EXPECT_LT(gap(surface_point(simple, u, v), surface_point(b, u, v)), 1e-12) << u << ", " << v;
}

TEST_F(SimplifiedSurfaces, OtherKindsGiveNothingAndRetiredOnesAreReported)
{
    struct {
        const char* name;
        node* surface;
        const char* message;
    } const cases[] = {
        {"a plane", as_node(GDS_create_plane(origin, Z, DS_temporary, X)), nullptr},
        {"a parasurf", DS_alloc_node(PARASURF_nt, 0, DS_temporary, nullptr), "Can no longer simplify a Parasurf"},
        {"a composite surface", DS_alloc_node(CPS_nt, 0, DS_temporary, nullptr), "Can no longer simplify a CPS"},
    };
    for (const auto& k : cases) {
        // Made inside the loop, so each case sees its own messages and nothing from the case
        // before.
        report_capture capture;
        EXPECT_EQ(CNS_simplified_surface(k.surface, DS_temporary), nullptr) << k.name;
        if (k.message != nullptr) {
            EXPECT_TRUE(reported(capture, k.message)) << k.name;
        }
    }
}
