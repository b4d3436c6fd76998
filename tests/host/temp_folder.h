// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace host_test {

class TempFolder {
public:
    TempFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "host-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Writes `content` to the file `name` in the folder; returns its path.
    std::string write(const std::string& name, const std::string& content) const
    {
        std::ofstream(path_ / name, std::ios::binary) << content;
        return file(name);
    }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `text` with the one place that holds `value` holding `by` instead;
// nothing when `value` is not there, or is there more than once.
inline std::optional<std::string> replaced_once(std::string text, std::string_view value, std::string_view by)
{
    const std::size_t at = text.find(value);
    if (at == std::string::npos || text.find(value, at + 1) != std::string::npos)
        return std::nullopt;
    return text.replace(at, value.size(), by);
}

#ifdef GRAVOLITH_BINARY_DIR
// Runs the built program quietly (unless `quiet` is false, for --verbose,
// which --quiet excludes) with the folder's own registry: `options`
// (quoted where they must be), then `input`, writing `output_name` in the
// folder. Gives its exit status (-1 when it did not exit) and what it
// wrote on its error stream.
inline int run_import(const TempFolder& folder, const std::string& options, const std::string& input,
                      const std::string& output_name, std::string* errors, bool quiet = true)
{
    const std::string command = "GRAVOLITH_REGISTRY='" + folder.file("registry") + "' '" GRAVOLITH_BINARY_DIR
                                "/gravolith-import' " + (quiet ? "-q " : "") + options + " '" + input + "' -o '" +
                                folder.file(output_name) + "' 2> '" + folder.file("errors.txt") + "'";
    const int status = std::system(command.c_str());
    *errors = read_file(folder.file("errors.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

} // namespace host_test
