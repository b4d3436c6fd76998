// Partitions and chain heads made and freed under the three marks of the
// node store with partition rollback off (a restore point, a roll-file mark
// and a mark of the mark system): going back restores the partition list
// with the partitions and their chain heads, each heading its chain, and
// stopping the log frees for good the heads of a partition freed since the
// mark.

#include "tests/kernel/data/node_store_fixture.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/base/null_values.h"
#include "kernel/data/ds_restore_point.h"
#include "kernel/model/gmf.h"
#include "tests/kernel/data/mark_records.h"
#include "kernel/model/mod.h"

namespace {


enum class dpm_road { restore_point, roll_file, mark_system };

const char* dpm_name(dpm_road road)
{
    switch (road) {
    case dpm_road::restore_point: return "a restore point";
    case dpm_road::roll_file: return "a roll-file mark";
    case dpm_road::mark_system: return "a mark of the mark system";
    }
    return "";
}

// One mark on one road: set, gone back to, and the log stopped.
class dpm_mark {
public:
    explicit dpm_mark(dpm_road road) : road_(road)
    {
        switch (road_) {
        case dpm_road::restore_point:
            point_ = std::make_unique<DS_restore_point>();
            EXPECT_TRUE(point_->open());
            break;
        case dpm_road::roll_file:
            EXPECT_EQ(DS_roll_on(0x100000), 0x100000);
            EXPECT_EQ(DS_roll_mark(&roll_mark_), 0);
            break;
        case dpm_road::mark_system:
            mark_records::start();
            DS_mark_start(true);
            mark_ = DS_mark_create();
            EXPECT_EQ(mark_, 1);
            break;
        }
    }

    void go_back()
    {
        switch (road_) {
        case dpm_road::restore_point: point_->undo(); break;
        case dpm_road::roll_file: EXPECT_TRUE(DS_roll_to_mark(roll_mark_)); break;
        case dpm_road::mark_system: EXPECT_EQ(DS_mark_goto(mark_), 0); break;
        }
    }

    void stop()
    {
        switch (road_) {
        case dpm_road::restore_point: point_->keep(); break;
        case dpm_road::roll_file: EXPECT_TRUE(DS_roll_off()); break;
        case dpm_road::mark_system:
            EXPECT_EQ(DS_mark_stop(), 1);
            GMF_mark_init(1);
            break;
        }
    }

private:
    dpm_road road_;
    std::unique_ptr<DS_restore_point> point_;
    int roll_mark_ = NULL_INT;
    int mark_ = 0;
};

// The roll file is made in the current directory: each test gets one.
class PartitionsUnderMarks : public NodeStoreInItsOwnFolder {
protected:

    // The partitions in list order, each link checked against its
    // neighbour's back link.
    static std::vector<PARTITION_s*> listed_partitions()
    {
        std::vector<PARTITION_s*> out;
        PARTITION_s* before = nullptr;
        for (PARTITION_s* p = DS_universe()->first_partition; p != nullptr && out.size() < 64; p = p->next) {
            EXPECT_EQ(p->previous, before) << "partition " << out.size() << " links back to the one before it";
            out.push_back(p);
            before = p;
        }
        return out;
    }

