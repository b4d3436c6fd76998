// Making room for new points: straight SP-curves lengthened, shortened and
// re-ranged on a plane and stopped at a sphere's pole, the refusals, the
// fitting of surfaces to a point, moving a vertex point with one face, and
// the shrink of a surface that passes its check.
#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/check/gch.h"
#include "kernel/maths/gds.h"
#include "kernel/model/mod.h"
#include "tests/kernel/forced_failure.h"
#include "tests/kernel/local_ops/lop_fixture.h"
#include "tests/kernel/construct/blend_spine_fixture.h"
#include "tests/kernel/maths/report_capture.h"

namespace {

// Exercises the routines that make parameter-space curves and surfaces reach further, and checks
// the edited geometry against closed-form numbers. The static builders make small temporary curves
// and surfaces whose parameters are easy to follow by hand, while tests that need topology work on
// the faces, edges and vertices of the inherited body. Most routines edit their argument in place,
// so a test keeps the pointer, makes the call and then reads the same node again. Loops over cases
// build new geometry on each pass for that reason. Refusals are tested beside the successes, by a
// false answer, by unchanged data or by both.
class LopExtend : public LopFixture {
protected:
    // Builds a degree 1 curve with two vertices in (u, v). Both knots have multiplicity 2, so the
    // curve starts and ends exactly on its vertices and runs at constant speed: from u = 0 to 2
    // over knots 0 to 1 it moves 2 in u per unit of parameter.
    static SP_CURVE_s* segment_on(node* surface, double u0, double v0, double u1, double v1, double k0 = 0,
                                  double k1 = 1)
    {
        const double vertices[] = {u0, v0, u1, v1};
        const double knots[] = {k0, k1};
        const int mults[] = {2, 2};
        B_CURVE_s* b = GDS_create_b_curve(2, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary);
        return GDS_create_sp_curve(b, surface, DS_temporary);
    }

    // The two end vertices in (u, v) and the first and last knot. For a straight segment these fix
    // both the line and its speed, so a wrong re-ranging shows up even where the line itself is
    // right.
    struct state {
        double u0, v0, u1, v1, k0, k1;
    };
    // Takes the first four stored numbers as two (u, v) pairs, so it holds only for non-rational
    // curves with exactly two vertices. The last knot is found through the count of distinct
    // knots, not of multiplicities.
    static state read(const SP_CURVE_s* sp)
    {
        const NURBS_CURVE_s* nu = sp->b_curve->nurbs;
        const double* x = nu->bspline_vertices->vertices;
        const double* k = nu->knots->knots;
        return {x[0], x[1], x[2], x[3], k[0], k[nu->n_knots - 1]};
    }
    // Vertices are held to 1e-12 but knots only to 1e-7, which leaves room for an expected knot
    // written to seven decimals, as in the sphere pole test.
    static void expect_state(const SP_CURVE_s* sp, const state& want)
    {
        const state got = read(sp);
        EXPECT_NEAR(got.u0, want.u0, 1e-12);
        EXPECT_NEAR(got.v0, want.v0, 1e-12);
        EXPECT_NEAR(got.u1, want.u1, 1e-12);
        EXPECT_NEAR(got.v1, want.v1, 1e-12);
        EXPECT_NEAR(got.k0, want.k0, 1e-7);
        EXPECT_NEAR(got.k1, want.k1, 1e-7);
    }

    static node* plane() { return n(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0})); }
    static node* unit_sphere()
    {
        return n(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, {0, 0, 1}, {1, 0, 0}));
    }
    // The sine and cosine of the half angle are equal, so the radius changes as fast as the
    // height. From radius 1 at v = 0 it closes to nothing at v = -1, the apex value the limit test
    // expects.
    static node* unit_cone()
    {
        const double s = std::sqrt(0.5);
        return n(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1.0, s, s, '+', DS_temporary, {1, 0, 0}));
    }
    // A bilinear unit square in z = 0 with both parameters over [0, 1], so a point of the plane
    // with x or y beyond 1 lies off the patch. Callers that attach it to a face of the body pass
    // DS_permanent.
    static node* flat_b_surface(int perm = DS_temporary)
    {
        const double vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        const double knots[] = {0, 1};
        const int mults[] = {2, 2};
        return n(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false, false,
                                              false, false, false, 3, '+', perm));
    }
};

