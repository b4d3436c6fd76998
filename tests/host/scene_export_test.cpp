// Writing scenes through assimp: every output format must be read back by
// assimp, with the part layout, the face colours and the unit of its format.
#include "host/scene_export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <map>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <unistd.h>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include "host/version.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include "tests/host/assimp_scene.h"
#include "tests/host/read_3mf.h"
#include "tests/host/read_ply.h"
#include "tests/host/temp_folder.h"

namespace {

using host::Colour;
using host::Scene;

host::Triangle triangle_at(float x, float y, float z)
{
    host::Triangle t;
    t.positions = {x, y, z, x + 10, y, z, x, y + 10, z};
    t.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    return t;
}

const Colour RED{1, 0, 0};
const Colour GREEN{0, 1, 0};
const Colour PART_COLOUR{0.25f, 0.5f, 0.75f};

// Part-1: two red faces, one green; Part-2: one face with no colour of its
// own in a part coloured PART_COLOUR. The farthest vertex is 130 mm out on x.
Scene two_part_scene()
{
    Scene scene;
    scene.name = "two.x_t";
    host::Part first{"Part-1", {}, GREEN, ""};
    first.meshes.push_back(host::Mesh{"Part-1",
                                      {host::Face{{triangle_at(0, 0, 0)}, RED},
                                       host::Face{{triangle_at(20, 0, 0)}, GREEN},
                                       host::Face{{triangle_at(40, 0, 0), triangle_at(60, 0, 0)}, RED}}});
    host::Part second{"Part-2", {}, PART_COLOUR, ""};
    second.meshes.push_back(host::Mesh{"Part-2", {host::Face{{triangle_at(120, 0, 0)}, std::nullopt}}});
    scene.parts = {first, second};
    return scene;
}

host::OutputFormat format_of(const std::string& extension)
{
    const auto format = host::output_format_for("out" + extension);
    EXPECT_TRUE(format.has_value()) << extension;
    return format.value_or(host::OutputFormat{});
}

const aiNode* child_named(const aiNode& parent, const std::string& name)
{
    for (unsigned i = 0; i < parent.mNumChildren; ++i)
        if (name == parent.mChildren[i]->mName.C_Str())
            return parent.mChildren[i];
    return nullptr;
}

std::optional<Colour> diffuse_of(const aiScene& scene, const aiMesh& mesh)
{
    aiColor3D colour;
    if (scene.mMaterials[mesh.mMaterialIndex]->Get(AI_MATKEY_COLOR_DIFFUSE, colour) != AI_SUCCESS)
        return std::nullopt;
    return Colour{colour.r, colour.g, colour.b};
}

// --- extensions ---

struct ExtensionCase {
    const char* path;
    const char* assimp_id; // empty: no format
};

TEST(OutputFormat, IsChosenByTheExtensionWithoutRegardToCase)
{
    const ExtensionCase cases[] = {
        {"part.glb", "glb2"},     {"part.GLB", "glb2"},     {"a/b/part.gltf", "gltf2"}, {"part.obj", "obj"},
        {"part.Stl", "stlb"},     {"part.ply", "ply"},      {"part.3mf", "3mf"},        {"part", ""},
        {"dir.glb/part", ""},     {"part.fbx", ""},         {"part.glb.txt", ""},       {".glb", "glb2"},
    };
    for (const ExtensionCase& c : cases) {
        const auto format = host::output_format_for(c.path);
        if (*c.assimp_id) {
            EXPECT_TRUE(format && format->assimp_id == c.assimp_id) << c.path;
        } else {
            EXPECT_FALSE(format.has_value()) << c.path;
        }
    }
}

// --- every format: written and read back ---

struct FormatCase {
    const char* extension;
    double millimetres_per_unit; // what one unit of the file is
};

const FormatCase FORMAT_CASES[] = {
    {".glb", 1000}, {".gltf", 1000}, {".obj", 1}, {".stl", 1}, {".ply", 1}, {".3mf", 1},
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.extension;
}

class EveryFormat : public ::testing::TestWithParam<FormatCase> {
protected:
    host_test::TempFolder folder_;
};

TEST_P(EveryFormat, AnEmptySceneIsWrittenAndReadBack)
{
    const std::string path = folder_.file(std::string("empty") + GetParam().extension);
    Scene empty;
    empty.name = "empty.x_t";
    ASSERT_EQ(host::write_scene(empty, format_of(GetParam().extension), path), "");
    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile(path, 0);
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    unsigned faces = 0;
    for (unsigned m = 0; m < read->mNumMeshes; ++m)
        if (read->mMeshes[m]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)
            faces += read->mMeshes[m]->mNumFaces;
    EXPECT_EQ(faces, 0u) << "an empty scene gains no triangles";
}

TEST_P(EveryFormat, AllTrianglesComeBackInTheFormatsUnit)
{
    const std::string path = folder_.file(std::string("two") + GetParam().extension);
    ASSERT_EQ(host::write_scene(two_part_scene(), format_of(GetParam().extension), path), "");
    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile(path, 0);
    ASSERT_NE(read, nullptr) << importer.GetErrorString();

    unsigned triangles = 0;
    float max_x = -1e30f;
    for (unsigned m = 0; m < read->mNumMeshes; ++m) {
        const aiMesh& mesh = *read->mMeshes[m];
        triangles += mesh.mNumFaces;
        for (unsigned v = 0; v < mesh.mNumVertices; ++v)
            max_x = std::max(max_x, mesh.mVertices[v].x);
    }
    EXPECT_EQ(triangles, 5u);
    EXPECT_NEAR(max_x * GetParam().millimetres_per_unit, 130.0, 1e-3);

    // As `assimp info` and viewers built on assimp load it: with its
    // post-processing, which refuses a scene whose materials no mesh uses.
    Assimp::Importer viewer;
    EXPECT_NE(viewer.ReadFile(path, aiProcessPreset_TargetRealtime_MaxQuality | aiProcess_ValidateDataStructure), nullptr)
        << viewer.GetErrorString();
}

INSTANTIATE_TEST_SUITE_P(Export, EveryFormat, ::testing::ValuesIn(FORMAT_CASES),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             return std::string(info.param.extension + 1);
                         });

// --- layout ---

TEST(SceneLayout, EachPartIsANodeWithOneMeshPerFaceColour)
{
    host_test::TempFolder folder;
    const std::string path = folder.file("two.glb");
    ASSERT_EQ(host::write_scene(two_part_scene(), format_of(".glb"), path), "");
    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile(path, 0);
    ASSERT_NE(read, nullptr) << importer.GetErrorString();

    const aiNode* root = read->mRootNode;
    // glTF readers may wrap the written root in a node of their own.
    if (root->mNumChildren == 1 && !child_named(*root, "Part-1"))
        root = root->mChildren[0];
    EXPECT_STREQ(root->mName.C_Str(), "two.x_t");
    ASSERT_EQ(root->mNumChildren, 2u);
    EXPECT_STREQ(root->mChildren[0]->mName.C_Str(), "Part-1");
    EXPECT_STREQ(root->mChildren[1]->mName.C_Str(), "Part-2");

    const aiNode& first = *root->mChildren[0];
    ASSERT_EQ(first.mNumMeshes, 2u) << "Part-1 has two colours";
    const aiMesh& red_mesh = *read->mMeshes[first.mMeshes[0]];
    const aiMesh& green_mesh = *read->mMeshes[first.mMeshes[1]];
    EXPECT_EQ(red_mesh.mNumFaces, 3u) << "both red faces share one mesh";
    EXPECT_EQ(green_mesh.mNumFaces, 1u);
    // Readers may number the meshes of one name: "Part-1", "Part-1-0", ...
    EXPECT_EQ(std::string(red_mesh.mName.C_Str()).rfind("Part-1", 0), 0u) << red_mesh.mName.C_Str();
    EXPECT_EQ(diffuse_of(*read, red_mesh), RED);
    EXPECT_EQ(diffuse_of(*read, green_mesh), GREEN);

    const aiNode& second = *root->mChildren[1];
    ASSERT_EQ(second.mNumMeshes, 1u);
    const auto part_colour = diffuse_of(*read, *read->mMeshes[second.mMeshes[0]]);
    ASSERT_TRUE(part_colour.has_value());
    EXPECT_NEAR(part_colour->red, PART_COLOUR.red, 1e-6);
    EXPECT_NEAR(part_colour->green, PART_COLOUR.green, 1e-6);
    EXPECT_NEAR(part_colour->blue, PART_COLOUR.blue, 1e-6) << "a face with no colour takes its part's";
}

