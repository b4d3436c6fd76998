// The host's scene-building class: the object the translator creates with
// CoCreateInstance(CLSID_HostSceneBuilder) and fills through the slots of
// IHostSceneBuilder, and the class factory that makes it.
//
// Handles are positive integers handed out in order, one per scene, root,
// group and mesh. The builder keeps:
// - the root: the first handle made by NewRoot; its name names the scene;
// - the parts: the groups attached under the root, in the order attached,
//   each with the meshes put into it, in order;
// - per mesh, its faces: a face opens at BeginFace (or at a triangle given
//   outside any face) and closes at EndFace; the colour given by
//   SetMeshColour or SetMeshColourAlt while it is open is its colour.
// A call with a handle of the wrong kind, or none the builder gave out,
// changes nothing and answers E_INVALIDARG; the translator never reads the
// answers, so this only keeps a stray call from touching the scene.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "host/scene.h"
#include "platform/scene_builder.h"

namespace host {

class SceneBuilder final : public HostSceneBuilderBase {
public:
    // Called with the number of groups made so far each time the translator
    // makes a group: one per part, before the part is faceted.
    using PartStarted = std::function<void(int parts_started)>;

    // A new builder with a reference count of 1.
    SceneBuilder() = default;
    explicit SceneBuilder(PartStarted part_started) : part_started_(std::move(part_started)) {}
    SceneBuilder(const SceneBuilder&) = delete;
    SceneBuilder& operator=(const SceneBuilder&) = delete;

    // The scene as built so far; a face still open is included as it stands.
    Scene scene() const;
    // The scene as scene() gives it, its triangles moved out of the builder,
    // whose meshes are left empty.
    Scene take_scene();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT NewRoot(int* root, int* result) override;
    HRESULT NewMesh(int* mesh, int* result) override;
    HRESULT NewGroup(int* group, int* result) override;
    HRESULT AddMeshToGroup(int group, int mesh, int* result) override;
    HRESULT AttachChild(int child, int parent, int* result) override;
    HRESULT NewScene(int* scene, int* result) override;
    HRESULT BeginFace(int mesh, int* result) override;
    HRESULT EndFace(int mesh, int* result) override;
    HRESULT AddTriangle(int mesh, const float* positions, const float* normals, int* result) override;
    HRESULT SetGroupColour(int group, float red, float green, float blue, int* result) override;
    HRESULT SetGroupColourAlt(int group, float red, float green, float blue, int* result) override;
    HRESULT SetPointTolerance(int handle, float tolerance, int* result) override;
    HRESULT SetName(int handle, BSTR name, int* result) override;
    HRESULT SetMeshColour(int mesh, float red, float green, float blue, int* result) override;
    HRESULT SetMeshColourAlt(int mesh, float red, float green, float blue, int* result) override;
    HRESULT QueryValue(int* value, int* result) override;
    HRESULT SetInfoText(int group, BSTR text, int* result) override;

private:
    ~SceneBuilder() = default;

    enum class Kind { scene, root, group, mesh };
    struct Node {
        Kind kind;
        std::string name;
        int parent = 0;              // 0: attached to nothing
        std::vector<int> meshes;     // a group's meshes
        std::vector<Face> faces;     // a mesh's faces
        bool face_open = false;      // a mesh's last face is still open
        std::optional<Colour> colour; // a group's colour
        std::string info_text;       // a group's information text
    };

    // The node of `handle` when it is of kind `kind`, else null.
    Node* node(int handle, Kind kind);
    const Node* node(int handle, Kind kind) const;
    Node* any_node(int handle);
    HRESULT new_node(Kind kind, int* handle);
    HRESULT set_face_colour(int mesh, Colour colour);
    // The scene; the meshes' faces moved out of the builder when
    // `move_faces`, else copied.
    Scene built_scene(bool move_faces);

    std::atomic<ULONG> references_{1};
    std::vector<Node> nodes_; // handle h is nodes_[h - 1]
    int root_ = 0;
    std::vector<int> attached_groups_; // groups attached under the root, in order
    std::optional<float> point_tolerance_;
    PartStarted part_started_;
    int groups_made_ = 0;
};

// Makes SceneBuilder objects and keeps the newest one, so that the host can
// read the scene of the import that just ran.
class SceneBuilderFactory final : public IClassFactory {
public:
    // A new factory with a reference count of 1.
    SceneBuilderFactory() = default;
    SceneBuilderFactory(const SceneBuilderFactory&) = delete;
    SceneBuilderFactory& operator=(const SceneBuilderFactory&) = delete;

    // Builders made from now on report each part they start to `observer`
    // (empty: to nobody).
    void set_part_started(SceneBuilder::PartStarted observer) { part_started_ = std::move(observer); }

    // The number of builders made so far.
    int builders_made() const { return builders_made_; }
    // The scene of the newest builder, which the factory then lets go;
    // nullopt when no builder was made since the last call.
    std::optional<Scene> take_newest_scene();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

private:
    ~SceneBuilderFactory();

    std::atomic<ULONG> references_{1};
    SceneBuilder* newest_ = nullptr; // holds one reference
    SceneBuilder::PartStarted part_started_;
    int builders_made_ = 0;
};

} // namespace host
