// Stripping a patch of a cube's faces: each connected patch becomes one
// rubber face across the edges and vertices inside it, its planes are
// deleted, and no traversal mark is left behind. The invariant checker runs
// after the operation.
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/model/lop.h"
#include "tests/kernel/model/body_tally.h"
#include "tests/kernel/model/tolerant_cube_fixture.h"
#include "tests/kernel/model/topology_fixture.h"

namespace {

// Gives the tests of this class a way to name a cube's faces by how they adjoin. The helpers walk
// the topology pointers directly, without the operations under test, so the tests can compare a
// body before and after a strip.
class StripFaces : public Topology {
protected:
    static std::vector<FACE_s*> faces_of(const BODY_s* body)
    {
        std::vector<FACE_s*> all;
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) all.push_back(f);
        return all;
    }

    // Looks for a fin of the first face whose partner lies in a loop of the second. A fin without
    // a partner, or a partner without a loop, is passed over. The walk relies on each loop being a
    // closed ring of fins.
    static bool shares_edge(const FACE_s* a, const FACE_s* b)
    {
        for (const LOOP_s* l = a->loop; l != nullptr; l = l->next) {
            const HALFEDGE_s* h = l->halfedge;
            do {
                if (h->other != nullptr && h->other->loop != nullptr && h->other->loop->face == b) return true;
                h = h->forward;
            } while (h != l->halfedge);
        }
        return false;
    }

    // Counts the fins of each loop. The sizes are sorted because the order of the loops in a face
    // is not part of what the tests expect.
    static std::vector<int> loop_sizes(const FACE_s* face)
    {
        std::vector<int> sizes;
        for (const LOOP_s* l = face->loop; l != nullptr; l = l->next) {
            int n = 0;
            const HALFEDGE_s* h = l->halfedge;
            do {
                ++n;
                h = h->forward;
            } while (h != l->halfedge);
            sizes.push_back(n);
        }
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    }

    // The cube's faces: top, bottom, and the ring of sides a, b, c, d.
    struct named {
        FACE_s *top, *bottom;
        std::vector<FACE_s*> ring;
    };
    static named name_faces(const BODY_s* body)
    {
        const std::vector<FACE_s*> all = faces_of(body);
        // The first face in the body's order is simply called the top; the other names follow from
        // it.
        named n{all[0], nullptr, {}};
        std::vector<FACE_s*> sides;
        for (FACE_s* f : all) {
            if (f == n.top) continue;
            // Four of the remaining five faces of a cube share an edge with the top, and the one
            // that does not is the bottom.
            if (shares_edge(f, n.top))
                sides.push_back(f);
            else
                n.bottom = f;
        }
        n.ring.push_back(sides[0]);
        // Each round adds a side that adjoins the last one added, so neighbours in the ring are
        // neighbours on the cube. The loop ends only when four sides are found, so it needs a body
        // on which they close round as on a cube.
        while (n.ring.size() < 4)
            for (FACE_s* f : sides)
                if (std::find(n.ring.begin(), n.ring.end(), f) == n.ring.end() && shares_edge(f, n.ring.back())) {
                    n.ring.push_back(f);
                    break;
                }
        return n;
    }

    struct strip_case {
        const char* name;
        std::vector<int> listed;  // 0 top, 1 bottom, 2.. the ring of sides
        int faces, edges, vertices;
        std::vector<int> rubber_loops;
    };
};

