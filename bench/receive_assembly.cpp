// Text receive of one assembly that instances one part many times: files of
// 1,000, 10,000 and 100,000 instances of one coloured unit cube, each
// received through `GM_PART_receive` into a fresh session on every
// iteration; the session start and stop are not timed. Items are
// instances, so the time per item shows whether linking each instance to
// the chain of its part grows with the number already linked.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include <unistd.h>

#include "bench/bench_receive.h"
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod.h"

// The cube graph and the assembly builder of the transfer tests.
#include "tests/kernel/transfer/cube_fixture.cpp"

namespace {

// Writes the file once per program run, in a session of its own, and
// answers its path (empty when it could not be written).
std::string file_of_instances(int n)
{
    static std::map<int, std::string> written;
    const auto known = written.find(n);
    if (known != written.end()) return known->second;
    const auto directory = std::filesystem::temp_directory_path() / "receive_assembly_bench";
    std::filesystem::create_directories(directory);
    const std::string name = (directory / ("instances" + std::to_string(n))).string();
    // Written under a name of this process and then renamed into place, so
    // that another run of this program at the same time never reads a file
    // half written.
    const std::string own_name = name + "." + std::to_string(getpid());
    GM_session_start_options options;
    if (GM_session_start(&options) != 0) return {};
    ERR_set_printing(0);
    assembly_builder make;
    node* cube = build_cube(true).body;
    ASSEMBLY_s* assembly = make.assembly();
    for (int i = 0; i < n; ++i) make.instance(assembly, cube);
    node* part = reinterpret_cast<node*>(assembly);
    const std::string file = transmit_and_publish(1, &part, own_name, name);
    if (file.empty()) return {};
    return written[n] = file;
}

void BM_ReceiveAssemblyOfInstances(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    receive_fresh(state, file_of_instances(n), n);
}

}  // namespace

BENCHMARK(BM_ReceiveAssemblyOfInstances)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
