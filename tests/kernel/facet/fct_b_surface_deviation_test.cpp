// How far the facets of a B-surface stray from it at the tolerance a user
// asks for: the import asks the faceter for half the user's tolerance T so
// that every kind of face stays within T. The facets of the B-spline solid's
// paraboloid sheet are measured against the B-surface itself (each facet's
// side midpoints, centroid and inner circumcentre projected onto it): within T, and not so far
// within it that the triangles are wasted (beyond half of T). The measure is
// checked first against the closed form of a sphere.

#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/facet/surface_deviation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace import_mesh;

class BSurfaceDeviation : public ImportMeshTest {
protected:
    // The part of the file faceted for the user's tolerance (m) as the
    // import asks for it, with the vertex parameters; false when the call
    // failed (`stop` naming an interim routine met).
    bool facet_for_user(const char* file, double user_tolerance, GM_facet_tables* tables, std::string* stop)
    {
        const int part = receive_part(std::string(GRAVOLITH_TEST_DATA) + "/transfer/" + file);
        if (part == 0) return false;
        GM_facet_options options = import_options(user_tolerance / 2);
        surface_deviation::choose_parameter_tables(options);
        if (GM_TOPOL_facet(1, &part, nullptr, 0, &options, tables) != 0) {
            *stop = interim_met();
            return false;
        }
        return true;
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
    struct tolerance_case {
        const char* name;
        double tolerance;  // m, the user's
        int most_triangles;
    };
    const tolerance_case cases[] = {
        {"0.1 mm", 1e-4, 550},
        {"0.01 mm", 1e-5, 4800},
    };
    for (const tolerance_case& c : cases) {
        SCOPED_TRACE(c.name);
        GM_facet_tables tables{};
        std::string stop;
        ASSERT_TRUE(facet_for_user("bspline_solid.xmt_txt", c.tolerance, &tables, &stop)) << stop;
        const int triangles = tables.n_facets;
        const auto by_kind = surface_deviation::largest_by_surface_kind(tables);
        free_tables(tables);
        ASSERT_EQ(by_kind.count(B_SURFACE_nt), 1u) << "the sheet is faceted";
        const double sheet = by_kind.at(B_SURFACE_nt);
        EXPECT_LE(sheet, c.tolerance) << "the sheet's facets within the user's tolerance";
        EXPECT_GT(sheet, 0.5 * c.tolerance) << "the sheet's facets use the tolerance they are given";
        for (const auto& [kind, worst] : by_kind) EXPECT_LE(worst, c.tolerance) << "surface kind " << kind;
        EXPECT_LE(triangles, c.most_triangles);
    }
}

}  // namespace
