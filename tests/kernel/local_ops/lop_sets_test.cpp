// Face sets, halfedge sets and set element tags on a cube: a table of
// operations, each followed by a check of every ring (set rings closed both
// ways and naming their set, node rings closed and headed by a member, the
// shell's face-set ring closed), then the corner search and the frame clear.
#include <cstdint>
#include <functional>

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gtr.h"
#include "tests/kernel/model/topology_fixture.h"

namespace {

// Builds small sets on the cube's shell and faces, then verifies them by following the links
// directly. SetUp flattens the cube into a shell pointer and a face vector that the tests index.
// check_rings starts at the shell's face-set record, goes down to tags and halfedge sets, then
// walks back in from the faces' own tag records. The table test reuses one cube for its rows, so a
// row's sets must be gone before the next row starts.
class LopSets : public Topology {
protected:
    BODY_s* body = nullptr;
    SHELL_s* shell = nullptr;
    std::vector<FACE_s*> faces;

    void SetUp() override
    {
        Topology::SetUp();
        body = cube();
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                    shell = s;
                    faces.push_back(f);
                }
        ASSERT_EQ(faces.size(), 6u);
    }

    static node* n(void* p) { return reinterpret_cast<node*>(p); }

    // Null means a set without members and counts as 0. The link checks are EXPECT because gtest's
    // ASSERT macros need a function returning void. The bound of 1000 ends the walk on a ring that
    // never returns to its first tag.
    static int ring_size(const SET_ELEMENT_TAG_s* first)
    {
        if (first == nullptr) return 0;
        int k = 0;
        const SET_ELEMENT_TAG_s* t = first;
        do {
            EXPECT_EQ(t->forward->backward, t);
            EXPECT_EQ(t->backward->forward, t);
            ++k;
            t = t->forward;
        } while (t != first && k < 1000);
        return k;
    }

    // Checks every ring reachable from the shell and the cube's faces and
    // answers the number of members of each face set in ring order.
    std::vector<int> check_rings()
    {
        std::vector<int> sizes;
        auto* head = static_cast<FACE_SET_s*>(DS_find_ephemeral(shell, LOP_eph_face_sets));
        // Without a face-set record the result stays {}, which differs from {0}, the answer for
        // one set without members.
        if (head != nullptr) {
            const FACE_SET_s* s = head;
            int k = 0;
            do {
                sizes.push_back(ring_size(s->tag));
                for (const SET_ELEMENT_TAG_s* t = s->tag; t != nullptr;) {
                    EXPECT_EQ(t->set, reinterpret_cast<const node*>(s));
                    t = t->forward;
                    // Testing after the step lets the head tag itself be checked before the walk
                    // can end.
                    if (t == s->tag) break;
                }
                if (const HALFEDGE_SET_s* h = s->he_set) {
                    const HALFEDGE_SET_s* g = h;
                    do {
                        EXPECT_EQ(g->fa_set, s);
                        EXPECT_EQ(g->next->previous, g);
                        ring_size(g->tag);
                        g = g->next;
                    } while (g != h);
                }
                s = s->next;
            } while (s != head && ++k < 100);
            EXPECT_EQ(s, head) << "face-set ring not closed";
        }
        // Now from the other side: next links the tags of one face across its sets, while forward
        // links the tags of one set. A face in two sets has two tags here.
        for (FACE_s* f : faces) {
            auto* t0 = static_cast<SET_ELEMENT_TAG_s*>(DS_find_ephemeral(f, LOP_eph_set_tags));
            if (t0 == nullptr) continue;
            const SET_ELEMENT_TAG_s* t = t0;
            int k = 0;
            do {
                EXPECT_EQ(t->node, n(f));
                t = t->next;
            } while (t != t0 && ++k < 100);
            EXPECT_EQ(t, t0) << "node ring not closed";
        }
        return sizes;
    }
};

struct sets_case {
    const char* name;
    // Runs the operations on the cube's shell and faces.
    std::function<void(SHELL_s*, const std::vector<FACE_s*>&)> run;
    std::vector<int> sizes;  // members of each face set, shell ring order
};

node* N(void* p) { return reinterpret_cast<node*>(p); }

