// Composite curves and surfaces: completing the Bezier and B-spline forms
// from each other, flattening subdivided forms, conversion to B-curves and
// B-surfaces, the composite parameter maps, the uniform-knot test, damaged
// counts, and older-interface spline data.
#include "kernel/construct/bsu.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/ds.h"
#include "kernel/facet/ren.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"
#include "kernel/transfer/mod.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/bge_reference.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using CompositeForms = Evaluation;

// The pointer's type is not checked, so a pointer to something other than a node compiles just as
// well.
node* as_node(void* p) { return static_cast<node*>(p); }

// The class and code of the failure fn raised; {0, 0} for none.
template <class Fn>
std::pair<int, int> failure_of(Fn&& fn)
{
    // Both handlers must give the same type, so each builds the same pair: ERR_protect returns the
    // first one's value when fn completes and the second one's when fn raises.
    return ERR_protect(
        [&] {
            // What fn returns is dropped. A call that refuses by returning false or a null node
            // therefore still gives {0, 0}, and a test that cares about such a result has to
            // capture it inside fn.
            fn();
            return std::pair<int, int>{0, 0};
        },
        [](const ERR_record& r) { return std::pair<int, int>{r.error_class, r.code}; });
}

// The point of a Bezier polygon (order points of dim values, weights
// divided out for dim 4) at s by de Casteljau.
vector bezier_point(const double* points, int order, int dim, double s)
{
    // Works on a copy, because each round overwrites the points it has just blended.
    std::vector<double> p(points, points + order * dim);
    // Each round leaves one point fewer, and after order - 1 rounds the answer is the first point
    // of p. For x values 0, 1, 2, 3 at s = 0.5 the rounds give 0.5, 1.5, 2.5, then 1, 2, then 1.5.
    // Running i upwards matters: point i needs point i + 1 as the previous round left it.
    for (int r = 1; r < order; ++r)
        for (int i = 0; i < order - r; ++i)
            for (int d = 0; d < dim; ++d)
                p[i * dim + d] = (1 - s) * p[i * dim + d] + s * p[(i + 1) * dim + d];
    // The weight is divided out after the blending, not before it. Blending points already divided
    // would give a different, non-rational curve.
    const double w = dim == 4 ? p[3] : 1.0;
    return vector{p[0] / w, p[1] / w, p[2] / w};
}

// The point of a clamped non-rational B-spline at t by de Boor.
vector bspline_point(const std::vector<double>& knots, const std::vector<double>& vertices, int order, double t)
{
    // The reference evaluator is kept apart from the kernel's own evaluation, so agreement with it
    // is not the kernel agreeing with itself.
    return bge_reference::de_boor_point(knots, vertices, order, t);
}

// Gives the control points of segment i as a pointer into the composite, valid while its Bezier
// form lives. The cast holds for a basic segment alone. A subdivided segment has to be flattened
// first, as the test of subdivided curves does with CNS_flat_cpc_copy.
const double* segment_vertices(const CPC_s* cpc, int i)
{
    return reinterpret_cast<const BASIC_SEGMENT_s*>(cpc->bezier->segment[i])->bezier_vertices;
}

// The braces hold two pointers, which do not convert to double, so this picks the vector's range
// constructor and copies the knots rather than making a list of two values.
std::vector<double> knots_of(const KNOT_VECTOR_s* kv) { return {kv->knots, kv->knots + kv->knot_count}; }

// The length counts vertex_dimension values per vertex, so weights would be included for a
// rational curve.
std::vector<double> vertices_of(const BSPLINE_CURVE_s* b)
{
    return {b->bspline_vertices->vertices, b->bspline_vertices->vertices + b->vertex_count * b->vertex_dimension};
}

