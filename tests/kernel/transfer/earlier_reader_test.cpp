// The reader of the earlier modeller's transmit files: its byte and token
// layer in both forms, the schema check, the node readers, and what a
// refused file leaves behind (nothing).
#include "earlier_writer.h"
#include "receive_driver_fixture.h"

#include <fstream>

#include "kernel/transfer/rec.h"

#include <cmath>
#include <string>

namespace {

using earlier_test::earlier_file;
using receive_test::ReceiveDriver;
using transfer_test::reports;

// The cast is unchecked, so T must be the struct of the node's real type. The tests know that type
// from the record number they look up: in a file whose record 3 is an FA, nodes[2]->current is
// read as a FACE_s.
template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

// What a receive of an earlier file ended in: the result, or -1 and the
// code of a failure that passed on.
struct outcome {
    // The defaults match what the failure handler returns, and code stays 0 unless that handler
    // runs. A result returned by the read itself is therefore seen together with code 0.
    int result = -1;
    int code = 0;
};

class EarlierReader : public ReceiveDriver {
protected:
    // The hook is global and would run inside the next test's read if a test ended before
    // resetting it, so it is cleared here before the base fixture takes down the rest.
    void TearDown() override
    {
        REC__after_read_hook = nullptr;
        ReceiveDriver::TearDown();
    }

    // Runs REC_part under ERR_protect so that two endings stay apart: a refused file comes back as
    // REC_part's own result, while a raised failure lands in the handler and becomes -1 with its
    // code.
    static outcome read_part(const std::string& key, bool binary)
    {
        outcome o;
        node* root = nullptr;
        o.result = ERR_protect(
            [&] { return REC_part(&root, nullptr, key.c_str(), static_cast<int>(key.size()), binary); },
            [&](const ERR_record& r) {
                // The handler can return only the result, so the code leaves through the captured
                // outcome.
                o.code = r.code;
                return -1;
            });
        return o;
    }

    // Whether a report with this format was made.
    static bool reported(const std::string& format)
    {
        // Formats are compared whole and unexpanded, so "Node $d read twice" matches whichever
        // node was meant. The list gathers reports from earlier reads too, which is why tests that
        // loop over cases clear it before each read.
        for (const auto& r : reports())
            if (r.format == format) return true;
        return false;
    }

    static std::string reports_text()
    {
        std::string s;
        for (const auto& r : reports()) s += r.routine + ": " + r.format + "\n";
        return s;
    }

