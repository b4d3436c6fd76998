// Make-then-kill pairs of the Euler operators on a cube restore the model
// (the surviving nodes keep their tags; the order of a vertex's fin chain
// may differ where an operator pushes at the head), the body is sound after
// each operator, and a fin or loop missing from its chain, or a cyclic vertex
// chain, is reported as "can't unlink $=node from chain with head $=node"
// instead of being followed.
#include <functional>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "tests/kernel/model/topology_fixture.h"

namespace {

using EulerPairs = Topology;

// The fin of a face's first loop.
HALFEDGE_s* first_fin(FACE_s* face) { return face->loop->halfedge; }

// One row of the pair table below. The driver runs prepare first and only then takes the reference
// snapshot, so anything prepare builds is part of the state the pair has to restore.
struct pair_case {
    // Goes to SCOPED_TRACE, so a failed expectation names its row.
    const char* name;
    // Whether the order of vertex fin chains is restored too.
    bool chain_order_restored;
    // Optional preparation that the pair starts from (not undone).
    std::function<void(BODY_s*, FACE_s*)> prepare;
    // Must leave the body as it found it. The closing kill needs no step of its own, because the
    // driver wraps the whole pair in one.
    std::function<void(BODY_s*, FACE_s*)> make_then_kill;
};

// Each row is judged twice: by node counts, which show what kind of node was left over or lost,
// and by a snapshot by tags, which also notices a node that was replaced by another of the same
// kind.
TEST_F(EulerPairs, each_make_then_kill_pair_restores_the_cube)
{
    const pair_case cases[] = {
        {"vertex loop", true, nullptr,
         [](BODY_s* b, FACE_s* f) {
             LOOP_s* loop = step(b, "make_vertex_loop", [&] { return EUL_make_vertex_loop(f); });
             EUL_kill_vertex_loop(loop);
         }},
        {"spur edge and vertex", true, nullptr,
         [](BODY_s* b, FACE_s* f) {
             VERTEX_s* w = step(b, "make_edge_vertex", [&] { return EUL_make_edge_vertex(first_fin(f)); });
             EUL_kill_edge_vertex(w);
         }},
        {"split then join an edge (chain order may differ)", false, nullptr,
         [](BODY_s* b, FACE_s* f) {
             HALFEDGE_s* y = step(b, "split_edge", [&] { return EUL_split_edge(first_fin(f)); });
             EUL_join_edges(y);
         }},
        {"split a vertex then collapse the new edge (chain order may differ)", false, nullptr,
         [](BODY_s* b, FACE_s* f) {
             // Three fins matter here: a, its successor a->forward, and that successor's partner.
             // The partner runs back into the vertex a->forward leaves, so a and other_side both
             // end at the vertex to be split.
             HALFEDGE_s* a = first_fin(f);
             HALFEDGE_s* other_side = a->forward->other;  // ends at a's vertex, in the next face
             HALFEDGE_s* n = step(b, "split_vertex", [&] { return EUL_split_vertex(a, other_side); });
             EUL_collapse_edge(n);
         }},
        {"edge across a face, killed with the new face", true, nullptr,
         [](BODY_s* b, FACE_s* f) {
             HALFEDGE_s* a = first_fin(f);
             // A cube face has a loop of four fins. Two forward steps from a reach the opposite
             // fin, so the new edge is a diagonal: each side gets two old fins and one new one,
             // three and three.
             HALFEDGE_s* p = step(b, "make_edge_face", [&] { return EUL_make_edge_face(a, a->forward->forward); });
             EUL_kill_edge_face(p);
         }},
        {"edge splitting a loop, killed with the new loop", true, nullptr,
         [](BODY_s* b, FACE_s* f) {
             HALFEDGE_s* a = first_fin(f);
             // The same two fins as in the edge-and-face case, but both resulting loops stay in
             // face f. The pair adds and removes a loop and leaves the face count alone.
             HALFEDGE_s* p = step(b, "make_edge_loop", [&] { return EUL_make_edge_loop(a, a->forward->forward); });
             EUL_kill_edge_loop(p);
         }},
        {"ring face", true, nullptr,
         [](BODY_s* b, FACE_s* f) {
             HALFEDGE_s* p = step(b, "make_ring_face", [&] { return EUL_make_ring_face(f); });
             EUL_kill_ring_face(p);
         }},
        {"ring loops", true, nullptr,
         [](BODY_s* b, FACE_s* f) {
             HALFEDGE_s* p = step(b, "make_ring_loops", [&] { return EUL_make_ring_loops(f); });
             EUL_kill_ring_loops(p);
         }},
        {"vertex on a ring edge", true, [](BODY_s*, FACE_s* f) { EUL_make_ring_face(f); },
         [](BODY_s* b, FACE_s* f) {
             // first_fin finds the ring's fin, not one of the cube's, because EUL_make_ring_face
             // puts the ring loop at the head of the face's loop chain.
             VERTEX_s* v = step(b, "make_vertex_on_ring", [&] { return EUL_make_vertex_on_ring(first_fin(f)); });
             EUL_kill_vertex_make_ring(v);
         }},
        {"slit then unslit an edge", true, nullptr,
         [](BODY_s* b, FACE_s* f) {
             HALFEDGE_s* n = step(b, "slit_edge", [&] { return EUL_slit_edge(first_fin(f)); });
             EUL_unslit_edge(n);
         }},
        {"slit then unslit a ring edge", true, [](BODY_s*, FACE_s* f) { EUL_make_ring_face(f); },
         [](BODY_s* b, FACE_s* f) {
             // The ring loop is the face's first loop after the preparation, so this slits an edge
             // that has no vertex, unlike the row before it.
             HALFEDGE_s* n = step(b, "slit_edge", [&] { return EUL_slit_edge(first_fin(f)); });
             EUL_unslit_edge(n);
         }},
        {"open then close a zip along a spur", true,
         [](BODY_s*, FACE_s* f) { EUL_make_edge_vertex(first_fin(f)); },
         [](BODY_s* b, FACE_s* f) {
             // The spur leaves the first fin's vertex: a, then y out, z back.
             HALFEDGE_s* a = first_fin(f);
             // The spur's two fins were inserted directly after a, so two forward steps land on
             // the returning fin. It ends at the vertex where a ends, which gives the zip its two
             // fins at one vertex.
             HALFEDGE_s* z = a->forward->forward;
             HALFEDGE_s* n = step(b, "open_zip", [&] { return EUL_open_zip(a, z); });
             EUL_close_zip(n, false);
         }},
        {"reverse an edge twice", true, nullptr,
         [](BODY_s* b, FACE_s* f) {
             EDGE_s* e = first_fin(f)->edge;
             step(b, "reverse_edge", [&] { return EUL_reverse_edge(e); });
             // Reversal is its own inverse, so the second call plays the part of the kill.
             EUL_reverse_edge(e);
         }},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh cube per row keeps the preparation and any damage from a failed row out of the
        // next one.
        BODY_s* body = cube();
        FACE_s* face = only_face(body);
        if (c.prepare) step(body, "preparation", [&] { c.prepare(body, face); });
        const counts before_counts = count(body);
        // The flag must be the same here and in the comparison after the pair; otherwise the two
        // snapshots would record different things and could not be equal.
        const snapshot before = take(body, c.chain_order_restored);
        step(body, "make then kill", [&] { c.make_then_kill(body, face); });
        const counts after_counts = count(body);
        EXPECT_EQ(after_counts.vertices, before_counts.vertices);
        EXPECT_EQ(after_counts.edges, before_counts.edges);
        EXPECT_EQ(after_counts.faces, before_counts.faces);
        EXPECT_EQ(after_counts.loops, before_counts.loops);
        EXPECT_TRUE(take(body, c.chain_order_restored) == before) << "the topology by tags differs";
        EXPECT_TRUE(DS_check(2));
    }
}

// A vertex loop is a single fin that has no edge, is its own forward and carries a special sense.
// The spur borrows that fin, so killing the spur must reset each of these fields on the same node.
TEST_F(EulerPairs, a_spur_on_a_vertex_loop_turns_back_into_a_vertex_loop)
{
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    LOOP_s* loop = EUL_make_vertex_loop(face);
    // Held across both operators, so that the later comparison proves the fin was reused and not
    // replaced by a new one.
    HALFEDGE_s* fin = loop->halfedge;
    VERTEX_s* tip = step(body, "make_edge_vertex", [&] { return EUL_make_edge_vertex(fin); });
    EXPECT_EQ(fin->sense, EUL_minus) << "the vertex-loop fin is reused as the spur's '-' fin";
    // The tip is the vertex that goes; the vertex of the original vertex loop stays with its fin.
    step(body, "kill_edge_vertex", [&] { EUL_kill_edge_vertex(tip); });
    EXPECT_EQ(loop->halfedge, fin);
    EXPECT_EQ(fin->sense, EUL_vertex_loop_sense);
    EXPECT_EQ(fin->edge, nullptr);
    EXPECT_EQ(fin->forward, fin);
}

TEST_F(EulerPairs, joining_an_isolated_vertex_to_a_loop_and_cutting_it_off_again)
{
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    HALFEDGE_s* outer = first_fin(face);
    LOOP_s* vertex_loop = EUL_make_vertex_loop(face);
    // Read before the join, which kills vertex_loop; afterwards the vertex can no longer be
    // reached through that loop.
    VERTEX_s* isolated = vertex_loop->halfedge->vertex;
    HALFEDGE_s* entry = step(body, "add_edge_kill_loop",
                             [&] { return EUL_add_edge_kill_loop(outer, vertex_loop->halfedge); });
    EXPECT_EQ(entry->vertex, isolated);
    // The entry fin ends at the isolated vertex, so cutting its edge leaves that vertex alone on
    // one side, and that side becomes the new loop.
    LOOP_s* split = step(body, "kill_edge_make_loop", [&] { return EUL_kill_edge_make_loop(entry); });
    EXPECT_EQ(split->halfedge->vertex, isolated);
    EXPECT_EQ(split->halfedge->sense, EUL_vertex_loop_sense) << "the spur's far side is a vertex loop again";
    // The new loop goes to the head of the face's loop chain, so the loop that was first before
    // now comes after it.
    EXPECT_EQ(face->loop, split);
}

// Neither side has an edge at the start, so both lone fins are reused as the two sides of the new
// edge. Loops a (fa) and c (fc) become loop a with fa and fc following each other.
TEST_F(EulerPairs, two_vertex_loops_joined_by_an_edge_share_one_loop_of_two_fins)
{
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    LOOP_s* a = EUL_make_vertex_loop(face);
    LOOP_s* c = EUL_make_vertex_loop(face);
    HALFEDGE_s* fa = a->halfedge;
    HALFEDGE_s* fc = c->halfedge;
    HALFEDGE_s* entry = step(body, "add_edge_kill_loop", [&] { return EUL_add_edge_kill_loop(fa, fc); });
    EXPECT_EQ(entry, fc);
    EXPECT_EQ(fa->forward, fc);
    EXPECT_EQ(fc->forward, fa);
    EXPECT_EQ(fa->other, fc);
    // The fin from the second loop has to be moved over to the surviving loop; a stale pointer
    // here would name the killed loop c.
    EXPECT_EQ(fc->loop, a);
}

TEST_F(EulerPairs, a_split_wire_edge_follows_the_split_edge_in_its_shell_chain)
{
    BODY_s* body = wire();
    SHELL_s* shell = body->region->shell;
    EDGE_s* edge = shell->edge;
    // Noted before the split, which overwrites edge->next. The chain goes from edge, after to
    // edge, created, after.
    EDGE_s* after = edge->next;
    EDGE_s* created = step(body, "g_split_edge", [&] { return EUL_g_split_edge(edge, true); });
    EXPECT_EQ(edge->next, created);
    EXPECT_EQ(created->next, after);
    // A wire edge bounds no face, so its fins belong to no loop. Code that walks fins has to allow
    // for null here.
    EXPECT_EQ(created->halfedge->loop, nullptr);
    step(body, "g_collapse_edge", [&] { EUL_g_collapse_edge(created, true); });
    // The wire has three edges: the split makes four and the collapse brings it back to three.
    EXPECT_EQ(count(body).edges, 3);
}

// The ring starts with one edge and no vertex. Adding a vertex and splitting gives two edges and
// two vertices, the first collapse leaves one closed edge with one vertex, and the second leaves
// the vertex alone.
TEST_F(EulerPairs, collapsing_a_shells_last_wire_edge_leaves_an_acorn_vertex)
{
    BODY_s* body = EUL_make_empty_body(partition);
    SHELL_s* shell = EUL_make_ring_shell(body->region);
    EDGE_s* edge = shell->edge;
    EUL_g_make_vertex_on_ring(edge);
    EUL_g_split_edge(edge, true);
    // The split puts the new edge directly after the old one in the shell's chain, so it can be
    // picked up from there.
    EDGE_s* second = edge->next;
    step(body, "g_collapse_edge", [&] { EUL_g_collapse_edge(second, true); });
    // Read before the last collapse, because the edge and its fins are gone after it.
    VERTEX_s* kept = edge->halfedge->vertex;
    step(body, "g_collapse_edge", [&] { EUL_g_collapse_edge(edge, true); });
    EXPECT_EQ(shell->edge, nullptr);
    EXPECT_EQ(shell->vertex, kept);
    // With no edge left, the shell holds the vertex directly and the vertex points back to the
    // shell; both directions have to be set.
    EXPECT_EQ(kept->owner, reinterpret_cast<node*>(shell));
}

// ---------------------------------------------------------------------------
// Tag keeping
// ---------------------------------------------------------------------------

TEST_F(EulerPairs, a_killed_face_hands_its_tag_to_the_face_split_from_it)
{
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    EUL_start_tag_keeping();
    HALFEDGE_s* a = first_fin(face);
    // p lies in the old face and p->other in the new one. Which of the two is passed to the kill
    // decides which face survives.
    HALFEDGE_s* p = EUL_make_edge_face(a, a->forward->forward);
    FACE_s* created = p->other->loop->face;
    // Has to be read while the old face is still alive.
    const tag old_tag = DS_tag_of_node(face);
    // Killing across p from the new face's side kills the old face.
    EUL_kill_edge_face(p->other);
    EXPECT_EQ(DS_tag_of_node(created), old_tag) << "the survivor carries the dead face's tag";
    // The tag must lead back to the survivor as well, so the lookup by tag has to change together
    // with the tag stored for the node.
    EXPECT_EQ(DS_node_of_tag(old_tag), reinterpret_cast<node*>(created));
    EUL_stop_tag_keeping();
    expect_sound(body, "tag keeping");
}

// The ancestry is face, then first, then second. If second were noted under first, forgetting
// first would cut it off and the hand-over from face would find no descendant.
TEST_F(EulerPairs, a_split_of_a_split_records_the_oldest_ancestor)
{
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    EUL_start_tag_keeping();
    HALFEDGE_s* a = first_fin(face);
    FACE_s* first = EUL_make_edge_face(a, a->forward->forward)->other->loop->face;
    HALFEDGE_s* b = first_fin(first);
    // The first split left a loop of three fins, so this one divides it into loops of two and
    // three. That is enough here, since only the ancestry matters.
    FACE_s* second = EUL_make_edge_face(b, b->forward->forward)->other->loop->face;
    // With the first split forgotten, the second split is still noted as a
    // descendant of the original face, not of the first split.
    EUL_forget_split(reinterpret_cast<node*>(first));
    // Both tags are read before the hand-over, which changes them.
    const tag original = DS_tag_of_node(face);
    const tag second_tag = DS_tag_of_node(second);
    // The original face is still alive, so the tags are exchanged: second takes the original tag
    // and face receives the one second had, leaving both with a tag of their own.
    EUL_hand_over_tag(reinterpret_cast<node*>(face));
    EXPECT_EQ(DS_tag_of_node(second), original);
    EXPECT_EQ(DS_tag_of_node(face), second_tag);
    EUL_stop_tag_keeping();
}

TEST_F(EulerPairs, with_tag_keeping_switched_off_nothing_is_noted)
{
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    // The switch comes before the start call, which then has no effect: the same steps that handed
    // the tag over in the earlier test leave the new face with its own tag.
    EUL_set_tag_keeping(false);
    EUL_start_tag_keeping();
    const tag old_tag = DS_tag_of_node(face);
    HALFEDGE_s* a = first_fin(face);
    HALFEDGE_s* p = EUL_make_edge_face(a, a->forward->forward);
    FACE_s* created = p->other->loop->face;
    EUL_kill_edge_face(p->other);
    EXPECT_NE(DS_tag_of_node(created), old_tag);
    EUL_stop_tag_keeping();
    // The switch is state outside this test and is not undone by the stop call, so tag keeping is
    // initialised again for the tests that follow.
    EUL__init_tag_keeping();
}

// ---------------------------------------------------------------------------
// Checked unlinking
// ---------------------------------------------------------------------------

struct failure {
    // Means that nothing was raised. It cannot be 0, because 0 is the code the failed unlinks
    // report.
    int code = -1;
    std::string file;
    // Stays empty when nothing was raised, which the tests also use as the sign of success.
    std::string routine;
};

// Runs fn under ERR_protect and turns a raised error into a value that can be compared. The return
// value of fn is dropped, so callers that need it store it through a capture.
template <class Fn>
failure failure_of(Fn&& fn)
{
    return ERR_protect(
        [&] {
            fn();
            return failure{};
        },
        [](const ERR_record& r) { return failure{r.code, r.file, r.routine}; });
}

TEST_F(EulerPairs, a_fin_missing_from_its_vertex_chain_is_reported_by_every_unlinking_operator)
{
    struct unlink_case {
        const char* name;
        const char* file;
        // Where the error is raised, which need not be the operator called: the last row calls
        // EUL_join_edges and expects EUL__unhook_edge.
        const char* routine;
        std::function<void(BODY_s*, FACE_s*)> run;  // corrupts, then runs the operator
    };
    const unlink_case cases[] = {
        {"close_zip", "EUL_EDGES_VERTICES", "EUL_close_zip",
         [](BODY_s*, FACE_s* f) {
             EUL_make_edge_vertex(first_fin(f));
             HALFEDGE_s* a = first_fin(f);
             HALFEDGE_s* n = EUL_open_zip(a, a->forward->forward);
             // Moving the head to n's successor drops n and anything ahead of it, while n itself
             // still points into the chain. Only a search from the head can notice that.
             n->vertex->halfedge = n->next_at_vx;  // n drops out of its chain
             EUL_close_zip(n, false);
         }},
        {"kill_edge_vertex", "EUL_EDGES_VERTICES", "EUL_kill_edge_vertex",
         [](BODY_s*, FACE_s* f) {
             VERTEX_s* w = EUL_make_edge_vertex(first_fin(f));
             // The fin at the tip belongs to the vertex being killed. Its partner ends at the
             // base, which survives, so that is the chain the kill has to search.
             HALFEDGE_s* q = w->halfedge->other;
             q->vertex->halfedge = q->next_at_vx;
             EUL_kill_edge_vertex(w);
         }},
        {"open_zip", "EUL_EDGES_VERTICES", "EUL_open_zip",
         [](BODY_s*, FACE_s* f) {
             // At a corner: the fan from a's old forward meets the next
             // face's fin, which must leave the corner's chain.
             HALFEDGE_s* a = first_fin(f);
             HALFEDGE_s* next_face_fin = a->forward->other;
             // Each step over forward and other turns to the next fin ending at the same corner.
             // Three edges meet at a cube corner, so a, next_face_fin and z are its three fins.
             HALFEDGE_s* z = next_face_fin->forward->other;
             // An empty chain is the shortest broken one: the search meets null at once and must
             // report it instead of reading through it.
             a->vertex->halfedge = nullptr;
             EUL_open_zip(a, z);
         }},
        {"kill_edge_face", "EUL_FACES_LOOPS", "EUL_kill_edge_face",
         [](BODY_s*, FACE_s* f) {
             HALFEDGE_s* a = first_fin(f);
             HALFEDGE_s* p = EUL_make_edge_face(a, a->forward->forward);
             p->other->vertex->halfedge = p->other->next_at_vx;
             EUL_kill_edge_face(p);
         }},
        {"split_vertex", "EUL_EDGES_VERTICES", "EUL_split_vertex",
         [](BODY_s*, FACE_s* f) {
             HALFEDGE_s* a = first_fin(f);
             HALFEDGE_s* q = a->forward;
             // q->other ends at the vertex about to be split, so this empties the very chain from
             // which fins must move to the new vertex.
             q->other->vertex->halfedge = nullptr;
             EUL_split_vertex(a, q->other);
         }},
        {"g_join_edges", "EUL_UTILS", "EUL__unhook_edge",
         [](BODY_s*, FACE_s* f) {
             HALFEDGE_s* y = EUL_split_edge(first_fin(f));
             y->vertex->halfedge = nullptr;
             EUL_join_edges(y);
         }},
    };
    for (const unlink_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The chains are broken by hand and the operator stops part way, so the body is not used
        // again after its row, nor checked for soundness.
        BODY_s* body = cube();
        FACE_s* face = only_face(body);
        const failure f = failure_of([&] { c.run(body, face); });
        EXPECT_EQ(f.code, 0);
        EXPECT_EQ(f.file, c.file);
        EXPECT_EQ(f.routine, c.routine);
    }
}

// A search that stops only at null would run for ever on such a chain, so a regression may show up
// here as a hang, not as a failed expectation.
TEST_F(EulerPairs, a_cyclic_vertex_chain_is_reported_not_followed)
{
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    VERTEX_s* w = EUL_make_edge_vertex(first_fin(face));
    HALFEDGE_s* q = w->halfedge->other;
    VERTEX_s* base = q->vertex;
    // The chain of the spur's base closes on itself without the spur's fin.
    HALFEDGE_s* second = base->halfedge->next_at_vx;
    base->halfedge = second;
    // If the chain was q, s, t, u, the head is now s and t points back to s. Walking it gives s,
    // t, s and so on, reaching neither q nor a null end.
    second->next_at_vx->next_at_vx = second;
    const failure f = failure_of([&] { EUL_kill_edge_vertex(w); });
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.routine, "EUL_kill_edge_vertex");
    // The body checker walks the same broken chain, so it too must come to an end and name the
    // cycle.
    const std::vector<TOP_fault> faults = TOP_check_body(body);
    EXPECT_FALSE(faults.empty());
    EXPECT_NE(TOP_describe(faults).find("cyclic vertex fin chain"), std::string::npos) << TOP_describe(faults);
}

