// The earlier modeller's files through the interface: the version call
// names both updates the reader knows, and a receive of such a file ends in
// the interface error that says why (an update too old to read; a file
// read whole that the conversion cannot take yet) with the session usable
// and nothing of the file left.
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/transfer/earlier_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class EarlierFilesThroughTheInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
    }
    void TearDown() override { EXPECT_EQ(GM_session_stop(), 0); }

    // Writes an earlier body of four faces of `update` in text form; its key.
    static std::string write(const char* name, int update)
    {
        earlier_test::earlier_file f(false);
        earlier_test::header_values h;
        h.update = update;
        earlier_test::write_body(f, 4, {}, h);
        const std::string key = std::string(name) + ".xmt_txt";
        f.save(key);
        return key;
    }

    static int permanent_nodes()
    {
        DS_statistics_t s{};
        DS_statistics(&s);
        return s.permanent_blocks;
    }
};

TEST_F(EarlierFilesThroughTheInterface, TheVersionNamesTheUpdate)
{
    struct row {
        int update, minor, patch;
    };
    for (const row& r : {row{117, 5, 4}, row{126, 6, 0}}) {
        SCOPED_TRACE(r.update);
        const std::string key = write("version", r.update);
        GM_PART_version version;
        ASSERT_EQ(GM_PART_receive_version(key.c_str(), GM_transmit_format_text, &version), 0);
        EXPECT_EQ(version.major_version, 0);
        EXPECT_EQ(version.minor_version, r.minor);
        EXPECT_EQ(version.patch_level, r.patch);
    }
}

TEST_F(EarlierFilesThroughTheInterface, AReceiveEndsInItsReasonWithNothingLeft)
{
    struct row {
        int update;
        GM_ERROR_code_t error;
    };
    // Update 117 is too old to read; 126 reads whole and its conversion
    // refuses the body, whose corners name no vertex.
    for (const row& r : {row{117, 923}, row{126, 922}}) {
        SCOPED_TRACE(r.update);
        const std::string key = write("earlier", r.update);
        const int before = permanent_nodes();
        int n_parts = 0;
        int* tags = nullptr;
        EXPECT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), r.error);
        EXPECT_EQ(n_parts, 0);
        EXPECT_EQ(permanent_nodes(), before);
    }
    // The session goes on: a sound file receives.
    const std::string cube = std::string(GRAVOLITH_TEST_DATA) + "/transfer/cube.xmt_txt";
    int n_parts = 0;
    int* tags = nullptr;
    ASSERT_EQ(GM_PART_receive(cube.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
    EXPECT_EQ(n_parts, 1);
    std::free(tags);
}

}  // namespace
