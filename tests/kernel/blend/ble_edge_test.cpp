// Edge convexity and the segment chains built from it, on the imported
// cube's edges and on edges whose faces were given other surfaces: a face
// without surface, a saddle crossing a plane, two faces on one plane, a
// cylinder.
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ass.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <functional>
#include <vector>

namespace {

class BlendChains : public BlendCube {
protected:
    // The edge of the cube along the x axis (from the origin), its
    // halfedge on the face of z = 0 and that face.
    HALFEDGE_s* x_axis_halfedge_on(double face_normal_y, double face_normal_z)
    {
        for (EDGE_s* e : edges) {
            const vector a = e->halfedge->vertex->point->pvec;
            const vector b = e->halfedge->other->vertex->point->pvec;
            if (a.y != 0 || a.z != 0 || b.y != 0 || b.z != 0) continue;
            for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other}) {
                const FACE_s* f = h->loop->face;
                const auto* plane = reinterpret_cast<const PLANE_s*>(f->surface);
                vector n = plane->normal;
                if (f->sense == '-') n = -n;
                if (n.y == face_normal_y && n.z == face_normal_z) return h;
            }
        }
        return nullptr;
    }

    // z = k (x - c) y, the saddle z = x^2 - y^2 turned by 45 degrees about
    // z, scaled and moved so that it holds the cube's edge along the x axis
    // and is tangent to the plane z = 0 at x = c, the middle of the edge.
    // The exact edge along the x axis whose other face is given a saddle
    // across the edge's end; null when there is none.
    HALFEDGE_s* exact_x_edge_beside_a_saddle()
    {
        HALFEDGE_s* he = x_axis_halfedge_on(0, -1);
        if (he == nullptr) return nullptr;
        EXPECT_EQ(he->edge->tolerance, NULL_DOUBLE);
        he->other->loop->face->surface = saddle_across_the_x_edge(he->vertex->point->pvec.x);
        return he;
    }

    static node* saddle_across_the_x_edge(double c = 0.005)
    {
        const double x0 = -0.005, x1 = 0.015, y0 = -0.01, y1 = 0.01, k = 100;
        auto z = [&](double x, double y) { return k * (x - c) * y; };
        const double v[] = {x0, y0, z(x0, y0), x0, y1, z(x0, y1), x1, y0, z(x1, y0), x1, y1, z(x1, y1)};
        const double knots[] = {0, 1};
        const int mults[] = {2, 2};
        return reinterpret_cast<node*>(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, knots, knots, mults, mults,
                                                                    false, false, false, false, false, 3, '+',
                                                                    DS_temporary));
    }

    // z = k x (x^2 + y^2 - r^2) over [-2r, 2r]^2 as a B-surface of degrees 3
    // and 2: it holds the circle of radius r about the z axis in z = 0 and
    // meets that plane tangentially where x = 0 on it, convexly on one side
    // of x = 0 and concavely on the other.
    static node* cubic_across_a_circle(double r, double k)
    {
        const double x0 = -2 * r, x1 = 2 * r, y0 = -2 * r, y1 = 2 * r;
        auto f = [&](double x, double y) { return k * x * (x * x + y * y - r * r); };
        // Control heights from samples: z = Bu Z Bv^T on a 4 x 3 grid.
        double bu[4][4], bv[3][3];
        auto bernstein = [](int n, int i, double t) {
            const double c[4][4] = {{1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}};
            return c[n][i] * std::pow(t, i) * std::pow(1 - t, n - i);
        };
        for (int a = 0; a < 4; ++a)
            for (int i = 0; i < 4; ++i) bu[a][i] = bernstein(3, i, a / 3.0);
        for (int b = 0; b < 3; ++b)
            for (int j = 0; j < 3; ++j) bv[b][j] = bernstein(2, j, b / 2.0);
        double z[4][3];
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 3; ++b) z[a][b] = f(x0 + (x1 - x0) * a / 3.0, y0 + (y1 - y0) * b / 2.0);
        // Solve Bu W = z (columns), then W = Z Bv^T (rows), by elimination.
        auto solve = [](int n, double* m, double* rhs, int stride, int count) {
            for (int col = 0; col < n; ++col) {
                int pivot = col;
                for (int r2 = col + 1; r2 < n; ++r2)
                    if (std::fabs(m[r2 * n + col]) > std::fabs(m[pivot * n + col])) pivot = r2;
                for (int c = 0; c < n; ++c) std::swap(m[col * n + c], m[pivot * n + c]);
                for (int e = 0; e < count; ++e) std::swap(rhs[col * stride + e], rhs[pivot * stride + e]);
                for (int r2 = 0; r2 < n; ++r2) {
                    if (r2 == col) continue;
                    const double q = m[r2 * n + col] / m[col * n + col];
                    for (int c = 0; c < n; ++c) m[r2 * n + c] -= q * m[col * n + c];
                    for (int e = 0; e < count; ++e) rhs[r2 * stride + e] -= q * rhs[col * stride + e];
                }
            }
            for (int r2 = 0; r2 < n; ++r2)
                for (int e = 0; e < count; ++e) rhs[r2 * stride + e] /= m[r2 * n + r2];
        };
        solve(4, &bu[0][0], &z[0][0], 3, 3);
        double t[3][4];
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 3; ++b) t[b][a] = z[a][b];
        solve(3, &bv[0][0], &t[0][0], 4, 4);
        std::vector<double> v;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) {
                v.push_back(x0 + (x1 - x0) * i / 3.0);
                v.push_back(y0 + (y1 - y0) * j / 2.0);
                v.push_back(t[j][i]);
            }
        const double knots[] = {0, 1};
        const int u_mults[] = {4, 4};
        const int v_mults[] = {3, 3};
        return reinterpret_cast<node*>(GDS_create_b_surface_of_data(3, 2, 4, 3, v.data(), 2, 2, knots, knots, u_mults,
                                                                    v_mults, false, false, false, false, false, 3, '+',
                                                                    DS_temporary));
    }

    // Runs the action; a failure that unwinds from it is a test failure.
    static void runs(const std::function<void()>& action)
    {
        ERR_protect(
            [&] {
                action();
                return 0;
            },
            [](const ERR_record& r) {
                ADD_FAILURE() << "unexpected failure in " << r.routine;
                return 0;
            });
    }
};

