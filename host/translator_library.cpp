// Loading the translator's shared library and speaking to it through its
// exports.
#include "host/translator_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/registry.h"
#include "platform/scene_builder.h"

namespace host {

namespace {

#ifndef GRAVOLITH_LIBRARY_FOLDER_FROM_PROGRAM
// A build may define this macro itself to suit another install layout. With the default, a program
// in /opt/g/bin looks in /opt/g/bin/../lib, which translator_library_path normalizes to
// /opt/g/lib.
#define GRAVOLITH_LIBRARY_FOLDER_FROM_PROGRAM "../lib"
#endif
// The installed library folder as seen from the installed program's folder.
constexpr const char* LIBRARY_FOLDER_FROM_PROGRAM = GRAVOLITH_LIBRARY_FOLDER_FROM_PROGRAM;

// Follows Linux's /proc link to the running program. A failed read gives an empty string, not an
// exception; translator_library_path passes it on and load turns it into its own message.
std::string own_executable_path()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// Function is deduced from the field passed as `out`, so that field's declared type alone decides
// the cast; nothing checks it against the real signature. On failure `out` keeps its old value.
template <typename Function>
bool resolve(void* handle, const char* name, Function& out, std::string& error)
{
    // Clears any older error, so that the text read after a failed dlsym belongs to this lookup.
    dlerror();
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        const char* reason = dlerror();
        error = std::string("it does not export ") + name + (reason ? std::string(": ") + reason : "");
        return false;
    }
    out = reinterpret_cast<Function>(symbol);
    return true;
}

} // namespace

std::string translator_library_path()
{
    // A variable set to an empty string counts as unset. A chosen path is returned unchecked; load
    // tests that it exists.
    if (const char* chosen = std::getenv("GRAVOLITH_TRANSLATOR"); chosen && *chosen)
        return chosen;
    const std::string program = own_executable_path();
    if (program.empty())
        return {};
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    const std::filesystem::path beside = folder / TRANSLATOR_LIBRARY_NAME;
    // An installed program finds the library in the library folder of its
    // prefix.
    const std::filesystem::path installed = (folder / LIBRARY_FOLDER_FROM_PROGRAM / TRANSLATOR_LIBRARY_NAME).lexically_normal();
    // With an error code, exists does not throw: a path that cannot be examined counts as absent.
    std::error_code error;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error))
        return installed.string();
    // Also reached when neither file exists, so that load's message names this path.
    return beside.string();
}

std::optional<TranslatorLibrary> TranslatorLibrary::load(const std::string& path, std::string& error)
{
    if (path.empty()) {
        error = "cannot find the translator library: this program's own path is unreadable; "
                "set GRAVOLITH_TRANSLATOR to the library's path";
        return std::nullopt;
    }
    std::error_code exists_error;
    if (!std::filesystem::exists(path, exists_error)) {
        error = "translator library '" + path + "' does not exist (set GRAVOLITH_TRANSLATOR to its path)";
        return std::nullopt;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = "cannot load translator library '" + path + "': " + (reason ? reason : "unknown reason");
        return std::nullopt;
    }
    TranslatorLibrary library;
    std::string missing;
    // The chain stops at the first export not found, so `missing` names that one alone.
    if (!resolve(handle, "DllGetClassObject", library.get_class_object, missing) ||
        !resolve(handle, "DllCanUnloadNow", library.can_unload_now, missing) ||
        !resolve(handle, "DllRegisterServer", library.register_server, missing) ||
        !resolve(handle, "DllUnregisterServer", library.unregister_server, missing) ||
        !resolve(handle, "CoRegisterClassObject", library.register_class_object, missing) ||
        !resolve(handle, "CoRevokeClassObject", library.revoke_class_object, missing)) {
        error = "translator library '" + path + "' is not usable: " + missing;
        dlclose(handle);
        return std::nullopt;
    }
    // These exports are optional: the results are ignored, and a sink setter not found stays null,
    // so callers must test it before the call.
    std::string optional_missing;
    resolve(handle, "platform_set_message_box_sink", library.set_message_box_sink, optional_missing);
    resolve(handle, "translator_set_parts_received_sink", library.set_parts_received_sink, optional_missing);
    resolve(handle, "translator_set_import_report_sink", library.set_import_report_sink, optional_missing);
    // The handle is dropped without dlclose, which keeps the copied function pointers valid.
    return library;
}

std::string hresult_text(HRESULT hr)
{
    // The text needs 11 bytes: "0x", eight digits and the terminator. The cast gives %X the
    // unsigned value it expects, so -2147467259 prints as 0x80004005.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::string translator_server_key()
{
    return "CLSID\\" + guid_to_string(CLSID_GravolithTranslator) + "\\InprocServer32";
}

// Only the presence of the key's default value counts; the module it names is not looked for.
bool translator_registered()
{
    return platform::registry_query(translator_server_key(), "").has_value();
}

bool translator_registered(const platform::RegistryTree& registry)
{
    return registry.value(translator_server_key(), "").has_value();
}

// Works in two steps, class object then instance. The caller owns the returned reference and must
// Release it.
IVistarImport* create_translator(const TranslatorLibrary& library, std::string& error)
{
    IClassFactory* factory = nullptr;
    HRESULT hr = library.get_class_object(CLSID_GravolithTranslator, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    // A success status with a null pointer is a failure too.
    if (FAILED(hr) || !factory) {
        error = "the translator library gives no class object for GravolithTranslator (status " +
                hresult_text(hr) + ")";
        return nullptr;
    }
    IVistarImport* translator = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IVistarImport, reinterpret_cast<void**>(&translator));
    // Released before the result is tested, so both outcomes give the factory back.
    factory->Release();
    if (FAILED(hr) || !translator) {
        error = "cannot create the GravolithTranslator object (status " + hresult_text(hr) + ")";
        return nullptr;
    }
    return translator;
}

// Keeps the revoke function rather than the library reference, so the TranslatorLibrary object may
// be destroyed first.
HostClassRegistration::HostClassRegistration(const TranslatorLibrary& library, IClassFactory* factory)
    : revoke_(library.revoke_class_object)
{
    // A failure does not throw; callers learn of it from registered().
    registered_ = SUCCEEDED(library.register_class_object(CLSID_HostSceneBuilder, factory, &cookie_));
}

HostClassRegistration::~HostClassRegistration()
{
    // The cookie means something only after a successful registration.
    if (registered_)
        revoke_(cookie_);
}

} // namespace host
