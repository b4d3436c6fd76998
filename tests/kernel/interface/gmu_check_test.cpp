// Argument checks: each failing check defers the error that the frame then
// returns, naming the argument, the failing entry and the entity.
#include "gmu_test_session.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using gmu_test::last_error;

std::vector<std::string> formats;

int capture(int, int, const char*, const char*, const char*, const char* format, UTL_args)
{
    formats.emplace_back(format);
    return 1;
}

struct check_case {
    const char* name;
    std::function<bool()> check;
    GM_ERROR_code_t code;  // 0: the check passes
    int argument_number;
    int argument_index;
    const char* report;    // a format reported on the way, or null
};

class Checks : public gmu_test::Session {
protected:
    // Runs the check as the argument check of an interface call with two
    // arguments ("n_topols", then "topols"); 0 or the code it returned.
    static GM_ERROR_code_t run(const std::function<bool()>& check)
    {
        return gmu_test::test_call("GM_TEST_checked", false, [&]() -> GM_ERROR_code_t {
            return check() ? 0 : GMU_raise_deferred_error();
        });
    }

    static void expect(const check_case& c)
    {
        SCOPED_TRACE(c.name);
        formats.clear();
        ERR_set_report_filter(capture);
        const GM_ERROR_code_t code = run(c.check);
        ERR_set_report_filter(nullptr);
        EXPECT_EQ(code, c.code);
        if (c.code != 0) {
            const GM_ERROR_sf error = last_error();
            EXPECT_EQ(error.argument_number, c.argument_number);
            EXPECT_EQ(error.argument_index, c.argument_index);
            EXPECT_STREQ(error.argument_name, c.argument_number == 2 ? "topols"
                                              : c.argument_number == 1 ? "n_topols"
                                                                       : "");
        }
        if (c.report != nullptr) {
            EXPECT_NE(std::find(formats.begin(), formats.end(), c.report), formats.end())
                << "expected the report \"" << c.report << "\"";
        }
    }
};

const double nan = std::numeric_limits<double>::quiet_NaN();