TEST_F(BlendChains, ACubeEdgeIsOneConvexPairBuiltOnce)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    EXPECT_EQ(BLE_get_he_convexity(he, false), BLE_convex);
    BLE_he_data* r = record_of(he);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(chain_length(r), 1);
    BLE_segment* seg = r->first;
    BLE_segment* partner = seg->other;
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(r->other->first, partner);
    EXPECT_EQ(partner->convexity, BLE_convex);
    EXPECT_EQ(seg->face_he, he);
    EXPECT_EQ(partner->face_he, he->other);
    EXPECT_EQ(seg->vxt, -1);
    EXPECT_EQ(seg->type, BLE_unblended) << "no request on the edge";
    EXPECT_EQ(LIS_length(seg->whole_edge_hes), 1);
    EXPECT_EQ(seg->part_edge_hes, nullptr);
    // The segment runs along the halfedge, its partner the other way.
    EXPECT_TRUE(BLE__coincide(seg->bcurve.start->pvec, he->other->vertex->point->pvec, 1e-12));
    EXPECT_TRUE(BLE__coincide(seg->bcurve.end->pvec, he->vertex->point->pvec, 1e-12));
    EXPECT_TRUE(BLE__coincide(partner->bcurve.start->pvec, he->vertex->point->pvec, 1e-12));
    EXPECT_FALSE(BLE__variable_convexity(he));

    // Asked again, from either halfedge: the stored answer, nothing rebuilt.
    EXPECT_EQ(BLE_get_he_convexity(he, false), BLE_convex);
    EXPECT_EQ(BLE_get_he_convexity(he->other, false), BLE_convex);
    EXPECT_EQ(r->first, seg);
    EXPECT_EQ(r->other->first, partner);
}