TEST_F(LopExtend, StraightSegmentsLengthenAndShortenAtSpeed)
{
    struct extend_case {
        const char* name;
        double fraction;
        int end;
        state want;
    };
    // The fraction is taken of the original range and applied to each chosen end, with NULL_INT
    // choosing both. For 0.15 on [0, 1] the knots become -0.15 and 1.15, and as the speed is 1 the
    // u values match them. A negative fraction shortens. The tiny fraction in the last row still
    // answers true, with the segment as it was.
    const std::vector<extend_case> cases = {
        {"both ends out", 0.15, NULL_INT, {-0.15, 0, 1.15, 0, -0.15, 1.15}},
        {"both ends in", -0.15, NULL_INT, {0.15, 0, 0.85, 0, 0.15, 0.85}},
        {"the start out", 0.15, 0, {-0.15, 0, 1, 0, -0.15, 1}},
        {"the end out", 0.15, 1, {0, 0, 1.15, 0, 0, 1.15}},
        {"within the angular precision", 1e-12, NULL_INT, {0, 0, 1, 0, 0, 1}},
    };
    for (const extend_case& c : cases) {
        SCOPED_TRACE(c.name);
        SP_CURVE_s* sp = segment_on(plane(), 0, 0, 1, 0);
        EXPECT_TRUE(LOP__extend_sp_curve(n(sp), c.fraction, c.end));
        expect_state(sp, c.want);
    }
}

// The segment covers 0.5 in v, so 0.15 of it would carry the end to 1.575, past the pole at pi / 2
// = 1.5708. The end stops at the pole instead, and its knot follows at the old speed: (1.5708 -
// 1.0) / 0.5 = 1.1415927. The start is not chosen and stays put.
TEST_F(LopExtend, ALengthenedEndStopsAtASpherePole)
{
    SP_CURVE_s* sp = segment_on(unit_sphere(), 0, 1.0, 0, 1.5);
    EXPECT_TRUE(LOP__extend_sp_curve(n(sp), 0.15, 1));
    expect_state(sp, {0, 1.0, 0, std::numbers::pi / 2, 0, 1.1415927});
}

// The first flag picks v over u and the second the high end over the low. An answer of 3 comes
// with a limit in the value, while 0 means that the direction has none.
TEST_F(LopExtend, TheDegenerateLimitsOfSpheresAndCones)
{
    double value = 0;
    EXPECT_EQ(CNS_degenerate_parameter_limit(&value, unit_sphere(), true, true, 0), 3);
    EXPECT_DOUBLE_EQ(value, std::numbers::pi / 2);
    EXPECT_EQ(CNS_degenerate_parameter_limit(&value, unit_sphere(), true, false, 0), 3);
    EXPECT_DOUBLE_EQ(value, -std::numbers::pi / 2);
    EXPECT_EQ(CNS_degenerate_parameter_limit(&value, unit_sphere(), false, true, 0), 0) << "u is periodic";
    EXPECT_EQ(CNS_degenerate_parameter_limit(&value, unit_cone(), true, false, 0), 3);
    EXPECT_NEAR(value, -1.0, 1e-12) << "the apex";
    EXPECT_EQ(CNS_degenerate_parameter_limit(&value, plane(), true, false, 0), 0);
    // The value still held the cone's -1 before the plane was asked, so this shows that the call
    // overwrites it with the null double when there is no limit.
    EXPECT_EQ(value, NULL_DOUBLE);
}

