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
// The plate of 10,000 holes (`BM_write_plate`, argument 10,000; 100 for a
// small one): one part of 10,006 faces and about a million triangles, as
// the translator hands it over at the import's default tolerance. Its transmit file is written once per program
// run by the faceter's test fixture, in a child with a session of its own,
// and imported once through the translator into the host's scene builder.
// Each iteration writes it as a .glb and as an STL, in turns (the first of
// the two alternating), each from memory given back to the system before
// it, and reports the median CPU time of each
// (`glb_ms`, `stl_ms`) and their ratio (`glb_over_stl`).
//
// The same plate fed to a fresh scene builder (`BM_feed_plate`), and
// converted as the program converts it (`BM_plate_conversion`):
// the import into the host's scene builder, the closed-mesh check, the
// counts of the verbose report and the write of every format, in one run.
//
// Targets (release build): every format's write within 1.5 times the .glb's
// of the same scene, the 3MF's (which deflates its model) within 2 times;
// the .glb write of a large part (the sphere of a million triangles, the
// plate of 10,000 holes) at most the STL's of the same run; the whole write
// a small share of an import of the same file; the closed-mesh check at
// most 5 % of the plate's import.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/bench_files.h"
#include "host/scene_builder.h"
#include "host/scene_export.h"
#include "host/gltf_write.h"
#include "host/scene_check.h"
#include "platform/com.h"
#include "platform/scene_builder.h"
#include "translator/gravolith_translator.h"

#include "tests/kernel/facet/scaling_bodies_fixture.cpp"

#include <algorithm>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <sys/wait.h>
#include <vector>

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

// The plate of `holes` holes (100 or 10,000) as the translator hands it to
// the host, made once per size; null when it could not be written or
// imported.
// The import's thread time, in seconds, is left in `plate_import_seconds`.
std::map<int, double> plate_import_seconds;

const host::Scene* plate_scene(int holes)
{
    static std::map<int, std::unique_ptr<const host::Scene>> plates;
    if (const auto made = plates.find(holes); made != plates.end())
        return made->second.get();
    return (plates[holes] = [holes]() -> std::unique_ptr<const host::Scene> {
        const std::filesystem::path folder = scratch_folder();
        const std::string name = "plate" + std::to_string(holes);
        const pid_t child = fork();
        if (child == 0) {
            // The writer's schema goes to its own folder, not to where an
            // import made before told the kernel to look.
            ::unsetenv("G_SCHEMA");
            const int rows = holes <= 100 ? 10 : 100;
            const std::string file = bench_write_afresh(folder, name, [&](const std::string& stem) {
                return write_part_file(build_plate_with_holes(rows, holes / rows), stem);
            });
            _exit(file.empty() ? 1 : 0);
        }
        int status = 0;
        if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return nullptr;
        // The translator finds the host's builder class where the host puts it.
        auto* factory = new host::SceneBuilderFactory;
        DWORD cookie = 0;
        if (CoRegisterClassObject(CLSID_HostSceneBuilder, factory, &cookie) != S_OK) {
            factory->Release();
            return nullptr;
        }
        auto* translator = new translator::GravolithTranslator();
        translator->AddRef();
        int err = 0, root = 0;
        translator->SetQuietMode(1, &err);
        const BstrHolder file(bstr_from_utf8((folder / (name + ".xmt_txt")).string()));
        const double start = bench_thread_seconds();
        const HRESULT imported = translator->Import(file.get(), &root, &err);
        plate_import_seconds[holes] = bench_thread_seconds() - start;
        translator->Release();
        CoRevokeClassObject(cookie);
        std::optional<host::Scene> scene = factory->take_newest_scene();
        factory->Release();
        if (imported != S_OK || !scene)
            return nullptr;
        return std::make_unique<const host::Scene>(std::move(*scene));
    }()).get();
}

