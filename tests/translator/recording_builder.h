// A scene builder for tests: records every call the translator makes, with
// its arguments, and hands out handles 1, 2, 3, ... for every handle it is
// asked for. RecordingBuilderClass registers it under CLSID_HostSceneBuilder
// for the lifetime of the object, so that `Import` creates it through
// CoCreateInstance as it would the host's.
#pragma once

#include "platform/com.h"
#include "platform/scene_builder.h"

#include <memory>
#include <string>
#include <vector>

struct BuilderCall {
    int slot = 0;
    std::vector<int> handles;   // handle arguments in order; an out-handle as handed out
    std::vector<float> values;  // float arguments in order (colours, tolerance, 9 + 9 per triangle)
    std::string text;           // a name or an information text
};

class RecordingBuilder final : public HostSceneBuilderBase {
public:
    explicit RecordingBuilder(int& next_handle) : next_handle_(next_handle) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IHostSceneBuilder) {
            *object = static_cast<IHostSceneBuilder*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The owning class object frees builders; the count only shows whether
    // the translator gave back what it held.
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }

    HRESULT NewRoot(int* root, int* result) override { return hand_out(7, root); }
    HRESULT NewMesh(int* mesh, int* result) override { return hand_out(8, mesh); }
    HRESULT NewGroup(int* group, int* result) override { return hand_out(9, group); }
    HRESULT AddMeshToGroup(int group, int mesh, int* result) override { return record(10, {group, mesh}); }
    HRESULT AttachChild(int first, int second, int* result) override { return record(11, {first, second}); }
    HRESULT NewScene(int* scene, int* result) override { return hand_out(13, scene); }
    HRESULT BeginFace(int mesh, int* result) override { return record(17, {mesh}); }
    HRESULT EndFace(int mesh, int* result) override { return record(19, {mesh}); }
    HRESULT AddTriangle(int mesh, const float* positions, const float* normals, int* result) override
    {
        BuilderCall call{21, {mesh}, {}, {}};
        call.values.assign(positions, positions + 9);
        call.values.insert(call.values.end(), normals, normals + 9);
        calls.push_back(call);
        return S_OK;
    }
    HRESULT SetGroupColour(int group, float r, float g, float b, int* result) override { return record(29, {group}, {r, g, b}); }
    HRESULT SetGroupColourAlt(int group, float r, float g, float b, int* result) override { return record(30, {group}, {r, g, b}); }
    HRESULT SetPointTolerance(int handle, float tolerance, int* result) override { return record(31, {handle}, {tolerance}); }
    HRESULT SetName(int handle, BSTR name, int* result) override { return record(52, {handle}, {}, utf8_from_bstr(name)); }
    HRESULT SetMeshColour(int mesh, float r, float g, float b, int* result) override { return record(79, {mesh}, {r, g, b}); }
    HRESULT SetMeshColourAlt(int mesh, float r, float g, float b, int* result) override { return record(80, {mesh}, {r, g, b}); }
    HRESULT QueryValue(int* value, int* result) override
    {
        *value = 0;
        return record(120, {});
    }
    HRESULT SetInfoText(int group, BSTR text, int* result) override { return record(133, {group}, {}, utf8_from_bstr(text)); }

    // The slots called, in order.
    std::vector<int> slots() const
    {
        std::vector<int> out;
        for (const BuilderCall& c : calls)
            out.push_back(c.slot);
        return out;
    }

    std::vector<BuilderCall> calls;
    ULONG references = 0;

private:
    HRESULT hand_out(int slot, int* handle)
    {
        *handle = next_handle_++;
        return record(slot, {*handle});
    }
    HRESULT record(int slot, std::vector<int> handles, std::vector<float> values = {}, std::string text = {})
    {
        calls.push_back({slot, std::move(handles), std::move(values), std::move(text)});
        return S_OK;
    }

    int& next_handle_;
};

// The class object of RecordingBuilder, in the process's class table while it
// lives. It owns every builder it created; handles count on across builders.
class RecordingBuilderClass final : public IClassFactory {
public:
    RecordingBuilderClass() { CoRegisterClassObject(CLSID_HostSceneBuilder, this, &cookie_); }
    ~RecordingBuilderClass() { CoRevokeClassObject(cookie_); }
    RecordingBuilderClass(const RecordingBuilderClass&) = delete;
    RecordingBuilderClass& operator=(const RecordingBuilderClass&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        builders.push_back(std::make_unique<RecordingBuilder>(next_handle_));
        return builders.back()->QueryInterface(iid, object);
    }
    HRESULT LockServer(BOOL lock) override { return S_OK; }

    // The builder the last `Import` created.
    RecordingBuilder& last() { return *builders.back(); }

    std::vector<std::unique_ptr<RecordingBuilder>> builders;

private:
    DWORD cookie_ = 0;
    int next_handle_ = 1;
};
