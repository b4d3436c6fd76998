// Setback vertex blends: which blends round a vertex are set back (from
// the setback distances, the sides their ends' offsets ask for and the
// ratio of neighbouring section lengths), the vertices left alone, and the
// cubic curves that join neighbouring blends on a face.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <cmath>
#include <vector>

namespace {

class SetbackVertex : public BlendCube {
protected:
    // Three records round a vertex whose segments carry the given setback
    // distances (null for none).
    void three_records(std::initializer_list<double> distances)
    {
        records.clear();
        for (double d : distances) {
            BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
            seg->vertex_blend = d;
            BLE_vertex_edge r{};
            r.segment = seg;
            records.push_back(r);
        }
    }
    std::vector<int> statuses() const
    {
        std::vector<int> s;
        for (const BLE_vertex_edge& r : records) s.push_back(r.status);
        return s;
    }
    // The three edges at the cube vertex at (10, 10, 10) mm.
    VERTEX_s* far_corner() const
    {
        for (VERTEX_s* v : vertices) {
            const vector p = reinterpret_cast<POINT_s*>(v->point)->pvec;
            if (p.x > 0.005 && p.y > 0.005 && p.z > 0.005) return v;
        }
        return nullptr;
    }
    std::vector<HALFEDGE_s*> halfedges_at(VERTEX_s* v) const
    {
        std::vector<HALFEDGE_s*> out;
        for (EDGE_s* e : edges)
            for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
                if (h->vertex == v) out.push_back(h);
        return out;
    }
    // Blends every edge at the vertex by 1 mm and gives each last segment an
    // fbb and end records at the vertex point.
    void blend_corner(VERTEX_s* v)
    {
        const vector at = reinterpret_cast<POINT_s*>(v->point)->pvec;
        for (HALFEDGE_s* h : halfedges_at(v)) write_exact_rolling_ball(h->edge);
        for (HALFEDGE_s* h : halfedges_at(v)) {
            for (HALFEDGE_s* k : {h, h->other}) {
                BLE_parameters p{};
                ASSERT_EQ(BLE_he_blend_parameters(&p, k), BLE_fp_ok);
            }
        }
        for (HALFEDGE_s* h : halfedges_at(v)) {
            for (HALFEDGE_s* k : {h, h->other}) {
                BLE_he_data* rec = record_of(k);
                ASSERT_NE(rec, nullptr);
                ASSERT_NE(rec->last, nullptr);
                rec->last->fbb = BLE_create_boundary();
                BLE_set_seg_end(rec->last, k, at, 1e-7, false);
                BLE_set_seg_end(rec->first, k, at, 1e-7, true);
            }
        }
    }

    std::vector<BLE_vertex_edge> records;
};

struct marking_case {
    const char* name;
    std::vector<double> distances;
    std::vector<double> lengths;
    std::vector<int> codes;
    bool allowed;
    bool marked;
    std::vector<int> statuses;
};

TEST_F(SetbackVertex, MarksFollowDistancesSidesAndSectionRatios)
{
    const double N = NULL_DOUBLE;
    const double d = 0.002;
    const std::vector<marking_case> cases = {
        {"no distances, equal sections: nothing", {N, N, N}, {1, 1, 1}, {0, 0, 0}, true, false, {0, 0, 0}},
        {"all distances zero: nothing", {0, 0, 0}, {1, 1, 1}, {1, 2, 3}, true, false, {0, 0, 0}},
        {"sections of lengths 1 and 4 side by side", {N, N, N}, {1, 4, 2}, {0, 0, 0}, true, true, {1, 2, 0}},
        {"a section ratio of exactly three is not enough", {N, N, N}, {1, 3, 2}, {0, 0, 0}, true, false, {0, 0, 0}},
        {"every edge with a distance: all set back", {d, d, d}, {1, 1, 1}, {0, 0, 0}, true, true, {3, 3, 3}},
        {"two edges with distances beside a zero one", {d, d, 0}, {1, 1, 1}, {0, 0, 0}, true, true, {1, 2, 0}},
        {"a distance between two zero ones is refused", {d, 0, 0}, {1, 1, 1}, {0, 0, 0}, false, false, {0, 0, 0}},
        {"side code 1 marks its own edge", {N, N, N}, {1, 1, 1}, {1, 0, 0}, true, true, {1, 2, 0}},
        {"side code 2 marks the previous edge", {N, N, N}, {1, 1, 1}, {2, 0, 0}, true, true, {2, 0, 1}},
        {"a zero distance drops the ratio of its section", {0, N, N}, {1, 4, 4}, {0, 0, 0}, true, false, {0, 0, 0}},
    };
    for (const marking_case& c : cases) {
        SCOPED_TRACE(c.name);
        three_records({c.distances[0], c.distances[1], c.distances[2]});
        std::vector<double> lengths = c.lengths;
        std::vector<int> codes = c.codes;
        bool marked = !c.marked;
        EXPECT_EQ(mark_setbacks(&marked, records.data(), 3, lengths.data(), codes.data()), c.allowed);
        if (!c.allowed) continue;
        EXPECT_EQ(marked, c.marked);
        EXPECT_EQ(statuses(), c.statuses);
    }
}

TEST_F(SetbackVertex, VerticesThatNeedNothingAreLeftAlone)
{
    VERTEX_s* v = far_corner();
    ASSERT_NE(v, nullptr);
    const std::vector<HALFEDGE_s*> at = halfedges_at(v);
    ASSERT_EQ(at.size(), 3u);
    node* crossed = nullptr;
    // No blend record on any edge.
    EXPECT_EQ(setback_vertex(&crossed, at[0]), 1);

    blend_corner(v);
    BLE_segment* last = record_of(at[0])->last;
    // A blend already set back.
    last->type = BLE_setback;
    EXPECT_EQ(setback_vertex(&crossed, at[0]), 1);
    last->type = BLE_exact_rb;
    // A blend without fbb.
    BLE_boundary* fbb = last->fbb;
    last->fbb = nullptr;
    EXPECT_EQ(setback_vertex(&crossed, at[0]), 1);
    last->fbb = fbb;
    EXPECT_EQ(crossed, nullptr);
}

TEST_F(SetbackVertex, DistancesDecideWhetherTheCornerIsBuilt)
{
    VERTEX_s* v = far_corner();
    ASSERT_NE(v, nullptr);
    blend_corner(v);
    const std::vector<HALFEDGE_s*> at = halfedges_at(v);
    struct distance_case {
        const char* name;
        double distances[3];
        int result;
    };
    const distance_case cases[] = {
        {"all distances zero: nothing marked, nothing built", {0, 0, 0}, 1},
        {"a distance between two zero ones", {0.002, 0, 0}, 9},
    };
    for (const distance_case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i) record_of(at[i])->last->vertex_blend = c.distances[i];
        std::vector<BLE_segment*> before;
        for (HALFEDGE_s* h : at) before.push_back(record_of(h)->last);
        node* crossed = nullptr;
        EXPECT_EQ(setback_vertex(&crossed, at[0]), c.result);
        for (size_t i = 0; i < at.size(); ++i) {
            EXPECT_EQ(record_of(at[i])->last, before[i]);
            EXPECT_NE(before[i]->type, BLE_setback);
            EXPECT_EQ(before[i]->xbb, nullptr);
        }
    }
}

TEST_F(SetbackVertex, BezierTangentsMeetWhereTheirLinesDo)
{
    const double R = 0.002;
    struct tangent_case {
        const char* name;
        vector P0, t0, P3, t3;
        vector expect0, expect3;
    };
    const double h = 0.5 * std::sqrt(2.0) * 0.001;
    const std::vector<tangent_case> cases = {
        {"a quarter turn: twice the way to the corner", {R, 0, 0}, {0, 5, 0}, {0, R, 0}, {-1, 0, 0}, {0, 2 * R, 0},
         {-2 * R, 0, 0}},
        {"parallel lines: half the chord each", {0, 0, 0}, {1, 0, 0}, {0.001, 0.001, 0}, {1, 0, 0}, {h, 0, 0},
         {h, 0, 0}},
        {"lines meeting behind the start: half the chord", {0, 0, 0}, {-1, 1, 0}, {0.001, 0.001, 0}, {0, 1, 0},
         {-0.0005, 0.0005, 0},
         {0, h, 0}},
    };
    for (const tangent_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector t0 = c.t0, t3 = c.t3;
        ASSERT_TRUE(bezier_tangents(&t0, &t3, c.P0, c.P3));
        EXPECT_NEAR(t0.x, c.expect0.x, 1e-12);
        EXPECT_NEAR(t0.y, c.expect0.y, 1e-12);
        EXPECT_NEAR(t3.x, c.expect3.x, 1e-12);
        EXPECT_NEAR(t3.y, c.expect3.y, 1e-12);
    }
    vector t0{1, 0, 0}, t3{1, 0, 0};
    EXPECT_FALSE(bezier_tangents(&t0, &t3, {0, 0, 0}, {0, 0, 0}));
}