// Items are triangles.
void BM_write_plate(benchmark::State& state)
{
    const host::Scene* plate = plate_scene(static_cast<int>(state.range(0)));
    if (plate == nullptr) {
        state.SkipWithError("the plate could not be written or imported");
        return;
    }
    std::size_t triangles = 0;
    for (const host::Part& part : plate->parts)
        for (const host::Mesh& mesh : part.meshes)
            for (const host::Face& face : mesh.faces)
                triangles += face.triangles.size();
    const std::string glb = (scratch_folder() / "plate.glb").string(), stl = (scratch_folder() / "plate.stl").string();
    std::vector<double> glb_ms, stl_ms;
    bool glb_first = true;
    for (auto _ : state) {
        double ms[2] = {};
        for (int turn = 0; turn < 2; ++turn) {
            const bool writing_glb = (turn == 0) == glb_first;
            const std::string& path = writing_glb ? glb : stl;
            // Each write starts from the same memory: what the write before it
            // freed goes back to the system, so that neither format finds the
            // other's pages ready for its own buffers.
            ::malloc_trim(0);
            const double start = bench_thread_seconds();
            const std::string reason = host::write_scene(*plate, *host::output_format_for(path), path);
            ms[writing_glb ? 0 : 1] = 1000 * (bench_thread_seconds() - start);
            if (!reason.empty()) {
                state.SkipWithError(reason.c_str());
                return;
            }
        }
        glb_first = !glb_first;
        glb_ms.push_back(ms[0]);
        stl_ms.push_back(ms[1]);
        state.SetIterationTime((ms[0] + ms[1]) / 1000);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(triangles));
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["glb_ms"] = bench_median(glb_ms);
    state.counters["stl_ms"] = bench_median(stl_ms);
    state.counters["glb_over_stl"] = bench_median(glb_ms) / bench_median(stl_ms);
    state.counters["glb_bytes"] = static_cast<double>(std::filesystem::file_size(glb));
}

// The plate fed to a fresh scene builder as the translator feeds it
// (`BM_feed_plate`), part by part and face by face through the builder's
// slots: what the builder's keeping of the triangles costs the plate's
// import. Each iteration's builder is freed, and its memory given back to
// the system, untimed, so that every feed faults its pages in as the
// import's does. Items are triangles; `room_mib` is the room the faces'
// triangles took, `faces` the faces fed.
void BM_feed_plate(benchmark::State& state)
{
    const host::Scene* plate = plate_scene(static_cast<int>(state.range(0)));
    if (plate == nullptr) {
        state.SkipWithError("the plate could not be written or imported");
        return;
    }
    std::size_t triangles = 0, faces = 0, room = 0;
    for (auto _ : state) {
        auto* builder = new host::SceneBuilder;
        int scene = 0, root = 0, result = 0;
        builder->NewScene(&scene, &result);
        builder->NewRoot(&root, &result);
        builder->AttachChild(root, scene, &result);
        for (const host::Part& part : plate->parts) {
            int group = 0;
            builder->NewGroup(&group, &result);
            builder->AttachChild(group, root, &result);
            for (const host::Mesh& mesh : part.meshes) {
                int handle = 0;
                builder->NewMesh(&handle, &result);
                builder->AddMeshToGroup(group, handle, &result);
                for (const host::Face& face : mesh.faces) {
                    builder->BeginFace(handle, &result);
                    for (const host::Triangle& triangle : face.triangles)
                        builder->AddTriangle(handle, triangle.positions.data(), triangle.normals.data(), &result);
                    if (face.colour)
                        builder->SetMeshColour(handle, face.colour->red, face.colour->green, face.colour->blue, &result);
                    builder->EndFace(handle, &result);
                }
            }
        }
        state.PauseTiming();
        {
            const host::Scene fed = builder->take_scene();
            triangles = faces = room = 0;
            for (const host::Part& part : fed.parts)
                for (const host::Mesh& mesh : part.meshes)
                    for (const host::Face& face : mesh.faces) {
                        ++faces;
                        triangles += face.triangles.size();
                        room += face.triangles.capacity() * sizeof(host::Triangle);
                    }
        }
        builder->Release();
        ::malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(triangles));
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["room_mib"] = static_cast<double>(room) / (1 << 20);
}