TEST_F(StripFaces, each_patch_becomes_one_rubber_face_and_its_planes_go)
{
    // The counts follow from the cube's 6 faces, 12 edges and 8 vertices. Top and one side lose
    // their shared edge, so 11 edges remain and the loop has 4 + 4 - 2 = 6 fins. Three faces at a
    // corner lose three edges and the vertex where they meet, giving 9 and 7. The four sides lose
    // four edges and keep two separate loops of 4.
    const strip_case cases[] = {
        {"top and one side", {0, 2}, 5, 11, 8, {6}},
        {"the four sides closing round", {2, 3, 4, 5}, 3, 8, 8, {4, 4}},
        {"three faces at a corner", {0, 2, 3}, 4, 9, 7, {6}},
        {"one face", {1}, 6, 12, 8, {4}},
    };
    for (const strip_case& c : cases) {
        SCOPED_TRACE(c.name);
        BODY_s* body = cube();
        const named n = name_faces(body);
        std::vector<FACE_s*> by_index{n.top, n.bottom};
        by_index.insert(by_index.end(), n.ring.begin(), n.ring.end());
        std::vector<tag> planes;
        // Every face gets a plane, not just the listed ones, so that the test can also see that
        // faces outside the patch keep theirs. All the planes are alike and do not fit the faces;
        // only their presence counts.
        for (FACE_s* f : faces_of(body)) {
            node* plane = reinterpret_cast<node*>(GDS_create_plane(vector{0, 0, 0}, vector{0, 0, 1}, 2, vector{1, 0, 0}));
            ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(f), plane, 0), MOD_done);
        }
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (int i : c.listed) {
            LIS_append_pointer(list, by_index[static_cast<std::size_t>(i)]);
            // The planes are remembered by tag because the strip deletes the nodes. A pointer
            // would dangle, while the tag of a deleted node looks up as null.
            planes.push_back(DS_tag_of_node(by_index[static_cast<std::size_t>(i)]->surface));
        }
        const int depth = DS_traverse_depth();
        step(body, "strip_face_geometry", [&] { LOP_strip_face_geometry(list); });
        EXPECT_EQ(DS_traverse_depth(), depth) << "the mark is given back";
        ASSERT_EQ(list->list_length, 1) << "one face per patch is left in the list";
        // Read before the list is freed; the face belongs to the body, so it remains usable
        // afterwards.
        auto* rubber = reinterpret_cast<FACE_s*>(LIS_pointer_at(list, 1));
        LIS_free(list);
        EXPECT_EQ(rubber->surface, nullptr);
        EXPECT_EQ(loop_sizes(rubber), c.rubber_loops);
        const counts k = count(body);
        EXPECT_EQ(k.faces, c.faces);
        EXPECT_EQ(k.edges, c.edges);
        EXPECT_EQ(k.vertices, c.vertices);
        for (FACE_s* f : faces_of(body))
            if (f != rubber) {
                EXPECT_NE(f->surface, nullptr) << "faces outside the patch keep their planes";
            }
        for (tag t : planes) EXPECT_EQ(DS_node_of_tag(t), nullptr) << "the stripped planes are deleted";
    }
}

// Whatever patch is stripped, no vertex, edge, fin or face of the body keeps
// the traversal mark the strip used once it has given the mark back (a
// later claim of the same bit would take those nodes for visited).
TEST_F(StripFaces, stripping_leaves_no_node_marked)
{
    const std::vector<std::vector<int>> patches = {
        {0, 2}, {2, 3, 4, 5}, {0, 2, 3}, {1}, {0, 2, 3, 4, 5},
    };
    for (const std::vector<int>& listed : patches) {
        SCOPED_TRACE(::testing::PrintToString(listed));
        BODY_s* body = cube();
        const named n = name_faces(body);
        std::vector<FACE_s*> by_index{n.top, n.bottom};
        by_index.insert(by_index.end(), n.ring.begin(), n.ring.end());
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (int i : listed) LIS_append_pointer(list, by_index[static_cast<std::size_t>(i)]);
        int bit = -1;
        {
            // Claims a bit only to learn which one is next, and the inner block gives it back
            // before the strip runs. Were the probe still alive, the strip would have to use
            // another bit and the checks below would look at the wrong one.
            DS_traverse_scope probe;
            ASSERT_TRUE(probe.claimed());
            bit = probe.bit();
        }
        LOP_strip_face_geometry(list);
        LIS_free(list);
        int marked = 0;
        // Null is passed over, as a fin may lack an edge or a vertex. A node reached along several
        // paths may be counted more than once, which does no harm since the total must be 0.
        auto check = [&](const void* p) {
            if (p != nullptr && DS_traverse_is_set(reinterpret_cast<const node*>(p), bit)) ++marked;
        };
        for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) check(v);
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) check(e);
        for (FACE_s* f : faces_of(body)) {
            check(f);
            for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                const HALFEDGE_s* h = l->halfedge;
                int k = 0;
                do {
                    check(h);
                    check(h->vertex);
                    check(h->edge);
                    // The counter ends the walk after 100 fins, so a ring that the strip failed to
                    // close cannot hang the test.
                    h = h->forward;
                } while (h != l->halfedge && ++k < 100);
            }
        }
        EXPECT_EQ(marked, 0);
    }
}

