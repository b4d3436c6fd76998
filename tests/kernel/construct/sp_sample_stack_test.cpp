// The sampling stack of SP-curve approximation: pairs awaiting a segment,
// the stack's points and parameters through pushes, restarts and growth
// (with every write past its storage refused), the quadratic B-curve data
// of a finished polygon and its closure test, the trial SP-curve and its
// shell, the middle control point of a segment, and the parameter-plane
// helpers at their boundaries.
#include "kernel/construct/cns.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// It stands for an unset (u, v) pair, and options() passes it where a pair must be given but none
// is wanted.
constexpr CNS_uv no_uv{NULL_DOUBLE, NULL_DOUBLE};

// Null is a marker value that is stored and copied but never computed, so an exact comparison is
// right here. A tolerance would have no meaning for it.
bool is_null(double x) { return x == NULL_DOUBLE; }

// A sample at curve parameter t (its knot too) with (u, v) and direction.
pspace_sample sample(double t, double u, double v, double du = NULL_DOUBLE, double dv = NULL_DOUBLE)
{
    // Starting from the empty sample gives every field not set below its default. The direction
    // stays null unless it is passed, and the middle control point tests rely on that for their
    // cases without a direction.
    pspace_sample s = CNS_empty_sample();
    s.t = t;
    s.target_parm = t;
    s.u = u;
    s.v = v;
    s.du = du;
    s.dv = dv;
    return s;
}

// The fixture keeps one stack per test, and each test wraps it in a CNS_sample_stack_guard so that
// grown storage goes back when the scope ends. The surface infos made by info_of are not tracked
// here, so each test frees its own.
class SpSampleStack : public DerivedGeometry {
protected:
    // The stack lives on the heap, as large records of the driver do.
    std::unique_ptr<CNS_sp_sample_stack> stack = std::make_unique<CNS_sp_sample_stack>();

    // This index counts from the bottom of the storage, while CNS_sample_stack_point counts from
    // the top. With one segment pushed, point_at(s, 1) and CNS_sample_stack_point(s, -1) are the
    // same control point.
    static CNS_uv point_at(const CNS_sp_sample_stack& s, int index) { return s.points[index]; }

    // Samples 0 .. n - 1 at t = i, (u, v) = (i, i^2 / 100), each segment
    // with a control point (i + 0.5, -i): the stack ends at depth n - 1,
    // grown whenever it is full.
    static void fill(CNS_sp_sample_stack* s, int n, CNS_uv shift = {0, 0})
    {
        // Sample 0 carries no segment, so after the start the depth is 0 although one sample is
        // held. Depth counts segments, here and in all the tests below.
        const pspace_sample first = sample(0, 0, 0);
        CNS_sample_stack_start(s, &first, &first, shift);
        fill_on(s, n, shift);
    }

    // Continues `fill` from the stack's depth to n samples.
    static void fill_on(CNS_sp_sample_stack* s, int n, CNS_uv shift = {0, 0})
    {
        // The stack at depth d already holds samples 0 to d, so the next one to add is d + 1. The
        // test for a full stack comes before the write and not after the push. Hence 201 samples
        // (200 pushes) end with free at 0 and the storage not yet grown, which is the state
        // several tests need.
        for (int i = CNS_sample_stack_depth(s) + 1; i < n; ++i) {
            if (s->free == 0) CNS_sample_stack_extend(s);
            const pspace_sample next = sample(i, i, i * i / 100.0);
            // The next sample and the control point are both written above the top, and only the
            // push makes them part of the polygon. For i = 3 the control point (2.5, -2) goes to
            // points[5] and the sample (3, 0.09) to points[6].
            CNS_sample_stack_set_next(s, &next, shift);
            CNS_sample_stack_set_mid(s, i - 0.5, -(i - 1.0), shift.u, shift.v);
            CNS_sample_stack_push(s);
        }
    }

