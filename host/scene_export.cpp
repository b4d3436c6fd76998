// The scene writer: glTF and 3MF through the host's own writers; the other
// formats turned into an assimp scene in the output format's unit and handed
// to assimp's exporter, which writes into memory. The files written then go
// to the disk whole, or none of them (platform/whole_files.h). See
// host/scene_export.h for the layout written.
#include "host/scene_export.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <iterator>
#include <memory>

#include <assimp/Exporter.hpp>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "host/gltf_write.h"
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
    // Exported as text and turned binary here: assimp 5.2's binary PLY
    // writer declares its colours as bytes but writes them as floats.
    {".ply", "ply", 0.001, true, true},
    // Written by host/three_mf.h, not by assimp.
    {".3mf", "3mf", 0.001, false, false},
};

// Faces that were given no colour, in a part that was given none either.
constexpr Colour FALLBACK_COLOUR{0.8f, 0.8f, 0.8f};

using ColourKey = std::array<float, 3>;

ColourKey key_of(const Colour& c)
{
    return {c.red, c.green, c.blue};
}

aiMaterial* material_of(const Colour& colour)
{
    auto* material = new aiMaterial;
    const aiColor4D rgba(colour.red, colour.green, colour.blue, 1.0f);
    const aiColor3D rgb(colour.red, colour.green, colour.blue);
    const aiString name(material_name(colour));
    material->AddProperty(&name, AI_MATKEY_NAME);
    material->AddProperty(&rgb, 1, AI_MATKEY_COLOR_DIFFUSE);
    material->AddProperty(&rgba, 1, AI_MATKEY_BASE_COLOR);
    // Plain painted surfaces: glTF otherwise takes a missing metallic factor
    // as fully metallic, which renders the colours nearly black.
    const float metallic = 0.0f;
    const float roughness = 0.5f;
    material->AddProperty(&metallic, 1, AI_MATKEY_METALLIC_FACTOR);
    material->AddProperty(&roughness, 1, AI_MATKEY_ROUGHNESS_FACTOR);
    return material;
}

// Collects meshes and materials while the nodes are made, then hands them to
// the scene as arrays.
class SceneAssembler {
public:
    explicit SceneAssembler(const OutputFormat& format)
        : format_(format), scale_(static_cast<float>(0.001 / format.metres_per_unit))
    {
    }

    ~SceneAssembler()
    {
        for (aiMesh* mesh : meshes_)
            delete mesh;
        for (aiMaterial* material : materials_)
            delete material;
    }

    unsigned material_index(const Colour& colour)
    {
        const auto [it, added] = material_of_colour_.try_emplace(key_of(colour), static_cast<unsigned>(materials_.size()));
        if (added)
            materials_.push_back(material_of(colour));
        return it->second;
    }

    // One assimp mesh per distinct colour of the faces of `mesh`; returns
    // their indices.
    std::vector<unsigned> add_meshes(const Mesh& mesh, const Colour& default_colour)
    {
        std::vector<Colour> colours;
        std::vector<std::vector<const Triangle*>> triangles_by_colour;
        for (const Face& face : mesh.faces) {
            if (face.triangles.empty())
                continue;
            const Colour colour = face.colour.value_or(default_colour);
            auto found = std::find(colours.begin(), colours.end(), colour);
            if (found == colours.end()) {
                colours.push_back(colour);
                triangles_by_colour.emplace_back();
                found = colours.end() - 1;
            }
            auto& bucket = triangles_by_colour[static_cast<std::size_t>(found - colours.begin())];
            for (const Triangle& triangle : face.triangles)
                bucket.push_back(&triangle);
        }

        std::vector<unsigned> indices;
        for (std::size_t c = 0; c < colours.size(); ++c) {
            indices.push_back(static_cast<unsigned>(meshes_.size()));
            meshes_.push_back(triangle_mesh(mesh.name, colours[c], triangles_by_colour[c]));
        }
        return indices;
    }

