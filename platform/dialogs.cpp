// Terminal stand-ins for the dialog framework: the progress window, message
// boxes and the line console the translator's forms use.
//
// Progress window states, with the function that moves between them:
//   open (nothing drawn) --set_*/redraw, when drawing--> open (line drawn)
//   open --close or destructor--> closed (drawn line wiped)
// A window draws only when its owner asked for drawing and standard error is
// a terminal; it composes a line at once on a new status text, else on a
// change at most once every few milliseconds (a change in between waits
// for the next line, or for a redraw), and writes it only when it differs
// from the line drawn, so a caller may tell every step of its work without
// paying for the drawing; the terminal's width is asked once and again
// only after a SIGWINCH, whose handler only counts the changes and is
// installed only while a drawing window is open. State changes are kept in
// every state, for tests to read back.
//
// Message boxes are recorded under a mutex, so that any thread may show one.
#include "platform/dialogs.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

// Width of the terminal on standard error, in columns (80 when unknown).
static std::size_t terminal_columns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

namespace {

// The changes of the terminal's size told by SIGWINCH; a window asks the
// width again when the count has moved since it last asked.
std::atomic<unsigned> size_changes{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "written by a signal handler");

// The handler does nothing but count: async-signal-safe.
extern "C" void count_size_change(int)
{
    size_changes.fetch_add(1, std::memory_order_relaxed);
}

// The SIGWINCH handler is the process's only while a drawing window is
// open: the first to draw installs it, unless the program handles (or
// ignores) the signal itself, and the last to close puts back the action
// found before, so that a library unloaded after its windows closed leaves
// no handler pointing into it.
std::mutex size_handler_mutex;
int size_handler_users = 0;          // the windows that drew and are not closed yet
bool size_handler_installed = false; // by the first of them
struct sigaction size_action_before {};

// A window starts counting the changes; whether they are counted (false
// when the program has its own action for the signal).
bool start_counting_size_changes()
{
    const std::lock_guard<std::mutex> lock(size_handler_mutex);
    if (size_handler_users++ == 0) {
        struct sigaction before {};
        size_handler_installed = false;
        if (::sigaction(SIGWINCH, nullptr, &before) == 0 && (before.sa_flags & SA_SIGINFO) == 0 &&
            before.sa_handler == SIG_DFL) {
            struct sigaction action {};
            action.sa_handler = count_size_change;
            sigemptyset(&action.sa_mask);
            // A read of the terminal forms goes on past a resize.
            action.sa_flags = SA_RESTART;
            size_handler_installed = ::sigaction(SIGWINCH, &action, nullptr) == 0;
            size_action_before = before;
        }
    }
    return size_handler_installed;
}

// A window that counted is closed: the last one puts the action before
// back, unless the program has set one of its own since.
void stop_counting_size_changes()
{
    const std::lock_guard<std::mutex> lock(size_handler_mutex);
    if (--size_handler_users > 0 || !size_handler_installed)
        return;
    size_handler_installed = false;
    struct sigaction now {};
    if (::sigaction(SIGWINCH, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
        now.sa_handler == count_size_change)
        ::sigaction(SIGWINCH, &size_action_before, nullptr);
}

std::atomic<std::chrono::steady_clock::time_point (*)()> progress_clock{nullptr};

std::chrono::steady_clock::time_point progress_now()
{
    if (auto* clock = progress_clock.load())
        return clock();
    return std::chrono::steady_clock::now();
}

} // namespace

void set_progress_clock_for_tests(std::chrono::steady_clock::time_point (*clock)()) noexcept
{
    progress_clock.store(clock);
}

ProgressWindow::ProgressWindow(std::string caption, bool draw)
    : caption_(std::move(caption)), draw_(draw && ::isatty(STDERR_FILENO) == 1)
{
}

ProgressWindow::~ProgressWindow()
{
    if (!closed_)
        close();
}

void ProgressWindow::set_status(std::string_view text)
{
    // A new text is drawn at once: a long silence may follow it (a part
    // whose first step is slow), and the line must not show the last one.
    const bool new_text = text != status_;
    status_ = text;
    if (new_text)
        redraw();
    else
        changed();
}

void ProgressWindow::set_range(int low, int high)
{
    low_ = low;
    high_ = high;
    changed();
}

void ProgressWindow::set_position(int position)
{
    position_ = position;
    changed();
}

void ProgressWindow::changed()
{
    if (!draw_ || closed_)
        return;
    const auto now = progress_now();
    // Kept for the next line: the state holds it already.
    if (drawn_ && now - last_composed_ < kLeastRedrawInterval)
        return;
    draw_now(now);
}

std::size_t ProgressWindow::columns()
{
    if (!counting_) {
        counting_ = true;
        counted_ = start_counting_size_changes();
    }
    const bool counted = counted_;
    const unsigned changes = size_changes.load(std::memory_order_relaxed);
    if (!width_known_ || !counted || changes != width_asked_) {
        width_asked_ = changes;
        columns_ = terminal_columns();
        width_known_ = true;
    }
    return columns_;
}

// The text of the progress line, at most `columns` - 1 characters so that it
// never wraps (a wrapped line cannot be redrawn with "\r"). What does not fit
// gives way in this order: the bar narrows to 10 cells, the caption goes,
// the bar goes, and last the status is cut at a blank (mid-word only when
// its first word alone is too long).
static std::string progress_line(const std::string& caption, const std::string& status, int low, int high,
                                 int position, std::size_t columns)
{
    double fraction = 0.0;
    if (high > low)
        fraction = std::clamp((static_cast<double>(position) - low) / (static_cast<double>(high) - low), 0.0, 1.0);
    const int percent = static_cast<int>(fraction * 100.0 + 0.5);
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", percent);
    // Control characters in a text would break the one-line drawing.
    auto printable = [](std::string text) {
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20)
                c = ' ';
        return text;
    };
    const std::string shown_caption = printable(caption);
    std::string shown_status = printable(status);
    const std::size_t limit = columns > 1 ? columns - 1 : 1;

