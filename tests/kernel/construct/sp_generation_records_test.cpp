// The records of SP-curve generation: tolerances and senses of the input
// and options records, surface information of a plane, a cylinder and a
// B-surface with knot lines (and that freeing it leaves nothing), period
// shifts on a cylinder, the growth of result arrays and parameter lists.
#include "kernel/construct/cns.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using SpRecords = DerivedGeometry;

// A pair of null coordinates stands for "not given", both as a reference point and as a period
// shift; the cylinder test passes it in each role.
constexpr CNS_uv no_uv{NULL_DOUBLE, NULL_DOUBLE};

// Only the tolerance, the reference point and the shift vary between the tests here. The record is
// returned by value, so the result does not depend on the local one that was filled in.
CNS_sp_options options_with(double tolerance, CNS_uv reference = no_uv, CNS_uv shift = {0, 0})
{
    CNS_sp_options o{};
    return *CNS_init_sp_options(&o, tolerance, false, false, false, 1, true, reference, shift, true, {0, 1});
}

// A bicubic B-surface over [0, 4] x [0, 4] whose interior knots 1, 2, 3 in
// both directions have multiplicity 3: six knot lines of class 0.
B_SURFACE_s* creased_bicubic()
{
    // The multiplicities add up to 4 + 3 + 3 + 3 + 4 = 17, and a cubic needs that sum less 4 as
    // its number of control points, hence 13. Changing a multiplicity means changing this too.
    constexpr int n = 13;
    std::vector<double> net;
    // Control points a third of a unit apart make x and y run evenly from 0 to 4, while the sine
    // in z keeps the points on either side of a multiplicity-3 knot out of line, so that the
    // surface has real creases there.
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            net.insert(net.end(), {a / 3.0, b / 3.0, 0.2 * std::sin(0.7 * a + 0.3 * b)});
    const double knots[] = {0, 1, 2, 3, 4};
    const int mults[] = {4, 3, 3, 3, 4};
    return GDS_create_b_surface_of_data(3, 3, n, n, net.data(), 5, 5, knots, knots, mults, mults, false, false, false,
                                        false, false, 3, '+', DS_temporary);
}

}  // namespace

TEST_F(SpRecords, OptionsKeepAToleranceNotBelowTheResolutionAndReplaceOthers)
{
    // Read before any options are built and compared again at the end, since building them must
    // leave the global resolution as it was.
    const double L = RES_linear();
    const struct {
        const char* name;
        double given;
        double kept;
    } cases[] = {
        {"null", NULL_DOUBLE, 0.0001},
        {"below RES_linear", 0.5 * L, 0.0001},
        {"equal to RES_linear", L, L},
        {"coarse", 0.01, 0.01},
    };
    for (const auto& c : cases) {
        // The limit itself is accepted: L is kept, while 0.5 * L is replaced by 0.0001, just as a
        // null tolerance is.
        const CNS_sp_options o = options_with(c.given);
        EXPECT_EQ(o.tolerance, c.kept) << c.name;
        // The angular tolerance follows the tolerance kept, not the one given: a null one gives
        // 1e-7, a given 0.01 gives 1e-5.
        EXPECT_DOUBLE_EQ(o.angular_tolerance, 0.001 * c.kept) << c.name;
        EXPECT_EQ(o.trial_sp_curve, nullptr) << c.name;
    }
    EXPECT_EQ(RES_linear(), L);
}

// The sense is the product of two signs, the curve's own and that of the direction asked for, so a
// '-' curve taken backwards comes out as 1 again.
TEST_F(SpRecords, CurveDataSenseFollowsForwardAndTheCurveSense)
{
    const struct {
        char curve_sense;
        bool forward;
        int sense;
    } cases[] = {{'+', true, 1}, {'+', false, -1}, {'-', true, -1}, {'-', false, 1}};
    for (const auto& c : cases) {
        node* l = line(origin, X);
        // The sense has to be written before the end points are taken and the record is filled, as
        // both work from this node.
        reinterpret_cast<LINE_s*>(l)->sense = c.curve_sense;
        const cvec s = at(l, 0), e = at(l, 1);
        CNS_sp_curve_data d{};
        // Null pointers for the parameter points turn into null coordinates in the record, and the
        // last argument is carried through unchanged as the caller's value.
        CNS_init_sp_curve_data(&d, &s, &e, false, c.forward, true, nullptr, nullptr, 7);
        EXPECT_EQ(d.sense, c.sense) << c.curve_sense << " forward " << c.forward;
        EXPECT_EQ(d.start_uv.u, NULL_DOUBLE);
        EXPECT_EQ(d.end_uv.v, NULL_DOUBLE);
        EXPECT_EQ(d.caller_value, 7);
    }
}

