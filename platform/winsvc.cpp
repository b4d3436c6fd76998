// Stand-ins for the Windows services the Parts use: environment, file
// titles, processor count, ASCII case mapping, the Windows C runtime's rand,
// and file names with Windows semantics.
//
// File names: "\" and "/" both separate directories. A name that exists as
// given is used as given. Otherwise each component is looked up in its
// folder without regard to ASCII case; when several entries match, the one
// spelt exactly as given wins, else the first in byte order, so that the
// choice does not depend on the order the folder lists its entries in. Only
// directories match a folder component. "." and ".." are kept as they are.
//
// A spelling made known (KnownSpelling) is tried before all of that: the
// kernel opens an upper-cased key, which exists only by accident, and
// matching it folder by folder reads every folder of the path.
//
// rand: one sequence per process, as the header promises (the Windows C
// runtime keeps one per thread; the translator calls rand from one thread).
// The state is atomic, so concurrent callers each get a distinct step.
#include "platform/winsvc.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

bool set_env(std::string_view name, std::string_view value)
{
    if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
        value.find('\0') != std::string_view::npos)
        return false;
    return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

std::optional<std::string> get_env(std::string_view name)
{
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::string current_directory()
{
    std::vector<char> buffer(256);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr)
            return buffer.data();
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

static bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

std::string file_title(std::string_view path)
{
    std::size_t start = path.size();
    while (start > 0 && !is_separator(path[start - 1]))
        --start;
    return std::string(path.substr(start));
}

unsigned active_processor_count()
{
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 1u;
}

void upper_case_ascii(std::string& text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

void lower_case_ascii(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

// The Windows C runtime's linear congruential generator.
static std::atomic<std::uint32_t> rand_state{1};

int platform_rand()
{
    std::uint32_t old_state = rand_state.load(std::memory_order_relaxed);
    std::uint32_t new_state;
    do {
        new_state = old_state * 214013u + 2531011u;
    } while (!rand_state.compare_exchange_weak(old_state, new_state, std::memory_order_relaxed));
    return static_cast<int>((new_state >> 16) & 0x7FFF);
}

void platform_srand(unsigned seed)
{
    rand_state.store(seed, std::memory_order_relaxed);
}

static bool ascii_equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

static bool path_exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

static bool is_directory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `folder` joined with `name`; `folder` is "" for the current directory.
static std::string joined(const std::string& folder, std::string_view name)
{
    if (folder.empty())
        return std::string(name);
    if (folder.back() == '/')
        return folder + std::string(name);
    return folder + '/' + std::string(name);
}

// The entry of `folder` that matches `name` without regard to case, or
// nullopt. Exact spelling first, then the first match in byte order.
static std::optional<std::string> matching_entry(const std::string& folder, std::string_view name, bool directories_only)
{
    const std::string exact = joined(folder, name);
    if (directories_only ? is_directory(exact) : path_exists(exact))
        return std::string(name);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return std::nullopt;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entry_name = entry->d_name;
        if (ascii_equal_ignoring_case(entry_name, name))
            candidates.emplace_back(entry_name);
    }
    ::closedir(dir);
    std::sort(candidates.begin(), candidates.end());
    for (const std::string& candidate : candidates)
        if (!directories_only || is_directory(joined(folder, candidate)))
            return candidate;
    return std::nullopt;
}

// The spellings made known on this thread, with "\" turned to "/", one
// entry per holder. Each thread has its own: the file one thread means is
// never the one another thread opens.
static thread_local std::vector<std::string> known_spellings;

static std::string with_forward_slashes(std::string_view name)
{
    std::string text(name);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

KnownSpelling::KnownSpelling(std::string_view name) : name_(with_forward_slashes(name))
{
    known_spellings.push_back(name_);
}

KnownSpelling::~KnownSpelling()
{
    const auto held = std::find(known_spellings.begin(), known_spellings.end(), name_);
    if (held != known_spellings.end())
        known_spellings.erase(held);
}

// The spelling of `given` made known on this thread that exists, or nullopt.
static std::optional<std::string> known_spelling_of(const std::string& given)
{
    for (const std::string& name : known_spellings)
        if (ascii_equal_ignoring_case(name, given) && path_exists(name))
            return name;
    return std::nullopt;
}

std::optional<std::string> resolve_path(std::string_view name, bool for_writing)
{
    if (name.empty())
        return std::nullopt;
    std::string given = with_forward_slashes(name);
    if (!for_writing)
        if (std::optional<std::string> known = known_spelling_of(given))
            return known;

    std::vector<std::string_view> components;
    const std::string_view view = given;
    for (std::size_t pos = 0; pos <= view.size();) {
        std::size_t end = view.find('/', pos);
        if (end == std::string_view::npos)
            end = view.size();
        if (end > pos)
            components.push_back(view.substr(pos, end - pos));
        pos = end + 1;
    }
    if (components.empty())
        return given; // "/" alone

    std::string folder = given.front() == '/' ? "/" : "";
    const std::size_t last = components.size() - 1;
    const std::string folder_part = given.substr(0, given.find_last_of('/') + 1);
    // The name as given works when it exists, or, for writing, when its
    // folder does.
    if (path_exists(given) || (for_writing && (folder_part.empty() || is_directory(folder_part))))
        return given;

    for (std::size_t i = 0; i < last; ++i) {
        const std::string_view component = components[i];
        if (component == "." || component == "..") {
            folder = joined(folder, component);
            continue;
        }
        const std::optional<std::string> entry = matching_entry(folder, component, true);
        if (!entry)
            return std::nullopt;
        folder = joined(folder, *entry);
    }
    const std::string_view file = components[last];
    if (for_writing || file == "." || file == "..")
        return joined(folder, file);
    const std::optional<std::string> entry = matching_entry(folder, file, false);
    return joined(folder, entry ? std::string_view(*entry) : file);
}

static bool opens_for_writing(const char* mode)
{
    return mode != nullptr && (mode[0] == 'w' || mode[0] == 'a');
}

std::FILE* open_file(std::string_view name, const char* mode)
{
    if (mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const std::optional<std::string> path = resolve_path(name, opens_for_writing(mode));
    if (!path) {
        errno = ENOENT;
        return nullptr;
    }
    return std::fopen(path->c_str(), mode);
}

bool remove_file(std::string_view name)
{
    const std::optional<std::string> path = resolve_path(name, false);
    return path && ::unlink(path->c_str()) == 0;
}

} // namespace platform
