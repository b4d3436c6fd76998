// The part transmit driver: keys and states around a write, curves of
// tolerant edges kept out of the file and put back, refusals that write
// nothing.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

// The nodes of a written part file as a node stream reads them back.
node* read_back_part_file(const char* name, int format)
{
    char* comment = DS_receive_start(name, static_cast<int>(std::strlen(name)), DS_xmt_type_part, format, false);
    if (comment == nullptr) return nullptr;
    DS_free(comment);
    node* root = DS_receive_continue(nullptr, nullptr, nullptr);
    DS_receive_end(false);
    return root;
}

// A stored assembly takes its new parts along, and a part stored before
// with its key; a part it cannot take along refuses the store before
// anything is written.
TEST_F(PartTransmit, StoreOfAnAssemblyWithItsParts)
{
    cube_nodes stored_cube = build_cube(false);
    cube_nodes new_cube = build_cube(false, {5, 0, 0});
    ASSERT_EQ(MOD_attach_to_partition(stored_cube.body, partition), 1);
    ASSERT_EQ(MOD_attach_to_partition(new_cube.body, partition), 1);
    auto* stored = reinterpret_cast<BODY_s*>(stored_cube.body);
    stored->state = MOD_part_stored;
    stored->key = MOD_make_key("stored-part", 11, DS_permanent);
    ASSEMBLY_s* assembly = MOD_create_assembly(partition);
    INSTANCE_s* instance = nullptr;
    ASSERT_EQ(MOD_create_instance(&instance, assembly, stored_cube.body, nullptr, 1, false), 0);
    ASSERT_EQ(MOD_create_instance(&instance, assembly, new_cube.body, nullptr, 1, false), 0);

    ASSERT_EQ(DS_store_part(reinterpret_cast<node*>(assembly), "assembly", DS_xmt_format_text), 0);
    node* root = read_back_part_file("assembly.xmt_txt", DS_xmt_format_text);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(DS_node_type(root), ASSEMBLY_nt);
    int bodies = 0, stored_keys = 0;
    for (INSTANCE_s* i = reinterpret_cast<ASSEMBLY_s*>(root)->sub_instance; i != nullptr; i = i->next_in_part) {
        ASSERT_NE(i->part, nullptr);
        ASSERT_EQ(DS_node_type(i->part), BODY_nt);
        auto* b = reinterpret_cast<BODY_s*>(i->part);
        ++bodies;
        stored_keys += DS_key_equals(b->key, "stored-part") ? 1 : 0;
        EXPECT_NE(b->region, nullptr) << "each part goes whole";
    }
    EXPECT_EQ(bodies, 2);
    EXPECT_EQ(stored_keys, 1) << "the part stored before keeps its key";

    const struct {
        const char* name;
        int sub_part_state;
        bool used_outside;
        int result;
    } refusals[] = {
        {"a modified part instanced in the assembly", MOD_part_modified, false, 4},
        {"a new part also instanced outside the assembly", MOD_part_new, true, 3},
    };
    for (const auto& k : refusals) {
        SCOPED_TRACE(k.name);
        cube_nodes cube = build_cube(false, {10, 0, 0});
        ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
        auto* body = reinterpret_cast<BODY_s*>(cube.body);
        ASSEMBLY_s* stored_one = MOD_create_assembly(partition);
        ASSERT_EQ(MOD_create_instance(&instance, stored_one, cube.body, nullptr, 1, false), 0);
        if (k.used_outside) {
            ASSEMBLY_s* other = MOD_create_assembly(partition);
            ASSERT_EQ(MOD_create_instance(&instance, other, cube.body, nullptr, 1, false), 0);
        }
        body->state = static_cast<unsigned char>(k.sub_part_state);
        if (k.sub_part_state == MOD_part_modified) body->key = MOD_make_key("modified", 8, DS_permanent);
        EXPECT_EQ(DS_store_part(reinterpret_cast<node*>(stored_one), "refused-store", DS_xmt_format_text), k.result);
        EXPECT_FALSE(std::filesystem::exists("refused-store.xmt_txt"));
        EXPECT_EQ(stored_one->state, MOD_part_new) << "nothing changed";
        EXPECT_EQ(stored_one->key, nullptr);
    }
}

