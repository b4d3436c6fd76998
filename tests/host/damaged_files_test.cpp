// gravolith-import on small damaged transmit files, each ending in its exit
// status and the line that says why: a ring of edges on one curve that names
// an edge on another curve, or that runs from one cube's edge into
// another's (the example two cubes, one edge of the second given the first's
// line), a cube's line that names as its owner an edge not on its ring, a
// face record that nothing names (its loop has no face), with and without
// tolerant vertices. Before, the first three crashed the receive or the
// faceter, and the ring across two cubes and the line owned off its ring
// were written with success. Files whose refusal once gave a cause that misled (a header laid
// out otherwise, the earlier modeller's damaged files, schema archives that
// are empty, folders, of another field kind or hold control bytes) end in
// their own (an offset face whose edges lie beside it among them). A swept
// section or spun profile over knots the modeller does not resolve, or a
// section over knots the faceter does not resolve, is refused naming the bound, and a spun hemisphere whose rim lies beside
// the face closed at its pole naming the edge. A gap of up to 1 um between
// an edge and its face or its vertices is healed and the part written
// closed; a wider one is refused naming the edge and the distance. No line the program prints names a memory address.
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/registry_override.h"
#include "platform/registry.h"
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
    {"one edge of each of two cubes on the first cube's line, ringed with agreeing links",
     DAMAGED_FIXTURE("edge_ring_across_two_bodies.x_t"), 1,
     "the kernel reports: received EDGE record 18: edge of another body on a ring of edges on one curve"},
    {"a cube's line naming as its owner an edge off its ring, tolerant vertices",
     DAMAGED_FIXTURE("line_owned_off_its_ring_tolerant.x_t"), 1,
     "the kernel reports: received EDGE record 8: edge on a curve owned by an edge off its ring of edges on one "
     "curve"},
    {"a face record nothing names, tolerant vertices", DAMAGED_FIXTURE("loop_without_face_tolerant.x_t"), 1,
     "the kernel reports: received HALFEDGE record 30: fin in a loop without a face"},
    {"a face record nothing names", DAMAGED_FIXTURE("loop_without_face.x_t"), 1,
     "the kernel reports: received HALFEDGE record 30: fin in a loop without a face"},
    // Two records of one index, and a vertex's point naming a vertex: the
    // user reads the failure, or the warning that names the record, with
    // the nodes by kind and tag, never by address.
    {"two records of one index", GRAVOLITH_TEST_DATA "/transfer/damaged/duplicate_index.xmt_txt", 1,
     "the kernel reports: Duplicate index 1\n"},
    {"a vertex whose point is a vertex", GRAVOLITH_TEST_DATA "/transfer/damaged/pointer_to_wrong_type.xmt_txt", 1,
     "the kernel reports: Node index 1: VERTEX #"},
    // Before, these two causes ended in "at:" and "?):", naming no place.
    {"a cube with a NUL byte before its header", DAMAGED_FIXTURE("nul_before_header.x_t"), 1,
     "the kernel reports: corrupt text file: char is non-printing (value 0) at: byte 0, before "
     "\"**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijkl\"\n"},
    {"a cube's header and nothing after it", DAMAGED_FIXTURE("header_alone.x_t"), 1,
     "the kernel reports: no more characters in buffer: (=> truncated file ?): byte 553: the file ends before any "
     "text (it is empty, or cut in or just after its header)\n"},
};

