// Whether bounded curves run along lines of constant u or v: the tests by
// surface type (cone generators to the apex, sphere meridians, plane lines,
// circles on planes and cylinders, B-surface borders) and the border
// B-curve that only the parameter extremes recognise.
#include "tests/kernel/geometry/face_fixture.h"
#include "tests/kernel/geometry/intersection_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include "kernel/geometry/qcs.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <functional>

namespace {

class IsoparameterLines : public FaceFixture {
protected:
    struct expected {
        bool line;
        int u_or_v = 2;
        double value = 0;
        interval span{0, 0};
        int sense = 2;
        int degenerate_ends = 4;
    };

    struct piece {
        node* surface;
        node* curve;
        double t0, t1;
    };

    struct row {
        const char* name;
        std::function<piece()> make;
        expected want;
    };

    // Runs the enquiry with every optional field asked for.
    void check(const row& r)
    {
        SCOPED_TRACE(r.name);
        const piece p = r.make();
        cvec start{}, end{};
        ASSERT_LE(QCU_cvec_at_parm(&start, nullptr, 0, p.t0, p.curve), 2);
        ASSERT_LE(QCU_cvec_at_parm(&end, nullptr, 0, p.t1, p.curve), 2);
        QCS_isoparm record{};
        const QCS_isoparm_query query{&start, &end, p.surface, 1, 1, 1};
        bool found = false;
        const std::string raised = raised_by([&] { found = QCS_bcurve_isoparameter(&record, &query); });
        ASSERT_FALSE(!raised.empty() && raised.find("class") == std::string::npos) << "the call failed in " << raised;
        ASSERT_EQ(raised, "");
        ASSERT_EQ(found, r.want.line);
        EXPECT_EQ(RES_linear(), RES_default_linear) << "the thread's resolution is given back";
        if (!r.want.line) return;
        EXPECT_EQ(record.u_or_v, r.want.u_or_v);
        EXPECT_NEAR(record.value, r.want.value, 1e-9);
        EXPECT_NEAR(record.span.low, r.want.span.low, 1e-9);
        EXPECT_NEAR(record.span.high, r.want.span.high, 1e-9);
        if (r.want.sense != 2) {
            EXPECT_EQ(record.sense, r.want.sense);
        }
        if (r.want.degenerate_ends != 4) {
            EXPECT_EQ(record.degenerate_ends, r.want.degenerate_ends);
        }
    }
};

TEST_F(IsoparameterLines, TableOfCurvesOnSurfaces)
{
    const double h = std::sqrt(0.5);
    auto cone = [&] { return as_node(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1.0, h, h, '+', DS_temporary, {1, 0, 0})); };
    auto sphere = [&] { return as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, {0, 0, 1}, {1, 0, 0})); };
    auto plane = [&] { return as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0})); };
    auto cylinder = [&] {
        return as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
    };
    const double s2 = std::sqrt(2.0);
    // Meridian circles in the xz plane: normal -y runs x -> +z, normal +y
    // runs x -> -z.
    const std::vector<row> rows = {
        {"cone generator ending at the apex",
         [&] { return piece{cone(), line({1, 0, 0}, {0, 0, -1}), 0, s2}; },
         {true, 0, 0.0, {-1.0, 0.0}, 1}},
        {"sphere meridian from the north pole to the equator",
         [&] { return piece{sphere(), circle({0, 0, 0}, {0, 1, 0}, 1.0, {1, 0, 0}), 1.5 * pi, 2 * pi}; },
         {true, 0, 0.0, {0.0, pi / 2}, 1, 0}},
        {"sphere meridian from pole to pole",
         [&] { return piece{sphere(), circle({0, 0, 0}, {0, 1, 0}, 1.0, {1, 0, 0}), 1.5 * pi, 2.5 * pi}; },
         {true, 0, 0.0, {-pi / 2, pi / 2}, 1, 2}},
        {"sphere meridian through a pole",
         [&] { return piece{sphere(), circle({0, 0, 0}, {0, -1, 0}, 1.0, {1, 0, 0}), 0.0, pi}; },
         {false}},
        {"plane line at 45 degrees", [&] { return piece{plane(), line({0, 0, 0}, {1, 1, 0}), 0, s2}; }, {false}},
        {"plane line along minus x_axis",
         [&] { return piece{plane(), line({2, 1, 0}, {0, 1, 0}), 0, 2}; },
         {true, 1, 1.0, {0.0, 2.0}, 1, 3}},
        {"full circle on a plane",
         [&] { return piece{plane(), circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0}), 0, 2 * pi}; },
         {false}},
        {"full circle on a cylinder",
         [&] { return piece{cylinder(), circle({0, 0, 2}, {0, 0, 1}, 1.0, {1, 0, 0}), 0, 2 * pi}; },
         {true, 1, 2.0, {0.0, 2 * pi}, 0}},
    };
    for (const row& r : rows) check(r);
}

