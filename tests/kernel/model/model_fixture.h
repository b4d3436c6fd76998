// A started node store with one model partition (current, its WORLD at
// hand), the system attribute definitions and a fresh bulletin board, plus
// builders of minimal topology: a body with faces on one shell, edges and
// vertices owned by the body, and bare geometry nodes.
#pragma once

#include "kernel/data/mod_services.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "tests/kernel/data/node_store_fixture.h"
#include "tests/kernel/model_partition_start.h"

class Model : public NodeStore {
protected:
    void SetUp() override
    {
        NodeStore::SetUp();
        ASSERT_NO_FATAL_FAILURE(model_test::start_model_partition(partition, world));
    }

    template <class T>
    static node* N(T* p) { return reinterpret_cast<node*>(p); }

    BODY_s* make_body()
    {
        auto* b = reinterpret_cast<BODY_s*>(permanent(BODY_nt));
        EXPECT_EQ(MOD_attach_to_partition(N(b), partition), 1);
        return b;
    }

    // A face on the body's single shell of its single region.
    FACE_s* make_face(BODY_s* body)
    {
        if (body->shell == nullptr) {
            auto* r = reinterpret_cast<REGION_s*>(permanent(REGION_nt));
            auto* s = reinterpret_cast<SHELL_s*>(permanent(SHELL_nt));
            r->body = body;
            r->shell = s;
            body->region = r;
            s->body = body;
            s->region = r;
            body->shell = s;
        }
        auto* f = reinterpret_cast<FACE_s*>(permanent(FACE_nt));
        f->shell = body->shell;
        f->front_shell = body->shell;
        f->next = body->shell->face;
        body->shell->face = f;
        return f;
    }

    EDGE_s* make_edge(BODY_s* body)
    {
        auto* e = reinterpret_cast<EDGE_s*>(permanent(EDGE_nt));
        e->owner = N(body);
        e->next = body->edge;
        body->edge = e;
        return e;
    }

    VERTEX_s* make_vertex(BODY_s* body)
    {
        auto* v = reinterpret_cast<VERTEX_s*>(permanent(VERTEX_nt));
        v->owner = N(body);
        v->next = body->vertex;
        body->vertex = v;
        return v;
    }

    static node* plane() { return permanent(PLANE_nt); }
    static node* line() { return permanent(LINE_nt); }
    static node* offset_of(node* basis)
    {
        auto* o = reinterpret_cast<OFFSET_SURF_s*>(permanent(OFFSET_SURF_nt));
        o->surface = basis;
        return N(o);
    }

    // The nodes of a geometry chain from its head.
    static std::vector<node*> chain(node* head)
    {
        std::vector<node*> out;
        for (node* g = head; g != nullptr && out.size() < 100; g = reinterpret_cast<LINE_s*>(g)->next) out.push_back(g);
        return out;
    }

    // Runs fn; false when it stopped at a not-available failure, and any
    // other kernel failure fails the test.
    template <class Fn>
    static bool runs_to_completion(Fn&& fn)
    {
        const int code = failure_code(fn);
        if (code == ERR_code_not_available) return false;
        EXPECT_EQ(code, -1) << "unexpected kernel failure";
        return true;
    }

    PARTITION_s* partition = nullptr;
    WORLD_s* world = nullptr;
};