TEST_F(BlendChains, EveryCubeEdgeIsConvexFromBothSides)
{
    for (EDGE_s* e : edges) {
        EXPECT_EQ(BLE_get_he_convexity(e->halfedge, false), BLE_convex);
        EXPECT_EQ(BLE_get_he_convexity(e->halfedge->other, false), BLE_convex);
    }
}

TEST_F(BlendChains, AnEdgeOnAFaceWithoutSurfaceIsOneRubberPair)
{
    HALFEDGE_s* he = edges[1]->halfedge;
    he->other->loop->face->surface = nullptr;
    EXPECT_EQ(BLE_get_he_convexity(he, false), BLE_cvx_rubber);
    BLE_he_data* r = record_of(he);
    ASSERT_EQ(chain_length(r), 1);
    EXPECT_EQ(r->first->other->convexity, BLE_cvx_rubber);
    BLE_parameters params{};
    write_exact_rolling_ball(edges[1]);
    EXPECT_EQ(BLE_he_blend_parameters(&params, he), BLE_fp_rubber);
}

TEST_F(BlendChains, AnEdgeAcrossASaddleIsTwoPairsJoinedAtTheTangency)
{
    HALFEDGE_s* he = x_axis_halfedge_on(0, -1);
    ASSERT_NE(he, nullptr);
    FACE_s* side = he->other->loop->face;
    side->surface = saddle_across_the_x_edge();
    side->sense = '+';
    int convexity = 0;
    runs([&] { convexity = BLE_get_he_convexity(he, false); });
    BLE_he_data* r = record_of(he);
    ASSERT_EQ(chain_length(r), 2);
    BLE_segment* first = r->first;
    BLE_segment* second = first->next;
    EXPECT_EQ(first->vxt, 1);
    EXPECT_EQ(second->other->vxt, 1);
    EXPECT_NE(first->convexity, second->convexity);
    EXPECT_EQ(convexity, second->convexity);
    EXPECT_TRUE(BLE__variable_convexity(he));
    EXPECT_NEAR(first->bcurve.end->pvec.x, 0.005, 1e-6) << "the joint at the tangency";
    EXPECT_EQ(LIS_length(first->part_edge_hes), 1);
    EXPECT_EQ(first->whole_edge_hes, nullptr);
    EXPECT_EQ(r->other->first, second->other);
}

// An exact edge ending where its two surfaces cross or only touch: the
// faces' offsets at the end decide the class, as for a tolerant edge. The
// side face is put on the saddle tangent to z = 0 at the edge's end, where
// the two surfaces meet in two crossing lines; without a blend request the
// offsets are taken at the modelling size.
TEST_F(BlendChains, AnExactEdgeEndingWhereItsSurfacesCrossIsClassedByTheOffsets)
{
    struct end_case {
        char side_sense;
        int end_class;
        const char* what;
    };
    const end_case cases[] = {
        {'-', 8, "faces facing one way: the offsets meet, the saddle curves back past them"},
        {'+', 1, "faces facing apart: the offsets cannot meet"},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.what);
        HALFEDGE_s* he = exact_x_edge_beside_a_saddle();
        ASSERT_NE(he, nullptr);
        FACE_s* side = he->other->loop->face;
        side->sense = c.side_sense;
        int end_class = 0;
        runs([&] { end_class = BLE_he_end_class(he); });
        EXPECT_EQ(end_class, c.end_class);
    }
}