TEST_F(StripFaces, merging_keeps_the_first_face_and_leaves_no_fin_marked)
{
    BODY_s* body = cube();
    const named n = name_faces(body);
    FACE_s* inner = n.ring[0];
    // Adds a ninth vertex inside the side face, joined to no edge. It must vanish in the merge,
    // which is why 8 vertices are expected at the end.
    LOOP_s* vertex_loop = EUL_make_vertex_loop(inner);
    ASSERT_NE(vertex_loop, nullptr);
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(list, n.top);
    LIS_append_pointer(list, inner);
    // The marking and the merge are called separately here, so the test has to claim the traversal
    // bit itself. The claim comes before the marking and lasts until after the merge.
    DS_traverse_scope traversal;
    ASSERT_TRUE(traversal.claimed());
    LOP_mark_set_interior(list);
    for (FACE_s* f : faces_of(body))
        for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) {
            const HALFEDGE_s* h = l->halfedge;
            do {
                EXPECT_FALSE(DS_traverse_is_set(reinterpret_cast<const node*>(h), DS_traverse_current_bit));
                h = h->forward;
            } while (h != l->halfedge);
        }
    EXPECT_TRUE(DS_traverse_is_set(reinterpret_cast<const node*>(vertex_loop->halfedge->vertex),
                                   DS_traverse_current_bit))
        << "an isolated vertex of a listed face is interior";
    step(body, "merge_listed_faces", [&] { LOP_merge_listed_faces(list); });
    ASSERT_EQ(list->list_length, 1);
    EXPECT_EQ(LIS_pointer_at(list, 1), reinterpret_cast<node*>(n.top)) << "the list keeps its first face";
    // The two loops of 4 lose the fins of the shared edge, 4 + 4 - 2 = 6, and no second loop may
    // be left.
    EXPECT_EQ(loop_sizes(n.top), std::vector<int>{6}) << "the vertex loop went with the merge";
    const counts k = count(body);
    EXPECT_EQ(k.faces, 5);
    EXPECT_EQ(k.vertices, 8);
    LIS_free(list);
}

// Fragmenting the 10 mm cube by a face set of its top face (face 0) with the
// circuit round it built by hand: class 8 the outside fins, class 512 the
// top face's own.
class FragmentCube : public TolerantCube {
protected:
    static node* n(void* p) { return reinterpret_cast<node*>(p); }
    FACE_SET_s* face_set = nullptr;
    HALFEDGE_SET_s* outside = nullptr;

    // Puts the top face into a face set of class 1 on its shell and, if asked, adds the two fin
    // sets that bound it. The forward_outside flag changes only the order in which the outside
    // fins are added, not which fins they are.
    void make_face_set(bool with_circuit, bool forward_outside)
    {
        FACE_s* top = face(0);
        face_set = LOP_create_fa_set(n(top->shell), nullptr, 1);
        LOP_add_to_fa_set(face_set, nullptr, nullptr, 0, n(top));
        if (!with_circuit) return;
        outside = LOP_create_he_set(face_set, nullptr, 8, nullptr);
        HALFEDGE_SET_s* inside = LOP_create_he_set(face_set, nullptr, 512, outside);
        // The inside set is given its partner when it is created. The outside set was made first,
        // when there was no partner to name, so its link is set by hand.
        outside->co_he_set = inside;
        std::vector<HALFEDGE_s*> ring;
        HALFEDGE_s* h = top->loop->halfedge;
        // Four steps go exactly once round, because the top face of the cube has four fins.
        for (int i = 0; i < 4; ++i, h = h->forward) ring.push_back(h);
        for (int i = 0; i < 4; ++i) {
            LOP_add_to_he_set(inside, nullptr, nullptr, 0, n(ring[static_cast<std::size_t>(i)]));
            // Backwards, the indices run 0, 3, 2, 1, so the same fin comes first either way.
            // Partner fins run against the top face's own, so this order makes each outside fin
            // follow on from the one before.
            const int j = forward_outside ? i : (4 - i) % 4;
            LOP_add_to_he_set(outside, nullptr, nullptr, 0, n(ring[static_cast<std::size_t>(j)]->other));
        }
    }

    using tally = body_tally;
    static tally count(const BODY_s* b) { return tally_of(b); }
};

