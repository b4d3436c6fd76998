// Uniting the forward and backward halves of a curve on the unit circle
// where the plane z = 0 meets the unit sphere. Both halves start at angle
// 0; the forward half runs anticlockwise on (plane, sphere), the backward
// half clockwise on (sphere, plane).
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/iss_march_support.h"
#include "tests/kernel/intersect/iss_march_fixture.h"

namespace {

class IssMarchUnite : public MarchingFrame {
protected:
    static INTERSECTION_s* x(node* n) { return reinterpret_cast<INTERSECTION_s*>(n); }

    node* unite(INTERSECTION_s* f, INTERSECTION_s* b)
    {
        node* whole = nullptr;
        EXPECT_EQ(raised_by([&] { whole = ISS__unite_charts(ISS__node(f), ISS__node(b), DS_temporary); }), "");
        return whole;
    }

    static std::vector<double> arc(double from, double to, int n)
    {
        std::vector<double> a;
        for (int i = 0; i <= n; ++i) a.push_back(from + (to - from) * i / n);
        return a;
    }
};

TEST_F(IssMarchUnite, ClosedOrDegenerateHalvesAreCopied)
{
    const struct {
        const char* name;
        bool closed_forward, degenerate_back, degenerate_forward;
        const char* warning;
        bool copies_forward;
    } cases[] = {
        {"closed forward", true, false, false, "Forward curve $=node is closed, so just copy it", true},
        {"degenerate back", false, true, false, "Backward curve $=node is degen, so just copy forward", true},
        {"degenerate forward", false, false, true, "Forward curve $=node is degen, so just copy backward", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        INTERSECTION_s* f = c.degenerate_forward ? half({0}, 'L') : half(arc(0, 2, 8), 'L');
        INTERSECTION_s* b = c.degenerate_back ? half({0}, 'L', true) : half(arc(0, -1, 4), 'L', true);
        if (c.closed_forward) {
            f->start->type = 'H';
            f->end = f->start;
        }
        report_capture reports;
        node* whole = unite(f, b);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(count_of(reports, c.warning), 1);
        INTERSECTION_s* source = c.copies_forward ? f : b;
        EXPECT_NE(whole, ISS__node(source)) << "a copy, the halves left to the caller";
        EXPECT_EQ(x(whole)->surface[0], source->surface[0]);
        EXPECT_EQ(chart_length(x(whole)), chart_length(source));
        EXPECT_EQ(x(whole)->sense, c.copies_forward ? '+' : '-') << "a copied back half runs the other way";
        EXPECT_EQ(x(whole)->scale, NULL_DOUBLE);
        EXPECT_TRUE(DS_validate(f, INTERSECTION_nt));
        EXPECT_TRUE(DS_validate(b, INTERSECTION_nt));
    }
}

TEST_F(IssMarchUnite, EqualChartsReverseTheBackHalfAndKeepTheForwardChart)
{
    INTERSECTION_s* f = half(arc(0, 1, 4), 'L');
    INTERSECTION_s* b = half(arc(0, -1, 4), 'L', true);
    node* whole = unite(f, b);
    ASSERT_NE(whole, nullptr);
    INTERSECTION_s* w = x(whole);
    EXPECT_EQ(w->surface[0], floor) << "in the forward half's order";
    EXPECT_EQ(w->sense, '+');
    const int n = chart_length(w);
    ASSERT_GT(n, 5);
    EXPECT_LT(gap(GDS_hvecs(w->chart->hvec)[0].pvec, on_circle(-1)), 1e-6) << "it starts at the back half's end";
    for (int i = 0; i < 5; ++i) {
        const hvec& kept = GDS_hvecs(w->chart->hvec)[n - 5 + i];
        EXPECT_LT(gap(kept.pvec, on_circle(0.25 * i)), 1e-12) << "the forward chart is kept as it was: " << i;
        EXPECT_EQ(kept.t, NULL_DOUBLE);
    }
    EXPECT_LT(worst_gap(w), 1e-8);
    EXPECT_EQ(w->scale, NULL_DOUBLE);
}

TEST_F(IssMarchUnite, LongerBackHalfKeepsItsChartAndRunsTheOtherWay)
{
    INTERSECTION_s* f = half(arc(0, 0.5, 2), 'L');
    INTERSECTION_s* b = half(arc(0, -1.5, 6), 'L', true);
    node* whole = unite(f, b);
    ASSERT_NE(whole, nullptr);
    INTERSECTION_s* w = x(whole);
    EXPECT_EQ(w->surface[0], ball) << "the reversed forward half joins the back half, in the back half's order";
    EXPECT_EQ(w->sense, '-') << "and runs the forward half's way";
    EXPECT_LT(gap(GDS_hvecs(w->chart->hvec)[0].pvec, on_circle(0.5)), 1e-6) << "charted from the forward end";
    EXPECT_LT(worst_gap(w), 1e-8);
    EXPECT_GE(chart_length(w), 7);
}

TEST_F(IssMarchUnite, TwoDegenerateHalvesAreChartedFromScratch)
{
    // Neither half has a chart: the curve from the back half's end to the
    // forward half's end.
    INTERSECTION_s* f = GDS_create_intersection(floor, ball, 'L', std::vector{hvec_at(0)}.data(), 'L',
                                                std::vector{hvec_at(0.6)}.data(), DS_temporary);
    INTERSECTION_s* b = GDS_create_intersection(ball, floor, 'L', std::vector{hvec_at(0, true)}.data(), 'L',
                                                std::vector{hvec_at(-0.6, true)}.data(), DS_temporary);
    node* whole = unite(f, b);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(x(whole)->surface[0], floor);
    EXPECT_LT(worst_gap(x(whole)), 1e-8);
    EXPECT_GT(chart_length(x(whole)), 1);
    EXPECT_LT(gap(GDS_hvecs(x(whole)->chart->hvec)[0].pvec, on_circle(-0.6)), 1e-6);
}

// The offset of a parabolic trough z = x^2 (x = 2u - 1, v along y) whose
// normal points up into the trough: its concave radius is 0.5 at the
// bottom (u = 0.5) and grows to about 3.4 by x = 0.8. An offset folds where
// it reaches past the centres of curvature on its own side.
TEST_F(IssMarchUnite, OffsetOfABSurfaceFoldsOnlyPastTheRadiusOnItsOwnSide)
{
    const double vertices[] = {-1, 0, 1, -1, 1, 1, 0, 0, -1, 0, 1, -1, 1, 0, 1, 1, 1, 1};
    const double uk[] = {0, 1}, vk[] = {0, 1};
    const int um[] = {3, 3}, vm[] = {2, 2};
    node* trough = n(GDS_create_b_surface_of_data(2, 1, 3, 2, vertices, 2, 2, uk, vk, um, vm, false, false, false,
                                                  false, false, 3, '+', DS_temporary));
    QSU_min_radii_t radii{};
    ASSERT_EQ(QSU_reg_min_radii(&radii, nullptr, trough, {0.3, 0.7}, {0.5, 0.5}, false), 0);
    ASSERT_NEAR(radii.concave_radius, 0.5, 1e-3) << "the trough bends towards its normal";
    ASSERT_EQ(radii.convex_radius, NULL_DOUBLE);

    // The hvec of the offset surface at (u, v), its parameters in slot `index`.
    auto at = [](node* surface, double u, double v, int index) {
        svec s{};
        EXPECT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false), 0);
        hvec h = GDS_bare_hvec(s.pvec);
        h.u[index] = u;
        h.v[index] = v;
        return h;
    };
    const struct {
        double offset, u_low, u_high;
        int index;
        bool folds;
    } cases[] = {
        {1.0, 0.3, 0.7, 0, true},    // past the bottom's concave radius
        {1.0, 0.3, 0.7, 1, true},    // the same, read from the second surface's parameters
        {0.3, 0.3, 0.7, 0, false},   // short of it
        {-1.0, 0.3, 0.7, 0, false},  // away from the trough: no convex curvature to pass
        {1.0, 0.9, 1.0, 0, false},   // up the side the radius exceeds the offset
        {5.0, 0.9, 1.0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " over u " << c.u_low << ".." << c.u_high);
        node* offset = n(GDS_create_offset_surf(trough, c.offset, '+', DS_temporary));
        const hvec a = at(offset, c.u_low, 0.5, c.index);
        const hvec b = at(offset, c.u_high, 0.5, c.index);
        EXPECT_EQ(check_for_self_int(a, b, offset, c.index), c.folds);
    }
    const hvec a = at(trough, 0.3, 0.5, 0);
    const hvec b = at(trough, 0.7, 0.5, 0);
    EXPECT_FALSE(check_for_self_int(a, b, trough, 0)) << "a surface that is no offset never folds";
}