TEST_F(SpRecords, PlaneInformationHasNoDiscontinuityDataNoPeriodAndOpenEnds)
{
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, as_node(GDS_create_plane(origin, Z, DS_temporary, X)));
    EXPECT_EQ(info.n_discontinuities, 0);
    EXPECT_EQ(info.discontinuities, nullptr);
    EXPECT_EQ(info.discontinuity_cvecs, nullptr);
    EXPECT_EQ(info.discontinuity_lines, nullptr);
    EXPECT_EQ(info.parameter_plane, nullptr);
    EXPECT_FALSE(info.u_periodic);
    EXPECT_FALSE(info.v_periodic);
    // A direction without a period has a null period rather than 0, so the periodic flag must be
    // tested before the period is used in arithmetic.
    EXPECT_EQ(info.u_period, NULL_DOUBLE);
    EXPECT_TRUE(info.u_low_open && info.u_high_open && info.v_low_open && info.v_high_open);
    CNS_free_surface_info(&info);
}

TEST_F(SpRecords, KnotLinesOfABSurfaceGetParameterLinesAndFreeingLeavesNothing)
{
    B_SURFACE_s* surface = creased_bicubic();
    // The surface is made before the body runs, so it is not part of what the body could leave
    // behind; only the surface information and its parameter lines are.
    const int left = left_behind([&] {
        CNS_sp_surface_info info{};
        CNS_surface_info(&info, as_node(surface));
        // Three interior knots in each direction give the six lines; the bound is a lower one, so
        // further entries are accepted.
        EXPECT_GE(info.n_discontinuities, 6);
        EXPECT_NE(info.parameter_plane, nullptr);
        EXPECT_FALSE(info.u_periodic);
        // Bounded ends of a B-surface are open, a spline-based surface may
        // be extended.
        EXPECT_TRUE(info.u_low_open && info.v_high_open);
        int lines = 0;
        for (int i = 0; i < info.n_discontinuities; ++i) {
            const bounded_curve& l = info.discontinuity_lines[i];
            // The start is tested before its curve is read, and a line without either is recorded
            // and skipped, which also makes the count below fall short.
            if (l.start == nullptr || l.start->curve == nullptr) {
                ADD_FAILURE() << "line " << i << " not bounded";
                continue;
            }
            EXPECT_EQ(DS_node_type(l.start->curve), B_CURVE_nt);
            ++lines;
        }
        EXPECT_EQ(lines, info.n_discontinuities);
        CNS_free_surface_info(&info);
        // Freeing clears the pointers as well, so the record holds no address of something already
        // released.
        EXPECT_EQ(info.discontinuity_lines, nullptr);
        EXPECT_EQ(info.discontinuity_cvecs, nullptr);
        EXPECT_EQ(info.parameter_plane, nullptr);
        return std::vector<node*>{};
    });
    EXPECT_EQ(left, 0);
}

// With reference 6.2 the point 0.1 lies 6.1 below, more than pi, and moves up to 6.383; with
// reference 3.2 it lies 3.1 below and stays. A distance of exactly half a period is shifted too,
// towards the reference and past it.
TEST_F(SpRecords, CylinderShiftsKeepAPointWithinHalfAPeriodOfTheReference)
{
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X)));
    ASSERT_TRUE(info.u_periodic);
    ASSERT_NEAR(info.u_period, two_pi, 1e-12);
    const struct {
        const char* name;
        double reference_u;
        double u;
        double shift;
    } cases[] = {
        {"reference near the top, point near the bottom", 6.2, 0.1, two_pi},
        {"reference in the middle", 3.2, 0.1, 0.0},
        {"point exactly half a period above", 0.0, pi, -two_pi},
        {"point exactly half a period below", pi, 0.0, two_pi},
    };
    for (const auto& c : cases) {
        // The options are built anew for each row because the call writes the shift it finds back
        // into them, and the next row would otherwise start from it.
        CNS_sp_options o = options_with(0.001, {c.reference_u, 0.5});
        CNS_uv shift{};
        CNS_uv_into_period(&shift, &o, c.u, 0.5, &info);
        EXPECT_NEAR(shift.u, c.shift, 1e-12) << c.name;
        EXPECT_EQ(shift.v, 0.0) << c.name;
        EXPECT_EQ(o.period_shift.u, shift.u) << c.name;
    }
    // Without a reference the shift in force is kept, a null one becomes 0.
    CNS_sp_options kept = options_with(0.001, no_uv, {two_pi, 0});
    CNS_uv shift{};
    CNS_uv_into_period(&shift, &kept, 0.1, 0.5, &info);
    EXPECT_EQ(shift.u, two_pi);
    // The variable still holds two_pi from the call before, so the 0 found afterwards must have
    // been written by this call.
    CNS_sp_options unset = options_with(0.001, no_uv, no_uv);
    CNS_uv_into_period(&shift, &unset, 0.1, 0.5, &info);
    EXPECT_EQ(shift.u, 0.0);
    EXPECT_EQ(unset.period_shift.v, 0.0);
    CNS_free_surface_info(&info);
}

