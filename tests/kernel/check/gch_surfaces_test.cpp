// Surface checks: the fault each surface kind answers under the check trap
// through both entries and the answer of the same check as an assertion,
// for analytic surfaces, pipes, offset, silhouette, PE, swept and spun
// surfaces; the bound on chains of dependent geometry; and the surface
// point checks: svec parameters against their point, points on analytic
// surfaces by the coincidence test, silhouette surfaces passing untested,
// and the guards that keep the checks from re-entering. After every case the
// thread's check depth is 0 and every guard is clear.
#include "tests/kernel/check/check_fixture.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

// Holds one plane, z = 0, that the svec and point tests share. Because the plane lies at z = 0,
// the z a test writes into a point is that point's distance from the surface.
class SurfacePointChecks : public GeometryChecks {
protected:
    void SetUp() override
    {
        GeometryChecks::SetUp();
        // The normal is z and the x axis is x. A new temporary plane is made for every test, after
        // the base fixture has been set up.
        plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    }

    // The plane's point at (u, v).
    vector plane_point(double u, double v)
    {
        svec at{};
        // EXPECT is used because gtest's ASSERT macros cannot return from a function that has a
        // value to return. A failed evaluation is therefore recorded as a test failure, and the
        // caller still gets whatever `at` holds.
        EXPECT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, plane, false, false), 0);
        return at.pvec;
    }

    node* plane = nullptr;
};

// The cases pin down when parameters are used. With both set, they must evaluate to the point
// (126). With both null, the point itself must lie on the surface (108). One set and one null is a
// fault in itself. The tolerance is bracketed from both sides: 0.5e-8 passes and 2e-8 fails.
TEST_F(SurfacePointChecks, SvecsByParametersOrByPoint)
{
    node* torus =
        reinterpret_cast<node*>(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 2.0, 0.5, '+', DS_temporary, {1, 0, 0}));
    // The eye is a point at z = 10, not a direction. The last case puts an arbitrary point and a
    // half-set parameter pair on this surface and still expects 0, which would be 126 on the
    // plane.
    node* silhouette_surface = reinterpret_cast<node*>(GDS_create_silh_surf(torus, {false, {0, 0, 10}}, '+', DS_temporary));
    const vector at = plane_point(0.3, 0.4);
    struct svec_case {
        const char* name;
        // Filled in the order surface, point, u, v. NULL_DOUBLE marks a parameter that is not set.
        svec s;
        int fault;
    } cases[] = {
        {"parameters giving the point", {plane, at, 0.3, 0.4}, 0},
        {"u set and v null", {plane, at, 0.3, NULL_DOUBLE}, 126},
        {"u null and v set", {plane, at, NULL_DOUBLE, 0.4}, 126},
        {"parameters evaluating 2e-8 from the point", {plane, {at.x, at.y, 2e-8}, 0.3, 0.4}, 126},
        {"parameters evaluating 0.5e-8 from the point", {plane, {at.x, at.y, 0.5e-8}, 0.3, 0.4}, 0},
        {"no parameters, the point on the plane", {plane, at, NULL_DOUBLE, NULL_DOUBLE}, 0},
        {"no parameters, the point 2e-8 off the plane", {plane, {at.x, at.y, 2e-8}, NULL_DOUBLE, NULL_DOUBLE}, 108},
        {"on a silhouette surface, anywhere", {silhouette_surface, {7, 7, 7}, 0.3, NULL_DOUBLE}, 0},
    };
    for (const svec_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Under the trap the answer is the code of the first fault, or 0 when the check passes.
        const int fault = trapped([&] { return GCH_check_svec(&c.s); });
        // A failure that unwound has its own value, so it is not mistaken for a fault code. ASSERT
        // leaves the whole test here, and the remaining cases do not run.
        ASSERT_NE(fault, raised_failure) << "the check raised a failure";
        EXPECT_EQ(fault, c.fault);
        // The same check as an assertion answers only pass or fail, 1 or 0, so the fault code has
        // to come from the trapped run.
        EXPECT_EQ(asserted([&] { return GCH_check_svec(&c.s); }), c.fault == 0 ? 1 : 0);
    }
}

