// Stripping a patch of a cube's faces: each connected patch becomes one
// rubber face across the edges and vertices inside it, its planes are
// deleted, and no traversal mark is left behind. The invariant checker runs
// after the operation.
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/model/lop.h"
#include "tests/kernel/model/topology_fixture.h"

namespace {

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
        named n{all[0], nullptr, {}};
        std::vector<FACE_s*> sides;
        for (FACE_s* f : all) {
            if (f == n.top) continue;
            if (shares_edge(f, n.top))
                sides.push_back(f);
            else
                n.bottom = f;
        }
        n.ring.push_back(sides[0]);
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
        for (FACE_s* f : faces_of(body)) {
            node* plane = reinterpret_cast<node*>(GDS_create_plane(vector{0, 0, 0}, vector{0, 0, 1}, 2, vector{1, 0, 0}));
            ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(f), plane, 0), MOD_done);
        }
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (int i : c.listed) {
            LIS_append_pointer(list, by_index[static_cast<std::size_t>(i)]);
            planes.push_back(DS_tag_of_node(by_index[static_cast<std::size_t>(i)]->surface));
        }
        const int depth = DS_traverse_depth();
        step(body, "strip_face_geometry", [&] { LOP_strip_face_geometry(list); });
        EXPECT_EQ(DS_traverse_depth(), depth) << "the mark is given back";
        ASSERT_EQ(list->list_length, 1) << "one face per patch is left in the list";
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

}  // namespace
