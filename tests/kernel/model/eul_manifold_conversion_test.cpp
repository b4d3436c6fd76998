// Manifold conversion: acorn, wire and sheet bodies get rubber faces over
// their holes and lose them again; a body of the earlier layout gets its
// regions. Faces that are not meant to be rubber carry planes, so that
// unfilling can tell them apart. The invariant checker runs after every
// operator.
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/model/topology_fixture.h"

namespace {

class ManifoldConversion : public Topology {
protected:
    static std::vector<FACE_s*> faces_of(const BODY_s* body)
    {
        std::vector<FACE_s*> all;
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) all.push_back(f);
        return all;
    }

    // Gives every face a plane of its own.
    static void give_planes(const BODY_s* body)
    {
        for (FACE_s* f : faces_of(body)) {
            node* plane = reinterpret_cast<node*>(GDS_create_plane(vector{0, 0, 0}, vector{0, 0, 1}, 2, vector{1, 0, 0}));
            ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(f), plane, 0), MOD_done);
        }
    }

    static std::vector<FACE_s*> rubber_faces(const BODY_s* body)
    {
        std::vector<FACE_s*> out;
        for (FACE_s* f : faces_of(body))
            if (f->surface == nullptr) out.push_back(f);
        return out;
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

    static void make_manifold(BODY_s* body) { step(body, "make_body_manifold", [&] { EUL_make_body_manifold(body); }); }
    static void unfill(BODY_s* body) { step(body, "unfill_manifold_holes", [&] { EUL_unfill_manifold_holes(body); }); }

    // A solid cube whose faces carry planes.
    BODY_s* planar_cube()
    {
        BODY_s* body = cube();
        give_planes(body);
        return body;
    }

    // The planar cube without its top face, as a sheet.
    BODY_s* open_box()
    {
        BODY_s* body = planar_cube();
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(list, faces_of(body).front());
        step(body, "g_delete_entities", [&] { EUL_g_delete_entities(list, 0, 0); });
        LIS_free(list);
        step(body, "set_body_type", [&] { EUL_set_body_type(body, EUL_sheet_body); });
        return body;
    }
};

TEST_F(ManifoldConversion, an_acorn_gets_a_vertex_loop_face_and_unfilling_restores_the_acorn)
{
    BODY_s* body = EUL_make_empty_body(partition);
    SHELL_s* acorn = step(body, "make_acorn_shell", [&] { return EUL_make_acorn_shell(body->region); });
    VERTEX_s* vertex = acorn->vertex;
    make_manifold(body);
    const std::vector<FACE_s*> faces = faces_of(body);
    ASSERT_EQ(faces.size(), 1u);
    FACE_s* face = faces[0];
    EXPECT_EQ(face->surface, nullptr);
    ASSERT_NE(face->loop, nullptr);
    EXPECT_EQ(face->loop->halfedge->edge, nullptr) << "a vertex loop";
    EXPECT_EQ(face->loop->halfedge->vertex, vertex);
    EXPECT_EQ(vertex->halfedge, face->loop->halfedge);
    EXPECT_EQ(vertex->owner, reinterpret_cast<node*>(body));

    unfill(body);
    const counts c = count(body);
    EXPECT_EQ(c.faces, 0);
    EXPECT_EQ(c.shells, 1);
    EXPECT_EQ(c.regions, 1);
    ASSERT_NE(body->region->shell, nullptr);
    EXPECT_EQ(body->region->shell->vertex, vertex) << "the acorn shell is back";
    EXPECT_EQ(vertex->owner, reinterpret_cast<node*>(body->region->shell));
    EXPECT_EQ(vertex->halfedge, nullptr);
}

