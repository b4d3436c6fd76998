// SP-curve generation: the front end's choice between given parameter
// points, duplication and approximation; duplication of SP-curves (whole,
// reversed, a middle piece, across a seam); splitting at the discontinuity
// lines of the surface (periodic copies, class-1 lines, coincident
// points); straight pieces with and without extension, the degeneracy
// test (a line that maps to one point, or a round's limit line) and the
// period shift left behind; a generation that makes no piece failing; the box of an SP-curve whose box
// enquiry fails and the bound on replicated lines.
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Null coordinates mean that no reference point is given, so a period shift is not measured
// against one.
constexpr CNS_uv no_uv{NULL_DOUBLE, NULL_DOUBLE};

class SpGeneration : public DerivedGeometry {
protected:
    // The defaults suit most tests here: tolerance 0.001, no reference and a zero shift. Tests
    // that need another sample mode, or the degeneracy check, change just that argument.
    static CNS_sp_options options(int sample_mode = 1, bool split_g1 = false, bool check_degeneracy = false)
    {
        CNS_sp_options o{};
        return *CNS_init_sp_options(&o, 0.001, check_degeneracy, false, split_g1, sample_mode, true, no_uv, {0, 0},
                                    true, {0, 1});
    }

    static node* plane(int permanence = DS_temporary) { return as_node(GDS_create_plane(origin, Z, permanence, X)); }

    // A straight 2-D B-curve from a to b over [0, 1].
    static B_CURVE_s* uv_line(CNS_uv a, CNS_uv b, int permanence = DS_temporary)
    {
        // Degree 1 with both end knots doubled makes the curve run evenly from a at 0 to b at 1,
        // so a crossing at a known u has a parameter that can be worked out by hand.
        const double vertices[] = {a.u, a.v, b.u, b.v};
        const double knots[] = {0, 1};
        const int mults[] = {2, 2};
        return GDS_create_b_curve(2, 1, 2, vertices, 2, knots, mults, false, false, false, permanence);
    }

    // A 2-D B-curve of `degree` through the (u, v) control points over
    // clamped knots 0, 1, ...
    static B_CURVE_s* uv_curve(int degree, const std::vector<double>& uv)
    {
        // With n points the knots run from 0 to n - degree, the end knots being repeated degree +
        // 1 times. Four points of degree 2 give knots 0, 1, 2 with multiplicities 3, 1, 3, which
        // add up to the 7 required. There must be more points than the degree.
        const int n = static_cast<int>(uv.size() / 2);
        std::vector<double> knots;
        std::vector<int> mults;
        for (int i = 0; i <= n - degree; ++i) {
            knots.push_back(i);
            mults.push_back(i == 0 || i == n - degree ? degree + 1 : 1);
        }
        return GDS_create_b_curve(2, degree, n, uv.data(), static_cast<int>(knots.size()), knots.data(), mults.data(),
                                  false, false, false, DS_temporary);
    }

    // Information of `surface` made periodic in u with period 1 over
    // [0, 1], with one constant-u discontinuity line of `line_class` at
    // u = 0.5 (the surface's own lines and periods are set aside).
    struct periodic_info {
        CNS_sp_surface_info info{};
        QSU_discontinuity_t line{};
        // The count can be set higher than the single line present, for the test of a count that
        // does not match its list. The other direction keeps what the surface gave it, which for a
        // plane is no period.
        periodic_info(node* surface, int line_class, int claimed_count = 1)
        {
            CNS_surface_info(&info, surface);
            info.u_periodic = 1;
            info.u_period = 1.0;
            info.uv_box.u = {0.0, 1.0};
            line = {nullptr, 0.5, NULL_DOUBLE, 0.5, NULL_DOUBLE, 1, line_class, 1};
            // The information points at a member of this same object, so a copy of the object
            // would still refer to the line of the first one.
            info.discontinuities = &line;
            info.n_discontinuities = claimed_count;
        }
        // The line belongs to this object and was not allocated with the information, so it is
        // taken out before the information is freed; otherwise the freeing call would be handed
        // the address of a member.
        ~periodic_info()
        {
            info.discontinuities = nullptr;
            info.n_discontinuities = 0;
            CNS_free_surface_info(&info);
        }
    };

    // The parameter is the piece's own, not that of the curve it was made from: a piece made from
    // a line between 0 and 2 can have its end at 1.
    static CNS_uv uv_of(SP_CURVE_s* piece, double t)
    {
        CNS_uv uv{};
        CNS_sp_uv_at_parm(&uv, piece, t);
        return uv;
    }

