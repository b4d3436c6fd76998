// The import's faceting end to end: the test bodies received from their
// transmit files and faceted by `GM_TOPOL_facet` with the options `Import`
// builds for a chosen chord tolerance, at 0.1, 0.01 and 0.002 mm. The
// tables must describe a closed, consistently oriented mesh (every side,
// by merged point index, shared by two facets running opposite ways;
// V - E + F = 2, 0 for the torus), lie on the surfaces within the
// tolerance, and match the closed-form area and volume. A failed face
// shows as the note (20700, its tag): a block whose edge lost its curve
// loses exactly the two faces of that edge.
//
// A not-available failure of a stage of the faceter fails the case,
// naming the routine.

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "kernel/facet/fct.h"
#include "kernel/facet/ren.h"
#include "kernel/model/mod.h"

#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace import_mesh;

constexpr double pi = std::numbers::pi;

struct body_case {
    const char* name;
    const char* file;
    int euler;  // V - E + F
    double area, volume;
    double rho;  // the radius the area tolerance scales by; 0 for the block
    double curved_area;
    double surface_factor;  // facets within this many t of the surface
    std::array<int, 3> triangles;  // per tolerance, 0 where not fixed
    double (*distance)(const std::array<double, 3>& p);  // from the body's surface, mm
    // From the body's intersection edge, mm (null: the body has none).
    double (*curve_distance)(const std::array<double, 3>& p) = nullptr;
    // Changes the received part before it is faceted (null: none); a
    // message when it could not, to fail the case with.
    std::string (*prepare)(int part) = nullptr;
};

double hypot2(double x, double y) { return std::sqrt(x * x + y * y); }

double block_distance(const std::array<double, 3>& p)
{
    double d = 1e300;
    for (int axis = 0; axis < 3; ++axis) d = std::fmin(d, std::fmin(std::fabs(p[axis]), std::fabs(p[axis] - 10)));
    return d;
}
double cylinder_distance(const std::array<double, 3>& p)
{
    const double side = std::fabs(hypot2(p[0], p[1]) - 25);
    return std::fmin(side, std::fmin(std::fabs(p[2]), std::fabs(p[2] - 50)));
}
double cone_distance(const std::array<double, 3>& p)
{
    return std::fmin(std::fabs(p[2]), std::fabs(2 * hypot2(p[0], p[1]) + p[2] - 40) / std::sqrt(5.0));
}
// The B-spline solid: base z = -10, sides |x|, |y| = 50, top the sheet
// z = (x^2 + y^2) / 400, whose distance is taken to first order.
double sheet_distance(const std::array<double, 3>& p)
{
    const double gx = p[0] / 200, gy = p[1] / 200;
    const double sheet = std::fabs(p[2] - (p[0] * p[0] + p[1] * p[1]) / 400) / std::sqrt(1 + gx * gx + gy * gy);
    double d = std::fmin(sheet, std::fabs(p[2] + 10));
    for (int axis = 0; axis < 2; ++axis) d = std::fmin(d, std::fabs(std::fabs(p[axis]) - 50));
    return d;
}

// The sheet's area by Gauss-Legendre quadrature over the square.
double sheet_area()
{
    const double nodes[5] = {-0.9061798459386640, -0.5384693101056831, 0, 0.5384693101056831, 0.9061798459386640};
    const double weights[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                               0.2369268850561891};
    double area = 0;
    const int cells = 10;
    for (int a = 0; a < cells; ++a)
        for (int b = 0; b < cells; ++b)
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j) {
                    const double x = -50 + 100.0 / cells * (a + 0.5 + 0.5 * nodes[i]);
                    const double y = -50 + 100.0 / cells * (b + 0.5 + 0.5 * nodes[j]);
                    const double w = weights[i] * weights[j] * (100.0 / cells) * (100.0 / cells) / 4;
                    area += w * std::sqrt(1 + (x / 200) * (x / 200) + (y / 200) * (y / 200));
                }
    return area;
}

double sphere_distance(const std::array<double, 3>& p) { return std::fabs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 30); }

// A closed plane section s -> (x, y) over [0, 1].
using section_fn = std::array<double, 2> (*)(double s);

// The distance in the plane from (x, y) to a closed section: the nearest of
// a coarse ring of samples, refined by golden sections.
double section_distance(section_fn at, double x, double y)
{
    auto gap = [&](double s) {
        const auto p = at(s - std::floor(s));
        return hypot2(p[0] - x, p[1] - y);
    };
    const int samples = 720;
    int best = 0;
    for (int i = 1; i < samples; ++i)
        if (gap(static_cast<double>(i) / samples) < gap(static_cast<double>(best) / samples)) best = i;
    double lo = (best - 1.0) / samples, hi = (best + 1.0) / samples;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int k = 0; k < 60; ++k) {
        const double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
        if (gap(m1) < gap(m2)) hi = m2;
        else lo = m1;
    }
    return gap((lo + hi) / 2);
}

std::array<double, 2> ellipse_20_10_at(double s) { return {20 * std::cos(2 * pi * s), 10 * std::sin(2 * pi * s)}; }

// The rounded square of the cubic prism (half side 15 mm): the clamped
// cubic B-curve on the control polygon (1, 0), (1, 1), (-1, 1), (-1, -1),
// (1, -1), (1, 0) times 15 with inner knots 1/3 and 2/3, by de Boor's
// algorithm.
std::array<double, 2> rounded_square_at(double s)
{
    const double knots[10] = {0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1};
    const double polygon[6][2] = {{1, 0}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 0}};
    int span = 3;
    while (span < 5 && s >= knots[span + 1]) ++span;
    double d[4][2];
    for (int j = 0; j < 4; ++j)
        for (int c = 0; c < 2; ++c) d[j][c] = 15 * polygon[span - 3 + j][c];
    for (int r = 1; r <= 3; ++r)
        for (int j = 3; j >= r; --j) {
            const int i = span - 3 + j;
            const double a = (s - knots[i]) / (knots[i + 4 - r] - knots[i]);
            for (int c = 0; c < 2; ++c) d[j][c] = (1 - a) * d[j - 1][c] + a * d[j][c];
        }
    return {d[3][0], d[3][1]};
}

