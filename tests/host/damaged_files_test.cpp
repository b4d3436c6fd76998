// gravolith-import on small damaged transmit files, each ending in its exit
// status and the line that says why: a ring of edges on one curve that names
// an edge on another curve, a face record that nothing names (its loop has
// no face), with and without tolerant vertices, and cubes whose lines lie
// beside their vertices, whose written mesh cannot close. Before, the first
// three crashed the receive or the faceter and the cubes were written with
// success. No line the program prints names a memory address.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/host/temp_folder.h"
#include "tests/translator/damaged_examples.h"

namespace {

#define DAMAGED_FIXTURE(name) GRAVOLITH_TEST_DATA "/host/damaged/" name

struct damaged_file {
    const char* name;
    const char* input;
    int status;
    const char* line;  // a line of standard error, after "gravolith-import: INPUT: "
};

// The receive's refusals name the record as the file numbers it.
const damaged_file damaged_files[] = {
    {"a ring of edges on one curve naming an edge on another curve, tolerant vertices",
     DAMAGED_FIXTURE("edge_ring_on_two_curves.x_t"), 1,
     "the kernel reports: received EDGE record 8: edge on its ring of edges on one curve lies on another curve"},
    {"a face record nothing names, tolerant vertices", DAMAGED_FIXTURE("loop_without_face_tolerant.x_t"), 1,
     "the kernel reports: received HALFEDGE record 30: fin in a loop without a face"},
    {"a face record nothing names", DAMAGED_FIXTURE("loop_without_face.x_t"), 1,
     "the kernel reports: received HALFEDGE record 30: fin in a loop without a face"},
    {"a cube whose lines lie 1 um beside its vertices", DAMAGED_FIXTURE("cube_lines_off_1um.x_t"), 3,
     "part 'Part-1': a solid whose faces were all faceted, but its mesh has 12 open edges\n"},
    {"a cube whose lines lie 0.1 mm beside its vertices", DAMAGED_FIXTURE("cube_lines_off_0.1mm.x_t"), 3,
     "part 'Part-1': a solid whose faces were all faceted, but its mesh has 12 open edges\n"},
    {"two sound cubes and one whose lines lie 0.1 mm beside its vertices",
     DAMAGED_FIXTURE("three_cubes_one_off.x_t"), 3,
     "part 'Part-3': a solid whose faces were all faceted, but its mesh has 12 open edges\n"},
};

#undef DAMAGED_FIXTURE

class DamagedFiles : public ::testing::Test {
protected:
    int convert(const std::string& options, const std::string& input, std::string* errors)
    {
        std::filesystem::remove(folder_.file("out.glb"));
        return host_test::run_import(folder_, options, input, "out.glb", errors);
    }

    host_test::TempFolder folder_;
};

TEST_F(DamagedFiles, EachEndsInItsStatusAndTheLineThatSaysWhy)
{
    for (const damaged_file& d : damaged_files) {
        SCOPED_TRACE(d.name);
        std::string errors;
        EXPECT_EQ(convert("", d.input, &errors), d.status) << errors;
        EXPECT_NE(errors.find("gravolith-import: " + std::string(d.input) + ": " + d.line), std::string::npos) << errors;
        if (d.status == 1) {
            EXPECT_NE(errors.find("gravolith-import: " + std::string(d.input) + ": Corrupt file.\n"), std::string::npos)
                << errors;
            EXPECT_FALSE(std::filesystem::exists(folder_.file("out.glb"))) << "nothing is written for a refused file";
        } else {
            EXPECT_TRUE(std::filesystem::exists(folder_.file("out.glb")))
                << "an open solid is written, as a partial part is";
        }
    }
}

// What the program prints of a damaged file, quiet or verbose, names the
// kernel's nodes by kind and number, never by address: a dump of a node
// address means nothing to a user and differs from run to run.
TEST_F(DamagedFiles, NoReportHoldsAMemoryAddress)
{
    const std::string bad_edge = damaged_examples::two_cubes_with_a_bad_edge();
    ASSERT_FALSE(bad_edge.empty()) << "the example's line record";
    std::vector<std::string> inputs = {folder_.write("bad_edge.x_t", bad_edge),
                                       GRAVOLITH_TEST_DATA "/transfer/damaged/pointer_to_wrong_type.xmt_txt",
                                       GRAVOLITH_TEST_DATA "/transfer/damaged/duplicate_index.xmt_txt"};
    for (const damaged_file& d : damaged_files) inputs.push_back(d.input);
    // A pointer prints as "@" and its address in decimal; a dump may give it
    // in hexadecimal.
    const std::regex address("0x[0-9a-fA-F]{6,}|@[0-9]{6,}");
    for (const std::string& input : inputs)
        for (const char* options : {"", "-v"}) {
            SCOPED_TRACE(input + " " + options);
            std::string errors;
            convert(options, input, &errors);
            EXPECT_FALSE(errors.empty()) << "each of these is refused or written with a note";
            EXPECT_FALSE(std::regex_search(errors, address)) << errors;
            EXPECT_EQ(errors.find("<tnode"), std::string::npos) << errors;
        }
}

}  // namespace
