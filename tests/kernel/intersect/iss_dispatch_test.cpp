// Requests, method choice and the special-pair gateway of the surface/
// surface intersector: the region data hung on surfaces for relaxation,
// pairs rejected before any frame, the old-method rule, the pair table,
// coincident surfaces, the senses of conic results, and the "REL_range"
// data put back after a failing special step.
#include "kernel/intersect/coi.h"
#include "tests/kernel/intersect/iss_fixture.h"
#include "tests/kernel/forced_failure.h"

#include <cmath>

namespace {

// The tests drive the intersector at three depths: the lookups and rules that need no frame, the
// gateway ISS__seek_intersections on a frame pushed by hand, and whole requests. They build
// surfaces with helpers from the base fixture and share its stack, which has to be initialised
// before a region or a frame goes on it. Region data hangs on the surface nodes themselves, so a
// test that sets a region by hand also clears it.
class IssDispatch : public IntersectorFrame {
protected:
    // Reads back what set_work_ranges hung on the surface. The tests take a null result to mean
    // that no region is attached, so a null check comes before a slot is read wherever absence is
    // possible.
    static REL_range_s* range_data(node* s)
    {
        return static_cast<REL_range_s*>(DS_find_ephemeral(s, REL_range_eph_class));
    }
};

// ---------------------------------------------------------------- regions

TEST_F(IssDispatch, WorkingRangesByTautness)
{
    const double linear = RES_linear();
    node* sheet = b_surface();
    // At tautness 1 the range grows at both ends by the larger of a tenth of its width and ten
    // times RES_linear. The range 0.5 to 2.5 has width 2, so it grows by 0.2 to 0.3 and 2.7. A
    // range of width 1e-9 would gain a mere 1e-10, so the resolution term takes over.
    const struct {
        const char* name;
        interval given;
        int tautness;
        interval working;
    } cases[] = {
        {"tautness 0 keeps the range", {0.5, 2.5}, 0, {0.5, 2.5}},
        {"a tenth of the width when it is larger", {0.5, 2.5}, 1, {0.3, 2.7}},
        {"ten times RES_linear on a tiny range", {0, 1e-9}, 1, {-10 * linear, 1e-9 + 10 * linear}},
    };
    ISS_init_stack(&stack);
    for (const auto& c : cases) {
        // The v range goes in null on purpose, to show that the surface's natural range, here 0 to
        // 1, is put in its place before it is stored.
        interval u = c.given, v = null_interval;
        set_work_ranges(&u, &v, &stack, sheet, c.tautness, nullptr);
        const REL_range_s* data = range_data(sheet);
        ASSERT_NE(data, nullptr) << c.name;
        EXPECT_NEAR(data->slot[0].u_working.low, c.working.low, 1e-15) << c.name;
        EXPECT_NEAR(data->slot[0].u_working.high, c.working.high, 1e-15) << c.name;
        // The extent keeps the range as it was given; the widening goes into the working range
        // alone. Code that wants the caller's limits must read the extent.
        EXPECT_EQ(data->slot[0].u_extent.low, c.given.low) << c.name;
        EXPECT_EQ(data->slot[0].v_extent.low, 0.0) << c.name << ": a null range becomes the natural one";
        EXPECT_EQ(data->slot[0].v_extent.high, 1.0) << c.name;
        // The same sheet serves all the rows, so its data has to go before the next row attaches
        // its own.
        ISS_clear_work_ranges(&stack, sheet);
        EXPECT_EQ(range_data(sheet), nullptr) << c.name;
    }
}

// Two results come from one call and differ on purpose. The caller's interval, passed by pointer,
// is cut to the surface, while the working range is widened from the uncut input: -1 to 5 has
// width 6, so the low end becomes -1 - 0.6 = -1.6. Widening the cut range 0 to 3 would have given
// -0.3.
TEST_F(IssDispatch, GivenRangeIsCutToTheSurface)
{
    node* sheet = b_surface();
    ISS_init_stack(&stack);
    interval u{-1, 5}, v{0.25, 0.75};
    set_work_ranges(&u, &v, &stack, sheet, 1, nullptr);
    EXPECT_EQ(u.low, 0.0);
    EXPECT_EQ(u.high, 3.0);
    EXPECT_NEAR(range_data(sheet)->slot[0].u_working.low, -1.6, 1e-12) << "the working range is not cut";
    ISS_clear_work_ranges(&stack, sheet);
}

// The answer must rest on points that could really be evaluated. A region without such points
// answers false, even where a failed evaluation would happen to satisfy the other surface.
TEST_F(IssDispatch, RegionOnSurfaceNeedsEvaluablePoints)
{
    // A cone of half angle 45 degrees with radius 1 at its origin has its
    // apex one unit below; a region below the apex has no points at all.
    // The other surface holds the null point, so a point that could not be
    // evaluated must not be taken as lying on it.
    const double h = std::sqrt(0.5);
    node* cone = n(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1.0, h, h, '+', DS_temporary, null_vector));
    // This plane holds the points with x equal to y, so a point whose three coordinates carry one
    // and the same null value would satisfy its equation.
    node* diagonal = plane({0, 0, 0}, {1, -1, 0});
    node* sheet = plane({0, 0, 0}, {0, 0, 1});
    // It is the plane z = 0 again, given through a different point, so the match has to come from
    // the geometry and not from equal plane data.
    node* same_sheet = plane({5, 5, 0}, {0, 0, 1});
    const struct {
        const char* name;
        node* surface;
        // With radius 1 at v = 0 and a half angle of 45 degrees, the cone's radius is 1 + v. It
        // reaches zero at v = -1, so the v range -3 to -2 in the last row lies wholly past the
        // apex.
        interval u, v;
        node* other;
        bool on;
    } cases[] = {
        {"a region of a plane on a plane of the same place", sheet, {0, 1}, {0, 1}, same_sheet, true},
        {"a region of a plane off another plane", sheet, {0, 1}, {0, 1}, diagonal, false},
        {"a cone region below the apex", cone, {0, 1}, {-3, -2}, diagonal, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ISS_region_on_surface(c.surface, c.u, c.v, c.other), c.on) << c.name;
}

// A blended edge does not accept a partial v range: 0.2 to 0.8 is replaced by the full 0 to 1, in
// the caller's interval as well as in the stored slot.
TEST_F(IssDispatch, BlendedEdgeWorksOnItsWholeCrossSection)
{
    node* floor = plane(origin, z_dir);
    node* wall = plane(origin, y_dir);
    node* blend = blended_edge(floor, wall, 0.5);
    ISS_init_stack(&stack);
    interval u{0, 1}, v{0.2, 0.8};
    // The flag starts at 1 so that the zero read afterwards proves set_work_ranges cleared it on
    // changing the range.
    unsigned char clean = 1;
    set_work_ranges(&u, &v, &stack, blend, 0, &clean);
    EXPECT_EQ(v.low, 0.0);
    EXPECT_EQ(v.high, 1.0);
    EXPECT_EQ(clean, 0);
    EXPECT_EQ(range_data(blend)->slot[0].v_working.high, 1.0);
    ISS_clear_work_ranges(&stack, blend);
}

// A tautness of 3 is reported but does not stop the request, which still runs to its ordinary
// answer. Two reports are expected because both surfaces get a region.
TEST_F(IssDispatch, UnexpectedTautnessWarnsOncePerSurface)
{
    node* a = plane(origin, z_dir);
    node* b = plane({0, 0, 1}, z_dir);
    report_capture reports;
    ISS_segment results{};
    ISS_svec_pair *isolated = nullptr, *terminators = nullptr;
    // A box neither plane reaches answers before any method runs.
    const box far{{5, 6}, {5, 6}, {5, 6}};
    EXPECT_EQ(ISS_intersect_regions(&results, &isolated, &terminators, a, b, {0, 1}, {0, 1}, {0, 1}, {0, 1}, 3, far,
                                    DS_temporary, nullptr),
              ISS_code_none);
    EXPECT_EQ(count_of(reports, "unexpected tautness"), 2);
    EXPECT_EQ(range_data(a), nullptr) << "withdrawn again";
    EXPECT_EQ(range_data(b), nullptr);
}

// Both calls must leave region data as they found it. One passes the same node twice, where a
// single node would have to carry two regions; the other passes tautness 2.
TEST_F(IssDispatch, SameSurfaceOrTautnessTwoMakesNoRegionData)
{
    node* a = plane(origin, z_dir);
    node* b = plane({0, 0, 1}, z_dir);
    ISS_init_stack(&stack);
    interval u{0, 1}, v{0, 1};
    set_work_ranges(&u, &v, &stack, b, 0, nullptr);
    // The region is hung on b by hand before the requests. A request that withdrew data it had not
    // attached would lose this one, and comparing the pointer shows that it was neither removed
    // nor replaced.
    REL_range_s* before = range_data(b);
    const box far{{5, 6}, {5, 6}, {5, 6}};
    ISS_segment results{};
    ISS_svec_pair *isolated = nullptr, *terminators = nullptr;
    EXPECT_EQ(ISS_intersect_regions(&results, &isolated, &terminators, a, a, {0, 1}, {0, 1}, {0, 1}, {0, 1}, 0, far,
                                    DS_temporary, nullptr),
              ISS_code_none);
    EXPECT_EQ(range_data(a), nullptr);
    EXPECT_EQ(ISS_intersect_regions(&results, &isolated, &terminators, a, b, {0, 1}, {0, 1}, {0, 1}, {0, 1}, 2, far,
                                    DS_temporary, nullptr),
              ISS_code_none);
    EXPECT_EQ(range_data(a), nullptr);
    EXPECT_EQ(range_data(b), before) << "tautness 2 withdraws nothing";
    ISS_clear_work_ranges(&stack, b);
}

// A failure of another module that unwinds out of a region request must not
// leave the regions on the surfaces: the next request would relax within
// them. The failure is raised while the second surface's region is being
// set up (its data attached, its slot not yet written), or once both are
// set and the request works.
TEST_F(IssDispatch, RegionDataIsWithdrawnWhenAFailureUnwindsOutOfTheRequest)
{
    const struct {
        const char* name;
        bool slot_written;
    } rows[] = {{"while the second region is set up", false}, {"while the request works", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        node* a = plane(origin, z_dir);
        node* b = plane(origin, y_dir);
        // The condition is polled while the request runs, and the failure is raised once it holds.
        // A fresh slot has NULL_DOUBLE as its low extent, so data that is present with a null
        // extent marks the moment between attaching and writing, and a number there marks the time
        // after.
        const forced_failure failure(
            [&] {
                const REL_range_s* data = range_data(b);
                return data != nullptr && (data->slot[0].u_extent.low != NULL_DOUBLE) == r.slot_written;
            },
            "ICC");
        ISS_segment results{};
        ISS_svec_pair *isolated = nullptr, *terminators = nullptr;
        // The handler turns the failure into its code. The body returns 0 on a normal end, so a
        // request that finished without unwinding could not pass for one that failed.
        const int code = ERR_protect(
            [&] {
                ISS_intersect_regions(&results, &isolated, &terminators, a, b, {0, 1}, {0, 1}, {0, 1}, {0, 1}, 0,
                                      null_box, DS_temporary, nullptr);
                return 0;
            },
            [](const ERR_record& e) { return e.code; });
        // This has to hold first: if the condition had not come true, the absence of region data
        // below would prove nothing about unwinding.
        ASSERT_TRUE(forced_failure::raised());
        EXPECT_EQ(code, forced_failure::code) << "another module's failure goes on to the caller";
        EXPECT_EQ(range_data(a), nullptr);
        EXPECT_EQ(range_data(b), nullptr);
    }
}

// ---------------------------------------------------------------- method choice

TEST_F(IssDispatch, BoxOneSurfaceCannotReachAnswersFiveWithoutAFrame)
{
    node* a = plane(origin, z_dir);
    // The ball spans 5.4 to 5.6 on each axis and lies inside the box, so the plane z = 0 is the
    // sole ground for rejecting the pair.
    node* ball = sphere({5.5, 5.5, 5.5}, 0.1);
    const box b{{5, 6}, {5, 6}, {5, 6}};
    ISS_init_stack(&stack);
    ISS_segment results{};
    ISS_svec_pair *isolated = nullptr, *terminators = nullptr;
    const uvbox none{null_interval, null_interval};
    EXPECT_EQ(ISS_intersect_dispatch(&results, &isolated, &terminators, &stack, a, ball, none, none, b, DS_temporary,
                                     nullptr, nullptr, 1),
              ISS_code_none);
    // An empty stack shows that the rejection came before a frame was pushed, so there is none to
    // pop on this path.
    EXPECT_EQ(stack.top, nullptr);
    // The outer entry point gets the pair in the other order, so the surface that misses the box
    // is now the second one.
    EXPECT_EQ(ISS_intersect(&results, &isolated, &terminators, ball, a, b, DS_temporary, nullptr, nullptr),
              ISS_code_none);
}

// The rule looks at both positions, so a blend with its support and a PE surface with a partner
// are asked about in both orders. The cylinder of radius 2 shows that being a cylinder is not
// enough: the partner must be one of the blend's own supports.
TEST_F(IssDispatch, OldMethodForPeSurfacesAndBlendsOnTheirSupport)
{
    node* floor = plane(origin, z_dir);
    node* pipe_wall = cylinder(origin, x_dir, 1);
    node* blend = blended_edge(floor, pipe_wall, 0.2);
    EXPECT_TRUE(ISS__must_use_old_method(blend, pipe_wall));
    EXPECT_TRUE(ISS__must_use_old_method(floor, blend));
    EXPECT_FALSE(ISS__must_use_old_method(blend, cylinder(origin, x_dir, 2)));
    INT_PE_DATA_s* data = GDS_create_int_pe_data(1, 0, nullptr, 0, nullptr, DS_temporary);
    node* pe = n(GDS_create_pe_surf(n(data), 'I', nullptr, nullptr, 0, nullptr, '+', DS_temporary));
    EXPECT_TRUE(ISS__must_use_old_method(pe, sphere(origin, 1)));
    EXPECT_TRUE(ISS__must_use_old_method(sphere(origin, 1), pe));
    EXPECT_FALSE(ISS__must_use_old_method(floor, sphere(origin, 1)));
}

// The lookup works on node types alone and needs neither surfaces nor a frame. A row of the table
// gives either a handler name or a message, and the order of the types matters: B-surface before
// plane and plane before B-surface end in different messages.
TEST_F(IssDispatch, PairTableLookup)
{
    const struct {
        const char* name;
        int first, second;
        const char* handler;
        // The two flags are separate facts. Swept with pipe is exchanged without being put back
        // afterwards, while pipe with B-surface is both, so one flag cannot be derived from the
        // other.
        bool exchanged, unswap;
        const char* message;
    } cases[] = {
        {"plane, cylinder", PLANE_nt, CYLINDER_nt, "ISS__plane_cylinder", false, false, nullptr},
        {"cylinder, plane", CYLINDER_nt, PLANE_nt, "ISS__plane_cylinder", true, true, nullptr},
        {"sphere, torus", SPHERE_nt, TORUS_nt, "ISS__torus_sphere", true, true, nullptr},
        {"torus, sphere", TORUS_nt, SPHERE_nt, "ISS__torus_sphere", false, false, nullptr},
        {"swept, pipe", SWEPT_SURF_nt, PIPE_nt, "ISS__surface_pipe", true, false, nullptr},
        {"pipe, B-surface", PIPE_nt, B_SURFACE_nt, "ISS__surface_pipe", true, true, nullptr},
        {"blend bound, blended edge", BLEND_BOUND_nt, BLENDED_EDGE_nt, "ISS__general", false, false, nullptr},
        {"B-surface, PE", B_SURFACE_nt, PE_SURF_nt, "ISS__general", false, false, nullptr},
        {"silhouette, anything", SILH_SURF_nt, SPUN_SURF_nt, "ISS__silhouette_surface", true, true, nullptr},
        {"B-surface, plane", B_SURFACE_nt, PLANE_nt, nullptr, false, false, "No case here for B-surface and $=node"},
        {"B-surface, silhouette", B_SURFACE_nt, SILH_SURF_nt, nullptr, false, false,
         "No case here for B-surface and $=node"},
        {"two blend bounds", BLEND_BOUND_nt, BLEND_BOUND_nt, nullptr, false, false, "Unknown surface type!"},
        {"plane, B-surface", PLANE_nt, B_SURFACE_nt, nullptr, false, false, "Unknown surface type!"},
        {"a curve type first", LINE_nt, PLANE_nt, nullptr, false, false, "Unknown surface type!"},
    };
    for (const auto& c : cases) {
        const ISS_special_pair p = ISS_special_pair_lookup(c.first, c.second);
        // The string comparison takes two null pointers as equal and a null as different from a
        // string, which lets the rows without a handler or a message share this check.
        EXPECT_STREQ(p.handler_name, c.handler) << c.name;
        EXPECT_EQ(p.exchanged, c.exchanged) << c.name;
        EXPECT_EQ(p.unswap, c.unswap) << c.name;
        EXPECT_STREQ(p.message, c.message) << c.name;
    }
    // The warning flag is set for a PE surface given first with a B-surface second; the rows above
    // do not look at it.
    EXPECT_TRUE(ISS_special_pair_lookup(PE_SURF_nt, B_SURFACE_nt).warn_pe_b_surface);
}

// Pairs that end at the gateway itself come back as a return code with empty result curves. An
// unsupported pair adds one report but does not unwind, so callers must test the code.
TEST_F(IssDispatch, GatewayWithoutAHandler)
{
    node* floor = plane(origin, z_dir);
    node* sheet = b_surface();
    node* blend = blended_edge(floor, plane(origin, y_dir), 0.5);
    node* bound_0 = n(GDS_create_blend_bound(blend, 0, '+', DS_temporary));
    node* bound_1 = n(GDS_create_blend_bound(blend, 1, '+', DS_temporary));
    const struct {
        const char* name;
        node *first, *second;
        int code;
        const char* message;
    } cases[] = {
        {"identical planes coincide", floor, plane(origin, z_dir), ISS_code_coincident, nullptr},
        {"B-surface against a plane", sheet, plane({0, 0, 0.5}, z_dir), ISS_code_failure,
         "No case here for B-surface and $=node"},
        {"two blend bounds", bound_0, bound_1, ISS_code_failure, "Unknown surface type!"},
    };
    for (const auto& c : cases) {
        push(c.first, c.second, ISS_caller_whole);
        // The capture is made anew for each row, so the count of one message does not include
        // reports from earlier pairs.
        report_capture reports;
        ISS_lists lists{};
        // The code starts at -1 so that a call that assigned nothing would not look like a real
        // answer.
        int code = -1;
        const std::string raised = raised_by([&] {
            code = ISS__seek_intersections(&lists, &stack, c.first, c.second, null_box, DS_temporary, nullptr);
        });
        ASSERT_EQ(raised, "") << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        if (c.message != nullptr) {
            EXPECT_EQ(count_of(reports, c.message), 1) << c.name;
        }
        EXPECT_EQ(lists.result_curves, nullptr) << c.name;
    }
}

// The direction of the line is part of the result: it follows the first normal crossed with the
// second, so exchanging the two planes would reverse it.
TEST_F(IssDispatch, PlanePairGivesALineAlongTheIntersection)
{
    node* floor = plane(origin, z_dir);
    node* wall = plane(origin, y_dir);
    push(floor, wall, ISS_caller_whole);
    ISS_lists lists{};
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS__seek_intersections(&lists, &stack, floor, wall, null_box, DS_temporary, nullptr); }), "");
    ASSERT_EQ(code, ISS_code_curves);
    ASSERT_NE(lists.result_curves, nullptr);
    const auto* l = reinterpret_cast<const LINE_s*>(lists.result_curves);
    // A curve with sense '-' runs against its stored direction. Folding the sense in here accepts
    // either way of storing the same directed line.
    const double along = l->sense == '-' ? -l->direction.x : l->direction.x;
    EXPECT_LT(along, 0.0) << "N1 x N2 = z x y = -x";
}

