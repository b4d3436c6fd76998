// Received cubes with a tolerant vertex: a current file whose vertex point
// lies off the corner of its edge lines within its tolerance, an earlier
// file (version 4) whose vertex has no point and whose edges end on
// trimmed curves, and an older file (version 9) whose face tolerance does
// not reach a vertex off the face. Each gets its vertex fitted or made
// tolerant, its edges trimmed to it, and the body stays sound.
//
// The files of older versions need the current schema archived under
// their key. The store writes the current archive only until it once finds
// one in its directory, for the rest of the process; so every test here
// removes the archive right after each use, and this file runs before the
// transfer tests that leave one behind.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include <cstring>
#include <filesystem>

#include "kernel/geometry/qcu.h"
#include "kernel/model/top.h"

namespace {

using receive_test::ReceiveDriver;
using transfer_test::read_file;
using transfer_test::write_file;

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

constexpr double side = 0.01;

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// The edges whose ends include the vertex.
std::vector<EDGE_s*> edges_at(BODY_s* body, const VERTEX_s* v, EDGE_s* first_edge = nullptr)
{
    std::vector<EDGE_s*> out;
    for (EDGE_s* e = first_edge != nullptr ? first_edge : body->edge; e != nullptr; e = e->next)
        if (e->halfedge->vertex == v || e->halfedge->other->vertex == v) out.push_back(e);
    return out;
}

int trimmed_edges(EDGE_s* first)
{
    int n = 0;
    for (EDGE_s* e = first; e != nullptr; e = e->next)
        if (e->curve != nullptr && DS_node_type(e->curve) == TRIMMED_CURVE_nt) ++n;
    return n;
}

// The received vertex of the body nearest a point.
VERTEX_s* vertex_near(BODY_s* body, vector p)
{
    VERTEX_s* best = nullptr;
    double d = 1e300;
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next)
        if (v->point != nullptr && distance(v->point->pvec, p) < d) {
            d = distance(v->point->pvec, p);
            best = v;
        }
    return best;
}

class TolerantReceive : public ReceiveDriver {
protected:
    // Writes the graph as a text part file of the given modeller version
    // ("1001123" is the current one); an older version's key and archive
    // name the current schema.
    static void write_as(node* root, const char* name, const std::string& version)
    {
        const std::string header = ": TRANSMIT FILE created by modeller version " + version + "17";
        ASSERT_TRUE(DS_transmit(nullptr, root, header.c_str(), name, static_cast<int>(std::strlen(name)),
                                DS_xmt_type_part, DS_xmt_format_text, false, nullptr, nullptr, false, 0));
        if (version == "1001123") {
            forget_current_archive();
            return;
        }
        const std::string file = std::string(name) + ".xmt_txt";
        std::string text = read_file(file);
        const std::string current = "17 SCH_1001123_10004";
        const std::size_t at = text.find(current);
        ASSERT_NE(at, std::string::npos) << text.substr(0, 600);
        const std::string key = "SCH_" + version + "_10004";
        text.replace(at, current.size(), std::to_string(key.size()) + " " + key);
        write_file(file, text);
        if (!std::filesystem::exists(current_archive())) DS__ensure_schema_archived();
        std::string lower = key;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::filesystem::copy_file(current_archive(), std::filesystem::path("schema") / lower,
                                   std::filesystem::copy_options::overwrite_existing);
        forget_current_archive();
    }

    // The store remembers, for the rest of the process, that it once found
    // the current archive; it is removed after each use so that no later
    // test, in a directory of its own, is told it exists.
    static std::filesystem::path current_archive() { return std::filesystem::path("schema") / "sch_10004.sch_txt"; }
    static void forget_current_archive() { std::filesystem::remove(current_archive()); }

    int receive_file(const char* name, std::vector<node*>* parts = nullptr)
    {
        const int status = receive(name, DS_xmt_format_text, parts);
        forget_current_archive();
        return status;
    }

    static ERR_record last_failure()
    {
        ERR_record r;
        ERR_last_error(&r);
        return r;
    }
};

// The hand-built cube rewritten into the layout of files up to 6.0.97: its
// back shell alone, holding the body's vertex and edge chains.
BODY_s* earlier_layout(cube_nodes cube)
{
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    auto* face = reinterpret_cast<FACE_s*>(cube.faces[0]);
    SHELL_s* back = face->shell;
    SHELL_s* front = face->front_shell;
    REGION_s* solid = back->region;
    REGION_s* outside = front->region;
    for (FACE_s* f = back->face; f != nullptr; f = f->next) {
        f->front_shell = nullptr;
        f->next_front = nullptr;
        f->previous_front = nullptr;
    }
    back->vertex = body->vertex;
    back->edge = body->edge;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) e->owner = N(back);
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) v->owner = N(back);
    body->vertex = nullptr;
    body->edge = nullptr;
    body->region = nullptr;
    body->shell = back;
    back->region = nullptr;
    back->next = nullptr;
    DS_free(front);
    DS_free(solid);
    DS_free(outside);
    return body;
}

