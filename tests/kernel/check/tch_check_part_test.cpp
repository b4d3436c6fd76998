// The data-structure checker on sound parts and on parts with one field
// changed: what it answers, which report ends or fails the check, and that it
// leaves no record and no traversal mark behind.
#include "kernel/check/tch.h"

#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/interface/gm_session.h"
#include "kernel/data/mod_services.h"
#include "kernel/model/mod.h"
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/transfer/cube_fixture.h"
#include "tests/kernel/transfer/ringed_cube.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Nothing checks that the node really is a T, so the caller must know its type. One of the
// bad-link cases depends on this to store an edge where a fin belongs.
template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}
template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

// Gives each test a session of its own, so the nodes that the tag scan visits are those the test
// itself made or received. The helpers read the reports captured since the last clear.
class DataStructureCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        // The mere presence of SHOW in the environment turns printing on; its value is not looked
        // at, so SHOW=0 prints as well.
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        // The switch hands back the former setting, which TearDown puts back so that one test does
        // not alter the diagnostics of the next.
        previous_diagnostics = ERR_diagnostics_switch(1);
    }
    void TearDown() override
    {
        ERR_diagnostics_switch(previous_diagnostics);
        EXPECT_EQ(GM_session_stop(), 0);
    }

    // Runs the check with the reports captured; then nothing of the check
    // may be left on any node.
    int check(node* part, bool topology_only, bool connectedness = false)
    {
        // Clearing first means that after two calls in a row the report helpers speak of the
        // second run alone.
        capture.clear();
        const int result = TCH_check_part(part, topology_only, connectedness);
        expect_nothing_left();
        return result;
    }

    // Scans the tags of the whole session rather than the nodes of the checked part, so a mark
    // left on a second cube or on a foreign node is found too. It must run with no traversal
    // claimed by the test itself, since it expects a depth of -1.
    static void expect_nothing_left()
    {
        EXPECT_EQ(DS_traverse_depth(), -1) << "a traversal mark is still claimed";
        for (int t = 1; t <= DS_highest_tag(); ++t) {
            node* n = DS_node_of_tag(t);
            // Tags with no node behind them are passed over.
            if (n == nullptr) continue;
            EXPECT_EQ(DS_find_ephemeral(n, TCH_traverse_eph_class), nullptr) << "a record survives on tag " << t;
            EXPECT_EQ(DS__traversal_bits(*DS__header_of(n)), 0) << "a traversal bit is left on tag " << t;
        }
    }

    // Compares the raw format, before any values are put in, so an expected text must keep its $
    // placeholders, quotes and line ends exactly. A report with the same format from another
    // module does not count.
    bool reported(const std::string& format) const
    {
        for (const captured_report& r : capture.all())
            if (r.module == "TCH" && r.format == format) return true;
        return false;
    }
    int count_reported(const std::string& format) const
    {
        int n = 0;
        for (const captured_report& r : capture.all())
            if (r.module == "TCH" && r.format == format) ++n;
        return n;
    }
    // Reports of other modules that follow are ignored, and the answer is an empty string when the
    // checker reported nothing.
    std::string last_tch_format() const
    {
        std::string last;
        for (const captured_report& r : capture.all())
            if (r.module == "TCH") last = r.format;
        return last;
    }
    // Used as the message of failed expectations. The message is built only after the check has
    // run and the expectation has failed, so it shows the reports of that very run.
    std::string all_formats() const
    {
        std::string text;
        for (const captured_report& r : capture.all())
            text += "  [" + std::to_string(r.error_class) + "] " + r.module + " " + r.routine + ": " + r.format + "\n";
        return text;
    }

    // Tests that call a checker routine directly, without check(), must clear this themselves
    // before the call.
    report_capture capture;
    // The starting value is what TearDown passes on if SetUp stops at the failed session start,
    // before the switch is read.
    int previous_diagnostics = 0;
};

// The first face of the back shell's face chain: the first the walk checks.
FACE_s* first_checked_face(const cube_nodes& cube)
{
    // Reached through the shell instead of taking faces[0], so that no order of the array relative
    // to the chain is assumed.
    return as<FACE_s>(cube.faces[0])->shell->face;
}

EDGE_s* edge_of(const cube_nodes& cube, int i) { return as<EDGE_s>(cube.edges[i]); }