    static std::vector<DS_node_header*> heads_of(const PARTITION_s* p)
    {
        return {DS__header_of(p->new_), DS__header_of(p->del), DS__header_of(p->copy)};
    }
};

const dpm_road dpm_roads[] = {dpm_road::restore_point, dpm_road::roll_file, dpm_road::mark_system};

// A partition freed as empty since the mark comes back on going back to it
// in its place in the partition list, between neighbours that link to it
// again, with its chain heads; one made since the mark, freed or kept, is
// gone, and the list is as it was at the mark.
TEST_F(PartitionsUnderMarks, going_back_restores_the_partition_list)
{
    struct case_row {
        const char* what;
        bool made_before_the_mark;
        bool freed_after_it;
    };
    const case_row rows[] = {
        {"made before the mark, freed after it", true, true},
        {"made after the mark, freed", false, true},
        {"made after the mark, kept", false, false},
    };
    for (dpm_road road : dpm_roads)
        for (const case_row& row : rows) {
            SCOPED_TRACE(std::string(dpm_name(road)) + ": " + row.what);
            TearDown();
            SetUp();
            // A partition goes in after the first one: made before it, this
            // one follows it, so that it has two neighbours.
            ASSERT_NE(MOD_make_partition(false), nullptr);
            PARTITION_s* quiet = row.made_before_the_mark ? MOD_make_partition(false) : nullptr;
            const std::vector<PARTITION_s*> at_mark = listed_partitions();
            const int live_at_mark = DS__pm_live(DS_new_chain);
            const tag quiet_tag = quiet != nullptr ? DS_tag_of_node(quiet) : 0;
            std::vector<DS_node_header*> heads;
            {
                dpm_mark mark(road);
                if (quiet == nullptr) quiet = MOD_make_partition(false);
                ASSERT_NE(quiet, nullptr);
                heads = heads_of(quiet);
                ASSERT_NE(quiet->next, nullptr) << "the partition has two neighbours";
                if (row.freed_after_it) {
                    ASSERT_TRUE(DS__free_empty_partition(quiet));
                }
                EXPECT_TRUE(DS__pm_check()) << "after the mark";
                mark.go_back();
                EXPECT_EQ(listed_partitions(), at_mark) << "the partition list is as it was at the mark";
                EXPECT_TRUE(DS__pm_check()) << "after going back";
                EXPECT_TRUE(DS_check(2)) << "after going back";
                if (row.made_before_the_mark) {
                    ASSERT_EQ(DS_node_of_tag(quiet_tag), reinterpret_cast<node*>(quiet)) << "the partition comes back";
                    EXPECT_EQ(heads_of(quiet), heads) << "with its chain heads";
                    for (DS_node_header* h : heads) {
                        EXPECT_TRUE(DS__chunk_in_use(reinterpret_cast<const char*>(h)));
                        EXPECT_EQ(DS__header_type(*h), CHAIN_HEAD_nt);
                        EXPECT_EQ(h->chain, nullptr) << "heading an empty chain";
                    }
                }
                mark.stop();
            }
            EXPECT_EQ(listed_partitions(), at_mark);
            EXPECT_EQ(DS__pm_live(DS_new_chain), live_at_mark) << "the new chain counts what it counted at the mark";
            EXPECT_TRUE(DS__pm_check()) << "with the log stopped";
            EXPECT_TRUE(DS_check(2)) << "with the log stopped";
            // The partitions of the list free as empty again.
            for (PARTITION_s* p : listed_partitions())
                if (!DS_is_first_partition(p)) {
                    EXPECT_TRUE(DS__free_empty_partition(p));
                }
            EXPECT_EQ(listed_partitions().size(), 1u);
            EXPECT_TRUE(DS_check(2)) << "after freeing the partitions";
        }
}

// A partition made before the mark and freed since is kept, heads and all,
// while the mark stands; stopping the log instead of going back frees it for
// good: its storage and its chain heads' storage go back to the allocator.
TEST_F(PartitionsUnderMarks, stopping_the_log_frees_the_heads_of_a_partition_freed_since_the_mark)
{
    for (dpm_road road : dpm_roads) {
        SCOPED_TRACE(dpm_name(road));
        TearDown();
        SetUp();
        PARTITION_s* other = MOD_make_partition(false);
        ASSERT_NE(other, nullptr);
        PARTITION_s* quiet = MOD_make_partition(false);
        ASSERT_NE(quiet, nullptr);
        ASSERT_EQ(quiet->next, other);
        const tag quiet_tag = DS_tag_of_node(quiet);
        std::vector<DS_node_header*> kept = heads_of(quiet);
        kept.push_back(DS__header_of(quiet));
        dpm_mark mark(road);
        ASSERT_TRUE(DS__free_empty_partition(quiet));
        for (DS_node_header* h : kept)
            EXPECT_TRUE(DS__chunk_in_use(reinterpret_cast<const char*>(h))) << "kept for the mark";
        mark.stop();
        EXPECT_EQ(DS_node_of_tag(quiet_tag), nullptr);
        for (DS_node_header* h : kept)
            EXPECT_FALSE(DS__chunk_in_use(reinterpret_cast<const char*>(h))) << "freed with the log stopped";
        const std::vector<PARTITION_s*> left = listed_partitions();
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[1], other);
        EXPECT_TRUE(DS__pm_check());
        EXPECT_TRUE(DS_check(2));
    }
}

// A chain head's link word names the first member of the chain it heads. A
// head freed between two marks comes back on going back to the first,
// through the record of the second, still heading its chain.
TEST_F(PartitionsUnderMarks, a_chain_head_freed_between_two_marks_comes_back_heading_its_chain)
{
    for (dpm_road road : {dpm_road::roll_file, dpm_road::mark_system}) {
        SCOPED_TRACE(dpm_name(road));
        TearDown();
        SetUp();
        node* head = permanent(CHAIN_HEAD_nt);
        DS_node_header* const member = DS__header_of(permanent(FACE_nt));
        DS__header_of(head)->chain = member;
        const tag head_tag = DS_tag_of_node(head);
        int roll_marks[2] = {NULL_INT, NULL_INT};
        int first_mark = 0;
        if (road == dpm_road::roll_file) {
            ASSERT_EQ(DS_roll_on(0x100000), 0x100000);
            ASSERT_EQ(DS_roll_mark(&roll_marks[0]), 0);
        } else {
            mark_records::start();
            DS_mark_start(true);
            first_mark = DS_mark_create();
            ASSERT_EQ(first_mark, 1);
        }
        DS_free(head);
        EXPECT_EQ(DS_node_of_tag(head_tag), nullptr);
        if (road == dpm_road::roll_file) {
            ASSERT_EQ(DS_roll_mark(&roll_marks[1]), 0);
            ASSERT_TRUE(DS_roll_to_mark(roll_marks[0]));
        } else {
            ASSERT_EQ(DS_mark_create(), 2);
            ASSERT_EQ(DS_mark_goto(first_mark), 0);
        }
        ASSERT_EQ(DS_node_of_tag(head_tag), head) << "the head is back under its tag";
        EXPECT_EQ(kind_of(head), DS_kind_old);
        EXPECT_EQ(DS__header_of(head)->chain, member) << "heading its chain";
        EXPECT_TRUE(DS__pm_check());
        DS__header_of(head)->chain = nullptr;
        if (road == dpm_road::roll_file) {
            EXPECT_TRUE(DS_roll_off());
        } else {
            EXPECT_EQ(DS_mark_stop(), 1);
            GMF_mark_init(1);
        }
        EXPECT_TRUE(DS_check(2));
    }
}

}  // namespace
