// The interface's error codes: the numbers of the named codes, the token
// rule (a word of its own, else the older name with "GM_ERROR_" in place of
// "KI_", else unknown) and the code-name buffer.
#include "kernel/interface/gmu.h"

#include "kernel/interface/kiu.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A named constant beside the number it must have. The number is written out instead of being
// taken from the header, so a renumbered code fails here under the label in what.
struct code_number {
  const char* what;
  GM_ERROR_code_t constant;
  int number;
};

TEST(GmErrorCodes, NamedCodesHaveTheirNumbers)
{
  const code_number rows[] = {
      {"recursion depth", GM_ERROR_recursion_depth, 5004},
      {"memory full", GM_ERROR_memory_full, 901},
      {"system error", GM_ERROR_system_error, 900},
      {"fatal error", GM_ERROR_fatal_error, 948},
      {"modeller not started", GM_ERROR_modeller_not_started, 931},
      {"bad tolerance", GM_ERROR_bad_tolerance, 1043},
      {"field of wrong type", GM_ERROR_field_of_wrong_type, 5014},
      {"unhandleable condition", GM_ERROR_unhandleable_condition, 5016},
      {"unsupported operation", GM_ERROR_unsupported_operation, 5068},
      {"not an entity", GM_ERROR_not_an_entity, 22},
      {"wrong entity in array", GM_ERROR_wrong_entity_in_array, 357},
      {"invalid object", GM_ERROR_invalid_object, 9999},
      // The failures an import tells apart on receive.
      {"bad key", GM_ERROR_bad_key, 565},
      {"key not found", GM_ERROR_key_not_found, 58},
      {"cannot open file", GM_ERROR_cant_open_file, 928},
      {"file access error", GM_ERROR_file_access_error, 973},
      {"schema access error", GM_ERROR_schema_access_error, 970},
      {"schema corrupt", GM_ERROR_schema_corrupt, 971},
      {"wrong format", GM_ERROR_wrong_format, 937},
      {"wrong version", GM_ERROR_wrong_version, 923},
      {"corrupt file", GM_ERROR_corrupt_file, 922},
      {"file read corruption", GM_ERROR_file_read_corruption, 1082},
      {"applio not registered", GM_ERROR_applio_not_registered, 1089},
      {"size mismatch", GM_ERROR_size_mismatch, 533},
      {"attribute definitions mismatch", GM_ERROR_attr_defn_mismatch, 555},
      {"user-field size mismatch", GM_ERROR_usfd_mismatch, 936},
      {"withdrawn surface", GM_ERROR_withdrawn_surface, 995},
      {"foreign geometry fails to receive", GM_ERROR_FG_receive_failure, 1046},
  };
  // EXPECT lets the loop run on after a mismatch, so one run shows every wrong row.
  for (const code_number& row : rows) EXPECT_EQ(row.constant, row.number) << row.what;

  EXPECT_EQ(GM_ERROR_none, 0);
  EXPECT_EQ(GM_ERROR_mild, 1);
  EXPECT_EQ(GM_ERROR_serious, 2);
  // Not to be confused with GM_ERROR_fatal_error in the table above, which is 948.
  EXPECT_EQ(GM_ERROR_fatal, 3);
}

// The code is given as a plain number in the rows, so that numbers without a constant, such as 5
// or -1, can be tried as well.
struct code_token {
  const char* what;
  GM_ERROR_code_t code;
  const char* token;
};

