// Evaluators of lines, conics and B-curves: derivatives, the linear
// continuation beyond open ends, the periodic wrap, the choice of span at a
// knot and the conversion of homogeneous derivatives.
#include "kernel/geometry/qcu.h"
#include "kernel/maths/bge.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <vector>

namespace {

constexpr double pi = 3.141592653589793;

void expect_near(vector a, vector b, double tol, const char* what = "")
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

class CurveEvaluators : public GeometryEnquiry {
protected:
    node* b_curve(int degree, int dim, const std::vector<double>& knots, const std::vector<int>& mults,
                  const std::vector<double>& vertices, bool periodic = false)
    {
        NURBS_CURVE_s* c = BGE_create_nurbs_curve(static_cast<int>(vertices.size()), static_cast<int>(knots.size()));
        c->degree = static_cast<std::int16_t>(degree);
        c->vertex_dim = static_cast<std::int16_t>(dim);
        c->n_vertices = static_cast<std::int16_t>(vertices.size() / dim);
        c->n_knots = static_cast<std::int16_t>(knots.size());
        c->rational = dim == 4;
        c->periodic = periodic;
        for (std::size_t i = 0; i < knots.size(); ++i) {
            c->knots->knots[i] = knots[i];
            c->knot_mult->mult[i] = static_cast<BGE_mult>(mults[i]);
        }
        for (std::size_t i = 0; i < vertices.size(); ++i) c->bspline_vertices->vertices[i] = vertices[i];
        c->knot_type = static_cast<unsigned char>(
            BGE_classify_knots(degree, c->n_knots, c->knots->knots, c->knot_mult->mult));
        auto* curve = make<B_CURVE_s>(B_CURVE_nt);
        curve->nurbs = c;
        return reinterpret_cast<node*>(curve);
    }

    // An open cubic over [0, 2] with an interior knot at 1.
    node* cubic()
    {
        return b_curve(3, 3, {0, 1, 2}, {4, 1, 4}, {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 2, 1, 5, 0, 2});
    }

    // The plane z = 1, normal z, x axis x.
    PLANE_s* plane_z1(char sense)
    {
        auto* plane = make<PLANE_s>(PLANE_nt);
        plane->pvec = {0, 0, 1};
        plane->normal = {0, 0, 1};
        plane->x_axis = {1, 0, 0};
        plane->sense = sense;
        return plane;
    }