    // Checks every point and parameter that `fill` left.
    static void expect_filled(const CNS_sp_sample_stack& s, int n, const std::string& what)
    {
        // Samples lie at the even indices and control points at the odd ones, while parameters
        // start at slot 1. Sample 3 is points[6] = (3, 0.09) with parms[4] = 3, and the control
        // point after it has u = 3.5. The exact comparisons hold for a fill with zero shift. A
        // failed ASSERT leaves only this helper, not the test that called it.
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(s.points[2 * i].u, i) << what << " sample " << i;
            ASSERT_EQ(s.points[2 * i].v, i * i / 100.0) << what << " sample " << i;
            ASSERT_EQ(s.parms[i + 1], i) << what << " parameter " << i;
            if (i + 1 < n) {
                ASSERT_EQ(s.points[2 * i + 1].u, i + 0.5) << what << " control point " << i;
            }
        }
    }

    static CNS_sp_surface_info info_of(node* surface)
    {
        // The record goes back by value, and the caller must pass it to CNS_free_surface_info once
        // it is done with it.
        CNS_sp_surface_info info{};
        CNS_surface_info(&info, surface);
        return info;
    }

    static CNS_sp_options options()
    {
        CNS_sp_options o{};
        // The initialiser returns a pointer, and the record behind it is copied out before the
        // local o ends. Callers keep their copy changeable because the trial SP-curve is stored in
        // it.
        return *CNS_init_sp_options(&o, 0.001, false, false, false, 1, true, no_uv, {0, 0}, true, {0, 1});
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Sample pairs
// ---------------------------------------------------------------------------

TEST_F(SpSampleStack, PairStackHoldsTwoPairsLastInFirstOutAndAnswersTheDefaultWhenEmpty)
{
    // A zeroed pair stack is an empty one. Popping it gives a default pair with null positions and
    // zero shifts and raises nothing, unlike CNS_sample_stack_pop, which fails at depth 0.
    CNS_sp_pair_stack pairs{};
    const CNS_sp_sample_pair none = CNS_pair_stack_pop(&pairs);
    EXPECT_TRUE(is_null(none.first.u));
    EXPECT_TRUE(is_null(none.second.u));
    EXPECT_EQ(none.second.su_length, 1.0);
    EXPECT_EQ(none.shift_u, 0.0);
    EXPECT_EQ(none.aux_v, 0.0);
    EXPECT_TRUE(is_null(CNS_pair_stack_top(&pairs).first.u));
    EXPECT_TRUE(CNS_pair_stack_empty(&pairs));

    const pspace_sample a = sample(0, 1, 2), b = sample(1, 3, 4), c = sample(2, 5, 6);
    // The shifts are whole periods such as 2π, not integers.
    const CNS_sp_sample_pair first = CNS_pair_make(&a, &b, two_pi, 0, 0.5, 0);
    const CNS_sp_sample_pair second = CNS_pair_make(&b, &c, 0, -two_pi, 0, 0.25);
    CNS_pair_stack_push(&pairs, &first);
    CNS_pair_stack_push(&pairs, &second);
    // The count alone would not show that the top was left alone. The top must still be the second
    // pair, whose shift_v is -2π, whereas the refused pair has shift_v = 0.
    CNS_pair_stack_push(&pairs, &first);  // a third is not taken
    EXPECT_EQ(CNS_pair_stack_count(&pairs), 2);
    EXPECT_EQ(CNS_pair_stack_top(&pairs).shift_v, -two_pi);

    // The top pair (b, c) becomes (a, c) with 1, 2, 3, 4 as its shifts and auxiliary values. The
    // pair beneath must not change, so the following pop is expected to give the first pair's 2π
    // and 0.5.
    CNS_pair_stack_replace_top(&pairs, &a, 1, 2, 3, 4);
    const CNS_sp_sample_pair replaced = CNS_pair_stack_pop(&pairs);
    EXPECT_EQ(replaced.first.u, a.u);
    EXPECT_EQ(replaced.second.u, c.u) << "the second sample stays";
    EXPECT_EQ(replaced.shift_u, 1);
    EXPECT_EQ(replaced.aux_v, 4);
    const CNS_sp_sample_pair rest = CNS_pair_stack_pop(&pairs);
    EXPECT_EQ(rest.shift_u, two_pi);
    EXPECT_EQ(rest.aux_u, 0.5);
    EXPECT_TRUE(CNS_pair_stack_empty(&pairs));

    CNS_pair_stack_replace_top(&pairs, &c, 9, 9, 9, 9);  // nothing to replace
    EXPECT_EQ(CNS_pair_stack_count(&pairs), 0);
    CNS_pair_stack_push(&pairs, &first);
    CNS_pair_stack_clear(&pairs);
    EXPECT_TRUE(CNS_pair_stack_empty(&pairs));
}

// ---------------------------------------------------------------------------
// The stack
// ---------------------------------------------------------------------------

TEST_F(SpSampleStack, StartedStackHoldsOneShiftedPointAndOneParameterThenGrowsBySegments)
{
    // The guard ends before the fixture's stack does, so its release works on a stack that still
    // exists.
    CNS_sample_stack_guard guard(stack.get());
    const pspace_sample a = sample(0.5, 6.0, 1.0, 1, 0), b = sample(0.75, 0.2, 1.5, 1, 0);
    const CNS_uv shift{-two_pi, 0};
    // The shift is added as the sample is stored: u = 6 becomes 6 - 2π, about -0.283, while the
    // parameter 0.5 goes in unshifted. The slots above the only sample must read as null, so that
    // a next sample that was never written can be told from a real one.
    ASSERT_TRUE(CNS_sample_stack_start(stack.get(), &a, &a, shift));
    EXPECT_EQ(stack->capacity, 200);
    EXPECT_EQ(CNS_sample_stack_depth(stack.get()), 0);
    EXPECT_EQ(CNS_sample_stack_top(stack.get()), stack->inline_points);
    EXPECT_DOUBLE_EQ(CNS_sample_stack_point(stack.get(), 0).u, 6.0 - two_pi);
    EXPECT_EQ(stack->parm_top, stack->parms + 1);
    EXPECT_EQ(stack->parms[1], 0.5);
    EXPECT_TRUE(is_null(stack->parms[2]));
    EXPECT_TRUE(is_null(CNS_sample_stack_point(stack.get(), 2).u)) << "no next sample yet";

    // The next sample is written above the top without moving it; the
    // polygon step then commits it.
    const CNS_uv next = CNS_sample_stack_set_next(stack.get(), &b, {0, 0});
    EXPECT_EQ(next.u, 0.2);
    EXPECT_EQ(CNS_sample_stack_depth(stack.get()), 0);
    CNS_sample_stack_set_mid(stack.get(), 0.0, 1.2, -0.1, 0.0);
    // The smoothed point takes half of the control point and a quarter of each neighbouring
    // sample: 0.5 * -0.1 + 0.25 * (-0.283 + 0.2), about -0.071. These are the weights of a
    // quadratic Bézier segment at its middle. It reads the next sample, so that must be set first.
    EXPECT_DOUBLE_EQ(CNS_sample_stack_smoothed_mid(stack.get()).u,
                     0.5 * -0.1 + 0.25 * (6.0 - two_pi + 0.2));

    CNS_sample_stack_push(stack.get());
    // After the push the top is the slot that held the next sample. Setting it again writes b's
    // position and its parameter 0.75 there without moving anything, so one segment accounts for
    // two points, one parameter and one unit of free.
    CNS_sample_stack_set_top(stack.get(), &b, {0, 0});
    EXPECT_EQ(CNS_sample_stack_depth(stack.get()), 1);
    EXPECT_EQ(stack->free, 199);
    EXPECT_EQ(CNS_sample_stack_top(stack.get()), stack->points + 2);
    EXPECT_EQ(stack->parm_top, stack->parms + 2);
    EXPECT_DOUBLE_EQ(point_at(*stack, 0).u, 6.0 - two_pi);
    EXPECT_EQ(point_at(*stack, 1).u, -0.1);
    EXPECT_EQ(point_at(*stack, 2).u, 0.2);
    EXPECT_EQ(CNS_sample_stack_point(stack.get(), -1).u, -0.1) << "points count from the top";
    EXPECT_EQ(stack->parms[2], 0.75);

    // A pop steps back over one whole segment, the sample and its control point together, and
    // takes the parameter top back by one.
    CNS_sample_stack_pop(stack.get());
    EXPECT_EQ(CNS_sample_stack_depth(stack.get()), 0);
    EXPECT_EQ(stack->parm_top, stack->parms + 1);

    // A restart keeps the storage but holds the new sample alone.
    CNS_sample_stack_push(stack.get());
    // The push before this gives the restart a segment to drop. Without it, a restart that failed
    // to reset the depth would go unnoticed.
    CNS_sample_stack_restart(stack.get(), &b, &b, {two_pi, 0});
    EXPECT_EQ(CNS_sample_stack_depth(stack.get()), 0);
    EXPECT_DOUBLE_EQ(point_at(*stack, 0).u, 0.2 + two_pi);
    EXPECT_EQ(stack->parms[1], 0.75);

    // The shift must not be added to a null coordinate, since the sum would no longer compare
    // equal to the null marker and would pass for a position.
    const pspace_sample nowhere = CNS_empty_sample();
    EXPECT_TRUE(is_null(CNS_sample_stack_set_top(stack.get(), &nowhere, shift).u))
        << "a sample without position stores no shifted point";
}

// The stack is filled to its last inline slot, grown once by hand and once by the fill itself, and
// its contents are compared after each growth. Growing moves the storage, so a pointer into points
// or parms taken before an extend must not be used after it.
TEST_F(SpSampleStack, GrowthByTwoHundredKeepsEveryPointAndParameterAndReleaseFreesIt)
{
    node* mark = DS_temp_mark();
    {
        // The guard lives in its own block so that its destructor has run before the checks that
        // follow the block.
        CNS_sample_stack_guard guard(stack.get());
        fill(stack.get(), 201);
        EXPECT_EQ(stack->free, 0) << "200 samples fill the inline storage exactly";
        EXPECT_EQ(stack->points, stack->inline_points);

        // The 201st sample: the stack must grow before it is written.
        CNS_sample_stack_extend(stack.get());
        EXPECT_EQ(stack->capacity, 400);
        EXPECT_EQ(stack->free, 200);
        EXPECT_NE(stack->points, stack->inline_points);
        // Sample 200 sits at points[400] and its parameter at parms[201]. Both tops must be
        // carried over to the same places in the new storage, because they are pointers and not
        // indices.
        EXPECT_EQ(CNS_sample_stack_top(stack.get()), stack->points + 400);
        EXPECT_EQ(stack->parm_top, stack->parms + 201);
        expect_filled(*stack, 201, "after growth");

        // The fill goes on from depth 200 with 200 segments free. Samples 201 to 400 use them up,
        // and sample 401 finds free at 0 and grows the stack to 600. So 402 is the smallest number
        // of samples that forces the second growth.
        fill_on(stack.get(), 402);
        EXPECT_EQ(stack->capacity, 600);
        expect_filled(*stack, 402, "after two growths");
    }
    EXPECT_EQ(stack->points, stack->inline_points);
    EXPECT_EQ(stack->parms, stack->inline_parms);
    EXPECT_EQ(stack->mults, stack->inline_mults);
    EXPECT_EQ(stack->capacity, 200) << "released storage is the inline storage alone";
    EXPECT_EQ(left_after(mark), 0) << "the guard frees the grown storage";
    DS_temp_clear(mark);
}

// A failure is raised while the stack is on grown storage, and the guard inside the lambda must
// still hand that storage back as the failure passes through. The stack itself belongs to the
// fixture, so it can be examined afterwards.
TEST_F(SpSampleStack, GuardFreesGrownStorageWhenAFailureUnwinds)
{
    node* mark = DS_temp_mark();
    const std::string raised = raised_by([&] {
        CNS_sample_stack_guard guard(stack.get());
        fill(stack.get(), 250);
        CNS_sample_stack_pop(stack.get());
        // 250 samples give depth 249, and the pop above makes it 248. The loop pops 249 times: 248
        // of these reach depth 0, and the last one has nothing left to take.
        for (int i = 0; i < 249; ++i) CNS_sample_stack_pop(stack.get());  // the last pop fails
    });
    EXPECT_EQ(raised, "class 1 CNS_sample_stack_pop");
    EXPECT_EQ(stack->points, stack->inline_points);
    EXPECT_EQ(left_after(mark), 0);
    DS_temp_clear(mark);
}

// A full stack, inline or grown, takes no write past its storage: each
// such write is a severe internal error and leaves the stack as it was.
// (Grown storage is work memory, where AddressSanitizer sees its end.)
TEST_F(SpSampleStack, FullStackRefusesEveryWritePastItsStorage)
{
    // No parameter written by the fill reaches 1000, the largest being 400. A refused write that
    // landed on a kept parameter would show up in expect_filled, and the permitted write at the
    // end is recognised by this value.
    const pspace_sample s = sample(1000, 1, 1);
    // Each row holds one access above the top of a full stack and the routine expected to raise.
    // The smoothed control point only reads, and it fails inside CNS_sample_stack_point because it
    // fetches its points through that routine, so that is the name reported.
    const struct {
        const char* name;
        std::function<void(CNS_sp_sample_stack*)> write;
        const char* raised;
    } writes[] = {
        {"next sample", [&](CNS_sp_sample_stack* k) { CNS_sample_stack_set_next(k, &s, {0, 0}); },
         "class 1 CNS_sample_stack_set_next"},
        {"control point", [](CNS_sp_sample_stack* k) { CNS_sample_stack_set_mid(k, 1, 1, 0, 0); },
         "class 1 CNS_sample_stack_set_mid"},
        {"push", [](CNS_sp_sample_stack* k) { CNS_sample_stack_push(k); }, "class 1 CNS_sample_stack_push"},
        {"point past the storage", [](CNS_sp_sample_stack* k) { CNS_sample_stack_point(k, 1); },
         "class 1 CNS_sample_stack_point"},
        {"smoothed control point", [](CNS_sp_sample_stack* k) { CNS_sample_stack_smoothed_mid(k); },
         "class 1 CNS_sample_stack_point"},
    };
    // 201 samples fill the inline storage of 200 segments, and 401 fill the storage after one
    // growth to 400. The guard is made anew in the inner loop, so each case starts from the inline
    // storage again.
    for (const int samples : {201, 401}) {
        for (const auto& w : writes) {
            CNS_sample_stack_guard guard(stack.get());
            fill(stack.get(), samples);
            ASSERT_EQ(stack->free, 0);
            EXPECT_EQ(raised_by([&] { w.write(stack.get()); }), w.raised) << w.name << ", " << samples << " samples";
            EXPECT_EQ(stack->free, 0) << w.name;
            EXPECT_EQ(CNS_sample_stack_top(stack.get()), stack->points + 2 * (samples - 1)) << w.name;
            expect_filled(*stack, samples, w.name);
            // The last sample's own slots are the last of the storage and
            // stay writable.
            CNS_sample_stack_set_top(stack.get(), &s, {0, 0});
            EXPECT_EQ(stack->parms[samples], 1000) << w.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Polygons
// ---------------------------------------------------------------------------

TEST_F(SpSampleStack, PolygonDataHasKnotsAndMultiplicitiesOfAQuadraticBCurveThroughTheSamples)
{
    const CNS_sp_surface_info info = info_of(as_node(GDS_create_plane(origin, Z, DS_temporary, X)));
    // A polygon of d segments has 2d + 1 vertices, and the multiplicities add up to that number
    // plus 3. Three open segments give 3 + 2 + 2 + 3 = 10 for 7 vertices. Double inner knots make
    // a quadratic curve pass through its samples. A periodic loop gets one more knot at each end
    // with multiplicity 1: parameters 0, 1, 2 give knots -1 to 3 and 1 + 2 + 2 + 2 + 1 = 8 for 5
    // vertices.
    const struct {
        const char* name;
        std::vector<CNS_uv> points;  // sample, control point, sample, ...
        std::vector<double> parms;
        bool ask_periodic;
        std::vector<double> knots;
        std::vector<int> mults;
    } cases[] = {
        {"one open segment", {{0, 0}, {1, 1}, {2, 0}}, {0.25, 0.5}, true, {0.25, 0.5}, {3, 3}},
        {"three open segments",
         {{0, 0}, {1, 1}, {2, 0}, {3, -1}, {4, 0}, {5, 1}, {6, 0}},
         {0, 1, 3, 4},
         true,
         {0, 1, 3, 4},
         {3, 2, 2, 3}},
        {"closed loop joining tangentially",
         {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, 0}},
         {0, 1, 2},
         true,
         {-1, 0, 1, 2, 3},
         {1, 2, 2, 2, 1}},
        {"closed loop, periodic not asked", {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, 0}}, {0, 1, 2}, false, {0, 1, 2},
         {3, 2, 3}},
    };
    for (const auto& c : cases) {
        const int d = static_cast<int>(c.parms.size()) - 1;
        CNS_sample_stack_guard guard(stack.get());
        CNS_sample_stack_init(stack.get());
        for (int i = 0; i <= 2 * d; ++i) stack->points[i] = c.points[i];
        for (int i = 0; i <= d; ++i) stack->parms[i + 1] = c.parms[i];
        // The points and parameters are already in place, so each push only raises the depth over
        // one more segment. After d pushes the stack counts as holding the whole polygon.
        for (int i = 0; i < d; ++i) CNS_sample_stack_push(stack.get());

        int n_vertices = 0, n_knots = 0;
        const double *vertices = nullptr, *knots = nullptr;
        const int* mults = nullptr;
        // Both flags go in as what the caller asks for and come out as what the polygon turned out
        // to be. The open cases ask for a periodic curve and must get false back.
        bool closed = true, periodic = c.ask_periodic;
        ASSERT_TRUE(CNS_polygon_b_curve_data(&n_vertices, &vertices, &n_knots, &knots, &mults, &closed, &periodic,
                                             stack.get(), &info))
            << c.name;
        ASSERT_EQ(n_vertices, 2 * d + 1) << c.name;
        EXPECT_EQ(vertices[2 * (n_vertices - 1)], c.points.back().u) << c.name;
        ASSERT_EQ(std::vector<double>(knots, knots + n_knots), c.knots) << c.name;
        ASSERT_EQ(std::vector<int>(mults, mults + n_knots), c.mults) << c.name;
        // Only a periodic result has the two extra knots, so the expected flag follows from the
        // table: 5 knots for 3 parameters means periodic, 3 for 3 does not.
        EXPECT_EQ(periodic, c.knots.size() == c.parms.size() + 2) << c.name;

        // The data makes a B-curve that passes through the first and last
        // samples at their parameters.
        B_CURVE_s* curve = nullptr;
        ASSERT_EQ(CNS_b_curve(&curve, 2, n_vertices, vertices, n_knots, knots, mults, true, 1, false, false, periodic,
                              false, closed, false, 2, false, 1, DS_temporary),
                  CNS_b_curve_made)
            << c.name;
        for (const int end : {0, d}) {
            const cvec at_end = at(as_node(curve), c.parms[end]);
            EXPECT_NEAR(at_end.pvec.x, c.points[2 * end].u, 1e-12) << c.name << " at sample " << end;
            EXPECT_NEAR(at_end.pvec.y, c.points[2 * end].v, 1e-12) << c.name << " at sample " << end;
        }
        GDS_delete_node(as_node(curve));
    }
    // Freeing needs a record that can be changed, and info is const, so a copy is passed. Only
    // this one of the two may be freed.
    CNS_sp_surface_info to_free = info;
    CNS_free_surface_info(&to_free);
}

// Each row ends a polygon of five points whose first leg runs from (0, 0) to (1, 0). Closure
// compares the last point with the first, and periodicity also needs the last leg parallel to the
// first. From (-1, 0) to (0, 0) the leg is (1, 0), hence periodic. From (0, -1) it is (0, 1),
// hence closed only.
TEST_F(SpSampleStack, ClosureNeedsEndsWithinTheAngularPrecisionOfTheBoxWidths)
{
    // On the unit cylinder the u width is 2π and the unbounded v counts as
    // 1000.
    CNS_sp_surface_info info = info_of(as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X)));
    const double p = RES_angular();
    const struct {
        const char* name;
        CNS_uv last;
        CNS_uv last_leg_from;  // the point before the last
        bool ask_closed, ask_periodic;
        // A polygon that is not closed is never expected to be periodic, even where that was asked
        // for. This covers both the rows with ends too far apart and the row where closure was not
        // asked.
        bool closed, periodic;
    } cases[] = {
        {"ends equal, legs parallel", {0, 0}, {-1, 0}, true, true, true, true},
        {"ends equal, legs parallel, periodic not asked", {0, 0}, {-1, 0}, true, false, true, false},
        {"ends equal, legs across", {0, 0}, {0, -1}, true, true, true, false},
        {"u apart by half the precision of 2π", {0.5 * p * two_pi, 0}, {-1, 0}, true, true, true, true},
        {"u apart by twice the precision of 2π", {2 * p * two_pi, 0}, {-1, 0}, true, true, false, false},
        {"v apart within the precision of 1000", {0, 0.5 * p * 1000}, {-1, 0.5 * p * 1000}, true, true, true, true},
        {"v apart past the precision of 1000", {0, 2 * p * 1000}, {-1, 0}, true, true, false, false},
        {"closure not asked", {0, 0}, {-1, 0}, false, true, false, false},
    };
    for (const auto& c : cases) {
        const CNS_uv points[] = {{0, 0}, {1, 0}, {0, 1}, c.last_leg_from, c.last};
        bool closed = c.ask_closed, periodic = c.ask_periodic;
        CNS_polygon_closure(&closed, &periodic, &info, 5, points);
        EXPECT_EQ(closed, c.closed) << c.name;
        EXPECT_EQ(periodic, c.periodic) << c.name;
    }
    bool closed = true, periodic = true;
    const CNS_uv one_point[] = {{0, 0}};
    CNS_polygon_closure(&closed, &periodic, &info, 1, one_point);
    EXPECT_FALSE(closed || periodic) << "a single point is no loop";
    CNS_free_surface_info(&info);
}

