// Rebuilding the surface parameters of intersection charts from their
// points: a bicubic sheet cut by a plane, a cylinder cut by a slanted
// plane, an hvec pushed off the sheet that every go fails on, the limits
// the chart ends are copied into, and a curve that has no chart, charted
// first.
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/geometry/bicubic_height_sheet.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Checks QCU_parametrise_intersection, which fills in the two surfaces' parameters and the tangent
// of each chart hvec from its bare point. A fixture builds a curve between two surfaces, gives it
// a chart of points whose parameters are known in closed form, makes the call and then compares
// the chart, the limits and the reports raised on the way. The reports go through report_log,
// which keeps them in one static list shared by its instances. A log therefore has to be
// constructed after the curve is built and before the call it observes, and one log at a time can
// record.
node* as_node(void* p) { return static_cast<node*>(p); }

// Every report raised while it lives, with its integer and character
// arguments in order.
struct report_log {
    struct entry {
        int error_class;
        std::string file;
        std::string format;
        std::vector<long long> integers;
    };
    report_log()
    {
        // The list outlives the object, so it is emptied here. Making a second log while another
        // lives discards what the first had gathered, and destroying either one removes the filter
        // for both.
        entries().clear();
        ERR_set_report_filter(&record);
    }
    ~report_log() { ERR_set_report_filter(nullptr); }

    static std::vector<entry>& entries()
    {
        static std::vector<entry> list;
        return list;
    }
    static int record(int error_class, int, const char*, const char* file, const char*, const char* format,
                      UTL_args args)
    {
        entry e{error_class, file, format, {}};
        // Arguments of other kinds are dropped, so integers.front() is the first integer argument,
        // not necessarily the first argument of the report.
        for (const UTL_arg& a : args)
            if (a.kind == UTL_arg::type::integer) e.integers.push_back(a.integer);
        entries().push_back(e);
        return 1;
    }
    // The indices given with the warnings whose format starts with `start`.
    std::vector<long long> indices_of(const std::string& start) const
    {
        std::vector<long long> out;
        // rfind with position 0 can match only at the start, which makes this a prefix test. A
        // warning without integers counts as 0, so it looks the same here as one that names hvec
        // 0.
        for (const entry& e : entries())
            if (e.error_class == ERR_warning && e.format.rfind(start, 0) == 0)
                out.push_back(e.integers.empty() ? 0 : e.integers.front());
        return out;
    }
    int warnings() const
    {
        int n = 0;
        for (const entry& e : entries()) n += e.error_class == ERR_warning;
        return n;
    }
};

using namespace height_sheet;

// Supplies the bicubic sheet and the plane x = 0.4 that cuts it. The sheet is a height field with
// x = u and y = v, so the cut has u = 0.4 throughout and its v can be read off as model y.
class ParametriseIntersection : public GeometryEnquiry {
protected:
    static constexpr int count = 20;
    static constexpr double cut = 0.4;

    void SetUp() override
    {
        GeometryEnquiry::SetUp();
        sheet = height_sheet::sheet(DS_temporary);
        plane = as_node(GDS_create_plane({cut, 0, 0}, {1, 0, 0}, DS_temporary, {0, 1, 0}));
    }

    // Runs from 0.05 at k = 0 to 0.95 at k = 19 in steps of 0.9 / 19, about 0.047, so k = 7 gives
    // about 0.382. The ends stay clear of v = 0 and v = 1.
    static double v_of(int k) { return 0.05 + 0.9 * k / (count - 1); }
    static vector on_sheet(double v) { return {cut, v, f(cut, v)}; }

