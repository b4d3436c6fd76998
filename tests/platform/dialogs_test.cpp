// Dialog stand-ins: the progress window's state and drawing, the recorded
// message boxes, and the consoles the terminal forms use.
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(ProgressWindow, KeepsItsStateWithoutDrawing)
{
    testing::internal::CaptureStderr();
    {
        platform::ProgressWindow window("Gravolith", false);
        EXPECT_EQ(window.low(), 0);
        EXPECT_EQ(window.high(), 100);
        EXPECT_EQ(window.position(), 0);
        EXPECT_EQ(window.status(), "");
        EXPECT_FALSE(window.closed());

        window.set_status("Receiving part");
        window.set_range(0, 40);
        window.set_position(10);
        window.redraw();
        EXPECT_EQ(window.status(), "Receiving part");
        EXPECT_EQ(window.low(), 0);
        EXPECT_EQ(window.high(), 40);
        EXPECT_EQ(window.position(), 10);

        window.set_position(55);
        EXPECT_EQ(window.position(), 55) << "a position past the range is kept as given";
        window.close();
        EXPECT_TRUE(window.closed());
        window.set_status("after close");
        EXPECT_EQ(window.status(), "after close");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a silent window writes nothing";
}

TEST(ProgressWindow, DrawsNothingWhenStandardErrorIsNoTerminal)
{
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipe_ends[1], STDERR_FILENO);
    {
        platform::ProgressWindow window("Gravolith", true);
        window.set_status("Faceting");
        window.set_position(50);
        window.redraw();
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(pipe_ends[1]);
    char buffer[256];
    EXPECT_EQ(::read(pipe_ends[0], buffer, sizeof buffer), 0) << "nothing reached the pipe";
    ::close(pipe_ends[0]);
}

// The progress windows' clock while a test draws: it reads `dialogs_test_now`
// and, unless frozen, moves on past the least interval between two lines at
// every reading, so that every change draws.
std::chrono::steady_clock::time_point dialogs_test_now{};
bool dialogs_test_clock_frozen = false;

std::chrono::steady_clock::time_point dialogs_test_clock()
{
    if (!dialogs_test_clock_frozen)
        dialogs_test_now += platform::ProgressWindow::kLeastRedrawInterval;
    return dialogs_test_now;
}

// The test clock in place while it lives, running unless `frozen`.
struct DialogsTestClock {
    explicit DialogsTestClock(bool frozen = false)
    {
        dialogs_test_clock_frozen = frozen;
        platform::set_progress_clock_for_tests(dialogs_test_clock);
    }
    ~DialogsTestClock() { platform::set_progress_clock_for_tests(nullptr); }
    DialogsTestClock(const DialogsTestClock&) = delete;
    DialogsTestClock& operator=(const DialogsTestClock&) = delete;
};

// Runs `draw` with standard error on a pseudo-terminal `columns` wide and
// gives back what reached the terminal. Unless the test holds a clock of
// its own, every change draws.
template <class Draw>
std::string drawn_on_terminal(unsigned short columns, Draw draw, bool own_clock = false)
{
    std::optional<DialogsTestClock> clock;
    if (!own_clock)
        clock.emplace();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return "(no pseudo-terminal)";
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0)
        return "(no pseudo-terminal)";
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ::ioctl(slave, TIOCSWINSZ, &size);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(slave, STDERR_FILENO);
    draw();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(slave);
    std::string output;
    char buffer[4096];
    pollfd ready{master, POLLIN, 0};
    while (::poll(&ready, 1, 200) > 0 && (ready.revents & POLLIN) != 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    return output;
}

TEST(ProgressWindow, DrawsOneLineWithCarriageReturnsOnATerminal)
{
    const std::string output = drawn_on_terminal(100, [] {
        platform::ProgressWindow window("Gravolith", true);
        window.set_range(0, 4);
        window.set_status("Receiving part");
        window.set_position(2);
        window.set_position(2); // unchanged: not drawn again
        window.set_status("Faceting a face whose status is far too long to fit on one line of the terminal, "
                          "even of a wide one");
        window.close();
    });
    if (output == "(no pseudo-terminal)")
        GTEST_SKIP() << "no pseudo-terminal on this machine";
    EXPECT_EQ(output.find('\n'), std::string::npos) << "the bar never starts a new line";
    EXPECT_NE(output.find("\rGravolith: [###############...............]  50% Receiving part"), std::string::npos)
        << output;
    // Lines are cut to the width less one, so that they never wrap.
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\r', start + 1);
        if (end == std::string::npos)
            end = output.size();
        EXPECT_LE(end - start - 1, 99u) << output.substr(start, end - start);
        start = end;
    }
    EXPECT_EQ(output.back(), '\r') << "close wipes the line and returns to its start";
    const std::size_t drawn = std::count(output.begin(), output.end(), '\r');
    EXPECT_EQ(drawn, 6u) << "range, status, position, long status, and two for the wipe: " << output;
}

