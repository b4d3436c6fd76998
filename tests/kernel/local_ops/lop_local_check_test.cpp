// The local check of a face list at each check level: surfaces, faces, face
// pairs and shells, and the turning of an inside-out body.
#include <gtest/gtest.h>

#include "kernel/check/qtp.h"
#include "kernel/maths/gds.h"

#include <vector>
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

// Runs the list, body and face-pair checks on the fixture's cube and compares the codes they
// answer, often once for each check level. Two kinds of damage are used: turning the whole body
// inside out, and moving vertex 7 off its place. A check can turn the body back itself, so the
// order of calls within a test matters. The level holds while a LOP_check_level_scope lives, and
// the tests free the lists they make.
class LopLocalCheck : public LopFixture {
protected:
    // Builds a new list at each call; the caller frees it with LIS_free.
    LIST_s* all_faces()
    {
        return pointer_list({cube.faces[0], cube.faces[1], cube.faces[2], cube.faces[3], cube.faces[4], cube.faces[5]});
    }
    // Answers just the code of QTP_check_shells and drops the shell it hands back. In these tests
    // the code is 2 straight after a reversal and 1 once a check has turned the body back.
    int shells()
    {
        SHELL_s* shell = nullptr;
        return QTP_check_shells(&shell, body, false);
    }
};

TEST_F(LopLocalCheck, GoodCubePassesAtEveryLevel)
{
    for (int level : {0, 1, 2, 3}) {
        SCOPED_TRACE(level);
        // Declared inside the loop so that it ends with each pass; the expectation after the loop
        // relies on the level being 0 again by then.
        LOP_check_level_scope at(level);
        EXPECT_EQ(LOP_check_level(), level);
        LIST_s* faces = all_faces();
        EXPECT_EQ(LOP_check_face_list(faces, 0, 1, 1), 0);
        EXPECT_EQ(LOP_check_face_list(faces, 0, 1, 0), 0);
        LIS_free(faces);
    }
    EXPECT_EQ(LOP_check_level(), 0);
}

TEST_F(LopLocalCheck, InsideOutBodyIsTurnedOnce)
{
    // Level 1 answers 0 although it turns the body; the others answer 1 the
    // first time and 0 the second.
    struct row {
        int level;
        int first;
    };
    for (row r : {row{0, 1}, row{1, 0}, row{2, 1}}) {
        SCOPED_TRACE(r.level);
        // Each row needs its own reversal because the check in the row before has turned the body
        // back. Had it not, this call would put the body right and the assertion on 2 would stop
        // the test.
        EUL_reverse_body(body);
        ASSERT_EQ(shells(), 2);
        LOP_check_level_scope at(r.level);
        LIST_s* faces = all_faces();
        EXPECT_EQ(LOP_check_face_list(faces, 0, 1, 1), r.first);
        // At level 1 the answer above is 0, so this shell code is what shows that the body was
        // turned.
        EXPECT_EQ(shells(), 1);
        EXPECT_EQ(LOP_check_face_list(faces, 0, 1, 1), 0);
        LIS_free(faces);
    }
}

TEST_F(LopLocalCheck, FaceWithAVertexOffItsSurfaceFailsExceptAtLevelOne)
{
    // The vertex goes from (0.01, 0.01, 0.01) to z = 0.011. It leaves the top plane and the lines
    // of the two top edges that end at it, but stays in the planes of both side faces.
    vertex(7)->point->pvec.z += 0.001;
    for (int level : {0, 1, 2, 3}) {
        SCOPED_TRACE(level);
        LOP_check_level_scope at(level);
        LIST_s* faces = all_faces();
        EXPECT_EQ(LOP_check_face_list(faces, 0, 1, 1), level == 1 ? 0 : 3);
        LIS_free(faces);
    }
}

TEST_F(LopLocalCheck, GeneralBodyAndEmptyListPassTheShellCheck)
{
    EXPECT_EQ(LOP__check_body_shells(nullptr), 0);
    EUL_reverse_body(body);
    const int type = body->body_type;
    body->body_type = EUL_general_body;
    EXPECT_EQ(LOP__check_body_shells(body), 0);
    // The body is still reversed here. With its own type back the same body answers 1, so it was
    // the general type that made the call before answer 0.
    body->body_type = type;
    EXPECT_EQ(LOP__check_body_shells(body), 1);
    LIST_s* empty = pointer_list({});
    EXPECT_EQ(LOP_check_face_list(empty, 0, 1, 1), 0);
    LIS_free(empty);
}

