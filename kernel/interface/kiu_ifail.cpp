// KIU_IFAIL: the name and message tables of the older interface's failure
// codes, and their two lookups.
//
// Invariants:
// - each table has exactly one entry for every code 0 to 1091;
// - a code has a name exactly when it has a message; the 315 named codes are
//   the rows of KI_IFAIL_TABLE, every other entry is the empty string;
// - a lookup answers only from inside the table and null outside 0 to 1091.
// The tables are built at compile time, so they are complete before the first
// lookup and no lookup ever writes to them.
#include "kernel/interface/kiu.h"

#include <array>

using ifail_table = std::array<const char*, KIU_ifail_count>;

// The name table is built from the constant's own identifier, so the name
// printed for a code is always the name of its constant.
static consteval ifail_table KIU__build_names()
{
  ifail_table names{};
  names.fill("");
#define KIU__NAME_ROW(code, name, message) names.at(code) = #name;
  KI_IFAIL_TABLE(KIU__NAME_ROW)
#undef KIU__NAME_ROW
  return names;
}

static consteval ifail_table KIU__build_messages()
{
  ifail_table messages{};
  messages.fill("");
#define KIU__MESSAGE_ROW(code, name, message) messages.at(code) = message;
  KI_IFAIL_TABLE(KIU__MESSAGE_ROW)
#undef KIU__MESSAGE_ROW
  return messages;
}

// True when the rows of KI_IFAIL_TABLE are in strictly ascending code order,
// which also rules out a code listed twice.
static consteval bool KIU__rows_ascend()
{
  int previous = -1;
  bool ascending = true;
#define KIU__ORDER_ROW(code, name, message) \
  ascending = ascending && (code) > previous; \
  previous = (code);
  KI_IFAIL_TABLE(KIU__ORDER_ROW)
#undef KIU__ORDER_ROW
  return ascending;
}

static consteval int KIU__row_count()
{
  int rows = 0;
#define KIU__COUNT_ROW(code, name, message) ++rows;
  KI_IFAIL_TABLE(KIU__COUNT_ROW)
#undef KIU__COUNT_ROW
  return rows;
}

static_assert(KIU__rows_ascend(), "failure codes must be listed once each, in ascending order");
static_assert(KIU__row_count() == 315, "the older interface names 315 failure codes");

// `at` in the builders rejects, at compile time, any code outside 0 to 1091.
static constexpr ifail_table KIU__names = KIU__build_names();
static constexpr ifail_table KIU__messages = KIU__build_messages();

static bool KIU__in_table(int code)
{
  return code >= 0 && code < KIU_ifail_count;
}

const char* KIU_ifail_name(int code)
{
  return KIU__in_table(code) ? KIU__names[code] : nullptr;
}

const char* KIU_ifail_message(int code)
{
  return KIU__in_table(code) ? KIU__messages[code] : nullptr;
}
