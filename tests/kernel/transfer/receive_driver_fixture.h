// A started node store in a scratch directory with what the part receive
// driver needs around it: the schema module, the resolution settings, one
// current model partition, the system attribute definitions and a fresh
// bulletin board. Helpers count the live nodes and compare received graphs.
#pragma once

#include "writer_fixture.h"

#include "kernel/data/mod_services.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "kernel/transfer/mod.h"
#include "tests/kernel/model_partition_start.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace receive_test {

class ReceiveDriver : public transfer_test::StartedStore {
protected:
    void SetUp() override
    {
        StartedStore::SetUp();
        RES_init(2);
        ASSERT_EQ(RES_init(1), 1);
        ASSERT_NO_FATAL_FAILURE(model_test::start_model_partition(partition, world));
    }

    void TearDown() override
    {
        RES_init(2);
        StartedStore::TearDown();
    }

    // The number of permanent nodes in the store.
    static int permanent_nodes()
    {
        DS_statistics_t s{};
        DS_statistics(&s);
        return s.permanent_blocks;
    }

    // Receives `key` and answers the status, with the parts in `parts`.
    int receive(const std::string& key, int format, std::vector<node*>* parts = nullptr)
    {
        int n = 0;
        node** array = nullptr;
        const int status = MOD_receive_part(&n, &array, key.c_str(), format, false);
        if (parts != nullptr) parts->assign(array, array + n);
        if (array != nullptr) DS_free(array);
        return status;
    }

    PARTITION_s* partition = nullptr;
    WORLD_s* world = nullptr;
};

// Two graphs from their roots have the same node types, variable lengths and
// transmitted values, and their pointers pair up one to one; doubles agree
// within `relative`. Nodes of types that are not transmitted are skipped, and
// so are the part's links to the partition's WORLD.
class graph_comparison {
public:
    explicit graph_comparison(double relative) : relative_(relative) {}

    void compare(node* a, node* b)
    {
        pending_.push_back({a, b});
        pairs_[a] = b;
        while (!pending_.empty()) {
            auto [x, y] = pending_.back();
            pending_.pop_back();
            compare_node(x, y);
        }
    }
    std::size_t nodes() const { return pairs_.size(); }

private:
    void pair(node* a, node* b, const std::string& where)
    {
        // The writer follows no part from a part, nor a part's partition.
        const bool part = a != nullptr && (DS_node_type(a) == BODY_nt || DS_node_type(a) == ASSEMBLY_nt);
        if (a == nullptr || DS_node_type(a) == WORLD_nt || (part && !pairs_.empty()) ||
            !DS_type_descriptor_of(DS_node_type(a))->transmittable) {
            return;
        }
        if (b == nullptr) {
            ADD_FAILURE() << where << ": null in the second graph";
            return;
        }
        auto found = pairs_.find(a);
        if (found != pairs_.end()) {
            EXPECT_EQ(found->second, b) << where << ": pointers do not pair up";
            return;
        }
        pairs_[a] = b;
        pending_.push_back({a, b});
    }

    void compare_node(node* a, node* b)
    {
        const int type = DS_node_type(a);
        const DS_type_descriptor* d = DS_type_descriptor_of(type);
        ASSERT_EQ(DS_node_type(b), type) << d->name;
        ASSERT_EQ(DS_variable_length(b), DS_variable_length(a)) << d->name;
        const char* pa = reinterpret_cast<const char*>(a);
        const char* pb = reinterpret_cast<const char*>(b);
        for (int f = 0; f < d->n_fields; ++f) {
            const DS_field_descriptor& field = d->fields[f];
            if (!field.transmitted) continue;
            const int count = field.n_elements == 0 ? 1 : field.n_elements == 1 ? DS_variable_length(a) : field.n_elements;
            const int element = field.n_elements > 1 ? field.size / field.n_elements : field.size;
            const std::string where = std::string(d->name) + "." + field.name;
            for (int k = 0; k < count; ++k) {
                const char* ea = pa + field.offset + static_cast<long>(k) * element;
                const char* eb = pb + field.offset + static_cast<long>(k) * element;
                const char letter = field.type[0];
                if (letter == 'p') {
                    node* x = nullptr;
                    node* y = nullptr;
                    std::memcpy(&x, ea, sizeof x);
                    std::memcpy(&y, eb, sizeof y);
                    pair(x, y, where);
                } else if (letter == 't') {
                    continue;  // tags are renumbered by a receive
                } else if (letter == 'f' || letter == 'v' || letter == 'i' || letter == 'b' || letter == 'h') {
                    for (int j = 0; j < element / 8; ++j) {
                        double x, y;
                        std::memcpy(&x, ea + 8 * j, 8);
                        std::memcpy(&y, eb + 8 * j, 8);
                        if (relative_ == 0) {
                            EXPECT_EQ(std::memcmp(&x, &y, 8), 0) << where << " " << x << " " << y;
                        } else {
                            EXPECT_LE(std::fabs(x - y), relative_ * std::fabs(x)) << where << " " << x << " " << y;
                        }
                    }
                } else {
                    EXPECT_EQ(std::memcmp(ea, eb, static_cast<std::size_t>(element)), 0) << where;
                }
            }
        }
    }

    double relative_;
    std::map<node*, node*> pairs_;
    std::vector<std::pair<node*, node*>> pending_;
};

}  // namespace receive_test
