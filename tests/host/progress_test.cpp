// The host's one progress bar, on a pseudo-terminal: a file of 1,000 parts
// shows one bar that runs from 0 to 100 % without going back, counts the
// parts, never draws a line wider than the terminal, and is wiped before
// the program's report. The file is made here: the example sphere received
// 1,000 times in one kernel session and transmitted as one file.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "host/progress.h"
#include "tests/host/temp_folder.h"

namespace {

const std::string PROGRAM = GRAVOLITH_BINARY_DIR "/gravolith-import";

// Writes the example sphere `count` times over into `folder`/parts.xmt_txt;
// returns its path, or empty when the kernel refused.
std::string many_spheres(const host_test::TempFolder& folder, int count)
{
    // The schema archive the transmit writes goes to the test's folder.
    const char* old_schema = std::getenv("G_SCHEMA");
    const std::string kept = old_schema ? old_schema : "";
    setenv("G_SCHEMA", folder.path().c_str(), 1);
    GM_session_start_options options;
    std::string written;
    if (GM_session_start(&options) == 0) {
        std::vector<int> parts;
        const std::string sphere = std::string(GRAVOLITH_EXAMPLES) + "/sphere.x_t";
        for (int i = 0; i < count; ++i) {
            int n_parts = 0;
            int* tags = nullptr;
            if (GM_PART_receive(sphere.c_str(), GM_PART_receive_options{}, &n_parts, &tags) != 0)
                break;
            parts.insert(parts.end(), tags, tags + n_parts);
            GM_MEMORY_free(tags);
        }
        const std::string key = folder.file("parts");
        GM_PART_transmit_options transmit;
        if (static_cast<int>(parts.size()) == count &&
            GM_PART_transmit(count, parts.data(), key.c_str(), &transmit) == 0)
            written = key + ".xmt_txt";
        GM_session_stop();
    }
    if (old_schema)
        setenv("G_SCHEMA", kept.c_str(), 1);
    else
        unsetenv("G_SCHEMA");
    return written;
}

// Runs the program on a pseudo-terminal `columns` wide (standard output and
// error both on it) and answers its exit status and everything it wrote.
int run_on_terminal(const std::vector<std::string>& arguments, const std::string& registry, unsigned short columns,
                    std::string& output)
{
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0)
        return -1;
    if (pid == 0) {
        setenv("GRAVOLITH_REGISTRY", registry.c_str(), 1);
        unsetenv("GRAVOLITH_TRANSLATOR");
        std::vector<char*> argv{const_cast<char*>(PROGRAM.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(PROGRAM.c_str(), argv.data());
        _exit(127);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, static_cast<std::size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break; // the program closed the terminal (EIO on Linux)
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Progress, AThousandPartsShowOneBarFrom0To100PercentThatFitsTheTerminal)
{
    const host_test::TempFolder folder;
    const std::string input = many_spheres(folder, 1000);
    ASSERT_FALSE(input.empty()) << "the 1,000-part file could not be made";
    const std::string output_file = folder.file("parts.stl");
    constexpr unsigned short COLUMNS = 60;
    std::string output;
    // A coarse tolerance keeps the run short; the parts are what count.
    const int status =
        run_on_terminal({input, "--tolerance", "10", "-o", output_file}, folder.file("registry"), COLUMNS, output);
    ASSERT_EQ(status, 0) << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);

    // Every drawn line, between carriage returns and newlines.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= output.size(); ++at)
        if (at == output.size() || output[at] == '\r' || output[at] == '\n') {
            lines.push_back(output.substr(start, at - start));
            start = at + 1;
        }
    std::vector<int> percents;
    const std::regex drawn(R"(\] +([0-9]+)% )");
    for (const std::string& line : lines) {
        std::smatch match;
        if (!std::regex_search(line, match, drawn))
            continue; // the program's report, or a wipe
        EXPECT_LT(line.size(), COLUMNS) << "a bar wider than the terminal: '" << line << "'";
        percents.push_back(std::stoi(match[1]));
    }
    ASSERT_FALSE(percents.empty()) << "no bar was drawn";
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << "the bar went back: one bar, not one per part";
    // Each part's text is drawn as the part starts, however soon after the
    // line before: the first part and the last are shown.
    EXPECT_NE(output.find("part 1 of 1000"), std::string::npos);
    EXPECT_NE(output.find("part 1000 of 1000"), std::string::npos);
    // The parts counted as they go, never back.
    std::vector<int> parts_shown;
    const std::regex part_of(R"(part ([0-9]+) of 1000)");
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_search(line, match, part_of))
            parts_shown.push_back(std::stoi(match[1]));
    }
    EXPECT_FALSE(parts_shown.empty()) << "no part was counted";
    EXPECT_TRUE(std::is_sorted(parts_shown.begin(), parts_shown.end())) << "the parts were counted back";

