// SP-curves re-expressed on a coincident surface, and a surface replaced by
// a coincident one in the faces on it.
#include "kernel/construct/cns.h"

#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/maths/bge_test_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The helpers build SP-curves whose control points can be written down as plain (u, v) pairs and
// read back as flat lists, so a test can compare a curve before and after a substitution value by
// value.
class CoincidentSubstitution : public DerivedGeometry {
protected:
    // An SP-curve of degree 1 through the (u, v) control points.
    static SP_CURVE_s* sp_curve(node* surface, const std::vector<double>& uv, bool rational = false)
    {
        const int n = static_cast<int>(uv.size() / 2);
        std::vector<double> vertices;
        for (int i = 0; i < n; ++i) {
            vertices.insert(vertices.end(), {uv[2 * i], uv[2 * i + 1]});
            // A weight of 1 leaves the pair as it is, so the rational curve has the same shape as
            // the polynomial one and differs in its form alone.
            if (rational) vertices.push_back(1.0);
        }
        std::vector<double> knots;
        std::vector<int> mults;
        // Degree 1 with n control points needs n + 2 knots counted with multiplicity. For n = 3
        // the knots 0, 1, 2 with multiplicities 2, 1, 2 give five, and the curve passes through
        // control point i at parameter i.
        for (int i = 0; i < n; ++i) {
            knots.push_back(i);
            mults.push_back(i == 0 || i == n - 1 ? 2 : 1);
        }
        // The first argument is the number of values per control point: u and v, and the weight as
        // a third when rational. It has to match what the loop above pushed.
        B_CURVE_s* b = GDS_create_b_curve(rational ? 3 : 2, 1, n, vertices.data(), n, knots.data(), mults.data(), false,
                                          false, rational, DS_temporary);
        return GDS_create_sp_curve(b, surface, DS_temporary);
    }
    static std::vector<double> control_points(const SP_CURVE_s* sp)
    {
        const NURBS_CURVE_s* c = sp->b_curve->nurbs;
        // Returns a copy, so a list taken earlier doesn't follow later changes to the curve. For a
        // rational curve the weights are in the list too.
        return {c->bspline_vertices->vertices, c->bspline_vertices->vertices + c->n_vertices * c->vertex_dim};
    }
    static void expect_points(const SP_CURVE_s* sp, const std::vector<double>& want, const char* name)
    {
        const std::vector<double> got = control_points(sp);
        // The sizes must agree before the loop, which indexes both lists by the length of the
        // first.
        ASSERT_EQ(got.size(), want.size()) << name;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << name << " value " << i;
    }
};

TEST_F(CoincidentSubstitution, ControlPointsMoveToTheNewParameters)
{
    node* up = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
    node* down = as_node(GDS_create_cylinder(origin, -1.0 * Z, 1.0, '+', DS_temporary, X));
    SP_CURVE_s* on_cylinder = sp_curve(up, {0, 0, 0.5, 1});
    ASSERT_TRUE(CNS_sp_substitute_coi_surf(on_cylinder, down));
    EXPECT_EQ(on_cylinder->surface, down);
    // With the axis reversed and the x axis kept, angle and height both change sign: the point at
    // angle 0.5 and height 1 is the same point of space at (-0.5, -1).
    expect_points(on_cylinder, {0, 0, -0.5, -1}, "cylinders with opposite axes");

    node* plane_x = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* plane_y = as_node(GDS_create_plane(origin, Z, DS_temporary, Y));
    SP_CURVE_s* on_plane = sp_curve(plane_x, {1, 2, 0, 0});
    ASSERT_TRUE(CNS_sp_substitute_coi_surf(on_plane, plane_y));
    // The second plane has its x axis along Y, and its y axis, Z x Y, is -X. The point (1, 2)
    // therefore has the new parameters (2, -1), and the origin stays (0, 0).
    expect_points(on_plane, {2, -1, 0, 0}, "planes with turned x axes");
}

