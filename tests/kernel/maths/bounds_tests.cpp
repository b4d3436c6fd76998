// Boxes, direction cones and first-derivative bounds of control polygons,
// B-curves and B-surfaces: the worked values, and dense de Boor samples that
// must lie in every box and (non-rational) every cone and bound.
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qcu.h"
#include "tests/kernel/maths/bsurf_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace bsurf_test;

namespace {

// Checks that boxes, direction cones and derivative bounds enclose what they describe. Worked
// cases compare small control polygons, curves and surfaces with values computed by hand, and the
// sampling tests evaluate many points over knot ranges and test each against the box and, when
// non-rational, the cone and bound. The helpers after the fixtures compare boxes, test a direction
// against a cone and find the ends of a curve's valid range. Refusal cases also examine the
// captured report and that the output was left alone.
class BgeBoxes : public BsurfProps {};
class BcuBounds : public BsurfProps {};
class BsuBounds : public BsurfProps {};

void expect_box(const box& b, interval x, interval y, interval z, const std::string& what)
{
    EXPECT_DOUBLE_EQ(b.x.low, x.low) << what;
    EXPECT_DOUBLE_EQ(b.x.high, x.high) << what;
    EXPECT_DOUBLE_EQ(b.y.low, y.low) << what;
    EXPECT_DOUBLE_EQ(b.y.high, y.high) << what;
    EXPECT_DOUBLE_EQ(b.z.low, z.low) << what;
    EXPECT_DOUBLE_EQ(b.z.high, z.high) << what;
}

// Whether the unit direction of d lies in the cone, within rounding.
bool cone_holds(const direction_cone& c, vector d)
{
    // A derivative shorter than 1e-9 has no dependable direction, so it counts as inside instead
    // of being divided by a length near zero.
    const double length = std::sqrt(dot(d, d));
    if (length < 1e-9) return true;
    // The dot product of two unit vectors is the cosine of their angle, so a larger value means
    // closer to the axis. A cosine of -1 therefore admits every direction. The axis is normalised
    // here, so it need not arrive with unit length.
    return dot((1.0 / length) * d, MAT_normalise(c.axis)) >= c.cosine - 1e-9;
}

double range_low(const NURBS_CURVE_s* c)
{
    // The valid range starts where the copies counted from the start reach degree + 1. For a
    // quadratic on six single knots that is index 2, and counting from the end gives index 3.
    return c->knots->knots[BGE_knot_index_from_start(c->degree + 1, c->n_knots, c->knot_mult->mult)];
}
double range_high(const NURBS_CURVE_s* c)
{
    return c->knots->knots[BGE_knot_index_from_end(c->degree + 1, c->n_knots, c->knot_mult->mult)];
}

}  // namespace

