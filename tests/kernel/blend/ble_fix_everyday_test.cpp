// The blend fix on everyday solids: a block 100 x 60 x 40 mm whose edges
// are rounded by exact rolling balls in the sets a user picks: one edge,
// edges that share a face without meeting, the three at a corner, a loop,
// all twelve, and sets of different ranges in one fix or in two; and the
// same block with a top bulging 5 mm (one biquadratic patch whose range
// ends where the top does), its top edges rounded one at a time and in
// parallel pairs. Each row asks for a sound solid holding exactly the
// blends asked for: the fix answers true with no coded node, the body
// passes the topology and part checks and the check an import runs on a
// received body, its face count, area and volume agree with closed forms
// within a millionth (measured on the faces themselves), and it travels
// through a text transmit file and facets closed at 0.1 and 0.01 mm with
// its facet volume within twice its area times the tolerance.
//
// Closed forms (mm): a blend of range r along a straight edge of length L
// between two faces at right angles takes (1 - pi/4) r^2 off each unit of
// its length; it takes a strip r wide off each of its two faces and puts a
// quarter cylinder (pi/2) r in its place, and each face it ends on loses
// the corner (1 - pi/4) r^2. Where three equal blends meet, the corner
// cube of side r keeps the ball's octant. Three blends of 4, 6 and 8 mm at
// one corner, or of 8, 8 and 4 mm, have no closed form (the smallest ball
// runs on between the two larger blends); there the faces' own measures
// are checked against the facets of the transmitted body instead, and the
// orders of one corner against each other: each order makes the same
// corner turned or mirrored, so each takes off the same area and volume
// beyond its straight blends.
//
// In every row each face's own area is held against its facets' within
// twice its perimeter times the tolerance, and no two corners of a facet lie
// within 1e-4 mm (a host welding its points at that distance would find
// the facet degenerate). The unequal corners are faceted at 0.005 mm too,
// what the import asks for at its 0.01 mm: there the corner face's grid and
// the 6 mm round's once put two points 7e-5 mm apart on the edge between
// them, under a needle 54.6 mm long.
#include "kernel/blend/ble.h"

#include "kernel/check/qtp.h"
#include "kernel/check/tch.h"
#include "kernel/data/lis.h"
#include "kernel/interface/gm_session.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/model/ass.h"
#include "kernel/model/top.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/blend/body_measure.h"
#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/maths/report_capture.h"
// The solid builder of the scaling bodies, whose named builders the ring
// test of this program compiles too: here they take other names, so that
// the two copies do not meet at link time.
#define build_polyhedral_torus everyday_polyhedral_torus
#define build_prism everyday_prism
#define build_plate_with_holes everyday_plate_with_holes
#define build_plate_with_bosses everyday_plate_with_bosses
#define build_plate_with_round_boss everyday_plate_with_round_boss
#define write_part_file everyday_write_part_file
#include "tests/kernel/facet/scaling_bodies_fixture.cpp"
#undef build_polyhedral_torus
#undef build_prism
#undef build_plate_with_holes
#undef build_plate_with_bosses
#undef build_plate_with_round_boss
#undef write_part_file

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double block_w = 100, block_d = 60, block_h = 40;  // mm: x, y, z
constexpr double spandrel = 1 - M_PI / 4;                     // per r^2

// The block with one corner at the origin, built as a transmit file's body
// would be.
node* build_block()
{
    polyhedron_builder b(polyhedron_builder::box_corners(0.001 * block_w, 0.001 * block_d, 0.001 * block_h));
    b.add_box_faces();
    return b.finish();
}

constexpr double top_bulge = 5;  // mm

// One biquadratic patch, a single span each way, over the rectangle from
// (x0, y0) to (x1, y1) mm: its net level at the block's height but the middle
// point 4 x top_bulge higher, so that the patch rises top_bulge over the
// rectangle's middle (u(1 - u) has the Bezier values 0, 1/2, 0).
B_SURFACE_s* bulging_patch(double x0, double y0, double x1, double y1)
{
    double net[3 * 3 * 3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double* p = net + 3 * (3 * i + j);
            p[0] = 0.001 * (x0 + (x1 - x0) * i / 2);
            p[1] = 0.001 * (y0 + (y1 - y0) * j / 2);
            p[2] = 0.001 * (block_h + (i == 1 && j == 1 ? 4 * top_bulge : 0));
        }
    const double knots[2] = {0, 1};
    const int mults[2] = {3, 3};
    return GDS_create_b_surface_of_data(2, 2, 3, 3, net, 2, 2, knots, knots, mults, mults, false, false, false, false,
                                        false, 3, '+', DS_permanent);
}

