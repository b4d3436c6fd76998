// The curve evaluator and parameteriser: what the dispatchers decide before
// a kind evaluates, closed-form parameters of lines and circles, the point
// records, and (once the per-kind evaluators land) periodic pulls and the
// B-curve's hand at its upper end.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

namespace {

const vector X{1, 0, 0}, Z{0, 0, 1};

}  // namespace

TEST_F(Evaluation, CurveEvaluatorRefusals)
{
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    // Neither the point nor the sevens put into d below belong to a unit circle, so a partial
    // write by a refused call cannot pass for the old contents.
    const cvec before{circle, {1, 2, 3}, 0.5};
    cvec c = before;
    vector d[2] = {{7, 7, 7}, {7, 7, 7}};
    {
        // The capture lives for this block alone, so the count of one report belongs to the null
        // parameter call and not to the refusals further down.
        report_capture reports;
        EXPECT_EQ(QCU_cvec_at_parm(&c, d, 1, NULL_DOUBLE, circle), 4);
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].format, "Parameter value t for cvec is null");
        EXPECT_EQ(reports.all()[0].file, "QCU_DEPARAMETERISE");
    }
    EXPECT_EQ(c.pvec, before.pvec);
    EXPECT_EQ(c.t, 0.5);
    // The parameter is a valid number here, so it is the node type that is refused, through the
    // plain entry and the handed one alike.
    for (int type : {PARABOLA_nt, TRIMMED_CURVE_nt}) {
        node* other = DS_alloc_node(type, 0, DS_temporary, nullptr);
        EXPECT_EQ(QCU_cvec_at_parm(&c, d, 1, 0.3, other), 4) << type;
        EXPECT_EQ(QCU_handed_cvec_at_parm(&c, d, 1, 0.3, other, true), 4) << type;
        // The curve field matters as well as the point: storing the new curve before finding that
        // its kind is unsupported would leave a cvec whose curve and point do not belong together.
        EXPECT_EQ(c.curve, circle) << "the cvec is left as it was";
        EXPECT_EQ(d[0], (vector{7, 7, 7})) << "the array is untouched";
    }
    // A null curve is answered with a status, while the B-curve node without data below raises a
    // failure instead. Callers have to be ready for both.
    EXPECT_EQ(QCU_cvec_at_parm(&c, d, 0, 0.3, nullptr), 4);
    node* bare = DS_alloc_node(B_CURVE_nt, 0, DS_temporary, nullptr);
    EXPECT_EQ(raised_by([&] { QCU_cvec_at_parm(&c, d, 0, 0.3, bare); }), "class 8 QCU_cvec_at_parm")
        << "a B-curve without NURBS data unwinds";
}

TEST_F(Evaluation, CircleEvaluationWrapsItsParameter)
{
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, Z, 2.0, DS_temporary, X));
    cvec c{};
    // An array for derivatives up to order n needs n + 1 entries, because entry 0 holds the
    // position and entry 1 the first derivative.
    vector d[2];
    // The status starts at the refusal code, so a call that unwinds before the assignment cannot
    // look like a success.
    int status = 4;
    const std::string stopped = raised_by([&] { status = QCU_cvec_at_parm(&c, d, 1, 7.0, circle); });
    // The evaluator's own failure is singled out first for the sake of the message; the next
    // assertion catches a failure raised anywhere else.
    ASSERT_FALSE(stopped == "QCU__deparm_circle") << "the circle's evaluator failed: QCU__deparm_circle raised a failure";
    ASSERT_EQ(stopped, "");
    ASSERT_EQ(status, 0);
    // The stored parameter is the wrapped one, 7 - 6.2832 = 0.7168, while the position is still
    // that of angle 7.
    EXPECT_NEAR(c.t, 7.0 - two_pi, 1e-15);
    EXPECT_LT(gap(c.pvec, {2 * std::cos(7.0), 2 * std::sin(7.0), 0}), 1e-14);
    EXPECT_EQ(d[0], c.pvec);
}

