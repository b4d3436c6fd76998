// Merging redundant edges and vertices on a geometric cube: the top face
// split in two on its own plane merges back into the cube, the vertex test
// over straight, circular and tolerant neighbours, duplicate planes keeping
// the face of lower node id, a face merge taking an isolated vertex of the
// face, and the rubber-face merge refusing a solid.
#include "tests/kernel/model/merge_cube_fixture.h"

#include "kernel/model/lop.h"

namespace {

using MergeRedundant = MergeCube;

TEST_F(MergeRedundant, a_top_face_split_on_its_own_plane_merges_back)
{
    split_top_face(false);
    expect_sound("splitting the top face");
    EXPECT_EQ(count(body), (counts{7, 15, 10}));
    EXPECT_EQ(LOP_merge_body(body, false), 1);
    expect_sound("merging");
    EXPECT_EQ(count(body), (counts{6, 12, 8}));
    for (const REGION_s* r = body->region; r != nullptr; r = r->next)
        for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (const FACE_s* f = s->face; f != nullptr; f = f->next) EXPECT_NE(f->surface, nullptr);
    EXPECT_EQ(LOP_merge_body(body, false), 2) << "nothing is left to merge";
    EXPECT_EQ(count(body), (counts{6, 12, 8}));
}

TEST_F(MergeRedundant, duplicate_planes_keep_the_face_of_lower_node_id)
{
    FACE_s* made = split_top_face(true);
    FACE_s* top = top_face();
    node* plane = top->surface;
    ASSERT_NE(made->surface, plane);
    // The new face gets the lower id: it is the one that survives.
    made->node_id = 0;
    EDGE_s* between = nullptr;
    for (LOOP_s* l = top->loop; l != nullptr; l = l->next) {
        HALFEDGE_s* h = l->halfedge;
        do {
            if (h->other->loop != nullptr && h->other->loop->face == made) between = h->edge;
            h = h->forward;
        } while (h != l->halfedge);
    }
    ASSERT_NE(between, nullptr);
    node* made_plane = made->surface;
    EXPECT_EQ(LOP_merge_edge(between), 1);
    expect_sound("merging the edge");
    EXPECT_EQ(count(body).faces, 6);
    bool survivor_found = false;
    for (const REGION_s* r = body->region; r != nullptr; r = r->next)
        for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (const FACE_s* f = s->face; f != nullptr; f = f->next) {
                EXPECT_NE(f, top) << "the face of higher id went";
                if (f == made) survivor_found = true;
            }
    EXPECT_TRUE(survivor_found);
    EXPECT_EQ(made->surface, made_plane) << "the survivor keeps its own plane";
    EXPECT_EQ(count(body), (counts{6, 12, 8})) << "the vertices at the ends went too";
}

TEST_F(MergeRedundant, a_vertex_between_edges_that_continue_one_another)
{
    struct vertex_case {
        const char* name;
        double height;         // of the second circle's centre; NULL_DOUBLE: keep the lines
        double tolerance;      // of the second edge; NULL_DOUBLE: exact
        bool redundant;
    } cases[] = {
        {"two halves of one line", NULL_DOUBLE, NULL_DOUBLE, true},
        {"one tolerant edge", NULL_DOUBLE, 1e-6, false},
        {"circles whose centres differ by 1e-8 in height", 1e-8, NULL_DOUBLE, false},
        {"circles whose centres differ by 5e-9 in height", 5e-9, NULL_DOUBLE, true},
    };
    int from = 0;
    for (const vertex_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Edges along x on the bottom face (z = 0): 0-1, 2-3, 4-5, 6-7.
        EDGE_s* e = edge_between(from, from + 1);
        const vector middle = corner(from) + vector{side / 2, 0, 0};
        from += 2;
        EDGE_s* piece = nullptr;
        VERTEX_s* m = split_at(e, middle, &piece);
        ASSERT_NE(piece, nullptr);
        if (c.height != NULL_DOUBLE) {
            // A large circle through the middle in the plane of the edge's
            // bottom or top face, its centre across the edge in y.
            const vector centre{middle.x, middle.y + 10, middle.z};
            CIRCLE_s* c1 = GDS_create_circle(centre, {0, 0, 1}, 10, DS_permanent, {1, 0, 0});
            CIRCLE_s* c2 = GDS_create_circle(centre + vector{0, 0, c.height}, {0, 0, 1}, 10, DS_permanent, {1, 0, 0});
            for (auto [edge_, circle] : {std::pair{e, c1}, std::pair{piece, c2}}) {
                ASSERT_EQ(MOD_unattach_geometry(as_node(edge_), false), 1);
                ASSERT_EQ(MOD_attach_geometry(as_node(edge_), as_node(circle), 0), MOD_done);
            }
        }
        if (c.tolerance != NULL_DOUBLE) piece->tolerance = c.tolerance;
        EXPECT_EQ(LOP_vertex_is_redundant(m, false, false), c.redundant);
    }
}

TEST_F(MergeRedundant, an_edge_with_one_face_on_both_sides_is_redundant)
{
    // A spur into the top face from the middle of one of its edges: a face
    // on both sides of it.
    FACE_s* top = top_face();
    VERTEX_s* m = split_at(edge_between(4, 5), {side / 2, 0, side});
    HALFEDGE_s* f = fin_ending_at(top, m);
    ASSERT_NE(f, nullptr);
    VERTEX_s* tip = EUL_make_edge_vertex(f);
    MOD_attach_geometry(as_node(tip), as_node(EUL_create_point({side / 2, side / 2, side}, DS_permanent)), 0);
    EDGE_s* spur = tip->halfedge->edge;
    expect_sound("making the spur");
    EXPECT_TRUE(LOP_edge_is_redundant(spur->halfedge, true, true));
}

TEST_F(MergeRedundant, a_face_merge_takes_an_isolated_vertex_of_the_face)
{
    // A vertex loop in the middle of the top face: its plane has no
    // singular point, so the vertex is redundant and the face merge kills
    // it with its loop.
    FACE_s* top = top_face();
    LOOP_s* loop = EUL_make_vertex_loop(top);
    VERTEX_s* v = loop->halfedge->vertex;
    ASSERT_EQ(MOD_attach_geometry(as_node(v), as_node(EUL_create_point({side / 2, side / 2, side}, DS_permanent)), 0),
              MOD_done);
    expect_sound("making the vertex loop");
    EXPECT_EQ(count(body), (counts{6, 12, 9}));
    EXPECT_EQ(LOP_merge_face(top), 1) << "the isolated vertex was redundant";
    expect_sound("merging the face");
    EXPECT_EQ(count(body), (counts{6, 12, 8}));
    int loops = 0;
    for (const LOOP_s* l = top->loop; l != nullptr; l = l->next) ++loops;
    EXPECT_EQ(loops, 1) << "the vertex loop went with its vertex";
    EXPECT_EQ(LOP_merge_face(top), 2) << "nothing is left to merge";
}

TEST_F(MergeRedundant, the_rubber_face_merge_refuses_a_solid_and_changes_nothing)
{
    const counts before = count(body);
    EXPECT_EQ(LOP_merge_sheet_rubber_faces(body), 2);
    EXPECT_EQ(count(body), before);
    expect_sound("refused merge");
}

}  // namespace

