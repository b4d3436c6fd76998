// scripts/build-and-convert reports what the conversion did, once: a
// failed conversion is a failure, even where an earlier run left a file at
// the output. The script runs in a copy of the source tree whose build steps
// are stand-ins, so that only its reporting is under test.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/host/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path SCRIPT = fs::path(GRAVOLITH_EXAMPLES) / ".." / "scripts" / "build-and-convert";

void write_program(const fs::path& path, const std::string& body)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

struct ScriptRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the script in a tree whose host exits with `host_status`, after an
// earlier run left `output`.
ScriptRun run_script(const host_test::TempFolder& folder, int host_status, const std::string& output)
{
    const fs::path root = folder.path() / "tree";
    fs::create_directories(root / "scripts");
    fs::copy_file(SCRIPT, root / "scripts" / "build-and-convert", fs::copy_options::overwrite_existing);
    write_program(root / "scripts" / "setup-deps", "exit 0");
    write_program(folder.path() / "bin" / "cmake", "exit 0");
    // The host reports a conversion it made, as gravolith-import does.
    write_program(root / "build" / "release" / "gravolith-import",
                  (host_status == 0 ? "echo \"$1 -> $3 (1 part)\"\n" : "") + std::string("exit ") +
                      std::to_string(host_status));
    folder.write("tree/in.x_t", "**PART1;\n");
    std::ofstream(output) << "an older output";

    const std::string command = "PATH='" + (folder.path() / "bin").string() + ":/usr/bin:/bin' '" +
                                (root / "scripts" / "build-and-convert").string() + "' '" + (root / "in.x_t").string() +
                                "' '" + output + "' >'" + folder.file("out.txt") + "' 2>'" + folder.file("err.txt") + "'";
    const int status = std::system(command.c_str());
    ScriptRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = host_test::read_file(folder.file("out.txt"));
    run.err = host_test::read_file(folder.file("err.txt"));
    return run;
}

TEST(BuildAndConvert, ReportsAFailedConversionAsAFailureDespiteAnOlderOutput)
{
    host_test::TempFolder folder;
    const std::string output = folder.file("out.glb");
    const ScriptRun failed = run_script(folder, 1, output);
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    EXPECT_EQ(failed.out.find("wrote"), std::string::npos) << failed.out;
    EXPECT_NE(failed.err.find("failed (exit status 1)"), std::string::npos) << failed.err;

    const ScriptRun done = run_script(folder, 0, output);
    EXPECT_EQ(done.status, 0) << done.out << done.err;
    // The conversion is reported once: the host's line, and nothing of the
    // script's own beside it.
    const std::string report = (folder.path() / "tree" / "in.x_t").string() + " -> " + output + " (1 part)\n";
    EXPECT_EQ(done.out, report);
    EXPECT_EQ(done.err, "");
}

} // namespace
