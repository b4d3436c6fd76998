// scripts/setup-deps, when packages are missing, waits a bounded time for
// another package manager that holds dpkg's lock or the lock of apt's
// package lists instead of failing at once, says that it waits, goes on once
// the lock is freed and stops, saying so, when the time is up. The script
// runs with stand-ins for dpkg-query (every package missing), id (root) and
// apt-get (which records how it was called and, like apt, refuses to update
// while another holds the lists' lock), a dpkg folder of its own
// (DPKG_ADMINDIR) and package lists of its own (named to apt-config through
// APT_CONFIG), whose locks this test holds, as apt does, or not.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/host/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path SETUP_SCRIPT = fs::path(GRAVOLITH_EXAMPLES) / ".." / "scripts" / "setup-deps";

constexpr const char* DPKG_WAIT = "holds the dpkg lock: waiting";
constexpr const char* LISTS_WAIT = "holds the package lists' lock";
constexpr const char* LISTS_GIVEN_UP = "is still held after";

void write_stand_in(const fs::path& path, const std::string& body)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

// A record lock on the whole of `path` while it lives, as apt and dpkg take
// theirs; none when `hold` is false.
class HeldLock {
public:
    HeldLock(const std::string& path, bool hold)
    {
        if (!hold)
            return;
        fd_ = ::open(path.c_str(), O_RDWR);
        EXPECT_GE(fd_, 0) << path;
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        EXPECT_EQ(::fcntl(fd_, F_SETLK, &whole), 0) << path;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Locks {
    bool dpkg = false;  // the dpkg front end's lock, held from the start
    bool lists = false; // the package lists' lock, held from the start
    // Both freed once the script says it waits for the lists' lock (else
    // held until it ends).
    bool free_when_waiting = false;
};

struct SetupRun {
    int status = -1;
    std::string err;
    std::string apt_calls; // one line per apt-get call: its arguments
};

// Runs the script with `environment` (assignments) before it, holding the
// locks `locks` says.
SetupRun run_setup(const host_test::TempFolder& folder, const Locks& locks, const std::string& environment)
{
    const fs::path admin = folder.path() / "dpkg";
    const fs::path lists = folder.path() / "lists";
    fs::create_directories(admin);
    fs::create_directories(lists);
    const std::string dpkg_lock = folder.write("dpkg/lock-frontend", "");
    const std::string lists_lock = folder.write("lists/lock", "");
    const std::string apt_config = folder.write("apt.conf", "Dir::State::Lists \"" + lists.string() + "/\";\n");

    const fs::path bin = folder.path() / "bin";
    write_stand_in(bin / "dpkg-query", "exit 1");
    write_stand_in(bin / "id", "echo 0");
    write_stand_in(bin / "apt-get",
                   "echo \"$*\" >> '" + folder.file("apt.txt") + "'\n"
                   "case \"$*\" in *update*)\n"
                   "  inode=$(stat -c %i '" + lists_lock + "')\n"
                   "  if grep -Eq \"^[0-9]+: +(POSIX|OFDLCK|FLOCK) .*:$inode \" /proc/locks; then\n"
                   "    echo \"E: Could not get lock " + lists_lock + ". It is held by process 1 (apt-get)\" >&2\n"
                   "    exit 100\n"
                   "  fi;;\n"
                   "esac");

    HeldLock held_dpkg(dpkg_lock, locks.dpkg);
    HeldLock held_lists(lists_lock, locks.lists);
    const std::string command = "PATH='" + bin.string() + ":/usr/bin:/bin' DPKG_ADMINDIR='" + admin.string() +
                                "' APT_CONFIG='" + apt_config + "' " + environment + " '" + SETUP_SCRIPT.string() +
                                "' >/dev/null 2>'" + folder.file("err.txt") + "'";
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    EXPECT_GT(child, 0);
    int status = 0;
    bool ended = false;
    if (locks.free_when_waiting) {
        // Until the script says it waits, or ends (when it ends without
        // saying so, the expectations below tell).
        while (!ended && host_test::read_file(folder.file("err.txt")).find(LISTS_WAIT) == std::string::npos) {
            ended = ::waitpid(child, &status, WNOHANG) == child;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        held_dpkg.release();
        held_lists.release();
    }
    if (!ended && ::waitpid(child, &status, 0) != child)
        status = -1;
    SetupRun run;
    run.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = host_test::read_file(folder.file("err.txt"));
    run.apt_calls = host_test::read_file(folder.file("apt.txt"));
    return run;
}

struct LockCase {
    Locks locks;
    const char* environment;
    const char* timeout_option; // what every apt-get call is given
    bool waits_for_dpkg;
    bool waits_for_lists;
};

TEST(SetupDeps, WaitsABoundedTimeForTheDpkgLockAndTheListsLockAndSaysSo)
{
    const LockCase cases[] = {
        {{false, false, false}, "", "-o DPkg::Lock::Timeout=600 ", false, false},
        {{true, false, false}, "", "-o DPkg::Lock::Timeout=600 ", true, false},
        {{true, false, false}, "GRAVOLITH_APT_WAIT=5", "-o DPkg::Lock::Timeout=5 ", true, false},
        // The update goes on once the lists' lock is freed.
        {{false, true, true}, "GRAVOLITH_APT_WAIT=60", "-o DPkg::Lock::Timeout=60 ", false, true},
        {{true, true, true}, "GRAVOLITH_APT_WAIT=60", "-o DPkg::Lock::Timeout=60 ", true, true},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(std::string("dpkg lock ") + (c.locks.dpkg ? "held" : "free") + ", lists' lock " +
                     (c.locks.lists ? "held" : "free") + " " + c.environment);
        const host_test::TempFolder folder;
        const SetupRun run = run_setup(folder, c.locks, c.environment);
        EXPECT_EQ(run.status, 0) << run.err;
        // The update was tried only once the lists' lock was free: the
        // stand-in refused none.
        EXPECT_EQ(run.apt_calls.find(std::string(c.timeout_option) + "update"), 0u) << run.apt_calls;
        EXPECT_EQ(run.err.find("Could not get lock"), std::string::npos) << run.err;
        EXPECT_NE(run.apt_calls.find(std::string(c.timeout_option) + "install -y -qq cmake"), std::string::npos)
            << run.apt_calls;
        EXPECT_EQ(run.err.find(DPKG_WAIT) != std::string::npos, c.waits_for_dpkg) << run.err;
        EXPECT_EQ(run.err.find(LISTS_WAIT) != std::string::npos, c.waits_for_lists) << run.err;
        EXPECT_EQ(run.err.find(LISTS_GIVEN_UP), std::string::npos) << run.err;
    }
}

// Held past the bound, the lists' lock stops the script with a message that
// names it and the time waited; nothing is installed.
TEST(SetupDeps, StopsWhenTheListsLockIsHeldPastTheBound)
{
    const host_test::TempFolder folder;
    const SetupRun run = run_setup(folder, {true, true, false}, "GRAVOLITH_APT_WAIT=1");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(LISTS_WAIT), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the package lists' lock " + folder.file("lists/lock") + " is still held after 1 s"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.apt_calls.find("install"), std::string::npos) << run.apt_calls;
}

} // namespace
