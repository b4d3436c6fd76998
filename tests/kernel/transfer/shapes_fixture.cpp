// The cylinder, sphere, torus and two-cube parts (see shapes_fixture.h).
//
// Fin senses of the cylinder: both circles run anticlockwise about +z. A
// face's loop runs with the face on its left seen from outside, so the top
// face's fin runs with its circle ('+') and the bottom face's against it
// ('-'); on the side face the fin of the bottom edge runs with the circle
// and that of the top edge against it. An edge's entry fin is its '+' fin.
#include "shapes_fixture.h"

#include "solid_scaffold.h"

#include "kernel/data/mod_services.h"
#include "kernel/maths/gds.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace solid_scaffold;

// A face of the body's two shells on `surface`, not yet chained.
FACE_s* make_face(const solid& s, node* surface, numbering& id)
{
    auto* face = alloc<FACE_s>(FACE_nt);
    face->node_id = id();
    face->shell = s.back;
    face->front_shell = s.front;
    face->surface = surface;
    face->sense = '+';
    return face;
}

// Chains the faces into both shells and their surfaces into the body's
// boundary surfaces, in the order given.
void chain_faces(const solid& s, FACE_s* const* faces, std::size_t n)
{
    for (std::size_t f = 0; f < n; ++f) {
        FACE_s* next = f + 1 < n ? faces[f + 1] : nullptr;
        FACE_s* previous = f > 0 ? faces[f - 1] : nullptr;
        faces[f]->next = faces[f]->next_front = next;
        faces[f]->previous = faces[f]->previous_front = previous;
        auto* surface = reinterpret_cast<PLANE_s*>(faces[f]->surface);  // the surface head is common
        surface->next = next != nullptr ? next->surface : nullptr;
        surface->previous = previous != nullptr ? previous->surface : nullptr;
    }
    s.back->face = faces[0];
    s.front->front_face = faces[0];
    s.body->boundary_surface = faces[0]->surface;
}

template <std::size_t n>
void chain_faces(const solid& s, FACE_s* const (&faces)[n])
{
    chain_faces(s, faces, n);
}

// A loop of `face` holding only `fin`, put at the end of the face's loops.
LOOP_s* add_one_fin_loop(FACE_s* face, HALFEDGE_s* fin, numbering& id)
{
    auto* loop = alloc<LOOP_s>(LOOP_nt);
    loop->node_id = id();
    loop->face = face;
    loop->halfedge = fin;
    fin->loop = loop;
    fin->forward = fin->backward = fin;
    LOOP_s** at = &face->loop;
    while (*at != nullptr) at = &(*at)->next;
    *at = loop;
    return loop;
}

// The edge of `rim` between `plus_face` (its '+' fin) and `minus_face`,
// with no vertex, each fin alone in a loop; the minus face's loop is made
// first when `minus_first`.
EDGE_s* make_ring_edge(const solid& s, node* rim, FACE_s* plus_face, FACE_s* minus_face, bool minus_first,
                       numbering& id)
{
    auto* edge = alloc<EDGE_s>(EDGE_nt);
    edge->node_id = id();
    auto* curve = reinterpret_cast<CIRCLE_s*>(rim);  // the curve head is common
    curve->node_id = id();
    edge->owner = N(s.body);
    edge->curve = rim;
    curve->owner = N(edge);
    const auto [plus, minus] = make_ring_fins(edge);
    if (minus_first) {
        add_one_fin_loop(minus_face, minus, id);
        add_one_fin_loop(plus_face, plus, id);
    } else {
        add_one_fin_loop(plus_face, plus, id);
        add_one_fin_loop(minus_face, minus, id);
    }
    return edge;
}

// A closed solid of a planar cap and a side face meeting it along one ring
// edge on `rim`, which runs anticlockwise seen from inside the solid across
// the cap (as the cylinder's bottom edge): '+' fin on the side, '-' on the
// cap.
node* build_one_rim_solid(const solid& s, numbering& id, PLANE_s* cap_plane, node* side_surface, node* rim)
{
    FACE_s* cap = make_face(s, N(cap_plane), id);
    FACE_s* side = make_face(s, side_surface, id);
    cap_plane->owner = N(cap);
    reinterpret_cast<PLANE_s*>(side_surface)->owner = N(side);  // the surface head is common
    FACE_s* const faces[2] = {cap, side};
    chain_faces(s, faces);
    EDGE_s* edge = make_ring_edge(s, rim, side, cap, true, id);
    s.body->edge = edge;
    s.body->boundary_curve = rim;
    s.body->highest_node_id = id.next;
    return N(s.body);
}

// A closed solid of two planar caps and a side face meeting them along two
// ring edges, topology as the cylinder's: `rims[0]` on the bottom cap and
// `rims[1]` on the top, both running anticlockwise about the way from the
// bottom cap to the top one.
node* build_two_rim_solid(const solid& s, numbering& id, PLANE_s* bottom_plane, PLANE_s* top_plane,
                          node* side_surface, node* const (&rims)[2])
{
    FACE_s* bottom = make_face(s, N(bottom_plane), id);
    FACE_s* top = make_face(s, N(top_plane), id);
    FACE_s* side = make_face(s, side_surface, id);
    bottom_plane->owner = N(bottom);
    top_plane->owner = N(top);
    reinterpret_cast<PLANE_s*>(side_surface)->owner = N(side);
    FACE_s* const faces[3] = {bottom, top, side};
    chain_faces(s, faces);
    // Bottom edge: '+' on the side, '-' on the bottom cap; top edge: '+' on
    // the top cap, '-' on the side.
    EDGE_s* edges[2] = {make_ring_edge(s, rims[0], side, bottom, true, id),
                        make_ring_edge(s, rims[1], top, side, false, id)};
    edges[0]->next = edges[1];
    edges[1]->previous = edges[0];
    reinterpret_cast<CIRCLE_s*>(rims[0])->next = rims[1];
    reinterpret_cast<CIRCLE_s*>(rims[1])->previous = rims[0];
    s.body->edge = edges[0];
    s.body->boundary_curve = rims[0];
    s.body->highest_node_id = id.next;
    return N(s.body);
}

PLANE_s* make_plane(vector at, vector normal, vector x_axis, numbering& id)
{
    auto* p = alloc<PLANE_s>(PLANE_nt);
    p->node_id = id();
    p->sense = '+';
    p->pvec = at;
    p->normal = normal;
    p->x_axis = x_axis;
    return p;
}

CYLINDER_s* make_cylinder(vector at, vector axis, double radius, vector x_axis, numbering& id)
{
    auto* c = alloc<CYLINDER_s>(CYLINDER_nt);
    c->node_id = id();
    c->sense = '+';
    c->pvec = at;
    c->axis = axis;
    c->radius = radius;
    c->x_axis = x_axis;
    return c;
}

