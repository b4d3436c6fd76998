// Firing a line at a B-curve: the crossings reach the callback in order with
// the right curve and line parameters, for unit and non-unit directions,
// rational curves and chords along the line; misses, runs along the line and
// unsearchable data answer without a call (and hold no work memory after).
#include "tests/kernel/solve/solve_fixture.h"

#include "kernel/maths/gds.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct finding {
    int kind;
    std::vector<double> t;
    std::vector<double> line;
};

struct recorder {
    std::vector<finding> findings;
    int answer = 0;
};

int record(void* data, int kind, int count, const cvec* crossings, const double* line_parameters)
{
    auto* r = static_cast<recorder*>(data);
    finding f{kind, {}, {}};
    for (int i = 0; i < count; ++i) {
        f.t.push_back(crossings[i].t);
        f.line.push_back(line_parameters[i]);
    }
    r->findings.push_back(f);
    return r->answer;
}

int live_blocks()
{
    DS_statistics_t s;
    DS_statistics(&s);
    return s.temporary_blocks;
}

node* as_node(void* p) { return static_cast<node*>(p); }

// The cubic (t, t^3 - t, 0) on [-1.5, 1.5].
node* cubic()
{
    const double v[] = {-1.5, -1.875, 0, -0.5, 3.875, 0, 0.5, -3.875, 0, 1.5, 1.875, 0};
    const double knots[] = {-1.5, 1.5};
    const int mults[] = {4, 4};
    return as_node(GDS_create_b_curve(3, 3, 4, v, 2, knots, mults, false, false, false, DS_temporary));
}

struct firing_result {
    int answer;
    recorder r;
};

firing_result fire(node* curve, vector point, vector direction, int callback_answer = 0)
{
    firing_result out{0, {}};
    out.r.answer = callback_answer;
    const REL_crossing_callback callback{record, &out.r};
    const REL_ray ray{point, direction};
    const REL_ray_tolerance tolerance{1e-8, true};
    const int blocks = live_blocks();
    out.answer = REL_est_parm_on_b_curve(&callback, &ray, curve, &tolerance);
    EXPECT_EQ(live_blocks(), blocks) << "work memory back after the firing";
    return out;
}

}  // namespace

TEST_F(Solving, LineFiringFindsEachCrossingWithItsCurveAndLineParameters)
{
    struct crossing_case {
        const char* name;
        vector point;
        vector direction;
        std::vector<double> t;
        std::vector<double> line;
    };
    const crossing_case cases[] = {
        {"along x, three crossings in order", {5, 0, 0}, {1, 0, 0}, {-1, 0, 1}, {-6, -5, -4}},
        {"along z", {0.5, -0.375, 2}, {0, 0, 1}, {0.5}, {-2}},
        {"along a direction of length 2", {0.5, -0.375, 3}, {0, 0, 2}, {0.5}, {-1.5}},
    };
    node* curve = cubic();
    for (const crossing_case& c : cases) {
        SCOPED_TRACE(c.name);
        const firing_result got = fire(curve, c.point, c.direction);
        EXPECT_EQ(got.answer, 0);
        ASSERT_EQ(got.r.findings.size(), c.t.size());
        for (std::size_t i = 0; i < c.t.size(); ++i) {
            EXPECT_EQ(got.r.findings[i].kind, 1);
            EXPECT_NEAR(got.r.findings[i].t[0], c.t[i], 1e-7);
            EXPECT_NEAR(got.r.findings[i].line[0], c.line[i], 1e-7);
        }
    }
}

