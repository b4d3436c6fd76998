// Extension of B-curves and B-surfaces in place: the straight end segment
// of a B-curve, its 1 % and 20 x RES_linear least lengths, the new rows of
// a B-surface, the statuses of refused and clipped requests, weights that
// cannot scale a leg, and data whose counts disagree with its arrays.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/construct/bsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

// Each test builds a small curve or surface whose control points can be worked out by hand,
// extends it in place, and compares the new knots, vertices and evaluated points with those
// values. Reference points are sampled before the extension, because the call swaps the node's
// nurbs data for a new object while the node itself stays. That swap also serves as a test: an
// unchanged nurbs pointer means the request was refused or had nothing to do. The status returned
// is 0 for a full extension, 1 for a refusal, 2 for a request met in part and 3 when the data
// needs no growth or cannot grow.
class BGeometryExtension : public DerivedGeometry {
public:
    // A B-surface of the given degrees over clamped knots 0, 1, ... with
    // one simple interior knot per extra vertex; `point(i, j)` gives the
    // Cartesian vertex, `weight(i, j)` its weight when rational.
    template <class Point, class Weight>
    static B_SURFACE_s* net(int u_degree, int v_degree, int n_u, int n_v, Point point, Weight weight, bool rational)
    {
        // Vertices are stored row by row in u with v running fastest, so vertex (i, j) starts at
        // (i * n_v + j) * dim. The index arithmetic in the tests relies on this order.
        std::vector<double> vertices;
        for (int i = 0; i < n_u; ++i)
            for (int j = 0; j < n_v; ++j) {
                const vector p = point(i, j);
                const double w = rational ? weight(i, j) : 1.0;
                // Rational vertices are stored homogeneous: the coordinates are already multiplied
                // by the weight, and the weight follows as a fourth value.
                vertices.insert(vertices.end(), {p.x * w, p.y * w, p.z * w});
                if (rational) vertices.push_back(w);
            }
        const auto knots = [](int degree, int n, std::vector<double>* k, std::vector<int>* m) {
            // The multiplicities must add up to n + degree + 1. With degree 3 and n = 4 there is
            // one span, knots 0, 1 with multiplicities 4, 4, a total of 8; with n = 25 there are
            // 22 spans, so the range is [0, 22].
            const int spans = n - degree;
            for (int s = 0; s <= spans; ++s) {
                k->push_back(s);
                m->push_back(s == 0 || s == spans ? degree + 1 : 1);
            }
        };
        std::vector<double> uk, vk;
        std::vector<int> um, vm;
        knots(u_degree, n_u, &uk, &um);
        knots(v_degree, n_v, &vk, &vm);
        return GDS_create_b_surface_of_data(u_degree, v_degree, n_u, n_v, vertices.data(), static_cast<int>(uk.size()),
                                            static_cast<int>(vk.size()), uk.data(), vk.data(), um.data(), vm.data(),
                                            false, false, false, false, rational, rational ? 4 : 3, '+',
                                            DS_temporary);
    }

    // The bicubic Bezier patch over [0, 1]^2 on a gently curved net.
    static B_SURFACE_s* bezier_patch()
    {
        // Four vertices at degree 3 give a single span in each direction. With a span of length 1,
        // a new span of length h has legs h times the old end legs, which keeps the expected rows
        // easy to write down.
        return net(
            3, 3, 4, 4, [](int i, int j) { return vector{double(i), double(j), 0.1 * i * j - 0.05 * (i - 1.5) * (i - 1.5)}; },
            [](int, int) { return 1.0; }, false);
    }

    // A copy, so it stays usable after an extension has replaced the data. Its length comes from
    // the counts, which must therefore agree with the array.
    static std::vector<double> vertices_of(const NURBS_SURF_s* s)
    {
        const double* v = s->bspline_vertices->vertices;
        return {v, v + s->n_u_vertices * s->n_v_vertices * s->vertex_dim};
    }

    // Returns the Cartesian vertex by dividing out the weight, so a rational vertex of weight 0
    // must not be asked for.
    static vector vertex(const NURBS_SURF_s* s, int i, int j)
    {
        const double* v = s->bspline_vertices->vertices + (i * s->n_v_vertices + j) * s->vertex_dim;
        const double w = s->rational ? v[3] : 1.0;
        return {v[0] / w, v[1] / w, v[2] / w};
    }