// The trap shows only the first fault, while the assertion carries on and reports the enclosing
// one as well. Here the parameter fault 126 comes first and the svec's own 125 follows.
TEST_F(SurfacePointChecks, FailedSvecReportsItsParametersThenTheSvec)
{
    const vector at = plane_point(0.3, 0.4);
    const svec off{plane, {at.x, at.y, 2e-8}, 0.3, 0.4};
    EXPECT_EQ(asserted([&] { return GCH_check_svec(&off); }), 0);
    std::vector<int> codes;
    // Only the entries raised through GCH__report are counted; reports from other routines would
    // upset the expected sequence.
    for (const seen_report& r : reports())
        if (r.routine == "GCH__report") codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<int>{126, 125}));
    // The message is matched as its format string, with the $f, $v and $p markers still in place,
    // so the wording must agree exactly.
    EXPECT_TRUE(was_reported("Parameters $f, $f do not correspond to pvec $v on surface $p"));
    EXPECT_EQ(trapped([&] { return GCH_check_svec(nullptr); }), 125) << "a missing svec";
}

TEST_F(SurfacePointChecks, PointOnAPlaneIsJudgedByCoincidenceNotParameters)
{
    // With the parameterisation's guards held, a parametric test would pass
    // untested; the plane's coincidence test still finds the point off it.
    const vector off{0.3, 0.4, 1e-6};
    EXPECT_EQ(trapped([&] {
                  // The guards must be named locals. An unnamed temporary would be destroyed at
                  // the end of its own statement, before the check runs. These last until the
                  // lambda returns, so the next block starts without them.
                  GCH_guard_scope evaluating(13);
                  GCH_guard_scope parameterising(4);
                  return GCH_check_pvec_on_surface(off, plane);
              }),
              108);
    // With the coincidence guard held, the test passes untested.
    EXPECT_EQ(trapped([&] {
                  GCH_guard_scope coinciding(12);
                  // This is the same point that gave 108 above, so the held guard alone accounts
                  // for the 0.
                  return GCH_check_pvec_on_surface(off, plane);
              }),
              0);
    // A guarded parameter check passes without evaluating.
    EXPECT_EQ(trapped([&] {
                  GCH_guard_scope evaluating(13);
                  // The point is 1e-6 from the plane's point at (0.3, 0.4), far beyond the 2e-8
                  // that already gives 126 in the svec table. An answer of 0 therefore shows that
                  // nothing was evaluated.
                  return GCH_check_svec_parms(plane, 0.3, 0.4, off);
              }),
              0);
}

TEST_F(SurfacePointChecks, SvecAndSurfaceNeedsTheSurfaceCheck)
{
    // Sound in both respects: the parameters give the point exactly, and the plane is valid. Any
    // fault would thus come from the checks and not from the data.
    const svec on{plane, plane_point(0.3, 0.4), 0.3, 0.4};
    const int fault = trapped([&] { return GCH_check_svec_and_surface(&on); });
    ASSERT_NE(fault, raised_failure) << "the surface checks raised a failure";
    EXPECT_EQ(fault, 0);
}

// ---------------------------------------------------------------------------
// Checks of whole surfaces
// ---------------------------------------------------------------------------

constexpr double pi = std::numbers::pi;

// Goes through void*, so pointers to the different node structs all convert without a cast at the
// call. The compiler cannot notice a pointer to something that is no node, and a null pointer
// stays null.
node* as_node(void* n) { return static_cast<node*>(n); }

// One row of a table for run_table. The surface is given as a function, so it is built when its
// row is reached and not while the table is being written out.
struct surface_case {
    const char* name;
    std::function<node*()> make;
    int fault;  // under the trap; the assertion answers whether it is 0
};

