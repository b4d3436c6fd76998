// The mending of converted bodies: an edge whose line lies off its faces'
// planes gets the planes' intersection and its vertices go back to the
// corners, with the handled entities listed in the problem record; what
// the mending leaves alone; assemblies; and the road through the earlier
// modeller's reader.
#include "cube_fixture.h"
#include "earlier_block.h"
#include "earlier_writer.h"
#include "receive_driver_fixture.h"
#include "shapes_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/model/top.h"
#include "kernel/transfer/mnd.h"
#include "kernel/transfer/rec.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using earlier_test::block_layout;
using earlier_test::block_options;
using earlier_test::earlier_file;
using receive_test::ReceiveDriver;
using transfer_test::reports;

template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

constexpr double cube_edge = 0.01;
// The top front edge's shift: 1e-4 off the top and the front plane.
constexpr vector shift = {0, -1e-4, 1e-4};

double distance(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }

class Mending : public ReceiveDriver {
protected:
    void SetUp() override
    {
        ReceiveDriver::SetUp();
        reports().clear();
    }

    // Mends the part with `problems`; false (and the test skipped by the
    // caller) when the mending met a not-available failure.
    void mend(MOD_problems* problems, node* part, int* answer = nullptr)
    {
        const int result = ERR_protect([&] { return MND_zenobra(problems, part); },
                                       [&](const ERR_record&) {
                                           ERR_record original{};
                                           ERR_last_error(&original);
                                           ADD_FAILURE() << "mending failed: " << original.routine;
                                           return -1;
                                       });
        if (answer != nullptr) *answer = result;
    }

    // The cube's edge between two of its vertices.
    static EDGE_s* edge_between(const cube_nodes& cube, int a, int b)
    {
        for (node* e : cube.edges) {
            HALFEDGE_s* fin = as<EDGE_s>(e)->halfedge;
            node* ends[2] = {as_node_of(fin->vertex), as_node_of(fin->other->vertex)};
            if ((ends[0] == cube.vertices[a] && ends[1] == cube.vertices[b]) ||
                (ends[0] == cube.vertices[b] && ends[1] == cube.vertices[a]))
                return as<EDGE_s>(e);
        }
        return nullptr;
    }
    static node* as_node_of(VERTEX_s* v) { return reinterpret_cast<node*>(v); }

    // Moves the cube's top front edge (vertices 4 and 5), its line and both
    // vertices, by `shift`.
    static EDGE_s* move_top_front_edge(const cube_nodes& cube)
    {
        EDGE_s* edge = edge_between(cube, 4, 5);
        as<LINE_s>(edge->curve)->pvec = as<LINE_s>(edge->curve)->pvec + shift;
        for (int v : {4, 5}) as<VERTEX_s>(cube.vertices[v])->point->pvec = as<VERTEX_s>(cube.vertices[v])->point->pvec + shift;
        return edge;
    }

    static bool reported(const std::string& format)
    {
        for (const auto& r : reports())
            if (r.format == format) return true;
        return false;
    }

    static std::string reports_text()
    {
        std::string s;
        for (const auto& r : reports()) s += r.routine + ": " + r.format + "\n";
        return s;
    }

    // The mending's own warnings (the merge of redundant edges before it
    // may warn about a hand-made tolerant edge).
    static int warnings()
    {
        int n = 0;
        for (const auto& r : reports()) n += r.error_class == ERR_warning && r.routine == "process_edge";
        return n;
    }

    // The entities of the problem record's type-8 lists.
    static std::vector<node*> handled(const MOD_problems& problems)
    {
        std::vector<node*> out;
        for (MOD_problem* p = problems.second; p != nullptr; p = p->next) {
            if (p->type != 8) continue;
            auto* list = as<LIST_s>(p->entities);
            for (int i = 1; i <= list->list_length; ++i) out.push_back(LIS_pointer_at(list, i));
        }
        return out;
    }

    static std::string faults_of(node* body)
    {
        std::string s;
        for (const TOP_fault& f : TOP_check_body(as<BODY_s>(body))) s += f.what + "\n";
        return s;
    }

