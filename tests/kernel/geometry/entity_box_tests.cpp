// Model-space boxes of hand-built faces and edges: dense samples of faces
// on cylinders, cones, tori, B-surfaces and planes lie in their boxes and
// parameter boxes; caches and tightness letters; tolerant edges and
// vertices; statuses of entities without a box; the kink routes; and the
// B-surface region box over a span shorter than the resolution.
#include "tests/kernel/geometry/face_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include "kernel/data/mod_services.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <functional>

namespace {

// Each test builds a small face or edge by hand, asks for its box, and compares the result with
// numbers known from the construction or with points evaluated on the geometry.
class EntityBoxes : public FaceFixture {
protected:
    // The rectangle is known from how the face was built and not asked from the kernel, so it can
    // serve as an independent check of both boxes.
    struct sampled_face {
        FACE_s* face;
        interval u, v;  // the face's exact parameter rectangle
    };

    // Samples the rectangle densely; every point must lie in the box (grown
    // by the resolution) and its parameters in the parameter box.
    void expect_samples_inside(const sampled_face& s, const box& b, interval pu, interval pv)
    {
        const double tol = 10 * RES_linear();
        // Takes 25 by 25 points with both borders included, where the extremes of a face often
        // lie. Model space is allowed ten linear resolutions of slack and the parameters an
        // absolute 1e-9.
        for (int i = 0; i <= 24; ++i)
            for (int j = 0; j <= 24; ++j) {
                const double u = s.u.low + (s.u.high - s.u.low) * i / 24.0;
                const double v = s.v.low + (s.v.high - s.v.low) * j / 24.0;
                svec at{};
                ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, s.face->surface, false, false), 0);
                EXPECT_TRUE(at.pvec.x >= b.x.low - tol && at.pvec.x <= b.x.high + tol &&
                            at.pvec.y >= b.y.low - tol && at.pvec.y <= b.y.high + tol &&
                            at.pvec.z >= b.z.low - tol && at.pvec.z <= b.z.high + tol)
                    << "sample (" << u << ", " << v << ") outside the face box";
                EXPECT_TRUE(u >= pu.low - 1e-9 && u <= pu.high + 1e-9 && v >= pv.low - 1e-9 && v <= pv.high + 1e-9)
                    << "sample (" << u << ", " << v << ") outside the parameter box";
            }
    }

    // A face of the surface bounded by two circles of constant v, given as
    // (centre, radius) pairs about the z axis.
    sampled_face circle_band(node* surface, double z0, double r0, double z1, double r1, interval u, interval v)
    {
        FACE_s* f = face(surface);
        // Each loop is a single ring edge, so it has no vertices. The two circles have opposite
        // senses because the band lies between them and they bound it from opposite ends.
        loop(f, {{circle({0, 0, z0}, {0, 0, 1}, r0, {1, 0, 0}), nullptr, nullptr, true}});
        loop(f, {{circle({0, 0, z1}, {0, 0, 1}, r1, {1, 0, 0}), nullptr, nullptr, false}});
        return {f, u, v};
    }

    // Makes a clamped curve from one row of a control net. The multiplicities must add up to
    // points plus degree plus one: 4 + 1 + 1 + 4 = 6 + 3 + 1 for a column and 4 + 1 + 4 = 5 + 3 +
    // 1 for a row.
    node* border(const std::vector<vector>& points, const std::vector<double>& knots, const std::vector<int>& mults,
                 int degree)
    {
        std::vector<double> vs;
        for (const vector& p : points) vs.insert(vs.end(), {p.x, p.y, p.z});
        return as_node(GDS_create_b_curve(3, degree, int(points.size()), vs.data(), int(knots.size()), knots.data(),
                                          mults.data(), false, false, false, DS_temporary));
    }

    // The bicubic sheet's face bounded by its four border rows.
    sampled_face bicubic_face()
    {
        B_SURFACE_s* s = surface_shapes::bicubic();
        auto row = [&](int a) {
            std::vector<vector> p(5);
            for (int b = 0; b < 5; ++b) QSU_b_surf_vertex(&p[b], s, a, b);
            return p;
        };
        auto column = [&](int b) {
            std::vector<vector> p(6);
            for (int a = 0; a < 6; ++a) QSU_b_surf_vertex(&p[a], s, a, b);
            return p;
        };
        // These must be the knots of the sheet itself. A border row of a clamped net traces the
        // border of the surface just when the curve shares the surface's knots and degree.
        const std::vector<double> uk{0, 1, 2.5, 3}, vk{0, 0.5, 1};
        const std::vector<int> um{4, 1, 1, 4}, vm{4, 1, 4};
        vector c00{}, c01{}, c10{}, c11{};
        QSU_b_surf_vertex(&c00, s, 0, 0);
        QSU_b_surf_vertex(&c01, s, 0, 4);
        QSU_b_surf_vertex(&c10, s, 5, 0);
        QSU_b_surf_vertex(&c11, s, 5, 4);
        VERTEX_s *v00 = vertex(c00), *v01 = vertex(c01), *v10 = vertex(c10), *v11 = vertex(c11);
        FACE_s* f = face(as_node(s));
        // The loop goes round the rectangle from (0, 0) to (3, 0), (3, 1), (0, 1) and back. The
        // border curves run upwards in parameter, so the last two sides go against theirs and are
        // marked false.
        loop(f, {{border(column(0), uk, um, 3), v00, v10, true},
                 {border(row(5), vk, vm, 3), v10, v11, true},
                 {border(column(4), uk, um, 3), v11, v01, false},
                 {border(row(0), vk, vm, 3), v01, v00, false}});
        return {f, {0, 3}, {0, 1}};
    }

    // The returned text is empty when nothing was raised. After a failure the status keeps the
    // caller's value, which is why the tests start it at -1 and check the text first.
    std::string boxed(int* status, box* out, void* entity)
    {
        return raised_by([&] { *status = BOX_topol_item(out, as_node(entity), 0); });
    }
};