    // Permanent and temporary bytes are added together, so a block left behind in either kind of
    // storage changes the figure that the damaged-record test compares before and after a read.
    static long long memory_in_use()
    {
        DS_statistics_t s{};
        DS_statistics(&s);
        return s.permanent_bytes + s.temporary_bytes;
    }
};

const char* form_name(bool binary) { return binary ? "binary" : "text"; }

// ---------------------------------------------------------------------------
// The byte and token layer

// Reads values from `file` through the reading operations; `read` says what
// it read, or the failure's format.
std::string read_values(const earlier_file& file, const std::function<std::string()>& read)
{
    // Each call overwrites the same file, and the 10 given to the open below is the length of this
    // key.
    file.save("values.dat");
    std::string got;
    ERR_protect(
        [&] {
            // The scope covers just the reading. What was read leaves it as a std::string copy in
            // got, so the result does not depend on temporary storage that ends with the scope.
            DS_temp_scope frame;
            REC__open("values.dat", 10, file.binary());
            // Both forms start with a lead-in that must be consumed first: two integers in binary,
            // four lines in text. After it the next value is the first one the case wrote.
            if (file.binary()) {
                REC__read_int();  // the leading 23
                REC__read_int();
            } else {
                for (int i = 0; i < 4; ++i) REC__read_line();
            }
            // If read raises a failure, control goes straight to the handler and the close below
            // is skipped, so the handler has to close the file itself.
            got = read();
            REC__close();
            return 0;
        },
        [&](const ERR_record&) {
            // Without this close the file would stay open into the next case, which opens the same
            // key again.
            REC__close_quietly();
            // The failure's report is the latest one, and its format is taken unexpanded. That is
            // why expected texts below contain markers such as $d and >*$c<.
            got = "failed: " + reports().back().format;
            return 0;
        });
    return got;
}

// Each case appends values after the lead-in, reads them back with the reading operations and
// compares one rendered string, which holds either the values or the format of the failure.
TEST_F(EarlierReader, ValuesReadWholeAcrossRecordsAndStringsSkipTheirPadding)
{
    struct value_case {
        const char* name;
        // False for cases about padding, record ends or the raw count, which belong to the binary
        // form alone.
        bool text_too;
        std::function<void(earlier_file&)> write;
        std::function<std::string()> read;
        std::string expected;
    };
    // The integer after the double shows that the reader stopped at exactly the right byte. Each
    // read is a statement of its own because the operands of + have no fixed order of evaluation,
    // and the reads must follow the order of the file.
    const auto ints_and_double = [] {
        const int a = REC__read_int();
        const double d = REC__read_double();
        const int b = REC__read_int();
        return std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(b);
    };
    // The integer that follows is read correctly only if the string's padding was skipped in full,
    // neither a byte too few nor one too many.
    const auto string_then_int = [] {
        const std::string s = REC__read_string();
        return s + " " + std::to_string(REC__read_int());
    };
    // The count starts at -1 so that an expected 0 proves the reader set it. A null text is shown
    // as (none), both to tell it from an empty string and because a std::string must not be built
    // from a null pointer.
    const auto complex_then_int = [] {
        int count = -1;
        const char* text = REC__read_complex_string(&count);
        const std::string s = text == nullptr ? "(none)" : text;
        return std::to_string(count) + " [" + s + "] " + std::to_string(REC__read_int());
    };
    const value_case cases[] = {
        {"values in records of one word", true,
         [](earlier_file& f) {
             // Sizes count four-byte words. With one word to a record, the double and its flag
             // spread over three records, so the reader must join a value across record ends. The
             // expected 2.500000 has six decimals because std::to_string prints them.
             f.record_sizes = {1};
             f.integer(-7);
             f.real(2.5);
             f.integer(9);
         },
         ints_and_double, "-7 2.500000 9"},
        {"a double split after its flag", true,
         [](earlier_file& f) {
             f.record_sizes = {3};  // 23, 0, -7 | flag ...
             f.integer(-7);
             f.real(2.5);
             f.integer(9);
         },
         ints_and_double, "-7 2.500000 9"},
        {"a double split in its middle", true,
         [](earlier_file& f) {
             f.record_sizes = {5, 2};  // 23, 0, -7, flag, half | half ...
             f.integer(-7);
             f.real(2.5);
             f.integer(9);
         },
         ints_and_double, "-7 2.500000 9"},
        {"a 5-byte string at record offset 8 with 3 blanks", true,
         [](earlier_file& f) {
             // The flag and the length fill bytes 0 to 7 of the second record and "hello" ends at
             // byte 13. Three blanks take it to 16, the next word boundary, where 42 starts.
             f.record_sizes = {2, 16};  // 23, 0 | flag, length, "hello" ...
             f.string("hello");
             f.integer(42);
         },
         string_then_int, "hello 42"},
        {"a non-blank where the padding lies", false,
         [](earlier_file& f) {
             f.record_sizes = {2, 16};
             f.string("hello");
             // This must come before 42 is appended, while the last byte written is still the
             // third padding blank. Afterwards the last byte would belong to the integer.
             f.data()[f.data_size() - 1] = 'x';
             f.integer(42);
         },
         string_then_int, "failed: padding after string not space"},
        {"a string that ends at a record's end", false,
         [](earlier_file& f) {
             // Flag, length and "abcd" take 4 + 4 + 4 = 12 bytes, exactly the three words of the
             // record. There is no padding to skip, and 42 must be found at the start of the next
             // record.
             f.record_sizes = {2, 3, 1};  // 23, 0 | flag, length, "abcd" | 42
             f.string("abcd");
             f.integer(42);
         },
         string_then_int, "abcd 42"},
        {"a complex string of count 0", true,
         [](earlier_file& f) {
             // A count of 0 gives a null text rather than an empty one, and the integer after it
             // must still be found.
             f.complex(0, "");
             f.integer(42);
         },
         complex_then_int, "0 [(none)] 42"},
        {"a, *S, b, *A, *E with count 4", true,
         [](earlier_file& f) {
             // The count is of characters after decoding and leaves out the closing *E: a, *S (a
             // blank), b and *A (an @) make 4. The next two cases reuse the text. With count 3 the
             // reader meets *A where *E is due, and with count 5 it meets *E one character early.
             f.complex(4, "a*Sb*A*E");
             f.integer(42);
         },
         complex_then_int, "4 [a b@] 42"},
        {"the same with count 3", true, [](earlier_file& f) { f.complex(3, "a*Sb*A*E", 6); }, complex_then_int,
         "failed: No *E in complex string"},
        {"the same with count 5", true, [](earlier_file& f) { f.complex(5, "a*Sb*A*E"); }, complex_then_int,
         "failed: Complex string of wrong length"},
        {"a complex string over three lines", true,
         [](earlier_file& f) {
             // Line ends inside the text form are not part of the string: the count stays 4 and
             // the result is the same as for one line. The binary form has no lines, so it gets
             // the text in one piece.
             f.complex(4, f.binary() ? "a*Sb*A*E" : "a*S\nb\n*A*E");
             f.integer(42);
         },
         complex_then_int, "4 [a b@] 42"},
        {"an escape that is no escape", true, [](earlier_file& f) { f.complex(2, "a*Q*E"); }, complex_then_int,
         "failed: Invalid escape sequence in string: >*$c<"},
        {"a binary raw count that disagrees", false, [](earlier_file& f) { f.complex(1, "a*E", 5); },
         complex_then_int, "failed: read != expected"},
        {"a complex string longer than the file", true, [](earlier_file& f) { f.complex(1000000, "a*E"); },
         complex_then_int, "failed: Count $d larger than the file holds"},
        {"a token of 81 characters", true,
         [](earlier_file& f) {
             if (f.binary()) {
                 f.integer(-7);
                 f.integer(2);
                 f.raw("xxxxxxxx");  // a double that is not finite in no way: 8 bytes of 'x'
             } else {
                 // The first read, for an integer, meets the 81 digits and fails there, so the "1
                 // 2" after them is not reached.
                 f.raw(std::string(81, '7') + "\n1 2\n");
             }
         },
         ints_and_double, "failed: token too long"},
    };
    for (bool binary : {false, true})
        for (const value_case& c : cases) {
            if (!binary && !c.text_too && std::string(c.name).find("complex") == std::string::npos &&
                std::string(c.name).find("string") != std::string::npos)
                continue;  // padding and records are the binary form's
            if (!binary && !c.text_too) continue;
            // Tokens exist only in the text form, where blanks and line ends separate the values.
            if (binary && std::string(c.name) == "a token of 81 characters") continue;
            SCOPED_TRACE(std::string(form_name(binary)) + ": " + c.name);
            earlier_file f(binary);
            // The lead-in goes in before the case's values because read_values skips it. The
            // record sizes a case sets afterwards still count its two words, as the notes starting
            // with 23, 0 show.
            f.leading();
            c.write(f);
            EXPECT_EQ(read_values(f, c.read), c.expected);
        }
}

// An accepted real has an optional sign, at least one digit with or without a point, and an
// exponent only if digits follow the e. So "7." and "-.5e1" pass, while ".", "e5" and "1e+" fail.
TEST_F(EarlierReader, TextRealsTakeTheDecimalFormsOfTheTransmitReaderOnly)
{
    // Before, the library's reader took hexadecimal reals, and a token that
    // only began with a real was refused while one that held none was not
    // always: the forms are now those of the current text reader.
    struct real_case {
        const char* token;
        const char* expected;
    };
    const real_case cases[] = {
        {"2.5", "2.5"},          {"-.5e1", "-5"},        {"7.", "7"},
        {"+1E-2", "0.01"},       {"0x1p3", "failed"},    {"inf", "failed"},
        {"nan", "failed"},       {"infinity", "failed"}, {".", "failed"},
        {"e5", "failed"},        {"-", "failed"},        {"-.e", "failed"},
        {"1e", "failed"},        {"1e+", "failed"},      {"1.5x", "failed"},
    };
    for (const real_case& c : cases) {
        SCOPED_TRACE(c.token);
        earlier_file f(false);
        f.leading();
        // The 9 shows that an accepted token was consumed whole and nothing beyond it. For "7."
        // the expected result is "7 9".
        f.raw(std::string(c.token) + " 9\n");
        const std::string got = read_values(f, [] {
            char text[40];
            // Seventeen significant digits tell any two doubles apart, so comparing the texts
            // compares the values exactly. Since %g drops trailing zeros, -.5e1 prints as -5.
            std::snprintf(text, sizeof text, "%.17g", REC__read_double());
            return std::string(text) + " " + std::to_string(REC__read_int());
        });
        if (std::string(c.expected) == "failed")
            EXPECT_EQ(got, "failed: Failed to read double");
        else
            EXPECT_EQ(got, std::string(c.expected) + " 9");
    }
}

TEST_F(EarlierReader, TheTextFormIgnoresItsFourLeadingLinesButRefusesALongOne)
{
    // The odd lines include an empty one, bare numbers, escape sequences and even a schema name
    // with numbers, so a reader that tried to interpret them would go wrong. Only their length
    // matters, as the second set shows with a fourth line of 81 characters.
    const std::vector<std::string> odd = {"", "   123 456", "*E*E**", "ZENDSCHMA 6 117"};
    for (const auto& lines : {odd, std::vector<std::string>{"a", "b", "c", std::string(81, 'h')}}) {
        earlier_file f(false);
        f.leading(lines);
        f.integer(1);
        f.integer(1);
        f.integer(22);
        f.integer(125);
        f.string("ZENDSCHMA");
        f.integer(6);
        // This update gives the expected version 100. It is read from the values after the four
        // lines, not from the fourth line, which carries the same name and number.
        f.integer(117);
        f.integer(16);
        f.save("leading.txt");
        // Starting from -1 shows that REC_version writes the version even when it refuses the
        // file, where 0 is expected.
        int version = -1;
        const int result = REC_version(&version, "leading.txt", 11, false);
        // Only the second set ends in a line of 81 characters, so the size of the last line tells
        // which outcome is due.
        if (lines.back().size() == 81) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(version, 0);
            EXPECT_TRUE(reported("line too long")) << reports_text();
        } else {
            EXPECT_EQ(result, 7);
            EXPECT_EQ(version, 100);
        }
    }
}