// The depth of 251 needs more multiplicities than the 203 held inline. The polygon is open, its
// ends lying at u = 0 and u = 251, so both passes end with 252 knots whether or not a periodic
// curve is asked for.
TEST_F(SpSampleStack, PolygonDeeperThanTheInlineMultiplicitiesUsesWorkMemory)
{
    CNS_sp_surface_info info = info_of(as_node(GDS_create_plane(origin, Z, DS_temporary, X)));
    node* mark = DS_temp_mark();
    for (const bool ask_periodic : {false, true}) {
        CNS_sample_stack_guard guard(stack.get());
        fill(stack.get(), 252);  // depth 251: 252 parameters, 254 knots when periodic
        int n_vertices = 0, n_knots = 0;
        const double *vertices = nullptr, *knots = nullptr;
        const int* mults = nullptr;
        bool closed = true, periodic = ask_periodic;
        ASSERT_TRUE(CNS_polygon_b_curve_data(&n_vertices, &vertices, &n_knots, &knots, &mults, &closed, &periodic,
                                             stack.get(), &info));
        EXPECT_FALSE(closed);
        EXPECT_EQ(n_vertices, 503);
        ASSERT_EQ(n_knots, 252);
        EXPECT_NE(mults, stack->inline_mults);
        int sum = 0;
        for (int i = 0; i < n_knots; ++i) sum += mults[i];
        // The end knots count 3 each and the 250 inner ones 2 each: 3 + 500 + 3 = 506, which is
        // 503 vertices plus 3.
        EXPECT_EQ(sum, n_vertices + 3);
        EXPECT_EQ(knots[251], 251);
    }
    EXPECT_EQ(stack->mults, stack->inline_mults);
    EXPECT_EQ(left_after(mark), 0);
    DS_temp_clear(mark);

    CNS_sample_stack_init(stack.get());
    // The counts start at -1 so that the zeros expected below can only come from the refused call
    // itself.
    int n_vertices = -1, n_knots = -1;
    const double *vertices = nullptr, *knots = nullptr;
    const int* mults = nullptr;
    bool closed = true, periodic = true;
    EXPECT_FALSE(CNS_polygon_b_curve_data(&n_vertices, &vertices, &n_knots, &knots, &mults, &closed, &periodic,
                                          stack.get(), &info))
        << "a single sample is no polygon";
    EXPECT_EQ(n_vertices, 0);
    EXPECT_EQ(n_knots, 0);
    CNS_free_surface_info(&info);
}