TEST_F(LopSets, TableOfOperationsKeepsEveryRing)
{
    const std::vector<sets_case> cases = {
        {"one set of three faces",
         [](SHELL_s* s, const std::vector<FACE_s*>& f) {
             FACE_SET_s* a = LOP_create_fa_set(N(s), nullptr, 1);
             for (int i = 0; i < 3; ++i) LOP_add_to_fa_set(a, nullptr, nullptr, 0, N(f[i]));
             EXPECT_TRUE(LOP_is_in_fa_set(N(f[0]), a));
             EXPECT_FALSE(LOP_is_in_fa_set(N(f[3]), a));
         },
         {3}},
        {"a face added twice stays in until both tags die",
         [](SHELL_s* s, const std::vector<FACE_s*>& f) {
             FACE_SET_s* a = LOP_create_fa_set(N(s), nullptr, 1);
             // Adding the face again makes a second tag, so membership lasts until both are
             // killed. The last tag takes the face's record with it, but the empty set stays: {0}.
             SET_ELEMENT_TAG_s* t1 = LOP_add_to_fa_set(a, nullptr, nullptr, 0, N(f[0]));
             LOP_add_to_fa_set(a, nullptr, nullptr, 0, N(f[0]));
             LOP__kill_face_tag(t1);
             EXPECT_TRUE(LOP_is_in_fa_set(N(f[0]), a));
             LOP_kill_first_face_tag(N(f[0]));
             EXPECT_FALSE(LOP_is_in_fa_set(N(f[0]), a));
             EXPECT_EQ(DS_find_ephemeral(f[0], LOP_eph_set_tags), nullptr);
         },
         {0}},
        {"deleting the head of a ring of three moves the head on",
         [](SHELL_s* s, const std::vector<FACE_s*>& f) {
             FACE_SET_s* a = LOP_create_fa_set(N(s), nullptr, 1);
             FACE_SET_s* b = LOP_create_fa_set(N(s), a, 2);
             LOP_create_fa_set(N(s), b, 3);
             LOP_add_to_fa_set(a, nullptr, nullptr, 0, N(f[0]));
             LOP_add_to_fa_set(b, nullptr, nullptr, 0, N(f[0]));
             // f[0] has a tag in a and one in b, and only the one in a may go. The shell's record
             // pointed at a, so it must move to b. What is left is b with one member and the third
             // set with none: {1, 0}.
             LOP_delete_fa_set(a, N(s));
             EXPECT_EQ(DS_find_ephemeral(s, LOP_eph_face_sets), b);
             EXPECT_FALSE(LOP_is_in_fa_set(N(f[0]), a));
             EXPECT_TRUE(LOP_is_in_fa_set(N(f[0]), b));
         },
         {1, 0}},
        {"class search: next on a lone set is itself, else null when none match",
         [](SHELL_s* s, const std::vector<FACE_s*>&) {
             FACE_SET_s* a = LOP_create_fa_set(N(s), nullptr, 1);
             EXPECT_EQ(LOP_next_fa_set_of_class(a), a);
             FACE_SET_s* b = LOP_create_fa_set(N(s), a, 2);
             // The expected results follow from classes matching by a shared bit: 1 & 2 is 0, so b
             // is passed over, and with two sets the search no longer falls back to a itself.
             EXPECT_EQ(LOP_next_fa_set_of_class(a), nullptr);
             EXPECT_EQ(LOP_find_fa_set_of_class(N(s), 2), b);
             EXPECT_EQ(LOP_find_fa_set_of_class(N(s), 0), a);
             FACE_SET_s* c = LOP_create_fa_set(N(s), b, 3);
             // c has class 3, and 3 & 1 is nonzero, so the search skips b and stops at c. Class 4
             // shares no bit with 1, 2 or 3.
             EXPECT_EQ(LOP_next_fa_set_of_class(a), c);
             EXPECT_EQ(LOP_find_fa_set_of_class(N(s), 4), nullptr);
         },
         {0, 0, 0}},
        {"halfedge sets: order, nth, next, delete",
         [](SHELL_s* s, const std::vector<FACE_s*>& f) {
             FACE_SET_s* a = LOP_create_fa_set(N(s), nullptr, 1);
             HALFEDGE_SET_s* h8 = LOP_create_he_set(a, nullptr, 8, nullptr);
             // Unlike a lone face set, a lone halfedge set is not its own next.
             EXPECT_EQ(LOP_next_he_set_of_class(h8), nullptr);
             HALFEDGE_SET_s* h512 = LOP_create_he_set(a, nullptr, 512, h8);
             // A null position puts the new set at the end of the ring. Its class 12 contains the
             // bit 8, so searches for 8 accept it as well as h8.
             HALFEDGE_SET_s* h8b = LOP_create_he_set(a, nullptr, 8 | 4, nullptr);
             EXPECT_EQ(h8->next, h512);
             EXPECT_EQ(h512->next, h8b);
             EXPECT_EQ(h512->co_he_set, h8);
             EXPECT_EQ(LOP_nth_he_set_of_class(a, 0, 8), h8);
             EXPECT_EQ(LOP_nth_he_set_of_class(a, 2, 8), h8b);
             EXPECT_EQ(LOP_nth_he_set_of_class(a, 3, 8), nullptr);
             EXPECT_EQ(LOP_next_he_set_of_class(h8), h8b);
             EXPECT_EQ(LOP_find_he_set_of_class(a, 512), h512);
             HALFEDGE_s* fin = f[0]->loop->halfedge;
             // One fin in two sets carries two tags, so deleting h8 must leave the tag of h512
             // alone. h8 is also the head, so a->he_set has to move on.
             LOP_add_to_he_set(h8, nullptr, nullptr, 0, N(fin));
             LOP_add_to_he_set(h512, nullptr, nullptr, 0, N(fin));
             LOP_delete_he_set(h8);
             EXPECT_EQ(a->he_set, h512);
             EXPECT_FALSE(LOP_is_in_he_set(N(fin), h8b));
             EXPECT_TRUE(LOP_is_in_he_set(N(fin), h512));
             LOP_delete_he_sets(a);
             EXPECT_EQ(a->he_set, nullptr);
             EXPECT_EQ(DS_find_ephemeral(fin, LOP_eph_set_tags), nullptr);
         },
         {0}},
        {"moving tags between sets and nodes",
         [](SHELL_s* s, const std::vector<FACE_s*>& f) {
             FACE_SET_s* a = LOP_create_fa_set(N(s), nullptr, 1);
             FACE_SET_s* b = LOP_create_fa_set(N(s), a, 1);
             SET_ELEMENT_TAG_s* t0 = LOP_add_to_fa_set(a, nullptr, nullptr, 0, N(f[0]));
             SET_ELEMENT_TAG_s* t1 = LOP_add_to_fa_set(a, nullptr, nullptr, 0, N(f[1]));
             SET_ELEMENT_TAG_s* u = LOP_add_to_fa_set(b, nullptr, nullptr, 0, N(f[2]));
             // t0 headed a, so the head of a passes to t1, while b keeps u as its head. In a ring
             // of two, both neighbours of u are t0.
             LOP_move_tag_to_set(t0, N(b), u, false);
             EXPECT_EQ(a->tag, t1);
             EXPECT_EQ(b->tag, u);
             EXPECT_EQ(u->backward, t0);
             // This changes the tag's face but not its set: f[1] loses its only tag and with it
             // the record, and f[3] becomes a member of a.
             LOP_move_tag_to_node(t1, N(f[3]));
             EXPECT_EQ(DS_find_ephemeral(f[1], LOP_eph_set_tags), nullptr);
             EXPECT_TRUE(LOP_is_in_fa_set(N(f[3]), a));
             // With no neighbour given and true as the last argument, t1 lands directly after the
             // head. The ring of b is then u, t1, t0 and a is empty: {0, 3}.
             LOP_move_tag_to_set(t1, N(b), nullptr, true);
             EXPECT_EQ(a->tag, nullptr);
             EXPECT_EQ(u->forward, t1);
         },
         {0, 3}},
        {"moving a face set and a halfedge set",
         [](SHELL_s* s, const std::vector<FACE_s*>& f) {
             FACE_SET_s* a = LOP_create_fa_set(N(s), nullptr, 1);
             // b starts on a face, where check_rings would not count it, since that walk begins at
             // the shell. Once moved behind a it is found there, and f[5] keeps no record.
             FACE_SET_s* b = LOP_create_fa_set(N(f[5]), nullptr, 1);
             HALFEDGE_SET_s* h = LOP_create_he_set(b, nullptr, 8, nullptr);
             LOP_move_he_set(a, h, nullptr);
             EXPECT_EQ(b->he_set, nullptr);
             EXPECT_EQ(a->he_set, h);
             LOP_move_fa_set(N(f[5]), N(s), b, nullptr);
             EXPECT_EQ(DS_find_ephemeral(f[5], LOP_eph_face_sets), nullptr);
             EXPECT_EQ(a->next, b);
         },
         {0, 0}},
        {"emptying and deleting every set",
         [](SHELL_s* s, const std::vector<FACE_s*>& f) {
             // Three sets of six faces make 18 tags, three on each face. Emptying one set leaves
             // 12 for the deletion to remove.
             for (int k = 0; k < 3; ++k) {
                 FACE_SET_s* a = LOP_create_fa_set(N(s), nullptr, 1);
                 for (FACE_s* face : f) LOP_add_to_fa_set(a, nullptr, nullptr, 0, N(face));
             }
             LOP_empty_fa_set(LOP_find_fa_set_of_class(N(s), 1));
             LOP_delete_fa_sets(N(s));
             EXPECT_EQ(DS_find_ephemeral(s, LOP_eph_face_sets), nullptr);
             for (FACE_s* face : f) EXPECT_EQ(DS_find_ephemeral(face, LOP_eph_set_tags), nullptr);
         },
         {}},
    };
    for (const sets_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* mark = DS_temp_mark();
        c.run(shell, faces);
        // The check has to come before the deletions, which leave no ring to walk. The faces are
        // cleared too because a row can hang a set on a face.
        EXPECT_EQ(check_rings(), c.sizes);
        LOP_delete_fa_sets(N(shell));
        for (FACE_s* f : faces) LOP_delete_fa_sets(N(f));
        DS_temp_clear(mark);
    }
}

