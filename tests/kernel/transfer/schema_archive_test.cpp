// Schema archive files: keys and archive names, the current schema's
// archive written and read back, archives that lie about their counts, and
// binary archives of an older 32-bit writer read into the schema their text
// form gives, and refused when damaged.
#include "writer_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace {

using transfer_test::failure_of;
using transfer_test::read_file;
using transfer_test::write_file;

// Starts from a started store and supplies the two ways these tests plant an archive. A text
// archive goes to disk as a plain file under whatever name the test gives, while a binary one
// takes its file name from the key and goes through the frustrum's own open, write and close.
// Either must lie in the folder G_SCHEMA names before a test asks for the key.
class SchemaArchive : public transfer_test::StartedStore {
protected:
    std::filesystem::path schema_file(const std::string& name) const { return directory / "schema" / name; }

    // A text archive "name" in the schema directory: the frustrum header,
    // then `body`.
    void write_archive(const std::string& name, const std::string& body) const
    {
        // The file bypasses the frustrum's writer, so the header lines have to be supplied here.
        // An archive's own text, from its first character T, begins after the END_OF_HEADER line.
        const std::string header =
            "**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz**************************\n"
            "**GRAVOLITH !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~0123456789**************************\n"
            "**PART1;\n**PART2;\n**PART3;\n"
            "**END_OF_HEADER*****************************************************************\n";
        // The name is used as it stands. Callers give the bare form such as sch_210_14, which a
        // restore looks for before the form ending in .sch_txt.
        write_file(schema_file(name), header + body);
    }

    // A binary archive of `key` in the schema directory, written through the
    // frustrum as a binary file of the schema kind.
    static void write_binary_archive(const char* key, const std::string& bytes)
    {
        // The file name follows from the key: SCH_900000_9008 gives SCH_9008 and so
        // sch_9008.sch_bin, while SCH_200001_10004 keeps its modeller number. G_SCHEMA must be
        // set, since a path cannot be built from a null pointer.
        char name[64];
        // A failed ASSERT returns from this helper alone, not from the test. Callers therefore
        // wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on without an archive.
        ASSERT_TRUE(DS_schema_archive_name(name, sizeof name, key));
        std::string file = name;
        // The cast matters because tolower is defined just for EOF and values that fit an unsigned
        // char, and a plain char may be negative.
        for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // An archive left by an earlier call for the same key is removed first, so a test that
        // plants one damaged image after another starts each from no file. Removing a file that is
        // absent is no error.
        std::filesystem::remove(std::filesystem::path(std::getenv("G_SCHEMA")) / (file + ".sch_bin"));
        // The frustrum takes its arguments by address, so even constants need a named variable.
        const int kind = FRU_guise_schema;
        const int format = FRU_format_binary;
        const int name_length = static_cast<int>(std::strlen(name));
        const int key_length = static_cast<int>(std::strlen(key));
        int stream = -1;
        int status = 0;
        FRU_open_write(&kind, &format, name, &name_length, key, &key_length, &stream, &status);
        ASSERT_EQ(status, FRU_status_ok);
        // The length comes from the string object and not from strlen, because the image is full
        // of zero bytes.
        const int length = static_cast<int>(bytes.size());
        FRU_write(&kind, &stream, &length, bytes.data(), &status);
        ASSERT_EQ(status, FRU_status_ok);
        const int action = FRU_close_keep;
        FFCLOS(&kind, &stream, &action, &status);
        ASSERT_EQ(status, FRU_status_ok);
    }
};

TEST_F(SchemaArchive, KeysAndArchiveNames)
{
    // A key of one number gets its modeller from the schema number: 9008 gives 900000 and 10004
    // gives 1001123. The archive name drops the modeller for 900000 and 1001123 but keeps it for
    // 299999. The refused keys are single numbers out of range (2999, 100000), a trailing letter,
    // a third number, no number, and 99999999999, which does not fit a 32-bit int.
    struct {
        const char* key;
        bool is_key;
        int modeller, schema;
        const char* archive;
    } cases[] = {
        {"SCH_1001123_10004", true, 1001123, 10004, "SCH_10004"},
        {"SCH_900000_9008", true, 900000, 9008, "SCH_9008"},
        {"SCH_299999_14", true, 299999, 14, "SCH_299999_14"},
        {"SCH_9008", true, 900000, 9008, "SCH_9008"},
        {"SCH_10004", true, 1001123, 10004, "SCH_10004"},
        {"SCH_2999", false, 0, 0, ""},
        {"SCH_100000", false, 0, 0, ""},
        {"SCH_1001123_10004x", false, 0, 0, ""},
        {"SCH_1_2_3", false, 0, 0, ""},
        {"SCH_", false, 0, 0, ""},
        {"SCH_99999999999_1", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        int modeller = 0, schema = 0;
        ASSERT_EQ(DS_parse_schema_key(c.key, &modeller, &schema), c.is_key) << c.key;
        // For a refused key the numbers and the name in the row are mere filler and are not
        // compared.
        if (!c.is_key) continue;
        EXPECT_EQ(modeller, c.modeller) << c.key;
        EXPECT_EQ(schema, c.schema) << c.key;
        char name[64];
        ASSERT_TRUE(DS_schema_archive_name(name, sizeof name, c.key));
        EXPECT_STREQ(name, c.archive) << c.key;
    }
    // Two keys name one schema when their schema numbers agree, even if the modellers differ, as
    // 1000000 and 1001123 do here.
    EXPECT_TRUE(DS_same_schema("SCH_1000000_10004", "SCH_1001123_10004"));
    EXPECT_FALSE(DS_same_schema("SCH_900000_9008", "SCH_1001123_10004"));
    EXPECT_STREQ(DS_schema_key_text(), "SCH=SCH_1001123_10004;USFLD_SIZE=0;");
}

// The current archive is looked for afresh at each session start: a second
// session whose schema folder is another gets the archive written there too.
TEST_F(SchemaArchive, EachSessionWritesTheArchiveIntoItsOwnSchemaFolder)
{
    DS__ensure_schema_archived();
    ASSERT_TRUE(std::filesystem::exists(schema_file("sch_10004.sch_txt")));
    const std::filesystem::path other = directory / "other_schema";
    std::filesystem::create_directory(other);
    // The variable is changed before the module starts again, because the start is what makes it
    // look for the archive afresh. A change after the start would not show that.
    setenv("G_SCHEMA", other.c_str(), 1);
    ASSERT_EQ(DS__sch_init(1), 1);
    DS__ensure_schema_archived();
    EXPECT_TRUE(std::filesystem::exists(other / "sch_10004.sch_txt"));
    // The environment belongs to the whole process, so the fixture's own folder is put back for
    // whatever reads G_SCHEMA next.
    setenv("G_SCHEMA", (directory / "schema").c_str(), 1);
}

TEST_F(SchemaArchive, CurrentArchiveReadsBackAsTheCurrentSchema)
{
    DS__ensure_schema_archived();
    const std::string text = read_file(schema_file("sch_10004.sch_txt"));
    ASSERT_FALSE(text.empty());
    // The counts line holds the slots, the types, the fields and then the characters of the
    // strings. The search stops after the third number and leaves the character count unchecked.
    EXPECT_NE(text.find("T \n1 \n: SCHEMA FILE created by modeller version 1001123/10004; \n184 137 1102 "),
              std::string::npos);
    // In a type's line the code comes first, and 26 is its number of fields. A field's line gives
    // its name, its letter, whether it is transmitted, its target type and its element count.
    EXPECT_NE(text.find("12 BODY; Body; 1 26 0 \nhighest_node_id; d; 1 0 0 \n"), std::string::npos);
    // Under a key of an old modeller the same schema is another archive, so
    // it is read back rather than taken for the current one.
    std::filesystem::copy_file(schema_file("sch_10004.sch_txt"), schema_file("sch_200000_10004"));
    // The modeller 200000 stays in the archive name, so this key leads to the copy
    // sch_200000_10004 and not to sch_10004.
    const DS_restored_schema* restored = DS__schema_of_key("SCH_200000_10004");
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->restored);
    ASSERT_EQ(restored->slot_count, DS_type_table_size);
    for (int t = 0; t < DS_type_table_size; ++t) {
        const DS_type_descriptor* current = DS_type_descriptor_of(t);
        const DS_type_descriptor* old_type = restored->slots[t];
        // Both sides must be null together. Once that holds, the single test of the current
        // descriptor below covers the restored one too.
        ASSERT_EQ(old_type == nullptr, current == nullptr) << t;
        if (current == nullptr) continue;
        EXPECT_STREQ(old_type->name, current->name);
        EXPECT_STREQ(old_type->description, current->description);
        EXPECT_EQ(old_type->transmittable, current->transmittable) << current->name;
        // This has to be an ASSERT, because the loop below indexes the restored fields by the
        // current count and would run past the end of a shorter list.
        ASSERT_EQ(old_type->n_fields, current->n_fields) << current->name;
        EXPECT_EQ(old_type->element_size, current->element_size) << current->name;
        for (int f = 0; f < current->n_fields; ++f) {
            const DS_field_descriptor& a = old_type->fields[f];
            const DS_field_descriptor& b = current->fields[f];
            const std::string where = std::string(current->name) + "." + b.name;
            EXPECT_STREQ(a.name, b.name) << where;
            EXPECT_EQ(a.type[0], b.type[0] == 'q' ? 'p' : b.type[0]) << where << ": q is read as p";
            EXPECT_EQ(a.transmitted, b.transmitted) << where;
            EXPECT_EQ(a.target, b.target) << where;
            EXPECT_EQ(a.n_elements, b.n_elements) << where;
            // The text form carries no offsets or sizes, so agreement here means that the reader
            // laid the fields out again just as the current schema does.
            EXPECT_EQ(a.offset, b.offset) << where;
            EXPECT_EQ(a.size, b.size) << where;
            // The link is compared by address: a restored field must lead to the current
            // descriptor itself, not to a copy with the same name.
            EXPECT_EQ(DS__restored_field_link(&a), &b) << where;
            // A default block exists for a current field that the archive lacks, and here none is
            // lacking.
            EXPECT_EQ(DS__field_default_block(t, f), nullptr) << where;
        }
    }
    // Asked again for a key of the same archive, the archive is not read.
    std::filesystem::remove(schema_file("sch_200000_10004"));
    // With the file gone a second read would end in an open error, so the same pointer shows that
    // the held schema was returned.
    EXPECT_EQ(DS__schema_of_key("SCH_200000_10004"), restored);
}