    // Pieces cut from a longer curve need not run over [0, 1], so the tests ask for the range
    // before they look at the ends.
    static interval range_of(SP_CURVE_s* piece)
    {
        interval r{};
        QCU_sp_curve_interval(&r, piece);
        return r;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Front end
// ---------------------------------------------------------------------------

TEST_F(SpGeneration, GivenPointsAreUsedOnlyWhenTheCurveIsKnownOnTheSurface)
{
    node* surface = plane();
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, surface);
    node* l = line(origin, X);
    const cvec s = at(l, 0), e = at(l, 2);
    const CNS_uv a{0, 0}, b{2, 0};
    // The same line and the same two points are used both times and only the flag differs, so any
    // difference in the result comes from it.
    for (const bool on_surface : {true, false}) {
        CNS_sp_curve_data data{};
        CNS_init_sp_curve_data(&data, &s, &e, false, true, on_surface, &a, &b, 0);
        CNS_sp_options o = options();
        CNS_sp_result r{};
        const std::string raised = raised_by([&] { CNS_generate_sp_curve(&r, &data, &info, &o, DS_temporary); });
        if (!on_surface) {
            // Not an SP-curve, so neither duplicated nor made from the
            // points: it goes to the approximation, which samples it.
            ASSERT_EQ(raised, "");
            ASSERT_EQ(r.status, CNS_sp_made);
            ASSERT_EQ(r.count, 1);
            EXPECT_EQ(r.parms[0], 0.0);
            EXPECT_EQ(r.parms[1], 2.0);
            // This end comes out of sampling and is compared within a tolerance, whereas the end
            // made from a given point is expected to match exactly.
            EXPECT_NEAR(uv_of(r.pieces[0], 1.0).u, 2.0, 1e-9);
            CNS_free_sp_result(&r);
            continue;
        }
        ASSERT_EQ(raised, "");
        ASSERT_EQ(r.status, CNS_sp_made);
        ASSERT_EQ(r.count, 1);
        EXPECT_EQ(r.pieces[0]->sense, '+');
        EXPECT_EQ(r.pieces[0]->surface, surface);
        EXPECT_EQ(r.parms[0], 0.0);
        EXPECT_EQ(r.parms[1], 2.0);
        EXPECT_EQ(uv_of(r.pieces[0], 1.0).u, 2.0);
        CNS_free_sp_result(&r);
    }
    CNS_free_surface_info(&info);
}

TEST_F(SpGeneration, PiecesAgainstTheCurveRunFromItsEndAndTakeTheCallersNodeClass)
{
    // The pieces are asked for as permanent here, and the surface is made in the same class.
    node* surface = plane(DS_permanent);
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, surface);
    node* l = line(origin, X);
    const cvec s = at(l, 1), e = at(l, 3);
    const CNS_uv a{1, 0}, b{3, 0};
    CNS_sp_curve_data data{};
    // Taking a '+' line with the forward flag off gives sense -1. The points are still given in
    // the order of the curve, a for parameter 1 and b for parameter 3; the generator has to swap
    // them.
    CNS_init_sp_curve_data(&data, &s, &e, false, false, true, &a, &b, 0);
    ASSERT_EQ(data.sense, -1);
    CNS_sp_options o = options();
    CNS_sp_result r{};
    ASSERT_EQ(raised_by([&] { CNS_generate_sp_curve(&r, &data, &info, &o, DS_permanent); }), "");
    ASSERT_EQ(r.count, 1);
    // The parameters are those of the line, listed in the order the pieces run, so they fall from
    // 3 to 1.
    EXPECT_EQ(r.parms[0], 3.0);
    EXPECT_EQ(r.parms[1], 1.0);
    const interval t = range_of(r.pieces[0]);
    EXPECT_EQ(uv_of(r.pieces[0], t.low).u, 3.0);
    EXPECT_EQ(uv_of(r.pieces[0], t.high).u, 1.0);
    // The class asked for has to reach both nodes of a piece, the SP-curve and the B-curve it
    // refers to.
    EXPECT_EQ(DS_node_permanence(r.pieces[0]), DS_permanent);
    EXPECT_EQ(DS_node_permanence(r.pieces[0]->b_curve), DS_permanent);
    CNS_free_sp_result(&r);
    CNS_free_surface_info(&info);
}

// ---------------------------------------------------------------------------
// Duplication
// ---------------------------------------------------------------------------

TEST_F(SpGeneration, AnSpCurveOfDegreeThreeIsApproximatedAfresh)
{
    node* surface = plane();
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, surface);
    // Four control points of degree 3 make a single span over [0, 1].
    SP_CURVE_s* cubic = GDS_create_sp_curve(uv_curve(3, {0, 0, 1, 1, 2, 0, 3, 1}), surface, DS_temporary);
    cvec s{}, e{};
    CNS_bound_whole_curve(&s, &e, as_node(cubic));
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, &s, &e, false, true, false, nullptr, nullptr, 0);
    CNS_sp_options o = options();
    CNS_sp_result r{};
    // Asked directly, duplication declines this curve without failing: the status is made and the
    // count 0, which leaves the way open for the approximation in the full generation below.
    EXPECT_EQ(raised_by([&] { CNS__duplicate_sp_approx(&r, &data, &info, &o, DS_temporary); }), "");
    EXPECT_EQ(r.status, CNS_sp_made);
    EXPECT_EQ(r.count, 0);
    const std::string raised = raised_by([&] { CNS_generate_sp_curve(&r, &data, &info, &o, DS_temporary); });
    // The information is freed before the fatal assertions, since a failing ASSERT leaves the test
    // function at once and would skip a later call.
    CNS_free_surface_info(&info);
    ASSERT_EQ(raised, "");
    EXPECT_EQ(r.status, CNS_sp_made);
    ASSERT_GE(r.count, 1);
    // The degree tells the two ways apart: a copy would still be of degree 3.
    EXPECT_NE(r.pieces[0]->b_curve->nurbs->degree, 3) << "approximated, not copied";
    CNS_free_sp_result(&r);
}