CIRCLE_s* make_circle(vector centre, vector normal, vector x_axis, double radius)
{
    auto* circle = alloc<CIRCLE_s>(CIRCLE_nt);
    circle->sense = '+';
    circle->centre = centre;
    circle->normal = normal;
    circle->x_axis = x_axis;
    circle->radius = radius;
    return circle;
}

}  // namespace

cylinder_nodes build_cylinder(double radius, double height)
{
    numbering id;
    const solid s = make_solid(id);
    cylinder_nodes out;
    out.body = N(s.body);

    PLANE_s* bottom_plane = make_plane({0, 0, 0}, {0, 0, -1}, {1, 0, 0}, id);
    PLANE_s* top_plane = make_plane({0, 0, height}, {0, 0, 1}, {1, 0, 0}, id);
    CYLINDER_s* cylinder = make_cylinder({0, 0, 0}, {0, 0, 1}, radius, {1, 0, 0}, id);

    FACE_s* bottom = make_face(s, N(bottom_plane), id);
    FACE_s* top = make_face(s, N(top_plane), id);
    FACE_s* side = make_face(s, N(cylinder), id);
    bottom_plane->owner = N(bottom);
    top_plane->owner = N(top);
    cylinder->owner = N(side);
    FACE_s* const faces[3] = {bottom, top, side};
    chain_faces(s, faces);

    // The two ring edges, each with a '+' and a '-' fin and no vertex.
    // Bottom edge: '+' on the side, '-' on the bottom face; top edge: '+' on
    // the top face, '-' on the side.
    CIRCLE_s* circles[2] = {make_circle({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, radius),
                            make_circle({0, 0, height}, {0, 0, 1}, {1, 0, 0}, radius)};
    EDGE_s* edges[2] = {make_ring_edge(s, N(circles[0]), side, bottom, true, id),
                        make_ring_edge(s, N(circles[1]), top, side, false, id)};
    edges[0]->next = edges[1];
    edges[1]->previous = edges[0];
    circles[0]->next = N(circles[1]);
    circles[1]->previous = N(circles[0]);
    s.body->edge = edges[0];
    s.body->boundary_curve = N(circles[0]);
    out.bottom = N(bottom);
    out.top = N(top);
    out.side = N(side);
    out.bottom_edge = N(edges[0]);
    out.top_edge = N(edges[1]);

    ATTRIB_DEF_s* definition = make_colour_definition();
    out.colour_definition = N(definition);
    index_attributes(s.body, attach_colour(definition, side, side_colour, id));

    s.body->highest_node_id = id.next;
    return out;
}

sphere_nodes build_sphere(double radius)
{
    numbering id;
    const solid s = make_solid(id);
    auto* sphere = alloc<SPHERE_s>(SPHERE_nt);
    sphere->node_id = id();
    sphere->sense = '+';
    sphere->centre = {0, 0, 0};
    sphere->radius = radius;
    sphere->axis = {0, 0, 1};
    sphere->x_axis = {1, 0, 0};
    FACE_s* face = make_face(s, N(sphere), id);
    sphere->owner = N(face);
    FACE_s* const faces[1] = {face};
    chain_faces(s, faces);
    s.body->highest_node_id = id.next;
    return {N(s.body), N(face)};
}

sphere_nodes build_torus()
{
    numbering id;
    const solid s = make_solid(id);
    auto* torus = alloc<TORUS_s>(TORUS_nt);
    torus->node_id = id();
    torus->sense = '+';
    torus->centre = {0, 0, 0};
    torus->axis = {0, 0, 1};
    torus->major_radius = torus_major_radius;
    torus->minor_radius = torus_minor_radius;
    torus->x_axis = {1, 0, 0};
    FACE_s* face = make_face(s, N(torus), id);
    torus->owner = N(face);
    FACE_s* const faces[1] = {face};
    chain_faces(s, faces);
    s.body->highest_node_id = id.next;
    return {N(s.body), N(face)};
}

node* build_cone()
{
    numbering id;
    const solid s = make_solid(id);
    PLANE_s* base_plane = make_plane({0, 0, 0}, {0, 0, -1}, {1, 0, 0}, id);
    // The radius grows along the axis: pointing down from the apex, it is
    // the base radius at the base.
    const double slant = std::sqrt(cone_radius * cone_radius + cone_height * cone_height);
    auto* cone = alloc<CONE_s>(CONE_nt);
    cone->node_id = id();
    cone->sense = '+';
    cone->pvec = {0, 0, 0};
    cone->axis = {0, 0, -1};
    cone->radius = cone_radius;
    cone->sin_half_angle = cone_radius / slant;
    cone->cos_half_angle = cone_height / slant;
    cone->x_axis = {1, 0, 0};
    return build_one_rim_solid(s, id, base_plane, N(cone), N(make_circle({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, cone_radius)));
}

namespace {

// The sheet's height at (x, y), and its cubic Bezier control values along
// one side: x^2 over [-0.05, 0.05] degree-raised to three.
constexpr double sheet_half = 0.05;
constexpr double sheet_base = -0.01;
double sheet_height(double x, double y) { return 2.5 * (x * x + y * y); }
constexpr double square_controls[4] = {0.0025, -0.0025 / 3, -0.0025 / 3, 0.0025};
double control_coordinate(int i) { return sheet_half * (2 * i - 3) / 3.0; }

// Puts `replacement` in place of `old` in a chain of geometry (the chain
// links of every curve and surface head lie alike) and frees `old`.
template <class New, class Old>
void replace_in_chain(New* replacement, Old* old)
{
    replacement->node_id = old->node_id;
    replacement->owner = old->owner;
    replacement->next = old->next;
    replacement->previous = old->previous;
    if (old->next != nullptr) reinterpret_cast<Old*>(old->next)->previous = N(replacement);
    if (old->previous != nullptr) reinterpret_cast<Old*>(old->previous)->next = N(replacement);
    DS_free(N(old));
}

// Gives the face (a plane of the body's boundary chain) the bicubic Bezier
// sheet of the 4 x 4 net (x, y, z per point, rows first) in the plane's
// place.
void give_bicubic_sheet(BODY_s* body, FACE_s* face, const double net[4 * 4 * 3])
{
    auto* plane = reinterpret_cast<PLANE_s*>(face->surface);
    const double knots[2] = {0, 1};
    const int mults[2] = {4, 4};
    B_SURFACE_s* sheet = GDS_create_b_surface_of_data(3, 3, 4, 4, net, 2, 2, knots, knots, mults, mults, false, false,
                                                      false, false, false, 3, '+', DS_permanent);
    replace_in_chain(sheet, plane);
    if (body->boundary_surface == N(plane)) body->boundary_surface = N(sheet);
    face->surface = N(sheet);
}

}  // namespace

node* build_bspline_solid()
{
    const cube_nodes cube = build_cube(false);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    // Corners: vertex i + 2j + 4k at (+-0.05, +-0.05) on the base or on the
    // sheet.
    for (int v = 0; v < 8; ++v) {
        const double x = (v & 1) ? sheet_half : -sheet_half;
        const double y = (v & 2) ? sheet_half : -sheet_half;
        reinterpret_cast<VERTEX_s*>(cube.vertices[v])->point->pvec = {x, y, (v & 4) ? sheet_height(x, y) : sheet_base};
    }
    // The planes keep their normals and axes and pass through a corner of
    // their face; the top's plane becomes the sheet.
    for (int f = 0; f < 6; ++f) {
        auto* face = reinterpret_cast<FACE_s*>(cube.faces[f]);
        auto* plane = reinterpret_cast<PLANE_s*>(face->surface);
        if (f != 1) {
            plane->pvec = face->loop->halfedge->vertex->point->pvec;
            continue;
        }
        double net[4 * 4 * 3];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double* p = net + 3 * (4 * i + j);
                p[0] = control_coordinate(i);
                p[1] = control_coordinate(j);
                p[2] = 2.5 * (square_controls[i] + square_controls[j]);
            }
        give_bicubic_sheet(body, face, net);
    }
    // Straight edges keep their directions and start at their lower end;
    // the sheet's four sides become cubic B-curves along its boundary rows.
    for (node* e : cube.edges) {
        auto* edge = reinterpret_cast<EDGE_s*>(e);
        auto* line = reinterpret_cast<LINE_s*>(edge->curve);
        const vector a = edge->halfedge->vertex->point->pvec;
        const vector b = edge->halfedge->other->vertex->point->pvec;
        const vector& low = dot(a, line->direction) < dot(b, line->direction) ? a : b;
        const vector& high = &low == &a ? b : a;
        if (a.z == sheet_base || b.z == sheet_base) {
            line->pvec = low;
            continue;
        }
        // Along x (fixed y) or along y (fixed x), from low to high.
        const bool along_x = line->direction.x != 0;
        double points[4 * 3];
        for (int i = 0; i < 4; ++i) {
            const double t = control_coordinate(i);
            const double fixed = along_x ? low.y : low.x;
            points[3 * i] = along_x ? t : fixed;
            points[3 * i + 1] = along_x ? fixed : t;
            points[3 * i + 2] = 2.5 * (square_controls[i] + fixed * fixed);
        }
        (void)high;
        const double knots[2] = {0, 1};
        const int mults[2] = {4, 4};
        B_CURVE_s* curve = GDS_create_b_curve(3, 3, 4, points, 2, knots, mults, false, false, false, DS_permanent);
        replace_in_chain(curve, line);
        if (body->boundary_curve == N(line)) body->boundary_curve = N(curve);
        edge->curve = N(curve);
    }
    return cube.body;
}

// The block 100 x 60 x 40 mm whose top is one bicubic patch, z = 40 mm +
// 90 u(1 - u) v(1 - v) mm over x = 100 u mm, y = 60 v mm: 5.6 mm high in its
// middle, level with the block's sides along its edges, so that the top's
// edges stay lines. u(1 - u) as a cubic has the Bezier values 0, 1/3, 1/3, 0,
// so the net's four inner points stand 10 mm above its border.
node* build_bicubic_top_block()
{
    constexpr double length = 0.1, width = 0.06, height = 0.04, rise = 0.09;
    const cube_nodes cube = build_cube(false);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    for (int v = 0; v < 8; ++v)
        reinterpret_cast<VERTEX_s*>(cube.vertices[v])->point->pvec = {(v & 1) ? length : 0, (v & 2) ? width : 0,
                                                                      (v & 4) ? height : 0};
    for (int f = 0; f < 6; ++f) {
        auto* face = reinterpret_cast<FACE_s*>(cube.faces[f]);
        auto* plane = reinterpret_cast<PLANE_s*>(face->surface);
        if (f != 1) {
            plane->pvec = face->loop->halfedge->vertex->point->pvec;
            continue;
        }
        constexpr double bump[4] = {0, 1.0 / 3, 1.0 / 3, 0};
        double net[4 * 4 * 3];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double* p = net + 3 * (4 * i + j);
                p[0] = length * i / 3;
                p[1] = width * j / 3;
                p[2] = height + rise * bump[i] * bump[j];
            }
        give_bicubic_sheet(body, face, net);
    }
    // The lines keep their directions and start at their lower end.
    for (node* e : cube.edges) {
        auto* edge = reinterpret_cast<EDGE_s*>(e);
        auto* line = reinterpret_cast<LINE_s*>(edge->curve);
        const vector a = edge->halfedge->vertex->point->pvec;
        const vector b = edge->halfedge->other->vertex->point->pvec;
        line->pvec = dot(a, line->direction) < dot(b, line->direction) ? a : b;
    }
    return cube.body;
}

