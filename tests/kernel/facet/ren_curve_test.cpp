// Rendering curves and their shared polylines: the options a thread's
// curves are made with, the rendering curve of an edge, reservations (a
// chord tolerance too tight and its coarser retry, a polyline that failed),
// what releasing and freeing keep, indices into a polyline and the part of
// a polyline between two points.

#include "tests/kernel/geometry/face_loop_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr vector X{1, 0, 0}, Z{0, 0, 1}, O{0, 0, 0};

// The options set through REN_set_options outlast the test that sets them, so the fixture puts
// default ones back on both sides of each test. Tests build curves with piece() from ends
// evaluated on a node curve, reserve the polyline before they read its points, and release it
// afterwards.
class RenderingCurves : public FaceLoops {
protected:
    void SetUp() override
    {
        FaceLoops::SetUp();
        REN_set_options(REN_options{});
    }
    void TearDown() override
    {
        REN_set_options(REN_options{});
        FaceLoops::TearDown();
    }

    static void set_chord_tolerance(double ctol)
    {
        REN_options o{};
        o.tolerances_set = 1;
        o.ctol = ctol;
        // The same value the tolerances have while none is set, so a test using this helper
        // departs from the defaults in the chord tolerance alone.
        o.marcher_tol_2 = 0.4;
        REN_set_options(o);
    }

    static node* unit_circle() { return as_node(GDS_create_circle(O, Z, 1.0, DS_temporary, X)); }

    static node* cubic()
    {
        // Four vertices of three coordinates: (0,0,0), (1,4,0), (3,-1,2) and (4,3,4). The two
        // distinct knots have multiplicity 4 each, which gives the 4 + 3 + 1 = 8 knots a cubic
        // needs and clamps the curve to its first and last vertex over the parameters 0 to 1.
        const double polygon[12] = {0, 0, 0, 1, 4, 0, 3, -1, 2, 4, 3, 4};
        const double knots[2] = {0, 1};
        const int mults[2] = {4, 4};
        return as_node(GDS_create_b_curve(3, 3, 4, polygon, 2, knots, mults, false, false, false, DS_temporary));
    }

    static cvec at(node* curve, double t)
    {
        cvec c{};
        QCU_cvec_at_parm(&c, nullptr, 0, t, curve);
        return c;
    }

    // The null third argument is the place for a polyline to share, so each piece gets a polyline
    // of its own with one owner. A ctol of 0.0 is a real value here; NULL_DOUBLE is what asks for
    // the thread's tolerance.
    static ren_curve* piece(node* curve, double t0, double t1, double ctol = 0.0)
    {
        return REN_make_curve(at(curve, t0), at(curve, t1), nullptr, nullptr, ctol, nullptr, -1, nullptr);
    }

    // "" when fn ran through, else the class and routine it unwound with.
    template <class Fn>
    static std::string unwound_from(Fn&& fn)
    {
        // Both functions return a string, so success and failure can be checked with one
        // comparison: an error of class 1 raised in REN_curve_of_edge comes back as "class 1
        // REN_curve_of_edge".
        return ERR_protect(
            [&] {
                fn();
                return std::string();
            },
            [](const ERR_record& r) { return "class " + std::to_string(r.error_class) + " " + r.routine; });
    }
};

