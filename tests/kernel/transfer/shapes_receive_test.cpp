// The cylinder, sphere, torus and two-cube parts of shapes_fixture.h: built by
// hand they pass the topology checker, the part transmit writes them as the
// golden text and the shipped examples, and each example is received into
// the graph that was built, node for node; its binary forms receive to the
// same graph as its text. Set GRAVOLITH_UPDATE_GOLDEN=1 to rewrite the
// golden files and the examples.
#include "receive_driver_fixture.h"

#include "shapes_fixture.h"

#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/model/top.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace {

using receive_test::graph_comparison;
using receive_test::ReceiveDriver;
using transfer_test::fixture_path;
using transfer_test::read_file;
using transfer_test::write_file;

// Gives any typed record as the generic node pointer that DS_variable_length and similar calls
// take. The cast is unchecked, so `p` must point at a record of the node store.
template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

// These wrappers give each builder the one signature that `shape::build` holds. Each call builds
// new parts, so a test never compares against a graph that an earlier test has used or changed.
std::vector<node*> cylinder_parts() { return {build_cylinder().body}; }
std::vector<node*> sphere_parts() { return {build_sphere().body}; }
std::vector<node*> torus_parts() { return {build_torus().body}; }
std::vector<node*> cone_parts() { return {build_cone()}; }
std::vector<node*> bspline_solid_parts() { return {build_bspline_solid()}; }
std::vector<node*> bicubic_top_block_parts() { return {build_bicubic_top_block()}; }
std::vector<node*> sphere_r30_parts() { return {build_sphere(0.03).body}; }
std::vector<node*> cylinder_r25_h50_parts() { return {build_cylinder(0.025, 0.05).body}; }
std::vector<node*> elliptic_prism_parts() { return {build_elliptic_prism()}; }
std::vector<node*> spun_sphere_parts() { return {build_spun_sphere()}; }
std::vector<node*> circular_prism_parts() { return {build_circular_prism()}; }
std::vector<node*> oblique_prism_parts() { return {build_oblique_elliptic_prism()}; }
std::vector<node*> cubic_prism_parts() { return {build_cubic_prism()}; }
std::vector<node*> spun_ring_parts() { return {build_spun_ring()}; }
std::vector<node*> spun_capsule_parts() { return {build_spun_capsule()}; }
std::vector<node*> d_prism_parts() { return {build_d_prism()}; }
std::vector<node*> spun_hemisphere_parts() { return {build_spun_hemisphere()}; }
std::vector<node*> spun_ring_part_parts() { return {build_spun_ring_part()}; }
std::vector<node*> half_disc_prism_parts() { return {build_half_disc_prism()}; }
std::vector<node*> cylinder_intersection_top_parts() { return {build_cylinder_with_intersection_top(0.025, 0.05)}; }
std::vector<node*> pipe_tee_parts() { return {build_pipe_tee()}; }
std::vector<node*> rounded_block_parts() { return {build_rounded_block()}; }
std::vector<node*> filleted_step_parts() { return {build_filleted_step()}; }
std::vector<node*> rounded_cylinder_parts() { return {build_rounded_cylinder()}; }
std::vector<node*> two_cube_parts()
{
    // The order matters: the cube at x = 0 is transmitted first and the one at x = 0.02 second,
    // and the tests match received parts to expectations by index.
    const two_cubes_nodes cubes = build_two_cubes();
    return {cubes.first.body, cubes.second.body};
}

// What a part holds, counted by walking its topology; the types of its
// surfaces and curves are sorted.
struct census {
    // Each edge of these solids lies between two faces and so gives two fins: the cube's 12 edges
    // make 24 fins. A ring edge's fin is a whole loop by itself, so the cylinder has 2 edges, 4
    // fins and 4 loops (one on each cap, two on the side).
    int faces = 0, loops = 0, fins = 0, edges = 0, vertices = 0;
    // Sorted by node type number in count(), and compared element by element. Expected lists must
    // therefore be written in ascending type number, not in the order the faces or edges are
    // built.
    std::vector<int> surfaces;
    std::vector<int> curves;
    bool operator==(const census&) const = default;
};

