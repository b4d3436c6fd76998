// The model checks of faces, loops, edges and edge pairs on hand-built
// faces: statuses, the offending point and entity, and the face's cached
// box and marks put back on every way out.
#include "kernel/check/qtp.h"

#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/model/mod.h"
#include "tests/kernel/construct/failure_raised.h"
#include "tests/kernel/geometry/face_loop_fixture.h"

#include <cmath>
#include <optional>
#include <string>

namespace {

// The helpers are static because many tables below store their builders as plain function
// pointers: a lambda converts to one only without captures, so it has no object through which to
// call a member.
class ModelChecks : public FaceLoops {
protected:
    // The groups are given by position. Tests below switch them on singly: the first finds a
    // vertex off the surface (status 6), the second a vertex off its edge's line (5), the third
    // vertices that touch each other (11) or an edge (10). The last stays 0 in every set used
    // here.
    static constexpr QTP_check_tests all_groups{1, 1, 1, 1, 0};
    static constexpr QTP_check_tests without_geometry{0, 1, 1, 1, 0};

    // The square [0, 1]² in the plane z = 0 as a '+' face with one loop.
    static FACE_s* square(std::vector<vector> corners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
    {
        FACE_s* f = face(plane());
        // The corners run counterclockwise seen from +z, the way round an outer loop of a '+' face
        // goes; the tests that add holes list the hole's corners clockwise. Corners passed in the
        // other order would turn the loop inside out.
        polygon_loop(f, corners);
        return f;
    }

    // The halfedges of the face's first loop, in order.
    static std::vector<HALFEDGE_s*> ring_of(FACE_s* f)
    {
        std::vector<HALFEDGE_s*> out;
        // The face needs a first loop with a closed ring, since the walk ends only on meeting its
        // first halfedge again. A halfedge's `vertex` is the one it runs to, so entry i of the
        // result ends at corner i + 1 of the polygon, and the last entry ends at corner 0.
        HALFEDGE_s* h = f->loop->halfedge;
        do {
            out.push_back(h);
            h = h->forward;
        } while (h != f->loop->halfedge);
        return out;
    }

    static node* line_through(vector a, vector b)
    {
        const vector d = b - a;
        // Dividing by the length gives a unit direction, so a parameter on the line is a distance
        // from `a`: between (0, 0, 0) and (1, 0, 0) the end lies at parameter 1, which the
        // trimming test relies on. The two points must differ, or the length is zero.
        return as_node(GDS_create_line(a, (1.0 / length(d)) * d, DS_temporary));
    }

    // A body of the given type owning the face through a shell and region.
    static void own_by_body(FACE_s* f, int body_type)
    {
        // Only the upward pointers are set, from face to shell to region to body, and from shell
        // to body. The body does not know its region nor the shell its face, so this serves checks
        // that climb from the face and not a walk down from the body.
        auto* body = make<BODY_s>(BODY_nt);
        auto* region = make<REGION_s>(REGION_nt);
        auto* shell = make<SHELL_s>(SHELL_nt);
        body->body_type = body_type;
        region->body = body;
        shell->region = region;
        shell->body = body;
        f->shell = shell;
    }

    static bool listed(LIST_s* list, void* entity)
    {
        // A check that finds nothing may leave the caller's list pointer null, so a null list
        // counts as one without the entity.
        if (list == nullptr) return false;
        for (int i = 1; i <= list->list_length; ++i)  // entries count from 1
            if (LIS_pointer_at(list, i) == static_cast<node*>(entity)) return true;
        return false;
    }
};

// ---------------------------------------------------------------------------
// Faces
// ---------------------------------------------------------------------------

TEST_F(ModelChecks, ASoundSquareFacePassesEveryGroupButGeometryWhichWaitsForCurveOnSurface)
{
    FACE_s* f = square();
    vector at = null_vector;
    EXPECT_EQ(QTP_check_face(&at, f, false, without_geometry, nullptr), 1);

    // The status is compared inside the lambda, which is reached only if the check returns; what
    // the call raised is therefore compared on its own afterwards.
    const std::string raised =
        construct_failure_raised([&] { EXPECT_EQ(QTP_check_face(&at, f, false, all_groups, nullptr), 1); });
    EXPECT_EQ(raised, "");
}

TEST_F(ModelChecks, FaceStatusesOfTheGroupsThatDecideWithoutEdgesOnTheSurface)
{
    // `build` is called in the loop at the end, so each face is made just before its check and no
    // row can disturb another's face.
    struct row {
        const char* name;
        QTP_check_tests tests;
        FACE_s* (*build)();
        int status;
    };
    const row rows[] = {
        {"no surface", without_geometry,
         [] {
             FACE_s* f = square();
             f->surface = nullptr;
             return f;
         },
         3},
        {"wire body", without_geometry,
         [] {
             FACE_s* f = square();
             // The square itself is the sound one of the test above; the body type found through
             // the shell and region is all that changes the answer to 2.
             own_by_body(f, 2);
             return f;
         },
         2},
        {"vertex 1e-7 off the plane", {1, 0, 0, 0, 0},
         [] { return square({{0, 0, 0}, {1, 0, 0}, {1, 1, 1e-7}, {0, 1, 0}}); }, 6},
        {"two vertices 5e-9 apart", {0, 0, 1, 0, 0},
         [] { return square({{0, 0, 0}, {1, 0, 0}, {1, 5e-9, 0}, {1, 1, 0}, {0, 1, 0}}); }, 11},
        {"isolated vertex on an edge", {0, 0, 1, 0, 0},
         [] {
             FACE_s* f = square();
             // The point is the middle of the edge from (0, 0) to (1, 0), 0.5 from the nearest
             // corner, so it touches an edge and no vertex: the answer is 10 and not the 11 of two
             // touching vertices.
             vertex_loop(f, {0.5, 0, 0});
             return f;
         },
         10},
        {"vertex 2e-8 off its line, edges only", {0, 1, 0, 0, 0},
         [] {
             FACE_s* f = square();
             HALFEDGE_s* h = f->loop->halfedge;  // (0, 0) to (1, 0)
             // The corner slides 2e-8 along the next edge's line x = 1, which still holds it. Only
             // the first edge, on y = 0, misses it. The shift stays in the plane z = 0, so the
             // vertex is still on the surface.
             h->vertex->point->pvec = {1, 2e-8, 0};
             h->forward->edge->curve = line_through({1, 0, 0}, {1, 1, 0});
             return f;
         },
         5},
    };
    for (const row& r : rows) {
        FACE_s* f = r.build();
        vector at = null_vector;
        EXPECT_EQ(QTP_check_face(&at, f, false, r.tests, nullptr), r.status) << r.name;
    }
}

TEST_F(ModelChecks, TouchingVerticesAreReportedByTheFirstPairOfTheFace)
{
    // A pair-by-pair walk over the face's halfedges gives the pair to report:
    // the sweep over x must find that same pair whatever their x order.
    const auto first_by_walk = [](FACE_s* f) -> std::optional<vector> {
        // The list keeps the face's own order, loop by loop and round each ring; that order
        // defines which pair counts as first.
        std::vector<HALFEDGE_s*> all;
        for (LOOP_s* loop : QTP__face_loops(f))
            for (HALFEDGE_s* h : QTP__loop_ring(loop)) all.push_back(h);
        // The first pair is the one with the smallest i, then the smallest j. In the first row the
        // halfedges end at (4, 0), (4, 5e-9), (4, 2), (0, 2), (0, 2 + 5e-9) and (0, 0), so the
        // walk returns (4, 0), although a sweep from small x meets the pair at x = 0 earlier.
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = i + 1; j < all.size(); ++j)
                if (QTP__vertices_touch(all[i], all[j], false, "TEST")) return all[i]->vertex->point->pvec;
        return std::nullopt;
    };
    const struct {
        const char* name;
        std::vector<vector> outer;
        std::vector<vector> hole;
    } rows[] = {
        {"a pair at large x before a pair at small x",
         {{0, 0, 0}, {4, 0, 0}, {4, 5e-9, 0}, {4, 2, 0}, {0, 2, 0}, {0, 2 + 5e-9, 0}}, {}},
        {"a pair at small x before a pair at large x",
         {{0, 0, 0}, {0, 5e-9, 0}, {4, 0.5, 0}, {4, 2, 0}, {4, 2 + 5e-9, 0}, {0, 3, 0}}, {}},
        {"a hole vertex touching an outer vertex", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}},
         {{1, 1, 0}, {1, 3, 0}, {4 - 5e-9, 4, 0}, {3, 1, 0}}},
        {"three vertices of one x, the last two touching",
         {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 1 + 5e-9, 0}, {0, 3, 0}}, {}},
    };
    for (const auto& r : rows) {
        FACE_s* f = square(r.outer);
        if (!r.hole.empty()) polygon_loop(f, r.hole);
        const std::optional<vector> expected = first_by_walk(f);
        // A row whose vertices do not touch would leave nothing to compare with, and the optional
        // is dereferenced below, so the test stops here in that case.
        ASSERT_TRUE(expected.has_value()) << r.name;
        vector at = null_vector;
        EXPECT_EQ(QTP_check_face(&at, f, false, {0, 0, 1, 0, 0}, nullptr), 11) << r.name;
        EXPECT_EQ(at, *expected) << r.name;
    }
}

