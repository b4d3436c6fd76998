// The exploration march and the chart builder on the plane z = 0.25 cut
// through the rational cylinder of radius 1: a walk that closes, one that
// stops at a stop hvec, leaves a box or runs out of its length budget; a
// bicubic sheet whose tree leaves the walk never skips; charts that reach,
// miss or are dropped; rollback of a chart made on a permanent curve; and
// charts given their curve's permanence.
#include "kernel/geometry/cns.h"
#include "kernel/maths/aga.h"
#include "kernel/solve/rel.h"
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/charted_circle_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

hvec bare(vector p)
{
    hvec h{};
    h.pvec = p;
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = null_vector;
    h.t = NULL_DOUBLE;
    return h;
}

double length_of(vector v) { return std::sqrt(dot(v, v)); }

bool saw(const report_capture& reports, const std::string& start)
{
    for (const captured_report& r : reports.all())
        if (r.format.rfind(start, 0) == 0) return true;
    return false;
}

// The arguments of every "Chart does not reach limits" report: each one's
// eleven doubles when it is an hvec handed over whole, else nothing.
std::vector<std::vector<double>>& missed_chart_arguments()
{
    static std::vector<std::vector<double>> list;
    return list;
}

int keep_missed_chart_arguments(int, int, const char*, const char*, const char*, const char* format, UTL_args args)
{
    if (std::string(format).rfind("Chart does not reach limits", 0) != 0) return 1;
    for (const UTL_arg& a : args) {
        std::vector<double> values;
        if (a.kind == UTL_arg::type::record && a.size == static_cast<int>(sizeof(hvec))) {
            values.resize(sizeof(hvec) / sizeof(double));
            std::memcpy(values.data(), a.pointer, sizeof(hvec));
        }
        missed_chart_arguments().push_back(values);
    }
    return 1;
}

class Exploration : public ChartedCircle {
protected:
    // A new curve with an "L" start at (1, 0, 0.25) and no end of its own.
    INTERSECTION_s* fresh(int perm = DS_temporary, char end_type = '_', const hvec* end = nullptr)
    {
        const hvec start[1] = {bare({1, 0, height})};
        return GDS_create_intersection(plane, cylinder, 'L', start, end_type, end, perm);
    }

    static explore_args plain(INTERSECTION_s* curve)
    {
        return explore_args{nullptr, curve, null_box, 0, nullptr, 0, 0, NULL_DOUBLE};
    }

    static const hvec* hvecs(INTERSECTION_s* c) { return GDS_hvecs(c->chart->hvec); }
    static int count(INTERSECTION_s* c) { return c->chart == nullptr ? 0 : QCU_chart_count(c->chart); }

    int explore(explore_args args)
    {
        int result = -1;
        run([&] { result = MAR_explore(args); });
        return result;
    }

    // Runs fn; a kernel failure under it is a test failure.
    template <class Fn>
    void run(Fn&& fn)
    {
        const std::string raised = raised_by(fn);
        if (!raised.empty()) ADD_FAILURE() << "unexpected kernel failure: " << raised;
    }
};

// A test that has failed ends there.
#define END_IF_FAILED()           \
    do {                          \
        if (HasFailure()) return; \
    } while (0)

TEST_F(Exploration, a_closed_curve_comes_back_to_its_start_which_becomes_its_H_end)
{
    INTERSECTION_s* curve = fresh();
    const int result = explore(plain(curve));
    END_IF_FAILED();
    ASSERT_EQ(result, MAR_explore_closed);
    EXPECT_EQ(curve->start->type, 'H');
    EXPECT_EQ(curve->end, curve->start);
    const int n = count(curve);
    ASSERT_GE(n, 17);
    const hvec* h = hvecs(curve);
    EXPECT_LT(gap(h[n - 1].pvec, h[0].pvec), RES_linear());
    double largest_deviation = 0, largest_sine = 0;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(off_surfaces(h[i].pvec), RES_linear());
        svec on_cylinder{};
        ASSERT_EQ(QSU_svec_at_parms(&on_cylinder, nullptr, 0, 0, h[i].u[1], h[i].v[1], cylinder, false, false), 0);
        EXPECT_LT(gap(on_cylinder.pvec, h[i].pvec), RES_linear()) << "its parameters lie on the cylinder";
        if (i == 0) continue;
        const double turn = std::acos(std::clamp(
            dot(h[i - 1].tangent, h[i].tangent) / (length_of(h[i - 1].tangent) * length_of(h[i].tangent)), -1.0, 1.0));
        EXPECT_LE(turn, 0.4 + 1e-9);
        largest_deviation = std::max(largest_deviation, QCU_hvec_chord_deviation(&h[i - 1], &h[i]));
        largest_sine = std::max(largest_sine, MAR__find_sin_atol(h[i - 1].tangent, h[i].tangent,
                                                                 h[i].pvec - h[i - 1].pvec, RES_linear(), nullptr));
    }
    EXPECT_NEAR(curve->chart->chordal_error, largest_deviation, 1e-12);
    EXPECT_NEAR(curve->chart->angular_error, AGA_asin(largest_sine), 1e-12);
}