// The C2 cubic over 0, 0, 0, 0, 1, 2, 3, 3, 3, 3 with six vertices.
const std::vector<double> c2_knots{0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
// Six vertices and order 4 need 6 + 4 = 10 knots. The knots leave three spans of unit length, so
// within span s the Bezier parameter is simply t - s.
const std::vector<double> c2_vertices{0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 0, 0, 4, 2, -1, 5, 0, 0};

// Makes a composite curve with its B-spline form alone, so that the Bezier form has to come from
// the code under test. The vertices must be three values each, and the knots must agree with their
// count and the order.
CPC_s* cpc_of_bspline(const std::vector<double>& knots, const std::vector<double>& vertices, int order,
                      bool periodic = false)
{
    // 18 values give 6 vertices; a trailing partial vertex would be dropped by the integer
    // division.
    const int count = static_cast<int>(vertices.size()) / 3;
    BSPLINE_CURVE_s* b =
        GDS_create_bspline_curve(3, order, count, vertices.data(), knots.data(), periodic, DS_temporary);
    return GDS_create_cpc(nullptr, b, DS_temporary);
}

// Makes a composite curve with its Bezier form alone. Each inner vector must hold order x 3
// values: only the order is handed on, not the length. The check character is stored in the Bezier
// form and later decides the self_int value of a converted curve.
CPC_s* cpc_of_segments(const std::vector<std::vector<double>>& segments, int order, char check = 'U')
{
    std::vector<node*> nodes;
    for (const auto& s : segments)
        nodes.push_back(as_node(GDS_create_basic_segment(3, order, s.data(), DS_temporary)));
    BEZIER_CURVE_s* bezier = GDS_create_bezier_curve(3, static_cast<int>(nodes.size()), static_cast<short>(order),
                                                     nodes.data(), check, DS_temporary);
    return GDS_create_cpc(bezier, nullptr, DS_temporary);
}

// Runs from (0, 0, 0) to (3, 0, 0). The tests that need a second segment start it at (3, 0, 0),
// which makes the chain continuous, though with a corner at the joint.
const std::vector<double> cubic{0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 0, 0};

// Goes from Bezier to B-spline and back with a single segment. Both forms then have the same four
// control points, so the values can be compared exactly rather than within a tolerance.
TEST_F(CompositeForms, OneSegmentCubicGetsBezierKnotsAndItsOwnVertices)
{
    CPC_s* cpc = cpc_of_segments({cubic}, 4);
    ASSERT_TRUE(SPL_complete_cpc(cpc));
    ASSERT_NE(cpc->bspline, nullptr);
    EXPECT_EQ(knots_of(cpc->bspline->knot_vector), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_FALSE(cpc->bspline->knot_vector->periodic);
    EXPECT_EQ(vertices_of(cpc->bspline), cubic);
    EXPECT_TRUE(SPL_complete_cpc(cpc)) << "both forms: left alone, still true";

    // With the Bezier form discarded, the B-spline form is the one source left, so the segment
    // compared below has been rebuilt from it and is not the one put in.
    CNS_cpc_discard_bezier(cpc);
    EXPECT_EQ(cpc->bezier, nullptr);
    SPL_cpc_ensure_bezier(cpc);
    ASSERT_NE(cpc->bezier, nullptr);
    ASSERT_EQ(cpc->bezier->segment_count, 1);
    EXPECT_EQ(std::vector<double>(segment_vertices(cpc, 0), segment_vertices(cpc, 0) + 12), cubic)
        << "a clamped Bezier span needs no knots inserted";
}

// Checks the split against the reference evaluator on the original knots, then feeds the three
// segments back without those knots to see the same vertices return.
TEST_F(CompositeForms, ThreeSpanCubicSplitsIntoBezierSegmentsAndBack)
{
    CPC_s* cpc = cpc_of_bspline(c2_knots, c2_vertices, 4);
    ASSERT_TRUE(SPL_complete_cpc(cpc));
    const BEZIER_CURVE_s* bezier = cpc->bezier;
    ASSERT_NE(bezier, nullptr);
    ASSERT_EQ(bezier->segment_count, 3);
    EXPECT_EQ(bezier->order, 4);
    EXPECT_EQ(bezier->check, 'U');
    // 200 samples from 0 to 3 with both ends included.
    for (int i = 0; i < 200; ++i) {
        const double t = 3.0 * i / 199.0;
        // The clamp matters at the very end: t = 3 would name a segment 3 that does not exist, and
        // instead becomes segment 2 at local parameter 1.
        const int s = std::min(2, static_cast<int>(t));
        const vector want = bspline_point(c2_knots, c2_vertices, 4, t);
        EXPECT_LT(gap(bezier_point(segment_vertices(cpc, s), 4, 3, t - s), want), 1e-12) << "t " << t;
    }

    // The Bezier form alone rebuilds the B-spline form on [0, 1].
    std::vector<std::vector<double>> segments;
    // 12 values are the four points of a cubic segment in three dimensions.
    for (int i = 0; i < 3; ++i) segments.emplace_back(segment_vertices(cpc, i), segment_vertices(cpc, i) + 12);
    CPC_s* rebuilt = cpc_of_segments(segments, 4);
    ASSERT_TRUE(SPL_complete_cpc(rebuilt));
    const std::vector<double> knots = knots_of(rebuilt->bspline->knot_vector);
    // Each interior knot occurs once. Joining three cubics with nothing more than continuity would
    // take 14 knots and 10 vertices, so getting 10 and 6 shows that the completion found the
    // curve's smoothness and removed the surplus knots. The range is [0, 1], not [0, 3], since the
    // segments do not record the old knots.
    const std::vector<double> want{0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1};
    ASSERT_EQ(knots.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(knots[i], want[i], 1e-12) << "knot " << i;
    const std::vector<double> vertices = vertices_of(rebuilt->bspline);
    // The sizes are asserted before the loop, which would otherwise read past the shorter vector.
    ASSERT_EQ(vertices.size(), c2_vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) EXPECT_NEAR(vertices[i], c2_vertices[i], 1e-12) << i;
}

// Builds the same two-segment curve twice, once with its second segment as a tree of three leaves
// and once whole, and expects the same B-spline form from both. The tree must survive the
// conversion, as the flattening and single-segment calls further down still use it.
TEST_F(CompositeForms, SubdividedCurveConvertsAsTheWholeOne)
{
    // Segment 1 split at 0.5, its low half again at 0.25.
    const std::vector<double> second{3, 0, 0, 4, -2, 0, 5, 1, 1, 6, 0, 0};
    // Each array holds one cubic segment, 4 points x 3 values.
    double low[12], high[12], lowest[12], next[12];
    REN_bezier_split(low, high, second.data(), 3, 4, 0.5);
    // The split value here is relative to the low half: 0.5 of [0, 0.5] is 0.25 of the whole
    // segment.
    REN_bezier_split(lowest, next, low, 3, 4, 0.5);
    // The tree stores the split on the whole segment's parameter, so it takes 0.25 here although
    // the split call just above took 0.5.
    node* inner = as_node(GDS_create_super_segment(as_node(GDS_create_basic_segment(3, 4, lowest, DS_temporary)),
                                                   as_node(GDS_create_basic_segment(3, 4, next, DS_temporary)), 0.25,
                                                   DS_temporary));
    node* tree = as_node(
        GDS_create_super_segment(inner, as_node(GDS_create_basic_segment(3, 4, high, DS_temporary)), 0.5, DS_temporary));
    node* segments[2] = {as_node(GDS_create_basic_segment(3, 4, cubic.data(), DS_temporary)), tree};
    // The check is 'V' so that the two results further down can be told apart: a flattened tree
    // comes out as 'U', a basic segment keeps the 'V'.
    CPC_s* subdivided = GDS_create_cpc(GDS_create_bezier_curve(3, 2, 4, segments, 'V', DS_temporary), nullptr,
                                       DS_temporary);
    CPC_s* whole = cpc_of_segments({cubic, second}, 4);

    ASSERT_TRUE(SPL_complete_cpc(subdivided));
    ASSERT_TRUE(SPL_complete_cpc(whole));
    // The knots follow from the two top-level segments and must match exactly. The vertices are
    // given a tolerance because putting the split pieces back together involves rounding.
    EXPECT_EQ(knots_of(subdivided->bspline->knot_vector), knots_of(whole->bspline->knot_vector));
    const std::vector<double> a = vertices_of(subdivided->bspline);
    const std::vector<double> b = vertices_of(whole->bspline);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << i;
    EXPECT_EQ(DS_node_type(subdivided->bezier->segment[1]), SUPER_SEGMENT_nt) << "the CPC's own tree is kept";

    // Flattening happens in the copy; subdivided keeps its tree and its 'V'.
    CPC_s* flat = CNS_flat_cpc_copy(subdivided, DS_temporary);
    EXPECT_EQ(DS_node_type(flat->bezier->segment[1]), BASIC_SEGMENT_nt);
    EXPECT_EQ(flat->bezier->check, 'U');
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(segment_vertices(flat, 1)[i], second[i], 1e-12);
    // The composite it was copied from is used again straight after this, so the copy must not
    // share segments with it.
    GDS_delete_node(as_node(flat));

    // Index 1 is the tree and index 0, taken below, the basic segment, so both ways of extracting
    // a segment are exercised.
    CPC_s* single = CNS_cpc_single_segment(subdivided, 1, DS_temporary);
    EXPECT_EQ(single->bezier->segment_count, 1);
    EXPECT_EQ(single->bezier->check, 'U') << "a tree flattened is unchecked";
    EXPECT_EQ(single->bspline, nullptr);
    CPC_s* basic = CNS_cpc_single_segment(subdivided, 0, DS_temporary);
    EXPECT_EQ(basic->bezier->check, 'V') << "a basic segment keeps the check";
}

// These inputs are refused by a return value, false or a null node, and not by a raised failure.
// Damaged data is the other case, tested separately through failure_of.
TEST_F(CompositeForms, CompletionRefusesWhatItCannotBuild)
{
    // With neither form there is nothing to build the other from.
    CPC_s* neither = GDS_create_cpc(nullptr, nullptr, DS_temporary);
    EXPECT_FALSE(SPL_complete_cpc(neither));
    EXPECT_EQ(SPL_convert_to_b_curve(as_node(neither)), nullptr) << "\"Failed to convert cpc\"";
    CPS_s* no_forms = GDS_create_cps(nullptr, nullptr, '+', DS_temporary);
    EXPECT_FALSE(SPL_complete_cps(no_forms));
    EXPECT_EQ(SPL_convert_to_b_surface(as_node(no_forms)), nullptr);

    const std::vector<double> point{1, 2, 3};
    // Order 1 means one control point per segment, three values each, so there is no chord and no
    // span to give knots to.
    CPC_s* order_one = cpc_of_segments({point, point}, 1);
    EXPECT_FALSE(SPL_complete_cpc(order_one)) << "order 1";

    // A leaf interval of zero width cannot be flattened.
    node* tree = as_node(GDS_create_super_segment(as_node(GDS_create_basic_segment(3, 4, cubic.data(), DS_temporary)),
                                                  as_node(GDS_create_basic_segment(3, 4, cubic.data(), DS_temporary)),
                                                  0.0, DS_temporary));
    // Splitting at 0.0 gives the first leaf the interval [0, 0]. Recovering the whole segment from
    // a leaf means stretching the leaf's interval to [0, 1], which has no meaning for zero width.
    node* segments[2] = {as_node(GDS_create_basic_segment(3, 4, cubic.data(), DS_temporary)), tree};
    CPC_s* zero_leaf = GDS_create_cpc(GDS_create_bezier_curve(3, 2, 4, segments, 'U', DS_temporary), nullptr,
                                      DS_temporary);
    EXPECT_FALSE(SPL_complete_cpc(zero_leaf));
    // A refusal must leave no half-made B-spline form behind.
    EXPECT_EQ(zero_leaf->bspline, nullptr);
}

// A 2 x 2 bicubic B-spline form: knots 0, 0, 0, 0, 1, 2, 2, 2, 2 both ways,
// 5 x 5 vertices, vertex (i, j) at j x 5 + i.
std::vector<double> bicubic_vertices()
{
    // Builds 75 values with i running fastest. The height is not symmetric in i and j, so
    // exchanging the u and v directions anywhere in a conversion shows up as a wrong point.
    std::vector<double> v;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            v.push_back(i);
            v.push_back(j);
            v.push_back(std::sin(i + 2.0 * j) + 0.1 * i * j);
        }
    return v;
}

// A temporary composite of the given sense over the bicubic B-spline form
// with these knots (both ways) and 5 x 5 vertices, its Bezier form not made.
CPS_s* bicubic_cps(const std::vector<double>& knots, const std::vector<double>& vertices, char sense)
{
    // One knot vector serves both directions: 5 vertices and order 4 need 9 knots each way.
    return GDS_create_cps(
        nullptr,
        GDS_create_bspline_surf(3, 5, 5, 4, 4, vertices.data(), knots.data(), false, knots.data(), false, DS_temporary),
        sense, DS_temporary);
}

// Evaluates the tensor product in two stages: each of the five rows is evaluated at u, and the
// five points that result are the vertices of a curve in v. The 5 x 5 vertices and order 4 are
// fixed here, so this serves surfaces of the bicubic_cps layout alone.
vector bspline_surface_point(const std::vector<double>& knots, const std::vector<double>& vertices, double u,
                             double v)
{
    std::vector<double> column;
    for (int j = 0; j < 5; ++j) {
        // A row is 5 vertices x 3 values, hence the step of 15.
        const std::vector<double> row(vertices.begin() + j * 15, vertices.begin() + j * 15 + 15);
        const vector p = bspline_point(knots, row, 4, u);
        column.insert(column.end(), {p.x, p.y, p.z});
    }
    return bspline_point(knots, column, 4, v);
}

// The Bezier counterpart of bspline_surface_point, with u and v local to the patch in [0, 1]. The
// patch must be a basic one with three values per point.
vector patch_point(const BASIC_PATCH_s* patch, int u_order, int v_order, double u, double v)
{
    std::vector<double> column;
    for (int k = 0; k < v_order; ++k) {
        const vector p = bezier_point(patch->bezier_vertices + k * u_order * 3, u_order, 3, u);
        column.insert(column.end(), {p.x, p.y, p.z});
    }
    return bezier_point(column.data(), v_order, 3, v);
}

// Completes the surface from its B-spline form, compares the patches with the reference, then
// removes the B-spline form from a copy and completes it in the other direction.
TEST_F(CompositeForms, BicubicSurfaceRoundTripsThroughItsPatches)
{
    const std::vector<double> knots{0, 0, 0, 0, 1, 2, 2, 2, 2};
    const std::vector<double> vertices = bicubic_vertices();
    CPS_s* cps = bicubic_cps(knots, vertices, '+');
    ASSERT_TRUE(SPL_complete_cps(cps));
    const BEZIER_SURF_s* bezier = cps->bezier;
    ASSERT_NE(bezier, nullptr);
    ASSERT_EQ(bezier->col_count, 2);
    ASSERT_EQ(bezier->row_count, 2);
    ASSERT_NE(bezier->unsanitised, nullptr);
    // Compares node addresses: the grid and the unsanitised list must not share patches, so that
    // changing one leaves the other as it was.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(as_node(bezier->patch[i]), as_node(bezier->unsanitised->bad_patch[i])) << "patches are copies";
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const double u = 2.0 * i / 9.0, v = 2.0 * j / 9.0;
            // The clamp puts the far edges into the last column and row: u = 2 becomes column 1 at
            // local parameter 1.
            const int c = std::min(1, static_cast<int>(u)), r = std::min(1, static_cast<int>(v));
            // Patches lie row by row with two to a row. For u = 2, v = 0 this is patch[0 x 2 + 1].
            const auto* patch = reinterpret_cast<const BASIC_PATCH_s*>(bezier->patch[r * 2 + c]);
            EXPECT_LT(gap(patch_point(patch, 4, 4, u - c, v - r), bspline_surface_point(knots, vertices, u, v)), 1e-12)
                << u << ", " << v;
        }

    // The Bezier form alone gives the B-spline form back on [0, 1].
    CPS_s* copy = reinterpret_cast<CPS_s*>(GDS_plagiarize(as_node(cps), DS_temporary));
    // Until the B-spline form is gone the completion has nothing to do, and the checks below would
    // compare the original with itself.
    GDS_replace_bspline_surf(copy, nullptr);
    ASSERT_TRUE(SPL_complete_cps(copy));
    const BSPLINE_SURF_s* rebuilt = copy->bspline;
    // Five vertices each way, where merely joining two cubic spans would give seven: the surplus
    // knots at the joint have been removed.
    ASSERT_EQ(rebuilt->col_count, 5);
    ASSERT_EQ(rebuilt->row_count, 5);
    for (const KNOT_VECTOR_s* kv : {rebuilt->row_knots, rebuilt->col_knots}) {
        // The range shrinks from [0, 2] to [0, 1], so the interior knot 1 becomes 0.5.
        const std::vector<double> want{0, 0, 0, 0, 0.5, 1, 1, 1, 1};
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(kv->knots[i], want[i], 1e-12);
    }
    // Scaling the knots linearly leaves the vertices in place, so the original values are expected
    // although the knots differ.
    for (std::size_t i = 0; i < vertices.size(); ++i)
        EXPECT_NEAR(rebuilt->bspline_vertices->vertices[i], vertices[i], 1e-12) << i;
}

// Cuts one patch in both directions and checks two ways of getting it back:
// SPL_cps_ensure_patch_grid, which adds whole patches beside the tree, and
// BSU_convert_cps_patches, which replaces the tree.
TEST_F(CompositeForms, SubdividedPatchesFlattenToTheWholePatch)
{
    // A bicubic patch split in u at 0.5, its low half split in v at 0.25.
    std::vector<double> whole;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i) whole.insert(whole.end(), {double(i), double(k), std::cos(i * 0.7 + k)});
    // One row in u is 4 points x 3 values.
    const int row = 12;
    std::vector<double> low(48), high(48), low_v(48), high_v(48);
    // Splitting in u treats each of the four rows as a separate cubic curve in three dimensions.
    for (int k = 0; k < 4; ++k)
        REN_bezier_split(low.data() + k * row, high.data() + k * row, whole.data() + k * row, 3, 4, 0.5);
    // Splitting in v takes a whole row as a single point of 12 dimensions. The four rows are then
    // the four control points of one cubic, and a single call cuts all the columns at once.
    REN_bezier_split(low_v.data(), high_v.data(), low.data(), row, 4, 0.25);
    // The cut in u left the v range untouched, so 0.25 is the value on the whole patch as well as
    // on the low half.
    node* inner = as_node(GDS_create_super_patch(as_node(GDS_create_basic_patch(3, 4, 4, low_v.data(), DS_temporary)),
                                                 as_node(GDS_create_basic_patch(3, 4, 4, high_v.data(), DS_temporary)),
                                                 0.25, 'V', DS_temporary));
    node* tree = as_node(GDS_create_super_patch(inner, as_node(GDS_create_basic_patch(3, 4, 4, high.data(), DS_temporary)),
                                                0.5, 'U', DS_temporary));
    CPS_s* cps = GDS_create_cps(GDS_create_bezier_surf(3, 1, 1, 4, 4, &tree, nullptr, 'V', DS_temporary), nullptr, '+',
                                DS_temporary);

    SPL_cps_ensure_patch_grid(cps);
    ASSERT_NE(cps->bezier->unsanitised, nullptr);
    EXPECT_EQ(DS_node_type(cps->bezier->patch[0]), SUPER_PATCH_nt) << "the tree stays";
    // The list holds the flattened patch, 16 points x 3 values, which must equal the patch before
    // either cut.
    const double* list = cps->bezier->unsanitised->bad_patch[0]->bezier_vertices;
    for (int i = 0; i < 48; ++i) EXPECT_NEAR(list[i], whole[i], 1e-12) << i;

    CPS_s* single = CNS_cps_single_patch(cps, 0, 0, DS_temporary);
    EXPECT_EQ(single->bezier->check, 'U');
    EXPECT_EQ(single->sense, '+');

    // After this call the grid itself holds a basic patch. The checks on the tree therefore have
    // to come before it.
    BSU_convert_cps_patches(cps);
    ASSERT_EQ(DS_node_type(cps->bezier->patch[0]), BASIC_PATCH_nt);
    EXPECT_EQ(cps->bezier->check, 'U');
    ASSERT_NE(cps->bezier->unsanitised, nullptr) << "the list of whole patches is kept";
    // The cast depends on the assertion just above: a SUPER_PATCH node has no control points to
    // read here.
    const double* flat = reinterpret_cast<BASIC_PATCH_s*>(cps->bezier->patch[0])->bezier_vertices;
    for (int i = 0; i < 48; ++i) EXPECT_NEAR(flat[i], whole[i], 1e-12) << i;
}

