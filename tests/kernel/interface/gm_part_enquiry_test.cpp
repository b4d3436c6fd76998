// Part enquiries on a received cube: construction geometry added, listed
// and removed, groups, attributes and their filter, finding entities by
// identifier, and making repeated identifiers unique.
#include "kernel/data/ds.h"
#include "kernel/data/mod_services.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh session holding two received cubes, with the tags of both parts and of
// the first cube's faces at hand. Enquiries that answer a count and an array go through tags_of,
// which copies and frees the array. Where a test needs a state the file does not provide, such as
// a feature or a repeated identifier, it writes to the nodes directly and then asks through the
// interface.
class PartEnquiry : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        receive("two_cubes.xmt_txt");
        // A failed ASSERT inside receive returns only from receive, so the result is checked again
        // here before parts is used.
        ASSERT_EQ(parts.size(), 2u);
        for (int t = 1; t <= DS_highest_tag(); ++t) {
            node* n = DS_node_of_tag(t);
            // Both cubes are in the same tag range, so each face is kept only if its part is the
            // first body.
            if (DS_node_type(n) == FACE_nt && MOD_part_of_entity(n) == body()) faces.push_back(t);
        }
        ASSERT_GE(faces.size(), 6u);
    }
    void TearDown() override { EXPECT_EQ(GM_session_stop(), 0); }

    void receive(const char* file)
    {
        std::string key = GRAVOLITH_TEST_DATA "/transfer/";
        key += file;
        int n_parts = 0;
        int* tags = nullptr;
        ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
        parts.assign(tags, tags + n_parts);
        std::free(tags);
    }

    node* body(int i = 0) { return DS_node_of_tag(parts.at(static_cast<std::size_t>(i))); }
    // The same node seen as a body, for tests that read or change its fields.
    BODY_s* body_s(int i = 0) { return reinterpret_cast<BODY_s*>(body(i)); }

    // Bare geometry in the current partition (where the received parts
    // are), not yet attached to a part.
    int free_geometry(int type)
    {
        node* g = DS_alloc_node(type, 0, DS_permanent, nullptr);
        // The MOD and ASS calls used here answer 1 for success, while the GM calls answer 0.
        EXPECT_EQ(MOD_attach_to_partition(g, DS_roll_data()->current_partition), 1);
        return DS_tag_of_node(g);
    }

    // Runs an enquiry that answers a count and an array; the tags.
    template <class Fn>
    std::vector<int> tags_of(Fn&& enquiry, GM_ERROR_code_t expected = 0)
    {
        // Starts at -1 so that a refused enquiry which leaves the count alone still passes the
        // check for a missing array below.
        int n = -1;
        int* array = nullptr;
        EXPECT_EQ(enquiry(&n, &array), expected);
        std::vector<int> out;
        if (array != nullptr) {
            out.assign(array, array + n);
            GM_MEMORY_free(array);
        } else {
            // Without an array the count may be zero or untouched, but never positive.
            EXPECT_LE(n, 0) << "a count without an array";
        }
        return out;
    }

    // The identifier stored in the face, which is what repeats and gets renumbered in the tests
    // below; it is not the face's tag.
    int face_id(int i) { return reinterpret_cast<FACE_s*>(DS_node_of_tag(faces.at(static_cast<std::size_t>(i))))->node_id; }

    std::vector<int> parts;
    std::vector<int> faces;
};

