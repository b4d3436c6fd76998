// The class interface: superclasses of the fixed class tree, the subclass
// walk, the refusal of unknown tokens with checking on and off, and the
// class print escape.
#include "gmu_test_session.h"

#include <cstring>

namespace {

using gmu_test::last_error;

// Checks the class token calls against a fixed tree whose root is the null class, 500. Tables of
// tokens go through the superclass and subclass calls with argument checking on and off, since an
// unknown token must be refused either by the check or, without it, by the call's own walk.
// Another test runs through the accepted tokens to show that a class is not below itself, and the
// last one registers the class printer and reads the names it gives.
class ClassInterface : public gmu_test::Session {};

// Every token the class check accepts.
std::vector<GM_CLASS_t> accepted_tokens()
{
    // The gaps in the ranges matter: 500 and 5009 are left out because the check refuses both, and
    // the loop over this list expects success for each entry.
    std::vector<GM_CLASS_t> tokens;
    for (GM_CLASS_t t = 501; t <= 522; ++t) tokens.push_back(t);
    for (GM_CLASS_t t : {1000, 1001, 1002, 1003, 2002, 2003, 2004, 2501}) tokens.push_back(t);
    for (GM_CLASS_t t = 3001; t <= 3009; ++t) tokens.push_back(t);
    for (GM_CLASS_t t = 4001; t <= 4011; ++t) tokens.push_back(t);
    for (GM_CLASS_t t : {5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5010, 5011, 5012, 6002, 6003, 6005}) {
        tokens.push_back(t);
    }
    return tokens;
}

TEST_F(ClassInterface, SuperclassOfEachKindOfToken)
{
    struct superclass_case {
        const char* name;
        GM_CLASS_t token;
        bool checking;
        GM_ERROR_code_t code;
        GM_CLASS_t superclass;
    };
    // Rows with an error code leave the last column at 0, which is not compared. 500 and 5009
    // appear twice, so that the refusal holds with and without the check.
    const superclass_case cases[] = {
        {"class hangs under null", 501, true, 0, 500},
        {"vector1 under vector", 521, true, 0, 515},
        {"assembly under part", 5008, true, 0, 5012},
        {"part under topol", 5012, true, 0, 1002},
        {"trimmed curve under geom, not curve", 3009, true, 0, 1001},
        {"body under part", 5006, true, 0, 5012},
        {"null is refused by the check", 500, true, GM_ERROR_unknown_class, 0},
        {"null has no superclass with checking off", 500, false, GM_ERROR_unknown_class, 0},
        {"5009 is not a class", 5009, true, GM_ERROR_unknown_class, 0},
        {"5009 has no superclass with checking off", 5009, false, GM_ERROR_unknown_class, 0},
        {"a token outside the tree with checking off", 7000, false, GM_ERROR_unknown_class, 0},
    };
    for (const superclass_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each row, because the flags stay in force from one call to the next.
        GMU_set_call_flags(c.checking, false, c.checking);
        GM_CLASS_t superclass = 0;
        EXPECT_EQ(GM_CLASS_ask_superclass(c.token, &superclass), c.code);
        if (c.code == 0) {
            EXPECT_EQ(superclass, c.superclass);
        } else {
            EXPECT_EQ(last_error().code, c.code);
            EXPECT_EQ(last_error().severity, GM_ERROR_mild);
        }
        // A refused call must unwind as fully as a successful one, or the next row would start at
        // the wrong depth.
        EXPECT_EQ(GMU_call_depth(), 0);
    }
}

TEST_F(ClassInterface, SubclassWalksUpToClass)
{
    struct subclass_case {
        const char* name;
        GM_CLASS_t may_be_subclass;
        GM_CLASS_t class_token;
        bool checking;
        GM_ERROR_code_t code;
        bool is_subclass;
    };
    // The walk climbs one superclass at a time: 5006 goes to 5012 and then to 1002, so a body is a
    // topol, while 3009 goes straight to 1001 and never meets 2002. Null as the class needs
    // checking off to get past the check; the answer is then false, although 501 hangs directly
    // under 500.
    const subclass_case cases[] = {
        {"body is a topol through part", 5006, 1002, true, 0, true},
        {"trimmed curve is not a curve", 3009, 2002, true, 0, false},
        {"fin is an entity", 5010, 1000, true, 0, true},
        {"plane is a class", 4001, 501, true, 0, true},
        {"vector1 is a primitive", 521, 502, true, 0, true},
        {"nothing is below null", 501, 500, false, 0, false},
        {"a part is not a body", 5012, 5006, true, 0, false},
        {"the check refuses null as the class", 5006, 500, true, GM_ERROR_unknown_class, false},
        {"the check refuses 5009", 5009, 1000, true, GM_ERROR_unknown_class, false},
        {"with checking off 5009 fails in the walk", 5009, 1000, false, GM_ERROR_unknown_class, false},
    };
    for (const subclass_case& c : cases) {
        SCOPED_TRACE(c.name);
        GMU_set_call_flags(c.checking, false, c.checking);
        // 2 is neither logical value, so a call that succeeds without writing its answer fails the
        // comparison.
        GM_LOGICAL_t is_subclass = 2;
        EXPECT_EQ(GM_CLASS_is_subclass(c.may_be_subclass, c.class_token, &is_subclass), c.code);
        if (c.code == 0) {
            EXPECT_EQ(is_subclass, c.is_subclass ? 1 : 0);
        } else {
            EXPECT_EQ(last_error().code, c.code);
        }
    }
}

TEST_F(ClassInterface, NoClassIsItsOwnSubclass)
{
    for (GM_CLASS_t token : accepted_tokens()) {
        SCOPED_TRACE(token);
        GM_LOGICAL_t is_subclass = 2;
        // The relation is strict: equal tokens give 0, so a caller that wants "this class or
        // below" has to test equality itself.
        ASSERT_EQ(GM_CLASS_is_subclass(token, token, &is_subclass), 0);
        EXPECT_EQ(is_subclass, 0);
        // Every accepted token reaches the root: its superclass is known.
        GM_CLASS_t superclass = 0;
        EXPECT_EQ(GM_CLASS_ask_superclass(token, &superclass), 0);
    }
}

TEST_F(ClassInterface, PrintEscapeNamesTheClass)
{
    // Registration runs with the switch at 1; the value this call returned is put back afterwards,
    // so the setting does not leak into later tests.
    const int diagnostics = ERR_diagnostics_switch(1);
    EXPECT_TRUE(GMU__register_class_printer());
    ERR_diagnostics_switch(diagnostics);

    struct print_case {
        GM_CLASS_t token;
        const char* text;
    };
    // Being accepted and having a printed name are separate: 507 passes the class check and has a
    // superclass, yet prints as unknown, while 500 is refused by the check and still has a name.
    const print_case cases[] = {
        {5006, "GM_CLASS_body"},
        {6002, "GM_CLASS_ki_list"},
        {500, "GM_CLASS_null"},
        {507, "GM_CLASS_<<unknown class (507)>>"},
        {5009, "GM_CLASS_<<unknown class (5009)>>"},
    };
    for (const print_case& c : cases) {
        char buffer[128] = {};
        // The brackets show that the escape ends at its name and adds nothing before or after the
        // text.
        UTL_sprintf(buffer, "[$GM_CLASS_t]", c.token);
        EXPECT_EQ(std::string(buffer), std::string("[") + c.text + "]");
    }
}

}  // namespace