TEST_F(Solving, LineFiringAtARationalArcAndAtACurveWhoseChordLiesAlongTheLine)
{
    const double h = std::sqrt(0.5);
    const double arc[] = {1, 0, 0, 1, h, h, 0, h, 0, 1, 0, 1};
    const double knots[] = {0, 1};
    const int mults[] = {3, 3};
    node* quarter = as_node(GDS_create_b_curve(4, 2, 3, arc, 2, knots, mults, false, false, true, DS_temporary));
    const firing_result on_arc = fire(quarter, {std::sqrt(3.0) / 2, 0.5, 5}, {0, 0, 1});
    EXPECT_EQ(on_arc.answer, 0);
    ASSERT_EQ(on_arc.r.findings.size(), 1u);
    EXPECT_NEAR(on_arc.r.findings[0].t[0], 0.3410814, 1e-6);
    EXPECT_NEAR(on_arc.r.findings[0].line[0], -5, 1e-7);

    // The chord (2, 0, 0) runs along the line: the plane's axes come from a
    // perpendicular of the line instead.
    const double arch[] = {0, 0, 0, 1, 2, 0, 2, 0, 0};
    node* quadratic = as_node(GDS_create_b_curve(3, 2, 3, arch, 2, knots, mults, false, false, false, DS_temporary));
    const firing_result across = fire(quadratic, {0, 0.75, 0}, {1, 0, 0});
    EXPECT_EQ(across.answer, 0);
    ASSERT_EQ(across.r.findings.size(), 2u);
    EXPECT_NEAR(across.r.findings[0].t[0], 0.25, 1e-7);
    EXPECT_NEAR(across.r.findings[1].t[0], 0.75, 1e-7);
    EXPECT_NEAR(across.r.findings[0].line[0], 0.5, 1e-7);
    EXPECT_NEAR(across.r.findings[1].line[0], 1.5, 1e-7);
}

TEST_F(Solving, LineFiringAnswersWithoutACallForMissesRunsAndUnsearchableData)
{
    node* curve = cubic();
    const double straight[] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    const double knots[] = {0, 1};
    const int mults[] = {3, 3};
    node* on_line = as_node(GDS_create_b_curve(3, 2, 3, straight, 2, knots, mults, false, false, false, DS_temporary));
    const double flat[] = {0, 0, 1, 0, 2, 1};
    node* planar = as_node(GDS_create_b_curve(2, 2, 3, flat, 2, knots, mults, false, false, false, DS_temporary));
    node* line = as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));

    const double arc[] = {1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};
    node* weightless = as_node(GDS_create_b_curve(4, 2, 3, arc, 2, knots, mults, false, false, true, DS_temporary));
    reinterpret_cast<B_CURVE_s*>(weightless)->nurbs->bspline_vertices->vertices[7] = 0.0;
    node* flat_degree = cubic();
    reinterpret_cast<B_CURVE_s*>(flat_degree)->nurbs->degree = 0;

    struct miss_case {
        const char* name;
        node* curve;
        vector point;
        vector direction;
        int answer;
    };
    const miss_case cases[] = {
        {"far from the polygon", curve, {0, 100, 0}, {0, 0, 1}, 2},
        {"a straight curve on the line", on_line, {-3, 0, 0}, {1, 0, 0}, 1},
        {"a LINE node", line, {0, 0, 0}, {0, 0, 1}, 3},
        {"a null curve", nullptr, {0, 0, 0}, {0, 0, 1}, 3},
        {"a zero direction", curve, {0, 0, 0}, {0, 0, 0}, 3},
        {"vertices of two coordinates", planar, {0, 0, 0}, {0, 0, 1}, 3},
        {"a zero weight", weightless, {0.5, 0.5, 1}, {0, 0, 1}, 3},
        {"degree 0", flat_degree, {0, 0, 1}, {0, 0, 1}, 3},
    };
    for (const miss_case& c : cases) {
        SCOPED_TRACE(c.name);
        const firing_result got = fire(c.curve, c.point, c.direction);
        EXPECT_EQ(got.answer, c.answer);
        EXPECT_TRUE(got.r.findings.empty());
    }
}

TEST_F(Solving, LineFiringOffersEveryCrossingAndPassesOnRejectAndStop)
{
    // A stop in one piece of the search does not hide the crossings of the
    // others: every crossing is still offered, and the answer says stopped.
    node* curve = cubic();
    const firing_result rejected = fire(curve, {5, 0, 0}, {1, 0, 0}, 1);
    EXPECT_EQ(rejected.r.findings.size(), 3u);
    EXPECT_EQ(rejected.answer, 2);
    const firing_result stopped = fire(curve, {5, 0, 0}, {1, 0, 0}, 7);
    EXPECT_EQ(stopped.r.findings.size(), 3u);
    EXPECT_EQ(stopped.answer, 3);
}

TEST_F(Solving, ASweptSplineTakesItsParametersFromTheLineAlongTheSweep)
{
    node* swept = as_node(GDS_create_swept_surf(cubic(), {0, 0, 2}, '+', DS_temporary));
    svec s{swept, {0.5, -0.375, 3}, NULL_DOUBLE, NULL_DOUBLE};
    report_capture reports;
    EXPECT_EQ(QSU_parameterise_svec(&s), 0);
    EXPECT_TRUE(reports.all().empty()) << "no report: the line finds the point";
    EXPECT_NEAR(s.u, 0.5, 1e-7);
    EXPECT_NEAR(s.v, 1.5, 1e-7);
}

