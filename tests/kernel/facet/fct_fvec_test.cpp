// Facet-vertex evaluation and facet geometry: singular letters at a cone's
// apex and a sphere's pole, the face normal of reversed surfaces and faces,
// derivatives against central differences; facet normals, centroids and
// measures.

#include "tests/kernel/facet/net_fixture.h"

#include <cmath>
#include <numbers>

namespace {

using namespace net_test;
using FvecEvaluation = FacetNet;

// Evaluates; a kernel failure under it fails the test there.
#define EVALUATE_OR_FAIL(result, call)                                                                   \
    do {                                                                                                  \
        ASSERT_EQ(failure_reached([&] { result = (call); }), "");                                         \
    } while (false)

TEST_F(FvecEvaluation, a_cones_apex_is_singular_in_u_with_the_generators_normal)
{
    CONE_s* cone = GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1, std::sin(0.5), std::cos(0.5), '+', 0, {1, 0, 0});
    fct_fvec f{};
    bool ok = false;
    // The apex lies where v (the height along the axis) takes the cone's
    // radius to zero: radius + v tan(half angle) = 0.
    const double apex_v = -std::cos(0.5) / std::sin(0.5);
    EVALUATE_OR_FAIL(ok, FCT_fvec_at_parms(&f, 0.3, apex_v, reinterpret_cast<node*>(cone), true));
    EXPECT_TRUE(ok);
    EXPECT_EQ(f.singular, 'u');
    // The normal enquiry answers "singular" with the normal of the generator
    // through u, which the vertex keeps: the outward normal of the sides at
    // u = 0.3, not a null one.
    const vector generator{std::cos(0.5) * std::cos(0.3), std::cos(0.5) * std::sin(0.3), -std::sin(0.5)};
    ASSERT_FALSE(vector_is_null(f.normal));
    EXPECT_NEAR(length(f.normal - generator), 0.0, 1e-9);
}

TEST_F(FvecEvaluation, a_spheres_pole_is_singular_in_u)
{
    SPHERE_s* sphere = GDS_create_sphere({0, 0, 0}, 1, '+', 0, {0, 0, 1}, {1, 0, 0});
    fct_fvec f{};
    bool ok = false;
    EVALUATE_OR_FAIL(ok, FCT_fvec_at_parms(&f, 0.3, std::numbers::pi / 2, reinterpret_cast<node*>(sphere), true));
    EXPECT_TRUE(ok);
    EXPECT_EQ(f.singular, 'u');
}

TEST_F(FvecEvaluation, derivatives_match_central_differences)
{
    SPHERE_s* plus = GDS_create_sphere({0, 0, 0}, 2, '+', 0, {0, 0, 1}, {1, 0, 0});
    fct_fvec a{};
    bool ok = false;
    EVALUATE_OR_FAIL(ok, FCT_fvec_at_parms(&a, 0.4, 0.3, reinterpret_cast<node*>(plus), true));
    ASSERT_TRUE(ok);
    EXPECT_EQ(a.singular, 'X');
    const double h = 1e-6;
    fct_fvec up{}, down{};
    ASSERT_TRUE(FCT_fvec_at_parms(&up, 0.4 + h, 0.3, reinterpret_cast<node*>(plus), false));
    ASSERT_TRUE(FCT_fvec_at_parms(&down, 0.4 - h, 0.3, reinterpret_cast<node*>(plus), false));
    const vector pu = (1 / (2 * h)) * (up.pvec - down.pvec);
    EXPECT_NEAR(length(pu - a.Pu), 0.0, 1e-6);
    ASSERT_TRUE(FCT_fvec_at_parms(&up, 0.4, 0.3 + h, reinterpret_cast<node*>(plus), false));
    ASSERT_TRUE(FCT_fvec_at_parms(&down, 0.4, 0.3 - h, reinterpret_cast<node*>(plus), false));
    const vector pv = (1 / (2 * h)) * (up.pvec - down.pvec);
    EXPECT_NEAR(length(pv - a.Pv), 0.0, 1e-6);
    EXPECT_EQ(a.derivs, nullptr) << "no second derivatives unless the run asks for level 2";
}

// A flat bilinear B-surface over [0, 1]^2 in z = 0, whose natural normal is
// +z; the faceter has no closed form for it, so its vertex normals come from
// the normal enquiry alone.
node* flat_b_surface(char sense)
{
    const double vertices[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    return reinterpret_cast<node*>(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults,
                                                                false, false, false, false, false, 3, sense, 0));
}

