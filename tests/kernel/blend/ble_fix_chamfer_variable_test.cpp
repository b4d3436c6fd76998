// The blend fix on chamfers and variable-radius requests, each made on a
// block (the fixture cube stretched, written and received as a part is):
// the fix must answer true with no coded node, the body must pass the
// topology check and the full part check, its faces, area and volume must
// match what the blend takes off, and it must travel through a text
// transmit file again and facet closed at a coarse and a fine tolerance.
#include "kernel/blend/ble.h"

#include "kernel/check/tch.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qsu.h"
#include "kernel/interface/gm_session.h"
#include "kernel/maths/vec.h"
#include "kernel/model/ass.h"
#include "kernel/model/top.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/blend/body_measure.h"
#include "tests/kernel/facet/import_mesh_fixture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

constexpr double mm = 0.001;

// The fixture cube (10 mm, from the origin) stretched to (x, y, z) metres:
// every point, plane and line moved with it; plane normals and line
// directions keep their directions.
void stretch_cube(double x, double y, double z)
{
    const auto scaled = [&](vector p) { return vector{p.x * x / 0.01, p.y * y / 0.01, p.z * z / 0.01}; };
    for (int t = 1; t <= DS_highest_tag(); ++t) {
        node* n = DS_node_of_tag(t);
        if (n == nullptr) continue;
        switch (DS_node_type(n)) {
        case POINT_nt: reinterpret_cast<POINT_s*>(n)->pvec = scaled(reinterpret_cast<POINT_s*>(n)->pvec); break;
        case PLANE_nt: reinterpret_cast<PLANE_s*>(n)->pvec = scaled(reinterpret_cast<PLANE_s*>(n)->pvec); break;
        case LINE_nt: reinterpret_cast<LINE_s*>(n)->pvec = scaled(reinterpret_cast<LINE_s*>(n)->pvec); break;
        default: break;
        }
    }
}

using fix_answer = blend_fix_steps::outcome;
using blend_fix_steps::coded_entries;

std::filesystem::path scratch_directory() { return std::filesystem::temp_directory_path() / "ble_fix_chamfer_variable"; }

// One request on an edge: the blend type, the four ranges (metres) as the
// attribute holds them, the tolerance and the flag word.
struct request {
    int type;
    double ranges[4];
    double tolerance;
    int smooth;
};

void write_request(EDGE_s* edge, const request& r)
{
    const double reals[8] = {r.ranges[0], r.ranges[1], r.ranges[2], r.ranges[3], r.tolerance, 0, 1, 1};
    const int integers[5] = {r.type, 1, 1, 0, r.smooth};
    ASSERT_EQ(blend_fix_steps::attach_request(edge, reals, integers), 1);
}

class BlendFixChamferVariable : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (started) GM_session_stop();
    }

    // A session holding the block received from a transmit file.
    void receive_block(double x, double y, double z)
    {
        const std::filesystem::path directory = scratch_directory();
        std::filesystem::create_directories(directory);
        const std::string stem = "block_" + std::to_string(::getpid());
        std::string file;
        if (started) GM_session_stop();
        started = false;
        {
            // The writer leaves its schema file in the current directory.
            const std::filesystem::path old_directory = std::filesystem::current_path();
            std::filesystem::current_path(directory);
            GM_session_start_options options;
            ASSERT_EQ(GM_session_start(&options), 0);
            ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
            const std::string cube = GRAVOLITH_TEST_DATA "/transfer/cube.xmt_txt";
            int n_parts = 0;
            int* tags = nullptr;
            const int code = GM_PART_receive(cube.c_str(), GM_PART_receive_options{}, &n_parts, &tags);
            if (code == 0 && n_parts == 1) {
                stretch_cube(x, y, z);
                file = blend_fix_steps::write_text_part(DS_node_of_tag(tags[0]), directory, stem);
            }
            std::free(tags);
            GM_session_stop();
            std::filesystem::current_path(old_directory);
        }
        ASSERT_FALSE(file.empty());
        ASSERT_NO_FATAL_FAILURE(receive(file));
    }

    void receive(const std::string& file)
    {
        if (started) GM_session_stop();
        ASSERT_NO_FATAL_FAILURE(blend_fix_steps::receive_body(file, &body, &started));
    }

    // The edges whose two vertices both lie at height z.
    std::vector<EDGE_s*> edges_at_height(double z) const
    {
        std::vector<EDGE_s*> out;
        auto at = [z](const HALFEDGE_s* he) { return std::fabs(he->vertex->point->pvec.z - z) < 1e-9; };
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next)
            if (at(e->halfedge) && at(e->halfedge->other)) out.push_back(e);
        return out;
    }

    fix_answer fix()
    {
        fix_answer out;
        blend_fix_steps::run_fix(&out, body);
        return out;
    }

    int face_count() const { return blend_fix_steps::face_count(body); }

    bool started = false;
    BODY_s* body = nullptr;
};