// A curve on the surface that runs along its chord at both ends (end
// tangents parallel, the chord within the driver's angular tolerance of
// them) but bends between them, as the contact line of a widening blend
// does: its SP-curve follows the bend and is no straight piece between its
// ends (which would leave it by 0.38 mm here).
TEST_F(SpGeneration, ACurveOnTheSurfaceThatBendsBetweenEndsAlongItsChordIsNotMadeStraight)
{
    node* surface = plane();
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, surface);
    // x = 0.2 t, y = 0.004 (3 t^2 - 2 t^3), z = 0 over [0, 1].
    const double vertices[] = {0, 0, 0, 0.2 / 3, 0, 0, 0.4 / 3, 0.004, 0, 0.2, 0.004, 0};
    // Two knots of multiplicity 4 make one cubic span whose control points are evenly spaced in x,
    // which is why x is exactly 0.2 t.
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    node* bend = as_node(GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary));
    const cvec s = at(bend, 0), e = at(bend, 1);
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, &s, &e, false, true, true, nullptr, nullptr, 0);
    CNS_sp_options o{};
    // The tolerance is tighter than that of the shared options. The bend leaves its chord by about
    // 0.000385, which the usual 0.001 would let pass as straight, but 1e-5 does not.
    CNS_init_sp_options(&o, 1e-5, false, false, false, 1, true, no_uv, {0, 0}, true, {0, 1});
    CNS_sp_result r{};
    const std::string raised = raised_by([&] { CNS_generate_sp_curve(&r, &data, &info, &o, DS_temporary); });
    CNS_free_surface_info(&info);
    ASSERT_EQ(raised, "");
    ASSERT_EQ(r.status, CNS_sp_made);
    ASSERT_GE(r.count, 1);
    double worst = 0;
    for (int k = 0; k < r.count; ++k) {
        const interval range = range_of(r.pieces[k]);
        for (int i = 0; i <= 20; ++i) {
            const vector p = point_of(as_node(r.pieces[k]), range.low + (range.high - range.low) * i / 20);
            // Because x is 0.2 t on the curve, its parameter can be recovered from the point
            // alone, and the comparison does not depend on how the pieces are parametrised.
            const double t = p.x / 0.2;
            worst = std::max(worst, std::fabs(p.y - 0.004 * (3 * t * t - 2 * t * t * t)));
        }
    }
    EXPECT_LT(worst, 1e-5) << "the SP-curve leaves the curve";
    CNS_free_sp_result(&r);
}

TEST_F(SpGeneration, DuplicationCopiesWholeReversedAndMiddlePieces)
{
    node* surface = plane();
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, surface);
    // Degree 2 over [0, 2].
    SP_CURVE_s* quadratic = GDS_create_sp_curve(uv_curve(2, {0, 0, 1, 2, 2, 0, 3, 1}), surface, DS_temporary);
    const struct {
        const char* name;
        double ta;
        double tb;
        int sense;
    } cases[] = {
        {"whole, forward", 0, 2, 1},
        {"whole, against it", 0, 2, -1},
        {"middle, forward", 0.5, 1.5, 1},
        {"middle, against it", 0.5, 1.5, -1},
    };
    // The curve is marked as not known to lie on the surface and no points are given, yet it can
    // still be copied, as it is itself an SP-curve on this very surface and of degree 2.
    for (const auto& c : cases) {
        const cvec s = at(as_node(quadratic), c.ta), e = at(as_node(quadratic), c.tb);
        CNS_sp_curve_data data{};
        CNS_init_sp_curve_data(&data, &s, &e, false, c.sense == 1, false, nullptr, nullptr, 0);
        CNS_sp_options o = options();
        CNS_sp_result r{};
        RUN_FAILING_ON_RAISE([&] { CNS_generate_sp_curve(&r, &data, &info, &o, DS_temporary); },
                             "CNS__sample_first_end");
        ASSERT_EQ(r.count, 1) << c.name;
        SP_CURVE_s* copy = r.pieces[0];
        EXPECT_NE(copy, quadratic) << c.name;
        // Direction is not expressed by a '-' sense on the copy. A piece against the curve has its
        // B-curve turned round, so that it starts where the source range ends.
        EXPECT_EQ(copy->sense, '+') << c.name;
        EXPECT_EQ(copy->surface, surface) << c.name;
        // For the middle piece against the curve the parameters are 1.5 and then 0.5, still those
        // of the source curve.
        EXPECT_EQ(r.parms[0], c.sense == 1 ? c.ta : c.tb) << c.name;
        EXPECT_EQ(r.parms[1], c.sense == 1 ? c.tb : c.ta) << c.name;
        const interval t = range_of(copy);
        // The copy may have a range of its own, so its low end is compared with the source at the
        // parameter where the piece starts; for the whole curve taken backwards that is parameter
        // 2, the point (3, 1).
        const CNS_uv first = uv_of(copy, t.low), wanted = uv_of(quadratic, c.sense == 1 ? c.ta : c.tb);
        EXPECT_NEAR(first.u, wanted.u, 1e-12) << c.name;
        EXPECT_NEAR(first.v, wanted.v, 1e-12) << c.name;
        CNS_free_sp_result(&r);
    }
    CNS_free_surface_info(&info);
}

