// The part receive and transmit frames: the receive status to code table
// against a receiver answering each status, the options checks, and the tag
// array of a successful receive.
#include "kernel/interface/gm_session.h"
#include "tests/kernel/interface/gmu_test_session.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The tests and the receiver below share these four globals: a test sets the first two before a
// receive, and the receiver writes the last two from the arguments it was given. SetUp resets only
// the first two, so a test that reads the others must set them up itself.
int answered_status = 0;
int parts_to_hand = 0;
int received_format = 0;
bool received_user_field = false;

// The arguments are recorded before anything else, so a test can see that the call arrived even
// when the answer is a failure. A nonzero status returns before either output is written, which
// leaves them as the caller passed them.
int answering_receiver(int* n_parts, node*** parts, const char*, int format, bool user_field)
{
    received_format = format;
    received_user_field = user_field;
    if (answered_status != 0) return answered_status;
    *n_parts = parts_to_hand;
    *parts = nullptr;
    // With no parts the array pointer stays null and nothing is allocated, so the caller has to
    // cope with a count of 0 and no array.
    if (parts_to_hand > 0) {
        *parts = static_cast<node**>(DS_alloc(static_cast<int>(sizeof(node*)) * parts_to_hand, 2, nullptr));
        // Entry 1 is made null on purpose: three parts come out as node, null, node, so a null
        // sits between two real ones.
        for (int i = 0; i < parts_to_hand; ++i) {
            (*parts)[i] = i == 1 ? nullptr : DS_alloc_node(BODY_nt, 0, DS_permanent, nullptr);
        }
    }
    return 0;
}

class PartReceive : public gmu_test::Session {
protected:
    void SetUp() override
    {
        gmu_test::Session::SetUp();
        ERR_set_printing(0);
        // The receiver is process-wide, so the one it replaces is kept and put back in TearDown;
        // otherwise later tests would go on receiving from this stub.
        previous_ = GM__set_part_receiver(answering_receiver);
        answered_status = 0;
        parts_to_hand = 0;
    }
    void TearDown() override
    {
        GM__set_part_receiver(previous_);
        gmu_test::Session::TearDown();
    }

private:
    GM_part_receiver previous_ = nullptr;
};

TEST_F(PartReceive, EachReceiveStatusRaisesItsCode)
{
    struct status_case {
        int status;
        GM_ERROR_code_t code;
        GM_ERROR_severity_t severity;
    };
    // Several statuses share a code, for example 8 and 9 both give the file access error, so a
    // status cannot be worked out from its code. The rows expecting the system error are serious
    // and the rest are mild.
    const status_case cases[] = {
        {1, GM_ERROR_system_error, GM_ERROR_serious},   {2, GM_ERROR_system_error, GM_ERROR_serious},
        {3, GM_ERROR_system_error, GM_ERROR_serious},   {4, GM_ERROR_attr_defn_mismatch, GM_ERROR_mild},
        {5, GM_ERROR_bad_key, GM_ERROR_mild},           {6, GM_ERROR_key_not_found, GM_ERROR_mild},
        {7, GM_ERROR_cant_open_file, GM_ERROR_mild},    {8, GM_ERROR_file_access_error, GM_ERROR_mild},
        {9, GM_ERROR_file_access_error, GM_ERROR_mild}, {10, GM_ERROR_corrupt_file, GM_ERROR_mild},
        {11, GM_ERROR_wrong_version, GM_ERROR_mild},    {12, GM_ERROR_usfd_mismatch, GM_ERROR_mild},
        {13, GM_ERROR_size_mismatch, GM_ERROR_mild},    {14, GM_ERROR_schema_access_error, GM_ERROR_mild},
        {15, GM_ERROR_schema_corrupt, GM_ERROR_mild},   {16, GM_ERROR_wrong_format, GM_ERROR_mild},
        {17, GM_ERROR_withdrawn_surface, GM_ERROR_mild}, {18, GM_ERROR_system_error, GM_ERROR_serious},
        {19, GM_ERROR_system_error, GM_ERROR_serious},  {20, GM_ERROR_FG_receive_failure, GM_ERROR_mild},
        {21, GM_ERROR_file_read_corruption, GM_ERROR_mild}, {22, GM_ERROR_applio_not_registered, GM_ERROR_mild},
        {23, GM_ERROR_system_error, GM_ERROR_serious},  {25, GM_ERROR_system_error, GM_ERROR_serious},
        {26, GM_ERROR_bad_field_conversion, GM_ERROR_mild}, {27, GM_ERROR_system_error, GM_ERROR_serious},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.status);
        answered_status = c.status;
        int n_parts = -7;
        // The address of n_parts serves as a recognisable non-null pointer. It is only compared,
        // not read through, so a failing receive that cleared or replaced parts would show up
        // below.
        int* parts = reinterpret_cast<int*>(&n_parts);
        EXPECT_EQ(GM_PART_receive("key", GM_PART_receive_options{}, &n_parts, &parts), c.code);
        EXPECT_EQ(gmu_test::last_error().severity, c.severity);
        EXPECT_EQ(n_parts, -7) << "the count is not written on failure";
        EXPECT_EQ(parts, reinterpret_cast<int*>(&n_parts));
        // A failing receive must also leave its interface frame, or the depth would carry over
        // into the next row.
        EXPECT_EQ(GMU_call_depth(), 0);
    }
}

