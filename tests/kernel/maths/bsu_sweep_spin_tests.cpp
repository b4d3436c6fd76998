// B-surfaces of swept and spun profiles, evaluated through the B-surface
// evaluator: the vertices and fields of the linear and cubic sweeps, spins
// of a quarter, three quarters and a full turn with their points on the
// circle, weights carried from rational profiles, the circular-arc segment,
// refused arcs and profiles, and every construction held to its sizing.
#include "kernel/maths/bsu.h"

#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"
#include "tests/kernel/maths/bge_test_data.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Room beyond the sizes the sizing functions give; it must stay untouched.
constexpr int guard = 8;

// The helpers pair each construction with its sizing function: size, make a padded target, build,
// then compare the counts and look at the padding. Tests that go through sweep() and spin()
// therefore check for overruns without further code.
class SweepSpin : public BgeNodeStore {
protected:
    void SetUp() override
    {
        // The base store has to be set up before the resolution calls that follow.
        BgeNodeStore::SetUp();
        RES_init(2);
        RES_set_length_scale(RES_default_linear, false, -1);
        // A fatal failure in SetUp keeps the test body from running with unset tolerances.
        ASSERT_EQ(RES_init(1), 1);
    }

    // Target data with `guard` spare null entries after each array sized by
    // the sizing.
    static NURBS_SURF_s* target(int values, int u_knots, int v_knots)
    {
        // The arrays are longer than asked for, but the knot counts are set to the sized numbers,
        // so the spare entries do not show in them. A line swept linearly gets 12 + 8 vertex
        // values and 2 + 8 knots each way.
        NURBS_SURF_s* s = BGE_create_nurbs_surf(values + guard, u_knots + guard, v_knots + guard);
        s->n_u_knots = static_cast<short>(u_knots);
        s->n_v_knots = static_cast<short>(v_knots);
        return s;
    }

    // Every entry from `from` on is still the null value the arrays were
    // made with.
    static void expect_untouched(const NURBS_SURF_s* s, int values, int u_knots, int v_knots, const std::string& what)
    {
        // These bounds hold only for surfaces made by target() with the same sizes; other data
        // need not have the spare entries. With sizes of zero the loops cover the whole padding
        // from entry 0.
        for (int i = values; i < values + guard; ++i)
            EXPECT_EQ(s->bspline_vertices->vertices[i], NULL_DOUBLE) << what << ": vertex value " << i;
        for (int i = u_knots; i < u_knots + guard; ++i) {
            EXPECT_EQ(s->u_knots->knots[i], NULL_DOUBLE) << what << ": u knot " << i;
            EXPECT_EQ(s->u_knot_mult->mult[i], NULL_INT) << what << ": u multiplicity " << i;
        }
        for (int i = v_knots; i < v_knots + guard; ++i) {
            EXPECT_EQ(s->v_knots->knots[i], NULL_DOUBLE) << what << ": v knot " << i;
            EXPECT_EQ(s->v_knot_mult->mult[i], NULL_INT) << what << ": v multiplicity " << i;
        }
    }

    // The surface built by a sweep, held to its sizing.
    static NURBS_SURF_s* sweep(const NURBS_CURVE_s* profile, vector s, bool cubic)
    {
        int values = 0, u_knots = 0, v_knots = 0;
        BSU_sweep_size(&values, &u_knots, &v_knots, profile, cubic);
        NURBS_SURF_s* surface = target(values, u_knots, v_knots);
        // Expectations here are non-fatal because a fatal one needs a function returning void, and
        // this one returns the surface.
        EXPECT_EQ(BSU_sweep_curve(surface, profile, s, cubic), 0);
        // The vertex grid must fill the sized room exactly, so a sizing that is too generous fails
        // just as one that is too small.
        EXPECT_EQ(surface->n_u_vertices * surface->n_v_vertices * surface->vertex_dim, values);
        EXPECT_EQ(surface->n_u_knots, u_knots);
        EXPECT_EQ(surface->n_v_knots, v_knots);
        expect_untouched(surface, values, u_knots, v_knots, "sweep");
        return surface;
    }