TEST_F(SpGeneration, APieceAcrossTheSeamOfAPeriodicSpCurveIsApproximated)
{
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, cylinder);
    // The circle v = 0.5 once round, periodic.
    const double vertices[] = {0, 0.5, two_pi, 0.5};
    const double knots[] = {0, two_pi};
    const int mults[] = {2, 2};
    B_CURVE_s* b = GDS_create_b_curve(2, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary);
    SP_CURVE_s* circle = GDS_create_sp_curve(b, cylinder, DS_temporary);
    // Going forward from 5.5 to 0.5 passes the seam at two_pi and covers about 1.28 of the circle.
    // No single stretch of the B-curve's range contains it, so there is nothing to cut out and
    // copy.
    cvec s = at(as_node(circle), 5.5), e = at(as_node(circle), 0.5);
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, &s, &e, false, true, false, nullptr, nullptr, 0);
    CNS_sp_options o = options();
    CNS_sp_result r{};
    const std::string raised = raised_by([&] { CNS_generate_sp_curve(&r, &data, &info, &o, DS_temporary); });
    CNS_free_surface_info(&info);
    ASSERT_EQ(raised, "");
    EXPECT_EQ(r.status, CNS_sp_made);
    // Only a lower bound is set, as the number of pieces is left to the approximation.
    EXPECT_GE(r.count, 1);
    CNS_free_sp_result(&r);
}

TEST_F(SpGeneration, SurfacesOfOppositeSenseAreComparedFlippedAndFlippedBack)
{
    report_capture capture;
    node* p = plane();
    // A null surface gives the answer false together with a report, rather than a raised error.
    EXPECT_FALSE(CNS__duplicate_surfaces(p, nullptr));
    EXPECT_TRUE(reported(capture, "one of the surfaces is null"));
    EXPECT_TRUE(CNS__duplicate_surfaces(p, p));

    node* q = plane();
    // Writing the sense into the node gives a plane with the same points as the first but the
    // opposite normal.
    reinterpret_cast<PLANE_s*>(q)->sense = '-';
    bool same = false;
    const std::string raised = raised_by([&] { same = CNS__duplicate_surfaces(p, q); });
    // Whatever the comparison does, the second surface's sense is back.
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(q)->sense, '-');
    ASSERT_EQ(raised, "");
    EXPECT_TRUE(same);
}

// The offset is measured along the normal of the base. Once that normal is turned, 0.5 has to
// become -0.5 for the surface to keep its place. The base node itself is altered, so anything else
// that refers to it sees the change.
TEST_F(SpGeneration, FlippingAnOffsetSurfaceFlipsItsBaseAndTheSignOfItsOffset)
{
    node* base = plane();
    OFFSET_SURF_s* offset = GDS_create_offset_surf(base, 0.5, '+', DS_temporary);
    CNS_flip_surface_sense(as_node(offset));
    EXPECT_EQ(offset->sense, '-');
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(base)->sense, '-');
    EXPECT_EQ(offset->offset, -0.5);
}

TEST_F(SpGeneration, AStartAgreesOnlyWithinHalfAPeriodOfTheReferenceOrShiftedSample)
{
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X)));
    CNS_sp_options o = options();
    // With neither a reference nor a shift there is nothing to measure against, so 6.0 agrees with
    // the sample 0.1. A null start is refused even then.
    o.period_shift = no_uv;
    EXPECT_FALSE(CNS_duplicate_start_agrees(no_uv, {0, 0}, &o, &info));
    EXPECT_TRUE(CNS_duplicate_start_agrees({6.0, 0}, {0.1, 0}, &o, &info));
    // The sample moves to 0.1 + two_pi, about 6.383. The start 6.3 is close to it, while 3.0 is
    // about 3.38 away, more than the half period of 3.14.
    o.period_shift = {two_pi, 0};
    EXPECT_TRUE(CNS_duplicate_start_agrees({6.3, 0}, {0.1, 0}, &o, &info));
    EXPECT_FALSE(CNS_duplicate_start_agrees({3.0, 0}, {0.1, 0}, &o, &info));
    // A reference takes precedence over the shifted sample and reverses both answers: 3.0 now
    // coincides with it, and 6.3 is 3.3 away.
    o.reference_uv = {3.0, 0};
    EXPECT_TRUE(CNS_duplicate_start_agrees({3.0, 0}, {0.1, 0}, &o, &info));
    EXPECT_FALSE(CNS_duplicate_start_agrees({6.3, 0}, {0.1, 0}, &o, &info));
    CNS_free_surface_info(&info);
}

// ---------------------------------------------------------------------------
// Splitting at discontinuity lines
// ---------------------------------------------------------------------------

TEST_F(SpGeneration, ACurveCrossingNoLineGivesTheOneSpCurve)
{
    node* surface = plane();
    periodic_info p(surface, 0);
    // The curve ends at u = 0.4, short of the line at 0.5, and its copies at -0.5 and 1.5 are out
    // of reach as well.
    B_CURVE_s* b = uv_line({0.1, 0.2}, {0.4, 0.9});
    SP_CURVE_s** pieces = nullptr;
    ASSERT_EQ(CNS_sp_from_b_curve(&pieces, b, &p.info, DS_temporary), 1);
    // Without a split the given B-curve goes into the SP-curve itself and is not copied, so the
    // caller must not delete it separately.
    EXPECT_EQ(pieces[0]->b_curve, b);
    EXPECT_EQ(pieces[0]->surface, surface);
    // This releases the array of pointers and not the SP-curves it lists.
    DS_free(pieces);
}

