// Facet output and the output tables: small planar nets written to the work
// lists, read back as plain arrays. What is checked is what the interface
// relies on when it copies the lists: fins in loop order with (facet, -1)
// between loops, one vertex-data row per regular vertex, points shared at
// knots and recorded for merging, fin neighbours with the companion rows of
// open fins, normal reuse, null data written as zeros with an error entry,
// and a face that writes nothing always leaving the entry (20700, its tag).

#include "tests/kernel/facet/net_fixture.h"

#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace net_test;

std::vector<int> ints_of(LIST_s* list)
{
    std::vector<int> out;
    if (list == nullptr) return out;
    out.resize(static_cast<std::size_t>(list->list_length));
    if (!out.empty()) LIS_read_entries(out.data(), list, 1, list->list_length);
    return out;
}

std::vector<double> reals_of(LIST_s* list)
{
    std::vector<double> out;
    if (list == nullptr) return out;
    out.resize(static_cast<std::size_t>(list->list_length));
    if (!out.empty()) LIS_read_entries(out.data(), list, 1, list->list_length);
    return out;
}

class OutputTables : public FacetNet {
protected:
    void SetUp() override
    {
        FacetNet::SetUp();
        control.want_normals = true;
        FCT_run_data()->control = &control;
        FCT_run_data()->triangulate = false;
    }

    void choose(std::initializer_list<int> tables)
    {
        int flags[FCT_n_tables] = {};
        for (int t : tables) flags[t] = 1;
        FCT_init_output_tables(flags);
    }

    FCT_work_lists& work() { return *FCT_ask_output_tables(); }
    std::vector<int> ints(int table) { return ints_of(work().tables[table]); }
    std::vector<double> reals(int table) { return reals_of(work().tables[table]); }

    // Two green unit squares side by side, (0,0)-(1,1) and (1,0)-(2,1),
    // sharing the side x = 1, closed by a black exterior facet.
    std::array<fct_facet*, 2> two_squares()
    {
        fct_facet* left = square(net, 0, 0, 1, 1);
        // The twin of the left square's side (1,0)->(1,1) is the right
        // square's fourth side; its new corners are (2,0) and (2,1).
        fct_halfedge* shared = ending_at(left->loop, 1, 1);
        const fct_fvec corners[2] = {planar(2, 0), planar(2, 1)};
        fct_halfedge* sides[4] = {nullptr, nullptr, nullptr, shared};
        fct_facet* right = FCT_make_polygon_facet(net, 4, sides, corners);
        fct_facet* exterior = FCT_close_net(net);
        EXPECT_NE(exterior, nullptr);
        if (exterior != nullptr) exterior->colour = FCT_black;
        left->colour = right->colour = FCT_green;
        return {left, right};
    }

    // A face node on the plane z = 0 carrying `net`, with a tag.
    node* face_with_net()
    {
        auto* face = reinterpret_cast<FACE_s*>(DS_alloc_node(FACE_nt, 0, DS_permanent, nullptr));
        face->surface = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
        face->sense = '+';
        if (net != nullptr) DS_attach_ephemeral(face, net, FCT_net_eph);
        return reinterpret_cast<node*>(face);
    }

    FCT_control control;
};