// Samples both forms over the whole range, going from composite to B-spline parameters through the
// map functions. The minus sense is carried over to the result but does not reverse the parameter:
// the points are compared at the same value on both sides.
TEST_F(CompositeForms, ConvertedCurvesAndSurfacesAgreeWithTheirBezierForms)
{
    for (const char check : {'V', 'U'}) {
        std::vector<double> second{3, 0, 0, 4, -2, 0, 5, 1, 1, 6, 0, 0};
        CPC_s* cpc = cpc_of_segments({cubic, second}, 4, check);
        // Set by hand, as cpc_of_segments takes no sense. A value other than '+' shows that the
        // conversion copies the sense rather than filling in a default.
        cpc->sense = '-';
        // The composite is not completed beforehand, so the conversion has to make the B-spline
        // form by itself.
        node* curve = SPL_convert_to_b_curve(as_node(cpc));
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(DS_node_type(curve), B_CURVE_nt);
        auto* b = reinterpret_cast<B_CURVE_s*>(curve);
        EXPECT_EQ(b->sense, '-');
        // The expected self_int follows the check of the Bezier form: 4 for 'V', 1 for 'U'.
        EXPECT_EQ(static_cast<int>(b->data->self_int), check == 'V' ? 4 : 1);
        for (int i = 0; i <= 100; ++i) {
            // t is a composite parameter: segment s covers [s, s + 1], so two segments cover [0,
            // 2].
            const double t = 2.0 * i / 100.0;
            const int s = std::min(1, static_cast<int>(t));
            cvec on{};
            ASSERT_EQ(QCU_cvec_at_parm(&on, nullptr, 0, SPL_cpc_parm_to_bspline(t, cpc), curve), 0);
            EXPECT_LT(gap(on.pvec, bezier_point(segment_vertices(cpc, s), 4, 3, t - s)), 1e-12) << t;
        }
    }

    const std::vector<double> knots{0, 0, 0, 0, 1, 2, 2, 2, 2};
    const std::vector<double> vertices = bicubic_vertices();
    CPS_s* cps = bicubic_cps(knots, vertices, '-');
    ASSERT_TRUE(SPL_complete_cps(cps));
    node* surface = SPL_convert_to_b_surface(as_node(cps));
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(DS_node_type(surface), B_SURFACE_nt);
    EXPECT_EQ(reinterpret_cast<B_SURFACE_s*>(surface)->sense, '-');
    EXPECT_EQ(static_cast<int>(reinterpret_cast<B_SURFACE_s*>(surface)->data->self_int), 1);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            // The distinct knots are 0, 1, 2, so composite and B-spline parameters have the same
            // values, and u and v can go to the reference unmapped.
            const double u = 2.0 * i / 9.0, v = 2.0 * j / 9.0;
            svec point{};
            ASSERT_EQ(QSU_svec_at_parms(&point, nullptr, 0, 0, SPL_cps_u_parm_to_bspline(u, cps),
                                        SPL_cps_v_parm_to_bspline(v, cps), surface, false, false),
                      0);
            EXPECT_LT(gap(point.pvec, bspline_surface_point(knots, vertices, u, v)), 1e-12) << u << ", " << v;
        }
}