// The length of a closed section and the area it encloses (anticlockwise),
// by Gauss-Legendre quadrature over 96 cells (so that knots at thirds and
// quarters fall on cell ends) with the derivative by central differences.
std::pair<double, double> section_length_and_area(section_fn at)
{
    const double nodes[5] = {-0.9061798459386640, -0.5384693101056831, 0, 0.5384693101056831, 0.9061798459386640};
    const double weights[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                               0.2369268850561891};
    const int cells = 96;
    const double h = 1e-7;
    double length = 0, area = 0;
    for (int c = 0; c < cells; ++c)
        for (int i = 0; i < 5; ++i) {
            const double s = (c + 0.5 + 0.5 * nodes[i]) / cells;
            const auto p = at(s), before = at(s - h), after = at(s + h);
            const double dx = (after[0] - before[0]) / (2 * h), dy = (after[1] - before[1]) / (2 * h);
            const double w = weights[i] / (2 * cells);
            length += w * hypot2(dx, dy);
            area += w * 0.5 * (p[0] * dy - p[1] * dx);
        }
    return {length, area};
}

// The side of the ellipse of semi-axes a and b swept by (sx, 0, h): its
// area, the integral of |C'(s) x sweep|, by Gauss-Legendre quadrature.
double elliptic_side_area(double a, double b, double sx, double h)
{
    const double nodes[5] = {-0.9061798459386640, -0.5384693101056831, 0, 0.5384693101056831, 0.9061798459386640};
    const double weights[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                               0.2369268850561891};
    double area = 0;
    const int cells = 64;
    for (int c = 0; c < cells; ++c)
        for (int i = 0; i < 5; ++i) {
            const double s = 2 * pi / cells * (c + 0.5 + 0.5 * nodes[i]);
            const double dx = -a * std::sin(s), dy = b * std::cos(s);
            const double n[3] = {dy * h, -dx * h, dx * 0 - dy * sx};
            area += weights[i] * pi / cells * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        }
    return area;
}

// Prisms on a section in z = 0 swept to z = 30, the sweep leaning by
// `lean` along x: a point's distance from the side is at most its distance
// across z from the section moved along with the sweep.
double elliptic_prism_distance(const std::array<double, 3>& p)
{
    return std::fmin(section_distance(ellipse_20_10_at, p[0], p[1]), std::fmin(std::fabs(p[2]), std::fabs(p[2] - 30)));
}
double oblique_prism_distance(const std::array<double, 3>& p)
{
    return std::fmin(section_distance(ellipse_20_10_at, p[0] - p[2] / 3, p[1]),
                     std::fmin(std::fabs(p[2]), std::fabs(p[2] - 30)));
}
double cubic_prism_distance(const std::array<double, 3>& p)
{
    return std::fmin(section_distance(rounded_square_at, p[0], p[1]), std::fmin(std::fabs(p[2]), std::fabs(p[2] - 30)));
}
// The half disc of radius 15 above the x axis: its arc and its diameter.
double d_prism_distance(const std::array<double, 3>& p)
{
    const double x = p[0], y = p[1], r = 15;
    const double to_ends = std::fmin(hypot2(x - r, y), hypot2(x + r, y));
    const double arc = y >= 0 ? std::fabs(hypot2(x, y) - r) : to_ends;
    const double diameter = std::fabs(x) <= r ? std::fabs(y) : to_ends;
    return std::fmin(std::fmin(arc, diameter), std::fmin(std::fabs(p[2]), std::fabs(p[2] - 30)));
}
double circular_prism_distance(const std::array<double, 3>& p)
{
    return std::fmin(std::fabs(hypot2(p[0], p[1]) - 15), std::fmin(std::fabs(p[2]), std::fabs(p[2] - 30)));
}
double spun_ring_distance(const std::array<double, 3>& p) { return std::fabs(hypot2(hypot2(p[0], p[1]) - 30, p[2]) - 10); }
// Three quarters of the ring, from the half plane y = 0, x > 0 about +z to
// the half plane x = 0, y < 0, where its planar caps lie.
double spun_ring_part_distance(const std::array<double, 3>& p)
{
    double d = spun_ring_distance(p);
    if (p[0] > 0) d = std::fmin(d, std::fabs(p[1]));
    if (p[1] < 0) d = std::fmin(d, std::fabs(p[0]));
    return d;
}
double hemisphere_distance(const std::array<double, 3>& p)
{
    return std::fmin(std::fabs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 20), std::fabs(p[2]));
}
// The capsule: radius 10 about the axis segment from z = -10 to z = 10.
double capsule_distance(const std::array<double, 3>& p)
{
    const double z = std::fmax(-10.0, std::fmin(10.0, p[2]));
    return std::fabs(hypot2(hypot2(p[0], p[1]), p[2] - z) - 10);
}
double spun_sphere_distance(const std::array<double, 3>& p)
{
    return std::fabs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 20);
}
double torus_distance(const std::array<double, 3>& p) { return std::fabs(hypot2(hypot2(p[0], p[1]) - 40, p[2]) - 10); }

// The pipe tee: a main pipe of radius 20 along x from -50 to 50 and a branch
// of radius 10 along z from the main axis up to z = 40.
double pipe_tee_distance(const std::array<double, 3>& p)
{
    const double main_side = std::fabs(hypot2(p[1], p[2]) - 20);
    const double ends = std::fmin(std::fabs(p[0] - 50), std::fabs(p[0] + 50));
    const double branch_side = std::fabs(hypot2(p[0], p[1]) - 10);
    return std::fmin(std::fmin(main_side, ends), std::fmin(branch_side, std::fabs(p[2] - 40)));
}

// The distance from a closed space curve s -> C(s) over [0, 1): the nearest
// of a ring of samples, refined by golden sections.
double closed_curve_distance(std::array<double, 3> (*at)(double s), const std::array<double, 3>& p)
{
    auto gap = [&](double s) {
        const auto c = at(s - std::floor(s));
        return std::sqrt((c[0] - p[0]) * (c[0] - p[0]) + (c[1] - p[1]) * (c[1] - p[1]) + (c[2] - p[2]) * (c[2] - p[2]));
    };
    const int samples = 720;
    int best = 0;
    for (int i = 1; i < samples; ++i)
        if (gap(static_cast<double>(i) / samples) < gap(static_cast<double>(best) / samples)) best = i;
    double lo = (best - 1.0) / samples, hi = (best + 1.0) / samples;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int k = 0; k < 60; ++k) {
        const double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
        if (gap(m1) < gap(m2)) hi = m2;
        else lo = m1;
    }
    return gap((lo + hi) / 2);
}

