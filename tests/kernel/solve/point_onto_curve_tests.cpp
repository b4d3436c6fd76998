// Points onto curves and pieces of curves, the estimate records they start
// from, and the per-thread cache of relaxed curve points.
#include "kernel/solve/rel.h"

#include "kernel/base/utl.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/geometry_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr double pi = 3.14159265358979323846;

class PointOntoCurve : public GeometryEnquiry {
protected:
    REL_cu_est_s record_for(node* curve, vector point)
    {
        REL_cu_est_s record;
        REL_est_parm_on_curve(&record, curve, point);
        return record;
    }

    // EXPECT and not ASSERT, because a fatal assertion can stand only in a function returning
    // void. A failed evaluation is recorded and the test goes on with the cvec as it is.
    static cvec cvec_at(node* curve, double t)
    {
        cvec c;
        EXPECT_NE(QCU_cvec_at_parm(&c, nullptr, 0, t, curve), 4);
        return c;
    }
};

TEST_F(PointOntoCurve, LinesCirclesAndEllipsesAnswerInClosedForm)
{
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 1}, {1, 0, 0}, DS_temporary));
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 2.0, DS_temporary, {1, 0, 0}));
    node* ellipse =
        reinterpret_cast<node*>(GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 3.0, {1, 0, 0}, 1.0, DS_temporary));
    // The degenerate rows fix which of several equally near points is chosen. On the circle's axis
    // every point is equally near, and the answer lies along the reference direction, at (2, 0,
    // 0). From the ellipse's centre both ends of the short axis are at distance 1, and the
    // positive one is taken. Both still answer true, with REL_cu_soln_not_unique.
    const struct {
        const char* name;
        node* curve;
        vector point;
        vector foot;
        int code;
    } cases[] = {
        {"line", line, {3, 4, 5}, {3, 0, 1}, REL_cu_converged_normally},
        {"circle", circle, {0, 5, 7}, {0, 2, 0}, REL_cu_converged_normally},
        {"circle on its axis", circle, {0, 0, 7}, {2, 0, 0}, REL_cu_soln_not_unique},
        {"ellipse beyond a vertex", ellipse, {0, 4, 0}, {0, 1, 0}, REL_cu_converged_normally},
        {"ellipse centre", ellipse, {0, 0, 0}, {0, 1, 0}, REL_cu_soln_not_unique},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REL_cu_est_s record = record_for(c.curve, c.point);
        // For these kinds the estimate does no search: the record carries the target but no start
        // parameter, since the closed form needs none.
        EXPECT_EQ(record.parm, NULL_DOUBLE);
        EXPECT_EQ(record.chart_index, REL_no_chart_index);
        EXPECT_EQ(record.estimate_status, 2);
        cvec out;
        // A value that none of the expected codes has, so a code left unwritten would show.
        int code = -1;
        ASSERT_TRUE(REL_to_curve(&out, &code, REL_orthogonal, &record, 0));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(out.curve, c.curve);
        // The closed form returns the point without its parameter; a caller that needs t has to
        // find it separately.
        EXPECT_EQ(out.t, NULL_DOUBLE);
        EXPECT_NEAR(length(out.pvec - c.foot), 0.0, 1e-14);
    }
}

TEST_F(PointOntoCurve, MissingRecordAndUnsupportedKindsFailWithACode)
{
    // Must be in place before the call, so that it catches the report the call raises.
    report_capture reports;
    cvec out;
    int code = -1;
    // A null record is refused before any curve is looked at: the answer is false, the code is
    // set, and one mild internal error is reported.
    EXPECT_FALSE(REL_to_curve(&out, &code, REL_orthogonal, nullptr, 0));
    EXPECT_EQ(code, REL_cu_fail);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "trying to get estimates from stack");
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);

    // A curve kind without a relaxation (an offset curve) answers false and
    // leaves the caller's code as it was, whatever it held.
    REL_cu_est_s record;
    REL_init_cu_est(&record, make<node>(OFFSET_CURVE_nt), nullptr, {0, 0, 0}, null_vector, NULL_DOUBLE,
                    REL_no_chart_index, nullptr, 2, false);
    // Valid codes are tried as well as -1, because a caller that ignored the false answer would
    // read a leftover REL_cu_converged_normally as success. The return value has to be checked
    // before the code.
    for (const int held : {-1, static_cast<int>(REL_cu_converged_normally), static_cast<int>(REL_cu_hit_boundary)}) {
        code = held;
        EXPECT_FALSE(REL_to_curve(&out, &code, REL_orthogonal, &record, 0));
        EXPECT_EQ(code, held);
    }
}