TEST_F(SetbackVertex, CubicOnASurfaceRunsBetweenItsPointsTheWayItsTangentsGo)
{
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    cvec ends[2];
    ASSERT_TRUE(sp_bezier_between(ends, plane, {0, 0, 0}, {0.003, 0, 0}, {0.001, 0.001, 0}, {0, 0.003, 0}, 0, 0));
    ASSERT_NE(ends[0].curve, nullptr);
    EXPECT_EQ(ends[0].curve, ends[1].curve);
    EXPECT_EQ(ends[0].t, 0.0);
    EXPECT_EQ(ends[1].t, 1.0);
    EXPECT_TRUE(BLE__coincide(ends[0].pvec, {0, 0, 0}, 1e-12));
    EXPECT_TRUE(BLE__coincide(ends[1].pvec, {0.001, 0.001, 0}, 1e-12));
    cvec c{};
    vector d[2];
    ASSERT_LT(QCU_cvec_at_parm(&c, d, 1, 0.0, ends[0].curve), 3);
    EXPECT_NEAR(d[1].x, 0.003, 1e-12);
    EXPECT_NEAR(d[1].y, 0.0, 1e-12);

    // Across the seam of a cylinder the curve goes the way its tangents run.
    node* cylinder = reinterpret_cast<node*>(
        GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 0.005, '+', DS_temporary, {1, 0, 0}));
    svec from{}, to{};
    ASSERT_EQ(QSU_svec_at_parms(&from, nullptr, 0, 0, 6.2, 0, cylinder, false, false), 0);
    ASSERT_EQ(QSU_svec_at_parms(&to, nullptr, 0, 0, 0.1, 0.001, cylinder, false, false), 0);
    const vector along_from{-std::sin(6.2), std::cos(6.2), 0}, along_to{-std::sin(0.1), std::cos(0.1), 0};
    ASSERT_TRUE(sp_bezier_between(ends, cylinder, from.pvec, 0.001 * along_from, to.pvec, 0.001 * along_to, 0, 0));
    auto* sp = reinterpret_cast<SP_CURVE_s*>(ends[0].curve);
    const double* uv = reinterpret_cast<B_CURVE_s*>(sp->b_curve)->nurbs->bspline_vertices->vertices;
    EXPECT_NEAR(uv[0], 6.2, 1e-9);
    EXPECT_NEAR(uv[6], 0.1 + 2 * M_PI, 1e-9);

    // A point off the surface gives no curve.
    EXPECT_FALSE(sp_bezier_between(ends, plane, {0, 0, 0.001}, {1, 0, 0}, {0.001, 0, 0}, {1, 0, 0}, 0, 0));
}

TEST_F(SetbackVertex, CornersBalanceBetweenTheTwoBlendEndsAcrossTheCurve)
{
    // A straight boundary curve along x on the plane z = 0, from 0 to 10 mm;
    // the corner is where the two reference points lie equally far across.
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    cvec ends[2];
    ASSERT_TRUE(sp_bezier_between(ends, plane, {0, 0, 0}, {0.01, 0, 0}, {0.01, 0, 0}, {0.01, 0, 0}, 0, 0));
    struct balance_case {
        const char* name;
        vector before, after;
        bool found;
        double x;  // of the corner
    };
    const balance_case cases[] = {
        {"mirror images balance midway", {0.002, 0.001, 0}, {0.008, 0.001, 0}, true, 0.005},
        {"unequal ends balance where they are equally far", {0.002, 0.001, 0}, {0.009, 0.001, 0}, true, 0.0055},
        {"a value below 0.001 at an end keeps the corner there", {-0.005, 0, 0}, {0.02, 0, 0}, true, 0.0},
        {"no change of sign leaves the corner alone", {0.002, 0.001, 0}, {0.009, -0.001, 0}, false, -1.0},
    };
    for (const balance_case& c : cases) {
        SCOPED_TRACE(c.name);
        const BLE_setback_balance data{ends[0], ends[1], plane, false, c.before, c.after};
        cvec corner{nullptr, {-1, -1, -1}, NULL_DOUBLE};
        ASSERT_EQ(balance_point(&corner, &data), c.found);
        if (!c.found) {
            EXPECT_EQ(corner.curve, nullptr);
            continue;
        }
        EXPECT_NEAR(corner.pvec.x, c.x, 1e-5);
        EXPECT_NEAR(corner.pvec.y, 0.0, 1e-12);
        double value = 1.0;
        ASSERT_TRUE(balance_value(&value, &data, (corner.pvec.x - 0.0) / 0.01));
        EXPECT_LT(std::fabs(value), 0.001);
    }
    // The balance value's sign follows the side nearer across the curve.
    const BLE_setback_balance data{ends[0], ends[1], plane, false, {0.002, 0.001, 0}, {0.009, 0.001, 0}};
    double near_start = 0.0, near_end = 0.0;
    ASSERT_TRUE(balance_value(&near_start, &data, 0.2));
    ASSERT_TRUE(balance_value(&near_end, &data, 0.9));
    EXPECT_GT(near_start, 0.0);
    EXPECT_LT(near_end, 0.0);
}

TEST_F(SetbackVertex, CornerFrameOfACircleOnAPlaneTurnsWithTheCurve)
{
    // A circle of radius R on the plane z = 0: the direction across it in
    // the plane is z x T and turns with the curve.
    const double R = 0.004;
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, R, DS_temporary, {1, 0, 0}));
    const double t = 0.7;
    cvec at{};
    ASSERT_LT(QCU_cvec_at_parm(&at, nullptr, 0, t, circle), 3);
    const vector D{-R * std::cos(t), -R * std::sin(t), 0}, dD{R * std::sin(t), -R * std::cos(t), 0};
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "as it is");
        const double sign = flip ? -1.0 : 1.0;
        BLE_corner_normals block{};
        ASSERT_TRUE(corner_normals(&block, at, plane, flip));
        EXPECT_TRUE(BLE__coincide(block.tangent, {-R * std::sin(t), R * std::cos(t), 0}, 1e-12));
        EXPECT_TRUE(BLE__coincide(block.second_derivative, {-R * std::cos(t), -R * std::sin(t), 0}, 1e-12));
        EXPECT_TRUE(BLE__coincide(block.direction, sign * D, 1e-12));
        EXPECT_TRUE(BLE__coincide(block.direction_derivative, sign * dD, 1e-12));
        EXPECT_TRUE(BLE__coincide(block.normal, {0, 0, sign}, 1e-12));
    }
    // On a sphere the normal turns with the tangent: round the equator the
    // direction across stays along the axis.
    node* sphere = reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, R, '+', DS_temporary, {0, 0, 1}, {1, 0, 0}));
    BLE_corner_normals block{};
    ASSERT_TRUE(corner_normals(&block, at, sphere, false));
    EXPECT_NEAR(std::fabs(block.direction.z), R, 1e-12);
    EXPECT_TRUE(BLE__coincide(block.direction_derivative, {0, 0, 0}, 1e-12));
    // A cvec without parameter gives no frame.
    at.t = NULL_DOUBLE;
    EXPECT_FALSE(corner_normals(&block, at, plane, false));
}

TEST_F(SetbackVertex, SectionMidTangentRunsAcrossToTheSecondCurve)
{
    // Two parallel straight curves along x on z = 0, 2 mm apart.
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    cvec first[2], second[2], same[2];
    ASSERT_TRUE(sp_bezier_between(first, plane, {0, 0, 0}, {0.01, 0, 0}, {0.01, 0, 0}, {0.01, 0, 0}, 0, 0));
    ASSERT_TRUE(
        sp_bezier_between(second, plane, {0, 0.002, 0}, {0.01, 0, 0}, {0.01, 0.002, 0}, {0.01, 0, 0}, 0, 0));
    ASSERT_TRUE(sp_bezier_between(same, plane, {0, 0, 0}, {0.01, 0, 0}, {0.01, 0, 0}, {0.01, 0, 0}, 0, 0));
    struct mid_case {
        const char* name;
        bool negative;
        vector derivative;
    };
    const mid_case cases[] = {
        // The first curve's derivative taken backwards differs by twice its
        // length: shortened to L/2.
        {"opposite derivatives are cut to half the length", false, {0.0005, 0, 0}},
        {"a curve of negative sense runs with the second", true, {0, 0, 0}},
    };
    const double L = 0.001;
    for (const mid_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector chord{}, derivative{};
        ASSERT_TRUE(section_mid_tangent(&chord, &derivative, first[0], first[1], c.negative, second[0].curve, L));
        EXPECT_TRUE(BLE__coincide(chord, {0, L, 0}, 1e-12));
        EXPECT_TRUE(BLE__coincide(derivative, c.derivative, 1e-12));
    }
    // Curves that meet at their middles give no chord.
    vector chord{1, 1, 1}, derivative{1, 1, 1};
    EXPECT_FALSE(section_mid_tangent(&chord, &derivative, first[0], first[1], false, same[0].curve, L));
    EXPECT_TRUE(BLE__coincide(chord, {0, 0, 0}, 0.0));
    EXPECT_TRUE(BLE__coincide(derivative, {0, 0, 0}, 0.0));
}