TEST_F(LopLocalCheck, ReplaceCheckCollectsFailingFacesUpToTheLimit)
{
    // Three faces meet at the moved vertex; with a limit of 2 and no repair
    // the checking stops after the second. Faces name their originals.
    add_stored_tags();
    vertex(7)->point->pvec.z += 0.001;
    struct row {
        int max_failures;
        int repair;
        int expected;
    };
    // A limit of 0 means no limit: all three failing faces are entered.
    for (row r : {row{0, 0, 3}, row{2, 0, 2}, row{2, 1, 2}}) {
        // Packs the row into one number for the trace: limit 2 with repair 1 shows as 21.
        SCOPED_TRACE(r.max_failures * 10 + r.repair);
        replace_data rd{};
        LOP__init_replace_data(&rd);
        rd.kind = 4;
        LOP_check_level_scope at(2);
        LIST_s* faces = all_faces();
        LIST_s* failures = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* results = LIS_create(LIS_integer_type, LIS_temporary);
        LIST_s* points = LIS_create(LIS_real_type, LIS_temporary);
        // The answer is a status, not a count: it is 3 even in the row where checking stops after
        // two faces.
        EXPECT_EQ(LOP__check_replace_faces(&rd, results, points, failures, faces, r.max_failures, r.repair, 0), 3);
        EXPECT_EQ(rd.state, 17);
        // With the repair flag the checking goes on, but only the first
        // `max_failures` entries become error topology.
        EXPECT_EQ(LIS_length(failures), r.repair ? 3 : r.expected);
        EXPECT_EQ(LIS_length(results), LIS_length(failures));
        // A point is stored as three reals, so three failing faces give three results and nine
        // reals.
        EXPECT_EQ(LIS_length(points), 3 * LIS_length(failures));
        ASSERT_NE(rd.err_topol, nullptr);
        EXPECT_EQ(LIS_length(rd.err_topol), r.expected);
        // The error list made by the check is freed here, since `rd` is a plain local that starts
        // afresh in the next row.
        LIS_free(rd.err_topol);
        LIS_free(failures);
        LIS_free(results);
        LIS_free(points);
        LIS_free(faces);
    }
}

TEST_F(LopLocalCheck, ReplaceCheckTurnsAnInsideOutBodyAndSetsTheMildState)
{
    replace_data rd{};
    LOP__init_replace_data(&rd);
    LOP_check_level_scope at(2);
    LIST_s* faces = all_faces();
    EUL_reverse_body(body);
    // The three output lists may be null when just the answer and the state are wanted.
    EXPECT_EQ(LOP__check_replace_faces(&rd, nullptr, nullptr, nullptr, faces, 0, 0, 0), 1);
    EXPECT_EQ(rd.state, 15);
    // The check has turned the body back, so this makes it inside out again. `rd` is not set up
    // anew: the second turn starts from state 15 and ends at 0, though the answer is again 1.
    EUL_reverse_body(body);
    EXPECT_EQ(LOP__check_replace_faces(&rd, nullptr, nullptr, nullptr, faces, 0, 0, 0), 1);
    EXPECT_EQ(rd.state, 0);
    EXPECT_EQ(LOP__check_replace_faces(&rd, nullptr, nullptr, nullptr, faces, 0, 0, 0), 0);
    EXPECT_EQ(rd.state, 0);
    LIST_s* empty = pointer_list({});
    EXPECT_EQ(LOP__check_replace_faces(&rd, nullptr, nullptr, nullptr, empty, 0, 0, 0), 0);
    LIS_free(empty);
    LIS_free(faces);
}

TEST_F(LopLocalCheck, BodyEntriesCheckTheWholeBodyItsListAndItsEdges)
{
    LOP_check_level_scope at(0);
    EXPECT_EQ(LOP__check_whole_body(body), 0);
    EXPECT_EQ(LOP__check_body_edge_clashes(body), 0);
    EXPECT_EQ(LOP__check_body_face_list(body, 0), 0) << "no class-22 list";
    LIST_s* faces = all_faces();
    // LOP__check_body_face_list takes its faces from this attachment; without it the call above
    // answered 0.
    DS_attach_ephemeral(body, faces, LOP_eph_check_list);
    EUL_reverse_body(body);
    EXPECT_EQ(LOP__check_body_face_list(body, 1), 1);
    // The call before has already turned the body, so the whole-body check finds nothing left to
    // do.
    EXPECT_EQ(LOP__check_whole_body(body), 0);
    vertex(7)->point->pvec.z += 0.001;
    EXPECT_EQ(LOP__check_whole_body(body), 3);
    // Detached before the list is freed, or the body would keep a pointer to freed memory.
    DS_detach_ephemeral(faces);
    LIS_free(faces);
}

TEST_F(LopLocalCheck, NeighbouringCubeFacesDoNotClash)
{
    // Both faces are also in the second list, so the test covers a face met with itself as well as
    // neighbours sharing an edge.
    LIST_s* first = pointer_list({cube.faces[0], cube.faces[1]});
    LIST_s* second = all_faces();
    LIST_s* failures = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(LOP__check_face_lists_clash(failures, first, second), 0);
    EXPECT_EQ(LIS_length(failures), 0);
    LIS_free(failures);
    LIS_free(first);
    LIS_free(second);
}