TEST_F(PartEnquiry, ConstructionGeometryIsListedPointsFirstAndRemovedOnlyFromItsOwnPart)
{
    const int part = parts[0];
    const int curve = free_geometry(LINE_nt);
    const int first_point = free_geometry(POINT_nt);
    const int second_point = free_geometry(POINT_nt);
    // The curve is added ahead of the points on purpose, so that finding it last in the listing
    // shows the enquiry's own order and not the order of adding.
    const int added[3] = {curve, first_point, second_point};
    ASSERT_EQ(GM_PART_add_geoms(part, 3, added), 0);

    const std::vector<int> geoms = tags_of([&](int* n, int** a) { return GM_PART_ask_geoms(part, n, a); });
    ASSERT_EQ(geoms.size(), 3u);
    EXPECT_EQ(geoms[2], curve) << "points come first";
    EXPECT_EQ(tags_of([&](int* n, int** a) { return GM_PART_ask_construction_curves(part, n, a); }),
              std::vector<int>{curve});
    EXPECT_EQ(tags_of([&](int* n, int** a) { return GM_PART_ask_construction_points(part, n, a); }).size(), 2u);
    int count = -1;
    EXPECT_EQ(GM_PART_ask_geoms(part, &count, nullptr), 0);
    EXPECT_EQ(count, 3) << "a null array asks for the count only";

    const int other = free_geometry(LINE_nt);
    // The line is attached to the second part, so the refusal below comes from asking the wrong
    // part and not from loose geometry.
    ASSERT_EQ(GM_PART_add_geoms(parts[1], 1, &other), 0);
    int removed = -1;
    EXPECT_EQ(GM_PART_remove_geoms(part, 1, &other, &removed), GM_ERROR_not_connected);
    EXPECT_EQ(GM_PART_remove_geoms(part, 1, &curve, &removed), 0);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(tags_of([&](int* n, int** a) { return GM_PART_ask_construction_curves(part, n, a); }).size(), 0u);

    const int face = faces[0];
    EXPECT_EQ(GM_PART_add_geoms(part, 1, &face), GM_ERROR_wrong_entity) << "a face is no geometry";
    // Checks the data structure after the additions, the removal and the two refusals.
    EXPECT_TRUE(DS_check(2));
}

// The feature is linked by hand at the head of the body's chain, which features share with
// attributes, and the enquiry must answer that feature alone.
TEST_F(PartEnquiry, GroupsAreTheFeaturesOfTheChainNotItsAttributes)
{
    int colour = 0;
    ASSERT_EQ(GM_ATTDEF_find("ZEL/RADA_COLOUR", &colour), 0);
    BODY_s* b = body_s();
    auto* group = reinterpret_cast<FEATURE_s*>(DS_alloc_node(FEATURE_nt, 0, DS_permanent, nullptr));
    group->owner = body();
    group->next = b->attributes_features;
    // The chain is linked both ways, so the old head has to point back to the new one; an empty
    // chain has no head to update.
    if (b->attributes_features != nullptr) {
        reinterpret_cast<FEATURE_s*>(b->attributes_features)->previous = reinterpret_cast<node*>(group);
    }
    b->attributes_features = reinterpret_cast<node*>(group);

    EXPECT_EQ(tags_of([&](int* n, int** a) { return GM_PART_ask_groups(parts[0], n, a); }),
              std::vector<int>{DS_tag_of_node(group)});
}

TEST_F(PartEnquiry, FindByIdentifierKnowsWhichClassesEachKindOfPartHolds)
{
    int found = -1;
    ASSERT_EQ(GM_PART_find_entity_by_ident(parts[0], 5004, face_id(0), &found), 0);
    EXPECT_EQ(found, faces[0]);
    // An identifier that no face has is not an error: the call succeeds and answers tag 0.
    ASSERT_EQ(GM_PART_find_entity_by_ident(parts[0], 5004, INT_MAX, &found), 0);
    EXPECT_EQ(found, 0) << "no face has that identifier";
    EXPECT_EQ(GM_PART_find_entity_by_ident(parts[0], 5007, 1, &found), GM_ERROR_bad_class_combn)
        << "a body holds no instances";
    // Two kinds of refusal are told apart: a class that this kind of part cannot hold gives
    // bad_class_combn, and a class that cannot be searched for gives bad_class.
    EXPECT_EQ(GM_PART_find_entity_by_ident(parts[0], 5010, 1, &found), GM_ERROR_bad_class) << "fins have no search";

    node* assembly = DS_alloc_node(ASSEMBLY_nt, 0, DS_permanent, nullptr);
    ASSERT_EQ(MOD_attach_to_partition(assembly, DS_roll_data()->current_partition), 1);
    // The assembly is empty, yet the answer is a refusal and not tag 0, so the kind of part is
    // what decides.
    EXPECT_EQ(GM_PART_find_entity_by_ident(DS_tag_of_node(assembly), 5004, 1, &found), GM_ERROR_bad_class_combn);
}