    // A mesh of one vertex at the origin, for formats that cannot hold none.
    unsigned add_point_mesh()
    {
        auto* mesh = new aiMesh;
        mesh->mPrimitiveTypes = aiPrimitiveType_POINT;
        mesh->mNumVertices = 1;
        mesh->mVertices = new aiVector3D[1];
        mesh->mNumFaces = 1;
        mesh->mFaces = new aiFace[1];
        mesh->mFaces[0].mNumIndices = 1;
        mesh->mFaces[0].mIndices = new unsigned[1]{0};
        mesh->mMaterialIndex = material_index(FALLBACK_COLOUR);
        meshes_.push_back(mesh);
        return static_cast<unsigned>(meshes_.size() - 1);
    }

    bool has_meshes() const { return !meshes_.empty(); }

    // Moves the meshes and materials into `scene`; at least one material,
    // which assimp's exporters expect.
    void hand_over(aiScene& scene)
    {
        if (materials_.empty())
            material_index(FALLBACK_COLOUR);
        scene.mNumMeshes = static_cast<unsigned>(meshes_.size());
        scene.mMeshes = meshes_.empty() ? nullptr : new aiMesh*[meshes_.size()];
        std::copy(meshes_.begin(), meshes_.end(), scene.mMeshes);
        scene.mNumMaterials = static_cast<unsigned>(materials_.size());
        scene.mMaterials = new aiMaterial*[materials_.size()];
        std::copy(materials_.begin(), materials_.end(), scene.mMaterials);
        meshes_.clear();
        materials_.clear();
    }

private:
    aiMesh* triangle_mesh(const std::string& name, const Colour& colour, const std::vector<const Triangle*>& triangles)
    {
        auto* mesh = new aiMesh;
        mesh->mName = aiString(name);
        mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        mesh->mMaterialIndex = material_index(colour);
        const unsigned vertex_count = static_cast<unsigned>(triangles.size() * 3);
        mesh->mNumVertices = vertex_count;
        mesh->mVertices = new aiVector3D[vertex_count];
        mesh->mNormals = new aiVector3D[vertex_count];
        if (format_.vertex_colours) {
            mesh->mColors[0] = new aiColor4D[vertex_count];
            std::fill_n(mesh->mColors[0], vertex_count, aiColor4D(colour.red, colour.green, colour.blue, 1.0f));
        }
        mesh->mNumFaces = static_cast<unsigned>(triangles.size());
        mesh->mFaces = new aiFace[triangles.size()];
        unsigned v = 0;
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            const Triangle& triangle = *triangles[t];
            aiFace& face = mesh->mFaces[t];
            face.mNumIndices = 3;
            face.mIndices = new unsigned[3];
            for (int corner = 0; corner < 3; ++corner, ++v) {
                const float* p = &triangle.positions[static_cast<std::size_t>(corner) * 3];
                const float* n = &triangle.normals[static_cast<std::size_t>(corner) * 3];
                mesh->mVertices[v] = aiVector3D(p[0] * scale_, p[1] * scale_, p[2] * scale_);
                mesh->mNormals[v] = aiVector3D(n[0], n[1], n[2]);
                face.mIndices[corner] = v;
            }
        }
        return mesh;
    }

    const OutputFormat& format_;
    float scale_; // millimetres to the format's unit
    std::vector<aiMesh*> meshes_;
    std::vector<aiMaterial*> materials_;
    std::map<ColourKey, unsigned> material_of_colour_;
};

// A file the exporter writes, kept in memory.
class MemoryStream final : public Assimp::IOStream {
public:
    explicit MemoryStream(std::string& content) : content_(content) {}

    size_t Read(void*, size_t, size_t) override { return 0; }

    size_t Write(const void* buffer, size_t size, size_t count) override
    {
        if (size == 0 || count == 0)
            return 0;
        const size_t bytes = size * count;
        if (content_.size() < position_ + bytes)
            content_.resize(position_ + bytes);
        std::memcpy(content_.data() + position_, buffer, bytes);
        position_ += bytes;
        return count;
    }