// 258 m out, scaling a millimetre's neighbouring 32-bit positions to metres
// joins them (the metre's step there is twice the millimetre's scaled): a
// part so far out is written in metres from the lowest corner of its box,
// which its node's translation puts back, and keeps its corners apart. A part
// near the origin has no translation.
TEST(SceneLayout, APartFarOutIsWrittenFromItsBoxCornerAndPlacedByItsNode)
{
    // Millimetres: the first position from 258 m on whose neighbour scales
    // to the same number of metres.
    float x = 258000;
    for (int step = 0; step < 8 && x * 0.001f != std::nextafter(x, INFINITY) * 0.001f; ++step)
        x = std::nextafter(x, INFINITY);
    const float next = std::nextafter(x, INFINITY);
    ASSERT_EQ(x * 0.001f, next * 0.001f) << "scaled as they are, the two corners would fall together";
    host::Triangle t = triangle_at(x, 100, 0);
    t.positions[3] = next;
    Scene scene = two_part_scene();
    scene.parts[1].meshes[0].faces[0].triangles = {t};

    host_test::TempFolder folder;
    const std::string path = folder.file("far.glb");
    ASSERT_EQ(host::write_scene(scene, format_of(".glb"), path), "");
    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile(path, 0);
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    const aiNode* root = read->mRootNode;
    if (root->mNumChildren == 1 && !child_named(*root, "Part-1"))
        root = root->mChildren[0];
    const aiNode* near_part = child_named(*root, "Part-1");
    const aiNode* far_part = child_named(*root, "Part-2");
    ASSERT_TRUE(near_part && far_part);
    EXPECT_TRUE(near_part->mTransformation.IsIdentity()) << "a part near the origin is written as given";
    EXPECT_NEAR(far_part->mTransformation.a4, 258.0, 1e-4);
    EXPECT_NEAR(far_part->mTransformation.b4, 0.1, 1e-6);
    EXPECT_EQ(far_part->mTransformation.c4, 0.0) << "a box that meets the origin along an axis is not moved along it";
    ASSERT_EQ(far_part->mNumMeshes, 1u);
    const aiMesh& mesh = *read->mMeshes[far_part->mMeshes[0]];
    ASSERT_EQ(mesh.mNumFaces, 1u);
    const aiFace& face = mesh.mFaces[0];
    const aiVector3D& first = mesh.mVertices[face.mIndices[0]];
    const aiVector3D& second = mesh.mVertices[face.mIndices[1]];
    EXPECT_NE(first, second) << "the two corners stay apart";
    EXPECT_NEAR(second.x - first.x, (next - x) * 0.001, 1e-9);
}

TEST(SceneLayout, NormalsAreWrittenUnscaled)
{
    Scene scene;
    scene.parts.push_back(host::Part{"Part-1", {}, std::nullopt, ""});
    host::Triangle t = triangle_at(0, 0, 0);
    t.normals = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    scene.parts[0].meshes.push_back(host::Mesh{"Part-1", {host::Face{{t}, RED}}});

    aiScene* built = host_test::assimp_scene(scene, format_of(".glb"));
    ASSERT_EQ(built->mNumMeshes, 1u);
    const aiMesh& mesh = *built->mMeshes[0];
    ASSERT_NE(mesh.mNormals, nullptr);
    EXPECT_FLOAT_EQ(mesh.mNormals[0].x, 1.0f);
    EXPECT_FLOAT_EQ(mesh.mVertices[1].x, 0.01f) << "10 mm is 0.01 m";
    delete built;
}

// Formats that carry colours in a way assimp reads back: the materials of
// glTF and OBJ, and PLY's vertex colours. (3MF's colours are per triangle,
// which assimp's reader does not keep: see the next test.)
TEST(SceneLayout, FaceColoursSurviveInEveryFormatThatHoldsColours)
{
    const char* extensions[] = {".glb", ".gltf", ".obj", ".ply"};
    for (const char* extension : extensions) {
        host_test::TempFolder folder;
        const std::string path = folder.file(std::string("two") + extension);
        ASSERT_EQ(host::write_scene(two_part_scene(), format_of(extension), path), "");
        Assimp::Importer importer;
        const aiScene* read = importer.ReadFile(path, 0);
        ASSERT_NE(read, nullptr) << extension << ": " << importer.GetErrorString();
        bool red = false, green = false;
        for (unsigned m = 0; m < read->mNumMeshes; ++m) {
            const aiMesh& mesh = *read->mMeshes[m];
            std::vector<Colour> colours;
            if (mesh.mColors[0]) {
                for (unsigned v = 0; v < mesh.mNumVertices; ++v)
                    colours.push_back(Colour{mesh.mColors[0][v].r, mesh.mColors[0][v].g, mesh.mColors[0][v].b});
            } else if (const auto diffuse = diffuse_of(*read, mesh)) {
                colours.push_back(*diffuse);
            }
            red = red || std::find(colours.begin(), colours.end(), RED) != colours.end();
            green = green || std::find(colours.begin(), colours.end(), GREEN) != colours.end();
        }
        EXPECT_TRUE(red && green) << extension << " lost a face colour";
    }
}

// 3MF: one mesh object per part, named as the part, each triangle with its
// face's colour (a face without one takes its part's), read back strictly
// by lib3mf; also a file assimp reads, every part's triangles in one mesh.
TEST(SceneLayout, A3mfPartIsOneObjectWithAColourPerTriangle)
{
    host_test::TempFolder folder;
    const std::string path = folder.file("two.3mf");
    ASSERT_EQ(host::write_scene(two_part_scene(), format_of(".3mf"), path), "");
    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile(path, 0);
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    EXPECT_EQ(read->mNumMeshes, 2u) << "one mesh per part";
#ifdef GRAVOLITH_HAVE_LIB3MF
    std::string error;
    const host_test::ColoursByPart objects = host_test::read_with_lib3mf(path, error);
    EXPECT_EQ(error, "");
    const host_test::Rgb red = host_test::rgb_of(RED.red, RED.green, RED.blue);
    const host_test::Rgb green = host_test::rgb_of(GREEN.red, GREEN.green, GREEN.blue);
    const host_test::Rgb part = host_test::rgb_of(PART_COLOUR.red, PART_COLOUR.green, PART_COLOUR.blue);
    const host_test::ColoursByPart expected{{"Part-1", {{red, 3}, {green, 1}}}, {"Part-2", {{part, 1}}}};
    EXPECT_EQ(objects, expected);
#else
    GTEST_SKIP() << "built without lib3mf: the colours per triangle are not read back";
#endif
}

// A tetrahedron of 10 mm edges at the origin, its triangles turned outwards
// (each edge met once in each direction); with `flip`, its last triangle
// turned inwards.
host::Face tetrahedron(bool flip)
{
    const std::array<std::array<float, 3>, 4> corner = {{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}}};
    const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    host::Face face{{}, RED};
    for (int f = 0; f < 4; ++f) {
        host::Triangle t;
        for (int k = 0; k < 3; ++k) {
            const auto& p = corner[static_cast<std::size_t>(faces[f][flip && f == 3 ? 2 - k : k])];
            for (std::size_t a = 0; a < 3; ++a) {
                t.positions[static_cast<std::size_t>(3 * k) + a] = p[a];
                t.normals[static_cast<std::size_t>(3 * k) + a] = a == 2 ? 1.0f : 0.0f;
            }
        }
        face.triangles.push_back(t);
    }
    return face;
}

