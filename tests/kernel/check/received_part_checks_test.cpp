// The checks a received part passes before the import facets it. Each case
// builds a small solid, damages its geometry where a faceter would make an
// unsound or wrong mesh of it, writes it as a transmit file, receives it as
// the import does and checks it: the damaged body is refused with one line
// naming the face or edge, its geometry and the fault; its sound twin, the
// same body undamaged, passes.
#include "kernel/check/gch.h"
#include "kernel/check/qtp.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "kernel/interface/gmu_words.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/transfer/shapes_fixture.h"

// The polyhedron builder of the scaling bodies, for prisms over any section.
#include "tests/kernel/facet/polyhedron_builder.h"
#include "tests/kernel/facet/scaling_bodies_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

std::vector<FACE_s*> faces_of(node* body)
{
    std::vector<FACE_s*> faces;
    for (REGION_s* r = as<BODY_s>(body)->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) faces.push_back(f);
    return faces;
}

// The first face of the body on a surface of the node type.
FACE_s* face_on(node* body, int type)
{
    for (FACE_s* f : faces_of(body))
        if (f->surface != nullptr && DS_node_type(f->surface) == type) return f;
    ADD_FAILURE() << "no face on a surface of type " << type;
    return nullptr;
}

template <class T>
T* surface_of(node* body, int type)
{
    FACE_s* f = face_on(body, type);
    return f != nullptr ? as<T>(f->surface) : nullptr;
}

// The control points of a B-surface's net, three reals each.
double* net_of(B_SURFACE_s* s) { return s->nurbs->bspline_vertices->vertices; }

// --- The solids, each damaged when asked ---

node* spun_ring_axis_through_profile(bool damaged)
{
    node* body = build_spun_ring();
    // The profile, a circle of radius 0.01 about (0.03, 0, 0), spans x from
    // 0.02 to 0.04: an axis at x = 0.025 cuts it.
    if (damaged) surface_of<SPUN_SURF_s>(body, SPUN_SURF_nt)->base = {0.025, 0, 0};
    return body;
}

node* spun_ring_axis_across_profile_plane(bool damaged)
{
    node* body = build_spun_ring();
    // The profile lies in the plane y = 0: an axis along y is its plane's
    // normal, and the profile turned about it sweeps a flat ring.
    if (damaged) {
        auto* s = surface_of<SPUN_SURF_s>(body, SPUN_SURF_nt);
        s->axis = {0, 1, 0};
        s->x_axis = {1, 0, 0};
    }
    return body;
}

// The spun hemisphere (a pole at the top) whose base rim's circle is wider
// than the spun face's equator by `apart`.
node* spun_hemisphere_with_rim_wider_by(double apart)
{
    node* body = build_spun_hemisphere();
    as<CIRCLE_s>(as<BODY_s>(body)->edge->curve)->radius += apart;
    return body;
}

node* spun_hemisphere_rim_wider_by_5mm(bool damaged) { return spun_hemisphere_with_rim_wider_by(damaged ? 0.005 : 0.0); }
node* spun_hemisphere_rim_narrower_by_5mm(bool damaged)
{
    return spun_hemisphere_with_rim_wider_by(damaged ? -0.005 : 0.0);
}
node* spun_hemisphere_rim_wider_by_2um(bool damaged) { return spun_hemisphere_with_rim_wider_by(damaged ? 2e-6 : 0.0); }

// The B-spline solid's top sheet: its 4 x 4 net, control point (i, j) at
// net + 3 (4 i + j), x along i and y along j.
node* bspline_top(const std::function<void(double*)>& damage)
{
    node* body = build_bspline_solid();
    if (damage) damage(net_of(surface_of<B_SURFACE_s>(body, B_SURFACE_nt)));
    return body;
}

node* bspline_net_folded(bool damaged)
{
    // The two inner columns swap their x: the net runs back on itself.
    return bspline_top(damaged ? [](double* net) {
        for (int j = 0; j < 4; ++j) std::swap(net[3 * (4 * 1 + j)], net[3 * (4 * 2 + j)]);
    } : std::function<void(double*)>{});
}

node* bspline_net_crossed(bool damaged)
{
    // An inner row is pulled past the far edge and back under the sheet:
    // the surface passes through itself.
    return bspline_top(damaged ? [](double* net) {
        for (int i = 1; i < 3; ++i) {
            net[3 * (4 * i + 1) + 1] = 0.2;
            net[3 * (4 * i + 1) + 2] = -0.08;
            net[3 * (4 * i + 2) + 1] = -0.2;
        }
    } : std::function<void(double*)>{});
}

node* bspline_net_checkerboard(bool damaged)
{
    // The four inner control points jump 10 m up and down in turn.
    return bspline_top(damaged ? [](double* net) {
        for (int i = 1; i < 3; ++i)
            for (int j = 1; j < 3; ++j) net[3 * (4 * i + j) + 2] += (i + j) % 2 == 0 ? 10.0 : -10.0;
    } : std::function<void(double*)>{});
}

node* bspline_sheet_covering_part_of_its_loop(bool damaged)
{
    // The sheet shrunk to 90 % across: its edges lie 5 mm outside it.
    return bspline_top(damaged ? [](double* net) {
        for (int k = 0; k < 16; ++k) {
            net[3 * k] *= 0.9;
            net[3 * k + 1] *= 0.9;
        }
    } : std::function<void(double*)>{});
}

node* bspline_corner_above_its_vertex(bool damaged)
{
    // The net's first corner lifted 5 mm: the sheet no longer passes
    // through the vertex there, nor along the two edges that meet it.
    return bspline_top(damaged ? [](double* net) { net[2] += 0.005; } : std::function<void(double*)>{});
}

node* bspline_side_sagging_below_its_edge(bool damaged)
{
    // An inner point of the net's first side row dropped 5 mm: the corners
    // stay on their vertices, but the side sags 1.7 mm below its edge.
    return bspline_top(damaged ? [](double* net) { net[3 * 1 + 2] -= 0.005; } : std::function<void(double*)>{});
}

node* cylinder_wider_than_its_circles(bool damaged)
{
    const cylinder_nodes c = build_cylinder(0.025, 0.05);
    if (damaged) as<CYLINDER_s>(as<FACE_s>(c.side)->surface)->radius = 0.030;
    return c.body;
}

node* box_top_tilted(bool damaged)
{
    const cube_nodes cube = build_cube(false);
    if (damaged) {
        auto* plane = as<PLANE_s>(as<FACE_s>(cube.faces[1])->surface);
        const double h = std::sqrt(0.5);
        plane->pvec = {0.005, 0.005, 0.01};
        plane->normal = {0, -h, h};
        plane->x_axis = {1, 0, 0};
    }
    return cube.body;
}

node* box_two_faces_on_one_plane(bool damaged)
{
    const cube_nodes cube = build_cube(false);
    // The top face takes the bottom's plane (the same node twice).
    if (damaged) as<FACE_s>(cube.faces[1])->surface = as<FACE_s>(cube.faces[0])->surface;
    return cube.body;
}

node* swept_prism(bool damaged, vector sweep)
{
    node* body = build_elliptic_prism();
    if (damaged) surface_of<SWEPT_SURF_s>(body, SWEPT_SURF_nt)->sweep = sweep;
    return body;
}

