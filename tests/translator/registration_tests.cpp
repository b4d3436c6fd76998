// Registration and unregistration of the class, and the option defaults.
#include "platform/registry.h"
#include "platform/winsvc.h"
#include "test_support.h"
#include "translator/ivistar_import.h"
#include "translator/registration.h"
#include "translator/settings.h"

using namespace translator;

namespace {

// Runs registration and unregistration against the registry file that the fixture makes afresh for
// each test, then reads the outcome back. Tests call register_server or unregister_server, change
// stored values in between through registry_transact, and compare either a whole snapshot or one
// option. Class keys are expected to follow the latest registration, while stored options are
// expected to outlive both a second registration and an unregistration. One last test, for the
// module path, uses no fixture.
class RegistrationTest : public TranslatorTest {
protected:
    static platform::RegistryTree snapshot()
    {
        // A failed read is recorded with EXPECT because a fatal ASSERT cannot be used in a
        // function that returns a value. The empty tree then lets the caller's comparisons run
        // without touching an empty optional.
        std::optional<platform::RegistryTree> tree = platform::registry_snapshot();
        EXPECT_TRUE(tree.has_value());
        return tree.value_or(platform::RegistryTree{});
    }
    static std::string option(std::string_view name)
    {
        // The marker tells an absent value apart from one stored as empty text, and shows up
        // readably in a failed comparison.
        return platform::registry_query(kOptionKey, name).value_or("<missing>");
    }
    static void set_option(std::string_view name, std::string_view data)
    {
        // A failed ASSERT returns from this helper only; the calling test carries on with the old
        // value stored.
        ASSERT_TRUE(platform::registry_transact([&](platform::RegistryTree& t) {
            t.set_value(kOptionKey, name, data);
            return true;
        }));
    }
    // Must stay declared before class_key_, which is built from it: members are initialised in
    // declaration order.
    const std::string clsid_ = guid_to_string(CLSID_GravolithTranslator);
    const std::string class_key_ = "CLSID\\" + clsid_;
};

TEST_F(RegistrationTest, WritesTheClassKeysAndTheOptionDefaults)
{
    ASSERT_EQ(register_server("/opt/lib/libGravolithTranslator.so"), S_OK);
    const platform::RegistryTree t = snapshot();

    // An absent value compares unequal to any text, so these lines check presence as well as
    // content.
    EXPECT_EQ(t.value("Vistar30.Translators", ".X_T"), clsid_);
    EXPECT_EQ(t.value("Vistar30.Translators", ".XMT_TXT"), clsid_);
    EXPECT_EQ(t.value(kProgId, ""), "GravolithTranslator Class");
    // The names must lead to each other: both ProgIDs to the class or current version, and the
    // class key back to both ProgIDs.
    EXPECT_EQ(t.value(std::string(kProgId) + "\\CLSID", ""), clsid_);
    EXPECT_EQ(t.value(kVersionIndependentProgId, ""), "GravolithTranslator Class");
    EXPECT_EQ(t.value(std::string(kVersionIndependentProgId) + "\\CurVer", ""), kProgId);
    EXPECT_EQ(t.value(class_key_, ""), "GravolithTranslator Class");
    EXPECT_EQ(t.value(class_key_ + "\\ProgID", ""), kProgId);
    EXPECT_EQ(t.value(class_key_ + "\\VersionIndependentProgID", ""), kVersionIndependentProgId);
    EXPECT_EQ(t.value(class_key_ + "\\InprocServer32", ""), "/opt/lib/libGravolithTranslator.so");
    EXPECT_EQ(t.value(class_key_ + "\\InprocServer32", "ThreadingModel"), "Apartment");

    EXPECT_EQ(option("FileExt"), ".X_T .XMT_TXT");
    EXPECT_EQ(option("Precision"), "0.01");
    EXPECT_EQ(option("UseDefaultPrec"), "1");
    // The default depends on the directory the test runs in, so the expected text is built at run
    // time.
    EXPECT_EQ(option("SchemaDir"), platform::current_directory() + "/GVSchema");
}

TEST_F(RegistrationTest, RegisteringAgainKeepsTheUsersSettings)
{
    ASSERT_EQ(register_server("/a/lib.so"), S_OK);
    set_option("Precision", "0.5");
    set_option("UseDefaultPrec", "0");

    // A different path makes the second registration visible: InprocServer32 must change to it
    // while both options keep the user's values.
    ASSERT_EQ(register_server("/b/lib.so"), S_OK);
    EXPECT_EQ(option("Precision"), "0.5");
    EXPECT_EQ(option("UseDefaultPrec"), "0");
    EXPECT_EQ(snapshot().value(class_key_ + "\\InprocServer32", ""), "/b/lib.so");
}

TEST_F(RegistrationTest, RegisteringAfterTheOptionKeyWasRemovedWritesTheDefaults)
{
    ASSERT_EQ(register_server("/a/lib.so"), S_OK);
    set_option("Precision", "0.5");
    // Removes the whole option key, not just one value. With the key in place the 0.5 would
    // survive, as the test above shows.
    ASSERT_TRUE(platform::registry_transact([](platform::RegistryTree& t) { return t.delete_tree(kOptionKey); }));

    ASSERT_EQ(register_server("/a/lib.so"), S_OK);
    EXPECT_EQ(option("Precision"), "0.01");
}

TEST_F(RegistrationTest, TheClassKeyIsWrittenAnew)
{
    // The subkey is planted before the first registration, so it can vanish only if registration
    // clears what the class key held.
    ASSERT_TRUE(platform::registry_transact([&](platform::RegistryTree& t) {
        t.set_value(class_key_ + "\\LocalServer32", "", "stale");
        return true;
    }));
    ASSERT_EQ(register_server("/a/lib.so"), S_OK);
    EXPECT_FALSE(snapshot().has_key(class_key_ + "\\LocalServer32"));
}

TEST_F(RegistrationTest, UnregisteringRemovesTheClassKeysAndKeepsTheOptions)
{
    // A neighbour under the same CLSID parent shows that unregistering takes away this class's
    // subkey and not the parent.
    ASSERT_TRUE(platform::registry_transact([](platform::RegistryTree& t) {
        t.set_value("CLSID\\{00000000-1111-2222-3333-444444444444}", "", "another class");
        return true;
    }));
    ASSERT_EQ(register_server("/a/lib.so"), S_OK);
    set_option("Precision", "2.5");

    ASSERT_EQ(unregister_server(), S_OK);
    const platform::RegistryTree t = snapshot();
    EXPECT_FALSE(t.has_key(class_key_));
    EXPECT_FALSE(t.has_key(kProgId));
    EXPECT_FALSE(t.has_key(kVersionIndependentProgId));
    // Only the two extension values are checked here, not their key, since the key also holds the
    // options, which must stay.
    EXPECT_FALSE(t.value("Vistar30.Translators", ".X_T").has_value());
    EXPECT_FALSE(t.value("Vistar30.Translators", ".XMT_TXT").has_value());
    EXPECT_TRUE(t.has_key("CLSID\\{00000000-1111-2222-3333-444444444444}"));
    EXPECT_TRUE(t.has_key(kOptionKey));
    EXPECT_EQ(option("Precision"), "2.5");
    EXPECT_EQ(option("SchemaDir"), platform::current_directory() + "/GVSchema");
}

TEST_F(RegistrationTest, AnUnreadableRegistryFailsAndIsLeftAsItWas)
{
    // The same path that FreshRegistry puts in GRAVOLITH_REGISTRY, so the text written here is
    // what both calls will read.
    const std::filesystem::path file = registry_.dir() / "registry";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not a registry\n", f);
        // Closing flushes the buffered text; without it the calls below could find an empty file.
        std::fclose(f);
    }
    EXPECT_EQ(register_server("/a/lib.so"), SELFREG_E_CLASS);
    EXPECT_EQ(unregister_server(), SELFREG_E_CLASS);
    std::FILE* f = std::fopen(file.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    // fgets keeps the line end, so the 15 characters written must come back exactly. This compares
    // the first line only.
    EXPECT_STREQ(line, "not a registry\n");
}

TEST(ModulePath, NamesThisProgram)
{
    const std::string path = translator_module_path();
    // Fatal, because calling front() on an empty string is undefined.
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

} // namespace
