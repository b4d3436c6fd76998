// Detaching geometry from faces and edges that share it: the ring of faces
// on one surface (edges on one curve) closes on itself, so every walk of it
// must stop on coming back; and geometry detached where the partition has no
// WORLD is left free rather than still naming its old holder.
#include <algorithm>
#include <vector>

#include "kernel/data/ass.h"
#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/mod_services.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/model/topology_fixture.h"
#include "tests/kernel/model_partition_start.h"

namespace {

class SharedGeometryDetach : public Topology {
protected:
    void SetUp() override
    {
        Topology::SetUp();
        MOD_set_current_partition(partition);
        ASS_create_system_attdefs();
        body = cube();
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) faces.push_back(f);
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) edges.push_back(e);
        ASSERT_EQ(faces.size(), 6u);
        ASSERT_GE(edges.size(), 3u);
    }

    template <class T>
    static node* N(T* p)
    {
        return reinterpret_cast<node*>(p);
    }
    static node* owner_of(node* g) { return reinterpret_cast<LINE_s*>(g)->owner; }
    static std::vector<node*> chain(node* head)
    {
        std::vector<node*> out;
        for (node* g = head; g != nullptr && out.size() < 100; g = reinterpret_cast<LINE_s*>(g)->next) out.push_back(g);
        return out;
    }
    static bool holds(node* head, node* g)
    {
        const std::vector<node*> c = chain(head);
        return std::find(c.begin(), c.end(), g) != c.end();
    }

    BODY_s* body = nullptr;
    std::vector<FACE_s*> faces;
    std::vector<EDGE_s*> edges;
};

// One entity of a ring of two or three detached while keeping its geometry;
// before the walks stopped on coming round, each of these never returned.
struct ring_case {
    const char* name;
    bool face;      // faces on a plane, else edges on a line
    int members;    // the size of the ring
    int detached;   // which member is detached
    bool keep;      // through MOD_detach_keep_geometry, else the geometry itself
};

TEST_F(SharedGeometryDetach, AClosedRingIsWalkedOnceAndEveryOtherMemberKeepsACopy)
{
    const ring_case cases[] = {
        {"two faces, the first kept", true, 2, 0, true},
        {"three faces, the last kept", true, 3, 2, true},
        {"two edges, the second kept", false, 2, 1, true},
        {"three edges, the middle kept", false, 3, 1, true},
        {"three faces, the surface detached", true, 3, 1, false},
        {"two edges, the curve detached", false, 2, 0, false},
    };
    for (const ring_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<node*> members;
        for (int i = 0; i < c.members; ++i) members.push_back(c.face ? N(faces[3 + i - (c.members == 3)]) : N(edges[i]));
        node* shared = permanent(c.face ? PLANE_nt : LINE_nt);
        for (node* m : members) ASSERT_EQ(MOD_attach_geometry(m, shared, 3), MOD_done);
        auto next_of = [&](node* m) {
            return c.face ? N(reinterpret_cast<FACE_s*>(m)->next_on_surface)
                          : N(reinterpret_cast<EDGE_s*>(m)->next_on_curve);
        };
        auto geometry_of = [&](node* m) {
            return c.face ? reinterpret_cast<FACE_s*>(m)->surface : reinterpret_cast<EDGE_s*>(m)->curve;
        };
        // The ring is closed: its last member leads back to its first.
        node* m = members[0];
        for (int i = 0; i < c.members; ++i) m = next_of(m);
        ASSERT_EQ(m, members[0]);

        node* target = members[static_cast<std::size_t>(c.detached)];
        const int answer = c.keep ? MOD_detach_keep_geometry(target, true) : MOD_detach_geometry(shared, true);
        EXPECT_EQ(answer, 1);
        node* world = partition->model_data;
        EXPECT_TRUE(owner_of(shared) == nullptr || owner_of(shared) == world)
            << "the detached geometry is held by no entity or part";
        if (c.keep) {
            EXPECT_EQ(geometry_of(target), nullptr);
            EXPECT_EQ(next_of(target), nullptr);
            node* copy = nullptr;
            for (node* other : members) {
                if (other == target) continue;
                ASSERT_NE(geometry_of(other), nullptr);
                EXPECT_NE(geometry_of(other), shared);
                if (copy == nullptr) copy = geometry_of(other);
                EXPECT_EQ(geometry_of(other), copy) << "the other members share one copy";
                EXPECT_TRUE(holds(c.face ? body->boundary_surface : body->boundary_curve, copy));
            }
            if (c.members == 3) {
                // The two left form a ring of their own.
                node* first = members[target == members[0] ? 1 : 0];
                EXPECT_EQ(next_of(next_of(first)), first);
            }
        } else {
            for (node* member : members) {
                EXPECT_EQ(geometry_of(member), nullptr);
                EXPECT_EQ(next_of(member), nullptr);
            }
        }
        EXPECT_FALSE(holds(c.face ? body->boundary_surface : body->boundary_curve, shared));
        for (node* member : members)
            if (geometry_of(member) != nullptr) MOD_detach_keep_geometry(member, false);
        expect_sound(body, c.name);
        EXPECT_TRUE(DS_check(2));
    }
}

