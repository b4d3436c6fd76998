// The part transmit driver: keys and states around a write, curves of
// tolerant edges kept out of the file and put back, refusals that write
// nothing.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include <filesystem>

namespace {

using receive_test::ReceiveDriver;

class PartTransmit : public ReceiveDriver {};

TEST_F(PartTransmit, TolerantEdgeCurvesStayOutOfTheFileAndComeBack)
{
    cube_nodes cube = build_cube(false);
    ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
    auto* edge = reinterpret_cast<EDGE_s*>(cube.edges[3]);
    node* curve = edge->curve;
    edge->tolerance = 1e-5;
    ASSERT_EQ(DS_transmit_parts(1, &cube.body, "tolerant", DS_xmt_format_binary, false, 0, false), 0);
    EXPECT_EQ(edge->curve, curve) << "the edge has its curve again";

    // The file is read as a node stream: its tolerant edge has neither its
    // own curve nor (as this cube was made) fin curves, so the part receive
    // refuses it as a part without that edge's geometry.
    const char name[] = "tolerant.xmt_bin";
    char* comment = DS_receive_start(name, static_cast<int>(sizeof name - 1), DS_xmt_type_part, DS_xmt_format_binary, false);
    ASSERT_NE(comment, nullptr);
    DS_free(comment);
    node* root = DS_receive_continue(nullptr, nullptr, nullptr);
    ASSERT_NE(root, nullptr);
    DS_receive_end(false);
    ASSERT_EQ(DS_node_type(root), BODY_nt);
    int tolerant = 0;
    for (EDGE_s* e = reinterpret_cast<BODY_s*>(root)->edge; e != nullptr; e = e->next)
        if (e->tolerance != NULL_DOUBLE) {
            ++tolerant;
            EXPECT_EQ(e->curve, nullptr) << "the file's tolerant edge has no curve";
        }
    EXPECT_EQ(tolerant, 1);
    EXPECT_EQ(receive("tolerant.xmt_bin", DS_xmt_format_binary), MOD_rcv_corrupt);
}

TEST_F(PartTransmit, KeysAndStatesAroundTheWrite)
{
    cube_nodes cube = build_cube(false);
    ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    body->state = MOD_part_stored;
    body->key = MOD_make_key("old", 3, DS_permanent);
    ASSERT_EQ(DS_transmit_parts(1, &cube.body, "written", DS_xmt_format_text, false, 0, false), 0);
    EXPECT_EQ(body->state, MOD_part_new);
    EXPECT_EQ(body->key, nullptr) << "the old key is freed";
    EXPECT_TRUE(std::filesystem::exists("written.xmt_txt"));

    struct refusal {
        const char* name;
        int n_parts;
        int version;
        int result;
    };
    node* twice[2] = {cube.body, cube.body};
    const refusal cases[] = {
        {"the same part twice", 2, 0, DS_xmt_parts_twice},
        {"two parts in a one-part version", 2, 80, DS_xmt_parts_bad_version},
        {"an unknown version", 1, 55, DS_xmt_parts_bad_version},
    };
    body->state = MOD_part_stored;
    body->key = MOD_make_key("kept", 4, DS_permanent);
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DS_transmit_parts(c.n_parts, twice, "refused", DS_xmt_format_text, false, c.version, false),
                  c.result);
        EXPECT_EQ(body->state, MOD_part_stored) << "nothing changed";
        EXPECT_TRUE(DS_key_equals(body->key, "kept"));
        EXPECT_FALSE(std::filesystem::exists("refused.xmt_txt"));
    }
}

TEST_F(PartTransmit, FilterAnswers)
{
    auto* body = reinterpret_cast<BODY_s*>(permanent(BODY_nt));
    auto* other = reinterpret_cast<BODY_s*>(permanent(BODY_nt));
    auto* chains = reinterpret_cast<LIST_s*>(permanent(LIST_nt));
    auto* list = reinterpret_cast<LIST_s*>(permanent(LIST_nt));
    body->attribute_chains = chains;
    auto* world_node = reinterpret_cast<node*>(world);
    const struct {
        const char* name;
        node* n;
        node* from;
        int answer;
    } cases[] = {
        {"a body from a part", reinterpret_cast<node*>(other), reinterpret_cast<node*>(body), 2},
        {"the root body", reinterpret_cast<node*>(body), nullptr, 0},
        {"a part's attribute chains", reinterpret_cast<node*>(chains), reinterpret_cast<node*>(body), 0},
        {"any other list", reinterpret_cast<node*>(list), reinterpret_cast<node*>(body), 1},
        {"the WORLD", world_node, reinterpret_cast<node*>(body), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(DS__part_transmit_filter(c.n, c.from, nullptr), c.answer) << c.name;
}

}  // namespace
