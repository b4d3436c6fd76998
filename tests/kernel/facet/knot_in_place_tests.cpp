// Knot routines of B-spline data: the Bezier form of B-curve data, and one
// knot inserted into the own data of a B-curve or a B-surface, refused
// where the knot is already at full multiplicity and undone by a rollback.
#include "kernel/facet/bcu.h"
#include "kernel/facet/bsu.h"
#include "kernel/facet/cpc.h"

#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/spl.h"
#include "tests/kernel/maths/bsurf_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// Inserting a knot must change the knot and vertex counts but not the shape. The tests therefore
// check the counts exactly and compare shape by evaluating the changed data and an untouched
// reference at the same parameters. Where an insertion is refused or rolled back, the stored
// vertex values must match a copy taken beforehand.
class KnotRoutines : public BsurfProps {
protected:
    // The flag passed after t turns false only at the end of the range, t = 3. EXPECT is used
    // because ASSERT cannot return from a function that has a result.
    static vector point(const NURBS_CURVE_s* c, double t)
    {
        vector out[1];
        EXPECT_EQ(BCU_de_boor_eval(out, c, t, t < 3.0, 0), 0) << "at " << t;
        return out[0];
    }
    static double distance(vector a, vector b)
    {
        const vector d = a - b;
        return std::sqrt(dot(d, d));
    }
    // Clamped cubic on [0, 3]: knots 0 (4), 1 (1), 2 (triple), 3 (4).
    static NURBS_CURVE_s* cubic_with_triple_knot()
    {
        // The multiplicities sum to 4 + 1 + 3 + 4 = 12, which for a cubic requires 12 - 4 = 8
        // vertices.
        std::vector<double> v;
        for (int i = 0; i < 8; ++i) v.insert(v.end(), {double(i), std::sin(0.9 * i), 0.2 * i * i});
        return bge_test_curve(3, 3, false, {{0, 1, 2, 3}, {4, 1, 3, 4}}, v);
    }
    // Returns a copy, so it stays comparable after an insertion or a rollback changes the curve's
    // own vertices.
    static std::vector<double> values(const NURBS_CURVE_s* c)
    {
        const double* v = c->bspline_vertices->vertices;
        return {v, v + c->n_vertices * c->vertex_dim};
    }
};

TEST_F(KnotRoutines, BezierFormRaisesEveryKnotOfTheRangeToTheDegree)
{
    NURBS_CURVE_s* input = cubic_with_triple_knot();
    // Larger than needed: the result takes 10 vertices of dimension 3 and 4 distinct knots.
    NURBS_CURVE_s* scratch = BGE_create_nurbs_curve(3 * 12, 6);
    const NURBS_CURVE_s* out = nullptr;
    ASSERT_EQ(BCU_make_bezier_form(&out, scratch, input, nullptr, 0), 0);
    ASSERT_EQ(out, scratch);
    // Knot 1 rises from multiplicity 1 to 3, adding two vertices to the 8; knot 2 is already
    // triple and adds none.
    EXPECT_EQ(out->n_vertices, 10);
    ASSERT_EQ(out->n_knots, 4);
    EXPECT_EQ(out->knot_mult->mult[1], 3);
    EXPECT_EQ(out->knot_type, BGE_knots_bezier);
    // The 31 samples include the interior knots 1 and 2 and both ends of the range.
    for (int i = 0; i <= 30; ++i)
        EXPECT_LT(distance(point(out, 0.1 * i), point(input, 0.1 * i)), 1e-12) << "at " << 0.1 * i;

    // Data already in Bezier form comes back itself.
    const NURBS_CURVE_s* again = nullptr;
    // The roles are swapped: the Bezier curve is now the source and the first input the scratch. A
    // caller has to use the pointer it gets back, since the scratch is not always the result.
    ASSERT_EQ(BCU_make_bezier_form(&again, input, scratch, nullptr, 0), 0);
    EXPECT_EQ(again, scratch);
}

TEST_F(KnotRoutines, CurveInsertionInPlace)
{
    B_CURVE_s* curve = GDS_create_b_curve_of_nurbs(cubic_with_triple_knot());
    const std::vector<double> before = values(curve->nurbs);
    // The parameter misses the knot by 1e-13 and must count as that knot; taken as a new one, it
    // would be inserted beside a knot already at full multiplicity.
    EXPECT_FALSE(BCU_insert_knot_in_place(curve, 2.0 + 1e-13)) << "a triple knot of a cubic";
    EXPECT_EQ(values(curve->nurbs), before);
    EXPECT_EQ(curve->nurbs->n_knots, 4);

    // A second, identical curve, because the insertion alters the data held by the first.
    NURBS_CURVE_s* reference = cubic_with_triple_knot();
    ASSERT_TRUE(BCU_insert_knot_in_place(curve, 0.5));
    EXPECT_EQ(curve->nurbs->n_vertices, 9);
    ASSERT_EQ(curve->nurbs->n_knots, 5);
    EXPECT_EQ(curve->nurbs->knots->knots[1], 0.5);
    for (int i = 0; i <= 30; ++i)
        EXPECT_LT(distance(point(curve->nurbs, 0.1 * i), point(reference, 0.1 * i)), 1e-12) << "at " << 0.1 * i;

    // Knot 1 exists already, so its multiplicity grows to 2 while the number of distinct knots
    // stays 5. It sits at index 2 because 0.5 now precedes it.
    ASSERT_TRUE(BCU_insert_knot_in_place(curve, 1.0)) << "a simple knot once more";
    EXPECT_EQ(curve->nurbs->n_vertices, 10);
    EXPECT_EQ(curve->nurbs->n_knots, 5);
    EXPECT_EQ(curve->nurbs->knot_mult->mult[2], 2);
}

