// Curve checks: the fault each curve kind answers under the check trap and
// the answer of the same check as an assertion, for conics, offset, PE and
// trimmed curves; the B-curve continuity test; silhouettes on a torus; and
// intersection curves with their limits and charts. After every case the
// thread's check depth is 0 and every guard is clear.
#include "tests/kernel/check/check_fixture.h"
#include "tests/kernel/forced_failure.h"

#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

// Builds small curves whose faults are known in advance and compares the code that the checks
// answer for them. Most cases are rows of a table that run_table sends through the full check, the
// basic check and the assertion, so one row covers the three ways of asking. Rows usually start
// from a curve that passes and change one thing, which ties the expected code to that change. The
// remaining tests look at what a code cannot show: the reports made, the text printed for an hvec,
// the guards after a failure, and whether the curve was altered. LineIntersection adds a charted
// straight line that its cases damage in place.
constexpr double pi = std::numbers::pi;

node* as_node(void* n) { return static_cast<node*>(n); }

struct curve_case {
    const char* name;
    // A function and not a node, so the curve is built when its row runs and no row sees another's
    // changes.
    std::function<node*()> make;
    int fault;  // under the trap; the assertion answers whether it is 0
};

class CurveChecks : public GeometryChecks {
protected:
    node* unit_circle() { return as_node(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0})); }
    // A unit circle whose x axis leans out of its plane by `tilt` radians.
    node* tilted_circle(double tilt)
    {
        CIRCLE_s* c = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0});
        // The axis is leaned after creation and keeps unit length. Its dot product with the normal
        // is sin(tilt), about 1e-5 for the tilt used here, so perpendicularity is the one property
        // that is broken.
        c->x_axis = {std::cos(tilt), 0, std::sin(tilt)};
        return as_node(c);
    }
    // The permanence is a parameter so that a case can mix permanent and temporary nodes in one
    // curve.
    node* line_along_x(int perm = DS_temporary) { return as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, perm)); }
    node* plane_z0(int perm = DS_temporary)
    {
        return as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, perm, {1, 0, 0}));
    }
    node* torus()
    {
        // Major radius 2 and minor radius 0.5 put (2.5, 0, 0) on the outer equator, the point the
        // limits below use. The spine is the circle of radius 2 in z = 0.
        return as_node(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 2.0, 0.5, '+', DS_temporary, {1, 0, 0}));
    }

    // The fault of the full and the basic check (which must agree) and the
    // assertion's answers; `raised_failure` when a failure unwound through
    // a case.
    void run_table(const std::vector<curve_case>& cases)
    {
        for (const curve_case& c : cases) {
            SCOPED_TRACE(c.name);
            // Built outside the trap, so a failure while making the curve is not taken for an
            // answer of the check. The same node then goes through all three calls, which
            // therefore rely on a check leaving its curve unchanged.
            node* curve = c.make();
            const int full = trapped([&] {
                vector result = null_vector;
                return GCH_check_curve(&result, curve, 0);
            });
            const int basic = trapped([&] { return GCH__curve(curve); });
            const int answer = asserted([&] { return GCH__curve(curve); });
            // raised_failure is a marker and not a fault code. Such a row is recorded as failed
            // and skipped, and the rows after it still run.
            if (full == raised_failure || basic == raised_failure || answer == raised_failure) {
                ADD_FAILURE() << "the check raised a failure";
                continue;
            }
            EXPECT_EQ(full, c.fault);
            EXPECT_EQ(basic, c.fault);
            // The assertion does not tell which fault it met. It answers 1 for a sound curve and 0
            // for any fault.
            EXPECT_EQ(answer, c.fault == 0 ? 1 : 0);
        }
    }

    node* trimmed_unit_circle(double t1, double t2)
    {
        // The end points are passed as null, so the parameters alone say where the curve starts
        // and ends.
        return as_node(GDS_create_trimmed_curve(unit_circle(), null_vector, null_vector, t1, t2, DS_temporary));
    }

    node* silhouette_on(node* surface, char start_type, const hvec* start, char end_type, const hvec* end)
    {
        // The false flag makes the vector an eye point at z = 10 and not a direction from
        // infinity, so it need not have unit length.
        return as_node(GDS_create_silhouette(surface, {false, {0, 0, 10}}, '+', start_type, start, end_type, end,
                                             DS_temporary));
    }
};

