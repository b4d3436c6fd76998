// The schema: totals of the catalogue, spot rows of every group of node
// types, the layout rule with both pointer sizes, default fillers, lookups,
// the schema key and the golden dump of the whole schema.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"

namespace {

// These tests pin the node schema to literal values: how many types and fields there are, where
// each field sits, how large each type is, which defaults a new node gets and what the whole dump
// looks like. Tests on the fixture run against a table built in SetUp and freed in TearDown, while
// the plain TEST cases manage the table themselves or call lookups without building it. Layout is
// checked twice, once recomputed with 4-byte pointers against a size list and once as built with
// 8-byte pointers. NewNode then lays out raw storage from those sizes and runs a type's filler on
// it, so the default tests depend on the layout being right.
class SchemaTable : public ::testing::Test {
protected:
    // The test framework creates a fresh fixture for each test, so the table is built anew every
    // time and no test can see what another left in it.
    void SetUp() override { DS_init_table(); }
    void TearDown() override { DS_free_table(); }
};

TEST_F(SchemaTable, holds_137_types_with_1102_fields_and_the_listed_letters)
{
    int n_types = 0, n_fields = 0, n_transmittable = 0;
    std::map<std::string, int> letters;
    for (int code = 0; code < DS_type_table_size; ++code) {
        const DS_type_descriptor* type = DS_type_table[code];
        // Type codes have gaps, and a gap is a null entry in the table, so it has to be skipped
        // before any member is read.
        if (type == nullptr) continue;
        ++n_types;
        n_fields += type->n_fields;
        // The flag is summed as a number, so the total is a count of types only while the flag is
        // 0 or 1.
        n_transmittable += type->transmittable;
        for (int f = 0; f < type->n_fields; ++f) ++letters[type->fields[f].type];
    }
    EXPECT_EQ(n_types, 137);
    EXPECT_EQ(n_fields, 1102);
    EXPECT_EQ(n_transmittable, 101);
    // The letter counts must add up to the field total above: 105 + 20 + 57 + 60 + 105 + 2 + 544 +
    // 6 + 102 + 24 + 64 + 9 + 4 = 1102. Adding a field to the schema therefore changes both
    // expectations. Comparing whole maps also fails on a letter that is not listed here.
    const std::map<std::string, int> expected = {
        {"c", 105}, {"u", 20}, {"l", 57}, {"n", 60}, {"d", 105}, {"t", 2}, {"p", 544},
        {"q", 6}, {"f", 102}, {"i", 24}, {"v", 64}, {"b", 9}, {"h", 4}};
    EXPECT_EQ(letters, expected);
    // These codes must stay empty, so a new type that takes one of them fails here as well as in
    // the count of types.
    for (int code : {0, 20, 28, 75, 77, 92, 95, 98, 99, 113, 119, 140, 142, 149, 163, 167, 173, 179})
        EXPECT_EQ(DS_type_table[code], nullptr) << "code " << code << " names no type";
}

TEST(SchemaBuild, init_fills_and_free_clears_the_tables)
{
    // The test starts by freeing, because it does not use the fixture and cannot assume which
    // state the table is in. The lookup below then has to do the building.
    DS_free_table();
    EXPECT_FALSE(DS_table_built());
    EXPECT_EQ(DS_type_table[BODY_nt], nullptr);
    // A field lookup builds the table when it is not built.
    EXPECT_EQ(DS_field_offset(PBOX_nt, "u_int"), 8);
    EXPECT_TRUE(DS_table_built());
    EXPECT_STREQ(DS_type_table[BODY_nt]->name, "BODY");
    EXPECT_NE(DS_filler_table[BODY_nt], nullptr);
    // The filler table is indexed by type code like the type table. INSTANCE has code 11, one
    // after ASSEMBLY, and its null filler means that a new node simply keeps its zero bytes.
    EXPECT_EQ(DS_filler_table[ASSEMBLY_nt + 1], nullptr) << "INSTANCE has no defaults";
    // Freeing must clear the fillers along with the descriptors, as the check on the BODY filler
    // below shows.
    DS_free_table();
    EXPECT_FALSE(DS_table_built());
    EXPECT_EQ(DS_filler_table[BODY_nt], nullptr);
}

// One row per spot check: the field at `index` of type `type`.
struct FieldRow {
    const char* type;
    int code;
    // Zero-based position among the type's fields. It pins the order of the fields, which a lookup
    // by name alone would not notice.
    int index;
    const char* field;
    // The type letter as the schema spells it. The letter p marks a pointer, and is_pointer must
    // agree with it.
    const char* letter;
    bool transmitted;
    const char* target;  // "-" for none
    // 0 is a single value, 1 is the array that forms the variable part at the end of a node, and a
    // larger number is an array of that fixed length. So TRANSFORM's rotation_matrix has 9 and
    // lies in the fixed part, while KNOT_MULT's mult has 1 and is counted in the element size.
    int n_elements;
};

TEST_F(SchemaTable, spot_rows_of_each_group_match_the_catalogue)
{
    const FieldRow rows[] = {
        {"WORKSPACE", 2, 0, "ws", "c", true, "-", 1},
        {"PARTITION", 3, 2, "model_data", "p", false, "MODEL_DATA_cl", 0},
        {"PARTITION", 3, 13, "highest_id", "d", true, "-", 0},
        {"PMARK", 4, 4, "mark_use_count", "d", false, "-", 0},
        {"UNIVERSE", 5, 5, "new", "p", true, "CHAIN_HEAD", 0},
        {"LEAF_TAG_TABLE", 6, 0, "entity", "p", true, "ANY_NODE_cl", 256},
        {"ROOT_TAG_TABLE", 8, 0, "branch", "p", true, "BRANCH_TAG_TABLE", 1024},
        {"BULLETIN_BOARD", 107, 1, "delete", "p", true, "EVENT_FILTER", 0},
        {"SESSION_DATA", 172, 3, "roll_forward", "l", true, "-", 0},
        {"ASSEMBLY", 10, 10, "assembly_box", "b", false, "-", 0},
        {"BODY", 12, 3, "list", "p", false, "LIST", 0},
        {"BODY", 12, 25, "vertex", "p", true, "VERTEX", 0},
        {"FACE", 14, 12, "u_int", "i", false, "-", 0},
        {"HALFEDGE", 17, 9, "polyline", "p", false, "REAL_VALUES", 0},
        {"EDGE", 16, 11, "owner", "p", true, "SHELL_OR_BODY_cl", 0},
        {"TRANSFORM", 100, 4, "rotation_matrix", "f", true, "-", 9},
        {"TRANSFORM", 100, 8, "max_scale", "f", false, "-", 0},
        {"LINE", 30, 2, "owner", "p", true, "CURVE_OWNER_cl", 0},
        {"LINE", 30, 7, "pvec", "v", true, "-", 0},
        {"OBSOLETE_CPC", 36, 6, "sense", "c", true, "-", 0},
        {"CHART", 40, 0, "base_parameter", "f", true, "-", 0},
        {"CHART", 40, 2, "chart_count", "n", true, "-", 0},
        {"SP_CHART", 138, 0, "chart_count", "d", true, "-", 0},
        {"PLANE", 50, 3, "next", "p", true, "SURFACE_cl", 0},
        {"BLENDED_VERTEX", 57, 8, "surface", "p", true, "SURFACE_cl", 3},
        {"EXT_PE_DATA", 122, 3, "data", "f", false, "-", 1},
        {"NURBS_SURF", 126, 20, "u_knot_mult_sum", "p", false, "KNOT_MULT_SUM", 0},
        {"KNOT_MULT", 127, 0, "mult", "n", true, "-", 1},
        {"SURFACE_DATA", 125, 37, "analytic_form", "p", true, "SU_ANALYTIC_FORM_cl", 0},
        {"SURFACE_DATA", 125, 16, "self_int", "u", true, "-", 0},
        {"CURVE_DATA", 135, 0, "safe_range", "i", false, "-", 0},
        {"ATTRIB_DEF", 80, 5, "legal_owners", "l", true, "-", 13},
        {"ATTRIB_CALLBACKS", 78, 0, "split_fn", "q", true, "-", 0},
        {"ATTRIBUTE", 81, 7, "fields", "p", true, "FIELD_VALUES_cl", 1},
        {"TAG_VALUES", 88, 0, "values", "t", true, "-", 1},
        {"LIST", 70, 1, "owner", "p", true, "LIST_OWNER_cl", 0},
        {"SET_ELEMENT_TAG", 110, 5, "node", "p", true, "SET_NODE_cl", 0},
    };
    for (const FieldRow& row : rows) {
        SCOPED_TRACE(std::string(row.type) + "." + row.field);
        // The code and bounds checks are ASSERTs because the lines after them index the tables
        // with these values. A failure ends the whole test at that row instead of reading out of
        // range.
        ASSERT_EQ(DS_type_code_of_name(row.type), row.code);
        const DS_type_descriptor* type = DS_type_table[row.code];
        ASSERT_NE(type, nullptr);
        ASSERT_LT(row.index, type->n_fields);
        const DS_field_descriptor& field = type->fields[row.index];
        EXPECT_STREQ(field.name, row.field);
        EXPECT_STREQ(field.type, row.letter);
        EXPECT_EQ(field.transmitted, row.transmitted);
        EXPECT_EQ(field.is_pointer, std::strcmp(row.letter, "p") == 0);
        EXPECT_EQ(field.reserved, 0);
        // A target of 0 means that the field points at no named type or class, which the rows
        // write as "-".
        EXPECT_STREQ(field.target == 0 ? "-" : DS_target_name(field.target), row.target);
        EXPECT_EQ(field.n_elements, row.n_elements);
        // The addresses are compared, not the contents: the lookup by name must return the entry
        // inside the type's own field array.
        EXPECT_EQ(DS_find_field(row.code, row.field), &field);
    }
}

// The catalogue's own sizes: every type laid out with 4-byte pointers, as a
// schema archive rebuilds it, gives the fixed part and element size listed
// for the type (code, name, fields, fixed part, element size).
struct ArchiveRow {
    int code;
    const char* name;
    int n_fields;
    // Bytes before the variable part. It is 0 for a type that is only a variable part, such as
    // WORKSPACE, and 1 for NULLP, which has no fields at all.
    int fixed_size;
    // Bytes of one element of the variable part, or 0 when the type has none. A node with n
    // elements takes fixed_size + n * element_size bytes.
    int element_size;
};
// Codes rise from row to row, so none is listed twice. The sizes can be checked by hand:
// LEAF_TAG_TABLE is 256 pointers of 4 bytes and a 4-byte count, 1028 in all, and BULLETIN_BOARD's
// 14 fields of 4 bytes give 56.
const ArchiveRow archive_rows[] = {
    {1, "NULLP", 0, 1, 0},
    {2, "WORKSPACE", 1, 0, 1},
    {3, "PARTITION", 18, 68, 0},
    {4, "PMARK", 11, 44, 0},
    {5, "UNIVERSE", 7, 28, 0},
    {6, "LEAF_TAG_TABLE", 2, 1028, 0},
    {7, "BRANCH_TAG_TABLE", 1, 4096, 0},
    {8, "ROOT_TAG_TABLE", 6, 4116, 0},
    {9, "MARK", 4, 16, 0},
    {10, "ASSEMBLY", 19, 128, 0},
    {11, "INSTANCE", 10, 40, 0},
    {12, "BODY", 26, 152, 0},
    {13, "SHELL", 9, 36, 0},
    {14, "FACE", 19, 144, 0},
    {15, "LOOP", 7, 28, 0},
    {16, "EDGE", 12, 96, 0},
    {17, "HALFEDGE", 11, 44, 0},
    {18, "VERTEX", 8, 40, 0},
    {19, "REGION", 7, 28, 0},
    {29, "POINT", 6, 48, 0},
    {30, "LINE", 9, 80, 0},
    {31, "CIRCLE", 11, 112, 0},
    {32, "ELLIPSE", 12, 120, 0},
    {33, "PARABOLA", 11, 112, 0},
    {34, "HYPERBOLA", 12, 120, 0},
    {35, "PARACURVE", 9, 32, 0},
    {36, "OBSOLETE_CPC", 11, 32, 4},
    {37, "PATCH_BOUND", 10, 36, 0},
    {38, "INTERSECTION", 12, 56, 0},
    {39, "SILHOUETTE", 13, 64, 0},
    {40, "CHART", 10, 64, 88},
    {41, "LIMIT", 2, 8, 88},
    {42, "BASIC_SEGMENT", 4, 64, 8},
    {43, "BSPLINE_CURVE", 5, 16, 0},
    {44, "KNOT_VECTOR", 3, 8, 8},
    {45, "BSPLINE_VERTICES", 1, 0, 8},
    {46, "OFFSET_CURVE", 10, 48, 0},
    {47, "SUPER_SEGMENT", 4, 24, 0},
    {48, "CPC", 9, 36, 0},
    {49, "OBSOLETE_SP_CURVE", 12, 40, 8},
    {50, "PLANE", 10, 104, 0},
    {51, "CYLINDER", 11, 112, 0},
    {52, "CONE", 13, 128, 0},
    {53, "SPHERE", 11, 112, 0},
    {54, "TORUS", 12, 120, 0},
    {55, "PIPE", 9, 40, 0},
    {56, "BLENDED_EDGE", 17, 104, 0},
    {57, "BLENDED_VERTEX", 14, 136, 0},
    {58, "BLEND_OVERLAP", 14, 128, 0},
    {59, "BLEND_BOUND", 9, 32, 0},
    {60, "OFFSET_SURF", 19, 88, 0},
    {61, "PARASURF", 10, 36, 0},
    {62, "OBSOLETE_CPS", 13, 36, 4},
    {63, "SILH_SURF", 10, 56, 0},
    {64, "BASIC_PATCH", 6, 80, 8},
    {65, "HULL", 4, 8, 24},
    {66, "BSPLINE_SURF", 8, 24, 0},
    {67, "SWEPT_SURF", 10, 64, 0},
    {68, "SPUN_SURF", 16, 176, 0},
    {69, "CPS", 12, 56, 0},
    {70, "LIST", 12, 48, 0},
    {71, "REAL_LIS_BLOCK", 3, 8, 8},
    {72, "INTEGER_LIS_BLOCK", 3, 8, 4},
    {73, "TAG_LIS_BLOCK", 3, 8, 4},
    {74, "POINTER_LIS_BLOCK", 3, 8, 4},
    {78, "ATTRIB_CALLBACKS", 12, 32, 0},
    {79, "ATT_DEF_ID", 1, 0, 1},
    {80, "ATTRIB_DEF", 7, 37, 1},
    {81, "ATTRIBUTE", 8, 28, 4},
    {82, "INT_VALUES", 1, 0, 4},
    {83, "REAL_VALUES", 1, 0, 8},
    {84, "CHAR_VALUES", 1, 0, 1},
    {85, "POINT_VALUES", 1, 0, 24},
    {86, "VECTOR_VALUES", 1, 0, 24},
    {87, "AXIS_VALUES", 1, 0, 24},
    {88, "TAG_VALUES", 1, 0, 4},
    {89, "DIRECTION_VALUES", 1, 0, 24},
    {90, "FEATURE", 7, 28, 0},
    {91, "MEMBER_OF_FEATURE", 7, 28, 0},
    {96, "SHORT_VALUES", 1, 0, 2},
    {97, "BOX_VALUES", 1, 0, 48},
    {100, "TRANSFORM", 10, 160, 0},
    {101, "WORLD", 12, 48, 0},
    {102, "KEY", 1, 0, 1},
    {103, "BEZIER_CURVE", 5, 8, 4},
    {104, "BEZIER_SURF", 8, 16, 4},
    {105, "SUPER_PATCH", 6, 40, 0},
    {106, "EVENT_FILTER", 15, 15, 0},
    {107, "BULLETIN_BOARD", 14, 56, 0},
    {108, "UNSANITISED", 1, 0, 4},
    {109, "PBOX", 4, 40, 0},
    {110, "SET_ELEMENT_TAG", 6, 24, 0},
    {111, "FACE_SET", 5, 20, 0},
    {112, "HALFEDGE_SET", 6, 24, 0},
    {120, "PE_SURF", 17, 84, 4},
    {121, "INT_PE_DATA", 3, 12, 0},
    {122, "EXT_PE_DATA", 4, 16, 8},
    {123, "SU_PARAM_PROPS", 6, 40, 0},
    {124, "B_SURFACE", 9, 36, 0},
    {125, "SURFACE_DATA", 41, 264, 0},
    {126, "NURBS_SURF", 22, 52, 0},
    {127, "KNOT_MULT", 1, 0, 2},
    {128, "KNOT_SET", 1, 0, 8},
    {129, "KNOT_MULT_SUM", 1, 0, 2},
    {130, "PE_CURVE", 15, 60, 4},
    {131, "CU_PARAM_PROPS", 3, 24, 0},
    {132, "PCURVE", 10, 36, 0},
    {133, "TRIMMED_CURVE", 12, 96, 0},
    {134, "B_CURVE", 9, 36, 0},
    {135, "CURVE_DATA", 11, 120, 0},
    {136, "NURBS_CURVE", 13, 32, 0},
    {137, "SP_CURVE", 16, 72, 0},
    {138, "SP_CHART", 4, 24, 88},
    {139, "CU_TREE", 11, 48, 0},
    {141, "GEOMETRIC_OWNER", 4, 16, 0},
    {150, "PLANE_FORM", 2, 48, 0},
    {151, "CYLINDER_FORM", 4, 64, 0},
    {152, "CONE_FORM", 6, 80, 0},
    {153, "SPHERE_FORM", 3, 40, 0},
    {154, "TORUS_FORM", 5, 72, 0},
    {155, "SWEPT_FORM", 2, 32, 0},
    {156, "SWEPT_UV_FORM", 4, 56, 0},
    {157, "SPUN_FORM", 3, 56, 0},
    {158, "VAR_RADIUS_PIPE_FORM", 4, 24, 0},
    {159, "SU_DEGENERACY", 6, 88, 0},
    {160, "SU_TREE", 25, 104, 0},
    {161, "POLYNOMIAL_PATCHES", 2, 4, 4},
    {162, "POLYNOMIAL_PATCH", 29, 144, 0},
    {168, "CHAIN_HEAD", 1, 1, 0},
    {169, "PMARK_ARRAY_INTERNAL", 1, 0, 4},
    {170, "PMARK_ARRAY", 3, 12, 0},
    {171, "ROLL_DATA", 15, 48, 0},
    {172, "SESSION_DATA", 7, 20, 0},
    {180, "POLYNOMIAL_SEGMENTS", 2, 4, 4},
    {181, "POLYNOMIAL_SEGMENT", 12, 72, 0},
    {182, "HVEC_ARRAY", 1, 0, 88},
    {183, "HVEC_ORDERING", 1, 0, 4},
};

TEST_F(SchemaTable, every_type_laid_out_with_4_byte_pointers_has_its_catalogue_size)
{
    // The table holds 137 types and the rows have distinct codes, so this count, together with the
    // null check in the loop, means that no type is left out.
    ASSERT_EQ(std::size(archive_rows), 137u);
    for (const ArchiveRow& row : archive_rows) {
        SCOPED_TRACE(row.name);
        const DS_type_descriptor* type = DS_type_table[row.code];
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->name, row.name);
        ASSERT_EQ(type->n_fields, row.n_fields);
        // The layout is computed on a copy of the descriptors, which leaves the live table with
        // its native layout.
        std::vector<DS_field_descriptor> fields(type->fields, type->fields + type->n_fields);
        const DS_type_layout archive = DS_lay_out_fields(fields, 4);
        EXPECT_EQ(archive.fixed_size, row.fixed_size);
        EXPECT_EQ(archive.element_size, row.element_size);
    }
}

