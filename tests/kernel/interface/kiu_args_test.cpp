// Older-interface arguments: token sets, value validators, conversion of
// tags, directions and boxes, and clearing outputs after a failure.
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/interface/kiu.h"
#include "kernel/interface/kiu_args.h"
#include "kernel/maths/res.h"
#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace {

// The failure code a validation raised, or 0 when it passed.
int failure_of(const std::function<void()>& validation)
{
    ERR_set_printing(0);
    // A validation that returns normally gives 0. One that raises an error never reaches that
    // return, and the handler supplies the code from KIU_error_state instead. The state isn't
    // cleared afterwards, so a test can still read its other fields.
    return ERR_protect(
        [&] {
            validation();
            return 0;
        },
        [](const ERR_record&) { return KIU_error_state.ifail; });
}

// Each row goes through both the raising validator and the plain membership query, so the two
// can't drift apart. Set 4 shows the pattern: 1001 to 1003 are members, 1004 is not, and the base
// 1000 passes only with allow_null.
TEST(KiuTokenSets, MembershipAndFailureCodes)
{
    struct token_case {
        const char* name;
        int set;
        int value;
        bool allow_null;
        int expected;  // 0: accepted
    };
    // The failure code depends on the set as well as the value: 5666 gives 900 against set 22 but
    // 110 against set 30.
    const token_case cases[] = {
        {"KI_cod_tyen base refused without allow_null", 4, 1000, false, 30},
        {"KI_cod_tyen base accepted with allow_null", 4, 1000, true, 0},
        {"KI_cod_tyen first member", 4, 1001, false, 0},
        {"KI_cod_tyen last member", 4, 1003, false, 0},
        {"KI_cod_tyen one past the last", 4, 1004, false, 30},
        {"KI_cod_ty accepts 13000 always", 3, 13000, false, 0},
        {"KI_cod_ty accepts a user attribute type", 3, 9500, false, 0},
        {"KI_cod_ty refuses the gap in system attributes", 3, 8016, false, 30},
        {"KI_cod_ty refuses a part set's base", 3, 9000, false, 30},
        {"KI_cod_ty accepts a part set's base with allow_null", 3, 9000, true, 0},
        {"KI_cod_logical 0", 2, 0, false, 0},
        {"KI_cod_logical 1", 2, 1, true, 0},
        {"KI_cod_logical 2", 2, 2, true, 908},
        {"KI_cod_en accepts a status member", 22, 5665, false, 0},
        {"KI_cod_en fails with its own code", 22, 5666, false, 900},
        {"KI_cod_enst fails with 110 alone", 30, 5666, false, 110},
        {"KI_cod_rrop gap", 44, 10, false, 350},
    };
    for (const token_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of([&] { KIU_vld_cod(c.set, 1, &c.value, c.allow_null, "arg"); }), c.expected);
        // Any nonzero expected code must mean "not in the set": for set 2 and value 2 the
        // validator raises 908 and the query answers false.
        EXPECT_EQ(KIU_token_in_set(c.set, c.value, c.allow_null), c.expected == 0);
    }
    EXPECT_STREQ(KIU_token_set_name(4), "KI_cod_tyen");
    EXPECT_EQ(KIU_token_set_name(86), nullptr);
}

// The answer may be a class, as for 4605, or a single node type, as for 5006. An unknown token
// answers 1, so a caller can't test for 0 to detect it. These calls aren't wrapped in ERR_protect,
// so the refusal has to return here.
TEST(KiuTokenSets, NodeClassOfEntityTokens)
{
    ERR_set_printing(0);
    EXPECT_EQ(KIU_node_class_of_token(4605), SURFACE_cl);
    EXPECT_EQ(KIU_node_class_of_token(5006), BODY_nt);
    EXPECT_EQ(KIU_node_class_of_token(8013), ATTRIBUTE_nt);
    EXPECT_EQ(KIU_node_class_of_token(4606), 1) << "reported and answered as no node type";
    EXPECT_EQ(KIU_node_class_of_token(9001), 1);
}