// 3MF: an object of type model must hold a closed, oriented mesh (a solid);
// a sheet (an open body), or a mesh with a flipped triangle, is written as
// a surface, which 3MF keeps for such meshes and a slicer does not fill.
// lib3mf reads the file strictly without a warning and agrees on which
// meshes are closed and oriented.
TEST(SceneLayout, A3mfObjectIsAModelOnlyWhenItsMeshIsClosedAndOriented)
{
    Scene scene;
    scene.name = "kinds.x_t";
    scene.parts.push_back(host::Part{"Solid", {host::Mesh{"Solid", {tetrahedron(false)}}}, std::nullopt, ""});
    scene.parts.push_back(host::Part{"Sheet", {}, std::nullopt, ""});
    host::Triangle other_half = triangle_at(0, 0, 0);
    other_half.positions = {10, 0, 0, 10, 10, 0, 0, 10, 0};
    scene.parts.back().meshes.push_back(host::Mesh{"Sheet", {host::Face{{triangle_at(0, 0, 0), other_half}, GREEN}}});
    scene.parts.push_back(host::Part{"Flipped", {host::Mesh{"Flipped", {tetrahedron(true)}}}, std::nullopt, ""});

    host_test::TempFolder folder;
    const std::string path = folder.file("kinds.3mf");
    ASSERT_EQ(host::write_scene(scene, format_of(".3mf"), path), "");
#ifdef GRAVOLITH_HAVE_LIB3MF
    std::string error;
    const auto kinds = host_test::object_kinds_with_lib3mf(path, error);
    EXPECT_EQ(error, "");
    const std::map<std::string, host_test::ObjectKind> expected{
        {"Solid", {"model", true}}, {"Sheet", {"surface", false}}, {"Flipped", {"surface", false}}};
    EXPECT_EQ(kinds, expected);
#else
    GTEST_SKIP() << "built without lib3mf: the object types are not read back";
#endif
}

// A large part's model text is deflated a block at a time on a thread of its
// own: the package is the same, byte for byte, on every write, and lib3mf
// reads it whole.
TEST(SceneLayout, ALarge3mfPackageIsTheSameOnEveryWrite)
{
    Scene scene;
    scene.name = "many.x_t";
    // 20,000 closed tetrahedra side by side: some 6 MB of model text.
    host::Face face{{}, RED};
    const host::Face one = tetrahedron(false);
    for (int k = 0; k < 20000; ++k)
        for (host::Triangle t : one.triangles) {
            for (std::size_t c = 0; c < 3; ++c)
                t.positions[3 * c] += static_cast<float>(20 * (k % 200));
            for (std::size_t c = 0; c < 3; ++c)
                t.positions[3 * c + 1] += static_cast<float>(20 * (k / 200));
            face.triangles.push_back(t);
        }
    scene.parts.push_back(host::Part{"Many", {host::Mesh{"Many", {face}}}, std::nullopt, ""});
    scene.parts.push_back(host::Part{"Small", {host::Mesh{"Small", {tetrahedron(false)}}}, std::nullopt, ""});

    host_test::TempFolder folder;
    const std::string first = folder.file("first.3mf"), second = folder.file("second.3mf");
    ASSERT_EQ(host::write_scene(scene, format_of(".3mf"), first), "");
    ASSERT_EQ(host::write_scene(scene, format_of(".3mf"), second), "");
    auto bytes_of = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_GT(std::filesystem::file_size(first), 100000u);
    EXPECT_TRUE(bytes_of(first) == bytes_of(second)) << "the two packages differ";
#ifdef GRAVOLITH_HAVE_LIB3MF
    std::string error;
    const auto kinds = host_test::object_kinds_with_lib3mf(first, error);
    EXPECT_EQ(error, "");
    const std::map<std::string, host_test::ObjectKind> expected{{"Many", {"model", true}}, {"Small", {"model", true}}};
    EXPECT_EQ(kinds, expected);
    const host_test::ColoursByPart colours = host_test::read_with_lib3mf(first, error);
    EXPECT_EQ(error, "");
    const host_test::Rgb red = host_test::rgb_of(RED.red, RED.green, RED.blue);
    EXPECT_EQ(colours.at("Many"), (std::map<host_test::Rgb, int>{{red, 80000}}));
#else
    GTEST_SKIP() << "built without lib3mf: the package is not read back";
#endif
}

// A piece of text longer than the blocks the model is deflated in (a title
// of 300,000 characters, longer than lib3mf reads) is written whole, in its
// place: the model inflates to its text, with its checksum.
TEST(SceneLayout, A3mfTitleLongerThanABlockIsWrittenWhole)
{
    Scene scene;
    const std::string title = std::string(300000, 'n') + ".x_t";
    scene.name = title;
    scene.parts.push_back(host::Part{"Small", {host::Mesh{"Small", {tetrahedron(false)}}}, std::nullopt, ""});
    host_test::TempFolder folder;
    const std::string path = folder.file("long.3mf");
    ASSERT_EQ(host::write_scene(scene, format_of(".3mf"), path), "");
    std::ifstream in(path, std::ios::binary);
    const std::string package(std::istreambuf_iterator<char>(in), {});

    // The model's local header: its checksum and sizes, then its name and
    // its deflated text.
    const std::string name = "3D/3dmodel.model";
    const std::size_t header = package.find(std::string("PK\3\4", 4));
    std::size_t at = header;
    while (at != std::string::npos && package.compare(at + 30, name.size(), name) != 0)
        at = package.find(std::string("PK\3\4", 4), at + 1);
    ASSERT_NE(at, std::string::npos);
    auto u32 = [&](std::size_t offset) {
        std::uint32_t value = 0;
        std::memcpy(&value, package.data() + at + offset, 4); // little-endian, as this target
        return value;
    };
    const std::uint32_t crc = u32(14), compressed = u32(18), size = u32(22);
    ASSERT_LE(at + 30 + name.size() + compressed, package.size());
    std::string text(size, '\0');
    inflate_state inflater;
    isal_inflate_init(&inflater);
    inflater.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(package.data() + at + 30 + name.size()));
    inflater.avail_in = compressed;
    inflater.next_out = reinterpret_cast<std::uint8_t*>(text.data());
    inflater.avail_out = size;
    ASSERT_EQ(isal_inflate_stateless(&inflater), ISAL_DECOMP_OK);
    EXPECT_EQ(inflater.avail_out, 0u);
    EXPECT_EQ(crc32_gzip_refl(0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), crc);
    EXPECT_NE(text.find("<metadata name=\"Title\">" + title + "</metadata>\n<metadata name=\"Application\">"),
              std::string::npos);
    EXPECT_NE(text.find("<object id=\"2\" type=\"model\" name=\"Small\""), std::string::npos);
    const std::string end = "</build>\n</model>\n";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST(SceneLayout, AnUnwritablePathGivesAReason)
{
    host_test::TempFolder folder;
    const std::string reason =
        host::write_scene(two_part_scene(), format_of(".glb"), folder.file("missing-folder/two.glb"));
    EXPECT_FALSE(reason.empty());
}

// --- every output whole, or nothing of it ---

// The names in `folder`, sorted.
std::set<std::string> names_in(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The files each format writes: the output and its companions.
const struct {
    const char* extension;
    std::set<std::string> files;
} WRITTEN_FILES[] = {
    {".glb", {"two.glb"}}, {".gltf", {"two.gltf", "two.bin"}}, {".obj", {"two.obj", "two.mtl"}},
    {".stl", {"two.stl"}}, {".ply", {"two.ply"}},              {".3mf", {"two.3mf"}},
};

TEST(WholeOutput, EveryFormatWritesItsFilesAndNothingElse)
{
    for (const auto& c : WRITTEN_FILES) {
        SCOPED_TRACE(c.extension);
        host_test::TempFolder folder;
        const std::string path = folder.file(std::string("two") + c.extension);
        ASSERT_EQ(host::write_scene(two_part_scene(), format_of(c.extension), path), "");
        EXPECT_EQ(names_in(folder.path()), c.files) << "no temporary file is left";
        Assimp::Importer importer;
        EXPECT_NE(importer.ReadFile(path, 0), nullptr) << importer.GetErrorString();
    }
}

// A full disk: the output is a symbolic link to /dev/full, whose every write
// fails. The write fails with the system's reason, and no file of the output
// (a companion included) is left; the link stays as it was.
TEST(WholeOutput, AFullDiskFailsTheWriteAndLeavesNothing)
{
    for (const auto& c : WRITTEN_FILES) {
        SCOPED_TRACE(c.extension);
        host_test::TempFolder folder;
        const std::string path = folder.file(std::string("two") + c.extension);
        std::filesystem::create_symlink("/dev/full", path);
        const std::string reason = host::write_scene(two_part_scene(), format_of(c.extension), path);
        EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
        EXPECT_EQ(names_in(folder.path()), std::set<std::string>{std::string("two") + c.extension});
        EXPECT_EQ(std::filesystem::read_symlink(path), "/dev/full");
    }
}

// A companion that cannot be written fails the output too, and the output
// is not left naming a companion that is not there.
TEST(WholeOutput, AFailedCompanionFailsTheOutputAndLeavesNothing)
{
    for (const auto& [extension, companion] : {std::pair{".gltf", "two.bin"}, std::pair{".obj", "two.mtl"}}) {
        SCOPED_TRACE(extension);
        host_test::TempFolder folder;
        std::filesystem::create_symlink("/dev/full", folder.path() / companion);
        const std::string path = folder.file(std::string("two") + extension);
        const std::string reason = host::write_scene(two_part_scene(), format_of(extension), path);
        EXPECT_NE(reason.find(std::string("'") + folder.file(companion) + "': No space left on device"),
                  std::string::npos)
            << reason;
        EXPECT_EQ(names_in(folder.path()), std::set<std::string>{companion});
    }
}

// Folders where no file can be made: the reason comes back and nothing is
// made. A read-only folder stops no one running as root, so that case is
// left out then.
TEST(WholeOutput, AFolderThatTakesNoFileGivesTheReason)
{
    host_test::TempFolder folder;
    folder.write("plain-file", "not a folder");
    std::filesystem::create_directory(folder.path() / "read-only");
    std::filesystem::permissions(folder.path() / "read-only", std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::owner_exec);
    const struct {
        const char* name;
        std::string path;
        const char* reason;
    } cases[] = {
        {"a missing folder", folder.file("missing-folder/two.gltf"), "No such file or directory"},
        {"a file in place of the folder", folder.file("plain-file/two.gltf"), "Not a directory"},
        {"a read-only folder", folder.file("read-only/two.gltf"), "Permission denied"},
    };
    for (const auto& c : cases) {
        if (geteuid() == 0 && std::string(c.name) == "a read-only folder")
            continue;
        const std::string reason = host::write_scene(two_part_scene(), format_of(".gltf"), c.path);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"plain-file", "read-only"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "read-only"));
    std::filesystem::permissions(folder.path() / "read-only", std::filesystem::perms::owner_all);
}

