// Attribute definitions and attributes: the system definitions made at
// start, definition lookups and comparisons, attaching with its refusals,
// the part index, field values, and the face-colour enquiry.
#include <cstring>
#include <string>

#include "tests/kernel/model/model_fixture.h"

namespace {

using Attributes = Model;

// The identifier's text is taken by the node's stored length, not up to a terminator, so a name
// with a null character in it would come back whole. A definition with no identifier gives the
// empty string.
std::string name_of(const ATTRIB_DEF_s* d)
{
    return d->identifier == nullptr ? std::string{}
                                    : std::string(d->identifier->string, DS_variable_length(d->identifier));
}

// One row of expected values. A slot missing from owner_slots is expected to be false, fields must
// match in order and in number, and actions needs eight entries because the test indexes 0 to 7
// without a bound.
struct system_case {
    int type_id;
    const char* name;
    std::vector<int> owner_slots;
    std::vector<int> fields;
    std::vector<int> actions;
};

// The two patterns differ only in action byte 5. With 5 there, as for colour, a second attribute
// of the definition on the same owner is refused; with 6, as for face density, it is accepted.
// Both must be defined above system_cases, which copies them while the file's variables are
// initialised in order.
const std::vector<int> merge5 = {0, 0, 0, 0, 3, 5, 0, 0};
const std::vector<int> merge6 = {0, 0, 0, 0, 3, 6, 0, 0};
constexpr int face = ASS_face_slot, edge = ASS_edge_slot, body = ASS_body_slot;

// The table has 21 rows, the number the test expects on the session's chain, so a new system
// definition needs both a row here and a new count there. Definition 8017 is out of numeric order,
// and it is also the one expected at the head of the chain.
const system_case system_cases[] = {
    {8001, "ZEL/RADA_COLOUR", {face, edge}, {2}, merge5},
    {8002, "ZEL/RADA_BLEND", {edge}, {2, 1}, merge5},
    {8003, "ZEL/RADA_HATCHING", {face}, {2, 1}, merge5},
    {8004, "ZEL/RADA_DENSITY", {body}, {2, 3}, merge5},
    {8005, "ZEL/RADA_PLINES", {face}, {2}, merge5},
    {8006, "ZEL/RADA_PHULL", {face, edge}, {3}, merge5},
    {8013, "ZEL/RADA_REGION", {face}, {3}, merge5},
    {8014, "ZEL/RADA_REFLECTIVITY", {face}, {2, 1}, merge5},
    {8015, "ZEL/RADA_TRANSLUCENCY", {face}, {2}, merge5},
    {8018, "ZEL/RADA_BLEND_V5", {edge}, {2, 1, 2, 5}, merge5},
    {8019, "ZEL/RADA_BAD_FG", {ASS_surface_slot, ASS_curve_slot}, {3, 1}, merge5},
    {8020, "ZEL/RADA_DELETED_FACES", {body}, {1}, merge6},
    {8021, "ZEL/RADA_PLANAR_HATCH", {face}, {2}, merge6},
    {8022, "ZEL/RADA_BLEND_V9", {edge}, {2, 1, 2, 5, 8}, merge6},
    {8023, "ZEL/RADA_REGION_DENSITY", {ASS_region_slot}, {2, 3}, merge6},
    {8024, "ZEL/RADA_FACE_DENSITY", {face}, {2, 3}, merge6},
    {8025, "ZEL/RADA_EDGE_DENSITY", {edge}, {2, 3}, merge6},
    {8026, "ZEL/RADA_VERTEX_DENSITY", {ASS_vertex_slot}, {2, 3}, merge6},
    {8027, "ZEL/RADA_RADIAL_HATCH", {face}, {2}, merge6},
    {8028, "ZEL/RADA_PARAM_HATCH", {face}, {2}, merge6},
    {8017, "ZEL/RADA_NAME", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {3}, {0, 0, 0, 0, 0, 0, 0, 0}},
};

// Counting the chain first rules out definitions that the table does not list, since the loop
// below looks up just the listed ones. The lookups by name and by type id must then give the same
// node, not merely equal ones.
TEST_F(Attributes, every_system_definition_exists_with_its_fields_owners_and_actions)
{
    int in_chain = 0;
    for (ATTRIB_DEF_s* d = DS_session_data()->attrib_def; d != nullptr; d = d->next) ++in_chain;
    EXPECT_EQ(in_chain, 21);
    EXPECT_EQ(DS_session_data()->attrib_def->type_id, 8017) << "the last made heads the chain";
    for (const system_case& c : system_cases) {
        SCOPED_TRACE(c.name);
        ATTRIB_DEF_s* d = ASS_find_attdef_by_name(c.name, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->type_id, c.type_id);
        EXPECT_EQ(ASS_find_attdef_by_type(c.type_id), d);
        EXPECT_EQ(name_of(d), c.name);
        // The number of fields is asserted, which stops the test on a mismatch, because the next
        // loop reads d->fields up to the table's count.
        ASSERT_EQ(ASS_n_fields(d), static_cast<int>(c.fields.size()));
        for (std::size_t k = 0; k < c.fields.size(); ++k) EXPECT_EQ(d->fields[k], c.fields[k]) << "field " << k;
        // Walking the slots rather than the row's list checks both ways: for 8004, owned by
        // bodies, the body slot must be true and the others false.
        for (int slot = 0; slot < ASS_n_owner_slots; ++slot) {
            const bool expected = std::find(c.owner_slots.begin(), c.owner_slots.end(), slot) != c.owner_slots.end();
            EXPECT_EQ(d->legal_owners[slot], expected) << "slot " << slot;
        }
        for (int b = 0; b < 8; ++b) EXPECT_EQ(d->actions[b], c.actions[b]) << "action byte " << b;
        EXPECT_EQ(d->callbacks, nullptr);
    }
}

// An id from 9001 to 9999 yields a name ending in its last three digits, zeros kept, so 9042 gives
// ZEL/TYUA_042, while 9000 itself yields none. 8020 also yields none, although a definition with
// that id exists and is found by its name, so a null here does not mean that the definition is
// absent.
TEST_F(Attributes, type_ids_name_system_and_user_definitions)
{
    struct {
        int type_id;
        const char* name;  // null: no name
    } cases[] = {
        {8001, "ZEL/RADA_COLOUR"}, {8017, "ZEL/RADA_NAME"}, {9042, "ZEL/TYUA_042"}, {9001, "ZEL/TYUA_001"},
        {9999, "ZEL/TYUA_999"},    {8020, nullptr},         {8007, nullptr},        {9000, nullptr},
    };
    for (const auto& c : cases) {
        ATT_DEF_ID_s* id = ASS_attdef_id_of_type(c.type_id);
        if (c.name == nullptr) {
            EXPECT_EQ(id, nullptr) << c.type_id;
            continue;
        }
        ASSERT_NE(id, nullptr) << c.type_id;
        EXPECT_EQ(std::string(id->string, DS_variable_length(id)), c.name);
    }
}

// The second argument is the length of the text: 0 takes the whole literal, a negative length
// finds nothing, and 15 cuts the 16 characters of ZEL/RADA_COLOURS down to ZEL/RADA_COLOUR. A
// shorter prefix does not match.
TEST_F(Attributes, names_are_found_exactly_and_an_empty_name_finds_nothing)
{
    EXPECT_EQ(ASS_find_attdef_by_name("", 0), nullptr);
    EXPECT_EQ(ASS_find_attdef_by_name("ZEL/RADA_COLOUR", -1), nullptr);
    EXPECT_EQ(ASS_find_attdef_by_name("ZEL/RADA_COLOU", 0), nullptr);
    EXPECT_NE(ASS_find_attdef_by_name("ZEL/RADA_COLOURS", 15), nullptr) << "the given length bounds the text";
    // The literal holds five characters, a newline and a null among them, and both come back as
    // question marks. The explicit length carries the text past the null.
    ATT_DEF_ID_s* id = ASS_make_attdef_id("a\nb\0c", 5);
    EXPECT_EQ(std::string(id->string, 5), "a?b?c");
    // Unlike in the lookup by name, a length of 0 does not mean the whole text here: no identifier
    // is made.
    EXPECT_EQ(ASS_make_attdef_id("x", 0), nullptr);
}

// The results met here are 1 for a definition made, 2 for a name already taken and 3 for an action
// value out of place.
TEST_F(Attributes, creating_a_definition_checks_actions_and_names)
{
    const unsigned char ok[8] = {0, 1, 2, 0, 3, 6, 1, 0};
    // Slot 4 alone is set; the eight entries not written out are false by aggregate
    // initialisation.
    const bool owners[13] = {false, false, false, false, true};
    const unsigned char fields[2] = {1, 8};
    ATTRIB_DEF_s* d = nullptr;
    EXPECT_EQ(ASS_create_attdef(&d, 0, ASS_make_attdef_id("app/one", 7), ok, owners, 2, fields), 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type_id, 9000) << "type id 0 becomes the interface type id";
    EXPECT_EQ(DS_session_data()->attrib_def, d);
    // This is a new identifier node with the same text, so names clash by their characters and not
    // by their address. The first argument may be null when the caller does not want the
    // definition back.
    EXPECT_EQ(ASS_create_attdef(nullptr, 0, ASS_make_attdef_id("app/one", 7), ok, owners, 2, fields), 2);

    struct {
        int byte;
        // The limits differ from byte to byte: 2 is refused in bytes 4, 5 and 6 but accepted in
        // byte 2, and byte 5 refuses 2 and 3 yet takes 0, 5 and 6.
        unsigned char value;
    } refused[] = {{0, 3}, {3, 9}, {4, 2}, {5, 2}, {5, 3}, {6, 2}, {7, 5}};
    for (const auto& r : refused) {
        // The other seven bytes stay 0, a value accepted in each position, so a refusal can come
        // only from the byte under test.
        unsigned char actions[8] = {};
        actions[r.byte] = r.value;
        EXPECT_EQ(ASS_create_attdef(nullptr, 0, ASS_make_attdef_id("app/bad", 7), actions, owners, 2, fields), 3)
            << "byte " << r.byte << " value " << int(r.value);
    }
    EXPECT_EQ(ASS_find_attdef_by_name("app/bad", 0), nullptr) << "a refused definition is not made";
}

TEST_F(Attributes, definitions_differing_only_in_the_region_flag_compare_equal)
{
    ATTRIB_DEF_s* a = ASS_find_attdef_by_name("ZEL/RADA_REGION_DENSITY", 0);
    auto* b = reinterpret_cast<ATTRIB_DEF_s*>(DS_copy_node(N(a), DS_permanent));
    // The original allows regions and nothing else, so clearing this flag leaves the copy with no
    // legal owner, and the two still compare equal. The face flag set next does count.
    b->legal_owners[ASS_region_slot] = false;
    EXPECT_TRUE(ASS_attdefs_equal(a, b));
    b->legal_owners[ASS_face_slot] = true;
    EXPECT_FALSE(ASS_attdefs_equal(a, b));
    EXPECT_TRUE(ASS_attdef_ids_equal(nullptr, nullptr));
    EXPECT_FALSE(ASS_attdef_ids_equal(a->identifier, nullptr));
}

// The translator's colour enquiry in the records of the attributes: the
// definition by name, the face's chain, field 0, values 0 to 2.
TEST_F(Attributes, a_face_colour_reads_back_through_the_enquiry_and_a_second_is_refused)
{
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    ATTRIB_DEF_s* colour = ASS_find_attdef_by_name("ZEL/RADA_COLOUR", 0);
    ATTRIBUTE_s* a = ASS_make_attrib(colour);
    const double rgb[3] = {0.25, 0.5, 0.75};
    ASS_set_field(a, 0, 3, rgb);
    ASSERT_EQ(ASS_attach_attrib(N(f), a), MOD_done);

    ATTRIB_DEF_s* found = ASS_find_attdef_by_name("ZEL/RADA_COLOUR", 0);
    int n_colours = 0;
    ATTRIBUTE_s* the_one = nullptr;
    // The chain can hold nodes of other types, so the type is tested before the unchecked cast.
    // Definitions are compared by address, which works because the lookup returns the node that
    // the attribute refers to.
    for (node* m = f->attributes_features; m != nullptr; m = ASS_chain_next(m)) {
        if (DS_node_type(m) != ATTRIBUTE_nt) continue;
        auto* attribute = reinterpret_cast<ATTRIBUTE_s*>(m);
        if (attribute->definition != found) continue;
        ++n_colours;
        the_one = attribute;
    }
    ASSERT_EQ(n_colours, 1);
    auto* values = reinterpret_cast<REAL_VALUES_s*>(the_one->fields[0]);
    ASSERT_EQ(DS_node_type(values), REAL_VALUES_nt);
    EXPECT_EQ(DS_variable_length(values), 3);
    EXPECT_EQ(values->values[0], 0.25);
    EXPECT_EQ(values->values[1], 0.5);
    EXPECT_EQ(values->values[2], 0.75);
    EXPECT_TRUE(ASS_check_attrib(a));

    ATTRIBUTE_s* second = ASS_make_attrib(colour);
    // Colour has 5 in action byte 5, so one face takes one colour. Attaching the first attribute
    // again, below, gives MOD_owned_outside instead, because it already has an owner.
    EXPECT_EQ(ASS_attach_attrib(N(f), second), MOD_already_set);
    EXPECT_EQ(second->owner, nullptr) << "a refusal changes nothing";
    EXPECT_EQ(ASS_attach_attrib(N(f), a), MOD_owned_outside);

    ATTRIB_DEF_s* density = ASS_find_attdef_by_name("ZEL/RADA_FACE_DENSITY", 0);
    EXPECT_EQ(ASS_attach_attrib(N(f), ASS_make_attrib(density)), MOD_done);
    EXPECT_EQ(ASS_attach_attrib(N(f), ASS_make_attrib(density)), MOD_done) << "action byte 5 is 6: several allowed";
    LIST_s* densities = ASS_attribs_of_owner(N(f), density);
    ASSERT_NE(densities, nullptr);
    EXPECT_EQ(densities->list_length, 2);
    LIST_s* of_part = ASS_attribs_of_part(N(b), density);
    ASSERT_NE(of_part, nullptr);
    EXPECT_EQ(of_part->list_length, 2);
    EXPECT_TRUE(DS_check(2));
}

// The same result covers different causes: colour lists faces and edges, which excludes the fin
// and the body, while the curve is of a type that its definition allows but belongs to no part.
TEST_F(Attributes, owners_that_may_not_hold_an_attribute_are_refused_with_6)
{
    BODY_s* b = make_body();
    auto* fin = reinterpret_cast<HALFEDGE_s*>(permanent(HALFEDGE_nt));
    node* unheld_curve = line();
    ATTRIB_DEF_s* bad_fg = ASS_find_attdef_by_name("ZEL/RADA_BAD_FG", 0);
    ATTRIB_DEF_s* colour = ASS_find_attdef_by_name("ZEL/RADA_COLOUR", 0);
    EXPECT_EQ(ASS_attach_attrib(N(fin), ASS_make_attrib(colour)), MOD_not_legal);
    EXPECT_EQ(ASS_attach_attrib(unheld_curve, ASS_make_attrib(bad_fg)), MOD_not_legal) << "a curve of no part";
    EXPECT_EQ(ASS_attach_attrib(N(b), ASS_make_attrib(colour)), MOD_not_legal) << "colour is for faces and edges";
}

// The index keeps one list entry per definition, however many attributes share it. Two colours and
// one hatching make 2 entries but 3 attributes, and a null definition asks for all three. Deleting
// c1 leaves the colour entry in place for c2.
TEST_F(Attributes, the_part_index_loses_its_entry_and_then_its_list_with_the_last_attribute)
{
    BODY_s* b = make_body();
    FACE_s* f1 = make_face(b);
    FACE_s* f2 = make_face(b);
    ATTRIB_DEF_s* colour = ASS_find_attdef_by_name("ZEL/RADA_COLOUR", 0);
    ATTRIB_DEF_s* hatch = ASS_find_attdef_by_name("ZEL/RADA_HATCHING", 0);
    ATTRIBUTE_s* c1 = ASS_make_attrib(colour);
    ATTRIBUTE_s* c2 = ASS_make_attrib(colour);
    ATTRIBUTE_s* h = ASS_make_attrib(hatch);
    ASSERT_EQ(ASS_attach_attrib(N(f1), c1), MOD_done);
    ASSERT_EQ(ASS_attach_attrib(N(f2), c2), MOD_done);
    ASSERT_EQ(ASS_attach_attrib(N(f1), h), MOD_done);
    ASSERT_NE(b->attribute_chains, nullptr);
    EXPECT_EQ(b->attribute_chains->list_length, 2) << "one entry per definition";
    EXPECT_EQ(ASS_attribs_of_part(N(b), colour)->list_length, 2);
    EXPECT_EQ(ASS_attribs_of_part(N(b), nullptr)->list_length, 3);

    ASS_delete_attrib_of_part(h, N(b));
    EXPECT_EQ(b->attribute_chains->list_length, 1) << "the hatching entry goes with its only attribute";
    ASS_delete_attrib_of_part(c1, N(b));
    ASS_delete_attrib_of_part(c2, N(b));
    EXPECT_EQ(b->attribute_chains, nullptr) << "the index list goes with the last attribute";
    EXPECT_EQ(f1->attributes_features, nullptr);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Attributes, a_detached_attribute_is_kept_by_the_partition_and_can_be_attached_again)
{
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    b->state = MOD_part_stored;
    ATTRIB_DEF_s* colour = ASS_find_attdef_by_name("ZEL/RADA_COLOUR", 0);
    ATTRIBUTE_s* a = ASS_make_attrib(colour);
    EXPECT_EQ(ASS_detach_attrib(a), MOD_owned_outside) << "an unowned attribute";
    ASSERT_EQ(ASS_attach_attrib(N(f), a), MOD_done);
    // The state is set again after attaching, so that the modified state seen below can come only
    // from the detach.
    b->state = MOD_part_stored;

    ASSERT_EQ(ASS_detach_attrib(a), MOD_done);
    EXPECT_EQ(a->owner, N(world)) << "detached into the face's partition";
    EXPECT_EQ(N(world->attribute), N(a)) << "on the WORLD's chain of attributes";
    EXPECT_EQ(f->attributes_features, nullptr);
    EXPECT_EQ(b->attribute_chains, nullptr) << "the part index goes with its last entry";
    EXPECT_EQ(b->state, MOD_part_modified);
    EXPECT_EQ(ASS_detach_attrib(a), MOD_owned_outside) << "a partition keeps it already";
    EXPECT_TRUE(ASS_check_attrib(a));

    // An attribute held by a partition may be attached directly, whereas one held by a face is
    // refused until it is detached.
    ASSERT_EQ(ASS_attach_attrib(N(f), a), MOD_done) << "from the partition back to an entity";
    EXPECT_EQ(a->owner, N(f));
    EXPECT_EQ(world->attribute, nullptr) << "off the WORLD's chain";
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Attributes, deleting_an_owned_attribute_frees_an_emptied_index_and_marks_its_part_modified)
{
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    ATTRIB_DEF_s* colour = ASS_find_attdef_by_name("ZEL/RADA_COLOUR", 0);
    ATTRIBUTE_s* a = ASS_make_attrib(colour);
    ASSERT_EQ(ASS_attach_attrib(N(f), a), MOD_done);
    ASSERT_NE(b->attribute_chains, nullptr);
    b->state = MOD_part_stored;

    // No part is passed here, unlike ASS_delete_attrib_of_part; the part's index and state must
    // still be brought up to date through the attribute's owner. The attribute must not be used
    // afterwards.
    ASS_delete_attrib(a);
    EXPECT_EQ(f->attributes_features, nullptr);
    EXPECT_EQ(b->attribute_chains, nullptr) << "the index list goes with its last entry";
    EXPECT_EQ(b->state, MOD_part_modified);

    ATTRIBUTE_s* kept = ASS_make_attrib(colour);
    // The WORLD accepts a colour although the definition's owner slots name just faces and edges.
    ASSERT_EQ(ASS_attach_attrib(N(world), kept), MOD_done);
    ASSERT_EQ(N(world->attribute), N(kept));
    ASS_delete_attrib(kept);
    EXPECT_EQ(world->attribute, nullptr) << "a partition's attribute leaves the WORLD's chain";
    EXPECT_TRUE(DS_check(2));
}

// The part's index list and the value nodes of a field carry the typed
// flag of their node headers, as received nodes do.
TEST_F(Attributes, the_part_index_list_and_field_values_carry_the_typed_header_flag)
{
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    ATTRIBUTE_s* c = ASS_make_attrib(ASS_find_attdef_by_name("ZEL/RADA_COLOUR", 0));
    const double rgb[3] = {1, 0, 0};
    ASS_set_field(c, 0, 3, rgb);
    ASSERT_EQ(ASS_attach_attrib(N(f), c), MOD_done);
    ASSERT_NE(b->attribute_chains, nullptr);
    // One bit is masked out of the header member, so its other bits cannot affect the answer. The
    // untyped pointer lets the same test serve the list and the value node.
    const auto typed = [](const void* n) { return (DS__header_of(n)->eph_traverse_transmit & DS_header_transmit_bit) != 0; };
    EXPECT_TRUE(typed(b->attribute_chains));
    EXPECT_TRUE(typed(c->fields[0]));
}

// An axis is stored as two vectors, so a count of 2 takes four vectors in and 4 x 3 x 8 = 96 bytes
// are compared on the way out. Axis values are copied to the caller's array, which is also
// returned; the int field, read with no array, returns its node. A field never set returns null
// and a count of 0.
TEST_F(Attributes, field_values_of_every_type_read_back_with_their_counts)
{
    const unsigned char fields[4] = {ASS_axis_field, ASS_char_field, ASS_int_field, ASS_tag_field};
    const unsigned char actions[8] = {};
    const bool owners[13] = {false, false, false, false, true};
    ATTRIB_DEF_s* d = nullptr;
    ASSERT_EQ(ASS_create_attdef(&d, 0, ASS_make_attdef_id("app/fields", 10), actions, owners, 4, fields), 1);
    ATTRIBUTE_s* a = ASS_make_attrib(d);
    const vector axes[4] = {{0, 0, 0}, {0, 0, 1}, {1, 2, 3}, {1, 0, 0}};
    ASS_set_field(a, 0, 2, axes);
    ASS_set_field(a, 1, 3, "abc");
    const int ints[2] = {7, -7};
    ASS_set_field(a, 2, 2, ints);

    int count = 0;
    vector out[4] = {};
    EXPECT_EQ(ASS_read_field(&count, a, 0, out), out);
    EXPECT_EQ(count, 2) << "four stored vectors are two axes";
    EXPECT_EQ(std::memcmp(out, axes, 96), 0);
    EXPECT_EQ(ASS_field_length(a, 1), 3);
    EXPECT_EQ(DS_node_type(ASS_read_field(&count, a, 2, nullptr)), INT_VALUES_nt);
    EXPECT_EQ(ASS_read_field(&count, a, 3, nullptr), nullptr);
    EXPECT_EQ(count, 0);
    ASS_set_field(a, 2, 0, nullptr);
    EXPECT_EQ(a->fields[2], nullptr) << "a count of 0 empties the field";
    EXPECT_TRUE(ASS_check_attrib(a));
    // Both fields now point at the same node. The pointer is cleared again after the check, so the
    // node is left with a single field referring to it.
    a->fields[3] = a->fields[1];
    EXPECT_FALSE(ASS_check_attrib(a)) << "a CHAR_VALUES node in a tag field";
    a->fields[3] = nullptr;
}

}  // namespace