TEST_F(SharedGeometryDetach, WithoutAWorldTheDetachedGeometryKeepsNoOwnerOrChainLinks)
{
    node* line = permanent(LINE_nt);
    node* other = permanent(LINE_nt);
    ASSERT_EQ(MOD_attach_geometry(N(edges[0]), line, 3), MOD_done);
    ASSERT_EQ(MOD_attach_geometry(N(edges[1]), other, 3), MOD_done);
    ASSERT_TRUE(holds(body->boundary_curve, line));

    node* world = partition->model_data;
    partition->model_data = nullptr;
    const int answer = MOD_detach_keep_geometry(N(edges[0]), true);
    partition->model_data = world;

    EXPECT_EQ(answer, 1);
    EXPECT_EQ(edges[0]->curve, nullptr);
    EXPECT_EQ(owner_of(line), nullptr) << "the edge no longer holds the line";
    EXPECT_EQ(reinterpret_cast<LINE_s*>(line)->next, nullptr);
    EXPECT_EQ(reinterpret_cast<LINE_s*>(line)->previous, nullptr);
    EXPECT_FALSE(holds(body->boundary_curve, line));
    EXPECT_TRUE(holds(body->boundary_curve, other));
    EXPECT_EQ(owner_of(other), N(edges[1]));
}

// Taking the point away from a vertex changes everything round it: the
// loops and faces at the vertex and the edges that end there lose their
// stored boxes and loop types, as a logged change of each does.
TEST_F(SharedGeometryDetach, DetachingAVertexPointReportsTheTopologyRoundTheVertex)
{
    VERTEX_s* vertex = body->vertex;
    ASSERT_NE(vertex, nullptr);
    node* point = permanent(POINT_nt);
    ASSERT_EQ(MOD_attach_geometry(N(vertex), point, 3), MOD_done);
    const box tight{};
    std::vector<FACE_s*> faces_round;
    std::vector<EDGE_s*> edges_round;
    std::vector<LOOP_s*> loops_round;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr; h = h->next_at_vx) {
        edges_round.push_back(h->edge);
        if (h->loop != nullptr) {
            loops_round.push_back(h->loop);
            faces_round.push_back(h->loop->face);
        }
    }
    ASSERT_GE(edges_round.size(), 3u);
    ASSERT_GE(faces_round.size(), 3u);
    for (FACE_s* f : faces) MOD_set_box(N(f), tight, 'T');
    for (EDGE_s* e : edges) MOD_set_box(N(e), tight, 'T');
    for (LOOP_s* l : loops_round) l->type = '+';

    EXPECT_EQ(MOD_detach_geometry(point, true), 1);
    EXPECT_EQ(vertex->point, nullptr);
    char tightness = 0;
    for (FACE_s* f : faces_round) {
        EXPECT_FALSE(MOD_ask_box(N(f), nullptr, &tightness)) << "a face at the vertex";
        EXPECT_EQ(tightness, '?');
    }
    for (EDGE_s* e : edges_round) EXPECT_FALSE(MOD_ask_box(N(e), nullptr, &tightness)) << "an edge at the vertex";
    for (LOOP_s* l : loops_round) EXPECT_EQ(l->type, '?') << "a loop at the vertex";
    // A face away from the vertex keeps its box.
    int kept = 0;
    for (FACE_s* f : faces)
        if (std::find(faces_round.begin(), faces_round.end(), f) == faces_round.end())
            kept += MOD_ask_box(N(f), nullptr, nullptr) ? 1 : 0;
    EXPECT_EQ(kept, static_cast<int>(faces.size() - faces_round.size()));
    EXPECT_TRUE(DS_check(2));
}