TEST_F(ModelChecks, AVertexOffTheSurfaceIsListedWithItsPoint)
{
    FACE_s* f = square({{0, 0, 0}, {1, 0, 0}, {1, 1, 1e-7}, {0, 1, 0}});
    LIST_s* faulty = nullptr;
    vector at = null_vector;
    EXPECT_EQ(QTP_check_face(&at, f, false, {1, 0, 0, 0, 0}, &faulty), 6);
    // The height of 1e-7 shows that the point is the vertex's own position; its foot on the plane
    // would have z = 0.
    EXPECT_NEAR(at.z, 1e-7, 1e-15);
    // Halfedge 1 runs from corner 1 to corner 2, so its vertex is the raised corner (1, 1, 1e-7).
    VERTEX_s* off = ring_of(f)[1]->vertex;
    EXPECT_TRUE(listed(faulty, off));
    // The list is made by the check but belongs to the caller, who has to free it; it may not
    // exist if nothing was listed.
    if (faulty != nullptr) LIS_free(faulty);
}

// A ball of radius 1 rolling along y in the corner of the planes z = 0 and
// x = 0 (spine x = z = 1). A point inside the ball's wedge has parameters
// on the blend wherever it lies; only one on the ball's arc lies on it.
TEST_F(ModelChecks, AVertexOnABlendedEdgeMustLieOnItsArcNotOnlyHaveParameters)
{
    // The sine and cosine of 45 degrees: (1 - s, 1 - s) in x and z is the middle of the ball's
    // arc, about (0.293, 0.293), at distance 1 from the spine.
    const double s = std::sqrt(0.5);
    struct Case {
        const char* name;
        double from_spine;  // distance of the loop's vertices from the spine
        bool off;
    };
    for (const Case& c : {Case{"on the arc", 1.0, false}, Case{"half way to the spine", 0.5, true},
                          Case{"just inside the arc", 0.999, true}}) {
        SCOPED_TRACE(c.name);
        node* floor = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
        node* wall = as_node(GDS_create_plane({0, 0, 0}, {1, 0, 0}, DS_temporary, {0, 1, 0}));
        node* spine = as_node(GDS_create_line({1, 0, 1}, {0, 1, 0}, DS_temporary));
        BLENDED_EDGE_s* blend = GDS_create_blended_edge({floor, 1.0, 0.0, 'R'}, {wall, 1.0, 0.0, 'R'}, spine, '_',
                                                        nullptr, nullptr, '+', DS_temporary);
        const double r = c.from_spine;
        FACE_s* f = face(as_node(blend));
        // All three vertices lie at distance r from the spine, the first two at 45 degrees and the
        // third at 30 degrees from straight down, as 0.5² + 0.866² = 1. The directions stay
        // between those to the two planes, so every vertex is inside the wedge and only r decides
        // whether it is on the arc.
        polygon_loop(f, {{1 - r * s, 0, 1 - r * s}, {1 - r * s, 1, 1 - r * s}, {1 - 0.5 * r, 0.5, 1 - 0.8660254037844386 * r}});
        LIST_s* faulty = nullptr;
        vector at = null_vector;
        const int status = QTP_check_face(&at, f, false, {1, 0, 0, 0, 0}, &faulty);
        VERTEX_s* first = ring_of(f)[0]->vertex;
        // For the vertices on the arc this asks only that the status is not 6; any other status
        // would pass, and the list below must then not hold the first vertex.
        EXPECT_EQ(status == 6, c.off) << status;
        EXPECT_EQ(listed(faulty, first), c.off);
        if (c.off) {
            // The first two vertices share this x, while the third has 1 - 0.5 r: for r = 0.5 that
            // is about 0.646 against 0.75, so the point must be that of one of the first two.
            EXPECT_NEAR(at.x, 1 - r * s, 1e-12);
        }
        if (faulty != nullptr) LIS_free(faulty);
    }
}