// Adds a definition with two integer fields and one attribute on each of the first three faces, so
// that conditions can tell fields, indices and empty fields apart.
class AttributeFilter : public PartEnquiry {
protected:
    void SetUp() override
    {
        // Has to come first: the definition needs the running session and the attributes need the
        // collected faces.
        PartEnquiry::SetUp();
        const unsigned char actions[8] = {};
        // Only the flag at index 4 is set and the rest are false; the attributes below are all put
        // on faces.
        const bool owners[13] = {false, false, false, false, true};
        const unsigned char fields[2] = {1, 1};
        ATTRIB_DEF_s* d = nullptr;
        // 8 is the length of the name app/pair.
        ASSERT_EQ(ASS_create_attdef(&d, 0, ASS_make_attdef_id("app/pair", 8), actions, owners, 2, fields), 1);
        definition = DS_tag_of_node(d);
        // Face i carries (field 0, field 1) = (i, 10 + i); face 2 has an
        // empty second field.
        for (int i = 0; i < 3; ++i) {
            int attrib = 0;
            ASSERT_EQ(GM_ATTRIB_create_empty(faces[static_cast<std::size_t>(i)], definition, &attrib), 0);
            const int first = i;
            const int second = 10 + i;
            ASSERT_EQ(GM_ATTRIB_set_ints(attrib, 0, 1, &first), 0);
            if (i != 2) {
                ASSERT_EQ(GM_ATTRIB_set_ints(attrib, 1, 1, &second), 0);
            }
            // Kept in step with faces, so attribs[i] is the attribute on faces[i].
            attribs.push_back(attrib);
        }
    }

    // The three arrays run in parallel, with n entries each: condition k looks at element
    // indices[k] of field fields[k] and compares it with values[k]. With null values the elements
    // go to test, if there is one, together with context.
    std::vector<int> filter(int n, const int* fields, const int* indices, const int* values,
                            GM_PART_filter_fn_t test = nullptr, void* context = nullptr,
                            GM_ERROR_code_t expected = 0)
    {
        return tags_of(
            [&](int* count, int** a) {
                return GM_PART_ask_attribs_filter(parts[0], definition, n, fields, indices, values, test, context,
                                                  count, a);
            },
            expected);
    }

    int definition = 0;
    std::vector<int> attribs;
};

