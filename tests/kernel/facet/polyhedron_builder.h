// The builder of polyhedra from points and vertex loops behind the solid
// bodies of scaling_bodies_fixture.h, for the tests that build bodies of
// their own the same way. Everything here is local to the including file.
#pragma once

#include "tests/kernel/transfer/solid_scaffold.h"

#include "kernel/maths/vec.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using namespace solid_scaffold;

vector unit_of(const vector& v) { return (1.0 / std::sqrt(dot(v, v))) * v; }

// Chains records through their common `next` and `previous` heads (faces,
// edges, vertices, points; surfaces and curves through the plane's and the
// line's head, which every geometry node shares).
template <class Link, class T>
void chain(const std::vector<T*>& items)
{
    for (std::size_t k = 0; k < items.size(); ++k) {
        auto* item = reinterpret_cast<Link*>(items[k]);
        item->next = k + 1 < items.size() ? reinterpret_cast<decltype(item->next)>(items[k + 1]) : nullptr;
        item->previous = k > 0 ? reinterpret_cast<decltype(item->previous)>(items[k - 1]) : nullptr;
    }
}

class polyhedron_builder {
public:
    explicit polyhedron_builder(const std::vector<vector>& positions) : s_(make_solid(id_))
    {
        for (const vector& p : positions) {
            auto* v = alloc<VERTEX_s>(VERTEX_nt);
            auto* point = alloc<POINT_s>(POINT_nt);
            v->node_id = id_();
            point->node_id = id_();
            v->owner = N(s_.body);
            v->point = point;
            point->owner = N(v);
            point->pvec = p;
            vertices_.push_back(v);
            points_.push_back(point);
        }
    }

    // The eight corners of the box from the origin to (w, d, h): corner v
    // at (w (v & 1), d ((v >> 1) & 1), h ((v >> 2) & 1)).
    static std::vector<vector> box_corners(double w, double d, double h)
    {
        std::vector<vector> positions;
        for (int v = 0; v < 8; ++v) positions.push_back({w * (v & 1), d * ((v >> 1) & 1), h * ((v >> 2) & 1)});
        return positions;
    }

    // The six faces of a box on the first eight vertices, numbered as
    // `box_corners` numbers them, each facing out: the bottom, the top, then
    // the sides at y = 0, y = d, x = 0 and x = w.
    struct box_faces {
        FACE_s* bottom;
        FACE_s* top;
    };
    box_faces add_box_faces()
    {
        FACE_s* bottom = add_face({0, 2, 3, 1});
        FACE_s* top = add_face({4, 5, 7, 6});
        for (const auto& corners : {std::vector<int>{0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}})
            add_face(corners);
        return {bottom, top};
    }

    // A planar face whose outer loop runs through the vertices given.
    FACE_s* add_face(const std::vector<int>& corners)
    {
        FACE_s* face = make_face(plane_through(corners), '+');
        add_polygon_loop(face, corners);
        return face;
    }

    // A planar face through `point` facing along `normal` with no loop yet,
    // for a round edge to bound (`add_round_boss` with this face as foot
    // gives it its outer loop when it faces down).
    FACE_s* add_plane_face(vector point, vector normal)
    {
        auto* plane = alloc<PLANE_s>(PLANE_nt);
        plane->node_id = id_();
        plane->sense = '+';
        plane->pvec = point;
        plane->normal = normal;
        plane->x_axis = std::fabs(normal.x) < 0.9 ? unit_of(cross(normal, {1, 0, 0})) : unit_of(cross(normal, {0, 1, 0}));
        return make_face(N(plane), '+');
    }

    // An inner loop of a planar face through the vertices given, which run
    // clockwise seen from the face's outside.
    void add_inner_loop(FACE_s* face, const std::vector<int>& corners) { add_polygon_loop(face, corners); }

