// The blend fix on everyday solids, second round: a variable-radius blend
// along a long edge of a plate and of a block (the ranges widening with the
// edge and against it, and on a block widening on one face as it narrows on
// the other), and chamfers meeting three at a corner: on one
// corner of a block, on all twelve of its edges, and on the three concave
// edges at the inner corner of a notch cut out of it. Each row asks for a
// sound solid holding exactly the blends asked for: the fix answers true
// with no coded node; the body passes the topology check, the full part
// check and the check an import runs on a received body; its area and
// volume, measured on its own faces, agree with closed forms within a
// millionth where there are closed forms; and it travels through a text
// transmit file, passes the import's check again and facets closed at 0.1
// and 0.01 mm, the mesh's volume within twice its area times the tolerance
// of the measured one.
//
// Closed forms (mm) of d x d chamfers on a block W x D x H: three at one
// corner are closed by a corner plane through the three points where the
// chamfers' boundaries meet on the block's faces, (d, d, 0), (d, 0, d) and
// (0, d, d): the corner loses the simplex x + y + z < 2d, 4/3 d^3, and each
// edge of length L the rest of its prism y + z < d, d^2/2 (L - 2d) + d^3/3
// (its section's points at s = y + z start 2d - s along it). On all twelve
// edges each edge keeps d^2/2 (L - 4d) + 2/3 d^3 of its prism, and each of
// the eight corners loses its simplex.
#include "kernel/blend/ble.h"

#include "kernel/check/qtp.h"
#include "kernel/check/tch.h"
#include "kernel/data/lis.h"
#include "kernel/interface/gm_session.h"
#include "kernel/model/ass.h"
#include "kernel/model/top.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/blend/body_measure.h"
#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/facet/polyhedron_builder.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace everyday_second_round {

constexpr double mm = 0.001;

// A box from the origin to (w, h, d) mm, built as a transmit file's body
// would be.
node* build_box(double w, double d, double h)
{
    polyhedron_builder b(polyhedron_builder::box_corners(mm * w, mm * d, mm * h));
    b.add_box_faces();
    return b.finish();
}

// The box with the cube of side n at the origin cut out of it: the inner
// corner (n, n, n) of the notch is where three concave edges meet.
node* build_notched_box(double w, double d, double h, double n)
{
    const std::vector<vector> at = {{n, 0, 0}, {w, 0, 0}, {w, d, 0}, {0, d, 0}, {0, n, 0}, {n, n, 0}, {0, 0, n},
                                    {n, 0, n}, {n, n, n}, {0, n, n}, {0, 0, h}, {w, 0, h}, {w, d, h}, {0, d, h}};
    std::vector<vector> positions;
    for (const vector& p : at) positions.push_back(mm * p);
    polyhedron_builder b(positions);
    for (const auto& corners : {std::vector<int>{5, 4, 3, 2, 1, 0}, {10, 11, 12, 13}, {0, 1, 11, 10, 6, 7},
                                {13, 12, 2, 3}, {9, 6, 10, 13, 3, 4}, {1, 2, 12, 11}, {7, 8, 5, 0}, {4, 5, 8, 9},
                                {9, 8, 7, 6}})
        b.add_face(corners);
    return b.finish();
}

bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

// Which edges a request picks, by their two end points (mm).
using edge_pick = std::function<bool(const vector& a, const vector& b)>;

bool at_origin(const vector& p) { return near(p.x, 0) && near(p.y, 0) && near(p.z, 0); }
bool at_corner(const vector& a, const vector& b) { return at_origin(a) || at_origin(b); }
bool every_edge(const vector&, const vector&) { return true; }
constexpr double notch = 20;  // mm
bool at_notch_corner(const vector& a, const vector& b)
{
    const auto corner = [](const vector& p) { return near(p.x, notch) && near(p.y, notch) && near(p.z, notch); };
    return corner(a) || corner(b);
}
// The edge along x at y = 0 on the top face z = h.
edge_pick front_top_edge(double h)
{
    return [h](const vector& a, const vector& b) {
        return near(a.y, 0) && near(b.y, 0) && near(a.z, h) && near(b.z, h);
    };
}

