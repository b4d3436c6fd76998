// The translator's shared library as the host sees it: where it is, loading
// it, its exports, its registration, and putting the host's scene-building
// class into the library's class table.
#pragma once

#include <optional>
#include <string>

#include "platform/registry.h"
#include "translator/import_reports.h"
#include "translator/ivistar_import.h"

namespace host {

inline constexpr const char* TRANSLATOR_LIBRARY_NAME = "libGravolithTranslator.so";

// $GRAVOLITH_TRANSLATOR when set and not empty, else the library beside this
// program, else (an installed program) the one in its prefix's library
// folder; the path beside the program when neither exists. Empty when the
// program's own path cannot be read.
std::string translator_library_path();

// The loaded library with its six exports (and three more when present). Loading resolves every symbol at
// once and keeps them local to the library. The library stays loaded for
// the rest of the process: objects it made may outlive this handle.
class TranslatorLibrary {
public:
    // Loads the library at `path`. Nullopt, with the reason in `error`, when
    // the file is missing, cannot be loaded or lacks an export.
    static std::optional<TranslatorLibrary> load(const std::string& path, std::string& error);

    DllGetClassObjectFn get_class_object = nullptr;
    DllCanUnloadNowFn can_unload_now = nullptr;
    DllRegisterServerFn register_server = nullptr;
    DllUnregisterServerFn unregister_server = nullptr;
    // The library's own class table: the host's copy of the platform layer
    // keeps a separate one that the translator never looks in.
    CoRegisterClassObjectFn register_class_object = nullptr;
    CoRevokeClassObjectFn revoke_class_object = nullptr;
    // The library's own message boxes go to the sink set here; null when
    // the library does not export it (its messages then print as they are).
    void (*set_message_box_sink)(void (*sink)(const char*, const char*, unsigned, void*), void* context) = nullptr;
    // Where the library reports the parts of each file it receives (how many,
    // how many assemblies); null when the library does not export it.
    void (*set_parts_received_sink)(void (*sink)(int, int, void*), void* context) = nullptr;
    // Where the library reports, as an import runs, the progress within a
    // part, the faces left out and the kernel's words for a failure; null
    // when the library does not export it.
    void (*set_import_report_sink)(const translator::ImportReportSink* sink) = nullptr;
};

// An HRESULT as its messages show it: "0x80004005".
std::string hresult_text(HRESULT hr);

// The registry key whose default value names the translator's module.
std::string translator_server_key();

// True when the registry holds the translator's in-process server entry.
bool translator_registered();
// The same, asked of a registry already read.
bool translator_registered(const platform::RegistryTree& registry);

// Creates a `GravolithTranslator` object through the library's class object.
// Null, with the reason in `error`, when that fails.
IVistarImport* create_translator(const TranslatorLibrary& library, std::string& error);

// Registers `factory` for CLSID_HostSceneBuilder in the library's class table
// for the life of this object, and revokes it on destruction.
class HostClassRegistration {
public:
    HostClassRegistration(const TranslatorLibrary& library, IClassFactory* factory);
    ~HostClassRegistration();
    HostClassRegistration(const HostClassRegistration&) = delete;
    HostClassRegistration& operator=(const HostClassRegistration&) = delete;

    bool registered() const { return registered_; }

private:
    CoRevokeClassObjectFn revoke_ = nullptr;
    DWORD cookie_ = 0;
    bool registered_ = false;
};

} // namespace host
