// Spun and swept surfaces against planes, quadrics, tori and extrusions:
// the configurations that reduce to plane curves (circles about a spin
// axis, profiles in a plane through it, lines along a sweep, the section
// across it), the quick proofs that a sphere or torus lies clear, and the
// cone touching a swept surface along a generator. Every result curve is
// checked on both surfaces.
#include "tests/kernel/intersect/iss_special_fixture.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

class IssSpunSwept : public SpecialPairs {
protected:
    // S: the circle of radius 1 about (3, 0, 0) in the xz-plane, turned
    // about the z axis.
    static node* ring()
    {
        node* profile = n(GDS_create_circle({3, 0, 0}, y_dir, 1.0, DS_temporary, x_dir));
        return n(GDS_create_spun_surf(profile, origin, z_dir, NULL_DOUBLE, NULL_DOUBLE, x_dir, '+', DS_temporary));
    }
    // The unit circle about the origin in z = 0 swept along z.
    static node* tube(char section_sense = '+', vector centre = origin)
    {
        node* section = n(GDS_create_circle(centre, z_dir, 1.0, DS_temporary, x_dir));
        ISS__sense(section) = section_sense;
        return n(GDS_create_swept_surf(section, z_dir, '+', DS_temporary));
    }
    // The distance from the ring S by its equation.
    static double distance_to_ring(vector p) { return std::fabs(std::hypot(std::hypot(p.x, p.y) - 3.0, p.z) - 1.0); }
    static double distance_to_tube(vector p) { return std::fabs(std::hypot(p.x, p.y) - 1.0); }

    using handler = int (*)(ISS_lists*, ISS_stack*, node*, node*, box, int);
    int run(handler h, node* a, node* b)
    {
        start(a, b);
        int code = -1;
        const std::string raised = raised_by([&] { code = h(&lists, &stack, a, b, null_box, DS_temporary); });
        EXPECT_EQ(raised, "");
        return code;
    }
};