TEST_F(BgeBoxes, ControlPointBoxesInEveryLayout)
{
    const double points[] = {0, 0, 0, 2, -1, 5, 1, 3, -2};
    expect_box(BGE_box_of_vertices(3, 3, points, false), {0, 2}, {-1, 3}, {-2, 5}, "three points");
    // The weight 2 divides the other three values, so the box is the single point (1, 1, 1).
    const double homogeneous[] = {2, 2, 2, 2};
    expect_box(BGE_box_of_vertices(1, 4, homogeneous, true), {1, 1}, {1, 1}, {1, 1}, "rational (4, true)");

    struct layout {
        const char* name;
        int dim;
        bool rational;
        std::vector<double> values;
        interval x, y, z;
    };
    // Coordinates a layout lacks count as 0. In a rational layout the last value is the weight, so
    // 4, 2 is x = 2 and 4, 6, 2 is the point (2, 3). In the non-rational layout of four values,
    // the fourth, 9, is ignored.
    const layout layouts[] = {
        {"1 value", 1, false, {3, -1}, {-1, 3}, {0, 0}, {0, 0}},
        {"2 values", 2, false, {1, 2, -1, 5}, {-1, 1}, {2, 5}, {0, 0}},
        {"2 rational", 2, true, {4, 2, -3, 1}, {-3, 2}, {0, 0}, {0, 0}},
        {"3 rational", 3, true, {4, 6, 2, -1, 1, 1}, {-1, 2}, {1, 3}, {0, 0}},
        {"4 values", 4, false, {1, 2, 3, 9, -1, 0, 4, 9}, {-1, 1}, {0, 2}, {3, 4}},
    };
    for (const layout& l : layouts) {
        const int n = static_cast<int>(l.values.size()) / l.dim;
        expect_box(BGE_box_of_vertices(n, l.dim, l.values.data(), l.rational), l.x, l.y, l.z, l.name);
    }

    // Extension by a point, and by points of a layout without z.
    box b = BGE_box_of_vertices(3, 3, points, false);
    BGE_extend_box_by_point(&b, 4, 0, 0);
    EXPECT_EQ(b.x.high, 4.0);
    const double flat[] = {-5, 7};
    // The point (-5, 7) has z = 0, which already lies within [-2, 5], so z does not change.
    BGE_extend_box_by_vertices(&b, 1, 2, flat, false);
    expect_box(b, {-5, 4}, {-1, 7}, {-2, 5}, "extended");

    // A quadratic chain is boxed by its ends and leg midpoints.
    const double chain[] = {0, 0, 1, 4, 2, 0};
    // The legs (0, 0)-(1, 4) and (1, 4)-(2, 0) have midpoints at y = 2, so the box stops there
    // instead of at the middle vertex's 4. This is valid for a quadratic Bezier piece, which stays
    // within the hull of its ends and leg midpoints. The same points with degree 1 must keep the
    // full height of 4.
    expect_box(BGE_box_of_bezier_polygon(3, 2, chain, false, 2), {0, 2}, {0, 2}, {0, 0}, "quadratic chain");
    expect_box(BGE_box_of_bezier_polygon(3, 2, chain, false, 1), {0, 2}, {0, 4}, {0, 0}, "degree 1: plain box");
    const double weighted[] = {1, 1, 4, 2, 3, 1};
    // The Cartesian values are 1, 4/2 = 2 and 3, giving [1, 3] from the plain points.
    expect_box(BGE_box_of_bezier_polygon(3, 2, weighted, true, 2), {1, 3}, {0, 0}, {0, 0}, "rational: plain box");
    // A chain in a plain layout of other than two or three values has no box.
    const double line_chain[] = {0, 4, 1};
    const double four_chain[] = {0, 0, 0, 0, 1, 4, 0, 0, 2, 0, 0, 0};
    EXPECT_TRUE(interval_is_null(BGE_box_of_bezier_polygon(3, 1, line_chain, false, 2).x)) << "one value";
    EXPECT_TRUE(interval_is_null(BGE_box_of_bezier_polygon(3, 4, four_chain, false, 2).x)) << "four values";
}