// Lets a failed EXPECT_EQ print both censuses with type names instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const census& c)
{
    out << c.faces << " faces " << c.loops << " loops " << c.fins << " fins " << c.edges << " edges " << c.vertices
        << " vertices; surfaces";
    for (int t : c.surfaces) out << ' ' << DS_type_descriptor_of(t)->name;
    out << "; curves";
    for (int t : c.curves) out << ' ' << DS_type_descriptor_of(t)->name;
    return out;
}

// Faces, loops and fins are reached through regions and shells, while edges and vertices come from
// the body's own chains. Only the `face` chain of a shell is followed, not its front faces, so a
// face that bounds both the void and the solid is counted once.
census count(const BODY_s* body)
{
    census c;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                ++c.faces;
                // A face without a surface is entered as type 0, which keeps one entry per face
                // and makes the gap show in the comparison. Edges without a curve are treated the
                // same way below.
                c.surfaces.push_back(f->surface != nullptr ? DS_node_type(f->surface) : 0);
                for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                    ++c.loops;
                    HALFEDGE_s* h = l->halfedge;
                    // The fins of a loop form a ring, so the walk ends on returning to its first
                    // fin; a fin alone in its loop leads to itself and counts once. The bound of
                    // 1000 is on the whole body's fins and keeps a ring that never returns from
                    // hanging the test; the largest part in the table has 42.
                    do {
                        ++c.fins;
                        h = h->forward;
                    } while (h != l->halfedge && c.fins < 1000);
                }
            }
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        ++c.edges;
        c.curves.push_back(e->curve != nullptr ? DS_node_type(e->curve) : 0);
    }
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) ++c.vertices;
    std::sort(c.surfaces.begin(), c.surfaces.end());
    std::sort(c.curves.begin(), c.curves.end());
    return c;
}

struct shape {
    // Serves as the transmit key and as the stem of both file names, so it must be unique in the
    // table: "cone" gives cone.xmt_txt and cone.x_t.
    const char* name;
    std::vector<node*> (*build)();
    std::vector<census> parts;  // what each part holds, in file order
    // Needs one entry per part even where nothing is coloured, since the test indexes it by part:
    // `{{}}` is one part without colours. The reals of a part's faces run on without a break, so a
    // cube's (1, 0, 0) and (0, 0.5, 1) make six values.
    std::vector<std::vector<double>> colours;  // each part's colours, in face order
    // Relative difference allowed between a built and a received real: the
    // text form keeps 16 significant digits, so a third (the B-spline
    // control net) or a weighted control point comes back within 1e-15
    // only roughly.
    double relative = 1e-15;
    // Shipped in examples/ too; else only a golden file for the tests.
    bool shipped = true;
    // The receive completes the charts of intersection curves (both
    // surfaces' parameters and the curve parameter of every hvec, the
    // chordal error): the built graph takes those values as received.
    bool charts_completed = false;
};

// The intersection curves of a part, in edge order.
std::vector<INTERSECTION_s*> intersections_of(node* part)
{
    // The edge order lets the caller pair the curves of the built and the received part by index.
    std::vector<INTERSECTION_s*> out;
    for (EDGE_s* e = reinterpret_cast<BODY_s*>(part)->edge; e != nullptr; e = e->next)
        if (e->curve != nullptr && DS_node_type(e->curve) == INTERSECTION_nt)
            out.push_back(reinterpret_cast<INTERSECTION_s*>(e->curve));
    return out;
}