TEST_F(Exploration, a_stop_hvec_a_quarter_turn_ahead_ends_the_walk_there_with_an_L_end)
{
    INTERSECTION_s* curve = fresh();
    const hvec stop = bare(point(pi / 2));
    explore_args args = plain(curve);
    args.n_stops = 1;
    args.stops = &stop;
    explore_output out{};
    args.output = &out;
    const int result = explore(args);
    END_IF_FAILED();
    ASSERT_EQ(result, MAR_explore_at_stop);
    ASSERT_NE(curve->end, nullptr);
    EXPECT_EQ(curve->end->type, 'L');
    EXPECT_LT(gap(GDS_hvecs(curve->end->hvec)[0].pvec, stop.pvec), RES_linear());
    EXPECT_LT(gap(hvecs(curve)[count(curve) - 1].pvec, stop.pvec), RES_linear());
    EXPECT_LT(gap(out.end.pvec, stop.pvec), RES_linear()) << "the output holds the last point";
    EXPECT_EQ(out.n_branches, 0);
}

TEST_F(Exploration, leaving_the_box_ends_the_walk_with_the_first_point_past_it)
{
    INTERSECTION_s* curve = fresh();
    explore_args args = plain(curve);
    args.b = {{-2, 2}, {-2, 0.5}, {-1, 1}};
    const int result = explore(args);
    END_IF_FAILED();
    ASSERT_EQ(result, MAR_explore_left_box);
    const int n = count(curve);
    const hvec* h = hvecs(curve);
    for (int i = 0; i + 1 < n; ++i) EXPECT_LE(h[i].pvec.y, 0.5 + RES_linear()) << i;
    EXPECT_GT(h[n - 1].pvec.y, 0.5 + RES_linear());
    EXPECT_LT(h[n - 1].pvec.y, 0.5 + 0.5) << "just past it";
    ASSERT_NE(curve->end, nullptr);
    EXPECT_EQ(curve->end->type, 'L');
    EXPECT_LT(gap(GDS_hvecs(curve->end->hvec)[0].pvec, h[n - 1].pvec), RES_linear());
}

TEST_F(Exploration, a_length_budget_is_passed_only_by_the_last_step)
{
    INTERSECTION_s* curve = fresh();
    explore_args args = plain(curve);
    args.length_budget = 1.0;
    const int result = explore(args);
    END_IF_FAILED();
    ASSERT_EQ(result, MAR_explore_left_box);
    const int n = count(curve);
    const hvec* h = hvecs(curve);
    double walked = 0;
    for (int i = 1; i + 1 < n; ++i) walked += gap(h[i].pvec, h[i - 1].pvec);
    EXPECT_LE(walked, 1.0 + RES_linear());
    EXPECT_GT(walked + gap(h[n - 1].pvec, h[n - 2].pvec), 1.0 + RES_linear());
}

// A bicubic sheet over 10 x 10 control points, waving in both directions:
// its tree splits it finely.
node* waving_sheet()
{
    std::vector<double> net;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) net.insert(net.end(), {double(i), double(j), 1.5 * std::sin(1.3 * i) * std::cos(1.1 * j)});
    const double knots[] = {0, 1, 2, 3, 4, 5, 6, 7};
    const int mults[] = {4, 1, 1, 1, 1, 1, 1, 4};
    return surface_shapes::as_node(GDS_create_b_surface_of_data(3, 3, 10, 10, net.data(), 8, 8, knots, knots, mults,
                                                                mults, false, false, false, false, false, 3, '+',
                                                                DS_temporary));
}