node* swept_with_zero_sweep(bool damaged) { return swept_prism(damaged, {0, 0, 0}); }
node* swept_along_its_section(bool damaged) { return swept_prism(damaged, {1, 0, 0}); }

node* cylinder_of_height(bool damaged) { return build_cylinder(0.005, damaged ? 0.0 : 0.01).body; }

node* torus_of_minor_radius(bool damaged)
{
    const sphere_nodes t = build_torus();
    // Major radius 0.04: a tube of radius 0.05 passes through the axis.
    if (damaged) as<TORUS_s>(as<FACE_s>(t.face)->surface)->minor_radius = 0.05;
    return t.body;
}

// A prism 10 mm high over a section in the plane z = 0, given corner by
// corner in loop order.
node* prism_over(const std::vector<std::array<double, 2>>& section)
{
    const int n = static_cast<int>(section.size());
    std::vector<vector> positions;
    for (const double z : {0.0, 0.01})
        for (const auto& p : section) positions.push_back({p[0], p[1], z});
    polyhedron_builder b(positions);
    std::vector<int> bottom, top;
    for (int i = 0; i < n; ++i) {
        bottom.push_back(n - 1 - i);
        top.push_back(n + i);
    }
    b.add_face(bottom);
    b.add_face(top);
    for (int i = 0; i < n; ++i) b.add_face({i, (i + 1) % n, n + (i + 1) % n, n + i});
    return b.finish();
}

node* bow_tie_prism(bool damaged)
{
    // A quadrilateral's last two corners swapped: its loop crosses itself.
    // (Not symmetric, so that the section still has an area and a normal.)
    if (damaged) return prism_over({{0, 0}, {0.01, 0}, {0.002, 0.01}, {0.01, 0.01}});
    return prism_over({{0, 0}, {0.01, 0}, {0.01, 0.01}, {0.002, 0.01}});
}

node* pentagram_prism(bool damaged)
{
    // The pentagon's corners taken every second one: the loop winds twice.
    std::vector<std::array<double, 2>> section;
    for (int i = 0; i < 5; ++i) {
        const int k = damaged ? (2 * i) % 5 : i;
        const double a = 2 * 3.14159265358979323846 * k / 5;
        section.push_back({0.01 * std::cos(a), 0.01 * std::sin(a)});
    }
    return prism_over(section);
}

node* rounded_block_with(const std::function<void(BLENDED_EDGE_s*)>& damage)
{
    node* body = build_rounded_block();
    if (damage) damage(surface_of<BLENDED_EDGE_s>(body, BLENDED_EDGE_nt));
    return body;
}

node* blend_of_radius_zero(bool damaged)
{
    return rounded_block_with(damaged ? [](BLENDED_EDGE_s* b) { b->range[0] = b->range[1] = 0.0; }
                                      : std::function<void(BLENDED_EDGE_s*)>{});
}

node* blend_wider_than_its_faces(bool damaged)
{
    // The block is 0.04 high and 0.06 wide: a ball of radius 0.05 cannot
    // roll along its edge.
    return rounded_block_with(damaged ? [](BLENDED_EDGE_s* b) {
        b->range[0] = b->range[0] < 0 ? -0.05 : 0.05;
        b->range[1] = b->range[1] < 0 ? -0.05 : 0.05;
    } : std::function<void(BLENDED_EDGE_s*)>{});
}

node* blend_of_unknown_type(bool damaged)
{
    return rounded_block_with(damaged ? [](BLENDED_EDGE_s* b) { b->blend_type = 'Q'; }
                                      : std::function<void(BLENDED_EDGE_s*)>{});
}

node* cube_with_vertex_tolerance(bool damaged)
{
    const cube_nodes cube = build_cube(false);
    as<VERTEX_s>(cube.vertices[0])->tolerance = damaged ? 400.0 : 1e-5;
    return cube.body;
}

node* cube_with_face_tolerance(bool damaged)
{
    const cube_nodes cube = build_cube(false);
    as<FACE_s>(cube.faces[0])->tolerance = damaged ? 400.0 : 1e-5;
    return cube.body;
}

// A cube whose first edge is tolerant: each fin has its own copy of the
// edge's line, the second moved `apart` across it. The edge's vertices take
// `vertex_tolerance`, by default the edge's own.
node* cube_with_tolerant_edge(double tolerance, double apart, double vertex_tolerance = -1)
{
    const cube_nodes cube = build_cube(false);
    auto* body = as<BODY_s>(cube.body);
    auto* edge = as<EDGE_s>(cube.edges[0]);
    auto* line = as<LINE_s>(edge->curve);
    edge->tolerance = tolerance;
    // A sound tolerant edge's vertices are at least as tolerant as the edge.
    edge->halfedge->vertex->tolerance = edge->halfedge->other->vertex->tolerance =
        vertex_tolerance < 0 ? tolerance : vertex_tolerance;
    const vector d = line->direction;
    vector across = std::fabs(d.z) < 0.9 ? vector{d.y, -d.x, 0} : vector{0, d.z, -d.y};
    const double length = std::sqrt(across.x * across.x + across.y * across.y + across.z * across.z);
    HALFEDGE_s* fins[2] = {edge->halfedge, edge->halfedge->other};
    for (int k = 0; k < 2; ++k) {
        auto* copy = as<LINE_s>(DS_alloc_node(LINE_nt, 0, DS_permanent, nullptr));
        copy->node_id = ++body->highest_node_id;
        copy->sense = '+';
        copy->direction = d;
        copy->pvec = line->pvec;
        if (k == 1) {
            copy->pvec.x += apart * across.x / length;
            copy->pvec.y += apart * across.y / length;
            copy->pvec.z += apart * across.z / length;
        }
        // The edge runs from its start vertex (the other fin's) to its end
        // (the vertex of the fin that runs with it).
        HALFEDGE_s* forward = fins[0]->sense == '+' ? fins[0] : fins[1];
        const vector from = forward->other->vertex->point->pvec;
        const vector to = forward->vertex->point->pvec;
        const vector shift = copy->pvec - line->pvec;
        // The fin that runs against the edge has its curve the other way.
        const bool with_edge = fins[k] == forward;
        if (!with_edge) copy->direction = -d;
        TRIMMED_CURVE_s* piece = GDS_create_trimmed_curve(N(copy), (with_edge ? from : to) + shift,
                                                          (with_edge ? to : from) + shift, NULL_DOUBLE, NULL_DOUBLE,
                                                          DS_permanent);
        piece->node_id = ++body->highest_node_id;
        MOD_attach_geometric_owner(N(copy), N(piece));
        piece->owner = N(fins[k]);
        piece->next = body->boundary_curve;
        if (body->boundary_curve != nullptr) as<LINE_s>(body->boundary_curve)->previous = N(piece);
        body->boundary_curve = N(piece);
        fins[k]->curve = N(piece);
    }
    return cube.body;
}

