// Index tables, field defaults and the repair of dropped pointers.
#include "writer_fixture.h"

#include "kernel/base/null_values.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

using transfer_test::failure_of;
using transfer_test::reports;

// Exercises the tables that turn file indices into tags and back, the defaults for fields, and the
// repair of dropped pointers. The table tests enter values, read them back through the lookup
// calls, and free the table at the end. The repair tests go in a fixed order: DS__register_ptr_fix
// names the lost field, DS__rcv_ptr_fix_process is shown the nodes, and
// DS__rcv_ptr_fix_resolve_slow settles or reports what is left. The list of fixes and the
// collected reports() are shared state, so tests clear them where a count or the last report
// matters.
class IndexTables : public transfer_test::StartedStore {};

TEST_F(IndexTables, ReceiveIndexTableBounds)
{
    // One table serves every row, and the checks after the loop rely on what the rows left in it:
    // index 1 holding 77 and 0x1FFFFFF as the highest index.
    DS_index_table* table = DS__new_index_table();
    struct {
        const char* name;
        int index;
        int code;  // -1: entered
    } cases[] = {
        {"index 1 is entered", 1, -1},
        {"index 33554431 is entered", 0x1FFFFFF, -1},
        {"index 33554432 is too many", 0x2000000, DS_code_corrupt},
        {"a negative index is too many", -5, DS_code_corrupt},
    };
    for (const auto& c : cases) {
        // The code is -1 when the call goes through, so one comparison covers both outcomes. The
        // limit lies at 2^25: 33554431 is entered and 33554432 fails.
        const auto failed = failure_of([&] { EXPECT_TRUE(DS__set_tag_of_index(c.index, 77, table)); });
        EXPECT_EQ(failed.code, c.code) << c.name;
        if (c.code == -1) {
            EXPECT_EQ(DS__tag_of_index(c.index, table), 77) << c.name;
        }
    }
    EXPECT_EQ(DS__tag_of_index(0, table), 0) << "index 0 names no node";
    EXPECT_EQ(DS__tag_of_index(12345, table), 0) << "an index of a block never made";
    EXPECT_EQ(failure_of([&] { DS__tag_of_index(-1, table); }).format, "corrupt pointer-index $d encountered");
    // Cleared so that the report checked below can only come from the second tag for index 1.
    reports().clear();
    // A duplicate is refused by a false return and a report, not by a failure as an index out of
    // range is, and the first tag stays.
    EXPECT_FALSE(DS__set_tag_of_index(1, 78, table)) << "a second tag for one index";
    EXPECT_EQ(DS__tag_of_index(1, table), 77);
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().back().format, "Index $d already used by $tag");
    EXPECT_EQ(DS__highest_index(table), 0x1FFFFFF);
    DS__free_index_table(table, false);
}

TEST_F(IndexTables, IndexTableConvertsToTagValuesAndBack)
{
    DS_index_table* table = DS__new_index_table();
    // Index 3 is left out on purpose, to show what a gap becomes.
    for (int i : {1, 2, 4, 5}) DS__set_tag_of_index(i, 100 + i, table);
    node* values = DS__convert_index_to_tag_table(table);
    // The length follows the highest index, 5, not the four entries. Index i lies at position i -
    // 1, so the gap at index 3 is the 0 at position 2.
    ASSERT_EQ(DS_variable_length(values), 5);
    const int* tags = reinterpret_cast<INT_VALUES_s*>(values)->values;
    EXPECT_EQ(std::vector<int>(tags, tags + 5), (std::vector<int>{101, 102, 0, 104, 105}));
    DS_index_table* loaded = DS__new_index_table();
    // Loading returns the length with the gap included, and position 3 becomes index 4 again, with
    // tag 104.
    EXPECT_EQ(DS__load_index_table(loaded, values), 5);
    EXPECT_EQ(DS__tag_of_index(4, loaded), 104);
    DS__free_index_table(loaded, false);
    DS__free_index_table(table, false);
}

