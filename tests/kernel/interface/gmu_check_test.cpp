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

// Filled by capture while it is the report filter. It outlives a single check, so expect clears it
// before each case and sees only that case's reports.
std::vector<std::string> formats;

// Keeps the format before its arguments are filled in, so markers such as $p and $d stay as
// written and an expected report does not depend on an address.
int capture(int, int, const char*, const char*, const char*, const char* format, UTL_args)
{
    formats.emplace_back(format);
    return 1;
}

// One row of a check table. An argument number of 0 means the error names no argument, and an
// index of -1 means it names no entry. When the code is 0 the number and index are not compared.
struct check_case {
    const char* name;
    std::function<bool()> check;
    GM_ERROR_code_t code;  // 0: the check passes
    int argument_number;
    int argument_index;
    // Null means that reports are not looked at for the row, not that none may be made.
    const char* report;    // a format reported on the way, or null
};

// Base for the check tests. A check only answers true or false and leaves its error deferred, so
// run wraps it in a test interface call that raises the error, and expect compares the returned
// code and the recorded error with the row.
class Checks : public gmu_test::Session {
protected:
    // Runs the check as the argument check of an interface call with two
    // arguments ("n_topols", then "topols"); 0 or the code it returned.
    static GM_ERROR_code_t run(const std::function<bool()>& check)
    {
        // A passing check returns 0 without touching the deferred error. A failing one hands over
        // to GMU_raise_deferred_error, whose result becomes the code of the whole call.
        return gmu_test::test_call("GM_TEST_checked", false, [&]() -> GM_ERROR_code_t {
            return check() ? 0 : GMU_raise_deferred_error();
        });
    }

    static void expect(const check_case& c)
    {
        SCOPED_TRACE(c.name);
        formats.clear();
        // The filter is installed around the one call and removed before the comparisons, so only
        // reports made by the check are collected.
        ERR_set_report_filter(capture);
        const GM_ERROR_code_t code = run(c.check);
        ERR_set_report_filter(nullptr);
        EXPECT_EQ(code, c.code);
        if (c.code != 0) {
            // The expected name follows from the number: 2 must give "topols", 1 "n_topols" and 0
            // an empty name, which ties the names in the error to the argument list of the test
            // call.
            const GM_ERROR_sf error = last_error();
            EXPECT_EQ(error.argument_number, c.argument_number);
            EXPECT_EQ(error.argument_index, c.argument_index);
            EXPECT_STREQ(error.argument_name, c.argument_number == 2 ? "topols"
                                              : c.argument_number == 1 ? "n_topols"
                                                                       : "");
        }
        // The format must match in full but may come anywhere among the collected ones, so a check
        // may make other reports too.
        if (c.report != nullptr) {
            EXPECT_NE(std::find(formats.begin(), formats.end(), c.report), formats.end())
                << "expected the report \"" << c.report << "\"";
        }
    }
};