TEST_F(DataStructureCheck, a_sound_cube_passes_in_both_modes)
{
    cube_nodes cube = build_cube(false);
    EXPECT_EQ(check(cube.body, true, true), 0) << all_formats();
    EXPECT_EQ(check(cube.body, false, true), 0) << all_formats();
    for (node* v : cube.vertices) {
        capture.clear();
        // The lambda ends the temp scope before the result is examined, so each vertex gets a
        // fresh frame. Calls to a single checker routine open such a scope themselves, while
        // TCH_check_part is called without one.
        const bool sound = [&] {
            DS_temp_scope frame;
            return TCH_check_vertex(v, cube.body);
        }();
        EXPECT_TRUE(sound) << all_formats();
    }
    // The vertex calls above bypass check(), so the search for leftovers is made here, once for
    // all of them.
    expect_nothing_left();
}

TEST_F(DataStructureCheck, a_received_cube_passes_in_both_modes)
{
    const std::string key = std::string(GRAVOLITH_TEST_DATA) + "/transfer/cube.xmt_txt";
    int n_parts = 0;
    int* tags = nullptr;
    ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
    ASSERT_GE(n_parts, 1);
    node* body = DS_node_of_tag(tags[0]);
    // The caller owns the tag array. It can go now because the body has already been looked up and
    // is held by pointer; only the first received part is checked.
    std::free(tags);
    EXPECT_EQ(check(body, true, true), 0) << all_formats();
    EXPECT_EQ(check(body, false, true), 0) << all_formats();
}

TEST_F(DataStructureCheck, an_assembly_instancing_the_cube_twice_passes)
{
    cube_nodes cube = build_cube(false);
    assembly_builder builder;
    ASSEMBLY_s* assembly = builder.assembly();
    // Both instances name the same body, so the check meets it twice below one assembly. That is
    // sharing and not a cycle, and must pass.
    builder.instance(assembly, cube.body);
    builder.instance(assembly, cube.body);
    EXPECT_EQ(check(N(assembly), false), 0) << all_formats();
    EXPECT_EQ(check(N(assembly), true), 0) << all_formats();
}

// One field changed on a fresh cube; what the check answers and reports.
struct corruption {
    const char* name;
    // Applied to a cube that is sound until then; it may alter several links where one alone would
    // not give the intended fault.
    std::function<void(cube_nodes&)> change;
    bool topology_only;
    int result;
    const char* report;      // the report expected (its format)
    bool report_is_last;     // nothing of the checker is reported after it
};

