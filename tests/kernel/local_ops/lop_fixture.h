// The shared fixture of the local-operation tests: the 10 mm cube of
// tolerant_cube_fixture.h (optionally with stored tags naming a second,
// "original" cube), and solids built by the Euler operators with points,
// lines and planes attached:
//  - square pyramids: base corners 0..3 at (+-w/2, +-d/2, 0) (2 x 2 and
//    2 x 1), apex 4 at (0, 0, 1); faces: the base, then four triangles;
//    and a pyramid over any polygon, the apex last;
//  - an octahedron: corners 0..3 at (+-1, 0, 0), (0, +-1, 0) in order round
//    z, top 4 at (0, 0, 1), bottom 5 at (0, 0, -1);
//  - the cube with its top edge along x at y = 0.01 chamfered by 2 mm: a
//    prism along x over the pentagon (y, z) = (0, 0), (0.01, 0),
//    (0.01, 0.008), (0.008, 0.01), (0, 0.01);
//  - a 30 mm box with two 5 mm cubic voids (regions: the outer void, the
//    solid, two voids).
// Every Euler-built face's outer loop runs anticlockwise about its plane's
// normal, which points out of the solid.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/top.h"
#include "tests/kernel/model/tolerant_cube_fixture.h"

// The bilinear B-surface (temporary) over [0, 1]^2 whose corner at
// (u, v) = (i, j) is q[i][j].
inline node* lop_bilinear_patch(const vector (&q)[2][2])
{
    std::vector<double> net;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) net.insert(net.end(), {q[i][j].x, q[i][j].y, q[i][j].z});
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    return reinterpret_cast<node*>(GDS_create_b_surface_of_data(1, 1, 2, 2, net.data(), 2, 2, knots, knots, mults,
                                                                mults, false, false, false, false, false, 3, '+',
                                                                DS_temporary));
}

class LopFixture : public TolerantCube {
protected:
    // Runs fn; the code of the failure it unwound with, else -1.
    template <class Fn>
    static int unwound_code(Fn&& fn)
    {
        int code = -1;
        ERR_protect(
            [&] {
                fn();
                return 0;
            },
            [&](const ERR_record& r) {
                code = r.code;
                return 0;
            });
        return code;
    }

    void SetUp() override
    {
        TolerantCube::SetUp();
        EUL__init_tag_keeping();
        // Deleting faces leaves its check level set; every test starts full.
        LOP__set_check_level(0);
    }

    static node* n(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

    // The cube's sides facing +x and +y (into `sides`) and the upright edge
    // between them; null where the cube lacks one.
    EDGE_s* upright_between_x_and_y_sides(FACE_s* sides[2])
    {
        sides[0] = sides[1] = nullptr;
        for (int i = 0; i < 6; ++i) {
            const auto* p = reinterpret_cast<const PLANE_s*>(face(i)->surface);
            if (p->normal.x > 0.999) sides[0] = face(i);
            if (p->normal.y > 0.999) sides[1] = face(i);
        }
        if (sides[0] == nullptr || sides[1] == nullptr) return nullptr;
        for (HALFEDGE_s* h : EUL__fins_of_loop(sides[0]->loop))
            if (h->other->loop->face == sides[1]) return h->edge;
        return nullptr;
    }

    // A second cube, 0.02 along x, standing for the caller's body; each face,
    // edge and vertex of the fixture cube gets a class-68 stored tag naming
    // its counterpart there.
    cube_nodes add_stored_tags()
    {
        cube_nodes original = build_cube(false, {0.02, 0, 0});
        EXPECT_EQ(MOD_attach_to_partition(original.body, partition), 1);
        auto store = [](node* work, node* orig) {
            auto* tag = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
            *tag = DS_tag_of_node(orig);
            DS_attach_ephemeral(work, tag, LOP_eph_stored_tag);
        };
        for (int i = 0; i < 6; ++i) store(cube.faces[i], original.faces[i]);
        for (int i = 0; i < 12; ++i) store(cube.edges[i], original.edges[i]);
        for (int i = 0; i < 8; ++i) store(cube.vertices[i], original.vertices[i]);
        return original;
    }

    // An Euler-built solid: its body, its vertices in the order the comment
    // above gives, and its faces.
    struct solid {
        BODY_s* body = nullptr;
        std::vector<VERTEX_s*> vertices;
        std::vector<FACE_s*> faces;
    };

    solid pyramid(double width, double depth)
    {
        solid s = pillow({{-width / 2, -depth / 2, 0}, {width / 2, -depth / 2, 0}, {width / 2, depth / 2, 0},
                          {-width / 2, depth / 2, 0}});
        apex(s, 0, {0, 0, 1});
        finish(s);
        return s;
    }

    // A pyramid over the polygon (corners anticlockwise seen from above)
    // with its apex at `top`: vertices the corners in order, then the apex.
    solid pyramid_over(const std::vector<vector>& base, vector top)
    {
        solid s = pillow(base);
        apex(s, 0, top);
        finish(s);
        return s;
    }

    solid octahedron()
    {
        solid s = pillow({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}});
        apex(s, 0, {0, 0, 1});
        apex(s, 1, {0, 0, -1});
        finish(s);
        return s;
    }

