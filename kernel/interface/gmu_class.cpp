// GMU_CLASS: the tree of interface classes and the class interface.
//
// Every object the interface deals in has a class token; the tokens form one
// fixed tree, rooted at 500 (null) with 501 (class) under it. The table below
// is the whole of the tree: a token's superclass is its row's, and a token
// not in the table (5009 among them) has none.
//
// Invariants, held at compile time:
//  - the rows ascend by token, so each token is listed once;
//  - every superclass named is itself a row, so walking up from any token
//    reaches 500 (`GM_CLASS_is_subclass` stops at 501 before that).
#include "kernel/interface/gmu.h"

#include <algorithm>
#include <iterator>

namespace {

// Answers what a class token's superclass is, whether one class lies under another, and what word
// a token prints as, all from one constant table searched by token. The two interface functions
// run their work as steps handed to GMU_call and turn a token without a superclass into an error.
// The plain helpers return a fallback value instead and raise nothing. The printer builds on the
// word lookup and is hooked into formatted output only by its registration function.
constexpr GM_CLASS_t no_superclass = 0;
constexpr GM_CLASS_t class_null = 500;
constexpr GM_CLASS_t class_class = 501;

struct class_row {
    GM_CLASS_t token;
    const char* word;         // null: no printed name
    GM_CLASS_t superclass;    // no_superclass for the root
};

// A superclass may have a higher token than its subclass, as 5006 (body) under 5012 (part) does,
// so code reading the table in order can't assume that a parent comes before its children.
constexpr class_row class_tree[] = {
    {500, "null", no_superclass},
    {501, "class", 500},
    {502, "primitive", 501},
    {503, "error", 501},
    {504, "session", 501},
    {505, "memory", 501},
    {506, "mark", 501},
    {507, nullptr, 501},      // pmarks
    {508, nullptr, 501},      // partitions
    {509, nullptr, 501},
    {510, "int", 502},
    {511, "double", 502},
    {512, "char", 502},
    {513, "string", 502},
    {514, "logical", 502},
    {515, "vector", 502},
    {516, "interval", 502},
    {517, "box", 502},
    {518, "uvbox", 502},
    {519, "uv", 502},
    {520, "pointer", 502},
    {521, "vector1", 515},
    {522, "size", 502},
    {1000, "entity", 501},
    {1001, "geom", 1000},
    {1002, "topol", 1000},
    {1003, "attrib", 1000},
    {2002, "curve", 1001},
    {2003, "surf", 1001},
    {2004, "transf", 1000},
    {2501, "point", 1001},
    {3001, "line", 2002},
    {3002, "circle", 2002},
    {3003, "ellipse", 2002},
    {3004, "icurve", 2002},
    {3005, "bcurve", 2002},
    {3006, "spcurve", 2002},
    {3007, "fcurve", 2002},
    {3008, "cpcurve", 2002},
    {3009, "trcurve", 1001},  // under geom, not curve
    {4001, "plane", 2003},
    {4002, "cyl", 2003},
    {4003, "cone", 2003},
    {4004, "sphere", 2003},
    {4005, "torus", 2003},
    {4006, "bsurf", 2003},
    {4007, "blendsf", 2003},
    {4008, "offset", 2003},
    {4009, "swept", 2003},
    {4010, "spun", 2003},
    {4011, "fsurf", 2003},
    {5001, "vertex", 1002},
    {5002, "edge", 1002},
    {5003, "loop", 1002},
    {5004, "face", 1002},
    {5005, "shell", 1002},
    {5006, "body", 5012},
    {5007, "instance", 1002},
    {5008, "assembly", 5012},
    {5010, "fin", 1002},
    {5011, "region", 1002},
    {5012, "part", 1002},
    {6002, "ki_list", 1000},
    {6003, "attdef", 1000},
    {6005, "group", 1000},
};

consteval bool rows_ascend()
{
    for (std::size_t i = 1; i < std::size(class_tree); ++i) {
        if (class_tree[i].token <= class_tree[i - 1].token) return false;
    }
    return true;
}
static_assert(rows_ascend(), "class rows must ascend by token, each token once");

// Binary search by token, so it depends on the ascending order asserted above. For 5009 the search
// lands on the 5010 row, and the equality test turns that into null. For a token above 6005 it
// lands on the end, which must be ruled out before the row is read.
constexpr const class_row* row_of(GM_CLASS_t token)
{
    const auto* found = std::ranges::lower_bound(class_tree, token, {}, &class_row::token);
    return found != std::end(class_tree) && found->token == token ? found : nullptr;
}

consteval bool superclasses_are_rows()
{
    // The root is exempt because its superclass is the marker 0, which has no row.
    for (const class_row& row : class_tree) {
        if (row.superclass != no_superclass && row_of(row.superclass) == nullptr) return false;
    }
    return true;
}
static_assert(superclasses_are_rows(), "every superclass must be a class of the tree");

GMU_fn_descriptor ask_superclass_descriptor;
// The names stand in argument order: the error record looks a name up by argument number less one.
// The arrays aren't const, since that lookup may shorten a slot in place.
GMU_arg_name ask_superclass_args[] = {"class", "superclass"};
GMU_fn_descriptor is_subclass_descriptor;
GMU_arg_name is_subclass_args[] = {"may_be_subclass", "class", "is_subclass"};

// Defers the error and raises it at once, so it takes the common error exit, which also pops the
// call's record. Argument number 0 leaves the argument name in the error record empty.
GM_ERROR_code_t raise_unknown_class()
{
    GMU_defer_error(GM_ERROR_unknown_class, GM_ERROR_mild, 0, -1, 0);
    return GMU_raise_deferred_error();
}

}  // namespace