    // Samples a 10 by 10 grid that includes both ends of each range. Points come in a fixed order,
    // so two grids over the same ranges can be compared index by index.
    static std::vector<vector> grid_points(node* surface, double u0, double u1, double v0, double v1)
    {
        std::vector<vector> points;
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j)
                points.push_back(surface_point(surface, u0 + (u1 - u0) * i / 9.0, v0 + (v1 - v0) * j / 9.0));
        return points;
    }

    // Compares points pairwise by index and walks the length of a, so b must hold at least as many
    // points.
    static double largest_gap(const std::vector<vector>& a, const std::vector<vector>& b)
    {
        double gap = 0.0;
        for (std::size_t k = 0; k < a.size(); ++k) gap = std::fmax(gap, std::sqrt(dot(a[k] - b[k], a[k] - b[k])));
        return gap;
    }

    // The class and code of the failure the call unwinds with ({0, 0} when
    // it returns).
    template <class Fn>
    static std::pair<int, int> failure_of(Fn&& fn)
    {
        // Both callables must return the same type, since either one supplies the result: the
        // first when fn returns normally, the second when it unwinds with an error record.
        return ERR_protect(
            [&] {
                fn();
                return std::pair<int, int>{0, 0};
            },
            [](const ERR_record& r) { return std::pair<int, int>{r.error_class, r.code}; });
    }

    // Knots are kept as distinct values with a parallel array of multiplicities, both n_knots
    // long. A clamped cubic over [0, 1] thus reads {0, 1} here and {4, 4} from mults_of.
    static std::vector<double> knots_of(const NURBS_CURVE_s* c) { return {c->knots->knots, c->knots->knots + c->n_knots}; }
    static std::vector<int> mults_of(const NURBS_CURVE_s* c)
    {
        return {c->knot_mult->mult, c->knot_mult->mult + c->n_knots};
    }
};

// Evenly spaced control points make the parametrisation linear: x(t) = 3 * scale * t over [0, 1],
// with the constant speed 3 * scale and legs of length scale.
node* straight_cubic(double scale)
{
    return BGeometryExtension::b_curve(3, {0, 0, 0, scale, 0, 0, 2 * scale, 0, 0, 3 * scale, 0, 0});
}

// ---------------------------------------------------------------------------
// B-curves
// ---------------------------------------------------------------------------

TEST_F(BGeometryExtension, CubicGrowsByAStraightSegmentWithTheEndSpeed)
{
    node* curve = b_curve(3, {0, 0, 0, 1, 0.5, 0, 2, -0.5, 0.3, 3, 0, 0});
    std::vector<vector> before;
    for (int k = 0; k < 100; ++k) before.push_back(point_of(curve, k / 99.0));
    // Read before the extension, so that the tangent line below starts from the point the original
    // data gave.
    const cvec old_start = at(curve, 0.0);
    auto* b = reinterpret_cast<B_CURVE_s*>(curve);

    ASSERT_EQ(CNS_extend_b_curve(b, -0.5, 1.0), 0);
    // The joint at 0 has multiplicity 3, equal to the degree, so the knots alone guarantee only
    // that the two pieces meet. The smooth join has to come from where the new vertices lie, which
    // the derivative checks below test.
    EXPECT_EQ(knots_of(b->nurbs), (std::vector<double>{-0.5, 0, 1}));
    EXPECT_EQ(mults_of(b->nurbs), (std::vector<int>{4, 3, 4}));
    // The old and new segments share the vertex at the joint, so a cubic gains three vertices per
    // extended end: 4 + 3 = 7. The multiplicities agree: 4 + 3 + 4 = 11 = 7 + 3 + 1.
    EXPECT_EQ(b->nurbs->n_vertices, 7);
    for (int k = 0; k < 100; ++k)
        EXPECT_LT(std::sqrt(dot(point_of(curve, k / 99.0) - before[k], point_of(curve, k / 99.0) - before[k])), 1e-12)
            << "t = " << k / 99.0;

    // The new segment is the old start's tangent line, at the same speed.
    cvec start{};
    // d[0] receives the point and d[1] the first derivative. Here d[1] is three times the first
    // leg, (3, 1.5, 0).
    vector d[2];
    ASSERT_LT(QCU_cvec_at_parm(&start, d, 1, 0.0, curve), 3);
    for (double t : {-0.5, -0.3, -0.1}) {
        const vector p = point_of(curve, t);
        vector dd[2];
        cvec c{};
        ASSERT_LT(QCU_cvec_at_parm(&c, dd, 1, t, curve), 3);
        EXPECT_LT(std::sqrt(dot(dd[1] - d[1], dd[1] - d[1])), 1e-9) << "constant derivative at " << t;
        const vector expected = old_start.pvec + t * d[1];
        EXPECT_LT(std::sqrt(dot(p - expected, p - expected)), 1e-12) << "on the tangent line at " << t;
    }
}

