// Temporary frames and ephemerals: clearing to a mark, placement, memory
// reused after clearing, rings attached and detached by type.

#include "tests/kernel/data/node_store_fixture.h"

#include <cstring>
#include <string>

namespace {

using TempFrames = NodeStore;

TEST_F(TempFrames, clearing_to_a_mark_frees_it_and_everything_after_and_nothing_before)
{
    void* before = DS_alloc(32, 2, nullptr);
    node* outer = DS_temp_mark();
    void* in_outer = DS_alloc(32, 2, nullptr);
    node* inner = DS_temp_mark();
    node* in_inner = temporary(FACE_nt);
    (void)in_inner;
    DS_temp_clear(outer);
    EXPECT_TRUE(DS_validate(before, ANY_BLOCK_cl));
    EXPECT_FALSE(DS__fr_validate(DS__header_of(in_outer), 12));
    EXPECT_FALSE(DS__fr_validate(DS__header_of(inner), 7)) << "the younger mark went too";
    EXPECT_TRUE(DS__tm_check());
    DS_temp_clear(nullptr);
    EXPECT_TRUE(DS__tm_chain_empty(0));
    DS_temp_clear(nullptr);  // an empty chain: nothing happens
    EXPECT_TRUE(DS_check(2));
}

TEST_F(TempFrames, cleared_memory_is_reused)
{
    node* mark = DS_temp_mark();
    void* first = DS_alloc(200, 2, nullptr);
    DS_temp_clear(mark);
    mark = DS_temp_mark();
    void* again = DS_alloc(200, 2, nullptr);
    EXPECT_EQ(again, first) << "the exact-size list hands the same chunk back";
    DS_temp_clear(mark);
}

TEST_F(TempFrames, every_block_comes_zeroed_even_when_its_memory_is_reused)
{
    for (int size : {1, 7, 200, 4096}) {
        node* mark = DS_temp_mark();
        auto* dirty = static_cast<unsigned char*>(DS_alloc(size, 2, nullptr));
        std::memset(dirty, 0xA5, static_cast<std::size_t>(size));
        DS_temp_clear(mark);
        mark = DS_temp_mark();
        auto* block = static_cast<unsigned char*>(DS_alloc(size, 2, nullptr));
        for (int i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << "byte " << i << " of a block of " << size;
        DS_temp_clear(mark);
    }
}

TEST_F(TempFrames, a_bad_mark_clears_nothing)
{
    void* block = DS_alloc(16, 2, nullptr);
    DS_temp_clear(static_cast<node*>(block));  // "bad <temp_mark>": a mild report
    EXPECT_TRUE(DS_validate(block, WORKSPACE_nt));
    node* mark = DS_temp_mark();
    DS__set_owner_thread(*DS__header_of(mark), 3);
    DS_temp_clear(mark);  // "non-self <temp_mark>"
    EXPECT_TRUE(DS_validate(block, WORKSPACE_nt));
    DS__set_owner_thread(*DS__header_of(mark), 0);
    DS_temp_clear(nullptr);
}

TEST_F(TempFrames, placement_next_to_a_contemporary)
{
    void* a = DS_alloc(8, 2, nullptr);
    void* b = DS_alloc(8, 2, nullptr);
    node* after_a = DS_alloc_node(FACE_nt, 0, DS_temporary, static_cast<node*>(a));
    EXPECT_EQ(DS__header_of(a)->chain, DS__header_of(after_a));
    void* before_b = DS_alloc(8, 1, static_cast<node*>(b));
    EXPECT_EQ(DS__header_of(b)->previous, DS__header_of(before_b));
    DS_reincarnate(after_a, 2, static_cast<node*>(b));
    EXPECT_EQ(DS__header_of(b)->chain, DS__header_of(after_a));
    EXPECT_TRUE(DS__tm_check());
    EXPECT_EQ(failure_code([&] { DS_alloc_node(FACE_nt, 0, DS_temporary, permanent(FACE_nt)); }), 0)
        << "a permanent contemporary is refused";
    DS_temp_clear(nullptr);
}

TEST_F(TempFrames, clear_between_filters_by_type)
{
    node* first = DS_temp_mark();
    node* face = temporary(FACE_nt);
    node* edge = temporary(EDGE_nt);
    void* block = DS_alloc(8, 2, nullptr);
    node* last = DS_temp_mark();
    const int faces[] = {FACE_nt};
    DS_temp_clear_between(first, last, 2, faces, 1);
    EXPECT_FALSE(DS__fr_validate(DS__header_of(face), 12));
    EXPECT_TRUE(DS_validate(edge, EDGE_nt));
    EXPECT_TRUE(DS_validate(block, WORKSPACE_nt));
    EXPECT_FALSE(DS__fr_validate(DS__header_of(first), 7)) << "marks are always freed";
    EXPECT_TRUE(DS__tm_check());
    DS_temp_clear(nullptr);
}

// A null type array lists nothing, whatever its count: listed types only
// (mode 2) frees nothing but the marks, every other mode frees all.
TEST_F(TempFrames, clear_between_with_a_null_type_array_lists_no_type)
{
    struct {
        const char* name;
        int mode;
        bool nodes_freed;
    } const cases[] = {
        {"only listed types", 2, false},
        {"all but listed types", 3, true},
    };
    for (const auto& c : cases) {
        node* first = DS_temp_mark();
        node* face = temporary(FACE_nt);
        void* block = DS_alloc(8, 2, nullptr);
        DS_temp_clear_between(first, nullptr, c.mode, nullptr, 2);
        EXPECT_EQ(DS__fr_validate(DS__header_of(face), 12), !c.nodes_freed) << c.name;
        EXPECT_EQ(DS__fr_validate(DS__header_of(block), 12), !c.nodes_freed) << c.name;
        EXPECT_FALSE(DS__fr_validate(DS__header_of(first), 7)) << c.name << ": marks are always freed";
        EXPECT_TRUE(DS__tm_check()) << c.name;
        DS_temp_clear(nullptr);
    }
}

// The free-fill switch, on every way temporary data is freed: with it on a
// freed block's data reads 0xDEADBEEF (a last partial word its leading
// bytes), with it off the data keeps what it held. A keeper allocated
// first holds the storage, which stays readable after the free.
TEST_F(TempFrames, freed_data_is_filled_only_while_the_free_fill_switch_is_on)
{
    struct free_path {
        const char* name;
        bool workspace;      // a workspace block, not a node
        bool frees_after;    // the frame after the mark goes, the neighbour too
        void (*free)(void* victim, node* mark);
    };
    const free_path paths[] = {
        {"DS_free of a temporary node", false, false, [](void* victim, node*) { DS_free(victim); }},
        {"DS_free of a workspace block", true, false, [](void* victim, node*) { DS_free(victim); }},
        {"clearing to the mark", false, true, [](void*, node* mark) { DS_temp_clear(mark); }},
        {"clearing between marks by type", false, true,
         [](void*, node* mark) {
             const int types[] = {CHAR_VALUES_nt};
             DS_temp_clear_between(mark, nullptr, 2, types, 1);
         }},
        {"clearing a workspace block to the mark", true, true, [](void*, node* mark) { DS_temp_clear(mark); }},
    };
    constexpr int bytes = 43;  // ten whole words and three bytes
    const unsigned char fill[4] = {0xEF, 0xBE, 0xAD, 0xDE};  // the word as it lies in memory
    ASSERT_EQ(std::memcmp(fill, &DS_free_fill_word, 4), 0) << "a little-endian target";
    EXPECT_FALSE(DS_free_fill) << "off at load";
    for (const free_path& path : paths) {
        for (bool on : {true, false}) {
            SCOPED_TRACE(std::string(path.name) + (on ? ", switch on" : ", switch off"));
            node* keeper = temporary(CHAR_VALUES_nt, 64);
            void* keeper_block = DS_alloc(64, 2, nullptr);
            node* mark = DS_temp_mark();
            void* victim = path.workspace ? DS_alloc(bytes, 2, nullptr) : temporary(CHAR_VALUES_nt, bytes);
            node* after = temporary(CHAR_VALUES_nt, 8);  // a neighbour the fill must not reach
            std::memset(after, 0x11, 8);
            auto* data = static_cast<unsigned char*>(victim);
            for (int i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(i + 1);

            DS_free_fill = on;
            path.free(victim, mark);
            DS_free_fill = false;

            for (int i = 0; i < bytes; ++i) {
                const unsigned char expected = on ? fill[i % 4] : static_cast<unsigned char>(i + 1);
                ASSERT_EQ(data[i], expected) << "byte " << i;
            }
            if (!path.frees_after) {
                for (int i = 0; i < 8; ++i) EXPECT_EQ(reinterpret_cast<unsigned char*>(after)[i], 0x11);
            }
            EXPECT_TRUE(DS_check(2));
            (void)keeper;
            (void)keeper_block;
            DS_temp_clear(nullptr);
        }
    }
}

TEST_F(TempFrames, ephemerals_attach_find_and_detach_by_type)
{
    node* face = permanent(FACE_nt);
    void* e6 = DS_alloc(16, 2, nullptr);
    void* e7 = DS_alloc(16, 2, nullptr);
    DS_attach_ephemeral(face, e6, 6);
    DS_attach_ephemeral(face, e7, 7);
    EXPECT_EQ(DS_find_ephemeral(face, 6), e6);
    EXPECT_EQ(DS_find_ephemeral(face, 7), e7);
    EXPECT_EQ(DS_find_ephemeral(face, 8), nullptr);
    EXPECT_EQ(DS_find_ephemeral(face, 6 + 256), nullptr) << "types above 255 never match";
    EXPECT_EQ(DS_owner_of_ephemeral(e6), face);
    EXPECT_TRUE(DS_check(2));
    EXPECT_EQ(DS_detach_any_ephemeral(face, 6), e6);
    EXPECT_EQ(DS_find_ephemeral(face, 6), nullptr);
    EXPECT_EQ(DS_owner_of_ephemeral(e6), nullptr);
    EXPECT_TRUE(DS_free_any_ephemeral(face, 7));
    EXPECT_EQ(DS__eph_byte(*DS__header_of(face)), 0) << "freeing the only ephemeral leaves no ring";
    EXPECT_EQ(failure_code([&] { DS_attach_ephemeral(face, permanent(EDGE_nt), 6); }), 0)
        << "ephemerals are temporary";
    DS_temp_clear(nullptr);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(TempFrames, freeing_an_owner_leaves_its_ephemerals_unattached)
{
    node* owner = temporary(FACE_nt);
    void* e = DS_alloc(16, 2, nullptr);
    DS_attach_ephemeral(owner, e, 20);
    DS_free(owner);
    EXPECT_TRUE(DS_validate(e, WORKSPACE_nt));
    EXPECT_EQ(DS__eph_byte(*DS__header_of(e)), 0);
    EXPECT_TRUE(DS_check(2));
    DS_temp_clear(nullptr);
}

TEST_F(TempFrames, a_relocating_ephemeral_of_a_permanent_node_outlives_inner_frames)
{
    DS_set_eph_relocate_type(65);
    node* face = permanent(FACE_nt);
    node* mark = DS_temp_mark();
    void* e = DS_alloc(16, 2, nullptr);
    DS_attach_ephemeral(face, e, 65);
    DS_temp_clear(mark);
    EXPECT_EQ(DS_find_ephemeral(face, 65), e);
    DS_temp_clear(nullptr);
    EXPECT_EQ(DS_find_ephemeral(face, 65), nullptr);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(TempFrames, a_broken_ring_fails_the_check)
{
    node* face = permanent(FACE_nt);
    void* a = DS_alloc(16, 2, nullptr);
    void* b = DS_alloc(16, 2, nullptr);
    DS_attach_ephemeral(face, a, 6);
    DS_attach_ephemeral(face, b, 7);
    DS__set_eph_byte(*DS__header_of(a), 7);  // a duplicate type
    EXPECT_FALSE(DS_check(2));
    DS__set_eph_byte(*DS__header_of(a), 6);
    EXPECT_TRUE(DS_check(2));
    DS_temp_clear(nullptr);
}

// Workspace blocks go back to their lists unmerged, and a clear merges
// nothing: the hunks it emptied stay with the workspace for its next blocks,
// and node blocks (lists) made next take fresh hunks while hunks can be had,
// however much the clear freed.
TEST_F(TempFrames, node_blocks_after_a_workspace_clear_take_fresh_hunks)
{
    struct Case {
        const char* what;
        int blocks;
        bool reused;
    } const cases[] = {
        {"a few hunks' worth", 200, false},
        {"an eighth of the store and more", 12000, false},
    };
    void* held = DS_alloc(64, 2, nullptr);  // the chain never empties
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = DS__HA_active_hunks();
        node* mark = DS_temp_mark();
        for (int i = 0; i < c.blocks; ++i) ASSERT_NE(DS_alloc(1000, 2, nullptr), nullptr);
        const int grown = DS__HA_active_hunks();
        ASSERT_GT(grown, before);
        DS_temp_clear_between(mark, nullptr, 1, nullptr, 0);
        EXPECT_EQ(DS__HA_active_hunks(), grown) << "a clear alone merges nothing";
        // Node blocks of as many bytes in all.
        node* lists = DS_temp_mark();
        for (int i = 0; i < c.blocks / 4; ++i) ASSERT_NE(temporary(INTEGER_LIS_BLOCK_nt, 1000), nullptr);
        if (c.reused)
            EXPECT_LE(DS__HA_active_hunks(), grown + 1);
        else
            EXPECT_GT(DS__HA_active_hunks(), grown);
        DS_temp_clear_between(lists, nullptr, 1, nullptr, 0);
        EXPECT_TRUE(DS_check(2));
    }
    DS_free(held);
}

// A node outside any ring may point only at a live traversal copy (byte 2,
// its own link null), and only while copies are allowed; a mark, which is
// no live block, is refused even with byte 2.
TEST_F(TempFrames, a_ringless_node_may_point_only_at_a_live_clone)
{
    struct Case {
        const char* what;
        bool target_is_mark;
        bool copies_allowed;
        bool sound;
    } const cases[] = {
        {"a temporary clone, copies allowed", false, true, true},
        {"a temporary clone, copies not allowed", false, false, false},
        {"a mark dressed as a clone", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        node* source = permanent(FACE_nt);
        node* target = c.target_is_mark ? DS_temp_mark() : DS_alloc_node(FACE_nt, 0, DS_temporary, nullptr);
        DS_node_header* h = DS__header_of(source);
        DS_node_header* t = DS__header_of(target);
        DS__set_eph_byte(*t, 2);
        h->ring = t;
        EXPECT_EQ(DS__validate_eph_chain(h, c.copies_allowed), c.sound);
        h->ring = nullptr;
        DS__set_eph_byte(*t, 0);
        DS_temp_clear(nullptr);
        DS_free(source);
    }
}

}  // namespace
