// The curve fitter: ranges refused, the closed forms of one section, the
// refinement of a closed circle, failing evaluators and section limits, and
// the B-spline form and section points of a fit.
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <numbers>

namespace {

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// Evaluator data: which function, and where it fails (null: nowhere).
struct fit_function {
    int kind;  // 0 the line (t, 2t, 0); 1 the unit circle; 2 (t, t^4, 0) and (t, 0, 0) as two components
    double fails_above = NULL_DOUBLE;
};

int evaluate(int* failed, vector* point, vector* derivative, double t, int need, void* data)
{
    const auto* f = static_cast<const fit_function*>(static_cast<CNS_crvfit_sample_context*>(data)->user_data);
    *failed = f->fails_above != NULL_DOUBLE && t > f->fails_above ? 1 : 0;
    if (*failed != 0) return 0;
    switch (f->kind) {
    case 0:
        point[0] = {t, 2 * t, 0};
        if (need != 0) derivative[0] = {1, 2, 0};
        break;
    case 1:
        point[0] = {std::cos(t), std::sin(t), 0};
        if (need != 0) derivative[0] = {-std::sin(t), std::cos(t), 0};
        break;
    default:
        point[0] = {t, t * t * t * t, 0};
        point[1] = {t, 0, 0};
        if (need != 0) {
            derivative[0] = {1, 4 * t * t * t, 0};
            derivative[1] = {1, 0, 0};
        }
        break;
    }
    return 0;
}

// The line (t, 2t, 0), whose evaluator raises the running sampling's mark
// flag at every t from `marks_from` on.
int evaluate_marking(int* failed, vector* point, vector* derivative, double t, int need, void* data)
{
    auto* context = static_cast<CNS_crvfit_sample_context*>(data);
    const double marks_from = *static_cast<const double*>(context->user_data);
    *failed = 0;
    point[0] = {t, 2 * t, 0};
    if (need != 0) derivative[0] = {1, 2, 0};
    if (t >= marks_from && context->mark_flag != nullptr) *context->mark_flag = 1;
    return 0;
}

int section_count(CNS_crvfit_section* first)
{
    int n = 0;
    for (CNS_crvfit_section* s = first; s != nullptr;) {
        ++n;
        s = s->next;
        if (s == first) break;
    }
    return n;
}

}  // namespace

class CurveFit : public DerivedGeometry {
protected:
    struct outcome {
        int code;
        CNS_crvfit_section* first;
        unsigned char closed;
        CNS_crvfit_result results[2];
    };
    outcome fit(fit_function& f, int count, double t0, double t1, double tolerance, int closure, bool refine = true,
                int max_sections = 400, bool use_tangents = true)
    {
        CNS_crvfit_component components[2];
        CNS_crvfit_init_component(&components[0], 2, evaluate, &f, 1, 1, false);
        CNS_crvfit_init_component(&components[1], 1, nullptr, nullptr, 1, 1, false);
        const CNS_crvfit_tolerances tolerances{tolerance, 0, -1};
        outcome o{};
        o.code = CNS_crvfit(&o.first, &o.closed, o.results, count, components, t0, t1, 0, nullptr, &tolerances,
                            nullptr, nullptr, use_tangents, closure, false, true, refine, max_sections, false);
        return o;
    }
};

TEST_F(CurveFit, EmptyOrReversedRangeGivesOneAndNoSection)
{
    fit_function line{0};
    for (double t1 : {0.0, 1e-12, -1.0}) {
        const outcome o = fit(line, 1, 0.0, t1, 1e-6, 2);
        EXPECT_EQ(o.code, 1) << t1;
        EXPECT_EQ(o.first, nullptr) << t1;
        EXPECT_EQ(o.results[0].status, 1) << t1;
        EXPECT_EQ(o.results[0].failure_parm, 0.0) << t1;
    }
}

