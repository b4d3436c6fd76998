// Surfaces through circles and lines: the configurations of circles (one
// circle, coaxial pairs and triples, parallel and crossing axes) and of
// lines (parallel, meeting, concurrent, skew), the count codes and the
// chaining of several candidates.
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <cmath>
#include <vector>

namespace {

node* circle(vector centre, vector normal, double radius)
{
    return reinterpret_cast<node*>(GDS_create_circle(centre, MAT_normalise(normal), radius, DS_temporary, null_vector));
}

node* line(vector pvec, vector direction)
{
    return reinterpret_cast<node*>(GDS_create_line(pvec, MAT_normalise(direction), DS_temporary));
}

// The candidates of a chain in order, checking the back links.
std::vector<node*> candidates(node* first)
{
    std::vector<node*> out;
    node* previous = nullptr;
    for (node* s = first; s != nullptr;) {
        node* next = nullptr;
        node* back = nullptr;
        switch (DS_node_type(s)) {
        case PLANE_nt: next = reinterpret_cast<PLANE_s*>(s)->next; back = reinterpret_cast<PLANE_s*>(s)->previous; break;
        case CYLINDER_nt:
            next = reinterpret_cast<CYLINDER_s*>(s)->next;
            back = reinterpret_cast<CYLINDER_s*>(s)->previous;
            break;
        case CONE_nt: next = reinterpret_cast<CONE_s*>(s)->next; back = reinterpret_cast<CONE_s*>(s)->previous; break;
        case SPHERE_nt:
            next = reinterpret_cast<SPHERE_s*>(s)->next;
            back = reinterpret_cast<SPHERE_s*>(s)->previous;
            break;
        case TORUS_nt: next = reinterpret_cast<TORUS_s*>(s)->next; back = reinterpret_cast<TORUS_s*>(s)->previous; break;
        default: ADD_FAILURE() << "not a candidate surface"; return out;
        }
        EXPECT_EQ(back, previous);
        out.push_back(s);
        previous = s;
        s = next;
    }
    return out;
}

void expect_vector(vector got, vector want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-9) << what;
    EXPECT_NEAR(got.y, want.y, 1e-9) << what;
    EXPECT_NEAR(got.z, want.z, 1e-9) << what;
}

// Parallel or antiparallel unit vectors.
void expect_axis(vector got, vector want, const char* what)
{
    EXPECT_NEAR(std::fabs(dot(MAT_normalise(got), MAT_normalise(want))), 1.0, 1e-9) << what;
}

const vector ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1}, origin{0, 0, 0};

}  // namespace