// Where the tee's branch meets its main pipe: x^2 + y^2 = 100 and
// y^2 + z^2 = 400 with z > 0.
std::array<double, 3> tee_curve_at(double s)
{
    const double a = 2 * pi * s, y = 10 * std::sin(a);
    return {10 * std::cos(a), y, std::sqrt(400 - y * y)};
}
double tee_curve_distance(const std::array<double, 3>& p) { return closed_curve_distance(tee_curve_at, p); }
double top_circle_distance(const std::array<double, 3>& p) { return hypot2(hypot2(p[0], p[1]) - 25, p[2] - 50); }

// The area and volume of a prism of height 30 on a closed section.
double prism_area(section_fn at)
{
    const auto [length, area] = section_length_and_area(at);
    return 2 * area + 30 * length;
}
double prism_volume(section_fn at) { return 30 * section_length_and_area(at).second; }

// Millimetres.
const body_case bodies[] = {
    {"block of 10", "cube.xmt_txt", 2, 600, 1000, 0, 0, 1.0, {12, 12, 12}, block_distance},
    {"cylinder r 25 h 50", "cylinder_r25_h50.xmt_txt", 2, 2 * pi * 25 * 25 + 2 * pi * 25 * 50, pi * 25 * 25 * 50,
     25, 2 * pi * 25 * 50, 1.0, {140, 444, 992}, cylinder_distance},
    {"cone r 20 h 40 with its apex", "cone.xmt_txt", 2, pi * 400 + pi * 20 * std::sqrt(2000.0), pi * 400 * 40 / 3.0,
     20, pi * 20 * std::sqrt(2000.0), 1.0, {62, 198, 444}, cone_distance},
    {"sphere r 30", "sphere_r30.xmt_txt", 2, 4 * pi * 900, 4.0 / 3.0 * pi * 27000, 30, 4 * pi * 900, 2.01,
     {1482, 14640, 74256}, sphere_distance},
    {"B-spline solid", "bspline_solid.xmt_txt", 2, 10000 + 4 * (1000 + 250000.0 / 3 / 400 + 2500.0 * 100 / 400) + sheet_area(),
     100000 + 2 * 100 * (2 * 125000.0 / 3) / 400, 200, sheet_area(), 2.0, {0, 0, 0}, sheet_distance},
    {"torus R 40 r 10", "torus.xmt_txt", 0, 4 * pi * pi * 40 * 10, 2 * pi * pi * 40 * 100, 10,
     4 * pi * pi * 40 * 10, 2.01, {2300, 22436, 111232}, torus_distance},
    // Spun faces (and the swept prisms below): area and volume within
    // 2 t A / V of their true values relative to them (rho = 1.5 V / A gives
    // 3 t / rho = 2 t A / V, and the volume's bound 2 t A is the same
    // fraction of V). Poles, a profile crossing no axis and a straight piece
    // along the axis.
    {"spun sphere r 20", "spun_sphere.xmt_txt", 2, 4 * pi * 400, 4.0 / 3.0 * pi * 8000, 1.5 * 20 / 3.0, 4 * pi * 400,
     2.0, {0, 0, 0}, spun_sphere_distance},
    {"spun ring R 30 r 10 (a circle crossing no axis)", "spun_ring.xmt_txt", 0, 4 * pi * pi * 300,
     2 * pi * pi * 30 * 100, 1.5 * (2 * pi * pi * 3000) / (4 * pi * pi * 300), 4 * pi * pi * 300, 2.0, {0, 0, 0},
     spun_ring_distance},
    {"spun capsule r 10, straight piece 20", "spun_capsule.xmt_txt", 2, 4 * pi * 100 + 2 * pi * 10 * 20,
     4.0 / 3.0 * pi * 1000 + pi * 100 * 20, 1.5 * (4.0 / 3.0 * pi * 1000 + pi * 100 * 20) / (4 * pi * 100 + 2 * pi * 10 * 20),
     4 * pi * 100 + 2 * pi * 10 * 20, 2.0, {0, 0, 0}, capsule_distance},
    // A pole at one end of the profile, the other end on a planar base; and
    // three quarters of a turn closed by two planar caps.
    {"spun hemisphere r 20 on its base", "spun_hemisphere.xmt_txt", 2, 3 * pi * 400, 2.0 / 3.0 * pi * 8000,
     1.5 * (2.0 / 3.0 * pi * 8000) / (3 * pi * 400), 3 * pi * 400, 2.0, {0, 0, 0}, hemisphere_distance},
    {"three quarters of the spun ring, capped", "spun_ring_part.xmt_txt", 2, 3 * pi * pi * 300 + 2 * pi * 100,
     1.5 * pi * pi * 3000, 1.5 * (1.5 * pi * pi * 3000) / (3 * pi * pi * 300 + 2 * pi * 100),
     3 * pi * pi * 300 + 2 * pi * 100, 2.0, {0, 0, 0}, spun_ring_part_distance},
};

