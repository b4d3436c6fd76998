// The walks round a vertex, an edge and a loop: each face or fin once, in
// order, and a callback's answer 2 or 3 stops the walk with 1 or 2.
#include <set>

#include "tests/kernel/model/topology_fixture.h"

namespace {

using Walks = Topology;

// The state passed through a walk's untyped data pointer. The size of seen doubles as the call
// counter, so the default stop_at of 0 never matches and the walk runs to its end.
struct visits {
    std::vector<const void*> seen;
    int stop_at = 0;  // the call that answers `answer`
    int answer = 0;
};

// The node is stored before the count is compared, so stop_at counts from 1 and the call that
// stops the walk is itself in seen.
int record(visits* v, const void* n)
{
    v->seen.push_back(n);
    return static_cast<int>(v->seen.size()) == v->stop_at ? v->answer : 0;
}
int face_fn(FACE_s* face, void* data) { return record(static_cast<visits*>(data), face); }
int fin_fn(HALFEDGE_s* fin, void* data) { return record(static_cast<visits*>(data), fin); }

TEST_F(Walks, each_walk_visits_once_in_order_and_stops_when_asked)
{
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    HALFEDGE_s* fin = face->loop->halfedge;
    VERTEX_s* corner = fin->vertex;

    visits all;
    EXPECT_EQ(MOD_for_faces_at_vertex(corner, face_fn, &all), 0);
    EXPECT_EQ(all.seen.size(), 3u) << "a cube corner has three faces";
    EXPECT_EQ(std::set<const void*>(all.seen.begin(), all.seen.end()).size(), 3u) << "each face once";
    EXPECT_NE(std::find(all.seen.begin(), all.seen.end(), face), all.seen.end());

    struct stop_case {
        int stop_at, answer, result;
        size_t calls;
    };
    // In the first case call 1 answers 3, so the walk returns 2 after one call. In the second,
    // call 1 answers 0 and call 2 answers 2, so it returns 1 after two calls.
    for (const stop_case c : {stop_case{1, 3, 2, 1}, stop_case{2, 2, 1, 2}}) {
        visits v{{}, c.stop_at, c.answer};
        EXPECT_EQ(MOD_for_faces_at_vertex(corner, face_fn, &v), c.result);
        EXPECT_EQ(v.seen.size(), c.calls);
        visits w{{}, c.stop_at, c.answer};
        EXPECT_EQ(MOD_for_fins_of_loop(face->loop, fin_fn, &w), c.result);
        EXPECT_EQ(w.seen.size(), c.calls);
    }

    visits fins;
    EXPECT_EQ(MOD_for_fins_of_loop(face->loop, fin_fn, &fins), 0);
    ASSERT_EQ(fins.seen.size(), 4u);
    EXPECT_EQ(fins.seen[0], fin);
    EXPECT_EQ(fins.seen[1], fin->forward);

    // The first call answers 3, which would end the vertex and loop walks with 2; here both faces
    // must still arrive, the edge's own halfedge side first.
    visits edge_faces{{}, 1, 3};
    EXPECT_EQ(MOD_for_faces_of_edge(fin->edge, face_fn, &edge_faces), 0) << "answers are ignored";
    ASSERT_EQ(edge_faces.seen.size(), 2u);
    EXPECT_EQ(edge_faces.seen[0], fin->edge->halfedge->loop->face);
    EXPECT_EQ(edge_faces.seen[1], fin->edge->halfedge->other->loop->face);
}

}  // namespace