// What a row expects of the blended body: its face count, and its area
// (mm^2) and volume (mm^3) in closed form; for a rolling ball, the radius
// (mm) and the edge it rolls along, from `from` to `to` (mm).
struct expected_body {
    int faces;
    double area, volume;
    double ball;  // 0: every face planar
    vector axis_from, axis_to;
    // A chamfer of unequal widths on the top edge along y = 0 (mm): the
    // width on the top face and on the side face; 0 when not checked.
    double top_width = 0, side_width = 0;
};

// A chamfer's request as its attribute lays it out: range 3 (and 4) with the
// face of the edge's own halfedge, range 1 (and 2) with the face of its
// partner, each the offset of its face's surface; the two offsets meet
// along the chamfer's spine, whose foot on each face is where the chamfer
// meets it. So the width cut on one face is the range given with the other.
request chamfer_by_face(EDGE_s* edge, double top_mm, double side_mm)
{
    const bool own_on_top = std::fabs(reinterpret_cast<PLANE_s*>(BLE__he_face(edge->halfedge)->surface)->normal.z) > 0.5;
    const double own = (own_on_top ? side_mm : top_mm) * mm, partner = (own_on_top ? top_mm : side_mm) * mm;
    return {BLE_chamfer, {partner, partner, own, own}, 0, 0};
}

// The chamfer face of the top edge along y = 0 holds the line the top
// width in from the edge on the top face and the line the side width down
// from it on the side face.
void expect_chamfer_widths(FACE_s* face, const expected_body& want, double z_mm)
{
    ASSERT_EQ(DS_node_type(face->surface), PLANE_nt);
    const auto* plane = reinterpret_cast<const PLANE_s*>(face->surface);
    for (const double x : {0.0, 10.0})
        for (const vector p : {vector{x, want.top_width, z_mm}, vector{x, 0, z_mm - want.side_width}})
            EXPECT_NEAR(dot(plane->normal, mm * p - plane->pvec), 0.0, 1e-9) << p.x << " " << p.y << " " << p.z;
}

// Facets the body at the chord tolerance (mm): the mesh must close (every
// side met once each way, a sphere's Euler characteristic).
import_mesh::mesh facet_closed(BODY_s* body, double tolerance_mm)
{
    import_mesh::mesh m;
    const int code = blend_fix_steps::facet(body, tolerance_mm * mm, &m);
    EXPECT_EQ(code, 0) << "faceting at " << tolerance_mm << " mm";
    if (code != 0) return {};
    EXPECT_EQ(import_mesh::euler_characteristic_of_closed_mesh(m), 2) << "at " << tolerance_mm << " mm";
    return m;
}

// A blend face on a cylinder: every point sampled over the face's
// parameter box lies the ball's radius from the line the ball's centre runs
// along, to within the linear resolution.
void expect_exact_round(FACE_s* face, const expected_body& want)
{
    ASSERT_EQ(DS_node_type(face->surface), CYLINDER_nt) << "an exact round, not a fitted one";
    const auto* c = reinterpret_cast<const CYLINDER_s*>(face->surface);
    EXPECT_NEAR(c->radius, want.ball * mm, 1e-9);
    const vector a = mm * want.axis_from, b = mm * want.axis_to;
    const vector d = (1.0 / std::sqrt(dot(b - a, b - a))) * (b - a);
    for (const vector& p : {c->pvec, c->pvec + c->axis}) {
        const vector off = p - a - dot(p - a, d) * d;
        EXPECT_NEAR(std::sqrt(dot(off, off)), 0.0, 1e-9) << "the axis is the ball centre's path";
    }
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 4; ++j) {
            svec s{};
            ASSERT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, 2 * M_PI * i / 8, 0.002 * j, face->surface, false, false), 0);
            const vector off = s.pvec - a - dot(s.pvec - a, d) * d;
            EXPECT_NEAR(std::sqrt(dot(off, off)), want.ball * mm, 1e-8);
        }
}

