// SP-curve flags and tangent continuity on a plane and a cylinder, trimmed
// curve ends and parameters, and boxes of bounded curves.
#include "kernel/construct/cns.h"
#include "tests/kernel/geometry/bounded_curve_samples.h"

#include <vector>

namespace {

// A 2-D B-curve in (u, v) through the points, degree `degree`, clamped with
// single interior knots 1, 2, ...
B_CURVE_s* uv_curve(const std::vector<std::pair<double, double>>& points, int degree)
{
    // The points are flattened to u0, v0, u1, v1, ..., two reals per vertex, so vertex i starts at
    // index 2i. A later test overwrites the last vertex through that layout.
    std::vector<double> vertices;
    for (const auto& [u, v] : points) vertices.push_back(u), vertices.push_back(v);
    const int n = static_cast<int>(points.size());
    // Needs more points than the degree. Seven points of degree 3 give interior = 3, knots 0 to 4
    // and multiplicities 4, 1, 1, 1, 4, whose sum 11 is n + degree + 1. The parameter range is
    // therefore [0, n - degree], here [0, 4], and the tests rely on this when they name a
    // parameter.
    const int interior = n - degree - 1;
    std::vector<double> knots;
    std::vector<int> mults;
    // The loop adds the two end knots as well as the interior ones, which is why it runs to
    // interior + 1. The end multiplicities are raised afterwards.
    for (int i = 0; i <= interior + 1; ++i) knots.push_back(i), mults.push_back(1);
    mults.front() = mults.back() = degree + 1;
    return GDS_create_b_curve(2, degree, n, vertices.data(), static_cast<int>(knots.size()), knots.data(),
                              mults.data(), false, false, false, DS_temporary);
}

// The plane lies at z = 1 with its first axis along x, so a point's u shows up directly as the x
// coordinate of the curve in space. The whole-curve test below reads x that way.
node* plane() { return reinterpret_cast<node*>(GDS_create_plane({0, 0, 1}, {0, 0, 1}, DS_temporary, {1, 0, 0})); }

node* cylinder()
{
    // Going round once adds 2 pi to u, so two (u, v) points that differ by two_pi in u are the
    // same point in space.
    return reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 2.0, '+', DS_temporary, {1, 0, 0}));
}

SP_CURVE_s* sp(node* surface, B_CURVE_s* b) { return GDS_create_sp_curve(b, surface, DS_temporary); }

}  // namespace

TEST_F(Evaluation, SpCurveFlags)
{
    // `class_code` and `periodic` are the values expected in the node's own fields, while
    // `curve_class` is what the enquiry returns. The two numberings differ: stored 1, 3 and 4 are
    // returned as 0, 2 and 3. For `periodic`, 1 means yes and 2 means no.
    struct row {
        const char* name;
        SP_CURVE_s* curve;
        int class_code, periodic, curve_class;
    };
    // The two plane loops differ in the last leg alone. From (-1, 0) to (0, 0) it runs along +u
    // like the first leg, so the join is smooth; from (0, -1) it runs along +v and makes a corner.
    // The row whose middle point also lies on the ends is expected to count as open although its
    // ends meet. On the cylinder the ends differ in (u, v) but meet in space, so closure has to be
    // judged on the surface.
    const row rows[] = {
        {"a loop with a tangent-continuous join",
         sp(plane(), uv_curve({{0, 0}, {1, 0}, {2, 1}, {1, 2}, {-1, 2}, {-1, 0}, {0, 0}}, 3)), 1, 1, 0},
        {"a loop with a corner at the join",
         sp(plane(), uv_curve({{0, 0}, {1, 0}, {2, 1}, {1, 2}, {-1, 2}, {0, -1}, {0, 0}}, 3)), 4, 2, 3},
        {"an open curve", sp(plane(), uv_curve({{0, 0}, {1, 0}, {2, 1}, {3, 3}}, 3)), 3, 2, 2},
        {"a middle point on the ends", sp(plane(), uv_curve({{0, 0}, {1, 1}, {0, 0}, {-1, 1}, {0, 0}}, 1)), 3, 2, 2},
        {"once round a cylinder", sp(cylinder(), uv_curve({{0, 0}, {two_pi, 0}}, 1)), 1, 1, 0},
        {"round a cylinder with a corner", sp(cylinder(), uv_curve({{0, 0}, {pi, 1}, {two_pi, 0}}, 1)), 4, 2, 3},
    };
    for (const row& r : rows) {
        r.curve->class_ = 2;  // not a class the flags use: counts as unknown
        // This enquiry has to come first: it replaces the stale class with a fresh one, and the
        // next two checks read the fields directly without working anything out.
        EXPECT_EQ(QCU_sp_curve_class(r.curve), r.curve_class) << r.name;
        EXPECT_EQ(r.curve->class_, r.class_code) << r.name;
        EXPECT_EQ(r.curve->periodic, r.periodic) << r.name;
        EXPECT_EQ(QCU_sp_curve_is_periodic(r.curve), r.periodic == 1) << r.name;
        // Both closed classes, smooth (1) and cornered (4), count as closed, whereas the periodic
        // enquiries accept the smooth one alone.
        EXPECT_EQ(QCU_sp_curve_is_closed(r.curve), r.class_code != 3) << r.name;
        EXPECT_EQ(QCU_sp_curve_periodic_by_closure(r.curve), r.periodic == 1) << r.name;
    }
}