// An interval longer than the angular precision but no longer than the
// linear resolution has no span between distinct knots: the fit ends in
// the severe "no bezier segments" rather than fitting a section to it.
TEST_F(CurveFit, AnIntervalWithinTheLinearResolutionHasNoSection)
{
    fit_function line{0};
    const char* routine = ERR_protect(
        [&] {
            fit(line, 1, 0.0, 0.5 * RES_linear(), 1e-6, 2);
            return "";
        },
        [](const ERR_record& r) { return r.routine; });
    EXPECT_STREQ(routine, "impose_knot_sequence");
    const outcome o = fit(line, 1, 0.0, 3.0 * RES_linear(), 1e-6, 2);
    EXPECT_EQ(o.code, 0) << "three resolutions long: one section";
    EXPECT_EQ(section_count(o.first), 1);
    CNS_crvfit_free_sections(o.first);
}

// Imposed knots whose last lies within the linear resolution of the one
// before, both short of t1: the skipped knot would have ended the list, so
// the last section still ends at t1.
TEST_F(CurveFit, ImposedKnotsEndingJustShortOfTheEndStillReachIt)
{
    fit_function line{0};
    const double L = RES_linear();
    const double knots[] = {0, 0, 0, 0, 0.5, 1 - 1.2 * L, 1 - 0.5 * L, 1 - 0.5 * L, 1 - 0.5 * L};
    CNS_crvfit_component components[1];
    CNS_crvfit_init_component(&components[0], 2, evaluate, &line, 1, 1, false);
    const CNS_crvfit_tolerances tolerances{1e-6, 0, -1};
    CNS_crvfit_section* first = nullptr;
    unsigned char closed = 0;
    CNS_crvfit_result results[1];
    ASSERT_EQ(CNS_crvfit(&first, &closed, results, 1, components, 0.0, 1.0, 9, knots, &tolerances, nullptr, nullptr,
                         true, 2, false, true, false, 400, false),
              0);
    ASSERT_EQ(section_count(first), 2);
    EXPECT_EQ(first->next->t_end, 1.0) << "the fit ends at t1";
    CNS_crvfit_free_sections(first);
}

TEST_F(CurveFit, OneOpenSectionTakesBothLengthsByLeastSquares)
{
    fit_function line{0};
    const outcome o = fit(line, 1, 0.0, 1.0, 1e-6, 2);
    ASSERT_EQ(o.code, 0);
    ASSERT_EQ(section_count(o.first), 1);
    const vector expected[4] = {{0, 0, 0}, {1.0 / 3, 2.0 / 3, 0}, {2.0 / 3, 4.0 / 3, 0}, {1, 2, 0}};
    for (int j = 0; j < 4; ++j) EXPECT_LT(length_of(o.first->blocks[0].control[j] - expected[j]), 1e-12) << j;
    EXPECT_LT(o.results[0].max_distance, 1e-12);

    int n = 0, n_knots = 0, r = 0;
    vector** vertices = nullptr;
    double* knots = nullptr;
    CNS_crvfit_errors errors{};
    CNS_crvfit_bspline_form(&n, &vertices, &n_knots, &knots, &r, &errors, o.first, false, 1);
    EXPECT_EQ(n, 4);
    ASSERT_EQ(n_knots, 8);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(knots[j], j < 4 ? 0.0 : 1.0) << j;
    EXPECT_LT(errors.distance, 1e-12);
    CNS_crvfit_free_sections(o.first);
}

