// Stand-ins for the few Windows services the translator and the kernel use:
// environment variables, file titles, processor count, upper-casing, the C
// runtime's rand, and opening files with Windows name semantics.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Environment. `set_env` returns false when the name is empty or holds "=".
bool set_env(std::string_view name, std::string_view value);
std::optional<std::string> get_env(std::string_view name);

// The current working directory, or an empty text when it cannot be read.
std::string current_directory();

// GetFileTitle: the last component of a path, where both "/" and "\" separate
// directories (the name itself when there is no separator).
std::string file_title(std::string_view path);

// GetSystemInfo's count of active processors (at least 1).
unsigned active_processor_count();

// _strupr: upper-cases ASCII letters in place; other bytes are untouched.
void upper_case_ascii(std::string& text);
void lower_case_ascii(std::string& text);

// The C runtime's rand as the Windows one behaves: values 0 to 32767 from a
// sequence that starts at seed 1 in every process unless reseeded.
constexpr int PLATFORM_RAND_MAX = 32767;
int platform_rand();
void platform_srand(unsigned seed);

// Opens a file the way the kernel's Windows names expect: "\" is a directory
// separator as well as "/"; when the exact name does not exist, each path
// component is matched without regard to case in its folder (for writing,
// only the folders are matched and the file takes the name as given). The
// mode is passed to fopen unchanged; one starting with "w" or "a" opens for
// writing. Among several case-insensitive matches, the exact spelling wins,
// else the first in byte order; a spelling made known (KnownSpelling below)
// wins over both. Null (errno set) when it cannot open.
std::FILE* open_file(std::string_view name, const char* mode);

// The path open_file would use for `name`: separators turned to "/" and
// existing components re-cased. Nullopt when the name is empty or a folder on
// the way is missing; a missing file itself keeps the name as given.
std::optional<std::string> resolve_path(std::string_view name, bool for_writing);

// Removes a file named with Windows semantics. True on success.
bool remove_file(std::string_view name);

// While one lives, a name opened for reading on its thread that equals
// `name` without regard to ASCII case ("\" read as "/") resolves to `name`
// as spelt, when that exists: a caller that hands the kernel an upper-cased
// key for a file it knows by its real name gets that very file, even where
// case variants of it lie side by side, and no folder on the way is
// searched. A holder changes nothing for other threads, which may hold
// spellings of their own at the same time.
class KnownSpelling {
public:
    explicit KnownSpelling(std::string_view name);
    ~KnownSpelling();
    KnownSpelling(const KnownSpelling&) = delete;
    KnownSpelling& operator=(const KnownSpelling&) = delete;

private:
    std::string name_;
};

} // namespace platform