// Prisms whose side is a swept closed section (four rational arcs, the
// ellipse swept askew, a cubic, a section with corners), checked as the
// bodies above. The section is closed
// but not periodic: the ring edges start on its seam, where the net's
// vertices are shared by the first and the last strip.
const body_case swept_bodies[] = {
    {"elliptic prism a 20 b 10 h 30 (swept)", "elliptic_prism.xmt_txt", 2, 2 * pi * 200 + elliptic_side_area(20, 10, 0, 30),
     pi * 200 * 30, 1.5 * pi * 200 * 30 / (2 * pi * 200 + elliptic_side_area(20, 10, 0, 30)),
     2 * pi * 200 + elliptic_side_area(20, 10, 0, 30), 2.0, {0, 0, 0}, elliptic_prism_distance},
    {"circular prism r 15 h 30 (swept, four arcs)", "circular_prism.xmt_txt", 2, 2 * pi * 225 + 2 * pi * 15 * 30,
     pi * 225 * 30, 1.5 * pi * 225 * 30 / (2 * pi * 225 + 2 * pi * 15 * 30), 2 * pi * 225 + 2 * pi * 15 * 30, 2.0,
     {0, 0, 0}, circular_prism_distance},
    {"oblique elliptic prism, sweep (10, 0, 30)", "oblique_elliptic_prism.xmt_txt", 2,
     2 * pi * 200 + elliptic_side_area(20, 10, 10, 30), pi * 200 * 30,
     1.5 * pi * 200 * 30 / (2 * pi * 200 + elliptic_side_area(20, 10, 10, 30)),
     2 * pi * 200 + elliptic_side_area(20, 10, 10, 30), 2.0, {0, 0, 0}, oblique_prism_distance},
    {"rounded square prism (swept, a closed cubic section)", "cubic_prism.xmt_txt", 2, prism_area(rounded_square_at),
     prism_volume(rounded_square_at), 1.5 * prism_volume(rounded_square_at) / prism_area(rounded_square_at),
     prism_area(rounded_square_at), 2.0, {0, 0, 0}, cubic_prism_distance},
    // The corner inside the side face (the arc meets the diameter at a knot
    // of full multiplicity) and at its seam: the side's facets meet there
    // along a crease.
    {"half-disc prism r 15 (swept, a section with corners)", "d_prism.xmt_txt", 2, pi * 225 + (pi * 15 + 30) * 30,
     pi * 225 / 2 * 30, 1.5 * (pi * 225 / 2 * 30) / (pi * 225 + (pi * 15 + 30) * 30), pi * 225 + (pi * 15 + 30) * 30,
     2.0, {0, 0, 0}, d_prism_distance},
    // The same half disc from an open section (the half circle alone) whose
    // sweep is closed by a planar face through the diameter.
    {"half-disc prism r 15 (an open section closed by a plane)", "half_disc_prism.xmt_txt", 2,
     pi * 225 + (pi * 15 + 30) * 30, pi * 225 / 2 * 30, 1.5 * (pi * 225 / 2 * 30) / (pi * 225 + (pi * 15 + 30) * 30),
     pi * 225 + (pi * 15 + 30) * 30, 2.0, {0, 0, 0}, d_prism_distance},
};

// Bodies with an edge on an intersection curve, marched along its chart:
// the cylinder r 25 h 50 with its top edge the intersection of its top
// plane and its side, as its circle-edged twin (its triangles too); and the
// pipe tee, whose
// facets lie within 1.5 t, its area (by quadrature) within 3 t / 10
// relative and its volume within 2 t A of the true values (A its curved
// area).
const body_case intersection_bodies[] = {
    {"cylinder r 25 h 50 with an intersection top edge", "cylinder_r25_h50_intersection.xmt_txt", 2,
     2 * pi * 25 * 25 + 2 * pi * 25 * 50, pi * 25 * 25 * 50, 25, 2 * pi * 25 * 50, 1.0, {140, 444, 992},
     cylinder_distance, top_circle_distance},
    {"pipe tee", "pipe_tee.xmt_txt", 2, 16408.07, 132149.92, 10, 13580.64, 1.5, {0, 0, 0}, pipe_tee_distance,
     tee_curve_distance},
};

// Solids with an edge rounded by a rolling-ball blend, checked as the
// bodies above (rho = 1.5 V / A and the curved area A: area and volume
// within 2 t A / V of their true values relative to them).
//
// Each is a prism or a solid of revolution, so that its distance from the
// surface is taken in its section: a chain of straight pieces and one
// quarter circle in the plane.
struct section_piece {
    std::array<double, 2> from, to;
    bool arc;  // a quarter circle about `centre` from `from` to `to`
    std::array<double, 2> centre;
};

double section_chain_distance(const std::vector<section_piece>& chain, double y, double z)
{
    double d = 1e300;
    for (const section_piece& c : chain) {
        const double ay = c.from[0], az = c.from[1], by = c.to[0], bz = c.to[1];
        const double to_ends = std::fmin(hypot2(y - ay, z - az), hypot2(y - by, z - bz));
        if (c.arc) {
            const double cy = c.centre[0], cz = c.centre[1];
            const double r = hypot2(ay - cy, az - cz);
            const auto turn = [](double py, double pz, double qy, double qz) { return py * qz - pz * qy; };
            const double whole = turn(ay - cy, az - cz, by - cy, bz - cz);
            const bool inside = turn(ay - cy, az - cz, y - cy, z - cz) * whole >= 0 &&
                                turn(y - cy, z - cz, by - cy, bz - cz) * whole >= 0;
            d = std::fmin(d, inside ? std::fabs(hypot2(y - cy, z - cz) - r) : to_ends);
        } else {
            const double ly = by - ay, lz = bz - az;
            const double s = std::fmax(0.0, std::fmin(1.0, ((y - ay) * ly + (z - az) * lz) / (ly * ly + lz * lz)));
            d = std::fmin(d, hypot2(y - ay - s * ly, z - az - s * lz));
        }
    }
    return d;
}

// The distance from a prism along x from 0 to `length` on a closed section:
// for a point over the section, the nearer of its side and its ends.
double prism_section_distance(const std::vector<section_piece>& chain, double length, const std::array<double, 3>& p)
{
    const double side = section_chain_distance(chain, p[1], p[2]);
    const double ends = std::fmin(std::fabs(p[0]), std::fabs(p[0] - length));
    if (p[0] < 0 || p[0] > length) return std::fmax(ends, side);
    return std::fmin(side, ends);
}

// The block 100 x 60 x 40 whose edge y = 60, z = 40 is rounded at r 5.
const std::vector<section_piece> rounded_block_section = {
    {{0, 0}, {60, 0}, false, {}},   {{60, 0}, {60, 35}, false, {}},  {{60, 35}, {55, 40}, true, {55, 35}},
    {{55, 40}, {0, 40}, false, {}}, {{0, 40}, {0, 0}, false, {}},
};
double rounded_block_distance(const std::array<double, 3>& p)
{
    return prism_section_distance(rounded_block_section, 100, p);
}
// A rounded edge of length L at radius r on the block L x W x H: the
// section loses (1 - pi / 4) r^2 and its perimeter 2 r - (pi / 2) r.
constexpr double rounded_block_area =
    2 * (100 * 60 + 100 * 40 + 60 * 40) - 2 * 5 * 100 + pi / 2 * 5 * 100 - (2 - pi / 2) * 25;
constexpr double rounded_block_volume = 100 * 60 * 40 - (1 - pi / 4) * 25 * 100;