// Comparisons with a NaN are false, so a check that only refused low > high would let the interval
// {nan, 1} through. The row using it demands a failure.
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST_F(Checks, ArraysAndRecords)
{
    const int ints[] = {1, 2, 3};
    // Only 0 and 1 are logicals, so the scan must pass two good entries and name entry 2.
    const GM_LOGICAL_t logicals[] = {0, 1, 2};
    // Equal ends make a valid interval of zero length; only a low end above the high end is
    // refused.
    const GM_INTERVAL_t equal_ends[] = {{1.0, 1.0}};
    const GM_INTERVAL_t intervals[] = {{0.0, 1.0}, {2.0, 1.0}};
    const GM_INTERVAL_t not_a_number[] = {{nan, 1.0}};
    // A box lists its low corner and then its high corner. The second one runs from z = 2 to z = 1
    // while x and y are in order, so a check that skipped z would accept it.
    const GM_BOX_t boxes[] = {{0, 0, 0, 1, 1, 1}, {0, 0, 2, 1, 1, 1}};
    // The u range runs from 0 to 1 and the v range from 1 to 0, so only v is wrong.
    const GM_UVBOX_t uvboxes[] = {{0, 1, 1, 0}};
    // Each bad record below is a copy of this one with a single field changed, so a failure points
    // at that field.
    const GM_PARAM_sf good{{0, 1}, 18000, 18004, 18020, 18040, 1};
    GM_PARAM_sf bad_form = good;
    bad_form.high_form = 18005;
    GM_PARAM_sf bad_closure = good;
    bad_closure.closure = 18043;
    GM_PARAM_sf bad_logical = good;
    bad_logical.degenerate = 2;
    GM_PARAM_sf reversed = good;
    reversed.range = {1, 0};
    // The bad logical comes last, so the array check has to go through two good records and
    // replace the index with 2.
    const GM_PARAM_sf params[] = {good, good, bad_logical};

    // An error about the array as a whole, such as its length or a null pointer, has index -1,
    // while a bad entry gives its own index. The array0 checks differ from the plain ones in
    // taking length 0, even with a null pointer; a negative length still fails. For a single
    // PARAM_sf the index passed in, here 4, is reported for a reversed range, but a bad form or
    // closure gives -1.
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
    // The second class is the unknown one, yet the expected index is -1: the class array check
    // names the argument only and not the entry.
    const int classes[] = {5004, 500};
    const int distinct[] = {3, 1, 2};
    // The two 3s are not neighbours, so comparing adjacent entries would miss them. The check is
    // not told an argument number, which is why the row expects number 0 and an empty name.
    const int repeated[] = {3, 1, 3};
    // The length passed decides the result: with 2 the scan stops before 18543 and passes, with 3
    // it meets that token and fails, and with 0 the array itself is refused.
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

// Gives a bare node of the type with no links set here. Tests that need owners or geometry fill
// them in afterwards.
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
    // The tag was read while the node still existed. After the free it names nothing, so the check
    // must refuse it as not an entity instead of reaching the old memory.
    DS_free(deleted);
    // The good entry comes first, so a failure at index 1 shows that the array check goes on past
    // it.
    const int tags[] = {edge_tag, face_tag};

    // The same tag can pass or fail with the type asked for: the face is accepted as any entity
    // but is the wrong entity as an edge. The bare fin fails even with the right type, since it
    // has neither loop nor edge. The next-to-last argument of the single check lets tag 0 through,
    // and the last one of the array check lets an empty array through.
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

    // The table has no column for the entity, so the failing array is run once more to see that
    // the error carries the tag of the face, the entry at fault.
    run([&] { return GMU_check_tag_array(tags, 2, EDGE_nt, 5002, 2, false, false); });
    EXPECT_EQ(last_error().entity, face_tag);
}

// The checks of records, token ranges and entity arrays: one row each way
// per check, with the code, argument, index and entity deferred.
struct row_case {
    const char* name;
    std::function<bool()> check;
    GM_ERROR_code_t code;  // 0: the check passes
    int argument_number;
    int argument_index;
    // The tag at fault, or 0 when the error concerns a token, a logical or a count. A tag that
    // names nothing is still reported here as it was passed.
    int entity;
};

// Entity types as the session registers them, with the curves and
// surfaces the rows name, so that those take low tags as entities do.
constexpr int row_entity_types[] = {BODY_nt,  SHELL_nt,  FACE_nt,   LOOP_nt,   EDGE_nt,
                                    HALFEDGE_nt, VERTEX_nt, REGION_nt, PLANE_nt, TRANSFORM_nt,
                                    LINE_nt,  CPC_nt,    B_CURVE_nt, SP_CURVE_nt};

// Adds to the base fixture a longer list of entity types, and a comparison that looks at severity
// and entity but not at argument names or reports.
class RowChecks : public Checks {
protected:
    void SetUp() override
    {
        Checks::SetUp();
        // Replaces the list in force for the session, so it has to follow the base SetUp and come
        // before a test makes its nodes, whose tags depend on it.
        DS_set_user_field_types(row_entity_types, static_cast<int>(std::size(row_entity_types)));
    }
    void TearDown() override
    {
        // Puts the session's own list back while the session still stands, so that later fixtures
        // do not inherit the longer one.
        DS_set_user_field_types(gmu_test::entity_types, static_cast<int>(std::size(gmu_test::entity_types)));
        Checks::TearDown();
    }

    // A passing row stops after its code, as there is no error to compare. Every failure in these
    // tables is expected to be mild.
    static void expect_row(const row_case& c)
    {
        SCOPED_TRACE(c.name);
        const GM_ERROR_code_t code = run(c.check);
        EXPECT_EQ(code, c.code);
        if (c.code == 0) return;
        const GM_ERROR_sf error = last_error();
        EXPECT_EQ(error.severity, GM_ERROR_mild);
        EXPECT_EQ(error.argument_number, c.argument_number);
        EXPECT_EQ(error.argument_index, c.argument_index);
        EXPECT_EQ(error.entity, c.entity);
    }