TEST_F(EntityBoxes, SamplesOfParameterRectangleFacesLieInTheirBoxes)
{
    // Sine and cosine of a half angle of 45 degrees: the cone widens by 1 per unit of height, from
    // radius 1 at z = 0 to radius 2 at z = 1, which are the two circles of its band.
    const double h = std::sqrt(0.5);
    struct row {
        const char* name;
        std::function<sampled_face()> make;
    };
    const std::vector<row> rows = {
        {"cylinder band",
         [&] {
             node* s = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
             return circle_band(s, 0, 1, 2, 1, {0, 2 * pi}, {0, 2});
         }},
        {"cone band",
         [&] {
             node* s = as_node(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1.0, h, h, '+', DS_temporary, {1, 0, 0}));
             return circle_band(s, 0, 1, 1, 2, {0, 2 * pi}, {0, 1});
         }},
        {"B-surface bounded by its borders", [&] { return bicubic_face(); }},
    };
    std::string unavailable;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const sampled_face s = r.make();
        box b{};
        int status = -1;
        interval pu{}, pv{};
        int boxed_in_parameters = 0;
        // Both queries share one guard, so a failure in the first skips the second. The starting
        // values -1 and 0 then cannot pass for success.
        const std::string raised = raised_by([&] {
            status = BOX_topol_item(&b, as_node(s.face), 0);
            boxed_in_parameters = QTP_parameter_box(&pu, &pv, as_node(s.face), 1, nullptr);
        });
        // A failure text without the word "class" is collected and its row passed over, so the
        // remaining rows still run. The assertion after the loop fails with all the collected
        // names together; any other failure stops the test at once.
        if (!raised.empty() && raised.find("class") == std::string::npos) {
            unavailable += std::string(" ") + r.name + " (" + raised + ")";
            continue;
        }
        ASSERT_EQ(raised, "");
        ASSERT_EQ(status, 0);
        ASSERT_EQ(boxed_in_parameters, 1);
        EXPECT_EQ(s.face->face_box_tightness, 'T');
        expect_samples_inside(s, b, pu, pv);

        // Cached: the stored box comes back whatever the geometry says.
        s.face->face_box.x.low = -100;
        box again{};
        ASSERT_EQ(BOX_topol_item(&again, as_node(s.face), 0), 0);
        EXPECT_EQ(again.x.low, -100);
    }
    ASSERT_FALSE(!unavailable.empty()) << "the call failed in " << unavailable;
}