// A sphere given first and a plane second reach the plane/sphere handler
// exchanged; its touching point comes back with the sphere's svec first,
// in the old method and in the phased method's special step alike.
TEST_F(IssDispatch, AnExchangedHandlersTouchingPointComesInTheCallersOrder)
{
    const struct {
        const char* name;
        int phase;
    } cases[] = {
        {"the old method", ISS_phase_unset},
        {"the phased method's special step", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ball of radius 1 has its centre one unit above the floor, so the two meet at the
        // origin alone and the answer is a single point, not a curve.
        node* ball = sphere({0, 0, 1}, 1);
        node* floor = plane(origin, z_dir);
        push(ball, floor, ISS_caller_whole);
        // The phase on the frame selects the path: unset takes the old method, while 1 makes the
        // gateway act as the special step. It is written after the push because it belongs to the
        // frame.
        stack.top->phase = c.phase;
        ISS_lists lists{};
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__seek_intersections(&lists, &stack, ball, floor, null_box, DS_temporary, nullptr); }), "");
        ASSERT_EQ(code, ISS_code_points);
        ASSERT_NE(lists.isolated_points, nullptr);
        EXPECT_EQ(lists.isolated_points->svec_1->surface, ball);
        EXPECT_EQ(lists.isolated_points->svec_2->surface, floor);
        EXPECT_EQ(lists.isolated_points->next, nullptr);
    }
}

