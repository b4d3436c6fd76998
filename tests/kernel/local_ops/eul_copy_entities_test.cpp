// Copying entities of the fixture cube into a new body: one face with its
// loop, edges and vertices (edges completed by fins without loop), shared
// geometry copied once, a copied body's box always loose, node ids of the
// new part, copies mapped back to the input entities, a region with all its
// shells, and the source body left as it was.
#include "kernel/local_ops/eul.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "kernel/check/tch.h"
#include "kernel/data/ass.h"
#include "kernel/data/mod_services.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

// Copies chosen entities of the fixture's cube, into a new body or in place, then walks the result
// from regions down to fins and compares it with the source. The source stays reachable through
// the fixture, so a test can check after the call that the cube kept its faces and edge rings.
// Where a test needs to know which copy belongs to which entity, it reads the array of copies,
// whose slot i answers entity i. Some tests change the cube first, with a shared surface, boxes or
// a feature, and this has to come before the copy.
class EntityCopy : public LopFixture {
protected:
    struct counts {
        int regions = 0, shells = 0, faces = 0, loops = 0, edges = 0, vertices = 0;
    };

    // Counts what can be reached from the regions. Edges and vertices go through sets because
    // neighbouring loops meet the same ones: the cube's six loops have 24 fins but give 12 edges.
    // Faces are taken from the shell->face chain alone, and an edge or vertex that no loop uses is
    // not counted.
    static counts count(const BODY_s* b)
    {
        counts c;
        std::set<const void*> edges, vertices;
        for (const REGION_s* r = b->region; r != nullptr; r = r->next) {
            ++c.regions;
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next) {
                ++c.shells;
                for (const FACE_s* f = s->face; f != nullptr; f = f->next) {
                    ++c.faces;
                    for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                        ++c.loops;
                        for (HALFEDGE_s* h : EUL__fins_of_loop(l)) {
                            if (h->edge != nullptr) edges.insert(h->edge);
                            if (h->vertex != nullptr) vertices.insert(h->vertex);
                        }
                    }
                }
            }
        }
        c.edges = static_cast<int>(edges.size());
        c.vertices = static_cast<int>(vertices.size());
        return c;
    }

    // Walks the body's own edge chain instead of its loops, so comparing it with count() shows up
    // edges that are chained but used by no loop, or used but not chained.
    static int body_edges(const BODY_s* b)
    {
        int n = 0;
        for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) ++n;
        return n;
    }
    static int body_vertices(const BODY_s* b)
    {
        int n = 0;
        for (const VERTEX_s* v = b->vertex; v != nullptr; v = v->next) ++n;
        return n;
    }

    // Returns the region the copier gives back. When copies is passed, it is first resized to one
    // null slot per entity, so the copier has room to write and a pointer left from an earlier
    // call cannot pass for a result. Without it the copier receives a null array.
    REGION_s* copy(std::vector<node*> entities, std::vector<node*>* copies = nullptr)
    {
        if (copies != nullptr) copies->assign(entities.size(), nullptr);
        return EUL_copy_entities(copies == nullptr ? nullptr : copies->data(), static_cast<int>(entities.size()),
                                 entities.data());
    }
};