// Rows sit on both sides of each range's edge: 1091 is named and 1092 is not, 4999 is not and 5000
// is, 5121 is and 5122 is not. Where the interface has its own word it wins over the older name,
// as 22 shows.
TEST(GmErrorCodes, TokenRule)
{
  const code_token rows[] = {
      // A word of its own, renaming the older condition.
      {"22 renames KI_not_a_tag", 22, "GM_ERROR_not_an_entity"},
      {"55 renames KI_impossible_swing", 55, "GM_ERROR_impossible_spin"},
      {"357 renames a list as an array", 357, "GM_ERROR_wrong_entity_in_array"},
      {"506", 506, "GM_ERROR_existing_attdef"},
      {"507 keeps its capitals", 507, "GM_ERROR_R1_R2_mismatch"},
      {"512 renames a feature as a group", 512, "GM_ERROR_not_in_group"},
      {"520", 520, "GM_ERROR_already_in_group"},
      {"1014", 1014, "GM_ERROR_no_closest_approach"},
      {"1089 keeps the older word", 1089, "GM_ERROR_applio_not_registered"},
      // A word of its own, above the older range.
      {"first interface code", 5000, "GM_ERROR_not_implemented"},
      {"5001 keeps its capitals", 5001, "GM_ERROR_not_in_GM"},
      {"recursion depth", 5004, "GM_ERROR_recursion_depth"},
      {"5096 keeps its capital X", 5096, "GM_ERROR_bad_check_su_X"},
      {"last interface code", 5121, "GM_ERROR_loops_not_distinct"},
      {"invalid object", 9999, "GM_ERROR_invalid_object"},
      // The older name with GM_ERROR_ in place of KI_.
      {"no error", 0, "GM_ERROR_no_errors"},
      {"bad key", 565, "GM_ERROR_bad_key"},
      {"modeller not started", 931, "GM_ERROR_modeller_not_started"},
      {"memory full", 901, "GM_ERROR_memory_full"},
      {"older capitals kept", 1046, "GM_ERROR_FG_receive_failure"},
      {"older name of 510", 510, "GM_ERROR_bad_tag_in_list"},
      {"older name never named by the interface", 1081, "GM_ERROR_fxf_blend_bad_token"},
      {"last older code", 1091, "GM_ERROR_bad_field_conversion"},
      // Neither table names the number.
      {"no word and no older name", 123456, "Unknown error code (123456)"},
      {"unnamed older code", 5, "Unknown error code (5)"},
      {"unnamed older code near the end", 1066, "Unknown error code (1066)"},
      {"just past the older table", 1092, "Unknown error code (1092)"},
      {"below the interface codes", 4999, "Unknown error code (4999)"},
      {"just past the interface codes", 5122, "Unknown error code (5122)"},
      {"negative", -1, "Unknown error code (-1)"},
      {"most negative", INT_MIN, "Unknown error code (-2147483648)"},
      {"largest", INT_MAX, "Unknown error code (2147483647)"},
  };
  // The text is compared before the next call, which reuses the same buffer.
  for (const code_token& row : rows) EXPECT_STREQ(GMU_error_code_name(row.code), row.token) << row.what;
}

// Every named constant is spelt as its token, whichever table lists it.
TEST(GmErrorCodes, EveryConstantNamesItsOwnToken)
{
  // Counts the entries the own-word table expands to, so an entry added or dropped shows up
  // against the expected total at the end.
  int own = 0;
// Both the constant and the expected string are made from the same word, by pasting and by
// quoting, so the check compares the table's spelling with what the lookup returns for that
// constant's value.
#define CHECK_OWN(code, word) \
  ++own; \
  EXPECT_STREQ(GMU_error_code_name(GM_ERROR_##word), "GM_ERROR_" #word);
  // The table applies the macro it is given to each of its entries, so this line becomes one
  // increment and one check per entry.
  GM_ERROR_OWN_TOKEN_TABLE(CHECK_OWN)
#undef CHECK_OWN
#define CHECK_OLDER(code, word) EXPECT_STREQ(GMU_error_code_name(GM_ERROR_##word), "GM_ERROR_" #word);
  GM_ERROR_OLDER_NAME_TABLE(CHECK_OLDER)
#undef CHECK_OLDER
  EXPECT_EQ(own, 135);
}

// An error record keeps the token in 32 bytes: every token the rule gives for
// a named code fits in 31 characters.
TEST(GmErrorCodes, TokensOfNamedCodesFitAnErrorRecord)
{
  // The limit covers named codes only. The text for an unknown number can be longer: with INT_MIN
  // it takes 20 characters up to the bracket, 11 for the number and 1 to close, 32 in all, which
  // leaves no room for the terminator.
  for (int code = 0; code < KIU_ifail_count; ++code) {
    // Numbers without an older name are passed over; those that have a word of their own are
    // measured in the table pass below.
    if (*KIU_ifail_name(code) == '\0') continue;
    // 31 characters and the terminator fill the 32 bytes. GM_ERROR_applio_not_registered, for
    // example, has 9 + 21 = 30 characters and fits with one to spare.
    EXPECT_LE(std::strlen(GMU_error_code_name(code)), 31u) << "code " << code;
  }
#define CHECK_OWN_LENGTH(code, word) EXPECT_LE(std::strlen(GMU_error_code_name(code)), 31u) << #word;
  GM_ERROR_OWN_TOKEN_TABLE(CHECK_OWN_LENGTH)
#undef CHECK_OWN_LENGTH
}

// A caller that needs a name beyond its next lookup has to copy it, because the earlier pointer
// then shows the later name.
TEST(GmErrorCodes, EachCallOverwritesTheCallingThreadsBuffer)
{
  const char* first = GMU_error_code_name(565);
  const char* second = GMU_error_code_name(5004);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "GM_ERROR_recursion_depth");

  std::string other_thread_token;
  // The name is copied into a string inside the thread, because the buffer belongs to that thread
  // and the pointer should not be used after it ends. The join below makes the string ready to
  // read here.
  std::thread other([&] { other_thread_token = GMU_error_code_name(901); });
  other.join();
  EXPECT_EQ(other_thread_token, "GM_ERROR_memory_full");
  EXPECT_STREQ(first, "GM_ERROR_recursion_depth") << "another thread's name overwrote this thread's buffer";
}

}  // namespace