TEST_F(PartReceive, ReceivedPartsComeBackAsTags)
{
    // Three parts is the smallest count at which the receiver's null entry has a real part on both
    // sides.
    parts_to_hand = 3;
    GM_PART_receive_options options;
    options.transmit_format = GM_transmit_format_binary;
    options.receive_user_field = 1;
    int n_parts = 0;
    int* parts = nullptr;
    ASSERT_EQ(GM_PART_receive("key", options, &n_parts, &parts), 0);
    // The options are translated on the way: the binary format token reaches the receiver as 2,
    // and the switch value 1 as true.
    EXPECT_EQ(received_format, 2);
    EXPECT_TRUE(received_user_field);
    ASSERT_EQ(n_parts, 3);
    EXPECT_GT(parts[0], 0);
    EXPECT_EQ(parts[1], 0) << "a null part node gives tag 0";
    EXPECT_NE(parts[2], parts[0]);
    // The tag array belongs to the caller and is released with the C library's free, so the
    // receive has to allocate it to match.
    std::free(parts);

    // n_parts still holds 3 and parts the address just freed, so the empty receive must write
    // both. If it left parts alone, the second free would release the same block twice.
    parts_to_hand = 0;
    ASSERT_EQ(GM_PART_receive("empty", GM_PART_receive_options{}, &n_parts, &parts), 0);
    EXPECT_EQ(n_parts, 0);
    std::free(parts);
    EXPECT_TRUE(temporary_memory_empty());
}

TEST_F(PartReceive, OptionsAreCheckedBeforeTheReceiver)
{
    struct options_case {
        const char* name;
        GM_PART_receive_options options;
        GM_ERROR_code_t code;
    };
    // Each row spoils one field and keeps the other two valid, so the code can only come from that
    // field.
    const options_case cases[] = {
        {"version 2", {2, GM_transmit_format_text, 0}, GM_ERROR_o_t_version_unknown},
        {"format token 18224", {1, 18224, 0}, GM_ERROR_field_of_wrong_type},
        {"user-field switch 2", {1, GM_transmit_format_text, 2}, GM_ERROR_not_a_logical},
    };
    // Status 6 would give the key-not-found code, so a receive that reached the receiver would
    // return the wrong code as well as change received_format.
    answered_status = 6;
    for (const options_case& c : cases) {
        SCOPED_TRACE(c.name);
        received_format = -1;
        int n_parts = 0;
        int* parts = nullptr;
        EXPECT_EQ(GM_PART_receive("key", c.options, &n_parts, &parts), c.code);
        EXPECT_EQ(gmu_test::last_error().argument_number, 2);
        EXPECT_EQ(received_format, -1) << "the receiver is not called";
    }
}

// This is a plain test without the session fixture, because the status mapping is called directly
// and not through an interface call.
TEST(PartStatusCodes, TransmitStatuses)
{
    struct status_case {
        int status;
        GM_ERROR_code_t code;
    };
    // Statuses 7 and 99 both end at 900, the one code expected to be serious. Status 7 therefore
    // differs from the receive table, where it has a mild code of its own.
    const status_case cases[] = {{0, 0}, {5, 565}, {6, 530}, {8, 970}, {9, 928}, {10, 973}, {12, 1052},
                                 {13, 1089}, {14, 5056}, {16, 923}, {17, 1091}, {7, 900}, {99, 900}};
    for (const status_case& c : cases) {
        GM_ERROR_severity_t severity = 0;
        EXPECT_EQ(GM_transmit_status_code(c.status, &severity), c.code) << c.status;
        EXPECT_EQ(severity, c.code == 900 ? GM_ERROR_serious : GM_ERROR_mild) << c.status;
    }
}

}  // namespace
