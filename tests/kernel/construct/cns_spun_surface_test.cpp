// Spun surfaces: the exact surfaces of lines and circles (plane, cylinder,
// cone, sphere, torus of either major sign), the general "SPUN_SURF", a
// profile along the axis, the refused option, the B-surface of revolution
// of a cubic B-curve, the cut of a piece at the profile's axis crossings
// (open, closed-open with the appended whole-curve end, periodic, refused),
// a failed "SPUN_SURF" constructor that must not claim a surface, and
// nothing left in the frame after a call.
#include "kernel/intersect/icc.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

namespace {

using SpunSurfaces = DerivedGeometry;

struct spun {
    int code;
    node* surface;
};

spun spin_piece(node* curve, double t0, double t1, CNS_spun_option option, bool refuse = false,
                vector base = origin, vector axis = Z, double sine = 0.0, double cosine = 1.0)
{
    const cvec start = DerivedGeometry::at(curve, t0), end = DerivedGeometry::at(curve, t1);
    node* surface = nullptr;
    const int code = CNS_spun_surface(&surface, &start, &end, base, axis, sine, cosine, option, refuse, DS_temporary);
    return {code, surface};
}

// The crossings of a hand-made intersection list: cvecs on the profile at
// the given parameters (the axis side is not read).
struct crossing_list {
    ICC_result head{};
    explicit crossing_list(node* profile, const std::vector<double>& parameters)
    {
        ICC__reset_results(&head);
        for (double t : parameters) {
            const cvec on = DerivedGeometry::at(profile, t);
            ICC_add_result(&head, &on, &on, 0, 4, 4, 4);
        }
    }
    ~crossing_list() { ICC_free_results(&head); }
};

struct cut {
    int code;
    double start_t, end_t;
};

cut cut_piece(node* profile, double t0, double t1, const std::vector<double>& crossings, bool refuse)
{
    const cvec start = DerivedGeometry::at(profile, t0), end = DerivedGeometry::at(profile, t1);
    crossing_list list(profile, crossings);
    cvec cut_start{}, cut_end{};
    const int code = cut_at_axis_crossings(&cut_start, &cut_end, &start, &end, &list.head, refuse);
    return {code, cut_start.t, cut_end.t};
}

// Whether the axis crossing failed for want of the curve/curve method.
bool crossing_not_found(const report_capture& capture)
{
    return DerivedGeometry::reported(capture, "Failed to intersect spin curve with spin axis");
}

}  // namespace

TEST_F(SpunSurfaces, LinesSpinToPlanesCylindersConesOrTheGeneralSurface)
{
    struct {
        const char* name;
        node* curve;
        CNS_spun_option option;
        int type;
    } cases[] = {
        {"parallel to the axis at distance 2, option 1: cylinder", line({2, 0, 0}, Z), CNS_spun_analytic, CYLINDER_nt},
        {"parallel to the axis, option 0: general", line({2, 0, 0}, Z), CNS_spun_general, SPUN_SURF_nt},
        {"from the axis outwards normal to it: plane", line({0, 0, 1}, X), CNS_spun_analytic, PLANE_nt},
        {"slanted in a plane through the axis: cone", line({1, 0, 0}, {1, 0, 1}), CNS_spun_analytic, CONE_nt},
        {"skew to the axis, option 1: general", line({1, 0, 0}, {0, 1, 1}), CNS_spun_analytic, SPUN_SURF_nt},
    };
    for (const auto& k : cases) {
        spun result{};
        int type = 0;
        const int left = left_behind([&] {
            result = spin_piece(k.curve, 0, 1, k.option);
            if (result.surface != nullptr) type = DS_node_type(result.surface);
            return std::vector<node*>{result.surface};
        });
        EXPECT_EQ(result.code, 6) << k.name;
        EXPECT_EQ(type, k.type) << k.name;
        EXPECT_EQ(left, 0) << k.name << ": the axis line and the crossing list are gone";
    }
    const spun cylinder = spin_piece(line({2, 0, 0}, Z), 0, 1, CNS_spun_analytic);
    EXPECT_NEAR(reinterpret_cast<CYLINDER_s*>(cylinder.surface)->radius, 2.0, 1e-15);
    const spun general = spin_piece(line({2, 0, 0}, Z), 0, 1, CNS_spun_general);
    const auto* s = reinterpret_cast<SPUN_SURF_s*>(general.surface);
    EXPECT_EQ(s->start_param, NULL_DOUBLE) << "a line that never meets the axis is spun whole";
    EXPECT_EQ(s->end_param, NULL_DOUBLE);
    EXPECT_LT(gap(s->x_axis, X), 1e-15) << "from the axis towards the profile";
    const spun cone = spin_piece(line({1, 0, 0}, {1, 0, 1}), 0, 1, CNS_spun_analytic);
    const auto* c = reinterpret_cast<CONE_s*>(cone.surface);
    EXPECT_NEAR(c->radius, 1.0, 1e-15);
    EXPECT_NEAR(c->sin_half_angle, std::sqrt(0.5), 1e-15);
}