// An output that is a link to a file is written through the link: the file
// it names gets the scene and the link stays a link.
TEST(WholeOutput, ALinkToAFileIsWrittenThrough)
{
    host_test::TempFolder folder;
    std::filesystem::create_directory(folder.path() / "real");
    const std::string target = folder.write("real/old.glb", "old content");
    const std::string link = folder.file("two.glb");
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(host::write_scene(two_part_scene(), format_of(".glb"), link), "");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(host_test::read_file(target), "old content");
    EXPECT_EQ(names_in(folder.path() / "real"), std::set<std::string>{"old.glb"});
    Assimp::Importer importer;
    EXPECT_NE(importer.ReadFile(link, 0), nullptr) << importer.GetErrorString();
}

// --- what each format's own readers need ---

std::vector<std::string> blank_split(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;)
        tokens.push_back(token);
    return tokens;
}

// OBJ readers (tinyobjloader among them) take the first blank-separated
// token after `usemtl` and `newmtl` as the name: every material a face uses
// must be found that way, and keep its colour.
TEST(ObjOutput, EveryMaterialIsFoundByAReaderThatSplitsOnBlanks)
{
    host_test::TempFolder folder;
    const std::string path = folder.file("two.obj");
    ASSERT_EQ(host::write_scene(two_part_scene(), format_of(".obj"), path), "");

    std::map<std::string, std::vector<float>> diffuse_of_material;
    std::istringstream mtl(host_test::read_file(folder.file("two.mtl")));
    std::string current;
    for (std::string line; std::getline(mtl, line);) {
        const auto tokens = blank_split(line);
        if (tokens.empty())
            continue;
        if (tokens[0] == "newmtl") {
            ASSERT_EQ(tokens.size(), 2u) << "one token per name: " << line;
            current = tokens[1];
            diffuse_of_material[current];
        } else if (tokens[0] == "Kd" && tokens.size() == 4) {
            diffuse_of_material[current] = {std::stof(tokens[1]), std::stof(tokens[2]), std::stof(tokens[3])};
        }
    }
    std::set<std::string> used;
    std::istringstream obj(host_test::read_file(path));
    for (std::string line; std::getline(obj, line);) {
        const auto tokens = blank_split(line);
        if (!tokens.empty() && tokens[0] == "usemtl") {
            ASSERT_EQ(tokens.size(), 2u) << "one token per name: " << line;
            used.insert(tokens[1]);
        }
    }
    ASSERT_EQ(used.size(), 3u) << "red, green and the part's colour";
    std::vector<std::vector<float>> colours;
    for (const std::string& name : used) {
        ASSERT_EQ(diffuse_of_material.count(name), 1u) << "usemtl " << name << " has no newmtl";
        colours.push_back(diffuse_of_material[name]);
    }
    EXPECT_NE(std::find(colours.begin(), colours.end(), std::vector<float>{1, 0, 0}), colours.end());
    EXPECT_NE(std::find(colours.begin(), colours.end(), std::vector<float>{0, 1, 0}), colours.end());
}

// Every number of an OBJ file is written as printf's "%.9g" writes it, so
// that a float reads back as itself: corners of chosen and of random
// finite floats (each corner its own position, none welded), every `v` line
// against the standard library's text of the same float.
TEST(ObjOutput, EveryPositionIsWrittenInNineDigitsAsPrintfWritesIt)
{
    std::vector<float> values = {1.0f, 0.5f, -2.0f, 10.0f, 123456789.0f, 999999999.0f, 1e9f, 99999.9961f, 1e-4f,
                                 9.99999975e-5f, 1.00000005e-4f, 1e-5f, 0.1f, 0.3f, 1.0f / 3, 2.0f / 3, 3.40282347e38f,
                                 1.17549435e-38f, 1e-45f, 7.0e-39f, 8e-31f, 7.8e-31f, 1.2676506e30f, 1.3e30f,
                                 16777216.0f, 16777218.0f, 0.0f, 4.2949673e9f, 8.5070592e37f, 1.4e-44f};
    std::mt19937 random(279);
    while (values.size() < 30000) {
        const std::uint32_t bits = static_cast<std::uint32_t>(random());
        float value;
        std::memcpy(&value, &bits, 4);
        if (std::isfinite(value) && value != 0.0f)
            values.push_back(value);
    }
    // Each corner (x, y, z) = (value k, its neighbour, the corner's number):
    // no two corners the same.
    Scene scene;
    host::Face face{{}, RED};
    for (std::size_t k = 0; k + 3 <= values.size(); k += 3) {
        host::Triangle t;
        for (std::size_t c = 0; c < 3; ++c) {
            t.positions[3 * c] = values[k + c];
            t.positions[3 * c + 1] = values[(k + c + 1) % values.size()];
            t.positions[3 * c + 2] = static_cast<float>(k + c);
            t.normals[3 * c] = values[k + c] / 4;
            t.normals[3 * c + 1] = 0;
            t.normals[3 * c + 2] = 1;
        }
        face.triangles.push_back(t);
    }
    scene.parts.push_back(host::Part{"Part-1", {host::Mesh{"Part-1", {face}}}, std::nullopt, ""});
    host_test::TempFolder folder;
    const std::string path = folder.file("numbers.obj");
    ASSERT_EQ(host::write_scene(scene, format_of(".obj"), path), "");

    const auto text_of = [](float value) {
        char text[32];
        return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9).ptr);
    };
    std::vector<std::string> expected, written;
    for (const host::Triangle& t : face.triangles)
        for (std::size_t c = 0; c < 3; ++c)
            expected.push_back("v " + text_of(t.positions[3 * c]) + " " + text_of(t.positions[3 * c + 1]) + " " +
                               text_of(t.positions[3 * c + 2]));
    std::istringstream obj(host_test::read_file(path));
    for (std::string line; std::getline(obj, line);)
        if (line.rfind("v ", 0) == 0)
            written.push_back(line);
    ASSERT_EQ(written.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        ASSERT_EQ(written[k], expected[k]) << "corner " << k;
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(k)));
    return value;
}

