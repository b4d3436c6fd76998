// The journal of interface calls: a short session's journal against its
// golden file, and a write failure that ends journalling.
#include "frustrum/fru.h"
#include "gmu_test_session.h"
#include "kernel/interface/gm_session.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The journal's lines after the frustrum's text header.
std::string journal_body(const std::filesystem::path& path)
{
    const std::string text = read_file(path);
    const std::string end_of_header = "**END_OF_HEADER";
    const std::size_t header = text.find(end_of_header);
    if (header == std::string::npos) return text;
    return text.substr(text.find('\n', header) + 1);
}

std::vector<std::string> reports;

int capture(int, int, const char*, const char*, const char*, const char* format, UTL_args)
{
    reports.emplace_back(format);
    return 1;
}

class Journal : public gmu_test::Session {
protected:
    void SetUp() override
    {
        gmu_test::Session::SetUp();
        old_directory = std::filesystem::current_path();
        char pattern[] = "/tmp/journal_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        std::filesystem::current_path(directory);
    }
    void TearDown() override
    {
        if (KIU_journal_is_open()) KIU_journal_close();
        ERR_set_report_filter(nullptr);
        std::filesystem::current_path(old_directory);
        std::filesystem::remove_all(directory);
        gmu_test::Session::TearDown();
    }

    std::filesystem::path old_directory;
    std::filesystem::path directory;
};

// A call that journals one argument of each kind and returns a tag.
GM_ERROR_code_t journalled_call()
{
    static GMU_fn_descriptor descriptor;
    static GMU_arg_name names[] = {"count", "body", "values", "flag", "letter", "title", "point"};
    return GMU_call(descriptor, "GM_TEST_tokens", 7, names, true,
                    GMU_steps{[] {
                                  GMU_journal_int(5);
                                  GMU_journal_tag(12);
                                  GMU_journal_array_begin();
                                  for (double v : {2.0, 1e20, 0.25, -0.5, 1.0 / 3.0}) GMU_journal_double(v);
                                  GMU_journal_array_end();
                                  GMU_journal_logical(1);
                                  GMU_journal_char('q');
                                  GMU_journal_string("say \"hi\" to a string that is long enough to "
                                                     "run past the end of its line and go on");
                                  const double point[] = {0.0, -1.5, 3e-7};
                                  GMU_journal_vector(point);
                              },
                              [] { return true; }, [] { return 0; },
                              [] { GMU_journal_tag(42); }});
}

TEST_F(Journal, ShortSessionMatchesTheGoldenFile)
{
    ASSERT_EQ(KIU_journal_open("session", 7), 2);
    journalled_call();
    gmu_test::test_call("GM_TEST_outer", true, [] {
        return gmu_test::test_call("GM_TEST_inner", true, [] {
            ERR_report("TST", "TST_WORK", "work", ERR_severe, 1, "out of memory");
            return 0;
        }) == GM_ERROR_memory_full
                   ? 0
                   : 1;
    });
    GM_ERROR_register_callbacks(nullptr);
    GM_LOGICAL_t was_error = 0;
    GM_ERROR_sf error{};
    GM_ERROR_ask_last(&was_error, &error);
    GM_ERROR_clear_last(&was_error);
    EXPECT_EQ(KIU_journal_nesting(), 0);
    ASSERT_TRUE(KIU_journal_close());
    EXPECT_FALSE(GMU_journalling);

    const std::string expected = read_file(GRAVOLITH_TEST_DATA "/interface/session_journal.txt");
    EXPECT_EQ(journal_body(directory / "session.jnl_txt"), expected);
}

// With journalling and argument checking both on, an argument array that
// is null is journalled as an absent array before its check refuses it: the
// journal never reads through it. The facet call writes absent topologies
// and loops so too, and only its absent transforms as an array of length 0.
TEST_F(Journal, ANullArgumentArrayIsJournalledAbsentAndRefusedByItsCheck)
{
    ASSERT_EQ(KIU_journal_open("nulls", 5), 2);
    const bool checking = GMU_arg_checking;
    GMU_set_call_flags(true, GMU_journalling, true);
    const GM_PART_transmit_options options{};
    EXPECT_EQ(GM_PART_transmit(2, nullptr, "nulls_part", &options), GM_ERROR_invalid_object);
    EXPECT_EQ(GM_ENTITY_delete(3, nullptr), GM_ERROR_invalid_object);
    GM_facet_tables tables;
    const GM_facet_options facet_options{};
    EXPECT_NE(GM_TOPOL_facet(0, nullptr, nullptr, 0, &facet_options, &tables), 0);
    GMU_set_call_flags(checking, GMU_journalling, checking || GMU_journalling);
    ASSERT_TRUE(KIU_journal_close());
    const std::string body = journal_body(directory / "nulls.jnl_txt");
    EXPECT_NE(body.find("<GM_PART_transmit 2 @0 \"nulls_part\""), std::string::npos) << body;
    EXPECT_NE(body.find("<GM_ENTITY_delete 3 @0\n"), std::string::npos) << body;
    const std::string facet_line = "<GM_TOPOL_facet 0 @0 [ ] #0 { { 1 " + std::to_string(GM_facet_shape_first) + " " +
                                   std::to_string(GM_facet_match_first) + " " +
                                   std::to_string(GM_facet_view_dependence_no) + " " +
                                   std::to_string(GM_facet_view_test_no) + " 0 @0 3 F";
    EXPECT_NE(body.find(facet_line), std::string::npos) << body;
}