TEST_F(ModelChecks, TheFacesBoxAndMarksComeBackAfterTheCheckAndAfterAnUnwindingService)
{
    FACE_s* f = square();
    // The box is looser than the square, so one computed afresh during the check and left on the
    // face would show: its low x would be near 0 and not -1.
    const box b{{-1, 2}, {-1, 2}, {-1, 1}};
    MOD_set_box(as_node(f), b, 'T');
    MOD_mark_face(f, 'P', {0, 1}, {0, 1});
    auto same_as_before = [&](const char* when) {
        box now{};
        char tightness = '?';
        // An ASSERT leaves only this lambda, so after a failure here the test still goes on to its
        // later stages.
        ASSERT_TRUE(MOD_ask_box(as_node(f), &now, &tightness)) << when;
        EXPECT_EQ(tightness, 'T') << when;
        EXPECT_EQ(now.x.low, -1.0) << when;
        EXPECT_EQ(now.z.high, 1.0) << when;
        EXPECT_EQ(f->type, 'P') << when;
        EXPECT_EQ(f->u_int.high, 1.0) << when;
    };
    vector at = null_vector;
    QTP_check_face(&at, f, false, without_geometry, nullptr);
    same_as_before("after a check");

    // Group 0 reaches the curve-on-surface test; the face must be as it was
    // all the same, and the check runs through.
    const std::string raised = construct_failure_raised([&] { QTP_check_face(&at, f, false, all_groups, nullptr); });
    EXPECT_EQ(raised, "");
    same_as_before(raised.empty() ? "after a full check" : "after an unwind");

    // The second half starts from a face with neither box nor marks: whatever the check sets for
    // its own use must be taken off again, not left as a gain.
    MOD_unset_box(as_node(f));
    MOD_unset_face_marks(f);
    QTP_check_face(&at, f, false, without_geometry, nullptr);
    box none{};
    // The starting value differs from the '?' expected below, so the test passes only if the query
    // itself writes the answer for a face without a box.
    char tightness = 'x';
    MOD_ask_box(as_node(f), &none, &tightness);
    EXPECT_EQ(tightness, '?');
    EXPECT_EQ(f->type, '?');
}