// B-curves that a face's surface is built on, over knots the modeller does
// not resolve: refused as an edge's curve over such knots is. Before, the
// knots from 0 to 1e6 converted and those to 1e18 said "Degenerate b_curve".
const damaged_file unresolved_knot_files[] = {
    {"a prism whose swept section runs over knots from 0 to 1e6", DAMAGED_FIXTURE("prism_section_knots_to_1e6.x_t"),
     1,
     "Invalid geometry in Part-1: face 11 (SWEPT_SURF): a knot range outside 1e-9 to 1e5, which the modeller does "
     "not resolve, in its section (B_CURVE 8).\n"},
    {"a prism whose swept section runs over knots from 0 to 1e18", DAMAGED_FIXTURE("prism_section_knots_to_1e18.x_t"),
     1,
     "Invalid geometry in Part-1: face 11 (SWEPT_SURF): a knot range outside 1e-9 to 1e5, which the modeller does "
     "not resolve, in its section (B_CURVE 8).\n"},
    // Before, the faceter left the side out at 1e-7 and every face at 1e-9.
    {"a prism whose swept section runs over knots from 0 to 1e-7", DAMAGED_FIXTURE("prism_section_knots_to_1e-7.x_t"),
     1,
     "Invalid geometry in Part-1: face 11 (SWEPT_SURF): a knot range below 1e-6, which the faceter does not "
     "resolve across a swept surface, in its section (B_CURVE 8).\n"},
    {"a prism whose swept section runs over knots from 0 to 1e-9", DAMAGED_FIXTURE("prism_section_knots_to_1e-9.x_t"),
     1,
     "Invalid geometry in Part-1: face 11 (SWEPT_SURF): a knot range below 1e-6, which the faceter does not "
     "resolve across a swept surface, in its section (B_CURVE 8).\n"},
    {"a spun hemisphere whose rim is 5 mm wider than its equator",
     DAMAGED_FIXTURE("spun_hemisphere_rim_5mm_wide.x_t"), 1,
     "Invalid geometry in Part-1: face 9 (SPUN_SURF): an edge off the surface: edge 10, 5 mm from it.\n"},
    {"a spun sphere whose profile runs over knots from 0 to 1e6",
     DAMAGED_FIXTURE("spun_sphere_profile_knots_to_1e6.x_t"), 1,
     "Invalid geometry in Part-1: face 7 (SPUN_SURF): a knot range outside 1e-9 to 1e5, which the modeller does "
     "not resolve, in its profile (B_CURVE 6).\n"},
    {"a spun sphere whose profile runs over knots from 0 to 1e18",
     DAMAGED_FIXTURE("spun_sphere_profile_knots_to_1e18.x_t"), 1,
     "Invalid geometry in Part-1: face 7 (SPUN_SURF): a knot range outside 1e-9 to 1e5, which the modeller does "
     "not resolve, in its profile (B_CURVE 6).\n"},
};

