// Records of a transmit file that no received part reaches: a root list that
// names more than its count, a list block chained behind the root, an
// attribute chain whose links jump over records still in the file. A
// receive that succeeds keeps what its parts reach and nothing else, so a
// session that receives such files does not grow with them.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include "kernel/data/ds_traverse.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using receive_test::ReceiveDriver;

template <class T>
node* unreached_records_N(T* p)
{
    return reinterpret_cast<node*>(p);
}

// Writes the graph from `root` as the part file `name` with the raw writer,
// which writes every record the graph reaches.
void unreached_records_write(node* root, const char* name)
{
    ASSERT_TRUE(DS_transmit(nullptr, root, ": TRANSMIT FILE created by modeller version 100112317", name,
                            static_cast<int>(std::strlen(name)), DS_xmt_type_part, DS_xmt_format_text, false, nullptr,
                            nullptr, false, 0));
}

// A root list block of `length` entries, its count `count`.
POINTER_LIS_BLOCK_s* unreached_records_block(int length, int count)
{
    auto* block = reinterpret_cast<POINTER_LIS_BLOCK_s*>(
        DS_alloc_node(POINTER_LIS_BLOCK_nt, length, DS_permanent, nullptr));
    block->n_entries = count;
    return block;
}

// Adds `count` colours after the first face's own, newest first on both of
// its chains; answers them in chain order.
std::vector<ATTRIBUTE_s*> unreached_records_add_colours(cube_nodes& cube, int count)
{
    auto* face = reinterpret_cast<FACE_s*>(cube.faces[0]);
    auto* first = reinterpret_cast<ATTRIBUTE_s*>(face->attributes_features);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    for (int i = 0; i < count; ++i) {
        auto* values = reinterpret_cast<REAL_VALUES_s*>(DS_alloc_node(REAL_VALUES_nt, 3, DS_permanent, nullptr));
        values->values[0] = values->values[1] = values->values[2] = 0.25;
        DS_set_type_flag(unreached_records_N(values), true);
        auto* a = reinterpret_cast<ATTRIBUTE_s*>(DS_alloc_node(ATTRIBUTE_nt, 1, DS_permanent, nullptr));
        a->node_id = ++body->highest_node_id;
        a->definition = first->definition;
        a->owner = unreached_records_N(face);
        a->fields[0] = unreached_records_N(values);
        a->next = first->next;
        if (first->next != nullptr) reinterpret_cast<ATTRIBUTE_s*>(first->next)->previous = unreached_records_N(a);
        a->previous = unreached_records_N(first);
        first->next = unreached_records_N(a);
        a->next_of_type = first->next_of_type;
        if (first->next_of_type != nullptr) first->next_of_type->previous_of_type = a;
        a->previous_of_type = first;
        first->next_of_type = a;
    }
    std::vector<ATTRIBUTE_s*> added;
    for (node* a = first->next; added.size() < static_cast<std::size_t>(count); a = reinterpret_cast<ATTRIBUTE_s*>(a)->next)
        added.push_back(reinterpret_cast<ATTRIBUTE_s*>(a));
    return added;
}

// The slots past the entries in use of the pointer list blocks that the
// graph from `part` reaches, which name a node.
int slots_named_past_entries(node* part)
{
    int named = 0;
    DS_traverse(
        part,
        [](node* n, node*, void* data) {
            const int type = DS_node_type(n);
            if (type == PARTITION_nt || type == WORLD_nt) return DS_traverse_skip;
            if (type == POINTER_LIS_BLOCK_nt) {
                auto* block = reinterpret_cast<POINTER_LIS_BLOCK_s*>(n);
                for (int k = std::max(block->n_entries, 0); k < DS_variable_length(n); ++k)
                    *static_cast<int*>(data) += block->entries[k] != nullptr;
            }
            return DS_traverse_follow;
        },
        [](node*, node*, void*) { return 0; }, false, &named, nullptr, DS_traverse_new_bit);
    return named;
}

class UnreachedRecordsReceive : public ReceiveDriver {
protected:
    // Permanent nodes a receive of `key` leaves, which must succeed with one
    // part.
    int left_by_receive(const std::string& key)
    {
        const int before = permanent_nodes();
        std::vector<node*> parts;
        EXPECT_EQ(receive(key, DS_xmt_format_text, &parts), 0);
        EXPECT_EQ(parts.size(), 1u);
        for (node* part : parts)
            EXPECT_EQ(slots_named_past_entries(part), 0) << "no list block of the part names a node past its entries";
        EXPECT_FALSE(DS__rcv_in_progress());
        EXPECT_TRUE(DS_check(2));
        return permanent_nodes() - before;
    }
};