TEST_F(DataStructureCheck, single_corruptions_of_a_cube_are_found)
{
    const corruption cases[] = {
        {"a face's loop chain loops back after its third loop",
         [](cube_nodes& cube) {
             FACE_s* face = first_checked_face(cube);
             LOOP_s* second = face->next->loop;
             LOOP_s* third = face->next->next->loop;
             // The two borrowed loops are made to name the first face, in agreement with the chain
             // they now hang in. The chain itself then runs first loop, second, third and back to
             // the first, and that cycle is what the report must name.
             second->face = face;
             third->face = face;
             face->loop->next = second;
             second->next = third;
             third->next = face->loop;
         },
         true, 1, "\"$s\" chain of $=node loops on itself after $=node.\n", true},
        {"a forward link whose target's backward link names another node",
         [](cube_nodes& cube) { as<VERTEX_s>(cube.vertices[2])->previous = as<VERTEX_s>(cube.vertices[5]); }, true,
         1, "\"$s\" of $=node is $p\nbut \"$s\" of $p is $p, not $p.\n", true},
        {"three fins of one edge on one face, two of them positive",
         [](cube_nodes& cube) {
             // Type 6 is a general body. An edge with three fins is not manifold, so the body must
             // be of a kind that may hold one, or the fault under test would not be the only one.
             as<BODY_s>(cube.body)->body_type = 6;
             EDGE_s* edge = edge_of(cube, 0);
             HALFEDGE_s* plus = edge->halfedge;
             HALFEDGE_s* minus = plus->other;
             // The ring through `other` becomes plus, minus, extra, plus, with the senses +, -, +.
             // The new fin is entered in this ring only; the loop's forward ring and the vertex's
             // fin chain stay as they were.
             auto* extra = as<HALFEDGE_s>(DS_alloc_node(HALFEDGE_nt, 0, DS_permanent, nullptr));
             extra->edge = edge;
             extra->sense = '+';
             extra->vertex = plus->vertex;
             extra->loop = plus->loop;
             // With all three fins on one loop the face meets the edge twice in the positive
             // direction. One fin of each sense would be a seam, which a later test shows to be
             // sound.
             minus->loop = plus->loop;
             minus->other = extra;
             extra->other = plus;
         },
         true, 1, "$=node meets $=node more than once in a single direction.", true},
        {"a loop running against its edges",
         [](cube_nodes& cube) {
             as<BODY_s>(cube.body)->body_type = 6;
             LOOP_s* loop = as<FACE_s>(cube.faces[3])->loop;
             HALFEDGE_s* h = loop->halfedge;
             do {
                 // The old forward link is saved before it is overwritten, because the walk
                 // continues along the old order. A ring a, b, c, d ends up as a, d, c, b, while
                 // each fin keeps its edge, sense and vertex and so disagrees with its new
                 // neighbours.
                 HALFEDGE_s* forward = h->forward;
                 h->forward = h->backward;
                 h->backward = forward;
                 h = forward;
             } while (h != loop->halfedge);
         },
         true, 1, "Halfedge swimming against the tide:\n$node\nShould point to $=node", true},
        {"a list of the part holding a face of another body",
         [](cube_nodes& cube) {
             // The foreign face belongs to a complete second cube, so the node itself is valid and
             // the fault lies only in its being reached from this part. The case needs the full
             // check, as lists are not examined when only topology is.
             cube_nodes other = build_cube(false, {1, 0, 0});
             LIST_s* list = LIS_create(4, 1);
             list->owner = cube.body;
             LIS_append_pointer(list, other.faces[0]);
             as<BODY_s>(cube.body)->list = list;
         },
         false, 1, "Unexpected $=node is referenced from $=node.\n", true},
        {"a new part with a key",
         [](cube_nodes& cube) {
             as<BODY_s>(cube.body)->key = as<KEY_s>(DS_alloc_node(KEY_nt, 3, DS_permanent, nullptr));
         },
         true, 1, "$part_state part $p has key $p.\n", true},
        {"a part of state 6",
         [](cube_nodes& cube) { as<BODY_s>(cube.body)->state = 6; }, true, 1, "Part $p has bad state code $d.\n",
         true},
        {"an other ring that never returns to its primary fin",
         [](cube_nodes& cube) {
             as<BODY_s>(cube.body)->body_type = 6;
             EDGE_s* edge = edge_of(cube, 1);
             HALFEDGE_s* minus = edge->halfedge->other;
             // The ring runs plus, minus, extra, minus, extra and so on. It never comes back to
             // plus, so a walk that waited only for its starting fin would not end.
             auto* extra = as<HALFEDGE_s>(DS_alloc_node(HALFEDGE_nt, 0, DS_permanent, nullptr));
             extra->edge = edge;
             extra->sense = '-';
             extra->vertex = minus->vertex;
             minus->other = extra;
             extra->other = minus;
         },
         true, 1, "Halfedge other ring has looped without returning to the start halfedge", true},
        {"a next_at_vx chain with a cycle",
         [](cube_nodes& cube) {
             // For fins a, b, c the last link is set from null to b, giving a, b, c, b, c. The
             // cycle leaves out a, so comparing with the start is not enough to notice it. The
             // chain must hold at least two fins, or the copied link would be null and nothing
             // would change.
             HALFEDGE_s* first = as<VERTEX_s>(cube.vertices[0])->halfedge;
             HALFEDGE_s* last = first;
             while (last->next_at_vx != nullptr) last = last->next_at_vx;
             last->next_at_vx = first->next_at_vx;
         },
         true, 1, "$s of $p loops without returning to $p.\n", true},
    };
    for (const corruption& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cube for each case keeps the faults from adding up. Earlier cubes stay in the
        // session and are still covered by the scan for leftovers.
        cube_nodes cube = build_cube(false);
        c.change(cube);
        EXPECT_EQ(check(cube.body, c.topology_only, true), c.result) << all_formats();
        EXPECT_TRUE(reported(c.report)) << all_formats();
        if (c.report_is_last) {
            EXPECT_EQ(last_tch_format(), c.report) << all_formats();
        }
    }
}

TEST_F(DataStructureCheck, links_to_no_valid_node_end_the_check_without_harm)
{
    struct bad_link {
        const char* name;
        std::function<void(cube_nodes&)> change;
    };
    const bad_link cases[] = {
        {"a vertex's point inside another node",
         [](cube_nodes& cube) {
             // The address is 8 bytes into a face node: it is not null and its memory can be read,
             // but no node begins there. A test for null would therefore let it through.
             as<VERTEX_s>(cube.vertices[3])->point = reinterpret_cast<POINT_s*>(
                 reinterpret_cast<char*>(cube.faces[1]) + 8);
         }},
        {"a face's surface naming a vertex",
         [](cube_nodes& cube) { as<FACE_s>(cube.faces[2])->surface = cube.vertices[0]; }},
        {"a fin's other naming an edge",
         [](cube_nodes& cube) { edge_of(cube, 4)->halfedge->other->other = as<HALFEDGE_s>(cube.edges[5]); }},
    };
    for (const bad_link& c : cases) {
        SCOPED_TRACE(c.name);
        cube_nodes cube = build_cube(false);
        c.change(cube);
        // Only the answer is fixed here, not the report. The second run is made on the same
        // damaged cube, so both modes must cope with the link.
        EXPECT_EQ(check(cube.body, true, true), 1) << all_formats();
        EXPECT_EQ(check(cube.body, false, true), 1) << all_formats();
    }
}