// A request on the edges picked: the blend type and the four ranges (mm)
// as the attribute holds them.
struct request {
    edge_pick pick;
    int type;
    double ranges[4];
    int smooth = 0;  // the attribute's smoothing flags (4: circular sections)
};

// The closed forms of a row (mm); NaN where there are none, and then the
// body's own measures stand in for them against its facets.
struct expected {
    int faces;
    double area;
    double volume;
};

struct row {
    const char* name;
    double w, d, h;  // the box (mm)
    request asked;
    expected result;
    double notch = 0;  // the side of the cube cut out at the origin (mm), 0 for none
};

// Three d x d chamfers at one corner of the box.
expected corner_chamfers(double w, double dd, double h, double d)
{
    const double sum = w + dd + h;
    expected e{10, 0, 0};
    e.volume = w * dd * h - (4.0 / 3 * d * d * d + 0.5 * d * d * (sum - 6 * d) + d * d * d);
    // The three faces at the corner keep (L1 - d)(L2 - d); the three faces
    // at the chamfers' far ends lose a triangle each; each chamfer is
    // d sqrt 2 wide and runs from the corner plane to its far end; the
    // corner plane is the equilateral triangle of side d sqrt 2.
    const double at_corner_faces = (w - d) * (dd - d) + (w - d) * (h - d) + (dd - d) * (h - d);
    const double far_faces = w * dd + w * h + dd * h - 1.5 * d * d;
    e.area = at_corner_faces + far_faces + std::sqrt(2.0) * d * (sum - 3 * d) + std::sqrt(3.0) / 2 * d * d;
    return e;
}

// d x d chamfers on all twelve edges of the box.
expected all_chamfers(double w, double dd, double h, double d)
{
    const double sum = w + dd + h;
    expected e{26, 0, 0};
    e.volume = w * dd * h - (2 * d * d * sum - 16.0 / 3 * d * d * d);
    e.area = 2 * ((w - 2 * d) * (dd - 2 * d) + (w - 2 * d) * (h - 2 * d) + (dd - 2 * d) * (h - 2 * d)) +
             4 * std::sqrt(2.0) * d * (sum - 6 * d) + 4 * std::sqrt(3.0) * d * d;
    return e;
}

// Three d x d chamfers at the inner corner of a notch of side n cut out of
// the box: they fill the notch's three concave edges with prisms of
// section d^2 / 2, each ending flush with the outer face it runs into, and
// the corner plane through (n - d, n - d, n) and its like closes them, so
// the notch gains what three such chamfers on a convex corner would take
// off a block: 3n d^2 / 2 - 2/3 d^3.
expected notch_chamfers(double w, double dd, double h, double n, double d)
{
    expected e{13, 0, 0};
    e.volume = w * dd * h - n * n * n + 1.5 * n * d * d - 2.0 / 3 * d * d * d;
    // The notch's walls keep (n - d)^2 each, the three outer faces the
    // chamfers end on gain a triangle each.
    e.area = 2 * (w * dd + w * h + dd * h) - 3 * n * n + 3 * (n - d) * (n - d) + 1.5 * d * d +
             3 * std::sqrt(2.0) * d * (n - d) + std::sqrt(3.0) / 2 * d * d;
    return e;
}

const double none = std::nan("");