// The block whose top bulges 5 mm in its middle: one biquadratic patch over
// the top, z = 40 mm + 80 u(1 - u) v(1 - v) mm at x = 100 u mm, y = 60 v mm,
// level with the sides along its border, so that the top's edges stay lines.
// u(1 - u) has the Bezier values 0, 1/2, 0: the net's middle point stands
// 20 mm above the rest.
node* build_bulged_top_block()
{
    polyhedron_builder b(polyhedron_builder::box_corners(0.001 * block_w, 0.001 * block_d, 0.001 * block_h));
    FACE_s* top = b.add_box_faces().top;
    node* body = b.finish();
    B_SURFACE_s* sheet = bulging_patch(0, 0, block_w, block_d);
    auto* plane = reinterpret_cast<PLANE_s*>(top->surface);
    sheet->node_id = plane->node_id;
    sheet->owner = plane->owner;
    sheet->next = plane->next;
    sheet->previous = plane->previous;
    if (plane->next != nullptr) reinterpret_cast<PLANE_s*>(plane->next)->previous = N(sheet);
    if (plane->previous != nullptr) reinterpret_cast<PLANE_s*>(plane->previous)->next = N(sheet);
    auto* solid = reinterpret_cast<BODY_s*>(body);
    if (solid->boundary_surface == N(plane)) solid->boundary_surface = N(sheet);
    DS_free(N(plane));
    top->surface = N(sheet);
    return body;
}

// The block whose top is given a new surface that overhangs it: one
// biquadratic patch over x = -10..110 mm, y = -10..70 mm, its net at
// z = 40 mm but the middle point 20 mm higher, so that it rises 5 mm over
// the block's middle. The sides cut it inside its border, so the top's
// edges become curves of the patch meeting at corners about 1 mm above
// the old ones.
constexpr double overhang = 10;  // mm
node* build_overhanging_top_block()
{
    polyhedron_builder b(polyhedron_builder::box_corners(0.001 * block_w, 0.001 * block_d, 0.001 * block_h));
    FACE_s* top = b.add_box_faces().top;
    node* body = b.finish();
    B_SURFACE_s* sheet = bulging_patch(-overhang, -overhang, block_w + overhang, block_d + overhang);
    replace_data rd{};
    LOP__init_replace_data(&rd);
    LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* surfaces = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(faces, top);
    LIS_append_pointer(surfaces, sheet);
    const LOP_check_level_scope keep(LOP_check_level());
    const int replaced = LOP_replace_fa_surfs(&rd, faces, surfaces, 1e-5, true);
    LIS_free(faces);
    LIS_free(surfaces);
    return replaced == 0 && rd.state == 0 ? body : nullptr;
}

// Which edges a request picks, by their two end points (mm).
using edge_pick = std::function<bool(const vector& a, const vector& b)>;

bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }
bool vertical(const vector& a, const vector& b) { return near(a.x, b.x) && near(a.y, b.y); }
bool along_x(const vector& a, const vector& b) { return near(a.y, b.y) && near(a.z, b.z); }
bool on_top(const vector& a, const vector& b) { return near(a.z, block_h) && near(b.z, block_h); }
bool at_origin(const vector& p) { return near(p.x, 0) && near(p.y, 0) && near(p.z, 0); }
// The top's edges under the overhanging top, whose corners stand about 1 mm
// above the block's height.
bool under_overhang(const vector& a, const vector& b) { return a.z > block_h - 1 && b.z > block_h - 1; }

struct request {
    edge_pick pick;
    double range;  // mm
};

// The three edges at the origin, by their direction.
bool at_corner(const vector& a, const vector& b) { return at_origin(a) || at_origin(b); }


