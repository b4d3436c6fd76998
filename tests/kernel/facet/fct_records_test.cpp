// Blank records and the debug print escapes of the faceter's records.

#include "tests/kernel/facet/net_fixture.h"

#include "kernel/base/utl.h"

#include <string>

namespace {

using namespace net_test;
using Records = FacetNet;

TEST_F(Records, a_blank_net_holds_the_defaults)
{
    fct_net* n = FCT_new_net();
    EXPECT_EQ(n->sense, '+');
    EXPECT_EQ(n->su_type, FCT_net_su_unset);
    EXPECT_TRUE(n->refine_threads);
    EXPECT_FALSE(n->refined);
    EXPECT_EQ(n->u_period, NULL_DOUBLE);
    EXPECT_TRUE(interval_is_null(n->closed_vv));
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
    EXPECT_STREQ(FCT_where_name(4), "bad");
    EXPECT_STREQ(FCT_colour_name(FCT_purple), "purple");
    EXPECT_STREQ(FCT_colour_name(-1), "bad");
}

TEST_F(Records, printers_stop_after_the_header_for_null_and_flag_a_stale_pointer)
{
    FCT_register_print_escapes();
    char text[4096];
    UTL_sprintf(text, "$fct_net", static_cast<fct_net*>(nullptr));
    EXPECT_EQ(std::string(text).find("FCT net: "), 0u);
    EXPECT_EQ(std::string(text).find("su_type"), std::string::npos) << text;
    fct_net* n = FCT_new_net();
    UTL_sprintf(text, "$fct_net", n);
    EXPECT_NE(std::string(text).find("FCT_net_su_unset"), std::string::npos) << text;
    DS_free(n);
    UTL_sprintf(text, "$fct_net", n);
    EXPECT_NE(std::string(text).find("***BAD POINTER***"), std::string::npos) << text;
    fct_fvec f = planar(0.5, 0.25);
    UTL_sprintf(text, "$+fct_fvec", &f);
    EXPECT_NE(std::string(text).find("0.5"), std::string::npos) << text;
    EXPECT_EQ(std::string(text).find("pvec"), std::string::npos) << "the brief form prints only the parameters";
    UTL_sprintf(text, "$fct_where", FCT_on_edge);
    EXPECT_STREQ(text, "on edge");
}

}  // namespace