TEST_F(RenderingCurves, OptionsGiveTheTolerancesOfNewCurves)
{
    REN_curve_tols t = REN_curve_tolerances(-1);
    EXPECT_EQ(t.ctol, 0.0);
    EXPECT_EQ(t.tol_2, 0.4) << "the marcher's second tolerance while none is set";
    EXPECT_EQ(t.tol_3, 0.0);

    REN_options o{};
    o.tolerances_set = 1;
    o.ctol = 1e-3;
    o.marcher_tol_2 = 3.0;
    o.marcher_tol_3 = 2.0;
    o.exact_bcurves = 1;
    REN_set_options(o);
    // The options were set once, without naming a thread, and must read back the same for every
    // index tried here.
    for (int thread : {-1, 0, 4, 8}) {
        t = REN_curve_tolerances(thread);
        EXPECT_EQ(t.ctol, 1e-3) << "thread " << thread;
        EXPECT_EQ(t.tol_2, 3.0) << "thread " << thread;
        EXPECT_EQ(t.tol_3, 2.0) << "thread " << thread;
    }
    // Each flag starts as the opposite of what is expected, so the checks pass only if the call
    // writes both.
    bool exact = false, bezier = true;
    REN_bcurve_flags(&exact, &bezier, -1);
    EXPECT_TRUE(exact);
    EXPECT_FALSE(bezier);

    ren_curve* c = piece(unit_circle(), 0.0, 1.0, NULL_DOUBLE);
    EXPECT_EQ(c->ctol, 1e-3) << "a null ctol takes the thread's";
    EXPECT_EQ(c->polyline->o, 1);
    ren_curve* coarse = piece(unit_circle(), 0.0, 1.0, 7.0);
    EXPECT_EQ(coarse->ctol, 0.4) << "capped by the circle's upper tolerance";
    // The sign is dropped before use: -0.25 becomes 0.25, which lies below the cap of 0.4 and
    // therefore stands.
    ren_curve* negative = piece(unit_circle(), 0.0, 1.0, -0.25);
    EXPECT_EQ(negative->ctol, 0.25);
}

TEST_F(RenderingCurves, AnEdgesCurveIsCachedAndTakesTheEdgeTolerance)
{
    EDGE_s* ring = edge(unit_circle(), nullptr, nullptr);
    ren_curve* c = nullptr;
    // The result is carried out through the captured c, since unwound_from itself returns only the
    // text of a failure.
    ASSERT_EQ(unwound_from([&] { c = REN_curve_of_edge(ring, -1, nullptr, nullptr); }), "");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ctol, 0.0) << "default options";
    EXPECT_EQ(c->transform, nullptr);
    EXPECT_EQ(REN_curve_of_edge(ring, -1, nullptr, nullptr), c) << "the cached curve";

    // A set chord tolerance is raised to the edge's: half the session
    // precision for an edge without a tolerance of its own.
    const struct {
        double ctol;
        double expected;
    } rows[] = {{1e-9, 0.5 * RES_session_linear()}, {1e-3, 1e-3}};
    for (const auto& r : rows) {
        set_chord_tolerance(r.ctol);
        // A new edge for each row, because an edge keeps its rendering curve: a reused one could
        // hand back the curve made under the previous tolerance.
        EDGE_s* exact = edge(unit_circle(), nullptr, nullptr);
        EXPECT_EQ(REN_curve_of_edge(exact, -1, nullptr, nullptr)->ctol, r.expected) << r.ctol;
    }

    // An edge with no curve has nothing to make a rendering curve from, and the call raises an
    // error instead of returning null.
    EDGE_s* bare = edge(nullptr, nullptr, nullptr);
    EXPECT_EQ(unwound_from([&] { REN_curve_of_edge(bare, -1, nullptr, nullptr); }), "class 1 REN_curve_of_edge");
}

TEST_F(RenderingCurves, ATooTightPolylineIsRetriedTenTimesCoarser)
{
    set_chord_tolerance(1e-7);
    ren_curve* c = REN_curve_of_edge(edge(unit_circle(), nullptr, nullptr), -1, nullptr, nullptr);
    // The edge tolerance has not raised the value, so the change seen below comes from the
    // reservation alone.
    ASSERT_EQ(c->ctol, 1e-7);
    // Capturing starts once the curve exists, so only reports made from the reservation onwards
    // are looked at.
    report_capture reports;
    ASSERT_TRUE(REN_reserve_polyline_rep(c, -1));
    EXPECT_DOUBLE_EQ(c->ctol, 1e-6);
    // A chord of a unit circle that strays by ctol spans about 2 * sqrt(2 * ctol) radians. At 1e-6
    // that is 0.00283, or some 2200 chords for the full circle; at 1e-7 it would be some 7000, so
    // the upper bound tells the retry from the first attempt.
    EXPECT_GT(c->polyline->c, 1000);
    EXPECT_LT(c->polyline->c, 5000);
    int warnings = 0;
    for (const captured_report& r : reports.all()) {
        if (r.format == "Increased curve ctol to $f") {
            ++warnings;
            EXPECT_EQ(r.error_class, ERR_warning);
            EXPECT_DOUBLE_EQ(r.first_real, 1e-6);
        }
    }
    EXPECT_EQ(warnings, 1);
    // The failed attempt and its retry count as one reservation, which the single release below
    // balances.
    EXPECT_EQ(c->polyline->u, 1);
    REN_release_polyline_rep(c);
}

