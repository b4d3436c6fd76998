// Composite parametric curves through their Bezier form: the segment and
// local parameter chosen at joins, beyond the ends and round a period, the
// descent of segment trees, and damaged forms that must fail cleanly.
#include "kernel/geometry/qcu.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <string>
#include <vector>

namespace {

// The cubic Bezier point of segment i of the test curves at u (de
// Casteljau on the test's own control points).
vector control(int i, int k) { return {i + k / 3.0, 10.0 * i + (k == 1 ? 1 : k == 2 ? -1 : 0), k * k * 0.5}; }

vector bezier_point(int i, double u)
{
    vector p[4];
    for (int k = 0; k < 4; ++k) p[k] = control(i, k);
    for (int r = 1; r < 4; ++r)
        for (int k = 0; k < 4 - r; ++k) p[k] = (1 - u) * p[k] + u * p[k + 1];
    return p[0];
}

class CompositeCurves : public GeometryEnquiry {
public:
    BASIC_SEGMENT_s* leaf(int i, int values = 12)
    {
        auto* s = make<BASIC_SEGMENT_s>(BASIC_SEGMENT_nt, values);
        // Box and derivative bound not computed yet, as a new segment has them.
        s->segment_box = null_box;
        s->t_length = NULL_DOUBLE;
        for (int k = 0; k < 4 && 3 * k + 2 < values; ++k) {
            const vector p = control(i, k);
            s->bezier_vertices[3 * k] = p.x, s->bezier_vertices[3 * k + 1] = p.y, s->bezier_vertices[3 * k + 2] = p.z;
        }
        return s;
    }

protected:
    // A polynomial cubic CPC of m segments (segment i offset by 10 i in y so
    // that the joins are told apart), periodic or not.
    CPC_s* cpc(int m, bool periodic)
    {
        auto* bezier = make<BEZIER_CURVE_s>(BEZIER_CURVE_nt, m);
        bezier->vertex_dimension = 3;
        bezier->order = 4;
        bezier->segment_count = m;
        for (int i = 0; i < m; ++i) bezier->segment[i] = reinterpret_cast<node*>(leaf(i));
        auto* knots = make<KNOT_VECTOR_s>(KNOT_VECTOR_nt, 2);
        knots->periodic = periodic;
        auto* bspline = make<BSPLINE_CURVE_s>(BSPLINE_CURVE_nt);
        bspline->knot_vector = knots;
        auto* c = make<CPC_s>(CPC_nt);
        c->bezier = bezier;
        c->bspline = bspline;
        c->sense = '+';
        return c;
    }

    vector eval(CPC_s* c, double t, bool on_right, int* status, int n = 0, vector* d = nullptr)
    {
        double t_out = 0;
        return QCU__deparm_parametric(d, n, t, reinterpret_cast<node*>(c), &t_out, on_right, status);
    }
};

void expect_near(vector a, vector b)
{
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
}

TEST_F(CompositeCurves, SegmentAndLocalParameter)
{
    struct cpc_case {
        int m;
        bool periodic;
        double t;
        bool on_right;
        int status;
        int segment;
        double u;
    };
    const cpc_case cases[] = {
        {3, false, 3.0, true, 0, 2, 1.0},    {3, false, 3.5, true, 3, 2, 1.5},
        {3, false, -0.2, true, 3, 0, -0.2},  {3, false, 1.0, false, 0, 0, 1.0},
        {3, false, 1.0, true, 0, 1, 0.0},    {3, false, 1.25, true, 0, 1, 0.25},
        {4, true, -0.25, true, 0, 3, 0.75},  {4, true, 9.5, true, 0, 1, 0.5},
        {4, true, 0.0, false, 0, 3, 1.0},
    };
    for (const cpc_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << (c.periodic ? " periodic" : "") << " on_right " << c.on_right);
        int status = -1;
        const vector p = eval(cpc(c.m, c.periodic), c.t, c.on_right, &status);
        EXPECT_EQ(status, c.status);
        expect_near(p, bezier_point(c.segment, c.u));
    }
}