TEST_F(SpunSurfaces, CirclesSpinToSpheresAndToriOfEitherMajorSign)
{
    // A semicircle centred on the axis in a plane through it.
    node* meridian = circle({0, 0, 1}, Y, 2, Z);
    spun result{};
    int type = 0;
    int left = left_behind([&] {
        result = spin_piece(meridian, 0, pi, CNS_spun_analytic);
        if (result.surface != nullptr) type = DS_node_type(result.surface);
        return std::vector<node*>{result.surface};
    });
    ASSERT_EQ(result.code, 6);
    EXPECT_EQ(type, SPHERE_nt);
    EXPECT_EQ(left, 0);
    result = spin_piece(meridian, 0, pi, CNS_spun_analytic);
    ASSERT_EQ(DS_node_type(result.surface), SPHERE_nt);
    EXPECT_NEAR(reinterpret_cast<SPHERE_s*>(result.surface)->radius, 2.0, 1e-15);
    EXPECT_EQ(reinterpret_cast<SPHERE_s*>(result.surface)->centre, (vector{0, 0, 1}));

    // A circle crossing the axis (d = 1 < R = 2): the arc holding the start
    // decides the torus.
    node* crossing = circle({1, 0, 0}, Y, 2, X);
    struct {
        const char* name;
        double t0, t1;
        double major;
    } cases[] = {
        {"start on the outer arc: major radius d", 0.0, 0.5, 1.0},
        {"start on the inner arc: major radius -d", pi, pi + 0.5, -1.0},
    };
    for (const auto& k : cases) {
        left = left_behind([&] {
            result = spin_piece(crossing, k.t0, k.t1, CNS_spun_analytic);
            return std::vector<node*>{result.surface};
        });
        ASSERT_EQ(result.code, 6) << k.name;
        EXPECT_EQ(left, 0) << k.name;
        result = spin_piece(crossing, k.t0, k.t1, CNS_spun_analytic);
        ASSERT_EQ(DS_node_type(result.surface), TORUS_nt) << k.name;
        const auto* torus = reinterpret_cast<TORUS_s*>(result.surface);
        EXPECT_NEAR(torus->major_radius, k.major, 1e-15) << k.name;
        EXPECT_EQ(torus->minor_radius, 2.0) << k.name;
        EXPECT_EQ(torus->centre, origin) << k.name;
    }
    // A circle clear of the axis, spun generally, is spun whole whatever
    // the piece.
    result = spin_piece(circle({5, 0, 0}, Y, 1, X), 0.5, 1.0, CNS_spun_general);
    ASSERT_EQ(result.code, 6);
    ASSERT_EQ(DS_node_type(result.surface), SPUN_SURF_nt);
    EXPECT_EQ(reinterpret_cast<SPUN_SURF_s*>(result.surface)->start_param, NULL_DOUBLE);
    EXPECT_EQ(reinterpret_cast<SPUN_SURF_s*>(result.surface)->end_param, NULL_DOUBLE);
    // A circle in a plane normal to the axis spins to its plane.
    result = spin_piece(circle({0, 0, 3}, Z, 1, X), 0, 1, CNS_spun_analytic);
    ASSERT_EQ(result.code, 6);
    EXPECT_EQ(DS_node_type(result.surface), PLANE_nt);
}