// An hvec at a point with no parameters, tangent or curve parameter.
hvec bare_hvec(vector point)
{
    hvec h{};
    h.pvec = point;
    // Zero is a valid parameter, so clearing the struct is not enough: unset fields must hold the
    // null value or the checks would read them as given.
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = null_vector;
    h.t = NULL_DOUBLE;
    return h;
}

TEST_F(CurveChecks, ConicsOffsetPeAndTrimmedCurves)
{
    const double tilt = 1e-5;
    run_table({
        {"circle with normal and x axis 1e-5 rad off perpendicular", [&] { return tilted_circle(tilt); }, 6},
        {"ellipse with minor radius equal to major",
         [&] { return as_node(GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 2.0, {1, 0, 0}, 2.0, DS_temporary)); }, 0},
        {"ellipse with minor radius above major by a relative 1e-12",
         [&] {
             // The minor radius is 2.000000000002, longer than the major by 2e-12. The row above
             // with equal radii passes, so equality is allowed but even this small excess is not.
             return as_node(GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 2.0, {1, 0, 0}, 2.0 * (1 + 1e-12), DS_temporary));
         },
         11},
        {"parabola passes on its type",
         [&] { return as_node(GDS_create_parabola({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.0, DS_temporary)); }, 0},
        {"hyperbola passes on its type",
         [&] { return as_node(GDS_create_hyperbola({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.0, 2.0, DS_temporary)); }, 0},
        {"offset of a line in z = 0 over that plane",
         [&] { return as_node(GDS_create_offset_curve(plane_z0(), line_along_x(), 0.1, DS_temporary)); }, 0},
        {"offset of a silhouette",
         [&] {
             // The plane and the distance 0.1 are those of the passing offset above, so the fault
             // comes from the silhouette as base curve.
             const hvec start = bare_hvec({2.5, 0, 0});
             node* base = silhouette_on(torus(), 'I', &start, 'I', &start);
             return as_node(GDS_create_offset_curve(plane_z0(), base, 0.1, DS_temporary));
         },
         45},
        {"offset of 5e-9",
         [&] { return as_node(GDS_create_offset_curve(plane_z0(), line_along_x(), 5e-9, DS_temporary)); }, 15},
        {"permanent offset over a temporary base curve",
         [&] {
             // The same geometry passes when all of it is temporary. Here the offset and its plane
             // are permanent, and the fault is that the base curve they depend on is not.
             return as_node(
                 GDS_create_offset_curve(plane_z0(DS_permanent), line_along_x(DS_temporary), 0.1, DS_permanent));
         },
         45},
        {"PE curve of type 'X'",
         [&] {
             // This row and the next two share the same internal data and differ in the type
             // letter. 'X' is refused as a letter, 'E' is a known letter that does not match the
             // data, and 'I' matches it and so gets as far as the missing approximation.
             node* data = as_node(GDS_create_int_pe_data(1, 0, nullptr, 0, nullptr, DS_temporary));
             return as_node(GDS_create_pe_curve(data, 'X', nullptr, nullptr, 0, nullptr, '+', DS_temporary));
         },
         55},
        {"external PE curve over internal data",
         [&] {
             node* data = as_node(GDS_create_int_pe_data(1, 0, nullptr, 0, nullptr, DS_temporary));
             return as_node(GDS_create_pe_curve(data, 'E', nullptr, nullptr, 0, nullptr, '+', DS_temporary));
         },
         56},
        {"internal PE curve without an approximation",
         [&] {
             node* data = as_node(GDS_create_int_pe_data(1, 0, nullptr, 0, nullptr, DS_temporary));
             return as_node(GDS_create_pe_curve(data, 'I', nullptr, nullptr, 0, nullptr, '+', DS_temporary));
         },
         58},
        {"trimmed unit circle from 1 to 4", [&] { return trimmed_unit_circle(1, 4); }, 0},
        {"trimmed unit circle over more than a period", [&] { return trimmed_unit_circle(0, 2 * pi + 1e-6); }, 46},
        {"trimmed unit circle whose ends meet after 1e-10", [&] { return trimmed_unit_circle(1, 1 + 1e-10); }, 46},
        {"trimmed curve on a trimmed basis",
         [&] {
             // The inner curve from 1 to 4 passes by itself in a row above, so 46 is the answer to
             // a trimmed curve used as a basis.
             return as_node(
                 GDS_create_trimmed_curve(trimmed_unit_circle(1, 4), null_vector, null_vector, 0, 1, DS_temporary));
         },
         46},
    });
}