// Derivatives refer to the curve parameter: a leaf covering half of its
// segment's range doubles the first derivative and quadruples the second.
TEST_F(CompositeCurves, SegmentTreeLeavesScaleDerivatives)
{
    CPC_s* c = cpc(1, false);
    auto* super = make<SUPER_SEGMENT_s>(SUPER_SEGMENT_nt);
    super->split = 0.5;
    super->first = reinterpret_cast<node*>(leaf(0));
    super->last = reinterpret_cast<node*>(leaf(1));
    c->bezier->segment[0] = reinterpret_cast<node*>(super);

    double local = -1;
    interval range;
    EXPECT_EQ(QCU_segment_at_parm(&local, &range, 0, 1, reinterpret_cast<node*>(super), 0.5), super->last);
    EXPECT_EQ(local, 0.0);

    vector d[3], whole[3];
    int status = -1;
    eval(c, 0.75, true, &status, 2, d);
    ASSERT_EQ(status, 0);
    // Segment 1 of a plain curve evaluated at its own 0.5.
    CPC_s* plain = cpc(2, false);
    eval(plain, 1.5, true, &status, 2, whole);
    expect_near(d[0], whole[0]);
    expect_near(d[1], 2 * whole[1]);
    expect_near(d[2], 4 * whole[2]);
}

// Counts and arrays read from a damaged file: every case gives status 4,
// reads nothing beyond its arrays (AddressSanitizer watches) and never
// divides by a zero segment count.
TEST_F(CompositeCurves, DamagedFormsGiveStatusFour)
{
    struct damage {
        const char* what;
        void (*spoil)(CPC_s*, CompositeCurves*);
    };
    const damage cases[] = {
        {"no segments", [](CPC_s* c, CompositeCurves*) { c->bezier->segment_count = 0; }},
        {"no segments, periodic",
         [](CPC_s* c, CompositeCurves*) {
             c->bezier->segment_count = 0;
             c->bspline->knot_vector->periodic = true;
         }},
        {"more segments than the array", [](CPC_s* c, CompositeCurves*) { c->bezier->segment_count = 9; }},
        {"vertex dimension 5", [](CPC_s* c, CompositeCurves*) { c->bezier->vertex_dimension = 5; }},
        {"order 1", [](CPC_s* c, CompositeCurves*) { c->bezier->order = 1; }},
        {"order beyond the leaf", [](CPC_s* c, CompositeCurves*) { c->bezier->order = 7; }},
        {"short leaf", [](CPC_s* c, CompositeCurves* f) { c->bezier->segment[1] = reinterpret_cast<node*>(f->leaf(1, 9)); }},
        {"missing leaf", [](CPC_s* c, CompositeCurves*) { c->bezier->segment[1] = nullptr; }},
        {"leaf of another type",
         [](CPC_s* c, CompositeCurves*) {
             c->bezier->segment[1] = DS_alloc_node(LINE_nt, 0, DS_temporary, nullptr);
         }},
        {"endless tree",
         [](CPC_s* c, CompositeCurves*) {
             auto* s = reinterpret_cast<SUPER_SEGMENT_s*>(DS_alloc_node(SUPER_SEGMENT_nt, 0, DS_temporary, nullptr));
             s->split = 0.5;
             s->first = s->last = reinterpret_cast<node*>(s);
             c->bezier->segment[1] = reinterpret_cast<node*>(s);
         }},
    };
    for (const damage& c : cases) {
        SCOPED_TRACE(c.what);
        CPC_s* curve = cpc(3, false);
        c.spoil(curve, this);
        vector d[2] = {{7, 7, 7}, {7, 7, 7}};
        int status = -1;
        const vector p = eval(curve, 1.5, true, &status, 1, d);
        EXPECT_EQ(status, 4);
        EXPECT_TRUE(vector_is_null(p));
        EXPECT_EQ(d[0], (vector{7, 7, 7})) << "array untouched";
    }
}

