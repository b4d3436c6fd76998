// Writing a set of files whole, or none of them.
//
// Each file is first written to a temporary file beside its target
// ("<target>.tmpXXXXXX", or, for a file name too long to take that suffix,
// a shorter hidden name: "." and the start of the name, ".tmpXXXXXX"), every
// write checked, then fsync'ed and closed (the close checked too); only when
// every file of the set got that far are they renamed onto their targets, in
// the order given. Any failure removes every temporary file, and every
// target already renamed by this call, so that a set that fails leaves
// nothing of itself behind.
//
// A target that is a symbolic link is written through the link: the file
// it names is replaced and the link stays. A target that names a device or
// a pipe cannot be replaced by a rename; it is written straight to, every
// write checked, and cannot be taken back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct WholeFile {
    std::string path;
    std::string content;
    // Written after `content`, in order: bytes the caller keeps until the
    // call returns, so that a large file's bytes need not be copied into
    // one string.
    std::vector<std::string_view> spans = {};
};

// The file of a set that could not be written, and the system's error.
struct WholeFileFailure {
    std::string path;
    int error;
};

// Writes `files` as above. nullopt on success.
//
// A test hook: when GRAVOLITH_HOLD_STAGED_WRITE holds a number of seconds
// (at most 60), every call waits that long once its files are staged and
// before they are renamed, so that a test can interrupt a write under way.
std::optional<WholeFileFailure> write_whole_files(const std::vector<WholeFile>& files);

// 0 when a file could be staged beside `path` as write_whole_files stages
// one (a temporary file is created there and removed at once), else the
// system's error: EACCES for a folder the user cannot write, EISDIR for a
// folder, ENAMETOOLONG for a file name longer than its folder allows (the
// rename into place would fail). A device or a pipe is written straight to, so nothing is tried.
int staging_error(const std::string& path);

// Removes the temporary files of every write under way, leaving their
// targets as they were; for a handler of a signal that ends the program,
// which may call it at any moment on any thread but one inside a write (it
// only unlinks, once a set being renamed or a file being created on
// another thread is done). A file staged while a
// set of more than 16 files is under way may be missed.
void remove_staged_files() noexcept;

// A test hook: called on the writing thread after each rename of a set,
// with the number renamed so far, while the rest of the set waits; null
// (the default) calls nothing.
void set_rename_hook_for_tests(void (*hook)(std::size_t renamed)) noexcept;

} // namespace platform
