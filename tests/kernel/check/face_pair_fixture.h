// A started session and a builder of small models for the clash checks of
// face pairs and of edges against faces: vertices at given points, faces
// whose loops run through them on lines (or given curves), edges shared by
// the faces that run along them, wire edges, all in one body of a chosen
// type; plus a runner that tells a check through which a failure unwound
// and what it left behind in temporary memory.
#pragma once

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Runs model checks under a trap for their tests, capturing the reports
// they make.
struct trapped_check {
    // Runs a check under a trap: its answer, or -1 when a failure unwound
    // through it, with `raised_in` naming the routine that raised it; the
    // unwind fails the test. The check must leave no ephemeral behind (a polyline-cache
    // registration among them); it runs once first, so that caches it fills
    // on the model do not count. Temporary blocks are not compared: the
    // point-in-face test keeps some in the interface call's frame, which
    // outlives the check's own frames by design.
    int run(const std::function<int()>& check, std::string* raised_in = nullptr)
    {
        ERR_protect(
            [&] {
                check();
                return 0;
            },
            [](const ERR_record&) { return 0; });
        capture.clear();
        DS_statistics_t before{}, after{};
        DS_statistics(&before);
        int answer = -1;
        ERR_protect(
            [&] {
                answer = check();
                return 0;
            },
            [&](const ERR_record& r) {
                if (raised_in != nullptr) *raised_in = r.routine;
                ADD_FAILURE() << "unexpected failure, code " << r.code << " in " << r.routine;
                return 0;
            });
        DS_statistics(&after);
        EXPECT_EQ(after.ephemeral_blocks, before.ephemeral_blocks) << "ephemerals left by the check";
        return answer;
    }

    bool reported(const std::string& format) const
    {
        for (const captured_report& r : capture.all())
            if (r.format == format) return true;
        return false;
    }
    std::string all_formats() const
    {
        std::string text;
        for (const captured_report& r : capture.all())
            text += "  [" + std::to_string(r.error_class) + "] " + r.module + " " + r.routine + ": " + r.format + "\n";
        return text;
    }

    report_capture capture;
};