std::vector<request> corner_of(double rx, double ry, double rz)
{
    return {
        {[](const vector& a, const vector& b) { return at_corner(a, b) && along_x(a, b); }, rx},
        {[](const vector& a, const vector& b) { return at_corner(a, b) && near(a.x, b.x) && near(a.z, b.z); }, ry},
        {[](const vector& a, const vector& b) { return at_corner(a, b) && vertical(a, b); }, rz},
    };
}

// Closed forms of a row, in mm.
struct expected {
    int faces;
    double area;
    double volume;
};

struct row {
    const char* name;
    std::vector<std::vector<request>> fixes;  // one fix per entry, in order
    expected result;
    // For the three edges at the origin blended by corner_of(x, y, z): the
    // three ranges. Rows of the same ranges in other orders make the same
    // corner turned or mirrored, so what it takes off beyond the straight
    // blends along the full edges is the same in each.
    std::vector<double> corner = {};
    node* (*build)() = build_block;  // the body the fixes are asked of
};

const double block_area = 2 * (block_w * block_d + block_w * block_h + block_d * block_h);
const double block_volume = block_w * block_d * block_h;

// Separate blends of range r on edges of the lengths given, each ending on
// two unblended faces.
expected separate_blends(double r, std::vector<double> lengths)
{
    expected e{6, block_area, block_volume};
    for (double L : lengths) {
        ++e.faces;
        e.volume -= spandrel * r * r * L;
        e.area -= (2 - M_PI / 2) * r * L + 2 * spandrel * r * r;
    }
    return e;
}

// Equal blends of range r on the three edges at one corner.
expected corner_blends(double r)
{
    expected e{10, block_area, block_volume};
    for (double L : {block_w, block_d, block_h}) {
        e.volume -= spandrel * r * r * (L - r);
        e.area -= (2 - M_PI / 2) * r * (L - r);
    }
    e.volume -= (1 - M_PI / 6) * r * r * r;
    e.area -= 3 * r * r + 3 * spandrel * r * r - M_PI / 2 * r * r;
    return e;
}

// Equal blends of range r on all twelve edges: a rounded block.
expected all_blends(double r)
{
    const double w = block_w - 2 * r, d = block_d - 2 * r, h = block_h - 2 * r;
    expected e{26, 0, 0};
    e.area = 2 * (w * d + w * h + d * h) + M_PI / 2 * r * 4 * (w + d + h) + 4 * M_PI * r * r;
    e.volume = block_volume - spandrel * r * r * 4 * (w + d + h) - 8 * (1 - M_PI / 6) * r * r * r;
    return e;
}

// The four vertical edges rounded by R, then the rim of the top by r < R:
// straight along the sides, a torus round each corner's cylinder. The
// spandrel's centroid lies c from the rim's corner towards the ball.
expected vertical_then_top(double R, double r)
{
    const double section = block_w * block_d - 4 * spandrel * R * R;
    const double perimeter = 2 * (block_w + block_d) - 8 * R + 2 * M_PI * R;
    const double straight = 2 * (block_w - 2 * R) + 2 * (block_d - 2 * R);
    const double c = r * (5.0 / 6 - M_PI / 4) / spandrel;
    expected e{18, 0, 0};
    e.volume = section * block_h - spandrel * r * r * (straight + 2 * M_PI * (R - c));
    e.area = section + (section - r * perimeter + M_PI * r * r) + (block_h - r) * perimeter + M_PI / 2 * r * straight +
             2 * M_PI * (R - r + 2 * r / M_PI) * (M_PI / 2 * r);
    return e;
}

// The vertical edge at the origin rounded by R, and the two bottom edges
// there by r < R in the same fix: the small ball runs on round the foot of
// the large blend, a quarter torus, as if the rim were blended after it.
expected small_round_large(double R, double r)
{
    const double lx = block_w - R, ly = block_d - R;  // the straight rims
    const double c = r * (5.0 / 6 - M_PI / 4) / spandrel;
    expected e{10, block_area, block_volume};
    e.volume -= spandrel * R * R * block_h + spandrel * r * r * (lx + ly) + M_PI / 2 * (R - c) * spandrel * r * r;
    e.area -= (2 - M_PI / 2) * R * block_h + 2 * spandrel * R * R;
    e.area -= 2 * r * (lx + ly) + M_PI / 4 * (R * R - (R - r) * (R - r)) + M_PI / 2 * R * r + 2 * spandrel * r * r;
    e.area += M_PI / 2 * r * (lx + ly) + M_PI / 2 * (R - r + 2 * r / M_PI) * (M_PI / 2 * r);
    return e;
}