TEST_F(BGeometryExtension, StraightCubicExtendedAtItsStart)
{
    node* curve = straight_cubic(1.0);
    auto* b = reinterpret_cast<B_CURVE_s*>(curve);
    ASSERT_EQ(CNS_extend_b_curve(b, -0.5, 1.0), 0);
    EXPECT_EQ(knots_of(b->nurbs), (std::vector<double>{-0.5, 0, 1}));
    EXPECT_EQ(mults_of(b->nurbs), (std::vector<int>{4, 3, 4}));
    // The new span is half as long as the old one, so each new leg is half the old first leg: from
    // x = 0 the vertices step back to -0.5, -1 and -1.5. The old vertices 0 to 3 follow unchanged.
    const std::vector<double> expected{-1.5, 0, 0, -1, 0, 0, -0.5, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    const double* v = b->nurbs->bspline_vertices->vertices;
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(v[k], expected[k], 1e-15) << "value " << k;
    cvec c{};
    vector d[2];
    ASSERT_LT(QCU_cvec_at_parm(&c, d, 1, -0.5, curve), 3);
    EXPECT_NEAR(c.pvec.x, -1.5, 1e-12);
    // Three legs of 0.5 over a span of 0.5 give the speed 3 * 0.5 / 0.5 = 3, the same as in the
    // old segment.
    EXPECT_NEAR(d[1].x, 3.0, 1e-12);
    for (int k = 0; k < 100; ++k) EXPECT_NEAR(point_of(curve, k / 99.0).x, 3.0 * k / 99.0, 1e-12);
}

TEST_F(BGeometryExtension, TinyRequestsGrowToTheLeastExtension)
{
    // Under 1 % of the range: 1 % it is.
    auto* b = reinterpret_cast<B_CURVE_s*>(straight_cubic(1.0));
    {
        // Widening a request to the least parameter step happens silently; the report belongs to
        // the length rule tested next.
        report_capture capture;
        ASSERT_EQ(CNS_extend_b_curve(b, -1e-9, 1.0), 0);
        EXPECT_FALSE(reported(capture, "extension too small"));
    }
    EXPECT_NEAR(b->nurbs->knots->knots[0], -0.01, 1e-15);

    // 1 % of a curve 3e-6 long is shorter than 20 x RES_linear: the first
    // leg becomes exactly that long.
    auto* small = reinterpret_cast<B_CURVE_s*>(straight_cubic(1e-6));
    report_capture capture;
    // The request is already 1 % of the range, so only the length rule can change it. At 1 % the
    // first leg would be 1e-6 * 0.01 = 1e-8 long.
    ASSERT_EQ(CNS_extend_b_curve(small, -0.01, 1.0), 0);
    EXPECT_TRUE(reported(capture, "extension too small"));
    // A leg of 2e-7 needs 0.2 of the old leg of 1e-6, so the knot moves out to -0.2. The three
    // legs together then put the first vertex at -6e-7.
    EXPECT_NEAR(small->nurbs->knots->knots[0], -0.2, 1e-12);
    const double* v = small->nurbs->bspline_vertices->vertices;
    EXPECT_NEAR(v[0], -6e-7, 1e-20);
    EXPECT_NEAR(v[3] - v[0], 20.0 * RES_linear(), 1e-20);
    EXPECT_NEAR(point_of(as_node(small), -0.2).x, -6e-7, 1e-15);
}

TEST_F(BGeometryExtension, CurvesThatCannotOrNeedNotGrow)
{
    // The end points coincide and the closed flag is set on the data as well, so the curve is
    // closed both in shape and by its flag.
    node* closed = b_curve(2, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0});
    reinterpret_cast<B_CURVE_s*>(closed)->nurbs->closed = true;
    node* periodic = b_curve(2, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0});
    reinterpret_cast<B_CURVE_s*>(periodic)->nurbs->closed = true;
    reinterpret_cast<B_CURVE_s*>(periodic)->nurbs->periodic = true;
    struct curve_case {
        const char* name;
        node* curve;
        double low;
        double high;
        int status;
    };
    for (const curve_case& c : {curve_case{"closed", closed, -1.0, 4.0, 3},
                                curve_case{"periodic", periodic, -1.0, 4.0, 3},
                                curve_case{"request inside the range", straight_cubic(1.0), 0.2, 0.8, 3},
                                curve_case{"request equal within the angular precision", straight_cubic(1.0),
                                           -0.1 * RES_angular(), 1.0 + 0.1 * RES_angular(), 3}}) {
        auto* b = reinterpret_cast<B_CURVE_s*>(c.curve);
        const NURBS_CURVE_s* data = b->nurbs;
        EXPECT_EQ(CNS_extend_b_curve(b, c.low, c.high), c.status) << c.name;
        // Comparing the pointer shows that a request with nothing to do leaves the old data object
        // in place, rather than an equal copy of it.
        EXPECT_EQ(b->nurbs, data) << c.name << ": data unchanged";
    }

    // Only the end asked for moves: the other one stays.
    auto* b = reinterpret_cast<B_CURVE_s*>(straight_cubic(1.0));
    // The low value 0.5 lies inside the range and does not trim the start; only the end grows,
    // from 1 to 2.
    ASSERT_EQ(CNS_extend_b_curve(b, 0.5, 2.0), 0);
    EXPECT_EQ(knots_of(b->nurbs), (std::vector<double>{0, 1, 2}));
    // Vertex 6 is the last of seven: the legs of length 1 continue from x = 3 to 6.
    EXPECT_NEAR(b->nurbs->bspline_vertices->vertices[3 * 6], 6.0, 1e-12);
}