TEST_F(DataStructureCheck, a_stray_reference_is_reported_once)
{
    cube_nodes cube = build_cube(false);
    cube_nodes other = build_cube(false, {1, 0, 0});
    LIST_s* list = LIS_create(4, 1);
    list->owner = cube.body;
    LIS_append_pointer(list, other.faces[0]);
    // Two foreign faces are listed but one report is expected: the check must end at the first
    // stray reference and never reach the comparison of hit counts, which would only repeat the
    // trouble in other words.
    LIS_append_pointer(list, other.faces[1]);
    as<BODY_s>(cube.body)->list = list;
    EXPECT_EQ(check(cube.body, false), 1);
    EXPECT_EQ(count_reported("Unexpected $=node is referenced from $=node.\n"), 1) << all_formats();
    EXPECT_FALSE(reported("$=node has been hit $d time(s); should be $d time(s).\n")) << all_formats();
}

TEST_F(DataStructureCheck, what_is_not_a_fault_passes)
{
    struct allowed {
        const char* name;
        std::function<void(cube_nodes&)> change;
        bool topology_only;
        const char* warning;  // a warning expected, or null
    };
    const allowed cases[] = {
        {"an unused surface owned by the body",
         [](cube_nodes& cube) {
             auto* body = as<BODY_s>(cube.body);
             auto* plane = as<PLANE_s>(DS_alloc_node(PLANE_nt, 0, DS_permanent, nullptr));
             // The plane is made sound in every other way: an owner, a sense, perpendicular unit
             // axes and a node id of its own. Being unused is then all there is to remark on.
             plane->owner = cube.body;
             // Raising the body's highest id and taking the result keeps the id unique and within
             // the body's limit: if the highest was 40, both become 41.
             plane->node_id = ++body->highest_node_id;
             plane->sense = '+';
             plane->normal = {0, 0, 1};
             plane->x_axis = {1, 0, 0};
             plane->next = body->boundary_surface;
             // The old head must get its backward link before the body's pointer is moved to the
             // new plane. It is viewed as a LINE_s just to reach `previous`, which counts on that
             // field having the same place in the surface's own structure.
             if (body->boundary_surface != nullptr) as<LINE_s>(body->boundary_surface)->previous = N(plane);
             body->boundary_surface = N(plane);
         },
         false, "Geometry $=node in $=node is not used by any topol or geom.\n"},
        {"a broken list chain when only topology is checked",
         [](cube_nodes& cube) {
             LIST_s* list = LIS_create(4, 1);
             list->owner = cube.faces[0];
             // A list that names itself as its predecessor is a broken chain, and its owner is a
             // face although it hangs on the body. Neither may matter, because this case does not
             // ask for lists to be checked.
             list->previous = list;
             as<BODY_s>(cube.body)->list = list;
         },
         true, nullptr},
    };
    for (const allowed& c : cases) {
        SCOPED_TRACE(c.name);
        cube_nodes cube = build_cube(false);
        c.change(cube);
        EXPECT_EQ(check(cube.body, c.topology_only, true), 0) << all_formats();
        // A null warning means that only the answer 0 is required; reports that may have been made
        // are not examined.
        if (c.warning != nullptr) {
            EXPECT_TRUE(reported(c.warning)) << all_formats();
        }
    }
}

TEST_F(DataStructureCheck, two_fins_of_one_face_in_opposite_senses_are_a_seam)
{
    cube_nodes cube = build_cube(false);
    EDGE_s* edge = edge_of(cube, 2);
    // The edge's two fins, one of each sense, now name the same loop. The second fin still runs in
    // the forward ring of its old loop, so the body as a whole no longer agrees with itself; that
    // is why the edge test is called alone.
    edge->halfedge->other->loop = edge->halfedge->loop;
    capture.clear();
    // An error raised inside the checker is turned into the answer false, so it fails the
    // expectation below and leaves the test running.
    const bool sound = ERR_protect(
        [&] {
            DS_temp_scope frame;
            return TCH__edge(N(edge), cube.body);
        },
        [](const ERR_record&) { return false; });
    EXPECT_TRUE(sound) << all_formats();
    expect_nothing_left();
}

