// Clamped ends of B-curve data: the ends raised to multiplicity p + 1 by
// knot insertion, the input handed back when it is clamped already.
#include "kernel/facet/bcu.h"

#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "tests/kernel/maths/bsurf_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace bsurf_test;

namespace {

// Checks that clamping rewrites the knots of a B-curve without moving the curve. Each test builds
// a source and a scratch curve, clamps, and checks which of the two comes back. Where it is the
// scratch, source and result are evaluated at the same parameters and compared. The result pointer
// aliases one of the two curves, so only those are freed, after the last read through it.
class ClampEnds : public BsurfProps {};

vector curve_point(const NURBS_CURVE_s* c, double t, bool on_right = true)
{
    vector out[1];
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(BCU_de_boor_eval(out, c, t, on_right, 0), 0) << "at " << t;
    return out[0];
}

// Copies only the n_knots entries in use; the scratch curve is created with room for more.
std::vector<double> knots_of(const NURBS_CURVE_s* c) { return {c->knots->knots, c->knots->knots + c->n_knots}; }
std::vector<int> mults_of(const NURBS_CURVE_s* c) { return {c->knot_mult->mult, c->knot_mult->mult + c->n_knots}; }

}  // namespace

TEST_F(ClampEnds, EndsReachMultiplicityDegreePlusOne)
{
    struct row {
        const char* name;
        bge_test_knots knots;
        int n_vertices;
        std::vector<double> knots_after;
        std::vector<int> mults_after;
        double lo;
        double hi;
    };
    // In the floating row, degree 3 puts the range between knots 3 and 5, so the outer knots go
    // and 9 = 5 + 3 + 1 still holds as 4 + 1 + 4.
    const std::vector<row> rows{
        {"single outer knots fold", {{0, 1, 2, 3}, {1, 3, 3, 1}}, 4, {1, 2}, {4, 4}, 1, 2},
        {"floating uniform ends", {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 1, 1, 1, 1, 1, 1, 1, 1}}, 5, {3, 4, 5}, {4, 1, 4},
         3, 5},
    };
    for (const row& r : rows) {
        std::vector<double> v;
        for (int i = 0; i < r.n_vertices; ++i) v.insert(v.end(), {double(i), std::cos(i), 0.5 * i});
        NURBS_CURVE_s* source = bge_test_curve(3, 3, false, r.knots, v);
        // Raising two simple end knots to multiplicity 4 takes three insertions each, hence room
        // for 6 more vertices of 3 doubles.
        NURBS_CURVE_s* scratch = BGE_create_nurbs_curve(3 * (r.n_vertices + 6), r.knots.knots.size() + 4);
        const NURBS_CURVE_s* out = nullptr;
        ASSERT_EQ(BCU_clamp_ends(&out, scratch, source, nullptr, 0), 0) << r.name;
        ASSERT_EQ(out, scratch) << r.name;
        EXPECT_EQ(knots_of(out), r.knots_after) << r.name;
        EXPECT_EQ(mults_of(out), r.mults_after) << r.name;
        EXPECT_EQ(out->n_vertices, r.n_vertices) << r.name;
        EXPECT_EQ(BGE_check_nurbs_curve(out), BGE_nurbs_ok) << r.name;
        for (int i = 0; i <= 50; ++i) {
            const double t = r.lo + (r.hi - r.lo) * i / 50.0;
            // The last sample is evaluated from the left, since the span right of hi lies outside
            // the range.
            const vector p = curve_point(source, t, i < 50);
            const vector q = curve_point(out, t, i < 50);
            EXPECT_NEAR(p.x, q.x, 1e-12) << r.name << " at " << t;
            EXPECT_NEAR(p.y, q.y, 1e-12) << r.name << " at " << t;
            EXPECT_NEAR(p.z, q.z, 1e-12) << r.name << " at " << t;
        }
        // Here only the first and last knots change (0 to 1, 3 to 2), and no vertex depends on
        // those, so equality is exact.
        if (r.n_vertices == 4) {
            for (int i = 0; i < 12; ++i) EXPECT_EQ(out->bspline_vertices->vertices[i], v[i]) << "vertices stay";
        }
        BGE_free_nurbs_curve(source);
        BGE_free_nurbs_curve(scratch);
    }
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(ClampEnds, ClampedDataIsHandedBackAsItIs)
{
    NURBS_CURVE_s* source = bge_test_curve(2, 2, false, {{0, 1, 2}, {3, 2, 3}}, {0, 0, 1, 4, 2, 0, 3, -3, 4, 1});
    NURBS_CURVE_s* scratch = BGE_create_nurbs_curve(20, 6);
    // Zero serves as a marker: any knots written to the scratch curve would change it.
    scratch->n_knots = 0;
    const NURBS_CURVE_s* out = nullptr;
    ASSERT_EQ(BCU_clamp_ends(&out, scratch, source, nullptr, 0), 0);
    EXPECT_EQ(out, source);
    EXPECT_EQ(scratch->n_knots, 0) << "the scratch data is not written";
    BGE_free_nurbs_curve(source);
    BGE_free_nurbs_curve(scratch);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(ClampEnds, PeriodicDataKeepsItsHighEnd)
{
    const curve_case c = curve_cases()[2];
    NURBS_CURVE_s* source = make(c);
    NURBS_CURVE_s* scratch = BGE_create_nurbs_curve(3 * 16, 20);
    const NURBS_CURVE_s* out = nullptr;
    ASSERT_EQ(BCU_clamp_ends(&out, scratch, source, nullptr, 0), 0);
    ASSERT_EQ(out, scratch);
    const int k = 4;
    const BGE_mult* m = out->knot_mult->mult;
    EXPECT_EQ(out->knots->knots[BGE_knot_index_from_start(k, out->n_knots, m)], 0.0);
    EXPECT_GE(m[BGE_knot_index_from_start(k, out->n_knots, m)], 3);
    EXPECT_EQ(out->knots->knots[BGE_knot_index_from_end(k, out->n_knots, m)], 4.0);
    // Samples 0 to 4 in steps of 0.1, the range whose two end knots were checked above.
    for (int i = 0; i <= 40; ++i) {
        const double t = 4.0 * i / 40.0;
        const vector p = curve_point(source, t, i < 40);
        const vector q = curve_point(out, t, i < 40);
        EXPECT_NEAR(p.x, q.x, 1e-12) << t;
        EXPECT_NEAR(p.y, q.y, 1e-12) << t;
    }
    BGE_free_nurbs_curve(source);
    BGE_free_nurbs_curve(scratch);
    EXPECT_EQ(live_blocks(), 0);
}