// Converts one segment or one patch of a composite. The parameter range of the piece depends on
// the form the composite was given: [0, 1] for Bezier segments alone, the piece's own knot span
// when there is a B-spline form.
TEST_F(CompositeForms, SingleSegmentsAndPatchesGiveOneSpanPieces)
{
    std::vector<double> second{3, 0, 0, 4, -2, 0, 5, 1, 1, 6, 0, 0};
    CPC_s* cpc = cpc_of_segments({cubic, second}, 4);
    // The index counts from 0, so 1 is the second segment.
    node* para = as_node(GDS_create_paracurve(cpc, 1, DS_temporary));
    auto* piece = reinterpret_cast<B_CURVE_s*>(SPL_convert_to_b_curve(para));
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(QCU_b_curve_start_parm(piece), 0.0);
    EXPECT_EQ(QCU_b_curve_end_parm(piece), 1.0);
    cvec mid{};
    QCU_cvec_at_parm(&mid, nullptr, 0, 0.3, as_node(piece));
    EXPECT_LT(gap(mid.pvec, bezier_point(second.data(), 4, 3, 0.3)), 1e-12);

    CPC_s* with_knots = cpc_of_bspline(c2_knots, c2_vertices, 4);
    // Segment 2 lies between the distinct knots 2 and 3, and the piece keeps that range, so it is
    // evaluated at 2.5 and not at 0.5.
    auto* span = reinterpret_cast<B_CURVE_s*>(
        SPL_convert_to_b_curve(as_node(GDS_create_paracurve(with_knots, 2, DS_temporary))));
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(QCU_b_curve_start_parm(span), 2.0);
    EXPECT_EQ(QCU_b_curve_end_parm(span), 3.0);
    QCU_cvec_at_parm(&mid, nullptr, 0, 2.5, as_node(span));
    EXPECT_LT(gap(mid.pvec, bspline_point(c2_knots, c2_vertices, 4, 2.5)), 1e-12);

    const std::vector<double> knots{0, 0, 0, 0, 1, 2, 2, 2, 2};
    const std::vector<double> vertices = bicubic_vertices();
    CPS_s* cps = bicubic_cps(knots, vertices, '+');
    // Column 1, row 0: the patch over u in [1, 2] and v in [0, 1]. The point evaluated below,
    // (1.25, 0.5), lies inside it.
    node* patch = SPL_convert_to_b_surface(as_node(GDS_create_parasurf(cps, 1, 0, '+', DS_temporary)));
    ASSERT_NE(patch, nullptr);
    svec point{};
    ASSERT_EQ(QSU_svec_at_parms(&point, nullptr, 0, 0, 1.25, 0.5, patch, false, false), 0);
    EXPECT_LT(gap(point.pvec, bspline_surface_point(knots, vertices, 1.25, 0.5)), 1e-12);
}

TEST_F(CompositeForms, CompositeParametersFollowTheKnotSpans)
{
    // Order 2 over the distinct knots 0, 2, 5.
    CPC_s* cpc = cpc_of_bspline({0, 0, 2, 5, 5}, {0, 0, 0, 1, 0, 0, 2, 1, 0}, 2);
    // The spans are 0 to 2 and 2 to 5. Composite 1.5 is halfway along the second, 2 + 0.5 x 3 =
    // 3.5. Below the start the first span's scale carries on, 0 - 0.5 x 2 = -1, whereas 2.5,
    // beyond the end, stays at the last knot, 5.
    struct {
        double composite;
        double bspline;
    } const to[] = {{1.5, 3.5}, {-0.5, -1.0}, {2.5, 5.0}, {0.0, 0.0}, {1.0, 2.0}, {2.0, 5.0}};
    for (const auto& c : to) EXPECT_DOUBLE_EQ(SPL_cpc_parm_to_bspline(c.composite, cpc), c.bspline) << c.composite;
    // The inverse map: 3.5 is (3.5 - 2) / 3 = 0.5 of the way along span 1, which gives 1.5. A
    // parameter exactly on the knot 2 gives the whole number 1.
    EXPECT_DOUBLE_EQ(SPL_cpc_parm_from_bspline(3.5, cpc), 1.5);
    EXPECT_DOUBLE_EQ(SPL_cpc_parm_from_bspline(2.0, cpc), 1.0);

    // Repeated knots do not count against uniformity; the gaps between distinct knots do. In the
    // second case those are 1 and 2, so it fails, while two knots have a single gap and pass.
    struct {
        const char* name;
        std::vector<double> knots;
        bool uniform;
    } const cases[] = {{"0 0 0 1 2 3 3 3", {0, 0, 0, 1, 2, 3, 3, 3}, true},
                       {"0 0 0 1 3 3 3", {0, 0, 0, 1, 3, 3, 3}, false},
                       {"two knots", {0, 5}, true},
                       {"0 1 2 4", {0, 1, 2, 4}, false}};
    for (const auto& c : cases) {
        // The node is allocated with room for exactly these knots, so the count passed here and
        // the knot_count set below have to agree.
        KNOT_VECTOR_s* k = reinterpret_cast<KNOT_VECTOR_s*>(
            DS_alloc_node(KNOT_VECTOR_nt, static_cast<int>(c.knots.size()), DS_temporary, nullptr));
        k->knot_count = static_cast<short>(c.knots.size());
        for (std::size_t i = 0; i < c.knots.size(); ++i) k->knots[i] = c.knots[i];
        EXPECT_EQ(SPL_knots_uniform(k, 3), c.uniform) << c.name;
    }

    const double points[6] = {0, 0, 1, 1, 0.5, 0.25};
    // Two points of three values, (u, v, weight). u goes from [0, 1] to [2, 4] and v from [0, 1]
    // to [-1, 1]: (1, 0.5) becomes (2 + 1 x 2, -1 + 0.5 x 2) = (4, 0). The weight 0.25 passes
    // through unchanged, and the coordinates are not multiplied by it.
    double* mapped = SPL_map_parameter_points(2, points, true, {0, 1}, {0, 1}, {2, 4}, {-1, 1});
    EXPECT_EQ(std::vector<double>(mapped, mapped + 6), (std::vector<double>{2, -1, 1, 4, 0, 0.25}));
    // The mapped points come back in a new array that the caller has to free.
    DS_free(mapped);
}

