// The wrappers of the application's delta callbacks: keys, warnings and
// the failure reports, loud or quiet.
#include "tests/kernel/transfer/transfer_fixture.h"

#include "kernel/model/gmf.h"

namespace {

using transfer_test::failure_of;
using transfer_test::reports;

// The registered callbacks are plain functions with no context argument, so a test steers them and
// watches them through these three variables: it sets answer and returned_key, calls a GMF
// wrapper, and reads calls. SetUp resets all three, since a value would otherwise carry over into
// the next test.
int answer = 0;       // what every callback returns
int returned_key = 0; // the key open-for-write hands back
int calls = 0;

// The key is stored whatever answer is, so a test can vary the two separately.
int open_for_write(int, int* key) { ++calls; *key = returned_key; return answer; }
// This one function fills three slots (open for read, close and delete), so calls tells that a
// callback ran but not which slot it came from.
int with_key(int) { ++calls; return answer; }
int write(int, int, const char*) { ++calls; return answer; }
int read(int, int, char*) { ++calls; return answer; }

class DeltaCallbacks : public ::testing::Test {
protected:
    void SetUp() override
    {
        answer = 0;
        // A key other than 0 keeps open-for-write free of the null key warning unless a test asks
        // for it.
        returned_key = 5;
        calls = 0;
        GMF_register_delta_callbacks(open_for_write, with_key, with_key, write, read, with_key);
        ERR_set_report_filter(&transfer_test::record_report);
        reports().clear();
    }
    void TearDown() override
    {
        // The registration and the filter outlive the fixture object, so both are undone here.
        GMF_register_delta_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        ERR_set_report_filter(nullptr);
    }
};

// A lambda without captures converts to a plain function pointer, which lets calls of different
// shapes share one loop. The code belongs to the wrapper, not to the callback's answer: both opens
// expect 169, write and delete both 162.
const struct wrapper_case {
    const char* name;
    void (*call)(int key, bool quiet);
    int code;
    const char* format;
} wrappers[] = {
    {"open for read", [](int k, bool q) { GMF_delta_open_for_read(k, q); }, 169, "Error from open: $GM_ERROR_code_t"},
    {"close", [](int k, bool q) { GMF_delta_close(k, q); }, 170, "Error from close: $GM_ERROR_code_t"},
    {"write", [](int k, bool q) { GMF_delta_write(k, 1, "x", q); }, 162, "Error from write: $GM_ERROR_code_t"},
    {"read", [](int k, bool q) { char b; GMF_delta_read(k, 1, &b, q); }, 163, "Error from read: $GM_ERROR_code_t"},
    {"delete", [](int k, bool q) { GMF_delta_delete(k, q); }, 162, "Error from delete: $GM_ERROR_code_t"},
    {"open for write", [](int, bool q) { GMF__delta_open_for_write_tag(9, q); }, 169, "Error from open: $GM_ERROR_code_t"},
};

TEST_F(DeltaCallbacks, FailuresUnwindOrWarnWhenQuiet)
{
    answer = 42;
    for (const wrapper_case& w : wrappers) {
        const auto f = failure_of([&] { w.call(3, false); });
        EXPECT_EQ(f.code, w.code) << w.name;
        EXPECT_EQ(f.format, w.format) << w.name;
        // Emptied between the two calls so that the count of one below concerns the quiet call
        // alone.
        reports().clear();
        EXPECT_EQ(failure_of([&] { w.call(3, true); }).code, -1) << w.name << " quiet";
        ASSERT_EQ(reports().size(), 1u) << w.name;
        EXPECT_EQ(reports()[0].error_class, ERR_warning) << w.name;
    }
}

TEST_F(DeltaCallbacks, NullKeysWarnAndStillCall)
{
    for (const wrapper_case& w : wrappers) {
        // This row ignores the key it is given; its key comes out of the callback, so the null
        // case follows after the loop.
        if (std::string(w.name) == "open for write") continue;
        calls = 0;
        reports().clear();
        w.call(0, false);
        EXPECT_EQ(calls, 1) << w.name;
        ASSERT_EQ(reports().size(), 1u) << w.name;
        EXPECT_EQ(reports()[0].format, "Null delta key received") << w.name;
    }
    returned_key = 0;
    reports().clear();
    EXPECT_EQ(GMF__delta_open_for_write_tag(4, false), 0);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].format, "Null delta key returned");
    EXPECT_EQ(reports()[0].error_class, ERR_warning);
}

TEST_F(DeltaCallbacks, RegistrationAndEmptySlots)
{
    returned_key = 17;
    EXPECT_EQ(GMF__delta_open_for_write_tag(0, false), 17);
    GMF_delta_open_for_write_f a;
    GMF_delta_open_for_read_f b;
    GMF_delta_close_f c;
    GMF_delta_write_f d;
    GMF_delta_read_f e;
    GMF_delta_delete_f f;
    GMF_ask_delta_callbacks(&a, &b, &c, &d, &e, &f);
    EXPECT_EQ(a, &open_for_write);
    EXPECT_EQ(d, &write);
    GMF_register_delta_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // An empty slot fails with the same code as a close callback that reports an error.
    EXPECT_EQ(failure_of([] { GMF_delta_close(3, false); }).code, 170);
    EXPECT_STREQ(DS_build_date(), "1999-01-12 19:48:02");
}

}  // namespace
