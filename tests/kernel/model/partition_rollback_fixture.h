// Partition rollback on a model: the node store logs into the partition
// chains, one model partition (current) holds the topology, and the delta
// callbacks keep every delta in memory, with switches that make the n-th
// read or write fail. After every case `expect_clean` runs the rollback
// check and the full store check and holds the store to one delta per
// non-root pmark.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "kernel/data/mod_services.h"
#include "kernel/model/ds.h"
#include "kernel/model/gmf.h"
#include "tests/kernel/model/topology_fixture.h"

namespace rollback_test {

struct delta_store {
    std::map<int, std::vector<char>> deltas;
    std::map<int, std::size_t> read_at;
    int next_key = 100;
    int reads = 0;
    int writes = 0;
    int fail_read = 0;   // the read call that fails (0: none)
    int fail_write = 0;  // the write call that fails (0: none)
};

inline delta_store& store()
{
    static delta_store s;
    return s;
}

inline int open_for_write(int, int* key)
{
    *key = store().next_key++;
    store().deltas[*key].clear();
    return 0;
}
inline int open_for_read(int key)
{
    if (store().deltas.count(key) == 0) return 7;
    store().read_at[key] = 0;
    return 0;
}
inline int close(int) { return 0; }
inline int write(int key, int n, const char* bytes)
{
    if (++store().writes == store().fail_write) return 9;
    std::vector<char>& d = store().deltas[key];
    d.insert(d.end(), bytes, bytes + n);
    return 0;
}
inline int read(int key, int n, char* buffer)
{
    if (++store().reads == store().fail_read) return 9;
    auto found = store().deltas.find(key);
    if (found == store().deltas.end()) return 7;
    std::size_t& at = store().read_at[key];
    if (at + static_cast<std::size_t>(n) > found->second.size()) return 8;
    std::memcpy(buffer, found->second.data() + at, static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(n);
    return 0;
}
inline int remove(int key)
{
    store().deltas.erase(key);
    return 0;
}

}  // namespace rollback_test

class PartitionRollback : public Topology {
public:
    bool partition_rollback() const override { return true; }

    void SetUp() override
    {
        rollback_test::store() = rollback_test::delta_store{};
        GMF_register_delta_callbacks(rollback_test::open_for_write, rollback_test::open_for_read,
                                     rollback_test::close, rollback_test::write, rollback_test::read,
                                     rollback_test::remove);
        Topology::SetUp();
        MOD_set_current_partition(partition);
    }
    void TearDown() override
    {
        GMF_register_delta_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        Topology::TearDown();
    }

    static rollback_test::delta_store& deltas() { return rollback_test::store(); }
    static std::vector<char>& delta_of(const PMARK_s* pmark) { return deltas().deltas[pmark->delta_key]; }

    // Makes `pmark`'s delta one untyped pair naming the node of tag `named`
    // (a node the delta removes when applied), and nothing else.
    static void write_one_pair_delta(PMARK_s* pmark, tag named)
    {
        std::vector<char>& delta = delta_of(pmark);
        delta.assign(6, 0);
        const std::int16_t untyped = NULLP_nt;
        std::memcpy(delta.data(), &named, 4);
        std::memcpy(delta.data() + 4, &untyped, 2);
        pmark->n_new_nodes = 1;
        pmark->n_del_nodes = 0;
        pmark->n_copy_mod_nodes = 0;
    }

    // Every pmark of every partition, by listing.
    static std::vector<PMARK_s*> pmarks_of(PARTITION_s* p)
    {
        PMARK_s** array = nullptr;
        const int n = DS_pmarks_of_partition(&array, p);
        std::vector<PMARK_s*> out(array, array + n);
        DS_free(array);
        return out;
    }

    static void expect_clean(const char* after)
    {
        EXPECT_TRUE(DS__roll_check()) << "rollback check after " << after;
        EXPECT_TRUE(DS_check(2)) << "store check after " << after;
        std::set<int> keys;
        for (PARTITION_s* p = DS_universe()->first_partition; p != nullptr; p = p->next)
            for (PMARK_s* m : pmarks_of(p))
                if (m->preceding != nullptr) {
                    EXPECT_NE(m->delta_key, 0) << after;
                    keys.insert(m->delta_key);
                }
        std::set<int> stored;
        for (const auto& [key, bytes] : deltas().deltas) stored.insert(key);
        EXPECT_EQ(stored, keys) << "the store holds one delta per non-root pmark after " << after;
    }