TEST_F(SetbackVertex, SectionSecondOrderTermsAreTheSurfacesNormalCurvature)
{
    // On a cylinder of radius R about z, at (R, 0, 0): along t = (0, a, b)
    // the normal part of the second derivative is -a^2/R along x, and mixed
    // with w = (0, c, 0) it is -a c/R.
    const double R = 0.005, a = 0.002, b = 0.001, c = 0.0005;
    node* cylinder =
        reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, R, '+', DS_temporary, {1, 0, 0}));
    svec at{cylinder, {R, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    ASSERT_EQ(QSU_parameterise_svec(&at), 0);
    vector second{}, mixed{};
    ASSERT_TRUE(section_directions(&second, &mixed, cylinder, at.u, at.v, {0, a, b}, {0, c, 0}));
    EXPECT_TRUE(BLE__coincide(second, {-a * a / R, 0, 0}, 1e-12));
    EXPECT_TRUE(BLE__coincide(mixed, {-a * c / R, 0, 0}, 1e-12));
    // Along the rulings there is no curvature.
    ASSERT_TRUE(section_directions(&second, &mixed, cylinder, at.u, at.v, {0, 0, b}, {0, c, 0}));
    EXPECT_TRUE(BLE__coincide(second, {0, 0, 0}, 1e-12));
}

TEST_F(SetbackVertex, ComputedDistancesComeFromTheRadiiRoundTheVertex)
{
    const double N = NULL_DOUBLE;
    struct distance_case {
        const char* name;
        double own_distance;
        double radii[3];
        double expected;
        bool given;
    };
    const std::vector<distance_case> cases = {
        {"three blends of radius 1", N, {1, 1, 1}, 1.0, false},
        {"twice its own radius and its neighbours'", N, {2, 1, 3}, 2.0, false},
        {"a signed radius counts by its size", N, {-2, 1, -3}, 2.0, false},
        {"a given distance", 0.5, {1, 1, 1}, 0.5, true},
        {"a distance within RES_linear is not given", 1e-12, {1, 1, 1}, 1.0, false},
    };
    for (const distance_case& c : cases) {
        SCOPED_TRACE(c.name);
        three_records({c.own_distance, N, N});
        for (int i = 0; i < 3; ++i) records[i].radius = c.radii[i];
        bool given = !c.given;
        EXPECT_DOUBLE_EQ(setback_distance(&given, records.data(), 3, 0), c.expected);
        EXPECT_EQ(given, c.given);
    }
}

namespace section_polygons {

node* curve_of(const vector polygon[6])
{
    double vertices[18];
    for (int i = 0; i < 6; ++i) {
        vertices[3 * i] = polygon[i].x;
        vertices[3 * i + 1] = polygon[i].y;
        vertices[3 * i + 2] = polygon[i].z;
    }
    const double knots[4] = {0, 0.25, 0.75, 1};
    const int multiplicities[4] = {4, 1, 1, 4};
    B_CURVE_s* b = nullptr;
    EXPECT_EQ(CNS_b_curve(&b, 3, 6, vertices, 4, knots, multiplicities, false, 1, false, false, false, false, false,
                          false, 3, false, 0, DS_temporary),
              CNS_b_curve_made);
    return reinterpret_cast<node*>(b);
}

void expect_near(vector a, vector b)
{
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
}

}  // namespace section_polygons

TEST_F(SetbackVertex, SectionPolygonsHaveTheirEndDerivativesAndMatchAtTheMiddle)
{
    using namespace section_polygons;
    const vector T0{0.004, 0.001, 0}, T1{0.002, -0.003, 0.001};
    vector A[6], B[6];
    section_polygon(A, {0, 0, 0}, {0.003, 0.001, 0}, T0, T1, {0.001, 0, 0.002}, {0, 0.001, 0});
    section_polygon(B, {0, 0, 0.001}, {0.003, 0.001, 0.001}, T0, T1, {0, 0, 0}, {0, 0, 0});
    cvec c{};
    vector d[2];
    ASSERT_LT(QCU_cvec_at_parm(&c, d, 1, 0.0, curve_of(A)), 3);
    expect_near(d[1], T0);
    ASSERT_LT(QCU_cvec_at_parm(&c, d, 1, 1.0, curve_of(A)), 3);
    expect_near(d[1], T1);

    const vector X{0.0002, -0.0001, 0.001}, Y{0.001, 0.0005, -0.0002};
    match_mid_polygon(B, A, X, Y);
    vector a[2], b[2];
    ASSERT_LT(QCU_cvec_at_parm(&c, a, 1, 0.5, curve_of(A)), 3);
    ASSERT_LT(QCU_cvec_at_parm(&c, b, 1, 0.5, curve_of(B)), 3);
    expect_near(b[0], a[0] + X);
    expect_near(b[1], a[1] + Y);
}

TEST_F(SetbackVertex, CornerCurvatureOfAQuarterTurn)
{
    const double R = 0.002;
    vector T0{};
    double k = 0.0;
    ASSERT_TRUE(corner_curvature(&T0, &k, {R, 0, 0}, {1, 0, 0}, {0, R, 0}, {0, 1, 0}));
    EXPECT_NEAR(T0.x, 0.0, 1e-15);
    EXPECT_NEAR(T0.y, 2 * R, 1e-15);
    // The raised quadratic bends towards the inside of its normals.
    EXPECT_NEAR(k, -1.0 / (2 * R), 1e-9);

    // Parallel normals give no turn to size the tangents from.
    ASSERT_FALSE(corner_curvature(&T0, &k, {0, 0, 0}, {0, 0, 1}, {R, 0, 0}, {0, 0, 1}));
    EXPECT_EQ(k, 0.0);
    EXPECT_EQ(T0.y, 0.0);
}

TEST_F(SetbackVertex, ParametersOfAClosedCurveAreBroughtIntoTheBoundedPiece)
{
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.002, DS_temporary, {1, 0, 0}));
    auto on = [&](double t) {
        cvec c{};
        EXPECT_LT(QCU_cvec_at_parm(&c, nullptr, 0, t, circle), 3);
        return c;
    };
    cvec start = on(1.0), end = on(2.0);
    cvec inside = on(1.5);
    inside.t += 2 * M_PI;
    EXPECT_TRUE(param_between(&inside, &start, &end));
    EXPECT_NEAR(inside.t, 1.5, 1e-12);
    cvec outside = on(3.0);
    EXPECT_FALSE(param_between(&outside, &start, &end));
}

TEST_F(SetbackVertex, AFailedStageLeavesTheBlendsAsTheyWere)
{
    // Every edge set back (mode 3) but the fbbs hold no intervals: the face
    // connections cannot be made, and nothing of the model changes.
    VERTEX_s* v = far_corner();
    ASSERT_NE(v, nullptr);
    blend_corner(v);
    const std::vector<HALFEDGE_s*> at = halfedges_at(v);
    std::vector<BLE_segment*> before;
    std::vector<vector> ends;
    for (HALFEDGE_s* h : at) {
        before.push_back(record_of(h)->last);
        ends.push_back(record_of(h)->last->end->pvec);
    }
    BLE_vertex_edge filled[3];
    ASSERT_TRUE(init_vertex_edges(filled, at[0], 3, 3));
    for (const BLE_vertex_edge& r : filled) {
        EXPECT_EQ(r.status, 3);
        EXPECT_NEAR(r.radius, 0.001, 1e-15);
        EXPECT_EQ(r.tolerance, NULL_DOUBLE);
    }
    node* crossed = nullptr;
    EXPECT_EQ(setback_vertex_blend(&crossed, at[0], 3, 3), 9);
    for (size_t i = 0; i < at.size(); ++i) {
        BLE_segment* last = record_of(at[i])->last;
        EXPECT_EQ(last, before[i]);
        EXPECT_EQ(last->type, BLE_exact_rb);
        EXPECT_EQ(last->xbb, nullptr);
        EXPECT_EQ(last->blend, nullptr);
        EXPECT_TRUE(BLE__coincide(last->end->pvec, ends[i], 0.0));
    }
}

TEST_F(SetbackVertex, ASectionThatCannotBePlacedFailsOnlyWhenItsDistanceWasGiven)
{
    // Each blend's ends at the vertex sit 1 mm into its faces and its blend
    // surface is the cylinder about its spine; the fbbs hold no boundary
    // curve, so no section point can be placed on the face.
    VERTEX_s* v = far_corner();
    ASSERT_NE(v, nullptr);
    blend_corner(v);
    const std::vector<HALFEDGE_s*> at = halfedges_at(v);
    const vector V = reinterpret_cast<POINT_s*>(v->point)->pvec;
    const vector cube_centre{0.005, 0.005, 0.005};
    auto outward = [&](FACE_s* f) {
        auto* plane = reinterpret_cast<PLANE_s*>(f->surface);
        return dot(plane->normal, plane->pvec - cube_centre) > 0 ? plane->normal : -1.0 * plane->normal;
    };
    const double r = 0.001;
    for (HALFEDGE_s* h : at) {
        BLE_segment* seg = record_of(h)->last;
        const vector nF = outward(BLE_seg_face(seg)), nG = outward(BLE_seg_face(seg->other));
        BLE_set_seg_end(seg, h, V - r * nG, 1e-7, false);
        BLE_set_seg_end(seg->other, h->other, V - r * nF, 1e-7, true);
        const vector axis_point = V - r * nF - r * nG;
        const vector axis = cross(nF, nG);
        seg->blend = reinterpret_cast<node*>(GDS_create_cylinder(axis_point, axis, r, '+', DS_temporary, nF));
        // The segment starts 8 mm back along the edge.
        const vector back = dot(axis, V - cube_centre) > 0 ? -1.0 * axis : axis;
        BLE_set_seg_end(record_of(h)->first, h, V - r * nG + 0.008 * back, 1e-7, true);
    }
    BLE_vertex_edge filled[3];
    ASSERT_TRUE(init_vertex_edges(filled, at[0], 3, 3));
    vector centre[2], direction[2];
    if (!blend_end_sections(centre, direction, &filled[0])) GTEST_SKIP() << "no section at the blend's end";

    struct placing_case {
        const char* name;
        double distance;  // null: computed
        bool stage_done;
        int result;
    };
    const placing_case cases[] = {
        {"a computed distance drops the setback", NULL_DOUBLE, true, 1},
        {"a given distance answers 19", 0.002, false, 19},
    };
    for (const placing_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(init_vertex_edges(filled, at[0], 3, 3));
        for (BLE_vertex_edge& e : filled) e.segment->vertex_blend = c.distance;
        int result = 1;
        node* crossed = nullptr;
        EXPECT_EQ(setback_sections(&result, &crossed, filled, 3), c.stage_done);
        EXPECT_EQ(result, c.result);
        if (c.result == 19) {
            EXPECT_EQ(crossed, reinterpret_cast<node*>(filled[0].segment->face_he));
        } else {
            EXPECT_EQ(crossed, nullptr);
            for (const BLE_vertex_edge& e : filled) EXPECT_EQ(e.status, 0);
        }
    }
}

