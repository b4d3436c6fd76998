// Range checks, seams, clamped copies, isoparameter and boundary curves of
// B-surface data.
#include "kernel/maths/bsu.h"

#include "kernel/maths/bcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"
#include "tests/kernel/maths/bsurf_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace bsurf_test;

namespace {

// Every test of this fixture expects live_blocks() to be zero once it has freed its data, so a
// surface, curve or record added to a test must also be freed there.
class BsuGenUtils : public BsurfProps {};

// A surface cubic in u and closed in u: its first and last rows meet, and
// the end legs of every column point the same way, the end ones `ratio`
// times as long as the start ones (column `odd` uses `odd_ratio`). Its v
// legs keep their direction along each row unless a column is odd.
NURBS_SURF_s* closed_in_u(double ratio, int odd = -1, double odd_ratio = 1.0)
{
    // Vertices are listed with v running fastest, three values each, so column j is met again
    // every third vertex and lies at z = j.
    std::vector<double> v;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            const double r = j == odd ? odd_ratio : ratio;
            const double y = 1.0 + 0.1 * j;
            // The start leg is row 1 minus row 0, (1, y), and the end leg is row 3 minus row 2,
            // (r, r y), so r is exactly their length ratio. An odd column changes only row 2: with
            // ratio 2 and odd ratio 0.5 its x is -0.5 beside -2, which turns the v leg next to it.
            const double row[4][2] = {{0, 0}, {1, y}, {-r, -r * y}, {0, 0}};
            v.push_back(row[i][0]);
            v.push_back(row[i][1]);
            v.push_back(j);
        }
    NURBS_SURF_s* s = bge_test_surf(3, 2, 3, false, {{0, 1}, {4, 4}}, {{0, 1}, {3, 3}}, v);
    // Closure is stated by this flag as well as by the meeting end rows.
    s->u_closed = true;
    return s;
}

vector point_of_surface(const NURBS_SURF_s* s, double u, double v, bool u_right, bool v_right)
{
    // The fourth entry is spare. The result is used without a division by weight, also for the
    // rational cases, because the evaluator already gives plain coordinates.
    double out[4] = {0, 0, 0, 0};
    BSU_lee_pt_and_deriv(out, s, u, v, 0, 0, false, u_right, v_right);
    return {out[0], out[1], out[2]};
}

}  // namespace

