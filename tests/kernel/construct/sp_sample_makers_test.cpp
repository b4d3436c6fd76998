// The sample makers of SP-curve generation and the sampling of a point:
// both ends of a curve (a full circle on a cylinder ends as a copy of its
// start on the far side of the seam; a closed B-curve ends at its start's
// (u, v)), a sample between two others at the first usable fraction, a
// sample retaken from a neighbour, the first end of a bounded curve, the
// box test, the guarded interpolation; points sampled on a plane, on the
// seam of a cylinder and at the pole of a sphere.
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The routines of the sampler that the makers and the point sampler stand
// on; a test names the one that raised a failure.
#define SAMPLER_ROUTINES                                                                                     \
    "parameter_space_sample", "CNS__sample_modes", "CNS__resolve_seams", "CNS__uv_box_classes",              \
        "CNS__snap_pspace_direction", "project_into_parameter_space", "derivatives_degenerating",            \
        "CNS__rel_to_surface_from", "CNS_clamp_uv", "CNS_clamp", "CNS_uv_normalise", "COI_duplicate_surface"

constexpr double half_pi = pi / 2;

bool is_null(double x) { return x == NULL_DOUBLE; }

class SpSampleMakers : public DerivedGeometry {
protected:
    const CNS_sp_surface_info* info_of(node* surface)
    {
        infos.emplace_back();
        return CNS_surface_info(&infos.back(), surface);
    }
    void TearDown() override
    {
        for (CNS_sp_surface_info& i : infos) CNS_free_surface_info(&i);
        DerivedGeometry::TearDown();
    }

    static node* plane() { return as_node(GDS_create_plane(origin, Z, DS_temporary, X)); }
    static node* unit_cylinder() { return as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X)); }
    static node* unit_sphere() { return as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X)); }

    static CNS_sp_options options(double tolerance, int sample_mode, bool project_curve = false)
    {
        CNS_sp_options o{};
        return *CNS_init_sp_options(&o, tolerance, false, project_curve, false, sample_mode, true,
                                    {NULL_DOUBLE, NULL_DOUBLE}, {0, 0}, true, {0, 1});
    }

    // A sample made by hand at t with (u, v) on the plane z = 0 and the
    // curve point given.
    static pspace_sample plane_sample(double t, double target, vector curve_point)
    {
        pspace_sample s = CNS_empty_sample();
        s.t = t;
        s.target_parm = target;
        s.u = curve_point.x;
        s.v = curve_point.y;
        s.curve_point = curve_point;
        s.surface_point = {curve_point.x, curve_point.y, 0};
        return s;
    }

    // A point sampled on the plane z = 0 at the origin, (u, v) = (0, 0).
    static pspace_point plane_point_at_origin()
    {
        pspace_point p = CNS_empty_pspace_point();
        p.u = p.v = 0.0;
        p.point = origin;
        p.point_status = 0;
        return p;
    }

    std::vector<CNS_sp_surface_info> infos;
};

}  // namespace

// ---------------------------------------------------------------------------
// Interpolation and fractions
// ---------------------------------------------------------------------------

TEST_F(SpSampleMakers, InterpolationIsGuardedAgainstNullAndCoincidentValues)
{
    struct row {
        const char* name;
        double a, b, c, d, e, expected;
    };
    const row rows[] = {
        {"quarter of the way", 0, 10, 0.25, 0, 1, 2.5},
        {"at the far end", 0, 10, 1, 0, 1, 10},
        {"beyond the far end", 0, 10, 2, 0, 1, 20},
        {"null argument", 0, 10, NULL_DOUBLE, 0, 1, NULL_DOUBLE},
        {"equal values", 3, 3 + 1e-13, 0.5, 0, 1, 3},
        {"no extent between d and e", 0, 10, 0.5, 1, 1, 0},
        {"c at d", 0, 10, 0, 0, 1, 0},
    };
    for (const row& r : rows) EXPECT_EQ(CNS__interpolate_value(r.a, r.b, r.c, r.d, r.e), r.expected) << r.name;
}

