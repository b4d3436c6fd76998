// Exact geometry at polyline parameters (the curve point, the points one
// step outside a range, the surface point and normal, the midpoint of two
// lines) and the box and direction cone of a polyline piece, on
// hand-made polylines of lines and circles.
#include "tests/kernel/facet/pwl_ipp_fixture.h"

#include <optional>

namespace {

// A polyline of the circle of radius 1 about z at the angles given, with
// the angles as parameters.
polyline_points on_unit_circle(std::vector<double> angles)
{
    // The vertices lie on the circle, but the chords cut inside it by 1 - cos(step / 2). The dtol
    // given with such a polyline has to cover that: about 0.031 for steps of 0.5, 0.008 for 0.25
    // and 0.00125 for 0.1.
    polyline_points p;
    for (double a : angles) {
        p.points.push_back({std::cos(a), std::sin(a), 0});
        p.parameters.push_back(a);
    }
    return p;
}

// Points along x at x = k * scale with parameters k + shift, the curve the
// x axis (parameter x).
polyline_points along_x(int n, double scale, double shift, double y = 0)
{
    polyline_points p;
    for (int k = 0; k <= n; ++k) {
        // With the next line this gives x = (t - shift) * scale. A shift makes the polyline's
        // parameter disagree with that of the line, a scale other than 1 changes its speed, and y
        // moves it off the curve.
        p.points.push_back({k * scale, y, 0});
        p.parameters.push_back(k + shift);
    }
    return p;
}

}  // namespace

TEST_F(PolylineIntersection, TheCurvePointAtAPolylineParameter)
{
    node* x_axis = line({0, 0, 0}, X);
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    // The polyline starts at 2 pi, where the circle closes, and runs on past it. Its first point
    // is the circle's start reached from the high end, so the expected parameter is 0 and not 2
    // pi.
    auto closed = on_unit_circle({two_pi, two_pi + 0.5, two_pi + 1.0});
    auto close_shift = along_x(10, 1.0, 0.5e-8);
    // At t = 2.3 this polyline is at x = 2.3 - 0.5 = 1.8, half a unit from the curve's own point
    // at 2.3, so the answer has to come from relaxing. The shift of 0.5e-8 in close_shift stays
    // within a dtol of 1e-8, and there t is kept.
    auto far_shift = along_x(10, 1.0, 0.5);
    auto off_curve = along_x(10, 1.0, 0.0, 3e-8);
    auto exact = along_x(10, 1.0, 0.0);
    const vector given{4.2, 0, 0};
    struct row {
        const char* name;
        pwl_approximation a;
        double t;
        std::optional<vector> point;
        unsigned char found;
        double want_t;
        // A point that cannot be found shows as a mild report, a zero return and a cleared cvec,
        // not as a raise; raised_by therefore has to give an empty string in that row too.
        std::size_t reports;
    } rows[] = {
        {"a closed curve's first point at the high end takes the low end",
         approximation_of(circle, closed, 0.2), two_pi, std::nullopt, 1, 0.0, 0},
        {"within dtol of the curve point at t: that point", approximation_of(x_axis, close_shift, 1e-8), 2.3,
         std::nullopt, 1, 2.3, 0},
        {"farther: relaxed onto the curve", approximation_of(x_axis, far_shift, 1e-8), 2.3, std::nullopt, 1, 1.8,
         0},
        {"a given point is relaxed", approximation_of(x_axis, exact, 1e-8), 2.3, given, 1, 4.2, 0},
        {"more than dtol off the curve: not found", approximation_of(x_axis, off_curve, 1e-8), 2.3, std::nullopt,
         0, NULL_DOUBLE, 1},
    };
    for (const row& r : rows) {
        const report_capture reports;
        cvec out{};
        unsigned char found = 0;
        ASSERT_EQ(raised_by([&] {
                      // An empty optional becomes a null pointer, and the call then works from the
                      // polyline's point at t. A given point takes precedence: 4.2 is the answer
                      // although t is 2.3.
                      found = PWL_cvec_at_poly_parm(&out, &r.a, r.t, r.point ? &*r.point : nullptr);
                  }),
                  "")
            << r.name;
        EXPECT_EQ(found, r.found) << r.name;
        EXPECT_EQ(reports.all().size(), r.reports) << r.name;
        if (!r.found) {
            EXPECT_EQ(out.curve, nullptr) << r.name;
            EXPECT_EQ(out.t, NULL_DOUBLE) << r.name;
            ASSERT_FALSE(reports.all().empty());
            EXPECT_EQ(reports.all()[0].format, "Failed to relax within tolerance") << r.name;
            EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal) << r.name;
            continue;
        }
        EXPECT_EQ(out.curve, r.a.geometry) << r.name;
        // 1e-12 is much finer than the shift of 5e-9, so the row within dtol passes only if t
        // itself comes back and not the relaxed parameter.
        EXPECT_NEAR(out.t, r.want_t, 1e-12) << r.name;
    }
}