namespace {

// A point of the circle of radius 10 whose lowest point (in y) is `lowest`,
// in the plane z = lowest.z, `dx` along x from that point.
vector on_big_circle_lmt(vector lowest, double dx)
{
    return {lowest.x + dx, lowest.y + 10 - std::sqrt(100 - dx * dx), lowest.z};
}

}  // namespace

TEST_F(MergeRedundant, the_circle_test_reads_the_edge_curves_and_trimmed_circles_are_compared_by_their_ends)
{
    struct circle_case {
        const char* name;
        bool trimmed;  // each edge carries a trimmed curve of its circle
        bool redundant;
    } cases[] = {
        {"circles whose centres differ by 8e-9 in height", false, false},
        {"trimmed circles whose centres differ by 8e-9 in height", true, true},
    };
    const double height = 8e-9;
    int from = 0;
    for (const circle_case& c : cases) {
        SCOPED_TRACE(c.name);
        EDGE_s* e = edge_between(from, from + 1);
        const vector start = corner(from);
        const vector middle = start + vector{side / 2, 0, 0};
        from += 2;
        EDGE_s* piece = nullptr;
        VERTEX_s* m = split_at(e, middle, &piece);
        ASSERT_NE(piece, nullptr);
        const vector centre{middle.x, middle.y + 10, middle.z};
        const vector raised{0, 0, height};
        CIRCLE_s* c1 = GDS_create_circle(centre, {0, 0, 1}, 10, DS_permanent, {1, 0, 0});
        CIRCLE_s* c2 = GDS_create_circle(centre + raised, {0, 0, 1}, 10, DS_permanent, {1, 0, 0});
        node* first = as_node(c1);
        node* second = as_node(c2);
        if (c.trimmed) {
            first = as_node(trimmed_on(first, on_big_circle_lmt(middle, -side / 2), middle));
            second = as_node(trimmed_on(second, middle + raised, on_big_circle_lmt(middle + raised, side / 2)));
        }
        for (auto [edge_, curve] : {std::pair{e, first}, std::pair{piece, second}}) {
            ASSERT_EQ(MOD_unattach_geometry(as_node(edge_), false), 1);
            ASSERT_EQ(MOD_attach_geometry(as_node(edge_), curve, 0), MOD_done);
        }
        EXPECT_EQ(LOP_vertex_is_redundant(m, false, false), c.redundant);
    }
}