TEST_F(EulerPairs, a_loop_missing_from_its_face_is_reported)
{
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    HALFEDGE_s* p = EUL_make_ring_face(face);
    // The ring loop was the head, so the face is left with its original loop only, while p->loop
    // still names the face as its own.
    face->loop = p->loop->next;  // the ring loop drops out of the chain
    const failure f = failure_of([&] { EUL_kill_ring_face(p); });
    EXPECT_EQ(f.routine, "EUL_kill_ring_face");
    EXPECT_EQ(f.file, "EUL_FACES_LOOPS");
}

// A shell its region's chain does not hold, or a chain that closes on
// itself without it, is reported before any store; a chained one leaves.
TEST_F(EulerPairs, a_shell_missing_from_its_regions_chain_is_reported_not_passed_over)
{
    BODY_s* body = cube();
    REGION_s* region = body->region;
    while (region != nullptr && region->shell == nullptr) region = region->next;
    // The search above skips regions without shells and ends at null if none has one; the rest of
    // the test needs a real chain.
    ASSERT_NE(region, nullptr);
    SHELL_s* kept = region->shell;
    auto* stray = reinterpret_cast<SHELL_s*>(DS_alloc_node(SHELL_nt, 0, DS_temporary, nullptr));
    // The stray shell points into the chain, but nothing in the chain points to it, so it can be
    // told apart only by walking from the region.
    stray->next = kept;
    failure f = failure_of([&] { EUL__unlink_shell(region, stray); });
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.file, "EUL_UTILS");
    EXPECT_EQ(f.routine, "EUL__unlink_shell");
    EXPECT_EQ(region->shell, kept) << "nothing stored";
    EXPECT_EQ(stray->next, kept);

    SHELL_s* const kept_next = kept->next;
    // The shortest cycle: the head is its own successor and the stray shell is never met. The
    // saved link is put back afterwards, because the last part needs a chain that ends.
    kept->next = kept;  // the chain closes on its head
    f = failure_of([&] { EUL__unlink_shell(region, stray); });
    EXPECT_EQ(f.routine, "EUL__unlink_shell") << "the cycle is not followed";
    kept->next = kept_next;

    auto* second = reinterpret_cast<SHELL_s*>(DS_alloc_node(SHELL_nt, 0, DS_temporary, nullptr));
    second->next = kept->next;
    // The counterpart that must succeed: the chain is now kept, second, kept_next, and unlinking
    // second has to join kept to kept_next and clear second's own link.
    kept->next = second;
    f = failure_of([&] { EUL__unlink_shell(region, second); });
    EXPECT_EQ(f.routine, "");
    EXPECT_EQ(kept->next, kept_next) << "a chained shell leaves its chain";
    EXPECT_EQ(second->next, nullptr);
}