// An exact edge stands in with half the session precision as its
// tolerance, and the offsets of its faces at the end meet within twice
// that: the same reach as a tolerant edge of that tolerance. The faces face
// one way at the end (the saddle tangent to the bottom plane there) and the
// request's ranges on the two sides differ by `apart`.
TEST_F(BlendChains, AnExactEdgesEndOffsetsMeetWithinTheSessionPrecision)
{
    struct reach_case {
        double apart;
        int end_class;
        const char* what;
    };
    const double s = RES_session_linear();
    const reach_case cases[] = {
        {0.25 * s, 2, "well within half the session precision"},
        {0.75 * s, 2, "beyond half the session precision, within the whole"},
        {3.0 * s, 1, "beyond the session precision"},
    };
    for (const reach_case& c : cases) {
        SCOPED_TRACE(c.what);
        HALFEDGE_s* he = exact_x_edge_beside_a_saddle();
        ASSERT_NE(he, nullptr);
        FACE_s* side = he->other->loop->face;
        side->sense = '-';
        const double r = 0.001;
        const double reals[8] = {r, r + c.apart, r, r + c.apart, 0, 0, 1, 1};
        const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0};
        write_blend_fields(he->edge, reals, integers);
        int end_class = 0;
        runs([&] { end_class = BLE_he_end_class(he); });
        EXPECT_EQ(end_class, c.end_class);
        BLE_remove_blend_attrib(he->edge);
        DS_detach_any_ephemeral(he, BLE_he_data_ephemeral);
        DS_detach_any_ephemeral(he->other, BLE_he_data_ephemeral);
    }
}

TEST_F(BlendChains, AClosedEdgeOfConvexConcaveConvexPiecesIsTwoPairs)
{
    // The edge along the x axis made closed: both halfedges on a circle of
    // radius 0.005 about the z axis in z = 0, the side face on a cubic
    // surface through the circle, tangent to z = 0 where x = 0.
    HALFEDGE_s* he = x_axis_halfedge_on(0, -1);
    ASSERT_NE(he, nullptr);
    const double r = 0.005;
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, r, DS_temporary, {1, 0, 0}));
    he->curve = circle;
    he->other->curve = circle;
    FACE_s* side = he->other->loop->face;
    side->surface = cubic_across_a_circle(r, 1000);
    side->sense = '+';
    int convexity = 0;
    runs([&] { convexity = BLE_get_he_convexity(he, false); });
    BLE_he_data* rec = record_of(he);
    ASSERT_EQ(chain_length(rec), 2) << "three pieces, the last merged over the first";
    BLE_segment* first = rec->first;
    BLE_segment* last = first->next;
    EXPECT_NE(first->convexity, last->convexity);
    EXPECT_TRUE(first->convexity == BLE_convex || first->convexity == BLE_concave);
    EXPECT_EQ(convexity, last->convexity);
    EXPECT_EQ(first->vxt, 1);
    // The chain starts at a tangency and the merged piece, run on over the
    // circle's start, ends there too.
    EXPECT_NEAR(first->bcurve.start->pvec.x, 0, 1e-6);
    EXPECT_TRUE(BLE__coincide(last->bcurve.end->pvec, first->bcurve.start->pvec, 1e-9));
}

TEST_F(BlendChains, ATangentEdgesSegmentsAreUnblendedDespiteARequest)
{
    HALFEDGE_s* he = x_axis_halfedge_on(0, -1);
    ASSERT_NE(he, nullptr);
    // The side face put on the plane of the bottom face, facing the same way.
    FACE_s* bottom = he->loop->face;
    FACE_s* side = he->other->loop->face;
    side->surface = bottom->surface;
    side->sense = bottom->sense;
    write_exact_rolling_ball(he->edge);
    int convexity = 0;
    runs([&] { convexity = BLE_get_he_convexity(he, false); });
    EXPECT_EQ(convexity, BLE_tangent);
    BLE_he_data* r = record_of(he);
    for (BLE_segment* s = r->first; s != nullptr; s = s->next) {
        EXPECT_EQ(s->type, BLE_unblended);
        EXPECT_EQ(s->other->type, BLE_unblended);
    }
    BLE_parameters params{};
    EXPECT_EQ(BLE_he_blend_parameters(&params, he), BLE_fp_no_blend);
    EXPECT_FALSE(BLE_he_is_blended(he));
    // Two faces on one plane curve alike: tangent by their curvatures, the
    // thread's length scale back afterwards.
    const double before = RES_linear();
    EXPECT_EQ(BLE_tangent_edge_convexity(he, nullptr, nullptr, NULL_DOUBLE), BLE_tangent);
    EXPECT_EQ(RES_linear(), before);
}