// Near-sound files: a block whose top is an offset of a flat B-surface,
// its four top edges B-curves bowed up off the offset at their middles, the
// spun hemisphere whose rim lies 20 nm outside the face closed at its pole,
// and cubes whose lines lie beside their vertices. A gap of up to 1 um,
// which no mesh the program asks for can show, is healed (the edge made
// tolerant over it), told under -v, and the part written closed; a wider
// one, off a face or off the edge's vertices, is refused naming the edge
// and how far it lies off. Before, the faces' gaps were refused and the
// cubes written open.
const damaged_file hair_gap_files[] = {
    {"an offset top whose edges miss it by 1.2e-5 mm", DAMAGED_FIXTURE("offset_top_edges_off_1.2e-5mm.x_t"), 0,
     "part 'Part-1': healed: edge 35 lay 1.2e-05 mm off face 32: made tolerant to 0.0001 mm\n"},
    {"an offset top whose edges miss it by 0.5 um", DAMAGED_FIXTURE("offset_top_edges_off_0.5um.x_t"), 0,
     "part 'Part-1': healed: edge 41 lay 0.0005 mm off face 32: made tolerant to 0.001 mm\n"},
    {"a spun hemisphere whose rim is 20 nm wider than its equator",
     DAMAGED_FIXTURE("spun_hemisphere_rim_20nm_wide.x_t"), 0,
     "part 'Part-1': healed: edge 10 lay 2e-05 mm off face 9: made tolerant to 0.0001 mm\n"},
    // A cylinder whose side is an offset of a narrower one, both ring edges
    // lying off the offset. Before, the heal was refused ("code 4"): an
    // offset of a cylinder gave no second derivatives to fit its SP-curves.
    {"an offset cylinder whose ring edges lie 20 nm off its side",
     DAMAGED_FIXTURE("offset_cylinder_rings_off_20nm.x_t"), 0,
     "part 'Part-1': healed: edge 11 lay 2e-05 mm off face 10: made tolerant to 0.0001 mm\n"},
    {"an offset cylinder whose ring edges lie 1 um off its side", DAMAGED_FIXTURE("offset_cylinder_rings_off_1um.x_t"),
     0, "part 'Part-1': healed: edge 15 lay 0.001 mm off face 10: made tolerant to 0.002 mm\n"},
    // A round whose end arc is 0.5 um wider than the round, so that its ends
    // miss their vertices. Before, the heal was refused as too short: the
    // round's limit line, which its parameter space counts degenerate,
    // gave no curve along the arc on the round.
    {"a round whose end arc is 0.5 um wider", DAMAGED_FIXTURE("rounded_block_end_arc_0.5um_wide.x_t"), 0,
     "part 'Part-1': healed: edge 54 lay 0.0005 mm off its vertices: made tolerant to 0.001 mm\n"},
    // Before, these two were written open (exit 3).
    {"a cube whose lines lie 1 um beside its vertices", DAMAGED_FIXTURE("cube_lines_off_1um.x_t"), 0,
     "part 'Part-1': healed: edge 24 lay 0.001 mm off its vertices: made tolerant to 0.002 mm\n"},
    {"a cube one of whose lines lies 0.5 um beside its vertices", DAMAGED_FIXTURE("cube_line_off_0.5um.x_t"), 0,
     "part 'Part-1': healed: edge 24 lay 0.0005 mm off its vertices: made tolerant to 0.001 mm\n"},
    // A gap written as exactly the bound is healed wherever the part lies,
    // and one a hair beyond is told with the figures that show it beyond.
    // Before, the second cube was refused, "0.001 mm from it", as was the
    // cube 1.0004 um off.
    {"two cubes whose first lines lie 1 um beside their vertices, the second 20 mm along x",
     DAMAGED_FIXTURE("two_cubes_lines_off_1um.x_t"), 0,
     "part 'Part-2': healed: edge 24 lay 0.001 mm off its vertices: made tolerant to 0.002 mm\n"},
    {"a cube one of whose lines lies 1.0004 um beside its vertices", DAMAGED_FIXTURE("cube_line_off_1.0004um.x_t"), 1,
     "Invalid geometry in Part-1: edge 24 (LINE): a vertex does not lie at its curve's end: 0.0010004 mm from it.\n"},
    {"an offset top whose edges miss it by 2 um", DAMAGED_FIXTURE("offset_top_edges_off_2um.x_t"), 1,
     "Invalid geometry in Part-1: face 32 (OFFSET_SURF): an edge off the surface: edge 35, 0.002 mm from it.\n"},
    {"an offset top whose edges miss it by 10 mm", DAMAGED_FIXTURE("offset_top_edges_off_10mm.x_t"), 1,
     "Invalid geometry in Part-1: face 32 (OFFSET_SURF): an edge off the surface: edge 35, 10 mm from it.\n"},
    // Before, these four were left to the faceter and written open (exit 3)
    // or with two faces left out.
    {"a cube one of whose lines lies 2 um beside its vertices", DAMAGED_FIXTURE("cube_line_off_2um.x_t"), 1,
     "Invalid geometry in Part-1: edge 24 (LINE): a vertex does not lie at its curve's end: 0.002 mm from it.\n"},
    {"a cube one of whose lines lies 10 mm beside its vertices", DAMAGED_FIXTURE("cube_line_off_10mm.x_t"), 1,
     "Invalid geometry in Part-1: edge 24 (LINE): a vertex does not lie at its curve's end: 10 mm from it.\n"},
    {"a cube whose lines lie 0.1 mm beside its vertices", DAMAGED_FIXTURE("cube_lines_off_0.1mm.x_t"), 1,
     "Invalid geometry in Part-1: edge 24 (LINE): a vertex does not lie at its curve's end: 0.1 mm from it.\n"},
    // Two sound cubes beside such a one are written without it: see
    // ProgramTest.ARefusedPartIsLeftOutAndTheSoundPartsAreWritten.
};

#undef DAMAGED_FIXTURE

