// The variable-radius blend fit: the finite differences of the section
// evaluator, the refusals of `CNS_vrb_create`, the fitted surface of a
// blend whose sections are known (quarter circles of radius 1 about
// (1, 1, z) between the walls x = 0 and y = 0), its sections handed back,
// and the ribs of one section.
#include "tests/kernel/construct/vrb_law_fixture.h"

#include "kernel/data/gds_copy.h"

#include <numbers>

namespace {


// The derivative of the parabola through three samples has no truncation error when each component
// has degree two or less, so the bound is rounding (1e-12) and does not depend on the step. A
// formula that is only first order, or that assumes equal steps, fails here.
TEST(VrbDifferences, QuadraticDerivativeIsExactOnAQuadratic)
{
    // p(r) = (r^2, 3r, 1): p'(r) = (2r, 3, 0).
    const auto p = [](double r) { return vector{r * r, 3 * r, 1}; };
    // `mode` picks the sample at which the slope is taken: 1 the first, 2 the middle, 3 the last.
    // `at` repeats that sample's parameter, since the expected x slope is 2 * at.
    struct case_t {
        const char* name;
        double r[3];
        int mode;
        double at;
    } const cases[] = {
        {"forward at the first of t, t + h, t + 2h", {1.0, 1.5, 2.0}, 1, 1.0},
        {"central at the middle", {0.5, 1.0, 1.5}, 2, 1.0},
        {"backward at the last", {0.0, 0.5, 1.0}, 3, 1.0},
        {"central on unequal steps", {0.2, 1.0, 1.7}, 2, 1.0},
    };
    for (const case_t& c : cases) {
        // On the unequal steps 0.2, 1.0, 1.7 the x samples are 0.04, 1, 2.89 and the chord slopes
        // 1.2 and 2.7. Weighting each by the other's step gives (0.7 * 1.2 + 0.8 * 2.7) / 1.5 = 2,
        // the true slope, where the plain end-to-end slope would be 1.9.
        const vector d =
            vrb_quadratic_derivative(p(c.r[0]), p(c.r[1]), p(c.r[2]), c.r[0], c.r[1], c.r[2], c.mode);
        EXPECT_NEAR(d.x, 2 * c.at, 1e-12) << c.name;
        EXPECT_NEAR(d.y, 3, 1e-12) << c.name;
        EXPECT_NEAR(d.z, 0, 1e-12) << c.name;
    }
}

TEST(VrbDifferences, SmoothnessTurnsAtAboutFiveDegrees)
{
    // Both chords have length 1 and the second is turned by `degrees` from the first, so the
    // cosine between them is cos(a) alone. The limit lies between cos 4.5 = 0.9969 and cos 6 =
    // 0.9945.
    const auto turn = [](double degrees) {
        const double a = degrees * std::numbers::pi / 180;
        return vrb_derivative_smooth({0, 0, 0}, {1, 0, 0}, {1 + std::cos(a), std::sin(a), 0});
    };
    EXPECT_TRUE(turn(0.0));
    EXPECT_TRUE(turn(4.5));
    EXPECT_FALSE(turn(6.0));
    EXPECT_FALSE(turn(60.0));
    // The computed cosine of 90 degrees is about 6e-17, not 0, so this case depends on a tolerance
    // about zero. It is an exception to the rule above: 60 degrees is refused, 90 accepted.
    EXPECT_TRUE(turn(90.0)) << "a right-angle turn has |cos| within the angular precision";
    // The first two points coincide, so the first chord has no direction to compare; that counts
    // as smooth.
    EXPECT_TRUE(vrb_derivative_smooth({0, 0, 0}, {0, 0, 0}, {1, 0, 0})) << "a degenerate chord";
}

}  // namespace

// Fixture for the fit tests. Each test that takes a record from it, or builds one, also releases
// it with `CNS_free_vrb_data`.
class VrbFit : public VrbLaw {
protected:
    // The held blend (type 2 on x = 0 along (0, 1, z)) with its range set.
    CNS_vrb_data* held_blend(double tolerance = 1e-5)
    {
        // Only the fit tolerance is written here. Tests that call `eval_vrb` directly set
        // `start_parm` and `end_parm` themselves, while `CNS_vrb_create` takes the range as
        // arguments.
        CNS_vrb_data* data = tangent_hold();
        data->fit_tolerance[0] = tolerance;
        return data;
    }