// This is the tightest case for the inline arrays: 201 parameters and two added knots take 203
// slots. The sample parameters start at slot 1 so that slot 0 is free for the knot before the
// first one, and here the knots therefore begin at the very start of the array.
TEST_F(SpSampleStack, StackFilledExactlyGivesPeriodicDataWithinItsStorage)
{
    // Depth 200 on the inline storage: the periodic knots use the first
    // and the last parameter slot, the multiplicities all 203.
    CNS_sp_surface_info info = info_of(as_node(GDS_create_plane(origin, Z, DS_temporary, X)));
    CNS_sample_stack_guard guard(stack.get());
    fill(stack.get(), 201);
    ASSERT_EQ(stack->free, 0);
    // Close the polygon on itself tangentially: last sample at the first,
    // the leg into it along the first leg.
    stack->points[400] = stack->points[0];
    stack->points[1] = {0.5, 0};
    // The last leg now runs from (-0.5, 0) to (0, 0), which is (0.5, 0) like the first leg, so the
    // loop joins tangentially and can be periodic.
    stack->points[399] = {-0.5, 0};
    int n_vertices = 0, n_knots = 0;
    const double *vertices = nullptr, *knots = nullptr;
    const int* mults = nullptr;
    bool closed = true, periodic = true;
    ASSERT_TRUE(CNS_polygon_b_curve_data(&n_vertices, &vertices, &n_knots, &knots, &mults, &closed, &periodic,
                                         stack.get(), &info));
    ASSERT_TRUE(periodic);
    EXPECT_EQ(n_knots, 203);
    EXPECT_EQ(mults, stack->inline_mults);
    EXPECT_EQ(knots, stack->inline_parms);
    // The added knots repeat the neighbouring spans one period (200) away: the last parameter but
    // one, 199, less 200 gives -1, and the second parameter, 1, plus 200 gives 201.
    EXPECT_EQ(knots[0], 199 - 200);
    EXPECT_EQ(knots[202], 1 + 200);
    EXPECT_EQ(mults[202], 1);
    EXPECT_EQ(stack->points, stack->inline_points) << "the pointer after the arrays is intact";
    EXPECT_EQ(stack->parms, stack->inline_parms);
    CNS_free_surface_info(&info);
}

