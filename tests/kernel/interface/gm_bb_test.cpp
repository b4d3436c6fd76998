// The bulletin-board interface in a real session on a received cube: the
// identifier, the selection and its refusals, switching recording, and the
// events handed out.
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "kernel/model/mod.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each test runs against a session of its own with one cube received into it. start opens the
// session and gathers the tags of the cube's faces, and TearDown stops the session again. The
// tests build a selection, create a board from it, raise events straight on nodes through the
// MOD_bb calls and read them back through read_events. The board and its recording status are
// session state, so the tests can expect identifiers to count from 1 and recording to begin off.
class BulletinBoard : public ::testing::Test {
protected:
    void start(int user_field_size)
    {
        GM_session_start_options options;
        options.user_field_size = user_field_size;
        ASSERT_EQ(GM_session_start(&options), 0);
        // Several tests provoke refusals on purpose, so error printing stays off unless SHOW is
        // set in the environment.
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        const std::string key = std::string(GRAVOLITH_TEST_DATA) + "/transfer/cube.xmt_txt";
        int n_parts = 0;
        int* tags = nullptr;
        ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
        std::free(tags);
        for (int t = 1; t <= DS_highest_tag(); ++t) {
            if (DS_node_type(DS_node_of_tag(t)) == FACE_nt) faces.push_back(t);
        }
        // Reached only when each ASSERT above held, since a failed one returns from start at once.
        // On a first start that fails, TearDown finds false and does not stop the session.
        started = true;
    }
    void SetUp() override { start(0); }
    void TearDown() override
    {
        if (started) {
            EXPECT_EQ(GM_session_stop(), 0);
        }
    }

    // A selection with one slot filled.
    static GM_BB_sf selecting(int slot, std::vector<GM_CLASS_t>& classes)
    {
        // Value initialisation leaves the other slots with a null array and a count of zero, which
        // selects nothing for those events.
        GM_BB_sf sf{};
        // The slot borrows the vector's storage, so the vector must outlive the create call and
        // must not grow in between. Taking it by non-const reference keeps a temporary from being
        // passed.
        sf.slots[slot] = {classes.data(), static_cast<int>(classes.size())};
        return sf;
    }

    // Makes a board recording changes of faces and copies of surfaces, and
    // switches recording to `status`.
    int recording_board(GM_BB_status_t status)
    {
        std::vector<GM_CLASS_t> change = {5004};
        // 1001 takes in surfaces as a group; the copy events read back for the cube's surfaces
        // carry the narrower class 2003.
        std::vector<GM_CLASS_t> copy = {1001};
        GM_BB_sf sf = selecting(GM_BB_slot_change, change);
        sf.slots[GM_BB_slot_copy] = {copy.data(), 1};
        int bb = 0;
        EXPECT_EQ(GM_BB_create(&sf, &bb), 0);
        // EXPECT is used here because a gtest ASSERT returns without a value and so cannot stand
        // in a function that returns int.
        EXPECT_EQ(GM_BB_set_status(bb, status), 0);
        return bb;
    }

    // at() throws on an index beyond the collected faces, which gtest reports as a failure instead
    // of reading past the end.
    node* face(int i) { return DS_node_of_tag(faces.at(i)); }

    // What one read answered, copied out of the interface's arrays. The -1 values differ from both
    // success and an empty result, so a call that writes nothing can be told from one that answers
    // zero.
    struct output {
        GM_ERROR_code_t code = -1;
        int n = -1;
        std::vector<int> indices, entities, events, classes, user_fields;
    };
    // Copies the returned arrays into vectors and frees them, so the tests can compare by value.
    // user_field_length is the number of ints per entry and has to match the session's
    // user_field_size.
    output read_events(int bb, bool empty, int user_field_length = 0)
    {
        output out;
        int* indices = nullptr;
        int* entities = nullptr;
        int* events = nullptr;
        int* classes = nullptr;
        int* user_fields = nullptr;
        out.code = GM_BB_output_events(bb, empty ? 1 : 0, &out.n, &indices, &entities, &events, &classes,
                                       &user_fields);
        if (out.code == 0 && out.n > 0) {
            out.indices.assign(indices, indices + out.n);
            out.entities.assign(entities, entities + out.n);
            out.events.assign(events, events + out.n);
            out.classes.assign(classes, classes + out.n);
            if (user_fields != nullptr) {
                // The fields lie end to end in entry order: one entry with a length of 2 gives 2
                // ints, three entries would give 6.
                out.user_fields.assign(user_fields, user_fields + out.n * user_field_length);
            }
        } else {
            // A refused read and an empty one must both leave the pointers null; the first and the
            // last of the five stand for the rest.
            EXPECT_EQ(indices, nullptr);
            EXPECT_EQ(user_fields, nullptr);
        }
        for (int* array : {indices, entities, events, classes, user_fields}) {
            if (array != nullptr) GM_MEMORY_free(array);
        }
        return out;
    }

    // Tags in ascending order, as the scan in start meets them; face() turns one into its node.
    std::vector<int> faces;
    bool started = false;
};

