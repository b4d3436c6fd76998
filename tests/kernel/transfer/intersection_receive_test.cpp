// A part with an intersection edge: the cylinder of shapes_fixture.h with
// its top ring edge on the intersection of the top plane and the cylinder
// (a closed chart behind an 'H' limit, its hvecs carrying points and
// tangents only). The receive fills in both surfaces' parameters of every
// hvec, and a second round through the writer gives the same chart. A file
// older than version 9 gets each edge's intersection chart cut to its edge.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"
#include "shapes_fixture.h"

#include "kernel/maths/gds.h"
#include "kernel/solve/rel.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

using receive_test::ReceiveDriver;

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

constexpr int chart_hvecs = 25;  // the last repeats the first

// The built cylinder with its top edge's circle replaced by the
// intersection of the top plane (first) and the cylinder (second).
node* cylinder_with_intersection_edge()
{
    const cylinder_nodes c = build_cylinder();
    auto* edge = reinterpret_cast<EDGE_s*>(c.top_edge);
    auto* circle = reinterpret_cast<CIRCLE_s*>(edge->curve);
    node* top_plane = reinterpret_cast<FACE_s*>(c.top)->surface;
    node* side = reinterpret_cast<FACE_s*>(c.side)->surface;
    std::vector<hvec> h(chart_hvecs);
    for (int k = 0; k < chart_hvecs; ++k) {
        const double a = 2 * std::numbers::pi * (k % (chart_hvecs - 1)) / (chart_hvecs - 1);
        h[k].pvec = {cylinder_radius * std::cos(a), cylinder_radius * std::sin(a), cylinder_height};
        h[k].u[0] = h[k].u[1] = h[k].v[0] = h[k].v[1] = NULL_DOUBLE;
        h[k].tangent = {-std::sin(a), std::cos(a), 0};
        h[k].t = NULL_DOUBLE;
    }
    INTERSECTION_s* curve = GDS_create_intersection(top_plane, side, 'H', &h[0], '_', nullptr, DS_permanent);
    const double errors[2] = {0, 0};
    curve->chart = GDS_create_chart(chart_hvecs, 1e-6, 0.3, errors, 0.0, NULL_DOUBLE, DS_permanent);
    for (int k = 0; k < chart_hvecs; ++k) GDS_hvecs(curve->chart->hvec)[k] = h[k];
    curve->node_id = circle->node_id;
    curve->owner = N(edge);
    curve->sense = '+';
    curve->previous = circle->previous;
    curve->next = circle->next;
    reinterpret_cast<CIRCLE_s*>(circle->previous)->next = N(curve);
    edge->curve = N(curve);
    DS_free(circle);
    return c.body;
}

INTERSECTION_s* intersection_of(node* part)
{
    for (EDGE_s* e = reinterpret_cast<BODY_s*>(part)->edge; e != nullptr; e = e->next)
        if (e->curve != nullptr && DS_node_type(e->curve) == INTERSECTION_nt)
            return reinterpret_cast<INTERSECTION_s*>(e->curve);
    return nullptr;
}

class IntersectionReceive : public ReceiveDriver {
protected:
    // Writes the part under `key` and receives it back: the received part.
    node* round_trip(node* part, const std::string& key)
    {
        EXPECT_EQ(DS_transmit_parts(1, &part, key.c_str(), DS_xmt_format_text, false, 0, false), 0);
        std::vector<node*> parts;
        EXPECT_EQ(receive(key + ".xmt_txt", DS_xmt_format_text, &parts), 0);
        return parts.size() == 1 ? parts[0] : nullptr;
    }
};

