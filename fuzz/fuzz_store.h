// Bookkeeping the receive fuzz targets share: the blocks a run leaves in the
// node store and the frustrum, and the freeing of every part of the
// partitions with all they reach.
#pragma once

#include "bench/bench_node_store.h"
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/mod_services.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "kernel/transfer/ds.h"
#include "frustrum/fru.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace fuzz_store {

// Ends the run on a breach of the target's invariants, which libFuzzer
// reports as a finding.
[[noreturn]] inline void fail(const char* target, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

inline int quiet_reports(int, int, const char*, const char*, const char*, const char*, UTL_args) { return 1; }

// A node store started once, in a scratch directory of the target's own
// (/tmp/<target>_XXXXXX), with the schema module and reports kept quiet.
inline void start_store(const char* target)
{
    std::string pattern = std::string("/tmp/") + target + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) fail(target, "no scratch directory");
    // Named relative to the scratch directory, so that its random name
    // reaches no file name the kernel handles and every run does the same.
    mkdir("schema", 0700);
    setenv("G_SCHEMA", "schema", 1);
    if (bench_start_node_store() != 0) fail(target, "frustrum did not start");
    ERR_set_report_filter(&quiet_reports);
    DS__sch_init(1);
}

// The store, then a modelling session on it: the resolution settings, one
// current model partition, the system attribute definitions and a bulletin
// board.
inline void start_model_session(const char* target)
{
    start_store(target);
    RES_init(1);
    PARTITION_s* partition = MOD_make_partition(false);
    if (partition == nullptr) fail(target, "no partition");
    MOD_set_current_partition(partition);
    ASS_create_system_attdefs();
    MOD_bb_reset();
}

// The frustrum's text header each input is written behind.
inline constexpr char frustrum_header[] =
    "**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz**************************\n"
    "**GRAVOLITH !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~0123456789**************************\n"
    "**PART1;\nFORMAT=text;\n**PART2;\nSCH=SCH_1001123_10004;\nUSFLD_SIZE=0;\n**PART3;\n"
    "**END_OF_HEADER*****************************************************************\n";

// Writes an input after its first byte (which chose text or binary) behind
// the header, to the file of its format; that file's name, or null when it
// cannot be written.
inline const char* write_input(const std::uint8_t* data, std::size_t size, bool text)
{
    const char* name = text ? "input.xmt_txt" : "input.xmt_bin";
    FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return nullptr;
    std::fwrite(frustrum_header, 1, sizeof frustrum_header - 1, file);
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    return name;
}

// The node store's blocks, and the frustrum's blocks out less the hunks the
// store holds (it keeps emptied hunks for its next nodes).
struct store_counts {
    int permanent, temporary;
    long long frustrum;
};

inline store_counts counts()
{
    DS_statistics_t s{};
    DS_statistics(&s);
    long long blocks = 0;
    int status = 0;
    FRU_blocks_out(&blocks, &status);
    return {s.permanent_blocks, s.temporary_blocks, blocks - DS__HA_free_hunks() - DS__HA_active_hunks()};
}

// The nodes a walk from the parts reaches, short of the partitions' own
// nodes and the session's attribute definitions, in the order the walk
// first met them (so that a run does the same work whatever addresses the
// nodes have).
struct reached_nodes {
    std::unordered_set<node*> met;
    std::vector<node*> in_order;
};

inline int collect_part(node* part, void* data)
{
    static_cast<std::vector<node*>*>(data)->push_back(part);
    return 0;
}

inline int collect_reached(node* n, node*, void* data)
{
    switch (DS_node_type(n)) {
    case WORLD_nt:
    case PARTITION_nt:
    case UNIVERSE_nt:
    case ATTRIB_DEF_nt:
    case ATT_DEF_ID_nt: return DS_traverse_skip;
    default: {
        auto* reached = static_cast<reached_nodes*>(data);
        if (reached->met.insert(n).second) reached->in_order.push_back(n);
        return DS_traverse_follow;
    }
    }
}

// Frees every part of the partitions with every node it reaches, and
// empties the worlds' part chains.
inline void delete_world_parts()
{
    std::vector<node*> parts;
    MOD_apply_to_world_parts(collect_part, &parts);
    reached_nodes reached;
    for (node* p : parts)
        DS_traverse(p, collect_reached, [](node*, node*, void*) { return 0; }, false, &reached, nullptr,
                    DS_traverse_new_bit);
    for (PARTITION_s* p = DS_universe()->first_partition; p != nullptr; p = p->next)
        if (p->model_data != nullptr && DS_node_type(p->model_data) == WORLD_nt) {
            auto* world = reinterpret_cast<WORLD_s*>(p->model_data);
            world->body = nullptr;
            world->assembly = nullptr;
        }
    for (node* n : reached.in_order) DS_free(n);
}

}  // namespace fuzz_store