// ---------------------------------------------------------------------------
// Versions and the schema check

TEST_F(EarlierReader, VersionNamesBothUpdatesAndAMissingFile)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(form_name(binary));
        // Update 117 stands for version 100 and 126 for version 200. The 125 between them is no
        // known version, so knowing two numbers does not mean accepting the range.
        for (int update : {117, 126, 125}) {
            earlier_file f(binary);
            earlier_file::header_values h;
            h.update = update;
            f.header(1, h);
            f.save("version.dat");
            int version = -1;
            const int result = REC_version(&version, "version.dat", 11, binary);
            EXPECT_EQ(result, update == 125 ? 0 : 7) << update;
            EXPECT_EQ(version, update == 117 ? 100 : update == 126 ? 200 : 0) << update;
        }
        int version = -1;
        // A missing file has a result of its own, 5, apart from the 0 of a file that opens but
        // names no known version. The version is set to 0 in both cases.
        EXPECT_EQ(REC_version(&version, "missing.dat", 11, binary), 5);
        EXPECT_EQ(version, 0);
        EXPECT_TRUE(DS_check(2));
    }
}

// A file that ends inside the frustrum's header is an input-output failure
// of the open, as any status of the open but a bad or missing key.
TEST_F(EarlierReader, AFileEndingInsideItsHeaderIsAnInputOutputFailure)
{
    {
        // The enclosing block closes the stream, so the lines are on disk before the first read
        // opens the file.
        std::ofstream out("cut_header.dat", std::ios::binary);
        out << "**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz**************************\n";
        // The header breaks off after this line. Both forms pass through the same header when they
        // open the file, so one cut file serves for both.
        out << "**PART1;\n";
    }
    for (bool binary : {false, true}) {
        SCOPED_TRACE(form_name(binary));
        int version = -1;
        EXPECT_EQ(REC_version(&version, "cut_header.dat", 14, binary), 2);
        EXPECT_EQ(version, 0);
        // Cleared so that the report looked for below can only come from the part read, not from
        // the version query before it.
        transfer_test::reports().clear();
        EXPECT_EQ(read_part("cut_header.dat", binary).result, 2);
        EXPECT_TRUE(reported("FFOPRD returns unknown ifail $d\nKey: >$byte_seq<")) << reports_text();
    }
}