TEST_F(BGeometryExtension, RationalCurveEndsScaleByTheirWeights)
{
    const std::vector<double> points{0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0};
    node* curve = b_curve(3, points, {1.0, 2.0, 0.5, 1.0});
    std::vector<vector> before;
    for (int k = 0; k < 50; ++k) before.push_back(point_of(curve, k / 49.0));
    // The derivative at a rational end depends on the weights: 3 * (w1 / w0) * (p1 - p0) = 3 * 2 *
    // (1, 1, 0) = (6, 6, 0). Ignoring the weights would halve it.
    vector d0[2];
    cvec c{};
    ASSERT_LT(QCU_cvec_at_parm(&c, d0, 1, 0.0, curve), 3);
    auto* b = reinterpret_cast<B_CURVE_s*>(curve);
    ASSERT_EQ(CNS_extend_b_curve(b, -0.25, 1.0), 0);
    for (int k = 0; k < 50; ++k) EXPECT_LT(largest_gap({point_of(curve, k / 49.0)}, {before[k]}), 1e-12);
    vector d[2];
    ASSERT_LT(QCU_cvec_at_parm(&c, d, 1, -0.25, curve), 3);
    EXPECT_LT(largest_gap({d[1]}, {d0[1]}), 1e-9) << "the start speed continues";
    // The curve starts at the origin, so the expected point is just the offset along the tangent:
    // -0.25 * (6, 6, 0) = (-1.5, -1.5, 0).
    EXPECT_LT(largest_gap({c.pvec}, {-0.25 * d0[1]}), 1e-12);

    // A weight 0 at an end cannot scale its leg: that end is refused and
    // nothing is written.
    node* zero = b_curve(3, points, {1.0, 2.0, 0.5, 1.0});
    auto* z = reinterpret_cast<B_CURVE_s*>(zero);
    // With four values per vertex, index 3 is the weight of the first vertex.
    z->nurbs->bspline_vertices->vertices[3] = 0.0;
    const NURBS_CURVE_s* data = z->nurbs;
    EXPECT_EQ(CNS_extend_b_curve(z, -0.25, 1.0), 1);
    EXPECT_EQ(z->nurbs, data);
    // Sixteen values are the four homogeneous vertices; none may have picked up an infinity or NaN
    // from dividing by the zero weight.
    for (int k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(z->nurbs->bspline_vertices->vertices[k]));
}

TEST_F(BGeometryExtension, CurveDataShorterThanItsCountsIsCorrupt)
{
    auto* b = reinterpret_cast<B_CURVE_s*>(straight_cubic(1.0));
    NURBS_CURVE_s* data = b->nurbs;
    // The false count and the false multiplicity are chosen to agree with each other: 4 + 40 = 40
    // + 3 + 1. Checking the knot sum alone would pass, so the fault shows only against the real
    // length of the vertex array.
    data->n_vertices = 40;
    data->knot_mult->mult[1] = 40;
    EXPECT_EQ(failure_of([&] { CNS_extend_b_curve(b, -0.5, 1.0); }), std::make_pair(ERR_exception, SPL_code_corrupt_data));
    EXPECT_EQ(b->nurbs, data) << "nothing written";
}

TEST_F(BGeometryExtension, CurveExtensionLeavesNothingBehind)
{
    EXPECT_EQ(left_behind([&] {
                  // Both ends are extended here, so the count covers the work done at the start
                  // and at the end.
                  node* curve = straight_cubic(1.0);
                  EXPECT_EQ(CNS_extend_b_curve(reinterpret_cast<B_CURVE_s*>(curve), -0.5, 1.5), 0);
                  return std::vector<node*>{curve};
              }),
              0);
}