// The geometry is the same as for the plain plane pair, but the wall's sense makes its effective
// normal -y. The flip of the line therefore comes from the surface sense alone.
TEST_F(IssDispatch, OppositeSensesFlipTheLine)
{
    node* floor = plane(origin, z_dir);
    node* wall = plane(origin, y_dir, '-');
    push(floor, wall, ISS_caller_whole);
    ISS_lists lists{};
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS__seek_intersections(&lists, &stack, floor, wall, null_box, DS_temporary, nullptr); }), "");
    ASSERT_EQ(code, ISS_code_curves);
    const auto* l = reinterpret_cast<const LINE_s*>(lists.result_curves);
    const double along = l->sense == '-' ? -l->direction.x : l->direction.x;
    EXPECT_GT(along, 0.0) << "z x -y = +x";
}

// The plane z = 1 cuts a sphere of radius 2 about the origin in a circle of radius sqrt(4 - 1) =
// sqrt(3). In a whole request the curve arrives as a segment under results.start, not in the lists
// that the gateway fills.
TEST_F(IssDispatch, PlaneCutsASphereInACircle)
{
    node* top = plane({0, 0, 1}, z_dir);
    node* ball = sphere(origin, 2);
    ISS_segment results{};
    ISS_svec_pair *isolated = nullptr, *terminators = nullptr;
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS_intersect(&results, &isolated, &terminators, ball, top, null_box, DS_temporary, nullptr, nullptr); }), "");
    ASSERT_EQ(code, ISS_code_curves);
    ASSERT_NE(results.start, nullptr);
    ASSERT_EQ(DS_node_type(results.start->curve), CIRCLE_nt);
    EXPECT_NEAR(reinterpret_cast<const CIRCLE_s*>(results.start->curve)->radius, std::sqrt(3.0), 1e-12);
}