// Builders for small test surfaces, and the helpers that run a check both ways. The builders are
// static so that the captureless lambdas in the tables can call them.
class SurfaceChecks : public GeometryChecks {
protected:
    static node* plane(char sense = '+')
    {
        PLANE_s* p = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0});
        // The sense is written into the finished node because the create call takes none. This
        // also lets a case plant a sense that is not valid, such as 'x'.
        p->sense = sense;
        return as_node(p);
    }
    static node* unit_sphere() { return as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, null_vector, null_vector)); }
    static node* unit_circle(vector normal = {0, 0, 1}, vector x_axis = {1, 0, 0})
    {
        return as_node(GDS_create_circle({0, 0, 0}, normal, 1.0, DS_temporary, x_axis));
    }
    // The circle of radius 1 about `centre` in the plane y = 0, from the
    // top (t = 0) through +x (t = π/2) to the bottom (t = π).
    static node* upright_circle(vector centre = {0, 0, 0})
    {
        // With normal y and x axis z, the second axis is y × z = x, so the point at t is centre +
        // (sin t, 0, cos t). About the origin, t = 0 and t = π lie on the z axis, and the half
        // between them has x > 0.
        return as_node(GDS_create_circle(centre, {0, 1, 0}, 1.0, DS_temporary, {0, 0, 1}));
    }
    static node* offset_of(node* under, double offset, char sense = '+')
    {
        // The default sense '+' matches the default of plane(), which matters because an offset
        // whose sense differs from its underlying surface's is a fault.
        return as_node(GDS_create_offset_surf(under, offset, sense, DS_temporary));
    }
    // The profile spun about the z axis through the origin.
    static SPUN_SURF_s* spun(node* profile, double start_param, double end_param, vector x_axis = null_vector)
    {
        // Only the parameters of the two ends are passed. The end points `start` and `end` are
        // separate fields of the node, which the tests on ends change afterwards. NULL_DOUBLE for
        // both parameters means a profile without ends.
        return GDS_create_spun_surf(profile, {0, 0, 0}, {0, 0, 1}, start_param, end_param, x_axis, '+',
                                    DS_temporary);
    }

    // The fault of the basic and the full check (level 0), which must agree,
    // and the assertion's answer; cases through which a failure unwound are
    // listed, and the test fails after the others ran.
    void run_table(const std::vector<surface_case>& cases)
    {
        // Collects the names of cases that unwound, so that one of them does not stop the rest of
        // the table from running.
        std::string failed_cases;
        for (const surface_case& c : cases) {
            SCOPED_TRACE(c.name);
            // Built once and used for all three runs, so the runs are compared on the same node.
            node* surface = c.make();
            // Returns from run_table only: the rest of the table is skipped, but the calling test
            // body would go on.
            ASSERT_NE(surface, nullptr);
            const int basic = trapped([&] { return GCH__surface(surface); });
            const int full = trapped([&] {
                vector result = null_vector;
                return GCH_check_surface(&result, surface, 0);
            });
            const int answer = asserted([&] { return GCH__surface(surface); });
            // Tested before the comparisons, so an unwound failure is listed by name and not
            // reported as a wrong fault code.
            if (basic == raised_failure || full == raised_failure || answer == raised_failure) {
                failed_cases += std::string(" ") + c.name + ";";
                continue;
            }
            EXPECT_EQ(basic, c.fault);
            EXPECT_EQ(full, c.fault);
            EXPECT_EQ(answer, c.fault == 0 ? 1 : 0);
        }
        ASSERT_EQ(failed_cases, "") << "cases that raised a failure:" << failed_cases;
    }

    // The codes reported, in order, by the assertion of `check`.
    std::vector<int> asserted_codes(const std::function<bool()>& check)
    {
        // Drops earlier reports, so the returned codes belong to this check alone. Nothing is
        // cleared afterwards, so a test may still look for a message once this returns.
        reports().clear();
        // The check handed in must fail; one that passes makes the test fail here.
        EXPECT_EQ(asserted(check), 0);
        std::vector<int> codes;
        for (const seen_report& r : reports())
            if (r.routine == "GCH__report") codes.push_back(r.code);
        return codes;
    }
};