// The cube with its first edge's line replaced by the intersection of the
// planes of the edge's two faces, its chart of `hvecs` points running
// `overrun` past both of the edge's vertices.
node* cube_with_overrunning_intersection_edge(double overrun, int hvecs, vector* ends)
{
    const cube_nodes cube = build_cube(false);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    auto* edge = reinterpret_cast<EDGE_s*>(cube.edges[0]);
    auto* line = reinterpret_cast<LINE_s*>(edge->curve);
    node* first = edge->halfedge->loop->face->surface;
    node* second = edge->halfedge->other->loop->face->surface;
    const vector d = line->direction;
    if (dot(cross(reinterpret_cast<PLANE_s*>(first)->normal, reinterpret_cast<PLANE_s*>(second)->normal), d) < 0)
        std::swap(first, second);
    ends[0] = edge->halfedge->other->vertex->point->pvec;
    ends[1] = edge->halfedge->vertex->point->pvec;
    if (dot(ends[1] - ends[0], d) < 0) std::swap(ends[0], ends[1]);
    const double span = std::sqrt(dot(ends[1] - ends[0], ends[1] - ends[0])) + 2 * overrun;
    std::vector<hvec> h(hvecs);
    for (int k = 0; k < hvecs; ++k) {
        h[k].pvec = ends[0] + (-overrun + span * k / (hvecs - 1)) * d;
        h[k].u[0] = h[k].u[1] = h[k].v[0] = h[k].v[1] = NULL_DOUBLE;
        h[k].tangent = d;
        h[k].t = NULL_DOUBLE;
    }
    INTERSECTION_s* curve = GDS_create_intersection(first, second, 'L', &h.front(), 'L', &h.back(), DS_permanent);
    const double errors[2] = {0, 0};
    curve->chart = GDS_create_chart(hvecs, 1e-9, 0.0, errors, 0.0, NULL_DOUBLE, DS_permanent);
    for (int k = 0; k < hvecs; ++k) GDS_hvecs(curve->chart->hvec)[k] = h[k];
    curve->node_id = line->node_id;
    curve->owner = N(edge);
    curve->sense = line->sense;
    curve->previous = line->previous;
    curve->next = line->next;
    if (line->next != nullptr) reinterpret_cast<LINE_s*>(line->next)->previous = N(curve);
    if (line->previous != nullptr) reinterpret_cast<LINE_s*>(line->previous)->next = N(curve);
    if (body->boundary_curve == N(line)) body->boundary_curve = N(curve);
    edge->curve = N(curve);
    DS_free(line);
    return cube.body;
}

// A file of an older modeller: the part written by the current writer
// under an older version's header and schema key, that key's archive
// being the current schema.
class OlderIntersectionReceive : public ReceiveDriver {
protected:
    static std::filesystem::path current_archive() { return std::filesystem::path("schema") / "sch_10004.sch_txt"; }

    static void write_as(node* root, const char* name, const std::string& version)
    {
        const std::string header = ": TRANSMIT FILE created by modeller version " + version + "17";
        ASSERT_TRUE(DS_transmit(nullptr, root, header.c_str(), name, static_cast<int>(std::strlen(name)),
                                DS_xmt_type_part, DS_xmt_format_text, false, nullptr, nullptr, false, 0));
        std::string file = name;
        file += ".xmt_txt";
        std::string text = transfer_test::read_file(file);
        const std::string current = "17 SCH_1001123_10004";
        const std::size_t at = text.find(current);
        ASSERT_NE(at, std::string::npos) << text.substr(0, 600);
        const std::string key = "SCH_" + version + "_10004";
        text.replace(at, current.size(), std::to_string(key.size()) + " " + key);
        transfer_test::write_file(file, text);
        if (!std::filesystem::exists(current_archive())) DS__ensure_schema_archived();
        std::string lower = key;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::filesystem::copy_file(current_archive(), std::filesystem::path("schema") / lower,
                                   std::filesystem::copy_options::overwrite_existing);
        // The store remembers for the rest of the process that it found the
        // current archive; no later test is to be told it exists.
        std::filesystem::remove(current_archive());
    }
};

TEST_F(OlderIntersectionReceive, ChartRunningPastItsEdgeIsCutToTheEdge)
{
    constexpr int hvecs = 15;
    vector ends[2];
    node* part = cube_with_overrunning_intersection_edge(0.002, hvecs, ends);
    ASSERT_NO_FATAL_FAILURE(write_as(part, "older_intersection", "800123"));
    std::vector<node*> parts;
    const int status = receive("older_intersection.xmt_txt", DS_xmt_format_text, &parts);
    std::filesystem::remove(current_archive());
    ASSERT_EQ(status, 0);
    ASSERT_EQ(parts.size(), 1u);
    INTERSECTION_s* curve = intersection_of(parts[0]);
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(curve->chart, nullptr);
    const int n = curve->chart->chart_count;
    EXPECT_LT(n, hvecs) << "the hvecs beyond the vertices are gone";
    const hvec* h = GDS_hvecs(curve->chart->hvec);
    auto gap = [](vector a, vector b) { return std::sqrt(dot(a - b, a - b)); };
    EXPECT_LE(gap(h[0].pvec, ends[0]), RES_linear()) << "the chart starts at the first vertex";
    EXPECT_LE(gap(h[n - 1].pvec, ends[1]), RES_linear()) << "and ends at the second";
    ASSERT_NE(curve->start, nullptr);
    ASSERT_NE(curve->end, nullptr);
    EXPECT_EQ(curve->start->type, 'L');
    EXPECT_LE(gap(GDS_hvecs(curve->start->hvec)[0].pvec, ends[0]), RES_linear());
    EXPECT_LE(gap(GDS_hvecs(curve->end->hvec)[0].pvec, ends[1]), RES_linear());
}