// The face's normal at a vertex follows both senses: the surface's ('-'
// turns its normal inside out) and the face's ('-' turns it again). The
// vertex itself keeps the natural normal, the same whichever sense its
// surface has, so that one cached vertex serves every face on the surface.
// Each way `FCT__data_for_fvec` finds the normal must agree: from the
// vertex's cache, from the closed form of an analytic face, and from the
// normal enquiry.
TEST_F(FvecEvaluation, a_reversed_surface_or_face_reverses_the_face_normal_on_every_road)
{
    struct road {
        const char* name;
        bool sphere;        // else the flat B-surface
        bool cache_normal;  // the vertex comes from `FCT_fvec_at_parms`
        bool evaluates;     // the surface is evaluated, and the vertex takes the normal found
    };
    const road roads[] = {
        {"cached vertex normal on a sphere", true, true, false},
        {"closed form of a sphere", true, false, false},
        {"cached vertex normal on a B-surface", false, true, false},
        {"normal enquiry on a B-surface", false, false, true},
    };
    const double u = 0.4, v = 0.3;
    for (const road& r : roads) {
        for (char surface_sense : {'+', '-'}) {
            for (char face_sense : {'+', '-'}) {
                SCOPED_TRACE(std::string(r.name) + ", surface " + surface_sense + ", face " + face_sense);
                node* surface = r.sphere ? reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 2, surface_sense, 0,
                                                                                      {0, 0, 1}, {1, 0, 0}))
                                         : flat_b_surface(surface_sense);
                fct_fvec f{};
                bool ok = false;
                EVALUATE_OR_FAIL(ok, FCT_fvec_at_parms(&f, u, v, surface, true));
                ASSERT_TRUE(ok);
                const vector natural = r.sphere ? (1 / 2.0) * f.pvec : vector{0, 0, 1};
                EXPECT_NEAR(length(f.normal - natural), 0.0, 1e-12) << "the vertex keeps the natural normal";
                if (!r.cache_normal) f.normal = null_vector;

                auto* face = make<FACE_s>(FACE_nt);
                face->surface = surface;
                face->sense = face_sense;
                vector normal{}, derivs[3];
                int error = 0;
                ASSERT_TRUE(FCT__data_for_fvec(&normal, derivs, &error, &f, reinterpret_cast<node*>(face), nullptr, 0,
                                               true));
                const double sign = (surface_sense == '-' ? -1.0 : 1.0) * (face_sense == '-' ? -1.0 : 1.0);
                EXPECT_NEAR(length(normal - sign * natural), 0.0, 1e-12) << "the face's normal";
                if (r.cache_normal || r.evaluates) {
                    EXPECT_NEAR(length(f.normal - natural), 0.0, 1e-12) << "the vertex is left with its natural normal";
                } else {
                    EXPECT_TRUE(vector_is_null(f.normal)) << "a closed form answers without evaluating or storing";
                }
            }
        }
    }
}

TEST_F(FvecEvaluation, facet_normal_centroid_and_measures_are_cached_until_the_boundary_changes)
{
    fct_facet* quad = square(net, 0, 0, 2, 2);
    EXPECT_EQ(FCT_facet_normal(quad), (vector{0, 0, 1}));
    EXPECT_EQ(FCT_facet_centroid(quad), (vector{1, 1, 0}));
    EXPECT_EQ(FCT_facet_thickness(quad), 0.0);
    EXPECT_NEAR(FCT_facet_width(quad), 2 * std::sqrt(2.0), 1e-12);
    ending_at(quad->loop, 2, 2)->vertex->fvec.pvec.z = 1;
    EXPECT_EQ(FCT_facet_centroid(quad), (vector{1, 1, 0})) << "cached";
    FCT_clear_facet_caches(quad);
    EXPECT_NEAR(FCT_facet_centroid(quad).z, 0.25, 1e-15);
    EXPECT_GT(FCT_facet_thickness(quad), 0.0);
}

TEST(TriangleMaxCosine, equilateral_and_nearly_flat)
{
    EXPECT_NEAR(FCT_triangle_max_cosine({0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}), 0.5, 1e-12);
    // A 179-degree corner at the origin leaves two corners of half a degree.
    const double one_degree = std::numbers::pi / 180.0;
    const double flat = FCT_triangle_max_cosine({-1, 0, 0}, {0, 0, 0}, {std::cos(one_degree), std::sin(one_degree), 0});
    EXPECT_NEAR(flat, std::cos(one_degree / 2), 1e-9);
    EXPECT_TRUE(FCT_same_direction({1, 0, 0}, {1, 1, 0}));
    EXPECT_FALSE(FCT_same_direction({1, 0, 0}, {0, 1, 0}));
}

TEST(DotClass, three_bands_with_closed_middle)
{
    const struct {
        double dot;
        int expected;
    } classes[] = {{-1.0, -1}, {-0.1000001, -1}, {-0.1, 0}, {0.0, 0}, {0.1, 0}, {0.1000001, 1}, {1.0, 1}};
    for (const auto& c : classes) EXPECT_EQ(FCT_dot_class(c.dot), c.expected) << c.dot;
}

}  // namespace