    aiReturn Seek(size_t offset, aiOrigin origin) override
    {
        size_t base = 0;
        if (origin == aiOrigin_CUR)
            base = position_;
        else if (origin == aiOrigin_END)
            base = content_.size();
        // As in a file, a position past the end is allowed: the glb writer
        // skips its header first and writes it last; a gap reads as zeros.
        position_ = base + offset;
        return aiReturn_SUCCESS;
    }

    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return content_.size(); }
    void Flush() override {}

private:
    std::string& content_;
    size_t position_ = 0;
};

// Holds every file the exporter writes through it (the output and its
// companions, a glTF's .bin or an OBJ's .mtl) in memory, in the order they
// were opened, so that they reach the disk together or not at all.
class MemoryFiles final : public Assimp::IOSystem {
public:
    bool Exists(const char* path) const override { return find(path) != nullptr; }
    char getOsSeparator() const override { return '/'; }

    Assimp::IOStream* Open(const char* path, const char* mode) override
    {
        if (path == nullptr || mode == nullptr || std::strchr(mode, 'w') == nullptr)
            return nullptr;
        std::string* content = find(path);
        if (content == nullptr) {
            files_.push_back(std::make_unique<platform::WholeFile>(platform::WholeFile{path, {}}));
            content = &files_.back()->content;
        }
        content->clear();
        return new MemoryStream(*content);
    }

    void Close(Assimp::IOStream* stream) override { delete stream; }

    // Adds a file the exporter wrote to the disk itself.
    void add(std::string path, std::string content)
    {
        files_.push_back(std::make_unique<platform::WholeFile>(platform::WholeFile{std::move(path), std::move(content)}));
    }

    const std::vector<std::unique_ptr<platform::WholeFile>>& files() const { return files_; }

    // The content written to `path`, made empty when none was.
    std::string& content_of(const std::string& path)
    {
        if (std::string* content = find(path.c_str()))
            return *content;
        add(path, {});
        return files_.back()->content;
    }

    // The content written to `path` (empty when none was).
    std::string find_content(const std::string& path) const
    {
        const std::string* content = find(path.c_str());
        return content ? *content : std::string();
    }

private:
    std::string* find(const char* path) const
    {
        for (const auto& file : files_)
            if (file->path == path)
                return &file->content;
        return nullptr;
    }

    std::vector<std::unique_ptr<platform::WholeFile>> files_;
};

// A folder of the exporter's own under the system's temporary folder, for
// exporters that write their file themselves (3MF's zip writer does) rather
// than through the IO system; removed with its content.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "gravolith-export-XXXXXX").string();
        if (!error && ::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
        else
            error_ = errno;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when the folder could not be made (see error()).
    const std::filesystem::path& path() const { return path_; }
    int error() const { return error_; }

private:
    std::filesystem::path path_;
    int error_ = 0;
};

// The whole content of a file, or nullopt when it cannot be read.
std::optional<std::string> file_content(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return content;
}

// Reads one number token of a text PLY body.
bool next_token(std::string_view text, std::size_t& at, std::string& token)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    const std::size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    token.assign(text.substr(start, at - start));
    return !token.empty();
}

// Appends `token`, a number of PLY type `type`, in little-endian binary.
bool append_binary(std::string& out, const std::string& type, const std::string& token)
{
    char* end = nullptr;
    auto append = [&out](const auto value) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        out.append(bytes, sizeof value); // this target is little-endian
    };
    if (type == "float" || type == "float32") {
        append(std::strtof(token.c_str(), &end));
    } else if (type == "double" || type == "float64") {
        append(std::strtod(token.c_str(), &end));
    } else {
        const long long value = std::strtoll(token.c_str(), &end, 10);
        if (type == "uchar" || type == "uint8")
            append(static_cast<std::uint8_t>(value));
        else if (type == "char" || type == "int8")
            append(static_cast<std::int8_t>(value));
        else if (type == "ushort" || type == "uint16")
            append(static_cast<std::uint16_t>(value));
        else if (type == "short" || type == "int16")
            append(static_cast<std::int16_t>(value));
        else if (type == "uint" || type == "uint32")
            append(static_cast<std::uint32_t>(value));
        else if (type == "int" || type == "int32")
            append(static_cast<std::int32_t>(value));
        else
            return false;
    }
    return end != nullptr && *end == '\0';
}

