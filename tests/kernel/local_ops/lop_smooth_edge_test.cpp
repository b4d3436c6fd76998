// A tolerant edge between two faces whose new surfaces are B-surfaces
// touching along it: each halfedge gets the isoparameter line of its own
// side's surface that runs across the reference curve, chosen by comparing
// the reference tangent with that surface's own u and v derivatives. The two
// surfaces lie in one plane but are parametrised the other way round, so a
// mix-up of u and v picks the line along the reference instead of the line
// across it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/local_ops/lop_fixture.h"
#include "tests/kernel/maths/report_capture.h"

namespace {

const double smooth_root_half = 1 / std::sqrt(2.0);
const vector smooth_across{-smooth_root_half, smooth_root_half, 0};  // horizontal, in the slanted plane
const vector smooth_up{0, 0, 1};

// The bilinear B-surface P + (u - 1/2) L a + (v - 1/2) L b over [0, 1]^2.
node* smooth_flat_patch(vector p, vector a, vector b, double length)
{
    vector q[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) q[i][j] = p + ((i - 0.5) * length) * a + ((j - 0.5) * length) * b;
    return lop_bilinear_patch(q);
}

// The reference tangent the caller's data names; none (the output left the
// null vector) for the zero vector.
bool smooth_given_tangent(vector, HALFEDGE_s*, void* data, vector* tangent)
{
    const vector t = *static_cast<const vector*>(data);
    *tangent = null_vector;
    if (dot(t, t) == 0) return false;
    *tangent = t;
    return true;
}

vector smooth_unit_of(vector v) { return (1 / std::sqrt(dot(v, v))) * v; }

// Both sides' new surfaces one plane through the point with the normal.
void smooth_put_plane_on_both(FACE_s* const (&sides)[2], vector point, vector normal)
{
    for (FACE_s* f : sides)
        LOP_set_trial_su_on_fa(f, reinterpret_cast<node*>(GDS_create_plane(point, normal, DS_temporary,
                                                                          vector{0, 1, 0})));
}

// The edge carries the smoothness mark, set to 1.
void smooth_expect_marked(EDGE_s* edge, const char* note)
{
    const auto* mark = static_cast<const unsigned char*>(DS_find_ephemeral(edge, LOP_eph_smoothness));
    ASSERT_NE(mark, nullptr) << note;
    EXPECT_EQ(*mark, 1);
}

class SmoothEdgeOnBSurfaces : public LopFixture {};

TEST_F(SmoothEdgeOnBSurfaces, EachHalfedgeTakesTheIsoparameterLineAcrossTheReference)
{
    const vector middle{side, side, side / 2};
    struct row {
        const char* name;
        vector tangent;
        vector line[2];  // the direction of the line on the side x = side, then y = side
    } const rows[] = {
        {"reference along the floor: both lines run up the surfaces", smooth_across, {smooth_up, smooth_up}},
        {"reference upright: both lines run across", smooth_up, {smooth_across, smooth_across}},
        {"no reference tangent: each side's line of constant u", {0, 0, 0}, {smooth_up, smooth_across}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        const DS_temp_scope frame;
        FACE_s* sides[2] = {nullptr, nullptr};
        EDGE_s* upright = upright_between_x_and_y_sides(sides);
        ASSERT_NE(upright, nullptr);
        ASSERT_EQ(MOD_set_edge_tol(nullptr, upright, 1e-5, true, true, false), MOD_tol_done);
        // One plane through the edge at 45 degrees: on the first side u runs
        // across and v up, on the second u runs up and v back across.
        node* surfaces[2] = {smooth_flat_patch(middle, smooth_across, smooth_up, 0.04),
                             smooth_flat_patch(middle, smooth_up, -1.0 * smooth_across, 0.04)};
        const vector u_of[2] = {smooth_across, smooth_up};
        for (int k = 0; k < 2; ++k) {
            vector d[4] = {null_vector, null_vector, null_vector, null_vector};
            svec at{};
            ASSERT_EQ(QSU_svec_at_parms(&at, d, 1, 1, 0.5, 0.5, surfaces[k], false, false), 0);
            ASSERT_NEAR(dot(smooth_unit_of(d[1]), u_of[k]), 1, 1e-12) << "the patch's u runs as built";
            LOP_set_trial_su_on_fa(sides[k], surfaces[k]);
        }
        check_smooth_edge(upright, middle, &smooth_given_tangent, const_cast<vector*>(&r.tangent), smooth_up, 1e-5,
                          body);

        EXPECT_FALSE(LOP_has_trial_cu_on_ed(upright)) << "the curves hang on the halfedges";
        for (HALFEDGE_s* h : EUL__ring_of(upright)) {
            const int k = h->loop->face == sides[0] ? 0 : 1;
            SCOPED_TRACE(k == 0 ? "side x = side" : "side y = side");
            const LOP_trial_record* trial = LOP_get_trial_data(n(h));
            ASSERT_NE(trial, nullptr);
            ASSERT_NE(trial->geometry, nullptr);
            ASSERT_EQ(DS_node_type(trial->geometry), TRIMMED_CURVE_nt);
            node* basis = reinterpret_cast<const TRIMMED_CURVE_s*>(trial->geometry)->basis_curve;
            ASSERT_EQ(DS_node_type(basis), SP_CURVE_nt);
            EXPECT_EQ(reinterpret_cast<const SP_CURVE_s*>(basis)->surface, surfaces[k]) << "on its own side's surface";
            cvec start{}, end{};
            CNS_bound_whole_curve(&start, &end, basis);
            const vector along = smooth_unit_of(end.pvec - start.pvec);
            EXPECT_NEAR(std::fabs(dot(along, r.line[k])), 1, 1e-9);
            const vector off = cross(middle - start.pvec, along);
            EXPECT_NEAR(std::sqrt(dot(off, off)), 0, 1e-9) << "through the point";
        }
        ASSERT_NO_FATAL_FAILURE(smooth_expect_marked(upright, ""));
        for (FACE_s* f : sides) LOP_remove_trial_su_on_fa(f);
        for (HALFEDGE_s* h : EUL__ring_of(upright)) LOP_remove_trial_cu_on_he(h);
    }
}

// Two planar draft surfaces meeting tangentially along a tolerant edge: each
// halfedge gets the line down its surface against the draft direction; with
// the direction along the common normal there is no such line, yet the edge
// is still marked smooth (the surfaces touch there and must not be
// intersected).
TEST_F(SmoothEdgeOnBSurfaces, ATolerantEdgeBetweenTouchingPlanesIsMarkedSmooth)
{
    const vector middle{side, side, side / 2};
    // Both new surfaces the plane of the first side, so that the line down
    // the surface has exactly no length when the draft runs along x.
    const vector normal{1, 0, 0};
    struct row {
        const char* name;
        vector direction;
        bool lines;  // whether the halfedges get their lines
    } const rows[] = {
        {"draft direction up: a line down each plane", smooth_up, true},
        {"draft direction along the normal: no line to make", normal, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        const DS_temp_scope frame;
        FACE_s* sides[2] = {nullptr, nullptr};
        EDGE_s* upright = upright_between_x_and_y_sides(sides);
        ASSERT_NE(upright, nullptr);
        ASSERT_EQ(MOD_set_edge_tol(nullptr, upright, 1e-5, true, true, false), MOD_tol_done);
        smooth_put_plane_on_both(sides, middle, normal);
        check_smooth_edge(upright, middle, &smooth_given_tangent, const_cast<vector*>(&smooth_across), r.direction,
                          1e-5, body);
        for (HALFEDGE_s* h : EUL__ring_of(upright)) {
            const LOP_trial_record* trial = LOP_get_trial_data(n(h));
            EXPECT_EQ(trial != nullptr && trial->geometry != nullptr, r.lines);
        }
        ASSERT_NO_FATAL_FAILURE(smooth_expect_marked(upright, "the edge is marked smooth"));
        for (FACE_s* f : sides) LOP_remove_trial_su_on_fa(f);
        for (HALFEDGE_s* h : EUL__ring_of(upright)) LOP_remove_trial_cu_on_he(h);
    }
}

}  // namespace

namespace {

// A flat B-surface whose side u = 0 is collapsed to one point, the apex:
// there Sv vanishes.
node* smooth_apex_patch(vector apex, vector a, vector b, double length)
{
    vector q[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) q[i][j] = i == 0 ? apex : apex + length * a + ((j - 0.5) * length) * b;
    return lop_bilinear_patch(q);
}

// The same touching planes along the exact upright edge: the edge itself
// gets the line down the planes, unit length, through the point; with the
// direction along the common normal there is no line to make, yet the edge
// is marked smooth.
TEST_F(SmoothEdgeOnBSurfaces, AnExactEdgeBetweenTouchingPlanesTakesTheLineDownThem)
{
    const vector middle{side, side, side / 2};
    const vector normal{1, 0, 0};
    struct row {
        const char* name;
        vector direction;
        bool line;
    } const rows[] = {
        {"draft direction up: the line runs down", smooth_up, true},
        {"draft direction along the normal: no line", normal, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        const DS_temp_scope frame;
        FACE_s* sides[2] = {nullptr, nullptr};
        EDGE_s* upright = upright_between_x_and_y_sides(sides);
        ASSERT_NE(upright, nullptr);
        smooth_put_plane_on_both(sides, middle, normal);
        check_smooth_edge(upright, middle, &smooth_given_tangent, const_cast<vector*>(&smooth_across), r.direction,
                          1e-5, body);
        const LOP_trial_record* trial = LOP_get_trial_data(n(upright));
        ASSERT_EQ(trial != nullptr && trial->geometry != nullptr, r.line);
        if (r.line) {
            ASSERT_EQ(DS_node_type(trial->geometry), LINE_nt);
            const auto* line = reinterpret_cast<const LINE_s*>(trial->geometry);
            EXPECT_NEAR(dot(line->direction, smooth_up), -1, 1e-12);
            EXPECT_NEAR(line->pvec.z, middle.z, 1e-12);
            LOP_remove_trial_cu_on_ed(upright);
        }
        ASSERT_NO_FATAL_FAILURE(smooth_expect_marked(upright, ""));
        for (FACE_s* f : sides) LOP_remove_trial_su_on_fa(f);
    }
}

// Both new surfaces one flat B-surface whose side u = 0 is collapsed into
// the point where the edge is tested: no normal of its own and no v
// derivative there, so the edge is left to the replacement with a warning.
TEST_F(SmoothEdgeOnBSurfaces, AtASingularPointTheParallelityTestFails)
{
    const vector middle{side, side, side / 2};
    const DS_temp_scope frame;
    FACE_s* sides[2] = {nullptr, nullptr};
    EDGE_s* upright = upright_between_x_and_y_sides(sides);
    ASSERT_NE(upright, nullptr);
    ASSERT_EQ(MOD_set_edge_tol(nullptr, upright, 1e-5, true, true, false), MOD_tol_done);
    node* apex = smooth_apex_patch(middle, smooth_across, smooth_up, 0.04);
    for (FACE_s* f : sides) LOP_set_trial_su_on_fa(f, apex);
    report_capture reports;
    check_smooth_edge(upright, middle, &smooth_given_tangent, const_cast<vector*>(&smooth_up), smooth_up, 1e-5, body);
    EXPECT_EQ(std::count_if(reports.all().begin(), reports.all().end(),
                            [](const captured_report& r) { return r.format == "Parallelity test failed"; }),
              1);
    for (HALFEDGE_s* h : EUL__ring_of(upright)) EXPECT_EQ(LOP_get_trial_data(n(h)), nullptr);
    EXPECT_FALSE(LOP_has_trial_cu_on_ed(upright));
    EXPECT_EQ(DS_find_ephemeral(upright, LOP_eph_smoothness), nullptr) << "the edge is not marked";
    for (FACE_s* f : sides) LOP_remove_trial_su_on_fa(f);
}

}  // namespace