    // Whether p lies on the quarter circle of radius 1 about (1, 1, p.z)
    // between (0, 1) and (1, 0), within the tolerance.
    static double off_section(vector p)
    {
        // The result is a distance, not a flag: the larger of the radial error and the overshoot
        // past an end of the arc, which callers compare with their own bound. z plays no part.
        const double radial = std::hypot(p.x - 1, p.y - 1) - 1;
        // The radius alone would accept the whole circle. The point (2, 1) has radial error 0 but
        // overshoots by 1, because the wanted quarter has x and y at most 1.
        const double outside = std::fmax(0.0, std::fmax(p.x - 1, p.y - 1));
        return std::fmax(std::fabs(radial), outside);
    }
};

TEST_F(VrbFit, EvaluatorDifferencesTheSectionsAlongTheSpine)
{
    CNS_vrb_data* data = held_blend();
    data->start_parm = 0.0;
    data->end_parm = 3.0;
    CNS_crvfit_sample_context* context = CNS_crvfit_new_sample_context(data);
    // 0 and 3 are the ends of the range, where an open spine has neighbouring sections on one side
    // only; 1.5 has them on both.
    for (double t : {0.0, 1.5, 3.0}) {
        for (bool periodic : {false, true}) {
            data->periodic = periodic;
            vector points[12], derivatives[12];
            // The fill of 7s makes an entry that is never written show up as a wrong derivative.
            for (vector& d : derivatives) d = {7, 7, 7};
            int status = -1;
            // The return value is the number of vectors in a section, and success is told by
            // `status` alone. The contacts are in 0 and 1, the ball centre in 2 and the weight in
            // the x of 4.
            ASSERT_EQ(eval_vrb(&status, points, derivatives, t, 1, context), 5);
            ASSERT_EQ(status, 0) << t;
            expect_near(points[2], {1, 1, t});
            for (int k = 0; k < 4; ++k) expect_near(derivatives[k], Z, 1e-6);
            EXPECT_NEAR(derivatives[4].x, 0, 1e-6) << "the weight does not change";
        }
    }
    // The loop leaves the record periodic, so the open state is restored for the last call.
    data->periodic = false;
    vector points[12], derivatives[12];
    int status = -1;
    for (vector& d : derivatives) d = {7, 7, 7};
    ASSERT_EQ(eval_vrb(&status, points, derivatives, 1.0, 0, context), 5);
    EXPECT_EQ(derivatives[0], (vector{7, 7, 7})) << "no derivative asked for, none written";
    DS_free(context);
    CNS_free_vrb_data(data);
}

TEST_F(VrbFit, ContactDerivativesKeepTheirTangentPartByCliffType)
{
    CNS_vrb_data* data = held_blend();
    data->start_parm = 0.0;
    data->end_parm = 3.0;
    CNS_crvfit_sample_context* context = CNS_crvfit_new_sample_context(data);
    report_capture capture;
    for (int cliff_type : {0, 1, 2, 3, 7}) {
        // The context was made before this change and still sees it, as the report for type 7
        // shows: the evaluator reads the record as it is at each call. An unknown type is reported
        // but does not fail the section, whose status stays 0.
        data->cliff_type = cliff_type;
        vector points[12], derivatives[12];
        int status = -1;
        eval_vrb(&status, points, derivatives, 1.0, 1, context);
        ASSERT_EQ(status, 0) << cliff_type;
        // The contacts run along z, in both walls' tangent planes: every
        // correction keeps them.
        expect_near(derivatives[0], Z, 1e-6);
        expect_near(derivatives[1], Z, 1e-6);
    }
    EXPECT_TRUE(reported(capture, "Unknown cliff type $d"));
    DS_free(context);
    data->cliff_type = 0;
    CNS_free_vrb_data(data);
}