TEST_F(UnreachedRecordsReceive, RecordsNoPartReachesAreFreedBeforeTheReceiveReturns)
{
    // Each case writes its cube twice: under a root of one entry (the sound
    // twin) and under a root that also carries records no part reaches.
    struct damage {
        const char* name;
        // Makes the damaged root from the cube of the case.
        POINTER_LIS_BLOCK_s* (*root)(cube_nodes& cube);
    };
    const damage cases[] = {
        // A second cube's body listed past the root's count: the body the
        // cut left out of the file's parts, with everything it holds.
        {"listed_past_the_count",
         [](cube_nodes& cube) {
             POINTER_LIS_BLOCK_s* block = unreached_records_block(2, 1);
             block->entries[0] = cube.body;
             block->entries[1] = build_cube(false, {1, 0, 0}).body;
             return block;
         }},
        // A list block chained behind the root, listing a face of another
        // cube whose shell link was cut: the face, its loop, fins, edges
        // and geometry.
        {"block_behind_the_root",
         [](cube_nodes& cube) {
             POINTER_LIS_BLOCK_s* block = unreached_records_block(1, 1);
             block->entries[0] = cube.body;
             cube_nodes other = build_cube(false, {0, 1, 0});
             auto* face = reinterpret_cast<FACE_s*>(other.faces[2]);
             face->shell = nullptr;
             POINTER_LIS_BLOCK_s* behind = unreached_records_block(1, 1);
             behind->entries[0] = unreached_records_N(face);
             block->next_block = behind;
             return block;
         }},
        // The first face's chain of colours jumps from its own colour over
        // the next three, whose records are still in the file with their
        // links to the face, the definition and the rest of the chain.
        {"attribute_chain_jumps_ahead",
         [](cube_nodes& cube) {
             const std::vector<ATTRIBUTE_s*> added = unreached_records_add_colours(cube, 6);
             auto* first = reinterpret_cast<ATTRIBUTE_s*>(reinterpret_cast<FACE_s*>(cube.faces[0])->attributes_features);
             ATTRIBUTE_s* landing = added[3];
             first->next = unreached_records_N(landing);
             first->next_of_type = landing;
             landing->previous = unreached_records_N(first);
             landing->previous_of_type = first;
             POINTER_LIS_BLOCK_s* block = unreached_records_block(2, 1);
             block->entries[0] = cube.body;
             block->entries[1] = unreached_records_N(added[0]);
             return block;
         }},
        // The block of the body's index of attribute chains names another
        // cube's body in a slot past its entries in use, which no list
        // operation reads: before, the walks of the graph followed it and
        // the receive kept that cube; a node named there and freed by the
        // model (a curve a heal replaces) was left dangling.
        {"index_names_past_its_entries",
         [](cube_nodes& cube) {
             auto* index = reinterpret_cast<BODY_s*>(cube.body)->attribute_chains;
             auto* first = reinterpret_cast<POINTER_LIS_BLOCK_s*>(index->list_block);
             EXPECT_LT(first->n_entries, DS_variable_length(unreached_records_N(first)));
             first->entries[first->n_entries] = build_cube(false, {0, 0, 1}).body;
             POINTER_LIS_BLOCK_s* block = unreached_records_block(1, 1);
             block->entries[0] = cube.body;
             return block;
         }},
    };
    for (const damage& d : cases) {
        SCOPED_TRACE(d.name);
        cube_nodes cube = build_cube(true);
        POINTER_LIS_BLOCK_s* damaged = d.root(cube);
        POINTER_LIS_BLOCK_s* sound = unreached_records_block(1, 1);
        sound->entries[0] = cube.body;
        const std::string sound_key = std::string(d.name) + "_sound";
        ASSERT_NO_FATAL_FAILURE(unreached_records_write(unreached_records_N(sound), sound_key.c_str()));
        ASSERT_NO_FATAL_FAILURE(unreached_records_write(unreached_records_N(damaged), d.name));
        // The first receive may attach the file's attribute definitions;
        // later ones share the session's.
        left_by_receive(sound_key + ".xmt_txt");
        const int kept = left_by_receive(sound_key + ".xmt_txt");
        EXPECT_GT(kept, 40) << "the cube's nodes stay";
        EXPECT_EQ(left_by_receive(std::string(d.name) + ".xmt_txt"), kept)
            << "the damaged file leaves what its sound twin leaves";
        EXPECT_EQ(left_by_receive(std::string(d.name) + ".xmt_txt"), kept) << "and again on a second receive";
    }
}

}  // namespace