// Each row: a block, the edges blended (one, or the four round its top),
// the request on each, and the body expected. Lengths in mm.
struct blend_row {
    const char* name;
    double x, y, z;
    bool four_top_edges;
    request r;
    expected_body want;
};

const double root2 = std::sqrt(2.0);
const double quarter = 1 - M_PI / 4;  // of a square, what a quarter disc leaves

// The edge blended on the 10 mm cube is its top edge along y = 0, from
// (0, 0, 10) to (10, 0, 10).
const blend_row blend_rows[] = {
    // A chamfer of d x d takes a prism of section d^2 / 2 along the edge;
    // the two faces lose a strip d wide, the two ends a triangle each, and
    // the chamfer face is d sqrt 2 wide.
    {"a 5 x 5 chamfer on one edge", 10, 10, 10, false,
     {BLE_chamfer, {5 * mm, 5 * mm, 5 * mm, 5 * mm}, 0, 0},
     {7, 600 - 2 * 50 - 2 * 12.5 + 50 * root2, 1000 - 12.5 * 10, 0, {}, {}}},
    {"a 3 x 3 chamfer on one edge", 10, 10, 10, false,
     {BLE_chamfer, {3 * mm, 3 * mm, 3 * mm, 3 * mm}, 0, 0},
     {7, 600 - 2 * 30 - 2 * 4.5 + 30 * root2, 1000 - 4.5 * 10, 0, {}, {}}},
    // 5 on the top and 3 on the side, each range on its own face.
    {"a 5 x 3 chamfer on one edge", 10, 10, 10, false, {},
     {7, 600 - 50 - 30 - 2 * 7.5 + 10 * std::sqrt(34.0), 1000 - 7.5 * 10, 0, {}, {}, 5, 3}},
    // 5 x 5 round the top of a 100 x 60 x 40 block: the top slab becomes a
    // frustum whose section h below the top is (90 + 2h) x (50 + 2h); the
    // chamfers meet in mitres and the sides keep 35 mm.
    {"a 5 x 5 chamfer on the four top edges of a block", 100, 60, 40, true,
     {BLE_chamfer, {5 * mm, 5 * mm, 5 * mm, 5 * mm}, 0, 0},
     {10, 6000 + 90 * 50 + 2 * (100 + 60) * 35 + 2 * (95 + 55) * 5 * root2,
      100 * 60 * 35 + (6000 * 5 - 160 * 25 + 4.0 / 3 * 125), 0, {}, {}}},
    // A variable request whose law is the constant 5 on both sides (made
    // from its four ranges): the round of radius 5, a quarter cylinder.
    {"a variable request of constant radius 5 on one edge", 10, 10, 10, false,
     {BLE_var_rad, {5 * mm, 5 * mm, 5 * mm, 5 * mm}, 1e-5, 0},
     {7, 600 - 2 * 50 - 2 * 25 * quarter + 25 * M_PI, 1000 - 25 * quarter * 10, 5, {0, 5, 5}, {10, 5, 5}}},
};