// A half on two offsets of B-surfaces: the plane y = 0.4 (an offset of the
// flat y = 0.5, which never folds) and the trough above offset by 1 (which
// folds where its concave radius is below 1, |x| < 0.38). The chart pair
// about the trough's bottom folds on the second surface only, and so does
// the stretch from the pair's first hvec to the cut point at the bottom: a
// cut there does not cure the half.
TEST_F(IssMarchUnite, AFoldOnTheSecondSurfaceAloneLeavesTheHalfUncured)
{
    const double trough_vertices[] = {-1, 0, 1, -1, 1, 1, 0, 0, -1, 0, 1, -1, 1, 0, 1, 1, 1, 1};
    const double wall_vertices[] = {-2, 0.5, -2, -2, 0.5, 3, 2, 0.5, -2, 2, 0.5, 3};
    const double uk[] = {0, 1}, vk[] = {0, 1};
    const int um[] = {3, 3}, vm[] = {2, 2}, wm[] = {2, 2};
    node* trough = n(GDS_create_b_surface_of_data(2, 1, 3, 2, trough_vertices, 2, 2, uk, vk, um, vm, false, false,
                                                  false, false, false, 3, '+', DS_temporary));
    node* wall = n(GDS_create_b_surface_of_data(1, 1, 2, 2, wall_vertices, 2, 2, uk, vk, wm, vm, false, false, false,
                                                false, false, 3, '+', DS_temporary));
    node* raised = n(GDS_create_offset_surf(trough, 1.0, '+', DS_temporary));
    node* sheet = n(GDS_create_offset_surf(wall, 0.1, '+', DS_temporary));
    ASSERT_TRUE(raised != nullptr && sheet != nullptr);

    // The point of the raised trough at (u, 0.4), with its parameters on
    // the sheet (slot 0) and on the raised trough (slot 1).
    auto at_u = [&](double u) {
        svec r{};
        EXPECT_EQ(QSU_svec_at_parms(&r, nullptr, 0, 0, u, 0.4, raised, false, false), 0);
        svec w{sheet, r.pvec, NULL_DOUBLE, NULL_DOUBLE};
        EXPECT_NE(QSU_parameterise_svec(&w), 2);
        svec back{};
        EXPECT_EQ(QSU_svec_at_parms(&back, nullptr, 0, 0, w.u, w.v, sheet, false, false), 0);
        EXPECT_NEAR(std::sqrt(dot(back.pvec - r.pvec, back.pvec - r.pvec)), 0, 1e-7) << "the point lies on the sheet";
        hvec h = GDS_bare_hvec(r.pvec);
        h.u[0] = w.u, h.v[0] = w.v, h.u[1] = u, h.v[1] = 0.4;
        return h;
    };
    std::vector<hvec> hvecs{at_u(0.42), at_u(0.58)};
    if (HasFailure()) return;
    const hvec end[2] = {hvecs.back(), hvecs.back()};
    INTERSECTION_s* half = GDS_create_intersection(sheet, raised, 'L', &hvecs.front(), 'L', end, DS_temporary);
    half->chart = chart_of(hvecs);

    ISS_half_fold f{};
    ASSERT_EQ(raised_by([&] { f = ISS__find_fold(half); }), "");
    EXPECT_EQ(f.index, 0) << "the first pair folds";
    ASSERT_TRUE(f.cut) << "its middle relaxes onto both surfaces";
    EXPECT_NEAR(f.cut_hvec.pvec.x, 0, 1e-6);
    EXPECT_NEAR(f.cut_hvec.pvec.z, 1, 1e-6) << "at the raised bottom";
    EXPECT_FALSE(f.cured) << "the raised trough folds between the pair's start and the cut";
}