    // The moved edge lies on both planes and its vertices at the corners.
    static void expect_mended(EDGE_s* edge, vector corner_4, vector corner_5, double top, double front)
    {
        ASSERT_NE(edge->curve, nullptr);
        ASSERT_EQ(DS_node_type(edge->curve), LINE_nt);
        const auto* line = as<LINE_s>(edge->curve);
        for (double along : {0.0, 0.5, 1.0}) {
            const vector p = line->pvec + along * line->direction;
            EXPECT_NEAR(p.z, top, 1e-8);
            EXPECT_NEAR(p.y, front, 1e-8);
        }
        HALFEDGE_s* fin = edge->halfedge;
        vector ends[2] = {fin->vertex->point->pvec, fin->other->vertex->point->pvec};
        const bool direct = distance(ends[0], corner_4) <= 1e-8 && distance(ends[1], corner_5) <= 1e-8;
        const bool swapped = distance(ends[0], corner_5) <= 1e-8 && distance(ends[1], corner_4) <= 1e-8;
        EXPECT_TRUE(direct || swapped) << "ends at (" << ends[0].x << ", " << ends[0].y << ", " << ends[0].z
                                       << ") and (" << ends[1].x << ", " << ends[1].y << ", " << ends[1].z << ")";
    }

    unsigned char mend_flags[2] = {1, 0};
};

TEST_F(Mending, AnEdgeOffItsPlanesGetsTheirIntersectionAndItsVerticesTheCorners)
{
    cube_nodes cube = build_cube(false);
    ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
    EDGE_s* edge = move_top_front_edge(cube);
    auto* body = as<BODY_s>(cube.body);
    body->state = 1;
    const int permanent_before = permanent_nodes();
    LIST_s* holder = LIS_create(LIS_pointer_type, LIS_temporary);
    MOD_problems problems{mend_flags, nullptr, nullptr, reinterpret_cast<node*>(holder)};
    int answer = -1;
    mend(&problems, cube.body, &answer);
    EXPECT_EQ(answer, 0);
    expect_mended(edge, {0, 0, cube_edge}, {cube_edge, 0, cube_edge}, cube_edge, 0.0);

    const std::vector<node*> listed = handled(problems);
    std::size_t first_vertex = listed.size();
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (DS_node_type(listed[i]) == VERTEX_nt && first_vertex == listed.size()) first_vertex = i;
    for (std::size_t i = first_vertex; i < listed.size(); ++i)
        EXPECT_EQ(DS_node_type(listed[i]), VERTEX_nt) << "edges come before vertices";
    const auto listed_has = [&](node* n) { return std::find(listed.begin(), listed.end(), n) != listed.end(); };
    EXPECT_TRUE(listed_has(reinterpret_cast<node*>(edge)));
    EXPECT_TRUE(listed_has(cube.vertices[4]));
    EXPECT_TRUE(listed_has(cube.vertices[5]));
    for (node* n : listed) {
        if (DS_node_type(n) != EDGE_nt) continue;
        HALFEDGE_s* fin = as<EDGE_s>(n)->halfedge;
        const bool at_moved = fin->vertex == as<VERTEX_s>(cube.vertices[4]) || fin->vertex == as<VERTEX_s>(cube.vertices[5]) ||
                              fin->other->vertex == as<VERTEX_s>(cube.vertices[4]) ||
                              fin->other->vertex == as<VERTEX_s>(cube.vertices[5]);
        EXPECT_TRUE(at_moved) << "only edges at the moved vertices are listed";
    }
    EXPECT_EQ(problems.first, nullptr) << "every check passed";
    EXPECT_EQ(body->state, 1);
    EXPECT_EQ(faults_of(cube.body), "");
    EXPECT_EQ(permanent_nodes(), permanent_before) << "one line for another, and no piece left over";
    EXPECT_EQ(world->curve, nullptr) << "no curve left in the partition";
    EXPECT_EQ(warnings(), 0);
}