const std::vector<row>& rows()
{
    static const std::vector<row> table = {
        {"the block as built, no blend", {}, {6, block_area, block_volume}},
        {"one vertical edge at r 8",
         {{{[](const vector& a, const vector& b) { return vertical(a, b) && near(a.x, 0) && near(a.y, 0); }, 8}}},
         separate_blends(8, {block_h})},
        {"the four vertical edges at r 8", {{{vertical, 8}}}, separate_blends(8, {block_h, block_h, block_h, block_h})},
        {"the four vertical edges at r 2", {{{vertical, 2}}}, separate_blends(2, {block_h, block_h, block_h, block_h})},
        {"the four vertical edges at r 5", {{{vertical, 5}}}, separate_blends(5, {block_h, block_h, block_h, block_h})},
        {"two parallel edges of one face at r 5",
         {{{[](const vector& a, const vector& b) { return vertical(a, b) && near(a.x, 0); }, 5}}},
         separate_blends(5, {block_h, block_h})},
        {"two diagonal vertical edges at r 5",
         {{{[](const vector& a, const vector& b) { return vertical(a, b) && near(a.x / block_w, a.y / block_d); }, 5}}},
         separate_blends(5, {block_h, block_h})},
        {"the four edges along x at r 5", {{{along_x, 5}}}, separate_blends(5, {block_w, block_w, block_w, block_w})},
        {"the three edges at a corner at r 5",
         {{{[](const vector& a, const vector& b) { return at_origin(a) || at_origin(b); }, 5}}},
         corner_blends(5)},
        // The vertex blend between ranges that differ rolls a ball along the
        // meeting of two cylinders: no closed form; the faces' own measures
        // stand in for it against the facets.
        {"the three edges at a corner at 4, 6 and 8", {corner_of(4, 6, 8)}, {11, std::nan(""), std::nan("")}, {4, 6, 8}},
        {"the three edges at a corner at 8, 6 and 4", {corner_of(8, 6, 4)}, {11, std::nan(""), std::nan("")}, {8, 6, 4}},
        {"the three edges at a corner at 6, 8 and 4", {corner_of(6, 8, 4)}, {11, std::nan(""), std::nan("")}, {6, 8, 4}},
        {"the three edges at a corner at 4, 8 and 6", {corner_of(4, 8, 6)}, {11, std::nan(""), std::nan("")}, {4, 8, 6}},
        {"the three edges at a corner at 4, 4 and 8", {corner_of(4, 4, 8)}, small_round_large(8, 4)},
        {"the three edges at a corner at 6, 4 and 8", {corner_of(6, 4, 8)}, {11, std::nan(""), std::nan("")}, {6, 4, 8}},
        {"the three edges at a corner at 8, 4 and 6", {corner_of(8, 4, 6)}, {11, std::nan(""), std::nan("")}, {8, 4, 6}},
        // Two 8 mm blends and a 4 mm one: the 4 mm blend ends where its ball
        // touches both large blends at once, and the ball runs on down
        // between them, one corner face, to where they touch on their
        // shared face.
        {"the three edges at a corner at 8, 8 and 4", {corner_of(8, 8, 4)}, {10, std::nan(""), std::nan("")}, {8, 8, 4}},
        {"the three edges at a corner at 8, 4 and 8", {corner_of(8, 4, 8)}, {10, std::nan(""), std::nan("")}, {8, 4, 8}},
        {"the three edges at a corner at 4, 8 and 8", {corner_of(4, 8, 8)}, {10, std::nan(""), std::nan("")}, {4, 8, 8}},
        {"all twelve edges at r 5", {{{[](const vector&, const vector&) { return true; }, 5}}}, all_blends(5)},
        {"the four vertical edges at r 8, then the top loop at r 4", {{{vertical, 8}}, {{on_top, 4}}},
         vertical_then_top(8, 4)},
        {"the four vertical edges at r 8 and the top loop at r 4 in one fix", {{{vertical, 8}, {on_top, 4}}},
         vertical_then_top(8, 4)},
        // Plain sides against a gently curved top, the top's surface ending
        // where the top does: no closed form.
        {"a top edge along x at r 2 under a top bulging 5 mm",
         {{{[](const vector& a, const vector& b) { return on_top(a, b) && along_x(a, b) && near(a.y, 0); }, 2}}},
         {7, std::nan(""), std::nan("")}, {}, build_bulged_top_block},
        {"the two top edges along x at r 2 under a top bulging 5 mm",
         {{{[](const vector& a, const vector& b) { return on_top(a, b) && along_x(a, b); }, 2}}},
         {8, std::nan(""), std::nan("")}, {}, build_bulged_top_block},
        {"the two top edges along y at r 2 under a top bulging 5 mm",
         {{{[](const vector& a, const vector& b) { return on_top(a, b) && near(a.x, b.x); }, 2}}},
         {8, std::nan(""), std::nan("")}, {}, build_bulged_top_block},
        {"the four top edges at r 2 under a top bulging 5 mm", {{{on_top, 2}}}, {10, std::nan(""), std::nan("")}, {},
         build_bulged_top_block},
        // Under a top whose surface overhangs it: the top's edges are curves
        // of the patch. No closed form.
        {"a top edge at x = 0 at r 2 under an overhanging top",
         {{{[](const vector& a, const vector& b) { return under_overhang(a, b) && near(a.x, 0) && near(b.x, 0); }, 2}}},
         {7, std::nan(""), std::nan("")}, {}, build_overhanging_top_block},
        {"the two top edges along x at r 2 under an overhanging top",
         {{{[](const vector& a, const vector& b) { return under_overhang(a, b) && near(a.y, b.y); }, 2}}},
         {8, std::nan(""), std::nan("")}, {}, build_overhanging_top_block},
        {"the two top edges along y at r 2 under an overhanging top",
         {{{[](const vector& a, const vector& b) { return under_overhang(a, b) && near(a.x, b.x); }, 2}}},
         {8, std::nan(""), std::nan("")}, {}, build_overhanging_top_block},
        // Where two rounds meet on the patch, their boundaries on the two
        // sides reach the vertical edge at heights 8 um apart: the lower
        // boundary runs on to the edge and the upper one is cut by the other
        // round.
        {"the two top edges at the origin at r 2 under an overhanging top",
         {{{[](const vector& a, const vector& b) {
                return under_overhang(a, b) && ((near(a.x, 0) && near(b.x, 0)) || (near(a.y, 0) && near(b.y, 0)));
            },
            2}}},
         {8, std::nan(""), std::nan("")}, {}, build_overhanging_top_block},
        {"the four top edges at r 2 under an overhanging top", {{{under_overhang, 2}}}, {10, std::nan(""), std::nan("")},
         {}, build_overhanging_top_block},
    };
    return table;
}

