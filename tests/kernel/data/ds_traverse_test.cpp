// Traversal: claiming bits, two-pass walks, nested walks past 1024 pending
// nodes, and traversal copy of a small body graph with each decision code.

#include "tests/kernel/data/node_store_fixture.h"

#include <map>
#include <random>
#include <set>
#include <vector>

#include "kernel/data/ds_traverse.h"
#include "kernel/base/null_values.h"

namespace {

using Traversal = NodeStore;

// Reads the seven bits from bit 16 upward of a header word that also holds other data: a word of
// 0x00050000 gives 5. The tests expect 0 on sources, kept nodes and copies once a traversal copy
// is over.
int copy_state(const void* n) { return static_cast<int>((DS__header_of(n)->eph_traverse_transmit >> 16) & 0x7F); }
// Answers the whole mask rather than one bit, so a result of 0 shows that no nesting level has
// left a mark on the node.
int traversal_bits(const void* n) { return DS__traversal_bits(*DS__header_of(n)); }

TEST_F(Traversal, six_claims_nest_and_a_seventh_is_refused)
{
    // Each claim answers its own index, and the depth is the index of the innermost claim, so six
    // claims give depth 5 and -1 stands for none.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(DS_traverse_start(), k);
    EXPECT_EQ(DS_traverse_depth(), 5);
    ERR_record before;
    ERR_last_error(&before);
    // The refused call answers 5, just as the sixth claim did, so the return value alone can't
    // reveal the refusal; the mild error recorded between the two snapshots does.
    EXPECT_EQ(DS_traverse_start(), 5) << "answers the depth without claiming";
    ERR_record after;
    ERR_last_error(&after);
    EXPECT_EQ(after.error_class, ERR_mild_interface);
    EXPECT_EQ(DS_traverse_current(), 5);
    // Each end answers the index it releases, 5 first and 0 last. The refused seventh start
    // claimed nothing, so six ends bring the depth back to -1.
    for (int k = 6; k > 0; --k) EXPECT_EQ(DS_traverse_end(), k - 1);
    EXPECT_EQ(DS_traverse_depth(), -1);
}

// Serves both the marking and the clearing pass. The count goes to whatever counter the caller
// passes for that pass, and follow is answered throughout so that no link is cut.
int count_visit(node*, node*, void* data)
{
    ++*static_cast<int*>(data);
    return DS_traverse_follow;
}

TEST_F(Traversal, a_walk_refused_a_bit_at_the_nesting_limit_walks_nothing_and_leaves_the_outer_bits)
{
    auto* a = reinterpret_cast<PARTITION_s*>(temporary(PARTITION_nt));
    // Uses up every claim a caller can have, so the walk's request for a new bit has to be
    // refused.
    for (int k = 0; k < 6; ++k) ASSERT_EQ(DS_traverse_start(), k);
    // Both passes get this one counter, so a final 0 shows that neither the marking nor the
    // clearing callback ran.
    int visits = 0;
    EXPECT_FALSE(DS_traverse(reinterpret_cast<node*>(a), count_visit, count_visit, false, &visits, &visits,
                             DS_traverse_new_bit));
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(traversal_bits(a), 0) << "no outer bit is set on the walk's nodes";
    EXPECT_EQ(DS_traverse_depth(), 5) << "the six outer claims stand";
    EXPECT_EQ(DS_traverse_current(), 5);
    for (int k = 6; k > 0; --k) EXPECT_EQ(DS_traverse_end(), k - 1);
}

TEST_F(Traversal, a_walk_past_1024_pending_nodes_nests_and_clears_every_bit)
{
    // Must stay above 1024: all the hub's entries are pending at once, which is what forces the
    // walk to nest.
    constexpr int fan_out = 1500;
    auto* hub = reinterpret_cast<POINTER_LIS_BLOCK_s*>(temporary(POINTER_LIS_BLOCK_nt, fan_out));
    // Every entry is a node of its own, so none is met twice and the expected count in each pass
    // is 1500 plus the hub, 1501.
    for (int k = 0; k < fan_out; ++k) hub->entries[k] = temporary(CHAIN_HEAD_nt);
    int marked = 0;
    int cleared = 0;
    EXPECT_TRUE(DS_traverse(reinterpret_cast<node*>(hub), count_visit, count_visit, false, &marked, &cleared,
                            DS_traverse_new_bit));
    EXPECT_EQ(marked, fan_out + 1);
    EXPECT_EQ(cleared, fan_out + 1);
    for (int k = 0; k < fan_out; ++k) EXPECT_EQ(traversal_bits(hub->entries[k]), 0);
    EXPECT_EQ(DS_traverse_depth(), -1) << "the bit it claimed is released";
}

// The root is the one node met with a null from. It answers follow and every later node stop,
// which ends the walk one link away from the root.
int stop_at_first(node* n, node* from, void* data)
{
    ++*static_cast<int*>(data);
    return from == nullptr ? DS_traverse_follow : DS_traverse_stop;
}

TEST_F(Traversal, a_stopped_node_is_marked_not_followed_and_still_cleared)
{
    auto* a = reinterpret_cast<PARTITION_s*>(temporary(PARTITION_nt));
    auto* b = reinterpret_cast<PARTITION_s*>(temporary(PARTITION_nt));
    auto* c = reinterpret_cast<PARTITION_s*>(temporary(PARTITION_nt));
    a->next = b;
    b->next = c;
    int visits = 0;
    // The clearing callback is null here, yet the marks still have to go: the clearing pass does
    // its work whether or not someone listens.
    EXPECT_TRUE(DS_traverse(reinterpret_cast<node*>(a), stop_at_first, nullptr, false, &visits, nullptr,
                            DS_traverse_new_bit));
    EXPECT_EQ(visits, 2) << "a and b; c lies behind the stop";
    EXPECT_EQ(traversal_bits(b), 0);
}

TEST_F(Traversal, the_current_bit_inside_an_outer_traversal_skips_its_marks)
{
    auto* a = reinterpret_cast<PARTITION_s*>(temporary(PARTITION_nt));
    auto* b = reinterpret_cast<PARTITION_s*>(temporary(PARTITION_nt));
    a->next = b;
    const int bit = DS_traverse_start();
    // NULL_INT selects the current bit instead of naming one. The walk below is given NULL_INT
    // too, so it shares this bit, takes b for already visited and claims nothing of its own.
    DS_traverse_set(reinterpret_cast<node*>(b), NULL_INT);
    int visits = 0;
    DS_traverse(reinterpret_cast<node*>(a), count_visit, nullptr, false, &visits, nullptr, NULL_INT);
    EXPECT_EQ(visits, 1) << "b already carries the outer bit";
    EXPECT_EQ(DS_traverse_current(), bit);
    // The mark on b was set by hand and the bit was claimed by hand, so both are taken back here,
    // the mark first, while NULL_INT still refers to that bit.
    DS_traverse_unset(reinterpret_cast<node*>(b), NULL_INT);
    DS_traverse_end();
}

// A small body: a region with one shell of two faces on one plane, an
// attribute of a definition on the first face, and two ephemerals on it.
struct small_body {
    BODY_s* body;
    REGION_s* region;
    SHELL_s* shell;
    FACE_s* face1;
    // The two faces are chained twice, once within the shell and once on the surface, so a copy
    // has to keep both chains consistent.
    FACE_s* face2;
    PLANE_s* plane;
    ATTRIBUTE_s* attribute;
    ATTRIB_DEF_s* definition;
    void* eph_a;
    void* eph_b;
};

// Builds the graph from permanent nodes with links in both directions, so it is full of cycles:
// body and region, shell and face, face and plane, face and attribute each point at one another. A
// copy that failed to recognise nodes already copied would not end or would duplicate them.
small_body make_small_body()
{
    small_body s{};
    auto make = [](int type, int n = 0) { return DS_alloc_node(type, n, DS_permanent, nullptr); };
    s.body = reinterpret_cast<BODY_s*>(make(BODY_nt));
    s.region = reinterpret_cast<REGION_s*>(make(REGION_nt));
    s.shell = reinterpret_cast<SHELL_s*>(make(SHELL_nt));
    s.face1 = reinterpret_cast<FACE_s*>(make(FACE_nt));
    s.face2 = reinterpret_cast<FACE_s*>(make(FACE_nt));
    s.plane = reinterpret_cast<PLANE_s*>(make(PLANE_nt));
    s.definition = reinterpret_cast<ATTRIB_DEF_s*>(make(ATTRIB_DEF_nt, 1));
    s.attribute = reinterpret_cast<ATTRIBUTE_s*>(make(ATTRIBUTE_nt, 1));
    s.body->region = s.region;
    // One of three links to the plane; the other two are the faces' surface links. The tests on
    // shared copies and on the number of questions rely on there being more than one.
    s.body->boundary_surface = reinterpret_cast<node*>(s.plane);
    s.region->body = s.body;
    s.region->shell = s.shell;
    s.shell->region = s.region;
    s.shell->face = s.face1;
    s.face1->next = s.face2;
    s.face2->previous = s.face1;
    for (FACE_s* f : {s.face1, s.face2}) {
        f->shell = s.shell;
        f->surface = reinterpret_cast<node*>(s.plane);
    }
    s.face1->next_on_surface = s.face2;
    s.face2->previous_on_surface = s.face1;
    s.plane->owner = reinterpret_cast<node*>(s.face1);
    s.face1->attributes_features = reinterpret_cast<node*>(s.attribute);
    s.attribute->owner = reinterpret_cast<node*>(s.face1);
    s.attribute->definition = s.definition;
    // The ephemerals are temporary blocks on a permanent face, unlike the rest of the graph.
    s.eph_a = DS_alloc(16, 2, nullptr);
    s.eph_b = DS_alloc(16, 2, nullptr);
    DS_attach_ephemeral(s.face1, s.eph_a, 21);
    DS_attach_ephemeral(s.face1, s.eph_b, 12);
    return s;
}

// Carries the answers into a copy and the counts out of it. A single object can be the data of
// both callbacks, since the decision touches only the maps and the after callback only the
// counter.
struct decisions {
    std::map<const node*, int> code;  // missing: copy
    std::map<const node*, int> asked;
    int after_calls = 0;
};

// Counts the question before looking up the answer, so nodes that are dropped, kept or skipped are
// counted as well as copied ones.
int decide(node* n, node*, void* data)
{
    auto* d = static_cast<decisions*>(data);
    ++d->asked[n];
    auto it = d->code.find(n);
    return it == d->code.end() ? DS_copy_decide_copy : it->second;
}

void count_after(node*, node*, void* data) { ++static_cast<decisions*>(data)->after_calls; }

TEST_F(Traversal, copying_a_body_gives_an_isomorphic_graph_with_twins_and_rings)
{
    small_body s = make_small_body();
    decisions d;
    // Without this entry the definition would get the default answer, copy, and the attribute's
    // copy would no longer share it.
    d.code[reinterpret_cast<node*>(s.definition)] = DS_copy_decide_keep;
    auto* copy = reinterpret_cast<BODY_s*>(DS_traverse_copy(reinterpret_cast<node*>(s.body), decide, count_after,
                                                            true, &d, &d));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, s.body);
    REGION_s* region = copy->region;
    ASSERT_NE(region, nullptr);
    EXPECT_NE(region, s.region);
    EXPECT_EQ(region->body, copy);
    SHELL_s* shell = region->shell;
    EXPECT_NE(shell, s.shell);
    EXPECT_EQ(shell->region, region);
    // From here the checks follow links of the copy alone, so a link still leading back into the
    // source shows up as a source address or as a mismatch between two routes to one node.
    FACE_s* f1 = shell->face;
    FACE_s* f2 = f1->next;
    EXPECT_NE(f1, s.face1);
    EXPECT_EQ(f2->previous, f1);
    EXPECT_EQ(f1->next_on_surface, f2);
    EXPECT_NE(f1->surface, reinterpret_cast<node*>(s.plane));
    EXPECT_EQ(f1->surface, f2->surface) << "two references to one node lead to one copy";
    EXPECT_EQ(copy->boundary_surface, f1->surface);
    EXPECT_EQ(reinterpret_cast<PLANE_s*>(f1->surface)->owner, reinterpret_cast<node*>(f1));
    auto* attribute = reinterpret_cast<ATTRIBUTE_s*>(f1->attributes_features);
    EXPECT_NE(attribute, s.attribute);
    EXPECT_EQ(attribute->definition, s.definition) << "a kept node is shared";
    // The copied face owns copies of both ephemerals; the source keeps its own.
    void* eph_a = DS_find_ephemeral(f1, 21);
    void* eph_b = DS_find_ephemeral(f1, 12);
    EXPECT_NE(eph_a, nullptr);
    EXPECT_NE(eph_b, nullptr);
    EXPECT_NE(eph_a, s.eph_a);
    // While a copy runs, source rings are rewired to lead to the copies. Finding the original
    // blocks here shows that the rings were put back afterwards.
    EXPECT_EQ(DS_find_ephemeral(s.face1, 21), s.eph_a);
    EXPECT_EQ(DS_find_ephemeral(s.face1, 12), s.eph_b);
    EXPECT_EQ(d.after_calls, 9) << "body, region, shell, two faces, plane, attribute and two ephemerals, once each";
    // The sample takes in sources, copies and the kept definition, because a node that was only
    // asked about must end without marks too.
    for (const void* n : {static_cast<const void*>(s.body), static_cast<const void*>(s.face1),
                          static_cast<const void*>(s.plane), static_cast<const void*>(s.definition),
                          static_cast<const void*>(f1), static_cast<const void*>(copy)}) {
        EXPECT_EQ(copy_state(n), 0);
        EXPECT_EQ(traversal_bits(n), 0);
    }
    EXPECT_FALSE(DS__traverse_copy_running());
    EXPECT_TRUE(DS_check(2));
}

