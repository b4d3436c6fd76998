// Copying entities, describing them, and making and reading attribute
// definitions through the interface, on a received cube in a real session:
// every error of the definition record's table, the owners read back in
// slot order, the copy of a part and the refusal of a face, and the
// description's head line and tag references.
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Gives each test a session of its own: SetUp starts one, receives the cube and collects the tags
// of its parts and faces, and TearDown stops it. Tags are therefore good only within one test. The
// tests switch the call flags freely, since TearDown puts them back before it stops the session.
class InterfaceCubeSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        // Setting SHOW in the environment, to whatever value, turns the printing of kernel reports
        // on. Most tests here provoke errors on purpose, so printing is off otherwise.
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        const std::string key = std::string(GRAVOLITH_TEST_DATA) + "/transfer/cube.xmt_txt";
        int n_parts = 0;
        int* tags = nullptr;
        ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
        // The tags are copied out before the received array is released with std::free. The texts
        // and arrays that the ask functions return go back through GM_MEMORY_free instead.
        parts.assign(tags, tags + n_parts);
        std::free(tags);
        // Walks the tags upwards from 1, so `faces` is in ascending tag order and faces.at(0) is
        // the face with the lowest tag. Parts are not searched for here because the receive
        // already returned them.
        for (int t = 1; t <= DS_highest_tag(); ++t)
            if (DS_node_type(DS_node_of_tag(t)) == FACE_nt) faces.push_back(t);
    }
    void TearDown() override
    {
        // The first flag is argument checking. Several tests end with it off, and the next session
        // must not start in that state.
        GMU_set_call_flags(true, false, true);
        EXPECT_EQ(GM_session_stop(), 0);
    }

    static GM_ERROR_sf last_error()
    {
        // The was_error answer is dropped. Callers compare the fields of the record instead, which
        // starts out zeroed.
        GM_LOGICAL_t was_error = 0;
        GM_ERROR_sf error{};
        GM_ERROR_ask_last(&was_error, &error);
        return error;
    }

    std::vector<int> parts;
    std::vector<int> faces;
};

// Owns the strings and arrays that a GM_ATTDEF_sf merely points to. The defaults, once given a
// free name, make a definition that is accepted, so a case needs to change just the one thing it
// is about.
struct definition_record {
    std::string name;
    int attdef_class = 5801;
    std::vector<int> owners{5004};
    std::vector<int> fields{5902};
    // The marker for "not overridden" is -2 because -1 is itself a count under test. With -1 the
    // record claims a negative count while `fields` still holds its one token.
    int n_fields_override = -2;  // the field count when not -2
    bool null_name = false;
};

// The result borrows its pointers from `r`, so `r` must outlive it and must not have its name or
// vectors changed in between. The reference is not const because the name is handed on as a
// writable char pointer.
GM_ATTDEF_sf as_sf(definition_record& r)
{
    return GM_ATTDEF_sf{r.null_name ? nullptr : r.name.data(), r.attdef_class, static_cast<int>(r.owners.size()),
                        r.owners.data(), r.n_fields_override != -2 ? r.n_fields_override : static_cast<int>(r.fields.size()),
                        r.fields.data()};
}

