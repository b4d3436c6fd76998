// The entity, attribute and interface-memory functions on a received part
// in a real session: the face-colour road the import takes, the field
// checks, attribute creation, deletion of parts, and the memory codes.
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Exercises the entity, attribute and memory calls on a cube received into a real session. SetUp
// keeps the part tags, looks up the colour definition and scans the tags for the faces and one
// halfedge; the tests start from these. faces_coloured splits the faces by asking for their
// attributes, and tests that create an attribute pick a plain face from it, as a coloured one
// already has its only one. Outputs are often preset to a value the call must not leave, which
// proves that they are written.
class ReceivedCube : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        const std::string key = std::string(GRAVOLITH_TEST_DATA) + "/transfer/cube.xmt_txt";
        int n_parts = 0;
        int* tags = nullptr;
        ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
        // Copied out first, because the received array is the caller's to free.
        parts.assign(tags, tags + n_parts);
        std::free(tags);
        ASSERT_EQ(GM_ATTDEF_find("ZEL/RADA_COLOUR", &colour), 0);
        // Tags are numbered from 1 up to the highest in use, so the scan meets every node, and
        // faces ends up in tag order.
        for (int t = 1; t <= DS_highest_tag(); ++t) {
            const int type = DS_node_type(DS_node_of_tag(t));
            if (type == FACE_nt) faces.push_back(t);
            // Zero is no tag and stands for "none yet", so only the first halfedge is kept.
            if (type == HALFEDGE_nt && halfedge == 0) halfedge = t;
        }
    }
    void TearDown() override { EXPECT_EQ(GM_session_stop(), 0); }

    // The faces with and without a colour attribute.
    std::vector<int> faces_coloured(bool coloured)
    {
        std::vector<int> out;
        for (int face : faces) {
            int n = -1;
            // With a null array argument the call only counts, and there is nothing to free.
            EXPECT_EQ(GM_ENTITY_ask_attribs(face, colour, &n, nullptr), 0);
            // A face holds at most one colour, so n is 0 or 1 and the comparison picks either
            // group with one test.
            if ((n == 1) == coloured) out.push_back(face);
        }
        return out;
    }

    std::vector<int> parts;
    std::vector<int> faces;
    int halfedge = 0;
    int colour = 0;
};