TEST_F(EntityBoxes, PlanarPolygonBoxIsTheBoxOfItsCorners)
{
    node* plane = as_node(GDS_create_plane({0, 0, 1}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    // The extremes come from different corners: x runs from 0 at the first to 2.5 at the third, y
    // from 0 at the first to 2 at the third, while the other two stay inside. The face is flat, so
    // z is 1 on both sides.
    const std::vector<vector> corners{{0, 0, 1}, {2, 0.5, 1}, {2.5, 2, 1}, {0.5, 1.5, 1}};
    FACE_s* f = face(plane);
    std::vector<VERTEX_s*> vs;
    for (const vector& p : corners) vs.push_back(vertex(p));
    std::vector<side> sides;
    // The index wraps, so the last side runs from corner 3 back to corner 0. Neighbouring sides
    // share a vertex node, not merely a position.
    for (std::size_t i = 0; i < corners.size(); ++i)
        sides.push_back({line(corners[i], corners[(i + 1) % 4]), vs[i], vs[(i + 1) % 4], true});
    loop(f, sides);
    box b{};
    int status = -1;
    ASSERT_EQ(boxed(&status, &b, f), "");
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(b.x.low, 0, 1e-12);
    EXPECT_NEAR(b.x.high, 2.5, 1e-12);
    EXPECT_NEAR(b.y.low, 0, 1e-12);
    EXPECT_NEAR(b.y.high, 2, 1e-12);
    EXPECT_NEAR(b.z.low, 1, 1e-12);
    EXPECT_NEAR(b.z.high, 1, 1e-12);
    EXPECT_EQ(f->face_box_tightness, 'T');
    EXPECT_EQ(f->loop->halfedge->edge->edge_box_tightness, 'T') << "edges are boxed and cached on the way";
}

TEST_F(EntityBoxes, LooseBoxBoundsTheRecomputedBox)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    FACE_s* f = face(plane);
    VERTEX_s *a = vertex({0, 0, 0}), *b = vertex({2, 0, 0}), *c = vertex({0, 2, 0});
    loop(f, {{line({0, 0, 0}, {2, 0, 0}), a, b, true},
             {line({2, 0, 0}, {0, 2, 0}), b, c, true},
             {line({0, 2, 0}, {0, 0, 0}), c, a, true}});
    // The triangle reaches 2 in x and in y. The answer is the overlap of the stored loose box and
    // the computed one: min(1, 2) = 1 in x and min(5, 2) = 2 in y. Unlike a tight box, a loose one
    // is not returned as it stands, and the result replaces it as tight.
    MOD_set_box(as_node(f), box{{-1, 1}, {-1, 5}, {-1, 1}}, 'L');
    box out{};
    int status = -1;
    ASSERT_EQ(boxed(&status, &out, f), "");
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(out.x.high, 1, 1e-12) << "cut by the loose box";
    EXPECT_NEAR(out.y.high, 2, 1e-12) << "the computed side is tighter";
    EXPECT_EQ(f->face_box_tightness, 'T');
}

TEST_F(EntityBoxes, TolerancesWidenEdgeBoxes)
{
    struct row {
        const char* name;
        double edge_tolerance;
        double vertex_tolerance;
        double reach;  // how far the box reaches beyond x in [0, 1]
    };
    // Five times the tolerance gives the reach: 5 * 1e-4 = 5e-4 for the edge and 5 * 1e-3 = 5e-3
    // for the vertices, with the larger one deciding. Tolerant vertices alone do not widen the box
    // of an exact edge.
    const std::vector<row> rows = {
        {"exact straight edge", NULL_DOUBLE, NULL_DOUBLE, 0},
        {"straight edge with tolerant vertices: the plain box of its ends", NULL_DOUBLE, 1e-3, 0},
        {"tolerant edge: five times its tolerance", 1e-4, NULL_DOUBLE, 5e-4},
        {"tolerant edge and vertices: the vertex boxes reach further", 1e-4, 1e-3, 5e-3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto* e = make<EDGE_s>(EDGE_nt);
        auto* plus = make<HALFEDGE_s>(HALFEDGE_nt);
        auto* minus = make<HALFEDGE_s>(HALFEDGE_nt);
        plus->sense = '+';
        minus->sense = '-';
        plus->other = minus;
        minus->other = plus;
        plus->edge = minus->edge = e;
        // The '+' halfedge ends at x = 1 and the '-' halfedge at x = 0, so the edge runs with its
        // line, and both ends of the box can be checked against the same reach.
        plus->vertex = vertex({1, 0, 0}, r.vertex_tolerance);
        minus->vertex = vertex({0, 0, 0}, r.vertex_tolerance);
        e->halfedge = plus;
        e->curve = line({0, 0, 0}, {1, 0, 0});
        e->tolerance = r.edge_tolerance;
        if (r.edge_tolerance != NULL_DOUBLE) {
            // A tolerant edge's curve is on its halfedges, bounded in itself
            // as a trimmed curve from the start vertex to the end vertex.
            auto* l = make<LOOP_s>(LOOP_nt);
            auto* f = make<FACE_s>(FACE_nt);
            f->surface = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
            l->face = f;
            plus->loop = l;
            // Just the '+' halfedge gets a loop and a curve. The loop leads to a face with a
            // surface, while the '-' halfedge stays bare.
            plus->curve = as_node(GDS_create_trimmed_curve(e->curve, {0, 0, 0}, {1, 0, 0}, 0.0, 1.0, DS_temporary));
        }
        box b{};
        int status = -1;
        const std::string raised = boxed(&status, &b, e);
        ASSERT_EQ(raised, "");
        ASSERT_EQ(status, 0);
        EXPECT_NEAR(b.x.low, -r.reach, 1e-12);
        EXPECT_NEAR(b.x.high, 1 + r.reach, 1e-12);
        // The edge lies on y = 0, so this shows that the widening also goes sideways and not
        // merely along the edge.
        EXPECT_NEAR(b.y.high, r.reach, 1e-12);
        EXPECT_EQ(e->edge_box_tightness, 'T');
    }
}

TEST_F(EntityBoxes, EntitiesWithoutBoxAnswerFive)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    FACE_s* unbounded = face(plane);
    box b{};
    int status = -1;
    ASSERT_EQ(boxed(&status, &b, unbounded), "");
    EXPECT_EQ(status, 5) << "an unbounded plane face without loops";
    // The box is set to null along with the status, so a caller that ignores the status finds no
    // stale numbers. The tightness stays '?', which means that nothing was cached.
    EXPECT_EQ(b.x.low, NULL_DOUBLE);
    EXPECT_EQ(unbounded->face_box_tightness, '?');

    FACE_s* f = face(plane);
    VERTEX_s* v = vertex({0, 0, 0});
    // Has to come before the list below is built, because it gives the face the loop that the list
    // reads.
    HALFEDGE_s* h = isolated(f, v);
    for (void* entity : {static_cast<void*>(v), static_cast<void*>(f->loop), static_cast<void*>(h),
                         static_cast<void*>(nullptr)}) {
        ASSERT_EQ(boxed(&status, &b, entity), "");
        EXPECT_EQ(status, 5);
        EXPECT_EQ(b.x.low, NULL_DOUBLE);
    }
}

TEST_F(EntityBoxes, IsolatedVertexWithoutPointGivesThree)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    FACE_s* f = face(plane);
    VERTEX_s* v = vertex({0, 0, 0});
    // The face has one loop, an isolated vertex, so without this point there is no geometry to
    // box. The answer is 3 here, not the 5 given for entities that have no box by their kind.
    v->point = nullptr;
    isolated(f, v);
    box b{};
    int status = -1;
    ASSERT_EQ(boxed(&status, &b, f), "");
    EXPECT_EQ(status, 3);
    EXPECT_EQ(b.x.low, NULL_DOUBLE);
    EXPECT_EQ(f->face_box_tightness, '?');
}