namespace {

// The ellipse of semi-axes 2 (x) and 1 (y) about the origin in z = 0,
// anticlockwise from (2, 0, 0): four rational quadratic arcs in one closed,
// non-periodic B-curve over [0, 1] (inner knots double), as a conic is
// written exactly.
node* ellipse()
{
    const double h = std::sqrt(0.5);
    const double corner[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    double v[9 * 4];
    for (int i = 0; i < 9; ++i) {
        const double w = i % 2 == 1 ? h : 1.0;
        v[4 * i] = w * 2 * corner[i][0];
        v[4 * i + 1] = w * corner[i][1];
        v[4 * i + 2] = 0;
        v[4 * i + 3] = w;
    }
    const double knots[] = {0, 0.25, 0.5, 0.75, 1};
    const int mults[] = {3, 2, 2, 2, 3};
    return as_node(GDS_create_b_curve(4, 2, 9, v, 5, knots, mults, false, true, true, DS_temporary));
}

}  // namespace

// A line across the plane of a closed section meets it once, wherever it
// crosses: at the seam (where the curve's two ends meet), at an inner knot
// between two arcs, or inside an arc. The seam is one crossing of the curve,
// not one at each end.
TEST_F(Solving, LineFiringAtAClosedRationalSectionFindsEachCrossingOnce)
{
    struct seam_case {
        const char* name;
        vector point;
        std::vector<double> t;  // the parameters that name the crossing
    };
    const double angle = 1.0;  // inside the first arc
    const seam_case cases[] = {
        {"at the seam", {2, 0, 0.5}, {0, 1}},
        {"at the knot between the first two arcs", {0, 1, 0.5}, {0.25}},
        {"at the knot opposite the seam", {-2, 0, 0.5}, {0.5}},
        {"inside the first arc", {2 * std::cos(angle), std::sin(angle), 0.5}, {}},
    };
    node* curve = ellipse();
    for (const seam_case& c : cases) {
        SCOPED_TRACE(c.name);
        const firing_result got = fire(curve, c.point, {0, 0, 1});
        EXPECT_EQ(got.answer, 0);
        ASSERT_EQ(got.r.findings.size(), 1u);
        EXPECT_EQ(got.r.findings[0].kind, 1);
        EXPECT_NEAR(got.r.findings[0].line[0], -0.5, 1e-7);
        cvec at{};
        ASSERT_EQ(QCU_cvec_at_parm(&at, nullptr, 0, got.r.findings[0].t[0], curve), 0);
        EXPECT_NEAR(at.pvec.x, c.point.x, 1e-7);
        EXPECT_NEAR(at.pvec.y, c.point.y, 1e-7);
        if (!c.t.empty()) {
            bool named = false;
            for (double t : c.t) named = named || std::fabs(got.r.findings[0].t[0] - t) < 1e-7;
            EXPECT_TRUE(named) << "crossing at " << got.r.findings[0].t[0];
        }
    }
}

// The elliptic prism's side: every point of the swept ellipse, the seam
// and the knots included, takes its parameters from the line along the
// sweep with no report at all.
TEST_F(Solving, ASweptClosedSectionIsParameterisedByTheLineEverywhere)
{
    node* curve = ellipse();
    node* swept = as_node(GDS_create_swept_surf(curve, {0, 0, 3}, '+', DS_temporary));
    for (int k = 0; k <= 16; ++k) {
        const double u = k / 16.0;
        SCOPED_TRACE("u " + std::to_string(u));
        cvec on{};
        ASSERT_EQ(QCU_cvec_at_parm(&on, nullptr, 0, u, curve), 0);
        svec s{swept, on.pvec + vector{0, 0, 1.5}, NULL_DOUBLE, NULL_DOUBLE};
        report_capture reports;
        EXPECT_EQ(QSU_parameterise_svec(&s), 0);
        EXPECT_TRUE(reports.all().empty()) << "no report: the line finds the point";
        EXPECT_NEAR(s.v, 0.5, 1e-7);
        const bool seam = k == 0 || k == 16;
        if (seam) {
            EXPECT_TRUE(std::fabs(s.u) < 1e-7 || std::fabs(s.u - 1) < 1e-7) << s.u;
        } else {
            EXPECT_NEAR(s.u, u, 1e-7);
        }
    }
}