TEST_F(ReceivedCube, TheColourDefinitionIsFoundByItsExactName)
{
    EXPECT_NE(colour, 0);
    // The near misses differ in case, or by one letter too few or too many, which rules out prefix
    // and case-blind matching. A name that is not found is no error: the code is 0 and the tag
    // comes back as 0.
    const struct {
        const char* name;
        bool found;
    } cases[] = {{"ZEL/RADA_COLOUR", true}, {"zel/rada_colour", false}, {"ZEL/RADA_COLOU", false},
                 {"ZEL/RADA_COLOURS", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int found = -1;
        EXPECT_EQ(GM_ATTDEF_find(c.name, &found), 0);
        EXPECT_EQ(found, c.found ? colour : 0);
    }
}

TEST_F(ReceivedCube, AColouredFaceHasOneAttributeWithThreeReals)
{
    const std::vector<int> coloured = faces_coloured(true);
    ASSERT_EQ(coloured.size(), 2u) << "the cube file colours two faces";
    int n = 0;
    int* attribs = nullptr;
    ASSERT_EQ(GM_ENTITY_ask_attribs(coloured[0], colour, &n, &attribs), 0);
    ASSERT_EQ(n, 1);
    ASSERT_NE(attribs, nullptr);
    double rgb[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GM_ATTRIB_ask_nth_double(attribs[0], 0, i, &rgb[i]), 0);
    for (double component : rgb) {
        EXPECT_GE(component, 0.0);
        EXPECT_LE(component, 1.0);
    }
    double beyond = 0;
    // Indices and field numbers count from 0. Index 3 is therefore one past the three reals, and
    // field 1 is past the definition's single field; each mistake has its own code.
    EXPECT_EQ(GM_ATTRIB_ask_nth_double(attribs[0], 0, 3, &beyond), GM_ERROR_bad_index);
    EXPECT_EQ(GM_ATTRIB_ask_nth_double(attribs[0], 1, 0, &beyond), GM_ERROR_bad_field_number);
    int owner = 0;
    EXPECT_EQ(GM_ATTRIB_ask_owner(attribs[0], &owner), 0);
    EXPECT_EQ(owner, coloured[0]);
    // The array of attributes was allocated for the caller; freeing it leaves the attributes in
    // place.
    EXPECT_EQ(GM_MEMORY_free(attribs), 0);

    n = 0;
    EXPECT_EQ(GM_ENTITY_ask_attribs(coloured[0], 0, &n, nullptr), 0) << "attdef 0 counts every attribute";
    EXPECT_EQ(n, 1);
}

TEST_F(ReceivedCube, AFaceWithoutColourAndAFinGiveNoAttributes)
{
    const std::vector<int> plain = faces_coloured(false);
    ASSERT_EQ(plain.size(), faces.size() - 2);
    int n = -1;
    // Any non-null address will do here, as it is never read through. It shows that the call
    // itself sets the pointer to null when it finds nothing.
    int* attribs = reinterpret_cast<int*>(&n);
    EXPECT_EQ(GM_ENTITY_ask_attribs(plain[0], colour, &n, &attribs), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(attribs, nullptr) << "nothing to free";
    ASSERT_NE(halfedge, 0);
    // Asking a halfedge for a colour succeeds with a count of 0, so callers need not sort out such
    // entities first.
    EXPECT_EQ(GM_ENTITY_ask_attribs(halfedge, colour, &n, &attribs), 0);
    EXPECT_EQ(n, 0);
}

TEST_F(ReceivedCube, ColourFieldsAreMadeReadAndEmptiedThroughTheInterface)
{
    // It has to be a face without colour: the first creation would otherwise be refused like the
    // second one below.
    const int face = faces_coloured(false).at(0);
    int attrib = 0;
    ASSERT_EQ(GM_ATTRIB_create_empty(face, colour, &attrib), 0);
    int second = 0;
    EXPECT_EQ(GM_ATTRIB_create_empty(face, colour, &second), GM_ERROR_existing_attrib) << "one per owner";

    const double two[2] = {0.25, 0.75};
    // A field may hold fewer values than a full colour. The index limit follows what is stored:
    // with two reals, index 1 gives 0.75 and index 2 is refused, though a full colour has it.
    ASSERT_EQ(GM_ATTRIB_set_doubles(attrib, 0, 2, two), 0);
    double value = 0;
    EXPECT_EQ(GM_ATTRIB_ask_nth_double(attrib, 0, 1, &value), 0);
    EXPECT_EQ(value, 0.75);
    EXPECT_EQ(GM_ATTRIB_ask_nth_double(attrib, 0, 2, &value), GM_ERROR_bad_index) << "a short colour";
    int ints = 0;
    EXPECT_EQ(GM_ATTRIB_ask_nth_int(attrib, 0, 0, &ints), GM_ERROR_field_of_wrong_type);

    int n = 0;
    double* doubles = nullptr;
    ASSERT_EQ(GM_ATTRIB_ask_doubles(attrib, 0, &n, &doubles), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(doubles[0], 0.25);
    std::free(doubles);

    // A count of 0 with a null array empties the field but keeps the attribute. Reading it back
    // then succeeds with no values and a null pointer, while asking for element 0 is a bad index.
    ASSERT_EQ(GM_ATTRIB_set_doubles(attrib, 0, 0, nullptr), 0);
    doubles = reinterpret_cast<double*>(&n);
    EXPECT_EQ(GM_ATTRIB_ask_doubles(attrib, 0, &n, &doubles), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(doubles, nullptr);
    EXPECT_EQ(GM_ATTRIB_ask_nth_double(attrib, 0, 0, &value), GM_ERROR_bad_index);

    int deleted = 0;
    EXPECT_EQ(GM_ENTITY_delete_attribs(face, colour, &deleted), 0);
    EXPECT_EQ(deleted, 1);
    // After the deletion the old tag can still be asked about: the call succeeds and answers that
    // it is no entity.
    GM_LOGICAL_t is = 1;
    EXPECT_EQ(GM_ENTITY_is(attrib, &is), 0);
    EXPECT_EQ(is, 0);
}

// Each member of the field family names the argument its field error
// belongs to: the argument checks and, with checking off, the body's own
// test of the field's type.
TEST_F(ReceivedCube, FieldErrorsNameTheArgumentOfEachMember)
{
    const int face = faces_coloured(false).at(0);
    int attrib = 0;
    ASSERT_EQ(GM_ATTRIB_create_empty(face, colour, &attrib), 0);
    const double rgb[3] = {0.1, 0.2, 0.3};
    ASSERT_EQ(GM_ATTRIB_set_doubles(attrib, 0, 3, rgb), 0);

    int i = 0;
    int n = 0;
    double d = 0;
    GM_VECTOR_t v{};
    GM_VECTOR_t* vs = nullptr;
    int* is = nullptr;
    struct field_case {
        const char* what;
        bool checking;
        // A plain function pointer, which only lambdas without captures convert to. The outputs
        // are therefore passed in as references, and each row uses just the ones its call needs.
        GM_ERROR_code_t (*call)(int attrib, int field, int& i, int& n, double& d, GM_VECTOR_t& v,
                                GM_VECTOR_t*& vs, int*& is);
        int field;
        GM_ERROR_code_t code;
        int argument;
    };
    // The last column is the argument number expected in the last error, counted from 1, with 0
    // where no argument is named. It varies by member and by checking: the field error of
    // ask_vectors names argument 2 when checked and 0 when not, while ask_nth_int names 2 both
    // times.
    const field_case cases[] = {
        {"nth int of a real field", true,
         [](int a, int f, int& i, int&, double&, GM_VECTOR_t&, GM_VECTOR_t*&, int*&) {
             return GM_ATTRIB_ask_nth_int(a, f, 0, &i);
         },
         0, GM_ERROR_field_of_wrong_type, 2},
        {"nth int of a real field, unchecked", false,
         [](int a, int f, int& i, int&, double&, GM_VECTOR_t&, GM_VECTOR_t*&, int*&) {
             return GM_ATTRIB_ask_nth_int(a, f, 0, &i);
         },
         0, GM_ERROR_field_of_wrong_type, 2},
        {"nth int of no field", true,
         [](int a, int f, int& i, int&, double&, GM_VECTOR_t&, GM_VECTOR_t*&, int*&) {
             return GM_ATTRIB_ask_nth_int(a, f, 0, &i);
         },
         4, GM_ERROR_bad_field_number, 0},
        {"nth double of no field", true,
         [](int a, int f, int&, int&, double& d, GM_VECTOR_t&, GM_VECTOR_t*&, int*&) {
             return GM_ATTRIB_ask_nth_double(a, f, 0, &d);
         },
         4, GM_ERROR_bad_field_number, 2},
        {"ints of a real field", true,
         [](int a, int f, int&, int& n, double&, GM_VECTOR_t&, GM_VECTOR_t*&, int*& is) {
             return GM_ATTRIB_ask_ints(a, f, &n, &is);
         },
         0, GM_ERROR_field_of_wrong_type, 2},
        {"vectors of a real field", true,
         [](int a, int f, int&, int& n, double&, GM_VECTOR_t&, GM_VECTOR_t*& vs, int*&) {
             return GM_ATTRIB_ask_vectors(a, f, &n, &vs);
         },
         0, GM_ERROR_field_of_wrong_type, 2},
        {"vectors of a real field, unchecked", false,
         [](int a, int f, int&, int& n, double&, GM_VECTOR_t&, GM_VECTOR_t*& vs, int*&) {
             return GM_ATTRIB_ask_vectors(a, f, &n, &vs);
         },
         0, GM_ERROR_field_of_wrong_type, 0},
        {"nth vector of a real field", true,
         [](int a, int f, int&, int&, double&, GM_VECTOR_t& v, GM_VECTOR_t*&, int*&) {
             return GM_ATTRIB_ask_nth_vector(a, f, 0, &v);
         },
         0, GM_ERROR_field_of_wrong_type, 2},
        {"nth vector of a real field, unchecked", false,
         [](int a, int f, int&, int&, double&, GM_VECTOR_t& v, GM_VECTOR_t*&, int*&) {
             return GM_ATTRIB_ask_nth_vector(a, f, 0, &v);
         },
         0, GM_ERROR_field_of_wrong_type, 0},
        {"axes of a tag without node, unchecked", false,
         [](int, int f, int&, int& n, double&, GM_VECTOR_t&, GM_VECTOR_t*&, int*&) {
             GM_AXIS1_sf_t* axes = nullptr;
             // A tag beyond the highest one has no node. With checking off the refusal must come
             // from the call's own body, which is why the attribute argument is left unnamed and
             // unused.
             return GM_ATTRIB_ask_axes(DS_highest_tag() + 9, f, &n, &axes);
         },
         0, GM_ERROR_not_an_entity, 0},
        {"doubles of a tag without node, unchecked", false,
         [](int, int f, int&, int& n, double&, GM_VECTOR_t&, GM_VECTOR_t*&, int*&) {
             double* doubles = nullptr;
             return GM_ATTRIB_ask_doubles(DS_highest_tag() + 9, f, &n, &doubles);
         },
         0, GM_ERROR_not_an_entity, 1},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.what);
        GMU_set_call_flags(c.checking, false, true);
        EXPECT_EQ(c.call(attrib, c.field, i, n, d, v, vs, is), c.code);
        GM_LOGICAL_t was_error = 0;
        GM_ERROR_sf error{};
        // Read at once, before the next row's call can replace the recorded error.
        GM_ERROR_ask_last(&was_error, &error);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.argument_number, c.argument);
    }
    // Checking goes back on, so the last row's setting does not reach the calls that follow.
    GMU_set_call_flags(true, false, true);
    // None of the failing calls handed back an array, so there is nothing to free after an error.
    EXPECT_EQ(vs, nullptr);
    EXPECT_EQ(is, nullptr);
}

// The local operations' marker of new edges is found through the
// interface, as the definition of its name and type id.
TEST_F(ReceivedCube, TheEmptyEdgeMarkerDefinitionIsAtHand)
{
    int marker = 0;
    ASSERT_EQ(GM_ATTDEF_find("ZEL/LOP/edge/empty", &marker), 0);
    ASSERT_NE(marker, 0);
    // The module's own lookup and the search by name must end at the same node, which the
    // comparison of tags shows.
    ATTRIB_DEF_s* d = GMU_LOP_edge_empty_attdef();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(DS_tag_of_node(d), marker);
    EXPECT_EQ(d->type_id, 8000);
}

TEST_F(ReceivedCube, AFaceIsRefusedBeforeAnythingIsDeleted)
{
    ASSERT_EQ(parts.size(), 1u);
    // The part stands first and the face second. A call that deleted while it was still checking
    // would lose the part before it met the face, so the part's survival proves that the whole
    // array is checked beforehand.
    const int face_then_part[2] = {parts[0], faces[0]};
    EXPECT_EQ(GM_ENTITY_delete(2, face_then_part), GM_ERROR_wrong_entity);
    GM_LOGICAL_t was_error = 0;
    GM_ERROR_sf error{};
    GM_ERROR_ask_last(&was_error, &error);
    // The two numbers count differently: the array is the second argument, from 1, and the face is
    // its element 1, from 0.
    EXPECT_EQ(error.argument_number, 2);
    EXPECT_EQ(error.argument_index, 1);
    EXPECT_STREQ(error.function, "GM_ENTITY_delete");
    GM_LOGICAL_t is = 0;
    EXPECT_EQ(GM_ENTITY_is(parts[0], &is), 0);
    EXPECT_EQ(is, 1) << "nothing was deleted";
    EXPECT_EQ(GM_ENTITY_is_part(parts[0], &is), 0);
    EXPECT_EQ(is, 1);
    EXPECT_EQ(GM_ENTITY_is_topol(halfedge, &is), 0);
    EXPECT_EQ(is, 1);

    // An attribute goes at once; deleting the body itself goes through the
    // polyline module's change notice.
    int attrib = 0;
    ASSERT_EQ(GM_ATTRIB_create_empty(faces_coloured(false).at(0), colour, &attrib), 0);
    EXPECT_EQ(GM_ENTITY_delete(1, &attrib), 0);
    EXPECT_EQ(GM_ENTITY_is(attrib, &is), 0);
    EXPECT_EQ(is, 0);
    // Tag 0 is a valid question with the answer no, not an error.
    EXPECT_EQ(GM_ENTITY_is(0, &is), 0);
    EXPECT_EQ(is, 0);
}

TEST_F(ReceivedCube, MemoryCodesComeBackWithoutALastError)
{
    GM_LOGICAL_t cleared = 0;
    // Errors recorded earlier are cleared, so that was_error at the end speaks for the memory
    // calls alone.
    GM_ERROR_clear_last(&cleared);
    // Pointing at itself makes it non-null, so the refused allocation is seen to set it to null.
    void* pointer = &pointer;
    EXPECT_EQ(GM_MEMORY_alloc(0, &pointer), GM_ERROR_zero_bytes_required);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(GM_MEMORY_free(nullptr), GM_ERROR_null_arg_address);
    // Preset to 1, so the 0 expected below must have been written by the call: memory failures are
    // told by the return code and leave no last error.
    GM_LOGICAL_t was_error = 1;
    GM_ERROR_sf error{};
    EXPECT_EQ(GM_ERROR_ask_last(&was_error, &error), 0);
    EXPECT_EQ(was_error, 0);
    ASSERT_EQ(GM_MEMORY_alloc(16, &pointer), 0);
    EXPECT_EQ(GM_MEMORY_free(pointer), 0);
}

} // namespace
