// Schema archive files: keys and archive names, the current schema's
// archive written and read back, and archives that lie about their counts.
#include "writer_fixture.h"

#include <cstring>
#include <fstream>

namespace {

using transfer_test::failure_of;
using transfer_test::read_file;
using transfer_test::write_file;

class SchemaArchive : public transfer_test::StartedStore {
protected:
    std::filesystem::path schema_file(const std::string& name) const { return directory / "schema" / name; }

    // A text archive "name" in the schema directory: the frustrum header,
    // then `body`.
    void write_archive(const std::string& name, const std::string& body) const
    {
        const std::string header =
            "**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz**************************\n"
            "**GRAVOLITH !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~0123456789**************************\n"
            "**PART1;\n**PART2;\n**PART3;\n"
            "**END_OF_HEADER*****************************************************************\n";
        write_file(schema_file(name), header + body);
    }
};

TEST_F(SchemaArchive, KeysAndArchiveNames)
{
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
        if (!c.is_key) continue;
        EXPECT_EQ(modeller, c.modeller) << c.key;
        EXPECT_EQ(schema, c.schema) << c.key;
        char name[64];
        ASSERT_TRUE(DS_schema_archive_name(name, sizeof name, c.key));
        EXPECT_STREQ(name, c.archive) << c.key;
    }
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
    setenv("G_SCHEMA", other.c_str(), 1);
    ASSERT_EQ(DS__sch_init(1), 1);
    DS__ensure_schema_archived();
    EXPECT_TRUE(std::filesystem::exists(other / "sch_10004.sch_txt"));
    setenv("G_SCHEMA", (directory / "schema").c_str(), 1);
}

TEST_F(SchemaArchive, CurrentArchiveReadsBackAsTheCurrentSchema)
{
    DS__ensure_schema_archived();
    const std::string text = read_file(schema_file("sch_10004.sch_txt"));
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("T \n1 \n: SCHEMA FILE created by modeller version 1001123/10004; \n184 137 1102 "),
              std::string::npos);
    EXPECT_NE(text.find("12 BODY; Body; 1 26 0 \nhighest_node_id; d; 1 0 0 \n"), std::string::npos);
    // Under a key of an old modeller the same schema is another archive, so
    // it is read back rather than taken for the current one.
    std::filesystem::copy_file(schema_file("sch_10004.sch_txt"), schema_file("sch_200000_10004"));
    const DS_restored_schema* restored = DS__schema_of_key("SCH_200000_10004");
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->restored);
    ASSERT_EQ(restored->slot_count, DS_type_table_size);
    for (int t = 0; t < DS_type_table_size; ++t) {
        const DS_type_descriptor* current = DS_type_descriptor_of(t);
        const DS_type_descriptor* old_type = restored->slots[t];
        ASSERT_EQ(old_type == nullptr, current == nullptr) << t;
        if (current == nullptr) continue;
        EXPECT_STREQ(old_type->name, current->name);
        EXPECT_STREQ(old_type->description, current->description);
        EXPECT_EQ(old_type->transmittable, current->transmittable) << current->name;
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
            EXPECT_EQ(a.offset, b.offset) << where;
            EXPECT_EQ(a.size, b.size) << where;
            EXPECT_EQ(DS__restored_field_link(&a), &b) << where;
            EXPECT_EQ(DS__field_default_block(t, f), nullptr) << where;
        }
    }
    // Asked again for a key of the same archive, the archive is not read.
    std::filesystem::remove(schema_file("sch_200000_10004"));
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
    write_archive("sch_210_14", feature_archive(220, 14));
    const DS_restored_schema* restored = DS__schema_of_key("SCH_210_14");
    ASSERT_NE(restored, nullptr) << "a comment version of 220 is taken as 210";
    const DS_type_descriptor* current = DS_type_descriptor_of(FEATURE_nt);
    const DS_type_descriptor* old_type = restored->slots[FEATURE_nt];
    ASSERT_NE(old_type, nullptr);
    EXPECT_STREQ(DS__restored_field_link(&old_type->fields[1])->name, "attributes_features");
    for (int f = 0; f < current->n_fields; ++f) {
        const std::string name = current->fields[f].name;
        const void* block = DS__field_default_block(FEATURE_nt, f);
        if (name == "node_id" || name == "attributes_features") {
            EXPECT_EQ(block, nullptr) << name;
        } else {
            ASSERT_NE(block, nullptr) << name;
            std::uint32_t bytes = 0;
            std::memcpy(&bytes, block, 4);
            EXPECT_EQ(static_cast<int>(bytes), current->fields[f].size) << name;
        }
    }
}

TEST_F(SchemaArchive, ArchivesThatLieAreRefused)
{
    struct {
        const char* name;
        std::string body;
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
    const char* header = DS_read_schema_header("SCH_210_14", 10, false);
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header, ": SCHEMA FILE created by modeller version 210/14");
    EXPECT_EQ(DS_read_schema_header("SCH_211_14", 10, false), nullptr);
    EXPECT_EQ(DS_state(), 17);
    write_archive("sch_210_14", "X \n");
    EXPECT_EQ(DS_read_schema_header("SCH_210_14", 10, false), nullptr);
    EXPECT_EQ(DS_state(), 19);
}

TEST_F(SchemaArchive, Enquiries)
{
    EXPECT_EQ(DS_fixed_size_of_type(0), -32764);
    EXPECT_EQ(DS_element_size_of_type(KNOT_SET_nt), 8);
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
    DS_print_node_type(text, 0);
    EXPECT_STREQ(text, "unknown node-type (0)");
    DS_print_node_type(text, -2);
    EXPECT_STREQ(text, "negative node-type (-2)");
}

}  // namespace