TEST_F(FragmentCube, children_cut_the_top_face_out_as_a_body_of_two_faces)
{
    // The chain of the outside fins: the first, then round the top face's
    // loop backwards.
    node* mark = DS_temp_mark();
    make_face_set(true, false);
    LIST_s* out = LIS_create(LIS_pointer_type, LIS_temporary);
    LOP__fragment_children(out, body);
    ASSERT_EQ(out->list_length, 1);
    auto* child = reinterpret_cast<BODY_s*>(LIS_pointer_at(out, 1));
    const tally c = count(child), p = count(body);
    // The child has the top's four edges and vertices, with a second face on the same circuit. The
    // parent is back at 6 faces, so the two bodies have 8 in all, two more than the cube had.
    EXPECT_EQ(c.faces, 2);
    EXPECT_EQ(c.edges, 4);
    EXPECT_EQ(c.vertices, 4);
    EXPECT_EQ(p.faces, 6);
    EXPECT_EQ(p.edges, 12);
    EXPECT_EQ(p.vertices, 8);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
    EXPECT_TRUE(TOP_check_body(child).empty()) << TOP_describe(TOP_check_body(child));
    DS_temp_clear(mark);
}

TEST_F(FragmentCube, a_face_set_without_boundary_sets_changes_nothing)
{
    node* mark = DS_temp_mark();
    make_face_set(false, true);
    LIST_s* out = LIS_create(LIS_pointer_type, LIS_temporary);
    // Neither the children nor the parent operation finds a boundary to cut along, so no child
    // appears and the list of bodies keeps its one entry.
    LOP__fragment_children(out, body);
    EXPECT_EQ(out->list_length, 0);
    LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(bodies, body);
    LOP__fragment_parent(bodies);
    EXPECT_EQ(bodies->list_length, 1);
    const tally p = count(body);
    EXPECT_EQ(p.faces, 6);
    EXPECT_EQ(p.edges, 12);
    EXPECT_EQ(p.vertices, 8);
    DS_temp_clear(mark);
}

TEST_F(FragmentCube, parent_splits_the_top_face_off_and_its_face_set_follows)
{
    node* mark = DS_temp_mark();
    make_face_set(true, true);
    LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(bodies, body);
    try {
        LOP__fragment_parent(bodies);
    } catch (const ERR_unwind&) {
        ERR_record last;
        ERR_last_error(&last);
        // The assertion leaves the test at once for this one code, with the message. The rethrow
        // below is reached only for other codes.
        ASSERT_FALSE(last.code == ERR_code_not_available) << "the split failed: it raised code " << last.code;
        throw;
    }
    ASSERT_EQ(bodies->list_length, 2);
    auto* other = reinterpret_cast<BODY_s*>(LIS_pointer_at(bodies, 2));
    // The test leaves open which of the two bodies holds the single face, so it compares the
    // smaller and the larger count. They add up to the cube's 6: this operation adds no faces,
    // unlike the one for children.
    const int a = count(body).faces, b = count(other).faces;
    EXPECT_EQ(std::min(a, b), 1);
    EXPECT_EQ(std::max(a, b), 5);
    // The shell is looked up again after the split, since the top face may now belong to another
    // one. The same face set must be found there under class 1.
    SHELL_s* home = face(0)->shell;
    EXPECT_EQ(LOP_find_fa_set_of_class(n(home), 1), face_set);
    DS_temp_clear(mark);
}

TEST_F(FragmentCube, fins_in_two_shells_are_refused)
{
    node* mark = DS_temp_mark();
    make_face_set(true, true);
    // A second body's fin in the same class-8 set puts the fins in two shells.
    cube_nodes second = build_cube(false, vector{1, 0, 0});
    auto* other = reinterpret_cast<FACE_s*>(second.faces[0]);
    // The set already holds four fins of the first cube, so this fifth one makes it span two
    // shells.
    LOP_add_to_he_set(outside, nullptr, nullptr, 0, n(other->loop->halfedge));
    LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(bodies, body);
    EXPECT_THROW(LOP__fragment_parent(bodies), ERR_unwind);
    ERR_record last;
    ERR_last_error(&last);
    // Code and routine together show that the parent operation itself refused, and that the unwind
    // did not come from some other call.
    EXPECT_EQ(last.code, 41);
    EXPECT_STREQ(last.routine, "LOP__fragment_parent");
    DS_temp_clear(mark);
}

}  // namespace