    // An SP-curve on the surface whose B-curve runs straight in (u, v) from
    // (0, 0) to (1, 2) over [0, 1].
    SP_CURVE_s* sp_line(node* surface)
    {
        auto* sp = make<SP_CURVE_s>(SP_CURVE_nt);
        sp->surface = surface;
        sp->b_curve = reinterpret_cast<B_CURVE_s*>(b_curve(1, 3, {0, 1}, {2, 2}, {0, 0, 0, 1, 2, 0}));
        return sp;
    }
};

TEST_F(CurveEvaluators, LineAndConicDerivatives)
{
    auto* line = make<LINE_s>(LINE_nt);
    line->pvec = {1, 2, 3};
    line->direction = {0, 0.6, 0.8};
    vector d[4];
    int status = -1;
    const vector p = QCU__deparm_line(d, 3, 2.0, reinterpret_cast<node*>(line), &status);
    EXPECT_EQ(status, 0);
    expect_near(p, {1, 3.2, 4.6}, 1e-15);
    EXPECT_EQ(d[0], p);
    EXPECT_EQ(d[1], line->direction);
    EXPECT_EQ(d[2], (vector{0, 0, 0}));
    EXPECT_EQ(d[3], (vector{0, 0, 0}));

    // Conic derivatives against central differences of the order below.
    auto* circle = make<CIRCLE_s>(CIRCLE_nt);
    circle->centre = {1, 0, 0};
    circle->normal = {0, 0, 1};
    circle->x_axis = {0, 1, 0};
    circle->radius = 2;
    auto* ellipse = make<ELLIPSE_s>(ELLIPSE_nt);
    ellipse->centre = {0, 1, 0};
    ellipse->normal = {1, 0, 0};
    ellipse->x_axis = {0, 0, 1};
    ellipse->major_radius = 3;
    ellipse->minor_radius = 1;
    using evaluator = vector (*)(vector*, int, double, node*, int*);
    const std::pair<evaluator, node*> conics[] = {{QCU__deparm_circle, reinterpret_cast<node*>(circle)},
                                                  {QCU__deparm_ellipse, reinterpret_cast<node*>(ellipse)}};
    for (const auto& [eval, curve] : conics)
        for (double t : {0.0, 1.0, 4.0}) {
            vector at[5], plus[5], minus[5];
            const double h = 1e-6;
            eval(at, 4, t, curve, &status);
            EXPECT_EQ(status, 0);
            eval(plus, 4, t + h, curve, &status);
            eval(minus, 4, t - h, curve, &status);
            for (int k = 1; k <= 4; ++k) expect_near(at[k], (1 / (2 * h)) * (plus[k - 1] - minus[k - 1]), 1e-8);
            expect_near(at[3], -at[1], 1e-15, "third derivative is the negated first");
        }
}

TEST_F(CurveEvaluators, OpenBCurveContinuesAlongItsEndTangents)
{
    node* curve = cubic();
    vector end[3], beyond[3], before[3], start[2];
    double t_out = 0;
    int status = -1;
    QCU__deparm_nurb(end, 2, 2.0, curve, &t_out, false, &status);
    ASSERT_EQ(status, 0);
    const vector p = QCU__deparm_nurb(beyond, 2, 2.5, curve, &t_out, true, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(t_out, 2.5);
    expect_near(p, end[0] + 0.5 * end[1], 1e-14);
    EXPECT_EQ(beyond[0], p);
    expect_near(beyond[1], end[1], 1e-14);
    EXPECT_EQ(beyond[2], (vector{0, 0, 0}));

    // At the end itself with the hand set: an extrapolation by 0, the same
    // point as the last span gives.
    vector at_end[2];
    QCU__deparm_nurb(at_end, 1, 2.0, curve, &t_out, true, &status);
    EXPECT_EQ(status, 0);
    expect_near(at_end[0], end[0], 1e-14);

    QCU__deparm_nurb(start, 1, 0.0, curve, &t_out, true, &status);
    QCU__deparm_nurb(before, 2, -0.25, curve, &t_out, true, &status);
    EXPECT_EQ(status, 0);
    expect_near(before[0], start[0] - 0.25 * start[1], 1e-14);

    // No array: the point alone.
    vector point_only[1];
    QCU__deparm_nurb(point_only, 0, 1.5, curve, &t_out, true, &status);
    EXPECT_EQ(QCU__deparm_nurb(nullptr, 3, 1.5, curve, &t_out, true, &status), point_only[0]);
    EXPECT_EQ(status, 0);
}

TEST_F(CurveEvaluators, PeriodicBCurveWrapsWholePeriods)
{
    // Uniform cubic over [3, 7] with its first three vertices repeated.
    const std::vector<double> v = {0, 0, 0, 2, 0, 0, 3, 2, 0, 1, 3, 1, 0, 0, 0, 2, 0, 0, 3, 2, 0};
    node* curve = b_curve(3, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::vector<int>(11, 1), v, true);
    double t_out = 0;
    int status = -1;
    vector base[2], wrapped[2];
    QCU__deparm_nurb(base, 1, 4.5, curve, &t_out, true, &status);
    ASSERT_EQ(status, 0);
    QCU__deparm_nurb(wrapped, 1, 4.5 + 3 * 4, curve, &t_out, true, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(t_out, 4.5, 1e-12);
    expect_near(wrapped[0], base[0], 1e-12);
    expect_near(wrapped[1], base[1], 1e-12);

    QCU__deparm_nurb(wrapped, 0, 3 + 3 * 4, curve, &t_out, true, &status);
    EXPECT_NEAR(t_out, 3, 1e-12) << "hand set: the start";
    QCU__deparm_nurb(wrapped, 0, 3 + 3 * 4, curve, &t_out, false, &status);
    EXPECT_NEAR(t_out, 7, 1e-12) << "hand clear: start + period";
}

TEST_F(CurveEvaluators, MissingNurbsDataFailsAndANullParameterRaises)
{
    auto* curve = make<B_CURVE_s>(B_CURVE_nt);
    vector d[2] = {{9, 9, 9}, {9, 9, 9}};
    double t_out = 0;
    int status = -1;
    QCU__deparm_nurb(d, 1, 0.5, reinterpret_cast<node*>(curve), &t_out, true, &status);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(d[0], (vector{9, 9, 9})) << "array untouched";
    const int error_class = ERR_protect(
        [&] {
            QCU__deparm_nurb(d, 1, NULL_DOUBLE, cubic(), &t_out, true, &status);
            return -1;
        },
        [](const ERR_record& r) { return r.error_class; });
    EXPECT_EQ(error_class, ERR_exception);
}

// A rational quadratic quarter circle: points on the circle, derivatives
// against differences of the points.
TEST_F(CurveEvaluators, RationalBCurveDerivatives)
{
    const double h = std::sqrt(0.5);
    node* arc = b_curve(2, 4, {0, 1}, {3, 3}, {1, 0, 0, 1, h, h, 0, h, 0, 1, 0, 1});
    double t_out;
    int status;
    for (double t : {0.1, 0.5, 0.9}) {
        vector d[3], plus[2], minus[2];
        const double step = 1e-6;
        QCU__deparm_nurb(d, 2, t, arc, &t_out, true, &status);
        ASSERT_EQ(status, 0);
        EXPECT_NEAR(length(d[0]), 1, 1e-14);
        QCU__deparm_nurb(plus, 1, t + step, arc, &t_out, true, &status);
        QCU__deparm_nurb(minus, 1, t - step, arc, &t_out, true, &status);
        expect_near(d[1], (1 / (2 * step)) * (plus[0] - minus[0]), 1e-7);
        expect_near(d[2], (1 / (2 * step)) * (plus[1] - minus[1]), 1e-6);
    }
}

// The homogeneous curve (1 - s^2, 2 s, 0, 1 + s^2) is the unit circle
// ((1 - s^2) / (1 + s^2), 2 s / (1 + s^2)); its Cartesian derivatives up to
// the fifth (past the stack scratch rows) against differences.
TEST_F(CurveEvaluators, RationalDerivativesFollowTheLeibnizRule)
{
    const auto cartesian = [](double s, int n, vector* out) {
        double rows[4 * 6] = {};
        rows[0] = 1 - s * s, rows[1] = 2 * s, rows[3] = 1 + s * s;
        rows[4] = -2 * s, rows[5] = 2, rows[7] = 2 * s;
        rows[8] = -2, rows[11] = 2;
        QCU__rational_derivs(out, rows, n);
    };
    const double s = 0.3, step = 1e-4;
    vector d[6];
    cartesian(s, 5, d);
    EXPECT_NEAR(d[0].x, (1 - s * s) / (1 + s * s), 1e-15);
    EXPECT_NEAR(d[0].y, 2 * s / (1 + s * s), 1e-15);
    for (int k = 1; k <= 5; ++k) {
        vector plus[6], minus[6];
        cartesian(s + step, 5, plus);
        cartesian(s - step, 5, minus);
        expect_near(d[k], (1 / (2 * step)) * (plus[k - 1] - minus[k - 1]), 1e-5 * std::pow(10.0, k - 1));
    }
}

// Span choice at knots of a clamped cubic with a double knot at 2.
TEST_F(CurveEvaluators, FindSpanTakesTheSideTheHandAsks)
{
    const double knots[] = {0, 0, 0, 0, 1, 2, 2, 3, 3, 3, 3};
    struct span_case {
        double t;
        bool on_right;
        int span;
    };
    const span_case cases[] = {
        {0, true, 3},   {0, false, 3},  {0.5, false, 3}, {1, true, 4},  {1, false, 3},
        {2, true, 6},   {2, false, 4},  {2.5, true, 6},  {3, true, 6},  {3, false, 6},
    };
    for (const span_case& c : cases) {
        int first_knot = -1, first_vertex = -1;
        const int h = QCU__find_span(c.t, 4, 0, 3, knots, 11, c.on_right, &first_knot, &first_vertex);
        EXPECT_EQ(h, c.span) << "t " << c.t << " on_right " << c.on_right;
        EXPECT_EQ(first_knot, c.span - 2);
        EXPECT_EQ(first_vertex, c.span - 3);
    }
}

// An SP-curve asked for three derivatives gives the point alone: status 1,
// element 0 written and the others not.
TEST_F(CurveEvaluators, SpCurveDropsDerivativesBeyondTheSecond)
{
    SP_CURVE_s* sp = sp_line(reinterpret_cast<node*>(plane_z1('+')));
    vector d[4] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    double t_out = 0;
    int status = -1;
    vector p;
    ASSERT_FALSE(not_available([&] { p = QCU__deparm_sp_curve(d, 3, 0.5, reinterpret_cast<node*>(sp), &t_out, false, false, &status); }));
    EXPECT_EQ(status, 1);
    expect_near(p, {0.5, 1, 1}, 1e-15);
    EXPECT_EQ(d[0], p);
    EXPECT_EQ(d[1], (vector{7, 7, 7}));
}

// An SP-curve closed on its surface pulls a parameter beyond its B-curve's
// interval into that interval: the one the B-curve keeps, which it works
// out and keeps on first use.
TEST_F(CurveEvaluators, ClosedSpCurvePullsIntoTheBCurvesKeptInterval)
{
    struct row {
        const char* what;
        interval kept;  // null: none kept before the evaluation
        double t;
        double pulled;
    };
    const row rows[] = {
        {"interval worked out and kept", null_interval, 1.5, 0.5},
        {"kept interval used", {0.0, 0.5}, 0.75, 0.25},
    };
    for (const row& r : rows) {
        SP_CURVE_s* sp = sp_line(reinterpret_cast<node*>(plane_z1('+')));
        sp->periodic = 1;  // closed on its surface though its B-curve is open
        if (!interval_is_null(r.kept)) QCU_b_curve_init_data(sp->b_curve)->tint = r.kept;
        vector d[2];
        double t_out = 0;
        int status = -1;
        vector p;
        ASSERT_FALSE(not_available([&] { p = QCU__deparm_sp_curve(d, 1, r.t, reinterpret_cast<node*>(sp), &t_out, true, false, &status); })) << r.what;
        EXPECT_EQ(status, 0) << r.what;
        EXPECT_NEAR(t_out, r.pulled, 1e-12) << r.what;
        expect_near(p, {r.pulled, 2 * r.pulled, 1}, 1e-12, r.what);
        if (sp->b_curve->data == nullptr) {
            ADD_FAILURE() << r.what << ": no interval kept";
            continue;
        }
        const interval kept = interval_is_null(r.kept) ? interval{0.0, 1.0} : r.kept;
        EXPECT_EQ(sp->b_curve->data->tint.low, kept.low) << r.what;
        EXPECT_EQ(sp->b_curve->data->tint.high, kept.high) << r.what;
    }
}

// The fast SP-curve entry nulls the cvec and the derivatives before it
// evaluates, so a failure hands back no curve, point or parameter.
TEST_F(CurveEvaluators, FastSpCurveEntryLeavesAFailureNull)
{
    struct row {
        const char* what;
        bool with_surface;
        bool with_nurbs;
    };
    const row rows[] = {
        {"no surface", false, true},
        {"no B-curve data", true, false},
    };
    for (const row& r : rows) {
        PLANE_s* plane = plane_z1('+');
        SP_CURVE_s* sp = sp_line(r.with_surface ? reinterpret_cast<node*>(plane) : nullptr);
        if (!r.with_nurbs) sp->b_curve->nurbs = nullptr;
        cvec out{reinterpret_cast<node*>(plane), {7, 7, 7}, 7.0};
        vector d[2] = {{7, 7, 7}, {7, 7, 7}};
        int status = -1;
        ASSERT_FALSE(not_available([&] { status = QCU_sp_cvec_at_parm_fast(&out, d, 1, 0.5, sp); })) << r.what;
        EXPECT_EQ(status, 4) << r.what;
        EXPECT_EQ(out.curve, nullptr) << r.what;
        EXPECT_TRUE(vector_is_null(out.pvec)) << r.what;
        EXPECT_EQ(out.t, NULL_DOUBLE) << r.what;
        EXPECT_TRUE(vector_is_null(d[0]) && vector_is_null(d[1])) << r.what;
    }
}

// A parameter-line PE curve runs along v when its first integer is 0, along
// u otherwise; data without integers counts as running along u.
TEST_F(CurveEvaluators, PeParameterLineDirection)
{
    auto* curve = make<PE_CURVE_s>(PE_CURVE_nt);
    EXPECT_EQ(QCU_pe_parm_line_direction(curve), 2);
    auto* data = make<INT_PE_DATA_s>(INT_PE_DATA_nt);
    data->geom_type = 1;
    curve->data = reinterpret_cast<node*>(data);
    EXPECT_EQ(QCU_pe_parm_line_direction(curve), 2);
    data->int_array = make<INT_VALUES_s>(INT_VALUES_nt, 1);
    data->int_array->values[0] = 0;
    EXPECT_EQ(QCU_pe_parm_line_direction(curve), 1);
    data->int_array->values[0] = 1;
    EXPECT_EQ(QCU_pe_parm_line_direction(curve), 2);
}

// An offset curve over a line on the plane z = 1 (normal z, sense '-'):
// the line moved 0.5 along the oriented normal, its tangent unchanged; two
// derivatives give the point alone.
TEST_F(CurveEvaluators, OffsetCurveOnAPlane)
{
    auto* line = make<LINE_s>(LINE_nt);
    line->pvec = {0, 0, 1};
    line->direction = {1, 0, 0};
    PLANE_s* plane = plane_z1('-');
    auto* offset = make<OFFSET_CURVE_s>(OFFSET_CURVE_nt);
    offset->curve = reinterpret_cast<node*>(line);
    offset->surface = reinterpret_cast<node*>(plane);
    offset->offset = 0.5;
    vector d[3];
    int status = -1;
    vector p;
    ASSERT_FALSE(not_available([&] { p = QCU__deparm_offset(&status, d, 1, 2.0, reinterpret_cast<node*>(offset)); }));
    EXPECT_EQ(status, 0);
    expect_near(p, {2, 0, 0.5}, 1e-15);
    expect_near(d[1], {1, 0, 0}, 1e-15);
    QCU__deparm_offset(&status, d, 2, 2.0, reinterpret_cast<node*>(offset));
    EXPECT_EQ(status, 1);
    expect_near(d[0], {2, 0, 0.5}, 1e-15);
}

} // namespace