node* fins_apart_on_a_fine_edge(bool damaged) { return cube_with_tolerant_edge(1e-5, damaged ? 0.005 : 0.0); }
// Before, "a vertex does not lie at its curve's end".
node* edge_more_tolerant_than_its_vertices(bool damaged)
{
    return cube_with_tolerant_edge(1e-4, 5e-5, damaged ? 1e-6 : 1e-4);
}
node* fins_apart_on_a_huge_edge(bool damaged)
{
    return damaged ? cube_with_tolerant_edge(400.0, 0.1) : cube_with_tolerant_edge(1e-5, 0.0);
}

// The B-spline solid's top sheet with an inner knot of multiplicity 30,000
// along u: its first four columns of control points are the sheet's own,
// the rest repeat the last.
node* bspline_knot_of_multiplicity_30000(bool damaged)
{
    node* body = build_bspline_solid();
    if (!damaged) return body;
    auto* sheet = surface_of<B_SURFACE_s>(body, B_SURFACE_nt);
    const double* own = net_of(sheet);
    constexpr int columns = 30004;
    std::vector<double> net(3 * 4 * columns);
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 3; ++k) net[3 * (4 * i + j) + k] = own[3 * (4 * std::min(i, 3) + j) + k];
    const double u_knots[3] = {0, 0.5, 1}, v_knots[2] = {0, 1};
    const int u_mults[3] = {4, 30000, 4}, v_mults[2] = {4, 4};
    B_SURFACE_s* other = GDS_create_b_surface_of_data(3, 3, columns, 4, net.data(), 3, 2, u_knots, v_knots, u_mults,
                                                      v_mults, false, false, false, false, false, 3, '+', DS_permanent);
    std::swap(sheet->nurbs, other->nurbs);
    return body;
}

// Puts `replacement` (with its dependents already attached) in the place
// of the surface or curve `old` in the body's chains, with its number; the
// old one is freed. (The links of every curve and surface head lie alike.)
void replace_geometry(node* body, node* old, node* replacement)
{
    auto* was = as<PLANE_s>(old);
    auto* is = as<PLANE_s>(replacement);
    is->node_id = was->node_id;
    is->owner = was->owner;
    is->next = was->next;
    is->previous = was->previous;
    if (was->next != nullptr) as<PLANE_s>(was->next)->previous = replacement;
    if (was->previous != nullptr) as<PLANE_s>(was->previous)->next = replacement;
    if (as<BODY_s>(body)->boundary_surface == old) as<BODY_s>(body)->boundary_surface = replacement;
    if (as<BODY_s>(body)->boundary_curve == old) as<BODY_s>(body)->boundary_curve = replacement;
    DS_free(old);
}

void replace_surface(node* body, FACE_s* face, node* surface)
{
    replace_geometry(body, face->surface, surface);
    face->surface = surface;
}

int next_id(node* body) { return ++as<BODY_s>(body)->highest_node_id; }

// The cylinder of radius 25 mm and height 50 mm whose side is a chain of
// `levels` offsets, each by `offset`, of a cylinder of radius `base_radius`
// on the same axis.
node* cylinder_as_offsets(double base_radius, double offset, int levels)
{
    const cylinder_nodes c = build_cylinder(0.025, 0.05);
    auto* side = as<FACE_s>(c.side);
    auto* own = as<CYLINDER_s>(side->surface);
    node* under = N(GDS_create_cylinder(own->pvec, own->axis, base_radius, '+', DS_permanent, own->x_axis));
    as<CYLINDER_s>(under)->node_id = next_id(c.body);
    for (int level = 0; level < levels; ++level) {
        node* over = N(GDS_create_offset_surf(under, offset, own->sense, DS_permanent));
        if (level + 1 < levels) as<OFFSET_SURF_s>(over)->node_id = next_id(c.body);
        MOD_attach_geometric_owner(under, over);
        under = over;
    }
    replace_surface(c.body, side, under);
    return c.body;
}

node* cylinder_as_offset(double base_radius, double offset) { return cylinder_as_offsets(base_radius, offset, 1); }

node* offset_cylinder_collapsing(bool damaged)
{
    return damaged ? cylinder_as_offset(0.025, -0.025) : cylinder_as_offset(0.035, -0.01);
}

node* offset_cylinder_inside_out(bool damaged)
{
    // Radius 10 mm less 35 mm: the circles of 25 mm lie on it, turned
    // inside out.
    return damaged ? cylinder_as_offset(0.01, -0.035) : cylinder_as_offset(0.035, -0.01);
}

// The side of the cylinder of radius 25 mm on an offset of 5 mm (the
// damaged one of 10 mm) of a cylinder of radius 20 mm: its circles lie 5 mm
// inside the damaged side.
node* offset_cylinder_outside_its_circles(bool damaged) { return cylinder_as_offset(0.02, damaged ? 0.01 : 0.005); }

// A 10 mm box whose top is a swept surface: its section, a quadratic
// B-curve in the plane y = 0 from the top's corner at x = 0 to that at
// x = 10 mm, swept along y. Its middle control point at `middle_z` (10 mm:
// a straight section, the top's plane; -10 mm: a section that sags 10 mm
// down through the box, its ends on the top's corners and the edges along
// y, the edges along x in the air above it).
node* box_with_swept_top(double middle_z)
{
    const cube_nodes cube = build_cube(false);
    const double points[3 * 3] = {0, 0, 0.01, 0.005, 0, middle_z, 0.01, 0, 0.01};
    const double knots[2] = {0, 1};
    const int mults[2] = {3, 3};
    B_CURVE_s* section = GDS_create_b_curve(3, 2, 3, points, 2, knots, mults, false, false, false, DS_permanent);
    section->node_id = next_id(cube.body);
    SWEPT_SURF_s* top = GDS_create_swept_surf(N(section), {0, 0.01, 0}, '+', DS_permanent);
    MOD_attach_geometric_owner(N(section), N(top));
    replace_surface(cube.body, as<FACE_s>(cube.faces[1]), N(top));
    return cube.body;
}

node* swept_top_sagging_through_its_box(bool damaged) { return box_with_swept_top(damaged ? -0.01 : 0.01); }

// A 10 mm box whose top is a flat bicubic B-surface over the top's square,
// its u knots running from 0 to `u_high` (v from 0 to 1); the knots are put
// in after the surface is made, so that the file holds them whatever the
// making would allow.
B_SURFACE_s* bicubic_sheet(double z, double u_high)
{
    double net[4 * 4 * 3];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double* q = net + 3 * (4 * i + j);
            q[0] = 0.01 * i / 3;
            q[1] = 0.01 * j / 3;
            q[2] = z;
        }
    const double knots[2] = {0, 1};
    const int mults[2] = {4, 4};
    B_SURFACE_s* sheet = GDS_create_b_surface_of_data(3, 3, 4, 4, net, 2, 2, knots, knots, mults, mults, false, false,
                                                      false, false, false, 3, '+', DS_permanent);
    sheet->nurbs->u_knots->knots[1] = u_high;
    return sheet;
}

node* box_with_bicubic_top(double u_high)
{
    const cube_nodes cube = build_cube(false);
    replace_surface(cube.body, as<FACE_s>(cube.faces[1]), N(bicubic_sheet(0.01, u_high)));
    return cube.body;
}