// Copies into `to` the surface and curve parameters of every hvec of
// `from` (chart and limits), and the chart's chordal error and scale.
void adopt_completed_chart(INTERSECTION_s* to, const INTERSECTION_s* from)
{
    // Points and tangents are deliberately not copied, so the graph comparison still checks them
    // against what was built.
    const auto copy_parameters = [](DS_hvec_data* into, DS_hvec_data* of, int n) {
        for (int k = 0; k < n; ++k) {
            hvec& a = GDS_hvecs(into)[k];
            const hvec& b = GDS_hvecs(of)[k];
            a.u[0] = b.u[0], a.u[1] = b.u[1], a.v[0] = b.v[0], a.v[1] = b.v[1], a.t = b.t;
        }
    };
    ASSERT_NE(to->chart, nullptr);
    ASSERT_NE(from->chart, nullptr);
    // The copy below indexes both arrays by the length of `to`, so the lengths must agree first. A
    // failed ASSERT leaves only this function; the caller carries on with the comparison.
    ASSERT_EQ(DS_variable_length(N(to->chart)), DS_variable_length(N(from->chart)));
    to->chart->chordal_error = from->chart->chordal_error;
    to->chart->base_scale = from->chart->base_scale;
    copy_parameters(to->chart->hvec, from->chart->hvec, DS_variable_length(N(to->chart)));
    // The limits hold hvecs of their own, with the same parameters to fill in. A limit missing on
    // either side is passed over here.
    for (auto [a, b] : {std::pair{to->start, from->start}, std::pair{to->end, from->end}}) {
        if (a == nullptr || b == nullptr) continue;
        ASSERT_EQ(DS_variable_length(N(a)), DS_variable_length(N(b)));
        copy_parameters(a->hvec, b->hvec, DS_variable_length(N(a)));
    }
}

// A prism on a closed section: two caps and the swept side, two ring edges.
const census swept_census{3, 4, 4, 2, 0, {PLANE_nt, PLANE_nt, SWEPT_SURF_nt}, {B_CURVE_nt, B_CURVE_nt}};
// Six faces with one loop of four fins each give the 24 fins.
const census cube_census{6, 6, 24, 12, 8, std::vector<int>(6, PLANE_nt), std::vector<int>(12, LINE_nt)};

