// The scene writer: every format through the host's own writers (glTF,
// 3MF, and OBJ, STL and PLY in host/mesh_files.h), each of which makes its
// files in memory; the files then go to the disk whole, or none of them
// (platform/whole_files.h). See host/scene_export.h for the layout written.
#include "host/scene_export.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "host/gltf_write.h"
#include "host/materials.h"
#include "host/mesh_files.h"
#include "host/three_mf.h"
#include "host/version.h"
#include "platform/whole_files.h"

namespace host {

namespace {

constexpr OutputFormat FORMATS[] = {
    {".glb", "glb2", 1.0, false, false, true},
    {".gltf", "gltf2", 1.0, false, false, true},
    {".obj", "obj", 0.001, false, false},
    {".stl", "stlb", 0.001, false, false},
    {".ply", "ply", 0.001, true, true},
    {".3mf", "3mf", 0.001, false, false},
};

// Writes `files`; empty when all were written, else the system's reason,
// with the file's name when it is not `path`.
std::string written_reason(const std::vector<platform::WholeFile>& files, const std::string& path)
{
    const auto failure = platform::write_whole_files(files);
    if (!failure)
        return {};
    const std::string error = std::strerror(failure->error);
    return failure->path == path ? error : "'" + failure->path + "': " + error;
}

// A set of one file, its content moved in: a list built from braces would
// copy it, and a file may be hundreds of megabytes.
std::vector<platform::WholeFile> one_file(std::string path, std::string content)
{
    std::vector<platform::WholeFile> files;
    files.push_back({std::move(path), std::move(content)});
    return files;
}

} // namespace

std::optional<OutputFormat> output_format_for(std::string_view path)
{
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    std::string extension(path.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const OutputFormat& format : FORMATS)
        if (format.extension == extension)
            return format;
    return std::nullopt;
}

std::string output_extensions()
{
    std::string text;
    for (const OutputFormat& format : FORMATS) {
        if (!text.empty())
            text += ", ";
        text += format.extension;
    }
    return text;
}

std::string write_scene(const Scene& scene, const OutputFormat& format, const std::string& path)
{
    if (format.extension == ".3mf") {
        std::optional<std::string> package = three_mf_package(scene, FALLBACK_COLOUR);
        if (!package)
            return "the model is too large for a 3MF package";
        return written_reason(one_file(path, std::move(*package)), path);
    }

    const std::filesystem::path output(path);
    std::string fault;
    if (format.extension == ".glb" || format.extension == ".gltf") {
        const std::string buffer_name = std::filesystem::path(output.filename()).replace_extension(".bin").string();
        std::optional<GltfFiles> files =
            gltf_files(scene, format.extension == ".glb", buffer_name, program_banner(),
                       FALLBACK_COLOUR, fault);
        if (!files)
            return fault;
        // The buffer first, so that the output never names a buffer that is
        // not there yet. A .glb's buffer follows its text in the file.
        std::vector<platform::WholeFile> whole_files;
        if (format.extension == ".glb") {
            whole_files.push_back({path, std::move(files->file), std::move(files->buffer)});
        } else {
            if (!files->buffer.empty())
                whole_files.push_back({(output.parent_path() / buffer_name).string(), {}, std::move(files->buffer)});
            whole_files.push_back({path, std::move(files->file)});
        }
        return written_reason(whole_files, path);
    }

    if (format.extension == ".obj") {
        const std::string library_name = std::filesystem::path(output.filename()).replace_extension(".mtl").string();
        ObjFiles files = obj_files(scene, library_name, FALLBACK_COLOUR);
        // The library first, so that the output never names one that is not
        // there yet.
        std::vector<platform::WholeFile> whole_files = one_file((output.parent_path() / library_name).string(),
                                                                 std::move(files.mtl));
        whole_files.push_back({path, std::move(files.obj)});
        return written_reason(whole_files, path);
    }
    std::optional<std::string> content =
        format.extension == ".stl" ? stl_file(scene, fault) : ply_file(scene, FALLBACK_COLOUR, fault);
    if (!content)
        return fault;
    return written_reason(one_file(path, std::move(*content)), path);
}

} // namespace host