TEST_F(DataStructureCheck, an_assembly_that_instances_itself_below_its_root_ends)
{
    cube_nodes cube = build_cube(false);
    assembly_builder builder;
    ASSEMBLY_s* root = builder.assembly();
    ASSEMBLY_s* middle = builder.assembly();
    ASSEMBLY_s* lower = builder.assembly();
    // The instances run root, middle, lower and back to middle. The cycle does not pass through
    // the root, so comparing each sub-part with the root alone would never end the descent.
    builder.instance(root, N(middle));
    builder.instance(middle, N(lower));
    builder.instance(lower, N(middle));
    builder.instance(lower, cube.body);
    capture.clear();
    const bool sound = ERR_protect(
        [&] {
            DS_temp_scope frame;
            return TCH__sub_parts(N(root), nullptr, N(root));
        },
        [](const ERR_record&) { return false; });
    EXPECT_FALSE(sound);
    EXPECT_TRUE(reported("Cyclic ref: $=node is a sub-part of $=node and instances it.\n")) << all_formats();
    expect_nothing_left();
}

// A second cube's faces, edges and vertices moved into the first cube's
// shells and chains: one shell of two disjoint closed face sets.
void merge_into(cube_nodes& into, cube_nodes& from)
{
    // After the call `from` must not be used as a body of its own: its body still points at edges
    // and vertices that now belong to `into`. The geometry chains are not moved, so the callers
    // check the result for topology only.
    auto* body = as<BODY_s>(into.body);
    SHELL_s* back = as<FACE_s>(into.faces[0])->shell;
    SHELL_s* front = as<FACE_s>(into.faces[0])->front_shell;
    // Each face hangs in two chains, one for the shell behind it and one for the shell in front,
    // with separate links. Both must be joined at the tail, forward and backward, or the merged
    // body would fail for its links and not for its connectedness.
    FACE_s* last_back = back->face;
    while (last_back->next != nullptr) last_back = last_back->next;
    FACE_s* last_front = front->front_face;
    while (last_front->next_front != nullptr) last_front = last_front->next_front;
    SHELL_s* from_back = as<FACE_s>(from.faces[0])->shell;
    SHELL_s* from_front = as<FACE_s>(from.faces[0])->front_shell;
    last_back->next = from_back->face;
    from_back->face->previous = last_back;
    last_front->next_front = from_front->front_face;
    from_front->front_face->previous_front = last_front;
    // Joining the chains is not enough, as each face also names its two shells directly.
    for (node* f : from.faces) {
        as<FACE_s>(f)->shell = back;
        as<FACE_s>(f)->front_shell = front;
    }
    EDGE_s* last_edge = body->edge;
    while (last_edge->next != nullptr) last_edge = last_edge->next;
    last_edge->next = as<BODY_s>(from.body)->edge;
    as<BODY_s>(from.body)->edge->previous = last_edge;
    VERTEX_s* last_vertex = body->vertex;
    while (last_vertex->next != nullptr) last_vertex = last_vertex->next;
    last_vertex->next = as<BODY_s>(from.body)->vertex;
    as<BODY_s>(from.body)->vertex->previous = last_vertex;
    // Edges and vertices are owned by the body, unlike the faces, which are reached through the
    // shells.
    for (node* e : from.edges) as<EDGE_s>(e)->owner = into.body;
    for (node* v : from.vertices) as<VERTEX_s>(v)->owner = into.body;
}

TEST_F(DataStructureCheck, a_shell_of_two_disjoint_face_sets_is_disconnected)
{
    cube_nodes cube = build_cube(false);
    cube_nodes second = build_cube(false, {1, 0, 0});
    merge_into(cube, second);
    // Without the connectedness test the merged body passes, which shows that the joined chains
    // are consistent and that the failure below comes from the two separate face sets alone.
    EXPECT_EQ(check(cube.body, true, false), 0) << all_formats();
    EXPECT_EQ(check(cube.body, true, true), 1) << all_formats();
    EXPECT_TRUE(reported("disconnected shell $=node")) << all_formats();
}

// The connectedness of the shells is painted only while the body has
// checked sound so far: a body already found at fault is not painted.
TEST_F(DataStructureCheck, a_body_already_at_fault_is_not_painted_for_connectedness)
{
    cube_nodes cube = build_cube(false);
    cube_nodes second = build_cube(false, {1, 0, 0});
    merge_into(cube, second);
    // A class-2 finding before the painting: a vertex's point owned by
    // another vertex.
    as<VERTEX_s>(cube.vertices[0])->point->owner = cube.vertices[1];
    EXPECT_EQ(check(cube.body, true, true), 1) << all_formats();
    EXPECT_TRUE(reported("Owner of $=node is $p but should be $=node.")) << all_formats();
    // The test above gets this report from the same merged cubes when nothing else is wrong, so
    // its absence here shows that the painting was left out.
    EXPECT_FALSE(reported("disconnected shell $=node")) << all_formats();
}