TEST_F(CurveChecks, FailedAssertionReportsEachFaultThenWarnsNamingTheCaller)
{
    const double tilt = 1e-5;
    node* circle = tilted_circle(tilt);
    // Under the trap this circle answers 6, the first fault met. In an assertion a report returns
    // to the check that made it, so the perpendicularity fault is followed by the one its caller
    // reports, and two codes are recorded.
    EXPECT_EQ(asserted([&] { return GCH__curve(circle); }), 0);
    std::vector<int> codes;
    for (const seen_report& r : reports())
        if (r.routine == "GCH__report") codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<int>{6, 22})) << "the perpendicularity fault, then the circle's";
    // Guards the calls to back() below, which are undefined on an empty list.
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().back().error_class, ERR_warning);
    EXPECT_EQ(reports().back().format, "*** GCH checking was invoked by module $s routine $s ***");
}

TEST_F(CurveChecks, BareEllipseArgumentsAndTheUncalledConicChecks)
{
    const vector z{0, 0, 1}, x{1, 0, 0};
    EXPECT_EQ(trapped([&] { return GCH_check_ellipse_args(z, x, 2.0, 2.0); }), 0);
    EXPECT_EQ(trapped([&] { return GCH_check_ellipse_args(z, x, 2.0, 2.5); }), 11);
    // The normal is passed as the x axis too, the extreme case of two directions that are not
    // perpendicular.
    EXPECT_EQ(trapped([&] { return GCH_check_ellipse_args(z, z, 2.0, 1.0); }), 6);
    EXPECT_EQ(trapped([&] { return GCH_check_ellipse_args(z, x, 0.0, 1.0); }), 14);
    // The trap gives just the code, so the same bad radii are run again as an assertion to look
    // for the message.
    EXPECT_EQ(asserted([&] { return GCH_check_ellipse_args(z, x, 2.0, 2.5); }), 0);
    EXPECT_TRUE(was_reported("Invalid ellipse arguments"));
    node* parabola = as_node(GDS_create_parabola({0, 0, 0}, z, x, 1.0, DS_temporary));
    node* hyperbola = as_node(GDS_create_hyperbola({0, 0, 0}, z, x, 1.0, 2.0, DS_temporary));
    // Curves built in the same way pass GCH__curve in the table above. Called directly, these two
    // routines fail them with 24 and 25, so the curve check must not be made to depend on them.
    EXPECT_EQ(trapped([&] { return GCH__parabola(parabola); }), 24);
    EXPECT_EQ(trapped([&] { return GCH__hyperbola(hyperbola); }), 25);
}

TEST_F(CurveChecks, TrimmedCurveCheckLeavesTheCurveAsItFoundIt)
{
    // The end lies 1e-6 past a full turn. If the check reduced it into the period and stored the
    // result, the curve would become a short arc from 0 to 1e-6 and could pass the next time.
    auto* trimmed = reinterpret_cast<TRIMMED_CURVE_s*>(trimmed_unit_circle(0, 2 * pi + 1e-6));
    EXPECT_EQ(trapped([&] { return GCH__curve(as_node(trimmed)); }), 46);
    // An exact comparison is right here: both sides come from the same expression, so they differ
    // just when the check has written to the field.
    EXPECT_EQ(trimmed->parm_2, 2 * pi + 1e-6) << "the end parameter is not moved into the period";
    EXPECT_TRUE(vector_is_null(trimmed->point_2)) << "no end point is stored";
    EXPECT_EQ(trapped([&] { return GCH__curve(as_node(trimmed)); }), 46) << "so a second check fails again";
}