    // The surface spun about the z axis through the origin, held to its
    // sizing.
    static NURBS_SURF_s* spin(const NURBS_CURVE_s* profile, double sn, double cs)
    {
        int values = 0, u_knots = 0, v_knots = 0;
        BSU_spin_size(profile, &values, &u_knots, &v_knots, sn, cs);
        NURBS_SURF_s* surface = target(values, u_knots, v_knots);
        // The turn is given by its sine and cosine alone: (1, 0) is a quarter turn, (-1, 0) three
        // quarters.
        EXPECT_EQ(BSU_spin_curve(surface, profile, {0, 0, 0}, {0, 0, 1}, sn, cs), 0);
        // Four values a vertex whatever the profile, since a spun surface carries weights even
        // when its profile has none.
        EXPECT_EQ(surface->n_u_vertices * surface->n_v_vertices * 4, values);
        EXPECT_EQ(surface->n_u_knots, u_knots);
        EXPECT_EQ(surface->n_v_knots, v_knots);
        expect_untouched(surface, values, u_knots, v_knots, "spin");
        return surface;
    }

    static vector point_at(const NURBS_SURF_s* s, double u, double v)
    {
        // Both side flags stay true even at parameter 1, where the tests expect the end point of
        // the surface.
        double out[3] = {};
        BSU_lee_pt_and_deriv(out, s, u, v, 0, 0, false, true, true);
        return {out[0], out[1], out[2]};
    }

    static std::vector<double> weights_of_row(const NURBS_SURF_s* s, int row)
    {
        std::vector<double> w;
        // The weight is the fourth value of each vertex, with v running fastest: for row 1, j = 2
        // and four columns it is value (4 + 2) * 4 + 3 = 27.
        for (int j = 0; j < s->n_v_vertices; ++j)
            w.push_back(s->bspline_vertices->vertices[(row * s->n_v_vertices + j) * 4 + 3]);
        return w;
    }

    // The straight line profile (2, 0, 0)-(2, 0, 1), at distance 2 from z.
    static NURBS_CURVE_s* upright_line() { return bge_test_curve(1, 3, false, {{0, 1}, {2, 2}}, {2, 0, 0, 2, 0, 1}); }
};

