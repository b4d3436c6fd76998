// Parameter-space classification, closure by probing and the closed flags
// of surfaces.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <vector>

namespace {

// Builds small surfaces through the GDS constructors and checks what the QSU functions report
// about their parameter space: how each end of u and v behaves, its limits, whether the surface
// closes, and whether its points come in closed form. Most tests run a table of rows through a
// classifier or closure check, with the row's name as the failure text. The nodes are made with
// DS_temporary and passed as node*. Expected limits are worked out from the defining geometry, and
// invalid requests are checked through captured reports.
const vector X{1, 0, 0}, Z{0, 0, 1};
// Stands for a missing limit in the expected intervals, on the sides whose end code is 2.
const double N = NULL_DOUBLE;

node* torus(double R, double r)
{
    return reinterpret_cast<node*>(GDS_create_torus({0, 0, 0}, Z, R, r, '+', DS_temporary, X));
}

}  // namespace

// The rows pair each end code with its geometry: 0 for a periodic direction, 2 for an end without
// a limit, 3 for an end where the surface shrinks to a point, such as a pole or an apex.
TEST_F(Evaluation, ClassificationOfTheAnalyticKinds)
{
    const double s = 0.5, c = std::sqrt(0.75);
    // The tube meets the axis where R + r cos v = 0, so the v limit is acos(-R / r). Major 1 with
    // minor 2 gives 2 pi / 3, and major -1 gives pi / 3.
    const double a_major_1 = std::acos(-1.0 / 2.0);  // major 1, minor 2
    const double a_major_minus_1 = std::acos(1.0 / 2.0);  // major -1, minor 2
    struct row {
        const char* name;
        node* surface;
        int us, ue;
        interval u;
        int vs, ve;
        interval v;
    };
    // The cone's low v limit is its apex: the radius 2 falls to zero at v = -2 c / s, about
    // -3.464. The horn torus must get the full range -pi to pi although its radii differ by 1e-9;
    // the acos formula would stop about 4.5e-5 short of pi, far more than the comparison below
    // allows.
    const row rows[] = {
        {"plane", reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X)), 2, 2, {N, N}, 2, 2, {N, N}},
        {"cylinder", reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, Z, 1, '+', DS_temporary, X)), 0, 0,
         {0, two_pi}, 2, 2, {N, N}},
        {"cone", reinterpret_cast<node*>(GDS_create_cone({0, 0, 0}, Z, 2, s, c, '+', DS_temporary, X)), 0, 0,
         {0, two_pi}, 3, 2, {-2 * c / s, N}},
        {"sphere", reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 1, '+', DS_temporary, Z, X)), 0, 0,
         {0, two_pi}, 3, 3, {-pi / 2, pi / 2}},
        {"ring torus", torus(3, 1), 0, 0, {0, two_pi}, 0, 0, {-pi, pi}},
        {"horn torus", torus(1, 1 + 1e-9), 0, 0, {0, two_pi}, 3, 3, {-pi, pi}},
        {"lemon torus (major below zero)", torus(-1, 2), 0, 0, {0, two_pi}, 3, 3, {-a_major_minus_1, a_major_minus_1}},
        {"apple torus", torus(1, 2), 0, 0, {0, two_pi}, 3, 3, {-a_major_1, a_major_1}},
    };
    for (const row& r : rows) {
        // A fresh record for each row, since the classifier leaves the record alone for a surface
        // it does not know and an earlier row's answer could then pass for this one.
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, r.surface);
        EXPECT_EQ(space.u_start, r.us) << r.name;
        EXPECT_EQ(space.u_end, r.ue) << r.name;
        EXPECT_DOUBLE_EQ(space.u.low, r.u.low) << r.name;
        EXPECT_DOUBLE_EQ(space.u.high, r.u.high) << r.name;
        EXPECT_EQ(space.v_start, r.vs) << r.name;
        EXPECT_EQ(space.v_end, r.ve) << r.name;
        EXPECT_DOUBLE_EQ(space.v.low, r.v.low) << r.name;
        EXPECT_DOUBLE_EQ(space.v.high, r.v.high) << r.name;
        EXPECT_TRUE(space.u_closed_form && space.v_closed_form) << r.name;
    }
}

