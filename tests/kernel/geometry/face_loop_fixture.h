// Hand-built faces and loops for the loop-class and point-in-face tests:
// faces on elementary surfaces, ring loops on circles, polygon loops of
// lines, vertex loops and wire loops. Halfedges follow the kernel's rule: a
// halfedge's vertex is the one it runs to, and an edge runs from the vertex
// of its first halfedge's partner to the vertex of its first halfedge.
#pragma once

#include "kernel/geometry/qtp.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

class FaceLoops : public GeometryEnquiry {
protected:
    void SetUp() override
    {
        GeometryEnquiry::SetUp();
        BGE_init_binomial_table();
        BCU_binomial_table(BCU_binomials_build, 0);
        BCU_init_eval();
        BSU_init_eval_cache();
    }

    static node* as_node(void* p) { return static_cast<node*>(p); }

    // A face on the surface; its type letter is set so that the face's
    // parameter rectangle is not asked for (the face has no cached box).
    static FACE_s* face(node* surface, char sense = '+')
    {
        auto* f = make<FACE_s>(FACE_nt);
        f->surface = surface;
        f->sense = sense;
        f->type = '=';
        return f;
    }

    // A new loop at the end of the face's chain.
    static LOOP_s* add_loop(FACE_s* f)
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
        return l;
    }

    static VERTEX_s* vertex(vector at)
    {
        auto* v = make<VERTEX_s>(VERTEX_nt);
        auto* p = make<POINT_s>(POINT_nt);
        p->pvec = at;
        v->point = p;
        return v;
    }

    // Links the halfedges of a loop into its ring.
    static void close_ring(LOOP_s* loop, const std::vector<HALFEDGE_s*>& ring)
    {
        const int n = static_cast<int>(ring.size());
        for (int i = 0; i < n; ++i) {
            ring[i]->loop = loop;
            ring[i]->forward = ring[(i + 1) % n];
            ring[i]->backward = ring[(i + n - 1) % n];
        }
        loop->halfedge = ring.front();
    }

    // An edge on `curve` from `from` to `to` (both null: a ring edge) with a
    // '+' and a '-' halfedge in no loop.
    static EDGE_s* edge(node* curve, VERTEX_s* from, VERTEX_s* to)
    {
        auto* e = make<EDGE_s>(EDGE_nt);
        auto* plus = make<HALFEDGE_s>(HALFEDGE_nt);
        auto* minus = make<HALFEDGE_s>(HALFEDGE_nt);
        plus->sense = '+';
        minus->sense = '-';
        plus->other = minus;
        minus->other = plus;
        plus->edge = minus->edge = e;
        plus->vertex = to;
        minus->vertex = from;
        e->halfedge = plus;
        e->curve = curve;
        return e;
    }

    static HALFEDGE_s* halfedge_of(EDGE_s* e, char sense) { return sense == '+' ? e->halfedge : e->halfedge->other; }

    // A ring loop on the circle, its halfedge of the given sense.
    static LOOP_s* ring_loop(FACE_s* f, CIRCLE_s* circle, char sense = '+')
    {
        LOOP_s* l = add_loop(f);
        EDGE_s* e = edge(as_node(circle), nullptr, nullptr);
        close_ring(l, {halfedge_of(e, sense)});
        return l;
    }

    // A loop of line edges through the points in order (closing back to
    // the first), each halfedge '+'.
    static LOOP_s* polygon_loop(FACE_s* f, const std::vector<vector>& points)
    {
        LOOP_s* l = add_loop(f);
        const int n = static_cast<int>(points.size());
        std::vector<VERTEX_s*> vertices;
        for (const vector& p : points) vertices.push_back(vertex(p));
        std::vector<HALFEDGE_s*> ring;
        for (int i = 0; i < n; ++i) {
            const vector a = points[i], b = points[(i + 1) % n];
            const vector d = b - a;
            const double len = std::sqrt(dot(d, d));
            node* line = as_node(GDS_create_line(a, (1.0 / len) * d, DS_temporary));
            ring.push_back(halfedge_of(edge(line, vertices[i], vertices[(i + 1) % n]), '+'));
        }
        close_ring(l, ring);
        return l;
    }

    // A patch about the z axis bounded by two parallels (circles of radius
    // r0 at height z0 and r1 at z1) and the two straight generators at
    // angles a0 and a1: on a cylinder or a cone about z, a patch of its side.
    // Run anticlockwise seen from outside it is an outer loop of a '+'
    // face; `hole` runs it the other way.
    static LOOP_s* side_patch_loop(FACE_s* f, double r0, double z0, double r1, double z1, double a0, double a1,
                                   bool hole)
    {
        const auto at = [](double r, double a, double z) { return vector{r * std::cos(a), r * std::sin(a), z}; };
        VERTEX_s* v00 = vertex(at(r0, a0, z0));
        VERTEX_s* v10 = vertex(at(r0, a1, z0));
        VERTEX_s* v11 = vertex(at(r1, a1, z1));
        VERTEX_s* v01 = vertex(at(r1, a0, z1));
        const auto line = [](VERTEX_s* a, VERTEX_s* b) {
            const vector d = b->point->pvec - a->point->pvec;
            return as_node(GDS_create_line(a->point->pvec, (1.0 / std::sqrt(dot(d, d))) * d, DS_temporary));
        };
        const vector z{0, 0, 1}, x{1, 0, 0};
        EDGE_s* lower = edge(as_node(GDS_create_circle({0, 0, z0}, z, r0, DS_temporary, x)), v00, v10);
        EDGE_s* right = edge(line(v10, v11), v10, v11);
        EDGE_s* upper = edge(as_node(GDS_create_circle({0, 0, z1}, z, r1, DS_temporary, x)), v01, v11);
        EDGE_s* left = edge(line(v01, v00), v01, v00);
        LOOP_s* l = add_loop(f);
        if (hole)
            close_ring(l, {halfedge_of(upper, '+'), halfedge_of(right, '-'), halfedge_of(lower, '-'),
                           halfedge_of(left, '-')});
        else
            close_ring(l, {halfedge_of(lower, '+'), halfedge_of(right, '+'), halfedge_of(upper, '-'),
                           halfedge_of(left, '+')});
        return l;
    }

    // The loop of the other halfedges of `loop`'s edges, in reverse order,
    // on a new face of the same surface and sense.
    static LOOP_s* twin_loop(LOOP_s* loop)
    {
        FACE_s* f = face(loop->face->surface, loop->face->sense);
        LOOP_s* l = add_loop(f);
        std::vector<HALFEDGE_s*> ring;
        HALFEDGE_s* h = loop->halfedge;
        do {
            ring.insert(ring.begin(), h->other);
            h = h->forward;
        } while (h != loop->halfedge);
        close_ring(l, ring);
        return l;
    }

    // A loop of one vertex and no edge.
    static LOOP_s* vertex_loop(FACE_s* f, vector at)
    {
        LOOP_s* l = add_loop(f);
        auto* h = make<HALFEDGE_s>(HALFEDGE_nt);
        h->vertex = vertex(at);
        h->sense = '+';
        close_ring(l, {h});
        return l;
    }

    // A loop of one wire edge from a to b: both its halfedges.
    static LOOP_s* wire_loop(FACE_s* f, vector a, vector b)
    {
        LOOP_s* l = add_loop(f);
        const vector d = b - a;
        node* line = as_node(GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_temporary));
        EDGE_s* e = edge(line, vertex(a), vertex(b));
        close_ring(l, {e->halfedge, e->halfedge->other});
        return l;
    }

    static node* plane(vector origin = {0, 0, 0}, vector normal = {0, 0, 1}, vector x_axis = {1, 0, 0})
    {
        return as_node(GDS_create_plane(origin, normal, DS_temporary, x_axis));
    }

    static CIRCLE_s* circle(vector centre, vector normal, double radius, vector x_axis = {1, 0, 0})
    {
        return GDS_create_circle(centre, normal, radius, DS_temporary, x_axis);
    }

    static svec at(node* surface, vector p)
    {
        svec s{};
        s.surface = surface;
        s.pvec = p;
        s.u = s.v = NULL_DOUBLE;
        return s;
    }

    // Runs fn; the routine's name when it met a not-available failure,
    // "" when it ran through (other kernel failures are test failures).
    template <class Fn>
    static std::string unavailable_met(Fn&& fn)
    {
        return ERR_protect(
            [&] {
                fn();
                return std::string();
            },
            [](const ERR_record& r) {
                if (r.code != ERR_code_not_available)
                    ADD_FAILURE() << "kernel failure class " << r.error_class << " in " << r.routine;
                return std::string(r.routine);
            });
    }
};