const std::vector<row>& rows()
{
    static const std::vector<row> table = {
        // A variable range's law runs flat at its two ends: no closed form.
        {"a plate's 200 mm edge widening from 2 to 6", 200, 100, 10,
         {front_top_edge(10), BLE_var_rad, {2, 6, 6, 2}}, {7, none, none}},
        {"a plate's 200 mm edge narrowing from 6 to 2", 200, 100, 10,
         {front_top_edge(10), BLE_var_rad, {6, 2, 2, 6}}, {7, none, none}},
        {"a block's edge widening from 3 to 8", 100, 60, 40,
         {front_top_edge(40), BLE_var_rad, {3, 8, 8, 3}}, {7, none, none}},
        {"a block's edge narrowing from 8 to 3", 100, 60, 40,
         {front_top_edge(40), BLE_var_rad, {8, 3, 3, 8}}, {7, none, none}},
        // The two radii cross: 8 on the face of the edge's halfedge and 3 on
        // the other at the halfedge's start, exchanged at its end.
        {"a block's edge widening from 3 to 8 on one face as it narrows on the other", 100, 60, 40,
         {front_top_edge(40), BLE_var_rad, {3, 8, 3, 8}}, {7, none, none}},
        {"three 3 mm chamfers at a corner", 100, 60, 40, {at_corner, BLE_chamfer, {3, 3, 3, 3}},
         corner_chamfers(100, 60, 40, 3)},
        {"three 5 mm chamfers at a corner", 100, 60, 40, {at_corner, BLE_chamfer, {5, 5, 5, 5}},
         corner_chamfers(100, 60, 40, 5)},
        {"all twelve edges chamfered 3 mm", 100, 60, 40, {every_edge, BLE_chamfer, {3, 3, 3, 3}},
         all_chamfers(100, 60, 40, 3)},
        {"all twelve edges chamfered 5 mm", 100, 60, 40, {every_edge, BLE_chamfer, {5, 5, 5, 5}},
         all_chamfers(100, 60, 40, 5)},
        {"three 3 mm chamfers at a notch's inner corner", 100, 60, 40, {at_notch_corner, BLE_chamfer, {3, 3, 3, 3}},
         notch_chamfers(100, 60, 40, notch, 3), notch},
    };
    return table;
}

using fix_outcome = blend_fix_steps::outcome;

class BlendFixEverydaySecond : public blend_fix_steps::received_part_fixture {
protected:
    BlendFixEverydaySecond() : received_part_fixture("ble_fix_everyday_second_test") {}

    // The box (notched when n > 0), built, written and received, so that it
    // carries what a received part carries.
    void receive_box(double w, double d, double h, double n = 0)
    {
        ASSERT_NO_FATAL_FAILURE(
            receive_built([&] { return n > 0 ? build_notched_box(w, d, h, n) : build_box(w, d, h); }, "box"));
    }

    // Attaches the request to every edge it picks; how many it picked.
    int attach(const request& q)
    {
        int n = 0;
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
            const HALFEDGE_s* he = e->halfedge;
            if (he == nullptr || he->vertex == nullptr || he->other == nullptr || he->other->vertex == nullptr) continue;
            if (!q.pick((1 / mm) * he->vertex->point->pvec, (1 / mm) * he->other->vertex->point->pvec)) continue;
            const double tolerance = q.type == BLE_var_rad ? 1e-5 : 0;
            const double reals[8] = {mm * q.ranges[0], mm * q.ranges[1], mm * q.ranges[2], mm * q.ranges[3],
                                     tolerance, 0, 1, 1};
            const int integers[5] = {q.type, 1, 1, 0, q.smooth};
            if (blend_fix_steps::attach_request(e, reals, integers) == 1) ++n;
        }
        return n;
    }

    // The import's check of a received body finds nothing.
    void expect_import_check_passes() const
    {
        QTP_received_fault fault{};
        EXPECT_TRUE(QTP_check_received_body(body, &fault))
            << fault.kind << " " << fault.node_id << " (type " << fault.geometry_type << ", status " << fault.status
            << ", checker fault " << fault.gch_fault << "): " << (fault.text != nullptr ? fault.text : "");
    }

    // No blend face made: the box keeps its six faces, passes its checks and
    // the import's, and keeps its volume of 100 x 60 x 40 mm.
    void expect_box_left_unblended(const fix_outcome& out) const
    {
        EXPECT_EQ(LIS_length(out.blend_faces), 0);
        EXPECT_EQ(blend_fix_steps::face_count(body), 6);
        blend_fix_steps::expect_checks_pass(body);
        expect_import_check_passes();
        const body_measure::measures m = body_measure::measure_body(body);
        ASSERT_EQ(m.fault, "");
        EXPECT_NEAR(m.volume * 1e9, 100.0 * 60 * 40, 1e-6 * 100 * 60 * 40);
    }

    void expect_facets_closed(double tolerance, const expected& e)
    {
        SCOPED_TRACE("faceted at " + std::to_string(tolerance) + " mm");
        import_mesh::mesh m;
        ASSERT_EQ(blend_fix_steps::facet(body, mm * tolerance, &m), 0) << import_mesh::unavailable_met();
        EXPECT_EQ(import_mesh::euler_characteristic_of_closed_mesh(m), 2);
        EXPECT_NEAR(std::fabs(import_mesh::volume_of(m)), e.volume, 2 * e.area * tolerance);
    }

};