// The same box whose top is a chain of `levels` offsets, each of 1 mm, of
// such a sheet below it.
node* box_with_bicubic_top_under_offsets(double u_high, int levels)
{
    constexpr double offset = 0.001;
    const cube_nodes cube = build_cube(false);
    node* under = N(bicubic_sheet(0.01 - offset * levels, u_high));
    as<B_SURFACE_s>(under)->node_id = next_id(cube.body);
    for (int level = 0; level < levels; ++level) {
        node* over = N(GDS_create_offset_surf(under, offset, '+', DS_permanent));
        if (level + 1 < levels) as<OFFSET_SURF_s>(over)->node_id = next_id(cube.body);
        MOD_attach_geometric_owner(under, over);
        under = over;
    }
    replace_surface(cube.body, as<FACE_s>(cube.faces[1]), under);
    return cube.body;
}

// A 10 mm cube whose twelve edges lie on straight cubic B-curves over the
// parameters 0 to `t_high`, put in as above.
node* cube_with_b_curve_edges(double t_high)
{
    const cube_nodes cube = build_cube(false);
    for (node* e : cube.edges) {
        auto* edge = as<EDGE_s>(e);
        const auto* line = as<LINE_s>(edge->curve);
        double points[4 * 3];
        for (int i = 0; i < 4; ++i) {
            const vector q = line->pvec + (0.01 * i / 3) * line->direction;
            points[3 * i] = q.x;
            points[3 * i + 1] = q.y;
            points[3 * i + 2] = q.z;
        }
        const double knots[2] = {0, 1};
        const int mults[2] = {4, 4};
        B_CURVE_s* curve = GDS_create_b_curve(3, 3, 4, points, 2, knots, mults, false, false, false, DS_permanent);
        curve->nurbs->knots->knots[1] = t_high;
        replace_geometry(cube.body, edge->curve, N(curve));
        edge->curve = N(curve);
    }
    return cube.body;
}

node* bicubic_top_over_knots_to_1e6(bool damaged) { return box_with_bicubic_top(damaged ? 1e6 : 1.0); }
node* bicubic_top_over_knots_to_1e18(bool damaged) { return box_with_bicubic_top(damaged ? 1e18 : 1.0); }
node* bicubic_top_over_a_knot_span_of_1e_18(bool damaged) { return box_with_bicubic_top(damaged ? 1e-18 : 1.0); }
node* b_curve_edges_over_knots_to_1e18(bool damaged) { return cube_with_b_curve_edges(damaged ? 1e18 : 1.0); }
node* b_curve_edges_over_a_knot_span_of_1e_18(bool damaged) { return cube_with_b_curve_edges(damaged ? 1e-18 : 1.0); }

// The knots of the B-curve a face's swept or spun surface is built on (its
// section or profile) moved onto 0 to `high`: the same curve and surface
// under another parameterisation, put in after the body is made.
void knots_of_face_curve_run_to(node* body, int surface_type, double high)
{
    FACE_s* face = face_on(body, surface_type);
    if (face == nullptr) return;
    node* curve = GDS_read_nth_dependent(face->surface, surface_type, 1);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(DS_node_type(curve), B_CURVE_nt);
    KNOT_SET_s* set = as<B_CURVE_s>(curve)->nurbs->knots;
    const int n = as<B_CURVE_s>(curve)->nurbs->n_knots;
    const double low = set->knots[0], range = set->knots[n - 1] - low;
    for (int i = 0; i < n; ++i) set->knots[i] = high * ((set->knots[i] - low) / range);
}

node* cubic_prism_with_section_knots_to(double high)
{
    node* body = build_cubic_prism();
    knots_of_face_curve_run_to(body, SWEPT_SURF_nt, high);
    return body;
}

node* spun_ring_with_profile_knots_to(double high)
{
    node* body = build_spun_ring();
    knots_of_face_curve_run_to(body, SPUN_SURF_nt, high);
    return body;
}

node* offset_sheet_knots_to_1e6(bool damaged) { return box_with_bicubic_top_under_offsets(damaged ? 1e6 : 1.0, 1); }
node* twice_offset_sheet_knots_to_1e6(bool damaged)
{
    return box_with_bicubic_top_under_offsets(damaged ? 1e6 : 1.0, 2);
}
node* section_knots_to_1e6(bool damaged) { return cubic_prism_with_section_knots_to(damaged ? 1e6 : 1.0); }
// The faceter walks a section by its parameter: knots spanning 1e-7 or
// less left the face unfaceted, though the check passed them.
node* section_knots_to_1e_7(bool damaged) { return cubic_prism_with_section_knots_to(damaged ? 1e-7 : 1e-6); }
node* section_knots_to_1e_9(bool damaged) { return cubic_prism_with_section_knots_to(damaged ? 1e-9 : 1.0); }
node* section_knots_to_1e18(bool damaged) { return cubic_prism_with_section_knots_to(damaged ? 1e18 : 1.0); }
node* profile_knots_to_1e6(bool damaged) { return spun_ring_with_profile_knots_to(damaged ? 1e6 : 1.0); }

// A 10 mm cube whose first edge, damaged, lies on a circle centred at its
// start vertex through its end vertex: the curve gives that vertex no
// parameter at all (its line passes through both).
node* edge_on_a_circle_round_its_start(bool damaged)
{
    const cube_nodes cube = build_cube(false);
    if (!damaged) return cube.body;
    auto* edge = as<EDGE_s>(cube.edges[0]);
    const vector from = edge->halfedge->other->vertex->point->pvec;
    const vector to = edge->halfedge->vertex->point->pvec;
    const auto size = [](vector v) { return std::sqrt(dot(v, v)); };
    const vector along = (1.0 / size(to - from)) * (to - from);
    const vector across = std::fabs(along.z) < 0.9 ? vector{0, 0, 1} : vector{1, 0, 0};
    const vector normal = (1.0 / size(cross(along, across))) * cross(along, across);
    CIRCLE_s* circle = GDS_create_circle(from, normal, size(to - from), DS_permanent, along);
    replace_geometry(cube.body, edge->curve, N(circle));
    edge->curve = N(circle);
    return cube.body;
}

struct damage_case {
    const char* name;
    node* (*build)(bool damaged);
    const char* fault;  // a part of the line that names the fault
};

