// Loop data of the post-replace repair: the judgement of each loop by its
// class, the settling of faces whose loops are all simple unsigned, the
// repair's invalid-loop list kept without repeats, and re-checks that
// follow a face's split family.
#include <functional>

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "tests/kernel/geometry/face_loop_fixture.h"
#include "tests/kernel/local_ops/lop_prr_fixture.h"

namespace {

// Hand-built faces of temporary nodes: the judgement without the lists.
class LopPrrLoopJudgement : public FaceLoops {
protected:
    // Runs the start of the repair on the one face; its face-loop data.
    static LOP_face_loop_data* judge(FACE_s* f)
    {
        // The list and the record serve only this one call; the result is looked up again through
        // the face, so it can be used after the local prr is gone.
        LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(faces, f);
        LOP_prr_record prr{};
        prr.faces = faces;
        // EXPECT is used because ASSERT needs a function that returns void. After a failure the
        // lookup still runs, and FacesAreJudgedByTheirLoops tests its answer for null.
        EXPECT_EQ(LOP__prr_init_loop_data(&prr), 1);
        return LOP_find_face_loop_data(f);
    }
};

TEST_F(LopPrrLoopJudgement, FacesAreJudgedByTheirLoops)
{
    const vector Z{0, 0, 1};
    struct row {
        const char* name;
        // The face is built when its row is reached, not while the table is filled. The lambdas
        // capture by reference, so Z and the fixture must still be alive in the loop over the
        // rows.
        std::function<FACE_s*()> build;
        bool valid;
        int outer_loop;  // index of the outer loop, -1 none
    };
    const std::vector<row> rows = {
        {"a face of one simple negative loop is invalid",
         [&] { return ring_loop(face(plane()), circle({0, 0, 0}, -Z, 1.0))->face; }, false, -1},
        {"a disc is valid with its loop outer",
         [&] { return ring_loop(face(plane()), circle({0, 0, 0}, Z, 1.0))->face; }, true, 0},
        {"a hole inside the outer loop is valid",
         [&] {
             // The two circles share a centre and have opposite axes: radius 2 about +Z bounds the
             // material, radius 1 about -Z bounds the hole. The outer loop is expected at index 0,
             // the first in the order of QTP__face_loops.
             FACE_s* f = face(plane());
             ring_loop(f, circle({0, 0, 0}, Z, 2.0));
             ring_loop(f, circle({0, 0, 0}, -Z, 1.0));
             return f;
         },
         true, 0},
        {"a hole whose test point lies outside the outer loop is invalid",
         [&] {
             // The outer circle reaches x = 1 and the hole runs from x = 4 to x = 6, so whichever
             // point of the hole is tested lies outside.
             FACE_s* f = face(plane());
             ring_loop(f, circle({0, 0, 0}, Z, 1.0));
             ring_loop(f, circle({5, 0, 0}, -Z, 1.0));
             return f;
         },
         false, -1},
        {"a band on a sphere, both loops simple unsigned, keeps its first loop outer",
         [&] {
             // On the unit sphere a ring at height 0.5 has the squared radius 1 - 0.25 = 0.75, so
             // these circles lie exactly on the surface.
             node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, {1, 0, 0}));
             FACE_s* f = face(sphere);
             ring_loop(f, circle({0, 0, 0.5}, -Z, std::sqrt(0.75)));
             ring_loop(f, circle({0, 0, -0.5}, Z, std::sqrt(0.75)));
             return f;
         },
         true, 0},
        {"two simple unsigned caps facing apart on a sphere leave no outer loop",
         [&] {
             // These are the rings of the row above with both axes reversed. Each now bounds the
             // cap on its own side, and no single region lies between them.
             node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, {1, 0, 0}));
             FACE_s* f = face(sphere);
             ring_loop(f, circle({0, 0, 0.5}, Z, std::sqrt(0.75)));
             ring_loop(f, circle({0, 0, -0.5}, -Z, std::sqrt(0.75)));
             return f;
         },
         false, -1},
    };
    for (const row& r : rows) {
        FACE_s* f = r.build();
        const LOP_face_loop_data* d = judge(f);
        ASSERT_NE(d, nullptr) << r.name;
        // A row's valid flag is the opposite of invalid_loop, which is non-zero as soon as the
        // face is judged invalid.
        EXPECT_EQ(d->invalid_loop == 0, r.valid) << r.name;
        std::vector<LOOP_s*> loops = QTP__face_loops(f);
        EXPECT_EQ(d->loop_count, static_cast<int>(loops.size())) << r.name;
        // An index of -1 stands for no outer loop and must be turned into a null pointer before
        // loops is indexed.
        EXPECT_EQ(d->outer_loop, r.outer_loop < 0 ? nullptr : loops[r.outer_loop]) << r.name;
        // In these rows has_positive goes with having an outer loop, even for the band, whose two
        // loops are both simple unsigned.
        EXPECT_EQ(d->has_positive != 0, r.outer_loop >= 0) << r.name;
        // Loops of a face judged invalid need their own data too; the judgement must not stop
        // before it has stored them.
        for (LOOP_s* l : loops) EXPECT_NE(LOP_find_loop_data(l), nullptr) << r.name;
    }
}