TEST_F(PolylineIntersection, StepsAlongAPolylineGoOneDtolOutsideTheRange)
{
    // The polyline runs at speed 2 (x = 2t) over the x axis (parameter x).
    auto fast = along_x(5, 2.0, 0.0);
    node* forwards = line({0, 0, 0}, X);
    LINE_s* backwards = GDS_create_line({0, 0, 0}, X, DS_temporary);
    // The sense is changed on the finished node. The polyline stays the same, but the steps turn
    // round with the curve: the points land inside the range, at t = 2.005 and 2.995.
    backwards->sense = '-';
    struct row {
        const char* name;
        node* curve;
        double t1, t2, step;
        // The expected x is twice the stepped parameter: a step of 0.005 from the range 2 to 3
        // gives 3.99 and 6.01. In the clamped row 0.002 - 0.005 falls below 0 and 4.999 + 0.005
        // goes above 5, so the polyline's end points at x = 0 and 10 are used.
        double x_before, x_after;
    } rows[] = {
        {"null step: dtol / speed = 0.005", forwards, 2, 3, NULL_DOUBLE, 2 * 1.995, 2 * 3.005},
        {"a smaller step is raised to dtol", forwards, 2, 3, 0.001, 2 * 1.995, 2 * 3.005},
        {"a larger step is kept", forwards, 2, 3, 0.1, 2 * 1.95, 2 * 3.05},
        {"clamped to the range", forwards, 0.002, 4.999, NULL_DOUBLE, 0, 10},
        {"sense '-' steps the other way", as_node(backwards), 2, 3, NULL_DOUBLE, 2 * 2.005, 2 * 2.995},
    };
    for (const row& r : rows) {
        const pwl_approximation a = approximation_of(r.curve, fast, 0.01);
        cvec before{}, after{};
        unsigned char both = 0;
        ASSERT_EQ(raised_by([&] { both = PWL_step_along_polyline(&before, &after, &a, r.t1, r.t2, r.step); }), "")
            << r.name;
        EXPECT_EQ(both, 1) << r.name;
        EXPECT_NEAR(before.pvec.x, r.x_before, 1e-9) << r.name;
        EXPECT_NEAR(after.pvec.x, r.x_after, 1e-9) << r.name;
    }
}