TEST_F(SweepSpin, LinearAndCubicSweepsOfALine)
{
    // Two profile vertices of three values give 2 x 2 x 3 = 12 for the linear sweep and 2 x 4 x 3
    // = 24 for the cubic one.
    NURBS_CURVE_s* profile = bge_test_curve(1, 3, false, {{0, 1}, {2, 2}}, {0, 0, 0, 1, 0, 0});
    int values = 0, u_knots = 0, v_knots = 0;
    BSU_sweep_size(&values, &u_knots, &v_knots, profile, false);
    EXPECT_EQ(values, 12);
    EXPECT_EQ(u_knots, 2);
    EXPECT_EQ(v_knots, 2);
    BSU_sweep_size(&values, &u_knots, &v_knots, profile, true);
    EXPECT_EQ(values, 24);

    NURBS_SURF_s* linear = sweep(profile, {0, 0, 2}, false);
    const double* v = linear->bspline_vertices->vertices;
    // Each profile vertex is followed at once by its swept copy: (0, 0, 0), (0, 0, 2), then (1, 0,
    // 0), (1, 0, 2).
    EXPECT_EQ(std::vector<double>(v, v + 12), (std::vector<double>{0, 0, 0, 0, 0, 2, 1, 0, 0, 1, 0, 2}));
    EXPECT_EQ(linear->v_degree, 1);
    EXPECT_EQ(linear->u_degree, 1);
    EXPECT_EQ(linear->n_v_vertices, 2);
    EXPECT_EQ(linear->v_knots->knots[0], 0.0);
    EXPECT_EQ(linear->v_knots->knots[1], 1.0);
    EXPECT_EQ(linear->v_knot_mult->mult[0], 2);
    EXPECT_EQ(linear->v_knot_mult->mult[1], 2);
    EXPECT_EQ(linear->v_knot_type, 4);
    EXPECT_EQ(linear->surface_form, 11);
    EXPECT_FALSE(linear->rational);
    EXPECT_FALSE(linear->v_periodic);
    EXPECT_EQ(linear->vertex_dim, 3);
    EXPECT_EQ(linear->u_knot_mult_sum, nullptr);
    EXPECT_EQ(linear->v_knot_mult_sum, nullptr);

    NURBS_SURF_s* cubic = sweep(profile, {0, 0, 2}, true);
    EXPECT_EQ(cubic->v_degree, 3);
    EXPECT_EQ(cubic->n_v_vertices, 4);
    EXPECT_EQ(cubic->v_knot_mult->mult[0], 4);
    EXPECT_EQ(cubic->v_knot_mult->mult[1], 4);
    // The cubic's vertices divide the sweep evenly, here z = 0, 2/3, 4/3 and 2. That spacing makes
    // a cubic run linearly in v, which is why it can be compared with the linear sweep at equal
    // parameters below.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(cubic->bspline_vertices->vertices[3 * k + 2], 2.0 * k / 3, 1e-15) << k;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const vector a = point_at(linear, i / 4.0, j / 4.0);
            const vector b = point_at(cubic, i / 4.0, j / 4.0);
            EXPECT_NEAR(a.x, b.x, 1e-14);
            EXPECT_NEAR(a.y, b.y, 1e-14);
            EXPECT_NEAR(a.z, b.z, 1e-14);
            EXPECT_NEAR(a.z, 2 * j / 4.0, 1e-14);
        }
}