using fix_outcome = blend_fix_steps::outcome;

class BlendFixEveryday : public blend_fix_steps::received_part_fixture {
protected:
    BlendFixEveryday() : received_part_fixture("ble_fix_everyday_test") {}

    // The block, built, written and received, so that it carries what a
    // received part carries.
    void receive_block(node* (*build)() = build_block) { ASSERT_NO_FATAL_FAILURE(receive_built(build, "block")); }

    // Attaches the requests; the number of edges picked.
    int attach(const std::vector<request>& requests)
    {
        int n = 0;
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
            const HALFEDGE_s* he = e->halfedge;
            if (he == nullptr || he->vertex == nullptr || he->other == nullptr || he->other->vertex == nullptr) continue;
            const vector a = 1000.0 * he->vertex->point->pvec;
            const vector b = 1000.0 * he->other->vertex->point->pvec;
            for (const request& q : requests) {
                if (!q.pick(a, b)) continue;
                const double r = 0.001 * q.range;
                const double reals[8] = {r, r, r, r, 0, 0, 1, 1};
                const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0};
                if (blend_fix_steps::attach_request(e, reals, integers) == 1) ++n;
                break;
            }
        }
        return n;
    }

    fix_outcome fix()
    {
        fix_outcome out;
        blend_fix_steps::run_fix(&out, body);
        return out;
    }

    static std::string coded_text(LIST_s* coded)
    {
        std::string text;
        const int n = coded != nullptr ? LIS_length(coded) : 0;
        for (int i = 1; i <= n; ++i) {
            const auto* e = static_cast<const BLE_error_entry*>(LIS_entry_address(coded, i));
            if (e != nullptr) text += " " + std::to_string(e->code);
        }
        return text;
    }

    int face_count() const { return blend_fix_steps::face_count(body); }

    // The import's check of a received body finds nothing.
    void expect_import_check_passes() const
    {
        QTP_received_fault fault{};
        EXPECT_TRUE(QTP_check_received_body(body, &fault))
            << fault.kind << " " << fault.node_id << " (type " << fault.geometry_type << ", status " << fault.status
            << ", checker fault " << fault.gch_fault << "): " << (fault.text != nullptr ? fault.text : "");
    }

    // Facets the body at the tolerance (mm) and checks the mesh closed, its
    // volume against the closed form, each face's area against the face's
    // own measure, and every facet wider than a weld.
    void expect_facets_closed(double tolerance, const expected& e)
    {
        SCOPED_TRACE("faceted at " + std::to_string(tolerance) + " mm");
        import_mesh::mesh m;
        ASSERT_EQ(blend_fix_steps::facet(body, 0.001 * tolerance, &m), 0) << import_mesh::unavailable_met();
        EXPECT_EQ(import_mesh::euler_characteristic_of_closed_mesh(m), 2);
        EXPECT_NEAR(std::fabs(import_mesh::volume_of(m)), e.volume, 2 * e.area * tolerance);
        for (const auto& [tag, f] : faces_of(m)) {
            body_measure::measures own;
            auto* face = reinterpret_cast<FACE_s*>(DS_node_of_tag(tag));
            ASSERT_NE(face, nullptr);
            body_measure::face_integrator integrator(face);
            ASSERT_TRUE(integrator.add_to(&own)) << own.fault;
            EXPECT_NEAR(f.area, own.area * 1e6, 2 * f.perimeter * tolerance) << "face " << tag;
        }
        EXPECT_EQ(facets_within(m, weld), "");
    }

    // Per face tag, the area of its facets and the length of their sides
    // that meet another face's (mm).
    struct face_facets {
        double area = 0, perimeter = 0;
    };
    static std::map<int, face_facets> faces_of(const import_mesh::mesh& m)
    {
        std::map<std::pair<int, int>, int> side_face;
        for (std::size_t f = 0; f < m.triangles.size(); ++f)
            for (int k = 0; k < 3; ++k) side_face[{m.triangles[f][k], m.triangles[f][(k + 1) % 3]}] = m.faces[f];
        std::map<int, face_facets> out;
        for (std::size_t f = 0; f < m.triangles.size(); ++f) {
            face_facets& ff = out[m.faces[f]];
            ff.area += import_mesh::triangle_area(m, f);
            for (int k = 0; k < 3; ++k) {
                const int a = m.triangles[f][k], b = m.triangles[f][(k + 1) % 3];
                const auto back = side_face.find({b, a});
                if (back != side_face.end() && back->second != m.faces[f]) ff.perimeter += distance(m, a, b);
            }
        }
        return out;
    }

    static double distance(const import_mesh::mesh& m, int a, int b)
    {
        const auto& p = m.points[a];
        const auto& q = m.points[b];
        return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
    }

    // The facets with two corners within `d` mm of each other, one line
    // each (face, the short side, its longest side); "" when none.
    static std::string facets_within(const import_mesh::mesh& m, double d)
    {
        std::string out;
        for (std::size_t f = 0; f < m.triangles.size(); ++f) {
            double shortest = INFINITY, longest = 0;
            for (int k = 0; k < 3; ++k) {
                const double s = distance(m, m.triangles[f][k], m.triangles[f][(k + 1) % 3]);
                shortest = std::min(shortest, s);
                longest = std::max(longest, s);
            }
            if (shortest < d)
                out += "face " + std::to_string(m.faces[f]) + ": side " + std::to_string(shortest) + " mm of a facet " +
                       std::to_string(longest) + " mm long\n";
        }
        return out;
    }

    static constexpr double weld = 1e-4;  // mm

    // The body is the block as built: sound, six faces, its own area and
    // volume. Call under ASSERT_NO_FATAL_FAILURE.
    void expect_block_as_built() const
    {
        blend_fix_steps::expect_checks_pass(body);
        EXPECT_EQ(face_count(), 6);
        const body_measure::measures m = body_measure::measure_body(body);
        ASSERT_EQ(m.fault, "");
        EXPECT_NEAR(m.area * 1e6, block_area, 1e-6 * block_area);
        EXPECT_NEAR(m.volume * 1e9, block_volume, 1e-6 * block_volume);
    }

};

