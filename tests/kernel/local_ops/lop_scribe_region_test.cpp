// Scribing curves onto wire bodies, regions and faces through `LOP_scribe`:
// the refused requests and their result codes, a one-vertex wire body
// taking an open and a closed curve, and closed curves meeting the cube's
// boundary.
#include "kernel/local_ops/lop.h"

#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/top.h"
#include "tests/kernel/local_ops/lop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Runs the scribe; skips the test on a not-available failure of the
// smoothness test of edge curves.
#define SCRIBE_OR_SKIP(result, call)                                                               \
    do {                                                                                           \
        std::string failed_in_;                                                                      \
        ERR_protect(                                                                               \
            [&] {                                                                                  \
                (result) = (call);                                                                 \
                return 0;                                                                          \
            },                                                                                     \
            [&](const ERR_record& r) {                                                             \
                if (r.code == ERR_code_not_available) failed_in_ = r.routine;                        \
                else ADD_FAILURE() << "unexpected failure " << r.code << " in " << r.routine;      \
                return 0;                                                                          \
            });                                                                                    \
        ASSERT_EQ(failed_in_, "");                                                                   \
    } while (false)

// Shared ground for the scribe requests: the fixture's cube as `body`, and two lists that receive
// the edges and faces a scribe makes. The lists belong to one test and are not emptied between the
// rows of a table, so a row that expects a length of 0 also relies on the rows before it having
// added nothing.
class LopScribeRequests : public LopFixture {
protected:
    LIST_s* edges = nullptr;
    LIST_s* faces = nullptr;

    void SetUp() override
    {
        // A fatal assertion in the base set-up only returns from that function, so the failure has
        // to be asked for here before the kernel is used any further.
        LopFixture::SetUp();
        if (HasFatalFailure()) return;
        edges = LIS_create(LIS_pointer_type, LIS_temporary);
        faces = LIS_create(LIS_pointer_type, LIS_temporary);
    }

    static node* line(vector p, vector d) { return n(GDS_create_line(p, d, DS_permanent)); }

    // A wire body of one acorn vertex at p.
    BODY_s* one_vertex_wire(vector p)
    {
        BODY_s* b = EUL_make_empty_body(partition);
        SHELL_s* acorn = EUL_make_acorn_shell(b->region);
        EXPECT_EQ(MOD_attach_geometry(n(acorn->vertex), n(EUL_create_point(p, DS_permanent)), 1), 1);
        EUL_set_body_type(b, EUL_wire_body);
        return b;
    }

    // Walks every region of the body, not only the first, so a shell made in another region is
    // counted too.
    static int shells_of(const BODY_s* b)
    {
        int k = 0;
        for (const REGION_s* r = b->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next) ++k;
        return k;
    }

    // Reads through the vertex's point without a test, so the vertex must already have one
    // attached.
    static vector point_of(const VERTEX_s* v) { return v->point->pvec; }

    FACE_s* top() const
    {
        for (FACE_s* f : faces_of(body)) {
            const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
            // The cast above is made before the surface's type is known. The type test therefore
            // has to stay first in this condition: its short circuit keeps `pvec` and `normal`
            // from being read off anything but a plane. The normal may point up or down, as only
            // its size in z is tested.
            if (DS_node_type(p) == PLANE_nt && std::fabs(p->pvec.z - side) < 1e-12 && std::fabs(p->normal.z) > 0.5)
                return f;
        }
        return nullptr;
    }
};