// What the mending leaves as it is: each case's top front edge keeps its
// curve and position, and nothing is reported.
TEST_F(Mending, LeavesAloneWhatItCannotOrNeedNotMend)
{
    struct row {
        const char* name;
        bool move;
        void (*prepare)(cube_nodes& cube, EDGE_s* edge);
    };
    const row rows[] = {
        {"an edge already on its planes", false, [](cube_nodes&, EDGE_s*) {}},
        {"a tolerant edge", true, [](cube_nodes&, EDGE_s* edge) { edge->tolerance = 1e-3; }},
        {"faces whose widened boxes do not overlap", true,
         [](cube_nodes& cube, EDGE_s*) {
             MOD_set_box(cube.faces[1], box{{10, 10.01}, {10, 10.01}, {10, 10.01}}, 'T');
             MOD_set_box(cube.faces[2], box{{-10.01, -10}, {-10.01, -10}, {-10.01, -10}}, 'T');
         }},
        {"a shell with a front face and no faces", true, [](cube_nodes& cube, EDGE_s*) { remove_back_shell(cube); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        reports().clear();
        cube_nodes cube = build_cube(false);
        EDGE_s* edge = r.move ? move_top_front_edge(cube) : edge_between(cube, 4, 5);
        r.prepare(cube, edge);
        node* curve = edge->curve;
        const vector before = as<LINE_s>(curve)->pvec;
        MOD_problems problems{mend_flags, nullptr, nullptr, nullptr};
        mend(&problems, cube.body);
        EXPECT_EQ(edge->curve, curve);
        EXPECT_EQ(as<LINE_s>(edge->curve)->pvec, before);
        EXPECT_EQ(warnings(), 0) << reports_text();
        if (!r.move) {
            EXPECT_EQ(problems.first, nullptr);
            EXPECT_EQ(problems.second, nullptr) << "nothing handled, nothing listed";
        }
    }
}

TEST_F(Mending, AReplacedCircleRunsAsItRanBefore)
{
    for (bool reversed : {false, true}) {
        // One of the two runs against the intersection circle, whichever way
        // that circle is made.
        SCOPED_TRACE(reversed ? "normal down" : "normal up");
        cylinder_nodes cylinder = build_cylinder();
        auto* edge = as<EDGE_s>(cylinder.top_edge);
        auto* circle = as<CIRCLE_s>(edge->curve);
        circle->centre = circle->centre + vector{0, 0, 1e-5};
        if (reversed) circle->normal = -circle->normal;
        const vector runs = (circle->sense == '+' ? 1.0 : -1.0) * circle->normal;
        MOD_problems problems{mend_flags, nullptr, nullptr, nullptr};
        mend(&problems, cylinder.body);
        ASSERT_EQ(DS_node_type(edge->curve), CIRCLE_nt);
        auto* mended = as<CIRCLE_s>(edge->curve);
        EXPECT_NEAR(mended->centre.z, cylinder_height, 1e-8);
        EXPECT_NEAR(mended->radius, cylinder_radius, 1e-8);
        const vector now = (mended->sense == '+' ? 1.0 : -1.0) * mended->normal;
        EXPECT_GT(dot(now, runs), 0.99) << "the edge runs the way it ran";
        EXPECT_EQ(warnings(), 0);
    }
}

// The cube with its front face on a cylinder along x that meets the top
// plane in two lines 1e-4 either side of the top front edge, both within
// reach of the edge's line. With `tolerant_ends` the vertical edges at the
// edge's ends are tolerant, so its ends are found on the side planes. The
// y of the pieces in the order the mending meets them go to `piece_y`.
class MendingTwoPieces : public Mending {
protected:
    cube_nodes build(bool tolerant_ends, std::vector<double>* piece_y)
    {
        cube_nodes cube = build_cube(false);
        if (tolerant_ends) {
            edge_between(cube, 0, 4)->tolerance = 1e-3;
            edge_between(cube, 1, 5)->tolerance = 1e-3;
        }
        const double depth = 0.001, half_gap = 1e-4;
        auto* front = as<FACE_s>(cube.faces[2]);
        CYLINDER_s* cylinder = GDS_create_cylinder({0, 0, cube_edge - depth}, {1, 0, 0},
                                                   std::sqrt(depth * depth + half_gap * half_gap), '+', DS_permanent,
                                                   {0, 0, 1});
        cylinder->owner = cube.faces[2];
        front->surface = reinterpret_cast<node*>(cylinder);
        // The faces' widened boxes, overlapped, as the mending takes them.
        const DS_temp_scope frame;
        box boxes[2];
        for (int i = 0; i < 2; ++i) {
            BOX_topol_item(&boxes[i], cube.faces[i + 1], 0);
            for (interval* range : {&boxes[i].x, &boxes[i].y, &boxes[i].z}) {
                range->low -= 0.1;
                range->high += 0.1;
            }
        }
        box common{};
        EXPECT_TRUE(MAT_box_intersect(common, boxes[0], boxes[1]));
        ISS_segment pieces{};
        ISS_svec_pair* isolated = nullptr;
        ISS_svec_pair* terminators = nullptr;
        ISS_intersect(&pieces, &isolated, &terminators, as<FACE_s>(cube.faces[1])->surface, front->surface, common, 3,
                      nullptr, nullptr);
        for (ISS_segment* p = &pieces; p != nullptr && p->start != nullptr; p = p->next)
            if (DS_node_type(p->start->curve) == LINE_nt) piece_y->push_back(as<LINE_s>(p->start->curve)->pvec.y);
        return cube;
    }
};

TEST_F(MendingTwoPieces, TheLaterBecomesTheCurve)
{
    std::vector<double> piece_y;
    cube_nodes cube = build(true, &piece_y);
    ASSERT_EQ(piece_y.size(), 2u);
    EDGE_s* edge = edge_between(cube, 4, 5);
    MOD_problems problems{mend_flags, nullptr, nullptr, nullptr};
    mend(&problems, cube.body);
    ASSERT_EQ(DS_node_type(edge->curve), LINE_nt);
    const auto* line = as<LINE_s>(edge->curve);
    EXPECT_NEAR(line->pvec.y, piece_y[1], 1e-9);
    EXPECT_NEAR(line->pvec.z, cube_edge, 1e-9);
    for (VERTEX_s* end : {edge->halfedge->vertex, edge->halfedge->other->vertex})
        EXPECT_NEAR(end->point->pvec.y, piece_y[1], 1e-9) << "the ends follow the later piece";
}

// Without tolerant ends no corner lies on every curve that meets there: the
// edge's fall-back piece is tried in place of its curve. Whichever piece
// the edge ends with, it has one, and no piece is left outside the part.
TEST_F(MendingTwoPieces, AFailingEndTriesTheFallBackAndLeavesNoPieceBehind)
{
    std::vector<double> piece_y;
    cube_nodes cube = build(false, &piece_y);
    ASSERT_EQ(piece_y.size(), 2u);
    ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
    EDGE_s* edge = edge_between(cube, 4, 5);
    // The walk round a failing corner meets the edge's own fin first: each
    // fin of the edge moves to the head of its vertex's chain.
    for (HALFEDGE_s* fin : {edge->halfedge, edge->halfedge->other}) {
        VERTEX_s* vertex = fin->vertex;
        HALFEDGE_s** link = &vertex->halfedge;
        while (*link != nullptr && *link != fin) link = &(*link)->next_at_vx;
        ASSERT_EQ(*link, fin);
        *link = fin->next_at_vx;
        fin->next_at_vx = vertex->halfedge;
        vertex->halfedge = fin;
    }
    const int permanent_before = permanent_nodes();
    MOD_problems problems{mend_flags, nullptr, nullptr, nullptr};
    mend(&problems, cube.body);
    ASSERT_NE(edge->curve, nullptr);
    ASSERT_EQ(DS_node_type(edge->curve), LINE_nt);
    const double y = as<LINE_s>(edge->curve)->pvec.y;
    EXPECT_TRUE(std::fabs(y - piece_y[0]) < 1e-9 || std::fabs(y - piece_y[1]) < 1e-9) << y;
    EXPECT_EQ(permanent_nodes(), permanent_before);
    EXPECT_EQ(world->curve, nullptr);
    EXPECT_EQ(faults_of(cube.body), "");
    // The front face's edges no longer fit its cylinder: the checks say so.
    std::string found;
    for (MOD_problem* p = problems.first; p != nullptr; p = p->next) found += std::to_string(p->type) + " ";
    EXPECT_NE(problems.first, nullptr);
    for (MOD_problem* p = problems.first; p != nullptr; p = p->next)
        EXPECT_TRUE(p->type == 4 || p->type == 6) << found;
}

// A ring edge closed at one vertex: its circle is replaced, and its own
// vertex, off the new circle, stays where it was.
TEST_F(Mending, AClosedEdgeNeverMovesItsOwnVertex)
{
    cylinder_nodes cylinder = build_cylinder();
    auto* edge = as<EDGE_s>(cylinder.top_edge);
    auto* circle = as<CIRCLE_s>(edge->curve);
    circle->centre = circle->centre + vector{0, 0, 1e-5};
    auto* vertex = reinterpret_cast<VERTEX_s*>(DS_alloc_node(VERTEX_nt, 0, DS_permanent, nullptr));
    auto* point = reinterpret_cast<POINT_s*>(DS_alloc_node(POINT_nt, 0, DS_permanent, nullptr));
    const vector off = circle->centre + circle->radius * circle->x_axis;
    point->pvec = off;
    point->owner = reinterpret_cast<node*>(vertex);
    vertex->point = point;
    vertex->tolerance = NULL_DOUBLE;
    vertex->owner = cylinder.body;
    HALFEDGE_s* fin = edge->halfedge;
    vertex->halfedge = fin;
    fin->vertex = vertex;
    fin->other->vertex = vertex;
    fin->next_at_vx = fin->other;
    fin->other->next_at_vx = fin;
    MOD_problems problems{mend_flags, nullptr, nullptr, nullptr};
    mend(&problems, cylinder.body);
    ASSERT_EQ(DS_node_type(edge->curve), CIRCLE_nt);
    EXPECT_NEAR(as<CIRCLE_s>(edge->curve)->centre.z, cylinder_height, 1e-8);
    EXPECT_EQ(vertex->point->pvec, off);
    for (node* n : handled(problems)) EXPECT_NE(n, reinterpret_cast<node*>(vertex)) << "the vertex was not moved";
}

// Edges on B-curves are not matched: the solid's curves stay as they were.
TEST_F(Mending, EdgesOfOtherCurveKindsKeepTheirCurves)
{
    node* solid = build_bspline_solid();
    std::vector<std::pair<EDGE_s*, node*>> before;
    for (EDGE_s* e = as<BODY_s>(solid)->edge; e != nullptr; e = e->next) before.push_back({e, e->curve});
    ASSERT_FALSE(before.empty());
    MOD_problems problems{mend_flags, nullptr, nullptr, nullptr};
    mend(&problems, solid);
    for (const auto& [e, curve] : before) EXPECT_EQ(e->curve, curve);
    EXPECT_EQ(warnings(), 0) << reports_text();
    EXPECT_EQ(problems.second, nullptr);
}

// A failure of a module that the mending does not absorb (an interrupt,
// reported by "ERR") is passed on to the caller.
TEST_F(Mending, AnInterruptIsPassedOn)
{
    cube_nodes cube = build_cube(false);
    EDGE_s* edge = move_top_front_edge(cube);
    node* curve = edge->curve;
    MOD_problems problems{mend_flags, nullptr, nullptr, nullptr};
    ASSERT_TRUE(ERR_request_interrupt());
    int code = 0;
    const int answer = ERR_protect([&] { return MND_zenobra(&problems, cube.body); },
                                   [&](const ERR_record& record) {
                                       EXPECT_EQ(record.error_class, ERR_resignal);
                                       ERR_record original{};
                                       ERR_last_error(&original);
                                       code = original.code;
                                       return -1;
                                   });
    ERR_clear_pending();
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(code, ERR_code_interrupt);
    EXPECT_EQ(edge->curve, curve) << "nothing was mended";
}

// An assembly instancing a new sub-assembly of two cubes, one with the
// moved edge, mended with a problem record that has no frame.
TEST_F(Mending, AnAssemblyMendsItsNewBodiesAndMarksItsNewSubAssemblies)
{
    cube_nodes moved = build_cube(false);
    cube_nodes plain = build_cube(false, {0.02, 0, 0});
    EDGE_s* edge = move_top_front_edge(moved);
    as<BODY_s>(moved.body)->state = 1;
    as<BODY_s>(plain.body)->state = 1;
    assembly_builder builder;
    ASSEMBLY_s* sub = builder.assembly();
    ASSEMBLY_s* top = builder.assembly();
    top->state = 2;
    builder.instance(sub, moved.body);
    builder.instance(sub, plain.body);
    builder.instance(top, reinterpret_cast<node*>(sub));
    for (node* part : {moved.body, plain.body, reinterpret_cast<node*>(sub), reinterpret_cast<node*>(top)})
        ASSERT_EQ(MOD_attach_to_partition(part, partition), 1);
    const int permanent_before = permanent_nodes();
    MOD_problems problems{mend_flags, nullptr, nullptr, nullptr};
    int answer = -1;
    mend(&problems, reinterpret_cast<node*>(top), &answer);
    EXPECT_EQ(answer, 0);
    expect_mended(edge, {0, 0, cube_edge}, {cube_edge, 0, cube_edge}, cube_edge, 0.0);
    EXPECT_EQ(sub->state, 4);
    EXPECT_EQ(top->state, 2);
    EXPECT_EQ(as<BODY_s>(moved.body)->state, 1);
    EXPECT_EQ(problems.frame, nullptr) << "the record's own frame is left as it was";
    // The list outlives the mending's frames (read under the sanitizer).
    const std::vector<node*> listed = handled(problems);
    EXPECT_NE(std::find(listed.begin(), listed.end(), reinterpret_cast<node*>(edge)), listed.end());
    for (node* n : listed) EXPECT_EQ(MOD_part_of_entity(n), moved.body) << "the plain cube needs nothing";
    EXPECT_EQ(permanent_nodes(), permanent_before);
    EXPECT_EQ(world->curve, nullptr);
    EXPECT_EQ(faults_of(moved.body), "");
}

// ---------------------------------------------------------------------------
// Through the earlier modeller's reader

class MendingRead : public Mending {
protected:
    int read(const earlier_file& f, node** part, MOD_problems* options)
    {
        f.save("mend.dat");
        *part = nullptr;
        return ERR_protect([&] { return REC_part(part, options, "mend.dat", 8, f.binary()); },
                           [&](const ERR_record& r) { return -1000 - r.code; });
    }
};

TEST_F(MendingRead, AMovedEdgeOfAnEarlierBlockIsMendedWhenTheOptionsAskForIt)
{
    // Edge 5 of the block runs from corner 4 (0, 0, 1) to corner 5 (1, 0, 1)
    // between the top (z = 1) and the front (y = 0).
    using L = block_layout;
    constexpr int edge_index = 4;
    earlier_file f(false);
    block_options o;
    o.given[L::track + edge_index]["EQ"] = earlier_file::reals({0, shift.y, 1 + shift.z, 1, 0, 0}, true);
    o.given[L::gp + 4]["CO"] = earlier_file::reals({0, shift.y, 1 + shift.z}, true);
    o.given[L::gp + 5]["CO"] = earlier_file::reals({1, shift.y, 1 + shift.z}, true);
    earlier_test::write_block(f, o);
    LIST_s* holder = LIS_create(LIS_pointer_type, LIS_temporary);
    MOD_problems problems{mend_flags, nullptr, nullptr, reinterpret_cast<node*>(holder)};
    node* part = nullptr;
    const int result = read(f, &part, &problems);
    ASSERT_FALSE(result == -1000 - ERR_code_not_available) << "the mending failed: it raised code " << -1000 - result;
    ASSERT_EQ(result, REC_result_received);
    auto* body = as<BODY_s>(part);
    EDGE_s* edge = nullptr;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        const vector a = e->halfedge->vertex->point->pvec, b = e->halfedge->other->vertex->point->pvec;
        if (std::fabs(a.z - 1) < 1e-3 && std::fabs(b.z - 1) < 1e-3 && std::fabs(a.y) < 1e-3 && std::fabs(b.y) < 1e-3)
            edge = e;
    }
    ASSERT_NE(edge, nullptr);
    expect_mended(edge, {0, 0, 1}, {1, 0, 1}, 1.0, 0.0);
    const std::vector<node*> listed = handled(problems);
    EXPECT_NE(std::find(listed.begin(), listed.end(), reinterpret_cast<node*>(edge)), listed.end());
    EXPECT_EQ(problems.first, nullptr);
    EXPECT_EQ(faults_of(part), "");
}

}  // namespace