// Each solid the fix makes answers true with no coded node, passes the
// body checks, has the faces, area and volume it should, and goes through a
// text transmit file to facet closed at a coarse and a fine tolerance, the
// mesh's volume within twice its area times the tolerance.
TEST_F(BlendFixChamferVariable, EachBlendIsMadeSoundMeasuresRightAndTravelsThroughATransmitFile)
{
    for (const blend_row& r : blend_rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(receive_block(r.x * mm, r.y * mm, r.z * mm));
        std::vector<EDGE_s*> top = edges_at_height(r.z * mm);
        ASSERT_EQ(top.size(), 4u);
        if (!r.four_top_edges) {
            // The top edge along y = 0.
            std::erase_if(top, [](EDGE_s* e) {
                return std::fabs(e->halfedge->vertex->point->pvec.y) > 1e-9 ||
                       std::fabs(e->halfedge->other->vertex->point->pvec.y) > 1e-9;
            });
            ASSERT_EQ(top.size(), 1u);
        }
        for (EDGE_s* e : top)
            ASSERT_NO_FATAL_FAILURE(write_request(
                e, r.want.top_width > 0 ? chamfer_by_face(e, r.want.top_width, r.want.side_width) : r.r));

        const fix_answer out = fix();
        ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
        EXPECT_TRUE(out.result);
        EXPECT_EQ(coded_entries(out.coded), (std::vector<std::pair<int, node*>>{}));
        EXPECT_EQ(out.failing_edge, nullptr);
        ASSERT_EQ(LIS_length(out.blend_faces), static_cast<int>(top.size()));
        EXPECT_EQ(face_count(), r.want.faces);
        blend_fix_steps::expect_checks_pass(body);
        for (int i = 1; i <= LIS_length(out.blend_faces); ++i) {
            auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(out.blend_faces, i));
            if (r.want.ball > 0)
                expect_exact_round(face, r.want);
            else
                EXPECT_EQ(DS_node_type(face->surface), PLANE_nt);
            if (r.want.top_width > 0) expect_chamfer_widths(face, r.want, r.z);
        }
        // Planar faces facet exactly: the mesh's measures are the body's. A
        // round's chords fall inside its arcs, by at most the tolerance; at
        // 1e-4 mm that bounds the measures within a few millionths, and the
        // round itself was found exact above.
        {
            const double tolerance = r.want.ball > 0 ? 1e-4 : 0.1;
            const import_mesh::mesh fine = facet_closed(body, tolerance);
            const double area = import_mesh::area_of(fine), volume = import_mesh::volume_of(fine);
            const double slack = r.want.ball > 0 ? 2 * area * tolerance : 0.0;
            EXPECT_NEAR(area, r.want.area, 1e-6 * r.want.area + slack);
            EXPECT_NEAR(volume, r.want.volume, 1e-6 * r.want.volume + slack);
            if (r.want.ball > 0) {
                EXPECT_LE(volume, r.want.volume) << "chords cut inside a convex round";
            }
        }

        // Through a text transmit file, then faceted.
        const std::string file = blend_fix_steps::write_text_part(reinterpret_cast<node*>(body), scratch_directory(),
                                                                      "blended_" + std::to_string(::getpid()));
        ASSERT_FALSE(file.empty()) << "the blended body is written";
        ASSERT_NO_FATAL_FAILURE(receive(file));
        EXPECT_EQ(face_count(), r.want.faces);
        EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0);
        for (const double tolerance : {0.1, 0.01}) {
            SCOPED_TRACE("faceted at " + std::to_string(tolerance) + " mm");
            const import_mesh::mesh m = facet_closed(body, tolerance);
            EXPECT_NEAR(import_mesh::volume_of(m), r.want.volume, 2 * import_mesh::area_of(m) * tolerance);
        }
    }
}