// The cast hides the face from the compiler, so only a check of the node's class at run time can
// refuse it, and the equal snapshots show that it comes before the first store.
TEST_F(EulerPairs, glueing_something_that_is_not_a_vertex_is_refused_before_any_change)
{
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    const snapshot before = take(body, true);
    const failure f = failure_of([&] {
        EUL_g_glue_vertices(body->vertex, reinterpret_cast<VERTEX_s*>(face), nullptr);
    });
    EXPECT_EQ(f.routine, "EUL_g_glue_vertices");
    EXPECT_TRUE(take(body, true) == before);
}

// ---------------------------------------------------------------------------
// General body operators
// ---------------------------------------------------------------------------

TEST_F(EulerPairs, an_empty_body_is_general_with_one_void_region)
{
    BODY_s* body = EUL_make_empty_body(partition);
    EXPECT_EQ(body->body_type, EUL_general_body);
    ASSERT_NE(body->region, nullptr);
    EXPECT_EQ(body->region->type, EUL_void_region);
    EXPECT_EQ(body->region->next, nullptr);
    EXPECT_EQ(body->shell, nullptr);
    expect_sound(body, "make_empty_body");
}

// The first region stays void throughout. The second goes from solid to void for the sheet body
// and back to solid.
TEST_F(EulerPairs, setting_the_body_type_changes_region_types_as_the_types_require)
{
    BODY_s* body = minimal_solid();
    REGION_s* inside = body->region->next;
    EXPECT_EQ(inside->type, EUL_solid_region);
    step(body, "to sheet", [&] { EUL_set_body_type(body, EUL_sheet_body); });
    EXPECT_EQ(inside->type, EUL_void_region);
    // Both regions are void at this point, so their old types cannot tell which one becomes solid;
    // that has to follow from the shells.
    step(body, "back to solid", [&] { EUL_set_body_type(body, EUL_solid_body); });
    EXPECT_EQ(inside->type, EUL_solid_region) << "the back shell's region";
    EXPECT_EQ(body->region->type, EUL_void_region) << "the front shell's region stays void";
    step(body, "to general", [&] { EUL_set_body_type(body, EUL_general_body); });
    EXPECT_EQ(body->shell, nullptr);
}