// A delta's image of a pointer list block names, in a slot past its
// entries in use, an index the file names nowhere else. Before, the slot
// took a tag reserved for it, so going back to the mark would have linked
// the block to whatever later took that tag; now it is held empty, and the
// entries in use take their tags as before. The counts of other types are
// taken whole.
TEST_F(IndexTables, AListBlocksSlotsPastItsEntriesHoldNoLinkInADeltasImage)
{
    DS_index_table* table = DS__new_index_table();
    DS__set_tag_of_index(3, 103, table);
    // Four slots are allocated but one is in use, so entries[2] lies inside the block yet past its
    // entries.
    auto* block = reinterpret_cast<POINTER_LIS_BLOCK_s*>(DS_alloc_node(POINTER_LIS_BLOCK_nt, 4, DS_temporary, nullptr));
    block->n_entries = 1;
    // Before conversion a pointer slot holds a file index cast to a pointer, and
    // convert_indices_to_tags writes the tag into the same slot. These values must not be followed
    // as addresses.
    block->entries[0] = reinterpret_cast<node*>(std::intptr_t{3});
    block->entries[2] = reinterpret_cast<node*>(std::intptr_t{7});
    EXPECT_EQ(DS__rcv_linked_slots(reinterpret_cast<node*>(block)), 1);
    convert_indices_to_tags(reinterpret_cast<node*>(block), table);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(block->entries[0]), 103);
    EXPECT_EQ(block->entries[2], nullptr) << "a slot past the entries in use";
    EXPECT_EQ(DS__tag_of_index(7, table), 0) << "no tag is reserved for what only that slot names";
    // A count outside the block is brought into its range: -3 gives 0 slots and 9 gives the 4
    // allocated, so the result stays within the block whatever n_entries says.
    for (const int count : {-3, 9}) {
        block->n_entries = count;
        EXPECT_EQ(DS__rcv_linked_slots(reinterpret_cast<node*>(block)), count < 0 ? 0 : 4) << count;
    }
    node* values = DS_alloc_node(INT_VALUES_nt, 6, DS_temporary, nullptr);
    EXPECT_EQ(DS__rcv_linked_slots(values), 6);
    DS_free(values);
    DS_free(block);
    DS__free_index_table(table, false);
}

// The indices a receive entered come back in order however they were
// entered: close together (ordered by their span), far apart, and with an
// index entered twice through a tag of 0 (kept twice, as entered).
TEST_F(IndexTables, EnteredIndicesComeBackInOrder)
{
    // The indices sit on both sides of multiples of 64 (63, 64, 65 and 129, 130) as well as
    // millions apart, so that ordering is tried within and across such boundaries.
    struct {
        const char* name;
        std::vector<std::pair<int, int>> entries;  // index, tag
    } cases[] = {
        {"in order", {{1, 11}, {2, 12}, {3, 13}}},
        {"nearly in order", {{1, 11}, {3, 13}, {2, 12}, {64, 14}, {63, 15}, {65, 16}, {200, 17}}},
        {"reversed across words", {{130, 1}, {129, 2}, {70, 3}, {64, 4}, {63, 5}, {1, 6}}},
        {"far apart", {{0x1FFFFFF, 1}, {5, 2}, {0x100000, 3}, {7, 4}}},
        {"an index entered twice", {{9, 1}, {4, 0}, {4, 0}, {2, 3}}},
    };
    for (const auto& c : cases) {
        DS_index_table* table = DS__new_index_table();
        std::vector<int> expected;
        for (const auto& [index, tag] : c.entries) {
            DS__set_tag_of_index(index, tag, table);
            // Each entry is expected, repeats included: entering 9, 4, 4, 2 must give 2, 4, 4, 9.
            expected.push_back(index);
        }
        std::sort(expected.begin(), expected.end());
        // A span owns nothing, so it is copied out and compared before the table is freed.
        const std::span<const int> entered = DS__entered_indices(table);
        EXPECT_EQ(std::vector<int>(entered.begin(), entered.end()), expected) << c.name;
        DS__free_index_table(table, false);
    }
}

TEST_F(IndexTables, KeyTableHandsOutIndicesInOrderOfFirstAsking)
{
    DS_key_table* table = DS__make_key_table();
    // Fresh tags get 1, 2 and so on, a tag asked for again keeps its index, and tag 0 gives 0
    // without using one up.
    EXPECT_EQ(DS__key_index_of_tag(900, table), 1);
    EXPECT_EQ(DS__key_index_of_tag(12, table), 2);
    EXPECT_EQ(DS__key_index_of_tag(900, table), 1);
    EXPECT_EQ(DS__key_index_of_tag(0, table), 0);
    DS__record_key_index(5000, 40, table);
    // The second record is ignored altogether. Had 41 counted as the highest index, the fresh tag
    // asked for below would get 42, not 41.
    DS__record_key_index(5000, 41, table);
    EXPECT_EQ(DS__key_index_of_tag(5000, table), 40) << "a recorded index stays";
    EXPECT_EQ(DS__key_index_of_tag(0x0FFFFFFF, table), 41) << "the highest tag, after the highest index";
    EXPECT_EQ(failure_of([&] { DS__key_index_of_tag(0x10000000, table); }).code, DS_code_corrupt);
    EXPECT_EQ(failure_of([&] { DS__key_index_of_tag(-3, table); }).code, DS_code_corrupt);
    // Recording the highest index a table allows leaves no next one, so the following fresh tag
    // fails although few indices are in use.
    DS__record_key_index(6000, 0x1FFFFFF, table);
    EXPECT_EQ(failure_of([&] { DS__key_index_of_tag(7000, table); }).format, "Too many nodes to save");
    DS__free_key_table(table);
}

