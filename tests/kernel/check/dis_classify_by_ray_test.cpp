// A point against the faces of the unit cube by ray: the two verdicts, a
// point on a face, the face aimed at, and the marks left behind (none).
#include "kernel/check/dis.h"

#include "kernel/data/ds_traverse.h"
#include "tests/kernel/geometry/ray_cube_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ClassifyByRay : public RayCube {
protected:
    // Classifies against the solid region's shell, its faces marked with a
    // bit of the caller's own, as the shell checks do.
    int classify(DIS_ray_verdict* verdict, vector p)
    {
        int code = 0;
        const std::string raised = raised_by([&] {
            DS_traverse_scope caller;
            ASSERT_TRUE(caller.claimed());
            for (node* f : cube.faces) DS_traverse_set(f, caller.bit());
            code = DIS_classify_point_by_ray(verdict, p, back->face, 1, QTP_next_marked_face, caller.bit());
            EXPECT_EQ(DS_traverse_depth(), 0) << "the call gives its own bit back";
            for (node* f : cube.faces) {
                EXPECT_TRUE(DS_traverse_is_set(f, caller.bit())) << "the caller's marks stay";
                for (int bit = 0; bit < 8; ++bit) {
                    if (bit == caller.bit()) continue;
                    EXPECT_FALSE(DS_traverse_is_set(f, bit)) << "bit " << bit;
                }
                DS_traverse_unset(f, caller.bit());
            }
        });
        EXPECT_EQ(raised, "");
        EXPECT_EQ(DS_traverse_depth(), -1);
        return code;
    }
};

TEST_F(ClassifyByRay, PointsAgainstTheCube)
{
    struct {
        const char* name;
        vector point;
        int code;
    } cases[] = {
        {"inside", {0.5, 0.5, 0.5}, 1},
        {"inside, off centre", {0.2, 0.7, 0.9}, 1},
        {"outside", {2, 0.5, 0.5}, 2},
        {"outside, beyond a corner", {-1, -1.5, 2}, 2},
        {"on a face", {0.5, 0.3, 0}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DIS_ray_verdict verdict{};
        EXPECT_EQ(classify(&verdict, c.point), c.code);
        EXPECT_EQ(verdict.code, c.code);
    }
}

TEST_F(ClassifyByRay, TheRayAimsAtTheFirstPlaneAndTheAnswerNamesWhatDecides)
{
    // From the centre the nearest hit is the face aimed at: the first face
    // of the walk, every face being a plane.
    DIS_ray_verdict verdict{};
    ASSERT_EQ(classify(&verdict, {0.5, 0.5, 0.5}), 1);
    EXPECT_EQ(verdict.best_entity, as_node(back->face));
    // On a face: that face decides.
    ASSERT_EQ(classify(&verdict, {0.5, 0.3, 0}), 3);
    EXPECT_EQ(verdict.answer_entity, as_node(cube_face({0, 0, -1})));
}

TEST_F(ClassifyByRay, NoFacesGivesTheFirstVerdictWithoutFiring)
{
    DIS_ray_verdict verdict{};
    EXPECT_EQ(DIS_classify_point_by_ray(&verdict, {0.5, 0.5, 0.5}, nullptr, 1, QTP_next_marked_face, 0), 1);
    EXPECT_EQ(DS_traverse_depth(), -1);
}

}  // namespace
