// The assimp scene of a scene, for tests that hand it to assimp (see
// tests/host/assimp_scene.h). The program itself writes every format with
// its own writers and does not link assimp.
#include "tests/host/assimp_scene.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <vector>

#include <assimp/material.h>
#include <assimp/scene.h>

#include "host/materials.h"

namespace host_test {

// Named, not anonymous: this source may share a unity batch with others.
namespace assimp_scene_parts {

using host::Colour;
using host::Face;
using host::Mesh;
using host::OutputFormat;
using host::Triangle;

using ColourKey = std::array<float, 3>;

// std::array supplies the ordering that std::map needs for its keys. Channels are compared
// exactly, so two colours share a material only if all three values are equal.
ColourKey key_of(const Colour& c)
{
    return {c.red, c.green, c.blue};
}

// The caller owns the returned material. AddProperty copies the values it is given, so the locals
// may go out of scope.
aiMaterial* material_of(const Colour& colour)
{
    auto* material = new aiMaterial;
    const aiColor4D rgba(colour.red, colour.green, colour.blue, 1.0f);
    const aiColor3D rgb(colour.red, colour.green, colour.blue);
    const aiString name(host::material_name(colour));
    material->AddProperty(&name, AI_MATKEY_NAME);
    // The colour is stored twice because formats look in different places: older ones read the
    // diffuse colour, physically based ones such as glTF the base colour.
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
    // Positions come in millimetres, so the factor is 0.001 metres divided by the metres in one
    // unit: 0.001 for a format in metres, 0.1 for centimetres, 1 for millimetres. The format is
    // held by reference and must outlive the assembler.
    explicit SceneAssembler(const OutputFormat& format)
        : format_(format), scale_(static_cast<float>(0.001 / format.metres_per_unit))
    {
    }

    // Frees only what was never handed over, for instance when building stops on an exception;
    // after hand_over both lists are empty.
    ~SceneAssembler()
    {
        for (aiMesh* mesh : meshes_)
            delete mesh;
        for (aiMaterial* material : materials_)
            delete material;
    }

    unsigned material_index(const Colour& colour)
    {
        // The size is taken before the push, so the index stored for a new colour is the place its
        // material is about to get. A known colour keeps its old index and adds nothing.
        const auto [it, added] = material_of_colour_.try_emplace(key_of(colour), static_cast<unsigned>(materials_.size()));
        if (added)
            materials_.push_back(material_of(colour));
        return it->second;
    }

    // One assimp mesh per distinct colour of the faces of `mesh`; returns
    // their indices.
    std::vector<unsigned> add_meshes(const Mesh& mesh, const Colour& default_colour)
    {
        // These two lists run in parallel, in the order colours first appear. Faces coloured red,
        // blue, red give two meshes, the first with the triangles of both red faces.
        std::vector<Colour> colours;
        std::vector<std::vector<const Triangle*>> triangles_by_colour;
        for (const Face& face : mesh.faces) {
            // Without this, a colour used only by empty faces would give a mesh with no triangles.
            if (face.triangles.empty())
                continue;
            const Colour colour = face.colour.value_or(default_colour);
            auto found = std::find(colours.begin(), colours.end(), colour);
            if (found == colours.end()) {
                colours.push_back(colour);
                triangles_by_colour.emplace_back();
                // push_back may move the storage and make the old iterator invalid, so it is taken
                // again.
                found = colours.end() - 1;
            }
            // The buckets hold pointers into the faces of the mesh, which stay valid because they
            // are used up before this method returns.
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
        // The arrays are made with new[] because aiMesh frees them with delete[] when it is
        // destroyed.
        mesh->mVertices = new aiVector3D[1];
        mesh->mNumFaces = 1;
        mesh->mFaces = new aiFace[1];
        mesh->mFaces[0].mNumIndices = 1;
        mesh->mFaces[0].mIndices = new unsigned[1]{0};
        mesh->mMaterialIndex = material_index(host::FALLBACK_COLOUR);
        meshes_.push_back(mesh);
        return static_cast<unsigned>(meshes_.size() - 1);
    }

    bool has_meshes() const { return !meshes_.empty(); }

    // Moves the meshes and materials into `scene`; at least one material,
    // which assimp's exporters expect.
    void hand_over(aiScene& scene)
    {
        // This has to run before the material count is taken, and it keeps the array below from
        // being empty.
        if (materials_.empty())
            material_index(host::FALLBACK_COLOUR);
        scene.mNumMeshes = static_cast<unsigned>(meshes_.size());
        scene.mMeshes = meshes_.empty() ? nullptr : new aiMesh*[meshes_.size()];
        std::copy(meshes_.begin(), meshes_.end(), scene.mMeshes);
        scene.mNumMaterials = static_cast<unsigned>(materials_.size());
        scene.mMaterials = new aiMaterial*[materials_.size()];
        std::copy(materials_.begin(), materials_.end(), scene.mMaterials);
        // The scene now owns the objects; without clearing the lists, the destructor would delete
        // them a second time. The colour map keeps its indices, so nothing may be added after this
        // call.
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
        // Corners are not shared between triangles: each has three vertices of its own, so
        // neighbours can keep different normals at the same point.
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
        // Runs on across triangles and is never reset, so triangle 2 gets vertices 6, 7 and 8.
        unsigned v = 0;
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            const Triangle& triangle = *triangles[t];
            aiFace& face = mesh->mFaces[t];
            face.mNumIndices = 3;
            face.mIndices = new unsigned[3];
            for (int corner = 0; corner < 3; ++corner, ++v) {
                // Each corner takes three floats in a row, so corner 2 starts at element 6.
                const float* p = &triangle.positions[static_cast<std::size_t>(corner) * 3];
                const float* n = &triangle.normals[static_cast<std::size_t>(corner) * 3];
                mesh->mVertices[v] = aiVector3D(p[0] * scale_, p[1] * scale_, p[2] * scale_);
                // Normals are not scaled: the scale is the same on all axes, so their direction
                // does not change.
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
    // Maps a colour to its place in materials_, so the two must grow together, as they do in
    // material_index.
    std::map<ColourKey, unsigned> material_of_colour_;
};

// With no indices the node keeps its default of no meshes. Otherwise the array passes to the node,
// which deletes it.
void set_meshes(aiNode& node, const std::vector<unsigned>& indices)
{
    if (indices.empty())
        return;
    node.mNumMeshes = static_cast<unsigned>(indices.size());
    node.mMeshes = new unsigned[indices.size()];
    std::copy(indices.begin(), indices.end(), node.mMeshes);
}


} // namespace assimp_scene_parts

using namespace assimp_scene_parts;

// Builds a root node with one child per part, and the caller owns the returned scene. Until the
// release at the end, a unique_ptr holds it.
aiScene* assimp_scene(const host::Scene& scene, const host::OutputFormat& format)
{
    SceneAssembler assembler(format);
    auto result = std::make_unique<aiScene>();
    result->mRootNode = new aiNode(scene.name.empty() ? std::string("Gravolith") : scene.name);
    aiNode& root = *result->mRootNode;
    // Turns a scene with z up into one with y up: x stays, the new y is the old z and the new z is
    // minus the old y, so (0, 0, 1) becomes (0, 1, 0). Being on the root, it covers all parts and
    // leaves the vertices as they are.
    if (format.y_up)
        root.mTransformation = aiMatrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);

    std::vector<aiNode*> children;
    for (const host::Part& part : scene.parts) {
        auto* node = new aiNode(part.name);
        // The parent has to be set by hand because the child array of the root is filled directly
        // below.
        node->mParent = &root;
        children.push_back(node);
        std::vector<unsigned> indices;
        for (const host::Mesh& mesh : part.meshes) {
            // A face's own colour wins, then the colour of its part, then the fallback.
            const auto added = assembler.add_meshes(mesh, part.colour.value_or(host::FALLBACK_COLOUR));
            indices.insert(indices.end(), added.begin(), added.end());
        }
        set_meshes(*node, indices);
    }
    if (!children.empty()) {
        root.mNumChildren = static_cast<unsigned>(children.size());
        root.mChildren = new aiNode*[children.size()];
        std::copy(children.begin(), children.end(), root.mChildren);
    }
    // Must come before hand_over, which empties the assembler. The point goes on the root, and
    // only when no part of the scene gave a triangle.
    if (!assembler.has_meshes() && format.empty_needs_point)
        set_meshes(root, {assembler.add_point_mesh()});
    assembler.hand_over(*result);
    return result.release();
}

} // namespace host_test