TEST_F(SurfaceChecks, AnalyticSurfaces)
{
    // Several rows sit on a limit. A cone may have radius 0, but -1e-9 already fails. A torus may
    // have a negative major radius as long as major + minor stays above 0: -0.5 + 0.6 = 0.1
    // passes, while -0.6 + 0.6 = 0 gives 3. The cone's two numbers after the radius are the sine
    // and cosine of its half angle, so 0.6 and 0.8 belong together (0.36 + 0.64 = 1).
    run_table({
        {"plane", [] { return plane(); }, 0},
        {"plane of sense 'x'", [] { return plane('x'); }, 13},
        {"cylinder", [] { return as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0})); }, 0},
        {"cylinder whose axis and x axis are parallel",
         [] { return as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {0, 0, 1})); }, 6},
        {"cone of radius 0 (reference point at the apex)",
         [] { return as_node(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 0.0, 0.6, 0.8, '+', DS_temporary, {1, 0, 0})); }, 0},
        {"cone of radius 1e-8",
         [] { return as_node(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1e-8, 0.6, 0.8, '+', DS_temporary, {1, 0, 0})); }, 0},
        {"cone of radius -1e-9",
         [] { return as_node(GDS_create_cone({0, 0, 0}, {0, 0, 1}, -1e-9, 0.6, 0.8, '+', DS_temporary, {1, 0, 0})); }, 14},
        {"cone of half angle 0",
         [] { return as_node(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1.0, 0.0, 1.0, '+', DS_temporary, {1, 0, 0})); }, 91},
        {"sphere", [] { return unit_sphere(); }, 0},
        {"sphere of radius 10,000",
         [] { return as_node(GDS_create_sphere({0, 0, 0}, 10000.0, '+', DS_temporary, null_vector, null_vector)); }, 14},
        {"torus of major -0.5 and minor 0.6",
         [] { return as_node(GDS_create_torus({0, 0, 0}, {0, 0, 1}, -0.5, 0.6, '+', DS_temporary, {1, 0, 0})); }, 0},
        {"torus of major -0.6 and minor 0.6",
         [] { return as_node(GDS_create_torus({0, 0, 0}, {0, 0, 1}, -0.6, 0.6, '+', DS_temporary, {1, 0, 0})); }, 3},
        {"torus of major 2 and minor 0",
         [] { return as_node(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 2.0, 0.0, '+', DS_temporary, {1, 0, 0})); }, 14},
    });
}

TEST_F(SurfaceChecks, ConeAndTorusArguments)
{
    // This entry takes the half angle itself in radians, where the cone's create call takes its
    // sine and cosine.
    EXPECT_EQ(trapped([] { return GCH_check_cone_args(0.0, pi / 4); }), 0);
    EXPECT_EQ(trapped([] { return GCH_check_cone_args(-1e-9, pi / 4); }), 14);
    EXPECT_EQ(trapped([] { return GCH_check_cone_args(1.0, pi / 2); }), 91) << "a cylinder is no cone";
    EXPECT_EQ(trapped([] { return GCH_check_torus_args(-0.5, 0.6); }), 0);
    EXPECT_EQ(trapped([] { return GCH_check_torus_args(-0.6, 0.6); }), 3);
    // The trapped run above stops at 3; the assertion goes on to report 113 for the arguments as a
    // whole.
    EXPECT_EQ(asserted_codes([] { return GCH_check_torus_args(-0.6, 0.6); }), (std::vector<int>{3, 113}));
    EXPECT_TRUE(was_reported("Invalid torus arguments"));
}