// Each file ends after its schema section with no node record, or with filler integers in one
// case, so the refusal has to come from the schema and its counts.
TEST_F(EarlierReader, TheSchemaCheckRefusesWhatTheFixedListsDoNotAllow)
{
    using earlier_test::property;
    // Here write produces the whole file, header included. The result is 0 for corrupt contents or
    // 1 for a wrong version, and message is the unexpanded format of the specific complaint.
    struct schema_case {
        const char* name;
        std::function<void(earlier_file&)> write;
        int result;
        std::string message;
    };
    // Builds a writer for a file with the given type list: a header with the number of types, one
    // entry for each, a node count of 1 for each type, and then a root count of 1.
    const auto body_with = [](const std::vector<std::pair<std::string, std::vector<property>>>& types,
                              earlier_file::header_values h = {}) {
        // The list and header are captured by copy because the writer runs only in the loop below,
        // long after this call and its arguments are gone.
        return [types, h](earlier_file& f) {
            f.header(static_cast<int>(types.size()), h);
            for (const auto& [name, list] : types) f.type_entry(name, list);
            for (std::size_t i = 0; i < types.size(); ++i) f.integer(1);
            f.integer(1);
        };
    };
    const auto& by = earlier_test::fixed_type("BY").properties;
    std::vector<property> by_variable_rn = by;
    // The index is RN's place in the fixed BY list. If that list gains or loses an earlier
    // property, this must move with it, or another property will be changed instead.
    by_variable_rn[12].length = 0;  // RN given a variable length
    earlier_file::header_values old;
    // REC_version accepts update 117 and calls it version 100, but reading a part from such a file
    // is refused. This is the one case that ends in result 1.
    old.update = 117;
    const schema_case cases[] = {
        {"a type named LI", body_with({{"BY", by}, {"LI", {{"LS", 3, 1}}}}), 0, "Unknown node type ($s)"},
        {"two types of one name", body_with({{"BY", by}, {"BY", by}}), 0, "Nodes $d and $d have the same name"},
        {"a variable length where a fixed one is expected", body_with({{"BY", by_variable_rn}}), 0,
         "Property $s has bad variability $l"},
        {"a type with a property too few", body_with({{"SH", {{"FS", 3, 0}}}}), 0, "Property $s has $d properties"},
        {"update 117", body_with({{"BY", by}}, old), 1, "Schema version ($d.$d) wrong"},
        {"a root count of 2",
         [](earlier_file& f) {
             f.header(1);
             f.type_entry("SH", earlier_test::fixed_type("SH").properties);
             f.integer(1);
             // The 1 before this is the node count of the single type, and this 2 is the root
             // count that is refused.
             f.integer(2);
         },
         0, "more than one root node in xmt file"},
        {"a node count of 2,000,000,000",
         [](earlier_file& f) {
             f.header(1);
             f.type_entry("SH", earlier_test::fixed_type("SH").properties);
             // The number still fits a 32-bit int, whose largest value is 2,147,483,647, so it
             // reads as a valid integer. It must be refused by comparing it with the file's size:
             // the 300 integers that follow are far too few for it.
             f.integer(2000000000);
             f.integer(1);
             for (int i = 0; i < 300; ++i) f.integer(i);
         },
         0, "Count $d larger than the file holds"},
    };
    for (bool binary : {false, true})
        for (const schema_case& c : cases) {
            SCOPED_TRACE(std::string(form_name(binary)) + ": " + c.name);
            // Without this, a message left by an earlier case could satisfy the check for this
            // one.
            reports().clear();
            earlier_file f(binary);
            c.write(f);
            f.save("schema.dat");
            const int before = permanent_nodes();
            const outcome o = read_part("schema.dat", binary);
            EXPECT_EQ(o.result, c.result) << reports_text();
            EXPECT_TRUE(reported(c.message)) << reports_text();
            // Besides the specific complaint, a refused read reports a closing warning with the
            // key, and its wording depends on which of the two results was returned.
            const char* warning = c.result == 0 ? "REC returns corrupt file contents\nKey: >$byte_seq<"
                                                : "REC returns wrong version\nKey: >$byte_seq<";
            EXPECT_TRUE(reported(warning)) << reports_text();
            EXPECT_EQ(permanent_nodes(), before);
        }
}

// ---------------------------------------------------------------------------
// Node records

// Reads `f` and hands the map to `inspect` before the conversion; the read
// then ends with a failure the reader passes on.
void read_and_inspect(const earlier_file& f, const std::function<void(REC_map*)>& inspect)
{
    // The hook receives nothing but the map, so inspect reaches it through this static, which a
    // lambda can use without capturing it. Each call replaces the function before the hook is set.
    static std::function<void(REC_map*)> current;
    current = inspect;
    REC__after_read_hook = [](REC_map* map) {
        // A fatal assertion inside inspect returns only from inspect, so the next statement still
        // ends the read as planned.
        current(map);
        ERR_not_available_yet("read_and_inspect");  // stops before the conversion
    };
    f.save("records.dat");
    node* root = nullptr;
    int code = 0;
    // The reader does not turn this failure into a result of its own, so it arrives at the handler
    // with its code. The two checks at the end rely on that to prove the read got as far as the
    // hook.
    const int result = ERR_protect([&] { return REC_part(&root, nullptr, "records.dat", 11, f.binary()); },
                                   [&](const ERR_record& r) {
                                       code = r.code;
                                       return -1;
                                   });
    REC__after_read_hook = nullptr;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(code, ERR_code_not_available) << "the read ends at the conversion";
}