// A curve remade from a copy of a half with new ends: the copy owns copies
// of the half's limits, so a limit it replaces is its own and is freed,
// while the half keeps its limits. A closed half's one "H" limit serves as
// both ends of the copy and goes only when neither end holds it.
TEST_F(IssMarchUnite, ACopysReplacedLimitsAreFreedAndTheHalfKeepsItsOwn)
{
    const struct {
        const char* name;
        bool closed;
        int storage;
    } cases[] = {
        {"an open half, temporary copy", false, DS_temporary},
        {"an open half, permanent copy", false, DS_permanent},
        {"a closed half, temporary copy", true, DS_temporary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        INTERSECTION_s* source = half(arc(0, 1, 4), 'L');
        if (c.closed) {
            source->start->type = 'H';
            source->end = source->start;
        }
        auto* copy = x(GDS_plagiarize(ISS__node(source), c.storage));
        LIMIT_s* old_start = copy->start;
        LIMIT_s* old_end = copy->end;
        EXPECT_NE(old_start, source->start) << "the copy's limits are its own";
        EXPECT_EQ(old_start == old_end, c.closed) << "a shared limit stays shared in the copy";
        const hvec a = hvec_at(0.25), b = hvec_at(0.75);
        iss_march::set_start(copy, iss_march::new_limit('L', c.storage, a));
        EXPECT_EQ(DS_node_is_live(old_start), c.closed) << "the old start goes unless it is still the end";
        iss_march::set_end(copy, iss_march::new_limit('L', c.storage, b));
        // (The new end may take the block the old start left.)
        EXPECT_FALSE(DS_node_is_live(old_end)) << "the old end, or the shared limit, goes";
        EXPECT_TRUE(DS_validate(source->start, LIMIT_nt)) << "the half keeps its limits";
        EXPECT_TRUE(DS_validate(source->end, LIMIT_nt));
        EXPECT_EQ(copy->start->type, 'L');
        EXPECT_LT(gap(GDS_hvecs(copy->end->hvec)[0].pvec, on_circle(0.75)), 1e-12);
        GDS_delete_node(ISS__node(copy));
    }
}

TEST_F(IssMarchUnite, JoinedChartsShareTheirMeetingHvec)
{
    std::vector<hvec> a{hvec_at(0), hvec_at(0.1), hvec_at(0.2)};
    std::vector<hvec> b{hvec_at(0.2), hvec_at(0.3)};
    CHART_s* ca = chart_of(a);
    CHART_s* cb = chart_of(b);
    ca->chordal_error = 1e-5;
    cb->angular_error = 1e-2;
    cb->parameter_error[1] = 3;
    GDS_hvecs(ca->hvec)[1].t = 7;
    CHART_s* j = ISS__join_charts(ca, cb, DS_temporary);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->chart_count, 4);
    EXPECT_EQ(j->chordal_error, 1e-5);
    EXPECT_EQ(j->angular_error, 1e-2);
    EXPECT_EQ(j->parameter_error[1], 3);
    EXPECT_EQ(j->base_parameter, 0);
    EXPECT_EQ(j->base_scale, 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(gap(GDS_hvecs(j->hvec)[i].pvec, on_circle(0.1 * i)), 1e-12) << i;
        EXPECT_EQ(GDS_hvecs(j->hvec)[i].t, NULL_DOUBLE) << i;
    }
    CHART_s* empty = chart_of({hvec_at(0)});
    empty->chart_count = 0;
    EXPECT_EQ(ISS__join_charts(empty, cb, DS_temporary), nullptr) << "an empty chart joins nothing";
}

}  // namespace