// ---------------------------------------------------------------------------
// Trial SP-curve
// ---------------------------------------------------------------------------

TEST_F(SpSampleStack, TrialCurveLiesDiagonallyInTheBoxAndItsShellFollowsTheStack)
{
    node* surface = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
    CNS_sp_surface_info info = info_of(surface);
    CNS_sp_options o = options();
    SP_CURVE_s* first = CNS_make_trial_sp_curve(&o, &info, 1);
    ASSERT_NE(first, nullptr);
    // Making a new trial curve replaces the one stored in the options, so the pointer from the
    // first call must not be used from here on.
    SP_CURVE_s* trial = CNS_make_trial_sp_curve(&o, &info, 2);
    ASSERT_NE(trial, nullptr);
    EXPECT_EQ(o.trial_sp_curve, trial);
    EXPECT_EQ(trial->surface, surface);
    ASSERT_EQ(trial->b_curve->nurbs->degree, 2);
    // u over [0, 2π]; v has no bounds and stands in as [0, 1].
    const double* vertices = trial->b_curve->nurbs->bspline_vertices->vertices;
    // The vertices are stored as flat (u, v) pairs, so indices 0 and 1 are the first vertex and 4
    // and 5 the third. They run from (π/2, 0.75) to (π/2 + 2π, -0.25), one full width of the box
    // in each direction.
    EXPECT_DOUBLE_EQ(vertices[0], two_pi / 4);
    EXPECT_DOUBLE_EQ(vertices[1], 0.75);
    EXPECT_DOUBLE_EQ(vertices[4], two_pi / 4 + two_pi);
    EXPECT_DOUBLE_EQ(vertices[5], 0.75 - 1.0);

    CNS_uv before{};
    // The curve is evaluated once before the change, so that the later evaluation would give
    // itself away if it answered from anything kept from the old shape.
    CNS_sp_uv_at_parm(&before, trial, 0.5);
    CNS_sample_stack_guard guard(stack.get());
    const pspace_sample a = sample(0, 1, 2), b = sample(1, 3, 2);
    CNS_sample_stack_start(stack.get(), &a, &a, {0, 0});
    // The segment is left uncommitted. The shell is built from the top sample, the control point
    // and the next sample above it, so a segment can be tried before it is pushed.
    CNS_sample_stack_set_next(stack.get(), &b, {0, 0});
    CNS_sample_stack_set_mid(stack.get(), 2, 4, 0, 0);
    ASSERT_TRUE(CNS__modify_segment_shell(&o, stack.get()));
    EXPECT_EQ(vertices[2], 2);
    EXPECT_EQ(vertices[3], 4);
    // Changing the vertices also puts back the fields that would otherwise describe the former
    // shape. A curve whose shell is written without this would keep stale properties.
    EXPECT_EQ(trial->periodic, 2);
    EXPECT_EQ(trial->class_, 3);
    EXPECT_TRUE(is_null(trial->scale));
    EXPECT_TRUE(is_null(trial->parameter_scale));
    EXPECT_EQ(trial->chart, nullptr);
    CNS_uv after{};
    CNS_sp_uv_at_parm(&after, trial, 0.5);
    // At the middle the weights are 1/4, 1/2 and 1/4 over (1, 2), (2, 4) and (3, 2), which gives u
    // = 0.25 + 1 + 0.75 = 2 and v = 0.5 + 2 + 0.5 = 3.
    EXPECT_DOUBLE_EQ(after.u, 2.0) << "the evaluation sees the new shell, was " << before.u;
    EXPECT_DOUBLE_EQ(after.v, 3.0);

    report_capture capture;
    // The current trial curve has degree 2, and two end points alone cannot fill its three
    // vertices. The refusal is a false result and a report, not a raised failure.
    EXPECT_FALSE(CNS__modify_linear_shell(&o, 0, 0, 1, 1));
    EXPECT_TRUE(reported(capture, "Degree of SP-segment ($d) not compatible with data"));

    SP_CURVE_s* linear = CNS_make_trial_sp_curve(&o, &info, 1);
    ASSERT_NE(linear, nullptr);
    ASSERT_TRUE(CNS__modify_linear_shell(&o, 0.5, 0.25, 1.5, 0.75));
    CNS_sp_uv_at_parm(&after, linear, 0.5);
    EXPECT_DOUBLE_EQ(after.u, 1.0);
    EXPECT_DOUBLE_EQ(after.v, 0.5);
    ASSERT_TRUE(CNS__modify_segment_shell(&o, stack.get())) << "a degree-1 shell takes the two samples";
    CNS_sp_uv_at_parm(&after, linear, 0.5);
    EXPECT_DOUBLE_EQ(after.u, 2.0);

    // Only the latest trial curve is left to delete, because each call that made a new one
    // disposed of the one before. The pointer in the options is then cleared so that it does not
    // outlive the curve.
    GDS_delete_node(as_node(linear));
    o.trial_sp_curve = nullptr;
    CNS_free_surface_info(&info);
}

