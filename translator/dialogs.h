// The translator's three dialogs as terminal stand-ins: the progress dialog
// that `Import` drives, the options dialog that `Setup` runs, and the about
// box reached from the options dialog.
//
// The options dialog is a form on platform::dialog_console() with the fields
// of the window it stands for: the extension text (read only), the check box
// "Use Default" and the precision edit (millimetres, disabled while "Use
// Default" is on), and the buttons OK, Cancel and About. OK validates the
// precision first and writes the registry only when it is valid, so that no
// value the faceter would refuse is ever stored.
#pragma once

#include "platform/dialogs.h"

#include <optional>
#include <string>
#include <string_view>

namespace translator {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

inline constexpr std::string_view kProgressCaption = "Importing Gravolith model...";
inline constexpr std::size_t kStatusTextLimit = 60; // characters the status line holds

class ProgressDialog {
public:
    // Created and shown at once.
    ProgressDialog();

    // Sets the status text (cut to kStatusTextLimit characters); shown by
    // the next update_status.
    void set_status_text(std::string_view text);
    // Transfers the status text to the window and repaints it at once.
    void update_status();
    void set_range(int low, int high);
    void set_position(int position);
    // Closes the window; the dialog is then deleted by its owner.
    void destroy();

    const std::string& status_text() const { return status_text_; }
    const platform::ProgressWindow& window() const { return window_; }

private:
    platform::ProgressWindow window_;
    std::string status_text_;
};

// The about box: prints what the translator is.
class AboutDialog {
public:
    void run();
};

// Valid precisions in millimetres: above kPrecisionFloor and at most
// kPrecisionCeiling. The floor keeps the chord distance (precision x 0.001 m)
// above the kernel's length tolerance of 1e-8 m, below which the faceter
// refuses every part.
inline constexpr double kPrecisionFloor = 1e-5;
inline constexpr double kPrecisionCeiling = 10000.0;

// A precision text as a number in millimetres, or the reason it is refused.
struct PrecisionCheck {
    std::optional<double> value;
    std::string message;
};
PrecisionCheck check_precision_text(std::string_view text);

class OptionsDialog {
public:
    // Reads "FileExt", "Precision" and "UseDefaultPrec".
    OptionsDialog();

    // Runs the form until OK succeeds, Cancel is chosen or input ends (which
    // cancels). Returns kIdOk or kIdCancel.
    int run_modal();

    // The form's steps, as run_modal calls them.
    void init_dialog();
    void click_use_default();
    void click_about();
    // Validates the precision edit's text; when valid, writes the registry
    // if the text changed (without regard to case) or "Use Default" was
    // clicked, and answers true (the dialog closes). When invalid, shows why
    // and answers false (the dialog stays open, nothing written).
    bool click_ok();

    // The precision edit (control text) and its state.
    void set_precision_edit(std::string_view text) { precision_edit_ = text; }
    const std::string& precision_edit() const { return precision_edit_; }
    bool precision_enabled() const { return !use_default_; }

    const std::string& file_ext() const { return file_ext_; }
    const std::string& precision_text() const { return precision_text_; }
    bool use_default() const { return use_default_ != 0; }
    bool changed() const { return changed_ != 0; }
    // The precision exchanged on a successful OK, in millimetres.
    float precision() const { return precision_; }

private:
    void show_form();
    bool write_settings();

    std::string file_ext_;
    std::string precision_text_;
    int use_default_ = 1;
    int changed_ = 0;
    float precision_ = 0.0f;
    std::string precision_edit_;
};

} // namespace translator