TEST(KiuValidators, ValueTests)
{
    // The validators take different value types, so each row holds a closure that makes its own
    // call.
    struct value_case {
        const char* name;
        std::function<void()> validation;
        int expected;
    };
    // The resolution module must be set up before RES_linear is read for the first row.
    RES_init(1);
    const double at_linear = RES_linear();
    // Several rows sit on a boundary: a real 96 equal to RES_linear is refused, while a position
    // at exactly 500 and -500 is accepted. With allow_null, zero passes, minus zero included, but
    // a negative value still fails. The first closure captures by copy, so the address it passes
    // is that of its own value.
    const value_case cases[] = {
        {"real 96 equal to RES_linear", [=] { KIU_vld_dbl(96, 1, &at_linear, false, "d"); }, 15},
        {"real 96 minus zero with allow_null", [] { const double v = -0.0; KIU_vld_dbl(96, 1, &v, true, "d"); }, 0},
        {"real 96 negative with allow_null", [] { const double v = -1.0; KIU_vld_dbl(96, 1, &v, true, "d"); }, 14},
        {"real 99 below RES_linear", [] { const double v = 0.0; KIU_vld_dbl(99, 1, &v, false, "r"); }, 16},
        {"real 100 zero", [] { const double v = 0.0; KIU_vld_dbl(100, 1, &v, false, "s"); }, 40},
        {"int 106 five", [] { const int v = 5; KIU_vld_int(106, 1, &v, false, "n"); }, 135},
        {"int 108 zero with allow_null", [] { const int v = 0; KIU_vld_int(108, 1, &v, true, "n"); }, 0},
        {"int 109 zero", [] { const int v = 0; KIU_vld_int(109, 1, &v, false, "n"); }, 109},
        {"int 110 negative with allow_null", [] { const int v = -1; KIU_vld_int(110, 1, &v, true, "n"); }, 902},
        {"int 110 zero", [] { const int v = 0; KIU_vld_int(110, 1, &v, false, "n"); }, 903},
        {"int 111 one", [] { const int v = 1; KIU_vld_int(111, 1, &v, false, "n"); }, 132},
        {"string 89 with a line feed", [] { KIU_vld_chr(89, 5, "abc\nd", "jfilnm"); }, 561},
        {"string 87 with a carriage return", [] { KIU_vld_chr(87, 2, "a\r", "key"); }, 565},
        {"string 86 takes anything", [] { KIU_vld_chr(86, 2, "a\n", "text"); }, 0},
        {"direction 169 zero", [] { const vector v{0, 0, 0}; KIU_vld_vec(169, 1, &v, false, "dir"); }, 31},
        {"axis 168 zero", [] { const vector v{0, 0, 0}; KIU_vld_vec(168, 1, &v, false, "axis"); }, 25},
        {"vector 171 shorter than RES_linear", [] { const vector v{1e-9, 0, 0}; KIU_vld_vec(171, 1, &v, false, "v"); }, 31},
        {"position 172 outside the size box", [] { const vector v{600, 0, 0}; KIU_vld_vec(172, 1, &v, false, "p"); }, 911},
        {"position 172 inside the size box", [] { const vector v{500, -500, 0}; KIU_vld_vec(172, 1, &v, false, "p"); }, 0},
    };
    for (const value_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of(c.validation), c.expected);
    }
    // Run again for what it leaves in KIU_error_state, because the later rows have run since.
    // Indices count from 0 here: in "abc\nd" the line feed follows a, b and c, so it is at 3.
    failure_of([] { KIU_vld_chr(89, 5, "abc\nd", "jfilnm"); });
    EXPECT_EQ(KIU_error_state.first_index, 3) << "the index of the faulty character";
    EXPECT_STREQ(KIU_error_state.argument_name, "jfilnm");
}

// Takes values from the caller's form to the kernel's and back, then clears outputs as after a
// failure.
TEST(KiuConversion, DirectionsBoxesAndClearedOutputs)
{
    const KIU_arg_descriptor inputs[] = {
        {"direction", KIU_kind_vector, 169, 1, 0, 0, 0},
        {"bounds", KIU_kind_box, 0, 1, 0, 0, 0},
    };
    vector direction{0, 0, 5};
    double interface_box[6] = {0, 0, 0, 1, 2, 3};
    box kernel_box{};
    // A record holds the count, the caller's storage and the working storage. The direction has no
    // working storage, so the conversion must provide it; the box brings its own.
    KIU_arg_record records[] = {{1, &direction, nullptr}, {1, interface_box, &kernel_box}};
    KIU_convert_args(2, inputs, records, false);
    const auto* unit = static_cast<const vector*>(records[0].working);
    EXPECT_EQ(unit->z, 1.0);
    EXPECT_EQ(direction.z, 5.0) << "the caller's value is untouched";
    // The interface orders a box as three lows, then three highs; the kernel pairs low and high
    // for each axis. So 0, 0, 0, 1, 2, 3 becomes x from 0 to 1, y from 0 to 2 and z from 0 to 3.
    EXPECT_EQ(kernel_box.x.low, 0.0);
    EXPECT_EQ(kernel_box.x.high, 1.0);
    EXPECT_EQ(kernel_box.z.high, 3.0);

    double returned[6] = {};
    KIU_arg_record output{1, returned, &kernel_box};
    KIU_convert_outputs(1, &inputs[1], &output);
    // Exact comparison holds because the conversion only reorders the six numbers.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(returned[i], interface_box[i]);

    const KIU_arg_descriptor outputs[] = {
        {"length", KIU_kind_real, 91, 1, 0, 0, 0},
        {"tags", KIU_kind_tag, 133, 0, 0, 0, 0},
        {"token", KIU_kind_token, 2, 1, 0, 0, 0},
    };
    double length = 7.5;
    int token = 1;
    // The second record claims four tags but has no storage, so clearing must reset its count
    // without writing through null. The other two start at nonzero values so that a change, or the
    // lack of one, can be seen.
    KIU_arg_record out_records[] = {{1, &length, &length}, {4, nullptr, nullptr}, {1, &token, &token}};
    KIU_clear_outputs(3, outputs, out_records);
    EXPECT_EQ(length, 0.0);
    EXPECT_EQ(out_records[1].count, 0);
    EXPECT_EQ(token, 1) << "a token output keeps its value";
}