TEST_F(EntityCopy, OneFaceBecomesABodyOfOneShellWithLooplessFinsOnItsEdges)
{
    const counts before = count(body);
    REGION_s* region = copy({cube.faces[0]});
    ASSERT_NE(region, nullptr);
    BODY_s* b = region->body;
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, body);
    EXPECT_EQ(b->region, region);

    const counts c = count(b);
    EXPECT_EQ(c.shells, 1);
    EXPECT_EQ(c.faces, 1);
    EXPECT_EQ(c.loops, 1);
    EXPECT_EQ(c.edges, 4);
    EXPECT_EQ(c.vertices, 4);
    // The chain holds the same four edges that the loop reaches, so no edge of the neighbouring
    // faces came along.
    EXPECT_EQ(body_edges(b), 4);
    EXPECT_EQ(body_vertices(b), 4);

    FACE_s* f = region->shell->face;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->front_shell, region->shell);
    EXPECT_EQ(f->sense, face(0)->sense);
    ASSERT_NE(f->surface, nullptr);
    EXPECT_NE(f->surface, face(0)->surface);
    EXPECT_EQ(DS_node_type(f->surface), DS_node_type(face(0)->surface));

    for (HALFEDGE_s* h : EUL__fins_of_loop(f->loop)) {
        SCOPED_TRACE("a fin of the copied face");
        EDGE_s* e = h->edge;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->owner, n(b));
        // Only one of the two faces at each edge was copied. The second fin therefore has no loop,
        // yet it must still have a vertex in the new body and the opposite sense to its partner.
        const std::vector<HALFEDGE_s*> ring = EUL__ring_of(e);
        ASSERT_EQ(ring.size(), 2u);
        int loopless = 0;
        for (HALFEDGE_s* r : ring) {
            if (r->loop == nullptr) ++loopless;
            EXPECT_EQ(EUL__body_of_vertex(r->vertex), b);
        }
        EXPECT_EQ(loopless, 1);
        EXPECT_NE(ring[0]->sense, ring[1]->sense);
        ASSERT_NE(e->curve, nullptr);
        // Compared with all twelve source curves, since the source of this particular edge is not
        // known here.
        for (int k = 0; k < 12; ++k) EXPECT_NE(e->curve, edge(k)->curve);
    }
    // The copied vertices carry points of their own at the same places.
    for (VERTEX_s* v = b->vertex; v != nullptr; v = v->next) {
        ASSERT_NE(v->point, nullptr);
        bool matched = false;
        for (int k = 0; k < 8; ++k) {
            EXPECT_NE(v->point, vertex(k)->point);
            // Exact equality is intended: the coordinates must come over unchanged, without even a
            // rounding difference.
            const vector p = v->point->pvec, q = vertex(k)->point->pvec;
            matched = matched || (p.x == q.x && p.y == q.y && p.z == q.z);
        }
        EXPECT_TRUE(matched);
    }
    // The source cube is untouched.
    const counts after = count(body);
    EXPECT_EQ(after.faces, before.faces);
    EXPECT_EQ(after.edges, before.edges);
    EXPECT_EQ(after.vertices, before.vertices);
    EXPECT_TRUE(TOP_check_body(body).empty());
    // A fin of the copy left behind in a source ring would make its size 3.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(EUL__ring_of(edge(k)).size(), 2u) << "edge " << k;
}

TEST_F(EntityCopy, TheCopyOfTheWholeCubeIsAValidBodyWithFreshNodeIds)
{
    std::vector<node*> faces(cube.faces, cube.faces + 6);
    REGION_s* region = copy(faces);
    BODY_s* b = region->body;
    const counts c = count(b);
    EXPECT_EQ(c.faces, 6);
    // Copied faces must share their edges as the source faces do. Six faces copied separately
    // would give 6 * 4 = 24 edges and 24 vertices instead of 12 and 8.
    EXPECT_EQ(c.edges, 12);
    EXPECT_EQ(c.vertices, 8);
    EXPECT_EQ(body_edges(b), 12);
    EXPECT_EQ(body_vertices(b), 8);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(EUL__ring_of(edge(k)).size(), 2u) << "source edge " << k;
    EXPECT_TRUE(TOP_check_body(body).empty());

    // One set serves faces and edges together, so a face and an edge with the same id also fail.
    std::set<int> ids;
    for (const SHELL_s* s = region->shell; s != nullptr; s = s->next)
        for (const FACE_s* f = s->face; f != nullptr; f = f->next) {
            EXPECT_GT(f->node_id, 0);
            EXPECT_LE(f->node_id, b->highest_node_id);
            EXPECT_TRUE(ids.insert(f->node_id).second) << "face id " << f->node_id << " given twice";
        }
    for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) {
        EXPECT_GT(e->node_id, 0);
        EXPECT_TRUE(ids.insert(e->node_id).second) << "edge id " << e->node_id << " given twice";
    }
}