TEST_F(SpSampleMakers, ParametersAndTargetsBetweenSamplesFollowTheSameFraction)
{
    const pspace_sample a = plane_sample(1.0, 10.0, {0, 0, 0});
    const pspace_sample b = plane_sample(3.0, 30.0, {1, 0, 0});
    EXPECT_DOUBLE_EQ(CNS__sample_t_at_fraction(&a, &b, 0.25), 1.5);
    EXPECT_DOUBLE_EQ(CNS__sample_target_at_fraction(&a, &b, 0.25), 15.0);
    EXPECT_DOUBLE_EQ(CNS__sample_t_at_fraction(&b, &a, 0.25), 2.5);
}

TEST_F(SpSampleMakers, TheBoxTestFollowsTheBoxSetting)
{
    // The box [0, 1] x [0, 1], made by hand.
    CNS_sp_surface_info square{};
    square.u_period = square.v_period = NULL_DOUBLE;
    square.uv_box = {{0, 1}, {0, 1}};
    struct row {
        const char* name;
        int setting;
        double u, v;
        bool inside;
    };
    const row rows[] = {
        {"setting 2 accepts anything", 2, 50, -50, true},
        {"setting 0 accepts anything", 0, 50, -50, true},
        {"setting 4 within the angular precision", 4, 1 + 1e-12, 0.5, true},
        {"setting 4 beyond a bound", 4, 1 + 1e-6, 0.5, false},
        {"setting 4 below a bound", 4, 0.5, -1e-6, false},
        {"setting 1 within a tenth", 1, 1.05, 0.5, true},
        {"setting 1 beyond a tenth", 1, 1.2, 0.5, false},
        {"null parameter passes", 4, NULL_DOUBLE, 0.5, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const CNS_sp_options o = options(1e-3, r.setting);
        bool inside = !r.inside;
        RUN_FAILING_ON_RAISE([&] { inside = CNS__uv_inside_box(r.u, r.v, &square, &o); }, SAMPLER_ROUTINES);
        EXPECT_EQ(inside, r.inside);
    }
    // A periodic direction is never outside.
    square.u_periodic = 1;
    square.u_period = 1;
    const CNS_sp_options strict = options(1e-3, 4);
    bool inside = false;
    RUN_FAILING_ON_RAISE([&] { inside = CNS__uv_inside_box(7.5, 0.5, &square, &strict); }, SAMPLER_ROUTINES);
    EXPECT_TRUE(inside);
}

// ---------------------------------------------------------------------------
// Ends of a curve
// ---------------------------------------------------------------------------

TEST_F(SpSampleMakers, AFullCircleOnACylinderEndsAsACopyOfItsStartAcrossTheSeam)
{
    const CNS_sp_surface_info* info = info_of(unit_cylinder());
    node* circle = DerivedGeometry::circle({0, 0, 0.5}, Z, 1.0, X);
    const cvec start = at(circle, 0.0), end = at(circle, two_pi);
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, &start, &end, true, true, false, nullptr, nullptr, 0);
    const CNS_sp_options o = options(1e-5, 1);
    pspace_sample a{}, b{};
    unsigned char periodic_closed = 9, closed = 9;
    bool made = false;
    RUN_FAILING_ON_RAISE([&] { made = CNS__sample_curve_ends(&a, &b, &periodic_closed, &closed, &data, info, &o); },
                   SAMPLER_ROUTINES);
    ASSERT_TRUE(made);
    EXPECT_EQ(periodic_closed, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(a.end_copy, 0);
    EXPECT_NEAR(a.u, 0.0, 1e-9);
    EXPECT_NEAR(a.v, 0.5, 1e-9);
    EXPECT_GT(a.du, 0.0);
    EXPECT_EQ(a.target_parm, 0.0);
    // The copy keeps the start's direction and moves to the side of the
    // seam from which the circle arrives.
    EXPECT_EQ(b.end_copy, 1);
    EXPECT_NEAR(b.t, two_pi, 1e-9);
    EXPECT_EQ(b.target_parm, 1.0);
    EXPECT_NEAR(b.u, two_pi, 1e-9);
    EXPECT_EQ(b.v, a.v);
    EXPECT_EQ(b.du, a.du);
}

TEST_F(SpSampleMakers, AClosedBCurveEndsAtItsStartsParameters)
{
    // A square about the cylinder's axis, closed but not periodic: its end
    // arrives at the seam from below it (u = 2 pi if sampled alone) and
    // takes the start's u = 0.
    const CNS_sp_surface_info* info = info_of(unit_cylinder());
    node* square = b_curve(1, {1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0, 1, 0, 0});
    const cvec start = at(square, 0.0), end = at(square, 4.0);
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, &start, &end, false, true, false, nullptr, nullptr, 0);
    const CNS_sp_options o = options(1e-5, 1, true);
    pspace_sample a{}, b{};
    unsigned char periodic_closed = 9, closed = 9;
    bool made = false;
    RUN_FAILING_ON_RAISE([&] { made = CNS__sample_curve_ends(&a, &b, &periodic_closed, &closed, &data, info, &o); },
                   SAMPLER_ROUTINES);
    ASSERT_TRUE(made);
    EXPECT_EQ(periodic_closed, 0);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(b.end_copy, 0);
    EXPECT_NEAR(b.t, 4.0, 1e-9);
    EXPECT_EQ(b.u, a.u);
    EXPECT_EQ(b.v, a.v);
    EXPECT_NEAR(a.u, 0.0, 1e-9);

    // Kept apart when the caller asks for separate ends.
    data.on_surface = 1;
    RUN_FAILING_ON_RAISE([&] { made = CNS__sample_curve_ends(&a, &b, &periodic_closed, &closed, &data, info, &o); },
                   SAMPLER_ROUTINES);
    ASSERT_TRUE(made);
    EXPECT_NEAR(b.u, two_pi, 1e-9);
}

