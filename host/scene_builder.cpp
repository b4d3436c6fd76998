// The host's scene builder: turns the translator's calls by slot into the
// in-memory scene of host/scene.h. See host/scene_builder.h for what each
// handle means and how faces open and close.
#include "host/scene_builder.h"

#include <algorithm>

namespace host {

namespace {

// The translator passes one shared result word and never reads it; it is
// written all the same, as a builder should.
void answer(int* result, int value)
{
    if (result)
        *result = value;
}

// The triangles a face first has room for: as many as the face before it
// in the mesh held (faces alike come together: a block's sides, a plate's
// holes), at least a few and at most a bound, so that a small face after a
// large one takes little room.
constexpr std::size_t LEAST_FIRST_ROOM = 4;
constexpr std::size_t MOST_FIRST_ROOM = 256;

} // namespace

SceneBuilder::Node* SceneBuilder::any_node(int handle)
{
    if (handle < 1 || static_cast<std::size_t>(handle) > nodes_.size())
        return nullptr;
    return &nodes_[static_cast<std::size_t>(handle) - 1];
}

SceneBuilder::Node* SceneBuilder::node(int handle, Kind kind)
{
    Node* found = any_node(handle);
    return found && found->kind == kind ? found : nullptr;
}

const SceneBuilder::Node* SceneBuilder::node(int handle, Kind kind) const
{
    return const_cast<SceneBuilder*>(this)->node(handle, kind);
}

HRESULT SceneBuilder::new_node(Kind kind, int* handle)
{
    if (!handle)
        return E_POINTER;
    nodes_.push_back(Node{kind, {}, 0, {}, {}, false, {}, {}});
    *handle = static_cast<int>(nodes_.size());
    return S_OK;
}

Scene SceneBuilder::scene() const
{
    // Copies: changes nothing.
    return const_cast<SceneBuilder&>(*this).built_scene(false);
}

Scene SceneBuilder::take_scene()
{
    return built_scene(true);
}

Scene SceneBuilder::built_scene(bool move_faces)
{
    Scene scene;
    scene.point_tolerance = point_tolerance_;
    if (const Node* root = node(root_, Kind::root))
        scene.name = root->name;
    for (int handle : attached_groups_) {
        const Node* group = node(handle, Kind::group);
        Part part{group->name, {}, group->colour, group->info_text};
        for (int mesh_handle : group->meshes) {
            Node* mesh = node(mesh_handle, Kind::mesh);
            if (!move_faces) {
                part.meshes.push_back(Mesh{mesh->name, mesh->faces});
                continue;
            }
            part.meshes.push_back(Mesh{mesh->name, std::move(mesh->faces)});
            mesh->faces.clear();
            mesh->face_open = false;
        }
        scene.parts.push_back(std::move(part));
    }
    return scene;
}

HRESULT SceneBuilder::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IHostSceneBuilder) {
        *object = static_cast<IHostSceneBuilder*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG SceneBuilder::AddRef()
{
    return ++references_;
}

ULONG SceneBuilder::Release()
{
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT SceneBuilder::NewScene(int* scene, int* result)
{
    const HRESULT hr = new_node(Kind::scene, scene);
    answer(result, SUCCEEDED(hr));
    return hr;
}

HRESULT SceneBuilder::NewRoot(int* root, int* result)
{
    const HRESULT hr = new_node(Kind::root, root);
    if (SUCCEEDED(hr) && root_ == 0)
        root_ = *root;
    answer(result, SUCCEEDED(hr));
    return hr;
}

HRESULT SceneBuilder::NewGroup(int* group, int* result)
{
    const HRESULT hr = new_node(Kind::group, group);
    answer(result, SUCCEEDED(hr));
    if (SUCCEEDED(hr) && part_started_)
        part_started_(++groups_made_);
    return hr;
}

HRESULT SceneBuilder::NewMesh(int* mesh, int* result)
{
    const HRESULT hr = new_node(Kind::mesh, mesh);
    answer(result, SUCCEEDED(hr));
    return hr;
}

HRESULT SceneBuilder::AddMeshToGroup(int group, int mesh, int* result)
{
    Node* group_node = node(group, Kind::group);
    Node* mesh_node = node(mesh, Kind::mesh);
    // A mesh belongs to one group at most, once.
    if (!group_node || !mesh_node || mesh_node->parent != 0) {
        answer(result, 0);
        return E_INVALIDARG;
    }
    mesh_node->parent = group;
    group_node->meshes.push_back(mesh);
    answer(result, 1);
    return S_OK;
}

HRESULT SceneBuilder::AttachChild(int child, int parent, int* result)
{
    Node* child_node = any_node(child);
    Node* parent_node = any_node(parent);
    const bool root_under_scene = child_node && parent_node && child_node->kind == Kind::root &&
                                  parent_node->kind == Kind::scene;
    const bool group_under_root = child_node && parent_node && child_node->kind == Kind::group &&
                                  parent_node->kind == Kind::root;
    if (!(root_under_scene || group_under_root) || child_node->parent != 0) {
        answer(result, 0);
        return E_INVALIDARG;
    }
    child_node->parent = parent;
    if (group_under_root && parent == root_)
        attached_groups_.push_back(child);
    answer(result, 1);
    return S_OK;
}

HRESULT SceneBuilder::BeginFace(int mesh, int* result)
{
    Node* mesh_node = node(mesh, Kind::mesh);
    if (!mesh_node) {
        answer(result, 0);
        return E_INVALIDARG;
    }
    // A face left open ends here: its triangles are kept, uncoloured unless
    // a colour came.
    mesh_node->faces.emplace_back();
    mesh_node->face_open = true;
    answer(result, 1);
    return S_OK;
}

HRESULT SceneBuilder::EndFace(int mesh, int* result)
{
    Node* mesh_node = node(mesh, Kind::mesh);
    if (!mesh_node) {
        answer(result, 0);
        return E_INVALIDARG;
    }
    mesh_node->face_open = false;
    answer(result, 1);
    return S_OK;
}

HRESULT SceneBuilder::AddTriangle(int mesh, const float* positions, const float* normals, int* result)
{
    Node* mesh_node = node(mesh, Kind::mesh);
    if (!mesh_node || !positions || !normals) {
        answer(result, 0);
        return mesh_node ? E_POINTER : E_INVALIDARG;
    }
    if (!mesh_node->face_open) {
        mesh_node->faces.emplace_back();
        mesh_node->face_open = true;
    }
    // The translator tells no face's size ahead. A face's triangles grow
    // four times at each step, from room for a face like the one before: a
    // face of a million triangles is moved about ten times rather than
    // twenty, and the room not yet written takes no memory the system has to
    // clear.
    std::vector<Triangle>& triangles = mesh_node->faces.back().triangles;
    if (triangles.size() == triangles.capacity()) {
        const std::vector<Face>& faces = mesh_node->faces;
        const std::size_t before = faces.size() > 1 ? faces[faces.size() - 2].triangles.size() : 0;
        triangles.reserve(triangles.empty() ? std::clamp(before, LEAST_FIRST_ROOM, MOST_FIRST_ROOM)
                                            : 4 * triangles.capacity());
    }
    Triangle& triangle = triangles.emplace_back();
    std::copy_n(positions, 9, triangle.positions.begin());
    std::copy_n(normals, 9, triangle.normals.begin());
    answer(result, 1);
    return S_OK;
}

HRESULT SceneBuilder::set_face_colour(int mesh, Colour colour)
{
    Node* mesh_node = node(mesh, Kind::mesh);
    if (!mesh_node || !mesh_node->face_open)
        return E_INVALIDARG;
    mesh_node->faces.back().colour = colour;
    return S_OK;
}

HRESULT SceneBuilder::SetMeshColour(int mesh, float red, float green, float blue, int* result)
{
    const HRESULT hr = set_face_colour(mesh, Colour{red, green, blue});
    answer(result, SUCCEEDED(hr));
    return hr;
}

HRESULT SceneBuilder::SetMeshColourAlt(int mesh, float red, float green, float blue, int* result)
{
    const HRESULT hr = set_face_colour(mesh, Colour{red, green, blue});
    answer(result, SUCCEEDED(hr));
    return hr;
}

HRESULT SceneBuilder::SetGroupColour(int group, float red, float green, float blue, int* result)
{
    Node* group_node = node(group, Kind::group);
    if (!group_node) {
        answer(result, 0);
        return E_INVALIDARG;
    }
    group_node->colour = Colour{red, green, blue};
    answer(result, 1);
    return S_OK;
}

HRESULT SceneBuilder::SetGroupColourAlt(int group, float red, float green, float blue, int* result)
{
    return SetGroupColour(group, red, green, blue, result);
}

HRESULT SceneBuilder::SetPointTolerance(int handle, float tolerance, int* result)
{
    // The handle that comes with the tolerance is not one the translator has
    // set at that point, so the tolerance belongs to the scene as a whole.
    point_tolerance_ = tolerance;
    answer(result, 1);
    return S_OK;
}

HRESULT SceneBuilder::SetName(int handle, BSTR name, int* result)
{
    Node* named = any_node(handle);
    if (!named) {
        answer(result, 0);
        return E_INVALIDARG;
    }
    named->name = name ? utf8_from_bstr(name) : std::string();
    answer(result, 1);
    return S_OK;
}

HRESULT SceneBuilder::QueryValue(int* value, int* result)
{
    if (!value)
        return E_POINTER;
    *value = 0;
    answer(result, 1);
    return S_OK;
}

HRESULT SceneBuilder::SetInfoText(int group, BSTR text, int* result)
{
    Node* group_node = node(group, Kind::group);
    if (!group_node) {
        answer(result, 0);
        return E_INVALIDARG;
    }
    group_node->info_text = text ? utf8_from_bstr(text) : std::string();
    answer(result, 1);
    return S_OK;
}

// --- the class factory ---

SceneBuilderFactory::~SceneBuilderFactory()
{
    if (newest_)
        newest_->Release();
}

std::optional<Scene> SceneBuilderFactory::take_newest_scene()
{
    if (!newest_)
        return std::nullopt;
    Scene scene = newest_->take_scene();
    newest_->Release();
    newest_ = nullptr;
    return scene;
}

HRESULT SceneBuilderFactory::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG SceneBuilderFactory::AddRef()
{
    return ++references_;
}

ULONG SceneBuilderFactory::Release()
{
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT SceneBuilderFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* builder = new SceneBuilder(part_started_);
    const HRESULT hr = builder->QueryInterface(iid, object);
    if (FAILED(hr)) {
        builder->Release();
        return hr;
    }
    if (newest_)
        newest_->Release();
    newest_ = builder; // keeps the creation reference
    ++builders_made_;
    return S_OK;
}

HRESULT SceneBuilderFactory::LockServer(BOOL)
{
    return S_OK;
}

} // namespace host