class FacePairModels : public ::testing::Test, protected trapped_check {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        previous_diagnostics = ERR_diagnostics_switch(1);
    }
    void TearDown() override
    {
        ERR_diagnostics_switch(previous_diagnostics);
        EXPECT_EQ(GM_session_stop(), 0);
    }

    static node* as_node(void* p) { return static_cast<node*>(p); }

    template <class T>
    static T* make(int type)
    {
        return reinterpret_cast<T*>(DS_alloc_node(type, 0, DS_temporary, nullptr));
    }

    // One side of a loop: from vertex `from` to vertex `to` (indices into
    // the model's vertices; both -1 for a ring edge) on `curve` (null: the
    // line between the two points).
    struct side {
        int from;
        int to;
        node* curve = nullptr;
    };

    // A body, region and shell holding faces and wire edges.
    struct model {
        BODY_s* body = nullptr;
        REGION_s* region = nullptr;
        SHELL_s* shell = nullptr;
        std::vector<VERTEX_s*> vertices;
        std::vector<EDGE_s*> edges;
        std::vector<FACE_s*> faces;
    };

    static model new_model(int body_type)
    {
        model m;
        m.body = make<BODY_s>(BODY_nt);
        m.region = make<REGION_s>(REGION_nt);
        m.shell = make<SHELL_s>(SHELL_nt);
        m.body->body_type = body_type;
        m.body->region = m.region;
        m.region->body = m.body;
        m.region->shell = m.shell;
        m.shell->region = m.region;
        m.shell->body = m.body;
        return m;
    }

    static int vertex(model& m, vector at, double tolerance = NULL_DOUBLE)
    {
        auto* v = make<VERTEX_s>(VERTEX_nt);
        auto* p = make<POINT_s>(POINT_nt);
        p->pvec = at;
        v->point = p;
        v->tolerance = tolerance;
        v->owner = as_node(m.shell);
        m.vertices.push_back(v);
        return static_cast<int>(m.vertices.size()) - 1;
    }

    static node* line(vector a, vector b)
    {
        const vector d = b - a;
        return as_node(GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_temporary));
    }

    static node* plane(vector origin, vector normal)
    {
        return as_node(GDS_create_plane(origin, normal, DS_temporary, null_vector));
    }

    // A new edge with a '+' and a '-' halfedge in no loop; the '+' one runs
    // to `to`.
    static EDGE_s* new_edge(model& m, int from, int to, node* curve)
    {
        auto* e = make<EDGE_s>(EDGE_nt);
        auto* plus = make<HALFEDGE_s>(HALFEDGE_nt);
        auto* minus = make<HALFEDGE_s>(HALFEDGE_nt);
        plus->sense = '+';
        minus->sense = '-';
        plus->other = minus;
        minus->other = plus;
        plus->edge = minus->edge = e;
        plus->vertex = to >= 0 ? m.vertices[to] : nullptr;
        minus->vertex = from >= 0 ? m.vertices[from] : nullptr;
        e->halfedge = plus;
        e->owner = as_node(m.shell);
        e->curve = curve != nullptr ? curve
                                    : line(m.vertices[from]->point->pvec, m.vertices[to]->point->pvec);
        m.edges.push_back(e);
        return e;
    }

    // A wire edge of the model.
    static EDGE_s* wire_edge(model& m, int from, int to, node* curve = nullptr) { return new_edge(m, from, to, curve); }

    // The halfedge of the face's loop for one side: of the edge already
    // joining the two vertices on that curve, when there is one, else of a
    // new edge running that way. A halfedge of the edge's ring of the right
    // sense that lies in no loop is taken; otherwise a new one joins the
    // ring.
    static HALFEDGE_s* fin_for(model& m, const side& s)
    {
        EDGE_s* e = nullptr;
        if (s.from >= 0)
            for (EDGE_s* candidate : m.edges) {
                VERTEX_s* a = candidate->halfedge->other->vertex;
                VERTEX_s* b = candidate->halfedge->vertex;
                const bool ends = (a == m.vertices[s.from] && b == m.vertices[s.to]) ||
                                  (b == m.vertices[s.from] && a == m.vertices[s.to]);
                if (ends && (s.curve == nullptr || s.curve == candidate->curve)) e = candidate;
            }
        if (e == nullptr) e = new_edge(m, s.from, s.to, s.curve);
        const bool along = s.from < 0 || e->halfedge->vertex == m.vertices[s.to];
        const char sense = along ? '+' : '-';
        HALFEDGE_s* h = e->halfedge;
        do {
            if (h->loop == nullptr && h->sense == sense) return h;
            h = h->other;
        } while (h != e->halfedge);
        auto* added = make<HALFEDGE_s>(HALFEDGE_nt);
        added->sense = sense;
        added->edge = e;
        added->vertex = along ? e->halfedge->vertex : e->halfedge->other->vertex;
        added->other = e->halfedge->other;
        e->halfedge->other = added;
        return added;
    }

    // A face of the model on the surface with one loop per list of sides.
    static FACE_s* face(model& m, node* surface, const std::vector<std::vector<side>>& loops, char sense = '+')
    {
        auto* f = make<FACE_s>(FACE_nt);
        f->surface = surface;
        f->sense = sense;
        f->type = '=';
        f->shell = m.shell;
        f->front_shell = m.shell;
        LOOP_s* last = nullptr;
        for (const std::vector<side>& sides : loops) {
            auto* l = make<LOOP_s>(LOOP_nt);
            l->face = f;
            if (last == nullptr) f->loop = l;
            else last->next = l;
            last = l;
            std::vector<HALFEDGE_s*> ring;
            for (const side& s : sides) ring.push_back(fin_for(m, s));
            const std::size_t n = ring.size();
            for (std::size_t i = 0; i < n; ++i) {
                ring[i]->loop = l;
                ring[i]->forward = ring[(i + 1) % n];
                ring[i]->backward = ring[(i + n - 1) % n];
            }
            l->halfedge = ring.front();
        }
        if (!m.faces.empty()) {
            m.faces.back()->next = f;
            f->previous = m.faces.back();
        } else {
            m.shell->face = f;
        }
        m.faces.push_back(f);
        return f;
    }

    // A polygon face through the vertices in order, on lines.
    static FACE_s* polygon(model& m, node* surface, const std::vector<int>& corners, char sense = '+')
    {
        std::vector<side> sides;
        for (std::size_t i = 0; i < corners.size(); ++i)
            sides.push_back({corners[i], corners[(i + 1) % corners.size()]});
        return face(m, surface, {sides}, sense);
    }

    // Chains every halfedge at each vertex through `next_at_vx`; call once
    // the model is complete.
    static void chain_vertices(model& m)
    {
        for (VERTEX_s* v : m.vertices) v->halfedge = nullptr;
        for (EDGE_s* e : m.edges) {
            HALFEDGE_s* h = e->halfedge;
            do {
                VERTEX_s* v = h->vertex;
                if (v != nullptr) {
                    h->next_at_vx = v->halfedge;
                    v->halfedge = h;
                }
                h = h->other;
            } while (h != e->halfedge);
        }
        if (!m.edges.empty()) m.shell->edge = m.edges.front();
        if (!m.vertices.empty()) m.shell->vertex = m.vertices.front();
    }

    int previous_diagnostics = 0;
};