// Spins about z of the line at distance 2: every evaluated point lies on the
// circle of radius 2, and the parameter v runs evenly enough to pass the
// points named.
TEST_F(SweepSpin, SpinsLieOnTheirCircles)
{
    // An arc of angle a written as a rational cubic has inner weights (1 + 2 cos(a / 2)) / 3,
    // which is the quadratic arc with weights 1, cos(a / 2), 1 raised by one degree. The quarter
    // turn uses a / 2 = 45 degrees. Three quarters is split into two arcs of 135 degrees, so a / 2
    // = 67.5 degrees.
    const double g45 = (1 + 2 * std::cos(M_PI / 4)) / 3;
    const double g135 = (1 + 2 * std::cos(3 * M_PI / 8)) / 3;
    struct case_t {
        const char* name;
        double sn;
        double cs;
        // One cubic arc needs 4 columns; two arcs share the middle one and need 7.
        int n_v;
        std::vector<double> weights;
        std::vector<double> v_knots;
        std::vector<int> v_mults;
        bool periodic;
        vector at_half;  // the point at (u, v) = (0, 0.5)
        vector at_end;   // the point at (u, v) = (0, 1)
    };
    const double r45 = 2 * std::sqrt(0.5);
    // The half turn is still a single arc, with inner weight (1 + 0) / 3, while the two larger
    // turns are split at knot 0.5. Sine 0 with cosine 1 stands for a full turn and not for no
    // turn. By symmetry v = 0.5 is half the angle, so three quarters passes 135 degrees at (-r45,
    // r45).
    const case_t cases[] = {
        {"quarter turn", 1, 0, 4, {1, g45, g45, 1}, {0, 1}, {4, 4}, false, {r45, r45, 0}, {0, 2, 0}},
        {"three quarter turn", -1, 0, 7, {1, g135, g135, 1, g135, g135, 1}, {0, 0.5, 1}, {4, 3, 4}, false,
         {-r45, r45, 0}, {0, -2, 0}},
        {"full turn", 0, 1, 7, {1, 1.0 / 3, 1.0 / 3, 1, 1.0 / 3, 1.0 / 3, 1}, {0, 0.5, 1}, {4, 3, 4}, true,
         {-2, 0, 0}, {2, 0, 0}},
        {"half turn", 0, -1, 4, {1, 1.0 / 3, 1.0 / 3, 1}, {0, 1}, {4, 4}, false, {0, 2, 0}, {-2, 0, 0}},
    };
    // These two lines check the expected constants themselves against decimals, apart from any
    // surface.
    EXPECT_NEAR(g45, 0.8047378541, 1e-10);
    EXPECT_NEAR(g135, 0.5884556, 1e-7);
    for (const case_t& c : cases) {
        NURBS_SURF_s* s = spin(upright_line(), c.sn, c.cs);
        EXPECT_EQ(s->n_v_vertices, c.n_v) << c.name;
        // Both profile vertices have weight 1, so the two rows must carry the same weights.
        for (int row = 0; row < 2; ++row) {
            const std::vector<double> w = weights_of_row(s, row);
            for (std::size_t j = 0; j < w.size(); ++j) EXPECT_NEAR(w[j], c.weights[j], 1e-10) << c.name << " " << j;
        }
        for (int i = 0; i < s->n_v_knots; ++i) {
            EXPECT_EQ(s->v_knots->knots[i], c.v_knots[i]) << c.name;
            EXPECT_EQ(s->v_knot_mult->mult[i], c.v_mults[i]) << c.name;
        }
        EXPECT_EQ(s->v_periodic, c.periodic) << c.name;
        EXPECT_EQ(s->v_closed, c.periodic) << c.name;
        EXPECT_TRUE(s->rational) << c.name;
        EXPECT_EQ(s->vertex_dim, 4) << c.name;
        EXPECT_EQ(s->surface_form, 8) << c.name;
        EXPECT_EQ(s->v_degree, 3) << c.name;
        for (int i = 0; i <= 10; ++i)
            for (int j = 0; j <= 10; ++j) {
                // The profile climbs from z = 0 to 1 without weights, so z equals u while the
                // distance from the axis stays 2. This holds between the vertices too, where a
                // wrong weight would show.
                const vector p = point_at(s, i / 10.0, j / 10.0);
                EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 1e-12) << c.name << " at " << i << ", " << j;
                EXPECT_NEAR(p.z, i / 10.0, 1e-12) << c.name;
            }
        const vector half = point_at(s, 0, 0.5);
        const vector end = point_at(s, 0, 1);
        EXPECT_NEAR(half.x, c.at_half.x, 1e-12) << c.name;
        EXPECT_NEAR(half.y, c.at_half.y, 1e-12) << c.name;
        EXPECT_NEAR(end.x, c.at_end.x, 1e-12) << c.name;
        EXPECT_NEAR(end.y, c.at_end.y, 1e-12) << c.name;
    }
}

TEST_F(SweepSpin, QuarterTurnInnerVertexLiesAlongTheTurn)
{
    NURBS_SURF_s* s = spin(upright_line(), 1, 0);
    // Vertex 1 of row 0 starts at value 4. It is stored multiplied by its weight, hence the
    // divisions below.
    const double* first_inner = s->bspline_vertices->vertices + 4;
    const double w = first_inner[3];
    EXPECT_NEAR(first_inner[0] / w, 2.0, 1e-12);
    // The inner vertex lies on the tangent at the start, so x stays 2. With c = cos 45 degrees its
    // y is 4c / (1 + 2c) = 2.8284 / 2.4142 = 1.1716, the same number as 2 (2 - sqrt 2).
    EXPECT_NEAR(first_inner[1] / w, 2 * (2 - std::sqrt(2.0)), 1e-10);
    EXPECT_NEAR(first_inner[1] / w, 1.1715728753, 1e-10);
    EXPECT_NEAR(first_inner[2] / w, 0.0, 1e-15);
}