    // A round hole through the plate between two of its faces, `lower` at
    // z = 0 and `upper` at z = height: a face on a cylinder joined to each by
    // a ring edge on a circle.
    void add_hole(FACE_s* lower, FACE_s* upper, double x, double y, double radius, double height)
    {
        auto* cylinder = alloc<CYLINDER_s>(CYLINDER_nt);
        cylinder->node_id = id_();
        cylinder->sense = '+';
        cylinder->pvec = {x, y, 0};
        cylinder->axis = {0, 0, 1};
        cylinder->radius = radius;
        cylinder->x_axis = {1, 0, 0};
        // The wall faces the hole's axis: against the cylinder's normal.
        FACE_s* wall = make_face(N(cylinder), '-');
        for (const bool top : {false, true}) {
            auto* edge = alloc<EDGE_s>(EDGE_nt);
            auto* circle = alloc<CIRCLE_s>(CIRCLE_nt);
            edge->node_id = id_();
            circle->node_id = id_();
            edge->owner = N(s_.body);
            edge->curve = N(circle);
            circle->owner = N(edge);
            circle->sense = '+';
            circle->centre = {x, y, top ? height : 0.0};
            circle->normal = {0, 0, 1};
            circle->x_axis = {1, 0, 0};
            circle->radius = radius;
            const auto [plus, minus] = make_ring_fins(edge);
            // The circles run anticlockwise about +z: the top face's inner
            // loop runs against its circle, the bottom face's with it.
            add_one_fin_loop(top ? upper : lower, top ? minus : plus);
            add_one_fin_loop(wall, top ? plus : minus);
            edges_.push_back(edge);
            curves_.push_back(N(circle));
        }
    }

    // A round boss standing on `foot` (a face at z = base): a face on a
    // cylinder of the radius given, joined to `foot` and to a new planar top
    // at z = base + height by a ring edge on a circle each.
    void add_round_boss(FACE_s* foot, double x, double y, double radius, double base, double height)
    {
        auto* cylinder = alloc<CYLINDER_s>(CYLINDER_nt);
        cylinder->node_id = id_();
        cylinder->sense = '+';
        cylinder->pvec = {x, y, base};
        cylinder->axis = {0, 0, 1};
        cylinder->radius = radius;
        cylinder->x_axis = {1, 0, 0};
        FACE_s* wall = make_face(N(cylinder), '+');
        auto* plane = alloc<PLANE_s>(PLANE_nt);
        plane->node_id = id_();
        plane->sense = '+';
        plane->pvec = {x, y, base + height};
        plane->normal = {0, 0, 1};
        plane->x_axis = {1, 0, 0};
        FACE_s* top = make_face(N(plane), '+');
        for (const bool at_top : {false, true}) {
            auto* edge = alloc<EDGE_s>(EDGE_nt);
            auto* circle = alloc<CIRCLE_s>(CIRCLE_nt);
            edge->node_id = id_();
            circle->node_id = id_();
            edge->owner = N(s_.body);
            edge->curve = N(circle);
            circle->owner = N(edge);
            circle->sense = '+';
            circle->centre = {x, y, at_top ? base + height : base};
            circle->normal = {0, 0, 1};
            circle->x_axis = {1, 0, 0};
            circle->radius = radius;
            const auto [plus, minus] = make_ring_fins(edge);
            // The circles run anticlockwise about +z: the top's outer loop
            // runs with its circle, the foot's inner loop against its own.
            add_one_fin_loop(at_top ? top : foot, at_top ? plus : minus);
            add_one_fin_loop(wall, at_top ? minus : plus);
            edges_.push_back(edge);
            curves_.push_back(N(circle));
        }
    }

    node* finish()
    {
        BODY_s* body = s_.body;
        chain<VERTEX_s>(vertices_);
        chain<POINT_s>(points_);
        chain<FACE_s>(faces_);
        for (FACE_s* f : faces_) {
            f->next_front = f->next;
            f->previous_front = f->previous;
        }
        chain<PLANE_s>(surfaces_);
        chain<EDGE_s>(edges_);
        chain<LINE_s>(curves_);
        // Each vertex's fin chain: the '+' fin at the edge's end, its
        // partner at the start.
        for (EDGE_s* e : edges_) {
            if (e->halfedge->vertex == nullptr) continue;
            for (HALFEDGE_s* fin : {e->halfedge, e->halfedge->other}) {
                fin->next_at_vx = fin->vertex->halfedge;
                fin->vertex->halfedge = fin;
            }
        }
        body->vertex = vertices_.empty() ? nullptr : vertices_.front();
        body->boundary_point = points_.empty() ? nullptr : points_.front();
        body->edge = edges_.empty() ? nullptr : edges_.front();
        body->boundary_curve = curves_.empty() ? nullptr : curves_.front();
        s_.back->face = faces_.front();
        s_.front->front_face = faces_.front();
        body->boundary_surface = surfaces_.front();
        body->highest_node_id = id_.next;
        return N(body);
    }

private:
    const vector& position(int v) const { return points_[static_cast<std::size_t>(v)]->pvec; }