// An archive of one type, "FEATURE" (code 160), with fields `node_id` and
// the old name `attributes`.
std::string feature_archive(int modeller, int schema, const char* counts = "100 1 2 39")
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "T \n1 \n: SCHEMA FILE created by modeller version %d/%d; \n%s \n"
                  "%d FEATURE; Feature; 1 2 0 \nnode_id; d; 1 0 0 \nattributes; p; 1 1019 0 \n"
                  "**************** end of schema **************** \n",
                  modeller, schema, counts, FEATURE_nt);
    return text;
}

TEST_F(SchemaArchive, MissingFieldsGetDefaultBlocksAndOldAttributesLinks)
{
    // The file is named for modeller 210 while its comment says 220, a pair the reader accepts.
    // The next test shows that 211 under the same key is refused.
    write_archive("sch_210_14", feature_archive(220, 14));
    const DS_restored_schema* restored = DS__schema_of_key("SCH_210_14");
    ASSERT_NE(restored, nullptr) << "a comment version of 220 is taken as 210";
    const DS_type_descriptor* current = DS_type_descriptor_of(FEATURE_nt);
    const DS_type_descriptor* old_type = restored->slots[FEATURE_nt];
    ASSERT_NE(old_type, nullptr);
    // The archive's second field carries a name the current schema no longer has, and it must
    // still find its successor instead of counting as missing.
    EXPECT_STREQ(DS__restored_field_link(&old_type->fields[1])->name, "attributes_features");
    for (int f = 0; f < current->n_fields; ++f) {
        const std::string name = current->fields[f].name;
        // Blocks are asked for by the index of the current field, since a field missing from the
        // archive has no index there.
        const void* block = DS__field_default_block(FEATURE_nt, f);
        if (name == "node_id" || name == "attributes_features") {
            EXPECT_EQ(block, nullptr) << name;
        } else {
            ASSERT_NE(block, nullptr) << name;
            std::uint32_t bytes = 0;
            // A default block begins with a four-byte length, and the value follows it. The length
            // is copied out because the pointer is untyped and promises no alignment.
            std::memcpy(&bytes, block, 4);
            EXPECT_EQ(static_cast<int>(bytes), current->fields[f].size) << name;
        }
    }
}

TEST_F(SchemaArchive, ArchivesThatLieAreRefused)
{
    // Each row changes one thing from an archive that would restore. A slot count of 99 fails
    // where 100 passes, 101 types cannot fit 100 slots, and a count of 20 characters falls short
    // of the 39 the strings need. The unknown-letter row has honest counts, 8 + 8 + 8 + 2 = 26, so
    // that its letter z is what gets it refused.
    struct {
        const char* name;
        std::string body;
        // An archive that ends early is told apart from one that contradicts itself: the truncated
        // row expects the general corrupt code and the others the schema one.
        int code;
    } cases[] = {
        {"slot count 99", feature_archive(210, 14, "99 1 2 39"), DS_code_sch_corrupt},
        {"slot count 1001", feature_archive(210, 14, "1001 1 2 39"), DS_code_sch_corrupt},
        {"more types than slots", feature_archive(210, 14, "100 101 2 39"), DS_code_sch_corrupt},
        {"a huge field count", feature_archive(210, 14, "100 1 999999999 39"), DS_code_sch_corrupt},
        {"a count of ten digits", feature_archive(210, 14, "100 1 2 1234567890"), DS_code_sch_corrupt},
        {"fewer fields than the type has", feature_archive(210, 14, "100 1 1 39"), DS_code_sch_corrupt},
        {"fewer characters than the strings", feature_archive(210, 14, "100 1 2 20"), DS_code_sch_corrupt},
        {"another schema version", feature_archive(210, 15), DS_code_sch_corrupt},
        {"another modeller version", feature_archive(211, 14), DS_code_sch_corrupt},
        {"first character", "X \n1 \n", DS_code_sch_corrupt},
        {"format code", "T \n2 \n", DS_code_sch_corrupt},
        {"truncated", "T \n1 \n: SCHEMA FILE created by modeller version 210/14; \n100 1 2 39 \n50 FEA",
         DS_code_corrupt},
        {"unknown letter",
         "T \n1 \n: SCHEMA FILE created by modeller version 210/14; \n100 1 1 26 \n50 FEATURE; Feature; 1 1 0 \n"
         "node_id; z; 1 0 0 \n",
         DS_code_sch_corrupt},
    };
    // One key serves all the rows. A refused archive leaves no schema held for it, so the next
    // row's file is really read.
    for (const auto& c : cases) {
        write_archive("sch_210_14", c.body);
        EXPECT_EQ(failure_of([&] { DS__schema_of_key("SCH_210_14"); }).code, c.code) << c.name;
    }
    std::filesystem::remove(schema_file("sch_210_14"));
    EXPECT_EQ(failure_of([&] { DS__schema_of_key("SCH_210_14"); }).code, DS_code_sch_open) << "no archive";
}