TEST_F(SweepSpin, RationalProfileWeightsScaleTheRows)
{
    // Weight 2 at (2, 0, 0), weight 1 at (2, 0, 1): the line again.
    NURBS_CURVE_s* profile = bge_test_curve(1, 4, true, {{0, 1}, {2, 2}}, {4, 0, 0, 2, 2, 0, 1, 1});
    NURBS_SURF_s* s = spin(profile, 1, 0);
    const double g = (1 + 2 * std::cos(M_PI / 4)) / 3;
    const std::vector<double> w = weights_of_row(s, 0);
    ASSERT_EQ(w.size(), 4u);
    // The arc weights are multiplied by that of the profile vertex: 2 x 0.8047 = 1.6095 for the
    // inner columns.
    EXPECT_NEAR(w[0], 2, 1e-15);
    EXPECT_NEAR(w[1], 2 * g, 1e-15);
    EXPECT_NEAR(w[2], 2 * g, 1e-15);
    EXPECT_NEAR(w[3], 2, 1e-15);
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) {
            // Only the radius is compared. The uneven weights keep the line but change its pace:
            // at u = 0.5 z is 0.5 / 1.5 = 1/3 and not 0.5.
            const vector p = point_at(s, i / 4.0, j / 4.0);
            EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 1e-12);
        }

    // The sweep vector has to be multiplied by each vertex's weight before it is added. Added as
    // it is, it would give y = 3 / 1.5 = 2 at u = 0.5 in place of the 3 expected below.
    NURBS_SURF_s* swept = sweep(profile, {0, 3, 0}, true);
    EXPECT_TRUE(swept->rational);
    EXPECT_EQ(swept->vertex_dim, 4);
    const vector q = point_at(swept, 0.5, 1.0);
    EXPECT_NEAR(q.x, 2, 1e-14);
    EXPECT_NEAR(q.y, 3, 1e-14);
}

// The homogeneous cubic Bezier of four points of (x w, y w, z w, w) at t.
vector bezier_point(const double* h, double t)
{
    // The four cubic Bernstein weights. The sums are taken over weighted coordinates and divided
    // only at the end, as the rational form requires.
    const double b[4] = {(1 - t) * (1 - t) * (1 - t), 3 * t * (1 - t) * (1 - t), 3 * t * t * (1 - t), t * t * t};
    double sum[4] = {};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) sum[c] += b[i] * h[4 * i + c];
    return {sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3]};
}

TEST_F(SweepSpin, ArcSegmentOf120DegreesAndRefusalFrom240)
{
    const double s3 = std::sqrt(3.0) / 2;
    double out[16];
    // Start point, start direction, end point, angle and end direction must agree: the directions
    // are the unit tangents of the unit circle at 0 and 120 degrees.
    ASSERT_TRUE(BSU_arc_segment(out, {1, 0, 0}, 0, {0, 1, 0}, {-0.5, s3, 0}, 2 * M_PI / 3, {-s3, -0.5, 0}));
    EXPECT_NEAR(out[3], 1, 1e-15);
    // The inner weight is (1 + 2 cos 60) / 3 = 2/3.
    EXPECT_NEAR(out[7], 2.0 / 3, 1e-15);
    EXPECT_NEAR(out[11], 2.0 / 3, 1e-15);
    EXPECT_NEAR(out[15], 1, 1e-15);
    for (int i = 0; i <= 20; ++i) {
        const vector p = bezier_point(out, i / 20.0);
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-14) << i;
        EXPECT_EQ(p.z, 0.0);
    }

    // At 240 degrees the inner weight (1 + 2 cos 120) / 3 reaches zero, and at 300 degrees it is
    // about -0.24, so a single cubic segment with positive weights no longer exists.
    for (const double degrees : {240.0, 300.0}) {
        const double a = degrees * M_PI / 180;
        double guarded[16];
        // The fill value would show any write made before the refusal.
        std::fill(guarded, guarded + 16, -7.0);
        report_capture reports;
        EXPECT_FALSE(BSU_arc_segment(guarded, {1, 0, 0}, 0, {0, 1, 0}, {std::cos(a), std::sin(a), 0}, a,
                                     {-std::sin(a), std::cos(a), 0}))
            << degrees;
        for (double x : guarded) EXPECT_EQ(x, -7.0) << degrees;
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
        EXPECT_EQ(reports.all()[0].file, "BSU_SWEEP_SPIN");
    }
}