TEST_F(SurfaceChecks, PipesOffsetsSilhouettesAndPeSurfaces)
{
    // A fault in the geometry beneath comes through with its own code: the sphere of radius -1
    // gives 14 under an offset, just as a bad radius does on a sphere alone. For PE surfaces the
    // type letter must agree with the kind of data, 'I' with internal and 'E' with external, and a
    // mismatch either way gives 56.
    run_table({
        {"pipe about a line", [] { return as_node(GDS_create_pipe(as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary)), 0.5, '+', DS_temporary)); }, 0},
        {"pipe whose spine is a surface", [] { return as_node(GDS_create_pipe(plane(), 0.5, '+', DS_temporary)); }, 16},
        {"offset of a plane", [] { return offset_of(plane(), 1.0); }, 0},
        {"offset of sense '+' over a plane of sense '-'", [] { return offset_of(plane('-'), 1.0); }, 121},
        {"offset 0", [] { return offset_of(plane(), 0.0); }, 15},
        {"offset over a bad sphere",
         [] { return offset_of(as_node(GDS_create_sphere({0, 0, 0}, -1.0, '+', DS_temporary, null_vector, null_vector)), 1.0); }, 14},
        {"offset over a curve", [] { return offset_of(unit_circle(), 1.0); }, 16},
        {"silhouette surface from infinity",
         [] { return as_node(GDS_create_silh_surf(unit_sphere(), {true, {0, 0, 1}}, '+', DS_temporary)); }, 0},
        {"silhouette surface whose eye direction has length 2",
         [] { return as_node(GDS_create_silh_surf(unit_sphere(), {true, {0, 0, 2}}, '+', DS_temporary)); }, 4},
        {"silhouette surface from an eye point",
         [] { return as_node(GDS_create_silh_surf(unit_sphere(), {false, {0, 0, 2}}, '+', DS_temporary)); }, 0},
        {"internal PE surface without approximation",
         [] { return as_node(GDS_create_pe_surf(as_node(GDS_create_int_pe_data(1, 0, nullptr, 0, nullptr, DS_temporary)), 'I', nullptr, nullptr, 0, nullptr, '+', DS_temporary)); }, 0},
        {"PE surface of type 'X'",
         [] { return as_node(GDS_create_pe_surf(as_node(GDS_create_int_pe_data(1, 0, nullptr, 0, nullptr, DS_temporary)), 'X', nullptr, nullptr, 0, nullptr, '+', DS_temporary)); }, 55},
        {"internal PE surface with external data",
         [] { return as_node(GDS_create_pe_surf(as_node(GDS_create_ext_pe_data("key", 3, 0, 0, nullptr, 0, nullptr, DS_temporary)), 'I', nullptr, nullptr, 0, nullptr, '+', DS_temporary)); }, 56},
        {"external PE surface with internal data",
         [] { return as_node(GDS_create_pe_surf(as_node(GDS_create_int_pe_data(1, 0, nullptr, 0, nullptr, DS_temporary)), 'E', nullptr, nullptr, 0, nullptr, '+', DS_temporary)); }, 56},
        {"external PE surface without a key",
         [] {
             EXT_PE_DATA_s* data = GDS_create_ext_pe_data("key", 3, 0, 0, nullptr, 0, nullptr, DS_temporary);
             // The key is taken away after creation, so type and data still agree and the missing
             // key is the only thing wrong.
             data->key = nullptr;
             return as_node(GDS_create_pe_surf(as_node(data), 'E', nullptr, nullptr, 0, nullptr, '+', DS_temporary));
         }, 57},
    });
}

TEST_F(SurfaceChecks, FaultsComeInnermostFirst)
{
    // The plane is '-' and the offset '+'. Each is valid alone, so there is no inner fault to
    // report before 121.
    node* opposed = offset_of(plane('-'), 1.0);
    EXPECT_EQ(asserted_codes([&] { return GCH__surface(opposed); }), (std::vector<int>{121}))
        << "a sense unlike the underlying surface's is the offset's own fault only";
    // The distance 0 gives 15 first, and the offset's general fault 121 follows. Under the trap
    // the same surface answers 15.
    node* zero = offset_of(plane(), 0.0);
    EXPECT_EQ(asserted_codes([&] { return GCH__surface(zero); }), (std::vector<int>{15, 121}));
    // The plane is no curve, which gives 16, and the pipe then adds its own 116.
    node* pipe = as_node(GDS_create_pipe(plane(), 0.5, '+', DS_temporary));
    EXPECT_EQ(asserted_codes([&] { return GCH__surface(pipe); }), (std::vector<int>{16, 116}));
}

TEST_F(SurfaceChecks, ANodeThatIsNoSurfaceFailsTheEntry)
{
    node* line = as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    vector result = null_vector;
    // A curve, a null pointer and the basic entry all give the same code, and the level makes no
    // difference to it.
    EXPECT_EQ(trapped([&] { return GCH_check_surface(&result, line, 1); }), 16);
    EXPECT_EQ(trapped([&] { return GCH_check_surface(&result, nullptr, 0); }), 16);
    EXPECT_EQ(trapped([&] { return GCH__surface(line); }), 16);
}