// A test that cannot claim its traversal marks (the caller holds as many
// as one thread may nest) has not been made and must not pass: with five
// claims held the painting gets only one of its two marks, with six no
// test of the body gets any.
TEST_F(DataStructureCheck, a_shell_test_refused_its_traversal_marks_does_not_pass)
{
    cube_nodes cube = build_cube(false);
    cube_nodes second = build_cube(false, {1, 0, 0});
    merge_into(cube, second);
    for (const int held : {5, 6}) {
        for (int i = 0; i < held; ++i) DS_traverse_start();
        capture.clear();
        // Called directly because check() would look for leftovers while the claims of this test
        // are still held, and the traversal depth would then not be -1.
        const int result = TCH_check_part(cube.body, true, true);
        // As many ends as starts, and before the search for leftovers, so that what it finds can
        // only be the checker's.
        for (int i = 0; i < held; ++i) DS_traverse_end();
        expect_nothing_left();
        EXPECT_EQ(result, 1) << held << " claims held\n" << all_formats();
    }
    // This cube has no fault and connectedness is not asked for, so the answer 1 can come only
    // from tests that got no marks.
    cube_nodes sound = build_cube(false);
    for (int i = 0; i < 6; ++i) DS_traverse_start();
    capture.clear();
    const int result = TCH_check_part(sound.body, true, false);
    for (int i = 0; i < 6; ++i) DS_traverse_end();
    expect_nothing_left();
    EXPECT_EQ(result, 1) << "the shells and regions at the vertices are untested\n" << all_formats();
}

}  // namespace

namespace {

// Uses the same session and capture for the check that takes no part as argument. Its tests
// therefore attach their parts to a partition first.
class WorldCheck : public DataStructureCheck {
protected:
    bool check_world()
    {
        capture.clear();
        const bool sound = TCH_world();
        expect_nothing_left();
        return sound;
    }
};

TEST_F(WorldCheck, a_partition_holding_an_assembly_of_the_cube_twice_is_sound)
{
    PARTITION_s* partition = MOD_make_partition(false);
    ASSERT_NE(partition, nullptr);
    MOD_set_current_partition(partition);
    cube_nodes cube = build_cube(false);
    assembly_builder builder;
    ASSEMBLY_s* assembly = builder.assembly();
    builder.instance(assembly, cube.body);
    builder.instance(assembly, cube.body);
    // Attachment is asserted, because a part left outside the partition could let the world check
    // pass without having looked at it.
    ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
    ASSERT_EQ(MOD_attach_to_partition(N(assembly), partition), 1);
    EXPECT_TRUE(check_world()) << all_formats();
    EXPECT_EQ(check(N(assembly), false), 0) << all_formats();
}

TEST_F(WorldCheck, an_assembly_instancing_itself_below_its_root_fails_the_partition)
{
    PARTITION_s* partition = MOD_make_partition(false);
    ASSERT_NE(partition, nullptr);
    MOD_set_current_partition(partition);
    cube_nodes cube = build_cube(false);
    assembly_builder builder;
    ASSEMBLY_s* root = builder.assembly();
    ASSEMBLY_s* middle = builder.assembly();
    ASSEMBLY_s* lower = builder.assembly();
    builder.instance(root, N(middle));
    builder.instance(middle, N(lower));
    builder.instance(lower, N(middle));
    builder.instance(lower, cube.body);
    // All four parts are attached, the two assemblies of the cycle included, so no failure can be
    // put down to an instance of a part outside the partition.
    for (node* part : {cube.body, N(root), N(middle), N(lower)}) ASSERT_EQ(MOD_attach_to_partition(part, partition), 1);
    EXPECT_FALSE(check_world());
    EXPECT_TRUE(reported("Cyclic ref: $=node is a sub-part of $=node and instances it.\n")) << all_formats();
}

TEST_F(WorldCheck, partitions_pointing_at_each_other_are_reported_per_pointer)
{
    PARTITION_s* one = MOD_make_partition(false);
    PARTITION_s* two = MOD_make_partition(false);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // Nodes name their partition in their header (by its tag) only in
    // partition rollback mode; here the nodes concerned are given theirs.
    if (DS_tag_of_node(one) == 0 || DS_tag_of_node(two) == 0)
        GTEST_SKIP() << "partitions are untagged in this session, so no node can name its partition";
    // One list in each partition's world naming a point that only the
    // other partition's list reaches, so that the walk meets it first
    // through the crossing pointer.
    auto point_in = [](PARTITION_s* p) {
        node* point = DS_alloc_node(POINT_nt, 0, DS_permanent, nullptr);
        // Only the header names the partition. The point is not attached to it, so the lists
        // remain the way by which the walk gets to the point.
        DS__set_partition_of_header(DS__header_of(point), p);
        return point;
    };
    auto list_in = [](PARTITION_s* p, node* entry) {
        // The partition is made current before its list is created and attached.
        MOD_set_current_partition(p);
        LIST_s* list = LIS_create(4, 1);
        LIS_append_pointer(list, entry);
        EXPECT_EQ(MOD_attach_to_partition(N(list), p), 1);
        DS__set_partition_of_header(DS__header_of(N(list)), p);
        // The list's block is a node with its own header, so it has to be given the partition as
        // well as the list.
        DS__set_partition_of_header(DS__header_of(list->list_block), p);
    };
    // The pointers cross: the list of `one` names a point of `two`, and the list of `two` a point
    // of `one`. That makes two references over the border, hence two single reports and one with
    // the total.
    list_in(one, point_in(two));
    list_in(two, point_in(one));
    EXPECT_FALSE(check_world());
    EXPECT_EQ(count_reported("$node in $=node references $=node in $=node"), 2) << all_formats();
    EXPECT_TRUE(reported("$d cross-partition references found")) << all_formats();
}

}  // namespace

