// The kernel's reports kept in words for an application: what is kept, how it
// reads, how many, and that keeping them changes nothing of what a report
// does.
#include "kernel/base/err.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "kernel/interface/gmu_words.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Keeps the reports in words for the test's lifetime.
class ReportTextsTest : public ::testing::Test {
protected:
    ReportTextsTest() { GMU_keep_report_texts(true); }
    ~ReportTextsTest() override { GMU_keep_report_texts(false); }

    static std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        for (const GMU_report_text& kept : GMU_kept_report_texts())
            out.push_back(kept.text);
        return out;
    }
};

// Each report reads on one line with its values filled in; an escape only
// the diagnostics build knows is left as written, without the formatter's
// note; resignals and recovery notes are not kept.
TEST_F(ReportTextsTest, EachReportIsKeptOnOneLineWithItsValues)
{
    ERR_report("TST", "TST_FILE", "first", ERR_mild_internal, 0, "Failed to extract $s = $f", "u", 0.5);
    ERR_report("TST", "TST_FILE", "second", ERR_warning, 0, "Line one\n   line two\tand three\n");
    ERR_report("TST", "TST_FILE", "third", ERR_recovery_attempted, 0, "recovered");
    ERR_report("TST", "TST_FILE", "fourth", ERR_mild_internal, 0, "Knot $d not at vertex: $no_such_escape", 7,
               static_cast<void*>(nullptr));
    const std::vector<GMU_report_text> kept = GMU_kept_report_texts();
    ASSERT_EQ(kept.size(), 3u) << "the recovery note is not kept";
    EXPECT_EQ(kept[0].text.rfind("Failed to extract u = 0.5", 0), 0u) << kept[0].text;
    EXPECT_EQ(kept[0].routine, "first");
    EXPECT_EQ(kept[0].error_class, ERR_mild_internal);
    EXPECT_EQ(kept[1].text, "Line one line two and three");
    EXPECT_EQ(kept[2].text.find("UNKNOWN CODE"), std::string::npos) << kept[2].text;
    EXPECT_EQ(kept[2].text.rfind("Knot 7 not at vertex: $no_such_escape", 0), 0u) << kept[2].text;
    EXPECT_EQ(GMU_report_texts_heard(), 3);
    EXPECT_EQ(kept[2].sequence, 3);
}

// Only the newest are kept, each at most the limit long; keeping anew forgets
// them, and once keeping stops nothing more is heard.
TEST_F(ReportTextsTest, TheNewestAreKeptAndKeepingAnewForgetsThem)
{
    const std::string long_text(2 * GMU_report_text_limit, 'x');
    for (std::size_t i = 0; i < GMU_report_texts_kept + 10; ++i)
        ERR_report("TST", "TST_FILE", "many", ERR_warning, 0, "$s", long_text.c_str());
    const std::vector<GMU_report_text> kept = GMU_kept_report_texts();
    ASSERT_EQ(kept.size(), GMU_report_texts_kept);
    EXPECT_EQ(kept.front().sequence, 11);
    EXPECT_EQ(kept.back().text.size(), GMU_report_text_limit);

    GMU_keep_report_texts(true);
    EXPECT_TRUE(texts().empty());
    GMU_keep_report_texts(false);
    ERR_report("TST", "TST_FILE", "after", ERR_warning, 0, "not heard");
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(GMU_report_texts_heard(), 0);
}

// Keeping the words changes nothing of what a report does: a severe report
// still unwinds to its handler with its code, a mild one returns.
TEST_F(ReportTextsTest, KeepingChangesNothingOfWhatAReportDoes)
{
    EXPECT_EQ(ERR_report("TST", "TST_FILE", "mild", ERR_mild_internal, 0, "returns"), 0);
    const int code = ERR_protect(
        [] {
            ERR_report("TST", "TST_FILE", "severe", ERR_severe, 164, "corrupt at $d", 12);
            return 0;
        },
        [](const ERR_record& failure) { return failure.code; });
    EXPECT_EQ(code, 164);
    EXPECT_EQ(texts(), (std::vector<std::string>{"returns", "corrupt at 12"}));
}

