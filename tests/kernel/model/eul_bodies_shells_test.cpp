// The Euler operators above the loop: make-then-kill pairs restore the model,
// bodies are made from shells and merged with every entity moved and
// recorded, deleting a body gives back every node, lists are walked on a
// copy, and bodies and shells turn inside out (with shared SP-curves copied
// only for the shell's own fins). The invariant checker runs after each step.
#include <cstdint>
#include <functional>
#include <set>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "tests/kernel/model/topology_fixture.h"

namespace {

class BodiesShells : public Topology {
protected:
    // The model of a body by tags, with every chain taken as a set: the
    // nodes, what each names, each chain's members, and the body's first
    // region and first shell.
    using shape_t = std::map<long, std::vector<long>>;
    static shape_t shape(const BODY_s* body)
    {
        shape_t s;
        auto t = [](const void* n) -> long { return n == nullptr ? 0 : DS_tag_of_node(n); };
        auto sorted = [](std::vector<long> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        auto fin = [&](const HALFEDGE_s* h) {
            s[t(h)] = {t(h->loop), t(h->forward), t(h->backward), t(h->vertex), t(h->other), t(h->edge), h->sense};
        };
        std::vector<long> regions;
        for (const REGION_s* r = body->region; r != nullptr; r = r->next) {
            regions.push_back(t(r));
            std::vector<long> shells;
            for (const SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next) {
                shells.push_back(t(sh));
                std::vector<long> faces, fronts, wires;
                for (const FACE_s* f = sh->face; f != nullptr; f = f->next) {
                    faces.push_back(t(f));
                    std::vector<long> loops;
                    for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                        loops.push_back(t(l));
                        s[t(l)] = {t(l->face), t(l->halfedge)};
                        const HALFEDGE_s* h = l->halfedge;
                        do {
                            fin(h);
                            h = h->forward;
                        } while (h != l->halfedge);
                    }
                    std::vector<long> fields = {t(f->shell), t(f->front_shell), f->sense};
                    for (long l : sorted(loops)) fields.push_back(l);
                    s[t(f)] = fields;
                }
                for (const FACE_s* f = sh->front_face; f != nullptr; f = f->next_front) fronts.push_back(t(f));
                for (const EDGE_s* e = sh->edge; e != nullptr; e = e->next) wires.push_back(t(e));
                std::vector<long> fields = {t(sh->region), t(sh->body), t(sh->vertex), -1};
                for (auto* v : {&faces, &fronts, &wires}) {
                    for (long x : sorted(*v)) fields.push_back(x);
                    fields.push_back(-1);
                }
                s[t(sh)] = fields;
            }
            std::vector<long> fields = {t(r->body), r->type};
            for (long x : sorted(shells)) fields.push_back(x);
            s[t(r)] = fields;
        }
        std::vector<long> edges, vertices;
        for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) {
            edges.push_back(t(e));
            s[t(e)] = {t(e->halfedge), t(e->owner)};
        }
        for (const VERTEX_s* v = body->vertex; v != nullptr; v = v->next) {
            vertices.push_back(t(v));
            std::vector<long> fields = {t(v->owner)};
            std::vector<long> chain;
            for (const HALFEDGE_s* h = v->halfedge; h != nullptr; h = h->next_at_vx) chain.push_back(t(h));
            for (long x : sorted(chain)) fields.push_back(x);
            s[t(v)] = fields;
        }
        std::vector<long> fields = {t(body->region), t(body->shell), body->body_type, -1};
        for (auto* v : {&regions, &edges, &vertices}) {
            for (long x : sorted(*v)) fields.push_back(x);
            fields.push_back(-1);
        }
        s[t(body)] = fields;
        return s;
    }

    // A minimal solid whose face has a vertex loop; answers the loop.
    LOOP_s* solid_with_vertex_loop(BODY_s** body)
    {
        *body = minimal_solid();
        return step(*body, "make_vertex_loop", [&] { return EUL_make_vertex_loop(only_face(*body)); });
    }

    // The back shell of a cube (the shell that carries faces).
    static SHELL_s* back_shell(const BODY_s* body)
    {
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                if (s->face != nullptr) return s;
        return nullptr;
    }

