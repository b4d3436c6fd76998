// The order of faces round a non-manifold edge, on general bodies the Euler
// operators build: a fan of faces round the edge from (0, 0, 0) to
// (0, 0, 1), each a plane triangle through a third vertex at its angle
// about the edge (or a quarter cylinder tangent to the first), the edge's
// ring set to a chosen order.
#include "kernel/check/qtp.h"

#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/check/euler_bodies.h"
#include "tests/kernel/check/face_pair_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;

class FacesOrderCheck : public EulerBodies, protected trapped_check {
protected:
    void SetUp() override
    {
        EulerBodies::SetUp();
        RES_init(2);
        RES_set_length_scale(RES_default_linear, false, -1);
        ASSERT_EQ(RES_init(1), 1);
        BGE_init_binomial_table();
        BCU_binomial_table(BCU_binomials_build, 0);
        BCU_init_eval();
        BSU_init_eval_cache();
    }

    static node* as_node(void* p) { return static_cast<node*>(p); }

    // One face of the fan: a plane triangle at `angle` about the edge,
    // whose third vertex lies `reach` from it, or the quarter cylinder of
    // radius 1 that leaves the edge along x tangent to the plane y = 0.
    struct blade {
        double angle;
        double reach = 1.0;
        bool cylinder = false;
    };

    struct fan_body {
        BODY_s* body = nullptr;
        EDGE_s* edge = nullptr;
        std::vector<FACE_s*> faces;  // in the order of the blades
    };

