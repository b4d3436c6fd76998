// A started node store with a model partition, bodies built by the Euler
// operators (a solid cube, a sheet pillow, a wire triangle), the invariant
// check run after each step, and a snapshot of a body's topology by tags
// for comparing a model before and after a make-then-kill pair.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/top.h"
#include "tests/kernel/data/node_store_fixture.h"

class Topology : public NodeStore {
protected:
    PARTITION_s* partition = nullptr;

    void SetUp() override
    {
        NodeStore::SetUp();
        EUL__init_tag_keeping();
        partition = MOD_make_partition(false);
        ASSERT_NE(partition, nullptr);
    }

    static void expect_sound(const BODY_s* body, const std::string& after)
    {
        const std::vector<TOP_fault> faults = TOP_check_body(body);
        EXPECT_TRUE(faults.empty()) << "after " << after << ":\n" << TOP_describe(faults);
    }

    // Runs one step and checks the body afterwards.
    template <class Fn>
    static auto step(const BODY_s* body, const std::string& name, Fn&& fn)
    {
        if constexpr (std::is_void_v<decltype(fn())>) {
            fn();
            expect_sound(body, name);
        } else {
            auto result = fn();
            expect_sound(body, name);
            return result;
        }
    }

    // A solid body of one loopless face (its back shell in a solid region).
    BODY_s* minimal_solid()
    {
        BODY_s* body = EUL_make_empty_body(partition);
        REGION_s* inside = EUL_make_face_region(body->region);
        EUL_set_region_type(inside, true);
        EUL_set_body_type(body, EUL_solid_body);
        return body;
    }

    static FACE_s* only_face(const BODY_s* body)
    {
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
                if (s->face != nullptr) return s->face;
        return nullptr;
    }

    // The fin of a loop that ends at a vertex.
    static HALFEDGE_s* fin_ending_at(const LOOP_s* loop, const VERTEX_s* vertex)
    {
        HALFEDGE_s* fin = loop->halfedge;
        do {
            if (fin->vertex == vertex) return fin;
            fin = fin->forward;
        } while (fin != loop->halfedge);
        return nullptr;
    }

    // Two square faces sharing four edges (a pillow) on the body's face;
    // answers the two faces' loops through `top` and `bottom`.
    static void pillow(const BODY_s* body, FACE_s* face, LOOP_s** top, LOOP_s** bottom)
    {
        LOOP_s* loop = step(body, "make_vertex_loop", [&] { return EUL_make_vertex_loop(face); });
        HALFEDGE_s* h0 = loop->halfedge;
        HALFEDGE_s* tip = h0;
        for (int i = 0; i < 3; ++i) {
            VERTEX_s* w = step(body, "make_edge_vertex", [&] { return EUL_make_edge_vertex(tip); });
            tip = w->halfedge;
        }
        HALFEDGE_s* p = step(body, "make_edge_face", [&] { return EUL_make_edge_face(tip, h0); });
        *top = p->loop;
        *bottom = p->other->loop;
    }

    // A solid cube built from a minimal solid: 8 vertices, 12 edges, 6 faces.
    BODY_s* cube()
    {
        BODY_s* body = minimal_solid();
        expect_sound(body, "minimal solid");
        LOOP_s* top = nullptr;
        LOOP_s* bottom = nullptr;
        pillow(body, only_face(body), &top, &bottom);
        // A spur from each corner of the bottom square, then the tips joined.
        std::vector<HALFEDGE_s*> corners;
        HALFEDGE_s* fin = bottom->halfedge;
        do {
            corners.push_back(fin);
            fin = fin->forward;
        } while (fin != bottom->halfedge);
        std::vector<HALFEDGE_s*> spurs;
        for (HALFEDGE_s* corner : corners) {
            VERTEX_s* w = step(body, "make_edge_vertex", [&] { return EUL_make_edge_vertex(corner); });
            spurs.push_back(w->halfedge);
        }
        HALFEDGE_s* from = spurs[0];
        for (int i = 1; i <= 4; ++i) {
            HALFEDGE_s* to = spurs[i % 4];
            from = step(body, "make_edge_face", [&] { return EUL_make_edge_face(from, to); });
        }
        return body;
    }

