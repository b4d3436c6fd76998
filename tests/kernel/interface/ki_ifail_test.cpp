// The older interface's failure codes: the totals, rows across the range as
// the modeller prints them, and lookups outside 0 to 1091.
#include "kernel/interface/kiu.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <string_view>

namespace {

// The table must answer for every code in the range, gaps included. An unnamed code has empty
// strings for both name and message, never null; null is kept for codes outside the range, which
// the last test covers.
TEST(KiIfailTable, HasOneEntryPerCodeAndNamesExactly315)
{
  int named = 0;
  for (int code = 0; code < KIU_ifail_count; ++code) {
    const char* name = KIU_ifail_name(code);
    const char* message = KIU_ifail_message(code);
    // These stop the test at a null, because the comparison below reads the first character
    // through both pointers.
    ASSERT_NE(name, nullptr) << "code " << code;
    ASSERT_NE(message, nullptr) << "code " << code;
    // Both sides are true for a gap such as code 5 ("" and "") and both false for a named code
    // such as 1. They differ only when one of the two strings is empty.
    EXPECT_EQ(*name == '\0', *message == '\0') << "code " << code << " has a name without a message or the reverse";
    if (*name != '\0') ++named;
  }
  // The loop passes for whatever length the table claims, so the totals are pinned as literals.
  // Adding or naming a code means changing them; the present ones leave 1092 - 315 = 777 codes
  // unnamed.
  EXPECT_EQ(KIU_ifail_count, 1092);
  EXPECT_EQ(named, 315);
}

// Only names must be distinct. Messages may repeat, as those of 1080 and 1081 do.
TEST(KiIfailTable, NamesAreDistinctAndStartWithKI)
{
  // The views compare by content but don't copy, so the strings behind them must stay valid and
  // unchanged for the whole loop.
  std::set<std::string_view> seen;
  for (int code = 0; code < KIU_ifail_count; ++code) {
    std::string_view name = KIU_ifail_name(code);
    // Unnamed codes all share the empty name and would otherwise count as repeats of each other.
    if (name.empty()) continue;
    EXPECT_TRUE(name.starts_with("KI_")) << "code " << code << ": " << name;
    EXPECT_TRUE(seen.insert(name).second) << "code " << code << " repeats " << name;
  }
}

// Only the messages of 510 and 1004 end with a blank, and none starts with
// one: a trimmed or padded message shows up here.
TEST(KiIfailTable, OnlyMessagesOf510And1004EndWithABlank)
{
  std::set<int> trailing;
  for (int code = 0; code < KIU_ifail_count; ++code) {
    std::string_view message = KIU_ifail_message(code);
    // Calling front or back on an empty view is undefined, so gaps are passed over first.
    if (message.empty()) continue;
    EXPECT_NE(message.front(), ' ') << "code " << code;
    if (message.back() == ' ') trailing.insert(code);
  }
  // Comparing the whole set catches a lost blank as well as an added one, and the failure prints
  // the codes concerned.
  EXPECT_EQ(trailing, (std::set<int>{510, 1004}));
}

// The constant and the code are held apart so that a row ties the header's value to the table's
// position. The mark for an unnamed code can't be 0, since KI_no_errors is 0.
struct ifail_row {
  const char* what;
  int constant;  // the KI_ constant, or -1 for an unnamed code
  int code;
  const char* name;
  const char* message;
};

TEST(KiIfailTable, SpotRowsAcrossTheRange)
{
  const ifail_row rows[] = {
      {"first code is success", KI_no_errors, 0, "KI_no_errors", "Operation was successful"},
      {"code 1", KI_bad_angle, 1, "KI_bad_angle", "angle out of range"},
      {"gap after 4", -1, 5, "", ""},
      {"not a tag", KI_not_a_tag, 22, "KI_not_a_tag", "tag is invalid or dead"},
      {"swing renamed spin by the interface", KI_impossible_swing, 55, "KI_impossible_swing",
       "cannot determine swung geometry"},
      {"gap between 367 and 503", -1, 400, "", ""},
      {"inequality signs", KI_radius_sum_le_0, 508, "KI_radius_sum_le_0",
       "majrad < zero and majrad + minrad <= zero"},
      {"trailing blank of 510", KI_bad_tag_in_list, 510, "KI_bad_tag_in_list", "list contains dead or invalid tag "},
      {"hyphen in message", KI_cant_heal_wound, 525, "KI_cant_heal_wound", "cannot heal wound - impossible geometry"},
      {"capital T", KI_t_sheet, 549, "KI_t_sheet", "T-sheet"},
      {"apostrophe", KI_attr_defn_mismatch, 555, "KI_attr_defn_mismatch",
       "archived attribute defns don't match current"},
      {"memory full", KI_memory_full, 901, "KI_memory_full", "modeller has run out of virtual memory"},
      {"quotes a constant", KI_not_a_logical, 908, "KI_not_a_logical", "value is not KI_true (1) or KI_false (0)"},
      {"names STAMOD", KI_modeller_not_started, 931, "KI_modeller_not_started", "STAMOD must be first call to KI"},
      {"capital Bezier", KI_bad_hull, 935, "KI_bad_hull", "Bezier hull is too complicated"},
      {"fatal", KI_fatal_error, 948, "KI_fatal_error", "irrecoverable run-time error"},
      {"angle brackets", KI_abort_from_go, 967, "KI_abort_from_go", "a GO routine returned status-code <abort>"},
      {"gap at 968", -1, 968, "", ""},
      {"capital Coincident", KI_coincident_points, 977, "KI_coincident_points", "Coincident control or spline points"},
      {"capital Can't", KI_file_already_exists, 1000, "KI_file_already_exists",
       "Can't create file of same name as existing one"},
      {"trailing blank of 1004", KI_bad_tag_in_list_tree, 1004, "KI_bad_tag_in_list_tree",
       "list tree contains dead or invalid tag "},
      {"capitals FG in the name", KI_FG_evaluator_not_found, 1021, "KI_FG_evaluator_not_found",
       "foreign geometry evaluator does not exist"},
      {"tolerance", KI_bad_tolerance, 1043, "KI_bad_tolerance", "tolerance unsuitable for entity"},
      {"longest message", KI_FG_receive_failure, 1046, "KI_FG_receive_failure",
       "Archived part contains foreign geometry which fails to receive"},
      {"gap at 1066", -1, 1066, "", ""},
      {"1081 repeats the message of 1080", KI_fxf_blend_bad_token, 1081, "KI_fxf_blend_bad_token",
       "failed to create face face blend"},
      {"last code", KI_bad_field_conversion, 1091, "KI_bad_field_conversion",
       "Fieldsize incompatible between versions"},
  };
  for (const ifail_row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.constant != -1) {
      EXPECT_EQ(row.constant, row.code);
    }
    // Building a std::string from null is undefined, so a missing entry must end the test here.
    ASSERT_NE(KIU_ifail_name(row.code), nullptr);
    ASSERT_NE(KIU_ifail_message(row.code), nullptr);
    EXPECT_EQ(std::string(KIU_ifail_name(row.code)), row.name);
    EXPECT_EQ(std::string(KIU_ifail_message(row.code)), row.message);
  }
}

// Built with the address sanitizer, a lookup that indexed outside the table
// would fail here even if it happened to return null.
TEST(KiIfailTable, CodesOutside0To1091HaveNoEntry)
{
  // -1 and 1092 lie just past the two ends. The extremes of int catch a range check that tests one
  // bound only or overflows in its arithmetic.
  const int outside[] = {-1, -32764, INT_MIN, 1092, 1093, 5004, 9999, INT_MAX};
  for (int code : outside) {
    EXPECT_EQ(KIU_ifail_name(code), nullptr) << "code " << code;
    EXPECT_EQ(KIU_ifail_message(code), nullptr) << "code " << code;
  }
}

}  // namespace