// The one table that the tests loop over; a new shape needs a row here and its files on disk.
const std::vector<shape>& shapes()
{
    // Rows are positional: to set `charts_completed`, `relative` and `shipped` must be written out
    // too. For parts whose faces each have one loop, the counts can be checked by vertices - edges
    // + faces = 2: the rounded block gives 10 - 15 + 7, the filleted step 14 - 21 + 9. The pipe
    // tee's 8 loops are one on each of three planes, two on the branch and three on the main
    // cylinder (two ends and the hole).
    static const std::vector<shape> table = {
        {"cylinder",
         cylinder_parts,
         {{3, 4, 4, 2, 0, {PLANE_nt, PLANE_nt, CYLINDER_nt}, {CIRCLE_nt, CIRCLE_nt}}},
         {{0.2, 0.4, 0.8}}},
        {"sphere", sphere_parts, {{1, 0, 0, 0, 0, {SPHERE_nt}, {}}}, {{}}},
        {"torus", torus_parts, {{1, 0, 0, 0, 0, {TORUS_nt}, {}}}, {{}}},
        {"bspline_solid",
         bspline_solid_parts,
         {{6, 6, 24, 12, 8, {PLANE_nt, PLANE_nt, PLANE_nt, PLANE_nt, PLANE_nt, B_SURFACE_nt},
           {LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, B_CURVE_nt, B_CURVE_nt, B_CURVE_nt,
            B_CURVE_nt}}},
         {{}},
         1e-14},
        {"bicubic_top_block",
         bicubic_top_block_parts,
         {{6, 6, 24, 12, 8, {PLANE_nt, PLANE_nt, PLANE_nt, PLANE_nt, PLANE_nt, B_SURFACE_nt},
           std::vector<int>(12, LINE_nt)}},
         {{}},
         1e-14,
         false},
        {"cone", cone_parts, {{2, 2, 2, 1, 0, {PLANE_nt, CONE_nt}, {CIRCLE_nt}}}, {{}}},
        {"sphere_r30", sphere_r30_parts, {{1, 0, 0, 0, 0, {SPHERE_nt}, {}}}, {{}}},
        {"cylinder_r25_h50",
         cylinder_r25_h50_parts,
         {{3, 4, 4, 2, 0, {PLANE_nt, PLANE_nt, CYLINDER_nt}, {CIRCLE_nt, CIRCLE_nt}}},
         {{0.2, 0.4, 0.8}}},
        {"elliptic_prism", elliptic_prism_parts, {swept_census}, {{}}, 1e-14},
        {"spun_sphere", spun_sphere_parts, {{1, 0, 0, 0, 0, {SPUN_SURF_nt}, {}}}, {{}}, 1e-14},
        {"circular_prism", circular_prism_parts, {swept_census}, {{}}, 1e-14, false},
        {"oblique_elliptic_prism", oblique_prism_parts, {swept_census}, {{}}, 1e-14, false},
        {"cubic_prism", cubic_prism_parts, {swept_census}, {{}}, 1e-14, false},
        {"spun_ring", spun_ring_parts, {{1, 0, 0, 0, 0, {SPUN_SURF_nt}, {}}}, {{}}, 1e-14, false},
        {"spun_capsule", spun_capsule_parts, {{1, 0, 0, 0, 0, {SPUN_SURF_nt}, {}}}, {{}}, 1e-14, false},
        {"d_prism", d_prism_parts, {swept_census}, {{}}, 1e-14, false},
        {"spun_hemisphere", spun_hemisphere_parts, {{2, 2, 2, 1, 0, {PLANE_nt, SPUN_SURF_nt}, {CIRCLE_nt}}}, {{}}, 1e-14,
         false},
        {"half_disc_prism",
         half_disc_prism_parts,
         {{4, 4, 12, 6, 4, {PLANE_nt, PLANE_nt, PLANE_nt, SWEPT_SURF_nt},
           {LINE_nt, LINE_nt, LINE_nt, LINE_nt, B_CURVE_nt, B_CURVE_nt}}},
         {{}},
         1e-14,
         false},
        {"spun_ring_part",
         spun_ring_part_parts,
         {{3, 4, 4, 2, 0, {PLANE_nt, PLANE_nt, SPUN_SURF_nt}, {CIRCLE_nt, CIRCLE_nt}}},
         {{}},
         1e-14,
         false},
        {"cylinder_r25_h50_intersection",
         cylinder_intersection_top_parts,
         {{3, 4, 4, 2, 0, {PLANE_nt, PLANE_nt, CYLINDER_nt}, {CIRCLE_nt, INTERSECTION_nt}}},
         {{0.2, 0.4, 0.8}},
         1e-14,
         false,
         true},
        {"pipe_tee",
         pipe_tee_parts,
         {{5, 8, 8, 4, 0, {PLANE_nt, PLANE_nt, PLANE_nt, CYLINDER_nt, CYLINDER_nt},
           {CIRCLE_nt, CIRCLE_nt, CIRCLE_nt, INTERSECTION_nt}}},
         {{}},
         1e-14,
         true,
         true},
        {"rounded_block",
         rounded_block_parts,
         {{7, 7, 30, 15, 10, {PLANE_nt, PLANE_nt, PLANE_nt, PLANE_nt, PLANE_nt, PLANE_nt, BLENDED_EDGE_nt},
           {LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt,
            LINE_nt, LINE_nt, CIRCLE_nt, CIRCLE_nt}}},
         {{}},
         1e-14,
         false},
        {"filleted_step",
         filleted_step_parts,
         {{9, 9, 42, 21, 14, {PLANE_nt, PLANE_nt, PLANE_nt, PLANE_nt, PLANE_nt, PLANE_nt, PLANE_nt, PLANE_nt,
                              BLENDED_EDGE_nt},
           {LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt,
            LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, LINE_nt, CIRCLE_nt, CIRCLE_nt}}},
         {{}},
         1e-14,
         false},
        {"rounded_cylinder",
         rounded_cylinder_parts,
         {{4, 6, 6, 3, 0, {PLANE_nt, PLANE_nt, CYLINDER_nt, BLENDED_EDGE_nt}, {CIRCLE_nt, CIRCLE_nt, CIRCLE_nt}}},
         {{}},
         1e-14,
         false},
        {"two_cubes",
         two_cube_parts,
         {cube_census, cube_census},
         {{1, 0, 0, 0, 0.5, 1}, {1, 0, 0, 0, 0.5, 1}}},
    };
    return table;
}

// Examples end in .x_t while the writer produces .xmt_txt, so the tests copy an example to
// given.xmt_txt before receiving it.
std::string example(const std::string& name) { return std::string(GRAVOLITH_EXAMPLES) + "/" + name + ".x_t"; }