// Decides copy for every node until the `fail_at`-th question, which
// raises an exception instead.
struct failing_decisions {
    // Counted from 1: the value 1 raises at the very first question.
    int fail_at;
    int asked = 0;
};

int decide_then_fail(node*, node*, void* data)
{
    auto* d = static_cast<failing_decisions*>(data);
    // The count goes up before the comparison. With fail_at 4, three questions are answered with
    // copy and the fourth raises, leaving asked at 4; a larger count afterwards would mean the
    // copy went on asking after the error.
    if (++d->asked == d->fail_at)
        ERR_report("DS", "TEST", "decide_then_fail", ERR_exception, 77, "the caller's decision fails");
    return DS_copy_decide_copy;
}

TEST_F(Traversal, a_copy_cut_short_by_an_error_frees_its_bit_and_leaves_no_ring_pointing_at_a_copy)
{
    // The first question comes before anything is copied; later ones after
    // some nodes were copied and their rings rewired to their copies.
    for (const int fail_at : {1, 4, 9}) {
        SCOPED_TRACE(fail_at);
        // A new body is needed in each round, because a failed copy dissolves the ring on the
        // first face and the old body has no attached ephemerals left.
        small_body s = make_small_body();
        failing_decisions d{fail_at};
        EXPECT_EQ(failure_code([&] {
                      DS_traverse_copy(reinterpret_cast<node*>(s.body), decide_then_fail, nullptr, true, &d, nullptr);
                  }),
                  77);
        EXPECT_EQ(d.asked, fail_at);
        EXPECT_EQ(DS_traverse_depth(), -1) << "the bit the copy claimed is free again";
        EXPECT_FALSE(DS__traverse_copy_running());
        // A failed copy costs the source its attachments. The next lines look at both ends: the
        // ephemeral's type byte is 0 and the face's ring link is null.
        EXPECT_EQ(DS_find_ephemeral(s.face1, 21), nullptr) << "the source's ring is dissolved, not left half rewired";
        EXPECT_EQ(DS__eph_byte(*DS__header_of(s.eph_a)), 0);
        EXPECT_EQ(DS__header_of(s.face1)->ring, nullptr);
        for (const void* n : {static_cast<const void*>(s.body), static_cast<const void*>(s.face1),
                              static_cast<const void*>(s.plane), static_cast<const void*>(s.attribute)}) {
            EXPECT_EQ(copy_state(n), 0);
            EXPECT_EQ(traversal_bits(n), 0);
        }
        EXPECT_TRUE(DS_check(2));
        // Starts with empty maps, so this second copy answers copy for every node, the definition
        // included.
        decisions again;
        EXPECT_NE(DS_traverse_copy(reinterpret_cast<node*>(s.body), decide, nullptr, true, &again, nullptr), nullptr)
            << "a later copy runs";
        EXPECT_EQ(DS_traverse_depth(), -1);
    }
}

