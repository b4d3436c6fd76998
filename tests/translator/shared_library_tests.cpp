// The shared library as a host sees it: loaded with dlopen, used only through
// its exports.
#include "platform/registry.h"
#include "test_support.h"
#include "translator/ivistar_import.h"

#include <dlfcn.h>

#include <filesystem>

namespace {

// Loads the built library with dlopen and takes it through a host's whole course: register, get
// the class object, create a translator, use it, release it and unregister. Calls go through
// pointers found with dlsym or through the interfaces those hand out. The destructor unloads the
// library, so each interface pointer must be released before the test ends, as its code lives
// there.
class SharedLibraryTest : public TranslatorTest {
protected:
    SharedLibraryTest()
    {
        path_ = std::filesystem::path(GRAVOLITH_BINARY_DIR) / "libGravolithTranslator.so";
        // RTLD_NOW makes an unresolved symbol fail here rather than at a later call. The handle is
        // checked in the test, since a constructor cannot use a fatal ASSERT.
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~SharedLibraryTest() override
    {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    template <typename Fn>
    Fn export_named(const char* name)
    {
        // The cast is unchecked, so Fn must match the export's real signature. An absent name
        // gives null.
        return reinterpret_cast<Fn>(dlsym(handle_, name));
    }

    std::filesystem::path path_;
    void* handle_ = nullptr;
};

TEST_F(SharedLibraryTest, RegistersCreatesAndUnregistersThroughItsExports)
{
    ASSERT_NE(handle_, nullptr) << "build the GravolithTranslator target: " << dlerror();
    auto register_server = export_named<DllRegisterServerFn>("DllRegisterServer");
    auto unregister_server = export_named<DllUnregisterServerFn>("DllUnregisterServer");
    auto get_class_object = export_named<DllGetClassObjectFn>("DllGetClassObject");
    auto can_unload_now = export_named<DllCanUnloadNowFn>("DllCanUnloadNow");
    ASSERT_NE(register_server, nullptr);
    ASSERT_NE(unregister_server, nullptr);
    ASSERT_NE(get_class_object, nullptr);
    ASSERT_NE(can_unload_now, nullptr);
    EXPECT_NE(export_named<CoRegisterClassObjectFn>("CoRegisterClassObject"), nullptr);
    EXPECT_NE(export_named<CoRevokeClassObjectFn>("CoRevokeClassObject"), nullptr);

    ASSERT_EQ(register_server(), S_OK);
    const std::string class_key = "CLSID\\" + guid_to_string(CLSID_GravolithTranslator);
    EXPECT_EQ(platform::registry_query(class_key + "\\InprocServer32", ""),
              std::filesystem::canonical(path_).string());

    EXPECT_EQ(can_unload_now(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(get_class_object(CLSID_GravolithTranslator, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IVistarImport* translator = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVistarImport, reinterpret_cast<void**>(&translator)), S_OK);
    // The factory goes first, so that the S_FALSE further down is owed to the translator alone.
    factory->Release();
    int version = 0;
    int err = 0;
    EXPECT_EQ(translator->GetVersion(&version, &err), S_OK);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(can_unload_now(), S_FALSE);
    translator->Release();
    EXPECT_EQ(can_unload_now(), S_OK);

    ASSERT_EQ(unregister_server(), S_OK);
    EXPECT_FALSE(platform::registry_query(class_key + "\\InprocServer32", "").has_value());
    // Options outlive unregistration; the key is spelled out because this test does not include
    // the settings header.
    EXPECT_EQ(platform::registry_query("Vistar30.Translators\\GravolithOption", "Precision"), "0.01");
}

} // namespace