TEST_F(EarlierReader, ABodyChainsItsFacesInReverseAndEachCornerGetsALoop)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(form_name(binary));
        earlier_file f(binary, 5);
        // Record numbers run from 1 in the order of this list: BY is 1, SH is 2, the faces are 3
        // to 5 and the corners 6 to 9. In the map, record n is at nodes[n - 1].
        f.schema({{"BY", 1}, {"SH", 1}, {"FA", 3}, {"VR", 4}});
        // The linear resolution is RA itself, and the size is RA / RN = 1e-5 / 1e-8 = 1000,
        // checked with a tolerance because the division rounds. The third name has 16 characters,
        // a length still accepted; 17 are refused in the damage cases.
        f.record(1, "BY",
                 {{"SE", earlier_file::counted({2})},
                  {"FI", earlier_file::keyed({{3, "F1"}, {4, "F2"}, {5, std::string(16, 'n')}})},
                  {"RA", earlier_file::reals({1e-5})},
                  {"RN", earlier_file::reals({1e-8})}});
        f.record(2, "SH");
        // Two corners in VR must give this face two loops, while the other two faces have one
        // corner each.
        f.record(3, "FA", {{"VR", earlier_file::counted({6, 7})}, {"SL", earlier_file::ints({2})}});
        f.record(4, "FA", {{"VR", earlier_file::counted({8})}, {"SL", earlier_file::ints({2})}, {"RV", earlier_file::ints({1})}});
        f.record(5, "FA", {{"VR", earlier_file::counted({9})}, {"SL", earlier_file::ints({2})}});
        for (int i = 6; i <= 9; ++i) f.record(i, "VR");
        f.trailer();
        const int before = permanent_nodes();
        // Shows that the hook really ran. Without it, checks that were never reached would count
        // as passed.
        bool inspected = false;
        read_and_inspect(f, [&](REC_map* map) {
            inspected = true;
            REC_node* body = map->nodes[0];
            auto* b = as<BODY_s>(body->current);
            EXPECT_EQ(b->res_linear, 1e-5);
            EXPECT_NEAR(b->res_size, 1000.0, 1e-9);
            // The chain starts with the last face listed: record 5, then 4, then 3. The assertions
            // along it are fatal because the following lines go through the pointers they check.
            FACE_s* f3 = as<FACE_s>(body->face_chain);
            ASSERT_EQ(f3, as<FACE_s>(map->nodes[4]->current));
            ASSERT_EQ(f3->next, as<FACE_s>(map->nodes[3]->current));
            ASSERT_EQ(f3->next->next, as<FACE_s>(map->nodes[2]->current));
            EXPECT_EQ(f3->next->next->next, nullptr);
            // Record 4 is the one face written with RV 1, which is read as a negative sense.
            EXPECT_EQ(f3->next->sense, '-');
            EXPECT_EQ(std::string(map->nodes[4]->name), std::string(16, 'n'));
            EXPECT_EQ(b->shell, as<SHELL_s>(map->nodes[1]->current));
            EXPECT_EQ(b->shell->body, b);
            FACE_s* f1 = as<FACE_s>(map->nodes[2]->current);
            ASSERT_NE(f1->loop, nullptr);
            // Unlike the faces, the loops keep the order of the list: corner 6 comes first and
            // corner 7 follows. Each loop hangs on its corner's record and points back to the
            // face.
            EXPECT_EQ(f1->loop, as<LOOP_s>(map->nodes[5]->loop));
            ASSERT_EQ(f1->loop->next, as<LOOP_s>(map->nodes[6]->loop));
            EXPECT_EQ(f1->loop->next->next, nullptr);
            EXPECT_EQ(f1->loop->face, f1);
        });
        EXPECT_TRUE(inspected);
        EXPECT_EQ(permanent_nodes(), before) << "the nodes of a read that did not end in a part are freed";
    }
}

