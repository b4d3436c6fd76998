// A unit cube of 10 mm (0.01 m) edge as a BODY graph built node by node:
// the void and the solid region, the front shell in the void and the back
// shell in the solid, six faces on planes, six loops, 24 fins, twelve edges
// on lines and eight vertices on points, with the chains and rings that the
// topology rules ask for; optionally a "ZEL/RADA_COLOUR" attribute on the
// first two faces, with its definition built from the schema.
#pragma once

#include "kernel/maths/vec.h"

struct node;

struct cube_nodes {
    node* body = nullptr;
    node* faces[6] = {};
    node* edges[12] = {};
    node* vertices[8] = {};
    node* colour_definition = nullptr;
};

// Builds the cube in the started node store; metres throughout. The cube
// sits with its lowest corner at `offset` (the origin by default).
cube_nodes build_cube(bool with_colours, vector offset = {0, 0, 0});

// Takes the back shell out of a built cube: the body, the solid region and
// the faces name none, so that the faces are reachable only as front faces
// of the void region's shell. With `geometry_owned_by_body`, the planes and
// lines name the body as their owner, and the edges are left off the body's
// edge chain (reachable only through the fins of the faces' loops).
void remove_back_shell(cube_nodes& cube, bool geometry_owned_by_body = false);

// A solid of one face without loops on a sphere or a torus centred at
// `centre` (axis z): the sphere of `radius` when `minor_radius` is 0, else
// the torus of major radius `radius` and that minor radius.
node* build_closed_face_solid(vector centre, double radius, double minor_radius = 0);

struct ASSEMBLY_s;

// Assemblies built node by node, as a transmit file holds them.
struct assembly_builder {
    int next_id = 1;

    // A new empty assembly of the session's sizes.
    ASSEMBLY_s* assembly();

    // `parent` instances `part` once more (at the head of its chains).
    void instance(ASSEMBLY_s* parent, node* part);
};