// Comparing bit patterns is stricter than ==, which takes 0.0 and -0.0 as equal.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST_F(IndexTables, DefaultsOfTheTypeLetters)
{
    struct {
        char letter;
        int size;
    } cases[] = {{'b', 48}, {'c', 1}, {'d', 4}, {'f', 8}, {'h', 88}, {'i', 16}, {'l', 1},
                 {'n', 2},  {'p', 8}, {'q', 8}, {'t', 4}, {'u', 1},  {'v', 24}};
    for (const auto& c : cases) {
        // Starts at -1 so that a letter whose size is not set shows up as a mismatch.
        int size = -1;
        const void* value = DS__default_for_datatype(&size, c.letter);
        ASSERT_NE(value, nullptr) << c.letter;
        EXPECT_EQ(size, c.size) << c.letter;
    }
    int size = 0;
    EXPECT_EQ(*static_cast<const char*>(DS__default_for_datatype(&size, 'c')), '?');
    // The 88 bytes are read as eleven doubles: the first ten are null and the last is 0.0.
    const auto* h = static_cast<const double*>(DS__default_for_datatype(&size, 'h'));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(bits(h[i]), bits(NULL_DOUBLE)) << i;
    EXPECT_EQ(h[10], 0.0);
    EXPECT_EQ(failure_of([&] { DS__default_for_datatype(&size, 'x'); }).format, "unknown datatype $s");

    int elements = 0, repeat = 0;
    const void* v = DS__default_for_missing_field(&elements, &repeat, &size, 100, 1000, 'F', "block_length", 'd', 0);
    EXPECT_EQ(*static_cast<const int*>(v), 20);
    v = DS__default_for_missing_field(&elements, &repeat, &size, 300000, 9000, '<', "check", 'u', 0);
    EXPECT_EQ(*static_cast<const unsigned char*>(v), 85);
    v = DS__default_for_missing_field(&elements, &repeat, &size, 900000, 9008, 'f', "matrix", 'f', 9);
    // The 9 passed last comes back as repeat, with elements at 1, and only the one double at v is
    // read here.
    EXPECT_EQ(repeat, 9);
    EXPECT_EQ(elements, 1);
    EXPECT_EQ(bits(*static_cast<const double*>(v)), bits(NULL_DOUBLE));
}

// ---------------------------------------------------------------------------
// Pointer repair

class PointerRepair : public transfer_test::StartedStore {
protected:
    // The list of fixes lives outside the fixture, so entries left by one test would otherwise be
    // counted in the next.
    void SetUp() override
    {
        StartedStore::SetUp();
        DS__reset_ptr_fixes();
    }
    template <class T>
    T* make(int type, int n = 0)
    {
        // Nothing checks that T matches the node type, so callers must pass a matching pair. n is
        // the variable length, such as the 4 knots of a KNOT_SET_nt.
        return reinterpret_cast<T*>(permanent(type, n));
    }
    static node* as_node(void* p) { return static_cast<node*>(p); }
    static int warnings_of(const std::string& format)
    {
        int n = 0;
        // Matches the unexpanded format, so warnings about different nodes count together.
        for (const auto& r : reports()) n += r.format == format ? 1 : 0;
        return n;
    }
};

TEST_F(PointerRepair, HalfedgeEdgeIsRepairedFromTheEdge)
{
    auto* edge = make<EDGE_s>(EDGE_nt);
    auto* fin = make<HALFEDGE_s>(HALFEDGE_nt);
    edge->halfedge = fin;  // the fin's "edge" named a FACE and was dropped
    DS__register_ptr_fix(as_node(fin), "edge");
    EXPECT_EQ(DS__ptr_fix_count(), 1);
    // The edge still points to the fin, and that back reference is enough: the count is 0 after
    // these two calls, before the slow pass runs.
    DS__rcv_ptr_fix_process(as_node(edge));
    DS__rcv_ptr_fix_process(as_node(fin));
    EXPECT_EQ(fin->edge, edge);
    EXPECT_EQ(DS__ptr_fix_count(), 0);
    EXPECT_EQ(warnings_of("fixup HALFEDGE->edge produces $node"), 1);
    DS__rcv_ptr_fix_resolve_slow();
    EXPECT_EQ(warnings_of("%d problem%s unresolved"), 0);
}