const damage_case damage_cases[] = {
    {"spun surface whose axis cuts its profile", spun_ring_axis_through_profile, "face"},
    {"spun surface whose axis is its profile plane's normal", spun_ring_axis_across_profile_plane, "face"},
    // Before, a face closed at a pole was not sampled against its edges.
    {"spun hemisphere whose rim is 5 mm wider than its equator", spun_hemisphere_rim_wider_by_5mm,
     "(SPUN_SURF): an edge off the surface"},
    {"spun hemisphere whose rim is 5 mm narrower than its equator", spun_hemisphere_rim_narrower_by_5mm,
     "(SPUN_SURF): an edge off the surface"},
    // (20 nm wider is a gap healed, below.)
    {"spun hemisphere whose rim is 2 um wider than its equator", spun_hemisphere_rim_wider_by_2um,
     "(SPUN_SURF): an edge off the surface"},
    {"B-surface whose net folds back", bspline_net_folded, "B_SURFACE"},
    {"B-surface whose net crosses itself", bspline_net_crossed, "B_SURFACE"},
    {"B-surface whose inner points jump 10 m in a checkerboard", bspline_net_checkerboard, "B_SURFACE"},
    {"B-surface top covering part of its loop", bspline_sheet_covering_part_of_its_loop, "off the surface"},
    {"B-surface top whose corner lies 5 mm above its vertex", bspline_corner_above_its_vertex, "off the surface"},
    {"B-surface top whose side sags below its edge", bspline_side_sagging_below_its_edge, "off the surface"},
    {"cylinder of radius 30 mm under circles of 25 mm", cylinder_wider_than_its_circles, "off the surface"},
    {"box top on a plane tilted 45 degrees", box_top_tilted, "off the surface"},
    {"two faces of a box on one plane", box_two_faces_on_one_plane, "off the surface"},
    {"swept surface of zero sweep", swept_with_zero_sweep, "SWEPT_SURF"},
    {"swept surface swept along its section", swept_along_its_section, "SWEPT_SURF"},
    {"box top on a swept surface whose section sags 10 mm through the box", swept_top_sagging_through_its_box,
     "an edge off the surface"},
    {"offset cylinder that collapses to its axis", offset_cylinder_collapsing, "face"},
    {"offset cylinder turned inside out", offset_cylinder_inside_out, "face"},
    {"offset cylinder 5 mm outside its circles", offset_cylinder_outside_its_circles,
     "face 10 (OFFSET_SURF): an edge off the surface: edge "},
    {"cylinder of height 0", cylinder_of_height, "face"},
    {"spindle torus", torus_of_minor_radius, "TORUS"},
    {"prism over a bow-tie", bow_tie_prism, "face"},
    {"prism over a pentagram", pentagram_prism, "face"},
    {"blend of radius 0", blend_of_radius_zero, "BLENDED_EDGE"},
    // Before, the last two said "Bad blend spine." alone and named the
    // edge's curve by the receive's bounded form, "TRIMMED_CURVE".
    {"blend wider than its faces allow", blend_wider_than_its_faces,
     "(BLENDED_EDGE): Bad blend spine: the blend's radii do not fit the faces it joins"},
    {"blend of a type of no known kind", blend_of_unknown_type, "Bad blend type"},
    {"edge on a circle centred at its start vertex", edge_on_a_circle_round_its_start,
     "a curve that cannot be parameterised at its vertex"},
    {"B-surface with an inner knot of multiplicity 30,000", bspline_knot_of_multiplicity_30000, "B_SURFACE"},
    {"fin curves 5 mm apart on an edge of tolerance 0.01 mm", fins_apart_on_a_fine_edge, "edge 24 (LINE): "},
    {"edge tolerance of 400 m with fin curves 100 mm apart", fins_apart_on_a_huge_edge, "edge"},
    {"edge tolerance of 0.1 mm over vertices of 0.001 mm, fin curves 0.05 mm apart",
     edge_more_tolerant_than_its_vertices, "a vertex less tolerant than its edge"},
    {"flat bicubic top over u knots from 0 to 1e6", bicubic_top_over_knots_to_1e6, "a knot range outside 1e-9 to 1e5"},
    {"flat bicubic top over u knots from 0 to 1e18", bicubic_top_over_knots_to_1e18, "a knot range outside"},
    {"flat bicubic top over a u knot span of 1e-18", bicubic_top_over_a_knot_span_of_1e_18, "a knot range outside"},
    {"cube edges on B-curves over knots from 0 to 1e18", b_curve_edges_over_knots_to_1e18,
     "edge 24 (B_CURVE): a knot range outside"},
    {"cube edges on B-curves over a knot span of 1e-18", b_curve_edges_over_a_knot_span_of_1e_18,
     "a knot range outside"},
    // Before, the section's and the profile's knots went unchecked: 1e6
    // passed and 1e18 gave "Degenerate b_curve".
    {"prism whose swept section runs over knots from 0 to 1e6", section_knots_to_1e6,
     "(SWEPT_SURF): a knot range outside 1e-9 to 1e5, which the modeller does not resolve, in its section "
     "(B_CURVE "},
    {"prism whose swept section runs over knots from 0 to 1e18", section_knots_to_1e18,
     "(SWEPT_SURF): a knot range outside 1e-9 to 1e5, which the modeller does not resolve, in its section"},
    // Before, these two passed and the faceter left the side out.
    {"prism whose swept section runs over knots from 0 to 1e-7", section_knots_to_1e_7,
     "(SWEPT_SURF): a knot range below 1e-6, which the faceter does not resolve across a swept surface, in its section "
     "(B_CURVE "},
    {"prism whose swept section runs over knots from 0 to 1e-9", section_knots_to_1e_9,
     "(SWEPT_SURF): a knot range below 1e-6, which the faceter does not resolve across a swept surface"},
    {"spun ring whose profile runs over knots from 0 to 1e6", profile_knots_to_1e6,
     "(SPUN_SURF): a knot range outside 1e-9 to 1e5, which the modeller does not resolve, in its profile"},
    {"box top on an offset of a flat bicubic over u knots from 0 to 1e6", offset_sheet_knots_to_1e6,
     "(OFFSET_SURF): a knot range outside 1e-9 to 1e5, which the modeller does not resolve, in its base surface "
     "(B_SURFACE "},
    {"box top on an offset of an offset of a flat bicubic over u knots from 0 to 1e6", twice_offset_sheet_knots_to_1e6,
     "(OFFSET_SURF): a knot range outside 1e-9 to 1e5, which the modeller does not resolve, in a base surface under "
     "it (B_SURFACE "},
    {"vertex tolerance of 400 m on a 10 mm cube", cube_with_vertex_tolerance, "vertex"},
    {"face tolerance of 400 m on a 10 mm cube", cube_with_face_tolerance, "face"},
};

class ReceivedPartChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "received-checks-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        previous_ = std::filesystem::current_path();
        // The writer leaves its schema file in the current directory, where
        // the receive finds it.
        std::filesystem::current_path(folder_);
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
    }

    void TearDown() override
    {
        GM_session_stop();
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Writes the body, receives it as the import does and checks it: the
    // receive's code, whether the check passed and the line it gave.
    struct verdict {
        int received = -1;
        bool sound = false;
        std::string line;
    };

    verdict write_receive_and_check(node* body, const std::string& stem)
    {
        verdict v;
        if (DS_transmit_parts(1, &body, stem.c_str(), DS_xmt_format_text, false, 0, false) != 0) {
            ADD_FAILURE() << "the body could not be written";
            return v;
        }
        int n = 0;
        int* tags = nullptr;
        GM_PART_receive_options options{};
        options.o_t_version = 1;
        options.transmit_format = GM_transmit_format_text;
        v.received = GM_PART_receive((stem + ".xmt_txt").c_str(), options, &n, &tags);
        if (v.received != 0) return v;
        v.sound = true;
        for (int i = 0; i < n; ++i) v.sound = GMU_check_received_part(tags[i], &v.line) && v.sound;
        GM_MEMORY_free(tags);
        return v;
    }

    std::filesystem::path folder_, previous_;
};