TEST_F(RenderingCurves, AFailedPolylineStaysFailed)
{
    ren_curve* c = piece(cubic(), 0.0, 1.0);
    // The member c counts chords, and -1 marks a polyline that could not be made. It is set by
    // hand here, so no curve that really fails is needed.
    c->polyline->c = -1;
    EXPECT_FALSE(REN_reserve_polyline_rep(c, -1));
    EXPECT_FALSE(REN_reserve_polyline_rep(c, -1));
    EXPECT_EQ(c->polyline->u, 2) << "every reservation is counted";
    EXPECT_EQ(c->polyline->pv, nullptr);
    // The test below gets points for this same cubic at 1e-3, so the 0 comes from the mark and not
    // from the tolerance: a marked polyline is not tried again.
    EXPECT_EQ(REN_make_polyline(nullptr, nullptr, c->polyline, &c->start, &c->end, 1e-3, nullptr, -1), 0);
}

TEST_F(RenderingCurves, ReleasingAndFreeingKeepWhatIsDearToMake)
{
    ren_curve* circle = piece(unit_circle(), 0.0, 2.0, 1e-3);
    // Two reservations bring u to 2. The first release leaves it at 1 with the points in place,
    // and the second takes it to 0 and drops them.
    ASSERT_TRUE(REN_reserve_polyline_rep(circle, -1));
    ASSERT_TRUE(REN_reserve_polyline_rep(circle, -1));
    REN_release_polyline_rep(circle);
    EXPECT_NE(circle->polyline->pv, nullptr) << "one reservation still open";
    REN_release_polyline_rep(circle);
    EXPECT_EQ(circle->polyline->pv, nullptr) << "a circle's points go with its last reservation";
    EXPECT_EQ(circle->polyline->u, 0);

    ren_curve* spline = piece(cubic(), 0.0, 1.0, 1e-3);
    ASSERT_TRUE(REN_reserve_polyline_rep(spline, -1));
    // The address is kept to show that the release leaves this very array alone, as opposed to a
    // new one being made later.
    const vector* points = spline->polyline->pv;
    REN_release_polyline_rep(spline);
    EXPECT_EQ(spline->polyline->pv, points) << "a B-curve keeps its points";

    // Two ways to share one polyline: handing it to REN_make_curve, or sharing the whole curve.
    // Each adds an owner to o, giving 1 + 1 + 1 = 3.
    ren_curve* other = REN_make_curve(spline->start, spline->end, spline->polyline, nullptr, 1e-3, nullptr, -1, nullptr);
    ren_curve* shared = REN_share_curve(spline, nullptr, nullptr);
    EXPECT_EQ(spline->polyline->o, 3);
    // Taken out now because spline is freed before the owners are counted again; the polyline
    // itself lives on while o is above zero.
    ren_polyline* polyline = spline->polyline;
    REN_free_curve(spline);
    REN_free_curve(shared);
    EXPECT_EQ(polyline->o, 1);
    EXPECT_EQ(polyline->pv, points) << "the remaining curve still has the points";
    REN_free_curve(other);  // the last owner frees polyline and points
}