TEST_F(IntersectionReceive, EveryChartHvecGetsBothSurfacesParametersAndASecondRoundKeepsThem)
{
    node* first = round_trip(cylinder_with_intersection_edge(), "intersection_edge");
    ASSERT_NE(first, nullptr);
    INTERSECTION_s* curve = intersection_of(first);
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(curve->chart, nullptr);
    ASSERT_EQ(curve->chart->chart_count, chart_hvecs);
    const hvec* h = GDS_hvecs(curve->chart->hvec);
    for (int k = 0; k < chart_hvecs; ++k) {
        SCOPED_TRACE("hvec " + std::to_string(k));
        const double a = 2 * std::numbers::pi * (k % (chart_hvecs - 1)) / (chart_hvecs - 1);
        // The top plane's parameters are x and y; the cylinder's the angle
        // and the height.
        EXPECT_NEAR(h[k].u[0], cylinder_radius * std::cos(a), 1e-15);
        EXPECT_NEAR(h[k].v[0], cylinder_radius * std::sin(a), 1e-15);
        EXPECT_NEAR(h[k].u[1], a, 1e-12);
        EXPECT_NEAR(h[k].v[1], cylinder_height, 1e-15);
        EXPECT_FALSE(vector_is_null(h[k].tangent));
    }
    EXPECT_EQ(GDS_hvecs(curve->start->hvec)[0].u[1], h[0].u[1]) << "the 'H' limit holds hvec 0";

    node* second = round_trip(first, "intersection_edge_again");
    ASSERT_NE(second, nullptr);
    INTERSECTION_s* again = intersection_of(second);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->chart->chart_count, chart_hvecs);
    const hvec* g = GDS_hvecs(again->chart->hvec);
    for (int k = 0; k < chart_hvecs; ++k) {
        SCOPED_TRACE("hvec " + std::to_string(k));
        const double* a = &h[k].pvec.x;
        const double* b = &g[k].pvec.x;
        for (int i = 0; i < 10; ++i) EXPECT_NEAR(a[i], b[i], 1e-15) << "double " << i;
    }
}

TEST_F(IntersectionReceive, PointsOffTheReceivedEdgeRelaxOntoIt)
{
    node* part = round_trip(cylinder_with_intersection_edge(), "intersection_edge_relax");
    ASSERT_NE(part, nullptr);
    INTERSECTION_s* curve = intersection_of(part);
    ASSERT_NE(curve, nullptr);
    // 0.1 mm off the edge: outwards, inwards, above and below, all round.
    const double off = 1e-4;
    const double moves[4][2] = {{off, 0}, {-off, 0}, {0, off}, {0, -off}};
    for (int k = 0; k < 16; ++k) {
        const double a = 2 * std::numbers::pi * (k + 0.3) / 16;
        const double* m = moves[k % 4];
        const vector p{(cylinder_radius + m[0]) * std::cos(a), (cylinder_radius + m[0]) * std::sin(a),
                       cylinder_height + m[1]};
        SCOPED_TRACE("target " + std::to_string(k));
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, N(curve), p);
        cvec out{};
        int code = -1;
        ASSERT_TRUE(REL_to_curve(&out, &code, REL_orthogonal, &estimate, 0));
        EXPECT_EQ(code, REL_cu_converged_normally);
        const vector foot{cylinder_radius * std::cos(a), cylinder_radius * std::sin(a), cylinder_height};
        EXPECT_LE(std::sqrt(dot(out.pvec - foot, out.pvec - foot)), RES_linear());
    }
}

}  // namespace