TEST_F(CurveChecks, BCurveContinuityFollowsTheSessionOptionAtEachCall)
{
    ROLL_DATA_s* options = DS_roll_data();
    ASSERT_NE(options, nullptr);
    // Closed but not periodic: from (0, 0, 0) round and back.
    const double closed_vertices[] = {0, 0, 0, 1, 2, 0, 3, 2, 0, 0, 0, 0};
    const double bezier_knots[] = {0, 1};
    // The multiplicities add up to 8, which is the 4 vertices plus the degree 3 plus 1. Full
    // multiplicity at both ends makes the curve start and end on its outer vertices.
    const int bezier_mults[] = {4, 4};
    node* closed = as_node(
        GDS_create_b_curve(3, 3, 4, closed_vertices, 2, bezier_knots, bezier_mults, false, true, false, DS_temporary));
    // Degree 1 with a corner at t = 1.
    const double corner_vertices[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const double corner_knots[] = {0, 1, 2};
    // The sum is 5, for 3 vertices of degree 1. The curve runs from (0, 0, 0) to (1, 0, 0) and on
    // to (1, 1, 0), so its direction jumps from +x to +y at the middle knot.
    const int corner_mults[] = {2, 1, 2};
    node* corner = as_node(
        GDS_create_b_curve(3, 1, 3, corner_vertices, 3, corner_knots, corner_mults, false, false, false, DS_temporary));
    node* cpc = as_node(make<CPC_s>(CPC_nt));

    for (int option : {0, 1}) {
        SCOPED_TRACE(option);
        // Set after the curves are made, so the answers below can follow it just if the check
        // reads the option when it is called and not when a curve is created.
        options->continuity_check = option;
        // Called with no trap around it, so the answer is the check's own bool: a report made
        // outside a check returns instead of unwinding.
        EXPECT_FALSE(GCH_check_b_curve_continuity(closed)) << "closed and not periodic fails whatever the option";
        EXPECT_FALSE(GCH_check_b_curve_continuity(cpc));
        EXPECT_TRUE(GCH_check_b_curve_continuity(unit_circle())) << "not a B-curve";
        // The sense is the reverse of what the field's name suggests: 0 has the corner tested and
        // failed, and 1 lets it pass.
        EXPECT_EQ(GCH_check_b_curve_continuity(corner), option == 1) << "a corner fails only while the test is on";
    }
}

// ---------------------------------------------------------------------------
// Silhouettes on a torus
// ---------------------------------------------------------------------------

TEST_F(CurveChecks, SilhouettesOnATorus)
{
    const hvec on_torus = bare_hvec({2.5, 0, 0});
    hvec second_pair_set = on_torus;
    // Sets the second u and leaves the first null. A 'B' limit given this hvec answers 40,
    // although its point is on the torus.
    second_pair_set.u[1] = 0.5;
    run_table({
        {"two 'I' limits", [&] { return silhouette_on(torus(), 'I', &on_torus, 'I', &on_torus); }, 0},
        {"without limits", [&] { return silhouette_on(torus(), '_', nullptr, '_', nullptr); }, 0},
        {"on a plane", [&] { return silhouette_on(plane_z0(), 'I', &on_torus, 'I', &on_torus); }, 37},
        {"from infinity with an eye of length 1.01",
         [&] {
             // With the true flag the vector is a direction and must have unit length, so 1.01 is
             // a fault.
             return as_node(GDS_create_silhouette(torus(), {true, {0, 0, 1.01}}, '+', 'I', &on_torus, 'I', &on_torus,
                                                  DS_temporary));
         },
         4},
        {"from an eye point anywhere",
         [&] {
             // The same vector as in the row above with the flag false. It is now a position, and
             // its length does not matter.
             return as_node(GDS_create_silhouette(torus(), {false, {0, 0, 1.01}}, '+', 'I', &on_torus, 'I', &on_torus,
                                                  DS_temporary));
         },
         0},
        {"start set and end null", [&] { return silhouette_on(torus(), 'I', &on_torus, '_', nullptr); }, 39},
        {"an end 'B' limit with start null",
         [&] {
             // The silhouette is created whole and its start removed afterwards. Together with the
             // row above this shows that limits come in pairs: one without the other is 39,
             // whichever is absent, while none at all passes.
             auto* s = reinterpret_cast<SILHOUETTE_s*>(silhouette_on(torus(), 'I', &on_torus, 'B', &on_torus));
             s->start = nullptr;
             return as_node(s);
         },
         39},
        {"a limit 'X'", [&] { return silhouette_on(torus(), 'X', &on_torus, 'I', &on_torus); }, 38},
        {"a 'B' limit whose hvec has its second u set",
         [&] { return silhouette_on(torus(), 'B', &second_pair_set, 'I', &on_torus); }, 40},
        {"a 'B' limit without hvecs",
         [&] {
             auto* s = reinterpret_cast<SILHOUETTE_s*>(silhouette_on(torus(), 'I', &on_torus, 'I', &on_torus));
             // The limit is made with room for no hvecs. A 'B' limit needs one, so the absence is
             // a fault of its own, and the check has to find it before it reads the array.
             s->end = make<LIMIT_s>(LIMIT_nt, 0);
             s->end->type = 'B';
             return as_node(s);
         },
         43},
        {"an 'I' limit without hvecs is tested for its letter alone",
         [&] {
             auto* s = reinterpret_cast<SILHOUETTE_s*>(silhouette_on(torus(), 'I', &on_torus, 'I', &on_torus));
             // The same empty limit as in the row above but with the letter 'I', which passes
             // because its hvecs are not looked at.
             s->end = make<LIMIT_s>(LIMIT_nt, 0);
             s->end->type = 'I';
             return as_node(s);
         },
         0},
        {"a 'B' limit off the torus",
         [&] {
             // The point is 0.1 outside the outer equator at x = 2.5. The limit has to be 'B' for
             // this to count, since an 'I' limit's point is not examined.
             const hvec off = bare_hvec({2.6, 0, 0});
             return silhouette_on(torus(), 'B', &off, 'I', &on_torus);
         },
         108},
    });
}

// A fault about one hvec prints that hvec: its message is given the hvec
// itself, as its escape takes it, so the printed text holds the hvec's
// point and parameters.
TEST_F(CurveChecks, HvecFaultsPrintTheHvec)
{
    // The hvec's printer is registered by a start with diagnostics on.
    const int diagnostics = ERR_diagnostics_switch(1);
    DS_class_init(2);
    DS_class_init(1);
    ERR_diagnostics_switch(diagnostics);
    // An hvec is passed to the printer whole, by value, so the registered size must be that of the
    // struct. With any other size the arguments would be read wrongly, and the texts compared
    // below would mean nothing.
    ASSERT_EQ(UTL_printf_arg_size("h"), static_cast<int>(sizeof(hvec)));

    struct hvec_case {
        const char* name;
        std::function<node*()> make;
        const char* format;  // the fault that names the hvec
        // This code and the format come from different levels: the trap stops at the sub-check
        // that fails first, while the message naming the hvec is reported by its caller and shows
        // up in the assertion run.
        int fault;           // under the trap: the innermost sub-check's
        hvec named;          // the hvec it names
    };
    // A 'T' limit of a silhouette carries a help hvec, which must lie on
    // the spine of the torus (the circle of radius 2 in z = 0).
    const hvec on_torus = bare_hvec({2.5, 0, 0});
    // At radius 2.25 the point is 0.25 away from the spine circle, which gives the point-on-curve
    // fault 52.
    const hvec off_spine = bare_hvec({2.25, 0, 0});
    // A 'T' limit takes two hvecs: the limit point itself, which is sound here, and then the help
    // hvec, which is the one at fault.
    const hvec terminator[2] = {on_torus, off_spine};
    // A branch hvec on two coincident planes: no tangent follows from them.
    hvec end_hvec = bare_hvec({0, 0, 0});
    end_hvec.tangent = {1, 0, 0};
    hvec branch = bare_hvec({0.5, 0, 0});
    branch.tangent = {1, 0, 0};
    // The order is the same as above, the limit point and then the branch hvec. Both carry a
    // tangent, so neither fails for lack of one.
    const hvec branched[2] = {end_hvec, branch};
    const std::vector<hvec_case> cases = {
        {"a silhouette's help hvec off the spine",
         [&] { return silhouette_on(torus(), 'T', terminator, 'I', &on_torus); },
         "Invalid help hvec for silhouette: $h", 52, off_spine},
        {"a branch hvec of coincident planes",
         [&] {
             // Both planes are z = 0. Their normals are parallel and the cross product is zero, so
             // there is no direction to compare the branch tangent with.
             return as_node(GDS_create_intersection(plane_z0(), plane_z0(), 'T', branched, '_', nullptr,
                                                    DS_temporary));
         },
         "Tangent not found for hvec $h", 30, branch},
    };
    for (const hvec_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* curve = c.make();
        EXPECT_EQ(trapped([&] { return GCH__curve(curve); }), c.fault);
        // Drops what the trapped run reported, so the message looked for below must come from the
        // assertion.
        reports().clear();
        EXPECT_EQ(asserted([&] { return GCH__curve(curve); }), 0);
        char expected[4096] = "";
        // The expected text is made with the same formatter and the hvec that should be at fault.
        // A message given another hvec, or just a part of one, would print differently.
        UTL_sprintf(expected, c.format, c.named);
        ASSERT_TRUE(was_reported(c.format));
        EXPECT_EQ(reported_text(c.format), expected);
        // Equality alone would not do: if the formatter rejected the hvec, both texts could hold
        // the same complaint and still match.
        EXPECT_EQ(reported_text(c.format).find("argument of wrong type"), std::string::npos);
    }
}

TEST_F(CurveChecks, AssertionUnwoundByAnotherModuleLeavesNoGuardSet)
{
    // The 'B' limits' tangent test evaluates the silhouette with guard 5
    // held; a failure of the evaluation's module, forced there, unwinds
    // through the assertion and the trap alike and leaves no guard set.
    hvec with_u = bare_hvec({2.5, 0, 0});
    with_u.u[0] = 0.25;
    hvec end = with_u;
    end.u[0] = 0.75;
    node* curve = silhouette_on(torus(), 'B', &with_u, 'B', &end);
    const auto unwound_code = [&](const std::function<void()>& run) {
        // Stays in force until the lambda returns and raises a failure in the name of module QCU
        // once guard 5 is set.
        const forced_failure failure([] { return GCH_guard_is_set(5); }, "QCU");
        // Answers 0 if the run comes back normally and otherwise the code of the failure that
        // reached this point.
        const int code = ERR_protect(
            [&] {
                run();
                return 0;
            },
            [](const ERR_record& r) { return r.code; });
        // Without this the test could pass for nothing: if the evaluation were never reached, no
        // guard would have been set and none could be left behind.
        EXPECT_TRUE(forced_failure::raised()) << "the evaluation ran with the guard held";
        return code;
    };
    // The assertion must pass the failure on with its code unchanged, and not turn it into an
    // answer of 0 for the curve.
    EXPECT_EQ(unwound_code([&] { GCH_assert_handler("TEST", "asserted", [&] { return GCH__curve(curve); }); }),
              forced_failure::code);
    expect_at_rest();
    // Under the trap the failure ends the check, passed on or answered.
    unwound_code([&] { GCH_check_handler("TEST", "trapped", [&] { return GCH__curve(curve); }); });
    expect_at_rest();
    // Without the failure the guard is free again for the same check.
    const int answer = asserted([&] { return GCH__curve(curve); });
    // Whether the silhouette is sound is not the point, so both answers are accepted. Any other
    // value would mean that a failure unwound again.
    EXPECT_TRUE(answer == 0 || answer == 1);
}

// ---------------------------------------------------------------------------
// Intersection curves
// ---------------------------------------------------------------------------

// The line where the planes y = 0 and z = 0 meet, charted at x = 0, 0.25,
// ..., 1, its tangent +x (first normal cross second), 'L' limits.
class LineIntersection : public CurveChecks {
protected:
    static hvec on_line(double x)
    {
        hvec h = bare_hvec({x, 0, 0});
        h.tangent = {1, 0, 0};
        return h;
    }

    // Without arguments this gives a curve that passes, from which the cases below start. The
    // limits sit at x = 0 and x = 1, the same points as the chart's first and last hvecs, because
    // a chart end away from its limit is a fault.
    INTERSECTION_s* curve(char start_type = 'L', char end_type = 'L', bool parameters = false)
    {
        node* y0 = as_node(GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_temporary, {1, 0, 0}));
        const hvec first = on_line(0), last = on_line(1);
        INTERSECTION_s* c = GDS_create_intersection(y0, plane_z0(), start_type, &first, end_type, &last, DS_temporary);
        const double errors[2] = {0, 0};
        c->chart = GDS_create_chart(5, 0.0, 0.0, errors, 0.0, NULL_DOUBLE, DS_temporary);
        for (int i = 0; i < 5; ++i) {
            chart_hvec(c, i) = on_line(0.25 * i);
            // Chart parameters stay null unless asked for. When given they equal x, so t rises
            // along the curve by 0.25 a step. The limits' own t is left null in both cases.
            if (parameters) chart_hvec(c, i).t = 0.25 * i;
        }
        return c;
    }

    // Returns a reference into the chart, so a case can damage one field of one hvec and leave the
    // rest sound.
    static hvec& chart_hvec(INTERSECTION_s* c, int i) { return GDS_hvecs(c->chart->hvec)[i]; }

    // One extra hvec at x = 0.375 and the merged order given.
    INTERSECTION_s* with_extra(std::vector<int> order, int extended_count = 6)
    {
        // The chart parameters are needed here, since the merged order is judged by t. The extra
        // hvec at 0.375 belongs between chart hvecs 1 (t = 0.25) and 2 (t = 0.5).
        INTERSECTION_s* c = curve('L', 'L', true);
        auto* extras = make<HVEC_ARRAY_s>(HVEC_ARRAY_nt, 1);
        GDS_hvecs(extras->hvec)[0] = on_line(0.375);
        GDS_hvecs(extras->hvec)[0].t = 0.375;
        auto* ordering = make<HVEC_ORDERING_s>(HVEC_ORDERING_nt, static_cast<int>(order.size()));
        // An entry of 0 or more is an index into the chart, and a negative one counts from -1 into
        // the extra hvecs. So {0, 1, -1, 2, 3, 4} reads t = 0, 0.25, 0.375, 0.5, 0.75, 1, while
        // {0, -1, 1, 2, 3, 4} steps back from 0.375 to 0.25.
        for (std::size_t k = 0; k < order.size(); ++k) ordering->order[k] = order[k];
        c->chart->extra_hvecs = extras;
        c->chart->extended_chart_order = ordering;
        c->chart->extended_chart_count = static_cast<std::int16_t>(extended_count);
        return c;
    }

    // A unit vector in the plane z = 0, turned from the line's direction +x by the given angle.
    static vector turned(double angle) { return {std::cos(angle), std::sin(angle), 0}; }
};