// Gives 500 for 501, for the root itself and for a token not in the table, so the result alone
// can't tell these apart.
GM_CLASS_t GMU_CLASS_superclass(GM_CLASS_t class_token)
{
    const class_row* row = row_of(class_token);
    return row != nullptr && row->superclass != no_superclass ? row->superclass : class_null;
}

// Null means either an unknown token or a row without a word, such as 507.
const char* GMU_CLASS_word(GM_CLASS_t class_token)
{
    const class_row* row = row_of(class_token);
    return row != nullptr ? row->word : nullptr;
}

GM_ERROR_code_t GM_CLASS_ask_superclass(GM_CLASS_t class_token, GM_CLASS_t* superclass)
{
    return GMU_call(ask_superclass_descriptor, "GM_CLASS_ask_superclass", 2, ask_superclass_args,
                    false,
                    GMU_steps{[&] { GMU_journal_int(class_token); },
                              [&] { return GMU_check_class(class_token, 1); },
                              [&]() -> GM_ERROR_code_t {
                                  const class_row* row = row_of(class_token);
                                  // The root has a row but no superclass, so asking for the
                                  // superclass of 500 ends in the same error as an unknown token.
                                  if (row == nullptr || row->superclass == no_superclass) {
                                      return raise_unknown_class();
                                  }
                                  *superclass = row->superclass;
                                  return 0;
                              },
                              [&] { GMU_journal_int(*superclass); }});
}

// Climbs from the first class, comparing each superclass with the second: 4001 against 1001 goes
// to 2003, then 1001, and answers 1. A class isn't its own subclass, because its own token is
// never compared. Starting at 501 answers 0 without a step.
GM_ERROR_code_t GM_CLASS_is_subclass(GM_CLASS_t may_be_subclass, GM_CLASS_t class_token,
                                     GM_LOGICAL_t* is_subclass)
{
    return GMU_call(
        is_subclass_descriptor, "GM_CLASS_is_subclass", 3, is_subclass_args, false,
        GMU_steps{[&] {
                      GMU_journal_int(may_be_subclass);
                      GMU_journal_int(class_token);
                  },
                  [&] {
                      // The second token is checked only when the first passes.
                      return GMU_check_class(may_be_subclass, 1) && GMU_check_class(class_token, 2);
                  },
                  [&]() -> GM_ERROR_code_t {
                      *is_subclass = 0;
                      // The walk stops at 501 without comparing its superclass,
                      // so nothing is a subclass of 500.
                      for (GM_CLASS_t c = may_be_subclass; c != class_class;) {
                          const class_row* row = row_of(c);
                          // Starting from 500 ends here, since the root has no superclass to climb
                          // to.
                          if (row == nullptr || row->superclass == no_superclass) {
                              return raise_unknown_class();
                          }
                          if (row->superclass == class_token) {
                              *is_subclass = 1;
                              break;
                          }
                          c = row->superclass;
                      }
                      return 0;
                  },
                  [&] { GMU_journal_logical(*is_subclass); }});
}

char* GMU__print_class(char* out, const char*, const UTL_arg& token)
{
    const GM_CLASS_t value = static_cast<GM_CLASS_t>(token.integer);
    // A known token without a word also falls through to the unknown form, so 507 prints as
    // "GM_CLASS_<<unknown class (507)>>".
    if (const char* word = GMU_CLASS_word(value)) return UTL_sprintf(out, "GM_CLASS_%s", word);
    return UTL_sprintf(out, "GM_CLASS_<<unknown class (%d)>>", value);
}

// Returns true whether or not the printer was added, so the result doesn't show if diagnostics
// were on.
bool GMU__register_class_printer()
{
    if (ERR_diagnostics_switch(-1) != 0) {
        UTL_printf_add_escape("GM_CLASS_t", &GMU__print_class, 4, UTL_kind_integer);
    }
    return true;
}