TEST_F(EarlierReader, RecordsOfEveryKindReadAsTheirPropertiesSay)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(form_name(binary));
        earlier_file f(binary, 7);
        f.schema({{"AS", 1}, {"IN", 2}, {"TK", 2}, {"TF", 1}, {"BY", 1}, {"TR", 1}, {"SF", 1}, {"FF", 1}, {"CS", 1},
                  {"AT", 1}, {"GP", 1}, {"DM", 1}, {"SH", 1}, {"FA", 1}, {"VR", 1}});
        // 1 AS, 2-3 IN, 4-5 TK, 6 TF, 7 BY, 8 TR, 9 SF, 10 FF, 11 CS, 12 AT, 13 GP, 14 DM, 15 SH, 16 FA, 17 VR
        f.record(1, "AS", {{"IN", earlier_file::keyed({{2, "I1"}, {3, "I2"}})}, {"AL", earlier_file::counted({12})}});
        f.record(2, "IN", {{"OB", earlier_file::ints({4})}, {"TF", earlier_file::ints({6})}});
        f.record(3, "IN", {{"OB", earlier_file::ints({5})}, {"TF", earlier_file::ints({6})}});
        // This token has a part, a key and a BA that names itself, while the next has only SP. The
        // checks below expect the flag to be false here and true there.
        f.record(4, "TK", {{"SP", earlier_file::ints({7})}, {"KY", earlier_file::ints({11})}, {"BA", earlier_file::ints({4})}});
        f.record(5, "TK", {{"SP", earlier_file::ints({1})}});
        f.record(6, "TF", {{"TV", earlier_file::reals({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1})}});
        f.record(7, "BY", {{"SE", earlier_file::counted({15})}, {"FI", earlier_file::keyed({{16, "face"}})}});
        // TS holds two record numbers, and 0 means no surface. The first side must therefore be
        // null and the second must be record 9.
        f.record(8, "TR", {{"TS", earlier_file::ints({0, 9})}, {"EQ", earlier_file::reals({1, 2}, true)}, {"TY", earlier_file::ints({3})}});
        f.record(9, "SF", {{"SD", earlier_file::counted({9})}, {"TY", earlier_file::ints({4})}});
        f.record(10, "FF", {{"FT", earlier_file::ints({12003})}, {"BK", earlier_file::ints({7})}, {"MB", earlier_file::counted({8, 9})}});
        f.record(11, "CS", {{"CS", [](earlier_file& w) { w.complex(3, "k*Sy*E"); }}});
        // The owner 0 is not refused: the read reports it and makes record 1 the owner. In IC the
        // 0 is an empty entry that still keeps its place, so records[0] is record 11 and
        // records[1] is null.
        f.record(12, "AT", {{"OW", earlier_file::ints({0})}, {"IR", earlier_file::reals({0.5}, true)}, {"II", earlier_file::counted({3, 4})}, {"IC", earlier_file::counted({11, 0})}});
        f.record(13, "GP", {{"CO", earlier_file::reals({1, 2, 3}, true)}});
        f.record(14, "DM");
        f.record(15, "SH");
        f.record(16, "FA", {{"VR", earlier_file::counted({17})}, {"SL", earlier_file::ints({15})}});
        f.record(17, "VR");
        f.trailer();
        read_and_inspect(f, [&](REC_map* map) {
            // Records are numbered from 1 and the map's array from 0, so this lets the checks use
            // the numbers listed above.
            auto node_of = [&](int i) { return map->nodes[i - 1]; };
            auto* a = as<ASSEMBLY_s>(node_of(1)->current);
            // The AS record was given neither RA nor RN, so these are the values the writer fills
            // in by default, with the size again coming from their quotient.
            EXPECT_EQ(a->res_linear, 1e-5);
            EXPECT_NEAR(a->res_size, 1000.0, 1e-9);
            // Instances keep the order of the assembly's list and are linked both ways, unlike the
            // faces of a body, which are chained in reverse.
            ASSERT_EQ(a->sub_instance, as<INSTANCE_s>(node_of(2)->current));
            EXPECT_EQ(a->sub_instance->next_in_part, as<INSTANCE_s>(node_of(3)->current));
            EXPECT_EQ(a->sub_instance->next_in_part->prev_in_part, a->sub_instance);
            EXPECT_EQ(a->sub_instance->assembly, a);
            // Some links lead to another record of the map, as here, and others to the model node
            // made for a record, as the part below does through current. A check must compare with
            // the right one of the two.
            EXPECT_EQ(node_of(2)->token, node_of(4));
            EXPECT_EQ(std::string(node_of(2)->name), "I1");
            EXPECT_EQ(node_of(4)->part, node_of(7)->current);
            EXPECT_FALSE(node_of(4)->flag);
            EXPECT_TRUE(node_of(5)->flag);
            EXPECT_EQ(node_of(4)->key, node_of(11));
            EXPECT_EQ(std::string(node_of(11)->text), "k y");
            EXPECT_EQ(node_of(8)->surface, nullptr);
            EXPECT_EQ(node_of(8)->second_surface, node_of(9));
            EXPECT_EQ(node_of(8)->real_count, 2);
            EXPECT_EQ(node_of(9)->record_count, 1);
            EXPECT_EQ(node_of(10)->number, 5) << "feature type of FT 12003";
            EXPECT_EQ(node_of(10)->body, node_of(7)->current);
            EXPECT_EQ(node_of(12)->owner, node_of(1));
            EXPECT_EQ(node_of(12)->int_count, 2);
            EXPECT_EQ(node_of(12)->records[0], node_of(11));
            EXPECT_EQ(node_of(12)->records[1], nullptr);
            EXPECT_EQ(node_of(13)->reals[2], 3.0);
            EXPECT_EQ(node_of(6)->real_count, 13);
        });
        EXPECT_TRUE(reported("Owner of attr is $d <= 0: 5.4 transmit file badly converted")) << reports_text();
    }
}