TEST_F(SpSampleMakers, ACurveOffTheSurfaceHasNoEnds)
{
    const CNS_sp_surface_info* info = info_of(plane());
    node* high = line({0, 0, 1}, X);
    const cvec start = at(high, 0.0), end = at(high, 1.0);
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, &start, &end, false, true, false, nullptr, nullptr, 0);
    const CNS_sp_options o = options(1e-5, 1);
    pspace_sample a{}, b{};
    unsigned char periodic_closed = 9, closed = 9;
    bool made = true;
    RUN_FAILING_ON_RAISE([&] { made = CNS__sample_curve_ends(&a, &b, &periodic_closed, &closed, &data, info, &o); },
                   SAMPLER_ROUTINES);
    EXPECT_FALSE(made);
    EXPECT_TRUE(is_null(a.u));
    EXPECT_EQ(closed, 0);
}

TEST_F(SpSampleMakers, TheFirstEndIsTakenInTheDirectionOfTheSenseCharacter)
{
    const CNS_sp_surface_info* info = info_of(plane());
    node* along_x = line(origin, X);
    const cvec start = at(along_x, 0.0), end = at(along_x, 1.0);
    struct row {
        char sense;
        double t, du;
    };
    for (const row& r : {row{'+', 0.0, 1.0}, row{'-', 1.0, -1.0}}) {
        SCOPED_TRACE(r.sense);
        CNS_sp_first_end first{};
        int got = -2;
        RUN_FAILING_ON_RAISE([&] { got = CNS__sample_first_end(&first, &start, &end, false, r.sense, info, 1e-5, false, 0.0); },
                       SAMPLER_ROUTINES);
        EXPECT_EQ(got, 1);
        EXPECT_NEAR(first.t, r.t, 1e-9);
        EXPECT_NEAR(first.u, r.t, 1e-9);
        EXPECT_NEAR(first.v, 0.0, 1e-9);
        EXPECT_NEAR(first.du, r.du, 1e-9);
        EXPECT_NEAR(first.surface_point.x, r.t, 1e-9);
    }
    // Off the surface there is no first end and the record is left alone.
    node* high = line({0, 0, 1}, X);
    const cvec s = at(high, 0.0), e = at(high, 1.0);
    CNS_sp_first_end untouched{{7, 7, 7}, 7, 7, 7, 7, 7};
    int got = -2;
    RUN_FAILING_ON_RAISE([&] { got = CNS__sample_first_end(&untouched, &s, &e, false, '+', info, 1e-5, false, 0.0); },
                   SAMPLER_ROUTINES);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(untouched.t, 7);
}

// ---------------------------------------------------------------------------
// Samples between samples
// ---------------------------------------------------------------------------