// A node store of its own: skipped in a process where another suite's
// session already runs (ctest runs every test in a process of its own).
class KiuTagConversion : public NodeStore {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once, so the base fixture never builds its store over the
        // running session.
        if (FRU__started()) GTEST_SKIP() << "another suite's session runs in this process";
        NodeStore::SetUp();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skip in SetUp, and then there is no store to take
        // down.
        if (!IsSkipped()) NodeStore::TearDown();
    }
};

TEST_F(KiuTagConversion, TagsBecomeNodesInStorageOfNodePointers)
{
    ERR_set_printing(0);
    node* body = permanent(BODY_nt);
    node* face = permanent(FACE_nt);
    // The body appears twice on purpose: a repeated tag keeps its place and gives the same node
    // again. The array is const, so the conversion must not write its results over the caller's
    // tags.
    const int tags[3] = {DS_tag_of_node(body), DS_tag_of_node(face), DS_tag_of_node(body)};
    const KIU_arg_descriptor tag_arg{"entities", KIU_kind_tag, 133, 0, 0, 0, 0};
    // Nested: the working array comes from temporary memory, three node
    // pointers wide.
    KIU_arg_record nested{3, const_cast<int*>(tags), nullptr};
    KIU_convert_args(1, &tag_arg, &nested, true);
    auto* nodes = static_cast<node**>(nested.working);
    EXPECT_EQ(nodes[0], body);
    EXPECT_EQ(nodes[1], face);
    EXPECT_EQ(nodes[2], body);
    EXPECT_EQ(failure_of([&] { KIU_validate_args(1, &tag_arg, &nested); }), 0);

    const KIU_arg_descriptor face_arg{"face", KIU_kind_tag, 135, 1, 0, 0, 0};
    KIU_arg_record as_face{1, const_cast<int*>(tags), nullptr};
    // Conversion doesn't look at the node's type: a body's tag converts even for an argument of
    // type 135. The refusal with 10 comes from the validation that follows.
    KIU_convert_args(1, &face_arg, &as_face, false);
    EXPECT_EQ(failure_of([&] { KIU_validate_args(1, &face_arg, &as_face); }), 10) << "a body is not a face";

    const int null_tag = 0;
    KIU_arg_record null_record{1, const_cast<int*>(&null_tag), nullptr};
    // A null tag is refused during conversion already, before any validation. The next descriptor
    // differs in its fifth value, 1 instead of 0, and lets the same tag through.
    EXPECT_EQ(failure_of([&] { KIU_convert_args(1, &tag_arg, &null_record, false); }), 22);
    const KIU_arg_descriptor nullable{"entity", KIU_kind_tag, 133, 1, 1, 0, 0};
    KIU_arg_record null_allowed{1, const_cast<int*>(&null_tag), nullptr};
    EXPECT_EQ(failure_of([&] { KIU_convert_args(1, &nullable, &null_allowed, false); }), 0);
    // Nested working arrays live in temporary memory, so this must come after the last use of
    // nodes.
    DS_temp_clear(nullptr);
}