TEST_F(VrbFit, RefusalsOfTheRangeAndTheSpine)
{
    report_capture capture;
    // A non-null start value makes the clearing of the output visible.
    node* surface = reinterpret_cast<node*>(1);
    CNS_vrb_data* data = held_blend();
    // A span of 1e-12 counts as zero length. The range is stored in the record before the refusal,
    // so a refused call still changes `data`.
    EXPECT_EQ(CNS_vrb_create(&surface, nullptr, nullptr, nullptr, data, 1.0, 1.0 + 1e-12, null_vector, null_vector, 1,
                             0, DS_temporary, false),
              7);
    EXPECT_EQ(surface, nullptr) << "the output is cleared first";
    EXPECT_TRUE(reported(capture, "Cannot make up blend with zero length parm spine"));
    EXPECT_EQ(data->start_parm, 1.0);

    // The range 0 to 3 passes the length check, so this call gets as far as evaluating the spine
    // at its ends and is refused with a different code.
    data->spine = nullptr;
    EXPECT_EQ(CNS_vrb_create(&surface, nullptr, nullptr, nullptr, data, 0.0, 3.0, null_vector, null_vector, 1, 0,
                             DS_temporary, false),
              4);
    EXPECT_TRUE(reported(capture, "Cannot evaluate parm spineat start or end!"));
    CNS_free_vrb_data(data);
}

TEST_F(VrbFit, KnownSectionsFitARationalSurfaceWithinTolerance)
{
    for (bool spine_is_u : {false, true}) {
        CNS_vrb_data* data = held_blend();
        node* surface = nullptr;
        const int result = CNS_vrb_create(&surface, nullptr, nullptr, nullptr, data, 0.0, 3.0, null_vector,
                                          null_vector, 1, 0, DS_temporary, spine_is_u);
        // 2 is the result of a successful fit. Degree 2 with weights can hold a circular arc
        // exactly, so the error measured below comes from the cubic fit along the spine.
        ASSERT_EQ(result, 2) << spine_is_u;
        ASSERT_NE(surface, nullptr);
        ASSERT_EQ(DS_node_type(surface), B_SURFACE_nt);
        const NURBS_SURF_s* nurbs = reinterpret_cast<B_SURFACE_s*>(surface)->nurbs;
        EXPECT_TRUE(nurbs->rational);
        EXPECT_EQ(spine_is_u ? nurbs->v_degree : nurbs->u_degree, 2) << "across";
        EXPECT_EQ(spine_is_u ? nurbs->u_degree : nurbs->v_degree, 3) << "along";
        EXPECT_FALSE(data->periodic);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 10; ++j) {
                const double across = i / 4.0, along = 3.0 * j / 9.0;
                // `spine_is_u` swaps the two surface parameters, so the arguments swap with it.
                // Across runs over 0 to 1, along keeps the spine's own range 0 to 3.
                const vector p = spine_is_u ? surface_point(surface, along, across)
                                            : surface_point(surface, across, along);
                EXPECT_LT(off_section(p), 1e-5) << spine_is_u << " at " << across << ", " << along;
                EXPECT_NEAR(p.z, along, 1e-5) << "the spine parameter is z";
            }
        GDS_delete_node(surface);
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbFit, SectionsOnlyAreHandedBackWithoutASurface)
{
    CNS_vrb_data* data = held_blend();
    node* surface = nullptr;
    int n = 0;
    double* parms = nullptr;
    vector* points = nullptr;
    // The argument 2 asks for the sections alone. The result is still 2, so a caller cannot infer
    // from it that `surface` was set.
    const int result = CNS_vrb_create(&surface, &n, &parms, &points, data, 0.0, 3.0, null_vector, null_vector, 1, 2,
                                      DS_temporary, false);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(surface, nullptr);
    ASSERT_GE(n, 2);
    // The end parameters are compared exactly: the first and last sections must sit on the ends of
    // the range, not merely near them.
    EXPECT_EQ(parms[0], 0.0);
    EXPECT_EQ(parms[n - 1], 3.0);
    for (int j = 0; j < n; ++j) {
        // Sections are stored one after another, five vectors each, so section j starts at 5 * j.
        expect_near(points[5 * j + 0], {0, 1, parms[j]});
        expect_near(points[5 * j + 1], {1, 0, parms[j]});
        expect_near(points[5 * j + 2], {1, 1, parms[j]});
    }
    EXPECT_EQ(data->section_output, 2);
    CNS_free_vrb_data(data);
}

