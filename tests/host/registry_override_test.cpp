// --tolerance: the value is checked as the options dialog checks it, and it
// reaches the translator through a private registry copy that never changes
// the stored settings.
#include "host/registry_override.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "tests/host/temp_folder.h"

namespace {

// An empty `value` means that the text must be refused.
struct ToleranceCase {
    const char* text;
    std::optional<double> value;
};

TEST(ParseTolerance, AcceptsNumbersFrom0_004To1000)
{
    // Both ends of the range are themselves accepted, each with a near neighbour outside it that
    // is not: 0.004 against 0.00399, 1000 against 1000.001. The text must be a number to its last
    // character, so `0.5mm` and a 1 with a space after it are refused.
    const ToleranceCase cases[] = {
        {"0.5", 0.5},          {"1000", 1000.0},       {"0.004", 0.004},       {"2E1", 20.0},
        {"0.00399", {}},       {"1e-5", {}},           {"0", {}},              {"-1", {}},
        {"1000.001", {}},      {"abc", {}},            {"", {}},               {"0.5mm", {}},
        {"nan", {}},           {"inf", {}},            {"1 ", {}},
    };
    // Compares optionals, so two empty ones are equal and a number must match its literal exactly,
    // not nearly.
    for (const ToleranceCase& c : cases)
        EXPECT_EQ(host::parse_tolerance(c.text), c.value) << "'" << c.text << "'";
}

// Points GRAVOLITH_REGISTRY and TMPDIR into a temporary folder for one test.
class RegistryOverrideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old values are saved before either setenv call; the other way round TearDown would
        // put the temporary paths back.
        remember("GRAVOLITH_REGISTRY", saved_registry_);
        remember("TMPDIR", saved_tmpdir_);
        // A folder of its own, apart from the stored registry beside it, so that a test can ask
        // whether it is empty again.
        std::filesystem::create_directory(folder_.path() / "tmp");
        setenv("TMPDIR", (folder_.path() / "tmp").c_str(), 1);
        stored_ = folder_.file("registry");
        setenv("GRAVOLITH_REGISTRY", stored_.c_str(), 1);
        // Runs after the variable is set, so that the transaction writes to the temporary registry
        // and not the user's. The first two values are ones the override replaces; `SchemaDir` is
        // there to show that other values come through the copy.
        ASSERT_TRUE(platform::registry_transact([](platform::RegistryTree& tree) {
            tree.set_value(host::OPTION_KEY, "Precision", "0.01");
            tree.set_value(host::OPTION_KEY, "UseDefaultPrec", "1");
            tree.set_value(host::OPTION_KEY, "SchemaDir", "/schemas");
            return true;
        }));
    }
    void TearDown() override
    {
        restore("GRAVOLITH_REGISTRY", saved_registry_);
        restore("TMPDIR", saved_tmpdir_);
    }

    static void remember(const char* name, std::optional<std::string>& saved)
    {
        // The text is copied into a string because a later setenv may make the pointer from getenv
        // invalid. An unset variable leaves `saved` empty, which `restore` turns back into unset
        // rather than into an empty value.
        if (const char* value = std::getenv(name))
            saved = value;
    }
    static void restore(const char* name, const std::optional<std::string>& saved)
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

    // Asks for the value afresh at each call, so the same question gives 0.5 while an override
    // lives and 0.01 once it has gone.
    std::optional<std::string> option(const char* name) { return platform::registry_query(host::OPTION_KEY, name); }

    host_test::TempFolder folder_;
    std::string stored_;
    std::optional<std::string> saved_registry_;
    std::optional<std::string> saved_tmpdir_;
};

TEST_F(RegistryOverrideTest, TheTranslatorSeesTheToleranceWhileItLives)
{
    host::RegistryOverride override_settings(0.5);
    ASSERT_TRUE(override_settings.active()) << override_settings.error();
    // One side is a std::string, so the texts are compared and not the pointers.
    EXPECT_NE(std::getenv("GRAVOLITH_REGISTRY"), stored_);
    EXPECT_EQ(option("Precision"), "0.5");
    // Stored as 1 in SetUp; the override has to switch the default precision off as well as set
    // its own.
    EXPECT_EQ(option("UseDefaultPrec"), "0");
    EXPECT_EQ(option("SchemaDir"), "/schemas") << "the rest of the registry is copied";
}

TEST_F(RegistryOverrideTest, AfterwardsTheStoredSettingsAndTheEnvironmentAreAsBefore)
{
    const std::string before = host_test::read_file(stored_);
    {
        // The inner block ends the override's life, so the checks below it see what its destructor
        // leaves.
        host::RegistryOverride override_settings(0.5);
        ASSERT_TRUE(override_settings.active()) << override_settings.error();
    }
    EXPECT_EQ(std::getenv("GRAVOLITH_REGISTRY"), stored_);
    EXPECT_EQ(host_test::read_file(stored_), before);
    EXPECT_EQ(option("Precision"), "0.01");
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path() / "tmp")) << "the private copy is removed";
}

TEST_F(RegistryOverrideTest, AnUnsetRegistryVariableIsUnsetAgainAfterwards)
{
    // The copy is then made of the registry in the configuration folder.
    const std::optional<std::string> saved_config = std::getenv("XDG_CONFIG_HOME")
                                                        ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME"))
                                                        : std::nullopt;
    // With the registry variable unset the configuration folder decides, so it too is pointed into
    // the temporary folder, away from the user's own settings.
    setenv("XDG_CONFIG_HOME", folder_.file("config").c_str(), 1);
    // Undoes what SetUp set; TearDown still brings back the value from before the test.
    unsetenv("GRAVOLITH_REGISTRY");
    {
        host::RegistryOverride override_settings(2);
        ASSERT_TRUE(override_settings.active()) << override_settings.error();
        // A whole number is written without a decimal point or zeros: 2, not 2.0.
        EXPECT_EQ(option("Precision"), "2");
    }
    EXPECT_EQ(std::getenv("GRAVOLITH_REGISTRY"), nullptr);
    // TearDown knows just the two variables that SetUp saved, so this one is put back here.
    restore("XDG_CONFIG_HOME", saved_config);
}

} // namespace