// The file a shape is received from: its example when shipped, else its
// golden file.
std::string source_of(const shape& s)
{
    return s.shipped ? example(s.name) : fixture_path(std::string(s.name) + ".xmt_txt");
}

// The values of the colours on the part's faces, face by face.
std::vector<double> colours_of(const BODY_s* body, const ATTRIB_DEF_s* colour)
{
    std::vector<double> out;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next)
                for (node* a = f->attributes_features; a != nullptr; a = reinterpret_cast<ATTRIBUTE_s*>(a)->next) {
                    auto* attribute = reinterpret_cast<ATTRIBUTE_s*>(a);
                    // Definitions are compared by address, not by name: a colour that arrived on a
                    // second definition of the same name would be left out and the expected values
                    // would be missing. The test also has to come before `fields[0]` is read as
                    // reals, since another attribute may hold something else there.
                    if (attribute->definition != colour) continue;
                    auto* values = reinterpret_cast<REAL_VALUES_s*>(attribute->fields[0]);
                    out.insert(out.end(), values->values, values->values + DS_variable_length(N(values)));
                }
    return out;
}

class ShapesReceive : public ReceiveDriver {};

TEST_F(ShapesReceive, BuiltPartsAreSoundAndWriteTheGoldenTextAndTheExamples)
{
    for (const shape& s : shapes()) {
        SCOPED_TRACE(s.name);
        std::vector<node*> parts = s.build();
        // Checking the built body before transmitting it separates a badly built part from a fault
        // of the writer.
        for (node* p : parts) {
            const auto faults = TOP_check_body(reinterpret_cast<BODY_s*>(p));
            EXPECT_TRUE(faults.empty()) << TOP_describe(faults);
        }
        ASSERT_EQ(DS_transmit_parts(static_cast<int>(parts.size()), parts.data(), s.name, DS_xmt_format_text, false,
                                    0, false),
                  0);
        const std::string file = std::string(s.name) + ".xmt_txt";
        const std::string golden = fixture_path(file);
        // Any value of the variable switches this on, even an empty one. The comparisons below
        // still run afterwards, against the files just rewritten.
        if (std::getenv("GRAVOLITH_UPDATE_GOLDEN") != nullptr) {
            write_file(golden, written_body(file));
            if (s.shipped)
                std::filesystem::copy_file(file, example(s.name), std::filesystem::copy_options::overwrite_existing);
        }
        // The golden file is compared with what written_body() returns, whereas a shipped example
        // must equal the written file as a whole.
        EXPECT_EQ(written_body(file), read_file(golden)) << "golden file " << file;
        if (s.shipped) {
            EXPECT_EQ(read_file(file), read_file(example(s.name))) << "the example is what the writer writes";
        }
    }
}

TEST_F(ShapesReceive, EachExampleArrivesAsTheGraphThatWasBuilt)
{
    // Looked up once and required to exist, because colours_of() matches received attributes
    // against this very address.
    ATTRIB_DEF_s* colour = ASS_find_attdef_by_name("ZEL/RADA_COLOUR", 0);
    ASSERT_NE(colour, nullptr);
    for (const shape& s : shapes()) {
        SCOPED_TRACE(s.name);
        // Every shape reuses the same file name, so the copy has to overwrite the previous one.
        std::filesystem::copy_file(source_of(s), "given.xmt_txt", std::filesystem::copy_options::overwrite_existing);
        std::vector<node*> received;
        ASSERT_EQ(receive("given.xmt_txt", DS_xmt_format_text, &received), 0);
        ASSERT_EQ(received.size(), s.parts.size());
        // A fresh build is the reference for the comparison, and adopt_completed_chart() may alter
        // it without touching any other test.
        const std::vector<node*> built = s.build();
        graph_comparison comparison(s.relative);
        for (std::size_t i = 0; i < received.size(); ++i) {
            SCOPED_TRACE("part " + std::to_string(i + 1));
            ASSERT_EQ(DS_node_type(received[i]), BODY_nt);
            auto* body = reinterpret_cast<BODY_s*>(received[i]);
            EXPECT_EQ(body->body_type, 1);
            EXPECT_EQ(body->state, MOD_part_new);
            EXPECT_EQ(body->res_size, 1000.0);
            EXPECT_EQ(body->res_linear, 1e-8);
            const auto faults = TOP_check_body(body);
            EXPECT_TRUE(faults.empty()) << TOP_describe(faults);
            EXPECT_EQ(count(body), s.parts[i]);
            EXPECT_EQ(colours_of(body, colour), s.colours[i]) << "colours on the session's definition";
            // Has to happen before the comparison, which would otherwise report every parameter
            // the receive filled in. The adopted values are thus not checked here; the points and
            // tangents are.
            if (s.charts_completed) {
                const auto into = intersections_of(built[i]);
                const auto from = intersections_of(received[i]);
                ASSERT_EQ(into.size(), from.size());
                for (std::size_t k = 0; k < into.size(); ++k) adopt_completed_chart(into[k], from[k]);
            }
            // Node for node, every transmitted field of the built graph.
            comparison.compare(built[i], received[i]);
        }
        // The reference parts were built after the receive, so this also expects that building
        // them does not take the newest place in the world.
        EXPECT_EQ(world->body, reinterpret_cast<BODY_s*>(received.back())) << "the last part is the newest";
        EXPECT_TRUE(DS_check(2));
    }
}