// A refusal comes in two forms here. With a curve of the wrong degree the change is reported and
// fails, yet the curve's fields are reset all the same. With no trial curve the change simply
// returns false.
TEST_F(SpSampleStack, ShellOfDegreeThreeIsRefusedAndStillReset)
{
    CNS_sp_surface_info info = info_of(as_node(GDS_create_plane(origin, Z, DS_temporary, X)));
    CNS_sp_options o = options();
    SP_CURVE_s* trial = CNS_make_trial_sp_curve(&o, &info, 3);
    ASSERT_NE(trial, nullptr);
    // The value is set to something other than the 2 that a reset leaves, so the check after the
    // refused call can tell that the reset took place.
    trial->periodic = 0;
    CNS_sample_stack_guard guard(stack.get());
    // After the fill and the pop, sample 0 is on top again, and the control point and sample 1
    // were written above it. The segment is thus complete, and the degree alone is the reason for
    // the refusal.
    fill(stack.get(), 2);
    CNS_sample_stack_pop(stack.get());
    report_capture capture;
    EXPECT_FALSE(CNS__modify_segment_shell(&o, stack.get()));
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.all()[0].format, "Degree of SP-segment ($d) not compatible with polygon");
    EXPECT_EQ(capture.all()[0].error_class, ERR_mild_internal);
    EXPECT_EQ(trial->periodic, 2);

    // A request that cannot be met still costs the existing trial curve: the old one is removed
    // and the options are left with a null pointer.
    EXPECT_EQ(CNS_make_trial_sp_curve(&o, &info, 0), nullptr) << "no curve of degree 0";
    EXPECT_EQ(o.trial_sp_curve, nullptr) << "the old trial curve is gone";
    EXPECT_FALSE(CNS__modify_linear_shell(&o, 0, 0, 1, 1)) << "no trial curve to change";
    CNS_free_surface_info(&info);
}

// ---------------------------------------------------------------------------
// Middle control point
// ---------------------------------------------------------------------------

