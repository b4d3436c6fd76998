// Curing faces that failed the face check by making their edges tolerant,
// and the repair after replacement that starts with it.
#include <gtest/gtest.h>

#include <functional>

#include "kernel/base/null_values.h"
#include "kernel/check/tch.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

// Puts a cube's top plane slightly off its edges, then runs either the cure alone or the whole
// repair and looks at what became of the body. A cure shows in two places that have to agree: the
// edges of the face carry a tolerance, and the face is gone from the error topology list. The
// helpers find faces by the direction of their normals, set up the damage and hand back the
// repair's outputs in one struct. That struct carries the error topology list out of the helper,
// so each test that asks for a repair frees the list itself.
class LopPostReplace : public LopFixture {
protected:
    FACE_s* top_face() const
    {
        // The normals of the cube's faces have a z of 1, 0 or -1, so 0.5 singles out the top
        // without relying on how the fixture numbers its faces.
        for (int i = 0; i < 6; ++i)
            if (reinterpret_cast<PLANE_s*>(face(i)->surface)->normal.z > 0.5) return face(i);
        return nullptr;
    }
    // Collects one entry per halfedge, loop by loop, so an edge that the face uses twice would
    // appear twice. The square top gives four different edges.
    std::vector<EDGE_s*> edges_of(FACE_s* f)
    {
        std::vector<EDGE_s*> out;
        for (LOOP_s* l : QTP__face_loops(f))
            for (HALFEDGE_s* h : QTP__loop_ring(l)) out.push_back(h->edge);
        return out;
    }
    FACE_s* bottom_face() const
    {
        for (int i = 0; i < 6; ++i)
            if (reinterpret_cast<PLANE_s*>(face(i)->surface)->normal.z < -0.5) return face(i);
        return nullptr;
    }
    // Every face, edge and vertex of the cube carries its own tag as its
    // original tag.
    void note_own_tags()
    {
        for (int i = 0; i < 6; ++i) LOP_note_original_tag(n(face(i)));
        for (int i = 0; i < 12; ++i) LOP_note_original_tag(n(edge(i)));
        for (int i = 0; i < 8; ++i) LOP_note_original_tag(n(vertex(i)));
    }
    // The repair on the top face after the face check failed it with code
    // 6, its plane moved 2e-6 off its edges.
    struct repair_run {
        bool succeeded = false;
        // Set by the repair apart from its return value: a run can change the body and still fail,
        // as the plane cases of the last test do.
        unsigned char changed = 0;
        replace_data rd{};
        // Goes in holding just the top face; the repair appends faces it made, so its length
        // afterwards tells whether there were any.
        LIST_s* faces = nullptr;
    };
    // The prepare callback runs after the original tags are noted and before the plane moves, so a
    // test can remove or replace a tag without it being written again.
    repair_run repair_top_face(double tolerance, bool sort_regions = false, const std::function<void()>& prepare = {})
    {
        repair_run run;
        note_own_tags();
        if (prepare) prepare();
        FACE_s* top = top_face();
        // Only the plane's point moves. Edges and vertices stay at the old height, which leaves a
        // gap of 2e-6 between them and the surface.
        reinterpret_cast<PLANE_s*>(top->surface)->pvec.z += 2e-6;
        LOP__init_replace_data(&run.rd);
        run.rd.kind = 4;
        run.rd.tolerance = tolerance;
        run.rd.sort_regions = sort_regions ? 1 : 0;
        // The face starts out recorded as an error, so an empty list afterwards shows that the
        // cure took it out.
        LOP__add_err_topol(&run.rd, n(top), 17);
        run.faces = pointer_list({top});
        LIST_s* tags = LIS_create(LIS_tag_type, LIS_temporary);
        LIS_append_integer(tags, DS_tag_of_node(top));
        LIST_s* failures = pointer_list({top});
        LIST_s* results = LIS_create(LIS_integer_type, LIS_temporary);
        // Results run parallel to failures: this 6 is the check code of the one face in that list.
        LIS_append_integer(results, 6);
        LIST_s* points = LIS_create(LIS_real_type, LIS_temporary);
        run.succeeded = LOP__post_replace_repair(&run.changed, &run.rd, run.faces, tags, body, failures, nullptr,
                                                 results, points);
        return run;
    }
};