    // The sheet's cut as a chart of bare hvecs at v_k, with the given limits.
    INTERSECTION_s* sheet_cut(char start_type = 'L', char end_type = 'B', int n = count)
    {
        // The points spread n values over the same 0.05 to 0.95 as v_of and coincide with it when
        // n is count. n must be at least 2, since the spacing divides by n - 1.
        std::vector<hvec> h;
        for (int k = 0; k < n; ++k) h.push_back(bare(on_sheet(0.05 + 0.9 * k / (n - 1))));
        hvec start[2] = {h.front(), h.front()};
        // A 'T' start gets a point of its own at v = 0.01, before the chart's first at 0.05, so
        // the two entries can be told apart after the call.
        if (start_type == 'T') start[0] = bare(on_sheet(0.01)), start[1] = h.front();
        INTERSECTION_s* c = GDS_create_intersection(sheet, plane, start_type, start, end_type, &h.back(), DS_temporary);
        const double errors[2] = {0, 0};
        c->chart = GDS_create_chart(n, 1e-6, 1e-3, errors, 0.0, NULL_DOUBLE, DS_temporary);
        // The chart is created from a count and tolerances alone, so its points have to be written
        // in before the curve is used.
        for (int k = 0; k < n; ++k) GDS_hvecs(c->chart->hvec)[k] = h[k];
        return c;
    }

    static hvec* chart_of(INTERSECTION_s* c) { return GDS_hvecs(c->chart->hvec); }

    node* sheet = nullptr;
    node* plane = nullptr;
};

TEST_F(ParametriseIntersection, ABicubicSheetCutByAPlaneGetsBothSurfacesParameters)
{
    INTERSECTION_s* c = sheet_cut();
    report_log log;
    QCU_parametrise_intersection(c);
    EXPECT_EQ(log.warnings(), 0);

    const hvec* h = chart_of(c);
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE("hvec " + std::to_string(k));
        const double v = v_of(k);
        EXPECT_NEAR(h[k].u[0], cut, 1e-8);
        EXPECT_NEAR(h[k].v[0], v, 1e-8);
        EXPECT_NEAR(h[k].u[1], v, 1e-8) << "the plane's u runs along its x axis, model y";
        EXPECT_NEAR(h[k].v[1], f(cut, v), 1e-8) << "the plane's v runs along normal x x axis, model z";
        EXPECT_EQ(h[k].t, NULL_DOUBLE);
        ASSERT_FALSE(vector_is_null(h[k].tangent));
        EXPECT_NEAR(length(h[k].tangent), 1.0, 1e-12);
        // Parallel to S_v = (0, 1, f_v), by a central difference.
        const double step = 1e-5;
        vector s_v{0, 1, (f(cut, v + step) - f(cut, v - step)) / (2 * step)};
        s_v = (1.0 / length(s_v)) * s_v;
        // The absolute value leaves the tangent's direction along the curve open. A cosine within
        // 1e-8 of 1 still allows an angle of about 1.4e-4, far more than the error of the central
        // difference.
        EXPECT_NEAR(std::fabs(dot(h[k].tangent, s_v)), 1.0, 1e-8);
    }
    const hvec& start = GDS_hvecs(c->start->hvec)[0];
    const hvec& end = GDS_hvecs(c->end->hvec)[0];
    // The comparisons are exact because each limit must hold the values of its chart end, not
    // values worked out a second time to within a tolerance.
    for (const auto& [limit, k] : {std::pair{&start, 0}, std::pair{&end, count - 1}}) {
        EXPECT_EQ(limit->pvec.y, h[k].pvec.y);
        EXPECT_EQ(limit->u[0], h[k].u[0]);
        EXPECT_EQ(limit->v[1], h[k].v[1]);
        EXPECT_EQ(limit->t, NULL_DOUBLE);
    }
}