// The L-shaped step 100 long: a slab 60 wide and 20 high with an upright
// 30 wide up to 40 at y = 0, its inner edge y = 30, z = 20 filleted at r 5:
// the section gains (1 - pi / 4) r^2 and its perimeter loses
// 2 r - (pi / 2) r.
const std::vector<section_piece> filleted_step_section = {
    {{0, 0}, {60, 0}, false, {}},  {{60, 0}, {60, 20}, false, {}},  {{60, 20}, {35, 20}, false, {}},
    {{35, 20}, {30, 25}, true, {35, 25}}, {{30, 25}, {30, 40}, false, {}}, {{30, 40}, {0, 40}, false, {}},
    {{0, 40}, {0, 0}, false, {}},
};
double filleted_step_distance(const std::array<double, 3>& p)
{
    return prism_section_distance(filleted_step_section, 100, p);
}
constexpr double filleted_step_section_area = 60 * 20 + 30 * 20 + (1 - pi / 4) * 25;
constexpr double filleted_step_area =
    2 * filleted_step_section_area + 100 * (2 * 60 + 2 * 40 - 2 * 5 + pi / 2 * 5);
constexpr double filleted_step_volume = 100 * filleted_step_section_area;

// The cylinder r 20, h 30 whose top edge is rounded at r 3: in (rho, z)
// the side up to z = 27, the quarter circle about (17, 27) and the top out
// to rho = 17. The round is the outer quarter of a torus tube: area
// 2 pi r (pi / 2 (R - r) + r); it removes the corner r x r less a quarter
// disc, whose moment about the axis is r^2 (R - r) (1 - pi / 4) + r^3 / 6.
const std::vector<section_piece> rounded_cylinder_section = {
    {{0, 0}, {20, 0}, false, {}},
    {{20, 0}, {20, 27}, false, {}},
    {{20, 27}, {17, 30}, true, {17, 27}},
    {{17, 30}, {0, 30}, false, {}},
};
double rounded_cylinder_distance(const std::array<double, 3>& p)
{
    return section_chain_distance(rounded_cylinder_section, hypot2(p[0], p[1]), p[2]);
}
constexpr double rounded_cylinder_area =
    pi * 400 + 2 * pi * 20 * 27 + pi * 17 * 17 + 2 * pi * 3 * (pi / 2 * 17 + 3);
constexpr double rounded_cylinder_volume = pi * 400 * 30 - 2 * pi * (9 * 17 * (1 - pi / 4) + 27.0 / 6);

// The rounded block as files from other systems write it: the two edges
// where the blend meets the planes are tolerant (0.01 mm), each fin with an
// SP-curve on its own face's surface and no curve of the edge's own, and
// their vertices tolerant too.
std::string make_tangent_edges_tolerant(int part)
{
    auto* body = reinterpret_cast<BODY_s*>(DS_node_of_tag(part));
    std::vector<EDGE_s*> tangent;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        const HALFEDGE_s* h = e->halfedge;
        const int a = DS_node_type(h->loop->face->surface), b = DS_node_type(h->other->loop->face->surface);
        if ((a == BLENDED_EDGE_nt) != (b == BLENDED_EDGE_nt) && DS_node_type(e->curve) == LINE_nt)
            tangent.push_back(e);
    }
    if (tangent.size() != 2) return "the block has " + std::to_string(tangent.size()) + " tangent edges, not 2";
    for (EDGE_s* e : tangent) {
        const int made = MOD_set_edge_tol(nullptr, e, 1e-5, true, true, true);
        if (made != 7) return "MOD_set_edge_tol answers " + std::to_string(made);
        for (const HALFEDGE_s* h : {e->halfedge, e->halfedge->other}) {
            node* c = h->curve;
            if (c != nullptr && DS_node_type(c) == TRIMMED_CURVE_nt)
                c = reinterpret_cast<TRIMMED_CURVE_s*>(c)->basis_curve;
            if (c == nullptr || DS_node_type(c) != SP_CURVE_nt) return "a fin without its SP-curve";
        }
        if (e->curve != nullptr) return "the edge keeps a curve of its own";
    }
    return "";
}

// Blends on line spines with limits (the block and the step) and on a
// circle spine (the cylinder).
const body_case rounded_bodies[] = {
    {"block with one convex edge rounded at r 5 (a line spine)", "rounded_block.xmt_txt", 2, rounded_block_area,
     rounded_block_volume, 1.5 * rounded_block_volume / rounded_block_area, rounded_block_area, 2.0, {0, 0, 0},
     rounded_block_distance},
    {"L-shaped step with its inner edge filleted at r 5 (concave)", "filleted_step.xmt_txt", 2, filleted_step_area,
     filleted_step_volume, 1.5 * filleted_step_volume / filleted_step_area, filleted_step_area, 2.0, {0, 0, 0},
     filleted_step_distance},
    {"block with one convex edge rounded, its tangent edges tolerant with SP fin curves", "rounded_block.xmt_txt", 2,
     rounded_block_area, rounded_block_volume, 1.5 * rounded_block_volume / rounded_block_area, rounded_block_area,
     2.0, {0, 0, 0}, rounded_block_distance, nullptr, make_tangent_edges_tolerant},
    {"cylinder r 20 h 30 with its top edge rounded at r 3 (a circle spine)", "rounded_cylinder.xmt_txt", 2,
     rounded_cylinder_area, rounded_cylinder_volume, 1.5 * rounded_cylinder_volume / rounded_cylinder_area,
     rounded_cylinder_area, 2.0, {0, 0, 0}, rounded_cylinder_distance},
};

constexpr std::array<double, 3> tolerances_mm = {0.1, 0.01, 0.002};

class ImportEndToEnd : public ImportMeshTest {
public:
    using ImportMeshTest::facet;
    int receive(const char* file) { return receive_part(std::string(GRAVOLITH_TEST_DATA "/transfer/").append(file)); }
};