// Three separate reasons to refuse: a curve of degree 2, an end index other than 0, 1 or NULL_INT,
// and a curve that is not an SP-curve at all. Each answers false without raising an error.
TEST_F(LopExtend, OtherCurvesAreRefusedUnchanged)
{
    const double vertices[] = {0, 0, 0.5, 0.5, 1, 0};
    const double knots[] = {0, 1};
    const int mults[] = {3, 3};
    B_CURVE_s* quadratic = GDS_create_b_curve(2, 2, 3, vertices, 2, knots, mults, false, false, false, DS_temporary);
    SP_CURVE_s* curved = GDS_create_sp_curve(quadratic, plane(), DS_temporary);
    EXPECT_FALSE(LOP__extend_sp_curve(n(curved), 0.15, NULL_INT));
    EXPECT_DOUBLE_EQ(quadratic->nurbs->bspline_vertices->vertices[0], 0.0);
    EXPECT_FALSE(LOP__extend_sp_curve(n(segment_on(plane(), 0, 0, 1, 0)), 0.15, 2)) << "no such end";
    EXPECT_FALSE(LOP__extend_sp_curve(edge(0)->curve, 0.15, NULL_INT)) << "a line";
}

// Both vertices coincide although the knots still span [0, 1], so the segment has no direction to
// be lengthened along. The state is read after the error to show that neither vertices nor knots
// were touched on the way out.
TEST_F(LopExtend, AZeroLengthSegmentIsASeriousErrorAndStaysAsItWas)
{
    SP_CURVE_s* sp = segment_on(plane(), 0.5, 0.5, 0.5, 0.5);
    EXPECT_EQ(unwound_code([&] { LOP__extend_sp_curve(n(sp), 0.15, NULL_INT); }), 0);
    expect_state(sp, {0.5, 0.5, 0.5, 0.5, 0, 1});
}

// The segment moves 2 in u per unit of parameter, and that speed must survive each change of
// range. Knots -1 and 2 therefore give u = -2 and 4.
TEST_F(LopExtend, RerangingKeepsTheLine)
{
    SP_CURVE_s* sp = segment_on(plane(), 0, 0, 2, 0, 0, 1);
    node* trimmed_sp = n(sp);
    EXPECT_TRUE(LOP_set_sp_curve_range(trimmed_sp, -1, 2));
    expect_state(sp, {-2, 0, 4, 0, -1, 2});
    EXPECT_FALSE(LOP_set_sp_line_range(edge(0)->curve, 0, 1));
    // This works on the result of the re-ranging, not on the first segment. The range [-1, 2] is 3
    // wide, so a factor of 0.5 adds 1.5 at each end, giving knots -2.5 and 3.5 and, at speed 2, u
    // = -5 and 7.
    EXPECT_TRUE(LOP_extend_curve_by_factor(n(sp), 0.5)) << "an SP-curve goes through the lengthening";
    expect_state(sp, {-5, 0, 7, 0, -2.5, 3.5});
    EXPECT_FALSE(LOP_extend_curve_by_factor(edge(0)->curve, 0.5));
}

TEST_F(LopExtend, TestOnlyFittingChangesNothing)
{
    // The null entry is counted in the 3 passed below, so the fitting has to step over gaps in the
    // array.
    node* surfaces[3] = {plane(), flat_b_surface(), nullptr};
    POINT_s* on = EUL_create_point({0.5, 0.5, 0}, DS_temporary);
    POINT_s* beyond = EUL_create_point({1.5, 0.5, 0}, DS_temporary);
    const box b = {{-1, 2}, {-1, 2}, {-1, 1}};
    // The ranges are taken before the calls because the second point lies off the patch: a fitting
    // that really widened the surface would show up as a higher upper limit.
    interval u_before = null_interval, v_before = null_interval;
    QSU_extended_p_range(&u_before, &v_before, surfaces[1]);
    EXPECT_TRUE(LOP__fit_surfaces_to_point(on, surfaces, &b, NULL_INT, 0, 3, 0, true));
    // The point at x = 1.5 is on the plane and inside the box but beyond the patch, so the
    // B-surface alone makes the answer false. Passing its index 1 as the one to skip turns the
    // answer to true.
    EXPECT_FALSE(LOP__fit_surfaces_to_point(beyond, surfaces, &b, NULL_INT, 0, 3, 0, true));
    EXPECT_TRUE(LOP__fit_surfaces_to_point(beyond, surfaces, &b, 1, 0, 3, 0, true)) << "the B-surface skipped";
    interval u_after = null_interval, v_after = null_interval;
    QSU_extended_p_range(&u_after, &v_after, surfaces[1]);
    EXPECT_EQ(u_after.high, u_before.high);
    EXPECT_EQ(v_after.high, v_before.high);
}