// A narrow terminal: the bar narrows, then the caption goes, then the bar,
// and the status is cut between words (inside its first word only when that
// alone is too long); the percentage always shows. clear() wipes the line and the next change draws it again.
TEST(ProgressWindow, FitsANarrowTerminalByWordsAndRedrawsAfterAClear)
{
    const struct {
        unsigned short columns;
        const char* line; // the last line drawn before the wipe
    } cases[] = {
        {80, "gravolith-import: [###############...............]  50% cube.x_t: part 5 of 10"},
        {60, "gravolith-import: [######.....]  50% cube.x_t: part 5 of 10"},
        {45, "[#####.....]  50% cube.x_t: part 5 of 10"},
        {30, " 50% cube.x_t: part 5 of 10"},
        {20, " 50% cube.x_t: part"},
        {12, " 50% cube.x"}, // a first word too long for the line is cut
        {8, " 50% cu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        const std::string output = drawn_on_terminal(c.columns, [] {
            platform::ProgressWindow window("gravolith-import", true);
            window.set_range(0, 10);
            window.set_status("cube.x_t: part 5 of 10");
            window.set_position(5);
            window.clear();
            window.redraw();
        });
        if (output == "(no pseudo-terminal)")
            GTEST_SKIP() << "no pseudo-terminal on this machine";
        const std::string drawn = "\r" + std::string(c.line) + "\r";
        const std::size_t first = output.find(drawn);
        EXPECT_NE(first, std::string::npos) << output;
        EXPECT_NE(output.find(drawn, first + 1), std::string::npos) << "drawn again after the clear: " << output;
    }
}

// Changes told faster than the least interval between two lines compose
// no line of their own: the next line drawn (by a change once the interval
// has passed, or by redraw at once) shows the state they left. A new
// status text is drawn at once, within the interval too: a long silence
// may follow it, and the line would show the text before.
TEST(ProgressWindow, ComposesALineAtMostOnceAnIntervalAndShowsTheLatestState)
{
    const DialogsTestClock clock(true);
    const std::string output = drawn_on_terminal(
        100,
        [&] {
            platform::ProgressWindow window("gravolith-import", true);
            window.set_status("blocks.x_t: part 1 of 1000");
            window.set_range(0, 1000);
            for (int position = 1; position <= 400; ++position)
                window.set_position(position);
            window.set_status("blocks.x_t: part 400 of 1000");
            std::fflush(stderr);
            dialogs_test_now += platform::ProgressWindow::kLeastRedrawInterval;
            window.set_position(500);
            window.set_position(600); // within the interval again
            window.redraw();
            window.close();
        },
        true);
    if (output == "(no pseudo-terminal)")
        GTEST_SKIP() << "no pseudo-terminal on this machine";
    // The lines drawn, each after its "\r" (the wipe's blanks excluded).
    std::vector<std::string> lines;
    for (std::size_t start = output.find('\r'); start != std::string::npos;) {
        const std::size_t end = output.find('\r', start + 1);
        std::string line = output.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        if (line.find_first_not_of(' ') != std::string::npos)
            lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        start = end;
    }
    ASSERT_EQ(lines.size(), 4u) << "the first change, the new status, one after the interval, the redraw: "
                                << output;
    EXPECT_EQ(lines[0], "gravolith-import: [..............................]   0% blocks.x_t: part 1 of 1000");
    EXPECT_EQ(lines[1], "gravolith-import: [############..................]  40% blocks.x_t: part 400 of 1000");
    EXPECT_EQ(lines[2], "gravolith-import: [###############...............]  50% blocks.x_t: part 400 of 1000");
    EXPECT_EQ(lines[3], "gravolith-import: [##################............]  60% blocks.x_t: part 400 of 1000");
}