TEST_F(ShapesReceive, TheTwoCubesKeepTheirPlaces)
{
    // Without an overwrite option copy_file throws if the target exists, so this test must start
    // in a directory that has no given.xmt_txt.
    std::filesystem::copy_file(example("two_cubes"), "given.xmt_txt");
    std::vector<node*> received;
    ASSERT_EQ(receive("given.xmt_txt", DS_xmt_format_text, &received), 0);
    ASSERT_EQ(received.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Both start beyond the parts' range of 0 to 0.03, on the wrong side, so the first vertex
        // replaces them both.
        double low = 1, high = -1;
        for (VERTEX_s* v = reinterpret_cast<BODY_s*>(received[i])->vertex; v != nullptr; v = v->next) {
            low = std::min(low, v->point->pvec.x);
            high = std::max(high, v->point->pvec.x);
        }
        // Compared exactly, without a tolerance: part 1 spans x from 0 to 0.01 and part 2 from
        // 0.02 to 0.02 + 0.01.
        EXPECT_EQ(low, i * second_cube_offset) << "part " << i + 1;
        EXPECT_EQ(high, i * second_cube_offset + 0.01) << "part " << i + 1;
    }
}

TEST_F(ShapesReceive, BinaryFormsReceiveToTheGraphOfTheText)
{
    struct format_case {
        const char* name;
        int format;
        const char* extension;
    };
    const format_case formats[] = {
        {"binary", DS_xmt_format_binary, ".xmt_bin"},
        {"neutral binary", DS_xmt_format_neutral, ".xmt_bin"},
    };
    for (const shape& s : shapes()) {
        std::filesystem::copy_file(source_of(s), "given.xmt_txt", std::filesystem::copy_options::overwrite_existing);
        std::vector<node*> text;
        ASSERT_EQ(receive("given.xmt_txt", DS_xmt_format_text, &text), 0) << s.name;
        for (const format_case& f : formats) {
            SCOPED_TRACE(std::string(s.name) + " as " + f.name);
            // Both binary forms have the extension .xmt_bin, so the format number in the key keeps
            // their files apart.
            const std::string key = std::string(s.name) + "_" + std::to_string(f.format);
            // What is transmitted is the graph received from the text, not a fresh build, so
            // decimal rounding and chart completion have already taken place.
            ASSERT_EQ(DS_transmit_parts(static_cast<int>(text.size()), text.data(), key.c_str(), f.format, false, 0,
                                        false),
                      0);
            std::vector<node*> binary;
            ASSERT_EQ(receive(key + f.extension, f.format, &binary), 0);
            ASSERT_EQ(binary.size(), text.size());
            // That is why no difference at all is allowed here, whatever the shape's own
            // `relative` is.
            graph_comparison comparison(0.0);
            for (std::size_t i = 0; i < text.size(); ++i) comparison.compare(text[i], binary[i]);
        }
    }
}

}  // namespace