// Three cubic segments round the unit circle in the plane z = 0, joined G1.
std::vector<std::vector<double>> circle_segments()
{
    std::vector<std::vector<double>> out;
    const double step = two_pi / 3;
    // The usual length of the inner handles for a cubic approximating an arc. For a third of a
    // circle it is 4/3 x tan(30 degrees), about 0.77.
    const double h = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < 3; ++i) {
        const double a = i * step, b = a + step;
        // The inner points lie along the tangents, forwards from the start and backwards from the
        // end. Neighbouring segments share the tangent at their joint, and the last one closes
        // onto the first, which is what lets the completed curve be periodic.
        out.push_back({std::cos(a), std::sin(a), 0, std::cos(a) - h * std::sin(a), std::sin(a) + h * std::cos(a), 0,
                       std::cos(b) + h * std::sin(b), std::sin(b) - h * std::cos(b), 0, std::cos(b), std::sin(b), 0});
    }
    return out;
}

// When the B-spline form still matches the Bezier form, the conversion should carry its knots over
// untouched; the knots are therefore compared exactly.
TEST_F(CompositeForms, PeriodicCurveThatAgreesKeepsItsKnots)
{
    CPC_s* cpc = cpc_of_segments(circle_segments(), 4);
    ASSERT_TRUE(SPL_complete_cpc(cpc));
    const KNOT_VECTOR_s* kv = cpc->bspline->knot_vector;
    ASSERT_TRUE(kv->periodic);
    auto* curve = reinterpret_cast<B_CURVE_s*>(SPL_convert_to_b_curve(as_node(cpc)));
    ASSERT_NE(curve, nullptr);
    EXPECT_TRUE(QCU_b_curve_is_periodic(curve));
    std::vector<double> distinct;
    // The knot vector lists repeated knots separately while QCU_b_curve_knot counts distinct ones,
    // so runs are collapsed first. Knots within 1e-11 of the last one kept count as the same.
    for (int i = 0; i < kv->knot_count; ++i)
        if (distinct.empty() || kv->knots[i] > distinct.back() + 1e-11) distinct.push_back(kv->knots[i]);
    ASSERT_EQ(QCU_b_curve_n_knots(curve), static_cast<int>(distinct.size()));
    for (std::size_t i = 0; i < distinct.size(); ++i)
        EXPECT_EQ(QCU_b_curve_knot(curve, static_cast<int>(i)), distinct[i]) << "knot " << i;
}