TEST_F(AttributeFilter, AllAttributesComeBackWithoutADefinitionOrConditions)
{
    const std::vector<int> all =
        tags_of([&](int* n, int** a) { return GM_PART_ask_all_attribs(parts[0], 0, n, a); });
    // The received file may bring attributes of its own, so the full listing is searched for these
    // three; the filter by definition can be held to exactly 3.
    for (int attrib : attribs) EXPECT_NE(std::find(all.begin(), all.end(), attrib), all.end());
    const std::vector<int> mine = filter(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(mine.size(), 3u);
    const std::vector<int> defs = tags_of([&](int* n, int** a) { return GM_PART_ask_all_attdefs(parts[0], n, a); });
    EXPECT_NE(std::find(defs.begin(), defs.end(), definition), defs.end());
}

TEST_F(AttributeFilter, EachConditionReadsTheFieldItsNumberNames)
{
    const int field_one[1] = {1};
    const int index_zero[1] = {0};
    const int eleven[1] = {11};
    // Field 1 holds 10 and 11 on the first two faces and field 0 holds 0, 1 and 2, so 11 can match
    // only if field 1 is read, and then only on faces[1].
    EXPECT_EQ(filter(1, field_one, index_zero, eleven), std::vector<int>{attribs[1]})
        << "field 1, not field 0, decides";

    const int past[1] = {1};
    // Face 0 does hold 0 in field 0, at index 0, so a filter that ignored the index would return
    // it here.
    const int zero_value[1] = {0};
    const int field_zero[1] = {0};
    EXPECT_TRUE(filter(1, field_zero, past, zero_value).empty()) << "no element at index 1";
    // The definition has fields 0 and 1 only; naming another one matches nothing and is not
    // refused.
    const int missing_field[1] = {5};
    EXPECT_TRUE(filter(1, missing_field, index_zero, nullptr).empty()) << "no field 5";

    // Without values the elements go to the routine; an attribute whose
    // field has no element at the index is left out.
    struct seen {
        std::vector<int> values;
    } calls;
    // A lambda without captures converts to the plain function pointer the filter takes, so the
    // record of calls has to travel through context. Returning 1 keeps the attribute.
    const auto record = [](int n, const int* values, void* context) {
        auto* s = static_cast<seen*>(context);
        s->values.insert(s->values.end(), values, values + n);
        return 1;
    };
    // Attribute 2 has an empty field 1, so the routine is called for two attributes and sees 11
    // before 10.
    EXPECT_EQ(filter(1, field_one, index_zero, nullptr, record, &calls).size(), 2u);
    EXPECT_EQ(calls.values, (std::vector<int>{11, 10})) << "the most recent attribute heads the chain";

    int owners_n = -1;
    int* owners = nullptr;
    // The same condition as the first one above, but the answer is the face that carries the
    // attribute and not the attribute itself.
    ASSERT_EQ(GM_PART_ask_attrib_owners(parts[0], definition, 1, field_one, index_zero, eleven, nullptr, nullptr,
                                        &owners_n, &owners),
              0);
    ASSERT_EQ(owners_n, 1);
    EXPECT_EQ(owners[0], faces[1]);
    GM_MEMORY_free(owners);
}

TEST_F(AttributeFilter, CountsThatCannotBeReadAreRefusedWhateverTheCheckingSwitch)
{
    const int one[1] = {0};
    for (bool checking : {true, false}) {
        GMU_set_call_flags(checking, false, true);
        // The first call has a negative count with arrays present, the second a count of 1 with no
        // field array; neither can be read, so turning checking off must not let them through.
        EXPECT_TRUE(filter(-1, one, one, nullptr, nullptr, nullptr, GM_ERROR_invalid_object).empty());
        EXPECT_TRUE(filter(1, nullptr, one, nullptr, nullptr, nullptr, GM_ERROR_invalid_object).empty());
    }
    GMU_set_call_flags(true, false, true);
}

TEST_F(PartEnquiry, RepeatedIdentifiersTakeThePartsNextOnes)
{
    BODY_s* b = body_s();
    auto* second = reinterpret_cast<FACE_s*>(DS_node_of_tag(faces[1]));
    // Gives two faces of the same body one identifier, the state the call has to repair.
    second->node_id = face_id(0);
    const int highest = b->highest_node_id;

    int n = -1;
    int* entities = nullptr;
    int* old_ids = nullptr;
    int* new_ids = nullptr;
    ASSERT_EQ(GM_PART_rectify_identifiers(parts[0], &n, &entities, &old_ids, &new_ids), 0);
    // Both holders of the repeated identifier are renumbered, not just the second. Which of them
    // gets the lower new number is left open, hence the min and max below.
    ASSERT_EQ(n, 2);
    EXPECT_EQ(old_ids[0], old_ids[1]);
    EXPECT_EQ(std::min(new_ids[0], new_ids[1]), highest + 1);
    EXPECT_EQ(std::max(new_ids[0], new_ids[1]), highest + 2);
    EXPECT_NE(face_id(0), face_id(1));
    // Freed before the second call, which overwrites the three pointers.
    for (int* array : {entities, old_ids, new_ids}) GM_MEMORY_free(array);

    // After the repair nothing repeats, so a second run succeeds with no entries and a null array.
    ASSERT_EQ(GM_PART_rectify_identifiers(parts[0], &n, &entities, &old_ids, &new_ids), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(entities, nullptr);
}

TEST_F(PartEnquiry, IdentifiersNearTheLargestIntNeitherAllocateHugelyNorOverflow)
{
    BODY_s* b = body_s();
    // Leaves a single unused identifier above the highest, INT_MAX itself. Nothing repeats yet, so
    // the first call has to succeed without making work or memory in proportion to this number.
    b->highest_node_id = INT_MAX - 1;
    int n = -1;
    int* entities = nullptr;
    int* old_ids = nullptr;
    int* new_ids = nullptr;
    ASSERT_EQ(GM_PART_rectify_identifiers(parts[0], &n, &entities, &old_ids, &new_ids), 0);
    EXPECT_EQ(n, 0);

    auto* second = reinterpret_cast<FACE_s*>(DS_node_of_tag(faces[1]));
    second->node_id = face_id(0);
    const int shared = face_id(0);
    // Two faces now need new identifiers, highest + 1 = INT_MAX and highest + 2, which does not
    // fit in an int. The call must find this out before it changes either face or the body's
    // highest identifier.
    EXPECT_EQ(GM_PART_rectify_identifiers(parts[0], &n, &entities, &old_ids, &new_ids), GM_ERROR_system_error);
    EXPECT_EQ(face_id(0), shared) << "nothing is renumbered";
    EXPECT_EQ(face_id(1), shared);
    EXPECT_EQ(b->highest_node_id, INT_MAX - 1);
}

}  // namespace