TEST_F(ManifoldConversion, wire_bodies_get_faces_on_every_side)
{
    // A ring wire edge: a one-fin loop on each side.
    BODY_s* ring = EUL_make_empty_body(partition);
    SHELL_s* shell = step(ring, "make_ring_shell", [&] { return EUL_make_ring_shell(ring->region); });
    EUL_set_body_type(ring, EUL_wire_body);
    EDGE_s* edge = shell->edge;
    make_manifold(ring);
    for (HALFEDGE_s* fin : {edge->halfedge, edge->halfedge->other}) {
        ASSERT_NE(fin->loop, nullptr);
        EXPECT_EQ(fin->forward, fin) << "a one-fin loop";
    }
    EXPECT_EQ(edge->owner, reinterpret_cast<node*>(ring)) << "a face edge now";

    // A closed wire triangle: one face with two loops of 3 fins, 2 regions,
    // 2 shells.
    BODY_s* triangle = wire();
    make_manifold(triangle);
    const std::vector<FACE_s*> faces = faces_of(triangle);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(loop_sizes(faces[0]), (std::vector<int>{3, 3}));
    const counts c = count(triangle);
    EXPECT_EQ(c.regions, 2);
    EXPECT_EQ(c.shells, 2);
    EXPECT_EQ(c.edges, 3);
    EXPECT_EQ(triangle->region->shell->edge, nullptr);
    // Reverting gives the wire triangle back.
    step(triangle, "revert_manifold_body", [&] { MOD_revert_manifold_body(triangle); });
    const counts reverted = count(triangle);
    EXPECT_EQ(reverted.faces, 0);
    EXPECT_EQ(reverted.edges, 3);
    EXPECT_EQ(reverted.vertices, 3);
    EXPECT_EQ(reverted.regions, 1);
    EXPECT_EQ(reverted.shells, 1);
    EXPECT_EQ(triangle->edge, nullptr) << "wire edges again";
    for (EDGE_s* e = triangle->edge; e != nullptr; e = e->next)
        EXPECT_EQ(e->owner, reinterpret_cast<node*>(triangle)) << "the wire edges became face edges";

    // An open chain of 2 edges: one face whose loop runs out and back.
    BODY_s* chain = wire();
    EDGE_s* cut = chain->region->shell->edge;
    step(chain, "g_delete_wf_edge", [&] { return EUL_g_delete_wf_edge(cut, true); });
    make_manifold(chain);
    const std::vector<FACE_s*> chain_faces = faces_of(chain);
    ASSERT_EQ(chain_faces.size(), 1u);
    EXPECT_EQ(loop_sizes(chain_faces[0]), (std::vector<int>{4}));
}

TEST_F(ManifoldConversion, an_open_box_gets_a_rubber_lid_and_reverting_gives_the_box_back)
{
    BODY_s* body = open_box();
    const counts before = count(body);
    ASSERT_EQ(before.faces, 5);
    ASSERT_EQ(before.regions, 1);
    ASSERT_EQ(before.shells, 1);
    make_manifold(body);
    const std::vector<FACE_s*> lids = rubber_faces(body);
    ASSERT_EQ(lids.size(), 1u);
    EXPECT_EQ(loop_sizes(lids[0]), (std::vector<int>{4}));
    EXPECT_NE(lids[0]->shell, lids[0]->front_shell) << "the lid's sides are split apart";
    EXPECT_NE(lids[0]->shell->region, lids[0]->front_shell->region);
    const counts manifold = count(body);
    EXPECT_EQ(manifold.regions, 2);
    EXPECT_EQ(manifold.shells, 2);
    EXPECT_EQ(manifold.faces, 6);

    step(body, "revert_manifold_body", [&] { MOD_revert_manifold_body(body); });
    const counts after = count(body);
    EXPECT_EQ(after.faces, 5);
    EXPECT_EQ(after.edges, 12);
    EXPECT_EQ(after.vertices, 8);
    EXPECT_EQ(after.regions, 1);
    EXPECT_EQ(after.shells, 1);
    EXPECT_TRUE(rubber_faces(body).empty());
}

TEST_F(ManifoldConversion, unfilling_and_reverting_leave_other_bodies_alone)
{
    BODY_s* body = planar_cube();
    const snapshot before = take(body, true);
    unfill(body);
    EXPECT_EQ(take(body, true), before) << "no rubber face, no change";
    step(body, "revert_manifold_body", [&] { MOD_revert_manifold_body(body); });
    EXPECT_EQ(take(body, true), before) << "a solid is not reverted";
}