TEST_F(Evaluation, SpCurveFlagsAreWorkedOutOnce)
{
    SP_CURVE_s* c = sp(plane(), uv_curve({{0, 0}, {1, 0}, {2, 1}, {3, 3}}, 3));
    force_flags(c);
    EXPECT_EQ(c->class_, 3);
    // Indices 6 and 7 are u and v of the fourth and last vertex. Setting them to zero moves it
    // from (3, 3) onto the first vertex, so flags worked out afresh would no longer say open.
    c->b_curve->nurbs->bspline_vertices->vertices[6] = 0.0;  // would now close the curve
    c->b_curve->nurbs->bspline_vertices->vertices[7] = 0.0;
    force_flags(c);
    EXPECT_EQ(c->class_, 3) << "cached";

    // Asking whether a curve is closed works its flags out first: a closed
    // loop whose flags are not yet known is not read as open.
    SP_CURVE_s* loop = sp(plane(), uv_curve({{0, 0}, {1, 0}, {2, 1}, {1, 2}, {-1, 2}, {0, -1}, {0, 0}}, 3));
    // Zero is the state of a new curve whose flags have not been asked for. The assertion makes
    // sure the next call really starts from there.
    ASSERT_EQ(loop->class_, 0);
    EXPECT_TRUE(QCU_sp_curve_is_closed(loop));
    EXPECT_EQ(loop->class_, 4);

    SP_CURVE_s* broken = sp(plane(), uv_curve({{0, 0}, {1, 0}}, 1));
    // The surface is removed before the first request for flags, because flags that were already
    // known would be kept and no evaluation would be tried.
    broken->surface = nullptr;
    force_flags(broken);
    EXPECT_EQ(broken->class_, 3) << "a failed evaluation gives the open flags";
    EXPECT_EQ(broken->periodic, 2);
}

TEST_F(Evaluation, SpCurveTangentContinuity)
{
    // With degree 1 and three points the knots are 0, 1, 2, so the middle point sits at t = 1.
    // Here the direction turns from (1, 0) to (0, 1) at that knot.
    SP_CURVE_s* kinked = sp(plane(), uv_curve({{0, 0}, {1, 0}, {1, 1}}, 1));
    // Both legs step by (pi, 1), so the slope of v against u stays the same across the knot at t =
    // 1. The curve is one helix there, even though the knot would allow a kink.
    SP_CURVE_s* on_cylinder = sp(cylinder(), uv_curve({{0, 0}, {pi, 1}, {two_pi, 2}}, 1));
    struct row {
        const char* name;
        SP_CURVE_s* curve;
        double t;
        bool g1;
    };
    // At an end there is a tangent on one side alone, and this counts as continuous. A parameter
    // beyond the range, such as 2.5 on [0, 2], has no tangent to compare and gives false.
    const row rows[] = {
        {"plane, start", kinked, 0.0, true},
        {"plane, end", kinked, 2.0, true},
        {"plane, inside a span", kinked, 0.5, true},
        {"plane, at the kink", kinked, 1.0, false},
        {"plane, outside the range", kinked, 2.5, false},
        {"cylinder, start", on_cylinder, 0.0, true},
        {"cylinder, end", on_cylinder, 2.0, true},
        {"cylinder, a smooth helix join", on_cylinder, 1.0, true},
        {"cylinder, inside a span", on_cylinder, 1.5, true},
    };
    for (const row& r : rows) EXPECT_EQ(QCU_sp_curve_g1_at_parm(r.curve, r.t), r.g1) << r.name;

    // The legs are (pi, 1) and (pi, -1): u goes on at the same rate while v turns back, which is a
    // corner in space as well.
    SP_CURVE_s* corner = sp(cylinder(), uv_curve({{0, 0}, {pi, 1}, {two_pi, 0}}, 1));
    EXPECT_FALSE(QCU_sp_curve_g1_at_parm(corner, 1.0)) << "cylinder, a turn in v";
}