// A variable request running 3 -> 8 mm on both faces: the first range of
// each side's pair is asked for at the end of the edge's halfedge on that
// halfedge's side and at its start on the other side, so both faces widen
// together as {3, 8, 8, 3}. Its fitted surface is found in one call, which
// asks for no bound surface that such a surface cannot have.
TEST_F(BlendFixChamferVariable, AFittedVariableSurfaceIsFoundWithoutAskingForABoundItCannotHave)
{
    ASSERT_NO_FATAL_FAILURE(receive_block(10 * mm, 10 * mm, 10 * mm));
    std::vector<EDGE_s*> top = edges_at_height(10 * mm);
    ASSERT_EQ(top.size(), 4u);
    EDGE_s* edge = top[0];
    ASSERT_NO_FATAL_FAILURE(write_request(edge, {BLE_var_rad, {3 * mm, 8 * mm, 8 * mm, 3 * mm}, 1e-5, 0}));
    HALFEDGE_s* he = edge->halfedge;
    BLE_get_he_convexity(he, false);
    ASSERT_NE(BLE__he_record(he), nullptr);
    BLE_segment* seg = BLE__he_record(he)->first;
    ASSERT_NE(seg, nullptr);
    ERR_record before{};
    ERR_ask_nth_error(&before, 0);
    node* surface = nullptr;
    bool concave = true;
    EXPECT_EQ(BLE__get_blended_edge(&surface, &concave, he, seg), 1);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(DS_node_type(surface), B_SURFACE_nt);
    EXPECT_FALSE(concave);
    EXPECT_EQ(seg->blend != nullptr ? seg->blend : seg->other->blend, surface);
    for (int n = 0; n > -20; --n) {
        ERR_record r{};
        ERR_ask_nth_error(&r, n);
        if (r.sequence <= before.sequence) break;
        EXPECT_NE(std::string(r.routine), "implicit_edge_bound") << "a bound was asked of the fitted surface";
    }
    // Its corners: the contacts on the two faces lie 3 mm from the edge at
    // one end and 8 mm at the other (the law is flat at its ends, so the
    // surface's short run past them keeps those widths).
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const vector a = edge->halfedge->other->vertex->point->pvec, b = edge->halfedge->vertex->point->pvec;
    const vector d = (1.0 / std::sqrt(dot(b - a, b - a))) * (b - a);
    std::vector<double> widths;
    for (const double u : {space.u.low, space.u.high})
        for (const double v : {space.v.low, space.v.high}) {
            svec at{};
            ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false), 0);
            const vector off = at.pvec - a - dot(at.pvec - a, d) * d;
            widths.push_back(std::sqrt(dot(off, off)) / mm);
        }
    std::sort(widths.begin(), widths.end());
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(widths[static_cast<std::size_t>(k)], k < 2 ? 3.0 : 8.0, 0.01) << k;
}

// ---------------------------------------------------------------------------
// A failure after the body has begun to change: each phase from the sheets
// on is run for real and then answered as failed (or raises the error that
// phase raises), so the body really has been changed when the fix fails.
// ---------------------------------------------------------------------------

int sheets_then_failed(LIST_s** shells, LIST_s** faces, LIST_s* pairs, BODY_s* body)
{
    BLE_make_sheets(shells, faces, pairs, body);
    return 3;
}
int imprint_then_failed(LIST_s* merged, BODY_s* body, LIST_s* records, LIST_s* halfedges)
{
    BLE__imprint(merged, body, records, halfedges);
    return 2;
}
int imprint_then_raising(LIST_s* merged, BODY_s* body, LIST_s* records, LIST_s* halfedges)
{
    BLE__imprint(merged, body, records, halfedges);
    ERR_report("BLE", "BLE_IMPRINT", "BLE__imprint", ERR_severe, 151, "imprinting failed");
    return 2;
}
bool twin_then_failed(LIST_s** twinned, LIST_s* faces, LIST_s* sides, LIST_s** touched, LIST_s** before,
                      LIST_s** after, LIST_s* origins, BODY_s* body, bool vertex_origins)
{
    twin_blends(twinned, faces, sides, touched, before, after, origins, body, vertex_origins);
    return false;
}
bool erase_then_failed(LIST_s* slit, LIST_s* transfers, LIST_s* twinned, bool transfer_loops)
{
    BLE__erase(slit, transfers, twinned, transfer_loops);
    return false;
}
bool relink_then_failed(LIST_s** relinked, BODY_s* body, LIST_s* shells, LIST_s* twinned, bool flag)
{
    BLE__relink(relinked, body, shells, twinned, flag);
    return false;
}
bool relink_then_raising(LIST_s** relinked, BODY_s* body, LIST_s* shells, LIST_s* twinned, bool flag)
{
    BLE__relink(relinked, body, shells, twinned, flag);
    ERR_report("BLE", "BLE_RELINK", "BLE__relink", ERR_severe, BLE_relink_failure_code, "relinking failed");
    return false;
}
bool relink_then_raising_other(LIST_s** relinked, BODY_s* body, LIST_s* shells, LIST_s* twinned, bool flag)
{
    BLE__relink(relinked, body, shells, twinned, flag);
    ERR_report("BLE", "BLE_RELINK", "BLE__relink", ERR_severe, 0, "failed elsewhere");
    return false;
}
template <int verdict>
int check_then_faulty(LIST_s* out, LIST_s* faces, LIST_s* sides, LIST_s* relinked, LIST_s* touched, BODY_s* body,
                      const unsigned char* flags)
{
    BLE__fast_check(out, faces, sides, relinked, touched, body, flags);
    // The first blend face is the faulty one (twice for a clash).
    for (int k = 0; k < (verdict == 4 ? 2 : 1); ++k) LIS_append_pointer(out, LIS_pointer_at(faces, 1));
    return verdict;
}

