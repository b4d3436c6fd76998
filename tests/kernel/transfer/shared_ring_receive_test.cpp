// The receive's checks of rings that many records share, on cubes built
// node by node. Edges sharing one curve: the first edge cut into a few
// thousand collinear edges on the edge's own line; the ring of them is
// received whole, and a ring that a damaged file leads astray (a member that
// leads back into the middle of the ring, an edge off the ring that leads
// into it) is refused, naming the first edge of the body whose walk along
// the curve neither ends nor comes back to it. Fins sharing one edge: an
// edge given thousands of fins, each alone in a loop of its own, is walked
// to the end of its ring and refused for what it is. Chains one holder may
// head (a face's loops, a shell's faces, front faces or wire edges, a
// vertex's fins, a curve's geometric owners), headed by thousands: each
// refused where the first two holders meet, without walking the chain once
// per holder.
#include "receive_driver_fixture.h"

#include "ringed_cube.h"

#include "kernel/base/err.h"
#include "kernel/base/utl.h"
#include "kernel/model/top.h"
#include "kernel/transfer/mod_rcv_walk.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using receive_test::ReceiveDriver;
using ringed_cube_fixture::add_lone_fins_to_first_edge;
using ringed_cube_fixture::build_ringed_cube;
using ringed_cube_fixture::ringed_cube;
using ringed_cube_fixture::shell_chain;

constexpr int ring_edges = 3000;

// The faults the receive's structural check reported: the node id of the
// node it named and what it said of it.
struct structure_fault {
    int node_id;  // of an edge; -1 for any other node
    int type;
    std::string what;
};
std::vector<structure_fault> structure_faults;

int keep_structure_fault(int error_class, int code, const char* module, const char* file, const char* routine,
                         const char* format, UTL_args args)
{
    if (std::strcmp(routine, "MOD__rcv_check_structure") == 0 && args.size() == 2) {
        const auto* n = static_cast<const node*>(args[0].pointer);
        const int id = n != nullptr && DS_node_type(n) == EDGE_nt ? reinterpret_cast<const EDGE_s*>(n)->node_id : -1;
        structure_faults.push_back({id, n != nullptr ? DS_node_type(n) : 0, static_cast<const char*>(args[1].pointer)});
    }
    return transfer_test::record_report(error_class, code, module, file, routine, format, args);
}

class SharedRingReceive : public ReceiveDriver {
protected:
    // Writes the part. The schema archive that the transmit leaves in the
    // scratch directory is removed: a later transmit that found it would
    // have the store remember, for the rest of the process, an archive that
    // other tests' directories lack.
    void write_ringed(const ringed_cube& c, const char* name)
    {
        ASSERT_TRUE(DS_transmit(nullptr, c.cube.body, ": TRANSMIT FILE created by modeller version 100112317", name,
                                static_cast<int>(std::strlen(name)), DS_xmt_type_part, DS_xmt_format_text, false,
                                nullptr, nullptr, false, 0));
        std::filesystem::remove(std::filesystem::path("schema") / "sch_10004.sch_txt");
    }

    // Receives `key`, keeping the faults of the structural check.
    int receive_keeping_faults(const std::string& key, std::vector<node*>* parts)
    {
        structure_faults.clear();
        ERR_set_report_filter(&keep_structure_fault);
        const int status = receive(key, DS_xmt_format_text, parts);
        ERR_set_report_filter(&transfer_test::record_report);
        return status;
    }
};