// Expected sizes are those of the built table, to be read against the 4-byte rows above. UNIVERSE
// doubles from 28 to 56, while EVENT_FILTER stays at 15 because it holds no pointers.
TEST_F(SchemaTable, native_layout_uses_8_byte_pointers)
{
    // Padding explains the less obvious numbers. LEAF_TAG_TABLE is 256 * 8 + 4 = 2052, rounded up
    // to 2056. POLYNOMIAL_PATCHES has a 4-byte count, then 4 bytes of padding so that its pointers
    // start at 8. ATTRIB_DEF ends at 53 with no rounding, since its elements are single bytes and
    // can start anywhere.
    struct Case {
        const char* what;
        int code;
        int fixed_size;
        int element_size;
    } cases[] = {
        {"NULLP has no fields and one byte", NULLP_nt, 1, 0},
        {"WORKSPACE is all variable part", WORKSPACE_nt, 0, 1},
        {"EVENT_FILTER is fifteen logicals", EVENT_FILTER_nt, 15, 0},
        {"ATTRIB_DEF's fixed part is not padded", ATTRIB_DEF_nt, 53, 1},
        {"UNIVERSE is seven pointers", UNIVERSE_nt, 56, 0},
        {"LEAF_TAG_TABLE is 256 pointers and a count, padded", LEAF_TAG_TABLE_nt, 2056, 0},
        {"PMARK_ARRAY_INTERNAL holds pointers", PMARK_ARRAY_INTERNAL_nt, 0, 8},
        {"CHART's hvecs follow its fixed part", CHART_nt, 72, 88},
        {"POLYNOMIAL_PATCHES: a count, then pointers aligned to 8", POLYNOMIAL_PATCHES_nt, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DS_type_table[c.code]->fixed_size, c.fixed_size);
        EXPECT_EQ(DS_type_table[c.code]->element_size, c.element_size);
    }
    // The computed layout must agree with what the compiler gives the matching struct, because
    // code reaches the same bytes both through struct members and through schema offsets.
    EXPECT_EQ(sizeof(ASSEMBLY_s), static_cast<std::size_t>(DS_type_table[ASSEMBLY_nt]->fixed_size));
    // The variable part starts right at the end of the fixed part, so this offset equals the fixed
    // size of 53 expected above.
    EXPECT_EQ(offsetof(ATTRIB_DEF_s, fields), 53u);
}