TEST_F(CurveFit, ClosedCircleRefinesToEightQuarterPiSections)
{
    fit_function circle{1};
    const double two_pi = 2 * std::numbers::pi;
    const outcome start = fit(circle, 1, 0.0, two_pi, 2e-3, 1, false);
    ASSERT_EQ(start.code, 0);
    ASSERT_EQ(section_count(start.first), 2) << "a closed fit starts with two sections";
    EXPECT_NEAR(start.first->t_end, std::numbers::pi, 1e-15);
    EXPECT_EQ(start.first->next->next, start.first) << "the list runs round";
    CNS_crvfit_section* first = nullptr;
    double* parms = nullptr;
    vector* points = nullptr;
    int n_points = 0;
    first = start.first;
    CNS_crvfit_extract_sections(&n_points, &parms, &points, first, true, 1);
    EXPECT_EQ(n_points, 2) << "a closed two-section fit has two break points";
    CNS_crvfit_free_sections(first);

    const outcome o = fit(circle, 1, 0.0, two_pi, 2e-3, 0);
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(o.closed, 1) << "closure found by test";
    ASSERT_EQ(section_count(o.first), 8);
    for (CNS_crvfit_section* s = o.first; s != nullptr;) {
        EXPECT_NEAR(s->t_end - s->t_start, std::numbers::pi / 4, 1e-12);
        s = s->next;
        if (s == o.first) break;
    }
    EXPECT_NEAR(o.results[0].max_distance, 9.8075e-4, 5e-8);
    int n = 0, n_knots = 0, r = 0;
    vector** vertices = nullptr;
    double* knots = nullptr;
    CNS_crvfit_bspline_form(&n, &vertices, &n_knots, &knots, &r, nullptr, o.first, true, 1);
    EXPECT_EQ(n, 18);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(length_of(vertices[0][16] - vertices[0][0]), 0.0) << "closed: the ends wrap round";
    CNS_crvfit_free_sections(o.first);
}

TEST_F(CurveFit, TwoOpenSectionsGiveSixVerticesAndADoubleKnot)
{
    fit_function quartic{2};
    const outcome o = fit(quartic, 2, 0.0, 1.0, 1e-6, 2, true, 2);
    ASSERT_EQ(o.code, 0);
    ASSERT_EQ(section_count(o.first), 2) << "the section limit ends refinement without failure";
    int n = 0, n_knots = 0, r = 0;
    vector** vertices = nullptr;
    double* knots = nullptr;
    CNS_crvfit_bspline_form(&n, &vertices, &n_knots, &knots, &r, nullptr, o.first, false, 2);
    EXPECT_EQ(n, 6);
    const double expected[10] = {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1};
    ASSERT_EQ(n_knots, 10);
    for (int j = 0; j < 10; ++j) EXPECT_EQ(knots[j], expected[j]) << j;
    int n_points = 0;
    double* parms = nullptr;
    vector* points = nullptr;
    CNS_crvfit_extract_sections(&n_points, &parms, &points, o.first, false, 2);
    ASSERT_EQ(n_points, 3);
    EXPECT_EQ(parms[2], 1.0);
    EXPECT_LT(length_of(points[2 * 2 + 0] - vector{1, 1, 0}), 1e-15) << "component 0 at the end";
    EXPECT_LT(length_of(points[2 * 2 + 1] - vector{1, 0, 0}), 1e-15) << "component 1 at the end";
    CNS_crvfit_free_sections(o.first);
}

TEST_F(CurveFit, FollowerOfAFailingEvaluatorGetsStatusThree)
{
    fit_function quartic{2, 0.5};
    const outcome o = fit(quartic, 2, 0.0, 1.0, 1e-6, 2);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.results[0].status, 2);
    EXPECT_EQ(o.results[1].status, 3);
    EXPECT_GT(o.results[0].failure_parm, 0.5);
    EXPECT_EQ(o.results[1].failure_parm, o.results[0].failure_parm);
    CNS_crvfit_free_sections(o.first);
}