// Gives the three faces round one vertex a cone, a B-surface and a plane, then strips the
// preferred surface before each further call, so that the choice falls to the next kind: index 2,
// then 1, then 0, then none.
TEST_F(LopExtend, AVertexPointMovesWithThePreferredFace)
{
    VERTEX_s* v = vertex(0);
    std::vector<FACE_s*> round;
    const HALFEDGE_s* h = v->halfedge;
    // Steps from one face to the next round the vertex. The position in this walk is the index
    // that the call must answer with, and the entries of the array of new surfaces follow the same
    // order.
    for (int i = 0; i < 3; ++i, h = h->forward->other) round.push_back(h->loop->face);
    // The old surface has to come off before another is attached. A null surface leaves the face
    // bare, which is how a face is taken out of the choice later on.
    auto give = [&](FACE_s* f, node* surface) {
        ASSERT_EQ(MOD_unattach_geometry(n(f), false), 1);
        if (surface != nullptr) {
            ASSERT_EQ(MOD_affix_geometry(n(f), surface, 0), 1);
        }
    };
    node* moved_plane = nullptr;
    {
        const PLANE_s* p = reinterpret_cast<const PLANE_s*>(round[2]->surface);
        // The copy is shifted 0.001 along the normal and keeps the x axis, so a vertex that
        // follows it must move by exactly that much in the normal direction.
        moved_plane = n(GDS_create_plane(p->pvec + 0.001 * p->normal, p->normal, DS_permanent, p->x_axis));
    }
    node* news[3] = {nullptr, nullptr, moved_plane};
    give(round[0], n(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1.0, 0.6, 0.8, '+', DS_permanent, {1, 0, 0})));
    give(round[1], flat_b_surface(DS_permanent));
    POINT_s* out = nullptr;
    int index = -1;
    EXPECT_TRUE(LOP_move_point_with_one_face(&out, &index, v, news, 3));
    EXPECT_EQ(index, 2) << "a plane first";
    ASSERT_NE(out, nullptr);
    const vector normal = reinterpret_cast<const PLANE_s*>(moved_plane)->normal;
    // Only the component along the normal is checked, as any shift within the plane would still
    // leave the point on it.
    EXPECT_NEAR(dot(out->pvec - v->point->pvec, normal), 0.001, 1e-12);

    give(round[2], nullptr);
    // Reset before each call so that an index left from the previous call can't pass for a new
    // answer.
    index = -1;
    LOP_move_point_with_one_face(&out, &index, v, news, 3);
    EXPECT_EQ(index, 1) << "then a B-surface";
    give(round[1], nullptr);
    index = -1;
    LOP_move_point_with_one_face(&out, &index, v, news, 3);
    EXPECT_EQ(index, 0) << "a cone last";
    give(round[0], nullptr);
    EXPECT_FALSE(LOP_move_point_with_one_face(&out, &index, v, news, 3)) << "no face with a surface";
    // The first call left a point here and the test never clears it, so the null has to come from
    // the routine itself.
    EXPECT_EQ(out, nullptr);
}