using blend_fix_steps::fix_hooks_scope;

// Every face, edge and vertex of the session by tag: its node type, the
// type of its geometry, and for a vertex its point; with the blend requests
// on edges.
using node_state = std::tuple<int, int, double, double, double, bool>;
std::map<int, node_state> topology_by_tag()
{
    std::map<int, node_state> out;
    for (int t = 1; t <= DS_highest_tag(); ++t) {
        node* n = DS_node_of_tag(t);
        if (n == nullptr) continue;
        const int type = DS_node_type(n);
        if (type == FACE_nt) {
            node* s = reinterpret_cast<FACE_s*>(n)->surface;
            out[t] = {type, s != nullptr ? DS_node_type(s) : -1, 0, 0, 0, false};
        } else if (type == EDGE_nt) {
            node* c = reinterpret_cast<EDGE_s*>(n)->curve;
            out[t] = {type, c != nullptr ? DS_node_type(c) : -1, 0, 0, 0,
                      ASS_find_attrib(n, BLE_blend_attdef()) != nullptr};
        } else if (type == VERTEX_nt) {
            const POINT_s* p = reinterpret_cast<VERTEX_s*>(n)->point;
            out[t] = p != nullptr ? node_state{type, POINT_nt, p->pvec.x, p->pvec.y, p->pvec.z, false}
                                  : node_state{type, -1, 0, 0, 0, false};
        }
    }
    return out;
}