    // The plane of a polygon, its normal by the polygon's winding.
    node* plane_through(const std::vector<int>& corners)
    {
        vector sum{0, 0, 0};
        for (std::size_t k = 0; k < corners.size(); ++k)
            sum = sum + cross(position(corners[k]), position(corners[(k + 1) % corners.size()]));
        const vector normal = unit_of(sum);
        const vector along = position(corners[1]) - position(corners[0]);
        auto* plane = alloc<PLANE_s>(PLANE_nt);
        plane->node_id = id_();
        plane->sense = '+';
        plane->pvec = position(corners[0]);
        plane->normal = normal;
        plane->x_axis = unit_of(along - dot(along, normal) * normal);
        return N(plane);
    }

    // A new loop of the face through the vertices given, in that order.
    void add_polygon_loop(FACE_s* face, const std::vector<int>& corners)
    {
        auto* loop = add_loop(face);
        std::vector<HALFEDGE_s*> fins;
        for (std::size_t k = 0; k < corners.size(); ++k) {
            const int from = corners[k], to = corners[(k + 1) % corners.size()];
            auto* fin = alloc<HALFEDGE_s>(HALFEDGE_nt);
            fin->loop = loop;
            fin->vertex = vertices_[to];
            fin->sense = from < to ? '+' : '-';
            EDGE_s* edge = edge_between(from, to);
            fin->edge = edge;
            if (fin->sense == '+') edge->halfedge = fin;
            // An edge's first fin waits for its partner.
            auto [waiting, added] = first_fins_.try_emplace(edge, fin);
            if (!added) {
                waiting->second->other = fin;
                fin->other = waiting->second;
            }
            fins.push_back(fin);
        }
        for (std::size_t k = 0; k < fins.size(); ++k) {
            fins[k]->forward = fins[(k + 1) % fins.size()];
            fins[k]->backward = fins[(k + fins.size() - 1) % fins.size()];
        }
        loop->halfedge = fins[0];
    }

    FACE_s* make_face(node* surface, char sense)
    {
        auto* face = alloc<FACE_s>(FACE_nt);
        face->node_id = id_();
        face->shell = s_.back;
        face->front_shell = s_.front;
        face->surface = surface;
        face->sense = sense;
        reinterpret_cast<PLANE_s*>(surface)->owner = N(face);
        faces_.push_back(face);
        surfaces_.push_back(surface);
        return face;
    }

    // A new loop at the end of the face's loops.
    LOOP_s* add_loop(FACE_s* face)
    {
        auto* loop = alloc<LOOP_s>(LOOP_nt);
        loop->node_id = id_();
        loop->face = face;
        LOOP_s** at = last_loop_.count(face) != 0 ? &last_loop_[face]->next : &face->loop;
        *at = loop;
        last_loop_[face] = loop;
        return loop;
    }

    void add_one_fin_loop(FACE_s* face, HALFEDGE_s* fin)
    {
        LOOP_s* loop = add_loop(face);
        loop->halfedge = fin;
        fin->loop = loop;
        fin->forward = fin->backward = fin;
    }

    EDGE_s* edge_between(int a, int b)
    {
        const int low = a < b ? a : b, high = a < b ? b : a;
        const std::uint64_t key = (static_cast<std::uint64_t>(low) << 32) | static_cast<std::uint32_t>(high);
        auto [at, added] = edge_index_.try_emplace(key, nullptr);
        if (!added) return at->second;
        auto* edge = alloc<EDGE_s>(EDGE_nt);
        auto* line = alloc<LINE_s>(LINE_nt);
        edge->node_id = id_();
        line->node_id = id_();
        edge->owner = N(s_.body);
        edge->curve = N(line);
        line->owner = N(edge);
        line->sense = '+';
        line->pvec = position(low);
        line->direction = unit_of(position(high) - position(low));
        edges_.push_back(edge);
        curves_.push_back(N(line));
        return at->second = edge;
    }

    numbering id_;
    solid s_;
    std::vector<VERTEX_s*> vertices_;
    std::vector<POINT_s*> points_;
    std::vector<FACE_s*> faces_;
    std::vector<node*> surfaces_;
    std::vector<EDGE_s*> edges_;
    std::vector<node*> curves_;
    std::unordered_map<std::uint64_t, EDGE_s*> edge_index_;
    std::unordered_map<EDGE_s*, HALFEDGE_s*> first_fins_;
    std::unordered_map<FACE_s*, LOOP_s*> last_loop_;
};

constexpr double two_pi = 2.0 * std::numbers::pi;

}  // namespace