TEST_F(BlendChains, ARequestOnAConvexEdgeTypesBothSegments)
{
    write_exact_rolling_ball(edges[2]);
    ASSERT_EQ(BLE_get_he_convexity(edges[2]->halfedge->other, false), BLE_convex);
    BLE_he_data* r = record_of(edges[2]->halfedge->other);
    EXPECT_EQ(r->first->other->parameters, nullptr) << "the partner keeps what it had";
    EXPECT_EQ(r->first->type, BLE_exact_rb);
    EXPECT_EQ(r->first->other->type, BLE_exact_rb);
    ASSERT_NE(r->first->parameters, nullptr) << "the first pair reads its parameters";
    EXPECT_DOUBLE_EQ(r->first->parameters->ranges[0], -0.001);
}

TEST_F(BlendChains, FaceRadiusOfACylinderIsSignedBySense)
{
    HALFEDGE_s* he = edges[3]->halfedge;
    FACE_s* face = he->loop->face;
    double radius = 0;
    EXPECT_FALSE(BLE_he_face_radius(&radius, he)) << "a plane has no radius";
    EXPECT_EQ(radius, NULL_DOUBLE);
    EXPECT_EQ(BLE_he_other_face_radius(he->other), NULL_DOUBLE);

    face->surface = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 2, '-', DS_temporary, {1, 0, 0}));
    face->sense = '-';
    EXPECT_TRUE(BLE_he_face_radius(&radius, he));
    EXPECT_EQ(radius, -2);
    reinterpret_cast<CYLINDER_s*>(face->surface)->sense = '+';
    EXPECT_TRUE(BLE_he_face_radius(&radius, he));
    EXPECT_EQ(radius, 2);
    // Seen across the edge: negated when the two faces' senses are equal.
    he->other->loop->face->sense = '-';
    EXPECT_EQ(BLE_he_other_face_radius(he->other), -2);
    he->other->loop->face->sense = '+';
    EXPECT_EQ(BLE_he_other_face_radius(he->other), 2);
}

TEST_F(BlendChains, ARangeBeyondTheFacesRadiusIsFlaggedOnItsSide)
{
    HALFEDGE_s* he = edges[9]->halfedge;
    write_exact_rolling_ball(edges[9]);
    ASSERT_EQ(BLE_get_he_convexity(he, false), BLE_convex);
    BLE_he_data* rec = record_of(he);
    EXPECT_EQ(BLE_range_exceeds_face_radius(rec), 0) << "planes have no radius";
    // The segment's face on a convex cylinder narrower than the 1 mm blend.
    FACE_s* face = he->loop->face;
    auto* cylinder = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 0.0005, '+', DS_temporary, {1, 0, 0});
    face->surface = reinterpret_cast<node*>(cylinder);
    face->sense = '+';
    EXPECT_EQ(BLE_range_exceeds_face_radius(rec), 1);
    cylinder->radius = 0.002;
    EXPECT_EQ(BLE_range_exceeds_face_radius(rec), 0);
    rec->first->range = 0.001;
    cylinder->radius = 0.0005;
    EXPECT_EQ(BLE_range_exceeds_face_radius(rec), 0) << "a segment with its own range is not asked";
}

