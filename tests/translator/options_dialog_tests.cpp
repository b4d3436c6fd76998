// The options form: data exchange with the registry, validation before any
// write, and the progress dialog's status line.
#include "platform/registry.h"
#include "test_support.h"
#include "translator/dialogs.h"
#include "translator/registration.h"
#include "translator/settings.h"

using namespace translator;

namespace {

class OptionsDialogTest : public TranslatorTest {
protected:
    OptionsDialogTest() { EXPECT_EQ(register_server("/a/lib.so"), S_OK); }
    ~OptionsDialogTest() override { platform::set_dialog_console(nullptr); }

    // Runs the form on the given input lines; answers its result.
    int run(std::vector<std::string> lines)
    {
        console_ = std::make_unique<platform::ScriptedConsole>(std::move(lines));
        platform::set_dialog_console(console_.get());
        OptionsDialog dialog;
        return dialog.run_modal();
    }
    std::string output() const { return console_->output(); }
    static std::string registry_text() { return platform::registry_snapshot().value().serialise(); }
    static std::string option(std::string_view name) { return platform::registry_query(kOptionKey, name).value_or("<missing>"); }
    static void set_option(std::string_view name, std::string_view data)
    {
        ASSERT_TRUE(platform::registry_transact([&](platform::RegistryTree& t) {
            t.set_value(kOptionKey, name, data);
            return true;
        }));
    }

    std::unique_ptr<platform::ScriptedConsole> console_;
};

TEST_F(OptionsDialogTest, ShowsTheStoredValues)
{
    set_option("FileExt", ".X_T");
    set_option("UseDefaultPrec", "0");
    set_option("Precision", "0.25");
    run({"c"});
    EXPECT_NE(output().find("Current: .X_T\n"), std::string::npos) << output();
    EXPECT_NE(output().find("[ ] Use Default"), std::string::npos) << output();
    EXPECT_NE(output().find("Precision: 0.25\n"), std::string::npos) << output();
}

TEST_F(OptionsDialogTest, OkWithoutChangesWritesNothing)
{
    const std::string before = registry_text();
    EXPECT_EQ(run({"o"}), kIdOk);
    EXPECT_EQ(registry_text(), before);
}

TEST_F(OptionsDialogTest, WritesWhenTheTextDiffersOrUseDefaultWasClicked)
{
    const struct {
        const char* name;
        const char* stored_use_default;
        std::vector<std::string> lines;
        const char* precision;
        const char* use_default;
    } cases[] = {
        {"toggling twice writes all three", "1", {"u", "u", "o"}, "0.01", "1"},
        {"0.01 to 0.010 is a change", "0", {"p 0.010", "o"}, "0.010", "0"},
        {"turning Use Default off", "1", {"u", "p 2", "o"}, "2", "0"},
        {"turning Use Default on", "0", {"U", "ok"}, "0.01", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_option("Precision", "0.01");
        set_option("UseDefaultPrec", c.stored_use_default);
        // A FileExt missing from the registry shows that all three are written.
        ASSERT_TRUE(platform::registry_transact([](platform::RegistryTree& t) { return t.delete_value(kOptionKey, "FileExt"); }));
        EXPECT_EQ(run(c.lines), kIdOk);
        EXPECT_EQ(option("Precision"), c.precision);
        EXPECT_EQ(option("UseDefaultPrec"), c.use_default);
        EXPECT_EQ(option("FileExt"), ".X_T .XMT_TXT");
    }
}

TEST_F(OptionsDialogTest, TheSameTextInAnotherCaseIsNoChange)
{
    set_option("UseDefaultPrec", "0");
    set_option("Precision", "1E-3");
    const std::string before = registry_text();
    EXPECT_EQ(run({"p 1e-3", "o"}), kIdOk);
    EXPECT_EQ(registry_text(), before);
}

TEST_F(OptionsDialogTest, AnInvalidPrecisionIsRefusedBeforeAnythingIsWritten)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"0", "Enter a precision above"},
        {"0.00001", "Enter a precision above"},
        {"-1", "Enter a precision above"},
        {"10000.5", "Enter a precision above"},
        {"abc", "Please enter a number."},
        {"1.5x", "Please enter a number."},
        {"", "Please enter a number."},
        {"nan", "Please enter a number."},
        {"inf", "Please enter a number."},
    };
    set_option("UseDefaultPrec", "0");
    const std::string before = registry_text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // OK is refused and the form stays open, so that Cancel is read next.
        EXPECT_EQ(run({std::string("p ") + c.text, "o", "c"}), kIdCancel);
        EXPECT_NE(output().find(c.message), std::string::npos) << output();
        EXPECT_EQ(registry_text(), before);
    }
}

TEST_F(OptionsDialogTest, TheBoundsThatAreAccepted)
{
    const struct {
        const char* text;
        float precision;
    } cases[] = {{"0.000011", 0.000011f}, {"10000", 10000.0f}, {" 5 ", 5.0f}};
    set_option("UseDefaultPrec", "0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        platform::ScriptedConsole console({});
        platform::set_dialog_console(&console);
        OptionsDialog dialog;
        dialog.init_dialog();
        dialog.set_precision_edit(c.text);
        EXPECT_TRUE(dialog.click_ok());
        EXPECT_FLOAT_EQ(dialog.precision(), c.precision);
        EXPECT_EQ(option("Precision"), c.text);
    }
}

TEST_F(OptionsDialogTest, CancelAndEndOfInputWriteNothing)
{
    const std::string before = registry_text();
    EXPECT_EQ(run({"u", "c"}), kIdCancel);
    EXPECT_EQ(run({"u"}), kIdCancel);
    EXPECT_EQ(registry_text(), before);
}

TEST_F(OptionsDialogTest, ThePrecisionCannotBeEditedWhileUseDefaultIsOn)
{
    EXPECT_EQ(run({"p 3", "o"}), kIdOk);
    EXPECT_NE(output().find("disabled"), std::string::npos);
    EXPECT_EQ(option("Precision"), "0.01");
}

TEST_F(OptionsDialogTest, AboutPrintsAndKeepsTheFormOpen)
{
    EXPECT_EQ(run({"a", "bogus", "c"}), kIdCancel);
    EXPECT_NE(output().find("About Gravolith Import"), std::string::npos);
    EXPECT_NE(output().find("Unknown choice: bogus"), std::string::npos);
}

TEST(ProgressDialogTest, StatusLineHoldsSixtyCharacters)
{
    ProgressDialog dialog;
    dialog.set_status_text(std::string(70, 'x'));
    dialog.update_status();
    EXPECT_EQ(dialog.window().status(), std::string(60, 'x'));
    // A character of several bytes is never cut in two.
    dialog.set_status_text(std::string(59, 'x') + "\xC3\xA9");
    EXPECT_EQ(dialog.status_text(), std::string(59, 'x'));
    dialog.destroy();
    EXPECT_TRUE(dialog.window().closed());
}

} // namespace