// A text PLY file (as assimp's exporter writes it) in binary little-endian
// form, the same elements and properties; nullopt when it cannot be read.
std::optional<std::string> binary_ply(std::string_view text)
{
    struct Property {
        std::string type;       // the item type of a list
        std::string count_type; // empty unless a list
    };
    struct Element {
        std::size_t count = 0;
        std::vector<Property> properties;
    };
    const std::size_t header_end = text.find("end_header\n");
    if (text.rfind("ply\n", 0) != 0 || header_end == std::string_view::npos)
        return std::nullopt;
    std::string out;
    std::vector<Element> elements;
    std::size_t at = 0;
    while (at < header_end) {
        const std::size_t line_end = text.find('\n', at);
        const std::string line(text.substr(at, line_end - at));
        at = line_end + 1;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "format") {
            out += "format binary_little_endian 1.0\n";
            continue;
        }
        if (word == "element") {
            std::string name;
            Element element;
            if (!(words >> name >> element.count))
                return std::nullopt;
            elements.push_back(element);
        } else if (word == "property") {
            if (elements.empty())
                return std::nullopt;
            Property property;
            words >> property.type;
            if (property.type == "list")
                words >> property.count_type >> property.type;
            elements.back().properties.push_back(property);
        }
        out += line;
        out += '\n';
    }
    out += "end_header\n";
    at = header_end + std::string_view("end_header\n").size();
    std::string token;
    for (const Element& element : elements)
        for (std::size_t row = 0; row < element.count; ++row)
            for (const Property& property : element.properties) {
                std::size_t items = 1;
                if (!property.count_type.empty()) {
                    if (!next_token(text, at, token) || !append_binary(out, property.count_type, token))
                        return std::nullopt;
                    items = std::strtoul(token.c_str(), nullptr, 10);
                }
                for (std::size_t item = 0; item < items; ++item)
                    if (!next_token(text, at, token) || !append_binary(out, property.type, token))
                        return std::nullopt;
            }
    return out;
}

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

// Whether `scene` has a triangle to write.
bool has_triangles(const Scene& scene)
{
    for (const Part& part : scene.parts)
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces)
                if (!face.triangles.empty())
                    return true;
    return false;
}