TEST_F(EntityCopy, ASurfaceSharedByTwoCopiedFacesIsCopiedOnceAndShared)
{
    // Puts face 1 on the surface of face 0, after detaching its own. Face 2 keeps a separate
    // surface, which shows that the copier does not merge everything into one.
    node* shared = face(0)->surface;
    ASSERT_EQ(MOD_unattach_geometry(cube.faces[1], false), 1);
    ASSERT_EQ(MOD_attach_geometry(cube.faces[1], shared, 0), 1);
    std::vector<node*> copies;
    copy({cube.faces[0], cube.faces[1], cube.faces[2]}, &copies);
    auto* a = reinterpret_cast<FACE_s*>(copies[0]);
    auto* b = reinterpret_cast<FACE_s*>(copies[1]);
    auto* c = reinterpret_cast<FACE_s*>(copies[2]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(a->surface, shared);
    EXPECT_EQ(a->surface, b->surface);
    EXPECT_NE(c->surface, a->surface);
}

TEST_F(EntityCopy, CopiesAreMappedBackToTheirEntitiesWhateverTheInputOrder)
{
    std::vector<node*> copies;
    // A vertex, an edge and a face given out of run order, and a vertex of
    // the face given twice.
    REGION_s* region = copy({cube.vertices[0], cube.edges[0], cube.faces[0], cube.vertices[0]}, &copies);
    for (node* c : copies) ASSERT_NE(c, nullptr);
    EXPECT_EQ(DS_node_type(copies[0]), VERTEX_nt);
    EXPECT_EQ(DS_node_type(copies[1]), EDGE_nt);
    EXPECT_EQ(DS_node_type(copies[2]), FACE_nt);
    // A repeated entity gets the same copy in both slots, not a second vertex.
    EXPECT_EQ(copies[3], copies[0]);
    for (node* c : copies) EXPECT_EQ(MOD_part_of_entity(c), n(region->body));
    const vector p = reinterpret_cast<VERTEX_s*>(copies[0])->point->pvec;
    const vector q = vertex(0)->point->pvec;
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.y, q.y);
    EXPECT_EQ(p.z, q.z);
}

TEST_F(EntityCopy, ACopiedBodysBoxIsAlwaysLoose)
{
    // Both boxes are marked 'T' beforehand. The range set on the body is that of the whole cube,
    // which still encloses a single copied face but need not fit it closely, so the body's mark
    // must drop to 'L' while the face keeps its 'T'.
    const box b{{0, side}, {0, side}, {0, side}};
    MOD_set_box(n(body), b, 'T');
    MOD_set_box(cube.faces[0], b, 'T');
    std::vector<node*> copies;
    REGION_s* region = copy({cube.faces[0]}, &copies);
    box got{};
    char tightness = '?';
    ASSERT_TRUE(MOD_ask_box(n(region->body), &got, &tightness));
    EXPECT_EQ(tightness, 'L');
    EXPECT_EQ(got.x.high, side);
    ASSERT_TRUE(MOD_ask_box(copies[0], &got, &tightness));
    EXPECT_EQ(tightness, 'T');
}