// An intersection curve that comes without a chart is charted before the
// surface tests look at it, closed or open, on either of its surfaces.
TEST_F(IntersectionCurves, IsoparameterTestChartsTheCurveFirst)
{
    struct row {
        const char* name;
        std::vector<double> angles;
        bool on_cylinder;
    };
    const row rows[] = {
        {"quarter arc on the cylinder", {0.0, 0.5, 1.0, 1.5}, true},
        {"quarter arc on the plane", {0.0, 0.5, 1.0, 1.5}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        INTERSECTION_s* c = curve(r.angles);
        c->chart = nullptr;
        const hvec first = at_angle(r.angles.front()), last = at_angle(r.angles.back());
        cvec start{}, end{};
        QCU_set_cvec(&start, reinterpret_cast<node*>(c), first.pvec, NULL_DOUBLE);
        QCU_set_cvec(&end, reinterpret_cast<node*>(c), last.pvec, NULL_DOUBLE);
        QCS_isoparm record{};
        const QCS_isoparm_query query{&start, &end, r.on_cylinder ? cylinder : plane, 0, 0, 0};
        const bool raised = ERR_protect(
            [&] {
                QCS__test_isoparameter(&record, &query);
                return false;
            },
            [](const ERR_record&) { return true; });
        ASSERT_FALSE(raised);
        EXPECT_NE(c->chart, nullptr);
        EXPECT_EQ(RES_linear(), RES_default_linear);
    }
}

TEST_F(IsoparameterLines, AxisInTheCurvesPlaneOnlyUnderTheSessionResolution)
{
    // A half circle in the xz plane lies in a plane holding the z axis;
    // when the session resolution cannot be put in force the answer is no.
    node* arc = circle({0, 0, 0}, {0, 1, 0}, 1.0, {1, 0, 0});
    cvec start{}, end{};
    ASSERT_LE(QCU_cvec_at_parm(&start, nullptr, 0, 0.0, arc), 2);
    ASSERT_LE(QCU_cvec_at_parm(&end, nullptr, 0, pi, arc), 2);
    const vector normal{0, 1, 0};
    EXPECT_TRUE(QCS__axis_in_bc_plane({0, 0, 0}, {0, 0, 1}, &start, &end, normal));
    const double session = RES_session_linear();
    RES_set_session_precision(0.0);
    const bool refused = QCS__axis_in_bc_plane({0, 0, 0}, {0, 0, 1}, &start, &end, normal);
    RES_set_session_precision(session);
    EXPECT_FALSE(refused);
    EXPECT_EQ(RES_linear(), RES_default_linear);
}

// The cross-sections of a rolling-ball blend of radius 0.005 rounding the
// edge of two planes (its centre line along x at y = 0.055, z = 0.035;
// first side, v = 0, the plane z = 0.04): quarter circles at right angles
// to the spine are lines of constant u, whichever way they run.
TEST_F(IsoparameterLines, CrossSectionsOfABlendAreLinesOfConstantU)
{
    auto blend = [&] {
        node* top = as_node(GDS_create_plane({0, 0, 0.04}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
        node* back = as_node(GDS_create_plane({0, 0.06, 0}, {0, 1, 0}, DS_temporary, {1, 0, 0}));
        node* spine = line({0, 0.055, 0.035}, {0.1, 0.055, 0.035});
        return as_node(GDS_create_blended_edge({back, -0.005, 1, 'R'}, {top, -0.005, 1, 'R'}, spine, '_', nullptr,
                                               nullptr, '+', DS_temporary));
    };
    const std::vector<row> rows = {
        {"from the first side to the second",
         [&] { return piece{blend(), circle({0.1, 0.055, 0.035}, {-1, 0, 0}, 0.005, {0, 0, 1}), 0, pi / 2}; },
         {true, 0, 0.1, {0.0, 1.0}, 0, 3}},
        {"from the second side to the first",
         [&] { return piece{blend(), circle({0.02, 0.055, 0.035}, {1, 0, 0}, 0.005, {0, 1, 0}), 0, pi / 2}; },
         {true, 0, 0.02, {0.0, 1.0}, 1, 3}},
    };
    for (const row& r : rows) check(r);
}

// The same blend limited to the spine's piece from x = 0 to 0.1: its contact
// lines with the two planes, straight lines along x, are the lines v = 0 and
// v = 1 (found through the parameter extremes). Both u ends of a limited
// blend are classed degenerate, but only an end whose section shrinks to a
// point may cost a point there its v: taken so, a contact line starting at a
// limit came out as the line v = 0.5, in the middle of the blend.
TEST_F(IsoparameterLines, ContactLinesOfALimitedBlendAreItsSides)
{
    auto blend = [&] {
        node* top = as_node(GDS_create_plane({0, 0, 0.04}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
        node* back = as_node(GDS_create_plane({0, 0.06, 0}, {0, 1, 0}, DS_temporary, {1, 0, 0}));
        node* spine = line({0, 0.055, 0.035}, {0.1, 0.055, 0.035});
        const hvec limits[2] = {GDS_bare_hvec({0, 0.055, 0.035}), GDS_bare_hvec({0.1, 0.055, 0.035})};
        return as_node(GDS_create_blended_edge({back, -0.005, 1, 'R'}, {top, -0.005, 1, 'R'}, spine, 'L', &limits[0],
                                               &limits[1], '+', DS_temporary));
    };
    const std::vector<row> rows = {
        {"on the top plane, whole length",
         [&] { return piece{blend(), line({0, 0.055, 0.04}, {0.1, 0.055, 0.04}), 0, 0.1}; },
         {true, 1, 0.0, {0.0, 0.1}, 0}},
        {"on the back plane, whole length",
         [&] { return piece{blend(), line({0, 0.06, 0.035}, {0.1, 0.06, 0.035}), 0, 0.1}; },
         {true, 1, 1.0, {0.0, 0.1}, 0}},
        {"on the back plane, from the far limit backwards",
         [&] { return piece{blend(), line({0.1, 0.06, 0.035}, {0.02, 0.06, 0.035}), 0, 0.08}; },
         {true, 1, 1.0, {0.02, 0.1}, 1}},
    };
    for (const row& r : rows) check(r);
}

// The high-u border row of a biquadratic sheet as a B-curve of the same
// data: recognised from the control net, with the whole v range as span.
TEST_F(IsoparameterLines, BorderBCurveOfTheControlNet)
{
    const row r{"high-u border",
                [&] {
                    node* sheet = as_node(surface_shapes::folded(false));
                    const double vertices[] = {2, 0, 0, 2, 0.5, 0, 2, 1, 0};
                    const double knots[] = {0, 1};
                    const int mults[] = {3, 3};
                    node* border = as_node(
                        GDS_create_b_curve(3, 2, 3, vertices, 2, knots, mults, false, false, false, DS_temporary));
                    return piece{sheet, border, 0, 1};
                },
                {true, 0, 2.0, {0.0, 1.0}, 0, 3}};
    check(r);
}

// A straight B-curve of other data along the low-u border: the control net
// test cannot decide, the extremes find the line with its exact span.
TEST_F(IsoparameterLines, BorderFoundThroughTheExtremes)
{
    const row r{"low-u border as a line",
                [&] {
                    node* sheet = as_node(surface_shapes::folded(false));
                    const double vertices[] = {0, 0.25, 0, 0, 0.75, 0};
                    const double knots[] = {0, 1};
                    const int mults[] = {2, 2};
                    node* border = as_node(
                        GDS_create_b_curve(3, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary));
                    return piece{sheet, border, 0, 1};
                },
                {true, 0, 0.0, {0.25, 0.75}, 0}};
    check(r);
}

// A blend between a floor and a ceiling facing it: the contacts are opposite
// and the surface gives its point but no derivatives (status 3). The line
// along the spine beside it runs along u at v = 1/2, but without the u
// derivative its sense cannot be had: the completion fails and leaves the
// sense unset, rather than read a derivative that was never written.
TEST_F(IsoparameterLines, SenseNeedsTheRunningDerivative)
{
    const double r = 0.5;
    node* floor = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    node* ceiling = as_node(GDS_create_plane({0, 0, 2 * r}, {0, 0, -1}, DS_temporary, {1, 0, 0}));
    node* spine = line({0, 0, r}, {0, 1, r});
    node* blend = as_node(GDS_create_blended_edge({floor, r, 0.0, 'R'}, {ceiling, r, 0.0, 'R'}, spine, '_', nullptr,
                                                  nullptr, '+', DS_temporary));
    vector d[4]{};
    svec probe{};
    ASSERT_EQ(QSU_svec_at_parms(&probe, d, 1, 0, 0.25, 0.5, blend, false, false), 3);
    node* beside = line({r, 0.25, r}, {r, 0.75, r});
    cvec start{}, end{};
    ASSERT_LE(QCU_cvec_at_parm(&start, nullptr, 0, 0.0, beside), 2);
    ASSERT_LE(QCU_cvec_at_parm(&end, nullptr, 0, 0.5, beside), 2);
    QCS_isoparm record{};
    record.u_or_v = 1;
    const QCS_isoparm_query query{&start, &end, blend, 0, 0, 1};
    EXPECT_FALSE(QCS__isoparameter_results(&record, &query, false));
    EXPECT_EQ(record.sense, 2);
}

}  // namespace