TEST_F(SpunSurfaces, ProfileAlongTheAxisGivesFiveAndLeavesNothing)
{
    node* along = line({0, 0, 1}, Z);
    spun result{};
    const int left = left_behind([&] {
        result = spin_piece(along, 0, 1, CNS_spun_general);
        return std::vector<node*>{result.surface};
    });
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.surface, nullptr);
    EXPECT_EQ(left, 0);
}

TEST_F(SpunSurfaces, UnknownOptionIsTheSevereReport)
{
    report_capture capture;
    node* profile = line({2, 0, 0}, Z);
    ERR_record failure{};
    const bool unwound = ERR_protect(
        [&] {
            spin_piece(profile, 0, 1, static_cast<CNS_spun_option>(3));
            return false;
        },
        [&](const ERR_record& r) {
            failure = r;
            return true;
        });
    ASSERT_TRUE(unwound);
    EXPECT_EQ(failure.error_class, ERR_severe);
    EXPECT_STREQ(failure.routine, "CNS_spun_surface");
    EXPECT_TRUE(reported(capture, "Unknown CNS_spun_option enum"));
}

TEST_F(SpunSurfaces, UnsupportedProfileGivesZero)
{
    node* parabola = as_node(GDS_create_parabola(origin, Z, X, 1.0, DS_temporary));
    const cvec start{parabola, {2, 0, 0}, NULL_DOUBLE}, end{parabola, {3, 0, 0}, NULL_DOUBLE};
    node* surface = parabola;
    EXPECT_EQ(CNS_spun_surface(&surface, &start, &end, origin, Z, 0, 1, CNS_spun_analytic, false, DS_temporary), 0);
    EXPECT_EQ(surface, nullptr);
}

TEST_F(SpunSurfaces, CrossingLineIsRefusedOrCutThroughTheWholeCall)
{
    report_capture capture;
    node* across = line({-1, 0, 1}, X);
    spun result{};
    const int left = left_behind([&] {
        result = spin_piece(across, 0, 3, CNS_spun_general, true);
        return std::vector<node*>{result.surface};
    });
    EXPECT_EQ(left, 0);
    ASSERT_FALSE(crossing_not_found(capture))
        << "the crossing of the profile with the axis was not found: \"Failed to intersect spin curve with spin axis\"";
    EXPECT_EQ(result.code, 4);
    EXPECT_EQ(result.surface, nullptr);
}

TEST_F(SpunSurfaces, OpenProfilesAreCutAtTheCrossingsAroundThePiece)
{
    node* across = line({-1, 0, 1}, X);  // meets the axis at t = 1
    struct {
        const char* name;
        double t0, t1;
        bool refuse;
        int code;
        double start_t, end_t;
    } cases[] = {
        {"crossing inside, refused", 0, 3, true, 4, NULL_DOUBLE, NULL_DOUBLE},
        {"crossing inside, allowed: from the profile's start to it", 0, 3, false, 1, NULL_DOUBLE, 1.0},
        {"piece beyond the crossing: from it to the profile's end", 2, 3, true, 1, 1.0, NULL_DOUBLE},
        {"piece starting at the crossing", 1, 3, true, 1, 1.0, NULL_DOUBLE},
    };
    for (const auto& k : cases) {
        cut c{};
        const int left = left_behind([&] {
            c = cut_piece(across, k.t0, k.t1, {1.0}, k.refuse);
            return std::vector<node*>{};
        });
        EXPECT_EQ(c.code, k.code) << k.name;
        EXPECT_EQ(left, 0) << k.name;
        if (c.code != 1) continue;
        EXPECT_EQ(c.start_t, k.start_t) << k.name;
        EXPECT_EQ(c.end_t, k.end_t) << k.name;
    }
}