TEST_F(EntityBoxes, ForceRecalcIsReportedAndIgnored)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    FACE_s* f = face(plane);
    // The face has no loops, so without this stored box it would answer 5, as the unbounded plane
    // face above does. Result 0 together with the stored limits shows that the flag passed as 1
    // did not cause a recomputation.
    MOD_set_box(as_node(f), box{{0, 1}, {0, 1}, {0, 1}}, 'T');
    box b{};
    EXPECT_EQ(BOX_topol_item(&b, as_node(f), 1), 0);
    EXPECT_EQ(b.x.high, 1) << "the cached box, not a recomputation";
}

// A B-curve whose control polygon doubles back is boxed in its own regional
// way; the edge's curve runs against it (sense '-').
TEST_F(EntityBoxes, KinkedBCurveEdgeOfSenseMinus)
{
    // The control polygon makes two right-angle turns, at (1, 0, 0) and at (1, 1, 0), which is
    // enough to count as a kink.
    const double vertices[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const double knots[] = {0, 1, 2};
    const int mults[] = {3, 1, 3};
    B_CURVE_s* curve = GDS_create_b_curve(3, 2, 4, vertices, 3, knots, mults, false, false, false, DS_temporary);
    curve->sense = '-';
    auto* e = make<EDGE_s>(EDGE_nt);
    auto* plus = make<HALFEDGE_s>(HALFEDGE_nt);
    auto* minus = make<HALFEDGE_s>(HALFEDGE_nt);
    plus->sense = '+';
    minus->sense = '-';
    plus->other = minus;
    minus->other = plus;
    plus->edge = minus->edge = e;
    // The edge starts at (0, 1, 0), where the curve has t = 2, and ends at the origin, where t =
    // 0. The vertices have to be placed this way round to agree with the sense '-'.
    plus->vertex = vertex({0, 0, 0});
    minus->vertex = vertex({0, 1, 0});
    e->halfedge = plus;
    e->curve = as_node(curve);
    box b{};
    int status = -1;
    const std::string raised = boxed(&status, &b, e);
    ASSERT_FALSE(raised == "QCU__reg_nabx_b_curve") << "the curve hulls failed: QCU__reg_nabx_b_curve raised a failure";
    ASSERT_EQ(raised, "");
    ASSERT_EQ(status, 0);
    for (double t = 0; t <= 2.0; t += 0.05) {
        cvec at{};
        // Results up to 2 are accepted from the evaluator. The samples are compared with the box
        // of the whole curve, since the edge covers all of it.
        ASSERT_LE(QCU_cvec_at_parm(&at, nullptr, 0, t, as_node(curve)), 2);
        EXPECT_TRUE(at.pvec.x >= b.x.low - 1e-9 && at.pvec.x <= b.x.high + 1e-9 && at.pvec.y >= b.y.low - 1e-9 &&
                    at.pvec.y <= b.y.high + 1e-9);
    }
}

// A closed B-curve of sense '-' whose control polygon turns square corners
// (a kink): the edge runs downwards in parameter from t = 4 across the seam
// (7, which is 3) to t = 6.5, so its piece is [6.5, 8] and not the rest of
// the curve, [4, 6.5].
TEST_F(EntityBoxes, KinkedClosedCurvePieceAcrossTheSeam)
{
    const double ring[4][3] = {{2, 0, 0}, {0, 2, 0.5}, {-2, 0, 0}, {0, -2, -0.5}};
    std::vector<double> vertices;
    // Seven control points are the ring of four plus its first three again, as a periodic cubic
    // needs.
    for (int i = 0; i < 7; ++i) vertices.insert(vertices.end(), ring[i % 4], ring[i % 4] + 3);
    std::vector<double> knots;
    std::vector<int> mults;
    // Eleven simple knots match 7 + 3 + 1. For a cubic the usable range starts at the fourth knot
    // and ends at the fourth from last, so it is [3, 7] with a period of 4.
    for (int i = 0; i <= 10; ++i) knots.push_back(i), mults.push_back(1);
    B_CURVE_s* curve = GDS_create_b_curve(3, 3, 7, vertices.data(), 11, knots.data(), mults.data(), true, true, false,
                                          DS_temporary);
    curve->sense = '-';
    const auto point_at = [&](double t) {
        cvec c{};
        EXPECT_LE(QCU_cvec_at_parm(&c, nullptr, 0, t, as_node(curve)), 2);
        return c.pvec;
    };
    auto* e = make<EDGE_s>(EDGE_nt);
    auto* plus = make<HALFEDGE_s>(HALFEDGE_nt);
    auto* minus = make<HALFEDGE_s>(HALFEDGE_nt);
    plus->sense = '+';
    minus->sense = '-';
    plus->other = minus;
    minus->other = plus;
    plus->edge = minus->edge = e;
    minus->vertex = vertex(point_at(4.0));  // where the edge starts
    plus->vertex = vertex(point_at(6.5));   // where it ends
    e->halfedge = plus;
    e->curve = as_node(curve);
    box b{};
    int status = -1;
    const std::string raised = boxed(&status, &b, e);
    ASSERT_FALSE(raised == "QCU__reg_nabx_b_curve") << "the curve hulls failed: QCU__reg_nabx_b_curve raised a failure";
    ASSERT_EQ(raised, "");
    ASSERT_EQ(status, 0);
    const auto inside = [&](vector p) {
        const double tol = 1e-9;
        return p.x >= b.x.low - tol && p.x <= b.x.high + tol && p.y >= b.y.low - tol && p.y <= b.y.high + tol &&
               p.z >= b.z.low - tol && p.z <= b.z.high + tol;
    };
    for (int i = 0; i <= 200; ++i) {
        // Walks the expected piece of length 1.5 as one unbroken range. Parameters past the seam
        // at 7 are brought back by a period before evaluating: 7.5 becomes 3.5, and 8 becomes 4,
        // the start of the edge.
        const double t = 6.5 + 1.5 * i / 200.0;
        EXPECT_TRUE(inside(point_at(t > 7.0 ? t - 4.0 : t))) << "piece sample at t = " << t;
    }
    // 5.25 is halfway between 4 and 6.5. Without this check a box of the whole curve, or one of
    // the wrong piece together with the right one, would pass the samples above.
    EXPECT_FALSE(inside(point_at(5.25))) << "the middle of the rest of the curve lies outside the piece's box";
    EXPECT_EQ(e->edge_box_tightness, 'T');
}

TEST_F(EntityBoxes, KinkTestOfControlPolygons)
{
    struct row {
        const char* name;
        std::vector<vector> points;
        bool kink;
    };
    // The limit lies above 45 degrees and at or below 90. A leg shorter than the resolution has no
    // usable direction and is left out, so that row keeps one leg and has nothing to compare it
    // with; two points are in the same position.
    const std::vector<row> rows = {
        {"straight", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false},
        {"turning by 45 degrees", {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}, false},
        {"turning by a right angle", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true},
        {"doubling back", {{0, 0, 0}, {1, 0, 0}, {0.5, 0, 0}}, true},
        {"right angle after a leg below the resolution", {{0, 0, 0}, {1e-9, 0, 0}, {1e-9, 1, 0}}, false},
        {"two points", {{0, 0, 0}, {1, 0, 0}}, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(BOX__control_polygon_has_kink(r.points.data(), int(r.points.size())), r.kink) << r.name;
}

// A B-surface face whose control net folds through a right angle takes the
// regional box of its parameter box.
TEST_F(EntityBoxes, KinkedBSurfaceFaceUsesItsRegionalBox)
{
    // Three rows along v; the middle one folds through a right angle, the
    // outer ones bend differently so that the sheet is not ruled.
    std::vector<double> vs;
    // In the y-z plane the profile goes along y to (1, 0) and then straight up, which puts the
    // right angle at the third control point.
    const double ys[] = {0, 0.5, 1, 1, 1}, zs[] = {0, 0, 0, 0.5, 1};
    // The height factors are 0.5, 1 and 2.5 for the three rows, and the last one gains 0.4 * b * b
    // as well. The final heights are 0.5, 1 and 2.5 + 6.4 = 8.9.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 5; ++b)
            vs.insert(vs.end(), {double(a), ys[b], zs[b] * (a == 1 ? 1.0 : 0.5 + a) + (a == 2 ? 0.4 * b * b : 0.0)});
    // The double knot at 1 makes a quadratic pass through its third control point, so the sheet
    // itself is creased there and not just its net.
    const double uk[] = {0, 1}, vk[] = {0, 1, 2};
    const int um[] = {3, 3}, vm[] = {3, 2, 3};
    B_SURFACE_s* s = GDS_create_b_surface_of_data(2, 2, 3, 5, vs.data(), 2, 3, uk, vk, um, vm, false, false, false,
                                                  false, false, 3, '+', DS_temporary);
    // Zero would mean ruled. The set-up has to be shown not to be ruled first, otherwise the box
    // below might not exercise the route that the test is about.
    ASSERT_NE(QSU_surface_is_ruled(as_node(s)), 0);
    FACE_s* f = face(as_node(s));
    box b{};
    int status = -1;
    const std::string raised = boxed(&status, &b, f);
    ASSERT_FALSE(raised == "QSU_bezier_polygon_extents") << "the Bezier polygon extents failed: QSU_bezier_polygon_extents raised a failure";
    ASSERT_EQ(raised, "");
    EXPECT_LE(status, 2);
}

// Two knots closer than the resolution make a span that is skipped; a
// region inside it has nothing to box.
TEST_F(EntityBoxes, RegionInsideASpanShorterThanTheResolution)
{
    std::vector<double> vs;
    const double xs[] = {0, 1, 1.5, 2};
    for (double x : xs)
        for (int b = 0; b < 2; ++b) vs.insert(vs.end(), {x, double(b), 0});
    // The second span is 1e-9 long, and the region asked for below, from 1 + 2e-10 to 1 + 8e-10,
    // lies wholly inside it. The multiplicities 2 + 1 + 1 + 2 = 4 + 1 + 1 match the four rows.
    const double uk[] = {0, 1, 1 + 1e-9, 2}, vk[] = {0, 1};
    const int um[] = {2, 1, 1, 2}, vm[] = {2, 2};
    B_SURFACE_s* s = GDS_create_b_surface_of_data(1, 1, 4, 2, vs.data(), 4, 2, uk, vk, um, vm, false, false, false,
                                                  false, false, 3, '+', DS_temporary);
    nabx n{};
    n.axis[0] = {1, 0, 0};
    n.axis[1] = {0, 1, 0};
    n.axis[2] = {0, 0, 1};
    // An arbitrary centre far from the sheet, so that any write to it is seen. Result 2 tells the
    // caller that the box was not filled in.
    n.centre = {7, 7, 7};
    int result = -1;
    ASSERT_EQ(raised_by([&] { result = QSU_reg_nabx_bsurf(&n, as_node(s), {1 + 2e-10, 1 + 8e-10}, {0, 1}); }), "");
    EXPECT_EQ(result, 2);
    EXPECT_EQ(n.centre.x, 7) << "the nabx is left unchanged";
}

TEST_F(EntityBoxes, SurfaceRuledAnswers)
{
    const double h = std::sqrt(0.5);
    struct row {
        const char* name;
        node* surface;
        int answer;
    };
    // The answer reads the other way round from the routine's name: 0 means ruled and 1 means not
    // ruled.
    const std::vector<row> rows = {
        {"plane", as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0})), 0},
        {"cone", as_node(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1.0, h, h, '+', DS_temporary, {1, 0, 0})), 0},
        {"sphere", as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, {0, 0, 1}, {1, 0, 0})), 1},
        {"torus", as_node(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 2.0, 0.5, '+', DS_temporary, {1, 0, 0})), 1},
        {"wavy bicubic", as_node(surface_shapes::bicubic()), 1},
    };
    for (const row& r : rows) EXPECT_EQ(QSU_surface_is_ruled(r.surface), r.answer) << r.name;
}

