// How far the facets stray from their surfaces at the tolerance a user asks
// for: the host asks the faceter for the user's tolerance T over its
// deviation factor so that every kind of face stays within T. Each facet's
// side midpoints, centroid and inner circumcentre are projected onto its
// face's surface. The B-spline solid's paraboloid sheet stays within T, and
// not so far within it that the triangles are wasted (beyond half of T);
// every body with curved faces stays within T on every kind of surface over
// a range of tolerances. The measure is checked first against the closed
// form of a sphere.

#include "host/registry_override.h"
#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/facet/surface_deviation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

namespace {

using namespace import_mesh;

class BSurfaceDeviation : public ImportMeshTest {
protected:
    // The part of the file (under the test data's transfer folder unless a
    // path is given) faceted for the user's tolerance (m) as the host asks
    // for it, with the vertex parameters; false when the call failed (`stop`
    // naming the routine of a not-available failure).
    bool facet_for_user(const std::string& file, double user_tolerance, GM_facet_tables* tables, std::string* stop)
    {
        const std::string path =
            file.find('/') == std::string::npos ? std::string(GRAVOLITH_TEST_DATA) + "/transfer/" + file : file;
        const int part = receive_part(path);
        if (part == 0) return false;
        GM_facet_options options = import_options(user_tolerance / host::FACETER_DEVIATION_FACTOR);
        surface_deviation::choose_parameter_tables(options);
        if (GM_TOPOL_facet(1, &part, nullptr, 0, &options, tables) != 0) {
            *stop = unavailable_met();
            return false;
        }
        return true;
    }

    // A tolerance of the user's (m) and the most triangles the part may take
    // for it.
    struct tolerance_case {
        const char* name;
        double tolerance;
        int most_triangles;
    };