// STL and PLY are written binary: a fifth of the size, and what slicers and
// mesh tools expect.
TEST(BinaryOutput, StlAndPlyAreBinary)
{
    host_test::TempFolder folder;
    const std::string stl = folder.file("two.stl");
    ASSERT_EQ(host::write_scene(two_part_scene(), format_of(".stl"), stl), "");
    const std::string stl_bytes = host_test::read_file(stl);
    // An 80-byte header, the triangle count, 50 bytes per triangle.
    ASSERT_GE(stl_bytes.size(), 84u);
    EXPECT_EQ(u32_at(stl_bytes, 80), 5u);
    EXPECT_EQ(stl_bytes.size(), 84u + 50u * 5u);

    const std::string ply = folder.file("two.ply");
    ASSERT_EQ(host::write_scene(two_part_scene(), format_of(".ply"), ply), "");
    const std::string ply_bytes = host_test::read_file(ply);
    const std::size_t header_end = ply_bytes.find("end_header\n");
    ASSERT_NE(header_end, std::string::npos);
    EXPECT_NE(ply_bytes.substr(0, header_end).find("\nformat binary_little_endian 1.0\n"), std::string::npos)
        << ply_bytes.substr(0, header_end);
}

// --- OBJ, STL and PLY: the same triangles read back ---

// A corner's position, in millimetres, and its triangle's colour as a
// reader gets it (none for STL).
using Corner = std::array<float, 6>;

// The corners of every triangle of `scene`, sorted; the colours are those
// the writers give a face (its own, else its part's).
std::vector<Corner> corners_of(const Scene& scene, bool with_colours)
{
    std::vector<Corner> corners;
    for (const host::Part& part : scene.parts)
        for (const host::Mesh& mesh : part.meshes)
            for (const host::Face& face : mesh.faces) {
                const Colour colour = with_colours ? face.colour.value_or(part.colour.value_or(Colour{})) : Colour{};
                for (const host::Triangle& t : face.triangles)
                    for (std::size_t k = 0; k < 3; ++k)
                        corners.push_back({t.positions[3 * k], t.positions[3 * k + 1], t.positions[3 * k + 2],
                                           colour.red, colour.green, colour.blue});
            }
    std::sort(corners.begin(), corners.end());
    return corners;
}

// What assimp reads of `path`: every triangle's corners, sorted, with the
// diffuse colour of its mesh's material, or its vertex colour (PLY keeps
// colours as bytes, so they come back to 1/255).
std::vector<Corner> corners_read(const aiScene& read, bool with_colours)
{
    std::vector<Corner> corners;
    for (unsigned m = 0; m < read.mNumMeshes; ++m) {
        const aiMesh& mesh = *read.mMeshes[m];
        const std::optional<Colour> diffuse = diffuse_of(read, mesh);
        for (unsigned f = 0; f < mesh.mNumFaces; ++f)
            for (unsigned k = 0; k < mesh.mFaces[f].mNumIndices; ++k) {
                const unsigned v = mesh.mFaces[f].mIndices[k];
                Colour colour;
                if (with_colours && mesh.mColors[0])
                    colour = Colour{std::round(mesh.mColors[0][v].r * 255) / 255, std::round(mesh.mColors[0][v].g * 255) / 255,
                                    std::round(mesh.mColors[0][v].b * 255) / 255};
                else if (with_colours && diffuse)
                    colour = *diffuse;
                corners.push_back({mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z, colour.red,
                                   colour.green, colour.blue});
            }
    }
    std::sort(corners.begin(), corners.end());
    return corners;
}

// A scene of three parts with five colours, some shared between parts, a
// part whose face has no colour, corners shared within and between faces,
// and normals of -0 beside 0.
Scene coloured_scene()
{
    const Colour blue{0, 0, 1}, grey{0.2f, 0.4f, 0.6f}; // every component a multiple of 1/255 or exact
    Scene scene = two_part_scene();
    host::Part third{"Part-3", {}, blue, ""};
    host::Face fan{{}, grey};
    for (int k = 0; k < 6; ++k) {
        host::Triangle t = triangle_at(static_cast<float>(k), -5, 3);
        t.normals = {0, -0.0f, 1, 0, 0, 1, -0.0f, 0, 1};
        fan.triangles.push_back(t);
    }
    third.meshes.push_back(host::Mesh{"Part-3", {fan, host::Face{{triangle_at(0, 0, 0)}, RED}, host::Face{{triangle_at(1, 2, 3)}, std::nullopt}}});
    scene.parts.push_back(third);
    return scene;
}

TEST(MeshFiles, ObjStlAndPlyReadBackWithTheSameTrianglesAndColours)
{
    const Scene scene = coloured_scene();
    const struct {
        const char* extension;
        bool colours;
    } cases[] = {{".obj", true}, {".stl", false}, {".ply", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        host_test::TempFolder folder;
        const std::string path = folder.file(std::string("scene") + c.extension);
        ASSERT_EQ(host::write_scene(scene, format_of(c.extension), path), "");
        Assimp::Importer importer;
        const aiScene* read = importer.ReadFile(path, aiProcess_ValidateDataStructure);
        ASSERT_NE(read, nullptr) << importer.GetErrorString();
        std::vector<Corner> expected = corners_of(scene, c.colours);
        if (std::string(c.extension) == ".ply")
            for (Corner& corner : expected) // colours as the nearest bytes
                for (std::size_t k = 3; k < 6; ++k)
                    corner[k] = std::round(corner[k] * 255.0f) / 255;
        EXPECT_EQ(corners_read(*read, c.colours), expected);
    }
}

struct BannerCase {
    const char* output;   // the file written
    const char* file;     // the file looked at: the output or its companion
    bool empty;           // written from a scene with no part
    std::size_t at;       // where the banner begins
    const char* before;   // the text before the program's name and version
    const char* after;    // the bytes after them ("": zeros to the 80th byte)
};

// Every file the program writes names it and its version where its format
// keeps such a note, and none names another program. (glTF's generator is
// checked in GltfOutput; 3MF's is its model's Application.)
TEST(MeshFiles, EveryWriterNamesThisProgramAndItsVersion)
{
    const std::string banner = std::string(host::PROGRAM_NAME) + " " + host::PROGRAM_VERSION;
    const std::size_t ply_comment = std::string("ply\nformat binary_little_endian 1.0\n").size();
    const BannerCase cases[] = {
        {"two.obj", "two.obj", false, 0, "# File produced by ", "\n"},
        {"two.obj", "two.mtl", false, 0, "# File produced by ", "\n"},
        {"two.ply", "two.ply", false, ply_comment, "comment Created by ", "\n"},
        {"two.stl", "two.stl", false, 0, "", ""}, // "": the header's 80 bytes filled with zeros
        {"empty.stl", "empty.stl", true, 0, "solid ", "\nendsolid "},
    };
    for (const BannerCase& c : cases) {
        SCOPED_TRACE(c.file);
        host_test::TempFolder folder;
        const Scene scene = c.empty ? Scene{} : two_part_scene();
        ASSERT_EQ(host::write_scene(scene, format_of(std::filesystem::path(c.output).extension().string()),
                                    folder.file(c.output)),
                  "");
        const std::string content = host_test::read_file(folder.file(c.file));
        const std::string expected = std::string(c.before) + banner;
        EXPECT_EQ(content.substr(c.at, expected.size()), expected);
        const std::string after = c.after[0] == '\0' ? std::string(80 - banner.size(), '\0') : std::string(c.after);
        EXPECT_EQ(content.substr(c.at + expected.size(), after.size()), after);
        std::string head = content.substr(0, 512);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char b) { return static_cast<char>(std::tolower(b)); });
        EXPECT_EQ(head.find("assimp"), std::string::npos) << head;
        EXPECT_EQ(head.find("asset import"), std::string::npos) << head;
    }
}

// Binary STL: the 80-byte header, the count, and per triangle the unit sum of
// its corner normals, its corners as given and a zero attribute.
TEST(MeshFiles, AnStlTriangleCarriesTheUnitSumOfItsCornerNormals)
{
    Scene scene;
    host::Triangle t = triangle_at(1, 2, 3);
    t.normals = {0, 0, 2, 0, 1, 1, 0, 0, 0};
    scene.parts.push_back(host::Part{"Part-1", {host::Mesh{"Part-1", {host::Face{{t}, RED}}}}, std::nullopt, ""});
    host_test::TempFolder folder;
    const std::string path = folder.file("one.stl");
    ASSERT_EQ(host::write_scene(scene, format_of(".stl"), path), "");
    const std::string bytes = host_test::read_file(path);
    ASSERT_EQ(bytes.size(), 84u + 50u);
    float record[12];
    std::memcpy(record, bytes.data() + 84, sizeof record);
    const float inverse_length = 1 / std::sqrt(10.0f); // of (0, 1, 3)
    EXPECT_FLOAT_EQ(record[0], 0);
    EXPECT_FLOAT_EQ(record[1], inverse_length);
    EXPECT_FLOAT_EQ(record[2], 3 * inverse_length);
    EXPECT_TRUE(std::equal(record + 3, record + 12, t.positions.begin()));
    EXPECT_EQ(bytes.substr(132, 2), std::string(2, '\0'));
}

