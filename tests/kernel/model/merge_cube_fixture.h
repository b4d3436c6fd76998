// The geometric cube of TolerantCube with the helpers of the wrapper, glue
// and merge tests: splitting an edge at a point, counting a body's faces,
// edges and vertices, the top face split in two on its own plane, and the
// routine of a not-available failure a call met.
#pragma once

#include <string>

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/model/tolerant_cube_fixture.h"

class MergeCube : public TolerantCube {
protected:
    // The routine of a not-available failure, "failure <code>" for any other
    // failure, or "" when fn ran through.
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
                return "failure " + std::to_string(r.code);
            });
    }

    struct counts {
        int faces = 0, edges = 0, vertices = 0;
        bool operator==(const counts&) const = default;
    };
    static counts count(const BODY_s* b)
    {
        counts c;
        for (const REGION_s* r = b->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next) {
                for (const FACE_s* f = s->face; f != nullptr; f = f->next) ++c.faces;
                for (const EDGE_s* e = s->edge; e != nullptr; e = e->next) ++c.edges;
            }
        for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) ++c.edges;
        for (const VERTEX_s* v = b->vertex; v != nullptr; v = v->next) ++c.vertices;
        return c;
    }

    void expect_sound(const std::string& after) const
    {
        const std::vector<TOP_fault> faults = TOP_check_body(body);
        EXPECT_TRUE(faults.empty()) << "after " << after << ":\n" << TOP_describe(faults);
    }

    // Splits the edge at a point of its curve; answers the new vertex (the
    // new edge, at the edge's end, through `piece`).
    static VERTEX_s* split_at(EDGE_s* e, vector at, EDGE_s** piece = nullptr)
    {
        EDGE_s* p = nullptr;
        VERTEX_s* v = nullptr;
        const cvec c{e->curve, at, NULL_DOUBLE};
        EXPECT_EQ(MOD_split_edge_at_point(&p, &v, e, true, c), 7);
        if (piece != nullptr) *piece = p;
        return v;
    }

    // The fin of a loop ending at a vertex, or null.
    static HALFEDGE_s* fin_ending_at(const FACE_s* f, const VERTEX_s* v)
    {
        for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* h = l->halfedge;
            do {
                if (h->vertex == v) return h;
                h = h->forward;
            } while (h != l->halfedge);
        }
        return nullptr;
    }

    // The face on the plane z = side.
    FACE_s* top_face() const
    {
        for (node* n : cube.faces) {
            auto* f = reinterpret_cast<FACE_s*>(n);
            const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
            if (p->normal.z > 0.5 && p->pvec.z > side / 2) return f;
        }
        return nullptr;
    }

    // Splits the top face in two by an edge between the mid points of two
    // of its opposite edges (a line). The new face gets the top face's
    // plane, or with `copied_plane` a copy of it. Answers the new face.
    FACE_s* split_top_face(bool copied_plane)
    {
        FACE_s* top = top_face();
        EDGE_s* a = edge_between(4, 5);
        EDGE_s* b = edge_between(6, 7);
        VERTEX_s* m1 = split_at(a, {side / 2, 0, side});
        VERTEX_s* m2 = split_at(b, {side / 2, side, side});
        HALFEDGE_s* f1 = fin_ending_at(top, m1);
        HALFEDGE_s* f2 = fin_ending_at(top, m2);
        EXPECT_NE(f1, nullptr);
        EXPECT_NE(f2, nullptr);
        HALFEDGE_s* made = EUL_make_edge_face(f1, f2);
        EDGE_s* e = made->edge;
        LINE_s* line = GDS_create_line({side / 2, 0, side}, {0, 1, 0}, DS_permanent);
        EXPECT_EQ(MOD_attach_geometry(as_node(e), as_node(line), 0), MOD_done);
        FACE_s* other = made->loop->face == top ? made->other->loop->face : made->loop->face;
        node* plane = copied_plane ? GDS_plagiarize(top->surface, DS_permanent) : top->surface;
        EXPECT_EQ(MOD_attach_geometry(as_node(other), plane, 0), MOD_done);
        other->sense = top->sense;
        return other;
    }
};