// What a corner takes off beyond the three straight blends run along the
// full edges at the origin (mm^2, mm^3), from the body's own measures.
struct corner_rest {
    double area, volume;
};
corner_rest rest_of_corner(const std::vector<double>& ranges, double area, double volume)
{
    const double lengths[3] = {block_w, block_d, block_h};
    corner_rest rest{area - block_area, volume - block_volume};
    for (int i = 0; i < 3; ++i) {
        rest.area += (2 - M_PI / 2) * ranges[i] * lengths[i];
        rest.volume += spandrel * ranges[i] * ranges[i] * lengths[i];
    }
    return rest;
}

TEST_F(BlendFixEveryday, EachSetOfBlendsGivesASoundSolidOfTheRightSizeThatTravelsAndFacetsClosed)
{
    std::map<std::vector<double>, corner_rest> corners;  // by the ranges sorted
    for (const row& r : rows()) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(receive_block(r.build));
        bool fixed = true;
        for (const std::vector<request>& requests : r.fixes) {
            ASSERT_GT(attach(requests), 0);
            const fix_outcome out = fix();
            ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
            EXPECT_TRUE(out.result);
            EXPECT_EQ(coded_text(out.coded), "");
            EXPECT_EQ(out.failing_edge, nullptr);
            if (!out.result || !coded_text(out.coded).empty()) fixed = false;
            for (EDGE_s* e = body->edge; e != nullptr; e = e->next)
                EXPECT_EQ(ASS_find_attrib(reinterpret_cast<node*>(e), BLE_blend_attdef()), nullptr)
                    << "an edge asked for is still there";
        }
        if (!fixed) continue;
        blend_fix_steps::expect_checks_pass(body);
        expect_import_check_passes();
        EXPECT_EQ(face_count(), r.result.faces);
        expected e = r.result;
        body_measure::measures m;
        ASSERT_NO_FATAL_FAILURE(blend_fix_steps::expect_measures(body, &e.area, &e.volume, &m));
        if (!r.corner.empty()) {
            std::vector<double> key = r.corner;
            std::sort(key.begin(), key.end());
            const corner_rest rest = rest_of_corner(r.corner, m.area * 1e6, m.volume * 1e9);
            const auto [first, fresh] = corners.emplace(key, rest);
            if (!fresh) {
                EXPECT_NEAR(rest.area, first->second.area, 1e-6 * e.area) << "the same corner in another order";
                EXPECT_NEAR(rest.volume, first->second.volume, 1e-6 * e.volume) << "the same corner in another order";
            }
        }

        const std::string file = write(reinterpret_cast<node*>(body), "blended");
        ASSERT_FALSE(file.empty()) << "the blended block is written";
        ASSERT_NO_FATAL_FAILURE(receive(file));
        EXPECT_EQ(face_count(), r.result.faces);
        EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0);
        expect_import_check_passes();
        for (const double tolerance : {0.1, 0.01}) expect_facets_closed(tolerance, e);
        if (std::isnan(r.result.area)) expect_facets_closed(0.005, e);
    }
}

}  // namespace

