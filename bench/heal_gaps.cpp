// The received-part check of a plate of round through holes (2 mm pitch)
// each of whose top circles lies 0.5 um above the top face, one healable gap
// a hole, against its sound twin: 100, 1,000 and 10,000 holes. Each
// iteration receives the file in a session of its own and checks (and
// heals) the part; the counters give the thread time of that check and of
// a second check of the healed part.
//
// Target (release build): the plate of 10,000 gaps within 3 times its sound
// twin, the gaps healed together rather than with a whole check each.

#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "kernel/base/err.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"

#include "tests/kernel/facet/scaling_bodies_fixture.cpp"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The plate of `rows` x `columns` holes, its top circles lifted by `lift`
// (0: the sound twin), written once per program run; "" when it could not
// be.
const std::string& plate_file(int rows, int columns, double lift)
{
    static std::map<std::tuple<int, int, double>, std::string> written;
    const auto key = std::make_tuple(rows, columns, lift);
    if (const auto found = written.find(key); found != written.end()) return found->second;
    static const std::filesystem::path folder = bench_scratch_folder("heal_gaps_bench");
    const std::string name =
        "plate" + std::to_string(rows * columns) + (lift > 0.0 ? "_lifted" : "_sound");
    return written[key] = bench_write_afresh(folder, name, [&](const std::string& stem) {
        node* body = build_plate_with_holes(rows, columns);
        for (EDGE_s* e = reinterpret_cast<BODY_s*>(body)->edge; e != nullptr; e = e->next)
            if (e->curve != nullptr && DS_node_type(e->curve) == CIRCLE_nt) {
                auto* circle = reinterpret_cast<CIRCLE_s*>(e->curve);
                if (circle->centre.z > 0.001) circle->centre.z += lift;
            }
        return write_part_file(body, stem);
    });
}

void run(benchmark::State& state, int rows, int columns, double lift)
{
    const std::string& file = plate_file(rows, columns, lift);
    if (file.empty()) {
        state.SkipWithError("the plate could not be written");
        return;
    }
    double checks = 0.0, rechecks = 0.0;
    std::size_t heals = 0;
    for (auto _ : state) {
        const int part = bench_session_with_part(state, file, "the plate");
        if (part == 0) return;
        std::vector<std::string> healed;
        const double begin = bench_thread_seconds();
        const bool sound = GMU_check_received_part(part, nullptr, &healed);
        const double healed_at = bench_thread_seconds();
        checks += healed_at - begin;
        // The healed part checked again: what its tolerant edges cost the
        // check alone.
        GMU_check_received_part(part, nullptr);
        rechecks += bench_thread_seconds() - healed_at;
        GM_session_stop();
        heals = healed.size();
        if (!sound) {
            state.SkipWithError("the check refused the plate");
            return;
        }
    }
    state.counters["check_ms"] = 1e3 * checks / static_cast<double>(state.iterations());
    state.counters["recheck_ms"] = 1e3 * rechecks / static_cast<double>(state.iterations());
    state.counters["heals"] = static_cast<double>(heals);
}

void register_plate(const char* label, int rows, int columns, double lift)
{
    benchmark::RegisterBenchmark(label, [=](benchmark::State& state) { run(state, rows, columns, lift); })
        ->Unit(benchmark::kMillisecond);
}

const int registered = [] {
    register_plate("plate_of_100_gaps", 10, 10, 5e-7);
    register_plate("plate_of_100_holes_sound", 10, 10, 0.0);
    register_plate("plate_of_1000_gaps", 25, 40, 5e-7);
    register_plate("plate_of_1000_holes_sound", 25, 40, 0.0);
    register_plate("plate_of_10000_gaps", 100, 100, 5e-7);
    register_plate("plate_of_10000_holes_sound", 100, 100, 0.0);
    return 0;
}();

}  // namespace