TEST_F(EulerPairs, merging_the_first_region_away_makes_the_kept_region_first)
{
    BODY_s* body = minimal_solid();
    EUL_set_body_type(body, EUL_general_body);
    REGION_s* first = body->region;
    REGION_s* inside = first->next;
    // The region to keep comes first, the one to go second. The one that goes is the head of the
    // body's chain, so the body's pointer has to move as well.
    step(body, "merge_regions", [&] { EUL_merge_regions(inside, first); });
    EXPECT_EQ(body->region, inside);
    EXPECT_EQ(inside->next, nullptr);
}

TEST_F(EulerPairs, a_shell_disjoined_from_its_body_takes_its_faces_edges_and_vertices)
{
    BODY_s* body = cube();
    EUL_set_body_type(body, EUL_general_body);
    SHELL_s* shell = only_face(body)->shell;
    // Two bodies result, so each is checked separately below.
    BODY_s* created = EUL_g_disjoin_body(shell);
    expect_sound(body, "g_disjoin_body (old body)");
    expect_sound(created, "g_disjoin_body (new body)");
    EXPECT_EQ(count(created).faces, 6);
    EXPECT_EQ(count(created).vertices, 8);
    EXPECT_EQ(count(body).faces, 0);
    // The shell node itself moves to the new body; it is not copied, so pointers to it stay good.
    EXPECT_EQ(created->region->shell, shell);
}