TEST_F(Evaluation, ClassificationOfBSurfacesCachesTheirIntervals)
{
    std::vector<double> vertices;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            // The first row (u index 0) collapses to one point.
            vertices.insert(vertices.end(), {a == 0 ? 0.0 : a * 1.0, a == 0 ? 0.0 : b * 1.0, 0.1 * a * b});
        }
    // The two knot ranges differ, so swapped u and v intervals would show. Multiplicity 4 at
    // degree 3 clamps the patch to its outer control points, which makes the collapsed first row a
    // real degenerate edge at u = 0.
    const double uk[] = {0, 2}, vk[] = {1, 3};
    const int m[] = {4, 4};
    B_SURFACE_s* s = GDS_create_b_surface_of_data(3, 3, 4, 4, vertices.data(), 2, 2, uk, vk, m, m, false, false,
                                                  false, false, false, 3, '+', DS_temporary);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, reinterpret_cast<node*>(s));
    EXPECT_EQ(space.u_start, 3) << "collapsed row";
    EXPECT_EQ(space.u_end, 1);
    EXPECT_EQ(space.v_start, 1);
    EXPECT_EQ(space.u.low, 0.0);
    EXPECT_EQ(space.u.high, 2.0);
    EXPECT_EQ(space.v.low, 1.0);
    EXPECT_EQ(space.v.high, 3.0);
    EXPECT_FALSE(space.u_closed_form);
    // Classifying also fills the surface's own data record, where the collapsed u start is kept as
    // the letter 'D' beside the intervals.
    ASSERT_NE(s->data, nullptr);
    EXPECT_EQ(s->data->uint.high, 2.0);
    EXPECT_EQ(s->data->original_vint.low, 1.0);
    EXPECT_EQ(s->data->u_start, 'D');

    QSU_p_space_info info{};
    QSU_p_space_data(&info, reinterpret_cast<node*>(s));
    EXPECT_FALSE(info.u_closed);
    // Neither direction closes. The edges v = 1 and v = 3 share the point (0, 0, 0) at u = 0, but
    // at u = 2 they end at (3, 0, 0) and (3, 3, 0.9), so one coincident pair is not enough.
    EXPECT_EQ(QSU_check_closure(reinterpret_cast<node*>(s), 0), 7);
}

TEST_F(Evaluation, GeneratedSurfacesAreInClosedFormAlongUWhereTheirCurveIs)
{
    // A cubic B-curve from (0, 1, 0) to (4, 1, 0), off the z axis, and the
    // same curve trimmed to its middle: neither is in closed form.
    const double vertices[] = {0, 1, 0, 1, 3, 0, 3, 3, 0, 4, 1, 0};
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    node* b_curve = reinterpret_cast<node*>(
        GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary));
    cvec a{}, b{};
    // The trimmed curve takes both end points and their parameters, so the points are evaluated
    // from the curve itself to agree: (0.90625, 2.125, 0) at 0.25 and (3.09375, 2.125, 0) at 0.75.
    ASSERT_EQ(QCU_cvec_at_parm(&a, nullptr, 0, 0.25, b_curve), 0);
    ASSERT_EQ(QCU_cvec_at_parm(&b, nullptr, 0, 0.75, b_curve), 0);
    node* trimmed =
        reinterpret_cast<node*>(GDS_create_trimmed_curve(b_curve, a.pvec, b.pvec, 0.25, 0.75, DS_temporary));
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 1, 0}, X, DS_temporary));
    node* floor = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    const auto swept = [](node* c) { return reinterpret_cast<node*>(GDS_create_swept_surf(c, Z, '+', DS_temporary)); };
    // The spin axis is X through the origin. The line and both curves keep y at 1 or more, so none
    // of them touches it.
    const auto spun = [](node* c) {
        return reinterpret_cast<node*>(
            GDS_create_spun_surf(c, {0, 0, 0}, X, NULL_DOUBLE, NULL_DOUBLE, Z, '+', DS_temporary));
    };
    const auto tube = [&](node* spine) {
        return reinterpret_cast<node*>(GDS_create_blended_edge({floor, 1.0, 0.0, 'R'}, {floor, 1.0, 0.0, 'R'}, spine,
                                                               '_', nullptr, nullptr, '+', DS_temporary));
    };
    struct row {
        const char* name;
        node* surface;
        bool u_closed_form;
    };
    const row rows[] = {
        {"swept line", swept(line), true},
        {"swept B-curve", swept(b_curve), false},
        {"swept trimmed B-curve", swept(trimmed), false},
        {"spun line", spun(line), true},
        {"spun trimmed B-curve", spun(trimmed), false},
        {"blend along a line", tube(line), true},
        {"blend along a B-curve", tube(b_curve), false},
    };
    // Only u follows the generating curve, so the answer for u changes with the row while v stays
    // in closed form throughout.
    for (const row& r : rows) {
        ASSERT_NE(r.surface, nullptr) << r.name;
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, r.surface);
        EXPECT_EQ(space.u_closed_form, r.u_closed_form) << r.name;
        EXPECT_TRUE(space.v_closed_form) << r.name;
    }
}