    solid chamfered_cube()
    {
        const double a = side, c = 0.002;
        const std::vector<std::pair<double, double>> section = {{0, 0}, {a, 0}, {a, a - c}, {a - c, a}, {0, a}};
        std::vector<vector> ends;
        for (const auto& [y, z] : section) ends.push_back({0, y, z});
        solid s = pillow(ends);
        prism_to(s, {a, 0, 0});
        finish(s);
        return s;
    }

    solid box_with_voids()
    {
        const double big = 0.03, small = 0.005;
        solid s = pillow(square(0, 0, 0, big));
        prism_to(s, {0, 0, big});
        REGION_s* solid_region = s.body->region->next;
        SHELL_s* outer = solid_region->shell;
        for (const vector corner : {vector{0.005, 0.005, 0.005}, vector{0.02, 0.02, 0.02}}) {
            REGION_s* cavity = EUL_make_face_region(solid_region);
            EUL_set_region_type(cavity, false);
            SHELL_s* back = cavity->shell;
            FACE_s* face = back->face;
            SHELL_s* front = face->front_shell;
            add_pillow(s, face, square(corner.x, corner.y, corner.z, small));
            prism_to(s, {0, 0, small});
            // The solid lies behind the cavity's faces, the cavity in front.
            EUL_move_shell_to_region(back, solid_region);
            EUL_move_shell_to_region(front, cavity);
            cavity_shells_.push_back(back);
        }
        EUL_move_shell_to_region(outer, solid_region);  // back to the head of the chain
        EUL_make_shell_first(outer);
        finish(s);
        return s;
    }