// A PCURVE's B-spline whose counts promise more knots or vertices than its
// arrays hold.
TEST_F(CompositeCurves, DamagedPcurveBsplineGivesStatusFour)
{
    const auto pcurve = [this](int knot_count, int vertex_values) {
        auto* knots = make<KNOT_VECTOR_s>(KNOT_VECTOR_nt, 8);
        const double k[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        std::copy(k, k + 8, knots->knots);
        knots->knot_count = knot_count;
        auto* vertices = make<BSPLINE_VERTICES_s>(BSPLINE_VERTICES_nt, vertex_values);
        for (int i = 0; i < vertex_values; ++i) vertices->vertices[i] = i;
        auto* b = make<BSPLINE_CURVE_s>(BSPLINE_CURVE_nt);
        b->knot_vector = knots;
        b->bspline_vertices = vertices;
        b->vertex_dimension = 3;
        b->vertex_count = 4;
        b->order = 4;
        auto* p = make<PCURVE_s>(PCURVE_nt);
        p->bspline = b;
        return reinterpret_cast<node*>(p);
    };
    vector d[2];
    int status = -1;
    QCU__deparm_pcurve_bspline(d, 1, 0.5, pcurve(8, 12), true, &status);
    EXPECT_EQ(status, 0);
    expect_near(d[0], {4.5, 5.5, 6.5});
    QCU__deparm_pcurve_bspline(d, 1, 0.5, pcurve(12, 12), true, &status);
    EXPECT_EQ(status, 4) << "knot count beyond the knot array";
    QCU__deparm_pcurve_bspline(d, 1, 0.5, pcurve(8, 9), true, &status);
    EXPECT_EQ(status, 4) << "vertices beyond the vertex array";
}

} // namespace

TEST_F(CompositeCurves, ParametersOfPointsOnACompositeCurve)
{
    node* c = reinterpret_cast<node*>(cpc(3, false));
    struct point_case {
        const char* name;
        vector point;
        double t;
    };
    const point_case on_ends[] = {
        {"the start of the first segment", bezier_point(0, 0.0), 0.0},
        {"the end of the second segment", bezier_point(1, 1.0), 2.0},
    };
    for (const point_case& k : on_ends) {
        cvec at{c, k.point, NULL_DOUBLE};
        EXPECT_EQ(QCU__parameterise_cvec_by_type(&at, NULL_DOUBLE, 1), 0) << k.name;
        EXPECT_EQ(at.t, k.t) << k.name;
    }

    // Inside a segment the point is relaxed onto it.
    cvec inside{c, bezier_point(1, 0.3), NULL_DOUBLE};
    int found = 1;
    std::string stopped;
    ERR_protect(
        [&] {
            found = QCU__parameterise_cvec_by_type(&inside, NULL_DOUBLE, 1);
            return 0;
        },
        [&](const ERR_record& r) {
            stopped = r.code == ERR_code_not_available ? r.routine : "unexpected failure";
            return 0;
        });
    ASSERT_EQ(stopped, "") << "the call raised a failure in this routine";
    EXPECT_EQ(found, 0);
    EXPECT_NEAR(inside.t, 1.3, 1e-9);
}