    static LIST_s* list_of(std::initializer_list<const void*> nodes)
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (const void* n : nodes) LIS_append_pointer(list, n);
        return list;
    }

    static std::vector<FACE_s*> faces_of(const SHELL_s* shell)
    {
        std::vector<FACE_s*> faces;
        for (FACE_s* f = shell->face; f != nullptr; f = f->next) faces.push_back(f);
        return faces;
    }

    static int permanent_blocks()
    {
        DS_statistics_t st{};
        DS_statistics(&st);
        return st.permanent_blocks;
    }

    // Adds a third fin (in no loop) to the ring of an edge of a cube made
    // general; answers the edge.
    static EDGE_s* third_fin_edge(BODY_s* body)
    {
        EUL_set_body_type(body, EUL_general_body);
        EDGE_s* edge = body->edge;
        auto* fin = reinterpret_cast<HALFEDGE_s*>(DS_alloc_node(HALFEDGE_nt, 0, DS_permanent, nullptr));
        EUL__add_fin_to_edge(fin, edge, true, nullptr);
        return edge;
    }
};

struct failure {
    int error_class = -1;
    int code = -1;
    std::string routine;
};

template <class Fn>
failure failure_of(Fn&& fn)
{
    return ERR_protect(
        [&] {
            fn();
            return failure{};
        },
        [](const ERR_record& r) { return failure{r.error_class, r.code, r.routine}; });
}

// ---------------------------------------------------------------------------
// Faces, shell pairs and bodies made and killed again
// ---------------------------------------------------------------------------

TEST_F(BodiesShells, each_make_then_kill_pair_restores_the_model_up_to_chain_order)
{
    struct pair_case {
        const char* name;
        bool cube;
        std::function<void(BodiesShells*, BODY_s*)> make_then_kill;
    };
    const pair_case cases[] = {
        {"face from a vertex loop, merged back", false,
         [](BodiesShells*, BODY_s* b) {
             FACE_s* f = only_face(b);
             LOOP_s* loop = f->loop;
             FACE_s* n = step(b, "add_face_kill_loop", [&] { return EUL_add_face_kill_loop(loop); });
             EXPECT_EQ(n->loop, loop);
             EXPECT_EQ(f->loop, nullptr);
             EXPECT_EQ(EUL_merge_faces(n, f), loop) << "the merge answers the loop it moved";
         }},
        {"face and shell pair from a vertex loop, merged back", false,
         [](BodiesShells*, BODY_s* b) {
             FACE_s* f = only_face(b);
             FACE_s* n = step(b, "add_face_shell_kill_loop", [&] { return EUL_add_face_shell_kill_loop(f->loop); });
             EXPECT_NE(n->shell, f->shell);
             EXPECT_NE(n->front_shell->region, f->front_shell->region);
             EXPECT_EQ(b->shell, n->shell) << "the new back shell is the first shell";
             EXPECT_EQ(b->region, n->front_shell->region) << "its front region is the first region";
             EXPECT_EQ(count(b).regions, 3);
             EUL_g_merge_faces(n, f);
         }},
        {"three faces of a cube into a shell pair, merged back", true,
         [](BodiesShells*, BODY_s* b) {
             SHELL_s* s = back_shell(b);
             const std::vector<FACE_s*> faces = faces_of(s);
             LIST_s* list = list_of({faces[0], faces[2], faces[4]});
             SHELL_s* sb = step(b, "make_shell_pair_from_faces", [&] { return EUL_make_shell_pair_from_faces(list); });
             LIS_free(list);
             EXPECT_EQ(faces_of(sb).size(), 3u);
             EXPECT_EQ(faces_of(s).size(), 3u);
             EXPECT_EQ(count(b).shells, 4);
             EUL_merge_shell_pairs(s, sb);
         }},
        {"a cube's back shell into a new body, merged back", true,
         [](BodiesShells*, BODY_s* b) {
             LIST_s* list = list_of({back_shell(b)});
             BODY_s* n = EUL_make_body_from_shells(list, nullptr);
             LIS_free(list);
             expect_sound(b, "make_body_from_shells (old body)");
             expect_sound(n, "make_body_from_shells (new body)");
             EUL_merge_bodies(b, n);
         }},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        BODY_s* body = c.cube ? cube() : nullptr;
        if (!c.cube) solid_with_vertex_loop(&body);
        const shape_t before = shape(body);
        step(body, "make then kill", [&] { c.make_then_kill(this, body); });
        EXPECT_TRUE(shape(body) == before) << "the model by tags differs";
        EXPECT_EQ(DS_traverse_depth(), -1) << "no traversal mark is left claimed";
        EXPECT_TRUE(DS_check(2));
    }
}

