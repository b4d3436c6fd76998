// The host's side of the translator library: loading it, putting the host's
// scene-building class into the library's own class table, and receiving the
// scene of an import through it.
#include "host/translator_library.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "host/scene_builder.h"
#include "tests/host/temp_folder.h"

namespace {

const std::string LIBRARY = GRAVOLITH_BINARY_DIR "/libGravolithTranslator.so";

TEST(TranslatorLibrary, AMissingLibraryIsRefusedByName)
{
    std::string error;
    const std::string missing = "/nonexistent/libGravolithTranslator.so";
    EXPECT_FALSE(host::TranslatorLibrary::load(missing, error).has_value());
    EXPECT_NE(error.find(missing), std::string::npos) << error;
}

TEST(TranslatorLibrary, AFileThatIsNoLibraryIsRefusedWithTheLoadersReason)
{
    host_test::TempFolder folder;
    const std::string fake = folder.write("libGravolithTranslator.so", "not a library");
    std::string error;
    EXPECT_FALSE(host::TranslatorLibrary::load(fake, error).has_value());
    EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
}

TEST(TranslatorLibrary, TheEnvironmentOverridesTheLibraryBesideTheProgram)
{
    const char* saved = std::getenv("GRAVOLITH_TRANSLATOR");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("GRAVOLITH_TRANSLATOR", "/elsewhere/lib.so", 1);
    EXPECT_EQ(host::translator_library_path(), "/elsewhere/lib.so");
    unsetenv("GRAVOLITH_TRANSLATOR");
    const std::string beside = host::translator_library_path();
    EXPECT_EQ(beside.substr(beside.rfind('/') + 1), host::TRANSLATOR_LIBRARY_NAME);
    if (previous)
        setenv("GRAVOLITH_TRANSLATOR", previous->c_str(), 1);
}

// An import through the loaded library, with the registry in a temporary
// folder.
class ImportThroughLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* saved = std::getenv("GRAVOLITH_REGISTRY"))
            saved_registry_ = saved;
        setenv("GRAVOLITH_REGISTRY", folder_.file("registry").c_str(), 1);
        std::string error;
        library_ = host::TranslatorLibrary::load(LIBRARY, error);
        ASSERT_TRUE(library_.has_value()) << error;
    }
    void TearDown() override
    {
        if (saved_registry_)
            setenv("GRAVOLITH_REGISTRY", saved_registry_->c_str(), 1);
        else
            unsetenv("GRAVOLITH_REGISTRY");
    }

    host_test::TempFolder folder_;
    std::optional<std::string> saved_registry_;
    std::optional<host::TranslatorLibrary> library_;
};

TEST_F(ImportThroughLibrary, TheTranslatorBuildsItsSceneWithTheHostsBuilder)
{
    auto* factory = new host::SceneBuilderFactory;
    {
        host::HostClassRegistration registration(*library_, factory);
        ASSERT_TRUE(registration.registered());

        std::string error;
        IVistarImport* translator = host::create_translator(*library_, error);
        ASSERT_NE(translator, nullptr) << error;
        int code = 0;
        translator->SetQuietMode(1, &code);
        translator->SetPointTolerance(0.25f, &code);

        // The kernel cannot receive this file, but the root is made and
        // named before the receive, so the scene is there all the same.
        const std::string input = folder_.write("bracket.x_t", "**PART1;\n");
        BstrHolder name(bstr_from_utf8(input));
        int root = 0;
        EXPECT_EQ(translator->Import(name.get(), &root, &code), E_FAIL);
        EXPECT_GT(root, 0) << "the root handle the builder gave out";
        translator->Release();

        EXPECT_EQ(factory->builders_made(), 1);
        const auto scene = factory->take_newest_scene();
        ASSERT_TRUE(scene.has_value());
        EXPECT_EQ(scene->name, "bracket.x_t");
        ASSERT_TRUE(scene->point_tolerance.has_value());
        EXPECT_FLOAT_EQ(*scene->point_tolerance, 0.25f);
    }
    factory->Release();

    // Once revoked, the class is gone from the library's table: the next
    // import finds no builder (and never reaches the released factory).
    std::string error;
    IVistarImport* translator = host::create_translator(*library_, error);
    ASSERT_NE(translator, nullptr) << error;
    int code = 0;
    translator->SetQuietMode(1, &code);
    BstrHolder name(bstr_from_utf8(folder_.file("bracket.x_t")));
    int root = 0;
    EXPECT_EQ(translator->Import(name.get(), &root, &code), E_FAIL);
    translator->Release();
}

} // namespace