TEST_F(SurfaceChecks, ChainsOfOffsetsAreBounded)
{
    // Each offset checks the one beneath; a chain deeper than the nesting
    // limit fails with the offset's fault, and so does a cycle.
    const auto chain = [&](int depth) {
        // `depth` counts the offsets only, not the plane at the bottom. Senses and distances are
        // valid throughout, so a fault can come only from the length of the chain.
        node* surface = plane();
        for (int i = 0; i < depth; ++i) surface = offset_of(surface, 1.0);
        return surface;
    };
    // The limit itself is still allowed; one more offset fails.
    EXPECT_EQ(trapped([&] { return GCH__surface(chain(CNS_offset_nesting_limit)); }), 0);
    EXPECT_EQ(trapped([&] { return GCH__surface(chain(CNS_offset_nesting_limit + 1)); }), 121);
    auto* cyclic = GDS_create_offset_surf(nullptr, 1.0, '+', DS_temporary);
    // The surface is created over nothing and then made its own underlying surface. No plane is
    // ever reached, so the check ends only because the nesting is bounded.
    cyclic->surface = as_node(cyclic);
    EXPECT_EQ(trapped([&] { return GCH__surface(as_node(cyclic)); }), 121);
    // The assertion does not stop at the first fault as the trap does, so its ending on a cycle is
    // tested separately.
    EXPECT_EQ(asserted([&] { return GCH__surface(as_node(cyclic)); }), 0);
}

TEST_F(SurfaceChecks, BSurfacesAndBlendsGoToTheirOwnChecks)
{
    // A B-surface reaches its own checks through both entries, and a sound
    // one passes them.
    const double vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const double knots[] = {0, 1};
    // Degree 1 with 2 vertices needs 2 + 1 + 1 = 4 knots, which is 0 and 1 taken twice each. The
    // same arrays serve both directions, and the surface is the flat unit square in z = 0.
    const int mults[] = {2, 2};
    node* b = as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false,
                                                   false, false, false, false, 3, '+', DS_temporary));
    vector result = null_vector;
    const int basic = trapped([&] { return GCH__surface(b); });
    // Level 1 is asked for because the self-intersection test belongs to the full check.
    const int full = trapped([&] { return GCH_check_surface(&result, b, 1); });
    EXPECT_EQ(basic, 0);
    ASSERT_NE(full, raised_failure) << "the B-surface self-intersection test raised a failure";
    EXPECT_EQ(full, 0);
}

// ---------------------------------------------------------------------------
// Swept surfaces
// ---------------------------------------------------------------------------

TEST_F(SurfaceChecks, SweptSurfaces)
{
    // The sweep must be a unit vector, so length 0.9 gives 4. A section of a kind that cannot be
    // swept gives the surface's own 114, while an allowed section that is itself bad gives its own
    // code, as the circle of radius 0 does with 14. A permanent surface may not rest on a
    // temporary section.
    run_table({
        {"circle swept along its normal", [] { return as_node(GDS_create_swept_surf(unit_circle(), {0, 0, 1}, '+', DS_temporary)); }, 0},
        {"section that is a silhouette",
         [] { return as_node(GDS_create_swept_surf(as_node(make<SILHOUETTE_s>(SILHOUETTE_nt)), {0, 0, 1}, '+', DS_temporary)); }, 114},
        {"sweep of length 0.9", [] { return as_node(GDS_create_swept_surf(unit_circle(), {0, 0, 0.9}, '+', DS_temporary)); }, 4},
        {"no section", [] { return as_node(GDS_create_swept_surf(nullptr, {0, 0, 1}, '+', DS_temporary)); }, 16},
        {"section of radius 0",
         [] { return as_node(GDS_create_swept_surf(as_node(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.0, DS_temporary, {1, 0, 0})), {0, 0, 1}, '+', DS_temporary)); }, 14},
        {"permanent surface over a temporary section",
         [] { return as_node(GDS_create_swept_surf(unit_circle(), {0, 0, 1}, '+', DS_permanent)); }, 114},
        // A missing section is no permanent node: the surface's own test
        // fails before the section is looked at.
        {"permanent surface with no section",
         [] { return as_node(GDS_create_swept_surf(nullptr, {0, 0, 1}, '+', DS_permanent)); }, 114},
    });
}

