// Terminal stand-ins for the dialog framework: a progress bar on standard
// error, message boxes printed on standard error and recorded, and a line
// console that the translator's forms read from and write to (a scripted
// console replaces it in tests).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The progress dialog's window: a status text and a bar with a range and a
// position. It draws on standard error only while standard error is a
// terminal and the owner did not ask for silence; otherwise it only keeps
// its state, which tests read back. A change draws the line at once when
// none was drawn yet or the status text is new, else at most once every
// kLeastRedrawInterval: a change within it is kept and shown by the next
// line drawn (a later change, or redraw). A line is written only when it differs from the one
// drawn; close (or the destructor) wipes it. The line fits the terminal's
// width (80 columns when it cannot be asked), asked when the window first
// draws and again only once the terminal has told of a new size
// (SIGWINCH, whose handler the first drawing window installs when the
// program has none of its own, and the last to close takes away again,
// putting back the action before; with one of the program's own, the
// width is asked at each line composed). Positions outside the range draw as its nearest end; the
// state keeps them as given.
class ProgressWindow {
public:
    explicit ProgressWindow(std::string caption, bool draw);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    void set_status(std::string_view text);
    void set_range(int low, int high);
    void set_position(int position);
    // Redraws at once (the dialog's "repaint now"), a change kept back by
    // the interval included.
    void redraw();
    // Wipes the drawn line, so that a message can be printed on a clean
    // line; the next change or redraw draws it again.
    void clear();
    void close();

    const std::string& status() const { return status_; }
    int low() const { return low_; }
    int high() const { return high_; }
    int position() const { return position_; }
    bool closed() const { return closed_; }

    // The least time between two lines composed on a change: a caller may
    // tell every step of its work without the drawing costing it more than
    // a few lines a second.
    static constexpr std::chrono::milliseconds kLeastRedrawInterval{4};

private:
    // A change: drawn now, or kept for later within the interval.
    void changed();
    // Composes the line now and writes it when it differs from the one drawn.
    void draw_now(std::chrono::steady_clock::time_point now);
    // The terminal's width, asked again only when it may have changed.
    std::size_t columns();

    std::string caption_;
    std::string status_;
    int low_ = 0;
    int high_ = 100;
    int position_ = 0;
    bool draw_ = false;
    bool closed_ = false;
    bool drawn_ = false;
    std::string last_line_; // as last drawn, for skipping unchanged redraws
    std::chrono::steady_clock::time_point last_composed_{};
    std::size_t columns_ = 0;  // the width last asked
    unsigned width_asked_ = 0; // the count of size changes told when it was asked
    bool width_known_ = false;
    bool counting_ = false; // of the windows counting size changes, from the first line until close
    bool counted_ = false;  // the changes are counted (the program has no SIGWINCH action of its own)
};

// A test hook: the clock the progress windows read for their interval
// between lines (null: the steady clock).
void set_progress_clock_for_tests(std::chrono::steady_clock::time_point (*clock)()) noexcept;

// Message box flags in use.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_TASKMODAL = 0x2000;
constexpr int IDOK = 1;

// Prints "caption: text" on standard error (the text alone when the caption
// is empty), or hands it to the sink set below instead; records it and
// answers IDOK. Thread-safe.
int message_box(std::string_view text, std::string_view caption, unsigned flags);

// Where message boxes go in place of standard error: a program that words
// the message itself (the host names the file the message is about) sets a
// sink; null restores printing. The sink is called under the message boxes'
// lock, so it must not show a message box itself. Exported by the
// translator library with C linkage, so that a host can reach the library's
// own copy of the dialogs.
using MessageBoxSink = void (*)(const char* caption, const char* text, unsigned flags, void* context);
extern "C" __attribute__((visibility("default"))) void platform_set_message_box_sink(MessageBoxSink sink,
                                                                            void* context);

struct MessageBoxRecord {
    std::string caption;
    std::string text;
    unsigned flags;
};
// Every message box shown in this process since the last clear.
std::vector<MessageBoxRecord> message_boxes_shown();
void clear_message_boxes();

// A console of lines for the terminal forms.
class Console {
public:
    virtual ~Console() = default;
    virtual void write(std::string_view text) = 0;
    // One line without its newline; nullopt at end of input.
    virtual std::optional<std::string> read_line() = 0;
};

// Standard input and standard output (output is flushed on every write; a
// trailing "\r" of an input line is dropped).
Console& standard_console();

// Answers read_line from a list of lines and keeps everything written.
class ScriptedConsole : public Console {
public:
    explicit ScriptedConsole(std::vector<std::string> lines);
    void write(std::string_view text) override;
    std::optional<std::string> read_line() override;
    const std::string& output() const { return output_; }

private:
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    std::string output_;
};

// The console that the dialogs use; standard_console() unless replaced.
Console& dialog_console();
// Replaces the dialogs' console (null restores the standard one). The
// console must outlive its use; the caller owns it.
void set_dialog_console(Console* console);

} // namespace platform