TEST_F(Evaluation, BCurveIsEvaluatedFromBelowOnlyAtItsUpperEnd)
{
    const double vertices[] = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
    // A multiplicity of 4 at both ends, one more than the degree, clamps the curve to its first
    // and last vertices.
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    node* b = reinterpret_cast<node*>(
        GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary));
    cvec c{};
    vector d[2];
    int status = 4;
    // No span starts at the upper end of the range, so the value and derivative there have to come
    // from the span that ends at 1.
    const std::string stopped = raised_by([&] { status = QCU_cvec_at_parm(&c, d, 1, 1.0, b); });
    ASSERT_FALSE(stopped == "QCU__deparm_nurb") << "the B-curve evaluator failed: QCU__deparm_nurb raised a failure";
    ASSERT_EQ(stopped, "");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(c.t, 1.0);
    EXPECT_LT(gap(c.pvec, {4, 0, 0}), 1e-14);
    // The end derivative of a cubic on [0, 1] is three times the last leg of the control polygon:
    // 3 * ((4, 0) - (3, 2)) = (3, -6).
    EXPECT_LT(gap(d[1], {3, -6, 0}), 1e-12) << "the end tangent of the last span";
}

TEST_F(Evaluation, ClosedFormCurveParameters)
{
    node* circle = reinterpret_cast<node*>(GDS_create_circle({1, 1, 0}, Z, 2.0, DS_temporary, X));
    // Doubles near 6.28 are spaced about 9e-16 apart, so subtracting 1e-17 leaves two_pi itself.
    // Its sine is about -2.4e-16, which puts the point a hair before the start of the circle,
    // where bringing the angle into range can round up to the full 2 pi.
    const double a = two_pi - 1e-17;
    cvec c{circle, {1 + 2 * std::cos(a), 1 + 2 * std::sin(a), 0}, NULL_DOUBLE};
    QCU_parameterise_cvec(&c, 1);
    EXPECT_EQ(c.t, 0.0) << "an angle that reaches 2 pi wraps to 0";
    c = {circle, {1 + 2 * std::cos(2.0), 1 + 2 * std::sin(2.0), 0}, NULL_DOUBLE};
    QCU_parameterise_cvec(&c, 1);
    EXPECT_NEAR(c.t, 2.0, 1e-14);
    // The point still sits at angle 2, so 5 is a mismatch: a parameter that is already set is
    // neither recomputed nor checked against the point.
    c.t = 5.0;
    QCU_parameterise_cvec(&c, 1);
    EXPECT_EQ(c.t, 5.0) << "a set parameter is kept";
    {
        report_capture reports;
        // The point is on the circle's axis, 4 above the centre, where every angle is equally
        // near. The parameter stays null, result 1 is returned and a mild report is made instead
        // of a failure being raised.
        cvec axis{circle, {1, 1, 4}, NULL_DOUBLE};
        EXPECT_EQ(QCU__parameterise_cvec_by_type(&axis, NULL_DOUBLE, 1), 1);
        EXPECT_EQ(axis.t, NULL_DOUBLE);
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].format, "parameter cannot be defined:\n$cvec");
        EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
    }
    node* line = reinterpret_cast<node*>(GDS_create_line({1, 0, 0}, {0, 1, 0}, DS_temporary));
    cvec on_line{line, {1, -3.5, 0}, NULL_DOUBLE};
    QCU_parameterise_cvec(&on_line, 1);
    // The parameter of a line is the signed distance along its unit direction, here from (1, 0, 0)
    // down to y = -3.5.
    EXPECT_EQ(on_line.t, -3.5);
    node* parabola = DS_alloc_node(PARABOLA_nt, 0, DS_temporary, nullptr);
    cvec unsupported{parabola, {0, 0, 0}, NULL_DOUBLE};
    EXPECT_EQ(QCU__parameterise_cvec_by_type(&unsupported, NULL_DOUBLE, 1), 1);
    EXPECT_EQ(unsupported.t, NULL_DOUBLE);
}