// A cube corner set back by hand: the three blends of radius 1 mm at the
// far vertex, each cut by its section 2 mm from the vertex, with the
// boundary curves between consecutive sections on the faces and the
// corners balanced on them: the stages that follow the sections start from
// here.
class SetbackCorner : public SetbackVertex {
protected:
    static constexpr double r = 0.001;
    static constexpr double s = 0.002;
    static vector outward_normal(const FACE_s* f)
    {
        const vector cube_centre{0.005, 0.005, 0.005};
        auto* plane = reinterpret_cast<PLANE_s*>(f->surface);
        return dot(plane->normal, plane->pvec - cube_centre) > 0 ? plane->normal : -1.0 * plane->normal;
    }
    void SetUp() override
    {
        SetbackVertex::SetUp();
        VERTEX_s* v = far_corner();
        ASSERT_NE(v, nullptr);
        blend_corner(v);
        const std::vector<HALFEDGE_s*> at = halfedges_at(v);
        V = reinterpret_cast<POINT_s*>(v->point)->pvec;
        ASSERT_TRUE(init_vertex_edges(corner, at[0], 3, 3));
        for (int i = 0; i < 3; ++i) {
            BLE_vertex_edge& e = corner[i];
            BLE_segment* seg = e.segment;
            // The face towards the next edge is the next edge's partner face.
            ASSERT_EQ(BLE_seg_face(corner[(i + 1) % 3].segment->other), BLE_seg_face(seg));
            nF[i] = outward_normal(BLE_seg_face(seg));
            nG[i] = outward_normal(BLE_seg_face(seg->other));
            axis[i] = cross(nF[i], nG[i]);
            if (dot(axis[i], vector{0.005, 0.005, 0.005} - V) < 0) axis[i] = -1.0 * axis[i];
            const vector axis_point = V - r * nF[i] - r * nG[i];
            seg->blend = reinterpret_cast<node*>(GDS_create_cylinder(axis_point, axis[i], r, '+', DS_temporary, nF[i]));
            BLE_set_seg_end(seg, e.halfedge, V - r * nG[i], 1e-7, false);
            BLE_set_seg_end(seg->other, e.halfedge->other, V - r * nF[i], 1e-7, true);
            centre[i] = axis_point + s * axis[i];
            node* arc = reinterpret_cast<node*>(GDS_create_circle(centre[i], axis[i], r, DS_temporary, nF[i]));
            e.section[0] = cvec{arc, centre[i] + r * nF[i], NULL_DOUBLE};
            e.section[1] = cvec{arc, centre[i] + r * nG[i], NULL_DOUBLE};
            e.tolerance = 1e-5;
        }
        for (int i = 0; i < 3; ++i) {
            BLE_vertex_edge& e = corner[i];
            const BLE_vertex_edge& next = corner[(i + 1) % 3];
            BLE_setback_boundary& b = e.boundary;
            b.start = e.section[0];
            b.end = next.section[1];
            // On along this blend's boundary towards the vertex, and back
            // along the next one's.
            b.start_tangent = -1.0 * axis[i];
            b.end_tangent = axis[(i + 1) % 3];
            ASSERT_TRUE(bezier_tangents(&b.start_tangent, &b.end_tangent, b.start.pvec, b.end.pvec));
            cvec curve[2];
            ASSERT_TRUE(sp_bezier_between(curve, BLE_seg_face(e.segment)->surface, b.start.pvec, b.start_tangent,
                                          b.end.pvec, b.end_tangent, 0, 0));
            b.curve_start = curve[0];
            b.curve_end = curve[1];
        }
        ASSERT_TRUE(balance_corners(corner, 3));
    }
    // The point of the surface at its parameter box's corner.
    static vector surface_corner(node* surface, bool u_high, bool v_high)
    {
        QSU_p_space_class box{};
        QSU_classify_p_space(&box, surface);
        svec at{};
        EXPECT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, u_high ? box.u.high : box.u.low,
                                    v_high ? box.v.high : box.v.low, surface, false, false),
                  0);
        return at.pvec;
    }
    // The unit normal of the B-surface at its point nearest to p within
    // `near` (its sense heeded), and the distance from p to that point.
    static vector patch_normal(double* off, node* surface, vector p, double near)
    {
        svec at{};
        EXPECT_TRUE(COI_pvec_surface_apprx(&at, p, surface, near, true));
        svec on{};
        vector d[3];
        EXPECT_EQ(QSU_svec_at_parms(&on, d, 1, 1, at.u, at.v, surface, true, false), 0);
        *off = std::sqrt(dot(on.pvec - p, on.pvec - p));
        vector n = cross(d[1], d[2]);
        n = (1.0 / std::sqrt(dot(n, n))) * n;
        return reinterpret_cast<B_SURFACE_s*>(surface)->sense == '-' ? -1.0 * n : n;
    }
    static vector curve_point(cvec from, cvec to, double f)
    {
        cvec c{};
        EXPECT_LT(QCU_cvec_at_parm(&c, nullptr, 0, from.t + f * (to.t - from.t), from.curve), 3);
        return c.pvec;
    }

    vector V{};
    BLE_vertex_edge corner[3];
    vector nF[3], nG[3], axis[3], centre[3];
};

// Each corner is first the pair of feet, on the boundary curve, of the two
// blend ends either side of it, each with the normal of the face it lies
// on; balanced, both become the one corner point.
TEST_F(SetbackCorner, BalancedCornersJoinTheFeetOfBothBlendEnds)
{
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BLE_vertex_edge& e = corner[i];
        const BLE_setback_corner& c = e.corner;
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(c.point[k].curve, e.boundary.curve_start.curve);
            ASSERT_NE(c.point[k].t, NULL_DOUBLE);
            cvec on{};
            ASSERT_LT(QCU_cvec_at_parm(&on, nullptr, 0, c.point[k].t, c.point[k].curve), 3);
            EXPECT_TRUE(BLE__coincide(on.pvec, c.point[k].pvec, 1e-12));
            EXPECT_TRUE(BLE__coincide(c.normal[k], nF[i], 1e-12));
        }
        EXPECT_TRUE(BLE__coincide(c.point[1].pvec, c.point[0].pvec, 1e-15));
    }
    // A corner that no balance point moves keeps both feet: with the next
    // blend's start across the curve from edge 0's own end, their
    // directions never balance across it.
    BLE_vertex_edge& e = corner[0];
    cvec q = e.corner.point[0];
    vector along{};
    ASSERT_EQ(QCU_tangent(&along, &q), 0);
    along = (1.0 / std::sqrt(dot(along, along))) * along;
    vector w = cross(nF[0], along);
    if (dot(e.segment->end->pvec - q.pvec, w) < 0) w = -1.0 * w;
    corner[1].segment->other->start->pvec = q.pvec - 0.5 * r * w + 0.5 * r * along;
    ASSERT_TRUE(balance_corners(corner, 3));
    const BLE_setback_corner& c = e.corner;
    ASSERT_NE(c.point[1].curve, nullptr);
    EXPECT_FALSE(BLE__coincide(c.point[1].pvec, c.point[0].pvec, 1e-9));
    EXPECT_TRUE(BLE__coincide(c.normal[1], nF[0], 1e-12));
}

TEST_F(SetbackCorner, CornerFramesGiveBothClosingCurvesOneLengthAndBoundedCurvature)
{
    ASSERT_TRUE(corner_frames(corner, 3));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BLE_setback_corner& c = corner[i].corner;
        ASSERT_TRUE(c.made);
        // The corner stays on its boundary curve, on the face.
        EXPECT_NEAR(dot(c.point[0].pvec - V, nF[i]), 0.0, 1e-12);
        EXPECT_TRUE(BLE__coincide(c.point[1].pvec, c.point[0].pvec, 0.0));
        EXPECT_TRUE(BLE__coincide(c.normal[0], nF[i], 1e-12));
        // Both derivatives leave the corner in the face's tangent plane with
        // the common length, towards the corners on either side.
        EXPECT_GT(c.length, RES_linear());
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(std::sqrt(dot(c.direction[k], c.direction[k])), c.length, 1e-12);
            EXPECT_NEAR(dot(c.direction[k], c.normal[0]), 0.0, 1e-12);
        }
        const vector to_previous = corner[(i + 2) % 3].corner.point[0].pvec - c.point[0].pvec;
        const vector to_next = corner[(i + 1) % 3].corner.point[0].pvec - c.point[0].pvec;
        EXPECT_GT(dot(c.direction[0], to_previous), 0.0);
        EXPECT_GT(dot(c.direction[1], to_next), 0.0);
        EXPECT_LE(std::fabs(c.curvature), 1.0 / r + 1e-9);
        EXPECT_TRUE(BLE__coincide(c.second_derivative, (c.curvature * c.length * c.length) * c.normal[0], 1e-12));
        // The frames where the boundary curve leaves and reaches its sections.
        EXPECT_TRUE(BLE__coincide(corner[i].start_frame.normal, nF[i], 1e-12));
        EXPECT_TRUE(BLE__coincide(corner[(i + 1) % 3].end_frame.normal, nF[i], 1e-12));
    }
    // The cube corner is symmetric: so are its corners.
    EXPECT_NEAR(corner[0].corner.length, corner[1].corner.length, 1e-9);
    EXPECT_NEAR(corner[0].corner.curvature, corner[2].corner.curvature, 1e-6);

    // A set-back edge without boundary curve has no frame.
    corner[1].boundary.curve_start.curve = nullptr;
    EXPECT_FALSE(corner_frames(corner, 3));
}