TEST_F(BodiesShells, a_cubes_back_shell_makes_a_new_body_with_every_entity)
{
    BODY_s* old = cube();
    REGION_s* outer = old->region;
    LIST_s* list = list_of({back_shell(old)});
    BODY_s* body = EUL_make_body_from_shells(list, nullptr);
    expect_sound(old, "old body");
    expect_sound(body, "new body");
    const counts c = count(body);
    EXPECT_EQ(c.vertices, 8);
    EXPECT_EQ(c.edges, 12);
    EXPECT_EQ(c.faces, 6);
    EXPECT_EQ(c.regions, 2);
    EXPECT_EQ(body->region, outer) << "the moved outer void is the first region";
    EXPECT_EQ(body->region->type, EUL_void_region);
    EXPECT_EQ(body->region->next->type, EUL_solid_region);
    EXPECT_EQ(body->body_type, EUL_solid_body);
    EXPECT_EQ(MOD_partition_of_node(reinterpret_cast<node*>(body)), MOD_partition_of_node(reinterpret_cast<node*>(old)));
    const counts left = count(old);
    EXPECT_EQ(left.regions, 1);
    EXPECT_EQ(left.shells, 0);
    EXPECT_EQ(left.vertices + left.edges + left.faces, 0);
    EXPECT_EQ(old->region->type, EUL_void_region) << "the region left behind is void";
    EXPECT_EQ(old->shell, nullptr);
}

TEST_F(BodiesShells, a_shell_with_a_face_and_a_wire_edge_takes_every_vertex_along)
{
    BODY_s* old = cube();
    EUL_set_body_type(old, EUL_general_body);
    SHELL_s* s = back_shell(old);
    // A wire edge in the cube's shell, from a cube corner to a new vertex:
    // the corner's chain then starts with a wire fin.
    SHELL_s* ring = step(old, "make_ring_shell", [&] { return EUL_make_ring_shell(s->region); });
    EDGE_s* wire = ring->edge;
    step(old, "merge_shells", [&] { EUL_merge_shells(s, ring); });
    VERTEX_s* v = step(old, "make_vertex_on_ring", [&] { return EUL_g_make_vertex_on_ring(wire); });
    step(old, "split_edge", [&] { EUL_g_split_edge(wire, true); });
    VERTEX_s* corner = s->face->loop->halfedge->vertex;
    step(old, "glue_vertices", [&] { EUL_g_glue_vertices(corner, v, nullptr); });
    HALFEDGE_s* wire_fin = nullptr;
    for (HALFEDGE_s* h = corner->halfedge; h != nullptr; h = h->next_at_vx)
        if (h->loop == nullptr) wire_fin = h;
    ASSERT_NE(wire_fin, nullptr);
    if (corner->halfedge != wire_fin) {  // make the wire fin the chain's head
        EUL__unlink_fin_from_vertex(corner, wire_fin, "TEST", "test");
        wire_fin->next_at_vx = corner->halfedge;
        corner->halfedge = wire_fin;
    }
    expect_sound(old, "wire edge at a corner");
    const int vertices = count(old).vertices;
    ASSERT_EQ(vertices, 9);

    LIST_s* list = list_of({s});
    BODY_s* body = EUL_make_body_from_shells(list, nullptr);
    expect_sound(old, "old body");
    expect_sound(body, "new body");
    EXPECT_EQ(count(body).vertices, vertices);
    EXPECT_EQ(old->vertex, nullptr) << "no vertex of the moved shell stays behind";
    for (VERTEX_s* w = body->vertex; w != nullptr; w = w->next) EXPECT_EQ(w->owner, reinterpret_cast<node*>(body));
}

// Empties the bulletin board and turns it on for delete, transfer and
// merge events of bodies, faces, edges and vertices.
void bsx_board_on()
{
    MOD_bb_reset();
    int codes[4] = {BODY_nt, FACE_nt, EDGE_nt, VERTEX_nt};
    LIST_s* kinds[4];
    for (LIST_s*& k : kinds) {
        k = LIS_create(LIS_integer_type, LIS_temporary);
        for (int kind : {MOD_bb_delete, MOD_bb_transfer, MOD_bb_merge}) LIS_append_integer(k, kind);
    }
    MOD_bb_set_filters(codes, 4, kinds);
    MOD_set_bulletin_board_on(1, true);
}