TEST_F(LopPostReplace, FaceWithEdgesSlightlyOffItsSurfaceIsCuredOnlyWithATolerance)
{
    struct row {
        double tolerance;
        bool cured;
    };
    // The gap is the same in each row. Only a positive tolerance cures it; null, zero and negative
    // values leave edges and error list as they were.
    for (row r : {row{1e-5, true}, row{NULL_DOUBLE, false}, row{0, false}, row{-1e-5, false}}) {
        SCOPED_TRACE(r.tolerance);
        // Rebuilds the cube for each row, since the moved plane and any tolerant edges would
        // otherwise carry over into the next one.
        TearDown();
        SetUp();
        add_stored_tags();
        FACE_s* top = top_face();
        ASSERT_NE(top, nullptr);
        reinterpret_cast<PLANE_s*>(top->surface)->pvec.z += 2e-6;
        replace_data rd{};
        LOP__init_replace_data(&rd);
        rd.tolerance = r.tolerance;
        LOP__add_err_topol(&rd, n(top), 17);
        ASSERT_EQ(LIS_length(rd.err_topol), 1);
        LIST_s* failures = pointer_list({top});
        LIST_s* results = LIS_create(LIS_integer_type, LIS_temporary);
        LIS_append_integer(results, 6);
        EXPECT_EQ(LOP__cure_failed_faces(&rd, failures, results), r.cured);
        for (EDGE_s* e : edges_of(top)) {
            if (r.cured) {
                EXPECT_NE(e->tolerance, NULL_DOUBLE);
                // An edge may take at most half the given tolerance: 1e-5 allows 5e-6, which still
                // covers the 2e-6 gap.
                EXPECT_LE(e->tolerance, 1e-5 / 2);
            } else {
                EXPECT_EQ(e->tolerance, NULL_DOUBLE);
            }
        }
        EXPECT_EQ(LIS_length(rd.err_topol), r.cured ? 0 : 1);
        LIS_free(rd.err_topol);
        LIS_free(failures);
        LIS_free(results);
    }
}

TEST_F(LopPostReplace, OnlyFaceCheckCodesSixAndNineAreCured)
{
    FACE_s* top = top_face();
    reinterpret_cast<PLANE_s*>(top->surface)->pvec.z += 2e-6;
    replace_data rd{};
    LOP__init_replace_data(&rd);
    rd.tolerance = 1e-5;
    LIST_s* failures = pointer_list({top});
    LIST_s* results = LIS_create(LIS_integer_type, LIS_temporary);
    // Gap and tolerance are the ones that code 6 is cured with, so the refusal can come only from
    // the code 14.
    LIS_append_integer(results, 14);
    EXPECT_FALSE(LOP__cure_failed_faces(&rd, failures, results));
    for (EDGE_s* e : edges_of(top)) EXPECT_EQ(e->tolerance, NULL_DOUBLE);
    LIS_free(failures);
    LIS_free(results);
}

TEST_F(LopPostReplace, RepairCuresAFailedFaceWithTheFirstToleranceTriedAndDropsItFromTheErrorTopology)
{
    repair_run run = repair_top_face(1e-5);
    EXPECT_TRUE(run.succeeded);
    EXPECT_EQ(run.changed, 1);
    for (EDGE_s* e : edges_of(top_face())) {
        EXPECT_NE(e->tolerance, NULL_DOUBLE);
        EXPECT_LE(e->tolerance, 1e-5 / 2);
    }
    EXPECT_EQ(LIS_length(run.rd.err_topol), 0);
    EXPECT_EQ(LIS_length(run.faces), 1) << "the cure makes no new face";
    // The plane is still off its old position; the body passes because the edges' tolerances now
    // span the gap.
    EXPECT_EQ(TCH_check_part(n(body), false, false), 0);
    if (run.rd.err_topol != nullptr) LIS_free(run.rd.err_topol);
}

TEST_F(LopPostReplace, RepairWithoutToleranceLeavesTheFaceUncuredInTheErrorTopology)
{
    repair_run run = repair_top_face(NULL_DOUBLE);
    EXPECT_EQ(run.changed, 0);
    for (EDGE_s* e : edges_of(top_face())) EXPECT_EQ(e->tolerance, NULL_DOUBLE);
    ASSERT_EQ(LIS_length(run.rd.err_topol), 1);
    int tag = 0;
    // The error topology holds integer tags, not pointers, so the entry is compared with the
    // face's tag.
    LIS_get_entries(&tag, run.rd.err_topol, 1, 1);
    EXPECT_EQ(tag, DS_tag_of_node(top_face()));
    LIS_free(run.rd.err_topol);
}

TEST_F(LopPostReplace, ChangedSolidWithRegionSortingKeepsOneSolidRegion)
{
    repair_run run = repair_top_face(1e-5, true);
    EXPECT_TRUE(run.succeeded);
    EXPECT_EQ(run.changed, 1);
    EXPECT_EQ(body->body_type, EUL_solid_body) << "the body's own type is given back after sorting";
    int solid = 0, regions = 0;
    // The bound of 10 ends the walk even if sorting left the region chain closed on itself.
    for (REGION_s* r = body->region; r != nullptr && regions < 10; r = r->next, ++regions)
        if (r->type == 'S') ++solid;
    EXPECT_EQ(regions, 2);
    EXPECT_EQ(solid, 1);
    EXPECT_EQ(TCH_check_part(n(body), false, false), 0);
    if (run.rd.err_topol != nullptr) LIS_free(run.rd.err_topol);
}