// Each case makes one refused call and compares the returned code with the stored error record.
// Many faults appear twice, with checking on and off, to show that the refusal does not depend on
// argument checking.
TEST_F(InterfaceCubeSession, EveryErrorOfTheDefinitionRecord)
{
    struct error_case {
        const char* what;
        definition_record record;
        bool checking;
        GM_ERROR_code_t code;
        int argument;
        // Mild unless a case says otherwise; the null name is the one that asks for serious.
        GM_ERROR_severity_t severity = GM_ERROR_mild;
    };
    auto named = [](const char* name) {
        definition_record r;
        r.name = name;
        return r;
    };
    // Names the record first and then applies the change. The changed records carry short names of
    // their own, so a definition wrongly left by one of them could not be taken for another's in
    // the lookup after the call.
    auto with = [&](const char* name, auto change) {
        definition_record r = named(name);
        change(r);
        return r;
    };
    const std::vector<error_case> cases = {
        {"a null name", with("x", [](auto& r) { r.null_name = true; }), true, GM_ERROR_system_error, 0,
         GM_ERROR_serious},
        {"a line feed in the name", named("two\nlines"), true, GM_ERROR_bad_name, 1},
        {"a carriage return in the name", named("two\rlines"), true, GM_ERROR_bad_name, 1},
        {"an empty name", named(""), true, GM_ERROR_bad_name, 1},
        {"an empty name, unchecked", named(""), false, GM_ERROR_bad_name, 1},
        {"a reserved name", named("ZEL/TYPE_MINE"), true, GM_ERROR_bad_name, 1},
        {"a reserved name, unchecked", named("ZEL/TYPE_MINE"), false, GM_ERROR_bad_name, 1},
        {"a class below the table", with("c1", [](auto& r) { r.attdef_class = 5800; }), true,
         GM_ERROR_bad_request_code, 1},
        {"a class above the table, unchecked", with("c2", [](auto& r) { r.attdef_class = 5808; }), false,
         GM_ERROR_bad_request_code, 1},
        {"no owners", with("o1", [](auto& r) { r.owners.clear(); }), true, GM_ERROR_not_found, 1},
        {"no owners, unchecked", with("o2", [](auto& r) { r.owners.clear(); }), false, GM_ERROR_not_found, 1},
        {"an owner outside the table", with("o3", [](auto& r) { r.owners = {5004, 1234}; }), true,
         GM_ERROR_wrong_entity_in_array, 1},
        {"an owner outside the table, unchecked", with("o4", [](auto& r) { r.owners = {1234}; }), false,
         GM_ERROR_wrong_entity_in_array, 1},
        {"an owner named twice", with("o5", [](auto& r) { r.owners = {5004, 5004}; }), true,
         GM_ERROR_duplicate_array_item, 1},
        {"an owner named twice, unchecked", with("o6", [](auto& r) { r.owners = {5004, 5004}; }), false,
         GM_ERROR_duplicate_array_item, 1},
        {"a surface owner of a class that refuses geometry",
         with("g1", [](auto& r) { r.attdef_class = 5802, r.owners = {2003}; }), true, GM_ERROR_illegal_owner, 1},
        {"a point owner of a class that refuses geometry, unchecked",
         with("g2", [](auto& r) { r.attdef_class = 5805, r.owners = {2501}; }), false, GM_ERROR_illegal_owner, 1},
        {"a field token outside the table", with("f1", [](auto& r) { r.fields = {5902, 5909}; }), true,
         GM_ERROR_bad_request_code, 1},
        {"a tag field, which the check lets by", with("f2", [](auto& r) { r.fields = {5908}; }), true,
         GM_ERROR_bad_request_code, 1},
        {"a negative field count", with("f3", [](auto& r) { r.n_fields_override = -1; }), true,
         GM_ERROR_array_too_short, 1},
        {"a negative field count, unchecked", with("f4", [](auto& r) { r.n_fields_override = -1; }), false,
         GM_ERROR_array_too_short, 1},
        {"the name of a system definition", named("ZEL/RADA_COLOUR"), true, GM_ERROR_existing_attdef, 1},
    };
    // The case is taken by value because as_sf needs a record it can write to and the table is
    // const. The copy lives to the end of the pass, which keeps the pointers in `sf` valid for the
    // call.
    for (error_case c : cases) {
        SCOPED_TRACE(c.what);
        GMU_set_call_flags(c.checking, false, true);
        const GM_ATTDEF_sf sf = as_sf(c.record);
        int attdef = -1;
        EXPECT_EQ(GM_ATTDEF_create(&sf, &attdef), c.code);
        // The record is copied before GM_ATTDEF_find below makes another interface call.
        const GM_ERROR_sf error = last_error();
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.argument_number, c.argument);
        EXPECT_EQ(error.severity, c.severity);
        EXPECT_STREQ(error.function, "GM_ATTDEF_create");
        // Three kinds of case skip the lookup: a null name and an empty one give nothing to look
        // for, and the system definition's name does belong to a definition, so finding it would
        // be right.
        if (!c.record.null_name && !c.record.name.empty() && c.code != GM_ERROR_existing_attdef) {
            int found = -1;
            // A name without a definition is no error to the find: it returns 0 and gives tag 0.
            // Starting `found` at -1 shows that the 0 was written by the call.
            EXPECT_EQ(GM_ATTDEF_find(c.record.name.c_str(), &found), 0);
            EXPECT_EQ(found, 0) << "no definition left behind";
        }
    }
    GMU_set_call_flags(true, false, true);
    // A five-character name is not refused for its prefix; a second
    // definition of the same name is.
    definition_record short_name = named("ZEL/T");
    // `sf` points into short_name and serves both creations, so the second call differs from the
    // first in nothing but the name being taken by then.
    const GM_ATTDEF_sf sf = as_sf(short_name);
    int made = 0;
    ASSERT_EQ(GM_ATTDEF_create(&sf, &made), 0);
    EXPECT_NE(made, 0);
    int again = 0;
    EXPECT_EQ(GM_ATTDEF_create(&sf, &again), GM_ERROR_existing_attdef);
    int found = 0;
    EXPECT_EQ(GM_ATTDEF_find("ZEL/T", &found), 0);
    // The refused second creation has neither replaced nor hidden the first definition.
    EXPECT_EQ(found, made);
}