TEST_F(PointOntoCurve, SilhouetteWithoutAnEstimateIsSingular)
{
    REL_cu_est_s record;
    REL_init_cu_est(&record, make<node>(SILHOUETTE_nt), nullptr, {0, 0, 0}, null_vector, NULL_DOUBLE,
                    REL_no_chart_index, nullptr, 3, false);
    cvec out;
    int code = -1;
    // Unlike the offset curve above, this kind does write the code when it answers false: with no
    // parameter to start from, the result is REL_cu_singular.
    EXPECT_FALSE(REL_to_curve(&out, &code, REL_orthogonal, &record, 0));
    EXPECT_EQ(code, REL_cu_singular);
}

TEST_F(PointOntoCurve, NearCvecKeepsTheKnownParameterOnlyWithinTheResolution)
{
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {0, 1, 0}, DS_temporary));
    const cvec known{line, {0, 2, 0}, 2.0};
    const double L = RES_linear();
    // The limit is inclusive: a displacement of exactly L keeps the parameter, and 1.0000001 L
    // drops it. Only the distance counts, not the direction: (0, 0.5, 0) runs along the line to
    // the point at parameter 2.5, yet the known 2.0 is dropped and not shifted.
    const struct {
        const char* name;
        vector displacement;
        double parm;
    } cases[] = {
        {"exactly the resolution", {L, 0, 0}, 2.0},
        {"snapped tiny components", {0, L, 1e-19}, 2.0},
        {"just beyond", {1.0000001 * L, 0, 0}, NULL_DOUBLE},
        {"far", {0, 0.5, 0}, NULL_DOUBLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REL_cu_est_s record;
        REL_est_parm_near_cvec(&record, &known, c.displacement);
        EXPECT_EQ(record.parm, c.parm);
        EXPECT_EQ(record.curve, line);
        // The target is the known point plus the displacement in each case, whether or not the
        // parameter survives.
        EXPECT_NEAR(length(record.relax_pvec - (known.pvec + c.displacement)), 0.0, 1e-18);
        EXPECT_FALSE(record.solution);
        EXPECT_FALSE(record.whole_curve);
        EXPECT_EQ(record.su_ests, nullptr);
    }
}

TEST_F(PointOntoCurve, InitialisersFillEveryField)
{
    REL_cu_est_s cu;
    // Filling the record with a nonzero pattern first makes a field that the initialiser leaves
    // unset differ from the expected value.
    std::memset(&cu, 0x5A, sizeof cu);
    const double parms[4] = {1, 2, 3, 4};
    REL_init_cu_est(&cu, nullptr, nullptr, {1, 2, 3}, {4, 5, 6}, 0.5, 7, parms, 1, true);
    EXPECT_EQ(cu.underlying_parms[3], 4.0);
    EXPECT_EQ(cu.chart_index, 7);
    EXPECT_TRUE(cu.solution);
    EXPECT_FALSE(cu.whole_curve);
    EXPECT_EQ(cu.cu_ests, nullptr);
    // The same record is used again on purpose: a null array must overwrite the 1, 2, 3, 4 of the
    // first call with NULL_DOUBLE, not leave them standing.
    REL_init_cu_est(&cu, nullptr, nullptr, {1, 2, 3}, null_vector, NULL_DOUBLE, REL_no_chart_index, nullptr, 2,
                    false);
    for (double p : cu.underlying_parms) EXPECT_EQ(p, NULL_DOUBLE);

    REL_su_est_s su;
    std::memset(&su, 0x5A, sizeof su);
    // One parameter is given and the other is null, which shows that the two are stored
    // independently.
    REL_init_su_est(&su, nullptr, {1, 2, 3}, null_vector, 0.25, NULL_DOUBLE, {0, 0, 1}, false);
    EXPECT_EQ(su.parms[0], 0.25);
    EXPECT_EQ(su.parms[1], NULL_DOUBLE);
    EXPECT_EQ(su.plane_normal, (vector{0, 0, 1}));
    EXPECT_EQ(su.su_ests, nullptr);
    EXPECT_EQ(su.cu_ests, nullptr);
}