// A part written alone leaves out the assemblies that instance it: its file
// is the file it had before it was instanced (the instance's pointer written
// as no node, not as an index that no record carries), and reads back as a
// part of its own.
TEST_F(PartTransmit, InstancedPartIsWrittenWithoutItsInstances)
{
    const auto body_of = [](const char* file) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string::size_type end = text.find("**END_OF_HEADER");
        return end == std::string::npos ? std::string() : text.substr(text.find('\n', end));
    };
    cube_nodes cube = build_cube(false);
    ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
    ASSERT_EQ(DS_transmit_parts(1, &cube.body, "before-instanced", DS_xmt_format_text, false, 0, false), 0);
    ASSEMBLY_s* assembly = MOD_create_assembly(partition);
    INSTANCE_s* instance = nullptr;
    ASSERT_EQ(MOD_create_instance(&instance, assembly, cube.body, nullptr, 1, false), 0);
    ASSERT_EQ(DS_transmit_parts(1, &cube.body, "instanced", DS_xmt_format_text, false, 0, false), 0);
    EXPECT_EQ(reinterpret_cast<BODY_s*>(cube.body)->ref_instance, instance) << "the model keeps its instance";
    const std::string written = body_of("instanced.xmt_txt");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written, body_of("before-instanced.xmt_txt"));

    node* root = read_back_part_file("instanced.xmt_txt", DS_xmt_format_text);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(DS_node_type(root), BODY_nt);
    EXPECT_EQ(reinterpret_cast<BODY_s*>(root)->ref_instance, nullptr);
    std::vector<node*> parts;
    EXPECT_EQ(receive("instanced.xmt_txt", DS_xmt_format_text, &parts), 0);
    EXPECT_EQ(parts.size(), 1u);
}

// An assembly's instance of a part keeps, in its link to the next instance
// of that part, the index of another assembly's instance: a node the filter
// declines from that reference, which no record carries. Read back, the
// link is no node, as it is in the file written once the other instance is
// given another part (its link then 0).
TEST_F(PartTransmit, AnotherAssemblysInstanceKeepsAnIndexThatNoRecordCarries)
{
    cube_nodes cube = build_cube(false);
    cube_nodes other_cube = build_cube(false, {5, 0, 0});
    ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
    ASSERT_EQ(MOD_attach_to_partition(other_cube.body, partition), 1);
    ASSEMBLY_s* elsewhere = MOD_create_assembly(partition);
    INSTANCE_s* used_elsewhere = nullptr;
    ASSERT_EQ(MOD_create_instance(&used_elsewhere, elsewhere, cube.body, nullptr, 1, false), 0);
    ASSEMBLY_s* assembly = MOD_create_assembly(partition);
    INSTANCE_s* instance = nullptr;
    ASSERT_EQ(MOD_create_instance(&instance, assembly, cube.body, nullptr, 1, false), 0);
    ASSERT_EQ(instance->next_of_part, used_elsewhere);

    node* written = reinterpret_cast<node*>(assembly);
    ASSERT_EQ(DS_transmit_parts(1, &written, "shared", DS_xmt_format_text, false, 0, false), 0);
    ASSERT_EQ(MOD_change_instanced_part(used_elsewhere, other_cube.body), 0);
    ASSERT_EQ(instance->next_of_part, nullptr);
    ASSERT_EQ(DS_transmit_parts(1, &written, "alone", DS_xmt_format_text, false, 0, false), 0);
    const std::string shared = transfer_test::body_of(transfer_test::read_file("shared.xmt_txt"));
    ASSERT_FALSE(shared.empty());
    EXPECT_NE(transfer_test::body_of(transfer_test::read_file("alone.xmt_txt")), shared)
        << "the other assembly's instance keeps an index in the shared file";
    for (const char* file : {"shared.xmt_txt", "alone.xmt_txt"}) {
        SCOPED_TRACE(file);
        node* root = read_back_part_file(file, DS_xmt_format_text);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(DS_node_type(root), ASSEMBLY_nt);
        INSTANCE_s* read = reinterpret_cast<ASSEMBLY_s*>(root)->sub_instance;
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->next_of_part, nullptr) << "no record carries the other instance's index";
        EXPECT_EQ(read->next_in_part, nullptr) << "one instance of the assembly";
    }
}