TEST_F(SpGeneration, PeriodicLinesSplitACurveAtEveryCopyAndMapParametersOntoTheRange)
{
    periodic_info p(plane(), 0);
    // The line at 0.5 repeats with period 1, so this curve meets it at 0.5, 1.5 and 2.5. These lie
    // at 0.12, 0.52 and 0.92 of its length, which the range from 10 to 20 turns into 11.2, 15.2
    // and 19.2.
    B_CURVE_s* b = uv_line({0.2, 0.5}, {2.7, 0.5});
    CNS_sp_result r{};
    ASSERT_EQ(raised_by([&] { CNS__elevate_in_G1_pieces(&r, b, 10.0, 20.0, &p.info, DS_temporary); }), "");
    ASSERT_EQ(r.status, CNS_sp_made);
    ASSERT_EQ(r.count, 4);
    const double parms[] = {10.0, 11.2, 15.2, 19.2, 20.0};
    const double u_ends[] = {0.2, 0.5, 1.5, 2.5, 2.7};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(r.parms[i], parms[i], 1e-9) << i;
        // The pieces keep the u values of the curve they were cut from, up to 2.7, and are not
        // folded back into the box from 0 to 1. Each starts where the one before it ended.
        const interval t = range_of(r.pieces[i]);
        EXPECT_NEAR(uv_of(r.pieces[i], t.low).u, u_ends[i], 1e-9) << i;
        EXPECT_NEAR(uv_of(r.pieces[i], t.high).u, u_ends[i + 1], 1e-9) << i;
        EXPECT_EQ(r.pieces[i]->sense, '+');
    }
    // The loop covers the start of each piece; the fifth parameter, the end of the last piece, is
    // checked here, and more tightly.
    EXPECT_NEAR(r.parms[4], 20.0, 1e-12);
    CNS_free_sp_result(&r);
}

// Every curve here crosses u = 0.5, so the class and the direction alone decide. Classes 0 and 2
// split even a line of constant v, class 1 spares that one but splits a slanted line, and class 3
// splits neither.
TEST_F(SpGeneration, AClassOneLineSplitsOnlyCurvesThatAreNotStraightIsoparameterLines)
{
    const struct {
        const char* name;
        int line_class;
        CNS_uv a;
        CNS_uv b;
        int pieces;
    } cases[] = {
        {"class 1, straight iso line", 1, {0.2, 0.5}, {0.8, 0.5}, 1},
        {"class 1, slanted line", 1, {0.2, 0.1}, {0.8, 0.5}, 2},
        {"class 0, straight iso line", 0, {0.2, 0.5}, {0.8, 0.5}, 2},
        {"class 2, straight iso line", 2, {0.2, 0.5}, {0.8, 0.5}, 2},
        {"class 3 never splits", 3, {0.2, 0.1}, {0.8, 0.5}, 1},
    };
    for (const auto& c : cases) {
        periodic_info p(plane(), c.line_class);
        CNS_sp_result r{};
        ASSERT_EQ(raised_by([&] { CNS__elevate_in_G1_pieces(&r, uv_line(c.a, c.b), 0, 1, &p.info, DS_temporary); }),
                  "")
            << c.name;
        EXPECT_EQ(r.count, c.pieces) << c.name;
        CNS_free_sp_result(&r);
    }
}

TEST_F(SpGeneration, AStraightPieceSplitIntoG1PiecesKeepsNoBCurveOfTheWhole)
{
    const struct {
        const char* name;
        double u_end;
        int pieces;
    } cases[] = {{"across the line", 0.8, 2}, {"short of the line", 0.4, 1}};
    for (const auto& c : cases) {
        periodic_info p(plane(), 0);
        DS_nt_statistics_t before{}, after{};
        // The plane already exists when the first count is taken, and the pieces are permanent
        // while the plane is temporary, so the difference in permanent B-curves is due to the
        // segment.
        DS_nt_statistics_d(B_CURVE_nt, &before);
        CNS_sp_result r{};
        ASSERT_EQ(raised_by([&] {
            CNS__sp_uv_segment(&r, 0.2, 0.5, c.u_end, 0.5, 0, 1, &p.info, false, true, DS_permanent);
        }),
                  "")
            << c.name;
        ASSERT_EQ(r.status, CNS_sp_made) << c.name;
        ASSERT_EQ(r.count, c.pieces) << c.name;
        DS_nt_statistics_d(B_CURVE_nt, &after);
        // A split segment leaves two B-curves and not three: the one made for the whole length
        // must be gone once its pieces exist. Without a split, that one is the piece's own.
        EXPECT_EQ(after.permanent_nodes, before.permanent_nodes + c.pieces) << c.name << ": one B-curve per piece";
        // Freeing the result deletes the pieces together with their B-curves, which brings the
        // count back to where it began.
        CNS_free_sp_result(&r);
        DS_nt_statistics_d(B_CURVE_nt, &after);
        EXPECT_EQ(after.permanent_nodes, before.permanent_nodes) << c.name;
    }
}