TEST_F(Evaluation, BCurveParametersByRelaxationAndItsRescue)
{
    // The cubic (t, t^3 - t, 0) on [-1.5, 1.5].
    const double v[] = {-1.5, -1.875, 0, -0.5, 3.875, 0, 0.5, -3.875, 0, 1.5, 1.875, 0};
    // The inner vertices above follow from the end slopes: at t = -1.5 the slope is 3 * 2.25 - 1 =
    // 5.75, and a third of the range is 1, so the second vertex has y = -1.875 + 5.75 = 3.875.
    const double knots[] = {-1.5, 1.5};
    const int mults[] = {4, 4};
    node* cubic = reinterpret_cast<node*>(GDS_create_b_curve(3, 3, 4, v, 2, knots, mults, false, false, false,
                                                             DS_temporary));
    cvec on{cubic, {0.5, -0.375, 0}, NULL_DOUBLE};
    int found = 1;
    const std::string stopped = raised_by([&] { found = QCU__parameterise_cvec_by_type(&on, NULL_DOUBLE, 1); });
    ASSERT_EQ(stopped, "") << "the call raised a failure in this routine";
    EXPECT_EQ(found, 0);
    EXPECT_NEAR(on.t, 0.5, 1e-9);

    // A point off the curve: relaxation finds a foot elsewhere and no line
    // through the point meets the curve there.
    report_capture reports;
    // On this range the curve stays within |y| <= 1.875, so y = 5 is out of reach for every
    // parameter.
    cvec off{cubic, {0.5, 5, 0}, NULL_DOUBLE};
    EXPECT_EQ(QCU__parameterise_cvec_by_type(&off, NULL_DOUBLE, 1), 1);
    EXPECT_EQ(off.t, NULL_DOUBLE);
    // The attempts before the last may leave reports of their own, so the final one alone is
    // compared.
    ASSERT_FALSE(reports.all().empty());
    EXPECT_EQ(reports.all().back().format, "All attempts at parameterise failed");
}

TEST_F(Evaluation, PointRecords)
{
    // Records made after the mark live in work memory until it is cleared, so every check on them
    // has to come before DS_temp_clear.
    node* mark = DS_temp_mark();
    svec* first = QCU_new_svec(nullptr, {1, 2, 3}, 0.5, NULL_DOUBLE);
    svec* second = QCU_new_svec(nullptr, {4, 5, 6}, 1.5, 2.5);
    EXPECT_NE(first, second);
    // Read after the second record was made, this also shows that the later call did not overwrite
    // the earlier record.
    EXPECT_EQ(first->pvec, (vector{1, 2, 3}));
    EXPECT_EQ(first->v, NULL_DOUBLE) << "copied verbatim";
    EXPECT_EQ(second->u, 1.5);
    cvec* c = QCU_new_cvec(nullptr, {7, 8, 9}, NULL_DOUBLE);
    EXPECT_EQ(c->t, NULL_DOUBLE);
    DS_temp_clear(mark);

    tol_cvec tc{};
    QCU_set_tol_cvec(&tc, nullptr, {1, 1, 1}, 0.25, 1e-3, {2, 2, 2});
    // Viewing the toleranced record as a cvec relies on tol_cvec beginning with the same fields in
    // the same order. A field placed ahead of them would break this cast.
    const cvec& as_cvec = reinterpret_cast<const cvec&>(tc);
    EXPECT_EQ(as_cvec.pvec, (vector{1, 1, 1}));
    EXPECT_EQ(as_cvec.t, 0.25);
    EXPECT_EQ(tc.cntr, (vector{2, 2, 2}));
}

// A toleranced point made in work memory keeps its five arguments as given,
// nulls included, and every call makes a record of its own.
TEST_F(Evaluation, NewTolerancedPointsKeepTheirArgumentsUnchanged)
{
    node* mark = DS_temp_mark();
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    struct row {
        const char* name;
        vector point;
        double parm, tol;
        vector centre;
    };
    // In the first row neither the point nor the parameter 7.5 fits a line along x, so an attempt
    // to project or recompute would change a value and be noticed.
    const row rows[] = {{"all set, off the curve", {1, 2, 3}, 7.5, 1e-4, {1, 2, 2}},
                        {"null parameter, tolerance and centre", {4, 0, 0}, NULL_DOUBLE, NULL_DOUBLE, null_vector}};
    for (const row& r : rows) {
        tol_cvec* a = QCU_new_tol_cvec(line, r.point, r.parm, r.tol, r.centre);
        tol_cvec* b = QCU_new_tol_cvec(line, r.point, r.parm, r.tol, r.centre);
        ASSERT_NE(a, nullptr) << r.name;
        // Equal arguments must still give separate records, so that changing one leaves the other
        // alone.
        EXPECT_NE(a, b) << r.name << ": two calls share a record";
        for (const tol_cvec* t : {a, b}) {
            EXPECT_EQ(t->curve, line) << r.name;
            EXPECT_EQ(t->pvec, r.point) << r.name;
            EXPECT_EQ(t->t, r.parm) << r.name;
            EXPECT_EQ(t->tol, r.tol) << r.name;
            EXPECT_EQ(t->cntr, r.centre) << r.name;
        }
    }
    DS_temp_clear(mark);
}