// ---------------------------------------------------------------------------
// B-surfaces
// ---------------------------------------------------------------------------

TEST_F(BGeometryExtension, BezierPatchGrowsInUByStraightRows)
{
    B_SURFACE_s* s = bezier_patch();
    // The node outlives the change of its data, so the same pointer is valid for evaluation before
    // and after the extension.
    node* n = as_node(s);
    const std::vector<vector> before = grid_points(n, 0, 1, 0, 1);
    const std::vector<double> old_vertices = vertices_of(s->nurbs);

    ASSERT_EQ(CNS_extend_b_surface_to_box(s, -0.5, 1.0, 0.0, 1.0), 0);
    const NURBS_SURF_s* d = s->nurbs;
    ASSERT_EQ(d->n_u_vertices, 7);
    ASSERT_EQ(d->n_v_vertices, 4);
    EXPECT_EQ((std::vector<double>{d->u_knots->knots, d->u_knots->knots + d->n_u_knots}),
              (std::vector<double>{-0.5, 0, 1}));
    EXPECT_EQ((std::vector<int>{d->u_knot_mult->mult, d->u_knot_mult->mult + d->n_u_knots}),
              (std::vector<int>{4, 3, 4}));
    // Only u was asked to grow, so v keeps its two knots.
    EXPECT_EQ(d->n_v_knots, 2);
    EXPECT_LT(largest_gap(grid_points(n, 0, 1, 0, 1), before), 1e-12);

    // Each new row continues the old edge's first leg straight out.
    for (int j = 0; j < 4; ++j) {
        // A row holds four vertices of three values, so row 1 starts at index 12. p0 and p1 are
        // the ends of the old first leg in column j.
        const vector p0{old_vertices[3 * j], old_vertices[3 * j + 1], old_vertices[3 * j + 2]};
        const vector p1{old_vertices[12 + 3 * j], old_vertices[12 + 3 * j + 1], old_vertices[12 + 3 * j + 2]};
        // Rows count outwards from the joint, which is now row 3: k = 1 checks row 2 and k = 3 the
        // new edge, row 0. The factor 0.5 is the new span length over the old one.
        for (int k = 1; k <= 3; ++k)
            EXPECT_LT(largest_gap({vertex(d, 3 - k, j)}, {p0 - (0.5 * k) * (p1 - p0)}), 1e-14) << j << ", " << k;
    }
    // The old rows move up by three and must match exactly, as they are to be carried over and not
    // recomputed.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(vertex(d, i + 3, j), (vector{old_vertices[12 * i + 3 * j], old_vertices[12 * i + 3 * j + 1],
                                                   old_vertices[12 * i + 3 * j + 2]}));

    // The surface's data also records the extended range, and it must agree with the new knots.
    // The v range is recorded too, although v did not grow.
    EXPECT_EQ(s->data->extended_uint.low, -0.5);
    EXPECT_EQ(s->data->extended_uint.high, 1.0);
    EXPECT_EQ(s->data->extended_u_start, 'B');
    EXPECT_EQ(s->data->extended_vint.low, 0.0);
}

TEST_F(BGeometryExtension, AllFourSidesAndTheCorners)
{
    B_SURFACE_s* s = bezier_patch();
    node* n = as_node(s);
    const std::vector<vector> before = grid_points(n, 0, 1, 0, 1);
    // du_corner[1] is the u derivative at the corner (0, 0), taken before the extension; one
    // derivative in u and none in v are asked for.
    vector du_corner[3];
    svec corner{};
    ASSERT_LE(QSU_svec_at_parms(&corner, du_corner, 1, 0, 0.0, 0.0, n, false, false), 2);
    ASSERT_EQ(CNS_extend_b_surface_to_box(s, -0.2, 1.3, -0.4, 1.1), 0);
    // Each direction grows at both ends by three vertices: 3 + 4 + 3 = 10.
    EXPECT_EQ(s->nurbs->n_u_vertices, 10);
    EXPECT_EQ(s->nurbs->n_v_vertices, 10);
    EXPECT_LT(largest_gap(grid_points(n, 0, 1, 0, 1), before), 1e-12);
    // Along v = 0 beyond u = 0 the surface is the old corner's u tangent line.
    for (double u : {-0.2, -0.1}) {
        const vector expected = corner.pvec + u * du_corner[1];
        EXPECT_LT(largest_gap({surface_point(n, u, 0.0)}, {expected}), 1e-12) << u;
    }
    EXPECT_EQ(s->data->extended_vint.low, -0.4);
    EXPECT_EQ(s->data->extended_vint.high, 1.1);
    EXPECT_EQ(s->data->extended_v_end, 'B');
}