    // Takes an untyped pointer so that the typed structures of small_body and plain nodes can be
    // passed without casts.
    static int tag_of(const void* n) { return DS_tag_of_node(n); }
};

// A body of one region and shell holding a face with one loop, fin, edge
// and vertex.
struct small_body {
    BODY_s* body;
    REGION_s* region;
    SHELL_s* shell;
    FACE_s* face;
    LOOP_s* loop;
    HALFEDGE_s* fin;
    EDGE_s* edge;
    VERTEX_s* vertex;
};

// The links are mostly upward, which is the way ownership is followed: fin to loop to face to
// shell to body. Downward only the body, region and shell are joined, so a walk down from the body
// does not reach the face.
small_body make_body()
{
    small_body b{};
    b.body = reinterpret_cast<BODY_s*>(permanent(BODY_nt));
    b.region = reinterpret_cast<REGION_s*>(permanent(REGION_nt));
    b.shell = reinterpret_cast<SHELL_s*>(permanent(SHELL_nt));
    b.face = reinterpret_cast<FACE_s*>(permanent(FACE_nt));
    b.loop = reinterpret_cast<LOOP_s*>(permanent(LOOP_nt));
    b.fin = reinterpret_cast<HALFEDGE_s*>(permanent(HALFEDGE_nt));
    b.edge = reinterpret_cast<EDGE_s*>(permanent(EDGE_nt));
    b.vertex = reinterpret_cast<VERTEX_s*>(permanent(VERTEX_nt));
    b.body->region = b.region;
    b.region->body = b.body;
    b.region->shell = b.shell;
    b.shell->region = b.region;
    b.shell->body = b.body;
    b.face->shell = b.shell;
    b.loop->face = b.face;
    b.fin->loop = b.loop;
    // With a loop and an edge this fin counts as an entity of the body, unlike the bare fin in the
    // Tags test.
    b.fin->edge = b.edge;
    b.edge->halfedge = b.fin;
    // The edge and the vertex hang directly from the shell, so their way to the body goes through
    // owner and not through the face.
    b.edge->owner = reinterpret_cast<node*>(b.shell);
    b.vertex->owner = reinterpret_cast<node*>(b.shell);
    return b;
}

// The length of the direction is the size of dx: 1 gives a unit vector, and 2 a line that the
// attachable check must refuse.
node* line(double dx)
{
    auto* l = reinterpret_cast<LINE_s*>(permanent(LINE_nt));
    l->pvec = {0, 0, 0};
    l->direction = {dx, 0, 0};
    return reinterpret_cast<node*>(l);
}

// The normal and the x axis are unit vectors at right angles, so the plane can serve as the good
// surface in the attachable rows.
node* plane()
{
    auto* p = reinterpret_cast<PLANE_s*>(permanent(PLANE_nt));
    p->pvec = {0, 0, 0};
    p->normal = {0, 0, 1};
    p->x_axis = {1, 0, 0};
    return reinterpret_cast<node*>(p);
}