TEST_F(InterfaceCubeSession, ADefinitionReadsBackWithItsOwnersInSlotOrder)
{
    definition_record r;
    r.name = "MINE/marks";
    r.attdef_class = 5806;
    // Deliberately not in the order expected back: 2002, 5011, 5004, 5006 goes in and 5006, 5011,
    // 5004, 2002 comes out. The fields 5905, 5901, 5904 are out of numeric order too, but must
    // come back just as given.
    r.owners = {2002, 5011, 5004, 5006};
    r.fields = {5905, 5901, 5904};
    const GM_ATTDEF_sf sf = as_sf(r);
    int made = 0;
    ASSERT_EQ(GM_ATTDEF_create(&sf, &made), 0);
    GM_ATTDEF_sf back{};
    ASSERT_EQ(GM_ATTDEF_ask(made, &back), 0);
    ASSERT_NE(back.name, nullptr);
    EXPECT_STREQ(back.name, "MINE/marks");
    EXPECT_EQ(back.attdef_class, 5806);
    // The counts are asserted, not just expected, because the next comparison reads that many
    // entries through the returned pointer.
    ASSERT_EQ(back.n_owner_types, 4);
    EXPECT_EQ(std::vector<int>(back.owner_types, back.owner_types + 4), (std::vector<int>{5006, 5011, 5004, 2002}))
        << "region follows shell, curves come last";
    ASSERT_EQ(back.n_field_types, 3);
    EXPECT_EQ(std::vector<int>(back.field_types, back.field_types + 3), (std::vector<int>{5905, 5901, 5904}));
    // The name and both arrays belong to the caller after the ask, and each is freed separately.
    EXPECT_EQ(GM_MEMORY_free(back.name), 0);
    EXPECT_EQ(GM_MEMORY_free(back.owner_types), 0);
    EXPECT_EQ(GM_MEMORY_free(back.field_types), 0);

    int colour = 0;
    ASSERT_EQ(GM_ATTDEF_find("ZEL/RADA_COLOUR", &colour), 0);
    GM_ATTDEF_sf system{};
    ASSERT_EQ(GM_ATTDEF_ask(colour, &system), 0);
    EXPECT_EQ(system.attdef_class, 5801);
    // 5004 comes before 5002 here, as 5006 comes before 5004 above; the read-back order is one of
    // slots and not of ascending tokens.
    EXPECT_EQ(std::vector<int>(system.owner_types, system.owner_types + system.n_owner_types),
              (std::vector<int>{5004, 5002}));
    EXPECT_EQ(std::vector<int>(system.field_types, system.field_types + system.n_field_types),
              (std::vector<int>{5902}));
    GM_MEMORY_free(system.name);
    GM_MEMORY_free(system.owner_types);
    GM_MEMORY_free(system.field_types);

    // Unchecked, a face is no definition and a dead tag names nothing.
    GMU_set_call_flags(false, false, true);
    // `back` still holds the pointers freed above. It serves merely as somewhere to write, and
    // nothing is read from it after these refusals.
    EXPECT_EQ(GM_ATTDEF_ask(faces.at(0), &back), GM_ERROR_wrong_entity);
    EXPECT_EQ(GM_ATTDEF_ask(DS_highest_tag() + 5, &back), GM_ERROR_not_an_entity);
    EXPECT_EQ(last_error().argument_number, 1);
}