TEST_F(SpSampleMakers, FractionsAreTriedUpToTheCountRoundedUp)
{
    // z = 1 over [0, 1], falling over [1, 2], on the plane z = 0 over
    // [2, 3]: of the fractions 0.1, 0.2, 0.8 of [0, 3] only the third
    // (t = 2.4) gives a sample on the plane.
    const CNS_sp_surface_info* info = info_of(plane());
    node* curve = b_curve(1, {0, 0, 1, 1, 0, 1, 2, 0, 0, 3, 0, 0});
    const pspace_sample a = plane_sample(0.0, 0.0, {0, 0, 1});
    const pspace_sample b = plane_sample(3.0, 1.0, {3, 0, 0});
    const double fractions[] = {0.1, 0.2, 0.8, 0.9};
    const CNS_sp_options o = options(1e-3, 1);
    struct row {
        double count;
        bool found;
    };
    for (const row& r : {row{2.0, false}, row{2.5, true}, row{3.0, true}}) {
        SCOPED_TRACE(r.count);
        pspace_sample m{};
        RUN_FAILING_ON_RAISE([&] { m = CNS__sample_at_fractions(&a, &b, curve, false, 1, fractions, r.count, info, &o); },
                       SAMPLER_ROUTINES);
        if (!r.found) {
            EXPECT_TRUE(is_null(m.u));
            continue;
        }
        EXPECT_NEAR(m.t, 2.4, 1e-9);
        EXPECT_NEAR(m.target_parm, 0.8, 1e-12);
        EXPECT_NEAR(m.u, 2.4, 1e-9);
        EXPECT_NEAR(m.v, 0.0, 1e-9);
    }
}

TEST_F(SpSampleMakers, ASampleIsRetakenAtOneNeighboursParameterOnlyWithATangent)
{
    const CNS_sp_surface_info* info = info_of(plane());
    node* along_x = line(origin, X);
    const pspace_sample a = plane_sample(0.0, 5.0, {0, 0, 0});
    const pspace_sample b = plane_sample(2.0, 7.0, {2, 0, 0});
    const CNS_sp_options o = options(1e-5, 1);
    pspace_sample at_b{}, at_a{};
    RUN_FAILING_ON_RAISE(
        [&] {
            at_b = CNS__resample_from_neighbour(&a, &b, along_x, false, 1, info, &o, false);
            at_a = CNS__resample_from_neighbour(&a, &b, along_x, false, 1, info, &o, true);
        },
        SAMPLER_ROUTINES);
    EXPECT_NEAR(at_b.t, 2.0, 1e-12);
    EXPECT_EQ(at_b.target_parm, 7.0);
    EXPECT_NEAR(at_b.u, 2.0, 1e-9);
    EXPECT_FALSE(is_null(at_b.du));
    EXPECT_NEAR(at_a.t, 0.0, 1e-12);
    EXPECT_EQ(at_a.target_parm, 5.0);
    EXPECT_NEAR(at_a.u, 0.0, 1e-9);

    // A curve point off the surface gives the empty sample.
    node* high = line({0, 0, 1}, X);
    pspace_sample none{};
    RUN_FAILING_ON_RAISE([&] { none = CNS__resample_from_neighbour(&a, &b, high, false, 1, info, &o, false); },
                   SAMPLER_ROUTINES);
    EXPECT_TRUE(is_null(none.u));
    EXPECT_TRUE(is_null(none.t));
}

// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