// Straight or planar composite curves, a segment held as one leaf or as a
// tree of pieces: the chord runs from the segment's first control point to
// its last, wherever in the tree they lie.
TEST_F(CompositeCurves, StraightOrPlanarSegmentsWhetherLeafOrTree)
{
    const auto straight_leaf = [this](vector a, vector b, vector c, vector d) {
        auto* s = make<BASIC_SEGMENT_s>(BASIC_SEGMENT_nt, 12);
        s->segment_box = null_box;
        s->t_length = NULL_DOUBLE;
        const vector p[4] = {a, b, c, d};
        for (int k = 0; k < 4; ++k)
            s->bezier_vertices[3 * k] = p[k].x, s->bezier_vertices[3 * k + 1] = p[k].y,
            s->bezier_vertices[3 * k + 2] = p[k].z;
        return reinterpret_cast<node*>(s);
    };
    const auto split = [this](node* first, node* last) {
        auto* s = make<SUPER_SEGMENT_s>(SUPER_SEGMENT_nt);
        s->split = 0.5;
        s->first = first;
        s->last = last;
        return reinterpret_cast<node*>(s);
    };
    const vector o{0, 0, 0}, a{1, 0, 0}, b{2, 0, 0}, c{3, 0, 0}, e{4, 0, 0}, f{5, 0, 0}, g{6, 0, 0};
    struct plane_case {
        const char* name;
        node* segment;
        char sense;
        int result;
        vector direction;
    };
    const plane_case cases[] = {
        {"one straight leaf", straight_leaf(o, a, b, c), '+', 0, {1, 0, 0}},
        {"one straight leaf, sense -", straight_leaf(o, a, b, c), '-', 0, {-1, 0, 0}},
        {"a tree of two straight pieces", split(straight_leaf(o, a, b, c), straight_leaf(c, e, f, g)), '+', 0,
         {1, 0, 0}},
        {"a tree whose second piece turns in the z = 0 plane",
         split(straight_leaf(o, a, b, c), straight_leaf(c, {4, 1, 0}, {5, 2, 0}, {6, 3, 0})), '+', 1, {0, 0, -1}},
        {"a tree whose second piece leaves every plane",
         split(straight_leaf(o, a, b, c), straight_leaf(c, {4, 1, 0}, {5, 2, 1}, {6, 3, 0})), '+', 2, {7, 7, 7}},
    };
    for (const plane_case& k : cases) {
        SCOPED_TRACE(k.name);
        CPC_s* curve = cpc(1, false);
        curve->bezier->segment[0] = k.segment;
        curve->sense = k.sense;
        vector out{7, 7, 7};
        EXPECT_EQ(QCU_bezier_curve_plane(&out, reinterpret_cast<node*>(curve)), k.result);
        const double sign = dot(out, k.direction) < 0 && k.result == 1 ? -1.0 : 1.0;
        expect_near(sign * out, k.direction);
    }
}

// The box of a piece takes the control points of the part of each segment
// it covers; a parameter that is no number has no piece.
TEST_F(CompositeCurves, BoxesOfPiecesTakeTheSegmentsTheyCover)
{
    node* c = reinterpret_cast<node*>(cpc(4, false));
    {
        SCOPED_TRACE("1.5 to 3.0: half of segment 1 and all of segment 2, nothing of segment 3");
        cvec start{c, bezier_point(1, 0.5), 1.5}, end{c, bezier_point(2, 1.0), 3.0};
        box b = null_box;
        ASSERT_EQ(QCU_box(&b, &start, &end, false), 0);
        EXPECT_NEAR(b.x.low, 1.5, 1e-12);
        EXPECT_NEAR(b.x.high, 3.0, 1e-12);
        EXPECT_NEAR(b.y.low, 9.5, 1e-12) << "the control points of the second half of segment 1";
        EXPECT_NEAR(b.y.high, 21.0, 1e-12) << "segment 2 whole; segment 3 lies at y 29 and above";
    }
    {
        SCOPED_TRACE("a parameter that is no number");
        cvec start{c, bezier_point(1, 0.5), std::nan("")}, end{c, bezier_point(2, 1.0), 3.0};
        box b = null_box;
        EXPECT_EQ(QCU_box(&b, &start, &end, false), 1);
        EXPECT_NEAR(b.y.low, 10.0, 1e-12) << "the box of the end points";
        EXPECT_NEAR(b.y.high, 20.0, 1e-12);
        ERR_record last{};
        ERR_last_error(&last);
        EXPECT_STREQ(last.routine, "box_cpc");
        EXPECT_EQ(last.error_class, ERR_mild_interface);
    }
}