// The nodes of a body that carry a traversal mark (any of the eight bits):
// regions, shells, faces on both chains, edges and vertices.
std::vector<const void*> ops_disjoin_marked_nodes(const BODY_s* body)
{
    std::vector<const void*> found;
    // Returning at the first set bit lists a node once per visit, however many bits it carries. A
    // face on both shell chains can still appear twice, which does not matter to callers that only
    // ask whether the list is empty.
    auto check = [&](const void* n) {
        for (int bit = 0; bit < 8; ++bit)
            if (DS_traverse_is_set(reinterpret_cast<const node*>(n), bit)) {
                found.push_back(n);
                return;
            }
    };
    for (const REGION_s* r = body->region; r != nullptr; r = r->next) {
        check(r);
        for (const SHELL_s* s = r->shell; s != nullptr; s = s->next) {
            check(s);
            for (const FACE_s* f = s->face; f != nullptr; f = f->next) check(f);
            for (const FACE_s* f = s->front_face; f != nullptr; f = f->next_front) check(f);
            for (const EDGE_s* e = s->edge; e != nullptr; e = e->next) check(e);
        }
    }
    for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) check(e);
    for (const VERTEX_s* v = body->vertex; v != nullptr; v = v->next) check(v);
    return found;
}

// The cube's outside region also holds two shells of loopless faces whose
// other sides lie in the cube's inside region: the flood from the cube's
// outer shell crosses the inside region and comes back into the outside
// region through them, one as a face's front shell, one as its back shell.
// Those shells are joined to the outer shell through the inside region, so
// they can neither stay behind nor leave the outer shell's region apart:
// the disjoin is refused with nothing changed and no node marked.
TEST_F(EulerPairs, a_disjoin_whose_flood_comes_back_into_the_shells_region_leaves_no_node_marked)
{
    BODY_s* body = cube();
    EUL_set_body_type(body, EUL_general_body);
    REGION_s* outside = body->region;
    REGION_s* inside = outside->next;
    SHELL_s* outer = only_face(body)->front_shell;
    ASSERT_EQ(outer->region, outside);

    // The new face has its front shell in the outside region and its back shell in the new region.
    // Moving the back shell to the inside region makes the face a link between outside and inside.
    REGION_s* made = step(body, "make_face_region", [&] { return EUL_make_face_region(outside); });
    SHELL_s* front_in_outside = outside->shell;
    step(body, "move back shell inside", [&] { EUL_move_shell_to_region(made->shell, inside); });
    // Its only shell has been moved away, so the helper region is empty and can go.
    step(body, "kill_region", [&] { EUL_kill_region(made); });

    // The mirror image: the front shell stays in the inside region and the back shell is moved
    // outside, so the flood meets the outside region from a face's other side too.
    made = step(body, "make_face_region", [&] { return EUL_make_face_region(inside); });
    SHELL_s* back_in_outside = made->shell;
    FACE_s* face_left_behind = back_in_outside->face;
    step(body, "move back shell outside", [&] { EUL_move_shell_to_region(back_in_outside, outside); });
    step(body, "kill_region", [&] { EUL_kill_region(made); });
    // The preparation must leave no marks, or one found at the end could not be put down to the
    // disjoin.
    ASSERT_TRUE(ops_disjoin_marked_nodes(body).empty());

    const snapshot before = take(body, true);
    BODY_s* created = nullptr;
    // The result is stored from inside the call, so created stays null if the operator raises
    // before returning.
    const failure f = failure_of([&] { created = EUL_g_disjoin_body(outer); });
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.file, "EUL_GENERAL_BODIES");
    EXPECT_EQ(f.routine, "EUL_g_disjoin_body");
    EXPECT_EQ(created, nullptr) << "no new body";
    EXPECT_EQ(DS_traverse_depth(), -1) << "the mark is released";
    EXPECT_TRUE(take(body, true) == before) << "the body is left as it was";
    expect_sound(body, "refused g_disjoin_body");
    // These links are what a partly done move would have changed; checking them one by one shows
    // which, where the snapshot only says that something differs.
    EXPECT_EQ(outer->region, outside);
    EXPECT_EQ(inside->body, body);
    EXPECT_EQ(front_in_outside->region, outside);
    EXPECT_EQ(back_in_outside->region, outside);
    EXPECT_EQ(face_left_behind->shell, back_in_outside);
    EXPECT_TRUE(ops_disjoin_marked_nodes(body).empty()) << "a node of the body keeps its mark";
}