TEST_F(RowChecks, TokenRangesLogicalsAndRecords)
{
    const small_body b = make_body();
    const int face = tag_of(b.face);
    const int edge = tag_of(b.edge);
    const int plane_1 = tag_of(plane());
    const int plane_2 = tag_of(plane());
    const int curve = tag_of(line(1));
    // The B-curve is a bare node without data. That is enough here, because the records check
    // looks at what kind of node the tag names.
    const int b_curve = tag_of(permanent(B_CURVE_nt));

    const int edges[] = {edge, edge};
    const int edges_then_face[] = {edge, face};
    // A count of 0 with a null pointer is valid for an inner array, and the same edge may appear
    // more than once.
    const GMU_tag_array five[5] = {{2, edges}, {0, nullptr}, {1, edges}, {0, nullptr}, {2, edges}};
    // The face is entry 1 of the fourth array. The error reports 1, the place within that array,
    // and does not tell which of the five it was.
    const GMU_tag_array face_in_fourth[5] = {{2, edges}, {0, nullptr}, {1, edges}, {2, edges_then_face},
                                             {0, nullptr}};
    // This one has a usable pointer and a bad count, and no_array below has a good count and no
    // pointer, so the two halves of the test are tried apart.
    const GMU_tag_array negative_count[5] = {{2, edges}, {-1, edges}, {0, nullptr}, {0, nullptr},
                                             {0, nullptr}};
    const GMU_tag_array no_array[5] = {{0, nullptr}, {0, nullptr}, {3, nullptr}, {0, nullptr},
                                       {0, nullptr}};

    // Only the tags are filled in. The row for this record passes, so the default token and
    // logicals must be valid values.
    GMU_tags_token_record record;
    record.tags[0] = record.tags[1] = record.tags[2] = face;
    GMU_tags_token_record bad_first_logical = record;
    bad_first_logical.logical = 2;
    GMU_tags_token_record bad_tag = record;
    bad_tag.tags[1] = 0;
    GMU_tags_token_record bad_token = record;
    // 8506 is one past the last token of the range, 8505, which the converter test below also uses
    // as its upper end.
    bad_token.token = 8506;
    GMU_tags_token_record bad_packed_logical = record;
    bad_packed_logical.logicals[1] = 3;

    GMU_curve_records curves;
    curves.curve = curve;
    curves.b_curve = b_curve;
    // Every inner record starts out valid, so bad_inner fails through its third one alone and
    // shows that the check does not stop at the first.
    for (GMU_tags_token_record& inner : curves.records) inner = record;
    GMU_curve_records bad_curves_token = curves;
    bad_curves_token.token = 18493;
    GMU_curve_records face_as_curve = curves;
    face_as_curve.curve = face;
    GMU_curve_records bad_inner = curves;
    bad_inner.records[2] = bad_token;
    // A line is good enough for the curve field but not for the B-curve field, so the same tag
    // passes in one place and is the wrong entity in the other.
    GMU_curve_records line_as_b_curve = curves;
    line_as_b_curve.b_curve = curve;

    // The three bad copies spoil the first group, the logical and the last group in turn. Index 3
    // is passed in each time, but only the bad logical reports it; a bad token gives -1.
    const GMU_eight_token_record eight{{18411, 18421, 18431}, 1, {18442, 18452, 18461, 18471}};
    GMU_eight_token_record eight_bad_logical = eight;
    eight_bad_logical.logical = 2;
    GMU_eight_token_record eight_bad_last = eight;
    eight_bad_last.last[3] = 18472;
    GMU_eight_token_record eight_bad_first = eight;
    eight_bad_first.first[0] = 18409;

    // Token ranges are tried at or next to their ends: 18220 passes and 18219 fails, 18232 passes
    // and 18233 fails. In the two-logicals row the index is the 7 passed in, not the position of
    // the bad logical.
    const row_case cases[] = {
        {"transmit format 18220", [] { return GMU_check_transmit_format(18220, 2); }, 0, 0, 0, 0},
        {"transmit format 18219", [] { return GMU_check_transmit_format(18219, 2); },
         GM_ERROR_field_of_wrong_type, 2, -1, 0},
        {"token 18232", [] { return GMU_check_token_1823x(18232, 2); }, 0, 0, 0, 0},
        {"token 18233", [] { return GMU_check_token_1823x(18233, 2); }, GM_ERROR_field_of_wrong_type, 2, -1,
         0},
        {"token 18240", [] { return GMU_check_token_1824x(18240, 1); }, 0, 0, 0, 0},
        {"token 18242", [] { return GMU_check_token_1824x(18242, 1); }, GM_ERROR_field_of_wrong_type, 1, -1,
         0},
        {"token 18261", [] { return GMU_check_token_1826x(18261, 2); }, 0, 0, 0, 0},
        {"token 18259", [] { return GMU_check_token_1826x(18259, 2); }, GM_ERROR_field_of_wrong_type, 2, -1,
         0},
        {"two logicals 0 and 1", [] { return GMU_check_two_logicals(0, 1, 2, 7); }, 0, 0, 0, 0},
        {"second logical 2, index given", [] { return GMU_check_two_logicals(1, 2, 2, 7); },
         GM_ERROR_not_a_logical, 2, 7, 0},
        {"planes and five edge arrays", [&] { return GMU_check_planes_and_edges(plane_1, plane_2, five, 2); },
         0, 0, 0, 0},
        {"second plane is an edge", [&] { return GMU_check_planes_and_edges(plane_1, edge, five, 2); },
         GM_ERROR_wrong_entity, 2, -1, edge},
        {"a face in the fourth edge array",
         [&] { return GMU_check_planes_and_edges(plane_1, plane_2, face_in_fourth, 2); },
         GM_ERROR_wrong_entity, 2, 1, face},
        {"an edge array of negative count",
         [&] { return GMU_check_planes_and_edges(plane_1, plane_2, negative_count, 2); },
         GM_ERROR_invalid_object, 2, -1, 0},
        {"an edge array with entries and no array",
         [&] { return GMU_check_planes_and_edges(plane_1, plane_2, no_array, 2); }, GM_ERROR_invalid_object,
         2, -1, 0},
        {"record of tags, token and logicals", [&] { return GMU_check_tags_token_record(record, 2); }, 0, 0,
         0, 0},
        {"record: first logical 2", [&] { return GMU_check_tags_token_record(bad_first_logical, 2); },
         GM_ERROR_not_a_logical, 2, -1, 0},
        {"record: second tag 0", [&] { return GMU_check_tags_token_record(bad_tag, 2); },
         GM_ERROR_not_an_entity, 2, -1, 0},
        {"record: token 8506", [&] { return GMU_check_tags_token_record(bad_token, 2); },
         GM_ERROR_field_of_wrong_type, 2, -1, 0},
        {"record: packed logical 3", [&] { return GMU_check_tags_token_record(bad_packed_logical, 2); },
         GM_ERROR_not_a_logical, 2, -1, 0},
        {"curve records", [&] { return GMU_check_curve_records(curves, 2); }, 0, 0, 0, 0},
        {"curve records: token 18493", [&] { return GMU_check_curve_records(bad_curves_token, 2); },
         GM_ERROR_field_of_wrong_type, 2, -1, 0},
        {"curve records: a face as the curve", [&] { return GMU_check_curve_records(face_as_curve, 2); },
         GM_ERROR_wrong_entity, 2, -1, face},
        {"curve records: third inner token 8506", [&] { return GMU_check_curve_records(bad_inner, 2); },
         GM_ERROR_field_of_wrong_type, 2, -1, 0},
        {"curve records: a line as the B-curve", [&] { return GMU_check_curve_records(line_as_b_curve, 2); },
         GM_ERROR_wrong_entity, 2, -1, curve},
        {"token pair and tag", [&] { return GMU_check_token_pair_and_tag(21023, 21030, face, 2); }, 0, 0, 0,
         0},
        {"token pair: second 21033", [&] { return GMU_check_token_pair_and_tag(21020, 21033, face, 2); },
         GM_ERROR_field_of_wrong_type, 2, -1, 0},
        {"token pair: a tag naming nothing",
         [&] { return GMU_check_token_pair_and_tag(21020, 21032, 987654, 2); }, GM_ERROR_not_an_entity, 2, -1,
         987654},
        {"token triple", [] { return GMU_check_token_triple(21042, 21051, 21060, 1); }, 0, 0, 0, 0},
        {"token triple: third 21062", [] { return GMU_check_token_triple(21040, 21050, 21062, 1); },
         GM_ERROR_field_of_wrong_type, 1, -1, 0},
        {"eight-token record", [&] { return GMU_check_eight_token_record(eight, 2, 3); }, 0, 0, 0, 0},
        {"eight-token record: logical 2", [&] { return GMU_check_eight_token_record(eight_bad_logical, 2, 3); },
         GM_ERROR_not_a_logical, 2, 3, 0},
        {"eight-token record: last token 18472",
         [&] { return GMU_check_eight_token_record(eight_bad_last, 2, 3); }, GM_ERROR_field_of_wrong_type, 2,
         -1, 0},
        {"eight-token record: first token 18409",
         [&] { return GMU_check_eight_token_record(eight_bad_first, 2, 3); }, GM_ERROR_field_of_wrong_type,
         2, -1, 0},
    };
    for (const row_case& c : cases) expect_row(c);
}

