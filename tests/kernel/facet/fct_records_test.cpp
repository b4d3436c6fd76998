// Blank records and the debug print escapes of the faceter's records.

#include "tests/kernel/facet/net_fixture.h"

#include "kernel/base/utl.h"

#include <string>

namespace {

using namespace net_test;
using Records = FacetNet;

// Checks the faceter's records without running the faceter: the values a newly made net starts
// with, the names given for enumeration values, and the text that debug printing produces. The
// printing tests call FCT_register_print_escapes first, then format a record into a local buffer
// through UTL_sprintf and search the result for labels. They look for fragments and relative
// positions, so most of the layout can change without breaking them.
TEST_F(Records, a_blank_net_holds_the_defaults)
{
    fct_net* n = FCT_new_net();
    EXPECT_EQ(n->sense, '+');
    EXPECT_EQ(n->su_type, FCT_net_su_unset);
    EXPECT_TRUE(n->refine_threads);
    EXPECT_FALSE(n->refined);
    EXPECT_EQ(n->u_period, NULL_DOUBLE);
    EXPECT_TRUE(interval_is_null(n->closed_vv));
    // Unlike u_period and closed_vv, which start out null, uu starts at a true zero.
    EXPECT_EQ(n->uu.low, 0.0);
    EXPECT_EQ(n->facet, nullptr);
    EXPECT_EQ(n->net_start_mark, nullptr);
    EXPECT_EQ(DS_owner_of_ephemeral(n), nullptr);
}

TEST_F(Records, enumerations_print_their_names_and_bad_beyond_them)
{
    EXPECT_STREQ(FCT_su_type_name(FCT_net_su_swept), "Swept surface");
    EXPECT_STREQ(FCT_su_type_name(6), "General parameteric tree");
    EXPECT_STREQ(FCT_where_name(FCT_at_vertex), "at vertex");
    // Values outside the range at either end, 4 here and -1 below, must give a printable name.
    EXPECT_STREQ(FCT_where_name(4), "bad");
    EXPECT_STREQ(FCT_colour_name(FCT_purple), "purple");
    EXPECT_STREQ(FCT_colour_name(-1), "bad");
}

TEST_F(Records, printers_stop_after_the_header_for_null_and_flag_a_stale_pointer)
{
    FCT_register_print_escapes();
    char text[4096];
    UTL_sprintf(text, "$fct_net", static_cast<fct_net*>(nullptr));
    // Position 0 means the text opens with the header.
    EXPECT_EQ(std::string(text).find("FCT net: "), 0u);
    EXPECT_EQ(std::string(text).find("su_type"), std::string::npos) << text;
    fct_net* n = FCT_new_net();
    UTL_sprintf(text, "$fct_net", n);
    EXPECT_NE(std::string(text).find("FCT_net_su_unset"), std::string::npos) << text;
    DS_free(n);
    // n still holds its old address, so this covers a non-null pointer to a released block.
    UTL_sprintf(text, "$fct_net", n);
    EXPECT_NE(std::string(text).find("***BAD POINTER***"), std::string::npos) << text;
    fct_fvec f = planar(0.5, 0.25);
    UTL_sprintf(text, "$+fct_fvec", &f);
    EXPECT_NE(std::string(text).find("0.5"), std::string::npos) << text;
    EXPECT_EQ(std::string(text).find("pvec"), std::string::npos) << "the brief form prints only the parameters";
    // This escape takes the enumeration value itself, where the record escapes take a pointer.
    UTL_sprintf(text, "$fct_where", FCT_on_edge);
    EXPECT_STREQ(text, "on edge");
}

// A record prints one line per field in the order the record holds them.
TEST_F(Records, net_and_thread_printers_keep_the_order_of_the_fields)
{
    FCT_register_print_escapes();
    char text[8192];
    fct_net* n = FCT_new_net();
    UTL_sprintf(text, "$fct_net", n);
    // Copied because the thread is printed into the same buffer next.
    const std::string net_text = text;
    // The size passed here must cover the fin_count set below.
    auto* thread = static_cast<fct_thread*>(DS_alloc(FCT_thread_size(1), 2, nullptr));
    thread->type = FCT_thread_spike;
    thread->fin_count = 1;
    UTL_sprintf(text, "$fct_thread", thread);
    const std::string thread_text = text;
    struct records_order_case {
        const std::string* printed;
        const char* earlier;
        const char* later;
    };
    // The second to fourth pairs chain, fixing the order of four labels.
    const records_order_case cases[] = {
        {&net_text, "tri marks", "neighbours"},
        {&net_text, "temporary_knots", "rectangle_data"},
        {&net_text, "rectangle_data", "trim marks"},
        {&net_text, "trim marks", "purple_facets"},
        {&net_text, "refine_threads", "easy_face"},
        {&thread_text, "backward_spike", "fin count"},
        {&thread_text, "fin count", "Thread fin number 0"},
    };
    for (const auto& c : cases) {
        const std::size_t earlier = c.printed->find(c.earlier), later = c.printed->find(c.later);
        // Both labels must be found before comparing: npos is the largest size_t, so a missing
        // later label would pass the order check.
        ASSERT_NE(earlier, std::string::npos) << c.earlier << " in\n" << *c.printed;
        ASSERT_NE(later, std::string::npos) << c.later << " in\n" << *c.printed;
        EXPECT_LT(earlier, later) << c.earlier << " before " << c.later << " in\n" << *c.printed;
    }
    DS_free(thread);
    DS_free(n);
}

}  // namespace