TEST_F(ManifoldConversion, a_hole_that_cannot_close_is_undone_and_reported)
{
    // A sheet whose free fins are cut apart: the hole walk finds no fin to
    // follow at the far end of the only free edge and undoes its loop.
    BODY_s* body = open_box();
    EDGE_s* free_edge = nullptr;
    for (EDGE_s* e = body->edge; e != nullptr && free_edge == nullptr; e = e->next)
        if (e->halfedge->loop == nullptr || e->halfedge->other->loop == nullptr) free_edge = e;
    ASSERT_NE(free_edge, nullptr);
    HALFEDGE_s* free_fin = free_edge->halfedge->loop == nullptr ? free_edge->halfedge : free_edge->halfedge->other;
    // Detach the free fins of the other three boundary edges from the hole by
    // putting them in a loop of their own making: mark them as in a loop.
    std::vector<HALFEDGE_s*> others;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        if (e == free_edge) continue;
        for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
            if (h->loop == nullptr) others.push_back(h);
    }
    ASSERT_EQ(others.size(), 3u);
    const snapshot before = take(body, true);
    LOOP_s* fake = reinterpret_cast<LOOP_s*>(permanent(LOOP_nt));
    for (HALFEDGE_s* h : others) h->loop = fake;
    FACE_s* made = EUL_fill_manifold_hole(free_edge, free_fin == free_edge->halfedge, true);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(free_fin->loop, nullptr) << "the partial loop is undone";
    EXPECT_EQ(free_fin->forward, nullptr);
    for (HALFEDGE_s* h : others) h->loop = nullptr;
    DS_free(fake);
    EXPECT_EQ(take(body, true), before);
    expect_sound(body, "failed fill");
}

TEST_F(ManifoldConversion, a_body_of_the_earlier_layout_gets_its_regions)
{
    BODY_s* body = cube();
    // Rewrite the cube into the earlier layout: the back shell alone,
    // chained from the body, holding the vertex and edge chains; no regions,
    // no front shells.
    SHELL_s* back = only_face(body)->shell;
    SHELL_s* front = only_face(body)->front_shell;
    REGION_s* solid = back->region;
    REGION_s* outside = front->region;
    ASSERT_EQ(solid->type, EUL_solid_region);
    for (FACE_s* f = back->face; f != nullptr; f = f->next) {
        f->front_shell = nullptr;
        f->next_front = nullptr;
        f->previous_front = nullptr;
    }
    back->vertex = body->vertex;
    back->edge = body->edge;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) e->owner = reinterpret_cast<node*>(back);
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) v->owner = reinterpret_cast<node*>(back);
    body->vertex = nullptr;
    body->edge = nullptr;
    body->region = nullptr;
    body->shell = back;
    back->region = nullptr;
    back->next = nullptr;
    DS_free(front);
    DS_free(solid);
    DS_free(outside);
    // The earlier layout may lack a representative in a vertex chain.
    EDGE_s* edge = back->edge;
    HALFEDGE_s* entry = edge->halfedge;
    HALFEDGE_s** link = &entry->vertex->halfedge;
    while (*link != nullptr && *link != entry) link = &(*link)->next_at_vx;
    ASSERT_EQ(*link, entry);
    *link = entry->next_at_vx;
    entry->next_at_vx = nullptr;
    EXPECT_FALSE(TOP_check_body(body).empty()) << "the earlier layout fails the checker";

    step(body, "add_regions_to_body", [&] { EUL_add_regions_to_body(body); });
    const counts c = count(body);
    EXPECT_EQ(c.regions, 2);
    EXPECT_EQ(c.shells, 2);
    EXPECT_EQ(c.faces, 6);
    EXPECT_EQ(c.edges, 12);
    EXPECT_EQ(c.vertices, 8);
    ASSERT_NE(body->region, nullptr);
    EXPECT_EQ(body->region->type, EUL_void_region) << "the new void region first";
    ASSERT_NE(body->region->next, nullptr);
    EXPECT_EQ(body->region->next->type, EUL_solid_region) << "then the solid one";
    EXPECT_EQ(body->region->next->shell, back);
}

TEST_F(ManifoldConversion, reverting_a_closed_sheet_orders_its_regions_by_the_shell_sign)
{
    BODY_s* body = sheet();
    give_planes(body);
    ASSERT_GT(count(body).regions, 1);
    // The sign of a closed sheet's shell needs point containment.
    const int code = failure_code([&] { MOD_revert_manifold_body(body); });
    ASSERT_FALSE(code == ERR_code_not_available) << "QTP_point_in_shell failed: it raised code " << code;
    EXPECT_EQ(code, -1);
    expect_sound(body, "revert_manifold_body");
}

}  // namespace