TEST_F(Evaluation, SpCurveUvAtParameter)
{
    SP_CURVE_s* c = sp(plane(), uv_curve({{0, 0}, {2, 4}}, 1));
    // The start values lie outside the curve's own u and v ranges, so an output left unwritten
    // would fail the checks. A quarter of the way from (0, 0) to (2, 4) is (0.5, 1).
    double u = -1, v = -1;
    ASSERT_TRUE(QCU_sp_curve_uv_at_parm(c, 0.25, &u, &v));
    EXPECT_NEAR(u, 0.5, 1e-15);
    EXPECT_NEAR(v, 1.0, 1e-15);
    interval range{};
    // Two points of degree 1 give the knots 0 and 1, hence the range [0, 1].
    QCU_sp_curve_interval(&range, c);
    EXPECT_EQ(range.low, 0.0);
    EXPECT_EQ(range.high, 1.0);
    // The comparison is of directions, so doubling the length makes no difference. The second pair
    // is about 1e-3 radians apart, far beyond the tolerance of 1e-8. A zero vector matches
    // nothing.
    EXPECT_TRUE(QCU__tangents_g1({1, 0, 0}, {2, 0, 0}, 1e-8)) << "the same direction at another speed";
    EXPECT_FALSE(QCU__tangents_g1({1, 0, 0}, {1, 1e-3, 0}, 1e-8));
    EXPECT_FALSE(QCU__tangents_g1({0, 0, 0}, {1, 0, 0}, 1e-8)) << "no direction";
}

// ---------------------------------------------------------------- trimmed curves

TEST_F(Evaluation, TrimmedCurveEndParameters)
{
    node* forward = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1, DS_temporary, {1, 0, 0}));
    CIRCLE_s* backward_circle = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1, DS_temporary, {1, 0, 0});
    // The sense is set on the node after creation, so the two bases are the same circle and differ
    // only in the direction in which a trimmed piece runs.
    backward_circle->sense = '-';
    node* backward = reinterpret_cast<node*>(backward_circle);
    // `start` and `end` are the parameters expected back, which can differ by a period from the
    // `parm_1` and `parm_2` handed in.
    struct row {
        const char* name;
        node* basis;
        double parm_1, parm_2;
        bool same_points;
        double start, end;
    };
    // The start is brought into the base period, then the end is shifted by whole periods to lie
    // beyond it in the direction of the basis. On the forward circle 6.0 to 0.5 ends at 0.5 + 2
    // pi, about 6.78. On the '-' circle the end must lie below the start, so 0.5 to 6.0 ends at
    // 6.0 - 2 pi, about -0.28.
    const row rows[] = {
        {"coinciding points span a whole turn", forward, 1.0, 1.0, true, 1.0, 1.0 + two_pi},
        {"6.0 to 0.5 runs over the seam", forward, 6.0, 0.5, false, 6.0, 0.5 + two_pi},
        {"a start beyond the period is pulled in", forward, 1.0 + two_pi, 2.0, false, 1.0, 2.0},
        {"on a '-' basis the end runs below", backward, 2.0, 1.0 + two_pi, false, 2.0, 1.0},
        {"on a '-' basis, 0.5 to 6.0", backward, 0.5, 6.0, false, 0.5, 6.0 - two_pi},
    };
    for (const row& r : rows) {
        cvec a{}, b{};
        ASSERT_NE(QCU_cvec_at_parm(&a, nullptr, 0, r.parm_1, r.basis), 4);
        ASSERT_NE(QCU_cvec_at_parm(&b, nullptr, 0, r.parm_2, r.basis), 4);
        // When the points are to coincide, the first one is passed for both ends. Equal points
        // then mean a full turn, not an empty piece.
        TRIMMED_CURVE_s* t = GDS_create_trimmed_curve(r.basis, a.pvec, r.same_points ? a.pvec : b.pvec, r.parm_1,
                                                      r.parm_2, DS_temporary);
        double start = 0, end = 0;
        const std::string raised = raised_by([&] {
            start = QCU_trimmed_curve_start_t(t);
            end = QCU_trimmed_curve_end_t(t);
        });
        ASSERT_EQ(raised, "") << r.name;
        EXPECT_NEAR(start, r.start, 1e-12) << r.name;
        EXPECT_NEAR(end, r.end, 1e-12) << r.name;
        // Asking for the end also writes the adjusted value back into the trimmed curve, so the
        // field must equal the returned number exactly and not merely within a tolerance.
        EXPECT_EQ(t->parm_2, end) << r.name << ": stored";
    }
}