TEST_F(ParametriseIntersection, ACylinderCutBySlantedPlaneGetsAnglesAndHeights)
{
    const double R = 1.5;
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, R, '+', DS_temporary, {1, 0, 0}));
    // The normal (-0.5, 0, 1) through the origin gives the plane z = x / 2. On the cylinder x = R
    // cos a, hence the height 0.5 R cos a used for the points below.
    node* slant = as_node(GDS_create_plane({0, 0, 0}, MAT_normalise(vector{-0.5, 0, 1}), DS_temporary, {0, 1, 0}));
    const int n = 12;
    std::vector<double> angles;
    std::vector<hvec> h;
    for (int k = 0; k < n; ++k) {
        // Twelve angles from 0.2 to 5.7, all below 2 pi, so the chart does not cross the
        // cylinder's seam and the fmod in the check leaves them as they are.
        angles.push_back(0.2 + 0.5 * k);
        const double a = angles.back();
        h.push_back(bare({R * std::cos(a), R * std::sin(a), 0.5 * R * std::cos(a)}));
    }
    INTERSECTION_s* c = GDS_create_intersection(cylinder, slant, 'L', &h.front(), 'L', &h.back(), DS_temporary);
    const double errors[2] = {0, 0};
    c->chart = GDS_create_chart(n, 1e-6, 1e-3, errors, 0.0, NULL_DOUBLE, DS_temporary);
    for (int k = 0; k < n; ++k) chart_of(c)[k] = h[k];

    report_log log;
    QCU_parametrise_intersection(c);
    EXPECT_EQ(log.warnings(), 0);
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE("hvec " + std::to_string(k));
        const hvec& got = chart_of(c)[k];
        // The cylinder's axis is z from the origin and its x axis is model x, so u is the polar
        // angle and v is the height z.
        EXPECT_NEAR(got.u[0], std::fmod(angles[k], 2 * std::numbers::pi), 1e-12);
        EXPECT_NEAR(got.v[0], 0.5 * R * std::cos(angles[k]), 1e-12);
        EXPECT_NE(got.u[1], NULL_DOUBLE);
        EXPECT_FALSE(vector_is_null(got.tangent));
    }
}

// The same cut through a swept surface: the unit circle about the origin
// in the plane y = 0, at (cos u, 0, -sin u), swept along y.
class ParametriseSweptCut : public ParametriseIntersection {
protected:
    void SetUp() override
    {
        ParametriseIntersection::SetUp();
        node* section = as_node(GDS_create_circle({0, 0, 0}, {0, 1, 0}, 1.0, DS_temporary, {1, 0, 0}));
        swept = as_node(GDS_create_swept_surf(section, {0, 1, 0}, '+', DS_temporary));
    }
    // The circle's x is cos u, so the plane x = 0.4 meets it at u = acos 0.4, about 1.159. The cut
    // is the straight line there along y, with z = -sin u, about -0.917, at every v; g therefore
    // ignores its argument.
    static double angle() { return std::acos(cut); }
    static double g(double) { return -std::sin(angle()); }

    // A chart of bare hvecs at (0.4, v_k, -sin u), hvec `off` pushed 1e-5
    // along the surface normal.
    INTERSECTION_s* cut_with_one_off(int off)
    {
        std::vector<hvec> h;
        for (int k = 0; k < count; ++k) h.push_back(bare({cut, v_of(k), g(cut)}));
        svec at{};
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns the curve.
        EXPECT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, angle(), v_of(off), swept, false, false), 0);
        vector normal{};
        EXPECT_EQ(QSU_normal(&normal, &at, false), 0);
        // The push comes before the curve is created, so with `off` at 0 or count - 1 the limit at
        // that end receives the displaced point too. The normal is perpendicular to the sweep
        // direction, so y, and with it v_k, is unchanged.
        h[off].pvec = h[off].pvec + 1e-5 * normal;
        INTERSECTION_s* c = GDS_create_intersection(swept, plane, 'L', &h.front(), 'B', &h.back(), DS_temporary);
        const double errors[2] = {0, 0};
        c->chart = GDS_create_chart(count, 1e-6, 1e-3, errors, 0.0, NULL_DOUBLE, DS_temporary);
        for (int k = 0; k < count; ++k) chart_of(c)[k] = h[k];
        return c;
    }

    node* swept = nullptr;
};