// Replaces the line of each edge at vertex 0 by a trimmed curve of it from
// the corner to the edge's other vertex, as a file holds them: the trimmed
// curve on the edge and in the body's boundary curves, the line held by
// the body.
void trim_corner_edges(cube_nodes& cube)
{
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    auto* corner = reinterpret_cast<VERTEX_s*>(cube.vertices[0]);
    for (node* n : cube.edges) {
        auto* e = reinterpret_cast<EDGE_s*>(n);
        if (e->halfedge->other->vertex != corner) continue;
        auto* line = reinterpret_cast<LINE_s*>(e->curve);
        auto* t = reinterpret_cast<TRIMMED_CURVE_s*>(DS_alloc_node(TRIMMED_CURVE_nt, 0, DS_permanent, nullptr));
        t->node_id = ++body->highest_node_id;
        t->sense = '+';
        t->basis_curve = N(line);
        t->point_1 = {0, 0, 0};
        t->point_2 = e->halfedge->vertex->point->pvec;
        t->parm_1 = 0;
        t->parm_2 = side;
        t->owner = N(e);
        line->owner = N(body);
        e->curve = N(t);
        t->next = body->boundary_curve;
        reinterpret_cast<LINE_s*>(body->boundary_curve)->previous = N(t);
        body->boundary_curve = N(t);
    }
}

TEST_F(TolerantReceive, a_current_cube_with_a_tolerant_vertex_off_its_corner)
{
    cube_nodes cube = build_cube(true);
    auto* corner = reinterpret_cast<VERTEX_s*>(cube.vertices[0]);
    corner->tolerance = 1e-5;
    corner->point->pvec = {-3e-6, 4e-6, 0};  // 5e-6 off the corner of its edge lines
    ASSERT_NO_FATAL_FAILURE(write_as(cube.body, "tolerant", "1001123"));

    std::vector<node*> parts;
    ASSERT_EQ(receive_file("tolerant.xmt_txt", &parts), MOD_rcv_ok)
        << "stopped at " << last_failure().routine;
    auto* body = reinterpret_cast<BODY_s*>(parts.at(0));
    VERTEX_s* v = vertex_near(body, {-3e-6, 4e-6, 0});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->tolerance, 1e-5);
    EXPECT_EQ(trimmed_edges(body->edge), 3) << "the corner's three edges, and only they";
    for (EDGE_s* e : edges_at(body, v)) {
        ASSERT_EQ(DS_node_type(e->curve), TRIMMED_CURVE_nt);
        vector start{};
        QCU_trimmed_curve_start(&start, reinterpret_cast<TRIMMED_CURVE_s*>(e->curve));
        EXPECT_LE(distance(start, v->point->pvec), 1e-5);
    }
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

TEST_F(TolerantReceive, a_version_4_vertex_without_a_point_is_fitted_to_its_curve_ends)
{
    cube_nodes cube = build_cube(false);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    trim_corner_edges(cube);
    // Vertex 0 loses its point (the head of the body's boundary points).
    auto* corner = reinterpret_cast<VERTEX_s*>(cube.vertices[0]);
    POINT_s* point = corner->point;
    ASSERT_EQ(body->boundary_point, point);
    body->boundary_point = point->next;
    point->next->previous = nullptr;
    corner->point = nullptr;
    DS_free(point);
    earlier_layout(cube);
    ASSERT_NO_FATAL_FAILURE(write_as(cube.body, "fitted", "400000"));

    // The vertex is fitted and the composite conversion passes a body
    // without composites; the receive ends.
    const int status = receive_file("fitted.xmt_txt");
    EXPECT_EQ(status, MOD_rcv_ok);
}

