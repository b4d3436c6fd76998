// Registry stand-in: the tree of keys and string values in memory, its text
// form, and the file store with its lock (see registry.h for the format).
//
// Invariants:
// - in a RegistryTree, every key path is normalised (no empty component) and
//   every parent of a key has an entry of its own; the root's values, if
//   any, sit under the empty path;
// - `parse` builds a whole new tree and swaps it in only when every line was
//   read, so a failed parse leaves the tree as it was;
// - the registry file is only ever replaced by rename(2) of a complete,
//   fsync'ed temporary file "<registry>.tmpXXXXXX" in the folder of the file
//   it names (a symbolic link is written through, and stays), and
//   only by a writer holding the exclusive flock(2) on "<registry>.lock";
//   the lock file itself is never removed, so every process locks the same
//   inode;
// - a temporary file that is there while a writer holds the lock was left by
//   a writer that died: the writer deletes it.
//
// A transaction, with the function that moves it along:
//   unlocked --lock_registry--> locked --read_registry_file--> loaded
//   loaded --edit returns true--> write_atomically --> replaced --> unlocked
//   loaded --edit returns false, or any failure--> unlocked, file unchanged
#include "platform/registry.h"
#include "platform/whole_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

static char fold_ascii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool RegistryNameLess::operator()(const std::string& a, const std::string& b) const
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(fold_ascii(a[i]));
        const auto cb = static_cast<unsigned char>(fold_ascii(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

static bool starts_with_folded(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (fold_ascii(text[i]) != fold_ascii(prefix[i]))
            return false;
    return true;
}

// "\A\\B\" becomes "A\B": empty components are dropped.
static std::string normalised_key(std::string_view key)
{
    std::string out;
    std::size_t pos = 0;
    while (pos <= key.size()) {
        std::size_t end = key.find('\\', pos);
        if (end == std::string_view::npos)
            end = key.size();
        if (end > pos) {
            if (!out.empty())
                out.push_back('\\');
            out.append(key.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    return out;
}

bool RegistryTree::has_key(std::string_view key) const
{
    const std::string k = normalised_key(key);
    return k.empty() || keys_.count(k) != 0;
}

void RegistryTree::create_key(std::string_view key)
{
    const std::string k = normalised_key(key);
    if (k.empty())
        return;
    for (std::size_t pos = k.find('\\'); pos != std::string::npos; pos = k.find('\\', pos + 1))
        keys_.try_emplace(k.substr(0, pos));
    keys_.try_emplace(k);
}

bool RegistryTree::delete_tree(std::string_view key)
{
    const std::string k = normalised_key(key);
    if (k.empty())
        return false;
    const bool existed = keys_.erase(k) != 0;
    const std::string below = k + '\\';
    auto it = keys_.lower_bound(below);
    while (it != keys_.end() && starts_with_folded(it->first, below))
        it = keys_.erase(it);
    return existed;
}

void RegistryTree::set_value(std::string_view key, std::string_view name, std::string_view data)
{
    const std::string k = normalised_key(key);
    create_key(k);
    // An existing value keeps the case of its name, as in the Windows registry.
    keys_[k].insert_or_assign(std::string(name), std::string(data));
}

std::optional<std::string> RegistryTree::value(std::string_view key, std::string_view name) const
{
    const auto k = keys_.find(normalised_key(key));
    if (k == keys_.end())
        return std::nullopt;
    const auto v = k->second.find(std::string(name));
    if (v == k->second.end())
        return std::nullopt;
    return v->second;
}

bool RegistryTree::delete_value(std::string_view key, std::string_view name)
{
    const auto k = keys_.find(normalised_key(key));
    if (k == keys_.end())
        return false;
    return k->second.erase(std::string(name)) != 0;
}

std::vector<std::string> RegistryTree::subkeys(std::string_view key) const
{
    const std::string k = normalised_key(key);
    const std::string prefix = k.empty() ? std::string() : k + '\\';
    std::vector<std::string> names;
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && starts_with_folded(it->first, prefix); ++it) {
        const std::string rest = it->first.substr(prefix.size());
        if (!rest.empty() && rest.find('\\') == std::string::npos)
            names.push_back(rest);
    }
    return names;
}

// ---------------------------------------------------------------------------
// Text form

static constexpr std::string_view FILE_HEADER = "Gravolith Registry 1";
static constexpr std::string_view FILE_END = "End";

static const char HEX_DIGITS[] = "0123456789ABCDEF";

static bool is_control_byte(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static void append_quoted(std::string& out, std::string_view text)
{
    out.push_back('"');
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (is_control_byte(c)) {
                out += "\\x";
                out.push_back(HEX_DIGITS[c >> 4]);
                out.push_back(HEX_DIGITS[c & 0xF]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

static void append_key_path(std::string& out, std::string_view path)
{
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '%' || is_control_byte(c)) {
            out.push_back('%');
            out.push_back(HEX_DIGITS[c >> 4]);
            out.push_back(HEX_DIGITS[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
}

std::string RegistryTree::serialise() const
{
    std::string out;
    out += FILE_HEADER;
    out += "\n; The keys and values under HKEY_CLASSES_ROOT of the Gravolith translator.\n"
           "; A file that does not parse whole, down to the line \"End\", is refused.\n";
    for (const auto& [key, values] : keys_) {
        out += "\n[";
        append_key_path(out, key);
        out += "]\n";
        for (const auto& [name, data] : values) {
            if (name.empty())
                out.push_back('@');
            else
                append_quoted(out, name);
            out.push_back('=');
            append_quoted(out, data);
            out.push_back('\n');
        }
    }
    out += '\n';
    out += FILE_END;
    out += '\n';
    return out;
}

// Reads a quoted text starting at line[pos]; on success `pos` is just past
// the closing quote.
static bool read_quoted(std::string_view line, std::size_t& pos, std::string& out)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        const char ch = line[pos++];
        if (ch == '"')
            return true;
        if (ch != '\\') {
            out.push_back(ch);
            continue;
        }
        if (pos >= line.size())
            return false;
        const char esc = line[pos++];
        switch (esc) {
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'x': {
            if (pos + 2 > line.size())
                return false;
            const int hi = hex_value(line[pos]), lo = hex_value(line[pos + 1]);
            if (hi < 0 || lo < 0)
                return false;
            out.push_back(static_cast<char>(hi * 16 + lo));
            pos += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false; // no closing quote
}

static bool read_key_path(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

bool RegistryTree::parse(std::string_view text)
{
    RegistryTree tree;
    bool header_seen = false;
    bool end_seen = false;
    bool in_key = false;
    std::string current_key;

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        // A literal CR only ever ends a line: in values it is escaped.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        if (!header_seen) {
            if (line != FILE_HEADER)
                return false;
            header_seen = true;
            continue;
        }
        if (line.empty() || line.front() == ';')
            continue;
        if (end_seen)
            return false; // nothing but blank lines and comments after "End"
        if (line == FILE_END) {
            end_seen = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.size() < 2 || line.back() != ']')
                return false;
            std::string path;
            if (!read_key_path(line.substr(1, line.size() - 2), path))
                return false;
            current_key = normalised_key(path);
            tree.create_key(current_key);
            in_key = true;
            continue;
        }
        if (!in_key)
            return false; // a value before any key
        std::string name;
        std::size_t at = 0;
        if (line.front() == '@') {
            at = 1;
        } else if (!read_quoted(line, at, name) || name.empty()) {
            // '""=' would be a second spelling of '@='.
            return false;
        }
        if (at >= line.size() || line[at] != '=')
            return false;
        ++at;
        std::string data;
        if (!read_quoted(line, at, data) || at != line.size())
            return false;
        if (tree.value(current_key, name))
            return false; // the same value twice: which one was meant?
        tree.set_value(current_key, name, data);
    }
    if (!end_seen)
        return false;
    keys_ = std::move(tree.keys_);
    return true;
}

// ---------------------------------------------------------------------------
// The file store

std::filesystem::path registry_file_path()
{
    if (const char* explicit_path = std::getenv("GRAVOLITH_REGISTRY"); explicit_path != nullptr && *explicit_path != 0)
        return explicit_path;
    std::filesystem::path config;
    // XDG base directories must be absolute; a relative value is ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string home_text = home != nullptr ? home : "";
        if (home_text.empty()) {
            struct passwd entry {};
            struct passwd* found = nullptr;
            char buffer[4096];
            if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_dir != nullptr)
                home_text = found->pw_dir;
        }
        config = std::filesystem::path(home_text) / ".config";
    }
    return config / "gravolith" / "registry";
}

std::filesystem::path registry_lock_file_path()
{
    std::filesystem::path lock = registry_file_path();
    lock += ".lock";
    return lock;
}

namespace {

// One open file descriptor, closed on scope exit (which also drops a flock).
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    void adopt(int fd)
    {
        reset();
        fd_ = fd;
    }
    bool valid() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

} // namespace

static bool flock_retrying(int fd, int operation)
{
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Opens the lock file and takes the lock (LOCK_SH or LOCK_EX). For a shared
// lock, a lock file that cannot be opened gives an invalid descriptor and
// the read goes on unlocked.
static bool lock_registry(int operation, FileDescriptor& lock)
{
    const std::filesystem::path path = registry_lock_file_path();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && operation == LOCK_SH)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return operation == LOCK_SH;
    lock.adopt(fd);
    if (!flock_retrying(fd, operation)) {
        lock.reset();
        return operation == LOCK_SH;
    }
    return true;
}

// A missing file reads as an empty registry; nullopt when it cannot be read
// or does not parse.
static std::optional<RegistryTree> read_registry_file(const std::filesystem::path& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT)
            return RegistryTree{};
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    RegistryTree tree;
    if (!tree.parse(text))
        return std::nullopt;
    return tree;
}

static std::filesystem::path folder_of(const std::filesystem::path& path)
{
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Deletes "<registry>.tmpXXXXXX" files: only a writer holding the exclusive
// lock creates one, so while we hold it any such file is a dead writer's.
static void remove_stale_temporaries(const std::filesystem::path& path)
{
    const std::string prefix = path.filename().string() + ".tmp";
    std::error_code ec;
    std::filesystem::directory_iterator it(folder_of(path), ec);
    if (ec)
        return;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            std::filesystem::remove(entry.path(), ec);
    }
}

// Replaces the file at `path` with `text` so that, whatever happens, the
// path holds the old content or the new one (platform/whole_files.h: a
// temporary file, fsync, rename, then fsync of the folder).
static bool write_atomically(const std::filesystem::path& path, std::string_view text)
{
    return !write_whole_files({{path.string(), std::string(text)}});
}

std::optional<RegistryTree> registry_snapshot()
{
    FileDescriptor lock;
    if (!lock_registry(LOCK_SH, lock))
        return std::nullopt;
    return read_registry_file(registry_file_path());
}

bool registry_transact(const std::function<bool(RegistryTree&)>& edit)
{
    const std::filesystem::path path = registry_file_path();
    std::error_code ec;
    if (const std::filesystem::path folder = path.parent_path(); !folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return false;
    }
    FileDescriptor lock;
    if (!lock_registry(LOCK_EX, lock))
        return false;
    remove_stale_temporaries(path);
    std::optional<RegistryTree> tree = read_registry_file(path);
    if (!tree)
        return false;
    if (!edit(*tree))
        return true;
    return write_atomically(path, tree->serialise());
}

std::optional<std::string> registry_query(std::string_view key, std::string_view name)
{
    const std::optional<RegistryTree> tree = registry_snapshot();
    if (!tree)
        return std::nullopt;
    return tree->value(key, name);
}

} // namespace platform