TEST_F(ReceivedPartChecks, EachDamagedBodyIsRefusedNamingItsFaultAndItsSoundTwinPasses)
{
    int k = 0;
    for (const damage_case& c : damage_cases) {
        SCOPED_TRACE(c.name);
        ++k;
        const verdict twin = write_receive_and_check(c.build(false), "twin" + std::to_string(k));
        EXPECT_EQ(twin.received, 0);
        EXPECT_TRUE(twin.sound) << "the sound twin is refused: " << twin.line;
        const verdict damaged = write_receive_and_check(c.build(true), "damaged" + std::to_string(k));
        // Refused either by the receive itself or by the checks.
        if (damaged.received != 0) {
            std::printf("[ refused ] %s: receive code %d\n", c.name, damaged.received);
            continue;
        }
        EXPECT_FALSE(damaged.sound) << "the damaged body passes";
        EXPECT_NE(damaged.line.find(c.fault), std::string::npos) << damaged.line;
        std::printf("[ refused ] %s: %s\n", c.name, damaged.line.c_str());
    }
}

// The box whose top is an offset of a flat bicubic 1 mm below it, its four
// top edges cubic B-curves through their vertices in the sides' planes,
// bowed up off the top by `gap` at their middles (a writer's fit of the
// curves where the offset meets the sides).
node* offset_top_with_edges_bowed_by(double gap)
{
    node* body = box_with_bicubic_top_under_offsets(1.0, 1);
    FACE_s* top = face_on(body, OFFSET_SURF_nt);
    if (top == nullptr) return body;
    std::vector<EDGE_s*> edges;
    for (HALFEDGE_s* h = top->loop->halfedge;;) {
        edges.push_back(h->edge);
        h = h->forward;
        if (h == top->loop->halfedge) break;
    }
    for (EDGE_s* edge : edges) {
        const auto* line = as<LINE_s>(edge->curve);
        double points[4 * 3];
        for (int i = 0; i < 4; ++i) {
            // A cubic's middle lies 3/4 of its inner points' lift off the
            // chord of its ends.
            const vector q = line->pvec + (0.01 * i / 3) * line->direction + vector{0, 0, i == 1 || i == 2 ? gap / 0.75 : 0.0};
            points[3 * i] = q.x;
            points[3 * i + 1] = q.y;
            points[3 * i + 2] = q.z;
        }
        const double knots[2] = {0, 1};
        const int mults[2] = {4, 4};
        B_CURVE_s* curve = GDS_create_b_curve(3, 3, 4, points, 2, knots, mults, false, false, false, DS_permanent);
        replace_geometry(body, edge->curve, N(curve));
        edge->curve = N(curve);
    }
    return body;
}

// A 10 mm cube whose first edge's line is moved `apart` square to itself:
// its vertices lie that far beside it.
node* cube_edge_beside_its_vertices_by(double apart)
{
    const cube_nodes cube = build_cube(false);
    auto* line = as<LINE_s>(as<EDGE_s>(cube.edges[0])->curve);
    const vector d = line->direction;
    const vector across = std::fabs(d.z) < 0.9 ? cross(d, vector{0, 0, 1}) : cross(d, vector{1, 0, 0});
    const vector off = (1.0 / std::sqrt(dot(across, across))) * across;
    line->pvec = line->pvec + apart * off;
    return cube.body;
}

// A block 10 mm square and 1.5 um high whose first upright edge's line is
// moved `apart` square to itself: the edge is shorter than the tolerance
// that would take its vertices over the gap.
node* thin_block_upright_beside_its_vertices_by(double apart)
{
    polyhedron_builder b(polyhedron_builder::box_corners(0.01, 0.01, 1.5e-6));
    b.add_box_faces();
    node* body = b.finish();
    for (EDGE_s* e = as<BODY_s>(body)->edge; e != nullptr; e = e->next) {
        if (e->curve == nullptr || DS_node_type(e->curve) != LINE_nt) continue;
        auto* line = as<LINE_s>(e->curve);
        if (std::fabs(line->direction.z) < 0.9) continue;
        line->pvec = line->pvec + apart * vector{1, 0, 0};
        break;
    }
    return body;
}

// A gap between an exact edge and its face, or its curve and its vertices,
// that no mesh at any faceting tolerance can show is healed: the edge made
// tolerant over it, the heal told; a wider one is refused naming the edge
// and how far it lies off.
TEST_F(ReceivedPartChecks, AnEdgeAHairOffItsFaceIsMadeTolerantAndAWiderGapIsRefusedWithItsDistance)
{
    const struct {
        const char* name;
        node* (*build)();
        std::size_t heals;
        const char* refusal;  // null: healed
    } cases[] = {
        {"offset top whose edges miss it by 1.2e-5 mm", [] { return offset_top_with_edges_bowed_by(1.2e-8); }, 4,
         nullptr},
        {"offset top whose edges miss it by 0.5 um", [] { return offset_top_with_edges_bowed_by(5e-7); }, 4, nullptr},
        {"spun hemisphere whose rim is 20 nm wider than its equator",
         [] { return spun_hemisphere_with_rim_wider_by(2e-8); }, 1, nullptr},
        {"cube edge whose line lies 0.5 um beside its vertices", [] { return cube_edge_beside_its_vertices_by(5e-7); },
         1, nullptr},
        {"cube edge whose line lies 2 um beside its vertices", [] { return cube_edge_beside_its_vertices_by(2e-6); }, 0,
         "(LINE): a vertex does not lie at its curve's end: 0.002 mm from it"},
        {"cube edge whose line lies 10 mm beside its vertices", [] { return cube_edge_beside_its_vertices_by(1e-2); },
         0, "(LINE): a vertex does not lie at its curve's end: 10 mm from it"},
        {"offset top whose edges miss it by 2 um", [] { return offset_top_with_edges_bowed_by(2e-6); }, 0,
         "(OFFSET_SURF): an edge off the surface: edge "},
        {"offset top whose edges miss it by 10 mm", [] { return offset_top_with_edges_bowed_by(1e-2); }, 0,
         "(OFFSET_SURF): an edge off the surface: edge "},
        // A gap within the bound whose heal cannot be made is refused
        // saying why in words.
        {"1.5 um upright edge whose line lies 0.5 um beside its vertices",
         [] { return thin_block_upright_beside_its_vertices_by(5e-7); }, 0,
         "(LINE): a vertex does not lie at its curve's end: 0.0005 mm from it; it could not be made tolerant over the "
         "gap: the edge, or the curve made along it on a face's surface, is too short for the tolerance at its "
         "vertices"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* body = c.build();
        ASSERT_EQ(DS_transmit_parts(1, &body, ("bowed" + std::to_string(++k)).c_str(), DS_xmt_format_text, false, 0,
                                    false),
                  0);
        int n = 0;
        int* tags = nullptr;
        GM_PART_receive_options options{};
        options.o_t_version = 1;
        options.transmit_format = GM_transmit_format_text;
        ASSERT_EQ(GM_PART_receive(("bowed" + std::to_string(k) + ".xmt_txt").c_str(), options, &n, &tags), 0);
        ASSERT_EQ(n, 1);
        std::string line;
        std::vector<std::string> healed;
        const bool sound = GMU_check_received_part(tags[0], &line, &healed);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(sound) << line;
            // One heal for each edge off its face or its vertices.
            ASSERT_EQ(healed.size(), c.heals);
            for (const std::string& told : healed) EXPECT_NE(told.find(": made tolerant to "), std::string::npos) << told;
            std::printf("[ %s ] %s: %s\n", healed.empty() ? "passed " : "healed ", c.name,
                        healed.empty() ? line.c_str() : healed.front().c_str());
        } else {
            EXPECT_FALSE(sound);
            EXPECT_TRUE(healed.empty());
            EXPECT_NE(line.find(c.refusal), std::string::npos) << line;
            EXPECT_NE(line.find(" mm from it"), std::string::npos) << line;
            EXPECT_NE(line.find("edge "), std::string::npos) << line;
            std::printf("[ refused ] %s: %s\n", c.name, line.c_str());
        }
        GM_MEMORY_free(tags);
    }
}

