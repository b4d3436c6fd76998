// The progress, options and about dialogs on the terminal.
#include "translator/dialogs.h"

#include "platform/registry.h"
#include "translator/settings.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace translator {

// ---------------------------------------------------------------------------
// Progress dialog

ProgressDialog::ProgressDialog() : window_(std::string(kProgressCaption), true) {}

// Cuts to at most `limit` bytes without splitting a UTF-8 character.
static std::string_view cut_to(std::string_view text, std::size_t limit)
{
    // Also guards the loop below: past this point limit is less than the size, so text[limit] can
    // be read.
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the character's
    // first byte. With limit 60 and a two-byte character at 59 and 60, end drops to 59 and the
    // whole character is left out.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

void ProgressDialog::set_status_text(std::string_view text)
{
    // Copies the bytes, so the caller's text need not outlive the call. The limit counts bytes, so
    // accented text may show fewer than 60 characters.
    status_text_ = cut_to(text, kStatusTextLimit);
}

void ProgressDialog::update_status()
{
    window_.set_status(status_text_);
    window_.redraw();
}

void ProgressDialog::set_range(int low, int high) { window_.set_range(low, high); }
void ProgressDialog::set_position(int position) { window_.set_position(position); }
void ProgressDialog::destroy() { window_.close(); }

// ---------------------------------------------------------------------------
// About box

void AboutDialog::run()
{
    platform::dialog_console().write(
        "About Gravolith Import\n"
        "  GravolithTranslator Version 1.0\n"
        "  Imports Gravolith transmit files (.X_T, .XMT_TXT) into Vistar View.\n");
}

// ---------------------------------------------------------------------------
// Options dialog

PrecisionCheck check_precision_text(std::string_view text)
{
    // strtod needs a terminating null, which a string_view does not promise.
    const std::string owned(text);
    const char* begin = owned.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // end stays at begin when no number was found. The finite test turns away "inf", "nan" and
    // overflowing input such as "1e999".
    bool number = end != begin && std::isfinite(value);
    // Only white space may follow the number: "2.5 " passes, "2.5mm" is refused.
    for (const char* p = end; number && *p != '\0'; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)))
            number = false;
    if (!number)
        return {std::nullopt, "Please enter a number."};
    // The lower bound is exclusive and the upper inclusive: 0.00001 is refused, 10000 is accepted.
    if (!(value > kPrecisionFloor && value <= kPrecisionCeiling))
        return {std::nullopt, "Enter a precision above 0.00001 mm and at most 10000 mm."};
    return {value, {}};
}

static bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter, as tolower is undefined for negative char values.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

OptionsDialog::OptionsDialog()
{
    const StoredOptions stored = read_stored_options();
    file_ext_ = stored.file_ext;
    precision_text_ = stored.precision;
    // Reduced to exactly 1 or 0, because write_settings stores this number as text.
    use_default_ = use_default_from_text(stored.use_default_prec) ? 1 : 0;
}

void OptionsDialog::init_dialog()
{
    // The edit works on a copy, so Cancel leaves the stored text alone and click_ok can tell
    // whether it was changed.
    precision_edit_ = precision_text_;
}

void OptionsDialog::click_use_default()
{
    use_default_ = use_default_ ? 0 : 1;
    // Stays set for the dialog's life, so two clicks that cancel out still cause a write on OK.
    changed_ = 1;
}

void OptionsDialog::click_about()
{
    AboutDialog().run();
}

bool OptionsDialog::write_settings()
{
    const std::string use_default_text = std::to_string(use_default_);
    // All three values go in one transaction, so a single result answers for them. The extension
    // text is written back as it was read.
    return platform::registry_transact([&](platform::RegistryTree& tree) {
        tree.set_value(kOptionKey, kFileExtValue, file_ext_);
        tree.set_value(kOptionKey, kPrecisionValue, precision_text_);
        tree.set_value(kOptionKey, kUseDefaultPrecValue, use_default_text);
        return true;
    });
}

bool OptionsDialog::click_ok()
{
    platform::Console& console = platform::dialog_console();
    // Comes before any write, and applies whether or not "Use Default" is on.
    const PrecisionCheck check = check_precision_text(precision_edit_);
    if (!check.value) {
        console.write(check.message + "\n");
        return false;
    }
    // Texts are compared, not numbers: "1E-3" for "1e-3" counts as unchanged, but "0.50" for "0.5"
    // is written.
    if (!equal_ignoring_case(precision_edit_, precision_text_) || changed_) {
        const std::string previous = precision_text_;
        // write_settings reads the member, so the new text must be in place first. On failure the
        // old text returns, and another OK still sees a difference and tries again.
        precision_text_ = precision_edit_;
        if (!write_settings()) {
            precision_text_ = previous;
            console.write("Error! Cannot save the options.\n");
            return false;
        }
    }
    // Reached only once the check, and any write, succeeded; the value is narrowed from double to
    // float.
    precision_ = static_cast<float>(*check.value);
    return true;
}

void OptionsDialog::show_form()
{
    std::string form;
    form += "Gravolith Import Options\n";
    form += "  File Extension\n";
    form += "    Current: " + file_ext_ + "\n";
    form += "  TriMesh Approximation (mm)\n";
    form += std::string("    [") + (use_default_ ? "x" : " ") + "] Use Default\n";
    form += "    Precision: " + precision_edit_ + (use_default_ ? " (disabled)" : "") + "\n";
    form += "Choose: u = Use Default, p VALUE = precision (mm), a = About..., o = OK, c = Cancel\n";
    form += "> ";
    platform::dialog_console().write(form);
}

static std::string trimmed(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    // The test b < e comes first, so a text of nothing but blanks ends as an empty string without
    // reading past it.
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return std::string(text.substr(b, e - b));
}

int OptionsDialog::run_modal()
{
    platform::Console& console = platform::dialog_console();
    init_dialog();
    for (;;) {
        show_form();
        // No line means the input has ended. Without leaving here the loop would print the form
        // forever.
        const std::optional<std::string> line = console.read_line();
        if (!line)
            return kIdCancel;
        const std::string input = trimmed(*line);
        // "P  0.5" splits into command "p" and argument "0.5". With no blank, space is npos and
        // the whole input becomes the command.
        const std::size_t space = input.find_first_of(" \t");
        std::string command = input.substr(0, space);
        for (char& c : command)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The npos case needs its own branch, since substr with a start beyond the end throws.
        const std::string argument = space == std::string::npos ? std::string() : trimmed(input.substr(space));
        const auto is = [&](const char* letter, const char* word) {
            return command == letter || command == word;
        };
        // Choices that take no value insist on an empty argument, so "o 5" is reported as unknown
        // instead of closing the form.
        if (is("u", "use") && argument.empty()) {
            click_use_default();
        } else if (is("p", "precision")) {
            // The edit takes any text, even none after a bare "p"; it is judged only when OK is
            // chosen.
            if (use_default_)
                console.write("The precision is disabled while Use Default is on.\n");
            else
                set_precision_edit(argument);
        } else if (is("a", "about") && argument.empty()) {
            click_about();
        } else if (is("o", "ok") && argument.empty()) {
            // A refused OK goes round the loop again, and the form shows the same edit text for
            // correction.
            if (click_ok())
                return kIdOk;
        } else if (is("c", "cancel") && argument.empty()) {
            return kIdCancel;
        } else {
            console.write("Unknown choice: " + input + "\n");
        }
    }
}

} // namespace translator