TEST_F(LopSets, ListsMembersAndReportsEmptySet)
{
    node* mark = DS_temp_mark();
    FACE_SET_s* a = LOP_create_fa_set(N(shell), nullptr, 1);
    EXPECT_EQ(LOP__fa_set_to_list(a), nullptr);
    LOP_add_to_fa_set(a, nullptr, nullptr, 0, N(faces[2]));
    // A tag may have no node. It joins the set but is left out of the list, so three tags give a
    // length of 2.
    LOP_add_to_fa_set(a, nullptr, nullptr, 0, nullptr);
    LOP_add_to_fa_set(a, nullptr, nullptr, 0, N(faces[4]));
    LIST_s* list = LOP__fa_set_to_list(a);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->list_length, 2);
    EXPECT_EQ(LIS_pointer_at(list, 1), N(faces[2]));
    EXPECT_EQ(LIS_pointer_at(list, 2), N(faces[4]));
    DS_temp_clear(mark);
}

TEST_F(LopSets, KillingFaceTagOfNoNodeUnwinds)
{
    node* mark = DS_temp_mark();
    FACE_SET_s* a = LOP_create_fa_set(N(shell), nullptr, 1);
    SET_ELEMENT_TAG_s* t = LOP_add_to_fa_set(a, nullptr, nullptr, 0, nullptr);
    // A tag without a node can be made, but killing it as a face tag throws. EXPECT_THROW catches
    // the exception, so the clear below still runs.
    EXPECT_THROW(LOP__kill_face_tag(t), ERR_unwind);
    DS_temp_clear(mark);
}

