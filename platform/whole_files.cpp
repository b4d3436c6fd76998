// Writing a set of files whole, or none of them (see whole_files.h).
//
// The stages of one call of write_whole_files:
//   nothing written --write_one, each file in turn--> every file staged (a
//   complete, synced temporary file, or a device written to)
//   staged --rename(2), in order--> done
//   a failure at any stage --unlink of the temporaries and of the targets
//   already renamed--> nothing of the set left
// A temporary file is in the table of staged files (remove_staged_files)
// from the moment it is created until it is renamed or unlinked; the entry
// is cleared only after, so a signal in between unlinks a name already
// gone. Creating a temporary with its entry, and the renames of a set, are
// settling sections: the signals that end a run are blocked on the writing
// thread, and a handler that runs on another thread of the process (which
// the process-directed signal may pick) waits in remove_staged_files until
// no section is under way, so that it never finds a file without its entry
// or a set half renamed.
#include "platform/whole_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <cstdio> // rename
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Links followed before a name counts as a loop, as the system counts them.
constexpr int kLinkLimit = 40;

// The temporary files staged and not yet renamed or removed, by name; an
// empty slot is null. Each name is owned by the write that staged it and
// stays unchanged while it is here.
std::array<std::atomic<const char*>, 16> staged_names;
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

// The slot now holding `name`, or -1 when every slot is taken.
int enter_staged(const char* name)
{
    for (std::size_t slot = 0; slot < staged_names.size(); ++slot) {
        const char* empty = nullptr;
        if (staged_names[slot].compare_exchange_strong(empty, name))
            return static_cast<int>(slot);
    }
    return -1;
}

std::atomic<void (*)(std::size_t)> rename_hook{nullptr};

void clear_staged(int slot)
{
    if (slot >= 0)
        staged_names[static_cast<std::size_t>(slot)].store(nullptr);
}

// The settling sections under way in the process (see the top of the file).
std::atomic<int> settling{0};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

// A settling section while it lives: the signals on which the program
// removes its staged files (SIGINT, SIGTERM, SIGHUP) are blocked on this
// thread, and counted as under way for a handler on any other. The count
// goes up only once they are blocked and down before they are unblocked, so
// a handler never waits on the thread it interrupts.
class EndingSignalsBlocked {
public:
    EndingSignalsBlocked()
    {
        sigset_t ending;
        sigemptyset(&ending);
        sigaddset(&ending, SIGINT);
        sigaddset(&ending, SIGTERM);
        sigaddset(&ending, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &ending, &before_);
        settling.fetch_add(1);
    }
    ~EndingSignalsBlocked()
    {
        const int error = errno;
        settling.fetch_sub(1);
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        errno = error;
    }
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

private:
    sigset_t before_;
};

// The test hook's wait (see whole_files.h), in whole seconds.
void hold_staged_write_when_asked()
{
    const char* text = std::getenv("GRAVOLITH_HOLD_STAGED_WRITE");
    if (text == nullptr || *text == '\0')
        return;
    const long seconds = std::strtol(text, nullptr, 10);
    timespec left{seconds < 0 ? 0 : seconds > 60 ? 60 : seconds, 0};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

WholeFileFailure failure(const std::string& path, int error)
{
    return {path, error};
}

bool write_all(int fd, std::string_view text)
{
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const WholeFile& file)
{
    if (!write_all(fd, std::string_view(file.content)))
        return false;
    for (const std::string_view span : file.spans)
        if (!write_all(fd, span))
            return false;
    return true;
}

// The file a name stands for once its symbolic links are followed; the name
// itself when nothing is there yet. False, with errno set, on a loop.
bool follow_links(const std::string& path, std::string& target)
{
    target = path;
    for (int followed = 0; followed <= kLinkLimit; ++followed) {
        struct stat status {};
        if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return true;
        std::string link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 4096), '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0)
            return false;
        link.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(link);
        target = next.is_absolute() ? link : (std::filesystem::path(target).parent_path() / next).string();
    }
    errno = ELOOP;
    return false;
}