// A body file of three faces with one record changed; each is refused as
// corrupt contents and leaves the store as it was.
TEST_F(EarlierReader, DamagedRecordsAreCorruptAndLeaveNothingBehind)
{
    using writer = earlier_file::value_writer;
    struct damage_case {
        const char* name;
        std::function<void(earlier_file&)> write;
        std::string message;
    };
    // Writes the standard body of three faces with the properties in given put in place of the
    // usual ones, so each of these cases differs from a readable file in that property alone.
    const auto body = [](std::map<std::string, writer> given) {
        return [given](earlier_file& f) { earlier_test::write_body(f, 3, given); };
    };
    // Writes the frame of a body whose faces the caller supplies. The face function gets i from 0
    // to 2 and must write record 3 + i, whose own corner is record 6 + i.
    const auto three_faces = [](std::function<void(earlier_file&, int)> face) {
        return [face](earlier_file& f) {
            f.schema({{"BY", 1}, {"SH", 1}, {"FA", 3}, {"VR", 3}});
            f.record(1, "BY", {{"SE", earlier_file::counted({2})}, {"FI", earlier_file::keyed({{3, "a"}, {4, "b"}, {5, "c"}})}});
            f.record(2, "SH");
            for (int i = 0; i < 3; ++i) face(f, i);
            for (int i = 6; i <= 8; ++i) f.record(i, "VR");
            f.trailer();
        };
    };
    // The undamaged face, for the cases where the damage lies in the corner records that follow.
    const auto plain_face = [](earlier_file& f, int i) {
        f.record(3 + i, "FA", {{"VR", earlier_file::counted({6 + i})}, {"SL", earlier_file::ints({2})}});
    };
    // In the second case RA / RN would be 1e300 / 1e-300 = 1e600, far above the largest double of
    // about 1.8e308, so both values read well and only their quotient is refused.
    const damage_case cases[] = {
        {"RN 0", body({{"RN", earlier_file::reals({0.0})}}), "RN of part is 0"},
        {"RA / RN beyond the doubles", body({{"RA", earlier_file::reals({1e300})}, {"RN", earlier_file::reals({1e-300})}}),
         "RA / RN of part not finite"},
        {"a name of 17 characters", body({{"FI", earlier_file::keyed({{3, std::string(17, 'n')}, {4, "b"}, {5, "c"}})}}),
         "Name too long"},
        {"a face listed twice", body({{"FI", earlier_file::keyed({{3, "a"}, {4, "b"}, {3, "c"}})}}), "Node $d listed twice"},
        {"a corner anchored by two faces",
         three_faces([](earlier_file& f, int i) {
             // For i = 2 the third face names corner 6, which the first face already holds. The
             // other two faces keep corners 6 and 7.
             f.record(3 + i, "FA", {{"VR", earlier_file::counted({i == 2 ? 6 : 6 + i})}, {"SL", earlier_file::ints({2})}});
         }),
         "Node $d listed twice"},
        {"a record read twice",
         [&](earlier_file& f) {
             f.schema({{"BY", 1}, {"SH", 1}, {"FA", 3}, {"VR", 3}});
             f.record(1, "BY", {{"SE", earlier_file::counted({2})}, {"FI", earlier_file::keyed({{3, "a"}, {4, "b"}, {5, "c"}})}});
             f.record(2, "SH");
             for (int i = 0; i < 3; ++i) plain_face(f, i);
             f.record(6, "VR");
             f.record(7, "VR");
             f.record(7, "VR");
             f.trailer();
         },
         "Node $d read twice"},
        {"a record never read",
         [&](earlier_file& f) {
             f.schema({{"BY", 1}, {"SH", 1}, {"FA", 3}, {"VR", 3}});
             f.record(1, "BY", {{"SE", earlier_file::counted({2})}, {"FI", earlier_file::keyed({{3, "a"}, {4, "b"}, {5, "c"}})}});
             f.record(2, "SH");
             for (int i = 0; i < 3; ++i) plain_face(f, i);
             // The schema announces three corners but only two are written. The reader takes the
             // next integer, the root index, for a record number, and as that record has been read
             // already the complaint is of a second reading.
             f.record(6, "VR");
             f.record(7, "VR");
             f.trailer();  // the root index stands where record 8 belongs
         },
         "Node $d read twice"},
        {"an edge use with RV 2",
         [](earlier_file& f) {
             f.schema({{"BY", 1}, {"SH", 1}, {"FA", 1}, {"VR", 1}, {"ED", 1}});
             f.record(1, "BY", {{"SE", earlier_file::counted({2})}, {"FI", earlier_file::keyed({{3, "a"}})}});
             f.record(2, "SH");
             f.record(3, "FA", {{"VR", earlier_file::counted({4})}, {"SL", earlier_file::ints({2})}});
             f.record(4, "VR", {{"BE", earlier_file::ints({5})}});
             f.record(5, "ED", {{"RV", earlier_file::ints({2})}});
             f.trailer();
         },
         "RV of halfedge corrupt"},
        {"a face without anchors",
         three_faces([](earlier_file& f, int i) {
             // For i = 1 the list has a count of zero, which is well formed as a list. What is
             // refused is a face left with no corner to build a loop from.
             f.record(3 + i, "FA", {{"VR", earlier_file::counted(i == 1 ? std::vector<int>{} : std::vector<int>{6 + i})}, {"SL", earlier_file::ints({2})}});
         }),
         "Too few anchors in face"},
        {"a pointer to a record of another type",
         three_faces([](earlier_file& f, int i) {
             // For i = 2 the SL names record 1, the body, instead of the shell in record 2. The
             // index is in range, so only the check of the type can catch it.
             f.record(3 + i, "FA", {{"VR", earlier_file::counted({6 + i})}, {"SL", earlier_file::ints({i == 2 ? 1 : 2})}});
         }),
         "Node $d of type $d, expected $d"},
        {"an index past the last record", body({{"SE", earlier_file::counted({99})}}), "Node $d not in range [1, $d]"},
        // A corner always names a corner record: 0 is no index there.
        {"a corner whose BV is 0",
         [](earlier_file& f) {
             f.schema({{"BY", 1}, {"SH", 1}, {"FA", 1}, {"VR", 1}});
             f.record(1, "BY", {{"SE", earlier_file::counted({2})}, {"FI", earlier_file::keyed({{3, "a"}})}});
             f.record(2, "SH");
             f.record(3, "FA", {{"VR", earlier_file::counted({4})}, {"SL", earlier_file::ints({2})}});
             // Elsewhere a 0 may stand for no record, as in the TS and IC lists of the test
             // before, so this shows that the rule depends on the property.
             f.record(4, "VR", {{"BV", earlier_file::ints({0})}});
             f.trailer();
         },
         "Node $d not in range [1, $d]"},
        {"a corner whose BV names a face",
         [](earlier_file& f) {
             f.schema({{"BY", 1}, {"SH", 1}, {"FA", 1}, {"VR", 1}});
             f.record(1, "BY", {{"SE", earlier_file::counted({2})}, {"FI", earlier_file::keyed({{3, "a"}})}});
             f.record(2, "SH");
             f.record(3, "FA", {{"VR", earlier_file::counted({4})}, {"SL", earlier_file::ints({2})}});
             f.record(4, "VR", {{"BV", earlier_file::ints({3})}});
             f.trailer();
         },
         "Node $d of type $d, expected $d"},
        {"a list count beyond the file", body({{"FI", earlier_file::ints({2000000000})}}), "Count $d larger than the file holds"},
    };
    for (bool binary : {false, true})
        for (const damage_case& c : cases) {
            SCOPED_TRACE(std::string(form_name(binary)) + ": " + c.name);
            reports().clear();
            earlier_file f(binary, 6);
            c.write(f);
            f.save("damaged.dat");
            // Both measures are taken right before the read, after the test has written its file,
            // so any difference afterwards is due to the read.
            const int before = permanent_nodes();
            const long long memory = memory_in_use();
            const outcome o = read_part("damaged.dat", binary);
            EXPECT_EQ(o.result, 0) << reports_text();
            EXPECT_TRUE(reported(c.message)) << reports_text();
            EXPECT_EQ(permanent_nodes(), before);
            // The node count alone would miss strings, lists or map storage left by a failed read,
            // so the bytes are compared as well.
            EXPECT_EQ(memory_in_use(), memory);
            EXPECT_FALSE(REC__file_open());
        }
}