// The elliptic prism whose side lies on `levels` offsets over a twin of
// its own swept surface swept along `sweep`: 1 mm out and back in turn
// (`levels` even), so the side keeps its place.
node* prism_side_under_offsets_summing_to_0(int levels, vector sweep)
{
    node* body = build_elliptic_prism();
    FACE_s* side = face_on(body, SWEPT_SURF_nt);
    if (side == nullptr) return body;
    auto* own = as<SWEPT_SURF_s>(side->surface);
    node* section = GDS_copy_with_dependents(own->section, DS_permanent);
    as<B_CURVE_s>(section)->node_id = next_id(body);
    SWEPT_SURF_s* swept = GDS_create_swept_surf(section, sweep, own->sense, DS_permanent);
    swept->node_id = next_id(body);
    MOD_attach_geometric_owner(section, N(swept));
    node* under = N(swept);
    for (int level = 0; level < levels; ++level) {
        const double offset = level % 2 == 0 ? 0.001 : -0.001;
        node* over = N(GDS_create_offset_surf(under, offset, '+', DS_permanent));
        if (level + 1 < levels) as<OFFSET_SURF_s>(over)->node_id = next_id(body);
        MOD_attach_geometric_owner(under, over);
        under = over;
    }
    replace_surface(body, side, under);
    return body;
}

// A 30 mm cylinder taken in to 25 mm by `levels` equal offsets.
node* cylinder_in_nested_offsets(int levels) { return cylinder_as_offsets(0.030, -0.005 / levels, levels); }

struct sound_case {
    const char* name;
    node* (*build)();
};

const sound_case sound_cases[] = {
    {"cylinder side on an offset of -5 mm", [] { return cylinder_in_nested_offsets(1); }},
    {"cylinder side on two nested offsets of -2.5 mm", [] { return cylinder_in_nested_offsets(2); }},
    {"cylinder side on 15 nested offsets", [] { return cylinder_in_nested_offsets(15); }},
    {"cylinder side on 16 nested offsets", [] { return cylinder_in_nested_offsets(16); }},
    {"box top on a swept surface of straight section", [] { return box_with_swept_top(0.01); }},
    {"elliptic prism", build_elliptic_prism},
    {"circular prism", build_circular_prism},
    {"oblique elliptic prism", build_oblique_elliptic_prism},
    {"prism over a cubic B-curve", build_cubic_prism},
    {"prism over a D section", build_d_prism},
    {"spun ring", build_spun_ring},
    {"spun sphere", build_spun_sphere},
    {"spun capsule", build_spun_capsule},
    {"spun hemisphere", build_spun_hemisphere},
    {"block with a rounded edge", build_rounded_block},
    {"flat bicubic top over u knots from 0 to 1e-9", [] { return box_with_bicubic_top(1e-9); }},
    {"flat bicubic top over u knots from 0 to 1e-3", [] { return box_with_bicubic_top(1e-3); }},
    {"flat bicubic top over u knots from 0 to 1e3", [] { return box_with_bicubic_top(1e3); }},
    {"flat bicubic top over u knots from 0 to 1e5", [] { return box_with_bicubic_top(1e5); }},
    {"cube edges on B-curves over knots from 0 to 1e-9", [] { return cube_with_b_curve_edges(1e-9); }},
    {"cube edges on B-curves over knots from 0 to 1e-3", [] { return cube_with_b_curve_edges(1e-3); }},
    {"cube edges on B-curves over knots from 0 to 1e3", [] { return cube_with_b_curve_edges(1e3); }},
    {"cube edges on B-curves over knots from 0 to 1e5", [] { return cube_with_b_curve_edges(1e5); }},
    {"prism whose swept section runs over knots from 0 to 1e-6", [] { return cubic_prism_with_section_knots_to(1e-6); }},
    {"prism whose swept section runs over knots from 0 to 1e5", [] { return cubic_prism_with_section_knots_to(1e5); }},
    {"spun ring whose profile runs over knots from 0 to 1e-9", [] { return spun_ring_with_profile_knots_to(1e-9); }},
    {"spun ring whose profile runs over knots from 0 to 1e5", [] { return spun_ring_with_profile_knots_to(1e5); }},
    // Before, those over the sweep of 30 mm said "Bad unit vector": the
    // checker was given a unit twin of a sweep only of the face's own.
    {"prism side on 6 offsets summing to 0 over its sweep of 30 mm",
     [] { return prism_side_under_offsets_summing_to_0(6, {0, 0, 0.03}); }},
    {"prism side on 8 offsets summing to 0 over its sweep of 30 mm",
     [] { return prism_side_under_offsets_summing_to_0(8, {0, 0, 0.03}); }},
    {"prism side on 14 offsets summing to 0 over its sweep of 30 mm",
     [] { return prism_side_under_offsets_summing_to_0(14, {0, 0, 0.03}); }},
    {"prism side on 6 offsets summing to 0 over a unit sweep",
     [] { return prism_side_under_offsets_summing_to_0(6, {0, 0, 1}); }},
};

TEST_F(ReceivedPartChecks, SoundBodiesOnGeneratedAndNestedSurfacesPass)
{
    int k = 0;
    for (const sound_case& c : sound_cases) {
        SCOPED_TRACE(c.name);
        const verdict v = write_receive_and_check(c.build(), "sound" + std::to_string(++k));
        EXPECT_EQ(v.received, 0);
        EXPECT_TRUE(v.sound) << v.line;
    }
}

// The geometry checker's full check of an offset looks for creases under
// it; under an offset of an offset that search was not made, and the check
// answered fault 1 ("Raised error"), which refused the part. The chain is
// searched to the surface at its bottom, as deep as the receive allows.
TEST_F(ReceivedPartChecks, NestedOffsetsPassTheGeometryCheckAsDeepAsTheReceiveAllows)
{
    for (const int levels : {2, 3, 15, 16}) {
        SCOPED_TRACE(levels);
        FACE_s* side = face_on(cylinder_in_nested_offsets(levels), OFFSET_SURF_nt);
        for (const int level : {0, 1}) {
            const int fault = GCH_run_check("TEST", "nested", [&](vector* at) {
                return GCH_check_surface(at, side->surface, level);
            }, nullptr);
            EXPECT_EQ(fault, 0) << "at self-intersection level " << level;
        }
    }
}