TEST_F(Checks, ArraysAndRecords)
{
    const int ints[] = {1, 2, 3};
    const GM_LOGICAL_t logicals[] = {0, 1, 2};
    const GM_INTERVAL_t equal_ends[] = {{1.0, 1.0}};
    const GM_INTERVAL_t intervals[] = {{0.0, 1.0}, {2.0, 1.0}};
    const GM_INTERVAL_t not_a_number[] = {{nan, 1.0}};
    const GM_BOX_t boxes[] = {{0, 0, 0, 1, 1, 1}, {0, 0, 2, 1, 1, 1}};
    const GM_UVBOX_t uvboxes[] = {{0, 1, 1, 0}};
    const GM_PARAM_sf good{{0, 1}, 18000, 18004, 18020, 18040, 1};
    GM_PARAM_sf bad_form = good;
    bad_form.high_form = 18005;
    GM_PARAM_sf bad_closure = good;
    bad_closure.closure = 18043;
    GM_PARAM_sf bad_logical = good;
    bad_logical.degenerate = 2;
    GM_PARAM_sf reversed = good;
    reversed.range = {1, 0};
    const GM_PARAM_sf params[] = {good, good, bad_logical};

    const check_case cases[] = {
        {"int array of 3", [&] { return GMU_check_int_array(ints, 3, 2); }, 0, 0, 0, nullptr},
        {"int array of length 0", [&] { return GMU_check_int_array(ints, 0, 2); },
         GM_ERROR_invalid_object, 2, -1, "intarray $p has unexpected length $d"},
        {"empty int array0 with a null pointer", [] { return GMU_check_int_array0(nullptr, 0, 2); }, 0,
         0, 0, nullptr},
        {"int array0 of negative length", [&] { return GMU_check_int_array0(ints, -1, 2); },
         GM_ERROR_invalid_object, 2, -1, "intarray $p has unexpected length $d"},
        {"double array with a null pointer", [] { return GMU_check_double_array(nullptr, 2, 1); },
         GM_ERROR_invalid_object, 1, -1, "double array has a null array pointer"},
        {"LOGICAL array holding 2 at entry 2", [&] { return GMU_check_LOGICAL_array(logicals, 3, 2); },
         GM_ERROR_not_a_logical, 2, 2, "LOGICAL array $p (entry $d) is invalid"},
        {"INTERVAL with equal ends", [&] { return GMU_check_INTERVAL_array(equal_ends, 1, 2); }, 0, 0,
         0, nullptr},
        {"INTERVAL reversed at entry 1", [&] { return GMU_check_INTERVAL_array(intervals, 2, 2); },
         GM_ERROR_invalid_object, 2, 1, "INTERVAL array $p (entry $d) is invalid"},
        {"INTERVAL with a NaN end", [&] { return GMU_check_INTERVAL_array0(not_a_number, 1, 2); },
         GM_ERROR_invalid_object, 2, 0, nullptr},
        {"BOX with low z above high z at entry 1", [&] { return GMU_check_BOX_array(boxes, 2, 2); },
         GM_ERROR_invalid_object, 2, 1, "BOX array $p (entry $d) is invalid"},
        {"UVBOX reversed in v", [&] { return GMU_check_UVBOX_array(uvboxes, 1, 1); },
         GM_ERROR_invalid_object, 1, 0, nullptr},
        {"size array is never read", [] { return GMU_check_size_array(&nan, 5, 2); }, 0, 0, 0, nullptr},
        {"PARAM_sf in range", [&] { return GMU_check_PARAM_sf(good, 2, 0); }, 0, 0, 0, nullptr},
        {"PARAM_sf reversed range", [&] { return GMU_check_PARAM_sf(reversed, 2, 4); },
         GM_ERROR_invalid_object, 2, 4, nullptr},
        {"PARAM_sf form out of range", [&] { return GMU_check_PARAM_sf(bad_form, 2, 4); },
         GM_ERROR_bad_request_code, 2, -1, nullptr},
        {"PARAM_sf closure out of range", [&] { return GMU_check_PARAM_sf(bad_closure, 2, 4); },
         GM_ERROR_bad_request_code, 2, -1, nullptr},
        {"PARAM_sf array with a bad logical at entry 2",
         [&] { return GMU_check_PARAM_sf_array(params, 3, 2); }, GM_ERROR_not_a_logical, 2, 2,
         "PARAM_sf array $p (entry $d) is invalid"},
    };
    for (const check_case& c : cases) expect(c);
}

TEST_F(Checks, Tokens)
{
    const int classes[] = {5004, 500};
    const int distinct[] = {3, 1, 2};
    const int repeated[] = {3, 1, 3};
    const int tokens[] = {18540, 18542, 18543};
    const check_case cases[] = {
        {"class 509", [] { return GMU_check_class(509, 2); }, 0, 0, 0, nullptr},
        {"class 500", [] { return GMU_check_class(500, 2); }, GM_ERROR_unknown_class, 2, -1, nullptr},
        {"class 5009", [] { return GMU_check_class(5009, 1); }, GM_ERROR_unknown_class, 1, -1, nullptr},
        {"class array stops at 500", [&] { return GMU_check_class_array(classes, 2, 2); },
         GM_ERROR_unknown_class, 2, -1, nullptr},
        {"class array with a null pointer", [] { return GMU_check_class_array(nullptr, 1, 2); },
         GM_ERROR_invalid_object, 2, -1, nullptr},
        {"distinct values", [&] { return GMU_check_distinct(distinct, 3); }, 0, 0, 0, nullptr},
        {"a repeated value names no argument", [&] { return GMU_check_distinct(repeated, 3); },
         GM_ERROR_duplicate_array_item, 0, -1, nullptr},
        {"tokens in range", [&] { return GMU_check_token_array(tokens, 2, 2); }, 0, 0, 0, nullptr},
        {"token 18543", [&] { return GMU_check_token_array(tokens, 3, 2); },
         GM_ERROR_field_of_wrong_type, 2, -1, nullptr},
        {"no tokens", [&] { return GMU_check_token_array(tokens, 0, 2); }, GM_ERROR_invalid_object, 2,
         -1, nullptr},
        {"transmit format 18223", [] { return GMU_check_transmit_format(18223, 1); }, 0, 0, 0, nullptr},
        {"transmit format 18224", [] { return GMU_check_transmit_format(18224, 1); },
         GM_ERROR_field_of_wrong_type, 1, -1, nullptr},
    };
    for (const check_case& c : cases) expect(c);
}

