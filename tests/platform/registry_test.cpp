// Registry stand-in: the tree's case-insensitive keys, the text form's round
// trip and refusals, and the file store under crashes and concurrent writers.
// Every test that touches the file points GRAVOLITH_REGISTRY into a fresh
// temporary folder.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::RegistryTree;

namespace {

// ---------------------------------------------------------------------------
// The tree in memory

TEST(RegistryTree, KeysAndValueNamesCompareWithoutCase)
{
    RegistryTree tree;
    // The same key and value name appear here in several letter cases, and each lookup has to land
    // on this one entry. In the source a path separator is a doubled backslash, so this path has
    // two components, CLSID and {ABCDEF}.
    tree.set_value("CLSID\\{ABCDEF}", "Precision", "0.1");
    EXPECT_TRUE(tree.has_key("clsid\\{abcdef}"));
    EXPECT_EQ(tree.value("Clsid\\{AbCdEf}", "PRECISION"), "0.1");

    // Both the key and the value name change case here, so the write must replace the stored data
    // while leaving the stored spellings as they were first given.
    tree.set_value("clsid\\{abcdef}", "precision", "0.5");
    EXPECT_EQ(tree.value("CLSID\\{ABCDEF}", "Precision"), "0.5") << "one value, not two";
    EXPECT_EQ(tree.subkeys(""), std::vector<std::string>{"CLSID"}) << "the first spelling of a key stays";
    EXPECT_NE(tree.serialise().find("\"Precision\"=\"0.5\""), std::string::npos)
        << "the first spelling of a value name stays";
}

TEST(RegistryTree, CreatingAKeyCreatesItsParents)
{
    RegistryTree tree;
    tree.create_key("A\\B\\C");
    EXPECT_TRUE(tree.has_key("A"));
    EXPECT_TRUE(tree.has_key("A\\B"));
    EXPECT_TRUE(tree.has_key("A\\B\\C"));
    EXPECT_FALSE(tree.has_key("A\\C"));
    // The empty value name addresses a key's default value. The lookup returns no value instead of
    // an empty string, which keeps an absent default distinct from one stored as empty text.
    EXPECT_FALSE(tree.value("A\\B", "").has_value()) << "a key without values has no default value";
}

TEST(RegistryTree, EmptyPathComponentsAreIgnored)
{
    RegistryTree tree;
    // Split at the backslashes, this path gives empty, Gravolith, empty, Options, empty. Dropping
    // the empty parts leaves Gravolith\Options, and lookups are normalised the same way.
    tree.set_value("\\Gravolith\\\\Options\\", "", "default");
    EXPECT_TRUE(tree.has_key("Gravolith\\Options"));
    EXPECT_EQ(tree.value("Gravolith\\Options", ""), "default");
    EXPECT_EQ(tree.value("\\gravolith\\options", ""), "default");
    EXPECT_EQ(tree.subkeys("Gravolith\\"), std::vector<std::string>{"Options"});
    EXPECT_TRUE(tree.has_key("")) << "the root always exists";
    EXPECT_TRUE(tree.has_key("\\"));
}

TEST(RegistryTree, SubkeysListsOnlyTheDirectChildren)
{
    RegistryTree tree;
    // InprocServer32 lies two levels below CLSID, so it must not appear in that listing. {A} must
    // appear there although it exists just as a parent created on the way.
    tree.create_key("CLSID\\{A}\\InprocServer32");
    tree.create_key("CLSID\\{B}");
    // Shares its first five characters with CLSID, so a prefix match that ignored the separator
    // would wrongly treat it as lying below that key.
    tree.create_key("CLSIDX");
    tree.create_key("Other");
    EXPECT_EQ(tree.subkeys("clsid"), (std::vector<std::string>{"{A}", "{B}"}));
    EXPECT_EQ(tree.subkeys(""), (std::vector<std::string>{"CLSID", "CLSIDX", "Other"}));
    EXPECT_TRUE(tree.subkeys("missing").empty());
}

TEST(RegistryTree, DeleteTreeRemovesTheKeyAndEverythingBelowButNoSibling)
{
    RegistryTree tree;
    tree.set_value("Root\\Key", "v", "1");
    tree.set_value("Root\\Key\\Sub\\Deeper", "v", "2");
    tree.set_value("Root\\KeyTwo", "v", "3");      // shares a prefix, is no child
    // A space sorts before a backslash, so this key can sit between Key and its subkeys in an
    // ordered store. A deletion that stopped at the first entry not below Key would leave Key\Sub
    // behind.
    tree.set_value("Root\\Key Space", "v", "4");   // sorts between Key and Key\...
    EXPECT_TRUE(tree.delete_tree("root\\KEY"));
    EXPECT_FALSE(tree.has_key("Root\\Key"));
    EXPECT_FALSE(tree.has_key("Root\\Key\\Sub"));
    EXPECT_FALSE(tree.has_key("Root\\Key\\Sub\\Deeper"));
    EXPECT_EQ(tree.value("Root\\KeyTwo", "v"), "3");
    EXPECT_EQ(tree.value("Root\\Key Space", "v"), "4");
    EXPECT_TRUE(tree.has_key("Root"));
    EXPECT_FALSE(tree.delete_tree("Root\\Key")) << "already gone";
    EXPECT_FALSE(tree.delete_tree("")) << "the root is never deleted";
    // A path made of separators alone reduces to the root, so it is refused just like the empty
    // path, and the remaining keys stay.
    EXPECT_FALSE(tree.delete_tree("\\\\"));
    EXPECT_TRUE(tree.has_key("Root\\KeyTwo"));
}

TEST(RegistryTree, DeleteValueRemovesOneValueAndKeepsTheKey)
{
    RegistryTree tree;
    tree.set_value("K", "a", "1");
    tree.set_value("K", "b", "2");
    EXPECT_TRUE(tree.delete_value("k", "A"));
    // The return value tells whether something was removed, so repeating the same deletion gives
    // false, as does deleting from a key that does not exist.
    EXPECT_FALSE(tree.delete_value("k", "a"));
    EXPECT_FALSE(tree.delete_value("missing", "a"));
    EXPECT_FALSE(tree.value("K", "a").has_value());
    EXPECT_EQ(tree.value("K", "b"), "2");
    EXPECT_TRUE(tree.has_key("K"));
}

// ---------------------------------------------------------------------------
// The text form

std::string all_bytes()
{
    // Yields 256 bytes: 1 to 255 in order, then the null. With the null last, code that stopped at
    // it would lose that final byte, and the comparison by length and content would show it.
    std::string s;
    // The counter is an int because an unsigned char wraps from 255 to 0 and would never reach the
    // limit of 256.
    for (int c = 1; c < 256; ++c)
        s.push_back(static_cast<char>(c));
    s.push_back('\0');
    return s;
}

TEST(RegistryText, TrickyValuesRoundTrip)
{
    // The rows all go into one tree, so each pair of key and value name must be unique, also when
    // compared without case. A new row that repeated a pair would overwrite the earlier data and
    // make the earlier row's check fail.
    const struct {
        const char* name;
        std::string key;
        std::string value_name;
        // Data with a null inside needs an explicit length, since construction from a plain
        // literal stops at the first null: std::string("a\0b", 3) holds three bytes, without the 3
        // it would hold one.
        std::string data;
    } cases[] = {
        {"empty data", "K", "empty", ""},
        {"quotes", "K", "quotes", "say \"hi\" \""},
        {"backslashes", "K", "path", "C:\\Program Files\\Gravolith\\ \\\\server\\"},
        {"escape look-alikes", "K", "look-alikes", "\\n \\x41 \\\" %41"},
        {"newlines and returns", "K", "lines", "one\ntwo\r\nthree\r"},
        {"tabs and control bytes", "K", "controls", std::string("\t\x01\x1F\x7F", 4)},
        {"embedded null", "K", "null", std::string("a\0b", 3)},
        {"every byte", "K", "bytes", all_bytes()},
        {"UTF-8", "K", "utf8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"looks like a key line", "K", "bracket", "[CLSID\\{X}]"},
        {"looks like the end line", "K", "end", "End"},
        {"looks like a comment", "K", "comment", "; not a comment"},
        {"value line inside", "K", "line", "\"a\"=\"b\"\n@=\"c\""},
        {"tricky value name", "K", "na\"me\\with=\n", "x"},
        {"value name @", "K", "@", "not the default"},
        {"default value", "K", "", "the default"},
        {"key with brackets", "Key]With[Brackets]", "v", "1"},
        {"key with percent and controls", std::string("100%\x01\n\r key"), "v", "2"},
        {"key with spaces and quotes", " spaced \"key\" ", "v", "3"},
        {"key named End", "End", "v", "4"},
        {"values at the root", "", "root value", "5"},
    };
    RegistryTree tree;
    for (const auto& c : cases)
        tree.set_value(c.key, c.value_name, c.data);

    const std::string text = tree.serialise();
    RegistryTree back;
    ASSERT_TRUE(back.parse(text)) << text;
    for (const auto& c : cases)
        EXPECT_EQ(back.value(c.key, c.value_name), c.data) << c.name;
    // Serialising the parsed tree again also covers what the value lookups cannot see, such as the
    // spelling of names, because those lookups ignore case.
    EXPECT_EQ(back.serialise(), text) << "serialise after parse gives the same text";
    // In the text form a bare @ marks the default value, while a value really named @ is written
    // in quotes. Both are stored under K, so mixing them up would make one overwrite the other.
    EXPECT_EQ(back.value("K", "@"), "not the default");
    EXPECT_EQ(back.value("K", ""), "the default");
}

TEST(RegistryText, EmptyKeysSurviveTheRoundTrip)
{
    RegistryTree tree;
    // Neither key holds a value, so a text form that wrote keys just as headings for their values
    // would drop them.
    tree.create_key("Lonely\\Key");
    RegistryTree back;
    ASSERT_TRUE(back.parse(tree.serialise()));
    EXPECT_TRUE(back.has_key("Lonely\\Key"));
}

TEST(RegistryText, ReadsCrLfLinesCommentsAndAHandWrittenFile)
{
    // The key line [a\b\c] ends in a bare LF among CRLF lines, so endings may be mixed within one
    // file. After End, blank lines and comments are still accepted, whereas a value line there
    // makes the text malformed.
    const std::string text = "Gravolith Registry 1\r\n"
                             "; a comment\r\n"
                             "[Gravolith\\Options]\r\n"
                             "@=\"d\"\r\n"
                             "\"Precision\"=\"0.1\"\r\n"
                             "\r\n"
                             "[a\\b\\c]\n"
                             "End\r\n"
                             "\r\n"
                             "; trailing comment\n";
    RegistryTree tree;
    ASSERT_TRUE(tree.parse(text));
    EXPECT_EQ(tree.value("gravolith\\options", "precision"), "0.1");
    EXPECT_EQ(tree.value("gravolith\\options", ""), "d");
    // The text names only a\b\c, so this key exists because parsing creates parents just as
    // create_key does.
    EXPECT_TRUE(tree.has_key("A\\B"));
}

TEST(RegistryText, MalformedTextIsRefusedWholeAndLeavesTheTreeAlone)
{
    // A valid start with one open key, so that a row built on it fails for the fault it adds and
    // not for a missing header or key.
    const std::string head = "Gravolith Registry 1\n[K]\n";
    const struct {
        const char* name;
        // Two rows are easy to misread. In "backslash at the end" the line reads "a"="b\", where
        // the backslash escapes the closing quote and the string never ends. In "the same value
        // twice" the names a and A are equal without case; set_value would overwrite, but the
        // parser refuses the repetition.
        std::string text;
    } cases[] = {
        {"empty text", ""},
        {"no header", "[K]\n\"a\"=\"b\"\nEnd\n"},
        {"wrong header version", "Gravolith Registry 2\nEnd\n"},
        {"no closing End (a cut-off file)", head + "\"a\"=\"b\"\n"},
        {"cut inside a line", head + "\"a\"=\"b"},
        {"text after End", head + "End\n\"a\"=\"b\"\n"},
        {"a value before any key", "Gravolith Registry 1\n\"a\"=\"b\"\nEnd\n"},
        {"unquoted data", head + "\"a\"=b\nEnd\n"},
        {"unquoted name", head + "a=\"b\"\nEnd\n"},
        {"missing equals sign", head + "\"a\" \"b\"\nEnd\n"},
        {"space around equals sign", head + "\"a\" = \"b\"\nEnd\n"},
        {"text after the data", head + "\"a\"=\"b\" x\nEnd\n"},
        {"unknown escape", head + "\"a\"=\"\\q\"\nEnd\n"},
        {"short hex escape", head + "\"a\"=\"\\x4\"\nEnd\n"},
        {"non-hex escape", head + "\"a\"=\"\\xG1\"\nEnd\n"},
        {"backslash at the end", head + "\"a\"=\"b\\\"\nEnd\n"},
        {"empty quoted name", head + "\"\"=\"b\"\nEnd\n"},
        {"the same value twice", head + "\"a\"=\"1\"\n\"A\"=\"2\"\nEnd\n"},
        {"key line without closing bracket", "Gravolith Registry 1\n[K\nEnd\n"},
        {"bad percent escape in a key", "Gravolith Registry 1\n[K%4]\nEnd\n"},
        {"non-hex percent escape in a key", "Gravolith Registry 1\n[K%ZZ]\nEnd\n"},
        {"stray text line", head + "hello\nEnd\n"},
        {"lowercase end", head + "end\n"},
    };
    for (const auto& c : cases) {
        RegistryTree tree;
        // Gives the tree content that a failed parse could damage. The text is compared before and
        // after, so a partly applied parse shows too: in the cut-off file the header, key and
        // value are all well formed, and the fault appears only when the text runs out.
        tree.set_value("Kept", "v", "1");
        const std::string before = tree.serialise();
        EXPECT_FALSE(tree.parse(c.text)) << c.name;
        EXPECT_EQ(tree.serialise(), before) << c.name << ": the tree changed";
    }
}

// ---------------------------------------------------------------------------
// The file store

// A fresh folder for the registry file, with GRAVOLITH_REGISTRY pointing at
// "<folder>/config/registry" (the "config" folder does not exist yet).
class RegistryFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into a string because the pointer from getenv may no longer be valid
        // once setenv changes the variable.
        if (const char* old = std::getenv("GRAVOLITH_REGISTRY"))
            saved_ = old;
        // mkdtemp replaces the six X characters in place with the name it chose, so it needs a
        // writable buffer, and the string then holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "gravolith-registry-XXXXXX").string();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its own folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        path_ = folder_ / "config" / "registry";
        ::setenv("GRAVOLITH_REGISTRY", path_.c_str(), 1);
    }

