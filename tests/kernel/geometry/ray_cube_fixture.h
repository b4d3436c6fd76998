// The unit cube [0, 1]^3 for the ray and containment tests: the transfer
// tests' cube (solid region in its back shell, void region in its front
// shell, faces with outward normals) grown a hundredfold, with the faces
// and edges found by where they lie.
#pragma once

#include "kernel/geometry/qtp.h"
#include "tests/kernel/geometry/face_fixture.h"
#include "tests/kernel/transfer/cube_fixture.h"

#include <vector>

class RayCube : public FaceFixture {
protected:
    cube_nodes cube;
    BODY_s* body = nullptr;
    SHELL_s* back = nullptr;   // the solid region's shell: the faces' `shell`
    SHELL_s* front = nullptr;  // the void region's shell: the faces' `front_shell`

    void SetUp() override
    {
        FaceFixture::SetUp();
        if (HasFatalFailure()) return;
        cube = build_cube(false);
        constexpr double scale = 100;
        for (node* v : cube.vertices) {
            POINT_s* p = reinterpret_cast<VERTEX_s*>(v)->point;
            p->pvec = scale * p->pvec;
        }
        for (node* e : cube.edges) {
            auto* line = reinterpret_cast<LINE_s*>(reinterpret_cast<EDGE_s*>(e)->curve);
            line->pvec = scale * line->pvec;
        }
        for (node* f : cube.faces) {
            auto* plane = reinterpret_cast<PLANE_s*>(reinterpret_cast<FACE_s*>(f)->surface);
            plane->pvec = scale * plane->pvec;
        }
        body = reinterpret_cast<BODY_s*>(cube.body);
        back = reinterpret_cast<FACE_s*>(cube.faces[0])->shell;
        front = reinterpret_cast<FACE_s*>(cube.faces[0])->front_shell;
    }

    // The face whose outward normal is `normal`.
    FACE_s* cube_face(vector normal) const
    {
        for (node* f : cube.faces) {
            auto* face = reinterpret_cast<FACE_s*>(f);
            const vector n = reinterpret_cast<PLANE_s*>(face->surface)->normal;
            if (dot(n, normal) > 0.5) return face;
        }
        return nullptr;
    }

    // The edge between the two vertex positions (corners of the cube).
    EDGE_s* cube_edge(vector a, vector b) const
    {
        for (node* e : cube.edges) {
            auto* edge = reinterpret_cast<EDGE_s*>(e);
            const vector p = edge->halfedge->vertex->point->pvec;
            const vector q = edge->halfedge->other->vertex->point->pvec;
            if ((length(p - a) < 1e-12 && length(q - b) < 1e-12) || (length(p - b) < 1e-12 && length(q - a) < 1e-12))
                return edge;
        }
        return nullptr;
    }

    VERTEX_s* cube_vertex(vector at) const
    {
        for (node* v : cube.vertices) {
            auto* vertex = reinterpret_cast<VERTEX_s*>(v);
            if (length(vertex->point->pvec - at) < 1e-12) return vertex;
        }
        return nullptr;
    }

    // A ray from `from` to `to` on a new line.
    struct ray {
        cvec start;
        cvec end;
    };
    ray make_ray(vector from, vector to)
    {
        node* l = line(from, to);
        return {{l, from, 0.0}, {l, to, length(to - from)}};
    }
};