// Reversing the basis of a trimmed curve whose basis another trimmed curve
// also uses: the reversed one moves to a copy of the basis, which lives as
// long as the trimmed curve does and is held where the basis is held.
TEST_F(SharedGeometryDetach, AReversedTrimmedCurveKeepsAPermanentCopyOfASharedBasis)
{
    const vector start{0, 0, 0};
    const vector end{1, 0, 0};
    node* line = N(GDS_create_line(start, vector{1, 0, 0}, DS_permanent));
    node* reversed = N(GDS_create_trimmed_curve(line, start, end, 0.0, 1.0, DS_permanent));
    node* kept = N(GDS_create_trimmed_curve(line, start, end, 0.0, 1.0, DS_permanent));
    ASSERT_EQ(MOD_attach_geometry(N(edges[0]), reversed, 3), MOD_done);
    ASSERT_EQ(MOD_attach_geometry(N(edges[1]), kept, 3), MOD_done);
    ASSERT_EQ(GDS_count_owners(line), 2);

    MOD_reverse_trimmed_bases(0, nullptr, 1, &reversed);
    node* copy = reinterpret_cast<TRIMMED_CURVE_s*>(reversed)->basis_curve;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, line);
    EXPECT_EQ(reinterpret_cast<TRIMMED_CURVE_s*>(kept)->basis_curve, line);
    EXPECT_EQ(DS_node_permanence(copy), DS_permanent) << "a permanent curve names no temporary basis";
    EXPECT_EQ(owner_of(copy), owner_of(line));
    EXPECT_EQ(GDS_count_owners(line), 1);
    EXPECT_EQ(GDS_count_owners(copy), 1);
    EXPECT_EQ(DS_node_permanence(reinterpret_cast<LINE_s*>(copy)->geometric_owner), DS_permanent);
    DS_temp_clear(nullptr);
    expect_sound(body, "after the reversal");
    EXPECT_TRUE(DS_check(2));
}

// Taking an edge's curve away while keeping it in the part changes the
// loops the edge lies in and their faces: their loop types and stored boxes
// go.
TEST_F(SharedGeometryDetach, UnhookingAnEdgeCurveReportsTheLoopsAndFacesOfTheEdge)
{
    EDGE_s* edge = edges[0];
    node* line = permanent(LINE_nt);
    ASSERT_EQ(MOD_attach_geometry(N(edge), line, 3), MOD_done);
    std::vector<LOOP_s*> loops_of_edge;
    for (HALFEDGE_s* h : {edge->halfedge, edge->halfedge->other})
        if (h != nullptr && h->loop != nullptr) loops_of_edge.push_back(h->loop);
    ASSERT_EQ(loops_of_edge.size(), 2u);
    const box tight{};
    for (FACE_s* f : faces) MOD_set_box(N(f), tight, 'T');
    for (LOOP_s* l : loops_of_edge) l->type = '+';

    EXPECT_EQ(MOD_unhook_entity_geometry(N(edge), true), 1);
    EXPECT_EQ(edge->curve, nullptr);
    for (LOOP_s* l : loops_of_edge) {
        EXPECT_EQ(l->type, '?') << "a loop of the edge";
        EXPECT_FALSE(MOD_ask_box(N(l->face), nullptr, nullptr)) << "a face of the edge";
    }
    int kept = 0;
    for (FACE_s* f : faces) kept += MOD_ask_box(N(f), nullptr, nullptr) ? 1 : 0;
    EXPECT_EQ(kept, static_cast<int>(faces.size()) - 2) << "faces away from the edge keep their boxes";
    EXPECT_TRUE(DS_check(2));
}