    // The faces of a body, regions and shells in order.
    static std::vector<FACE_s*> faces_of(const BODY_s* body)
    {
        std::vector<FACE_s*> out;
        for (const REGION_s* r = body->region; r != nullptr; r = r->next)
            for (const SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
                for (FACE_s* f = sh->face; f != nullptr; f = f->next) out.push_back(f);
        return out;
    }

    // The vertices of a face's outer loop in loop order.
    static std::vector<VERTEX_s*> loop_vertices(const FACE_s* face)
    {
        std::vector<VERTEX_s*> out;
        for (HALFEDGE_s* h : EUL__fins_of_loop(face->loop)) out.push_back(h->vertex);
        return out;
    }

    // The face whose outer loop has exactly these vertices (in any order).
    static FACE_s* face_with(const solid& s, std::vector<int> corners)
    {
        std::sort(corners.begin(), corners.end());
        for (FACE_s* f : faces_of(s.body)) {
            std::vector<int> at;
            for (VERTEX_s* v : loop_vertices(f))
                at.push_back(static_cast<int>(std::find(s.vertices.begin(), s.vertices.end(), v) - s.vertices.begin()));
            std::sort(at.begin(), at.end());
            if (at == corners) return f;
        }
        return nullptr;
    }

    // The cube with its top sunk: the top is a square inset by `inset` on
    // every side and lowered by `drop`, joined to the sides' top edges by
    // four sloping faces. Vertices: the bottom 0..3, the sides' tops 4..7,
    // the sunken top 8..11 (each over the one four before it).
    solid sunken_box(double inset, double drop)
    {
        solid s = pillow(square(0, 0, 0, side));
        prism_to(s, {0, 0, side});
        FACE_s* top = face_with(s, {4, 5, 6, 7});
        const vector centre{side / 2, side / 2, side};
        std::vector<VERTEX_s*> inner;
        for (int k = 4; k < 8; ++k) {
            VERTEX_s* corner = s.vertices[k];
            VERTEX_s* tip = EUL_make_edge_vertex(fin_at(corner, top));
            vector at = positions_[corner];
            at.x += at.x < centre.x ? inset : -inset;
            at.y += at.y < centre.y ? inset : -inset;
            at.z -= drop;
            add_vertex(s, tip, at);
            inner.push_back(tip);
        }
        for (std::size_t k = 0; k < inner.size(); ++k) {
            auto [a, b] = fins_sharing_loop(s.body, inner[k], inner[(k + 1) % inner.size()]);
            EUL_make_edge_face(a, b);
        }
        finish(s);
        return s;
    }

    // The bare pillow over the polygon (corners anticlockwise seen from
    // above), with its geometry: two faces on one loop.
    solid flat_pillow(const std::vector<vector>& corners)
    {
        solid s = pillow(corners);
        finish(s);
        return s;
    }

private:
    std::map<VERTEX_s*, vector> positions_;

    static std::vector<vector> square(double x, double y, double z, double size)
    {
        return {{x, y, z}, {x, y + size, z}, {x + size, y + size, z}, {x + size, y, z}};
    }

    // A minimal solid holding two faces on the polygon's loop.
    solid pillow(const std::vector<vector>& corners)
    {
        solid s;
        s.body = EUL_make_empty_body(partition);
        REGION_s* inside = EUL_make_face_region(s.body->region);
        EUL_set_region_type(inside, true);
        EUL_set_body_type(s.body, EUL_solid_body);
        FACE_s* face = nullptr;
        for (SHELL_s* sh = inside->shell; sh != nullptr && face == nullptr; sh = sh->next) face = sh->face;
        add_pillow(s, face, corners);
        return s;
    }

    void add_pillow(solid& s, FACE_s* face, const std::vector<vector>& corners)
    {
        LOOP_s* loop = EUL_make_vertex_loop(face);
        HALFEDGE_s* h0 = loop->halfedge;
        HALFEDGE_s* tip = h0;
        add_vertex(s, h0->vertex, corners[0]);
        for (std::size_t k = 1; k < corners.size(); ++k) {
            VERTEX_s* w = EUL_make_edge_vertex(tip);
            add_vertex(s, w, corners[k]);
            tip = w->halfedge;
        }
        HALFEDGE_s* p = EUL_make_edge_face(tip, h0);
        pillow_faces_[0] = p->loop->face;
        pillow_faces_[1] = p->other->loop->face;
        base_ = s.vertices.size() - corners.size();
        ring_ = corners.size();
    }

    void add_vertex(solid& s, VERTEX_s* v, vector at)
    {
        s.vertices.push_back(v);
        positions_[v] = at;
    }

    // The fin of some loop of the body ending at `v` whose loop also has a
    // fin ending at `w` (the first such pair), or null.
    static std::pair<HALFEDGE_s*, HALFEDGE_s*> fins_sharing_loop(const BODY_s* body, const VERTEX_s* v,
                                                                 const VERTEX_s* w)
    {
        for (FACE_s* f : faces_of(body))
            for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                HALFEDGE_s *a = nullptr, *b = nullptr;
                for (HALFEDGE_s* h : EUL__fins_of_loop(l)) {
                    if (a == nullptr && h->vertex == v) a = h;
                    if (b == nullptr && h->vertex == w) b = h;
                }
                if (a != nullptr && b != nullptr) return {a, b};
            }
        return {nullptr, nullptr};
    }

    // An apex over the pillow's face `side` (0 or 1) joined to every corner
    // of the ring.
    void apex(solid& s, int side, vector at)
    {
        VERTEX_s* top = EUL_make_edge_vertex(fin_at(s.vertices[base_], pillow_faces_[side]));
        add_vertex(s, top, at);
        for (std::size_t k = 1; k < ring_; ++k) {
            auto [a, b] = fins_sharing_loop(s.body, top, s.vertices[base_ + k]);
            EUL_make_edge_face(a, b);
        }
    }

    // The fin ending at the vertex in a loop of the face.
    static HALFEDGE_s* fin_at(const VERTEX_s* v, const FACE_s* face)
    {
        for (HALFEDGE_s* h = v->halfedge; h != nullptr; h = h->next_at_vx)
            if (h->loop != nullptr && h->loop->face == face) return h;
        return nullptr;
    }