TEST_F(BodiesShells, merging_two_cubes_moves_and_records_everything_of_the_second)
{
    BODY_s* a = cube();
    BODY_s* b = cube();
    const tag b_tag = DS_tag_of_node(b);
    std::set<int> b_entities;
    for (const REGION_s* r = b->region; r != nullptr; r = r->next)
        for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (const FACE_s* f = s->face; f != nullptr; f = f->next) b_entities.insert(DS_tag_of_node(f));
    for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) b_entities.insert(DS_tag_of_node(e));
    for (const VERTEX_s* v = b->vertex; v != nullptr; v = v->next) b_entities.insert(DS_tag_of_node(v));
    ASSERT_EQ(b_entities.size(), 26u);
    bsx_board_on();

    step(a, "merge_bodies", [&] { EUL_merge_bodies(a, b); });
    const counts c = count(a);
    EXPECT_EQ(c.regions, 3);
    EXPECT_EQ(c.shells, 4);
    EXPECT_EQ(c.faces, 12);
    EXPECT_EQ(c.edges, 24);
    EXPECT_EQ(c.vertices, 16);
    EXPECT_EQ(DS_node_of_tag(b_tag), nullptr) << "the second body is gone";

    // Each event names its entities in turn: a transfer names the entity and
    // its former part.
    LIST_s *events, *entities, *n_entities, *entity_nt, *usfld;
    MOD_bb_output_events(false, &events, &entities, &n_entities, &entity_nt, &usfld);
    std::multiset<int> transferred;
    for (int i = 1, position = 1; i <= events->list_length; ++i) {
        int kind = 0, n = 0, first = 0;
        LIS_read_entries(&kind, events, i, 1);
        LIS_read_entries(&n, n_entities, i, 1);
        LIS_read_entries(&first, entities, position, 1);
        position += n;
        EXPECT_FALSE(kind == MOD_bb_delete && first == b_tag) << "the merge stands for the second body's deletion";
        if (kind == MOD_bb_transfer) transferred.insert(first);
    }
    for (int t : b_entities)
        EXPECT_EQ(transferred.count(t), 1u) << "no transfer event for tag " << t << " type " << DS_node_type(DS_node_of_tag(t));
    for (LIST_s* l : {events, entities, n_entities, entity_nt}) LIS_free(l);
    MOD_set_bulletin_board_on(0, true);
}

// The tags of the faces, edges and vertices a shell holds.
std::set<int> shell_entity_tags_bsx(const SHELL_s* shell)
{
    std::set<int> tags;
    for (const FACE_s* f = shell->face; f != nullptr; f = f->next) {
        tags.insert(DS_tag_of_node(f));
        for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) {
            const HALFEDGE_s* h = l->halfedge;
            do {
                if (h->edge != nullptr) tags.insert(DS_tag_of_node(h->edge));
                if (h->vertex != nullptr) tags.insert(DS_tag_of_node(h->vertex));
                h = h->forward;
            } while (h != l->halfedge);
        }
    }
    return tags;
}

// Runs `op` with the bulletin board on and answers the tags that transfer
// events name first, each as often as it is named.
std::multiset<int> transferred_tags_bsx(const std::function<void()>& op)
{
    bsx_board_on();
    op();
    LIST_s *events, *entities, *n_entities, *entity_nt, *usfld;
    MOD_bb_output_events(false, &events, &entities, &n_entities, &entity_nt, &usfld);
    std::multiset<int> transferred;
    for (int i = 1, position = 1; i <= events->list_length; ++i) {
        int kind = 0, n = 0, first = 0;
        LIS_read_entries(&kind, events, i, 1);
        LIS_read_entries(&n, n_entities, i, 1);
        LIS_read_entries(&first, entities, position, 1);
        position += n;
        if (kind == MOD_bb_transfer) transferred.insert(first);
    }
    for (LIST_s* l : {events, entities, n_entities, entity_nt}) LIS_free(l);
    MOD_set_bulletin_board_on(0, true);
    return transferred;
}

// The node-id fields of a body's topology: of its regions, shells, faces,
// loops, fins, edges and vertices.
std::vector<std::int32_t*> topology_ids_bsx(BODY_s* body)
{
    std::set<node*> nodes;
    auto add = [&](void* n) {
        if (n != nullptr) nodes.insert(static_cast<node*>(n));
    };
    auto add_ring = [&](EDGE_s* e) {
        add(e);
        for (HALFEDGE_s* h : EUL__ring_of(e)) add(h);
    };
    for (REGION_s* r = body->region; r != nullptr; r = r->next) {
        add(r);
        for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next) {
            add(sh);
            add(sh->vertex);
            for (EDGE_s* e = sh->edge; e != nullptr; e = e->next) add_ring(e);
            for (FACE_s* f = sh->face; f != nullptr; f = f->next) {
                add(f);
                for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                    add(l);
                    for (HALFEDGE_s* h : EUL__fins_of_loop(l)) add(h);
                }
            }
        }
    }
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) add_ring(e);
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) add(v);
    std::vector<std::int32_t*> ids;
    for (node* n : nodes) {
        const int offset = DS_field_offset(DS_node_type(n), "node_id");
        if (offset >= 0) ids.push_back(reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(n) + offset));
    }
    return ids;
}