TEST_F(BGeometryExtension, CutDownSurfaceGetsItsRangeBack)
{
    // A surface whose first u span is already a straight extension, cut down
    // to [0, 1] and extended back, is the surface it was.
    B_SURFACE_s* whole = bezier_patch();
    ASSERT_EQ(CNS_extend_b_surface_to_box(whole, -0.5, 1.0, 0.0, 1.0), 0);
    const std::vector<vector> before = grid_points(as_node(whole), -0.5, 1, 0, 1);
    int reals = 0, u_knots = 0, v_knots = 0;
    // The sizes are asked for first because the data must be allocated before the region is
    // extracted into it. Both calls must be given the same ranges and flag, or the allocation
    // would not match what is written.
    BSU_extract_size(&reals, &u_knots, &v_knots, whole->nurbs, 0.0, 1.0, 0.0, 1.0, true);
    NURBS_SURF_s* cut = BGE_create_nurbs_surf(reals, u_knots, v_knots);
    ASSERT_EQ(BSU_extract_region(cut, whole->nurbs, 0.0, 1.0, 0.0, 1.0, true, nullptr, 0, 0, 0), 0);
    B_SURFACE_s* part = GDS_create_b_surface(cut);
    // Cutting at the joint knot 0 leaves one cubic span and so four rows. Its first leg is the one
    // the earlier extension was built from, which is why extending again gives back the same
    // surface.
    ASSERT_EQ(part->nurbs->n_u_vertices, 4);
    ASSERT_EQ(CNS_extend_b_surface_to_box(part, -0.5, 1.0, 0.0, 1.0), 0);
    EXPECT_LT(largest_gap(grid_points(as_node(part), -0.5, 1, 0, 1), before), 1e-12);
}

TEST_F(BGeometryExtension, SurfaceStatuses)
{
    // A square tube: u closed but not periodic, v open.
    const vector ring[5] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}};
    const auto tube = [&] {
        B_SURFACE_s* s = net(
            1, 1, 5, 2, [&](int i, int j) { return ring[i] + vector{0, 0, double(j)}; }, [](int, int) { return 1.0; },
            false);
        // The closed flag is what the u requests below run into; net itself leaves it unset.
        s->nurbs->u_closed = true;
        return s;
    };
    struct surface_case {
        const char* name;
        B_SURFACE_s* surface;
        double box[4];
        int status;
        bool changed;
    };
    // A refused direction does not stop the other one: asked for both, the tube still grows in v
    // and returns 2. Asked only for u, it returns 1 and keeps its data.
    for (const surface_case& c :
         {surface_case{"closed direction asked to grow", tube(), {-0.5, 4.0, 0.0, 1.0}, 1, false},
          surface_case{"closed direction and the open one", tube(), {-0.5, 4.0, 0.0, 1.5}, 2, true},
          surface_case{"nothing asked", bezier_patch(), {0.0, 1.0, 0.0, 1.0}, 3, false},
          surface_case{"inside the range", bezier_patch(), {0.2, 0.8, 0.1, 0.9}, 3, false}}) {
        const NURBS_SURF_s* data = c.surface->nurbs;
        EXPECT_EQ(CNS_extend_b_surface_to_box(c.surface, c.box[0], c.box[1], c.box[2], c.box[3]), c.status) << c.name;
        EXPECT_EQ(c.surface->nurbs != data, c.changed) << c.name;
    }
}

TEST_F(BGeometryExtension, DegenerateCornerIsRepeatedAlongItsNewRow)
{
    // The u-start row collapses to the apex; growing v carries the apex
    // into every new vertex of that row.
    const vector apex{0, 0, 1};
    // All four vertices of row 0 are the same point, so the end legs along that row have length
    // zero and give no direction to continue in.
    B_SURFACE_s* s = net(
        3, 3, 4, 4,
        [&](int i, int j) { return i == 0 ? apex : vector{double(i), double(j) - 1.5, 0.2 * j * j}; },
        [](int, int) { return 1.0; }, false);
    node* n = as_node(s);
    const std::vector<vector> before = grid_points(n, 0, 1, 0, 1);
    ASSERT_EQ(CNS_extend_b_surface_to_box(s, 0.0, 1.0, -0.5, 1.5), 0);
    ASSERT_EQ(s->nurbs->n_v_vertices, 10);
    // Exact equality is expected, since stepping on by a zero leg must not move the apex at all.
    for (int j = 0; j < 10; ++j) EXPECT_EQ(vertex(s->nurbs, 0, j), apex) << "column " << j;
    EXPECT_LT(largest_gap(grid_points(n, 0, 1, 0, 1), before), 1e-12);
}