TEST_F(SchemaArchive, HeaderOnlyRead)
{
    write_archive("sch_210_14", feature_archive(210, 14));
    // The second argument is the length of the key without its terminator, 10 here, and false asks
    // for the text archive. The header comes back without the semicolon that ends it in the file.
    const char* header = DS_read_schema_header("SCH_210_14", 10, false);
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header, ": SCHEMA FILE created by modeller version 210/14");
    // This call tells of a failure by a null result and a state, 17 for an absent archive and 19
    // for a bad first character, where a restore raises a failure.
    EXPECT_EQ(DS_read_schema_header("SCH_211_14", 10, false), nullptr);
    EXPECT_EQ(DS_state(), 17);
    write_archive("sch_210_14", "X \n");
    EXPECT_EQ(DS_read_schema_header("SCH_210_14", 10, false), nullptr);
    EXPECT_EQ(DS_state(), 19);
}

// The files a restore tried are told as the frustrum opened them, each with
// the frustrum's answer: the archive's name and its written form, for the
// text archive and then the binary one, a name found in another case as it
// is spelt in the folder. Whatever stood in the way, the failure is the open
// error with that answer and the archive's file name.
TEST_F(SchemaArchive, TheFilesARestoreTriedAreToldAsOpened)
{
    const std::string folder = (directory / "schema").string();
    // The paths and answers are copied into values, so that a whole list can be compared at once
    // and printed when it differs.
    const auto tried = [] {
        const DS_archive_file_tried* files = nullptr;
        const int count = DS_archive_files_tried(&files);
        std::vector<std::pair<std::string, int>> paths;
        for (int k = 0; k < count; ++k) paths.emplace_back(files[k].path, files[k].status);
        return paths;
    };
    using tried_files = std::vector<std::pair<std::string, int>>;
    // Reports are matched by their format with the placeholders still in it, so the number and
    // file name put into them do not matter here.
    const auto open_error_reported = [] {
        for (const auto& r : transfer_test::reports())
            if (r.format == "Open error $d for schema archive file, $byte_seq") return true;
        return false;
    };
    // No file of this name may exist in any form for the first part. The key's modeller is left
    // out of the archive name, which gives sch_99999.
    std::filesystem::remove(schema_file("sch_99999"));
    transfer_test::failure failed = failure_of([&] { DS__schema_of_key("SCH_1001123_99999"); });
    EXPECT_EQ(failed.code, DS_code_sch_open) << "no archive";
    EXPECT_TRUE(open_error_reported());
    // Two names are tried for the text archive and two for the binary one, and each gets the
    // answer 2. The bare name appears twice because each kind begins with it.
    EXPECT_EQ(tried(), (tried_files{{folder + "/sch_99999", 2}, {folder + "/sch_99999.sch_txt", 2},
                                    {folder + "/sch_99999", 2}, {folder + "/sch_99999.sch_bin", 2}}));
    // The upper-case file is found by the bare name, so neither kind goes on to its written form.
    // That leaves two entries, both with the answer 4 for a file that was found but is empty.
    write_file(schema_file("SCH_99999"), "");
    failed = failure_of([&] { DS__schema_of_key("SCH_1001123_99999"); });
    EXPECT_EQ(failed.code, DS_code_sch_open) << "empty";
    EXPECT_TRUE(open_error_reported()) << "empty";
    EXPECT_EQ(tried(), (tried_files{{folder + "/SCH_99999", 4}, {folder + "/SCH_99999", 4}}));
    std::filesystem::remove(schema_file("SCH_99999"));
}

TEST_F(SchemaArchive, Enquiries)
{
    // Type 0 has no descriptor and gets -32764, the answer that an unknown field name also gets
    // below.
    EXPECT_EQ(DS_fixed_size_of_type(0), -32764);
    EXPECT_EQ(DS_element_size_of_type(KNOT_SET_nt), 8);
    // Count and size are inverses: five elements of 8 bytes add 40 to the fixed size, and taking
    // the fixed size off and dividing by 8 gives 5 again. A type without a variable part, such as
    // POINT, has no elements whatever size is given.
    EXPECT_EQ(DS_element_count_from_size(KNOT_SET_nt, DS_fixed_size_of_type(KNOT_SET_nt) + 8 * 5), 5);
    EXPECT_EQ(DS_element_count_from_size(POINT_nt, 400), 0);
    EXPECT_EQ(DS_size_of_node(KNOT_SET_nt, 5), DS_fixed_size_of_type(KNOT_SET_nt) + 40);
    EXPECT_EQ(DS_field_letter_of_name(POINT_nt, "pvec"), 'v');
    EXPECT_EQ(DS_field_count_of_name(ATTRIB_DEF_nt, "legal_owners"), 13);
    EXPECT_EQ(DS_field_count_of_name(POINT_nt, "nothing"), -32764);
    EXPECT_TRUE(DS_type_has_pointers(FACE_nt));
    EXPECT_FALSE(DS_type_has_pointers(KNOT_SET_nt));
    char text[96];
    DS_print_node_type(text, FACE_nt);
    EXPECT_STREQ(text, "Face");
    // A code with no type is still printed, with its number, and zero and negative codes get
    // different words.
    DS_print_node_type(text, 0);
    EXPECT_STREQ(text, "unknown node-type (0)");
    DS_print_node_type(text, -2);
    EXPECT_STREQ(text, "negative node-type (-2)");
}

// ---------------------------------------------------------------------------
// Binary archives

void archive_set_word(std::string& bytes, std::size_t at, std::uint32_t word)
{
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(word >> (8 * k) & 0xff);
}

// Grows the string by four bytes and then fills them, so the one function above decides the byte
// order.
void archive_put_word(std::string& bytes, std::uint32_t word)
{
    bytes.append(4, '\0');
    archive_set_word(bytes, bytes.size() - 4, word);
}

std::uint32_t archive_word(const std::string& bytes, std::size_t at)
{
    std::uint32_t word = 0;
    // Without the step through unsigned char, a byte of 0x80 or more could be sign-extended and
    // set the bits above it.
    for (int k = 0; k < 4; ++k) word |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    return word;
}

