// The host's side of an import of many parts: the scene builder filled the
// way the translator fills it, and `host::write_scene` writing the scene to
// each output format. The scene is N blocks of 10 mm, one part each, six
// faces of two triangles, every face its own colour (the receive benchmark's
// file of coloured cubes, as the translator hands it over). Items are parts.
//
// Targets (release build): a .glb within 1.5 times an .obj of the same
// scene; the whole write a small share of an import of the same file.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "host/scene_builder.h"
#include "host/scene_export.h"

namespace {

// One face of a block: the two triangles of the square whose corners are
// `corners` (indices into the block's eight), with the face's normal.
struct BlockFace {
    std::array<int, 4> corners;
    std::array<float, 3> normal;
};

constexpr BlockFace BLOCK_FACES[] = {
    {{0, 2, 3, 1}, {0, 0, -1}}, {{4, 5, 7, 6}, {0, 0, 1}},  {{0, 1, 5, 4}, {0, -1, 0}},
    {{2, 6, 7, 3}, {0, 1, 0}},  {{0, 4, 6, 2}, {-1, 0, 0}}, {{1, 3, 7, 5}, {1, 0, 0}},
};

// Fills `builder` as the translator does with `blocks` parts, and attaches
// them under its root.
void build_blocks(host::SceneBuilder& builder, int blocks)
{
    int scene = 0, root = 0, result = 0;
    builder.NewScene(&scene, &result);
    builder.NewRoot(&root, &result);
    builder.AttachChild(root, scene, &result);
    for (int b = 0; b < blocks; ++b) {
        int group = 0, mesh = 0;
        builder.NewGroup(&group, &result);
        builder.NewMesh(&mesh, &result);
        builder.AddMeshToGroup(group, mesh, &result);
        builder.AttachChild(group, root, &result);
        const float x = 20.0f * static_cast<float>(b % 100), y = 20.0f * static_cast<float>(b / 100 % 100),
                    z = 20.0f * static_cast<float>(b / 10000);
        std::array<std::array<float, 3>, 8> corner;
        for (int c = 0; c < 8; ++c)
            corner[static_cast<std::size_t>(c)] = {x + 10.0f * static_cast<float>(c & 1),
                                                   y + 10.0f * static_cast<float>((c >> 1) & 1),
                                                   z + 10.0f * static_cast<float>((c >> 2) & 1)};
        int face_number = 0;
        for (const BlockFace& face : BLOCK_FACES) {
            builder.BeginFace(mesh, &result);
            for (const std::array<int, 3> triangle : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
                float positions[9], normals[9];
                for (int k = 0; k < 3; ++k)
                    for (int a = 0; a < 3; ++a) {
                        const auto at = static_cast<std::size_t>(face.corners[static_cast<std::size_t>(triangle[static_cast<std::size_t>(k)])]);
                        positions[3 * k + a] = corner[at][static_cast<std::size_t>(a)];
                        normals[3 * k + a] = face.normal[static_cast<std::size_t>(a)];
                    }
                builder.AddTriangle(mesh, positions, normals, &result);
            }
            const float shade = static_cast<float>((b * 6 + face_number++) % 1000) / 1000.0f;
            builder.SetMeshColour(mesh, shade, 1.0f - shade, 0.5f, &result);
            builder.EndFace(mesh, &result);
        }
    }
}

host::Scene scene_of_blocks(int blocks)
{
    auto* builder = new host::SceneBuilder;
    build_blocks(*builder, blocks);
    host::Scene scene = builder->take_scene();
    scene.name = "blocks.x_t";
    builder->Release();
    return scene;
}

std::filesystem::path scratch_folder()
{
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("host_export_bench." + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_folder(), ignored);
        });
        return f;
    }();
    return folder;
}

void BM_build_scene(benchmark::State& state)
{
    const int blocks = static_cast<int>(state.range(0));
    for (auto _ : state) {
        host::Scene scene = scene_of_blocks(blocks);
        benchmark::DoNotOptimize(scene.parts.data());
    }
    state.SetItemsProcessed(state.iterations() * blocks);
}

void write_blocks(benchmark::State& state, const char* extension)
{
    const int blocks = static_cast<int>(state.range(0));
    const host::Scene scene = scene_of_blocks(blocks);
    const std::string path = (scratch_folder() / (std::string("blocks") + extension)).string();
    const auto format = host::output_format_for(path);
    for (auto _ : state) {
        const std::string reason = host::write_scene(scene, *format, path);
        if (!reason.empty()) {
            state.SkipWithError(reason.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * blocks);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void BM_write_glb(benchmark::State& state) { write_blocks(state, ".glb"); }
void BM_write_gltf(benchmark::State& state) { write_blocks(state, ".gltf"); }
void BM_write_obj(benchmark::State& state) { write_blocks(state, ".obj"); }
void BM_write_3mf(benchmark::State& state) { write_blocks(state, ".3mf"); }

} // namespace

BENCHMARK(BM_build_scene)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_glb)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_gltf)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_obj)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_3mf)->Arg(1000)->Unit(benchmark::kMillisecond);