// The closing curve of each patch runs between the corners on either side
// of the edge, in one plane, and leaves and reaches each corner in its
// face's tangent plane (a chord-wise tangent would cut into the face at 45
// degrees). The corner's block directions are those of the two curves that
// meet there.
TEST_F(SetbackCorner, ClosingCurvesLieInOnePlaneAndMeetEachCornerInItsFace)
{
    ASSERT_TRUE(corner_frames(corner, 3));
    auto at = [](vector* d, node* curve, double t) {
        cvec c{};
        vector dd[2];
        EXPECT_LT(QCU_cvec_at_parm(&c, dd, 1, t, curve), 3);
        *d = dd[1];
        return c.pvec;
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BLE_setback_corner& c = corner[i].corner;
        const BLE_setback_corner& before = corner[(i + 2) % 3].corner;
        ASSERT_NE(c.curves[0], nullptr);
        ASSERT_NE(c.curves[1], nullptr);
        EXPECT_EQ(c.curves[1], corner[(i + 1) % 3].corner.curves[0]);
        EXPECT_TRUE(BLE__coincide(c.normal[1], nF[i], 1e-12));
        EXPECT_TRUE(BLE__coincide(c.middle, c.point[0].pvec, 1e-15));
        node* closing = c.curves[0];
        ASSERT_EQ(DS_node_type(closing), SP_CURVE_nt);
        node* carrier = reinterpret_cast<SP_CURVE_s*>(closing)->surface;
        ASSERT_EQ(DS_node_type(carrier), PLANE_nt);

        vector d_start{}, d_end{};
        const vector start = at(&d_start, closing, 0.0), end = at(&d_end, closing, 1.0);
        EXPECT_TRUE(BLE__coincide(start, c.point[0].pvec, 1e-12));
        EXPECT_TRUE(BLE__coincide(end, before.point[1].pvec, 1e-12));
        const double l_start = std::sqrt(dot(d_start, d_start)), l_end = std::sqrt(dot(d_end, d_end));
        ASSERT_GT(l_start, RES_linear());
        ASSERT_GT(l_end, RES_linear());
        EXPECT_NEAR(dot(d_start, nF[i]) / l_start, 0.0, 1e-9);
        EXPECT_NEAR(dot(d_end, nG[i]) / l_end, 0.0, 1e-9);
        // Into the corner region: towards the other corner, away from the
        // blend's own boundary on the face.
        EXPECT_GT(dot(d_start, before.point[1].pvec - start), 0.0);
        // The block leaves the corner along both curves that meet there.
        vector d_arriving{};
        at(&d_arriving, c.curves[1], 1.0);
        EXPECT_NEAR(dot(c.direction[0], d_start) / (c.length * l_start), 1.0, 1e-12);
        const double l_arriving = std::sqrt(dot(d_arriving, d_arriving));
        EXPECT_NEAR(dot(c.direction[1], d_arriving) / (c.length * l_arriving), -1.0, 1e-12);
    }
}

// Blends 0 and 1 joined directly on their shared face: that corner's block
// comes from the face curve, its point pair the curve's ends.
TEST_F(SetbackCorner, ACornerClosedByAFaceCurveTakesItsBlockFromThatCurve)
{
    BLE_vertex_edge& e = corner[0];
    const vector A = e.segment->end->pvec, B = corner[1].segment->other->start->pvec;
    vector tA = -1.0 * axis[0], tB = axis[1];
    ASSERT_TRUE(bezier_tangents(&tA, &tB, A, B));
    ASSERT_TRUE(sp_bezier_between(e.face_curve, BLE_seg_face(e.segment)->surface, A, tA, B, tB, 0, 0));
    e.xbb = true;
    e.status = 2;
    corner[1].status = 1;
    ASSERT_TRUE(corner_frames(corner, 3));
    const BLE_setback_corner& c = e.corner;
    ASSERT_TRUE(c.made);
    EXPECT_TRUE(BLE__coincide(c.point[0].pvec, A, 1e-12));
    EXPECT_TRUE(BLE__coincide(c.point[1].pvec, B, 1e-12));
    EXPECT_TRUE(BLE__coincide(c.middle, 0.5 * (A + B), 1e-15));
    EXPECT_TRUE(BLE__coincide(c.direction[0], tA, 1e-12));
    EXPECT_TRUE(BLE__coincide(c.direction[1], -1.0 * tB, 1e-12));
    // Flat faces add no second-order term.
    EXPECT_TRUE(BLE__coincide(c.second_derivative, {0, 0, 0}, 1e-12));
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(BLE__coincide(c.normal[k], nF[0], 1e-12));
    // The corners between set-back edges are made as before.
    EXPECT_TRUE(corner[1].corner.made);
    EXPECT_TRUE(corner[2].corner.made);

    // On a face curving across the line AB (a cylinder of radius R about a
    // line parallel to it, touching the face along it) each direction adds
    // its normal term -(t across)^2 / R along the face normal; the block
    // holds their mean.
    FACE_s* face = BLE_seg_face(e.segment);
    node* flat = face->surface;
    const double R = 0.01;
    const vector ab = (1.0 / std::sqrt(dot(B - A, B - A))) * (B - A);
    face->surface = reinterpret_cast<node*>(
        GDS_create_cylinder(0.5 * (A + B) - R * nF[0], ab, R, '+', DS_temporary, nF[0]));
    const bool made = corner_frames(corner, 3);
    face->surface = flat;
    ASSERT_TRUE(made);
    auto across = [&](vector t) {
        const vector off = t - dot(t, ab) * ab - dot(t, nF[0]) * nF[0];
        return dot(off, off);
    };
    const vector wanted = (-0.5 * (across(tA) + across(tB)) / R) * nF[0];
    EXPECT_GT(across(tA), 0.0);
    EXPECT_TRUE(BLE__coincide(e.corner.second_derivative, wanted, 1e-9 * std::sqrt(dot(wanted, wanted))));

    // A face curve that was never made gives no block.
    e.face_curve[0].curve = nullptr;
    EXPECT_FALSE(corner_frames(corner, 3));
}

TEST_F(SetbackCorner, SectionSurfaceRunsThroughTheSectionAndAlongTheBlend)
{
    ASSERT_TRUE(corner_frames(corner, 3));
    ASSERT_TRUE(section_surfaces(corner, 3));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BLE_vertex_edge& e = corner[i];
        ASSERT_NE(e.section_surface, nullptr);
        EXPECT_EQ(reinterpret_cast<B_SURFACE_s*>(e.section_surface)->sense, '-');
        EXPECT_TRUE(BLE__coincide(e.section_curve[0].pvec, e.section[0].pvec, 1e-12));
        EXPECT_TRUE(BLE__coincide(e.section_curve[1].pvec, e.section[1].pvec, 1e-12));
        // The section curve follows the blend's circular section closely,
        // in the plane of the section.
        double worst = 0.0;
        for (double f : {0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9}) {
            const vector p = curve_point(e.section_curve[0], e.section_curve[1], f);
            EXPECT_NEAR(dot(p - centre[i], axis[i]), 0.0, 1e-12);
            worst = std::fmax(worst, std::fabs(std::sqrt(dot(p - centre[i], p - centre[i])) - r));
        }
        EXPECT_LT(worst, 1e-3 * r);
        // The surface runs along the blend towards the vertex from the
        // section: its other row is the section a tenth of the radius on.
        const vector far_start = surface_corner(e.section_surface, false, true);
        const vector far_end = surface_corner(e.section_surface, true, true);
        EXPECT_TRUE(BLE__coincide(far_start, e.section[0].pvec - 0.1 * r * axis[i], 1e-12));
        EXPECT_TRUE(BLE__coincide(far_end, e.section[1].pvec - 0.1 * r * axis[i], 1e-12));
    }
    // A section whose ends coincide gives no surface.
    corner[2].section[1] = corner[2].section[0];
    EXPECT_FALSE(section_surfaces(corner, 3));
}

TEST_F(SetbackCorner, PatchMeetsTheSectionAndBothFacesWithTangentContinuity)
{
    ASSERT_TRUE(corner_frames(corner, 3));
    ASSERT_TRUE(section_surfaces(corner, 3));
    ASSERT_TRUE(setback_patches(corner, 3));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BLE_vertex_edge& e = corner[i];
        const BLE_vertex_edge& previous = corner[(i + 2) % 3];
        ASSERT_NE(e.patch_surface, nullptr);
        // Its four corners: the section's ends and the corners either side.
        const vector wanted[4] = {e.section[0].pvec, e.section[1].pvec, e.corner.point[0].pvec,
                                  previous.corner.point[0].pvec};
        for (const vector& w : wanted) {
            double nearest = 1.0;
            for (bool u_high : {false, true})
                for (bool v_high : {false, true}) {
                    const vector p = surface_corner(e.patch_surface, u_high, v_high);
                    nearest = std::fmin(nearest, std::sqrt(dot(p - w, p - w)));
                }
            EXPECT_LT(nearest, 10 * e.tolerance);
        }
        // Sampled along the sides: on the faces the patch's normal is the
        // face's, across the section the blend's, to the side tolerance the
        // patch is fitted to (ten times the record's) over the radius.
        struct side_case {
            const char* name;
            cvec from, to;
            vector normal_at_half;
        };
        const vector on_section = curve_point(e.section_curve[0], e.section_curve[1], 0.5);
        const side_case sides[] = {
            {"on the segment's face", e.boundary.curve_start, e.corner.point[0], nF[i]},
            {"on the partner's face", previous.corner.point[0], previous.boundary.curve_end, nG[i]},
            {"across the section", e.section_curve[0], e.section_curve[1],
             (1.0 / r) * MAT_remove_component(on_section - centre[i], axis[i])},
        };
        for (const side_case& side : sides) {
            SCOPED_TRACE(side.name);
            for (double f : {0.25, 0.5, 0.75}) {
                const vector p = curve_point(side.from, side.to, f);
                double off = 0.0;
                const vector n = patch_normal(&off, e.patch_surface, p, 10 * e.tolerance);
                EXPECT_LT(off, 10 * e.tolerance);
                if (f == 0.5) {
                    EXPECT_LT(std::acos(std::fmin(1.0, dot(n, side.normal_at_half))) * r, 10 * e.tolerance);
                }
            }
        }
    }
    // Without blend surface there is nothing to patch.
    corner[0].segment->blend = nullptr;
    EXPECT_FALSE(setback_patches(corner, 3));
}