TEST_F(LopLocalCheck, FacesOfAnOverlappingCubeClashAndAreCollectedAsPairs)
{
    cube_nodes other = build_cube(false, {0.005, 0.005, 0.005});
    ASSERT_EQ(MOD_attach_to_partition(other.body, partition), 1);
    LIST_s* mine = all_faces();
    LIST_s* theirs = pointer_list({other.faces[0], other.faces[1], other.faces[2], other.faces[3], other.faces[4],
                                   other.faces[5]});
    LIST_s* failures = LIS_create(LIS_pointer_type, LIS_temporary);
    const int clashes = LOP__check_face_lists_clash(failures, mine, theirs);
    EXPECT_GT(clashes, 0);
    // The exact number of clashes is left open; what must hold is one collected entry per clash
    // counted.
    ASSERT_EQ(LIS_length(failures), clashes);
    auto* pair = reinterpret_cast<LIST_s*>(LIS_pointer_at(failures, 1));
    EXPECT_EQ(LIS_length(pair), 2);
    EXPECT_EQ(LOP__check_face_lists_clash(nullptr, mine, theirs), clashes);
    // The entries are lists of their own, indexed from 1, and must be freed before the outer list
    // that points to them.
    for (int i = 1; i <= LIS_length(failures); ++i) LIS_free(reinterpret_cast<LIST_s*>(LIS_pointer_at(failures, i)));
    LIS_free(failures);
    LIS_free(mine);
    LIS_free(theirs);
}

TEST_F(LopLocalCheck, SortingTwinSetsTheRegionTypesAgain)
{
    LOP_check_level_scope at(2);
    REGION_s* outside = body->region;
    ASSERT_NE(outside, nullptr);
    REGION_s* inside = outside->next;
    ASSERT_NE(inside, nullptr);
    // Makes the inner region void on purpose, so that the solid type expected below must come from
    // the sorting.
    EUL_set_region_type(inside, false);
    LIST_s* faces = all_faces();
    EXPECT_EQ(LOP__check_face_list_sorting(faces, 0, 1, 1), 0);
    // The regions are read from the body again, so the expectations do not depend on the old
    // region nodes surviving the sorting.
    EXPECT_EQ(body->region->type, EUL_void_region);
    ASSERT_NE(body->region->next, nullptr);
    EXPECT_EQ(body->region->next->type, EUL_solid_region);
    EXPECT_EQ(body->body_type, EUL_solid_body);
    LIS_free(faces);
}

// A bilinear B-surface P + (u - 1/2) L x + (v - 1/2) L y over [0, 1]^2.
node* local_check_flat_patch(vector p, double length)
{
    // `i` runs along x and `j` along y. With p = (0.005, 0.005, 0) and length 0.02 the corners run
    // from -0.005 to 0.015, well beyond the cube's bottom face.
    vector q[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) q[i][j] = p + vector{(i - 0.5) * length, (j - 0.5) * length, 0};
    return lop_bilinear_patch(q);
}

// A face on a faulty offset of a B-surface fails the surface step, but the
// faces are still checked: the failing ones are collected for the repair.
// At level 1, which checks no faces, the fault is answered at once.
TEST_F(LopLocalCheck, AFaultySurfaceStillLetsTheFacesBeChecked)
{
    FACE_s* bottom = nullptr;
    // The cast holds because the cube's faces all lie on planes, so the search must come before
    // the surface is exchanged.
    for (int i = 0; i < 6; ++i)
        if (reinterpret_cast<const PLANE_s*>(face(i)->surface)->normal.z < -0.999) bottom = face(i);
    ASSERT_NE(bottom, nullptr);
    // The offset's sense disagrees with its underlying surface's.
    node* offset = reinterpret_cast<node*>(
        GDS_create_offset_surf(local_check_flat_patch({side / 2, side / 2, 0}, 2 * side), 0.0, '-', DS_temporary));
    // Kept so that the bottom face gets its plane back at the end, instead of leaving the test on
    // the temporary offset.
    auto* own = bottom->surface;
    bottom->surface = reinterpret_cast<decltype(bottom->surface)>(offset);
    vertex(7)->point->pvec.z += 0.001;  // the three faces at it fail their check
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        LOP_check_level_scope at(level);
        LIST_s* faces = all_faces();
        LIST_s* failures = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* results = LIS_create(LIS_integer_type, LIS_temporary);
        LIST_s* points = LIS_create(LIS_real_type, LIS_temporary);
        EXPECT_EQ(LOP__check_offset_facelist(results, points, failures, faces, 0, 0, 0, 1, 0), 3);
        if (level == 2) {
            // Counts halfedges at vertex 7 over the listed faces. A face meeting there adds one
            // and any other face adds none, so 3 means that all three are listed whatever else is.
            int at_moved_vertex = 0;
            for (int i = 1; i <= LIS_length(failures); ++i) {
                auto* f = reinterpret_cast<FACE_s*>(LIS_pointer_at(failures, i));
                for (HALFEDGE_s* h : EUL__fins_of_loop(f->loop))
                    if (h->vertex == vertex(7)) ++at_moved_vertex;
            }
            EXPECT_EQ(at_moved_vertex, 3) << "the faces at the moved vertex are listed";
        } else {
            // The answer is 3 at this level too, but it comes from the surface step, so no face is
            // collected.
            EXPECT_EQ(LIS_length(failures), 0);
        }
        EXPECT_EQ(LIS_length(results), LIS_length(failures));
        LIS_free(failures);
        LIS_free(results);
        LIS_free(points);
        LIS_free(faces);
    }
    bottom->surface = own;
}

}  // namespace