// Each failure leaves the block exactly as it was (every face, edge and
// vertex by tag, with its geometry's type and its point, the request still
// on the edge), sound by both checks; answers false with empty result
// lists, names the one edge asked for as the failing edge and records the
// failure's code with it; and a fix without the failing stand-in then
// makes the blend.
TEST_F(BlendFixChamferVariable, AFailureAfterTheBodyBeganToChangeLeavesTheBodyAsItWasAndNamesTheEdge)
{
    struct failure_row {
        const char* name;
        BLE_fix_hooks hooks;
        int code;
    };
    const auto with = [](auto set) {
        BLE_fix_hooks h{};
        set(h);
        return h;
    };
    const failure_row rows[] = {
        {"sheets answered as failed", with([](BLE_fix_hooks& h) { h.make_sheets = sheets_then_failed; }),
         BLE_err_internal},
        {"imprint answered as failed", with([](BLE_fix_hooks& h) { h.imprint = imprint_then_failed; }),
         BLE_err_internal},
        {"imprint raising its error", with([](BLE_fix_hooks& h) { h.imprint = imprint_then_raising; }),
         BLE_err_internal},
        {"twinning answered as failed", with([](BLE_fix_hooks& h) { h.twin = twin_then_failed; }), BLE_err_internal},
        {"erasing answered as failed", with([](BLE_fix_hooks& h) { h.erase = erase_then_failed; }),
         BLE_err_internal},
        {"relinking answered as failed", with([](BLE_fix_hooks& h) { h.relink = relink_then_failed; }),
         BLE_err_internal},
        {"relinking raising its error", with([](BLE_fix_hooks& h) { h.relink = relink_then_raising; }),
         BLE_err_internal},
        {"face check: a self-intersecting blend", with([](BLE_fix_hooks& h) { h.fast_check = check_then_faulty<2>; }),
         49},
        {"face check: two faces clash", with([](BLE_fix_hooks& h) { h.fast_check = check_then_faulty<4>; }), 48},
    };
    for (const failure_row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(receive_block(10 * mm, 10 * mm, 10 * mm));
        std::vector<EDGE_s*> top = edges_at_height(10 * mm);
        ASSERT_EQ(top.size(), 4u);
        EDGE_s* edge = top[0];
        const int edge_tag = DS_tag_of_node(reinterpret_cast<node*>(edge));
        ASSERT_NO_FATAL_FAILURE(write_request(edge, {BLE_exact_rb, {2 * mm, 2 * mm, 2 * mm, 2 * mm}, 0, 0}));
        const std::map<int, node_state> before = topology_by_tag();
        ASSERT_EQ(before.size(), 6u + 12u + 8u);
        {
            fix_hooks_scope hooks(r.hooks);
            const fix_answer out = fix();
            ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
            EXPECT_FALSE(out.result);
            EXPECT_EQ(out.failing_edge, edge);
            const auto coded = coded_entries(out.coded);
            ASSERT_FALSE(coded.empty());
            EXPECT_EQ(coded.back(), (std::pair<int, node*>{r.code, reinterpret_cast<node*>(edge)}));
            EXPECT_EQ(LIS_length(out.blend_faces), 0);
            EXPECT_EQ(LIS_length(out.side_face_lists), 0);
            EXPECT_EQ(LIS_length(out.origins), 0);
        }
        EXPECT_EQ(topology_by_tag(), before) << "the body is as it was";
        EXPECT_EQ(face_count(), 6);
        EXPECT_EQ(DS_node_of_tag(edge_tag), reinterpret_cast<node*>(edge));
        blend_fix_steps::expect_checks_pass(body);

        const fix_answer again = fix();
        ASSERT_TRUE(again.returned) << "code " << again.failure.code << " from " << again.failure.routine;
        EXPECT_TRUE(again.result) << "the request left in the body can still be made";
        EXPECT_EQ(coded_entries(again.coded), (std::vector<std::pair<int, node*>>{}));
        EXPECT_EQ(face_count(), 7);
        blend_fix_steps::expect_checks_pass(body);
    }
}

// An error of another module's code is passed on to the caller, and the
// body is put back first.
TEST_F(BlendFixChamferVariable, AnErrorPassedOnLeavesTheBodyAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(receive_block(10 * mm, 10 * mm, 10 * mm));
    std::vector<EDGE_s*> top = edges_at_height(10 * mm);
    ASSERT_EQ(top.size(), 4u);
    ASSERT_NO_FATAL_FAILURE(write_request(top[0], {BLE_exact_rb, {2 * mm, 2 * mm, 2 * mm, 2 * mm}, 0, 0}));
    const std::map<int, node_state> before = topology_by_tag();
    BLE_fix_hooks hooks{};
    hooks.relink = relink_then_raising_other;
    fix_hooks_scope scope(hooks);
    const fix_answer out = fix();
    EXPECT_FALSE(out.returned);
    EXPECT_EQ(out.failure.error_class, ERR_resignal);
    EXPECT_STREQ(out.failure.routine, "BLE__fix");
    EXPECT_EQ(topology_by_tag(), before);
    blend_fix_steps::expect_checks_pass(body);
}