// ---------------------------------------------------------------- bounded curves

class PointOntoBoundedCurve : public PointOntoCurve {};

TEST_F(PointOntoBoundedCurve, FeetBeyondAnEndGiveThatEnd)
{
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
    node* ellipse =
        reinterpret_cast<node*>(GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 2.0, {1, 0, 0}, 1.0, DS_temporary));
    // A foot inside the piece gives the converged code, otherwise the nearer end is returned with
    // REL_b_cu_hit_boundary. For (-1, 2, 0) the circle's foot is at about 117 degrees, past the
    // arc's end at 90, so (0, 1, 0) is the answer. A foot exactly on an end still counts as
    // converged, as for (0, 3, 0) on the ellipse arc. From (0, -3, 0) both ends at 45 and 135
    // degrees are equally far, and the start wins.
    const struct {
        const char* name;
        node* curve;
        double t0, t1;
        vector point;
        int code;
        vector expected;  // the answer's point
    } cases[] = {
        {"line, foot inside", line, 0.0, 1.0, {0.25, 3, 0}, REL_b_cu_converged_normally, {0.25, 0, 0}},
        {"line, foot beyond the end", line, 0.0, 1.0, {2, 1, 0}, REL_b_cu_hit_boundary, {1, 0, 0}},
        {"line, foot before the start", line, 0.0, 1.0, {-3, 1, 0}, REL_b_cu_hit_boundary, {0, 0, 0}},
        {"circle arc, foot inside", circle, 0.0, pi / 2, {1, 1, 0}, REL_b_cu_converged_normally,
         {std::sqrt(0.5), std::sqrt(0.5), 0}},
        {"circle arc, foot beyond the end", circle, 0.0, pi / 2, {-1, 2, 0}, REL_b_cu_hit_boundary, {0, 1, 0}},
        {"ellipse arc, foot inside", ellipse, 0.0, pi / 2, {0, 3, 0}, REL_b_cu_converged_normally, {0, 1, 0}},
        {"ellipse arc, foot beyond the end", ellipse, 0.0, pi / 2, {-3, 0.5, 0}, REL_b_cu_hit_boundary, {0, 1, 0}},
        // Equally far from both ends, the foot off the piece: the start.
        {"line, foot in the middle far off", line, -1.0, 1.0, {0, 5, 0}, REL_b_cu_converged_normally, {0, 0, 0}},
        {"circle arc, equal ends", circle, pi / 4, 3 * pi / 4, {0, -3, 0}, REL_b_cu_hit_boundary,
         {std::sqrt(0.5), std::sqrt(0.5), 0}},
        {"ellipse arc, equal ends", ellipse, pi / 4, 3 * pi / 4, {0, -3, 0}, REL_b_cu_hit_boundary,
         {2 * std::sqrt(0.5), std::sqrt(0.5), 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ends are passed as evaluated cvecs holding curve, point and parameter, in the order
        // of increasing parameter.
        const cvec start = cvec_at(c.curve, c.t0), end = cvec_at(c.curve, c.t1);
        cvec out;
        int code = -1;
        bool answered = false;
        ASSERT_FALSE(not_available([&] {
            // The result leaves the lambda through the captured variable, because the wrapper's
            // own return value is what the assertion tests.
            answered = REL_to_bounded_curve(&out, &code, &start, &end, c.point, REL_orthogonal, nullptr);
        }));
        EXPECT_TRUE(answered);
        EXPECT_EQ(code, c.code);
        EXPECT_NEAR(length(out.pvec - c.expected), 0.0, 1e-12);
    }
}

TEST_F(PointOntoBoundedCurve, WithdrawnAndUnknownKindsFailWithCodeNine)
{
    report_capture reports;
    for (int type : {CPC_nt, PARACURVE_nt, OFFSET_CURVE_nt}) {
        node* curve = make<node>(type);
        const cvec start{curve, {0, 0, 0}, 0.0}, end{curve, {1, 0, 0}, 1.0};
        cvec out;
        int code = -1;
        // The bounded form writes a failure code for an offset curve, where REL_to_curve leaves
        // the caller's code untouched. The two calls also use different sets of codes, REL_b_cu_
        // and REL_cu_, which must not be mixed in comparisons.
        EXPECT_FALSE(REL_to_bounded_curve(&out, &code, &start, &end, {0.5, 1, 0}, REL_orthogonal, nullptr));
        EXPECT_EQ(code, REL_b_cu_fail);
    }
    // One report for each kind. Index 2 below is the offset curve's, because the loop visits it
    // last; reordering the list would change which message is checked.
    ASSERT_EQ(reports.all().size(), 3u);
    EXPECT_EQ(reports.all()[2].format, "Unrecognised curve type $node");
    for (const captured_report& r : reports.all()) EXPECT_EQ(r.error_class, ERR_mild_internal);
}

// ---------------------------------------------------------------- the cache

class CurveEstimateCache : public PointOntoCurve {
protected:
    // The caches outlive a single test on the same thread, so entries left by an earlier one would
    // shift the slot numbers checked here. They are cleared after the base has set up.
    void SetUp() override
    {
        PointOntoCurve::SetUp();
        REL_reset_cu_est_cache(0);
        REL_reset_su_est_cache(0);
    }

    node* circle(double radius)
    {
        return reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, radius, DS_temporary, {1, 0, 0}));
    }
};