TEST_F(MergeRedundant, an_approximate_continuation_is_found_past_either_end_of_the_first_curve)
{
    struct continuation_case {
        const char* name;
        bool first_reversed;    // the first curve runs from the middle back to the start
        double far_end_offset;  // of the second trimmed curve's far end point off the line, in y
        bool approximate;
        bool redundant;
    } cases[] = {
        {"a straight B-curve after a line, exact test", false, 0, false, false},
        {"a straight B-curve past the end of a line", false, 0, true, true},
        {"a straight B-curve past the start of a line", true, 0, true, true},
        {"its trimmed far end 1e-6 off the line", false, 1e-6, true, false},
    };
    int from = 0;
    for (const continuation_case& c : cases) {
        SCOPED_TRACE(c.name);
        EDGE_s* e = edge_between(from, from + 1);
        const vector start = corner(from);
        const vector end = corner(from + 1);
        const vector middle = start + vector{side / 2, 0, 0};
        from += 2;
        EDGE_s* piece = nullptr;
        VERTEX_s* m = split_at(e, middle, &piece);
        ASSERT_NE(piece, nullptr);
        ASSERT_GT(piece->node_id, e->node_id) << "the new piece is the edge of higher id";
        // The first edge keeps a trimmed piece of a line (whose bounded curve
        // ends, or reversed starts, at the vertex between the edges); the
        // second gets a straight B-curve, trimmed, from the middle to the far
        // corner: a continuation that is not one geometry with the line.
        TRIMMED_CURVE_s* first =
            c.first_reversed ? trimmed_on(as_node(GDS_create_line(middle, {-1, 0, 0}, DS_permanent)), middle, start)
                             : trimmed_on(e->curve, start, middle);
        const double poles[6] = {middle.x, middle.y, middle.z, end.x, end.y, end.z};
        const double knots[2] = {0, 1};
        const int mults[2] = {2, 2};
        node* straight =
            as_node(GDS_create_b_curve(3, 1, 2, poles, 2, knots, mults, false, false, false, DS_permanent));
        TRIMMED_CURVE_s* second = trimmed_on(straight, middle, end);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        second->point_2 = second->point_2 + vector{0, c.far_end_offset, 0};
        for (auto [edge_, curve] : {std::pair{e, as_node(first)}, std::pair{piece, as_node(second)}}) {
            ASSERT_EQ(MOD_unattach_geometry(as_node(edge_), false), 1);
            ASSERT_EQ(MOD_affix_geometry(as_node(edge_), curve, 0), 1);
        }
        EXPECT_EQ(LOP_vertex_is_redundant(m, c.approximate, false), c.redundant);
    }
}