// A part received again beside the copy read before names that copy, its
// neighbour on the partition's chain, by an index no record carries; once
// the first copy leaves the partition it writes the text it was read from,
// byte for byte; so do parts written together.
TEST_F(PartTransmit, TextReceivedAgainIsWrittenTheSameOnceItsFirstCopyLeavesThePartition)
{
    const struct {
        const char* name;
        const char* file;
        std::size_t parts;
    } cases[] = {
        {"a coloured cube", "cube.xmt_txt", 1},
        {"a rounded block", "rounded_block.xmt_txt", 1},
        {"two parts in one file", "two_cubes.xmt_txt", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::copy_file(transfer_test::fixture_path(c.file), "given.xmt_txt",
                                   std::filesystem::copy_options::overwrite_existing);
        std::vector<node*> first;
        ASSERT_EQ(receive("given.xmt_txt", DS_xmt_format_text, &first), 0);
        ASSERT_EQ(first.size(), c.parts);
        ASSERT_EQ(DS_transmit_parts(static_cast<int>(first.size()), first.data(), "first", DS_xmt_format_text,
                                    false, 0, false),
                  0);
        std::vector<node*> second;
        ASSERT_EQ(receive("first.xmt_txt", DS_xmt_format_text, &second), 0);
        ASSERT_EQ(second.size(), c.parts);
        const auto write_second = [&] {
            ASSERT_EQ(DS_transmit_parts(static_cast<int>(second.size()), second.data(), "second",
                                        DS_xmt_format_text, false, 0, false),
                      0);
        };
        write_second();
        const std::string written = transfer_test::body_of(transfer_test::read_file("first.xmt_txt"));
        ASSERT_FALSE(written.empty());
        EXPECT_NE(transfer_test::body_of(transfer_test::read_file("second.xmt_txt")), written)
            << "beside its first copy, a part keeps that copy's index in its chain link";
        std::vector<node*> third;
        EXPECT_EQ(receive("second.xmt_txt", DS_xmt_format_text, &third), 0) << "the index names no record";
        EXPECT_EQ(third.size(), c.parts);
        for (node* part : first) ASSERT_TRUE(MOD_detach_from_partition(part));
        for (node* part : third) ASSERT_TRUE(MOD_detach_from_partition(part));
        write_second();
        EXPECT_EQ(transfer_test::body_of(transfer_test::read_file("second.xmt_txt")), written);
        for (node* part : second) ASSERT_TRUE(MOD_detach_from_partition(part)) << "the next case's chain is empty";
    }
}

// Two parts written together name their neighbours on the partition's
// chain: side by side, each the other by its record's index, which reads
// back as that part; with a part between them, that part by an index no
// record carries, which reads back as no node.
TEST_F(PartTransmit, PartsWrittenTogetherNameTheirPartitionNeighbours)
{
    std::filesystem::copy_file(transfer_test::fixture_path("cube.xmt_txt"), "cube.xmt_txt");
    std::vector<node*> received[3];
    for (auto& parts : received) {
        ASSERT_EQ(receive("cube.xmt_txt", DS_xmt_format_text, &parts), 0);
        ASSERT_EQ(parts.size(), 1u);
    }
    node* written[2] = {received[0][0], received[2][0]};
    node* between = received[1][0];
    ASSERT_EQ(reinterpret_cast<BODY_s*>(written[1])->next, reinterpret_cast<BODY_s*>(between));
    ASSERT_EQ(DS_transmit_parts(2, written, "apart", DS_xmt_format_text, false, 0, false), 0);
    ASSERT_TRUE(MOD_detach_from_partition(between));
    ASSERT_EQ(reinterpret_cast<BODY_s*>(written[1])->next, reinterpret_cast<BODY_s*>(written[0]));
    ASSERT_EQ(DS_transmit_parts(2, written, "side-by-side", DS_xmt_format_text, false, 0, false), 0);
    const struct {
        const char* file;
        bool neighbours;  // the second part's next is the first
    } cases[] = {{"apart.xmt_txt", false}, {"side-by-side.xmt_txt", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        node* root = read_back_part_file(c.file, DS_xmt_format_text);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(DS_node_type(root), POINTER_LIS_BLOCK_nt);
        auto* block = reinterpret_cast<POINTER_LIS_BLOCK_s*>(root);
        ASSERT_EQ(block->n_entries, 2);
        auto* first = reinterpret_cast<BODY_s*>(block->entries[0]);
        auto* second = reinterpret_cast<BODY_s*>(block->entries[1]);
        EXPECT_EQ(second->next, c.neighbours ? first : nullptr);
        EXPECT_EQ(first->previous, c.neighbours ? second : nullptr);
        std::vector<node*> parts;
        EXPECT_EQ(receive(c.file, DS_xmt_format_text, &parts), 0);
        EXPECT_EQ(parts.size(), 2u);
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