TEST_F(CurveEstimateCache, SeventhCurveEvictsTheFirst)
{
    node* curves[7];
    for (int i = 0; i < 7; ++i) {
        curves[i] = circle(1.0 + i);
        const cvec c = cvec_at(curves[i], 0.5);
        // The result is the slot used. The first six curves take slots 0 to 5; the seventh finds
        // the cache full and also gets 5.
        EXPECT_EQ(REL_remember_cvec(&c), std::min(i, REL_est_cache_size - 1));
    }
    // Eviction drops slot 0 and moves the rest down by one, so the slots stay in order of arrival
    // and a slot number is not a lasting handle.
    for (int i = 0; i < REL_est_cache_size; ++i) EXPECT_EQ(REL_cu_est_cache_entry(i).curve, curves[i + 1]);
    // Only the curve is set, as the key. Point and parameter start out null, so the 0.5 found
    // below can come only from the cache.
    cvec probe{curves[0], null_vector, NULL_DOUBLE};
    EXPECT_FALSE(REL_recall_cvec(&probe));
    probe.curve = curves[6];
    EXPECT_TRUE(REL_recall_cvec(&probe));
    EXPECT_EQ(probe.t, 0.5);
}

TEST_F(CurveEstimateCache, SameCurveIsUpdatedInPlaceAndNullParametersAreNotKept)
{
    node* a = circle(1.0);
    node* b = circle(2.0);
    const cvec first = cvec_at(a, 0.1), second = cvec_at(b, 0.2), again = cvec_at(a, 0.3);
    REL_remember_cvec(&first);
    REL_remember_cvec(&second);
    // Remembering a curve again overwrites its slot 0 and does not take slot 2, so a curve never
    // fills the cache with its own points.
    EXPECT_EQ(REL_remember_cvec(&again), 0);
    EXPECT_EQ(REL_cu_est_cache_entry(0).t, 0.3);
    EXPECT_EQ(REL_cu_est_cache_entry(2).curve, nullptr);
    const cvec no_parameter{b, {1, 1, 1}, NULL_DOUBLE};
    // -1 means nothing was stored. The curve's earlier entry with parameter 0.2 survives and is
    // not replaced by a point that has no parameter.
    EXPECT_EQ(REL_remember_cvec(&no_parameter), -1);
    EXPECT_EQ(REL_cu_est_cache_entry(1).t, 0.2);
}

TEST_F(CurveEstimateCache, ChangedCurveLosesItsEntryAtRecall)
{
    node* a = circle(1.0);
    node* b = circle(2.0);
    node* c = circle(3.0);
    for (node* curve : {a, b, c}) {
        const cvec at = cvec_at(curve, 1.0);
        REL_remember_cvec(&at);
    }
    // A change below the resolution keeps the entry.
    reinterpret_cast<CIRCLE_s*>(b)->radius += 0.5 * RES_linear();
    // The circle's point at parameter 1 has moved by half the resolution, which still counts as
    // the same point.
    cvec probe{b, null_vector, NULL_DOUBLE};
    EXPECT_TRUE(REL_recall_cvec(&probe));
    // The radius is now 2.5 resolutions from the one remembered, and 2 from the one at the last
    // recall, so the entry is stale by either measure.
    reinterpret_cast<CIRCLE_s*>(b)->radius += 2.0 * RES_linear();
    // Set up afresh, because the successful recall above filled the probe in.
    probe = {b, null_vector, NULL_DOUBLE};
    EXPECT_FALSE(REL_recall_cvec(&probe));
    EXPECT_EQ(REL_cu_est_cache_entry(0).curve, a);
    // The failed recall removed the middle entry and closed the gap: the third curve moved from
    // slot 2 to slot 1.
    EXPECT_EQ(REL_cu_est_cache_entry(1).curve, c);
    EXPECT_EQ(REL_cu_est_cache_entry(2).curve, nullptr);
}

