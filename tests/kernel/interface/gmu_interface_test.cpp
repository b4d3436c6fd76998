// Entity classes and node types, and the code tokens as the error record
// carries them.
#include "gmu_test_session.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

class EntityClasses : public gmu_test::Session {};

// Makes a node with a count of 0. The tests that depend on a node's fields set them themselves.
node* temporary(int type)
{
    return DS_alloc_node(type, 0, DS_temporary, nullptr);
}

TEST_F(EntityClasses, NodesMapToClassesAndNames)
{
    // Class tokens are written as numbers, so a changed token value fails here even if both
    // mapping directions still agree with each other.
    struct row {
        int node_type;
        GM_CLASS_t class_token;
        const char* name;
    };
    const row rows[] = {
        {HALFEDGE_nt, 5010, "GM_CLASS_fin"},    {BODY_nt, 5006, "GM_CLASS_body"},
        {CYLINDER_nt, 4002, "GM_CLASS_cyl"},    {LIST_nt, 6002, "GM_CLASS_ki_list"},
        {PE_CURVE_nt, 3007, "GM_CLASS_fcurve"}, {ATTRIBUTE_nt, 1003, "GM_CLASS_attrib"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* n = temporary(r.node_type);
        EXPECT_EQ(GMU_ENTITY_ask_class(n), r.class_token);
        EXPECT_EQ(GMU_CLASS_ask_nodetype(r.class_token), r.node_type);
        // The size decides the spelling: the longest name here, GM_CLASS_ki_list, needs 17 bytes
        // with its terminator, so all of them fit and come back in lower case.
        char buffer[32];
        EXPECT_STREQ(GMU_ENTITY_ask_class_name(n, buffer, sizeof buffer), r.name);
    }
}

// The interface's free-fill switch is the data structure's: a temporary
// node freed while it is on reads 0xDEADBEEF in every data word.
TEST_F(EntityClasses, FreeFillSwitchFillsFreedNodes)
{
    node* keeper = DS_alloc_node(INT_VALUES_nt, 16, DS_temporary, nullptr);
    auto* victim = reinterpret_cast<std::uint32_t*>(DS_alloc_node(INT_VALUES_nt, 6, DS_temporary, nullptr));
    // Worked out before the free, from the type and the count of 6. The size is in bytes, so 24
    // bytes would give 6 words.
    const long long words = DS__data_size(INT_VALUES_nt, 6) / 4;
    GMU_set_free_fill(true);
    DS_free(victim);
    // Switched off straight after the one free, so that the keeper and later nodes are released
    // without filling.
    GMU_set_free_fill(false);
    EXPECT_FALSE(DS_free_fill);
    // These words are read after the free, so nothing may be allocated in between that could reuse
    // and overwrite them.
    for (long long i = 0; i < words; ++i) EXPECT_EQ(victim[i], 0xDEADBEEFu) << "word " << i;
    DS_free(keeper);
}

TEST_F(EntityClasses, ShortBufferGivesTheUpperCaseName)
{
    // One byte too small: GM_CLASS_fin has 12 characters and needs a 13th byte for its terminator.
    // A null buffer gives the same upper-case name.
    char buffer[12];
    EXPECT_STREQ(GMU_ENTITY_ask_class_name(temporary(HALFEDGE_nt), buffer, sizeof buffer), "GM_CLASS_FIN");
    EXPECT_STREQ(GMU_ENTITY_ask_class_name(temporary(HALFEDGE_nt), nullptr, 0), "GM_CLASS_FIN");
}

TEST_F(EntityClasses, InternalProceduralCurvesHaveClassesOfTheirOwn)
{
    struct row {
        int geom_type;
        GM_CLASS_t class_token;
        const char* name;
    };
    const row rows[] = {{1, 3008, "GM_CLASS_cpcurve"}, {4, 3008, "GM_CLASS_cpcurve"},
                        {5, 3006, "GM_CLASS_spcurve"}, {2, 3007, "GM_CLASS_fcurve"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.geom_type);
        auto* curve = reinterpret_cast<PE_CURVE_s*>(temporary(PE_CURVE_nt));
        auto* data = reinterpret_cast<INT_PE_DATA_s*>(temporary(INT_PE_DATA_nt));
        // The node type is the same in every row, so the class has to come from this value in the
        // attached data node: 1 and 4 share class 3008, while 5 gives 3006.
        data->geom_type = r.geom_type;
        curve->type = 'I';
        curve->data = reinterpret_cast<node*>(data);
        char buffer[32];
        EXPECT_EQ(GMU_ENTITY_ask_class(curve), r.class_token);
        EXPECT_STREQ(GMU_ENTITY_ask_class_name(curve, buffer, sizeof buffer), r.name);
    }
}

TEST_F(EntityClasses, UnmappedValuesAreReportedAndGiveTheNullClass)
{
    EXPECT_EQ(GMU_ENTITY_ask_class(nullptr), GM_CLASS_null);
    // A live node whose type has no class gives the same answer as a null pointer. The report is
    // checked after this call, so it is the one that must have named the routine.
    EXPECT_EQ(GMU_ENTITY_ask_class(temporary(SESSION_DATA_nt)), GM_CLASS_null);
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_STREQ(last.routine, "GMU_ENTITY_ask_class");
    EXPECT_EQ(GMU_CLASS_ask_nodetype(4321), NULLP_nt);
    ERR_last_error(&last);
    EXPECT_STREQ(last.routine, "GMU_CLASS_ask_nodetype");
    EXPECT_EQ(GMU_ENTITY_ask_class_name(temporary(SESSION_DATA_nt), nullptr, 0), nullptr);
}

// The null class and NULLP map to each other like any other pair, so
// neither way is a fault worth a report; NULLP has no name.
TEST_F(EntityClasses, TheNullClassAndNullpMapToEachOtherWithoutAReport)
{
    // Sequence numbers are compared because an earlier report may already be on record. An
    // unchanged number proves that neither mapping added one.
    ERR_record before;
    ERR_ask_nth_error(&before, 0);
    EXPECT_EQ(GMU_CLASS_ask_nodetype(GM_CLASS_null), NULLP_nt);
    node* nullp = temporary(NULLP_nt);
    EXPECT_EQ(GMU_ENTITY_ask_class(nullp), GM_CLASS_null);
    ERR_record after;
    ERR_ask_nth_error(&after, 0);
    EXPECT_EQ(after.sequence, before.sequence) << "reported by " << after.routine;
    char buffer[32];
    EXPECT_EQ(GMU_ENTITY_ask_class_name(nullp, buffer, sizeof buffer), nullptr);
}

class CodeTokens : public gmu_test::Session {};

TEST_F(CodeTokens, NullCodeAsksForTheOlderInterfacesLastFailure)
{
    // Set directly in the shared state, since the name is looked up from this failure and not from
    // the code passed in. It is reset afterwards so that later tests do not see it.
    KIU_error_state.ifail = KI_bad_key;
    EXPECT_STREQ(GMU_error_code_name(-32764), "GM_ERROR_bad_key");
    KIU_error_state = KIU_error_state_t{};
}

TEST_F(CodeTokens, ErrorRecordCutsALongTokenTo31Characters)
{
    // INT_MIN has no token, so the record gets the fallback text. Its 20 leading characters and
    // the 11 of -2147483648 make 31, so whatever follows the number is cut.
    gmu_test::test_call("GM_TEST_unknown", false,
                        [] { return GMU_raise_error_fn(INT_MIN, GM_ERROR_mild, 0, -1, 0); });
    const GM_ERROR_sf error = gmu_test::last_error();
    EXPECT_EQ(std::strlen(error.code_token), 31u);
    EXPECT_EQ(std::strncmp(error.code_token, "Unknown error code (-214748364", 30), 0);
}

}  // namespace