TEST_F(EntityCopy, ARegionIsCopiedWithItsShellsAndAFaceBesideItGoesIntoItsShellsCopy)
{
    REGION_s* solid = body->region->next;
    ASSERT_NE(solid, nullptr);
    std::vector<node*> copies;
    // The face is asked for twice over, by itself and through the region's shell. It must still be
    // copied once, giving six faces and not seven.
    REGION_s* region = copy({n(solid), cube.faces[2]}, &copies);
    BODY_s* b = region->body;
    auto* solid_copy = reinterpret_cast<REGION_s*>(copies[0]);
    ASSERT_NE(solid_copy, nullptr);
    EXPECT_EQ(solid_copy->type, solid->type);
    EXPECT_EQ(solid_copy->body, b);
    auto* f = reinterpret_cast<FACE_s*>(copies[1]);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->shell, solid_copy->shell) << "the face went into the spare shell";
    // The spare shell received nothing and is gone: the new region holds no
    // shell but those that took the faces' front sides.
    const counts c = count(b);
    EXPECT_EQ(c.faces, 6);
    EXPECT_EQ(c.edges, 12);
    EXPECT_EQ(body_vertices(b), 8);
    int shells = 0;
    for (SHELL_s* s = region->shell; s != nullptr; s = s->next) {
        ++shells;
        EXPECT_TRUE(s->face != nullptr || s->front_face != nullptr || s->edge != nullptr);
    }
    // No shell at all is accepted too; a shell that is present must hold a face, a front face or
    // an edge.
    EXPECT_LE(shells, 1);
}

// The copy stays in the source body, so the totals grow by one separate face: 6 + 1 faces, 12 + 4
// edges and 8 + 4 vertices. Nothing is shared with the face it came from.
TEST_F(EntityCopy, InPlaceAFaceIsDuplicatedInItsOwnShellWithItsOwnEdges)
{
    std::vector<node*> copies(1, nullptr);
    node* top = cube.faces[1];
    EUL_copy_entities_in_place(copies.data(), 1, &top);
    auto* f = reinterpret_cast<FACE_s*>(copies[0]);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(n(f), top);
    EXPECT_EQ(f->shell, face(1)->shell);
    EXPECT_EQ(EUL__body_of_face(f), body);
    EXPECT_EQ(count(body).faces, 7);
    EXPECT_EQ(body_edges(body), 16) << "four new edges beside the cube's twelve";
    EXPECT_EQ(body_vertices(body), 12);
    for (HALFEDGE_s* h : EUL__fins_of_loop(f->loop)) {
        EXPECT_NE(h->edge, nullptr);
        EXPECT_EQ(EUL__ring_of(h->edge).size(), 2u);
    }
    // The source rings stay at two fins, so the new face was not joined to the cube's own edges.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(EUL__ring_of(edge(k)).size(), 2u) << "source edge " << k;
}

TEST_F(EntityCopy, AFeatureOfTwoCopiedFacesIsCopiedOnceWithBothCopies)
{
    FEATURE_s* feature = MOD_create_feature(n(body), 2);
    ASSERT_NE(feature, nullptr);
    MOD_add_member(feature, cube.faces[0]);
    MOD_add_member(feature, cube.faces[1]);
    std::vector<node*> copies;
    REGION_s* region = copy({cube.faces[0], cube.faces[1]}, &copies);
    BODY_s* b = region->body;
    std::vector<FEATURE_s*> features;
    // Attributes and features hang on the same chain, so the features are picked out by node type.
    for (node* m = b->attributes_features; m != nullptr; m = ASS_chain_next(m))
        if (DS_node_type(m) == FEATURE_nt) features.push_back(reinterpret_cast<FEATURE_s*>(m));
    ASSERT_EQ(features.size(), 1u) << "one feature for the two members";
    EXPECT_EQ(features[0]->type, feature->type);
    std::vector<node*> members;
    for (MEMBER_OF_FEATURE_s* m = features[0]->first_member; m != nullptr; m = m->next_member)
        members.push_back(m->owner);
    ASSERT_EQ(members.size(), 2u);
    // Members are looked up without relying on their order. With the size fixed at two, finding
    // both copies leaves no room for a source face in the new feature.
    EXPECT_NE(std::find(members.begin(), members.end(), copies[0]), members.end());
    EXPECT_NE(std::find(members.begin(), members.end(), copies[1]), members.end());
    int source_members = 0;
    for (MEMBER_OF_FEATURE_s* m = feature->first_member; m != nullptr; m = m->next_member) ++source_members;
    EXPECT_EQ(source_members, 2) << "the source feature keeps its members";
}

}  // namespace