TEST_F(InterfaceCubeSession, APartIsCopiedAndAFaceIsNot)
{
    ASSERT_EQ(parts.size(), 1u);
    int copy = 0;
    ASSERT_EQ(GM_ENTITY_copy(parts[0], &copy), 0);
    EXPECT_NE(copy, 0);
    // The tag and, below, the node are compared separately: the copy must be a second body, not a
    // second tag for the same one.
    EXPECT_NE(copy, parts[0]);
    EXPECT_EQ(DS_node_type(DS_node_of_tag(copy)), BODY_nt);
    EXPECT_NE(DS_node_of_tag(copy), DS_node_of_tag(parts[0]));

    int refused = -1;
    EXPECT_EQ(GM_ENTITY_copy(faces.at(0), &refused), GM_ERROR_wrong_entity);
    const GM_ERROR_sf error = last_error();
    // The refusal names no argument, so the number is 0. The offending face is given through the
    // record's entity field.
    EXPECT_EQ(error.argument_number, 0);
    EXPECT_EQ(error.entity, faces.at(0));

    // The surface of a face is copied with what it depends on.
    auto* face = reinterpret_cast<FACE_s*>(DS_node_of_tag(faces.at(0)));
    // The face holds its surface as a node pointer, while the interface takes tags, hence the
    // conversion.
    const int surface = DS_tag_of_node(face->surface);
    int surface_copy = 0;
    ASSERT_EQ(GM_ENTITY_copy(surface, &surface_copy), 0);
    EXPECT_EQ(DS_node_type(DS_node_of_tag(surface_copy)), DS_node_type(face->surface));
    EXPECT_NE(surface_copy, surface);
}