// PLY's face list is `vertex_indices`, the name most readers look for, and
// a reader that expects it reads every face.
TEST(PlyOutput, TheFaceListIsVertexIndicesAndEveryFaceIsRead)
{
    host_test::TempFolder folder;
    const std::string path = folder.file("scene.ply");
    ASSERT_EQ(host::write_scene(coloured_scene(), format_of(".ply"), path), "");
    const host_test::PlyRead read = host_test::read_ply_expecting_vertex_indices(host_test::read_file(path));
    EXPECT_EQ(read.fault, "");
    EXPECT_EQ(read.faces, 13u);
}

// assimp's reader takes a line feed at the start of the binary body for the
// end of the header and reads every vertex a byte late, refusing the file
// or misplacing its corners. A scene whose first vertex's x begins with
// that byte is written with another vertex first, and read whole.
TEST(PlyOutput, AFirstXThatBeginsWithALineFeedIsNotTheFirstByteOfTheBody)
{
    const std::uint32_t line_feed_bits = 0x4120000Au; // 10.000001, lowest byte '\n'
    float x = 0;
    std::memcpy(&x, &line_feed_bits, 4);
    Scene scene;
    host::Face face{{}, RED};
    for (float y : {0.0f, 20.0f, 40.0f})
        face.triangles.push_back(triangle_at(x, y, 0));
    scene.parts.push_back(host::Part{"Part-1", {host::Mesh{"Part-1", {face}}}, std::nullopt, ""});

    host_test::TempFolder folder;
    const std::string path = folder.file("line_feed.ply");
    ASSERT_EQ(host::write_scene(scene, format_of(".ply"), path), "");
    const std::string bytes = host_test::read_file(path);
    const std::size_t body = bytes.find("end_header\n") + 11;
    ASSERT_LT(body, bytes.size());
    EXPECT_NE(bytes[body], '\n');

    const host_test::PlyRead own = host_test::read_ply_expecting_vertex_indices(bytes);
    EXPECT_EQ(own.fault, "");
    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile(path, aiProcess_ValidateDataStructure);
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    EXPECT_EQ(corners_read(*read, false), corners_of(scene, false)) << "every corner where it was";
}

// A PLY vertex colour is the nearest byte to the component times 255, the
// byte the 3MF writer gives the same colour: the default green's 0.501 is
// 128 in both, not 127.
TEST(PlyOutput, AColourIsTheNearestByteAsIn3mf)
{
    const struct {
        float component;
        int byte;
    } cases[] = {{0.0f, 0}, {0.501f, 128}, {0.7f, 179}, {0.2f, 51}, {0.25f, 64}, {0.998f, 254}, {0.999f, 255}, {1.0f, 255}};
    Scene scene;
    host::Mesh mesh{"Part-1", {}};
    for (std::size_t k = 0; k < std::size(cases); ++k) // face k lies from x = 100 k to 100 k + 10
        mesh.faces.push_back(host::Face{{triangle_at(100.0f * static_cast<float>(k), 0, 0)},
                                        Colour{cases[k].component, cases[k].component, cases[k].component}});
    scene.parts.push_back(host::Part{"Part-1", {mesh}, std::nullopt, ""});

    host_test::TempFolder folder;
    const std::string ply = folder.file("grey.ply");
    ASSERT_EQ(host::write_scene(scene, format_of(".ply"), ply), "");
    const std::string bytes = host_test::read_file(ply);
    const host_test::PlyRead read = host_test::read_ply_expecting_vertex_indices(bytes);
    ASSERT_EQ(read.fault, "");
    ASSERT_EQ(read.vertices, 3 * std::size(cases));
    // Each vertex: six floats (position, normal), then red, green, blue, alpha.
    const std::size_t body = bytes.find("end_header\n") + 11;
    std::map<std::size_t, std::set<int>> bytes_of_face;
    for (std::size_t v = 0; v < read.vertices; ++v) {
        const std::size_t at = body + 28 * v;
        float x = 0;
        std::memcpy(&x, bytes.data() + at, 4);
        for (std::size_t c = 0; c < 3; ++c)
            bytes_of_face[static_cast<std::size_t>(x / 100.0f)].insert(static_cast<unsigned char>(bytes[at + 24 + c]));
    }
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(bytes_of_face[k], std::set<int>{cases[k].byte}) << "component " << cases[k].component;

#ifdef GRAVOLITH_HAVE_LIB3MF
    const std::string three_mf = folder.file("grey.3mf");
    ASSERT_EQ(host::write_scene(scene, format_of(".3mf"), three_mf), "");
    std::string error;
    const host_test::ColoursByPart objects = host_test::read_with_lib3mf(three_mf, error);
    ASSERT_EQ(error, "");
    std::map<host_test::Rgb, int> from_ply;
    for (const auto& [face, byte] : bytes_of_face)
        ++from_ply[{*byte.begin(), *byte.begin(), *byte.begin()}];
    EXPECT_EQ(objects.at("Part-1"), from_ply) << "the 3MF file's colours are the PLY file's";
#endif
}

// The JSON of a written .gltf, or of a .glb's first chunk.
std::string gltf_json(const std::string& path)
{
    const std::string bytes = host_test::read_file(path);
    if (path.size() > 4 && path.substr(path.size() - 4) == ".glb") {
        EXPECT_EQ(bytes.substr(0, 4), "glTF");
        EXPECT_EQ(u32_at(bytes, 8), bytes.size()) << "the header's length is the file's";
        const std::uint32_t length = u32_at(bytes, 12);
        EXPECT_EQ(length % 4, 0u);
        EXPECT_EQ(bytes.substr(16, 4), "JSON");
        return bytes.substr(20, length);
    }
    return bytes;
}

// The glTF asset names this program; the extensions listed are only those
// used; a buffer's file name is a percent-encoded URI; the root's extras name
// the source file, a part's extras hold its information text, with plain
// line ends and without the translator's rule of "=".
TEST(GltfOutput, NamesThisProgramListsOnlyUsedExtensionsEncodesUrisAndKeepsTheSourceAndInfo)
{
    for (const char* extension : {".glb", ".gltf"}) {
        SCOPED_TRACE(extension);
        host_test::TempFolder folder;
        const std::string path = folder.file(std::string("two parts \xc3\xa9") + extension);
        Scene scene = two_part_scene();
        // As the translator gives it: Windows line ends, and a rule of "="
        // under it for the viewer's panel, which glTF readers are spared.
        scene.parts[1].info_text = "File Type = GRAVOLITH\r\n\r\nFile Name = two.x_t\r\n\r\n" + std::string(36, '=');
        ASSERT_EQ(host::write_scene(scene, format_of(extension), path), "");
        const std::string json = gltf_json(path);
        EXPECT_NE(json.find(R"("children":[1,2],"extras":{"source":"two.x_t"}})"), std::string::npos) << json;
        EXPECT_NE(json.find(R"("name":"Part-2","mesh":1,"extras":{"info")"), std::string::npos) << json;
        EXPECT_NE(json.find(R"("extras":{"info":"File Type = GRAVOLITH\n\nFile Name = two.x_t"})"),
                  std::string::npos)
            << json;
        EXPECT_NE(json.find(std::string("\"generator\":\"") + host::PROGRAM_NAME + " " + host::PROGRAM_VERSION + "\""),
                  std::string::npos)
            << json.substr(0, 200);
        // Each extension listed is used: its name appears again as a key.
        const std::size_t list = json.find("\"extensionsUsed\"");
        if (list != std::string::npos) {
            const std::string names = json.substr(list, json.find(']', list) - list);
            for (std::size_t at = names.find('"', 17); at != std::string::npos; at = names.find('"', names.find('"', at + 1) + 1)) {
                const std::string name = names.substr(at, names.find('"', at + 1) - at + 1);
                EXPECT_NE(json.find(name + ":"), std::string::npos) << name << " is listed but not used";
            }
        }
        if (std::string(extension) == ".gltf") {
            EXPECT_NE(json.find("\"uri\":\"two%20parts%20%C3%A9.bin\""), std::string::npos) << json;
            EXPECT_TRUE(std::filesystem::exists(folder.file("two parts \xc3\xa9.bin")));
            // assimp 5.2's reader does not decode URIs, so it cannot follow
            // this one; glTF's own readers do (a plain name reads back in
            // EveryFormat).
            continue;
        }
        Assimp::Importer importer;
        const aiScene* read = importer.ReadFile(path, 0);
        ASSERT_NE(read, nullptr) << importer.GetErrorString();
    }
}

