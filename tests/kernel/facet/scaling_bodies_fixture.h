// Solid bodies whose faceting cost grows with one count, built node by node
// as the transfer tests build theirs (tests/kernel/transfer/solid_scaffold.h),
// so that tests and benchmarks can make them at any size without stored
// files. Metres throughout; res_size 1000, res_linear 1e-8.
//
//  - A polyhedral torus of `around` x `across` planar quadrilateral faces:
//    major radius 0.04, minor radius 0.01, one shell of many faces.
//  - A prism over a regular polygon of `sides` sides, radius 0.1, height
//    0.01: two planar faces whose one loop each has `sides` edges, and
//    `sides` rectangles.
//  - A plate of `rows` x `columns` round holes: a box of 2 mm pitch per hole
//    and 2 mm thick whose top and bottom faces carry one inner loop per hole
//    (one ring edge on a circle of radius 0.5 mm), each hole's wall a face on
//    a cylinder; with `scale`, every length that many times as long.
//  - A plate of `rows` x `columns` square bosses: a box of 20 mm pitch per
//    boss and 10 mm thick whose top face carries one inner loop per boss,
//    each boss a 10 mm cube standing on it (a top and four sides, every edge
//    on a line).
//  - A plate 4 mm square and 2 mm thick with one round boss of radius 1 mm
//    and height 2 mm standing in the middle of its top: a face on a
//    cylinder and a planar top, joined to each other and to the plate's top
//    by ring edges on circles.
//
// Every face's outer loop runs anticlockwise seen from outside; an edge
// between vertices runs from the lower to the higher vertex index on a line,
// its '+' fin being the one that runs that way.
#pragma once

#include <string>

struct node;

node* build_polyhedral_torus(int around, int across);
node* build_prism(int sides);
node* build_plate_with_holes(int rows, int columns, double scale = 1.0);
node* build_plate_with_bosses(int rows, int columns);
node* build_plate_with_round_boss();

// Writes the body as the text transmit file `stem`.xmt_txt in a started
// session and answers its name, "" when the writer failed.
std::string write_part_file(node* body, const std::string& stem);