TEST_F(LopScribeRequests, BadEndsAreRefusedWithTheirCodes)
{
    // The line runs along +x at y = 5 mm in the plane of the cube's top, z = 10 mm. Going from x =
    // 8 mm to x = 2 mm is therefore against its direction, and an end at y = 6 mm lies 1 mm off
    // it.
    node* c = line({0, 0.005, 0.01}, {1, 0, 0});
    struct {
        const char* name;
        vector start;
        vector end;
        int result;
    } cases[] = {
        {"zero length", {0.002, 0.005, 0.01}, {0.002, 0.005, 0.01}, 8},
        {"ends in the wrong order", {0.008, 0.005, 0.01}, {0.002, 0.005, 0.01}, 8},
        {"an end off the curve", {0.002, 0.005, 0.01}, {0.008, 0.006, 0.01}, 9},
    };
    for (const auto& k : cases) {
        const int result =
            LOP_scribe(n(top()), 1, &c, &k.start, &k.end, edges, faces, LOP_scribe_options{0, 0}, LOP_scribe_copy{0});
        EXPECT_EQ(result, k.result) << k.name;
        EXPECT_EQ(LIS_length(edges), 0) << k.name;
        // The cube is shared by the rows, so its six faces must still be there after each refusal
        // for the next row to mean anything.
        EXPECT_EQ(static_cast<int>(faces_of(body).size()), 6) << k.name;
    }
}

// Each row breaks one rule of the request and must get 1, with the body type and the edge list as
// they were. The rows with a count of 1 still pass the arrays of two, whose first entries belong
// together.
TEST_F(LopScribeRequests, RefusedTargetsAndCountsAnswerOneBeforeAnyChange)
{
    node* curves[2] = {line({0, 0, 0.02}, {1, 0, 0}), line({0, 0, 0.03}, {1, 0, 0})};
    const vector starts[2] = {{0, 0, 0.02}, {0, 0, 0.03}};
    const vector ends[2] = {{0.01, 0, 0.02}, {0.01, 0, 0.03}};
    // Taken before the first request, so that a change made by any row shows in that row and in
    // those after it.
    const int type_before = body->body_type;
    struct {
        const char* name;
        node* entity;
        int n;
    } cases[] = {
        {"two curves on a region", n(body->region->next), 2},
        {"a solid body", n(body), 1},
        {"an edge", n(edge(0)), 1},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(LOP_scribe(k.entity, k.n, curves, starts, ends, edges, faces, LOP_scribe_options{0, 0},
                             LOP_scribe_copy{0}),
                  1)
            << k.name;
        EXPECT_EQ(static_cast<int>(body->body_type), type_before) << k.name;
        EXPECT_EQ(LIS_length(edges), 0) << k.name;
    }
    // The ends handed over are the trimmed curve's own, at parameters 0 and 0.01 of its 10 mm, so
    // they are neither in the wrong order nor off the curve.
    TRIMMED_CURVE_s* trimmed = GDS_create_trimmed_curve(curves[0], starts[0], ends[0], 0.0, 0.01, DS_permanent);
    node* t = n(trimmed);
    EXPECT_EQ(LOP_scribe(n(top()), 1, &t, starts, ends, edges, faces, LOP_scribe_options{0, 0}, LOP_scribe_copy{0}), 1)
        << "a trimmed curve is refused";
    EXPECT_EQ(LIS_length(edges), 0);
}

TEST_F(LopScribeRequests, AOneVertexWireBodyTakesALineFromItsMovedVertex)
{
    // The vertex starts at (1, 1, 1), far from the line, so the edge can have its ends at (0, 0,
    // 0) and (0.01, 0, 0) only if the scribe moved it.
    BODY_s* wire = one_vertex_wire({1, 1, 1});
    node* c = line({0, 0, 0}, {1, 0, 0});
    const vector start{0, 0, 0}, end{0.01, 0, 0};
    int result = -1;
    SCRIBE_OR_SKIP(result, LOP_scribe(n(wire), 1, &c, &start, &end, edges, faces, LOP_scribe_options{0, 0},
                                      LOP_scribe_copy{0}));
    EXPECT_EQ(result, 0);
    // This has to be fatal, since the entry is fetched next. The list counts from 1, so its single
    // entry is number 1.
    ASSERT_EQ(LIS_length(edges), 1);
    const auto* e = reinterpret_cast<const EDGE_s*>(LIS_pointer_at(edges, 1));
    const vector a = point_of(e->halfedge->vertex), b = point_of(e->halfedge->other->vertex);
    // Which half of the edge `e->halfedge` names is left open, so both orders of the two ends are
    // accepted.
    const bool from_start = (a == start && b == end) || (a == end && b == start);
    EXPECT_TRUE(from_start) << "the old vertex moved to the start";
    EXPECT_EQ(static_cast<int>(wire->body_type), EUL_wire_body);
    // The new edge must join the vertex's own shell; a count of 2 would mean it was put in a shell
    // beside the old one.
    EXPECT_EQ(shells_of(wire), 1);
    EXPECT_TRUE(TOP_check_body(wire).empty()) << TOP_describe(TOP_check_body(wire));
}