TEST_F(EulerPairs, an_acorn_glued_into_a_vertex_loses_its_shell_but_not_its_region)
{
    BODY_s* body = cube();
    EUL_set_body_type(body, EUL_general_body);
    REGION_s* outside = body->region;
    SHELL_s* acorn = step(body, "make_acorn_shell", [&] { return EUL_make_acorn_shell(outside); });
    VERTEX_s* corner = first_fin(only_face(body))->vertex;
    step(body, "g_glue_vertices", [&] { EUL_g_glue_vertices(corner, acorn->vertex, nullptr); });
    // The acorn brought a ninth vertex, and glueing it into the corner leaves the cube's eight.
    // The regions are still the outside and the inside one.
    EXPECT_EQ(count(body).vertices, 8);
    EXPECT_EQ(count(body).regions, 2);
}

// ---------------------------------------------------------------------------
// Services of other subsystems that the Euler operations call
// ---------------------------------------------------------------------------

TEST_F(EulerPairs, the_shell_enquiries_answer_without_geometry_where_they_can)
{
    BODY_s* body = EUL_make_empty_body(partition);
    SHELL_s* acorn = EUL_make_acorn_shell(body->region);
    EXPECT_EQ(EUL_shell_sign(acorn), 6);
    EXPECT_TRUE(vector_is_null(EUL_any_point_of_shell(acorn))) << "an acorn vertex without a point";
    BODY_s* sheet_body = sheet();
    // A closed face pair whose shells differ is settled by containment;
    // without surfaces no face can be aimed at, and the point far below
    // the shell reads as on its region's side.
    int sign = 0;
    // sign starts at 0, so finding 3 afterwards shows that the call returned a value; the code of
    // -1 shows that it raised nothing.
    const int code = failure_code([&] { sign = EUL_shell_sign(only_face(sheet_body)->shell); });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(sign, 3);
}

}  // namespace