TEST_F(PointerRepair, TwoFinsOfAnEdgeAreJoinedIntoOneRing)
{
    auto* edge = make<EDGE_s>(EDGE_nt);
    auto* a = make<HALFEDGE_s>(HALFEDGE_nt);
    auto* b = make<HALFEDGE_s>(HALFEDGE_nt);
    a->edge = b->edge = edge;
    edge->halfedge = a;
    DS__register_ptr_fix(as_node(a), "other");
    DS__register_ptr_fix(as_node(b), "other");
    // Both fins name the same edge, so their two fixes become one. This needs the edge fields set
    // beforehand.
    DS__group_other_fixes();
    EXPECT_EQ(DS__ptr_fix_count(), 1) << "one problem per edge";
    for (void* n : {static_cast<void*>(edge), static_cast<void*>(a), static_cast<void*>(b)})
        DS__rcv_ptr_fix_process(as_node(n));
    DS__rcv_ptr_fix_resolve_slow();
    EXPECT_EQ(a->other, b);
    EXPECT_EQ(b->other, a);
    EXPECT_EQ(DS__ptr_fix_count(), 0);
}

TEST_F(PointerRepair, NurbsCurveTakesTheUnreferencedKnotSetOfItsLength)
{
    auto* curve = make<NURBS_CURVE_s>(NURBS_CURVE_nt);
    curve->n_knots = 4;
    auto* other_curve = make<NURBS_CURVE_s>(NURBS_CURVE_nt);
    auto* claimed = make<KNOT_SET_s>(KNOT_SET_nt, 4);
    // This set has the right length but is already referenced, while short_set is unreferenced but
    // one knot short. Only free_set passes both tests.
    other_curve->knots = claimed;
    auto* short_set = make<KNOT_SET_s>(KNOT_SET_nt, 3);
    auto* free_set = make<KNOT_SET_s>(KNOT_SET_nt, 4);
    DS__register_ptr_fix(as_node(curve), "knots");
    for (void* n : {static_cast<void*>(curve), static_cast<void*>(other_curve), static_cast<void*>(claimed),
                    static_cast<void*>(short_set), static_cast<void*>(free_set)})
        DS__rcv_ptr_fix_process(as_node(n));
    DS__rcv_ptr_fix_resolve_slow();
    EXPECT_EQ(curve->knots, free_set);
    EXPECT_EQ(DS__ptr_fix_count(), 0);
}

TEST_F(PointerRepair, WhatNoRepairSetsIsReportedUnresolved)
{
    // Neither node is referenced by another, so there is nothing to repair them from.
    auto* vertex = make<VERTEX_s>(VERTEX_nt);
    auto* fin = make<HALFEDGE_s>(HALFEDGE_nt);
    DS__register_ptr_fix(as_node(vertex), "halfedge");
    DS__register_ptr_fix(as_node(fin), "loop");
    DS__register_ptr_fix(as_node(fin), "sense");  // not a repair list: ignored
    EXPECT_EQ(DS__ptr_fix_count(), 2);
    DS__rcv_ptr_fix_process(as_node(vertex));
    DS__rcv_ptr_fix_process(as_node(fin));
    DS__rcv_ptr_fix_resolve_slow();
    // The summary comes once, followed by a warning for each problem under its own name.
    EXPECT_EQ(warnings_of("%d problem%s unresolved"), 1);
    EXPECT_EQ(warnings_of("halfedge_loop: $node"), 1);
    EXPECT_EQ(warnings_of("vertex_halfedge: $node"), 1);
    DS__reset_ptr_fixes();
    EXPECT_EQ(DS__ptr_fix_count(), 0);
}

TEST_F(PointerRepair, FaceTakesItsLoopsFromTheirFaceFields)
{
    auto* face = make<FACE_s>(FACE_nt);
    auto* outer = make<LOOP_s>(LOOP_nt);
    auto* inner = make<LOOP_s>(LOOP_nt);
    outer->face = inner->face = face;
    DS__register_ptr_fix(as_node(face), "loop");
    // Only the loops are processed, as their face fields carry the link back to the face.
    DS__rcv_ptr_fix_process(as_node(outer));
    DS__rcv_ptr_fix_process(as_node(inner));
    DS__rcv_ptr_fix_resolve_slow();
    ASSERT_NE(face->loop, nullptr);
    // With a single loop the expression yields that loop, which is not null, so the check fails
    // unless exactly two are chained. Their order is left open.
    EXPECT_EQ(face->loop->next != nullptr ? face->loop->next->next : face->loop, nullptr) << "two loops chained";
    EXPECT_EQ(DS__ptr_fix_count(), 0);
}

}  // namespace