TEST_F(ParametriseSweptCut, AnHvecOffTheSurfaceKeepsNullParametersAfterEveryGo)
{
    struct off_case {
        const char* name;
        int index;
        // The hvec indices expected in the warnings of each go, in order; an empty list requires
        // that the go raised no warning at all.
        std::vector<long long> second, third, fourth;
        bool fifth;
    };
    // The position in the chart decides which goes are reported: hvec 7 appears in the second,
    // third and fourth, hvec 0 in the second and fourth and then a fifth, the last hvec in the
    // third alone.
    const off_case cases[] = {
        {"inside the chart", 7, {7}, {7}, {7}, false},
        {"the first hvec", 0, {0}, {}, {0}, true},
        {"the last hvec", count - 1, {}, {count - 1}, {}, false},
    };
    {
        // Once through every road first, so that caches the surfaces keep
        // for later calls do not count below.
        INTERSECTION_s* warm = cut_with_one_off(0);
        report_log quiet;
        QCU_parametrise_intersection(warm);
    }
    for (const off_case& c : cases) {
        SCOPED_TRACE(c.name);
        INTERSECTION_s* curve = cut_with_one_off(c.index);
        report_log log;
        DS_statistics_t before{};
        // Counted after the curve and the log exist, so the difference covers only what the call
        // itself leaves allocated.
        DS_statistics(&before);
        QCU_parametrise_intersection(curve);
        DS_statistics_t after{};
        DS_statistics(&after);
        EXPECT_EQ(after.temporary_blocks, before.temporary_blocks) << "the fifth go's curve is deleted";

        EXPECT_EQ(log.indices_of("Have another go"), c.second);
        EXPECT_EQ(log.indices_of("Have third go"), c.third);
        EXPECT_EQ(log.indices_of("Have fourth go"), c.fourth);
        // Only the number of fifth-go warnings is compared, not the index they carry.
        EXPECT_EQ(log.indices_of("Have fifth go").size(), c.fifth ? 1u : 0u);
        for (int k = 0; k < count; ++k) {
            const hvec& h = chart_of(curve)[k];
            if (k == c.index) {
                // The two-surface goes that failed leave all four null.
                EXPECT_EQ(h.u[0], NULL_DOUBLE);
                EXPECT_EQ(h.v[0], NULL_DOUBLE);
            } else {
                // One hvec that cannot be placed must not cost its neighbours their parameters, so
                // the other 19 are held to the exact cut.
                EXPECT_NEAR(h.u[0], angle(), 1e-8) << "hvec " << k;
                EXPECT_NEAR(h.v[0], v_of(k), 1e-8) << "hvec " << k;
                EXPECT_NEAR(h.u[1], v_of(k), 1e-8) << "hvec " << k;
            }
        }
    }
}

TEST_F(ParametriseIntersection, AnHvecOffTheBicubicSheetKeepsNullParameters)
{
    INTERSECTION_s* curve = sheet_cut();
    // Moves the chart's own hvec after the curve is built, so the limits keep their points on the
    // sheet.
    hvec& moved = chart_of(curve)[7];
    svec at{};
    ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, cut, v_of(7), sheet, false, false), 0);
    vector normal{};
    ASSERT_EQ(QSU_normal(&normal, &at, false), 0);
    moved.pvec = moved.pvec + 1e-5 * normal;
    // Stays empty unless the handler runs. The handler separates ERR_code_not_available from other
    // errors, and either outcome fails the test with its own message.
    std::string stopped;
    ERR_protect([&] { QCU_parametrise_intersection(curve); return 0; },
                [&](const ERR_record& r) {
                    stopped = r.code == ERR_code_not_available ? "the search in a box around the point" : "failure";
                    return 0;
                });
    // Parameterising a point off a B-surface ends in the search in a box
    // around it, which must not fail.
    ASSERT_NE(stopped, "failure");
    ASSERT_EQ(stopped, "") << "the call raised a failure in this routine";
    EXPECT_EQ(chart_of(curve)[7].u[0], NULL_DOUBLE);
    EXPECT_NEAR(chart_of(curve)[8].u[0], cut, 1e-8);
}

