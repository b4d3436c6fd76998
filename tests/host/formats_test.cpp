// Every text example converted to each of the six formats and read back by
// what that format's users rely on: assimp for all of them; for OBJ, a
// reader that splits on blanks and finds every material the mesh uses in
// the material library; for 3MF, the 3MF consortium's library in strict
// mode (where the machine has it), with one mesh object per part named as
// the part, of type model with a closed, oriented mesh (each example is a
// solid), and the colours of each part's triangles those of the glTF
// output. The Khronos validator reads the glTF outputs in
// ProgramTest.GltfOutputsPassTheKhronosValidator.
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include "tests/host/read_3mf.h"
#include "tests/host/read_ply.h"
#include "tests/host/temp_folder.h"

#ifdef GRAVOLITH_HAVE_LIB3MF
// lib3mf 1.8 leaves libzip's buffers of every archive it reads unfreed
// (160 bytes per read, however the model and reader are released): that
// leak is the library's, not the host's, and is not reported. (Exported:
// the test build hides symbols, and the sanitizer looks this one up.)
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libzip.so\n";
}
#endif

namespace {

namespace fs = std::filesystem;

const std::string PROGRAM = GRAVOLITH_BINARY_DIR "/gravolith-import";

std::string in_quotes(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Runs the program quietly on `input`, writing `output`, with the registry
// and the run's messages in `folder` and the flags `flags`; the exit status
// of the shell.
int convert(const fs::path& folder, const fs::path& input, const fs::path& output, const std::string& flags = "")
{
    const std::string command = "GRAVOLITH_REGISTRY=" + in_quotes(folder / "registry") + " " + in_quotes(PROGRAM) +
                                " -q " + flags + " " + in_quotes(input) + " -o " + in_quotes(output) + " >" +
                                in_quotes(folder / "run.txt") + " 2>&1";
    return std::system(command.c_str());
}

// What assimp reads: the parts (nodes with meshes) and their triangle
// colours; empty with `error` set when it cannot read the file.
host_test::ColoursByPart read_with_assimp(const std::string& path, std::string& error)
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    host_test::ColoursByPart parts;
    if (!scene) {
        error = importer.GetErrorString();
        return parts;
    }
    std::vector<const aiNode*> pending{scene->mRootNode};
    while (!pending.empty()) {
        const aiNode* node = pending.back();
        pending.pop_back();
        for (unsigned m = 0; m < node->mNumMeshes; ++m) {
            const aiMesh& mesh = *scene->mMeshes[node->mMeshes[m]];
            aiColor3D colour(0.8f, 0.8f, 0.8f);
            scene->mMaterials[mesh.mMaterialIndex]->Get(AI_MATKEY_COLOR_DIFFUSE, colour);
            parts[node->mName.C_Str()][host_test::rgb_of(colour.r, colour.g, colour.b)] += static_cast<int>(mesh.mNumFaces);
        }
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            pending.push_back(node->mChildren[c]);
    }
    if (parts.empty())
        error = "no mesh";
    return parts;
}

// An OBJ read as simple readers do, splitting lines on blanks: every
// `usemtl` names one material, and each is defined by `newmtl` in the
// library `mtllib` names. Empty when so, else the fault.
std::string obj_material_fault(const fs::path& path)
{
    std::istringstream obj(host_test::read_file(path));
    std::set<std::string> used;
    std::string library;
    int faces = 0;
    for (std::string line; std::getline(obj, line);) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string token; words >> token;)
            tokens.push_back(token);
        if (tokens.empty())
            continue;
        if (tokens[0] == "mtllib" && tokens.size() == 2)
            library = tokens[1];
        else if (tokens[0] == "usemtl") {
            if (tokens.size() != 2)
                return "a material name of more than one word: '" + line + "'";
            used.insert(tokens[1]);
        } else if (tokens[0] == "f")
            ++faces;
    }
    if (faces == 0)
        return "no face";
    if (library.empty())
        return "no material library";
    std::istringstream mtl(host_test::read_file(path.parent_path() / library));
    std::set<std::string> defined;
    for (std::string line; std::getline(mtl, line);) {
        std::istringstream words(line);
        std::string keyword, name;
        if (words >> keyword >> name && keyword == "newmtl")
            defined.insert(name);
    }
    for (const std::string& name : used)
        if (!defined.count(name))
            return "material '" + name + "' is not in '" + library + "'";
    return {};
}


