// File streams: names, the text header, reads and writes, statuses.
#include "frustrum_fixture.h"

#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;
using namespace frustrum_test;

namespace {

constexpr std::string_view body_line = "T51 : TRANSMIT FILE created by modeller version 1001123\n";

using frustrum_stream = StartedFrustrum;

// The whole file is compared byte for byte, so the header as well as the body must come out the
// same on each run.
TEST_F(frustrum_stream, WrittenHeaderMatchesGoldenFile)
{
    int status = -1;
    int stream = open_write("part", status);
    ASSERT_EQ(status, FRU_status_ok);
    // Identifiers start at 1; a refused open gives -1 instead.
    EXPECT_EQ(stream, 1);
    EXPECT_EQ(write(stream, body_line), FRU_status_ok);
    // The stream is closed before the file is read back, since written bytes may stay in a buffer
    // until then.
    EXPECT_EQ(close(stream), FRU_status_ok);
    EXPECT_EQ(read_file("part.xmt_txt"), read_file(fixture_path("part.xmt_txt")));
}

TEST_F(frustrum_stream, ReaderSkipsHeaderOfGoldenFile)
{
    int status = -1;
    int stream = open_read(fixture_path("part.xmt_txt"), status);
    ASSERT_EQ(status, FRU_status_ok);
    EXPECT_EQ(read(stream, 200, status), body_line);
    EXPECT_EQ(status, FRU_status_ok);
    // The read that takes the last line still reports ok. End of file is told only by the next
    // read, which finds nothing left, and this also shows that no second body line exists.
    read(stream, 200, status);
    EXPECT_EQ(status, FRU_status_end_of_file);
    EXPECT_EQ(close(stream), FRU_status_ok);
    // Closing a read stream must leave the golden file on disc, as other tests open the same file.
    EXPECT_TRUE(fs::exists(fixture_path("part.xmt_txt")));
}

TEST_F(frustrum_stream, ReaderKeepsHeaderWhenNotAskedToSkip)
{
    int status = -1;
    // The last argument, 0, turns header skipping off, so the first read returns the header's own
    // first line.
    int stream = open_read(fixture_path("part.xmt_txt"), status, FRU_guise_transmit,
                           FRU_format_text, 0);
    ASSERT_EQ(status, FRU_status_ok);
    // Fifteen characters are compared because a shorter start would not be enough: the file in the
    // next test also begins with **ABCDEFG and yet has no header.
    EXPECT_EQ(read(stream, 200, status).substr(0, 15), "**ABCDEFGHIJKLM");
}

// The first line shares its first nine characters with a real header line and then differs. The
// open has to look further than those, and whatever it read while looking must still be there for
// the first read.
TEST_F(frustrum_stream, FileWithoutHeaderIsReadFromFirstByte)
{
    int status = -1;
    int stream = open_read(fixture_path("no_header.xmt_txt"), status);
    ASSERT_EQ(status, FRU_status_ok);
    EXPECT_EQ(read(stream, 200, status), "**ABCDEFG is not the header line\n");
}

TEST_F(frustrum_stream, HeaderWithCarriageReturnsIsSkippedOnTextStreams)
{
    std::string text = read_file(fixture_path("part.xmt_txt"));
    std::string crlf;
    // Each line feed becomes a carriage return and line feed, and other bytes are copied as they
    // are, so header and body both get the new line ends.
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_file("windows.xmt_txt", crlf);
    int status = -1;
    int stream = open_read("windows.xmt_txt", status);
    ASSERT_EQ(status, FRU_status_ok);
    // The expected text is the unchanged body_line: a text read turns the pair back into one line
    // feed.
    EXPECT_EQ(read(stream, 200, status), body_line);
}

// A header is skipped whatever the text layout of its lines, as the text
// reader takes them after it: a byte-order mark before it, carriage returns
// alone for line ends, blanks at the ends of its lines. A file with no
// header after its byte-order mark is read from the byte after the mark.
TEST_F(frustrum_stream, HeaderLaidOutAsTheTextReaderTakesTextIsSkipped)
{
    const std::string golden = read_file(fixture_path("part.xmt_txt"));
    const std::string body(body_line);
    // Rebuilds the golden file with lead in front and line_end in place of each line feed. With an
    // empty lead and three blanks plus a line feed, each line gains three blanks before its end.
    const auto laid_out = [&](const std::string& lead, const std::string& line_end) {
        std::string out = lead;
        for (char c : golden)
            out += c == '\n' ? line_end : std::string(1, c);
        return out;
    };
    // Swapping one character for one keeps each offset, so the place of the body in the golden
    // text is also its place here. The result ends in a carriage return, which a text read leaves
    // as it is when no line feed follows.
    const std::string cr_body = laid_out("", "\r").substr(golden.find(body), body.size());
    const struct {
        const char* name;
        std::string text;
        // What the first read gives after the header: blanks before the line end stay in the text,
        // while a carriage return directly before a line feed goes. The inserts at size minus one
        // put the blanks just ahead of the closing line feed.
        std::string first_read;
    } cases[] = {
        {"a byte-order mark", laid_out("\xEF\xBB\xBF", "\n"), body},
        {"a byte-order mark and carriage returns before line feeds", laid_out("\xEF\xBB\xBF", "\r\n"), body},
        {"carriage returns alone", laid_out("", "\r"), cr_body},
        {"blanks at the ends of the lines", laid_out("", "   \n"), std::string(body).insert(body.size() - 1, "   ")},
        {"blanks and carriage returns", laid_out("", " \r\n"), std::string(body).insert(body.size() - 1, " ")},
        {"a byte-order mark and no header", "\xEF\xBB\xBFT51 body\n", "T51 body\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("laid_out.xmt_txt", c.text);
        int status = -1;
        const int stream = open_read("laid_out.xmt_txt", status);
        ASSERT_EQ(status, FRU_status_ok);
        // The bytes before the text are told, so that a reader can say
        // which byte of the file it refuses.
        FRU_guise kind = FRU_guise_transmit;
        // Asked before any read, so the count covers only what the open itself passed over, the
        // mark and the header.
        long long before = -1;
        FRU_bytes_read(&kind, &stream, &before, &status);
        EXPECT_EQ(status, FRU_status_ok);
        // The line end is dropped before the search because the file may hold a carriage return
        // and line feed where the read gives one line feed, and the full text would then not be
        // found. In the case without a header, the text is found at 3, just after the three bytes
        // of the mark.
        const std::string without_line_end = c.first_read.substr(0, c.first_read.size() - 1);
        EXPECT_EQ(before, static_cast<long long>(c.text.find(without_line_end)));
        // The maximum is exactly the length expected, so a carriage return that is folded away
        // must not use up a place in the buffer.
        EXPECT_EQ(read(stream, static_cast<int>(c.first_read.size()), status), c.first_read);
        EXPECT_EQ(close(stream), FRU_status_ok);
    }
}

// Unlike the other failed opens tested here, this one reports a bad status together with a usable
// identifier. The caller holds an open stream and has to close it, or its place stays taken.
TEST_F(frustrum_stream, HeaderWithoutEndLineReportsEndOfFileAndStaysOpen)
{
    int status = -1;
    int stream = open_read(fixture_path("truncated_header.xmt_txt"), status);
    EXPECT_EQ(status, FRU_status_end_of_file);
    ASSERT_EQ(stream, 1);
    EXPECT_EQ(close(stream), FRU_status_ok);
}

// The key text is cut after each semicolon: A=1;B=2;tail gives the lines A=1; and B=2;, and tail
// is dropped because no semicolon ends it.
TEST_F(frustrum_stream, KeyTextIsCutIntoLinesAndLosesItsUnendedTail)
{
    int status = -1;
    int stream = open_write("keys", status, FRU_guise_journal, FRU_format_text, "A=1;B=2;tail");
    ASSERT_EQ(status, FRU_status_ok);
    close(stream);
    std::string text = read_file("keys.jnl_txt");
    // KEY repeats the name as the caller gave it, while FILE gives the name with its extension for
    // kind and format.
    EXPECT_NE(text.find("GUISE=journal;\nKEY=keys;\nFILE=keys.jnl_txt;\n"), std::string::npos);
    // Searching from one part marker through to the next shows that the two key lines are all that
    // stands between them.
    EXPECT_NE(text.find("**PART2;\nA=1;\nB=2;\n**PART3;\n"), std::string::npos);
    EXPECT_EQ(text.find("tail"), std::string::npos);
}

TEST_F(frustrum_stream, BinaryStreamKeepsBytesAfterTextHeader)
{
    int status = -1;
    int stream = open_write("model", status, FRU_guise_transmit, FRU_format_binary);
    ASSERT_EQ(status, FRU_status_ok);
    // The bytes are ones that text handling could stop at or change: a NUL, a carriage return with
    // a line feed, and a byte outside ASCII. The length 4 is needed because a string built from
    // the literal alone would end at its leading NUL and be empty.
    const std::string bytes("\x00\r\n\xff", 4);
    EXPECT_EQ(write(stream, bytes), FRU_status_ok);
    close(stream);
    // The header is written as text even when the stream is binary; only the body is kept byte for
    // byte.
    EXPECT_NE(read_file("model.xmt_bin").find("FORMAT=binary;\n"), std::string::npos);

    stream = open_read("model.xmt_bin", status, FRU_guise_transmit, FRU_format_binary);
    ASSERT_EQ(status, FRU_status_ok);
    // One read of up to 100 returns all four bytes, so a binary read neither stops at the line
    // feed nor folds the pair before it.
    EXPECT_EQ(read(stream, 100, status), bytes);
}

// ----- names

struct written_name {
    const char* label;
    FRU_guise kind;
    FRU_format format;
    const char* given;
    const char* full_name;  // as the header's FILE line gives it
    const char* created;    // on disc
};

// The file name is put in lower case and gets an extension chosen by kind and format: for kind 4,
// format 2 gives .xmt_txt and format 1 gives .xmt_bin. A name that ends in .x_t in either case is
// put in upper case instead, so Part.X_T with kind 4 and format 2 becomes PART.X_T.X_T.
TEST_F(frustrum_stream, NamesOpenedForWritingTakeExtensionAndSuffix)
{
    fs::create_directory("Sub");
    // The last two names of a case differ only where the given name has a backslash: the header
    // keeps it, while the path on disc has a slash. Both separators end the directory part, and
    // the later one decides where the file name begins, so in Sub\x/Y only Y changes case.
    const written_name cases[] = {
        {"transmit text key", 4, 2, "part", "part.xmt_txt", "part.xmt_txt"},
        {"key ending in .x_t is upper-cased", 4, 2, "Part.X_T", "PART.X_T.X_T", "PART.X_T.X_T"},
        {"binary transmit", 4, 1, "Part", "part.xmt_bin", "part.xmt_bin"},
        {"kind 5 has no format suffix", 5, 2, "Old", "old.xmt", "old.xmt"},
        {"kind 5 ending in .x_t", 5, 1, "old.x_t", "OLD.X_T.xmt", "OLD.X_T.xmt"},
        {"snapshot", 2, 2, "Snap", "snap.snp_txt", "snap.snp_txt"},
        {"journal", 3, 2, "Journal", "journal.jnl_txt", "journal.jnl_txt"},
        {"schema without G_SCHEMA stays bare", 6, 1, "SCH_1", "sch_1.sch_bin", "sch_1.sch_bin"},
        {"partition", 8, 1, "p", "p.xmp_bin", "p.xmp_bin"},
        {"deltas ending in .x_t", 9, 2, "d.x_t", "D.X_T.D_T", "D.X_T.D_T"},
        {"unknown kind and format", 7, 3, "Other", "other", "other"},
        {"backslash ends the directory", 4, 2, "Sub\\Back", "Sub\\back.xmt_txt", "Sub/back.xmt_txt"},
        {"slash ends the directory", 4, 2, "Sub/Slash.X_T", "Sub/SLASH.X_T.X_T", "Sub/SLASH.X_T.X_T"},
        {"slash after a backslash", 4, 1, "Sub\\x/Y", "Sub\\x/y.xmt_bin", "Sub/x/y.xmt_bin"},
    };
    // The last case writes into this folder, and opening a file for writing does not make missing
    // folders.
    fs::create_directory("Sub/x");
    for (const written_name& c : cases) {
        SCOPED_TRACE(c.label);
        int status = -1;
        int stream = open_write(c.given, status, c.kind, c.format);
        ASSERT_EQ(status, FRU_status_ok);
        EXPECT_EQ(close(stream), FRU_status_ok);
        fs::path created(c.created);
        std::vector<std::string> names;
        // Listing the folder compares names in their exact case; on a file system that ignores
        // case, fs::exists would also accept a wrongly cased name. A bare file name has an empty
        // parent path, which cannot be listed, hence the dot.
        for (const auto& entry : fs::directory_iterator(created.has_parent_path()
                                                            ? created.parent_path()
                                                            : fs::path(".")))
            names.push_back(entry.path().filename().string());
        EXPECT_NE(std::find(names.begin(), names.end(), created.filename().string()), names.end());
        EXPECT_NE(read_file(created).find("FILE=" + std::string(c.full_name) + ";\n"),
                  std::string::npos);
        // Each case starts without the file of the one before, so a leftover cannot make a later
        // case pass.
        fs::remove(created);
    }
}

// Only the part after the last separator changes case: MixedDir stays as given in both lines, and
// Part becomes part in the FILE line alone.
TEST_F(frustrum_stream, DirectoryKeepsItsCaseInFullName)
{
    fs::create_directory("MixedDir");
    int status = -1;
    int stream = open_write("MixedDir\\Part", status);
    ASSERT_EQ(status, FRU_status_ok);
    close(stream);
    EXPECT_NE(read_file("MixedDir/part.xmt_txt").find("KEY=MixedDir\\Part;\nFILE=MixedDir\\part.xmt_txt;\n"),
              std::string::npos);
}

// For reading, the name is given complete with its extension and nothing is added to it.
// Model.XMT_TXT is looked for as model.xmt_txt, while Dir must be left as it stands to match the
// folder on disc.
TEST_F(frustrum_stream, ReadingReCasesOnlyTheFileName)
{
    fs::create_directory("Dir");
    write_file("Dir/model.xmt_txt", "lower case file\n");
    int status = -1;
    int stream = open_read("Dir\\Model.XMT_TXT", status);
    ASSERT_EQ(status, FRU_status_ok);
    EXPECT_EQ(read(stream, 100, status), "lower case file\n");
}

TEST_F(frustrum_stream, SchemaKeyIsJoinedToSchemaDirectoryWithSlash)
{
    fs::create_directory("Schemas");
    const std::string schemas = (directory / "Schemas").string();
    // The final 1 replaces a value already set in the environment. The variable has to be in place
    // before the open, which builds the path from it.
    setenv("G_SCHEMA", schemas.c_str(), 1);
    write_file("Schemas/sch_1001123_10004", "schema body\n");

    int status = -1;
    // The file on disc has no extension, and the read open finds it under the lower-cased key
    // alone; the write open below adds .sch_txt.
    int stream = open_read("SCH_1001123_10004", status, FRU_guise_schema);
    ASSERT_EQ(status, FRU_status_ok);
    EXPECT_EQ(read(stream, 100, status, FRU_guise_schema), "schema body\n");

    stream = open_write("SCH_2", status, FRU_guise_schema);
    ASSERT_EQ(status, FRU_status_ok);
    FRU_guise kind = FRU_guise_schema;
    int action = FRU_close_keep;
    // FFCLOS is called directly so that the kind handed over is the schema kind the stream was
    // opened with.
    FFCLOS(&kind, &stream, &action, &status);
    EXPECT_NE(read_file("Schemas/sch_2.sch_txt").find("FILE=" + schemas + "/sch_2.sch_txt;\n"),
              std::string::npos);
}

TEST_F(frustrum_stream, SchemaDirectoryTooLongLeavesNameBare)
{
    // The joined path would be too long: 1018 characters of directory, a slash and the 7 of
    // sch_key make 1026, over the limit of 1024. The open then falls back to the key alone in the
    // current folder instead of failing.
    setenv("G_SCHEMA", std::string(FRU_max_name - 6, 'd').c_str(), 1);
    write_file("sch_key", "bare\n");
    int status = -1;
    int stream = open_read("SCH_KEY", status, FRU_guise_schema);
    ASSERT_EQ(status, FRU_status_ok);
    EXPECT_EQ(read(stream, 100, status, FRU_guise_schema), "bare\n");
}

// A name of exactly FRU_max_name characters is already refused, so the limit itself is not a
// usable length. The last case passes on its own length of 1018 and fails only when the 8
// characters of .xmt_txt bring it to 1026.
TEST_F(frustrum_stream, BadNamesAreRefusedWithStatus1)
{
    struct bad_name {
        const char* label;
        std::string name;
        // Kept apart from the text so that a case can pair a good name with a length that no
        // string could have, such as -1.
        int length;
    };
    const bad_name cases[] = {
        {"1024 characters", std::string(FRU_max_name, 'a'), FRU_max_name},
        {"negative length", "part", -1},
        {"a NUL byte", std::string("pa\0rt", 5), 5},
        {"too long once extended", std::string(FRU_max_name - 6, 'a'), FRU_max_name - 6},
    };
    for (const bad_name& c : cases) {
        SCOPED_TRACE(c.label);
        FRU_guise kind = FRU_guise_transmit;
        FRU_format format = FRU_format_text;
        int key_length = 0;
        // Starts at a value other than -1, so the -1 checked below can only have been stored by
        // the call.
        int stream = 0;
        int status = -1;
        FRU_open_write(&kind, &format, c.name.data(), &c.length, "", &key_length, &stream,
                       &status);
        EXPECT_EQ(status, FRU_status_bad_name);
        EXPECT_EQ(stream, -1);
    }
    // A refused name must not leave an empty file behind, so the checks have to come before the
    // file is created.
    EXPECT_TRUE(fs::is_empty(directory));
}

TEST_F(frustrum_stream, NamesOfAnyBytesButNulUpToTheLimitOpen)
{
    struct good_name {
        const char* label;
        std::string folder;
        std::string file;
    };
    const good_name cases[] = {
        {"a folder with accents (UTF-8)", "Données clés", "pièce"},
        {"bytes that are not UTF-8", "dir\xff\xfe", "part\x80"},
        {"a 600-character path", std::string(200, 'p') + "/" + std::string(200, 'q') + "/" + std::string(193, 'r'), "part"},
    };
    for (const good_name& c : cases) {
        SCOPED_TRACE(c.label);
        fs::create_directories(c.folder);
        const std::string name = c.folder + "/" + c.file;
        int status = -1;
        int stream = open_write(name, status);
        ASSERT_EQ(status, FRU_status_ok);
        ASSERT_EQ(write(stream, "data\n"), FRU_status_ok);
        close(stream);
        // Writing adds the extension and reading does not, so the name has to be completed here to
        // reach the same file.
        stream = open_read(name + ".xmt_txt", status, FRU_guise_transmit, FRU_format_text, 1);
        ASSERT_EQ(status, FRU_status_ok);
        EXPECT_EQ(read(stream, 100, status), "data\n");
        close(stream);
    }
}

// The characters run on past the counted length with no NUL between them, so a call that looked
// for a terminator would name another file.
TEST_F(frustrum_stream, NameIsCountedNotTerminated)
{
    int status = -1;
    // Only the first four characters name the file.
    int stream = open_write(std::string_view("partXYZ", 4), status);
    ASSERT_EQ(status, FRU_status_ok);
    close(stream);
    EXPECT_TRUE(fs::exists("part.xmt_txt"));
}

// ----- reads, writes, closes

TEST_F(frustrum_stream, ReadNeverWritesBeyondMaximumLength)
{
    write_file("long.txt", "0123456789\nnext\n");
    for (FRU_format format : {FRU_format_text, FRU_format_binary}) {
        SCOPED_TRACE(format == FRU_format_text ? "text" : "binary");
        int status = -1;
        int stream = open_read("long.txt", status, FRU_guise_transmit, format, 0);
        ASSERT_EQ(status, FRU_status_ok);
        char buffer[8];
        // The filler makes a stray write visible: after a read of at most 4, the last four places
        // must still hold it, which also rules out a terminating NUL after the data.
        std::fill(std::begin(buffer), std::end(buffer), '#');
        FRU_guise kind = FRU_guise_transmit;
        int max = 4;
        int length = -1;
        FFREAD(&kind, &stream, &max, buffer, &length, &status);
        EXPECT_EQ(status, FRU_status_ok);
        EXPECT_EQ(std::string(buffer, 8), "0123####");
        EXPECT_EQ(length, 4);
        // The rest of a cut line is not lost: the next read goes on at the 4. A text read then
        // stops at the line feed, while a binary read runs on through the next line to the end of
        // the file.
        EXPECT_EQ(read(stream, 100, status), format == FRU_format_text ? "456789\n" : "456789\nnext\n");
        close(stream);
    }
}

// One character is the smallest maximum that yields data, and none of it is set aside for a
// terminator. The file has no closing line feed, so its last character comes back as an ordinary
// read before end of file is told.
TEST_F(frustrum_stream, TextReadOfOneCharacter)
{
    write_file("one.txt", "ab");
    int status = -1;
    int stream = open_read("one.txt", status, FRU_guise_transmit, FRU_format_text, 0);
    EXPECT_EQ(read(stream, 1, status), "a");
    EXPECT_EQ(read(stream, 1, status), "b");
    read(stream, 1, status);
    EXPECT_EQ(status, FRU_status_end_of_file);
}

// A text stream hands out lines as a reader a character at a time would:
// lines end at a line feed or at the caller's maximum, a carriage return and
// line feed become one line feed wherever they fall in the file, and the
// bytes left count what the caller has not yet been given.
TEST_F(frustrum_stream, TextLinesAndBytesLeftAcrossTheFilesBlocks)
{
    // With 65535 bytes ahead of it, a carriage return is the last byte of a 65536-byte block and
    // its line feed the first of the next. The reader must look into the next block before it can
    // tell a line end from a lone carriage return.
    const std::string x65535(65535, 'x');
    const std::string x70000(70000, 'x');
    const struct {
        const char* name;
        std::string text;
        int max;
        std::vector<std::string> lines;
        // Counted in bytes of the file, not in characters handed out. In ab\r\ncd\r\n the first
        // read returns three characters but uses up four of the eight bytes, so 4 are left. With
        // abc\r\nd and a maximum of 4, five of six bytes are used and 1 is left.
        long long left_after_first;
    } cases[] = {
        {"a line feed ends a line", "ab\ncd\n", 100, {"ab\n", "cd\n"}, 3},
        {"a carriage return and line feed are one line feed", "ab\r\ncd\r\n", 100, {"ab\n", "cd\n"}, 4},
        {"a lone carriage return stays in its line", "a\rb\n", 100, {"a\rb\n"}, 0},
        {"a carriage return before a carriage return and line feed", "a\r\r\nb", 100, {"a\r\n", "b"}, 1},
        {"a carriage return that ends the file", "ab\r", 100, {"ab\r"}, 0},
        {"carriage returns throughout a line", "a\rb\r\rc\r\n\r", 100, {"a\rb\r\rc\n", "\r"}, 1},
        {"a line that is only a line end", "\r\nx", 100, {"\n", "x"}, 1},
        {"a carriage return in a read's last place takes its line feed", "abc\r\nd", 4, {"abc\n", "d"}, 1},
        {"a line longer than a read goes on in the next", "abcdef\n", 4, {"abcd", "ef\n"}, 3},
        {"a carriage return and line feed split between blocks", x65535 + "\r\ny\n", 70000,
         {x65535 + "\n", "y\n"}, 2},
        {"a lone carriage return at the end of a block", x65535 + "\rz\n", 70000, {x65535 + "\rz\n"}, 0},
        {"a carriage return and line feed just after a block", x65535 + "x\r\ny\n", 70000,
         {x65535 + "x\n", "y\n"}, 2},
        {"a line longer than a block", x70000 + "\nz", 100000, {x70000 + "\n", "z"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("lines.txt", c.text);
        int status = -1;
        int stream = open_read("lines.txt", status, FRU_guise_transmit, FRU_format_text, 0);
        ASSERT_EQ(status, FRU_status_ok);
        for (std::size_t k = 0; k < c.lines.size(); ++k) {
            EXPECT_EQ(read(stream, c.max, status), c.lines[k]) << "line " << k;
            EXPECT_EQ(status, FRU_status_ok);
            if (k == 0) {
                FRU_guise kind = FRU_guise_transmit;
                long long left = -1;
                FRU_bytes_left(&kind, &stream, &left, &status);
                EXPECT_EQ(status, FRU_status_ok);
                EXPECT_EQ(left, c.left_after_first);
                long long read_so_far = -1;
                FRU_bytes_read(&kind, &stream, &read_so_far, &status);
                EXPECT_EQ(status, FRU_status_ok);
                // Bytes read and bytes left must add up to the size of the file, even where a
                // folded line end makes the text handed out shorter than the bytes used.
                EXPECT_EQ(read_so_far, static_cast<long long>(c.text.size()) - c.left_after_first);
            }
        }
        // Once the listed lines are used up, a further read gives empty text and end of file, so a
        // case also fails if the reader produces an extra line.
        EXPECT_EQ(read(stream, c.max, status), "");
        EXPECT_EQ(status, FRU_status_end_of_file);
        close(stream);
    }
}

struct close_case {
    const char* label;
    bool write;
    int action;
    bool deleted;
};

// The delete action is obeyed only for a stream opened for writing; on a read stream the close
// still succeeds but the file stays.
TEST_F(frustrum_stream, CloseDeletesOnlyWrittenFilesWhenAsked)
{
    const close_case cases[] = {
        {"write stream, action 2", true, FRU_close_delete, true},
        {"write stream, action 1", true, FRU_close_keep, false},
        {"read stream, action 2", false, FRU_close_delete, false},
    };
    for (const close_case& c : cases) {
        SCOPED_TRACE(c.label);
        // Put back for each case, since the first one deletes it. The write cases reach this same
        // file, because existing gets the extension .xmt_txt.
        write_file("existing.xmt_txt", "data\n");
        int status = -1;
        int stream = c.write ? open_write("existing", status) : open_read("existing.xmt_txt", status);
        ASSERT_EQ(status, FRU_status_ok);
        EXPECT_EQ(close(stream, c.action), FRU_status_ok);
        EXPECT_EQ(fs::exists("existing.xmt_txt"), !c.deleted);
    }
}

TEST_F(frustrum_stream, RollbackFileIsReadWriteAndDeletedOnClose)
{
    FRU_guise kind = FRU_guise_rollback;
    int smallest = 10;
    // The requested size is granted in full, not cut down to the smallest acceptable size of 10.
    int requested = 4096;
    int granted = 0;
    int stream = 0;
    int status = -1;
    FRU_open_rollback(&kind, &smallest, &requested, &granted, &stream, &status);
    ASSERT_EQ(status, FRU_status_ok);
    EXPECT_EQ(granted, 4096);
    EXPECT_TRUE(fs::exists("rollback.001"));
    // A rollback file starts empty, without the text header of other written files, so positions
    // in it count from the first byte of data.
    EXPECT_EQ(read_file("rollback.001"), "");

    EXPECT_EQ(write(stream, "node data", FRU_guise_rollback), FRU_status_ok);
    int position = -1;
    FFTELL(&kind, &stream, &position, &status);
    EXPECT_EQ(status, FRU_status_ok);
    // The position is the offset of the next byte, counted from 0: the nine characters of node
    // data leave it at 9.
    EXPECT_EQ(position, 9);
    // Offset 5 is just past the blank, so the read that follows returns data. The same stream
    // takes both writes and reads.
    int start = 5;
    FFSEEK(&kind, &stream, &start, &status);
    EXPECT_EQ(status, FRU_status_ok);
    EXPECT_EQ(read(stream, 100, status, FRU_guise_rollback), "data");

    // Even when asked to keep it, the close removes a rollback file.
    int action = FRU_close_keep;
    FFCLOS(&kind, &stream, &action, &status);
    EXPECT_EQ(status, FRU_status_ok);
    EXPECT_FALSE(fs::exists("rollback.001"));

    // This open accepts the rollback kind only; another kind is a bad call.
    FRU_guise journal = FRU_guise_journal;
    FRU_open_rollback(&journal, &smallest, &requested, &granted, &stream, &status);
    EXPECT_EQ(status, FRU_status_bad_call);
}

// ----- statuses

TEST_F(frustrum_stream, MissingFileGivesStatus2)
{
    int status = -1;
    EXPECT_EQ(open_read("absent.xmt_txt", status), -1);
    EXPECT_EQ(status, FRU_status_cannot_read);
}

// A missing folder is not created on the way, and the failure has a status of its own, apart from
// that of a file that cannot be read.
TEST_F(frustrum_stream, WriteIntoMissingDirectoryGivesStatus3)
{
    int status = -1;
    EXPECT_EQ(open_write("nowhere/part", status), -1);
    EXPECT_EQ(status, FRU_status_cannot_write);
}

TEST_F(frustrum_stream, BadStreamsAndWrongUseGiveTheirStatuses)
{
    write_file("in.xmt_txt", "line\n");
    int status = -1;
    const int reading = open_read("in.xmt_txt", status);
    const int writing = open_write("out", status);
    ASSERT_EQ(status, FRU_status_ok);
    FRU_guise transmit = FRU_guise_transmit;
    FRU_guise journal = FRU_guise_journal;
    FRU_guise rollback = FRU_guise_rollback;
    int position = 0;

    // Identifier 17 lies within the range of 1 to 32 that opens can return, so a check of the
    // range alone would let it through.
    read(17, 10, status);
    EXPECT_EQ(status, FRU_status_bad_call) << "read of a stream never opened";
    EXPECT_EQ(write(17, "x"), FRU_status_bad_call) << "write to a stream never opened";
    EXPECT_EQ(write(reading, "x"), FRU_status_bad_call) << "write to a read stream";
    read(writing, 10, status);
    EXPECT_EQ(status, FRU_status_bad_call) << "read of a write stream";
    // The stream is open for reading, but as a transmit stream; the kind given with each read has
    // to match the kind it was opened with.
    read(reading, 10, status, journal);
    EXPECT_EQ(status, FRU_status_bad_call) << "read with another kind";
    // A maximum of 0 is a read error, while the negative one below is a bad call; the two are told
    // apart.
    read(reading, 0, status);
    EXPECT_EQ(status, FRU_status_read_error) << "read of nothing";
    int negative = -1;
    int length = 0;
    char byte = 0;
    FFREAD(&transmit, &reading, &negative, &byte, &length, &status);
    EXPECT_EQ(status, FRU_status_bad_call) << "negative maximum length";
    FRU_write(&transmit, &writing, &negative, "x", &status);
    EXPECT_EQ(status, FRU_status_bad_call) << "negative write length";
    FFTELL(&transmit, &reading, &position, &status);
    EXPECT_EQ(status, FRU_status_bad_call) << "tell of a transmit stream";
    // Naming the rollback kind does not help: the kind of the stream itself is checked as well as
    // the kind passed in.
    FFTELL(&rollback, &reading, &position, &status);
    EXPECT_EQ(status, FRU_status_bad_call) << "tell with kind 1 of a transmit stream";
    FFSEEK(&transmit, &reading, &position, &status);
    EXPECT_EQ(status, FRU_status_bad_call) << "seek of a transmit stream";
    EXPECT_EQ(close(17), FRU_status_close_failed) << "close of a stream never opened";
    EXPECT_EQ(close(reading), FRU_status_ok);
    // The first close frees the identifier, so the second finds no open stream, just like one
    // never opened.
    EXPECT_EQ(close(reading), FRU_status_close_failed) << "second close";
}

TEST_F(frustrum_stream, ThirtyThirdStreamIsRefusedAndFreedIdentifierIsReused)
{
    write_file("shared.xmt_txt", "x\n");
    int status = -1;
    // The streams are left open on purpose to fill all the places. One file may be open for
    // reading many times at once, and identifiers are handed out in rising order from 1.
    for (int expected = 1; expected <= FRU_max_streams; ++expected) {
        ASSERT_EQ(open_read("shared.xmt_txt", status), expected);
        ASSERT_EQ(status, FRU_status_ok);
    }
    EXPECT_EQ(open_read("shared.xmt_txt", status), -1);
    EXPECT_EQ(status, FRU_status_no_stream);
    EXPECT_EQ(open_write("more", status), -1);
    EXPECT_EQ(status, FRU_status_no_stream);
    // The lack of a free stream must be noticed before the file is created, or the refused open
    // would leave an empty file.
    EXPECT_FALSE(fs::exists("more.xmt_txt"));

    // With all other places taken, 5 is the only free identifier, so the next open must return it.
    EXPECT_EQ(close(5), FRU_status_ok);
    EXPECT_EQ(open_read("shared.xmt_txt", status), 5);
    EXPECT_EQ(status, FRU_status_ok);
}

TEST_F(frustrum_stream, LastStopClosesStreamsWithoutDeletingFiles)
{
    int status = -1;
    // The frustrum is already running, so this is a second start; starts are counted, and only the
    // stop that matches the first one ends it.
    FRU_start(&status);
    int stream = open_write("kept", status);
    ASSERT_EQ(status, FRU_status_ok);

    FSTOP(&status);
    EXPECT_EQ(status, FRU_status_ok);
    EXPECT_EQ(write(stream, "still open"), FRU_status_ok) << "one stop of two keeps streams";

    FSTOP(&status);
    EXPECT_EQ(status, FRU_status_ok);
    EXPECT_EQ(write(stream, "x"), FRU_status_bad_call);
    // The test never closes this stream itself: the last stop does, and the header must have
    // reached the disc by then.
    EXPECT_NE(read_file("kept.xmt_txt").find("**END_OF_HEADER"), std::string::npos);
    EXPECT_TRUE(fs::exists("kept.xmt_txt"));

    open_read("kept.xmt_txt", status);
    EXPECT_EQ(status, FRU_status_bad_call) << "open while stopped";
    // While stopped, a close reports a bad call; in a running frustrum, closing a stream that is
    // not open reports a failed close.
    EXPECT_EQ(close(stream), FRU_status_bad_call) << "close while stopped";

    FRU_start(&status);
    EXPECT_EQ(open_read("kept.xmt_txt", status), 1) << "identifiers are free after a restart";
}

// ----- short names

TEST(frustrum_short_name, FormsNameFromKindFormatAndNumber)
{
    struct short_case {
        FRU_guise kind;
        FRU_format format;
        int n;
        const char* expected;
    };
    // Small numbers are padded to two digits, so 3 gives 03. The number 20 still fits, while 21 is
    // replaced by two underscores, which makes DX_B___V.
    const short_case cases[] = {
        {4, 2, 3, "DX_T_03V"},
        {6, 1, 20, "DS_B_20V"},
        {4, 1, 21, "DX_B___V"},
        {5, 1, -2, "Dxmt_o_02\\X \\BAD"},
        {7, 3, 0, "D_00V"},
    };
    for (const short_case& c : cases) {
        SCOPED_TRACE(c.expected);
        char name[32];
        int capacity = sizeof name;
        int length = -1;
        int status = -1;
        FRU_short_name(&c.kind, &c.format, &c.n, &capacity, name, &length, &status);
        EXPECT_EQ(status, FRU_status_ok);
        // The string is built from the returned length, so the check does not depend on a
        // terminating NUL.
        EXPECT_EQ(std::string(name, static_cast<std::size_t>(length)), c.expected);
    }
    // The name for these values, DX_T_03V, has 8 characters and the capacity is 3. The call must
    // refuse it without storing a shortened name, which the untouched filler shows.
    char small[4] = {'#', '#', '#', '#'};
    int capacity = 3;
    FRU_guise kind = 4;
    FRU_format format = 2;
    int n = 3, length = -1, status = -1;
    FRU_short_name(&kind, &format, &n, &capacity, small, &length, &status);
    EXPECT_EQ(status, FRU_status_bad_call);
    EXPECT_EQ(std::string(small, 4), "####");
}

} // namespace