TEST_F(SurfaceChecks, SectionSweptWithinItsPlaneFailsOnlyWhenTested)
{
    // The circle lies in z = 0 and is swept along x, so the surface folds flat onto the circle's
    // own plane. Circle and direction are each valid, and only a test of the two together can find
    // the fault.
    node* swept = as_node(GDS_create_swept_surf(unit_circle(), {1, 0, 0}, '+', DS_temporary));
    vector result = null_vector;
    EXPECT_EQ(trapped([&] { return GCH_check_surface(&result, swept, 0); }), 0);
    EXPECT_TRUE(vector_is_null(result)) << "nothing is stored at level 0";
    for (const int level : {1, 2}) {
        SCOPED_TRACE(level);
        // Reset for each level, so level 2 cannot pass on the point that level 1 left behind.
        result = null_vector;
        const int fault = trapped([&] { return GCH_check_surface(&result, swept, level); });
        ASSERT_NE(fault, raised_failure) << "the projection raised a failure";
        EXPECT_EQ(fault, 114);
        // Must come before the next two tests, which mean something only if a point was stored.
        ASSERT_FALSE(vector_is_null(result));
        // The circle has radius 1 about the origin in z = 0, so a point of it has length 1 and z =
        // 0.
        EXPECT_NEAR(length(result), 1.0, 1e-12) << "a point of the circle";
        EXPECT_NEAR(result.z, 0.0, 1e-12);
    }
    EXPECT_EQ(trapped([&] { return GCH__surface(swept); }), 0) << "the basic check does not project";

    // The counterpart: swept along its normal, the same circle passes at level 1, so the
    // projection does not reject sound sweeps.
    node* upright = as_node(GDS_create_swept_surf(unit_circle(), {0, 0, 1}, '+', DS_temporary));
    EXPECT_EQ(trapped([&] { return GCH_check_surface(&result, upright, 1); }), 0);
}

// ---------------------------------------------------------------------------
// Spun surfaces
// ---------------------------------------------------------------------------

TEST_F(SurfaceChecks, SpunSurfaces)
{
    // Ends that are set must lie on the axis, and the piece between them must not touch it. About
    // the origin, t = 0 and t = π give (0, 0, 1) and (0, 0, -1), so the semicircle passes, but up
    // to 1.5π the pole at t = π falls inside the piece. About (3, 0, 0) the circle keeps x between
    // 2 and 4: it passes without ends, and fails with them because they lie at x = 3. An x axis
    // must be square to the axis and point to the profile's side, here +x.
    run_table({
        {"semicircle from pole to pole with both ends set", [] { return as_node(spun(upright_circle(), 0.0, pi)); }, 0},
        {"circle off the axis with both parameters null",
         [] { return as_node(spun(upright_circle({3, 0, 0}), NULL_DOUBLE, NULL_DOUBLE)); }, 0},
        {"circle off the axis with its ends set", [] { return as_node(spun(upright_circle({3, 0, 0}), 0.0, pi)); }, 115},
        {"profile crossing the axis inside its piece", [] { return as_node(spun(upright_circle(), 0.0, 1.5 * pi)); }, 115},
        {"whole circle through both poles", [] { return as_node(spun(upright_circle(), NULL_DOUBLE, NULL_DOUBLE)); }, 115},
        {"x axis parallel to the axis", [] { return as_node(spun(upright_circle(), 0.0, pi, {0, 0, 1})); }, 6},
        {"x axis perpendicular to the axis", [] { return as_node(spun(upright_circle(), 0.0, pi, {1, 0, 0})); }, 0},
        {"x axis across the axis from the profile",
         [] { return as_node(spun(upright_circle(), 0.0, pi, {-1, 0, 0})); }, 115},
        {"x axis square to the profile's plane", [] { return as_node(spun(upright_circle(), 0.0, pi, {0, 1, 0})); }, 115},
        {"permanent surface with no profile",
         [] {
             // Calls the create function directly because spun() makes temporary surfaces only.
             return as_node(GDS_create_spun_surf(nullptr, {0, 0, 0}, {0, 0, 1}, NULL_DOUBLE, NULL_DOUBLE, null_vector,
                                                 '+', DS_permanent));
         }, 115},
        {"temporary surface with no profile", [] { return as_node(spun(nullptr, NULL_DOUBLE, NULL_DOUBLE)); }, 16},
        {"profile that is an intersection curve",
         [] { return as_node(spun(as_node(make<INTERSECTION_s>(INTERSECTION_nt)), NULL_DOUBLE, NULL_DOUBLE)); }, 115},
        {"profile of radius 0",
         [] {
             SPUN_SURF_s* s = spun(upright_circle({3, 0, 0}), NULL_DOUBLE, NULL_DOUBLE);
             // Spoilt through the finished surface, so the surface was built from a sound circle.
             // The circle's own fault 14 comes out, not the surface's 115.
             reinterpret_cast<CIRCLE_s*>(s->profile)->radius = 0.0;
             return as_node(s);
         }, 14},
    });
}

