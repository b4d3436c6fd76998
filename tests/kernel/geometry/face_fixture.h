// Hand-built faces for the parameter-box, face-rectangle and entity-box
// tests: vertices, loops of edges on given curves (each edge with a second
// halfedge outside the face) and faces on given surfaces, all temporary.
#pragma once

#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <numbers>
#include <string>
#include <vector>

class FaceFixture : public GeometryEnquiry {
protected:
    static constexpr double pi = std::numbers::pi;

    void SetUp() override
    {
        GeometryEnquiry::SetUp();
        BGE_init_binomial_table();
        BCU_binomial_table(BCU_binomials_build, 0);
        BCU_init_eval();
        BSU_init_eval_cache();
    }

    static node* as_node(void* p) { return static_cast<node*>(p); }

    VERTEX_s* vertex(vector at, double tolerance = NULL_DOUBLE)
    {
        auto* v = make<VERTEX_s>(VERTEX_nt);
        auto* p = make<POINT_s>(POINT_nt);
        p->pvec = at;
        v->point = p;
        v->tolerance = tolerance;
        return v;
    }

    // One side of a loop: the halfedge runs from `from` to `to` (both null
    // for a ring edge), along its edge's curve when `along`.
    struct side {
        node* curve;
        VERTEX_s* from;
        VERTEX_s* to;
        bool along = true;
    };

    FACE_s* face(node* surface, char sense = '+')
    {
        auto* f = make<FACE_s>(FACE_nt);
        f->surface = surface;
        f->sense = sense;
        return f;
    }

    // A loop of the sides on the face, each side a new edge whose second
    // halfedge lies in no loop. The halfedges of the loop, in order.
    std::vector<HALFEDGE_s*> loop(FACE_s* f, const std::vector<side>& sides)
    {
        auto* l = make<LOOP_s>(LOOP_nt);
        l->face = f;
        if (f->loop == nullptr) {
            f->loop = l;
        } else {
            LOOP_s* last = f->loop;
            while (last->next != nullptr) last = last->next;
            last->next = l;
        }
        std::vector<HALFEDGE_s*> halfedges;
        for (const side& s : sides) {
            auto* e = make<EDGE_s>(EDGE_nt);
            auto* h = make<HALFEDGE_s>(HALFEDGE_nt);
            auto* p = make<HALFEDGE_s>(HALFEDGE_nt);
            e->curve = s.curve;
            h->sense = s.along ? '+' : '-';
            p->sense = s.along ? '-' : '+';
            h->vertex = s.to;
            p->vertex = s.from;
            h->other = p;
            p->other = h;
            h->edge = p->edge = e;
            e->halfedge = s.along ? h : p;
            h->loop = l;
            halfedges.push_back(h);
        }
        for (std::size_t i = 0; i < halfedges.size(); ++i) {
            halfedges[i]->forward = halfedges[(i + 1) % halfedges.size()];
            halfedges[(i + 1) % halfedges.size()]->backward = halfedges[i];
        }
        l->halfedge = halfedges.front();
        return halfedges;
    }

    // A loop of one isolated vertex.
    HALFEDGE_s* isolated(FACE_s* f, VERTEX_s* v)
    {
        auto* l = make<LOOP_s>(LOOP_nt);
        l->face = f;
        l->next = f->loop;
        f->loop = l;
        auto* h = make<HALFEDGE_s>(HALFEDGE_nt);
        h->vertex = v;
        h->loop = l;
        h->forward = h->backward = h;
        l->halfedge = h;
        return h;
    }

    node* line(vector from, vector to)
    {
        const vector d = to - from;
        const double n = length(d);
        return as_node(GDS_create_line(from, (1.0 / n) * d, DS_temporary));
    }

    node* circle(vector centre, vector normal, double radius, vector x_axis = null_vector)
    {
        return as_node(GDS_create_circle(centre, normal, radius, DS_temporary, x_axis));
    }

    // "" when fn raised nothing; the routine of a not-available
    // failure; "class <class> <routine>" for another kernel failure.
    template <class Fn>
    static std::string raised_by(Fn&& fn)
    {
        return ERR_protect(
            [&] {
                fn();
                return std::string();
            },
            [](const ERR_record& r) {
                if (r.code == ERR_code_not_available) return std::string(r.routine);
                return "class " + std::to_string(r.error_class) + " " + std::string(r.routine);
            });
    }
};