TEST_F(SpGeneration, ACountBeyondTheListIsHeldToTheEntriesPresent)
{
    // The information claims 1000 lines but points at one. The single cut at u = 0.5, giving two
    // pieces, shows that the walk stops at the entry present instead of reading beyond it.
    periodic_info p(plane(), 0, 1000);
    CNS_sp_result r{};
    ASSERT_EQ(raised_by([&] {
        CNS__elevate_in_G1_pieces(&r, uv_line({0.2, 0.5}, {0.8, 0.5}), 0, 1, &p.info, DS_temporary);
    }),
              "");
    EXPECT_EQ(r.count, 2);
    CNS_free_sp_result(&r);
}

TEST_F(SpGeneration, EntriesAtOneSurfacePointGiveNoZeroLengthPiece)
{
    // Up a meridian of a sphere to its pole, then along the pole line,
    // which a line at u = 0.7 crosses: the piece beyond the crossing has
    // both ends at the pole.
    node* sphere = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X));
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, sphere);
    const double pole = info.uv_box.v.high;
    ASSERT_NEAR(pole, pi / 2, 1e-12);
    QSU_discontinuity_t line{nullptr, 0.7, NULL_DOUBLE, 0.7, NULL_DOUBLE, 1, 0, 1};
    // The sphere's own list is put aside and later restored, because freeing the information must
    // find the list that belongs to it and not the local line.
    QSU_discontinuity_t* own = info.discontinuities;
    const int own_count = info.n_discontinuities;
    info.discontinuities = &line;
    info.n_discontinuities = 1;
    const double vertices[] = {0.2, 0.5, 0.2, pole, 1.2, pole};
    // The first half of the range climbs the meridian u = 0.2 and the second half runs from u =
    // 0.2 to 1.2 at the pole. The line at 0.7 is met midway through the second half, at parameter
    // 0.75.
    const double knots[] = {0, 0.5, 1};
    const int mults[] = {2, 1, 2};
    B_CURVE_s* b = GDS_create_b_curve(2, 1, 3, vertices, 3, knots, mults, false, false, false, DS_temporary);
    CNS_sp_result r{};
    ASSERT_EQ(raised_by([&] { CNS__elevate_in_G1_pieces(&r, b, 0, 1, &info, DS_temporary); }), "");
    ASSERT_EQ(r.status, CNS_sp_made);
    // Of the two parts, up to 0.75 and beyond it, the second starts and ends at the same point of
    // the surface and is dropped. The parameter stays at 0.75 and is not stretched to 1.
    ASSERT_EQ(r.count, 1);
    EXPECT_NEAR(r.parms[1], 0.75, 1e-9);
    CNS_free_sp_result(&r);
    info.discontinuities = own;
    info.n_discontinuities = own_count;
    CNS_free_surface_info(&info);
}

// ---------------------------------------------------------------------------
// Straight pieces and generation between parameter points
// ---------------------------------------------------------------------------

TEST_F(SpGeneration, ASegmentLeavingABSurfaceExtendsItUnlessTheModeForbids)
{
    // A flat square patch over [0, 1] in both directions, so a segment that ends at u = 1.8 leaves
    // it. The temporary vectors live until the whole call has finished, which is as long as their
    // data is passed around.
    B_SURFACE_s* surface = GDS_create_b_surface_of_data(
        1, 1, 2, 2, std::vector<double>{0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0}.data(), 2, 2,
        std::vector<double>{0, 1}.data(), std::vector<double>{0, 1}.data(), std::vector<int>{2, 2}.data(),
        std::vector<int>{2, 2}.data(), false, false, false, false, false, 3, '+', DS_temporary);
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, as_node(surface));
    // Mode 1 has to come last. It enlarges the surface that all three rows share, and from then on
    // u = 1.8 would be inside it and the other modes would no longer meet a segment that leaves
    // the surface.
    for (const int mode : {4, 2, 1}) {
        CNS_sp_options o = options(mode);
        CNS_sp_result r{};
        const std::string raised = raised_by(
            [&] { CNS__sp_between_parm_points(&r, {0.5, 0.5}, {1.8, 0.5}, 0, 1, &info, &o, DS_temporary); });
        if (mode != 1) {
            EXPECT_EQ(raised, "") << "sample mode " << mode;
            EXPECT_EQ(r.count, 1) << "sample mode " << mode;
            CNS_free_sp_result(&r);
            continue;
        }
        ASSERT_EQ(raised, "");
        EXPECT_EQ(r.count, 1);
        QSU_p_space_class space{};
        // The parameter range is asked from the surface again, because the information was taken
        // before the extension.
        QSU_classify_p_space(&space, as_node(surface));
        EXPECT_GE(space.u.high, 1.8);
        CNS_free_sp_result(&r);
    }
    CNS_free_surface_info(&info);
}