TEST_F(BlendFixEverydaySecond, EachBlendIsMadeSoundPassesTheImportCheckMeasuresRightAndFacetsClosed)
{
    for (const row& r : rows()) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(receive_box(r.w, r.d, r.h, r.notch));
        ASSERT_GT(attach(r.asked), 0);
        fix_outcome out;
        blend_fix_steps::run_fix(&out, body);
        ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
        EXPECT_TRUE(out.result);
        EXPECT_EQ(blend_fix_steps::coded_entries(out.coded), (std::vector<std::pair<int, node*>>{}));
        EXPECT_EQ(out.failing_edge, nullptr);
        if (!out.result || LIS_length(out.coded) != 0) continue;
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next)
            EXPECT_EQ(ASS_find_attrib(reinterpret_cast<node*>(e), BLE_blend_attdef()), nullptr)
                << "an edge asked for is still there";
        blend_fix_steps::expect_checks_pass(body);
        expect_import_check_passes();
        EXPECT_EQ(blend_fix_steps::face_count(body), r.result.faces);
        expected e = r.result;
        ASSERT_NO_FATAL_FAILURE(blend_fix_steps::expect_measures(body, &e.area, &e.volume));

        const std::string file = write(reinterpret_cast<node*>(body), "blended");
        ASSERT_FALSE(file.empty()) << "the blended body is written";
        ASSERT_NO_FATAL_FAILURE(receive(file));
        EXPECT_EQ(blend_fix_steps::face_count(body), r.result.faces);
        EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0);
        expect_import_check_passes();
        for (const double tolerance : {0.1, 0.01}) expect_facets_closed(tolerance, e);
    }
}

}  // namespace everyday_second_round

namespace everyday_second_round {

// Relinks, then narrows the tolerance of every tolerant edge of a face on a
// B-surface far below the gap its two fin curves keep: the edges an import
// would refuse.
bool relink_then_narrow_edges(LIST_s** relinked, BODY_s* body, LIST_s* shells, LIST_s* twinned, bool flag)
{
    const bool made = BLE__relink(relinked, body, shells, twinned, flag);
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        if (e->tolerance == NULL_DOUBLE) continue;
        for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
            if (h->loop != nullptr && DS_node_type(h->loop->face->surface) == B_SURFACE_nt) e->tolerance = 1e-10;
    }
    return made;
}