TEST_F(Evaluation, TrimmedCurvePointsAreEvaluatedOnce)
{
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 2, DS_temporary, {1, 0, 0}));
    // Both end points are passed as null, so the first request for each has to evaluate the circle
    // at its parameter. At 0 and radius 2 that gives x = 2.
    TRIMMED_CURVE_s* t = GDS_create_trimmed_curve(circle, null_vector, null_vector, 0.0, pi / 2, DS_temporary);
    vector p{};
    QCU_trimmed_curve_start(&p, t);
    EXPECT_NEAR(p.x, 2.0, 1e-15);
    EXPECT_EQ(t->point_1, p) << "stored";
    // Changing the radius behind the trimmed curve's back tells a stored point from an evaluated
    // one. The start stays at x = 2, while the end, not asked for until now, comes out at y = 5.
    reinterpret_cast<CIRCLE_s*>(circle)->radius = 5.0;
    vector again{};
    QCU_trimmed_curve_start(&again, t);
    EXPECT_EQ(again, p) << "a second call returns the stored point without evaluating";
    QCU_trimmed_curve_end(&p, t);
    EXPECT_NEAR(p.y, 5.0, 1e-15) << "the end is evaluated when asked";

    // The sense swaps which stored point is returned. `point_2` was filled by the request for the
    // end just above, so this compares with a real point.
    t->sense = '-';
    vector start{};
    QCU_trimmed_curve_start(&start, t);
    EXPECT_EQ(start, t->point_2) << "a '-' trimmed curve starts at its second end";

    // A null parameter cannot be evaluated. The stored point has to stay null as well, otherwise a
    // later call would take the failed result for a known point.
    TRIMMED_CURVE_s* failed = GDS_create_trimmed_curve(circle, null_vector, null_vector, NULL_DOUBLE, 1.0, DS_temporary);
    QCU_trimmed_curve_start(&p, failed);
    EXPECT_TRUE(vector_is_null(p)) << "a failed evaluation gives the null point";
    EXPECT_TRUE(vector_is_null(failed->point_1)) << "and stores nothing";
}

TEST_F(Evaluation, TrimmedCurvesOfWholeCurves)
{
    SP_CURVE_s* c = sp(plane(), uv_curve({{0, 0}, {1, 0}, {2, 1}, {3, 3}}, 3));
    // The curve runs over [0, 1] from u = 0 to u = 3. Reversing its sense makes the trimmed curve
    // begin at parameter 1, where x = 3.
    c->sense = '-';
    TRIMMED_CURVE_s* t = nullptr;
    ASSERT_EQ(QCU_trimmed_curve_of_curve(&t, reinterpret_cast<node*>(c), DS_temporary), 0);
    EXPECT_EQ(t->parm_1, 1.0) << "a reversed SP-curve stores its high parameter first";
    EXPECT_EQ(t->parm_2, 0.0);
    EXPECT_NEAR(t->point_1.x, 3.0, 1e-15);
    EXPECT_NEAR(t->point_2.x, 0.0, 1e-15);

    // A line has no natural ends, so it gets the stretch from 0 to 1: from its origin to the
    // origin plus its direction, here (0, 1, 0).
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {0, 1, 0}, DS_temporary));
    ASSERT_EQ(QCU_trimmed_curve_of_curve(&t, line, DS_temporary), 0);
    EXPECT_EQ(t->parm_1, 0.0);
    EXPECT_EQ(t->parm_2, 1.0);
    EXPECT_EQ(t->point_2, (vector{0, 1, 0}));
}