// A piece of an open profile without crossings lines up its start and end
// alone: positions run modulo four, which is no "shouldn't happen" case,
// and neither cut end is found.
TEST_F(SpunSurfaces, OpenPieceWithoutCrossingsLinesUpWithoutTheCountReport)
{
    node* beside = line({1, 0, 0}, Z);
    report_capture capture;
    const cut c = cut_piece(beside, 0, 3, {}, true);
    EXPECT_EQ(c.code, 1);
    EXPECT_EQ(c.start_t, NULL_DOUBLE);
    EXPECT_EQ(c.end_t, NULL_DOUBLE);
    EXPECT_FALSE(reported(capture, "n = $d - shouldn't happen!")) << "two entries give four places to count in";
}

TEST_F(SpunSurfaces, ClosedOpenProfileAppendsItsWholeEndWithinItsArray)
{
    // A polyline from the origin on the axis and back to it, crossing the
    // axis at 1.5 and 2.5: with its start and end, five crossings and
    // entries fit the stack array only when the appended whole-curve end is
    // not forgotten in its size.
    node* loop = b_curve(1, {0, 0, 0, 1, 0, 1, -1, 0, 2, 1, 0, 3, 0, 0, 0});
    struct {
        const char* name;
        double t0, t1;
        std::vector<double> crossings;
        double start_t, end_t;
    } cases[] = {
        {"piece after the start: from the start to the next crossing", 0.5, 1.0, {0.0, 1.5, 2.5}, 0.0, 1.5},
        {"piece before the end: from the last crossing to the appended end", 3.0, 3.5, {0.0, 1.5, 2.5}, 2.5, 4.0},
        {"a sixth entry from work memory", 3.0, 3.5, {0.0, 1.5, 2.5, 4.0}, 2.5, 4.0},
    };
    for (const auto& k : cases) {
        cut c{};
        const int left = left_behind([&] {
            c = cut_piece(loop, k.t0, k.t1, k.crossings, true);
            return std::vector<node*>{};
        });
        ASSERT_EQ(c.code, 1) << k.name;
        EXPECT_EQ(c.start_t, k.start_t) << k.name;
        EXPECT_EQ(c.end_t, k.end_t) << k.name;
        EXPECT_EQ(left, 0) << k.name << ": the array's work memory is freed";
    }
    // Zigzagging further: nine entries, all in work memory.
    node* zigzag = b_curve(1, {0, 0, 0, 1, 0, 1, -1, 0, 2, 1, 0, 3, -1, 0, 4, 1, 0, 5, 0, 0, 0});
    cut c{};
    const int left = left_behind([&] {
        c = cut_piece(zigzag, 5.5, 5.8, {0.0, 1.5, 2.5, 3.5, 4.5}, true);
        return std::vector<node*>{};
    });
    ASSERT_EQ(c.code, 1);
    EXPECT_EQ(c.start_t, 4.5);
    EXPECT_EQ(c.end_t, 6.0);
    EXPECT_EQ(left, 0);
}

TEST_F(SpunSurfaces, PeriodicProfilesAreCircledUpAndRepairedToRunAlongTheSense)
{
    // Centre (1, 0, 0), radius 2, in the plane y = 0: it meets the z axis
    // at t = 2 pi / 3 and 4 pi / 3.
    node* crossing = circle({1, 0, 0}, Y, 2, X);
    const double third = two_pi / 3;
    cut c = cut_piece(crossing, 0.0, 0.5 * pi, {third, 2 * third}, false);
    ASSERT_EQ(c.code, 1);
    EXPECT_NEAR(c.start_t, -third, 1e-12) << "the outer arc, from the crossing behind the start";
    EXPECT_NEAR(c.end_t, third, 1e-12);
    c = cut_piece(crossing, 0.0, pi, {third, 2 * third}, true);
    EXPECT_EQ(c.code, 4) << "a crossing inside the piece, refused";

    // A whole circle touching the axis at its start: spun from there round.
    node* touching = circle({1, 0, 0}, Y, 1, X);
    c = cut_piece(touching, pi, pi, {pi}, true);
    ASSERT_EQ(c.code, 1);
    EXPECT_NEAR(c.start_t, pi, 1e-12);
    EXPECT_NEAR(c.end_t, 3 * pi, 1e-12);
    EXPECT_EQ(cut_piece(touching, 0.0, 0.0, {pi}, true).code, 4) << "the whole circle must start at its crossing";
}