// The patch's loop starts at the section, or at the closing curve when the
// edge's blend boundary runs against the halfedge. The side opposite the
// first is fitted at its own knots without tolerances: the closing curve,
// or for a loop from the closing curve the section, which the patch then
// holds exactly while the closing curve is fitted to the tolerance.
TEST_F(SetbackCorner, TheSideOppositeTheLoopsFirstIsTakenAtItsOwnKnots)
{
    ASSERT_TRUE(corner_frames(corner, 3));
    ASSERT_TRUE(section_surfaces(corner, 3));
    HALFEDGE_s* h = corner[0].halfedge;
    ASSERT_EQ(h, h->edge->halfedge);
    BLE_he_data* rec = record_of(h);
    BLE_cvec* const kept[2] = {rec->first->bcurve.start, rec->last->bcurve.end};
    node* line = reinterpret_cast<node*>(GDS_create_line(V, axis[0], DS_temporary));
    ASSERT_EQ(GDS_flip_sense(line), '-');
    cvec bcurve_ends[2] = {{line, V, NULL_DOUBLE}, {line, V + 0.01 * axis[0], NULL_DOUBLE}};
    rec->first->bcurve.start = &bcurve_ends[0];
    rec->last->bcurve.end = &bcurve_ends[1];
    const bool made = setback_patches(corner, 3);
    rec->first->bcurve.start = kept[0];
    rec->last->bcurve.end = kept[1];
    ASSERT_TRUE(made);
    struct fit_case {
        int record;
        double section_off;  // at most, along the section
    };
    // Record 0 starts at its closing curve; the others at their sections,
    // which are fitted to the tolerance.
    const fit_case cases[] = {{0, 1e-12}, {1, 10 * corner[1].tolerance}, {2, 10 * corner[2].tolerance}};
    for (const fit_case& c : cases) {
        SCOPED_TRACE(c.record);
        const BLE_vertex_edge& e = corner[c.record];
        ASSERT_NE(e.patch_surface, nullptr);
        for (double f : {0.25, 0.5, 0.75}) {
            double off = 0.0;
            patch_normal(&off, e.patch_surface, curve_point(e.section_curve[0], e.section_curve[1], f),
                         100 * e.tolerance);
            EXPECT_LT(off, c.section_off);
            patch_normal(&off, e.patch_surface, curve_point(e.closing[0], e.closing[1], f), 100 * e.tolerance);
            EXPECT_LT(off, e.tolerance);
        }
    }
}

// The loop's order gives the patch the outward normal of a convex blend;
// a concave segment's patch is flipped. Labelled concave, the convex
// corner's patch shows the flip alone.
TEST_F(SetbackCorner, AConcaveSegmentsPatchIsFlipped)
{
    ASSERT_TRUE(corner_frames(corner, 3));
    ASSERT_TRUE(section_surfaces(corner, 3));
    struct sense_case {
        const char* name;
        int convexity;
        double along_face;  // the patch normal's component along the face's
    };
    const sense_case cases[] = {{"convex", BLE_convex, 1.0}, {"concave", BLE_concave, -1.0}};
    for (const sense_case& c : cases) {
        SCOPED_TRACE(c.name);
        corner[0].segment->convexity = c.convexity;
        ASSERT_TRUE(setback_patches(corner, 3));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const BLE_vertex_edge& e = corner[i];
            const vector p = curve_point(e.boundary.curve_start, e.corner.point[0], 0.5);
            double off = 0.0;
            const vector n = patch_normal(&off, e.patch_surface, p, 10 * e.tolerance);
            EXPECT_NEAR(dot(n, nF[i]), i == 0 ? c.along_face : 1.0, 1e-3);
        }
    }
}

TEST_F(SetbackCorner, ASetbackMarkedOnOneSideRunsAlongTheBlendOnTheOther)
{
    // Edge 0 is set back towards edge 1 only: edge 0's patch follows the
    // blend on its partner's face to the blend's end, edge 1's follows it on
    // its own face, and edge 2 is left as it is.
    corner[0].status = 1;
    corner[1].status = 2;
    corner[2].status = 0;
    // Edge 0's blend ends a little off its partner's face: the end is
    // settled back onto the face and the blend.
    BLE_segment* partner = corner[0].segment->other;
    BLE_set_seg_end(partner, corner[0].halfedge->other, V - r * nF[0] + 3e-6 * nG[0], 1e-7, true);
    ASSERT_TRUE(corner_frames(corner, 3));
    EXPECT_TRUE(corner[0].corner.made);
    EXPECT_FALSE(corner[1].corner.made);
    ASSERT_TRUE(section_surfaces(corner, 3));
    EXPECT_EQ(corner[2].section_surface, nullptr);
    ASSERT_TRUE(setback_patches(corner, 3));
    EXPECT_EQ(corner[2].patch_surface, nullptr);
    const vector C = corner[0].corner.point[0].pvec;
    struct patch_case {
        int record;
        vector corners[4];
        vector on_face[2];  // a free side's end off the corner, and its face normal
    };
    const patch_case cases[] = {
        {0, {corner[0].section[0].pvec, corner[0].section[1].pvec, C, V - r * nF[0]}, {V - r * nF[0], nG[0]}},
        {1, {corner[1].section[0].pvec, corner[1].section[1].pvec, V - r * nG[1], C}, {V - r * nG[1], nF[1]}},
    };
    EXPECT_TRUE(BLE__coincide(corner[0].closing[1].pvec, V - r * nF[0], 1e-9));
    for (const patch_case& c : cases) {
        SCOPED_TRACE(c.record);
        const BLE_vertex_edge& e = corner[c.record];
        ASSERT_NE(e.patch_surface, nullptr);
        for (const vector& w : c.corners) {
            double nearest = 1.0;
            for (bool u_high : {false, true})
                for (bool v_high : {false, true}) {
                    const vector p = surface_corner(e.patch_surface, u_high, v_high);
                    nearest = std::fmin(nearest, std::sqrt(dot(p - w, p - w)));
                }
            EXPECT_LT(nearest, 10 * e.tolerance);
        }
        // Half way along the free side, between the section and the blend's
        // end, the patch lies on the face and is tangent to it.
        const vector section_end = c.record == 0 ? e.section[1].pvec : e.section[0].pvec;
        const vector half = 0.5 * (section_end + c.on_face[0]);
        double off = 0.0;
        const vector n = patch_normal(&off, e.patch_surface, half, 10 * e.tolerance);
        EXPECT_LT(off, 10 * e.tolerance);
        EXPECT_LT(std::acos(std::fmin(1.0, dot(n, c.on_face[1]))) * r, 10 * e.tolerance);
    }
}

// Each blend's boundary on its two faces as one straight interval, its
// ends at the vertex where the boundaries of neighbouring blends meet: the
// blends of a cube corner before any setback.
class SetbackCornerBlends : public SetbackCorner {
protected:
    void SetUp() override
    {
        SetbackCorner::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(init_vertex_edges(blends, corner[0].halfedge, 3, 3));
        for (int i = 0; i < 3; ++i) {
            BLE_segment* seg = blends[i].segment;
            HALFEDGE_s* h = blends[i].halfedge;
            const vector end_on_F = V - r * nG[i] + r * axis[i];
            const vector start_on_G = V - r * nF[i] + r * axis[i];
            const vector far = 0.007 * axis[i];
            straight_interval(seg, end_on_F + far, end_on_F);
            straight_interval(seg->other, start_on_G, start_on_G + far);
            BLE_set_seg_end(seg, h, end_on_F, 1e-7, false);
            BLE_set_seg_end(seg, h, end_on_F + far, 1e-7, true);
            BLE_set_seg_end(seg->other, h->other, start_on_G, 1e-7, true);
            BLE_set_seg_end(seg->other, h->other, start_on_G + far, 1e-7, false);
        }
    }
    static void straight_interval(BLE_segment* seg, vector from, vector to)
    {
        BLE_boundary* fbb = seg->fbb;
        const vector along = to - from;
        node* line =
            reinterpret_cast<node*>(GDS_create_line(from, (1.0 / std::sqrt(dot(along, along))) * along, DS_temporary));
        BLE_interval* iv = BLE_create_interval();
        iv->type = BLE_in_face;
        iv->face = BLE_seg_face(seg);
        iv->owner = fbb;
        QCU_set_cvec(&iv->start, line, from, NULL_DOUBLE);
        QCU_set_cvec(&iv->end, line, to, NULL_DOUBLE);
        QCU_parameterise_cvec(&iv->start, 0);
        QCU_parameterise_cvec(&iv->end, 0);
        fbb->first = fbb->last = iv;
    }
    BLE_vertex_edge blends[3];
};

TEST_F(SetbackCornerBlends, SectionsSitAtTheDistanceAndTheirBoundaryCurvesCarryOnAlongTheBlend)
{
    int result = 1;
    node* crossed = nullptr;
    ASSERT_TRUE(setback_sections(&result, &crossed, blends, 3));
    EXPECT_EQ(result, 1);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BLE_vertex_edge& e = blends[i];
        const BLE_vertex_edge& previous = blends[(i + 2) % 3];
        EXPECT_EQ(e.status, 3);
        // The computed distance (2 r + r + r) / 4 = r back from the blend's
        // end, which lies r from the vertex.
        EXPECT_TRUE(BLE__coincide(e.section[0].pvec, V - r * nG[i] + 2 * r * axis[i], 1e-9));
        EXPECT_TRUE(BLE__coincide(e.section[1].pvec, V - r * nF[i] + 2 * r * axis[i], 1e-9));
        EXPECT_TRUE(BLE__coincide(previous.boundary.end.pvec, e.section[1].pvec, 0.0));
        // The curve on the face leaves the section towards the vertex along
        // the blend, and the previous one arrives at it away from the vertex.
        const vector leaving = e.boundary.start_tangent, arriving = previous.boundary.end_tangent;
        EXPECT_NEAR(dot(leaving, -1.0 * axis[i]), std::sqrt(dot(leaving, leaving)), 1e-12);
        EXPECT_NEAR(dot(arriving, axis[i]), std::sqrt(dot(arriving, arriving)), 1e-12);
        // The boundary curve joins this section to the next on the face.
        EXPECT_TRUE(BLE__coincide(e.boundary.curve_start.pvec, e.section[0].pvec, 1e-12));
        EXPECT_TRUE(BLE__coincide(e.boundary.curve_end.pvec, blends[(i + 1) % 3].section[1].pvec, 1e-12));
    }
}