// The largest distance from the surface of a vertex, and of a facet at its
// vertices, side midpoints and centroid.
std::pair<double, double> deviations(const mesh& m, double (*distance)(const std::array<double, 3>&))
{
    double vertex = 0, facet = 0;
    auto mix = [](const std::array<double, 3>& a, const std::array<double, 3>& b, double w) {
        return std::array<double, 3>{a[0] + w * (b[0] - a[0]), a[1] + w * (b[1] - a[1]), a[2] + w * (b[2] - a[2])};
    };
    for (const auto& t : m.triangles) {
        const auto& a = m.points[t[0]];
        const auto& b = m.points[t[1]];
        const auto& c = m.points[t[2]];
        for (const auto* p : {&a, &b, &c}) vertex = std::fmax(vertex, distance(*p));
        const std::array<double, 3> centroid{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
        for (const auto& p : {mix(a, b, 0.5), mix(b, c, 0.5), mix(c, a, 0.5), centroid})
            facet = std::fmax(facet, distance(p));
    }
    return {vertex, std::fmax(vertex, facet)};
}

// The largest distance from the body's intersection edge of a mesh side
// on it: a side between two facets of different faces whose ends both lie
// on the curve, measured at its middle. The number of such sides too.
std::pair<double, int> edge_side_deviation(const mesh& m, double (*curve_distance)(const std::array<double, 3>&))
{
    std::map<std::pair<int, int>, int> face_of_side;
    for (std::size_t f = 0; f < m.triangles.size(); ++f)
        for (int k = 0; k < 3; ++k) face_of_side[{m.triangles[f][k], m.triangles[f][(k + 1) % 3]}] = m.faces[f];
    std::map<int, bool> on_curve;
    const auto on = [&](int i) {
        const auto found = on_curve.find(i);
        if (found != on_curve.end()) return found->second;
        return on_curve[i] = curve_distance(m.points[i]) < 1e-4;
    };
    double worst = 0;
    int sides = 0;
    for (const auto& [side, face] : face_of_side) {
        const auto back = face_of_side.find({side.second, side.first});
        if (side.first > side.second || back == face_of_side.end() || back->second == face) continue;
        if (!on(side.first) || !on(side.second)) continue;
        const auto& a = m.points[side.first];
        const auto& b = m.points[side.second];
        worst = std::fmax(worst, curve_distance({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}));
        ++sides;
    }
    return {worst, sides};
}

// Whether the faceter stopped at a not-available failure of the
// intersection-curve relaxation or its estimates.
bool intersection_relaxation_stop(const std::string& stop)
{
    return stop.rfind("REL_", 0) == 0 && stop.find("intersection") != std::string::npos;
}

// Facets each body at each tolerance and checks its mesh.
// With `stop_fails`, a stop at a not-available failure is a failure, not a skip.
template <std::size_t n>
void check_bodies(ImportEndToEnd& test, const body_case (&table)[n], bool stop_fails = false)
{
    for (const body_case& b : table) {
        for (std::size_t k = 0; k < tolerances_mm.size(); ++k) {
            const double t = tolerances_mm[k];
            SCOPED_TRACE(std::string(b.name) + " at " + std::to_string(t) + " mm");
            const int part = test.receive(b.file);
            ASSERT_NE(part, 0);
            if (b.prepare != nullptr) {
                // Any failure of the kernel fails the case, a not-available
                // one naming its routine.
                std::string stop;
                const std::string why = ERR_protect([&] { return b.prepare(part); },
                                                    [&](const ERR_record& r) {
                                                        if (r.code == ERR_code_not_available) stop = r.routine;
                                                        return "failure " + std::to_string(r.code);
                                                    });
                ASSERT_EQ(stop, "") << "the call raised a failure in this routine";
                ASSERT_EQ(why, "");
            }
            mesh m;
            std::string stop;
            if (!test.facet(part, t, &m, &stop)) {
                if ((stop_fails || b.curve_distance != nullptr) && !stop.empty() &&
                    !intersection_relaxation_stop(stop))
                    ADD_FAILURE() << "the faceter stops at " << stop;
                ASSERT_EQ(stop, "") << "the call raised a failure in this routine";
                continue;
            }
            EXPECT_TRUE(m.notes.empty()) << "no face failed and no null data was written";
            EXPECT_EQ(euler_characteristic_of_closed_mesh(m), b.euler);
            const auto [vertex, facet] = deviations(m, b.distance);
            EXPECT_LE(vertex, t) << "every vertex within t of its surface";
            EXPECT_LE(facet, b.surface_factor * t) << "every facet within " << b.surface_factor << " t";
            if (b.curve_distance != nullptr) {
                const auto [worst, sides] = edge_side_deviation(m, b.curve_distance);
                EXPECT_GE(sides, 3) << "the intersection edge is faceted";
                EXPECT_LE(worst, t) << "every side on the intersection edge within t of the curve";
            }
            if (b.triangles[k] != 0) {
                EXPECT_EQ(static_cast<int>(m.triangles.size()), b.triangles[k]);
            }
            if (b.rho > 0) {
                EXPECT_NEAR(area_of(m), b.area, b.area * 3 * t / b.rho);
                EXPECT_NEAR(volume_of(m), b.volume, b.volume * 2 * t * b.curved_area / b.volume);
            } else {
                EXPECT_NEAR(area_of(m), b.area, 1e-9 * b.area);
                EXPECT_NEAR(volume_of(m), b.volume, 1e-9 * b.volume);
                EXPECT_EQ(m.points.size() >= 8u, true);
            }
            EXPECT_EQ(GM_ENTITY_delete(1, &part), 0) << "the part is deleted";
            GM_LOGICAL_t is = 1;
            EXPECT_EQ(GM_ENTITY_is(part, &is), 0);
            EXPECT_EQ(is, 0) << "the part's tag is dead";
        }
    }
}

TEST_F(ImportEndToEnd, EachTestBodyGivesAClosedMeshOfTheRightSizeAtEachTolerance) { check_bodies(*this, bodies); }

// The sphere r 30 at the host's 0.01 and 0.004 mm (half that in the
// kernel): the profile's last marched step ends a few hundredths of a
// millimetre short of the pole, and a grid line there would ring the pole
// with slivers. The grid keeps its count of lines and the mesh its size.
TEST_F(ImportEndToEnd, TheSpheresPolesCarryNoSliverRing)
{
    const struct {
        double tolerance;
        int triangles;
    } cases[] = {{0.005, 29756}, {0.002, 74256}};
    for (const auto& c : cases) {
        SCOPED_TRACE("sphere r 30 at " + std::to_string(c.tolerance) + " mm");
        const int part = receive("sphere_r30.xmt_txt");
        ASSERT_NE(part, 0);
        mesh m;
        std::string stop;
        ASSERT_FALSE(!facet(part, c.tolerance, &m, &stop)) << "the faceter failed in " << stop;
        EXPECT_EQ(static_cast<int>(m.triangles.size()), c.triangles);
        EXPECT_GE(smallest_to_median_area(m), 1e-3) << "no sliver triangle";
        EXPECT_LE(deviations(m, sphere_distance).first, c.tolerance);
        EXPECT_EQ(GM_ENTITY_delete(1, &part), 0);
    }
}

// In a test of their own, so that a failure of the intersection-curve
// relaxation names these bodies and no other.
TEST_F(ImportEndToEnd, BodiesWithAnIntersectionEdgeGiveClosedMeshesOnTheirSurfacesAndEdge)
{
    check_bodies(*this, intersection_bodies);
}

// The faceter's second way of imprinting (`REN_set_local_imprint`): chords
// remove the net edges they cross, and the facets round each strand are
// triangulated on the spot and their diagonals flipped. The first six
// bodies at 0.1 and 0.01 mm still give closed, edge-manifold meshes on
// their surfaces, with the Euler characteristic they have without it.
TEST_F(ImportEndToEnd, WithLocalImprintTheSixBodiesStayClosedOnTheirSurfaces)
{
    REN_set_local_imprint(true);
    for (std::size_t n = 0; n < 6; ++n) {
        const body_case& b = bodies[n];
        for (const double t : {0.1, 0.01}) {
            SCOPED_TRACE(std::string(b.name) + " at " + std::to_string(t) + " mm with local imprint");
            const int part = receive(b.file);
            ASSERT_NE(part, 0);
            mesh m;
            std::string stop;
            if (!facet(part, t, &m, &stop)) {
                ASSERT_EQ(stop, "") << "the call raised a failure in this routine";
                continue;
            }
            EXPECT_TRUE(m.notes.empty()) << "no face failed";
            EXPECT_EQ(euler_characteristic_of_closed_mesh(m), b.euler);
            EXPECT_LE(deviations(m, b.distance).first, t) << "every vertex within t of its surface";
            EXPECT_EQ(GM_ENTITY_delete(1, &part), 0);
        }
    }
    REN_set_local_imprint(false);
}

// Every face of a rounded solid, the blend too, is faceted: a failure of
// any stage fails the case.
TEST_F(ImportEndToEnd, EachSolidWithARoundedEdgeGivesAClosedMeshOfTheRightSizeAtEachTolerance)
{
    check_bodies(*this, rounded_bodies, true);
}

TEST_F(ImportEndToEnd, EachSweptPrismGivesAClosedMeshOfTheRightSizeAtEachTolerance)
{
    check_bodies(*this, swept_bodies);
}

// How many corners carry a normal that leans away from their triangle's
// own normal (by its winding), and how many carry none at all.
std::pair<int, int> corners_against_winding(const mesh& m)
{
    int against = 0, missing = 0;
    for (std::size_t f = 0; f < m.triangles.size(); ++f) {
        const auto& a = m.points[m.triangles[f][0]];
        const auto& b = m.points[m.triangles[f][1]];
        const auto& c = m.points[m.triangles[f][2]];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        for (const auto& corner : m.normals[f]) {
            const double length = std::sqrt(corner[0] * corner[0] + corner[1] * corner[1] + corner[2] * corner[2]);
            if (!(std::fabs(length - 1) < 1e-9)) ++missing;
            else if (corner[0] * n[0] + corner[1] * n[1] + corner[2] * n[2] <= 0) ++against;
        }
    }
    return {against, missing};
}

// Every shipped example, as `Import` reads it: each part faceted at the
// default precision of 0.01 mm gives a closed mesh wound outwards (positive
// volume) whose vertex normals agree with the winding, and all the parts
// received are deleted again with no error.
TEST_F(ImportEndToEnd, EveryExamplePartFacetsOutwardsAndIsDeletedCleanly)
{
    struct example {
        const char* file;
        int format;
    };
    const example examples[] = {
        {"bspline_solid.x_t", GM_transmit_format_text}, {"cone.x_t", GM_transmit_format_text},
        {"cube.x_b", GM_transmit_format_binary},         {"cube.x_t", GM_transmit_format_text},
        {"cylinder.x_t", GM_transmit_format_text},      {"cylinder_r25_h50.x_t", GM_transmit_format_text},
        {"spun_sphere.x_t", GM_transmit_format_text},
        {"sphere.x_t", GM_transmit_format_text},        {"sphere_r30.x_t", GM_transmit_format_text},
        {"torus.x_t", GM_transmit_format_text},         {"two_cubes.x_t", GM_transmit_format_text},
        // Last, as the largest.
        {"pipe_tee.x_t", GM_transmit_format_text},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.file);
        const std::string key = std::string(GRAVOLITH_EXAMPLES) + "/" + e.file;
        GM_PART_receive_options receive_options{};
        receive_options.o_t_version = 1;
        receive_options.transmit_format = e.format;
        int n_parts = 0;
        int* tags = nullptr;
        ASSERT_EQ(GM_PART_receive(key.c_str(), receive_options, &n_parts, &tags), 0);
        ASSERT_GT(n_parts, 0);
        const std::vector<int> parts(tags, tags + n_parts);
        GM_MEMORY_free(tags);
        for (int part : parts) {
            mesh m;
            std::string stop;
            if (!facet(part, 0.01, &m, &stop)) {
                ASSERT_EQ(stop, "") << "the call raised a failure in this routine";
                continue;
            }
            EXPECT_TRUE(m.notes.empty()) << "every face faceted";
            ASSERT_FALSE(m.triangles.empty());
            euler_characteristic_of_closed_mesh(m);
            EXPECT_GT(volume_of(m), 0.0) << "wound outwards";
            const auto [against, missing] = corners_against_winding(m);
            EXPECT_EQ(missing, 0) << "every corner has a unit normal";
            EXPECT_EQ(against, 0) << "every corner's normal points out of the body";
        }
        EXPECT_EQ(GM_ENTITY_delete(n_parts, parts.data()), 0) << "the received parts are deleted";
        for (int part : parts) {
            GM_LOGICAL_t is = 1;
            EXPECT_EQ(GM_ENTITY_is(part, &is), 0);
            EXPECT_EQ(is, 0) << "the part's tag is dead";
        }
    }
}

