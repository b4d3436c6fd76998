// The earlier modeller's reader at scale: `REC_part` on earlier files of one
// body of 1,000 and 10,000 faces (one corner each), read and converted;
// and on the hostile files
// the reader refuses (RN 0, a record read twice, a record never read, a face
// listed by two bodies' worth, a node count of 2,000,000,000 in a small
// file). Items are faces, so the time per item shows how the read grows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kernel/base/err.h"
#include "kernel/interface/gm_session.h"
#include "kernel/transfer/rec.h"
#include "tests/kernel/transfer/earlier_writer.h"

namespace {

using earlier_test::earlier_file;

std::string scratch(const std::string& name)
{
    static const std::filesystem::path directory = [] {
        auto d = std::filesystem::temp_directory_path() / "receive_earlier_bench";
        std::filesystem::create_directories(d);
        return d;
    }();
    return (directory / name).string();
}

std::string body_file(int faces)
{
    const std::string name = scratch("body" + std::to_string(faces) + ".dat");
    if (!std::filesystem::exists(name)) {
        earlier_file f(false);
        earlier_test::write_body(f, faces);
        f.save(name);
    }
    return name;
}

std::string hostile_file(int which)
{
    const std::string name = scratch("hostile" + std::to_string(which) + ".dat");
    earlier_file f(false);
    switch (which) {
    case 0: earlier_test::write_body(f, 1000, {{"RN", earlier_file::reals({0.0})}}); break;
    case 1: {
        std::vector<std::pair<int, std::string>> listed;
        for (int i = 0; i < 1000; ++i) listed.push_back({3 + i, "F"});
        listed.push_back({3, "again"});
        earlier_test::write_body(f, 1000, {{"FI", earlier_file::keyed(listed)}});
        break;
    }
    case 2:
        f.schema({{"SH", 2}});
        f.record(1, "SH");
        f.record(1, "SH");
        f.trailer();
        break;
    case 3:
        f.schema({{"SH", 3}});
        f.record(1, "SH");
        f.record(2, "SH");
        f.trailer();
        break;
    default:
        f.header(1);
        f.type_entry("SH", earlier_test::fixed_type("SH").properties);
        f.integer(2000000000);
        f.integer(1);
        for (int i = 0; i < 400; ++i) f.integer(i);
        break;
    }
    f.save(name);
    return name;
}

void read_fresh(benchmark::State& state, const std::string& file, std::int64_t items)
{
    for (auto _ : state) {
        state.PauseTiming();
        GM_session_start_options options;
        if (GM_session_start(&options) != 0) {
            state.SkipWithError("the session did not start");
            break;
        }
        ERR_set_printing(0);
        state.ResumeTiming();
        node* root = nullptr;
        const int result = ERR_protect(
            [&] { return REC_part(&root, nullptr, file.c_str(), static_cast<int>(file.size()), false); },
            [](const ERR_record&) { return -2; });
        state.PauseTiming();
        GM_session_stop();
        state.ResumeTiming();
        if (result == -2) {
            state.SkipWithError("the read raised a kernel failure");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * items);
}

void BM_ReadEarlierBody(benchmark::State& state)
{
    const int faces = static_cast<int>(state.range(0));
    read_fresh(state, body_file(faces), faces);
}

void BM_RefuseHostileEarlierFile(benchmark::State& state)
{
    read_fresh(state, hostile_file(static_cast<int>(state.range(0))), 1);
}

}  // namespace

BENCHMARK(BM_ReadEarlierBody)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// 0 RN 0, 1 a face listed twice, 2 a record read twice, 3 a record never
// read, 4 a node count of 2,000,000,000.
BENCHMARK(BM_RefuseHostileEarlierFile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