TEST_F(LopPrrLoopJudgement, SphereBandLoopsAreSimpleUnsigned)
{
    const vector Z{0, 0, 1};
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, {1, 0, 0}));
    FACE_s* f = face(sphere);
    // Each ring runs with the band on its left seen from outside the sphere.
    LOOP_s* top = ring_loop(f, circle({0, 0, 0.5}, -Z, std::sqrt(0.75)));
    LOOP_s* bottom = ring_loop(f, circle({0, 0, -0.5}, Z, std::sqrt(0.75)));
    const LOP_face_loop_data* d = judge(f);
    EXPECT_EQ(LOP_find_loop_data(top)->loop_type, QTP_loop_simple_unsigned);
    EXPECT_EQ(LOP_find_loop_data(bottom)->loop_type, QTP_loop_simple_unsigned);
    EXPECT_TRUE(d->has_unsigned);
    EXPECT_TRUE(loop_is_valid(top));
    EXPECT_TRUE(loop_is_valid(bottom));
    EXPECT_FALSE(loop_is_slit(top));
}

TEST_F(LopPrrLoopJudgement, LoopWithoutDataIsGivenSomeOrUnwinds)
{
    LOOP_s* disc = ring_loop(face(plane()), circle({0, 0, 0}, {0, 0, 1}, 1.0));
    // The value -1 remains if nothing unwinds, so the comparison with ERR_severe also shows that
    // the handler ran.
    int code = -1;
    ERR_protect(
        [&] {
            // The disc has not been through the start of the repair, so it has no loop data to ask
            // for. The query has to unwind instead of returning an answer.
            loop_is_valid(disc);
            return 0;
        },
        [&](const ERR_record& r) {
            code = r.error_class;
            return 0;
        });
    EXPECT_EQ(code, ERR_severe) << "Loop type was not stored";

    // This face data is a local that is not attached to the face. check_loop works on the record
    // it is handed, so the outer loop can be read straight from d afterwards.
    LOP_face_loop_data d{};
    d.loop_count = 1;
    EXPECT_TRUE(check_loop(&d, disc));
    ASSERT_NE(LOP_find_loop_data(disc), nullptr) << "check_loop makes missing loop data";
    EXPECT_EQ(d.outer_loop, disc);
}

// Permanent faces of the pyramid, whose tags the repair's lists hold.
class LopPrrLoopLists : public LopPrrFixture {
protected:
    solid s;

    void SetUp() override
    {
        LopFixture::SetUp();
        // Only the lists named by these flags are asked for. The faces are then entered twice, by
        // pointer in prr.faces and by tag in prr.face_tags, and the two must name the same faces.
        start_on_pyramid(&s, prr_faces | prr_face_tags | prr_invalid_loop_faces | prr_collapsed_loop_faces);
        for (FACE_s* f : s.faces) {
            LIS_append_pointer(prr.faces, f);
            add_tag(prr.face_tags, f);
        }
    }