TEST_F(VrbFit, NothingIsLeftBehindButTheSurface)
{
    const int left = left_behind([&] {
        CNS_vrb_data* data = held_blend();
        node* surface = nullptr;
        CNS_vrb_create(&surface, nullptr, nullptr, nullptr, data, 0.0, 3.0, null_vector, null_vector, 1, 0,
                       DS_temporary, false);
        // The record is released inside the measured call, so anything it failed to give back
        // would be counted too. The surface is returned as the one node allowed to remain.
        CNS_free_vrb_data(data);
        return std::vector<node*>{surface};
    });
    EXPECT_EQ(left, 0);
}

TEST_F(VrbFit, RibsOfOneSection)
{
    report_capture capture;
    // In the evaluator's layout: contacts, centre, middle control point, weight. At t = 0.5 the
    // curve has x = y = 1 / (2 + 2 * cos45) = 0.2929, which is at distance 1 from (1, 1).
    const vector arc[5] = {{0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {cos45, 0, 0}};
    node* rib = CNS_vrb_make_rib_geom(arc, 5);
    ASSERT_NE(rib, nullptr);
    ASSERT_EQ(DS_node_type(rib), B_CURVE_nt);
    for (double t : {0.0, 0.3, 0.5, 1.0}) EXPECT_LT(off_section(point_of(rib, t)), 1e-12) << t;

    // With all points equal there is no arc to build, so the rib is a point node. Callers must
    // check the type of what they get.
    const vector collapsed[5] = {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {1, 0, 0}};
    node* point = CNS_vrb_make_rib_geom(collapsed, 5);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(DS_node_type(point), POINT_nt);

    vector quintic[12];
    for (int i = 0; i < 12; ++i) quintic[i] = {static_cast<double>(i), 0.5 * i * i, 0};
    node* g2 = CNS_vrb_make_rib_geom(quintic, 12);
    ASSERT_NE(g2, nullptr);
    ASSERT_EQ(DS_node_type(g2), B_CURVE_nt);
    EXPECT_EQ(reinterpret_cast<B_CURVE_s*>(g2)->nurbs->degree, 5);
    EXPECT_EQ(reinterpret_cast<B_CURVE_s*>(g2)->nurbs->n_vertices, 8) << "control points 0 to 7 only";
    // The curve ends on its last control point, here (7, 24.5, 0). Had entries 8 to 11 been taken
    // as control points, it would end at (11, 60.5, 0).
    expect_near(point_of(g2, 1.0), quintic[7], 1e-12);

    // The count alone selects the form of the rib. Seven matches neither 5 nor 12, so the result
    // is null with a report.
    const vector seven[7] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}};
    EXPECT_EQ(CNS_vrb_make_rib_geom(seven, 7), nullptr);
    EXPECT_TRUE(reported(capture, "UNKNOWN RIB DATA - HAS create_lsq_fit_vrb BEEN CHANGED?!"));
}