// The host's whole conversion of the plate after the import: the import
// itself (once, when the plate is first made: thread time), the closed-mesh
// check run after every import of a solid, the counts of the verbose report
// and the write of every format. Each iteration runs the check, the report
// and the writes once each, the formats in an order turned by one each
// iteration, every write from memory given back to the system before it;
// the counters are medians in milliseconds, the check's share of the import
// (`check_over_import`) and the 3MF write against the .glb's
// (`3mf_over_glb`), and each file's bytes. The check's, the report's and
// each write's time is the time from start to end (the closed-mesh check
// of a large part runs in two halves at once, the 3MF writer deflates on a
// second thread: the calling thread's own time would leave them out);
// `3mf_cpu_ms` and `glb_cpu_ms` are the processor time the process spent
// on the write, over all its threads. The import's is its thread's time.
// The processor time of the whole process, in seconds.
double process_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void BM_plate_conversion(benchmark::State& state)
{
    const int holes = static_cast<int>(state.range(0));
    const host::Scene* plate = plate_scene(holes);
    if (plate == nullptr) {
        state.SkipWithError("the plate could not be written or imported");
        return;
    }
    const std::vector<std::string> extensions = {".glb", ".gltf", ".obj", ".stl", ".ply", ".3mf"};
    std::map<std::string, std::vector<double>> ms, cpu_ms;
    std::vector<double> check_ms, report_ms;
    int open = 0;
    std::size_t vertices = 0;
    int turn = 0;
    for (auto _ : state) {
        auto wall_start = std::chrono::steady_clock::now();
        auto wall_ms = [&] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start).count();
        };
        open = 0;
        for (const host::Part& part : plate->parts)
            open += host::unmatched_sides(part);
        check_ms.push_back(wall_ms());
        wall_start = std::chrono::steady_clock::now();
        vertices = 0;
        for (const host::Part& part : plate->parts)
            vertices += host::distinct_positions(part);
        report_ms.push_back(wall_ms());
        for (std::size_t k = 0; k < extensions.size(); ++k) {
            const std::string& extension = extensions[(k + static_cast<std::size_t>(turn)) % extensions.size()];
            const std::string path = (scratch_folder() / ("plate" + extension)).string();
            ::malloc_trim(0);
            wall_start = std::chrono::steady_clock::now();
            const double cpu_start = process_seconds();
            const std::string reason = host::write_scene(*plate, *host::output_format_for(path), path);
            ms[extension].push_back(wall_ms());
            cpu_ms[extension].push_back(1000 * (process_seconds() - cpu_start));
            if (!reason.empty()) {
                state.SkipWithError(reason.c_str());
                return;
            }
        }
        ++turn;
    }
    std::size_t triangles = 0;
    for (const host::Part& part : plate->parts)
        for (const host::Mesh& mesh : part.meshes)
            for (const host::Face& face : mesh.faces)
                triangles += face.triangles.size();
    const double import_ms = 1000 * plate_import_seconds[holes];
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["unmatched"] = open;
    state.counters["import_ms"] = import_ms;
    state.counters["check_ms"] = bench_median(check_ms);
    state.counters["report_ms"] = bench_median(report_ms);
    state.counters["check_over_import"] = bench_median(check_ms) / import_ms;
    for (const std::string& extension : extensions) {
        state.counters[extension.substr(1) + "_ms"] = bench_median(ms[extension]);
        state.counters[extension.substr(1) + "_bytes"] =
            static_cast<double>(std::filesystem::file_size(scratch_folder() / ("plate" + extension)));
    }
    state.counters["3mf_cpu_ms"] = bench_median(cpu_ms[".3mf"]);
    state.counters["glb_cpu_ms"] = bench_median(cpu_ms[".glb"]);
    state.counters["3mf_over_glb"] = bench_median(ms[".3mf"]) / bench_median(ms[".glb"]);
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
BENCHMARK(BM_write_plate)->Arg(100)->Arg(10000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_feed_plate)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plate_conversion)->Arg(100)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