TEST_F(Traversal, keep_drop_and_skip_decide_how_a_node_is_referenced)
{
    struct decision_case {
        const char* name;
        int code;
        bool surface_is_source;  // else null
        bool asked_more_than_once;
    };
    const decision_case cases[] = {
        {"keep shares the node", DS_copy_decide_keep, true, false},
        {"drop nulls every reference", DS_copy_decide_drop, false, false},
        {"skip nulls and asks again at each reference", DS_copy_decide_skip, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        small_body s = make_small_body();
        decisions d;
        // The definition is kept in all three cases, so the answer for the plane is the only thing
        // that varies.
        d.code[reinterpret_cast<node*>(s.definition)] = DS_copy_decide_keep;
        d.code[reinterpret_cast<node*>(s.plane)] = c.code;
        auto* copy = reinterpret_cast<BODY_s*>(
            DS_traverse_copy(reinterpret_cast<node*>(s.body), decide, nullptr, false, &d, nullptr));
        ASSERT_NE(copy, nullptr);
        FACE_s* f1 = copy->region->shell->face;
        node* expected = c.surface_is_source ? reinterpret_cast<node*>(s.plane) : nullptr;
        EXPECT_EQ(f1->surface, expected);
        EXPECT_EQ(f1->next->surface, expected);
        EXPECT_EQ(copy->boundary_surface, expected);
        // Three links lead to the plane. Keep and drop are remembered after one question and serve
        // all three, while skip leaves nothing behind, so the next link raises the question again.
        const int asked = d.asked[reinterpret_cast<node*>(s.plane)];
        if (c.asked_more_than_once) {
            EXPECT_GT(asked, 1);
        } else {
            EXPECT_EQ(asked, 1);
        }
        EXPECT_EQ(s.face1->surface, reinterpret_cast<node*>(s.plane)) << "the source is untouched";
        EXPECT_EQ(copy_state(s.plane), 0);
        EXPECT_EQ(traversal_bits(s.plane), 0);
        EXPECT_TRUE(DS_check(2));
    }
}

// An error that unwinds out of a walk or a traversal copy leaves its bit
// claimed and, for a copy, sources whose ring link leads to their copies;
// the repair after an error frees every bit and, after a copy, clears the
// ephemeral links, so that later traversals find all eight bits free.
constexpr int unwinding_code = 4242;

// Lets the root through and raises at the next node met, so the error arrives when a bit is
// already claimed and the root is already marked.
int raise_at_from(node*, node* from, void*)
{
    if (from != nullptr)
        ERR_report("DS", "TEST", "raise_at_from", ERR_exception, unwinding_code, "cut short");
    return DS_traverse_follow;
}

// The plane is reached through a link and is never the root here, so from is not null and the call
// below raises instead of answering.
int raise_at_plane(node* n, node* from, void* data)
{
    if (DS_node_type(n) == PLANE_nt) return raise_at_from(n, from, data);
    return DS_copy_decide_copy;
}

TEST_F(Traversal, the_repair_after_an_error_frees_every_bit_and_the_links_of_a_cut_short_copy)
{
    struct cut_short_case {
        const char* name;
        bool copy;  // else a plain walk
    };
    const cut_short_case cases[] = {
        {"a walk whose marking callback raises", false},
        {"a traversal copy whose decision raises", true},
    };
    for (const cut_short_case& c : cases) {
        SCOPED_TRACE(c.name);
        small_body s = make_small_body();
        node* root = reinterpret_cast<node*>(s.body);
        const int code = failure_code([&] {
            if (c.copy)
                DS_traverse_copy(root, raise_at_plane, nullptr, true, nullptr, nullptr);
            else
                DS_traverse(root, raise_at_from, nullptr, false, nullptr, nullptr, DS_traverse_new_bit);
        });
        EXPECT_EQ(code, unwinding_code);
        if (!c.copy) DS_check_all(false);  // a copy's own handler runs the repair
        EXPECT_EQ(DS_traverse_depth(), -1) << "no bit stays claimed";
        EXPECT_FALSE(DS__traverse_copy_running());
        // The root is the node to look at, because it is certain to have been handled before the
        // error in both cases.
        EXPECT_EQ(traversal_bits(root), 0);
        EXPECT_EQ(copy_state(root), 0);
        if (c.copy) {
            EXPECT_EQ(DS__header_of(root)->ring, nullptr) << "the copied root no longer leads to its copy";
            EXPECT_EQ(DS__eph_byte(*DS__header_of(root)), 0);
        }
        // A bit left claimed would shift the answers: with one leaked claim the first start would
        // give 1 instead of 0.
        for (int k = 0; k < 6; ++k) EXPECT_EQ(DS_traverse_start(), k) << "every bit is free again";
        // Gives the claims back, or the next case would start with no bit to be had.
        for (int k = 0; k < 6; ++k) DS_traverse_end();
        EXPECT_TRUE(DS_check(2));
    }
}

// A walk with the marks kept by its caller must meet the nodes the marking
// pass of `DS_traverse` meets, from the same nodes and in the same order,
// callbacks answering stop and skip included and past 1024 pending nodes.
struct met_node {
    // Meetings are compared by node address and by the node they came from, so reaching the same
    // node over a different link counts as a difference.
    node* n;
    node* from;
    bool operator==(const met_node&) const = default;
};
// Data for both kinds of walk. Here the marks live in a set outside the nodes, and the set is
// filled only when keep_marks is on; under DS_traverse the header bits do that job and it stays
// empty.
struct kept_walk {
    std::vector<met_node> met;
    std::set<const node*> marked;   // the nodes answered follow or stop
    std::map<const node*, int> answer;
    bool keep_marks = false;
};
// Logs the meeting before deciding on the mark. A node answered with skip gets no mark, so another
// link may meet it again and the log may hold it more than once; a stopped node is marked like a
// followed one.
int record_meeting(node* n, node* from, void* data)
{
    auto* walk = static_cast<kept_walk*>(data);
    walk->met.push_back({n, from});
    const auto a = walk->answer.find(n);
    const int code = a == walk->answer.end() ? DS_traverse_follow : a->second;
    if (walk->keep_marks && code != DS_traverse_skip) walk->marked.insert(n);
    return code;
}
bool marked_before(const node* n, void* data) { return static_cast<kept_walk*>(data)->marked.count(n) != 0; }

TEST_F(Traversal, a_walk_with_kept_marks_meets_what_the_marking_pass_meets)
{
    struct graph_case {
        const char* name;
        int nodes;
        int links;        // entries of each node's pointer list
        unsigned seed;
        int stop_every;   // 0: none answers stop
        int skip_every;   // 0: none answers skip
        bool hub;         // the root lists every other node
    };
    const graph_case cases[] = {
        {"a shared random graph", 200, 4, 1, 0, 0, false},
        {"stops and skips", 200, 4, 2, 7, 5, false},
        {"a chain with back links", 50, 1, 3, 0, 0, false},
        {"past 1024 pending nodes", 3000, 3, 4, 11, 13, true},
        {"a lone node", 1, 2, 5, 0, 0, false},
    };
    for (const graph_case& c : cases) {
        std::vector<POINTER_LIS_BLOCK_s*> nodes;
        // All nodes are made before any link is set, since links run forward to later nodes as
        // well as back.
        for (int k = 0; k < c.nodes; ++k) {
            const int links = k == 0 && c.hub ? c.nodes - 1 : c.links;
            nodes.push_back(reinterpret_cast<POINTER_LIS_BLOCK_s*>(temporary(POINTER_LIS_BLOCK_nt, links)));
        }
        std::mt19937 random(c.seed);
        std::map<const node*, int> answer;
        if (c.hub)
            for (int k = 1; k < c.nodes; ++k) nodes[0]->entries[k - 1] = reinterpret_cast<node*>(nodes[k]);
        // With a hub the random links start at node 1, or they would overwrite the first entries
        // of the root's list.
        for (int k = c.hub ? 1 : 0; k < c.nodes; ++k) {
            for (int e = 0; e < c.links; ++e) {
                // A null link now and then; the first link of most nodes
                // leads on, so the walk reaches far.
                const unsigned pick = random() % 8;
                // Of the eight picks, 0 gives a null link. For the first entry, 1 to 5 lead to the
                // next node, wrapping from the last to the root; whatever remains goes to a random
                // node, possibly the node itself. The lone node can therefore only have null links
                // or links to itself.
                nodes[k]->entries[e] = pick == 0             ? nullptr
                                       : e == 0 && pick < 6 ? reinterpret_cast<node*>(nodes[(k + 1) % c.nodes])
                                                             : reinterpret_cast<node*>(nodes[random() % c.nodes]);
            }
            // The root is left out so that the walk gets past it. Skip is written after stop and
            // wins where both apply: with 7 and 5, node 35 answers skip.
            if (k > 0 && c.stop_every > 0 && k % c.stop_every == 0) answer[reinterpret_cast<node*>(nodes[k])] = DS_traverse_stop;
            if (k > 0 && c.skip_every > 0 && k % c.skip_every == 0) answer[reinterpret_cast<node*>(nodes[k])] = DS_traverse_skip;
        }
        node* root = reinterpret_cast<node*>(nodes.front());
        kept_walk by_bits;
        by_bits.answer = answer;
        EXPECT_TRUE(DS_traverse(root, record_meeting, nullptr, false, &by_bits, nullptr, DS_traverse_new_bit)) << c.name;
        kept_walk by_caller;
        by_caller.answer = answer;
        by_caller.keep_marks = true;
        // Both callbacks receive the same data, which is how a mark inserted by record_meeting
        // becomes visible to marked_before.
        EXPECT_TRUE(DS_traverse_kept_marks(root, record_meeting, marked_before, &by_caller)) << c.name;
        // Keeps the comparison below from passing on two empty logs.
        EXPECT_GT(by_bits.met.size(), 0u) << c.name;
        // Comparing the vectors checks length, order and origin of the meetings together, not just
        // the set of nodes reached.
        EXPECT_TRUE(by_caller.met == by_bits.met) << c.name << ": " << by_caller.met.size() << " against "
                                                  << by_bits.met.size() << " meetings";
        for (POINTER_LIS_BLOCK_s* n : nodes) EXPECT_EQ(traversal_bits(n), 0) << c.name;
        for (POINTER_LIS_BLOCK_s* n : nodes) DS_free(n);
    }
    EXPECT_EQ(DS_traverse_depth(), -1);
}

}  // namespace