namespace {

// A second cube merged into the first (see `merge_into`) with its corner 0
// made the first cube's corner 7: two closed face sets of one shell that
// share one vertex.
void fuse_at_a_corner(cube_nodes& cube, cube_nodes& second)
{
    merge_into(cube, second);
    auto* keep = as<VERTEX_s>(cube.vertices[7]);
    auto* gone = as<VERTEX_s>(second.vertices[0]);
    for (node* f : second.faces) {
        HALFEDGE_s* h = as<FACE_s>(f)->loop->halfedge;
        do {
            // Every fin of the second cube that names the vertex to be dropped is turned to the
            // kept one, whichever face it lies on.
            if (h->vertex == gone) h->vertex = keep;
            if (h->other->vertex == gone) h->other->vertex = keep;
            h = h->forward;
        } while (h != as<FACE_s>(f)->loop->halfedge);
    }
    // The dropped vertex's fins are appended to the kept vertex's chain, so that walking from the
    // one vertex reaches the fins of both cubes.
    HALFEDGE_s* last = keep->halfedge;
    while (last->next_at_vx != nullptr) last = last->next_at_vx;
    last->next_at_vx = gone->halfedge;
    // The dropped vertex leaves the body's chain. The body's own pointer needs no change:
    // merge_into has put the second cube's vertices behind the first cube's, so this one cannot be
    // the head. The merge must therefore come first.
    if (gone->previous != nullptr) gone->previous->next = gone->next;
    if (gone->next != nullptr) gone->next->previous = gone->previous;
}

TEST_F(DataStructureCheck, two_face_sets_sharing_a_vertex_are_connected)
{
    cube_nodes cube = build_cube(false);
    cube_nodes second = build_cube(false, {0.01, 0.01, 0.01});
    fuse_at_a_corner(cube, second);
    // A vertex where two closed face sets meet is not manifold: the body is
    // a general one.
    as<BODY_s>(cube.body)->body_type = 6;
    // The two face sets share a vertex but no edge, so this passes only if connectedness is
    // carried through vertices as well as across edges.
    EXPECT_EQ(check(cube.body, true, true), 0) << all_formats();
    EXPECT_FALSE(reported("disconnected shell $=node")) << all_formats();
}

TEST_F(DataStructureCheck, two_fans_of_a_sheet_touching_at_a_vertex_are_not_manifold)
{
    cube_nodes cube = build_cube(false);
    cube_nodes second = build_cube(false, {0.01, 0.01, 0.01});
    fuse_at_a_corner(cube, second);
    // The fusion is the one that passes above for a general body. As a sheet, type 3, the body
    // must be manifold at each vertex, and the shared corner has two separate fans of faces.
    as<BODY_s>(cube.body)->body_type = 3;
    EXPECT_EQ(check(cube.body, true, true), 1) << all_formats();
    EXPECT_EQ(last_tch_format(), "Vertex $p is not manifold") << all_formats();
}

// Edges sharing one curve: a cube whose first edge is cut into collinear
// edges on the edge's line, all on one ring through `next_on_curve`.
TEST_F(DataStructureCheck, a_long_ring_of_edges_on_one_line_passes_in_both_modes)
{
    ringed_cube_fixture::ringed_cube c = ringed_cube_fixture::build_ringed_cube(3000);
    // Makes sure the ring really has the length asked for. A check that walked it anew for each
    // member would take 3000 x 3000 = 9,000,000 steps.
    ASSERT_EQ(c.ring.size(), 3000u);
    EXPECT_EQ(check(c.cube.body, true, true), 0) << all_formats();
    EXPECT_EQ(check(c.cube.body, false, true), 0) << all_formats();
}

TEST_F(DataStructureCheck, faults_of_a_ring_of_edges_on_one_curve_are_found)
{
    struct ring_fault {
        const char* name;
        // A plain function pointer accepts only lambdas that capture nothing, which is why the
        // helper below is static: the cases can then use it without capturing it.
        void (*change)(ringed_cube_fixture::ringed_cube& c);
        const char* report;
    };
    // Takes the ring's fourth edge off the ring, its links left for the
    // case to set; it keeps the ring's curve.
    static const auto take_off_ring = [](ringed_cube_fixture::ringed_cube& c) {
        // With members 0 to 5, member 2 is joined to member 4 in both directions and 3 drops out,
        // leaving a sound ring of five. The removed edge still belongs to the body, so what is
        // wrong comes from its curve and its own links.
        EDGE_s* off = c.ring[3];
        c.ring[2]->next_on_curve = c.ring[4];
        c.ring[4]->previous_on_curve = c.ring[2];
        off->next_on_curve = off->previous_on_curve = nullptr;
        return off;
    };
    // The first two cases share a report because both break the same agreement. In the first, 2
    // leads to 3 but 3 names 1 as its predecessor; in the second, the last member leads to 2 while
    // 2 still names 1.
    const ring_fault cases[] = {
        {"a member's backward link names another member",
         [](ringed_cube_fixture::ringed_cube& c) { c.ring[3]->previous_on_curve = c.ring[1]; },
         "\"$s\" of $=node is $p\nbut \"$s\" of $p is $p, not $p.\n"},
        {"the last member leads back into the middle",
         [](ringed_cube_fixture::ringed_cube& c) { c.ring.back()->next_on_curve = c.ring[2]; },
         "\"$s\" of $=node is $p\nbut \"$s\" of $p is $p, not $p.\n"},
        {"a ring that ends in a null link",
         [](ringed_cube_fixture::ringed_cube& c) {
             // Both ends are cleared so that they agree with each other; the open ring is then the
             // only fault, and no backward link contradicts a forward one.
             c.ring.back()->next_on_curve = nullptr;
             c.ring.front()->previous_on_curve = nullptr;
         },
         "\"$s\" of $=node is null.\n"},
        {"a member on another curve",
         [](ringed_cube_fixture::ringed_cube& c) { c.ring[3]->curve = edge_of(c.cube, 5)->curve; },
         "\"$s\" of $=node is $=node but should be $=node.\n"},
        {"an edge off the ring on the ring's curve",
         [](ringed_cube_fixture::ringed_cube& c) { take_off_ring(c); },
         "Owner of $=node is $p but should be $=node."},
        {"an edge off the ring that leads into it",
         [](ringed_cube_fixture::ringed_cube& c) { take_off_ring(c)->next_on_curve = c.ring[4]; },
         "Dud topol on geom chain: $=node points at $=node but not vice-versa."},
        {"an edge without a curve that leads into the ring",
         [](ringed_cube_fixture::ringed_cube& c) {
             EDGE_s* off = take_off_ring(c);
             off->curve = nullptr;
             // The backward link stays null: one link that is not null is enough for an edge
             // without a curve to be at fault.
             off->next_on_curve = c.ring[4];
         },
         "$=node has no geom but non-null next $=node or prev $=node on geom."},
    };
    for (const ring_fault& f : cases) {
        // Each fault must be found in both modes, so the links along a curve count as topology.
        // The 7 cases build 14 cubes, one for each run.
        for (const bool topology_only : {true, false}) {
            SCOPED_TRACE(std::string(f.name) + (topology_only ? ", topology only" : ", with geometry"));
            ringed_cube_fixture::ringed_cube c = ringed_cube_fixture::build_ringed_cube(6);
            // The cases index members up to 4 and also use the last one, so a shorter ring would
            // be read past its end or would change what a case does.
            ASSERT_EQ(c.ring.size(), 6u);
            f.change(c);
            EXPECT_EQ(check(c.cube.body, topology_only, true), 1) << all_formats();
            EXPECT_TRUE(reported(f.report)) << all_formats();
        }
    }
}

}  // namespace
