// The torus, prism and plates of scaling_bodies_fixture.h: one builder of
// polyhedra from points and vertex loops (polyhedron_builder.h), to which
// the plate adds its holes.
#include "tests/kernel/facet/scaling_bodies_fixture.h"

#include "tests/kernel/facet/polyhedron_builder.h"

// Joins each cell of a grid of angles into one face; both directions close on themselves, so
// vertices and faces are equally many. A cell's corners form a symmetric trapezium, so each face
// is planar.
node* build_polyhedral_torus(int around, int across)
{
    const double major = 0.04, minor = 0.01;
    std::vector<vector> positions;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            const double theta = two_pi * i / around, phi = two_pi * j / across;
            const double r = major + minor * std::cos(phi);
            positions.push_back({r * std::cos(theta), r * std::sin(theta), minor * std::sin(phi)});
        }
    polyhedron_builder b(positions);
    // Vertices were pushed with j running fastest, and the remainders join the last row and column
    // to the first: with around 4 and across 3, at(4, 1) is 1 and at(3, 3) is 9.
    const auto at = [&](int i, int j) { return (i % around) * across + j % across; };
    // Along the major circle, then the minor: the outward normal.
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) b.add_face({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    return b.finish();
}

node* build_prism(int sides)
{
    const double radius = 0.1, height = 0.01;
    std::vector<vector> positions;
    for (const double z : {0.0, height})
        for (int i = 0; i < sides; ++i)
            positions.push_back({radius * std::cos(two_pi * i / sides), radius * std::sin(two_pi * i / sides), z});
    polyhedron_builder b(positions);
    std::vector<int> bottom, top;
    for (int i = 0; i < sides; ++i) {
        // The bottom runs backwards to be anticlockwise from below: with 4 sides it is 3, 2, 1, 0
        // and the top 4, 5, 6, 7.
        bottom.push_back(sides - 1 - i);
        top.push_back(sides + i);
    }
    b.add_face(bottom);
    b.add_face(top);
    for (int i = 0; i < sides; ++i) {
        const int next = (i + 1) % sides;
        // Runs against the bottom and top loops on the edges it shares with them, so each edge is
        // used once each way; with 4 sides the last rectangle is 3, 0, 4, 7.
        b.add_face({i, next, sides + next, sides + i});
    }
    return b.finish();
}

node* build_plate_with_holes(int rows, int columns, double scale)
{
    const double pitch = 0.002 * scale, thickness = 0.002 * scale, radius = 0.0005 * scale;
    const double width = pitch * columns, depth = pitch * rows;
    polyhedron_builder b(polyhedron_builder::box_corners(width, depth, thickness));
    const auto [bottom, top] = b.add_box_faces();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            b.add_hole(bottom, top, pitch * (c + 0.5), pitch * (r + 0.5), radius, thickness);
    return b.finish();
}

node* build_plate_with_round_boss()
{
    const double side = 0.004, thickness = 0.002, radius = 0.001, height = 0.002;
    polyhedron_builder b(polyhedron_builder::box_corners(side, side, thickness));
    FACE_s* top = b.add_box_faces().top;
    b.add_round_boss(top, side / 2, side / 2, radius, thickness, height);
    return b.finish();
}

std::string write_part_file(node* body, const std::string& stem)
{
    // One part is sent; any nonzero code becomes the empty name.
    if (DS_transmit_parts(1, &body, stem.c_str(), DS_xmt_format_text, false, 0, false) != 0) return "";
    return stem + ".xmt_txt";
}

node* build_plate_with_bosses(int rows, int columns)
{
    const double pitch = 0.02, side = 0.01, thickness = 0.01, height = 0.01;
    const double width = pitch * columns, depth = pitch * rows;
    std::vector<vector> positions = polyhedron_builder::box_corners(width, depth, thickness);
    // Each boss: its four foot corners anticlockwise from (x0, y0), then its
    // four top corners.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Centres the boss in its pitch square: the margin is (0.02 - 0.01) / 2 = 0.005, so
            // the first spans 0.005 to 0.015.
            const double x0 = pitch * c + (pitch - side) / 2, y0 = pitch * r + (pitch - side) / 2;
            for (const double z : {thickness, thickness + height})
                for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {side, 0.0}, {side, side}, {0.0, side}})
                    positions.push_back({x0 + dx, y0 + dy, z});
        }
    polyhedron_builder b(positions);
    FACE_s* top = b.add_box_faces().top;
    for (int k = 0; k < rows * columns; ++k) {
        // The box corners hold indices 0 to 7 and each boss the next eight, so boss 1 has its foot
        // at 16 to 19 and its top at 20 to 23.
        const int f = 8 + 8 * k, t = f + 4;
        // Reversed, since the loop bounds a hole in the plate's top: boss 0 gives 8, 11, 10, 9,
        // walking each foot edge against the side face that stands on it.
        b.add_inner_loop(top, {f, f + 3, f + 2, f + 1});
        b.add_face({t, t + 1, t + 2, t + 3});
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            b.add_face({f + i, f + j, t + j, t + i});
        }
    }
    return b.finish();
}