// Viviani's figure eight: a sphere of radius 2 about (1, 0, 0) reaches the
// axis of the unit cylinder about z and touches the cylinder at (-1, 0, 0),
// so the cylinder/sphere handler leaves that point and hands the rest to
// the general method. Given sphere first, the handler works exchanged; the
// general method then puts the lists into the frame's order and marks the
// results final, so the gateway must not exchange them a second time. The
// old method's gateway on a whole request, in both orders: the curves and
// the point come back with the caller's first surface first.
int iss_dispatch_general_runs = 0;

// It counts the call and passes everything on unchanged. The count sits at namespace scope because
// a plain function pointer can carry no state of its own.
int iss_dispatch_counting_general(ISS_lists* lists, ISS_stack* stack, node* s1, node* s2, box b, ISS_given_data* given,
                                  int storage)
{
    ++iss_dispatch_general_runs;
    return ISS__general(lists, stack, s1, s2, b, given, storage);
}

// Both orders must give curves and points with the caller's first surface first. Exchanging twice
// would restore the handler's order, and the sphere-first row would then fail.
TEST_F(IssDispatch, AFallBackOfAnExchangedHandlerIsPutIntoTheCallersOrderOnce)
{
    node* tube = cylinder(origin, z_dir, 1);
    node* ball = sphere({1, 0, 0}, 2);
    const box around{{-3, 3}, {-3, 3}, {-3, 3}};
    const uvbox none{null_interval, null_interval};
    const struct {
        const char* name;
        node* first;
        node* second;
    } cases[] = {
        {"cylinder first: the handler's own order", tube, ball},
        {"sphere first: the handler works exchanged", ball, tube},
    };
    // Construction installs the counting method and keeps the one it replaces; destruction puts
    // that one back. A failed ASSERT returns from the test early, and the handlers would otherwise
    // keep the counting method for later tests.
    struct counting {
        ISS_general_method previous = ISS_set_handlers_general(&iss_dispatch_counting_general);
        ~counting() { ISS_set_handlers_general(previous); }
    } counting_general;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        iss_dispatch_general_runs = 0;
        ISS_segment results{};
        ISS_init_stack(&stack);
        ISS_frame* frame = ISS_push_stack(&stack, &results, 0, ISS_caller_whole, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, c.first, c.second, around, none, none, 1, 0, 1, 0,
                                          DS_temporary);
        ISS_lists lists{};
        int code = -1;
        ASSERT_EQ(raised_by([&] {
                      code = ISS__seek_intersections(&lists, &stack, c.first, c.second, around, DS_temporary, nullptr);
                  }),
                  "");
        EXPECT_EQ(iss_dispatch_general_runs, 1) << "the handler fell back on the general method";
        // This mark tells the gateway that order and sense are already settled. It lives on the
        // frame, so it has to be read before the pop below.
        EXPECT_EQ(frame->results_final, 1);
        EXPECT_EQ(code, ISS_code_curves);
        ASSERT_NE(lists.result_curves, nullptr);
        for (node* curve = lists.result_curves; curve != nullptr; curve = ISS__next_curve(curve)) {
            ASSERT_EQ(DS_node_type(curve), INTERSECTION_nt);
            EXPECT_EQ(reinterpret_cast<const INTERSECTION_s*>(curve)->surface[0], c.first);
        }
        ASSERT_NE(lists.terminator_points, nullptr) << "the touching point is kept";
        EXPECT_NEAR(lists.terminator_points->svec_1->pvec.x, -1, 1e-6);
        // Either list may be empty, so the loop proves the order of the points that exist; the
        // check above makes sure there is at least one terminator.
        for (ISS_svec_pair* list : {lists.isolated_points, lists.terminator_points})
            for (const ISS_svec_pair* pair = list; pair != nullptr; pair = pair->next) {
                EXPECT_EQ(pair->svec_1->surface, c.first);
                EXPECT_EQ(pair->svec_2->surface, c.second);
            }
        ISS__pop_frame(&stack);
    }
}