// The knot location a vertex-matching walk starts from, taken away once: at
// the imprinting of a face, the first thread of its edges whose other face
// is faceted and waits for output loses its first knot's location in that
// other face, and the knot after it is made temporary, so that the walk
// from it to the next permanent knot stops short without a fault. The
// imprinted net is marked as holding temporary knots, so that the waiting
// face matches its vertices along the thread before its output.
struct lost_location {
    node* imprinting = nullptr;  // the face whose imprinting took it
    node* waiting = nullptr;     // the faceted face that lost it
};

void lose_a_location(node* face, FCT_work_stage stage, double, void* context)
{
    auto* lost = static_cast<lost_location*>(context);
    if (stage != FCT_work_stage::imprint || lost->waiting != nullptr) return;
    FCT_each_model_halfedge(face, [&](HALFEDGE_s* he) {
        auto* thread = he->edge != nullptr ? static_cast<fct_thread*>(DS_find_ephemeral(he->edge, FCT_thread_eph))
                                           : nullptr;
        if (thread == nullptr || thread->fin_count != 2 || thread->first_knot == nullptr ||
            thread->first_knot->next == nullptr || thread->first_knot->next->next == nullptr)
            return false;
        const int mine = FCT_fin_index_of(thread, reinterpret_cast<node*>(he));
        if (mine < 0 || thread->fins[mine].net == nullptr) return false;
        const fct_fin& other = thread->fins[1 - mine];
        if (other.net == nullptr || other.net->trim_start_mark == nullptr) return false;
        thread->first_knot->evals[1 - mine].what = nullptr;
        thread->first_knot->next->permanent = false;  // the walk starts at the first knot
        thread->fins[mine].net->temporary_knots = true;
        lost->imprinting = face;
        lost->waiting = reinterpret_cast<node*>(reinterpret_cast<HALFEDGE_s*>(other.halfedge)->loop->face);
        return true;
    });
}