TEST_F(PolylineIntersection, SurfacePointsAndNormalsAtAPolylinePoint)
{
    // The circle of radius 1 about z at the polyline point of angle 0.25.
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    auto arc = on_unit_circle({0.0, 0.25, 0.5});
    const pwl_approximation a = approximation_of(circle, arc, 0.05);
    // With radius 1 and the centre at the origin, the point and its outward unit normal are the
    // same vector, so this one value serves as both.
    const vector radial{std::cos(0.25), std::sin(0.25), 0};
    struct row {
        const char* name;
        node* surface;
        // The sense of a surface turns the normal only: both spheres must give the same point but
        // opposite normals.
        vector normal;
    } rows[] = {
        {"plane", as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X)), Z},
        {"sphere", as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, X)), radial},
        {"reversed sphere", as_node(GDS_create_sphere({0, 0, 0}, 1.0, '-', DS_temporary, Z, X)), -radial},
        {"cylinder", as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X)), radial},
    };
    for (const row& r : rows) {
        svec s{};
        vector n{};
        ASSERT_EQ(raised_by([&] {
                      PWL_svec_at_poly_parm(&s, &a, 0.25, r.surface, nullptr);
                      PWL_normal_at_poly_parm(&n, &a, 0.25, r.surface, nullptr);
                  }),
                  "")
            << r.name;
        EXPECT_EQ(s.surface, r.surface) << r.name;
        EXPECT_LT(gap(s.pvec, radial), 1e-9) << r.name << ": the point relaxed onto the surface";
        EXPECT_LT(gap(n, r.normal), 1e-9) << r.name;
    }
}

TEST_F(PolylineIntersection, ABlendedEdgesNormalPointsFromItsSpine)
{
    // A pipe of radius 0.5 about the x axis, its silhouette approximated
    // by a polyline along y = 0.5; the blended edge shares the spine.
    node* spine = line({0, 0, 0}, X);
    node* pipe = as_node(GDS_create_pipe(spine, 0.5, '+', DS_temporary));
    node* silhouette = as_node(GDS_create_silhouette(pipe, GDS_view{true, Z}, 'N', '_', nullptr, '_', nullptr,
                                                     DS_temporary));
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    const GDS_blend_side side{plane, 0.5, 1, 'R'};
    BLENDED_EDGE_s* blend = GDS_create_blended_edge(side, side, spine, '_', nullptr, nullptr, '+', DS_temporary);
    // The approximate spine is the exact spine itself, so the nearest spine point is the same
    // whichever of the two is used.
    blend->approx_spine = spine;
    blend->approx_spine_ctol = 1e-8;
    auto along = straight({0, 0.5, 0}, {10, 0.5, 0}, 10, 0, 10);
    const pwl_approximation a = approximation_of(silhouette, along, 1e-8);
    vector n = null_vector;
    // t = 3.5 is the middle of a chord, at (3.5, 0.5, 0). The nearest point of the spine is (3.5,
    // 0, 0), so the direction away from it is Y.
    ASSERT_EQ(raised_by([&] { PWL_normal_at_poly_parm(&n, &a, 3.5, as_node(blend), nullptr); }), "");
    EXPECT_LT(gap(n, Y), 1e-9);
}

TEST_F(PolylineIntersection, TheMidpointOfTwoLines)
{
    struct row {
        const char* name;
        node* first;
        node* second;
        unsigned char met;
        // The skew lines come closest at (2, 0, 0) and (2, 0, 1), whose midpoint is (2, 0, 0.5).
        // Parallel lines have no single closest pair, so there the point must keep the 7, 7, 7 it
        // was preset with.
        vector point;
    } rows[] = {
        {"skew lines", line({0, 0, 0}, X), line({2, 3, 1}, Y), 1, {2, 0, 0.5}},
        {"crossing lines", line({0, 0, 0}, X), line({1, -1, 0}, Y), 1, {1, 0, 0}},
        {"parallel lines", line({0, 0, 0}, X), line({0, 1, 0}, X), 0, {7, 7, 7}},
    };
    for (const row& r : rows) {
        int flag = 0;
        vector point{7, 7, 7};
        EXPECT_EQ(PWL_line_line_midpoint(&flag, &point, r.first, r.second), r.met) << r.name;
        EXPECT_EQ(flag, r.met ? 1 : 0) << r.name << ": the flag is left alone for parallel lines";
        EXPECT_LT(gap(point, r.point), 1e-12) << r.name;
    }
}