node* permanent(int type)
{
    return DS_alloc_node(type, 0, DS_permanent, nullptr);
}

TEST_F(Checks, Tags)
{
    node* face = permanent(FACE_nt);
    node* edge = permanent(EDGE_nt);
    node* fin = permanent(HALFEDGE_nt);
    node* deleted = permanent(EDGE_nt);
    node* internal = permanent(LIST_nt);  // not an entity type: a high tag
    ASSERT_NE(face, nullptr);
    const int face_tag = DS_tag_of_node(face);
    const int edge_tag = DS_tag_of_node(edge);
    const int fin_tag = DS_tag_of_node(fin);
    const int deleted_tag = DS_tag_of_node(deleted);
    const int internal_tag = DS_tag_of_node(internal);
    DS_free(deleted);
    const int tags[] = {edge_tag, face_tag};

    const check_case cases[] = {
        {"an edge as an edge", [&] { return GMU_check_tag_arg(edge_tag, EDGE_nt, 5002, 2, false, -1); }, 0,
         0, 0, nullptr},
        {"a face as any entity", [&] { return GMU_check_tag_arg(face_tag, ENTITY_cl, 1000, 2, false, -1); },
         0, 0, 0, nullptr},
        {"a face as an edge", [&] { return GMU_check_tag_arg(face_tag, EDGE_nt, 5002, 2, false, -1); },
         GM_ERROR_wrong_entity, 2, -1, nullptr},
        {"tag 0 allowed", [] { return GMU_check_tag_arg(0, EDGE_nt, 5002, 2, true, -1); }, 0, 0, 0,
         nullptr},
        {"tag 0 not allowed", [] { return GMU_check_tag_arg(0, EDGE_nt, 5002, 2, false, -1); },
         GM_ERROR_not_an_entity, 2, -1, nullptr},
        {"a deleted edge", [&] { return GMU_check_tag_arg(deleted_tag, EDGE_nt, 5002, 1, false, -1); },
         GM_ERROR_not_an_entity, 1, -1, nullptr},
        {"an internal node's high tag",
         [&] { return GMU_check_tag_arg(internal_tag, ANY_BLOCK_cl, 1000, 2, false, -1); },
         GM_ERROR_not_an_entity, 2, -1, nullptr},
        {"a fin with neither loop nor edge",
         [&] { return GMU_check_tag_arg(fin_tag, HALFEDGE_nt, 5010, 2, false, -1); },
         GM_ERROR_wrong_entity, 2, -1, nullptr},
        {"a mark tag is never looked at", [] { return GMU_check_tag_arg(12345, 9, 506, 2, false, -1); }, 0,
         0, 0, nullptr},
        {"second entry of an edge array is a face",
         [&] { return GMU_check_tag_array(tags, 2, EDGE_nt, 5002, 2, false, false); },
         GM_ERROR_wrong_entity, 2, 1, nullptr},
        {"empty tag array", [&] { return GMU_check_tag_array(tags, 0, EDGE_nt, 5002, 2, false, false); },
         GM_ERROR_invalid_object, 2, -1, nullptr},
        {"empty tag array allowed",
         [&] { return GMU_check_tag_array(tags, 0, EDGE_nt, 5002, 2, false, true); }, 0, 0, 0, nullptr},
    };
    for (const check_case& c : cases) expect(c);

    run([&] { return GMU_check_tag_array(tags, 2, EDGE_nt, 5002, 2, false, false); });
    EXPECT_EQ(last_error().entity, face_tag);
}

TEST_F(Checks, StartedCheckDefersModellerNotStarted)
{
    GMU_set_modeller_started(false);
    EXPECT_FALSE(GMU_check_started());
    EXPECT_EQ(GMU_error_deferred_code(), GM_ERROR_modeller_not_started);
}

TEST_F(Checks, JournallingCannotBeSwitchedOnWithoutAJournal)
{
    EXPECT_FALSE(GMU_set_journalling(true));
    EXPECT_EQ(GMU_error_deferred_code(), GM_ERROR_journal_not_open);
}

}  // namespace
