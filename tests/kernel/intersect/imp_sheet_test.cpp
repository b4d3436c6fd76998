// The imprint on a sheet built with the Euler operators: the unit square on
// z = 0 as two faces (one each side) sharing four edges, geometry attached
// afterwards. A line across the square imprinted into the upper face
// splits the two shared edges and the face.
#include "tests/kernel/intersect/imp_fixture.h"

#include "kernel/model/eul.h"

namespace {

class ImpSheet : public ImpCube {
protected:
    BODY_s* sheet = nullptr;
    FACE_s* upper = nullptr;

    void SetUp() override
    {
        ImpCube::SetUp();
        EUL__init_tag_keeping();
        sheet = EUL_make_empty_body(partition);
        EUL_make_face_region(sheet->region);
        EUL_set_body_type(sheet, EUL_sheet_body);
        FACE_s* start = nullptr;
        for (REGION_s* r = sheet->region; r != nullptr && start == nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr && start == nullptr; s = s->next) start = s->face;
        ASSERT_NE(start, nullptr);
        LOOP_s* loop = EUL_make_vertex_loop(start);
        HALFEDGE_s* h0 = loop->halfedge;
        HALFEDGE_s* tip = h0;
        std::vector<VERTEX_s*> corners = {h0->vertex};
        for (int i = 0; i < 3; ++i) {
            VERTEX_s* w = EUL_make_edge_vertex(tip);
            corners.push_back(w);
            tip = w->halfedge;
        }
        HALFEDGE_s* p = EUL_make_edge_face(tip, h0);
        const vector at[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(MOD_attach_geometry(N(corners[i]), N(EUL_create_point(at[i], DS_permanent)), 0), 1);
        for (EDGE_s* e = sheet->edge; e != nullptr; e = e->next) {
            const vector a = e->halfedge->other->vertex->point->pvec, b = e->halfedge->vertex->point->pvec;
            ASSERT_EQ(MOD_attach_geometry(N(e), N(GDS_create_line(a, b - a, DS_permanent)), 0), 1);
        }
        // The face whose loop runs anticlockwise about +z has sense '+'.
        for (LOOP_s* l : {p->loop, p->other->loop}) {
            double area = 0;
            HALFEDGE_s* h = l->halfedge;
            do {
                const vector a = h->backward->vertex->point->pvec, b = h->vertex->point->pvec;
                area += a.x * b.y - b.x * a.y;
                h = h->forward;
            } while (h != l->halfedge);
            l->face->sense = area > 0 ? '+' : '-';
            if (area > 0) upper = l->face;
        }
        node* plane = N(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, {1, 0, 0}));
        ASSERT_EQ(MOD_attach_geometry(N(p->loop->face), plane, 0), 1);
        ASSERT_EQ(MOD_attach_geometry(N(p->other->loop->face), plane, 0), 1);
        ASSERT_NE(upper, nullptr);
        ASSERT_TRUE(TOP_check_body(sheet).empty()) << TOP_describe(TOP_check_body(sheet));
    }
};

TEST_F(ImpSheet, line_across_the_square_splits_both_shared_edges_and_the_face)
{
    piece p = segment({0.5, -1, 0}, {0.5, 2, 0});
    const std::vector<IFA_i*> got = intersect(upper, p);
    ASSERT_EQ(got.size(), 1u);
    body = sheet;
    const counts before = count();
    ASSERT_EQ(imprint(upper), 0);
    EXPECT_TRUE(TOP_check_body(sheet).empty()) << TOP_describe(TOP_check_body(sheet));
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces + 1);
    EXPECT_EQ(after.edges, before.edges + 3);
    EXPECT_EQ(after.vertices, before.vertices + 2);
    auto* edge = reinterpret_cast<EDGE_s*>(got[0]->result);
    ASSERT_NE(edge, nullptr);
    for (const HALFEDGE_s* h : {edge->halfedge, edge->halfedge->other}) {
        EXPECT_EQ(loop_length(h->loop), 4);
        EXPECT_NEAR(h->vertex->point->pvec.x, 0.5, 1e-12);
    }
    const HALFEDGE_s* with = got[0]->result_sense == '+' ? edge->halfedge : edge->halfedge->other;
    EXPECT_NEAR(with->vertex->point->pvec.y, got[0]->upper->curve_cvec.pvec.y, 1e-9);
}

TEST_F(ImpSheet, circle_inside_the_square_makes_a_ring_edge_a_disc_face_and_a_hole)
{
    piece p = full_circle({0.5, 0.5, 0}, 0.25);
    const std::vector<IFA_i*> got = intersect(upper, p);
    ASSERT_EQ(got.size(), 1u);
    body = sheet;
    const counts before = count();
    // On the upper face the circle runs with the disc's loop: its '+' fin
    // (fin side 0) bounds the new face.
    fin_side = 0;
    ASSERT_EQ(imprint(upper), 0);
    EXPECT_TRUE(TOP_check_body(sheet).empty()) << TOP_describe(TOP_check_body(sheet));
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces + 1);
    EXPECT_EQ(after.edges, before.edges + 1);
    auto* edge = reinterpret_cast<EDGE_s*>(got[0]->result);
    ASSERT_NE(edge, nullptr);
    // The old face keeps the square and gets the hole; the new one is the disc.
    ASSERT_NE(upper->loop->next, nullptr);
    EXPECT_EQ(upper->loop->next->next, nullptr);
    const FACE_s* disc = edge->halfedge->loop->face == upper ? edge->halfedge->other->loop->face
                                                               : edge->halfedge->loop->face;
    EXPECT_EQ(disc->loop->next, nullptr);
    EXPECT_EQ(disc->surface, upper->surface);
}

}  // namespace