TEST_F(LineIntersection, LimitsHvecsTangentsAndCharts)
{
    run_table({
        {"'L' limits", [&] { return as_node(curve()); }, 0},
        {"start null",
         [&] {
             INTERSECTION_s* c = curve();
             c->start = nullptr;
             return as_node(c);
         },
         32},
        {"start 'H' with end 'L'", [&] { return as_node(curve('H', 'L')); }, 28},
        {"no end limit, chart parameters set", [&] { return as_node(curve('L', '_', true)); }, 0},
        {"a 'T' start limit without its branch hvec",
         [&] {
             INTERSECTION_s* c = curve();
             // The limit was created as 'L' with one hvec. Changing just the letter makes it claim
             // a second one that it does not hold.
             c->start->type = 'T';
             return as_node(c);
         },
         32},
        {"a limit letter 'X'", [&] { return as_node(curve('X', 'L')); }, 27},
        {"a tangent turned 1e-6 rad",
         [&] {
             INTERSECTION_s* c = curve();
             // This row and the next bracket the angular tolerance: a turn of 1e-6 is accepted and
             // one of 1e-3 is not.
             chart_hvec(c, 2).tangent = turned(1e-6);
             return as_node(c);
         },
         0},
        {"a tangent turned 1e-3 rad",
         [&] {
             INTERSECTION_s* c = curve();
             chart_hvec(c, 2).tangent = turned(1e-3);
             return as_node(c);
         },
         30},
        {"an hvec off the line",
         [&] {
             INTERSECTION_s* c = curve();
             // The point leaves the plane y = 0 by 1e-6. The same figure passes as an angle in the
             // tangent row above, but as a distance it is a fault.
             chart_hvec(c, 2).pvec.y = 1e-6;
             return as_node(c);
         },
         108},
        {"a tangent against its chord",
         [&] {
             INTERSECTION_s* c = curve();
             // Just the points are exchanged, so both still lie on the line and keep tangent +x.
             // The chord from hvec 1 to hvec 2 now runs from x = 0.5 to x = 0.25, against that
             // tangent.
             std::swap(chart_hvec(c, 1).pvec, chart_hvec(c, 2).pvec);
             return as_node(c);
         },
         30},
        {"a negative chordal error",
         [&] {
             INTERSECTION_s* c = curve();
             c->chart->chordal_error = -1e-9;
             return as_node(c);
         },
         26},
        {"a null chordal error",
         [&] {
             INTERSECTION_s* c = curve();
             // A null error means that none was recorded and passes, whereas a negative number in
             // the row above is refused.
             c->chart->chordal_error = NULL_DOUBLE;
             return as_node(c);
         },
         0},
        {"extended chart count below chart count",
         [&] {
             INTERSECTION_s* c = curve();
             // The chart has 5 hvecs, and the extended count includes them, so it can never be as
             // low as 4.
             c->chart->extended_chart_count = 4;
             return as_node(c);
         },
         33},
        {"chart count beyond the hvec array",
         [&] {
             INTERSECTION_s* c = curve();
             c->chart->chart_count = 6;
             // Both counts are raised together. With chart_count alone at 6, the extended count
             // would be the smaller and the row would fail for that reason, not for reaching past
             // the 5 hvecs stored.
             c->chart->extended_chart_count = 6;
             return as_node(c);
         },
         33},
        {"a chart end away from its limit",
         [&] {
             INTERSECTION_s* c = curve();
             // The limit moves along the line to x = 1.25, so it is still a good point of the
             // curve. What fails is that the chart ends at x = 1.
             GDS_hvecs(c->end->hvec)[0] = on_line(1.25);
             return as_node(c);
         },
         34},
        {"two chart hvecs with equal t",
         [&] {
             INTERSECTION_s* c = curve('L', 'L', true);
             // The parameters become 0, 0.25, 0.25, 0.75, 1. They must rise strictly, so a
             // repeated value fails just as a falling one would.
             chart_hvec(c, 2).t = 0.25;
             return as_node(c);
         },
         35},
        {"a chart start before the start limit's t",
         [&] {
             INTERSECTION_s* c = curve('L', 'L', true);
             // The chart starts at t = 0, which is now 1e-9 before the limit. Even so small a lead
             // is a fault.
             GDS_hvecs(c->start->hvec)[0].t = 1e-9;
             return as_node(c);
         },
         35},
    });
    // run_table does not clear the reports, so messages from rows in the middle of the table can
    // still be found here.
    EXPECT_TRUE(was_reported("Curve ok except for misaligned tangents"));
    EXPECT_TRUE(was_reported("Extended chart count is less than chart count"));
    EXPECT_TRUE(was_reported("Invalid t field in hvec[$d] = $h"));
}