TEST_F(SpSampleStack, MidControlPointComesFromTheTangentLinesOrAMirroredDirection)
{
    constexpr double n = NULL_DOUBLE;
    // Result 0 means no control point, 1 a control point that leaves b alone, and 2 the case of
    // parallel directions. In the second row the line v = 0 from a meets the line u = 2 through b
    // at (2, 0), ahead of a and behind b. With only b's direction (1, 1), its line meets the
    // chord's bisector u = 1 at (1, -1), behind b; with (-1, 1) it meets at (1, 1), ahead of b,
    // and is refused.
    const struct {
        const char* name;
        pspace_sample a, b;
        CNS_uv shift;  // in force for both samples
        int copied_start;
        // Parallel tangent lines never meet, so b's direction is mirrored in the chord: (1, 0.05)
        // becomes (1, -0.05), and the lines then meet at (1, 0.05). A b that is a copied start
        // must keep its direction, so the same data gives 0 there.
        int result;
        CNS_uv control;   // null for none
        CNS_uv b_after;   // b's direction afterwards
    } cases[] = {
        {"no directions: midpoint", sample(0, 0, 0), sample(1, 2, 2), {0, 0}, 0, 1, {1, 1}, {n, n}},
        {"tangent lines meet ahead of a and behind b", sample(0, 0, 0, 1, 0), sample(1, 2, 2, 0, 1), {0, 0}, 0, 1,
         {2, 0}, {0, 1}},
        {"the same in a plane shifted by a period", sample(0, 0, 0, 1, 0), sample(1, 2, 2, 0, 1), {two_pi, 0}, 0, 1,
         {two_pi + 2, 0}, {0, 1}},
        {"tangent lines meet behind a", sample(0, 0, 0, -1, 0), sample(1, 2, 2, 0, 1), {0, 0}, 0, 0, {n, n}, {0, 1}},
        {"only b has a direction, meeting the bisector behind it", sample(0, 0, 0), sample(1, 2, 0, 1, 1), {0, 0}, 0,
         1, {1, -1}, {1, 1}},
        {"only b has a direction, meeting the bisector ahead of it", sample(0, 0, 0), sample(1, 2, 0, -1, 1), {0, 0},
         0, 0, {n, n}, {-1, 1}},
        {"only a has a direction", sample(0, 0, 0, 1, 1), sample(1, 2, 0), {0, 0}, 0, 1, {1, 1}, {n, n}},
        {"three parallel of one sense: b's direction mirrored", sample(0, 0, 0, 1, 0.05), sample(1, 2, 0, 1, 0.05),
         {0, 0}, 0, 2, {1, 0.05}, {1, -0.05}},
        {"straight: the midpoint", sample(0, 0, 0, 1, 0), sample(1, 2, 0, 1, 0), {0, 0}, 0, 2, {1, 0}, {1, 0}},
        {"three parallel, b a copied start", sample(0, 0, 0, 1, 0.05), sample(1, 2, 0, 1, 0.05), {0, 0}, 1, 0,
         {n, n}, {1, 0.05}},
        {"parallel, b against the chord", sample(0, 0, 0, 1, 0), sample(1, 2, 0, -1, 0), {0, 0}, 0, 0, {n, n},
         {-1, 0}},
        {"directions parallel, the chord across", sample(0, 0, 0, 1, 0), sample(1, 2, 1, 1, 0), {0, 0}, 0, 0, {n, n},
         {1, 0}},
    };
    for (const auto& c : cases) {
        CNS_sample_stack_guard guard(stack.get());
        CNS_sample_stack_start(stack.get(), &c.a, &c.a, c.shift);
        CNS_sample_stack_set_next(stack.get(), &c.b, c.shift);
        // The routine may rewrite b's direction, so it works on a copy and the table row stays as
        // it was.
        pspace_sample b = c.b;
        b.end_copy = c.copied_start;
        const int result = CNS_segment_mid_control(stack.get(), &c.a, &b, 0.001, 8.0 * pi / 180.0);
        EXPECT_EQ(result, c.result) << c.name;
        // The control point is delivered through the stack, in the slot just above the top, and
        // not as a return value. Where there is none, that slot must read as null.
        const CNS_uv control = CNS_sample_stack_point(stack.get(), 1);
        if (is_null(c.control.u)) {
            EXPECT_TRUE(is_null(control.u)) << c.name;
        }
        else {
            EXPECT_NEAR(control.u, c.control.u, 1e-12) << c.name;
            EXPECT_NEAR(control.v, c.control.v, 1e-12) << c.name;
        }
        if (is_null(c.b_after.u)) {
            EXPECT_TRUE(is_null(b.du)) << c.name;
        }
        else {
            EXPECT_NEAR(b.du, c.b_after.u, 1e-12) << c.name;
            EXPECT_NEAR(b.dv, c.b_after.v, 1e-12) << c.name;
        }
    }
}

// On a full stack the next sample would lie beyond the last slot. The directions given do have a
// meeting point, so only the limit of the storage can stop the call, and it must do so before
// anything is written.
TEST_F(SpSampleStack, MidControlPointNeedsTheNextSampleInsideTheStorage)
{
    CNS_sample_stack_guard guard(stack.get());
    fill(stack.get(), 201);
    pspace_sample a = sample(0, 0, 0, 1, 0), b = sample(1, 2, 2, 0, 1);
    EXPECT_EQ(raised_by([&] { CNS_segment_mid_control(stack.get(), &a, &b, 0.001, 0.1); }),
              "class 1 CNS_sample_stack_point");
    expect_filled(*stack, 201, "after the refused control point");
}

// ---------------------------------------------------------------------------
// Parameter-plane helpers
// ---------------------------------------------------------------------------