// Gives a general cube an edge whose fins lie in faces of two back shells of
// its solid region: a loopless fin goes into the edge's ring after the '-'
// fin (which then counts for the edge as the '+' fin does), and the '-'
// fin's face moves to a new shell. Answers the two back shells.
std::vector<SHELL_s*> edge_in_two_shells_bsx(BODY_s* body, SHELL_s* shell)
{
    EDGE_s* edge = body->edge;
    HALFEDGE_s* minus = edge->halfedge->other;
    auto* loose = reinterpret_cast<HALFEDGE_s*>(DS_alloc_node(HALFEDGE_nt, 0, DS_permanent, nullptr));
    EUL__add_fin_to_edge(loose, edge, true, minus);
    const EUL_face_side side{minus->loop->face, false};
    SHELL_s* split = EUL_g_move_to_new_shell(1, &side, 0, nullptr);
    return {shell, split};
}

// A shell given to another body records every face, edge and vertex it
// holds as transferred, once, also in a general body, whose shells name no
// body, and also an edge whose fins lie in two of the shells handed over.
TEST_F(BodiesShells, a_shell_given_to_another_body_records_all_it_holds_as_transferred)
{
    enum class op_bsx { from_shells, to_body, merge };
    struct transfer_case_bsx {
        const char* name;
        op_bsx op;
        bool general;
        bool edge_in_two_shells;  // the going body's shells share an edge
    };
    const transfer_case_bsx cases[] = {
        {"body from a solid's shell", op_bsx::from_shells, false, false},
        {"body from a general body's shell", op_bsx::from_shells, true, false},
        {"solid shell moved to a body", op_bsx::to_body, false, false},
        {"general shell moved to a general body", op_bsx::to_body, true, false},
        {"two solids merged", op_bsx::merge, false, false},
        {"two general bodies merged", op_bsx::merge, true, false},
        {"body from two general shells that share an edge", op_bsx::from_shells, true, true},
        {"general bodies merged, two shells sharing an edge", op_bsx::merge, true, true},
    };
    for (const transfer_case_bsx& c : cases) {
        SCOPED_TRACE(c.name);
        BODY_s* a = cube();
        BODY_s* b = cube();
        if (c.general) {
            EUL_set_body_type(a, EUL_general_body);
            EUL_set_body_type(b, EUL_general_body);
        }
        SHELL_s* moving = back_shell(b);
        std::vector<SHELL_s*> shells = {moving};
        if (c.edge_in_two_shells)
            shells = step(b, "edge in two shells", [&] { return edge_in_two_shells_bsx(b, moving); });
        std::set<int> expected;
        for (const SHELL_s* s : shells) expected.merge(shell_entity_tags_bsx(s));
        ASSERT_EQ(expected.size(), 26u);
        // Each entity recorded as transferred gets a new id from its new
        // part; with the going body's ids cleared, every id the operation
        // gives must be held by exactly one entity (an entity recorded twice
        // holds its second id only).
        for (std::int32_t* id : topology_ids_bsx(b)) *id = 0;
        const int first_id = c.op == op_bsx::from_shells ? 0 : a->highest_node_id;
        BODY_s* result = nullptr;
        const std::multiset<int> got = transferred_tags_bsx([&] {
            switch (c.op) {
            case op_bsx::from_shells: {
                LIST_s* list = list_of({});
                for (SHELL_s* s : shells) LIS_append_pointer(list, s);
                result = step(b, "make_body_from_shells", [&] { return EUL_make_body_from_shells(list, nullptr); });
                LIS_free(list);
                break;
            }
            case op_bsx::to_body:
                step(a, "move_shell_to_body", [&] { EUL_move_shell_to_body(moving, a); });
                result = a;
                break;
            case op_bsx::merge:
                step(a, "merge_bodies", [&] { EUL_merge_bodies(a, b); });
                result = a;
                break;
            }
        });
        ASSERT_NE(result, nullptr);
        expect_sound(result, c.name);
        for (int t : expected) EXPECT_EQ(got.count(t), 1u) << "transfer events for tag " << t;
        std::multiset<int> given;
        for (const std::int32_t* id : topology_ids_bsx(result))
            if (*id > first_id) given.insert(*id);
        // A new body's region is recorded as split from the region of the
        // last listed shell and then, as each region of the new body, as
        // transferred: it holds the second of its two ids.
        const int region_ids = c.op == op_bsx::from_shells ? 1 : 0;
        EXPECT_EQ(static_cast<int>(given.size()) + region_ids, result->highest_node_id - first_id)
            << "ids given and held";
        EXPECT_EQ(std::set<int>(given.begin(), given.end()).size(), given.size()) << "an id held twice";
    }
}