TEST_F(InterfaceCubeSession, DescriptionsAndTheirErrors)
{
    const GM_ENTITY_ask_description_o_t version_1{1}, version_2{2};
    char* text = nullptr;
    // Tag 0 is accepted and not refused. The empty text is still an allocated string, which the
    // caller has to free like a longer one.
    ASSERT_EQ(GM_ENTITY_ask_description(0, &version_1, &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "") << "tag 0 has the empty description";
    GM_MEMORY_free(text);

    const int face = faces.at(0);
    ASSERT_EQ(GM_ENTITY_ask_description(face, &version_1, &text), 0);
    ASSERT_NE(text, nullptr);
    const std::string described = text;
    GM_MEMORY_free(text);
    const std::string head = "GM_CLASS_face tag #" + std::to_string(face) + "\n";
    // For a face with tag 12 the head is "GM_CLASS_face tag #12" and a line feed. If the
    // description were shorter than that, substr would return what there is and the comparison
    // would fail without an exception.
    EXPECT_EQ(described.substr(0, head.size()), head);
    // The line feed in the pattern ties it to the start of a line after the head.
    EXPECT_EQ(described.find("\ntag is #"), std::string::npos) << "the tag line is left out";
    auto* f = reinterpret_cast<FACE_s*>(DS_node_of_tag(face));
    const int shell = DS_tag_of_node(reinterpret_cast<node*>(f->shell));
    // A shell without a tag would turn the searches below into searches for "#0", so the test
    // stops here in that case.
    ASSERT_NE(shell, 0);
    EXPECT_NE(described.find("#" + std::to_string(shell)), std::string::npos)
        << "the face's shell is referred to by its tag\n"
        << described;
    EXPECT_LT(described.size(), 8000u);
    // Each field line gives the field's name and its values, not the text of
    // a format.
    EXPECT_EQ(described.find('%'), std::string::npos) << described;
    // Pins the layout of a field line: at least 26 spaces, the field's name, a colon and the
    // value.
    EXPECT_NE(described.find(std::string(26, ' ') + "shell: #" + std::to_string(shell)), std::string::npos)
        << described;

    struct error_case {
        const char* what;
        int tag;
        const GM_ENTITY_ask_description_o_t* options;
        // When false, a null pointer is passed in place of the address of the output.
        bool with_output;
        bool checking;
        GM_ERROR_code_t code;
        int argument;
    };
    const error_case cases[] = {
        {"null options", face, nullptr, true, true, GM_ERROR_null_arg_address, 2},
        {"null output", face, &version_1, false, true, GM_ERROR_null_arg_address, 3},
        {"unknown options version", face, &version_2, true, true, GM_ERROR_o_t_version_unknown, 2},
        {"a tag without node", DS_highest_tag() + 7, &version_1, true, true, GM_ERROR_not_an_entity, 0},
        {"a tag without node, unchecked", DS_highest_tag() + 7, &version_1, true, false, GM_ERROR_not_an_entity, 0},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.what);
        GMU_set_call_flags(c.checking, false, true);
        char* out = nullptr;
        EXPECT_EQ(GM_ENTITY_ask_description(c.tag, c.options, c.with_output ? &out : nullptr), c.code);
        // A refused call leaves the output pointer as it was, so there is nothing to free on this
        // path.
        EXPECT_EQ(out, nullptr);
        const GM_ERROR_sf error = last_error();
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.argument_number, c.argument);
    }
    // Unchecked, an unknown version is not looked at.
    GMU_set_call_flags(false, false, true);
    // These are the options refused as an unknown version in the table above, where checking was
    // on.
    ASSERT_EQ(GM_ENTITY_ask_description(face, &version_2, &text), 0);
    GM_MEMORY_free(text);
}

// A tag above the highest tag issued names an internal node (the bulletin
// board, a geometry's data): it is described as internal, and that is no
// misclassification to report.
TEST_F(InterfaceCubeSession, AnInternalNodeIsDescribedAsInternalWithoutAReport)
{
    int internal = 0;
    // Searches downwards from the top of the high tags and stops at the first one that has a node.
    // The search gives up after 100000 tags; `internal` is then still 0 and the assertion below
    // fails.
    for (int t = DS_highest_high_tag; t > DS_highest_high_tag - 100000 && internal == 0; --t)
        if (DS_node_of_tag(t) != nullptr) internal = t;
    ASSERT_GT(internal, DS_highest_tag());

    const GM_ENTITY_ask_description_o_t version_1{1};
    char* text = nullptr;
    ASSERT_EQ(GM_ENTITY_ask_description(internal, &version_1, &text), 0);
    ASSERT_NE(text, nullptr);
    const std::string described = text;
    GM_MEMORY_free(text);
    // Calling rfind with position 0 tests for a prefix: it gives 0 if the text begins with the
    // word and npos otherwise, without searching the rest.
    EXPECT_EQ(described.rfind("Internal ", 0), 0u) << described;
    // This reads the kernel's own report and not the interface's error record, because the call
    // itself succeeds and a misclassification would show up in the report alone.
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_NE(std::string(last.routine), "ask_description") << "reported as wrongly classified";
}

}  // namespace