namespace {

// Blends too wide for the face they share run into each other on it: the
// two vertical edges at x = 0 on the 60 mm face, each at r 31. The fix
// answers true with a coded node and the failing edge, and the body is
// left as it was.
TEST_F(BlendFixEveryday, BlendsThatRunIntoEachOtherOnTheirSharedFaceFailAndLeaveTheBodyAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(receive_block());
    ASSERT_EQ(attach({{[](const vector& a, const vector& b) { return vertical(a, b) && near(a.x, 0); }, 31}}), 2);
    const fix_outcome out = fix();
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    EXPECT_TRUE(out.result);
    EXPECT_EQ(coded_text(out.coded), " " + std::to_string(BLE_err_sbb_illegal_ovlp));
    ASSERT_NE(out.failing_edge, nullptr);
    const vector a = 1000.0 * out.failing_edge->halfedge->vertex->point->pvec;
    const vector b = 1000.0 * out.failing_edge->halfedge->other->vertex->point->pvec;
    EXPECT_TRUE(vertical(a, b) && near(a.x, 0)) << "one of the two edges asked for";
    EXPECT_EQ(LIS_length(out.blend_faces), 0);
    ASSERT_NO_FATAL_FAILURE(expect_block_as_built());
}

}  // namespace

namespace {

// The spine of a round under the overhanging top is the intersection of a
// plane offset from the side and the patch's offset; the terminators at its
// corners are solved on the patch from the spine estimate's parameters, so
// no evaluation on it is asked without parameters.
TEST_F(BlendFixEveryday, ARoundUnderAnOverhangingTopSolvesItsCornersFromTheSpinesParameters)
{
    ASSERT_NO_FATAL_FAILURE(receive_block(build_overhanging_top_block));
    ASSERT_EQ(attach({{[](const vector& a, const vector& b) { return under_overhang(a, b) && near(a.x, 0) && near(b.x, 0); }, 2}}), 1);
    report_capture reports;
    const fix_outcome out = fix();
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    EXPECT_TRUE(out.result);
    EXPECT_EQ(coded_text(out.coded), "");
    EXPECT_EQ(face_count(), 7);
    for (const captured_report& r : reports.all())
        EXPECT_EQ(r.format.find("null parameters"), std::string::npos) << r.routine << " was asked without parameters";
}

}  // namespace