// A section is marked whichever of its samples raises the mark, the last
// one included; its interior samples are then taken again without
// derivatives.
TEST_F(CurveFit, ASectionIsMarkedWhereverItsSamplingRaisesTheMark)
{
    struct case_t {
        const char* name;
        double marks_from;
        int code;
    } const cases[] = {
        {"never raised", 2.0, 0},
        {"raised at an interior sample", 0.5, 3},
        {"raised at the last sample only", 1.0, 3},
    };
    for (const case_t& c : cases) {
        double marks_from = c.marks_from;
        CNS_crvfit_component component;
        CNS_crvfit_init_component(&component, 2, evaluate_marking, &marks_from, 1, 1, false);
        const CNS_crvfit_tolerances tolerances{1e-6, 0, -1};
        CNS_crvfit_section* first = nullptr;
        unsigned char closed = 0;
        const int code = CNS_crvfit(&first, &closed, nullptr, 1, &component, 0, 1, 0, nullptr, &tolerances, nullptr,
                                    nullptr, true, 2, false, true, true, 400, false);
        EXPECT_EQ(code, c.code) << c.name;
        ASSERT_NE(first, nullptr) << c.name;
        ASSERT_EQ(section_count(first), 1) << c.name;
        EXPECT_EQ(first->marked, c.code == 3 ? 1 : 0) << c.name;
        if (c.code == 3) {
            for (int k = 1; k < 8; ++k)
                EXPECT_TRUE(vector_is_null(first->blocks[0].derivative[k])) << c.name << " sample " << k;
        }
        EXPECT_LT(length_of(first->blocks[0].sample[8] - vector{1, 2, 0}), 1e-15) << c.name;
        CNS_crvfit_free_sections(first);
    }
}

TEST_F(CurveFit, EmptyListWarnsOnExtraction)
{
    report_capture capture;
    int n_points = 7;
    double* parms = nullptr;
    vector* points = nullptr;
    CNS_crvfit_extract_sections(&n_points, &parms, &points, nullptr, false, 1);
    EXPECT_EQ(n_points, 0);
    EXPECT_TRUE(reported(capture, "no bezier segs found at all!"));
}

TEST_F(CurveFit, MakeCurvesGivesOneCubicPerComponent)
{
    fit_function quartic{2};
    CNS_crvfit_component components[2];
    CNS_crvfit_init_component(&components[0], 2, evaluate, &quartic, 1, 1, false);
    CNS_crvfit_init_component(&components[1], 1, nullptr, nullptr, 1, 1, false);
    const CNS_crvfit_tolerances tolerances{1e-6, 0, -1};
    B_CURVE_s* curves[2] = {nullptr, nullptr};
    int sections = 400;
    unsigned char lengths = 1;
    ASSERT_EQ(CNS_crvfit_make_curves(curves, nullptr, nullptr, &sections, 2, components, 0, 1, 0, nullptr,
                                     &tolerances, nullptr, nullptr, true, DS_temporary, false, &lengths, true, false),
              0);
    EXPECT_EQ(lengths, 0) << "the slot receives the closed flag";
    EXPECT_GE(sections, 1);
    for (double t : {0.1, 0.37, 0.9}) {
        EXPECT_LT(length_of(point_of(as_node(curves[0]), t) - vector{t, t * t * t * t, 0}), 1e-6) << t;
        EXPECT_LT(length_of(point_of(as_node(curves[1]), t) - vector{t, 0, 0}), 1e-6) << t;
    }
}

// A closed fit makes a periodic curve that runs round the whole circle,
// its first and last sections included.
TEST_F(CurveFit, MakeCurvesOfAClosedFitFollowTheCircleRoundItsJoint)
{
    fit_function circle{1};
    CNS_crvfit_component component;
    CNS_crvfit_init_component(&component, 2, evaluate, &circle, 1, 1, false);
    const CNS_crvfit_tolerances tolerances{2e-3, 0, -1};
    B_CURVE_s* curve = nullptr;
    int sections = 400;
    unsigned char lengths = 1;
    const double two_pi = 2 * std::numbers::pi;
    ASSERT_EQ(CNS_crvfit_make_curves(&curve, nullptr, nullptr, &sections, 1, &component, 0, two_pi, 0, nullptr,
                                     &tolerances, nullptr, nullptr, true, DS_temporary, false, &lengths, true, false),
              0);
    EXPECT_EQ(lengths, 1) << "closed by test";
    ASSERT_NE(curve, nullptr);
    for (double t : {0.0, 0.1, 0.5, 1.0, 3.0, 5.5, 6.0, 6.2}) {
        const vector expected{std::cos(t), std::sin(t), 0};
        EXPECT_LT(length_of(point_of(as_node(curve), t) - expected), 2e-3) << t;
    }
}