TEST_F(SweepSpin, TwoDimensionalProfilesAreRefusedAndWriteNothing)
{
    NURBS_CURVE_s* flat = bge_test_curve(1, 2, false, {{0, 1}, {2, 2}}, {2, 0, 2, 1});
    // The same line as the flat profile with weight 2 at its end: (4, 2, 2) is the point (2, 1).
    // Its vertex_dim is 3, as for an unweighted profile in space, so the dimension alone does not
    // tell them apart and the rational flag has to be taken into account.
    NURBS_CURVE_s* flat_rational = bge_test_curve(1, 3, true, {{0, 1}, {2, 2}}, {2, 0, 1, 4, 2, 2});
    for (NURBS_CURVE_s* profile : {flat, flat_rational}) {
        for (int which = 0; which < 2; ++which) {
            const std::string what = std::string(which == 0 ? "sweep" : "spin") + " of vertex_dim " +
                                     std::to_string(profile->vertex_dim);
            // With no sized room the target is padding alone, so the check starts at the first
            // entry of each array.
            NURBS_SURF_s* s = target(0, 0, 0);
            // A new capture for each call, so exactly one report is expected from each.
            report_capture reports;
            const int result = which == 0 ? BSU_sweep_curve(s, profile, {0, 0, 1}, true)
                                          : BSU_spin_curve(s, profile, {0, 0, 0}, {0, 0, 1}, 1, 0);
            EXPECT_NE(result, 0) << what;
            expect_untouched(s, 0, 0, 0, what);
            ASSERT_EQ(reports.all().size(), 1u) << what;
            EXPECT_EQ(reports.all()[0].format, "Unexpected curve dimension") << what;
            EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal) << what;
        }
    }
}

// Permanent target data is logged before it is written, so that a rollback
// to the mark gives the old surface back.
TEST_F(SweepSpin, PermanentTargetIsLoggedBeforeItIsWritten)
{
    const std::filesystem::path old_dir = std::filesystem::current_path();
    char pattern[] = "/tmp/gravolith-sweep-XXXXXX";
    // mkdtemp writes the chosen name into the pattern, which is why it is a local array and not a
    // literal.
    const std::filesystem::path dir = mkdtemp(pattern);
    std::filesystem::current_path(dir);  // the roll file goes here

    NURBS_CURVE_s* profile = upright_line();
    int values = 0, u_knots = 0, v_knots = 0;
    BSU_spin_size(profile, &values, &u_knots, &v_knots, 1, 0);
    NURBS_SURF_s* surface = target(values, u_knots, v_knots);
    // The target must be permanent before the mark is set: logging concerns data that already
    // existed at the mark.
    bge_test_make_permanent(surface);
    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    int mark = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&mark), 0);
    // The surface node and its five arrays are separate nodes, each with a kind of its own, so
    // logging the surface alone would not be enough.
    const void* nodes[] = {surface, surface->bspline_vertices, surface->u_knots, surface->u_knot_mult,
                           surface->v_knots, surface->v_knot_mult};
    for (const void* n : nodes) EXPECT_EQ(kind_of(n), DS_kind_old);
    EXPECT_EQ(BSU_spin_curve(surface, profile, {0, 0, 0}, {0, 0, 1}, 1, 0), 0);
    // The change of kind from old to mod is what shows the logging; no rollback is carried out
    // here.
    for (const void* n : nodes) EXPECT_EQ(kind_of(n), DS_kind_mod);

    // The working directory is restored first, so that the process is not left inside a directory
    // that has been removed.
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(dir);
}

}  // namespace