// The boundary curves leave and reach each section the way the blend's
// boundaries run there: with the first blend's boundary on its face turned
// a little off the blend's axis, the curve from its section follows it,
// while the curve arriving on the other face keeps to the boundary there.
TEST_F(SetbackCornerBlends, BoundaryCurvesLeaveTheSectionsAlongTheBlendBoundaries)
{
    const vector end_on_F = V - r * nG[0] + r * axis[0];
    const vector turned = 0.007 * axis[0] + 0.0002 * cross(nF[0], axis[0]);
    straight_interval(blends[0].segment, end_on_F + turned, end_on_F);
    int result = 1;
    node* crossed = nullptr;
    ASSERT_TRUE(setback_sections(&result, &crossed, blends, 3));
    for (const BLE_vertex_edge& e : blends) EXPECT_EQ(e.status, 3);
    const vector boundary = (-1.0 / std::sqrt(dot(turned, turned))) * turned;
    const vector leaving = blends[0].boundary.start_tangent, arriving = blends[2].boundary.end_tangent;
    const double leaving_length = std::sqrt(dot(leaving, leaving)), arriving_length = std::sqrt(dot(arriving, arriving));
    EXPECT_NEAR(dot(leaving, boundary), leaving_length, 1e-9 * leaving_length);
    EXPECT_NEAR(dot(arriving, axis[0]), arriving_length, 1e-9 * arriving_length);
    // The section point on the turned boundary is the foot of the setback
    // point there, on the segment's face.
    EXPECT_NEAR(dot(blends[0].section[0].pvec - V, nF[0]), 0.0, 1e-12);
}

TEST_F(SetbackCornerBlends, GeometryStagesRunInTurnFromTheBlendsToTheirPatches)
{
    // The blends meet on each face where their boundaries cross, so no
    // direct face curve is needed and every edge keeps both marks.
    int result = 1;
    node* crossed = nullptr;
    ASSERT_TRUE(connect_face_neighbours(blends, 3));
    for (const BLE_vertex_edge& e : blends) {
        EXPECT_EQ(e.status, 3);
        EXPECT_FALSE(e.xbb);
    }
    ASSERT_TRUE(setback_sections(&result, &crossed, blends, 3));
    ASSERT_TRUE(balance_corners(blends, 3));
    ASSERT_TRUE(corner_frames(blends, 3));
    ASSERT_TRUE(section_surfaces(blends, 3));
    for (BLE_vertex_edge& e : blends) e.tolerance = 1e-6;
    ASSERT_TRUE(setback_patches(blends, 3));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(crossed, nullptr);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BLE_vertex_edge& e = blends[i];
        const BLE_vertex_edge& previous = blends[(i + 2) % 3];
        ASSERT_NE(e.patch_surface, nullptr);
        // The corners sit on the boundary curves between the blends' feet,
        // the same for each corner of the symmetric cube corner.
        EXPECT_TRUE(e.corner.made);
        EXPECT_NEAR(e.corner.length, blends[(i + 1) % 3].corner.length, 1e-9);
        // The patch runs from the section (its middle on the blend's
        // cylinder, the normal there the cylinder's) to the two corners.
        const vector mid = curve_point(e.section_curve[0], e.section_curve[1], 0.5);
        const vector axis_point = V - r * nF[i] - r * nG[i] + 2 * r * axis[i];
        const vector radial = MAT_remove_component(mid - axis_point, axis[i]);
        EXPECT_NEAR(std::sqrt(dot(radial, radial)), r, 1e-3 * r);
        double off = 0.0;
        const vector n = patch_normal(&off, e.patch_surface, mid, 10 * e.tolerance);
        EXPECT_LT(off, 10 * e.tolerance);
        EXPECT_LT(std::acos(std::fmin(1.0, dot(n, (1.0 / r) * radial))) * r, 10 * e.tolerance);
        // At each corner the patch lies on the face there, tangent to it.
        const std::pair<vector, vector> corners[2] = {{e.corner.point[0].pvec, nF[i]},
                                                      {previous.corner.point[0].pvec, nG[i]}};
        for (const auto& [point, face_normal] : corners) {
            const vector at = patch_normal(&off, e.patch_surface, point, 10 * e.tolerance);
            EXPECT_LT(off, 10 * e.tolerance);
            EXPECT_LT(std::acos(std::fmin(1.0, dot(at, face_normal))) * r, 10 * e.tolerance);
        }
    }
}

}  // namespace

namespace {

// The blends as B-surfaces, read as blends are: quadratic across, from the
// contact line on the segment's face (u = 0) over the edge to the contact
// line on the partner's face (u = 1), tangent to both faces, and linear
// along the blend in v, from its end at the vertex 8 mm back.
node* setback_b_surface_blend(vector end_on_F, vector end_on_G, vector edge_point, vector axis)
{
    const vector back = 0.008 * axis;
    const vector across[3] = {end_on_F, edge_point, end_on_G};
    double vertices[18];
    int n = 0;
    for (const vector& x : across)
        for (const vector& y : {x, x + back}) {
            vertices[n++] = y.x;
            vertices[n++] = y.y;
            vertices[n++] = y.z;
        }
    const double knots[2] = {0.0, 1.0};
    const int u_multiplicities[2] = {3, 3}, v_multiplicities[2] = {2, 2};
    B_SURFACE_s* surface = nullptr;
    if (CNS_b_surface(&surface, 2, 1, 3, 2, vertices, 2, 2, knots, knots, u_multiplicities, v_multiplicities, false,
                      1, 1, false, false, false, false, false, false, false, false, 3, false, 1, false, 0, '+',
                      DS_temporary) != CNS_b_surface_made)
        return nullptr;
    return reinterpret_cast<node*>(surface);
}

// On a B-surface blend both ends of the blend at the vertex, the segment's
// end and the partner's start, must lie on the blend surface; a partner's
// start off it drops a computed setback and fails a given one.
TEST_F(SetbackCornerBlends, OnABSurfaceBlendBothEndsAtTheVertexLieOnTheBlend)
{
    struct b_surface_case {
        const char* name;
        double partner_off;  // how far the first partner's start moves off the blend, in its face
        double distance;     // null: computed
        bool stage_done;
        int status;  // of every edge afterwards
    };
    const b_surface_case cases[] = {
        {"both ends on the blend: every edge is set back", 0.0, NULL_DOUBLE, true, 3},
        {"a partner's start off the blend drops a computed setback", 0.3 * r, NULL_DOUBLE, true, 0},
        {"a partner's start off the blend fails a given setback", 0.3 * r, r, false, -1},
    };
    for (const b_surface_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(init_vertex_edges(blends, corner[0].halfedge, 3, 3));
        for (int i = 0; i < 3; ++i) {
            BLE_vertex_edge& e = blends[i];
            BLE_segment* seg = e.segment;
            const vector end_on_F = V - r * nG[i] + r * axis[i];
            const vector start_on_G = V - r * nF[i] + r * axis[i];
            seg->blend = setback_b_surface_blend(end_on_F, start_on_G, V + r * axis[i], axis[i]);
            ASSERT_NE(seg->blend, nullptr);
            seg->other->blend = nullptr;
            seg->vertex_blend = c.distance;
            if (i == 0 && c.partner_off > 0.0)
                BLE_set_seg_end(seg->other, e.halfedge->other, start_on_G - c.partner_off * nF[i], 1e-7, true);
        }
        int result = 1;
        node* crossed = nullptr;
        EXPECT_EQ(setback_sections(&result, &crossed, blends, 3), c.stage_done);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(crossed, nullptr);
        if (c.status < 0) continue;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(blends[i].status, c.status);
            if (c.status == 0) continue;
            // The section sits on the blend's boundary on each face, r back
            // from the blend's end.
            EXPECT_TRUE(BLE__coincide(blends[i].section[0].pvec, V - r * nG[i] + 2 * r * axis[i], 1e-7));
            EXPECT_TRUE(BLE__coincide(blends[i].section[1].pvec, V - r * nF[i] + 2 * r * axis[i], 1e-7));
        }
    }
}

