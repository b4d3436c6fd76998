// Pursuit of relaxed points: a point already known as an isolated point is
// left before any analysis, and a tangent curve along a parameter line of
// a unit cylinder about z is found on the plane x = 1 touching it.
#include "kernel/construct/cns.h"
#include "tests/kernel/intersect/iss_march_fixture.h"

namespace {

class IssMarchPursuit : public MarchingFrame {};

TEST_F(IssMarchPursuit, APointAtAKnownIsolatedPointIsIgnoredBeforeAnyAnalysis)
{
    svec a = at(floor, on_circle(0.3)), b = at(ball, on_circle(0.3));
    ISS_pending_point known{&a, &b, 1, nullptr};
    general.pending_points = &known;
    svec c = at(floor, on_circle(0.3 + 1e-10)), d = at(ball, on_circle(0.3 + 1e-10));
    EXPECT_EQ(raised_by([&] { ISS__pursue_relaxed_svecs(&general, &context, &stack, nullptr, &c, &d); }), "")
        << "nothing is analysed";
    EXPECT_EQ(lists.result_curves, nullptr);
    EXPECT_EQ(general.terminators, nullptr);
    EXPECT_EQ(context.local_coincidences + context.unidentified_tangent_curves + context.fruitless_starts, 0);

    // The leaf handed over is the current leaf only while its point is
    // pursued: a leaf left current by an earlier pass is cleared too.
    ISS_G_tree_node earlier{};
    ISS_G_tree_node leaf{};
    context.current_leaf = &earlier;
    EXPECT_EQ(raised_by([&] { ISS__pursue_relaxed_svecs(&general, &context, &stack, &leaf, &c, &d); }), "");
    EXPECT_EQ(context.current_leaf, nullptr) << "cleared on the way out";
    general.pending_points = nullptr;
}

// Only an isolated point of the finds whose flag is set stops the pursuit:
// the point still waiting to be pursued (flag clear) is the pair itself,
// and the isolated points of the results are not the finds.
TEST_F(IssMarchPursuit, OnlyAFlaggedIsolatedPointOfTheFindsStopsThePursuit)
{
    svec a = at(floor, on_circle(0.3)), b = at(ball, on_circle(0.3));
    const struct {
        const char* name;
        bool in_finds;
        unsigned char flag;
        bool in_results;
        bool pursued;
    } cases[] = {
        {"flagged in the finds", true, 1, false, false},
        {"waiting in the finds", true, 0, false, true},
        {"in the results only", false, 0, true, true},
        {"known nowhere", false, 0, false, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ISS_pending_point known{&a, &b, k.flag, nullptr};
        general = ISS_supp_data{nullptr, k.in_finds ? &known : nullptr, floor, ball};
        lists = ISS_lists{};
        ISS_G_init_context(&context, &lists, floor, ball, search_box, nullptr, DS_temporary, &stack);
        if (k.in_results) {
            svec* pa = &a;
            svec* pb = &b;
            const int side = 0;
            lists.isolated_points = ISS_make_svec_pair_list(&stack, 1, &pa, &pb, &side);
        }
        svec c = at(floor, on_circle(0.3 + 1e-10)), d = at(ball, on_circle(0.3 + 1e-10));
        const std::string raised = raised_by([&] { ISS__pursue_relaxed_svecs(&general, &context, &stack, nullptr, &c, &d); });
        SCOPED_TRACE(raised);
        EXPECT_EQ(lists.result_curves != nullptr, k.pursued) << "the circle is marched from an ordinary crossing point";
        general.pending_points = nullptr;
    }
}

TEST_F(IssMarchPursuit, ATangentCurveRunsAlongAParameterLine)
{
    node* drum = cylinder(origin, z_dir, 1);
    node* touching = plane(x_dir, x_dir);
    svec s = at(drum, x_dir);
    ASSERT_NE(QSU_parameterise_svec(&s), 2);
    const interval range{-1, 1};
    int found = 0;
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        // The line of the fixed parameter through (1, 0, 0) over the other's
        // range; the ruling lies on the plane, the circle does not.
        const double value = index == 0 ? s.u : s.v;
        QSU_p_space_class c{};
        QSU_classify_p_space(&c, drum);
        interval other = index == 0 ? c.v : c.u;
        if (interval_is_null(other) || other.high == NULL_DOUBLE) other = range;  // the unbounded height
        bounded_curve out{};
        bool made = false;
        ASSERT_EQ(raised_by([&] {
                      made = ISS__try_parameter_curve(&out, drum, index, value, other, DS_temporary, touching);
                  }),
                  "");
        if (!made) {
            EXPECT_EQ(out.start, nullptr);
            EXPECT_EQ(out.end, nullptr);
            continue;
        }
        ++found;
        ASSERT_NE(out.start, nullptr);
        for (const cvec* e : {out.start, out.end}) {
            EXPECT_NEAR(e->pvec.x, 1, 1e-8);
            EXPECT_NEAR(e->pvec.y, 0, 1e-8);
        }
    }
    EXPECT_EQ(found, 1) << "the ruling, not the circle";
}

}  // namespace