// ---------------------------------------------------------------- boxes of bounded curves

TEST_F(Evaluation, BoxesOfBoundedPiecesHoldTheirPieces)
{
    for (const pieces::piece& p : pieces::table()) {
        cvec start{}, end{};
        ASSERT_NE(QCU_cvec_at_parm(&start, nullptr, 0, p.t0, p.curve), 4);
        ASSERT_NE(QCU_cvec_at_parm(&end, nullptr, 0, p.t1, p.curve), 4);
        // The limit 6.0 lies a little below 2 pi, so it picks out full turns of the angle-based
        // curves. On those the start and end points coincide. B-curves are kept, since a long
        // parameter range says nothing about a turn there.
        if (p.t1 - p.t0 > 6.0 && DS_node_type(p.curve) != B_CURVE_nt) continue;  // a whole turn has no piece of its own
        box b = null_box;
        int result = -1;
        const std::string raised = raised_by([&] { result = QCU_box(&b, &start, &end, true); });
        ASSERT_EQ(raised, "") << p.name;
        ASSERT_EQ(result, 0) << p.name;
        // The samples also carry derivatives, but the box is checked against the points alone.
        for (const auto& [point, derivative] : pieces::samples(p.curve, p.t0, p.t1))
            EXPECT_TRUE(pieces::holds(b, point)) << p.name;
    }
}

TEST_F(Evaluation, HalfCircleGetsItsExactBox)
{
    // The circle has radius 2 and lies in the plane z = 3. Its half from 0 to pi runs from (2, 0,
    // 3) to (-2, 0, 3), so the end points alone would give a box of no height in y. The extreme at
    // pi/2 has to be added and the one at 3 pi/2 left out.
    node* c = reinterpret_cast<node*>(GDS_create_circle({0, 0, 3}, {0, 0, 1}, 2, DS_temporary, {1, 0, 0}));
    cvec start{}, end{};
    ASSERT_NE(QCU_cvec_at_parm(&start, nullptr, 0, 0.0, c), 4);
    ASSERT_NE(QCU_cvec_at_parm(&end, nullptr, 0, pi, c), 4);
    box b = null_box;
    const std::string raised = raised_by([&] { EXPECT_EQ(QCU_box(&b, &start, &end, false), 0); });
    ASSERT_FALSE(raised == "QCU_cvec_outside_bcurve") << "the on-piece test failed: QCU_cvec_outside_bcurve raised a failure";
    ASSERT_EQ(raised, "");
    EXPECT_NEAR(b.y.high, 2.0, 1e-12) << "the point at pi/2 lies on the piece";
    EXPECT_NEAR(b.y.low, 0.0, 1e-12) << "the point at 3 pi/2 does not";
    EXPECT_NEAR(b.x.low, -2.0, 1e-12);
    EXPECT_NEAR(b.x.high, 2.0, 1e-12);
    EXPECT_EQ(b.z.low, 3.0);
    EXPECT_EQ(b.z.high, 3.0);
}

TEST_F(Evaluation, BoxOfAParacurveBeyondItsComposite)
{
    // The middle control point has y = 1, so the segment itself rises to y = 0.5. An upper y of 0
    // in the box therefore shows that the curve took no part in it.
    const double vertices[] = {0, 0, 0, 1, 1, 0, 2, 0, 0};
    BASIC_SEGMENT_s* segment = GDS_create_basic_segment(3, 3, vertices, DS_temporary);
    node* segments[] = {reinterpret_cast<node*>(segment)};
    BEZIER_CURVE_s* bezier = GDS_create_bezier_curve(3, 1, 3, segments, 'Y', DS_temporary);
    CPC_s* cpc = GDS_create_cpc(bezier, nullptr, DS_temporary);
    // The composite holds a single segment, and each of these numbers names none that exists. The
    // ends are written by hand because there is nothing to evaluate, and the result must be 1 and
    // not a failure.
    for (short seg : {short(1), short(7), short(-1)}) {
        PARACURVE_s* para = GDS_create_paracurve(cpc, seg, DS_temporary);
        cvec start{reinterpret_cast<node*>(para), {0, 0, 0}, 0.0};
        cvec end{reinterpret_cast<node*>(para), {2, 0, 0}, 1.0};
        box b = null_box;
        EXPECT_EQ(QCU_box(&b, &start, &end, false), 1) << "segment " << seg;
        EXPECT_EQ(b.x.low, 0.0);
        EXPECT_EQ(b.x.high, 2.0);
        EXPECT_EQ(b.y.high, 0.0) << "the box of the end points";
    }
}