TEST_F(PolylineIntersection, APieceBoxHoldsItsEndPointsAndTheVerticesBetween)
{
    // Vertex k at (k, +-k, 0): the vertices zigzag in y.
    polyline_points p;
    for (int k = 0; k <= 8; ++k)
        p.points.push_back({double(k), k % 2 == 0 ? double(k) : -double(k), 0}), p.parameters.push_back(k);
    // The last field counts chords and not vertices: nine points make 8 chords.
    const pwl_full_polyline q{p.points.data(), p.parameters.data(), 8};
    struct row {
        const char* name;
        // These are positions in chords: the whole part picks the chord, the fraction the place
        // along it. Chord 2 goes from y = 2 to -3, so 2.25 gives 2 - 5 * 0.25 = 0.75 and 2.75
        // gives -1.75. Positions of -1 and 9 are cut back to 0 and 8.
        double a, b;
        interval x, y;
    } rows[] = {
        {"within one chord", 2.25, 2.75, {2.25, 2.75}, {-1.75, 0.75}},
        {"2.3 to 5.5 holds vertices 3, 4, 5", 2.3, 5.5, {2.3, 5.5}, {-5, 4}},
        {"2 to 5: its end vertices and 3, 4", 2.0, 5.0, {2, 5}, {-5, 4}},
        {"before the start and beyond the end", -1.0, 9.0, {0, 8}, {-7, 8}},
    };
    for (const row& r : rows) {
        box b{};
        PWL_polyline_piece_box(&b, &q, r.a, r.b);
        EXPECT_NEAR(b.x.low, r.x.low, 1e-12) << r.name;
        EXPECT_NEAR(b.x.high, r.x.high, 1e-12) << r.name;
        EXPECT_NEAR(b.y.low, r.y.low, 1e-12) << r.name;
        EXPECT_NEAR(b.y.high, r.y.high, 1e-12) << r.name;
    }
}

TEST_F(PolylineIntersection, APieceConeHoldsItsChordsAndTheCurveTangentAtAnEnd)
{
    node* x_axis = line({0, 0, 0}, X);
    auto straight_line = along_x(10, 1.0, 0.0);
    const pwl_approximation on_line = approximation_of(x_axis, straight_line, 1e-8);
    // Chords of 0.1 radian on the unit circle: each 0.05 off its ends'
    // tangents.
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    std::vector<double> angles;
    for (int k = 0; k <= 20; ++k) angles.push_back(0.1 * k);
    auto arc = on_unit_circle(angles);
    const pwl_approximation on_circle = approximation_of(circle, arc, 0.01);
    struct row {
        const char* name;
        const pwl_approximation* a;
        // Positions in chords again, not the angles used as parameters: 10.2 to 10.8 lies in chord
        // 10, which spans the angles 1.0 to 1.1. The chords on either side count as well, although
        // the piece does not reach them.
        double lo, hi;
        // The factor 0.998 applies to the widest chord, while the end tangent enters without it.
        // At the arc's start 0.998 * cos(0.1) is about 0.9930 and cos(0.15) about 0.9888, so the
        // tangent decides the cone.
        double cosine;
    } rows[] = {
        {"a straight polyline", &on_line, 3.5, 6.5, 0.998},
        {"a straight polyline to its ends", &on_line, 0, 10, 0.998},
        // Chords 9 to 11 about the middle chord 10: directions 0.1 apart.
        {"inside an arc: its chords", &on_circle, 10.2, 10.8, 0.998 * std::cos(0.1)},
        // Chords 0 and 1 about chord 1 (0.1 apart), and the tangent at the
        // start, 0.15 off chord 1.
        {"at an arc's start: its tangent too", &on_circle, 0.0, 0.5,
         std::min(0.998 * std::cos(0.1), std::cos(0.15))},
    };
    for (const row& r : rows) {
        vector axis{};
        double cosine = 0.0;
        ASSERT_EQ(raised_by([&] { PWL_polyline_piece_cone(&axis, &cosine, r.a, r.lo, r.hi); }), "") << r.name;
        EXPECT_NEAR(dot(axis, axis), 1.0, 1e-12) << r.name;
        EXPECT_NEAR(cosine, r.cosine, 1e-9) << r.name;
    }
}