class DamagedFiles : public ::testing::Test {
protected:
    int convert(const std::string& options, const std::string& input, std::string* errors, bool quiet = true)
    {
        std::filesystem::remove(folder_.file("out.glb"));
        return host_test::run_import(folder_, options, input, "out.glb", errors, quiet);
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

TEST_F(DamagedFiles, AGapNoMeshCanShowIsHealedAndToldAndAWiderOneRefusedWithItsDistance)
{
    for (const damaged_file& d : hair_gap_files) {
        SCOPED_TRACE(d.name);
        for (const char* options : {"-v", "", "--tolerance 0.01"}) {
            SCOPED_TRACE(options);
            std::string errors;
            const bool verbose = std::string(options) == "-v";
            EXPECT_EQ(convert(options, d.input, &errors, !verbose), d.status) << errors;
            const bool told = errors.find("gravolith-import: " + std::string(d.input) + ": " + d.line) != std::string::npos;
            if (d.status == 0) {
                // The heal is told under -v alone; the part is written
                // closed, with no note of an open mesh.
                EXPECT_EQ(told, verbose) << errors;
                EXPECT_EQ(errors.find("open edge"), std::string::npos) << errors;
                EXPECT_TRUE(std::filesystem::exists(folder_.file("out.glb")));
            } else {
                EXPECT_TRUE(told) << errors;
                EXPECT_FALSE(std::filesystem::exists(folder_.file("out.glb"))) << "nothing is written for a refused file";
            }
        }
    }
}

TEST_F(DamagedFiles, EachBSplineASurfaceIsBuiltOnIsHeldToTheKnotRangeBound)
{
    for (const damaged_file& d : unresolved_knot_files) {
        SCOPED_TRACE(d.name);
        std::string errors;
        EXPECT_EQ(convert("", d.input, &errors), d.status) << errors;
        EXPECT_NE(errors.find("gravolith-import: " + std::string(d.input) + ": " + d.line), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(folder_.file("out.glb"))) << "nothing is written for a refused file";
    }
}

// The same prism over section knots from 0 to 1e-6, the least range the
// faceter resolves across a swept surface, converts whole.
TEST_F(DamagedFiles, APrismWhoseSectionSpansTheLeastKnotRangeTheFaceterResolvesConvertsWhole)
{
    const std::string input = GRAVOLITH_TEST_DATA "/host/damaged/prism_section_knots_to_1e-6.x_t";
    std::string errors;
    EXPECT_EQ(convert("", input, &errors), 0) << errors;
    EXPECT_EQ(errors.find("left out"), std::string::npos) << errors;
    EXPECT_TRUE(std::filesystem::exists(folder_.file("out.glb")));
}

// Files whose refusal gave a cause that misled, each with its own cause
// now, and files that differ from the example cube only in how their
// header is laid out as text, which convert. The schema archive cases read
// the file of schema 99999 (a vertex and its point) through an archive of
// that schema in the run's own schema folder.
struct own_cause {
    const char* name;
    std::function<std::string(const host_test::TempFolder&)> input;  // writes the file, gives its path
    std::function<void(const std::filesystem::path&)> archive;       // fills the schema folder
    int status;
    const char* line;  // of standard error, after "gravolith-import: INPUT: ", "{schema}" the schema folder; none for 0
};

std::string example_text(const char* name)
{
    return host_test::read_file(std::string(GRAVOLITH_EXAMPLES) + "/" + name);
}

// The example cube with every line end or every line changed.
std::string cube_laid_out(const std::string& lead, const std::string& line_end)
{
    std::string out = lead;
    for (const char c : example_text("cube.x_t")) out += c == '\n' ? line_end : std::string(1, c);
    return out;
}

// A text archive of schema 99999 that holds the current VERTEX and POINT,
// VERTEX's tolerance stored as `tolerance`, under the comment's `version`.
std::string schema_99999_archive(const char* tolerance, const std::string& version = "1001123/99999")
{
    const std::vector<std::vector<std::string>> types = {
        {"18 VERTEX", "Vertex", "1 8 0", "node_id", "d", "attributes_features", "p", "halfedge", "p", "previous",
         "p", "next", "p", "point", "p", "tolerance", tolerance, "owner", "p"},
        {"29 POINT", "Point", "1 6 0", "node_id", "d", "attributes_features", "p", "owner", "p", "next", "p",
         "previous", "p", "pvec", "v"},
    };
    const std::vector<std::string> targets_18 = {"0", "1019", "17", "18", "18", "29", "0", "1029"};
    const std::vector<std::string> targets_29 = {"0", "1019", "1011", "29", "29", "0"};
    std::string body;
    int fields = 0, characters = 0;
    for (std::size_t t = 0; t < types.size(); ++t) {
        const std::vector<std::string>& type = types[t];
        const std::string name = type[0].substr(type[0].find(' ') + 1);
        body += type[0] + "; " + type[1] + "; " + type[2] + " \n";
        characters += static_cast<int>(name.size() + type[1].size() + 2);
        const std::vector<std::string>& targets = t == 0 ? targets_18 : targets_29;
        for (std::size_t f = 3; f + 1 < type.size(); f += 2) {
            body += type[f] + "; " + type[f + 1] + "; 1 " + targets[(f - 3) / 2] + " 0 \n";
            characters += static_cast<int>(type[f].size() + type[f + 1].size() + 2);
            ++fields;
        }
    }
    return "T \n1 \n: SCHEMA FILE created by modeller version " + version + "; \n184 2 " + std::to_string(fields) +
           " " + std::to_string(characters) + " \n" + body + "**************** end of schema **************** \n";
}

const auto schema_99999_file = [](const host_test::TempFolder&) {
    return std::string(GRAVOLITH_TEST_DATA "/transfer/damaged/wrong_schema_key.xmt_txt");
};
const auto no_archive = [](const std::filesystem::path&) {};

const own_cause own_causes[] = {
    {"the example cube after a UTF-8 byte-order mark",
     [](const host_test::TempFolder& f) { return f.write("bom.x_t", cube_laid_out("\xEF\xBB\xBF", "\n")); },
     no_archive, 0, nullptr},
    {"the example cube with carriage returns alone for line ends",
     [](const host_test::TempFolder& f) { return f.write("cr.x_t", cube_laid_out("", "\r")); }, no_archive, 0,
     nullptr},
    {"the example cube with two blanks at the end of every line",
     [](const host_test::TempFolder& f) { return f.write("blanks.x_t", cube_laid_out("", "  \n")); }, no_archive, 0,
     nullptr},
    {"a line of text before the example cube's header",
     [](const host_test::TempFolder& f) { return f.write("text.x_t", "a note\n" + example_text("cube.x_t")); },
     no_archive, 1, "the kernel reports: corrupt file (no Binary/Text marker); the file does not start with a "
                    "transmit header\n"},
    {"the earlier modeller's block under another schema update",
     [](const host_test::TempFolder& f) {
         return f.write("earlier.x_t", host_test::replaced_once(example_text("earlier_block.x_t"), "ZENDSCHMA 6 126",
                                                                "ZENDSCHMA 6 999").value_or(""));
     },
     no_archive, 1, "the kernel reports: Schema version (6.999) wrong\n"},
    {"the earlier modeller's block cut short",
     [](const host_test::TempFolder& f) {
         return f.write("earlier_cut.x_t", example_text("earlier_block.x_t").substr(0, 2000));
     },
     no_archive, 1, "the kernel reports: Count 6 larger than the file holds\n"},
    {"a cylinder whose side is an offset 5 mm outside its circles",
     [](const host_test::TempFolder&) {
         return std::string(GRAVOLITH_TEST_DATA "/host/damaged/offset_cylinder_edges_inside.x_t");
     },
     no_archive, 1,
     "Invalid geometry in Part-1: face 10 (OFFSET_SURF): an edge off the surface: edge 11, 5 mm from it.\n"},
    // The archive's file is named as the reader opens it, not by the key
    // (before: "Open error 2 for schema archive file, SCH_1001123_99999",
    // a name no file in the folder is found by).
    {"no schema archive in the schema folder", schema_99999_file, no_archive, 1,
     "the kernel reports: Open error 2 for schema archive file, sch_99999; the file was written under another schema "
     "than this kernel's own and is read through that schema's archive, the file named above (its name in upper or "
     "lower case), which the schema folder '"},
    {"no schema folder", schema_99999_file, [](const std::filesystem::path& schema) { std::filesystem::remove(schema); },
     1,
     "the kernel reports: Open error 2 for schema archive file, sch_99999; the file was written under another schema "
     "than this kernel's own and is read through that schema's archive, a file in the schema folder '"},
    {"an empty schema archive", schema_99999_file,
     [](const std::filesystem::path& schema) { std::ofstream(schema / "SCH_99999"); }, 1,
     "the kernel reports: Open error 4 for schema archive file, sch_99999; the file was written under another schema "
     "than this kernel's own and is read through that schema's archive, but '{schema}/SCH_99999' is empty or ends "
     "within its header\n"},
    {"a folder of the schema archive's name", schema_99999_file,
     [](const std::filesystem::path& schema) { std::filesystem::create_directory(schema / "sch_99999"); }, 1,
     "the kernel reports: Open error 13 for schema archive file, sch_99999; the file was written under another schema "
     "than this kernel's own and is read through that schema's archive, but '{schema}/sch_99999' is a folder where "
     "that archive's file should be"},
    // The folder is named only where the open met it: beside the file it
    // opened, a folder of its name in another case is no cause; a folder of
    // the written name it also tries is.
    {"an empty schema archive beside a folder of its name in upper case", schema_99999_file,
     [](const std::filesystem::path& schema) {
         std::ofstream(schema / "sch_99999");
         std::filesystem::create_directory(schema / "SCH_99999");
     },
     1,
     "the kernel reports: Open error 4 for schema archive file, sch_99999; the file was written under another schema "
     "than this kernel's own and is read through that schema's archive, but '{schema}/sch_99999' is empty or ends "
     "within its header\n"},
    {"a folder of the schema archive's written name alone", schema_99999_file,
     [](const std::filesystem::path& schema) { std::filesystem::create_directory(schema / "sch_99999.sch_txt"); }, 1,
     "the kernel reports: Open error 2 for schema archive file, sch_99999; the file was written under another schema "
     "than this kernel's own and is read through that schema's archive, but '{schema}/sch_99999.sch_txt' is a "
     "folder where that archive's file should be"},
    {"a file where the schema folder should be", schema_99999_file,
     [](const std::filesystem::path& schema) {
         std::filesystem::remove(schema);
         std::ofstream(schema) << "not a folder\n";
     },
     1,
     "the kernel reports: Open error 2 for schema archive file, sch_99999; the file was written under another schema "
     "than this kernel's own and is read through that schema's archive, a file in the schema folder '{schema}', "
     "which is not a folder\n"},
    {"a schema archive whose vertex tolerance is an integer", schema_99999_file,
     [](const std::filesystem::path& schema) {
         std::ofstream(schema / "sch_99999", std::ios::binary) << schema_99999_archive("d");
     },
     1, "the kernel reports: Unknown curfmt format f; a field of the schema archive the file is read through is of "
        "a type that cannot be read as this kernel's field of that name\n"},
    {"a schema archive of another version whose comment holds control bytes", schema_99999_file,
     [](const std::filesystem::path& schema) {
         std::ofstream(schema / "sch_99999", std::ios::binary)
             << schema_99999_archive("f", "1001123/99998\x1b[31m\xff");
     },
     1, "the kernel reports: corrupt header : SCHEMA FILE created by modeller version 1001123/99998\\x1B[31m\\xFF\n"},
};

TEST_F(DamagedFiles, EachFileOfAMisleadingCauseEndsInItsOwnCause)
{
    const std::filesystem::path schema = folder_.path() / "schema";
    platform::RegistryTree registry;
    registry.set_value(host::OPTION_KEY, "SchemaDir", schema.string());
    folder_.write("registry", registry.serialise());
    for (const own_cause& c : own_causes) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(schema);
        std::filesystem::create_directory(schema);
        c.archive(schema);
        const std::string input = c.input(folder_);
        std::string errors;
        EXPECT_EQ(convert("", input, &errors), c.status) << errors;
        if (c.line == nullptr) {
            EXPECT_EQ(errors, "");
            EXPECT_TRUE(std::filesystem::exists(folder_.file("out.glb")));
            continue;
        }
        std::string line = c.line;
        for (std::size_t at = line.find("{schema}"); at != std::string::npos; at = line.find("{schema}", at))
            line.replace(at, 8, schema.string());
        EXPECT_NE(errors.find("gravolith-import: " + input + ": " + line), std::string::npos) << errors;
        for (const char b : errors)
            EXPECT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7f)) << "a raw byte " << static_cast<int>(b) << ": " << errors;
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
    for (const damaged_file& d : hair_gap_files)
        if (d.status != 0) inputs.push_back(d.input);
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