TEST_F(SurfaceChecks, SpunEndsAndTheirMessages)
{
    // Each row breaks one thing on an otherwise sound semicircle surface and names the message
    // that must follow.
    struct end_case {
        const char* name;
        std::function<void(SPUN_SURF_s*)> spoil;
        const char* message;
    } cases[] = {
        {"start set with start_param null",
         [](SPUN_SURF_s* s) { s->start_param = NULL_DOUBLE; }, "Only one of start and start_param is set."},
        {"end_param set with end null",
         [](SPUN_SURF_s* s) { s->end = null_vector; }, "Only one of end and end_param is set."},
        {"start 2e-8 from the profile's point at start_param 0.5",
         [](SPUN_SURF_s* s) {
             // Evaluates the profile at 0.5, then stores that parameter with a point 2e-8 away
             // from it. Both fields stay set, so the one-is-missing message does not apply and the
             // distance decides.
             cvec at{};
             QCU_cvec_at_parm(&at, nullptr, 0, 0.5, s->profile);
             s->start_param = 0.5;
             s->start = at.pvec + vector{2e-8, 0, 0};
         },
         "start and start_param are inconsistent."},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new surface for each row, since spoil changes the node in place.
        SPUN_SURF_s* s = spun(upright_circle(), 0.0, pi);
        c.spoil(s);
        // The whole-surface check must meet the fault too; the message is then looked for from the
        // ends check alone.
        EXPECT_EQ(trapped([&] { return GCH__spun_surf(as_node(s)); }), 115);
        // Clears what the trapped run may have reported, so the message must come from
        // GCH__spun_ends.
        reports().clear();
        EXPECT_EQ(asserted([&] { return GCH__spun_ends(as_node(s)); }), 0);
        EXPECT_TRUE(was_reported(c.message));
    }

    // Both ends are tested: a spoilt start does not hide a spoilt end.
    SPUN_SURF_s* both = spun(upright_circle(), 0.0, pi);
    // The start point remains without its parameter, and below the end parameter remains without
    // its point. That makes two separate mismatches, and 115 is expected once for each.
    both->start_param = NULL_DOUBLE;
    both->end = null_vector;
    EXPECT_EQ(asserted_codes([&] { return GCH__spun_ends(as_node(both)); }), (std::vector<int>{115, 115}));

    // Just within `RES_linear` of the profile's point is consistent.
    SPUN_SURF_s* near = spun(upright_circle(), 0.0, pi);
    // A quarter of the 2e-8 used in the table above; together the two values bracket the
    // tolerance.
    near->start = near->start + vector{0.5e-8, 0, 0};
    EXPECT_EQ(trapped([&] { return GCH__spun_ends(as_node(near)); }), 0);
}

TEST_F(SurfaceChecks, ProfileCuttingTheAxisIsNamed)
{
    // The profile passes the lower pole at t = π, inside the range 0 to 1.5π. The table of spun
    // surfaces tests the code of this case, and here the message is tested.
    SPUN_SURF_s* s = spun(upright_circle(), 0.0, 1.5 * pi);
    reports().clear();
    EXPECT_EQ(asserted([&] { return GCH__spun_surf(as_node(s)); }), 0);
    EXPECT_TRUE(was_reported("Profile cuts axis badly on spun surface: $node"));
}

}  // namespace
