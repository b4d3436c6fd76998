// cmake --install puts a host that runs from anywhere: installed to a
// temporary prefix, the program converts an example file from a folder of
// its own, with no GRAVOLITH_TRANSLATOR to find the library by, and the
// prefix holds the --help text.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string in_quotes(const fs::path& path)
{
    return "'" + path.string() + "'";
}

TEST(Install, TheInstalledHostConvertsFromAnotherFolder)
{
    const host_test::TempFolder folder;
    const fs::path prefix = folder.path() / "prefix";
    const std::string install = "cmake --install " + in_quotes(GRAVOLITH_BINARY_DIR) + " --prefix " + in_quotes(prefix) +
                                " >" + in_quotes(folder.path() / "install.txt") + " 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << host_test::read_file(folder.path() / "install.txt");
    const fs::path program = prefix / "bin" / "gravolith-import";
    ASSERT_TRUE(fs::exists(program)) << host_test::read_file(folder.path() / "install.txt");

    // The help text, as --help prints it.
    bool help_found = false;
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        if (entry.path().filename() == "gravolith-import.txt")
            help_found = host_test::read_file(entry.path()).find("--tolerance") != std::string::npos;
    EXPECT_TRUE(help_found) << "the --help text is installed";

    const fs::path work = folder.path() / "elsewhere";
    fs::create_directory(work);
    fs::copy_file(fs::path(GRAVOLITH_EXAMPLES) / "cube.x_t", work / "cube.x_t");
    const std::string run = "cd " + in_quotes(work) + " && env -u GRAVOLITH_TRANSLATOR GRAVOLITH_REGISTRY=" +
                            in_quotes(folder.path() / "registry") + " " + in_quotes(program) + " -q cube.x_t -o out.glb >" +
                            in_quotes(folder.path() / "run.txt") + " 2>&1";
    const int status = std::system(run.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host_test::read_file(folder.path() / "run.txt");
    EXPECT_TRUE(fs::exists(work / "out.glb")) << host_test::read_file(folder.path() / "run.txt");
}

// The program asks the dynamic loader for no library it does not use: not
// assimp, through which only the tests read its outputs back, nor the
// tests' own libraries; and not the translator, which it opens itself.
// Each library it names costs every run the loader's relocations of it.
TEST(Install, TheProgramNeedsNoLibraryItDoesNotUse)
{
    const host_test::TempFolder folder;
    const std::string dump = "objdump -p " + in_quotes(fs::path(GRAVOLITH_BINARY_DIR) / "gravolith-import") + " >" +
                             in_quotes(folder.path() / "dump.txt") + " 2>&1";
    ASSERT_EQ(std::system(dump.c_str()), 0) << host_test::read_file(folder.path() / "dump.txt");
    std::istringstream lines(host_test::read_file(folder.path() / "dump.txt"));
    std::vector<std::string> needed;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, name;
        if (words >> key >> name && key == "NEEDED")
            needed.push_back(name);
    }
    ASSERT_FALSE(needed.empty()) << "objdump lists no library the program needs";
    for (const char* unused : {"libassimp", "lib3mf", "libgtest", "libbenchmark", "libGravolithTranslator"})
        for (const std::string& name : needed)
            EXPECT_NE(name.rfind(unused, 0), 0u) << "the program needs " << name;
}

} // namespace
