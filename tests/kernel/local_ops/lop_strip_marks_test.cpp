// Stripping patches of faces down to rubber faces leaves no traversal mark
// on any node of the body once the strip has given its mark back: every
// patch of the cube's faces in both list orders, every patch of the
// octahedron's, and a patch one of whose vertices carried the mark before.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

class StripMarks : public LopFixture {
protected:
    // The nodes of the body holding the bit: regions, shells, faces, loops,
    // fins (of loops and of edges), edges and vertices.
    static int marked_nodes(const BODY_s* b, int bit)
    {
        int marked = 0;
        auto check = [&](const void* p) {
            if (p != nullptr && DS_traverse_is_set(reinterpret_cast<const node*>(p), bit)) ++marked;
        };
        for (const REGION_s* r = b->region; r != nullptr; r = r->next) {
            check(r);
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next) check(s);
        }
        for (FACE_s* f : faces_of(b)) {
            check(f);
            for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                check(l);
                for (HALFEDGE_s* h : EUL__fins_of_loop(l)) {
                    check(h);
                    check(h->vertex);
                    check(h->edge);
                }
            }
        }
        for (VERTEX_s* v = b->vertex; v != nullptr; v = v->next) check(v);
        for (EDGE_s* e = b->edge; e != nullptr; e = e->next) {
            check(e);
            for (HALFEDGE_s* h : EUL__ring_of(e)) check(h);
        }
        return marked;
    }

    // The bit the next claim takes.
    static int next_bit()
    {
        DS_traverse_scope probe;
        EXPECT_TRUE(probe.claimed());
        return probe.bit();
    }

    // Strips every patch (a mask over the faces) of a body made afresh for
    // each; counts the patches after which some node keeps the mark.
    int patches_leaving_marks(const std::function<BODY_s*()>& make, int n_faces, bool reversed)
    {
        int failing = 0;
        for (int mask = 1; mask < (1 << n_faces); ++mask) {
            BODY_s* b = make();
            const std::vector<FACE_s*> all = faces_of(b);
            if (static_cast<int>(all.size()) != n_faces) {
                ADD_FAILURE() << "the body has " << all.size() << " faces";
                return -1;
            }
            LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
            for (int k = 0; k < n_faces; ++k) {
                const int i = reversed ? n_faces - 1 - k : k;
                if ((mask >> i) & 1) LIS_append_pointer(list, all[static_cast<std::size_t>(i)]);
            }
            const int bit = next_bit();
            const int depth = DS_traverse_depth();
            LOP_strip_face_geometry(list);
            LIS_free(list);
            EXPECT_EQ(DS_traverse_depth(), depth) << "the mark is given back";
            const int left = marked_nodes(b, bit);
            if (left != 0) {
                ++failing;
                ADD_FAILURE() << "patch " << mask << (reversed ? " listed backwards" : "") << ": " << left
                              << " nodes keep the mark";
            }
        }
        return failing;
    }
};

TEST_F(StripMarks, NoPatchOfACubeOrAnOctahedronLeavesAMark)
{
    int offset = 0;
    const auto fresh_cube = [&] {
        cube_nodes c = build_cube(false, {0.02 * ++offset, 0, 0});
        EXPECT_EQ(MOD_attach_to_partition(c.body, partition), 1);
        return reinterpret_cast<BODY_s*>(c.body);
    };
    EXPECT_EQ(patches_leaving_marks(fresh_cube, 6, false), 0);
    EXPECT_EQ(patches_leaving_marks(fresh_cube, 6, true), 0);
    EXPECT_EQ(patches_leaving_marks([&] { return octahedron().body; }, 8, false), 0);
}

// A mark already on a vertex of the patch when the strip claims its bit
// (left there by an earlier walk) is not handed back with the bit either:
// the strip clears it on every vertex, edge and fin of the faces it leaves.
TEST_F(StripMarks, AMarkFoundOnAVertexOfThePatchGoesWithTheStrip)
{
    FACE_s* patch = face(0);
    VERTEX_s* corner = patch->loop->halfedge->vertex;
    const int bit = next_bit();
    DS_traverse_set(n(corner), bit);
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(list, patch);
    LOP_strip_face_geometry(list);
    LIS_free(list);
    EXPECT_FALSE(DS_traverse_is_set(n(corner), bit));
    EXPECT_EQ(marked_nodes(body, bit), 0);
}

}  // namespace
