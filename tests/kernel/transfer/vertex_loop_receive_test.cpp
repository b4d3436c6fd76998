// A face may hold an isolated vertex: a loop of one fin that has no edge and
// no other fin (a vertex loop). The receive takes such a loop as the
// topology rules allow it, and still refuses a fin of no edge that breaks
// them. The cube gets a vertex loop at the centre of its first face.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include "kernel/base/err.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/top.h"
#include "kernel/transfer/mod_rcv_walk.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using receive_test::ReceiveDriver;

// The message of the first fault the receive's structural check named.
std::string vertex_loop_fault;

int keep_vertex_loop_fault(int error_class, int code, const char* module, const char* file, const char* routine,
                           const char* format, UTL_args args)
{
    if (vertex_loop_fault.empty() && std::strcmp(routine, "MOD__rcv_check_structure") == 0 && args.size() == 2)
        vertex_loop_fault = static_cast<const char*>(args[1].pointer);
    return transfer_test::record_report(error_class, code, module, file, routine, format, args);
}

class VertexLoopReceive : public ReceiveDriver {
protected:
    // The cube with a vertex loop at the centre of its first face; the fin
    // of that loop.
    HALFEDGE_s* cube_with_vertex_loop(node** body)
    {
        const cube_nodes cube = build_cube(false);
        auto* face = reinterpret_cast<FACE_s*>(cube.faces[0]);
        LOOP_s* loop = EUL_make_vertex_loop(face);
        EXPECT_NE(loop, nullptr);
        if (loop == nullptr) return nullptr;
        VERTEX_s* v = loop->halfedge->vertex;
        EXPECT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(v),
                                      reinterpret_cast<node*>(EUL_create_point({0.005, 0.005, 0}, DS_permanent)), 0),
                  MOD_done);
        *body = cube.body;
        return loop->halfedge;
    }

    int transmit_and_receive(node* body, std::vector<node*>* parts)
    {
        const char* name = "vertex_loop";
        EXPECT_TRUE(DS_transmit(nullptr, body, ": TRANSMIT FILE created by modeller version 100112317", name,
                                static_cast<int>(std::strlen(name)), DS_xmt_type_part, DS_xmt_format_text, false,
                                nullptr, nullptr, false, 0));
        // Left behind, the schema archive would be remembered by the store
        // for the rest of the process.
        std::filesystem::remove(std::filesystem::path("schema") / "sch_10004.sch_txt");
        vertex_loop_fault.clear();
        ERR_set_report_filter(&keep_vertex_loop_fault);
        const int status = receive("vertex_loop.xmt_txt", DS_xmt_format_text, parts);
        ERR_set_report_filter(&transfer_test::record_report);
        return status;
    }
};

TEST_F(VertexLoopReceive, AFaceWithAnIsolatedVertexIsReceivedWithItsVertexLoop)
{
    node* body = nullptr;
    ASSERT_NE(cube_with_vertex_loop(&body), nullptr);
    ASSERT_TRUE(TOP_check_body(reinterpret_cast<BODY_s*>(body)).empty())
        << TOP_describe(TOP_check_body(reinterpret_cast<BODY_s*>(body)));
    std::vector<node*> parts;
    ASSERT_EQ(transmit_and_receive(body, &parts), MOD_rcv_ok) << vertex_loop_fault;
    ASSERT_EQ(parts.size(), 1u);
    auto* received = reinterpret_cast<BODY_s*>(parts[0]);
    EXPECT_TRUE(TOP_check_body(received).empty()) << TOP_describe(TOP_check_body(received));

    int vertex_loops = 0;
    for (FACE_s* f : mod_rcv::faces_of(received))
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* h = l->halfedge;
            if (h == nullptr || h->edge != nullptr) continue;
            ++vertex_loops;
            EXPECT_EQ(h->forward, h);
            EXPECT_EQ(h->other, nullptr);
            EXPECT_EQ(h->sense, EUL_vertex_loop_sense);
            ASSERT_NE(h->vertex, nullptr);
            ASSERT_NE(h->vertex->point, nullptr);
            EXPECT_DOUBLE_EQ(h->vertex->point->pvec.x, 0.005);
            EXPECT_DOUBLE_EQ(h->vertex->point->pvec.y, 0.005);
        }
    EXPECT_EQ(vertex_loops, 1);
}

TEST_F(VertexLoopReceive, AFinOfNoEdgeThatBreaksTheRulesOfAVertexLoopIsRefused)
{
    struct damage_case {
        const char* what;
        void (*damage)(HALFEDGE_s* fin);
        const char* fault;
    };
    const damage_case cases[] = {
        {"a sense of an edge fin", [](HALFEDGE_s* fin) { fin->sense = '+'; }, "vertex-loop fin sense not '?'"},
        {"no vertex",
         [](HALFEDGE_s* fin) {
             // Off the vertex's chain too, so that only the fin is at fault.
             fin->vertex->halfedge = fin->next_at_vx;
             fin->vertex = nullptr;
         },
         nullptr},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        node* body = nullptr;
        HALFEDGE_s* fin = cube_with_vertex_loop(&body);
        ASSERT_NE(fin, nullptr);
        c.damage(fin);
        std::vector<node*> parts;
        EXPECT_NE(transmit_and_receive(body, &parts), MOD_rcv_ok);
        EXPECT_TRUE(parts.empty());
        if (c.fault != nullptr) {
            EXPECT_EQ(vertex_loop_fault, c.fault);
        }
        EXPECT_FALSE(vertex_loop_fault.empty());
    }
}

}  // namespace