    auto compose = [&](bool with_caption, int bar_width, const std::string& status_text) {
        std::string line = with_caption && !shown_caption.empty() ? shown_caption + ": " : std::string();
        if (bar_width > 0) {
            const int filled = static_cast<int>(fraction * bar_width + 0.5);
            line += '[';
            line.append(static_cast<std::size_t>(filled), '#');
            line.append(static_cast<std::size_t>(bar_width - filled), '.');
            line += "] ";
        }
        line += number;
        if (!status_text.empty()) {
            line += ' ';
            line += status_text;
        }
        return line;
    };
    constexpr int BAR_WIDTH = 30;
    constexpr int NARROWEST_BAR = 10;
    for (int width = BAR_WIDTH; width >= NARROWEST_BAR; --width)
        if (const std::string line = compose(true, width, shown_status); line.size() <= limit)
            return line;
    if (const std::string line = compose(false, NARROWEST_BAR, shown_status); line.size() <= limit)
        return line;
    // The percentage and the status alone; the status cut to what is left.
    std::string line = compose(false, 0, std::string());
    if (line.size() + 1 >= limit)
        return line.substr(0, limit);
    const std::size_t room = limit - line.size() - 1;
    if (shown_status.size() > room) {
        const std::size_t blank = shown_status.rfind(' ', room);
        shown_status.resize(blank != std::string::npos && blank > 0 ? blank : room);
    }
    return shown_status.empty() ? line : line + ' ' + shown_status;
}

void ProgressWindow::redraw()
{
    if (!draw_ || closed_)
        return;
    draw_now(progress_now());
}

void ProgressWindow::draw_now(std::chrono::steady_clock::time_point now)
{
    last_composed_ = now;
    const std::string line = progress_line(caption_, status_, low_, high_, position_, columns());
    if (drawn_ && line == last_line_)
        return;
    // Pad with blanks over the rest of a longer line drawn before.
    std::string output = "\r" + line;
    if (drawn_ && last_line_.size() > line.size())
        output.append(last_line_.size() - line.size(), ' ');
    std::fwrite(output.data(), 1, output.size(), stderr);
    std::fflush(stderr);
    last_line_ = line;
    drawn_ = true;
}

void ProgressWindow::clear()
{
    if (!drawn_)
        return;
    // Wipe the bar so that later output starts on a clean line.
    std::string blank(last_line_.size() + 2, ' ');
    blank.front() = blank.back() = '\r';
    std::fwrite(blank.data(), 1, blank.size(), stderr);
    std::fflush(stderr);
    drawn_ = false;
    last_line_.clear();
}

void ProgressWindow::close()
{
    if (closed_)
        return;
    closed_ = true;
    clear();
    if (counting_) {
        counting_ = false;
        stop_counting_size_changes();
    }
}

static std::mutex& message_box_mutex()
{
    static std::mutex mutex;
    return mutex;
}

static std::vector<MessageBoxRecord>& message_box_records()
{
    static std::vector<MessageBoxRecord> records;
    return records;
}

namespace {
MessageBoxSink message_box_sink = nullptr;
void* message_box_sink_context = nullptr;
} // namespace

extern "C" void platform_set_message_box_sink(MessageBoxSink sink, void* context)
{
    std::lock_guard lock(message_box_mutex());
    message_box_sink = sink;
    message_box_sink_context = context;
}

int message_box(std::string_view text, std::string_view caption, unsigned flags)
{
    std::string line;
    if (!caption.empty()) {
        line += caption;
        line += ": ";
    }
    line += text;
    line += '\n';
    std::lock_guard lock(message_box_mutex());
    if (message_box_sink != nullptr) {
        message_box_sink(std::string(caption).c_str(), std::string(text).c_str(), flags, message_box_sink_context);
    } else {
        // One write, so that lines of concurrent boxes do not interleave.
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    message_box_records().push_back({std::string(caption), std::string(text), flags});
    return IDOK;
}

std::vector<MessageBoxRecord> message_boxes_shown()
{
    std::lock_guard lock(message_box_mutex());
    return message_box_records();
}

void clear_message_boxes()
{
    std::lock_guard lock(message_box_mutex());
    message_box_records().clear();
}

namespace {

class StandardConsole : public Console {
public:
    void write(std::string_view text) override
    {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

    std::optional<std::string> read_line() override
    {
        std::string line;
        if (!std::getline(std::cin, line))
            return std::nullopt;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
};

std::atomic<Console*> replaced_dialog_console{nullptr};

} // namespace

Console& standard_console()
{
    static StandardConsole console;
    return console;
}

ScriptedConsole::ScriptedConsole(std::vector<std::string> lines) : lines_(std::move(lines))
{
}

void ScriptedConsole::write(std::string_view text)
{
    output_ += text;
}

std::optional<std::string> ScriptedConsole::read_line()
{
    if (next_ >= lines_.size())
        return std::nullopt;
    return lines_[next_++];
}

Console& dialog_console()
{
    Console* console = replaced_dialog_console.load();
    return console != nullptr ? *console : standard_console();
}

void set_dialog_console(Console* console)
{
    replaced_dialog_console.store(console);
}

} // namespace platform