TEST_F(BodiesShells, killing_a_body_gives_back_every_node)
{
    struct kill_case {
        const char* name;
        bool three_fins;
    };
    for (const kill_case c : {kill_case{"cube", false}, kill_case{"general body with a three-fin edge", true}}) {
        SCOPED_TRACE(c.name);
        const int before = permanent_blocks();
        BODY_s* body = cube();
        if (c.three_fins) {
            EDGE_s* e = third_fin_edge(body);
            ASSERT_EQ(EUL__ring_of(e).size(), 3u);
        }
        EUL_kill_body(body);
        EXPECT_EQ(permanent_blocks(), before);
        EXPECT_TRUE(DS_check(2));
    }
}

// ---------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------

struct apply_probe {
    int calls = 0;
    int answer_at = 0;  // the call that answers `answer`
    int answer = 0;
    bool unwind = false;
};

int probe(void* entry, void* data)
{
    auto* p = static_cast<apply_probe*>(data);
    ++p->calls;
    EXPECT_NE(*static_cast<node**>(entry), nullptr);
    if (p->unwind) ERR_report("TEST", "TEST", "probe", ERR_exception, 0, "callback fails");
    return p->calls == p->answer_at ? p->answer : 0;
}

TEST_F(BodiesShells, applying_to_a_list_stops_where_the_callback_says)
{
    BODY_s* body = cube();
    LIST_s* list = list_of({body, body->region, body->edge, body->vertex});
    struct apply_case {
        int answer_at, answer, result, calls;
    };
    for (const apply_case c : {apply_case{1, 3, 2, 1}, apply_case{2, 2, 1, 2}, apply_case{0, 0, 0, 4}}) {
        apply_probe p{0, c.answer_at, c.answer};
        EXPECT_EQ(EUL_apply_to_list(list, probe, &p), c.result);
        EXPECT_EQ(p.calls, c.calls);
    }
    LIST_s* empty = LIS_create(LIS_pointer_type, LIS_temporary);
    apply_probe none;
    EXPECT_EQ(EUL_apply_to_list(empty, probe, &none), 0);
    EXPECT_EQ(none.calls, 0);

    DS_statistics_t before{};
    DS_statistics(&before);
    apply_probe failing{0, 0, 0, true};
    EXPECT_EQ(failure_of([&] { EUL_apply_to_list(list, probe, &failing); }).error_class, ERR_exception);
    DS_statistics_t after{};
    DS_statistics(&after);
    EXPECT_EQ(after.temporary_blocks, before.temporary_blocks) << "the list's copy is freed by the unwind";

    // A list too long for one block (its length claimed, 2^27 pointers of
    // 8 bytes) is refused as a block too large, before any entry is read.
    const int real_length = list->list_length;
    list->list_length = 1 << 27;
    apply_probe unread;
    const auto refused = failure_of([&] { EUL_apply_to_list(list, probe, &unread); });
    list->list_length = real_length;
    EXPECT_EQ(refused.error_class, ERR_exception);
    EXPECT_EQ(refused.code, DS_code_too_large);
    EXPECT_EQ(refused.routine, "EUL_apply_to_list");
    EXPECT_EQ(unread.calls, 0);

    EXPECT_EQ(EUL_collect_node(reinterpret_cast<node*>(body), empty, nullptr, nullptr), 0);
    EXPECT_EQ(empty->list_length, 1);
    LIS_free(empty);
    LIS_free(list);
}

// ---------------------------------------------------------------------------
// Reversing
// ---------------------------------------------------------------------------