TEST_F(Evaluation, BoxOfALineAndAnUnknownCurve)
{
    node* l = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 1, 0}, DS_temporary));
    // The ends are set by hand at parameters 0 and 2. A line has no extremes between its ends, so
    // their box is the exact one and the result is 0.
    cvec start{l, {0, 0, 0}, 0.0}, end{l, {2, 2, 0}, 2.0};
    box b = null_box;
    ASSERT_EQ(QCU_box(&b, &start, &end, false), 0);
    EXPECT_EQ(b.x.high, 2.0);
    EXPECT_EQ(b.z.low, 0.0);

    node* parabola = reinterpret_cast<node*>(GDS_create_parabola({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, DS_temporary));
    // Both ends must name the same curve, so they are switched together. Their old points are
    // kept, which does no harm because the return value alone is checked.
    start.curve = end.curve = parabola;
    EXPECT_EQ(QCU_box(&b, &start, &end, false), 1);
}

TEST_F(Evaluation, BoxOfAnInternalPeCurveReadsOnlyTheDataItHas)
{
    node* spun = DS_alloc_node(SPUN_SURF_nt, 0, DS_temporary, nullptr);
    // The profile is the one field of the spun surface that is filled in here, so the enquiry has
    // little more than that to go on.
    reinterpret_cast<SPUN_SURF_s*>(spun)->profile =
        reinterpret_cast<node*>(GDS_create_line({1, 0, 0}, {0, 0, 1}, DS_temporary));
    node* offset_of_spun = reinterpret_cast<node*>(GDS_create_offset_surf(spun, 0.5, '+', DS_temporary));
    node* plane_surface = plane();
    const int four[] = {4};
    const double one_real[] = {0.25};
    struct row {
        const char* name;
        int int_count;
        int real_count;
        node* internal;
    };
    // The first three rows have all three reals but lack something else: the internal geometry,
    // the right kind of it, or the integer. The last has the geometry and the integer but a single
    // real. In each case the box must fall back to the end points.
    const row rows[] = {
        {"no internal geometry", 1, 3, nullptr},
        {"internal geometry not an offset surface", 1, 3, plane_surface},
        {"no integer data", 0, 3, offset_of_spun},
        {"an offset of a spun line with one real", 1, 1, offset_of_spun},
    };
    const double reals[] = {0.25, 0.0, 1.0};
    for (const row& r : rows) {
        // The real array is chosen to match the count, so that with a count of 1 there is no
        // second or third value behind it.
        INT_PE_DATA_s* data = GDS_create_int_pe_data(0, r.real_count, r.real_count == 1 ? one_real : reals, r.int_count,
                                                     four, DS_temporary);
        node* internal[] = {r.internal};
        PE_CURVE_s* pe = GDS_create_pe_curve(reinterpret_cast<node*>(data), 'I', nullptr, nullptr,
                                             r.internal == nullptr ? 0 : 1, internal, '+', DS_temporary);
        // The ends are opposite corners of the unit cube, so a box by end points runs from 0 to 1
        // on each axis. The result is 0 here, unlike the fallback for a parabola or a missing
        // segment.
        cvec start{reinterpret_cast<node*>(pe), {0, 0, 0}, 0.2}, end{reinterpret_cast<node*>(pe), {1, 1, 1}, 0.6};
        box b = null_box;
        EXPECT_EQ(QCU_box(&b, &start, &end, false), 0) << r.name;
        EXPECT_EQ(b.x.low, 0.0) << r.name << ": boxed as any other PE curve, by its ends here";
        EXPECT_EQ(b.z.high, 1.0) << r.name;
    }
}