TEST_F(OutputTables, TwoSquaresWriteEightFinsSixSharedVerticesAndPairTheirCommonSide)
{
    choose({0, 1, 2, 3, 4, 6, 7, 11});
    two_squares();
    EXPECT_EQ(FCT_tab_output_face(nullptr, nullptr, 0, net), 2);

    EXPECT_EQ(work().n_facets, 2);
    EXPECT_EQ(work().n_fins, 8);
    EXPECT_EQ(work().n_data, 6) << "a regular vertex has one vertex-data row for all its fins";
    const std::vector<int> fins = ints(0);
    ASSERT_EQ(fins.size(), 16u);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(fins[2 * k], k / 4) << "fin " << k << " belongs to facet " << k / 4;
        EXPECT_EQ(fins[2 * k + 1], k) << "fins are numbered in writing order";
    }
    EXPECT_EQ(ints(11).size(), 2u) << "one facet-face row per facet";
    EXPECT_EQ(reals(6).size(), 18u) << "six points, none at a knot";
    EXPECT_TRUE(ints_of(work().merge_candidates).empty());
    EXPECT_EQ(reals(7).size(), 3u) << "every vertex reuses the one upward normal";

    // Fin neighbours: the two fins of the shared side name each other, the
    // six border fins are open (-2) with a companion triple each.
    const std::vector<int> neighbours = ints(1);
    ASSERT_EQ(neighbours.size(), 8u);
    int open = 0, paired = 0;
    for (int fin = 0; fin < 8; ++fin) {
        if (neighbours[fin] == -2) {
            ++open;
            continue;
        }
        ++paired;
        ASSERT_GE(neighbours[fin], 0);
        EXPECT_EQ(neighbours[neighbours[fin]], fin) << "pairing is mutual";
        EXPECT_NE(neighbours[fin] / 4, fin / 4) << "the partner lies in the other facet";
    }
    EXPECT_EQ(open, 6);
    EXPECT_EQ(paired, 2);
    const std::vector<int> triples = ints_of(work().open_fins);
    ASSERT_EQ(triples.size(), 18u);
    for (std::size_t k = 0; k < triples.size(); k += 3) {
        EXPECT_EQ(neighbours[triples[k]], -2);
        EXPECT_EQ(triples[k + 1], -1) << "no knot at either end";
        EXPECT_EQ(triples[k + 2], -1);
    }
    for (fct_facet* f : facets(net))
        for (fct_halfedge* h : ring(f->loop)) EXPECT_EQ(h->fin_index, -1) << "fin indices live only while written";
}

// A grid of n by n unit squares with shared vertices and twins, closed by a
// black exterior: far more rows than one append of a few values.
TEST_F(OutputTables, EveryFinOfALargeGridNamesThePointAtItsHead)
{
    constexpr int n = 24;
    choose({0, 1, 2, 3, 4, 6, 7, 11});
    std::vector<fct_facet*> grid(n * n);
    auto side = [&](int i, int j, int k) { return ring(grid[j * n + i]->loop)[k]; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Sides end at (i+1, j), (i+1, j+1), (i, j+1), (i, j); a side
            // has a twin below (the top side of the square below) and on
            // the left (the right side of the square on the left).
            fct_halfedge* twins[4] = {j > 0 ? side(i, j - 1, 2) : nullptr, nullptr, nullptr,
                                      i > 0 ? side(i - 1, j, 1) : nullptr};
            const fct_fvec corners[4] = {planar(i + 1, j), planar(i + 1, j + 1), planar(i, j + 1), planar(i, j)};
            std::vector<fct_fvec> fresh;
            for (int k = 0; k < 4; ++k)
                if (twins[k] == nullptr && twins[(k + 1) % 4] == nullptr) fresh.push_back(corners[k]);
            grid[j * n + i] = FCT_make_polygon_facet(net, 4, twins, fresh.data());
            grid[j * n + i]->colour = FCT_green;
        }
    FCT_close_net(net)->colour = FCT_black;
    expect_net_invariants(net, true);

    EXPECT_EQ(FCT_tab_output_face(nullptr, nullptr, 0, net), n * n);
    ASSERT_EQ(work().n_fins, 4 * n * n);
    EXPECT_EQ(work().n_data, (n + 1) * (n + 1)) << "one vertex-data row per vertex";
    const std::vector<int> fins = ints(0), data = ints(2), points = ints(3), neighbours = ints(1);
    const std::vector<double> xyz = reals(6);
    ASSERT_EQ(fins.size(), 2u * work().n_fins);
    ASSERT_EQ(data.size(), static_cast<std::size_t>(work().n_fins));
    ASSERT_EQ(points.size(), static_cast<std::size_t>(work().n_data));
    EXPECT_EQ(xyz.size(), 3u * (n + 1) * (n + 1)) << "a vertex's point is made once";
    ASSERT_EQ(neighbours.size(), static_cast<std::size_t>(work().n_fins));
    int fin = 0, open = 0;
    for (fct_facet* f : facets(net)) {
        if (f->colour != FCT_green) continue;
        for (fct_halfedge* h : ring(f->loop)) {
            SCOPED_TRACE("fin " + std::to_string(fin));
            EXPECT_EQ(fins[2 * fin], fin / 4);
            EXPECT_EQ(fins[2 * fin + 1], fin);
            const int point = points[data[fin]];
            ASSERT_GE(point, 0);
            ASSERT_LT(3 * point + 2, static_cast<int>(xyz.size()));
            EXPECT_EQ(xyz[3 * point], h->vertex->fvec.pvec.x);
            EXPECT_EQ(xyz[3 * point + 1], h->vertex->fvec.pvec.y);
            if (neighbours[fin] == -2)
                ++open;
            else if (neighbours[fin] >= 0) {
                EXPECT_EQ(neighbours[neighbours[fin]], fin) << "pairing is mutual";
            }
            ++fin;
        }
    }
    EXPECT_EQ(open, 4 * n) << "the grid's border fins are open";
}