TEST_F(BgeBoxes, DirectionConesGrowOneDirectionAtATime)
{
    direction_cone c = null_direction_cone;
    BGE_extend_direction_cone(&c, {1, 0, 0});
    EXPECT_EQ(c.cosine, 1.0);
    BGE_extend_direction_cone(&c, {1, 0, 0});
    EXPECT_EQ(c.cosine, 1.0) << "a parallel direction changes nothing";

    // Two directions at a right angle put the axis halfway, 45 degrees from each.
    BGE_extend_direction_cone(&c, {0, 1, 0});
    EXPECT_NEAR(c.axis.x, r2, 1e-15);
    EXPECT_NEAR(c.axis.y, r2, 1e-15);
    EXPECT_NEAR(c.cosine, r2, 1e-15);
    // Its cosine with the axis is 1.4 times 0.7071, about 0.99, well above the cone's 0.7071, so
    // it already lies inside.
    BGE_extend_direction_cone(&c, {0.6, 0.8, 0});
    EXPECT_NEAR(c.cosine, r2, 1e-15) << "a direction inside changes nothing";

    // The cone covered 0 to 90 degrees in the xy plane. Reaching 180 degrees takes the axis to 90
    // and the half-angle to 90, whose cosine is 0.
    BGE_extend_direction_cone(&c, {-1, 0, 0});
    EXPECT_NEAR(c.axis.x, 0.0, 1e-15);
    EXPECT_NEAR(c.axis.y, 1.0, 1e-15);
    EXPECT_NEAR(c.cosine, 0.0, 1e-15) << "the half-space about (0, 1, 0)";

    // A direction exactly opposite the axis gives no preferred side to turn towards, so the cone
    // opens fully, and later directions can add nothing.
    BGE_extend_direction_cone(&c, {0, -1, 0});
    EXPECT_EQ(c.cosine, -1.0) << "opposite the axis: every direction";
    BGE_extend_direction_cone(&c, {0, 0, 1});
    EXPECT_EQ(c.cosine, -1.0);

    // A cone growing past a half-space turns its axis towards the new side.
    direction_cone wide = null_direction_cone;
    // The directions lie at 0, 90, about 169 and about -73 degrees. A cone holding them all spans
    // about 242 degrees, so its cosine is negative. Checking them again afterwards catches an axis
    // turn that loses an earlier direction.
    for (vector d : {vector{1, 0, 0}, vector{0, 1, 0}, vector{-1, 0.2, 0}, vector{0.3, -1, 0}})
        BGE_extend_direction_cone(&wide, d);
    for (vector d : {vector{1, 0, 0}, vector{0, 1, 0}, vector{-1, 0.2, 0}, vector{0.3, -1, 0}})
        EXPECT_TRUE(cone_holds(wide, d)) << d.x << " " << d.y;
}