    // Faceted at each tolerance, the part's B-surface face and every other
    // surface stay within it, the B-surface uses more than half of it, and
    // the part takes no more triangles than its cap.
    void expect_b_surface_faceted_within(const std::string& file, std::initializer_list<tolerance_case> cases)
    {
        for (const tolerance_case& c : cases) {
            SCOPED_TRACE(c.name);
            GM_facet_tables tables{};
            std::string stop;
            ASSERT_TRUE(facet_for_user(file, c.tolerance, &tables, &stop)) << stop;
            const int triangles = tables.n_facets;
            const auto by_kind = surface_deviation::largest_by_surface_kind(tables);
            free_tables(tables);
            ASSERT_EQ(by_kind.count(B_SURFACE_nt), 1u) << "the B-surface face is faceted";
            for (const auto& [kind, worst] : by_kind)
                EXPECT_LE(worst, c.tolerance) << "surface kind " << kind << ": " << worst / c.tolerance << " T";
            EXPECT_GT(by_kind.at(B_SURFACE_nt), 0.5 * c.tolerance) << "its facets use the tolerance they are given";
            EXPECT_LE(triangles, c.most_triangles);
        }
    }
};

TEST_F(BSurfaceDeviation, TheProjectedDeviationIsTheClosedFormOnASphere)
{
    GM_facet_tables tables{};
    std::string stop;
    ASSERT_TRUE(facet_for_user("sphere_r30.xmt_txt", 1e-4, &tables, &stop)) << stop;
    // The same points measured by the closed form of the sphere r 30 mm.
    double closed_form = 0;
    for (int f = 0; f < tables.n_facets; ++f) {
        vector p[3];
        for (int k = 0; k < 3; ++k) {
            const GM_VECTOR_t& q =
                tables.point_vec.array[tables.data_point.array[tables.fin_data.array[tables.facet_fin.array[3 * f + k].fin]]];
            p[k] = {q.x, q.y, q.z};
        }
        const auto off = [](const vector& x) { return std::fabs(std::sqrt(dot(x, x)) - 0.03); };
        closed_form = std::fmax(closed_form, off((1.0 / 3.0) * (p[0] + p[1] + p[2])));
        for (int k = 0; k < 3; ++k) closed_form = std::fmax(closed_form, off(0.5 * (p[k] + p[(k + 1) % 3])));
        vector centre{};
        if (surface_deviation::circumcentre_inside(p[0], p[1], p[2], &centre))
            closed_form = std::fmax(closed_form, off(centre));
    }
    const auto by_kind = surface_deviation::largest_by_surface_kind(tables);
    free_tables(tables);
    ASSERT_EQ(by_kind.count(SPHERE_nt), 1u);
    EXPECT_GT(closed_form, 1e-5) << "the facets are measurably off the sphere";
    EXPECT_NEAR(by_kind.at(SPHERE_nt), closed_form, 1e-10);
}

TEST_F(BSurfaceDeviation, TheSheetStaysWithinTheUsersToleranceAndUsesMoreThanHalfOfIt)
{
    expect_b_surface_faceted_within("bspline_solid.xmt_txt", {{"0.1 mm", 1e-4, 550}, {"0.01 mm", 1e-5, 4800}});
}

// The block 100 x 60 x 40 mm whose top is one bicubic patch (z = 40 + 90
// u(1 - u) v(1 - v) mm): its top stays within T with no more triangles than
// the faceter's own cap. Cells along the top's straight edges took the
// chord tolerance of curved edges as room for imprinting and were cut again
// (596 triangles at 0.1 mm, 4,324 at 0.01).
TEST_F(BSurfaceDeviation, TheBicubicTopOfABlockStaysWithinTheUsersToleranceWithinTheTriangleCap)
{
    expect_b_surface_faceted_within("bicubic_top_block.xmt_txt", {{"0.1 mm", 1e-4, 550}, {"0.01 mm", 1e-5, 4250}});
}

// Every example and test body with curved faces, at every tolerance of the
// table, on every kind of surface it has: the largest deviation of its
// facets within T. At 0.031 and 0.127 mm the B-spline solid's sheet strayed
// to 1.07 T where imprinting its edges moved the corners of its outer cells
// onto the edges' chords.
TEST_F(BSurfaceDeviation, EveryCurvedBodyStaysWithinTheUsersToleranceOnEveryKindOfSurface)
{
    const std::string examples = std::string(GRAVOLITH_EXAMPLES) + "/";
    const std::string bodies[] = {
        // The examples with curved faces.
        examples + "bspline_solid.x_t", examples + "cone.x_t", examples + "cylinder.x_t",
        examples + "cylinder_r25_h50.x_t", examples + "elliptic_prism.x_t", examples + "pipe_tee.x_t",
        examples + "sphere.x_t", examples + "sphere_r30.x_t", examples + "spun_sphere.x_t", examples + "torus.x_t",
        // The other test bodies with curved faces.
        "circular_prism.xmt_txt", "d_prism.xmt_txt", "oblique_elliptic_prism.xmt_txt", "half_disc_prism.xmt_txt",
        "spun_capsule.xmt_txt", "spun_hemisphere.xmt_txt", "spun_ring.xmt_txt", "spun_ring_part.xmt_txt",
        "filleted_step.xmt_txt", "rounded_block.xmt_txt", "rounded_cylinder.xmt_txt", "bicubic_top_block.xmt_txt"};
    const double tolerances_mm[] = {0.031, 0.05, 0.1, 0.127, 0.2, 0.5, 1};
    for (const std::string& body : bodies) {
        for (const double mm : tolerances_mm) {
            SCOPED_TRACE(body + " at " + std::to_string(mm) + " mm");
            const double tolerance = mm * 1e-3;
            GM_facet_tables tables{};
            std::string stop;
            ASSERT_TRUE(facet_for_user(body, tolerance, &tables, &stop)) << stop;
            const auto by_kind = surface_deviation::largest_by_surface_kind(tables);
            free_tables(tables);
            EXPECT_FALSE(by_kind.empty()) << "the body is faceted";
            for (const auto& [kind, worst] : by_kind)
                EXPECT_LE(worst, tolerance) << "surface kind " << kind << ": " << worst / tolerance << " T";
        }
    }
}

}  // namespace