// Changes the B-spline form after completion so that the two forms disagree. The conversion should
// side with the Bezier form and warn, and keep to the parameters that SPL_cpc_parm_to_bspline
// gives.
TEST_F(CompositeForms, PeriodicCurveThatMovedIsRebuiltOnTheCompositeParameters)
{
    CPC_s* cpc = cpc_of_segments(circle_segments(), 4);
    ASSERT_TRUE(SPL_complete_cpc(cpc));
    ASSERT_TRUE(cpc->bspline->knot_vector->periodic);
    // Moving the B-spline form off the Bezier form.
    BSPLINE_CURVE_s* b = cpc->bspline;
    // Lifts every vertex by 0.5 in z, index 3i + 2. The Bezier form stays in the plane z = 0, so
    // the points compared at the end show which of the two forms the result was built from.
    for (int i = 0; i < b->vertex_count; ++i) b->bspline_vertices->vertices[3 * i + 2] += 0.5;

    node* curve = SPL_convert_to_b_curve(as_node(cpc));
    ASSERT_NE(curve, nullptr);
    // The disagreement is recorded as a warning, not raised, so the curve is returned and the
    // record has to be fetched from the error log.
    ERR_record moved;
    ERR_ask_nth_error(&moved, 0);
    EXPECT_EQ(moved.error_class, ERR_warning) << "\"B curve of cpc has moved - make up bezier form\"";
    // Distinct knots K(-1), K(0), ..., K(4).
    auto* b_curve = reinterpret_cast<B_CURVE_s*>(curve);
    // Three segments have four end knots; the periodic curve carries one more on either side, so
    // index i stands for composite parameter i - 1.
    ASSERT_EQ(QCU_b_curve_n_knots(b_curve), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(QCU_b_curve_knot(b_curve, i), SPL_cpc_parm_to_bspline(i - 1, cpc), 1e-12) << "knot " << i;
    // One parameter inside each segment: 2.75 is segment 2 at 0.75. All are below 3, so the index
    // needs no clamp here.
    for (const double t : {0.25, 1.5, 2.75}) {
        cvec on{};
        ASSERT_EQ(QCU_cvec_at_parm(&on, nullptr, 0, SPL_cpc_parm_to_bspline(t, cpc), curve), 0);
        const int s = static_cast<int>(t);
        EXPECT_LT(gap(on.pvec, bezier_point(segment_vertices(cpc, s), 4, 3, t - s)), 1e-9) << t;
    }
}

// At order 2 the closed triangle gets a periodic B-spline form in spite of its corners. Converting
// it to a B-curve is the step that gives up periodicity.
TEST_F(CompositeForms, PeriodicCurveWithACornerBecomesNonPeriodic)
{
    // A closed triangle of straight segments.
    CPC_s* cpc = cpc_of_segments({{0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 0, 0}}, 2);
    ASSERT_TRUE(SPL_complete_cpc(cpc));
    ASSERT_TRUE(cpc->bspline->knot_vector->periodic);
    auto* curve = reinterpret_cast<B_CURVE_s*>(SPL_convert_to_b_curve(as_node(cpc)));
    ASSERT_NE(curve, nullptr);
    EXPECT_FALSE(QCU_b_curve_is_periodic(curve));
    ASSERT_NE(curve->data, nullptr);
    EXPECT_EQ(curve->data->t_start, '?');
    EXPECT_EQ(curve->data->t_end, '?');
}

// Damage is done after construction, or in data the constructors accept, so that the failure comes
// from completion or conversion. Those calls must raise the corrupt-data failure and leave the
// composite without a new form.
TEST_F(CompositeForms, DamagedCountsRaiseTheCorruptDataFailure)
{
    // One patch of 4 x 4 points x 3 values, all points the same. The shape has no part in the
    // test; the counts do.
    const std::vector<double> patch_values(4 * 4 * 3, 1.0);
    node* patches[2] = {as_node(GDS_create_basic_patch(3, 4, 4, patch_values.data(), DS_temporary)),
                        as_node(GDS_create_basic_patch(3, 4, 4, patch_values.data(), DS_temporary))};
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(3, 2, 1, 4, 4, patches, nullptr, 'U', DS_temporary);
    // Claims three columns while two patches are stored, so a loop that relied on the count would
    // run past the array.
    bezier->col_count = 3;
    CPS_s* cps = GDS_create_cps(bezier, nullptr, '+', DS_temporary);
    EXPECT_EQ(failure_of([&] { SPL_complete_cps(cps); }), std::make_pair(ERR_exception, SPL_code_corrupt_data));
    EXPECT_EQ(cps->bspline, nullptr);
    // Column 2 is within the claimed three columns but has no patch behind it, so comparing the
    // index with the stored count is not enough to catch it.
    EXPECT_EQ(failure_of([&] { SPL_convert_to_b_surface(as_node(GDS_create_parasurf(cps, 2, 0, '+', DS_temporary))); }),
              std::make_pair(ERR_exception, SPL_code_corrupt_data));

    CPC_s* cpc = cpc_of_segments({cubic, cubic}, 4);
    // The curve has two segments, so index 7 is out of range. Creating the node stands outside
    // failure_of, which means it has to succeed and the conversion has to notice.
    node* para = as_node(GDS_create_paracurve(cpc, 7, DS_temporary));
    EXPECT_EQ(failure_of([&] { SPL_convert_to_b_curve(para); }), std::make_pair(ERR_exception, SPL_code_corrupt_data));
    // The count is damaged after the index test, so that the failure above can come from nothing
    // but the index.
    cpc->bezier->segment_count = 3;
    EXPECT_EQ(failure_of([&] { SPL_complete_cpc(cpc); }), std::make_pair(ERR_exception, SPL_code_corrupt_data));
    EXPECT_EQ(cpc->bspline, nullptr);

    // A short leaf, and a tree that meets a node twice.
    const double two_points[6] = {0, 0, 0, 1, 1, 1};
    // The second leaf has 2 points, 6 values, in a curve of order 4. Reading it at the curve's
    // order would take 12 values.
    node* short_segments[2] = {as_node(GDS_create_basic_segment(3, 4, cubic.data(), DS_temporary)),
                               as_node(GDS_create_basic_segment(3, 2, two_points, DS_temporary))};
    CPC_s* short_leaf = GDS_create_cpc(GDS_create_bezier_curve(3, 2, 4, short_segments, 'U', DS_temporary), nullptr,
                                       DS_temporary);
    EXPECT_EQ(failure_of([&] { SPL_complete_cpc(short_leaf); }), std::make_pair(ERR_exception, SPL_code_corrupt_data));
    node* leaf = as_node(GDS_create_basic_segment(3, 4, cubic.data(), DS_temporary));
    // The same leaf serves as both halves. Meeting a node a second time is treated as damage,
    // although this tree has no cycle.
    node* shared = as_node(GDS_create_super_segment(leaf, leaf, 0.5, DS_temporary));
    node* top[1] = {shared};
    CPC_s* twice = GDS_create_cpc(GDS_create_bezier_curve(3, 1, 4, top, 'U', DS_temporary), nullptr, DS_temporary);
    EXPECT_EQ(failure_of([&] { SPL_complete_cpc(twice); }), std::make_pair(ERR_exception, SPL_code_corrupt_data));
    // A cycle: the tree's last link back to its root.
    node* loop_leaf = as_node(GDS_create_basic_segment(3, 4, cubic.data(), DS_temporary));
    // The node has to exist before it can point to itself, so the second link starts as null and
    // is set afterwards.
    auto* loop = GDS_create_super_segment(loop_leaf, nullptr, 0.5, DS_temporary);
    loop->last = as_node(loop);
    node* looped[1] = {as_node(loop)};
    CPC_s* cycle = GDS_create_cpc(GDS_create_bezier_curve(3, 1, 4, looped, 'U', DS_temporary), nullptr, DS_temporary);
    // A walk with no record of the nodes it has visited would not end here; raising a failure
    // shows that the walk stops.
    EXPECT_EQ(failure_of([&] { SPL_complete_cpc(cycle); }), std::make_pair(ERR_exception, SPL_code_corrupt_data));
    // Cutting the link leaves the tree without a cycle for whatever goes through it later.
    loop->last = nullptr;
}

// A chain of `count` Bezier segments of `order` points each on a line
// from the origin, each segment's last point the next one's first.
CPC_s* straight_chain(int order, int count)
{
    // The points are evenly spaced with y = 2x and z = 0.5, which makes each segment linear in its
    // parameter whatever its order. At order 4 the first segment has x = 0, 1/3, 2/3, 1. The order
    // must be at least 2, as the spacing divides by order - 1.
    std::vector<std::vector<double>> segments;
    for (int s = 0; s < count; ++s) {
        std::vector<double> v;
        for (int i = 0; i < order; ++i) {
            const double x = s + static_cast<double>(i) / (order - 1);
            v.insert(v.end(), {x, 2 * x, 0.5});
        }
        segments.push_back(v);
    }
    return cpc_of_segments(segments, order);
}

// Orders from 172 up are refused and 171 is still converted, so the limit is tested from both
// sides. It covers completion in both directions, evaluation without completion, and surfaces in u
// and in v.
TEST_F(CompositeForms, OrdersBeyondWhatTheConversionCanWorkAreCorrupt)
{
    // 23171 wraps the basis size to a small positive count in 32 bits,
    // 16384 to a negative one; 172 is the first order refused.
    struct {
        // The arithmetic for a square table of 8-byte values: 16384 x 16384 x 8 is 2^31, one more
        // than a signed 32-bit integer holds, and 23171 x 23171 x 8 is 2^32 + 194632, of which
        // 194632 is left after wrapping.
        int order, count;
    } const refused[] = {{23171, 2}, {16384, 2}, {172, 1}};
    for (const auto& r : refused) {
        CPC_s* cpc = straight_chain(r.order, r.count);
        EXPECT_EQ(failure_of([&] { SPL_complete_cpc(cpc); }), std::make_pair(ERR_exception, SPL_code_corrupt_data))
            << "order " << r.order;
        EXPECT_EQ(cpc->bspline, nullptr) << "order " << r.order;
    }
    // The same orders in the B-spline form.
    std::vector<double> knots(172, 0.0);
    // resize fills the new entries alone, giving 172 zeros followed by 172 ones: one clamped span,
    // with 344 knots for 172 vertices of order 172.
    knots.resize(2 * 172, 1.0);
    std::vector<double> line;
    for (int i = 0; i < 172; ++i) line.insert(line.end(), {i / 171.0, 2 * i / 171.0, 0.5});
    CPC_s* high = cpc_of_bspline(knots, line, 172);
    EXPECT_EQ(failure_of([&] { SPL_complete_cpc(high); }), std::make_pair(ERR_exception, SPL_code_corrupt_data));
    // The refusal must leave no Bezier form behind, just as the cases above left no B-spline form.
    EXPECT_EQ(high->bezier, nullptr);

    // Evaluated without completion, the B-spline form of an order past the
    // limit is a damaged form; at 16383 its span's work table would pass
    // what a 32-bit size holds.
    for (const int order : {172, 16383}) {
        std::vector<double> k(static_cast<std::size_t>(order), 0.0);
        k.resize(2 * static_cast<std::size_t>(order), 1.0);
        const std::vector<double> v(3 * static_cast<std::size_t>(order), 0.25);
        CPC_s* only_bspline = cpc_of_bspline(k, v, order);
        cvec c{};
        // Starts at -1, so 0 can come from nothing but the evaluator. Since -1 would itself pass
        // the test for non-zero, the check that nothing was raised is what shows that the call
        // returned and set it.
        int status = -1;
        EXPECT_EQ(failure_of([&] { status = QCU_cvec_at_parm(&c, nullptr, 0, 0.5, as_node(only_bspline)); }),
                  std::make_pair(0, 0))
            << "order " << order;
        // Evaluation reports the damaged form through its status, whereas completion raises.
        // Neither may build a Bezier form on the way.
        EXPECT_NE(status, 0) << "order " << order;
        EXPECT_EQ(only_bspline->bezier, nullptr);
    }

    // A surface whose u order is past the limit, and one whose v order is.
    for (const auto& [uo, vo] : {std::pair{23171, 2}, std::pair{2, 16384}}) {
        // The other direction has order 2, which keeps the mesh small: 23171 x 2 x 3 = 139026
        // values.
        const std::vector<double> values(static_cast<std::size_t>(uo) * vo * 3, 1.0);
        node* patches[2] = {as_node(GDS_create_basic_patch(3, uo, vo, values.data(), DS_temporary)),
                            as_node(GDS_create_basic_patch(3, uo, vo, values.data(), DS_temporary))};
        CPS_s* cps = GDS_create_cps(GDS_create_bezier_surf(3, 2, 1, uo, vo, patches, nullptr, 'U', DS_temporary),
                                    nullptr, '+', DS_temporary);
        EXPECT_EQ(failure_of([&] { SPL_complete_cps(cps); }), std::make_pair(ERR_exception, SPL_code_corrupt_data))
            << "orders " << uo << " x " << vo;
        EXPECT_EQ(cps->bspline, nullptr);
    }

    // Orders up to the limit are still converted.
    for (const auto& [order, count] : {std::pair{171, 1}, std::pair{2, 3}, std::pair{12, 2}, std::pair{20, 2}}) {
        CPC_s* cpc = straight_chain(order, count);
        // The expectation sits inside the call because failure_of discards what its function
        // returns.
        ASSERT_EQ(failure_of([&] { EXPECT_TRUE(SPL_complete_cpc(cpc)); }), std::make_pair(0, 0)) << "order " << order;
        ASSERT_NE(cpc->bspline, nullptr);
        EXPECT_EQ(cpc->bspline->order, order);
        const std::vector<double> v = vertices_of(cpc->bspline);
        const std::vector<double> k = knots_of(cpc->bspline->knot_vector);
        // The curve was completed from Bezier segments, so its knots run from 0 to 1 however many
        // segments there are.
        for (double t : {0.0, 0.25, 0.5, 1.0}) {
            const vector p = bspline_point(k, v, order, t);
            // Tests the shape and not the vertices: the point must be on the line y = 2x, z = 0.5.
            // Together with the end-point check below, where a chain of three must reach x = 3,
            // this holds for any order and count.
            EXPECT_NEAR(p.y, 2 * p.x, 1e-9) << "order " << order << " at " << t;
            EXPECT_NEAR(p.z, 0.5, 1e-9) << "order " << order << " at " << t;
        }
        EXPECT_NEAR(bspline_point(k, v, order, 1.0).x, count, 1e-9) << "order " << order;
    }
}

// Passes a parameter-space line on a composite surface through MOD__convert_pe_sp. A null result
// is the expected answer when the distinct knots are unevenly spaced in either direction.
TEST_F(CompositeForms, ReceivedSpCurveOnACompositeSurfaceNeedsUniformKnotsInBothDirections)
{
    // u (`row_knots`) of order 4 over five vertices, v (`col_knots`) of
    // order 2 over three.
    const std::vector<double> u_even{0, 0, 0, 0, 1, 2, 2, 2, 2};
    // The distinct knots are 0, 1, 3: gaps of 1 and 2. The end repetitions are the same as in the
    // even set, so the spacing is the one difference.
    const std::vector<double> u_uneven{0, 0, 0, 0, 1, 3, 3, 3, 3};
    const std::vector<double> v_even{0, 0, 1, 2, 2};
    const std::vector<double> v_uneven{0, 0, 1, 3, 3};
    struct {
        const char* name;
        // References, so the knot vectors above have to outlive the table.
        const std::vector<double>& u;
        const std::vector<double>& v;
        bool accepted;
    } const cases[] = {{"both uniform", u_even, v_even, true},
                       {"u not uniform", u_uneven, v_even, false},
                       {"v not uniform", u_even, v_uneven, false}};
    std::vector<double> grid;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 5; ++i) grid.insert(grid.end(), {double(i), double(j), 0.0});
    for (const auto& c : cases) {
        CPS_s* cps = GDS_create_cps(
            nullptr, GDS_create_bspline_surf(3, 5, 3, 4, 2, grid.data(), c.u.data(), false, c.v.data(), false,
                                             DS_temporary),
            '+', DS_temporary);
        // A straight line in the surface's parameters from (0.5, 0.5) to (1.5, 1.5), each point
        // padded with a third value of 0.
        const double line[6] = {0.5, 0.5, 0, 1.5, 1.5, 0};
        const double line_knots[4] = {0, 0, 1, 1};
        BSPLINE_CURVE_s* b = GDS_create_bspline_curve(3, 2, 2, line, line_knots, false, DS_temporary);
        node* internal[1] = {as_node(GDS_create_pcurve(as_node(cps), b, false, DS_temporary))};
        PE_CURVE_s* pe = GDS_create_pe_curve(nullptr, 'I', nullptr, nullptr, 1, internal, '+', DS_temporary);
        node* sp = MOD__convert_pe_sp(pe);
        EXPECT_EQ(sp != nullptr, c.accepted) << c.name;
        // Rejected cases have no curve to look at. This also avoids reading through a null pointer
        // if the expectation above fails.
        if (sp == nullptr) continue;
        auto* curve = reinterpret_cast<SP_CURVE_s*>(sp)->b_curve;
        // With distinct knots 0, 1, 2 the composite and B-spline parameters coincide, so the
        // line's values should arrive unchanged.
        const double* v = curve->nurbs->bspline_vertices->vertices;
        EXPECT_DOUBLE_EQ(v[0], 0.5) << "u 0.5 on knots 0, 1, 2";
        EXPECT_DOUBLE_EQ(v[3], 1.5) << "v 1.5 on knots 0, 1, 2";
    }
}