TEST_F(CurveEstimateCache, MemoryEventsEmptyTheCaches)
{
    // The caches hold plain node pointers, which must not outlive a clearing or reorganising of
    // the memory behind them. Nothing links those events to the caches until these callbacks are
    // registered, so this comes before the first event.
    UTL_register_temp_clear_callback(REL_reset_thread_caches);
    UTL_register_memory_callback(REL_reset_main_caches);
    const struct {
        const char* name;
        // Lambdas that capture nothing convert to plain function pointers, so a new event here
        // cannot use local variables.
        void (*event)();
    } events[] = {
        {"clearing a temporary mark", [] { DS_temp_clear(DS_temp_mark()); }},
        {"a new rollback mark", [] { UTL_memory_event(UTL_memory_mark_created); }},
        {"memory reorganised", [] { UTL_memory_event(UTL_memory_reorganised); }},
    };
    for (const auto& e : events) {
        SCOPED_TRACE(e.name);
        const cvec at = cvec_at(circle(1.0), 0.7);
        REL_remember_cvec(&at);
        // Checks that the entry is really there before the event; otherwise an empty slot
        // afterwards would prove nothing. Each turn stores a new one, since the event before it
        // emptied the cache.
        ASSERT_EQ(REL_cu_est_cache_entry(0).curve, at.curve);
        e.event();
        EXPECT_EQ(REL_cu_est_cache_entry(0).curve, nullptr);
    }
}

// ---------------------------------------------------------------- printers

TEST(RelaxationPrinters, EnumerationsPrintTheirNames)
{
    // The $REL_ formats are known to UTL_sprintf only once their printers are registered.
    REL_register_printers();
    // Some enumerations print the number in brackets after the name and others the name alone.
    // Values outside the range keep to the style of their enumeration: "Unknown enum [9]" against
    // "Unknown enum 10".
    const struct {
        const char* format;
        int value;
        const char* printed;
    } cases[] = {
        {"$REL_external", 6, "REL_hit_boundary [6]"},
        {"$REL_external", 9, "Unknown enum [9]"},
        {"$REL_to_two_surfaces", 7, "REL_q_two_su_tangent"},
        {"$REL_to_two_surfaces", 10, "Unknown enum 10"},
        {"$REL_to_b_curve", 3, "REL_b_cu_soln_outside_bdry"},
        {"$REL__q_implicit", 5, "REL_q_impl_fail"},
        {"$REL_step", 3, "huge_step [3]"},
        {"$REL_residue", 0, "REL_converged [0]"},
    };
    for (const auto& c : cases) {
        // UTL_sprintf is given no size, so the buffer has to be large enough for the longest text.
        char buffer[128];
        UTL_sprintf(buffer, c.format, c.value);
        EXPECT_STREQ(buffer, c.printed) << c.format << " " << c.value;
    }
    char buffer[256];
    // The boundary type 7 is out of range on purpose. The record's printer must show it as
    // unknown, and the text is searched for that line because other fields are printed around it.
    const REL_su_bdry link{nullptr, 'u', 'L', 0.5, static_cast<REL_bdry_type>(7), nullptr};
    UTL_sprintf(buffer, "$REL_su_bdry", &link);
    EXPECT_NE(std::string(buffer).find("boundary        Unknown enum [7]"), std::string::npos) << buffer;
}

TEST(RelaxationPrinters, NullRecordsPrintNull)
{
    REL_register_printers();
    for (const char* format : {"$REL_cu_est_s", "$REL_su_est_s", "$REL_cu_bdry", "$REL_su_bdry"}) {
        char buffer[64];
        // The printers take pointers to records, so each has to test for null before reading a
        // field.
        UTL_sprintf(buffer, format, nullptr);
        EXPECT_STREQ(buffer, "null") << format;
    }
}

}  // namespace