// The surface under an SP-curve grows to hold the whole curve: a B-surface
// directly or under an offset; a plane has no range to widen.
TEST_F(LopExtend, TheSurfaceUnderAnSpCurveGrowsToHoldIt)
{
    struct widen_case {
        const char* name;
        bool offset;
        bool trimmed;
    };
    const std::vector<widen_case> cases = {
        {"a B-surface", false, false},
        {"an offset B-surface", true, false},
        {"a trimmed curve over the SP-curve", false, true},
    };
    for (const widen_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* patch = flat_b_surface();
        // The offset is built over the same patch, so the patch can be measured in all the cases,
        // whichever surface the curve lies on.
        node* surface = c.offset ? n(GDS_create_offset_surf(patch, 0.001, '+', DS_temporary)) : patch;
        // The curve runs from u = 0.5 to 1.3 at v = 0.5 while the patch ends at 1. Just one of the
        // four sides is too short, and the other three must keep their knots.
        SP_CURVE_s* sp = segment_on(surface, 0.5, 0.5, 1.3, 0.5);
        node* curve = n(sp);
        if (c.trimmed) {
            TRIMMED_CURVE_s* whole = nullptr;
            ASSERT_EQ(QCU_trimmed_curve_of_curve(&whole, n(sp), DS_temporary), 0);
            curve = n(whole);
        }
        LOP_extend_surface_under_sp_curve(curve);
        const NURBS_SURF_s* nurbs = reinterpret_cast<B_SURFACE_s*>(patch)->nurbs;
        EXPECT_GE(nurbs->u_knots->knots[nurbs->n_u_knots - 1], 1.3 - 1e-9) << "u reaches the curve's end";
        EXPECT_NEAR(nurbs->u_knots->knots[0], 0.0, 1e-12) << "the start is not moved";
        EXPECT_NEAR(nurbs->v_knots->knots[0], 0.0, 1e-12);
        EXPECT_NEAR(nurbs->v_knots->knots[nurbs->n_v_knots - 1], 1.0, 1e-12) << "v already holds the curve";
    }
    SP_CURVE_s* on_plane = segment_on(plane(), 0.5, 0.5, 1.3, 0.5);
    const report_capture reports;
    LOP_extend_surface_under_sp_curve(n(on_plane));
    EXPECT_TRUE(reports.all().empty()) << "a plane is not asked to widen";
}

// The counterpart of the shrinking test below: with no fault found in the surface, the attached
// record must outlive the call. A face without a record must not gain one either.
TEST_F(LopExtend, ASurfacePassingItsCheckKeepsItsRecord)
{
    const double words[8] = {0, 1, 0, 1, 0, 0, 0, 0};
    LOP_attach_sx_data(face(0)->surface, words);
    LOP__shrink_surface_of_face(face(0));
    EXPECT_NE(DS_find_ephemeral(face(0)->surface, LOP_eph_sx_data), nullptr);
    LOP__shrink_surface_of_face(face(1));  // no record: nothing to do
    EXPECT_EQ(DS_find_ephemeral(face(1)->surface, LOP_eph_sx_data), nullptr);
}

// A face on an offset of a B-surface whose check fails is cut back to its
// recorded box and widened again to what the face needs: its edges'
// extremes and its own parameter box (here a cached box reaching beyond the
// B-surface's range).
TEST_F(LopExtend, AShrunkSurfaceIsWidenedToTheFaceParameterBox)
{
    // Picked by its normal rather than by index, since the offset patch built below only fits the
    // face whose plane looks along +z.
    FACE_s* top = nullptr;
    for (int i = 0; i < 6; ++i)
        if (reinterpret_cast<const PLANE_s*>(face(i)->surface)->normal.z > 0.999) top = face(i);
    ASSERT_NE(top, nullptr);
    // A flat patch 1 mm below the top, three times the face's width, offset
    // up onto the top's plane: u runs along x, v along y.
    const double corners[] = {-side, -side, side - 0.001, -side, 2 * side, side - 0.001,
                              2 * side, -side, side - 0.001, 2 * side, 2 * side, side - 0.001};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    B_SURFACE_s* patch = GDS_create_b_surface_of_data(1, 1, 2, 2, corners, 2, 2, knots, knots, mults, mults, false,
                                                      false, false, false, false, 3, '+', DS_permanent);
    node* offset = n(GDS_create_offset_surf(n(patch), 0.001, '+', DS_permanent));
    ASSERT_EQ(MOD_unattach_geometry(n(top), false), MOD_done);
    ASSERT_EQ(MOD_attach_geometry(n(top), offset, 0), MOD_done);
    const double third = 1.0 / 3.0;
    // The patch runs from -side to 2 * side, so a third of the way along is -side + 3 * side / 3 =
    // 0 and two thirds is side. The recorded box is thus just the middle ninth of the patch, the
    // part under the face.
    const double words[8] = {third, 2 * third, third, 2 * third, 0, 0, 0, 0};
    LOP_attach_sx_data(offset, words);
    // The face's edges need only the middle third each way, so the edges alone would not bring a
    // knot below 0. The cached box starting at -0.5 is what makes the checks at the end
    // meaningful.
    top->u_int = {-0.5, 1.5};
    top->v_int = {-0.5, 1.5};
    {
        // The failure is raised only while a check is running, which makes a sound surface fail
        // its check and sends the call down the shrinking path. The scope ends the forcing
        // straight after the call.
        forced_failure fault([] { return GCH_check_depth() > 0; }, "GCH", "forced_failure", 1);
        LOP__shrink_surface_of_face(top);
        ASSERT_TRUE(forced_failure::raised()) << "the check found a fault";
    }
    EXPECT_EQ(DS_find_ephemeral(offset, LOP_eph_sx_data), nullptr) << "the record is used up";
    const NURBS_SURF_s* nurbs = patch->nurbs;
    EXPECT_LT(nurbs->u_knots->knots[0], 0.0) << "u widened below the patch to the face's box";
    EXPECT_LT(nurbs->v_knots->knots[0], 0.0) << "v likewise";
}