// ---------------------------------------------------------------------------
// Loops and the edges at a vertex
// ---------------------------------------------------------------------------

TEST_F(ModelChecks, LoopCombinations)
{
    struct row {
        const char* name;
        FACE_s* (*build)();
        int status;
    };
    const row rows[] = {
        {"outer loop and two holes",
         [] {
             FACE_s* f = square({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
             polygon_loop(f, {{1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}});
             polygon_loop(f, {{5, 5, 0}, {5, 7, 0}, {7, 7, 0}, {7, 5, 0}});
             return f;
         },
         1},
        {"sphere without loops",
         [] { return face(as_node(GDS_create_sphere({0, 0, 0}, 1, '+', DS_temporary, {0, 0, 1}, {1, 0, 0}))); }, 1},
        {"plane without loops", [] { return face(plane()); }, 14},
        {"cylinder between two circles",
         [] {
             // Both circles turn the same way about +z, so only the opposite signs of the two
             // loops make them the lower and the upper bound of one band from z = 0 to z = 2.
             FACE_s* f = face(as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1, '+', DS_temporary, {1, 0, 0})));
             ring_loop(f, circle({0, 0, 0}, {0, 0, 1}, 1), '+');
             ring_loop(f, circle({0, 0, 2}, {0, 0, 1}, 1), '-');
             return f;
         },
         1},
        {"hole outside its outer loop",
         [] {
             FACE_s* f = square();
             polygon_loop(f, {{5, 5, 0}, {5, 7, 0}, {7, 7, 0}, {7, 5, 0}});
             return f;
         },
         14},
    };
    for (const row& r : rows) EXPECT_EQ(QTP_check_loops(r.build(), false), r.status) << r.name;
}

