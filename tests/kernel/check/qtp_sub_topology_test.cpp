// The faces and edges of sub-topology gathered into arrays, on the received
// cube: which entities, how often, the out argument untouched when nothing
// is found, and no traversal mark left claimed or set.
#include "kernel/check/qtp.h"

#include "kernel/data/ds_traverse.h"
#include "tests/kernel/geometry/ray_cube_fixture.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

class SubTopology : public RayCube {
protected:
    void TearDown() override
    {
        EXPECT_EQ(DS_traverse_depth(), -1) << "a traversal mark is left claimed";
        RayCube::TearDown();
    }

    std::vector<FACE_s*> faces() const
    {
        std::vector<FACE_s*> out;
        for (node* f : cube.faces) out.push_back(reinterpret_cast<FACE_s*>(f));
        return out;
    }

    // Whether any face or edge of the cube still carries a traversal bit.
    bool any_marked() const
    {
        for (int bit = 0; bit < 8; ++bit) {
            for (node* f : cube.faces)
                if (DS_traverse_is_set(f, bit)) return true;
            for (node* e : cube.edges)
                if (DS_traverse_is_set(e, bit)) return true;
        }
        return false;
    }
};

TEST_F(SubTopology, EdgesOfTwoFacesSharingAnEdge)
{
    FACE_s* bottom = cube_face({0, 0, -1});
    FACE_s* side = cube_face({0, -1, 0});
    EDGE_s* shared = cube_edge({0, 0, 0}, {1, 0, 0});
    FACE_s* const pair[] = {bottom, nullptr, side};
    EDGE_s** edges = nullptr;
    ASSERT_EQ(QTP_id_edges_of_faces(&edges, 3, pair), 7);
    EXPECT_EQ(std::count(edges, edges + 7, shared), 1) << "the shared edge once";
    EXPECT_EQ(std::set<EDGE_s*>(edges, edges + 7).size(), 7u);
    EXPECT_FALSE(any_marked());
}

TEST_F(SubTopology, EdgesWhollyInsideAFaceSet)
{
    EDGE_s* untouched[1] = {};
    EDGE_s** edges = untouched;
    FACE_s* one[] = {cube_face({0, 0, 1})};
    EXPECT_EQ(QTP_id_body_edges_of_faces(&edges, 1, one), 0);
    EXPECT_EQ(edges, untouched) << "no array made, the out argument kept";

    const std::vector<FACE_s*> all = faces();
    ASSERT_EQ(QTP_id_body_edges_of_faces(&edges, 6, all.data()), 12);
    std::set<node*> expected(std::begin(cube.edges), std::end(cube.edges));
    EXPECT_EQ(std::set<node*>(reinterpret_cast<node**>(edges), reinterpret_cast<node**>(edges) + 12), expected);
    EXPECT_FALSE(any_marked());
}

TEST_F(SubTopology, EdgesOfABodyAFaceAndALoop)
{
    EDGE_s** edges = nullptr;
    EXPECT_EQ(QTP_id_edges_of_entity(&edges, cube.body), 12);
    FACE_s* top = cube_face({0, 0, 1});
    EXPECT_EQ(QTP_id_edges_of_entity(&edges, as_node(top)), 4);
    EXPECT_EQ(QTP_id_edges_of_entity(&edges, as_node(top->loop)), 4);
    EXPECT_EQ(QTP_id_edges_of_entity(&edges, as_node(top->shell)), 0) << "a shell is not asked for";

    // A vertex loop added to the top face stands as a null entry.
    auto* loop = make<LOOP_s>(LOOP_nt);
    auto* fin = make<HALFEDGE_s>(HALFEDGE_nt);
    fin->loop = loop;
    fin->forward = fin->backward = fin;
    fin->vertex = vertex({0.5, 0.5, 1});
    loop->halfedge = fin;
    loop->face = top;
    top->loop->next = loop;
    ASSERT_EQ(QTP_id_edges_of_entity(&edges, as_node(top)), 5);
    EXPECT_EQ(edges[4], nullptr);
    EXPECT_EQ(QTP_id_edges_of_entity(&edges, as_node(loop)), 1);
    EXPECT_EQ(edges[0], nullptr);
}

TEST_F(SubTopology, EdgesOfALoopOfMoreThan65536SidesAndOfALoopThatNeverCloses)
{
    constexpr int sides = 70000;
    FACE_s* f = face(nullptr);
    const std::vector<HALFEDGE_s*> halfedges = loop(f, std::vector<side>(sides, side{nullptr, nullptr, nullptr}));
    EDGE_s** edges = nullptr;
    ASSERT_EQ(QTP_id_edges_of_entity(&edges, as_node(f->loop)), sides);
    EXPECT_EQ(edges[sides - 1], halfedges.back()->edge);
    EXPECT_EQ(QTP_id_edges_of_entity(&edges, as_node(f)), sides) << "as the face's halfedge visitor finds";

    // Run back into itself short of its first halfedge, the loop gives no
    // edges rather than a part of them.
    halfedges[2]->forward = halfedges[1];
    EDGE_s* untouched[1] = {};
    edges = untouched;
    EXPECT_EQ(QTP_id_edges_of_entity(&edges, as_node(f->loop)), 0);
    EXPECT_EQ(edges, untouched);
}

TEST_F(SubTopology, FacesOfABodyThatHaveSurfaces)
{
    FACE_s** found = nullptr;
    ASSERT_EQ(QTP_id_faces_of_body(&found, body), 6);
    EXPECT_EQ(found[0], back->face) << "in the order of the face visitor";
    for (FACE_s* f : faces()) f->surface = nullptr;
    FACE_s* untouched[1] = {};
    found = untouched;
    EXPECT_EQ(QTP_id_faces_of_body(&found, body), 0);
    EXPECT_EQ(found, untouched);
}

}  // namespace
