// cmake --install puts a host that runs from anywhere: installed to a
// temporary prefix, the program converts an example file from a folder of
// its own, with no GRAVOLITH_TRANSLATOR to find the library by, and the
// prefix holds the --help text.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

} // namespace