TEST_F(BGeometryExtension, RationalEdgesWithVaryingWeightRatiosOnlyWidenTheRange)
{
    const auto point = [](int i, int j) { return vector{double(i), double(j), 0.1 * i * j}; };
    // Weight ratios constant along the u-start edge: a true extension.
    B_SURFACE_s* even = net(3, 3, 4, 4, point, [](int i, int) { return 1.0 + 0.5 * i; }, true);
    const std::vector<vector> before = grid_points(as_node(even), 0, 1, 0, 1);
    ASSERT_EQ(CNS_extend_b_surface_to_box(even, -0.5, 1.0, 0.0, 1.0), 0);
    EXPECT_EQ(even->nurbs->n_u_vertices, 7);
    EXPECT_LT(largest_gap(grid_points(as_node(even), 0, 1, 0, 1), before), 1e-12);

    struct weight_case {
        const char* name;
        double (*weight)(int, int);
    };
    // In the first case row 0 has weights 1, 1, 1, 1 and row 1 has 1, 1.3, 1.6, 1.9, so the ratio
    // differs from column to column. In the second, the vertex at row 0, column 2 has no weight to
    // scale by.
    for (const weight_case& c :
         {weight_case{"ratios vary along the edge", [](int i, int j) { return 1.0 + 0.3 * i * j; }},
          weight_case{"a weight 0 on the edge", [](int i, int j) { return i == 0 && j == 2 ? 0.0 : 1.0; }}}) {
        B_SURFACE_s* s = net(3, 3, 4, 4, point, [](int, int) { return 1.0; }, true);
        // Weights written into the data directly: a weight 0 is refused by
        // the data check of the makers.
        double* v = s->nurbs->bspline_vertices->vertices;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double* p = v + 4 * (4 * i + j);
                const double w = c.weight(i, j);
                // The net was made with weights 1, so p holds plain coordinates; multiplying them
                // by w before storing w keeps the Cartesian vertex where it was.
                for (int k = 0; k < 3; ++k) p[k] *= w;
                p[3] = w;
            }
        const NURBS_SURF_s* data = s->nurbs;
        // The values are copied because the pointer check alone would not notice a write into the
        // existing array.
        const std::vector<double> old = vertices_of(data);
        report_capture capture;
        // Status 3 here means the vertices and knots stay as they are, yet the recorded range
        // still widens to -0.5. Code that needs real vertices out there cannot go by the recorded
        // range alone.
        EXPECT_EQ(CNS_extend_b_surface_to_box(s, -0.5, 1.0, 0.0, 1.0), 3) << c.name;
        EXPECT_TRUE(reported(capture, "Rational B-surface only implicitly extended.\n$=node")) << c.name;
        EXPECT_EQ(s->nurbs, data) << c.name;
        EXPECT_EQ(vertices_of(s->nurbs), old) << c.name;
        EXPECT_EQ(s->data->extended_uint.low, -0.5) << c.name;
        EXPECT_EQ(s->data->extended_u_start, 'B') << c.name;
    }
}

TEST_F(BGeometryExtension, LongEdgesAndTheFrameLeftClean)
{
    // 25 points along the u edges take workspace; all of it is given back.
    EXPECT_EQ(left_behind([&] {
                  B_SURFACE_s* s = net(
                      3, 3, 4, 25, [](int i, int j) { return vector{double(i), 0.1 * j, 0.01 * i * j}; },
                      [](int, int) { return 1.0; }, false);
                  const std::vector<vector> before = grid_points(as_node(s), 0, 1, 0, 22);
                  // All four sides grow, by 0.3 in u and by 1 in v beyond the range [0, 22] that
                  // 25 cubic vertices give.
                  EXPECT_EQ(CNS_extend_b_surface_to_box(s, -0.3, 1.3, -1.0, 23.0), 0);
                  EXPECT_LT(largest_gap(grid_points(as_node(s), 0, 1, 0, 22), before), 1e-12);
                  return std::vector<node*>{as_node(s)};
              }),
              0);
}

