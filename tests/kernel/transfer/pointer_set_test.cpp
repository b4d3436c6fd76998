// The pointer and node sets of the receive's walks: against std::set over a long
// random run of inserts, erases and lookups (growth, reuse of erased slots
// and null as a member included).

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "kernel/data/ds.h"
#include "kernel/transfer/mod_rcv_walk.h"

namespace {

using mod_rcv::pointer_set;

const void* address(int k)
{
    // Node addresses: 8-byte aligned, some in long runs, null for k = 0.
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(k) * 8);
}

TEST(PointerSet, agrees_with_an_ordered_set_over_a_random_run)
{
    pointer_set<const void*> set;
    std::set<const void*> model;
    std::mt19937 random(20);
    for (int step = 0; step < 200000; ++step) {
        // A small range early on keeps erased slots in play; a wide one
        // later makes the set grow.
        const int range = step < 50000 ? 40 : 20000;
        const void* p = address(static_cast<int>(random() % range));
        switch (random() % 4) {
        case 0:
        case 1:
            ASSERT_EQ(set.insert(p).second, model.insert(p).second) << "insert at step " << step;
            break;
        case 2:
            set.erase(p);
            model.erase(p);
            break;
        default:
            ASSERT_EQ(set.count(p), model.count(p)) << "lookup at step " << step;
        }
        ASSERT_EQ(set.size(), model.size()) << "step " << step;
    }
    std::set<const void*> listed;
    set.for_each([&](const void* p) { EXPECT_TRUE(listed.insert(p).second) << "listed twice"; });
    EXPECT_EQ(listed, model);
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.count(address(3)), 0u);
}

TEST(PointerSet, a_chain_walk_stops_before_the_first_repeat)
{
    struct link {
        link* next;
    };
    std::vector<link> links(5);
    for (int k = 0; k < 4; ++k) links[k].next = &links[k + 1];
    links[4].next = &links[2];  // 0 1 2 3 4 then back to 2
    const std::vector<link*> chain = mod_rcv::chain_of(&links[0], [](link* l) { return l->next; });
    ASSERT_EQ(chain.size(), 5u);
    EXPECT_EQ(chain.back(), &links[4]);
    // Every shape of up to 40 links: the walk lists each link once, in
    // order, whether the chain ends or leads back to any earlier link.
    for (int length = 1; length <= 40; ++length)
        for (int back = -1; back < length; ++back) {
            std::vector<link> shape(static_cast<std::size_t>(length));
            for (int k = 0; k + 1 < length; ++k) shape[k].next = &shape[k + 1];
            shape[length - 1].next = back < 0 ? nullptr : &shape[back];
            const std::vector<link*> walked = mod_rcv::chain_of(&shape[0], [](link* l) { return l->next; });
            ASSERT_EQ(walked.size(), shape.size()) << length << " links back to " << back;
            for (int k = 0; k < length; ++k) EXPECT_EQ(walked[k], &shape[k]);
        }
}

}  // namespace

namespace {

// A stand-in node: a header and one word of data. Only the header's kind and
// tag matter to the node set.
struct fake_node {
    DS_node_header header{};
    std::uint64_t data = 0;
    node* as_node() { return reinterpret_cast<node*>(&data); }
};

fake_node make_fake(int kind, int tag)
{
    fake_node f;
    f.header.kind_bb_type = static_cast<std::uint32_t>(kind);
    if (kind <= DS_kind_mod) f.header.node_tag = tag;
    return f;
}

// Permanent nodes are told apart by their tags, across pages of tags and in
// any order of pages (the low tags counting up, the high ones down from the
// top of the tag space); temporary nodes, which carry no tag, by address.
TEST(NodeSet, agrees_with_an_ordered_set_over_tags_of_many_pages_and_temporary_nodes)
{
    std::vector<fake_node> nodes;
    std::mt19937 random(7);
    const int kinds[] = {DS_kind_old, DS_kind_new, DS_kind_mod, DS_kind_temp_node, DS_kind_workspace};
    for (int k = 0; k < 3000; ++k) {
        const int kind = kinds[random() % 5];
        // Tags near page ends, low tags and high tags, each once.
        const int tag = k % 3 == 0 ? 1 + k : k % 3 == 1 ? DS_highest_high_tag - k : (k << 15) - 1 + (k & 1);
        nodes.push_back(make_fake(kind, tag));
    }
    mod_rcv::node_set set;
    std::set<const void*> model;
    for (int step = 0; step < 20000; ++step) {
        const node* n = nodes[random() % nodes.size()].as_node();
        if (random() % 2 == 0) {
            ASSERT_EQ(set.insert(n), model.insert(n).second) << "insert at step " << step;
        } else {
            ASSERT_EQ(set.contains(n), model.count(n) != 0) << "lookup at step " << step;
        }
    }
    EXPECT_FALSE(set.contains(nullptr));
    EXPECT_TRUE(set.insert(nullptr));
    EXPECT_FALSE(set.insert(nullptr));
}

// The range over a checked chain or ring gives each member once, in order:
// a chain to its null link, a ring back to where it began.
TEST(CheckedChain, gives_each_member_of_a_chain_or_ring_once_in_order)
{
    struct link {
        link* next = nullptr;
    };
    struct shape_case {
        const char* name;
        int members;
        bool ring;
    };
    const shape_case cases[] = {{"no member", 0, false}, {"a lone member", 1, false}, {"a lone ring", 1, true},
                                {"a chain", 5, false},   {"a ring", 5, true}};
    for (const shape_case& c : cases) {
        std::vector<link> links(static_cast<std::size_t>(c.members));
        for (int k = 0; k + 1 < c.members; ++k) links[k].next = &links[k + 1];
        if (c.ring && c.members > 0) links.back().next = &links.front();
        std::vector<link*> walked;
        link* first = c.members > 0 ? &links.front() : nullptr;
        for (link* l : mod_rcv::checked_chain_of(first, [](link* x) { return x->next; })) walked.push_back(l);
        ASSERT_EQ(walked.size(), links.size()) << c.name;
        for (std::size_t k = 0; k < links.size(); ++k) EXPECT_EQ(walked[k], &links[k]) << c.name;
    }
}

}  // namespace