// A face's class-44 record is one word naming the transform that places it;
// classification compares the two faces' transforms.
TEST_F(LopSets, ClassifiesNeighbourByMembershipAndFaceTransforms)
{
    // Both are made ahead of the mark in the loop, so clearing a row's frame leaves them for the
    // next row.
    TRANSFORM_s* shift = GTR_create_translation({0.01, 0, 0}, DS_temporary);
    TRANSFORM_s* lift = GTR_create_translation({0, 0, 0.01}, DS_temporary);
    // Two transforms whose addresses differ only in their high half, as two
    // blocks 4 GiB apart would (compared only, never read).
    const auto high = [](std::uintptr_t h) { return reinterpret_cast<TRANSFORM_s*>((h << 32) | 0x1000u); };
    // high(1) is 0x100001000 and high(2) is 0x200001000. Their low 32 bits are both 0x1000, so a
    // comparison cut to 32 bits would call them equal and answer 4 instead of 1024. With 32-bit
    // pointers there is no high half, and the rows use shift and lift.
    constexpr bool wide = sizeof(void*) > 4;
    // Membership decides first: a neighbour outside the set gives 8 even when the transforms
    // differ. Inside the set the answer is 1024 when both faces are placed by different
    // transforms, and 4 otherwise, including when just one face has a record.
    struct row {
        const char* name;
        int neighbour;  // index into faces; 0 and 1 are in the set
        bool placed_face, placed_neighbour;
        TRANSFORM_s* face_t;
        TRANSFORM_s* neighbour_t;
        int expected;
    };
    const std::vector<row> rows = {
        {"neighbour outside the set", 2, true, true, shift, lift, 8},
        {"neighbour outside the set, unplaced", 2, false, false, nullptr, nullptr, 8},
        {"neither face placed", 1, false, false, nullptr, nullptr, 4},
        {"only the face placed", 1, true, false, shift, nullptr, 4},
        {"only the neighbour placed", 1, false, true, nullptr, shift, 4},
        {"both placed by one transform", 1, true, true, shift, shift, 4},
        {"placed by different transforms", 1, true, true, shift, lift, 1024},
        {"transforms differing in the high half", 1, true, true, wide ? high(1) : shift, wide ? high(2) : lift, 1024},
        {"the same word in the high half", 1, true, true, wide ? high(3) : lift, wide ? high(3) : lift, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* mark = DS_temp_mark();
        FACE_SET_s* a = LOP_create_fa_set(N(shell), nullptr, 1);
        LOP_add_to_fa_set(a, nullptr, nullptr, 0, N(faces[0]));
        LOP_add_to_fa_set(a, nullptr, nullptr, 0, N(faces[1]));
        auto place = [](FACE_s* f, TRANSFORM_s* t) {
            auto* record = static_cast<TRANSFORM_s**>(DS_alloc(sizeof(TRANSFORM_s*), 2, nullptr));
            *record = t;
            DS_attach_ephemeral(f, record, LOP_eph_face_integer);
        };
        if (r.placed_face) place(faces[0], r.face_t);
        if (r.placed_neighbour) place(faces[r.neighbour], r.neighbour_t);
        EXPECT_EQ(LOP_face_transform(faces[0]), r.placed_face ? r.face_t : nullptr);
        EXPECT_EQ(LOP_classify_fa_in_set(faces[0], faces[r.neighbour], a), r.expected);
        DS_temp_clear(mark);
        EXPECT_EQ(DS_find_ephemeral(faces[0], LOP_eph_face_integer), nullptr) << "the records go with the frame";
    }
}

TEST_F(LopSets, TagSearchAtCubeCornerAndFrameClearLeavesNothing)
{
    node* mark = DS_temp_mark();
    FACE_SET_s* a = LOP_create_fa_set(N(shell), nullptr, 1);
    HALFEDGE_SET_s* h = LOP_create_he_set(a, nullptr, 8, nullptr);
    HALFEDGE_s* fin = faces[0]->loop->halfedge;
    SET_ELEMENT_TAG_s* t = LOP_add_to_he_set(h, nullptr, nullptr, 0, N(fin));
    int count = -1;
    EXPECT_EQ(LOP_find_he_tag_at_vertex(&count, t, h), nullptr);
    EXPECT_EQ(count, 0);
    // Steps round the corner between fin and its forward: g1 leaves it, g1's partner comes back
    // in, and that partner's forward, g2, leaves along the third edge. One more such step arrives
    // back at fin.
    HALFEDGE_s* g1 = fin->forward;
    HALFEDGE_s* g2 = g1->other->forward;
    ASSERT_NE(g2->other, fin);
    ASSERT_EQ(g2->other->forward->other, fin);  // three edges at a cube corner
    SET_ELEMENT_TAG_s* t1 = LOP_add_to_he_set(h, nullptr, nullptr, 0, N(g1));
    LOP_add_to_he_set(h, nullptr, nullptr, 0, N(g2));
    EXPECT_EQ(LOP_find_he_tag_at_vertex(&count, t, h), t1);
    // The tag passed in is not counted: h holds three tags at this corner, and the count is 2.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(LOP_find_he_tag(N(g1), h), t1);
    for (FACE_s* f : faces) LOP_add_to_fa_set(a, nullptr, nullptr, 0, N(f));
    // No set is deleted beforehand, so the clear alone must detach the records from the shell, the
    // faces and the halfedges.
    DS_temp_clear(mark);
    EXPECT_EQ(DS_find_ephemeral(shell, LOP_eph_face_sets), nullptr);
    for (FACE_s* f : faces) {
        EXPECT_EQ(DS_find_ephemeral(f, LOP_eph_set_tags), nullptr);
        for (const HALFEDGE_s* x : {fin, g1, g2}) EXPECT_EQ(DS_find_ephemeral(x, LOP_eph_set_tags), nullptr);
    }
}

}  // namespace