TEST_F(SchemaTable, field_offset_compares_names_exactly)
{
    EXPECT_EQ(DS_field_offset(PBOX_nt, "u_int"), 8);
    // Neither a different case nor a mere prefix may match, and a failed lookup gives -1, which
    // cannot be mistaken for the valid offset 0.
    EXPECT_EQ(DS_field_offset(PBOX_nt, "U_int"), -1);
    EXPECT_EQ(DS_field_offset(PBOX_nt, "u_in"), -1);
    // Codes 0 and 20 are gaps in the table, and the lookup must answer -1 for them too.
    EXPECT_EQ(DS_field_offset(0, "u_int"), -1);
    EXPECT_EQ(DS_field_offset(20, "u_int"), -1);
    // The schema calls this field "delete", a C++ keyword, so the struct member has to be spelled
    // delete_. The lookup takes the schema's spelling.
    EXPECT_EQ(DS_field_offset(BULLETIN_BOARD_nt, "delete"), static_cast<int>(offsetof(BULLETIN_BOARD_s, delete_)));
}

TEST(SchemaLookup, types_are_found_by_name_and_code)
{
    EXPECT_EQ(DS_type_code_of_name("NURBS_SURF"), 126);
    // 0 is the answer for an unknown name, which works because no type has code 0. Matching is
    // case-sensitive, and the name of a pointer target class such as CURVE_cl is not a type name.
    EXPECT_EQ(DS_type_code_of_name("nurbs_surf"), 0);
    EXPECT_EQ(DS_type_code_of_name("CURVE_cl"), 0);
    EXPECT_STREQ(DS_type_descriptor_of(126)->description, "NURBS surface");
    // 184 is one past the highest code in use and -1 lies below the table; both give null.
    EXPECT_EQ(DS_type_descriptor_of(184), nullptr);
    EXPECT_EQ(DS_type_descriptor_of(-1), nullptr);
    EXPECT_EQ(DS_find_field(FACE_nt, "no_such_field"), nullptr);
    // EXPECT_STREQ with nullptr passes only when the other side is null too, so an empty string
    // would fail here.
    EXPECT_STREQ(DS_target_name(1024), nullptr);
    EXPECT_STREQ(DS_target_name(MODEL_DATA_cl), "MODEL_DATA_cl");
}