// Explores the surface's section by a steep plane through its point at
// (3.5, 3.5) and expects every two consecutive points of the walk in the
// same or adjacent leaves of the surface's tree.
void expect_walk_keeps_to_the_tree(node* surface, const std::function<int(INTERSECTION_s*)>& explore_curve)
{
    CNS_tree_t tree = CNS_build_surface_tree(surface, CNS_tree_standard_alias);
    ASSERT_NE(tree, nullptr);
    ASSERT_GT((*tree)->n_leaves, 16);
    svec on{};
    ASSERT_EQ(QSU_svec_at_parms(&on, nullptr, 0, 0, 3.5, 3.5, surface, false, false), 0);
    node* cut = reinterpret_cast<node*>(GDS_create_plane(on.pvec, {1, 0.2, 0}, DS_temporary, null_vector));
    const hvec start[1] = {bare(on.pvec)};
    INTERSECTION_s* curve = GDS_create_intersection(surface, cut, 'L', start, '_', nullptr, DS_temporary);
    const int result = explore_curve(curve);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_NE(curve->chart, nullptr) << "result " << result;
    const int n = QCU_chart_count(curve->chart);
    ASSERT_GT(n, 2);
    const hvec* h = GDS_hvecs(curve->chart->hvec);
    auto leaf_of = [&](const hvec& at) {
        svec s{};
        QCU_set_svec(&s, surface, at.pvec, at.u[0], at.v[0]);
        for (int leaf = 0; leaf < (*tree)->n_leaves; ++leaf) {
            REL_estimate_ref ref{leaf, tree};
            if (CNS_tree_leaf_contains_svec(&s, &ref) != 0) return leaf;
        }
        return -1;
    };
    for (int i = 1; i < n; ++i) {
        const int a = leaf_of(h[i - 1]), b = leaf_of(h[i]);
        if (i == n - 1 && b < 0) continue;  // the end on the sheet's boundary may lie just past it
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        EXPECT_TRUE(CNS_tree_leaves_adjacent(a, b, tree, surface)) << "hvecs " << i - 1 << " and " << i;
    }
}

TEST_F(Exploration, on_a_finely_subdivided_sheet_consecutive_points_lie_in_the_same_or_adjacent_leaves)
{
    expect_walk_keeps_to_the_tree(waving_sheet(), [&](INTERSECTION_s* c) { return explore(plain(c)); });
}

TEST_F(Exploration, on_an_offset_of_an_offset_sheet_the_walk_keeps_to_the_tree_of_the_inner_offset)
{
    // The waving sheet offset twice: the outer offset's tree is built over
    // its base, the inner offset, and the walk may not skip its leaves.
    node* inner = reinterpret_cast<node*>(GDS_create_offset_surf(waving_sheet(), 0.01, '+', DS_temporary));
    node* outer = reinterpret_cast<node*>(GDS_create_offset_surf(inner, 0.01, '+', DS_temporary));
    expect_walk_keeps_to_the_tree(outer, [&](INTERSECTION_s* c) { return explore(plain(c)); });
}

// ------------------------------------------------------------- MAR_chart

TEST_F(Exploration, a_chart_is_marched_to_an_end_limit_a_quarter_turn_ahead)
{
    const hvec end[1] = {bare(point(pi / 2))};
    INTERSECTION_s* curve = fresh(DS_temporary, 'L', end);
    int result = -1;
    run([&] { result = MAR_chart(curve, 1); });
    END_IF_FAILED();
    EXPECT_EQ(result, 0);
    ASSERT_NE(curve->chart, nullptr);
    EXPECT_LT(gap(hvecs(curve)[count(curve) - 1].pvec, end[0].pvec), RES_linear());
    EXPECT_EQ(DS_node_permanence(curve->chart), DS_temporary);
    EXPECT_NE(GDS_hvecs(curve->end->hvec)[0].u[1], NULL_DOUBLE) << "the end limit is completed";
}

TEST_F(Exploration, an_end_limit_off_the_curve_is_missed_and_the_drop_flag_leaves_no_chart)
{
    const hvec end[1] = {bare(point(pi / 2) + vector{0, 0, 2 * RES_linear()})};
    for (int drop : {0, 1}) {
        SCOPED_TRACE(drop);
        INTERSECTION_s* curve = fresh(DS_temporary, 'L', end);
        report_capture reports;
        int result = -1;
        run([&] { result = MAR_chart(curve, drop); });
        END_IF_FAILED();
        EXPECT_EQ(result, 2);
        EXPECT_EQ(curve->chart == nullptr, drop == 1);
        EXPECT_TRUE(saw(reports, "Chart does not reach limits"));
    }
}

