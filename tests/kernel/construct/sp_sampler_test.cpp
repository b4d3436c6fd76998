// The sampler of SP-curve generation: position classes and clamps against a
// parameter box, the degenerate-derivative test, the projection of one curve
// point (box codes, tangent clipping, removal of the normal component), the
// seam side of a sample, the snapped direction, the sampling of a curve
// parameter (one projection on the surface, retakes from outside the box,
// the seam of a cylinder, the pole of a sphere, the chord of a curve off the
// surface), and relaxation from a start onto a surface or a curve.
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// This value stands for something absent: in the tables below it is a missing parameter value, an
// open bound or a derivative that could not be had. Results are compared with it by exact
// equality, because it is a marker and not a computed number.
constexpr double N = NULL_DOUBLE;

// The surfaces are chosen so that u and v can be read off a point by hand, which lets the tests
// state expected parameters from plain geometry. The helpers fix the arguments that seldom vary,
// so a test shows just the ones it is about.
class SpSampler : public DerivedGeometry {
protected:
    // The plane z = 0 with u = x, v = y.
    static node* plane() { return as_node(GDS_create_plane(origin, Z, DS_temporary, X)); }
    // The cylinder of radius 1 about z: u the angle from x, v the height.
    static node* cylinder() { return as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X)); }
    // The unit sphere: u the longitude from x, v the latitude.
    static node* sphere() { return as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X)); }

    // Information of the surface; the plane's box may be bounded to
    // [0, 1] x [0, 1] so that points can lie outside it.
    struct surface_info {
        CNS_sp_surface_info info{};
        // The unit box is set after the surface information has been filled in, so that it
        // replaces the plane's own box. The other fields stay as the surface gave them.
        explicit surface_info(node* surface, bool unit_box = false)
        {
            CNS_surface_info(&info, surface);
            if (unit_box) info.uv_box = {{0.0, 1.0}, {0.0, 1.0}};
        }
        // The destructor releases what the constructor had filled in, so each object owns its
        // information. Keep it as a local that outlives the pointers handed out by get(), and do
        // not copy it, since both copies would release the same data.
        ~surface_info() { CNS_free_surface_info(&info); }
        const CNS_sp_surface_info* operator->() const { return &info; }
        const CNS_sp_surface_info* get() const { return &info; }
    };

    // One projection of the curve point at t with the derivative given.
    struct projection {
        pspace_sample sample;
        // Index 0 holds the class of u against the box and index 1 the class of v.
        int classes[2];
        // In the tests below, 0 is an accepted projection, 1 a point outside the box and 2 a point
        // too far from the surface.
        int code;
    };
    // The tangent is passed apart from the curve, so a test can give a direction that suits it, or
    // null_vector for a curve point without one. Only the position is evaluated from the curve.
    static projection project(const CNS_sp_surface_info* info, node* curve, double t, vector tangent,
                              bool curve_on_surface, double tolerance, sample_modes modes, bool leading = true)
    {
        projection p{};
        const cvec point = at(curve, t);
        // The order is by derivative: the position first, then the first derivative.
        const vector derivs[2] = {point.pvec, tangent};
        p.code = project_into_parameter_space(&p.sample, p.classes, &point, derivs, t, t, info, curve_on_surface,
                                              tolerance, false, &modes, leading, nullptr);
        return p;
    }

    // The default modes {1, 2} test against the widened box and retake forward when a point falls
    // outside. The sample is always taken as a leading one here, which decides the side chosen at
    // a seam or a pole.
    static pspace_sample sample(const CNS_sp_surface_info* info, node* curve, double t, bool curve_on_surface,
                                int sense = 1, int step_sense = 1, double tolerance = 1e-3,
                                sample_modes modes = {1, 2}, bool project_curve = false)
    {
        return parameter_space_sample(info, curve_on_surface, curve, t, t, sense, step_sense, tolerance,
                                      project_curve, &modes, true, nullptr);
    }

    static pspace_sample seam_sample(double u, double v, double du, double dv)
    {
        // Starting from the empty sample leaves the fields not set below in their empty state, so
        // a seam test depends on the position and direction alone.
        pspace_sample s = CNS_empty_sample();
        s.u = u;
        s.v = v;
        s.du = du;
        s.dv = dv;
        return s;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Classes and clamps
// ---------------------------------------------------------------------------

TEST_F(SpSampler, ParameterClassesAgainstABox)
{
    struct row {
        const char* name;
        double value, low, high, margin;
        // The classes met here are -1 for null, 0 below, 1 at the low bound, 2 inside, 3 at the
        // high bound and 5 above.
        int expected;
    };
    // The margin moves the bounds outwards before the value is classed: with [0, 1] and 0.1 the
    // box becomes [-0.1, 1.1], so -0.05 is inside and -0.15 is below. The non-degenerate bounded
    // range has length 1, so 0.1 reads equally as a distance and as a tenth of the range. When low
    // equals high, a value on both gets the high class.
    const row rows[] = {
        {"a null value", N, 0, 1, 0, -1},
        {"well below", -0.1, 0, 1, 0, 0},
        {"at low within the angular precision", 1e-12, 0, 1, 0, 1},
        {"inside", 0.5, 0, 1, 0, 2},
        {"at high within the angular precision", 1 - 1e-12, 0, 1, 0, 3},
        {"above", 1.2, 0, 1, 0, 5},
        {"equal to both bounds of a degenerate range is high", 1, 1, 1, 0, 3},
        {"above a degenerate range", 1.5, 1, 1, 0, 5},
        {"inside the widened box", -0.05, 0, 1, 0.1, 2},
        {"outside even the widened box", -0.15, 0, 1, 0.1, 0},
        {"open low end", -1e9, N, 1, 0.1, 2},
        {"open high end, above the low", 1e9, 0, N, 0, 2},
        {"open high end, below the low", -1, 0, N, 0, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(CNS__parm_class_with_margin(r.value, r.low, r.high, r.margin), r.expected) << r.name;
}

TEST_F(SpSampler, ClampsIntoTheWidenedRangeAndOpenEnds)
{
    struct row {
        const char* name;
        double value, low, high, margin, expected;
    };
    // The margin widens a range that has both bounds, so 1.3 comes back as 1.1. With one end open
    // it is not applied to the other: 3 against a high bound of 2 gives 2 and not 2.1, and -3
    // against a low bound of 1 gives 1 and not 0.9.
    const row rows[] = {
        {"above the widened box", 1.3, 0, 1, 0.1, 1.1},
        {"below the widened box", -0.7, 0, 1, 0.1, -0.1},
        {"inside the widening", -0.05, 0, 1, 0.1, -0.05},
        {"no low bound, above high", 3, N, 2, 0.1, 2},
        {"no low bound, below high", -3, N, 2, 0.1, -3},
        {"no high bound", -3, 1, N, 0.1, 1},
        {"no bounds", 7, N, N, 0.1, 7},
    };
    for (const row& r : rows)
        EXPECT_DOUBLE_EQ(CNS__clamp_parm_with_margin(r.value, r.low, r.high, r.margin), r.expected) << r.name;
}

TEST_F(SpSampler, BoxSettingsGiveTheSampleModes)
{
    // Each entry is the setting, then the box mode, then the action for a point outside. Box mode
    // 0 tests the box as it is, 1 the widened box, and 2 makes no test; action 1 clamps and 2
    // retakes forward. Settings 1, 3 and 5 give the same pair.
    const int expected[][3] = {{0, 2, 0}, {1, 1, 2}, {2, 2, 0}, {3, 1, 2}, {4, 0, 1}, {5, 1, 2}};
    for (const auto& e : expected) {
        const sample_modes m = CNS__sample_modes(e[0]);
        EXPECT_EQ(m.box_mode, e[1]) << "setting " << e[0];
        EXPECT_EQ(m.outside_action, e[2]) << "setting " << e[0];
    }
}

// ---------------------------------------------------------------------------
// Degenerate derivatives
// ---------------------------------------------------------------------------

TEST_F(SpSampler, DerivativesDegenerating)
{
    // The vector (c, s, 0) has unit length and makes an angle with X whose sine is 0.05. Scaling
    // it changes the area spanned with X but not the angle, which lets the last two rows tell the
    // area test from the angle test.
    const double s = 0.05, c = std::sqrt(1 - s * s);
    struct row {
        const char* name;
        vector su, sv;
        // The result names the cause: 4 for a short dS/du, 5 for a short dS/dv, 6 for both, 3 for
        // a pair that spans too little, and 0 for none of these.
        int expected;
        bool warns;
    };
    // A length of 0.005 is too short while 0.015 passes, so the small-area row gets 3 and not 5.
    // The nearly parallel pair has a sine of about 0.01 and is refused without a warning, although
    // its area of 0.01 is larger than the 0.00075 that does warn.
    const row rows[] = {
        {"orthogonal unit derivatives", X, Y, 0, false},
        {"dS/du too short", {0.005, 0, 0}, Y, 4, false},
        {"both too short", {0.005, 0, 0}, {0, 0.005, 0}, 6, false},
        {"dS/dv too short", X, {0, 0.005, 0}, 5, false},
        {"nearly parallel", X, {1, 0.01, 0}, 3, false},
        {"small area", X, {0.015 * c, 0.015 * s, 0}, 3, true},
        {"small angle, enough area", X, {c, s, 0}, 0, false},
    };
    for (const row& r : rows) {
        // A fresh capture for each row keeps the warning of one row from being counted in the
        // next.
        report_capture capture;
        EXPECT_EQ(derivatives_degenerating(r.su, r.sv, 1.0), r.expected) << r.name;
        const bool warned = reported(capture, "Degenerating through small area capture\nArea was $f out of target $f");
        EXPECT_EQ(warned, r.warns) << r.name;
        if (r.warns) {
            // This has to stop the test on failure, because the lines after it read the first
            // report.
            ASSERT_EQ(capture.all().size(), 1u);
            EXPECT_EQ(capture.all()[0].error_class, ERR_warning);
            // The area is the length of the cross product: 1 x 0.015 x 0.05 = 0.00075.
            EXPECT_NEAR(capture.all()[0].first_real, 0.00075, 1e-9) << "the area comes first";
        }
    }
}

// ---------------------------------------------------------------------------
// Projection of one curve point
// ---------------------------------------------------------------------------

TEST_F(SpSampler, ProjectionOfACircleOnTheCylinder)
{
    const surface_info info(cylinder());
    // At t = pi / 2 the circle is at (0, 1, 0.5), where dS/du is (-1, 0, 0). The tangent passed in
    // equals it, so the projected direction is exactly one unit of u and none of v.
    node* c = circle({0, 0, 0.5}, Z, 1.0, X);
    const projection p = project(info.get(), c, pi / 2, {-1, 0, 0}, true, 1e-6, {1, 2});
    EXPECT_EQ(p.code, 0);
    EXPECT_NEAR(p.sample.u, pi / 2, 1e-9);
    EXPECT_NEAR(p.sample.v, 0.5, 1e-9);
    EXPECT_NEAR(p.sample.du, 1.0, 1e-9);
    EXPECT_NEAR(p.sample.dv, 0.0, 1e-9);
    // The radius of 1 makes dS/du a unit vector; on another radius this length, and du with it,
    // would change.
    EXPECT_NEAR(p.sample.su_length, 1.0, 1e-12);
    EXPECT_NEAR(p.sample.sv_length, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(p.sample.t, pi / 2);
}

TEST_F(SpSampler, ATangentNormalToTheSurfaceProjectsToNothing)
{
    const surface_info info(plane());
    node* l = line({1, 2, 0}, Z);
    // Removing the normal component leaves the zero vector, and the result is du = dv = 0 with
    // code 0. A zero direction is thus a different answer from a null one, which means that no
    // tangent was available.
    const projection p = project(info.get(), l, 0.0, Z, false, 1e-6, {1, 2});
    EXPECT_EQ(p.code, 0);
    EXPECT_NEAR(p.sample.u, 1.0, 1e-12);
    EXPECT_NEAR(p.sample.v, 2.0, 1e-12);
    EXPECT_NEAR(p.sample.du, 0.0, 1e-12);
    EXPECT_NEAR(p.sample.dv, 0.0, 1e-12);
}

TEST_F(SpSampler, PositionCodesAgainstTheBox)
{
    const surface_info info(plane(), true);
    struct row {
        const char* name;
        vector p;
        sample_modes modes;
        int code, u_class;
    };
    // The same point at u = -0.05 is outside for box mode 0 and inside for mode 1, whose box
    // starts at -0.1. In mode 2 the point at -0.2 still gets class 0, but the code stays 0, so the
    // class alone does not tell whether a point was refused.
    const row rows[] = {
        {"on the low bound", {0, 0.5, 0}, {0, 1}, 0, 1},
        {"on the high bound", {1, 0.5, 0}, {0, 1}, 0, 3},
        {"outside", {-0.05, 0.5, 0}, {0, 1}, 1, 0},
        {"outside, but inside the widened box", {-0.05, 0.5, 0}, {1, 1}, 0, 2},
        {"outside the widened box", {-0.2, 0.5, 0}, {1, 1}, 1, 0},
        {"outside with no box test", {-0.2, 0.5, 0}, {2, 1}, 0, 0},
    };
    for (const row& r : rows) {
        node* l = line(r.p, X);
        const projection p = project(info.get(), l, 0.0, X, true, 1e-6, r.modes);
        EXPECT_EQ(p.code, r.code) << r.name;
        EXPECT_EQ(p.classes[0], r.u_class) << r.name;
        EXPECT_EQ(p.classes[1], 2) << r.name;
    }
}

TEST_F(SpSampler, ATangentLeavingTheBoxIsClippedOnlyWhenClampingALeadingSample)
{
    const surface_info info(plane(), true);
    // The point is below the low bound of u and its tangent leads farther out in u while running
    // along the bound in v. Clipping can therefore be seen in du alone.
    node* l = line({-0.05, 0.5, 0}, {-1, 1, 0});
    struct row {
        const char* name;
        int outside_action;
        bool leading;
        double du;
    };
    const row rows[] = {
        {"clamping, leading", 1, true, 0.0},
        {"retaking, leading", 2, true, -1.0},
        {"clamping, trailing", 1, false, -1.0},
    };
    for (const row& r : rows) {
        // Box mode 0 makes u = -0.05 count as outside, so code 1 comes back in all three rows and
        // only the treatment of the tangent differs.
        const projection p = project(info.get(), l, 0.0, {-1, 1, 0}, true, 1e-6, {0, r.outside_action}, r.leading);
        EXPECT_EQ(p.code, 1) << r.name;
        EXPECT_NEAR(p.sample.du, r.du, 1e-12) << r.name;
        EXPECT_NEAR(p.sample.dv, 1.0, 1e-12) << r.name << ": the direction along the bound stays";
    }
}

TEST_F(SpSampler, AFarPointAndAMissingTangent)
{
    const surface_info info(plane());
    node* l = line({0.3, 0.4, 0.5}, X);
    // A valid tangent is passed in, yet du comes back null: the distance of 0.5 exceeds the
    // tolerance of 1e-3, and the projection ends with code 2 before a direction is given.
    const projection far = project(info.get(), l, 0.0, X, false, 1e-3, {1, 2});
    EXPECT_EQ(far.code, 2) << "half a unit off the plane";
    EXPECT_NEAR(far.sample.u, 0.3, 1e-12) << "the position is kept";
    EXPECT_EQ(far.sample.du, N) << "no tangent";

    // Here the code is 0 in spite of the missing direction, so a caller that needs one must look
    // at du and not just at the code.
    const projection untangent = project(info.get(), line({0.3, 0.4, 0}, X), 0.0, null_vector, false, 1e-3, {1, 2});
    EXPECT_EQ(untangent.code, 0);
    EXPECT_NEAR(untangent.sample.v, 0.4, 1e-12);
    EXPECT_EQ(untangent.sample.du, N);
    EXPECT_EQ(untangent.sample.tangent_length, 1.0);
}

TEST_F(SpSampler, DistanceAcrossTheNormal)
{
    node* surface = plane();
    // From this surface point to p the difference is (0.5, 0, 3). Its full length is sqrt(0.25 +
    // 9); with the part along the normal removed, 0.5 remains.
    const svec s{surface, {1, 2, 0}, 1, 2};
    const vector p{1.5, 2, 3};
    EXPECT_NEAR(CNS__point_surface_distance(&s, p, false, nullptr), std::sqrt(9.25), 1e-12);
    EXPECT_NEAR(CNS__point_surface_distance(&s, p, true, nullptr), 0.5, 1e-12) << "the plane's own normal";
    // The length of 2 shows that the normal is brought to unit length first. Used as it stands, it
    // would remove 4 x 3 = 12 along z instead of 3, and the distance would be far from 0.5.
    const vector given{0, 0, 2};
    EXPECT_NEAR(CNS__point_surface_distance(&s, p, true, &given), 0.5, 1e-12) << "a given normal of any length";
    const vector tiny{0, 0, 1e-20};
    EXPECT_NEAR(CNS__point_surface_distance(&s, p, true, &tiny), 0.5, 1e-12) << "a vanishing normal is replaced";
}

// ---------------------------------------------------------------------------
// Seams and directions
// ---------------------------------------------------------------------------

TEST_F(SpSampler, TheSeamSideFollowsTheDirectionOfTravel)
{
    const surface_info info(cylinder());
    const double low = info->uv_box.u.low, high = info->uv_box.u.high;
    // Without a period in u there is no seam to resolve, and the rows below would mean nothing.
    ASSERT_TRUE(info->u_periodic);
    struct row {
        const char* name;
        double u, du, dv;
        bool has_tangent, leading;
        // The first is the return value, true when the direction cannot settle the side; the
        // second is written through the pointer and says whether the sample lies on the seam at
        // all.
        bool undecided, on_seam;
        double u_after;
    };
    // A leading sample starts a stretch, so travel with rising u puts it at low, from where u can
    // grow; a trailing one ends a stretch and goes to high. Along the seam the sign of dv decides
    // for a leading sample. An undecided sample keeps its u and is still reported as on the seam.
    const row rows[] = {
        {"crossing upwards, leading", high, 1, 0.2, true, true, false, true, low},
        {"crossing upwards, trailing", low, 1, 0.2, true, false, false, true, high},
        {"crossing downwards", low, -1, 0, true, true, false, true, high},
        {"along the seam in +v", low, 0, 1, true, true, false, true, high},
        {"along the seam in -v", high, 0, -1, true, true, false, true, low},
        {"along the seam, trailing (not signed)", low, 0, 1, true, false, false, true, high},
        {"no tangent", low, N, N, false, true, true, true, low},
        {"a vanishing tangent", low, 0, 0, true, true, true, true, low},
        {"off the seam", 1.0, 1, 0, true, true, false, false, 1.0},
    };
    for (const row& r : rows) {
        pspace_sample s = seam_sample(r.u, 0.5, r.du, r.dv);
        bool on_seam = false;
        EXPECT_EQ(CNS__resolve_seams(&on_seam, &s, info.get(), r.has_tangent, r.leading), r.undecided) << r.name;
        EXPECT_EQ(on_seam, r.on_seam) << r.name;
        EXPECT_DOUBLE_EQ(s.u, r.u_after) << r.name;
        EXPECT_DOUBLE_EQ(s.v, 0.5) << r.name << ": v is not periodic";
    }
}

TEST_F(SpSampler, AnUndecidedSeamSampleTakesTheChordToItsNeighbour)
{
    const surface_info info(cylinder());
    const double low = info->uv_box.u.low, high = info->uv_box.u.high;
    const pspace_sample p = seam_sample(low, 0.5, 0, 0);
    // The neighbour is 0.1 below the high end. The plain difference in u would point upwards by
    // nearly a full period, but taken round the period it is -0.1, so the curve leaves downwards
    // and the sample belongs at high.
    const pspace_sample next = seam_sample(high - 0.1, 0.5, N, N);
    // The neighbour comes first and the sample to be settled third. The last two flags say whether
    // that sample has a tangent of its own and whether it is leading.
    const pspace_sample r = CNS__resolve_seams_by_chord(&next, info.get(), &p, true, true);
    EXPECT_DOUBLE_EQ(r.u, high) << "the chord runs down from the high side";
    EXPECT_DOUBLE_EQ(r.du, 0.0) << "the sample's own direction is put back";

    // The same from the other end of the range, and towards the low side.
    const pspace_sample p_high = seam_sample(high, 0.5, N, N);
    const pspace_sample to_low = seam_sample(low + 0.1, 0.6, N, N);
    // From high to low + 0.1 the chord is +0.1 round the period, so this leading sample moves to
    // low. Its v part is 0.6 - 0.5 = 0.1, which is what dv keeps.
    const pspace_sample r_low = CNS__resolve_seams_by_chord(&to_low, info.get(), &p_high, false, true);
    EXPECT_DOUBLE_EQ(r_low.u, low);
    EXPECT_NEAR(r_low.du, 0.1, 1e-12) << "without a tangent of its own the sample keeps the chord";
    // By direction alone, a trailing sample with rising u would go to high. Here the neighbour at
    // low + 0.1 decides instead.
    const pspace_sample r_trailing = CNS__resolve_seams_by_chord(&to_low, info.get(), &p_high, false, false);
    EXPECT_DOUBLE_EQ(r_trailing.u, low) << "the neighbour's side, whichever way the curve runs";

    // Both samples have the same u and differ by 1e-14 in v, too little to give a direction. The
    // answer has a null u, so a caller must test for it before using the sample.
    const pspace_sample along = seam_sample(low, 0.5 + 1e-14, N, N);
    const pspace_sample none = CNS__resolve_seams_by_chord(&along, info.get(), &p, true, true);
    EXPECT_EQ(none.u, N) << "a chord along nothing leaves the side open";
}

TEST_F(SpSampler, SnappedDirections)
{
    struct row {
        const char* name;
        double du, dv, du_after, dv_after;
    };
    // The smaller part is judged against the larger: a share of 1e-11 is set to zero, while 1e-9
    // is kept. The last row has the same small share of 1e-11 but is left alone, as the whole
    // direction is too short. The larger part is never rescaled, so (-1e-12, 2) becomes (0, 2).
    const row rows[] = {
        {"a tiny v share", 1, 1e-11, 1, 0},
        {"a tiny u share", -1e-12, 2, 0, 2},
        {"a share that counts", 1, 1e-9, 1, 1e-9},
        {"too short to snap", 1e-9, 1e-20, 1e-9, 1e-20},
    };
    for (const row& r : rows) {
        const CNS_uv d = CNS__snap_pspace_direction(r.du, r.dv);
        EXPECT_DOUBLE_EQ(d.u, r.du_after) << r.name;
        EXPECT_DOUBLE_EQ(d.v, r.dv_after) << r.name;
    }
}

// ---------------------------------------------------------------------------
// Sampling a curve parameter
// ---------------------------------------------------------------------------

TEST_F(SpSampler, ACurveOnTheSurfaceIsSampledByOneProjection)
{
    const surface_info info(cylinder());
    node* c = circle({0, 0, 0.5}, Z, 1.0, X);
    pspace_sample s{};
    RUN_FAILING_ON_RAISE([&] { s = sample(info.get(), c, pi / 2, true); }, "COI_duplicate_surface");
    // A retake would move the parameter by a step, so an unchanged t shows that the first
    // projection was accepted.
    EXPECT_DOUBLE_EQ(s.t, pi / 2) << "no retake";
    EXPECT_NEAR(s.u, pi / 2, 1e-9);
    EXPECT_NEAR(s.v, 0.5, 1e-9);
    EXPECT_NEAR(s.du, 1.0, 1e-9);
    // The comparison is as strict as for a stored zero, since snapping replaces a tiny dv by
    // exactly 0; du above is computed and needs a tolerance.
    EXPECT_DOUBLE_EQ(s.dv, 0.0) << "snapped";
}

TEST_F(SpSampler, TheStartOfACircleLiesOnTheSeamSideItLeavesInto)
{
    const surface_info info(cylinder());
    node* c = circle({0, 0, 0.5}, Z, 1.0, X);
    struct row {
        const char* name;
        int sense, step_sense;
        double u, du;
    };
    // The point (1, 0, 0.5) has both u = 0 and u = 2 pi. Going forwards u rises, so the sample
    // takes 0; going backwards it falls, so the sample takes 2 pi and the next u lies just below
    // it.
    const row rows[] = {
        {"forwards", 1, 1, 0.0, 1.0},
        {"backwards", -1, -1, 2 * pi, -1.0},
    };
    for (const row& r : rows) {
        pspace_sample s{};
        RUN_FAILING_ON_RAISE([&] { s = sample(info.get(), c, 0.0, true, r.sense, r.step_sense); },
                             "COI_duplicate_surface");
        EXPECT_NEAR(s.u, r.u, 1e-12) << r.name;
        EXPECT_NEAR(s.v, 0.5, 1e-9) << r.name;
        EXPECT_NEAR(s.du, r.du, 1e-9) << r.name;
    }
}

TEST_F(SpSampler, APointOutsideTheBoxIsRetakenForward)
{
    const surface_info info(plane(), true);
    node* l = line({0, 0.5, 0}, X);
    // Base step 0.1 x tolerance along a line whose parameter is its length:
    // five retakes bring t = -0.05 into the box, within the tolerance.
    pspace_sample s = sample(info.get(), l, -0.05, true, 1, 1, 0.1, {0, 2});
    EXPECT_NEAR(s.t, 0.0, 1e-12) << "five base steps";
    EXPECT_NEAR(s.u, 0.0, 1e-12);
    EXPECT_NEAR(s.du, 1.0, 1e-12);

    // Sampled backwards, forward is the direction of the step sense.
    s = sample(info.get(), l, 1.05, true, -1, -1, 0.1, {0, 2});
    // The base step is 0.1 x 0.1 = 0.01, so five steps against the parameter lead from 1.05 to
    // 1.0. The sense of -1 also turns the direction round, hence du = -1 below.
    EXPECT_NEAR(s.t, 1.0, 1e-12);
    EXPECT_NEAR(s.u, 1.0, 1e-12);
    EXPECT_NEAR(s.du, -1.0, 1e-12);

    // Retaking backward (action 3) from beyond the high end.
    s = sample(info.get(), l, 1.05, true, 1, 1, 0.1, {0, 3});
    EXPECT_NEAR(s.t, 1.0, 1e-12);
    EXPECT_NEAR(s.du, 1.0, 1e-12);

    // Starting farther out than the tolerance, the sample found wanders too
    // far from the first point projected and is refused.
    s = sample(info.get(), l, -0.15, true, 1, 1, 0.1, {0, 2});
    EXPECT_EQ(s.u, N);
    EXPECT_EQ(s.t, N) << "the empty sample";
}

TEST_F(SpSampler, AClampedPointKeepsItsParameter)
{
    const surface_info info(plane(), true);
    // The line runs in v at a fixed u of -0.05, which is within the widened range [-0.1, 1.1], so
    // clamping has nothing to move.
    node* l = line({-0.05, 0.5, 0}, {0, 1, 0});
    // Clamped into the box widened by a tenth, the point lies on it.
    pspace_sample s = sample(info.get(), l, 0.0, true, 1, 1, 0.1, {3, 1});
    EXPECT_DOUBLE_EQ(s.t, 0.0);
    EXPECT_NEAR(s.u, -0.05, 1e-12) << "inside the widened box: no clamp";
    // Farther out, the clamp moves the point by more than the tolerance:
    // it is retaken forward, and every point of this line lies outside.
    node* far = line({-0.5, 0.5, 0}, {0, 1, 0});
    s = sample(info.get(), far, 0.0, true, 1, 1, 0.1, {3, 1});
    EXPECT_EQ(s.u, N);
}

TEST_F(SpSampler, ACurveOffTheSurfaceTakesTheChordDirection)
{
    const surface_info info(plane());
    // The line runs 1e-4 above the plane, within the tolerance of 1e-3, so the foot is directly
    // below at (0.2, 0.1). Its direction (3, 4, 0) has length 5, which gives the unit direction
    // (0.6, 0.8).
    node* l = line({0.2, 0.1, 1e-4}, {3, 4, 0});
    pspace_sample s{};
    RUN_FAILING_ON_RAISE([&] { s = sample(info.get(), l, 0.0, false, 1, 1, 1e-3); }, "CNS_uv_normalise",
                   "CNS__seam_step_class");
    EXPECT_DOUBLE_EQ(s.t, 0.0);
    EXPECT_NEAR(s.u, 0.2, 1e-9);
    EXPECT_NEAR(s.v, 0.1, 1e-9);
    EXPECT_NEAR(s.du, 0.6, 1e-9) << "the unit chord";
    EXPECT_NEAR(s.dv, 0.8, 1e-9);

    // Sampled towards the start, the chord is turned round.
    RUN_FAILING_ON_RAISE([&] { s = sample(info.get(), l, 0.0, false, 1, -1, 1e-3); }, "CNS_uv_normalise",
                   "CNS__seam_step_class");
    EXPECT_NEAR(s.du, 0.6, 1e-9);
    EXPECT_NEAR(s.dv, 0.8, 1e-9);
}

TEST_F(SpSampler, TheMeridianOverTheNorthPole)
{
    const surface_info info(sphere());
    // The axis -y matters: about +y the circle would run to the south pole first. The check below
    // stops the test if the curve is not at the north pole, where dS/du vanishes and the point
    // alone does not fix u.
    node* meridian = circle(origin, {0, -1, 0}, 1.0, X);  // (cos t, 0, sin t)
    ASSERT_NEAR(point_of(meridian, pi / 2).z, 1.0, 1e-12);
    pspace_sample s{};
    RUN_FAILING_ON_RAISE([&] { s = sample(info.get(), meridian, pi / 2, false, 1, 1, 1e-3); },
                         "CNS__nearest_degeneracy",
                   "CNS_clamp_uv", "CNS__degeneracy_inward_direction", "CNS_uv_normalise", "CNS__seam_step_class");
    // The sample is leading, so it describes the curve just past the pole. There x = cos t is
    // negative, which is longitude pi, and the latitude falls from pi / 2, which gives dv = -1.
    EXPECT_NEAR(s.u, pi, 1e-6);
    EXPECT_NEAR(s.v, pi / 2, 1e-9);
    EXPECT_NEAR(s.du, 0.0, 1e-9);
    EXPECT_NEAR(s.dv, -1.0, 1e-9);
}

// ---------------------------------------------------------------------------
// Relaxation from a start
// ---------------------------------------------------------------------------

TEST_F(SpSampler, RelaxationOntoASurface)
{
    node* surface = plane();
    CNS_rel_surface_answer a = CNS__rel_to_surface_from({1, 2, 3}, surface, false, nullptr);
    EXPECT_EQ(a.status, REL_su_converged_normally);
    EXPECT_EQ(a.first_mode, 1);
    EXPECT_NEAR(a.point.pvec.z, 0.0, 1e-12);
    EXPECT_NEAR(a.point.u, 1.0, 1e-12);
    EXPECT_NEAR(a.point.v, 2.0, 1e-12);

    // The start is 0.1 off in both parameters, so reaching u = 1 shows that the relaxation moved
    // away from it and did not just return it.
    const svec start{surface, {1.1, 2.1, 0}, 1.1, 2.1};
    a = CNS__rel_to_surface_from({1, 2, 3}, surface, true, &start);
    EXPECT_EQ(a.status, REL_su_converged_normally);
    EXPECT_NEAR(a.point.u, 1.0, 1e-12);

    // The capture begins after the relaxations that succeed, so it sees only the reports of the
    // call with the null surface. That call fails with a null u and does not need a start, even
    // though the flag announces one.
    report_capture capture;
    a = CNS__rel_to_surface_from({1, 2, 3}, nullptr, true, nullptr);
    EXPECT_EQ(a.status, REL_su_fail);
    EXPECT_EQ(a.first_mode, 1);
    EXPECT_EQ(a.point.u, N);
    EXPECT_TRUE(reported(capture, "returning null result, since given surface was null"));
}

TEST_F(SpSampler, ParameterIntoAnInterval)
{
    node* c = circle(origin, Z, 1.0, X);
    node* l = line(origin, X);
    struct row {
        const char* name;
        node* curve;
        double t, low, high;
        bool inside;
        double expected;
    };
    // For the circle, t may be shifted by 2 pi before it is placed. 0.5 becomes about 6.78, inside
    // [5, 7]. 6 becomes about -0.28, which is 1.28 from low, while 6 itself is 4 from high, so low
    // wins. Just short of low plus a period, the value is taken as low and counts as inside. A
    // line has no period and goes to the bound it passed.
    const row rows[] = {
        {"inside", c, 1.5, 1, 2, true, 1.5},
        {"a period on", c, 0.5, 5, 7, true, 0.5 + 2 * pi},
        {"nearer the low end round the period", c, 6, 1, 2, false, 1},
        {"nearer the high end", c, 2.5, 1, 2, false, 2},
        {"within the angular precision of low + period", c, 1 + 2 * pi - 1e-13, 1, 2, true, 1},
        {"a line below", l, -3, 1, 2, false, 1},
        {"a line above", l, 3, 1, 2, false, 2},
    };
    for (const row& r : rows) {
        // The null start value makes a result that was never written fail the comparison below.
        double out = N;
        EXPECT_EQ(CNS__parm_into_interval(&out, r.t, r.low, r.high, r.curve), r.inside) << r.name;
        EXPECT_NEAR(out, r.expected, 1e-9) << r.name;
    }
}

TEST_F(SpSampler, RelaxationOntoACurveBetweenTwoSamples)
{
    node* c = circle(origin, Z, 1.0, X);
    // The two samples bound the search to t in [1, 2]; only the parameter and the curve point are
    // filled in, the rest stays empty.
    pspace_sample a = CNS_empty_sample(), b = CNS_empty_sample();
    a.t = 1.0;
    a.curve_point = point_of(c, 1.0);
    b.t = 2.0;
    b.curve_point = point_of(c, 2.0);
    // The point is at angle 1.5, moved outwards to radius 1.2 and up by 0.1. Neither move changes
    // the angle, so the nearest point of the circle is still at t = 1.5.
    const vector inside{1.2 * std::cos(1.5), 1.2 * std::sin(1.5), 0.1};
    CNS_rel_curve_answer r = CNS__rel_to_curve_between(&a, &b, inside, c, true);
    EXPECT_EQ(r.status, REL_cu_converged_normally);
    EXPECT_EQ(r.first_mode, 1);
    EXPECT_NEAR(r.point.t, 1.5, 1e-9);

    // This point lies on the circle itself, at t = 4, so its distance cannot be the reason for the
    // failure: a foot beyond the two samples is refused however close it is.
    const vector outside{std::cos(4.0), std::sin(4.0), 0};
    r = CNS__rel_to_curve_between(&a, &b, outside, c, true);
    EXPECT_EQ(r.status, REL_cu_fail) << "the foot lies outside [1, 2]";
    EXPECT_EQ(r.first_mode, 1);
    EXPECT_EQ(r.point.curve, nullptr);
}