// A binary archive as the 32-bit writer kept it: the header comment, the
// slot table of addresses in its memory, and the descriptor block it held
// at `base`.
struct archive_image {
    std::string comment;
    // When false the file starts straight at the block size, with neither the letter B nor a
    // length nor a comment.
    bool with_header = true;
    // The addresses in the slots and descriptors count from here, so an offset in the block is the
    // address less this base. Being far from zero, it shows up a reader that takes an address for
    // an offset.
    std::uint32_t base = 0x00a4c000;
    // One address for each type code, with 0 for a code that has no type.
    std::vector<std::uint32_t> slots;
    std::string block;
    std::map<int, std::size_t> descriptor_at;  // block offset of each type's descriptor

    // One byte for the letter B, four for the length, then the comment. The current comment has 55
    // characters, which makes 60 bytes.
    std::size_t header_bytes() const { return with_header ? 5 + comment.size() : 0; }
    // File offsets of the block size, the slot count and the block.
    std::size_t block_size_at() const { return header_bytes(); }
    // The block size and the base address come first, four bytes each. With a 60-byte header the
    // count is at 68, the slots begin at 72, and with 184 of them the block begins at 808.
    std::size_t slot_count_at() const { return header_bytes() + 8; }
    std::size_t block_at() const { return header_bytes() + 12 + 4 * slots.size(); }

    std::string file() const
    {
        // The parts follow one another without padding, so the words after the header need not be
        // aligned. The offset methods above repeat this order and must change with it.
        std::string out;
        if (with_header) {
            out += 'B';
            archive_put_word(out, static_cast<std::uint32_t>(comment.size()));
            out += comment;
        }
        archive_put_word(out, static_cast<std::uint32_t>(block.size()));
        archive_put_word(out, base);
        archive_put_word(out, static_cast<std::uint32_t>(slots.size()));
        for (std::uint32_t slot : slots) archive_put_word(out, slot);
        return out + block;
    }

    // The writer's address of a field's descriptor.
    std::size_t field_at(int type, int field) const { return descriptor_at.at(type) + 24 + 36 * static_cast<std::size_t>(field); }
};

// The binary archive of the current schema, less the field `dropped`
// ("TYPE.field"): the descriptors in code order, 24 bytes a type and 36 a
// field with the offsets and sizes of 4-byte pointers, then one copy of each
// string they name.
archive_image current_schema_image(const std::string& comment, const std::string& dropped = "")
{
    archive_image image;
    image.comment = comment;
    image.slots.assign(DS_type_table_size, 0);
    // These are copies, so the layout for 4-byte pointers done below does not touch the
    // descriptors of the running schema.
    std::vector<std::vector<DS_field_descriptor>> kept(DS_type_table_size);
    std::size_t descriptors = 0;
    for (int t = 0; t < DS_type_table_size; ++t) {
        const DS_type_descriptor* d = DS_type_descriptor_of(t);
        if (d == nullptr) continue;
        for (int f = 0; f < d->n_fields; ++f)
            if (std::string(d->name) + "." + d->fields[f].name != dropped) kept[t].push_back(d->fields[f]);
        // A VERTEX with its 8 fields takes 24 + 288 = 312 bytes, and 276 when one is dropped.
        descriptors += 24 + 36 * kept[t].size();
    }
    image.block.assign(descriptors, '\0');
    std::string strings;
    std::map<std::string, std::uint32_t> string_address;
    // Gives a text its address in the writer's memory and adds it to the strings the first time it
    // is met. The size of the strings before the append is the new text's offset, so the address
    // has to be taken first. Later uses, such as a field name shared by many types, get the same
    // address.
    const auto address_of = [&](const char* text) {
        auto [it, added] = string_address.emplace(text, 0);
        if (added) {
            it->second = image.base + static_cast<std::uint32_t>(descriptors + strings.size());
            strings.append(text).push_back('\0');
        }
        return it->second;
    };
    std::size_t at = 0;
    for (int t = 0; t < DS_type_table_size; ++t) {
        const DS_type_descriptor* d = DS_type_descriptor_of(t);
        if (d == nullptr) continue;
        std::vector<DS_field_descriptor>& fields = kept[t];
        // Writes the offset and size into the copied fields as well as returning the totals for
        // the type, so it must run before the fields are written out below.
        const DS_type_layout layout = DS_lay_out_fields(std::span<DS_field_descriptor>(fields), 4);
        image.slots[t] = image.base + static_cast<std::uint32_t>(at);
        image.descriptor_at[t] = at;
        // The two string addresses come first, then a flag byte at 8, the field count at 12, the
        // fixed size at 16 and the element size at 20. The three bytes after the flag stay zero
        // from the block's creation.
        archive_set_word(image.block, at, address_of(d->name));
        archive_set_word(image.block, at + 4, address_of(d->description));
        image.block[at + 8] = d->transmittable ? 1 : 0;
        archive_set_word(image.block, at + 12, static_cast<std::uint32_t>(fields.size()));
        archive_set_word(image.block, at + 16, static_cast<std::uint32_t>(layout.fixed_size));
        archive_set_word(image.block, at + 20, static_cast<std::uint32_t>(layout.element_size));
        at += 24;
        for (const DS_field_descriptor& field : fields) {
            // A field has its name and letter addresses first, the transmitted flag at 8 and the
            // pointer flag at 16. The target, element count, offset and size follow at 20, 24, 28
            // and 32. Bytes 12 to 15 are left zero.
            archive_set_word(image.block, at, address_of(field.name));
            archive_set_word(image.block, at + 4, address_of(field.type));
            image.block[at + 8] = field.transmitted ? 1 : 0;
            image.block[at + 16] = field.is_pointer ? 1 : 0;
            archive_set_word(image.block, at + 20, static_cast<std::uint32_t>(field.target));
            archive_set_word(image.block, at + 24, static_cast<std::uint32_t>(field.n_elements));
            archive_set_word(image.block, at + 28, static_cast<std::uint32_t>(field.offset));
            archive_set_word(image.block, at + 32, static_cast<std::uint32_t>(field.size));
            at += 36;
        }
    }
    // The strings must start exactly where the descriptors end, because their addresses were
    // worked out on that footing.
    image.block += strings;
    // The reader refuses a block of 19999 bytes, so a small one is padded. The padding goes behind
    // the strings and moves no address. With 137 types and 1102 fields the descriptors alone take
    // 3288 + 39672 = 42960 bytes, and nothing is added.
    if (image.block.size() < 20000) image.block.resize(20000, '\0');
    return image;
}