TEST_F(SpSampleStack, ParallelTestsCountTinyComponentsAsZeroAndJudgeByTheSquaredSine)
{
    const double p = RES_angular();
    // For (1, 0) and (1, 0.1) the squared sine is 0.01 / 1.01, about 0.0099, which passes at 0.011
    // and fails at 0.009. A sign of 0 means not parallel. A sign of -1 covers any parallel pair
    // whose dot product is not positive, so a zero vector and a pair at right angles both give it.
    const struct {
        const char* name;
        CNS_uv a, b;
        double s;  // squared sine allowed
        bool parallel;
        int sign;
    } cases[] = {
        {"same direction", {1, 0}, {2, 0}, 0.0, true, 1},
        {"opposite", {1, 0}, {-3, 0}, 0.0, true, -1},
        {"a component below 1e-18 is zero", {1, 9e-19}, {1, 0}, 0.0, true, 1},
        {"a component of 1e-17 is not", {1, 1e-17}, {1, 0}, 0.0, false, 0},
        {"within the squared sine", {1, 0}, {1, 0.1}, 0.011, true, 1},
        {"past it", {1, 0}, {1, 0.1}, 0.009, false, 0},
        {"a zero vector is parallel to any", {0, 0}, {1, 1}, 0.0, true, -1},
        {"a squared sine of 1 takes any", {1, 0}, {0, 1}, 1.0, true, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CNS_uv_parallel_within(c.a, c.b, c.s), c.parallel) << c.name;
        EXPECT_EQ(CNS_uv_parallel_sign(c.a, c.b, c.s), c.sign) << c.name;
    }
    EXPECT_TRUE(CNS_uv_parallel({1, 0}, {1, 0.5 * p}));
    EXPECT_FALSE(CNS_uv_parallel({1, 0}, {1, 2 * p}));
    EXPECT_EQ(CNS_uv_parallel_default({1, 0}, {1, 2 * p}), CNS_uv_parallel({1, 0}, {1, 2 * p}));

    const struct {
        const char* name;
        CNS_uv p0, d0, p1, d1;
        bool consistent, same_sense;
    } chords[] = {
        {"all along the chord", {0, 0}, {1, 0}, {2, 0}, {1, 0.01}, true, true},
        {"end against the chord", {0, 0}, {1, 0}, {2, 0}, {-1, 0}, true, false},
        {"start against the chord", {0, 0}, {-1, 0}, {2, 0}, {-1, 0}, true, false},
        {"chord across both", {0, 0}, {1, 0}, {0, 2}, {1, 0}, false, false},
        {"directions across", {0, 0}, {1, 0}, {2, 0}, {0, 1}, false, false},
    };
    for (const auto& c : chords) {
        // The flag starts as the opposite of the expected answer, so the routine has to write it
        // in every case, also when it finds the chord inconsistent.
        bool same = !c.same_sense;
        EXPECT_EQ(CNS_uv_chord_consistent(&same, c.p0, c.d0, c.p1, c.d1, 0.1), c.consistent) << c.name;
        EXPECT_EQ(same, c.same_sense) << c.name;
    }
}

// Each helper is tried at the edge of its range or with input that has no proper answer, such as a
// zero vector, a null bound or a zero direction. The callers depend on these giving a plain value
// and not a division by zero.
TEST_F(SpSampleStack, PlaneHelpersAtTheirBoundaries)
{
    const double p = RES_angular();
    EXPECT_TRUE(CNS_uv_points_coincide(0, 0, p * 2, p * 5, 2, 5));
    EXPECT_FALSE(CNS_uv_points_coincide(0, 0, p * 2.1, 0, 2, 5));
    EXPECT_TRUE(CNS_uv_points_coincide(0, 0, p * 900, 0, NULL_DOUBLE, 1)) << "a null extent counts as 1000";
    EXPECT_FALSE(CNS_uv_points_coincide(0, 0, p * 1100, 0, NULL_DOUBLE, 1));
    EXPECT_TRUE(CNS_uv_points_coincide(0, 0, p * 2, 0, -2, 1)) << "an extent counts by its size";

    EXPECT_EQ(CNS_uv_normalise(0, 0).u, 0);
    EXPECT_DOUBLE_EQ(CNS_uv_normalise(3, 4).v, 0.8);
    // The result is the vector turned a quarter to the left and brought to length one: (3, 4)
    // gives (-4, 3) / 5.
    const CNS_uv across = CNS_uv_perpendicular(3, 4);
    EXPECT_DOUBLE_EQ(across.u, -0.8);
    EXPECT_DOUBLE_EQ(across.v, 0.6);
    const CNS_uv mirrored = CNS_uv_reflect(1, 1, 2, 0);
    EXPECT_DOUBLE_EQ(mirrored.u, 1);
    EXPECT_DOUBLE_EQ(mirrored.v, -1);
    EXPECT_EQ(CNS_uv_reflect(1, 2, 0, 0).v, 2) << "no line: the vector stays";

    // A null bound leaves its side open, so 5 is held to 3 while -5 passes when only the upper
    // bound is set.
    EXPECT_EQ(CNS_clamp(5, NULL_DOUBLE, 3), 3);
    EXPECT_EQ(CNS_clamp(-5, NULL_DOUBLE, 3), -5);
    EXPECT_EQ(CNS_clamp(-5, -1, NULL_DOUBLE), -1);
    // The box covers u in [0, 2π] and v from π/2 upwards without an end. So (7, 3) changes only in
    // u, and (-1, 0) has its v raised to π/2.
    QSU_degeneracy_t pole{};
    pole.u_range = {0, two_pi};
    pole.v_range = {pi / 2, NULL_DOUBLE};
    const CNS_uv clamped = CNS_clamp_uv(7, 3, &pole);
    EXPECT_EQ(clamped.u, two_pi);
    EXPECT_EQ(clamped.v, 3);
    EXPECT_EQ(CNS_clamp_uv(-1, 0, &pole).v, pi / 2);

    // Values of size 1e-14 and less count as zero, so noise around zero gets no sign.
    EXPECT_EQ(CNS_uv_sign(2e-14), 1);
    EXPECT_EQ(CNS_uv_sign(1e-14), 0);
    EXPECT_EQ(CNS_uv_sign(-2e-14), -1);
    EXPECT_TRUE(CNS_product_negative(INT_MIN, 2)) << "no overflow of the product";
    EXPECT_FALSE(CNS_product_negative(INT_MIN, INT_MIN));
    EXPECT_FALSE(CNS_product_negative(0, -3));
    // The point (1, 3) is measured from the line through (0, 1) along (2, 0), that is v = 1,
    // giving 2. The direction's length of 2 must not scale the result. With a zero direction, (3,
    // 5) and (0, 1) are 3 and 4 apart, hence 5.
    EXPECT_DOUBLE_EQ(CNS_uv_line_distance({1, 3}, {0, 1}, {2, 0}), 2);
    EXPECT_EQ(CNS_uv_line_distance({1, 1}, {1, 1}, {0, 0}), 0);
    EXPECT_DOUBLE_EQ(CNS_uv_line_distance({3, 5}, {0, 1}, {0, 0}), 5) << "no direction: the distance apart";
    svec made{};
    const svec given{nullptr, {1, 2, 3}, 0.5, 0.25};
    EXPECT_EQ(CNS_make_svec(&made, given), &made);
    EXPECT_EQ(made.v, 0.25);
    EXPECT_EQ(made.pvec.z, 3);
}