TEST_F(Evaluation, ClosureByProbingAndClosedFlags)
{
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* cylinder = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, Z, 1, '+', DS_temporary, X));
    node* sphere = reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 1, '+', DS_temporary, Z, X));
    node* ring = torus(3, 1);
    node* apple = torus(1, 2);
    // The closure codes depend on the selection. For both directions (0): 0 means both close, 2
    // only u, 7 neither. For u alone (1): 1 closed, 3 open. For v alone (2): 4 closed, 6 open.
    struct row {
        const char* name;
        node* surface;
        int both, u_only, v_only;
        bool u_closed, v_closed;
    };
    // Sphere and apple torus have v limits but do not close in v, because their ends are different
    // points on the axis: z = -1 and 1 for the sphere, about -1.732 and 1.732 for the apple torus.
    const row rows[] = {
        {"plane", plane, 7, 3, 6, false, false},
        {"cylinder", cylinder, 2, 1, 6, true, false},
        {"sphere", sphere, 2, 1, 6, true, false},
        {"ring torus", ring, 0, 1, 4, true, true},
        {"apple torus", apple, 2, 1, 6, true, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(QSU_check_closure(r.surface, 0), r.both) << r.name;
        EXPECT_EQ(QSU_check_closure(r.surface, 1), r.u_only) << r.name;
        EXPECT_EQ(QSU_check_closure(r.surface, 2), r.v_only) << r.name;
        QSU_p_space_info info{};
        QSU_p_space_data(&info, r.surface);
        EXPECT_EQ(info.u_closed, r.u_closed) << r.name;
        EXPECT_EQ(info.v_closed, r.v_closed) << r.name;
    }
    {
        report_capture reports;
        EXPECT_EQ(QSU_check_closure(plane, 3), 8);
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].format, "invalid parameter selection $d");
    }
    // A blend bound gives 8 for each valid selection too, the same answer as a selection out of
    // range.
    node* bound = DS_alloc_node(BLEND_BOUND_nt, 0, DS_temporary, nullptr);
    for (int selection : {0, 1, 2}) EXPECT_EQ(QSU_check_closure(bound, selection), 8);

    // The plane's probes are the unit square: its corners differ.
    svec probes[4]{};
    // Slots 0 and 2 hold the two u ends at v = 0. The array starts zeroed, so a null surface in
    // slot 1 shows that this probe was never filled.
    EXPECT_FALSE(check_u_closure(probes, 0, 1, 0, 1, plane));
    EXPECT_EQ(probes[0].pvec, (vector{0, 0, 0}));
    EXPECT_EQ(probes[2].pvec, (vector{1, 0, 0}));
    EXPECT_EQ(probes[1].surface, nullptr) << "the comparison stops at the first pair apart";
}

TEST_F(Evaluation, ClosureProbesTakeAPointGivenWithoutItsDerivatives)
{
    // An offset of a plane whose x axis lies along its normal collapses in
    // v (S_v vanishes) and has no second-order terms: its point comes from
    // the surface normal, status 3 for a square request (the point, not the
    // derivatives). A point-only probe has what it asked for; the box
    // [0, 1] x [0, 1] closes in v and not in u.
    auto* plane = GDS_create_plane({0, 0, 0}, Z, DS_temporary, X);
    // With the x axis along the normal, the plane's y direction Z x Z is null and its point is u
    // Z, whatever v is. The offset adds 0.5 along Z, so u = 0.25 gives z = 0.75.
    plane->x_axis = Z;
    node* offset = reinterpret_cast<node*>(GDS_create_offset_surf(reinterpret_cast<node*>(plane), 0.5, '+',
                                                                  DS_temporary));
    svec at{};
    ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, 0.25, 0.5, offset, false, false), 3);
    EXPECT_EQ(at.pvec, (vector{0, 0, 0.75}));

    report_capture reports;
    // The u ends lie at z = 0.5 and z = 1.5 while the v ends coincide. Code 5 is therefore v
    // closed and u open, matching 3 and 4 for the single directions.
    EXPECT_EQ(QSU_check_closure(offset, 0), 5);
    EXPECT_EQ(QSU_check_closure(offset, 1), 3);
    EXPECT_EQ(QSU_check_closure(offset, 2), 4);
    for (const captured_report& r : reports.all()) EXPECT_NE(r.format, "QSU svec at parms probably failed");
}

TEST_F(Evaluation, ParameterRangeHelpers)
{
    node* cone = reinterpret_cast<node*>(GDS_create_cone({0, 0, 0}, Z, 2, 0.5, std::sqrt(0.75), '+', DS_temporary, X));
    double u = 7.0, v = 100.0;
    // One period is taken off u, leaving about 0.7168. The v value stays because that direction
    // runs from the apex to an open end.
    EXPECT_TRUE(QSU_pull_parms_into_range(&u, &v, cone));
    EXPECT_NEAR(u, 7.0 - two_pi, 1e-15);
    EXPECT_EQ(v, 100.0) << "v is not periodic";
    EXPECT_TRUE(QSU_parms_within_range(20.0, 1e6, cone)) << "periodic u and an open high v end";
    // The apex is at about -3.464, so a step of 1e-3 past it must already count as outside.
    EXPECT_FALSE(QSU_parms_within_range(0.0, -2 * std::sqrt(0.75) / 0.5 - 1e-3, cone)) << "beyond the apex";
    node* unknown = DS_alloc_node(PIPE_nt, 0, DS_temporary, nullptr);
    report_capture reports;
    QSU_p_space_class space{};
    // 42 is none of the end codes used in these tests, so finding it afterwards proves that the
    // classifier wrote nothing there.
    space.u_start = 42;
    QSU_classify_p_space(&space, unknown);
    EXPECT_EQ(space.u_start, 42) << "the record is left as it was";
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "received unknown surface;- $node\n");
}