// The terminal's width is asked when the window first draws and again only
// once SIGWINCH has told of a new size: a resize the window was not told of
// leaves its lines at the width it knows.
TEST(ProgressWindow, AsksTheWidthOnceAndAgainAfterSigwinch)
{
    const std::string output = drawn_on_terminal(100, [] {
        platform::ProgressWindow window("gravolith-import", true);
        window.set_range(0, 10);
        window.set_status("cube.x_t: part 5 of 10");
        window.set_position(5);
        winsize narrow{};
        narrow.ws_row = 24;
        narrow.ws_col = 45;
        ::ioctl(STDERR_FILENO, TIOCSWINSZ, &narrow);
        window.set_position(6); // the width it knows: 100
        std::raise(SIGWINCH);
        window.set_position(7); // asked again: 45
        window.close();
    });
    if (output == "(no pseudo-terminal)")
        GTEST_SKIP() << "no pseudo-terminal on this machine";
    EXPECT_NE(output.find("\rgravolith-import: [##################............]  60% cube.x_t: part 5 of 10"),
              std::string::npos)
        << "drawn at the width known before the resize was told: " << output;
    EXPECT_NE(output.find("\r[#######...]  70% cube.x_t: part 5 of 10"), std::string::npos)
        << "drawn at the new width once SIGWINCH told of it: " << output;
}

// The SIGWINCH handler is the process's only while a window that drew is
// open: the last of them to close puts back the action found before, so
// that a library unloaded after its windows closed leaves no handler in
// its code. A program's own action is left alone, and outlives the windows.
extern "C" void dialogs_test_own_size_handler(int) {}

TEST(ProgressWindow, HandlesSigwinchOnlyWhileAWindowThatDrewIsOpen)
{
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGWINCH, nullptr, &before), 0);
    ASSERT_EQ(before.sa_handler, SIG_DFL) << "the test process has no SIGWINCH action of its own";
    const auto handler_now = [] {
        struct sigaction now {};
        ::sigaction(SIGWINCH, nullptr, &now);
        return now.sa_handler;
    };
    std::vector<std::string> seen;
    const auto note = [&](const char* when) {
        seen.push_back(std::string(when) + (handler_now() == SIG_DFL ? ": default" : ": handled"));
    };
    const std::string output = drawn_on_terminal(80, [&] {
        note("no window");
        {
            platform::ProgressWindow first("gravolith-import", true);
            note("a window that drew nothing");
            first.set_status("cube.x_t: reading");
            note("a window drew");
            {
                platform::ProgressWindow second("gravolith-import", true);
                second.set_status("cube.x_t: writing");
                second.close();
            }
            note("a second closed, the first open");
        }
        note("both closed");
        struct sigaction own {};
        own.sa_handler = dialogs_test_own_size_handler;
        sigemptyset(&own.sa_mask);
        ::sigaction(SIGWINCH, &own, nullptr);
        {
            platform::ProgressWindow window("gravolith-import", true);
            window.set_status("cube.x_t: reading");
        }
        seen.push_back(std::string("the program's own, a window closed: ") +
                       (handler_now() == dialogs_test_own_size_handler ? "kept" : "lost"));
        ::sigaction(SIGWINCH, &before, nullptr);
    });
    if (output == "(no pseudo-terminal)")
        GTEST_SKIP() << "no pseudo-terminal on this machine";
    EXPECT_EQ(seen, (std::vector<std::string>{"no window: default", "a window that drew nothing: default",
                                              "a window drew: handled", "a second closed, the first open: handled",
                                              "both closed: default", "the program's own, a window closed: kept"}));
}

