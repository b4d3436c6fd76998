// Services of the B-geometry constructions: knot removal from fitted
// curves, the plane of a planar B-surface, and the filter that passes
// points to a callback by their distance from a plane band.
#include "kernel/construct/bge.h"
#include "kernel/construct/cns.h"

#include "kernel/facet/bcu.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/maths/bge_test_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Each test builds a small curve, surface or point with known numbers, makes one call, and
// compares the result with values worked out by hand. Where nothing can be produced, the tests
// expect the output to stay null and not merely an answer that differs. The band filter is watched
// through a recording callback, so a test can tell the callback's own answer from the one the
// filter gives when it passes a point over.
class BGeometryServices : public DerivedGeometry {};

TEST_F(BGeometryServices, KnotRemovalThinsAnInsertedKnotAndLeavesASingleSpan)
{
    const std::vector<double> v{0, 0, 0, 1, 2, 0, 3, 2, 1, 4, 0, 1};
    NURBS_CURVE_s* span = bge_test_curve(3, 3, false, {{0, 1}, {4, 4}}, v);
    NURBS_CURVE_s* out = nullptr;
    // The only knots are the two ends, 0 and 1, each of multiplicity 4, so there is no interior
    // knot to take out.
    EXPECT_EQ(CNS_crvfit_remove_knots(&out, span, 1e-8), 1) << "a single Bezier span";
    EXPECT_EQ(out, nullptr);

    // Fifteen numbers hold five vertices of three coordinates, one vertex more than the span has,
    // because inserting a knot once adds one vertex.
    NURBS_CURVE_s* refined = BGE_create_nurbs_curve(3 * 5, 3);
    ASSERT_EQ(BCU_insert_knots(refined, span, 0.5, 1, nullptr, 0), 0);
    ASSERT_EQ(refined->n_vertices, 5);
    ASSERT_EQ(CNS_crvfit_remove_knots(&out, refined, 1e-8), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, refined);
    EXPECT_EQ(out->n_vertices, 4);
    EXPECT_EQ(out->n_knots, 2);
    EXPECT_EQ(refined->n_vertices, 5) << "the input is only read";
    // Insertion at 0.5 puts the second vertex halfway between (0, 0, 0) and (1, 2, 0), at (0.5, 1,
    // 0). Removal must undo that: twice (0.5, 1, 0) less (0, 0, 0) is (1, 2, 0) again.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(out->bspline_vertices->vertices[i], v[i], 1e-12) << "value " << i;
}

// ---------------------------------------------------------------------------
// The plane of a surface
// ---------------------------------------------------------------------------

B_SURFACE_s* bilinear_net(vector p00, vector p10, vector p01, vector p11)
{
    // The array runs v fastest, so p01 comes before p10, although the parameters name p10 first.
    const std::vector<double> v{p00.x, p00.y, p00.z, p01.x, p01.y, p01.z,
                                p10.x, p10.y, p10.z, p11.x, p11.y, p11.z};
    return GDS_create_b_surface(bge_test_surf(1, 1, 3, false, {{0, 1}, {2, 2}}, {{0, 1}, {2, 2}}, v));
}

TEST_F(BGeometryServices, PlaneOfASurface)
{
    // The plane starts at the first vertex with its x axis along the u side (2, 0, 0). The normal
    // is the u side crossed with the v side (0, 3, 0), which points along +z.
    node* plane = CNS_plane_of_surface(as_node(bilinear_net({0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {2, 3, 0})), DS_temporary);
    ASSERT_EQ(DS_node_type(plane), PLANE_nt);
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    EXPECT_EQ(p->pvec, (vector{0, 0, 0}));
    EXPECT_EQ(p->normal, (vector{0, 0, 1}));
    EXPECT_EQ(p->x_axis, (vector{1, 0, 0}));

    struct net_case {
        const char* name;
        vector last;  // corner (1, 1)
        vector row;   // corner (1, 0)
        bool planar;
    };
    // The first two cases bracket the flatness tolerance between 5e-9 and 2e-8. In the third,
    // three corners coincide and the fourth is at (0, 3, 0), so the vertices lie on one line and
    // fix no plane.
    for (const net_case& c : {net_case{"last vertex lifted by 2e-8", {2, 3, 2e-8}, {2, 0, 0}, false},
                              net_case{"last vertex lifted by 5e-9", {2, 3, 5e-9}, {2, 0, 0}, true},
                              net_case{"last u row on the first vertex", {0, 0, 0}, {0, 0, 0}, false}}) {
        node* s = as_node(bilinear_net({0, 0, 0}, c.row, {0, 3, 0}, c.last));
        EXPECT_EQ(CNS_plane_of_surface(s, DS_temporary) != nullptr, c.planar) << c.name;
    }

    node* given = as_node(GDS_create_plane({1, 2, 3}, Z, DS_temporary, X));
    // A node that is already a plane comes back itself, not as a copy.
    EXPECT_EQ(CNS_plane_of_surface(given, DS_temporary), given);
    EXPECT_EQ(CNS_plane_of_surface(nullptr, DS_temporary), nullptr);
    EXPECT_EQ(CNS_plane_of_surface(as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X)), DS_temporary),
              nullptr);
}