// A primitive's corners with the same position and normal are one vertex;
// its indices are 16-bit below 65,535 vertices (the largest 16-bit value is
// kept for primitive restart) and 32-bit from there. Normals are written as
// unit vectors, as glTF asks.
TEST(GltfOutput, CornersWithThePositionAndNormalOfAnotherAreOneVertexAndIndicesFitTheVertices)
{
    host::Triangle lower, upper, side;
    lower.positions = {0, 0, 0, 10, 0, 0, 10, 10, 0};
    upper.positions = {0, 0, 0, 10, 10, 0, 0, 10, 0};
    lower.normals = upper.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    side.positions = {0, 0, 0, 10, 0, 0, 0, 0, 10}; // two corners shared, but not their normals
    side.normals = {0, -2, 0, 0, -2, 0, 0, -2, 0};
    Scene shared;
    shared.parts.push_back(host::Part{"Part-1", {}, std::nullopt, ""});
    shared.parts[0].meshes.push_back(host::Mesh{"Part-1", {host::Face{{lower, upper}, RED}, host::Face{{side}, RED}}});

    // 21,845 triangles of their own corners: 65,535 vertices.
    Scene many;
    many.parts.push_back(host::Part{"Part-1", {}, std::nullopt, ""});
    many.parts[0].meshes.push_back(host::Mesh{"Part-1", {host::Face{{}, RED}}});
    for (int t = 0; t < 21845; ++t)
        many.parts[0].meshes[0].faces[0].triangles.push_back(triangle_at(30.0f * static_cast<float>(t), 0, 0));

    const struct {
        const char* name;
        const Scene& scene;
        unsigned triangles;
        const char* vertices;
        const char* indices;
    } cases[] = {
        {"a shared edge", shared, 3, R"("componentType":5126,"count":7,"type":"VEC3")",
         R"("componentType":5123,"count":9,"type":"SCALAR")"},
        {"65,535 vertices", many, 21845, R"("componentType":5126,"count":65535,"type":"VEC3")",
         R"("componentType":5125,"count":65535,"type":"SCALAR")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_test::TempFolder folder;
        const std::string path = folder.file("part.glb");
        ASSERT_EQ(host::write_scene(c.scene, format_of(".glb"), path), "");
        const std::string json = gltf_json(path);
        EXPECT_NE(json.find(c.vertices), std::string::npos) << json.substr(0, 2000);
        EXPECT_NE(json.find(c.indices), std::string::npos) << json.substr(0, 2000);
        Assimp::Importer importer;
        const aiScene* read = importer.ReadFile(path, aiProcess_ValidateDataStructure);
        ASSERT_NE(read, nullptr) << importer.GetErrorString();
        ASSERT_EQ(read->mNumMeshes, 1u);
        EXPECT_EQ(read->mMeshes[0]->mNumFaces, c.triangles);
        const aiFace& last = read->mMeshes[0]->mFaces[c.triangles - 1];
        ASSERT_EQ(last.mNumIndices, 3u);
        const host::Triangle& written = c.scene.parts[0].meshes[0].faces.back().triangles.back();
        for (unsigned corner = 0; corner < 3; ++corner) {
            const aiVector3D& p = read->mMeshes[0]->mVertices[last.mIndices[corner]];
            EXPECT_FLOAT_EQ(p.x * 1000, written.positions[3 * corner]) << "the last triangle's corner " << corner;
            EXPECT_FLOAT_EQ(p.z * 1000, written.positions[3 * corner + 2]);
            const aiVector3D& n = read->mMeshes[0]->mNormals[last.mIndices[corner]];
            EXPECT_EQ(n, aiVector3D(0, written.normals[1] < 0 ? -1.0f : 0.0f, written.normals[1] < 0 ? 0.0f : 1.0f));
        }
    }
}

// Welding, on the cases that take its every path: a corner met again long
// after it was first met (past the corners the writer keeps at hand), a
// strip of shared corners far longer than the writer welds at once, faces
// of one colour sharing corners while a face of another colour has the same
// ones, corners given in other bits but written the same, and parts with
// the same corners. In each primitive read back: every corner is the vertex
// it was given as (its position in metres, its normal a unit vector), no
// two vertices are equal, and the vertices are numbered in the order their
// first corners come.
TEST(GltfOutput, EachPrimitiveWeldsEqualCornersIntoVerticesNumberedAsTheyFirstCome)
{
    const auto triangle = [](std::array<float, 9> positions, std::array<float, 3> normal) {
        host::Triangle t;
        t.positions = positions;
        for (std::size_t k = 0; k < 9; ++k)
            t.normals[k] = normal[k % 3];
        return t;
    };
    const auto one_part = [](std::vector<host::Face> faces) {
        Scene scene;
        scene.parts.push_back(host::Part{"Part-1", {host::Mesh{"Part-1", std::move(faces)}}, std::nullopt, ""});
        return scene;
    };
    const std::array<float, 3> up{0, 0, 1};

    host::Face long_after{{triangle({0, 0, 0, 1, 0, 0, 0, 1, 0}, up)}, RED};
    for (int t = 1; t <= 1500; ++t)
        long_after.triangles.push_back(triangle_at(20.0f * static_cast<float>(t), 5, 0));
    long_after.triangles.push_back(triangle({0, 0, 0, -1, 0, 0, 0, -1, 0}, up));

    host::Face strip{{}, RED};
    const auto strip_corner = [](int i) { return std::array<float, 3>{10.0f * static_cast<float>(i / 2), 10.0f * static_cast<float>(i % 2), 0}; };
    for (int t = 0; t < 3000; ++t) {
        std::array<float, 9> positions;
        for (int c = 0; c < 3; ++c)
            for (int a = 0; a < 3; ++a)
                positions[static_cast<std::size_t>(3 * c + a)] = strip_corner(t + c)[static_cast<std::size_t>(a)];
        strip.triangles.push_back(triangle(positions, up));
    }

    const std::array<float, 9> square_lower{0, 0, 0, 10, 0, 0, 10, 10, 0}, square_upper{0, 0, 0, 10, 10, 0, 0, 10, 0};
    const Scene sharing = one_part({host::Face{{triangle(square_lower, up)}, RED}, host::Face{{triangle(square_upper, up)}, RED},
                                    host::Face{{triangle(square_lower, up), triangle(square_upper, up)}, GREEN}});
    const Scene written_the_same =
        one_part({host::Face{{triangle(square_lower, up), triangle(square_upper, {0, 0, 2}), triangle(square_lower, {0, 0, 0.5f})}, RED}});
    Scene two_parts = one_part({host::Face{{triangle(square_lower, up), triangle(square_upper, up)}, RED}});
    two_parts.parts.push_back(two_parts.parts[0]);
    two_parts.parts[1].name = two_parts.parts[1].meshes[0].name = "Part-2";
    // A small primitive takes a small table of recent corners, which grows
    // for a large one after it; the strip's corners are the squares' again.
    host::Face small{{triangle(square_lower, up), triangle(square_upper, up)}, RED};
    host::Face green_strip = strip;
    green_strip.colour = GREEN;
    host::Face green_small = small;
    green_small.colour = GREEN;

    const struct {
        const char* name;
        Scene scene;
        std::vector<unsigned> vertices; // per primitive
    } cases[] = {
        {"a corner met again long after", one_part({long_after}), {3 + 3 * 1500 + 2}},
        {"a strip longer than a run", one_part({strip}), {3002}},
        {"faces of one colour sharing corners", sharing, {4, 4}},
        {"corners given in other bits, written the same", written_the_same, {4}},
        {"parts with the same corners", two_parts, {4, 4}},
        {"a small primitive before a large one", one_part({small, green_strip}), {4, 3002}},
        {"a large primitive before a small one", one_part({strip, green_small}), {3002, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The primitives' triangles as given: each part's faces, a primitive
        // per run of one colour.
        std::vector<std::vector<const host::Triangle*>> primitives;
        for (const host::Part& part : c.scene.parts) {
            std::optional<Colour> colour;
            bool first = true;
            for (const host::Face& face : part.meshes[0].faces) {
                if (first || !(face.colour == colour))
                    primitives.emplace_back();
                first = false;
                colour = face.colour;
                for (const host::Triangle& t : face.triangles)
                    primitives.back().push_back(&t);
            }
        }
        host_test::TempFolder folder;
        const std::string path = folder.file("part.glb");
        ASSERT_EQ(host::write_scene(c.scene, format_of(".glb"), path), "");
        Assimp::Importer importer;
        const aiScene* read = importer.ReadFile(path, aiProcess_ValidateDataStructure);
        ASSERT_NE(read, nullptr) << importer.GetErrorString();
        ASSERT_EQ(read->mNumMeshes, primitives.size());
        for (std::size_t p = 0; p < primitives.size(); ++p) {
            SCOPED_TRACE("primitive " + std::to_string(p));
            const aiMesh& mesh = *read->mMeshes[p];
            EXPECT_EQ(mesh.mNumVertices, c.vertices[p]);
            ASSERT_EQ(mesh.mNumFaces, primitives[p].size());
            std::set<std::array<float, 6>> distinct;
            for (unsigned v = 0; v < mesh.mNumVertices; ++v)
                distinct.insert({mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z, mesh.mNormals[v].x,
                                 mesh.mNormals[v].y, mesh.mNormals[v].z});
            EXPECT_EQ(distinct.size(), mesh.mNumVertices) << "two vertices are equal";
            unsigned next = 0;
            for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
                ASSERT_EQ(mesh.mFaces[f].mNumIndices, 3u);
                const host::Triangle& given = *primitives[p][f];
                for (unsigned corner = 0; corner < 3; ++corner) {
                    const unsigned index = mesh.mFaces[f].mIndices[corner];
                    ASSERT_LE(index, next) << "triangle " << f << " corner " << corner << " comes before its vertex's first";
                    next += index == next ? 1 : 0;
                    const float* n = &given.normals[3 * corner];
                    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    for (unsigned a = 0; a < 3; ++a) {
                        EXPECT_FLOAT_EQ(mesh.mVertices[index][a], given.positions[3 * corner + a] * 0.001f)
                            << "triangle " << f << " corner " << corner;
                        EXPECT_NEAR(mesh.mNormals[index][a], n[a] / length, 1e-6) << "triangle " << f << " corner " << corner;
                    }
                }
            }
            EXPECT_EQ(next, mesh.mNumVertices);
        }
    }
}

// A position or normal that is not a finite number cannot be written to
// glTF's bounds: the write is refused, naming the part, and leaves no file.
TEST(GltfOutput, APositionOrNormalThatIsNotFiniteIsRefusedAndNothingIsWritten)
{
    for (const char* extension : {".glb", ".gltf"})
        for (const bool in_normal : {false, true}) {
            SCOPED_TRACE(std::string(extension) + (in_normal ? " normal" : " position"));
            Scene scene = two_part_scene();
            host::Triangle& t = scene.parts[1].meshes[0].faces[0].triangles[0];
            (in_normal ? t.normals : t.positions)[4] = in_normal ? INFINITY : NAN;
            host_test::TempFolder folder;
            const std::string reason = host::write_scene(scene, format_of(extension), folder.file(std::string("two") + extension));
            EXPECT_NE(reason.find("part 'Part-2' has a position or normal that is not a finite number"), std::string::npos)
                << reason;
            EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
        }
}

// The fewest significant digits that read back as exactly `value` as a
// float, found by trying each count in turn.
int fewest_digits_of(float value)
{
    for (int digits = 1;; ++digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            return digits;
    }
}

// The significant digits of a JSON number: those of its mantissa from the
// first digit that is not 0, trailing zeros of a fraction left out.
int significant_digits_in(const std::string& number)
{
    std::string mantissa = number.substr(0, number.find_first_of("eE"));
    const bool fraction = mantissa.find('.') != std::string::npos;
    std::erase_if(mantissa, [](char c) { return c < '0' || c > '9'; });
    mantissa.erase(0, std::min(mantissa.find_first_not_of('0'), mantissa.size()));
    if (fraction)
        while (!mantissa.empty() && mantissa.back() == '0')
            mantissa.pop_back();
    return std::max(1, static_cast<int>(mantissa.size()));
}

// The numbers of the JSON array that follows `key` in `json`.
std::vector<std::string> json_numbers_after(const std::string& json, const std::string& key)
{
    std::vector<std::string> numbers;
    const std::size_t at = json.find(key);
    if (at == std::string::npos)
        return numbers;
    const std::size_t open = json.find('[', at);
    const std::string list = json.substr(open + 1, json.find(']', open) - open - 1);
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');)
        numbers.push_back(item);
    return numbers;
}

// A float accessor's bounds and a colour's factors are written in the fewest
// digits that read back as the same float (a float widened to a double and
// written whole takes 17: 0.800000011920929 for 0.8), in both glTF forms.
TEST(GltfOutput, BoundsAndColourFactorsAreTheFewestDigitsThatReadBackAsTheSameFloat)
{
    const std::array<std::array<float, 3>, 3> corners{{{0.1f, 12.5f, -3.0f}, {100.0f / 3, 7.0f, 2.2f}, {-1.7f, 30.0f, 0.45f}}};
    host::Triangle t;
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t a = 0; a < 3; ++a) {
            t.positions[3 * c + a] = corners[c][a];
            t.normals[3 * c + a] = a == 2 ? 1.0f : 0.0f;
        }
    const Colour colour{0.8f, 0.501f, 0.7f};
    Scene scene;
    scene.parts.push_back(host::Part{"Part-1", {host::Mesh{"Part-1", {host::Face{{t}, colour}}}}, std::nullopt, ""});

    // The bounds in metres, scaled in float as the writer scales them.
    std::array<float, 3> low{}, high{};
    for (std::size_t a = 0; a < 3; ++a) {
        low[a] = std::min({corners[0][a], corners[1][a], corners[2][a]}) * 0.001f;
        high[a] = std::max({corners[0][a], corners[1][a], corners[2][a]}) * 0.001f;
    }
    for (const char* extension : {".glb", ".gltf"}) {
        SCOPED_TRACE(extension);
        host_test::TempFolder folder;
        const std::string path = folder.file(std::string("part") + extension);
        ASSERT_EQ(host::write_scene(scene, format_of(extension), path), "");
        const std::string json = gltf_json(path);
        const struct {
            const char* key;
            std::array<float, 3> values;
        } arrays[] = {{"\"min\"", low}, {"\"max\"", high}, {"\"baseColorFactor\"", {colour.red, colour.green, colour.blue}}};
        for (const auto& array : arrays) {
            SCOPED_TRACE(array.key);
            const std::vector<std::string> numbers = json_numbers_after(json, array.key);
            ASSERT_GE(numbers.size(), 3u) << json;
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(std::strtof(numbers[k].c_str(), nullptr), array.values[k]) << numbers[k] << " reads back as the float";
                EXPECT_EQ(significant_digits_in(numbers[k]), fewest_digits_of(array.values[k])) << numbers[k];
            }
        }
        EXPECT_NE(json.find("\"baseColorFactor\":[0.8,0.501,0.7,1]"), std::string::npos) << json;
    }
}

TEST(GltfOutput, OnlyGltfTurnsZUpIntoYUpAtTheRoot)
{
    for (const char* extension : {".glb", ".gltf", ".obj", ".stl", ".ply", ".3mf"}) {
        SCOPED_TRACE(extension);
        aiScene* built = host_test::assimp_scene(two_part_scene(), format_of(extension));
        const aiMatrix4x4& m = built->mRootNode->mTransformation;
        const aiVector3D up = m * aiVector3D(0, 0, 1);
        const bool gltf = std::string(extension).rfind(".gl", 0) == 0;
        EXPECT_EQ(up, gltf ? aiVector3D(0, 1, 0) : aiVector3D(0, 0, 1));
        EXPECT_EQ(m * aiVector3D(1, 0, 0), aiVector3D(1, 0, 0));
        EXPECT_FLOAT_EQ(built->mMeshes[0]->mVertices[1].z, 0.0f) << "positions are not turned";
        delete built;
    }
}

} // namespace