TEST_F(BGeometryExtension, SurfaceGridShorterThanItsCountsIsCorrupt)
{
    B_SURFACE_s* s = bezier_patch();
    NURBS_SURF_s* data = s->nurbs;
    data->n_u_vertices = 9;
    // As for the curve, the multiplicity is raised with the count, 9 + 4 = 9 + 3 + 1, so the knots
    // look consistent and only the length of the vertex array gives the fault away.
    data->u_knot_mult->mult[0] = 9;
    // The true length, 4 * 4 * 3 = 48, is written out because vertices_of would trust the false
    // count and read past the array.
    const std::vector<double> old{data->bspline_vertices->vertices, data->bspline_vertices->vertices + 48};
    EXPECT_EQ(failure_of([&] { CNS_extend_b_surface_to_box(s, -0.5, 1.0, 0.0, 1.0); }),
              std::make_pair(ERR_exception, SPL_code_corrupt_data));
    EXPECT_EQ(s->nurbs, data);
    EXPECT_EQ((std::vector<double>{data->bspline_vertices->vertices, data->bspline_vertices->vertices + 48}), old);
}

// ---------------------------------------------------------------------------
// The general entry
// ---------------------------------------------------------------------------

TEST_F(BGeometryExtension, LimitsCutTheRequest)
{
    const auto limited = [&] {
        B_SURFACE_s* s = bezier_patch();
        SURFACE_DATA_s* data = QSU_b_surf_init_data(s);
        // The low u limit, -0.2, is the only one the requests below can reach; the others lie far
        // outside them.
        data->safe_u_range = {-0.2, 100.0};
        data->safe_v_range = {-100.0, 100.0};
        return s;
    };
    B_SURFACE_s* refused = limited();
    const NURBS_SURF_s* data = refused->nurbs;
    // The last argument decides what happens at a limit. With false, a request beyond it is
    // refused as a whole; with true, it is cut to the limit and the call returns 2.
    EXPECT_EQ(CNS_extend_surface_uv(as_node(refused), -0.5, 1.0, 0.0, 1.0, false), 1);
    EXPECT_EQ(refused->nurbs, data) << "nothing changed";

    B_SURFACE_s* clipped = limited();
    EXPECT_EQ(CNS_extend_surface_uv(as_node(clipped), -0.5, 1.0, 0.0, 1.0, true), 2);
    EXPECT_EQ(clipped->nurbs->u_knots->knots[0], -0.2);
    EXPECT_EQ(clipped->data->extended_uint.low, -0.2);

    B_SURFACE_s* boxed = limited();
    EXPECT_EQ(CNS_extend_b_surface_to_box(boxed, -0.5, 1.0, 0.0, 1.0), 2) << "the box entry always goes on";

    B_SURFACE_s* within = limited();
    // Without permission to clip, a request that stays within -0.2 is still carried out in full.
    EXPECT_EQ(CNS_extend_surface_uv(as_node(within), -0.1, 1.0, 0.0, 1.0, false), 0) << "inside the limit";
}

TEST_F(BGeometryExtension, SurfaceKindsOfTheGeneralEntry)
{
    {
        report_capture capture;
        node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
        EXPECT_EQ(CNS_extend_surface_uv(plane, -1.0, 1.0, -1.0, 1.0, true), 1);
        EXPECT_TRUE(reported(capture, "Surface type not supported but should be"));
    }
    // A swept surface can grow only through its section, and a line section has no B-curve data to
    // extend, so the request is refused.
    node* on_line = as_node(GDS_create_swept_surf(line(origin, X), Z, '+', DS_temporary));
    EXPECT_EQ(CNS_extend_surface_uv(on_line, -1.0, 1.0, -1.0, 1.0, true), 1);

    // A swept B-curve section grows in u; v is not used.
    node* section = b_curve(3, {0, 0, 0, 1, 0.5, 0, 2, 0.5, 0, 3, 0, 0});
    node* swept = as_node(GDS_create_swept_surf(section, Z, '+', DS_temporary));
    EXPECT_EQ(CNS_extend_surface_uv(swept, -0.5, 1.0, 0.0, 0.0, true), 0);
    // The section curve itself is changed, so anything else that uses the same curve would see the
    // longer range as well.
    EXPECT_EQ(reinterpret_cast<B_CURVE_s*>(section)->nurbs->knots->knots[0], -0.5);

    // An offset grows through the B-surface it offsets.
    B_SURFACE_s* under = bezier_patch();
    node* offset = as_node(GDS_create_offset_surf(as_node(under), 0.1, '+', DS_temporary));
    EXPECT_EQ(CNS_extend_surface_uv(offset, 0.0, 1.5, 0.0, 1.0, true), 0);
    // The check reads the surface underneath: the offset has no knots of its own here, and the
    // last u knot below it has moved from 1 to 1.5.
    EXPECT_EQ(under->nurbs->u_knots->knots[under->nurbs->n_u_knots - 1], 1.5);
}

}  // namespace