// A blend whose spine is an intersection with open ends, marched on beyond
// them when the spine is lengthened (the ellipse spine of the blend-spine
// tests over angles [-0.5, 0.5], ball 0.05). An SP-curve running along the
// blend from its middle towards the spine's end: the spine is lengthened
// only when the model box of the whole curve, grown by the ball, reaches
// the spine's end. The box of the curve's two ends and middle alone falls
// short of it for a curve stopping at 96 % of the range.
TEST_F(LopExtend, ABlendSpineGrowsToTheBoxOfTheWholeCurve)
{
    using namespace blend_spine_test;
    struct spine_case {
        const char* name;
        double reach;  // the curve's end as a fraction of the blend's u range
        bool lengthened;
    };
    const std::vector<spine_case> cases = {
        {"a curve well inside the spine", 0.8, false},
        {"a curve whose whole box reaches the spine's end", 0.96, true},
    };
    for (const spine_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The spine starts with 11 chart points, the count against which growth is judged below.
        // It is marched anew for each case because lengthening changes its chart.
        INTERSECTION_s* spine = marched_ellipse_spine(-0.5, 0.5, 11, false, 0.0);
        ASSERT_NE(spine, nullptr);
        BLENDED_EDGE_s* blend = blend_on(spine, 0.05);
        QSU_p_space_info space{};
        QSU_p_space_data(&space, n(blend));
        const double width = space.u.high - space.u.low;
        const double middle = 0.5 * (space.v.low + space.v.high);
        // The curve starts midway along the blend at mid v and slants to the high v side, ending
        // at the given fraction of the u range. Both cases thus stop short of the blend's own end,
        // at 0.8 and 0.96.
        SP_CURVE_s* sp = segment_on(n(blend), space.u.low + 0.5 * width, middle, space.u.low + c.reach * width,
                                    space.v.high);
        // Copied by value before the call, since the chart may grow. Afterwards both the count and
        // the points are read afresh through the spine, so the new last point is compared with the
        // old one.
        const hvec old_end = GDS_hvecs(spine->chart->hvec)[spine->chart->chart_count - 1];
        LOP_extend_surface_under_sp_curve(n(sp));
        const int count = spine->chart->chart_count;
        const hvec new_end = GDS_hvecs(spine->chart->hvec)[count - 1];
        if (c.lengthened) {
            EXPECT_GT(count, 11) << "the chart grows";
            EXPECT_GT(new_end.pvec.z, old_end.pvec.z + 0.01) << "beyond the old end of the spine";
        } else {
            EXPECT_EQ(count, 11);
            // Exact equality is meant here: a spine that is not lengthened must keep its end point
            // untouched, not merely close to where it was.
            EXPECT_EQ(new_end.pvec.z, old_end.pvec.z);
        }
    }
}

}  // namespace
