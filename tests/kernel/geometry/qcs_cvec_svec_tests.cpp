// Points between curves and surfaces: SP-curve points on their surface,
// PE parameter and offset lines (with damaged data), and the way back
// from a surface point to a curve point.
#include "tests/kernel/geometry/eval_fixture.h"
#include "kernel/geometry/qcs.h"

namespace {

constexpr vector ex{1, 0, 0}, ez{0, 0, 1};

// The creators return typed pointers while curves and surfaces are passed around as node*. The
// cast checks nothing, so the argument has to be a node already.
node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// A straight 2-D B-curve from (u0, v0) to (u1, v1) over t in [0, 1].
B_CURVE_s* uv_line(double u0, double v0, double u1, double v1)
{
    // Two poles of dimension 2 and degree 1 need 2 + 1 + 1 = 4 knots, which the multiplicities 2
    // and 2 supply; a change to one count has to be matched in the others.
    const double vertices[] = {u0, v0, u1, v1};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    return GDS_create_b_curve(2, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary);
}

// An internal PE offset line on `surface`: u constant r0 (int 0) or v
// constant (int 1), the running parameter r1 + (r2 - r1) t; `reals` of
// them stored.
PE_CURVE_s* offset_line(node* surface, int direction_flag, const double* r, int reals)
{
    // The count passed on is `reals`, not the length of r. Callers hand over three numbers and
    // pass 1 or 2 to get a record that ends early.
    INT_PE_DATA_s* data = GDS_create_int_pe_data(4, reals, r, 1, &direction_flag, DS_temporary);
    node* geometry[1] = {surface};
    return GDS_create_pe_curve(as_node(data), 'I', nullptr, nullptr, 1, geometry, '+', DS_temporary);
}

}  // namespace

TEST_F(Evaluation, SpCurvePointOnItsAnalyticSurfaceKeepsNullParameters)
{
    CYLINDER_s* cylinder = GDS_create_cylinder({0, 0, 0}, ez, 1.0, '+', DS_temporary, ex);
    SP_CURVE_s* sp = GDS_create_sp_curve(uv_line(0.5, 0, 0.5, 1), as_node(cylinder), DS_temporary);
    // The point lies on the unit cylinder at angle 0.5 and height 0.3, but its null t leaves the
    // parameter-space curve nowhere to be evaluated, so u and v are expected to stay null while
    // the call still answers 0.
    cvec point{as_node(sp), {std::cos(0.5), std::sin(0.5), 0.3}, NULL_DOUBLE};
    svec out{};
    ASSERT_EQ(QCS_svec_from_cvec(&out, as_node(cylinder), &point), 0);
    EXPECT_EQ(out.surface, as_node(cylinder));
    EXPECT_EQ(out.pvec, point.pvec);
    EXPECT_EQ(out.u, NULL_DOUBLE);
    EXPECT_EQ(out.v, NULL_DOUBLE);
    EXPECT_EQ(point.t, NULL_DOUBLE);
}

TEST_F(Evaluation, SpCurvePointTakesItsBCurveParametersInsideThePeriod)
{
    CYLINDER_s* cylinder = GDS_create_cylinder({0, 0, 0}, ez, 1.0, '+', DS_temporary, ex);
    // The parameter-space curve runs from u = 2 pi + 0.5 to 2 pi + 1.5.
    SP_CURVE_s* sp = GDS_create_sp_curve(uv_line(two_pi + 0.5, 0, two_pi + 1.5, 1), as_node(cylinder), DS_temporary);
    // At t = 0.5 the uv line gives u = 2 pi + 1.0 and v = 0.5. The point sits at angle 1.0, so one
    // period has to come off u before it matches.
    cvec point{as_node(sp), {std::cos(1.0), std::sin(1.0), 0.5}, 0.5};
    svec out{};
    // The call runs inside a lambda that may be left early by a raised failure; -1 then remains,
    // which cannot be mistaken for the success code 0.
    int result = -1;
    const std::string raised = raised_by([&] { result = QCS_svec_from_cvec(&out, as_node(cylinder), &point); });
    ASSERT_FALSE(raised == "QCU_sp_curve_uv_at_parm") << "SP-curve parameters failed: QCU_sp_curve_uv_at_parm raised a failure";
    ASSERT_TRUE(raised.empty()) << raised;
    ASSERT_EQ(result, 0);
    EXPECT_NEAR(out.u, 1.0, 1e-12);
    EXPECT_NEAR(out.v, 0.5, 1e-12);
}