// A blend whose edges the import's edge check refuses is refused by the fix
// itself: false, the edge asked for named with the failure, and the body
// left as it was.
TEST_F(BlendFixEverydaySecond, ABlendWhoseEdgesTheImportWouldRefuseIsRefusedByTheFix)
{
    ASSERT_NO_FATAL_FAILURE(receive_box(200, 100, 10));
    const request widening{front_top_edge(10), BLE_var_rad, {2, 6, 6, 2}};
    ASSERT_EQ(attach(widening), 1);
    EDGE_s* asked = nullptr;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next)
        if (ASS_find_attrib(reinterpret_cast<node*>(e), BLE_blend_attdef()) != nullptr) asked = e;
    ASSERT_NE(asked, nullptr);
    fix_outcome out;
    {
        BLE_fix_hooks hooks{};
        hooks.relink = relink_then_narrow_edges;
        const blend_fix_steps::fix_hooks_scope scope(hooks);
        blend_fix_steps::run_fix(&out, body);
    }
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    EXPECT_FALSE(out.result);
    EXPECT_EQ(out.failing_edge, asked);
    EXPECT_EQ(blend_fix_steps::coded_entries(out.coded),
              (std::vector<std::pair<int, node*>>{{BLE_err_internal, reinterpret_cast<node*>(asked)}}));
    EXPECT_EQ(blend_fix_steps::face_count(body), 6);
    blend_fix_steps::expect_checks_pass(body);
    expect_import_check_passes();

    // Without the narrowing the same request is made.
    blend_fix_steps::run_fix(&out, body);
    ASSERT_TRUE(out.returned);
    EXPECT_TRUE(out.result);
    EXPECT_EQ(blend_fix_steps::coded_entries(out.coded), (std::vector<std::pair<int, node*>>{}));
    EXPECT_EQ(blend_fix_steps::face_count(body), 7);
    expect_import_check_passes();
}

}  // namespace everyday_second_round

namespace everyday_second_round {

// Variable ranges with circular sections on a block's edge whose ends the
// fix cannot find: the corner searches of the partner's side (which keeps
// no law of its own) fail like any other, so the request is refused as a
// boundary failure: the edge asked for is the failing edge, one coded node
// says why, nothing is made, the block is left as it was and nothing
// unwinds out of the call.
TEST_F(BlendFixEverydaySecond, CircularVariableRangesItCannotEndAreRefusedNamingTheEdge)
{
    const struct {
        const char* name;
        request asked;
    } refused[] = {
        {"widening from 3 to 8 on both faces", {front_top_edge(40), BLE_var_rad, {3, 8, 8, 3}, 4}},
        {"widening from 3 to 8 on one face as it narrows on the other",
         {front_top_edge(40), BLE_var_rad, {3, 8, 3, 8}, 4}},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(receive_box(100, 60, 40));
        ASSERT_EQ(attach(r.asked), 1);
        EDGE_s* asked = nullptr;
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next)
            if (ASS_find_attrib(reinterpret_cast<node*>(e), BLE_blend_attdef()) != nullptr) asked = e;
        ASSERT_NE(asked, nullptr);
        fix_outcome out;
        blend_fix_steps::run_fix(&out, body);
        ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
        EXPECT_TRUE(out.result) << "a boundary failure answers through the coded nodes";
        EXPECT_EQ(out.failing_edge, asked);
        EXPECT_EQ(blend_fix_steps::coded_entries(out.coded).size(), 1u);
        ASSERT_NO_FATAL_FAILURE(expect_box_left_unblended(out));
        EXPECT_NEAR(body_measure::measure_body(body).area * 1e6, 2 * (100.0 * 60 + 100.0 * 40 + 60.0 * 40),
                    1e-6 * 2e4);
    }
}

}  // namespace everyday_second_round

namespace everyday_second_round {

// Relinks, then turns the corner face of three chamfers at the origin inside
// out: its plane faces into the body, so its loop winds the wrong way.
bool relink_then_turn_corner(LIST_s** relinked, BODY_s* body, LIST_s* shells, LIST_s* twinned, bool flag)
{
    const bool made = BLE__relink(relinked, body, shells, twinned, flag);
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                if (f->surface == nullptr || DS_node_type(f->surface) != PLANE_nt) continue;
                auto* plane = reinterpret_cast<PLANE_s*>(f->surface);
                const vector& n = plane->normal;
                if (std::fabs(n.x) > 0.5 && std::fabs(n.y) > 0.5 && std::fabs(n.z) > 0.5) plane->normal = -1.0 * n;
            }
    return made;
}