// A plate of many holes is tried hole by hole only with the test points a
// hole's box can hold: the answers stay those of every point against every
// loop, whatever lies where.
TEST_F(ModelChecks, LoopContainmentOnAPlaneOfManyHoles)
{
    // The last hole starts at 1 + 3 * 11 = 34 and ends at 36, which leaves a strip free up to the
    // plate's edge at 40. Being constexpr, the count can be read in the lambda below without a
    // capture.
    constexpr int rows_of_holes = 12;
    // The plate [0, 40]² with a grid of 2 x 2 holes at a pitch of 3, less
    // the hole at `(skip_i, skip_j)`, and `extra` loops of its own.
    auto plate = [](const std::vector<std::vector<vector>>& extra, int skip_i = -1, int skip_j = -1) {
        FACE_s* f = square({{0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {0, 40, 0}});
        for (int i = 0; i < rows_of_holes; ++i)
            for (int j = 0; j < rows_of_holes; ++j) {
                // Indices start at 0, so the default of -1 matches no hole and the grid stays
                // full.
                if (i == skip_i && j == skip_j) continue;
                const double x = 1.0 + 3.0 * i, y = 1.0 + 3.0 * j;
                // The corners go up first and then right, clockwise against the plate's
                // counterclockwise outer loop. Neighbouring holes stay 1 apart: the first spans 1
                // to 3, the next 4 to 6.
                polygon_loop(f, {{x, y, 0}, {x, y + 2, 0}, {x + 2, y + 2, 0}, {x + 2, y, 0}});
            }
        for (const std::vector<vector>& loop : extra) polygon_loop(f, loop);
        return f;
    };
    auto hole = [](double x, double y, double size) {
        return std::vector<vector>{{x, y, 0}, {x, y + size, 0}, {x + size, y + size, 0}, {x + size, y, 0}};
    };
    // Most rows play on the hole (1, 1), which spans 4 to 6 in x and y. The loop from 4.5 to 5.5
    // lies inside it and gives 14, yet gives 1 once that hole is skipped; the loop from 3.5 to 6.5
    // surrounds it, and the one from 5 to 7 overlaps it.
    struct row {
        const char* name;
        std::vector<std::vector<vector>> extra;
        int skip_i, skip_j;
        int status;
    };
    const row rows[] = {
        {"every hole apart", {}, -1, -1, 1},
        {"one more hole in the free strip", {hole(37, 37, 2)}, -1, -1, 1},
        {"a hole nested in another", {hole(4.5, 4.5, 1)}, -1, -1, 14},
        {"a hole crossing another", {hole(5, 5, 2)}, -1, -1, 14},
        {"a hole round another", {hole(3.5, 3.5, 3)}, -1, -1, 14},
        {"a hole beyond the outer loop", {hole(41, 41, 2)}, -1, -1, 14},
        {"a hole in a gap left by a missing one", {hole(4.5, 4.5, 1)}, 1, 1, 1},
        // Each loop is tried by one test point of each other loop: holes
        // that cross with neither point in the other pass this step (the
        // edge clash test finds them), as they always have.
        {"a hole crossing the first, neither test point in the other", {hole(0.5, 0.5, 1)}, -1, -1, 1},
    };
    for (const row& r : rows) EXPECT_EQ(QTP_check_loops(plate(r.extra, r.skip_i, r.skip_j), false), r.status) << r.name;

    // An isolated vertex on the plate is sound; one inside a hole is not.
    FACE_s* on_plate = plate({});
    vertex_loop(on_plate, {38, 38, 0});
    EXPECT_EQ(QTP_check_loops(on_plate, false), 1);
    FACE_s* in_hole = plate({});
    // This is the centre of the first hole, which spans 1 to 3, while (38, 38) above lies in the
    // free strip beyond 36.
    vertex_loop(in_hole, {2, 2, 0});
    EXPECT_EQ(QTP_check_loops(in_hole, false), 14);
}

TEST_F(ModelChecks, TwoEdgesAtAVertexPassUnorderedAndAFaceWithoutSurfaceAlways)
{
    FACE_s* f = square();
    // The ring meets each corner once as the end of a halfedge, so all four vertices are tried.
    // Two edges round a vertex have just one cyclic order.
    for (HALFEDGE_s* h : ring_of(f)) EXPECT_TRUE(QTP_check_edges_at_vertex(h->vertex, f, false));
    f->surface = nullptr;
    EXPECT_TRUE(QTP_check_edges_at_vertex(ring_of(f)[0]->vertex, f, false));
}

// ---------------------------------------------------------------------------
// Edges
// ---------------------------------------------------------------------------

TEST_F(ModelChecks, EdgeStatuses)
{
    struct row {
        const char* name;
        EDGE_s* (*build)();
        int status;
    };
    const row rows[] = {
        {"sound line", [] { return edge(line_through({0, 0, 0}, {1, 0, 0}), vertex({0, 0, 0}), vertex({1, 0, 0})); },
         1},
        {"line 2e-8 from its start vertex",
         [] { return edge(line_through({0, 0, 0}, {1, 0, 0}), vertex({0, 2e-8, 0}), vertex({1, 0, 0})); }, 3},
        // A curve that gives its vertex no parameter at all (a circle's
        // centre), not one that merely passes beside it.
        {"circle whose centre is its start vertex",
         [] { return edge(as_node(circle({0, 0, 0}, {0, 0, 1}, 1)), vertex({0, 0, 0}), vertex({1, 0, 0})); }, 15},
        {"tolerant start vertex on a plain line",
         [] {
             VERTEX_s* from = vertex({0, 0, 0});
             // One tolerant vertex is enough for status 9, though the other end and the edge
             // itself carry no tolerance.
             from->tolerance = 1e-5;
             return edge(line_through({0, 0, 0}, {1, 0, 0}), from, vertex({1, 0, 0}));
         },
         9},
        {"tolerant edge with a plain line",
         [] {
             EDGE_s* e = edge(line_through({0, 0, 0}, {1, 0, 0}), vertex({0, 0, 0}), vertex({1, 0, 0}));
             e->tolerance = 1e-5;
             return e;
         },
         10},
        {"vertex tolerance below the edge's",
         [] {
             VERTEX_s* from = vertex({0, 0, 0});
             VERTEX_s* to = vertex({1, 0, 0});
             from->tolerance = to->tolerance = 1e-5;
             // A trimmed curve takes the place of the plain line that gave 10 in the row above, so
             // the status 3 comes from the tolerances alone: 1e-5 at the vertices against 2e-5 on
             // the edge.
             node* nominal = as_node(
                 GDS_create_trimmed_curve(line_through({0, 0, 0}, {1, 0, 0}), {0, 0, 0}, {1, 0, 0}, 0, 1, DS_temporary));
             EDGE_s* e = edge(nominal, from, to);
             e->tolerance = 2e-5;
             return e;
         },
         3},
        {"ring on a full circle", [] { return edge(as_node(circle({0, 0, 0}, {0, 0, 1}, 1)), nullptr, nullptr); }, 1},
        // A closed ring does not excuse an accurate edge's halfedge curve.
        {"accurate ring with a curve on its halfedge in a face",
         [] {
             node* full = as_node(circle({0, 0, 0}, {0, 0, 1}, 1));
             EDGE_s* e = edge(full, nullptr, nullptr);
             close_ring(add_loop(face(plane())), {e->halfedge});
             // The edge keeps its own curve as well. The bare ring two rows' worth simpler, with
             // no curve on a halfedge, passes with 1, so this second curve is what brings the 10.
             e->halfedge->curve = full;
             return e;
         },
         10},
        {"ring on an open arc",
         [] {
             // The quarter circle from (1, 0) to (0, 1), parameters 0 to π/2, does not close, and
             // an edge without vertices has nothing for its open ends to stop at.
             node* arc = as_node(GDS_create_trimmed_curve(as_node(circle({0, 0, 0}, {0, 0, 1}, 1)), {1, 0, 0},
                                                          {0, 1, 0}, 0, 1.5707963267948966, DS_temporary));
             return edge(arc, nullptr, nullptr);
         },
         5},
        {"end vertices within their tolerances",
         [] { return edge(line_through({0, 0, 0}, {1, 0, 0}), vertex({0, 0, 0}), vertex({5e-9, 0, 0})); }, 6},
        {"accurate edge without curve", [] { return edge(nullptr, vertex({0, 0, 0}), vertex({1, 0, 0})); }, 2},
    };
    for (const row& r : rows) EXPECT_EQ(QTP_check_edge(r.build(), false, false, nullptr), r.status) << r.name;
}

TEST_F(ModelChecks, AVertexOffItsLineIsReportedListedAndPlaced)
{
    VERTEX_s* from = vertex({0, 2e-8, 0});
    EDGE_s* e = edge(line_through({0, 0, 0}, {1, 0, 0}), from, vertex({1, 0, 0}));
    LIST_s* faulty = nullptr;
    vector at = null_vector;
    // The inner routine is called directly, so the error record below names it. The record holds
    // the latest error, so it has to be read before another check runs.
    EXPECT_EQ(QTP__edge_geom_vs_topol(&at, e, true, false, &faulty), 3);
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_STREQ(last.routine, "QTP__edge_geom_vs_topol");
    EXPECT_STREQ(last.file, "QTP_CHECK_EDGES");
    // The y of 2e-8 is the vertex's own; the nearest point of the line would have y = 0.
    EXPECT_EQ(at.y, 2e-8);
    EXPECT_TRUE(listed(faulty, from));
    if (faulty != nullptr) LIS_free(faulty);
}

TEST_F(ModelChecks, EdgePairs)
{
    node* flat = plane();
    // These vertices are shared as objects: edges built on the same pointer meet topologically,
    // whereas equal coordinates in separate vertices do not make them neighbours.
    VERTEX_s* o = vertex({0, 0, 0});
    VERTEX_s* a = vertex({2, 0, 0});
    VERTEX_s* b = vertex({0, 2, 0});
    struct row {
        const char* name;
        EDGE_s* first;
        EDGE_s* second;
        int status;
    };
    // The crossing lines y = x and x + y = 2 meet at (1, 1), inside both edges. The last pair
    // shares both end vertices, which excuses contact there but not along the whole length between
    // them.
    const row rows[] = {
        {"boxes apart", edge(line_through({0, 0, 0}, {1, 0, 0}), vertex({0, 0, 0}), vertex({1, 0, 0})),
         edge(line_through({0, 5, 0}, {1, 5, 0}), vertex({0, 5, 0}), vertex({1, 5, 0})), 1},
        {"disjoint edges crossing", edge(line_through({0, 0, 0}, {2, 2, 0}), vertex({0, 0, 0}), vertex({2, 2, 0})),
         edge(line_through({0, 2, 0}, {2, 0, 0}), vertex({0, 2, 0}), vertex({2, 0, 0})), 2},
        {"meeting only at their vertex", edge(line_through({0, 0, 0}, {2, 0, 0}), o, a),
         edge(line_through({0, 0, 0}, {0, 2, 0}), o, b), 1},
        {"same ends on top of each other", edge(line_through({0, 0, 0}, {2, 0, 0}), o, a),
         edge(line_through({0, 0, 0}, {2, 0, 0}), o, a), 2},
    };
    for (const row& r : rows) {
        vector at = null_vector;
        EXPECT_EQ(QTP_check_edge_edge(&at, r.first, r.second, flat, false, nullptr, nullptr), r.status) << r.name;
        // The row is picked by its text, so renaming it in the table alone would silently drop the
        // two comparisons of the crossing point.
        if (std::string(r.name) == "disjoint edges crossing") {
            EXPECT_NEAR(at.x, 1.0, 1e-9);
            EXPECT_NEAR(at.y, 1.0, 1e-9);
        }
    }
}

// Edge pairs on cubic B-curves that share a vertex with a line or with each
// other: where the curves' control polygons fan out from the vertex apart,
// the pair passes at once; where a curve comes back across the other edge
// (its polygon leaving the vertex along the line, or ending at the vertex
// so that its polygon runs into it) the crossing is found, whichever end of
// the curve the vertex is.
TEST_F(ModelChecks, EdgePairsOnCubicBCurvesSharingAVertex)
{
    const auto cubic = [](std::vector<vector> points) {
        std::vector<double> values;
        for (const vector& p : points) values.insert(values.end(), {p.x, p.y, p.z});
        // Two knots of multiplicity 4 make the 8 that four points of degree 3 need, and pin the
        // curve's ends to its first and last control points. Exactly four points must be passed,
        // because the count in the call is fixed.
        const double knots[] = {0, 1};
        const int mults[] = {4, 4};
        return as_node(GDS_create_b_curve(3, 3, 4, values.data(), 2, knots, mults, false, false, false, DS_temporary));
    };
    // The curve from its first control point to its last, as an edge
    // between vertices there; the shared vertex o is one of them.
    VERTEX_s* o = vertex({0, 0, 0});
    const auto curve_edge = [&](std::vector<vector> points) {
        // The comparison is exact, which the literal zeros of the rows allow. A point at the
        // origin takes the shared vertex `o` itself; a new vertex there would make the pair
        // disjoint edges that touch.
        const auto at_o = [](vector p) { return p.x == 0.0 && p.y == 0.0 && p.z == 0.0; };
        VERTEX_s* first = at_o(points.front()) ? o : vertex(points.front());
        VERTEX_s* last = at_o(points.back()) ? o : vertex(points.back());
        return edge(cubic(points), first, last);
    };
    EDGE_s* along_x = edge(line_through({0, 0, 0}, {2, 0, 0}), o, vertex({2, 0, 0}));
    node* flat = plane();
    struct row {
        const char* name;
        EDGE_s* curve;
        EDGE_s* other;
        int status;
    };
    // The wave really crosses: its height is about 0.058 at t = 0.25, -0.007 at t = 0.6 (x about
    // 1.17) and 0.1 at the end. The curve that swings back is at y = -0.0625 for t = 0.5 and x =
    // 0.825. Both crossings fall within the line's 0 to 2, away from the vertex.
    const row rows[] = {
        {"an arc leaving the vertex at about 60 degrees",
         curve_edge({{0, 0, 0}, {0.5, 0.87, 0}, {1.2, 1.5, 0}, {1.6, 2.4, 0}}), along_x, 1},
        {"the same arc ending at the vertex", curve_edge({{1.6, 2.4, 0}, {1.2, 1.5, 0}, {0.5, 0.87, 0}, {0, 0, 0}}),
         along_x, 1},
        {"an arch whose polygon fans out wide", curve_edge({{0, 0, 0}, {0.1, 1, 0}, {0.9, 1.2, 0}, {1, 0.3, 0}}),
         along_x, 1},
        {"a wave leaving along the line and crossing it",
         curve_edge({{0, 0, 0}, {0.6, 0.2, 0}, {1.3, -0.2, 0}, {2, 0.1, 0}}), along_x, 2},
        {"the same wave ending at the vertex", curve_edge({{2, 0.1, 0}, {1.3, -0.2, 0}, {0.6, 0.2, 0}, {0, 0, 0}}),
         along_x, 2},
        {"a curve leaving upwards that swings back down across the line",
         curve_edge({{0, 0, 0}, {0.2, 2, 0}, {1.5, -2.5, 0}, {1.5, 1, 0}}), along_x, 2},
        {"two arcs leaving the vertex back to back",
         curve_edge({{0, 0, 0}, {0.5, 0.87, 0}, {1.2, 1.5, 0}, {1.6, 2.4, 0}}),
         curve_edge({{-1.6, -2.4, 0}, {-1.2, -1.5, 0}, {-0.5, -0.87, 0}, {0, 0, 0}}), 1},
    };
    for (const row& r : rows) {
        vector at = null_vector;
        EXPECT_EQ(QTP_check_edge_edge(&at, r.curve, r.other, flat, false, nullptr, nullptr), r.status) << r.name;
        // Swapping the edges must not change the status, so a shortcut taken for a curve in one
        // position has to hold in the other too.
        EXPECT_EQ(QTP_check_edge_edge(&at, r.other, r.curve, flat, false, nullptr, nullptr), r.status)
            << r.name << ", the other way round";
    }
}

TEST_F(ModelChecks, ANullSurfaceWithSolidEdgesIsACallerFault)
{
    EDGE_s* first = edge(line_through({0, 0, 0}, {1, 0, 0}), vertex({0, 0, 0}), vertex({1, 0, 0}));
    EDGE_s* second = edge(line_through({0, 1, 0}, {1, 1, 0}), vertex({0, 1, 0}), vertex({1, 1, 0}));
    FACE_s* f = face(plane());
    LOOP_s* l = add_loop(f);
    // The loop is closed on this one halfedge merely to tie the first edge to a face; it is no
    // sound boundary. The second edge stays free of any face.
    close_ring(l, {first->halfedge});
    vector at = null_vector;
    // The return of 0 is distinct from the statuses 1 and 2 of a finished check; the reason is
    // read from the error record.
    EXPECT_EQ(QTP_check_edge_edge(&at, first, second, nullptr, false, nullptr, nullptr), 0);
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_EQ(last.error_class, ERR_mild_interface);
    EXPECT_STREQ(last.routine, "QTP_check_edge_edge");
}

// ---------------------------------------------------------------------------
// Trimming a tolerant curve end into its vertex
// ---------------------------------------------------------------------------

TEST_F(ModelChecks, TrimmingMovesEachEndAVertexToleranceIntoTheCurve)
{
    node* line = line_through({0, 0, 0}, {1, 0, 0});
    VERTEX_s* from = vertex({0, 0, 0});
    VERTEX_s* to = vertex({1, 0, 0});
    from->tolerance = to->tolerance = 1e-4;
    EDGE_s* e = edge(line, from, to);
    e->tolerance = 3e-5;
    // Each end starts as the vertex sees it: its position, its parameter on the line, the vertex
    // tolerance 1e-4 and the vertex position as centre. The bounded curve holds pointers to both
    // ends, so trimming it changes these locals.
    tol_cvec start{line, {0, 0, 0}, 0.0, 1e-4, {0, 0, 0}};
    tol_cvec end{line, {1, 0, 0}, 1.0, 1e-4, {1, 0, 0}};
    tol_bounded_curve t{&start, &end, 3e-5};

    ASSERT_TRUE(QTP__trim_tbc_to_vertex(&t, 1, e->halfedge));
    EXPECT_NEAR(end.pvec.x, 1 - 1e-4, 1e-12);
    // The parameter moves by the same 1e-4 as the point, to 0.9999, because the line has a unit
    // direction. The end then takes the edge's tolerance 3e-5 in place of the vertex's, and its
    // centre is cleared.
    EXPECT_NEAR(end.t, 1 - 1e-4, 1e-12);
    EXPECT_EQ(end.tol, 3e-5);
    EXPECT_TRUE(vector_is_null(end.cntr));

    // The start is trimmed with the opposite halfedge, since a halfedge's vertex is the one it
    // runs to and the other one runs back to `from`. The end trimmed before stays as it is.
    ASSERT_TRUE(QTP__trim_tbc_to_vertex(&t, 0, e->halfedge->other));
    EXPECT_NEAR(start.pvec.x, 1e-4, 1e-12);
    EXPECT_NEAR(start.pvec.y, 0.0, 1e-15);
    EXPECT_EQ(start.tol, 3e-5);
}

}  // namespace