TEST_F(CurveFit, SectionLimitAndImposedKnots)
{
    // Two sections cannot hold the quartic to 1e-6: still 0, with the
    // errors achieved.
    fit_function quartic{2};
    const outcome limited = fit(quartic, 2, 0.0, 1.0, 1e-6, 2, true, 2);
    ASSERT_EQ(limited.code, 0);
    EXPECT_GT(limited.results[0].max_distance, 1e-6) << "the achieved error, above tolerance";
    EXPECT_LT(limited.results[1].max_distance, 1e-12) << "the straight component fits";
    CNS_crvfit_free_sections(limited.first);

    // Without refinement the imposed knots are the sections.
    CNS_crvfit_component components[2];
    CNS_crvfit_init_component(&components[0], 2, evaluate, &quartic, 1, 1, false);
    CNS_crvfit_init_component(&components[1], 1, nullptr, nullptr, 1, 1, false);
    const CNS_crvfit_tolerances tolerances{1e-9, 0, -1};
    const double knots[7] = {0, 0, 0.25, 0.5, 0.5, 0.75, 1};
    CNS_crvfit_section* first = nullptr;
    unsigned char closed = 0;
    CNS_crvfit_result results[2]{};
    ASSERT_EQ(CNS_crvfit(&first, &closed, results, 2, components, 0, 1, 7, knots, &tolerances, nullptr, nullptr,
                         true, 2, false, true, false, 400, false),
              0);
    ASSERT_EQ(section_count(first), 4);
    EXPECT_EQ(first->next->t_start, 0.25);
    CNS_crvfit_free_sections(first);
}

TEST_F(CurveFit, TheSectionLimitIsReadBetweenPassesOnly)
{
    // A closed circle starts with two sections, every one of which stays
    // over 1e-6 up to eight: a pass halves them all, and only the count it
    // leaves is held against the limit.
    fit_function circle{1};
    struct case_t {
        int max_sections;
        int sections;
    } const cases[] = {
        {2, 2},  // no pass runs
        {3, 4},  // one pass, past the limit
        {4, 4},  // one pass, at the limit
        {5, 8},  // two passes
    };
    for (const case_t& c : cases) {
        const outcome o = fit(circle, 1, 0.0, 2 * std::numbers::pi, 1e-6, 1, true, c.max_sections);
        EXPECT_EQ(o.code, 0) << "limit " << c.max_sections;
        EXPECT_EQ(section_count(o.first), c.sections) << "limit " << c.max_sections;
        CNS_crvfit_free_sections(o.first);
    }
}

namespace {

// The unit circle (cos 2 pi t, sin 2 pi t, 0) over [0, 1], whose
// derivatives at the two ends are below 1e-18 in every coordinate.
int crvfit_tiny_end_derivatives(int* failed, vector* point, vector* derivative, double t, int need, void*)
{
    *failed = 0;
    const double a = 2 * std::numbers::pi * t;
    point[0] = {std::cos(a), std::sin(a), 0};
    if (need == 0) return 0;
    if (t == 0.0) derivative[0] = {1e-20, 0, 0};
    else if (t == 1.0) derivative[0] = {0, 1e-20, 0};
    else derivative[0] = {-2 * std::numbers::pi * std::sin(a), 2 * std::numbers::pi * std::cos(a), 0};
    return 0;
}

// An error callback that counts its calls, clears ok on the first and
// answers the call's index as the error.
struct crvfit_callback_log {
    int calls = 0;
};

void crvfit_counting_callback(int* ok, double* error, int, const vector*, const vector*, void* data)
{
    auto* log = static_cast<crvfit_callback_log*>(data);
    *ok = log->calls == 0 ? 0 : 1;
    *error = log->calls;
    ++log->calls;
}

}  // namespace