two_cubes_nodes build_two_cubes()
{
    two_cubes_nodes out;
    out.first = build_cube(true);
    out.second = build_cube(true, {second_cube_offset, 0, 0});
    // The second cube's colours take the first cube's definition.
    auto* kept = reinterpret_cast<ATTRIB_DEF_s*>(out.first.colour_definition);
    auto* gone = reinterpret_cast<ATTRIB_DEF_s*>(out.second.colour_definition);
    for (node* f : out.second.faces)
        for (node* a = reinterpret_cast<FACE_s*>(f)->attributes_features; a != nullptr;
             a = reinterpret_cast<ATTRIBUTE_s*>(a)->next)
            reinterpret_cast<ATTRIBUTE_s*>(a)->definition = kept;
    DS_free(N(gone->identifier));
    DS_free(N(gone));
    out.second.colour_definition = out.first.colour_definition;
    return out;
}

// ---------------------------------------------------------------------------
// Swept and spun solids
// ---------------------------------------------------------------------------
//
// The generated surfaces' curves (a swept surface's section, a spun
// surface's profile) are held by nothing: each lists its surface as its
// geometric owner, as the receive makes them.

namespace {

constexpr double half_root_two = 0.70710678118654752440;

// The closed conic centre + cos s X + sin s Y, from centre + X towards
// centre + Y: four rational quadratic arcs, the middle control point of
// each at a corner of the bounding parallelogram with weight 1 / sqrt 2.
B_CURVE_s* conic_curve(vector centre, vector x, vector y)
{
    const double corner[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    double points[9 * 4];
    for (int i = 0; i < 9; ++i) {
        const double w = i % 2 == 1 ? half_root_two : 1.0;
        const vector p = centre + corner[i][0] * x + corner[i][1] * y;
        double* q = points + 4 * i;
        q[0] = w * p.x;
        q[1] = w * p.y;
        q[2] = w * p.z;
        q[3] = w;
    }
    const double knots[5] = {0, 0.25, 0.5, 0.75, 1};
    const int mults[5] = {3, 2, 2, 2, 3};
    return GDS_create_b_curve(4, 2, 9, points, 5, knots, mults, false, true, true, DS_permanent);
}

// The conic of semi-axes a (x) and b (y) about `centre` in the plane across
// z, anticlockwise about +z.
B_CURVE_s* conic_section(double a, double b, vector centre)
{
    return conic_curve(centre, {a, 0, 0}, {0, b, 0});
}

// Makes `dependent` list `owner` as its geometric owner.
void depend_on(node* dependent, node* owner) { MOD_attach_geometric_owner(dependent, owner); }

// A closed solid of two planar caps and one swept face: the section (made by
// `section` about a centre, in the plane z = 0 and anticlockwise about +z)
// swept by `sweep`, whose z part is positive; the ring edges lie on copies
// of the section at its place and moved by the sweep.
template <class Section>
node* build_swept_ring_solid(Section section, vector sweep)
{
    numbering id;
    const solid s = make_solid(id);
    PLANE_s* bottom_plane = make_plane({0, 0, 0}, {0, 0, -1}, {1, 0, 0}, id);
    PLANE_s* top_plane = make_plane(sweep, {0, 0, 1}, {1, 0, 0}, id);
    B_CURVE_s* profile = section(vector{0, 0, 0});
    SWEPT_SURF_s* swept = GDS_create_swept_surf(N(profile), sweep, '+', DS_permanent);
    swept->node_id = id();
    profile->node_id = id();
    depend_on(N(profile), N(swept));
    node* const rims[2] = {N(section(vector{0, 0, 0})), N(section(sweep))};
    return build_two_rim_solid(s, id, bottom_plane, top_plane, N(swept), rims);
}

// A closed solid of one spun face bounded by nothing: `profile` (its ends
// on the z axis) turned a whole turn about z.
node* build_spun_closed_solid(B_CURVE_s* profile)
{
    numbering id;
    const solid s = make_solid(id);
    SPUN_SURF_s* spun = GDS_create_spun_surf(N(profile), {0, 0, 0}, {0, 0, 1}, NULL_DOUBLE, NULL_DOUBLE, {1, 0, 0},
                                             '+', DS_permanent);
    spun->node_id = id();
    profile->node_id = id();
    depend_on(N(profile), N(spun));
    FACE_s* face = make_face(s, N(spun), id);
    spun->owner = N(face);
    FACE_s* const faces[1] = {face};
    chain_faces(s, faces);
    s.body->highest_node_id = id.next;
    return N(s.body);
}

// A closed solid of faces bounded by one loop of edges each. `points` are
// the vertices; an edge runs along its curve from vertex `from` to `to`;
// a face's loop lists its edges in order, each along its edge or against
// it, anticlockwise seen from outside. Every edge must be used once each
// way.
struct edge_spec {
    int from, to;
    node* curve;
};
struct loop_use {
    int edge;
    bool along;
};
struct face_spec {
    node* surface;
    std::vector<loop_use> loop;
};

node* build_one_loop_faces_solid(const solid& s, numbering& id, const std::vector<vector>& points,
                                 const std::vector<edge_spec>& edge_specs, const std::vector<face_spec>& face_specs)
{
    const std::size_t nv = points.size(), ne = edge_specs.size(), nf = face_specs.size();
    std::vector<VERTEX_s*> vertices(nv);
    std::vector<POINT_s*> point_nodes(nv);
    for (std::size_t v = 0; v < nv; ++v) {
        vertices[v] = alloc<VERTEX_s>(VERTEX_nt);
        point_nodes[v] = alloc<POINT_s>(POINT_nt);
        vertices[v]->node_id = id();
        point_nodes[v]->node_id = id();
        vertices[v]->owner = N(s.body);
        vertices[v]->point = point_nodes[v];
        point_nodes[v]->owner = N(vertices[v]);
        point_nodes[v]->pvec = points[v];
    }
    for (std::size_t v = 0; v < nv; ++v) {
        vertices[v]->next = v + 1 < nv ? vertices[v + 1] : nullptr;
        vertices[v]->previous = v > 0 ? vertices[v - 1] : nullptr;
        point_nodes[v]->next = v + 1 < nv ? point_nodes[v + 1] : nullptr;
        point_nodes[v]->previous = v > 0 ? point_nodes[v - 1] : nullptr;
    }
    s.body->vertex = vertices[0];
    s.body->boundary_point = point_nodes[0];

    std::vector<FACE_s*> faces(nf);
    for (std::size_t f = 0; f < nf; ++f) {
        faces[f] = make_face(s, face_specs[f].surface, id);
        reinterpret_cast<PLANE_s*>(face_specs[f].surface)->owner = N(faces[f]);  // the surface head is common
    }
    std::vector<EDGE_s*> edges(ne, nullptr);
    for (std::size_t e = 0; e < ne; ++e) {
        edges[e] = alloc<EDGE_s>(EDGE_nt);
        edges[e]->node_id = id();
        auto* curve = reinterpret_cast<LINE_s*>(edge_specs[e].curve);  // the curve head is common
        curve->node_id = id();
        edges[e]->owner = N(s.body);
        edges[e]->curve = edge_specs[e].curve;
        curve->owner = N(edges[e]);
    }
    std::vector<HALFEDGE_s*> first_fin(ne, nullptr);
    for (std::size_t f = 0; f < nf; ++f) {
        auto* loop = alloc<LOOP_s>(LOOP_nt);
        loop->node_id = id();
        loop->face = faces[f];
        faces[f]->loop = loop;
        const std::vector<loop_use>& uses = face_specs[f].loop;
        std::vector<HALFEDGE_s*> fins(uses.size());
        for (std::size_t k = 0; k < uses.size(); ++k) {
            const edge_spec& e = edge_specs[uses[k].edge];
            HALFEDGE_s* fin = alloc<HALFEDGE_s>(HALFEDGE_nt);
            fins[k] = fin;
            fin->loop = loop;
            fin->edge = edges[uses[k].edge];
            fin->sense = uses[k].along ? '+' : '-';
            fin->vertex = vertices[uses[k].along ? e.to : e.from];
            if (uses[k].along) edges[uses[k].edge]->halfedge = fin;
            if (HALFEDGE_s*& mate = first_fin[uses[k].edge]; mate == nullptr) {
                mate = fin;
            } else {
                mate->other = fin;
                fin->other = mate;
            }
        }
        for (std::size_t k = 0; k < fins.size(); ++k) {
            fins[k]->forward = fins[(k + 1) % fins.size()];
            fins[k]->backward = fins[(k + fins.size() - 1) % fins.size()];
        }
        loop->halfedge = fins[0];
    }
    chain_faces(s, faces.data(), nf);
    // Edges and curves in the body's chains; each vertex's fin chain holds
    // the fins that end there.
    for (std::size_t e = 0; e < ne; ++e) {
        edges[e]->next = e + 1 < ne ? edges[e + 1] : nullptr;
        edges[e]->previous = e > 0 ? edges[e - 1] : nullptr;
        auto* curve = reinterpret_cast<LINE_s*>(edges[e]->curve);
        curve->next = e + 1 < ne ? edges[e + 1]->curve : nullptr;
        curve->previous = e > 0 ? edges[e - 1]->curve : nullptr;
        for (HALFEDGE_s* fin : {edges[e]->halfedge, edges[e]->halfedge->other}) {
            fin->next_at_vx = fin->vertex->halfedge;
            fin->vertex->halfedge = fin;
        }
    }
    s.body->edge = edges[0];
    s.body->boundary_curve = edges[0]->curve;
    s.body->highest_node_id = id.next;
    return N(s.body);
}

LINE_s* make_line(vector at, vector direction)
{
    auto* line = alloc<LINE_s>(LINE_nt);
    line->sense = '+';
    line->pvec = at;
    line->direction = direction;
    return line;
}

}  // namespace

node* build_elliptic_prism()
{
    return build_swept_ring_solid(
        [](vector centre) { return conic_section(ellipse_x_radius, ellipse_y_radius, centre); },
        {0, 0, prism_height});
}

node* build_spun_sphere()
{
    // From the north pole down: the turn about +z then makes the normal
    // point out.
    const double r = spun_sphere_radius;
    const double h = half_root_two;
    const double points[5 * 4] = {0, 0, r, 1, h * r, 0, h * r, h, r, 0, 0, 1, h * r, 0, -h * r, h, 0, 0, -r, 1};
    const double knots[3] = {0, 0.5, 1};
    const int mults[3] = {3, 2, 3};
    return build_spun_closed_solid(GDS_create_b_curve(4, 2, 5, points, 3, knots, mults, false, false, true,
                                                      DS_permanent));
}

node* build_circular_prism()
{
    return build_swept_ring_solid(
        [](vector centre) { return conic_section(circle_section_radius, circle_section_radius, centre); },
        {0, 0, prism_height});
}

node* build_oblique_elliptic_prism()
{
    return build_swept_ring_solid(
        [](vector centre) { return conic_section(ellipse_x_radius, ellipse_y_radius, centre); },
        {oblique_sweep_x, 0, prism_height});
}

node* build_cubic_prism()
{
    // A rounded square: the control polygon's corners at (+-s, +-s), the
    // curve starting and ending at (s, 0), where its tangent is (0, 1)
    // from both sides.
    const auto section = [](vector centre) {
        const double s = cubic_section_half;
        const double corner[6][2] = {{1, 0}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 0}};
        double points[6 * 3];
        for (int i = 0; i < 6; ++i) {
            points[3 * i] = centre.x + s * corner[i][0];
            points[3 * i + 1] = centre.y + s * corner[i][1];
            points[3 * i + 2] = centre.z;
        }
        const double knots[4] = {0, 1.0 / 3, 2.0 / 3, 1};
        const int mults[4] = {4, 1, 1, 4};
        return GDS_create_b_curve(3, 3, 6, points, 4, knots, mults, false, true, false, DS_permanent);
    };
    return build_swept_ring_solid(section, {0, 0, prism_height});
}

