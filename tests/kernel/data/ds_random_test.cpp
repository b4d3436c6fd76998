// A randomised run of many allocations, tags, ephemerals, marks and frees,
// checked as it goes; at the end the store is clean and its hunks are back.

#include "tests/kernel/data/node_store_fixture.h"

#include <random>
#include <vector>

namespace {

using RandomRun = NodeStore;

TEST_F(RandomRun, many_allocations_tags_and_frees_leave_a_clean_store)
{
    register_entities(1);
    const int active_at_start = DS__HA_active_hunks();
    std::mt19937 random(20240613);
    const int types[] = {FACE_nt, EDGE_nt, BODY_nt, KEY_nt, CHAIN_HEAD_nt, PMARK_ARRAY_INTERNAL_nt, SPHERE_nt};
    std::vector<node*> permanents;
    std::vector<node*> marks;
    for (int step = 0; step < 6000; ++step) {
        const int action = static_cast<int>(random() % 10);
        const int type = types[random() % std::size(types)];
        const int n = static_cast<int>(random() % 3 == 0 ? random() % 4000 : random() % 40);
        if (action < 4) {
            node* p = DS_alloc_node(type, n, DS_permanent, nullptr);
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(DS_node_of_tag(DS_tag_of_node(p)), p);
            permanents.push_back(p);
        } else if (action < 6 && !permanents.empty()) {
            const std::size_t k = random() % permanents.size();
            const int t = DS_tag_of_node(permanents[k]);
            DS_free(permanents[k]);
            ASSERT_EQ(DS_node_of_tag(t), nullptr);
            permanents.erase(permanents.begin() + static_cast<long>(k));
        } else if (action == 6) {
            node* t = DS_alloc_node(type, n, DS_temporary, nullptr);
            ASSERT_NE(t, nullptr);
            if (!permanents.empty() && random() % 2 == 0) {
                node* owner = permanents[random() % permanents.size()];
                const int eph = 3 + static_cast<int>(random() % 100);
                if (DS_find_ephemeral(owner, eph) == nullptr) DS_attach_ephemeral(owner, t, eph);
            }
        } else if (action == 7) {
            ASSERT_NE(DS_alloc(static_cast<int>(random() % 3000), 2, nullptr), nullptr);
        } else if (action == 8 && marks.size() < 8) {
            marks.push_back(DS_temp_mark());
        } else if (action == 9 && !marks.empty()) {
            const std::size_t k = random() % marks.size();
            DS_temp_clear(marks[k]);
            marks.resize(k);
        }
        if (step % 500 == 0) {
            ASSERT_TRUE(DS_check(2)) << "at step " << step;
        }
    }
    ASSERT_TRUE(DS_check(2));
    DS_temp_clear(nullptr);
    for (node* p : permanents) DS_free(p);
    EXPECT_TRUE(DS_check(2));
    EXPECT_TRUE(DS__tm_chain_empty(0));
    DS__SA_release_domain(DS_domain_workspace);
    // A freed new node waits on the new chain, dead, until the sweep policy
    // calls for a sweep, which the last frees need not do.
    DS__pm_sweep(DS_new_chain);
    EXPECT_LE(DS__HA_active_hunks(), active_at_start + 1)
        << "node hunks emptied by the frees went back (a tag-table leaf may remain)";
    // TearDown stops the store and checks that every hunk went back.
}

}  // namespace