TEST_F(BsuGenUtils, RangeChecksWarnForEachDirection)
{
    // The multiplicities fix the vertex counts: 3 + 1 + 3 knots less degree 2 less 1 gives 4 in u,
    // and 3 + 3 - 2 - 1 gives 3 in v.
    NURBS_SURF_s* s = bge_test_surf(2, 2, 3, false, {{0, 1, 2}, {3, 1, 3}}, {{0, 2}, {3, 3}}, bicubic_vertices(4, 3));
    struct row {
        const char* name;
        double u;
        bool u_right;
        bool check_u;
        double v;
        bool v_right;
        bool check_v;
        int result;
        std::vector<std::string> warnings;
    };
    // An end of the range has surface on one side only, so the high end 2.0 passes from the left
    // and the low end 0.0 from the right. The result is a flag and not a count: the row with both
    // parameters outside gives two warnings, u first, and still returns 1.
    const row rows[] = {
        {"inside", 1.0, true, true, 1.0, false, true, 0, {}},
        {"u at high, on the right", 2.0, true, true, 1.0, true, true, 1, {"u on high end with u_on_right true"}},
        {"u just below high, on the left", 2.0 - 5e-12, false, true, 1.0, true, true, 0, {}},
        {"u at low, on the left", 0.0, false, true, 1.0, true, true, 1, {"u on low end with u_on_right false"}},
        {"u at low, on the right", 0.0, true, true, 1.0, true, true, 0, {}},
        {"v at high, on the left", 1.0, true, true, 2.0, false, true, 0, {}},
        {"u too low and v too high", -1.0, true, true, 3.0, true, true, 1, {"u parm too low", "v parm too high"}},
        {"v too low", 1.0, true, true, -0.5, true, true, 1, {"v parm too low"}},
        {"u too high, unchecked", 9.0, true, false, 1.0, true, true, 0, {}},
    };
    report_capture reports;
    for (const row& r : rows) {
        // One capture serves all the rows, so the warnings of the row before must go first.
        reports.clear();
        EXPECT_EQ(BSU__check_in_range(r.u, r.u_right, r.check_u, r.v, r.v_right, r.check_v, s), r.result) << r.name;
        // A fatal check, because the loop below indexes the reports by the expected count.
        ASSERT_EQ(reports.all().size(), r.warnings.size()) << r.name;
        for (std::size_t i = 0; i < r.warnings.size(); ++i) {
            EXPECT_EQ(reports.all()[i].format, r.warnings[i]) << r.name;
            EXPECT_EQ(reports.all()[i].error_class, ERR_warning) << r.name;
            EXPECT_EQ(reports.all()[i].file, "BSU_GEN_UTILS") << r.name;
        }
    }
    BGE_free_nurbs_surf(s);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BsuGenUtils, SeamCodesOfClampedClosedSurfaces)
{
    struct row {
        const char* name;
        double ratio;
        int odd;
        double odd_ratio;
        int request;
        int code;
    };
    // Codes depend on the request as well as the shape: the same even surface gives 1, 0 and 4 for
    // the u seam, both seams and the v seam. The odd ratio 2 + 1e-12 still counts as equal to 2,
    // which pins a tolerance in the comparison.
    const row rows[] = {
        {"one ratio for every column, u", 2.0, -1, 1.0, BSU_check_u_seam, 1},
        {"one column with another ratio, u", 2.0, 1, 3.0, BSU_check_u_seam, 3},
        {"one ratio, both seams", 2.0, -1, 1.0, BSU_check_both_seams, 0},
        {"another ratio, v legs kept", 2.0, 0, 2.0 + 1e-12, BSU_check_both_seams, 0},
        {"another ratio, v legs turned", 2.0, 2, 0.5, BSU_check_both_seams, 7},
        {"v seam alone", 2.0, -1, 1.0, BSU_check_v_seam, 4},
        {"v seam alone, v legs turned", 2.0, 2, 0.5, BSU_check_v_seam, 6},
        {"invalid request", 2.0, -1, 1.0, 5, 8},
    };
    report_capture reports;
    for (const row& r : rows) {
        NURBS_SURF_s* s = closed_in_u(r.ratio, r.odd, r.odd_ratio);
        reports.clear();
        EXPECT_EQ(BSU_G1_seams(s, r.request), r.code) << r.name;
        // Code 8 is the one result here that must also come with a report. Its format is compared
        // with the $d placeholder still in place.
        if (r.code == 8) {
            ASSERT_EQ(reports.all().size(), 1u);
            EXPECT_EQ(reports.all()[0].format, "invalid BSU_check_seams_t $d");
        }
        BGE_free_nurbs_surf(s);
    }

    // The surface enquiry maps its modes onto the requests.
    B_SURFACE_s* b = GDS_create_b_surface(closed_in_u(2.0));
    // The table gives this surface 0 for both seams, 1 for the u seam and 4 for the v seam. As the
    // three codes differ, each expectation shows which request the mode was turned into.
    EXPECT_EQ(QSU_b_surf_check_seams(b, 0), 0);
    EXPECT_EQ(QSU_b_surf_check_seams(b, 1), 1);
    EXPECT_EQ(QSU_b_surf_check_seams(b, 9), 4);
    // The surface data and the attached block are reached through b, so b itself goes last.
    BGE_free_nurbs_surf(b->nurbs);
    DS_free(b->data);
    DS_free(b);
    EXPECT_EQ(live_blocks(), 0);
}

// Unclamped knots are tested on the extracted valid region.
TEST_F(BsuGenUtils, UnclampedSeamsUseTheValidRegion)
{
    // Six simple knots at degree 2 give 3 vertices in u, and the valid range is only the span from
    // 2 to 3, between the third knot and the fourth.
    NURBS_SURF_s* uniform = bge_test_surf(2, 1, 3, false, {{0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 1}}, {{0, 1}, {2, 2}},
                                          bicubic_vertices(3, 2));
    // The seam code is not looked at here. The string names the routine that raised a failure and
    // is empty when none did.
    const std::string stopped = raised_by([&] { BSU_G1_seams(uniform, BSU_check_u_seam); });
    // The input is freed before the count, so a block still live can only come from the seam
    // check.
    BGE_free_nurbs_surf(uniform);
    EXPECT_EQ(live_blocks(), 0) << "the region's data is freed when its extraction unwinds";
    ASSERT_FALSE(stopped == "BSU_extract_region") << "region extraction failed: BSU_extract_region raised a failure";
    EXPECT_EQ(stopped, "");
}