// Composite parametric surfaces are judged by their orders and, for the
// composite itself, by how many patches lie across each direction; an
// offset of one is never ruled and is simple while both orders stay cubic.
TEST_F(EntityBoxes, CompositeSurfacesRuledAndShapeFlags)
{
    auto cps = [](int cols, int rows, int u_order, int v_order) {
        // The patches are null pointers, so the answers have to follow from the orders and the
        // patch counts alone. An order is the degree plus one: 2 is linear, 3 quadratic and 4
        // cubic.
        const std::vector<node*> patches(std::size_t(cols * rows), nullptr);
        BEZIER_SURF_s* bezier = GDS_create_bezier_surf(3, cols, rows, short(u_order), short(v_order), patches.data(),
                                                       nullptr, 'V', DS_temporary);
        return GDS_create_cps(bezier, nullptr, '+', DS_temporary);
    };
    auto patch_of = [](CPS_s* c) { return as_node(GDS_create_parasurf(c, 0, 0, '+', DS_temporary)); };
    auto offset_of = [](node* s) { return as_node(GDS_create_offset_surf(s, 0.5, '+', DS_temporary)); };
    struct row {
        const char* name;
        node* surface;
        int ruled;
        unsigned flags;  // ruled in the low byte, simple in the high byte
    };
    // A single patch is ruled when one order is 2. The composite also needs just one patch across
    // that direction, so the 2 by 2 grid of linear patches is not ruled. In these rows the simple
    // bit goes with surfaces that are not ruled and have no order above 3.
    const std::vector<row> rows = {
        {"patch, linear across u", patch_of(cps(3, 3, 2, 4)), 0, 0x001},
        {"patch, cubic by linear", patch_of(cps(3, 3, 4, 2)), 0, 0x001},
        {"patch, bicubic", patch_of(cps(3, 3, 4, 4)), 1, 0x000},
        {"patch, biquadratic", patch_of(cps(1, 1, 3, 3)), 1, 0x100},
        {"one column, linear across u", as_node(cps(1, 4, 2, 4)), 0, 0x001},
        {"one row, cubic by linear", as_node(cps(4, 1, 4, 2)), 0, 0x001},
        {"one row, cubic by quadratic", as_node(cps(4, 1, 4, 3)), 1, 0x000},
        {"grid of linear patches", as_node(cps(2, 2, 2, 2)), 1, 0x100},
        {"offset of a quadratic patch", offset_of(patch_of(cps(1, 1, 3, 3))), 1, 0x100},
        {"offset of a bicubic composite", offset_of(as_node(cps(2, 2, 4, 4))), 1, 0x000},
    };
    for (const row& r : rows) {
        ASSERT_NE(r.surface, nullptr) << r.name;
        EXPECT_EQ(QSU_surface_is_ruled(r.surface), r.ruled) << r.name;
        // The ruled bit has the opposite polarity to the answer above it: the rows with answer 0
        // are those with the low bit set.
        EXPECT_EQ(QSU__surface_shape_flags(r.surface), r.flags) << r.name;
    }
}