TEST_F(IssSpunSwept, SurfacesOfRevolutionAboutTheSpinAxis)
{
    const struct {
        const char* name;
        handler h;
        node* surface;
        int code;
        std::vector<double> heights;  // of the circles, in order of z
        std::vector<double> radii;
    } cases[] = {
        {"a coaxial cylinder of radius 3", ISS__cylinder_spun, cylinder(origin, z_dir, 3.0), ISS_code_curves,
         {-1, 1}, {3, 3}},
        {"a sphere of radius 3 centred on the axis", ISS__sphere_spun, sphere(origin, 3.0), ISS_code_curves,
         {-1.0 / 6.0 * std::sqrt(35.0), 1.0 / 6.0 * std::sqrt(35.0)}, {17.0 / 6.0, 17.0 / 6.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* s = ring();
        EXPECT_EQ(run(c.h, c.surface, s), c.code);
        EXPECT_TRUE(general_calls().empty());
        std::vector<node*> found = curves();
        ASSERT_EQ(found.size(), c.heights.size());
        std::sort(found.begin(), found.end(), [](node* p, node* q) { return centre_of(p).z < centre_of(q).z; });
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(centre_of(found[i]).z, c.heights[i], 1e-9);
            EXPECT_NEAR(radius_of(found[i]), c.radii[i], 1e-9);
            for (const vector& p : samples(found[i])) {
                EXPECT_LE(distance_to_ring(p), 1e-9);
                EXPECT_LE(distance_to(c.surface, p), 1e-9);
            }
        }
    }
}

TEST_F(IssSpunSwept, SpheresClearOfOrTouchingASpunSurface)
{
    const struct {
        const char* name;
        vector centre;
        int code;
        int points;
    } cases[] = {
        {"a unit sphere centred (8, 0, 0)", {8, 0, 0}, ISS_code_none, 0},
        {"a unit sphere 1.5 from the ring", {5.5, 0, 0}, ISS_code_none, 0},
        {"a unit sphere 1 + 5e-9 from the ring", {5 + 5e-9, 0, 0}, ISS_code_points, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(ISS__sphere_spun, sphere(c.centre, 1.0), ring()), c.code);
        EXPECT_TRUE(general_calls().empty());
        EXPECT_EQ(lists.result_curves, nullptr);
        ASSERT_EQ(count(lists.isolated_points), c.points);
        if (c.points > 0) {
            EXPECT_TRUE(near(lists.isolated_points->svec_1->pvec, {4, 0, 0}, 1e-7));
        }
    }
}

TEST_F(IssSpunSwept, PlanesThroughAndAcrossTheSpinAxis)
{
    {
        SCOPED_TRACE("the plane y = 0 holds two profiles");
        node* p = plane(origin, y_dir);
        EXPECT_EQ(run(ISS__plane_spun, p, ring()), ISS_code_curves);
        ASSERT_EQ(curves().size(), 2u);
        std::vector<double> centres_x;
        for (node* c : curves()) {
            ASSERT_EQ(DS_node_type(c), CIRCLE_nt);
            EXPECT_NEAR(radius_of(c), 1.0, 1e-9);
            centres_x.push_back(centre_of(c).x);
            for (const vector& q : samples(c)) {
                EXPECT_LE(distance_to_ring(q), 1e-9);
                EXPECT_LE(distance_to(p, q), 1e-9);
            }
        }
        std::sort(centres_x.begin(), centres_x.end());
        EXPECT_NEAR(centres_x[0], -3.0, 1e-9);
        EXPECT_NEAR(centres_x[1], 3.0, 1e-9);
    }
    {
        SCOPED_TRACE("the plane z = 1 touches along one circle of radius 3");
        node* p = plane({0, 0, 1}, z_dir);
        EXPECT_EQ(run(ISS__plane_spun, p, ring()), ISS_code_curves);
        ASSERT_EQ(curves().size(), 1u);
        EXPECT_NEAR(radius_of(curves()[0]), 3.0, 1e-9);
        EXPECT_TRUE(near(centre_of(curves()[0]), {0, 0, 1}));
        ASSERT_NE(extra_of(curves()[0]), nullptr);
        EXPECT_EQ(extra_of(curves()[0])->kind, 1);
    }
}

// A plane through the axis of a spun surface whose profile starts on the
// axis: the pole goes to the terminator points with the spun surface's own
// svec there (its parameters kept), side code 2.
TEST_F(IssSpunSwept, PlaneThroughTheSpinAxisKeepsThePoleSvec)
{
    // The unit circle about (1, 0, 0) in the xz-plane meets the axis at
    // the origin, at its parameter pi, running along the axis there.
    node* profile = n(GDS_create_circle({1, 0, 0}, y_dir, 1.0, DS_temporary, x_dir));
    node* pointed =
        n(GDS_create_spun_surf(profile, origin, z_dir, std::numbers::pi, NULL_DOUBLE, x_dir, '+', DS_temporary));
    node* p = plane(origin, y_dir);
    EXPECT_EQ(run(ISS__plane_spun, p, pointed), ISS_code_curves);
    ASSERT_EQ(count(lists.terminator_points), 1);
    const ISS_svec_pair* pole = lists.terminator_points;
    EXPECT_EQ(pole->side, 2);
    EXPECT_EQ(pole->svec_1->surface, p);
    EXPECT_EQ(pole->svec_2->surface, pointed);
    EXPECT_TRUE(near(pole->svec_2->pvec, origin, 1e-9));
    EXPECT_NEAR(pole->svec_2->u, std::numbers::pi, 1e-12) << "the pole's own profile parameter";
}

// A profile that leaves the axis and comes back to it at the same point
// (the circle above from pi to 3 pi): the pole is listed once, but each
// profile is bounded at both of its poles.
TEST_F(IssSpunSwept, APoleListedOnceStillBoundsEveryProfileAtBothEnds)
{
    node* profile = n(GDS_create_circle({1, 0, 0}, y_dir, 1.0, DS_temporary, x_dir));
    node* looped = n(GDS_create_spun_surf(profile, origin, z_dir, std::numbers::pi, 3 * std::numbers::pi, x_dir, '+',
                                          DS_temporary));
    EXPECT_EQ(run(ISS__surface_spun, plane(origin, y_dir), looped), ISS_code_curves);
    EXPECT_EQ(count(lists.terminator_points), 1) << "one pole pair";
    ASSERT_EQ(curves().size(), 2u);
    for (node* c : curves()) {
        const ISS_extra* e = extra_of(c);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, 0);
        ASSERT_EQ(e->count, 2) << "a bound at each pole";
        for (int i = 0; i < e->count; ++i) EXPECT_TRUE(near(e->items[i]->pvec, origin, 1e-9));
    }
}

