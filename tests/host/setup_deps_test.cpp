// scripts/setup-deps, when packages are missing, waits a bounded time for
// another package manager that holds dpkg's lock instead of failing at once,
// and says that it waits. The script runs with stand-ins for dpkg-query
// (every package missing), id (root) and apt-get (which records how it was
// called), and a dpkg folder of its own (DPKG_ADMINDIR) whose lock this
// test holds, as apt does, or not.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/host/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path SETUP_SCRIPT = fs::path(GRAVOLITH_EXAMPLES) / ".." / "scripts" / "setup-deps";

void write_stand_in(const fs::path& path, const std::string& body)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

struct SetupRun {
    int status = -1;
    std::string err;
    std::string apt_calls; // one line per apt-get call: its arguments
};

// Runs the script with `environment` (assignments) before it, holding the
// dpkg front-end lock while it runs when `hold_lock`.
SetupRun run_setup(const host_test::TempFolder& folder, bool hold_lock, const std::string& environment)
{
    const fs::path bin = folder.path() / "bin";
    write_stand_in(bin / "dpkg-query", "exit 1");
    write_stand_in(bin / "id", "echo 0");
    write_stand_in(bin / "apt-get", "echo \"$*\" >> '" + folder.file("apt.txt") + "'");
    const fs::path admin = folder.path() / "dpkg";
    fs::create_directories(admin);
    const std::string lock_path = (admin / "lock-frontend").string();
    folder.write("dpkg/lock-frontend", "");

    const int lock = ::open(lock_path.c_str(), O_RDWR);
    EXPECT_GE(lock, 0);
    if (hold_lock) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        EXPECT_EQ(::fcntl(lock, F_SETLK, &whole), 0);
    }
    const std::string command = "PATH='" + bin.string() + ":/usr/bin:/bin' DPKG_ADMINDIR='" + admin.string() + "' " +
                                environment + " '" + SETUP_SCRIPT.string() + "' >/dev/null 2>'" + folder.file("err.txt") +
                                "'";
    const int status = std::system(command.c_str());
    ::close(lock);
    SetupRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = host_test::read_file(folder.file("err.txt"));
    run.apt_calls = host_test::read_file(folder.file("apt.txt"));
    return run;
}

struct LockCase {
    bool hold_lock;
    const char* environment;
    const char* timeout_option; // what every apt-get call is given
    bool says_it_waits;
};

TEST(SetupDeps, WaitsABoundedTimeForTheDpkgLockAndSaysSo)
{
    const LockCase cases[] = {
        {false, "", "-o DPkg::Lock::Timeout=600 ", false},
        {true, "", "-o DPkg::Lock::Timeout=600 ", true},
        {true, "GRAVOLITH_APT_WAIT=5", "-o DPkg::Lock::Timeout=5 ", true},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(std::string(c.hold_lock ? "lock held" : "lock free") + " " + c.environment);
        const host_test::TempFolder folder;
        const SetupRun run = run_setup(folder, c.hold_lock, c.environment);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.apt_calls.find(std::string(c.timeout_option) + "update"), 0u) << run.apt_calls;
        EXPECT_NE(run.apt_calls.find(std::string(c.timeout_option) + "install -y -qq cmake"), std::string::npos)
            << run.apt_calls;
        EXPECT_EQ(run.err.find("holds the dpkg lock: waiting") != std::string::npos, c.says_it_waits) << run.err;
    }
}

} // namespace