// Every member of a restored schema, one line a type and a field, with each
// field's link and default block: what two restores of one schema share.
std::vector<std::string> archive_members(const DS_restored_schema* schema)
{
    std::vector<std::string> lines;
    lines.push_back("slots " + std::to_string(schema->slot_count));
    char text[512];
    for (int t = 0; t < schema->slot_count; ++t) {
        const DS_type_descriptor* d = schema->slots[t];
        if (d == nullptr) continue;
        std::snprintf(text, sizeof text, "%d %s; %s; %d %d %d %d", t, d->name, d->description, d->transmittable,
                      d->n_fields, d->fixed_size, d->element_size);
        lines.emplace_back(text);
        for (int f = 0; f < d->n_fields; ++f) {
            const DS_field_descriptor& field = d->fields[f];
            // A field that the current schema no longer knows may have no link, and a null must
            // not reach the %s below.
            const DS_field_descriptor* link = DS__restored_field_link(&field);
            std::snprintf(text, sizeof text, "  %s; %s; %d %d %d %d %d %d -> %s", field.name, field.type,
                          field.transmitted, field.is_pointer, field.target, field.n_elements, field.offset,
                          field.size, link != nullptr ? link->name : "(none)");
            lines.emplace_back(text);
        }
        const DS_type_descriptor* current = DS_type_descriptor_of(t);
        // Runs over the current type's fields and not the restored one's, because a default block
        // belongs to a field the archive lacks. A code unknown to the current schema has none.
        for (int f = 0; current != nullptr && f < current->n_fields; ++f) {
            const void* block = DS__field_default_block(t, f);
            if (block == nullptr) continue;
            std::uint32_t bytes = 0;
            std::memcpy(&bytes, block, 4);
            // Built with an explicit length so that zero bytes in the value count. Its hash stands
            // in for the raw bytes to keep the line printable, and is compared within this one
            // process.
            std::string value(static_cast<const char*>(block) + 4, bytes);
            lines.push_back(std::string("  default of ") + current->fields[f].name + ": " + std::to_string(bytes) +
                            " bytes, " + std::to_string(std::hash<std::string>{}(value)));
        }
    }
    return lines;
}

// Gives the index that the default blocks are asked by, or -1 when the type has no such field. The
// type itself must exist in the current schema.
int archive_field_index(int type, const char* name)
{
    const DS_type_descriptor* d = DS_type_descriptor_of(type);
    for (int f = 0; f < d->n_fields; ++f)
        if (std::strcmp(d->fields[f].name, name) == 0) return f;
    return -1;
}

// Looks for the report by its unexpanded format, so a $d or %d has to be spelt as in the module's
// own text.
bool archive_reported(const std::string& format)
{
    for (const auto& r : transfer_test::reports())
        if (r.format == format) return true;
    return false;
}

const char* const current_comment = ": SCHEMA FILE created by modeller version 1001123/10004";

// The current text archive less VERTEX's field "tolerance", and the binary
// image of the same schema, restore to equal schemas: every type, field,
// target, count, layout, link and default block.
TEST_F(SchemaArchive, BinaryArchiveRestoresTheSchemaItsTextArchiveGives)
{
    DS__ensure_schema_archived();
    std::string text = read_file(schema_file("sch_10004.sch_txt"));
    const std::string counts = "184 137 1102 ";
    const std::string vertex = "18 VERTEX; Vertex; 1 8 0 \n";
    const std::string tolerance = "tolerance; f; 1 0 0 \n";
    ASSERT_NE(text.find(counts), std::string::npos);
    ASSERT_NE(text.find(vertex), std::string::npos);
    // The search starts at VERTEX's line, since a type before it may have a field with the same
    // line.
    const std::size_t at_tolerance = text.find(tolerance, text.find(vertex));
    ASSERT_NE(at_tolerance, std::string::npos);
    text.erase(at_tolerance, tolerance.size());
    // The type's own field count has to follow the erased line, from 8 to 7, or the reader would
    // take the next type's line for a field.
    text.replace(text.find(vertex), vertex.size(), "18 VERTEX; Vertex; 1 7 0 \n");
    const std::size_t at_counts = text.find(counts);
    // The character count is read from the text and not written down here, so this test does not
    // depend on its value. It ends at the space behind it.
    const std::size_t chars_end = text.find(' ', at_counts + counts.size());
    const int chars = std::stoi(text.substr(at_counts + counts.size(), chars_end - at_counts - counts.size()));
    // One field fewer leaves 1101. The characters drop by 12: nine for tolerance, one for its
    // letter f, and a terminator for each.
    text.replace(at_counts, chars_end - at_counts, "184 137 1101 " + std::to_string(chars - 12));
    write_file(schema_file("sch_200000_10004"), text);
    // With the full archive gone, neither restore below can draw on a schema that still has the
    // field.
    std::filesystem::remove(schema_file("sch_10004.sch_txt"));

    const DS_restored_schema* from_text = DS__schema_of_key("SCH_200000_10004");
    ASSERT_NE(from_text, nullptr);
    // Taken down before the binary archive is restored, because a restored schema is held just
    // until the next one takes its place.
    const std::vector<std::string> text_members = archive_members(from_text);
    ASSERT_NO_FATAL_FAILURE(
        write_binary_archive("SCH_200001_10004", current_schema_image(current_comment, "VERTEX.tolerance").file()));
    const DS_restored_schema* from_binary = DS__schema_of_key("SCH_200001_10004");
    ASSERT_NE(from_binary, nullptr);
    ASSERT_TRUE(from_binary->restored);
    EXPECT_STREQ(from_binary->key, "SCH_200001_10004");
    const std::vector<std::string> binary_members = archive_members(from_binary);
    // Checked first, and as an ASSERT, since the loop below indexes both lists by the length of
    // one.
    ASSERT_EQ(binary_members.size(), text_members.size());
    for (std::size_t i = 0; i < text_members.size(); ++i) EXPECT_EQ(binary_members[i], text_members[i]);
    EXPECT_EQ(std::count_if(text_members.begin(), text_members.end(),
                            [](const std::string& line) { return line.starts_with("  default of "); }),
              1)
        << "the field the archives lack, and only it, has a default block";

    // Only the header is read when that is all that is asked.
    const char* header = DS_read_schema_header("SCH_200001_10004", 16, true);
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header, current_comment);

    // The oldest archive has no header in its file and takes the fixed one.
    archive_image oldest = current_schema_image("");
    oldest.with_header = false;
    ASSERT_NO_FATAL_FAILURE(write_binary_archive("SCH_0_14", oldest.file()));
    header = DS_read_schema_header("SCH_0_14", 8, true);
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header, ": SCHEMA FILE created by modeller version 0/14");
    const DS_restored_schema* restored = DS__schema_of_key("SCH_0_14");
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(restored->slots[VERTEX_nt], nullptr);
    // Nothing was dropped from this image, so VERTEX has all 8 of its fields.
    EXPECT_EQ(restored->slots[VERTEX_nt]->n_fields, 8);
}