TEST_F(BsuGenUtils, ClampingCopyFoldsLoneEndKnots)
{
    // Cubic in u with a lone knot at each end; v already clamped.
    NURBS_SURF_s* s = bge_test_surf(3, 1, 3, false, {{0, 1, 2, 3}, {1, 3, 3, 1}}, {{0, 1}, {2, 2}},
                                    bicubic_vertices(4, 2));
    // Room for the source as it stands: 4 x 2 vertices of 3 values, 4 distinct u knots and 2 v
    // knots, though only two u knots remain after folding.
    NURBS_SURF_s* out = BGE_create_nurbs_surf(24, 4, 2);
    BSU__copy_clamping_ends(out, s);
    // Written out, the u knots are 0, 1, 1, 1, 2, 2, 2, 3. At degree 3 the valid range is 1 to 2,
    // so the lone 0 and 3 move onto 1 and 2 and raise their multiplicities from 3 to 4. The knot
    // total stays 8, hence still 4 vertices.
    ASSERT_EQ(out->n_u_knots, 2);
    EXPECT_EQ(out->u_knots->knots[0], 1.0);
    EXPECT_EQ(out->u_knots->knots[1], 2.0);
    EXPECT_EQ(out->u_knot_mult->mult[0], 4);
    EXPECT_EQ(out->u_knot_mult->mult[1], 4);
    EXPECT_EQ(out->n_v_knots, 2);
    EXPECT_EQ(out->v_knot_mult->mult[0], 2);
    EXPECT_EQ(out->n_u_vertices, 4);
    EXPECT_EQ(out->bspline_vertices->vertices[23], s->bspline_vertices->vertices[23]);
    // The folded copy is the same surface over the valid range.
    for (double u : {1.0, 1.3, 1.5, 1.9})
        for (double v : {0.0, 0.4, 1.0}) {
            // At v = 1 the surface is taken from the left, since nothing lies to the right of the
            // last knot. The u values stay below 2 and can all use the right side.
            const vector a = point_of_surface(s, u, v, true, v < 1.0);
            const vector b = point_of_surface(out, u, v, true, v < 1.0);
            EXPECT_NEAR(a.x, b.x, 1e-14);
            EXPECT_NEAR(a.z, b.z, 1e-14);
        }

    // In place, and a periodic direction is left alone.
    s->v_periodic = true;
    // Source and target are the same data here, so the copy has to cope with reading what it
    // overwrites.
    BSU__copy_clamping_ends(s, s);
    EXPECT_EQ(s->n_u_knots, 2);
    EXPECT_EQ(s->u_knots->knots[0], 1.0);
    EXPECT_EQ(s->u_knot_mult->mult[1], 4);
    EXPECT_EQ(s->n_v_knots, 2);

    // The knot arrays are long enough for the folded surface, but 4 vertex values cannot hold its
    // 24, so it is the vertex array that gets the target refused.
    NURBS_SURF_s* small = BGE_create_nurbs_surf(4, 2, 2);
    EXPECT_NE(raised_by([&] { BSU__copy_clamping_ends(small, out); }), "") << "a short target is refused";
    for (NURBS_SURF_s* d : {s, out, small}) BGE_free_nurbs_surf(d);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BsuGenUtils, IsoparameterCurvesAgreeWithTheSurface)
{
    // A bicubic with a full-multiplicity interior v knot at 0.5, and the
    // rational quarter cylinder.
    const surface_case bicubic{"bicubic", 3, 3, 3, false, {{0, 1, 2.5, 3}, {4, 1, 2, 4}}, {{0, 0.5, 1}, {4, 3, 4}},
                               bicubic_vertices(7, 7)};
    std::vector<surface_case> cases{bicubic};
    for (const surface_case& c : surface_cases())
        if (c.rational) cases.push_back(c);
    for (const surface_case& c : cases) {
        NURBS_SURF_s* s = make(c);
        // Direction 0 holds v fixed and lets the curve run in u; direction 1 does the reverse. The
        // names beginning with f belong to the fixed parameter, the others to the running one.
        for (int direction : {0, 1}) {
            const bool fixed_v = direction == 0;
            const double* fk = fixed_v ? s->v_knots->knots : s->u_knots->knots;
            const int fn = fixed_v ? s->n_v_knots : s->n_u_knots;
            const int n = fixed_v ? s->n_u_vertices : s->n_v_vertices;
            const int n_knots = fixed_v ? s->n_u_knots : s->n_v_knots;
            const double* rk = fixed_v ? s->u_knots->knots : s->v_knots->knots;
            // The curve takes its vertex count and knots from the running direction, and is
            // overwritten for each of the eleven parameters.
            NURBS_CURVE_s* curve = BGE_create_nurbs_curve(n * s->vertex_dim, n_knots);
            double work[8];
            for (int k = 0; k <= 10; ++k) {
                // For the bicubic, k = 5 lands in v on the full-multiplicity knot 0.5, and k = 0
                // and k = 10 hit the ends of the range.
                const double parameter = fk[0] + (fk[fn - 1] - fk[0]) * k / 10.0;
                const bool at_high = k == 10;
                ASSERT_EQ(BSU_isoparameter_curve(curve, s, direction, parameter, work, 8), 0) << c.name;
                ASSERT_EQ(BGE_check_nurbs_curve(curve), BGE_nurbs_ok) << c.name;
                for (int i = 0; i <= 40; ++i) {
                    // Curve and surface are compared at the same t, so the curve must keep the
                    // surface's parametrisation and not only its shape. The last sample, i = 40,
                    // is taken from the left on both.
                    const double t = rk[0] + (rk[n_knots - 1] - rk[0]) * i / 40.0;
                    vector on_curve[1];
                    ASSERT_EQ(BCU_de_boor_eval(on_curve, curve, t, i < 40, 0), 0);
                    const vector on_surface = fixed_v ? point_of_surface(s, t, parameter, i < 40, !at_high)
                                                      : point_of_surface(s, parameter, t, !at_high, i < 40);
                    EXPECT_NEAR(on_curve[0].x, on_surface.x, 1e-12) << c.name << " " << direction << " " << parameter;
                    EXPECT_NEAR(on_curve[0].y, on_surface.y, 1e-12) << c.name << " " << direction << " " << parameter;
                    EXPECT_NEAR(on_curve[0].z, on_surface.z, 1e-12) << c.name << " " << direction << " " << parameter;
                }
            }
            BGE_free_nurbs_curve(curve);
        }
        BGE_free_nurbs_surf(s);
    }

    // At the full-multiplicity knot v = 0.5 the curve is the column of
    // vertices with v index 3.
    NURBS_SURF_s* s = make(bicubic);
    NURBS_CURVE_s* curve = BGE_create_nurbs_curve(7 * 3, 4);
    ASSERT_EQ(BSU_isoparameter_curve(curve, s, 0, 0.5, nullptr, 0), 0);
    // Vertex (i, 3) has index i * 7 + 3, so for i = 2 its values start at 51. Equality is exact
    // because no blending is needed at such a knot.
    for (int i = 0; i < 7; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(curve->bspline_vertices->vertices[i * 3 + c], s->bspline_vertices->vertices[(i * 7 + 3) * 3 + c]);
    EXPECT_EQ(curve->n_knots, 4);
    EXPECT_EQ(curve->curve_form, 1);

    report_capture reports;
    // The curve still holds the column at v = 0.5; a refused parameter must leave its first value
    // as it was.
    const double before = curve->bspline_vertices->vertices[0];
    EXPECT_EQ(BSU_isoparameter_curve(curve, s, 0, 1.5, nullptr, 0), 1) << "v beyond the range";
    EXPECT_EQ(curve->bspline_vertices->vertices[0], before);
    BGE_free_nurbs_curve(curve);
    BGE_free_nurbs_surf(s);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BsuGenUtils, BoundaryCurvesOfTheControlNet)
{
    NURBS_SURF_s* s = make(surface_cases()[0]);  // the bicubic Bezier patch
    NURBS_CURVE_s* curve = BGE_create_nurbs_curve(12, 2);
    struct row {
        const char* name;
        int direction;
        double parameter;
        bool constant_u;
        bool high;
    };
    const row rows[] = {
        {"u low", 1, 0.0, true, false},
        {"u high", 1, 1.0, true, true},
        {"v low", 0, 0.0, false, false},
        {"v high", 0, 1.0, false, true},
    };
    for (const row& r : rows) {
        ASSERT_EQ(BSU_isoparameter_curve(curve, s, r.direction, r.parameter, nullptr, 0), 0);
        // Both flags start as the opposite of the expected answer, so a call that returns true
        // without setting them fails.
        bool constant_u = !r.constant_u;
        bool high = !r.high;
        vector start = null_vector;
        vector end = null_vector;
        ASSERT_TRUE(BSU_curve_is_boundary(curve, s, &constant_u, &high, &start, &end)) << r.name;
        EXPECT_EQ(constant_u, r.constant_u) << r.name;
        EXPECT_EQ(high, r.high) << r.name;
        // The ends are read off the control net: value 0 is the x of the first of four vertices
        // and value 11 the z of the last.
        EXPECT_EQ(start.x, curve->bspline_vertices->vertices[0]) << r.name;
        EXPECT_EQ(end.z, curve->bspline_vertices->vertices[11]) << r.name;
    }

    // The last row with one vertex moved by 2 RES_linear is no boundary.
    curve->bspline_vertices->vertices[4] += 2 * RES_linear();
    bool constant_u = false;
    bool high = false;
    vector start = null_vector;
    vector end = null_vector;
    EXPECT_FALSE(BSU_curve_is_boundary(curve, s, &constant_u, &high, &start, &end));
    // Refilling the curve also wipes out the vertex moved above.
    ASSERT_EQ(BSU_isoparameter_curve(curve, s, 1, 0.5, nullptr, 0), 0);
    EXPECT_FALSE(BSU_curve_is_boundary(curve, s, &constant_u, &high, &start, &end)) << "an inner isoparameter curve";
    BGE_free_nurbs_curve(curve);
    BGE_free_nurbs_surf(s);
    EXPECT_EQ(live_blocks(), 0);
}