TEST(Formats, EveryTextExampleInEveryFormatReadsBack)
{
    const host_test::TempFolder folder;
    std::vector<fs::path> examples;
    for (const auto& entry : fs::directory_iterator(GRAVOLITH_EXAMPLES))
        if (entry.path().extension() == ".x_t")
            examples.push_back(entry.path());
    std::sort(examples.begin(), examples.end());
    ASSERT_FALSE(examples.empty());
#ifndef GRAVOLITH_HAVE_LIB3MF
    std::cout << "[ NOTE     ] built without lib3mf: the 3MF outputs are read by assimp only\n";
#endif

    for (const fs::path& example : examples) {
        SCOPED_TRACE(example.filename().string());
        host_test::ColoursByPart gltf_colours;
        for (const char* extension : {".glb", ".gltf", ".obj", ".stl", ".ply", ".3mf"}) {
            SCOPED_TRACE(extension);
            const fs::path output = folder.path() / (example.stem().string() + extension);
            const int status = convert(folder.path(), example, output);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host_test::read_file(folder.path() / "run.txt");

            std::string error;
            const host_test::ColoursByPart read = read_with_assimp(output.string(), error);
            EXPECT_TRUE(error.empty()) << "assimp: " << error;
            const std::string format = extension;
            if (format == ".glb")
                gltf_colours = read;
            if (format == ".obj") {
                EXPECT_EQ(obj_material_fault(output), "");
            }
#ifdef GRAVOLITH_HAVE_LIB3MF
            if (format == ".3mf") {
                const host_test::ColoursByPart objects = host_test::read_with_lib3mf(output.string(), error);
                EXPECT_TRUE(error.empty()) << error;
                EXPECT_EQ(objects, gltf_colours) << "one mesh object per part, named as the part, coloured per triangle";
                // Every example is a solid: a closed, oriented mesh, an
                // object of type model.
                for (const auto& [name, kind] : host_test::object_kinds_with_lib3mf(output.string(), error))
                    EXPECT_EQ(kind, (host_test::ObjectKind{"model", true})) << name << " is " << kind.type;
                EXPECT_TRUE(error.empty()) << error;
            }
#endif
        }
    }
}

// Every example's PLY at the finer tolerances users ask for is read with all
// its faces by assimp (which once refused the cylinder's at 0.01 mm, its
// first byte after the header a line feed) and by a reader that expects
// the face list `vertex_indices`.
TEST(Formats, EveryExamplePlyAtFineTolerancesIsReadWithAllItsFaces)
{
    const host_test::TempFolder folder;
    std::vector<fs::path> examples;
    for (const auto& entry : fs::directory_iterator(GRAVOLITH_EXAMPLES))
        if (entry.path().extension() == ".x_t")
            examples.push_back(entry.path());
    std::sort(examples.begin(), examples.end());
    for (const fs::path& example : examples)
        for (const char* tolerance : {"0.1", "0.01"}) {
            SCOPED_TRACE(example.filename().string() + " at " + tolerance + " mm");
            const fs::path output = folder.path() / (example.stem().string() + ".ply");
            const int status = convert(folder.path(), example, output, std::string("--tolerance ") + tolerance);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host_test::read_file(folder.path() / "run.txt");
            const host_test::PlyRead own = host_test::read_ply_expecting_vertex_indices(host_test::read_file(output));
            EXPECT_EQ(own.fault, "");
            EXPECT_GT(own.faces, 0u);
            Assimp::Importer importer;
            const aiScene* scene = importer.ReadFile(output.string(), aiProcess_ValidateDataStructure);
            ASSERT_NE(scene, nullptr) << "assimp: " << importer.GetErrorString();
            std::size_t faces = 0;
            for (unsigned m = 0; m < scene->mNumMeshes; ++m)
                faces += scene->mMeshes[m]->mNumFaces;
            EXPECT_EQ(faces, own.faces);
        }
}

TEST(Formats, TheEarlierBlockExampleKeepsItsRedFace)
{
    // The block in the earlier modeller's layout carries a colour attribute
    // of (1, 0, 0) on one face: two of its twelve triangles are red.
    const host_test::TempFolder folder;
    const fs::path example = fs::path(GRAVOLITH_EXAMPLES) / "earlier_block.x_t";
    const fs::path output = folder.path() / "earlier_block.glb";
    const int status = convert(folder.path(), example, output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host_test::read_file(folder.path() / "run.txt");
    std::string error;
    const host_test::ColoursByPart parts = read_with_assimp(output.string(), error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(parts.size(), 1u);
    const auto& colours = parts.begin()->second;
    const auto red = colours.find(host_test::rgb_of(1, 0, 0));
    ASSERT_NE(red, colours.end());
    EXPECT_EQ(red->second, 2);
}

} // namespace