// ---------------------------------------------------------------------------
// Older-interface spline data
// ---------------------------------------------------------------------------

TEST_F(CompositeForms, OlderInterfaceCurveDataIsCheckedFirst)
{
    // The table fixes which code wins when several faults are present: knots (12) before weights
    // (5) before too few vertices (3). Non-periodic data has count + order knots, periodic data
    // count + 1. For rational rows the third value of each vertex is the weight.
    struct {
        const char* name;
        int order;
        std::vector<double> vertices;  // dimension 3
        std::vector<double> knots;
        bool rational;
        bool periodic;
        // The expected return value; 0 means that the data is accepted and a curve is made.
        int code;
    } const cases[] = {
        {"cubic of 3 vertices", 4, {0, 0, 1, 1, 0, 1, 2, 1, 1}, {0, 0, 0, 0, 1, 1, 1}, false, false, 3},
        {"decreasing knots beat a bad weight", 3, {0, 0, 0, 1, 0, 1, 2, 1, 1}, {0, 0, 0, 1, 0.5, 1}, true, false, 12},
        {"weight 0", 3, {0, 0, 1, 1, 0, 0, 2, 1, 1}, {0, 0, 0, 1, 1, 1}, true, false, 5},
        {"weight 1e-13 accepted", 3, {0, 0, 1, 1, 0, 1e-13, 2, 1, 1}, {0, 0, 0, 1, 1, 1}, true, false, 0},
        {"periodic first knot repeated", 3, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1, 2, 3}, false, true, 12},
        {"knot count off by one", 3, {0, 0, 0, 1, 0, 0, 2, 1, 0}, {0, 0, 0, 1, 1}, false, false, 12},
        {"periodic of 2 vertices", 3, {0, 0, 0, 1, 0, 0}, {0, 1, 2}, false, true, 3},
        {"a bad weight beats too few vertices", 4, {0, 0, 1, 1, 0, 0, 2, 1, 1}, {0, 0, 0, 0, 1, 1, 1}, true, false,
         5},
        {"no vertices, knots of their count", 2, {}, {0, 1}, false, false, 3},
    };
    for (const auto& c : cases) {
        B_CURVE_s* curve = nullptr;
        // No vertices gives a count of 0, which must come back as a code like any other bad count.
        const int count = static_cast<int>(c.vertices.size()) / 3;
        EXPECT_EQ(SPL_ki_to_b_curve(&curve, 3, c.order, count, c.vertices.data(), c.knots.data(),
                                    static_cast<int>(c.knots.size()), c.rational, c.periodic, DS_temporary),
                  c.code)
            << c.name;
        // The output pointer stays null whenever a code is returned.
        EXPECT_EQ(curve != nullptr, c.code == 0) << c.name;
    }

    // Surfaces: the weight code replaces that of too few vertices in u.
    {
        std::vector<double> mesh;  // 2 x 2, v-major, (x, y, z, w)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) mesh.insert(mesh.end(), {double(i), double(j), 0.0, 1.0});
        // Five knots suit 2 vertices of order 3, so the knots pass and the fault left is having
        // fewer vertices than the order in u.
        const std::vector<double> u_knots{0, 0, 0, 1, 1};
        const std::vector<double> v_knots{0, 0, 1, 1};
        for (const bool bad_weight : {false, true}) {
            // Vertex (1, 1) is the fourth of four values each, so its weight is at 3 x 4 + 3 = 15.
            // On the second pass both faults are present and the answer changes from 3 to 5.
            mesh[15] = bad_weight ? 0.0 : 1.0;  // the weight of vertex (1, 1)
            B_SURFACE_s* surface = nullptr;
            EXPECT_EQ(SPL_ki_to_b_surface(&surface, 4, 3, 2, 2, 2, mesh.data(), u_knots.data(), v_knots.data(), 5, 4,
                                          false, false, DS_temporary),
                      bad_weight ? 5 : 3)
                << bad_weight;
            EXPECT_EQ(surface, nullptr);
        }
    }

    // At order 4 an interior knot may occur twice, but the vector below, where it occurs four
    // times, as often as the order, is refused.
    const std::vector<double> interior_two{0, 0, 0, 0, 1, 1, 2, 2, 2, 2};
    EXPECT_TRUE(SPL_check_ki_knots(interior_two.data(), 10, 4, false));
    const std::vector<double> interior_four{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2};
    EXPECT_FALSE(SPL_check_ki_knots(interior_four.data(), 12, 4, false));

    double values[] = {0, 0, 1e-12, 1, 1, 1, 2};
    // The pointer goes in as the input and comes back as a new array, which is why it can be freed
    // below although it starts out at a local array.
    double* distinct = values;
    // Room for seven, in case every knot is distinct.
    int mults[7];
    ASSERT_EQ(SPL_distinct_knots(&distinct, mults, 7), 3);
    // 1e-12 is close enough to 0 to join its run, and the run keeps the value 0. The
    // multiplicities add up to the seven knots given.
    EXPECT_EQ(std::vector<double>(distinct, distinct + 3), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(std::vector<int>(mults, mults + 3), (std::vector<int>{3, 3, 1}));
    DS_free(distinct);
    EXPECT_EQ(failure_of([] { DS_free(ki_to_internal_rational(nullptr, 0, 5)); }).first, ERR_severe);
}

