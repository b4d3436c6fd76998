// Registry stand-in: the keys and string values under HKEY_CLASSES_ROOT kept
// in one text file.
//
// The file lives at $GRAVOLITH_REGISTRY, or else at
// $XDG_CONFIG_HOME/gravolith/registry ($HOME/.config when XDG_CONFIG_HOME is
// unset). Key paths use "\" between components and compare without regard to
// case, as the Windows registry does; value names compare the same way, and
// the empty value name is the key's default value. Empty components of a
// given path are ignored, so "\CLSID\{...}\" names the key "CLSID\{...}";
// the empty path is the root itself, which always exists and cannot be
// deleted.
//
// The file is text: a first line "Gravolith Registry 1", then for each key a
// line "[path]" followed by its values as '@="data"' (the default value) or
// '"name"="data"', and a last line "End". In quoted text, \\, \", \n, \r, \t and
// \xHH stand for a backslash, a quote, control bytes and any byte; in a key
// path, %HH stands for "%" and control bytes. Lines starting with ";" are
// comments. The closing "End" lets a reader tell a cut-off file from a whole
// one.
//
// Invariants:
// - a reader sees either the file before a transaction or the file after it,
//   never a torn one: every change is written to a temporary file in the same
//   folder, flushed, and renamed over the old file;
// - transactions are serialised between processes and threads by an exclusive
//   lock on a lock file beside the registry file, so concurrent writers lose
//   no change: each one loads, edits and writes while it holds the lock;
// - a malformed file is never overwritten: a transaction on it fails.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Compares registry names without regard to ASCII case.
struct RegistryNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// The whole registry in memory: every key with its values. A key exists when
// it has an entry, even with no values; creating a key creates its parents.
class RegistryTree {
public:
    bool has_key(std::string_view key) const;
    void create_key(std::string_view key);
    // Removes the key, its values and every key below it. True when it existed;
    // false, and nothing removed, for the root.
    bool delete_tree(std::string_view key);
    // Creates the key when missing.
    void set_value(std::string_view key, std::string_view name, std::string_view data);
    std::optional<std::string> value(std::string_view key, std::string_view name) const;
    bool delete_value(std::string_view key, std::string_view name);
    // The names of the keys directly below `key`.
    std::vector<std::string> subkeys(std::string_view key) const;

    // Text form of the file. `parse` fails (false, tree untouched) on any
    // malformed line, so a damaged file is never half-read.
    std::string serialise() const;
    bool parse(std::string_view text);

private:
    using Values = std::map<std::string, std::string, RegistryNameLess>;
    std::map<std::string, Values, RegistryNameLess> keys_;
};

// Where the registry file is.
std::filesystem::path registry_file_path();
// The lock file beside it: the registry file's path followed by ".lock".
std::filesystem::path registry_lock_file_path();

// Reads the registry under a shared lock (without one where the lock file
// cannot be opened, as in a read-only folder: readers never see a torn file
// anyway). A missing file is an empty registry; an unreadable or malformed
// one gives nullopt.
std::optional<RegistryTree> registry_snapshot();

// Runs `edit` on the current registry under the exclusive lock and writes the
// result atomically when `edit` returns true. Returns false when the file
// could not be read (or is malformed), locked or written (the old file then
// stands). An `edit` that returns false leaves the file as it was, and the
// call returns true. Creates the registry's folder when missing. Exceptions
// from `edit` pass through, with nothing written.
bool registry_transact(const std::function<bool(RegistryTree&)>& edit);

// Convenience reads for one value; nullopt when the key, the value or the
// registry itself is missing.
std::optional<std::string> registry_query(std::string_view key, std::string_view name);

} // namespace platform