TEST(MessageBox, PrintsCaptionAndTextAndRecordsThem)
{
    platform::clear_message_boxes();
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::message_box("Unable to open file", "Gravolith", platform::MB_OK | platform::MB_ICONEXCLAMATION),
              platform::IDOK);
    EXPECT_EQ(platform::message_box("second", "", platform::MB_TASKMODAL), platform::IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Gravolith: Unable to open file\nsecond\n");

    const std::vector<platform::MessageBoxRecord> shown = platform::message_boxes_shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Gravolith");
    EXPECT_EQ(shown[0].text, "Unable to open file");
    EXPECT_EQ(shown[0].flags, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    EXPECT_EQ(shown[1].caption, "");
    EXPECT_EQ(shown[1].flags, platform::MB_TASKMODAL);

    platform::clear_message_boxes();
    EXPECT_TRUE(platform::message_boxes_shown().empty());
}

// A program that words messages itself takes them through a sink: nothing
// is printed, each box reaches the sink whole and is still recorded; without
// the sink they print again.
TEST(MessageBox, GoesToTheSinkInsteadOfStandardErrorWhileOneIsSet)
{
    platform::clear_message_boxes();
    std::vector<std::string> received;
    platform::platform_set_message_box_sink(
        [](const char* caption, const char* text, unsigned flags, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(std::string(caption) + "|" + text + "|" +
                                                                       std::to_string(flags));
        },
        &received);
    testing::internal::CaptureStderr();
    platform::message_box("Error! Corrupt file.", "Vistar View", platform::MB_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    platform::platform_set_message_box_sink(nullptr, nullptr);
    EXPECT_EQ(received, std::vector<std::string>{"Vistar View|Error! Corrupt file.|0"});
    ASSERT_EQ(platform::message_boxes_shown().size(), 1u);

    testing::internal::CaptureStderr();
    platform::message_box("again", "Vistar View", platform::MB_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vistar View: again\n");
    EXPECT_EQ(received.size(), 1u);
    platform::clear_message_boxes();
}

TEST(MessageBox, RecordsEveryBoxFromManyThreads)
{
    platform::clear_message_boxes();
    testing::internal::CaptureStderr();
    constexpr int THREADS = 8, BOXES = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            for (int b = 0; b < BOXES; ++b)
                platform::message_box("box " + std::to_string(b), "thread " + std::to_string(t), platform::MB_OK);
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform::message_boxes_shown().size(), static_cast<std::size_t>(THREADS * BOXES));
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), THREADS * BOXES);
    EXPECT_NE(printed.find("thread 7: box 49\n"), std::string::npos) << "lines are printed whole";
    platform::clear_message_boxes();
}

TEST(ScriptedConsole, AnswersItsLinesThenEndOfInputAndKeepsTheOutput)
{
    platform::ScriptedConsole console({"0.1", "", "yes"});
    console.write("Precision: ");
    EXPECT_EQ(console.read_line(), "0.1");
    console.write("Default? ");
    EXPECT_EQ(console.read_line(), "");
    EXPECT_EQ(console.read_line(), "yes");
    EXPECT_EQ(console.read_line(), std::nullopt);
    EXPECT_EQ(console.read_line(), std::nullopt);
    EXPECT_EQ(console.output(), "Precision: Default? ");
}

TEST(DialogConsole, IsTheStandardConsoleUnlessReplaced)
{
    EXPECT_EQ(&platform::dialog_console(), &platform::standard_console());
    platform::ScriptedConsole scripted({"line"});
    platform::set_dialog_console(&scripted);
    EXPECT_EQ(&platform::dialog_console(), &scripted);
    platform::dialog_console().write("through the dialogs");
    EXPECT_EQ(scripted.output(), "through the dialogs");
    platform::set_dialog_console(nullptr);
    EXPECT_EQ(&platform::dialog_console(), &platform::standard_console());
}

TEST(StandardConsole, WritesToStandardOutput)
{
    testing::internal::CaptureStdout();
    platform::standard_console().write("Tolerance (mm): ");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tolerance (mm): ");
}

} // namespace