void set_meshes(aiNode& node, const std::vector<unsigned>& indices)
{
    if (indices.empty())
        return;
    node.mNumMeshes = static_cast<unsigned>(indices.size());
    node.mMeshes = new unsigned[indices.size()];
    std::copy(indices.begin(), indices.end(), node.mMeshes);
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

std::string material_name(const Colour& colour)
{
    char name[48];
    std::snprintf(name, sizeof name, "colour_%.3f_%.3f_%.3f", colour.red, colour.green, colour.blue);
    return name;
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

aiScene* assimp_scene(const Scene& scene, const OutputFormat& format)
{
    SceneAssembler assembler(format);
    auto result = std::make_unique<aiScene>();
    result->mRootNode = new aiNode(scene.name.empty() ? std::string("Gravolith") : scene.name);
    aiNode& root = *result->mRootNode;
    if (format.y_up)
        root.mTransformation = aiMatrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);

    std::vector<aiNode*> children;
    for (const Part& part : scene.parts) {
        auto* node = new aiNode(part.name);
        node->mParent = &root;
        children.push_back(node);
        std::vector<unsigned> indices;
        for (const Mesh& mesh : part.meshes) {
            const auto added = assembler.add_meshes(mesh, part.colour.value_or(FALLBACK_COLOUR));
            indices.insert(indices.end(), added.begin(), added.end());
        }
        set_meshes(*node, indices);
    }
    if (!children.empty()) {
        root.mNumChildren = static_cast<unsigned>(children.size());
        root.mChildren = new aiNode*[children.size()];
        std::copy(children.begin(), children.end(), root.mChildren);
    }
    if (!assembler.has_meshes() && format.empty_needs_point)
        set_meshes(root, {assembler.add_point_mesh()});
    assembler.hand_over(*result);
    return result.release();
}

std::string write_scene(const Scene& scene, const OutputFormat& format, const std::string& path)
{
    if (format.extension == ".3mf") {
        std::optional<std::string> package = three_mf_package(scene, FALLBACK_COLOUR);
        if (!package)
            return "the model is too large for a 3MF package";
        const auto failure = platform::write_whole_files({{path, std::move(*package)}});
        return failure ? std::strerror(failure->error) : std::string();
    }

    if (format.extension == ".glb" || format.extension == ".gltf") {
        // glTF is written by the host itself: assimp's exporter copies the
        // scene and welds it again, many times slower than the import.
        const std::filesystem::path output(path);
        const std::string buffer_name = std::filesystem::path(output.filename()).replace_extension(".bin").string();
        std::string fault;
        std::optional<GltfFiles> files =
            gltf_files(scene, format.extension == ".glb", buffer_name, std::string(PROGRAM_NAME) + " " + PROGRAM_VERSION,
                       FALLBACK_COLOUR, fault);
        if (!files)
            return fault;
        // The buffer first, so that the output never names a buffer that is
        // not there yet.
        std::vector<platform::WholeFile> whole_files;
        if (!files->buffer.empty())
            whole_files.push_back({(output.parent_path() / buffer_name).string(), std::move(files->buffer)});
        whole_files.push_back({path, std::move(files->file)});
        return written_reason(whole_files, path);
    }

    // The exporter writes into the scratch folder under the output's own
    // file name, so that the names it writes into the output (a companion's)
    // are the ones the files get beside it.
    const ScratchFolder scratch;
    if (scratch.path().empty())
        return std::string("cannot make a temporary folder: ") + std::strerror(scratch.error());
    const std::filesystem::path output(path);
    const std::filesystem::path exported_path = scratch.path() / output.filename();

    const std::unique_ptr<aiScene> exported(assimp_scene(scene, format));
    Assimp::Exporter exporter;
    auto* files = new MemoryFiles; // the exporter owns it
    exporter.SetIOHandler(files);
    // STL is binary, but a binary STL of no triangle is refused by assimp's
    // reader, which takes such a file for an empty one: it is written as
    // text.
    std::string exporter_id(format.assimp_id);
    if (exporter_id == "stlb" && !has_triangles(scene))
        exporter_id = "stl";
    if (exporter.Export(exported.get(), exporter_id, exported_path.string(),
                        aiProcess_JoinIdenticalVertices) != AI_SUCCESS) {
        const char* reason = exporter.GetErrorString();
        return reason && *reason ? reason : "the exporter gave no reason";
    }
    if (!files->Exists(exported_path.c_str())) {
        std::optional<std::string> content = file_content(exported_path);
        if (!content)
            return "the exporter wrote no file";
        files->add(exported_path.string(), std::move(*content));
    }

    if (format.extension == ".ply") {
        std::string& content = files->content_of(exported_path.string());
        std::optional<std::string> binary = binary_ply(content);
        if (!binary)
            return "the exporter wrote a PLY file that cannot be read back";
        content = std::move(*binary);
    }
    // Companions first, then the output, so that the output never names a
    // companion that is not there yet.
    std::vector<platform::WholeFile> whole_files;
    for (const auto& file : files->files()) {
        const std::filesystem::path written(file->path);
        if (written == exported_path)
            continue;
        if (written.parent_path() != scratch.path())
            return "the exporter wrote a file outside the output's folder: '" + file->path + "'";
        whole_files.push_back({(output.parent_path() / written.filename()).string(), file->content});
    }
    whole_files.push_back({path, files->find_content(exported_path.string())});

    return written_reason(whole_files, path);
}

} // namespace host