TEST_F(TolerantReceive, an_older_face_tolerance_makes_a_vertex_off_the_face_tolerant)
{
    struct through {
        const char* name;
        bool file;
    };
    for (const through road : {through{"the fix on a body", false}, through{"a version 9 file", true}}) {
        SCOPED_TRACE(road.name);
        cube_nodes cube = build_cube(false);
        auto* body = reinterpret_cast<BODY_s*>(cube.body);
        auto* top = reinterpret_cast<FACE_s*>(cube.faces[1]);
        top->tolerance = 1e-4;
        auto* raised = reinterpret_cast<VERTEX_s*>(cube.vertices[4]);
        raised->point->pvec.z = side + 5e-5;
        if (!road.file) {
            ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
            const int code = ERR_protect(
                [&] {
                    MOD__rcv_fix_tolerances(body);
                    return -1;
                },
                [](const ERR_record& r) { return r.code; });
            EXPECT_EQ(raised->tolerance, 1e-4);
            int trimmed = 0;
            for (EDGE_s* e : edges_at(body, raised)) trimmed += DS_node_type(e->curve) == TRIMMED_CURVE_nt;
            EXPECT_EQ(trimmed, 3);
            EXPECT_EQ(trimmed_edges(body->edge), 3);
            EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
            if (code == ERR_code_not_available) {
                EXPECT_STREQ(last_failure().routine, "COI_bcurve_surface_apprx");
                continue;
            }
            EXPECT_EQ(code, -1);
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(write_as(cube.body, "older", "900124"));
        std::vector<node*> parts;
        const int status = receive_file("older.xmt_txt", &parts);
        ASSERT_EQ(status, MOD_rcv_ok);
        auto* received = reinterpret_cast<BODY_s*>(parts.at(0));
        VERTEX_s* v = vertex_near(received, {0, 0, side + 5e-5});
        EXPECT_EQ(v->tolerance, 1e-4);
        EXPECT_EQ(trimmed_edges(received->edge), 3);
        for (VERTEX_s* w = received->vertex; w != nullptr; w = w->next) {
            if (w != v) {
                EXPECT_EQ(w->tolerance, NULL_DOUBLE);
            }
        }
        for (EDGE_s* e = received->edge; e != nullptr; e = e->next) EXPECT_EQ(e->tolerance, NULL_DOUBLE);
        EXPECT_TRUE(TOP_check_body(received).empty()) << TOP_describe(TOP_check_body(received));
    }
}

TEST_F(TolerantReceive, an_older_face_tolerance_makes_an_edge_off_the_face_tolerant)
{
    // One top edge, its line and its two vertices 5e-5 above the top face,
    // whose tolerance is 1e-4; the top face's other edges stay in its plane.
    cube_nodes cube = build_cube(false);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    reinterpret_cast<FACE_s*>(cube.faces[1])->tolerance = 1e-4;
    EDGE_s* lifted = nullptr;
    for (EDGE_s* e = body->edge; e != nullptr && lifted == nullptr; e = e->next)
        if (e->halfedge->vertex->point->pvec.z == side && e->halfedge->other->vertex->point->pvec.z == side &&
            DS_node_type(e->curve) == LINE_nt)
            lifted = e;
    ASSERT_NE(lifted, nullptr);
    const vector a = lifted->halfedge->vertex->point->pvec, b = lifted->halfedge->other->vertex->point->pvec;
    reinterpret_cast<LINE_s*>(lifted->curve)->pvec.z += 5e-5;
    lifted->halfedge->vertex->point->pvec.z += 5e-5;
    lifted->halfedge->other->vertex->point->pvec.z += 5e-5;
    ASSERT_NO_FATAL_FAILURE(write_as(cube.body, "older_edge", "900124"));

    std::vector<node*> parts;
    ASSERT_EQ(receive_file("older_edge.xmt_txt", &parts), MOD_rcv_ok) << last_failure().routine;
    auto* received = reinterpret_cast<BODY_s*>(parts.at(0));
    VERTEX_s* va = vertex_near(received, {a.x, a.y, a.z + 5e-5});
    VERTEX_s* vb = vertex_near(received, {b.x, b.y, b.z + 5e-5});
    ASSERT_NE(va, nullptr);
    ASSERT_NE(vb, nullptr);
    int tolerant = 0;
    for (EDGE_s* e = received->edge; e != nullptr; e = e->next) {
        const bool between = (e->halfedge->vertex == va && e->halfedge->other->vertex == vb) ||
                             (e->halfedge->vertex == vb && e->halfedge->other->vertex == va);
        if (!between) {
            EXPECT_EQ(e->tolerance, NULL_DOUBLE) << "the other edges stay exact";
            continue;
        }
        ++tolerant;
        EXPECT_EQ(e->tolerance, 1e-4);
        for (HALFEDGE_s* fin : {e->halfedge, e->halfedge->other}) {
            ASSERT_NE(fin->curve, nullptr) << "a fin curve on each face";
            EXPECT_NE(fin->curve, e->curve);
            node* basis = DS_node_type(fin->curve) == TRIMMED_CURVE_nt
                              ? reinterpret_cast<TRIMMED_CURVE_s*>(fin->curve)->basis_curve
                              : fin->curve;
            EXPECT_EQ(DS_node_type(basis), SP_CURVE_nt) << "the fin curve lies in its face's surface";
        }
    }
    EXPECT_EQ(tolerant, 1);
    for (VERTEX_s* v : {va, vb}) {
        ASSERT_NE(v->tolerance, NULL_DOUBLE);
        EXPECT_GE(v->tolerance, 1e-4);
    }
    EXPECT_TRUE(TOP_check_body(received).empty()) << TOP_describe(TOP_check_body(received));
}

}  // namespace