    void TearDown() override
    {
        // An unset variable and an empty one are restored differently, which is why the saved
        // value is optional.
        if (saved_)
            ::setenv("GRAVOLITH_REGISTRY", saved_->c_str(), 1);
        else
            ::unsetenv("GRAVOLITH_REGISTRY");
        // The error-code form does not throw when the folder cannot be removed, and the code is
        // ignored, so a failed clean-up does not fail a test.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    std::string file_text() const
    {
        // Binary mode keeps the exact bytes for comparison. A file that cannot be opened yields an
        // empty string.
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void write_file(const std::string& text) const
    {
        // Writes straight to the path without the store's lock or its temporary file, to plant
        // chosen content. The parent folder has to be created first because SetUp leaves it out.
        fs::create_directories(path_.parent_path());
        std::ofstream(path_, std::ios::binary) << text;
    }

    // The names of "<registry>.tmpXXXXXX" files left in the folder.
    std::vector<std::string> temporaries() const
    {
        std::vector<std::string> names;
        // With an error code, a folder that does not exist gives an end iterator instead of an
        // exception, so the result is an empty list.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(path_.parent_path(), ec)) {
            const std::string name = entry.path().filename().string();
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The names "registry" and "registry.lock" do not pass it.
            if (name.rfind("registry.tmp", 0) == 0)
                names.push_back(name);
        }
        return names;
    }

    fs::path folder_;
    fs::path path_;
    std::optional<std::string> saved_;
};

TEST_F(RegistryFile, PathComesFromTheEnvironment)
{
    EXPECT_EQ(platform::registry_file_path(), path_);
    fs::path lock = path_;
    // Appending with += extends the file name itself and gives "registry.lock" beside the
    // registry. The /= operator would have made a child path below it.
    lock += ".lock";
    EXPECT_EQ(platform::registry_lock_file_path(), lock);

    const auto restore = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // HOME and XDG_CONFIG_HOME are not covered by the fixture, so this test copies them before its
    // first setenv and puts them back itself.
    const std::optional<std::string> saved_xdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    const char* home = std::getenv("HOME");
    const std::optional<std::string> saved_home = home ? std::optional<std::string>(home) : std::nullopt;

    ::unsetenv("GRAVOLITH_REGISTRY");
    ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    // The checks walk down the order of precedence: GRAVOLITH_REGISTRY first, then an absolute
    // XDG_CONFIG_HOME, then .config below HOME. A relative XDG_CONFIG_HOME is passed over as if it
    // were unset.
    EXPECT_EQ(platform::registry_file_path(), fs::path("/xdg/config/gravolith/registry"));
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(platform::registry_file_path(), fs::path("/home/someone/.config/gravolith/registry"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::registry_file_path(), fs::path("/home/someone/.config/gravolith/registry"));
    ::setenv("GRAVOLITH_REGISTRY", "", 1);
    EXPECT_EQ(platform::registry_file_path(), fs::path("/home/someone/.config/gravolith/registry"))
        << "an empty GRAVOLITH_REGISTRY counts as unset";

    // The checks above use EXPECT, which records a failure and carries on, so these lines are
    // reached even when one fails. An ASSERT there would return early and leave the changed
    // variables to later tests.
    restore("XDG_CONFIG_HOME", saved_xdg ? saved_xdg->c_str() : nullptr);
    restore("HOME", saved_home ? saved_home->c_str() : nullptr);
    ::setenv("GRAVOLITH_REGISTRY", path_.c_str(), 1);
}

TEST_F(RegistryFile, AMissingFileIsAnEmptyRegistry)
{
    const std::optional<RegistryTree> tree = platform::registry_snapshot();
    // A missing file yields a tree that is present but empty; no tree at all means the registry
    // could not be read.
    ASSERT_TRUE(tree.has_value());
    EXPECT_TRUE(tree->subkeys("").empty());
    EXPECT_FALSE(platform::registry_query("Any", "").has_value());
    EXPECT_FALSE(fs::exists(path_)) << "reading creates no registry file";
}

TEST_F(RegistryFile, TransactionsCreateTheFolderAndPersistTrickyValues)
{
    // The null byte is added as a separate one-character string, because a null inside the literal
    // would end the text there.
    const std::string tricky = "quote \" backslash \\ newline \n return \r null " + std::string(1, '\0') + " end";
    ASSERT_TRUE(platform::registry_transact([&](RegistryTree& tree) {
        tree.set_value("CLSID\\{X}\\InprocServer32", "", "/opt/lib.so");
        tree.set_value("Gravolith\\Options", "Tricky", tricky);
        return true;
    }));
    ASSERT_TRUE(fs::exists(path_));
    EXPECT_EQ(platform::registry_query("clsid\\{x}\\inprocserver32", ""), "/opt/lib.so");
    EXPECT_EQ(platform::registry_query("GRAVOLITH\\OPTIONS", "tricky"), tricky);
    EXPECT_FALSE(platform::registry_query("Gravolith\\Options", "Missing").has_value());
    EXPECT_TRUE(temporaries().empty());

    // The result of delete_tree doubles as the edit's decision: true, since CLSID existed, so the
    // change is written. Had nothing been deleted, the edit would have declined.
    ASSERT_TRUE(platform::registry_transact([](RegistryTree& tree) { return tree.delete_tree("CLSID"); }));
    EXPECT_FALSE(platform::registry_query("CLSID\\{X}\\InprocServer32", "").has_value());
    EXPECT_EQ(platform::registry_query("Gravolith\\Options", "Tricky"), tricky);
}

TEST_F(RegistryFile, AnEditThatDeclinesWritesNothing)
{
    bool called = false;
    // The result says that the transaction ran without failure, not that something was written: an
    // edit that returns false still gives true here, and its changes to the tree are dropped.
    EXPECT_TRUE(platform::registry_transact([&](RegistryTree& tree) {
        called = true;
        tree.set_value("K", "v", "1");
        return false;
    }));
    EXPECT_TRUE(called);
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(RegistryFile, AnEditThatThrowsWritesNothingAndReleasesTheLock)
{
    ASSERT_TRUE(platform::registry_transact([](RegistryTree& tree) {
        tree.set_value("K", "v", "old");
        return true;
    }));
    // The body has no return statement, so without the explicit bool the lambda's return type
    // would be deduced as void.
    EXPECT_THROW(platform::registry_transact([](RegistryTree& tree) -> bool {
                     tree.set_value("K", "v", "new");
                     throw std::runtime_error("edit failed");
                 }),
                 std::runtime_error);
    EXPECT_EQ(platform::registry_query("K", "v"), "old");
    EXPECT_TRUE(platform::registry_transact([](RegistryTree&) { return true; })) << "the lock was released";
}

TEST_F(RegistryFile, AMalformedFileIsRefusedAndLeftUntouched)
{
    // Each line is well formed, but the closing End is missing, as in a file that was cut off.
    const std::string damaged = "Gravolith Registry 1\n[Gravolith\\Options]\n\"Precision\"=\"0.1\"\n";
    write_file(damaged);
    EXPECT_FALSE(platform::registry_snapshot().has_value());
    // A query gives no value both for a missing entry and for an unreadable registry. A caller
    // that must tell the two apart needs registry_snapshot.
    EXPECT_FALSE(platform::registry_query("Gravolith\\Options", "Precision").has_value());
    bool called = false;
    EXPECT_FALSE(platform::registry_transact([&](RegistryTree& tree) {
        called = true;
        tree.set_value("K", "v", "1");
        return true;
    }));
    EXPECT_FALSE(called) << "no edit runs on a registry that could not be read";
    // Comparing the raw text shows that the failed transaction did not replace the damaged file
    // with a new, emptier registry.
    EXPECT_EQ(file_text(), damaged);
}

TEST_F(RegistryFile, ANonFileRegistryPathFailsCleanly)
{
    // The path exists but cannot be read as a file. This must count as a failure and not as a
    // missing file, which would be taken for an empty registry.
    fs::create_directories(path_); // a folder where the file should be
    EXPECT_FALSE(platform::registry_snapshot().has_value());
    EXPECT_FALSE(platform::registry_transact([](RegistryTree&) { return true; }));
    EXPECT_TRUE(fs::is_directory(path_));
}

TEST_F(RegistryFile, AStrayTemporaryFileIsIgnoredByReadersAndRemovedByTheNextWriter)
{
    ASSERT_TRUE(platform::registry_transact([](RegistryTree& tree) {
        tree.set_value("K", "v", "old");
        return true;
    }));
    // What a writer killed half-way through its temporary file leaves.
    const fs::path stray = path_.string() + ".tmpAbC123";
    // The text breaks off inside a quoted value, so it would not parse if a reader ever picked it
    // up.
    std::ofstream(stray, std::ios::binary) << "Gravolith Registry 1\n[K]\n\"v\"=\"ne";
    EXPECT_EQ(platform::registry_query("K", "v"), "old");
    ASSERT_TRUE(platform::registry_transact([](RegistryTree& tree) {
        tree.set_value("K", "v", "new");
        return true;
    }));
    EXPECT_FALSE(fs::exists(stray));
    EXPECT_EQ(platform::registry_query("K", "v"), "new");
    EXPECT_TRUE(fs::exists(path_.string() + ".lock")) << "the lock file stays for good";
}

// The text depends on the counter alone, so a checker can rebuild the payload it expects from the
// stored counter. Whole pieces are added until the limit is reached: for counter 7 a piece has 24
// bytes, and 2084 of them give 50016.
std::string payload_for(long counter)
{
    // Large enough that a kill often lands while the file is being written,
    // with characters that need escaping.
    std::string payload;
    const std::string piece = "value " + std::to_string(counter) + " \"quoted\" \\ back\n";
    while (payload.size() < 50000)
        payload += piece;
    return payload;
}

// One edit changes the counter, the payload and a step key together, so a file that mixes two
// transactions shows up as a mismatch between them. On an empty tree the missing counter reads as
// 0 and becomes 1. Step keys are not removed, so the file grows with each transaction.
bool next_torture_step(RegistryTree& tree)
{
    const long counter = std::stol(tree.value("Torture", "Counter").value_or("0")) + 1;
    tree.set_value("Torture", "Counter", std::to_string(counter));
    tree.set_value("Torture", "Payload", payload_for(counter));
    tree.create_key("Torture\\Step" + std::to_string(counter));
    return true;
}

TEST_F(RegistryFile, AWriteKilledAtAnyPointLeavesTheOldFileOrTheNewOne)
{
    // Time one whole transaction, to spread the kills over its length.
    ASSERT_TRUE(platform::registry_transact(next_torture_step));
    // The transaction before this one created the folder and the file, so the timed one measures
    // the ordinary case of replacing an existing registry.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(platform::registry_transact(next_torture_step));
    const auto cycle = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    // Matches the two transactions already made above, which left the stored counter at 2.
    long last_counter = 2;
    int kills_during_a_write = 0;
    // Sets the kill delay as well: (trial * 7) % 40 takes each value from 0 to 39 once, because 7
    // and 40 share no factor, and dividing by 20 scales it to between 0 and 1.95 cycles. For a
    // cycle of 1000 microseconds, trial 3 gives 21 and waits 1050. A count divisible by 7 would
    // repeat a few delays.
    constexpr int TRIALS = 40;
    for (int trial = 0; trial < TRIALS; ++trial) {
        // The child sends one byte through this pipe after its first complete transaction, and the
        // parent blocks on it before starting the delay.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The loop has no exit, so the child never returns into the test framework; it ends
            // when the parent kills it.
            for (long done = 0;; ++done) {
                platform::registry_transact(next_torture_step);
                if (done == 0) // the parent kills only after one whole transaction
                    (void)!::write(ready[1], "x", 1);
            }
        }
        ::close(ready[1]);
        char byte;
        // The parent has closed its own copy of the write end, so if the child dies early the read
        // returns 0 and the check fails. With that copy open the read would block forever.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the writer never finished a transaction";
        ::close(ready[0]);
        // Kill at a different moment of the writer's cycle each trial,
        // spread over two cycles.
        ::usleep(static_cast<useconds_t>(cycle.count() * ((trial * 7) % TRIALS) / (TRIALS / 2)));
        ::kill(child, SIGKILL);
        int status = 0;
        // SIGKILL takes effect asynchronously, so the files are examined only after waitpid has
        // confirmed that the child is gone.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        // A leftover temporary shows that the kill struck in the middle of a write. The number
        // depends on timing, so it is printed at the end and not checked. The next child's first
        // transaction removes the leftover, so it is not counted again.
        if (!temporaries().empty())
            ++kills_during_a_write;

        const std::optional<RegistryTree> tree = platform::registry_snapshot();
        ASSERT_TRUE(tree.has_value()) << "trial " << trial << ": the file does not parse";
        // A missing counter reads as -1, which fails the next check instead of throwing.
        const long counter = std::stol(tree->value("Torture", "Counter").value_or("-1"));
        // The child reported one complete transaction before the kill, so the counter must have
        // risen by at least one. It may have risen further, since the child kept writing during
        // the delay, hence no test for equality.
        ASSERT_GE(counter, last_counter + 1) << "trial " << trial << ": a finished transaction was lost";
        EXPECT_EQ(tree->value("Torture", "Payload"), payload_for(counter))
            << "trial " << trial << ": the payload belongs to another transaction";
        EXPECT_TRUE(tree->has_key("Torture\\Step" + std::to_string(counter)));
        last_counter = counter;
    }
    // The killed writers' locks died with them, and their temporaries go.
    EXPECT_TRUE(platform::registry_transact([](RegistryTree&) { return true; }));
    std::cout << "[          ] " << kills_during_a_write << " of " << TRIALS
              << " kills left a temporary file behind (killed while writing it); " << last_counter << " transactions finished\n";
    // Makes a real change after the last kill, which shows that a killed writer does not block
    // later ones; the folder must then hold no temporaries.
    EXPECT_TRUE(platform::registry_transact([](RegistryTree& tree) {
        tree.set_value("Torture", "Done", "yes");
        return true;
    }));
    EXPECT_TRUE(temporaries().empty());
}

// Each writer adds its own keys and counts in its own value and in a shared
// one; a lost update would show in the shared count or a missing key.
void write_many(int writer, int transactions, std::atomic<int>* failures)
{
    for (int t = 0; t < transactions; ++t) {
        const bool ok = platform::registry_transact([&](RegistryTree& tree) {
            // The old total is read inside the edit, so reading, adding and writing form one step
            // under the lock. If two writers could both read 5, both would store 6 and one count
            // would be lost.
            const int total = std::stoi(tree.value("Shared", "Total").value_or("0"));
            tree.set_value("Shared", "Total", std::to_string(total + 1));
            const std::string own = "Writer" + std::to_string(writer);
            const int mine = std::stoi(tree.value("Shared", own).value_or("0"));
            tree.set_value("Shared", own, std::to_string(mine + 1));
            // The writer and transaction numbers make each key unique, so the number of subkeys
            // also reveals which writer lost an update.
            tree.create_key("Writers\\" + own + "\\Key" + std::to_string(t));
            return true;
        });
        // The counter is atomic because the threads of one test share it; the pointer may be null
        // when the caller does not want a count.
        if (!ok && failures)
            ++*failures;
    }
}

void expect_every_write_kept(int writers, int transactions)
{
    const std::optional<RegistryTree> tree = platform::registry_snapshot();
    ASSERT_TRUE(tree.has_value());
    // Totals are compared as text: 4 writers with 30 transactions each must give "120" in Total,
    // "30" in each writer's own count and 30 subkeys per writer.
    EXPECT_EQ(tree->value("Shared", "Total"), std::to_string(writers * transactions));
    for (int w = 0; w < writers; ++w) {
        const std::string own = "Writer" + std::to_string(w);
        EXPECT_EQ(tree->value("Shared", own), std::to_string(transactions)) << own;
        EXPECT_EQ(tree->subkeys("Writers\\" + own).size(), static_cast<std::size_t>(transactions)) << own;
    }
}

TEST_F(RegistryFile, ProcessesWritingAtOnceLoseNoWrite)
{
    constexpr int WRITERS = 4, TRANSACTIONS = 30;
    // This pipe serves as a starting gate. A child's read returns only when no write end is open
    // any more, so each child closes its inherited copy, and the parent closes its own after the
    // last fork.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < WRITERS; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            char byte;
            (void)!::read(start[0], &byte, 1); // all start together when the pipe closes
            // Memory is not shared after fork, so each child counts its own failures and reports
            // them through its exit status. It leaves with _exit, so it does not return into the
            // test body, where TearDown would delete the folder its siblings are still using.
            std::atomic<int> failures{0};
            write_many(w, TRANSACTIONS, &failures);
            ::_exit(failures.load() == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t child : children) {
        int status = 0;
        // Each child is collected before the totals are checked, since a writer still running
        // would make the counts look too low.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a writer saw a failed transaction";
    }
    expect_every_write_kept(WRITERS, TRANSACTIONS);
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(RegistryFile, ThreadsWritingAtOnceLoseNoWrite)
{
    constexpr int WRITERS = 4, TRANSACTIONS = 20;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < WRITERS; ++w)
        threads.emplace_back(write_many, w, TRANSACTIONS, &failures);
    // A reader alongside the writers always sees a whole file.
    std::atomic<bool> reading{true};
    // The reader thread just counts, and the main thread checks the number after joining it.
    std::atomic<int> bad_reads{0};
    std::thread reader([&] {
        while (reading) {
            if (!platform::registry_snapshot())
                ++bad_reads;
            // Gives the writers a chance to run between snapshots, since this loop would otherwise
            // spin without a pause.
            std::this_thread::yield();
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    // The order matters: the writers are joined first, so that the reader overlaps their whole
    // run, and the flag is cleared before the reader is joined, since its loop would otherwise
    // never end.
    reading = false;
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(bad_reads.load(), 0);
    expect_every_write_kept(WRITERS, TRANSACTIONS);
}

} // namespace