TEST(SchemaKey, joins_the_modeller_and_schema_versions)
{
    char key[32];
    EXPECT_EQ(DS_schema_version(), 10004);
    // The result is the length of the key without its terminator: 4 for "SCH_", 7 for the modeller
    // version, 1 for the underscore and 5 for the schema version make 17.
    EXPECT_EQ(DS_schema_key(key, sizeof key), 17);
    EXPECT_STREQ(key, "SCH_1001123_10004");
    char short_key[8];
    // A buffer that is too small still yields the full length, while the text is cut to 7
    // characters and a terminator. A caller can detect the cut by a result that is not less than
    // the buffer size.
    EXPECT_EQ(DS_schema_key(short_key, sizeof short_key), 17);
    EXPECT_STREQ(short_key, "SCH_100");
}

TEST(SchemaTransmitBit, value_arrays_and_lists_start_clear)
{
    // Value arrays do not all behave alike: the AXIS, TAG and DIRECTION arrays start set while the
    // others listed start clear. Code 0, which names no type, must answer false.
    struct Case {
        int code;
        bool starts_transmitted;
    } cases[] = {
        {LIST_nt, false},        {INT_VALUES_nt, false},  {REAL_VALUES_nt, false},
        {CHAR_VALUES_nt, false}, {POINT_VALUES_nt, false}, {VECTOR_VALUES_nt, false},
        {SHORT_VALUES_nt, false}, {BOX_VALUES_nt, false}, {AXIS_VALUES_nt, true},
        {TAG_VALUES_nt, true},   {DIRECTION_VALUES_nt, true}, {BODY_nt, true},
        {SP_CHART_nt, false},    {UNIVERSE_nt, false},    {0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(DS_type_starts_transmitted(c.code), c.starts_transmitted) << c.code;
}

// A node of `code` with n variable elements in storage of its own: zero
// bytes behind a header of kind 1 (new permanent node), then the filler.
class NewNode {
public:
    // The code must name a type, since its descriptor is dereferenced without a check. The table
    // must also be built beforehand, or the filler entry is null and the defaults are not applied.
    NewNode(int code, int n, int kind = 1)
    {
        const DS_type_descriptor& type = *DS_type_descriptor_of(code);
        const std::size_t data = type.fixed_size + static_cast<std::size_t>(n) * type.element_size;
        // The byte count is rounded up to whole doubles, with one to spare. Using doubles as
        // storage aligns the node for its widest members, and filling with 0.0 makes every byte
        // zero, so whatever the filler skips reads as zero.
        storage_.assign((sizeof(DS_node_header) + data + 7) / 8 + 1, 0.0);
        header_ = reinterpret_cast<DS_node_header*>(storage_.data());
        // The kind goes into the low 16 bits and the type code into the high 16. A BODY, code 12,
        // of kind 1 gives 12 * 65536 + 1 = 786433.
        header_->kind_bb_type = static_cast<std::uint32_t>(kind) | (static_cast<std::uint32_t>(code) << 16);
        size_ = data;
        // Types without defaults have a null filler. The element count is passed on because some
        // fillers write the variable elements or store the count in the node.
        if (DS_filler_table[code] != nullptr) DS_filler_table[code](get(), n);
    }
    // The node begins directly after its header. Dividing by 8 turns the header size into a number
    // of doubles, which is exact only for a header size that is a multiple of 8.
    node* get() { return reinterpret_cast<node*>(storage_.data() + sizeof(DS_node_header) / 8); }
    // The cast is unchecked, so R has to be the struct that belongs to the code given to the
    // constructor.
    template <class R> R* as() { return reinterpret_cast<R*>(get()); }
    const unsigned char* bytes() { return reinterpret_cast<const unsigned char*>(get()); }
    std::size_t size() const { return size_; }

private:
    std::vector<double> storage_;
    // Points into storage_, which is sized once in the constructor; resizing it later would leave
    // this pointer dangling.
    DS_node_header* header_ = nullptr;
    // Size of the node's data alone, without the header and the spare double, so a scan up to it
    // stays within the node.
    std::size_t size_ = 0;
};

// Whether every byte of [from, to) of the node is zero.
bool zero_between(NewNode& n, std::size_t from, std::size_t to)
{
    for (std::size_t b = from; b < to; ++b)
        if (n.bytes()[b] != 0) return false;
    return true;
}

TEST_F(SchemaTable, a_new_body_holds_its_listed_defaults_and_zeros_elsewhere)
{
    NewNode n(BODY_nt, 0);
    BODY_s& body = *n.as<BODY_s>();
    EXPECT_EQ(body.body_box_tightness, '?');
    EXPECT_EQ(body.state, 1);
    EXPECT_EQ(body.body_type, 6);
    EXPECT_EQ(body.nom_geom_state, 1);
    EXPECT_EQ(body.res_size, NULL_DOUBLE);
    EXPECT_EQ(body.res_linear, NULL_DOUBLE);
    for (double d : {body.body_box.x.low, body.body_box.x.high, body.body_box.y.low, body.body_box.y.high,
                     body.body_box.z.low, body.body_box.z.high})
        EXPECT_EQ(d, NULL_DOUBLE);
    // Everything else is zero: clear the defaults and look at every byte.
    body.body_box_tightness = 0;
    body.state = body.body_type = body.nom_geom_state = 0;
    body.res_size = body.res_linear = 0.0;
    body.body_box = {};
    // Scanning all the bytes, and not just named members, means that a default added to the BODY
    // filler but not listed in this test makes it fail.
    EXPECT_TRUE(zero_between(n, 0, n.size()));
}

TEST_F(SchemaTable, new_nodes_hold_the_defaults_of_their_type)
{
    {
        NewNode n(HVEC_ARRAY_nt, 3);
        const double* d = reinterpret_cast<const double*>(n.bytes());
        // Three elements of 88 bytes are 264 bytes, or 33 doubles, and the filler must reach the
        // last one.
        for (int k = 0; k < 33; ++k) EXPECT_EQ(d[k], NULL_DOUBLE) << "double " << k;
    }
    {
        NewNode n(CHART_nt, 3);
        // CHART ends in the same 88-byte elements as HVEC_ARRAY but has no filler, so all 72 + 3 *
        // 88 = 336 bytes stay zero. Code that reads a new CHART cannot expect null values there.
        EXPECT_EQ(DS_filler_table[CHART_nt], nullptr);
        EXPECT_TRUE(zero_between(n, 0, n.size())) << "a new CHART's hvecs are zero";
    }
    {
        NewNode n(KEY_nt, 4);
        // The four characters have no terminator after them as part of the node, so the string is
        // built with an explicit length.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(n.bytes()), 4), "????");
    }
    {
        NewNode n(CONE_FORM_nt, 0);
        CONE_FORM_s& cone = *n.as<CONE_FORM_s>();
        // Defaults are chosen field by field: the sine stays at zero while the cosine beside it
        // gets the null value.
        EXPECT_EQ(cone.sin_half_angle, 0.0);
        EXPECT_EQ(cone.cos_half_angle, NULL_DOUBLE);
        EXPECT_EQ(cone.axis.z, NULL_DOUBLE);
        EXPECT_EQ(cone.sense, '?');
    }
    {
        NewNode n(LIST_nt, 0);
        EXPECT_EQ(n.as<LIST_s>()->block_length, 20);
        EXPECT_TRUE(n.as<LIST_s>()->notransmit);
    }
    {
        NewNode n(PARTITION_nt, 0);
        EXPECT_TRUE(n.as<PARTITION_s>()->at_pmark);
        EXPECT_TRUE(n.as<PARTITION_s>()->at_current_mark);
    }
    {
        NewNode n(SURFACE_DATA_nt, 0);
        SURFACE_DATA_s& data = *n.as<SURFACE_DATA_s>();
        EXPECT_EQ(data.convexity, 1);
        EXPECT_EQ(data.continuity, 1);
        EXPECT_EQ(data.self_int, 1);
        EXPECT_EQ(data.blend_form_type, '?');
        EXPECT_EQ(data.extended_vint.high, NULL_DOUBLE);
        EXPECT_EQ(data.analytic_form, nullptr);
    }
    {
        NewNode n(KNOT_VECTOR_nt, 2);
        // The filler stores the element count it was given, so the count field agrees with the
        // storage from the start.
        EXPECT_EQ(n.as<KNOT_VECTOR_s>()->knot_count, 2);
    }
    {
        NewNode n(REGION_nt, 0);
        EXPECT_EQ(n.as<REGION_s>()->type, 'V');
    }
    {
        NewNode n(SPHERE_nt, 0);
        EXPECT_EQ(n.as<SPHERE_s>()->sense, '+');
        EXPECT_EQ(n.as<SPHERE_s>()->radius, 0.0) << "analytic surfaces have no other default";
    }
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SchemaDump, matches_the_golden_file)
{
    const std::string golden_path = std::string(GRAVOLITH_TEST_DATA) + "/ds_schema_dump.txt";
    const std::string dump = DS_schema_dump();
    // Only the presence of the variable counts, so any value turns writing on. The stream is a
    // temporary that is flushed and closed at the end of this statement, before the file is read
    // back below.
    if (std::getenv("GRAVOLITH_WRITE_GOLDEN") != nullptr) std::ofstream(golden_path) << dump;
    const std::string golden = read_file(golden_path);
    if (dump == golden) return;
    std::istringstream a(dump), b(golden);
    std::string line_now, line_golden;
    for (int line = 1;; ++line) {
        // Both streams are read before either result is tested, which keeps them on the same line
        // number even when one text is shorter.
        const bool more_now = static_cast<bool>(std::getline(a, line_now));
        const bool more_golden = static_cast<bool>(std::getline(b, line_golden));
        if (!more_now && !more_golden) break;
        // The end checks come first, so a line is compared only when both reads succeeded. A text
        // that ends early counts as a difference at that line.
        if (!more_now || !more_golden || line_now != line_golden) {
            ADD_FAILURE() << "the schema differs from " << golden_path << " at line " << line
                          << "\n  golden: " << (more_golden ? line_golden : "<end>")
                          << "\n  now:    " << (more_now ? line_now : "<end>")
                          << "\nIf the change is meant, rerun with GRAVOLITH_WRITE_GOLDEN=1 and review the diff of the golden file.";
            // ADD_FAILURE does not stop the test, so the return does. One inserted line would
            // shift everything after it, and only the first difference is useful.
            return;
        }
    }
}

}  // namespace