// The arguments of each "bad U-range" report: the range must reach the
// report as the interval it prints, not as some other number.
struct bad_range_report {
    const void* surface;
    bool range_is_interval;
    interval range;
};
std::vector<bad_range_report>& bad_range_reports()
{
    static std::vector<bad_range_report> list;
    return list;
}
int record_bad_range(int, int, const char*, const char*, const char*, const char* format, UTL_args args)
{
    if (std::string(format) != "$=node: bad U-range $i" || args.size() != 2) return 1;
    bad_range_report r{args[0].pointer, false, {0.0, 0.0}};
    if (args[1].kind == UTL_arg::type::record && args[1].size == static_cast<int>(sizeof(interval))) {
        r.range_is_interval = true;
        std::memcpy(&r.range, args[1].pointer, sizeof(interval));
    }
    bad_range_reports().push_back(r);
    return 1;
}

TEST_F(IssSpunSwept, PlaneThroughTheAxisOfAnEndlessProfileReportsItsRange)
{
    // The line x = 2 along z turned about the z axis: a profile without
    // ends gives no valid u range, so no profile pair can be made.
    node* profile = n(GDS_create_line({2, 0, 0}, z_dir, DS_temporary));
    node* endless =
        n(GDS_create_spun_surf(profile, origin, z_dir, NULL_DOUBLE, NULL_DOUBLE, x_dir, '+', DS_temporary));
    bad_range_reports().clear();
    ERR_set_report_filter(&record_bad_range);
    const int code = run(ISS__plane_spun, plane(origin, y_dir), endless);
    ERR_set_report_filter(nullptr);
    EXPECT_EQ(code, ISS_code_failure);
    ASSERT_EQ(bad_range_reports().size(), 1u);
    EXPECT_EQ(bad_range_reports()[0].surface, static_cast<const void*>(endless));
    EXPECT_TRUE(bad_range_reports()[0].range_is_interval) << "the u range goes to $i as an interval, by value";
    EXPECT_EQ(bad_range_reports()[0].range.low, NULL_DOUBLE);
}