// Three chamfers at a corner whose corner face fails the fix's face check
// are refused with one of the three edges named, and the block is left as
// it was.
TEST_F(BlendFixEverydaySecond, ACornerOfChamfersRefusedByTheFaceCheckNamesOneOfItsEdges)
{
    ASSERT_NO_FATAL_FAILURE(receive_box(100, 60, 40));
    ASSERT_EQ(attach({at_corner, BLE_chamfer, {3, 3, 3, 3}}), 3);
    fix_outcome out;
    {
        BLE_fix_hooks hooks{};
        hooks.relink = relink_then_turn_corner;
        const blend_fix_steps::fix_hooks_scope scope(hooks);
        blend_fix_steps::run_fix(&out, body);
    }
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    EXPECT_FALSE(out.result);
    ASSERT_NE(out.failing_edge, nullptr);
    EXPECT_TRUE(at_corner((1 / mm) * out.failing_edge->halfedge->vertex->point->pvec,
                          (1 / mm) * out.failing_edge->halfedge->other->vertex->point->pvec))
        << "one of the three edges asked for";
    EXPECT_EQ(blend_fix_steps::coded_entries(out.coded),
              (std::vector<std::pair<int, node*>>{{BLE_err_internal, reinterpret_cast<node*>(out.failing_edge)}}));
    EXPECT_EQ(LIS_length(out.blend_faces), 0);
    EXPECT_EQ(blend_fix_steps::face_count(body), 6);
    blend_fix_steps::expect_checks_pass(body);
    const body_measure::measures m = body_measure::measure_body(body);
    ASSERT_EQ(m.fault, "");
    EXPECT_NEAR(m.volume * 1e9, 100.0 * 60 * 40, 1e-6 * 100 * 60 * 40);
}

}  // namespace everyday_second_round

namespace everyday_second_round {

// A variable-radius request written with no tolerance (as a received part can
// carry one, though the request writer refuses it) is refused where the fix
// checks its requests, before anything is made: one coded node on the edge,
// a warning naming the edge and the missing tolerance, the block as it was.
// The same request with a tolerance of 0.01 mm is a row of the table above.
TEST_F(BlendFixEverydaySecond, AVariableRadiusRequestWithNoToleranceIsRefusedBeforeAnythingIsMade)
{
    ASSERT_NO_FATAL_FAILURE(receive_box(100, 60, 40));
    const edge_pick pick = front_top_edge(40);
    EDGE_s* asked = nullptr;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        const HALFEDGE_s* he = e->halfedge;
        if (pick((1 / mm) * he->vertex->point->pvec, (1 / mm) * he->other->vertex->point->pvec)) asked = e;
    }
    ASSERT_NE(asked, nullptr);
    const double reals[8] = {mm * 3, mm * 8, mm * 3, mm * 8, 0, 0, 1, 1};
    const int integers[5] = {BLE_var_rad, 1, 1, 0, 0};
    ASSERT_EQ(blend_fix_steps::attach_request(asked, reals, integers), 1);

    fix_outcome out;
    report_capture reports;
    blend_fix_steps::run_fix(&out, body);
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    EXPECT_TRUE(out.result) << "a refused request answers through the coded nodes";
    EXPECT_EQ(out.failing_edge, asked);
    EXPECT_EQ(blend_fix_steps::coded_entries(out.coded),
              (std::vector<std::pair<int, node*>>{{BLE_err_illegal_blend, reinterpret_cast<node*>(asked)}}));
    bool named = false;
    for (const captured_report& r : reports.all())
        named = named || (r.error_class == ERR_warning && r.format.find("$=node") != std::string::npos &&
                          r.format.find("no tolerance") != std::string::npos);
    EXPECT_TRUE(named) << "a warning names the edge and the missing tolerance";
    for (const captured_report& r : reports.all())
        EXPECT_EQ(r.format.find("fails the edge check"), std::string::npos) << "nothing was made to check";
    ASSERT_NO_FATAL_FAILURE(expect_box_left_unblended(out));
}

}  // namespace everyday_second_round