// A handler's fall-back after it has made a circle of its own: the circle
// joins the lists and the general method runs with the known points traced
// (kind 3, none given), which bounds nothing. The unit cylinder about z and
// a sphere of radius 1 about (1.5, 0, 0) reach the cylinder/sphere
// handler, which falls back at once; given sphere first, it works
// exchanged. The general method puts the circle into the caller's order
// and into the sense for surfaces of opposite senses, and marks the results
// final: the gateway must not flip it again.
int iss_dispatch_circle_falls_back(ISS_lists* lists, ISS_stack* stack, node* s1, node* s2, box b, ISS_given_data*,
                                   int storage)
{
    ++iss_dispatch_general_runs;
    // The circle need not be a true section of the two surfaces: its point (1.5, 0, 0.5) lies 1.5
    // from the axis of the unit cylinder. The test follows nothing but its sense through the
    // fall-back, and it must be in the lists before the general method starts.
    ISS_append_results(lists, reinterpret_cast<node*>(GDS_create_circle({1, 0, 0.5}, {0, 0, 1}, 0.5, storage, null_vector)));
    ISS_given_data traced{0, 3, nullptr, nullptr};
    return ISS__general(lists, stack, s1, s2, b, &traced, storage);
}

// The circle is made with sense '+', and two independent reversals may act on it: one for the
// sphere given first, one for opposite surface senses. One reversal leaves '-', and both together
// cancel to '+'. Repeating a sense step at the gateway would turn the opposite-sense rows the
// wrong way.
TEST_F(IssDispatch, AFallBackLeavesAHandlersCircleFlippedOnceForOppositeSenses)
{
    const box around{{-3, 3}, {-3, 3}, {-3, 3}};
    const uvbox none{null_interval, null_interval};
    const struct {
        const char* name;
        bool sphere_first;
        char sphere_sense;
        char circle_sense;
    } cases[] = {
        {"cylinder first, same senses", false, '+', '+'},
        {"cylinder first, opposite senses", false, '-', '-'},
        {"sphere first, same senses: put back into the caller's order", true, '+', '-'},
        {"sphere first, opposite senses", true, '-', '+'},
    };
    // The guard covers the whole loop and restores the earlier general method on leaving the test,
    // also after an early return from a failed ASSERT.
    struct stand_in {
        ISS_general_method previous = ISS_set_handlers_general(&iss_dispatch_circle_falls_back);
        ~stand_in() { ISS_set_handlers_general(previous); }
    } falling_back;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* tube = cylinder(origin, z_dir, 1);
        node* ball = n(GDS_create_sphere({1.5, 0, 0}, 1, c.sphere_sense, DS_temporary, null_vector, null_vector));
        node* first = c.sphere_first ? ball : tube;
        node* second = c.sphere_first ? tube : ball;
        iss_dispatch_general_runs = 0;
        ISS_segment results{};
        ISS_init_stack(&stack);
        ISS_push_stack(&stack, &results, 0, ISS_caller_whole, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       first, second, around, none, none, 1, 0, 1, 0, DS_temporary);
        ISS_lists lists{};
        int code = -1;
        ASSERT_EQ(raised_by([&] {
                      code = ISS__seek_intersections(&lists, &stack, first, second, around, DS_temporary, nullptr);
                  }),
                  "");
        EXPECT_EQ(iss_dispatch_general_runs, 1) << "the handler fell back";
        EXPECT_EQ(code, ISS_code_curves);
        EXPECT_EQ(results.start, nullptr) << "nothing bounded before the gateway's sense step";
        ASSERT_NE(lists.result_curves, nullptr);
        ASSERT_EQ(DS_node_type(lists.result_curves), CIRCLE_nt);
        EXPECT_EQ(ISS__sense(lists.result_curves), c.circle_sense);
        // A single curve must remain: the general method takes over the handler's circle without
        // adding a copy or curves of its own.
        EXPECT_EQ(ISS__next_curve(lists.result_curves), nullptr);
        ISS__pop_frame(&stack);
    }
}