TEST_F(LopScribeRequests, APieceOfAClosedBCurveAwayFromItsCornerIsScribedWhole)
{
    // A closed cubic of one span, whose only corner is at its ends: not a
    // smooth curve, and the piece from 0.2 to 0.6 has no corner to cut at.
    const std::vector<vector> points = {{0, 0, 0}, {0.01, 0, 0}, {0.01, 0.01, 0}, {0, 0, 0}};
    std::vector<double> xyz;
    for (const vector& p : points) xyz.insert(xyz.end(), {p.x, p.y, p.z});
    const double knots[2] = {0, 1};
    // The multiplicities must add up to the number of control points plus the degree plus one: 4 +
    // 4 = 8 = 4 + 3 + 1.
    const int mults[2] = {4, 4};
    B_CURVE_s* loop = nullptr;
    ASSERT_EQ(CNS_b_curve(&loop, 3, 4, xyz.data(), 2, knots, mults, true, 1, false, false, false, true, false, false, 3,
                          false, 1, DS_permanent),
              CNS_b_curve_made);
    cvec from{}, to{};
    // With the control points above, t = 0.2 gives (4.8, 0.96, 0) mm and t = 0.6 gives (7.2, 4.32,
    // 0) mm. The ends differ, so the piece is open although its curve is closed.
    QCU_cvec_at_parm(&from, nullptr, 0, 0.2, n(loop));
    QCU_cvec_at_parm(&to, nullptr, 0, 0.6, n(loop));
    // The vertex is put at the piece's start, so this wire needs no move, unlike the one taking
    // the line.
    BODY_s* wire = one_vertex_wire(from.pvec);
    node* c = n(loop);
    int result = -1;
    SCRIBE_OR_SKIP(result, LOP_scribe(n(wire), 1, &c, &from.pvec, &to.pvec, edges, faces, LOP_scribe_options{0, 0},
                                      LOP_scribe_copy{0}));
    EXPECT_EQ(result, 0);
    ASSERT_EQ(LIS_length(edges), 1) << "the piece is not passed over";
    const auto* e = reinterpret_cast<const EDGE_s*>(LIS_pointer_at(edges, 1));
    EXPECT_NE(e->curve, c) << "on a new curve of the piece";
    EXPECT_EQ(static_cast<int>(wire->body_type), EUL_wire_body);
    EXPECT_TRUE(TOP_check_body(wire).empty()) << TOP_describe(TOP_check_body(wire));
}