// Turning about a vertex to find a point to share: only a distinct vertex at
// the same place lends one. Two squares whose common side's twins end at
// vertices of their own (a net whose twins do not share head vertices).
TEST_F(OutputTables, AVertexSharesThePointOfADistinctCoincidentVertexMetTurningAboutIt)
{
    const struct {
        const char* name;
        double right_x0;  // the right square's left side; the left one ends at x = 1
        int points;
    } cases[] = {
        {"the twins' vertices coincide: their points are shared", 1.0, 6},
        {"the twins' vertices lie apart: each has its own point", 1.5, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        choose({0, 2, 3, 6});
        net = FCT_new_net();
        fct_facet* left = square(net, 0, 0, 1, 1);
        fct_facet* right = square(net, c.right_x0, 0, c.right_x0 + 1, 1);
        fct_halfedge* a = ending_at(left->loop, 1, 1);             // runs (1,0) -> (1,1)
        fct_halfedge* b = ending_at(right->loop, c.right_x0, 0);  // runs (x0,1) -> (x0,0)
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        a->other = b;
        b->other = a;
        FCT_close_net(net)->colour = FCT_black;
        left->colour = right->colour = FCT_green;
        FCT_tab_output_face(nullptr, nullptr, 0, net);
        EXPECT_EQ(work().n_fins, 8);
        EXPECT_EQ(reals(6).size(), 3u * c.points);
        const std::vector<int> data = ints(2), points = ints(3);
        ASSERT_EQ(data.size(), 8u);
        std::set<int> distinct;
        for (int d : data) distinct.insert(points[d]);
        EXPECT_EQ(static_cast<int>(distinct.size()), c.points);
    }
}

// A singular vertex (a pole) has a vertex-data row for each of its fins, all
// naming its one point; a regular vertex one row for all its fins.
TEST_F(OutputTables, ASingularVertexHasADataRowPerFinAndOnePoint)
{
    const struct {
        const char* name;
        char corner;  // the kind of the shared corner (1, 1)
        int rows;
    } cases[] = {
        {"a regular shared corner: one row for its two fins", 'X', 6},
        {"a singular shared corner: a row for each of its two fins", 'u', 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        choose({0, 2, 3, 6});
        net = FCT_new_net();
        const fct_fvec left_corners[4] = {planar(1, 0), planar(1, 1, c.corner), planar(0, 1), planar(0, 0)};
        fct_facet* left = FCT_make_polygon_facet(net, 4, nullptr, left_corners);
        fct_halfedge* shared = ending_at(left->loop, 1, 1);
        ASSERT_NE(shared, nullptr);
        const fct_fvec right_corners[2] = {planar(2, 0), planar(2, 1)};
        fct_halfedge* sides[4] = {nullptr, nullptr, nullptr, shared};
        fct_facet* right = FCT_make_polygon_facet(net, 4, sides, right_corners);
        FCT_close_net(net)->colour = FCT_black;
        left->colour = right->colour = FCT_green;
        FCT_tab_output_face(nullptr, nullptr, 0, net);
        EXPECT_EQ(work().n_fins, 8);
        EXPECT_EQ(work().n_data, c.rows);
        EXPECT_EQ(reals(6).size(), 18u) << "six points: the shared corner has one";
        const std::vector<int> data = ints(2), points = ints(3);
        ASSERT_EQ(data.size(), 8u);
        std::set<int> distinct_points, distinct_rows(data.begin(), data.end());
        for (int d : data) distinct_points.insert(points[d]);
        EXPECT_EQ(distinct_points.size(), 6u);
        EXPECT_EQ(static_cast<int>(distinct_rows.size()), c.rows) << "every row is named by a fin";
    }
}

TEST_F(OutputTables, AFacetWithAHoleSeparatesItsLoopsByAMinusOneRow)
{
    choose({0, 2, 3, 6});
    fct_facet* outer = square(net, 0, 0, 3, 3);
    square_hole(outer, 1, 1, 2, 2);
    outer->colour = FCT_green;
    FCT_tab_output_face(nullptr, nullptr, 0, net);
    const std::vector<int> fins = ints(0);
    const std::vector<int> expected = {0, 0, 0, 1, 0, 2, 0, 3, 0, -1, 0, 4, 0, 5, 0, 6, 0, 7};
    EXPECT_EQ(fins, expected);
}

TEST_F(OutputTables, OnlyGreenFacetsAreWrittenAndFacetFacesNeedTableZero)
{
    choose({2, 11});
    auto [left, right] = two_squares();
    right->colour = FCT_amber;
    EXPECT_EQ(FCT_tab_output_face(nullptr, nullptr, 0, net), 1);
    EXPECT_EQ(work().n_fins, 4);
    EXPECT_EQ(work().n_facets, 0) << "facets are counted only with table 0";
    EXPECT_TRUE(ints(11).empty());
    EXPECT_EQ(ints(2).size(), 4u);
}

TEST_F(OutputTables, KnotsShareTheirPointAndMakeMergeCandidatesAndOpenFinTriples)
{
    choose({0, 1, 2, 3, 6});
    fct_facet* left = square(net, 0, 0, 1, 1);
    left->colour = FCT_green;
    // A thread of two knots along the side x = 0: (0,1) -> (0,0).
    auto* thread = static_cast<fct_thread*>(DS_alloc(FCT_thread_size(1), 2, nullptr));
    thread->type = FCT_thread_spike;
    thread->fin_count = 1;
    fct_knot* a = FCT_create_knot(thread, nullptr);
    fct_knot* b = FCT_create_knot(thread, a);
    a->point_index = b->point_index = -1;
    fct_halfedge* to_01 = ending_at(left->loop, 0, 1);
    fct_halfedge* to_00 = ending_at(left->loop, 0, 0);
    to_01->knot = a;
    to_00->knot = b;
    FCT_close_net(net)->colour = FCT_black;
    FCT_tab_output_face(nullptr, nullptr, 0, net);

    EXPECT_EQ(work().n_data, 4);
    EXPECT_EQ(reals(6).size(), 12u) << "four points, two of them at knots";
    EXPECT_GE(a->point_index, 0);
    EXPECT_GE(b->point_index, 0);
    EXPECT_NE(a->point_index, b->point_index);
    EXPECT_EQ(work().merge_candidates->list_length, 2) << "only points at knots are merge candidates";
    // The open side ending at (0,0) runs from knot a to knot b.
    const std::vector<int> triples = ints_of(work().open_fins);
    bool found = false;
    for (std::size_t k = 0; k < triples.size(); k += 3) {
        if (triples[k + 1] == std::min(a->point_index, b->point_index) &&
            triples[k + 2] == std::max(a->point_index, b->point_index))
            found = true;
    }
    EXPECT_TRUE(found) << "the side between the two knots carries their points, lower first";

    // A second face writing a vertex at the same knot reuses its point.
    fct_net* second = FCT_new_net();
    fct_facet* other = FCT_make_polygon_facet(second, 3, nullptr,
                                              std::array<fct_fvec, 3>{planar(-1, 0), planar(0, 1), planar(-1, 1)}.data());
    other->colour = FCT_green;
    ending_at(other->loop, 0, 1)->knot = a;
    const int points_before = work().n_fins;
    FCT_tab_output_face(nullptr, nullptr, 0, second);
    EXPECT_EQ(work().n_fins, points_before + 3);
    EXPECT_EQ(reals(6).size(), 18u) << "two new points: the knot's point is shared";
    EXPECT_EQ(work().merge_candidates->list_length, 2);
}

TEST_F(OutputTables, NormalsReuseEitherOfTheLastTwoRows)
{
    choose({4, 7});
    const vector up{0, 0, 1}, side{1, 0, 0}, front{0, 1, 0};
    const struct {
        const char* name;
        std::vector<vector> normals;
        std::vector<int> indices;
    } cases[] = {
        {"a repeat reuses the last row", {up, up, up}, {0, 0, 0}},
        {"a normal equal to the one before the last reuses it", {up, side, up, side}, {0, 1, 0, 1}},
        {"three apart: the oldest is forgotten", {up, side, front, up}, {0, 1, 2, 3}},
        {"an opposite normal is a new row", {up, {0, 0, -1}}, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        choose({4, 7});
        std::vector<int> got;
        for (const vector& n : c.normals) {
            bool was_null = true;
            got.push_back(add_to_normal_vec_table(&was_null, n, nullptr));
            EXPECT_FALSE(was_null);
        }
        EXPECT_EQ(got, c.indices);
    }
}

TEST_F(OutputTables, NullNormalsAndDerivativesAreWrittenAsZerosWithErrorEntries)
{
    choose({4, 7});
    bool was_null = false;
    EXPECT_EQ(add_to_normal_vec_table(&was_null, null_vector, nullptr), 0);
    EXPECT_TRUE(was_null);
    EXPECT_EQ(reals(7), (std::vector<double>{0, 0, 0}));

    choose({9, 10});
    EXPECT_TRUE(add_to_param_dp_table({1, 0, 0}, null_vector, nullptr, true)) << "a null Pv is reset";
    EXPECT_FALSE(add_to_param_dp_table({1, 0, 0}, {0, 1, 0}, nullptr, true));
    EXPECT_EQ(reals(9), (std::vector<double>{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_TRUE(add_to_param_d2p_table(null_vector, {0, 0, 0}, {0, 0, 0}, nullptr, true));
    EXPECT_EQ(reals(10).size(), 9u);

    // Each reset is reported, class 2, by the routine of its own table.
    struct reset_case {
        const char* routine;
        std::function<void()> write;
    };
    const reset_case resets[] = {
        {"add_to_param_dp_table", [] { add_to_param_dp_table(null_vector, {0, 1, 0}, nullptr, true); }},
        {"add_to_param_d2p_table", [] { add_to_param_d2p_table(null_vector, {0, 0, 0}, {0, 0, 0}, nullptr, true); }},
        {"add_to_param_d2p_table", [] { add_to_param_d2p_table({0, 0, 0}, null_vector, {0, 0, 0}, nullptr, true); }},
        {"add_to_param_d2p_table", [] { add_to_param_d2p_table({0, 0, 0}, {0, 0, 0}, null_vector, nullptr, true); }},
    };
    for (const reset_case& c : resets) {
        c.write();
        ERR_record last;
        ERR_last_error(&last);
        EXPECT_STREQ(last.routine, c.routine);
        EXPECT_STREQ(last.file, "FCT_TAB");
        EXPECT_EQ(last.error_class, ERR_mild_internal);
    }

    // Through a written face: parameters asked for but not wanted by the
    // control leave every vertex with a 20704 entry.
    choose({2, 3, 5, 8, 15});
    square(net, 0, 0, 1, 1)->colour = FCT_green;
    FCT_tab_output_face(nullptr, nullptr, 0, net);
    const std::vector<int> notes = ints(15);
    ASSERT_EQ(notes.size(), 8u);
    for (std::size_t k = 0; k < notes.size(); k += 2) EXPECT_EQ(notes[k], FCT_note_null_parameters);
    EXPECT_EQ(reals(8), std::vector<double>(8, 0.0));
}

TEST_F(OutputTables, ParametersAndTransformsReachTheRows)
{
    control.want_parameters = true;
    choose({5, 6, 8});
    square(net, 0, 0, 2, 1)->colour = FCT_green;
    FCT_tab_output_face(nullptr, nullptr, 0, net);
    const std::vector<double> uv = reals(8);
    ASSERT_EQ(uv.size(), 8u);
    EXPECT_EQ((std::vector<double>{uv[0], uv[1]}), (std::vector<double>{2, 0})) << "the first fin ends at (2, 0)";
    EXPECT_EQ(ints(5), (std::vector<int>{0, 1, 2, 3}));
}

// A face that reaches output must leave a trace in the tables: its facets,
// or (20700, its tag).
TEST_F(OutputTables, AFaceWithASurfaceThatWritesNothingGetsAnErrorEntry)
{
    choose({0, 2, 15});
    square(net, 0, 0, 1, 1)->colour = FCT_amber;  // nothing green
    node* face = face_with_net();
    const int tag = DS_tag_of_node(face);
    EXPECT_TRUE(FCT__output_facets(face, nullptr, 1, false, true));
    EXPECT_EQ(ints(15), (std::vector<int>{FCT_note_face_not_faceted, tag}));
    EXPECT_EQ(DS_find_ephemeral(face, FCT_net_eph), nullptr) << "output frees the net";

    // Without a net: the error entry, and false.
    choose({0, 2, 15});
    net = nullptr;
    node* bare = face_with_net();
    EXPECT_FALSE(FCT__output_facets(bare, nullptr, 1, false, true));
    EXPECT_EQ(ints(15), (std::vector<int>{FCT_note_face_not_faceted, DS_tag_of_node(bare)}));

    // A face whose net writes facets has no entry.
    choose({0, 2, 15});
    net = FCT_new_net();
    square(net, 0, 0, 1, 1)->colour = FCT_green;
    node* good = face_with_net();
    EXPECT_TRUE(FCT__output_facets(good, nullptr, 1, false, true));
    EXPECT_TRUE(ints(15).empty());
    EXPECT_EQ(ints(0).size(), 8u);
}

// The index records a face's vertices get while it is written live in the
// net's range: freeing the net after its output leaves nothing of the face
// behind, however many faces a run writes.
TEST_F(OutputTables, TheVertexIndexRecordsOfAFaceGoWithItsNet)
{
    choose({0, 2, 3, 4, 6, 7});
    long long bytes = 0, before = 0, free_chunks = 0, free_bytes = 0, total = 0;
    DS__SA_memory_usage(&bytes, &before, &free_chunks, &free_bytes, &total);
    net->net_start_mark = DS_temp_mark();
    two_squares();
    net->net_end_mark = DS_temp_mark();
    EXPECT_EQ(FCT_tab_output_face(nullptr, nullptr, 0, net), 2);
    const fct_vertex* corner = net->facet->loop->halfedge->vertex;
    ASSERT_NE(corner->indices, nullptr) << "the records exist while the face is written";
    EXPECT_GE(corner->indices->vertex_index, 0);
    FCT_free_net(nullptr, net);
    long long after = 0;
    DS__SA_memory_usage(&bytes, &after, &free_chunks, &free_bytes, &total);
    EXPECT_EQ(after, before) << "every block of the face went with its net";
    net->net_start_mark = net->net_end_mark = nullptr;
}

TEST_F(OutputTables, GreenDigonsNeverReachOutput)
{
    choose({0, 2});
    fct_facet* quad = square(net, 0, 0, 1, 1);
    quad->colour = FCT_green;
    const fct_fvec corners[2] = {planar(1, 1), planar(1, 0)};
    fct_halfedge* side[2] = {ending_at(quad->loop, 1, 0), nullptr};
    fct_facet* digon = FCT_make_polygon_facet(net, 2, side, corners);
    digon->colour = FCT_green;
    node* face = face_with_net();
    FCT__output_facets(face, nullptr, 1, false, true);
    EXPECT_EQ(work().n_facets, 1);
    EXPECT_EQ(work().n_fins, 4);
}

TEST_F(OutputTables, BodyMarksCountTheMergeCandidatesSoFar)
{
    choose({6});
    FCT_tab_mark_body();
    EXPECT_EQ(ints_of(work().body_marks), (std::vector<int>{0}));
    choose({0});
    FCT_tab_mark_body();  // no table 6: no list, nothing written
    EXPECT_EQ(work().body_marks, nullptr);
}

TEST_F(OutputTables, SegmentBoxesAndVertexBlocksFollowTheTransform)
{
    box b{};
    FCT_box_for_segment(&b, nullptr, nullptr);
    EXPECT_TRUE(interval_is_null(b.x)) << "no entity: the null box";

    // Three vertices with normals and first derivatives, under a
    // translation: positions move, directions and parameters do not.
    auto* t = reinterpret_cast<TRANSFORM_s*>(DS_alloc_node(TRANSFORM_nt, 0, DS_temporary, nullptr));
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) t->rotation_matrix[i] = identity[i];
    t->translation_vector = {10, 0, 0};
    t->scale = 1.0;
    t->flag = 1;
    t->perspective_vector = {0, 0, 0};
    std::vector<vector> blocks(5 * 3, vector{1, 2, 3});
    FCT_strip_data strip{};
    FCT_transform_strip_data(&strip, 3, blocks.data(), true, true, 1, nullptr, reinterpret_cast<node*>(t));
    EXPECT_EQ(strip.n_points, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[i].x, 11) << "position moved";
        EXPECT_EQ(blocks[3 + i].x, 1) << "normal kept";
        EXPECT_EQ(blocks[6 + i].x, 1) << "parameters untouched";
        EXPECT_EQ(blocks[9 + i].x, 1) << "derivative kept";
    }
    const int counts[2] = {3, 4};
    std::vector<vector> facet_blocks(7, vector{0, 0, 0});
    FCT_facet_data data{};
    FCT_transform_facet_data(&data, 2, counts, facet_blocks.data(), false, false, 0, nullptr,
                             reinterpret_cast<node*>(t));
    EXPECT_EQ(data.n_vertices, 7);
    EXPECT_EQ(facet_blocks[6].x, 10);
}

}  // namespace