TEST_F(SpSampleMakers, PointsOnAPlaneTakeTheirDirectionFromTheTangentOrTheirNeighbours)
{
    const CNS_sp_surface_info* info = info_of(plane());
    const pspace_point at_origin = plane_point_at_origin();
    struct row {
        const char* name;
        vector tangent;
        const pspace_point* previous;
        const pspace_point* next;
        double du, dv;
    };
    const row rows[] = {
        {"tangent in the plane", {1, 2, 0}, nullptr, nullptr, 1, 2},
        {"tangent partly along the normal", {1, 2, 5}, nullptr, nullptr, 1, 2},
        {"no tangent, previous point", null_vector, &at_origin, nullptr, -1, -2},
        {"no tangent, next point", null_vector, nullptr, &at_origin, 1, 2},
        {"no tangent, both neighbours", null_vector, &at_origin, &at_origin, -1, -2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        pspace_point p{};
        RUN_FAILING_ON_RAISE([&] { p = CNS_sample_pspace(r.previous, r.next, {1, 2, 0}, r.tangent, false, info, 1e-5); },
                       SAMPLER_ROUTINES);
        EXPECT_EQ(p.point_status, 0);
        EXPECT_NEAR(p.u, 1.0, 1e-9);
        EXPECT_NEAR(p.v, 2.0, 1e-9);
        EXPECT_NEAR(p.du, r.du, 1e-9);
        EXPECT_NEAR(p.dv, r.dv, 1e-9);
        EXPECT_NEAR(p.su_length, 1.0, 1e-12);
    }
    // Without tangent or neighbours no direction is found.
    pspace_point alone{};
    RUN_FAILING_ON_RAISE([&] { alone = CNS_sample_pspace(nullptr, nullptr, {1, 2, 0}, null_vector, false, info, 1e-5); },
                   SAMPLER_ROUTINES);
    EXPECT_EQ(alone.point_status, 0);
    EXPECT_TRUE(is_null(alone.du));
}

TEST_F(SpSampleMakers, NeighboursThatWereNotPutOnTheSurfaceGiveNoChord)
{
    // A neighbour whose own sampling failed has null parameters: taken as
    // a chord end they would read as huge numbers.
    const CNS_sp_surface_info* plane_info = info_of(plane());
    const pspace_point lost = CNS_empty_pspace_point();
    const pspace_point at_origin = plane_point_at_origin();
    struct row {
        const char* name;
        const pspace_point* previous;
        const pspace_point* next;
        double du, dv;  // null: no direction
    };
    const row rows[] = {
        {"lost previous, no next", &lost, nullptr, NULL_DOUBLE, NULL_DOUBLE},
        {"lost previous, next point", &lost, &at_origin, 1, 2},
        {"previous point, lost next", &at_origin, &lost, -1, -2},
        {"both lost", &lost, &lost, NULL_DOUBLE, NULL_DOUBLE},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        pspace_point p{};
        RUN_FAILING_ON_RAISE(
            [&] { p = CNS_sample_pspace(r.previous, r.next, {1, 2, 0}, null_vector, false, plane_info, 1e-5); },
            SAMPLER_ROUTINES);
        EXPECT_EQ(p.point_status, 0);
        EXPECT_NEAR(p.u, 1.0, 1e-9);
        if (is_null(r.du)) {
            EXPECT_TRUE(is_null(p.du)) << p.du;
        } else {
            EXPECT_NEAR(p.du, r.du, 1e-9);
            EXPECT_NEAR(p.dv, r.dv, 1e-9);
        }
    }

    // On a cylinder's seam such a neighbour decides no side.
    const CNS_sp_surface_info* cylinder_info = info_of(unit_cylinder());
    pspace_point seam = CNS_empty_pspace_point();
    seam.u = 0.0;
    seam.v = 0.5;
    seam.point_status = 3;
    for (const bool is_previous : {true, false}) {
        SCOPED_TRACE(is_previous ? "as previous" : "as next");
        pspace_point got{};
        RUN_FAILING_ON_RAISE([&] { got = CNS__resolve_point_seams_by_chord(&lost, &seam, cylinder_info, true, is_previous); },
                       SAMPLER_ROUTINES);
        EXPECT_EQ(got.point_status, -1);
        EXPECT_TRUE(is_null(got.u));
    }
}

TEST_F(SpSampleMakers, APointOnACylinderSeamIsPutOnTheSideItsDirectionDecides)
{
    const CNS_sp_surface_info* info = info_of(unit_cylinder());
    struct row {
        const char* name;
        vector tangent;
        bool reverse;
        int status;
        double u;
    };
    const row rows[] = {
        {"leaving across the seam", {0, 1, 0}, false, 0, 0.0},
        {"arriving across the seam", {0, 1, 0}, true, 0, two_pi},
        {"along the seam upwards", {0, 0, 1}, false, 0, two_pi},
        {"along the seam downwards", {0, 0, -1}, false, 0, 0.0},
        {"no direction and no neighbours", null_vector, false, 1, NULL_DOUBLE},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        pspace_point p{};
        RUN_FAILING_ON_RAISE([&] { p = CNS_sample_pspace(nullptr, nullptr, {1, 0, 0.5}, r.tangent, r.reverse, info, 1e-5); },
                       SAMPLER_ROUTINES);
        EXPECT_EQ(p.point_status, r.status);
        EXPECT_NEAR(p.v, 0.5, 1e-9);
        if (!is_null(r.u)) {
            EXPECT_NEAR(p.u, r.u, 1e-9);
        } else {
            EXPECT_TRUE(p.u == 0.0 || std::fabs(p.u - two_pi) < 1e-9);
        }
    }
}

TEST_F(SpSampleMakers, APointAtAPoleMovesOntoThePoleLineNearItsNeighbour)
{
    const CNS_sp_surface_info* info = info_of(unit_sphere());
    pspace_point previous = CNS_empty_pspace_point();
    previous.u = 1.0;
    previous.v = half_pi - 0.1;
    previous.point_status = 0;
    pspace_point p{};
    RUN_FAILING_ON_RAISE([&] { p = CNS_sample_pspace(&previous, nullptr, {0, 0, 1}, {1, 0, 0}, false, info, 1e-5); },
                   SAMPLER_ROUTINES);
    EXPECT_TRUE(p.point_status == 2 || p.point_status == 3) << p.point_status;
    EXPECT_NEAR(p.u, 1.0, 1e-9);
    EXPECT_NEAR(p.v, half_pi, 1e-9);
    EXPECT_NEAR(p.du, 0.0, 1e-12);
    EXPECT_NEAR(p.dv, -1.0, 1e-12);
    EXPECT_NEAR(p.point.z, 1.0, 1e-9);
}

TEST_F(SpSampleMakers, SeamsOfAPointAreDecidedByTheChordToItsNeighbour)
{
    const CNS_sp_surface_info* info = info_of(unit_cylinder());
    // On the seam without a direction; the previous point lies just above
    // the seam in u, so the chord back to it leaves across the seam.
    pspace_point seam = CNS_empty_pspace_point();
    seam.u = 0.0;
    seam.v = 0.5;
    seam.point_status = 3;
    pspace_point previous = seam;
    previous.u = 0.2;
    pspace_point got{};
    RUN_FAILING_ON_RAISE([&] { got = CNS__resolve_point_seams_by_chord(&previous, &seam, info, true, true); },
                   SAMPLER_ROUTINES);
    EXPECT_EQ(got.u, 0.0);
    // The chord is kept as the direction of a point that had none.
    EXPECT_NEAR(got.du, 0.2, 1e-12);
    // As the next point the same neighbour puts it on the other side.
    RUN_FAILING_ON_RAISE([&] { got = CNS__resolve_point_seams_by_chord(&previous, &seam, info, true, false); },
                   SAMPLER_ROUTINES);
    EXPECT_NEAR(got.u, two_pi, 1e-12);
    // Relaxed onto the far end of the range, the point still goes to its
    // neighbour's side: the chord runs to the neighbour's nearer image.
    struct far_image_row {
        const char* name;
        double seam_u;
        double neighbour_u;
        bool is_previous;
        double u;
        double du;  // the chord kept as the direction
    };
    const far_image_row far_rows[] = {
        {"at the high end, previous just above low", two_pi, 0.2, true, 0.0, 0.2},
        {"at the low end, previous just below high", 0.0, two_pi - 0.2, true, two_pi, -0.2},
        {"at the high end, next just above low", two_pi, 0.2, false, two_pi, -0.2},
        {"at the low end, next just below high", 0.0, two_pi - 0.2, false, 0.0, 0.2},
    };
    for (const far_image_row& r : far_rows) {
        pspace_point at_seam = seam;
        at_seam.u = r.seam_u;
        pspace_point neighbour = seam;
        neighbour.u = r.neighbour_u;
        RUN_FAILING_ON_RAISE(
            [&] { got = CNS__resolve_point_seams_by_chord(&neighbour, &at_seam, info, true, r.is_previous); },
            SAMPLER_ROUTINES);
        EXPECT_NEAR(got.u, r.u, 1e-12) << r.name;
        EXPECT_NEAR(got.du, r.du, 1e-12) << r.name;
    }
    // A neighbour straight along nothing leaves it open: the empty record.
    pspace_point same = seam;
    RUN_FAILING_ON_RAISE([&] { got = CNS__resolve_point_seams_by_chord(&same, &seam, info, true, true); },
                   SAMPLER_ROUTINES);
    EXPECT_EQ(got.point_status, -1);
    EXPECT_TRUE(is_null(got.u));
}