// With failures not tolerated, the evaluation fails when a failed
// component comes before the first one that still evaluates; a later
// component failing alone is reported in its result and the fit goes on.
TEST_F(CurveFit, AFailureFailsTheEvaluationOnlyBeforeTheFirstLiveComponent)
{
    struct case_t {
        const char* name;
        double first_fails_above, second_fails_above;
        int code, first_status, second_status;
    } const cases[] = {
        {"the later component fails alone", NULL_DOUBLE, 0.5, 0, 0, 2},
        {"the first component fails", 0.5, NULL_DOUBLE, 1, 2, 0},
        {"neither fails", NULL_DOUBLE, NULL_DOUBLE, 0, 0, 0},
    };
    for (const case_t& c : cases) {
        fit_function line{0, c.first_fails_above};
        fit_function circle{1, c.second_fails_above};
        CNS_crvfit_component components[2];
        CNS_crvfit_init_component(&components[0], 0, evaluate, &line, 1, 1, false);
        CNS_crvfit_init_component(&components[1], 0, evaluate, &circle, 1, 1, false);
        const CNS_crvfit_tolerances tolerances{1e-3, 0, -1};
        CNS_crvfit_section* first = nullptr;
        unsigned char closed = 0;
        CNS_crvfit_result results[2]{};
        const int code = CNS_crvfit(&first, &closed, results, 2, components, 0, 1, 0, nullptr, &tolerances, nullptr,
                                    nullptr, true, 2, false, true, true, 400, false);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(results[0].status, c.first_status) << c.name;
        EXPECT_EQ(results[1].status, c.second_status) << c.name;
        if (c.second_status == 2) {
            EXPECT_GT(results[1].failure_parm, 0.5) << c.name;
        }
        CNS_crvfit_free_sections(first);
    }
}

// The error callback is called at all nine samples of a section; one that
// clears ok fails the measurement without cutting it short.
TEST_F(CurveFit, TheErrorCallbackSeesEverySampleOfASection)
{
    fit_function line{0};
    CNS_crvfit_component component;
    CNS_crvfit_init_component(&component, 2, evaluate, &line, 1, 1, false);
    const CNS_crvfit_tolerances tolerances{1e-6, 0, 100};
    crvfit_callback_log log;
    CNS_crvfit_section* first = nullptr;
    unsigned char closed = 0;
    const int code = CNS_crvfit(&first, &closed, nullptr, 1, &component, 0, 1, 0, nullptr, &tolerances,
                                crvfit_counting_callback, &log, true, 2, false, true, false, 400, false);
    EXPECT_EQ(code, 1) << "the measurement failed";
    EXPECT_EQ(log.calls, 9);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->max_callback_error, 8.0) << "the largest error over all nine samples";
    CNS_crvfit_free_sections(first);
}

// End derivatives below 1e-18 in every coordinate count as none when the
// fitter decides closure by test: the meeting end points close the fit.
TEST_F(CurveFit, TinyEndDerivativesDoNotOpenAClosureTest)
{
    CNS_crvfit_component component;
    CNS_crvfit_init_component(&component, 0, crvfit_tiny_end_derivatives, nullptr, 1, 1, false);
    const CNS_crvfit_tolerances tolerances{1e-2, 0, -1};
    CNS_crvfit_section* first = nullptr;
    unsigned char closed = 0;
    CNS_crvfit(&first, &closed, nullptr, 1, &component, 0, 1, 0, nullptr, &tolerances, nullptr, nullptr, true, 0,
               false, true, false, 400, false);
    EXPECT_EQ(closed, 1);
    CNS_crvfit_free_sections(first);
}
