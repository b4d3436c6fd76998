// Whole requests that the phased method finishes in phase 3 (a curve
// through one point, a curve between two points, an isolated touching
// point), and the seam-crossing scan of the curve through one point on a
// B-surface that closes on itself without being periodic.
#include "kernel/data/lis.h"
#include "kernel/intersect/coi.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

class Phase3Requests : public IntersectorFrame {
protected:
    // The unit circle about z swept along z.
    static node* swept_circle() { return n(GDS_create_swept_surf(circle({0, 0, 0}, z_dir, 1), z_dir, '+', DS_temporary)); }

    // The unit sphere as the semicircle from (0, 0, -1) through (1, 0, 0)
    // to (0, 0, 1) spun about z.
    static node* spun_sphere()
    {
        node* profile = n(GDS_create_circle({0, 0, 0}, {0, -1, 0}, 1.0, DS_temporary, x_dir));
        return n(GDS_create_spun_surf(profile, {0, 0, 0}, z_dir, -pi / 2, pi / 2, x_dir, '+', DS_temporary));
    }

    int at_point(node* s1, node* s2, vector p, box b)
    {
        svec a = at(s1, p), c = at(s2, p);
        int code = -1;
        const std::string raised = raised_by([&] {
            code = ISS_intersect_at_pvec(&results, &isolated, &terminator_points, &a, &c, b, DS_temporary);
        });
        EXPECT_EQ(raised, "");
        return code;
    }

    int between(node* s1, node* s2, vector from, vector to)
    {
        svec a1 = at(s1, from), a2 = at(s2, from), b1 = at(s1, to), b2 = at(s2, to);
        int code = -1;
        const std::string raised = raised_by([&] {
            code = ISS_intersect_between_pvecs(&results, &a1, &a2, &b1, &b2, nullptr, nullptr, 0, DS_temporary);
        });
        EXPECT_EQ(raised, "");
        return code;
    }

    static int listed(const ISS_svec_pair* p)
    {
        int k = 0;
        for (; p != nullptr; p = p->next) ++k;
        return k;
    }

    // The unit normal of the surface at the point, in the surface's sense.
    static vector normal_at(node* surface, vector p)
    {
        svec s = at(surface, p);
        EXPECT_NE(QSU_parameterise_svec(&s), 2);
        vector normal = null_vector;
        EXPECT_EQ(QSU_normal(&normal, &s, true), 0);
        return normal;
    }