TEST_F(RowChecks, ArraysOfEntities)
{
    const small_body b = make_body();
    // A second, separate body supplies a face that is valid in itself but belongs elsewhere, which
    // is what the ownership rows need.
    const small_body other = make_body();
    const int face = tag_of(b.face), edge = tag_of(b.edge), fin = tag_of(b.fin), vertex = tag_of(b.vertex);
    const int loop = tag_of(b.loop), shell = tag_of(b.shell), body = tag_of(b.body);
    const int region = tag_of(b.region);
    const int other_face = tag_of(other.face);
    const int good_line = tag_of(line(1));
    const int long_line = tag_of(line(2));  // direction not a unit vector
    const int cpc = tag_of(permanent(CPC_nt));
    // A bare SP-curve node will do, since the rows using it depend on its type and on the
    // intervals.
    const int sp_curve = tag_of(permanent(SP_CURVE_nt));
    const int flat = tag_of(plane());
    // These two lines are attached to nothing, so they have no owner to compare.
    node* orphan_1 = line(1);
    node* orphan_2 = line(1);

    // Two partitions: the face and edge in the first, the vertex in the
    // second.
    node* partition_1 = permanent(PARTITION_nt);
    // The partition is recorded in a node's header, apart from the links between entities. The
    // face and the vertex can therefore share a body and still lie in different partitions.
    node* partition_2 = permanent(PARTITION_nt);
    DS__set_partition_of_header(DS__header_of(b.face), reinterpret_cast<PARTITION_s*>(partition_1));
    DS__set_partition_of_header(DS__header_of(b.edge), reinterpret_cast<PARTITION_s*>(partition_1));
    DS__set_partition_of_header(DS__header_of(b.vertex), reinterpret_cast<PARTITION_s*>(partition_2));

    const int edges_2[] = {edge, edge};
    const int edge_face[] = {edge, face};
    const GM_LOGICAL_t logicals_ok[] = {0, 1};
    const GM_LOGICAL_t logicals_bad[] = {1, 2};
    const int sp_curves[] = {sp_curve, sp_curve};
    const int sp_then_line[] = {sp_curve, good_line};
    const GM_INTERVAL_t intervals_ok[] = {{0, 1}, {1, 1}};
    const GM_INTERVAL_t intervals_bad[] = {{0, 1}, {2, 1}};
    // One entity of each kind in the body, so the check has to find the body from the shell,
    // region, loop, fin and the rest, as well as from the body itself.
    const int one_body[] = {body, shell, face, loop, fin, edge, vertex, region};
    const int two_bodies[] = {face, edge, other_face};
    // Used in two ways. From the start, the line at entry 1 is refused because it is in no body.
    // From the second entry with count 1, the line is alone and passes, as there is nothing to
    // compare it with.
    const int not_in_a_body[] = {face, good_line};
    // Two entries without an owner count as having the same owner, so this array passes.
    const int orphans[] = {tag_of(orphan_1), tag_of(orphan_2)};
    // The first entry sets what is expected, here no owner, so the perfectly good face at entry 1
    // is the one reported.
    const int orphan_then_face[] = {tag_of(orphan_1), face};
    // The vertex is in another partition than the face and edge, yet the row passes: this check
    // compares owners and takes no notice of partitions.
    const int same_part[] = {vertex, face, tag_of(b.edge)};
    const int parts_differ[] = {face, vertex, other_face};
    const int first_partition[] = {face, edge};
    // With a reference tag of 0 the first entry's partition is the measure, and the vertex fails
    // at entry 2. When the vertex is given as the reference, the face and edge array already fails
    // at entry 0.
    const int mixed_partitions[] = {face, edge, vertex};
    const int curves_ok[] = {good_line, good_line};
    // The second line has a direction of length 2, so it is a curve of the right type whose
    // geometry is invalid.
    const int curves_long[] = {good_line, long_line};
    const int curves_cpc[] = {cpc};
    const int surfaces_ok[] = {flat};
    // An edge is not a surface at all, but this check reports invalid geometry for it and not the
    // wrong-entity code that the tag checks give.
    const int surfaces_edge[] = {flat, edge};

    // How much an error tells depends on the check. A face among the edges is named with its
    // index, but a bad logical beside them gives index -1. The SP-curve check goes further and
    // turns a wrong curve, a reversed interval and a negative count into the same invalid-object
    // error without index or entity.
    const row_case cases[] = {
        {"edges with logicals", [&] { return GMU_check_edges_with_logicals(2, edges_2, logicals_ok, 2); }, 0, 0,
         0, 0},
        {"edges with logicals: a face at 1",
         [&] { return GMU_check_edges_with_logicals(2, edge_face, logicals_ok, 2); }, GM_ERROR_wrong_entity, 2,
         1, face},
        {"edges with logicals: logical 2 at 1",
         [&] { return GMU_check_edges_with_logicals(2, edges_2, logicals_bad, 2); }, GM_ERROR_not_a_logical, 2,
         -1, 0},
        {"edges with logicals: no logicals",
         [&] { return GMU_check_edges_with_logicals(2, edges_2, nullptr, 2); }, GM_ERROR_invalid_object, 2, -1,
         0},
        {"SP-curves with intervals",
         [&] { return GMU_check_sp_curves_with_intervals(2, sp_curves, intervals_ok, 2); }, 0, 0, 0, 0},
        {"SP-curves: a line at 1",
         [&] { return GMU_check_sp_curves_with_intervals(2, sp_then_line, intervals_ok, 2); },
         GM_ERROR_invalid_object, 2, -1, 0},
        {"SP-curves: a reversed interval at 1",
         [&] { return GMU_check_sp_curves_with_intervals(2, sp_curves, intervals_bad, 2); },
         GM_ERROR_invalid_object, 2, -1, 0},
        {"SP-curves: negative count",
         [&] { return GMU_check_sp_curves_with_intervals(-3, sp_curves, intervals_ok, 2); },
         GM_ERROR_invalid_object, 2, -1, 0},
        {"one body through every owner",
         [&] { return GMU_check_entities_of_one_body(8, one_body, 2); }, 0, 0, 0, 0},
        {"one entry is one body", [&] { return GMU_check_entities_of_one_body(1, not_in_a_body + 1, 2); }, 0, 0,
         0, 0},
        {"a face of another body at 2", [&] { return GMU_check_entities_of_one_body(3, two_bodies, 2); },
         GM_ERROR_wrong_entity_in_array, 2, 2, other_face},
        {"a line in no body at 1", [&] { return GMU_check_entities_of_one_body(2, not_in_a_body, 2); },
         GM_ERROR_wrong_entity_in_array, 2, 1, good_line},
        {"entities with no array", [] { return GMU_check_entities_of_one_body(4, nullptr, 2); },
         GM_ERROR_invalid_object, 2, -1, 0},
        {"one owning part", [&] { return GMU_check_entries_with_one_owner(3, same_part, 2); }, 0, 0, 0, 0},
        {"two entries owned by nothing", [&] { return GMU_check_entries_with_one_owner(2, orphans, 2); }, 0, 0,
         0, 0},
        {"another body's face at 2", [&] { return GMU_check_entries_with_one_owner(3, parts_differ, 2); },
         GM_ERROR_wrong_entity_in_array, 2, 2, other_face},
        {"an owned face after an orphan", [&] { return GMU_check_entries_with_one_owner(2, orphan_then_face, 1); },
         GM_ERROR_wrong_entity_in_array, 1, 1, face},
        {"in the first entry's partition",
         [&] { return GMU_check_entries_in_one_partition(2, first_partition, 0, 2); }, 0, 0, 0, 0},
        {"in the given entity's partition",
         [&] { return GMU_check_entries_in_one_partition(2, first_partition, edge, 2); }, 0, 0, 0, 0},
        {"a vertex of another partition at 2",
         [&] { return GMU_check_entries_in_one_partition(3, mixed_partitions, 0, 2); },
         GM_ERROR_not_in_same_partition, 2, 2, vertex},
        {"not in the given vertex's partition",
         [&] { return GMU_check_entries_in_one_partition(2, first_partition, vertex, 2); },
         GM_ERROR_not_in_same_partition, 2, 0, face},
        {"curves attachable", [&] { return GMU_check_curves_attachable(2, curves_ok, 2); }, 0, 0, 0, 0},
        {"a line of length 2 at 1", [&] { return GMU_check_curves_attachable(2, curves_long, 2); },
         GM_ERROR_invalid_geometry, 2, 1, long_line},
        {"a CPC", [&] { return GMU_check_curves_attachable(1, curves_cpc, 2); }, GM_ERROR_invalid_geometry, 2,
         0, cpc},
        {"surfaces attachable", [&] { return GMU_check_surfaces_attachable(1, surfaces_ok, 2); }, 0, 0, 0, 0},
        {"an edge among surfaces at 1", [&] { return GMU_check_surfaces_attachable(2, surfaces_edge, 2); },
         GM_ERROR_invalid_geometry, 2, 1, edge},
        {"surfaces of negative count", [&] { return GMU_check_surfaces_attachable(-1, surfaces_ok, 2); },
         GM_ERROR_invalid_object, 2, -1, 0},
    };
    for (const row_case& c : cases) expect_row(c);
}