    // The fan of the blades; the edge's ring lists them in `ring` order
    // (indices into the blades).
    fan_body fan(const std::vector<blade>& blades, const std::vector<int>& ring)
    {
        fan_body out;
        out.body = wire();
        EUL_set_body_type(out.body, EUL_general_body);
        REGION_s* region = out.body->region;
        std::vector<EDGE_s*> first;
        for (EDGE_s* e = region->shell->edge; e != nullptr; e = e->next) first.push_back(e);
        out.edge = first.front();
        EDGE_s* edge = out.edge;
        VERTEX_s* p = edge->halfedge->other->vertex;
        VERTEX_s* q = edge->halfedge->vertex;
        std::map<VERTEX_s*, vector> at = {{p, {0, 0, 0}}, {q, {0, 0, 1}}};
        std::map<EDGE_s*, node*> curves;

        for (std::size_t k = 0; k < blades.size(); ++k) {
            const blade& b = blades[k];
            std::vector<EDGE_s*> edges = {edge};
            if (!b.cylinder) {
                const vector r = {b.reach * std::cos(b.angle), b.reach * std::sin(b.angle), 0.5};
                if (k == 0) {
                    for (EDGE_s* e : first)
                        if (e != edge) edges.push_back(e);
                    for (EDGE_s* e : first) {
                        VERTEX_s* v = e->halfedge->vertex;
                        if (v != p && v != q) at[v] = r;
                        v = e->halfedge->other->vertex;
                        if (v != p && v != q) at[v] = r;
                    }
                } else {
                    EDGE_s* to_r = EUL_g_make_wire_edge_vertex(p, region);
                    VERTEX_s* v = to_r->halfedge->vertex;
                    at[v] = r;
                    edges.push_back(to_r);
                    edges.push_back(EUL_g_make_wire_edge(v, q, region));
                }
            } else {
                // From p round the circle z = 0 to c0, up to c1, round the
                // circle z = 1 back to q.
                EDGE_s* arc0 = EUL_g_make_wire_edge_vertex(p, region);
                VERTEX_s* c0 = arc0->halfedge->vertex;
                EDGE_s* rise = EUL_g_make_wire_edge_vertex(c0, region);
                VERTEX_s* c1 = rise->halfedge->vertex;
                EDGE_s* arc1 = EUL_g_make_wire_edge(c1, q, region);
                at[c0] = {1, 1, 0};
                at[c1] = {1, 1, 1};
                curves[arc0] = as_node(GDS_create_circle({0, 1, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
                curves[arc1] = as_node(GDS_create_circle({0, 1, 1}, {0, 0, -1}, 1.0, DS_temporary, {1, 0, 0}));
                edges.insert(edges.end(), {arc0, rise, arc1});
            }
            FACE_s* f = face_through(edges);
            EXPECT_NE(f, nullptr);
            out.faces.push_back(f);
        }
        expect_sound(out.body, "fan");

        // Geometry: points, lines (or the arcs) along the edges, a plane
        // through each triangle facing the way its loop turns, the cylinder.
        for (const auto& [v, position] : at) {
            auto* point = reinterpret_cast<POINT_s*>(DS_alloc_node(POINT_nt, 0, DS_temporary, nullptr));
            point->pvec = position;
            v->point = point;
        }
        std::vector<EDGE_s*> all_edges;
        for (FACE_s* f : out.faces) {
            HALFEDGE_s* h = f->loop->halfedge;
            do {
                if (std::find(all_edges.begin(), all_edges.end(), h->edge) == all_edges.end())
                    all_edges.push_back(h->edge);
                h = h->forward;
            } while (h != f->loop->halfedge);
        }
        for (EDGE_s* e : all_edges) {
            if (curves.count(e) != 0) {
                e->curve = curves[e];
                continue;
            }
            const vector a = at[e->halfedge->other->vertex], b = at[e->halfedge->vertex];
            const vector d = b - a;
            e->curve = as_node(GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_temporary));
        }
        for (std::size_t k = 0; k < blades.size(); ++k) {
            FACE_s* f = out.faces[k];
            if (blades[k].cylinder) {
                f->surface =
                    as_node(GDS_create_cylinder({0, 1, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
                // The loop runs up the edge, so the face looks in, towards
                // the axis.
                f->sense = fin_in(edge, f)->sense == '+' ? '-' : '+';
                continue;
            }
            std::vector<vector> loop;
            HALFEDGE_s* h = f->loop->halfedge;
            do {
                loop.push_back(at[h->vertex]);
                h = h->forward;
            } while (h != f->loop->halfedge);
            vector n = cross(loop[1] - loop[0], loop[2] - loop[1]);
            if (f->sense == '-') n = -n;
            f->surface = as_node(GDS_create_plane(loop[0], (1.0 / std::sqrt(dot(n, n))) * n, DS_temporary, null_vector));
        }

        // The ring in the order asked, the wire fins after the faces' fins;
        // the edge's entry is the last face fin, a '+' fin whose partner is
        // a '-' wire fin, so that the edge keeps its ends.
        std::vector<HALFEDGE_s*> fins;
        for (int k : ring) fins.push_back(fin_in(edge, out.faces[k]));
        HALFEDGE_s* h = edge->halfedge;
        do {
            if (h->loop == nullptr) fins.push_back(h);
            h = h->other;
        } while (h != edge->halfedge);
        for (std::size_t i = 0; i < fins.size(); ++i) fins[i]->other = fins[(i + 1) % fins.size()];
        edge->halfedge = fins[ring.size() - 1];
        EXPECT_EQ(edge->halfedge->sense, '+');
        EXPECT_EQ(edge->halfedge->other->sense, '-');
        return out;
    }

    static HALFEDGE_s* fin_in(EDGE_s* e, const FACE_s* f)
    {
        HALFEDGE_s* h = e->halfedge;
        do {
            if (h->loop != nullptr && h->loop->face == f) return h;
            h = h->other;
        } while (h != e->halfedge);
        return nullptr;
    }

    // The check's answer under the trap (see `trapped_check::run`).
    int check(EDGE_s* edge)
    {
        return run([&] { return QTP_check_faces_order(edge, true); }, &raised_in);
    }

    std::string raised_in;
};

#define REQUIRE_NOTHING_RAISED()                                               \
    do {                                                                       \
        ASSERT_TRUE(raised_in.empty()) << "stopped in " << raised_in;          \
    } while (0)

// The ring lists the faces anticlockwise about the edge's direction.
TEST_F(FacesOrderCheck, ThreePlanesAt120DegreesInRingOrderPassAndTwoExchangedDoNot)
{
    const std::vector<blade> blades = {{0.0}, {2 * pi / 3}, {4 * pi / 3}};
    fan_body in_order = fan(blades, {0, 1, 2});
    EXPECT_EQ(check(in_order.edge), 0) << all_formats();
    REQUIRE_NOTHING_RAISED();
    EXPECT_FALSE(reported("Faces in wrong order around $node: posn $d is $d not $d")) << all_formats();

    fan_body exchanged = fan(blades, {0, 2, 1});
    EXPECT_EQ(check(exchanged.edge), 1) << all_formats();
    EXPECT_TRUE(reported("Faces in wrong order around $node: posn $d is $d not $d")) << all_formats();
}

TEST_F(FacesOrderCheck, MoreFacesThanTheLocalArraysHoldAreOrderedToo)
{
    std::vector<blade> blades;
    std::vector<int> ring;
    for (int k = 0; k < 9; ++k) {
        blades.push_back({2 * pi * k / 9});
        ring.push_back(k);
    }
    EXPECT_EQ(check(fan(blades, ring).edge), 0) << all_formats();
    REQUIRE_NOTHING_RAISED();
    std::swap(ring[3], ring[7]);
    EXPECT_EQ(check(fan(blades, ring).edge), 1) << all_formats();
    EXPECT_TRUE(reported("Faces in wrong order around $node: posn $d is $d not $d")) << all_formats();
}

TEST_F(FacesOrderCheck, TwoCoincidentFacesRoundTheEdgeAreReported)
{
    // Blades 0 and 1 lie in the same half plane y = 0, x > 0.
    fan_body f = fan({{0.0}, {0.0, 0.5}, {pi}}, {0, 1, 2});
    EXPECT_EQ(check(f.edge), 1) << all_formats();
    REQUIRE_NOTHING_RAISED();
    EXPECT_TRUE(reported("Coincident faces around $node")) << all_formats();
}

TEST_F(FacesOrderCheck, FacesTangentAlongTheEdgeSeparateAfterSeveralPasses)
{
    // The plane y = 0 towards +x and the cylinder touching it along the
    // edge, curving towards +y; the third face towards -x.
    blade round{0.0};
    round.cylinder = true;
    fan_body f = fan({{0.0}, round, {pi}}, {0, 1, 2});
    EXPECT_EQ(check(f.edge), 0) << all_formats();
    REQUIRE_NOTHING_RAISED();
    EXPECT_TRUE(reported("Number of passes: $d; too many, trying again with quarter point"))
        << "the tangent faces took more than one pass\n"
        << all_formats();
}

TEST_F(FacesOrderCheck, AnEdgeOfTwoFacesIsNotExamined)
{
    fan_body f = fan({{0.0}, {pi / 2}}, {0, 1});
    EXPECT_EQ(check(f.edge), 0) << all_formats();
    EXPECT_TRUE(capture.all().empty()) << all_formats();
}

}  // namespace