    ISS_segment results{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminator_points = nullptr;
    const box problem_box{{-2, 2}, {-2, 2}, {-2, 2}};
};

// ------------------------------------------------------------ whole requests

TEST_F(Phase3Requests, APointOnASweptCircleCutByAPlaneGivesTheWholeCircleAsOneClosedPiece)
{
    node* swept = swept_circle();
    node* floor = plane({0, 0, 0}, z_dir);
    ASSERT_EQ(at_point(swept, floor, {1, 0, 0}, problem_box), ISS_code_curves);
    ASSERT_EQ(pieces(results), 1);
    EXPECT_EQ(results.next, nullptr);
    EXPECT_LT(gap(results.start->pvec, {1, 0, 0}), 1e-6);
    EXPECT_LT(gap(results.end->pvec, results.start->pvec), 1e-6) << "closed: from the point back to itself";
    EXPECT_EQ(results.start_at_terminator, 0);
    EXPECT_EQ(results.end_at_terminator, 0);
    EXPECT_EQ(isolated, nullptr);

    // The piece is the circle: points of it all round lie on both surfaces.
    ASSERT_NE(results.start->curve, nullptr);
    for (double a : {0.5, 2.0, 3.5, 5.0}) {
        SCOPED_TRACE(a);
        cvec c{};
        ASSERT_TRUE(COI_pvec_curve(&c, {std::cos(a), std::sin(a), 0}, results.start->curve, 1e-6));
    }
}

TEST_F(Phase3Requests, BetweenTwoPointsOfTheCircleTheCurveLeavesAlongTheNormalsCrossProduct)
{
    node* swept = swept_circle();
    node* floor = plane({0, 0, 0}, z_dir);
    ASSERT_EQ(between(swept, floor, {1, 0, 0}, {0, 1, 0}), 0);
    ASSERT_EQ(pieces(results), 1);
    EXPECT_LT(gap(results.start->pvec, {1, 0, 0}), 1e-6);
    EXPECT_LT(gap(results.end->pvec, {0, 1, 0}), 1e-6);

    const vector direction = cross(normal_at(swept, {1, 0, 0}), normal_at(floor, {1, 0, 0}));
    vector tangent = null_vector;
    cvec start = *results.start;
    ASSERT_EQ(QCU_tangent(&tangent, &start), 0);
    EXPECT_GT(dot(tangent, direction), 0.99) << "the piece leaves the start along N1 x N2";
    // The arc it takes is the one that direction opens: its middle lies on
    // that side of the start.
    cvec middle{};
    ASSERT_NE(QCU_mid_cvec(&middle, results.start, results.end, 2), 4);
    EXPECT_GT(dot(middle.pvec - vector{1, 0, 0}, direction), 0.0);
}

TEST_F(Phase3Requests, APlaneTouchingASpunSphereGivesThePointAsTheOnlyIsolatedPoint)
{
    node* sphere = spun_sphere();
    node* wall = plane({1, 0, 0}, x_dir);
    EXPECT_EQ(at_point(sphere, wall, {1, 0, 0}, problem_box), ISS_code_points);
    EXPECT_EQ(pieces(results), 0) << "no piece";
    ASSERT_EQ(listed(isolated), 1);
    EXPECT_LT(gap(isolated->svec_1->pvec, {1, 0, 0}), 1e-6);
    EXPECT_LT(gap(isolated->svec_2->pvec, {1, 0, 0}), 1e-6);
}

// ------------------------------------------------------------ seam crossings

// The unit circle about z as a rational quadratic B-spline from angle 0 to
// `turns` times a full turn (one or one half), extruded along z from -1 to
// 1 as a B-surface: u runs along the arc over [0, 1], v is (z + 1) / 2. The
// full turn closes on itself at (1, 0, z) without being periodic.
class SeamCrossings : public Phase3Requests {
protected:
    static node* arc_cylinder(bool full)
    {
        const double w = std::sqrt(0.5);
        const double corners[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                                      {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
        const int n_u = full ? 9 : 5;
        std::vector<double> vertices;
        for (int i = 0; i < n_u; ++i)
            for (double z : {-1.0, 1.0}) {
                const double* c = corners[i];
                vertices.insert(vertices.end(), {c[2] * c[0], c[2] * c[1], c[2] * z, c[2]});
            }
        const double full_knots[] = {0, 0.25, 0.5, 0.75, 1}, half_knots[] = {0, 0.5, 1}, vk[] = {0, 1};
        const int full_mults[] = {3, 2, 2, 2, 3}, half_mults[] = {3, 2, 3}, vm[] = {2, 2};
        return n(GDS_create_b_surface_of_data(2, 1, n_u, 2, vertices.data(), full ? 5 : 3, 2,
                                              full ? full_knots : half_knots, vk, full ? full_mults : half_mults, vm,
                                              false, false, full, false, true, 4, '+', DS_temporary));
    }

    // The unit circle about z as a closed, not periodic, rational B-curve
    // starting at (1, 0, 0), swept along z.
    static node* swept_closed_circle()
    {
        const double w = std::sqrt(0.5);
        const double corners[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                                      {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
        std::vector<double> vertices;
        for (const auto& c : corners) vertices.insert(vertices.end(), {c[2] * c[0], c[2] * c[1], 0.0, c[2]});
        const double knots[] = {0, 0.25, 0.5, 0.75, 1};
        const int mults[] = {3, 2, 2, 2, 3};
        node* profile = n(GDS_create_b_curve(4, 2, 9, vertices.data(), 5, knots, mults, false, true, true, DS_temporary));
        return n(GDS_create_swept_surf(profile, z_dir, '+', DS_temporary));
    }

    void SetUp() override
    {
        Phase3Requests::SetUp();
        if (HasFatalFailure()) return;
        floor = plane({0, 0, 0}, z_dir);
        exits = ISS3_new_range_exits();
    }
    void TearDown() override
    {
        ISS3_free_range_exits(exits);
        Phase3Requests::TearDown();
    }

    static vector on_circle(double a) { return {std::cos(a), std::sin(a), 0}; }

    // The wall's and the floor's parameters of the point at angle a.
    void parameters_at(svec* on_wall, svec* on_floor, node* wall, double a) const
    {
        *on_wall = at(wall, on_circle(a));
        *on_floor = at(floor, on_circle(a));
        EXPECT_NE(QSU_parameterise_svec(on_wall), 2);
        EXPECT_NE(QSU_parameterise_svec(on_floor), 2);
    }

    // A marched curve on (wall, floor), or exchanged, through the points at
    // the angles (in order). With `end_u` set, the march runs on past that
    // end of the wall's u range at angle `seam` onto the extension: beyond
    // it the wall's u is the mirror image, about `end_u`, of the u at the
    // angle mirrored about the seam.
    INTERSECTION_s* marched(node* wall, const std::vector<double>& angles, double seam, double end_u,
                            bool exchanged) const
    {
        const bool rising = angles.back() > angles.front();
        std::vector<hvec> hvecs;
        for (double a : angles) {
            const bool beyond = end_u != NULL_DOUBLE && (rising ? a > seam : a < seam);
            svec on_wall{}, on_floor{}, unused{};
            parameters_at(&on_wall, &unused, wall, beyond ? 2 * seam - a : a);
            parameters_at(&unused, &on_floor, floor, a);
            if (beyond) on_wall.u = 2 * end_u - on_wall.u;
            hvec h = GDS_bare_hvec(on_circle(a));
            h.u[0] = on_wall.u, h.v[0] = on_wall.v, h.u[1] = on_floor.u, h.v[1] = on_floor.v;
            h.tangent = rising ? vector{-std::sin(a), std::cos(a), 0} : vector{std::sin(a), -std::cos(a), 0};
            if (exchanged) ISS_reverse_hvec(&h);
            hvecs.push_back(h);
        }
        node* s1 = exchanged ? floor : wall;
        node* s2 = exchanged ? wall : floor;
        const hvec end[2] = {hvecs.back(), hvecs.back()};
        INTERSECTION_s* c = GDS_create_intersection(s1, s2, 'L', &hvecs.front(), 'L', end, DS_temporary);
        const double errors[2] = {0, 0};
        c->chart = GDS_create_chart(int(hvecs.size()), 1e-6, 1e-3, errors, 0, 1, DS_temporary);
        for (size_t i = 0; i < hvecs.size(); ++i) GDS_hvecs(c->chart->hvec)[i] = hvecs[i];
        return c;
    }

    static std::vector<double> angles_from(double first, double step, int n)
    {
        std::vector<double> a;
        for (int i = 0; i < n; ++i) a.push_back(first + i * step);
        return a;
    }

    ISS3_range_exit* exit(int i) const { return reinterpret_cast<ISS3_range_exit*>(LIS_pointer_at(exits, i)); }

    node* floor = nullptr;
    LIST_s* exits = nullptr;
};

TEST_F(SeamCrossings, AChartPastAnEndOfTheRangeGivesACrossingOnlyWhereTheSurfaceMeetsItself)
{
    const struct {
        const char* name;
        bool full_turn;
        double seam;   // the angle where the march passes an end of the range
        double end_u;  // that end (null: the chart stays within the range)
        int crossings;
    } cases[] = {
        {"a full turn meets itself at its ends", true, 0.0, 1.0, 1},
        {"a half turn does not meet itself", false, pi, 1.0, 0},
        {"a chart that stays within the range", true, pi, NULL_DOUBLE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ISS3_free_range_exits(exits);
        exits = ISS3_new_range_exits();
        node* wall = arc_cylinder(c.full_turn);
        INTERSECTION_s* forward = marched(wall, angles_from(c.seam - 0.35, 0.1, 8), c.seam, c.end_u, false);
        std::string raised = raised_by([&] { ISS3_collect_range_exits(exits, forward); });
        ASSERT_EQ(raised, "");
        ASSERT_EQ(exits->list_length, c.crossings);
        if (c.crossings == 0) continue;
        const ISS3_range_exit* e = exit(1);
        EXPECT_LT(gap(e->outside.pvec, {1, 0, 0}), 1e-6);
        EXPECT_LT(gap(e->opposite.pvec, {1, 0, 0}), 1e-6);
        EXPECT_LT(gap(e->other.pvec, {1, 0, 0}), 1e-6);
        EXPECT_EQ(e->outside.surface, wall);
        EXPECT_EQ(e->other.surface, floor);
        EXPECT_NEAR(std::fabs(e->outside.u - e->opposite.u), 1.0, 1e-6) << "the two ends of the u range";
        EXPECT_EQ(e->branches->list_length, 0);
    }
}

TEST_F(SeamCrossings, BothHalvesPassingTheSeamFindItOnce)
{
    node* wall = arc_cylinder(true);
    // Forwards round through u = 1 onto the extension; backwards (on the
    // exchanged surfaces) round through u = 0 onto it on the other side.
    INTERSECTION_s* forward = marched(wall, angles_from(-0.35, 0.1, 8), 0.0, 1.0, false);
    INTERSECTION_s* backward = marched(wall, angles_from(0.35, -0.1, 8), 0.0, 0.0, true);
    const std::string raised = raised_by([&] {
        ISS3_collect_range_exits(exits, forward);
        ISS3_collect_range_exits(exits, backward);
    });
    ASSERT_EQ(raised, "");
    ASSERT_EQ(exits->list_length, 1);
    const ISS3_range_exit* e = exit(1);
    EXPECT_EQ(e->outside.surface, wall);
    EXPECT_LT(gap(e->outside.pvec, {1, 0, 0}), 1e-6);
}

// The stops gathered from crossings whose passages are known: a crossing
// counts when a march passed it outside the range and another passage
// confirms it, or when two passages ran inside; no two stops share a point.
TEST_F(SeamCrossings, StopsComeFromCrossingsPassedOutsideAndConfirmedOrPassedInsideTwice)
{
    struct passage {
        bool inside;
        double before_y;  // null: no hvec before
        double after_y;   // null: no hvec after
    };
    const double none = NULL_DOUBLE;
    const struct {
        const char* name;
        std::vector<passage> passages;
        std::vector<double> stops_y;
    } cases[] = {
        {"outside and inside: the outside passage's hvecs", {{false, -1e-6, 1e-6}, {true, 2e-6, -2e-6}}, {-1e-6, 1e-6}},
        {"two outside passages, shared points once", {{false, -1e-6, 1e-6}, {false, 1e-6, -1e-6}}, {-1e-6, 1e-6}},
        {"two inside passages", {{true, -1e-6, 1e-6}, {true, 2e-6, -2e-6}}, {-1e-6, 1e-6, 2e-6, -2e-6}},
        {"missing hvecs are left out", {{false, -1e-6, none}, {true, none, 3e-6}}, {-1e-6}},
        {"one outside passage alone", {{false, -1e-6, 1e-6}}, {}},
        {"one inside passage alone", {{true, -1e-6, 1e-6}}, {}},
    };
    auto hvec_at_y = [](double y) {
        if (y == NULL_DOUBLE) return GDS_bare_hvec(null_vector);
        hvec h = GDS_bare_hvec({1, y, 0});
        h.t = 7.0;
        return h;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ISS3_free_range_exits(exits);
        exits = ISS3_new_range_exits();
        auto* e = static_cast<ISS3_range_exit*>(DS_alloc(int(sizeof(ISS3_range_exit)), 2, nullptr));
        e->outside = at(floor, {1, 0, 0});
        e->branches = LIS_create(LIS_pointer_type, LIS_temporary);
        for (const passage& p : c.passages) {
            auto* b = static_cast<ISS3_exit_branch*>(DS_alloc(int(sizeof(ISS3_exit_branch)), 2, nullptr));
            *b = ISS3_exit_branch{hvec_at_y(p.before_y), hvec_at_y(p.after_y), p.inside ? (unsigned char)1 : (unsigned char)0};
            LIS_append_pointer(e->branches, b);
            ++(p.inside ? e->inside_count : e->outside_count);
        }
        LIS_append_pointer(exits, e);

        int count = -1;
        hvec* stops = nullptr;
        const bool gathered = ISS3_range_exit_stops(&count, &stops, nullptr, nullptr, exits, floor);
        EXPECT_EQ(gathered, !c.stops_y.empty());
        ASSERT_EQ(count, int(c.stops_y.size()));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(stops[i].pvec.y, c.stops_y[size_t(i)]) << "stop " << i;
            EXPECT_EQ(stops[i].t, NULL_DOUBLE) << "a stop carries no curve parameter";
        }
        if (stops != nullptr) DS_free(stops);
        else EXPECT_EQ(count, 0);
    }
}

TEST_F(SeamCrossings, APointOnASurfaceClosedWithoutPeriodGivesOnePieceEndingAtTheSeam)
{
    const struct {
        const char* name;
        node* wall;
    } cases[] = {
        {"a B-surface closed in u", arc_cylinder(true)},
        {"a closed B-curve swept along z", swept_closed_circle()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        results = ISS_segment{};
        isolated = terminator_points = nullptr;
        ASSERT_EQ(at_point(c.wall, floor, {-1, 0, 0}, problem_box), ISS_code_curves);
        ASSERT_EQ(pieces(results), 1);
        EXPECT_LT(gap(results.start->pvec, {1, 0, 0}), 1e-5);
        EXPECT_LT(gap(results.end->pvec, {1, 0, 0}), 1e-5);
        cvec on{};
        for (double a : {0.5, pi, 5.0}) {
            SCOPED_TRACE(a);
            EXPECT_TRUE(COI_pvec_curve(&on, on_circle(a), results.start->curve, 1e-6)) << "the piece runs all round";
        }
    }
}

}  // namespace