node* build_spun_ring()
{
    // Seen along +y the profile turns clockwise, so that it runs down at
    // its outer point and the normal points out.
    return build_spun_closed_solid(conic_curve({spun_ring_major_radius, 0, 0}, {spun_ring_minor_radius, 0, 0},
                                               {0, 0, -spun_ring_minor_radius}));
}

node* build_spun_capsule()
{
    // North pole, quarter arc out to (r, 0, L), straight down to (r, 0, -L),
    // quarter arc in to the south pole: one B-curve of three pieces joined
    // by knots of full multiplicity.
    const double r = capsule_radius;
    const double l = capsule_half_length;
    const double h = half_root_two;
    const double points[7 * 4] = {0,         0, r + l,         1, h * r, 0, h * (r + l), h, r, 0, l, 1,
                                  r,         0, 0,             1, r,     0, -l,          1, h * r, 0,
                                  -h * (r + l), h, 0,          0, -(r + l), 1};
    const double knots[4] = {0, 1, 2, 3};
    const int mults[4] = {3, 2, 2, 3};
    return build_spun_closed_solid(GDS_create_b_curve(4, 2, 7, points, 4, knots, mults, false, false, true,
                                                      DS_permanent));
}

node* build_d_prism()
{
    // A half disc: the arc from (r, 0) anticlockwise to (-r, 0) and the
    // diameter back, one rational quadratic B-curve whose knot of full
    // multiplicity at (-r, 0) makes a corner inside the side face (its seam
    // at (r, 0) is the other corner).
    const auto section = [](vector centre) {
        const double r = d_section_radius;
        const double h = half_root_two;
        const double corner[7][3] = {{1, 0, 1}, {1, 1, h}, {0, 1, 1}, {-1, 1, h}, {-1, 0, 1}, {0, 0, 1}, {1, 0, 1}};
        double points[7 * 4];
        for (int i = 0; i < 7; ++i) {
            const double w = corner[i][2];
            points[4 * i] = w * (centre.x + r * corner[i][0]);
            points[4 * i + 1] = w * (centre.y + r * corner[i][1]);
            points[4 * i + 2] = w * centre.z;
            points[4 * i + 3] = w;
        }
        const double knots[4] = {0, 0.25, 0.5, 1};
        const int mults[4] = {3, 2, 2, 3};
        return GDS_create_b_curve(4, 2, 7, points, 4, knots, mults, false, true, true, DS_permanent);
    };
    return build_swept_ring_solid(section, {0, 0, prism_height});
}