namespace {

// Two rounds meeting over the vertical edge at the origin, under the
// overhanging top: the top slopes differently across the two sides, so the
// rounds' boundaries on the two side faces reach the edge at heights 8 um
// apart. Each round takes material away from its boundary upwards, so the
// lower boundary runs on to the edge, which ends there, and the upper one
// is cut where the other round crosses it, on its own face a few tens of
// nanometres off the edge, where the meeting of the two rounds ends.
TEST_F(BlendFixEveryday, TwoRoundsOverASideEdgeCutTheBoundaryThatReachesItHigher)
{
    ASSERT_NO_FATAL_FAILURE(receive_block(build_overhanging_top_block));
    ASSERT_EQ(attach({{[](const vector& a, const vector& b) {
                           return under_overhang(a, b) && ((near(a.x, 0) && near(b.x, 0)) || (near(a.y, 0) && near(b.y, 0)));
                       },
                       2}}),
              2);
    const fix_outcome out = fix();
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    ASSERT_TRUE(out.result);
    ASSERT_EQ(coded_text(out.coded), "");
    std::vector<const VERTEX_s*> seen;
    std::vector<vector> low;  // vertices near the foot of the rounds at the origin (mm)
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        for (const HALFEDGE_s* he : {e->halfedge, e->halfedge->other}) {
            const VERTEX_s* v = he != nullptr ? he->vertex : nullptr;
            if (v == nullptr || std::find(seen.begin(), seen.end(), v) != seen.end()) continue;
            seen.push_back(v);
            const vector p = 1000.0 * v->point->pvec;
            EXPECT_GT(p.x, -1e-7) << "a vertex outside the block";
            EXPECT_GT(p.y, -1e-7) << "a vertex outside the block";
            if (p.x < 0.01 && p.y < 0.01 && p.z > 38 && p.z < 39.5) low.push_back(p);
        }
    }
    ASSERT_EQ(low.size(), 2u);
    std::sort(low.begin(), low.end(), [](const vector& a, const vector& b) { return a.z < b.z; });
    const vector& edge_top = low[0];
    const vector& cut = low[1];
    EXPECT_LT(std::hypot(edge_top.x, edge_top.y), 1e-7) << "the vertical edge ends at the lower boundary";
    EXPECT_TRUE(std::fabs(cut.x) < 1e-7 || std::fabs(cut.y) < 1e-7) << "the upper boundary ends on its own face";
    const double off_edge = std::hypot(cut.x, cut.y);
    EXPECT_GT(off_edge, 1e-6);
    EXPECT_LT(off_edge, 1e-4);
    EXPECT_GT(cut.z - edge_top.z, 1e-3);
    EXPECT_LT(cut.z - edge_top.z, 2e-2);
}

}  // namespace