TEST_F(EntityBoxes, FaceNormalFollowsTheFaceSense)
{
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, {0, 0, 1}, {1, 0, 0}));
    struct row {
        char sense;
        double expected_x;
    };
    // At (2, 0, 0) the outward normal of the sphere is (1, 0, 0). A face of sense '-' turns it
    // round. Here 1 is the result for success, and a face without a surface gives 2.
    for (const row& r : {row{'+', 1.0}, row{'-', -1.0}}) {
        FACE_s* f = face(sphere, r.sense);
        vector n{};
        ASSERT_EQ(QTP_face_normal_at_pvec(&n, {2, 0, 0}, as_node(f)), 1) << r.sense;
        EXPECT_NEAR(n.x, r.expected_x, 1e-12) << r.sense;
        EXPECT_NEAR(n.y, 0, 1e-12);
    }
    FACE_s* bare = face(nullptr);
    vector n{};
    EXPECT_EQ(QTP_face_normal_at_pvec(&n, {2, 0, 0}, as_node(bare)), 2);
}

// The pieces of a region of a periodic direction [0, 1] in its base period;
// a region ending on the seam within the angular precision, from either
// side, runs to the seam and raises the seam flag.
TEST(EntityBoxPeriodicPieces, RegionsOfAPeriodicDirection)
{
    // The rows are stated in multiples of the angular precision, so they stay on the same side of
    // the limit if it changes: 0.5 of it counts as on the seam, 4 times it does not.
    const double a = RES_angular();
    struct row {
        const char* name;
        double low, high;
        bool two;
        interval first, second;
        bool seam;
    };
    // The region 0.75 to 1.25 splits into [0.75, 1] and [0, 0.25]. From -0.5 to 0.7 is 1.2 long,
    // more than a period, so it becomes the whole of [0, 1]. An end just past the seam is pulled
    // back to 1 and does not split off a sliver. The flag is for ends on the seam, not for regions
    // that cross it.
    const row rows[] = {
        {"inside", 0.25, 0.75, false, {0.25, 0.75}, null_interval, false},
        {"shifted by a period", 1.25, 1.5, false, {0.25, 0.5}, null_interval, false},
        {"across the seam", 0.75, 1.25, true, {0.75, 1}, {0, 0.25}, false},
        {"a whole period or more", -0.5, 0.7, false, {0, 1}, null_interval, false},
        {"ending on the seam", 0.25, 1, false, {0.25, 1}, null_interval, true},
        {"ending just below the seam", 0.25, 1 - 0.5 * a, false, {0.25, 1}, null_interval, true},
        {"ending just past the seam", 0.25, 1 + 0.5 * a, false, {0.25, 1}, null_interval, true},
        {"ending short of the seam", 0.25, 1 - 4 * a, false, {0.25, 1 - 4 * a}, null_interval, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        interval first = null_interval, second = null_interval;
        bool seam = false;
        EXPECT_EQ(QSU__periodic_pieces(r.low, r.high, &first, &second, 0.0, 1.0, &seam), r.two);
        EXPECT_NEAR(first.low, r.first.low, 1e-12);
        EXPECT_NEAR(first.high, r.first.high, 1e-12);
        // The second piece has a meaning just for a split region, so it is compared in that case
        // alone.
        if (r.two) {
            EXPECT_NEAR(second.low, r.second.low, 1e-12);
            EXPECT_NEAR(second.high, r.second.high, 1e-12);
        }
        EXPECT_EQ(seam, r.seam);
    }
}

}  // namespace