TEST_F(SpunSurfaces, FailedSpunConstructorGivesNoSurfaceAndNoSuccessCode)
{
    int status = -1;
    node* helix = as_node(CNS_ext_pe_curve(&status, 9, "ZEL/helix", 1, 0, nullptr, 0, nullptr, nullptr, DS_temporary));
    ASSERT_EQ(status, 0);
    const cvec start = at(helix, 0.2), end = at(helix, 0.4);
    // Beyond the helix's range it only extrapolates: the constructor
    // refuses to evaluate there.
    const cvec cut_start{helix, point_of(helix, 0.1), 2.0};
    const cvec cut_end{nullptr, null_vector, NULL_DOUBLE};
    node* surface = helix;
    int code = -1;
    const int left = left_behind([&] {
        code = make_spun_surf(&surface, &start, &end, &cut_start, &cut_end, {5, 0, 0}, Z, DS_temporary);
        return std::vector<node*>{surface};
    });
    EXPECT_EQ(code, 0) << "no surface, so not 6";
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(left, 0);
}

TEST_F(SpunSurfaces, CubicBCurveRevolvesToARationalBSurfaceOnTheSpunProfile)
{
    node* profile = b_curve(3, {1, 0, 0, 2, 0, 1, 1.5, 0, 2, 3, 0, 3, 2, 0, 4});
    const vector base{0, 0, -1}, axis = Z;
    spun result{};
    const int left = left_behind([&] {
        result = spin_piece(profile, 0, 2, CNS_spun_b_surface, false, base, axis);
        return std::vector<node*>{result.surface};
    });
    ASSERT_EQ(result.code, 6);
    EXPECT_EQ(left, 0);
    result = spin_piece(profile, 0, 2, CNS_spun_b_surface, false, base, axis);
    ASSERT_EQ(DS_node_type(result.surface), B_SURFACE_nt);
    EXPECT_TRUE(reinterpret_cast<B_SURFACE_s*>(result.surface)->nurbs->rational);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const double u = 2.0 * i / 9, v = j / 9.0;
            const vector p = surface_point(result.surface, u, v);
            const vector q = point_of(profile, u);
            const vector foot_p = MAT_project_point_on_line(p, base, axis);
            const vector foot_q = MAT_project_point_on_line(q, base, axis);
            EXPECT_NEAR(gap(p, foot_p), gap(q, foot_q), 1e-10) << "radius at (" << u << ", " << v << ")";
            EXPECT_NEAR(dot(p - base, axis), dot(q - base, axis), 1e-10) << "height at (" << u << ", " << v << ")";
        }
    // A piece of the profile is cut out first; its copy is freed.
    const int left_piece = left_behind([&] {
        result = spin_piece(profile, 0.5, 1.5, CNS_spun_b_surface, false, base, axis, 1.0, 0.0);
        return std::vector<node*>{result.surface};
    });
    ASSERT_EQ(result.code, 6);
    EXPECT_EQ(left_piece, 0);
}

TEST_F(SpunSurfaces, ConicsConvertedToExactBCurvesLeaveNoReplacementBehind)
{
    // A line skew to the axis is converted before its B-surface of
    // revolution is made.
    node* skew = line({1, 0, 0}, {0, 1, 1});
    spun result{};
    const std::string raised = raised_by([&] {
        const int left = left_behind([&] {
            result = spin_piece(skew, 0, 1, CNS_spun_b_surface);
            return std::vector<node*>{result.surface};
        });
        EXPECT_EQ(left, 0);
    });
    ASSERT_FALSE(raised == "STD_convert_line_circle")
        << "the exact B-curve of the spun circle failed: STD_convert_line_circle unwound";
    ASSERT_EQ(raised, "");
    EXPECT_EQ(result.code, 6);
}