TEST_F(RenderingCurves, EndsAndCopies)
{
    node* circle = unit_circle();
    TRANSFORM_s* shift = GTR_create_translation({0, 0, 2}, DS_temporary);
    ren_curve* c = REN_make_curve(at(circle, 0.0), at(circle, 1.0), nullptr, shift, 1e-3, nullptr, -1, nullptr);
    // REN_end_cvecs makes a new ren_cvec where the pointer is null and fills the given one where
    // it is not, so one call covers both cases.
    ren_cvec* first = nullptr;
    ren_cvec given{};
    ren_cvec* second = &given;
    REN_end_cvecs(&first, &second, c);
    ASSERT_NE(first, nullptr) << "made in the curve's frame";
    EXPECT_EQ(first->pvec, (vector{1, 0, 2})) << "ends are transformed";
    EXPECT_FALSE(first->on_poly);
    EXPECT_EQ(second, &given);
    EXPECT_DOUBLE_EQ(given.t, 1.0);

    // The map is worked into a copied curve, which is why its transform is null. It acts on the
    // stored start (1,0,0), which c's own transform has not touched, so z comes out as 2 and not
    // 4.
    ren_curve* moved = REN_transformed_curve(c, shift, nullptr);
    EXPECT_NE(moved->start.curve, c->start.curve) << "a transformed copy of the curve";
    EXPECT_EQ(moved->transform, nullptr);
    EXPECT_NE(moved->polyline, c->polyline);
    EXPECT_EQ(moved->start.pvec, (vector{1, 0, 2}));
    EXPECT_NEAR(moved->start.t, 0.0, 1e-12);

    // The points exist only while reserved, so this must come before the copy. The copy takes the
    // points and parameters into its own arrays but not the owner and reservation counts.
    ASSERT_TRUE(REN_reserve_polyline_rep(c, -1));
    ren_polyline* copy = REN_copy_polyline(c->polyline, nullptr);
    EXPECT_EQ(copy->o, 0);
    EXPECT_EQ(copy->u, 0);
    ASSERT_EQ(copy->c, c->polyline->c);
    EXPECT_NE(copy->pv, c->polyline->pv);
    // A polyline of c chords has c + 1 points, so index c is the last valid one.
    EXPECT_EQ(copy->pv[copy->c], c->polyline->pv[c->polyline->c]);
    EXPECT_EQ(copy->pr[copy->c], c->polyline->pr[c->polyline->c]);
    REN_release_polyline_rep(c);
}

TEST_F(RenderingCurves, NoTransformedCurveUnderAMapTheCurveRefuses)
{
    // A shear is a general affine map: a B-curve takes it, a circle does not.
    const double sheared_x[9] = {1, 0.5, 0, 0, 1, 0, 0, 0, 1};
    TRANSFORM_s* shear = GTR_create_general(O, sheared_x, 1.0, DS_temporary, null_vector, NULL_DOUBLE);
    ASSERT_NE(shear, nullptr);
    // Makes sure the map is held as a general one, since a plain rigid map would not bring out the
    // refusal tested below.
    ASSERT_NE(shear->flag & GTR_general_bit, 0);

    ren_curve* spline = piece(cubic(), 0.0, 1.0, 1e-3);
    ren_curve* moved = REN_transformed_curve(spline, shear, nullptr);
    ASSERT_NE(moved, nullptr);
    vector image = spline->end.pvec;
    MAT_transform_point(image, shear);
    EXPECT_EQ(moved->end.pvec, image);
    // The stored end was compared above; evaluating the copied curve at the same parameter also
    // catches a result whose ends were moved while the curve beneath them was not.
    const vector gap = at(moved->start.curve, 1.0).pvec - image;
    EXPECT_LT(std::sqrt(dot(gap, gap)), 1e-12) << "the copied curve is sheared";
    REN_free_curve(moved);
    REN_free_curve(spline);

    node* circle = unit_circle();
    ASSERT_EQ(GDS_copy_transformed(circle, shear, DS_temporary), nullptr) << "a circle takes no shear";
    ren_curve* arc = piece(circle, 0.0, 1.0, 1e-3);
    EXPECT_EQ(REN_transformed_curve(arc, shear, nullptr), nullptr)
        << "no rendering curve over a curve the map left unchanged";
    REN_free_curve(arc);
}