TEST_F(BodiesShells, reversing_a_cube_flips_every_face_and_edge_and_twice_restores_it)
{
    BODY_s* body = cube();
    const snapshot before = take(body, true);
    std::map<EDGE_s*, HALFEDGE_s*> former_other;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) former_other[e] = e->halfedge->other;
    std::map<FACE_s*, char> former_sense;
    for (FACE_s* f : faces_of(back_shell(body))) former_sense[f] = f->sense;

    step(body, "reverse_body", [&] { EUL_reverse_body(body); });
    for (auto [e, o] : former_other) EXPECT_EQ(e->halfedge, o);
    for (auto [f, s] : former_sense) EXPECT_EQ(f->sense, s == EUL_plus ? EUL_minus : EUL_plus);
    step(body, "reverse_body again", [&] { EUL_reverse_body(body); });
    EXPECT_TRUE(take(body, true) == before) << "twice reversed, the cube differs";
}

TEST_F(BodiesShells, reversal_edge_cases)
{
    // A face of sense '?' becomes '+'.
    BODY_s* body = cube();
    FACE_s* face = only_face(body);
    face->sense = '?';
    step(body, "reverse_body", [&] { EUL_reverse_body(body); });
    EXPECT_EQ(face->sense, EUL_plus);

    // A ring edge keeps its fins' loop links and (null) vertices.
    BODY_s* ringed = cube();
    HALFEDGE_s* p = EUL_make_ring_face(only_face(ringed));
    HALFEDGE_s* q = p->other;
    step(ringed, "reverse_body", [&] { EUL_reverse_body(ringed); });
    EXPECT_EQ(p->edge->halfedge, q);
    for (HALFEDGE_s* h : {p, q}) {
        EXPECT_EQ(h->forward, h);
        EXPECT_EQ(h->backward, h);
        EXPECT_EQ(h->vertex, nullptr);
    }
    EXPECT_EQ(q->sense, EUL_plus);
    EXPECT_EQ(p->sense, EUL_minus);

    // The back shell of a general body (no shell names its body) flips.
    BODY_s* general = cube();
    EUL_set_body_type(general, EUL_general_body);
    SHELL_s* s = back_shell(general);
    ASSERT_EQ(s->body, nullptr);
    std::map<FACE_s*, char> senses;
    for (FACE_s* f : faces_of(s)) senses[f] = f->sense;
    step(general, "reverse_shell", [&] { EUL_reverse_shell(s); });
    EXPECT_EQ(senses.size(), 6u);
    for (auto [f, sense] : senses) EXPECT_NE(f->sense, sense);
}

TEST_F(BodiesShells, an_edge_of_three_fins_is_refused_with_the_model_unchanged)
{
    BODY_s* body = cube();
    third_fin_edge(body);
    const snapshot before = take(body, true);
    for (auto reverse : {std::function<void()>([&] { EUL_reverse_body(body); }),
                         std::function<void()>([&] { EUL_reverse_shell(back_shell(body)); })}) {
        const failure f = failure_of(reverse);
        EXPECT_EQ(f.error_class, ERR_exception);
        EXPECT_TRUE(take(body, true) == before);
    }
}