std::string folder_of(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

// What a staged name adds to its stem: ".tmp" and six letters.
constexpr std::size_t kStagedSuffix = 10;

// The stem of the names a file is staged under beside `target`:
// "<target>.tmp". A target whose file name leaves no room for the suffix
// within the folder's limit on a file name (255 bytes on most file
// systems) is staged under a shorter hidden name beside it instead: "."
// and as much of its file name as fits, cut before a whole UTF-8
// character, then ".tmp". False, with errno ENAMETOOLONG, when the file
// name itself is over the limit: the rename onto it would fail.
bool staging_stem(const std::string& target, std::string& stem)
{
    const std::size_t slash = target.find_last_of('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t name_length = target.size() - name_start;
    long limit = ::pathconf(folder_of(target).c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    const std::size_t longest = static_cast<std::size_t>(limit);
    if (name_length > longest) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (name_length + kStagedSuffix <= longest || longest <= kStagedSuffix + 1) {
        stem = target + ".tmp";
        return true;
    }
    std::size_t kept = std::min(name_length, longest - kStagedSuffix - 1);
    // Not within a character: a continuation byte is 10xxxxxx.
    while (kept > 0 && (static_cast<unsigned char>(target[name_start + kept]) & 0xC0) == 0x80)
        --kept;
    stem = target.substr(0, name_start) + "." + target.substr(name_start, kept) + ".tmp";
    return true;
}

// Creates the staged name of `target` (staging_stem and six letters),
// readable and writable as the umask allows, and enters it in the table of
// staged files at `slot` (-1 when the table is full). `temporary` must not
// change while it holds the slot. -1, with errno set, when it cannot.
int create_temporary(const std::string& target, std::string& temporary, int& slot)
{
    slot = -1;
    std::string stem;
    if (!staging_stem(target, stem))
        return -1;
    const EndingSignalsBlocked blocked;
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> letter(0, static_cast<int>(sizeof kLetters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = stem;
        for (int k = 0; k < 6; ++k)
            temporary += kLetters[letter(pick)];
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            slot = enter_staged(temporary.c_str());
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Closes `fd`, keeping the first error seen in `error`.
void close_keeping_error(int fd, int& error)
{
    if (::close(fd) != 0 && error == 0)
        error = errno;
}

struct Staged {
    std::string temporary; // empty: written straight to its target
    std::string target;
    int slot = -1;         // of `temporary` in the table of staged files
};

// Unlinks `name` and then clears its slot.
void unlink_staged(Staged& staged, const std::string& name)
{
    ::unlink(name.c_str());
    clear_staged(staged.slot);
    staged.slot = -1;
}

// Writes one file to a temporary beside its target (or, for a device or a
// pipe, to the target itself). The failure, if any, leaves nothing behind.
std::optional<WholeFileFailure> write_one(const WholeFile& file, Staged& staged)
{
    if (!follow_links(file.path, staged.target))
        return failure(file.path, errno);
    struct stat existing {};
    const bool exists = ::stat(staged.target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return failure(file.path, EISDIR);

    if (exists && !S_ISREG(existing.st_mode)) {
        const int fd = ::open(staged.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return failure(file.path, errno);
        int error = write_all(fd, file) ? 0 : errno;
        // A device or a pipe may have nothing to sync.
        if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
            error = errno;
        close_keeping_error(fd, error);
        if (error != 0)
            return failure(file.path, error);
        return std::nullopt;
    }

    const int fd = create_temporary(staged.target, staged.temporary, staged.slot);
    if (fd < 0) {
        const int error = errno;
        staged.temporary.clear();
        return failure(file.path, error);
    }
    int error = 0;
    if (!write_all(fd, file) || (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) || ::fsync(fd) != 0)
        error = errno;
    close_keeping_error(fd, error);
    if (error != 0) {
        unlink_staged(staged, staged.temporary);
        staged.temporary.clear();
        return failure(file.path, error);
    }
    return std::nullopt;
}

} // namespace

void set_rename_hook_for_tests(void (*hook)(std::size_t renamed)) noexcept
{
    rename_hook.store(hook);
}

int staging_error(const std::string& path)
{
    std::string target;
    if (!follow_links(path, target))
        return errno;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return EISDIR;
        if (!S_ISREG(existing.st_mode))
            return 0;
    }
    Staged trial;
    const int fd = create_temporary(target, trial.temporary, trial.slot);
    if (fd < 0) {
        const int error = errno;
        clear_staged(trial.slot);
        return error;
    }
    ::close(fd);
    unlink_staged(trial, trial.temporary);
    return 0;
}

void remove_staged_files() noexcept
{
    // A file being created with its entry, or a set being renamed, on
    // another thread is let finish first (both are short; a second ending
    // signal, taken at once by its default action, ends a wait that is not).
    while (settling.load() != 0) {
        timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    for (const std::atomic<const char*>& slot : staged_names)
        if (const char* name = slot.load())
            ::unlink(name);
}

std::optional<WholeFileFailure> write_whole_files(const std::vector<WholeFile>& files)
{
    std::vector<Staged> staged(files.size());
    std::optional<WholeFileFailure> reason;
    std::size_t written = 0;
    for (; written < files.size() && !reason; ++written)
        reason = write_one(files[written], staged[written]);

    std::size_t renamed = 0;
    // An ending signal waits for the renames: the set is then in place
    // whole, or, when a rename fails, not at all.
    std::optional<EndingSignalsBlocked> renaming;
    if (!reason) {
        hold_staged_write_when_asked();
        renaming.emplace();
        for (; renamed < files.size(); ++renamed) {
            Staged& file = staged[renamed];
            if (!file.temporary.empty() && std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
                reason = failure(files[renamed].path, errno);
                break;
            }
            clear_staged(file.slot);
            file.slot = -1;
            if (void (*hook)(std::size_t) = rename_hook.load())
                hook(renamed + 1);
        }
    }
    if (reason) {
        for (std::size_t i = 0; i < written; ++i) {
            if (staged[i].temporary.empty())
                continue;
            unlink_staged(staged[i], i < renamed ? staged[i].target : staged[i].temporary);
        }
        return reason;
    }
    renaming.reset();

    // The files are in place; a folder that cannot be synced (some file
    // systems refuse) leaves only the durability of the renames in doubt.
    std::set<std::string> folders;
    for (const Staged& file : staged)
        if (!file.temporary.empty())
            folders.insert(folder_of(file.target));
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    return std::nullopt;
}

} // namespace platform
