// Files written whole from a text and spans the caller keeps: the bytes
// land in order, for a new file, a file replaced and a device written
// straight to, and a set that fails leaves none of its files behind.
#include "platform/whole_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <chrono>

namespace {

class WholeFileSpans : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "whole-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string path(const char* name) const { return (folder_ / name).string(); }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path folder_;
};

TEST_F(WholeFileSpans, TextAndSpansLandInOrder)
{
    // Spans with bytes of every kind, a zero among them, and an empty one.
    const std::string first("glTF\0\1\2", 7), second(70000, '\xff'), third = "BIN";
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string_view> spans;
        bool existing; // a file already there, replaced
    };
    const Case cases[] = {
        {"text_only", "just the text", {}, false},
        {"spans_only", "", {first, second, third}, false},
        {"both", "head:", {first, std::string_view(), second, third}, false},
        {"replaced", "head:", {third, first}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = path(c.name);
        if (c.existing)
            std::ofstream(target) << "an older and much longer file than the one that replaces it";
        std::string expected = c.content;
        for (const std::string_view span : c.spans)
            expected += span;
        EXPECT_FALSE(platform::write_whole_files({{target, c.content, c.spans}}).has_value());
        EXPECT_EQ(read(target), expected);
    }
}

TEST_F(WholeFileSpans, ADeviceIsWrittenStraightToWithItsSpans)
{
    const std::string tail = "and its spans";
    EXPECT_FALSE(platform::write_whole_files({{"/dev/null", "a text ", {tail}}}).has_value());
}

TEST_F(WholeFileSpans, ASetThatFailsLeavesNothingBehind)
{
    const std::string span(4096, 'x');
    const auto failure = platform::write_whole_files(
        {{path("first.bin"), "", {span}}, {path("missing/second.glb"), "text", {span}}});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->path, path("missing/second.glb"));
    EXPECT_FALSE(std::filesystem::exists(path("first.bin")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 0);
}

// A handler of an ending signal may run on any thread of the program. One
// that removes the staged files while another thread is half way through
// renaming a set waits for the set: the set lands whole, not with its first
// file renamed and the rest unlinked (which the failed renames then take
// back with the first, the earlier file lost).
std::thread whole_files_remover;

void whole_files_remove_after_first_rename(std::size_t renamed)
{
    if (renamed != 1)
        return;
    whole_files_remover = std::thread([] { platform::remove_staged_files(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(WholeFileSpans, ARemovalOnAnotherThreadWaitsForASetBeingRenamed)
{
    const std::string first = path("first.obj"), second = path("first.mtl");
    std::ofstream(first, std::ios::binary) << "earlier obj";
    std::ofstream(second, std::ios::binary) << "earlier mtl";
    platform::set_rename_hook_for_tests(&whole_files_remove_after_first_rename);
    const auto failed = platform::write_whole_files({{first, "new obj"}, {second, "new mtl"}});
    platform::set_rename_hook_for_tests(nullptr);
    ASSERT_TRUE(whole_files_remover.joinable());
    whole_files_remover.join();
    EXPECT_FALSE(failed.has_value()) << (failed ? failed->path : "");
    EXPECT_EQ(read(first), "new obj");
    EXPECT_EQ(read(second), "new mtl");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 2);
}

// A file name too long to take the staged suffix is staged under a hidden
// name beside it: "." and the start of its name, cut before a whole UTF-8
// character (a name that ends in half a character is no text a listing
// can show), then ".tmp" and six letters; the whole within 255 bytes. A
// name over the limit is refused before anything is staged.
std::vector<std::string> whole_files_names_staged;
std::filesystem::path whole_files_staging_folder;

void whole_files_list_after_first_rename(std::size_t renamed)
{
    if (renamed != 1)
        return;
    for (const auto& entry : std::filesystem::directory_iterator(whole_files_staging_folder))
        whole_files_names_staged.push_back(entry.path().filename().string());
}

// Whether `text` is whole UTF-8: every lead byte followed by as many
// continuation bytes as it announces.
bool whole_files_is_whole_utf8(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                                   : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || at + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80)
                return false;
        at += length;
    }
    return true;
}

TEST_F(WholeFileSpans, ALongNameIsStagedUnderAHiddenNameCutBetweenCharacters)
{
    whole_files_staging_folder = folder_;
    // 'a' and 123 two-byte characters: the staged name keeps 243 bytes of
    // it, not 244, which would end inside the 122nd.
    std::string accented = "a";
    for (int k = 0; k < 123; ++k)
        accented += "\xC3\xA9";
    const struct {
        std::string name;
        std::size_t kept; // bytes of the name the staged one starts with
    } cases[] = {
        {accented + ".glb", 243},
        {std::string(251, 's') + ".stl", 244},
        {"\xE2\x82\xAC" + std::string(240, 'e') + "\xE2\x82\xAC\xE2\x82\xAC.glb", 243},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " bytes");
        whole_files_names_staged.clear();
        const std::string target = (folder_ / c.name).string();
        platform::set_rename_hook_for_tests(&whole_files_list_after_first_rename);
        const auto failed = platform::write_whole_files({{path("first.txt"), "one"}, {target, "two"}});
        platform::set_rename_hook_for_tests(nullptr);
        ASSERT_FALSE(failed.has_value()) << std::strerror(failed->error);
        EXPECT_EQ(read(target), "two");
        std::vector<std::string> hidden;
        for (const std::string& name : whole_files_names_staged)
            if (name.front() == '.')
                hidden.push_back(name);
        ASSERT_EQ(hidden.size(), 1u) << "the long name staged under a hidden one";
        const std::string& staged = hidden.front();
        EXPECT_LE(staged.size(), 255u);
        EXPECT_EQ(staged.substr(0, 1 + c.kept), "." + c.name.substr(0, c.kept));
        EXPECT_EQ(staged.size(), 1 + c.kept + 10) << staged;
        EXPECT_EQ(staged.substr(1 + c.kept, 4), ".tmp");
        EXPECT_TRUE(whole_files_is_whole_utf8(staged)) << staged;
        std::filesystem::remove(target);
        std::filesystem::remove(path("first.txt"));
    }

    const std::string too_long = (folder_ / (std::string(252, 's') + ".glb")).string();
    EXPECT_EQ(platform::staging_error(too_long), ENAMETOOLONG);
    const auto failed = platform::write_whole_files({{too_long, "three"}});
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->error, ENAMETOOLONG);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 0);
}

} // namespace