// Converts to the kernel's form and back, comparing everything with the input. The tolerance
// allows for rounding, for instance where weights are multiplied in and divided out.
TEST_F(CompositeForms, OlderInterfaceDataRoundTrips)
{
    // Non-periodic rational quadratic in the plane (x, y, w).
    const std::vector<double> arc{1, 0, 1, 1, 1, std::sqrt(0.5), 0, 1, 1};
    const std::vector<double> arc_knots{0, 0, 0, 1, 1, 1};
    // Periodic cubic of five vertices, one period of knots 0 ... 5.
    const std::vector<double> ring{1, 0, 0, 0.3, 1, 0, -0.8, 0.6, 0, -0.8, -0.6, 0, 0.3, -1, 0};
    // Six knots for five vertices: one full period, its closing knot included.
    const std::vector<double> ring_knots{0, 1, 2, 3, 4, 5};
    struct {
        const char* name;
        int dimension;
        int order;
        const std::vector<double>& vertices;
        const std::vector<double>& knots;
        bool rational;
        bool periodic;
    } const cases[] = {{"rational arc", 3, 3, arc, arc_knots, true, false},
                       {"periodic ring", 3, 4, ring, ring_knots, false, true}};
    for (const auto& c : cases) {
        B_CURVE_s* curve = nullptr;
        // The dimension counts the weight too, so the arc's nine values are three vertices.
        const int count = static_cast<int>(c.vertices.size()) / c.dimension;
        ASSERT_EQ(SPL_ki_to_b_curve(&curve, c.dimension, c.order, count, c.vertices.data(), c.knots.data(),
                                    static_cast<int>(c.knots.size()), c.rational, c.periodic, DS_temporary),
                  0)
            << c.name;
        // Periodicity must survive the first step, as the way back depends on it to give one
        // period instead of a clamped knot vector.
        EXPECT_EQ(QCU_b_curve_is_periodic(curve), c.periodic) << c.name;
        int n_vertices = 0, n_knots = 0;
        double* vertices = nullptr;
        double* knots = nullptr;
        SPL_b_curve_to_ki(&n_vertices, &vertices, &n_knots, &knots, c.rational, curve);
        // Both counts are asserted first because they bound the comparisons below.
        ASSERT_EQ(n_vertices, count) << c.name;
        ASSERT_EQ(n_knots, static_cast<int>(c.knots.size())) << c.name;
        for (int i = 0; i < n_knots; ++i) EXPECT_NEAR(knots[i], c.knots[i], 1e-12) << c.name;
        for (int i = 0; i < count * c.dimension; ++i) EXPECT_NEAR(vertices[i], c.vertices[i], 1e-12) << c.name;
        // The arrays handed back belong to the caller.
        DS_free(vertices);
        DS_free(knots);
    }

    // A rational surface of 3 x 2 vertices, v-major, periodic in neither
    // direction, and one periodic along u.
    std::vector<double> sheet;
    // Four values per vertex with weights 1, 1.5 and 2 along u. Unequal weights matter: with all
    // of them 1, an error in multiplying or dividing by the weight would not show.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) sheet.insert(sheet.end(), {double(i), double(j), 0.1 * i * j, 1.0 + 0.5 * i});
    const std::vector<double> u_knots{0, 0, 0, 1, 1, 1};
    const std::vector<double> v_knots{0, 0, 1, 1};
    std::vector<double> band;
    // Sweeps the ring along z, with one copy at z = 0 and one at z = 1, so u is periodic and v is
    // not.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i) band.insert(band.end(), {ring[3 * i], ring[3 * i + 1], double(j)});
    struct {
        const char* name;
        int dimension;
        int u_order;
        int nu;
        const std::vector<double>& vertices;
        const std::vector<double>& u;
        bool u_periodic;
    } const surfaces[] = {{"rational sheet", 4, 3, 3, sheet, u_knots, false},
                          {"periodic band", 3, 4, 5, band, ring_knots, true}};
    for (const auto& c : surfaces) {
        B_SURFACE_s* surface = nullptr;
        ASSERT_EQ(SPL_ki_to_b_surface(&surface, c.dimension, c.u_order, 2, c.nu, 2, c.vertices.data(), c.u.data(),
                                      v_knots.data(), static_cast<int>(c.u.size()), 4, c.u_periodic, false,
                                      DS_temporary),
                  0)
            << c.name;
        int nu = 0, nv = 0, nuk = 0, nvk = 0;
        double *vertices = nullptr, *uk = nullptr, *vk = nullptr;
        // Takes no rational flag, unlike the curve version, so whether there are weights has to
        // come from the surface itself.
        SPL_b_surface_to_ki(&nu, &nv, &vertices, &nuk, &nvk, &uk, &vk, surface);
        ASSERT_EQ(nu, c.nu) << c.name;
        ASSERT_EQ(nv, 2) << c.name;
        ASSERT_EQ(nuk, static_cast<int>(c.u.size())) << c.name;
        ASSERT_EQ(nvk, 4) << c.name;
        for (int i = 0; i < nuk; ++i) EXPECT_NEAR(uk[i], c.u[i], 1e-12) << c.name;
        // The dimension is part of the length, so the weights of the rational sheet are compared
        // as well as its coordinates.
        for (int i = 0; i < nu * nv * c.dimension; ++i) EXPECT_NEAR(vertices[i], c.vertices[i], 1e-12) << c.name;
        DS_free(vertices);
        DS_free(uk);
        DS_free(vk);
    }
}

}  // namespace