// On the shell road, a vertex match that stops short along a thread (a
// warning, no fault) costs only the face being output: the thread's other
// face keeps its net and is written whole. Only a fault inside the match
// takes the other face with it.
TEST_F(ImportEndToEnd, AVertexMatchThatStopsShortCostsOnlyTheFaceBeingOutput)
{
    const int part = receive("cylinder.xmt_txt");
    ASSERT_NE(part, 0);
    lost_location lost;
    FCT_set_face_work_hook(&lose_a_location, &lost);
    mesh m;
    std::string stop;
    const bool faceted = facet(part, 0.01, &m, &stop);
    FCT_set_face_work_hook(nullptr, nullptr);
    if (!faceted) {
        ASSERT_EQ(stop, "") << "the call raised a failure in this routine";
        return;
    }
    ASSERT_NE(lost.waiting, nullptr) << "a faceted face waited for output beside one being imprinted";
    bool warned = false;
    for (int k = 0; k > -ERR_ring_size && !warned; --k) {
        ERR_record r;
        ERR_ask_nth_error(&r, k);
        if (r.sequence == 0) break;
        warned = std::string(r.routine) == "vertex_match_strand" && r.error_class == ERR_warning;
    }
    EXPECT_TRUE(warned) << "the match stopped short with its warning";
    std::set<int> noted;
    for (const auto& [code, value] : m.notes)
        if (code == 20700) noted.insert(value);
    EXPECT_EQ(noted, std::set<int>{DS_tag_of_node(lost.waiting)}) << "the face output with the failed match";
    std::map<int, int> per_face;
    for (int f : m.faces) ++per_face[f];
    EXPECT_GT(per_face[DS_tag_of_node(lost.imprinting)], 0) << "the thread's other face is written";
    EXPECT_EQ(per_face.size(), 2u) << "the cylinder's other two faces are written";
}

// A block whose one edge lost its curve: the edge's two faces become notes
// (20700, face tag) and the other four are written whole.
TEST_F(ImportEndToEnd, ABlockWithAnEdgeWithoutCurveLosesExactlyThatEdgesFaces)
{
    const int part = receive("cube.xmt_txt");
    ASSERT_NE(part, 0);
    auto* body = reinterpret_cast<BODY_s*>(DS_node_of_tag(part));
    EDGE_s* edge = body->edge;
    ASSERT_NE(edge, nullptr);
    const int face_a = DS_tag_of_node(edge->halfedge->loop->face);
    const int face_b = DS_tag_of_node(edge->halfedge->other->loop->face);
    edge->curve = nullptr;

    mesh m;
    std::string stop;
    if (!facet(part, 0.01, &m, &stop)) {
        ASSERT_EQ(stop, "") << "the call raised a failure in this routine";
        return;
    }
    std::set<int> noted;
    for (const auto& [code, value] : m.notes)
        if (code == 20700) noted.insert(value);
    EXPECT_EQ(noted, (std::set<int>{face_a, face_b}));
    std::map<int, int> per_face;
    for (int f : m.faces) ++per_face[f];
    EXPECT_EQ(per_face.size(), 4u) << "the other four faces are written";
    for (const auto& [face, count] : per_face) {
        EXPECT_TRUE(face != face_a && face != face_b);
        EXPECT_EQ(count, 2) << "a square face is two triangles";
    }
}

// A cylinder of radius 400 m at 0.01 mm: its curved face gets no net. The
// shell road names the face for the net it could not make and again for
// the threads it could not associate with it, then writes it as a note;
// its caps are written.
TEST_F(ImportEndToEnd, AFaceWithoutANetIsNamedForItsNetAndForItsThreads)
{
    const int part = receive_part(GRAVOLITH_TEST_DATA "/host/cylinder_r400m.x_t");
    ASSERT_NE(part, 0);
    report_capture capture;
    mesh m;
    std::string stop;
    ASSERT_TRUE(facet(part, 0.01, &m, &stop)) << stop;
    struct end_to_end_named_case {
        const char* opening;
        const char* routine;
    };
    const end_to_end_named_case cases[] = {
        {"Failed to create net for $node", "make_net"},
        {"Failed to associate threads for $node", "associate_threads"},
        {"Failed to refine threads for $node", nullptr},
    };
    for (const auto& c : cases) {
        int seen = 0;
        for (const captured_report& r : capture.all())
            if (r.format.rfind(c.opening, 0) == 0) {
                ++seen;
                EXPECT_EQ(r.routine, c.routine != nullptr ? c.routine : "") << c.opening;
                EXPECT_EQ(r.error_class, ERR_mild_internal) << c.opening;
            }
        EXPECT_EQ(seen, c.routine != nullptr ? 1 : 0) << c.opening;
    }
    std::set<int> noted;
    for (const auto& [code, value] : m.notes)
        if (code == 20700) noted.insert(value);
    EXPECT_EQ(noted.size(), 1u) << "the curved face is the one note";
    std::set<int> written(m.faces.begin(), m.faces.end());
    EXPECT_EQ(written.size(), 2u) << "both caps are written";
}

}  // namespace