TEST_F(SharedRingReceive, ARingOrChainOfThousandsOfEdgesOnOneLineIsReceivedWhole)
{
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "a ring" : "a chain that ends at its last member");
        ringed_cube c = build_ringed_cube(ring_edges);
        ASSERT_EQ(c.ring.size(), static_cast<std::size_t>(ring_edges));
        if (!closed) {
            c.ring.back()->next_on_curve = nullptr;
            c.ring.front()->previous_on_curve = nullptr;
        }
        ASSERT_TRUE(TOP_check_body(reinterpret_cast<BODY_s*>(c.cube.body)).empty())
            << TOP_describe(TOP_check_body(reinterpret_cast<BODY_s*>(c.cube.body)));
        write_ringed(c, "ringed");
        std::vector<node*> parts;
        ASSERT_EQ(receive_keeping_faults("ringed.xmt_txt", &parts), MOD_rcv_ok)
            << (structure_faults.empty() ? std::string() : structure_faults.front().what);
        ASSERT_EQ(parts.size(), 1u);
        auto* body = reinterpret_cast<BODY_s*>(parts[0]);
        EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));

        // Every edge but the cube's other eleven is on one line, whose owner
        // starts a walk through all of them, back to the owner or to a null.
        const std::vector<EDGE_s*> edges = mod_rcv::edges_of(body);
        ASSERT_EQ(edges.size(), static_cast<std::size_t>(ring_edges + 11));
        node* line = edges.front()->curve;
        int on_line = 0;
        for (EDGE_s* e : edges) on_line += e->curve == line ? 1 : 0;
        EXPECT_EQ(on_line, ring_edges);
        auto* owner = reinterpret_cast<EDGE_s*>(reinterpret_cast<LINE_s*>(line)->owner);
        int members = 0;
        EDGE_s* e = owner;
        do {
            ASSERT_EQ(e->curve, line);
            if (e->next_on_curve != nullptr) {
                ASSERT_EQ(e->next_on_curve->previous_on_curve, e);
            }
            e = e->next_on_curve;
            ++members;
        } while (e != owner && e != nullptr && members <= ring_edges);
        EXPECT_EQ(members, ring_edges);
        EXPECT_EQ(e == nullptr, !closed);
    }
}

TEST_F(SharedRingReceive, ARingLedAstrayIsRefusedNamingTheFirstEdgeThatCannotComeBack)
{
    struct ring_case {
        const char* name;
        // Damages the built cube; answers the edge the refusal must name.
        EDGE_s* (*damage)(ringed_cube& c);
    };
    const ring_case cases[] = {
        {"the last member leads back into the middle",
         [](ringed_cube& c) {
             c.ring.back()->next_on_curve = c.ring[c.ring.size() / 2];
             return c.ring.front();
         }},
        {"a member in the middle leads to itself",
         [](ringed_cube& c) {
             c.ring[c.ring.size() / 2]->next_on_curve = c.ring[c.ring.size() / 2];
             return c.ring.front();
         }},
        {"an edge off the ring leads into it",
         [](ringed_cube& c) {
             // The cube's sixth edge, after every member of the ring in the
             // body's edge chain.
             auto* off = reinterpret_cast<EDGE_s*>(c.cube.edges[5]);
             off->next_on_curve = c.ring[3];
             return off;
         }},
        {"an edge off the ring leads to one that leads into it",
         [](ringed_cube& c) {
             auto* off = reinterpret_cast<EDGE_s*>(c.cube.edges[5]);
             auto* before = reinterpret_cast<EDGE_s*>(c.cube.edges[7]);
             off->next_on_curve = before;
             before->next_on_curve = c.ring[c.ring.size() - 1];
             return off;
         }},
        {"two edges off the ring lead to each other and one of them into it",
         [](ringed_cube& c) {
             auto* a = reinterpret_cast<EDGE_s*>(c.cube.edges[8]);
             auto* b = reinterpret_cast<EDGE_s*>(c.cube.edges[9]);
             a->next_on_curve = b;
             b->next_on_curve = a;
             reinterpret_cast<EDGE_s*>(c.cube.edges[10])->next_on_curve = a;
             return reinterpret_cast<EDGE_s*>(c.cube.edges[10]);
         }},
    };
    for (const ring_case& rc : cases) {
        SCOPED_TRACE(rc.name);
        ringed_cube c = build_ringed_cube(ring_edges);
        ASSERT_EQ(c.ring.size(), static_cast<std::size_t>(ring_edges));
        const int named = rc.damage(c)->node_id;
        write_ringed(c, "astray");
        const int before = permanent_nodes();
        std::vector<node*> parts;
        EXPECT_EQ(receive_keeping_faults("astray.xmt_txt", &parts), MOD_rcv_corrupt);
        EXPECT_TRUE(parts.empty());
        EXPECT_EQ(permanent_nodes(), before) << "every node of the failed receive is freed";
        ASSERT_EQ(structure_faults.size(), 1u);
        EXPECT_EQ(structure_faults[0].what, "curve ring neither ends nor closes");
        EXPECT_EQ(structure_faults[0].node_id, named);
    }
}