// A kept text names a node by its kind and tag, whatever escape the report
// gave it ("$node", "$=node": a dump of its header and address), and shows
// no address a pointer escape prints. Before, a face the faceter could not
// lay a net over was reported with a node dump, cut mid-word at the limit.
TEST(KeptReportTexts, NameNodesByKindAndTagAndShowNoAddress)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    const std::string file = std::string(GRAVOLITH_EXAMPLES) + "/sphere.x_t";
    int n_parts = 0;
    int* parts = nullptr;
    ASSERT_EQ(GM_PART_receive(file.c_str(), GM_PART_receive_options{}, &n_parts, &parts), 0);
    ASSERT_EQ(n_parts, 1);
    const int part = parts[0];
    GM_MEMORY_free(parts);
    node* body = DS_node_of_tag(part);
    const std::string name = "BODY #" + std::to_string(part);
    GMU_keep_report_texts(true);
    ERR_report("TST", "TST_FILE", "node", ERR_mild_internal, 0, "Failed to create net for $node", body);
    ERR_report("TST", "TST_FILE", "flagged", ERR_mild_internal, 0, "No threads on face $=node.", body);
    ERR_report("TST", "TST_FILE", "named", ERR_mild_internal, 0, "$node_name and $node_type", body, BODY_nt);
    ERR_report("TST", "TST_FILE", "pointer", ERR_mild_internal, 0, "at $p", static_cast<void*>(body));
    std::vector<std::string> kept;
    for (const GMU_report_text& k : GMU_kept_report_texts()) kept.push_back(k.text);
    GMU_keep_report_texts(false);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0], "Failed to create net for " + name);
    EXPECT_EQ(kept[1], "No threads on face " + name + ".");
    EXPECT_EQ(kept[2].rfind(name + " and ", 0), 0u) << kept[2];
    EXPECT_EQ(kept[3], "at (an address)");
    GM_session_stop();
}

// The kinds of the faces of the example solids in words, and what is not a
// face; each example is a solid.
TEST(FaceSurfaceKind, TheExamplesFacesAreNamedByTheirSurfaces)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    const struct {
        const char* example;
        std::set<std::string> kinds;
    } cases[] = {
        {"sphere.x_t", {"sphere"}},
        {"cylinder.x_t", {"cylinder", "plane"}},
        {"torus.x_t", {"torus"}},
        {"bspline_solid.x_t", {"B surface", "plane"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.example);
        const std::string file = std::string(GRAVOLITH_EXAMPLES) + "/" + c.example;
        int n_parts = 0;
        int* parts = nullptr;
        ASSERT_EQ(GM_PART_receive(file.c_str(), GM_PART_receive_options{}, &n_parts, &parts), 0);
        ASSERT_EQ(n_parts, 1);
        const int part = parts[0];
        GM_MEMORY_free(parts);
        EXPECT_TRUE(GMU_part_is_solid(part));
        EXPECT_EQ(GMU_face_surface_kind(part), "") << "a body is no face";
        std::set<std::string> kinds;
        auto* body = reinterpret_cast<BODY_s*>(DS_node_of_tag(part));
        for (REGION_s* region = body->region; region != nullptr; region = region->next)
            for (SHELL_s* shell = region->shell; shell != nullptr; shell = shell->next)
                for (FACE_s* face = shell->face; face != nullptr; face = face->next)
                    kinds.insert(GMU_face_surface_kind(DS_tag_of_node(reinterpret_cast<node*>(face))));
        EXPECT_EQ(kinds, c.kinds);
    }
    EXPECT_EQ(GMU_face_surface_kind(0), "");
    EXPECT_FALSE(GMU_part_is_solid(0));
    GM_session_stop();
}

} // namespace