// A face the repair phases split off (its class-99 record names the top
// face as its source) is reported with the working faces and inherits the
// top face's original tag.
TEST_F(LopPostReplace, FaceMadeByTheRepairIsReportedWithItsSourcesOriginalTag)
{
    FACE_s* bottom = bottom_face();
    repair_run run = repair_top_face(1e-5, false, [&] {
        // With its own note gone, the bottom face can get an original tag only by inheriting one
        // through the split record.
        DS_free_any_ephemeral(bottom, LOP_eph_original_tag);
        LOP__add_to_split_face_list(DS_tag_of_node(bottom), nullptr, bottom);
        LOP_split_face* record = nullptr;
        ASSERT_TRUE(LOP__find_split_face(&record, n(bottom)));
        // Makes the record name the top face as source, so the bottom face passes for a piece
        // split from it.
        record->old_face = record->root = DS_tag_of_node(top_face());
        record->root_flag = 0;
    });
    EXPECT_TRUE(run.succeeded);
    ASSERT_EQ(LIS_length(run.faces), 2);
    EXPECT_EQ(LIS_pointer_at(run.faces, 2), n(bottom));
    const auto* stored = static_cast<const int*>(DS_find_ephemeral(bottom, LOP_eph_original_tag));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, DS_tag_of_node(top_face()));
    EXPECT_EQ(DS_find_ephemeral(bottom, LOP_eph_face_loop_data), nullptr) << "its repair data is freed";
    if (run.rd.err_topol != nullptr) LIS_free(run.rd.err_topol);
}

// A changed body whose face keeps only a hole as its boundary fails the
// repair on a plane (the face recorded as failed) but not on a sphere; so
// does a face with no loop at all on a plane, and a whole sphere passes.
TEST_F(LopPostReplace, ChangedBodyWithAFaceBoundedOnlyByAHoleFailsOnAPlaneNotOnASphere)
{
    struct {
        const char* name;
        bool sphere;
        bool loopless;
    } const cases[] = {
        {"plane, a hole", false, false},
        {"sphere, a hole", true, false},
        {"plane, no loop", false, true},
        {"sphere, no loop", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        FACE_s* bounded = bottom_face();
        ASSERT_NE(bounded, nullptr);
        if (c.loopless) {
            // A shell of one loopless face in a region of its own.
            REGION_s* inner = EUL_make_face_region(body->region);
            ASSERT_NE(inner, nullptr);
            EUL_set_region_type(inner, true);
            bounded = inner->shell != nullptr ? inner->shell->face : nullptr;
            // The new face may hang in a shell of the outer region instead. The cube's own faces
            // all have loops, so a face without one is the new one.
            if (bounded == nullptr)
                for (SHELL_s* sh = body->region->shell; sh != nullptr && bounded == nullptr; sh = sh->next)
                    if (sh->face != nullptr && sh->face->loop == nullptr) bounded = sh->face;
            ASSERT_NE(bounded, nullptr);
            ASSERT_EQ(bounded->loop, nullptr);
            node* surface = c.sphere ? n(GDS_create_sphere({side / 2, side / 2, -3 * side}, side, '+', DS_permanent,
                                                           {0, 0, 1}, {1, 0, 0}))
                                     : n(GDS_create_plane({0, 0, -3 * side}, {0, 0, 1}, DS_permanent, {1, 0, 0}));
            ASSERT_EQ(MOD_attach_geometry(n(bounded), surface, 0), 1);
            LOP_note_original_tag(n(bounded));
            // The part check accepts the loopless face on either surface, so a later failure comes
            // from the repair's own test of face boundaries.
            ASSERT_EQ(TCH_check_part(n(body), false, false), 0);
        } else {
            if (c.sphere) {
                // The face still has its plane, which must come off before the sphere can be
                // attached.
                ASSERT_EQ(MOD_unattach_geometry(n(bounded), false), 1);
                SPHERE_s* s =
                    GDS_create_sphere({side / 2, side / 2, side}, side, '+', DS_permanent, {0, 0, 1}, {1, 0, 0});
                ASSERT_EQ(MOD_attach_geometry(n(bounded), n(s), 0), 1);
            }
            // Only the cached letter changes and the edges remain the same square, so the case
            // rests on the repair reading this field.
            bounded->loop->type = 'N';  // the cached class of its only loop: a hole
        }
        repair_run run = repair_top_face(1e-5);
        // The top face is cured in all four cases, so the body counts as changed whether or not
        // the repair then succeeds.
        EXPECT_EQ(run.changed, 1);
        EXPECT_EQ(run.succeeded, c.sphere);
        if (!c.sphere) {
            EXPECT_EQ(run.rd.state, 17);
            ASSERT_NE(run.rd.err_topol, nullptr);
            const std::vector<int> tags = LOP_tags_of(run.rd.err_topol);
            // The helper also recorded the top face with 17, so it is this search that shows the
            // bounded face was the one to fail.
            EXPECT_NE(std::find(tags.begin(), tags.end(), DS_tag_of_node(bounded)), tags.end())
                << "the failing face is recorded under its original tag";
        }
        if (run.rd.err_topol != nullptr) LIS_free(run.rd.err_topol);
    }
}

}  // namespace