TEST_F(IssSpunSwept, PlaneAcrossTheAxisOfAnEndlessProfileLooksInTheSizeBox)
{
    // The line x = 2 along z turned about the z axis has no box of its own:
    // its crossings with a plane across the axis are sought in the size box
    // (half the modelling size each way).
    const struct {
        const char* name;
        double height;
        int code;
        std::size_t circles;
    } cases[] = {
        {"a plane at z = 100 cuts one circle of radius 2", 100.0, ISS_code_curves, 1},
        {"a plane at z = 700, beyond the size box, cuts nothing", 700.0, ISS_code_none, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* profile = n(GDS_create_line({2, 0, 0}, z_dir, DS_temporary));
        node* endless =
            n(GDS_create_spun_surf(profile, origin, z_dir, NULL_DOUBLE, NULL_DOUBLE, x_dir, '+', DS_temporary));
        EXPECT_EQ(run(ISS__plane_spun, plane({0, 0, c.height}, z_dir), endless), c.code);
        EXPECT_TRUE(general_calls().empty());
        ASSERT_EQ(curves().size(), c.circles);
        if (c.circles > 0) {
            EXPECT_NEAR(radius_of(curves()[0]), 2.0, 1e-9);
            EXPECT_TRUE(near(centre_of(curves()[0]), {0, 0, c.height}));
        }
    }
}

TEST_F(IssSpunSwept, ASweptSurfaceMisroutedToTheSpunEntryFails)
{
    report_capture reports;
    // Off the spin axis, so that no closed form takes the pair first.
    EXPECT_EQ(run(ISS__surface_spun, tube('+', {10, 0, 0}), ring()), ISS_code_failure);
    EXPECT_EQ(count_of(reports, "SHOULD HAVE CALLED DIFFERENT FN"), 1);
    EXPECT_TRUE(general_calls().empty());
}

TEST_F(IssSpunSwept, LinesAlongTheSweep)
{
    node* offset_cylinder = n(GDS_create_offset_surf(cylinder({3, 0, 0}, z_dir, 2.0), 0.5, '+', DS_temporary));
    const struct {
        const char* name;
        handler h;
        node* surface;
        std::vector<vector> through;
    } cases[] = {
        {"an offset (0.5) of the cylinder of radius 2 about (3, 0, t)", ISS__surface_swept, offset_cylinder,
         {{0.625, 0.7806247497997998, 0}, {0.625, -0.7806247497997998, 0}}},
        {"a cylinder along the sweep", ISS__cylinder_swept, cylinder({1.5, 0, 0}, z_dir, 1.0),
         {{0.75, 0.6614378277661477, 0}, {0.75, -0.6614378277661477, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.h, c.surface, tube()), ISS_code_curves);
        EXPECT_TRUE(general_calls().empty());
        ASSERT_EQ(curves().size(), c.through.size());
        for (node* l : curves()) {
            ASSERT_EQ(DS_node_type(l), LINE_nt);
            EXPECT_NEAR(std::fabs(direction_of(l).z), 1.0, 1e-12);
            const vector root = root_of(l);
            bool listed = false;
            for (const vector& p : c.through) listed = listed || near({root.x, root.y, 0}, p, 1e-7);
            EXPECT_TRUE(listed) << "line through (" << root.x << ", " << root.y << ")";
            for (const vector& q : samples(l)) EXPECT_LE(distance_to_tube(q), 1e-9);
        }
    }
}

TEST_F(IssSpunSwept, PlaneAcrossTheSweepGivesTheSection)
{
    const struct {
        const char* name;
        vector normal;
        char section_sense;
        bool flipped;
        int warnings;
    } cases[] = {
        {"normal along the sweep", z_dir, '+', false, 0},
        {"normal against the sweep", -z_dir, '+', true, 0},
        {"a section of sense '-' warns and is flipped", z_dir, '-', true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        report_capture reports;
        node* p = plane({0, 0, 2}, c.normal);
        EXPECT_EQ(run(ISS__plane_swept, p, tube(c.section_sense)), ISS_code_curves);
        ASSERT_EQ(curves().size(), 1u);
        node* section = curves()[0];
        ASSERT_EQ(DS_node_type(section), CIRCLE_nt);
        EXPECT_TRUE(near(centre_of(section), {0, 0, 2}));
        EXPECT_NEAR(radius_of(section), 1.0, 1e-12);
        if (c.warnings == 0) {
            EXPECT_EQ(ISS__sense(section) == '-', c.flipped);
        }
        EXPECT_EQ(count_of(reports, "Section curve expected to be positive; force it to be so"), c.warnings);
    }
}

// A plane along the sweep cuts lines along it through the crossings of its
// trace with the section, wherever the plane's root point lies.
TEST_F(IssSpunSwept, PlaneAlongTheSweepGivesLines)
{
    const struct {
        const char* name;
        vector root;
        vector normal;
        std::vector<vector> through;
        bool touching;
    } cases[] = {
        {"a plane cutting the tube, rooted above the section", {0.5, 0, 5}, x_dir,
         {{0.5, std::sqrt(0.75), 0}, {0.5, -std::sqrt(0.75), 0}}, false},
        {"a plane touching the tube, rooted off to the side", {3, -1, -4}, y_dir, {{0, -1, 0}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* p = plane(c.root, c.normal);
        node* swept = tube();
        EXPECT_EQ(run(ISS__plane_swept, p, swept), ISS_code_curves);
        EXPECT_TRUE(general_calls().empty());
        ASSERT_EQ(curves().size(), c.through.size());
        for (node* l : curves()) {
            ASSERT_EQ(DS_node_type(l), LINE_nt);
            EXPECT_NEAR(std::fabs(direction_of(l).z), 1.0, 1e-12);
            const vector root = root_of(l);
            bool listed = false;
            for (const vector& q : c.through) listed = listed || near({root.x, root.y, 0}, q, 1e-7);
            EXPECT_TRUE(listed) << "line through (" << root.x << ", " << root.y << ")";
            EXPECT_EQ(extra_of(l) != nullptr && extra_of(l)->kind == 1, c.touching);
            for (const vector& q : samples(l)) {
                EXPECT_LE(distance_to_tube(q), 1e-9);
                EXPECT_LE(distance_to(p, q), 1e-9);
            }
        }
    }
}

TEST_F(IssSpunSwept, SpheresAndToriClearOfASweptSurface)
{
    const struct {
        const char* name;
        handler h;
        node* surface;
    } cases[] = {
        {"a torus of major radius -2 and minor 1 at 3.5", ISS__torus_swept, torus({4.5, 0, 0}, z_dir, -2.0, 1.0)},
        {"a unit sphere at 1.5", ISS__sphere_swept, sphere({2.5, 0, 0}, 1.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.h, c.surface, tube()), ISS_code_none);
        EXPECT_TRUE(nothing_stored());
        EXPECT_TRUE(general_calls().empty());
    }
}

TEST_F(IssSpunSwept, ConeTouchingASweptPlaneAlongAGenerator)
{
    // The 30-degree cone with its apex at the origin, and the plane through
    // its generator in the xz-plane made as a line swept along it.
    const double half = std::numbers::pi / 6.0;
    node* c = cone({0, 0, 1}, z_dir, std::tan(half), half);
    const vector along{std::sin(half), 0, std::cos(half)};
    node* section = n(GDS_create_line(along, y_dir, DS_temporary));
    node* swept = n(GDS_create_swept_surf(section, along, '+', DS_temporary));
    int code = -1;
    start(c, swept);
    RUN_FAILING_ON_RAISE([&] { code = ISS__cone_swept(&lists, &stack, c, swept, null_box, DS_temporary); },
                   "ISS__process_sings");
    EXPECT_EQ(code, general_answer);
    ASSERT_EQ(general_calls().size(), 1u);
    ASSERT_EQ(curves().size(), 1u);
    node* l = curves()[0];
    ASSERT_EQ(DS_node_type(l), LINE_nt);
    EXPECT_NEAR(std::fabs(dot(direction_of(l), along)), 1.0, 1e-12);
    ASSERT_NE(extra_of(l), nullptr);
    EXPECT_EQ(extra_of(l)->kind, 1);
    ASSERT_EQ(count(lists.terminator_points), 1) << "the apex";
    EXPECT_EQ(lists.terminator_points->side, 1);
    for (const vector& q : samples(l)) EXPECT_LE(distance_to(c, q), 1e-9);
}

}  // namespace

namespace {

// A general method that finds one point where the surfaces it is given
// meet, listed in the order it was given them.
int general_finding_a_point(ISS_lists* lists, ISS_stack* stack, node* s1, node* s2, box, ISS_given_data*, int)
{
    svec* on_1 = QCU_new_svec(s1, {1, 0, 0}, NULL_DOUBLE, NULL_DOUBLE);
    svec* on_2 = QCU_new_svec(s2, {1, 0, 0}, NULL_DOUBLE, NULL_DOUBLE);
    int side = 1;
    lists->isolated_points = ISS_make_svec_pair_list(stack, 1, &on_1, &on_2, &side);
    return ISS_code_points;
}

TEST_F(IssSpunSwept, SweptAndSpunPairsComeBackInTheCallersOrder)
{
    ISS_set_handlers_general(&general_finding_a_point);
    node* swept = tube();
    node* spun = ring();
    for (const bool swept_first : {true, false}) {
        SCOPED_TRACE(swept_first ? "swept first" : "spun first");
        node* first = swept_first ? swept : spun;
        node* second = swept_first ? spun : swept;
        start(first, second);
        int code = -1;
        RUN_FAILING_ON_RAISE(
            [&] { code = ISS__seek_intersections(&lists, &stack, first, second, null_box, DS_temporary, nullptr); },
            "ISS__process_sings");
        EXPECT_EQ(code, ISS_code_points);
        ASSERT_EQ(count(lists.isolated_points), 1);
        EXPECT_EQ(lists.isolated_points->svec_1->surface, first);
        EXPECT_EQ(lists.isolated_points->svec_2->surface, second);
        EXPECT_EQ(lists.isolated_points->side, swept_first ? 1 : 2) << "the side code follows its surface";
    }
}

}  // namespace