// A part file of version 9.0 is written and received through its archive,
// a binary one that lacks VERTEX's tolerance: the writer leaves the field
// out, and the reader gives it its default.
TEST_F(SchemaArchive, FileOfAnOlderSchemaIsWrittenAndReceivedThroughItsBinaryArchive)
{
    ASSERT_NO_FATAL_FAILURE(write_binary_archive(
        "SCH_900000_9008",
        current_schema_image(": SCHEMA FILE created by modeller version 900000/9008", "VERTEX.tolerance").file()));
    node* sent = small_graph();
    // The last argument, 90, stands for version 9.0 and leads to the key SCH_900000_9008 in the
    // file. The 3 is the length of the name.
    ASSERT_TRUE(DS_transmit(nullptr, sent, ": TRANSMIT FILE created by modeller version 900000", "old", 3,
                            DS_xmt_type_part, DS_xmt_format_text, false, nullptr, nullptr, false, 90));
    const std::string body = written_body("old.xmt_txt");
    EXPECT_NE(body.find("SCH_900000_9008"), std::string::npos) << body;
    // The first vertex of the graph has the tolerance 1.5, so the absence of that text shows the
    // field was left out of the stream.
    EXPECT_EQ(body.find("1.5"), std::string::npos) << "the older schema has no vertex tolerance:\n" << body;

    // The receive restores the archive afresh.
    DS__sch_init(2);
    ASSERT_EQ(DS__sch_init(1), 1);
    char* comment = DS_receive_start("old.xmt_txt", 11, DS_xmt_type_part, DS_xmt_format_text, false);
    ASSERT_NE(comment, nullptr) << "state " << DS_state();
    // The comment belongs to the caller once the start has returned it.
    DS_free(comment);
    node* root = DS_receive_continue(nullptr, nullptr, nullptr);
    // A failed receive is closed before the ASSERT below leaves the test, so that it is not still
    // open for what runs next.
    if (root == nullptr) DS_receive_abandon();
    ASSERT_NE(root, nullptr) << "state " << DS_state();
    DS_receive_end(false);
    // The cast below is valid just for a VERTEX, so the type is checked first.
    ASSERT_EQ(DS_node_type(root), VERTEX_nt);
    const auto* first = reinterpret_cast<VERTEX_s*>(root);
    EXPECT_EQ(first->node_id, 1);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->node_id, 2);
    ASSERT_NE(first->point, nullptr);
    EXPECT_EQ(first->point->pvec.x, 0.5);
    EXPECT_EQ(first->point->pvec.y, 100.0);
    const void* tolerance_default = DS__field_default_block(VERTEX_nt, archive_field_index(VERTEX_nt, "tolerance"));
    ASSERT_NE(tolerance_default, nullptr);
    double expected = 0;
    // The value starts behind the block's four-byte length. It is copied out because a double at
    // that place need not be aligned.
    std::memcpy(&expected, static_cast<const char*>(tolerance_default) + 4, 8);
    // Compared bit by bit, which holds even for a default that would not compare equal to itself
    // as a number.
    EXPECT_EQ(std::memcmp(&first->tolerance, &expected, 8), 0) << first->tolerance;
    EXPECT_NE(first->tolerance, 1.5);

    // Without its archive the file is not received.
    std::filesystem::remove(schema_file("sch_9008.sch_bin"));
    DS__sch_init(2);
    ASSERT_EQ(DS__sch_init(1), 1);
    EXPECT_EQ(DS_receive_start("old.xmt_txt", 11, DS_xmt_type_part, DS_xmt_format_text, false), nullptr);
    EXPECT_EQ(DS_state(), 17);
    DS_receive_abandon();
}

// A type that the older schema keeps out of its streams is written as the
// current schema would write a type it keeps out: no record, and every
// pointer to one of its nodes 0, so that no index of the file lacks its
// record.
TEST_F(SchemaArchive, ATypeTheOlderSchemaKeepsOutHasNoRecordAndNoIndex)
{
    archive_image image = current_schema_image(": SCHEMA FILE created by modeller version 900000/9008");
    // Byte 8 of a type's descriptor is its transmittable flag. Clearing it leaves the fields that
    // point to POINT in place, which is the case under test.
    image.block[image.descriptor_at.at(POINT_nt) + 8] = 0;
    ASSERT_NO_FATAL_FAILURE(write_binary_archive("SCH_900000_9008", image.file()));
    ASSERT_TRUE(DS_transmit(nullptr, small_graph(), ": TRANSMIT FILE created by modeller version 900000", "kept",
                            4, DS_xmt_type_part, DS_xmt_format_text, false, nullptr, nullptr, false, 90));

    DS__sch_init(2);
    ASSERT_EQ(DS__sch_init(1), 1);
    char* comment = DS_receive_start("kept.xmt_txt", 12, DS_xmt_type_part, DS_xmt_format_text, false);
    ASSERT_NE(comment, nullptr) << "state " << DS_state();
    DS_free(comment);
    node* root = DS_receive_continue(nullptr, nullptr, nullptr);
    if (root == nullptr) DS_receive_abandon();
    ASSERT_NE(root, nullptr) << "state " << DS_state();
    DS_receive_end(false);
    ASSERT_EQ(DS_node_type(root), VERTEX_nt);
    const auto* first = reinterpret_cast<VERTEX_s*>(root);
    // The vertices must still be linked, which shows that the zero pointer below comes from the
    // type kept out and not from a graph cut short.
    ASSERT_NE(first->next, nullptr) << "the second vertex is written";
    EXPECT_EQ(first->point, nullptr) << "the point's type is kept out: its pointer is 0";
}

// Frustrum blocks out, less the node store's hunks, which the store keeps
// for its next nodes until it stops.
long long archive_blocks_out()
{
    long long blocks = 0;
    int status = 0;
    FRU_blocks_out(&blocks, &status);
    EXPECT_EQ(status, FRU_status_ok);
    return blocks - DS__HA_free_hunks() - DS__HA_active_hunks();
}