TEST_F(SpRecords, ResultArraysGrowByDoublingAndFreeingDeletesEveryPiece)
{
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    const int left = left_behind([&] {
        CNS_sp_result r{};
        // A zeroed result has no room and therefore counts as full, which makes the first push
        // allocate the arrays.
        EXPECT_TRUE(CNS_sp_result_full(&r));
        const double vertices[] = {0, 0, 1, 1};
        const double knots[] = {0, 1};
        const int mults[] = {2, 2};
        for (int i = 0; i < 11; ++i) {
            B_CURVE_s* b = GDS_create_b_curve(2, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary);
            // Neighbouring pieces share a parameter, the end of one being the start of the next,
            // so 11 pieces leave 12 parameters, 0 to 11.
            CNS_sp_result_push(&r, GDS_create_sp_curve(b, plane, DS_temporary), i, i + 1);
            EXPECT_EQ(CNS_sp_result_room(&r), i < 10 ? 10 : 20) << "after push " << i + 1;
        }
        EXPECT_EQ(r.count, 11);
        for (int i = 0; i <= 11; ++i) EXPECT_EQ(r.parms[i], i);
        // A null piece marks the result failed and changes nothing else.
        CNS_sp_result_push(&r, nullptr, 11, 12);
        EXPECT_TRUE(CNS_sp_result_failed(&r));
        EXPECT_EQ(r.count, 11);
        CNS_free_sp_result(&r);
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.pieces, nullptr);
        // Freeing empties the arrays but keeps the status, so a failure can still be told
        // afterwards.
        EXPECT_EQ(r.status, CNS_sp_failed);
        return std::vector<node*>{};
    });
    EXPECT_EQ(left, 0);
}

TEST_F(SpRecords, ParameterListInsertsInOrderSkipsEqualsAndGrowsInSteps)
{
    CNS_sp_parm_list list;
    CNS_parm_list_init(&list);
    CNS_parm_list_set(&list, 0, {0.0, 0, 0});
    CNS_parm_list_set(&list, 1, {1.0, 1, 1});
    CNS_parm_list_insert(&list, {0.5, 0.5, 0.5}, CNS_parms_equal);
    // A tenth of the angular resolution away from 0.5 counts as equal, so this entry is dropped
    // and the first one stays, as its u of 0.5 shows below.
    CNS_parm_list_insert(&list, {0.5 + 0.1 * RES_angular(), 9, 9}, CNS_parms_equal);
    CNS_parm_list_insert(&list, {2.0, 2, 2}, CNS_parms_equal);
    CNS_parm_list_insert(&list, {-1.0, -1, -1}, CNS_parms_equal);
    ASSERT_EQ(CNS_parm_list_last(&list), 4);
    const double expected[] = {-1.0, 0.0, 0.5, 1.0, 2.0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(CNS_parm_list_get(&list, i).t, expected[i]);
    EXPECT_EQ(CNS_parm_list_get(&list, 2).u, 0.5);
    // Reading outside the entries, on either side, answers a null entry instead of reaching beyond
    // the array.
    EXPECT_EQ(CNS_parm_list_get(&list, 5).t, NULL_DOUBLE);
    EXPECT_EQ(CNS_parm_list_get(&list, -1).t, NULL_DOUBLE);

    // A negative index is ignored and leaves the list unchanged.
    CNS_parm_list_set(&list, -3, {7, 7, 7});
    EXPECT_EQ(CNS_parm_list_last(&list), 4);
    // Capacity goes up to the next multiple of 25 that holds the index: 30 needs 31 entries and
    // gets 50, 50 needs 51 and gets 75, 160 gets 175. Entries skipped on the way read as null.
    CNS_parm_list_set(&list, 30, {30, 0, 0});
    EXPECT_EQ(list.capacity, 50);
    EXPECT_EQ(CNS_parm_list_get(&list, 3).t, 1.0);
    EXPECT_EQ(CNS_parm_list_get(&list, 20).t, NULL_DOUBLE);
    CNS_parm_list_set(&list, 50, {50, 0, 0});
    EXPECT_EQ(list.capacity, 75);
    CNS_parm_list_set(&list, 160, {160, 0, 0});
    EXPECT_EQ(list.capacity, 175);
    EXPECT_EQ(CNS_parm_list_get(&list, 50).t, 50.0);
    CNS_parm_list_free(&list);
    // After freeing, the list is back on its inline storage and empty, with -1 as the last index.
    EXPECT_EQ(list.entries, list.inline_entries);
    EXPECT_EQ(CNS_parm_list_last(&list), -1);
}
