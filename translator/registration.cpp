// The class's registry script and the option defaults, applied to the
// registry stand-in in one transaction per call.
#include "translator/registration.h"

#include "platform/registry.h"
#include "translator/ivistar_import.h"
#include "translator/settings.h"

#include <dlfcn.h>

#include <filesystem>

namespace translator {

// Writes and removes the registry entries that lead COM and the viewer to the translator, and
// finds the module path to register. register_server and unregister_server each hand one lambda to
// registry_transact, and every edit is made on the tree that the lambda receives. Both build their
// GUID-based keys with the same small helpers, so removal looks exactly where registration wrote.
static std::string class_key()
{
    return "CLSID\\" + guid_to_string(CLSID_GravolithTranslator);
}

static std::string type_library_key()
{
    return "TypeLib\\" + guid_to_string(LIBID_GravolithLib);
}

static std::string interface_key()
{
    return "Interface\\" + guid_to_string(IID_IVistarImport);
}

// The schema directory is worked out now and stored as text: registering with /opt/app as the
// current directory stores "/opt/app/GVSchema", and later readers get that path wherever they run.
static void write_option_defaults(platform::RegistryTree& tree)
{
    tree.create_key(kOptionKey);
    tree.set_value(kOptionKey, kFileExtValue, kDefaultFileExt);
    tree.set_value(kOptionKey, kPrecisionValue, kDefaultPrecision);
    tree.set_value(kOptionKey, kUseDefaultPrecValue, kDefaultUseDefaultPrec);
    tree.set_value(kOptionKey, kSchemaDirValue, default_schema_dir());
}

static void write_class_keys(platform::RegistryTree& tree, const std::string& module_path)
{
    const std::string clsid = guid_to_string(CLSID_GravolithTranslator);

    tree.set_value(kTranslatorsKey, ".X_T", clsid);
    tree.set_value(kTranslatorsKey, ".XMT_TXT", clsid);

    const std::string prog_id = kProgId;
    const std::string independent = kVersionIndependentProgId;
    tree.set_value(prog_id, "", kClassDescription);
    tree.set_value(prog_id + "\\CLSID", "", clsid);
    tree.set_value(independent, "", kClassDescription);
    tree.set_value(independent + "\\CurVer", "", prog_id);

    const std::string key = class_key();
    // Clears subkeys and values left by an earlier registration; the set_value calls below would
    // replace only those they name.
    tree.delete_tree(key);
    tree.set_value(key, "", kClassDescription);
    tree.set_value(key + "\\ProgID", "", prog_id);
    tree.set_value(key + "\\VersionIndependentProgID", "", independent);
    tree.set_value(key + "\\InprocServer32", "", module_path);
    // In COM, "Apartment" means that an instance lives in a single-threaded apartment and receives
    // its calls on that apartment's thread.
    tree.set_value(key + "\\InprocServer32", "ThreadingModel", "Apartment");

    // The type library: its version key and the interface it describes.
    const std::string typelib = type_library_key();
    tree.set_value(typelib + "\\1.0", "", "Gravolith 1.0 Type Library");
    tree.set_value(interface_key(), "", "IVistarImport");
    tree.set_value(interface_key() + "\\TypeLib", "", guid_to_string(LIBID_GravolithLib));
    tree.set_value(interface_key() + "\\TypeLib", "Version", "1.0");
}

HRESULT register_server(const std::string& module_path)
{
    const bool written = platform::registry_transact([&](platform::RegistryTree& tree) {
        tree.create_key(kTranslatorsKey);
        // The test is for the key, not its values: if the key exists but "Precision" was deleted,
        // registering again does not restore it, and read_stored_options supplies the default.
        if (!tree.has_key(kOptionKey))
            write_option_defaults(tree);
        write_class_keys(tree, module_path);
        return true;
    });
    return written ? S_OK : SELFREG_E_CLASS;
}

HRESULT unregister_server()
{
    const bool written = platform::registry_transact([](platform::RegistryTree& tree) {
        // Values are deleted one by one because the key itself must survive, along with its option
        // subkey and any other extensions listed there.
        tree.delete_value(kTranslatorsKey, ".X_T");
        tree.delete_value(kTranslatorsKey, ".XMT_TXT");
        tree.delete_tree(kProgId);
        tree.delete_tree(kVersionIndependentProgId);
        tree.delete_tree(class_key());
        tree.delete_tree(type_library_key());
        tree.delete_tree(interface_key());
        return true;
    });
    return written ? S_OK : SELFREG_E_CLASS;
}

std::string translator_module_path()
{
    Dl_info info{};
    // Passing this function's own address makes dladdr name the file holding this code, even when
    // another program loaded it. A result of 0 means no match.
    if (dladdr(reinterpret_cast<const void*>(&translator_module_path), &info) == 0 || info.dli_fname == nullptr)
        return {};
    // A library loaded by a relative name reports that name; registration
    // needs a path that holds from any directory.
    std::error_code error;
    // A relative name is resolved against the current directory at the time of this call, so a
    // directory change after loading would give a different path. If resolving fails, the name is
    // returned as reported.
    const std::filesystem::path path = std::filesystem::absolute(info.dli_fname, error);
    return error ? std::string(info.dli_fname) : path.string();
}

} // namespace translator
