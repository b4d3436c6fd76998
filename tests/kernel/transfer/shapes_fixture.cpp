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

#include <cmath>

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
template <std::size_t n>
void chain_faces(const solid& s, FACE_s* const (&faces)[n])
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

}  // namespace

cylinder_nodes build_cylinder(double radius, double height)
{
    numbering id;
    const solid s = make_solid(id);
    cylinder_nodes out;
    out.body = N(s.body);

    const auto plane = [&](double z, double normal_z) {
        auto* p = alloc<PLANE_s>(PLANE_nt);
        p->node_id = id();
        p->sense = '+';
        p->pvec = {0, 0, z};
        p->normal = {0, 0, normal_z};
        p->x_axis = {1, 0, 0};
        return p;
    };
    PLANE_s* bottom_plane = plane(0, -1);
    PLANE_s* top_plane = plane(height, 1);
    auto* cylinder = alloc<CYLINDER_s>(CYLINDER_nt);
    cylinder->node_id = id();
    cylinder->sense = '+';
    cylinder->pvec = {0, 0, 0};
    cylinder->axis = {0, 0, 1};
    cylinder->radius = radius;
    cylinder->x_axis = {1, 0, 0};

    FACE_s* bottom = make_face(s, N(bottom_plane), id);
    FACE_s* top = make_face(s, N(top_plane), id);
    FACE_s* side = make_face(s, N(cylinder), id);
    bottom_plane->owner = N(bottom);
    top_plane->owner = N(top);
    cylinder->owner = N(side);
    FACE_s* const faces[3] = {bottom, top, side};
    chain_faces(s, faces);

    // The two ring edges, each with a '+' and a '-' fin and no vertex.
    EDGE_s* edges[2];
    CIRCLE_s* circles[2];
    for (int e = 0; e < 2; ++e) {
        edges[e] = alloc<EDGE_s>(EDGE_nt);
        circles[e] = alloc<CIRCLE_s>(CIRCLE_nt);
        edges[e]->node_id = id();
        circles[e]->node_id = id();
        edges[e]->owner = N(s.body);
        edges[e]->curve = N(circles[e]);
        circles[e]->owner = N(edges[e]);
        circles[e]->sense = '+';
        circles[e]->centre = {0, 0, e == 0 ? 0.0 : height};
        circles[e]->normal = {0, 0, 1};
        circles[e]->x_axis = {1, 0, 0};
        circles[e]->radius = radius;
        auto* plus = alloc<HALFEDGE_s>(HALFEDGE_nt);
        auto* minus = alloc<HALFEDGE_s>(HALFEDGE_nt);
        plus->sense = '+';
        minus->sense = '-';
        plus->edge = minus->edge = edges[e];
        plus->other = minus;
        minus->other = plus;
        edges[e]->halfedge = plus;
        // Bottom edge: '+' on the side, '-' on the bottom face; top edge:
        // '+' on the top face, '-' on the side.
        FACE_s* plus_face = e == 0 ? side : top;
        FACE_s* minus_face = e == 0 ? bottom : side;
        if (e == 0) {
            add_one_fin_loop(minus_face, minus, id);
            add_one_fin_loop(plus_face, plus, id);
        } else {
            add_one_fin_loop(plus_face, plus, id);
            add_one_fin_loop(minus_face, minus, id);
        }
    }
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
    auto* base_plane = alloc<PLANE_s>(PLANE_nt);
    base_plane->node_id = id();
    base_plane->sense = '+';
    base_plane->pvec = {0, 0, 0};
    base_plane->normal = {0, 0, -1};
    base_plane->x_axis = {1, 0, 0};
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

    FACE_s* base = make_face(s, N(base_plane), id);
    FACE_s* side = make_face(s, N(cone), id);
    base_plane->owner = N(base);
    cone->owner = N(side);
    FACE_s* const faces[2] = {base, side};
    chain_faces(s, faces);

    auto* edge = alloc<EDGE_s>(EDGE_nt);
    auto* circle = alloc<CIRCLE_s>(CIRCLE_nt);
    edge->node_id = id();
    circle->node_id = id();
    edge->owner = N(s.body);
    edge->curve = N(circle);
    circle->owner = N(edge);
    circle->sense = '+';
    circle->centre = {0, 0, 0};
    circle->normal = {0, 0, 1};
    circle->x_axis = {1, 0, 0};
    circle->radius = cone_radius;
    auto* plus = alloc<HALFEDGE_s>(HALFEDGE_nt);
    auto* minus = alloc<HALFEDGE_s>(HALFEDGE_nt);
    plus->sense = '+';
    minus->sense = '-';
    plus->edge = minus->edge = edge;
    plus->other = minus;
    minus->other = plus;
    edge->halfedge = plus;
    // As the cylinder's bottom edge: '+' on the side, '-' on the base.
    add_one_fin_loop(base, minus, id);
    add_one_fin_loop(side, plus, id);
    s.body->edge = edge;
    s.body->boundary_curve = N(circle);
    s.body->highest_node_id = id.next;
    return N(s.body);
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
        const double knots[2] = {0, 1};
        const int mults[2] = {4, 4};
        B_SURFACE_s* sheet = GDS_create_b_surface_of_data(3, 3, 4, 4, net, 2, 2, knots, knots, mults, mults, false,
                                                          false, false, false, false, 3, '+', DS_permanent);
        replace_in_chain(sheet, plane);
        if (body->boundary_surface == N(plane)) body->boundary_surface = N(sheet);
        face->surface = N(sheet);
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
// swept by `sweep`, whose z part is positive. Topology as the cylinder's.
template <class Section>
node* build_swept_ring_solid(Section section, vector sweep)
{
    numbering id;
    const solid s = make_solid(id);

    const auto plane = [&](vector at, double normal_z) {
        auto* p = alloc<PLANE_s>(PLANE_nt);
        p->node_id = id();
        p->sense = '+';
        p->pvec = at;
        p->normal = {0, 0, normal_z};
        p->x_axis = {1, 0, 0};
        return p;
    };
    PLANE_s* bottom_plane = plane({0, 0, 0}, -1);
    PLANE_s* top_plane = plane(sweep, 1);
    B_CURVE_s* profile = section(vector{0, 0, 0});
    SWEPT_SURF_s* swept = GDS_create_swept_surf(N(profile), sweep, '+', DS_permanent);
    swept->node_id = id();
    profile->node_id = id();
    depend_on(N(profile), N(swept));

    FACE_s* bottom = make_face(s, N(bottom_plane), id);
    FACE_s* top = make_face(s, N(top_plane), id);
    FACE_s* side = make_face(s, N(swept), id);
    bottom_plane->owner = N(bottom);
    top_plane->owner = N(top);
    swept->owner = N(side);
    FACE_s* const faces[3] = {bottom, top, side};
    chain_faces(s, faces);

    // The two ring edges, each with a '+' and a '-' fin and no vertex, on
    // copies of the section at its place and moved by the sweep.
    EDGE_s* edges[2];
    B_CURVE_s* curves[2];
    for (int e = 0; e < 2; ++e) {
        edges[e] = alloc<EDGE_s>(EDGE_nt);
        edges[e]->node_id = id();
        curves[e] = section(e == 0 ? vector{0, 0, 0} : sweep);
        curves[e]->node_id = id();
        edges[e]->owner = N(s.body);
        edges[e]->curve = N(curves[e]);
        curves[e]->owner = N(edges[e]);
        auto* plus = alloc<HALFEDGE_s>(HALFEDGE_nt);
        auto* minus = alloc<HALFEDGE_s>(HALFEDGE_nt);
        plus->sense = '+';
        minus->sense = '-';
        plus->edge = minus->edge = edges[e];
        plus->other = minus;
        minus->other = plus;
        edges[e]->halfedge = plus;
        FACE_s* plus_face = e == 0 ? side : top;
        FACE_s* minus_face = e == 0 ? bottom : side;
        if (e == 0) {
            add_one_fin_loop(minus_face, minus, id);
            add_one_fin_loop(plus_face, plus, id);
        } else {
            add_one_fin_loop(plus_face, plus, id);
            add_one_fin_loop(minus_face, minus, id);
        }
    }
    edges[0]->next = edges[1];
    edges[1]->previous = edges[0];
    curves[0]->next = N(curves[1]);
    curves[1]->previous = N(curves[0]);
    s.body->edge = edges[0];
    s.body->boundary_curve = N(curves[0]);
    s.body->highest_node_id = id.next;
    return N(s.body);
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