TEST_F(BgeBoxes, WeightsSplittingAndRefinement)
{
    // Only the last value of each group of four is compared. The third weight differs from 2 by
    // 5e-9 and still counts as equal, while 2.1 does not.
    const double equal[] = {1, 2, 3, 2, 4, 5, 6, 2, 7, 8, 9, 2 + 5e-9};
    EXPECT_TRUE(BGE_weights_equal(equal, 3, 4));
    const double unequal[] = {1, 2, 3, 2, 4, 5, 6, 2.1};
    EXPECT_FALSE(BGE_weights_equal(unequal, 2, 4));

    const double polygon[] = {0, 0, 0, 2, 0, 0, 2, 2, 0};
    double first[9];
    double second[9];
    // The legs are halved, not the curve: both halves stay on the original polygon and meet at its
    // middle vertex (2, 0, 0). Subdividing the quadratic itself would make them meet at (1.5, 0.5,
    // 0).
    BGE_split_polygon(first, second, polygon, false, 3);
    const double want_first[] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    const double want_second[] = {2, 0, 0, 2, 1, 0, 2, 2, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(first[i], want_first[i]) << i;
        EXPECT_EQ(second[i], want_second[i]) << i;
    }

    // Two levels of halving make four polygons of three vertices with three values each, which is
    // exactly 36.
    auto* out = reinterpret_cast<BSPLINE_VERTICES_s*>(DS_alloc_node(BSPLINE_VERTICES_nt, 36, DS_temporary, nullptr));
    BGE_refine_polygon(out, polygon, false, 3, 2);
    // Four polygons, each ending where the next starts; the last ends at (2, 2, 0).
    for (int k = 0; k + 1 < 4; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out->vertices[k * 9 + 6 + c], out->vertices[(k + 1) * 9 + c]);
    EXPECT_EQ(out->vertices[33], 2.0);
    EXPECT_EQ(out->vertices[34], 2.0);
    EXPECT_EQ(out->vertices[9], 1.0) << "the second polygon starts at the first level's midpoint point (1, 0)";
    // Three levels need 8 x 9 = 72 values. The call must raise an error, whose text is then not
    // empty, instead of writing past the array.
    EXPECT_NE(raised_by([&] { BGE_refine_polygon(out, polygon, false, 3, 3); }), "")
        << "eight polygons do not fit 36 values";
    DS_free(out);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BgeBoxes, IntersectionSvecTakesThePairOfItsSurface)
{
    const vector origin{0, 0, 0};
    const vector z{0, 0, 1};
    PLANE_s* first = GDS_create_plane(origin, z, DS_temporary, null_vector);
    PLANE_s* second = GDS_create_plane(origin, {1, 0, 0}, DS_temporary, null_vector);
    PLANE_s* other = GDS_create_plane(origin, {0, 1, 0}, DS_temporary, null_vector);
    auto* curve = reinterpret_cast<INTERSECTION_s*>(DS_alloc_node(INTERSECTION_nt, 0, DS_temporary, nullptr));
    curve->surface[0] = reinterpret_cast<node*>(first);
    curve->surface[1] = reinterpret_cast<node*>(second);

    // The braces group the parameters by name, not by surface: u is {1, 2} and v is {3, 4}. The
    // first surface therefore has the pair (1, 3) and the second has (2, 4).
    intersection_point record{{reinterpret_cast<node*>(curve), {0, 5, 0}, 0.5}, {1, 2}, {3, 4}};
    // The surface already set here selects the pair; the null position and parameters are for the
    // call to fill.
    svec s{reinterpret_cast<node*>(second), null_vector, NULL_DOUBLE, NULL_DOUBLE};
    ASSERT_TRUE(QCU_intersection_svec(&record, &s));
    EXPECT_EQ(s.u, 2.0);
    EXPECT_EQ(s.v, 4.0);
    EXPECT_EQ(s.pvec.y, 5.0);

    svec unrelated{reinterpret_cast<node*>(other), null_vector, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_FALSE(QCU_intersection_svec(&record, &unrelated));
    // A refused query must leave the parameters null, so that a caller cannot take another
    // surface's pair for its own.
    EXPECT_EQ(unrelated.u, NULL_DOUBLE);

    intersection_point unknown_first = record;
    // Only u is cleared and v[0] is still 3, so half a pair must be refused as well.
    unknown_first.u[0] = NULL_DOUBLE;
    svec on_first{reinterpret_cast<node*>(first), null_vector, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_FALSE(QCU_intersection_svec(&unknown_first, &on_first)) << "the first pair is not known";

    intersection_point on_plane = record;
    on_plane.point.curve = reinterpret_cast<node*>(other);
    EXPECT_FALSE(QCU_intersection_svec(&on_plane, &s)) << "not an intersection curve";
}

// Boxes over every knot range hold the curve; on non-rational curves every
// first derivative lies in the cone and below the bound.
TEST_F(BcuBounds, BoxesConesAndBoundsHoldDenseSamples)
{
    for (const curve_case& c : curve_cases()) {
        NURBS_CURVE_s* curve = make(c);
        ASSERT_EQ(BGE_check_nurbs_curve(curve), BGE_nurbs_ok) << c.name;
        const int start = BGE_knot_index_from_start(c.degree + 1, curve->n_knots, curve->knot_mult->mult);
        const int end = BGE_knot_index_from_end(c.degree + 1, curve->n_knots, curve->knot_mult->mult);
        struct range {
            int first, last;
        };
        // A null first index asks for the whole valid range. The loops then add every pair of
        // knots in order within that range, so four valid knots would give six pairs besides the
        // whole.
        std::vector<range> ranges{{NULL_INT, 0}};
        for (int f = start; f < end; ++f)
            for (int l = f + 1; l <= end; ++l) ranges.push_back({f, l});
        for (const range& r : ranges) {
            const std::string what = std::string(c.name) + " range " + std::to_string(r.first) + "-" + std::to_string(r.last);
            box b{};
            ASSERT_EQ(BCU_box(&b, curve, r.first, r.last), 0) << what;
            direction_cone cone = null_direction_cone;
            // Starting below zero means an unwritten bound fails, since no length is as small as
            // -1.
            double bound = -1.0;
            ASSERT_EQ(BCU_bound_derivs(&cone, &bound, curve, 1, r.first, r.last), 0) << what;
            const double lo = r.first == NULL_INT ? range_low(curve) : curve->knots->knots[r.first];
            const double hi = r.first == NULL_INT ? range_high(curve) : curve->knots->knots[r.last];
            for (int k = 0; k <= 200; ++k) {
                const double t = lo + (hi - lo) * k / 200.0;
                vector out[2];
                // The last sample is taken from the left. Seen from the right, it would give the
                // derivative of the span after the range, which the cone and bound of this range
                // need not cover.
                ASSERT_EQ(BCU_de_boor_eval(out, curve, t, k < 200, 1), 0) << what;
                EXPECT_TRUE(box_holds(b, out[0])) << what << " t " << t;
                // The derivative of a rational curve also depends on the weights, so only the box
                // is checked for it.
                if (c.rational) continue;
                EXPECT_TRUE(cone_holds(cone, out[1])) << what << " t " << t;
                // The small factor allows for rounding where a derivative reaches the bound
                // exactly.
                EXPECT_LE(std::sqrt(dot(out[1], out[1])), bound * (1 + 1e-12)) << what << " t " << t;
            }
        }
        BGE_free_nurbs_curve(curve);
    }
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BcuBounds, WorkedCasesAndRefusals)
{
    // A straight cubic with evenly spaced vertices runs at constant speed 3.
    NURBS_CURVE_s* straight = bge_test_curve(3, 3, false, {{0, 1}, {4, 4}}, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
    direction_cone cone = null_direction_cone;
    double bound = 0.0;
    ASSERT_EQ(BCU_bound_derivs(&cone, &bound, straight, 1, NULL_INT, 0), 0);
    EXPECT_EQ(cone.cosine, 1.0);
    EXPECT_EQ(cone.axis.x, 1.0);
    // Each leg has length 1 over a knot width of 1, so the degree gives 3 x 1 / 1 = 3.
    EXPECT_DOUBLE_EQ(bound, 3.0);

    // Coincident vertices add nothing; the other legs give the bound.
    NURBS_CURVE_s* repeated = bge_test_curve(2, 3, false, {{0, 1, 2}, {3, 1, 3}}, {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 4, 0});
    // The cone still holds the x axis from the call before. A cosine of 1 about y afterwards shows
    // that the call starts its cone anew instead of extending the one passed in.
    ASSERT_EQ(BCU_bound_derivs(&cone, &bound, repeated, 1, NULL_INT, 0), 0);
    EXPECT_EQ(cone.axis.y, 1.0);
    EXPECT_EQ(cone.cosine, 1.0);
    // The first leg has length 0. The second spans knot width 2 and gives 2 x 2 / 2 = 2; the third
    // spans width 1 and gives 4, which is the largest.
    EXPECT_DOUBLE_EQ(bound, 2.0 * 2.0 / 1.0) << "legs of length 2 over knot width 1, times the degree";

    report_capture reports;
    box untouched = null_box;
    struct refusal {
        const char* name;
        int first, last;
    };
    // There are three distinct knots, so the usable indices are 0 to 2 and the last index must lie
    // above the first.
    const refusal refusals[] = {{"last index n_knots", 0, 3}, {"negative first", -1, 1}, {"last below first", 2, 1}};
    for (const refusal& r : refusals) {
        // Each row makes two calls, and clearing first keeps entries 0 and 1 as that row's own
        // reports.
        reports.clear();
        EXPECT_EQ(BCU_box(&untouched, repeated, r.first, r.last), 1) << r.name;
        EXPECT_EQ(BCU_bound_derivs(&cone, &bound, repeated, 1, r.first, r.last), 1) << r.name;
        ASSERT_EQ(reports.all().size(), 2u) << r.name;
        EXPECT_EQ(reports.all()[0].format, "Unsuitable knot indices - exiting");
        EXPECT_EQ(reports.all()[0].file, "BCU_BOX");
        EXPECT_EQ(reports.all()[1].file, "BCU_BOUND_DERIVS");
    }
    // All three refusals left the box null, so a caller that ignores the return value does not
    // find a half-made box.
    EXPECT_EQ(untouched.x.low, NULL_DOUBLE);

    reports.clear();
    double second = 0.0;
    // An order other than 1 is reported but not refused: the call answers 0 and still fills the
    // bound.
    EXPECT_EQ(BCU_bound_derivs(nullptr, &second, straight, 2, NULL_INT, 0), 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "As yet only implemented for 1st derivative.");
    EXPECT_DOUBLE_EQ(second, 3.0) << "the first-derivative bound all the same";
    reports.clear();
    // With neither a cone nor a bound to fill there is nothing to compute, and this is refused
    // with 1.
    EXPECT_EQ(BCU_bound_derivs(nullptr, nullptr, straight, 1, NULL_INT, 0), 1);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "No information requested.");

    // A last knot past the valid range of unclamped knots is refused rather
    // than walked off the end of the multiplicities.
    NURBS_CURVE_s* uniform = bge_test_curve(2, 3, false, {{0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 1}},
                                            {0, 0, 0, 1, 1, 0, 2, 0, 0});
    EXPECT_EQ(BCU_box(&untouched, uniform, 2, 5), 1);
    // Knots 2 and 3 are exactly the valid range, as three single knots counted from either end
    // stop there.
    EXPECT_EQ(BCU_box(&untouched, uniform, 2, 3), 0);
    BGE_free_nurbs_curve(uniform);

    // A Bezier chain of four values per vertex (non-rational) is boxed by its
    // vertices' first three values: a box, not the null box.
    NURBS_CURVE_s* wide = bge_test_curve(2, 4, false, {{0, 1, 2}, {3, 2, 3}},
                                         {0, 0, 0, 9, 1, 2, 0, 9, 2, 0, 1, 9, 3, -1, 0, 9, 4, 0, 0, 9});
    // The interior multiplicity 2 equals the degree, so the Bezier kind suits these knots.
    wide->knot_type = BGE_knots_bezier;
    box chain = null_box;
    ASSERT_EQ(BCU_box(&chain, wide, NULL_INT, 0), 0);
    ASSERT_NE(chain.x.low, NULL_DOUBLE);
    EXPECT_EQ(chain.x.low, 0.0);
    EXPECT_EQ(chain.x.high, 4.0);
    // The y limits -1 and 2 are vertex values, which shows a plain box. Leg midpoints would have
    // stopped at -0.5 and 1.
    EXPECT_EQ(chain.y.low, -1.0);
    EXPECT_EQ(chain.y.high, 2.0);
    EXPECT_EQ(chain.z.high, 1.0);
    BGE_free_nurbs_curve(wide);

    BGE_free_nurbs_curve(straight);
    BGE_free_nurbs_curve(repeated);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BsuBounds, BoxesConesAndBoundsHoldDenseSamples)
{
    for (const surface_case& c : surface_cases()) {
        NURBS_SURF_s* surf = make(c);
        ASSERT_EQ(BGE_check_nurbs_surf(surf), BGE_nurbs_ok) << c.name;
        struct ranges {
            int uf, ul, vf, vl;
        };
        // The whole surface comes first, marked by null first indices, followed by each cell
        // between neighbouring knots in u and v.
        std::vector<ranges> all{{NULL_INT, 0, NULL_INT, 0}};
        for (int uf = 0; uf + 1 < surf->n_u_knots; ++uf)
            for (int vf = 0; vf + 1 < surf->n_v_knots; ++vf) all.push_back({uf, uf + 1, vf, vf + 1});
        for (const ranges& r : all) {
            const std::string what = std::string(c.name) + " u " + std::to_string(r.uf) + " v " + std::to_string(r.vf);
            box b{};
            ASSERT_EQ(BSU_box(&b, surf, r.uf, r.ul, r.vf, r.vl), 0) << what;
            direction_cone cu = null_direction_cone;
            direction_cone cv = null_direction_cone;
            double bu = -1.0;
            double bv = -1.0;
            ASSERT_EQ(BSU_bound_derivs(&cu, &bu, surf, 1, 0, r.uf, r.ul, r.vf, r.vl), 0) << what;
            ASSERT_EQ(BSU_bound_derivs(&cv, &bv, surf, 0, 1, r.uf, r.ul, r.vf, r.vl), 0) << what;
            const bool whole = r.uf == NULL_INT;
            const double* uk = surf->u_knots->knots;
            const double* vk = surf->v_knots->knots;
            // The first and last stored knots are taken as the ends of the range. That holds for
            // clamped knots, so the surface cases need clamped ends in both directions.
            const double u0 = whole ? uk[0] : uk[r.uf];
            const double u1 = whole ? uk[surf->n_u_knots - 1] : uk[r.ul];
            const double v0 = whole ? vk[0] : vk[r.vf];
            const double v1 = whole ? vk[surf->n_v_knots - 1] : vk[r.vl];
            for (int i = 0; i <= 24; ++i)
                for (int j = 0; j <= 24; ++j) {
                    const double u = u0 + (u1 - u0) * i / 24.0;
                    const double v = v0 + (v1 - v0) * j / 24.0;
                    // The room is for four vectors of three values: the point, the u derivative,
                    // the v derivative and one more that is not read here.
                    double out[12];
                    // The last sample in each direction is evaluated from the left, which keeps
                    // its derivatives within the cell being tested.
                    BSU_lee_pt_and_deriv(out, surf, u, v, 1, 1, false, i < 24, j < 24);
                    const vector p{out[0], out[1], out[2]};
                    const vector du{out[3], out[4], out[5]};
                    const vector dv{out[6], out[7], out[8]};
                    EXPECT_TRUE(box_holds(b, p)) << what << " at " << u << ", " << v;
                    if (c.rational) continue;
                    EXPECT_TRUE(cone_holds(cu, du)) << what << " at " << u << ", " << v;
                    EXPECT_TRUE(cone_holds(cv, dv)) << what << " at " << u << ", " << v;
                    EXPECT_LE(std::sqrt(dot(du, du)), bu * (1 + 1e-12)) << what;
                    EXPECT_LE(std::sqrt(dot(dv, dv)), bv * (1 + 1e-12)) << what;
                }
        }
        BGE_free_nurbs_surf(surf);
    }
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BsuBounds, WorkedCasesAndRefusals)
{
    // The bilinear surface of rows (0,0,0), (0,1,0) and (2,0,0), (2,1,0).
    NURBS_SURF_s* bilinear =
        bge_test_surf(1, 1, 3, false, {{0, 1}, {2, 2}}, {{0, 1}, {2, 2}}, {0, 0, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0});
    direction_cone cone = null_direction_cone;
    double bound = 0.0;
    ASSERT_EQ(BSU_bound_derivs(&cone, &bound, bilinear, 1, 0, NULL_INT, 0, NULL_INT, 0), 0);
    // The vertices run through v first, so the u differences are (2, 0, 0) for both columns. With
    // degree 1 and knot width 1 the bound is that length, 2.
    EXPECT_EQ(bound, 2.0);
    EXPECT_EQ(cone.axis.x, 1.0);
    EXPECT_EQ(cone.axis.y, 0.0);
    EXPECT_EQ(cone.cosine, 1.0);

    report_capture reports;
    ASSERT_EQ(BSU_bound_derivs(nullptr, &bound, bilinear, 0, 0, NULL_INT, 0, NULL_INT, 0), 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "As yet only implemented for 1st derivative.");
    // The v differences are (0, 1, 0), of length 1, which tells this result apart from the u bound
    // of 2.
    EXPECT_EQ(bound, 1.0) << "equal orders bound the v derivative";

    // u differences in opposite directions: every direction.
    NURBS_SURF_s* folded = bge_test_surf(1, 1, 3, false, {{0, 1, 2}, {2, 1, 2}}, {{0, 1}, {2, 2}},
                                         {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0});
    // The x values of the three rows are 0, 1, 0, so the differences point along +x and then -x,
    // and a cone of every direction is the only one that holds both. The null bound shows that a
    // cone can be asked for alone.
    ASSERT_EQ(BSU_bound_derivs(&cone, nullptr, folded, 1, 0, NULL_INT, 0, NULL_INT, 0), 0);
    EXPECT_EQ(cone.cosine, -1.0);

    // A collapsed first row adds nothing in v.
    NURBS_SURF_s* collapsed = bge_test_surf(1, 1, 3, false, {{0, 1}, {2, 2}}, {{0, 1}, {2, 2}},
                                            {0, 0, 0, 0, 0, 0, 2, 0, 0, 2, 3, 0});
    cone = null_direction_cone;
    ASSERT_EQ(BSU_bound_derivs(&cone, &bound, collapsed, 0, 1, NULL_INT, 0, NULL_INT, 0), 0);
    // The first row's difference is zero and has no direction, so only (0, 3, 0) of the second row
    // counts. It gives length 3 and a cone of zero width about y.
    EXPECT_EQ(bound, 3.0);
    EXPECT_EQ(cone.axis.y, 1.0);
    EXPECT_EQ(cone.cosine, 1.0);

    // Unsuitable ranges are refused with the direction's message; a whole
    // direction ignores its last index.
    reports.clear();
    box b = null_box;
    // Each direction has two knots, so the indices are 0 and 1. The three calls start past the end
    // in u, end past the end in v, and put the last index below the first.
    EXPECT_EQ(BSU_box(&b, bilinear, 2, 1, NULL_INT, 0), 1);
    EXPECT_EQ(BSU_box(&b, bilinear, NULL_INT, 0, 0, 2), 1);
    EXPECT_EQ(BSU_bound_derivs(&cone, nullptr, bilinear, 1, 0, 1, 0, NULL_INT, 0), 1);
    ASSERT_EQ(reports.all().size(), 3u);
    EXPECT_EQ(reports.all()[0].format, "Unsuitable u knot indices - exiting");
    EXPECT_EQ(reports.all()[1].format, "Unsuitable v knot indices - exiting");
    EXPECT_EQ(reports.all()[2].file, "BSU_BOUND_DERIVS");
    EXPECT_EQ(b.x.low, NULL_DOUBLE);
    // With null first indices, the unusable 99 and -5 must not cause a refusal.
    EXPECT_EQ(BSU_box(&b, bilinear, NULL_INT, 99, NULL_INT, -5), 0);

    // A rational surface is boxed by its Cartesian points.
    NURBS_SURF_s* heavy = bge_test_surf(1, 1, 4, true, {{0, 1}, {2, 2}}, {{0, 1}, {2, 2}},
                                        {0, 0, 0, 1, 0, 10, 0, 10, 10, 0, 0, 10, 1, 1, 0, 1});
    ASSERT_EQ(BSU_box(&b, heavy, NULL_INT, 0, NULL_INT, 0), 0);
    expect_box(b, {0, 1}, {0, 1}, {0, 0}, "weights far from 1");

    for (NURBS_SURF_s* s : {bilinear, folded, collapsed, heavy}) BGE_free_nurbs_surf(s);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BsuBounds, TriangleBoxesAndSpheres)
{
    const vector points[] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {1, 1, 1}};
    const double u[] = {0.5, 0.2, 0.9, 0.3};
    const double v[] = {1.0, 2.0, 1.5, 0.0};
    const BSU_point_set set{points, u, v};
    // The triangle refers to the point set by index. Point 3 is not among its corners, so its v of
    // 0.0 must not lower the v interval below 1.0.
    BSU_triangle t{{0, 1, 2}, null_vector, NULL_DOUBLE};
    interval ui{};
    interval vi{};
    BSU_triangle_uvbox(&ui, &vi, &t, &set);
    EXPECT_EQ(ui.low, 0.2);
    EXPECT_EQ(ui.high, 0.9);
    EXPECT_EQ(vi.low, 1.0);
    EXPECT_EQ(vi.high, 2.0);
    BSU_triangle_bound(&t, &set);
    EXPECT_DOUBLE_EQ(t.centre.x, 1.0);
    EXPECT_DOUBLE_EQ(t.centre.y, 1.0);
    // The centre is the centroid (1, 1, 0). The corners (3, 0, 0) and (0, 3, 0) are the farthest
    // from it, at a distance of the square root of 4 + 1, and the radius must reach them.
    EXPECT_DOUBLE_EQ(t.radius, std::sqrt(5.0));

    // Three equal corners are accepted: the centroid is the point itself, and the radius is
    // exactly 0 instead of the null value it started with.
    BSU_triangle same{{3, 3, 3}, null_vector, NULL_DOUBLE};
    BSU_triangle_bound(&same, &set);
    EXPECT_EQ(same.radius, 0.0);
}
