// The boolean decision tables: every face-outcome entry against the closed
// rules of each operation, the checked indices, the state combinations and
// the once-only decision of a face's outcome.
#include <gtest/gtest.h>

#include "kernel/base/err.h"
#include "kernel/intersect/boo.h"
#include "kernel/model/eul.h"
#include "tests/kernel/model/topology_fixture.h"

namespace {

// The outcome each operation gives, written as the rules of the operation
// (A, O: own and other side class less one, as two-bit values).
int expected_outcome(int op, int location, int body, int own, int other)
{
    const int a = own - 1;
    const int o = other - 1;
    const bool coincident = location == 3 || location == 4;
    switch (op) {
    case 0:  // unite
        if (location == 1) return 4;
        if (location == 2) return own;
        return body == 1 ? (a | o) + 1 : 0;
    case 1:  // body 0 taken from body 1
        if (location == 1) return body == 1 ? 0 : (own == 4 ? 0 : 5 - own);
        if (location == 2) return body == 1 ? own : 0;
        if (!coincident || body == 0 || other == 4 || (own == 1 && other == 1)) return 0;
        return (a & ~o) + 1;
    default:  // intersect
        if (location == 1) return own;
        if (location == 2) return 0;
        return body == 1 ? (a & o) + 1 : 0;
    }
}

int outcome(int op, int own, int location, int other, int body)
{
    const BOO_operation_record record{0, 0, op};
    return BOO__face_outcome_table(&record, own, location, other, body);
}

TEST(BooTables, EveryFaceOutcomeFollowsTheOperationsRules)
{
    int checked = 0;
    for (int op = 0; op <= 2; ++op)
        for (int location = 1; location <= 4; ++location)
            for (int body = 0; body <= 1; ++body)
                for (int own = 1; own <= 4; ++own)
                    for (int other = 1; other <= 4; ++other) {
                        EXPECT_EQ(outcome(op, own, location, other, body),
                                  expected_outcome(op, location, body, own, other))
                            << "operation " << op << " location " << location << " body " << body << " own "
                            << own << " other " << other;
                        ++checked;
                    }
    EXPECT_EQ(checked, 384);
    // The cases named for subtraction of a coincident face of body 1.
    EXPECT_EQ(outcome(1, 4, 3, 2, 1), 3);
    EXPECT_EQ(outcome(1, 4, 3, 4, 1), 0);
}

TEST(BooTables, LookupsOutsideTheTableAreInternalReports)
{
    struct bad_case {
        int op, own, location, other, body;
    };
    const bad_case cases[] = {
        {0, 1, 0, 1, 0},  // unclassified face
        {0, 1, 5, 1, 0},  // back face
        {3, 1, 1, 1, 0},  // no such operation
        {-1, 1, 1, 1, 0},
        {0, 0, 1, 1, 0},  // side classes 1 to 4 only
        {0, 1, 1, 5, 0},
        {0, 1, 1, 1, 2},  // body index 0 or 1 only
    };
    for (const bad_case& c : cases) {
        const int code = ERR_protect([&] { return outcome(c.op, c.own, c.location, c.other, c.body) * 0 - 1; },
                                     [](const ERR_record& r) { return r.code; });
        EXPECT_EQ(code, BOO_report_code) << "operation " << c.op << " location " << c.location;
    }
    EXPECT_EQ(ERR_protect([] { return BOO__face_outcome_table(nullptr, 1, 1, 1, 0) * 0 - 1; },
                          [](const ERR_record& r) { return r.code; }),
              BOO_report_code);
}

TEST(BooTables, StatesCombineWithOutOfRangeStatesReadAsFour)
{
    struct combine_case {
        int first, second, plain, alt;
    };
    const combine_case cases[] = {
        {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 3, 3, 0}, {1, 3, 3, 1}, {2, 3, 4, 2}, {3, 2, 4, 4},
        {3, 0, 3, 3}, {2, 1, 2, 2}, {7, 0, 4, 4}, {-1, 0, 4, 4}, {0, -5, 4, 4}, {3, 99, 4, 4},
    };
    for (const combine_case& c : cases) {
        EXPECT_EQ(BOO__combine_states(c.first, c.second), c.plain) << c.first << ", " << c.second;
        EXPECT_EQ(BOO__combine_states_alt(c.first, c.second), c.alt) << c.first << ", " << c.second;
    }
}

class BooFaceOutcome : public Topology {
protected:
    BOO_g_face* give_record(FACE_s* face, int location, int other)
    {
        auto* g = static_cast<BOO_g_face*>(DS_alloc(static_cast<int>(sizeof(BOO_g_face)), 2, nullptr));
        g->location_class = location;
        g->other_side_class = other;
        g->state = 2;
        DS_attach_ephemeral(face, g, BOO_g_face_ephemeral);
        return g;
    }
};

TEST_F(BooFaceOutcome, AFaceIsDecidedOnceAndThenAnswersItsState)
{
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    ASSERT_NE(face, nullptr);
    // A face of a solid cube: solid on its shell side, void in front.
    ASSERT_EQ(BOO__face_side_class(face), 3);
    const BOO_operation_record unite{0, 0, 0};
    const BOO_operation_record intersect{0, 0, 2};

    BOO_g_face* g = give_record(face, BOO__outside, 1);
    EXPECT_EQ(BOO__face_outcome(face, 0, &unite), 3);
    EXPECT_EQ(g->state, 0);
    EXPECT_EQ(g->other_side_class, 3);
    EXPECT_EQ(BOO__face_outcome(face, 0, &unite), 0) << "decided and surviving";

    DS_free_any_ephemeral(face, BOO_g_face_ephemeral);
    g = give_record(face, BOO__outside, 1);
    EXPECT_EQ(BOO__face_outcome(face, 1, &intersect), 1);
    EXPECT_EQ(g->state, 1);
    EXPECT_EQ(g->other_side_class, 1);
    EXPECT_EQ(BOO__face_outcome(face, 1, &intersect), 1) << "decided and not surviving";
}

TEST_F(BooFaceOutcome, SidesAfterOperationSetOnlyTheSolidSides)
{
    const BOO_operation_record unite{0, 0, 0};
    const BOO_operation_record subtract{0, 0, 1};
    const BOO_operation_record intersect{0, 0, 2};
    struct sides_case {
        const BOO_operation_record* op;
        int location, body;
        unsigned char shell_side, front;
    };
    const sides_case cases[] = {
        {&unite, 1, 0, 1, 1},      // inside: solid both sides
        {&unite, 2, 0, 0, 1},      // outside: own class 2, front solid
        {&subtract, 1, 0, 1, 0},   // complement of class 2 is 3
        {&subtract, 1, 1, 0, 0},   // does not survive: unchanged
        {&intersect, 2, 1, 0, 0},  // does not survive: unchanged
        {&intersect, 3, 1, 0, 0},  // (1 and 0) + 1: neither side
    };
    for (const sides_case& c : cases) {
        unsigned char sides[2] = {0, 0};
        BOO__sides_after_operation(sides, c.location, c.body, c.op);
        EXPECT_EQ(sides[0], c.shell_side) << "operation " << c.op->operation << " location " << c.location;
        EXPECT_EQ(sides[1], c.front) << "operation " << c.op->operation << " location " << c.location;
    }
}

}  // namespace