TEST_F(SpGeneration, ADegeneracyBetweenThePointsGivesAnEmptyResult)
{
    node* sphere = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X));
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, sphere);
    const double pole = info.uv_box.v.high;
    // The last argument turns the degeneracy check on, which the shared options leave off.
    CNS_sp_options o = options(1, false, true);
    CNS_sp_result r{};
    // Both points lie 1e-9 below the pole. They differ by 2 in u, but on the unit sphere that is a
    // distance of about 2e-9, far below the tolerance, so nothing is made and this is no failure.
    RUN_FAILING_ON_RAISE(
        [&] { CNS__sp_between_parm_points(&r, {0.2, pole - 1e-9}, {2.2, pole - 1e-9}, 0, 1, &info, &o, DS_temporary); },
        "CNS__degen_irregularity");
    EXPECT_EQ(r.status, CNS_sp_made);
    EXPECT_EQ(r.count, 0);
    CNS_free_surface_info(&info);
}

// A straight piece along a line the surface lists as degenerate is left
// out only where that line maps to one point: across a sphere's pole no
// piece is made, along the limit line of a round (counted degenerate by
// its parameter space, but running along the round's end arc) the piece is.
TEST_F(SpGeneration, AStraightPieceAlongADegenerateLineIsMadeWhereTheLineHasLength)
{
    const struct {
        const char* name;
        bool along_a_round;
        int pieces;
    } cases[] = {{"across the pole of a sphere", false, 0}, {"along the limit line of a round", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* surface = nullptr;
        if (c.along_a_round) {
            // Radius 0.5 between z = 0 and y = 0 along x from 0 to 2.
            const GDS_blend_side floor{as_node(GDS_create_plane(origin, Z, DS_temporary, X)), 0.5, NULL_DOUBLE, 'R'};
            const GDS_blend_side wall{as_node(GDS_create_plane(origin, Y, DS_temporary, X)), 0.5, NULL_DOUBLE, 'R'};
            // The centre line of the round runs parallel to x at y = z = 0.5, which is the radius
            // away from both planes. These two points limit it to x from 0 to 2.
            hvec ends[2]{};
            ends[0].pvec = {0, 0.5, 0.5};
            ends[1].pvec = {2, 0.5, 0.5};
            surface = as_node(GDS_create_blended_edge(floor, wall, line({0, 0.5, 0.5}, X), 'T', &ends[0], &ends[1],
                                                      '+', DS_temporary));
        } else {
            surface = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X));
        }
        CNS_sp_surface_info info{};
        CNS_surface_info(&info, surface);
        // The test needs a listed degenerate line on both surfaces; without one, the piece on the
        // round would be made for want of anything to check and would prove nothing.
        ASSERT_GT(info.n_degeneracies, 0);
        CNS_uv first{}, second{};
        if (c.along_a_round) {
            ASSERT_FALSE(info.u_low_open) << "a round's limit is a degenerate end of its parameter space";
            // At the fixed low end of u the segment follows an arc of radius 0.5, much longer than
            // the tolerance of 0.001. It is taken from v = 1 to v = 0 so that the order of the
            // points can be checked as well.
            first = {info.uv_box.u.low, 1.0};
            second = {info.uv_box.u.low, 0.0};
        } else {
            const double pole = info.uv_box.v.high;
            // Two units apart in u, but both at the pole and therefore the same point in space.
            first = {0.2, pole};
            second = {2.2, pole};
        }
        CNS_sp_options o = options(1, false, true);
        CNS_sp_result r{};
        RUN_FAILING_ON_RAISE([&] { CNS__sp_between_parm_points(&r, first, second, 0, 1, &info, &o, DS_temporary); },
                       "CNS__degen_irregularity");
        EXPECT_EQ(r.status, CNS_sp_made);
        ASSERT_EQ(r.count, c.pieces);
        if (c.pieces == 1) {
            // The piece keeps the order of the given points, v falling from 1 to 0, and stays on
            // the limit line throughout, as its u at the far end shows.
            EXPECT_NEAR(uv_of(r.pieces[0], 0.0).v, 1.0, 1e-12);
            EXPECT_NEAR(uv_of(r.pieces[0], 1.0).v, 0.0, 1e-12);
            EXPECT_NEAR(uv_of(r.pieces[0], 1.0).u, info.uv_box.u.low, 1e-12);
        }
        CNS_free_sp_result(&r);
        CNS_free_surface_info(&info);
    }
}

// The generator that ends with no piece (here the given points lie on a
// sphere's pole, where the straight piece is left out) answers made with
// no piece, not failed: its callers tell "every piece was short" from a
// failure by the count.
TEST_F(SpGeneration, AGenerationThatMakesNoPieceAnswersMadeWithCountZero)
{
    node* sphere = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X));
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, sphere);
    const double pole = info.uv_box.v.high;
    // The line passes through (0, 0, 1), the top of the unit sphere, and only its first 1e-9 is
    // used, so the curve fits given points that both lie at the pole.
    node* l = line({0, 0, 1}, X);
    const cvec s = at(l, 0), e = at(l, 1e-9);
    const CNS_uv a{0.2, pole}, b{2.2, pole};
    CNS_sp_curve_data data{};
    // With the on-surface flag set and both points given, the generator takes the way of the
    // straight piece between the points, which is where the degeneracy check applies.
    CNS_init_sp_curve_data(&data, &s, &e, false, true, true, &a, &b, 0);
    CNS_sp_options o = options(1, false, true);
    CNS_sp_result r{};
    RUN_FAILING_ON_RAISE([&] { CNS_generate_sp_curve(&r, &data, &info, &o, DS_temporary); }, "CNS__degen_irregularity");
    EXPECT_EQ(r.status, CNS_sp_made);
    EXPECT_EQ(r.count, 0);
    // No array was allocated, so the count has to be looked at before the first piece is. There is
    // also nothing in this result to free.
    EXPECT_EQ(r.pieces, nullptr);
    CNS_free_surface_info(&info);
}