    // Turns the face over without touching its plane, so that its one loop
    // becomes a hole.
    static void turn_over(FACE_s* f)
    {
        // Each node is logged before its fields are written, the face first and then each of its
        // loops. Keep that order when another field is changed here.
        DS_log_if_old(n(f));
        f->sense = f->sense == '+' ? '-' : '+';
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
            DS_log_if_old(n(l));
            // The stored type belonged to the old sense. Calling turn_over twice gives the face
            // its old sense back but leaves the type at '?', to be worked out again.
            l->type = '?';
        }
    }

    int count_of(LIST_s* list, const FACE_s* f)
    {
        // The lists hold tags, not pointers, so the face is compared by its tag. Entries are
        // numbered from 1 up to and including the length.
        const int t = DS_tag_of_node(f);
        int k = 0;
        for (int i = 1; i <= LIS_length(list); ++i) {
            int e = 0;
            LIS_read_entries(&e, list, i, 1);
            if (e == t) ++k;
        }
        return k;
    }
};

TEST_F(LopPrrLoopLists, InvalidFaceIsListedOnceHoweverOftenRechecked)
{
    FACE_s* base = s.faces[0];
    // The face is turned before the first judgement, so the entry in the invalid-loop list comes
    // from LOP__prr_init_loop_data itself and the re-checks below meet a face already listed.
    turn_over(base);
    LOP__prr_init_loop_data(&prr);
    EXPECT_FALSE(face_loops_valid(base));
    EXPECT_EQ(count_of(prr.invalid_loop_faces, base), 1);
    for (FACE_s* f : s.faces) {
        if (f != base) {
            EXPECT_TRUE(face_loops_valid(f));
        }
    }
    // Each pass judges the face invalid again. If the repair appended without looking, the count
    // would rise to 2, 3 and 4.
    for (int k = 0; k < 3; ++k) {
        LOP__prr_check_loops(&prr, false);
        EXPECT_EQ(count_of(prr.invalid_loop_faces, base), 1) << "re-check " << k;
    }
    EXPECT_EQ(LIS_length(prr.invalid_loop_faces), 1);
    // A second turn restores the sense, but the stored verdict is still the old one. The re-check
    // has to bring a new verdict and also take the face off the list.
    turn_over(base);
    recheck_face_loops(base, &prr, false);
    EXPECT_TRUE(face_loops_valid(base));
    EXPECT_EQ(LIS_length(prr.invalid_loop_faces), 0);
}

TEST_F(LopPrrLoopLists, RecheckFollowsTheSplitFamilyAndKeepsCollapsedFaces)
{
    // All faces are judged while they are sound, so the new face starts with data that says valid.
    LOP__prr_init_loop_data(&prr);
    FACE_s* old_face = s.faces[1];
    FACE_s* new_face = s.faces[2];
    // A split record on the old face naming the new face, as twist
    // processing leaves it.
    auto* record = static_cast<LOP_split_face*>(DS_alloc(sizeof(LOP_split_face), 2, nullptr));
    record->new_face = DS_tag_of_node(new_face);
    record->old_face = record->root = DS_tag_of_node(old_face);
    record->root_flag = 1;
    DS_attach_ephemeral(old_face, record, LOP_eph_split_face);
    // Turning the face after the judgement leaves its stored data out of date. Only a re-check
    // that reaches this face can change the verdict, which is what the test looks for.
    turn_over(new_face);
    // The collapsed-loop list keeps only faces whose has-collapsed byte is set.
    LOP_find_face_loop_data(old_face)->has_collapsed = 1;
    // Both faces are put on the collapsed list, though only the old one has the byte set. After
    // the re-check one entry must remain and the other must be gone.
    for (FACE_s* f : {old_face, new_face}) {
        const int t = DS_tag_of_node(f);
        LIS_insert_entries(prr.collapsed_loop_faces, &t, NULL_INT, 1, LIS_insert_mode);
    }
    // The answer is true although the new face turns out invalid, so it must not be read as a
    // verdict on the whole family.
    EXPECT_TRUE(recheck_face_loops(old_face, &prr, false));
    EXPECT_TRUE(face_loops_valid(old_face));
    EXPECT_FALSE(face_loops_valid(new_face)) << "the new face was re-checked through the old face's record";
    EXPECT_EQ(count_of(prr.invalid_loop_faces, new_face), 1);
    EXPECT_EQ(count_of(prr.collapsed_loop_faces, old_face), 1);
    EXPECT_EQ(count_of(prr.collapsed_loop_faces, new_face), 0);
}

}  // namespace
