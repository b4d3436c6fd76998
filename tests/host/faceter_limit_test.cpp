// gravolith-import on a face too large for the faceter at the tolerance
// asked for: the face is left out with a line naming the faceter's limit
// and what to do (a coarser tolerance), not only "no triangles to show";
// the same file at a coarser tolerance converts.
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/host/temp_folder.h"

namespace {

struct oversized_face {
    const char* name;
    const char* example;
    const char* value;    // the text of the value as the example holds it, once
    const char* enlarged; // what it becomes
};

const oversized_face oversized_faces[] = {
    {"sphere of radius 499 m", "sphere.x_t", "+0 0 0 .005 0 0 1", "+0 0 0 499 0 0 1"},
    {"torus of major radius 400 m", "torus.x_t", " .04 .01 ", " 400 .01 "},
};

class FaceterLimit : public ::testing::Test {
protected:
    int convert(const std::string& input, const char* tolerance, std::string* errors)
    {
        return host_test::run_import(folder_, std::string("--tolerance ") + tolerance, input, "out.glb", errors);
    }

    host_test::TempFolder folder_;
};

TEST_F(FaceterLimit, AFaceTooLargeForTheToleranceNamesTheLimitAndACoarserOneConverts)
{
    for (const oversized_face& d : oversized_faces) {
        SCOPED_TRACE(d.name);
        const std::optional<std::string> text =
            host_test::replaced_once(host_test::read_file(std::string(GRAVOLITH_EXAMPLES) + "/" + d.example), d.value, d.enlarged);
        ASSERT_TRUE(text) << "the example does not hold " << d.value << " once";
        const std::string enlarged = folder_.write("enlarged.x_t", *text);

        std::string errors;
        EXPECT_EQ(convert(enlarged, "0.1", &errors), 1);
        EXPECT_NE(errors.find("more than 4999 rows of facets"), std::string::npos) << errors;
        EXPECT_NE(errors.find("a coarser tolerance lets it through"), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(folder_.file("out.glb")));

        EXPECT_EQ(convert(enlarged, "1000", &errors), 0) << errors;
        EXPECT_TRUE(std::filesystem::exists(folder_.file("out.glb")));
        std::filesystem::remove(folder_.file("out.glb"));
    }
}

// The line of a face left out names the face once: the kernel's cause
// names the face it is about ("Failed to create net for FACE #46: the
// faceter could not lay its net ..."), which the line has already given. A cylinder of
// radius 400 m at 0.1 mm: its curved face is left out, its caps written.
TEST_F(FaceterLimit, AFaceLeftOutIsNamedOnce)
{
    std::string errors;
    EXPECT_EQ(convert(GRAVOLITH_TEST_DATA "/host/cylinder_r400m.x_t", "0.1", &errors), 3) << errors;
    std::smatch line;
    ASSERT_TRUE(std::regex_search(errors, line, std::regex("face #([0-9]+) \\(cylinder\\) left out: ([^\n]*)\n")))
        << errors;
    EXPECT_EQ(line[2].str().rfind("Failed to create net: the faceter could not lay its net over the face", 0), 0u)
        << line[2];
    EXPECT_EQ(errors.find("FACE #" + line[1].str()), std::string::npos) << errors;
}

}  // namespace