// The vertex handling marks a vertex given a setback vertex blend with the
// vertex type 29 in the last segment of every halfedge there; the fbbs of
// the set-back pieces end there by their boundary curves.
TEST_F(SetbackCornerBlends, DriverSetsEveryBlendBackAndClosesTheCorner)
{
    for (const BLE_vertex_edge& e : blends) e.segment->vxt = 29;
    node* crossed = nullptr;
    ASSERT_EQ(setback_vertex_blend(&crossed, blends[0].halfedge, 3, 3), 1);
    EXPECT_EQ(crossed, nullptr);
    BLE_segment* pieces[3] = {};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        BLE_segment* piece = record_of(blends[i].halfedge)->last;
        pieces[i] = piece;
        ASSERT_NE(piece, blends[i].segment);
        ASSERT_EQ(piece->previous, blends[i].segment);
        ASSERT_NE(piece->other, nullptr);
        EXPECT_EQ(record_of(blends[i].halfedge->other)->first, piece->other);
        // The blend before the section keeps its type and ends at it.
        const vector on_F = V - r * nG[i] + 2 * r * axis[i];
        const vector on_G = V - r * nF[i] + 2 * r * axis[i];
        EXPECT_EQ(blends[i].segment->type, BLE_exact_rb);
        EXPECT_TRUE(BLE__coincide(blends[i].segment->end->pvec, on_F, 1e-9));
        EXPECT_TRUE(BLE__coincide(piece->other->end->pvec, on_G, 1e-9));
        for (BLE_segment* s : {piece, piece->other}) {
            EXPECT_EQ(s->type, BLE_setback);
            EXPECT_EQ(s->bound, nullptr);
            ASSERT_NE(s->blend, nullptr);
            EXPECT_EQ(DS_node_type(s->blend), B_SURFACE_nt);
            EXPECT_GT(s->tolerance, 0.0);
            ASSERT_NE(s->fbb, nullptr);
            ASSERT_NE(s->fbb->first, nullptr);
            EXPECT_EQ(s->xbb, nullptr);
        }
        EXPECT_EQ(piece->blend, piece->other->blend);
        // The remade fbbs run from the section to the corners, on the patch.
        EXPECT_TRUE(BLE__coincide(piece->fbb->first->start.pvec, on_F, 1e-9));
        EXPECT_TRUE(BLE__coincide(piece->other->fbb->last->end.pvec, on_G, 1e-9));
        for (const vector& p : {piece->fbb->last->end.pvec, piece->other->fbb->first->start.pvec}) {
            double off = 0.0;
            patch_normal(&off, piece->blend, p, 10 * piece->tolerance);
            EXPECT_LT(off, piece->tolerance);
            EXPECT_LT(std::sqrt(dot(p - V, p - V)), 2.5 * r);
        }
    }
    // Neighbouring patches meet at the corner on the face between them.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(BLE__coincide(pieces[i]->fbb->last->end.pvec, pieces[(i + 1) % 3]->other->fbb->first->start.pvec,
                                  pieces[i]->tolerance));
    // Done once: the vertex is not processed again.
    EXPECT_EQ(setback_vertex(&crossed, blends[0].halfedge), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(record_of(blends[i].halfedge)->last, pieces[i]);
}

}  // namespace

namespace {

// The everyday case: a cube corner where three rounds of 1, 1.5 and 2 mm
// meet. Each blend ends where its boundary on a face crosses the boundary
// of the neighbouring blend there, so its two ends at the vertex lie at
// different distances from the vertex.
class SetbackRoundsOfThreeRadii : public SetbackVertex {
protected:
    void SetUp() override
    {
        SetbackVertex::SetUp();
        VERTEX_s* v = far_corner();
        ASSERT_NE(v, nullptr);
        blend_corner(v);
        const std::vector<HALFEDGE_s*> at = halfedges_at(v);
        const double radii[3] = {0.001, 0.0015, 0.002};
        for (int k = 0; k < 3; ++k) write_request(at[k]->edge, BLE_exact_rb, radii[k]);
        V = reinterpret_cast<POINT_s*>(v->point)->pvec;
        ASSERT_TRUE(init_vertex_edges(edges3, at[0], 3, 3));
        const vector cube_centre{0.005, 0.005, 0.005};
        auto outward = [&](const FACE_s* f) {
            auto* plane = reinterpret_cast<PLANE_s*>(f->surface);
            return dot(plane->normal, plane->pvec - cube_centre) > 0 ? plane->normal : -1.0 * plane->normal;
        };
        for (int i = 0; i < 3; ++i) {
            BLE_segment* seg = edges3[i].segment;
            nF[i] = outward(BLE_seg_face(seg));
            nG[i] = outward(BLE_seg_face(seg->other));
            axis[i] = cross(nF[i], nG[i]);
            if (dot(axis[i], cube_centre - V) < 0) axis[i] = -1.0 * axis[i];
            ri[i] = std::fabs(edges3[i].radius);
        }
        for (int i = 0; i < 3; ++i) {
            ASSERT_GT(ri[i], 0.0);
            BLE_vertex_edge& e = edges3[i];
            BLE_segment* seg = e.segment;
            HALFEDGE_s* h = e.halfedge;
            const double r_next = ri[(i + 1) % 3], r_previous = ri[(i + 2) % 3];
            const vector axis_point = V - ri[i] * nF[i] - ri[i] * nG[i];
            seg->blend =
                reinterpret_cast<node*>(GDS_create_cylinder(axis_point, axis[i], ri[i], '+', DS_temporary, nF[i]));
            // On the segment's face the next blend's boundary lies r_next
            // from the vertex along this edge; on the partner's face the
            // previous blend's lies r_previous from it.
            end_on_F[i] = V - ri[i] * nG[i] + r_next * axis[i];
            start_on_G[i] = V - ri[i] * nF[i] + r_previous * axis[i];
            const vector far = 0.007 * axis[i];
            three_radii_interval(seg, end_on_F[i] + far, end_on_F[i]);
            three_radii_interval(seg->other, start_on_G[i], start_on_G[i] + far);
            BLE_set_seg_end(seg, h, end_on_F[i], 1e-7, false);
            BLE_set_seg_end(seg, h, end_on_F[i] + far, 1e-7, true);
            BLE_set_seg_end(seg->other, h->other, start_on_G[i], 1e-7, true);
            BLE_set_seg_end(seg->other, h->other, start_on_G[i] + far, 1e-7, false);
        }
    }
    static void three_radii_interval(BLE_segment* seg, vector from, vector to)
    {
        const vector along = to - from;
        node* line =
            reinterpret_cast<node*>(GDS_create_line(from, (1.0 / std::sqrt(dot(along, along))) * along, DS_temporary));
        BLE_interval* iv = BLE_create_interval();
        iv->type = BLE_in_face;
        iv->face = BLE_seg_face(seg);
        iv->owner = seg->fbb;
        QCU_set_cvec(&iv->start, line, from, NULL_DOUBLE);
        QCU_set_cvec(&iv->end, line, to, NULL_DOUBLE);
        QCU_parameterise_cvec(&iv->start, 0);
        QCU_parameterise_cvec(&iv->end, 0);
        seg->fbb->first = seg->fbb->last = iv;
    }

    vector V{};
    BLE_vertex_edge edges3[3];
    vector nF[3], nG[3], axis[3], end_on_F[3], start_on_G[3];
    double ri[3] = {};
};

TEST_F(SetbackRoundsOfThreeRadii, EveryBlendIsSetBackByItsOwnDistanceAndTheCornerIsClosed)
{
    // The three rounds have their own radii.
    EXPECT_NEAR(ri[0] + ri[1] + ri[2], 0.0045, 1e-12);
    EXPECT_TRUE(ri[0] != ri[1] && ri[1] != ri[2] && ri[0] != ri[2]);
    int result = 1;
    node* crossed = nullptr;
    ASSERT_TRUE(connect_face_neighbours(edges3, 3));
    ASSERT_TRUE(setback_sections(&result, &crossed, edges3, 3));
    EXPECT_EQ(result, 1);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BLE_vertex_edge& e = edges3[i];
        ASSERT_EQ(e.status, 3);
        // (2 r + r_previous + r_next) / 4 back from the blend's end on the
        // segment's face, across the blend at its own radius.
        const double d = 0.25 * (2.0 * ri[i] + ri[(i + 1) % 3] + ri[(i + 2) % 3]);
        const vector on_F = end_on_F[i] + d * axis[i];
        EXPECT_TRUE(BLE__coincide(e.section[0].pvec, on_F, 1e-9));
        const vector across = e.section[1].pvec - e.section[0].pvec;
        EXPECT_NEAR(dot(across, axis[i]), 0.0, 1e-9);
        EXPECT_NEAR(std::sqrt(dot(across, across)), std::sqrt(2.0) * ri[i], 1e-9);
    }
    ASSERT_TRUE(balance_corners(edges3, 3));
    ASSERT_TRUE(corner_frames(edges3, 3));
    ASSERT_TRUE(section_surfaces(edges3, 3));
    for (BLE_vertex_edge& e : edges3) e.tolerance = 1e-6;
    ASSERT_TRUE(setback_patches(edges3, 3));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BLE_vertex_edge& e = edges3[i];
        ASSERT_NE(e.patch_surface, nullptr);
        // The patch passes through both ends of its section.
        for (const cvec& c : e.section) {
            svec on{};
            EXPECT_TRUE(COI_pvec_surface_apprx(&on, c.pvec, e.patch_surface, 10 * e.tolerance, true));
        }
    }
}

// Through the driver: each blend ends at its section and a setback piece
// carries the patch from there to the corner.
TEST_F(SetbackRoundsOfThreeRadii, DriverSetsBackRoundsOfDifferentRadii)
{
    for (const BLE_vertex_edge& e : edges3) e.segment->vxt = 29;
    node* crossed = nullptr;
    ASSERT_EQ(setback_vertex_blend(&crossed, edges3[0].halfedge, 3, 3), 1);
    EXPECT_EQ(crossed, nullptr);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        BLE_segment* piece = record_of(edges3[i].halfedge)->last;
        ASSERT_NE(piece, edges3[i].segment);
        const double d = 0.25 * (2.0 * ri[i] + ri[(i + 1) % 3] + ri[(i + 2) % 3]);
        EXPECT_TRUE(BLE__coincide(edges3[i].segment->end->pvec, end_on_F[i] + d * axis[i], 1e-9));
        EXPECT_EQ(piece->type, BLE_setback);
        ASSERT_NE(piece->blend, nullptr);
        EXPECT_EQ(DS_node_type(piece->blend), B_SURFACE_nt);
    }
}

}  // namespace