TEST_F(LopScribeRequests, AClosedCurveWithoutGeneralBodiesFillsARingEdgeIntoASheet)
{
    BODY_s* wire = one_vertex_wire({0, 0, 0});
    // The curve starts a quarter turn from its own first point, so that the
    // point the region test samples is not where the vertex moves to.
    node* circle = n(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.002, DS_permanent, {1, 0, 0}));
    // The same point is passed as start and end, which is how a whole closed curve is asked for.
    // It has to lie on the circle: here x = 0 and y = 2 mm, the radius.
    const vector at{0, 0.002, 0};
    int result = -1;
    SCRIBE_OR_SKIP(result, LOP_scribe(n(wire), 1, &circle, &at, &at, edges, faces, LOP_scribe_options{1, 0},
                                      LOP_scribe_copy{0}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(static_cast<int>(wire->body_type), EUL_sheet_body);
    EXPECT_EQ(LIS_length(faces), 1);
    ASSERT_EQ(LIS_length(edges), 1);
    // A ring edge has no vertex, so the wire's only vertex must be gone from the edge once the
    // circle is in place.
    EXPECT_EQ(reinterpret_cast<const EDGE_s*>(LIS_pointer_at(edges, 1))->halfedge->vertex, nullptr) << "a ring edge";
    EXPECT_TRUE(TOP_check_body(wire).empty()) << TOP_describe(TOP_check_body(wire));
}

// Both circles lie in the plane of the cube's top about its middle (5, 5, 10) mm, so they meet the
// region's boundary. The code depends on where the sample point falls, and nothing may be scribed
// in either case.
TEST_F(LopScribeRequests, AClosedCurveMeetingTheBoundaryOfARegionIsRefused)
{
    struct {
        const char* name;
        double radius;
        int result;
    } cases[] = {
        {"its sample point on the top face", 0.002, 5},
        {"its sample point on a top edge", 0.005, 4},
    };
    for (const auto& k : cases) {
        node* circle = n(GDS_create_circle({0.005, 0.005, 0.01}, {0, 0, 1}, k.radius, DS_permanent, {1, 0, 0}));
        // The sample point is the middle moved by the radius along x. A radius of 2 mm gives (7,
        // 5, 10) mm, inside the top face; 5 mm gives (10, 5, 10) mm, on the edge at x = 10 mm.
        const vector at{0.005 + k.radius, 0.005, 0.01};
        int result = -1;
        SCRIBE_OR_SKIP(result, LOP_scribe(n(body->region->next), 1, &circle, &at, &at, edges, faces,
                                          LOP_scribe_options{0, 0}, LOP_scribe_copy{0}));
        EXPECT_EQ(result, k.result) << k.name;
        EXPECT_EQ(LIS_length(edges), 0) << k.name;
    }
}

// Two edges already leave the vertex at the origin, and the line along z would be the third there.
// With the first option set to 1 this must be refused with 12.
TEST_F(LopScribeRequests, AStartAtAVertexOfTwoEdgesWithoutGeneralBodiesIsNonManifold)
{
    BODY_s* wire = one_vertex_wire({0, 0, 0});
    VERTEX_s* middle = wire->region->shell->vertex;
    EDGE_s* e1 = EUL_g_make_wf_edge_to_new_vertex(middle, wire->region);
    EDGE_s* e2 = EUL_g_make_wf_edge_to_new_vertex(middle, wire->region);
    for (EDGE_s* e : {e1, e2}) {
        HALFEDGE_s* h = e->halfedge;
        // The new vertex may be on either half of the edge, so it is found as the end that is not
        // `middle`. The first edge's goes to (-10, 0, 0) mm and the second's to (0, -10, 0) mm,
        // which keeps both edges clear of the line along +z.
        VERTEX_s* far = h->vertex == middle ? h->other->vertex : h->vertex;
        ASSERT_EQ(MOD_attach_geometry(n(far), n(EUL_create_point({e == e1 ? -0.01 : 0.0, e == e1 ? 0.0 : -0.01, 0},
                                                                    DS_permanent)),
                                      1),
                  1);
    }
    node* c = line({0, 0, 0}, {0, 0, 1});
    const vector start{0, 0, 0}, end{0, 0, 0.01};
    int result = -1;
    SCRIBE_OR_SKIP(result, LOP_scribe(n(wire), 1, &c, &start, &end, edges, faces, LOP_scribe_options{1, 0},
                                      LOP_scribe_copy{0}));
    EXPECT_EQ(result, 12);
}

}  // namespace