TEST_F(Exploration, a_missed_end_limit_is_reported_with_the_chart_end_and_the_end_hvec)
{
    const hvec end[1] = {bare(point(pi / 2) + vector{0, 0, 2 * RES_linear()})};
    INTERSECTION_s* curve = fresh(DS_temporary, 'L', end);
    missed_chart_arguments().clear();
    ERR_set_report_filter(&keep_missed_chart_arguments);
    int result = -1;
    run([&] { result = MAR_chart(curve, 0); });
    ERR_set_report_filter(nullptr);
    END_IF_FAILED();
    ASSERT_EQ(result, 2);
    ASSERT_EQ(missed_chart_arguments().size(), 2u) << "one report, two hvecs";
    const hvec* shown[2] = {&hvecs(curve)[count(curve) - 1], &GDS_hvecs(curve->end->hvec)[0]};
    for (int k = 0; k < 2; ++k) {
        const std::vector<double>& values = missed_chart_arguments()[k];
        ASSERT_EQ(values.size(), 11u) << k << ": the hvec itself, not its address";
        EXPECT_EQ(values[0], shown[k]->pvec.x) << k;
        EXPECT_EQ(values[2], shown[k]->pvec.z) << k;
    }
}

TEST_F(Exploration, charting_a_line_does_nothing)
{
    LINE_s* line = GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary);
    const LINE_s before = *line;
    EXPECT_EQ(MAR_chart(reinterpret_cast<INTERSECTION_s*>(line), 1), 0);
    EXPECT_EQ(std::memcmp(&before, line, sizeof before), 0);
}

// An "O" end is converted through a fresh intersection of the surfaces,
// asked for in a temporary frame that is cleared on the way out.
TEST_F(Exploration, an_O_start_becomes_a_terminator_and_the_chart_reaches_the_end)
{
    const hvec start[2] = {bare(point(0)), bare(point(0.1))};
    const hvec end[1] = {bare(point(pi / 2))};
    INTERSECTION_s* curve = GDS_create_intersection(plane, cylinder, 'O', start, 'L', end, DS_temporary);
    int result = -1;
    run([&] { result = MAR_chart(curve, 1); });
    END_IF_FAILED();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(curve->start->type, 'T');
    EXPECT_LT(gap(GDS_hvecs(curve->start->hvec)[0].pvec, point(0)), RES_linear()) << "its terminator is kept";
}

TEST_F(Exploration, charting_a_permanent_curve_is_undone_by_rolling_back)
{
    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    const hvec end[1] = {bare(point(pi / 2))};
    INTERSECTION_s* curve = fresh(DS_permanent, 'L', end);
    int mark = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&mark), 0);
    int result = -1;
    run([&] { result = MAR_chart(curve, 1); });
    END_IF_FAILED();
    EXPECT_EQ(result, 0);
    ASSERT_NE(curve->chart, nullptr);
    EXPECT_EQ(DS_node_permanence(curve->chart), DS_permanent);
    ASSERT_TRUE(DS_roll_to_mark(mark));
    EXPECT_EQ(curve->chart, nullptr);
    EXPECT_EQ(GDS_hvecs(curve->start->hvec)[0].u[0], NULL_DOUBLE) << "the completed start is restored too";
    EXPECT_TRUE(DS_roll_off());
}

// A chart whose permanence is not its curve's is reported and then given
// the curve's: a temporary chart on a permanent curve would dangle once its
// frame is cleared, a permanent one on a temporary curve never be freed.
TEST_F(Exploration, a_chart_of_the_wrong_permanence_takes_its_curves)
{
    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    for (int curve_perm : {DS_permanent, DS_temporary}) {
        SCOPED_TRACE(curve_perm);
        const int chart_perm = curve_perm == DS_permanent ? DS_temporary : DS_permanent;
        INTERSECTION_s* curve = fresh(curve_perm);
        curve->chart = chart_of(7, chart_perm);
        const hvec third = GDS_hvecs(curve->chart->hvec)[3];
        report_capture reports;
        EXPECT_TRUE(MAR__match_chart_permanence(curve));
        EXPECT_TRUE(saw(reports, "Chart has wrong permanence"));
        ASSERT_NE(curve->chart, nullptr);
        EXPECT_EQ(DS_node_permanence(curve->chart), curve_perm);
        EXPECT_EQ(QCU_chart_count(curve->chart), 7);
        EXPECT_EQ(gap(GDS_hvecs(curve->chart->hvec)[3].pvec, third.pvec), 0.0);
        EXPECT_FALSE(MAR__match_chart_permanence(curve)) << "nothing more to do";
    }
    EXPECT_TRUE(DS_roll_off());
}

}  // namespace
