// Text receive throughput: a file of many faces (unit cubes with coloured
// faces, written once with the part transmit driver) received through the
// part receive driver into a partition. The received parts stay in the
// partition, so each run receives a fixed number of times. Reports the
// bytes of the file received per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_node_store.h"
#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod.h"
#include "translator/fru.h"

// The cube graph the transfer tests build node by node.
#include "tests/kernel/transfer/cube_fixture.cpp"

namespace {

// The parts to write: `n` unit cubes of six faces each (the cube of the
// transfer tests), written as one file of n parts.
std::vector<node*> build_cubes(int n)
{
    std::vector<node*> parts;
    for (int i = 0; i < n; ++i) parts.push_back(build_cube(true).body);
    return parts;
}

class started_session {
public:
    started_session()
    {
        directory_ = std::filesystem::temp_directory_path() / "receive_text_bench";
        std::filesystem::create_directories(directory_);
        std::filesystem::current_path(directory_);
        bench_start_node_store();
        DS__sch_init(1);
        RES_init(1);
        PARTITION_s* partition = MOD_make_partition(false);
        MOD_set_current_partition(partition);
        ASS_create_system_attdefs();
        MOD_bb_reset();
    }

    std::filesystem::path directory_;
};

void BM_ReceiveText(benchmark::State& state)
{
    static started_session session;
    const int n_cubes = static_cast<int>(state.range(0)) / 6;
    const std::string name = "cubes" + std::to_string(n_cubes);
    std::filesystem::remove(name + ".xmt_txt");
    const std::vector<node*> cubes = build_cubes(n_cubes);
    if (DS_transmit_parts(n_cubes, cubes.data(), name.c_str(), DS_xmt_format_text, false, 0, false) != 0) {
        state.SkipWithError("the file of cubes could not be written");
        return;
    }
    const std::string file = name + ".xmt_txt";
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(file));
    for (auto _ : state) {
        int n = 0;
        node** parts = nullptr;
        const int status = MOD_receive_part(&n, &parts, file.c_str(), DS_xmt_format_text, false);
        if (status != 0) {
            state.SkipWithError(("receive status " + std::to_string(status)).c_str());
            break;
        }
        DS_free(parts);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

}  // namespace

// The argument is the number of faces in the file.
BENCHMARK(BM_ReceiveText)->Arg(6000)->Arg(60000)->Iterations(10)->Unit(benchmark::kMillisecond);