TEST_F(VrbFit, ClosedSpineFitsPeriodicOnlyWhenItsLawCloses)
{
    const double two_pi = 2 * std::numbers::pi;
    const auto law_over_circle = [&](vector at_0, vector at_1) {
        const double vertices[6] = {at_0.x, at_0.y, at_0.z, at_1.x, at_1.y, at_1.z};
        // The law covers the same range as the circle, 0 to two pi, so its two end vertices are
        // the radii at the spine's seam.
        const double knots[2] = {0.0, two_pi};
        const int mults[2] = {2, 2};
        return as_node(GDS_create_b_curve(3, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary));
    };
    struct case_t {
        const char* name;
        vector at_0, at_1;
        bool periodic;
    } const cases[] = {
        {"radii equal at both ends: periodic", {0.5, 0.5, 0}, {0.5, 0.5, 0}, true},
        {"radii differ at the ends: open", {0.5, 0.5, 0}, {0.7, 0.5, 0}, false},
        {"both radii zero at the start: open", {0, 0, 0}, {0, 0, 0}, false},
    };
    for (const case_t& c : cases) {
        CNS_vrb_data* data = wall_record(circle({3, 3, 0}, Z, 1.0, X), law_over_circle(c.at_0, c.at_1));
        data->fit_tolerance[0] = 1e-3;
        node* surface = nullptr;
        // Whether the fit succeeds is not tested: an error it raises is caught and its text
        // dropped. The periodic flag and the range must be set in the record either way, and
        // `surface` may stay null.
        raised_by([&] {
            CNS_vrb_create(&surface, nullptr, nullptr, nullptr, data, 0.0, two_pi, null_vector, null_vector, 0, 0,
                           DS_temporary, false);
        });
        EXPECT_EQ(data->periodic, c.periodic) << c.name;
        EXPECT_EQ(data->start_parm, 0.0) << c.name;
        EXPECT_EQ(data->end_parm, two_pi) << c.name;
        if (surface != nullptr) GDS_delete_node(surface);
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbFit, GrowingBallBetweenWallsFitsCircularAndConicSections)
{
    // Radii 1 + t along the z axis: centres (1 + t, 1 + t, t), contacts
    // (0, 1 + t, t) and (1 + t, 0, t).
    for (int section_kind : {1, 2}) {
        SCOPED_TRACE(section_kind);
        CNS_vrb_data* data = wall_record(line(origin, Z), linear_law({1, 1, 0.5}, {2, 2, 0.5}), section_kind);
        data->fit_tolerance[0] = 1e-5;
        data->start_parm = 0.0;
        data->end_parm = 1.0;
        CNS_crvfit_sample_context* context = CNS_crvfit_new_sample_context(data);
        vector points[12], derivatives[12];
        int status = -1;
        ASSERT_EQ(eval_vrb(&status, points, derivatives, 0.5, 1, context), 5);
        ASSERT_EQ(status, 0);
        // A unit step in t moves the centre by 1 in x, y and z, while each contact stays on its
        // wall and so keeps one coordinate at 0.
        expect_near(derivatives[2], {1, 1, 1}, 1e-5);
        expect_near(derivatives[0], {0, 1, 1}, 1e-5);
        expect_near(derivatives[1], {1, 0, 1}, 1e-5);
        if (section_kind == 2) {
            EXPECT_TRUE(vector_is_null(derivatives[4])) << "the weight row has no derivative";
        }
        DS_free(context);

        node* surface = nullptr;
        ASSERT_EQ(CNS_vrb_create(&surface, nullptr, nullptr, nullptr, data, 0.0, 1.0, null_vector, null_vector, 1, 0,
                                 DS_temporary, false),
                  2);
        ASSERT_NE(surface, nullptr);
        for (double t : {0.0, 0.35, 0.8, 1.0}) {
            expect_near(surface_point(surface, 0.0, t), {0, 1 + t, t}, 1e-5);
            expect_near(surface_point(surface, 1.0, t), {1 + t, 0, t}, 1e-5);
            // Kind 2 sections need not be circular, so only their contacts are checked; the radius
            // test applies to kind 1.
            if (section_kind == 1) {
                const vector p = surface_point(surface, 0.4, t);
                EXPECT_NEAR(std::hypot(p.x - (1 + t), p.y - (1 + t)), 1 + t, 1e-5) << t;
            }
        }
        GDS_delete_node(surface);
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbFit, FailedFitReportsAndHandsBackSectionsOnlyWhenAsked)
{
    report_capture capture;
    // The hold line has no partner surface: every section fails.
    CNS_vrb_data* data = held_blend();
    data->surface[1] = nullptr;
    node* surface = nullptr;
    // Starting from -1 shows that the count is written even when the fit fails.
    int n = -1;
    double* parms = nullptr;
    vector* points = nullptr;
    EXPECT_EQ(CNS_vrb_create(&surface, &n, &parms, &points, data, 0.0, 3.0, null_vector, null_vector, 1, 1,
                             DS_temporary, false),
              1);
    EXPECT_EQ(surface, nullptr);
    EXPECT_TRUE(reported(capture, "CNS_crvfit failure"));
    EXPECT_TRUE(reported(capture, "CNS_vrb failure"));
    EXPECT_EQ(n, 0) << "no section was fitted";
    CNS_free_vrb_data(data);
}