// A routine called back from graphical output inside another routine is
// journalled with the number of graphical-output calls made so far, and so
// is the abort that graphical output asked for.
TEST_F(Journal, ANestedRoutineNamesTheGraphicalOutputCallsBeforeIt)
{
    ASSERT_EQ(KIU_journal_open("nested", 6), 2);
    UTL_application_calls = 3;  // as the rendering module counts them
    KIU_journal_ki_begin("KI_OUTER");
    KIU_journal_ki_begin("KI_INNER");
    KIU_journal_ki_end_args("KI_INNER");
    const int aborted = KI_abort_from_go;
    KIU_journal_ki_return("KI_INNER", 1, &aborted);
    KIU_journal_ki_end_args("KI_OUTER");
    const int success = 0;
    KIU_journal_ki_return("KI_OUTER", 1, &success);
    UTL_application_calls = 0;
    ASSERT_TRUE(KIU_journal_close());

    const std::string body = journal_body(directory / "nested.jnl_txt");
    EXPECT_NE(body.find("\n<< 3 KI_INNER\n"), std::string::npos) << body;
    EXPECT_NE(body.find("\n<! 3 GO aborted\n"), std::string::npos) << body;
}

// The older interface's level only decides what happens at a routine's
// return: a routine that runs while the level is off is still journalled,
// and its return then switches interface journalling off.
TEST_F(Journal, ARoutineRunWithTheLevelOffIsJournalledAndEndsInterfaceJournalling)
{
    ASSERT_EQ(KIU_journal_open("level_off", 9), 2);
    KIU_journal_set_level(false);
    ASSERT_TRUE(GMU_journalling);
    KIU_journal_ki_begin("KI_LEVEL_OFF");
    KIU_journal_ki_end_args("KI_LEVEL_OFF");
    const int success = 0;
    KIU_journal_ki_return("KI_LEVEL_OFF", 1, &success);
    EXPECT_FALSE(GMU_journalling);
    EXPECT_EQ(GMU_call_gate, GMU_arg_checking);
    EXPECT_EQ(KIU_journal_nesting(), 0);
    ASSERT_TRUE(KIU_journal_close());

    const std::string body = journal_body(directory / "level_off.jnl_txt");
    EXPECT_NE(body.find("\n<KI_LEVEL_OFF\n      ; %0\n"), std::string::npos) << body;
}

TEST_F(Journal, WriteFailureEndsJournalling)
{
    std::filesystem::create_symlink("/dev/full", directory / "full.jnl_txt");
    ASSERT_EQ(KIU_journal_open("full", 4), 2);
    reports.clear();
    ERR_set_report_filter(capture);
    // The frustrum's buffer fills before a write fails.
    for (int i = 0; i < 2000 && KIU_journal_is_open(); ++i) journalled_call();
    ERR_set_report_filter(nullptr);

    EXPECT_FALSE(KIU_journal_is_open());
    EXPECT_FALSE(GMU_journalling);
    EXPECT_EQ(GMU_call_gate, GMU_arg_checking);
    EXPECT_EQ(std::count(reports.begin(), reports.end(),
                         ">>> frustrum reports disk full - journalling is now off <<<"),
              1);
    // Calls go on without a journal.
    EXPECT_EQ(journalled_call(), 0);
}

TEST_F(Journal, OpeningABadNameAnswersZero)
{
    const std::string name(FRU_max_name, 'x');
    EXPECT_EQ(KIU_journal_open(name.c_str(), static_cast<int>(name.size())), 0);
    EXPECT_FALSE(KIU_journal_is_open());
}

}  // namespace
