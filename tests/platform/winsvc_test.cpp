// Windows service stand-ins: environment, file titles, case mapping, the
// Windows C runtime's rand, and opening files with Windows name semantics.
#include "platform/winsvc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(Environment, SetsReadsAndRefusesBadNames)
{
    // The value holds "=" and a backslash on purpose: "=" is refused in a name, as "A=B" shows
    // below, while a value comes back byte for byte.
    EXPECT_TRUE(platform::set_env("GRAVOLITH_TEST_VARIABLE", "C:\\some=value"));
    EXPECT_EQ(platform::get_env("GRAVOLITH_TEST_VARIABLE"), "C:\\some=value");
    EXPECT_TRUE(platform::set_env("GRAVOLITH_TEST_VARIABLE", ""));
    // get_env returns an optional, and an empty optional compares unequal to "", so this fails if
    // setting an empty value had removed the variable.
    EXPECT_EQ(platform::get_env("GRAVOLITH_TEST_VARIABLE"), "") << "set but empty is not unset";
    EXPECT_FALSE(platform::set_env("", "x"));
    EXPECT_FALSE(platform::set_env("A=B", "x"));
    EXPECT_FALSE(platform::get_env("GRAVOLITH_SURELY_UNSET_VARIABLE").has_value());
    ::unsetenv("GRAVOLITH_TEST_VARIABLE");
}

TEST(CurrentDirectory, IsTheProcessWorkingDirectory)
{
    EXPECT_EQ(platform::current_directory(), fs::current_path().string());
}

TEST(FileTitle, IsTheLastComponentAfterEitherSeparator)
{
    // The last separator of either kind decides. A search for "/" alone would give
    // "folder\file.txt" for the third path, and a path ending in a separator has an empty title.
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"C:\\models\\part.x_t", "part.x_t"},
        {"/home/user/part.xmt_txt", "part.xmt_txt"},
        {"mixed/folder\\file.txt", "file.txt"},
        {"mixed\\folder/file.txt", "file.txt"},
        {"plain.x_t", "plain.x_t"},
        {"folder\\", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::file_title(c.path), c.title) << c.path;
}

TEST(SystemInfo, CountsAtLeastOneProcessor)
{
    EXPECT_GE(platform::active_processor_count(), 1u);
}

TEST(CaseMapping, ChangesOnlyAsciiLetters)
{
    // The last four bytes are é and É in UTF-8. Their second bytes, A9 and 89, differ by 0x20 just
    // as ASCII cases do, so a mapping that strayed past ASCII would show here.
    std::string text = "abc XYZ 123 _-.\xC3\xA9\xC3\x89";
    platform::upper_case_ascii(text);
    EXPECT_EQ(text, "ABC XYZ 123 _-.\xC3\xA9\xC3\x89");
    platform::lower_case_ascii(text);
    EXPECT_EQ(text, "abc xyz 123 _-.\xC3\xA9\xC3\x89");
}

TEST(Rand, FollowsTheWindowsSequenceFromSeedOne)
{
    // Tests in one process share the generator, so the seed is set here rather than left to what
    // ran before. The Windows sequence steps by state * 214013 + 2531011 and yields bits 16 to 30:
    // from 1 that is 2745024, and 2745024 / 65536 gives 41.
    platform::platform_srand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (const int value : expected)
        EXPECT_EQ(platform::platform_rand(), value);
}

