// A started frustrum in a scratch directory of its own, with helpers that
// write items through an output channel and read them back through an
// input channel, and a record of the reports raised.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/transfer/ds.h"
#include "frustrum/fru.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace transfer_test {

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string fixture_path(std::string_view name)
{
    std::string path = GRAVOLITH_TEST_DATA "/transfer/";
    path += name;
    return path;
}

// The frustrum's text header of a part file of `format` ("text" or
// "binary").
inline std::string frustrum_header(std::string_view format)
{
    return "**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz**************************\n"
           "**GRAVOLITH !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~0123456789**************************\n"
           "**PART1;\nFORMAT=" + std::string(format) +
           ";\n**PART2;\nSCH=SCH_1001123_10004;\nUSFLD_SIZE=0;\n**PART3;\n"
           "**END_OF_HEADER*****************************************************************\n";
}

// What follows the frustrum's text header of a written file.
inline std::string body_of(const std::string& file)
{
    const std::string end = "**END_OF_HEADER";
    std::size_t at = file.find(end);
    if (at == std::string::npos) return {};
    at = file.find('\n', at);
    return file.substr(at + 1);
}

// One recorded report: its class, code, routine, message format and the
// message with its escapes filled in.
struct report {
    int error_class;
    int code;
    std::string routine;
    std::string format;
    std::string text;
};

inline std::vector<report>& reports()
{
    static std::vector<report> list;
    return list;
}

inline int record_report(int error_class, int code, const char*, const char*, const char* routine,
                         const char* format, UTL_args args)
{
    // A report raised while a message is formatted keeps its format only.
    static thread_local bool formatting = false;
    char text[4096];  // the formatter keeps its last 1000 bytes free
    text[0] = '\0';
    if (!formatting) {
        formatting = true;
        UTL__vformat(text, static_cast<int>(sizeof text), format, args);
        formatting = false;
    }
    reports().push_back({error_class, code, routine, format, text});
    return 1;
}

// The failure that unwound out of `fn`: the report's code and format, or
// code -1 when nothing unwound.
struct failure {
    int code = -1;
    std::string format;
};

inline failure failure_of(const std::function<void()>& fn)
{
    reports().clear();
    failure result;
    ERR_protect([&] { fn(); },
                [&](const ERR_record& record) {
                    result.code = record.code;
                    for (auto it = reports().rbegin(); it != reports().rend(); ++it)
                        if (it->error_class != ERR_warning) {
                            result.format = it->format;
                            break;
                        }
                });
    return result;
}

class StartedFrustrum : public ::testing::Test {
protected:
    void SetUp() override
    {
        int status = 0;
        do
            FSTOP(&status);
        while (status == FRU_status_ok);
        old_directory = std::filesystem::current_path();
        char pattern[] = "/tmp/transfer_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        std::filesystem::current_path(directory);
        FRU_start(&status);
        ASSERT_EQ(status, FRU_status_ok);
        DS_set_user_field_length(0);
        ERR_set_report_filter(&record_report);
    }

    void TearDown() override
    {
        ERR_set_report_filter(nullptr);
        DS__close_xmt_txt(true);
        DS__close_xmt_bin(true);
        DS__close_rcv_txt();
        DS__close_rcv_bin();
        DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_this_machine);
        int status = 0;
        do
            FSTOP(&status);
        while (status == FRU_status_ok);
        std::filesystem::current_path(old_directory);
        std::filesystem::remove_all(directory);
    }

    // Writes a text part stream "items" through `write` and returns its body.
    std::string text_body(const std::function<void()>& write)
    {
        DS__open_xmt_txt("items", 5, DS_xmt_type_part);
        write();
        EXPECT_TRUE(DS__close_xmt_txt(false));
        return body_of(read_file("items.xmt_txt"));
    }

    // Writes a binary part stream through `write` and returns its body.
    std::string binary_body(const std::function<void()>& write)
    {
        DS__open_xmt_bin("items", 5, DS_xmt_type_part);
        write();
        EXPECT_TRUE(DS__close_xmt_bin(false));
        return body_of(read_file("items.xmt_bin"));
    }

    // A text part file "given.xmt_txt" with the header and `body`, opened
    // for reading.
    void open_text(std::string_view body)
    {
        write_file("given.xmt_txt", header_text("text") + std::string(body));
        DS__open_rcv_txt("given.xmt_txt", 13, DS_xmt_type_part);
    }

    void open_binary(std::string_view body)
    {
        write_file("given.xmt_bin", header_text("binary") + std::string(body));
        DS__open_rcv_bin("given.xmt_bin", 13, DS_xmt_type_part);
    }

    static std::string header_text(std::string_view format) { return frustrum_header(format); }

    std::filesystem::path old_directory;
    std::filesystem::path directory;
};

}  // namespace transfer_test