// A list argument may name a list of reals: the conversion wraps it whole,
// and its entries, wider than a tag, are never read as tags.
TEST_F(KiuTagConversion, AListOfRealsIsCheckedAsOneEntryByItsOwnTag)
{
    ERR_set_printing(0);
    LIST_s* reals = LIS_create(LIS_real_type, LIS_permanent);
    const double values[2] = {1.5, -2.5};
    LIS_put_reals(reals, values, NULL_INT, 2, LIS_insert_mode);
    const int tag = DS_tag_of_node(reals);
    // A tag of 0 would send the cases below down the null path and not test the list at all.
    ASSERT_NE(tag, 0);
    struct list_case {
        const char* what;
        int type;
        int ifail;
    };
    // The same list of reals is checked twice: it passes as a list type and fails with 357 where
    // faces are wanted.
    const list_case cases[] = {
        {"against list types", 143, 0},
        {"against faces", 135, 357},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.what);
        const KIU_arg_descriptor list_arg{"lists", KIU_kind_list, c.type, 1, 0, 0, 0};
        KIU_arg_record record{1, const_cast<int*>(&tag), nullptr};
        KIU_convert_args(1, &list_arg, &record, true);
        // Cleared so that the fields read below can only come from this validation.
        KIU_error_state = {};
        EXPECT_EQ(failure_of([&] { KIU_validate_args(1, &list_arg, &record); }), c.ifail);
        if (c.ifail != 0) {
            EXPECT_EQ(KIU_error_state.entity_tag, tag) << "the wrapped list names itself";
            // The position is 1 although the list holds two reals: the check sees one entry, the
            // list itself.
            EXPECT_EQ(KIU_error_state.second_index, 1);
        }
    }
    DS_temp_clear(nullptr);
}

// Tag and list outputs get working arrays of null node pointers at the
// routine's start: at the outermost level end to end in one shared block
// while it lasts, then (and always when nested) from temporary memory. The
// nodes the routine puts in them go back to the caller as tags.
TEST_F(KiuTagConversion, NodeOutputsGetWorkingArraysFromTheSharedBlockWhileItLasts)
{
    ERR_set_printing(0);
    node* body = permanent(BODY_nt);
    const KIU_arg_descriptor outputs[] = {
        {"count", KIU_kind_int, 104, 1, 0, 0, 0},
        {"bodies", KIU_kind_tag, 133, 0, 0, 0, 0},
        {"lists", KIU_kind_list, 133, 0, 0, 0, 0},
        {"more", KIU_kind_tag, 133, 0, 0, 0, 0},
    };
    int count = 0;
    // The counts are chosen to use up the block: 40 + 60 = 100, so the single entry of the last
    // output no longer fits. They must change if KIU_pool_size does.
    int bodies[40] = {};
    int lists[60] = {};
    int more[1] = {7};
    KIU_arg_record records[] = {{1, &count, &count}, {40, bodies, nullptr}, {60, lists, nullptr}, {1, more, nullptr}};
    KIU_provide_outputs(4, outputs, records, false);
    EXPECT_EQ(records[0].working, &count) << "an int output keeps its own";
    auto* block = static_cast<node**>(records[1].working);
    ASSERT_NE(block, nullptr);
    // The addresses are compared as integers, because ordering pointers into unrelated storage
    // with < has no specified result. The end of the block is exclusive.
    const auto kiu_in_block = [block](const void* p) {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        return at >= reinterpret_cast<std::uintptr_t>(block) &&
               at < reinterpret_cast<std::uintptr_t>(block + KIU_pool_size);
    };
    EXPECT_EQ(records[2].working, block + 40) << "the first hundred entries lie end to end in the block";
    ASSERT_NE(records[3].working, nullptr);
    EXPECT_FALSE(kiu_in_block(records[3].working)) << "the hundred and first comes from temporary memory";
    // Every entry must start null, since a slot the routine leaves alone is still converted and
    // has to come back as tag 0, as bodies[0] does below.
    EXPECT_EQ(std::count(block, block + KIU_pool_size, nullptr), KIU_pool_size);
    EXPECT_EQ(static_cast<node**>(records[3].working)[0], nullptr);

    // Stands in for the routine's work: one node in the block and one in temporary memory, so that
    // both kinds of storage are converted back.
    block[3] = body;
    static_cast<node**>(records[3].working)[0] = body;
    KIU_convert_outputs(4, outputs, records);
    EXPECT_EQ(bodies[3], DS_tag_of_node(body));
    EXPECT_EQ(bodies[0], 0);
    EXPECT_EQ(more[0], DS_tag_of_node(body));

    KIU_arg_record nested{2, bodies, nullptr};
    // Only the last argument differs from the outermost call. If a nested routine took entries
    // from the block, it could overwrite outputs the outer routine has yet to convert.
    KIU_provide_outputs(1, &outputs[1], &nested, true);
    ASSERT_NE(nested.working, nullptr);
    EXPECT_FALSE(kiu_in_block(nested.working)) << "a nested routine leaves the block to the outer one";
    DS_temp_clear(nullptr);
}

}  // namespace