    // Every live node of the partition: its type and its body with each
    // pointer replaced by the tag it names. Pmarks are bookkeeping.
    using state = std::map<tag, std::pair<int, std::vector<char>>>;
    state state_of(PARTITION_s* p) const
    {
        state s;
        for (char* c = DS__SA_next_chunk(nullptr, DS_domain_node, 0, 0); c != nullptr;
             c = DS__SA_next_chunk(c, DS_domain_node, 0, 0)) {
            auto* h = reinterpret_cast<DS_node_header*>(c);
            if (DS_header_kind(*h) > DS_kind_mod || DS__partition_of_header(h) != p) continue;
            const int type = DS__header_type(*h);
            if (type == PMARK_nt) continue;
            std::vector<char> body(static_cast<std::size_t>(DS__body_bytes(h)));
            DS__swizzle_to_tags(type, DS__node_of_header(h), DS__body_bytes(h), body.data());
            s[h->node_tag] = {type, body};
        }
        return s;
    }

    // The entity tags that going from `from` to `to` creates, changes and
    // removes.
    struct tag_sets {
        std::set<int> created, changed, removed;
    };
    static tag_sets difference(const state& from, const state& to)
    {
        tag_sets d;
        for (const auto& [t, node] : to) {
            if (!DS_is_interface_type(node.first)) continue;
            auto was = from.find(t);
            if (was == from.end()) d.created.insert(t);
            else if (was->second != node) d.changed.insert(t);
        }
        for (const auto& [t, node] : from)
            if (DS_is_interface_type(node.first) && to.count(t) == 0) d.removed.insert(t);
        return d;
    }

    // Rolls to a pmark and answers the result with the three tag sets.
    static int roll(PMARK_s* target, tag_sets* sets = nullptr)
    {
        int nc = -1, nch = -1, nr = -1;
        int *c = nullptr, *ch = nullptr, *r = nullptr;
        const int result = DS_roll_to_pmark(target, &nc, &c, &nch, &ch, &nr, &r);
        if (result != 0) {
            EXPECT_EQ(nc, -1) << "a failed roll leaves the outputs untouched";
            return result;
        }
        tag_sets s;
        auto fill = [](std::set<int>& out, const int* a, int n, const char* what) {
            for (int k = 0; k < n; ++k) EXPECT_TRUE(out.insert(a[k]).second) << what << " tag " << a[k] << " listed twice";
        };
        fill(s.created, c, nc, "created");
        fill(s.changed, ch, nch, "changed");
        fill(s.removed, r, nr, "removed");
        for (int* a : {c, ch, r})
            if (a != nullptr) DS_free(a);
        if (sets != nullptr) *sets = s;
        return result;
    }

    static void change(node* n) { DS_log_if_old(n); }
    template <class T>
    static node* N(T* p) { return reinterpret_cast<node*>(p); }

    // A POINT of the partition that nothing references: adopted by hand, as
    // a referenced node is at the next pmark.
    node* loose_point(double x)
    {
        auto* pt = reinterpret_cast<POINT_s*>(permanent(POINT_nt));
        pt->pvec = vector{x, 0, 0};
        DS_node_header* h = DS__header_of(pt);
        DS__unlink_universe_new(h);
        DS__set_partition_of_header(h, partition);
        h->chain = DS__header_of(partition->new_)->chain;
        DS__header_of(partition->new_)->chain = h;
        ++partition->n_live_in_new;
        partition->at_pmark = false;
        return N(pt);
    }

    node* attached_point(double x)
    {
        auto* pt = reinterpret_cast<POINT_s*>(permanent(POINT_nt));
        pt->pvec = vector{x, 0, 0};
        EXPECT_EQ(MOD_attach_to_partition(reinterpret_cast<node*>(pt), partition), 1);
        return reinterpret_cast<node*>(pt);
    }
};