    // A spur from each corner of the ring, moved by `along`, the tips joined.
    void prism_to(solid& s, vector along)
    {
        const std::size_t first = base_;
        std::vector<VERTEX_s*> tips;
        for (std::size_t k = 0; k < ring_; ++k) {
            VERTEX_s* corner = s.vertices[first + k];
            VERTEX_s* tip = EUL_make_edge_vertex(fin_at(corner, pillow_faces_[1]));
            tips.push_back(tip);
            add_vertex(s, tip, positions_[corner] + along);
        }
        for (std::size_t k = 0; k < ring_; ++k) {
            auto [a, b] = fins_sharing_loop(s.body, tips[k], tips[(k + 1) % ring_]);
            EUL_make_edge_face(a, b);
        }
    }

    // Points, lines and planes. Each shell's positions are mirrored in x
    // about its centre when its loops run the wrong way: about normals out
    // of the solid, away from a shell's centre, towards a cavity's.
    void finish(solid& s)
    {
        s.faces = faces_of(s.body);
        for (const REGION_s* r = s.body->region; r != nullptr; r = r->next)
            for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next) {
                if (sh->face == nullptr) continue;
                const bool cavity = std::find(cavity_shells_.begin(), cavity_shells_.end(), sh) != cavity_shells_.end();
                const vector centre = centre_of(sh);
                if ((outward_sum(sh, centre) < 0) == cavity) continue;
                std::set<VERTEX_s*> shell_vertices;
                for (const FACE_s* f = sh->face; f != nullptr; f = f->next)
                    for (VERTEX_s* v : loop_vertices(f)) shell_vertices.insert(v);
                for (VERTEX_s* v : shell_vertices) positions_[v].x = 2 * centre.x - positions_[v].x;
            }
        for (VERTEX_s* v : s.vertices)
            EXPECT_EQ(MOD_attach_geometry(n(v), n(EUL_create_point(positions_[v], DS_permanent)), 0), 1);
        for (const EDGE_s* e = s.body->edge; e != nullptr; e = e->next) {
            const vector a = positions_[e->halfedge->other->vertex], b = positions_[e->halfedge->vertex];
            const vector d = b - a;
            LINE_s* line = GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent);
            EXPECT_EQ(MOD_attach_geometry(n(e), n(line), 0), 1);
        }
        for (FACE_s* f : s.faces) {
            const vector normal = newell(f);
            const vector p = positions_[f->loop->halfedge->vertex];
            const vector q = positions_[f->loop->halfedge->forward->vertex];
            vector x = q - p;
            x = x - dot(x, normal) * normal;
            x = (1.0 / std::sqrt(dot(x, x))) * x;
            EXPECT_EQ(MOD_attach_geometry(n(f), n(GDS_create_plane(p, normal, DS_permanent, x)), 0), 1);
        }
        EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
    }

    vector newell(const FACE_s* face)
    {
        vector sum{0, 0, 0};
        const std::vector<VERTEX_s*> vs = loop_vertices(face);
        for (std::size_t k = 0; k < vs.size(); ++k) sum = sum + cross(positions_[vs[k]], positions_[vs[(k + 1) % vs.size()]]);
        if (face->sense == '-') sum = -sum;
        return (1.0 / std::sqrt(dot(sum, sum))) * sum;
    }

    vector centre_of(const SHELL_s* shell)
    {
        vector centre{0, 0, 0};
        int count = 0;
        for (const FACE_s* f = shell->face; f != nullptr; f = f->next)
            for (VERTEX_s* v : loop_vertices(f)) centre = centre + positions_[v], ++count;
        return (1.0 / count) * centre;
    }

    // Over the shell's faces: the sum of the normals' components away from
    // the centre.
    double outward_sum(const SHELL_s* shell, vector centre)
    {
        double sum = 0;
        for (const FACE_s* f = shell->face; f != nullptr; f = f->next) {
            vector mid{0, 0, 0};
            const std::vector<VERTEX_s*> vs = loop_vertices(f);
            for (VERTEX_s* v : vs) mid = mid + positions_[v];
            mid = (1.0 / static_cast<double>(vs.size())) * mid;
            sum += dot(newell(f), mid - centre);
        }
        return sum;
    }

    std::size_t base_ = 0;
    FACE_s* pillow_faces_[2] = {};
    std::vector<SHELL_s*> cavity_shells_;
    std::size_t ring_ = 0;
};
