// Topology visitors: the order of the walks and their stop codes, and a
// visitor that unlinks the edge it is given.
#include "tests/kernel/geometry/face_fixture.h"

#include "kernel/geometry/qtp.h"

#include <vector>

namespace {

using TopologyVisitors = FaceFixture;

// Builds small topologies by hand, runs the QTP visitors over them and checks which entities reach
// the callback, in what order, and what its return code does to the walk. record keeps its log in
// a walk_log handed through the untyped data pointer; unlink_edge gets a plain vector the same
// way. Callback codes 0 and 1 both let a walk go on to result 0, code 2 ends it with result 1, and
// code 3 ends it with result 2.
struct walk_log {
    std::vector<node*> seen;
    // Null matches no visited entity, so a default log records the whole walk.
    node* stop_at = nullptr;
    int stop_code = 0;
};

// Logs the entity before comparing it, so the one that stops the walk is counted too.
int record(node* entity, void* data)
{
    auto* log = static_cast<walk_log*>(data);
    log->seen.push_back(entity);
    return entity == log->stop_at ? log->stop_code : 1;
}

TEST_F(TopologyVisitors, FaceHalfedgeWalkAndItsStopCodes)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    FACE_s* f = face(plane);
    VERTEX_s *a = vertex({0, 0, 0}), *b = vertex({1, 0, 0}), *c = vertex({0, 1, 0});
    std::vector<HALFEDGE_s*> outer = loop(f, {{line({0, 0, 0}, {1, 0, 0}), a, b},
                                             {line({1, 0, 0}, {0, 1, 0}), b, c},
                                             {line({0, 1, 0}, {0, 0, 0}), c, a}});
    HALFEDGE_s* lonely = isolated(f, vertex({0.2, 0.2, 0}));  // becomes the first loop
    struct row {
        const char* name;
        node* stop_at;
        int code;
        int result;
        std::size_t visited;
    };
    // The isolated loop comes first with one halfedge and the outer loop adds three: a complete
    // walk sees 1 + 3 = 4, outer[0] is the second entity seen, and lonely the first.
    const std::vector<row> rows = {
        {"complete walk", nullptr, 0, 0, 4},
        {"stop on the first halfedge of the second loop", as_node(outer[0]), 2, 1, 2},
        {"abort on the isolated vertex", as_node(lonely), 3, 2, 1},
    };
    for (const row& r : rows) {
        walk_log log{{}, r.stop_at, r.code};
        EXPECT_EQ(QTP_visit_face_halfedges(f, record, &log), r.result) << r.name;
        EXPECT_EQ(log.seen.size(), r.visited) << r.name;
    }
    walk_log loops{};
    EXPECT_EQ(QTP_visit_face_loops(f, record, &loops), 0);
    EXPECT_EQ(loops.seen.size(), 2u);

    // A face without loops is a complete walk of nothing: result 0 and no callback.
    FACE_s* empty = face(plane);
    walk_log none{};
    EXPECT_EQ(QTP_visit_face_halfedges(empty, record, &none), 0);
    EXPECT_TRUE(none.seen.empty());
}

int unlink_edge(node* entity, void* data)
{
    auto* edge = reinterpret_cast<EDGE_s*>(entity);
    static_cast<std::vector<node*>*>(data)->push_back(entity);
    edge->next = nullptr;  // the walk has read its link already
    return 0;
}

TEST_F(TopologyVisitors, BodyWalksVisitEveryEntityOnce)
{
    auto* body = make<BODY_s>(BODY_nt);
    auto* region = make<REGION_s>(REGION_nt);
    auto* shell = make<SHELL_s>(SHELL_nt);
    body->region = region;
    region->shell = shell;
    std::vector<EDGE_s*> own(3), wire(2);
    for (auto& e : own) e = make<EDGE_s>(EDGE_nt);
    for (auto& e : wire) e = make<EDGE_s>(EDGE_nt);
    own[0]->next = own[1];
    own[1]->next = own[2];
    wire[0]->next = wire[1];
    body->edge = own[0];
    shell->edge = wire[0];
    std::vector<node*> seen;
    // unlink_edge clears each next link, so a walk that read the link after its callback would end
    // at own[0]. The expected order also fixes that the body's own chain comes before the shell's
    // wire edges.
    EXPECT_EQ(QTP_visit_body_edges(body, unlink_edge, &seen), 0);
    EXPECT_EQ(seen, (std::vector<node*>{as_node(own[0]), as_node(own[1]), as_node(own[2]), as_node(wire[0]),
                                        as_node(wire[1])}));

    std::vector<FACE_s*> faces(3);
    for (auto& f : faces) f = make<FACE_s>(FACE_nt);
    faces[0]->next = faces[1];
    faces[1]->next = faces[2];
    shell->face = faces[0];
    // Code 2 on the middle face leaves faces[2] unvisited, hence two entries for three faces.
    walk_log log{{}, as_node(faces[1]), 2};
    EXPECT_EQ(QTP_visit_body_faces(body, record, &log), 1);
    EXPECT_EQ(log.seen.size(), 2u);

    auto* v1 = make<VERTEX_s>(VERTEX_nt);
    auto* v2 = make<VERTEX_s>(VERTEX_nt);
    v1->next = v2;
    body->vertex = v1;
    walk_log vertices{};
    EXPECT_EQ(QTP_visit_body_vertices(body, record, &vertices), 0);
    EXPECT_EQ(vertices.seen.size(), 2u);
}

}  // namespace