// Coincidence is judged by place, not by node, sense, normal direction or defining point. The
// plane through (3, -2, 0) is still z = 0, and the reversed planes occupy the same points. The box
// with zero height in z checks that a flat box touching the plane does not turn the answer into a
// miss.
TEST_F(IssDispatch, CoincidentPlanesThroughTheWholeRequestAnswerThree)
{
    node* floor = plane(origin, z_dir);
    const box around{{-1, 1}, {-1, 1}, {-1, 1}};
    const struct {
        const char* name;
        node* other;
        box b;
    } cases[] = {
        {"an identical plane", plane(origin, z_dir), null_box},
        {"an identical plane in a box", plane(origin, z_dir), around},
        {"the plane through another point of it", plane({3, -2, 0}, z_dir), null_box},
        {"the same plane with the opposite sense", plane(origin, z_dir, '-'), null_box},
        {"the plane with its normal reversed", plane(origin, {0, 0, -1}), around},
        {"the very same node", floor, null_box},
        {"an identical plane in a box flat in that plane", plane(origin, z_dir), box{{-1, 1}, {-1, 1}, {0, 0}}},
        {"a plane offset by less than the linear resolution", plane({0, 0, 1e-9}, z_dir), null_box},
    };
    for (const auto& c : cases) {
        ISS_segment results{};
        ISS_svec_pair *isolated = nullptr, *terminators = nullptr;
        int code = -1;
        ASSERT_EQ(raised_by([&] {
                      code = ISS_intersect(&results, &isolated, &terminators, floor, c.other, c.b, DS_temporary,
                                           nullptr, nullptr);
                  }),
                  "")
            << c.name;
        EXPECT_EQ(code, ISS_code_coincident) << c.name;
        // Coincident surfaces share a whole region, so the answer lies in the code alone, and
        // callers must not expect a curve or an isolated point with it.
        EXPECT_EQ(results.start, nullptr) << c.name;
        EXPECT_EQ(isolated, nullptr) << c.name;
    }
}