TEST_F(Evaluation, SurfacesThroughCirclesByConfiguration)
{
    const int idx[3] = {0, 1, 2};
    int code = -1;

    {  // One circle: its plane, one of infinitely many surfaces.
        node* c[] = {circle({1, 2, 3}, ez, 2.0)};
        const auto s = candidates(ICC__surface_through_circles(&code, idx, 1, c));
        EXPECT_EQ(code, 3);
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(DS_node_type(s[0]), PLANE_nt);
        const auto* p = reinterpret_cast<PLANE_s*>(s[0]);
        expect_vector(p->pvec, {1, 2, 3}, "plane point");
        expect_axis(p->normal, ez, "plane normal");
        EXPECT_EQ(p->sense, '+');
    }
    {  // Coaxial, equal radii: the cylinder through their mid-point.
        node* c[] = {circle({0, 0, 0}, ez, 2.0), circle({0, 0, 2}, -ez, 2.0)};
        const auto s = candidates(ICC__surface_through_circles(&code, idx, 2, c));
        EXPECT_EQ(code, 3);
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(DS_node_type(s[0]), CYLINDER_nt);
        const auto* cy = reinterpret_cast<CYLINDER_s*>(s[0]);
        expect_vector(cy->pvec, {0, 0, 1}, "cylinder point");
        expect_axis(cy->axis, ez, "cylinder axis");
        EXPECT_NEAR(cy->radius, 2.0, 1e-12);
    }
    {  // Coaxial, radii 1 and 2 one apart: a 45 degree cone opening towards
       // the larger circle, whichever is given first.
        for (const bool larger_first : {false, true}) {
            node* small = circle({0, 0, 0}, ez, 1.0);
            node* large = circle({0, 0, 1}, ez, 2.0);
            node* c[] = {larger_first ? large : small, larger_first ? small : large};
            const auto s = candidates(ICC__surface_through_circles(&code, idx, 2, c));
            EXPECT_EQ(code, 3);
            ASSERT_EQ(s.size(), 1u);
            ASSERT_EQ(DS_node_type(s[0]), CONE_nt);
            const auto* k = reinterpret_cast<CONE_s*>(s[0]);
            EXPECT_NEAR(k->sin_half_angle, std::sqrt(0.5), 1e-12);
            EXPECT_NEAR(k->cos_half_angle, std::sqrt(0.5), 1e-12);
            EXPECT_NEAR(dot(k->axis, ez), 1.0, 1e-12) << "the axis points to the larger circle";
            expect_vector(k->pvec, {0, 0, 0.5}, "cone point");
            EXPECT_NEAR(k->radius, 1.5, 1e-12);
        }
    }
    {  // Unit circles centred at (+-2, 0, 0) in z = 0: the plane, then the
       // torus about the y axis.
        node* c[] = {circle({2, 0, 0}, ez, 1.0), circle({-2, 0, 0}, ez, 1.0)};
        const auto s = candidates(ICC__surface_through_circles(&code, idx, 2, c));
        EXPECT_EQ(code, 2);
        ASSERT_EQ(s.size(), 2u);
        ASSERT_EQ(DS_node_type(s[0]), PLANE_nt);
        expect_axis(reinterpret_cast<PLANE_s*>(s[0])->normal, ez, "plane normal");
        EXPECT_NEAR(reinterpret_cast<PLANE_s*>(s[0])->pvec.z, 0.0, 1e-12);
        ASSERT_EQ(DS_node_type(s[1]), TORUS_nt);
        const auto* t = reinterpret_cast<TORUS_s*>(s[1]);
        expect_vector(t->centre, origin, "torus centre");
        expect_axis(t->axis, ey, "torus axis");
        EXPECT_NEAR(t->major_radius, 2.0, 1e-12);
        EXPECT_NEAR(t->minor_radius, 1.0, 1e-12);
    }
    {  // Two great circles of the sphere of radius 3 at (1, 1, 1).
        node* c[] = {circle({1, 1, 1}, ez, 3.0), circle({1, 1, 1}, MAT_normalise({1, 1, 0}), 3.0)};
        const auto s = candidates(ICC__surface_through_circles(&code, idx, 2, c));
        EXPECT_EQ(code, 1);
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(DS_node_type(s[0]), SPHERE_nt);
        expect_vector(reinterpret_cast<SPHERE_s*>(s[0])->centre, {1, 1, 1}, "sphere centre");
        EXPECT_NEAR(reinterpret_cast<SPHERE_s*>(s[0])->radius, 3.0, 1e-12);
    }
    {  // Two parallel circles of a sphere of radius 5 (heights 3 and -4).
        node* c[] = {circle({0, 0, 3}, ez, 4.0), circle({0, 0, -4}, ez, 3.0), circle({0, 0, 0}, ez, 5.0)};
        const auto s = candidates(ICC__surface_through_circles(&code, idx, 3, c));
        EXPECT_EQ(code, 1);
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(DS_node_type(s[0]), SPHERE_nt);
        expect_vector(reinterpret_cast<SPHERE_s*>(s[0])->centre, origin, "sphere centre");
        EXPECT_NEAR(reinterpret_cast<SPHERE_s*>(s[0])->radius, 5.0, 1e-9);
    }
    {  // Three coaxial parallels of the torus R = 3, r = 1 about z.
        node* c[] = {circle({0, 0, 1}, ez, 3.0), circle({0, 0, 0}, ez, 4.0), circle({0, 0, -0.6}, ez, 3.8)};
        const auto s = candidates(ICC__surface_through_circles(&code, idx, 3, c));
        EXPECT_EQ(code, 1);
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(DS_node_type(s[0]), TORUS_nt);
        const auto* t = reinterpret_cast<TORUS_s*>(s[0]);
        expect_vector(t->centre, origin, "torus centre");
        EXPECT_NEAR(t->major_radius, 3.0, 1e-9);
        EXPECT_NEAR(t->minor_radius, 1.0, 1e-9);
    }
    {  // Three coaxial circles on one cone, opening downwards.
        node* c[] = {circle({0, 0, 0}, ez, 3.0), circle({0, 0, -1}, ez, 4.0), circle({0, 0, 1}, -ez, 2.0)};
        const auto s = candidates(ICC__surface_through_circles(&code, idx, 3, c));
        EXPECT_EQ(code, 1);
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(DS_node_type(s[0]), CONE_nt);
        const auto* k = reinterpret_cast<CONE_s*>(s[0]);
        EXPECT_NEAR(dot(MAT_normalise(k->axis), ez), -1.0, 1e-12) << "radius grows along the axis";
        EXPECT_NEAR(k->sin_half_angle, std::sqrt(0.5), 1e-12);
        EXPECT_NEAR(k->radius, 3.0, 1e-12);
    }
    {  // Two meridians (tube circles) of the torus R = 4, r = 1 about z.
        // Their axes meet at (4, 4, 0), equally far from both circles, so
        // a sphere holds them too and comes first.
        node* c[] = {circle({4, 0, 0}, ey, 1.0), circle({0, 4, 0}, ex, 1.0)};
        const auto s = candidates(ICC__surface_through_circles(&code, idx, 2, c));
        EXPECT_EQ(code, 2);
        ASSERT_EQ(s.size(), 2u);
        ASSERT_EQ(DS_node_type(s[0]), SPHERE_nt);
        expect_vector(reinterpret_cast<SPHERE_s*>(s[0])->centre, {4, 4, 0}, "sphere centre");
        EXPECT_NEAR(reinterpret_cast<SPHERE_s*>(s[0])->radius, std::sqrt(17.0), 1e-12);
        ASSERT_EQ(DS_node_type(s[1]), TORUS_nt);
        const auto* t = reinterpret_cast<TORUS_s*>(s[1]);
        expect_vector(t->centre, origin, "torus centre");
        expect_axis(t->axis, ez, "torus axis");
        EXPECT_NEAR(t->major_radius, 4.0, 1e-12);
        EXPECT_NEAR(t->minor_radius, 1.0, 1e-12);
    }
    {  // Circles with parallel axes in different planes: nothing.
        node* c[] = {circle({2, 0, 0}, ez, 1.0), circle({-2, 0, 1}, ez, 1.0)};
        EXPECT_EQ(ICC__surface_through_circles(&code, idx, 2, c), nullptr);
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(ICC__surface_through_circles(&code, idx, 0, nullptr), nullptr);
    EXPECT_EQ(code, 0);
}

TEST_F(Evaluation, SurfacesThroughLinesByConfiguration)
{
    const int idx[3] = {0, 1, 2};
    int code = -1;

    {  // Through the corners of an equilateral triangle of side sqrt 3: the
       // unit cylinder.
        const double h = std::sqrt(3.0) / 2.0;
        node* l[] = {line({1, 0, 5}, ez), line({-0.5, h, -2}, -ez), line({-0.5, -h, 0}, ez)};
        const auto s = candidates(ICC__surface_through_lines(&code, idx, 3, l));
        EXPECT_EQ(code, 1);
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(DS_node_type(s[0]), CYLINDER_nt);
        const auto* cy = reinterpret_cast<CYLINDER_s*>(s[0]);
        EXPECT_NEAR(cy->radius, 1.0, 1e-12);
        expect_axis(cy->axis, ez, "cylinder axis");
        EXPECT_NEAR(cy->pvec.x, 0.0, 1e-12);
        EXPECT_NEAR(cy->pvec.y, 0.0, 1e-12);
    }
    {  // Three lines through (1, 2, 3) not in one plane: cones, each holding
       // all three lines.
        const vector apex{1, 2, 3};
        const vector u[3] = {ex, MAT_normalise({1, 1, 0}), MAT_normalise({0, 1, 1})};
        node* l[] = {line(apex + 2.0 * u[0], u[0]), line(apex - u[1], u[1]), line(apex, u[2])};
        const auto s = candidates(ICC__surface_through_lines(&code, idx, 3, l));
        EXPECT_EQ(code, 2);
        ASSERT_GE(s.size(), 2u);
        ASSERT_LE(s.size(), 8u);
        for (node* n : s) {
            ASSERT_EQ(DS_node_type(n), CONE_nt);
            const auto* k = reinterpret_cast<CONE_s*>(n);
            expect_vector(k->pvec, apex, "apex");
            EXPECT_EQ(k->radius, 0.0);
            EXPECT_NEAR(k->sin_half_angle * k->sin_half_angle + k->cos_half_angle * k->cos_half_angle, 1.0, 1e-9);
            const vector axis = MAT_normalise(k->axis);
            for (const vector& d : u)
                EXPECT_NEAR(std::fabs(dot(d, axis)), k->cos_half_angle, 1e-9) << "the line lies on the cone";
        }
    }
    {  // Two meeting lines: their plane; a third in it keeps it (code 1).
        node* l[] = {line({0, 0, 1}, ex), line({3, 1, 1}, ey), line({5, 5, 1}, {1, 1, 0})};
        for (const int count : {2, 3}) {
            const auto s = candidates(ICC__surface_through_lines(&code, idx, count, l));
            EXPECT_EQ(code, count == 2 ? 3 : 1);
            ASSERT_EQ(s.size(), 1u);
            ASSERT_EQ(DS_node_type(s[0]), PLANE_nt);
            expect_axis(reinterpret_cast<PLANE_s*>(s[0])->normal, ez, "plane normal");
            EXPECT_NEAR(reinterpret_cast<PLANE_s*>(s[0])->pvec.z, 1.0, 1e-12);
        }
    }
    {  // Two opposed parallel lines and a third across them in their plane:
       // the plane through the three, its normal from the plain mean of the
       // three directions, (Q2 - P3) x (d1 + d2 + d3) / 3.
        const vector d3 = MAT_normalise({-1, -1, 0});
        node* l[] = {line({0, 0, 0}, ex), line({0, 2, 0}, -ex), line({1, -1, 0}, d3)};
        vector q1{}, q2{}, p13{}, p3{};
        MAT_closest_points_on_lines(q1, q2, {0, 0, 0}, ex, {0, 2, 0}, -ex);
        ASSERT_TRUE(MAT_closest_points_on_lines(p13, p3, {0, 0, 0}, ex, {1, -1, 0}, d3));
        const vector want = MAT_normalise(cross(q2 - p3, (1.0 / 3.0) * (ex - ex + d3)));
        const auto s = candidates(ICC__surface_through_lines(&code, idx, 3, l));
        EXPECT_EQ(code, 1);
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(DS_node_type(s[0]), PLANE_nt);
        expect_vector(reinterpret_cast<PLANE_s*>(s[0])->normal, want, "plane normal");
    }
    {  // Degenerate normals: opposed parallel lines with a third through
       // the foot on the second line (Q2 - P3 along the mean direction), and
       // three copies of one line: still a plane holding the lines.
        struct row {
            const char* name;
            node* l[3];
            vector normal;
        };
        const row rows[] = {
            {"third through Q2", {line({0, 0, 0}, ex), line({0, 2, 0}, -ex), line({0, 2, 0}, {1, -1, 0})}, ez},
            {"three copies", {line({0, 0, 0}, ex), line({3, 0, 0}, -ex), line({-1, 0, 0}, ex)}, null_vector},
        };
        for (const row& r : rows) {
            const auto s = candidates(ICC__surface_through_lines(&code, idx, 3, r.l));
            EXPECT_EQ(code, 1) << r.name;
            ASSERT_EQ(s.size(), 1u) << r.name;
            ASSERT_EQ(DS_node_type(s[0]), PLANE_nt) << r.name;
            const auto* p = reinterpret_cast<PLANE_s*>(s[0]);
            EXPECT_NEAR(dot(p->normal, p->normal), 1.0, 1e-12) << r.name;
            if (r.normal.x != NULL_DOUBLE) expect_axis(p->normal, r.normal, r.name);
            for (node* n : r.l) {
                const auto* k = reinterpret_cast<LINE_s*>(n);
                EXPECT_NEAR(dot(k->direction, p->normal), 0.0, 1e-12) << r.name;
                EXPECT_NEAR(dot(k->pvec - p->pvec, p->normal), 0.0, 1e-12) << r.name;
            }
        }
    }
    {  // Two parallel lines: their plane, code 3.
        node* l[] = {line({0, 0, 0}, ex), line({0, 2, 0}, -ex)};
        const auto s = candidates(ICC__surface_through_lines(&code, idx, 2, l));
        EXPECT_EQ(code, 3);
        ASSERT_EQ(s.size(), 1u);
        expect_axis(reinterpret_cast<PLANE_s*>(s[0])->normal, ez, "plane normal");
    }
    {  // One line: a plane holding it.
        node* l[] = {line({1, 1, 1}, {1, 2, 3})};
        const auto s = candidates(ICC__surface_through_lines(&code, idx, 1, l));
        EXPECT_EQ(code, 3);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_NEAR(dot(reinterpret_cast<PLANE_s*>(s[0])->normal, MAT_normalise({1, 2, 3})), 0.0, 1e-12);
    }
    {  // Skew lines: nothing.
        node* l[] = {line({0, 0, 0}, ex), line({0, 0, 1}, ey)};
        EXPECT_EQ(ICC__surface_through_lines(&code, idx, 2, l), nullptr);
        EXPECT_EQ(code, 0);
    }
}

TEST_F(Evaluation, CircleOfThreePoints)
{
    vector centre, normal;
    double radius;
    const vector on_circle[3] = {{3, 1, 0}, {1, 3, 0}, {-1, 1, 0}};
    ASSERT_TRUE(ICC__circle_of_three_points(&centre, &radius, &normal, on_circle));
    expect_vector(centre, {1, 1, 0}, "centre");
    EXPECT_NEAR(radius, 2.0, 1e-12);
    expect_axis(normal, ez, "normal");
    const vector refused[][3] = {
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}},   // on one line
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}},   // two the same
        {{0, 0, 0}, {1e-9, 0, 0}, {0, 1e-9, 0}},  // below RES_linear
    };
    for (const auto& points : refused) {
        EXPECT_FALSE(ICC__circle_of_three_points(&centre, &radius, &normal, points));
        EXPECT_TRUE(vector_is_null(centre));
        EXPECT_TRUE(vector_is_null(normal));
        EXPECT_EQ(radius, NULL_DOUBLE);
    }
}