// Detaching the curve of a wire edge changes the edge's shell and that
// shell's region: an attribute whose definition deletes it on a change of
// its owner goes from the region.
TEST_F(SharedGeometryDetach, DetachingAWireEdgeCurveReportsTheShellAndItsRegion)
{
    BODY_s* wire_body = wire();
    SHELL_s* shell = wire_body->region->shell;
    ASSERT_NE(shell, nullptr);
    EDGE_s* edge = shell->edge;
    ASSERT_NE(edge, nullptr);
    ASSERT_EQ(edge->halfedge->loop, nullptr);
    node* line = permanent(LINE_nt);
    ASSERT_EQ(MOD_attach_geometry(N(edge), line, 3), MOD_done);
    REGION_s* region = shell->region;
    auto* definition = reinterpret_cast<ATTRIB_DEF_s*>(permanent(ATTRIB_DEF_nt, 1));
    definition->fields[0] = ASS_int_field;
    definition->actions[ASS_change_action] = 1;
    auto* attribute = reinterpret_cast<ATTRIBUTE_s*>(permanent(ATTRIBUTE_nt, 1));
    attribute->definition = definition;
    ASS_attach_attrib(attribute, N(region));
    ASSERT_EQ(region->attributes_features, N(attribute));

    EXPECT_EQ(MOD_detach_geometry(line, true), 1);
    EXPECT_EQ(edge->curve, nullptr);
    EXPECT_EQ(region->attributes_features, nullptr) << "the region of the wire edge's shell is reported";
    EXPECT_TRUE(DS_check(2));
}

// Geometry taken from an edge, a fin or a vertex changes the loops that
// edge, fin or vertex lies in, not every loop of their faces: a second loop
// of the face keeps its loop type. An unhooked curve stays in the part, so
// the region is not changed either: an attribute that goes on a change of
// its owner stays on it.
TEST_F(SharedGeometryDetach, OnlyTheLoopsTheEntityLiesInAreReported)
{
    EDGE_s* edge = edges[0];
    HALFEDGE_s* fin = edge->halfedge;
    ASSERT_NE(fin->loop, nullptr);
    FACE_s* face = fin->loop->face;
    LOOP_s* first = face->loop;
    ASSERT_EQ(first->next, nullptr) << "a face of the cube has one loop";
    auto* second = reinterpret_cast<LOOP_s*>(permanent(LOOP_nt));
    second->face = face;
    first->next = second;

    REGION_s* region = face->shell->region;
    auto* definition = reinterpret_cast<ATTRIB_DEF_s*>(permanent(ATTRIB_DEF_nt, 1));
    definition->fields[0] = ASS_int_field;
    definition->actions[ASS_change_action] = 1;

    // Each case gives its entity the geometry, then takes it away.
    const struct {
        const char* name;
        bool region_kept;
        node* (*give)(EDGE_s*, HALFEDGE_s*);
        int (*take)(EDGE_s*, node*);
    } cases[] = {
        {"unhooked edge curve", true,
         [](EDGE_s* e, HALFEDGE_s*) {
             node* line = permanent(LINE_nt);
             EXPECT_EQ(MOD_attach_geometry(N(e), line, 3), MOD_done);
             return line;
         },
         [](EDGE_s* e, node*) { return MOD_unhook_entity_geometry(N(e), true); }},
        {"detached fin curve", false,
         [](EDGE_s*, HALFEDGE_s* h) {
             node* line = permanent(LINE_nt);
             EXPECT_EQ(MOD_attach_geometry(N(h), line, 3), MOD_done);
             return line;
         },
         [](EDGE_s*, node* g) { return MOD_detach_geometry(g, true); }},
        {"detached vertex point", false,
         [](EDGE_s*, HALFEDGE_s* h) {
             node* point = permanent(POINT_nt);
             EXPECT_EQ(MOD_attach_geometry(N(h->vertex), point, 3), MOD_done);
             return point;
         },
         [](EDGE_s*, node* g) { return MOD_detach_geometry(g, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* geometry = c.give(edge, fin);
        auto* attribute = reinterpret_cast<ATTRIBUTE_s*>(permanent(ATTRIBUTE_nt, 1));
        attribute->definition = definition;
        ASS_attach_attrib(attribute, N(region));
        first->type = '+';
        second->type = '+';
        EXPECT_EQ(c.take(edge, geometry), 1);
        EXPECT_EQ(first->type, '?') << "the loop the entity lies in";
        EXPECT_EQ(second->type, '+') << "another loop of its face";
        EXPECT_EQ(region->attributes_features == N(attribute), c.region_kept);
        if (region->attributes_features == N(attribute)) ASS_delete_attrib(attribute);
    }
    first->next = nullptr;
    DS_free(second);
    EXPECT_TRUE(DS_check(2));
}

}  // namespace