std::string archive_with(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the text just put in, so a replacement that contains the searched
    // text is not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A file read through a binary archive, one through a text archive, one
// whose archive is damaged and one refused after its archive was read, each
// received twice in a row, round after round in one session. The schema a
// receive restores is held until another is restored, so a receive leaves
// the frustrum's blocks out where the same receive left them the round
// before, and the second of a pair where the first left them; the schema
// module's stop gives back all the receives took.
TEST_F(SchemaArchive, ReceivesGiveBackTheFrustrumBlocksTheyTake)
{
    ASSERT_NO_FATAL_FAILURE(write_binary_archive(
        "SCH_900000_9008",
        current_schema_image(": SCHEMA FILE created by modeller version 900000/9008", "VERTEX.tolerance").file()));
    const std::string damaged =
        current_schema_image(": SCHEMA FILE created by modeller version 900000/9007", "VERTEX.tolerance").file();
    // The cut takes the last 100 bytes of the block and leaves the header and the block size
    // whole, so the archive opens and the read of its block comes up short.
    ASSERT_NO_FATAL_FAILURE(write_binary_archive("SCH_900000_9007", damaged.substr(0, damaged.size() - 100)));
    node* sent = small_graph();
    ASSERT_TRUE(DS_transmit(nullptr, sent, ": TRANSMIT FILE created by modeller version 900000", "old", 3,
                            DS_xmt_type_part, DS_xmt_format_text, false, nullptr, nullptr, false, 90));
    ASSERT_TRUE(DS_transmit(nullptr, sent, ": TRANSMIT FILE created by modeller version 100112317", "now", 3,
                            DS_xmt_type_part, DS_xmt_format_text, false, nullptr, nullptr, false, 0));
    const std::string old_file = read_file("old.xmt_txt");
    // The older file under the key of the damaged archive: the file itself is sound, and what
    // stops it is the schema it asks for.
    write_file("damaged.xmt_txt", archive_with(old_file, "SCH_900000_9008", "SCH_900000_9007"));
    // Without its last 40 characters the file still names a good archive, so the schema is
    // restored before the file is found to end early.
    write_file("refused.xmt_txt", old_file.substr(0, old_file.size() - 40));
    // A key other than the current one makes the reader restore an archive and not use the running
    // schema. The archive written below is the current one with its comment and key changed to
    // match, under the name sch_10003.
    write_file("text.xmt_txt", archive_with(read_file("now.xmt_txt"), "SCH_1001123_10004", "SCH_1001000_10003"));
    DS__ensure_schema_archived();
    write_file(schema_file("sch_10003"),
               archive_with(archive_with(read_file(schema_file("sch_10004.sch_txt")), "1001123/10004", "1001000/10003"),
                            "SCH_1001123_10004", "SCH_1001000_10003"));

    struct {
        const char* file;
        bool received;
        int state;
    } cases[] = {
        {"old.xmt_txt", true, 0},
        {"text.xmt_txt", true, 0},
        {"damaged.xmt_txt", false, DS_state_sch_corrupt},
        {"refused.xmt_txt", false, DS_state_corrupt},
    };
    // Runs one whole receive and leaves nothing behind except what the schema module holds. It
    // returns whether the file was received.
    const auto receive = [](const char* file) {
        char* comment = DS_receive_start(file, static_cast<int>(std::strlen(file)), DS_xmt_type_part,
                                         DS_xmt_format_text, false);
        node* root = nullptr;
        if (comment != nullptr) {
            DS_free(comment);
            root = DS_receive_continue(nullptr, nullptr, nullptr);
        }
        // Covers both a start that failed and a continue that failed. Either way the receive has
        // to be abandoned before the next can be counted.
        if (root == nullptr) {
            DS_receive_abandon();
            return false;
        }
        // The tags are taken before the receive ends and the nodes freed after it. Without freeing
        // them, each successful round would leave its nodes' blocks out and the counts would rise.
        const std::vector<int> tags = DS__rcv_received_tags();
        DS_receive_end(false);
        for (const int tag : tags)
            if (node* n = DS_node_of_tag(tag)) DS_free(n);
        return true;
    };
    // The older transmit restored the binary archive's schema: none is held
    // before the first receive.
    DS__sch_init(2);
    ASSERT_EQ(DS__sch_init(1), 1);
    // Measured with the module started and no schema held, which is the level that its stop must
    // come back to at the end.
    const long long at_first = archive_blocks_out();
    std::map<std::string, long long> first_round;
    // The files take turns within a round, so each finds another file's schema held and has to
    // replace it. That makes a block lost in the exchange show up as growth from round to round.
    for (int round = 0; round < 10; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.file) + ", round " + std::to_string(round));
            // The refused files leave their state behind, and a received one expects 0, so it is
            // cleared first.
            DS__set_state(0);
            ASSERT_EQ(receive(c.file), c.received) << "state " << DS_state();
            EXPECT_EQ(DS_state(), c.state);
            // The first receive of a pair may exchange the held schema, and the second finds its
            // own or meets the same refusal. Equal counts after both mean that repeating takes
            // nothing more.
            const long long after_one = archive_blocks_out();
            ASSERT_EQ(receive(c.file), c.received);
            EXPECT_EQ(archive_blocks_out(), after_one) << "the same receive again";
            if (round == 0)
                first_round[c.file] = after_one;
            else
                EXPECT_EQ(after_one, first_round[c.file]) << "as in the first round";
        }
    EXPECT_GT(first_round["old.xmt_txt"], at_first) << "the restored schema is held";
    DS__sch_init(2);
    EXPECT_EQ(archive_blocks_out(), at_first);
    // Leaves the module started, as the test found it.
    ASSERT_EQ(DS__sch_init(1), 1);
}

// A start of the schema module that finds a restored schema still held (no
// stop came before it) gives its blocks back.
TEST_F(SchemaArchive, StartGivesBackAHeldSchema)
{
    DS__ensure_schema_archived();
    const std::string text = read_file(schema_file("sch_10004.sch_txt"));
    const std::size_t at_vertex = text.find("18 VERTEX; Vertex; 1 8 0 \n");
    ASSERT_NE(at_vertex, std::string::npos);
    std::string renamed = text;
    // The new name has nine letters like the old one, so the counts line stays true and needs no
    // edit. The current field tolerance then has no match in the archive, which forces a default
    // block.
    renamed.replace(text.find("tolerance; f;", at_vertex), 9, "toleranca");
    write_file(schema_file("sch_200000_10004"), renamed);
    // Taken after the archive was written and before anything is restored, so the rise below comes
    // from the restored schema and its default block.
    const long long before = archive_blocks_out();
    ASSERT_NE(DS__schema_of_key("SCH_200000_10004"), nullptr);
    ASSERT_NE(DS__field_default_block(VERTEX_nt, archive_field_index(VERTEX_nt, "tolerance")), nullptr);
    EXPECT_GT(archive_blocks_out(), before);
    // There is no stop before this start, so the start itself has to let go of what is held.
    ASSERT_EQ(DS__sch_init(1), 1);
    EXPECT_EQ(archive_blocks_out(), before);
    // The default block must go with its schema, or a field would be answered from an archive that
    // is no longer held.
    EXPECT_EQ(DS__field_default_block(VERTEX_nt, archive_field_index(VERTEX_nt, "tolerance")), nullptr);
}