// ---------------------------------------------------------------- the special step

TEST_F(IssDispatch, FailingSpecialStepPutsTheRangeDataBack)
{
    node* floor = plane(origin, z_dir);
    node* wall = plane(origin, y_dir);
    ISS_init_stack(&stack);
    interval u{0, 1}, v{0, 1};
    // Tautness 1 widens u from 0..1 to -0.1..1.1, so the working range differs from the extent and
    // putting back the wrong one would show.
    set_work_ranges(&u, &v, &stack, floor, 1, nullptr);
    REL_range_s* data = range_data(floor);
    // This is a copy by value, because the special step may change the slot in place and a pointer
    // into it would change along with it.
    const REL_range_slot before = data->slot[0];
    push(floor, wall, ISS_caller_whole);
    ISS_results results{};
    results.code = ISS_code_failure;
    // A failure of another module, forced while the special step works on
    // the whole surfaces (the range data hidden), unwinds through it.
    // (Not at the poll that ends the hiding itself: the step has not begun.)
    int hidden_polls = 0;
    const forced_failure failure(
        [&] {
            const REL_range_s* now = range_data(floor);
            // The data may be hidden either by detaching it or by changing its working range, and
            // the test accepts both. It thus depends on the effect and not on how the hiding is
            // done.
            const bool hidden = now == nullptr || now->slot[0].u_working.low != before.u_working.low;
            // The count grows while the data is hidden and not otherwise, since the right side is
            // skipped when the first condition is false. The failure comes at the third such poll.
            return hidden && ++hidden_polls > 2;
        },
        "ICC");
    const int code = ERR_protect(
        [&] {
            ISS__oversee_search(&results, &stack, floor, wall);
            return 0;
        },
        [](const ERR_record& r) { return r.code; });
    ASSERT_TRUE(forced_failure::raised()) << "the special step ran with the range data hidden";
    EXPECT_EQ(code, forced_failure::code) << "another module's failure goes on";
    // The same pointer is wanted, not merely equal values: the stack still refers to this data,
    // and the clearing at the end of the test relies on it.
    ASSERT_EQ(range_data(floor), data) << "attached again after the unwind";
    EXPECT_EQ(data->slot[0].u_working.low, before.u_working.low);
    EXPECT_EQ(data->slot[0].u_extent.high, before.u_extent.high);
    EXPECT_EQ(stack.top->phase, 1);
    ISS_clear_work_ranges(&stack, floor);
}

