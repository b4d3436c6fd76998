// The unit cube graph (see cube_fixture.h). Vertex i + 2j + 4k sits at
// the offset plus (i, j, k) x 0.01 m; each face's loop runs anticlockwise
// seen from outside, so its fins follow the outward normal; an edge runs
// from its lower to its higher vertex, its entry fin being the fin that runs
// that way.
#include "cube_fixture.h"

#include "solid_scaffold.h"

namespace {

using namespace solid_scaffold;

// In metres. The same constant divides the corner differences taken at the origin, so a step along
// one axis gives 0.01 / 0.01 = 1 exactly.
constexpr double edge_length = 0.01;
// Directions come from the cube at the origin, so that they stay exact
// units whatever the offset.
constexpr vector origin = {0, 0, 0};

// The loops of the faces, by vertex, and the outward normals.
constexpr int face_vertices[6][4] = {
    {0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
// Row f belongs to row f of face_vertices, and nothing derives one from the other. Face 0 turns
// from 0 to 2 (+y) and then to 3 (+x), and y cross x is -z, its normal here; a reordered loop
// needs its normal checked again.
constexpr double face_normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};

// Reads the bits of v as steps along x, y and z: v = 5 is binary 101, so it lies at the offset
// plus (0.01, 0, 0.01).
vector position(int v, vector offset)
{
    return {offset.x + edge_length * (v & 1), offset.y + edge_length * ((v >> 1) & 1),
            offset.z + edge_length * ((v >> 2) & 1)};
}

}  // namespace

// Makes the vertices first, then goes face by face, creating an edge and its line when a loop
// first needs them. The chains over edges and the fins at vertices wait until all six faces are
// done, since an edge may lack its entry fin or the second fin of its ring before that.
cube_nodes build_cube(bool with_colours, vector offset)
{
    numbering id;
    cube_nodes out;
    const solid s = make_solid(id);
    BODY_s* body = s.body;
    SHELL_s* back_shell = s.back;
    SHELL_s* front_shell = s.front;
    out.body = reinterpret_cast<node*>(body);

    VERTEX_s* vertices[8];
    POINT_s* points[8];
    for (int v = 0; v < 8; ++v) {
        vertices[v] = alloc<VERTEX_s>(VERTEX_nt);
        points[v] = alloc<POINT_s>(POINT_nt);
        vertices[v]->node_id = id();
        points[v]->node_id = id();
        vertices[v]->owner = reinterpret_cast<node*>(body);
        vertices[v]->point = points[v];
        points[v]->owner = reinterpret_cast<node*>(vertices[v]);
        points[v]->pvec = position(v, offset);
        out.vertices[v] = reinterpret_cast<node*>(vertices[v]);
    }
    // Chains: the body's vertices and its boundary points, in vertex order.
    for (int v = 0; v < 8; ++v) {
        vertices[v]->next = v < 7 ? vertices[v + 1] : nullptr;
        vertices[v]->previous = v > 0 ? vertices[v - 1] : nullptr;
        points[v]->next = v < 7 ? points[v + 1] : nullptr;
        points[v]->previous = v > 0 ? points[v - 1] : nullptr;
    }
    // Vertex 0 and its point head their chains; the fitted-vertex test relies on this when it
    // unlinks that point.
    body->vertex = vertices[0];
    body->boundary_point = points[0];

    // Must start out null: a null entry is how the face loop knows that an edge number is new and
    // needs its nodes.
    EDGE_s* edges[12] = {};
    LINE_s* lines[12] = {};
    int edge_ends[12][2] = {};
    int n_edges = 0;
    // Numbers an edge by its unordered pair of vertices, so both faces beside it get the same
    // number. An unknown pair is recorded and takes the next number: face 0 (0, 2, 3, 1) yields
    // 0-2, 2-3, 1-3 and 0-1 as edges 0 to 3. The arrays have room for exactly the twelve pairs
    // that the face table holds.
    const auto edge_of = [&](int a, int b) {
        const int low = a < b ? a : b, high = a < b ? b : a;
        for (int e = 0; e < n_edges; ++e)
            if (edge_ends[e][0] == low && edge_ends[e][1] == high) return e;
        edge_ends[n_edges][0] = low;
        edge_ends[n_edges][1] = high;
        return n_edges++;
    };

    FACE_s* faces[6];
    PLANE_s* planes[6];
    // Left unset until each face fills its row, so a search may read only the rows of faces
    // already finished.
    HALFEDGE_s* fins[6][4];
    for (int f = 0; f < 6; ++f) {
        faces[f] = alloc<FACE_s>(FACE_nt);
        planes[f] = alloc<PLANE_s>(PLANE_nt);
        auto* loop = alloc<LOOP_s>(LOOP_nt);
        faces[f]->node_id = id();
        loop->node_id = id();
        planes[f]->node_id = id();
        out.faces[f] = reinterpret_cast<node*>(faces[f]);
        faces[f]->shell = back_shell;
        faces[f]->front_shell = front_shell;
        faces[f]->loop = loop;
        faces[f]->surface = reinterpret_cast<node*>(planes[f]);
        faces[f]->sense = '+';
        loop->face = faces[f];
        const int* corners = face_vertices[f];
        planes[f]->owner = reinterpret_cast<node*>(faces[f]);
        planes[f]->sense = '+';
        planes[f]->pvec = position(corners[0], offset);
        planes[f]->normal = {face_normals[f][0], face_normals[f][1], face_normals[f][2]};
        const vector a = position(corners[0], origin), b = position(corners[1], origin);
        // The x axis runs along the loop's first side and so lies in the plane: for face 0, from
        // vertex 0 to vertex 2, it is (0, 1, 0), square to the normal (0, 0, -1).
        planes[f]->x_axis = {(b.x - a.x) / edge_length, (b.y - a.y) / edge_length, (b.z - a.z) / edge_length};
        for (int k = 0; k < 4; ++k) {
            const int from = corners[k], to = corners[(k + 1) % 4];
            HALFEDGE_s* fin = alloc<HALFEDGE_s>(HALFEDGE_nt);
            fins[f][k] = fin;
            fin->loop = loop;
            // A fin names the vertex it runs to; its start is the vertex of its ring partner.
            fin->vertex = vertices[to];
            fin->sense = from < to ? '+' : '-';
            const int e = edge_of(from, to);
            if (edges[e] == nullptr) {
                edges[e] = alloc<EDGE_s>(EDGE_nt);
                lines[e] = alloc<LINE_s>(LINE_nt);
                edges[e]->node_id = id();
                lines[e]->node_id = id();
                edges[e]->owner = reinterpret_cast<node*>(body);
                edges[e]->curve = reinterpret_cast<node*>(lines[e]);
                lines[e]->owner = reinterpret_cast<node*>(edges[e]);
                lines[e]->sense = '+';
                const vector start = position(edge_ends[e][0], origin), end = position(edge_ends[e][1], origin);
                // The line starts at the edge's lower vertex, offset included, and points to the
                // higher one, which agrees with the '+' fin whichever face created the edge.
                lines[e]->pvec = position(edge_ends[e][0], offset);
                lines[e]->direction = {(end.x - start.x) / edge_length, (end.y - start.y) / edge_length,
                                       (end.z - start.z) / edge_length};
            }
            fin->edge = edges[e];
            // The two faces at an edge run along it in opposite directions, so just one of its
            // fins is '+'. That fin may come second: face 0 creates edge 1-3 while running from 3
            // to 1, and the entry fin arrives only with face 5.
            if (fin->sense == '+') {
                edges[e]->halfedge = fin;
            }
            // The two fins of an edge form its ring of others.
            for (int g = 0; g < f; ++g)
                for (HALFEDGE_s* earlier : fins[g])
                    if (earlier->edge == edges[e]) {
                        earlier->other = fin;
                        fin->other = earlier;
                    }
        }
        for (int k = 0; k < 4; ++k) {
            fins[f][k]->forward = fins[f][(k + 1) % 4];
            // Adding 3 modulo 4 steps back by one without going negative: fin 0 gets fin 3.
            fins[f][k]->backward = fins[f][(k + 3) % 4];
        }
        loop->halfedge = fins[f][0];
    }
    // Faces in both shells' chains, surfaces in the body's boundary chain.
    for (int f = 0; f < 6; ++f) {
        // The back shell follows next and the front shell next_front. The separate links let
        // remove_back_shell cut one chain and leave the other whole.
        faces[f]->next = f < 5 ? faces[f + 1] : nullptr;
        faces[f]->previous = f > 0 ? faces[f - 1] : nullptr;
        faces[f]->next_front = f < 5 ? faces[f + 1] : nullptr;
        faces[f]->previous_front = f > 0 ? faces[f - 1] : nullptr;
        planes[f]->next = f < 5 ? reinterpret_cast<node*>(planes[f + 1]) : nullptr;
        planes[f]->previous = f > 0 ? reinterpret_cast<node*>(planes[f - 1]) : nullptr;
    }
    back_shell->face = faces[0];
    front_shell->front_face = faces[0];
    body->boundary_surface = reinterpret_cast<node*>(planes[0]);
    // Edges and their curves in the body's chains; each vertex's fin chain
    // holds the entry fin at the edge's end and its other at the start.
    for (int e = 0; e < 12; ++e) {
        // Callers see the edges in the order the loops met them: 0-2, 2-3, 1-3, 0-1, 4-5, 5-7,
        // 6-7, 4-6, 1-5, 0-4, 2-6, 3-7.
        out.edges[e] = reinterpret_cast<node*>(edges[e]);
        edges[e]->next = e < 11 ? edges[e + 1] : nullptr;
        edges[e]->previous = e > 0 ? edges[e - 1] : nullptr;
        lines[e]->next = e < 11 ? reinterpret_cast<node*>(lines[e + 1]) : nullptr;
        lines[e]->previous = e > 0 ? reinterpret_cast<node*>(lines[e - 1]) : nullptr;
        HALFEDGE_s* entry = edges[e]->halfedge;
        for (HALFEDGE_s* representative : {entry, entry->other}) {
            VERTEX_s* v = representative->vertex;
            // Pushes at the head, so the fin of the latest edge comes first. Three edges meet at
            // vertex 0, numbered 0, 3 and 9, and its chain lists their fins as 9, 3, 0.
            representative->next_at_vx = v->halfedge;
            v->halfedge = representative;
        }
    }
    body->edge = edges[0];
    body->boundary_curve = reinterpret_cast<node*>(lines[0]);

    if (with_colours) {
        ATTRIB_DEF_s* definition = make_colour_definition();
        out.colour_definition = reinterpret_cast<node*>(definition);
        const double colours[2][3] = {{1.0, 0.0, 0.0}, {0.0, 0.5, 1.0}};
        ATTRIBUTE_s* attributes[2];
        for (int a = 0; a < 2; ++a) attributes[a] = attach_colour(definition, faces[a], colours[a], id);
        // The part's index of attributes by definition: the chain's head is
        // the attribute attached last.
        attributes[1]->next_of_type = attributes[0];
        attributes[0]->previous_of_type = attributes[1];
        index_attributes(body, attributes[1]);
    }
    // Taken last, because attach_colour is handed the same numbering for the attributes.
    body->highest_node_id = id.next;
    return out;
}

// Needs a cube whose back shell is still in place, as the shell is found through the first face.
// The front chain, the loops and the fins are left as they are.
void remove_back_shell(cube_nodes& cube, bool geometry_owned_by_body)
{
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    auto* first = reinterpret_cast<FACE_s*>(cube.faces[0]);
    SHELL_s* back = first->shell;
    back->region->shell = nullptr;
    body->shell = nullptr;
    for (node* f : cube.faces) {
        auto* face = reinterpret_cast<FACE_s*>(f);
        face->shell = nullptr;
        face->next = face->previous = nullptr;
        if (geometry_owned_by_body) reinterpret_cast<PLANE_s*>(face->surface)->owner = cube.body;
    }
    // Freed only after the region, the body and all six faces have stopped naming it.
    DS_free(back);
    if (!geometry_owned_by_body) return;
    for (node* e : cube.edges) {
        auto* edge = reinterpret_cast<EDGE_s*>(e);
        // Only the owner changes; the line stays in the body's boundary curve chain and the edge
        // still refers to it.
        reinterpret_cast<LINE_s*>(edge->curve)->owner = cube.body;
        edge->next = edge->previous = nullptr;
    }
    body->edge = nullptr;
}

// The one face heads both shells' chains and owns its surface. No loop is attached, since a whole
// sphere or torus has no boundary.
node* build_closed_face_solid(vector centre, double radius, double minor_radius)
{
    numbering id;
    const solid s = make_solid(id);
    auto* face = alloc<FACE_s>(FACE_nt);
    face->node_id = id();
    face->sense = '+';
    face->shell = s.back;
    face->front_shell = s.front;
    s.back->face = face;
    s.front->front_face = face;
    node* surface = nullptr;
    // An exact test against the default argument: radius 0.01 alone gives a sphere, while 0.02
    // with 0.005 gives a torus of those major and minor radii.
    if (minor_radius == 0) {
        auto* sphere = alloc<SPHERE_s>(SPHERE_nt);
        sphere->centre = centre;
        sphere->radius = radius;
        sphere->axis = {0, 0, 1};
        sphere->x_axis = {1, 0, 0};
        sphere->sense = '+';
        sphere->owner = N(face);
        sphere->node_id = id();
        surface = N(sphere);
    } else {
        auto* torus = alloc<TORUS_s>(TORUS_nt);
        torus->centre = centre;
        torus->major_radius = radius;
        torus->minor_radius = minor_radius;
        torus->axis = {0, 0, 1};
        torus->x_axis = {1, 0, 0};
        torus->sense = '+';
        torus->owner = N(face);
        torus->node_id = id();
        surface = N(torus);
    }
    face->surface = surface;
    s.body->boundary_surface = surface;
    s.body->highest_node_id = id.next;
    return N(s.body);
}

ASSEMBLY_s* assembly_builder::assembly()
{
    auto* a = reinterpret_cast<ASSEMBLY_s*>(DS_alloc_node(ASSEMBLY_nt, 0, DS_permanent, nullptr));
    a->res_size = 1000.0;
    a->res_linear = 1e-8;
    a->state = 1;
    a->type = 1;
    // A fixed figure, not a count: instance() numbers from next_id, by default 1, across all
    // assemblies of the builder, so its first hundred instances stay within it.
    a->highest_node_id = 100;
    return a;
}

// Links the new instance into two chains, the parent's list of its instances and the part's list
// of places that use it. Instancing one part twice under one parent leaves the second instance
// ahead of the first in both.
void assembly_builder::instance(ASSEMBLY_s* parent, node* part)
{
    auto* i = reinterpret_cast<INSTANCE_s*>(DS_alloc_node(INSTANCE_nt, 0, DS_permanent, nullptr));
    i->node_id = next_id++;
    i->type = 1;
    i->part = part;
    i->assembly = parent;
    i->next_in_part = parent->sub_instance;
    // The old head must get its back link before the parent's head is overwritten.
    if (parent->sub_instance != nullptr) parent->sub_instance->prev_in_part = i;
    parent->sub_instance = i;
    // A reference to the part's own head pointer, so the assignment at the end updates the part
    // itself. The part must be a body or an assembly, as whatever is not a body is read as an
    // assembly.
    INSTANCE_s*& referencing = DS_node_type(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->ref_instance
                                                             : reinterpret_cast<ASSEMBLY_s*>(part)->ref_instance;
    i->next_of_part = referencing;
    if (referencing != nullptr) referencing->prev_of_part = i;
    referencing = i;
}