TEST_F(RenderingCurves, IndexIntoPolyline)
{
    double up[4] = {0, 1, 2, 3};
    double down[4] = {3, 2, 1, 0};
    vector points[4] = {};
    // Three chords over four points. The points all coincide, so the expected indices can come
    // only from the parameters.
    ren_polyline increasing{1, 0, 3, points, up};
    ren_polyline decreasing{1, 0, 3, points, down};
    // With lower set the answer is the start of the chord holding t, otherwise its end. An inner
    // point belongs to the chord that begins there, so t = 1.0 gives 1 and 2. No chord begins at
    // the last point, so t = 3.0 falls in the chord before it and gives 2 and 3.
    struct row {
        const char* name;
        const ren_polyline* polyline;
        double t;
        bool lower;
        int index;
    } rows[] = {
        {"inside a chord, lower", &increasing, 1.5, true, 1},
        {"inside a chord, upper", &increasing, 1.5, false, 2},
        {"at an inner point, lower", &increasing, 1.0, true, 1},
        {"at an inner point, upper", &increasing, 1.0, false, 2},
        {"within the precision of an inner point", &increasing, 1.0 + 1e-13, false, 2},
        {"before the first point", &increasing, -1.0, true, 0},
        {"at the last point", &increasing, 3.0, false, 3},
        {"at the last point, lower", &increasing, 3.0, true, 2},
        {"decreasing, inside a chord, lower", &decreasing, 1.5, true, 1},
        {"decreasing, inside a chord, upper", &decreasing, 1.5, false, 2},
        {"decreasing, at the low end", &decreasing, 0.0, false, 3},
    };
    report_capture reports;
    for (const row& r : rows) EXPECT_EQ(REN_index_into_poly(r.polyline, r.t, r.lower), r.index) << r.name;
    EXPECT_TRUE(reports.all().empty());

    // A parameter off the polyline is clamped to the nearer end and reported. 5.0 lies past the
    // last point of the increasing one, giving 3, but ahead of the first point of the decreasing
    // one, giving 0.
    EXPECT_EQ(REN_index_into_poly(&increasing, 5.0, false), 3);
    EXPECT_EQ(REN_index_into_poly(&decreasing, 5.0, false), 0);
    ASSERT_EQ(reports.all().size(), 2u);
    EXPECT_EQ(reports.all()[0].format, "Failed to find start in polyline");
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
}

TEST_F(RenderingCurves, PartsOfAPolyline)
{
    node* spline = cubic();
    ren_curve* c = piece(spline, 0.0, 1.0, 1e-3);
    ASSERT_TRUE(REN_reserve_polyline_rep(c, -1));
    const ren_polyline* polyline = c->polyline;
    // The checks below read pv[3] and treat points 1 and 2 as inner ones, so fewer chords would
    // not do.
    ASSERT_GE(polyline->c, 4);
    const double t_mid = 0.5 * (polyline->pr[1] + polyline->pr[2]);

    // The piece takes in the chord holding t_mid and one neighbour on either side. Its ends are
    // held as points, while the indices cover only the polyline points strictly between them, here
    // 1 and 2.
    const ren_bounded_polyline around = REN_polyline_piece_at_parm(c, t_mid);
    EXPECT_EQ(around.start, polyline->pv[0]);
    EXPECT_EQ(around.end, polyline->pv[3]);
    EXPECT_EQ(around.start_index, 1);
    EXPECT_EQ(around.end_index, 2);

    // Two points inside one chord: no polyline point lies between them.
    ren_cvec a{}, b{};
    // A quarter and a half of the way along the chord from point 1 to point 2: with parameters 0.1
    // and 0.2 there, a would lie at 0.125 and b at 0.15.
    ASSERT_TRUE(REN_cvec_at_parm(&a, nullptr, 0, polyline->pr[1] + 0.25 * (polyline->pr[2] - polyline->pr[1]), c,
                                 REN_mode_polyline, true));
    ASSERT_TRUE(REN_cvec_at_parm(&b, nullptr, 0, t_mid, c, REN_mode_polyline, true));
    const ren_bounded_polyline inside = REN_bounded_polyline(&a, &b, REN_mode_polyline);
    EXPECT_EQ(inside.start_index, NULL_INT);
    EXPECT_EQ(inside.end_index, NULL_INT);

    ren_cvec s{}, e{};
    ren_cvec* first = &s;
    ren_cvec* second = &e;
    REN_end_cvecs(&first, &second, c);
    const ren_bounded_polyline whole = REN_bounded_polyline(&s, &e, REN_mode_polyline);
    // The ends are again kept apart from the inner points: with 4 chords the indices run from 1 to
    // 3, and the end is pv[4].
    EXPECT_EQ(whole.start_index, 1);
    EXPECT_EQ(whole.end_index, polyline->c - 1);
    EXPECT_EQ(whole.end, polyline->pv[polyline->c]);
    REN_release_polyline_rep(c);
}

}  // namespace