// A received net whose counts promise more vertices than its array holds
// gives no plane, and nothing is read outside the array.
TEST_F(BGeometryServices, PlaneOfANetShorterThanItsCounts)
{
    struct short_net_case {
        const char* name;
        int n_u;
        int n_v;
    };
    for (const short_net_case& c : {short_net_case{"three u rows in an array of two", 3, 2},
                                    short_net_case{"no u rows", 0, 2}, short_net_case{"no v columns", 2, 0},
                                    short_net_case{"negative u count", -1, 2}}) {
        B_SURFACE_s* s = bilinear_net({0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {2, 3, 0});
        // The counts are changed after the surface is made, so the array keeps its 12 numbers.
        // Three u rows by two v columns would need 18.
        s->nurbs->n_u_vertices = c.n_u;
        s->nurbs->n_v_vertices = c.n_v;
        EXPECT_EQ(CNS_plane_of_surface(as_node(s), DS_temporary), nullptr) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The band filter
// ---------------------------------------------------------------------------

struct filter_call {
    int calls = 0;
    int kind = 0;
    int band_class = 0;
    double distance = 0.0;
};

int record_call(void* data, int kind, int band_class, double, double, const void*, double distance)
{
    auto* c = static_cast<filter_call*>(data);
    ++c->calls;
    c->kind = kind;
    c->band_class = band_class;
    c->distance = distance;
    // The value 7 differs from the 1 that the filter answers for a point it passes over, so 7
    // shows that the callback's answer was handed back.
    return 7;
}

TEST_F(BGeometryServices, BandFilterPassesPointsInTheBand)
{
    const BGE_plane_band band{{0, 0, 0}, {0, 0, 1}, -1.0, 1.0};
    BGE_band_filter filter{null_box, 1e-6, 1e-6, false, false, false, true};
    struct filter_case {
        const char* name;
        vector point;
        int kind;
        int answer;
        int calls;
        int band_class;
        double distance;
    };
    // The distance is signed and measured along the normal, here simply z. With bounds -1 and 1, z
    // = 0.5 is inside as class 2, z = -1 is on the low bound as class 1, and z = 2 never reaches
    // the callback.
    for (const filter_case& c : {filter_case{"inside", {0, 0, 0.5}, 3, 7, 1, 2, 0.5},
                                 filter_case{"above the band", {0, 0, 2}, 3, 1, 0, 0, 0.0},
                                 filter_case{"at the high bound, skipped", {0, 0, 1}, 3, 1, 0, 0, 0.0},
                                 filter_case{"at the low bound", {0, 0, -1}, 3, 7, 1, 1, -1.0}}) {
        filter_call seen;
        const BGE_band_callback callback{record_call, &seen};
        const svec point{nullptr, c.point, NULL_DOUBLE, NULL_DOUBLE};
        EXPECT_EQ(band_point_filter(callback, c.kind, 0.0, 0.0, point, band, filter), c.answer) << c.name;
        EXPECT_EQ(seen.calls, c.calls) << c.name;
        // Without a call the record keeps its initial zeros, so there is no class or distance to
        // compare.
        if (c.calls == 0) continue;
        EXPECT_EQ(seen.band_class, c.band_class) << c.name;
        EXPECT_EQ(seen.distance, c.distance) << c.name;
    }

    // Kinds and boxes pass points over before the band is looked at.
    filter.skip_kind_1 = true;
    filter.bounds = {{-1, 1}, {-1, 1}, {-1, 1}};
    filter_call seen;
    const BGE_band_callback callback{record_call, &seen};
    const cvec inside{nullptr, {0, 0, 0.5}, 0.0};
    // Its distance from the plane is 0.5, inside the band, so only x = 3 against the box limit of
    // 1 can keep it out.
    const cvec outside_box{nullptr, {3, 0, 0.5}, 0.0};
    EXPECT_EQ(band_point_filter(callback, 1, 0.0, 0.0, inside, band, filter), 1) << "kind 1 skipped";
    EXPECT_EQ(band_point_filter(callback, 2, 0.0, 0.0, outside_box, band, filter), 1) << "outside the box";
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(band_point_filter(callback, 2, 0.0, 0.0, inside, band, filter), 7) << "kind 2 in the box";
    EXPECT_EQ(seen.kind, 2);
}

}  // namespace