TEST_F(SharedRingReceive, AnEdgeOfThousandsOfLoneFinsIsWalkedToTheEndOfItsRingAndRefused)
{
    // Fins ending nowhere, and fins ending where the edge's '+' fins end but
    // each alone in a loop that, on an edge of two vertices, cannot close.
    for (const bool at_the_edge_end : {false, true}) {
        SCOPED_TRACE(at_the_edge_end ? "fins ending at the edge's vertex" : "fins ending at no vertex");
        cube_nodes cube = build_cube(false);
        add_lone_fins_to_first_edge(cube, ring_edges, at_the_edge_end);
        write_ringed({cube, {}}, "fins");
        const int before = permanent_nodes();
        std::vector<node*> parts;
        EXPECT_EQ(receive_keeping_faults("fins.xmt_txt", &parts), MOD_rcv_corrupt);
        EXPECT_TRUE(parts.empty());
        EXPECT_EQ(permanent_nodes(), before) << "every node of the failed receive is freed";
        ASSERT_EQ(structure_faults.size(), 1u);
        EXPECT_EQ(structure_faults[0].what, at_the_edge_end ? "fin alone in its loop on an edge of two vertices"
                                                            : "fin does not end at its edge's vertex of its sense");
        EXPECT_EQ(structure_faults[0].type, HALFEDGE_nt);
    }
}

TEST_F(SharedRingReceive, AChainThatThousandsOfHoldersHeadIsRefusedWhereTheFirstTwoMeet)
{
    struct sharing_case {
        const char* name;
        void (*damage)(cube_nodes& cube, int count);
        const char* what;
        int type;  // of the node the refusal names
    };
    const sharing_case cases[] = {
        {"faces heading one loop chain", [](cube_nodes& cube, int count) { ringed_cube_fixture::share_loop_chain(cube, count); },
         "loop does not name its face", LOOP_nt},
        {"shells heading one face chain",
         [](cube_nodes& cube, int count) { share_shell_chain(cube, count, shell_chain::faces); },
         "face does not name its back shell", FACE_nt},
        {"shells heading one front-face chain",
         [](cube_nodes& cube, int count) { share_shell_chain(cube, count, shell_chain::front_faces); },
         "face does not name its front shell", FACE_nt},
        {"shells heading the body's edge chain as their wire edges",
         [](cube_nodes& cube, int count) { share_shell_chain(cube, count, shell_chain::edges); },
         "wire edge not owned by its shell", EDGE_nt},
        {"vertices heading one fin chain", ringed_cube_fixture::share_vertex_fin_chain,
         "chain fin does not end at the vertex", HALFEDGE_nt},
        {"lines holding one ring of geometric owners", ringed_cube_fixture::share_geometric_owner_ring,
         "ring of geometric owners held by another geometry", LINE_nt},
    };
    for (const sharing_case& sc : cases) {
        SCOPED_TRACE(sc.name);
        cube_nodes cube = build_cube(false);
        sc.damage(cube, ring_edges);
        write_ringed({cube, {}}, "shared");
        const int before = permanent_nodes();
        std::vector<node*> parts;
        EXPECT_EQ(receive_keeping_faults("shared.xmt_txt", &parts), MOD_rcv_corrupt);
        EXPECT_TRUE(parts.empty());
        EXPECT_EQ(permanent_nodes(), before) << "every node of the failed receive is freed";
        ASSERT_EQ(structure_faults.size(), 1u);
        EXPECT_EQ(structure_faults[0].what, sc.what);
        EXPECT_EQ(structure_faults[0].type, sc.type);
    }
}

}  // namespace