TEST_F(LineIntersection, ExtraHvecFaultsAreReportedButNeverFailTheCurve)
{
    const std::string extra_failed = "*** Extra hvec checks failed ***\n*** This will not cause the checker to fail "
                                     "***\n*** but is a bad thing none the less ***";
    struct extra_case {
        const char* name;
        std::vector<int> order;
        // The merged count covers chart and extra hvecs together: 5 + 1 = 6 is right for this
        // curve, and 7 claims a second extra hvec that the array does not hold.
        int extended_count;
        bool reported;
    } cases[] = {
        {"extra hvec in its place", {0, 1, -1, 2, 3, 4}, 6, false},
        {"extra hvec out of order", {0, -1, 1, 2, 3, 4}, 6, true},
        {"an order entry beyond the extra array", {0, 1, -2, 2, 3, 4}, 6, true},
        {"an order entry beyond the chart", {0, 1, -1, 2, 3, 5}, 6, true},
        {"more extra hvecs than the array holds", {0, 1, -1, 2, 3, 4}, 7, true},
        {"a merged count beyond the order", {0, 1, -1, 2, 3}, 6, true},
    };
    for (const extra_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed because a message left by one case would count for the next, and the case that
        // expects none must start from an empty list if the rows are ever reordered.
        reports().clear();
        INTERSECTION_s* curve = with_extra(c.order, c.extended_count);
        const int fault = trapped([&] { return GCH__curve(as_node(curve)); });
        // The answer is the same for sound and damaged extras. The report tested below is the sole
        // sign that something was wrong.
        EXPECT_EQ(fault, 0);
        EXPECT_EQ(was_reported(extra_failed), c.reported);
    }
}