TEST(Rand, StartsAtSeedOneInEveryProcess)
{
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // A fork alone would copy the generator as earlier tests left it, so the child goes on to
    // replace its image and sends its output back through the pipe.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh image of this program has never drawn: exec it to ask.
        ::close(pipe_ends[0]);
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::execl("/proc/self/exe", "platform_tests", "--gtest_filter=Rand.PrintFirstValue", "--gtest_brief=1",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    // read returns 0 only when no write end is open, which is why the parent closed its own copy
    // first; with it open, this loop would never end.
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    // The wait comes after the pipe is drained: a child blocked on a full pipe could not exit. A
    // failed exec ends with status 127 and is caught by the check below.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // The newline is part of the match, so a value that merely begins with 41, such as 412, does
    // not pass.
    EXPECT_NE(output.find("first rand value: 41\n"), std::string::npos) << output;
}

// Run on its own by the test above, in a new process.
TEST(Rand, PrintFirstValue)
{
    // The parent test searches for this exact wording, so the two must change together. In a full
    // run the value depends on earlier draws, and nothing is asserted.
    std::cout << "first rand value: " << platform::platform_rand() << "\n";
}

TEST(Rand, StaysInZeroTo32767AndReachesBothEnds)
{
    platform::platform_srand(1);
    int low = INT_MAX, high = INT_MIN;
    // A million draws give about 30 for each of the 32768 values. The seed is fixed, so the
    // outcome is the same on every run.
    for (int i = 0; i < 1000000; ++i) {
        const int value = platform::platform_rand();
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // Equality checks both things at once: a value out of range would push low or high past the
    // end, and an end not reached would leave it short.
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, platform::PLATFORM_RAND_MAX);
}

TEST(Rand, ReseedingRepeatsTheSequence)
{
    platform::platform_srand(12345);
    std::vector<int> first;
    for (int i = 0; i < 20; ++i)
        first.push_back(platform::platform_rand());
    platform::platform_srand(12345);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(platform::platform_rand(), first[i]);
}

// ---------------------------------------------------------------------------
// File names with Windows semantics

// A temporary tree:
//   Data/Sub/File.TXT       "file"
//   Data/Sub/twin.txt       "lower"
//   Data/Sub/TWIN.TXT       "upper"
//   Data/OTHER              a file, sorting before the folder below
//   Data/other/inside.txt   "inside"
class WindowsNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a
        // modifiable string.
        std::string pattern = (fs::temp_directory_path() / "gravolith-names-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "Data" / "Sub");
        fs::create_directories(root_ / "Data" / "other");
        write(root_ / "Data" / "Sub" / "File.TXT", "file");
        write(root_ / "Data" / "Sub" / "twin.txt", "lower");
        // The twins differ only in case, so the tree needs a case-sensitive file system; elsewhere
        // this write would replace "lower".
        write(root_ / "Data" / "Sub" / "TWIN.TXT", "upper");
        write(root_ / "Data" / "OTHER", "not a folder");
        write(root_ / "Data" / "other" / "inside.txt", "inside");
        saved_cwd_ = fs::current_path();
    }

    void TearDown() override
    {
        // The working directory belongs to the whole process and a test may have moved it into the
        // tree, so it is put back before the tree is removed.
        fs::current_path(saved_cwd_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test opens it.
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    // The content of the file open_file opens for reading, or "(null)".
    static std::string read_through_open_file(const std::string& name)
    {
        // An empty file gives "", so "(null)" stands apart as a failed open.
        std::FILE* file = platform::open_file(name, "rb");
        if (file == nullptr)
            return "(null)";
        std::string text;
        char buffer[256];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
        return text;
    }

    fs::path root_;
    fs::path saved_cwd_;
};

TEST_F(WindowsNames, ReadingMatchesEachComponentWithoutCase)
{
    const std::string r = root_.string();
    // Capitals sort before small letters in byte order. "Twin.txt" matches neither twin exactly,
    // so TWIN.TXT is taken, as W (0x57) precedes w (0x77). "Other" would meet the file OTHER
    // first, but a file cannot serve as a folder, so the folder "other" is used.
    const struct {
        const char* name;
        std::string path;
        std::string content;
    } cases[] = {
        {"exact name", r + "/Data/Sub/File.TXT", "file"},
        {"every component re-cased", r + "/data/sub/file.txt", "file"},
        {"backslashes", r + "\\DATA\\SUB\\FILE.TXT", "file"},
        {"mixed separators", r + "/data\\Sub/file.Txt", "file"},
        {"doubled separators", r + "//data\\\\sub//file.txt", "file"},
        {"dot and dot-dot kept", r + "/data/./sub/../Sub/FILE.txt", "file"},
        {"exact spelling wins among several", r + "/Data/Sub/twin.txt", "lower"},
        {"exact spelling wins, upper", r + "/Data/Sub/TWIN.TXT", "upper"},
        {"otherwise first in byte order", r + "/Data/Sub/Twin.txt", "upper"},
        {"a folder component matches only folders", r + "/data/Other/INSIDE.TXT", "inside"},
        {"missing file", r + "/Data/Sub/absent.txt", "(null)"},
        {"missing folder", r + "/Data/Absent/File.TXT", "(null)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_through_open_file(c.path), c.content) << c.name;

    // The missing cases above may have left ENOENT behind; clearing errno makes the check below
    // speak for this call alone.
    errno = 0;
    EXPECT_EQ(platform::open_file(r + "/Data/Absent/File.TXT", "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(WindowsNames, ResolvePathReportsTheReCasedPath)
{
    const std::string r = root_.string();
    EXPECT_EQ(platform::resolve_path(r + "\\data\\sub\\file.txt", false), r + "/Data/Sub/File.TXT");
    EXPECT_EQ(platform::resolve_path(r + "\\data\\sub\\absent.txt", false), r + "/Data/Sub/absent.txt")
        << "a missing file keeps its name as given";
    EXPECT_EQ(platform::resolve_path(r + "\\data\\sub\\NEW.txt", true), r + "/Data/Sub/NEW.txt");
    // File.TXT exists, yet the result names a different file, file.txt: with true, only the
    // folders are matched against the disk.
    EXPECT_EQ(platform::resolve_path(r + "\\data\\sub\\file.txt", true), r + "/Data/Sub/file.txt")
        << "for writing, the file takes the name as given";
    // A missing folder gives no path at all, in either mode, unlike a missing last component,
    // which is kept as given.
    EXPECT_FALSE(platform::resolve_path(r + "/nowhere/file.txt", false).has_value());
    EXPECT_FALSE(platform::resolve_path(r + "/nowhere/file.txt", true).has_value());
    EXPECT_FALSE(platform::resolve_path("", false).has_value());
}

TEST_F(WindowsNames, RelativePathsResolveFromTheCurrentDirectory)
{
    fs::current_path(root_);
    // The result stays relative; the current directory is not put in front of it.
    EXPECT_EQ(platform::resolve_path("data\\sub\\FILE.TXT", false), "Data/Sub/File.TXT");
    EXPECT_EQ(read_through_open_file("DATA/SUB/file.txt"), "file");
    EXPECT_EQ(read_through_open_file(".\\data\\sub\\file.txt"), "file");
    fs::current_path(root_ / "Data" / "Sub");
    // From Data/Sub this climbs to Data, finds Sub again by case, and takes TWIN.TXT, since
    // neither twin is spelt "twin.TXT".
    EXPECT_EQ(read_through_open_file("..\\sub\\twin.TXT"), "upper");
    EXPECT_EQ(read_through_open_file("file.txt"), "file");
}

TEST_F(WindowsNames, WritingReCasesOnlyTheFolders)
{
    const std::string r = root_.string();
    std::FILE* file = platform::open_file(r + "\\DATA\\sub\\Written.Txt", "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("written", file);
    std::fclose(file);
    EXPECT_TRUE(fs::exists(root_ / "Data" / "Sub" / "Written.Txt"));
    EXPECT_EQ(read_through_open_file(r + "/data/sub/written.txt"), "written");

    // Written.Txt is there already, but appending does not look for a variant: it creates
    // written.txt beside it, so both now exist.
    file = platform::open_file(r + "/data/sub/written.txt", "ab");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_TRUE(fs::exists(root_ / "Data" / "Sub" / "written.txt")) << "appending names the file as given too";

    errno = 0;
    EXPECT_EQ(platform::open_file(r + "/Nowhere/new.txt", "wb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(WindowsNames, RemoveFileMatchesWithoutCase)
{
    const std::string r = root_.string();
    EXPECT_TRUE(platform::remove_file(r + "\\data\\sub\\FILE.txt"));
    EXPECT_FALSE(fs::exists(root_ / "Data" / "Sub" / "File.TXT"));
    // The first call removed the one name that matched, so a second has nothing left to find.
    EXPECT_FALSE(platform::remove_file(r + "\\data\\sub\\FILE.txt")) << "already gone";
    EXPECT_FALSE(platform::remove_file(r + "/Data/Sub")) << "a folder is no file";
    EXPECT_TRUE(fs::exists(root_ / "Data" / "Sub"));
}

} // namespace

// The translator hands the kernel an upper-cased key for a file it knows by
// name. While that name is known, the key reads the file named, not a case
// variant that happens to be spelt like the key, nor the first in byte order.
TEST_F(WindowsNames, AKnownSpellingWinsWhileItIsHeld)
{
    const std::string r = root_.string();
    const struct {
        const char* name;
        std::string known;  // made known for the read
        std::string asked;  // the name opened
        std::string content;
    } cases[] = {
        {"the key upper-cased whole reads the lower-case twin", r + "/Data/Sub/twin.txt", r + "/DATA/SUB/TWIN.TXT",
         "lower"},
        {"the key with backslashes", r + "\\Data\\Sub\\twin.txt", r + "\\DATA\\SUB\\TWIN.TXT", "lower"},
        {"any case of the known name reads it", r + "/Data/Sub/twin.txt", r + "/data/sub/twin.TXT", "lower"},
        {"another file is not redirected", r + "/Data/Sub/twin.txt", r + "/DATA/SUB/FILE.TXT", "file"},
        {"a known name that does not exist is passed over", r + "/Data/Sub/Twin.Txt", r + "/DATA/SUB/TWIN.TXT",
         "upper"},
    };
    for (const auto& c : cases) {
        // The spelling counts only while this object lives, so it needs a name: an unnamed
        // temporary would be gone before the read. It ends with each pass, and the next case
        // starts without it.
        const platform::KnownSpelling spelling(c.known);
        EXPECT_EQ(read_through_open_file(c.asked), c.content) << c.name;
    }
    // Once the holder is gone, the key reads what it read before.
    EXPECT_EQ(read_through_open_file(r + "/DATA/SUB/TWIN.TXT"), "upper");
    {
        const platform::KnownSpelling outer(r + "/Data/Sub/twin.txt");
        {
            // The same name is held twice and let go once. If the first release dropped the name
            // outright, the read below would give "upper".
            const platform::KnownSpelling inner(r + "/Data/Sub/twin.txt");
        }
        EXPECT_EQ(read_through_open_file(r + "/DATA/SUB/TWIN.TXT"), "lower") << "one holder's end leaves the other's";
        const platform::KnownSpelling written(r + "/Data/Sub/twin.txt");
        EXPECT_EQ(platform::resolve_path(r + "/DATA/SUB/TWIN.TXT", true), r + "/Data/Sub/TWIN.TXT")
            << "a name opened for writing is not redirected";
    }
    // A spelling held on another thread redirects nothing here: imports on
    // two threads each read the file they name.
    std::promise<void> held, done;
    // The future is taken in the capture, on this thread, before the other one starts; there it
    // keeps the spelling held until done is set.
    std::thread other([&, finished = done.get_future()] {
        const platform::KnownSpelling theirs(r + "/Data/Sub/twin.txt");
        held.set_value();
        finished.wait();
    });
    // Without this wait the read could come before the other thread holds its spelling, and would
    // pass without testing anything.
    held.get_future().wait();
    // The holders in the block above have ended, so only the other thread's spelling remains. A
    // failed EXPECT carries on, so the thread is still released and joined.
    EXPECT_EQ(read_through_open_file(r + "/DATA/SUB/TWIN.TXT"), "upper") << "another thread's spelling";
    // This must come before the join, as the other thread waits for it and the join would never
    // return.
    done.set_value();
    other.join();
}