// From u = 0.2 the segments advance by 0.5, 2.5 and 1.0, which contain 0, 2 and 1 whole periods.
// As the period is 1, the shift in u equals that number.
TEST_F(SpGeneration, ThePeriodShiftLeftCountsTheWholePeriodsASegmentRuns)
{
    const struct {
        double second_u;
        double shift;
    } cases[] = {{0.7, 0.0}, {2.7, 2.0}, {1.2, 1.0}};
    for (const auto& c : cases) {
        periodic_info p(plane(), 0);
        // The line at u = 0.5 is taken out of the count, since it would split the segments and the
        // test expects one piece from each.
        p.info.n_discontinuities = 0;
        CNS_sp_options o = options(4);
        CNS_sp_result r{};
        CNS__sp_between_parm_points(&r, {0.2, 0.5}, {c.second_u, 0.5}, 0, 1, &p.info, &o, DS_temporary);
        ASSERT_EQ(r.count, 1) << c.second_u;
        EXPECT_EQ(r.period_shift.u, c.shift) << c.second_u;
        EXPECT_EQ(r.period_shift.v, 0.0) << c.second_u;
        CNS_free_sp_result(&r);
    }
}

// ---------------------------------------------------------------------------
// Boxes of SP-curves and replicated lines
// ---------------------------------------------------------------------------

TEST_F(SpGeneration, AnSpCurveWithANullVertexIsSplitWithoutCopyingLinesWithoutEnd)
{
    report_capture capture;
    node* surface = plane();
    periodic_info p(surface, 0);
    // Only the middle control point is null. The ends are ordinary, so the curve can still be
    // split, but a box drawn round its control points reaches the null value.
    B_CURVE_s* b = uv_curve(2, {0.2, 0.5, NULL_DOUBLE, NULL_DOUBLE, 2.7, 0.5});
    SP_CURVE_s* sp = GDS_create_sp_curve(b, surface, DS_temporary);
    CNS_sp_parm_list list;
    CNS_parm_list_init(&list);
    const std::string raised = raised_by([&] { CNS__sp_curve_non_G1_parms(&list, sp, &p.info); });
    EXPECT_EQ(raised, "");
    // The box enquiry answers a box that reaches the null value (-3e13),
    // millions of periods wide, or fails and the control points' box is
    // used: either way the line is not copied without end.
    EXPECT_TRUE(reported(capture, "Failed to uv box sp-curve") ||
                reported(capture, "Too many copies of parameter line $f"));
    // At least two parameters have to come back, so the curve still has a start and an end despite
    // its box.
    EXPECT_GE(CNS_parm_list_last(&list), 1);
    CNS_parm_list_free(&list);
}

TEST_F(SpGeneration, LinesAreReplicatedOverTheBoxAndNotBeyondTheLimit)
{
    report_capture capture;
    periodic_info p(plane(), 0);
    const struct {
        const char* name;
        double low;
        double high;
        std::vector<double> values;
        bool warned;
    } cases[] = {
        {"a box of 2.5 periods", 0.2, 2.7, {0.5, 1.5, 2.5}, false},
        {"a box of 1e12 periods", 0.0, 1e12, {0.5}, true},
        {"a box of 1e300", -1e300, 1e300, {0.5}, true},
        {"a null box", NULL_DOUBLE, NULL_DOUBLE, {0.5}, false},
    };
    for (const auto& c : cases) {
        // Messages of the row before are dropped, so the warning looked for at the end can only
        // come from this row.
        capture.clear();
        double values[4] = {0.5};
        // The number of values is asked for first and then handed to the replication as the room
        // it may fill. A caller has to size its array between the two calls; here the array is
        // fixed at 4, and the assertion stops the row before anything could be written past it.
        const int room = CNS_replicated_parm_count(values, 1, c.low, c.high, &p.info, 0);
        ASSERT_LE(room, 4) << c.name;
        int count = 1;
        CNS_replicate_parm_lines(values, &count, room, c.low, c.high, &p.info, 0);
        // From 0.2 to 2.7 the copies at 1.5 and 2.5 are added, while -0.5 is outside. For the huge
        // boxes the line is kept once with a warning, and for a null box once without one.
        ASSERT_EQ(count, static_cast<int>(c.values.size())) << c.name;
        for (int i = 0; i < count; ++i) EXPECT_NEAR(values[i], c.values[i], 1e-12) << c.name;
        EXPECT_EQ(reported(capture, "Too many copies of parameter line $f"), c.warned) << c.name;
    }
    // In a direction that is not periodic nothing is added.
    double values[2] = {0.5, 0.25};
    int count = 2;
    CNS_replicate_parm_lines(values, &count, 2, 0.0, 3.0, &p.info, 1);
    EXPECT_EQ(count, 2);
    // The values were given as 0.5 and 0.25, so finding 0.25 first shows that they are put in
    // ascending order even when no copy is added.
    EXPECT_EQ(values[0], 0.25);
}