TEST_F(CoincidentSubstitution, RefusedPairsChangeNothing)
{
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* other = as_node(GDS_create_plane(origin, Z, DS_temporary, Y));
    // The two planes coincide and would be accepted for a polynomial curve, as the test above
    // shows; the weights alone make the difference.
    SP_CURVE_s* rational = sp_curve(plane, {1, 2, 3, 4}, true);
    EXPECT_FALSE(CNS_sp_substitute_coi_surf(rational, other));
    EXPECT_EQ(rational->surface, plane);
    // Compared exactly and with the weights, since a refusal must leave the values untouched and
    // not merely close.
    EXPECT_EQ(control_points(rational), (std::vector<double>{1, 2, 1, 3, 4, 1}));

    // The net is the unit square in z = 0, so the B-surface lies in the plane of the curve. The
    // refusal comes from the kind of surface, not from a gap between the two.
    const std::vector<double> net{0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    node* b_surface = as_node(GDS_create_b_surface(bge_test_surf(1, 1, 3, false, {{0, 1}, {2, 2}}, {{0, 1}, {2, 2}}, net)));
    SP_CURVE_s* polynomial = sp_curve(plane, {1, 2, 3, 4});
    EXPECT_FALSE(CNS_sp_substitute_coi_surf(polynomial, b_surface));
    EXPECT_EQ(polynomial->surface, plane);
    EXPECT_EQ(control_points(polynomial), (std::vector<double>{1, 2, 3, 4}));

    node* sphere_z = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X));
    // Same centre and radius, so the spheres coincide as point sets. Between poles along Z and
    // along X the change of (u, v) is not linear, so moving the control points alone would give a
    // different curve.
    node* sphere_x = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, X, Y));
    SP_CURVE_s* on_sphere = sp_curve(sphere_z, {0.1, 0.2, 0.3, 0.4});
    EXPECT_FALSE(CNS_sp_substitute_coi_surf(on_sphere, sphere_x)) << "axes not parallel";
    EXPECT_EQ(control_points(on_sphere), (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
}

// A failing control point of a plane SP-curve unwinds before any control
// point is written, so the caller's curve is whole on the old surface.
TEST_F(CoincidentSubstitution, FailingPlanePointUnwindsWithTheCurveUnchanged)
{
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* other = as_node(GDS_create_plane(origin, Z, DS_temporary, Y));
    // The first control point is good and the second has no value. Written back as it was
    // converted, the first would already read (2, -1) when the second fails, which the checks on
    // the values 1 and 2 below would catch.
    SP_CURVE_s* sp = sp_curve(plane, {1, 2, NULL_DOUBLE, NULL_DOUBLE});
    report_capture capture;
    EXPECT_EQ(raised_by([&] { CNS_sp_substitute_coi_surf(sp, other); }), "class 1 CNS_sp_substitute_coi_surf");
    EXPECT_TRUE(reported(capture, "Oh dear"));
    EXPECT_EQ(sp->surface, plane);
    EXPECT_EQ(control_points(sp)[0], 1.0);
    EXPECT_EQ(control_points(sp)[1], 2.0);
}

// Three faces on the old surface and two on the new one end in one ring
// of five on the new surface; the old surface, given to the body, is
// deleted.
TEST_F(CoincidentSubstitution, FacesOfBothSurfacesEndInOneRing)
{
    auto* body = reinterpret_cast<BODY_s*>(DS_alloc_node(BODY_nt, 0, DS_temporary, nullptr));
    auto* region = reinterpret_cast<REGION_s*>(DS_alloc_node(REGION_nt, 0, DS_temporary, nullptr));
    auto* shell = reinterpret_cast<SHELL_s*>(DS_alloc_node(SHELL_nt, 0, DS_temporary, nullptr));
    // The pointers up from shell to region and body give the faces an owner to be found through;
    // no other topology is built, so the faces have no loops.
    region->body = body;
    shell->region = region;
    shell->body = body;
    node* old_surface = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* new_surface = as_node(GDS_create_plane(origin, Z, DS_temporary, X));

    std::vector<FACE_s*> faces;
    for (int i = 0; i < 5; ++i) {
        auto* f = reinterpret_cast<FACE_s*>(DS_alloc_node(FACE_nt, 0, DS_temporary, nullptr));
        f->shell = shell;
        // Faces 0 to 2 are on the old surface, 3 and 4 on the new one.
        f->surface = i < 3 ? old_surface : new_surface;
        faces.push_back(f);
    }
    // Links a run of faces into a closed ring in both directions. For three faces the one before
    // face 0 is (0 + 3 - 1) % 3 = 2; adding the count keeps the remainder from going negative.
    auto ring = [&](int first, int count) {
        for (int i = 0; i < count; ++i) {
            faces[first + i]->next_on_surface = faces[first + (i + 1) % count];
            faces[first + i]->previous_on_surface = faces[first + (i + count - 1) % count];
        }
    };
    ring(0, 3);
    ring(3, 2);
    // A surface names one face of its ring as owner, and the others are reached from it through
    // the links. Both rings have to be closed before the call.
    reinterpret_cast<PLANE_s*>(old_surface)->owner = as_node(faces[0]);
    reinterpret_cast<PLANE_s*>(new_surface)->owner = as_node(faces[3]);

    CNS_substitute_coi_surface(old_surface, new_surface);

    int count = 0;
    FACE_s* f = faces[3];
    // The walk starts at a face that was on the new surface from the beginning, so the three moved
    // faces are met only if they were linked into its ring. The backward link is checked at each
    // step as well.
    do {
        EXPECT_EQ(f->surface, new_surface) << "face " << count;
        EXPECT_EQ(f->next_on_surface->previous_on_surface, f) << "face " << count;
        f = f->next_on_surface;
    } while (f != faces[3] && ++count < 10);
    EXPECT_EQ(count, 4) << "five faces in one ring";
    EXPECT_FALSE(DS_validate(old_surface, 1000)) << "the old surface is deleted";
}

// A face alone on the old surface is not linked to itself: it still moves
// to the new surface, and the old surface goes.
TEST_F(CoincidentSubstitution, AFaceAloneOnTheOldSurfaceMoves)
{
    auto* body = reinterpret_cast<BODY_s*>(DS_alloc_node(BODY_nt, 0, DS_temporary, nullptr));
    auto* region = reinterpret_cast<REGION_s*>(DS_alloc_node(REGION_nt, 0, DS_temporary, nullptr));
    auto* shell = reinterpret_cast<SHELL_s*>(DS_alloc_node(SHELL_nt, 0, DS_temporary, nullptr));
    region->body = body;
    shell->region = region;
    shell->body = body;
    node* old_surface = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* new_surface = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    auto* face = reinterpret_cast<FACE_s*>(DS_alloc_node(FACE_nt, 0, DS_temporary, nullptr));
    face->shell = shell;
    face->surface = old_surface;
    // The premise of the test: the link is null and not a pointer to the face itself, so a walk
    // that waits to return to its first face would step onto null here.
    ASSERT_EQ(face->next_on_surface, nullptr);
    reinterpret_cast<PLANE_s*>(old_surface)->owner = as_node(face);

    CNS_substitute_coi_surface(old_surface, new_surface);

    EXPECT_EQ(face->surface, new_surface);
    EXPECT_FALSE(DS_validate(old_surface, 1000)) << "the old surface is deleted";
}

// Only surfaces and curves have boundary chains: points held on a body's
// point chain, at its head or behind it, stay where they are.
TEST_F(CoincidentSubstitution, PointsStayOnThePointChain)
{
    auto* body = reinterpret_cast<BODY_s*>(DS_alloc_node(BODY_nt, 0, DS_temporary, nullptr));
    POINT_s* points[3];
    for (POINT_s*& p : points) {
        p = reinterpret_cast<POINT_s*>(DS_alloc_node(POINT_nt, 0, DS_temporary, nullptr));
        p->pvec = origin;
        p->owner = as_node(body);
    }
    // The chain is open, with null at both ends, unlike the rings of faces, and the body points to
    // its first entry.
    for (int i = 0; i < 3; ++i) {
        points[i]->next = i < 2 ? points[i + 1] : nullptr;
        points[i]->previous = i > 0 ? points[i - 1] : nullptr;
    }
    body->point = points[0];

    // Tries the head, the middle and the last point in turn on the same body. The order must be
    // unchanged after each call, which also gives the next pass the same starting chain.
    for (int moved = 0; moved < 3; ++moved) {
        CNS_move_to_boundary_chain(as_node(points[moved]), as_node(body));
        std::vector<POINT_s*> chain;
        // The size limit ends the loop should the chain have been closed into a circle; the
        // comparison then fails instead of the test hanging.
        for (POINT_s* p = body->point; p != nullptr && chain.size() < 5; p = p->next) chain.push_back(p);
        EXPECT_EQ(chain, (std::vector<POINT_s*>{points[0], points[1], points[2]})) << "point " << moved;
        // A point put on the chain of curves or surfaces by mistake would show as a head that is
        // no longer null.
        EXPECT_EQ(body->boundary_curve, nullptr) << "point " << moved;
        EXPECT_EQ(body->boundary_surface, nullptr) << "point " << moved;
    }
}

// An edge moved to the new curve has the face of every halfedge that lies
// in a loop logged as changed (its marks unset), the twin's face too when
// the edge's own halfedge lies in none.
TEST_F(CoincidentSubstitution, EveryHalfedgeInALoopHasItsFaceLogged)
{
    auto* body = reinterpret_cast<BODY_s*>(DS_alloc_node(BODY_nt, 0, DS_temporary, nullptr));
    node* old_curve = as_node(GDS_create_line(origin, X, DS_temporary));
    node* new_curve = as_node(GDS_create_line(origin, X, DS_temporary));
    auto* edge = reinterpret_cast<EDGE_s*>(DS_alloc_node(EDGE_nt, 0, DS_temporary, nullptr));
    auto* own = reinterpret_cast<HALFEDGE_s*>(DS_alloc_node(HALFEDGE_nt, 0, DS_temporary, nullptr));
    auto* twin = reinterpret_cast<HALFEDGE_s*>(DS_alloc_node(HALFEDGE_nt, 0, DS_temporary, nullptr));
    auto* loop = reinterpret_cast<LOOP_s*>(DS_alloc_node(LOOP_nt, 0, DS_temporary, nullptr));
    auto* face = reinterpret_cast<FACE_s*>(DS_alloc_node(FACE_nt, 0, DS_temporary, nullptr));
    own->sense = '+';
    twin->sense = '-';
    own->other = twin;
    twin->other = own;
    own->edge = twin->edge = edge;
    // The twin alone gets a loop. The edge's own halfedge has none, so a search that stopped there
    // would not reach the face.
    twin->loop = loop;
    loop->face = face;
    face->loop = loop;
    // A mark other than '?' is needed beforehand, or the check at the end could not tell a logged
    // face from an untouched one.
    face->type = 'P';
    edge->halfedge = own;
    edge->curve = old_curve;
    edge->owner = as_node(body);
    reinterpret_cast<LINE_s*>(old_curve)->owner = as_node(edge);

    // The same call takes curves as well as surfaces; here the dependent to be moved is an edge
    // and not a face.
    CNS_substitute_coi_surface(old_curve, new_curve);

    EXPECT_EQ(edge->curve, new_curve);
    EXPECT_EQ(face->type, '?') << "the twin's face is logged as changed";
}

// Dependents nested deeper than 64 levels are corrupt data, not a deep
// recursion.
TEST_F(CoincidentSubstitution, DeeplyNestedDependentsAreCorruptData)
{
    node* old_node = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* new_node = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    // Two parallel stacks of 70 offset surfaces, each on the one before, are enough to pass the
    // limit of 64. With offset 0 and equal senses the two stay coincident at every level, so the
    // depth is what raises the error.
    for (int i = 0; i < 70; ++i) {
        old_node = as_node(GDS_create_offset_surf(old_node, 0.0, '+', DS_temporary));
        new_node = as_node(GDS_create_offset_surf(new_node, 0.0, '+', DS_temporary));
    }
    EXPECT_EQ(raised_by([&] { CNS_substitute_coi_surface(old_node, new_node); }), "class 8 CNS_substitute_coi_surface");
}

}  // namespace