TEST_F(KnotRoutines, PermanentCurveIsLoggedSoThatARollbackRestoresIt)
{
    const std::filesystem::path old_dir = std::filesystem::current_path();
    // mkdtemp writes the generated name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/gravolith-knot-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    std::filesystem::current_path(dir);  // the roll file goes here

    NURBS_CURVE_s* data = cubic_with_triple_knot();
    B_CURVE_s* curve = GDS_create_b_curve_of_nurbs(data);
    // The curve node and its spline data are made permanent separately, both before rolling
    // starts, so the mark is taken with the finished curve in place.
    DS_make_permanent(reinterpret_cast<node*>(curve));
    bge_test_make_permanent(data);
    const std::vector<double> before = values(data);
    // Kept to show that the rollback brings back the very same vertex node, not merely equal
    // values.
    const BSPLINE_VERTICES_s* old_vertices = data->bspline_vertices;
    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    int mark = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&mark), 0);

    ASSERT_TRUE(BCU_insert_knot_in_place(curve, 0.5));
    EXPECT_EQ(data->n_vertices, 9);
    ASSERT_TRUE(DS_roll_to_mark(mark));
    EXPECT_EQ(data->bspline_vertices, old_vertices);
    EXPECT_EQ(data->n_vertices, 8);
    EXPECT_EQ(data->n_knots, 4);
    EXPECT_EQ(values(data), before);
    EXPECT_TRUE(DS_roll_off());

    // Leave the directory before deleting it, after rolling has been switched off.
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(dir);
}

TEST_F(KnotRoutines, SurfaceInsertionInPlaceInEachDirection)
{
    // Cubic in u with a triple knot at 2, linear in v.
    std::vector<double> v;
    // The v index runs fastest: 8 rows in u of 2 vertices each.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 2; ++j) v.insert(v.end(), {double(i), double(j), std::sin(0.7 * i) * (1 + j)});
    NURBS_SURF_s* data = bge_test_surf(3, 1, 3, false, {{0, 1, 2, 3}, {4, 1, 3, 4}}, {{0, 1}, {2, 2}}, v);
    NURBS_SURF_s* reference = bge_test_surf(3, 1, 3, false, {{0, 1, 2, 3}, {4, 1, 3, 4}}, {{0, 1}, {2, 2}}, v);
    B_SURFACE_s* s = GDS_create_b_surface(data);

    // The second argument picks the direction, 0 for u and 1 for v.
    EXPECT_FALSE(BSU_insert_knot_in_place(s, 0, 2.0));
    EXPECT_EQ(s->nurbs->n_u_vertices, 8);
    ASSERT_TRUE(BSU_insert_knot_in_place(s, 0, 1.5));
    EXPECT_EQ(s->nurbs->n_u_vertices, 9);
    EXPECT_EQ(s->nurbs->n_u_knots, 5);
    ASSERT_TRUE(BSU_insert_knot_in_place(s, 1, 0.25));
    EXPECT_EQ(s->nurbs->n_v_vertices, 3);
    EXPECT_EQ(s->nurbs->n_v_knots, 3);
    // In degree 1 a single occurrence is already full multiplicity, so the second attempt is
    // refused.
    EXPECT_FALSE(BSU_insert_knot_in_place(s, 1, 0.25)) << "a linear direction takes a knot once";

    // Both new knots, 1.5 and 0.25, are among the sample parameters, along with values on either
    // side of them.
    for (double u : {0.3, 1.5, 2.7})
        for (double w : {0.1, 0.25, 0.9}) {
            double got[3];
            double want[3];
            BSU_lee_pt_and_deriv(got, s->nurbs, u, w, 0, 0, false, true, true);
            BSU_lee_pt_and_deriv(want, reference, u, w, 0, 0, false, true, true);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-12) << "at " << u << ", " << w;
        }
}

TEST_F(KnotRoutines, CompositeCurveGetsANewBsplineFormWithTheKnot)
{
    // Here knots are listed with repeats, 6 vertices + order 4 = 10 entries, unlike the distinct
    // knots with multiplicities used above.
    const std::vector<double> knots{0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    const std::vector<double> vertices{0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 0, 0, 4, 2, -1, 5, 0, 0};
    BSPLINE_CURVE_s* form = GDS_create_bspline_curve(3, 4, 6, vertices.data(), knots.data(), false, DS_temporary);
    CPC_s* cpc = GDS_create_cpc(nullptr, form, DS_temporary);

    EXPECT_TRUE(CPC_insert_knot(cpc, 1.5, true));
    EXPECT_NE(cpc->bspline, form) << "a new form in place of the old";
    SPL_vertex_array va;
    SPL_knot_array ka;
    int order = 0;
    // Unpacking hands out arrays that the test must release with DS_free, which it does before the
    // same variables are filled again.
    SPL_unpack_bspline(&va, &ka, &order, reinterpret_cast<node*>(cpc));
    EXPECT_EQ(order, 4);
    EXPECT_EQ(va.n_vertices, 7);
    // One more vertex means one more entry, 7 + 4 = 11; after four zeros and the 1, the new knot
    // is at index 5.
    ASSERT_EQ(ka.n_knots, 11);
    EXPECT_EQ(ka.knots[5], 1.5);
    DS_free(va.vertices);
    DS_free(ka.knots);

    // With the last argument false the value is taken as a position among the knots, not as a
    // parameter. The check here is the vertex count, which goes from 7 to 8.
    EXPECT_TRUE(CPC_insert_knot(cpc, 0.5, false)) << "a fractional knot position";
    SPL_unpack_bspline(&va, &ka, &order, reinterpret_cast<node*>(cpc));
    EXPECT_EQ(va.n_vertices, 8);
    DS_free(va.vertices);
    DS_free(ka.knots);
}

}  // namespace