TEST_F(BulletinBoard, EachCreateGivesTheNextIdentifierAndRetiresTheLastOne)
{
    // Preset to the opposite of the expected answer, so that the 0 below must have been written by
    // the call.
    GM_LOGICAL_t is = 1;
    ASSERT_EQ(GM_BB_is(0, &is), 0);
    EXPECT_EQ(is, 0);
    GM_BB_status_t status = 0;
    EXPECT_EQ(GM_BB_ask_status(1, &status), GM_ERROR_not_a_bb);

    GM_BB_sf none{};
    int first = 0;
    int second = 0;
    ASSERT_EQ(GM_BB_create(&none, &first), 0);
    ASSERT_EQ(GM_BB_create(&none, &second), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    ASSERT_EQ(GM_BB_is(first, &is), 0);
    EXPECT_EQ(is, 0);
    ASSERT_EQ(GM_BB_is(second, &is), 0);
    EXPECT_EQ(is, 1);
    // Only the latest board is current: once the second exists, using the first is refused just as
    // 1 was before any create.
    EXPECT_EQ(GM_BB_set_status(first, GM_BB_status_on), GM_ERROR_not_a_bb);
    ASSERT_EQ(GM_BB_ask_status(second, &status), 0);
    EXPECT_EQ(status, GM_BB_status_off) << "recording stays off after a create";
}

TEST_F(BulletinBoard, EachEventAcceptsOnlyItsClasses)
{
    // The pair of slot and class decides, not the class alone: 6003 is accepted for create but
    // refused for delete, change and change_attribute.
    const struct {
        const char* name;
        int slot;
        GM_CLASS_t token;
        GM_ERROR_code_t code;
    } cases[] = {
        {"part (body, assembly) cannot be transferred", GM_BB_slot_transfer, 5012, GM_ERROR_bad_entity_event_comb},
        {"geometry cannot be split", GM_BB_slot_split, 1001, GM_ERROR_bad_entity_event_comb},
        {"a transform may merge", GM_BB_slot_merge, 2004, 0},
        {"an attdef may be created", GM_BB_slot_create, 6003, 0},
        {"an attdef cannot be deleted", GM_BB_slot_delete, 6003, GM_ERROR_bad_entity_event_comb},
        {"an attdef cannot change", GM_BB_slot_change, 6003, GM_ERROR_bad_entity_event_comb},
        {"an attdef's attributes cannot change", GM_BB_slot_change_attribute, 6003,
         GM_ERROR_bad_entity_event_comb},
    };
    for (const auto& c : cases) {
        std::vector<GM_CLASS_t> classes = {c.token};
        GM_BB_sf sf = selecting(c.slot, classes);
        int bb = 0;
        EXPECT_EQ(GM_BB_create(&sf, &bb), c.code) << c.name;
    }
}

TEST_F(BulletinBoard, AskGivesTheSelectionSlotBySlotInTheBoardsClassOrder)
{
    std::vector<GM_CLASS_t> topol = {1002};
    std::vector<GM_CLASS_t> merge = {2004, 5004};
    GM_BB_sf sf = selecting(GM_BB_slot_create, topol);
    // The merge classes go in as 2004, 5004 and come back as 5004, 2004, so the order of the
    // request is not kept.
    sf.slots[GM_BB_slot_merge] = {merge.data(), 2};
    int bb = 0;
    ASSERT_EQ(GM_BB_create(&sf, &bb), 0);

    GM_BB_sf asked{};
    ASSERT_EQ(GM_BB_ask(bb, &asked), 0);
    const auto slot = [&](int s) {
        std::vector<int> tokens(asked.slots[s].classes, asked.slots[s].classes + asked.slots[s].n_classes);
        return tokens;
    };
    // The single group 1002 comes back expanded into nine separate classes.
    EXPECT_EQ(slot(GM_BB_slot_create),
              (std::vector<int>{5004, 5002, 5001, 5006, 5008, 5005, 5011, 5003, 5007}));
    EXPECT_EQ(slot(GM_BB_slot_merge), (std::vector<int>{5004, 2004}));
    for (int s : {GM_BB_slot_delete, GM_BB_slot_copy, GM_BB_slot_change}) {
        EXPECT_EQ(asked.slots[s].classes, nullptr);
        EXPECT_EQ(asked.slots[s].n_classes, 0);
    }
    // The arrays handed out by the ask belong to the caller, one for each filled slot.
    for (const GM_BB_slot& s : asked.slots) {
        if (s.classes != nullptr) GM_MEMORY_free(s.classes);
    }
}

TEST_F(BulletinBoard, RecordedEventsComeOutOneEntryPerEntityAndAnEmptyingReadEmptiesThem)
{
    const int bb = recording_board(GM_BB_status_off);
    EXPECT_EQ(read_events(bb, false).code, GM_ERROR_bulletinb_is_off) << "right after create";
    ASSERT_EQ(GM_BB_set_status(bb, GM_BB_status_on), 0);

    MOD_bb_change_event(face(0));
    const auto surface_of = [&](int i) { return reinterpret_cast<node*>(reinterpret_cast<FACE_s*>(face(i))->surface); };
    MOD_bb_copy_event(surface_of(1), surface_of(2));
    MOD_bb_change_event(face(2));

    output kept = read_events(bb, false);
    ASSERT_EQ(kept.code, 0);
    ASSERT_EQ(kept.n, 4);
    // Three events give four entries. The copy fills two, one for each surface, and both carry
    // index 1, so an index numbers the event and not the entry.
    EXPECT_EQ(kept.indices, (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(kept.events, (std::vector<int>{GM_BB_event_change, GM_BB_event_copy, GM_BB_event_copy,
                                             GM_BB_event_change}));
    EXPECT_EQ(kept.classes, (std::vector<int>{5004, 2003, 2003, 5004}));
    EXPECT_EQ(kept.entities.front(), faces[0]);
    EXPECT_EQ(kept.entities.back(), faces[2]);
    EXPECT_TRUE(kept.user_fields.empty());

    EXPECT_EQ(read_events(bb, true).n, 4) << "the keeping read left the events";
    output after = read_events(bb, false);
    // An empty board that is recording answers success with zero entries, unlike the refusal it
    // gives while recording is off.
    EXPECT_EQ(after.code, 0);
    EXPECT_EQ(after.n, 0);
}

// The create switches recording off first: a selection refused afterwards
// keeps the board and its filters but has emptied the events.
TEST_F(BulletinBoard, ARefusedCreateHasSwitchedRecordingOffAndEmptiedTheEvents)
{
    const int bb = recording_board(GM_BB_status_on);
    MOD_bb_change_event(face(0));

    std::vector<GM_CLASS_t> refused = {5012};
    GM_BB_sf sf = selecting(GM_BB_slot_transfer, refused);
    int unused = 0;
    ASSERT_EQ(GM_BB_create(&sf, &unused), GM_ERROR_bad_entity_event_comb);

    GM_BB_status_t status = 0;
    // The old identifier still answers, so a refused create does not retire the board as a
    // successful one does.
    ASSERT_EQ(GM_BB_ask_status(bb, &status), 0);
    EXPECT_EQ(status, GM_BB_status_off);
    ASSERT_EQ(GM_BB_set_status(bb, GM_BB_status_on), 0);
    EXPECT_EQ(read_events(bb, false).n, 0) << "the change recorded before the refused create is gone";
    MOD_bb_change_event(face(0));
    EXPECT_EQ(read_events(bb, false).n, 1) << "the filters still select face changes";
}

TEST_F(BulletinBoard, CountsThatCannotBeReadAreRefusedWhateverTheCheckingSwitch)
{
    for (bool checking : {true, false}) {
        GMU_set_call_flags(checking, false, true);
        std::vector<GM_CLASS_t> classes = {5004};
        GM_BB_sf negative = selecting(GM_BB_slot_create, classes);
        // The array itself is valid here and only its count is wrong; null_array below has the
        // reverse, a count of 2 with nothing to read.
        negative.slots[GM_BB_slot_create].n_classes = -1;
        GM_BB_sf null_array{};
        null_array.slots[GM_BB_slot_delete].n_classes = 2;
        int bb = 0;
        EXPECT_EQ(GM_BB_create(&negative, &bb), GM_ERROR_invalid_object) << "checking " << checking;
        EXPECT_EQ(GM_BB_create(&null_array, &bb), GM_ERROR_invalid_object) << "checking " << checking;
    }
    // The loop leaves checking off, so it is switched on again.
    GMU_set_call_flags(true, false, true);
}

TEST_F(BulletinBoard, UserFieldsComeWithEachEntityWhenRecordedWithThem)
{
    // The user field size is given when a session starts, and SetUp chose 0, so a new session is
    // needed for fields of two ints.
    ASSERT_EQ(GM_session_stop(), 0);
    // start appends to faces, and the tags collected so far belong to the session just stopped.
    faces.clear();
    start(2);
    const int field[2] = {7, 9};
    ASSERT_EQ(GM_ENTITY_set_user_field(faces[0], field), 0);

    const int bb = recording_board(GM_BB_status_user_field);
    GM_BB_status_t status = 0;
    ASSERT_EQ(GM_BB_ask_status(bb, &status), 0);
    EXPECT_EQ(status, GM_BB_status_user_field);
    MOD_bb_change_event(face(0));
    // The emptying read clears the first event, so the refusal below rests on the change of
    // face(1) alone.
    output out = read_events(bb, true, 2);
    ASSERT_EQ(out.n, 1);
    EXPECT_EQ(out.user_fields, (std::vector<int>{7, 9}));

    MOD_bb_change_event(face(1));
    EXPECT_EQ(GM_BB_set_status(bb, GM_BB_status_on), GM_ERROR_bad_state_combn)
        << "no switch between the recording modes with events held";
}

}  // namespace