// The special step's coincident answer must reach the results and stop the search. The code is
// preset to failure so that the answer is seen to be written, and the phase has to be back at
// unset.
TEST_F(IssDispatch, CoincidentSurfacesEndThePhasedSearchAtOnce)
{
    node* floor = plane(origin, z_dir);
    push(floor, plane(origin, z_dir), ISS_caller_whole);
    ISS_results results{};
    results.code = ISS_code_failure;
    ASSERT_EQ(raised_by([&] { ISS__oversee_search(&results, &stack, floor, stack.top->surface_2); }), "");
    EXPECT_EQ(results.code, ISS_code_coincident);
    EXPECT_EQ(stack.top->phase, ISS_phase_unset) << "no phase ran";
}

// Whether a pair may go to the gateway depends on its types and on the kind of caller. Swept
// surface and plane pass for a whole request but not for a caller at a point or between points, in
// whichever order the surfaces come. B-surface with plane is refused even for a whole request, in
// line with the pair table, which has no handler for it.
TEST_F(IssDispatch, SpecialPairGatewayRule)
{
    node* floor = plane(origin, z_dir);
    node* sheet = b_surface();
    node* swept = n(GDS_create_swept_surf(line(origin, x_dir), z_dir, '+', DS_temporary));
    EXPECT_TRUE(ISS_special_pair_applies(floor, sphere(origin, 1), ISS_caller_whole));
    EXPECT_FALSE(ISS_special_pair_applies(sheet, floor, ISS_caller_whole));
    EXPECT_FALSE(ISS_special_pair_applies(swept, floor, ISS_caller_at_pvec));
    EXPECT_FALSE(ISS_special_pair_applies(floor, swept, ISS_caller_between_pvecs));
    EXPECT_TRUE(ISS_special_pair_applies(swept, floor, ISS_caller_whole));
    // The blend is built by hand here because the case needs an elliptic spine and both end points
    // given.
    hvec ends[2] = {GDS_bare_hvec(origin), GDS_bare_hvec(origin)};
    const GDS_blend_side a{floor, 0.5, NULL_DOUBLE, 'R'}, b{plane(origin, y_dir), 0.5, NULL_DOUBLE, 'R'};
    node* spine = ellipse(origin, x_dir, 2, y_dir, 1);
    node* blend = n(GDS_create_blended_edge(a, b, spine, 'L', &ends[0], &ends[1], '+', DS_temporary));
    node* bound = n(GDS_create_blend_bound(blend, 0, '+', DS_temporary));
    EXPECT_TRUE(ISS_special_pair_applies(bound, sheet, ISS_caller_whole))
        << "a bound of an elliptic-spine blend with ends reaches the gateway";
}

}  // namespace