// The volume (mm^3) that a blend face on the 10 mm cube's top edge along
// y = 0 takes off, by sections: in each plane x = c the blend's section runs
// from its contact on one face to its contact on the other, and with the
// edge's corner it bounds the section taken off; its area is summed over
// the edge by Simpson's rule.
double volume_taken_by_sections(node* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const auto at = [&](double u, double v) {
        svec s{};
        QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false);
        return (1 / mm) * s.pvec;
    };
    // Which parameter runs along the edge.
    const bool along_u = std::fabs(at(space.u.high, space.v.low).x - at(space.u.low, space.v.low).x) >
                         std::fabs(at(space.u.low, space.v.high).x - at(space.u.low, space.v.low).x);
    const interval along = along_u ? space.u : space.v, across = along_u ? space.v : space.u;
    const auto point = [&](double a, double c) { return along_u ? at(a, c) : at(c, a); };
    const auto section_area = [&](double x) {
        constexpr int n = 400;
        double area = 0;
        double y0 = 0, z0 = 10, y_prev = 0, z_prev = 10;
        for (int i = 0; i <= n; ++i) {
            const double c = across.low + (across.high - across.low) * i / n;
            double lo = along.low, hi = along.high;
            const bool rising = point(hi, c).x > point(lo, c).x;
            for (int k = 0; k < 80; ++k) {
                const double mid = 0.5 * (lo + hi);
                if ((point(mid, c).x < x) == rising)
                    lo = mid;
                else
                    hi = mid;
            }
            const vector p = point(0.5 * (lo + hi), c);
            area += y_prev * p.z - p.y * z_prev;
            y_prev = p.y;
            z_prev = p.z;
        }
        area += y_prev * z0 - y0 * z_prev;
        return 0.5 * std::fabs(area);
    };
    constexpr int m = 100;  // even
    double sum = 0;
    for (int j = 0; j <= m; ++j) {
        const double weight = j == 0 || j == m ? 1 : (j % 2 == 1 ? 4 : 2);
        sum += weight * section_area(10.0 * j / m);
    }
    return sum * (10.0 / m) / 3;
}

// A variable request running 3 -> 8 mm on both faces along one edge is
// made: true with no coded node, sound by both checks, the volume it takes
// off that of its sections, and it travels through a text transmit file and
// facets closed.
TEST_F(BlendFixChamferVariable, AVariableBlendWideningFromThreeToEightIsMadeSoundAndMeasuresByItsSections)
{
    ASSERT_NO_FATAL_FAILURE(receive_block(10 * mm, 10 * mm, 10 * mm));
    std::vector<EDGE_s*> top = edges_at_height(10 * mm);
    std::erase_if(top, [](EDGE_s* e) {
        return std::fabs(e->halfedge->vertex->point->pvec.y) > 1e-9 ||
               std::fabs(e->halfedge->other->vertex->point->pvec.y) > 1e-9;
    });
    ASSERT_EQ(top.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(write_request(top[0], {BLE_var_rad, {3 * mm, 8 * mm, 8 * mm, 3 * mm}, 1e-5, 0}));
    const fix_answer out = fix();
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    EXPECT_TRUE(out.result);
    EXPECT_EQ(coded_entries(out.coded), (std::vector<std::pair<int, node*>>{}));
    EXPECT_EQ(out.failing_edge, nullptr);
    ASSERT_EQ(LIS_length(out.blend_faces), 1);
    EXPECT_EQ(face_count(), 7);
    blend_fix_steps::expect_checks_pass(body);
    auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(out.blend_faces, 1));
    const double volume = 1000 - volume_taken_by_sections(face->surface);
    // Between the widths' squares times what a quarter disc leaves.
    EXPECT_GT(1000 - volume, 10 * 9 * quarter);
    EXPECT_LT(1000 - volume, 10 * 64 * quarter);
    {
        const double tolerance = 1e-3;
        const import_mesh::mesh fine = facet_closed(body, tolerance);
        EXPECT_NEAR(import_mesh::volume_of(fine), volume, 2 * import_mesh::area_of(fine) * tolerance);
    }

    const std::string file = blend_fix_steps::write_text_part(reinterpret_cast<node*>(body), scratch_directory(),
                                                                  "variable_" + std::to_string(::getpid()));
    ASSERT_FALSE(file.empty()) << "the blended body is written";
    ASSERT_NO_FATAL_FAILURE(receive(file));
    EXPECT_EQ(face_count(), 7);
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0);
    for (const double tolerance : {0.1, 0.01}) {
        SCOPED_TRACE("faceted at " + std::to_string(tolerance) + " mm");
        const import_mesh::mesh m = facet_closed(body, tolerance);
        EXPECT_NEAR(import_mesh::volume_of(m), volume, 2 * import_mesh::area_of(m) * tolerance);
    }
}

}  // namespace