TEST_F(BlendChains, VariableConvexityWithoutSegmentsReportsAndAnswersFalse)
{
    report_capture capture;
    EXPECT_FALSE(BLE__variable_convexity(edges[4]->halfedge));
    bool found = false;
    for (const captured_report& r : capture.all())
        if (r.format == "Cannot find ephemeral on halfedge" && r.routine == "BLE__variable_convexity" &&
            r.error_class == ERR_mild_internal)
            found = true;
    EXPECT_TRUE(found);
}

TEST_F(BlendChains, ConvexityOfQcsCodes)
{
    const int expected[12] = {BLE_convex,  BLE_concave, BLE_tangent,     BLE_tangent,   BLE_tangent,
                              BLE_tangent, BLE_convex,  BLE_concave,     BLE_cvx_error, BLE_cvx_error,
                              BLE_cvx_variable, BLE_cvx_error};
    for (int code = 0; code < 12; ++code) EXPECT_EQ(BLE_convexity_of_qcs_code(code), expected[code]) << code;
}

TEST_F(BlendChains, BlendBoundaryEndsRunAlongTheHalfedge)
{
    for (EDGE_s* e : edges) {
        for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other}) {
            cvec start{}, end{};
            ASSERT_TRUE(BLE_he_bcurve_ends(&start, &end, h));
            EXPECT_TRUE(BLE__coincide(start.pvec, h->other->vertex->point->pvec, 1e-12));
            EXPECT_TRUE(BLE__coincide(end.pvec, h->vertex->point->pvec, 1e-12));
            ASSERT_NE(start.curve, nullptr);
            EXPECT_EQ(start.curve, end.curve);
        }
    }
}

TEST_F(BlendChains, BlendBoundaryEndsAreMissingWhileTheSegmentHasNoCurve)
{
    // A record whose segments have no boundary curve yet gives no ends (it
    // used to read through the missing cvecs); nor does a halfedge whose
    // edge and partner have no curve.
    HALFEDGE_s* he = edges[2]->halfedge;
    BLE_he_data* rec = BLE_get_he_data(he);
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    BLE_segment* partner = BLE_create_segment(BLE_convex, nullptr, nullptr);
    BLE_insert_segment_pair(seg, partner, rec, BLE_get_he_data(he->other), nullptr, nullptr);
    cvec start{}, end{};
    EXPECT_FALSE(BLE_he_bcurve_ends(&start, &end, he));
    EXPECT_EQ(start.curve, nullptr);
    EXPECT_EQ(end.curve, nullptr);

    HALFEDGE_s* bare = edges[3]->halfedge;
    edges[3]->curve = nullptr;
    EXPECT_FALSE(BLE_he_bcurve_ends(&start, &end, bare));
    EXPECT_EQ(start.curve, nullptr);
}

TEST_F(BlendChains, DirectionAlongALine)
{
    cvec start{}, end{};
    HALFEDGE_s* he = edges[5]->halfedge;
    BLE_he_bcurve_ends(&start, &end, he);
    const vector along = end.pvec - start.pvec;
    EXPECT_TRUE(BLE_direction_along_curve(&start, &end, along, false));
    EXPECT_FALSE(BLE_direction_along_curve(&start, &end, -along, false));
    const vector across = cross(along, {along.y + 1, along.z, along.x});
    EXPECT_TRUE(BLE_direction_along_curve(&start, &end, across, false)) << "products of 0 count as forward";
}

TEST_F(BlendChains, ATangentConvexityIsAskedOnlyOfTangentEdges)
{
    EXPECT_EQ(BLE_tangent_edge_convexity(edges[6]->halfedge, nullptr, nullptr, NULL_DOUBLE), BLE_cvx_error);
    edges[6]->halfedge->loop->face->surface = nullptr;
    EXPECT_EQ(BLE_tangent_edge_convexity(edges[6]->halfedge, nullptr, nullptr, 0.1), BLE_cvx_error);
}

}  // namespace
