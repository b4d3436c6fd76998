// Setting the order of an edge's fins when the edge has a wire fin: the
// caller may give the wire fin in the order or leave it out; either way the
// ring closes through every fin once, the entry fin is a '+' fin whose
// partner is '-', and the edge keeps its ends.
#include <vector>

#include "kernel/data/lis.h"
#include "tests/kernel/model/topology_fixture.h"

namespace {

class FinOrder : public Topology {
protected:
    // The rim of a cube whose top is deleted: each rim edge keeps the fin of
    // its side face and has a wire fin where the top's was.
    std::vector<EDGE_s*> open_box_rim(BODY_s*& body)
    {
        body = cube();
        EUL_set_body_type(body, EUL_general_body);
        FACE_s* top = only_face(body);
        std::vector<EDGE_s*> rim;
        HALFEDGE_s* h = top->loop->halfedge;
        do {
            rim.push_back(h->edge);
            h = h->forward;
        } while (h != top->loop->halfedge);
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(list, top);
        EUL_g_delete_entities(list, 1, 0);
        LIS_free(list);
        return rim;
    }

    // The fins met from the entry fin along `other`, at most `limit`.
    static std::vector<HALFEDGE_s*> ring(const EDGE_s* edge, int limit)
    {
        std::vector<HALFEDGE_s*> fins;
        HALFEDGE_s* fin = edge->halfedge;
        for (int k = 0; k < limit && fin != nullptr; ++k) {
            fins.push_back(fin);
            fin = fin->other;
            if (fin == edge->halfedge) break;
        }
        return fins;
    }
};

TEST_F(FinOrder, AWireFinGivenOrLeftOutClosesTheRingOnce)
{
    enum class given { face_then_wire, wire_then_face, face_only };
    const struct {
        const char* name;
        given order;
    } cases[] = {
        {"the face fin, then the wire fin", given::face_then_wire},
        {"the wire fin, then the face fin", given::wire_then_face},
        {"the face fin alone", given::face_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BODY_s* body = nullptr;
        const std::vector<EDGE_s*> rim = open_box_rim(body);
        ASSERT_EQ(rim.size(), 4u);
        for (EDGE_s* edge : rim) {
            const std::vector<HALFEDGE_s*> before = ring(edge, 8);
            ASSERT_EQ(before.size(), 2u);
            HALFEDGE_s* face_fin = before[0]->loop != nullptr ? before[0] : before[1];
            HALFEDGE_s* wire_fin = before[0]->loop != nullptr ? before[1] : before[0];
            ASSERT_NE(face_fin->loop, nullptr);
            ASSERT_EQ(wire_fin->loop, nullptr);
            VERTEX_s* plus_end = edge->halfedge->vertex;
            VERTEX_s* minus_end = edge->halfedge->other->vertex;

            std::vector<HALFEDGE_s*> fins;
            switch (c.order) {
            case given::face_then_wire: fins = {face_fin, wire_fin}; break;
            case given::wire_then_face: fins = {wire_fin, face_fin}; break;
            case given::face_only: fins = {face_fin}; break;
            }
            EUL_g_set_fin_order(edge, static_cast<int>(fins.size()), fins.data());

            EXPECT_EQ(face_fin->other, wire_fin);
            EXPECT_EQ(wire_fin->other, face_fin) << "the wire fin does not point at itself";
            const std::vector<HALFEDGE_s*> after = ring(edge, 8);
            EXPECT_EQ(after.size(), 2u);
            EXPECT_EQ(edge->halfedge->sense, EUL_plus);
            EXPECT_EQ(edge->halfedge->other->sense, EUL_minus);
            EXPECT_EQ(edge->halfedge->vertex, plus_end);
            EXPECT_EQ(edge->halfedge->other->vertex, minus_end);
        }
        expect_sound(body, c.name);
    }
}

}  // namespace