TEST_F(LineIntersection, ExtraHvecFaultsInsideAnAssertionStayMild)
{
    INTERSECTION_s* curve = with_extra({0, -1, 1, 2, 3, 4});
    // An extra hvec out of order must not count against the curve here either, so the assertion
    // still answers 1.
    EXPECT_EQ(asserted([&] { return GCH__curve(as_node(curve)); }), 1);
}

// The unit circle where the cylinder of radius 1 about the z axis meets
// z = 0, both ends at (1, 0, 0).
TEST_F(CurveChecks, ClosedIntersectionNeedsOneClosingLimit)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
    hvec at_start = bare_hvec({1, 0, 0});
    // The plane's normal +z cross the cylinder's normal +x at this point gives +y, so the tangent
    // is sound and the rows differ just in their limits.
    at_start.tangent = {0, 1, 0};
    run_table({
        {"'L' and 'L' at one point",
         [&] {
             return as_node(GDS_create_intersection(plane_z0(), cylinder, 'L', &at_start, 'L', &at_start, DS_temporary));
         },
         28},
        {"one 'H' limit as both ends",
         [&] {
             INTERSECTION_s* c =
                 GDS_create_intersection(plane_z0(), cylinder, 'H', &at_start, '_', nullptr, DS_temporary);
             // With no end limit given, creation uses the one 'H' limit for both ends. The row
             // depends on that sharing, so it is tested before the curve is checked.
             EXPECT_EQ(c->start, c->end);
             return as_node(c);
         },
         0},
        {"two 'H' limits at one point",
         [&] {
             // The limits are separate nodes here but hold the same point, which is also accepted.
             // So it is the letter 'H' that a closed curve needs, as the 'L' pair at this point
             // fails with 28.
             return as_node(GDS_create_intersection(plane_z0(), cylinder, 'H', &at_start, 'H', &at_start, DS_temporary));
         },
         0},
    });
}

}  // namespace