    // The report starts on a line of its own: the bar was wiped before it.
    const std::string report = input + " -> " + output_file + " (1000 parts, ";
    const std::size_t reported = output.find(report);
    ASSERT_NE(reported, std::string::npos) << output.substr(output.size() > 500 ? output.size() - 500 : 0);
    EXPECT_EQ(output[reported - 1], '\r') << "the report follows the wiped bar";
    // Nothing of the bar is left standing after the run.
    EXPECT_EQ(lines.back().find_first_not_of(' '), std::string::npos) << "'" << lines.back() << "'";
}

// Within an input the bar moves with the reading (its first tenth), with
// the work of each part (the next 85 hundredths, a part's share each) and
// with the writing (the last twentieth), never back; its status keeps one
// width from the first stage on, so that the bar does not change width as
// the stages change.
TEST(Progress, TheBarMovesWithTheReadingAndTheWorkOfEachPartAndKeepsItsWidth)
{
    host::RunProgress progress(2, false);
    progress.begin_input(0, "folder/plate.x_t");
    const std::size_t width = progress.window().status().size();
    const struct {
        const char* name;
        void (*step)(host::RunProgress&);
        double fraction;
    } steps[] = {
        {"half the file read", [](host::RunProgress& p) { p.reading_progress(5000, 10000); }, 0.025},
        {"the parts received", [](host::RunProgress& p) { p.parts_received(10); }, 0.05},
        {"part 1 starts", [](host::RunProgress& p) { p.part_started(1); }, 0.05},
        {"a quarter of part 1's work", [](host::RunProgress& p) { p.part_progress(1, 2500, 10000); }, 0.060625},
        {"all of part 1's work", [](host::RunProgress& p) { p.part_progress(1, 10000, 10000); }, 0.0925},
        {"part 10 starts", [](host::RunProgress& p) { p.part_started(10); }, 0.4325},
        {"half of part 10's work", [](host::RunProgress& p) { p.part_progress(10, 3, 6); }, 0.45375},
        {"an earlier part told late does not move it back", [](host::RunProgress& p) { p.part_progress(2, 1, 2); },
         0.45375},
        {"a reading told late does not either", [](host::RunProgress& p) { p.reading_progress(1, 2); }, 0.45375},
        {"writing", [](host::RunProgress& p) { p.writing(); }, 0.475},
        {"written", [](host::RunProgress& p) { p.written(); }, 0.5},
    };
    for (const auto& step : steps) {
        step.step(progress);
        EXPECT_NEAR(progress.fraction(), step.fraction, 1e-12) << step.name;
        EXPECT_EQ(progress.window().status().size(), width) << step.name << ": '" << progress.window().status() << "'";
    }
}

// Without a terminal, and in quiet mode, no bar is drawn.
TEST(Progress, NoBarOffATerminalOrInQuietMode)
{
    const host_test::TempFolder folder;
    const std::string input = folder.file("cube.x_t");
    std::filesystem::copy_file(std::string(GRAVOLITH_EXAMPLES) + "/cube.x_t", input);
    std::string output;
    ASSERT_EQ(run_on_terminal({"-q", input}, folder.file("registry"), 80, output), 0) << output;
    EXPECT_EQ(output.find('%'), std::string::npos) << output;

    const std::string command = "GRAVOLITH_REGISTRY='" + folder.file("registry") + "' '" + PROGRAM + "' '" + input +
                                "' 2>'" + folder.file("err.txt") + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(host_test::read_file(folder.file("err.txt")), "");
}

} // namespace