node* build_spun_hemisphere()
{
    // The quarter arc from the north pole down to (r, 0, 0), turned about z
    // (a pole at one end of the profile), on a planar base.
    numbering id;
    const solid s = make_solid(id);
    const double r = hemisphere_radius;
    const double h = half_root_two;
    PLANE_s* base = make_plane({0, 0, 0}, {0, 0, -1}, {1, 0, 0}, id);
    const double points[3 * 4] = {0, 0, r, 1, h * r, 0, h * r, h, r, 0, 0, 1};
    const double knots[2] = {0, 1};
    const int mults[2] = {3, 3};
    B_CURVE_s* profile = GDS_create_b_curve(4, 2, 3, points, 2, knots, mults, false, false, true, DS_permanent);
    // The profile meets the axis at its start: the surface's pole.
    SPUN_SURF_s* spun = GDS_create_spun_surf(N(profile), {0, 0, 0}, {0, 0, 1}, 0.0, NULL_DOUBLE, {1, 0, 0},
                                             '+', DS_permanent);
    spun->node_id = id();
    profile->node_id = id();
    depend_on(N(profile), N(spun));
    return build_one_rim_solid(s, id, base, N(spun), N(make_circle({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, r)));
}

node* build_spun_ring_part()
{
    // The spun ring's circle turned from the plane y = 0 (x > 0) about +z
    // by three quarters of a turn, to the plane x = 0 (y < 0); the planar
    // caps face away from the turn there.
    numbering id;
    const solid s = make_solid(id);
    const double big = spun_ring_major_radius;
    const double small = spun_ring_minor_radius;
    PLANE_s* start = make_plane({0, 0, 0}, {0, -1, 0}, {1, 0, 0}, id);
    PLANE_s* end = make_plane({0, 0, 0}, {1, 0, 0}, {0, -1, 0}, id);
    B_CURVE_s* profile = conic_curve({big, 0, 0}, {small, 0, 0}, {0, 0, -small});
    SPUN_SURF_s* spun = GDS_create_spun_surf(N(profile), {0, 0, 0}, {0, 0, 1}, NULL_DOUBLE, NULL_DOUBLE, {1, 0, 0},
                                             '+', DS_permanent);
    spun->node_id = id();
    profile->node_id = id();
    depend_on(N(profile), N(spun));
    // Each rim anticlockwise about the way of the turn where it lies.
    node* const rims[2] = {N(make_circle({big, 0, 0}, {0, 1, 0}, {1, 0, 0}, small)),
                           N(make_circle({0, -big, 0}, {1, 0, 0}, {0, -1, 0}, small))};
    return build_two_rim_solid(s, id, start, end, N(spun), rims);
}

node* build_half_disc_prism()
{
    // The open half circle from (r, 0) anticlockwise to (-r, 0) swept to
    // z = h, closed by the plane y = 0 and two planar caps: four faces, six
    // edges, four vertices.
    numbering id;
    const solid s = make_solid(id);
    const double r = d_section_radius;
    const double h = prism_height;
    const auto half_circle = [&](double z) {
        const double w = half_root_two;
        const double points[5 * 4] = {r,      0, z,     1, w * r, w * r, w * z, w, 0,     r, z, 1,
                                      -w * r, w * r, w * z, w, -r,    0,     z,     1};
        const double knots[3] = {0, 0.5, 1};
        const int mults[3] = {3, 2, 3};
        return N(GDS_create_b_curve(4, 2, 5, points, 3, knots, mults, false, false, true, DS_permanent));
    };
    PLANE_s* bottom = make_plane({0, 0, 0}, {0, 0, -1}, {1, 0, 0}, id);
    PLANE_s* top = make_plane({0, 0, h}, {0, 0, 1}, {1, 0, 0}, id);
    PLANE_s* flat = make_plane({0, 0, 0}, {0, -1, 0}, {1, 0, 0}, id);
    node* section = half_circle(0);
    SWEPT_SURF_s* swept = GDS_create_swept_surf(section, {0, 0, h}, '+', DS_permanent);
    swept->node_id = id();
    reinterpret_cast<B_CURVE_s*>(section)->node_id = id();
    depend_on(section, N(swept));
    // Vertices (r, 0, 0), (-r, 0, 0), (r, 0, h), (-r, 0, h).
    const std::vector<vector> points = {{r, 0, 0}, {-r, 0, 0}, {r, 0, h}, {-r, 0, h}};
    const std::vector<edge_spec> edges = {
        {0, 1, half_circle(0)},                            // 0: bottom arc
        {1, 0, N(make_line({-r, 0, 0}, {1, 0, 0}))},       // 1: bottom line
        {2, 3, half_circle(h)},                            // 2: top arc
        {3, 2, N(make_line({-r, 0, h}, {1, 0, 0}))},       // 3: top line
        {0, 2, N(make_line({r, 0, 0}, {0, 0, 1}))},        // 4: right upright
        {1, 3, N(make_line({-r, 0, 0}, {0, 0, 1}))},       // 5: left upright
    };
    const std::vector<face_spec> faces = {
        {N(bottom), {{1, false}, {0, false}}},
        {N(top), {{2, true}, {3, true}}},
        {N(swept), {{0, true}, {5, true}, {2, false}, {4, false}}},
        {N(flat), {{1, true}, {4, true}, {3, false}, {5, false}}},
    };
    return build_one_loop_faces_solid(s, id, points, edges, faces);
}

// ---------------------------------------------------------------------------
// Solids with a rolling-ball blend
// ---------------------------------------------------------------------------

namespace {

// The quarter circle about `centre` of radius r from centre + r `from` to
// centre + r `to` (two perpendicular unit vectors).
CIRCLE_s* quarter_arc(vector centre, vector from, vector to, double r)
{
    return make_circle(centre, cross(from, to), from, r);
}

// A rolling-ball blend of radius r on `first` and `second` (the ball's
// centre on the side of each where its signed distance is `range`), its
// spine `spine` held by the blend; 'L' limits at the spine points `start`
// and `end` unless `limited` is false. The limits' spine parameters are
// left unset, as the receive leaves them.
BLENDED_EDGE_s* make_blend(node* first, node* second, double range, node* spine, bool limited, vector start,
                           vector end, numbering& id)
{
    const hvec limits[2] = {GDS_bare_hvec(start), GDS_bare_hvec(end)};
    // The evaluator's first side (v = 0) is `surface[1]` for a spine of
    // sense '+'.
    BLENDED_EDGE_s* blend = GDS_create_blended_edge({second, range, 1, 'R'}, {first, range, 1, 'R'}, spine,
                                                    limited ? 'L' : '_', &limits[0], &limits[1], '+', DS_permanent);
    blend->node_id = id();
    reinterpret_cast<LINE_s*>(spine)->node_id = id();
    depend_on(spine, N(blend));
    return blend;
}

}  // namespace

node* build_rounded_prism(const std::vector<std::array<double, 2>>& section, int arc, double radius, bool convex,
                          double length)
{
    // The section lies in the plane x = 0, anticlockwise seen from +x, and
    // is extruded to x = length: vertex i (0, section i) and vertex n + i
    // (length, section i). Its side i runs from point i to point i + 1; side
    // `arc` is the quarter circle of the blend, the others are planes.
    numbering id;
    const solid s = make_solid(id);
    const int n = static_cast<int>(section.size());
    const auto at = [&](int i, double x) { return vector{x, section[i % n][0], section[i % n][1]}; };
    std::vector<vector> points;
    for (double x : {0.0, length})
        for (int i = 0; i < n; ++i) points.push_back(at(i, x));
    const vector along{1, 0, 0};
    // The blend's centre line: at distance r inside (convex) or outside
    // (concave) both neighbouring sides, at the arc's corner.
    const auto unit = [](vector v) { return (1.0 / std::sqrt(dot(v, v))) * v; };
    const auto outward = [&](int i) { return unit(cross(at(i + 1, 0) - at(i, 0), along)); };
    const int before = (arc + n - 1) % n, after = (arc + 1) % n;
    const vector centre = at(arc, 0) + (convex ? -radius : radius) * outward(before);

    std::vector<node*> planes(static_cast<std::size_t>(n) + 2, nullptr);
    for (int i = 0; i < n; ++i)
        if (i != arc) planes[i] = N(make_plane(at(i, 0), outward(i), along, id));
    planes[n] = N(make_plane(at(0, 0), {-1, 0, 0}, {0, 1, 0}, id));
    planes[n + 1] = N(make_plane(at(0, length), {1, 0, 0}, {0, 1, 0}, id));
    // A convex blend's first side (v = 0) is the side after the arc, a
    // concave blend's the side before it, so that the surface's normal, away
    // from the spine, is Pu x Pv.
    node* first = convex ? planes[after] : planes[before];
    node* second = convex ? planes[before] : planes[after];
    BLENDED_EDGE_s* blend = make_blend(first, second, convex ? -radius : radius, N(make_line(centre, along)), true,
                                       centre, centre + length * along, id);
    planes[arc] = N(blend);

    std::vector<edge_spec> edges;
    std::vector<face_spec> faces;
    // Edges: n along x, then the section's sides at x = 0 and at x = length.
    for (int i = 0; i < n; ++i) edges.push_back({i, n + i, N(make_line(at(i, 0), along))});
    for (int end = 0; end < 2; ++end) {
        const double x = end * length;
        for (int i = 0; i < n; ++i) {
            node* curve = i == arc ? N(quarter_arc(centre + x * along, unit(at(i, x) - centre - x * along),
                                                   unit(at(i + 1, x) - centre - x * along), radius))
                                   : N(make_line(at(i, x), unit(at(i + 1, 0) - at(i, 0))));
            edges.push_back({end * n + i, end * n + (i + 1) % n, curve});
        }
    }
    for (int i = 0; i < n; ++i)
        faces.push_back({planes[i], {{n + i, true}, {(i + 1) % n, true}, {2 * n + i, false}, {i, false}}});
    std::vector<loop_use> left, right;
    for (int i = n - 1; i >= 0; --i) left.push_back({n + i, false});
    for (int i = 0; i < n; ++i) right.push_back({2 * n + i, true});
    faces.push_back({planes[n], left});
    faces.push_back({planes[n + 1], right});
    node* body = build_one_loop_faces_solid(s, id, points, edges, faces);
    // The concave blend face's outward normal points at the spine.
    if (!convex) reinterpret_cast<FACE_s*>(reinterpret_cast<BLENDED_EDGE_s*>(planes[arc])->owner)->sense = '-';
    return body;
}

node* build_rounded_block()
{
    const double l = rounded_block_length, w = rounded_block_width, h = rounded_block_height;
    const double r = rounded_block_radius;
    return build_rounded_prism({{0, 0}, {w, 0}, {w, h - r}, {w - r, h}, {0, h}}, 2, r, true, l);
}

node* build_filleted_step()
{
    const double w = step_width, h = step_height, wu = step_upright_width, hs = step_slab_height;
    const double r = step_fillet_radius;
    return build_rounded_prism({{0, 0}, {w, 0}, {w, hs}, {wu + r, hs}, {wu, hs + r}, {wu, h}, {0, h}}, 3, r, false,
                               step_length);
}

node* build_rounded_cylinder()
{
    // Faces: the bottom, the side up to z = h - r, the blend round the
    // spine circle of radius R - r at z = h - r, and the top disc of radius
    // R - r. Three ring edges, all anticlockwise about +z, each with its '+'
    // fin on the face above it.
    numbering id;
    const solid s = make_solid(id);
    const double R = rounded_cylinder_radius, h = rounded_cylinder_height, r = rounded_cylinder_round;
    PLANE_s* bottom_plane = make_plane({0, 0, 0}, {0, 0, -1}, {1, 0, 0}, id);
    PLANE_s* top_plane = make_plane({0, 0, h}, {0, 0, 1}, {1, 0, 0}, id);
    CYLINDER_s* cylinder = make_cylinder({0, 0, 0}, {0, 0, 1}, R, {1, 0, 0}, id);
    // The blend's first side (v = 0) is the cylinder, so that Pu x Pv points
    // away from the spine.
    BLENDED_EDGE_s* blend = make_blend(N(cylinder), N(top_plane), -r,
                                       N(make_circle({0, 0, h - r}, {0, 0, 1}, {1, 0, 0}, R - r)), false,
                                       null_vector, null_vector, id);
    FACE_s* bottom = make_face(s, N(bottom_plane), id);
    FACE_s* side = make_face(s, N(cylinder), id);
    FACE_s* round = make_face(s, N(blend), id);
    FACE_s* top = make_face(s, N(top_plane), id);
    bottom_plane->owner = N(bottom);
    cylinder->owner = N(side);
    blend->owner = N(round);
    top_plane->owner = N(top);
    FACE_s* const faces[4] = {bottom, side, round, top};
    chain_faces(s, faces);
    node* rims[3] = {N(make_circle({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, R)),
                     N(make_circle({0, 0, h - r}, {0, 0, 1}, {1, 0, 0}, R)),
                     N(make_circle({0, 0, h}, {0, 0, 1}, {1, 0, 0}, R - r))};
    EDGE_s* edges[3] = {make_ring_edge(s, rims[0], side, bottom, true, id),
                        make_ring_edge(s, rims[1], round, side, false, id),
                        make_ring_edge(s, rims[2], top, round, false, id)};
    for (int i = 0; i + 1 < 3; ++i) {
        edges[i]->next = edges[i + 1];
        edges[i + 1]->previous = edges[i];
        reinterpret_cast<CIRCLE_s*>(rims[i])->next = rims[i + 1];
        reinterpret_cast<CIRCLE_s*>(rims[i + 1])->previous = rims[i];
    }
    s.body->edge = edges[0];
    s.body->boundary_curve = rims[0];
    s.body->highest_node_id = id.next;
    return N(s.body);
}

namespace {

// A closed chart of `count` hvecs (the last repeats the first) carrying
// points and unit tangents only, behind an 'H' start limit: the curve of
// `first` and `second`, which the caller puts on an edge.
INTERSECTION_s* make_closed_intersection(node* first, node* second, const std::vector<vector>& points,
                                         const std::vector<vector>& tangents)
{
    const int count = static_cast<int>(points.size());
    std::vector<hvec> h(static_cast<std::size_t>(count));
    double angular = 0;
    for (int k = 0; k < count; ++k) {
        h[k].pvec = points[k];
        h[k].u[0] = h[k].u[1] = h[k].v[0] = h[k].v[1] = NULL_DOUBLE;
        h[k].tangent = tangents[k];
        h[k].t = NULL_DOUBLE;
        if (k > 0) angular = std::max(angular, std::acos(std::min(1.0, dot(tangents[k - 1], tangents[k]))));
    }
    INTERSECTION_s* curve = GDS_create_intersection(first, second, 'H', &h[0], '_', nullptr, DS_permanent);
    curve->sense = '+';
    const double errors[2] = {0, 0};
    curve->chart = GDS_create_chart(count, 0.0, angular, errors, 0.0, NULL_DOUBLE, DS_permanent);
    for (int k = 0; k < count; ++k) GDS_hvecs(curve->chart->hvec)[k] = h[k];
    return curve;
}

}  // namespace

node* build_cylinder_with_intersection_top(double radius, double height)
{
    const cylinder_nodes c = build_cylinder(radius, height);
    auto* edge = reinterpret_cast<EDGE_s*>(c.top_edge);
    auto* circle = reinterpret_cast<CIRCLE_s*>(edge->curve);
    constexpr int count = 25;
    std::vector<vector> points, tangents;
    for (int k = 0; k < count; ++k) {
        const double a = 2 * std::numbers::pi * (k % (count - 1)) / (count - 1);
        points.push_back({radius * std::cos(a), radius * std::sin(a), height});
        tangents.push_back({-std::sin(a), std::cos(a), 0});
    }
    INTERSECTION_s* curve = make_closed_intersection(reinterpret_cast<FACE_s*>(c.top)->surface,
                                                     reinterpret_cast<FACE_s*>(c.side)->surface, points, tangents);
    curve->node_id = circle->node_id;
    curve->owner = N(edge);
    curve->previous = circle->previous;
    curve->next = circle->next;
    reinterpret_cast<CIRCLE_s*>(circle->previous)->next = N(curve);
    edge->curve = N(curve);
    DS_free(circle);
    return c.body;
}

// The tee's faces: the main pipe's side (three loops), its two end caps,
// the branch's side and its top. Its rings: the caps' circles, anticlockwise
// about +x, and the top's, anticlockwise about +z, each with its '+' fin on
// the face beyond it along its axis, as the cylinder's edges; and the
// intersection, anticlockwise seen from above, with its '+' fin on the
// branch side, which lies above it.
node* build_pipe_tee()
{
    numbering id;
    const solid s = make_solid(id);
    const double R = pipe_tee_main_radius, r = pipe_tee_branch_radius;
    const double half = pipe_tee_half_length, top = pipe_tee_branch_top;

    // The main pipe's seam runs along its bottom, away from the branch.
    CYLINDER_s* main = make_cylinder({0, 0, 0}, {1, 0, 0}, R, {0, 0, -1}, id);
    CYLINDER_s* branch = make_cylinder({0, 0, 0}, {0, 0, 1}, r, {1, 0, 0}, id);
    PLANE_s* left = make_plane({-half, 0, 0}, {-1, 0, 0}, {0, 1, 0}, id);
    PLANE_s* right = make_plane({half, 0, 0}, {1, 0, 0}, {0, 1, 0}, id);
    PLANE_s* cap = make_plane({0, 0, top}, {0, 0, 1}, {1, 0, 0}, id);

    FACE_s* main_side = make_face(s, N(main), id);
    FACE_s* left_end = make_face(s, N(left), id);
    FACE_s* right_end = make_face(s, N(right), id);
    FACE_s* branch_side = make_face(s, N(branch), id);
    FACE_s* branch_top = make_face(s, N(cap), id);
    main->owner = N(main_side);
    left->owner = N(left_end);
    right->owner = N(right_end);
    branch->owner = N(branch_side);
    cap->owner = N(branch_top);
    FACE_s* const faces[5] = {main_side, left_end, right_end, branch_side, branch_top};
    chain_faces(s, faces);

    constexpr int count = 49;
    std::vector<vector> points, tangents;
    for (int k = 0; k < count; ++k) {
        const double a = 2 * std::numbers::pi * (k % (count - 1)) / (count - 1);
        const double x = r * std::cos(a), y = r * std::sin(a), z = std::sqrt(R * R - y * y);
        points.push_back({x, y, z});
        // N1 x N2 of the main pipe's and the branch's outward normals.
        const vector n1{0, y / R, z / R}, n2{x / r, y / r, 0};
        const vector t = cross(n1, n2);
        tangents.push_back((1.0 / std::sqrt(dot(t, t))) * t);
    }
    node* rims[4] = {N(make_circle({-half, 0, 0}, {1, 0, 0}, {0, 0, -1}, R)),
                     N(make_circle({half, 0, 0}, {1, 0, 0}, {0, 0, -1}, R)),
                     N(make_circle({0, 0, top}, {0, 0, 1}, {1, 0, 0}, r)),
                     N(make_closed_intersection(N(main), N(branch), points, tangents))};
    EDGE_s* edges[4] = {make_ring_edge(s, rims[0], main_side, left_end, true, id),
                        make_ring_edge(s, rims[1], right_end, main_side, false, id),
                        make_ring_edge(s, rims[2], branch_top, branch_side, false, id),
                        make_ring_edge(s, rims[3], branch_side, main_side, true, id)};
    for (int i = 0; i < 4; ++i) {
        if (i + 1 < 4) {
            edges[i]->next = edges[i + 1];
            edges[i + 1]->previous = edges[i];
            reinterpret_cast<CIRCLE_s*>(rims[i])->next = rims[i + 1];
            reinterpret_cast<CIRCLE_s*>(rims[i + 1])->previous = rims[i];
        }
    }
    s.body->edge = edges[0];
    s.body->boundary_curve = rims[0];
    s.body->highest_node_id = id.next;
    return N(s.body);
}