// The converters return a number and not a pass or fail, so an unknown value shows in two ways: a
// fallback result, and an error deferred only while checking is on.
TEST_F(Checks, TokenConvertersBothWays)
{
    struct conversion {
        const char* name;
        int (*convert)(int);
        int value;
        int result;
        // True when the value is outside the table; result is then the fallback that the converter
        // returns.
        bool unknown;
    };
    // The 850x tokens map by a fixed offset, 8500 to 1 up to 8505 to 6, and unknown values fall
    // back to the first entry of the target side. The 855x pair is not a true inverse: 2 and 4
    // both give 8551, which converts back to 2, so a 4 does not survive the round trip.
    const conversion cases[] = {
        {"8500 to 1", GMU_token_850x_to_number, 8500, 1, false},
        {"8505 to 6", GMU_token_850x_to_number, 8505, 6, false},
        {"8506 unknown", GMU_token_850x_to_number, 8506, 1, true},
        {"8499 unknown", GMU_token_850x_to_number, 8499, 1, true},
        {"1 to 8500", GMU_number_to_token_850x, 1, 8500, false},
        {"6 to 8505", GMU_number_to_token_850x, 6, 8505, false},
        {"0 unknown", GMU_number_to_token_850x, 0, 8500, true},
        {"7 unknown", GMU_number_to_token_850x, 7, 8500, true},
        {"8550 to 1", GMU_token_855x_to_number, 8550, 1, false},
        {"8551 to 2", GMU_token_855x_to_number, 8551, 2, false},
        {"8552 to 3", GMU_token_855x_to_number, 8552, 3, false},
        {"8553 unknown", GMU_token_855x_to_number, 8553, 1, true},
        {"1 to 8550", GMU_number_to_token_855x, 1, 8550, false},
        {"2 to 8551", GMU_number_to_token_855x, 2, 8551, false},
        {"3 to 8552", GMU_number_to_token_855x, 3, 8552, false},
        {"4 to 8551 as well", GMU_number_to_token_855x, 4, 8551, false},
        {"5 unknown", GMU_number_to_token_855x, 5, 8550, true},
        {"-1 unknown", GMU_number_to_token_855x, -1, 8550, true},
    };
    // Both settings run the same rows, because the result must not depend on checking. The value
    // 8506 gives 1 either way, with the error code when checking is on and 0 when it is off.
    for (bool checking : {true, false}) {
        for (const conversion& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (checking ? ", checking on" : ", checking off"));
            GMU_set_call_flags(checking, false, true);
            int result = 0;
            // The lambda turns the deferred state into the true or false that run expects, and
            // stores the converted number outside so it can be compared after the call has ended.
            const GM_ERROR_code_t code = run([&] {
                result = c.convert(c.value);
                return !GMU_error_deferred();
            });
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(code, c.unknown && checking ? GM_ERROR_field_of_wrong_type : 0);
            if (code != 0) {
                // A converter is given only the value, so its error cannot name an argument or an
                // entry.
                EXPECT_EQ(last_error().argument_number, 0);
                EXPECT_EQ(last_error().argument_index, -1);
            }
        }
    }
}

// The check is called directly and not through run, so nothing raises its error. It stays
// deferred, and the test reads the code from there.
TEST_F(Checks, StartedCheckDefersModellerNotStarted)
{
    GMU_set_modeller_started(false);
    EXPECT_FALSE(GMU_check_started());
    EXPECT_EQ(GMU_error_deferred_code(), GM_ERROR_modeller_not_started);
}

// Switching on has to answer false and leave the reason deferred. As above there is no frame
// around the call, so the code is read from the deferred error and not from a return value.
TEST_F(Checks, JournallingCannotBeSwitchedOnWithoutAJournal)
{
    EXPECT_FALSE(GMU_set_journalling(true));
    EXPECT_EQ(GMU_error_deferred_code(), GM_ERROR_journal_not_open);
}

}  // namespace