TEST_F(ParametriseIntersection, LimitsTakeTheChartEndsByTheirType)
{
    // A terminator keeps its own point and takes chart hvec 0 second.
    INTERSECTION_s* c = sheet_cut('T', 'B');
    // Copied by value before the call, because a reference into the limit would be compared with
    // itself afterwards.
    const hvec terminator = GDS_hvecs(c->start->hvec)[0];
    report_log log;
    QCU_parametrise_intersection(c);
    const hvec* limit = GDS_hvecs(c->start->hvec);
    EXPECT_EQ(limit[0].pvec.z, terminator.pvec.z);
    EXPECT_EQ(limit[0].u[0], terminator.u[0]);
    EXPECT_EQ(limit[1].pvec.y, chart_of(c)[0].pvec.y);
    EXPECT_NEAR(limit[1].u[0], cut, 1e-8);
    EXPECT_NEAR(limit[1].v[0], v_of(0), 1e-8);

    // An unknown letter is reported and the limit left as it was.
    for (const char* end : {"start", "end"}) {
        // Only the limit being tested gets the letter 'X'; the other end keeps a valid type, so a
        // single report is expected.
        INTERSECTION_s* odd = sheet_cut(end[0] == 's' ? 'X' : 'L', end[0] == 's' ? 'B' : 'X');
        LIMIT_s* l = end[0] == 's' ? odd->start : odd->end;
        const double before = GDS_hvecs(l->hvec)[0].u[0];
        // Takes over the shared list from the log above, which is not read again.
        report_log unexpected;
        QCU_parametrise_intersection(odd);
        const std::string format = std::string("Unexpected ") + end + " limit type: $c";
        int seen = 0;
        for (const auto& e : report_log::entries())
            if (e.format == format) {
                ++seen;
                EXPECT_EQ(e.error_class, ERR_mild_interface);
                ASSERT_FALSE(e.integers.empty());
                // The letter for $c arrives as an integer argument, so it is found among the
                // integers.
                EXPECT_EQ(e.integers.front(), 'X');
            }
        EXPECT_EQ(seen, 1) << end;
        EXPECT_EQ(GDS_hvecs(l->hvec)[0].u[0], before) << end;
    }
}

TEST_F(ParametriseIntersection, ACurveWithoutAChartIsChartedFromItsStartToItsEnd)
{
    INTERSECTION_s* c = sheet_cut();
    // The limits still hold the points at v = 0.05 and 0.95, and these are what the new chart has
    // to run between.
    c->chart = nullptr;
    ASSERT_FALSE(not_available([&] { QCU_parametrise_intersection(c); }));
    ASSERT_NE(c->chart, nullptr);
    // The number of hvecs is chosen by the charting and need not be count, so the checks below use
    // each hvec's own point instead of v_of(k).
    const int n = QCU_chart_count(c->chart);
    ASSERT_GE(n, 2);
    const hvec* h = chart_of(c);
    EXPECT_LT(length(h[0].pvec - on_sheet(v_of(0))), RES_linear());
    EXPECT_LT(length(h[n - 1].pvec - on_sheet(v_of(count - 1))), RES_linear());
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE("hvec " + std::to_string(k));
        EXPECT_NEAR(h[k].pvec.x, cut, RES_linear());
        EXPECT_NEAR(h[k].pvec.z, f(cut, h[k].pvec.y), 1e-7);
        EXPECT_NEAR(h[k].u[0], cut, 1e-8);
        EXPECT_NEAR(h[k].v[0], h[k].pvec.y, 1e-8);
        // Strictly rising y rules out repeated points and steps backwards as well as a chart made
        // from end to start.
        if (k > 0) {
            EXPECT_GT(h[k].pvec.y, h[k - 1].pvec.y) << "from the start towards the end";
        }
    }
}

}  // namespace