    // A sheet of two square faces sharing their boundary.
    BODY_s* sheet()
    {
        BODY_s* body = EUL_make_empty_body(partition);
        EUL_make_face_region(body->region);
        EUL_set_body_type(body, EUL_sheet_body);
        expect_sound(body, "minimal sheet");
        LOOP_s* top = nullptr;
        LOOP_s* bottom = nullptr;
        pillow(body, only_face(body), &top, &bottom);
        return body;
    }

    // A wire triangle: a ring edge given a vertex and split twice.
    BODY_s* wire()
    {
        BODY_s* body = EUL_make_empty_body(partition);
        SHELL_s* shell = step(body, "make_ring_shell", [&] { return EUL_make_ring_shell(body->region); });
        EUL_set_body_type(body, EUL_wire_body);
        EDGE_s* edge = shell->edge;
        step(body, "g_make_vertex_on_ring", [&] { return EUL_g_make_vertex_on_ring(edge); });
        step(body, "g_split_edge", [&] { return EUL_g_split_edge(edge, true); });
        step(body, "g_split_edge", [&] { return EUL_g_split_edge(edge, false); });
        return body;
    }

    struct counts {
        int regions = 0, shells = 0, faces = 0, loops = 0, edges = 0, vertices = 0;
    };
    static counts count(const BODY_s* body)
    {
        counts c;
        for (const REGION_s* r = body->region; r != nullptr; r = r->next) {
            ++c.regions;
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next) {
                ++c.shells;
                for (const EDGE_s* e = s->edge; e != nullptr; e = e->next) ++c.edges;
                for (const FACE_s* f = s->face; f != nullptr; f = f->next) {
                    ++c.faces;
                    for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) ++c.loops;
                }
            }
        }
        for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) ++c.edges;
        for (const VERTEX_s* v = body->vertex; v != nullptr; v = v->next) ++c.vertices;
        return c;
    }

    // Every topological node of a body by tag, with its links as tags (0
    // for null) and its sense. With `chain_order` false the order of each
    // vertex's fin chain is recorded as a set.
    using snapshot = std::map<tag, std::vector<long>>;
    static snapshot take(const BODY_s* body, bool chain_order)
    {
        snapshot s;
        auto t = [](const void* n) -> long { return n == nullptr ? 0 : DS_tag_of_node(n); };
        auto fin = [&](const HALFEDGE_s* h) {
            s[t(h)] = {t(h->loop), t(h->forward), t(h->backward), t(h->vertex), t(h->other), t(h->edge),
                       chain_order ? t(h->next_at_vx) : 0, h->sense};
        };
        for (const REGION_s* r = body->region; r != nullptr; r = r->next) {
            s[t(r)] = {t(r->next), t(r->previous), t(r->shell), r->type};
            for (const SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next) {
                s[t(sh)] = {t(sh->next), t(sh->face), t(sh->front_face), t(sh->edge), t(sh->vertex), t(sh->body)};
                for (const FACE_s* f = sh->face; f != nullptr; f = f->next) {
                    s[t(f)] = {t(f->next), t(f->previous), t(f->next_front), t(f->previous_front), t(f->loop),
                               t(f->shell), t(f->front_shell), f->sense};
                    for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                        s[t(l)] = {t(l->next), t(l->face), t(l->halfedge)};
                        const HALFEDGE_s* h = l->halfedge;
                        do {
                            fin(h);
                            h = h->forward;
                        } while (h != l->halfedge);
                    }
                }
            }
        }
        for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) {
            s[t(e)] = {t(e->next), t(e->previous), t(e->halfedge), t(e->owner)};
            const HALFEDGE_s* h = e->halfedge;
            do {
                fin(h);
                h = h->other;
            } while (h != e->halfedge);
        }
        for (const VERTEX_s* v = body->vertex; v != nullptr; v = v->next) {
            std::vector<long> fields = {t(v->next), t(v->previous), t(v->owner)};
            std::vector<long> chain;
            for (const HALFEDGE_s* h = v->halfedge; h != nullptr; h = h->next_at_vx) chain.push_back(t(h));
            if (!chain_order) std::sort(chain.begin(), chain.end());
            fields.insert(fields.end(), chain.begin(), chain.end());
            s[t(v)] = fields;
        }
        return s;
    }
};
