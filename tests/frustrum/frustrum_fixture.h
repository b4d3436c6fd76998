// A started frustrum in a scratch working directory of its own; the last stop
// and the old directory come back at the end of each test.
#pragma once

#include "frustrum/fru.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>

namespace frustrum_test {

// Gives each test a running frustrum inside an empty temporary directory, plus short wrappers that
// turn the pointer-style file calls into ordinary functions. SetUp first brings the start count to
// zero, then changes directory and starts once; TearDown stops, returns to the old directory and
// deletes the scratch one. The working directory, the environment and the start count belong to
// the whole process, so tests using this fixture must not overlap within one process.
inline std::string read_file(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty text, so a caller cannot tell it from an
    // empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string fixture_path(std::string_view name)
{
    return std::string(GRAVOLITH_TEST_DATA) + "/frustrum/" + std::string(name);
}

// Stops the frustrum until its start count is 0.
inline void stop_completely()
{
    int status = 0;
    // The loop ends on the first refused stop, so it makes one call more than there were starts: a
    // count of 2 takes three calls, and a count of 0 takes one.
    do
        FSTOP(&status);
    while (status == FRU_status_ok);
}

class StartedFrustrum : public ::testing::Test {
protected:
    void SetUp() override
    {
        stop_completely();
        old_directory = std::filesystem::current_path();
        // mkdtemp replaces the six X characters in place, so this has to be a writable array;
        // afterwards it holds the name of the new directory.
        char pattern[] = "/tmp/frustrum_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        std::filesystem::current_path(directory);
        unsetenv("G_SCHEMA");
        int status = -1;
        FRU_start(&status);
        ASSERT_EQ(status, FRU_status_ok);
    }

    void TearDown() override
    {
        stop_completely();
        unsetenv("G_SCHEMA");
        // Leaves the scratch directory before deleting it, so the process is not left with a
        // working directory that no longer exists.
        std::filesystem::current_path(old_directory);
        std::filesystem::remove_all(directory);
    }

    // Opens `name` for reading; returns the identifier and sets `status`.
    int open_read(std::string_view name, int& status, FRU_guise kind = FRU_guise_transmit,
                  FRU_format format = FRU_format_text, int skip = 1)
    {
        int length = static_cast<int>(name.size());
        int stream = 0;
        FFOPRD(&kind, &format, name.data(), &length, &skip, &stream, &status);
        return stream;
    }

    int open_write(std::string_view name, int& status, FRU_guise kind = FRU_guise_transmit,
                   FRU_format format = FRU_format_text,
                   std::string_view key = "SCH=SCH_1001123_10004;USFLD_SIZE=0;")
    {
        int length = static_cast<int>(name.size());
        int key_length = static_cast<int>(key.size());
        int stream = 0;
        FRU_open_write(&kind, &format, name.data(), &length, key.data(), &key_length, &stream,
                       &status);
        return stream;
    }

    int write(int stream, std::string_view data, FRU_guise kind = FRU_guise_transmit)
    {
        int length = static_cast<int>(data.size());
        int status = -1;
        FRU_write(&kind, &stream, &length, data.data(), &status);
        return status;
    }

    int close(int stream, int action = FRU_close_keep)
    {
        FRU_guise kind = FRU_guise_transmit;
        int status = -1;
        FFCLOS(&kind, &stream, &action, &status);
        return status;
    }

    // Reads once with the given maximum; returns what came and sets `status`.
    std::string read(int stream, int max, int& status, FRU_guise kind = FRU_guise_transmit)
    {
        std::string buffer(static_cast<std::size_t>(max), '\0');
        int length = -1;
        FFREAD(&kind, &stream, &max, buffer.data(), &length, &status);
        // The length starts at -1, so a read that never sets it yields an empty text instead of a
        // huge size after the cast.
        return buffer.substr(0, static_cast<std::size_t>(length < 0 ? 0 : length));
    }

    std::filesystem::path old_directory;
    std::filesystem::path directory;
};

} // namespace frustrum_test