// A session that ends with the process, never stopped, still holds its
// restored schemas, whose default blocks must be in sight of the leak
// checker until then (two schemas of the same counts: the second restore
// may take the blocks the first gave back).
TEST_F(SchemaArchive, DefaultBlocksOfAHeldSchemaStayInSightUntilTheProcessEnds)
{
#if !defined(__SANITIZE_ADDRESS__)
    // The skip returns from the test, so the rest is compiled but not run in a build without the
    // checker.
    GTEST_SKIP() << "only the leak checker can tell";
#endif
    DS__ensure_schema_archived();
    const std::string text = read_file(schema_file("sch_10004.sch_txt"));
    const std::size_t at_vertex = text.find("18 VERTEX; Vertex; 1 8 0 \n");
    ASSERT_NE(at_vertex, std::string::npos);
    std::string renamed = text;
    renamed.replace(text.find("tolerance; f;", at_vertex), 9, "toleranca");
    // The first archive has every field and the second lacks tolerance under its own name. The
    // second restore therefore replaces a held schema and also makes a default block.
    write_file(schema_file("sch_200000_10004"), text);
    write_file(schema_file("sch_200001_10004"), renamed);
    ASSERT_NE(DS__schema_of_key("SCH_200000_10004"), nullptr);
    ASSERT_NE(DS__schema_of_key("SCH_200001_10004"), nullptr);
    // The child is this process forked as it stands.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // In the fast style the child is a plain fork and inherits the held schema in its memory. The
    // threadsafe style would run the program again from the beginning.
    GTEST_FLAG_SET(death_test_style, "fast");
    // A normal exit lets the leak checker run, and a block it cannot reach turns the exit code
    // into something other than 0.
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// Every size and count out of its range, every reference that leaves the
// block, a string that does not end in it and a file that ends early: each
// refuses the archive with its report, and a sound archive restores after.
TEST_F(SchemaArchive, DamagedBinaryArchivesAreRefused)
{
    const archive_image sound = current_schema_image(current_comment);
    const int face = FACE_nt;
    // The first address behind the block, so it is itself out of range and the last valid byte
    // lies one below.
    const std::uint32_t end_address = sound.base + static_cast<std::uint32_t>(sound.block.size());
    using change = std::function<std::string(archive_image)>;
    // The offset counts from the start of the file and suits the header, the sizes and the counts.
    // The values are captured by copy because the returned change is run long after this call.
    const auto word_in_file = [](std::size_t at, std::uint32_t word) {
        return change([at, word](archive_image image) {
            std::string file = image.file();
            archive_set_word(file, at, word);
            return file;
        });
    };
    // Here the offset counts from the start of the block, as descriptor_at and field_at do, and
    // the damage is done before the file is put together.
    const auto word_in_block = [](std::size_t at, std::uint32_t word) {
        return change([at, word](archive_image image) {
            archive_set_word(image.block, at, word);
            return image.file();
        });
    };
    const auto slot = [](int type, std::uint32_t address) {
        return change([type, address](archive_image image) {
            image.slots[static_cast<std::size_t>(type)] = address;
            return image.file();
        });
    };
    // Keeps the given number of bytes from the front: 3 ends within the header's length, 20 within
    // its comment, and two bytes short of the block within the last slot.
    const auto cut = [](std::size_t length) {
        return change([length](archive_image image) { return image.file().substr(0, length); });
    };
    const char* const outside = "descriptor of node type ($d) lies outside the schema block";
    const char* const no_fit = "fields of node type ($d) do not fit the schema block";
    const char* const overlap = "descriptor of node type ($d) overlaps another";
    const char* const string_outside = "string of node type ($d) lies outside the schema block";
    const char* const eof = "premature eof: tried to read %d bytes, got only %d bytes";
    // FACE serves for the damage to descriptors, since a type with fields and pointers has each
    // kind of entry that is to be spoilt.
    const std::size_t face_at = sound.descriptor_at.at(face);
    // Cases whose damage lies in the header fail a read of the header alone.
    struct {
        const char* name;
        // Takes the image by value, so the sound one is untouched and each row begins from the
        // same bytes.
        change damage;
        // The refused archives share one failure code, so the format of the report is what shows
        // that the intended check refused this one. An address 23 bytes before the end leaves one
        // byte too few for a 24-byte descriptor, and 0xfffffff0 plus 24 would wrap round to 8 in
        // 32 bits, so a check by plain addition would pass it.
        const char* message;
        // Rows that leave it out mean false: their header reads well and the damage comes to light
        // in the full restore.
        bool header_fails = false;
    } cases[] = {
        {"first character", [](archive_image image) { std::string f = image.file(); f[0] = 'T'; return f; },
         "first char of schema file not <B>", true},
        {"header length 39", word_in_file(1, 39), "bad header length (%d)", true},
        {"header length 100", word_in_file(1, 100), "bad header length (%d)", true},
        {"header length negative", word_in_file(1, 0xffffffffu), "bad header length (%d)", true},
        {"another schema version", [](archive_image image) {
             // The header is well formed, so reading it alone succeeds. It is the restore that
             // compares its schema number with the key's and finds 10005 against 10004.
             image.comment = ": SCHEMA FILE created by modeller version 1001123/10005";
             return image.file();
         }, "corrupt header $s"},
        {"block size 19999", word_in_file(sound.block_size_at(), 19999),
         "size of node table ($d) is not within acceptable range"},
        {"block size 100001", word_in_file(sound.block_size_at(), 100001),
         "size of node table ($d) is not within acceptable range"},
        {"slot count 99", word_in_file(sound.slot_count_at(), 99),
         "length of node table ($d) not within acceptable range"},
        {"slot count 1001", word_in_file(sound.slot_count_at(), 1001),
         "length of node table ($d) not within acceptable range"},
        {"descriptor below the block", slot(face, sound.base - 4), outside},
        {"descriptor past the block", slot(face, end_address), outside},
        {"descriptor across the block's end", slot(face, end_address - 23), outside},
        {"descriptor at the top of the address space", slot(face, 0xfffffff0u), outside},
        {"field count past the block", word_in_block(face_at + 12, 0x7fffffff), no_fit},
        {"negative field count", word_in_block(face_at + 12, 0xffffffffu), no_fit},
        {"field count into the next descriptor",
         word_in_block(face_at + 12, archive_word(sound.block, face_at + 12) + 1), overlap},
        {"two codes share a descriptor", slot(0, sound.slots[face]), overlap},
        {"type name past the block", word_in_block(face_at, end_address), string_outside},
        {"type name below the block", word_in_block(face_at, sound.base - 1), string_outside},
        {"field letters past the block", word_in_block(sound.field_at(face, 2) + 4, end_address + 100),
         string_outside},
        {"string with no end in the block",
         [face_at, end_address](archive_image image) {
             // The last three bytes become letters, and the type's description is pointed at the
             // first of them. The string starts inside the block but reaches its end without a
             // terminator.
             image.block.replace(image.block.size() - 3, 3, "xyz");
             archive_set_word(image.block, face_at + 4, end_address - 3);
             return image.file();
         },
         "string of node type ($d) has no end inside the schema block"},
        {"negative element count", word_in_block(sound.field_at(face, 1) + 24, 0xffffffffu),
         "schema archive value $d out of range"},
        {"negative target", word_in_block(sound.field_at(face, 2) + 20, 0x80000000u),
         "schema archive value $d out of range"},
        {"huge element count", word_in_block(sound.field_at(face, 1) + 24, 100001),
         "schema archive value $d out of range"},
        {"unknown letter",
         [face, end_address](archive_image image) {
             // The address is the end of the sound block, and the two bytes appended next make it
             // valid. The length 2 takes in the terminator of the literal, so the field's letter
             // is a proper string and just its value is unknown.
             archive_set_word(image.block, image.field_at(face, 0) + 4, end_address);
             image.block.append("z", 2);
             return image.file();
         },
         "type (%s) in field is not known"},
        {"truncated in the header length", cut(3), eof, true},
        {"truncated in the header", cut(20), eof, true},
        {"truncated in the slot table", cut(sound.block_at() - 2), eof},
        {"truncated in the block", cut(sound.file().size() - 1), eof},
        {"nothing after the header", cut(sound.block_size_at()), eof},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(write_binary_archive("SCH_200001_10004", c.damage(sound)));
        // Even a file that ends early gives the schema code here, where a truncated text archive
        // gives the general one.
        EXPECT_EQ(failure_of([&] { DS__schema_of_key("SCH_200001_10004"); }).code, DS_code_sch_corrupt);
        EXPECT_TRUE(archive_reported(c.message)) << c.message;
        // The header is asked for separately, and its success must agree with the row: damage
        // behind the header must not stop a read of the header alone.
        EXPECT_EQ(DS_read_schema_header("SCH_200001_10004", 16, true) == nullptr, c.header_fails);
    }
    // The same key after all the refusals shows that none of them left anything behind to stop a
    // sound archive from being restored.
    ASSERT_NO_FATAL_FAILURE(write_binary_archive("SCH_200001_10004", sound.file()));
    const DS_restored_schema* restored = DS__schema_of_key("SCH_200001_10004");
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->restored);
}

}  // namespace
