// The host's side of an import of many parts: the scene builder filled the
// way the translator fills it, and `host::write_scene` writing the scene to
// each output format. The scene is N blocks of 10 mm, one part each, six
// faces of two triangles, every face its own colour (the receive benchmark's
// file of coloured cubes, as the translator hands it over). Items are parts.
//
// Large parts: a smooth sphere of radius 30 mm, one face of N triangles
// (`BM_write_sphere_*`, N 30,000 and 1,000,000: the sizes of the sphere at
// 0.01 mm and of the plate of 10,000 holes), corners shared by their
// neighbours with one normal, as the faceter hands them over.
//
// Targets (release build): every format's write within 1.5 times the .glb's
// of the same scene; the .glb write of a large part (the sphere of a million
// triangles) at most the STL's of the same run; the whole write a small
// share of an import of the same file.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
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

// A sphere of radius 30 mm in `rings` rings of `2 * rings` quads, each two
// triangles (about 4 * rings * rings triangles), one face of one part; each
// corner's normal is its position's direction.
host::Scene scene_of_sphere(int rings)
{
    host::Scene scene;
    scene.name = "sphere.x_t";
    host::Face face{{}, host::Colour{0.5f, 0.8f, 0.6f}};
    const int segments = 2 * rings;
    face.triangles.reserve(static_cast<std::size_t>(2 * rings * segments));
    auto corner = [&](int ring, int segment, float* position, float* normal) {
        const double polar = 3.141592653589793 * ring / rings, azimuth = 6.283185307179586 * (segment % segments) / segments;
        const double direction[3] = {std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar)};
        for (int k = 0; k < 3; ++k) {
            normal[k] = static_cast<float>(direction[k]);
            position[k] = static_cast<float>(30 * direction[k]);
        }
    };
    for (int ring = 0; ring < rings; ++ring)
        for (int segment = 0; segment < segments; ++segment) {
            const int quad[4][2] = {{ring, segment}, {ring + 1, segment}, {ring + 1, segment + 1}, {ring, segment + 1}};
            for (const std::array<int, 3> triangle : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
                host::Triangle t;
                for (std::size_t k = 0; k < 3; ++k) {
                    const int* at = quad[triangle[k]];
                    corner(at[0], at[1], &t.positions[3 * k], &t.normals[3 * k]);
                }
                face.triangles.push_back(t);
            }
        }
    scene.parts.push_back(host::Part{"Part-1", {host::Mesh{"Part-1", {std::move(face)}}}, std::nullopt, ""});
    return scene;
}

// The program's scratch folder, removed at exit. The path is never
// destroyed: the removal registered while it is made runs after the
// destructors of statics made before it returns.
const std::filesystem::path& scratch_folder()
{
    static const std::filesystem::path* const folder = [] {
        auto* f = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("host_export_bench." + std::to_string(::getpid())));
        std::filesystem::create_directories(*f);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_folder(), ignored);
        });
        return f;
    }();
    return *folder;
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

void write_scene_in(benchmark::State& state, const host::Scene& scene, const std::string& stem, const char* extension,
                    int items)
{
    const std::string path = (scratch_folder() / (stem + extension)).string();
    const auto format = host::output_format_for(path);
    for (auto _ : state) {
        const std::string reason = host::write_scene(scene, *format, path);
        if (!reason.empty()) {
            state.SkipWithError(reason.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void write_blocks(benchmark::State& state, const char* extension)
{
    const int blocks = static_cast<int>(state.range(0));
    write_scene_in(state, scene_of_blocks(blocks), "blocks", extension, blocks);
}

// Items are triangles.
void write_sphere(benchmark::State& state, const char* extension)
{
    static std::map<std::int64_t, host::Scene> spheres; // made once per size
    const std::int64_t triangles = state.range(0);
    auto found = spheres.find(triangles);
    if (found == spheres.end())
        found = spheres.emplace(triangles, scene_of_sphere(static_cast<int>(std::sqrt(triangles / 4.0)))).first;
    std::size_t made = 0;
    for (const host::Face& face : found->second.parts[0].meshes[0].faces)
        made += face.triangles.size();
    write_scene_in(state, found->second, "sphere", extension, static_cast<int>(made));
}

void BM_write_glb(benchmark::State& state) { write_blocks(state, ".glb"); }
void BM_write_gltf(benchmark::State& state) { write_blocks(state, ".gltf"); }
void BM_write_obj(benchmark::State& state) { write_blocks(state, ".obj"); }
void BM_write_stl(benchmark::State& state) { write_blocks(state, ".stl"); }
void BM_write_ply(benchmark::State& state) { write_blocks(state, ".ply"); }
void BM_write_3mf(benchmark::State& state) { write_blocks(state, ".3mf"); }
void BM_write_sphere_glb(benchmark::State& state) { write_sphere(state, ".glb"); }
void BM_write_sphere_obj(benchmark::State& state) { write_sphere(state, ".obj"); }
void BM_write_sphere_stl(benchmark::State& state) { write_sphere(state, ".stl"); }
void BM_write_sphere_ply(benchmark::State& state) { write_sphere(state, ".ply"); }
void BM_write_sphere_3mf(benchmark::State& state) { write_sphere(state, ".3mf"); }

} // namespace

BENCHMARK(BM_build_scene)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_glb)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_gltf)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_obj)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_stl)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_ply)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_3mf)->Arg(1000)->Unit(benchmark::kMillisecond);
#define LARGE_PARTS ->Arg(30000)->Arg(1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_write_sphere_glb) LARGE_PARTS;
BENCHMARK(BM_write_sphere_obj) LARGE_PARTS;
BENCHMARK(BM_write_sphere_stl) LARGE_PARTS;
BENCHMARK(BM_write_sphere_ply) LARGE_PARTS;
BENCHMARK(BM_write_sphere_3mf) LARGE_PARTS;