TEST_F(ReceivedPartChecks, AnyBlendThumbWeightPassesForItPlaysNoPartInTheBlendsShape)
{
    for (const double weight : {0.0, -1.0, 1e308}) {
        SCOPED_TRACE(weight);
        node* body = build_rounded_block();
        auto* blend = surface_of<BLENDED_EDGE_s>(body, BLENDED_EDGE_nt);
        blend->thumb_weight[0] = blend->thumb_weight[1] = weight;
        const verdict v = write_receive_and_check(body, "thumb");
        EXPECT_EQ(v.received, 0);
        EXPECT_TRUE(v.sound) << v.line;
    }
}

}  // namespace


// The coordinate as a writer puts it in a file, to 15 figures, and as read
// back: the double nearest the decimal.
double rpc_as_written(double x)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", x);
    return std::strtod(text, nullptr);
}

// A 10 mm cube at `corner` whose `edge`th line is moved `apart` square to
// itself, its point written as a file gives it: a gap of exactly `apart`
// in the file's decimals, measured a little over or under it by rounding
// that depends on where the cube lies.
node* rpc_cube_with_line_written_beside_by(vector corner, int edge, double apart)
{
    const cube_nodes cube = build_cube(false, corner);
    auto* line = as<LINE_s>(as<EDGE_s>(cube.edges[edge])->curve);
    const vector d = line->direction;
    const vector across = std::fabs(d.z) < 0.9 ? cross(d, vector{0, 0, 1}) : cross(d, vector{1, 0, 0});
    const vector p = line->pvec + (apart / std::sqrt(dot(across, across))) * across;
    line->pvec = vector{rpc_as_written(p.x), rpc_as_written(p.y), rpc_as_written(p.z)};
    return cube.body;
}

// A gap written as the bound of a heal is healed wherever the part lies:
// each edge of cubes near and far from the origin, with a line 1 um beside
// its vertices in the file. A gap a hair beyond the bound is refused, its
// distance told with the figures that show it beyond. Before, a third of
// the cubes at the bound were refused, told "0.001 mm from it".
TEST_F(ReceivedPartChecks, AGapWrittenAsTheBoundIsHealedWhereverThePartLies)
{
    const vector corners[] = {{0, 0, 0},        {0.02, 0, 0},         {0.04, 0, 0},     {0.1, 0.2, 0.3},
                              {1, 1, 1},        {-0.7, 0.3, 2.5},     {10, 20, 30},     {0.013, 0.027, 0.051}};
    int k = 0;
    const auto check = [&](node* body, std::string* line, std::vector<std::string>* healed) {
        const std::string stem = "bound" + std::to_string(++k);
        if (DS_transmit_parts(1, &body, stem.c_str(), DS_xmt_format_text, false, 0, false) != 0) {
            ADD_FAILURE() << "the body could not be written";
            return false;
        }
        int n = 0;
        int* tags = nullptr;
        GM_PART_receive_options options{};
        options.o_t_version = 1;
        options.transmit_format = GM_transmit_format_text;
        if (GM_PART_receive((stem + ".xmt_txt").c_str(), options, &n, &tags) != 0 || n != 1) {
            ADD_FAILURE() << "the body could not be received";
            return false;
        }
        const bool sound = GMU_check_received_part(tags[0], line, healed);
        GM_MEMORY_free(tags);
        return sound;
    };
    for (const vector& corner : corners)
        for (int edge = 0; edge < 12; ++edge) {
            SCOPED_TRACE("cube at " + std::to_string(corner.x) + ", " + std::to_string(corner.y) + ", " +
                         std::to_string(corner.z) + ", line " + std::to_string(edge));
            std::string line;
            std::vector<std::string> healed;
            EXPECT_TRUE(check(rpc_cube_with_line_written_beside_by(corner, edge, 1e-6), &line, &healed)) << line;
            ASSERT_EQ(healed.size(), 1u);
            EXPECT_NE(healed[0].find(" lay 0.001 mm off its vertices: made tolerant to 0.002 mm"), std::string::npos)
                << healed[0];
        }
    const struct {
        double apart;
        const char* told;
    } beyond[] = {
        {1.0004e-6, ": a vertex does not lie at its curve's end: 0.0010004 mm from it"},
        {1.0000001e-6, ": a vertex does not lie at its curve's end: 0.0010000001 mm from it"},
        {1.004e-6, ": a vertex does not lie at its curve's end: 0.001004 mm from it"},
    };
    for (const auto& b : beyond)
        for (const vector& corner : {corners[0], corners[6]}) {
            SCOPED_TRACE(b.told);
            std::string line;
            std::vector<std::string> healed;
            EXPECT_FALSE(check(rpc_cube_with_line_written_beside_by(corner, 0, b.apart), &line, &healed));
            EXPECT_TRUE(healed.empty());
            EXPECT_NE(line.find(b.told), std::string::npos) << line;
        }
}

// Counts the ends of the received-part check's passes (each pass tells 1 at
// its end, and may tell it once more as its last face is done).
class rpc_pass_counter : public GMU_receive_listener {
public:
    void bytes_read(long long, long long) override {}
    void part_checked(double fraction) override
    {
        if (fraction >= 1.0) ++ends;
    }
    int ends = 0;
};

// A part of many healable gaps is healed in a few passes of the check, not
// one pass a gap: a plate of holes each of whose top circles lies 0.5 um
// above the top face, every gap healed and told.
TEST_F(ReceivedPartChecks, ThePlatesGapsAreHealedTogetherInAFewPassesOfTheCheck)
{
    constexpr int rows = 4, columns = 5;
    node* body = build_plate_with_holes(rows, columns);
    int lifted = 0;
    for (EDGE_s* e = reinterpret_cast<BODY_s*>(body)->edge; e != nullptr; e = e->next)
        if (e->curve != nullptr && DS_node_type(e->curve) == CIRCLE_nt) {
            auto* circle = reinterpret_cast<CIRCLE_s*>(e->curve);
            if (circle->centre.z > 0.001) {
                circle->centre.z += 5e-7;
                ++lifted;
            }
        }
    ASSERT_EQ(lifted, rows * columns);
    ASSERT_EQ(DS_transmit_parts(1, &body, "lifted_plate", DS_xmt_format_text, false, 0, false), 0);
    int n = 0;
    int* tags = nullptr;
    GM_PART_receive_options options{};
    options.o_t_version = 1;
    options.transmit_format = GM_transmit_format_text;
    ASSERT_EQ(GM_PART_receive("lifted_plate.xmt_txt", options, &n, &tags), 0);
    ASSERT_EQ(n, 1);
    rpc_pass_counter counter;
    GMU_set_receive_listener(&counter);
    std::string line;
    std::vector<std::string> healed;
    const bool sound = GMU_check_received_part(tags[0], &line, &healed);
    GMU_set_receive_listener(nullptr);
    GM_MEMORY_free(tags);
    EXPECT_TRUE(sound) << line;
    ASSERT_EQ(healed.size(), static_cast<std::size_t>(lifted));
    for (const std::string& told : healed)
        EXPECT_NE(told.find(" lay 0.0005 mm off face "), std::string::npos) << told;
    // One pass gathering the gaps and one finding the part sound.
    EXPECT_GE(counter.ends, 2);
    EXPECT_LE(counter.ends, 2 * 3) << "passes of the check";
}