TEST_F(Evaluation, PeOffsetLineGivesItsParametersBothWays)
{
    PLANE_s* plane = GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex);
    OFFSET_SURF_s* offset = GDS_create_offset_surf(as_node(plane), 0.25, '+', DS_temporary);
    node* s = as_node(offset);
    // With 0.7 held, t = 0.25 runs to 1.0 + (3.0 - 1.0) * 0.25 = 1.5, and going back 2.0 gives
    // (2.0 - 1.0) / 2.0 = 0.5. These values are exact in binary, which is why exact comparison
    // works below.
    const double r[] = {0.7, 1.0, 3.0};
    // Both ends of the running range are 2.0, so the way back would divide by zero; a null t is
    // expected instead.
    const double flat[] = {0.7, 2.0, 2.0};

    struct {
        const char* name;
        PE_CURVE_s* line;
        double t;
        double u, v;  // expected svec parameters
    } forward[] = {
        {"u held", offset_line(s, 0, r, 3), 0.25, 0.7, 1.5},
        {"v held", offset_line(s, 1, r, 3), 0.25, 1.5, 0.7},
        {"short real array goes to the general step", offset_line(s, 0, r, 2), 0.25, NULL_DOUBLE, NULL_DOUBLE},
    };
    for (const auto& c : forward) {
        // Each row uses the same position, so the differing u and v follow from t and the stored
        // reals, not from the point.
        cvec point{as_node(c.line), {1, 2, 0.25}, c.t};
        svec out{};
        ASSERT_EQ(QCS_svec_from_cvec(&out, s, &point), 0) << c.name;
        EXPECT_EQ(out.surface, s) << c.name;
        EXPECT_EQ(out.u, c.u) << c.name;
        EXPECT_EQ(out.v, c.v) << c.name;
    }

    struct {
        const char* name;
        PE_CURVE_s* line;
        double u, v;
        double t;
    } back[] = {
        {"u held", offset_line(s, 0, r, 3), 0.7, 2.0, 0.5},
        {"v held", offset_line(s, 1, r, 3), 1.5, 0.7, 0.25},
        {"running parameter that does not run", offset_line(s, 0, flat, 3), 0.7, 2.0, NULL_DOUBLE},
        {"short real array", offset_line(s, 0, r, 1), 0.7, 2.0, NULL_DOUBLE},
    };
    for (const auto& c : back) {
        svec point{s, {1, 2, 0.25}, c.u, c.v};
        cvec out{};
        // Damaged data is not a failure here: the rows that expect a null t still require code 0,
        // with curve and point filled in.
        ASSERT_EQ(QCS_cvec_from_svec(&out, as_node(c.line), &point), 0) << c.name;
        EXPECT_EQ(out.curve, as_node(c.line)) << c.name;
        EXPECT_EQ(out.pvec, point.pvec) << c.name;
        EXPECT_EQ(out.t, c.t) << c.name;
    }
}

TEST_F(Evaluation, CvecFromSvecOnAPlainCurveHasANullParameter)
{
    PLANE_s* plane = GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex);
    LINE_s* line = GDS_create_line({0, 0, 0}, ex, DS_temporary);
    // The point is 3 along the line from its origin, yet t is expected null: the conversion does
    // not invert the curve to find a parameter.
    svec point{as_node(plane), {3, 0, 0}, 3, 0};
    cvec out{};
    ASSERT_EQ(QCS_cvec_from_svec(&out, as_node(line), &point), 0);
    EXPECT_EQ(out.curve, as_node(line));
    EXPECT_EQ(out.t, NULL_DOUBLE);
}

TEST_F(Evaluation, HvecChordDeviation)
{
    hvec a{{0, 0, 0}, {0, 0}, {0, 0}, {1, 0, 0}, 0};
    hvec b{{2, 0, 0}, {0, 0}, {0, 0}, {1, 0, 0}, 1};
    EXPECT_EQ(QCU_hvec_chord_deviation(&a, &b), 0.0) << "on one line with tangents along it";
    b.pvec = {2, 0.3, 0};
    EXPECT_NEAR(QCU_hvec_chord_deviation(&a, &b), 0.3, 1e-15) << "parallel tangents offset across the chord";
    // The tangent has length 5, so the answer 2.0 requires a distance that does not scale with it.
    // b is just 0.3 from a's line, so the larger of the two distances counts.
    b.tangent = {0, 5, 0};  // a's point is 2 from the line through b along y
    EXPECT_NEAR(QCU_hvec_chord_deviation(&a, &b), 2.0, 1e-15);
}

TEST_F(Evaluation, IntersectionPointOnAChartHvecIsReadOffIt)
{
    PLANE_s* floor = GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex);
    // Floor normal cross wall normal is (0, 0, 1) x (0, -1, 0) = (1, 0, 0), which agrees with the
    // tangents stored in the hvecs.
    PLANE_s* wall = GDS_create_plane({0, 0, 0}, {0, -1, 0}, DS_temporary, ex);
    // The middle pairs hold u and then v, one slot per surface: x = 2 has u = 2 and v = 0 on both
    // planes.
    hvec ends[2] = {{{0, 0, 0}, {0, 0}, {0, 0}, {1, 0, 0}, 0}, {{2, 0, 0}, {2, 2}, {0, 0}, {1, 0, 0}, 2}};
    INTERSECTION_s* curve =
        GDS_create_intersection(as_node(floor), as_node(wall), 'C', &ends[0], 'C', &ends[1], DS_temporary);
    const double errors[2] = {0, 0};
    CHART_s* chart = GDS_create_chart(3, 0, 0, errors, 0, 1, DS_temporary);
    // The chart is filled in place before it is attached to the curve. Neighbouring points are one
    // unit apart and so are their parameters 0, 1 and 2.
    hvec* h = GDS_hvecs(chart->hvec);
    h[0] = ends[0];
    h[1] = {{1, 0, 0}, {1, 1}, {0, 0}, {1, 0, 0}, 1};
    h[2] = ends[1];
    curve->chart = chart;

    vector point{}, d[2];
    int status = -1;
    double parameter = 0;
    const std::string raised = raised_by([&] {
        QCU_deparm_intersection(&point, &status, d, &parameter, 1, 1.0, curve, nullptr, nullptr);
    });
    // rfind with position 0 is a prefix test, so a failure raised in a QCU_ routine gets its own
    // message and the next assertion catches the others.
    ASSERT_FALSE(!raised.empty() && raised.rfind("QCU_", 0) == 0) << "chart services failed in " << raised;
    ASSERT_TRUE(raised.empty()) << raised;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(point, (vector{1, 0, 0}));
    EXPECT_EQ(parameter, 1.0);
    EXPECT_LT(gap(d[1], vector{1, 0, 0}), 1e-14) << "tangent scaled to unit chord per unit parameter";
}
