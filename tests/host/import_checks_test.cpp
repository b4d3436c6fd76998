// gravolith-import on shipped examples (and small fixtures) whose geometry
// has been damaged in one value, so that faceting them would give an
// unsound or wrong mesh, or none: the import fails (exit status 1) with a
// message naming the part, the face, its geometry and the fault, and writes
// no mesh; the undamaged file still converts.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/host/temp_folder.h"

namespace {

struct example_damage {
    const char* name;
    const char* example;  // the file damaged, by its path
    const char* value;    // the text of the value as the example holds it, once
    const char* damaged;  // what it becomes
    const char* message;  // what the refusal says
};

#define CHECKED_EXAMPLE(name) GRAVOLITH_EXAMPLES "/" name
#define CHECKED_FIXTURE(name) GRAVOLITH_TEST_DATA "/host/" name

// The offset sphere fixture is the example sphere of radius 5 mm under an
// offset surface of 2 mm.
const example_damage example_damages[] = {
    {"torus whose tube passes through its axis", CHECKED_EXAMPLE("torus.x_t"), " .04 .01 ", " .04 .05 ",
     "Invalid geometry in Part-1: face 6 (TORUS): Self-intersecting patch."},
    {"cylinder of radius 6 mm under circles of 5 mm", CHECKED_EXAMPLE("cylinder.x_t"), "0 0 1 .005 1 0 0",
     "0 0 1 .006 1 0 0",
     "Invalid geometry in Part-1: face 10 (CYLINDER): an edge off the surface: edge 11, 1 mm from it."},
    {"sphere whose radius is the session's resolution, 1e-8 m", CHECKED_EXAMPLE("sphere.x_t"), "+0 0 0 .005 0 0 1",
     "+0 0 0 1e-8 0 0 1", "Invalid geometry in Part-1: face 6 (SPHERE): Bad radius."},
    {"offset sphere collapsed to its centre", CHECKED_FIXTURE("offset_sphere.x_t"), "F3 .002 1", "F3 -.005 1",
     "Invalid geometry in Part-1: face 6 (OFFSET_SURF): Bad offset_surf."},
    {"offset sphere turned inside out", CHECKED_FIXTURE("offset_sphere.x_t"), "F3 .002 1", "F3 -.006 1",
     "Invalid geometry in Part-1: face 6 (OFFSET_SURF): Self-intersecting patch."},
    {"spun sphere whose x axis lies along its spin axis", CHECKED_EXAMPLE("spun_sphere.x_t"), "????1 0 0 ?",
     "????0 0 1 ?", "Invalid geometry in Part-1: face 7 (SPUN_SURF): Bad perpendicularity."},
    // The two below were written as success with a folded mesh (the first)
    // or left without triangles (the second). The first's text is split
    // where "??-" would be read as a trigraph.
    {"spun sphere whose x axis points away from its profile", CHECKED_EXAMPLE("spun_sphere.x_t"), "????1 0 0 ?",
     "????" "-1 0 0 ?", "Invalid geometry in Part-1: face 7 (SPUN_SURF): Bad spun_surf."},
    {"spun sphere whose profile lies off the plane of its x axis", CHECKED_EXAMPLE("spun_sphere.x_t"), "????1 0 0 ?",
     "????0 1 0 ?", "Invalid geometry in Part-1: face 7 (SPUN_SURF): Bad spun_surf."},
};

#undef CHECKED_EXAMPLE
#undef CHECKED_FIXTURE

class ImportChecks : public ::testing::Test {
protected:
    // Converts `input` to a glTF file in the test's folder: the exit status
    // and what the program wrote on standard error.
    int convert(const std::string& input, std::string* errors)
    {
        return host_test::run_import(folder_, "", input, "out.glb", errors);
    }

    host_test::TempFolder folder_;
};

TEST_F(ImportChecks, ADamagedExampleIsRefusedNamingItsFaultAndTheSoundOneConverts)
{
    for (const example_damage& d : example_damages) {
        SCOPED_TRACE(d.name);
        const std::string example = d.example;
        const std::optional<std::string> damaged_text = host_test::replaced_once(host_test::read_file(example), d.value, d.damaged);
        ASSERT_TRUE(damaged_text) << "the example does not hold " << d.value << " once";

        std::string errors;
        EXPECT_EQ(convert(example, &errors), 0) << errors;
        EXPECT_TRUE(std::filesystem::exists(folder_.file("out.glb")));
        std::filesystem::remove(folder_.file("out.glb"));

        const std::string damaged = folder_.write("damaged.x_t", *damaged_text);
        EXPECT_EQ(convert(damaged, &errors), 1);
        EXPECT_NE(errors.find(d.message), std::string::npos) << errors;
        EXPECT_EQ(errors.find("Corrupt file"), std::string::npos) << "one message names the fault: " << errors;
        EXPECT_FALSE(std::filesystem::exists(folder_.file("out.glb"))) << "no mesh is written for a refused file";
    }
}

// A file the receive's own checks refuse ends in "Corrupt file." and, on the
// next line, what the check found (the node's kind and the fault), not the
// interface's note of the error code it raised ("Handling error: ...").
TEST_F(ImportChecks, AReceiveRefusalNamesWhatTheReceiveFound)
{
    const std::optional<std::string> small_sphere =
        host_test::replaced_once(host_test::read_file(GRAVOLITH_EXAMPLES "/sphere.x_t"), "+0 0 0 .005 0 0 1", "+0 0 0 5e-9 0 0 1");
    ASSERT_TRUE(small_sphere);
    const struct {
        const char* name;
        std::string input;
        const char* node;   // how the kernel's line names the record, as the file numbers it
        const char* fault;  // and what it says of it
    } refusals[] = {
        {"sphere of radius 5e-9 m, below the resolution", folder_.write("small_sphere.x_t", *small_sphere),
         "received SPHERE record 3", "radius beyond the modelling size or below the resolution"},
        {"face on a front-face chain only", GRAVOLITH_TEST_DATA "/transfer/damaged/cut_face_chain.xmt_txt",
         "received FACE record 62", "face on a front-face chain only"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        std::string errors;
        EXPECT_EQ(convert(r.input, &errors), 1);
        const std::string head = "gravolith-import: " + r.input + ": ";
        const std::size_t refused = errors.find(head + "Corrupt file.\n");
        ASSERT_NE(refused, std::string::npos) << errors;
        const std::size_t cause = errors.find(head + "the kernel reports: " + r.node);
        EXPECT_EQ(cause, refused + head.size() + std::string("Corrupt file.\n").size()) << errors;
        EXPECT_NE(errors.find(r.fault, cause), std::string::npos) << errors;
        EXPECT_EQ(errors.find("Handling error"), std::string::npos) << errors;
        // The node is named the same way in every run: never by its address.
        EXPECT_EQ(errors.find('@'), std::string::npos) << errors;
    }
}

}  // namespace