TEST_F(BodiesShells, a_shared_sp_curve_is_copied_for_the_reversed_shells_fins_only)
{
    BODY_s* body = cube();
    BODY_s* second = cube();
    EUL_merge_bodies(body, second);
    SHELL_s* s1 = back_shell(body);
    SHELL_s* s2 = nullptr;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            if (s->face != nullptr && s != s1) s2 = s;
    ASSERT_NE(s2, nullptr);

    // One SP-curve under a trimmed fin curve in each shell, all on the
    // body's boundary-curve chain.
    auto* sp = reinterpret_cast<SP_CURVE_s*>(DS_alloc_node(SP_CURVE_nt, 0, DS_permanent, nullptr));
    auto link = [&](node* curve, node* owner) {
        auto* c = reinterpret_cast<LINE_s*>(curve);
        c->owner = owner;
        c->next = body->boundary_curve;
        if (body->boundary_curve != nullptr) reinterpret_cast<LINE_s*>(body->boundary_curve)->previous = curve;
        body->boundary_curve = curve;
    };
    link(reinterpret_cast<node*>(sp), reinterpret_cast<node*>(body));
    HALFEDGE_s* fins[2] = {s1->face->loop->halfedge, s2->face->loop->halfedge};
    TRIMMED_CURVE_s* trimmed[2];
    for (int i = 0; i < 2; ++i) {
        trimmed[i] = reinterpret_cast<TRIMMED_CURVE_s*>(DS_alloc_node(TRIMMED_CURVE_nt, 0, DS_permanent, nullptr));
        trimmed[i]->basis_curve = reinterpret_cast<node*>(sp);
        trimmed[i]->parm_1 = 0;
        trimmed[i]->parm_2 = 1;
        fins[i]->curve = reinterpret_cast<node*>(trimmed[i]);
        link(reinterpret_cast<node*>(trimmed[i]), reinterpret_cast<node*>(fins[i]));
        MOD_attach_geometric_owner(reinterpret_cast<node*>(sp), reinterpret_cast<node*>(trimmed[i]));
    }

    step(body, "reverse_shell", [&] { EUL_reverse_shell(s1); });
    node* copy = trimmed[0]->basis_curve;
    EXPECT_NE(copy, reinterpret_cast<node*>(sp)) << "the shell's fin has a copy";
    EXPECT_EQ(body->boundary_curve, copy) << "the copy heads the boundary-curve chain";
    EXPECT_EQ(reinterpret_cast<SP_CURVE_s*>(copy)->sense, EUL_minus);
    EXPECT_EQ(sp->sense, EUL_plus) << "the other shell's fin keeps the original";
    EXPECT_EQ(trimmed[1]->basis_curve, reinterpret_cast<node*>(sp));
    EXPECT_EQ(trimmed[0]->parm_1, 1);
    EXPECT_EQ(trimmed[1]->parm_1, 0);
    EXPECT_EQ(GDS_count_owners(reinterpret_cast<node*>(sp)), 1);
    EXPECT_EQ(GDS_count_owners(copy), 1);
    for (node* c = body->boundary_curve; c != nullptr; c = reinterpret_cast<LINE_s*>(c)->next)
        EXPECT_EQ(DS_find_ephemeral(c, 21), nullptr) << "a reversal mark is left";
    EXPECT_TRUE(DS_check(2));
}

}  // namespace

namespace {

// A solid of two loopless lumps whose front shells lie in two void regions,
// so that merging it needs no region normalisation: its first shell is the
// second lump's back shell, and the first lump's back shell (naming the body)
// lies in a region that moves to the kept body as it is.
BODY_s* two_lumps_bsx(PARTITION_s* partition)
{
    BODY_s* body = EUL_make_empty_body(partition);
    REGION_s* outer = body->region;
    EUL_set_region_type(EUL_make_face_region(outer), true);
    EUL_set_body_type(body, EUL_solid_body);
    REGION_s* second = EUL_make_face_region(outer);
    EUL_set_region_type(second, true);
    EUL_move_shell_to_new_region(second->shell->face->front_shell);
    EUL_set_body_type(body, EUL_general_body);
    EUL_set_body_type(body, EUL_solid_body);
    return body;
}

}  // namespace

TEST_F(BodiesShells, a_merge_leaves_no_shell_naming_the_body_that_went_and_makes_the_receiving_region_solid)
{
    struct merge_case {
        const char* name;
        bool general_keeper;  // the kept body: an empty general body, else a minimal solid
        bool lumps;           // the body that goes: two lumps, else a minimal solid
        bool general_goer;    // the body that goes is made general (its shells name no body)
    } cases[] = {
        {"a solid into a solid", false, true, false},
        {"a solid of two lumps into a general body", true, true, false},
        {"a minimal solid into a general body", true, false, false},
        {"a general body of two lumps into a solid", false, true, true},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.name);
        BODY_s* a = c.general_keeper ? EUL_make_empty_body(partition) : minimal_solid();
        BODY_s* b = c.lumps ? two_lumps_bsx(partition) : minimal_solid();
        if (c.general_goer) EUL_set_body_type(b, EUL_general_body);
        REGION_s* receiving = a->region->next == nullptr ? a->region : a->shell->region;
        EUL_merge_bodies(a, b);
        for (const REGION_s* r = a->region; r != nullptr; r = r->next) {
            EXPECT_EQ(r->body, a);
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next) {
                EXPECT_NE(s->body, b) << "a shell names the freed body";
                if (c.general_keeper) {
                    EXPECT_EQ(s->body, nullptr);
                } else if (s->face != nullptr || s->front_face == nullptr) {
                    EXPECT_EQ(s->body, a) << "a back shell of the kept body that is not general names it";
                } else {
                    EXPECT_EQ(s->body, nullptr) << "a front shell names no body";
                }
            }
        }
        EXPECT_EQ(receiving->type, EUL_solid_region) << "the region that took the solid's back shells";
        if (!c.general_keeper) expect_sound(a, "merge_bodies");
    }
}