TEST_F(EarlierReader, FeatureTypesOutsideTheTableFail)
{
    // The record test reads 12003 as feature type 5, while these two numbers have no entry in the
    // table. The rest of the file is a plain one-face body, so the feature type is what gets it
    // refused.
    for (int ft : {12008, 12000}) {
        earlier_file f(false);
        f.schema({{"BY", 1}, {"SH", 1}, {"FA", 1}, {"VR", 1}, {"FF", 1}});
        f.record(1, "BY", {{"SE", earlier_file::counted({2})}, {"FI", earlier_file::keyed({{3, "a"}})}});
        f.record(2, "SH");
        f.record(3, "FA", {{"VR", earlier_file::counted({4})}, {"SL", earlier_file::ints({2})}});
        f.record(4, "VR");
        f.record(5, "FF", {{"FT", earlier_file::ints({ft})}, {"BK", earlier_file::ints({1})}});
        f.trailer();
        f.save("feature.dat");
        reports().clear();
        EXPECT_EQ(read_part("feature.dat", false).result, 0);
        EXPECT_TRUE(reported("Invalid feature type")) << reports_text();
    }
}

// ---------------------------------------------------------------------------
// Through the receive driver

TEST_F(EarlierReader, AConversionThatRefusesTheModelKeepsTheDriversStatusAndNoNode)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(form_name(binary));
        earlier_file f(binary);
        earlier_test::write_body(f, 4);
        // The key's ending and the format passed to receive must agree with the form the file was
        // written in, so both are chosen by the same flag.
        const std::string key = binary ? "earlier.xmt_bin" : "earlier.xmt_txt";
        f.save(key);
        const int before = permanent_nodes();
        const int status = receive(key, binary ? DS_xmt_format_binary : DS_xmt_format_text);
        // The records themselves are well formed, so it is the conversion that refuses the model,
        // after nodes have been made. The checks below show that those are gone and the file is
        // closed.
        EXPECT_EQ(status, MOD_rcv_corrupt) << "the corners name no vertex";
        EXPECT_EQ(permanent_nodes(), before);
        EXPECT_FALSE(REC__file_open());
    }
}

TEST_F(EarlierReader, AFailureOfAnotherCodeInsideTheReaderEndsTheReceiveAsInternal)
{
    earlier_file f(false);
    earlier_test::write_body(f, 2);
    f.save("seam.xmt_txt");
    // The body is readable and the failure is raised only after the read, while the file's nodes
    // exist and the receive is under way, so the driver has the most to undo.
    REC__after_read_hook = [](REC_map*) {
        ERR_report("TEST", "TEST", "seam", ERR_exception, 163, "a failure the reader does not know");
    };
    const int before = permanent_nodes();
    EXPECT_EQ(receive("seam.xmt_txt", DS_xmt_format_text), MOD_rcv_internal);
    REC__after_read_hook = nullptr;
    EXPECT_EQ(permanent_nodes(), before);
    // A file left open or a receive still marked as running would upset the next receive, so both
    // are checked besides the node count and the store's own check.
    EXPECT_FALSE(REC__file_open());
    EXPECT_FALSE(DS__rcv_in_progress());
    EXPECT_TRUE(DS_check(2));
}

TEST_F(EarlierReader, TheBoardsFiltersAreRestoredOnEveryPath)
{
    LIST_s* kinds = LIS_create(LIS_integer_type, LIS_temporary);
    const int create = MOD_bb_create;
    LIS_insert_entries(kinds, &create, NULL_INT, 1, LIS_insert_mode);
    const int code = FACE_nt;
    MOD_bb_set_filters(&code, 1, &kinds);
    // Asks the board afresh on each call and counts the event codes it holds, so 1 means that the
    // one filter set above is in place.
    const auto filter_count = [] {
        LIST_s* codes = nullptr;
        LIST_s* lists = nullptr;
        MOD_bb_ask_filters(&codes, &lists);
        const int n = codes->list_length;
        return n;
    };
    // Fatal, because the later counts prove nothing unless the filter was really set before the
    // reads.
    ASSERT_EQ(filter_count(), 1);
    earlier_file f(false);
    earlier_test::write_body(f, 2);
    f.save("filters.dat");
    REC__after_read_hook = [](REC_map*) { ERR_not_available_yet("filters test"); };
    // The first path: a failure raised in the middle of the read leaves through the handler. The
    // outcome is not needed, only the state of the board afterwards.
    read_part("filters.dat", false);  // a failure passed on
    REC__after_read_hook = nullptr;
    EXPECT_EQ(filter_count(), 1);
    earlier_file g(false);
    // The second path: RN 0 makes the contents corrupt, so REC_part returns normally with 0 and no
    // failure passes on. The filter must be back here as well.
    earlier_test::write_body(g, 2, {{"RN", earlier_file::reals({0.0})}});
    g.save("filters.dat");
    EXPECT_EQ(read_part("filters.dat", false).result, 0);
    EXPECT_EQ(filter_count(), 1);
}

// The reader's options are the two flag bytes of the caller's problem
// record: none without a record or without flags.
TEST(EarlierReaderOptions, AreTheProblemRecordsTwoFlagBytes)
{
    struct row {
        const unsigned char* flags;
        bool mend, leave_out_blends;
    };
    // The first byte asks for mending and the second for leaving blends out. The two rows with a
    // single byte set would fail if the bytes were swapped.
    static const unsigned char none[2] = {0, 0}, mend[2] = {1, 0}, blends[2] = {0, 1}, both[2] = {1, 1};
    const row rows[] = {{nullptr, false, false}, {none, false, false}, {mend, true, false}, {blends, false, true}, {both, true, true}};
    // No record at all is separate from a record whose flags are null, which is the first row of
    // the table. Both must give options that are off.
    EXPECT_FALSE(REC__options_of(nullptr).mend);
    for (const row& r : rows) {
        MOD_problems problems{r.flags, nullptr, nullptr, nullptr};
        const REC_options options = REC__options_of(&problems);
        EXPECT_EQ(options.mend, r.mend);
        EXPECT_EQ(options.leave_out_blends, r.leave_out_blends);
    }
}

}  // namespace
